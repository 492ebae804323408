#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>

#include "dcb_termios.h"
#include "fake_line_layer.h"
#include "native_descriptor.h"
#include "pty_port.h"

namespace serial::testing {
namespace {

using ::testing::HasSubstr;

// The kernel's BOTHER, which glibc's <termios.h> leaves out.
constexpr tcflag_t kOtherBaud = 0010000;

bool SameDcb(const DCB& a, const DCB& b) { return std::memcmp(&a, &b, sizeof(DCB)) == 0; }

termios LineOf(HANDLE port) {
    termios t{};
    EXPECT_EQ(tcgetattr(NativeDescriptor(port), &t), 0);
    return t;
}

// A line with most things switched away from the open-time state, so that
// partial changes would show.
DCB DistinctState(HANDLE port) {
    DCB dcb{};
    EXPECT_TRUE(GetCommState(port, &dcb));
    dcb.BaudRate = 57600;
    dcb.StopBits = TWOSTOPBITS;
    DcbSet(dcb, DcbFlag::fOutX, 1);
    DcbSet(dcb, DcbFlag::fParity, 1);
    dcb.XonChar = 0x21;
    dcb.XoffChar = 0x22;
    dcb.XonLim = 77;
    return dcb;
}

TEST_F(PtyPortTest, OpenPortReportsWindowsDefaultsAndARawLine) {
    DCB dcb{};
    ASSERT_TRUE(GetCommState(port, &dcb));
    EXPECT_EQ(dcb.DCBlength, 28u);
    EXPECT_EQ(DcbGet(dcb, DcbFlag::fBinary), 1u);
    EXPECT_EQ(DcbGet(dcb, DcbFlag::fDtrControl), DTR_CONTROL_ENABLE);
    EXPECT_EQ(DcbGet(dcb, DcbFlag::fRtsControl), RTS_CONTROL_ENABLE);
    EXPECT_EQ(DcbGet(dcb, DcbFlag::fOutX), 0u);
    EXPECT_EQ(DcbGet(dcb, DcbFlag::fInX), 0u);
    EXPECT_EQ(DcbGet(dcb, DcbFlag::fParity), 0u);
    EXPECT_EQ(dcb.XonLim, 2048);
    EXPECT_EQ(dcb.XoffLim, 512);
    EXPECT_EQ(dcb.XonChar, 0x11);
    EXPECT_EQ(dcb.XoffChar, 0x13);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_GT(dcb.BaudRate, 0u);

    const termios t = LineOf(port);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cc[VMIN], 1);  // an empty read fails with EAGAIN; end of file is a hang-up
}

struct StateCase {
    const char* name;
    std::function<void(DCB&)> change;
    std::function<bool(const termios&)> line;  // what termios must then hold
};

class CommStateTest : public PtyPortTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(CommStateTest, SettingReadsBackAndReachesTheLine) {
    DCB dcb{};
    ASSERT_TRUE(GetCommState(port, &dcb));
    dcb.BaudRate = 9600;
    GetParam().change(dcb);
    ASSERT_TRUE(SetCommState(port, &dcb)) << LastErrorText();

