/*
 * Checks Parse, NumberOption and InterruptWatch against a fixed set of two value options and one
 * flag. ParseWords builds an argv whose slot 0 is a program name that Parse skips, followed by the
 * given words. Each wrong input is checked by the exact text of the UsageError it raises.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

const std::initializer_list<cli::OptionSpec> kOptions{
    {"--chip", true}, {"--quiet", false}, {"--wait", true}};

cli::Arguments ParseWords(std::vector<std::string> words) {
    // The pointers reference the strings in `words`, which outlive the Parse call because they
    // belong to this function's parameter.
    std::vector<char*> argv{const_cast<char*>("tool")};
    for (auto& w : words) argv.push_back(w.data());
    return cli::Parse(static_cast<int>(argv.size()), argv.data(), kOptions);
}

TEST(CommandLine, OptionsStandAnywhereAmongTheWords) {
    const auto a = ParseWords({"read", "--chip", "24C16", "out.bin", "--quiet", "--wait=5"});
    EXPECT_EQ(a.words, (std::vector<std::string>{"read", "out.bin"}));
    EXPECT_EQ(*a.value("--chip"), "24C16");
    EXPECT_EQ(*a.value("--wait"), "5");
    EXPECT_TRUE(a.has("--quiet"));
    EXPECT_EQ(a.value("--adapter"), nullptr);
    // A lone dash is a word (a file named so), as is everything a value takes.
    const auto b = ParseWords({"--chip", "--quiet", "-"});
    // "--chip" consumes the next word as its value even though that word looks like an option, so
    // "--quiet" is not set as a flag here.
    EXPECT_EQ(*b.value("--chip"), "--quiet");
    EXPECT_FALSE(b.has("--quiet"));
    EXPECT_EQ(b.words, std::vector<std::string>{"-"});
}

TEST(CommandLine, AWrongOptionIsAUsageErrorThatNamesIt) {
    struct Case {
        std::vector<std::string> words;
        const char* message;
    };
    const Case cases[] = {
        {{"read", "--chp", "24C16"}, "неизвестный параметр --chp"},
        {{"read", "--chip"}, "параметру --chip нужно значение"},
        {{"--quiet=yes"}, "параметр --quiet не принимает значения"},
    };
    for (const Case& c : cases) {
        try {
            ParseWords(c.words);
            // Reaching this line means Parse accepted a wrong command line.
            ADD_FAILURE() << c.message;
        } catch (const cli::UsageError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(CommandLine, ANumberOptionTakesOnlyWholeNumbersInItsRange) {
    EXPECT_EQ(cli::NumberOption(ParseWords({}), "--wait", 60, 1, 3600), 60);
    EXPECT_EQ(cli::NumberOption(ParseWords({"--wait", "3600"}), "--wait", 60, 1, 3600), 3600);
    // "0" and "3601" fall outside 1..3600; "5s", "1e3" and "" are not whole decimals; "-1"
    // converts but is below the least value.
    for (const char* bad : {"0", "3601", "5s", "", "-1", "1e3"}) {
        try {
            cli::NumberOption(ParseWords({"--wait", bad}), "--wait", 60, 1, 3600);
            ADD_FAILURE() << bad;
        } catch (const cli::UsageError& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("--wait ") + bad + ": нужно число от 1 до 3600");
        }
    }
}

TEST(CommandLine, CtrlCIsNotedOnceAndTheNextOneIsTheDefaults) {
    {
        cli::InterruptWatch watch;
        EXPECT_FALSE(cli::InterruptWatch::interrupted());
        // With SA_RESETHAND, the handler sets the flag and the kernel restores the default action,
        // which the sigaction query below confirms.
        std::raise(SIGINT);
        EXPECT_TRUE(cli::InterruptWatch::interrupted());
        struct sigaction now {};
        sigaction(SIGINT, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL);
    }
    // Constructing a new watch clears the flag left over from the previous block.
    cli::InterruptWatch again;
    EXPECT_FALSE(cli::InterruptWatch::interrupted()) << "a new command starts afresh";
}

}  // namespace
