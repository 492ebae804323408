/*
 * Implements the session. It opens either the parallel-port board or a kernel I2C adapter, keeps
 * the chosen chip's geometry and a dump buffer, and runs probe, read, write and compare on one
 * worker thread at a time. The nested Relay is what the operations and transports see: it forwards
 * progress to the owner thread as queued calls, and it blocks the worker on a mutex and condition
 * variable for errors, results and questions. A run goes through takeOn, readyOrEnd, the write
 * guard for writes on a kernel adapter, and launch. It ends in finish on the owner thread, which
 * joins the worker and reports transferEnded. stop_, resultsHidden_ and abandoned_ are the state
 * shared between the two threads.
 */
#include "eeprog_session.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QThread>
#include <exception>
#include <utility>

#include "app_shell.h"
#include "chips.h"
#include "dump.h"
#include "write_guard.h"

namespace eeprog {

namespace {

using Kind = TransferOutcome::Kind;

// A signal handler asks for a stop.
static_assert(std::atomic<bool>::is_always_lock_free);

// Captions and the connected-state text go through translate under the "eeprog" context, so an
// installed translator can replace them.
QString AttentionCaption() { return QCoreApplication::translate("eeprog", "Внимание!"); }
QString NoDeviceCaption() { return QCoreApplication::translate("eeprog", "Нет Устройства!"); }
QString Connected() {
    return QCoreApplication::translate("eeprog", "Состояние Адаптера => Подключен");
}

// A mode number outside the known constants gets the translated unknown name, not a number.
QString ModeName(int mode) {
    switch (mode) {
        case lpt::kModeSpp:
            return QStringLiteral("SPP");
        case lpt::kModePs2:
            return QStringLiteral("PS2");
        case lpt::kModeEpp:
            return QStringLiteral("EPP");
        case lpt::kModeFastCentronics:
            return QStringLiteral("FAST CENOTRONIX");
        case lpt::kModeEcp:
            return QStringLiteral("ECP");
        default:
            return QCoreApplication::translate("eeprog", "Неизвестный");
    }
}

// Only ports 1 and 2 get their own name; any other number shows as LPTx.
QString PortName(int number) {
    if (number == 1) return QStringLiteral("LPT1");
    if (number == 2) return QStringLiteral("LPT2");
    return QStringLiteral("LPTx");
}

}  // namespace

// An unset or empty variable gives the default choice, the parallel port with no name; any other
// value is passed on unchanged as the kernel adapter's name.
AdapterChoice AdapterChoice::FromEnvironment() {
    const QByteArray name = qgetenv("BRINGUP_I2C");
    if (name.isEmpty()) return {};
    return {Kind::KernelAdapter, name.toStdString()};
}

// The operations' view, on whichever thread runs them. On the worker it keeps
// the action line and the position to itself and hands them to the owner when
// the operation asks for a repaint; what needs the user (errors, results,
// questions) it hands over and waits until the owner has shown it. On the
// owner thread (the write guard's check) it calls the view at once.
class EeprogSession::Relay : public TransferView {
public:
    // The session owns the relay through relay_, so the reference s_ is valid for the relay's
    // whole life.
    explicit Relay(EeprogSession& session) : s_(session) {}

    // Before an operation starts on the worker.
    void reset() {
        // Clears what the previous run left, so the new run's first repaint starts at 0 and does
        // not resend an old action line.
        position_ = 0;
        action_.clear();
        actionNew_ = false;
    }

