/*
 * Chooses and holds the port space that Out32 and Inp32 reach, from the BRINGUP_IOPORTS setting,
 * and parses that setting into a hardware or simulated space. TakePortsAndDropPrivileges is meant
 * to run first: it picks the space, lets the hardware space take its ports while rights remain,
 * then gives up privileges. Otherwise CurrentPortSpace chooses lazily at the first access. A space
 * installed through SetPortSpaceForTesting overrides both, and a bad setting becomes a PortError
 * that is raised again at every access.
 */
#include "portio.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <vector>

#include "hardware_space.h"
#include "simulated_space.h"

extern char** environ;

// Marks a form for the programs' translations: lupdate reads the mark, and
// this layer stays free of Qt.
#define QT_TRANSLATE_NOOP(scope, text) text

namespace portio {

namespace {

// Matched as a prefix of the setting, so "sim" and "sim:..." pass here, while "simx" is rejected
// by the colon check that follows.
constexpr std::string_view kSimulated = "sim";
constexpr std::string_view kLogOption = "log=";

// chosen owns the space picked from the setting; testing, when non-null, is borrowed and takes
// precedence over it.
struct Selection {
    std::unique_ptr<PortSpace> chosen;
    PortSpace* testing = nullptr;
};

Selection& CurrentSelection() {
    static Selection selection;
    return selection;
}

// A decimal or 0x-hexadecimal number up to `max`.
std::optional<unsigned> Number(std::string_view text, unsigned max) {
    // Hexadecimal is taken only when digits follow the prefix. "0x" alone stays base 10:
    // from_chars stops after the "0" and the end check rejects it. With max 0xFF, "0x5a" gives 90
    // and "256" gives nullopt, and a sign or trailing text fails too.
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > max)
        return std::nullopt;
    return value;
}

// Every form whole, the setting as %1: a translation puts each part where it reads well.
constexpr const char* kUnknownSpace = QT_TRANSLATE_NOOP(
    "portio",
    "BRINGUP_IOPORTS=\"%1\": неизвестное пространство портов; ожидается пусто (порты "
    "компьютера) или sim[:порт=байт,...][,log=-|,log=файл]");

// The setting becomes %1 and each entry of `more` the next part, so a form's %2 and %3 line up
// with them.
[[noreturn]] void BadSetting(const char* form, std::string_view setting,
                             std::initializer_list<std::string> more = {}) {
    std::vector<std::string> parts{std::string(setting)};
    parts.insert(parts.end(), more);
    throw PortError({form, std::move(parts)});
}

// Checked before any space is chosen, so an out-of-range port reports itself even under a bad
// setting.
Port CheckedPort(int port) {
    if (port < 0 || port > 0xFFFF)
        throw PortError({QT_TRANSLATE_NOOP(
                             "portio", "Порта ввода-вывода %1 нет: порты нумеруются от 0 до 65535"),
                         {std::to_string(port)}});
    return static_cast<Port>(port);
}

}  // namespace

// Copies the form and replaces %1..%9 with parts 0..8. A %N with no such part is copied as
// written. E.g. form "%1 (0x%2)" with parts {"888", "378"} gives "888 (0x378)".
std::string Message::text() const {
    std::string text;
    for (const char* c = form; *c; ++c) {
        // Computed before the checks, but used only once c[1] is known to be a digit from 1 to 9.
        const std::size_t part = static_cast<std::size_t>(c[1] - '1');
        if (c[0] == '%' && c[1] >= '1' && c[1] <= '9' && part < parts.size()) {
            text += parts[part];
            ++c;
        } else {
            text += *c;
        }
    }
    return text;
}

std::unique_ptr<PortSpace> PortSpaceFromSetting(std::string_view setting) {
    // An empty setting means the hardware space. Since takeAccess is not called here, each port is
    // asked for at its first access.
    if (setting.empty()) return std::make_unique<HardwarePortSpace>();
    if (setting.substr(0, kSimulated.size()) != kSimulated) BadSetting(kUnknownSpace, setting);
    std::string_view options = setting.substr(kSimulated.size());
    // After "sim" only nothing or a colon may follow, so "sim:" with no options behaves like
    // "sim".
    if (!options.empty() && options[0] != ':') BadSetting(kUnknownSpace, setting);
    if (!options.empty()) options.remove_prefix(1);

    auto space = std::make_unique<SimulatedPortSpace>();
    // Every item between commas counts: "sim:120=1," has an empty one, and that is a mistake.
    for (bool more = !options.empty(); more;) {
        // Splits at the first comma. The last item is the rest of the string, and after it `more`
        // turns false.
        const std::size_t comma = options.find(',');
        const std::string_view item = options.substr(0, comma);
        more = comma != std::string_view::npos;
        if (more) options.remove_prefix(comma + 1);

        // Items apply in order, so a later log= replaces an earlier one and a later preset of the
        // same port wins.
        if (item.substr(0, kLogOption.size()) == kLogOption) {
            const std::string path(item.substr(kLogOption.size()));
            if (path.empty())
                BadSetting(QT_TRANSLATE_NOOP("portio",
                                             "BRINGUP_IOPORTS=\"%1\": у log= нет файла; ожидается "
                                             "пусто (порты компьютера) или "
                                             "sim[:порт=байт,...][,log=-|,log=файл]"),
                           setting);
            // stderr is not owned, so the raw-pointer setLog is used.
            if (path == "-") {
                space->setLog(&std::cerr);
                continue;
            }
            // Opened for appending, so logs of several runs accumulate in one file.
            auto file = std::make_unique<std::ofstream>(path, std::ios::app);
            if (!*file)
                BadSetting(QT_TRANSLATE_NOOP("portio",
                                             "BRINGUP_IOPORTS=\"%1\": файл %2: %3; ожидается "
                                             "пусто (порты компьютера) или "
                                             "sim[:порт=байт,...][,log=-|,log=файл]"),
                           setting, {path, std::strerror(errno)});
            space->setLog(std::move(file));
            continue;
        }
        const std::size_t equals = item.find('=');
        // An item without '=' has no value and is rejected, and so is "=5" with its empty port.
        // E.g. "0x378=0x5A" presets port 888 to 90.
        const auto port = Number(item.substr(0, equals), 0xFFFF);
        const auto value =
            equals == std::string_view::npos ? std::nullopt : Number(item.substr(equals + 1), 0xFF);
        if (!port || !value)
            BadSetting(QT_TRANSLATE_NOOP("portio",
                                         "BRINGUP_IOPORTS=\"%1\": непонятно \"%2\" (порт 0..65535 "
                                         "= байт 0..255, десятичные или 0x...); ожидается пусто "
                                         "(порты компьютера) или "
                                         "sim[:порт=байт,...][,log=-|,log=файл]"),
                       setting, {std::string(item)});
        space->preset(static_cast<Port>(*port), static_cast<std::uint8_t>(*value));
    }
    return space;
}

