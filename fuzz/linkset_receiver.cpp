// Linkset's receiver, fed as the port feeds it: bytes arrive in pieces, each
// piece raises one receive event, some bytes come only while the event waits
// for the rest of a packet; in every receive mode. Every byte must be logged
// once, in order, with the event that read it, and then either taken as part
// of a whole packet or reported as a wrong character, each run of them on one
// line with its count; nothing may stay behind once the start of a packet
// kept at the end has had its time.
#include <fuzzer/FuzzedDataProvider.h>

#include <QRegularExpression>
#include <QStringList>
#include <chrono>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "converter_session.h"
#include "fuzz_check.h"

namespace {

using namespace linkset;

const QString kReported = QStringLiteral(" Ошибочный символ - ");
// The first of a run of wrong characters, and how many more follow it.
const QRegularExpression kRun(
    QStringLiteral("^ Ошибочный символ - ([0-9]+)(?: и ещё ([1-9][0-9]*) подряд)?$"));

struct Run {
    std::uint8_t first;
    std::size_t count;
};

class Host : public ConverterPort, public ConverterView {
public:
    ConverterSession session{*this, *this};
    std::deque<std::uint8_t> input;
    std::deque<std::uint8_t> duringWait;
    QString log;
    int addressValue = ConverterSession::kReceiveBufferSize;  // set per input

    bool connected() const override { return true; }
    void send(const Packet&) override {}
    int read(std::uint8_t* buffer, int max) override {
        FUZZ_CHECK(max > 0 && max <= ConverterSession::kReceiveBufferSize, "read of %d", max);
        int got = 0;
        for (; got < max && !input.empty(); ++got) {
            buffer[got] = input.front();
            input.pop_front();
        }
        return got;
    }
    // Of the bytes that come during the wait, those past `max` stay queued
    // for the next event.
    int readMore(std::uint8_t* buffer, int max, int) override {
        FUZZ_CHECK(max > 0 && max < 4, "waited for %d more bytes", max);
        int got = 0;
        for (; got < max && !duringWait.empty(); ++got) {
            buffer[got] = duringWait.front();
            duringWait.pop_front();
        }
        return got;
    }
    std::chrono::nanoseconds characterTime() const override {
        return std::chrono::microseconds(87);
    }
    void setBaudRate(unsigned long) override {}
    bool pump() override { return true; }
    void wait(int) override {}
    void paint() override {}

    int address() const override { return addressValue; }
    void setAddress(int value) override {
        if (value == addressValue) return;
        addressValue = value;
        session.InitConverter();  // the field's change event
    }
    int newAddress() const override { return addressValue; }
    int pause() const override { return 0; }
    int baudPosition() const override { return 12; }
    void selectBaudPosition(int) override {}
    void showParameter(std::uint8_t, int position) override {
        FUZZ_CHECK(position >= -1 && position < 16, "list position %d", position);
    }
    void appendLog(const QString& text) override { log += text; }
    void setAddressProgress(int) override {}
    void setBaudProgress(int) override {}
    void setSearchButtonsEnabled(unsigned, bool) override {}
    void remindKeptBytes(int ms) override {
        FUZZ_CHECK(ms == ConverterSession::kKeepMs, "reminded after %d ms", ms);
    }
};

// The log: rounds of "\n<bytes> \n", the bytes each round read, and report
// lines. Returns the bytes of all rounds and the runs reported, in order.
void ReadLog(const QString& log, std::vector<std::uint8_t>& logged, std::vector<Run>& reported) {
    for (const QString& line : log.split(u'\n')) {
        if (line.isEmpty()) continue;
        if (line.startsWith(kReported)) {
            FUZZ_CHECK(!logged.empty(), "a report before any bytes were logged");
            const QRegularExpressionMatch run = kRun.match(line);
            FUZZ_CHECK(run.hasMatch(), "report line '%s'", qPrintable(line));
            bool ok = false;
            const int byte = run.captured(1).toInt(&ok);
            FUZZ_CHECK(ok && byte <= 255, "report line '%s'", qPrintable(line));
            const int more = run.hasCaptured(2) ? run.captured(2).toInt(&ok) : 0;
            FUZZ_CHECK(ok && more < 1 << 20, "report line '%s'", qPrintable(line));
            reported.push_back(
                {static_cast<std::uint8_t>(byte), 1 + static_cast<std::size_t>(more)});
            continue;
        }
        FUZZ_CHECK(line.endsWith(u' '), "byte line '%s'", qPrintable(line));
        const QStringList numbers = line.split(u' ', Qt::SkipEmptyParts);
        FUZZ_CHECK(numbers.size() <= ConverterSession::kReceiveBufferSize, "a round of %lld bytes",
                   static_cast<long long>(numbers.size()));
        for (const QString& number : numbers) {
            bool ok = false;
            const int byte = number.toInt(&ok);
            FUZZ_CHECK(ok && byte >= 0 && byte <= 255, "logged '%s'", qPrintable(number));
            logged.push_back(static_cast<std::uint8_t>(byte));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    Host host;
    host.session.setReceiveMode(static_cast<ReceiveMode>(in.ConsumeIntegralInRange(0, 5)));
    host.addressValue = in.ConsumeIntegral<std::uint8_t>();
    const bool idle = host.session.receiveMode() == rmIdle;

    std::vector<std::uint8_t> arrived;
    while (in.remaining_bytes() > 0 || !host.duringWait.empty()) {
        // Late bytes the last event did not take are the start of this one's.
        host.input.assign(host.duringWait.begin(), host.duringWait.end());
        // A piece up to past the receive buffer, so an event takes several rounds.
        const auto piece = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(1, 600));
        const auto late = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 4));
        host.input.insert(host.input.end(), piece.begin(), piece.end());
        host.duringWait.assign(late.begin(), late.end());
        arrived.insert(arrived.end(), host.input.begin(), host.input.end());
        if (host.input.empty()) break;
        host.session.RxChar(static_cast<int>(host.input.size()));
        FUZZ_CHECK(host.input.empty(), "%zu bytes left unhandled after the event",
                   host.input.size());
        const std::size_t tookLate = late.size() - host.duringWait.size();
        arrived.insert(arrived.end(), late.begin(), late.begin() + tookLate);
    }
    host.session.KeptBytesDue();

    std::vector<std::uint8_t> logged;
    std::vector<Run> runs;
    ReadLog(host.log, logged, runs);
    FUZZ_CHECK(logged == arrived, "the log holds other bytes than arrived");
    // Each run is that many arrived bytes in a row from its first on: placed
    // as early as each fits, the runs name the bytes reported.
    std::vector<std::uint8_t> reported;
    std::size_t at = 0;
    for (const Run& run : runs) {
        while (at < arrived.size() && arrived[at] != run.first) ++at;
        FUZZ_CHECK(run.count <= arrived.size() - std::min(at, arrived.size()),
                   "reported bytes are not the arrived ones, in order");
        reported.insert(reported.end(), arrived.begin() + static_cast<std::ptrdiff_t>(at),
                        arrived.begin() + static_cast<std::ptrdiff_t>(at + run.count));
        at += run.count;
    }
    FUZZ_CHECK((arrived.size() - reported.size()) % 4 == 0, "part of a packet was taken");
    FUZZ_CHECK(!idle || reported.size() == arrived.size(), "an idle receiver took a packet");
    return 0;
}
