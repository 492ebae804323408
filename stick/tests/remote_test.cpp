// Veltrope on a stick controller behind ser2net: COM1 names an RFC 2217 port.
#include <QStringList>

#include "veltrope_rig.h"

namespace veltrope::testing_rig {
namespace {

class RemoteWindowTest : public MainWindowTest {
protected:
    RemoteWindowTest() : MainWindowTest(devices::WireTime::On, testsupport::Transport::Ser2net) {}
    testsupport::Ser2netServer& server = stick.ser2net();
};

TEST_F(RemoteWindowTest, WritesAPictureAndReadsItBack) {
    start();
    patientReads();
    for (int c = 0; c < kColumns; ++c) form->SetColumn(c ^ 0x5A, c);
    action("WriteEEProm")->trigger();
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.messages().join('\n').toStdString();
    ASSERT_EQ(list().size(), 255);
    stick.onDevice([](devices::StickDevice& s) {
        for (int c = 0; c < kColumns; ++c) ASSERT_EQ(s.stored(c), (c ^ 0x5A) & 0xFF) << c;
    });

    for (int c = 0; c < kColumns; ++c) form->SetColumn(0, c);
    After(50, [&] { stick.command("send"); });
    action("ReadEEProm")->trigger();
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.messages().join('\n').toStdString();
    for (int c = 0; c < kColumns; ++c) EXPECT_EQ(form->picture().GetColumn(c), (c ^ 0x5A) & 0xFF);
}

TEST_F(RemoteWindowTest, StoppingTheServerMidWriteIsReportedOnceAndTheNextCommandWorks) {
    start();
    patientReads();
    testsupport::When stop([&] { return stick.received().size() >= 20; },
                           [&] {
                               server.stop();
                               // What the stick answers once ser2net has let go of its
                               // port is lost, as on a real port; the pty would keep it
                               // for the next open.
                               ASSERT_TRUE(stick.dropUnread());
                           });
    action("WriteEEProm")->trigger();
    ASSERT_EQ(dialogs.messages().size(), 1) << dialogs.messages().join('\n').toStdString();
    EXPECT_TRUE(dialogs.messages()[0].contains("COM-порт COM1 потерян"))
        << dialogs.messages()[0].toStdString();

    server.start();
    dialogs.clear();
    for (int c = 0; c < kColumns; ++c) form->SetColumn(c ^ 0x33, c);
    action("WriteEEProm")->trigger();
    // The stick stopped mid-picture, so the write first brings its address back.
    EXPECT_EQ(dialogs.messages(),
              QStringList({"Будет проведена попытка синхронизации адреса записи EEProm",
                           "Синхронизация адреса записи EEProm выполнена"}));
    stick.onDevice([](devices::StickDevice& s) {
        for (int c = 0; c < kColumns; ++c) ASSERT_EQ(s.stored(c), (c ^ 0x33) & 0xFF) << c;
    });
}

}  // namespace
}  // namespace veltrope::testing_rig
