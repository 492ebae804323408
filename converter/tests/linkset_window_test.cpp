// Linkset's window against the simulated converter on a pseudo-terminal: every
// command goes through the real controls, the real port and the pty.
#include <gtest/gtest.h>

#include <sys/ioctl.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "com_device.h"
#include "converter_device.h"
#include "converter_packet.h"
#include "dialogs.h"
#include "event_port.h"
#include "lamp.h"
#include "fake_line_layer.h"
#include "main_form.h"
#include "port_error_text.h"
#include "qt_printers.h"
#include "scripted_rfc2217_server.h"
#include "ser2net_server.h"
#include "widget_testing.h"

namespace linkset {
namespace {

using testsupport::WaitUntil;
using testsupport::When;
using Bytes = std::vector<std::uint8_t>;

Bytes Of(const Packet& packet) { return {packet.begin(), packet.end()}; }
Bytes Identify(std::uint8_t address) { return Of(BuildPacket(address, cmdIdentify, 0)); }
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}
// The eight read requests that follow an accepted identify answer.
Bytes ReadBack(std::uint8_t address) {
    Bytes reads;
    for (std::uint8_t command : {22, 12, 24, 14, 26, 16, 28, 18}) {
        const Bytes read = Of(BuildPacket(address, command, 0));
        reads.insert(reads.end(), read.begin(), read.end());
    }
    return reads;
}
QString ErrorLines(const Bytes& bytes) {
    QString lines;
    for (std::uint8_t byte : bytes) lines += QStringLiteral(" Ошибочный символ - %1\n").arg(byte);
    return lines;
}

using Converter = testsupport::ComDevice<devices::ConverterDevice>;

// The window's line with the converter's time to answer made exact. The
// converter judges each request by the rate the line has when it reads it,
// and the window credits an answer to the rate it shows when the answer's
// receive event runs; on a loaded machine either may come after the search
// has moved on to the next rate. So here a pause lasts the window's own time
// and then until the converter has read every request sent, a rate changes
// only once it has (a pause of 0 waits for nothing), and a pump lasts until
// the window has read every answer the converter sent: what a bench with a
// converter that answers within the pause shows.
class PacedPort : public ConverterPort {
public:
    PacedPort(ConverterPort& line, Converter& converter) : line_(line), converter_(converter) {}

    bool connected() const override { return line_.connected(); }
    void send(const Packet& packet) override {
        line_.send(packet);
        sent_ += packet.size();
    }
    int read(std::uint8_t* buffer, int max) override {
        const int got = line_.read(buffer, max);
        read_ += static_cast<std::size_t>(std::max(got, 0));
        return got;
    }
    int readMore(std::uint8_t* buffer, int max, int withinMs) override {
        const int got = line_.readMore(buffer, max, withinMs);
        read_ += static_cast<std::size_t>(std::max(got, 0));
        return got;
    }
    std::chrono::nanoseconds characterTime() const override { return line_.characterTime(); }
    void setBaudRate(unsigned long rate) override {
        expectAllRequestsRead();
        line_.setBaudRate(rate);
    }
    void wait(int ms) override {
        line_.wait(ms);
        expectAllRequestsRead();
    }
    void paint() override { line_.paint(); }
    bool pump() override {
        bool same = line_.pump();
        if (same && read_ < answered()) {
            // The receive event for them is still on its way.
            EXPECT_TRUE(WaitUntil([&] { return read_ >= answered() || !line_.connected(); },
                                  "the converter's answers read"));
            same = line_.pump();
        }
        return same;
    }

private:
    void expectAllRequestsRead() {
        EXPECT_TRUE(converter_.waitForReceived(sent_))
            << "the converter read " << converter_.received().size() << " of " << sent_;
    }
    std::size_t answered() {
        return devices::ConverterDevice::kPacketSize *
               static_cast<std::size_t>(converter_.onDevice([](auto& d) { return d.answers(); }));
    }

    ConverterPort& line_;
    Converter& converter_;
    std::size_t sent_ = 0;
    std::size_t read_ = 0;
};

const char* const kSetupButtons[] = {"SpeedButtonAdressFind", "SpeedButtonBaudRateFind",
                                     "SpeedButtonAll", "ButtonInit", "SpeedButtonNewAdress"};
const char* const kParameterLists[] = {
    "ComboBox485BaudRate", "ComboBox485ByteSize", "ComboBox485Parity", "ComboBox485StopBits",
    "ComboBox232BaudRate", "ComboBox232ByteSize", "ComboBox232Parity", "ComboBox232StopBits"};
// The lists whose choice the window acts on.
const char* const kChosenLists[] = {
    "cbBaudRate",          "cbByteSize",          "cbParity",          "cbStopBits",
    "ComboBox485BaudRate", "ComboBox485ByteSize", "ComboBox485Parity", "ComboBox485StopBits",
    "ComboBox232BaudRate", "ComboBox232ByteSize", "ComboBox232Parity", "ComboBox232StopBits"};

class LinksetWindow : public testsupport::WindowTest {
protected:
    explicit LinksetWindow(devices::WireTime wire = devices::WireTime::On) : converter_(1, wire) {
        form_.session().setPort(paced_);
    }

