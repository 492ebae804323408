// Controls made the way every window of the kit makes them: named, so that a
// test finds them by name, and sized the way their row expects.
#pragma once

#include <QString>

class QToolButton;
class QWidget;

namespace ui {

// How a speed button is drawn: raised as any tool button, or flat until the
// pointer is over it.
enum class ButtonFace { Raised, Flat };

// A captioned tool button that takes the width of its row and keeps its height.
QToolButton* SpeedButton(const QString& name, const QString& caption, QWidget* parent,
                         ButtonFace face = ButtonFace::Raised);

}  // namespace ui
