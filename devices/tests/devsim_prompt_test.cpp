// devsim as a demo starts it: one devsim may run another (a board under a
// simulator), and only the one whose input is a terminal can be typed at.
#include <gtest/gtest.h>

#include <string>

#include "program_run.h"

namespace {

using testsupport::ProgramRun;

TEST(Devsim, AsksForTypingOnlyWhereItReadsATerminal) {
    for (const auto input : {ProgramRun::InputFrom::Terminal, ProgramRun::InputFrom::Nothing}) {
        const bool terminal = input == ProgramRun::InputFrom::Terminal;
        SCOPED_TRACE(terminal ? "a terminal" : "no terminal");
        ProgramRun run(testsupport::ProgramPath("devsim"), {"stick", "--run", "/bin/true"},
                       ProgramRun::ErrorTo::Pipe, {}, input);
        const auto outcome = run.finish();
        EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
        EXPECT_NE(outcome.out.find("stick: serial port"), std::string::npos) << outcome.out;
        EXPECT_EQ(outcome.out.find("type 'help'") != std::string::npos, terminal) << outcome.out;
    }
}

}  // namespace
