// Veltrope on a stick controller behind ser2net: COM1 names an RFC 2217 port.
#include <QStringList>

#include <chrono>

#include "veltrope_rig.h"

namespace veltrope::testing_rig {
namespace {

class RemoteWindowTest : public MainWindowTest {
protected:
    RemoteWindowTest() : MainWindowTest(devices::WireTime::On, testsupport::Transport::Ser2net) {}
    testsupport::Ser2netServer& server = stick.ser2net();
};

// The program's own reply limits, 10 ms between the two bytes of a record
// and 30 ms in all, through the ser2net lines the demo and the README use. A
// busy machine may hold the simulated line up past them now and then, so a
// transfer that missed its time gets two more tries; through a link that parts
// records and holds their rest (ser2net with Nagle's rule on, or gathering
// the stick's picture in 100 ms bursts) most 255-record tries miss.
TEST_F(RemoteWindowTest, WritesAPictureAndReadsItBackWithTheProgramsTimeouts) {
    constexpr int kTries = 3;
    start();
    for (int c = 0; c < kColumns; ++c) form->SetColumn(c ^ 0x5A, c);
    int tries = 0;
    for (; tries < kTries; ++tries) {
        // A try that ended part-way leaves the stick's address behind.
        stick.onDevice([](devices::StickDevice& s) { s.setNextAddress(0); });
        action("WriteEEProm")->trigger();
        ASSERT_TRUE(dialogs.shown().empty()) << dialogs.messages().join('\n').toStdString();
        const QStringList log = list();
        if (log.size() == 255) break;
        // Nothing but a record that came too late may end a try.
        ASSERT_FALSE(log.isEmpty());
        ASSERT_TRUE(log.last().startsWith("Ошибка записи по адресу:"))
            << log.join('\n').toStdString();
    }
    ASSERT_LT(tries, kTries) << "every write missed the reply limits";
    stick.onDevice([](devices::StickDevice& s) {
        for (int c = 0; c < kColumns; ++c) ASSERT_EQ(s.stored(c), (c ^ 0x5A) & 0xFF) << c;
    });

    const auto readBack = [&] {
        for (int c = 0; c < kColumns; ++c)
            if (form->picture().GetColumn(c) != ((c ^ 0x5A) & 0xFF)) return false;
        return true;
    };
    for (tries = 0; tries < kTries; ++tries) {
        for (int c = 0; c < kColumns; ++c) form->SetColumn(0, c);
        After(50, [&] { stick.command("send"); });
        // A record parted by a time-out loses its bytes, and the read then
        // waits for a last record that never completes: the stick's next
        // picture ends it.
        const auto began = std::chrono::steady_clock::now();
        testsupport::When again(
            [&] { return std::chrono::steady_clock::now() - began > std::chrono::seconds(3); },
            [&] { stick.command("send"); });
        action("ReadEEProm")->trigger();
        ASSERT_TRUE(dialogs.shown().empty()) << dialogs.messages().join('\n').toStdString();
        if (readBack()) break;
    }
    EXPECT_LT(tries, kTries) << "every read missed the reply limits";
}

TEST_F(RemoteWindowTest, StoppingTheServerMidWriteIsReportedOnceAndTheNextCommandWorks) {
    start();
    // The drop must end the write, not a read time-out that comes first.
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
