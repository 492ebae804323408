// The lines and notices the tool writes about what the stick controller sent.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "transfer.h"

namespace veltrope {

// "Адрес: 1F: 3C" — address, then value, upper-case hexadecimal.
QString RecordLine(std::uint8_t value, std::uint8_t address);
// "Ошибка записи по адресу:2A"
QString FailedWriteLine(int column);
// "Длительность развертки: 4660 (1234)" — a sweep time message, high byte first.
QString SweepLine(std::uint8_t high, std::uint8_t low);

// Address synchronisation of a write. Functions, not constants: each text is
// in the language installed when it is shown.
QString SyncStartText();
QString SyncDoneText();
QString AddressSetLine();
QString AddressNotSetLine();
// The write ends: no record with address 0 within `tries`.
QString SyncFailedText(int tries);

// A write's record that does not carry the byte sent for its column at that
// column's address: the log line ("Ошибка записи по адресу:2A: отправлено 3C,
// ответ Адрес: 2B: 3C") and the notice the write ends with.
QString WrongAnswerLine(int column, std::uint8_t sent, std::uint8_t value, std::uint8_t address);
QString WrongAnswerText(int column, std::uint8_t sent, std::uint8_t value, std::uint8_t address);

// A read's record whose address does not continue the count: its first byte
// is dropped to find the records' edge again.
QString DroppedByteLine(std::uint8_t dropped, std::uint8_t address, int expected);
// The columns (ascending) whose records never came, as "05, 2A-2C": the log
// line and the notice the read ends with.
QString MissingColumnsLine(const std::vector<int>& columns);
QString MissingColumnsText(const std::vector<int>& columns);

// The status line while a transfer runs.
QString WritingStatus();
QString ReadingStatus();
// How a transfer ended, for the status line: `columns` the write had
// confirmed, or the read had taken ("Запись: 255 столбцов записано").
QString TransferEndStatus(bool writing, TransferOutcome outcome, int columns);
// The same for a transfer a channel error ended.
QString TransferErrorStatus(bool writing, int columns);
// The notice of a write the controller stopped answering at `column`.
QString UnansweredWriteText(int column);
// The notice of a read that failed without saying why.
QString FailedReadText(int columns);

}  // namespace veltrope