    void LED_ON() override { s_.setLed(true); }
    void LED_OFF() override { s_.setLed(false); }
    void startProgress(int maximum) override {
        position_ = 0;
        // The view sets its position back to 0 along with the maximum, so position_ is reset here
        // to match.
        post([&view = s_.view_, maximum] { view.showProgressMaximum(maximum); });
    }
    // Only counted on the worker; nothing is posted until a repaint asks, so a step per cell costs
    // no queued call.
    void stepProgress(int cells) override { position_ += cells; }
    void resetProgress() override {
        flushAction();
        position_ = 0;
        post([&view = s_.view_] { view.showProgress(0); });
    }
    void showAction(const QString& text) override {
        action_ = text;
        actionNew_ = true;
    }
    void repaintChanged() override {
        // The position is copied because the queued call runs later on the owner thread while the
        // worker keeps counting. For example, three stepProgress(16) calls and one new action give
        // one post that shows the action and then showProgress(48).
        const int position = position_;
        if (!actionNew_) return post([&view = s_.view_, position] { view.showProgress(position); });
        actionNew_ = false;
        post([&view = s_.view_, text = action_, position] {
            view.showAction(text);
            view.showProgress(position);
        });
    }
    // Treated the same as a changed-only repaint: the action line if it is new, and the position.
    void repaintWhole() override { repaintChanged(); }
    void rebuildHexView() override {
        // Flushing first keeps the action line ahead of the buffer change in queue order.
        flushAction();
        post([&view = s_.view_] { view.bufferChanged(); });
    }
    void showError(const QString& text, const QString& caption) override {
        flushAction();
        handOver([&view = s_.view_, text, caption] { view.showError(text, caption); });
    }
    void showResult(const QString& text, const QString& caption) override {
        // Closing stopped the operation: where it stopped is nothing to acknowledge.
        flushAction();
        // resultsHidden_ is set by requestClose and the destructor; errors still go through
        // showError above.
        if (s_.resultsHidden_.load()) return;
        handOver([&view = s_.view_, text, caption] { view.showInformation(text, caption); });
    }
    bool stopRequested() override { return s_.stop_.load(); }
    bool askYesNo(const QString& text, const QString& caption) override {
        // The answer is shared with the queued lambda. If handOver returns early because the
        // session is going away, false stays, which counts as No.
        auto answer = std::make_shared<bool>(false);
        handOver(
            [&view = s_.view_, text, caption, answer] { *answer = view.askYesNo(text, caption); });
        return *answer;
    }
    // The action line holds the last cell done whenever the operation says
    // anything else, as it did when each cell set it: paced repaints leave it behind.
    void flushAction() {
        if (!actionNew_) return;
        actionNew_ = false;
        post([&view = s_.view_, text = action_] { view.showAction(text); });
    }
    void showNotice(const QString& text) {
        flushAction();
        handOver([&view = s_.view_, text] { view.showNotice(text); });
    }

    // Calls `call` on the owner thread, in order with what was handed over before.
    template <class Call>
    void post(Call call) {
        // On the owner the call runs at once, so the write guard's question stays synchronous.
        // From the worker, queued calls to the session's thread run in the order they were posted.
        if (onOwner())
            call();
        else
            QMetaObject::invokeMethod(&s_, std::move(call), Qt::QueuedConnection);
    }

private:
    bool onOwner() const { return QThread::currentThread() == s_.thread(); }

    // Calls `call` on the owner thread and returns once it has returned there,
    // or at once when the session is going away.
    template <class Call>
    void handOver(Call call) {
        if (onOwner()) return call();
        // done is shared so that the flag stays valid for the lambda even after this frame has
        // stopped waiting.
        auto done = std::make_shared<bool>(false);
        {
            // Checked under the mutex: once the destructor has set abandoned_, no new hand-over is
            // posted, because the owner would never run it.
            const std::lock_guard lock(s_.handOverMutex_);
            if (s_.abandoned_) return;
        }
        post([&s = s_, call = std::move(call), done] {
            call();
            {
                // done is set under the mutex, so the wait's predicate cannot miss it between its
                // check and its sleep.
                const std::lock_guard lock(s.handOverMutex_);
                *done = true;
            }
            s.handedOver_.notify_all();
        });
        std::unique_lock lock(s_.handOverMutex_);
        // Woken either by the owner's notify after the call returned, or by the destructor's
        // notify with abandoned_ set.
        s_.handedOver_.wait(lock, [&] { return *done || s_.abandoned_; });
    }

