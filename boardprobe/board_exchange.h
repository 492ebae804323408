// The one-byte command exchange with the board, apart from any window: what
// each user action checks and in which order, which commands it sends, and
// whose answer the next received byte is. The window lends it the line and a
// view of its controls, and runs these from its handlers.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "board_protocol.h"

namespace boardprobe {

enum class BoardPort { A, B };
enum class Direction { Output, Input };  // the radio items 0 and 1

// The serial line to the board, as the exchange uses it.
class BoardLine {
public:
    virtual ~BoardLine() = default;
    virtual bool isOpen() const = 0;
    // Puts one byte on the line; throws ui::Error when it cannot.
    virtual void send(std::uint8_t byte) = 0;
    // Takes one byte that has arrived, or nothing when none is there.
    virtual std::optional<std::uint8_t> receive() = 0;
};

// What the exchange shows, and the typed data it reads as bytes.
class BoardView {
public:
    virtual ~BoardView() = default;

    // Whether the port's data field holds any text.
    virtual bool hasData(BoardPort port) const = 0;
    // The byte the port's data field stands for (DataByte of its text);
    // throws ui::Error when the text is no integer.
    virtual std::uint8_t dataByte(BoardPort port) const = 0;
    // The port's write and read buttons follow its direction.
    virtual void showDirection(BoardPort port, Direction direction) = 0;
    // An answer in the port's data field.
    virtual void showAnswer(BoardPort port, const QString& text) = 0;
    // A notice the user confirms, shown instead of an exchange.
    virtual void showNotice(const QString& text) = 0;
};

// The notices. The "СОМ" of the closed-port notice is Cyrillic.
QString PortNotOpenText();
QString NoDataText();

class BoardExchange {
public:
    BoardExchange(BoardLine& line, BoardView& view) : line_(line), view_(view) {}

    // Each action shows a notice when it sends nothing. A data field that
    // holds no integer and a failing line throw ui::Error.

    // The user picked a direction. Once the port is known to be open the
    // buttons follow the pick before the command goes out, so they follow it
    // even if the line fails.
    void SetDirection(BoardPort port, Direction direction);
    // The empty field is reported before the closed port; the field is
    // converted before anything is sent.
    void Write(BoardPort port);
    void RequestRead(BoardPort port);

    // The line's receive event: takes one byte (the line announces what is
    // left again) and shows it in the field of the port whose answer was
    // awaited; a byte nobody asked for is dropped.
    void RxChar();

    PendingReadPort PendingRead() const { return pending_; }
    void ForgetPendingRead() { pending_ = PendingReadPort::None; }

private:
    BoardLine& line_;
    BoardView& view_;
    PendingReadPort pending_ = PendingReadPort::None;
};

}  // namespace boardprobe
