#include "scripted_rfc2217_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <utility>

namespace testsupport {
namespace {

constexpr std::uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240,
                       kComPort = 44;
// A server's answer to command n is n + 100; NOTIFY-MODEMSTATE is 107.
constexpr std::uint8_t kAnswer = 100, kNotifyModemState = 107;

void Send(int fd, const std::vector<std::uint8_t>& bytes) {
    [[maybe_unused]] const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// The query of what a command's value sets: SET-CONTROL sets flow control,
// break, DTR, RTS and inbound flow control, each with a query of its own.
std::uint32_t QueryOf(std::uint8_t command, std::uint32_t value) {
    if (command != ScriptedRfc2217Server::kSetControl) return 0;
    return value < 4 ? 0 : value < 7 ? 4 : value < 10 ? 7 : value < 13 ? 10 : 13;
}

// A SET-CONTROL value of the kind whose query is `query`, chosen by `pick`.
std::uint32_t InKind(std::uint32_t query, std::uint32_t pick) {
    const std::uint32_t next = query == 0 ? 4 : query == 4 ? 7 : query == 13 ? 20 : query + 3;
    return query + 1 + pick % (next - query - 1);
}

// Telnet doubles IAC inside a subnegotiation.
void PutEscaped(std::vector<std::uint8_t>& out, std::uint8_t b) {
    out.push_back(b);
    if (b == IAC) out.push_back(IAC);
}

}  // namespace

ScriptedRfc2217Server::ScriptedRfc2217Server(std::string devicePath)
    : devicePath_(std::move(devicePath)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0 || pipe(wake_) != 0)
        throw std::runtime_error("no loopback port for the RFC 2217 server");
    port_ = ntohs(a.sin_port);
    // No flow control, no break, DTR and RTS up, no inbound flow control.
    held_ = {{{kSetBaudRate, 0}, 9600}, {{kSetDataSize, 0}, 8},  {{kSetParity, 0}, 1},
             {{kSetStopSize, 0}, 1},    {{kSetControl, 0}, 1},   {{kSetControl, 4}, 6},
             {{kSetControl, 7}, 8},     {{kSetControl, 10}, 11}, {{kSetControl, 13}, 14}};
    thread_ = std::thread([this] { run(); });
}

ScriptedRfc2217Server::~ScriptedRfc2217Server() {
    [[maybe_unused]] const ssize_t n = write(wake_[1], "x", 1);
    thread_.join();
    close(listener_);
    close(wake_[0]);
    close(wake_[1]);
}

std::string ScriptedRfc2217Server::url() const {
    return "rfc2217://127.0.0.1:" + std::to_string(port_);
}

void ScriptedRfc2217Server::answerWith(Command command, std::uint32_t asked,
                                       std::optional<std::uint32_t> answer) {
    std::lock_guard lock(mutex_);
    answers_[{command, asked}] = answer;
}

void ScriptedRfc2217Server::replyInTurn(std::vector<Reply> replies) {
    std::lock_guard lock(mutex_);
    turns_.assign(std::make_move_iterator(replies.begin()), std::make_move_iterator(replies.end()));
}

void ScriptedRfc2217Server::sendBeforeNextReply(std::vector<std::uint8_t> data) {
    std::lock_guard lock(mutex_);
    dataFirst_ = std::move(data);
}

std::vector<ScriptedRfc2217Server::Exchange> ScriptedRfc2217Server::exchanges() {
    std::lock_guard lock(mutex_);
    return exchanges_;
}

void ScriptedRfc2217Server::notifyModemState(std::uint8_t state) {
    std::lock_guard lock(mutex_);
    if (client_ < 0) return;
    std::vector<std::uint8_t> out{IAC, SB, kComPort, kNotifyModemState};
    PutEscaped(out, state);
    out.insert(out.end(), {IAC, SE});
    Send(client_, out);
}

std::uint32_t ScriptedRfc2217Server::holds(Command command, std::uint32_t query) {
    std::lock_guard lock(mutex_);
    return held_[{command, query}];
}

std::vector<std::uint32_t> ScriptedRfc2217Server::received(Command command) {
    std::lock_guard lock(mutex_);
    return received_[command];
}

bool ScriptedRfc2217Server::waitReceived(Command command, std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5),
                             [&] { return received_[command].size() >= count; });
}

void ScriptedRfc2217Server::run() {
    for (;;) {
        pollfd p[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0) continue;
        if (p[1].revents) return;
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        // Each answer goes out as it is made, as a real server's would, not
        // held for the client's delayed acknowledgement.
        const int one = 1;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        {
            std::lock_guard lock(mutex_);
            client_ = client;
        }
        serve(client);
        {
            std::lock_guard lock(mutex_);
            client_ = -1;
        }
        close(client);
    }
}

