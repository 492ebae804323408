// Sending frames through the serial layer to the simulated indicator board on
// a pseudo-terminal reached as COM2.
#include "frame_port.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "access_hint.h"
#include "com_device.h"
#include "fake_line_layer.h"
#include "native_descriptor.h"
#include "indicator_board_device.h"

namespace indicator {
namespace {

using Board = devices::IndicatorBoardDevice;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

IndicatorFrame CountingFrame() {
    IndicatorFrame f;
    f.Address = 0xFF;
    f.Pin12 = 0x10;
    f.Pin13 = 0x30;
    f.Pin14 = 0x50;
    f.Pin16 = 0x90;
    f.Pin17 = 0xB0;
    f.Pin18 = 0xD0;
    f.Pin19 = 0xF0;
    SetPin15(f, 440);
    f.DigitalPins = 0x15;
    return f;
}
Bytes BytesOf(const IndicatorFrame& f) {
    const auto b = f.bytes();
    return Bytes(b.begin(), b.end());
}

class FrameOnPty : public ::testing::Test {
protected:
    std::vector<Board::Frame> frames() {
        return board.onDevice([](Board& b) { return b.frames(); });
    }
    // The message of the DeviceError the send raised, and its kind.
    DeviceError::Kind sendFailing(const QString& name, QString* message) {
        try {
            SendIndicatorFrame(port, name, 38400, CountingFrame());
        } catch (const DeviceError& e) {
            *message = e.message();
            return e.kind();
        }
        ADD_FAILURE() << "the frame went out on " << name.toStdString();
        return DeviceError::Kind::Write;
    }

    testsupport::ComDevice<Board> board{2};
    FramePort port;
};

TEST_F(FrameOnPty, AFrameGoesOutWholeAtTheChosenRateUnderEveryFormOfThePortName) {
    struct Case {
        const char* name;
        serial::DWORD baud;
    };
    const Case cases[] = {{"COM2", 38400}, {"com2", 4800}, {"\\\\.\\COM2", 38400}};
    Bytes expected;
    std::size_t count = 0;
    for (const Case& c : cases) {
        board.onDevice([&](Board& b) { b.setBoardRate(c.baud); });
        SendIndicatorFrame(port, QString::fromLatin1(c.name), c.baud, CountingFrame());
        EXPECT_FALSE(port.isOpen()) << c.name;
        const Bytes frame = BytesOf(CountingFrame());
        expected.insert(expected.end(), frame.begin(), frame.end());
        ASSERT_TRUE(board.waitForReceived(expected.size())) << c.name;
        const auto got = frames();
        ASSERT_EQ(got.size(), ++count) << c.name;
        EXPECT_EQ(got.back().baudRate, c.baud) << c.name;
        EXPECT_FALSE(got.back().garbled()) << c.name;
    }
    EXPECT_EQ(board.received(), expected);
}

TEST_F(FrameOnPty, WhileAFrameGoesOutThePortHasTheBoardsLineSettings) {
    serial::ScopedFakeLineLayer lines;
    std::size_t looked = 0;
    SendIndicatorFrame(port, QStringLiteral("COM2"), 4800, CountingFrame(), [&](std::size_t, bool) {
        if (looked++) return;
        serial::DCB dcb{};
        ASSERT_TRUE(serial::GetCommState(port.handle(), &dcb));
        EXPECT_EQ(dcb.BaudRate, 4800u);
        EXPECT_EQ(dcb.ByteSize, 8);
        EXPECT_EQ(dcb.Parity, serial::NOPARITY);
        EXPECT_EQ(dcb.StopBits, serial::ONESTOPBIT);
        using serial::DcbFlag;
        for (const DcbFlag off : {DcbFlag::fOutxCtsFlow, DcbFlag::fOutxDsrFlow, DcbFlag::fOutX,
                                  DcbFlag::fInX, DcbFlag::fDtrControl, DcbFlag::fRtsControl,
                                  DcbFlag::fErrorChar, DcbFlag::fNull, DcbFlag::fParity})
            EXPECT_EQ(serial::DcbGet(dcb, off), 0u) << static_cast<unsigned>(off);
        serial::COMMTIMEOUTS t{};
        ASSERT_TRUE(serial::GetCommTimeouts(port.handle(), &t));
        EXPECT_EQ(t.ReadIntervalTimeout, 1u);
        EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 0u);
        EXPECT_EQ(t.ReadTotalTimeoutConstant, 1u);
        EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 0u);
        EXPECT_EQ(t.WriteTotalTimeoutConstant, 1u);
        serial::DWORD in = 0, out = 0;
        ASSERT_TRUE(serial::GetQueueSizes(port.handle(), &in, &out));
        EXPECT_EQ(in, 2048u);
        EXPECT_EQ(out, 2048u);
        const int fd = serial::NativeDescriptor(port.handle());
        EXPECT_EQ(lines.fake().outputs(fd) & (TIOCM_DTR | TIOCM_RTS), 0);
    });
    EXPECT_EQ(looked, 11u);
}

