// Moving the picture between the editor and the stick controller's EEPROM:
// one byte out per column, one [value, address] record back per byte.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

class QWidget;

namespace veltrope {

class TComPort;

inline constexpr int kSyncTries = 255;

struct TransferLink {
    // The channel the window holds right now, or null. Asked afresh at every
    // step, because commands run in between may have replaced or closed it.
    std::function<TComPort*()> channel;
    std::function<void(const QString&)> log;
    QWidget* parent = nullptr;  // for the notices
};

// Writes columns 0 to 254, first bringing the controller's address to 0 when
// its first answer reports another one. A missing answer logs the failed
// column and ends the write. Channel errors throw ui::Error.
void WritePicture(const TransferLink& link, const std::function<std::uint8_t(int)>& column);

enum class ReadOutcome { Complete, Cancelled, ChannelClosed };

// Takes 255 records the controller sends of its own accord into columns 0 to
// 254 in arrival order. Between two reads the window handles its events
// (pumpEvents); the read ends early when cancelled() turns true or the window
// holds no channel any more. Channel errors throw ui::Error.
ReadOutcome ReadPicture(const TransferLink& link,
                        const std::function<void(std::uint8_t value, int column)>& setColumn,
                        const std::function<void()>& pumpEvents,
                        const std::function<bool()>& cancelled);

}  // namespace veltrope
