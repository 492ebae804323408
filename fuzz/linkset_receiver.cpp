// Linkset's receiver, fed as the port feeds it: bytes arrive in pieces, each
// piece raises one receive event, some bytes come only while the event waits
// for the rest of a packet; in every receive mode. Every byte must be logged
// once, in order, and then either taken as part of a whole packet or
// reported as a wrong character; nothing may stay behind after its event.
#include <fuzzer/FuzzedDataProvider.h>

#include <QStringList>
#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

#include "converter_session.h"
#include "fuzz_check.h"

namespace {

using namespace linkset;

const QString kReported = QStringLiteral(" Ошибочный символ - ");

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
};

// One event's log: rounds of "\n<bytes> \n", each followed by its report
// lines. Returns the bytes of all rounds, in order.
std::vector<std::uint8_t> CheckEventLog(const QString& log, bool idle) {
    std::vector<std::uint8_t> all, round, reported;
    auto closeRound = [&] {
        if (round.empty()) return;
        std::size_t r = 0;
        for (std::uint8_t byte : round) {
            if (r < reported.size() && reported[r] == byte) ++r;
        }
        FUZZ_CHECK(r == reported.size(), "reported bytes are not the round's, in order");
        FUZZ_CHECK((round.size() - reported.size()) % 4 == 0, "part of a packet was taken");
        FUZZ_CHECK(!idle || reported.size() == round.size(), "an idle receiver took a packet");
        all.insert(all.end(), round.begin(), round.end());
        round.clear();
        reported.clear();
    };
    for (const QString& line : log.split(u'\n')) {
        if (line.isEmpty()) continue;
        if (line.startsWith(kReported)) {
            FUZZ_CHECK(!round.empty(), "a report before any bytes were logged");
            bool ok = false;
            const int byte = line.mid(kReported.size()).toInt(&ok);
            FUZZ_CHECK(ok && byte >= 0 && byte <= 255, "report line '%s'", qPrintable(line));
            reported.push_back(static_cast<std::uint8_t>(byte));
            continue;
        }
        closeRound();
        FUZZ_CHECK(line.endsWith(u' '), "byte line '%s'", qPrintable(line));
        for (const QString& number : line.split(u' ', Qt::SkipEmptyParts)) {
            bool ok = false;
            const int byte = number.toInt(&ok);
            FUZZ_CHECK(ok && byte >= 0 && byte <= 255, "logged '%s'", qPrintable(number));
            round.push_back(static_cast<std::uint8_t>(byte));
        }
        FUZZ_CHECK(round.size() <= ConverterSession::kReceiveBufferSize + 3u,
                   "a round of %zu bytes", round.size());
    }
    closeRound();
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    Host host;
    host.session.setReceiveMode(static_cast<ReceiveMode>(in.ConsumeIntegralInRange(0, 5)));
    host.addressValue = in.ConsumeIntegral<std::uint8_t>();
    const bool idle = host.session.receiveMode() == rmIdle;

    std::vector<std::uint8_t> arrived, logged;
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
        host.log.clear();
        host.session.RxChar(static_cast<int>(host.input.size()));
        FUZZ_CHECK(host.input.empty(), "%zu bytes left unhandled after the event",
                   host.input.size());
        const std::size_t tookLate = late.size() - host.duringWait.size();
        arrived.insert(arrived.end(), late.begin(), late.begin() + tookLate);
        const auto rounds = CheckEventLog(host.log, idle);
        logged.insert(logged.end(), rounds.begin(), rounds.end());
        FUZZ_CHECK(logged == arrived, "the log holds other bytes than arrived");
    }
    return 0;
}