    QWidget& window() override { return form_; }
    // Picks an item as the user does: the list's activation, not a program's selection.
    void pick(const char* list, const QString& item) {
        auto* box = control<QComboBox>(list);
        const int index = box->findText(item);
        ASSERT_GE(index, 0) << item.toStdString();
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    QString shown(const char* list) { return control<QComboBox>(list)->currentText(); }
    QString log() { return control<QPlainTextEdit>("Memo1")->toPlainText(); }
    ReceiveMode mode() { return form_.session().receiveMode(); }
    bool enabled(const char* name) { return control<QWidget>(name)->isEnabled(); }

    void connectPort() {
        click("btnConnect");
        ASSERT_TRUE(control<ui::EventSerialPort>("BComPort1")->connected())
            << dialogs_.messages().join('\n').toStdString();
    }
    // Everything the program sent, once at least `count` bytes are in.
    Bytes sent(std::size_t count) {
        EXPECT_TRUE(converter_.waitForReceived(count)) << "only " << converter_.received().size();
        return converter_.received();
    }
    // Sends bytes to the program and waits until its receive event has logged them.
    void receive(const Bytes& bytes) {
        const QString before = log();
        converter_.inject(bytes);
        ASSERT_TRUE(WaitUntil([&] { return log().size() > before.size(); }, "the receive event"));
    }
    // Connected, with the identify request of the connection on the line and
    // the pause made short.
    void connectQuick() {
        type("Edit2", QStringLiteral("1"));
        connectPort();
        EXPECT_EQ(sent(4), Identify(37));
    }
    std::size_t sentCount() { return converter_.received().size(); }
    // Every one of the eight lists shows what the converter answered. Its
    // answers come one after the other on the line, so one list shown says
    // nothing of the rest.
    bool allSettingsShown() {
        return std::all_of(
            std::begin(kParameterLists), std::end(kParameterLists),
            [&](const char* list) { return control<QComboBox>(list)->currentIndex() >= 0; });
    }
    ::testing::AssertionResult settingsReadBack() {
        return WaitUntil([&] { return allSettingsShown(); }, "the settings read back");
    }
    // Connected to a converter that hears the window, its settings read back
    // into the eight lists.
    void connectAndReadBack() {
        converter_.onDevice([](devices::ConverterDevice& d) { d.setRs232Rate(115200); });
        connectQuick();
        ASSERT_TRUE(settingsReadBack());
    }
    // Shown and active, as the user has it: its controls can take the focus.
    void showActive() {
        form_.show();
        form_.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form_));
    }
    // The converter's defaults as the eight lists show them once read back.
    void expectDefaultsShown(const char* rs232Rate = "9600") {
        const std::pair<const char*, const char*> lists[] = {
            {"ComboBox485BaudRate", "9600"},
            {"ComboBox485ByteSize", "8"},
            {"ComboBox485Parity", "Бит четности отсутствует."},
            {"ComboBox485StopBits", "1"},
            {"ComboBox232BaudRate", rs232Rate},
            {"ComboBox232ByteSize", "8"},
            {"ComboBox232Parity", "Бит четности отсутствует."},
            {"ComboBox232StopBits", "1"}};
        for (const auto& [list, item] : lists)
            EXPECT_EQ(shown(list), QString::fromUtf8(item)) << list;
    }

    // At 9600 bit/s it does not hear the window's 115200 until a test says so.
    Converter converter_;
    ui::RecordingDialogs dialogs_;
    TMainForm form_{[] { return QStringList{QStringLiteral("COM1")}; }};
    PacedPort paced_{form_.session().port(), converter_};
};

// The receiver's checks on what one receive event finds. Paced bytes of one
// packet can come further apart than the receiver waits for the rest when the
// machine is busy, and split it; here the bytes come at once, so each event
// finds what the test hands over. The wait for the rest is tested on the
// session with a scripted line.
class LinksetReceiver : public LinksetWindow {
protected:
    LinksetReceiver() : LinksetWindow(devices::WireTime::Off) {}
};

