#include "app_shell.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "dialogs.h"

namespace {

// A program title for the test, taken back afterwards.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override { ui::SetApplicationTitle("Boardprobe"); }
    void TearDown() override { ui::SetApplicationTitle({}); }
    ui::RecordingDialogs dialogs;
};

TEST_F(ShellTest, GuardShowsTheErrorTitledWithTheApplicationAndGoesOn) {
    const bool first = ui::Guard([] { throw ui::Error("Порт занят другой программой"); });
    bool secondRan = false;
    const bool second = ui::Guard([&] { secondRan = true; });

    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    EXPECT_TRUE(secondRan);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    const auto& box = dialogs.shown().front();
    EXPECT_EQ(box.caption, "Boardprobe");
    EXPECT_EQ(box.text, "Порт занят другой программой");
    EXPECT_EQ(box.icon, ui::Icon::Error);
    EXPECT_EQ(box.buttons, ui::Ok);
}

TEST_F(ShellTest, GuardCatchesWhatIsNoStdException) {
    EXPECT_FALSE(ui::Guard([] { throw 42; }));
    EXPECT_EQ(dialogs.messages(), QStringList{"Unknown error"});
}

TEST_F(ShellTest, ErrorTextOfEachKindOfError) {
    const auto textOf = [](auto thrown) {
        try {
            throw thrown;
        } catch (...) {
            return ui::ErrorText(std::current_exception());
        }
    };
    EXPECT_EQ(textOf(ui::Error("Ошибка записи в порт")), "Ошибка записи в порт");
    EXPECT_EQ(textOf(std::runtime_error("Ошибка чтения")), "Ошибка чтения");  // what() is UTF-8
    EXPECT_EQ(textOf(3.5), "Unknown error");
    EXPECT_EQ(QString::fromUtf8(ui::Error("Ошибка").what()), "Ошибка");
}

TEST_F(ShellTest, TitleFallsBackToTheProgramName) {
    EXPECT_EQ(ui::ApplicationTitle(), "Boardprobe");
    ui::SetApplicationTitle({});
    EXPECT_EQ(ui::ApplicationTitle(), QCoreApplication::applicationName());
    EXPECT_FALSE(ui::ApplicationTitle().isEmpty());
}

TEST_F(ShellTest, RunApplicationShowsAnEscapedErrorAndFails) {
    EXPECT_EQ(ui::RunApplication([] { return 0; }), 0);
    EXPECT_TRUE(dialogs.shown().empty());

    EXPECT_EQ(ui::RunApplication([]() -> int { throw ui::Error("start-up failed"); }), 1);
    ASSERT_EQ(dialogs.messages(), QStringList{"start-up failed"});
    EXPECT_EQ(dialogs.shown().front().caption, "Boardprobe");
}

}  // namespace
