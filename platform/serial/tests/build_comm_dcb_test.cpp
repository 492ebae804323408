#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "serial.h"

namespace serial {
namespace {

// Flags and fields a case expects, over a starting DCB whose flow control is
// all switched on, so that the defaults for unnamed keys show.
DCB Start() {
    DCB dcb{};
    dcb.DCBlength = 99;  // not touched by BuildCommDCBA
    dcb.BaudRate = 1;
    dcb.ByteSize = 7;
    dcb.Parity = EVENPARITY;
    dcb.StopBits = TWOSTOPBITS;
    dcb.XonLim = 5;
    dcb.EofChar = 0x1A;
    DcbSet(dcb, DcbFlag::fOutX, 1);
    DcbSet(dcb, DcbFlag::fInX, 1);
    DcbSet(dcb, DcbFlag::fOutxCtsFlow, 1);
    DcbSet(dcb, DcbFlag::fOutxDsrFlow, 1);
    DcbSet(dcb, DcbFlag::fDsrSensitivity, 1);
    DcbSet(dcb, DcbFlag::fDtrControl, DTR_CONTROL_HANDSHAKE);
    DcbSet(dcb, DcbFlag::fRtsControl, RTS_CONTROL_TOGGLE);
    DcbSet(dcb, DcbFlag::fNull, 1);
    return dcb;
}

// What any successful call leaves: binary on, flow off, DTR and RTS enabled.
DCB Plain() {
    DCB dcb = Start();
    DcbSet(dcb, DcbFlag::fBinary, 1);
    DcbSet(dcb, DcbFlag::fOutX, 0);
    DcbSet(dcb, DcbFlag::fInX, 0);
    DcbSet(dcb, DcbFlag::fOutxCtsFlow, 0);
    DcbSet(dcb, DcbFlag::fOutxDsrFlow, 0);
    DcbSet(dcb, DcbFlag::fDsrSensitivity, 0);
    DcbSet(dcb, DcbFlag::fDtrControl, DTR_CONTROL_ENABLE);
    DcbSet(dcb, DcbFlag::fRtsControl, RTS_CONTROL_ENABLE);
    return dcb;
}

struct Good {
    const char* text;
    std::function<void(DCB&)> expect;  // applied to Plain()
};

class BuildCommDcbTest : public ::testing::TestWithParam<Good> {};

TEST_P(BuildCommDcbTest, SetsWhatTheTextNames) {
    DCB dcb = Start();
    ASSERT_TRUE(BuildCommDCBA(GetParam().text, &dcb)) << LastErrorText();
    DCB expected = Plain();
    GetParam().expect(expected);
    EXPECT_EQ(std::memcmp(&dcb, &expected, sizeof(DCB)), 0)
        << "baud " << dcb.BaudRate << " bits " << int(dcb.ByteSize) << " parity " << int(dcb.Parity)
        << " stop " << int(dcb.StopBits) << " flags " << std::hex << dcb.Flags << " expected "
        << expected.Flags;
}

void Framing(DCB& d, DWORD baud, BYTE parity, BYTE bits, BYTE stop) {
    d.BaudRate = baud;
    d.Parity = parity;
    d.ByteSize = bits;
    d.StopBits = stop;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, BuildCommDcbTest,
    ::testing::Values(
        Good{"baud=9600 parity=N data=8 stop=1",
             [](DCB& d) { Framing(d, 9600, NOPARITY, 8, ONESTOPBIT); }},
        Good{"BAUD=115200 PARITY=o DATA=7 STOP=2",
             [](DCB& d) { Framing(d, 115200, ODDPARITY, 7, TWOSTOPBITS); }},
        Good{"  baud=250000   stop=1.5 ",
             [](DCB& d) {
                 d.BaudRate = 250000;
                 d.StopBits = ONE5STOPBITS;
             }},
        Good{"baud=96 parity=m",
             [](DCB& d) {
                 d.BaudRate = 9600;
                 d.Parity = MARKPARITY;
             }},
        Good{"parity=s data=4",
             [](DCB& d) {
                 d.Parity = SPACEPARITY;
                 d.ByteSize = 4;
             }},
        Good{"baud=19200 xon=on",
             [](DCB& d) {
                 d.BaudRate = 19200;
                 DcbSet(d, DcbFlag::fOutX, 1);
                 DcbSet(d, DcbFlag::fInX, 1);
             }},
        Good{"octs=on odsr=on idsr=on dtr=hs rts=hs to=on",
             [](DCB& d) {
                 DcbSet(d, DcbFlag::fOutxCtsFlow, 1);
                 DcbSet(d, DcbFlag::fOutxDsrFlow, 1);
                 DcbSet(d, DcbFlag::fDsrSensitivity, 1);
                 DcbSet(d, DcbFlag::fDtrControl, DTR_CONTROL_HANDSHAKE);
                 DcbSet(d, DcbFlag::fRtsControl, RTS_CONTROL_HANDSHAKE);
             }},
        Good{"dtr=off rts=tg xon=off",
             [](DCB& d) {
                 DcbSet(d, DcbFlag::fDtrControl, DTR_CONTROL_DISABLE);
                 DcbSet(d, DcbFlag::fRtsControl, RTS_CONTROL_TOGGLE);
             }},
        Good{"rts=off", [](DCB& d) { DcbSet(d, DcbFlag::fRtsControl, RTS_CONTROL_DISABLE); }},
        Good{"COM1: baud=1200 parity=e data=7 stop=1",
             [](DCB& d) { Framing(d, 1200, EVENPARITY, 7, ONESTOPBIT); }},
        Good{"9600,n,8,1", [](DCB& d) { Framing(d, 9600, NOPARITY, 8, ONESTOPBIT); }},
        Good{"com2:19200,E,7,2", [](DCB& d) { Framing(d, 19200, EVENPARITY, 7, TWOSTOPBITS); }},
        Good{"4800", [](DCB& d) { d.BaudRate = 4800; }},
        Good{"9600,n,8,1,x",
             [](DCB& d) {
                 Framing(d, 9600, NOPARITY, 8, ONESTOPBIT);
                 DcbSet(d, DcbFlag::fOutX, 1);
                 DcbSet(d, DcbFlag::fInX, 1);
             }},
        Good{"9600,n,8,1,P", [](DCB& d) {
                 Framing(d, 9600, NOPARITY, 8, ONESTOPBIT);
                 DcbSet(d, DcbFlag::fOutxCtsFlow, 1);
                 DcbSet(d, DcbFlag::fOutxDsrFlow, 1);
                 DcbSet(d, DcbFlag::fDtrControl, DTR_CONTROL_HANDSHAKE);
                 DcbSet(d, DcbFlag::fRtsControl, RTS_CONTROL_HANDSHAKE);
             }}));

class MalformedModeTest : public ::testing::TestWithParam<const char*> {};

TEST_P(MalformedModeTest, FailsWithEinvalAndLeavesTheDcb) {
    DCB dcb = Start();
    const DCB before = dcb;
    errno = 0;
    EXPECT_FALSE(BuildCommDCBA(GetParam(), &dcb));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EINVAL));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(std::memcmp(&dcb, &before, sizeof(DCB)), 0);
}

INSTANTIATE_TEST_SUITE_P(Texts, MalformedModeTest,
                         ::testing::Values("", "   ", "baud=9600 speed=fast", "baud=", "baud=0",
                                           "baud=96x", "baud=99999999999", "parity=x",
                                           "parity=none", "data=3", "data=9", "stop=3", "stop=1,5",
                                           "xon=yes", "dtr=tg", "rts=maybe", "baud=9600 parity",
                                           "baud 9600", "=9600", "9600,q,8,1", "9600,n,8,1,z",
                                           "9600,n,8,1,x,1", "9600,,8,1", "COM1:", "hello world",
                                           "\x01\x02"));

TEST(BuildCommDcbNullTest, NullArgumentsFail) {
    DCB dcb{};
    EXPECT_FALSE(BuildCommDCBA(nullptr, &dcb));
    EXPECT_FALSE(BuildCommDCBA("baud=9600", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EINVAL));
}

}  // namespace
}  // namespace serial
