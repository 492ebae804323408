// Veltrope's handling of the stick controller's replies, over a real serial
// line: the program's end of a pseudo-terminal through its own channel, the
// fuzzer at the other end as the controller.
//  - Reading the picture: the input is what the line brings. A value may
//    only go into the column its record's address names, in rising order,
//    from a pair of neighbouring bytes of the input; every record of a clean
//    start is taken as it is, and the read ends done only with all 255.
//  - Writing it: one record answers each byte; the input gives the
//    answers (the controller's own after it runs out), and the log, the
//    address synchronisation, the notices and where the write stops must
//    follow them.
//  - Sweep time messages, polled by the session on its own channel (COM1,
//    pointed at a second pseudo-terminal): each whole message is shown
//    high byte first; a part of one is dropped, and the next message is read
//    whole all the same.
#include <fcntl.h>
#include <unistd.h>

#include <QStringList>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "com_port.h"
#include "controller_texts.h"
#include "dialogs.h"
#include "fuzz_check.h"
#include "stick_session.h"
#include "transfer.h"

namespace {

using namespace veltrope;

struct Line {
    int master = -1;
    std::shared_ptr<TComPort> port;
    ui::RecordingDialogs dialogs;

    Line() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        FUZZ_CHECK(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0, "no pty");
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        serial::DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        FUZZ_CHECK(serial::BuildCommDCBA("baud=115200 parity=N data=8 stop=1", &dcb), "mode");
        // A record that is all there is read at once; one that never comes
        // would cost the total time-out, which is why every input answers whole.
        serial::COMMTIMEOUTS timeouts{};
        timeouts.ReadTotalTimeoutConstant = 2000;
        timeouts.WriteTotalTimeoutConstant = 2000;
        port = std::make_shared<TComPort>(QString::fromLocal8Bit(ptsname(master)), dcb, timeouts);
        ui::SetDialogsForTesting(&dialogs);
    }
    void answer(const std::uint8_t* bytes, std::size_t n) {
        FUZZ_CHECK(write(master, bytes, n) == static_cast<ssize_t>(n), "the pty took less");
    }
    // What the program sent; the controller's end must not fill up.
    void drain() {
        std::uint8_t scratch[512];
        while (read(master, scratch, sizeof scratch) > 0) {
        }
    }
};

Line& TheLine() {
    static Line* line = new Line;  // lives as long as the run
    return *line;
}

// The program's end of the line as a transfer sees it: no window to pump and
// nothing that stops a wait; the log and the notices are kept.
struct LineLink : TransferLink {
    Line& line;
    QStringList lines;
    QStringList notices;
    QStringList failures;
    std::function<void()> onPump = [] {};
    std::function<bool()> onStopped = [] { return false; };

    explicit LineLink(Line& l) : line(l) {}
    std::shared_ptr<StickChannel> channel() override { return line.port; }
    void log(const QString& text) override { lines << text; }
    void tell(const QString& text) override { notices << text; }
    void showFailure(const QString& text) override { failures << text; }
    void pumpEvents() override { onPump(); }
    bool stopped(const StickChannel*) override { return onStopped(); }
};

