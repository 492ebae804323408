// Veltrope's handling of the stick controller's replies, over a real serial
// line: the program's end of a pseudo-terminal through its own channel, the
// fuzzer at the other end as the controller.
//  - Reading the picture: the controller's [value, address] records, as
//    many as the input holds, each must become the next column and its
//    log line.
//  - Writing it: one record answers each byte; the input gives the
//    answers (the controller's own after it runs out), and the log, the
//    address synchronisation and the notices must follow them.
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
    std::function<void()> onPump = [] {};

    explicit LineLink(Line& l) : line(l) {}
    std::shared_ptr<StickChannel> channel() override { return line.port; }
    void log(const QString& text) override { lines << text; }
    void tell(const QString& text) override { notices << text; }
    void pumpEvents() override { onPump(); }
    bool stopped(const StickChannel*) override { return false; }
};

QStringList Read(Line& line, const std::uint8_t* data, std::size_t size) {
    const std::size_t records = std::min<std::size_t>(size / 2, 255);
    std::vector<int> columns;
    bool answered = false;
    LineLink link(line);
    link.onPump = [&] {
        // The controller sends once the program listens, after its purge.
        if (!answered) line.answer(data, records * 2);
        answered = true;
    };
    const TransferOutcome outcome = ReadPicture(
        link,
        [&](std::uint8_t value, int column) {
            FUZZ_CHECK(column == static_cast<int>(columns.size()), "column %d out of turn", column);
            columns.push_back(value);
        },
        [&] { return columns.size() == records; });
    FUZZ_CHECK(outcome == (records == 255 ? TransferOutcome::Complete : TransferOutcome::Cancelled),
               "the read ended otherwise");
    FUZZ_CHECK(columns.size() == records, "%zu columns from %zu records", columns.size(), records);
    QStringList want;
    for (std::size_t i = 0; i < records; ++i) {
        FUZZ_CHECK(columns[i] == data[2 * i], "column %zu holds %d", i, columns[i]);
        want << RecordLine(data[2 * i], data[2 * i + 1]);
    }
    FUZZ_CHECK(link.lines == want, "the log is not the records'");
    return link.lines;
}

void Write(Line& line, const std::uint8_t* data, std::size_t size) {
    // The answers in order: the input's records, then the controller's own
    // (the byte it got, at the address it is at).
    std::size_t next = 0;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> answers;
    LineLink link(line);
    auto column = [&](int j) {
        const std::uint8_t value = static_cast<std::uint8_t>(j * 37 + 5);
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
    FUZZ_CHECK(outcome == TransferOutcome::Complete, "the write did not complete");

    // What the log must say, from the answers alone.
    QStringList want{RecordLine(answers.at(0).first, answers.at(0).second)};
    std::size_t k = 1;
    QStringList notices;
    if (answers.at(0).second != 0) {
        notices << QStringLiteral("Будет проведена попытка синхронизации адреса записи EEProm");
        for (int attempt = 0; attempt < kSyncTries; ++attempt, ++k) {
            if (answers.at(k).second == 0) {
                notices << QStringLiteral("Синхронизация адреса записи EEProm выполнена");
                want << QStringLiteral("Адрес установлен на 0")
                     << RecordLine(answers.at(k).first, answers.at(k).second);
                ++k;
                break;
            }
        }
    }
    for (; k < answers.size(); ++k) want << RecordLine(answers.at(k).first, answers.at(k).second);
    FUZZ_CHECK(answers.size() == k, "%zu answers, %zu in the log", answers.size(), k);
    FUZZ_CHECK(link.lines == want, "the log does not follow the answers");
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
