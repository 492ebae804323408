// The hex view with its Windows-1251 characters, and dump files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>
#include <optional>
#include <vector>

#include "adapter_rig.h"
#include "app_shell.h"
#include "dump.h"

namespace {

using namespace eeprog;

// The line for index 1 starts at cell 16, so its address is 0010H. Its 72 characters are 5 for the
// address, 2 spaces, 16 cells of two hex digits and a space (48), one more space, then 16
// characters: 5 + 2 + 48 + 1 + 16 = 72.
TEST(HexView, ALineIsAddressSixteenHexCellsAndTheirCharacters) {
    std::vector<std::uint8_t> cells(32, 0xFF);
    const std::uint8_t second[16] = {0x00, 0x0D, 0x0E, 0x41, 0x7F, 0x80, 0x98, 0xA8,
                                     0xB9, 0xC0, 0xDF, 0xE0, 0xFF, 0x20, 0x09, 0x31};
    std::copy(std::begin(second), std::end(second), cells.begin() + 16);
    const QString line = HexViewLine(cells, 1);
    EXPECT_EQ(line.size(), 72);
    EXPECT_EQ(line.left(55),
              QStringLiteral("0010H  00 0D 0E 41 7F 80 98 A8 B9 C0 DF E0 FF 20 09 31 "));
    EXPECT_EQ(line.mid(55, 1), QStringLiteral(" "));
    // Of the control bytes, 0x00, 0x0D and 0x09 show as '.', while 0x0E and 0x7F come through as
    // themselves. 0x80 shows as U+0402, and 0x98, which Windows-1251 leaves undefined, as U+0098.
    EXPECT_EQ(line.mid(56), QStringLiteral("..\u000EA\u007F\u0402\u0098Ё№АЯая .1"));
    EXPECT_EQ(HexViewLine(cells, 0).mid(56), QString(16, QChar(u'я')));
}

TEST(HexView, EveryByteHasItsWindows1251Character) {
    // The whole upper half against the code page's own definition, spot-checked
    // where it is least regular.
    const std::pair<std::uint8_t, char16_t> table[] = {
        {0x80, u'Ђ'},      {0x81, u'Ѓ'}, {0x82, u'‚'}, {0x88, u'€'},      {0x8A, u'Љ'},
        {0x8F, u'Џ'},      {0x96, u'–'}, {0x99, u'™'}, {0xA0, u'\u00A0'}, {0xA5, u'Ґ'},
        {0xAD, u'\u00AD'}, {0xB2, u'І'}, {0xB4, u'ґ'}, {0xB8, u'ё'},      {0xBF, u'ї'},
        {0xC1, u'Б'},      {0xF0, u'р'},
    };
    // int(byte) names a failing byte as a number, since a uint8_t would print as a character.
    for (const auto& [byte, ch] : table) EXPECT_EQ(Windows1251Char(byte), QChar(ch)) << int(byte);
    // Every byte from 0x20 through 0x7F maps to the code point of the same value.
    for (int b = 0x20; b < 0x80; ++b)
        EXPECT_EQ(Windows1251Char(static_cast<std::uint8_t>(b)), QChar(b));
}

// 65536 cells make 65536 / 16 = 4096 lines, the last at 65520 = FFF0H. Exactly 4096 pieces also
// shows that no newline follows the last line, since a trailing one would add an empty piece. 128
// cells likewise give 8.
TEST(HexView, TheBiggestChipHas4096LinesTheLastAtFFF0H) {
    const std::vector<std::uint8_t> cells(65536, 0xFF);
    const QStringList lines = HexViewText(cells).split(u'\n');
    ASSERT_EQ(lines.size(), 4096);
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("FFF0H  FF FF")))
        << lines.last().toStdString();
    EXPECT_EQ(HexViewText(std::vector<std::uint8_t>(128, 0)).split(u'\n').size(), 8);
}

// A file shorter than the chip, as long, and longer, into a 24C01's buffer
// that held other bytes: the file's bytes from cell 0, 0xFF after them.
TEST(DumpFiles, LoadingFillsTheChipsBufferFromTheFileAndTellsTheFitFirst) {
    struct Case {
        std::size_t fileSize;
        DumpFit fit;
    };
    // Sizes 0 and 100 fall short of a 24C01's 128 cells, 128 fits exactly, and 129 and 4096 run
    // past it.
    for (const Case c :
         {Case{0, DumpFit::Short}, Case{100, DumpFit::Short}, Case{128, DumpFit::Exact},
          Case{129, DumpFit::Long}, Case{4096, DumpFit::Long}}) {
        SCOPED_TRACE(c.fileSize);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("dump.bin"));
        QByteArray bytes;
        // Cell i holds i * 7 + 1 cut to a byte: cell 37 gives 260, which becomes 4. Cell 0 holds
        // 0x01, unlike both the 0x5A fill and the 0xFF padding.
        for (std::size_t i = 0; i < c.fileSize; ++i) bytes.append(static_cast<char>(i * 7 + 1));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();

        // Prefilling with 0x5A makes a cell the load left alone stand apart from the 0xFF padding.
        std::vector<std::uint8_t> buffer(128, 0x5A);
        std::optional<DumpFit> told;
        LoadDumpFile(path, buffer, [&](DumpFit fit) {
            // The buffer must still be untouched inside the callback, so the fit is reported
            // before any byte is copied.
            EXPECT_EQ(buffer, std::vector<std::uint8_t>(128, 0x5A)) << "changed before told";
            told = fit;
        });
        EXPECT_EQ(told, c.fit);
        ASSERT_EQ(buffer.size(), 128u);
        for (std::size_t i = 0; i < buffer.size(); ++i) {
            // Even the 4096-byte file puts only its first 128 bytes in, and cells past a short
            // file become 0xFF.
            EXPECT_EQ(buffer[i], i < c.fileSize ? static_cast<std::uint8_t>(i * 7 + 1) : 0xFF)
                << "cell " << i;
        }
    }
}

TEST(DumpFiles, AFileThatCannotBeOpenedLeavesTheBufferAndTellsNothing) {
    QTemporaryDir dir;
    std::vector<std::uint8_t> buffer(128, 0x5A);
    bool told = false;
    EXPECT_THROW(LoadDumpFile(dir.filePath(QStringLiteral("missing.bin")), buffer,
                              [&](DumpFit) { told = true; }),
                 ui::Error);
    // The open failure throws before the callback runs and before the buffer is touched.
    EXPECT_FALSE(told);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(128, 0x5A));
}

TEST(DumpFiles, OnlyARegularFileOpensAndAnythingElseSaysWhyAtOnce) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    // mkfifo returns 0 on success, and 0600 gives only the owner read and write.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Case {
        QString path;
        QString why;
    };
    const Case cases[] = {
        {dir.filePath(QStringLiteral("missing.bin")), QStringLiteral("No such file or directory")},
        {dir.path(), QStringLiteral("Is a directory")},
        {fifo, QStringLiteral("not a regular file")},  // no writer: opening would wait for one
        {QStringLiteral("/dev/zero"), QStringLiteral("not a regular file")},
    };
    for (const Case& c : cases) {
        try {
            // Construction either throws ui::Error or has opened the path, so reaching the next
            // line means it opened.
            DumpFileReader reader(c.path);
            ADD_FAILURE() << "opened " << c.path.toStdString();
        } catch (const ui::Error& e) {
            // Each message quotes the path and then gives the reason: the system's text, or the
            // reader's own for the pipe and the character device /dev/zero.
            EXPECT_EQ(e.message(),
                      QStringLiteral("Cannot open file \"%1\": %2").arg(c.path, c.why));
        }
    }
}

}  // namespace
