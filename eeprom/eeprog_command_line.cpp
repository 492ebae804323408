/*
 * Runs eeprog from the command line. The arguments become a Request, a file to write or compare is
 * checked, and an EeprogSession is driven through CommandLineView, which prints on standard error
 * what the window would show. Run starts the operation, waits in CommandLineView's own event loop
 * until transferEnded hands over the outcome, and maps that outcome to the exit status. Errors in
 * the arguments end the run before the adapter is opened and print the usage text. A ui::Error
 * from the session ends the run with its message and a failure status.
 */
#include "eeprog_command_line.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>
#include <optional>

#include "app_shell.h"
#include "chips.h"
#include "command_line.h"
#include "eeprog_session.h"
#include "progress_line.h"

namespace eeprog {

namespace {

// Defaults: a probe, with read-back after a write, and no chip until --chip names one.
struct Request {
    Operation operation = Operation::Probe;
    QString file;
    std::optional<ChipType> chip;
    AdapterChoice adapter;
    bool byteMode = false;
    Verify verify = Verify::ReadBack;
    bool force = false;
    bool quiet = false;
};

// The names BRINGUP_LPT1 and BRINGUP_I2C take: a parallel port (LPT1, a ppdev
// device, the simulated board) or a kernel adapter (/dev/i2c-N, N, or any of
// BRINGUP_I2C's names after "i2c:").
AdapterChoice AdapterNamed(const std::string& name) {
    using Kind = AdapterChoice::Kind;
    if (name == "LPT1") return {Kind::ParallelPort, {}};
    if (name.rfind("/dev/parport", 0) == 0 || name.rfind("sim:", 0) == 0) {
        // The parallel-port layer reads LPT1's device from here, as when the user sets it.
        setenv("BRINGUP_LPT1", name.c_str(), 1);
        return {Kind::ParallelPort, {}};
    }
    // Checked in this order: an "i2c:" prefix needs something after it, "/dev/i2c-3" is passed
    // whole, and a string of digits only, such as "3", is a bus number. An empty name falls
    // through to the usage error.
    if (name.rfind("i2c:", 0) == 0 && name.size() > 4) return {Kind::KernelAdapter, name.substr(4)};
    if (name.rfind("/dev/i2c-", 0) == 0) return {Kind::KernelAdapter, name};
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
        return {Kind::KernelAdapter, name};
    throw cli::UsageError(
        QCoreApplication::translate("eeprog",
                                    "неизвестный адаптер %1: нужно LPT1, /dev/parportN, "
                                    "sim:..., /dev/i2c-N, N или i2c:...")
            .arg(QString::fromStdString(name)));
}

Request ParseRequest(int argc, char** argv) {
    const cli::Arguments args = cli::Parse(argc, argv,
                                           {{"--chip", true},
                                            {"--adapter", true},
                                            {"--byte-mode", false},
                                            {"--no-verify", false},
                                            {"--force", false},
                                            {"--quiet", false}});
    Request request;
    if (args.words.empty())
        throw cli::UsageError(QCoreApplication::translate("eeprog", "не задана команда"));
    const std::string& command = args.words[0];
    const struct {
        const char* name;
        Operation operation;
    } commands[] = {{"probe", Operation::Probe},
                    {"read", Operation::Read},
                    {"write", Operation::Write},
                    {"verify", Operation::Compare}};
    const auto* found = std::find_if(std::begin(commands), std::end(commands),
                                     [&](const auto& c) { return command == c.name; });
    if (found == std::end(commands))
        throw cli::UsageError(QCoreApplication::translate("eeprog", "неизвестная команда %1")
                                  .arg(QString::fromStdString(command)));
    request.operation = found->operation;
    // Probe takes only the command; the others take the command and a file. So "read" alone needs
    // a file, and "probe x" reports "x" as extra.
    const std::size_t words = request.operation == Operation::Probe ? 1 : 2;
    if (args.words.size() < words)
        throw cli::UsageError(QCoreApplication::translate("eeprog", "команде %1 нужен файл")
                                  .arg(QString::fromStdString(command)));
    if (args.words.size() > words)
        throw cli::UsageError(QCoreApplication::translate("eeprog", "лишнее в команде: %1")
                                  .arg(QString::fromStdString(args.words[words])));
    if (words == 2) request.file = QString::fromStdString(args.words[1]);

    if (const std::string* chip = args.value("--chip")) {
        // Exact, case-sensitive match against the catalogue, so "24c16" is refused.
        request.chip = ChipNamed(QString::fromStdString(*chip));
        if (!request.chip)
            throw cli::UsageError(
                QCoreApplication::translate("eeprog",
                                            "неизвестная микросхема %1: нужно от 24C01 до "
                                            "24C512")
                    .arg(QString::fromStdString(*chip)));
    } else if (request.operation != Operation::Probe) {
        // Only probe runs without a chip.
        throw cli::UsageError(
            QCoreApplication::translate("eeprog", "команде %1 нужна микросхема: --chip 24Cxx")
                .arg(QString::fromStdString(command)));
    }
    // --adapter takes over from the environment; without it, AdapterChoice::FromEnvironment
    // decides.
    request.adapter = args.value("--adapter") ? AdapterNamed(*args.value("--adapter"))
                                              : AdapterChoice::FromEnvironment();
    request.byteMode = args.has("--byte-mode");
    request.force = args.has("--force");
    request.quiet = args.has("--quiet");
    if (args.has("--no-verify")) {
        // --no-verify with any other command is a usage error, not ignored.
        if (request.operation != Operation::Write)
            throw cli::UsageError(
                QCoreApplication::translate("eeprog", "--no-verify бывает только у команды write"));
        request.verify = Verify::Skip;
    }
    return request;
}

// A file to write or compare must be there and readable before the chip is touched.
void CheckReadable(const QString& path) {
    const QFileInfo file(path);
    // A missing file gets one message, and a file that is there but is a directory or unreadable
    // gets another.
    if (!file.exists())
        throw cli::UsageError(QCoreApplication::translate("eeprog", "нет файла %1").arg(path));
    if (!file.isFile() || !file.isReadable())
        throw cli::UsageError(
            QCoreApplication::translate("eeprog", "файл %1 не прочитать").arg(path));
}

QString OperationName(Operation operation, bool checking) {
    switch (operation) {
        case Operation::Probe:
            return QCoreApplication::translate("eeprog", "Тест");
        case Operation::Read:
            return QCoreApplication::translate("eeprog", "Чтение");
        case Operation::Write:
            // The read-back after a write is labelled as a check once showProgress has seen the
            // bar start over.
            return checking ? QCoreApplication::translate("eeprog", "Проверка")
                            : QCoreApplication::translate("eeprog", "Запись");
        case Operation::Compare:
            return QCoreApplication::translate("eeprog", "Сравнение");
    }
    return {};
}

// The session's view on standard error: every message the window would show
// in a box, the progress line on a terminal, and the end of each operation.
class CommandLineView : public EeprogView {
public:
    CommandLineView(bool progressShown, bool force)
        : progress_(stderr, progressShown), force_(force) {}

