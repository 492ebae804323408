// What Linkset's window tests stand on: the simulated converter on a pty as
// COM1, the window's line paced to it, and the window with its controls by
// name.
#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "com_device.h"
#include "converter_device.h"
#include "converter_packet.h"
#include "dialogs.h"
#include "event_port.h"
#include "main_form.h"
#include "qt_printers.h"
#include "widget_testing.h"
#include "wrong_lines.h"

namespace linkset::testing_rig {

using testsupport::WaitUntil;
using testsupport::When;
using Bytes = std::vector<std::uint8_t>;

inline Bytes Of(const Packet& packet) { return {packet.begin(), packet.end()}; }
inline Bytes Identify(std::uint8_t address) { return Of(BuildPacket(address, cmdIdentify, 0)); }
inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}
// The eight read requests that follow an accepted identify answer.
inline Bytes ReadBack(std::uint8_t address) {
    Bytes reads;
    for (std::uint8_t command : {22, 12, 24, 14, 26, 16, 28, 18}) {
        const Bytes read = Of(BuildPacket(address, command, 0));
        reads.insert(reads.end(), read.begin(), read.end());
    }
    return reads;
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

inline const char* const kSetupButtons[] = {"SpeedButtonAdressFind", "SpeedButtonBaudRateFind",
                                            "SpeedButtonAll", "ButtonInit", "SpeedButtonNewAdress"};
inline const char* const kParameterLists[] = {
    "ComboBox485BaudRate", "ComboBox485ByteSize", "ComboBox485Parity", "ComboBox485StopBits",
    "ComboBox232BaudRate", "ComboBox232ByteSize", "ComboBox232Parity", "ComboBox232StopBits"};
// The lists whose choice the window acts on.
inline const char* const kChosenLists[] = {
    "cbBaudRate",          "cbByteSize",          "cbParity",          "cbStopBits",
    "ComboBox485BaudRate", "ComboBox485ByteSize", "ComboBox485Parity", "ComboBox485StopBits",
    "ComboBox232BaudRate", "ComboBox232ByteSize", "ComboBox232Parity", "ComboBox232StopBits"};

class LinksetWindow : public testsupport::WindowTest {
protected:
    explicit LinksetWindow(devices::WireTime wire = devices::WireTime::On,
                           testsupport::Transport transport = testsupport::Transport::Pty,
                           devices::Delivery delivery = {})
        : converter_(1, std::make_unique<devices::ConverterDevice>(), wire, transport, delivery) {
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
    // Bytes the log shows as received, over every receive event so far.
    int loggedBytes() {
        static const QRegularExpression kBytesLine(QStringLiteral("^[0-9]+( [0-9]+)* ?$"));
        int count = 0;
        for (const QString& line : log().split(u'\n'))
            if (kBytesLine.match(line).hasMatch())
                count += line.split(u' ', Qt::SkipEmptyParts).size();
        return count;
    }
    void receive(const Bytes& bytes) {
        const int before = loggedBytes();
        converter_.inject(bytes);
        // The line may part them over more than one receive event.
        ASSERT_TRUE(
            WaitUntil([&] { return loggedBytes() >= before + static_cast<int>(bytes.size()); },
                      "the receive events"));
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

// The window with COM1 reaching the converter over the transport the test
// runs with, for what must hold on a local port and a remote one alike: each
// file derives a suite of its own and instantiates it over kLocalAndRemote.
class LinksetOver : public LinksetWindow,
                    public ::testing::WithParamInterface<testsupport::Transport> {
protected:
    LinksetOver() : LinksetWindow(devices::WireTime::On, GetParam()) {}
};

inline const auto kLocalAndRemote =
    ::testing::Values(testsupport::Transport::Pty, testsupport::Transport::Ser2net);

}  // namespace linkset::testing_rig
