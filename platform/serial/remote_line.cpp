// Remote lines: RFC 2217 through libgensio's client. The port itself is the
// slave of a pty of our own, so time-outs, purges, wakes and exclusive opens
// work as on any local line; one gensio thread carries the master's bytes to
// the server and back, and the line layer sends settings, modem lines and
// break as COM-PORT-OPTION commands. When the connection drops the master
// closes, and the port reads as a device that has gone away.
#include "remote_line.h"

#include <fcntl.h>
#include <gensio/gensio.h>
#include <gensio/gensio_os_funcs.h>
#include <gensio/sergensio.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "port_internal.h"

namespace serial::detail {
namespace {

using Clock = std::chrono::steady_clock;

// A setting the server has not confirmed by then was refused.
std::atomic<std::chrono::milliseconds::rep> gConfirmLimitMs{1000};
std::chrono::milliseconds ConfirmLimit() { return std::chrono::milliseconds(gConfirmLimitMs); }
// Connecting includes the server's answer to the telnet negotiation.
constexpr auto kConnectLimit = std::chrono::seconds(5);

// The one thread that runs every gensio of the process. gensio wakes other
// threads with a signal, which a program's own threads must not meet, so
// nothing but this thread ever calls into it: other threads post work.
class GensioThread {
public:
    static GensioThread& get() {
        // Never destroyed: a port may still close while the process exits.
        static auto* thread = new GensioThread;
        return *thread;
    }
    gensio_os_funcs* os() const { return os_; }
    bool usable() const { return os_ != nullptr; }

    void post(std::function<void()> work) {
        {
            std::lock_guard lock(mutex_);
            work_.push_back(std::move(work));
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(wakeFd_, &one, sizeof one);
    }

private:
    GensioThread() {
        if (gensio_default_os_hnd(0, &os_) != 0) {
            os_ = nullptr;
            return;
        }
        wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeFd_ < 0 || os_->add_iod(os_, GENSIO_IOD_PIPE, wakeFd_, &wakeIod_) != 0 ||
            os_->set_fd_handlers(wakeIod_, this, &GensioThread::woken, nullptr, nullptr, nullptr) !=
                0) {
            os_ = nullptr;
            return;
        }
        os_->set_read_handler(wakeIod_, true);
        std::thread([this] { run(); }).detach();
    }

    void run() {
        // A server that drops the connection must not kill the program
        // with SIGPIPE on our next send.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        for (;;) {
            gensio_time t{10, 0};
            gensio_os_funcs_service(os_, &t);
        }
    }

    static void woken(gensio_iod* /*iod*/, void* data) {
        auto* self = static_cast<GensioThread*>(data);
        std::uint64_t count;
        [[maybe_unused]] const ssize_t n = read(self->wakeFd_, &count, sizeof count);
        std::deque<std::function<void()>> work;
        {
            std::lock_guard lock(self->mutex_);
            work.swap(self->work_);
        }
        for (auto& w : work) w();
    }

    gensio_os_funcs* os_ = nullptr;
    int wakeFd_ = -1;
    gensio_iod* wakeIod_ = nullptr;
    std::mutex mutex_;
    std::deque<std::function<void()>> work_;
};

// One answer the server may give to a COM-PORT-OPTION command.
struct Answer {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    int err = 0;
    unsigned value = 0;

