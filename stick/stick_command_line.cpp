#include "stick_command_line.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <array>
#include <chrono>
#include <cstdio>
#include <optional>

#include "app_shell.h"
#include "com_port.h"
#include "command_line.h"
#include "picture.h"
#include "picture_file.h"
#include "port_settings.h"
#include "program_info.h"
#include "progress_line.h"
#include "serial.h"
#include "stick_session.h"

namespace veltrope {

namespace {

using Clock = std::chrono::steady_clock;

enum class Command { Write, Read };

struct Request {
    Command command = Command::Write;
    QString file;
    PortSettings settings;
    std::chrono::seconds wait{60};
    Picture picture;  // what a write sends
};

QString Hex2(int value) {
    return QStringLiteral("%1").arg(value & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

QString Seconds(Clock::duration elapsed) {
    return QString::number(std::chrono::duration<double>(elapsed).count(), 'f', 1);
}

// A picture to write: a whole picture file, nothing shorter or longer (the
// window would keep the columns a short file lacks; here nothing would).
void LoadWholePicture(const QString& path, Picture& picture) {
    const QFileInfo info(path);
    if (!info.exists())
        throw cli::UsageError(
            QCoreApplication::translate("veltrope", "файл %1 не найден").arg(path));
    if (!info.isFile())
        throw cli::UsageError(
            QCoreApplication::translate("veltrope", "%1 — не файл картинки").arg(path));
    if (info.size() != kColumns)
        throw cli::UsageError(
            QCoreApplication::translate("veltrope", "%1: %2 байт, а в файле картинки их ровно %3")
                .arg(path, QString::number(info.size()), QString::number(kColumns)));
    try {
        LoadPictureFile(path, picture);
    } catch (const ui::Error& e) {
        throw cli::UsageError(e.message());
    }
}

// Where a read saves: refused before the read, so that a picture taken from
// the stick is not lost for want of a folder.
void CheckSavePlace(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir())
        throw cli::UsageError(
            QCoreApplication::translate("veltrope", "%1 — папка, а не файл").arg(path));
    if (!info.absoluteDir().exists())
        throw cli::UsageError(
            QCoreApplication::translate("veltrope", "папки %1 нет").arg(info.path()));
}

Request ReadRequest(int argc, char** argv) {
    const cli::Arguments arguments =
        cli::Parse(argc, argv, {{"--port", true}, {"--baud", true}, {"--wait", true}});
    if (arguments.words.empty())
        throw cli::UsageError(
            QCoreApplication::translate("veltrope", "нужна команда write или read"));
    Request request;
    const QString command = QString::fromStdString(arguments.words[0]);
    if (command == QLatin1String("write"))
        request.command = Command::Write;
    else if (command == QLatin1String("read"))
        request.command = Command::Read;
    else
        throw cli::UsageError(
            QCoreApplication::translate("veltrope", "неизвестная команда %1").arg(command));
    if (arguments.words.size() != 2)
        throw cli::UsageError(
            QCoreApplication::translate("veltrope", "команде %1 нужен один файл").arg(command));
    if (request.command == Command::Write && arguments.value("--wait"))
        throw cli::UsageError(
            QCoreApplication::translate("veltrope", "параметр --wait только для команды read"));

    request.settings = DefaultPortSettings();
    if (const std::string* port = arguments.value("--port")) {
        // A name the port layer does not know it leaves as it is, and it would not open.
        const bool known =
            !port->empty() && ((*port)[0] == '/' || serial::ResolvePortName(*port) != *port);
        if (!known)
            throw cli::UsageError(QCoreApplication::translate(
                                      "veltrope", "--port %1: нужно имя COMn или путь к устройству")
                                      .arg(QString::fromStdString(*port)));
        request.settings.portName = QString::fromStdString(*port);
    }
    request.settings.dcb.BaudRate = static_cast<serial::DWORD>(
        cli::NumberOption(arguments, "--baud", request.settings.dcb.BaudRate, 50, 4'000'000));
    request.wait = std::chrono::seconds(cli::NumberOption(arguments, "--wait", 60, 1, 3600));

    request.file = QString::fromStdString(arguments.words[1]);
    if (request.command == Command::Write)
        LoadWholePicture(request.file, request.picture);
    else
        CheckSavePlace(request.file);
    return request;
}

// Why a transfer was stopped from here.
enum class Stop { None, Interrupted, WaitOver };

// The session's view on a terminal: messages and the window's failure texts
// on standard error, the records counted into the progress line, the picture
// the write sends or the read fills. Ctrl-C and the read's wait are noticed
// whenever the session calls in, which it does between any two columns.
class Console : public StickView {
public:
    Console(cli::ProgressLine& progress, const Request& request)
        : progress_(progress), request_(request), picture_(request.picture) {}

    void attach(StickSession& session) { session_ = &session; }

    const Picture& picture() const { return picture_; }
    // The columns a write had confirmed, or a read had taken.
    int columns() const { return columns_; }
    Stop stop() const { return stop_; }

    void clearLog() override {}
    void appendLog(const QString& line) override {
        progress_.say(line);
        watch();
    }
    void record(std::uint8_t value, std::uint8_t address) override {
        // A write's column counts once its record carries the byte sent at
        // its address, as the transfer checks it.
        if (request_.command == Command::Write && address == columns_ &&
            value == picture_.GetColumn(columns_))
            ++columns_;
        progress_.update(static_cast<std::uint64_t>(columns_));
        watch();
    }
    std::uint8_t column(int column) const override { return picture_.GetColumn(column); }
    void setColumn(std::uint8_t value, int column) override {
        picture_.SetColumn(value, column);
        auto& came = came_.at(static_cast<std::size_t>(column));
        if (!came) ++columns_;
        came = true;
        // A picture that keeps coming is never cut off: the wait is for the next record.
        deadline_ = Clock::now() + request_.wait;
    }
    void showTransfers(bool, bool) override {}
    void pumpEvents() override {
        if (request_.command == Command::Read && !listening_) {
            // The read has cleared the line and listens from here on.
            listening_ = true;
            deadline_ = Clock::now() + request_.wait;
            progress_.say(
                QCoreApplication::translate("veltrope",
                                            "Ожидание картинки от контроллера (до %1 с): нажмите "
                                            "кнопку на рукоятке.")
                    .arg(request_.wait.count()));
        }
        progress_.update(static_cast<std::uint64_t>(columns_));
        watch();
    }
    std::optional<PortSettings> askSettings(const PortSettings&) override { return std::nullopt; }
    void warn(const QString& text) override { progress_.say(text); }
    void showError(const QString& text) override { progress_.say(text); }
    void tell(const QString& text) override { progress_.say(text); }
    // The progress line says what runs, and the outcome line said after the
    // port is let go of says how it ended, the failed column's log line
    // before it.
    void showStatus(const QString&) override {}
    void showTransferFailure(const QString&) override {}

private:
    void watch() {
        if (stop_ != Stop::None || !session_) return;
        if (cli::InterruptWatch::interrupted())
            stop_ = Stop::Interrupted;
        else if (listening_ && Clock::now() >= deadline_)
            stop_ = Stop::WaitOver;
        else
            return;
        if (request_.command == Command::Write)
            session_->CancelWrite();
        else
            session_->CancelRead();
    }

    cli::ProgressLine& progress_;
    const Request& request_;
    StickSession* session_ = nullptr;
    Picture picture_;
    std::array<bool, kColumns> came_{};
    int columns_ = 0;
    bool listening_ = false;
    Clock::time_point deadline_{};
    Stop stop_ = Stop::None;
};

// Runs one transfer under the progress line; the port is let go of before
// the outcome is said.
std::optional<TransferOutcome> RunTransfer(
    StickSession& session, cli::ProgressLine& progress, const QString& operation,
    std::optional<TransferOutcome> (StickSession::*transfer)()) {
    progress.start(operation, kColumns, QCoreApplication::translate("veltrope", "байт"));
    std::optional<TransferOutcome> outcome;
    try {
        outcome = (session.*transfer)();
    } catch (const ui::Error& e) {
        progress.say(e.message().trimmed());
    }
    progress.finish();
    session.Close();
    return outcome;
}

int Write(StickSession& session, Console& console, cli::ProgressLine& progress,
          const Request& request) {
    const auto started = Clock::now();
    const std::optional<TransferOutcome> outcome =
        RunTransfer(session, progress, QCoreApplication::translate("veltrope", "Запись"),
                    &StickSession::WritePicture);
    if (outcome == TransferOutcome::Complete) {
        cli::Say(
            QCoreApplication::translate(
                "veltrope", "Картинка из %1 записана в контроллер: %2 столбцов за %3 с.")
                .arg(request.file, QString::number(kColumns), Seconds(Clock::now() - started)));
        return cli::kDone;
    }
    const QString confirmed = QString::number(console.columns());
    const QString all = QString::number(kColumns);
    if (outcome == TransferOutcome::Cancelled && console.stop() == Stop::Interrupted) {
        cli::Say(QCoreApplication::translate(
                     "veltrope",
                     "Запись прервана по Ctrl-C на адресе %1: подтверждено столбцов %2 из %3.")
                     .arg(Hex2(console.columns()), confirmed, all));
        return cli::kInterrupted;
    }
    cli::Say(QCoreApplication::translate(
                 "veltrope", "Запись в контроллер не выполнена: подтверждено столбцов %1 из %2.")
                 .arg(confirmed, all));
    return cli::kFailed;
}

int Read(StickSession& session, Console& console, cli::ProgressLine& progress,
         const Request& request) {
    const auto started = Clock::now();
    const std::optional<TransferOutcome> outcome =
        RunTransfer(session, progress, QCoreApplication::translate("veltrope", "Чтение"),
                    &StickSession::ReadPicture);
    const QString taken = QString::number(console.columns());
    const QString all = QString::number(kColumns);
    const QString wait = QString::number(request.wait.count());
    if (outcome == TransferOutcome::Complete) {
        try {
            SavePictureFile(request.file, console.picture());
        } catch (const ui::Error& e) {
            cli::Say(e.message());
            cli::Say(QCoreApplication::translate(
                         "veltrope", "Картинка прочитана из контроллера, но файл %1 не записан.")
                         .arg(request.file));
            return cli::kFailed;
        }
        cli::Say(QCoreApplication::translate(
                     "veltrope", "Картинка прочитана из контроллера и сохранена в %1 за %2 с.")
                     .arg(request.file, Seconds(Clock::now() - started)));
        return cli::kDone;
    }
    if (outcome == TransferOutcome::Cancelled && console.stop() == Stop::Interrupted) {
        cli::Say(QCoreApplication::translate(
                     "veltrope",
                     "Чтение прервано по Ctrl-C: получено столбцов %1 из %2; файл %3 не записан.")
                     .arg(taken, all, request.file));
        return cli::kInterrupted;
    }
    if (outcome == TransferOutcome::Cancelled && console.stop() == Stop::WaitOver) {
        if (console.columns() == 0)
            cli::Say(QCoreApplication::translate(
                         "veltrope", "Контроллер не прислал картинку за %1 с; файл %2 не записан.")
                         .arg(wait, request.file));
        else
            cli::Say(QCoreApplication::translate("veltrope",
                                                 "Контроллер замолчал на %1 с: получено столбцов "
                                                 "%2 из %3; файл %4 не записан.")
                         .arg(wait, taken, all, request.file));
        return cli::kFailed;
    }
    cli::Say(QCoreApplication::translate("veltrope",
                                         "Чтение из контроллера не выполнено: получено столбцов "
                                         "%1 из %2; файл %3 не записан.")
                 .arg(taken, all, request.file));
    return cli::kFailed;
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
    Request request;
    try {
        request = ReadRequest(argc, argv);
    } catch (const cli::UsageError& e) {
        return cli::UsageFailure(bringup::kProgramName, QString::fromUtf8(e.what()),
                                 bringup::kUsage);
    } catch (const ui::Error& e) {
        cli::Say(e.message());
        return cli::kFailed;
    }

    const cli::InterruptWatch interrupts;
    cli::ProgressLine progress(stderr, cli::ProgressLine::ShownOn(stderr, false));
    ComPorts ports;
    Console console(progress, request);
    StickSession session(ports, console);
    console.attach(session);
    try {
        session.Start(request.settings);
    } catch (const ui::Error& e) {
        cli::Say(e.message().trimmed());
        cli::Say(QCoreApplication::translate("veltrope", "COM-порт %1 не открыт.")
                     .arg(request.settings.portName));
        return cli::kFailed;
    }
    return request.command == Command::Write ? Write(session, console, progress, request)
                                             : Read(session, console, progress, request);
}

}  // namespace veltrope