    bool startUpFailed() const { return startUpFailed_; }
    // Until start-up is over, every message says why the adapter cannot serve.
    void startUpOver() { startingUp_ = false; }
    std::optional<TransferOutcome> outcome() const { return outcome_; }
    void runUntilEnded() {
        // transferEnded may already have run before this is reached. exec would then wait for a
        // quit that has come and gone, so it is skipped.
        if (!outcome_) loop_.exec();
    }

    void showAdapter(const QString&, const QString&, const QString& state) override {
        // An empty state string is taken as a failed start-up.
        if (state.isEmpty()) startUpFailed_ = true;
    }
    void showNotice(const QString& text) override { say(text); }
    void showError(const QString& text, const QString&) override { say(text); }
    void showInformation(const QString& text, const QString&) override { progress_.say(text); }
    bool askYesNo(const QString& text, const QString&) override {
        progress_.say(text);
        // No answer is read from the terminal: with --force the answer is yes, and without it no.
        if (force_) {
            progress_.say(QCoreApplication::translate("eeprog", "--force: пишем."));
            return true;
        }
        progress_.say(
            QCoreApplication::translate("eeprog", "Не пишем: запись здесь только с --force."));
        return false;
    }
    void showChip(const QString&, std::uint32_t, int) override {}
    void bufferChanged() override {}
    void showAction(const QString&) override {}
    void paint() override {}
    void showProgressMaximum(int maximum) override {
        maximum_ = maximum;
        position_ = 0;
        progress_.start(OperationName(operation_, checking_), static_cast<std::uint64_t>(maximum),
                        QCoreApplication::translate("eeprog", "байт"));
    }
    void showProgress(int position) override {
        // A write's check starts the bar over from 0.
        if (operation_ == Operation::Write && !checking_ && position < position_ &&
            position_ >= maximum_) {
            checking_ = true;
            showProgressMaximum(maximum_);
        }
        position_ = position;
        progress_.update(static_cast<std::uint64_t>(position));
    }
    void transferStarted(Operation operation) override {
        // Each operation starts with a fresh bar state, so one write's check does not leak into
        // the next.
        operation_ = operation;
        checking_ = false;
        position_ = 0;
        maximum_ = 0;
    }
    void transferEnded(Operation, const TransferOutcome& outcome) override {
        progress_.finish();
        outcome_ = outcome;
        // Ends runUntilEnded's wait.
        loop_.quit();
    }
    void readyToClose() override {}

