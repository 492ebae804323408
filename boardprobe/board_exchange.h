// The one-byte command exchange with the board, apart from any window: what
// each user action checks and in which order, which commands it sends, and
// whose answer the next received byte is.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "board_protocol.h"

namespace boardprobe {

enum class BoardPort { A, B };
enum class Direction { Output, Input };  // the radio items 0 and 1

// The serial line as the exchange needs it.
class BoardLine {
public:
    virtual ~BoardLine() = default;
    virtual bool isOpen() const = 0;
    // Puts one byte on the line; throws ui::Error when it cannot.
    virtual void send(std::uint8_t byte) = 0;
};

// Notices the window shows instead of an exchange. The "СОМ" of the
// closed-port notice is Cyrillic.
QString PortNotOpenText();
QString NoDataText();

class BoardExchange {
public:
    explicit BoardExchange(BoardLine& line) : line_(line) {}

    // Each action returns the notice to show when it sends nothing, or nothing
    // when its commands went out. A text that is no integer and a failing line
    // throw ui::Error.

    // showDirection runs once the port is known to be open, before the
    // command goes out: the buttons follow the pick even if the line fails.
    std::optional<QString> SetDirection(BoardPort port, Direction direction,
                                        const std::function<void()>& showDirection);
    // The empty field is reported before the closed port; the text is
    // converted before anything is sent.
    std::optional<QString> Write(BoardPort port, const QString& text);
    std::optional<QString> RequestRead(BoardPort port);

    // A byte from the board: the port whose field shows it, or nothing when
    // no answer was awaited (the byte is dropped).
    std::optional<BoardPort> TakeAnswer();

    PendingReadPort PendingRead() const { return pending_; }
    void ForgetPendingRead() { pending_ = PendingReadPort::None; }

private:
    BoardLine& line_;
    PendingReadPort pending_ = PendingReadPort::None;
};

}  // namespace boardprobe
