// devsim: runs one simulated device on its transport (a fresh pseudo-terminal,
// or a UDP port on the loopback), optionally starts a program (pointed at a
// serial device through BRINGUP_COMn), and passes the lines typed at the
// terminal to the device.
//
//   devsim <device> [--com N | --port N] [--no-wire-time] [--usb-latency MS]
//          [--do LINE]... [--run PROGRAM ARGS...]
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "all_devices.h"
#include "program_info.h"

// posix_spawnp gets this environment, so the program inherits BRINGUP_COMn, which is set just
// before the spawn.
extern char** environ;

namespace {

// Only the handler sets this flag. The main loop checks it on every pass, and a signal cuts poll
// short, so the loop notices soon.
volatile sig_atomic_t gInterrupted = 0;
void OnInterrupt(int) { gInterrupted = 1; }

// Prints usage and the built-in devices. It returns 2, the exit code for a bad command line, in
// both branches.
int ListDevices(std::ostream& out) {
    out << "usage: devsim <device> [--com N | --port N] [--no-wire-time] [--usb-latency MS]\n"
           "              [--do LINE]... [--run PROGRAM ARGS...]\n"
           "  --com N         the COMn a serial device is reached as (default 1)\n"
           "  --port N        the UDP port a network device binds (default: its own, else\n"
           "                  any free one)\n"
           "  --no-wire-time  a serial device's bytes arrive the moment they are written;\n"
           "                  without it each byte takes its time on the line at the speed\n"
           "                  and frame the program set, both ways, as on a real line\n"
           "  --usb-latency MS  a serial device's bytes reach the program as through a USB\n"
           "                  adapter: held, and handed over in bursts about every MS ms\n"
           "                  (1 to 1000; an FTDI adapter: 16, or 1 in low-latency mode)\n"
           "  --do LINE       a terminal command given to the device before anything else\n";
    const auto all = devices::AllDevices();
    if (all.empty()) {
        out << "no devices are built in\n";
        return 2;
    }
    out << "devices:\n";
    for (const auto& d : all)
        out << "  " << d.name << "  " << d.description
            << (d.transport == devices::Transport::Udp ? " (UDP)" : " (serial)") << "\n";
    return 2;
}

struct Options {
    std::string device;
    std::optional<int> com;
    std::optional<std::uint16_t> port;
    bool wireTime = true;
    std::optional<int> usbLatencyMs;
    std::vector<std::string> run;       // program and its arguments
    std::vector<std::string> commands;  // --do lines, in order
};

// argv[1] is the device name. Anything unknown, an option missing its value, or a number with
// trailing characters or out of range (such as "--com 0", "--com 3x" or "--port 70000") gives
// nullopt. A repeated option overwrites the earlier value, while --do lines accumulate.
std::optional<Options> Parse(int argc, char** argv) {
    if (argc < 2) return std::nullopt;
    Options o;
    o.device = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--com" && i + 1 < argc) {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || n < 1 || n > 255) return std::nullopt;
            o.com = static_cast<int>(n);
        } else if (arg == "--port" && i + 1 < argc) {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || n < 0 || n > 65535) return std::nullopt;
            o.port = static_cast<std::uint16_t>(n);
        } else if (arg == "--usb-latency" && i + 1 < argc) {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || n < 1 || n > 1000) return std::nullopt;
            o.usbLatencyMs = static_cast<int>(n);
        } else if (arg == "--no-wire-time") {
            o.wireTime = false;
        } else if (arg == "--do" && i + 1 < argc) {
            o.commands.push_back(argv[++i]);
        } else if (arg == "--run" && i + 1 < argc) {
            // Every word after --run belongs to the program, even words that look like devsim
            // options.
            o.run.assign(argv + i + 1, argv + argc);
            break;
        } else {
            return std::nullopt;
        }
    }
    return o;
}

// Searches PATH for command[0] and returns the child's pid, or -1 after printing why it failed.
// The caller passes only a non-empty command.
pid_t Start(const std::vector<std::string>& command) {
    std::vector<char*> args;
    for (const auto& a : command) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int err = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (err != 0) {
        std::cerr << "devsim: cannot start " << command[0] << ": " << std::strerror(err) << "\n";
        return -1;
    }
    return pid;
}

}  // namespace

