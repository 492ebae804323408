// Linkset's modem lines and the line settings a driver refuses, through the
// fake line layer, and the modem lines a remote port's server reports.
#include <sys/ioctl.h>

#include <optional>

#include "fake_line_layer.h"
#include "lamp.h"
#include "linkset_rig.h"

namespace linkset::testing_rig {
namespace {

// Modem lines through the fake line layer, which shows what a pty cannot.
class LinksetLines : public LinksetWindow {
protected:
    // The last change of `bit` the program made, as on (true) or off.
    std::optional<bool> lastChange(int bit) {
        std::optional<bool> on;
        for (const auto& change : lines_->changes()) {
            if (!change.isBreak && (change.bits & bit)) on = change.on;
        }
        return on;
    }
    serial::ScopedFakeLineLayer lines_;  // before the port opens, gone after it closed
};

TEST_F(LinksetLines, SetRtsAndSetDtrSwitchTheirLinesAndDisconnectingDropsBoth) {
    connectQuick();
    EXPECT_EQ(lastChange(TIOCM_DTR), true);
    EXPECT_EQ(lastChange(TIOCM_RTS), true);
    click("cbSetRTS");
    EXPECT_EQ(lastChange(TIOCM_RTS), false);
    EXPECT_EQ(lastChange(TIOCM_DTR), true);
    click("cbSetRTS");
    EXPECT_EQ(lastChange(TIOCM_RTS), true);
    click("cbSetDTR");
    EXPECT_EQ(lastChange(TIOCM_DTR), false);
    click("cbSetDTR");
    click("btnDisconnect");
    EXPECT_EQ(lastChange(TIOCM_DTR), false);
    EXPECT_EQ(lastChange(TIOCM_RTS), false);
}

TEST_F(LinksetLines, LampsFollowTheModemLinesWhileConnected) {
    lines_->setInputs(TIOCM_DSR);
    connectQuick();
    auto lamp = [&](const char* name) { return control<ui::Lamp>(name)->isOn(); };
    EXPECT_FALSE(lamp("Image1"));
    EXPECT_TRUE(lamp("Image2"));  // read once on connecting
    lines_->setInputs(TIOCM_DSR | TIOCM_CTS);
    ASSERT_TRUE(WaitUntil([&] { return lamp("Image1"); }, "the CTS lamp on"));
    lines_->setInputs(TIOCM_DSR | TIOCM_CAR);
    ASSERT_TRUE(WaitUntil([&] { return !lamp("Image1") && lamp("Image3"); }, "CTS off, RLSD on"));
    click("btnDisconnect");
    for (const char* name : {"Image1", "Image2", "Image3"}) EXPECT_FALSE(lamp(name)) << name;
}

TEST_F(LinksetLines, ASettingTheDriverDidNotTakeIsReportedAndTheListsShowTheLine) {
    // A UART on a 1.8432 MHz clock (115200 bit/s divided by a whole number)
    // that sends 8 data bits and no parity bit, whatever it is told.
    lines_->setDriver([](serial::LineLayer::LineSettings& s) {
        s.baud = 115200 / std::max<serial::DWORD>(1, (115200 + s.baud / 2) / s.baud);
        s.byteSize = 8;
        s.parity = serial::NOPARITY;
    });
    connectQuick();
    const std::pair<const char*, const char*> refused[] = {{"cbBaudRate", "256000"},
                                                           {"cbBaudRate", "128000"},
                                                           {"cbByteSize", "7"},
                                                           {"cbParity", "Дополнение до четности."}};
    for (const auto& [list, item] : refused) {
        dialogs_.clear();
        pick(list, QString::fromUtf8(item));
        EXPECT_EQ(dialogs_.messages(), QStringList{QStringLiteral("Ошибка функции SetCommState")})
            << item;
        EXPECT_EQ(shown("cbBaudRate"), QStringLiteral("115200")) << item;
        EXPECT_EQ(shown("cbByteSize"), QStringLiteral("8")) << item;
        EXPECT_EQ(shown("cbParity"), QStringLiteral("Бит четности отсутствует.")) << item;
        EXPECT_EQ(shown("cbStopBits"), QStringLiteral("2")) << item;
    }
    EXPECT_EQ(converter_.programBaudRate(), 115200u);
    EXPECT_EQ(sent(4), Identify(37)) << "a refused setting asks nothing";
    EXPECT_TRUE(enabled("btnDisconnect"));
}

// ser2net serving a pty reports no modem lines, so a server the test scripts
// changes them; it carries the bytes to the converter all the same.
class LinksetRemoteLines : public LinksetWindow {
protected:
    LinksetRemoteLines()
        : LinksetWindow(devices::WireTime::On, testsupport::Transport::ScriptedRfc2217) {}
};

TEST_F(LinksetRemoteLines, LampsFollowTheModemLinesTheServerReports) {
    connectPort();
    auto lamp = [&](const char* name) { return control<ui::Lamp>(name)->isOn(); };
    // RFC 2217 bits: CTS 0x10, DSR 0x20, CD 0x80; their changes below them.
    converter_.scriptedServer().notifyModemState(0x10 | 0x01);
    ASSERT_TRUE(WaitUntil([&] { return lamp("Image1"); }, "the CTS lamp on"));
    converter_.scriptedServer().notifyModemState(0x80 | 0x08 | 0x01);
    ASSERT_TRUE(WaitUntil([&] { return !lamp("Image1") && lamp("Image3"); }, "CTS off, RLSD on"));
    click("btnDisconnect");
    for (const char* name : {"Image1", "Image2", "Image3"}) EXPECT_FALSE(lamp(name)) << name;
}

}  // namespace
}  // namespace linkset::testing_rig
