// The access hint comes only for a refused port, as a line of its own.
#include <gtest/gtest.h>

#include <cerrno>

#include "access_hint.h"

namespace {

TEST(SerialAccessHint, NamesTheDialoutGroupForARefusalOnly) {
    for (serial::DWORD refused : {EACCES, EPERM}) {
        const QString hint = ui::SerialAccessHint(refused);
        EXPECT_TRUE(hint.startsWith(QLatin1Char('\n'))) << refused;
        EXPECT_TRUE(hint.contains(QStringLiteral("sudo usermod -aG dialout $USER"))) << refused;
    }
    for (serial::DWORD other : {0, ENOENT, EBUSY, EIO})
        EXPECT_TRUE(ui::SerialAccessHint(other).isEmpty()) << other;
}

}  // namespace
