// An RFC 2217 server whose answers a test chooses: what ser2net serving a pty
// cannot show (a setting confirmed with another value or not at all, modem
// lines that change). One connection at a time, on a free loopback port;
// bytes of data go to and come from a device when one is given, else are
// dropped.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

class ScriptedRfc2217Server {
public:
    // COM-PORT-OPTION commands as the client sends them.
    enum Command : std::uint8_t {
        kSetBaudRate = 1,
        kSetDataSize = 2,
        kSetParity = 3,
        kSetStopSize = 4,
        kSetControl = 5,
        kSetModemStateMask = 11,
        kPurgeData = 12,
    };

    explicit ScriptedRfc2217Server(std::string devicePath = {});
    ~ScriptedRfc2217Server();
    ScriptedRfc2217Server(const ScriptedRfc2217Server&) = delete;
    ScriptedRfc2217Server& operator=(const ScriptedRfc2217Server&) = delete;

    std::string url() const;

    // From now on a setting of this command to `asked` is answered with
    // `answer` (nullopt: not answered at all). Every other setting is
    // confirmed as asked, and a query answered with the value held.
    // PURGE-DATA is answered with its value, as ser2net answers it, and
    // holds nothing.
    void answerWith(Command command, std::uint32_t asked, std::optional<std::uint32_t> answer);
    // What one command gets in place of its answer.
    struct Reply {
        // Later: the usual answer, sent when the next command comes, as
        // over a link slower than the client waits.
        enum class How { Usual, Value, None, Bytes, Later } how = How::Usual;
        // Value: a setting is answered with this, cut to the command's
        // width (SET-CONTROL: a value of the kind asked, chosen by it), and
        // the line then holds it; a query is answered as usual.
        std::uint32_t value = 0;
        std::vector<std::uint8_t> bytes;  // Bytes: sent as they are, nothing held
    };
    // The commands the client sends from now on that the server answers
    // take these replies in turn, before answerWith's; then the usual
    // answers return.
    void replyInTurn(std::vector<Reply> replies);
    // Data sent, as if from the device, just before the reply to the next
    // command the server answers: bytes that were on their way to the
    // client when the command came.
    void sendBeforeNextReply(std::vector<std::uint8_t> data);
    // Each command the server answers or leaves unanswered, in order.
    struct Exchange {
        std::uint8_t command;
        std::uint32_t value;
        Reply::How how;  // Usual also for an answer from answerWith
        bool answered;   // a Bytes reply counts as none
    };
    std::vector<Exchange> exchanges();
    // Sends NOTIFY-MODEMSTATE with these RFC 2217 bits (CTS 0x10, DSR 0x20,
    // RI 0x40, CD 0x80, and the delta bits below them).
    void notifyModemState(std::uint8_t state);
    // The value a setting of this command now holds. SET-CONTROL holds one
    // for each thing it sets, named by its query: 0 flow control, 4 break,
    // 7 DTR, 10 RTS, 13 inbound flow control.
    std::uint32_t holds(Command command, std::uint32_t query = 0);
    // The values the client has sent with this command, oldest first.
    std::vector<std::uint32_t> received(Command command);
    // Waits (at most 5 s) until the client has sent this command `count` times.
    bool waitReceived(Command command, std::size_t count);

private:
    void run();
    void serve(int client);
    void toDevice(std::uint8_t b);
    void subnegotiation(int client, const std::vector<std::uint8_t>& body);

    const std::string devicePath_;
    int device_ = -1;  // while a client is served
    int listener_ = -1, port_ = 0;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int client_ = -1;
    std::map<std::pair<std::uint8_t, std::uint32_t>, std::optional<std::uint32_t>> answers_;
    std::map<std::pair<std::uint8_t, std::uint32_t>, std::uint32_t> held_;  // by query
    std::map<std::uint8_t, std::vector<std::uint32_t>> received_;
    std::deque<Reply> turns_;
    std::vector<Exchange> exchanges_;
    std::vector<std::uint8_t> late_;       // a Later answer not sent yet
    std::vector<std::uint8_t> dataFirst_;  // data before the next reply
};

}  // namespace testsupport
