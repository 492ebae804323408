#include "transfer.h"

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
    if (!port) throw ui::Error(QStringLiteral("COM-порт закрыт"));
    return port;
}

KeepWaiting WaitingOn(TransferLink& link, const StickChannel* port) {
    return [&link, port] {
        link.pumpEvents();
        return !link.stopped(port);
    };
}

Record ReadRecord(TransferLink& link, StickChannel& port) {
    Record r;
    port.Read(r.bytes, 2, r.received, WaitingOn(link, &port));
    r.stopped = !r.complete() && link.stopped(&port);
    return r;
}

Record Exchange(TransferLink& link, std::uint8_t out) {
    const std::shared_ptr<StickChannel> port = Channel(link);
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

}  // namespace

TransferOutcome WritePicture(TransferLink& link, const std::function<std::uint8_t(int)>& column) {
    Channel(link)->Purge(serial::kPurgeAll);

    const Record first = Exchange(link, column(0));
    if (first.stopped) return TransferOutcome::Cancelled;
    if (!first.complete()) {
        link.log(FailedWriteLine(0));
        return TransferOutcome::Failed;
    }
    link.log(RecordLine(first.value(), first.address()));

    if (first.address() != 0) {
        link.tell(QStringLiteral("Будет проведена попытка синхронизации адреса записи EEProm"));
        // Every re-sent byte moves the controller's address on by one, so
        // within 255 tries it must come round to 0.
        for (int attempt = 0; attempt < kSyncTries; ++attempt) {
            const Record r = Exchange(link, column(0));
            if (r.stopped) return TransferOutcome::Cancelled;
            if (r.complete() && r.address() == 0) {
                link.tell(QStringLiteral("Синхронизация адреса записи EEProm выполнена"));
                link.log(QStringLiteral("Адрес установлен на 0"));
                link.log(RecordLine(r.value(), r.address()));
                break;
            }
        }
    }

    for (int j = 1; j < 255; ++j) {
        const Record r = Exchange(link, column(j));
        if (r.stopped) return TransferOutcome::Cancelled;
        if (!r.complete()) {
            link.log(FailedWriteLine(j));
            return TransferOutcome::Failed;
        }
        link.log(RecordLine(r.value(), r.address()));
    }
    return TransferOutcome::Complete;
}

TransferOutcome ReadPicture(TransferLink& link,
                            const std::function<void(std::uint8_t, int)>& setColumn,
                            const std::function<bool()>& cancelled) {
    Channel(link)->Purge(serial::kPurgeAll);
    int i = 0;
    while (i < 255) {
        link.pumpEvents();
        if (cancelled()) return TransferOutcome::Cancelled;
        const std::shared_ptr<StickChannel> port = link.channel();
        if (!port) return TransferOutcome::ChannelClosed;
        // A stopped wait is an incomplete record: the next round looks at why.
        const Record r = ReadRecord(link, *port);
        // An incomplete record is dropped whole; the next read starts afresh.
        if (!r.complete()) continue;
        setColumn(r.value(), i);
        link.log(RecordLine(r.value(), r.address()));
        ++i;
    }
    return TransferOutcome::Complete;
}

}  // namespace veltrope
