// Veltrope's command line as a user runs it from a shell: the program itself,
// against the simulated stick controller on a pty as COM1, wire time on.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "com_device.h"
#include "controller_texts.h"
#include "program_run.h"
#include "stick_device.h"

namespace veltrope {
namespace {

using testsupport::ProgramOutcome;
using testsupport::ProgramRun;
using ErrorTo = ProgramRun::ErrorTo;
using Stick = testsupport::ComDevice<devices::StickDevice>;
using MakeDevice = std::function<std::unique_ptr<devices::StickDevice>()>;

std::uint8_t Column(int c) { return static_cast<std::uint8_t>(c * 37 + 11); }
std::uint8_t Stored(int c) { return static_cast<std::uint8_t>(c * 5 + 200); }

std::string Hex(int v) {
    return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper().toStdString();
}

// The tests read the Russian messages, whatever the locale they run in.
const std::vector<std::pair<std::string, std::string>> kRussian{{"BRINGUP_LANG", "ru"}};

bool Holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::unique_ptr<devices::StickDevice> PlainStick() {
    return std::make_unique<devices::StickDevice>();
}

// A controller whose address counter skips address 2A: the byte of column
// 2A lands at 2B and its record says so.
class SkippingStick : public devices::StickDevice {
public:
    static constexpr int kSkipped = 0x2A;
    void onBytes(const std::uint8_t* data, std::size_t size) override {
        for (std::size_t i = 0; i < size; ++i) {
            if (nextAddress() == kSkipped) setNextAddress(kSkipped + 1);
            StickDevice::onBytes(data + i, 1);
        }
    }
};

class CommandLineTest : public ::testing::Test {
protected:
    std::string path(const char* name) const { return dir.filePath(name).toStdString(); }
    // A file of `size` bytes, byte c being Column(c).
    std::string pictureFile(const char* name, int size = 255) {
        QByteArray bytes;
        for (int c = 0; c < size; ++c) bytes.append(static_cast<char>(Column(c)));
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path(name);
    }
    static ProgramOutcome Run(const std::vector<std::string>& arguments,
                              ErrorTo errorTo = ErrorTo::Pipe) {
        // No display at all: a command that made a window would fail here.
        ProgramRun run(testsupport::ProgramPath("veltrope"), arguments, errorTo,
                       {{"QT_QPA_PLATFORM", "xcb"},
                        {"DISPLAY", ""},
                        {"WAYLAND_DISPLAY", ""},
                        kRussian.front()});
        return run.finish();
    }
    std::uint8_t stored(int address) {
        return stick->onDevice([&](devices::StickDevice& s) { return s.stored(address); });
    }

    // The program's own read time-outs (30 ms for a record) are met by a real
    // line with room to spare; the simulated one is paced by a thread that a
    // busy machine may hold up. A write that gave up on a column the stick
    // did answer met such a delay, not the fault under test: it runs again,
    // on a fresh stick, a few times at most.
    ProgramOutcome onTime(const std::function<ProgramOutcome()>& attempt,
                          const MakeDevice& make = PlainStick) {
        for (int tries = 1;; ++tries) {
            stick.reset();
            stick = std::make_unique<Stick>(1, make());
            const ProgramOutcome outcome = attempt();
            const bool late =
                outcome.exitStatus == 1 && Holds(outcome.err, "Ошибка записи по адресу:") &&
                !Holds(outcome.err, "отправлено") &&
                stick->onDevice([](devices::StickDevice& s) { return s.answered(); }) ==
                    static_cast<int>(stick->received().size());
            if (!late || tries == 4) return outcome;
        }
    }