    // The first answer counts.
    void give(int e, unsigned v) {
        std::lock_guard lock(mutex);
        if (done) return;
        done = true;
        err = e;
        value = v;
        cv.notify_all();
    }
    // Waits until `until`; false when no answer came, and then the caller
    // has given up on it.
    bool wait(Clock::time_point until) {
        std::unique_lock lock(mutex);
        if (cv.wait_until(lock, until, [&] { return done; })) return true;
        gaveUp = true;
        return false;
    }
    bool givenUp() {
        std::lock_guard lock(mutex);
        return gaveUp;
    }
    // The answer, if it has come; else the caller stops waiting for it.
    std::optional<unsigned> takeOrGiveUp() {
        std::lock_guard lock(mutex);
        if (done && !err) return value;
        gaveUp = !done;
        return std::nullopt;
    }
    bool gaveUp = false;
};
using AnswerPtr = std::shared_ptr<Answer>;

// What a COM-PORT-OPTION command sets. DTR, RTS and break are the modem
// control, which only a server whose line has it answers.
enum class Kind { Baud, DataSize, Parity, StopBits, Flow, Break, Dtr, Rts };
constexpr std::size_t kKinds = 8;

struct KindInfo {
    int (*send)(sergensio*, unsigned, sergensio_done, void*);
    // The values on the wire that answer it: libgensio hands its callback
    // the wire value less `base`.
    unsigned base, top;
};
const KindInfo& Info(Kind k) {
    static const KindInfo kInfo[kKinds] = {
        {sergensio_baud, 0, INT_MAX}, {sergensio_datasize, 0, 8},    {sergensio_parity, 0, 5},
        {sergensio_stopbits, 0, 3},   {sergensio_flowcontrol, 0, 3}, {sergensio_sbreak, 4, 6},
        {sergensio_dtr, 7, 9},        {sergensio_rts, 10, 12},
    };
    return kInfo[static_cast<std::size_t>(k)];
}

// Whether a setting's answer names something a line can hold; any other
// answer confirms nothing, and what the server holds is then unknown.
bool Holdable(Kind k, unsigned value) {
    switch (k) {
        case Kind::Baud:
            return value > 0 && value <= INT_MAX;
        case Kind::DataSize:
            return value >= 5 && value <= 8;
        case Kind::Parity:
            return value >= SERGENSIO_PARITY_NONE && value <= SERGENSIO_PARITY_SPACE;
        case Kind::StopBits:
            return value >= 1 && value <= 3;
        case Kind::Flow:
            return value >= SERGENSIO_FLOWCONTROL_NONE && value <= SERGENSIO_FLOWCONTROL_RTS_CTS;
        default:
            return true;
    }
}

unsigned ParityCode(BYTE parity) {
    switch (parity) {
        case ODDPARITY:
            return SERGENSIO_PARITY_ODD;
        case EVENPARITY:
            return SERGENSIO_PARITY_EVEN;
        case MARKPARITY:
            return SERGENSIO_PARITY_MARK;
        case SPACEPARITY:
            return SERGENSIO_PARITY_SPACE;
        default:
            return SERGENSIO_PARITY_NONE;
    }
}
BYTE ParityOf(unsigned code) {
    switch (code) {
        case SERGENSIO_PARITY_ODD:
            return ODDPARITY;
        case SERGENSIO_PARITY_EVEN:
            return EVENPARITY;
        case SERGENSIO_PARITY_MARK:
            return MARKPARITY;
        case SERGENSIO_PARITY_SPACE:
            return SPACEPARITY;
        default:
            return NOPARITY;
    }
}
// RFC 2217 numbers 1.5 stop bits 3.
unsigned StopBitsCode(BYTE stopBits) {
    return stopBits == TWOSTOPBITS ? 2 : stopBits == ONE5STOPBITS ? 3 : 1;
}
BYTE StopBitsOf(unsigned code) {
    return code == 2 ? TWOSTOPBITS : code == 3 ? ONE5STOPBITS : ONESTOPBIT;
}
unsigned FlowCode(const LineLayer::LineSettings& s) {
    return s.rtsCtsFlow  ? SERGENSIO_FLOWCONTROL_RTS_CTS
           : s.xonOutput ? SERGENSIO_FLOWCONTROL_XON_XOFF
                         : SERGENSIO_FLOWCONTROL_NONE;
}

// errno for what gensio reports of a connection.
int ErrnoOf(int gensioErr) {
    switch (gensioErr) {
        case GE_CONNREFUSE:
            return ECONNREFUSED;
        case GE_TIMEDOUT:
            return ETIMEDOUT;
        case GE_HOSTDOWN:
            return EHOSTUNREACH;
        case GE_REMCLOSE:
            return ECONNRESET;
        case GE_NOMEM:
            return ENOMEM;
        case GE_NOTSUP:
            return EPROTONOSUPPORT;
        default:
            return EIO;
    }
}

class RemoteLine : public std::enable_shared_from_this<RemoteLine> {
public:
    explicit RemoteLine(std::string url) : url_(std::move(url)) {
        for (std::size_t k = 0; k < kKinds; ++k) tags_[k] = {this, static_cast<Kind>(k)};
    }

