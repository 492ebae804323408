/*
 * Gives a translated hint about joining the dialout group when port access is refused.
 */
#include "access_hint.h"

#include <QCoreApplication>

#include <cerrno>

namespace ui {

QString SerialAccessHint(serial::DWORD code) {
    // Any other code, zero included, yields an empty string.
    if (code != EACCES && code != EPERM) return {};
    return QCoreApplication::translate(
        "ui",
        "\nНет прав на последовательный порт: добавьте пользователя в группу dialout "
        "(sudo usermod -aG dialout $USER) и войдите в систему заново.");
}

}  // namespace ui
