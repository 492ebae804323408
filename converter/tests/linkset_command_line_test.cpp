// Linkset's command line, run as the user runs it from a shell, against the
// simulated converter on a pty reached as COM1, its bytes taking their time.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "com_device.h"
#include "converter_device.h"
#include "program_run.h"

namespace {

using testsupport::ProgramOutcome;
using testsupport::ProgramRun;
using ErrorTo = ProgramRun::ErrorTo;
using Converter = testsupport::ComDevice<devices::ConverterDevice>;

// What the command prints for a converter at `address` with the default line
// on both sides but for its RS-232 rate, which the PC side runs at too.
std::string Settings(int address, unsigned long rate) {
    const std::string r = std::to_string(rate);
    const std::string none = "Бит четности отсутствует.";
    return "Адрес преобразователя: " + std::to_string(address) + "\nСкорость COM-порта: " + r +
           "\nRS-485 Скорость: 9600\nRS-485 Бит данных: 8\nRS-485 Паритет: " + none +
           "\nRS-485 Стоп бит: 1\nRS-232 Скорость: " + r +
           "\nRS-232 Бит данных: 8\nRS-232 Паритет: " + none + "\nRS-232 Стоп бит: 1\n";
}

class LinksetCommandLine : public ::testing::Test {
protected:
    void place(std::uint8_t address, unsigned long rate) {
        converter_.onDevice([&](devices::ConverterDevice& d) {
            d.setAddress(address);
            EXPECT_TRUE(d.setRs232Rate(rate)) << rate;
        });
    }
    void silence(bool silent) {
        converter_.onDevice([&](devices::ConverterDevice& d) { d.setSilent(silent); });
    }
    static ProgramOutcome run(const std::vector<std::string>& arguments,
                              ErrorTo errorTo = ErrorTo::Pipe) {
        ProgramRun program(testsupport::ProgramPath("linkset"), arguments, errorTo);
        return program.finish();
    }
    std::size_t requestsSent() {
        return converter_.received().size() / devices::ConverterDevice::kPacketSize;
    }