    DCB back{};
    ASSERT_TRUE(GetCommState(port, &back));
    EXPECT_TRUE(SameDcb(back, dcb))
        << "baud " << back.BaudRate << " flags " << std::hex << back.Flags << " vs " << dcb.Flags;
    EXPECT_TRUE(GetParam().line(LineOf(port)));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, CommStateTest,
    ::testing::Values(
        StateCase{"StandardBaud", [](DCB& d) { d.BaudRate = 115200; },
                  [](const termios& t) { return cfgetospeed(&t) == B115200; }},
        StateCase{"ArbitraryBaud", [](DCB& d) { d.BaudRate = 250000; },
                  [](const termios& t) { return (t.c_cflag & CBAUD) == kOtherBaud; }},
        StateCase{"MidiBaud", [](DCB& d) { d.BaudRate = 31250; },
                  [](const termios& t) { return (t.c_cflag & CBAUD) == kOtherBaud; }},
        StateCase{"TwoStopBits", [](DCB& d) { d.StopBits = TWOSTOPBITS; },
                  [](const termios& t) { return (t.c_cflag & CSTOPB) != 0; }},
        StateCase{"CtsOutputFlow", [](DCB& d) { DcbSet(d, DcbFlag::fOutxCtsFlow, 1); },
                  [](const termios& t) { return (t.c_cflag & CRTSCTS) != 0; }},
        StateCase{"RtsHandshake",
                  [](DCB& d) { DcbSet(d, DcbFlag::fRtsControl, RTS_CONTROL_HANDSHAKE); },
                  [](const termios& t) { return (t.c_cflag & CRTSCTS) != 0; }},
        StateCase{"XonXoffBothWays",
                  [](DCB& d) {
                      DcbSet(d, DcbFlag::fOutX, 1);
                      DcbSet(d, DcbFlag::fInX, 1);
                      d.XonChar = 0x01;
                      d.XoffChar = 0x02;
                  },
                  [](const termios& t) {
                      return (t.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF) &&
                             t.c_cc[VSTART] == 0x01 && t.c_cc[VSTOP] == 0x02;
                  }},
        StateCase{"XonOnlyOutbound", [](DCB& d) { DcbSet(d, DcbFlag::fOutX, 1); },
                  [](const termios& t) { return (t.c_iflag & (IXON | IXOFF)) == IXON; }},
        StateCase{"ParityChecking", [](DCB& d) { DcbSet(d, DcbFlag::fParity, 1); },
                  [](const termios& t) { return (t.c_iflag & INPCK) && !(t.c_iflag & PARMRK); }},
        StateCase{
            "ErrorCharMarksBadBytes",
            [](DCB& d) {
                DcbSet(d, DcbFlag::fParity, 1);
                DcbSet(d, DcbFlag::fErrorChar, 1);
                d.ErrorChar = '?';
            },
            [](const termios& t) { return (t.c_iflag & (INPCK | PARMRK)) == (INPCK | PARMRK); }},
        StateCase{"FieldsTermiosDoesNotHoldAreKept",
                  [](DCB& d) {
                      DcbSet(d, DcbFlag::fBinary, 0);
                      DcbSet(d, DcbFlag::fDtrControl, DTR_CONTROL_DISABLE);
                      DcbSet(d, DcbFlag::fRtsControl, RTS_CONTROL_TOGGLE);
                      DcbSet(d, DcbFlag::fDsrSensitivity, 1);
                      DcbSet(d, DcbFlag::fTXContinueOnXoff, 1);
                      DcbSet(d, DcbFlag::fNull, 1);
                      DcbSet(d, DcbFlag::fAbortOnError, 1);
                      DcbSet(d, DcbFlag::fErrorChar, 1);  // without fParity: no marks
                      d.DCBlength = 12;
                      d.XonLim = 100;
                      d.XoffLim = 200;
                      d.ErrorChar = 0x3F;
                      d.EofChar = 0x1A;
                      d.EvtChar = 0x0D;
                  },
                  [](const termios& t) {
                      return !(t.c_cflag & CRTSCTS) && !(t.c_iflag & (PARMRK | INPCK | IXON));
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

struct Refusal {
    const char* name;
    std::function<void(DCB&)> change;
    const char* why;  // in LastErrorText
};

class RefusalTest : public PtyPortTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusalTest, IsRefusedWithAReasonAndLeavesTheLineAsItWas) {
    const DCB before = DistinctState(port);
    ASSERT_TRUE(SetCommState(port, &before)) << LastErrorText();
    const termios lineBefore = LineOf(port);

    DCB bad = before;
    bad.BaudRate = 19200;  // would show if applied before the refusal
    DcbSet(bad, DcbFlag::fOutX, 0);
    GetParam().change(bad);
    EXPECT_FALSE(SetCommState(port, &bad));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EINVAL));
    EXPECT_THAT(LastErrorText(), HasSubstr(GetParam().why));

    DCB after{};
    ASSERT_TRUE(GetCommState(port, &after));
    EXPECT_TRUE(SameDcb(after, before));
    const termios lineAfter = LineOf(port);
    EXPECT_EQ(std::memcmp(&lineAfter, &lineBefore, sizeof(termios)), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, RefusalTest,
    ::testing::Values(
        Refusal{"FourDataBits", [](DCB& d) { d.ByteSize = 4; }, "4 data bits are not supported"},
        Refusal{"ThreeDataBits", [](DCB& d) { d.ByteSize = 3; }, "ByteSize 3"},
        Refusal{"NineDataBits", [](DCB& d) { d.ByteSize = 9; }, "ByteSize 9"},
        Refusal{"ParityFive", [](DCB& d) { d.Parity = 5; }, "Parity 5"},
        Refusal{"OneAndAHalfStopBits", [](DCB& d) { d.StopBits = ONE5STOPBITS; },
                "1.5 stop bits are not supported"},
        Refusal{"StopBitsThree", [](DCB& d) { d.StopBits = 3; }, "StopBits 3"},
        Refusal{"DtrHandshake",
                [](DCB& d) { DcbSet(d, DcbFlag::fDtrControl, DTR_CONTROL_HANDSHAKE); },
                "DTR handshaking is not supported"},
        Refusal{"ZeroBaud", [](DCB& d) { d.BaudRate = 0; }, "baud rate of 0"},
        // A pty keeps 8 data bits and drops the parity bit, and tcsetattr
        // still succeeds, as the speed did change: only reading back tells.
        Refusal{"ParityAPtyDrops", [](DCB& d) { d.Parity = EVENPARITY; },
                "the driver took no parity for even"},
        Refusal{"DataBitsAPtyDrops", [](DCB& d) { d.ByteSize = 7; },
                "the driver took 8 data bits for 7"}),
    [](const auto& info) { return std::string(info.param.name); });

// A driver that cannot do everything it is asked puts what it can do in its
// place and lets tcsetattr succeed. The fake driver goes in before the port
// opens, so the port starts from it.
class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        port = CreateFileA(pty.slavePath().c_str());
        ASSERT_NE(port, INVALID_HANDLE_VALUE) << LastErrorText();
    }
    void TearDown() override { CloseHandle(port); }

