// What Linkset does with the converter, apart from the window: the receiver
// that cuts the converter's bytes into packets by receive mode, the read-back
// of its settings, and the setup procedures. The window is its host: it owns
// the port and the controls and runs these from its handlers.
#pragma once

#include <QString>
#include <cstdint>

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

class ConverterHost {
public:
    virtual ~ConverterHost() = default;

    // The port. send() writes the packet in one write and throws on failure.
    virtual bool connected() const = 0;
    virtual void send(const Packet& packet) = 0;
    // Takes up to `max` bytes that have arrived, at once.
    virtual int read(std::uint8_t* buffer, int max) = 0;
    // The open port takes the rate at this baud-rate list position at once.
    virtual void setPortBaudPosition(int position) = 0;
    // Lets the window handle its pending events (receive events among them);
    // false when the port that was open before is closed or opened anew.
    virtual bool pump() = 0;
    // Blocks the window for `ms` milliseconds.
    virtual void wait(int ms) = 0;

    // The controls. Setting a changed address text raises its change event,
    // which runs InitConverter; selecting a list item from here raises none.
    virtual QString addressText() const = 0;
    virtual void setAddressText(const QString& text) = 0;
    virtual QString newAddressText() const = 0;
    virtual QString pauseText() const = 0;
    virtual int baudPosition() const = 0;  // cbBaudRate; -1 for none
    virtual void selectBaudPosition(int position) = 0;
    // Shows a value read back in the list of that read command (-1: no selection).
    virtual void showParameter(std::uint8_t readCommand, int position) = 0;
    virtual void clearParameters() = 0;
    virtual void appendLog(const QString& text) = 0;
    virtual void setAddressProgress(int address) = 0;
    virtual void setBaudProgress(int position) = 0;
    virtual void setSearchButtonsEnabled(unsigned buttons, bool enabled) = 0;
};

class ConverterSession {
public:
    static constexpr int kReceiveBufferSize = 250;

    explicit ConverterSession(ConverterHost& host) : host_(host) {}

    ReceiveMode receiveMode() const { return mode_; }
    void setReceiveMode(ReceiveMode mode) { mode_ = mode; }
    int foundBaudIndex() const { return foundBaudIndex_; }
    bool stopRequested() const { return stopRequested_; }

    // The port's receive event: `count` bytes are waiting.
    void RxChar(int count);
    // Asks the converter at the address field for its settings.
    void InitConverter();

    void AddressFind();
    void BaudRateFind();
    void AutoSetup();
    void RequestStop() { stopRequested_ = true; }
    void NewAddress();
    // The user picked `position` in the list of this read command.
    void ParameterChange(std::uint8_t readCommand, int position);

private:
    // One buffer's worth of bytes: logged, then taken as packets or dropped.
    void handleBytes(const std::uint8_t* bytes, int count);
    void readBack();
    int addressField() const;
    int pauseField() const;
    void sendIdentify(int address);
    // Lets the window run; false when the port went away meanwhile, and then
    // the receiver is idle and the search sends nothing more.
    bool pump();
    // The end of both baud-rate searches: select what answered, and read its
    // settings when something did.
    void finishBaudSearch();
    // Runs a procedure; one that fails leaves the receiver idle.
    template <class F>
    void procedure(F&& body);

    ConverterHost& host_;
    ReceiveMode mode_ = rmIdle;
    int foundBaudIndex_ = -1;
    bool stopRequested_ = false;
};

}  // namespace linkset
