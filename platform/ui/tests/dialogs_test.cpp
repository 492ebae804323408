#include "dialogs.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include "app_shell.h"
#include "widget_testing.h"

namespace {

struct FilterCase {
    const char* pipe;
    QStringList qt;
};

class QtFiltersTable : public ::testing::TestWithParam<FilterCase> {};

TEST_P(QtFiltersTable, ConvertsPipePairs) {
    EXPECT_EQ(ui::QtFilters(QString::fromUtf8(GetParam().pipe)), GetParam().qt);
}

INSTANTIATE_TEST_SUITE_P(
    Table, QtFiltersTable,
    ::testing::Values(FilterCase{"Pictures|*.bin", {"Pictures (*.bin)"}},
                      FilterCase{"Text|*.txt;*.log|All|*.*", {"Text (*.txt *.log)", "All (*.*)"}},
                      FilterCase{"Name|*.a *.b", {"Name (*.a *.b)"}},
                      FilterCase{"Pictures (*.bin)|*.bin", {"Pictures (*.bin)"}},
                      FilterCase{"Дамп|*.bin", {"Дамп (*.bin)"}}, FilterCase{"", {}}));

struct ExtensionCase {
    const char* path;
    const char* extension;
    const char* result;
};

class DefaultExtensionTable : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(DefaultExtensionTable, AddsOnlyWhereTheNameHasNone) {
    const ExtensionCase c = GetParam();
    EXPECT_EQ(ui::WithDefaultExtension(QString::fromUtf8(c.path), QString::fromUtf8(c.extension)),
              QString::fromUtf8(c.result));
}

INSTANTIATE_TEST_SUITE_P(Table, DefaultExtensionTable,
                         ::testing::Values(ExtensionCase{"/tmp/pic", "bin", "/tmp/pic.bin"},
                                           ExtensionCase{"/tmp/pic.dat", "bin", "/tmp/pic.dat"},
                                           ExtensionCase{"/tmp/dir.d/pic", "bin",
                                                         "/tmp/dir.d/pic.bin"},
                                           ExtensionCase{"/tmp/pic.", "bin", "/tmp/pic.bin"},
                                           ExtensionCase{"/tmp/pic", ".bin", "/tmp/pic.bin"},
                                           ExtensionCase{"/tmp/pic", "", "/tmp/pic"},
                                           ExtensionCase{"/tmp/dir/", "bin", "/tmp/dir/"},
                                           ExtensionCase{"pic", "bin", "pic.bin"}));

// The real seam below is driven as a user would: once the modal dialog is up,
// the test looks at it and closes it.

TEST(QtDialogs, MessageBoxShowsWhatItIsGivenAndReturnsThePressedButton) {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    testsupport::ModalDriver user;
    user.onNext<QMessageBox>([&](QMessageBox& box) {
        title = box.windowTitle();
        text = box.text();
        icon = box.icon();
        buttons = box.standardButtons();
        box.button(QMessageBox::No)->click();
    });
    const int answer = ui::Dialogs().messageBox(nullptr, "Eeprog", "Стереть?", ui::Icon::Question,
                                                ui::Yes | ui::No);
    EXPECT_EQ(answer, ui::No);
    EXPECT_EQ(title, "Eeprog");
    EXPECT_EQ(text, "Стереть?");
    EXPECT_EQ(icon, QMessageBox::Question);
    EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No);
}

TEST(QtDialogs, SaveDialogOffersTheFiltersAndKeepsTheOverwriteChoice) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList filters;
    QString selected, title;
    bool confirms = true;
    testsupport::ModalDriver user;
    user.onNext<QFileDialog>([&](QFileDialog& dialog) {
        filters = dialog.nameFilters();
        selected = dialog.selectedNameFilter();
        title = dialog.windowTitle();
        confirms = !dialog.testOption(QFileDialog::DontConfirmOverwrite);
        dialog.selectFile(dir.filePath("dump.bin"));
        static_cast<QDialog&>(dialog).accept();
    });
    const ui::FileDialogRequest request{"Сохранить", "Dump|*.bin|All|*.*", "bin", false,
                                        dir.path()};
    const auto path = ui::Dialogs().saveFileName(nullptr, request);
    EXPECT_EQ(path, dir.filePath("dump.bin"));
    EXPECT_EQ(filters, (QStringList{"Dump (*.bin)", "All (*.*)"}));
    EXPECT_EQ(selected, "Dump (*.bin)");
    EXPECT_EQ(title, "Сохранить");
    EXPECT_FALSE(confirms);
}

TEST(QtDialogs, CancelledOpenDialogGivesNothing) {
    testsupport::ModalDriver user;
    user.answerNext<QFileDialog>(QDialog::Rejected);
    EXPECT_EQ(ui::Dialogs().openFileName(nullptr, {"Open", "Dump|*.bin", "bin", true, {}}),
              std::nullopt);
}

TEST(RecordingDialogs, InstallsItselfAndPutsBackWhatWasThere) {
    ui::DialogSeam* real = &ui::Dialogs();
    {
        ui::RecordingDialogs outer;
        EXPECT_EQ(&ui::Dialogs(), &outer);
        {
            ui::RecordingDialogs inner;
            EXPECT_EQ(&ui::Dialogs(), &inner);
        }
        EXPECT_EQ(&ui::Dialogs(), &outer);
    }
    EXPECT_EQ(&ui::Dialogs(), real);
}

