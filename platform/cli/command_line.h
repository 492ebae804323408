// What the tools that can work without a window share on the command line:
// exit statuses, options, messages on standard error, and Ctrl-C.
#pragma once

#include <QString>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

// The exit statuses every command line of the kit keeps to.
enum ExitStatus {
    kDone = 0,
    kFailed = 1,  // the device, the line or the data said no
    kUsage = 2,   // the command line itself is wrong
    kInterrupted = 130,
};

// Started with any argument, a tool works on the command line and opens no window.
inline bool WantsCommandLine(int argc) { return argc > 1; }

struct OptionSpec {
    const char* name;  // with its dashes: "--chip"
    bool takesValue;
};

// A command line read against its options: "--name value", "--name=value"
// and flags may stand anywhere among the words.
struct Arguments {
    std::map<std::string, std::string> values;
    std::vector<std::string> flags;
    std::vector<std::string> words;  // everything that is no option, in order

    bool has(const std::string& flag) const;
    const std::string* value(const std::string& option) const;
};

// A command line that cannot be run as it stands; what() says why, in the user's words.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// Reads argv[1..argc); throws UsageError for an unknown option or a missing value.
Arguments Parse(int argc, char** argv, std::initializer_list<OptionSpec> options);

// A decimal number within [least, most]; throws UsageError naming the option otherwise.
long NumberOption(const Arguments& arguments, const std::string& option, long fallback, long least,
                  long most);

// One line on standard error, in UTF-8.
void Say(const QString& line);

// "program: why\n" and the usage on standard error; returns kUsage.
int UsageFailure(const char* program, const QString& why, const char* usage);

// Ctrl-C asks the running command to stop, as the window's stop button does;
// a second Ctrl-C ends the program at once, for a stop that does not come.
class InterruptWatch {
public:
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    static bool interrupted();
};

}  // namespace cli