    Converter converter_{1};
};

// Found at its second rate, the converter is read back there, and the sweep
// ends once it answered instead of asking every address at every rate.
TEST_F(LinksetCommandLine, FindPrintsTheAddressTheRateAndTheSettingsItFound) {
    place(5, 4800);
    const ProgramOutcome outcome = run({"--port", "COM1", "find"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(outcome.out, Settings(5, 4800));
    EXPECT_EQ(outcome.err, "");
    EXPECT_LT(requestsSent(), 2u * 256);
}

TEST_F(LinksetCommandLine, ReadPrintsTheSettingsAtAKnownAddressAndRate) {
    place(200, 19200);
    const ProgramOutcome outcome = run({"read", "--address", "200", "--port=COM1", "--baud=19200"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(outcome.out, Settings(200, 19200));
    EXPECT_EQ(outcome.err, "");
}

// The search over every rate at one address stands in for the whole sweep,
// which takes a minute to find nothing.
TEST_F(LinksetCommandLine, NothingAnsweringEndsWithOneAndSaysWhatWasTried) {
    struct Case {
        bool silent;
        std::vector<std::string> arguments;
        const char* says;
    };
    const Case cases[] = {
        {true,
         {"--port", "COM1", "find", "--address", "37"},
         "Преобразователь с адресом 37 не ответил ни на одной скорости"},
        {false,
         {"--port", "COM1", "read", "--address", "5", "--baud", "9600"},
         "Преобразователь с адресом 5 не отвечает на скорости 9600 бит/с"},
        {false,
         {"--port", "COM1", "read", "--address", "37", "--baud", "19200"},
         "Преобразователь с адресом 37 не отвечает на скорости 19200 бит/с"},
        {false,
         {"--port", "/dev/bringup-no-such-port", "read", "--address", "37", "--baud", "9600"},
         "/dev/bringup-no-such-port: Попытка открыть несуществующий COM-порт"},
    };
    for (const Case& c : cases) {
        silence(c.silent);
        const ProgramOutcome outcome = run(c.arguments);
        EXPECT_EQ(outcome.exitStatus, 1) << c.says << "\n" << outcome.err;
        EXPECT_EQ(outcome.out, "") << c.says;
        EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
    }
}

TEST_F(LinksetCommandLine, AWrongCommandLineIsAUsageErrorThatSendsNothing) {
    struct Case {
        std::vector<std::string> arguments;
        std::string why;
    };
    const Case cases[] = {
        {{"frobnicate"}, "неизвестная команда frobnicate"},
        {{}, "нужна команда: find или read"},
        {{"find", "read"}, "лишнее слово read"},
        {{"find", "--speed", "9600"}, "неизвестный параметр --speed"},
        {{"find", "--baud"}, "параметру --baud нужно значение"},
        {{"read", "--baud", "9600"}, "команде read нужен параметр --address"},
        {{"read", "--address", "5"}, "команде read нужен параметр --baud"},
        {{"read", "--address", "256", "--baud", "9600"}, "--address 256: нужно число от 0 до 255"},
        {{"read", "--address", "x5", "--baud", "9600"}, "--address x5: нужно число от 0 до 255"},
        {{"read", "--address", "5", "--baud", "1000"},
         "--baud 1000: нужна скорость из списка 110, 300, 600, 1200, 2400, 4800, 9600, 14400, "
         "19200, 38400, 56000, 57600, 115200, 128000, 256000"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"--port", "COM1"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProgramOutcome outcome = run(arguments);
        EXPECT_EQ(outcome.exitStatus, 2) << c.why;
        EXPECT_EQ(outcome.out, "") << c.why;
        EXPECT_EQ(outcome.err.rfind("linkset: " + c.why + "\nUsage: linkset ", 0), 0u)
            << outcome.err;
    }
    EXPECT_EQ(requestsSent(), 0u);
}

TEST_F(LinksetCommandLine, CtrlCStopsAFindAsTheStopButtonDoesAndEndsWith130) {
    silence(true);
    ProgramRun program(testsupport::ProgramPath("linkset"), {"--port", "COM1", "find"},
                       ErrorTo::Terminal);
    ASSERT_TRUE(program.waitForError("Автонастройка параметров")) << program.errorSoFar();
    ASSERT_TRUE(converter_.waitForReceived(20 * devices::ConverterDevice::kPacketSize));
    program.interrupt();
    const ProgramOutcome outcome = program.finish();
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.exitStatus, 130) << outcome.err;
    EXPECT_NE(outcome.err.find("Остановлено (Ctrl-C)"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    // Stopped within the first of nine rates: STOP ends the sweep, not its rate.
    EXPECT_LT(requestsSent(), 256u);
}

TEST_F(LinksetCommandLine, TheProgressLineIsDrawnOnATerminalOnly) {
    place(5, 2400);
    for (const ErrorTo errorTo : {ErrorTo::Terminal, ErrorTo::Pipe}) {
        const bool terminal = errorTo == ErrorTo::Terminal;
        const ProgramOutcome outcome = run({"--port", "COM1", "find"}, errorTo);
        EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
        EXPECT_EQ(outcome.out, Settings(5, 2400)) << terminal;
        if (terminal) {
            EXPECT_EQ(outcome.err.rfind("\rАвтонастройка параметров [", 0), 0u) << outcome.err;
            // Cleared before the outcome, so that nothing of it stays on the screen.
            const std::string cleared = "\r\x1b[K";
            EXPECT_EQ(outcome.err.substr(outcome.err.size() - cleared.size()), cleared);
        } else {
            EXPECT_EQ(outcome.err, "");
        }
    }
}

// Without a window there is no box to show the loss in: it goes to standard
// error, and the program ends instead of being ended.
TEST_F(LinksetCommandLine, APortThatGoesAwayDuringAFindEndsItWithOne) {
    silence(true);
    ProgramRun program(testsupport::ProgramPath("linkset"), {"--port", "COM1", "find"});
    ASSERT_TRUE(converter_.waitForReceived(10 * devices::ConverterDevice::kPacketSize));
    converter_.unplug();
    const ProgramOutcome outcome = program.finish();
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.exitStatus, 1) << outcome.err;
    EXPECT_NE(outcome.err.find("COM-порт отключен"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.out, "");
}

}  // namespace
