#include "com_port.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "access_hint.h"
#include "app_shell.h"
#include "dialogs.h"
#include "port_settings.h"
#include "pty_pair.h"
#include "qt_printers.h"
#include "transfer.h"

namespace veltrope {
namespace {

const QString kPrefix = QStringLiteral("Ошибка при операции с COM-портом, GetLastError: ");

QString SystemText(int code) {
    return QString::fromLocal8Bit(serial::SystemErrorText(static_cast<serial::DWORD>(code)));
}

QString OpenError(const QString& name, const PortSettings& s) {
    try {
        TComPort port(name, s.dcb, s.timeouts);
    } catch (const ui::Error& e) {
        return e.message();
    }
    return {};
}

class ComPortTest : public testing::Test {
protected:
    PortSettings settings = DefaultPortSettings();
    devices::PtyPair pty;
    QString path = QString::fromStdString(pty.slavePath());
    ui::RecordingDialogs dialogs;
};

TEST_F(ComPortTest, MissingAndBusyPortsRaiseTheChannelErrorWithTheSystemText) {
    EXPECT_TRUE(
        OpenError("/dev/veltrope-no-such-port", settings).startsWith(kPrefix + SystemText(ENOENT)));
    TComPort holder(path, settings.dcb, settings.timeouts);
    EXPECT_TRUE(OpenError(path, settings).startsWith(kPrefix + SystemText(EBUSY)));
}

TEST_F(ComPortTest, RefusedSettingsCloseThePortAgain) {
    const struct {
        const char* what;
        std::function<void(serial::DCB&)> change;
        const char* why;
    } refused[] = {
        {"1.5 stop bits, which no Linux line has",
         [](serial::DCB& d) { d.StopBits = serial::ONE5STOPBITS; },
         "1.5 stop bits are not supported"},
        // With a new speed: the system takes that, and calls the whole change a success.
        {"even parity, whose bit a pty drops",
         [](serial::DCB& d) {
             d.Parity = serial::EVENPARITY;
             d.BaudRate = 19200;
         },
         "the driver took no parity for even"},
    };
    for (const auto& c : refused) {
        PortSettings s = settings;
        c.change(s.dcb);
        const QString error = OpenError(path, s);
        EXPECT_TRUE(error.startsWith(kPrefix + SystemText(EINVAL))) << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.why))) << error.toStdString();
        EXPECT_EQ(OpenError(path, settings), QString()) << c.what;
    }
}

