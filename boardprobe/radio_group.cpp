#include "radio_group.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

namespace boardprobe {

RadioGroup::RadioGroup(const QString& title, const QStringList& items, QWidget* parent)
    : QGroupBox(title, parent), buttons_(new QButtonGroup(this)) {
    // Unnamed, a group inside another group box would be read out with the
    // outer box's title instead of its own.
    setAccessibleName(title);
    auto* layout = new QVBoxLayout(this);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        buttons_->addButton(button, i);
        layout->addWidget(button);
    }
    // Toggles rather than clicks: a click on the checked button must stay silent,
    // and keyboard navigation changes the selection without a click.
    connect(buttons_, &QButtonGroup::idToggled, this, &RadioGroup::onToggled);
}

void RadioGroup::setItemIndex(int index) {
    if (QAbstractButton* button = buttons_->button(index)) button->setChecked(true);
}

QRadioButton* RadioGroup::item(int index) const {
    return qobject_cast<QRadioButton*>(buttons_->button(index));
}

void RadioGroup::onToggled(int id, bool checked) {
    if (!checked || id == itemIndex_) return;
    itemIndex_ = id;
    emit itemClicked();
}

}  // namespace boardprobe