void ScriptedRfc2217Server::serve(int client) {
    late_.clear();
    enum class State { Data, Iac, Option, Sub, SubIac } state = State::Data;
    std::uint8_t verb = 0;
    std::vector<std::uint8_t> body;
    device_ = devicePath_.empty()
                  ? -1
                  : open(devicePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    struct CloseDevice {
        int& fd;
        ~CloseDevice() {
            if (fd >= 0) close(fd);
            fd = -1;
        }
    } closeDevice{device_};
    for (;;) {
        pollfd p[3] = {{client, POLLIN, 0}, {wake_[0], POLLIN, 0}, {device_, POLLIN, 0}};
        if (poll(p, device_ >= 0 ? 3 : 2, -1) < 0) continue;
        if (p[1].revents) return;
        std::uint8_t buffer[512];
        if (device_ >= 0 && (p[2].revents & POLLIN)) {
            const ssize_t n = read(device_, buffer, sizeof buffer);
            std::vector<std::uint8_t> out;
            for (ssize_t i = 0; i < n; ++i) PutEscaped(out, buffer[i]);
            std::lock_guard lock(mutex_);
            Send(client, out);
        }
        if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        for (ssize_t i = 0; i < n; ++i) {
            const std::uint8_t b = buffer[i];
            switch (state) {
                case State::Data:
                    if (b == IAC)
                        state = State::Iac;
                    else
                        toDevice(b);
                    break;
                case State::Iac:
                    if (b == IAC) {
                        toDevice(b);
                        state = State::Data;
                    } else if (b == SB) {
                        body.clear();
                        state = State::Sub;
                    } else if (b >= WILL && b <= DONT) {
                        verb = b;
                        state = State::Option;
                    } else {
                        state = State::Data;
                    }
                    break;
                case State::Option: {
                    // Only COM-PORT-OPTION is taken, and binary mode so bytes pass as they are.
                    const bool take = b == kComPort || b == 0;
                    std::lock_guard lock(mutex_);
                    if (verb == WILL) Send(client, {IAC, take ? DO : DONT, b});
                    if (verb == DO) Send(client, {IAC, take ? WILL : WONT, b});
                    state = State::Data;
                    break;
                }
                case State::Sub:
                    if (b == IAC)
                        state = State::SubIac;
                    else
                        body.push_back(b);
                    break;
                case State::SubIac:
                    if (b == SE) {
                        subnegotiation(client, body);
                        state = State::Data;
                    } else {
                        body.push_back(b);  // a doubled IAC
                        state = State::Sub;
                    }
                    break;
            }
        }
    }
}

void ScriptedRfc2217Server::toDevice(std::uint8_t b) {
    if (device_ >= 0) [[maybe_unused]]
        const ssize_t n = write(device_, &b, 1);
}

void ScriptedRfc2217Server::subnegotiation(int client, const std::vector<std::uint8_t>& body) {
    if (body.size() < 2 || body[0] != kComPort) return;
    const std::uint8_t command = body[1];
    std::uint32_t value = 0;
    for (std::size_t i = 2; i < body.size(); ++i) value = value << 8 | body[i];
    const std::size_t width = body.size() - 2;
    std::lock_guard lock(mutex_);
    received_[command].push_back(value);
    changed_.notify_all();
    if (command > kSetControl && command != kSetModemStateMask && command != kPurgeData) return;
    const bool holds = command != kSetModemStateMask && command != kPurgeData;
    if (!late_.empty()) Send(client, late_);
    late_.clear();
    const std::uint32_t query = QueryOf(command, value);
    std::optional<std::uint32_t> answer = held_[{command, query}];
    Reply turn;
    if (!turns_.empty()) {
        turn = std::move(turns_.front());
        turns_.pop_front();
    }
    exchanges_.push_back({command, value, turn.how, false});
    if (!dataFirst_.empty()) {
        std::vector<std::uint8_t> data;
        for (const std::uint8_t b : dataFirst_) PutEscaped(data, b);
        Send(client, data);
        dataFirst_.clear();
    }
    if (turn.how == Reply::How::Bytes) return Send(client, turn.bytes);
    if (turn.how == Reply::How::None) return;
    if (turn.how == Reply::How::Value && value != query) {
        answer = command == kSetControl ? InKind(query, turn.value)
                 : width >= 4           ? turn.value
                                        : turn.value & ((1u << (8 * width)) - 1);
        if (holds) held_[{command, query}] = *answer;
    } else if (value != query) {
        const auto scripted = answers_.find({command, value});
        answer = scripted != answers_.end() ? scripted->second : value;
        if (answer && holds) held_[{command, query}] = *answer;
    }
    if (!answer) return;
    exchanges_.back().answered = true;
    std::vector<std::uint8_t> out{IAC, SB, kComPort, static_cast<std::uint8_t>(command + kAnswer)};
    for (std::size_t i = width; i-- > 0;)
        PutEscaped(out, static_cast<std::uint8_t>(*answer >> (8 * i)));
    out.insert(out.end(), {IAC, SE});
    if (turn.how == Reply::How::Later)
        late_ = std::move(out);
    else
        Send(client, out);
}

}  // namespace testsupport