TEST_F(ComPortTest, ReadWithNothingArrivingTimesOutWithoutError) {
    TComPort port(path, settings.dcb, settings.timeouts);
    std::uint8_t buffer[2];
    unsigned received = 99;
    const auto start = std::chrono::steady_clock::now();
    port.Read(buffer, 2, received);
    EXPECT_EQ(received, 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(ComPortTest, ReadReturnsWhatArrivedAndGetSettingsReadsTheConfiguration) {
    TComPort port(path, settings.dcb, settings.timeouts);
    const std::uint8_t sent[2] = {0x12, 0x34};
    ASSERT_EQ(::write(pty.masterFd(), sent, 2), 2);
    std::uint8_t buffer[2] = {};
    unsigned received = 0;
    port.Read(buffer, 2, received);
    EXPECT_EQ(received, 2u);
    EXPECT_EQ(buffer[1], 0x34);

    serial::DCB dcb{};
    serial::COMMTIMEOUTS timeouts{};
    port.GetSettings(dcb, timeouts);
    EXPECT_EQ(dcb.BaudRate, 9600u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 10u);
}

TEST_F(ComPortTest, ShortWriteIsLostWithoutAnErrorOrANotice) {
    settings.timeouts.WriteTotalTimeoutConstant = 100;
    TComPort port(path, settings.dcb, settings.timeouts);
    // Nobody reads the master, so the line fills up and the write times out part-way.
    const std::vector<char> lots(1 << 20, 'x');
    EXPECT_EQ(port.Write(lots.data(), static_cast<int>(lots.size())), WriteOutcome::Lost);
    EXPECT_TRUE(dialogs.shown().empty());  // telling the user is the transfer's part
}

// ---- waits that may outlast a slice

struct WaitCase {
    const char* what;
    serial::COMMTIMEOUTS timeouts;
    std::optional<std::uint64_t> read2, write2;  // the longest waits for two bytes
};

TEST(LongestWait, FollowsTheWindowsTimeoutRules) {
    using serial::MAXDWORD;
    const WaitCase cases[] = {
        {"defaults", {10, 10, 10, 0, 0}, 30, std::nullopt},
        {"all zero", {0, 0, 0, 0, 0}, std::nullopt, std::nullopt},
        {"interval only", {10, 0, 0, 0, 0}, std::nullopt, std::nullopt},
        {"immediate", {MAXDWORD, 0, 0, 0, 0}, 0, std::nullopt},
        {"first byte", {MAXDWORD, MAXDWORD, 200, 0, 0}, 200, std::nullopt},
        {"totals", {0, 100, 5, 7, 3}, 205, 17},
        {"huge",
         {0, MAXDWORD, MAXDWORD, MAXDWORD, MAXDWORD},
         2 * std::uint64_t{MAXDWORD} + MAXDWORD,
         2 * std::uint64_t{MAXDWORD} + MAXDWORD},
    };
    for (const WaitCase& c : cases) {
        EXPECT_EQ(LongestReadWait(c.timeouts, 2), c.read2) << c.what;
        EXPECT_EQ(LongestWriteWait(c.timeouts, 2), c.write2) << c.what;
    }
}

TEST_F(ComPortTest, LongReadAsksBetweenSlicesAndEndsWhenTold) {
    settings.timeouts = {0, 0, 0, 0, 0};  // no limit at all
    TComPort port(path, settings.dcb, settings.timeouts);
    std::uint8_t buffer[2];
    unsigned received = 99;
    int asked = 0;
    port.Read(buffer, 2, received, [&] { return ++asked < 3; });
    EXPECT_EQ(received, 0u);
    EXPECT_EQ(asked, 3);

    // What came before the end is delivered.
    const std::uint8_t one = 0x5A;
    ASSERT_EQ(::write(pty.masterFd(), &one, 1), 1);
    asked = 0;
    port.Read(buffer, 2, received, [&] { return ++asked < 3; });
    EXPECT_EQ(received, 1u);
    EXPECT_EQ(buffer[0], 0x5A);
}

TEST_F(ComPortTest, ShortReadIsNotSliced) {
    TComPort port(path, settings.dcb, settings.timeouts);  // 30 ms for two bytes
    std::uint8_t buffer[2];
    unsigned received = 99;
    bool asked = false;
    port.Read(buffer, 2, received, [&] { return asked = true; });
    EXPECT_EQ(received, 0u);
    EXPECT_FALSE(asked);
}

// A device that holds the line: it sent XOFF, or it never raises DSR (a pty has
// no DSR at all). With write time-outs 0 nothing but the user ends the wait.
struct StallCase {
    const char* what;
    serial::DcbFlag flowFlag;
    bool sendXoff;
};
void PrintTo(const StallCase& c, std::ostream* os) { *os << c.what; }

class StalledWrite : public ComPortTest, public testing::WithParamInterface<StallCase> {
protected:
    void SetUp() override {
        serial::DcbSet(settings.dcb, GetParam().flowFlag, 1);
        settings.dcb.XonChar = 0x11;
        settings.dcb.XoffChar = 0x13;
        settings.timeouts.WriteTotalTimeoutMultiplier = 0;
        settings.timeouts.WriteTotalTimeoutConstant = 0;
    }
    // The line stops once the port has taken the XOFF in; the marker after it
    // shows when that has happened.
    void stall(TComPort& port) {
        if (!GetParam().sendXoff) return;
        const std::uint8_t xoffAndMarker[2] = {0x13, 'M'};
        ASSERT_EQ(::write(pty.masterFd(), xoffAndMarker, 2), 2);
        std::uint8_t marker = 0;
        unsigned received = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (received == 0 && std::chrono::steady_clock::now() < until)
            port.Read(&marker, 1, received);
        ASSERT_EQ(marker, 'M');
    }
};

TEST_P(StalledWrite, EndsWhenToldWithoutALostDataNotice) {
    TComPort port(path, settings.dcb, settings.timeouts);
    stall(port);
    const std::uint8_t byte = 0x42;
    int asked = 0;
    EXPECT_EQ(port.Write(&byte, 1, [&] { return ++asked < 4; }), WriteOutcome::Stopped);
    EXPECT_EQ(asked, 4);
    EXPECT_TRUE(dialogs.shown().empty());
    // The port's own limits are in force again.
    serial::DCB dcb{};
    serial::COMMTIMEOUTS timeouts{};
    port.GetSettings(dcb, timeouts);
    EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 0u);
}

TEST_P(StalledWrite, KeepsThePortsOwnDeadlineAcrossSlices) {
    settings.timeouts.WriteTotalTimeoutConstant = 200;
    TComPort port(path, settings.dcb, settings.timeouts);
    stall(port);
    const std::uint8_t byte = 0x42;
    int asked = 0;
    EXPECT_EQ(port.Write(&byte, 1, [&] { return ++asked > 0; }), WriteOutcome::Lost);
    EXPECT_GE(asked, 1);
}

TEST_P(StalledWrite, PictureWriteTellsOfTheLostByteOnceAndEndsWithoutAnAnswer) {
    settings.timeouts.WriteTotalTimeoutConstant = 100;
    auto port = std::make_shared<TComPort>(path, settings.dcb, settings.timeouts);
    stall(*port);
    // A link that never stops a wait, so only the port's deadline ends it.
    struct NeverStopped : TransferLink {
        std::shared_ptr<TComPort> port;
        QStringList lines, told;
        std::shared_ptr<StickChannel> channel() override { return port; }
        void log(const QString& line) override { lines << line; }
        void tell(const QString& text) override { told << text; }
        void showFailure(const QString& text) override { told << text; }
        void pumpEvents() override {}
        bool stopped(const StickChannel*) override { return false; }
    } link;
    link.port = port;
    EXPECT_EQ(WritePicture(link, [](int) { return std::uint8_t{0x42}; }), TransferOutcome::Failed);
    EXPECT_EQ(link.told, QStringList{"Transmitted data lost"});
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_EQ(link.lines.size(), 1);  // the failed column, nothing after it
}

INSTANTIATE_TEST_SUITE_P(Lines, StalledWrite,
                         testing::Values(StallCase{"xoff", serial::DcbFlag::fOutX, true},
                                         StallCase{"no_dsr", serial::DcbFlag::fOutxDsrFlow, false}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(ComPortTest, VanishedDeviceMakesReadsFailWithTheChannelError) {
    TComPort port(path, settings.dcb, settings.timeouts);
    pty.closeMaster();
    std::uint8_t buffer[2];
    unsigned received = 0;
    try {
        port.Read(buffer, 2, received);
        ADD_FAILURE() << "read from a vanished device";
    } catch (const ui::Error& e) {
        EXPECT_TRUE(e.message().startsWith(kPrefix)) << e.message().toStdString();
        EXPECT_GT(e.message().size(), kPrefix.size());
    }
}

TEST(ChannelErrorTextTest, ARefusedPortSaysHowToGetAccess) {
    serial::SetLastError(EACCES);
    EXPECT_EQ(ChannelErrorText(), kPrefix +
                                      QString::fromLocal8Bit(serial::SystemErrorText(EACCES)) +
                                      ui::SerialAccessHint(EACCES));
    serial::SetLastError(ENOENT);
    EXPECT_EQ(ChannelErrorText(),
              kPrefix + QString::fromLocal8Bit(serial::SystemErrorText(ENOENT)));
}

}  // namespace
}  // namespace veltrope
