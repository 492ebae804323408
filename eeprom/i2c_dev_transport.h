// The chip operations on a kernel I2C adapter (/dev/i2c-N): a page write is
// one I2C message, a read sets the address and reads on in one combined
// transfer, in pieces no longer than the adapter takes. An adapter that
// offers only SMBus reaches the chips with one address byte through SMBus
// I2C-block calls of at most 32 bytes. What an adapter refuses (EOPNOTSUPP
// from the kernel's check of its limits, EINVAL from a driver's own) is
// asked again in a form it takes: shorter messages, a one-byte poll for a
// zero-length one, and the address set by a write of its own before a
// separate read for a combined transfer; the last two for the rest of the
// session. Failures are reported in the words the parallel-port bus uses
// where the two mean the same.
#pragma once

#include <linux/i2c.h>

#include <QString>
#include <cerrno>
#include <cstdint>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "i2c_dev.h"
#include "i2c_transport.h"

namespace eeprog {

// What opening the adapter found, for the status bar and the messages.
struct I2cDevStartUp {
    QString device;       // the path, or the stand-in's name
    QString adapterName;  // the kernel's name for the adapter
    QString error;        // empty when the adapter is ready
};

// The user's words for an adapter that did not open: what to do about it, and
// for a missing one the adapters there are.
QString DescribeI2cOpenError(const std::string& name, const i2cdev::OpenError& error,
                             const std::vector<i2cdev::Adapter>& adapters);

class I2cDevTransport : public I2cTransport {
public:
    // Longest piece of a read in one system call: long enough that the calls
    // cost nothing beside the bus time, short enough that "Стоп" is taken
    // within a tenth of a second at 100 kHz.
    static constexpr std::size_t kReadPiece = 1024;
    static constexpr std::size_t kSmbusBlock = 32;

    I2cDevTransport(std::unique_ptr<i2cdev::Device> device, BusView& view);
    // Opens the named adapter and asks what it can do; on failure start-up's
    // error says why and nothing is returned.
    static std::unique_ptr<I2cDevTransport> Open(const std::string& name, BusView& view,
                                                 I2cDevStartUp& found,
                                                 const std::string& sysfs = i2cdev::kSysfsAdapters);

    void setClock(AcknowledgePolling::Clock clock) { clock_ = std::move(clock); }
    bool smbusOnly() const { return smbusOnly_; }
    // Where the adapter shows in sysfs.
    i2cdev::SysfsEntry sysfs() { return device_->sysfs(); }

    bool probe(std::uint8_t dev) override;
    bool writePage(std::uint8_t dev, std::uint16_t addr, const std::uint8_t* data,
                   std::size_t count, bool twoAddressBytes) override;
    bool beginRead(std::uint8_t dev, std::uint16_t addr, bool twoAddressBytes,
                   std::size_t count) override;
    std::uint8_t readByte() override { return piece_[position_]; }
    bool nextByte() override;
    void endRead() override { piece_.clear(); }

private:
    // Asks the functions once; -errno when the adapter does not answer.
    int queryFunctions();
    bool fetch();
    // One write that the chip acknowledges only once its write cycle is over:
    // 0 acknowledged, else -errno.
    int pollOnce(std::uint8_t dev, std::uint16_t addr, bool twoAddressBytes);
    // One write from addr on: 0 or -errno.
    int writeOnce(std::uint8_t dev, std::uint16_t addr, const std::uint8_t* data, std::size_t count,
                  bool twoAddressBytes);
    // Acknowledge polling after a write; false after reporting why the chip did not answer.
    bool awaitWriteCycle(std::uint8_t dev, std::uint16_t addr, bool twoAddressBytes);
    int transfer(std::vector<i2c_msg>& messages);
    int smbusCall(std::uint8_t dev, char readWrite, std::uint8_t command, int size,
                  i2c_smbus_data* data);
    bool refuseTwoAddressBytes(bool twoAddressBytes);
    bool isNoAck(int error) const;
    // Also the words other drivers use for a missing acknowledge, which
    // during acknowledge polling mean the chip is still busy.
    bool isPollingNoAck(int error) const;
    // The adapter or its driver refuses the transfer's form, not the chip.
    static bool isRefusal(int error) { return error == -EOPNOTSUPP || error == -EINVAL; }
    // An address write, then a read on from it, as one transfer or as two.
    int readPiece(std::size_t n);
    void reportError(int error);

    std::unique_ptr<i2cdev::Device> device_;
    BusView& view_;
    AcknowledgePolling::Clock clock_ = &std::chrono::steady_clock::now;
    unsigned long functions_ = 0;
    bool smbusOnly_ = false;
    int slave_ = -1;
    std::size_t messageLimit_ = kReadPiece;  // shrinks to what the adapter takes
    std::size_t writeLimit_ = SIZE_MAX;      // likewise
    bool zeroLengthRefused_ = false;         // polls send a byte from now on
    bool splitReads_ = false;                // no combined transfers from now on

    // The read under way.
    std::uint8_t readDev_ = 0;
    std::uint16_t readAddr_ = 0;  // of the next piece
    bool readTwo_ = false;
    std::size_t readLeft_ = 0;  // cells after the piece in hand
    std::vector<std::uint8_t> piece_;
    std::size_t position_ = 0;
};

}  // namespace eeprog