TEST(RecordingDialogs, AnswersFromTheScriptThenWithTheFirstButton) {
    ui::RecordingDialogs dialogs;
    dialogs.answerMessage(ui::No);
    dialogs.answerMessage(ui::Cancel);

    EXPECT_EQ(ui::MessageBox(nullptr, "one", ui::Icon::Question, ui::Yes | ui::No), ui::No);
    EXPECT_EQ(ui::MessageBox(nullptr, "two", ui::Icon::Question, ui::Ok | ui::Cancel), ui::Cancel);
    // Script used up: the box's first button, as Windows orders them.
    EXPECT_EQ(ui::MessageBox(nullptr, "three", ui::Icon::Warning, ui::Ok | ui::Cancel), ui::Ok);
    EXPECT_EQ(ui::MessageBox(nullptr, "four", ui::Icon::Question, ui::Yes | ui::No | ui::Cancel),
              ui::Yes);
    EXPECT_EQ(ui::MessageBox(nullptr, "five", ui::Icon::Error, ui::Retry | ui::Cancel), ui::Retry);

    EXPECT_EQ(dialogs.messages(), (QStringList{"one", "two", "three", "four", "five"}));
    const auto& first = dialogs.shown().front();
    EXPECT_EQ(first.kind, ui::RecordingDialogs::Kind::Message);
    EXPECT_EQ(first.icon, ui::Icon::Question);
    EXPECT_EQ(first.buttons, ui::Yes | ui::No);
}

// A question whose Yes may do harm answers No to Enter, and so does the
// recorder with no script.
TEST(QtDialogs, NoCanBeTheDefaultAnswer) {
    testsupport::ModalDriver user;
    bool noIsDefault = false;
    user.onNext<QMessageBox>([&](QMessageBox& box) {
        noIsDefault =
            static_cast<QAbstractButton*>(box.defaultButton()) == box.button(QMessageBox::No);
        box.defaultButton()->click();
    });
    EXPECT_EQ(ui::Dialogs().messageBox(nullptr, "Eeprog", "Записать?", ui::Icon::Warning,
                                       ui::Yes | ui::No | ui::DefaultNo),
              ui::No);
    EXPECT_TRUE(noIsDefault);

    ui::RecordingDialogs dialogs;
    EXPECT_EQ(
        ui::MessageBox(nullptr, "Записать?", ui::Icon::Warning, ui::Yes | ui::No | ui::DefaultNo),
        ui::No);
    EXPECT_EQ(dialogs.shown().front().buttons, ui::Yes | ui::No | ui::DefaultNo);
}

TEST(RecordingDialogs, MessageCaptionDefaultsToTheApplicationTitle) {
    ui::SetApplicationTitle("Linkset");
    ui::RecordingDialogs dialogs;
    ui::MessageBox(nullptr, "text");
    ui::MessageBox(nullptr, "text", ui::Icon::None, ui::Ok, "Own caption");
    ui::SetApplicationTitle({});
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[0].caption, "Linkset");
    EXPECT_EQ(dialogs.shown()[1].caption, "Own caption");
}

TEST(RecordingDialogs, OnShownSeesTheBoxBeforeItAnswers) {
    ui::RecordingDialogs dialogs;
    QStringList seen;
    dialogs.onShown = [&](const ui::RecordingDialogs::Shown& shown) {
        seen << shown.text;
        // A box shown from inside another is recorded as well.
        if (shown.text == "outer") ui::MessageBox(nullptr, "inner");
    };
    ui::MessageBox(nullptr, "outer");
    EXPECT_EQ(seen, (QStringList{"outer", "inner"}));
    EXPECT_EQ(dialogs.messages(), (QStringList{"outer", "inner"}));
}

TEST(FileDialogs, ScriptedNamesGetTheDefaultExtension) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString existing = dir.filePath("plain");  // a real file that has no extension
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    ui::RecordingDialogs dialogs;
    ui::FileDialogRequest request{"Save picture", "Pictures|*.bin", "bin", false, dir.path()};
    dialogs.answerFile(dir.filePath("pic"));
    dialogs.answerFile(std::nullopt);
    dialogs.answerFile(dir.filePath("new"));
    dialogs.answerFile(existing);

    EXPECT_EQ(ui::GetSaveFileName(nullptr, request), dir.filePath("pic.bin"));
    EXPECT_EQ(ui::GetSaveFileName(nullptr, request), std::nullopt);
    EXPECT_EQ(ui::GetOpenFileName(nullptr, request), dir.filePath("new.bin"));
    EXPECT_EQ(ui::GetOpenFileName(nullptr, request), existing);
    // Unscripted: the user cancelled.
    EXPECT_EQ(ui::GetOpenFileName(nullptr, request), std::nullopt);

    ASSERT_EQ(dialogs.shown().size(), 5u);
    const auto& save = dialogs.shown()[0];
    EXPECT_EQ(save.kind, ui::RecordingDialogs::Kind::Save);
    EXPECT_EQ(save.caption, "Save picture");
    EXPECT_EQ(save.text, "Pictures|*.bin");
    EXPECT_FALSE(save.request.confirmOverwrite);
    EXPECT_EQ(dialogs.shown()[2].kind, ui::RecordingDialogs::Kind::Open);
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

}  // namespace