    QTemporaryDir dir;
    std::unique_ptr<Stick> stick = std::make_unique<Stick>(1);
};

// The whole picture goes into the controller; a terminal sees the progress
// line redrawn in place, a pipe only what happened.
TEST_F(CommandLineTest, WriteSendsTheWholePictureWithProgressOnlyOnATerminal) {
    const std::string file = pictureFile("picture.bin");
    for (const ErrorTo errorTo : {ErrorTo::Pipe, ErrorTo::Terminal}) {
        const bool terminal = errorTo == ErrorTo::Terminal;
        const ProgramOutcome outcome = onTime([&] { return Run({"write", file}, errorTo); });
        ASSERT_EQ(outcome.exitStatus, 0) << terminal << "\n" << outcome.err;
        for (int col = 0; col < 255; ++col) ASSERT_EQ(stored(col), Column(col)) << col;
        EXPECT_EQ(stick->received().size(), 255u);
        EXPECT_TRUE(Holds(outcome.err, "Картинка из " + file + " записана в контроллер"))
            << outcome.err;
        // The line is drawn over itself and cleared before the outcome.
        EXPECT_EQ(Holds(outcome.err, "\rЗапись ["), terminal) << outcome.err;
        EXPECT_EQ(Holds(outcome.err, "100%  255/255"), terminal) << outcome.err;
        EXPECT_EQ(Holds(outcome.err, "\r"), terminal) << outcome.err;
    }
}

// A column the controller leaves unanswered or answers at the wrong address
// ends the write there, named; what was confirmed before it stays written.
TEST_F(CommandLineTest, AWriteTheControllerAnswersWronglyFailsAtTheColumn) {
    struct Case {
        const char* what;
        MakeDevice make;
        std::function<void(devices::StickDevice&)> prepare;
        std::string says;
    };
    const std::string sent = Hex(Column(0x2A));
    const Case cases[] = {
        {"unanswered", PlainStick, [](devices::StickDevice& s) { s.setAnswerLimit(0x2A); },
         "Ошибка записи по адресу:2A\n"},
        {"misaligned", [] { return std::make_unique<SkippingStick>(); },
         [](devices::StickDevice&) {},
         "Запись в контроллер прервана на адресе 2A: отправлено " + sent +
             ", ответ Адрес: 2B: " + sent},
    };
    const std::string file = pictureFile("picture.bin");
    for (const Case& c : cases) {
        const ProgramOutcome outcome = onTime(
            [&] {
                stick->onDevice(c.prepare);
                return Run({"write", file});
            },
            c.make);
        EXPECT_EQ(outcome.exitStatus, 1) << c.what << "\n" << outcome.err;
        EXPECT_TRUE(Holds(outcome.err, c.says)) << c.what << "\n" << outcome.err;
        EXPECT_TRUE(Holds(outcome.err,
                          "Запись в контроллер не выполнена: подтверждено столбцов 42 из 255."))
            << c.what << "\n"
            << outcome.err;
        EXPECT_EQ(stick->received().size(), 43u) << c.what;
        for (int col = 0; col < 0x2A; ++col) ASSERT_EQ(stored(col), Column(col)) << c.what << col;
    }
}

TEST_F(CommandLineTest, APortThatDoesNotOpenFailsTheWrite) {
    const ProgramOutcome outcome =
        Run({"--port", path("no-such-port"), "write", pictureFile("picture.bin")});
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_TRUE(Holds(outcome.err, "Ошибка при операции с COM-портом")) << outcome.err;
    EXPECT_TRUE(Holds(outcome.err, "COM-порт " + path("no-such-port") + " не открыт."))
        << outcome.err;
}

// Ctrl-C stops the write between two columns, as the window's cancel item
// would, and says how far it got; the controller holds that much.
TEST_F(CommandLineTest, CtrlCStopsAWriteAndSaysWhereItStopped) {
    const std::string file = pictureFile("picture.bin");
    const ProgramOutcome outcome = onTime([&] {
        ProgramRun run(testsupport::ProgramPath("veltrope"), {"write", file}, ErrorTo::Pipe,
                       kRussian);
        EXPECT_TRUE(stick->waitForReceived(20));
        run.interrupt();
        return run.finish();
    });
    ASSERT_EQ(outcome.exitStatus, 130) << outcome.err;
    const QRegularExpressionMatch said =
        QRegularExpression(QStringLiteral("Запись прервана по Ctrl-C на адресе ([0-9A-F]{2}): "
                                          "подтверждено столбцов ([0-9]+) из 255\\."))
            .match(QString::fromStdString(outcome.err));
    ASSERT_TRUE(said.hasMatch()) << outcome.err;
    const int confirmed = said.captured(2).toInt();
    EXPECT_EQ(said.captured(1).toStdString(), Hex(confirmed));
    EXPECT_GE(confirmed, 20);
    EXPECT_LT(confirmed, 255);
    // The column it stopped at may have gone out before the stop was seen; nothing after it.
    const std::size_t received = stick->received().size();
    EXPECT_TRUE(received == static_cast<std::size_t>(confirmed) ||
                received == static_cast<std::size_t>(confirmed) + 1)
        << received << " bytes for " << confirmed << " columns";
    for (int col = 0; col < confirmed; ++col) ASSERT_EQ(stored(col), Column(col)) << col;
}

// The controller sends its picture when the user starts it at the stick; a
// read that waited for it in vain saves nothing.
TEST_F(CommandLineTest, ReadSavesWhatTheControllerSendsOrEndsWhenTheWaitRunsOut) {
    struct Case {
        const char* what;
        bool stickSends;
        std::vector<std::string> options;
        int status;
        std::string says;
    };
    const std::string file = path("read.bin");
    const Case cases[] = {
        {"sent", true, {}, 0, "Картинка прочитана из контроллера и сохранена в " + file},
        {"waited_in_vain",
         false,
         {"--wait", "1"},
         1,
         "Контроллер не прислал картинку за 1 с; файл " + file + " не записан."},
    };
    for (const Case& c : cases) {
        QFile::remove(QString::fromStdString(file));
        stick->onDevice([](devices::StickDevice& s) {
            for (int a = 0; a < 255; ++a) s.store(a, Stored(a));
        });
        std::vector<std::string> arguments{"read", file};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        ProgramRun run(testsupport::ProgramPath("veltrope"), arguments, ErrorTo::Pipe, kRussian);
        // Said once the read listens, after it has cleared the line.
        ASSERT_TRUE(run.waitForError("нажмите кнопку на рукоятке")) << c.what << run.errorSoFar();
        if (c.stickSends) stick->onDevice([](devices::StickDevice& s) { s.sendPicture(); });
        const ProgramOutcome outcome = run.finish();
        EXPECT_EQ(outcome.exitStatus, c.status) << c.what << "\n" << outcome.err;
        EXPECT_TRUE(Holds(outcome.err, c.says)) << c.what << "\n" << outcome.err;
        QFile saved(QString::fromStdString(file));
        if (!c.stickSends) {
            EXPECT_FALSE(saved.exists()) << c.what;
            continue;
        }
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << c.what;
        const QByteArray bytes = saved.readAll();
        ASSERT_EQ(bytes.size(), 255) << c.what;
        for (int col = 0; col < 255; ++col)
            ASSERT_EQ(static_cast<std::uint8_t>(bytes[col]), Stored(col)) << c.what << col;
        EXPECT_TRUE(stick->received().empty()) << "a read sends nothing";
    }
}

// A command line that cannot run says why, then the usage, and touches no port.
TEST_F(CommandLineTest, AWrongCommandLineIsAUsageErrorWithTheUsage) {
    struct Case {
        std::vector<std::string> arguments;
        std::string why;
    };
    const std::string picture = pictureFile("picture.bin");
    const std::string shortFile = pictureFile("short.bin", 100);
    const std::string longFile = pictureFile("long.bin", 256);
    const std::string missing = path("missing.bin");
    const std::string folder = dir.path().toStdString();
    const Case cases[] = {
        {{"erase", picture}, "неизвестная команда erase"},
        {{"write"}, "команде write нужен один файл"},
        {{"read", "a.bin", "b.bin"}, "команде read нужен один файл"},
        {{"--speed", "9600", "write", picture}, "неизвестный параметр --speed"},
        {{"write", picture, "--port"}, "параметру --port нужно значение"},
        {{"--port", "ttyUSB0", "write", picture},
         "--port ttyUSB0: нужно имя COMn или путь к устройству"},
        {{"--baud", "fast", "write", picture}, "--baud fast: нужно число от 50 до 4000000"},
        {{"write", picture, "--wait", "5"}, "параметр --wait только для команды read"},
        {{"read", path("out.bin"), "--wait", "0"}, "--wait 0: нужно число от 1 до 3600"},
        {{"write", missing}, "файл " + missing + " не найден"},
        {{"write", shortFile}, shortFile + ": 100 байт, а в файле картинки их ровно 255"},
        {{"write", longFile}, longFile + ": 256 байт, а в файле картинки их ровно 255"},
        {{"write", folder}, folder + " — не файл картинки"},
        {{"read", folder}, folder + " — папка, а не файл"},
        {{"read", path("none/out.bin")}, "папки " + path("none") + " нет"},
    };
    for (const Case& c : cases) {
        const ProgramOutcome outcome = Run(c.arguments);
        EXPECT_EQ(outcome.exitStatus, 2) << c.why << "\n" << outcome.err;
        EXPECT_EQ(outcome.err.substr(0, outcome.err.find('\n') + 1), "veltrope: " + c.why + "\n");
        EXPECT_TRUE(Holds(outcome.err, "\nUsage: veltrope [--port COMn|PATH] [--baud N] write"))
            << outcome.err;
    }
    EXPECT_TRUE(stick->received().empty());
}

// The messages follow the locale: English under an English one, Russian as
// ever under C.
TEST_F(CommandLineTest, MessagesAreEnglishUnderAnEnglishLocaleAndRussianUnderC) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> environment;
        std::vector<std::string> says;
        bool russian;
    };
    const std::string file = path("read.bin");
    const Case cases[] = {
        {"en_US",
         {{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "en"}},
         {"\rRead [", " bytes/s",
          "Waiting for the picture from the controller (up to 1 s): press the button on the "
          "handle.",
          "The controller sent no picture in 1 s; file " + file + " not written."},
         false},
        {"C",
         {{"LANG", "C.UTF-8"}, {"LANGUAGE", ""}},
         {"\rЧтение [", " байт/с", "Ожидание картинки от контроллера (до 1 с)",
          "Контроллер не прислал картинку за 1 с; файл " + file + " не записан."},
         true},
    };
    for (const Case& c : cases) {
        auto environment = c.environment;
        // The locale alone chooses.
        for (const char* name : {"BRINGUP_LANG", "LC_ALL", "LC_MESSAGES"})
            environment.emplace_back(name, "");
        ProgramRun run(testsupport::ProgramPath("veltrope"), {"read", file, "--wait", "1"},
                       ErrorTo::Terminal, environment);
        const ProgramOutcome outcome = run.finish();
        EXPECT_EQ(outcome.exitStatus, 1) << c.what << "\n" << outcome.err;
        for (const std::string& text : c.says)
            EXPECT_TRUE(Holds(outcome.err, text)) << c.what << ": " << text << "\n" << outcome.err;
        EXPECT_EQ(QString::fromStdString(outcome.err)
                      .contains(QRegularExpression(QStringLiteral("[\\x{0400}-\\x{04FF}]"))),
                  c.russian)
            << c.what << "\n"
            << outcome.err;
    }
}

}  // namespace
}  // namespace veltrope
