/*
 * Reads a tool's arguments into options, flags and plain words, checks number options against an
 * inclusive range, writes lines to standard error, and notes the first Ctrl-C. Parse produces an
 * Arguments that has, value and NumberOption then query. A wrong word ends parsing with a
 * UsageError, whose text UsageFailure prints together with the usage. InterruptWatch and
 * interrupted share one atomic flag: the SIGINT handler sets it, and each new watch clears it.
 */
#include "command_line.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace cli {

// A linear search over the flags in the order given; a flag given twice is stored twice, and
// either copy matches.
bool Arguments::has(const std::string& flag) const {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

// The pointer points into the map, so it stays valid only while this Arguments is alive and
// unchanged; an option that was never given yields nullptr.
const std::string* Arguments::value(const std::string& option) const {
    const auto it = values.find(option);
    return it == values.end() ? nullptr : &it->second;
}

Arguments Parse(int argc, char** argv, std::initializer_list<OptionSpec> options) {
    Arguments parsed;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // A word shorter than two characters, one without a leading dash, or "--" itself is kept
        // as a plain word: "-" and "" become words, and dashed words after "--" are still read as
        // options.
        if (word.size() < 2 || word[0] != '-' || word == "--") {
            parsed.words.push_back(word);
            continue;
        }
        // The name is everything before the first '=', or the whole word when there is none,
        // because substr takes npos as "to the end".
        const std::size_t equals = word.find('=');
        const std::string name = word.substr(0, equals);
        const auto known = std::find_if(options.begin(), options.end(),
                                        [&](const OptionSpec& o) { return name == o.name; });
        if (known == options.end())
            throw UsageError(QCoreApplication::translate("cli", "неизвестный параметр %1")
                                 .arg(QString::fromStdString(name)));
        if (!known->takesValue) {
            if (equals != std::string::npos)
                throw UsageError(
                    QCoreApplication::translate("cli", "параметр %1 не принимает значения")
                        .arg(QString::fromStdString(name)));
            parsed.flags.push_back(name);
            continue;
        }
        // "--wait=5" stores "5", and "--wait=" stores an empty value. "--wait 5" consumes the next
        // argv entry whatever it looks like. A repeated option overwrites its earlier value.
        if (equals != std::string::npos)
            parsed.values[name] = word.substr(equals + 1);
        else if (i + 1 < argc)
            parsed.values[name] = argv[++i];
        else
            throw UsageError(QCoreApplication::translate("cli", "параметру %1 нужно значение")
                                 .arg(QString::fromStdString(name)));
    }
    return parsed;
}

long NumberOption(const Arguments& arguments, const std::string& option, long fallback, long least,
                  long most) {
    const std::string* text = arguments.value(option);
    if (!text) return fallback;
    const QString given = QString::fromStdString(*text);
    bool ok = false;
    // Base 10 only, so "5s", "1e3" and "" fail to convert. Both bounds are inclusive: with least 1
    // and most 3600, 3600 passes and 3601 fails.
    const long number = given.toLong(&ok, 10);
    if (!ok || number < least || number > most)
        throw UsageError(QCoreApplication::translate("cli", "%1 %2: нужно число от %3 до %4")
                             .arg(QString::fromStdString(option), given)
                             .arg(least)
                             .arg(most));
    return number;
}

void Say(const QString& line) {
    // The newline is appended before encoding, and the flush makes the line appear at once even if
    // later output goes to another stream.
    const QByteArray bytes = (line + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

int UsageFailure(const char* program, const QString& why, const char* usage) {
    Say(QString::fromUtf8(program) + QStringLiteral(": ") + why);
    std::fputs(usage, stderr);
    return kUsage;
}

namespace {

std::atomic<bool> g_interrupted{false};
// The handler only stores into this flag, and a store is safe inside a signal handler only when
// the atomic is lock-free.
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void OnInterrupt(int) { g_interrupted.store(true); }

}  // namespace

InterruptWatch::InterruptWatch() {
    // Cleared so that a new command does not see an interrupt noted during an earlier one.
    g_interrupted.store(false);
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    // The handler goes with the first Ctrl-C: the second one is the default's.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

// Puts the default back whether or not the handler ever ran.
InterruptWatch::~InterruptWatch() { std::signal(SIGINT, SIG_DFL); }

bool InterruptWatch::interrupted() { return g_interrupted.load(); }

}  // namespace cli
