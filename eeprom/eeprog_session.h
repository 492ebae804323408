// What Eeprog does, apart from its window: the adapter it works through, the
// chip in use, the dump buffer and its files, and the chip operations, which
// run on a worker thread of the session's own so that whoever shows them keeps
// handling its events. The window is one view of it, a command line another.
// The session lives on the thread that makes it (the owner) and talks to its
// view only there: the worker's progress arrives through queued calls at the
// repaint pacer's intervals, and its errors, results and questions through
// calls it waits on, so that the user has seen each of them before the
// operation goes on.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "adapter_port.h"
#include "i2c_dev_transport.h"
#include "lib_i2c.h"
#include "transfers.h"

namespace eeprog {

// Where the chips are reached: the adapter board on LPT1 (the parallel-port
// layer reads BRINGUP_LPT1 itself), or a kernel I2C adapter by number, path or
// stand-in name.
struct AdapterChoice {
    enum class Kind { ParallelPort, KernelAdapter };
    Kind kind = Kind::ParallelPort;
    std::string name;  // the kernel adapter's

    // A kernel adapter where BRINGUP_I2C names one, else the parallel port.
    static AdapterChoice FromEnvironment();
};

enum class Operation { Probe, Read, Write, Compare };

// What the session shows and asks, all on the owner thread. The window's
// status bar, labels, hex view, progress bar and message boxes are one such.
class EeprogView {
public:
    virtual ~EeprogView() = default;

    // What opening the adapter found: the port and its address or the
    // device, its mode or the kernel's name for it, and its state (empty when
    // it was not found). Start-up's messages follow it.
    virtual void showAdapter(const QString& where, const QString& kind, const QString& state) = 0;
    // A message with no icon, titled with the application title.
    virtual void showNotice(const QString& text) = 0;
    virtual void showError(const QString& text, const QString& caption) = 0;
    // An outcome or a warning for the user to acknowledge that is no failure.
    virtual void showInformation(const QString& text, const QString& caption) = 0;
    // A question whose Yes may do harm: true only when the user says Yes.
    virtual bool askYesNo(const QString& text, const QString& caption) = 0;

    // Another chip is in use, with an erased buffer of its size.
    virtual void showChip(const QString& name, std::uint32_t cells, int addrBytes) = 0;
    virtual void bufferChanged() = 0;
    // The action line: what is being done, for an operation the cell it is at.
    virtual void showAction(const QString& text) = 0;
    // Show what has changed at once: the session is about to keep the owner
    // thread busy for a while.
    virtual void paint() = 0;
    virtual void showProgressMaximum(int maximum) = 0;  // and the position back to 0
    virtual void showProgress(int position) = 0;

    // An operation was taken on, and has ended; every one taken on ends, the
    // end reported exactly once.
    virtual void transferStarted(Operation operation) = 0;
    virtual void transferEnded(Operation operation, const TransferOutcome& outcome) = 0;
    // A close asked for during an operation may go ahead now that it has ended.
    virtual void readyToClose() = 0;
};

class EeprogSession : public QObject {
public:
    EeprogSession(AdapterChoice choice, EeprogView& view);
    // An operation still running is stopped, and nothing more is shown of it.
    ~EeprogSession() override;
    EeprogSession(const EeprogSession&) = delete;
    EeprogSession& operator=(const EeprogSession&) = delete;

    // ---- the adapter

    // Opens the adapter chosen and says what it found (showAdapter, then any
    // messages). The parallel port's missing driver or board, or a kernel
    // adapter that did not open, are reported, not thrown.
    void open();
    // Lets the adapter go: the parallel port gets its mode back.
    void close();
    bool onKernelAdapter() const { return choice_.kind == AdapterChoice::Kind::KernelAdapter; }
    // True once a kernel adapter is open; always for the parallel port, whose
    // bus reports its own failures.
    bool adapterReady() const { return given_ || !onKernelAdapter() || kernelAdapter_ != nullptr; }
    const lpt::ParallelPort& port() const { return adapter_.port(); }
    std::uint8_t savedLptMode() const { return adapter_.savedMode(); }
    // The adapter board's activity LED; a kernel adapter has none of ours.
    void setLed(bool on);
    // Reaches the chips through `transport` from now on instead of the adapter
    // chosen (a test's fake); it reports its failures to busView().
    void useTransport(I2cTransport& transport) { given_ = &transport; }
    BusView& busView();

