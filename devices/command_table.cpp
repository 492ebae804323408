#include "command_table.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace devices {

const std::string& CommandArgs::operator[](std::size_t i) const {
    static const std::string kMissing;
    return i < words_.size() ? words_[i] : kMissing;
}

std::function<CommandReply(const CommandArgs&)> WithoutArgs(std::function<std::string()> run) {
    return [run = std::move(run)](const CommandArgs& args) -> CommandReply {
        if (!args.empty()) return std::nullopt;
        return run();
    };
}

std::optional<bool> OnOff(const CommandArgs& args) {
    if (args.size() != 1 || (args[0] != "on" && args[0] != "off")) return std::nullopt;
    return args[0] == "on";
}

std::string CommandTable::answer(const std::string& line) const {
    std::istringstream in(line);
    std::string name;
    if (!(in >> name)) return kUnknownCommand;
    if (names == CommandNames::AnyCase)
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    if (words.size() > maxArgs) return kUnknownCommand;

    const CommandArgs args(std::move(words));
    for (const Command& row : rows) {
        if (row.name != name) continue;
        if (CommandReply reply = row.run(args)) return *reply;
    }
    return kUnknownCommand;
}

std::string CommandTable::help() const {
    std::string text = about;
    for (const Command& row : rows) {
        if (row.help.empty()) continue;
        if (!text.empty()) text += '\n';
        std::string usage = std::string(indent, ' ') + row.name;
        if (!row.args.empty()) usage += ' ' + row.args;
        // A usage too long for its column still gets a blank before its help.
        usage.resize(std::max(column, usage.size() + 1), ' ');
        text += usage;
        for (const char c : row.help) {
            text += c;
            if (c == '\n') text += std::string(column, ' ');
        }
    }
    if (!notes.empty()) {
        if (!text.empty()) text += '\n';
        text += notes;
    }
    return text;
}

}  // namespace devices
