// The language of every text a program shows: Russian (the texts in the
// sources) or English (from the .qm files built beside the programs).
#pragma once

#include <QString>
#include <QStringList>

namespace ui {

enum class Language { Russian, English };

// BRINGUP_LANG ("ru" or "en") decides where it is set; otherwise the first of
// the locale's languages (as Qt reads LANGUAGE, LC_ALL, LC_MESSAGES and LANG)
// that is Russian or English. The C and POSIX locales, and a locale that
// names neither, keep the Russian texts.
Language ChooseLanguage(const QString& bringupLang, const QStringList& localeLanguages);
// The same from this process's environment and locale.
Language LanguageFromEnvironment();

// Gives the running application the texts of `program` and the shared ones
// in `language`, and Qt's own dialogs the locale's (or BRINGUP_LANG's)
// language. Texts already installed are replaced. A missing .qm file leaves
// that part in Russian, with one line on standard error.
void InstallTranslations(const QString& program, Language language);
// As above, in the language of the environment: what every main() calls
// once its application object exists.
void InstallTranslations(const QString& program);

// Takes every text installed by InstallTranslations away again: back to the
// Russian of the sources, and Qt's own as built.
void RemoveTranslations();

// Where the .qm files are: share/bringup/translations beside bin/, both in
// the build folder and in an installed tree.
QString TranslationsFolder();

}  // namespace ui
