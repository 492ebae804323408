// The exchange alone, on a fake line and a fake view: the check order, the
// command bytes and whose answer the next byte is, with no window and no port.
#include "board_exchange.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "app_shell.h"
#include "qt_printers.h"

namespace {

using boardprobe::BoardExchange;
using boardprobe::BoardPort;
using boardprobe::Direction;
using boardprobe::PendingReadPort;
using Bytes = std::vector<std::uint8_t>;

QString NameOf(BoardPort port) {
    return port == BoardPort::A ? QStringLiteral("A") : QStringLiteral("B");
}

// The line and the view in one: the data fields hold text as the user typed
// it, and are read as the window reads them. What goes out and what is shown
// is logged in the order it happened: "send 0x15", "direction B input",
// "answer A 42", "notice <text>". The window's log and the answer waits it was
// asked to start are kept apart.
class FakeHost : public boardprobe::BoardLine, public boardprobe::BoardView {
public:
    BoardExchange exchange{*this, *this};

    bool open = true;
    bool failing = false;  // every send throws, as a pulled adapter's write does
    Bytes sent;
    std::deque<std::uint8_t> input;
    std::map<BoardPort, QString> data{{BoardPort::A, QString()}, {BoardPort::B, QString()}};
    QStringList calls;
    QStringList logged;
    std::vector<std::chrono::milliseconds> answerWaits;

    bool isOpen() const override { return open; }
    void send(std::uint8_t byte) override {
        if (failing) throw ui::Error(QStringLiteral("WriteFile function failed"));
        sent.push_back(byte);
        calls << QStringLiteral("send 0x%1").arg(byte, 2, 16, QLatin1Char('0'));
    }
    std::optional<std::uint8_t> receive() override {
        if (input.empty()) return std::nullopt;
        const std::uint8_t byte = input.front();
        input.pop_front();
        return byte;
    }

    bool hasData(BoardPort port) const override { return !data.at(port).isEmpty(); }
    std::uint8_t dataByte(BoardPort port) const override {
        return boardprobe::DataByte(data.at(port));
    }
    void showDirection(BoardPort port, Direction direction) override {
        calls << QStringLiteral("direction %1 %2")
                     .arg(NameOf(port), direction == Direction::Output ? QStringLiteral("output")
                                                                       : QStringLiteral("input"));
    }
    void showAnswer(BoardPort port, const QString& text) override {
        calls << QStringLiteral("answer %1 %2").arg(NameOf(port), text);
    }
    void showNotice(const QString& text) override { calls << QStringLiteral("notice ") + text; }
    void appendLog(const QString& line) override { logged << line; }
    void startAnswerWait(std::chrono::milliseconds wait) override { answerWaits.push_back(wait); }