    EeprogSession& s_;
    // The worker's own while an operation runs.
    int position_ = 0;
    QString action_;
    bool actionNew_ = false;
};

// Members are initialised in declaration order. relay_ comes before adapter_ and bus_, so *relay_
// exists when bus_ is given it.
EeprogSession::EeprogSession(AdapterChoice choice, EeprogView& view)
    : choice_(std::move(choice)),
      view_(view),
      relay_(std::make_unique<Relay>(*this)),
      bus_(adapter_.port(), *relay_) {}

// A session with no worker has nothing to release. Otherwise the operation is asked to stop and
// its result is hidden. A worker blocked in handOver is released before join, because the owner,
// busy here, would never run the hand-over and join would wait forever.
EeprogSession::~EeprogSession() {
    if (!worker_.joinable()) return;
    stop_.store(true);
    resultsHidden_.store(true);
    {
        const std::lock_guard lock(handOverMutex_);
        abandoned_ = true;
    }
    handedOver_.notify_all();
    worker_.join();
}

// ---- the adapter

void EeprogSession::open() {
    if (onKernelAdapter()) {
        // The parallel port stays untouched: it may belong to someone else.
        I2cDevStartUp found;
        // Open returns null on failure and leaves the reason in found.error. The reason is kept so
        // readyOrEnd can report it again whenever an operation is started.
        kernelAdapter_ = I2cDevTransport::Open(choice_.name, *relay_, found);
        view_.showAdapter(QCoreApplication::translate("eeprog", "Адаптер: %1").arg(found.device),
                          found.adapterName, kernelAdapter_ ? Connected() : QString());
        if (!kernelAdapter_) {
            kernelAdapterError_ = found.error;
            view_.showError(found.error, NoDeviceCaption());
        }
        return;
    }
    // The missing driver is a notice and the missing board an error, and both follow showAdapter
    // as the view expects.
    const AdapterStartUp found = adapter_.open();
    if (found.driverError)
        view_.showNotice(
            QCoreApplication::translate("eeprog", "Не открыть TVicLPT драйвер!\n%1")
                .arg(QString::fromStdString(lpt::DescribeOpenError(*found.driverError))));
    view_.showAdapter(QCoreApplication::translate("eeprog", "Порт: %1  %2H")
                          .arg(PortName(found.portNumber), Hex(found.baseAddress, 4)),
                      QCoreApplication::translate("eeprog", "Режим: %1").arg(ModeName(found.mode)),
                      found.adapterFound ? Connected() : QString());
    if (!found.adapterFound)
        view_.showError(
            QCoreApplication::translate("eeprog", "Плата сопряжения I2C - LPT не обнаружена!"),
            NoDeviceCaption());
}

void EeprogSession::close() {
    // The worker still uses the transport while it runs, so a close is ignored until finish has
    // run.
    if (running_) return;
    if (onKernelAdapter())
        kernelAdapter_.reset();
    else
        adapter_.close();
}

void EeprogSession::setLed(bool on) {
    // The LED exists only on the parallel-port board; with a given transport or a kernel adapter
    // the request is dropped.
    if (!given_ && !onKernelAdapter()) adapter_.setLed(on);
}

BusView& EeprogSession::busView() { return *relay_; }

// Order of precedence: a transport given by useTransport, then an open kernel adapter, else the
// parallel-port bus. The bus is used even when the board was not found, since it reports its own
// failures.
I2cTransport& EeprogSession::transport() {
    if (given_) return *given_;
    if (kernelAdapter_) return *kernelAdapter_;
    return bus_;
}

// ---- the chip and the buffer

bool EeprogSession::chooseChip(const QString& name) {
    if (running_) return false;
    const std::optional<ChipType> chip = ChipNamed(name);
    if (!chip) return false;
    // Choosing the chip already in use returns before anything is touched, so its buffer's
    // contents survive.
    if (chip->name == chipName_) return true;
    chipName_ = chip->name;
    geometry_ = {chip->LastAddr, AddrBytesFor(chip->LastAddr), chip->PageSize};
    // LastAddr is the highest address, so the cell count is one more. It is computed in 32 bits:
    // LastAddr 0xFFFF gives 65536, and 0x7FF gives 2048.
    const std::uint32_t cells = chip->LastAddr + 1u;
    view_.showChip(chipName_, cells, geometry_.AddrBytes);
    view_.showAction(QCoreApplication::translate(
        "eeprog",
        "Создание буфера равного объемом выбранной м/с и заполнение его исходными значениями."));
    // Painted before the fill so that the action line is visible while the owner thread is busy.
    view_.paint();
    // The new buffer replaces the old one whole, every cell set to FFH.
    buffer_.emplace(cells, std::uint8_t{0xFF});
    view_.bufferChanged();
    view_.showAction({});
    return true;
}

bool EeprogSession::loadFile(const QString& path) {
    if (running_ || !buffer_) return false;
    // The callback gets how the file's size fits the chip. A short or long file is announced
    // first; every fit then sets the action line and paints.
    LoadDumpFile(path, *buffer_, [this](DumpFit fit) {
        if (fit == DumpFit::Short)
            view_.showInformation(
                QCoreApplication::translate("eeprog",
                                            "Размер считанного файла меньше объема м\\с. "
                                            "Дамп будет дополнен значениями FFH!"),
                AttentionCaption());
        if (fit == DumpFit::Long)
            view_.showInformation(
                QCoreApplication::translate(
                    "eeprog", "Размер считанного файла больше объема м\\с. Файл будет обрезан!"),
                AttentionCaption());
        view_.showAction(QCoreApplication::translate(
            "eeprog",
            "Считывание файла в буфер и если надо то коррекция его размера под "
            "объем выбранной м/с (дополнение значениями FFH или обрезка)."));
        view_.paint();
    });
    // Reached only when LoadDumpFile returns; if it throws, the view is not told of a change.
    view_.bufferChanged();
    view_.showAction({});
    return true;
}

// Not const, because the empty case reports its own error.
bool EeprogSession::hasDataToSave() {
    if (buffer_) return true;
    view_.showError(QCoreApplication::translate("eeprog", "Нет данных для сохранения!"),
                    bus_text::Error());
    return false;
}

bool EeprogSession::saveFile(const QString& path) {
    if (running_ || !hasDataToSave()) return false;
    view_.showAction(QCoreApplication::translate(
        "eeprog", "Сохранение содержимого буфера в  бинарный файл под новым именем."));
    SaveDumpFile(path, *buffer_);
    view_.showAction({});
    return true;
}

// ---- the operations

bool EeprogSession::takeOn(Operation operation) {
    if (running_) return false;
    // The probe alone may run with no chip, since it is given neither geometry nor buffer.
    if (operation != Operation::Probe && !chipChosen()) return false;
    running_ = true;
    // Each run starts with the flags cleared, so a stop or close left over from the last run does
    // not end this one at once.
    closeRequested_ = false;
    stop_.store(false);
    resultsHidden_.store(false);
    view_.transferStarted(operation);
    return true;
}

bool EeprogSession::readyOrEnd(Operation operation) {
    if (adapterReady()) return true;
    view_.showError(kernelAdapterError_, bus_text::Error());
    // No worker has been started, so finish's join is skipped and the end is reported right here
    // on the owner thread.
    finish(operation, {Kind::Failed});
    return false;
}

bool EeprogSession::startProbe() {
    if (!takeOn(Operation::Probe)) return false;
    if (readyOrEnd(Operation::Probe)) launch(Operation::Probe, Verify::ReadBack);
    return true;
}

bool EeprogSession::startRead() {
    if (!takeOn(Operation::Read)) return false;
    if (readyOrEnd(Operation::Read)) launch(Operation::Read, Verify::ReadBack);
    return true;
}

bool EeprogSession::startWrite(Verify verify) {
    if (!takeOn(Operation::Write)) return false;
    // True even though it has ended: the operation was taken on and its end already reported.
    if (!readyOrEnd(Operation::Write)) return true;
    // On a kernel adapter the computer's own chips may share the bus; the
    // question is the owner's, before anything goes out.
    if (kernelAdapter_ && !MayWrite(kernelAdapter_->sysfs(), geometry_, *relay_)) {
        finish(Operation::Write, {Kind::Refused});
        return true;
    }
    // A stop or a close asked for while the question was open.
    if (stop_.load()) {
        finish(Operation::Write, {Kind::Stopped});
        return true;
    }
    launch(Operation::Write, verify);
    return true;
}

bool EeprogSession::startCompare() {
    if (!takeOn(Operation::Compare)) return false;
    if (readyOrEnd(Operation::Compare)) launch(Operation::Compare, Verify::ReadBack);
    return true;
}

void EeprogSession::launch(Operation operation, Verify verify) {
    relay_->reset();
    // What the worker works with is fixed now; the buffer is its own until the end.
    const ChipGeometry chip = geometry_;
    const TransferMode how = mode();
    // Geometry and mode are copied, but buffer_ and relay_ are reached through this. Every
    // operation but the probe passed takeOn's chip check, so buffer_ holds a value for the three
    // that use it.
    worker_ = std::thread([this, operation, verify, chip, how] {
        // Failed is what remains when an exception escapes the operation.
        TransferOutcome outcome{Kind::Failed};
        try {
            I2cTransport& bus = transport();
            switch (operation) {
                case Operation::Probe:
                    outcome = ProbeChip(bus, *relay_);
                    break;
                case Operation::Read:
                    outcome = ReadChip(bus, chip, how, *buffer_, *relay_);
                    break;
                case Operation::Write:
                    outcome = WriteChip(bus, chip, how, *buffer_, *relay_, verify);
                    break;
                case Operation::Compare:
                    outcome = CompareChip(bus, chip, how, *buffer_, *relay_);
                    break;
            }
        } catch (...) {
            // The LED is turned off and the error is shown as a notice; the worker waits until the
            // owner has shown it.
            relay_->LED_OFF();
            relay_->showNotice(ui::ErrorText(std::current_exception()));
        }
        // Sends the last cell's action line ahead of the end.
        relay_->flushAction();
        // Posted rather than called, so finish runs on the owner thread after every call queued
        // before it. There it joins the worker, which has returned or is about to.
        relay_->post([this, operation, outcome] { finish(operation, outcome); });
    });
}

void EeprogSession::finish(Operation operation, const TransferOutcome& outcome) {
    // The join also lets the next launch assign worker_, since assigning to a joinable std::thread
    // terminates the program.
    if (worker_.joinable()) worker_.join();
    running_ = false;
    // Read and cleared before transferEnded, so readyToClose follows only the run during which the
    // close was asked.
    const bool closing = closeRequested_;
    closeRequested_ = false;
    view_.transferEnded(operation, outcome);
    if (closing) view_.readyToClose();
}

bool EeprogSession::requestClose() {
    // Nothing runs, so nothing needs stopping and the owner may close now.
    if (!running_) return true;
    closeRequested_ = true;
    resultsHidden_.store(true);
    stop_.store(true);
    return false;
}

}  // namespace eeprog
