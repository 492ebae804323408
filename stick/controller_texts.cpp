#include "controller_texts.h"

#include <QCoreApplication>
#include <QStringList>

#include "picture.h"

namespace veltrope {

namespace {

QString Hex2(unsigned v) {
    return QStringLiteral("%1").arg(v & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

QString Hex2(int v) { return Hex2(static_cast<unsigned>(v)); }

// Runs of neighbouring columns shown as their ends: "05, 2A-2C".
QString ColumnRuns(const std::vector<int>& columns) {
    QStringList runs;
    for (std::size_t i = 0; i < columns.size();) {
        std::size_t end = i;
        while (end + 1 < columns.size() && columns[end + 1] == columns[end] + 1) ++end;
        const QString first = Hex2(columns[i]);
        runs << (end == i ? first : first + '-' + Hex2(columns[end]));
        i = end + 1;
    }
    return runs.join(QStringLiteral(", "));
}

// The columns done out of the picture's, as the status and the notices count them.
QString Done(const QString& text, int columns) {
    return text.arg(QString::number(columns), QString::number(kColumns));
}

}  // namespace

QString RecordLine(std::uint8_t value, std::uint8_t address) {
    return QCoreApplication::translate("veltrope", "Адрес: %1: %2").arg(Hex2(address), Hex2(value));
}

QString FailedWriteLine(int column) {
    return QCoreApplication::translate("veltrope", "Ошибка записи по адресу:%1").arg(Hex2(column));
}

QString SweepLine(std::uint8_t high, std::uint8_t low) {
    return QCoreApplication::translate("veltrope", "Длительность развертки: %1 (%2)")
        .arg(QString::number(high * 256 + low), Hex2(high) + Hex2(low));
}

QString SyncStartText() {
    return QCoreApplication::translate(
        "veltrope", "Будет проведена попытка синхронизации адреса записи EEProm");
}

QString SyncDoneText() {
    return QCoreApplication::translate("veltrope", "Синхронизация адреса записи EEProm выполнена");
}

QString AddressSetLine() {
    return QCoreApplication::translate("veltrope", "Адрес установлен на 0");
}

QString AddressNotSetLine() {
    return QCoreApplication::translate("veltrope", "Адрес не установлен на 0");
}

QString SyncFailedText(int tries) {
    return QCoreApplication::translate(
               "veltrope",
               "Синхронизация адреса записи EEProm не выполнена: за %1 попыток контроллер "
               "не сообщил адрес 00. Запись прервана.")
        .arg(tries);
}

QString WrongAnswerLine(int column, std::uint8_t sent, std::uint8_t value, std::uint8_t address) {
    return QCoreApplication::translate(
               "veltrope", "Ошибка записи по адресу:%1: отправлено %2, ответ Адрес: %3: %4")
        .arg(Hex2(column), Hex2(sent), Hex2(address), Hex2(value));
}

QString WrongAnswerText(int column, std::uint8_t sent, std::uint8_t value, std::uint8_t address) {
    return QCoreApplication::translate(
               "veltrope",
               "Запись в контроллер прервана на адресе %1: отправлено %2, ответ Адрес: %3: %4. "
               "Контроллер принял не тот байт или не по тому адресу.")
        .arg(Hex2(column), Hex2(sent), Hex2(address), Hex2(value));
}

QString DroppedByteLine(std::uint8_t dropped, std::uint8_t address, int expected) {
    return QCoreApplication::translate(
               "veltrope", "Отброшен байт %1: адрес %2 не продолжает счёт (ожидался %3)")
        .arg(Hex2(dropped), Hex2(address), Hex2(expected));
}

QString MissingColumnsLine(const std::vector<int>& columns) {
    return QCoreApplication::translate("veltrope", "Не получены записи по адресам: %1")
        .arg(ColumnRuns(columns));
}

QString MissingColumnsText(const std::vector<int>& columns) {
    return QCoreApplication::translate(
               "veltrope",
               "Чтение из контроллера не выполнено полностью: не получены записи по адресам "
               "%1. Эти столбцы сохранили прежние значения.")
        .arg(ColumnRuns(columns));
}

QString WritingStatus() {
    return QCoreApplication::translate("veltrope", "Запись: передаём картинку в контроллер");
}

QString ReadingStatus() {
    return QCoreApplication::translate("veltrope",
                                       "Чтение: ждём контроллер — нажмите кнопку на рукоятке");
}

QString TransferEndStatus(bool writing, TransferOutcome outcome, int columns) {
    switch (outcome) {
        case TransferOutcome::Complete:
            return (writing
                        ? QCoreApplication::translate("veltrope", "Запись: %1 столбцов записано")
                        : QCoreApplication::translate("veltrope", "Чтение: %1 столбцов прочитано"))
                .arg(columns);
        case TransferOutcome::Cancelled:
            return Done(writing ? QCoreApplication::translate(
                                      "veltrope", "Запись прервана: записано столбцов %1 из %2")
                                : QCoreApplication::translate(
                                      "veltrope", "Чтение прервано: получено столбцов %1 из %2"),
                        columns);
        case TransferOutcome::ChannelClosed:
            return Done(writing
                            ? QCoreApplication::translate(
                                  "veltrope",
                                  "Запись прервана: COM-порт закрыт, записано столбцов %1 из %2")
                            : QCoreApplication::translate(
                                  "veltrope",
                                  "Чтение прервано: COM-порт закрыт, получено столбцов %1 из %2"),
                        columns);
        case TransferOutcome::Failed:
            break;
    }
    return Done(writing ? QCoreApplication::translate(
                              "veltrope", "Запись не выполнена: записано столбцов %1 из %2")
                        : QCoreApplication::translate(
                              "veltrope", "Чтение не выполнено: получено столбцов %1 из %2"),
                columns);
}

QString TransferErrorStatus(bool writing, int columns) {
    return Done(
        writing
            ? QCoreApplication::translate(
                  "veltrope", "Запись не выполнена: ошибка COM-порта, записано столбцов %1 из %2")
            : QCoreApplication::translate(
                  "veltrope", "Чтение не выполнено: ошибка COM-порта, получено столбцов %1 из %2"),
        columns);
}

QString UnansweredWriteText(int column) {
    return QCoreApplication::translate(
               "veltrope",
               "Запись в контроллер не выполнена: контроллер не ответил на байт столбца %1. "
               "Записано столбцов: %2 из %3.")
        .arg(Hex2(column), QString::number(column), QString::number(kColumns));
}

QString FailedReadText(int columns) {
    return Done(QCoreApplication::translate(
                    "veltrope", "Чтение из контроллера не выполнено: получено столбцов %1 из %2."),
                columns);
}

}  // namespace veltrope
