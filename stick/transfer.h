// Moving the picture between the editor and the stick controller's EEPROM:
// one byte out per column, one [value, address] record back per byte.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "stick_port.h"

namespace veltrope {

inline constexpr int kSyncTries = 255;
// After the purge a transfer reads the line until it has been quiet this
// long: a USB adapter keeps what it held through the purge and hands it over
// with its next burst (every 16 ms by default).
inline constexpr int kQuietMs = 20;
// A line that never goes quiet is waited on no longer than this; the
// transfer's own checks then meet what keeps coming.
inline constexpr int kQuietLimitMs = 1000;

// What a transfer needs of the command that runs it.
class TransferLink {
public:
    virtual ~TransferLink() = default;

    // The channel held right now, or null. Asked afresh at every step,
    // because commands run in between may have replaced or closed it; a step
    // keeps the channel it got until the step is over.
    virtual std::shared_ptr<StickChannel> channel() = 0;
    virtual void log(const QString& line) = 0;
    // A record the controller sent that the transfer took: by default its
    // log line. A view that counts the columns keeps it apart from the rest.
    virtual void record(std::uint8_t value, std::uint8_t address);
    // A notice the user acknowledges before the transfer goes on.
    virtual void tell(const QString& text) = 0;
    // Why the transfer failed, shown as it ends.
    virtual void showFailure(const QString& text) = 0;
    // For waits that may last longer than a slice: pumpEvents lets the window
    // handle its events between two slices, then stopped(channel) says whether
    // the command was cancelled or lost that channel meanwhile. A wait never
    // stopped runs to the port's own time-outs.
    virtual void pumpEvents() = 0;
    virtual bool stopped(const StickChannel* channel) = 0;
};

enum class TransferOutcome { Complete, Failed, Cancelled, ChannelClosed };

// Writes columns 0 to 254, first bringing the controller's address to 0 when
// its first answer reports another one. From column 0's record at address 0
// on, every record must carry the byte sent and the column's address. A
// missing answer logs the failed column and ends the write (Failed); a wrong
// one, or a synchronisation that never reached address 0, also shows why
// (Failed); a stopped wait, or a stop asked for between two columns, ends it
// quietly (Cancelled). Channel errors throw ui::Error.
TransferOutcome WritePicture(TransferLink& link, const std::function<std::uint8_t(int)>& column);

// Takes the records the controller sends of its own accord, each into the
// column its address names, until the record of column 254. A record whose
// address does not continue the count tells of a byte lost or added on the
// line: one byte is dropped, and logged, to find the records' edge again.
// Columns whose records never came keep their values and end the read as
// Failed, named. Between two reads the window handles its events
// (link.pumpEvents); the read ends early when cancelled() turns true or no
// channel is held any more. Channel errors throw ui::Error.
TransferOutcome ReadPicture(TransferLink& link,
                            const std::function<void(std::uint8_t value, int column)>& setColumn,
                            const std::function<bool()>& cancelled);

}  // namespace veltrope
