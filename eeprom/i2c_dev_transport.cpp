#include "i2c_dev_transport.h"

#include <linux/i2c-dev.h>

#include <QCoreApplication>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "chips.h"

namespace eeprog {

namespace {

QString SystemText(int error) {
    char buffer[256];
    return QString::fromLocal8Bit(strerror_r(error, buffer, sizeof buffer));
}

void* Value(unsigned long value) { return reinterpret_cast<void*>(value); }

}  // namespace

QString DescribeI2cOpenError(const std::string& name, const i2cdev::OpenError& error,
                             const std::vector<i2cdev::Adapter>& adapters) {
    const QString device = QString::fromStdString(i2cdev::DevicePath(name));
    switch (error.code) {
        case EACCES:
        case EPERM:
            return QCoreApplication::translate(
                       "eeprog",
                       "Нет доступа к %1!\nАдаптеры I2C открывают члены группы i2c: "
                       "sudo usermod -aG i2c $USER, затем войдите в систему заново. "
                       "Устройства /dev/i2c-N создаёт модуль ядра: sudo modprobe "
                       "i2c-dev.")
                .arg(device);
        case ENOENT:
        case ENODEV:
        case ENXIO: {
            if (adapters.empty())
                return QCoreApplication::translate(
                           "eeprog",
                           "Нет адаптера I2C %1!\nВ системе нет ни одного адаптера I2C; "
                           "устройства /dev/i2c-N создаёт модуль ядра: sudo modprobe i2c-dev.")
                    .arg(device);
            QString list;
            for (const i2cdev::Adapter& a : adapters)
                list += QStringLiteral("\n/dev/i2c-%1  %2")
                            .arg(a.number)
                            .arg(QString::fromStdString(a.name));
            return QCoreApplication::translate("eeprog",
                                               "Нет адаптера I2C %1!\nАдаптеры I2C в системе:%2")
                .arg(device, list);
        }
        default:
            return QCoreApplication::translate("eeprog", "Не открыть адаптер I2C %1: %2")
                .arg(device, error.reason.empty() ? SystemText(error.code)
                                                  : QString::fromStdString(error.reason));
    }
}

I2cDevTransport::I2cDevTransport(std::unique_ptr<i2cdev::Device> device, BusView& view)
    : device_(std::move(device)), view_(view) {}

std::unique_ptr<I2cDevTransport> I2cDevTransport::Open(const std::string& name, BusView& view,
                                                       I2cDevStartUp& found,
                                                       const std::string& sysfs) {
    found.device = QString::fromStdString(i2cdev::DevicePath(name));
    i2cdev::OpenError error;
    auto device = i2cdev::Open(name, error);
    if (!device) {
        found.error = DescribeI2cOpenError(name, error, i2cdev::ListAdapters(sysfs));
        return nullptr;
    }
    found.adapterName = QString::fromStdString(device->adapterName());
    auto transport = std::make_unique<I2cDevTransport>(std::move(device), view);
    if (const int r = transport->queryFunctions(); r < 0) {
        found.error = QCoreApplication::translate("eeprog", "%1 не отвечает как адаптер I2C: %2")
                          .arg(found.device, SystemText(-r));
        return nullptr;
    }
    if (!(transport->functions_ & (I2C_FUNC_I2C | I2C_FUNC_SMBUS_I2C_BLOCK))) {
        found.error =
            QCoreApplication::translate("eeprog",
                                        "Адаптер %1 не умеет ни сообщений I2C, ни блочных "
                                        "обращений SMBus: микросхемы 24Cxx через него не прочесть.")
                .arg(found.device);
        return nullptr;
    }
    return transport;
}

int I2cDevTransport::queryFunctions() {
    const int r = device_->ioctl(I2C_FUNCS, &functions_);
    if (r < 0) return r;
    smbusOnly_ = !(functions_ & I2C_FUNC_I2C);
    return 0;
}

bool I2cDevTransport::isNoAck(int error) const { return error == -ENXIO || error == -EREMOTEIO; }

bool I2cDevTransport::isPollingNoAck(int error) const {
    return isNoAck(error) || error == -EIO || error == -ETIMEDOUT || error == -EPROTO;
}

void I2cDevTransport::reportError(int error) {
    switch (-error) {
        case ENXIO:
        case EREMOTEIO:
            return view_.showError(bus_text::NoDeviceAck(), bus_text::Error());
        case ETIMEDOUT:
            return view_.showError(
                QCoreApplication::translate(
                    "eeprog", "Адаптер I2C не дождался шины: истекло время ожидания!"),
                bus_text::BusError());
        case EAGAIN:
            return view_.showError(
                QCoreApplication::translate(
                    "eeprog", "Адаптер I2C потерял арбитраж: шину занял другой ведущий!"),
                bus_text::BusError());
        case EBUSY:
            return view_.showError(QCoreApplication::translate(
                                       "eeprog",
                                       "Шина I2C занята, или адрес микросхемы занят драйвером ядра "
                                       "(например at24)!"),
                                   bus_text::BusError());
        case EOPNOTSUPP:
        case EINVAL:
            // Only after the shortest and plainest forms were refused as well.
            return view_.showError(
                QCoreApplication::translate(
                    "eeprog",
                    "Адаптер I2C не принимает обращение к микросхеме даже в самом "
                    "коротком виде (ограничение адаптера или его драйвера): %1")
                    .arg(SystemText(-error)),
                bus_text::BusError());
        default:
            return view_.showError(QCoreApplication::translate("eeprog", "Ошибка адаптера I2C: %1")
                                       .arg(SystemText(-error)),
                                   bus_text::BusError());
    }
}

bool I2cDevTransport::refuseTwoAddressBytes(bool twoAddressBytes) {
    if (!twoAddressBytes || !smbusOnly_) return false;
    view_.showError(
        QCoreApplication::translate("eeprog",
                                    "Этот адаптер умеет только SMBus и не может адресовать "
                                    "микросхемы с 2-байтовым адресом (24C32 и больше)!"),
        bus_text::Error());
    return true;
}

int I2cDevTransport::transfer(std::vector<i2c_msg>& messages) {
    i2c_rdwr_ioctl_data data{messages.data(), static_cast<__u32>(messages.size())};
    const int r = device_->ioctl(I2C_RDWR, &data);
    return r < 0 ? r : 0;
}

int I2cDevTransport::smbusCall(std::uint8_t dev, char readWrite, std::uint8_t command, int size,
                               i2c_smbus_data* data) {
    const int address = dev >> 1;
    if (slave_ != address) {
        // Plain I2C_SLAVE: a kernel driver that holds the chip is said so, not overridden.
        if (const int r = device_->ioctl(I2C_SLAVE, Value(static_cast<unsigned long>(address)));
            r < 0)
            return r;
        slave_ = address;
    }
    i2c_smbus_ioctl_data call{static_cast<__u8>(readWrite), command, static_cast<__u32>(size),
                              data};
    const int r = device_->ioctl(I2C_SMBUS, &call);
    return r < 0 ? r : 0;
}

int I2cDevTransport::pollOnce(std::uint8_t dev, std::uint16_t addr, bool twoAddressBytes) {
    // A zero-length write where the adapter sends one; else the first address
    // byte alone, which sets no cell and stores nothing. An adapter that
    // offers the first and then refuses it gets the second from then on.
    const bool zeroLength = !zeroLengthRefused_ && (functions_ & I2C_FUNC_SMBUS_QUICK);
    if (smbusOnly_) {
        if (zeroLength) {
            const int r = smbusCall(dev, I2C_SMBUS_WRITE, 0, I2C_SMBUS_QUICK, nullptr);
            if (!isRefusal(r)) return r;
            zeroLengthRefused_ = true;
        }
        return smbusCall(dev, I2C_SMBUS_WRITE, static_cast<std::uint8_t>(addr), I2C_SMBUS_BYTE,
                         nullptr);
    }
    std::uint8_t first = static_cast<std::uint8_t>(twoAddressBytes ? addr >> 8 : addr);
    if (zeroLength) {
        std::vector<i2c_msg> messages{{static_cast<__u16>(dev >> 1), 0, 0, &first}};
        const int r = transfer(messages);
        if (!isRefusal(r)) return r;
        zeroLengthRefused_ = true;
    }
    std::vector<i2c_msg> messages{{static_cast<__u16>(dev >> 1), 0, 1, &first}};
    return transfer(messages);
}

bool I2cDevTransport::probe(std::uint8_t dev) {
    const int r = pollOnce(dev, 0, false);
    if (r == 0) return true;
    if (!isNoAck(r)) reportError(r);
    return false;
}

int I2cDevTransport::writeOnce(std::uint8_t dev, std::uint16_t addr, const std::uint8_t* data,
                               std::size_t count, bool twoAddressBytes) {
    if (smbusOnly_) {
        i2c_smbus_data block{};
        block.block[0] = static_cast<__u8>(count);
        std::copy(data, data + count, block.block + 1);
        return smbusCall(dev, I2C_SMBUS_WRITE, static_cast<std::uint8_t>(addr),
                         I2C_SMBUS_I2C_BLOCK_DATA, &block);
    }
    std::vector<std::uint8_t> bytes;
    if (twoAddressBytes) bytes.push_back(static_cast<std::uint8_t>(addr >> 8));
    bytes.push_back(static_cast<std::uint8_t>(addr));
    bytes.insert(bytes.end(), data, data + count);
    std::vector<i2c_msg> messages{
        {static_cast<__u16>(dev >> 1), 0, static_cast<__u16>(bytes.size()), bytes.data()}};
    return transfer(messages);
}

bool I2cDevTransport::awaitWriteCycle(std::uint8_t dev, std::uint16_t addr, bool twoAddressBytes) {
    int failure = 0;
    using Polling = AcknowledgePolling;
    switch (Polling::Run(clock_, [&] {
        const int p = pollOnce(dev, addr, twoAddressBytes);
        if (p == 0) return Polling::Attempt::Acknowledged;
        if (isPollingNoAck(p)) return Polling::Attempt::Unanswered;
        failure = p;
        return Polling::Attempt::Failed;
    })) {
        case Polling::Outcome::Acknowledged:
            return true;
        case Polling::Outcome::TimedOut:
            view_.showError(bus_text::PollingTimedOut(), bus_text::Error());
            return false;
        case Polling::Outcome::Failed:
            reportError(failure);
            return false;
    }
    return false;
}

bool I2cDevTransport::writePage(std::uint8_t dev, std::uint16_t addr, const std::uint8_t* data,
                                std::size_t count, bool twoAddressBytes) {
    if (refuseTwoAddressBytes(twoAddressBytes)) return false;
    // A page goes as one message where the adapter takes it; where it does
    // not, as shorter writes within the page, each with its own write cycle.
    for (std::size_t done = 0; done < count;) {
        const std::size_t n = std::min(count - done, smbusOnly_ ? kSmbusBlock : writeLimit_);
        const auto at = static_cast<std::uint16_t>(addr + done);
        const int r = writeOnce(dev, at, data + done, n, twoAddressBytes);
        if (isRefusal(r) && !smbusOnly_ && n > 1) {
            writeLimit_ = n / 2;
            continue;
        }
        if (r < 0) {
            reportError(r);
            return false;
        }
        if (!awaitWriteCycle(dev, at, twoAddressBytes)) return false;
        done += n;
    }
    return true;
}

bool I2cDevTransport::beginRead(std::uint8_t dev, std::uint16_t addr, bool twoAddressBytes,
                                std::size_t count) {
    if (refuseTwoAddressBytes(twoAddressBytes)) return false;
    readDev_ = dev;
    readAddr_ = addr;
    readTwo_ = twoAddressBytes;
    readLeft_ = std::max<std::size_t>(count, 1);
    return fetch();
}

bool I2cDevTransport::nextByte() {
    if (++position_ < piece_.size()) return true;
    return fetch();
}

int I2cDevTransport::readPiece(std::size_t n) {
    std::uint8_t address[2] = {static_cast<std::uint8_t>(readAddr_ >> 8),
                               static_cast<std::uint8_t>(readAddr_)};
    const auto slave = static_cast<__u16>(readDev_ >> 1);
    i2c_msg setAddress{slave, 0, static_cast<__u16>(readTwo_ ? 2 : 1),
                       readTwo_ ? address : address + 1};
    i2c_msg read{slave, I2C_M_RD, static_cast<__u16>(n), piece_.data()};
    if (!splitReads_) {
        std::vector<i2c_msg> messages{setAddress, read};
        return transfer(messages);
    }
    // The chip reads on from the address the write left in its counter.
    std::vector<i2c_msg> first{setAddress};
    if (const int r = transfer(first); r < 0) return r;
    std::vector<i2c_msg> second{read};
    return transfer(second);
}

bool I2cDevTransport::fetch() {
    // Each piece names its first cell again: nothing rests on the chip's
    // counter surviving the STOP between two system calls.
    for (;;) {
        const std::size_t n = std::min(readLeft_, smbusOnly_ ? kSmbusBlock : messageLimit_);
        piece_.assign(n, 0);
        position_ = 0;
        int r = 0;
        if (smbusOnly_) {
            i2c_smbus_data block{};
            block.block[0] = static_cast<__u8>(n);
            r = smbusCall(readDev_, I2C_SMBUS_READ, static_cast<std::uint8_t>(readAddr_),
                          I2C_SMBUS_I2C_BLOCK_DATA, &block);
            std::copy(block.block + 1, block.block + 1 + n, piece_.begin());
        } else {
            r = readPiece(n);
            // An adapter with a shorter limit refuses the message whole; halve until it takes it.
            if (isRefusal(r) && n > 1) {
                messageLimit_ = n / 2;
                continue;
            }
            // Refused even for one cell: the adapter takes no combined
            // transfer. Two transfers from now on, in pieces as long as it takes.
            if (isRefusal(r) && !splitReads_) {
                splitReads_ = true;
                messageLimit_ = kReadPiece;
                continue;
            }
        }
        if (r < 0) {
            piece_.clear();
            reportError(r);
            return false;
        }
        readAddr_ = static_cast<std::uint16_t>(readAddr_ + n);
        readLeft_ -= n;
        return true;
    }
}

}  // namespace eeprog
