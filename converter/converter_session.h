// What Linkset does with the converter, apart from the window: the receiver
// that cuts the converter's bytes into packets by receive mode, the read-back
// of its settings, and the setup procedures. The window lends it a port and a
// view of its controls, and runs these from its handlers.
#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <vector>

#include "converter_packet.h"

namespace linkset {

enum ReceiveMode {
    rmIdle = 0,
    rmIdentify = 1,
    rmReadBack = 2,
    rmAddressSearch = 3,
    rmBaudSearch = 4,
    rmAutoSetup = 5,
};

// The setup buttons a search disables while it runs.
enum SearchButton : unsigned {
    sbAddressFind = 1,
    sbBaudRateFind = 2,
    sbAll = 4,
};

// The searches try these PC-side baud-rate positions (2400 to 115200 bit/s).
inline constexpr int kFirstSearchPosition = 4;
inline constexpr int kLastSearchPosition = 12;
// The read requests that follow an identify answer, in the order they go out.
inline constexpr std::uint8_t kReadBackCommands[] = {
    cmdRead485BaudRate, cmdRead232BaudRate, cmdRead485StopBits, cmdRead232StopBits,
    cmdRead485ByteSize, cmdRead232ByteSize, cmdRead485Parity,   cmdRead232Parity};
// The parameter a read command reads (and its set command, one less, sets).
Parameter ParameterOfCommand(std::uint8_t readCommand);
// The pause field takes 0 to this many milliseconds.
inline constexpr int kLongestPauseMs = 1000;

// The line to the converter, as the session uses it.
class ConverterPort {
public:
    virtual ~ConverterPort() = default;

    virtual bool connected() const = 0;
    // Writes the packet in one write and returns once it has left the line,
    // so that a pause after it is all the converter's; throws ui::Error when
    // it did not go out within the write deadline.
    virtual void send(const Packet& packet) = 0;
    // Takes up to `max` bytes that have arrived, at once.
    virtual int read(std::uint8_t* buffer, int max) = 0;
    // Takes up to `max` bytes, waiting up to `withinMs` for them to arrive;
    // the window handles nothing meanwhile.
    virtual int readMore(std::uint8_t* buffer, int max, int withinMs) = 0;
    // One character on the line at its settings now.
    virtual std::chrono::nanoseconds characterTime() const = 0;
    // The open port takes this bit rate at once.
    virtual void setBaudRate(unsigned long rate) = 0;
    // Lets the window handle its pending events (receive events among them);
    // false when the port that was open before is closed or opened anew.
    virtual bool pump() = 0;
    // The converter's time to answer: `ms` milliseconds in which the window
    // handles nothing, so that what arrived waits for the next pump.
    virtual void wait(int ms) = 0;
    // Lets the window paint what changed, and handle nothing else.
    virtual void paint() = 0;
};

// What the session shows, and the user's choices it reads as values. A field
// that holds no integer throws ui::Error when it is read, and that read ends
// the procedure that made it.
class ConverterView {
public:
    virtual ~ConverterView() = default;

    virtual int address() const = 0;
    // Shows another address; the change runs InitConverter, as typing one does.
    virtual void setAddress(int address) = 0;
    virtual int newAddress() const = 0;
    // The pause after each request, 0 to kLongestPauseMs milliseconds.
    virtual int pause() const = 0;
    // The PC-side rate as a baud-rate list position; -1 for none. Selecting
    // one from here raises no change event.
    virtual int baudPosition() const = 0;
    virtual void selectBaudPosition(int position) = 0;
    // Shows a value read back in the list of that read command (-1: no selection).
    virtual void showParameter(std::uint8_t readCommand, int position) = 0;
    virtual void appendLog(const QString& text) = 0;
    virtual void setAddressProgress(int address) = 0;
    virtual void setBaudProgress(int position) = 0;
    virtual void setSearchButtonsEnabled(unsigned buttons, bool enabled) = 0;
    // Calls the session's KeptBytesDue once, `ms` from now, when the window
    // next handles its events; a later call moves the time.
    virtual void remindKeptBytes(int ms) = 0;
};

class ConverterSession {
public:
    static constexpr int kReceiveBufferSize = 250;
    // The longest the window goes without painting in a wait.
    static constexpr int kWaitSliceMs = 50;
    // The least and the most a receive event waits for the rest of a packet.
    static constexpr int kShortestRestWaitMs = 20;
    static constexpr int kLongestRestWaitMs = 50;
    // How long the start of a packet left at the end of a receive event
    // waits for the next one to bring its rest.
    static constexpr int kKeepMs = 50;

