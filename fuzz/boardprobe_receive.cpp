// Boardprobe's exchange with the board, driven by a script of user actions
// and received bytes, one receive event per byte as the window takes them.
// A byte answers the last read request not yet answered, and is shown as its
// decimal text; any other byte is dropped. The write fields' typed text goes
// out as its low byte after the write command, or nothing goes out and the
// conversion error says why.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app_shell.h"
#include "board_exchange.h"
#include "fuzz_check.h"
#include "int_conversion.h"

namespace {

using namespace boardprobe;

class Line : public BoardLine {
public:
    bool open = true;
    std::vector<std::uint8_t> sent;
    bool isOpen() const override { return open; }
    void send(std::uint8_t byte) override { sent.push_back(byte); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    Line line;
    BoardExchange exchange(line);
    std::optional<BoardPort> awaited;  // the model: whose answer comes next

    while (in.remaining_bytes() > 0) {
        const BoardPort port = in.ConsumeBool() ? BoardPort::A : BoardPort::B;
        line.sent.clear();
        switch (in.ConsumeIntegralInRange(0, 4)) {
            case 0: {
                line.open = in.ConsumeBool();
                const auto notice = exchange.RequestRead(port);
                FUZZ_CHECK(notice.has_value() != line.open, "read request notice");
                if (line.open) {
                    FUZZ_CHECK(line.sent.size() == 1 &&
                                   line.sent[0] == (port == BoardPort::A ? ReadPortA : ReadPortB),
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
                try {
                    const auto notice = exchange.Write(port, text);
                    FUZZ_CHECK(value || notice, "'%s' went out", typed.c_str());
                    if (!notice) {
                        const std::uint8_t command = port == BoardPort::A ? WritePortA : WritePortB;
                        FUZZ_CHECK(line.sent == (std::vector<std::uint8_t>{
                                                    command, static_cast<std::uint8_t>(*value)}),
                                   "'%s' sent other bytes", typed.c_str());
                    } else {
                        FUZZ_CHECK(line.sent.empty(), "a notice, yet bytes went out");
                    }
                } catch (const ui::Error& error) {
                    FUZZ_CHECK(!value, "'%s' refused: %s", typed.c_str(), error.what());
                    FUZZ_CHECK(line.sent.empty(), "a refused text sent bytes");
                    FUZZ_CHECK(error.message() ==
                                   QStringLiteral("'%1' is not a valid integer value").arg(text),
                               "refused with '%s'", error.what());
                }
                break;
            }
            case 2:
                exchange.SetDirection(port, in.ConsumeBool() ? Direction::Output : Direction::Input,
                                      [] {});
                break;
            case 3:
                exchange.ForgetPendingRead();
                awaited.reset();
                break;
            default: {
                // What the board sent, in one event per byte.
                for (const std::uint8_t byte :
                     in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(1, 8))) {
                    const std::optional<BoardPort> target = exchange.TakeAnswer();
                    FUZZ_CHECK(target == awaited, "byte %d went elsewhere", byte);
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
