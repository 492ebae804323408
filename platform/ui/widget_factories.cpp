#include "widget_factories.h"

#include <QToolButton>

namespace ui {

QToolButton* SpeedButton(const QString& name, const QString& caption, QWidget* parent,
                         ButtonFace face) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(caption);
    button->setAutoRaise(face == ButtonFace::Flat);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

}  // namespace ui