TEST(LinksetStartTest, StartsDisconnectedWithItsCaptionsListsAndDefaults) {
    ui::RecordingDialogs dialogs;
    TMainForm form([] { return QStringList{QStringLiteral("COM1"), QStringLiteral("COM3")}; });
    auto control = [&](const char* name) {
        return testsupport::Control<QWidget>(form, QString::fromLatin1(name));
    };
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Настройка преобразователя RS-232 / RS-485"));

    struct Expected {
        const char* name;
        const char* caption;
        bool enabled;
    };
    const Expected buttons[] = {
        {"btnConnect", "Соединить", true},
        {"btnDisconnect", "Разъединить", false},
        {"ButtonInit", "Инициализация", false},
        {"SpeedButtonAll", "Автонастройка параметров", false},
        {"SpeedButton1", "STOP", true},
        {"SpeedButtonAdressFind", "Определение адреса", false},
        {"SpeedButtonNewAdress", "Принять", false},
        {"SpeedButtonBaudRateFind", "Определение скорости ", false},
        {"btnSend", "Отправка данных", false},
        {"cbSetDTR", "Set DTR", false},
        {"cbSetRTS", "Set RTS", false},
        {"Button2", "Очистка очереди сообщений", true},
    };
    for (const Expected& e : buttons) {
        auto* button = qobject_cast<QAbstractButton*>(control(e.name));
        ASSERT_NE(button, nullptr) << e.name;
        EXPECT_EQ(button->text(), QString::fromUtf8(e.caption)) << e.name;
        EXPECT_EQ(button->isEnabled(), e.enabled) << e.name;
    }
    EXPECT_TRUE(qobject_cast<QCheckBox*>(control("cbSetDTR"))->isChecked());
    EXPECT_TRUE(qobject_cast<QCheckBox*>(control("cbSetRTS"))->isChecked());

    const std::pair<const char*, const char*> fields[] = {
        {"EditAdress", "37"},      {"EditNewAdress", "37"},   {"Edit2", "25"},
        {"EditTransmitter1", "0"}, {"EditTransmitter2", "0"}, {"EditTransmitter3", "0"},
        {"EditTransmitter4", "0"}};
    for (const auto& [name, value] : fields) {
        EXPECT_EQ(qobject_cast<QLineEdit*>(control(name))->text(), QString::fromUtf8(value))
            << name;
    }

    auto* ports = qobject_cast<QComboBox*>(control("cbPort"));
    EXPECT_EQ(ports->count(), 2);
    EXPECT_EQ(ports->currentText(), QStringLiteral("COM1"));
    const std::pair<const char*, const char*> pcLists[] = {
        {"cbBaudRate", "115200"},
        {"cbByteSize", "8"},
        {"cbParity", "Бит четности отсутствует."},
        {"cbStopBits", "2"}};
    for (const auto& [name, item] : pcLists) {
        EXPECT_EQ(qobject_cast<QComboBox*>(control(name))->currentText(), QString::fromUtf8(item));
    }
    EXPECT_EQ(qobject_cast<QComboBox*>(control("cbBaudRate"))->count(), 15);
    EXPECT_EQ(qobject_cast<QComboBox*>(control("cbParity"))->count(), 5);
    for (const char* name : kParameterLists) {
        auto* list = qobject_cast<QComboBox*>(control(name));
        EXPECT_EQ(list->currentIndex(), -1) << name;
        EXPECT_GT(list->count(), 1) << name;
    }
    for (const char* lamp : {"Image1", "Image2", "Image3"}) {
        EXPECT_FALSE(qobject_cast<ui::Lamp*>(control(lamp))->isOn()) << lamp;
    }
    EXPECT_EQ(form.session().receiveMode(), rmIdle);
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

TEST(LinksetStartTest, APortListThatCannotBeReadIsReportedAndStartUpGoesOn) {
    ui::RecordingDialogs dialogs;
    TMainForm form([]() -> QStringList {
        throw ui::Error(QStringLiteral("Ошибка обращения к системному реестру\nPermission denied"));
    });
    EXPECT_EQ(
        dialogs.messages(),
        QStringList{QStringLiteral("Ошибка обращения к системному реестру\nPermission denied")});
    EXPECT_EQ(testsupport::Control<QComboBox>(form, QStringLiteral("cbPort"))->count(), 0);
    EXPECT_EQ(testsupport::Control<QComboBox>(form, QStringLiteral("cbBaudRate"))->currentText(),
              QStringLiteral("115200"));
    EXPECT_FALSE(testsupport::Control<QWidget>(form, QStringLiteral("ButtonInit"))->isEnabled());
}

TEST_F(LinksetWindow, ConnectsWithTheChosenLineAndAsksTheConverterAtTheAddress) {
    connectPort();
    EXPECT_EQ(sent(4), Identify(37));
    EXPECT_EQ(converter_.programBaudRate(), 115200u);
    const auto frame = converter_.programFrame();
    EXPECT_EQ(frame.dataBits, 8);
    EXPECT_EQ(frame.parity, 'N');
    EXPECT_EQ(frame.stopBits, 2);
    EXPECT_EQ(mode(), rmIdentify);
    for (const char* name : kSetupButtons) EXPECT_TRUE(enabled(name)) << name;
    for (const char* name : {"btnDisconnect", "cbSetDTR", "cbSetRTS", "btnSend"}) {
        EXPECT_TRUE(enabled(name)) << name;
    }
    EXPECT_FALSE(enabled("btnConnect"));
    EXPECT_FALSE(enabled("cbPort"));

    click("btnDisconnect");
    EXPECT_TRUE(enabled("btnConnect"));
    EXPECT_TRUE(enabled("cbPort"));
    for (const char* name : kSetupButtons) EXPECT_FALSE(enabled(name)) << name;
    for (const char* name : {"btnDisconnect", "cbSetDTR", "cbSetRTS", "btnSend"}) {
        EXPECT_FALSE(enabled(name)) << name;
    }
    EXPECT_EQ(mode(), rmIdentify);  // a disconnection leaves the mode as it was
}

// Connecting asks the converter at the chosen rate, and reads its settings
// back when it runs there. No converter runs at 1200 bit/s (the rate has no
// code): one at 9600 hears the request as garbage.
TEST_F(LinksetWindow, ConnectingReadsTheSettingsBackAtTheRateTheConverterRuns) {
    const struct {
        const char* rate;
        unsigned long converterRate;
    } cases[] = {{"1200", 9600}, {"2400", 2400}, {"9600", 9600}, {"115200", 115200}};
    for (const auto& c : cases) {
        const QString rate = QString::fromLatin1(c.rate);
        converter_.onDevice([&](devices::ConverterDevice& d) { d.setRs232Rate(c.converterRate); });
        const int answers = converter_.onDevice([](auto& d) { return d.answers(); });
        const std::size_t before = sentCount();
        pick("cbBaudRate", rate);
        connectPort();
        EXPECT_EQ(converter_.programBaudRate(), rate.toULong()) << c.rate;
        if (rate.toULong() == c.converterRate) {
            EXPECT_TRUE(settingsReadBack()) << c.rate;
            expectDefaultsShown(c.rate);
        } else {
            // Once the converter has taken the request, nothing more comes.
            sent(before + 4);
            EXPECT_EQ(converter_.onDevice([](auto& d) { return d.answers(); }), answers) << c.rate;
            ASSERT_TRUE(testsupport::WaitForPostedEvents());
            for (const char* list : kParameterLists)
                EXPECT_EQ(control<QComboBox>(list)->currentIndex(), -1) << c.rate << " " << list;
        }
        click("btnDisconnect");
    }
}

TEST_F(LinksetWindow, APortThatCannotBeOpenedLeavesTheWindowDisconnected) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        QString message;
    };
    std::optional<serial::HANDLE> other;
    const Case cases[] = {
        {"missing", [&] { converter_.pointComAt("/nonexistent/ttyCOM1"); },
         QStringLiteral("Попытка открыть несуществующий COM-порт")},
        {"busy",
         [&] {
             converter_.pointComBack();
             other = serial::CreateFileA("COM1");
             ASSERT_NE(*other, serial::INVALID_HANDLE_VALUE);
         },
         QStringLiteral("Порт занят другой программой")},
    };
    for (const Case& c : cases) {
        dialogs_.clear();
        c.arrange();
        click("btnConnect");
        EXPECT_EQ(dialogs_.messages(), QStringList{c.message}) << c.what;
        EXPECT_TRUE(enabled("btnConnect")) << c.what;
        for (const char* name : kSetupButtons) EXPECT_FALSE(enabled(name)) << c.what << " " << name;
    }
    serial::CloseHandle(*other);
    EXPECT_EQ(converter_.received(), Bytes{});
}

TEST_F(LinksetReceiver, AnIdentifyAnswerInOneEventStartsTheReadBack) {
    connectQuick();
    receive(Identify(37));
    EXPECT_EQ(mode(), rmReadBack);
    EXPECT_EQ(sent(4 + 32), Concat({Identify(37), ReadBack(37)}));
    EXPECT_EQ(log(), QStringLiteral("\n37 0 0 115 \n"));
}

