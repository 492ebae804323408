// The packet and its codes, against the converter's worked values.
#include "converter_packet.h"

#include <gtest/gtest.h>

#include "converter_session.h"

namespace linkset {
namespace {

TEST(PacketCrcTest, WorkedValuesAndTheRequestsTheyMake) {
    struct Case {
        std::uint8_t address, command, data, crc;
    };
    const Case cases[] = {{37, 0, 0, 115}, {0, 0, 0, 210},  {255, 0, 0, 0},
                          {37, 12, 0, 62}, {37, 2, 38, 28}, {1, 11, 115, 64}};
    for (const Case& c : cases) {
        const Packet packet = BuildPacket(c.address, c.command, c.data);
        EXPECT_EQ(packet, (Packet{c.address, c.command, c.data, c.crc}))
            << int(c.address) << "," << int(c.command) << "," << int(c.data);
        EXPECT_TRUE(IsValidPacket(packet));
        // Any other fourth byte makes it invalid.
        for (int other : {c.crc ^ 1, c.crc ^ 0x80, (c.crc + 1) & 0xFF}) {
            Packet wrong = packet;
            wrong[3] = static_cast<std::uint8_t>(other);
            EXPECT_FALSE(IsValidPacket(wrong));
        }
    }
}

TEST(PacketFieldTest, TypedFieldsGiveTheirLowEightBits) {
    EXPECT_EQ(LowByte(300), 44);
    EXPECT_EQ(LowByte(256), 0);
    EXPECT_EQ(LowByte(-1), 255);
    EXPECT_EQ(LowByte(37), 37);
}

// Each list item, the data byte a set command carries for it, and the item a
// received code selects again (-1: none; an item without a code of its own
// sends one that selects another item or none).
struct CodeCase {
    Parameter parameter;
    const char* item;
    std::uint8_t sent;
    int selectedBySent;
};
const CodeCase kCodeCases[] = {
    {Parameter::BaudRate, "110", 0, -1},
    {Parameter::BaudRate, "1200", 0, -1},
    {Parameter::BaudRate, "2400", 2, 4},
    {Parameter::BaudRate, "4800", 4, 5},
    {Parameter::BaudRate, "9600", 9, 6},
    {Parameter::BaudRate, "14400", 14, 7},
    {Parameter::BaudRate, "19200", 19, 8},
    {Parameter::BaudRate, "38400", 38, 9},
    {Parameter::BaudRate, "56000", 0, -1},
    {Parameter::BaudRate, "57600", 57, 11},
    {Parameter::BaudRate, "115200", 115, 12},
    {Parameter::BaudRate, "128000", 0, -1},
    {Parameter::BaudRate, "256000", 0, -1},
    {Parameter::StopBits, "1", 1, 0},
    {Parameter::StopBits, "2", 2, 1},
    {Parameter::ByteSize, "5", 8, 3},
    {Parameter::ByteSize, "6", 8, 3},
    {Parameter::ByteSize, "7", 7, 2},
    {Parameter::ByteSize, "8", 8, 3},
    {Parameter::Parity, "Бит четности отсутствует.", 0, 0},
    {Parameter::Parity, "Дополнение до нечетности.", 2, 1},
    {Parameter::Parity, "Дополнение до четности.", 1, 2},
    {Parameter::Parity, "Бит четности всегда установлен.", 0, 0},
    {Parameter::Parity, "Бит четности всегда сброшен.", 0, 0},
};

TEST(ParameterCodeTest, EveryItemSendsItsCodeAndTheCodeSelectsItsItem) {
    for (const CodeCase& c : kCodeCases) {
        const int position = ParameterItems(c.parameter).indexOf(QString::fromUtf8(c.item));
        ASSERT_GE(position, 0) << c.item;
        EXPECT_EQ(CodeOfPosition(c.parameter, position), c.sent) << c.item;
        EXPECT_EQ(PositionOfCode(c.parameter, c.sent), c.selectedBySent) << c.item;
    }
}

TEST(ParameterCodeTest, ReceivedCodesOutsideTheTablesSelectNothing) {
    const std::pair<Parameter, std::uint8_t> strays[] = {
        {Parameter::BaudRate, 28}, {Parameter::BaudRate, 0}, {Parameter::BaudRate, 96},
        {Parameter::StopBits, 0},  {Parameter::StopBits, 3}, {Parameter::ByteSize, 5},
        {Parameter::ByteSize, 6},  {Parameter::ByteSize, 9}, {Parameter::Parity, 3},
        {Parameter::Parity, 255}};
    for (const auto& [parameter, code] : strays) {
        EXPECT_EQ(PositionOfCode(parameter, code), -1) << int(code);
    }
}

TEST(ParameterCodeTest, ReadCommandsNameTheirParameterOnBothSides) {
    const std::pair<std::uint8_t, Parameter> commands[] = {
        {cmdRead232BaudRate, Parameter::BaudRate}, {cmdRead485BaudRate, Parameter::BaudRate},
        {cmdRead232StopBits, Parameter::StopBits}, {cmdRead485StopBits, Parameter::StopBits},
        {cmdRead232ByteSize, Parameter::ByteSize}, {cmdRead485ByteSize, Parameter::ByteSize},
        {cmdRead232Parity, Parameter::Parity},     {cmdRead485Parity, Parameter::Parity}};
    for (const auto& [command, parameter] : commands) {
        EXPECT_EQ(ParameterOfCommand(command), parameter) << int(command);
    }
}

TEST(BaudRateListTest, PositionsAndRatesAgree) {
    EXPECT_EQ(ParameterItems(Parameter::BaudRate).size(), 15);
    for (int position = 0; position < 15; ++position) {
        EXPECT_EQ(BaudRatePosition(BaudRateAt(position)), position);
        EXPECT_EQ(ParameterItems(Parameter::BaudRate).at(position),
                  QString::number(BaudRateAt(position)));
    }
    EXPECT_EQ(BaudRateAt(15), 0u);
    EXPECT_EQ(BaudRatePosition(250000), -1);
}

}  // namespace
}  // namespace linkset
