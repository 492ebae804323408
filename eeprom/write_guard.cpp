#include "write_guard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>

#include "chips.h"

namespace eeprog {

namespace {

// The adapter's name as the kernel gives it, or empty.
QString AdapterName(const QString& root, int number) {
    QFile file(QStringLiteral("%1/bus/i2c/devices/i2c-%2/name").arg(root).arg(number));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readLine()).trimmed();
}

// The driver bound to the client at address, or empty when none is.
QString BoundDriver(const QString& root, int number, int address) {
    const std::filesystem::path link = QStringLiteral("%1/bus/i2c/devices/%2/driver")
                                           .arg(root, ClientName(number, address))
                                           .toStdString();
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(link, ec);
    if (ec) return {};
    return QString::fromStdString(target.filename().string());
}

}  // namespace

QString ClientName(int number, int address) {
    return QStringLiteral("%1-%2").arg(number).arg(address, 4, 16, QLatin1Char('0'));
}

std::vector<int> ChipAddresses(const ChipGeometry& chip) {
    const std::uint32_t cells = static_cast<std::uint32_t>(chip.LastAddr) + 1;
    std::vector<int> addresses;
    for (std::uint32_t cell = 0; cell < cells; cell += 256) {
        const int address = DeviceByteFor(chip.AddrBytes, cell) >> 1;
        if (addresses.empty() || addresses.back() != address) addresses.push_back(address);
    }
    return addresses;
}

bool IsComputersOwnBus(const QString& adapterName) {
    // The drivers of chipset SMBus controllers and of graphics cards' DDC
    // and display buses, by the words their adapter names hold.
    static const char* const kWords[] = {"SMBus",  "i801",    "PIIX4",  "DDC",  "gmbus",
                                         "AMDGPU", "nouveau", "radeon", "i915", "NVIDIA"};
    for (const char* word : kWords)
        if (adapterName.contains(QLatin1String(word), Qt::CaseInsensitive)) return true;
    return false;
}

WriteCheck CheckWrite(const i2cdev::SysfsEntry& entry, const std::vector<int>& addresses) {
    if (entry.number < 0) return {};
    const QString root = QString::fromStdString(entry.root);
    for (const int address : addresses) {
        const QString driver = BoundDriver(root, entry.number, address);
        if (driver.isEmpty()) continue;
        return {WriteCheck::Verdict::Refused,
                QCoreApplication::translate(
                    "eeprog",
                    "Адрес %1H на адаптере i2c-%2 занят драйвером ядра %3: там, скорее всего, "
                    "микросхема самого компьютера или монитора (SPD модуля памяти, EDID). "
                    "Запись отменена, на шину ничего не отправлено.\nЕсли там всё же ваша "
                    "микросхема, отключите от неё драйвер (от имени root):\n"
                    "echo %4 > %5/bus/i2c/drivers/%3/unbind")
                    .arg(Hex(static_cast<std::uint32_t>(address), 2))
                    .arg(entry.number)
                    .arg(driver, ClientName(entry.number, address), root)};
    }
    const QString name = AdapterName(root, entry.number);
    if (IsComputersOwnBus(name))
        return {WriteCheck::Verdict::Ask,
                QCoreApplication::translate(
                    "eeprog",
                    "Адаптер i2c-%1 (%2) - собственная шина компьютера: запись может "
                    "испортить данные модуля памяти или монитора. Всё равно записать?")
                    .arg(entry.number)
                    .arg(name)};
    return {};
}

bool MayWrite(const i2cdev::SysfsEntry& entry, const ChipGeometry& chip, TransferView& view) {
    const WriteCheck check = CheckWrite(entry, ChipAddresses(chip));
    switch (check.verdict) {
        case WriteCheck::Verdict::Clear:
            return true;
        case WriteCheck::Verdict::Refused:
            view.showError(check.text, bus_text::Error());
            return false;
        case WriteCheck::Verdict::Ask:
            return view.askYesNo(check.text, QCoreApplication::translate("eeprog", "Внимание!"));
    }
    return false;
}

}  // namespace eeprog
