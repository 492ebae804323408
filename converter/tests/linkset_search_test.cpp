// Linkset's searches for the converter's address and rate, the automatic
// setup that runs both, and what ends them.
#include <QProgressBar>
#include <chrono>
#include <string>
#include <tuple>

#include "linkset_rig.h"

namespace linkset::testing_rig {
namespace {

TEST_F(LinksetWindow, AddressSearchFindsTheConverterReadsItsSettingsAndSweepsToTheEnd) {
    converter_.onDevice([](devices::ConverterDevice& d) {
        d.setRs232Rate(115200);
        d.setAddress(5);
    });
    type("Edit2", QStringLiteral("2"));
    connectPort();
    click("SpeedButtonAdressFind");
    EXPECT_EQ(text("EditAdress"), QStringLiteral("5"));
    EXPECT_EQ(mode(), rmIdle);
    EXPECT_EQ(control<QProgressBar>("ProgressBar1")->value(), 255);
    EXPECT_TRUE(enabled("SpeedButtonAdressFind"));
    ASSERT_TRUE(settingsReadBack());
    expectDefaultsShown("115200");
    // Every address was asked, the last one after the converter had answered.
    const Bytes line = converter_.received();
    const Bytes last = Identify(255);
    EXPECT_TRUE(std::search(line.begin(), line.end(), last.begin(), last.end()) != line.end());
}

// Without a pause each request still waits for its own time on a slow line,
// whatever the driver tells: the converter answers within the sweep.
TEST_F(LinksetWindow, AddressSearchWithoutAPauseFindsTheConverterOnASlowLine) {
    converter_.onDevice([](devices::ConverterDevice& d) {
        d.setRs232Rate(2400);
        d.setAddress(5);
    });
    type("Edit2", QStringLiteral("0"));
    pick("cbBaudRate", QStringLiteral("2400"));
    connectPort();
    click("SpeedButtonAdressFind");
    EXPECT_EQ(text("EditAdress"), QStringLiteral("5"));
    EXPECT_EQ(mode(), rmIdle);
    ASSERT_TRUE(settingsReadBack());
    expectDefaultsShown("2400");
}

TEST_F(LinksetWindow, BaudRateSearchEndsOnTheRateTheConverterAnswersAt) {
    type("Edit2", QStringLiteral("0"));
    connectPort();
    click("SpeedButtonBaudRateFind");
    EXPECT_EQ(shown("cbBaudRate"), QStringLiteral("9600"));
    EXPECT_EQ(converter_.programBaudRate(), 9600u);
    EXPECT_EQ(mode(), rmIdentify);  // the search's InitConverter asked again
    ASSERT_TRUE(settingsReadBack());
    expectDefaultsShown();
    EXPECT_TRUE(enabled("SpeedButtonBaudRateFind"));
}

TEST_F(LinksetWindow, BaudRateSearchWithoutAConverterLeavesNoSelectionAtTheLastRate) {
    converter_.onDevice([](devices::ConverterDevice& d) { d.setSilent(true); });
    type("Edit2", QStringLiteral("0"));
    connectPort();
    click("SpeedButtonBaudRateFind");
    EXPECT_EQ(control<QComboBox>("cbBaudRate")->currentIndex(), -1);
    EXPECT_EQ(converter_.programBaudRate(), 115200u);
    EXPECT_EQ(mode(), rmIdle);
    EXPECT_EQ(control<QProgressBar>("ProgressBar2")->value(), 12);
    // The connection's identify and one for each of the nine rates; no InitConverter after.
    Bytes expected;
    for (int i = 0; i < 10; ++i) expected = Concat({expected, Identify(37)});
    EXPECT_EQ(sent(40), expected);

    // Connecting again keeps the rate the line has, and shows it.
    click("btnDisconnect");
    click("btnConnect");
    EXPECT_EQ(shown("cbBaudRate"), QStringLiteral("115200"));
    EXPECT_EQ(converter_.programBaudRate(), 115200u);
}

TEST_F(LinksetWindow, AutomaticSetupStopsDuringTheThirdRateAndKeepsWhatItFound) {
    converter_.onDevice([](devices::ConverterDevice& d) { d.setAddress(5); });
    type("Edit2", QStringLiteral("1"));
    type("EditAdress", QStringLiteral("5"));  // the field holds the answering address
    connectPort();
    auto* progress = control<QProgressBar>("ProgressBar1");
    auto* rates = control<QComboBox>("cbBaudRate");
    When stop([&] { return rates->currentIndex() == 6 && progress->value() >= 20; },
              [&] { click("SpeedButton1"); });
    const std::size_t before = sentCount();
    click("SpeedButtonAll");
    ASSERT_TRUE(stop.done());
    EXPECT_EQ(control<QProgressBar>("ProgressBar2")->value(), 6);
    EXPECT_LT(progress->value(), 255);
    // Two whole rates, part of the third, then the end step's InitConverter.
    const std::size_t requests = (sent(before).size() - before) / 4;
    EXPECT_GT(requests, 2u * 256 + 20);
    EXPECT_LT(requests, 3u * 256);
    EXPECT_EQ(form_.session().foundBaudIndex(), 6);
    EXPECT_EQ(shown("cbBaudRate"), QStringLiteral("9600"));
    EXPECT_EQ(converter_.programBaudRate(), 9600u);
    EXPECT_FALSE(form_.session().stopRequested());
    for (const char* name :
         {"SpeedButtonAll", "SpeedButtonAdressFind", "SpeedButtonBaudRateFind"}) {
        EXPECT_TRUE(enabled(name)) << name;
    }
}

class LinksetSetupOver : public LinksetOver {};

TEST_P(LinksetSetupOver, AutomaticSetupFindsAddressAndRateAndReadsTheSettings) {
    converter_.onDevice([](devices::ConverterDevice& d) { d.setAddress(5); });
    type("Edit2", QStringLiteral("0"));
    connectPort();
    click("SpeedButtonAll");
    EXPECT_EQ(text("EditAdress"), QStringLiteral("5"));
    EXPECT_EQ(shown("cbBaudRate"), QStringLiteral("9600"));
    EXPECT_EQ(converter_.programBaudRate(), 9600u);
    EXPECT_EQ(control<QProgressBar>("ProgressBar2")->value(), 12);
    ASSERT_TRUE(settingsReadBack()) << log().toStdString();
    expectDefaultsShown();
    EXPECT_EQ(mode(), rmReadBack);
}

INSTANTIATE_TEST_SUITE_P(Ports, LinksetSetupOver, kLocalAndRemote,
                         ::testing::PrintToStringParamName());

// With the window's own pause, against a converter at the first rate tried
// and at the last; STOP once it is found, since the rest of the sweep only
// repeats it (the search at 115200 still sweeps eight rates before, about a
// minute).
class LinksetAutoSetup : public LinksetWindow, public ::testing::WithParamInterface<int> {};

TEST_P(LinksetAutoSetup, FindsTheConverterWithTheDefaultPauseAndReadsItsSettings) {
    const QString rate = QString::number(GetParam());
    converter_.onDevice([&](devices::ConverterDevice& d) {
        d.setAddress(5);
        d.setRs232Rate(rate.toULong());
    });
    ASSERT_EQ(text("Edit2"), QStringLiteral("25"));
    connectPort();
    When stop([&] { return text("EditAdress") == QStringLiteral("5"); },
              [&] { click("SpeedButton1"); });
    click("SpeedButtonAll");
    ASSERT_TRUE(stop.done());
    EXPECT_EQ(text("EditAdress"), QStringLiteral("5"));
    EXPECT_EQ(shown("cbBaudRate"), rate);
    EXPECT_EQ(converter_.programBaudRate(), rate.toULong());
    ASSERT_TRUE(settingsReadBack());
    expectDefaultsShown(rate.toLatin1().constData());
    EXPECT_EQ(mode(), rmReadBack);
}

INSTANTIATE_TEST_SUITE_P(Rates, LinksetAutoSetup, ::testing::Values(2400, 115200),
                         [](const auto& info) { return "At" + std::to_string(info.param); });

enum class Procedure { Connect, AddressSearch, AutomaticSetup };

// A USB adapter hands the converter's answers over in bursts about every
// 16 ms, at a phase of its own, so a burst may part an answer: each way of
// finding the converter still finds it and reads its settings, and no byte
// of an answer is reported as wrong.
class LinksetThroughUsbAdapter : public LinksetWindow,
                                 public ::testing::WithParamInterface<std::tuple<Procedure, int>> {
protected:
    LinksetThroughUsbAdapter()
        : LinksetWindow(devices::WireTime::On, testsupport::Transport::Pty,
                        devices::Delivery{std::chrono::milliseconds(16)}) {}
};

TEST_P(LinksetThroughUsbAdapter, FindsTheConverterAndReadsItsSettings) {
    const auto [procedure, rate] = GetParam();
    const QString rateText = QString::number(rate);
    converter_.onDevice([rate = rate](devices::ConverterDevice& d) {
        d.setAddress(5);
        d.setRs232Rate(static_cast<unsigned long>(rate));
    });
    type("Edit2", QStringLiteral("0"));
    // A search ends once it has found the converter: the rest of its sweep
    // only repeats that. Both searches hold the address search's button off.
    When stop(
        [&] {
            return text("EditAdress") == QStringLiteral("5") && !enabled("SpeedButtonAdressFind");
        },
        [&] { click("SpeedButton1"); });
    switch (procedure) {
        case Procedure::Connect:
            type("EditAdress", QStringLiteral("5"));
            pick("cbBaudRate", rateText);
            connectPort();
            break;
        case Procedure::AddressSearch:
            pick("cbBaudRate", rateText);
            connectPort();
            click("SpeedButtonAdressFind");
            ASSERT_TRUE(stop.done());
            break;
        case Procedure::AutomaticSetup:
            connectPort();
            click("SpeedButtonAll");
            ASSERT_TRUE(stop.done());
            break;
    }
    EXPECT_EQ(text("EditAdress"), QStringLiteral("5"));
    EXPECT_EQ(shown("cbBaudRate"), rateText);
    ASSERT_TRUE(settingsReadBack()) << log().toStdString();
    expectDefaultsShown(rateText.toLatin1().constData());
    EXPECT_FALSE(log().contains(QStringLiteral("Ошибочный"))) << log().toStdString();
}

std::string BurstCaseName(const ::testing::TestParamInfo<std::tuple<Procedure, int>>& info) {
    static const char* const kNames[] = {"Connect", "AddressSearch", "AutomaticSetup"};
    return kNames[static_cast<int>(std::get<0>(info.param))] + std::string("At") +
           std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Bursts, LinksetThroughUsbAdapter,
                         ::testing::Combine(::testing::Values(Procedure::Connect,
                                                              Procedure::AddressSearch,
                                                              Procedure::AutomaticSetup),
                                            ::testing::Values(9600, 115200)),
                         BurstCaseName);

TEST_F(LinksetWindow, DisconnectingDuringASearchEndsItQuietly) {
    type("Edit2", QStringLiteral("1"));
    connectPort();
    auto* progress = control<QProgressBar>("ProgressBar1");
    When disconnect([&] { return progress->value() >= 20; }, [&] { click("btnDisconnect"); });
    click("SpeedButtonAdressFind");
    ASSERT_TRUE(disconnect.done());
    const std::size_t requests = converter_.received().size() / 4;
    EXPECT_LT(requests, 40u);
    EXPECT_EQ(mode(), rmIdle);
    EXPECT_FALSE(enabled("SpeedButtonAdressFind"));
    EXPECT_TRUE(enabled("btnConnect"));
    EXPECT_TRUE(dialogs_.messages().isEmpty()) << dialogs_.messages().join('\n').toStdString();
}

// STOP is there to press during every search, and ends it at its next step.
TEST_F(LinksetWindow, StopEndsTheAddressSearchAndTheBaudRateSearch) {
    converter_.onDevice([](devices::ConverterDevice& d) { d.setSilent(true); });
    type("Edit2", QStringLiteral("1"));
    connectPort();
    const struct {
        const char* button;
        const char* progress;
        int stopAt;
        std::size_t steps;  // identifies of a whole search
    } cases[] = {{"SpeedButtonAdressFind", "ProgressBar1", 20, 256},
                 {"SpeedButtonBaudRateFind", "ProgressBar2", 6, 9}};
    for (const auto& c : cases) {
        auto* progress = control<QProgressBar>(c.progress);
        progress->setValue(progress->minimum());
        When stop([&] { return progress->value() >= c.stopAt; }, [&] { click("SpeedButton1"); });
        const std::size_t before = sentCount();
        click(c.button);
        ASSERT_TRUE(stop.done()) << c.button;
        const std::size_t identifies = (sent(before).size() - before) / 4;
        EXPECT_GE(identifies, static_cast<std::size_t>(c.stopAt - progress->minimum() + 1))
            << c.button;
        EXPECT_LT(identifies, c.steps) << c.button;
        EXPECT_EQ(mode(), rmIdle) << c.button;
        for (const char* name :
             {"SpeedButtonAll", "SpeedButtonAdressFind", "SpeedButtonBaudRateFind"}) {
            EXPECT_TRUE(enabled(name)) << c.button << " " << name;
        }
    }
}

}  // namespace
}  // namespace linkset::testing_rig
