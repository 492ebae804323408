#include "transfer.h"

#include "app_shell.h"
#include "com_port.h"
#include "controller_texts.h"
#include "dialogs.h"

namespace veltrope {

namespace {

struct Record {
    std::uint8_t bytes[2] = {0, 0};
    unsigned received = 0;
    bool complete() const { return received == 2; }
    std::uint8_t value() const { return bytes[0]; }
    std::uint8_t address() const { return bytes[1]; }
};

TComPort& Channel(const TransferLink& link) {
    TComPort* port = link.channel();
    if (!port) throw ui::Error(QStringLiteral("COM-порт закрыт"));
    return *port;
}

Record Exchange(TComPort& port, std::uint8_t out) {
    port.Write(&out, 1);
    Record r;
    port.Read(r.bytes, 2, r.received);
    return r;
}

}  // namespace

void WritePicture(const TransferLink& link, const std::function<std::uint8_t(int)>& column) {
    Channel(link).Purge(serial::kPurgeAll);

    Record first = Exchange(Channel(link), column(0));
    if (!first.complete()) {
        link.log(FailedWriteLine(0));
        return;
    }
    link.log(RecordLine(first.value(), first.address()));

    if (first.address() != 0) {
        ui::MessageBox(
            link.parent,
            QStringLiteral("Будет проведена попытка синхронизации адреса записи EEProm"));
        // Every re-sent byte moves the controller's address on by one, so
        // within 255 tries it must come round to 0.
        for (int attempt = 0; attempt < kSyncTries; ++attempt) {
            const Record r = Exchange(Channel(link), column(0));
            if (r.complete() && r.address() == 0) {
                ui::MessageBox(link.parent,
                               QStringLiteral("Синхронизация адреса записи EEProm выполнена"));
                link.log(QStringLiteral("Адрес установлен на 0"));
                link.log(RecordLine(r.value(), r.address()));
                break;
            }
        }
    }

    for (int j = 1; j < 255; ++j) {
        const Record r = Exchange(Channel(link), column(j));
        if (!r.complete()) {
            link.log(FailedWriteLine(j));
            return;
        }
        link.log(RecordLine(r.value(), r.address()));
    }
}

ReadOutcome ReadPicture(const TransferLink& link,
                        const std::function<void(std::uint8_t, int)>& setColumn,
                        const std::function<void()>& pumpEvents,
                        const std::function<bool()>& cancelled) {
    Channel(link).Purge(serial::kPurgeAll);
    int i = 0;
    while (i < 255) {
        pumpEvents();
        if (cancelled()) return ReadOutcome::Cancelled;
        TComPort* port = link.channel();
        if (!port) return ReadOutcome::ChannelClosed;
        Record r;
        port->Read(r.bytes, 2, r.received);
        // An incomplete record is dropped whole; the next read starts afresh.
        if (!r.complete()) continue;
        setColumn(r.value(), i);
        link.log(RecordLine(r.value(), r.address()));
        ++i;
    }
    return ReadOutcome::Complete;
}

}  // namespace veltrope
