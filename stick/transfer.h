// Moving the picture between the editor and the stick controller's EEPROM:
// one byte out per column, one [value, address] record back per byte.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class QWidget;

namespace veltrope {

class TComPort;

inline constexpr int kSyncTries = 255;

struct TransferLink {
    // The channel the window holds right now, or null. Asked afresh at every
    // step, because commands run in between may have replaced or closed it;
    // a step keeps the channel it got until the step is over.
    std::function<std::shared_ptr<TComPort>()> channel;
    std::function<void(const QString&)> log;
    QWidget* parent = nullptr;  // for the notices
    // For waits that may last longer than a slice: pumpEvents lets the window
    // handle its events between two slices, then stopped(port) says whether the
    // command was cancelled or lost that channel meanwhile. Without them a
    // wait runs to the port's own time-outs.
    std::function<void()> pumpEvents;
    std::function<bool(const TComPort* port)> stopped;
};

enum class TransferOutcome { Complete, Failed, Cancelled, ChannelClosed };

// Writes columns 0 to 254, first bringing the controller's address to 0 when
// its first answer reports another one. A missing answer logs the failed
// column and ends the write (Failed); a stopped wait ends it quietly
// (Cancelled). Channel errors throw ui::Error.
TransferOutcome WritePicture(const TransferLink& link,
                             const std::function<std::uint8_t(int)>& column);

// Takes 255 records the controller sends of its own accord into columns 0 to
// 254 in arrival order. Between two reads the window handles its events
// (link.pumpEvents); the read ends early when cancelled() turns true or the
// window holds no channel any more. Channel errors throw ui::Error.
TransferOutcome ReadPicture(const TransferLink& link,
                            const std::function<void(std::uint8_t value, int column)>& setColumn,
                            const std::function<bool()>& cancelled);

}  // namespace veltrope
