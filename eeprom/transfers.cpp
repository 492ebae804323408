#include "transfers.h"

#include <QCoreApplication>
#include <algorithm>

#include "chips.h"

namespace eeprog {

namespace {

QString StoppedCaption() { return QCoreApplication::translate("eeprog", "Остановлено!"); }
QString ReadFailed() { return QCoreApplication::translate("eeprog", "Ошибка чтения байта!"); }

// The action line of a compare, looked up once per operation: it is set for every cell.
struct CompareLines {
    QString same = QCoreApplication::translate(
        "eeprog", "Адрес: %1H    Исходный байт: %2H    Считанный байт: %3H => Байты совпадают");
    QString differ = QCoreApplication::translate(
        "eeprog", "Адрес: %1H    Исходный байт: %2H    Считанный байт: %3H => Байты НЕ совпадают");

    QString line(std::uint32_t cell, std::uint8_t buffer, std::uint8_t chip) const {
        return (buffer == chip ? same : differ).arg(Hex(cell, 4), Hex(buffer, 2), Hex(chip, 2));
    }
};

using Kind = TransferOutcome::Kind;

// Ends an operation that failed at a cell: the LED goes out and the bar back to 0.
TransferOutcome Abandon(TransferView& view, const QString& message) {
    view.repaintChanged();  // the cell the operation stopped at is on screen under the box
    view.showError(message, bus_text::Error());
    view.LED_OFF();
    view.resetProgress();
    return {Kind::Failed};
}

// Counted in 32 bits: a 24C512 has 65536 cells, one more than a 16-bit count holds.
std::uint32_t CellCount(const ChipGeometry& chip) {
    return static_cast<std::uint32_t>(chip.LastAddr) + 1;
}

// How a walk over the chip ended, and at which cell when it did not finish.
struct Walk {
    enum Outcome { Done, Failed, Stopped } outcome = Done;
    std::uint32_t at = 0;
};

// Cells a sequential read can take after one address: a chip with one address
// byte is read per 256-cell block, since each block has its own device byte.
std::uint32_t BlockSize(const ChipGeometry& chip) {
    return chip.AddrBytes == 1 ? std::min<std::uint32_t>(256, CellCount(chip)) : CellCount(chip);
}

// Reads every cell from 0 up and hands each to onCell as it comes in; repaints
// at the pacer's intervals and stops, between cells, when the user asks.
Walk ReadCells(I2cTransport& bus, const ChipGeometry& chip, TransferMode mode, TransferView& view,
               const std::function<void(std::uint32_t, std::uint8_t)>& onCell) {
    const std::uint32_t cells = CellCount(chip);
    const bool two = chip.AddrBytes == 2;
    const std::uint32_t block = mode == TransferMode::Bytes ? 1 : BlockSize(chip);
    RepaintPacer pacer;
    for (std::uint32_t first = 0; first < cells; first += block) {
        const std::uint8_t dev = DeviceByteFor(chip.AddrBytes, first);
        const std::uint32_t end = std::min(first + block, cells);
        if (!bus.beginRead(dev, static_cast<std::uint16_t>(first), two, end - first))
            return {Walk::Failed, first};
        for (std::uint32_t a = first; a < end; ++a) {
            const std::uint8_t v = bus.readByte();
            onCell(a, v);
            view.stepProgress(1);
            if (pacer.due() || a + 1 == cells) view.repaintChanged();
            // The acknowledge waits for the decision: a stopped read ends its
            // transaction cleanly, leaving no chip inside it.
            const bool stop = view.stopRequested();
            if (a + 1 == end || stop)
                bus.endRead();
            else if (!bus.nextByte())
                return {Walk::Failed, a + 1};
            if (stop && a + 1 < cells) return {Walk::Stopped, a + 1};
        }
    }
    return {};
}

// What a compare found: how many cells differ and the first of them.
struct Differences {
    struct Cell {
        std::uint32_t address;
        std::uint8_t buffer, chip;
    };
    std::uint32_t count = 0;
    std::vector<Cell> first;

