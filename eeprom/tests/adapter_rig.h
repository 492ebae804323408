// What the Eeprog tests stand on: LPT1 pointed at a simulated adapter whose
// board the test holds, and the recording dialog seam. A fixture takes it in
// beside its GoogleTest base.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "dialogs.h"
#include "i2c_adapter.h"
#include "qt_printers.h"

namespace eeprog::testing_rig {

class AdapterRig {
protected:
    AdapterRig() {
        devices::RegisterSimulatedAdapter(
            [this](const std::shared_ptr<devices::AdapterBoard>& b) { board = b; });
    }
    ~AdapterRig() {
        lpt::RegisterBackend(devices::kSimulatedAdapterPrefix, {});
        unsetenv("BRINGUP_LPT1");
    }
    AdapterRig(const AdapterRig&) = delete;
    AdapterRig& operator=(const AdapterRig&) = delete;

    // Points LPT1 at a simulated adapter with these options, or at any other name.
    static void PointLpt1(const std::string& name) { setenv("BRINGUP_LPT1", name.c_str(), 1); }
    static void PointLpt1AtAdapter(const std::string& options) { PointLpt1("sim:" + options); }

    std::shared_ptr<devices::AdapterBoard> board;  // the board of the last open
    ui::RecordingDialogs dialogs;
};

}  // namespace eeprog::testing_rig
