// The dump buffer's hex view and its files: a flat file of bytes, byte i
// being cell i of the chip, with no header.
#pragma once

#include <QChar>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace eeprog {

// The character Windows-1251 gives a byte (0x98, unassigned there, as U+0098).
QChar Windows1251Char(std::uint8_t byte);

// Line `row` of the hex view: "0010H  " + 16 cells as "41 " + " " + 16
// characters, "." for bytes below 0EH; 72 characters.
QString HexViewLine(const std::vector<std::uint8_t>& buffer, std::size_t row);
// Every whole line, separated by newlines.
QString HexViewText(const std::vector<std::uint8_t>& buffer);

// A dump file opened for reading. Failures throw ui::Error with the system's text.
class DumpFileReader {
public:
    explicit DumpFileReader(const QString& path);  // opens read-only
    ~DumpFileReader();
    DumpFileReader(const DumpFileReader&) = delete;
    DumpFileReader& operator=(const DumpFileReader&) = delete;

    std::uint64_t size() const { return size_; }
    // Reads the first `count` bytes into buffer[0..count); what came in before a
    // failure stays in the buffer.
    void readInto(std::vector<std::uint8_t>& buffer, std::size_t count);

private:
    QString path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// How a dump file's size compares with the chip's.
enum class DumpFit { Exact, Short, Long };

// Loads the file into the buffer, which is the chip's size: the file's bytes
// from cell 0, 0xFF in the cells a short file leaves, a long file's rest left
// out. beforeRead hears the fit before the buffer changes, so the window can
// say what will happen; a file that cannot be opened changes nothing. Throws
// ui::Error with the system's text.
void LoadDumpFile(const QString& path, std::vector<std::uint8_t>& buffer,
                  const std::function<void(DumpFit)>& beforeRead);

// Writes the buffer as the file's whole contents. Throws ui::Error with the system's text.
void SaveDumpFile(const QString& path, const std::vector<std::uint8_t>& buffer);

}  // namespace eeprog