int main(int argc, char** argv) {
    // A non-negative result ends devsim with that code before any parsing.
    if (const int code = bringup::AnswerInfoOption(argc, argv); code >= 0) return code;
    const auto options = Parse(argc, argv);
    if (!options) return ListDevices(std::cerr);
    const devices::DeviceEntry* entry = nullptr;
    const auto all = devices::AllDevices();
    // There is no break, so when two entries share a name, the last one is used.
    for (const auto& d : all)
        if (d.name == options->device) entry = &d;
    if (!entry) {
        std::cerr << "devsim: no device named '" << options->device << "'\n";
        return ListDevices(std::cerr);
    }

    // Any transport other than Pty is treated as UDP by the checks below.
    const bool serial = entry->transport == devices::Transport::Pty;
    // wireTime defaults to true, so only an explicit --no-wire-time fails this check.
    if (!serial && !options->wireTime) {
        std::cerr << "devsim: " << entry->name
                  << " is reached over UDP, where --no-wire-time has no meaning\n";
        return 2;
    }
    if (!serial && options->usbLatencyMs) {
        std::cerr << "devsim: " << entry->name
                  << " is reached over UDP, where --usb-latency has no meaning\n";
        return 2;
    }
    if ((serial && options->port) || (!serial && options->com)) {
        std::cerr << "devsim: " << entry->name << " is reached "
                  << (serial ? "as a serial port: --com, not --port"
                             : "over UDP: --port, not --com")
                  << "\n";
        return 2;
    }

    // The zero-initialized sigaction has an empty mask and no flags.
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;  // no SA_RESTART: poll returns and the loop ends
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    std::unique_ptr<devices::DeviceRunner> runner;
    try {
        // Uses the given port or the entry's default; the latency is 0 ms when --usb-latency is
        // absent.
        runner = devices::StartDevice(
            *entry, options->port.value_or(entry->defaultPort),
            options->wireTime ? devices::WireTime::On : devices::WireTime::Off,
            devices::Delivery{std::chrono::milliseconds(options->usbLatencyMs.value_or(0))});
    } catch (const std::exception& e) {
        std::cerr << "devsim: cannot start " << entry->name << ": " << e.what() << "\n";
        return 1;
    }
    std::cout << entry->name << ": " << (serial ? "serial port " : "") << runner->address() << "\n";
    // What the device reports comes from its own thread: one whole line per write.
    runner->setLog([](const std::string& line) { std::cout << (line + "\n") << std::flush; });
    // The --do lines run after the log is set, so any reports they cause are printed. They also
    // run before the program starts.
    for (const std::string& line : options->commands) {
        const std::string reply = runner->command(line);
        if (!reply.empty()) std::cout << reply << "\n";
    }
    // The default is COM1; the mapping line is printed only when --com was given.
    const int com = options->com.value_or(1);
    if (options->com) std::cout << "COM" << com << " -> " << runner->address() << "\n";

    pid_t child = -1;
    if (!options->run.empty()) {
        if (serial)
            setenv(("BRINGUP_COM" + std::to_string(com)).c_str(), runner->address().c_str(), 1);
        child = Start(options->run);
        // Returning destroys the runner, whose destructor stops its thread.
        if (child < 0) return 1;
    }
    // Only the devsim that reads a terminal asks for typing: one started under
    // another (two devices in one demo) has its input elsewhere.
    if (isatty(STDIN_FILENO)) std::cout << "type 'help' for the device's commands, 'quit' to end\n";
    std::cout << std::flush;

    int exitCode = 0;
    bool stdinOpen = true;
    std::string pending;
    while (!gInterrupted) {
        if (child > 0) {
            int status = 0;
            // WNOHANG keeps the loop serving the terminal. The program's exit status becomes
            // devsim's, or 1 if a signal killed it.
            if (waitpid(child, &status, WNOHANG) == child) {
                child = -1;
                exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
                break;
            }
        }
        // Without a program to serve, the end of input is the end of the run.
        if (!stdinOpen && child < 0) break;
        pollfd in{STDIN_FILENO, POLLIN, 0};
        // With stdin closed, poll watches no descriptor and acts as a 200 ms pause between checks
        // of the child and the interrupt flag.
        const int r = poll(&in, stdinOpen ? 1 : 0, 200);
        // Timeouts and interrupted polls go back to check the child and the flag.
        if (r <= 0) continue;
        char chunk[512];
        const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
        // End of input or a read error closes stdin for good. After that, the loop goes on only
        // while a child runs.
        if (n <= 0) {
            stdinOpen = false;
            continue;
        }
        // pending carries a partial line across reads; for example, "sta" followed by "te\r\n"
        // gives the command "state".
        pending.append(chunk, static_cast<std::size_t>(n));
        std::size_t eol;
        bool quit = false;
        while (!quit && (eol = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            // A trailing CR from CRLF input is dropped, and blank lines are skipped.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;
            // Lines after "quit" in the same read are never run.
            if (line == "quit") {
                quit = true;
                break;
            }
            const std::string reply = runner->command(line);
            if (!reply.empty())
                std::cout << reply << (reply.back() == '\n' ? "" : "\n") << std::flush;
        }
        if (quit) break;
    }
    // When the loop ends through quit, a signal or end of input, a running program gets SIGTERM
    // and is reaped. The exit code stays 0 in that case.
    if (child > 0) {
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
    }
    return exitCode;
}
