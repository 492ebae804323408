// The message log: the user may type up to 100 characters into it, the
// program's own text is kept to its newest kLogLines lines.
#pragma once

#include <QPlainTextEdit>

namespace linkset {

class MessageLog : public QPlainTextEdit {
public:
    // A line at the wrong rate fills the log for as long as it is left so:
    // older lines go, the newest stay.
    static constexpr int kLogLines = 5000;

    explicit MessageLog(QWidget* parent = nullptr);

    // Adds the program's text at the end and scrolls to it.
    void addText(const QString& text);
    // No taller than its minimum: the form opens no taller for the log, which
    // takes whatever height the window has beyond the form.
    QSize sizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    // How many more characters the user may put in.
    int room() const;
};

}  // namespace linkset
