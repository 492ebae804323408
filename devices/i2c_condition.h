// The rule every listener on the simulated bus shares: SDA moving while SCL
// stays high is a START or a STOP condition, never data.
#pragma once

namespace devices {

enum class I2cCondition { None, Start, Stop };

// What the lines going from (wasScl, wasSda) to (scl, sda) put on the bus:
// SDA falling under a high SCL starts, SDA rising under it stops; any other
// change is a clock edge or a data line setting up, for the caller to take.
constexpr I2cCondition ConditionOf(bool wasScl, bool wasSda, bool scl, bool sda) {
    if (!wasScl || !scl || wasSda == sda) return I2cCondition::None;
    return sda ? I2cCondition::Stop : I2cCondition::Start;
}

}  // namespace devices