    // ---- the chip and the buffer

    // A catalogue name makes that chip the one in use, with an erased buffer
    // of its size; the name of the chip in use changes nothing. Any other
    // text, or any name while an operation runs, leaves the chip and buffer
    // as they are: false.
    bool chooseChip(const QString& name);
    const QString& chipName() const { return chipName_; }  // empty before the first choice
    bool chipChosen() const { return buffer_.has_value(); }
    std::uint16_t lastAddr() const { return geometry_.LastAddr; }
    int addrBytes() const { return geometry_.AddrBytes; }
    std::uint16_t pageSize() const { return geometry_.PageSize; }
    // One transaction per cell from the next operation on.
    void setByteMode(bool on) { byteMode_ = on; }
    bool byteMode() const { return byteMode_; }
    // Not to be read while an operation runs: the worker fills it.
    const std::optional<std::vector<std::uint8_t>>& buffer() const { return buffer_; }

    // Loads a dump file into the buffer, padded with FFH or cut to the chip,
    // which is said first (showInformation). False, doing nothing, before a
    // chip is chosen or while an operation runs. Throws ui::Error with the
    // system's text for a file that cannot be read; the buffer is kept then.
    bool loadFile(const QString& path);
    // True when the buffer holds something to save; says otherwise (an error).
    bool hasDataToSave();
    // Writes the buffer as the file's whole contents. False, doing nothing,
    // when hasDataToSave is not or an operation runs. Throws ui::Error.
    bool saveFile(const QString& path);

    // ---- the operations

    // Each takes the operation on and returns true, or returns false having
    // done nothing: one runs already, or (but for the probe) no chip is
    // chosen. One taken on reports transferStarted and in the end
    // transferEnded with its outcome, possibly before this returns: at once
    // as Failed when the adapter did not open, as Refused when on a kernel
    // adapter the write guard refuses the write or the user answers No.
    bool startProbe();
    bool startRead();
    // Verify::Skip leaves out the read-back check.
    bool startWrite(Verify verify = Verify::ReadBack);
    bool startCompare();
    bool running() const { return running_; }
    // Asks the running operation to stop at its next cell or page; from any
    // thread, and lock-free, so a signal handler may call it too.
    void requestStop() { stop_.store(true); }
    // The owner means to close: true when nothing runs and it may. Otherwise
    // the operation is asked to stop, its result is not shown (its errors
    // are), and readyToClose follows its transferEnded.
    bool requestClose();

private:
    class Relay;

    // Takes the operation on and says so: false when one runs or it needs a chip.
    bool takeOn(Operation operation);
    // False after ending the operation taken on at once: the adapter did not open.
    bool readyOrEnd(Operation operation);
    ChipGeometry geometry() const { return geometry_; }
    TransferMode mode() const { return byteMode_ ? TransferMode::Bytes : TransferMode::Pages; }
    I2cTransport& transport();
    // Runs the operation on the worker thread; its outcome ends it.
    void launch(Operation operation, Verify verify);
    void finish(Operation operation, const TransferOutcome& outcome);

    AdapterChoice choice_;
    EeprogView& view_;
    std::unique_ptr<Relay> relay_;  // the operations' view, before the transports it serves
    AdapterPort adapter_;
    I2cBus bus_;
    std::unique_ptr<I2cDevTransport> kernelAdapter_;
    I2cTransport* given_ = nullptr;
    QString kernelAdapterError_;

    QString chipName_;
    ChipGeometry geometry_{0, 0, 0};
    bool byteMode_ = false;
    std::optional<std::vector<std::uint8_t>> buffer_;

    bool running_ = false;
    bool closeRequested_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<bool> resultsHidden_{false};
    std::thread worker_;
    // The worker waits here for the owner to have shown what it handed over;
    // a session going away releases it.
    std::mutex handOverMutex_;
    std::condition_variable handedOver_;
    bool abandoned_ = false;
};

}  // namespace eeprog