TEST_F(LinksetReceiver, AnAnswerSplitOverTwoEventsIsDroppedByteByByte) {
    connectQuick();
    receive({37, 0});
    receive({0, 115});
    EXPECT_EQ(log(), QStringLiteral("\n37 0 \n") + ErrorLines({37, 0}) +
                         QStringLiteral("\n0 115 \n") + ErrorLines({0, 115}));
    EXPECT_EQ(mode(), rmIdentify);
}

TEST_F(LinksetReceiver, ReadBackAnswersSelectTheirItemsAndOthersAreDropped) {
    connectQuick();
    form_.session().setReceiveMode(rmReadBack);
    struct Case {
        Bytes packet;
        const char* list;
        QString item;  // empty: no selection
        QString errors;
    };
    const Case cases[] = {
        {Of(BuildPacket(37, 22, 9)), "ComboBox485BaudRate", QStringLiteral("9600"), {}},
        {Of(BuildPacket(37, 12, 115)), "ComboBox232BaudRate", QStringLiteral("115200"), {}},
        {Of(BuildPacket(37, 12, 28)), "ComboBox232BaudRate", QString(), {}},
        {Of(BuildPacket(37, 24, 2)), "ComboBox485StopBits", QStringLiteral("2"), {}},
        {Of(BuildPacket(37, 16, 7)), "ComboBox232ByteSize", QStringLiteral("7"), {}},
        {Of(BuildPacket(37, 28, 1)),
         "ComboBox485Parity",
         QStringLiteral("Дополнение до четности."),
         {}},
        {Of(BuildPacket(37, 18, 2)),
         "ComboBox232Parity",
         QStringLiteral("Дополнение до нечетности."),
         {}},
        {Of(BuildPacket(37, 18, 3)), "ComboBox232Parity", QString(), {}},
        // Another address: four error lines, the list keeps what it showed.
        {Of(BuildPacket(38, 22, 19)), "ComboBox485BaudRate", QStringLiteral("9600"),
         ErrorLines(Of(BuildPacket(38, 22, 19)))},
    };
    for (const Case& c : cases) {
        control<QPlainTextEdit>("Memo1")->clear();
        receive(c.packet);
        EXPECT_EQ(shown(c.list), c.item) << c.list;
        EXPECT_EQ(log().section(u'\n', 2), c.errors) << c.list;
    }
    // Two packets in one event, one after the other.
    receive(Concat({Of(BuildPacket(37, 26, 7)), Of(BuildPacket(37, 26, 8))}));
    EXPECT_EQ(shown("ComboBox485ByteSize"), QStringLiteral("8"));
    EXPECT_EQ(mode(), rmReadBack);
}

TEST_F(LinksetReceiver, ModesThatExpectNoPacketReportEveryByteAndTheBaudSearchCreditsTheRate) {
    connectQuick();
    form_.session().setReceiveMode(rmIdle);
    receive(Identify(37));
    EXPECT_EQ(log(), QStringLiteral("\n37 0 0 115 \n") + ErrorLines(Identify(37)));

    control<QPlainTextEdit>("Memo1")->clear();
    form_.session().setReceiveMode(rmBaudSearch);
    receive(Identify(37));
    EXPECT_EQ(form_.session().foundBaudIndex(), 12);
    EXPECT_EQ(log(), QStringLiteral("\n37 0 0 115 \n") + ErrorLines(Identify(37)));
}

TEST_F(LinksetReceiver, AnAddressSearchAnswerMovesTheFieldAndReadsTheNewAddress) {
    connectQuick();
    form_.session().setReceiveMode(rmAddressSearch);
    receive(Identify(5));
    EXPECT_EQ(text("EditAdress"), QStringLiteral("5"));
    EXPECT_EQ(mode(), rmReadBack);
    EXPECT_EQ(sent(4 + 4 + 32), Concat({Identify(37), Identify(5), ReadBack(5)}));
    EXPECT_FALSE(log().contains(QStringLiteral("Ошибочный")));
}

TEST_F(LinksetReceiver, AnAddressOverAByteIsSentAsItsLowByteButNeverAccepted) {
    connectQuick();
    type("EditAdress", QStringLiteral("300"));
    EXPECT_EQ(sent(8), Concat({Identify(37), Identify(44)}));
    receive(Identify(44));
    EXPECT_EQ(mode(), rmIdentify);
    EXPECT_EQ(log(),
              QStringLiteral("\n44 0 0 %1 \n").arg(Identify(44)[3]) + ErrorLines(Identify(44)));
}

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

TEST_F(LinksetWindow, AutomaticSetupFindsAddressAndRateAndReadsTheSettings) {
    converter_.onDevice([](devices::ConverterDevice& d) { d.setAddress(5); });
    type("Edit2", QStringLiteral("0"));
    connectPort();
    click("SpeedButtonAll");
    EXPECT_EQ(text("EditAdress"), QStringLiteral("5"));
    EXPECT_EQ(shown("cbBaudRate"), QStringLiteral("9600"));
    EXPECT_EQ(converter_.programBaudRate(), 9600u);
    EXPECT_EQ(control<QProgressBar>("ProgressBar2")->value(), 12);
    ASSERT_TRUE(settingsReadBack());
    expectDefaultsShown();
    EXPECT_EQ(mode(), rmReadBack);
}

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

TEST_F(LinksetWindow, NewAddressSendsItAndAsksTheFormerAddress) {
    converter_.onDevice([](devices::ConverterDevice& d) { d.setRs232Rate(115200); });
    connectQuick();
    type("EditNewAdress", QStringLiteral("38"));
    click("SpeedButtonNewAdress");
    EXPECT_EQ(sent(12), Concat({Identify(37), Bytes{37, 2, 38, 28}, Identify(37)}));
    EXPECT_TRUE(
        WaitUntil([&] { return converter_.onDevice([](auto& d) { return d.address(); }) == 38; },
                  "the converter's new address"));
    EXPECT_EQ(text("EditAdress"), QStringLiteral("37"));
}

