// Linkset on a remote COM port: the converter behind ser2net, and behind an
// RFC 2217 server the test scripts.
#include "lamp.h"
#include "linkset_rig.h"
#include "scripted_rfc2217_server.h"
#include "ser2net_server.h"

namespace linkset::testing_rig {
namespace {

// The converter behind ser2net: COM1 names its RFC 2217 port. Its replies
// go out at once: ser2net forwards a burst once the line has been quiet for
// two characters, so paced bytes that a busy machine spaces further apart
// would part a packet by more than Linkset waits for its rest.
class LinksetRemote : public LinksetWindow {
protected:
    LinksetRemote() : LinksetWindow(devices::WireTime::Off) {
        converter_.pointComAt(server_.url());
    }
    testsupport::Ser2netServer server_{converter_.portPath()};
};

TEST_F(LinksetRemote, ConnectsAndReadsTheSettingsBack) {
    connectAndReadBack();
    EXPECT_EQ(converter_.programBaudRate(), 115200u);
    expectDefaultsShown("115200");
}

TEST_F(LinksetRemote, AutomaticSetupFindsAddressAndRateAndReadsTheSettings) {
    converter_.onDevice([](devices::ConverterDevice& d) { d.setAddress(5); });
    type("Edit2", QStringLiteral("0"));
    connectPort();
    click("SpeedButtonAll");
    EXPECT_EQ(text("EditAdress"), QStringLiteral("5"));
    EXPECT_EQ(shown("cbBaudRate"), QStringLiteral("9600"));
    EXPECT_EQ(converter_.programBaudRate(), 9600u);
    ASSERT_TRUE(settingsReadBack()) << log().toStdString();
    expectDefaultsShown();
}

// ser2net serving a pty reports no modem lines, so a server the test scripts
// changes them; it carries the bytes to the converter all the same.
class LinksetRemoteLines : public LinksetWindow {
protected:
    LinksetRemoteLines() { converter_.pointComAt(server_.url()); }
    testsupport::ScriptedRfc2217Server server_{converter_.portPath()};
};

TEST_F(LinksetRemoteLines, LampsFollowTheModemLinesTheServerReports) {
    connectPort();
    auto lamp = [&](const char* name) { return control<ui::Lamp>(name)->isOn(); };
    // RFC 2217 bits: CTS 0x10, DSR 0x20, CD 0x80; their changes below them.
    server_.notifyModemState(0x10 | 0x01);
    ASSERT_TRUE(WaitUntil([&] { return lamp("Image1"); }, "the CTS lamp on"));
    server_.notifyModemState(0x80 | 0x08 | 0x01);
    ASSERT_TRUE(WaitUntil([&] { return !lamp("Image1") && lamp("Image3"); }, "CTS off, RLSD on"));
    click("btnDisconnect");
    for (const char* name : {"Image1", "Image2", "Image3"}) EXPECT_FALSE(lamp(name)) << name;
}

}  // namespace
}  // namespace linkset::testing_rig