    // In the caller's thread: connects and checks the server speaks RFC 2217.
    int open(const std::string& host, const std::string& service) {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (const int r = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); r != 0) {
            Fail(EHOSTUNREACH,
                 url_ + ": the host '" + host + "' cannot be resolved (" + gai_strerror(r) + ")");
            return -1;
        }
        char address[NI_MAXHOST], port[NI_MAXSERV];
        const int r = getnameinfo(found->ai_addr, found->ai_addrlen, address, sizeof address, port,
                                  sizeof port, NI_NUMERICHOST | NI_NUMERICSERV);
        freeaddrinfo(found);
        if (r != 0) {
            Fail(EHOSTUNREACH, url_ + ": " + gai_strerror(r));
            return -1;
        }
        auto& thread = GensioThread::get();
        if (!thread.usable()) {
            Fail(ENOMEM, url_ + ": the network library could not start");
            return -1;
        }
        if (!makePty()) return -1;
        const std::string stack =
            std::string("telnet(rfc2217),tcp,") + address + "," + port;  // numeric: no lookups
        auto opened = std::make_shared<Answer>();
        auto self = shared_from_this();
        thread.post([self, stack, opened] { self->startOpen(stack, opened); });
        if (!opened->wait(Clock::now() + kConnectLimit)) {
            thread.post([self] { self->shutDown(); });
            Fail(ETIMEDOUT,
                 url_ + ": no connection within " + std::to_string(kConnectLimit.count()) + " s");
            return -1;
        }
        if (opened->err == GE_REMCLOSE) {
            // Connected, but the server hung up on the telnet negotiation.
            thread.post([self] { self->shutDown(); });
            Fail(EPROTONOSUPPORT,
                 url_ + ": the server does not offer RFC 2217 (it closed the connection)");
            return -1;
        }
        if (opened->err != 0) {
            thread.post([self] { self->shutDown(); });
            Fail(ErrnoOf(opened->err), url_);
            return -1;
        }
        // Asked first: the server answers in order, so its answer to the
        // break has come by the time the settings' answers have.
        const auto breakNow = ask(Kind::Break, 0);
        // The server's answers to these are also how we know it speaks RFC 2217.
        const auto baud = ask(Kind::Baud, 0), size = ask(Kind::DataSize, 0),
                   parity = ask(Kind::Parity, 0), stop = ask(Kind::StopBits, 0),
                   flow = ask(Kind::Flow, 0);
        const auto until = Clock::now() + ConfirmLimit();
        for (const auto& a : {baud, size, parity, stop, flow}) {
            if (!a->wait(until) || a->err != 0) {
                thread.post([self] { self->shutDown(); });
                Fail(EPROTONOSUPPORT,
                     url_ + ": the server does not offer RFC 2217 (COM-PORT-OPTION)");
                return -1;
            }
        }
        {
            std::lock_guard lock(mutex_);
            // A setting the server names wrongly starts as a plain line's,
            // and the first change sends every setting.
            const auto take = [&](Kind k, const AnswerPtr& a, auto put) {
                if (Holdable(k, a->value))
                    put(a->value);
                else
                    unsure_ = true;
            };
            held_.baud = 9600;
            take(Kind::Baud, baud, [&](unsigned v) { held_.baud = v; });
            take(Kind::DataSize, size, [&](unsigned v) { held_.byteSize = static_cast<BYTE>(v); });
            take(Kind::Parity, parity, [&](unsigned v) { held_.parity = ParityOf(v); });
            take(Kind::StopBits, stop, [&](unsigned v) { held_.stopBits = StopBitsOf(v); });
            take(Kind::Flow, flow, [&](unsigned v) {
                held_.rtsCtsFlow = v == SERGENSIO_FLOWCONTROL_RTS_CTS;
                held_.xonOutput = v == SERGENSIO_FLOWCONTROL_XON_XOFF;
                held_.xonInput = held_.xonOutput;
            });
            // A line the server has just opened is not in break. One that
            // says it is reports break whatever the line does (ser2net
            // serving a pty answers every break command with "on"), so its
            // answers to break tell nothing.
            const auto inBreak = breakNow->takeOrGiveUp();
            breakAnswersTell_ =
                !(inBreak && *inBreak == Info(Kind::Break).base + SERGENSIO_BREAK_ON);
        }
        thread.post([self] { self->startBridge(); });
        const int fd = slave_;
        slave_ = -1;  // the port owns it now
        return fd;
    }

    // --- line layer, in the caller's thread ---

    bool getModemBits(int* bits) {
        std::lock_guard lock(mutex_);
        *bits = modemBits_ | outputBits_;
        return true;
    }