TEST_F(LinksetWindow, AParameterPickSendsItsCodeThenShowsWhatTheConverterReports) {
    converter_.onDevice([](devices::ConverterDevice& d) { d.setRs232Rate(115200); });
    connectQuick();
    ASSERT_TRUE(WaitUntil([&] { return shown("ComboBox485ByteSize") == QStringLiteral("8"); },
                          "the settings read back"));
    const std::size_t before = sentCount();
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
    EXPECT_EQ(converter_.onDevice([](auto& d) { return d.parameter(18); }), 2);
}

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
    click("btnSend");
    EXPECT_EQ(sent(8), Concat({Identify(37), Bytes{37, 12, 0, 62}}));

    type("EditTransmitter4", QStringLiteral("0"));
    click("btnSend");
    EXPECT_EQ(sent(12), Concat({Identify(37), Bytes{37, 12, 0, 62}, Bytes{37, 12, 0, 0}}));

    type("EditTransmitter4", QStringLiteral("62"));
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
    for (const Case& c : cases) {
        dialogs_.clear();
        type(c.field, c.text);
        if (c.button) click(c.button);
        EXPECT_EQ(dialogs_.messages(),
                  QStringList{QStringLiteral("'%1' is not a valid integer value").arg(c.text)})
            << c.field;
        EXPECT_EQ(mode(), rmIdle) << c.field;
        for (const char* name : kSetupButtons) EXPECT_TRUE(enabled(name)) << c.field << " " << name;
        type(c.field, c.restored);
    }
}

TEST_F(LinksetWindow, PcSideChangesReconfigureTheOpenLineAndAskAgain) {
    connectQuick();
    pick("cbStopBits", QStringLiteral("1"));
    EXPECT_EQ(converter_.programFrame().stopBits, 1);
    EXPECT_EQ(sent(8), Concat({Identify(37), Identify(37)}));
    pick("cbBaudRate", QStringLiteral("19200"));
    EXPECT_EQ(converter_.programBaudRate(), 19200u);
    EXPECT_EQ(sent(12), Concat({Identify(37), Identify(37), Identify(37)}));

    // A pseudo-terminal refuses 7 data bits: the refusal is shown, the port
    // keeps what the line does, and nothing is asked.
    pick("cbByteSize", QStringLiteral("7"));
    EXPECT_EQ(dialogs_.messages(), QStringList{QStringLiteral("Ошибка функции SetCommState")});
    EXPECT_EQ(control<ui::EventSerialPort>("BComPort1")->dataBits(), 8);
    EXPECT_EQ(shown("cbByteSize"), QStringLiteral("8"));
    EXPECT_EQ(converter_.programFrame().dataBits, 8);
    EXPECT_EQ(converter_.received().size(), 12u);
    EXPECT_TRUE(enabled("btnDisconnect"));
}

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

// The line to the converter as a script: always connected, every packet and
// wait recorded, no time spent.
class ScriptedLine : public ConverterPort {
public:
    bool connected() const override { return true; }
    void send(const Packet& packet) override { sent.push_back(packet); }
    int read(std::uint8_t*, int) override { return 0; }
    int readMore(std::uint8_t*, int, int) override { return 0; }
    std::chrono::nanoseconds characterTime() const override { return {}; }
    void setBaudRate(unsigned long) override {}
    bool pump() override { return true; }
    void wait(int ms) override { waitedMs += ms; }
    void paint() override {}

    std::vector<Packet> sent;
    int waitedMs = 0;
};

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
            EXPECT_EQ(line.sent, std::vector<Packet>{BuildPacket(38, cmdIdentify, 0)}) << c.text;
            EXPECT_EQ(line.waitedMs, 2 * QString::fromLatin1(c.text).toInt()) << c.text;
        } else {
            EXPECT_EQ(dialogs.messages(),
                      QStringList{QStringLiteral("'%1' is not a valid integer value").arg(c.text)})
                << c.text;
            EXPECT_TRUE(line.sent.empty()) << c.text;
            EXPECT_EQ(line.waitedMs, 0) << c.text;
        }
    }
}

// Between the slices of a long wait the window paints what changed, and
// nothing else runs: a receive event waits for the next pump.
TEST(LinksetPaintTest, PaintingInAWaitPaintsAndLeavesOtherEventsWaiting) {
    QWidget window;
    window.resize(100, 50);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(testsupport::WaitForPostedEvents());
    int paints = 0;
    struct CountPaints : QObject {
        int& count;
        explicit CountPaints(int& c) : count(c) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++count;
            return false;
        }
    } counter(paints);
    window.installEventFilter(&counter);

    ui::EventSerialPort eventPort;
    SerialConverterPort line(eventPort);
    bool received = false;
    QMetaObject::invokeMethod(
        &eventPort, [&] { received = true; }, Qt::QueuedConnection);
    window.update();
    line.paint();
    EXPECT_GT(paints, 0);
    EXPECT_FALSE(received);
    ASSERT_TRUE(testsupport::WaitForPostedEvents());
    EXPECT_TRUE(received);
}

// Modem lines through the fake line layer, which shows what a pty cannot.
class LinksetLines : public LinksetWindow {
protected:
    // The last change of `bit` the program made, as on (true) or off.
    std::optional<bool> lastChange(int bit) {
        std::optional<bool> on;
        for (const auto& change : lines_->changes()) {
            if (!change.isBreak && (change.bits & bit)) on = change.on;
        }
        return on;
    }
    serial::ScopedFakeLineLayer lines_;  // before the port opens, gone after it closed
};

TEST_F(LinksetLines, SetRtsAndSetDtrSwitchTheirLinesAndDisconnectingDropsBoth) {
    connectQuick();
    EXPECT_EQ(lastChange(TIOCM_DTR), true);
    EXPECT_EQ(lastChange(TIOCM_RTS), true);
    click("cbSetRTS");
    EXPECT_EQ(lastChange(TIOCM_RTS), false);
    EXPECT_EQ(lastChange(TIOCM_DTR), true);
    click("cbSetRTS");
    EXPECT_EQ(lastChange(TIOCM_RTS), true);
    click("cbSetDTR");
    EXPECT_EQ(lastChange(TIOCM_DTR), false);
    click("cbSetDTR");
    click("btnDisconnect");
    EXPECT_EQ(lastChange(TIOCM_DTR), false);
    EXPECT_EQ(lastChange(TIOCM_RTS), false);
}