    ScopedFakeLineLayer lines;
    devices::PtyPair pty;
    HANDLE port = INVALID_HANDLE_VALUE;
};

using Settings = LineLayer::LineSettings;

// Rates as a UART with a 1.8432 MHz clock makes them: 115200 bit/s divided by
// a whole number.
void ClockedRates(Settings& s) {
    const DWORD divisor = std::max<DWORD>(1, (115200 + s.baud / 2) / s.baud);
    s.baud = 115200 / divisor;
}

struct Substitution {
    const char* name;
    std::function<void(Settings&)> driver;
    std::function<void(DCB&)> change;
    const char* why;  // in LastErrorText; null: taken
};

class DriverSubstitutionTest : public DriverTest,
                               public ::testing::WithParamInterface<Substitution> {};

TEST_P(DriverSubstitutionTest, WhatTheDriverDidNotTakeIsRefusedAndTheLineStaysAsItWas) {
    lines->setDriver(GetParam().driver);
    DCB before{};
    ASSERT_TRUE(GetCommState(port, &before));
    before.BaudRate = 9600;
    before.ByteSize = 8;
    before.Parity = NOPARITY;
    before.StopBits = ONESTOPBIT;
    ASSERT_TRUE(SetCommState(port, &before)) << LastErrorText();
    const int fd = NativeDescriptor(port);
    const termios lineBefore = LineOf(port);

    DCB asked = before;
    asked.BaudRate = 19200;  // would show if applied before the refusal
    DcbSet(asked, DcbFlag::fDtrControl, DTR_CONTROL_DISABLE);
    GetParam().change(asked);
    const bool taken = SetCommState(port, &asked);
    DCB after{};
    ASSERT_TRUE(GetCommState(port, &after));
    if (!GetParam().why) {
        ASSERT_TRUE(taken) << LastErrorText();
        Settings held = detail::AskedOf(asked);
        GetParam().driver(held);
        EXPECT_EQ(after.BaudRate, held.baud) << "the line runs at the driver's rate";
        EXPECT_EQ(lines->outputs(fd), TIOCM_RTS);
        return;
    }
    EXPECT_FALSE(taken);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EINVAL));
    EXPECT_THAT(LastErrorText(), HasSubstr(GetParam().why));
    EXPECT_TRUE(SameDcb(after, before))
        << "baud " << after.BaudRate << " bits " << int(after.ByteSize) << " parity "
        << int(after.Parity) << " stop " << int(after.StopBits);
    const termios lineAfter = LineOf(port);
    EXPECT_EQ(std::memcmp(&lineAfter, &lineBefore, sizeof(termios)), 0);
    EXPECT_EQ(lines->outputs(fd), TIOCM_DTR | TIOCM_RTS) << "the refusal moved DTR";
}

