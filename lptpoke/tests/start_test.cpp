// Lptpoke's start as main runs it, over a fake port system: the ports are
// taken and every privilege is gone before the application object exists,
// and a refused start still ends in the window's refusal at the first action.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "dialogs.h"
#include "fake_port_system.h"
#include "horizontal_scroll_bar.h"
#include "main_form.h"
#include "portio.h"
#include "start.h"

namespace {

using Calls = std::vector<std::string>;

// Marks in the calls whether an application object existed at the drop.
class WatchedSystem : public portio::FakePortSystem {
public:
    int dropPrivileges() override {
        calls.push_back(QCoreApplication::instance() ? "application at drop" : "no application");
        return FakePortSystem::dropPrivileges();
    }
};

class LptpokeStart : public ::testing::Test {
protected:
    LptpokeStart() {
        if (const char* old = std::getenv(portio::kSettingVariable)) old_ = old;
        // The hardware, as a user at the bench starts it.
        ::unsetenv(portio::kSettingVariable);
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    ~LptpokeStart() override {
        if (old_) ::setenv(portio::kSettingVariable, old_->c_str(), 1);
        portio::SetPortSpaceForTesting(nullptr);
    }

    // Runs main's start with `window` in place of the program's event loop.
    int run(const std::function<void(lptpoke::TForm1&)>& window) {
        int argc = 1;
        char name[] = "lptpoke";
        char* argv[] = {name, nullptr};
        return lptpoke::Run(argc, argv, system_, [&](QApplication&) {
            system_.calls.push_back("application");
            lptpoke::TForm1 form;
            form.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
            window(form);
            return 0;
        });
    }
    static void key(lptpoke::TForm1& form, Qt::Key k) {
        QTest::keyClick(form.findChild<lptpoke::HorizontalScrollBar*>("ScrollBar1"), k);
    }

    std::optional<std::string> old_;
    WatchedSystem system_;
};

TEST_F(LptpokeStart, TakesThePortsAndDropsEveryPrivilegeBeforeTheApplicationExists) {
    EXPECT_EQ(run([&](lptpoke::TForm1& form) {
                  key(form, Qt::Key_End);
                  form.findChild<QPushButton*>("Button1")->click();
              }),
              0);
    EXPECT_EQ(system_.calls,
              (Calls{"startedPrivileged", "allowDirect 888", "allowDirect 120", "no application",
                     "dropPrivileges", "application", "outDirect 888", "inDirect 120"}));
    EXPECT_EQ(system_.directPorts[888], 255);
}

TEST_F(LptpokeStart, WithoutTheRightTheWindowComesUpAndRefusesAtTheFirstAction) {
    system_.directError = system_.devPortError = EPERM;
    ui::RecordingDialogs dialogs;
    EXPECT_EQ(run([&](lptpoke::TForm1& form) {
                  QTest::qWait(0);  // whatever start-up queued has run
                  EXPECT_TRUE(dialogs.shown().empty()) << "a refusal before any action";
                  key(form, Qt::Key_Right);
                  ASSERT_EQ(dialogs.shown().size(), 1u);
                  const auto& shown = dialogs.shown().front();
                  EXPECT_EQ(shown.caption, QStringLiteral("lptpoke"));
                  EXPECT_EQ(shown.icon, ui::Icon::Error);
                  for (const char* part : {"888 (0x378)", "CAP_SYS_RAWIO", "root", "setcap",
                                           "только при запуске", "сразу отказывается"})
                      EXPECT_TRUE(shown.text.contains(QString::fromUtf8(part)))
                          << part << " not in: " << shown.text.toStdString();
                  EXPECT_TRUE(form.isVisible());
              }),
              0);
    // Asked once, before the drop; never again once the right is gone.
    EXPECT_EQ(system_.calls,
              (Calls{"startedPrivileged", "allowDirect 888", "allowDirect 120", "openDevPort",
                     "lockdownMode", "no application", "dropPrivileges", "application"}));
}

TEST_F(LptpokeStart, AFailedDropEndsTheProgramBeforeQt) {
    system_.dropError = EPERM;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run([](lptpoke::TForm1&) { ADD_FAILURE() << "the window came up"; }), 1);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("lptpoke: "), std::string::npos);
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

}  // namespace