    // A level the server has once been sent stays there: a SetCommState
    // repeating DTR and RTS costs no round trip.
    bool setModemBits(int bits, bool on) {
        std::vector<std::pair<Kind, int>> lines;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [kind, bit] :
                 {std::pair{Kind::Dtr, TIOCM_DTR}, {Kind::Rts, TIOCM_RTS}}) {
                if (!(bits & bit) || ((sentBits_ & bit) && ((outputBits_ & bit) != 0) == on))
                    continue;
                lines.emplace_back(kind, bit);
            }
        }
        if (lines.empty()) return true;
        std::vector<std::pair<Kind, unsigned>> commands;
        for (const auto& [kind, bit] : lines) {
            const unsigned value = kind == Kind::Dtr ? (on ? SERGENSIO_DTR_ON : SERGENSIO_DTR_OFF)
                                                     : (on ? SERGENSIO_RTS_ON : SERGENSIO_RTS_OFF);
            commands.emplace_back(kind, value);
        }
        const auto got = sendModemControl(commands);
        bool refused = false;
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const int bit = lines[i].second;
            if (got[i] && *got[i] != Info(lines[i].first).base + commands[i].second) {
                // Refused: the line keeps its level, whatever the server now holds.
                refused = true;
                sentBits_ &= ~bit;
                continue;
            }
            outputBits_ = on ? outputBits_ | bit : outputBits_ & ~bit;
            sentBits_ |= bit;
        }
        if (refused) errno = EINVAL;
        return !refused;
    }

    bool setBreak(bool on) {
        const unsigned value = on ? SERGENSIO_BREAK_ON : SERGENSIO_BREAK_OFF;
        const auto got = sendModemControl({{Kind::Break, value}});
        if (got[0] && breakAnswersTell_ && *got[0] != Info(Kind::Break).base + value) {
            errno = EINVAL;
            return false;
        }
        return true;
    }

    bool getCounters(LineLayer::Counters* counters) {
        std::lock_guard lock(mutex_);
        *counters = counters_;
        return true;
    }

    bool pendingOutput(int fd, int* count) {
        int queued = 0;
        if (ioctl(fd, TIOCOUTQ, &queued) != 0) queued = 0;
        *count = queued + static_cast<int>(unsent_.load());
        return true;
    }

    bool discardOutput(int fd) {
        purged(fd, false, true);
        return true;
    }

    // Only our own queues: RFC 2217's purge has no answer, so the server
    // would drop bytes that came after the purge as often as before it.
    void purged(int fd, bool /*input*/, bool output) {
        if (!output) return;
        tcflush(fd, TCOFLUSH);
        auto self = shared_from_this();
        GensioThread::get().post([self] {
            self->toServer_.clear();
            self->unsent_ = 0;
            self->resumeMasterReads();
        });
    }

    void eventMaskSet(DWORD mask) {
        if (!(mask & (EV_CTS | EV_DSR | EV_RLSD | EV_RING))) return;
        auto self = shared_from_this();
        GensioThread::get().post([self] {
            if (self->sio_) sergensio_modemstate(self->sio_, 0xff);
        });
    }

    bool readSettings(LineLayer::LineSettings* held) {
        std::lock_guard lock(mutex_);
        *held = held_;
        return true;
    }

    // Sends what changed; what the server confirms is what the line holds.
    // A setting it did not confirm in time stays as it was, so the caller
    // sees it refused.
    bool settingsTaken(const LineLayer::LineSettings& asked, LineLayer::LineSettings* out) {
        LineLayer::LineSettings was;
        bool all;
        {
            std::lock_guard lock(mutex_);
            was = held_;
            all = unsure_;
        }
        LineLayer::LineSettings now = was;
        AnswerPtr baud, size, parity, stop, flow;
        if (all || asked.baud != was.baud) baud = ask(Kind::Baud, asked.baud);
        if (all || asked.byteSize != was.byteSize) size = ask(Kind::DataSize, asked.byteSize);
        if (all || asked.parity != was.parity) parity = ask(Kind::Parity, ParityCode(asked.parity));
        if (all || asked.stopBits != was.stopBits)
            stop = ask(Kind::StopBits, StopBitsCode(asked.stopBits));
        if (all || FlowCode(asked) != FlowCode(was)) flow = ask(Kind::Flow, FlowCode(asked));
        const auto until = Clock::now() + ConfirmLimit();
        bool missing = false;
        const auto confirmed = [&](Kind k, const AnswerPtr& a) {
            if (!a) return false;
            if (a->wait(until) && !a->err && Holdable(k, a->value)) return true;
            missing = true;
            return false;
        };
        if (confirmed(Kind::Baud, baud)) now.baud = baud->value;
        if (confirmed(Kind::DataSize, size)) now.byteSize = static_cast<BYTE>(size->value);
        if (confirmed(Kind::Parity, parity)) now.parity = ParityOf(parity->value);
        if (confirmed(Kind::StopBits, stop)) now.stopBits = StopBitsOf(stop->value);
        if (confirmed(Kind::Flow, flow)) {
            now.rtsCtsFlow = flow->value == SERGENSIO_FLOWCONTROL_RTS_CTS;
            now.xonOutput = now.xonInput = flow->value == SERGENSIO_FLOWCONTROL_XON_XOFF;
        }
        // The server switches one flow control for both directions.
        if (now.xonOutput == asked.xonOutput && asked.xonInput != asked.xonOutput)
            now.xonInput = asked.xonInput;
        std::lock_guard lock(mutex_);
        held_ = now;
        unsure_ = missing;
        *out = now;
        return true;
    }

    // The slave has closed: the port is gone, and so is the connection.
    void portClosed() {
        auto self = shared_from_this();
        GensioThread::get().post([self] { self->shutDown(); });
    }

