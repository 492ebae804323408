// Small factories that the windows share while they build their controls.
#pragma once

#include <QObject>
#include <QString>

namespace ui {

// Gives a new control (or timer) its given name, so that tests find it by
// that name, and hands it back for the assignment that keeps it.
template <class W>
W* Named(W* object, const char* name) {
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

}  // namespace ui
