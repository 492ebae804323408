// Carries a device over a fresh pty: the program opens the slave as its serial
// port, the runner serves the master.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "device_runner.h"
#include "pty_pair.h"

namespace devices {

// Whether bytes take their time on the line. On: each byte lasts one character
// time (start bit, data bits, parity, stop bits at the speed and frame the
// program set), both ways, as on a real line. Off: a byte arrives the moment it
// is written, for a test that measures something else.
enum class WireTime { On, Off };

// The time one character takes on a line at `rate` bit/s in `frame`; zero for
// a rate of 0 (one that cannot be read).
std::chrono::nanoseconds CharacterTime(unsigned long rate, const PtyPair::Frame& frame);

// How the far end hands the device's bytes to the program. A UART (latency 0)
// hands over each byte once it is whole. A USB adapter holds them and hands
// them over in bursts about every `latency` (an FTDI's latency timer: 16 ms by
// default, 1 ms in low-latency mode), at a phase that varies from burst to
// burst; what it holds survives the program's purge, as a chip's buffer does.
struct Delivery {
    std::chrono::milliseconds usbLatency{0};
};

class PtyRunner : public DeviceRunner, private SerialLine {
public:
    explicit PtyRunner(std::unique_ptr<SimulatedDevice> device, WireTime wire = WireTime::On,
                       Delivery delivery = {});
    ~PtyRunner() override;

    const std::string& portPath() const { return pty_.slavePath(); }
    std::string address() const override { return portPath(); }
    WireTime wireTime() const { return wire_; }
    Delivery delivery() const { return delivery_; }
    // Every byte the program has sent so far, as far as it reached the device.
    std::vector<std::uint8_t> received();
    // Waits (up to the timeout) until the program has sent at least count bytes.
    bool waitForReceived(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Bytes a USB adapter holds that the program has not been handed yet.
    std::size_t adapterHolds();
    // Sends raw bytes to the program, outside the device's own logic.
    void inject(const std::vector<std::uint8_t>& bytes);
    // The line as the program set it on its port.
    unsigned long programBaudRate() const { return pty_.slaveBaudRate(); }
    devices::PtyPair::Frame programFrame() const { return pty_.slaveFrame(); }
    // Closes the master side: the program's port vanishes.
    void unplug();
    // For a program that let go of the port: once nothing is on the line
    // either way (at most `timeout`), drops what the device sent that was not
    // read. A pty keeps it for the next open; a real port that was closed
    // never heard it. False when the line did not go quiet.
    bool dropUnread(std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    // A byte on the line, and when it is whole at the far end.
    struct OnLine {
        std::uint8_t byte = 0;
        unsigned long rate = 0;  // the line's rate when the byte set out
        std::chrono::nanoseconds characterTime{};
        Clock::time_point due{};
        bool afterIdle = false;  // the first after a quiet line
    };

    Wait nextWait() override;
    void onReadable(int fd) override;
    void onWritable(int fd) override;
    void onWake() override;
    unsigned long baudRate() override;
    void holdProgramOutput(bool hold) override { pty_.holdSlaveOutput(hold); }
    // The device's sink; called with mutex_ held.
    void send(const void* data, std::size_t size);
    // Writes everything to the master unless the runner stops or the port is
    // unplugged first; called with mutex_ held.
    void writeMaster(const void* data, std::size_t size);
    // The rest: called with mutex_ held, on wire time.
    OnLine setOut(std::uint8_t byte, Clock::time_point start, bool afterIdle) const;
    // When the line may carry the next byte after `b`, handed over at `now`.
    static Clock::time_point NextStart(const OnLine& b, Clock::time_point now);
    bool takeFromProgram(Clock::time_point start, bool afterIdle);
    void deliverDue();
    void sendDue();
    // A byte whole at the far end: to the program at once, or into the
    // adapter's buffer. False when neither has room; called with mutex_ held.
    bool handOver(std::uint8_t byte);
    void holdInAdapter(const std::uint8_t* bytes, std::size_t size);
    // The adapter's burst, when it is due; called with mutex_ held.
    void releaseDue();
    bool usb() const { return delivery_.usbLatency.count() > 0; }

    const WireTime wire_;
    const Delivery delivery_;
    devices::PtyPair pty_;
    std::vector<std::uint8_t> received_;
    std::condition_variable receivedChanged_;

    // Towards the device: the byte on the line (the program's side of the pty
    // holds the ones behind it, as a port's driver holds what waits to go).
    std::optional<OnLine> inbound_;
    Clock::time_point inboundFree_{};  // when the line may carry the next byte
    std::optional<unsigned long> deliveredRate_;
    // Towards the program: what the device sent, the front one on the line.
    std::deque<std::uint8_t> outbound_;
    OnLine outboundFront_;
    Clock::time_point outboundFree_{};
    bool outboundWaitsForRoom_ = false;
    // A USB adapter's buffer: bytes whole at the far end, not yet handed over.
    std::vector<std::uint8_t> held_;
    Clock::time_point nextBurst_{};
    std::minstd_rand burstPhase_{std::random_device{}()};
};

}  // namespace devices
