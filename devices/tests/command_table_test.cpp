// A device's command table on a device of its own: which row a typed line
// reaches and with what, what no row takes, and help made from the rows.
#include "command_table.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "simulated_device.h"

namespace devices::testing {
namespace {

constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

// The reply of a row that shows what reached it: its tag, then each argument
// in brackets.
std::function<CommandReply(const CommandArgs&)> Echo(std::string tag) {
    return [tag](const CommandArgs& args) -> CommandReply {
        std::string reply = tag;
        for (std::size_t i = 0; i < args.size(); ++i) reply += "[" + args[i] + "]";
        return reply;
    };
}

CommandTable Rows(CommandNames names = CommandNames::Exact, std::size_t maxArgs = kNoLimit) {
    return {
        .about = "Recorder: keeps what its commands were given.",
        .rows =
            {
                {"keep", "WORD...", "keep the words", Echo("keep")},
                {"mode", "on|off", "record or pause",
                 [](const CommandArgs& args) -> CommandReply {
                     const auto on = OnOff(args);
                     if (!on) return std::nullopt;
                     return *on ? "recording" : "paused";
                 }},
                {"mode", "auto", "record while bytes come,\nthe rest pause",
                 [](const CommandArgs& args) -> CommandReply {
                     if (args.size() != 1 || args[0] != "auto") return std::nullopt;
                     return "recording while bytes come";
                 }},
                {"count", "", "", WithoutArgs([] { return "3 kept"; })},
                {"state", "", "show what was kept", WithoutArgs([] { return "a b c"; })},
                // The second of a name only sees what the first declined.
                {"state", "", "", Echo("second")},
                {"forget", "EVERYTHING NOW", "drop what was kept", Echo("forget")},
            },
        .notes = "Words are kept as typed.",
        .names = names,
        .maxArgs = maxArgs,
        .indent = 2,
        .column = 16,
    };
}

class Recorder : public SimulatedDevice {
public:
    explicit Recorder(CommandTable commands) { setCommands(std::move(commands)); }
    void onBytes(const std::uint8_t*, std::size_t) override {}
};

struct LineCase {
    const char* line;
    std::string reply;
    CommandNames names = CommandNames::Exact;
    std::size_t maxArgs = kNoLimit;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }

class CommandTableLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandTableLines, LineReachesTheRowThatTakesIt) {
    Recorder device(Rows(GetParam().names, GetParam().maxArgs));
    EXPECT_EQ(device.command(GetParam().line), GetParam().reply);
}

INSTANTIATE_TEST_SUITE_P(Dispatch, CommandTableLines,
                         ::testing::Values(LineCase{"keep a b", "keep[a][b]"},
                                           LineCase{" keep\ta   0x1F \r", "keep[a][0x1F]"},
                                           LineCase{"keep", "keep"},
                                           LineCase{"mode on", "recording"},
                                           LineCase{"mode off", "paused"},
                                           LineCase{"mode auto", "recording while bytes come"},
                                           LineCase{"count", "3 kept"}, LineCase{"state", "a b c"},
                                           LineCase{"state now", "second[now]"},
                                           LineCase{"forget it all", "forget[it][all]"}));

INSTANTIATE_TEST_SUITE_P(Unknown, CommandTableLines,
                         ::testing::Values(LineCase{"jump", kUnknownCommand},
                                           LineCase{"", kUnknownCommand},
                                           LineCase{"  \t", kUnknownCommand},
                                           // Every row of the name declines.
                                           LineCase{"mode maybe", kUnknownCommand},
                                           LineCase{"mode on off", kUnknownCommand},
                                           LineCase{"count 2", kUnknownCommand},
                                           // "help" is the whole line, as typed.
                                           LineCase{" help", kUnknownCommand},
                                           LineCase{"HELP", kUnknownCommand},
                                           LineCase{"KEEP a", kUnknownCommand}));

INSTANTIATE_TEST_SUITE_P(
    Rules, CommandTableLines,
    ::testing::Values(LineCase{"KEEP A", "keep[A]", CommandNames::AnyCase},
                      LineCase{"Mode ON", kUnknownCommand, CommandNames::AnyCase},
                      LineCase{"HELP", kUnknownCommand, CommandNames::AnyCase},
                      LineCase{"keep a", "keep[a]", CommandNames::Exact, 1},
                      // Past the limit no row sees the line.
                      LineCase{"keep a b", kUnknownCommand, CommandNames::Exact, 1},
                      LineCase{"state now", kUnknownCommand, CommandNames::Exact, 0}));

TEST(CommandTableHelp, ListsTheRowsBetweenAboutAndNotes) {
    const std::string help =
        "Recorder: keeps what its commands were given.\n"
        "  keep WORD...  keep the words\n"
        "  mode on|off   record or pause\n"
        "  mode auto     record while bytes come,\n"
        "                the rest pause\n"
        "  state         show what was kept\n"
        "  forget EVERYTHING NOW drop what was kept\n"
        "Words are kept as typed.";
    Recorder device(Rows());
    EXPECT_EQ(device.help(), help);
    EXPECT_EQ(device.command("help"), help);
}

TEST(CommandTableHelp, LaysOutWhatTheTableHas) {
    const Command keep{"keep", "WORD", "keep a word", Echo("keep")};
    struct Case {
        CommandTable table;
        std::string help;
    };
    const Case cases[] = {
        {{}, ""},
        {{.about = "nothing to see"}, "nothing to see"},
        {{.rows = {keep}, .indent = 0, .column = 10}, "keep WORD keep a word"},
        {{.rows = {keep, keep}, .notes = "Last.\n", .indent = 0, .column = 12},
         "keep WORD   keep a word\nkeep WORD   keep a word\nLast.\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.table.help(), c.help);
}

}  // namespace
}  // namespace devices::testing