INSTANTIATE_TEST_SUITE_P(
    Fields, DriverSubstitutionTest,
    ::testing::Values(
        Substitution{"SpeedOffTheClock", ClockedRates, [](DCB& d) { d.BaudRate = 128000; },
                     "the driver took 115200 bit/s for 128000"},
        Substitution{"SpeedJustOverTwoPercentOff", ClockedRates,
                     [](DCB& d) { d.BaudRate = 112900; }, "115200 bit/s for 112900"},
        Substitution{"SpeedJustUnderTwoPercentOff", ClockedRates,
                     [](DCB& d) { d.BaudRate = 113000; }, nullptr},
        Substitution{"DataBits", [](Settings& s) { s.byteSize = 8; },
                     [](DCB& d) { d.ByteSize = 7; }, "the driver took 8 data bits for 7"},
        Substitution{"Parity",
                     [](Settings& s) {
                         if (s.parity == MARKPARITY || s.parity == SPACEPARITY) s.parity = NOPARITY;
                     },
                     [](DCB& d) { d.Parity = MARKPARITY; }, "the driver took no parity for mark"},
        Substitution{"StopBits", [](Settings& s) { s.stopBits = ONESTOPBIT; },
                     [](DCB& d) { d.StopBits = TWOSTOPBITS; },
                     "the driver took 1 stop bit for 2 stop bits"},
        Substitution{"FlowControl", [](Settings& s) { s.rtsCtsFlow = false; },
                     [](DCB& d) {
                         DcbSet(d, DcbFlag::fOutxCtsFlow, 1);
                         DcbSet(d, DcbFlag::fRtsControl, RTS_CONTROL_HANDSHAKE);
                     },
                     "the driver took RTS/CTS flow control off for on"}),
    [](const auto& info) { return std::string(info.param.name); });

// Data bits and parity, which a pty flattens to 8N, checked on the translation.
struct Framing {
    BYTE byteSize, parity;
    tcflag_t cflag;  // CSIZE | PARENB | PARODD | CMSPAR bits expected
};

class FramingTest : public ::testing::TestWithParam<Framing> {};

TEST_P(FramingTest, TranslatesBothWays) {
    DCB dcb{};
    dcb.ByteSize = GetParam().byteSize;
    dcb.Parity = GetParam().parity;
    termios t{};
    t.c_cflag = CSIZE | PARENB | PARODD | CMSPAR;  // stale bits must go
    detail::DcbToTermios(dcb, &t);
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR), GetParam().cflag);

    DCB back{};
    detail::TermiosToDcb(t, &back);
    EXPECT_EQ(back.ByteSize, dcb.ByteSize);
    EXPECT_EQ(back.Parity, dcb.Parity);
}

INSTANTIATE_TEST_SUITE_P(Settings, FramingTest,
                         ::testing::Values(Framing{5, NOPARITY, CS5},
                                           Framing{6, ODDPARITY, CS6 | PARENB | PARODD},
                                           Framing{7, EVENPARITY, CS7 | PARENB},
                                           Framing{8, MARKPARITY, CS8 | PARENB | PARODD | CMSPAR},
                                           Framing{8, SPACEPARITY, CS8 | PARENB | CMSPAR},
                                           Framing{8, NOPARITY, CS8}));

TEST_F(PtyPortTest, TimeoutsAndQueueSizesReadBack) {
    const COMMTIMEOUTS t{MAXDWORD, MAXDWORD, 250, 10, 1000};
    ASSERT_TRUE(SetCommTimeouts(port, &t));
    COMMTIMEOUTS back{};
    ASSERT_TRUE(GetCommTimeouts(port, &back));
    EXPECT_EQ(std::memcmp(&t, &back, sizeof t), 0);

    DWORD in = 0, out = 0;
    ASSERT_TRUE(GetQueueSizes(port, &in, &out));
    EXPECT_GT(in, 0u);
    EXPECT_GT(out, 0u);
    ASSERT_TRUE(SetupComm(port, 5000, 2048));
    ASSERT_TRUE(GetQueueSizes(port, &in, &out));
    EXPECT_EQ(in, 5000u);
    EXPECT_EQ(out, 2048u);
    EXPECT_FALSE(SetupComm(port, 0, 2048));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EINVAL));
}

TEST(CharacterTimeTest, CountsEveryBitOfTheFrameAtTheRate) {
    using std::chrono::nanoseconds;
    const struct {
        DWORD rate;
        BYTE dataBits, parity, stopBits;
        nanoseconds expected;
    } cases[] = {
        {9600, 8, NOPARITY, ONESTOPBIT, nanoseconds(1'041'666)},      // 10 bits
        {2400, 8, NOPARITY, TWOSTOPBITS, nanoseconds(4'583'333)},     // 11 bits
        {2400, 7, EVENPARITY, ONESTOPBIT, nanoseconds(4'166'666)},    // 10 bits
        {110, 5, MARKPARITY, ONE5STOPBITS, nanoseconds(77'272'727)},  // 8.5 bits
        {115200, 8, SPACEPARITY, TWOSTOPBITS, nanoseconds(104'166)},  // 12 bits
        {0, 8, NOPARITY, ONESTOPBIT, nanoseconds(0)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CharacterTime(c.rate, c.dataBits, c.parity, c.stopBits), c.expected)
            << c.rate << " " << int{c.dataBits} << " " << int{c.parity} << " " << int{c.stopBits};
    }
}

}  // namespace
}  // namespace serial::testing
