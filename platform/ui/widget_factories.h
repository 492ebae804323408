// Controls made the way every window of the kit makes them: named, so that a
// test finds them by name, and sized the way their row expects.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QComboBox;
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

// A drop-down list the user only picks from, closed as wide as its longest
// item. It changes only by a choice made on it: a wheel turned over it while it
// has no focus goes on to what holds it (a scroll area scrolls), because a
// handler that acts on the choice would otherwise act on a notch the user meant
// for the window. Focused or open, it takes the wheel and the keys as any list.
QComboBox* DropDownList(const QString& name, const QStringList& items, QWidget* parent);

}  // namespace ui
