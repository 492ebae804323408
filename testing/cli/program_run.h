// A kit program run as the user runs it from a shell, for the tests of its
// command line: its own process, standard error on a pipe or on a terminal
// (a pty) as the test chooses, Ctrl-C sent as the terminal sends it. No Qt.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct ProgramOutcome {
    int exitStatus = -1;  // the status it exited with; -1 when a signal ended it
    int signal = 0;       // the signal that ended it
    std::string out;      // standard output
    std::string err;      // standard error, as the terminal or pipe got it
};

class ProgramRun {
public:
    enum class ErrorTo { Pipe, Terminal };
    // Standard input: /dev/null, or a terminal (a pty) nobody types at.
    enum class InputFrom { Nothing, Terminal };

    // Starts `program` with `arguments`; `environment` is added to this
    // process's own (a BRINGUP_COMn that a test device set is inherited).
    // The program speaks Russian, the texts tests expect, whatever the
    // machine's locale, unless `environment` sets BRINGUP_LANG itself.
    ProgramRun(const std::string& program, const std::vector<std::string>& arguments,
               ErrorTo errorTo = ErrorTo::Pipe,
               const std::vector<std::pair<std::string, std::string>>& environment = {},
               InputFrom inputFrom = InputFrom::Nothing);
    ~ProgramRun();  // kills what still runs
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // Reads standard error until it holds `text` or the program has ended;
    // true when it holds it. Gives up after `limit`.
    bool waitForError(const std::string& text,
                      std::chrono::milliseconds limit = std::chrono::seconds(60));
    // What standard error has brought so far.
    const std::string& errorSoFar() const { return outcome_.err; }
    // Ctrl-C: SIGINT to the program.
    void interrupt();
    // Waits for the end, reading all output; a program still running after
    // `limit` is killed and reported as ended by SIGKILL.
    ProgramOutcome finish(std::chrono::milliseconds limit = std::chrono::seconds(120));

private:
    // Takes what the pipes have; false when both have closed.
    bool readSome(int timeoutMs);

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    int inputFd_ = -1;  // the input terminal's far end, kept open while the program runs
    ProgramOutcome outcome_;
};

// Where the kit's programs are in the build tree, from the test binary's own place.
std::string ProgramPath(const std::string& name);

}  // namespace testsupport