private:
    bool makePty() {
        const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            const int err = errno;
            if (master >= 0) close(master);
            Fail(err, url_ + ": no pseudo-terminal for the line");
            return false;
        }
        const char* name = ptsname(master);
        const int slave = name ? ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
        if (slave < 0) {
            const int err = errno;
            close(master);
            Fail(err, url_ + ": no pseudo-terminal for the line");
            return false;
        }
        // Raw before any byte crosses: an echo would go back to the server.
        termios t{};
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        master_ = master;
        slave_ = slave;
        return true;
    }

    // Asks the gensio thread to send a command; the answer, its value on
    // the wire, comes later.
    AnswerPtr ask(Kind kind, unsigned value) {
        auto answer = std::make_shared<Answer>();
        auto self = shared_from_this();
        GensioThread::get().post([self, kind, value, answer] {
            if (!self->sio_) return answer->give(GE_NOTREADY, 0);
            // gensio calls back only while it lives, and keepAlive_ holds the line till then.
            auto* tag = &self->tags_[static_cast<std::size_t>(kind)];
            if (const int r = Info(kind).send(self->sio_, value, &RemoteLine::answered, tag);
                r != 0)
                return answer->give(r, 0);
            self->waiting_.push_back({kind, value + Info(kind).base, answer});
        });
        return answer;
    }

    // Sends DTR, RTS or break, then a query every server answers. It answers
    // in order, so once the query's answer is in, a command still without one
    // is one its line has no modem control for (ser2net serving a pty answers
    // neither DTR nor RTS): no error, and no second spent waiting. Returns
    // each command's answer, its value on the wire, where one came.
    std::vector<std::optional<unsigned>> sendModemControl(
        const std::vector<std::pair<Kind, unsigned>>& commands) {
        std::vector<AnswerPtr> answers;
        for (const auto& [kind, value] : commands) answers.push_back(ask(kind, value));
        ask(Kind::Baud, 0)->wait(Clock::now() + ConfirmLimit());
        std::vector<std::optional<unsigned>> got;
        for (const auto& a : answers) got.push_back(a->takeOrGiveUp());
        return got;
    }

    // libgensio hands an answer to the first command it holds of the
    // answer's kind or whose range of values does not hold the answer's,
    // less that command's base, and keeps a command the server left
    // unanswered for seconds: an answer after one such goes to the wrong
    // command, shifted. What we know is which of our commands gensio chose:
    // its base gives back the value on the wire, and a value in its range
    // says the answer is of its kind; else it is of a kind whose range holds
    // it. The server answers in order, each command once at most, but late
    // answers to commands given up still come: an answer is for the oldest
    // command it may be for that asked for its value, or else for the
    // oldest it may be for. A time-out is for the oldest command given up.
    static void answered(sergensio* /*sio*/, int err, unsigned value, void* data) {
        const auto* tag = static_cast<const Tag*>(data);
        auto* self = tag->line;
        auto& queue = self->waiting_;
        if (queue.empty()) return;
        const KindInfo& chosen = Info(tag->kind);
        const unsigned wire = value + chosen.base;
        const bool chosenKind = wire >= chosen.base && wire <= chosen.top;
        const auto mayBe = [&](const Pending& p) {
            if (chosenKind) return p.kind == tag->kind;
            const KindInfo& info = Info(p.kind);
            return p.kind != tag->kind && wire >= info.base && wire <= info.top;
        };
        auto it = queue.end();
        if (err != 0) {
            it = std::find_if(queue.begin(), queue.end(),
                              [](const Pending& p) { return p.answer->givenUp(); });
        } else {
            it = std::find_if(queue.begin(), queue.end(),
                              [&](const Pending& p) { return mayBe(p) && p.asked == wire; });
            if (it == queue.end()) it = std::find_if(queue.begin(), queue.end(), mayBe);
        }
        if (it == queue.end()) it = queue.begin();
        it->answer->give(err, err == 0 ? wire : 0);
        queue.erase(it);
    }

    // --- the gensio thread from here on ---

    void startOpen(const std::string& stack, const AnswerPtr& opened) {
        auto* os = GensioThread::get().os();
        if (const int r = str_to_gensio(stack.c_str(), os, &RemoteLine::event, this, &io_);
            r != 0) {
            io_ = nullptr;
            return opened->give(r, 0);
        }
        keepAlive_ = shared_from_this();
        openAnswer_ = opened;
        if (const int r = gensio_open(io_, &RemoteLine::openDone, this); r != 0) {
            openAnswer_.reset();
            opened->give(r, 0);
        }
    }

    static void openDone(gensio* /*io*/, int err, void* data) {
        auto* self = static_cast<RemoteLine*>(data);
        if (err == 0) {
            self->sio_ = gensio_to_sergensio(self->io_);
            if (!self->sio_) err = GE_NOTSUP;
        }
        if (err == 0) gensio_set_read_callback_enable(self->io_, true);
        if (self->openAnswer_) self->openAnswer_->give(err, 0);
        self->openAnswer_.reset();
    }

    void startBridge() {
        if (!io_ || closing_) return;
        auto* os = GensioThread::get().os();
        if (os->add_iod(os, GENSIO_IOD_DEV, master_, &masterIod_) != 0 ||
            os->set_fd_handlers(masterIod_, this, &RemoteLine::masterReadable,
                                &RemoteLine::masterWritable, nullptr,
                                &RemoteLine::masterCleared) != 0) {
            if (masterIod_) os->release_iod(masterIod_);
            masterIod_ = nullptr;
            return shutDown();
        }
        os->set_read_handler(masterIod_, true);
    }

    void resumeMasterReads() {
        if (masterIod_ && toServer_.empty()) {
            GensioThread::get().os()->set_read_handler(masterIod_, true);
            if (io_) gensio_set_write_callback_enable(io_, false);
        }
    }

    // What the program wrote, on its way to the server.
    static void masterReadable(gensio_iod* /*iod*/, void* data) {
        auto* self = static_cast<RemoteLine*>(data);
        std::uint8_t buffer[4096];
        const ssize_t n = read(self->master_, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
            return self->shutDown();  // every slave is closed: the port is gone
        }
        if (!self->io_) return;
        gensiods sent = 0;
        if (gensio_write(self->io_, &sent, buffer, static_cast<gensiods>(n), nullptr) != 0)
            return self->dropped();
        if (sent < static_cast<gensiods>(n)) {
            self->toServer_.assign(buffer + sent, buffer + n);
            self->unsent_ = self->toServer_.size();
            GensioThread::get().os()->set_read_handler(self->masterIod_, false);
            gensio_set_write_callback_enable(self->io_, true);
        }
    }

    // Room again on the way to the program.
    static void masterWritable(gensio_iod* /*iod*/, void* data) {
        auto* self = static_cast<RemoteLine*>(data);
        GensioThread::get().os()->set_write_handler(self->masterIod_, false);
        if (self->io_) gensio_set_read_callback_enable(self->io_, true);
    }

    static void masterCleared(gensio_iod* iod, void* data) {
        auto* self = static_cast<RemoteLine*>(data);
        GensioThread::get().os()->release_iod(iod);
        close(self->master_);
        self->master_ = -1;
        self->masterIod_ = nullptr;
        self->maybeGone();
    }

    static int event(gensio* /*io*/, void* data, int event, int err, unsigned char* buf,
                     gensiods* buflen, const char* const* /*auxdata*/) {
        auto* self = static_cast<RemoteLine*>(data);
        switch (event) {
            case GENSIO_EVENT_READ:
                if (err) {
                    self->dropped();
                    return 0;
                }
                self->toProgram(buf, buflen);
                return 0;
            case GENSIO_EVENT_WRITE_READY:
                self->sendRest();
                return 0;
            case GENSIO_EVENT_SER_MODEMSTATE:
                if (buflen && *buflen >= sizeof(unsigned)) {
                    unsigned state;
                    std::memcpy(&state, buf, sizeof state);
                    self->modemState(state);
                }
                return 0;
            case GENSIO_EVENT_SER_LINESTATE:
                if (buflen && *buflen >= sizeof(unsigned)) {
                    unsigned state;
                    std::memcpy(&state, buf, sizeof state);
                    self->lineState(state);
                }
                return 0;
            default:
                return GE_NOTSUP;
        }
    }

    void toProgram(unsigned char* buf, gensiods* len) {
        if (master_ < 0) return;
        const ssize_t n = write(master_, buf, *len);
        const gensiods taken = n > 0 ? static_cast<gensiods>(n) : 0;
        if (taken < *len) {
            // The program's input is full: hold the server off until it reads.
            gensio_set_read_callback_enable(io_, false);
            if (masterIod_) GensioThread::get().os()->set_write_handler(masterIod_, true);
        }
        *len = taken;
    }

    void sendRest() {
        if (!io_) return;
        gensiods sent = 0;
        if (!toServer_.empty() &&
            gensio_write(io_, &sent, toServer_.data(), toServer_.size(), nullptr) != 0)
            return dropped();
        toServer_.erase(toServer_.begin(), toServer_.begin() + static_cast<std::ptrdiff_t>(sent));
        unsent_ = toServer_.size();
        resumeMasterReads();
    }

    void modemState(unsigned state) {
        int bits = 0;
        if (state & SERGENSIO_MODEMSTATE_CTS) bits |= TIOCM_CTS;
        if (state & SERGENSIO_MODEMSTATE_DSR) bits |= TIOCM_DSR;
        if (state & SERGENSIO_MODEMSTATE_RI) bits |= TIOCM_RNG;
        if (state & SERGENSIO_MODEMSTATE_CD) bits |= TIOCM_CAR;
        std::lock_guard lock(mutex_);
        // The server's delta bits count changes between two reports too.
        const int changed = bits ^ modemBits_;
        if (state & SERGENSIO_MODEMSTATE_CTS_CHANGED || changed & TIOCM_CTS) ++counters_.cts;
        if (state & SERGENSIO_MODEMSTATE_DSR_CHANGED || changed & TIOCM_DSR) ++counters_.dsr;
        if (state & SERGENSIO_MODEMSTATE_RI_CHANGED || changed & TIOCM_RNG) ++counters_.rng;
        if (state & SERGENSIO_MODEMSTATE_CD_CHANGED || changed & TIOCM_CAR) ++counters_.dcd;
        modemBits_ = bits;
    }

    void lineState(unsigned state) {
        std::lock_guard lock(mutex_);
        if (state & SERGENSIO_LINESTATE_OVERRUN_ERR) ++counters_.overrun;
        if (state & SERGENSIO_LINESTATE_PARITY_ERR) ++counters_.parity;
        if (state & SERGENSIO_LINESTATE_FRAMING_ERR) ++counters_.frame;
        if (state & SERGENSIO_LINESTATE_BREAK) ++counters_.brk;
    }

    // The server went away: the program's side hangs up.
    void dropped() {
        if (masterIod_) {
            if (clearing_) return closeConnection();
            clearing_ = true;
            GensioThread::get().os()->clear_fd_handlers(masterIod_);
        } else if (master_ >= 0) {
            close(master_);
            master_ = -1;
        }
        closeConnection();
    }

    void shutDown() {
        closing_ = true;
        dropped();
        if (slave_ >= 0) close(slave_);
        slave_ = -1;
        maybeGone();
    }

    void closeConnection() {
        if (!io_) return maybeGone();
        gensio* io = io_;
        io_ = nullptr;
        sio_ = nullptr;
        if (gensio_close(io, &RemoteLine::closed, this) != 0) {
            gensio_free(io);
            maybeGone();
        }
    }

    static void closed(gensio* io, void* data) {
        gensio_free(io);
        static_cast<RemoteLine*>(data)->maybeGone();
    }

    // Lets go of the line once neither gensio nor the master needs it.
    void maybeGone() {
        if (io_ || masterIod_ || master_ >= 0 || !keepAlive_) return;
        // The last reference may be this one; post the release past this callback.
        auto keep = std::move(keepAlive_);
        GensioThread::get().post([keep] {});
    }

    const std::string url_;
    int master_ = -1, slave_ = -1;
    gensio* io_ = nullptr;
    sergensio* sio_ = nullptr;
    gensio_iod* masterIod_ = nullptr;
    AnswerPtr openAnswer_;
    std::shared_ptr<RemoteLine> keepAlive_;  // while gensio holds `this`
    bool closing_ = false;
    bool clearing_ = false;  // the master's handlers are on their way out
    std::vector<std::uint8_t> toServer_;
    // What gensio's answer callbacks carry: the line, and which command it chose.
    struct Tag {
        RemoteLine* line;
        Kind kind;
    };
    std::array<Tag, kKinds> tags_{};
    struct Pending {
        Kind kind;
        unsigned asked;  // on the wire
        AnswerPtr answer;
    };
    std::deque<Pending> waiting_;  // commands gensio holds, oldest first
    std::atomic<std::size_t> unsent_{0};

    std::mutex mutex_;  // guards what follows
    LineLayer::LineSettings held_;
    int modemBits_ = 0, outputBits_ = TIOCM_DTR | TIOCM_RTS;
    int sentBits_ = 0;  // DTR and RTS as in outputBits_ have reached the server
    bool breakAnswersTell_ = true;
    LineLayer::Counters counters_;
    // A command went unanswered: what the server holds is known only once
    // every setting has been sent again.
    bool unsure_ = false;
};

