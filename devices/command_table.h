// A simulated device's terminal commands as the rows of one table. The same
// rows answer a typed line and make the help text, so the two cannot drift
// apart.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace devices {

// The words of a typed line after the command's name. A word past the last
// one typed reads as empty, as a missing argument does.
class CommandArgs {
public:
    CommandArgs() = default;
    explicit CommandArgs(std::vector<std::string> words) : words_(std::move(words)) {}
    std::size_t size() const { return words_.size(); }
    bool empty() const { return words_.empty(); }
    const std::string& operator[](std::size_t i) const;

private:
    std::vector<std::string> words_;
};

// A row's answer to its arguments: the reply to print, or nothing when the
// arguments are not this row's. The line then goes on to the next row of the
// same name and, past the last, is an unknown command.
using CommandReply = std::optional<std::string>;

struct Command {
    std::string name;  // the line's first word
    std::string args;  // what follows the name in help: "VALUE", "on|off", "[N]"
    // What the command does; a "\n" goes on under the same column. A row
    // without one answers but is not listed (one of many alike, as keys are).
    std::string help;
    std::function<CommandReply(const CommandArgs&)> run;
};

// The handler of a row that takes no arguments: a line with any is not its.
std::function<CommandReply(const CommandArgs&)> WithoutArgs(std::function<std::string()> run);

// "on" or "off" as the only argument, as true or false; nothing for anything else.
std::optional<bool> OnOff(const CommandArgs& args);

enum class CommandNames {
    Exact,    // "SEND" is not "send"
    AnyCase,  // a name typed in capitals is still the name (rows name it in lower case)
};

struct CommandTable {
    // The "{}" lets a device leave these out of its designated initializer
    // without a missing-initializer warning.
    std::string about{};  // help's lines before the rows
    std::vector<Command> rows{};
    std::string notes{};  // help's lines after the rows
    CommandNames names = CommandNames::Exact;
    // More words after the name than this make the line unknown, whatever
    // its row would say; with no limit a row reads the words it wants.
    std::size_t maxArgs = std::numeric_limits<std::size_t>::max();
    // Help lists a row as its name and args after `indent` blanks, then its
    // help from `column` on.
    std::size_t indent = 2;
    std::size_t column = 14;

    // The reply to a line typed at the terminal: that of the first row named
    // by the line's first word that takes its arguments, else kUnknownCommand.
    std::string answer(const std::string& line) const;
    std::string help() const;
};

inline constexpr const char* kUnknownCommand = "unknown command";

}  // namespace devices
