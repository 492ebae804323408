// Eeprog's command line as a user runs it from a shell: the program itself,
// on the simulated adapter board (write cycles timed) or a kernel adapter's
// stand-in, with no display at all.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <string>
#include <vector>

#include "program_run.h"

namespace {

using testsupport::ProgramOutcome;
using testsupport::ProgramRun;
using ErrorTo = ProgramRun::ErrorTo;

// A substring test, for outputs where only part of the text is fixed.
bool Holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Decodes the output as UTF-8 and looks for any character in the Cyrillic block, U+0400 to U+04FF.
// This shows whether an English run still carries any Russian text.
bool HasCyrillic(const std::string& text) {
    const QString decoded = QString::fromStdString(text);
    return std::any_of(decoded.begin(), decoded.end(),
                       [](QChar c) { return c.unicode() >= 0x0400 && c.unicode() <= 0x04FF; });
}

using Environment = std::vector<std::pair<std::string, std::string>>;

// Every usage error must print this line after a newline.
const char kUsageHead[] = "Usage: eeprog [--chip 24Cxx]";

class EeprogCommandLine : public ::testing::Test {
protected:
    // All files live in the fixture's temporary directory, which is removed with the fixture.
    std::string path(const char* name) const { return dir.filePath(name).toStdString(); }
    std::string file(const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path(name);
    }
    // Byte i is i*7+1 cut to eight bits: 01, 08, 0F and so on. Since 7 is odd, each run of 256
    // bytes holds every value exactly once, so the data is neither all 00 nor all FF.
    static QByteArray Pattern(int size) {
        QByteArray bytes(size, 0);
        for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 1);
        return bytes;
    }
    QByteArray contents(const char* name) const {
        QFile f(dir.filePath(name));
        // A missing file yields "<missing>" rather than empty bytes, so a comparison with it fails
        // visibly.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // The texts are the Russian ones whatever the locale, unless `language` says otherwise.
    static ProgramRun Start(const std::vector<std::string>& arguments,
                            ErrorTo errorTo = ErrorTo::Pipe, const Environment& language = {}) {
        // No display: a command that made a window would fail here.
        Environment environment{{"QT_QPA_PLATFORM", "xcb"},
                                {"DISPLAY", ""},
                                {"WAYLAND_DISPLAY", ""},
                                {"BRINGUP_I2C", ""},
                                {"BRINGUP_LANG", "ru"}};
        // The caller's pairs come after the defaults. The language test relies on its empty
        // BRINGUP_LANG taking effect over the ru set here.
        environment.insert(environment.end(), language.begin(), language.end());
        return ProgramRun(testsupport::ProgramPath("eeprog"), arguments, errorTo, environment);
    }
    static ProgramOutcome Run(const std::vector<std::string>& arguments,
                              ErrorTo errorTo = ErrorTo::Pipe, const Environment& language = {}) {
        // Runs the program to its end. Start alone is for tests that act on the program while it
        // runs.
        return Start(arguments, errorTo, language).finish();
    }

    QTemporaryDir dir;
};

TEST_F(EeprogCommandLine, AReadSavesTheChipThatVerifyThenFindsEqualAndAChangedFileNot) {
    const std::string board = "sim:chip=24C16,fill=demo";
    const auto read = Run({"--chip", "24C16", "--adapter", board, "read", path("chip.bin")});
    ASSERT_EQ(read.exitStatus, 0) << read.err;
    EXPECT_EQ(read.err, "Прочитано ячеек: 2048, сохранено в " + path("chip.bin") + ".\n");
    const QByteArray chip = contents("chip.bin");
    ASSERT_EQ(chip.size(), 2048);
    EXPECT_NE(chip, QByteArray(2048, '\xFF')) << "the demo contents, not an erased chip";

    // Options may also follow the command and may take the --chip=24C16 form.
    const auto same = Run({"verify", path("chip.bin"), "--chip=24C16", "--adapter", board});
    EXPECT_EQ(same.exitStatus, 0) << same.err;
    EXPECT_EQ(same.err, "Сравнение успешно!\n");

    QByteArray changed = chip;
    // Inverting two cells gives exactly two differences, at 0x123 and at 0x7FF, the 24C16's last
    // cell.
    changed[0x123] = static_cast<char>(~changed[0x123]);
    changed[0x7FF] = static_cast<char>(~changed[0x7FF]);
    const auto differs =
        Run({"--chip", "24C16", "--adapter", board, "verify", file("changed.bin", changed)});
    // A mismatch ends with exit status 1.
    EXPECT_EQ(differs.exitStatus, 1);
    // Builds one expected line: the address as four hex digits, then the file's byte and the
    // chip's byte, two digits each. toUpper raises the hex digits but also the words, so the two
    // replace calls put the words back in lower case. For 0x123 the line starts "0123H: ".
    const auto cell = [&](int a) {
        return QStringLiteral("%1H: в дампе %2H, в м/с %3H")
            .arg(a, 4, 16, QChar(u'0'))
            .arg(static_cast<std::uint8_t>(changed[a]), 2, 16, QChar(u'0'))
            .arg(static_cast<std::uint8_t>(chip[a]), 2, 16, QChar(u'0'))
            .toUpper()
            .replace(QStringLiteral("В ДАМПЕ"), QStringLiteral("в дампе"))
            .replace(QStringLiteral("В М/С"), QStringLiteral("в м/с"))
            .toStdString();
    };
    EXPECT_EQ(differs.err,
              "Сравнение закончено. Дампы не совпадают!\nНе совпадают ячеек: 2. Первые "
              "различия:\n" +
                  cell(0x123) + "\n" + cell(0x7FF) + "\n");
}

TEST_F(EeprogCommandLine, AWriteIsCheckedByReadingBackUnlessToldNot) {
    struct Case {
        const char* name;
        const char* chip;
        int size;
        std::string board;
        std::vector<std::string> extra;
        int exitStatus;
        std::string says;
    };
    const Case cases[] = {
        {"written and checked",
         "24C16",
         2048,
         "sim:chip=24C16",
         {},
         0,
         "Записано и проверено ячеек: 2048.\n"},
        {"in byte mode",
         "24C02",
         256,
         "sim:chip=24C02",
         {"--byte-mode"},
         0,
         "Записано и проверено ячеек: 256.\n"},
        // A protected chip takes the pages without a word: only the check tells.
        {"write-protected",
         "24C16",
         2048,
         "sim:chip=24C16,wp",
         {},
         1,
         "Проверка записи: не совпадают ячеек: "},
        {"protected, unchecked",
         "24C16",
         2048,
         "sim:chip=24C16,wp",
         {"--no-verify"},
         0,
         "Записано ячеек: 2048 (без проверки).\n"},
        {"a chip that stops answering",
         "24C16",
         2048,
         "sim:chip=24C16,fail-at=40",
         {},
         1,
         "Ошибка записи байта!"},
        {"no chip at all", "24C16", 2048, "sim:chip=none", {}, 1, "Ошибка записи байта!"},
    };
    // Each case writes a fresh in.bin of the chip's size, replacing the previous one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments{"--chip", c.chip, "--adapter", c.board};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        arguments.insert(arguments.end(), {"write", file("in.bin", Pattern(c.size))});
        const auto run = Run(arguments);
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
        EXPECT_TRUE(Holds(run.err, c.says)) << run.err;
    }
}

