// Linkset's commands that take their values from its fields: a new address,
// a parameter, the debugging panel's packet, the pause.
#include <QLineEdit>

#include "linkset_rig.h"

namespace linkset::testing_rig {
namespace {

// The converter runs at 115200 so that the quick connection reaches it. The 12 bytes are the
// connection's identify, the new-address packet (former address 37 first, new address 38 third)
// and an identify to the former address 37.
TEST_F(LinksetWindow, NewAddressSendsItAndAsksTheFormerAddress) {
    converter_.onDevice([](devices::ConverterDevice& d) { d.setRs232Rate(115200); });
    connectQuick();
    type("EditNewAdress", QStringLiteral("38"));
    click("SpeedButtonNewAdress");
    EXPECT_EQ(sent(12), Concat({Identify(37), Bytes{37, 2, 38, 28}, Identify(37)}));
    // The converter takes its new address only after it handles the packet, so the check waits for
    // it. The address field still shows 37.
    EXPECT_TRUE(
        WaitUntil([&] { return converter_.onDevice([](auto& d) { return d.address(); }) == 38; },
                  "the converter's new address"));
    EXPECT_EQ(text("EditAdress"), QStringLiteral("37"));
}

TEST_F(LinksetWindow, AParameterPickSendsItsCodeThenShowsWhatTheConverterReports) {
    converter_.onDevice([](devices::ConverterDevice& d) { d.setRs232Rate(115200); });
    connectQuick();
    // The settings must be read back before `before` is taken. Otherwise the read-back's own
    // requests would fall inside the eight bytes checked below.
    ASSERT_TRUE(WaitUntil([&] { return shown("ComboBox485ByteSize") == QStringLiteral("8"); },
                          "the settings read back"));
    const std::size_t before = sentCount();
    // Picking 6 clears the list at once and sends the packet BuildPacket(37, 25, 8) followed by an
    // identify. The list then shows what the converter reports, 8, and not the pick.
    pick("ComboBox485ByteSize", QStringLiteral("6"));
    EXPECT_EQ(control<QComboBox>("ComboBox485ByteSize")->currentIndex(), -1);  // cleared at once
    const Bytes line = sent(before + 8);
    EXPECT_EQ(Bytes(line.begin() + before, line.begin() + before + 8),
              Concat({Of(BuildPacket(37, 25, 8)), Identify(37)}));
    ASSERT_TRUE(WaitUntil([&] { return shown("ComboBox485ByteSize") == QStringLiteral("8"); },
                          "the list read back"));

    pick("ComboBox232Parity", QStringLiteral("Дополнение до нечетности."));
    ASSERT_TRUE(WaitUntil(
        [&] { return shown("ComboBox232Parity") == QStringLiteral("Дополнение до нечетности."); },
        "odd parity read back"));
    // After the odd-parity pick is read back, the converter's parameter 18 holds 2.
    EXPECT_EQ(converter_.onDevice([](auto& d) { return d.parameter(18); }), 2);
}

// The check value is computed as the fields are typed, even before connecting. For address 1 it
// equals the fourth byte of BuildPacket(1, 0, 0), and for all zeros it is 210.
TEST_F(LinksetWindow, DebuggingPanelComputesTheCheckValueAndSendsWhatIsTyped) {
    type("EditTransmitter1", QStringLiteral("1"));
    EXPECT_EQ(text("EditTransmitter4"), QString::number(BuildPacket(1, 0, 0)[3]));
    type("EditTransmitter1", QStringLiteral("0"));
    EXPECT_EQ(text("EditTransmitter4"), QStringLiteral("210"));

    connectQuick();
    type("EditTransmitter1", QStringLiteral("37"));
    type("EditTransmitter2", QStringLiteral("12"));
    type("EditTransmitter3", QStringLiteral("0"));
    EXPECT_EQ(text("EditTransmitter4"), QStringLiteral("62"));
    // Send takes the four fields as they stand. A check value typed by hand, such as 0, goes out
    // unchanged.
    click("btnSend");
    EXPECT_EQ(sent(8), Concat({Identify(37), Bytes{37, 12, 0, 62}}));

    type("EditTransmitter4", QStringLiteral("0"));
    click("btnSend");
    EXPECT_EQ(sent(12), Concat({Identify(37), Bytes{37, 12, 0, 62}, Bytes{37, 12, 0, 0}}));

    type("EditTransmitter4", QStringLiteral("62"));
    // Emptying a field that feeds the check value is reported as not an integer, and the check
    // field keeps its last value, 62.
    type("EditTransmitter2", QString());
    EXPECT_EQ(dialogs_.messages(), QStringList{QStringLiteral("'' is not a valid integer value")});
    EXPECT_EQ(text("EditTransmitter4"), QStringLiteral("62"));
}

TEST_F(LinksetWindow, AFieldWithoutAnIntegerIsReportedAndEndsTheCommandThatReadIt) {
    connectQuick();
    struct Case {
        const char* field;
        QString text;
        const char* button;  // none: the field's own change event reads it
        QString restored;
    };
    const Case cases[] = {
        {"Edit2", QStringLiteral("2x"), "SpeedButtonAll", QStringLiteral("1")},
        {"EditNewAdress", QStringLiteral("x"), "SpeedButtonNewAdress", QStringLiteral("37")},
        {"EditAdress", QString(), nullptr, QStringLiteral("37")},
    };
    // Each bad value is reported once, leaves the mode idle and keeps the setup buttons enabled.
    // EditAdress has no button, because its own change event reads it.
    for (const Case& c : cases) {
        dialogs_.clear();
        type(c.field, c.text);
        if (c.button) click(c.button);
        EXPECT_EQ(dialogs_.messages(),
                  QStringList{QStringLiteral("'%1' is not a valid integer value").arg(c.text)})
            << c.field;
        EXPECT_EQ(mode(), rmIdle) << c.field;
        for (const char* name : kSetupButtons) EXPECT_TRUE(enabled(name)) << c.field << " " << name;
        // The field gets back a valid value, so the next case's command does not stop on this
        // case's bad text.
        type(c.field, c.restored);
    }
}

// The line to the converter as a script: always connected, every packet and
// wait recorded, no time spent.
class ScriptedLine : public ConverterPort {
public:
    bool connected() const override { return true; }
    void send(const Packet& packet) override { sent.push_back(packet); }
    // Reads return 0 bytes, so no answer ever arrives.
    int read(std::uint8_t*, int) override { return 0; }
    int readMore(std::uint8_t*, int, int) override { return 0; }
    std::chrono::nanoseconds characterTime() const override { return {}; }
    void setBaudRate(unsigned long) override {}
    bool pump() override { return true; }
    // Waits only add up their milliseconds, so the pause can be measured without any time passing.
    void wait(int ms) override { waitedMs += ms; }
    void paint() override {}

