// Linkset in English: the window, its message boxes and the command line
// under an English locale, and the command line's Russian under C.UTF-8.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QRegularExpression>
#include <string>
#include <utility>
#include <vector>

#include "dialogs.h"
#include "main_form.h"
#include "program_run.h"
#include "qt_printers.h"
#include "widget_testing.h"

namespace {

using testsupport::ProgramOutcome;
using testsupport::ProgramRun;

bool HasCyrillic(const std::string& text) {
    return QString::fromStdString(text).contains(
        QRegularExpression(QStringLiteral("\\p{Cyrillic}")));
}

// A window in Russian comes first: a list kept from the first window built
// would leave its items Russian in the English one.
TEST(LinksetEnglish, TheWindowAndAPortFailureAreAllEnglish) {
    {
        const linkset::TMainForm russianFirst([] { return QStringList(); });
    }
    const testsupport::EnglishTexts english(QStringLiteral("linkset"));
    ui::RecordingDialogs dialogs;
    linkset::TMainForm form(
        [] { return QStringList{QStringLiteral("/dev/bringup-no-such-port")}; });
    const QStringList left = testsupport::CyrillicTexts(form);
    EXPECT_TRUE(left.isEmpty()) << left.join(u'\n').toStdString();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("RS-232 / RS-485 converter setup"));

    testsupport::Control<QPushButton>(form, QStringLiteral("btnConnect"))->click();
    EXPECT_EQ(dialogs.messages(),
              QStringList{QStringLiteral("Attempt to open a COM port that does not exist")});
}

// A wrong command line is read after the texts are chosen, as a port failure is.
TEST(LinksetEnglish, TheCommandLineSpeaksTheLocalesLanguage) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string english;
        std::string russian;
    };
    const Case cases[] = {
        {{"frobnicate"},
         2,
         "linkset: unknown command frobnicate\n",
         "linkset: неизвестная команда frobnicate\n"},
        {{"--port", "/dev/bringup-no-such-port", "read", "--address", "37", "--baud", "9600"},
         1,
         "/dev/bringup-no-such-port: Attempt to open a COM port that does not exist\n",
         "/dev/bringup-no-such-port: Попытка открыть несуществующий COM-порт\n"},
    };
    // An empty BRINGUP_LANG or LC_ALL is as none: the locale below decides.
    const std::vector<std::pair<std::string, std::string>> english = {
        {"LANG", "en_US.UTF-8"}, {"LANGUAGE", "en"}, {"LC_ALL", ""}, {"BRINGUP_LANG", ""}};
    const std::vector<std::pair<std::string, std::string>> plain = {
        {"LANG", "C.UTF-8"}, {"LANGUAGE", ""}, {"LC_ALL", ""}, {"BRINGUP_LANG", ""}};
    for (const Case& c : cases) {
        ProgramRun inEnglish(testsupport::ProgramPath("linkset"), c.arguments,
                             ProgramRun::ErrorTo::Pipe, english);
        const ProgramOutcome en = inEnglish.finish();
        EXPECT_EQ(en.exitStatus, c.status) << en.err;
        EXPECT_EQ(en.err.substr(0, c.english.size()), c.english) << en.err;
        EXPECT_FALSE(HasCyrillic(en.err)) << en.err;

        ProgramRun inC(testsupport::ProgramPath("linkset"), c.arguments, ProgramRun::ErrorTo::Pipe,
                       plain);
        const ProgramOutcome ru = inC.finish();
        EXPECT_EQ(ru.exitStatus, c.status) << ru.err;
        EXPECT_EQ(ru.err.substr(0, c.russian.size()), c.russian) << ru.err;
    }
}

}  // namespace