std::mutex gRegistryMutex;
std::map<int, std::shared_ptr<RemoteLine>>& Registry() {
    static auto* lines = new std::map<int, std::shared_ptr<RemoteLine>>;
    return *lines;
}

std::shared_ptr<RemoteLine> RemoteOf(int fd) {
    std::lock_guard lock(gRegistryMutex);
    const auto it = Registry().find(fd);
    return it == Registry().end() ? nullptr : it->second;
}

// Forgets a line whose port closed its descriptor, now that the number is reused.
void Forget(int fd) {
    std::shared_ptr<RemoteLine> line;
    {
        std::lock_guard lock(gRegistryMutex);
        const auto it = Registry().find(fd);
        if (it == Registry().end()) return;
        line = std::move(it->second);
        Registry().erase(it);
    }
    line->portClosed();
}

// Remote lines' descriptors to their line, every other to the installed layer.
class DispatchingLayer final : public LineLayer {
public:
    int openDevice(const char* path, int flags) override {
        const int fd = InstalledLines().openDevice(path, flags);
        if (fd >= 0) Forget(fd);
        return fd;
    }
    bool getModemBits(int fd, int* bits) override {
        if (auto r = RemoteOf(fd)) return r->getModemBits(bits);
        return InstalledLines().getModemBits(fd, bits);
    }
    bool setModemBits(int fd, int bits, bool on) override {
        if (auto r = RemoteOf(fd)) return r->setModemBits(bits, on);
        return InstalledLines().setModemBits(fd, bits, on);
    }
    bool setBreak(int fd, bool on) override {
        if (auto r = RemoteOf(fd)) return r->setBreak(on);
        return InstalledLines().setBreak(fd, on);
    }
    bool getCounters(int fd, Counters* counters) override {
        if (auto r = RemoteOf(fd)) return r->getCounters(counters);
        return InstalledLines().getCounters(fd, counters);
    }
    bool pendingOutput(int fd, int* count) override {
        if (auto r = RemoteOf(fd)) return r->pendingOutput(fd, count);
        return InstalledLines().pendingOutput(fd, count);
    }
    bool discardOutput(int fd) override {
        if (auto r = RemoteOf(fd)) return r->discardOutput(fd);
        return InstalledLines().discardOutput(fd);
    }
    bool readSettings(int fd, LineSettings* held) override {
        if (auto r = RemoteOf(fd)) return r->readSettings(held);
        return InstalledLines().readSettings(fd, held);
    }
    bool settingsTaken(int fd, const LineSettings& asked, LineSettings* held) override {
        if (auto r = RemoteOf(fd)) return r->settingsTaken(asked, held);
        return InstalledLines().settingsTaken(fd, asked, held);
    }
    void opened(int fd) override {
        if (!RemoteOf(fd)) InstalledLines().opened(fd);
    }
    bool hasModemLines(int fd) override {
        // The server drops them when it closes its line with the connection.
        if (RemoteOf(fd)) return false;
        return InstalledLines().hasModemLines(fd);
    }
    void purged(int fd, bool input, bool output) override {
        if (auto r = RemoteOf(fd)) return r->purged(fd, input, output);
        InstalledLines().purged(fd, input, output);
    }
    void eventMaskSet(int fd, DWORD mask) override {
        if (auto r = RemoteOf(fd)) return r->eventMaskSet(mask);
        InstalledLines().eventMaskSet(fd, mask);
    }
};

}  // namespace

