#include "eeprom_chip.h"

#include <array>

#include "i2c_condition.h"

namespace devices {

std::optional<EepromModel> EepromModel::Named(const std::string& name) {
    struct Row {
        const char* name;
        std::uint32_t kbits;
        std::uint32_t pageSize;
    };
    static constexpr std::array<Row, 10> kRows{{
        {"24C01", 1, 8},
        {"24C02", 2, 8},
        {"24C04", 4, 16},
        {"24C08", 8, 16},
        {"24C16", 16, 16},
        {"24C32", 32, 32},
        {"24C64", 64, 32},
        {"24C128", 128, 64},
        {"24C256", 256, 64},
        {"24C512", 512, 128},
    }};
    for (const Row& row : kRows) {
        if (name != row.name) continue;
        const std::uint32_t size = row.kbits * 128;
        // Up to 16 Kbit the cell address is one byte plus up to three bits in the device byte.
        return EepromModel{row.name, size, size > 2048 ? 2 : 1, row.pageSize};
    }
    return std::nullopt;
}

EepromChip::EepromChip(const EepromModel& model) : model_(model), memory_(model.size, 0xFF) {}

void EepromChip::onLines(bool scl, bool sda) {
    if (scl == scl_ && sda == sda_) return;
    const bool wasScl = scl_;
    const bool wasSda = sda_;
    scl_ = scl;
    sda_ = sda;
    if (heldClocks_ > 0) {
        // Still shifting out the read it was left in: only SCL's clocks count.
        if (wasScl && !scl && --heldClocks_ == 0) pullSda_ = false;
        return;
    }
    switch (ConditionOf(wasScl, wasSda, scl, sda)) {
        case I2cCondition::Start:
            return start();
        case I2cCondition::Stop:
            return stop();
        case I2cCondition::None:
            break;
    }
    if (!wasScl && scl)
        sclRose(sda);
    else if (wasScl && !scl)
        sclFell();
}

void EepromChip::start() {
    // A write that a START cuts short is not stored (the dummy write of a random read).
    pending_.clear();
    pullSda_ = false;
    acking_ = false;
    listening_ = true;
    phase_ = Phase::DeviceByte;
    beginByte();
}

void EepromChip::stop() {
    if (listening_ && phase_ == Phase::WriteData && !pending_.empty() && !writeProtect_) {
        for (const auto& [cell, value] : pending_) memory_[cell] = value;
        bytesWritten_ += pending_.size();
        busyUntil_ = clock_() + writeCycle_;
    }
    pending_.clear();
    pullSda_ = false;
    acking_ = false;
    listening_ = false;
    phase_ = Phase::Idle;
}

void EepromChip::sclRose(bool sda) {
    if (!listening_) return;
    if (bit_ < 8) {
        // Data is sampled on the rising edge; while transmitting the master samples.
        if (phase_ != Phase::Transmit)
            shift_ = static_cast<std::uint8_t>((shift_ << 1) | (sda ? 1 : 0));
        ++bit_;
    } else {
        if (phase_ == Phase::Transmit && !acking_) masterAcked_ = !sda;
        ninthClock_ = true;
    }
}

void EepromChip::sclFell() {
    if (!listening_) return;
    if (phase_ == Phase::Transmit && !acking_) {
        if (bit_ < 8) {
            driveBit();
        } else if (!ninthClock_) {
            pullSda_ = false;  // the master's acknowledge slot
        } else {
            address_ = (address_ + 1) % model_.size;
            if (masterAcked_) {
                beginByte();
                shift_ = memory_[address_];
                driveBit();
            } else {
                listening_ = false;
                phase_ = Phase::Idle;
            }
        }
        return;
    }
    if (bit_ < 8) return;
    if (!ninthClock_) {
        // Eight bits are in: answer during the ninth clock.
        acking_ = received(shift_);
        pullSda_ = acking_;
        if (!acking_) {
            // Not for this chip, or refused: quiet until the next condition.
            listening_ = false;
            phase_ = Phase::Idle;
        }
        return;
    }
    pullSda_ = false;
    beginByte();
    if (phase_ == Phase::Transmit) {
        shift_ = memory_[address_];
        driveBit();
    }
}

void EepromChip::beginByte() {
    bit_ = 0;
    shift_ = 0;
    acking_ = false;
    ninthClock_ = false;
}

void EepromChip::driveBit() { pullSda_ = ((shift_ >> (7 - bit_)) & 1) == 0; }

bool EepromChip::received(std::uint8_t byte) {
    if (dead_) return false;
    switch (phase_) {
        case Phase::DeviceByte: {
            if (writeCycleRunning()) return false;
            if ((byte & 0xF0) != 0xA0) return false;
            // Bits 3..1: address pins (all at 0 here), or cell-address bits 10..8
            // on the small chips, as many as their size needs.
            int cellBits = 0;
            if (model_.addressBytes == 1)
                for (std::uint32_t blocks = model_.size / 256; blocks > 1; blocks /= 2) ++cellBits;
            const std::uint32_t select = (byte >> 1) & 7u;
            if ((select >> cellBits) != 0) return false;
            if (byte & 1) {
                phase_ = Phase::Transmit;
                return true;
            }
            highBits_ = select & ((1u << cellBits) - 1);
            phase_ = model_.addressBytes == 2 ? Phase::AddressHigh : Phase::AddressLow;
            return true;
        }
        case Phase::AddressHigh:
            highBits_ = byte;
            phase_ = Phase::AddressLow;
            return true;
        case Phase::AddressLow: {
            const std::uint32_t cell = ((highBits_ << 8) | byte) & (model_.size - 1);
            if (failFrom_ && cell >= *failFrom_) {
                dead_ = true;
                return false;
            }
            address_ = cell;
            phase_ = Phase::WriteData;
            return true;
        }
        case Phase::WriteData: {
            pending_.emplace_back(address_, byte);
            // Within a page the counter rolls over instead of running into the next page.
            const std::uint32_t page = address_ - address_ % model_.pageSize;
            address_ = page + (address_ - page + 1) % model_.pageSize;
            return true;
        }
        case Phase::Transmit:
        case Phase::Idle:
            break;
    }
    return false;
}

}  // namespace devices