TEST_F(LinksetLines, LampsFollowTheModemLinesWhileConnected) {
    lines_->setInputs(TIOCM_DSR);
    connectQuick();
    auto lamp = [&](const char* name) { return control<ui::Lamp>(name)->isOn(); };
    EXPECT_FALSE(lamp("Image1"));
    EXPECT_TRUE(lamp("Image2"));  // read once on connecting
    lines_->setInputs(TIOCM_DSR | TIOCM_CTS);
    ASSERT_TRUE(WaitUntil([&] { return lamp("Image1"); }, "the CTS lamp on"));
    lines_->setInputs(TIOCM_DSR | TIOCM_CAR);
    ASSERT_TRUE(WaitUntil([&] { return !lamp("Image1") && lamp("Image3"); }, "CTS off, RLSD on"));
    click("btnDisconnect");
    for (const char* name : {"Image1", "Image2", "Image3"}) EXPECT_FALSE(lamp(name)) << name;
}

TEST_F(LinksetLines, ASettingTheDriverDidNotTakeIsReportedAndTheListsShowTheLine) {
    // A UART on a 1.8432 MHz clock (115200 bit/s divided by a whole number)
    // that sends 8 data bits and no parity bit, whatever it is told.
    lines_->setDriver([](serial::LineLayer::LineSettings& s) {
        s.baud = 115200 / std::max<serial::DWORD>(1, (115200 + s.baud / 2) / s.baud);
        s.byteSize = 8;
        s.parity = serial::NOPARITY;
    });
    connectQuick();
    const std::pair<const char*, const char*> refused[] = {{"cbBaudRate", "256000"},
                                                           {"cbBaudRate", "128000"},
                                                           {"cbByteSize", "7"},
                                                           {"cbParity", "Дополнение до четности."}};
    for (const auto& [list, item] : refused) {
        dialogs_.clear();
        pick(list, QString::fromUtf8(item));
        EXPECT_EQ(dialogs_.messages(), QStringList{QStringLiteral("Ошибка функции SetCommState")})
            << item;
        EXPECT_EQ(shown("cbBaudRate"), QStringLiteral("115200")) << item;
        EXPECT_EQ(shown("cbByteSize"), QStringLiteral("8")) << item;
        EXPECT_EQ(shown("cbParity"), QStringLiteral("Бит четности отсутствует.")) << item;
        EXPECT_EQ(shown("cbStopBits"), QStringLiteral("2")) << item;
    }
    EXPECT_EQ(converter_.programBaudRate(), 115200u);
    EXPECT_EQ(sent(4), Identify(37)) << "a refused setting asks nothing";
    EXPECT_TRUE(enabled("btnDisconnect"));
}

TEST(LinksetPortTextTest, EachFailureHasItsText) {
    using ui::PortOperation;
    const struct {
        PortOperation operation;
        serial::DWORD code;
        QString text;
    } cases[] = {
        {PortOperation::Open, ENOENT, QStringLiteral("Попытка открыть несуществующий COM-порт")},
        {PortOperation::Open, EBUSY, QStringLiteral("Порт занят другой программой")},
        {PortOperation::SetQueues, EINVAL, QStringLiteral("Ошибка функции SetupComm")},
        {PortOperation::SetState, EINVAL, QStringLiteral("Ошибка функции SetCommState")},
        {PortOperation::SetTimeouts, EINVAL, QStringLiteral("Ошибка функции SetCommTimeouts")},
        {PortOperation::Write, EIO, QStringLiteral("Ошибка записи в порт")},
        {PortOperation::Read, EIO, QStringLiteral("Ошибка чтения из порта")},
        {PortOperation::ClearError, EIO, QStringLiteral("Ошибка функции ClearCommError")},
        {PortOperation::ModemStatus, EIO, QStringLiteral("Ошибка функции GetCommModemStatus")},
        {PortOperation::Escape, EIO, QStringLiteral("Ошибка функции EscapeCommFunction")},
        {PortOperation::Purge, EIO, QStringLiteral("Ошибка функции PurgeComm")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PortErrorText(c.operation, c.code, QStringLiteral("system text")), c.text);
    }
    // No access: the system's words and how to get access, not "does not exist".
    const QString denied =
        PortErrorText(PortOperation::Open, EACCES, QStringLiteral("Permission denied"));
    EXPECT_TRUE(denied.startsWith(QStringLiteral("Permission denied\n"))) << denied.toStdString();
    EXPECT_TRUE(denied.contains(QStringLiteral("dialout"))) << denied.toStdString();
}

TEST_F(LinksetWindow, AConverterUnpluggedDuringASearchIsReportedOnceAndEndsIt) {
    type("Edit2", QStringLiteral("1"));
    connectPort();
    auto* progress = control<QProgressBar>("ProgressBar1");
    When unplug([&] { return progress->value() >= 20; }, [&] { converter_.unplug(); });
    click("SpeedButtonAdressFind");
    ASSERT_TRUE(unplug.done());
    ASSERT_TRUE(WaitUntil([&] { return !dialogs_.messages().isEmpty(); }, "the report"));
    EXPECT_EQ(dialogs_.messages().size(), 1);
    EXPECT_TRUE(dialogs_.messages().value(0).startsWith(QStringLiteral("COM-порт отключен")))
        << dialogs_.messages().join('\n').toStdString();
    EXPECT_EQ(mode(), rmIdle);
    EXPECT_TRUE(enabled("btnConnect"));
    for (const char* name : kSetupButtons) EXPECT_FALSE(enabled(name)) << name;
}

