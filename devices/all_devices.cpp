#include "all_devices.h"

#include "board_device.h"
#include "converter_device.h"
#include "indicator_board_device.h"
#include "simulator_device.h"
#include "stick_device.h"
#include "udp_runner.h"

namespace devices {

std::vector<DeviceEntry> AllDevices() {
    return {
        {"stick", "Veltrope's light-stick controller", Transport::Pty,
         [] { return std::make_unique<StickDevice>(); }},
        {"board", "Boardprobe's board with ports A and B", Transport::Pty,
         [] { return std::make_unique<BoardDevice>(); }},
        {"converter", "Linkset's RS-232 / RS-485 converter", Transport::Pty,
         [] { return std::make_unique<ConverterDevice>(); }},
        {"indicator", "the indicator board of Pinpanel and Simbridge", Transport::Pty,
         [] { return std::make_unique<IndicatorBoardDevice>(); }},
        {"udpsim", "the simulator's UDP endpoint that Simbridge polls", Transport::Udp,
         [] { return std::make_unique<SimulatorDevice>(); }, SimulatorDevice::kDefaultPort},
    };
}

std::unique_ptr<DeviceRunner> StartDevice(const DeviceEntry& entry, std::uint16_t udpPort,
                                          WireTime wire, Delivery delivery) {
    switch (entry.transport) {
        case Transport::Udp:
            return std::make_unique<UdpRunner>(entry.make(), udpPort);
        case Transport::Pty:
            break;
    }
    return std::make_unique<PtyRunner>(entry.make(), wire, delivery);
}

}  // namespace devices
