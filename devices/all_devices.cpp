#include "simulated_device.h"

namespace devices {

std::vector<DeviceEntry> AllDevices() {
    return {
    };
}

}  // namespace devices
