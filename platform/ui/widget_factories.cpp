#include "widget_factories.h"

#include <QComboBox>
#include <QToolButton>
#include <QWheelEvent>

namespace ui {

namespace {

class DropDown : public QComboBox {
public:
    using QComboBox::QComboBox;

    // Qt's own minimum forgets items added after it was first asked for.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void wheelEvent(QWheelEvent* event) override {
        if (hasFocus())
            QComboBox::wheelEvent(event);
        else
            event->ignore();  // an ignored wheel goes on to the parents
    }
};

}  // namespace

QToolButton* SpeedButton(const QString& name, const QString& caption, QWidget* parent,
                         ButtonFace face) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(caption);
    button->setAutoRaise(face == ButtonFace::Flat);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

QComboBox* DropDownList(const QString& name, const QStringList& items, QWidget* parent) {
    auto* list = new DropDown(parent);
    list->setObjectName(name);
    list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // A list's own default lets a wheel focus it, and so pick at the same notch.
    list->setFocusPolicy(Qt::StrongFocus);
    list->addItems(items);
    return list;
}

}  // namespace ui
