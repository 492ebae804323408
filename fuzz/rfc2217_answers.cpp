// A remote port against an RFC 2217 server whose answers the input chooses:
// each COM-PORT-OPTION command the port sends gets the next reply (the usual
// answer, a setting confirmed with another value, no answer, raw bytes, or
// the usual answer sent late)
// while the program opens the port, sets it, switches its modem lines,
// writes and reads. Whatever the server sends, the settings the port reports
// are ones a port can hold. While the server answers only in kind, a call
// that succeeds leaves the server holding what it asked for: an answer is
// never paired with another command than its own.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "remote_line.h"
#include "scripted_rfc2217_server.h"
#include "serial.h"

namespace {

using namespace serial;
using Server = testsupport::ScriptedRfc2217Server;
using Reply = Server::Reply;

// The SET-CONTROL values of each kind of modem control: its query, on and off.
struct ControlKind {
    std::uint32_t query, on, off;
};
constexpr ControlKind kBreak{4, 5, 6}, kDtr{7, 8, 9}, kRts{10, 11, 12};

struct Escape {
    DWORD function;
    ControlKind kind;
    bool on;
};
constexpr Escape kEscapes[] = {
    {SETDTR, kDtr, true},  {CLRDTR, kDtr, false},    {SETRTS, kRts, true},
    {CLRRTS, kRts, false}, {SETBREAK, kBreak, true}, {CLRBREAK, kBreak, false},
};

// RFC 2217's numbers for the DCB's settings.
std::uint32_t ParityNumber(BYTE parity) { return parity + 1u; }
std::uint32_t StopNumber(BYTE stopBits) {
    return stopBits == TWOSTOPBITS ? 2 : stopBits == ONE5STOPBITS ? 3 : 1;
}
std::uint32_t FlowNumber(const DCB& d) {
    if (DcbGet(d, DcbFlag::fOutxCtsFlow) ||
        DcbGet(d, DcbFlag::fRtsControl) == RTS_CONTROL_HANDSHAKE)
        return 3;
    return DcbGet(d, DcbFlag::fOutX) ? 2 : 1;
}

void CheckReported(HANDLE port, const char* after) {
    DCB d{};
    FUZZ_CHECK(GetCommState(port, &d), "GetCommState failed after %s", after);
    FUZZ_CHECK(d.BaudRate > 0 && d.ByteSize >= 5 && d.ByteSize <= 8 && d.Parity <= SPACEPARITY &&
                   d.StopBits <= TWOSTOPBITS,
               "after %s the port reports %u baud, %u data bits, parity %u, stop bits %u", after,
               d.BaudRate, d.ByteSize, d.Parity, d.StopBits);
}

std::vector<Reply> Replies(FuzzedDataProvider& in) {
    std::vector<Reply> replies(in.ConsumeIntegralInRange<std::size_t>(0, 24));
    for (Reply& r : replies) {
        r.how = static_cast<Reply::How>(in.ConsumeIntegralInRange(0, 4));
        if (r.how == Reply::How::Value) r.value = in.ConsumeIntegral<std::uint32_t>();
        if (r.how == Reply::How::Bytes)
            r.bytes = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 16));
    }
    return replies;
}

// What the server was sent and how it answered, for a failed property's report.
std::string Exchanges(Server& server) {
    static const char* const kHow[] = {"usual", "value", "none", "bytes", "later"};
    std::string out;
    for (const auto& e : server.exchanges())
        out += "\n    " + std::to_string(e.command) + " " + std::to_string(e.value) + ": " +
               kHow[static_cast<int>(e.how)] + (e.answered ? ", answered" : "");
    return out;
}

