// The one-byte command exchange with the board, apart from any window: what
// each user action checks and in which order, which commands it sends, and
// whose answer the next received byte is. The window lends it the line and a
// view of its controls, and runs these from its handlers.
#pragma once

#include <QString>
#include <chrono>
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
    // A line at the end of the window's log.
    virtual void appendLog(const QString& line) = 0;
    // (Re)starts the wait for a read's answer; AnswerTimeUp follows once it
    // has run out, unless another read started it again.
    virtual void startAnswerWait(std::chrono::milliseconds wait) = 0;
};

// How long a read waits for its answer byte. The board answers in a few
// character times; a byte that comes later is no answer but a board that
// rebooted or a cable that went in, and must not pass for the port's value.
inline constexpr std::chrono::milliseconds kAnswerWait{1000};

// The notices. The "СОМ" of the closed-port notice is Cyrillic.
QString PortNotOpenText();
QString NoDataText();
// The log's lines: a read that got no answer in time, a byte nobody awaited.
QString NoAnswerText(BoardPort port);
QString UnexpectedByteText(std::uint8_t byte);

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
    // Sends the read command and waits kAnswerWait for the answer; a later
    // request takes the wait over.
    void RequestRead(BoardPort port);
    // The answer wait ran out: a read still unanswered expires, and the log
    // says so.
    void AnswerTimeUp();

    // The line's receive event: takes one byte (the line announces what is
    // left again) and shows it in the field of the port whose answer is
    // awaited; a byte nobody awaits goes to the log and nowhere else.
    void RxChar();

    PendingReadPort PendingRead() const { return pending_; }
    void ForgetPendingRead() { pending_ = PendingReadPort::None; }

private:
    BoardLine& line_;
    BoardView& view_;
    PendingReadPort pending_ = PendingReadPort::None;
};

}  // namespace boardprobe
