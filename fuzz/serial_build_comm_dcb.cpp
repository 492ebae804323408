// BuildCommDCB on any mode text. A text it refuses leaves the DCB as it was
// and says EINVAL; a text it takes gives values a DCB can hold, and taking
// the same text again changes nothing more.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "serial.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The text ends at its first NUL, as a C string does.
    const std::string text(reinterpret_cast<const char*>(data), size);

    serial::DCB start{};
    start.DCBlength = sizeof(serial::DCB);
    start.BaudRate = 4800;
    start.ByteSize = 7;
    start.Parity = serial::EVENPARITY;
    start.StopBits = serial::TWOSTOPBITS;
    start.Flags = 0x5A5A5A5A;
    start.XonChar = 0x11;
    start.XoffChar = 0x13;
    serial::DCB dcb = start;

    if (!serial::BuildCommDCBA(text.c_str(), &dcb)) {
        FUZZ_CHECK(std::memcmp(&dcb, &start, sizeof dcb) == 0, "a refused text changed the DCB");
        FUZZ_CHECK(serial::GetLastError() == EINVAL, "refused with code %u",
                   static_cast<unsigned>(serial::GetLastError()));
        return 0;
    }
    FUZZ_CHECK(dcb.BaudRate > 0, "speed 0");
    FUZZ_CHECK(dcb.ByteSize >= 4 && dcb.ByteSize <= 8, "%d data bits", dcb.ByteSize);
    FUZZ_CHECK(dcb.Parity <= serial::SPACEPARITY, "parity %d", dcb.Parity);
    FUZZ_CHECK(dcb.StopBits <= serial::TWOSTOPBITS, "stop bits %d", dcb.StopBits);
    FUZZ_CHECK(dcb.DCBlength == start.DCBlength, "DCBlength changed");
    FUZZ_CHECK((dcb.Flags & serial::DcbFlagMask(serial::DcbFlag::fDummy2)) ==
                   (start.Flags & serial::DcbFlagMask(serial::DcbFlag::fDummy2)),
               "the reserved flag bits changed");
    const unsigned dtr = (dcb.Flags >> 4) & 3;
    FUZZ_CHECK(dtr <= 2, "DTR control %u", dtr);

    serial::DCB again = dcb;
    FUZZ_CHECK(serial::BuildCommDCBA(text.c_str(), &again), "taken once, refused the next time");
    FUZZ_CHECK(std::memcmp(&again, &dcb, sizeof dcb) == 0, "the same text changed more");
    return 0;
}
