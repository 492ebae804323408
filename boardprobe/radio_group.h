// A titled group of radio buttons with one selected item, raising its click
// event only when the selection changes (re-choosing the selected item is
// silent). Screen readers know the group by the title it shows.
#pragma once

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

namespace boardprobe {

class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    RadioGroup(const QString& title, const QStringList& items, QWidget* parent = nullptr);

    int itemIndex() const { return itemIndex_; }
    // Selecting another item programmatically raises itemClicked, as a user's pick does.
    void setItemIndex(int index);
    QRadioButton* item(int index) const;

signals:
    void itemClicked();

private:
    void onToggled(int id, bool checked);

    QButtonGroup* buttons_;
    int itemIndex_ = -1;
};

}  // namespace boardprobe