// Order matters: the setting is read and the hardware ports are taken before dropPrivileges,
// because after it neither ioperm nor opening /dev/port can be granted again.
bool TakePortsAndDropPrivileges(const char* program, std::initializer_list<Port> ports,
                                PortSystem& system, std::ostream& err) {
    std::string setting;
    if (system.startedPrivileged()) {
        // Whoever started the program chose its environment: with the right
        // the program holds, a log file or another device of theirs would be
        // opened on their behalf.
        std::vector<std::string> ignored;
        // Names are gathered here and unset in a second loop, because unsetenv changes the environ
        // array this loop walks. A BRINGUP_ variable with an empty value is left in place and not
        // reported.
        for (char** entry = environ; *entry; ++entry) {
            const std::string_view variable(*entry);
            const std::size_t equals = variable.find('=');
            if (variable.rfind("BRINGUP_", 0) == 0 && equals != std::string_view::npos &&
                equals + 1 < variable.size())
                ignored.emplace_back(variable.substr(0, equals));
        }
        std::string names;
        for (const std::string& name : ignored) {
            ::unsetenv(name.c_str());
            // Joined as "A, B" for the single warning line.
            names += (names.empty() ? "" : ", ") + name;
        }
        if (!names.empty())
            err << program
                << ": программа запущена с повышенными правами, поэтому настройки не учитываются: "
                << names << "; работа идёт с портами компьютера.\n";
    } else if (const char* value = std::getenv(kSettingVariable)) {
        setting = value;
    }

    Selection& selection = CurrentSelection();
    // Drops any earlier choice, so a second call starts over.
    selection.chosen.reset();
    if (setting.empty()) {
        auto hardware = std::make_unique<HardwarePortSpace>(system);
        // takeAccess must run here, before the drop below. The refusals it records are reported
        // later, at each access to those ports.
        hardware->takeAccess(ports);
        selection.chosen = std::move(hardware);
    } else {
        // A bad setting stays unchosen, so that each access reports it.
        try {
            selection.chosen = PortSpaceFromSetting(setting);
        } catch (const PortError&) {
        }
    }

    // Reached on every path, including simulated and bad settings, so the process does not go on
    // holding its starting rights. On failure the caller must stop.
    if (const int error = system.dropPrivileges()) {
        err << program << ": не удалось отказаться от прав процесса (" << std::strerror(error)
            << "), программа не запускается.\n";
        return false;
    }
    return true;
}

PortSpace& CurrentPortSpace() {
    Selection& selection = CurrentSelection();
    // A test space wins even over a choice already made.
    if (selection.testing) return *selection.testing;
    // Reached without TakePortsAndDropPrivileges, or after a bad setting left chosen empty. The
    // space is built now and, for the hardware, each port is asked for at its first access.
    if (!selection.chosen) {
        const char* setting = std::getenv(kSettingVariable);
        // A bad setting is not kept: each access reports it again.
        selection.chosen = PortSpaceFromSetting(setting ? setting : "");
    }
    return *selection.chosen;
}

void SetPortSpaceForTesting(PortSpace* space) {
    Selection& selection = CurrentSelection();
    selection.testing = space;
    // Clearing the test space also forgets the chosen one, so the next access reads the variable
    // again.
    if (!space) selection.chosen.reset();
}

void Out32(int port, int value) {
    const Port checked = CheckedPort(port);
    // Only the low byte is written: 0x1A5 writes 0xA5, and -1 writes 0xFF.
    CurrentPortSpace().write(checked, static_cast<std::uint8_t>(value & 0xFF));
}

int Inp32(int port) {
    const Port checked = CheckedPort(port);
    // The byte widens to int, so the result is always 0..255.
    return CurrentPortSpace().read(checked);
}

}  // namespace portio
