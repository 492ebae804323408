#include "transfers.h"

#include "chips.h"

namespace eeprog {

namespace {

const QString kError = QStringLiteral("Ошибка!");

QString CellLine(std::uint32_t cell) {
    return QStringLiteral("Адрес: ") + Hex(cell, 4) + QStringLiteral("H    ");
}

std::uint8_t ReadCell(I2cBus& bus, const ChipGeometry& chip, std::uint32_t cell) {
    const std::uint8_t dev = DeviceByteFor(chip.AddrBytes, cell);
    const auto addr = static_cast<std::uint16_t>(cell);
    return chip.AddrBytes == 1 ? bus.I2C_ReadCell8(dev, addr) : bus.I2C_ReadCell16(dev, addr);
}

// Ends an operation that stopped at a cell: the LED goes out and the bar back to 0.
void Abandon(TransferView& view, const QString& message) {
    view.repaintChanged();  // the cell the operation stopped at is on screen under the box
    if (!message.isEmpty()) view.showError(message, kError);
    view.LED_OFF();
    view.resetProgress();
}

// Counted in 32 bits: a 24C512 has 65536 cells, one more than a 16-bit count holds.
std::uint32_t CellCount(const ChipGeometry& chip) {
    return static_cast<std::uint32_t>(chip.LastAddr) + 1;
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

void ProbeChip(I2cBus& bus, TransferView& view) {
    view.LED_ON();
    const std::uint8_t r = bus.I2C_TestDevice(0xA0);
    view.LED_OFF();
    if (r == 1)
        view.showResult(QStringLiteral("Тестирование успешно. Устройство откликнулось!"),
                        QStringLiteral("Результат тестирования!"));
    else
        view.showError(QStringLiteral("Устройство НЕ откликнулось!"), kError);
}

void ReadChip(I2cBus& bus, const ChipGeometry& chip, std::vector<std::uint8_t>& DumpBuf,
              TransferView& view) {
    const std::uint32_t cells = CellCount(chip);
    view.startProgress(static_cast<int>(cells));
    view.LED_ON();
    RepaintPacer pacer;
    for (std::uint32_t a = 0; a < cells; ++a) {
        const std::uint8_t v = ReadCell(bus, chip, a);
        if (bus.I2C_OK != 1) return Abandon(view, QStringLiteral("Ошибка чтения байта!"));
        DumpBuf[a] = v;
        view.showAction(CellLine(a) + QStringLiteral("Считанный байт: ") + Hex(v, 2) +
                        QStringLiteral("H"));
        view.stepProgress();
        if (pacer.due() || a + 1 == cells) view.repaintChanged();
    }
    view.LED_OFF();
    view.rebuildHexView();
    view.resetProgress();
}

void WriteChip(I2cBus& bus, const ChipGeometry& chip, const std::vector<std::uint8_t>& DumpBuf,
               TransferView& view) {
    const std::uint32_t cells = CellCount(chip);
    view.startProgress(static_cast<int>(cells));
    view.LED_ON();
    RepaintPacer pacer;
    for (std::uint32_t a = 0; a < cells; ++a) {
        const std::uint8_t v = DumpBuf[a];
        const std::uint8_t dev = DeviceByteFor(chip.AddrBytes, a);
        const auto addr = static_cast<std::uint16_t>(a);
        if (chip.AddrBytes == 1)
            bus.I2C_WriteCell8(dev, addr, v);
        else
            bus.I2C_WriteCell16(dev, addr, v);
        if (bus.I2C_OK != 1) return Abandon(view, QStringLiteral("Ошибка записи байта!"));
        view.showAction(CellLine(a) + QStringLiteral("Записанный байт: ") + Hex(v, 2) +
                        QStringLiteral("H"));
        view.stepProgress();
        if (pacer.due() || a + 1 == cells) view.repaintChanged();
    }
    view.LED_OFF();
    view.resetProgress();
}

void CompareChip(I2cBus& bus, const ChipGeometry& chip, const std::vector<std::uint8_t>& DumpBuf,
                 TransferView& view) {
    const std::uint32_t cells = CellCount(chip);
    view.startProgress(static_cast<int>(cells));
    view.LED_ON();
    RepaintPacer pacer;
    bool allEqual = true;
    for (std::uint32_t a = 0; a < cells; ++a) {
        const std::uint8_t v = ReadCell(bus, chip, a);
        if (bus.I2C_OK != 1) return Abandon(view, QStringLiteral("Ошибка чтения байта!"));
        const bool equal = DumpBuf[a] == v;
        view.showAction(CellLine(a) + QStringLiteral("Исходный байт: ") + Hex(DumpBuf[a], 2) +
                        QStringLiteral("H    Считанный байт: ") + Hex(v, 2) +
                        (equal ? QStringLiteral("H => Байты совпадают")
                               : QStringLiteral("H => Байты НЕ совпадают")));
        view.stepProgress();
        if (equal) {
            if (pacer.due() || a + 1 == cells) view.repaintChanged();
            continue;
        }
        allEqual = false;
        // The differing cell is on screen while the user decides.
        view.repaintChanged();
        if (!view.askGoOn(QStringLiteral("Байты не совпадают!"), kError)) return Abandon(view, {});
        // Where the box was, nothing has been drawn since it opened.
        view.repaintWhole();
    }
    view.LED_OFF();
    if (allEqual)
        view.showResult(QStringLiteral("Сравнение успешно!"),
                        QStringLiteral("Результат сравнения!"));
    else
        view.showError(QStringLiteral("Сравнение закончено. Дампы не совпадают!"), kError);
    view.resetProgress();
}

}  // namespace eeprog