    void note(std::uint32_t address, std::uint8_t buffer, std::uint8_t chip) {
        if (buffer == chip) return;
        if (first.size() < static_cast<std::size_t>(kListedDifferences))
            first.push_back({address, buffer, chip});
        ++count;
    }
    QString listed() const {
        QString text;
        for (const Cell& c : first)
            text += QCoreApplication::translate("eeprog", "\n%1H: в дампе %2H, в м/с %3H")
                        .arg(Hex(c.address, 4), Hex(c.buffer, 2), Hex(c.chip, 2));
        return text;
    }
};

// Reads the chip back against the buffer, showing each cell as a compare does.
Walk CompareCells(I2cTransport& bus, const ChipGeometry& chip, TransferMode mode,
                  const std::vector<std::uint8_t>& DumpBuf, TransferView& view,
                  Differences& found) {
    const CompareLines lines;
    return ReadCells(bus, chip, mode, view, [&](std::uint32_t a, std::uint8_t v) {
        view.showAction(lines.line(a, DumpBuf[a], v));
        found.note(a, DumpBuf[a], v);
    });
}

}  // namespace

RepaintPacer::RepaintPacer(Clock clock) : clock_(std::move(clock)) {}

bool RepaintPacer::due() {
    const auto now = clock_();
    if (!first_ && now - last_ < kInterval) return false;
    first_ = false;
    last_ = now;
    return true;
}

TransferOutcome ProbeChip(I2cTransport& bus, TransferView& view) {
    view.LED_ON();
    const bool answered = bus.probe(0xA0);
    view.LED_OFF();
    if (!answered) {
        view.showError(QCoreApplication::translate("eeprog", "Устройство НЕ откликнулось!"),
                       bus_text::Error());
        return {Kind::NoAnswer};
    }
    view.showResult(
        QCoreApplication::translate("eeprog", "Тестирование успешно. Устройство откликнулось!"),
        QCoreApplication::translate("eeprog", "Результат тестирования!"));
    return {};
}

TransferOutcome ReadChip(I2cTransport& bus, const ChipGeometry& chip, TransferMode mode,
                         std::vector<std::uint8_t>& DumpBuf, TransferView& view) {
    view.startProgress(static_cast<int>(CellCount(chip)));
    view.LED_ON();
    const QString line = QCoreApplication::translate("eeprog", "Адрес: %1H    Считанный байт: %2H");
    const Walk walk = ReadCells(bus, chip, mode, view, [&](std::uint32_t a, std::uint8_t v) {
        DumpBuf[a] = v;
        view.showAction(line.arg(Hex(a, 4), Hex(v, 2)));
    });
    if (walk.outcome == Walk::Failed) return Abandon(view, ReadFailed());
    view.LED_OFF();
    // A stopped read shows the cells it did read.
    view.rebuildHexView();
    view.resetProgress();
    if (walk.outcome != Walk::Stopped) return {};
    view.showResult(QCoreApplication::translate("eeprog",
                                                "Чтение остановлено на адресе %1H. Ячейки до него "
                                                "считаны в буфер, остальные не изменены.")
                        .arg(Hex(walk.at, 4)),
                    StoppedCaption());
    return {Kind::Stopped, 0, walk.at};
}

TransferOutcome WriteChip(I2cTransport& bus, const ChipGeometry& chip, TransferMode mode,
                          const std::vector<std::uint8_t>& DumpBuf, TransferView& view,
                          Verify verify) {
    const std::uint32_t cells = CellCount(chip);
    const bool two = chip.AddrBytes == 2;
    const std::uint32_t page = mode == TransferMode::Bytes ? 1 : chip.PageSize;
    view.startProgress(static_cast<int>(cells));
    view.LED_ON();
    const QString line =
        QCoreApplication::translate("eeprog", "Адрес: %1H    Записанный байт: %2H");
    RepaintPacer pacer;
    for (std::uint32_t first = 0; first < cells; first += page) {
        const std::uint32_t count = std::min(page, cells - first);
        const std::uint32_t last = first + count - 1;
        if (!bus.writePage(DeviceByteFor(chip.AddrBytes, first), static_cast<std::uint16_t>(first),
                           DumpBuf.data() + first, count, two))
            return Abandon(view, QCoreApplication::translate("eeprog", "Ошибка записи байта!"));
        view.showAction(line.arg(Hex(last, 4), Hex(DumpBuf[last], 2)));
        view.stepProgress(static_cast<int>(count));
        if (pacer.due() || last + 1 == cells) view.repaintChanged();
        if (view.stopRequested() && last + 1 < cells) {
            view.LED_OFF();
            view.resetProgress();
            view.showResult(
                QCoreApplication::translate("eeprog",
                                            "Запись остановлена на адресе %1H. Ячейки до него "
                                            "записаны целыми страницами, остальные не тронуты.")
                    .arg(Hex(last + 1, 4)),
                StoppedCaption());
            return {Kind::Stopped, 0, last + 1};
        }
    }
    if (verify == Verify::Skip) {
        view.LED_OFF();
        view.resetProgress();
        return {};
    }

    // Read back: a wrong chip type or a write-protected chip takes the bytes
    // without a word, and only the cells themselves tell.
    view.resetProgress();
    Differences found;
    const Walk walk = CompareCells(bus, chip, mode, DumpBuf, view, found);
    if (walk.outcome == Walk::Failed) return Abandon(view, ReadFailed());
    view.LED_OFF();
    view.resetProgress();
    if (walk.outcome == Walk::Stopped) {
        view.showResult(
            QCoreApplication::translate("eeprog",
                                        "Запись закончена, проверка остановлена на адресе %1H. "
                                        "Несовпадающих ячеек до него: %2.")
                .arg(Hex(walk.at, 4))
                .arg(found.count),
            StoppedCaption());
        return {Kind::Stopped, found.count, walk.at};
    }
    if (found.count == 0) return {};
    const Differences::Cell& c = found.first.front();
    view.showError(
        QCoreApplication::translate("eeprog",
                                    "Проверка записи: не совпадают ячеек: %1. Первая: адрес %2H, "
                                    "в м/с %3H, в буфере %4H.")
            .arg(found.count)
            .arg(Hex(c.address, 4), Hex(c.chip, 2), Hex(c.buffer, 2)),
        bus_text::Error());
    return {Kind::Differs, found.count};
}

TransferOutcome CompareChip(I2cTransport& bus, const ChipGeometry& chip, TransferMode mode,
                            const std::vector<std::uint8_t>& DumpBuf, TransferView& view) {
    view.startProgress(static_cast<int>(CellCount(chip)));
    view.LED_ON();
    Differences found;
    const Walk walk = CompareCells(bus, chip, mode, DumpBuf, view, found);
    if (walk.outcome == Walk::Failed) return Abandon(view, ReadFailed());
    view.LED_OFF();
    view.resetProgress();
    if (walk.outcome == Walk::Stopped) {
        view.showResult(QCoreApplication::translate("eeprog",
                                                    "Сравнение остановлено на адресе %1H. "
                                                    "Несовпадающих ячеек до него: %2.%3")
                            .arg(Hex(walk.at, 4), QString::number(found.count), found.listed()),
                        StoppedCaption());
        return {Kind::Stopped, found.count, walk.at};
    }
    if (found.count == 0) {
        view.showResult(QCoreApplication::translate("eeprog", "Сравнение успешно!"),
                        QCoreApplication::translate("eeprog", "Результат сравнения!"));
        return {};
    }
    view.showError(QCoreApplication::translate("eeprog",
                                               "Сравнение закончено. Дампы не совпадают!\nНе "
                                               "совпадают ячеек: %1. Первые различия:%2")
                       .arg(QString::number(found.count), found.listed()),
                   bus_text::Error());
    return {Kind::Differs, found.count};
}

}  // namespace eeprog
