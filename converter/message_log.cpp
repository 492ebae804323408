#include "message_log.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextCursor>
#include <algorithm>

namespace linkset {

namespace {

constexpr int kUserLogLimit = 100;

}  // namespace

MessageLog::MessageLog(QWidget* parent) : QPlainTextEdit(parent) {
    setMaximumBlockCount(kLogLines);
}

void MessageLog::addText(const QString& text) {
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

QSize MessageLog::sizeHint() const {
    return QSize(QPlainTextEdit::sizeHint().width(), minimumSizeHint().height())
        .expandedTo(minimumSize());
}

void MessageLog::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    const bool inserts =
        !text.isEmpty() && (text.at(0) >= QChar(0x20) || text == "\r") && text.at(0) != QChar(0x7F);
    if (inserts && text.size() > room()) return;
    QPlainTextEdit::keyPressEvent(event);
}

void MessageLog::insertFromMimeData(const QMimeData* source) {
    if (!source->hasText()) return;
    insertPlainText(source->text().left(std::max(0, room())));
}

int MessageLog::room() const {
    const int length = document()->characterCount() - 1;
    const int selected = static_cast<int>(textCursor().selectedText().size());
    return kUserLogLimit - (length - selected);
}

}  // namespace linkset
