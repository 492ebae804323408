#include "controller_texts.h"

#include <QStringList>

#include "picture.h"

namespace veltrope {

namespace {

QString Hex2(unsigned v) {
    return QStringLiteral("%1").arg(v & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

QString Answer(std::uint8_t value, std::uint8_t address) {
    return QStringLiteral("отправлено %1, ответ ") + RecordLine(value, address);
}

// Runs of neighbouring columns shown as their ends: "05, 2A-2C".
QString ColumnRuns(const std::vector<int>& columns) {
    QStringList runs;
    for (std::size_t i = 0; i < columns.size();) {
        std::size_t end = i;
        while (end + 1 < columns.size() && columns[end + 1] == columns[end] + 1) ++end;
        const QString first = Hex2(static_cast<unsigned>(columns[i]));
        runs << (end == i ? first : first + '-' + Hex2(static_cast<unsigned>(columns[end])));
        i = end + 1;
    }
    return runs.join(QStringLiteral(", "));
}

}  // namespace

QString RecordLine(std::uint8_t value, std::uint8_t address) {
    return QStringLiteral("Адрес: ") + Hex2(address) + QStringLiteral(": ") + Hex2(value);
}

QString FailedWriteLine(int column) {
    return QStringLiteral("Ошибка записи по адресу:") + Hex2(static_cast<unsigned>(column));
}

QString SweepLine(std::uint8_t high, std::uint8_t low) {
    return QStringLiteral("Длительность развертки: ") + QString::number(high * 256 + low) +
           QStringLiteral(" (") + Hex2(high) + Hex2(low) + QStringLiteral(")");
}

QString SyncFailedText(int tries) {
    return QStringLiteral(
               "Синхронизация адреса записи EEProm не выполнена: за %1 попыток контроллер "
               "не сообщил адрес 00. Запись прервана.")
        .arg(tries);
}

QString WrongAnswerLine(int column, std::uint8_t sent, std::uint8_t value, std::uint8_t address) {
    return FailedWriteLine(column) + QStringLiteral(": ") + Answer(value, address).arg(Hex2(sent));
}

QString WrongAnswerText(int column, std::uint8_t sent, std::uint8_t value, std::uint8_t address) {
    return QStringLiteral("Запись в контроллер прервана на адресе %1: ")
               .arg(Hex2(static_cast<unsigned>(column))) +
           Answer(value, address).arg(Hex2(sent)) +
           QStringLiteral(". Контроллер принял не тот байт или не по тому адресу.");
}

QString DroppedByteLine(std::uint8_t dropped, std::uint8_t address, int expected) {
    return QStringLiteral("Отброшен байт %1: адрес %2 не продолжает счёт (ожидался %3)")
        .arg(Hex2(dropped), Hex2(address), Hex2(static_cast<unsigned>(expected)));
}

QString MissingColumnsLine(const std::vector<int>& columns) {
    return QStringLiteral("Не получены записи по адресам: ") + ColumnRuns(columns);
}

QString MissingColumnsText(const std::vector<int>& columns) {
    return QStringLiteral(
               "Чтение из контроллера не выполнено полностью: не получены записи по адресам "
               "%1. Эти столбцы сохранили прежние значения.")
        .arg(ColumnRuns(columns));
}

QString TransferEndStatus(bool writing, TransferOutcome outcome, int columns) {
    const QString count = QStringLiteral("%1 из %2").arg(columns).arg(kColumns);
    switch (outcome) {
        case TransferOutcome::Complete:
            return writing ? QStringLiteral("Запись: %1 столбцов записано").arg(columns)
                           : QStringLiteral("Чтение: %1 столбцов прочитано").arg(columns);
        case TransferOutcome::Cancelled:
            return writing ? QStringLiteral("Запись прервана: записано столбцов ") + count
                           : QStringLiteral("Чтение прервано: получено столбцов ") + count;
        case TransferOutcome::ChannelClosed:
            return (writing
                        ? QStringLiteral("Запись прервана: COM-порт закрыт, записано столбцов ")
                        : QStringLiteral("Чтение прервано: COM-порт закрыт, получено столбцов ")) +
                   count;
        case TransferOutcome::Failed:
            break;
    }
    return writing ? QStringLiteral("Запись не выполнена: записано столбцов ") + count
                   : QStringLiteral("Чтение не выполнено: получено столбцов ") + count;
}

QString TransferErrorStatus(bool writing, int columns) {
    const QString count = QStringLiteral("%1 из %2").arg(columns).arg(kColumns);
    return writing
               ? QStringLiteral("Запись не выполнена: ошибка COM-порта, записано столбцов ") + count
               : QStringLiteral("Чтение не выполнено: ошибка COM-порта, получено столбцов ") +
                     count;
}

QString UnansweredWriteText(int column) {
    return QStringLiteral(
               "Запись в контроллер не выполнена: контроллер не ответил на байт столбца %1. "
               "Записано столбцов: %2 из %3.")
        .arg(Hex2(static_cast<unsigned>(column)))
        .arg(column)
        .arg(kColumns);
}

QString FailedReadText(int columns) {
    return QStringLiteral("Чтение из контроллера не выполнено: получено столбцов %1 из %2.")
        .arg(columns)
        .arg(kColumns);
}

}  // namespace veltrope
