// Boardprobe's exchange with the board, driven by a script of user actions
// and received bytes, one receive event per byte as the window takes them.
// A byte answers the last read request not yet answered and not expired, and
// is shown as its decimal text; any other byte goes to the log alone. The write fields' typed text
// goes out as its low byte after the write command, or nothing goes out and the conversion error
// says why.
#include <fuzzer/FuzzedDataProvider.h>

#include <QStringList>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_shell.h"
#include "board_exchange.h"
#include "fuzz_check.h"
#include "int_conversion.h"

namespace {

using namespace boardprobe;

// The line and the window's view in one; both write fields hold `typed`.
class Host : public BoardLine, public BoardView {
public:
    bool open = true;
    std::vector<std::uint8_t> sent;
    std::optional<std::uint8_t> arrived;  // the byte a receive event finds
    QString typed;
    int notices = 0;
    std::optional<BoardPort> answeredPort;
    QString answer;
    QStringList logged;
    int waitsStarted = 0;

    bool isOpen() const override { return open; }
    void send(std::uint8_t byte) override { sent.push_back(byte); }
    std::optional<std::uint8_t> receive() override { return std::exchange(arrived, std::nullopt); }

    bool hasData(BoardPort) const override { return !typed.isEmpty(); }
    std::uint8_t dataByte(BoardPort) const override { return DataByte(typed); }
    void showDirection(BoardPort, Direction) override {}
    void showAnswer(BoardPort port, const QString& text) override {
        answeredPort = port;
        answer = text;
    }
    void showNotice(const QString&) override { ++notices; }
    void appendLog(const QString& line) override { logged << line; }
    void startAnswerWait(std::chrono::milliseconds) override { ++waitsStarted; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    Host host;
    BoardExchange exchange(host, host);
    std::optional<BoardPort> awaited;  // the model: whose answer comes next

    while (in.remaining_bytes() > 0) {
        const BoardPort port = in.ConsumeBool() ? BoardPort::A : BoardPort::B;
        host.sent.clear();
        host.notices = 0;
        host.logged.clear();
        host.waitsStarted = 0;
        switch (in.ConsumeIntegralInRange(0, 5)) {
            case 0: {
                host.open = in.ConsumeBool();
                exchange.RequestRead(port);
                FUZZ_CHECK((host.notices == 1) != host.open, "read request notice");
                FUZZ_CHECK(host.waitsStarted == (host.open ? 1 : 0), "the answer wait");
                if (host.open) {
                    FUZZ_CHECK(host.sent.size() == 1 &&
                                   host.sent[0] == (port == BoardPort::A ? ReadPortA : ReadPortB),
                               "read request sent other bytes");
                    awaited = port;
                }
                break;
            }
            case 1: {
                const std::string typed = in.ConsumeRandomLengthString(24);
                const QString text =
                    QString::fromUtf8(typed.data(), static_cast<qsizetype>(typed.size()));
                const std::optional<int> value = ui::TryStrToInt(text);
                host.typed = text;
                try {
                    exchange.Write(port);
                    const bool notice = host.notices == 1;
                    FUZZ_CHECK(value || notice, "'%s' went out", typed.c_str());
                    if (!notice) {
                        const std::uint8_t command = port == BoardPort::A ? WritePortA : WritePortB;
                        FUZZ_CHECK(host.sent == (std::vector<std::uint8_t>{
                                                    command, static_cast<std::uint8_t>(*value)}),
                                   "'%s' sent other bytes", typed.c_str());
                    } else {
                        FUZZ_CHECK(host.sent.empty(), "a notice, yet bytes went out");
                    }
                } catch (const ui::Error& error) {
                    FUZZ_CHECK(!value, "'%s' refused: %s", typed.c_str(), error.what());
                    FUZZ_CHECK(host.sent.empty() && host.notices == 0,
                               "a refused text sent bytes or showed a notice");
                    FUZZ_CHECK(error.message() ==
                                   QStringLiteral("'%1' is not a valid integer value").arg(text),
                               "refused with '%s'", error.what());
                }
                break;
            }
            case 2:
                exchange.SetDirection(port,
                                      in.ConsumeBool() ? Direction::Output : Direction::Input);
                break;
            case 3:
                exchange.ForgetPendingRead();
                awaited.reset();
                break;
            case 4:
                exchange.AnswerTimeUp();
                FUZZ_CHECK(
                    host.logged == (awaited ? QStringList{NoAnswerText(*awaited)} : QStringList{}),
                    "the expiry's log");
                awaited.reset();
                break;
            default: {
                // What the board sent, in one event per byte.
                for (const std::uint8_t byte :
                     in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(1, 8))) {
                    host.arrived = byte;
                    host.answeredPort.reset();
                    host.logged.clear();
                    exchange.RxChar();
                    FUZZ_CHECK(!host.arrived, "byte %d left on the line", byte);
                    FUZZ_CHECK(host.answeredPort == awaited, "byte %d went elsewhere", byte);
                    FUZZ_CHECK(host.logged == (awaited ? QStringList{}
                                                       : QStringList{UnexpectedByteText(byte)}),
                               "byte %d logged wrongly", byte);
                    FUZZ_CHECK(!awaited || host.answer == AnswerText(byte), "byte %d shown as '%s'",
                               byte, qPrintable(host.answer));
                    awaited.reset();
                    bool ok = false;
                    FUZZ_CHECK(AnswerText(byte).toInt(&ok) == byte && ok, "byte %d shown as '%s'",
                               byte, qPrintable(AnswerText(byte)));
                }
            }
        }
        FUZZ_CHECK(exchange.PendingRead() == (!awaited                   ? PendingReadPort::None
                                              : *awaited == BoardPort::A ? PendingReadPort::PortA
                                                                         : PendingReadPort::PortB),
                   "the pending read is not the one awaited");
    }
    return 0;
}