    std::vector<Packet> sent;
    int waitedMs = 0;
};

// Every case gets a fresh form and dialogs, with the scripted line set as its port. A pause from 0
// to 1000 is taken, and anything else is refused with the not-an-integer message.
TEST(LinksetPauseTest, ThePauseFieldTakesNoneToASecondAndRefusesTheRestAsNoInteger) {
    const struct {
        const char* text;
        bool taken;
    } cases[] = {{"-1", false},   {"0", true},      {"1000", true},
                 {"1001", false}, {"60000", false}, {"abc", false}};
    for (const auto& c : cases) {
        ui::RecordingDialogs dialogs;
        TMainForm form([] { return QStringList{QStringLiteral("COM1")}; });
        ScriptedLine line;
        form.session().setPort(line);
        testsupport::Control<QLineEdit>(form, QStringLiteral("Edit2"))
            ->setText(QString::fromLatin1(c.text));
        // A new address asks the converter there, after the pause and before the next.
        testsupport::Control<QLineEdit>(form, QStringLiteral("EditAdress"))
            ->setText(QStringLiteral("38"));
        if (c.taken) {
            EXPECT_TRUE(dialogs.messages().isEmpty()) << c.text;
            // A taken pause sends one identify to 38 and waits twice the pause, once before and
            // once after. For "1000" that is 2000 ms.
            EXPECT_EQ(line.sent, std::vector<Packet>{BuildPacket(38, cmdIdentify, 0)}) << c.text;
            EXPECT_EQ(line.waitedMs, 2 * QString::fromLatin1(c.text).toInt()) << c.text;
        } else {
            EXPECT_EQ(dialogs.messages(),
                      QStringList{QStringLiteral("'%1' is not a valid integer value").arg(c.text)})
                << c.text;
            // A refused pause sends nothing and waits nothing.
            EXPECT_TRUE(line.sent.empty()) << c.text;
            EXPECT_EQ(line.waitedMs, 0) << c.text;
        }
    }
}

}  // namespace
}  // namespace linkset::testing_rig