    void say(const QString& text) {
        // Any notice or error before startUpOver means the adapter cannot serve; Run then closes
        // the session and fails.
        if (startingUp_) startUpFailed_ = true;
        progress_.say(text);
    }

private:
    cli::ProgressLine progress_;
    bool force_;
    bool startingUp_ = true;
    bool startUpFailed_ = false;
    Operation operation_ = Operation::Probe;
    bool checking_ = false;
    // position_ and maximum_ are the last values seen, used to spot the check's restart.
    int position_ = 0;
    int maximum_ = 0;
    std::optional<TransferOutcome> outcome_;
    QEventLoop loop_;
};

// Done gives kDone, a stop (the stop request or Ctrl-C) gives kInterrupted, and every other
// outcome gives kFailed.
int ExitStatusOf(const TransferOutcome& outcome) {
    switch (outcome.kind) {
        case TransferOutcome::Kind::Done:
            return cli::kDone;
        case TransferOutcome::Kind::Stopped:
            return cli::kInterrupted;
        case TransferOutcome::Kind::Differs:
        case TransferOutcome::Kind::Failed:
        case TransferOutcome::Kind::NoAnswer:
        case TransferOutcome::Kind::Refused:
            return cli::kFailed;
    }
    return cli::kFailed;
}

int Run(const Request& request) {
    CommandLineView view(cli::ProgressLine::ShownOn(stderr, request.quiet), request.force);
    EeprogSession session(request.adapter, view);
    session.open();
    // Start-up messages are judged up to here; later ones are ordinary messages.
    view.startUpOver();
    if (view.startUpFailed()) {
        session.close();
        return cli::kFailed;
    }
    if (request.chip) session.chooseChip(request.chip->name);
    session.setByteMode(request.byteMode);
    // Write and compare take their data from the file; read saves into it only after the operation
    // ends.
    if (request.operation == Operation::Write || request.operation == Operation::Compare)
        session.loadFile(request.file);

    // Ctrl-C is taken between cells, as the stop button is.
    cli::InterruptWatch interrupts;
    QTimer watch;
    // The timer checks the interrupt flag every 50 ms on this thread's event loop and asks the
    // session to stop, as the window's stop button does.
    QObject::connect(&watch, &QTimer::timeout, [&session] {
        if (cli::InterruptWatch::interrupted()) session.requestStop();
    });
    watch.start(50);
    switch (request.operation) {
        case Operation::Probe:
            session.startProbe();
            break;
        case Operation::Read:
            session.startRead();
            break;
        case Operation::Write:
            session.startWrite(request.verify);
            break;
        case Operation::Compare:
            session.startCompare();
            break;
    }
    // Blocks in the nested event loop, which also runs the watch timer, until the outcome arrives.
    view.runUntilEnded();
    watch.stop();
    const TransferOutcome outcome =
        view.outcome().value_or(TransferOutcome{TransferOutcome::Kind::Failed});
    int status = ExitStatusOf(outcome);
    // A 24C16's last address 07FFH gives 2048 cells.
    const std::uint32_t cells = session.lastAddr() + 1u;
    // The file is written only after a read completes. An interrupted read leaves it untouched and
    // says so, and a failed one adds nothing here.
    if (status == cli::kDone && request.operation == Operation::Read) {
        session.saveFile(request.file);
        view.say(QCoreApplication::translate("eeprog", "Прочитано ячеек: %1, сохранено в %2.")
                     .arg(QString::number(cells), request.file));
    } else if (status == cli::kDone && request.operation == Operation::Write) {
        view.say(request.verify == Verify::ReadBack
                     ? QCoreApplication::translate("eeprog", "Записано и проверено ячеек: %1.")
                           .arg(cells)
                     : QCoreApplication::translate("eeprog", "Записано ячеек: %1 (без проверки).")
                           .arg(cells));
    } else if (status == cli::kInterrupted && request.operation == Operation::Read) {
        view.say(QCoreApplication::translate("eeprog", "Файл %1 не записан.").arg(request.file));
    }
    // Closed whatever the outcome, after the final message.
    session.close();
    return status;
}

}  // namespace

int RunCommandLine(int argc, char** argv, const char* usage) {
    Request request;
    try {
        // The arguments and the file are checked before any adapter is opened, and their errors
        // print the usage text.
        request = ParseRequest(argc, argv);
        if (request.operation == Operation::Write || request.operation == Operation::Compare)
            CheckReadable(request.file);
    } catch (const cli::UsageError& e) {
        return cli::UsageFailure("eeprog", QString::fromUtf8(e.what()), usage);
    }
    // From here on, errors come from the session or the files; they are printed as they are and
    // reported as kFailed.
    try {
        return Run(request);
    } catch (const ui::Error& e) {
        cli::Say(e.message());
        return cli::kFailed;
    }
}

}  // namespace eeprog
