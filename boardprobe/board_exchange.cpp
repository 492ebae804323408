#include "board_exchange.h"

namespace boardprobe {

namespace {

struct PortCommands {
    BoardCommand write, read, output, input;
    PendingReadPort pending;
};

PortCommands CommandsOf(BoardPort port) {
    return port == BoardPort::A ? PortCommands{WritePortA, ReadPortA, PortAOutput, PortAInput,
                                               PendingReadPort::PortA}
                                : PortCommands{WritePortB, ReadPortB, PortBOutput, PortBInput,
                                               PendingReadPort::PortB};
}

}  // namespace

QString PortNotOpenText() { return QStringLiteral("\u0421\u041E\u041C порт не открыт"); }
QString NoDataText() { return QStringLiteral("Данных нет, передача невозможна"); }

std::optional<QString> BoardExchange::SetDirection(BoardPort port, Direction direction,
                                                   const std::function<void()>& showDirection) {
    // Closed: the board is not told, and the window keeps the user's pick.
    if (!line_.isOpen()) return PortNotOpenText();
    showDirection();
    const PortCommands c = CommandsOf(port);
    line_.send(direction == Direction::Output ? c.output : c.input);
    return std::nullopt;
}

std::optional<QString> BoardExchange::Write(BoardPort port, const QString& text) {
    if (text.isEmpty()) return NoDataText();
    if (!line_.isOpen()) return PortNotOpenText();
    // Converted before anything goes out, so a bad text sends nothing.
    const std::uint8_t value = DataByte(text);
    line_.send(CommandsOf(port).write);
    line_.send(value);
    return std::nullopt;
}

std::optional<QString> BoardExchange::RequestRead(BoardPort port) {
    if (!line_.isOpen()) return PortNotOpenText();
    const PortCommands c = CommandsOf(port);
    line_.send(c.read);
    pending_ = c.pending;
    return std::nullopt;
}

std::optional<BoardPort> BoardExchange::TakeAnswer() {
    const PendingReadPort target = pending_;
    if (target == PendingReadPort::None) return std::nullopt;  // unasked (an echo): dropped
    pending_ = PendingReadPort::None;
    return target == PendingReadPort::PortA ? BoardPort::A : BoardPort::B;
}

}  // namespace boardprobe
