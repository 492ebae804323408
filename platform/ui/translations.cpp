/*
 * Chooses between Russian and English texts and installs the matching Qt translators into the
 * running application. ChooseLanguage and LanguageFromEnvironment only decide on a language.
 * InstallTranslations first removes whatever an earlier call installed, then loads the program's,
 * the shared and Qt's own .qm files. Each translator that loads is kept in one process-wide list,
 * so RemoveTranslations can take them all back.
 */
#include "translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace ui {

namespace {

// Only the part before the first '-' or '_' counts, so "en-US", "en_GB" and "EN" all give English.
// Any other name, an empty one included, gives no language.
std::optional<Language> Named(const QString& name) {
    const QString lang = name.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0);
    if (lang.compare(QLatin1String("ru"), Qt::CaseInsensitive) == 0) return Language::Russian;
    if (lang.compare(QLatin1String("en"), Qt::CaseInsensitive) == 0) return Language::English;
    return std::nullopt;
}

// The translators in use: replaced as a whole by the next install.
std::vector<std::unique_ptr<QTranslator>>& Installed() {
    // This list owns the translators, while the application holds only pointers to them. Each
    // translator must therefore stay alive until it is removed.
    static std::vector<std::unique_ptr<QTranslator>> translators;
    return translators;
}

void Load(const QString& file, const QString& folder, bool sayIfMissing) {
    auto translator = std::make_unique<QTranslator>();
    // On failure the translator is destroyed at return and nothing is installed. Qt's own files
    // pass false here, so their absence prints nothing.
    if (!translator->load(file, folder)) {
        if (sayIfMissing)
            std::fprintf(stderr, "%s: no %s.qm in %s; its texts stay in Russian\n",
                         qPrintable(QCoreApplication::applicationName()), qPrintable(file),
                         qPrintable(QDir::toNativeSeparators(folder)));
        return;
    }
    QCoreApplication::installTranslator(translator.get());
    Installed().push_back(std::move(translator));
}

}  // namespace

Language ChooseLanguage(const QString& bringupLang, const QStringList& localeLanguages) {
    // The value is trimmed, so " en " still counts. A value that names neither language falls
    // through to the locale, so "fr" with {"en-US"} gives English.
    if (const auto chosen = Named(bringupLang.trimmed())) return *chosen;
    for (const QString& name : localeLanguages)
        if (const auto chosen = Named(name)) return *chosen;
    return Language::Russian;
}

Language LanguageFromEnvironment() {
    const QLocale system = QLocale::system();
    // The C locale names English among its languages, yet says nothing of the user's.
    const QStringList languages =
        system.language() == QLocale::C ? QStringList() : system.uiLanguages();
    return ChooseLanguage(qEnvironmentVariable("BRINGUP_LANG"), languages);
}

QString TranslationsFolder() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QLatin1String("/../share/bringup/translations"));
}

void RemoveTranslations() {
    // Translators are removed from the application before clear() destroys them, so the
    // application never keeps a pointer to a deleted translator.
    for (const auto& translator : Installed()) QCoreApplication::removeTranslator(translator.get());
    Installed().clear();
}

void InstallTranslations(const QString& program, Language language) {
    RemoveTranslations();
    const QString qtFolder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Russian loads nothing for the program's texts, which are Russian in the sources. It loads
    // only Qt's base strings, and only when BRINGUP_LANG or the system locale asks for Russian.
    if (language == Language::English) {
        Load(program + QLatin1String("_en"), TranslationsFolder(), true);
        Load(QStringLiteral("bringup_en"), TranslationsFolder(), true);
        Load(QStringLiteral("qtbase_en"), qtFolder, false);
    } else if (Named(qEnvironmentVariable("BRINGUP_LANG")) == Language::Russian ||
               QLocale::system().language() == QLocale::Russian) {
        // Qt's own buttons and file dialogs in Russian only where Russian was
        // asked for: under the C locale they stay as they always were.
        Load(QStringLiteral("qtbase_ru"), qtFolder, false);
    }
}

void InstallTranslations(const QString& program) {
    InstallTranslations(program, LanguageFromEnvironment());
}

}  // namespace ui