    // Puts the byte on the line and raises one receive event for it.
    void arrive(std::uint8_t byte) {
        input.push_back(byte);
        exchange.RxChar();
    }
    void clear() {
        sent.clear();
        calls.clear();
        logged.clear();
        answerWaits.clear();
    }
};

class BoardExchangeTest : public ::testing::Test, protected FakeHost {};

TEST_F(BoardExchangeTest, EachActionSendsItsCommandBytes) {
    struct Case {
        const char* what;
        std::function<void(FakeHost&)> act;
        Bytes bytes;
    };
    const auto write = [](BoardPort port, const char* text) {
        return [port, text](FakeHost& host) {
            host.data[port] = QString::fromLatin1(text);
            host.exchange.Write(port);
        };
    };
    const Case cases[] = {
        {"A output",
         [](auto& h) { h.exchange.SetDirection(BoardPort::A, Direction::Output); },
         {0x0A}},
        {"A input",
         [](auto& h) { h.exchange.SetDirection(BoardPort::A, Direction::Input); },
         {0x0B}},
        {"B output",
         [](auto& h) { h.exchange.SetDirection(BoardPort::B, Direction::Output); },
         {0x14}},
        {"B input",
         [](auto& h) { h.exchange.SetDirection(BoardPort::B, Direction::Input); },
         {0x15}},
        {"write A 300", write(BoardPort::A, "300"), {0x00, 0x2C}},
        {"write B -1", write(BoardPort::B, "-1"), {0x02, 0xFF}},
        {"write A $1F", write(BoardPort::A, " $1F"), {0x00, 0x1F}},
        {"read A", [](auto& h) { h.exchange.RequestRead(BoardPort::A); }, {0x01}},
        {"read B", [](auto& h) { h.exchange.RequestRead(BoardPort::B); }, {0x03}},
    };
    for (const Case& c : cases) {
        clear();
        c.act(*this);
        EXPECT_EQ(sent, c.bytes) << c.what;
        EXPECT_TRUE(calls.filter(QStringLiteral("notice")).isEmpty()) << c.what;
    }
}

TEST_F(BoardExchangeTest, RefusedActionsSendNothingAndLeaveThePendingRead) {
    exchange.RequestRead(BoardPort::B);
    clear();
    open = false;
    exchange.SetDirection(BoardPort::A, Direction::Input);  // the buttons keep their state
    exchange.RequestRead(BoardPort::A);
    data[BoardPort::A] = QStringLiteral("5");
    exchange.Write(BoardPort::A);
    // The empty field is reported first, open port or not.
    data[BoardPort::A] = QString();
    exchange.Write(BoardPort::A);
    open = true;
    exchange.Write(BoardPort::B);
    const QString notOpen = QStringLiteral("notice ") + boardprobe::PortNotOpenText();
    const QString noData = QStringLiteral("notice ") + boardprobe::NoDataText();
    EXPECT_EQ(calls, (QStringList{notOpen, notOpen, notOpen, noData, noData}));
    EXPECT_EQ(boardprobe::PortNotOpenText(), QStringLiteral("\u0421\u041E\u041C порт не открыт"));

    calls.clear();
    for (const QString& bad : {QStringLiteral("abc"), QStringLiteral("1.5")}) {
        data[BoardPort::A] = bad;
        try {
            exchange.Write(BoardPort::A);
            ADD_FAILURE() << "converted " << bad.toStdString();
        } catch (const ui::Error& e) {
            EXPECT_EQ(e.message(), QStringLiteral("'%1' is not a valid integer value").arg(bad));
        }
    }
    EXPECT_TRUE(calls.isEmpty()) << calls.join('|').toStdString();
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(exchange.PendingRead(), PendingReadPort::PortB);
}

TEST_F(BoardExchangeTest, DirectionIsShownBeforeTheCommandGoesOut) {
    exchange.SetDirection(BoardPort::B, Direction::Input);
    EXPECT_EQ(calls,
              (QStringList{QStringLiteral("direction B input"), QStringLiteral("send 0x15")}));
    EXPECT_EQ(sent, Bytes{0x15});
}

TEST_F(BoardExchangeTest, NextByteGoesToTheLatestReadRequest) {
    arrive(0x05);  // nothing asked: shown nowhere but the log
    EXPECT_TRUE(calls.isEmpty()) << calls.join('|').toStdString();
    EXPECT_EQ(logged, QStringList{QStringLiteral("Неожиданный байт: 5")});
    exchange.RequestRead(BoardPort::A);
    EXPECT_EQ(exchange.PendingRead(), PendingReadPort::PortA);
    clear();
    arrive(0x2A);
    arrive(0x2B);
    EXPECT_EQ(calls, QStringList{QStringLiteral("answer A 42")});

    exchange.RequestRead(BoardPort::A);
    exchange.RequestRead(BoardPort::B);
    clear();
    arrive(0x11);
    arrive(0x22);
    EXPECT_EQ(calls, QStringList{QStringLiteral("answer B 17")});  // A's answer in B's field,
    EXPECT_EQ(exchange.PendingRead(), PendingReadPort::None);      // and B's own is dropped
    EXPECT_EQ(logged, QStringList{QStringLiteral("Неожиданный байт: 34")});
    EXPECT_TRUE(input.empty()) << "a byte left on the line";
}

TEST_F(BoardExchangeTest, AReceiveEventThatFindsNoByteKeepsThePendingRead) {
    exchange.RequestRead(BoardPort::B);
    clear();
    exchange.RxChar();
    EXPECT_TRUE(calls.isEmpty()) << calls.join('|').toStdString();
    EXPECT_EQ(exchange.PendingRead(), PendingReadPort::PortB);
    arrive(0xFF);
    EXPECT_EQ(calls, QStringList{QStringLiteral("answer B 255")});
}

TEST_F(BoardExchangeTest, AFailedReadCommandLeavesNothingPending) {
    failing = true;
    EXPECT_THROW(exchange.RequestRead(BoardPort::A), ui::Error);
    EXPECT_EQ(exchange.PendingRead(), PendingReadPort::None);
    EXPECT_TRUE(answerWaits.empty());
}

// A read waits a second for its answer; what comes after that is not shown
// as the port's value, only told in the log.
TEST_F(BoardExchangeTest, AnUnansweredReadExpiresAndALateByteGoesOnlyToTheLog) {
    struct Case {
        const char* what;
        BoardPort port;
        std::uint8_t late;
        QStringList log;
    };
    const Case cases[] = {
        {"port A, a zero",
         BoardPort::A,
         0x00,
         {QStringLiteral("Нет ответа из порта \u0410"), QStringLiteral("Неожиданный байт: 0")}},
        {"port B, 255",
         BoardPort::B,
         0xFF,
         {QStringLiteral("Нет ответа из порта B"), QStringLiteral("Неожиданный байт: 255")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        exchange.RequestRead(c.port);
        EXPECT_EQ(answerWaits, std::vector<std::chrono::milliseconds>{std::chrono::seconds(1)});
        exchange.AnswerTimeUp();
        EXPECT_EQ(exchange.PendingRead(), PendingReadPort::None);
        arrive(c.late);
        EXPECT_EQ(calls,
                  QStringList{QStringLiteral("send 0x%1")
                                  .arg(c.port == BoardPort::A ? 1 : 3, 2, 16, QLatin1Char('0'))});
        EXPECT_EQ(logged, c.log);

        // The next read still takes its own answer.
        exchange.RequestRead(c.port);
        arrive(0x2A);
        EXPECT_EQ(calls.last(), QStringLiteral("answer %1 42").arg(NameOf(c.port)));
        EXPECT_EQ(logged, c.log);
    }
}

TEST_F(BoardExchangeTest, TheWaitEndsQuietlyWhenTheAnswerCameAndRestartsWithEachRead) {
    exchange.RequestRead(BoardPort::A);
    arrive(0x07);
    exchange.AnswerTimeUp();  // the answer was in time: nothing to tell
    EXPECT_TRUE(logged.isEmpty()) << logged.join('|').toStdString();

    // A second read takes the wait over, and with it the slot.
    clear();
    exchange.RequestRead(BoardPort::A);
    exchange.RequestRead(BoardPort::B);
    EXPECT_EQ(answerWaits.size(), 2u);
    exchange.AnswerTimeUp();
    EXPECT_EQ(logged, QStringList{QStringLiteral("Нет ответа из порта B")});
    exchange.AnswerTimeUp();
    EXPECT_EQ(logged.size(), 1);
}

}  // namespace