// A port opened for every frame, as Pinpanel's SEND opens it. Linux raises
// DTR and RTS at every open of a line whose stored speed is not 0, and many
// boards reset on DTR.
TEST_F(FrameOnPty, TenTicksOpenThePortWithDtrAndRtsRaisedOnlyOnce) {
    serial::ScopedFakeLineLayer lines;
    for (int tick = 0; tick < 10; ++tick) {
        SendIndicatorFrame(port, QStringLiteral("COM2"), 38400, CountingFrame());
        // Ticks are a fifth of a second apart, long after the board has the
        // frame. A pty's slave cannot tell what its master has not read yet,
        // so back to back the next open's purge would drop it.
        ASSERT_TRUE(board.waitForReceived((tick + 1) * 11u));
    }
    int raisedAtOpen = 0;
    for (const auto& change : lines.fake().changes()) {
        if (change.cause == serial::FakeLineLayer::Cause::Open && change.on) ++raisedAtOpen;
    }
    // The first open is the kernel's: the line has the speed it was left at before.
    EXPECT_EQ(raisedAtOpen, 1);
}

TEST_F(FrameOnPty, AllZerosStillGoOutAsElevenBytesAndTheBoardDecodesThem) {
    SendIndicatorFrame(port, QStringLiteral("COM2"), 38400, IndicatorFrame{});
    ASSERT_TRUE(board.waitForReceived(11));
    EXPECT_EQ(board.received(), Bytes(11, 0));
    const auto got = frames();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(Board::Decode(got[0]),
              "frame 00 00 00 00 00 00 00 00 00 00 00 at 38400 bit/s\n"
              "  address 0\n"
              "  Pin 12=0 Pin 13=0 Pin 14=0 Pin 16=0 Pin 17=0 Pin 18=0 Pin 19=0  Pin 15=0\n"
              "  Pin 6=off Pin 7=off Pin 8=off Pin 9=off Pin 11=off");
}

TEST_F(FrameOnPty, AFrameAtAnotherRateThanTheBoardsIsReportedGarbled) {
    SendIndicatorFrame(port, QStringLiteral("COM2"), 4800, CountingFrame());
    ASSERT_TRUE(board.waitForReceived(11));
    const auto got = frames();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].garbled());
    EXPECT_EQ(Board::Decode(got[0]),
              "frame FF 10 30 50 90 B0 D0 F0 B8 01 15 at 4800 bit/s: the board listens at "
              "38400 bit/s, the frame is garbled");
}

TEST_F(FrameOnPty, APortThatCannotBeOpenedIsNamedAsTheToolNamesIt) {
    {
        // Held by another program.
        const serial::HANDLE other = serial::CreateFileA(board.portPath().c_str());
        ASSERT_NE(other, serial::INVALID_HANDLE_VALUE) << serial::LastErrorText();
        QString message;
        EXPECT_EQ(sendFailing(QStringLiteral("com2"), &message), DeviceError::Kind::CannotOpen);
        EXPECT_EQ(message.section(u'\n', 0, 0), QStringLiteral("Cannot open device com2"));
        serial::CloseHandle(other);
    }
    board.pointComAt("/dev/no-such-indicator-port");
    QString message;
    EXPECT_EQ(sendFailing(QStringLiteral("COM2"), &message), DeviceError::Kind::CannotOpen);
    EXPECT_EQ(message.section(u'\n', 0, 0), QStringLiteral("Cannot open device COM2"));
    EXPECT_FALSE(port.isOpen());
    EXPECT_TRUE(board.received().empty());

    // Nothing was left behind: the next frame goes out.
    board.pointComBack();
    SendIndicatorFrame(port, QStringLiteral("COM2"), 38400, CountingFrame());
    ASSERT_TRUE(board.waitForReceived(11));
    EXPECT_EQ(board.received(), BytesOf(CountingFrame()));
}

