/*
 * Renders the dump buffer as hex-view text and moves it to and from files. The view maps bytes
 * above 7FH through Windows1251Char and builds one 72-character line per 16 cells. The file side
 * opens through files::OpenRegularFile, reads through DumpFileReader and saves through
 * files::SaveFile, turning every failure into ui::Error with the system's text. LoadDumpFile opens
 * the file first, reports its fit, then resets the buffer and reads.
 */
#include "dump.h"

#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "app_shell.h"
#include "atomic_save.h"
#include "chips.h"
#include "regular_file.h"

namespace eeprog {

namespace {

// 80H..BFH; C0H..FFH are the Cyrillic alphabet in order.
constexpr std::array<char16_t, 64> kWindows1251High{
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
    0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
    0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
    0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

QString SystemText(int code) {
    char buffer[256];
    return QString::fromLocal8Bit(strerror_r(code, buffer, sizeof buffer));
}

}  // namespace

QChar Windows1251Char(std::uint8_t byte) {
    if (byte < 0x80) return QChar(static_cast<char16_t>(byte));
    // C0H..FFH run straight through the alphabet: C0H gives U+0410 and FFH gives U+044F.
    if (byte >= 0xC0) return QChar(static_cast<char16_t>(0x0410 + (byte - 0xC0)));
    // 80H..BFH index the table from 0 to 63.
    return QChar(kWindows1251High[byte - 0x80]);
}

QString HexViewLine(const std::vector<std::uint8_t>& buffer, std::size_t row) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // The row's 16 cells must lie inside the buffer; HexViewText only asks for whole rows.
    const std::size_t first = row * 16;
    QString line;
    // 4 address digits, "H  ", 16 × 3 hex characters, one space and 16 characters: 4 + 3 + 48 + 1
    // + 16 = 72.
    line.reserve(72);
    line += Hex(static_cast<std::uint32_t>(first), 4);
    line += QStringLiteral("H  ");
    for (std::size_t i = 0; i < 16; ++i) {
        const std::uint8_t b = buffer[first + i];
        line += QLatin1Char(kDigits[b >> 4]);
        line += QLatin1Char(kDigits[b & 0x0F]);
        line += QLatin1Char(' ');
    }
    line += QLatin1Char(' ');
    // Control characters up to 0DH would break the line or the layout.
    for (std::size_t i = 0; i < 16; ++i) {
        const std::uint8_t b = buffer[first + i];
        line += b < 0x0E ? QChar(u'.') : Windows1251Char(b);
    }
    return line;
}

QString HexViewText(const std::vector<std::uint8_t>& buffer) {
    // A trailing part row is not shown: 2050 bytes give 128 lines.
    const std::size_t rows = buffer.size() / 16;
    QString text;
    // 72 characters plus a newline per line.
    text.reserve(static_cast<qsizetype>(rows * 73));
    for (std::size_t r = 0; r < rows; ++r) {
        if (r) text += QLatin1Char('\n');
        text += HexViewLine(buffer, r);
    }
    return text;
}

DumpFileReader::DumpFileReader(const QString& path) : path_(path) {
    const files::OpenedFile opened = files::OpenRegularFile(QFile::encodeName(path).toStdString());
    if (!opened) {
        const QString why =
            opened.notRegular ? QStringLiteral("not a regular file") : SystemText(opened.code);
        throw ui::Error(QStringLiteral("Cannot open file \"%1\": %2").arg(path, why));
    }
    fd_ = opened.fd;
    size_ = opened.size;
}

DumpFileReader::~DumpFileReader() {
    if (fd_ >= 0) ::close(fd_);
}

void DumpFileReader::readInto(std::vector<std::uint8_t>& buffer, std::size_t count) {
    int error = 0;
    files::ReadUpTo(fd_, buffer.data(), count, &error);
    if (error)
        throw ui::Error(
            QStringLiteral("Cannot read file \"%1\": %2").arg(path_, SystemText(error)));
}

void LoadDumpFile(const QString& path, std::vector<std::uint8_t>& buffer,
                  const std::function<void(DumpFit)>& beforeRead) {
    DumpFileReader file(path);
    const std::uint64_t n = file.size();
    const std::size_t size = buffer.size();
    // Example: a 1000-byte file for a 2048-cell buffer is Short, and cells 1000..2047 stay FFH
    // after the fill below.
    beforeRead(n < size ? DumpFit::Short : n > size ? DumpFit::Long : DumpFit::Exact);
    std::fill(buffer.begin(), buffer.end(), std::uint8_t{0xFF});
    // Reads the smaller of the file and buffer sizes, so a long file's tail is never read.
    file.readInto(buffer, n < size ? static_cast<std::size_t>(n) : size);
}

void SaveDumpFile(const QString& path, const std::vector<std::uint8_t>& buffer) {
    const files::SaveResult saved =
        files::SaveFile(QFile::encodeName(path).toStdString(), buffer.data(), buffer.size());
    if (!saved)
        throw ui::Error(QStringLiteral("Cannot save file \"%1\": %2")
                            .arg(path, QString::fromLocal8Bit(saved.systemText.c_str())));
}

}  // namespace eeprog