QStringList Read(Line& line, const std::uint8_t* data, std::size_t size) {
    const std::size_t n = std::min<std::size_t>(size, 2 * 255);
    std::vector<std::pair<int, std::uint8_t>> taken;  // column, value
    bool answered = false;
    bool ranDry = false;
    LineLink link(line);
    link.onPump = [&] {
        // The controller sends once the program listens, after its purge.
        if (!answered) line.answer(data, n);
        answered = true;
    };
    // All of the input is on the line at once: a read that waits a whole
    // slice (asked twice between two rounds of the read) has read all of it.
    int asked = 0;
    link.onStopped = [&] { return ranDry = ++asked > 1; };
    const TransferOutcome outcome = ReadPicture(
        link,
        [&](std::uint8_t value, int column) {
            FUZZ_CHECK(column >= 0 && column < 255, "column %d", column);
            FUZZ_CHECK(taken.empty() || column > taken.back().first, "column %d after %d", column,
                       taken.back().first);
            taken.emplace_back(column, value);
        },
        [&] {
            asked = 0;
            return ranDry;
        });

    // Each record taken is a pair of neighbouring input bytes, after the last one's.
    std::size_t at = 0;
    QStringList records;
    for (const auto& [column, value] : taken) {
        while (at + 1 < n && !(data[at] == value && data[at + 1] == column)) ++at;
        FUZZ_CHECK(at + 1 < n, "record %d %d is not in the input", value, column);
        at += 2;
        records << RecordLine(value, static_cast<std::uint8_t>(column));
    }
    FUZZ_CHECK(link.lines.filter(QStringLiteral("Адрес: ")) == records,
               "the log's records are not the ones taken");
    // A clean start is taken record by record.
    std::size_t clean = 0;
    while (2 * clean + 1 < n && data[2 * clean + 1] == clean) ++clean;
    FUZZ_CHECK(taken.size() >= clean, "%zu of %zu clean records taken", taken.size(), clean);
    for (std::size_t i = 0; i < clean; ++i)
        FUZZ_CHECK(taken[i].first == static_cast<int>(i) && taken[i].second == data[2 * i],
                   "clean record %zu taken as %d %d", i, taken[i].second, taken[i].first);

    std::vector<int> missing;
    for (int c = 0, i = 0; c < 255; ++c) {
        if (i < static_cast<int>(taken.size()) && taken[i].first == c)
            ++i;
        else
            missing.push_back(c);
    }
    switch (outcome) {
        case TransferOutcome::Complete:
            FUZZ_CHECK(missing.empty() && link.failures.isEmpty(), "done without every column");
            FUZZ_CHECK(clean < 255 || link.lines == records, "a clean read logged more");
            break;
        case TransferOutcome::Failed:
            FUZZ_CHECK(!taken.empty() && taken.back().first == 254 && !missing.empty(),
                       "failed otherwise than with missing columns");
            FUZZ_CHECK(link.lines.back() == MissingColumnsLine(missing) &&
                           link.failures == QStringList{MissingColumnsText(missing)},
                       "the missing columns are not named");
            break;
        default:
            FUZZ_CHECK(outcome == TransferOutcome::Cancelled && ranDry, "the read ended otherwise");
            FUZZ_CHECK(taken.empty() || taken.back().first < 254, "read on after column 254");
    }
    FUZZ_CHECK(clean < 255 || outcome == TransferOutcome::Complete,
               "a clean read did not end done");
    return link.lines;
}

std::uint8_t Sent(int column) { return static_cast<std::uint8_t>(column * 37 + 5); }

