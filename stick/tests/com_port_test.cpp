#include "com_port.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "access_hint.h"
#include "app_shell.h"
#include "dialogs.h"
#include "port_settings.h"
#include "pty_pair.h"
#include "qt_printers.h"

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
    testsupport::PtyPair pty;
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
    PortSettings refused = settings;
    refused.dcb.StopBits = serial::ONE5STOPBITS;  // a Linux line cannot do 1.5 stop bits
    EXPECT_TRUE(OpenError(path, refused).startsWith(kPrefix));
    EXPECT_EQ(OpenError(path, settings), QString());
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

TEST_F(ComPortTest, ShortWriteShowsTransmittedDataLostOnceAndGoesOn) {
    settings.timeouts.WriteTotalTimeoutConstant = 100;
    TComPort port(path, settings.dcb, settings.timeouts);
    // Nobody reads the master, so the line fills up and the write times out part-way.
    const std::vector<char> lots(1 << 20, 'x');
    EXPECT_NO_THROW(port.Write(lots.data(), static_cast<int>(lots.size())));
    EXPECT_EQ(dialogs.messages(), QStringList{"Transmitted data lost"});
}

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
