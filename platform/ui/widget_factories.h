// Controls made the way every window of the kit makes them: named, so that a
// test finds them by name, and sized the way their row expects.
#pragma once

#include <QObject>
#include <QString>

class QToolButton;
class QWidget;

namespace ui {

// Gives a new control (or timer) its given name, so that tests find it by
// that name, and hands it back for the assignment that keeps it.
template <class W>
W* Named(W* object, const char* name) {
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

// How a speed button is drawn: raised as any tool button, or flat until the
// pointer is over it.
enum class ButtonFace { Raised, Flat };

// A captioned tool button that takes the width of its row and keeps its height.
QToolButton* SpeedButton(const QString& name, const QString& caption, QWidget* parent,
                         ButtonFace face = ButtonFace::Raised);

}  // namespace ui