TEST(LinksetPortListTest, ListsTheComNamesFirstEachPartSortedAsText) {
    testsupport::ScopedComPort com12(12, "/dev/pts/12");
    testsupport::ScopedComPort com3(3, "/dev/pts/3");
    const QStringList ports = SystemPorts();
    const auto firstDevice = std::find_if(ports.begin(), ports.end(), [](const QString& port) {
        return !port.startsWith(QStringLiteral("COM"));
    });
    EXPECT_TRUE(std::is_sorted(ports.begin(), firstDevice));
    EXPECT_TRUE(std::is_sorted(firstDevice, ports.end()));
    EXPECT_TRUE(std::none_of(firstDevice, ports.end(), [](const QString& port) {
        return port.startsWith(QStringLiteral("COM"));
    }));
    EXPECT_LT(ports.indexOf(QStringLiteral("COM12")), ports.indexOf(QStringLiteral("COM3")));
    EXPECT_GE(ports.indexOf(QStringLiteral("COM12")), 0);
}

TEST(LinksetCloseTest, ClosingTheWindowDuringASearchClosesThePortAndEndsTheSearch) {
    testsupport::ComDevice<devices::ConverterDevice> converter(1);
    ui::RecordingDialogs dialogs;
    auto form = std::make_unique<TMainForm>([] { return QStringList{QStringLiteral("COM1")}; });
    form->show();
    testsupport::Control<QLineEdit>(*form, QStringLiteral("Edit2"))->setText(QStringLiteral("1"));
    testsupport::Control<QPushButton>(*form, QStringLiteral("btnConnect"))->click();
    auto* progress = testsupport::Control<QProgressBar>(*form, QStringLiteral("ProgressBar1"));
    When close([&] { return progress->value() >= 10; }, [&] { form->close(); });
    testsupport::Control<QToolButton>(*form, QStringLiteral("SpeedButtonAll"))->click();
    ASSERT_TRUE(close.done());
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(
        testsupport::Control<ui::EventSerialPort>(*form, QStringLiteral("BComPort1"))->connected());
    EXPECT_EQ(form->session().receiveMode(), rmIdle);
    EXPECT_LT(converter.received().size() / 4, 40u);
    form.reset();
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

TEST_F(LinksetReceiver, TheLogTakesOnlyAHundredTypedCharactersButEveryByteReceived) {
    auto* memo = control<QPlainTextEdit>("Memo1");
    memo->setFocus();
    QTest::keyClicks(memo, QString(120, u'x'));
    EXPECT_EQ(log(), QString(100, u'x'));
    click("Button2");
    EXPECT_EQ(log(), QString());

    connectQuick();
    Bytes many(300, 7);
    receive(many);
    ASSERT_TRUE(WaitUntil([&] { return log().count(QStringLiteral("Ошибочный")) == 300; },
                          "every byte reported"));
    EXPECT_GT(log().size(), 1000);
}

// The window as it opens on a screen with room for the whole form.
class LinksetOpened : public ::testing::Test {
protected:
    LinksetOpened() {
        form_.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form_));
    }
    QScrollArea& scroll() { return *testsupport::Control<QScrollArea>(form_, "ScrollBox"); }
    // The user makes the window smaller than the form.
    void shrink() {
        form_.resize(form_.width() / 2, form_.height() / 2);
        ASSERT_TRUE(WaitUntil([&] { return scroll().verticalScrollBar()->isVisible(); },
                              "the window scrolling"));
    }

    ui::RecordingDialogs dialogs_;
    TMainForm form_{[] { return QStringList{QStringLiteral("COM1")}; }};
};

TEST_F(LinksetOpened, ShowsTheWholeFormAndScrollsOnlyWhenMadeSmaller) {
    ASSERT_TRUE(form_.screen()->availableGeometry().contains(form_.frameGeometry()))
        << "the screen has no room for the window";
    EXPECT_FALSE(scroll().horizontalScrollBar()->isVisible());
    EXPECT_FALSE(scroll().verticalScrollBar()->isVisible());
    const QWidget* viewport = scroll().viewport();
    const char* const controls[] = {"btnConnect",
                                    "btnDisconnect",
                                    "ButtonInit",
                                    "SpeedButtonAll",
                                    "SpeedButton1",
                                    "SpeedButtonAdressFind",
                                    "SpeedButtonNewAdress",
                                    "SpeedButtonBaudRateFind",
                                    "btnSend",
                                    "cbSetDTR",
                                    "cbSetRTS",
                                    "Edit2",
                                    "Memo1",
                                    "Button2"};
    for (const char* name : controls) {
        const QWidget* control = testsupport::Control<QWidget>(form_, name);
        const QRect where(control->mapTo(viewport, QPoint(0, 0)), control->size());
        EXPECT_TRUE(viewport->rect().contains(where)) << name;
    }
    shrink();
    EXPECT_TRUE(scroll().horizontalScrollBar()->isVisible());
}

TEST_F(LinksetOpened, ClosedListsShowTheWholeOfEveryItem) {
    auto check = [&](const char* when) {
        for (QComboBox* list : form_.findChildren<QComboBox*>()) {
            QStyleOptionComboBox option;
            option.initFrom(list);
            const QRect field = list->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                              QStyle::SC_ComboBoxEditField, list);
            for (int i = 0; i < list->count(); ++i) {
                EXPECT_LE(list->fontMetrics().horizontalAdvance(list->itemText(i)), field.width())
                    << when << ": " << list->objectName().toStdString() << " "
                    << list->itemText(i).toStdString();
            }
        }
    };
    check("opened");
    shrink();
    check("made smaller");
}

TEST_F(LinksetWindow, AWheelOverAListWithoutFocusScrollsTheWindowAndChangesNothing) {
    connectAndReadBack();
    showActive();
    auto* scroll = control<QScrollArea>("ScrollBox");
    QScrollBar* bar = scroll->verticalScrollBar();
    form_.resize(360, 240);
    ASSERT_TRUE(WaitUntil([&] { return bar->isVisible(); }, "the window scrolling"));
    control<QLineEdit>("Edit2")->setFocus();
    const std::size_t before = sentCount();
    for (const char* name : kChosenLists) {
        auto* list = control<QComboBox>(name);
        scroll->ensureWidgetVisible(list);
        const int index = list->currentIndex();
        const int scrolled = bar->value();
        ASSERT_TRUE(testsupport::TurnWheel(*list, scrolled < bar->maximum() ? 1 : -1)) << name;
        EXPECT_EQ(list->currentIndex(), index) << name;
        EXPECT_FALSE(list->hasFocus()) << name;
        EXPECT_NE(bar->value(), scrolled) << name;
    }
    // A request a list had sent would be on the line before the one asked now.
    click("ButtonInit");
    const Bytes line = sent(before + 4);
    EXPECT_EQ(Bytes(line.begin() + before, line.begin() + before + 4), Identify(37));
    EXPECT_EQ(converter_.programBaudRate(), 115200u);
}

