// TfrmAbout: the about box, the program's icon and nothing else.
#pragma once

#include <QDialog>

namespace eeprog {

class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget* parent = nullptr);
};

// The program's icon: an eight-pin EEPROM drawn in code, so no image file
// has to travel with the program.
QIcon ProgramIcon();

}  // namespace eeprog
