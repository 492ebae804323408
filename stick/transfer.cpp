#include "transfer.h"

#include <QCoreApplication>
#include <array>
#include <chrono>
#include <vector>

#include "app_shell.h"
#include "controller_texts.h"

namespace veltrope {

namespace {

struct Record {
    std::uint8_t bytes[2] = {0, 0};
    unsigned received = 0;
    bool stopped = false;  // the wait was cut short: the command ends
    bool complete() const { return received == 2; }
    std::uint8_t value() const { return bytes[0]; }
    std::uint8_t address() const { return bytes[1]; }
};

std::shared_ptr<StickChannel> Channel(TransferLink& link) {
    std::shared_ptr<StickChannel> port = link.channel();
    if (!port) throw ui::Error(QCoreApplication::translate("veltrope", "COM-порт закрыт"));
    return port;
}

KeepWaiting WaitingOn(TransferLink& link, const StickChannel* port) {
    return [&link, port] {
        link.pumpEvents();
        return !link.stopped(port);
    };
}

// Reads and drops what comes until the line has been quiet for kQuietMs, so
// that what an adapter held through the purge is not taken for an answer.
void AwaitQuiet(StickChannel& port) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kQuietLimitMs);
    std::uint8_t scratch[64];
    unsigned received = 0;
    do {
        port.ReadWithin(scratch, sizeof scratch, received, kQuietMs);
    } while (received > 0 && std::chrono::steady_clock::now() < until);
}

void StartClean(TransferLink& link) {
    const std::shared_ptr<StickChannel> port = Channel(link);
    port->Purge(serial::kPurgeAll);
    AwaitQuiet(*port);
}

Record ReadRecord(TransferLink& link, StickChannel& port) {
    Record r;
    port.Read(r.bytes, 2, r.received, WaitingOn(link, &port));
    // An adapter's burst may end between a record's two bytes; the rest comes
    // with its next burst.
    if (r.received == 1 && !link.stopped(&port)) {
        unsigned rest = 0;
        port.Read(r.bytes + 1, 1, rest, WaitingOn(link, &port));
        r.received += rest;
    }
    r.stopped = !r.complete() && link.stopped(&port);
    return r;
}

Record Exchange(TransferLink& link, std::uint8_t out) {
    const std::shared_ptr<StickChannel> port = Channel(link);
    // A stop asked for while the last answer came in (Ctrl-C on the command
    // line) ends the write before the next byte, not at its end.
    if (link.stopped(port.get())) return Record{.stopped = true};
    switch (port->Write(&out, 1, WaitingOn(link, port.get()))) {
        case WriteOutcome::Stopped:
            return Record{.stopped = true};
        case WriteOutcome::Lost:
            // The controller may still answer what it got: the exchange goes on.
            link.tell(QStringLiteral("Transmitted data lost"));
            break;
        case WriteOutcome::Sent:
            break;
    }
    return ReadRecord(link, *port);
}

TransferOutcome WrongAnswer(TransferLink& link, int column, std::uint8_t sent, const Record& r) {
    link.log(WrongAnswerLine(column, sent, r.value(), r.address()));
    link.showFailure(WrongAnswerText(column, sent, r.value(), r.address()));
    return TransferOutcome::Failed;
}

}  // namespace

void TransferLink::record(std::uint8_t value, std::uint8_t address) {
    log(RecordLine(value, address));
}

TransferOutcome WritePicture(TransferLink& link, const std::function<std::uint8_t(int)>& column) {
    StartClean(link);

    std::uint8_t sent = column(0);
    Record zero = Exchange(link, sent);
    if (zero.stopped) return TransferOutcome::Cancelled;
    if (!zero.complete()) {
        link.log(FailedWriteLine(0));
        return TransferOutcome::Failed;
    }
    link.record(zero.value(), zero.address());

    if (zero.address() != 0) {
        link.tell(SyncStartText());
        // Every re-sent byte moves the controller's address on by one, so
        // within 255 tries it must come round to 0.
        bool synced = false;
        for (int attempt = 0; attempt < kSyncTries && !synced; ++attempt) {
            sent = column(0);
            zero = Exchange(link, sent);
            if (zero.stopped) return TransferOutcome::Cancelled;
            synced = zero.complete() && zero.address() == 0;
        }
        if (!synced) {
            link.log(AddressNotSetLine());
            link.showFailure(SyncFailedText(kSyncTries));
            return TransferOutcome::Failed;
        }
        link.tell(SyncDoneText());
        link.log(AddressSetLine());
        link.record(zero.value(), zero.address());
    }
    // From here each record must be the column's own: one byte lost or added
    // on the line would put every later answer, and column, one off.
    if (zero.value() != sent) return WrongAnswer(link, 0, sent, zero);

    for (int j = 1; j < 255; ++j) {
        sent = column(j);
        const Record r = Exchange(link, sent);
        if (r.stopped) return TransferOutcome::Cancelled;
        if (!r.complete()) {
            link.log(FailedWriteLine(j));
            return TransferOutcome::Failed;
        }
        if (r.value() != sent || r.address() != j) return WrongAnswer(link, j, sent, r);
        link.record(r.value(), r.address());
    }
    return TransferOutcome::Complete;
}

TransferOutcome ReadPicture(TransferLink& link,
                            const std::function<void(std::uint8_t, int)>& setColumn,
                            const std::function<bool()>& cancelled) {
    StartClean(link);
    std::array<bool, 255> came{};
    std::uint8_t bytes[2] = {0, 0};
    unsigned held = 0;  // bytes of the next record read so far
    int next = 0;       // the column the count goes on with
    int dropped = 0;    // bytes dropped since the last record taken
    for (;;) {
        link.pumpEvents();
        if (cancelled()) return TransferOutcome::Cancelled;
        const std::shared_ptr<StickChannel> port = link.channel();
        if (!port) return TransferOutcome::ChannelClosed;
        unsigned received = 0;
        // A stopped wait leaves the record part read: the next round looks at why.
        port->Read(bytes + held, static_cast<int>(2 - held), received, WaitingOn(link, port.get()));
        held += received;
        // A record split by a time-out or an adapter's burst is completed by
        // the next read.
        if (held < 2) continue;
        const int address = bytes[1];
        // Each dropped byte may stand for one lost on the line, which cost the
        // column its record was part of: the count may be that much further on.
        if (address >= next && address <= next + dropped && address < 255) {
            setColumn(bytes[0], address);
            link.record(bytes[0], bytes[1]);
            came[static_cast<std::size_t>(address)] = true;
            next = address + 1;
            dropped = 0;
            held = 0;
            if (address == 254) break;
            continue;
        }
        link.log(DroppedByteLine(bytes[0], bytes[1], next));
        bytes[0] = bytes[1];
        held = 1;
        ++dropped;
    }
    std::vector<int> missing;
    for (int c = 0; c < 255; ++c)
        if (!came[static_cast<std::size_t>(c)]) missing.push_back(c);
    if (missing.empty()) return TransferOutcome::Complete;
    link.log(MissingColumnsLine(missing));
    link.showFailure(MissingColumnsText(missing));
    return TransferOutcome::Failed;
}

}  // namespace veltrope
