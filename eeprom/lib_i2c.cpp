#include "lib_i2c.h"

#include <QCoreApplication>

#include "lpt.h"

namespace eeprog {

namespace {

const char* const kSdaBusy = QT_TRANSLATE_NOOP(
    "eeprog", "Шина SDA занята (удерживается лог. 0)! Условие START не проходит!");
const char* const kSclBusy = QT_TRANSLATE_NOOP(
    "eeprog", "Шина SCL занята (удерживается лог. 0)! Условие START не проходит!");
const char* const kStartFailed =
    QT_TRANSLATE_NOOP("eeprog", "Шина занята, условие START не прошло!");
const char* const kRepeatedStartFailed =
    QT_TRANSLATE_NOOP("eeprog", "Шина занята, повторное условие START не прошло!");
const char* const kPollingStartFailed8 =
    QT_TRANSLATE_NOOP("eeprog", "Шина занята, условие START не прошло. Поллинг отменен!");
const char* const kPollingStartFailed16 =
    QT_TRANSLATE_NOOP("eeprog", "Шина занята, условие START не прошло. Поллинг отменен!!");
const char* const kNoCellAck =
    QT_TRANSLATE_NOOP("eeprog", "Нет подтверждения о приеме устройством адреса ячейки памяти!");
const char* const kNoHighCellAck = QT_TRANSLATE_NOOP(
    "eeprog", "Нет подтверждения о приеме устройством старшего адреса ячейки памяти!");
const char* const kNoLowCellAck = QT_TRANSLATE_NOOP(
    "eeprog", "Нет подтверждения о приеме устройством младшего адреса ячейки памяти!");
const char* const kNoDataAck =
    QT_TRANSLATE_NOOP("eeprog", "Нет подтверждения о приеме устройством записываемого байта!");
const char* const kNoReadDeviceAck = QT_TRANSLATE_NOOP(
    "eeprog",
    "Нет подтверждения о приеме устройством его адреса (Slave адреса) после повторного уловия "
    "START!");

QString Text(const char* source) { return QCoreApplication::translate("eeprog", source); }

}  // namespace

I2cBus::I2cBus(lpt::ParallelPort& port, BusView& view) : port_(port), view_(view) {}

void I2cBus::SDA_HIGH() { port_.setPin(pins::kSdaDriver, false); }
void I2cBus::SDA_LOW() { port_.setPin(pins::kSdaDriver, true); }
void I2cBus::SCL_HIGH() { port_.setPin(pins::kSclDriver, false); }
void I2cBus::SCL_LOW() { port_.setPin(pins::kSclDriver, true); }

std::uint8_t I2cBus::GET_SDA() {
    SDA_HIGH();
    return port_.getPin(pins::kSdaSense) ? 0 : 1;
}

std::uint8_t I2cBus::GET_SCL() {
    SCL_HIGH();
    return port_.getPin(pins::kSclSense) ? 1 : 0;
}

void I2cBus::I2C_Delay() {
    // The clock call is opaque to the optimiser, so the wait stays.
    const auto end = std::chrono::steady_clock::now() + kDelayStep;
    while (std::chrono::steady_clock::now() < end) {
    }
}

std::uint8_t I2cBus::I2C_Start() {
    SDA_HIGH();
    SCL_HIGH();
    I2C_Delay();
    if (GET_SDA() == 0 && !recoverSda()) {
        report(Text(kSdaBusy), bus_text::Error());
        return 0;
    }
    if (GET_SCL() == 0) {
        report(Text(kSclBusy), bus_text::Error());
        return 0;
    }
    I2C_Delay();
    SDA_LOW();
    I2C_Delay();
    SCL_LOW();
    I2C_Delay();
    return 1;
}

bool I2cBus::recoverSda() {
    // A chip left inside a read by a program that went away drives its bits
    // until it has clocked them out; SCL alone moves, SDA stays released.
    bool free = false;
    for (int i = 0; i < kRecoveryClocks && !free; ++i) {
        SCL_LOW();
        I2C_Delay();
        SCL_HIGH();
        I2C_Delay();
        free = GET_SDA() != 0;
    }
    if (!free) return false;
    // The STOP leaves every chip on the bus waiting for a START.
    SCL_LOW();
    I2C_Delay();
    SDA_LOW();
    I2C_Delay();
    SCL_HIGH();
    I2C_Delay();
    SDA_HIGH();
    I2C_Delay();
    return GET_SDA() != 0;
}

void I2cBus::I2C_Stop() {
    SDA_LOW();
    I2C_Delay();
    SCL_HIGH();
    I2C_Delay();
    SDA_HIGH();
}

void I2cBus::I2C_Clock() {
    SCL_HIGH();
    I2C_Delay();
    SCL_LOW();
    I2C_Delay();
}

std::uint8_t I2cBus::I2C_GetAck() {
    // SDA is let go while SCL is still low: released only once SCL is high, a
    // byte ending in 0 that nobody acknowledges would put a STOP on the bus.
    SDA_HIGH();
    I2C_Delay();
    SCL_HIGH();
    I2C_Delay();
    const std::uint8_t r = GET_SDA();
    I2C_Delay();
    SCL_LOW();
    I2C_Delay();
    return r;
}

std::uint8_t I2cBus::I2C_WriteByte(std::uint8_t byte) {
    for (int bit = 7; bit >= 0; --bit) {
        if ((byte >> bit) & 1)
            SDA_HIGH();
        else
            SDA_LOW();
        I2C_Delay();
        I2C_Clock();
    }
    return I2C_GetAck();
}

std::uint8_t I2cBus::I2C_ReadByte() {
    std::uint8_t result = 0;
    for (int i = 0; i < 8; ++i) {
        I2C_Delay();
        SCL_HIGH();
        I2C_Delay();
        const std::uint8_t bit = GET_SDA();
        I2C_Delay();
        SCL_LOW();
        I2C_Delay();
        result = static_cast<std::uint8_t>((result << 1) | bit);
    }
    return result;
}

void I2cBus::I2C_NoAck() {
    SDA_HIGH();
    I2C_Delay();
    SCL_HIGH();
    I2C_Delay();
    SCL_LOW();
    I2C_Delay();
}

void I2cBus::I2C_Ack() {
    SDA_LOW();
    I2C_Delay();
    SCL_HIGH();
    I2C_Delay();
    SCL_LOW();
    I2C_Delay();
    SDA_HIGH();  // the chip drives the next byte's first bit from here
}

std::uint8_t I2cBus::I2C_TestDevice(std::uint8_t dev) {
    if (!I2C_Start()) {
        report(Text(kStartFailed), bus_text::BusError());
        return 0;
    }
    const std::uint8_t a = I2C_WriteByte(dev & 0xFE);
    I2C_Stop();
    return a == 0 ? 1 : 0;
}

std::uint8_t I2cBus::I2C_ReadCell8(std::uint8_t dev, std::uint16_t addr) {
    return readCell(dev, addr, false);
}

std::uint8_t I2cBus::I2C_ReadCell16(std::uint8_t dev, std::uint16_t addr) {
    return readCell(dev, addr, true);
}

std::uint8_t I2cBus::I2C_WriteCell8(std::uint8_t dev, std::uint16_t addr, std::uint8_t data) {
    return I2C_WritePage(dev, addr, &data, 1, false);
}

std::uint8_t I2cBus::I2C_WriteCell16(std::uint8_t dev, std::uint16_t addr, std::uint8_t data) {
    return I2C_WritePage(dev, addr, &data, 1, true);
}

std::uint8_t I2cBus::readCell(std::uint8_t dev, std::uint16_t addr, bool twoAddressBytes) {
    if (!I2C_BeginRead(dev, addr, twoAddressBytes)) return 0;
    const std::uint8_t v = I2C_ReadByte();
    I2C_NoAck();
    I2C_OK = 1;
    I2C_Stop();
    return v;
}

std::uint8_t I2cBus::I2C_BeginRead(std::uint8_t dev, std::uint16_t addr, bool twoAddressBytes) {
    if (!I2C_Start()) return fail(Text(kStartFailed), bus_text::BusError());
    if (I2C_WriteByte(dev & 0xFE) != 0) return fail(bus_text::NoDeviceAck(), bus_text::Error());
    if (twoAddressBytes) {
        if (I2C_WriteByte(static_cast<std::uint8_t>(addr >> 8)) != 0)
            return fail(Text(kNoHighCellAck), bus_text::Error());
        if (I2C_WriteByte(static_cast<std::uint8_t>(addr)) != 0)
            return fail(Text(kNoLowCellAck), bus_text::Error());
    } else {
        if (I2C_WriteByte(static_cast<std::uint8_t>(addr)) != 0)
            return fail(Text(kNoCellAck), bus_text::Error());
    }
    if (!I2C_Start()) return fail(Text(kRepeatedStartFailed), bus_text::BusError());
    if (I2C_WriteByte(dev | 0x01) != 0) return fail(Text(kNoReadDeviceAck), bus_text::Error());
    I2C_OK = 1;
    return 1;
}

std::uint8_t I2cBus::I2C_WritePage(std::uint8_t dev, std::uint16_t addr, const std::uint8_t* data,
                                   std::size_t count, bool twoAddressBytes) {
    if (!I2C_Start()) return fail(Text(kStartFailed), bus_text::BusError());
    if (I2C_WriteByte(dev & 0xFE) != 0) return fail(bus_text::NoDeviceAck(), bus_text::Error());
    if (twoAddressBytes && I2C_WriteByte(static_cast<std::uint8_t>(addr >> 8)) != 0)
        return fail(Text(kNoHighCellAck), bus_text::Error());
    // The single address byte of a write is reported as the low one.
    if (I2C_WriteByte(static_cast<std::uint8_t>(addr)) != 0)
        return fail(Text(kNoLowCellAck), bus_text::Error());
    for (std::size_t i = 0; i < count; ++i)
        if (I2C_WriteByte(data[i]) != 0) return fail(Text(kNoDataAck), bus_text::Error());
    I2C_Stop();

    // Polling attempts follow each other without a STOP.
    using Polling = AcknowledgePolling;
    switch (Polling::Run(clock_, [&] {
        if (!I2C_Start()) return Polling::Attempt::Failed;
        return I2C_WriteByte(dev & 0xFE) == 0 ? Polling::Attempt::Acknowledged
                                              : Polling::Attempt::Unanswered;
    })) {
        case Polling::Outcome::Failed:
            return fail(Text(twoAddressBytes ? kPollingStartFailed16 : kPollingStartFailed8),
                        bus_text::BusError());
        case Polling::Outcome::TimedOut:
            I2C_Stop();
            return fail(bus_text::PollingTimedOut(), bus_text::Error());
        case Polling::Outcome::Acknowledged:
            break;
    }
    I2C_Stop();
    I2C_OK = 1;
    return 1;
}

std::uint8_t I2cBus::fail(const QString& text, const QString& caption) {
    report(text, caption);
    I2C_OK = 0;
    return 0;
}

void I2cBus::report(const QString& text, const QString& caption) { view_.showError(text, caption); }

}  // namespace eeprog
