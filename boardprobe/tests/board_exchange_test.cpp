// The exchange alone, on a recording line: the check order, the command bytes
// and whose answer the next byte is, with no window and no port.
#include "board_exchange.h"

#include <gtest/gtest.h>

#include <vector>

#include "app_shell.h"

namespace {

using boardprobe::BoardExchange;
using boardprobe::BoardPort;
using boardprobe::Direction;
using boardprobe::PendingReadPort;
using Bytes = std::vector<std::uint8_t>;

class RecordingLine : public boardprobe::BoardLine {
public:
    bool open = true;
    bool failing = false;  // every send throws, as a pulled adapter's write does
    Bytes sent;
    bool isOpen() const override { return open; }
    void send(std::uint8_t byte) override {
        if (failing) throw ui::Error(QStringLiteral("WriteFile function failed"));
        sent.push_back(byte);
    }
};

class BoardExchangeTest : public ::testing::Test {
protected:
    RecordingLine line;
    BoardExchange exchange{line};
};

TEST_F(BoardExchangeTest, EachActionSendsItsCommandBytes) {
    struct Case {
        const char* what;
        std::function<std::optional<QString>(BoardExchange&)> act;
        Bytes bytes;
    };
    const auto nothing = [] {};
    const Case cases[] = {
        {"A output",
         [&](auto& e) { return e.SetDirection(BoardPort::A, Direction::Output, nothing); },
         {0x0A}},
        {"A input",
         [&](auto& e) { return e.SetDirection(BoardPort::A, Direction::Input, nothing); },
         {0x0B}},
        {"B output",
         [&](auto& e) { return e.SetDirection(BoardPort::B, Direction::Output, nothing); },
         {0x14}},
        {"B input",
         [&](auto& e) { return e.SetDirection(BoardPort::B, Direction::Input, nothing); },
         {0x15}},
        {"write A 300",
         [](auto& e) { return e.Write(BoardPort::A, QStringLiteral("300")); },
         {0x00, 0x2C}},
        {"write B -1",
         [](auto& e) { return e.Write(BoardPort::B, QStringLiteral("-1")); },
         {0x02, 0xFF}},
        {"write A $1F",
         [](auto& e) { return e.Write(BoardPort::A, QStringLiteral(" $1F")); },
         {0x00, 0x1F}},
        {"read A", [](auto& e) { return e.RequestRead(BoardPort::A); }, {0x01}},
        {"read B", [](auto& e) { return e.RequestRead(BoardPort::B); }, {0x03}},
    };
    for (const Case& c : cases) {
        line.sent.clear();
        EXPECT_EQ(c.act(exchange), std::nullopt) << c.what;
        EXPECT_EQ(line.sent, c.bytes) << c.what;
    }
}

TEST_F(BoardExchangeTest, RefusedActionsSendNothingAndLeaveThePendingRead) {
    exchange.RequestRead(BoardPort::B);
    line.sent.clear();
    line.open = false;
    bool shown = false;
    EXPECT_EQ(exchange.SetDirection(BoardPort::A, Direction::Input, [&] { shown = true; }),
              boardprobe::PortNotOpenText());
    EXPECT_FALSE(shown);  // the buttons keep their state
    EXPECT_EQ(exchange.RequestRead(BoardPort::A), boardprobe::PortNotOpenText());
    EXPECT_EQ(exchange.Write(BoardPort::A, QStringLiteral("5")), boardprobe::PortNotOpenText());
    // The empty field is reported first, open port or not.
    EXPECT_EQ(exchange.Write(BoardPort::A, QString()), boardprobe::NoDataText());
    line.open = true;
    EXPECT_EQ(exchange.Write(BoardPort::B, QString()), boardprobe::NoDataText());
    EXPECT_EQ(boardprobe::PortNotOpenText(), QStringLiteral("\u0421\u041E\u041C порт не открыт"));

    for (const QString& bad : {QStringLiteral("abc"), QStringLiteral("1.5")}) {
        try {
            exchange.Write(BoardPort::A, bad);
            ADD_FAILURE() << "converted " << bad.toStdString();
        } catch (const ui::Error& e) {
            EXPECT_EQ(e.message(), QStringLiteral("'%1' is not a valid integer value").arg(bad));
        }
    }
    EXPECT_TRUE(line.sent.empty());
    EXPECT_EQ(exchange.PendingRead(), PendingReadPort::PortB);
}

TEST_F(BoardExchangeTest, DirectionIsShownBeforeTheCommandGoesOut) {
    std::size_t sentWhenShown = 99;
    exchange.SetDirection(BoardPort::B, Direction::Input,
                          [&] { sentWhenShown = line.sent.size(); });
    EXPECT_EQ(sentWhenShown, 0u);
    EXPECT_EQ(line.sent, Bytes{0x15});
}

TEST_F(BoardExchangeTest, NextByteGoesToTheLatestReadRequest) {
    EXPECT_EQ(exchange.TakeAnswer(), std::nullopt);  // nothing asked: dropped
    exchange.RequestRead(BoardPort::A);
    EXPECT_EQ(exchange.PendingRead(), PendingReadPort::PortA);
    EXPECT_EQ(exchange.TakeAnswer(), BoardPort::A);
    EXPECT_EQ(exchange.TakeAnswer(), std::nullopt);

    exchange.RequestRead(BoardPort::A);
    exchange.RequestRead(BoardPort::B);
    EXPECT_EQ(exchange.TakeAnswer(), BoardPort::B);  // A's answer lands in B's field
    EXPECT_EQ(exchange.TakeAnswer(), std::nullopt);  // and B's own is dropped
    EXPECT_EQ(exchange.PendingRead(), PendingReadPort::None);
}

TEST_F(BoardExchangeTest, AFailedReadCommandLeavesNothingPending) {
    line.failing = true;
    EXPECT_THROW(exchange.RequestRead(BoardPort::A), ui::Error);
    EXPECT_EQ(exchange.PendingRead(), PendingReadPort::None);
}

}  // namespace