void Write(Line& line, const std::uint8_t* data, std::size_t size) {
    // The answers in order: the input's records, then the controller's own
    // (the byte it got, at the address it is at).
    std::size_t next = 0;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> answers;
    LineLink link(line);
    auto column = [&](int j) {
        const std::uint8_t value = Sent(j);
        line.drain();
        std::uint8_t record[2] = {value, static_cast<std::uint8_t>(j)};
        if (2 * next + 1 < size) {
            record[0] = data[2 * next];
            record[1] = data[2 * next + 1];
        }
        ++next;
        answers.emplace_back(record[0], record[1]);
        line.answer(record, 2);
        return value;
    };
    line.dialogs.clear();
    const TransferOutcome outcome = WritePicture(link, column);
    line.drain();

    // What the log must say, and where the write must stop, from the answers alone.
    auto zero = answers.at(0);
    QStringList want{RecordLine(zero.first, zero.second)};
    std::size_t k = 1;
    QStringList notices, failures;
    if (zero.second != 0) {
        notices << SyncStartText();
        bool synced = false;
        for (int attempt = 0; attempt < kSyncTries && !synced; ++attempt) {
            zero = answers.at(k++);
            synced = zero.second == 0;
        }
        if (synced) {
            notices << SyncDoneText();
            want << AddressSetLine() << RecordLine(zero.first, zero.second);
        } else {
            want << AddressNotSetLine();
            failures << SyncFailedText(kSyncTries);
        }
    }
    const auto wrong = [&](int j, std::pair<std::uint8_t, std::uint8_t> a) {
        want << WrongAnswerLine(j, Sent(j), a.first, a.second);
        failures << WrongAnswerText(j, Sent(j), a.first, a.second);
    };
    if (failures.isEmpty() && zero.first != Sent(0)) wrong(0, zero);
    for (int j = 1; j < 255 && failures.isEmpty(); ++j) {
        const auto a = answers.at(k++);
        if (a.first != Sent(j) || a.second != j)
            wrong(j, a);
        else
            want << RecordLine(a.first, a.second);
    }
    FUZZ_CHECK(answers.size() == k, "%zu answers, %zu expected", answers.size(), k);
    FUZZ_CHECK(
        outcome == (failures.isEmpty() ? TransferOutcome::Complete : TransferOutcome::Failed),
        "the write ended otherwise");
    FUZZ_CHECK(link.lines == want, "the log does not follow the answers");
    FUZZ_CHECK(link.failures == failures, "other failures than the answers call for");
    FUZZ_CHECK(link.notices == notices && line.dialogs.shown().empty(),
               "other notices than the answers call for");
}

// A view that shows nothing: the sweep polls report through their results.
struct NoView : StickView {
    void clearLog() override {}
    void appendLog(const QString&) override {}
    std::uint8_t column(int) const override { return 0; }
    void setColumn(std::uint8_t, int) override {}
    void showTransfers(bool, bool) override {}
    void pumpEvents() override {}
    std::optional<PortSettings> askSettings(const PortSettings&) override { return std::nullopt; }
    void warn(const QString&) override {}
    void showError(const QString&) override {}
    void tell(const QString&) override {}
    void showStatus(const QString&) override {}
    void showTransferFailure(const QString&) override {}
};

// The session as the window starts it, on its default port.
struct Sweeps {
    int master = -1;
    ComPorts ports;
    NoView view;
    std::unique_ptr<StickSession> session;

    Sweeps() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        FUZZ_CHECK(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0, "no pty");
        setenv("BRINGUP_COM1", ptsname(master), 1);
        session = std::make_unique<StickSession>(ports, view);
        session->Start();
    }
};

void Sweep(const std::uint8_t* data, std::size_t size) {
    static Sweeps* sweeps = new Sweeps;  // lives as long as the run
    FUZZ_CHECK(sweeps->session->PurgeForSweep(), "the channel is closed");
    // A part message waits out the read time-outs: a few to an input.
    int parts = 0;
    for (std::size_t at = 0; at + 2 < size; at += 3) {
        const bool part = (data[at] & 1) != 0 && parts < 3;
        parts += part;
        const std::uint8_t message[2] = {data[at + 1], data[at + 2]};
        FUZZ_CHECK(write(sweeps->master, message, part ? 1 : 2) == (part ? 1 : 2), "pty");
        const StickSession::SweepPoll poll = sweeps->session->PollSweep([] { return true; });
        FUZZ_CHECK(poll.channelOpen, "the channel closed");
        if (part) {
            FUZZ_CHECK(!poll.line, "a line from part of a message: '%s'", qPrintable(*poll.line));
        } else {
            FUZZ_CHECK(poll.line == SweepLine(message[0], message[1]),
                       "message %d %d shown as '%s'", message[0], message[1],
                       poll.line ? qPrintable(*poll.line) : "nothing");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    Line& line = TheLine();
    switch (data[0] % 3) {
        case 0:
            Read(line, data + 1, size - 1);
            break;
        case 1:
            Write(line, data + 1, size - 1);
            break;
        default:
            Sweep(data + 1, size - 1);
    }
    return 0;
}