bool SawBytes(Server& server) {
    for (const auto& e : server.exchanges())
        if (e.how == Reply::How::Bytes) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    serial::detail::SetConfirmLimit(std::chrono::milliseconds(30));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    Server server;
    server.replyInTurn(Replies(in));

    HANDLE port = CreateFileA(server.url().c_str());
    if (port == INVALID_HANDLE_VALUE) {
        FUZZ_CHECK(GetLastError() != 0, "the open failed without a reason");
        return 0;
    }
    CheckReported(port, "the open");
    COMMTIMEOUTS quick{MAXDWORD, 0, 0, 0, 200};
    FUZZ_CHECK(SetCommTimeouts(port, &quick), "SetCommTimeouts failed");

    for (int step = 0; step < 8 && in.remaining_bytes() > 0; ++step) {
        const std::size_t before = server.exchanges().size();
        switch (in.ConsumeIntegralInRange(0, 3)) {
            case 0: {
                DCB d{};
                FUZZ_CHECK(GetCommState(port, &d), "GetCommState failed");
                static constexpr DWORD kBauds[] = {1200, 9600, 19200, 57600, 115200, 250000};
                d.BaudRate = in.PickValueInArray(kBauds);
                d.ByteSize = in.ConsumeIntegralInRange<BYTE>(5, 8);
                d.Parity = in.ConsumeIntegralInRange<BYTE>(NOPARITY, SPACEPARITY);
                d.StopBits = in.ConsumeBool() ? TWOSTOPBITS : ONESTOPBIT;
                DcbSet(d, DcbFlag::fOutxCtsFlow, in.ConsumeBool());
                DcbSet(d, DcbFlag::fOutX, in.ConsumeBool());
                DcbSet(d, DcbFlag::fInX, DcbGet(d, DcbFlag::fOutX));
                DcbSet(d, DcbFlag::fDtrControl, in.ConsumeBool());
                const bool taken = SetCommState(port, &d);
                CheckReported(port, "SetCommState");
                if (!taken || SawBytes(server)) break;
                FUZZ_CHECK(server.holds(Server::kSetBaudRate) == d.BaudRate &&
                               server.holds(Server::kSetDataSize) == d.ByteSize &&
                               server.holds(Server::kSetParity) == ParityNumber(d.Parity) &&
                               server.holds(Server::kSetStopSize) == StopNumber(d.StopBits) &&
                               server.holds(Server::kSetControl) == FlowNumber(d),
                           "SetCommState took %u %u %u %u flow %u; the server holds %u %u %u %u "
                           "flow %u; exchanges:%s",
                           d.BaudRate, d.ByteSize, ParityNumber(d.Parity), StopNumber(d.StopBits),
                           FlowNumber(d), server.holds(Server::kSetBaudRate),
                           server.holds(Server::kSetDataSize), server.holds(Server::kSetParity),
                           server.holds(Server::kSetStopSize), server.holds(Server::kSetControl),
                           Exchanges(server).c_str());
                break;
            }
            case 1: {
                const Escape x = in.PickValueInArray(kEscapes);
                const bool taken = EscapeCommFunction(port, x.function);
                if (!taken)
                    FUZZ_CHECK(GetLastError() == EINVAL, "EscapeCommFunction failed with %u",
                               GetLastError());
                const auto exchanges = server.exchanges();
                const std::uint32_t asked = x.on ? x.kind.on : x.kind.off;
                // Only what was sent and answered in this call binds it:
                // a level sent once before is not sent again.
                bool answered = false;
                for (std::size_t i = before; i < exchanges.size(); ++i)
                    if (exchanges[i].command == Server::kSetControl && exchanges[i].value == asked)
                        answered = exchanges[i].answered;
                // ser2net serving a pty answers break "on" whatever it holds.
                if (!taken || !answered || x.kind.query == kBreak.query || SawBytes(server)) break;
                FUZZ_CHECK(server.holds(Server::kSetControl, x.kind.query) == asked,
                           "EscapeCommFunction(%u) succeeded; the server holds %u; exchanges:%s",
                           x.function, server.holds(Server::kSetControl, x.kind.query),
                           Exchanges(server).c_str());
                break;
            }
            case 2: {
                DWORD status = 0, errors = 0;
                FUZZ_CHECK(GetCommModemStatus(port, &status), "GetCommModemStatus failed");
                FUZZ_CHECK(ClearCommError(port, &errors, nullptr), "ClearCommError failed");
                break;
            }
            case 3: {
                const auto bytes = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 8));
                DWORD done = 0;
                WriteFileWithin(port, bytes.data(), static_cast<DWORD>(bytes.size()), &done, 200);
                std::uint8_t got[64];
                FUZZ_CHECK(ReadFile(port, got, sizeof got, &done) && done <= sizeof got,
                           "ReadFile failed or read past its buffer");
                break;
            }
        }
    }
    CloseHandle(port);
    return 0;
}
