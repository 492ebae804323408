#include "dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <array>
#include <utility>

#include "app_shell.h"

namespace ui {

namespace {

constexpr std::array<std::pair<Button, QMessageBox::StandardButton>, 7> kButtons{{
    {Ok, QMessageBox::Ok},
    {Cancel, QMessageBox::Cancel},
    {Yes, QMessageBox::Yes},
    {No, QMessageBox::No},
    {Abort, QMessageBox::Abort},
    {Retry, QMessageBox::Retry},
    {Ignore, QMessageBox::Ignore},
}};

QMessageBox::Icon QtIcon(Icon icon) {
    switch (icon) {
        case Icon::Information:
            return QMessageBox::Information;
        case Icon::Warning:
            return QMessageBox::Warning;
        case Icon::Error:
            return QMessageBox::Critical;
        case Icon::Question:
            return QMessageBox::Question;
        case Icon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

class QtDialogs : public DialogSeam {
public:
    int messageBox(QWidget* parent, const QString& caption, const QString& text, Icon icon,
                   int buttons) override {
        QMessageBox::StandardButtons qtButtons;
        for (const auto& [ours, theirs] : kButtons)
            if (buttons & ours) qtButtons |= theirs;
        if (!qtButtons) qtButtons = QMessageBox::Ok;
        QMessageBox box(QtIcon(icon), caption, text, qtButtons, parent);
        if ((buttons & DefaultNo) && (buttons & No)) box.setDefaultButton(QMessageBox::No);
        box.exec();
        const auto clicked = box.standardButton(box.clickedButton());
        for (const auto& [ours, theirs] : kButtons)
            if (clicked == theirs) return ours;
        // Closed without a button (Esc with no Cancel, the window's close box).
        return (buttons & Cancel) ? Cancel : NoButton;
    }

    std::optional<QString> openFileName(QWidget* parent,
                                        const FileDialogRequest& request) override {
        const QStringList filters = QtFilters(request.filter);
        QString selected = filters.value(0);
        const QString path =
            QFileDialog::getOpenFileName(parent, request.caption, request.initialDirectory,
                                         filters.join(QStringLiteral(";;")), &selected);
        if (path.isEmpty()) return std::nullopt;
        return path;
    }

    std::optional<QString> saveFileName(QWidget* parent,
                                        const FileDialogRequest& request) override {
        const QStringList filters = QtFilters(request.filter);
        QString selected = filters.value(0);
        QFileDialog::Options options;
        if (!request.confirmOverwrite) options |= QFileDialog::DontConfirmOverwrite;
        const QString path =
            QFileDialog::getSaveFileName(parent, request.caption, request.initialDirectory,
                                         filters.join(QStringLiteral(";;")), &selected, options);
        if (path.isEmpty()) return std::nullopt;
        return path;
    }
};

QtDialogs& RealDialogs() {
    static QtDialogs real;
    return real;
}

DialogSeam*& InstalledSeam() {
    static DialogSeam* seam = nullptr;
    return seam;
}

}  // namespace

DialogSeam& Dialogs() {
    if (DialogSeam* seam = InstalledSeam()) return *seam;
    return RealDialogs();
}

void SetDialogsForTesting(DialogSeam* seam) { InstalledSeam() = seam; }

int MessageBox(QWidget* parent, const QString& text, Icon icon, int buttons,
               const QString& caption) {
    return Dialogs().messageBox(parent, caption.isEmpty() ? ApplicationTitle() : caption, text,
                                icon, buttons);
}

std::optional<QString> GetOpenFileName(QWidget* parent, const FileDialogRequest& request) {
    auto path = Dialogs().openFileName(parent, request);
    // A name typed without extension means the default one, unless a file of
    // exactly that name is there to be opened.
    if (path && !QFileInfo::exists(*path))
        *path = WithDefaultExtension(*path, request.defaultExtension);
    return path;
}

std::optional<QString> GetSaveFileName(QWidget* parent, const FileDialogRequest& request) {
    auto path = Dialogs().saveFileName(parent, request);
    if (path) *path = WithDefaultExtension(*path, request.defaultExtension);
    return path;
}

QStringList QtFilters(const QString& pipeFilter) {
    QStringList result;
    const QStringList parts = pipeFilter.split(u'|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString name = parts[i].trimmed();
        // Windows separates patterns with ';', Qt with blanks.
        const QString patterns =
            parts[i + 1]
                .split(QRegularExpression(QStringLiteral("[;\\s]+")), Qt::SkipEmptyParts)
                .join(u' ');
        if (patterns.isEmpty()) continue;
        const QString suffix = QStringLiteral("(%1)").arg(patterns);
        // "Pictures (*.bin)|*.bin" already names its patterns; don't show them twice.
        result << (name.endsWith(suffix) ? name
                                         : QStringLiteral("%1 %2").arg(name, suffix).trimmed());
    }
    return result;
}

QString WithDefaultExtension(const QString& path, const QString& extension) {
    QString ext = extension;
    if (ext.startsWith(u'.')) ext.remove(0, 1);
    const qsizetype nameStart = path.lastIndexOf(u'/') + 1;
    if (ext.isEmpty() || nameStart >= path.size()) return path;
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot >= nameStart && dot + 1 < path.size()) return path;  // has an extension already
    // A trailing dot asks for the default extension without doubling the dot.
    return path.endsWith(u'.') ? path + ext : path + u'.' + ext;
}

// ---------------------------------------------------------------------------

RecordingDialogs::RecordingDialogs() : previous_(InstalledSeam()) { InstalledSeam() = this; }

RecordingDialogs::~RecordingDialogs() { InstalledSeam() = previous_; }

void RecordingDialogs::answerMessage(int button) { messageAnswers_.push_back(button); }

void RecordingDialogs::answerFile(std::optional<QString> path) {
    fileAnswers_.push_back(std::move(path));
}

QStringList RecordingDialogs::messages() const {
    QStringList texts;
    for (const Shown& s : shown_)
        if (s.kind == Kind::Message) texts << s.text;
    return texts;
}

int RecordingDialogs::messageBox(QWidget*, const QString& caption, const QString& text, Icon icon,
                                 int buttons) {
    Shown shown{Kind::Message, caption, text, icon, buttons, {}};
    shown_.push_back(shown);
    // The hook may show further dialogs, so it gets its own copy.
    if (onShown) onShown(shown);
    if (!messageAnswers_.empty()) {
        const int answer = messageAnswers_.front();
        messageAnswers_.pop_front();
        return answer;
    }
    if ((buttons & DefaultNo) && (buttons & No)) return No;
    // The first button of the box as Windows orders them.
    for (const Button b : {Ok, Yes, Abort, Retry, Cancel, No, Ignore})
        if (buttons & b) return b;
    return Ok;
}

std::optional<QString> RecordingDialogs::openFileName(QWidget*, const FileDialogRequest& request) {
    return fileDialog(Kind::Open, request);
}

std::optional<QString> RecordingDialogs::saveFileName(QWidget*, const FileDialogRequest& request) {
    return fileDialog(Kind::Save, request);
}

std::optional<QString> RecordingDialogs::fileDialog(Kind kind, const FileDialogRequest& request) {
    Shown shown{kind, request.caption, request.filter, Icon::None, NoButton, request};
    shown_.push_back(shown);
    if (onShown) onShown(shown);
    if (fileAnswers_.empty()) return std::nullopt;
    const std::optional<QString> answer = std::move(fileAnswers_.front());
    fileAnswers_.pop_front();
    if (!answer) return std::nullopt;
    return *answer;
}

}  // namespace ui
