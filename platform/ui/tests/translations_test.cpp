/*
 * Checks how the program's language is chosen from BRINGUP_LANG and the locale's language list. It
 * also checks that the shared English texts, installed for the length of a block, replace the
 * Russian of a hint, and that the Russian is back once the block ends.
 */
#include "translations.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "access_hint.h"
#include "qt_printers.h"
#include "widget_testing.h"

#include <cerrno>

namespace {

// An empty BRINGUP_LANG falls to the first locale entry that names ru or en, so {"de-DE", "en-GB"}
// gives English. "EN" matches whatever its case. "fr" names neither language, so the locale
// decides. With nothing named at all, the result is Russian.
TEST(Translations, TheLanguageFollowsBringupLangThenTheLocale) {
    using ui::Language;
    const struct {
        const char* bringupLang;
        QStringList locale;
        Language expected;
    } cases[] = {
        {"", {"en-US", "en"}, Language::English},
        {"", {"ru-RU", "ru"}, Language::Russian},
        {"", {}, Language::Russian},  // the C and POSIX locales
        {"", {"de-DE", "de"}, Language::Russian},
        {"", {"de-DE", "en-GB"}, Language::English},  // LANGUAGE=de:en
        {"", {"en_GB"}, Language::English},
        {"ru", {"en-US"}, Language::Russian},
        {"en", {"ru-RU"}, Language::English},
        {"EN", {}, Language::English},
        {"fr", {"ru-RU"}, Language::Russian},  // an override we have no texts for
        {"fr", {"en-US"}, Language::English},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::ChooseLanguage(QString::fromLatin1(c.bringupLang), c.locale), c.expected)
            << "BRINGUP_LANG=" << c.bringupLang << " locale " << c.locale.join(',').toStdString();
}

TEST(Translations, TheSharedEnglishTextsAreFoundBesideTheProgramAndTakenAwayAgain) {
    // This is captured before any English texts are installed, so it is the Russian that the last
    // check expects once the block has ended.
    const QString russian = ui::SerialAccessHint(EACCES);
    ASSERT_TRUE(russian.contains(QStringLiteral("Нет прав")));
    {
        testsupport::EnglishTexts english(QStringLiteral("bringup"));
        EXPECT_EQ(ui::SerialAccessHint(EACCES),
                  QStringLiteral("\nNo permission for the serial port: add the user to the dialout "
                                 "group (sudo usermod -aG dialout $USER) and log in again."));
    }
    EXPECT_EQ(ui::SerialAccessHint(EACCES), russian);
}

}  // namespace