void SetConfirmLimit(std::chrono::milliseconds limit) { gConfirmLimitMs = limit.count(); }

bool IsRemoteName(const std::string& path) {
    return path.compare(0, std::strlen(kRemoteScheme), kRemoteScheme) == 0;
}

int OpenRemoteLine(const std::string& url) {
    // HOST:PORT, with an IPv6 address in brackets.
    const std::string rest = url.substr(std::strlen(kRemoteScheme));
    std::string host, service;
    if (!rest.empty() && rest[0] == '[') {
        const auto close = rest.find(']');
        if (close != std::string::npos && close + 1 < rest.size() && rest[close + 1] == ':') {
            host = rest.substr(1, close - 1);
            service = rest.substr(close + 2);
        }
    } else if (const auto colon = rest.rfind(':'); colon != std::string::npos) {
        host = rest.substr(0, colon);
        service = rest.substr(colon + 1);
    }
    if (host.empty() || service.empty()) {
        Fail(EINVAL, "'" + url + "' is not rfc2217://HOST:PORT");
        return -1;
    }
    auto line = std::make_shared<RemoteLine>(url);
    const int fd = line->open(host, service);
    if (fd < 0) return -1;
    std::shared_ptr<RemoteLine> old;
    {
        std::lock_guard lock(gRegistryMutex);
        auto& slot = Registry()[fd];
        old = std::move(slot);
        slot = std::move(line);
    }
    if (old) old->portClosed();
    return fd;
}

bool IsRemoteLine(int fd) { return RemoteOf(fd) != nullptr; }

LineLayer& Lines() {
    static DispatchingLayer layer;
    return layer;
}

}  // namespace serial::detail
