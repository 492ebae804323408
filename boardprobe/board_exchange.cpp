#include "board_exchange.h"

#include <QCoreApplication>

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

QString PortNotOpenText() {
    return QCoreApplication::translate("boardprobe", "\u0421\u041E\u041C порт не открыт");
}
QString NoDataText() {
    return QCoreApplication::translate("boardprobe", "Данных нет, передача невозможна");
}

// The port letters as the buttons spell them: a Cyrillic "А", a Latin "B".
QString NoAnswerText(BoardPort port) {
    return port == BoardPort::A
               ? QCoreApplication::translate("boardprobe", "Нет ответа из порта \u0410")
               : QCoreApplication::translate("boardprobe", "Нет ответа из порта B");
}

QString UnexpectedByteText(std::uint8_t byte) {
    return QCoreApplication::translate("boardprobe", "Неожиданный байт: %1").arg(AnswerText(byte));
}

void BoardExchange::SetDirection(BoardPort port, Direction direction) {
    // Closed: the board is not told, and the window keeps the user's pick.
    if (!line_.isOpen()) {
        view_.showNotice(PortNotOpenText());
        return;
    }
    view_.showDirection(port, direction);
    const PortCommands c = CommandsOf(port);
    line_.send(direction == Direction::Output ? c.output : c.input);
}

void BoardExchange::Write(BoardPort port) {
    if (!view_.hasData(port)) {
        view_.showNotice(NoDataText());
        return;
    }
    if (!line_.isOpen()) {
        view_.showNotice(PortNotOpenText());
        return;
    }
    // Converted before anything goes out, so a bad text sends nothing.
    const std::uint8_t value = view_.dataByte(port);
    line_.send(CommandsOf(port).write);
    line_.send(value);
}

void BoardExchange::RequestRead(BoardPort port) {
    if (!line_.isOpen()) {
        view_.showNotice(PortNotOpenText());
        return;
    }
    const PortCommands c = CommandsOf(port);
    line_.send(c.read);
    pending_ = c.pending;
    view_.startAnswerWait(kAnswerWait);
}

void BoardExchange::AnswerTimeUp() {
    if (pending_ == PendingReadPort::None) return;
    const BoardPort port = pending_ == PendingReadPort::PortA ? BoardPort::A : BoardPort::B;
    pending_ = PendingReadPort::None;
    view_.appendLog(NoAnswerText(port));
}

void BoardExchange::RxChar() {
    const std::optional<std::uint8_t> byte = line_.receive();
    if (!byte) return;
    const PendingReadPort target = pending_;
    if (target == PendingReadPort::None) {
        // An echo, a late answer, a board starting up: only the log tells of it.
        view_.appendLog(UnexpectedByteText(*byte));
        return;
    }
    pending_ = PendingReadPort::None;
    view_.showAnswer(target == PendingReadPort::PortA ? BoardPort::A : BoardPort::B,
                     AnswerText(*byte));
}

}  // namespace boardprobe
