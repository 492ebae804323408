// Remote lines: RFC 2217 through libgensio's client. The port itself is the
// slave of a pty of our own, so time-outs, purges, wakes and exclusive opens
// work as on any local line; the gensio loop carries the master's bytes to
// the server and back, and the line sends settings, modem lines and break as
// COM-PORT-OPTION commands. When the connection drops the master closes, and
// the port reads as a device that has gone away.
#include "remote_line.h"

#include <fcntl.h>
#include <gensio/gensio.h>
#include <gensio/gensio_os_funcs.h>
#include <gensio/sergensio.h>
#include <netdb.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "answer_queue.h"
#include "gensio_loop.h"
#include "rfc2217_codec.h"

namespace serial::detail {
namespace {

static_assert(kParityNone == SERGENSIO_PARITY_NONE && kParitySpace == SERGENSIO_PARITY_SPACE);
static_assert(kFlowNone == SERGENSIO_FLOWCONTROL_NONE &&
              kFlowXonXoff == SERGENSIO_FLOWCONTROL_XON_XOFF &&
              kFlowRtsCts == SERGENSIO_FLOWCONTROL_RTS_CTS);
static_assert(kBreakOn == RangeOf(Kind::Break).base + SERGENSIO_BREAK_ON &&
              kBreakOff == RangeOf(Kind::Break).base + SERGENSIO_BREAK_OFF);
static_assert(kDtrOn == RangeOf(Kind::Dtr).base + SERGENSIO_DTR_ON &&
              kDtrOff == RangeOf(Kind::Dtr).base + SERGENSIO_DTR_OFF);
static_assert(kRtsOn == RangeOf(Kind::Rts).base + SERGENSIO_RTS_ON &&
              kRtsOff == RangeOf(Kind::Rts).base + SERGENSIO_RTS_OFF);
static_assert(kPurgeReceived == SERGENSIO_FLUSH_RCV_BUFFER &&
              kPurgeToSend == SERGENSIO_FLUSH_XMIT_BUFFER &&
              (kPurgeReceived | kPurgeToSend) == SERGENSIO_FLUSH_RCV_XMIT_BUFFERS);

// A setting the server has not confirmed by then was refused.
std::atomic<std::chrono::milliseconds::rep> gConfirmLimitMs{1000};
std::chrono::milliseconds ConfirmLimit() { return std::chrono::milliseconds(gConfirmLimitMs); }
std::atomic<std::uint32_t> gCountsStart{0};

// One more change: past the largest int the count goes on from the
// smallest, as the kernel's own counts do, and a change is still the
// difference of two counts taken modulo 2^32. A server may report without
// end, so the count reaches its end in hours, not never.
void CountOne(int& count) { count = static_cast<int>(static_cast<std::uint32_t>(count) + 1u); }

// Connecting includes the server's answer to the telnet negotiation.
constexpr auto kConnectLimit = std::chrono::seconds(5);

using SendCommand = int (*)(sergensio*, unsigned, sergensio_done, void*);
// libgensio's call for a kind of command; it takes the value less the kind's base.
SendCommand Send(Kind kind) {
    static constexpr SendCommand kSend[kKinds] = {
        sergensio_baud,        sergensio_datasize, sergensio_parity, sergensio_stopbits,
        sergensio_flowcontrol, sergensio_sbreak,   sergensio_dtr,    sergensio_rts,
    };
    return kSend[static_cast<std::size_t>(kind)];
}

class RemoteLine final : public LineLayer, public std::enable_shared_from_this<RemoteLine> {
public:
    explicit RemoteLine(std::string url) : url_(std::move(url)) {
        const int start = static_cast<int>(gCountsStart.load());
        counters_ = {.frame = start,
                     .overrun = start,
                     .parity = start,
                     .brk = start,
                     .bufOverrun = start,
                     .cts = start,
                     .dsr = start,
                     .rng = start,
                     .dcd = start};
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
        auto& thread = GensioLoop::get();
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
        if (opened->err() == GE_REMCLOSE) {
            // Connected, but the server hung up on the telnet negotiation.
            thread.post([self] { self->shutDown(); });
            Fail(EPROTONOSUPPORT,
                 url_ + ": the server does not offer RFC 2217 (it closed the connection)");
            return -1;
        }
        if (opened->err() != 0) {
            thread.post([self] { self->shutDown(); });
            Fail(ErrnoOf(opened->err()), url_);
            return -1;
        }
        // Asked first: the server answers in order, so its answer to the
        // break has come by the time the settings' answers have.
        const auto breakNow = ask(Kind::Break, kBreakQuery);
        // The server's answers to these are also how we know it speaks RFC 2217.
        const auto baud = ask(Kind::Baud, 0), size = ask(Kind::DataSize, 0),
                   parity = ask(Kind::Parity, 0), stop = ask(Kind::StopBits, 0),
                   flow = ask(Kind::Flow, 0);
        const auto until = Clock::now() + ConfirmLimit();
        for (const auto& a : {baud, size, parity, stop, flow}) {
            if (!a->wait(until) || a->err() != 0) {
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
            held_.baud = 9600;
            for (const auto& [kind, a] : {std::pair{Kind::Baud, baud},
                                          {Kind::DataSize, size},
                                          {Kind::Parity, parity},
                                          {Kind::StopBits, stop},
                                          {Kind::Flow, flow}}) {
                if (Holdable(kind, a->value()))
                    PutAnswer(kind, a->value(), &held_);
                else
                    unsure_ = true;
            }
            // A line the server has just opened is not in break. One that
            // says it is reports break whatever the line does (ser2net
            // serving a pty answers every break command with "on"), so its
            // answers to break tell nothing.
            const auto inBreak = breakNow->takeOrGiveUp();
            breakAnswersTell_ = !(inBreak && *inBreak == kBreakOn);
        }
        thread.post([self] { self->startBridge(); });
        const int fd = slave_;
        slave_ = -1;  // the port owns it now
        return fd;
    }

    // --- line layer, in the caller's thread ---

    int openDevice(const char* /*path*/, int /*flags*/) override {
        errno = ENODEV;  // a remote line opens through its URL alone
        return -1;
    }
    void opened(int /*fd*/) override {}
    // The slave has closed: the port is gone, and so is the connection.
    void closed(int /*fd*/) override {
        auto self = shared_from_this();
        GensioLoop::get().post([self] { self->shutDown(); });
    }
    // The server drops them when it closes its line with the connection.
    bool hasModemLines(int /*fd*/) override { return false; }

    bool getModemBits(int /*fd*/, int* bits) override {
        std::lock_guard lock(mutex_);
        *bits = modemBits_ | outputBits_;
        return true;
    }

    // A level the server has once been sent stays there: a SetCommState
    // repeating DTR and RTS costs no round trip.
    bool setModemBits(int /*fd*/, int bits, bool on) override {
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
            const unsigned value =
                kind == Kind::Dtr ? (on ? kDtrOn : kDtrOff) : (on ? kRtsOn : kRtsOff);
            commands.emplace_back(kind, value);
        }
        const auto got = sendModemControl(commands);
        bool refused = false;
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const int bit = lines[i].second;
            if (got[i] && *got[i] != commands[i].second) {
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

    bool setBreak(int /*fd*/, bool on) override {
        const unsigned value = on ? kBreakOn : kBreakOff;
        const auto got = sendModemControl({{Kind::Break, value}});
        if (got[0] && breakAnswersTell_ && *got[0] != value) {
            errno = EINVAL;
            return false;
        }
        return true;
    }

    bool getCounters(int /*fd*/, Counters* counters) override {
        std::lock_guard lock(mutex_);
        *counters = counters_;
        return true;
    }

    bool pendingOutput(int fd, int* count) override {
        int queued = 0;
        if (ioctl(fd, TIOCOUTQ, &queued) != 0) queued = 0;
        *count = queued + static_cast<int>(unsent_.load());
        return true;
    }

    // Only our own queue: the port is closing, and waits for no server.
    bool discardOutput(int fd) override {
        dropOutput(fd);
        return true;
    }

    // Our own queues, then the server's: bytes already in the connection or
    // in its buffers would otherwise come after the purge. The server answers
    // in order, so once a query sent after the purge is answered, everything
    // it sent before has come, and the input is dropped once more. A server
    // that does not answer costs the confirm limit.
    void purged(int fd, bool input, bool output) override {
        if (output) dropOutput(fd);
        const unsigned buffers = (input ? kPurgeReceived : 0) | (output ? kPurgeToSend : 0);
        auto self = shared_from_this();
        auto sent = std::make_shared<Answer>();
        GensioLoop::get().post([self, buffers, sent] {
            if (self->sio_) sergensio_flush(self->sio_, buffers);
            sent->give(0, 0);
        });
        const auto until = Clock::now() + ConfirmLimit();
        if (!input) {
            // Before the program's next write, which must come after it.
            sent->wait(until);
            return;
        }
        ask(Kind::Baud, 0)->wait(until);
        // gensio hands over an answer before the data that came with it:
        // once the gensio thread has moved on, that data is in our input.
        auto passed = std::make_shared<Answer>();
        GensioLoop::get().post([passed] { passed->give(0, 0); });
        passed->wait(Clock::now() + ConfirmLimit());
        tcflush(fd, TCIFLUSH);
    }

    void eventMaskSet(int /*fd*/, DWORD mask) override {
        if (!(mask & (EV_CTS | EV_DSR | EV_RLSD | EV_RING))) return;
        auto self = shared_from_this();
        GensioLoop::get().post([self] {
            if (self->sio_) sergensio_modemstate(self->sio_, 0xff);
        });
    }

    bool readSettings(int /*fd*/, LineSettings* held) override {
        std::lock_guard lock(mutex_);
        *held = held_;
        return true;
    }

    // Sends what changed; what the server confirms is what the line holds.
    // A setting it did not confirm in time stays as it was, so the caller
    // sees it refused.
    bool settingsTaken(int /*fd*/, const LineSettings& asked, LineSettings* out) override {
        LineSettings was;
        bool all;
        {
            std::lock_guard lock(mutex_);
            was = held_;
            all = unsure_;
        }
        constexpr Kind kSettings[] = {Kind::Baud, Kind::DataSize, Kind::Parity, Kind::StopBits,
                                      Kind::Flow};
        std::array<AnswerPtr, std::size(kSettings)> answers;
        for (std::size_t i = 0; i < answers.size(); ++i) {
            const Kind kind = kSettings[i];
            if (all || ValueOf(kind, asked) != ValueOf(kind, was))
                answers[i] = ask(kind, ValueOf(kind, asked));
        }
        const auto until = Clock::now() + ConfirmLimit();
        LineSettings now = was;
        bool missing = false;
        for (std::size_t i = 0; i < answers.size(); ++i) {
            const auto& a = answers[i];
            if (!a) continue;
            if (a->wait(until) && !a->err() && Holdable(kSettings[i], a->value()))
                PutAnswer(kSettings[i], a->value(), &now);
            else
                missing = true;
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

private:
    // What the program wrote that has not reached gensio yet.
    void dropOutput(int fd) {
        tcflush(fd, TCOFLUSH);
        auto self = shared_from_this();
        GensioLoop::get().post([self] {
            self->toServer_.clear();
            self->unsent_ = 0;
            self->resumeMasterReads();
        });
    }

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

    // Asks the gensio thread to send a command asking for `wire`; the
    // answer, its value on the wire, comes later.
    AnswerPtr ask(Kind kind, unsigned wire) {
        auto answer = std::make_shared<Answer>();
        auto self = shared_from_this();
        GensioLoop::get().post([self, kind, wire, answer] {
            if (!self->sio_) return answer->give(GE_NOTREADY, 0);
            // gensio calls back only while it lives, and keepAlive_ holds the line till then.
            auto* tag = &self->tags_[static_cast<std::size_t>(kind)];
            if (const int r =
                    Send(kind)(self->sio_, wire - RangeOf(kind).base, &RemoteLine::answered, tag);
                r != 0)
                return answer->give(r, 0);
            self->answers_.sent(kind, wire, answer);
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

    static void answered(sergensio* /*sio*/, int err, unsigned value, void* data) {
        const auto* tag = static_cast<const Tag*>(data);
        tag->line->answers_.answered(tag->kind, err, value);
    }

    // --- the gensio thread from here on ---

    void startOpen(const std::string& stack, const AnswerPtr& opened) {
        auto* os = GensioLoop::get().os();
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
        auto* os = GensioLoop::get().os();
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
            GensioLoop::get().os()->set_read_handler(masterIod_, true);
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
            GensioLoop::get().os()->set_read_handler(self->masterIod_, false);
            gensio_set_write_callback_enable(self->io_, true);
        }
    }

    // Room again on the way to the program.
    static void masterWritable(gensio_iod* /*iod*/, void* data) {
        auto* self = static_cast<RemoteLine*>(data);
        GensioLoop::get().os()->set_write_handler(self->masterIod_, false);
        if (self->io_) gensio_set_read_callback_enable(self->io_, true);
    }

    static void masterCleared(gensio_iod* iod, void* data) {
        auto* self = static_cast<RemoteLine*>(data);
        GensioLoop::get().os()->release_iod(iod);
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
            if (masterIod_) GensioLoop::get().os()->set_write_handler(masterIod_, true);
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
        if (state & SERGENSIO_MODEMSTATE_CTS_CHANGED || changed & TIOCM_CTS)
            CountOne(counters_.cts);
        if (state & SERGENSIO_MODEMSTATE_DSR_CHANGED || changed & TIOCM_DSR)
            CountOne(counters_.dsr);
        if (state & SERGENSIO_MODEMSTATE_RI_CHANGED || changed & TIOCM_RNG) CountOne(counters_.rng);
        if (state & SERGENSIO_MODEMSTATE_CD_CHANGED || changed & TIOCM_CAR) CountOne(counters_.dcd);
        modemBits_ = bits;
    }

    void lineState(unsigned state) {
        std::lock_guard lock(mutex_);
        if (state & SERGENSIO_LINESTATE_OVERRUN_ERR) CountOne(counters_.overrun);
        if (state & SERGENSIO_LINESTATE_PARITY_ERR) CountOne(counters_.parity);
        if (state & SERGENSIO_LINESTATE_FRAMING_ERR) CountOne(counters_.frame);
        if (state & SERGENSIO_LINESTATE_BREAK) CountOne(counters_.brk);
    }

    // The server went away: the program's side hangs up.
    void dropped() {
        if (masterIod_) {
            if (clearing_) return closeConnection();
            clearing_ = true;
            GensioLoop::get().os()->clear_fd_handlers(masterIod_);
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
        GensioLoop::get().post([keep] {});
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
    AnswerQueue answers_;  // commands gensio holds
    std::atomic<std::size_t> unsent_{0};

    std::mutex mutex_;  // guards what follows
    LineSettings held_;
    int modemBits_ = 0, outputBits_ = TIOCM_DTR | TIOCM_RTS;
    int sentBits_ = 0;  // DTR and RTS as in outputBits_ have reached the server
    bool breakAnswersTell_ = true;
    Counters counters_;
    // A command went unanswered: what the server holds is known only once
    // every setting has been sent again.
    bool unsure_ = false;
};

}  // namespace

void SetConfirmLimit(std::chrono::milliseconds limit) { gConfirmLimitMs = limit.count(); }
void SetCountsStart(std::uint32_t start) { gCountsStart = start; }

bool OpenRemoteLine(const std::string& url, OpenedLine* opened) {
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
    if (host.empty() || service.empty())
        return Fail(EINVAL, "'" + url + "' is not rfc2217://HOST:PORT");
    auto line = std::make_shared<RemoteLine>(url);
    const int fd = line->open(host, service);
    if (fd < 0) return false;
    opened->fd = fd;
    opened->lines = std::move(line);
    return true;
}

}  // namespace serial::detail