TEST_F(FrameOnPty, APortThatCannotBeOpenedSaysWhyAndForWantOfAccessWhatToDo) {
    struct Case {
        const char* what;
        int code;
    };
    const Case cases[] = {
        {"missing", ENOENT},
        {"held by another program", EBUSY},
        {"no access", EACCES},
        {"not permitted", EPERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<serial::ScopedFakeLineLayer> lines;
        serial::HANDLE other = serial::INVALID_HANDLE_VALUE;
        if (c.code == ENOENT) {
            board.pointComAt("/dev/no-such-indicator-port");
        } else if (c.code == EBUSY) {
            other = serial::CreateFileA(board.portPath().c_str());
            ASSERT_NE(other, serial::INVALID_HANDLE_VALUE) << serial::LastErrorText();
        } else {
            lines.emplace();
            lines->fake().failWith(serial::FakeLineLayer::Call::Open, c.code);
        }
        QString message;
        EXPECT_EQ(sendFailing(QStringLiteral("COM2"), &message), DeviceError::Kind::CannotOpen);
        if (other != serial::INVALID_HANDLE_VALUE) serial::CloseHandle(other);
        board.pointComBack();

        const QStringList text = message.split(u'\n');
        ASSERT_GE(text.size(), 2) << message.toStdString();
        EXPECT_EQ(text[0], QStringLiteral("Cannot open device COM2"));
        EXPECT_TRUE(text[1].startsWith(QString::fromLocal8Bit(serial::SystemErrorText(c.code))))
            << text[1].toStdString();
        // The shared advice, and only where it helps.
        EXPECT_EQ(text.mid(2).join(u'\n'), ui::SerialAccessHint(c.code).mid(1));
    }
    EXPECT_FALSE(port.isOpen());
    EXPECT_TRUE(board.received().empty());
}

TEST_F(FrameOnPty, ARateTheDriverDidNotTakeIsReportedAsTheToolReportsIt) {
    serial::ScopedFakeLineLayer lines;
    // A UART whose rates are 125000 bit/s divided by a whole number: 38400
    // comes out at 41667.
    lines.fake().setDriver([](serial::LineLayer::LineSettings& s) {
        s.baud = 125000 / std::max<serial::DWORD>(1, (125000 + s.baud / 2) / s.baud);
    });
    QString message;
    EXPECT_EQ(sendFailing(QStringLiteral("COM2"), &message), DeviceError::Kind::ControlBlock);
    EXPECT_EQ(message, QStringLiteral("Unable to update device control block."));
    EXPECT_FALSE(port.isOpen());
    EXPECT_TRUE(board.received().empty());
}

TEST_F(FrameOnPty, AnOpenPortRefusesASecondOpenAndKeepsItsName) {
    port.setPortName(QStringLiteral("COM2"));
    port.open();
    port.setPortName(QStringLiteral("COM1"));
    EXPECT_EQ(port.portName(), QStringLiteral("COM2"));
    try {
        port.open();
        ADD_FAILURE() << "opened twice";
    } catch (const DeviceError& e) {
        EXPECT_EQ(e.kind(), DeviceError::Kind::AlreadyOpen);
        EXPECT_EQ(e.message(), QStringLiteral("Device is allready opened."));
    }
    EXPECT_TRUE(port.isOpen());
    port.close();
    EXPECT_FALSE(port.isOpen());
}

TEST_F(FrameOnPty, AStalledBoardCostsEachByteItsDeadlineAndThePortStillCloses) {
    // Three bytes stall, then the board takes bytes again: the rest go out.
    constexpr std::size_t kStalled = 3;
    board.onDevice([](Board& b) { b.setStalled(true); });
    std::vector<bool> written;
    std::vector<Clock::duration> took;
    auto last = Clock::now();
    SendIndicatorFrame(port, QStringLiteral("COM2"), 38400, CountingFrame(),
                       [&](std::size_t index, bool ok) {
                           const auto now = Clock::now();
                           took.push_back(now - last);
                           last = now;
                           written.push_back(ok);
                           if (index + 1 == kStalled)
                               board.onDevice([](Board& b) { b.setStalled(false); });
                       });
    ASSERT_EQ(written.size(), 11u);
    for (std::size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(written[i], i >= kStalled) << "byte " << i;
        if (i < kStalled) {
            EXPECT_GE(took[i], kByteDeadline) << "byte " << i;
        }
    }
    EXPECT_FALSE(port.isOpen());
    const Bytes all = BytesOf(CountingFrame());
    const Bytes rest(all.begin() + kStalled, all.end());
    ASSERT_TRUE(board.waitForReceived(rest.size()));
    EXPECT_EQ(board.received(), rest);
    // The board counts bytes only: the cut frame waits for three more.
    EXPECT_EQ(board.onDevice([](Board& b) { return b.pending(); }), rest.size());
}

TEST_F(FrameOnPty, AWriteThatFailsOutrightStillClosesThePort) {
    try {
        SendIndicatorFrame(port, QStringLiteral("COM2"), 38400, CountingFrame(),
                           [&](std::size_t index, bool) {
                               if (index == 1) board.unplug();
                           });
        ADD_FAILURE() << "the frame went out to an unplugged board";
    } catch (const DeviceError& e) {
        EXPECT_EQ(e.kind(), DeviceError::Kind::Write);
        EXPECT_EQ(e.message(), QStringLiteral("Unable to write to port."));
    }
    EXPECT_FALSE(port.isOpen());
}

}  // namespace
}  // namespace indicator
