#include "board_device.h"
#include "simulated_device.h"
#include "stick_device.h"

namespace devices {

std::vector<DeviceEntry> AllDevices() {
    return {
        {"stick", "Veltrope's light-stick controller",
         [] { return std::make_unique<StickDevice>(); }},
        {"board", "Boardprobe's board with ports A and B",
         [] { return std::make_unique<BoardDevice>(); }},
    };
}

}  // namespace devices