    ConverterSession(ConverterPort& port, ConverterView& view) : port_(&port), view_(view) {}
    // The line the session and its window use; a test may put its own in
    // front of the window's, to pace the pauses.
    ConverterPort& port() { return *port_; }
    void setPort(ConverterPort& port) { port_ = &port; }

    ReceiveMode receiveMode() const { return mode_; }
    void setReceiveMode(ReceiveMode mode) { setMode(mode); }
    int foundBaudIndex() const { return foundBaudIndex_; }
    bool stopRequested() const { return stopRequested_; }

    // The port's receive event: `count` bytes are waiting.
    void RxChar(int count);
    // The kept start of a packet has waited its time: what has arrived since
    // is taken as its receive event would be, and without any the kept bytes
    // are wrong characters.
    void KeptBytesDue();
    // The PC-side line changed: a packet begun on the old line does not end
    // on the new one, so its kept start is dropped as wrong characters.
    void LineChanged() { dropKept(); }
    // Asks the converter at the address field for its settings.
    void InitConverter();

    void AddressFind();
    void BaudRateFind();
    void AutoSetup();
    // Ends the search that runs, at its next pump.
    void RequestStop() { stopRequested_ = true; }
    void NewAddress();
    // The user picked `position` in the list of this read command.
    void ParameterChange(std::uint8_t readCommand, int position);

private:
    // Takes up to `count` bytes behind the kept ones; returns how many it read.
    int receive(int count);
    // A buffer whose bytes from `fresh` on are new: those are logged, then all
    // are taken as packets or dropped, and the start of a packet at the end
    // is kept.
    void handleBytes(const std::uint8_t* bytes, int fresh, int count);
    // Counts a wrong character into the run that is not yet logged.
    void noteWrong(std::uint8_t byte);
    // Logs the run of wrong characters, if any, as one line with its count.
    void reportWrong();
    void dropKept();
    // A new mode drops the kept bytes, which the old one was to judge.
    void setMode(ReceiveMode mode);
    // Waits briefly for the `missing` bytes that complete a packet; returns how many came.
    int readRest(std::uint8_t* into, int missing);
    // A wait of `ms` in slices, the window painted between them.
    void pauseFor(int ms);
    void readBack();
    void clearParameters();
    void sendIdentify(int address);
    void setBaudPosition(int position);
    // Lets the window run; false when the port went away meanwhile, and then
    // the receiver is idle and the search sends nothing more.
    bool pump();
    // The end of both baud-rate searches: select what answered, and read its
    // settings when something did.
    void finishBaudSearch();
    // Runs a procedure; one that fails leaves the receiver idle.
    template <class F>
    void procedure(F&& body);

    ConverterPort* port_;
    ConverterView& view_;
    ReceiveMode mode_ = rmIdle;
    int foundBaudIndex_ = -1;
    bool stopRequested_ = false;
    // Answers of the last read-back still on their way. A search that found
    // the converter reads its settings back and then goes idle and reads them
    // again; the first answers come in after that through a slow adapter, and
    // are the converter's settings all the same, not wrong characters.
    int readBackDue_ = 0;
    // The start of a packet (1 to 3 bytes) that ended a receive event.
    std::vector<std::uint8_t> kept_;
    // The run of wrong characters not yet logged; between events only one
    // that the kept bytes may still lengthen.
    std::uint8_t wrongFirst_ = 0;
    int wrongCount_ = 0;
};

}  // namespace linkset
