// The one seam through which message boxes and file dialogs reach the user.
// The real seam shows Qt dialogs; tests install a RecordingDialogs.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace ui {

enum class Icon { None, Information, Warning, Error, Question };

// Buttons, combinable; the answer of MessageBox is one of them.
enum Button : int {
    NoButton = 0,
    Ok = 0x1,
    Cancel = 0x2,
    Yes = 0x4,
    No = 0x8,
    Abort = 0x10,
    Retry = 0x20,
    Ignore = 0x40,
    // Not a button but a modifier: No is the default, the answer to Enter
    // (and the recorder's when its script is used up), for questions whose
    // Yes may do harm.
    DefaultNo = 0x100,
};

struct FileDialogRequest {
    QString caption;
    // "Name|*.ext|Name|*.ext" pairs; the first entry is selected.
    QString filter;
    // Added to a chosen name without extension (without the dot), empty for none.
    QString defaultExtension;
    // Save dialogs only: ask before replacing an existing file.
    bool confirmOverwrite = true;
    QString initialDirectory;
};

class DialogSeam {
public:
    virtual ~DialogSeam() = default;
    virtual int messageBox(QWidget* parent, const QString& caption, const QString& text, Icon icon,
                           int buttons) = 0;
    // The chosen path, or nothing when the user cancelled.
    virtual std::optional<QString> openFileName(QWidget* parent,
                                                const FileDialogRequest& request) = 0;
    virtual std::optional<QString> saveFileName(QWidget* parent,
                                                const FileDialogRequest& request) = 0;
};

// The seam in use (the real Qt one unless a test installed another).
DialogSeam& Dialogs();
// Installs a seam (nullptr restores the real one). Test use only.
void SetDialogsForTesting(DialogSeam* seam);

// Convenience calls through the seam.
int MessageBox(QWidget* parent, const QString& text, Icon icon = Icon::None, int buttons = Ok,
               const QString& caption = {});  // caption defaults to the application title
std::optional<QString> GetOpenFileName(QWidget* parent, const FileDialogRequest& request);
// Applies the default extension to a name typed without one.
std::optional<QString> GetSaveFileName(QWidget* parent, const FileDialogRequest& request);

// "Name|*.ext|Name2|*.a *.b" to Qt's "Name (*.ext);;Name2 (*.a *.b)" form.
QStringList QtFilters(const QString& pipeFilter);
QString WithDefaultExtension(const QString& path, const QString& extension);

// Keeps what the user would have seen and answers from a script.
class RecordingDialogs : public DialogSeam {
public:
    enum class Kind { Message, Open, Save };
    struct Shown {
        Kind kind;
        QString caption;
        QString text;  // message text, or the filter for file dialogs
        Icon icon = Icon::None;
        int buttons = NoButton;
        FileDialogRequest request;  // file dialogs only
    };

    // Installs itself as the seam for its lifetime.
    RecordingDialogs();
    ~RecordingDialogs() override;

    // Answers in order; a message box with no scripted answer answers with its
    // first button (Ok when it has one), a file dialog with no answer cancels.
    void answerMessage(int button);
    void answerFile(std::optional<QString> path);

    // Called while a dialog is "shown", before it answers; lets a test act
    // as if the user did something while the box was up.
    std::function<void(const Shown&)> onShown;

    const std::vector<Shown>& shown() const { return shown_; }
    QStringList messages() const;  // texts of the message boxes, in order
    void clear() { shown_.clear(); }

    int messageBox(QWidget*, const QString& caption, const QString& text, Icon icon,
                   int buttons) override;
    std::optional<QString> openFileName(QWidget*, const FileDialogRequest& request) override;
    std::optional<QString> saveFileName(QWidget*, const FileDialogRequest& request) override;

private:
    std::optional<QString> fileDialog(Kind kind, const FileDialogRequest& request);

    DialogSeam* previous_;  // the seam to put back when this one goes
    std::vector<Shown> shown_;
    std::deque<int> messageAnswers_;
    std::deque<std::optional<QString>> fileAnswers_;
};

}  // namespace ui