TEST_F(LinksetWindow, AFocusedListTakesTheWheelAndTheKeysAsTheUsersChoice) {
    connectAndReadBack();
    showActive();
    auto* list = control<QComboBox>("ComboBox232StopBits");
    ASSERT_EQ(list->currentText(), QStringLiteral("1"));
    list->setFocus();
    ASSERT_TRUE(list->hasFocus());
    auto stopBits = [&] { return converter_.onDevice([](auto& d) { return d.parameter(14); }); };
    struct Case {
        const char* what;
        std::function<void()> turn;
        int stopBits;
    };
    const Case cases[] = {
        {"a wheel notch", [&] { ASSERT_TRUE(testsupport::TurnWheel(*list, 1)); }, 2},
        {"the up key", [&] { QTest::keyClick(list, Qt::Key_Up); }, 1},
    };
    for (const Case& c : cases) {
        c.turn();
        EXPECT_TRUE(WaitUntil([&] { return stopBits() == c.stopBits; }, c.what));
        EXPECT_TRUE(WaitUntil([&] { return list->currentText() == QString::number(c.stopBits); },
                              std::string(c.what) + " read back"));
    }
}

// The colours a button's caption is drawn in: its pixels that differ from
// the same button drawn without a caption.
struct Caption {
    bool purple;
    bool disabledText;  // the colour any disabled button's caption has
};
Caption CaptionOf(QAbstractButton& button) {
    const QImage drawn = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString text = button.text();
    button.setText(QString());
    const QImage blank = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
    button.setText(text);
    const QRgb purple = QColor(0x80, 0x00, 0x80).rgb();
    const QRgb disabled =
        QApplication::palette(&button).color(QPalette::Disabled, QPalette::ButtonText).rgb();
    Caption caption{false, false};
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QRgb pixel = drawn.pixel(x, y);
            if (pixel == blank.pixel(x, y)) continue;
            caption.purple = caption.purple || pixel == purple;
            caption.disabledText = caption.disabledText || pixel == disabled;
        }
    }
    return caption;
}

TEST_F(LinksetWindow, TheAutomaticSetupButtonLooksDisabledWhileItIsDisabled) {
    auto* button = control<QToolButton>("SpeedButtonAll");
    const Caption atStart = CaptionOf(*button);
    connectQuick();
    const Caption connected = CaptionOf(*button);
    std::optional<Caption> running;
    auto* progress = control<QProgressBar>("ProgressBar1");
    When look([&] { return progress->value() >= 1; },
              [&] {
                  running = CaptionOf(*button);
                  click("SpeedButton1");
              });
    click("SpeedButtonAll");
    ASSERT_TRUE(look.done());
    const std::pair<const char*, Caption> cases[] = {
        {"at start", atStart}, {"connected", connected}, {"during its run", *running}};
    for (const auto& [when, caption] : cases) {
        const bool enabled = std::string(when) == "connected";
        EXPECT_EQ(caption.purple, enabled) << when;
        EXPECT_EQ(caption.disabledText, !enabled) << when;
    }
}

// The converter behind ser2net: COM1 names its RFC 2217 port. Its replies
// go out at once: ser2net forwards a burst once the line has been quiet for
// two characters, so paced bytes that a busy machine spaces further apart
// would part a packet by more than Linkset waits for its rest.
class LinksetRemote : public LinksetWindow {
protected:
    LinksetRemote() : LinksetWindow(devices::WireTime::Off) {
        converter_.pointComAt(server_.url());
    }
    testsupport::Ser2netServer server_{converter_.portPath()};
};

TEST_F(LinksetRemote, ConnectsAndReadsTheSettingsBack) {
    connectAndReadBack();
    EXPECT_EQ(converter_.programBaudRate(), 115200u);
    expectDefaultsShown("115200");
}

TEST_F(LinksetRemote, AutomaticSetupFindsAddressAndRateAndReadsTheSettings) {
    converter_.onDevice([](devices::ConverterDevice& d) { d.setAddress(5); });
    type("Edit2", QStringLiteral("0"));
    connectPort();
    click("SpeedButtonAll");
    EXPECT_EQ(text("EditAdress"), QStringLiteral("5"));
    EXPECT_EQ(shown("cbBaudRate"), QStringLiteral("9600"));
    EXPECT_EQ(converter_.programBaudRate(), 9600u);
    ASSERT_TRUE(settingsReadBack()) << log().toStdString();
    expectDefaultsShown();
}

// ser2net serving a pty reports no modem lines, so a server the test scripts
// changes them; it carries the bytes to the converter all the same.
class LinksetRemoteLines : public LinksetWindow {
protected:
    LinksetRemoteLines() { converter_.pointComAt(server_.url()); }
    testsupport::ScriptedRfc2217Server server_{converter_.portPath()};
};

TEST_F(LinksetRemoteLines, LampsFollowTheModemLinesTheServerReports) {
    connectPort();
    auto lamp = [&](const char* name) { return control<ui::Lamp>(name)->isOn(); };
    // RFC 2217 bits: CTS 0x10, DSR 0x20, CD 0x80; their changes below them.
    server_.notifyModemState(0x10 | 0x01);
    ASSERT_TRUE(WaitUntil([&] { return lamp("Image1"); }, "the CTS lamp on"));
    server_.notifyModemState(0x80 | 0x08 | 0x01);
    ASSERT_TRUE(WaitUntil([&] { return !lamp("Image1") && lamp("Image3"); }, "CTS off, RLSD on"));
    click("btnDisconnect");
    for (const char* name : {"Image1", "Image2", "Image3"}) EXPECT_FALSE(lamp(name)) << name;
}

}  // namespace
}  // namespace linkset
