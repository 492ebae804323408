// What the Eeprog tests stand on: LPT1 pointed at a simulated adapter whose
// board the test holds, and the recording dialog seam.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>

#include "dialogs.h"
#include "i2c_adapter.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '{';
    for (qsizetype i = 0; i < list.size(); ++i)
        *os << (i ? ", \"" : "\"") << list[i].toStdString() << '"';
    *os << '}';
}

namespace eeprog::testing_rig {

class AdapterRig : public ::testing::Test {
protected:
    AdapterRig() {
        devices::RegisterSimulatedAdapter(
            [this](const std::shared_ptr<devices::AdapterBoard>& b) { board = b; });
    }
    ~AdapterRig() override {
        lpt::RegisterBackend(devices::kSimulatedAdapterPrefix, {});
        unsetenv("BRINGUP_LPT1");
    }
    // Points LPT1 at a simulated adapter with these options, or at any other name.
    static void PointLpt1(const std::string& name) { setenv("BRINGUP_LPT1", name.c_str(), 1); }
    static void PointLpt1AtAdapter(const std::string& options) { PointLpt1("sim:" + options); }

    std::shared_ptr<devices::AdapterBoard> board;  // the board of the last open
    ui::RecordingDialogs dialogs;
};

}  // namespace eeprog::testing_rig