TEST_F(EeprogCommandLine, AFileOfAnotherSizeIsFittedWithTheWindowsWarning) {
    // A 100-byte file on the 256-cell 24C02 is padded: the warning comes first, then the usual
    // result line.
    const auto shortFile = Run({"--chip", "24C02", "--adapter", "sim:chip=24C02", "write",
                                file("short.bin", Pattern(100))});
    EXPECT_EQ(shortFile.exitStatus, 0) << shortFile.err;
    EXPECT_EQ(shortFile.err,
              "Размер считанного файла меньше объема м\\с. Дамп будет дополнен значениями FFH!\n"
              "Записано и проверено ячеек: 256.\n");
    // --quiet still lets the size warning through.
    const auto longFile = Run({"--chip", "24C02", "--adapter", "sim:chip=24C02", "--quiet", "write",
                               file("long.bin", Pattern(300))});
    EXPECT_EQ(longFile.exitStatus, 0) << longFile.err;
    EXPECT_TRUE(
        Holds(longFile.err, "Размер считанного файла больше объема м\\с. Файл будет обрезан!\n"));
}

TEST_F(EeprogCommandLine, AProbeSaysWhetherAChipAnswersAndAMissingAdapterFails) {
    struct Case {
        std::string adapter;
        int exitStatus;
        std::string says;
    };
    // Covers simulated boards, a parallel-port device path, i2c: forms and an I2C device path. An
    // unanswered probe, an absent board and an adapter that does not open all end with exit status
    // 1.
    const Case cases[] = {
        {"sim:chip=24C16", 0, "Тестирование успешно. Устройство откликнулось!\n"},
        {"sim:chip=none", 1, "Устройство НЕ откликнулось!"},
        {"sim:chip=24C16,adapter=absent", 1, "Плата сопряжения I2C - LPT не обнаружена!"},
        {"/dev/parport-none", 1, "Не открыть TVicLPT драйвер!"},
        {"i2c:sim:chip=24C16", 0, "Тестирование успешно. Устройство откликнулось!\n"},
        {"/dev/i2c-250", 1, "Нет адаптера I2C /dev/i2c-250!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.adapter);
        const auto run = Run({"--adapter", c.adapter, "probe"});
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
        EXPECT_TRUE(Holds(run.err, c.says)) << run.err;
        // The probe writes nothing to standard output; all its messages go to standard error.
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(EeprogCommandLine, OnTheComputersOwnBusAWriteNeedsForce) {
    // Under this adapter name the write is refused until --force is given, and the refusal comes
    // before any cell is written.
    const std::string bus = "i2c:sim:chip=24C02,name=SMBus I801 adapter at efa0";
    const std::string in = file("in.bin", Pattern(256));
    const auto refused = Run({"--chip", "24C02", "--adapter", bus, "write", in});
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_TRUE(Holds(refused.err, "собственная шина компьютера")) << refused.err;
    EXPECT_TRUE(Holds(refused.err, "--force")) << refused.err;
    EXPECT_FALSE(Holds(refused.err, "Записано")) << refused.err;
    // With --force the same write goes through and is checked as usual.
    const auto forced = Run({"--chip", "24C02", "--adapter", bus, "--force", "write", in});
    EXPECT_EQ(forced.exitStatus, 0) << forced.err;
    EXPECT_TRUE(Holds(forced.err, "Записано и проверено ячеек: 256.")) << forced.err;
    // A driver bound at the chip's address refuses it, --force or not.
    const auto bound = Run({"--chip", "24C02", "--adapter", "i2c:sim:chip=24C02,bound=0x50:at24",
                            "--force", "write", in});
    EXPECT_EQ(bound.exitStatus, 1) << bound.err;
    EXPECT_TRUE(Holds(bound.err, "at24")) << bound.err;
}

TEST_F(EeprogCommandLine, AWrongCommandLineIsAUsageErrorThatTouchesNoChip) {
    struct Case {
        std::vector<std::string> arguments;
        std::string why;
    };
    const std::string in = file("in.bin", Pattern(16));
    const Case cases[] = {
        {{"--chip", "24C16"}, "не задана команда"},
        {{"erase"}, "неизвестная команда erase"},
        {{"--chip", "24C17", "read", "x.bin"}, "неизвестная микросхема 24C17"},
        {{"read", "x.bin"}, "команде read нужна микросхема: --chip 24Cxx"},
        {{"--chip", "24C16", "write"}, "команде write нужен файл"},
        {{"--chip", "24C16", "write", path("missing.bin")}, "нет файла " + path("missing.bin")},
        {{"--chip", "24C16", "verify", path(".")}, "файл " + path(".") + " не прочитать"},
        {{"--chip", "24C16", "read", "a.bin", "b.bin"}, "лишнее в команде: b.bin"},
        {{"--chip", "24C16", "--no-verify", "read", "a.bin"}, "--no-verify бывает только"},
        {{"--adapter", "COM1", "probe"}, "неизвестный адаптер COM1"},
        {{"--verbose", "probe"}, "неизвестный параметр --verbose"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        // Were the chip touched, this board's failure would say so.
        if (std::find(arguments.begin(), arguments.end(), "--adapter") == arguments.end())
            arguments.insert(arguments.begin(), {"--adapter", "sim:chip=24C16,sda=stuck-low"});
        SCOPED_TRACE(c.why);
        const auto run = Run(arguments);
        // Exit status 2 marks a usage error.
        EXPECT_EQ(run.exitStatus, 2) << run.err;
        // rfind from position 0 returns 0 only when the output starts with the prefix.
        EXPECT_EQ(run.err.rfind("eeprog: " + c.why, 0), 0u) << run.err;
        EXPECT_TRUE(Holds(run.err, std::string("\n") + kUsageHead)) << run.err;
    }
}

TEST_F(EeprogCommandLine, CtrlCStopsAWriteBetweenPagesAndSaysWhere) {
    // The 24C512's 65536 cells give enough pages for the interrupt to land mid-write.
    ProgramRun run = Start({"--chip", "24C512", "--adapter", "sim:chip=24C512", "write",
                            file("in.bin", Pattern(65536))},
                           ErrorTo::Terminal);
    // The progress line has moved past the first pages.
    ASSERT_TRUE(run.waitForError("Запись [#")) << run.errorSoFar();
    run.interrupt();
    const auto stopped = run.finish();
    // Exit status 130 with no signal means the program caught the interrupt and ended on its own.
    EXPECT_EQ(stopped.exitStatus, 130) << stopped.err;
    EXPECT_EQ(stopped.signal, 0);
    const std::string head = "Запись остановлена на адресе ";
    const std::size_t at = stopped.err.find(head);
    ASSERT_NE(at, std::string::npos) << stopped.err;
    // The stop address is read as the four hex digits right after the head.
    const unsigned cell = std::stoul(stopped.err.substr(at + head.size(), 4), nullptr, 16);
    // 128 is the 24C512's page size in the catalogue, so the write stopped between pages.
    EXPECT_EQ(cell % 128, 0u) << "whole pages written";
    EXPECT_GT(cell, 0u);
    EXPECT_LT(cell, 65536u);
}

TEST_F(EeprogCommandLine, TheProgressLineIsDrawnOnATerminalOnlyAndNotWhenQuiet) {
    struct Case {
        ErrorTo errorTo;
        bool quiet;
        bool drawn;
    };
    // Only a terminal run without --quiet gets the progress line.
    for (const Case& c : {Case{ErrorTo::Terminal, false, true}, Case{ErrorTo::Pipe, false, false},
                          Case{ErrorTo::Terminal, true, false}}) {
        std::vector<std::string> arguments{
            "--chip", "24C16", "--adapter", "sim:chip=24C16,fill=demo", "read", path("out.bin")};
        if (c.quiet) arguments.push_back("--quiet");
        const auto run = Run(arguments, c.errorTo);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        // Each redraw starts with a carriage return.
        EXPECT_EQ(Holds(run.err, "\rЧтение ["), c.drawn) << run.err;
        EXPECT_EQ(Holds(run.err, "100%  2048/2048"), c.drawn) << run.err;
        // Whatever was drawn is gone before the outcome.
        EXPECT_TRUE(
            Holds(run.err, (c.drawn ? "\r\x1b[K" : "") + std::string("Прочитано ячеек: 2048")))
            << run.err;
    }
}

// The language is the locale's, as the shell hands it over; BRINGUP_LANG empty decides nothing.
TEST_F(EeprogCommandLine, SpeaksEnglishUnderAnEnglishLocaleAndKeepsItsRussianUnderTheCLocale) {
    // LANG and LANGUAGE ask for English, and BRINGUP_LANG is emptied so Start's ru default gives
    // way.
    const Environment english{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "en"}, {"BRINGUP_LANG", ""}};
    const auto read =
        Run({"--chip", "24C16", "--adapter", "sim:chip=24C16,fill=demo", "read", path("out.bin")},
            ErrorTo::Terminal, english);
    EXPECT_EQ(read.exitStatus, 0) << read.err;
    EXPECT_TRUE(Holds(read.err, "\rReading [")) << read.err;
    EXPECT_TRUE(Holds(read.err, "Cells read: 2048, saved to " + path("out.bin") + ".\n"))
        << read.err;
    EXPECT_FALSE(HasCyrillic(read.err)) << read.err;
    // Usage errors follow the locale too.
    const auto wrong = Run({"--chip", "24C17", "read", path("x.bin")}, ErrorTo::Pipe, english);
    EXPECT_EQ(wrong.exitStatus, 2) << wrong.err;
    EXPECT_TRUE(Holds(wrong.err, "eeprog: unknown chip 24C17: needs 24C01 to 24C512\n"))
        << wrong.err;
    EXPECT_FALSE(HasCyrillic(wrong.err)) << wrong.err;

    // Under the C locale with every language variable empty, the output stays Russian, word for
    // word as in the Russian-default run of the same short file.
    const auto russian = Run({"--chip", "24C02", "--adapter", "sim:chip=24C02", "write",
                              file("short.bin", Pattern(100))},
                             ErrorTo::Pipe,
                             {{"LANG", "C.UTF-8"},
                              {"LANGUAGE", ""},
                              {"LC_ALL", ""},
                              {"LC_MESSAGES", ""},
                              {"BRINGUP_LANG", ""}});
    EXPECT_EQ(russian.exitStatus, 0) << russian.err;
    EXPECT_EQ(russian.err,
              "Размер считанного файла меньше объема м\\с. Дамп будет дополнен значениями FFH!\n"
              "Записано и проверено ячеек: 256.\n");
}

}  // namespace
