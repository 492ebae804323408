#include "linkset_command_line.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <optional>
#include <string>

#include "app_shell.h"
#include "command_line.h"
#include "converter_packet.h"
#include "converter_session.h"
#include "event_port.h"
#include "main_form.h"
#include "program_info.h"
#include "progress_line.h"
#include "serial_converter_port.h"

namespace linkset {

namespace {

using Clock = std::chrono::steady_clock;

// A converter that was asked and has said nothing for this long will not
// answer: the searches give it 25 to 155 ms, a busy computer some more.
constexpr std::chrono::milliseconds kSilence{1500};
// How often a wait looks at what has come, and at Ctrl-C.
constexpr int kLookMs = 20;
constexpr int kAddresses = 256;
constexpr int kSearchRates = kLastSearchPosition - kFirstSearchPosition + 1;

// The eight settings as the window's two side panels show them, top to bottom.
struct Setting {
    const char* name;
    std::uint8_t readCommand;
};
constexpr Setting kSettings[] = {
    {QT_TRANSLATE_NOOP("linkset", "RS-485 Скорость"), cmdRead485BaudRate},
    {QT_TRANSLATE_NOOP("linkset", "RS-485 Бит данных"), cmdRead485ByteSize},
    {QT_TRANSLATE_NOOP("linkset", "RS-485 Паритет"), cmdRead485Parity},
    {QT_TRANSLATE_NOOP("linkset", "RS-485 Стоп бит"), cmdRead485StopBits},
    {QT_TRANSLATE_NOOP("linkset", "RS-232 Скорость"), cmdRead232BaudRate},
    {QT_TRANSLATE_NOOP("linkset", "RS-232 Бит данных"), cmdRead232ByteSize},
    {QT_TRANSLATE_NOOP("linkset", "RS-232 Паритет"), cmdRead232Parity},
    {QT_TRANSLATE_NOOP("linkset", "RS-232 Стоп бит"), cmdRead232StopBits}};

struct Request {
    bool find = true;  // or read
    std::optional<int> address;
    std::optional<int> baudPosition;  // in the window's baud-rate list
    QString port;                     // empty: the first the window offers
};

QString Text(const std::string& word) { return QString::fromStdString(word); }

Request ReadRequest(const cli::Arguments& arguments) {
    if (arguments.words.empty())
        throw cli::UsageError(
            QCoreApplication::translate("linkset", "нужна команда: find или read"));
    Request request;
    const std::string& command = arguments.words.front();
    if (command == "read")
        request.find = false;
    else if (command != "find")
        throw cli::UsageError(
            QCoreApplication::translate("linkset", "неизвестная команда %1").arg(Text(command)));
    if (arguments.words.size() > 1)
        throw cli::UsageError(QCoreApplication::translate("linkset", "лишнее слово %1")
                                  .arg(Text(arguments.words[1])));
    if (arguments.value("--address"))
        request.address = static_cast<int>(cli::NumberOption(arguments, "--address", 0, 0, 255));
    if (const std::string* rate = arguments.value("--baud")) {
        // The rates as the window's list gives them, and only those.
        const QStringList& rates = ParameterItems(Parameter::BaudRate);
        const int position = static_cast<int>(rates.indexOf(Text(*rate)));
        if (position < 0)
            throw cli::UsageError(
                QCoreApplication::translate("linkset", "--baud %1: нужна скорость из списка %2")
                    .arg(Text(*rate), rates.join(QStringLiteral(", "))));
        request.baudPosition = position;
    }
    if (!request.find && !request.address)
        throw cli::UsageError(
            QCoreApplication::translate("linkset", "команде read нужен параметр --address"));
    if (!request.find && !request.baudPosition)
        throw cli::UsageError(
            QCoreApplication::translate("linkset", "команде read нужен параметр --baud"));
    if (const std::string* port = arguments.value("--port")) {
        if (port->empty())
            throw cli::UsageError(
                QCoreApplication::translate("linkset", "--port: нужно имя порта"));
        request.port = Text(*port);
    }
    return request;
}

void Print(const QString& line) {
    const QByteArray bytes = (line + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
}

// The command line as the session's view: the fields hold what the command
// gave or the window's defaults, the progress bars are one line on a
// terminal, the lists are what it prints at the end.
class CommandLine : private ConverterView {
public:
    explicit CommandLine(const Request& request);
    int run();

private:
    enum class Search { None, Addresses, Rates, All };

    int work();
    void search();
    // Lets the port's events in until the eight settings are read back, the
    // converter has been silent for kSilence, the port is gone or Ctrl-C.
    void awaitReadBack();
    bool found() const { return answered_ || session_.foundBaudIndex() >= 0; }
    bool allShown() const;
    bool anyShown() const;
    QString notFoundText() const;
    void printSettings() const;
    int failed(const QString& why);
    int stopped();
    void say(const QString& text) { progress_.say(text); }
    // One step that the window would run through its command guard.
    template <class F>
    void guarded(F&& step);
    // Ctrl-C is the window's STOP; and a converter that answered is all a
    // search is for: the rest of the sweep would only ask again.
    void stopWhenDone();

    // ConverterView
    int address() const override { return address_; }
    void setAddress(int address) override;
    // No command gives a new address; the window's field starts as the address.
    int newAddress() const override { return address_; }
    int pause() const override { return kStartPauseMs; }
    int baudPosition() const override { return baudPosition_; }
    void selectBaudPosition(int position) override;
    void showParameter(std::uint8_t readCommand, int position) override {
        shown_[readCommand] = position;
    }
    void appendLog(const QString& text) override;
    void setAddressProgress(int address) override;
    void setBaudProgress(int position) override;
    void setSearchButtonsEnabled(unsigned, bool) override {}
    void remindKeptBytes(int ms) override { keptBytesReminder_.start(ms); }

    const Request request_;
    cli::ProgressLine progress_{stderr, cli::ProgressLine::ShownOn(stderr, false)};
    ui::EventSerialPort port_;
    SerialConverterPort line_{port_};
    ConverterSession session_{line_, *this};
    QTimer keptBytesReminder_;

    int address_;
    int baudPosition_;
    std::map<std::uint8_t, int> shown_;
    Search search_ = Search::None;
    int sweeping_ = kFirstSearchPosition;  // the rate the automatic setup tries
    bool answered_ = false;                // a search heard the converter
    bool failed_ = false;                  // a step failed, and said why
    Clock::time_point heard_{};
    QStringList wrongCharacters_;
};

CommandLine::CommandLine(const Request& request)
    : request_(request),
      address_(request.address.value_or(kStartAddress)),
      baudPosition_(request.baudPosition.value_or(kStartBaudPosition)) {
    SetUpConverterPort(port_);
    QObject::connect(&port_, &ui::EventSerialPort::rxChar, &port_,
                     [this](int count) { guarded([&] { session_.RxChar(count); }); });
    // The port says itself what it lost; the line is cleared for it.
    QObject::connect(&port_, &ui::EventSerialPort::portLost, &port_,
                     [this] { progress_.finish(); });
    keptBytesReminder_.setSingleShot(true);
    QObject::connect(&keptBytesReminder_, &QTimer::timeout, &keptBytesReminder_,
                     [this] { guarded([this] { session_.KeptBytesDue(); }); });
}

template <class F>
void CommandLine::guarded(F&& step) {
    try {
        step();
    } catch (const ui::QuietAbort&) {
        // A port that went away has said so itself.
    } catch (...) {
        say(ui::ErrorText(std::current_exception()));
        failed_ = true;
    }
}

int CommandLine::run() {
    cli::InterruptWatch watch;
    int status = cli::kFailed;
    guarded([&] { status = work(); });
    progress_.finish();
    guarded([this] { port_.close(); });
    // What the port put off saying (that it went away) is said before the end.
    QCoreApplication::sendPostedEvents();
    return status;
}

int CommandLine::work() {
    QString name = request_.port;
    if (name.isEmpty()) {
        const QStringList ports = SystemPorts();
        if (ports.isEmpty())
            return failed(QCoreApplication::translate(
                "linkset", "Последовательных портов нет; укажите --port"));
        name = ports.front();
    }
    port_.setPortName(name);
    port_.setBaudRate(BaudRateAt(baudPosition_));
    // The rest of the line as the window's PC-side lists start: data bits
    // from 5 and the parities by position, one stop bit for the first item.
    port_.setDataBits(5 + kStartByteSizePosition);
    port_.setParity(static_cast<serial::BYTE>(kStartParityPosition));
    port_.setStopBits(kStartStopBitsPosition == 0 ? serial::ONESTOPBIT : serial::TWOSTOPBITS);
    try {
        port_.open();
    } catch (const ui::Error& error) {
        return failed(QStringLiteral("%1: %2").arg(name, error.message()));
    }

    const bool searches = request_.find && !(request_.address && request_.baudPosition);
    if (searches)
        search();
    else
        session_.InitConverter();
    if (cli::InterruptWatch::interrupted()) return stopped();
    if (!port_.connected()) return cli::kFailed;
    if (searches && !found()) return failed(notFoundText());

    awaitReadBack();
    if (cli::InterruptWatch::interrupted()) return stopped();
    if (!port_.connected()) return cli::kFailed;
    if (!anyShown()) {
        return failed(
            QCoreApplication::translate(
                "linkset", "Преобразователь с адресом %1 не отвечает на скорости %2 бит/с")
                .arg(address_)
                .arg(BaudRateAt(baudPosition_)));
    }
    printSettings();
    if (!allShown())
        return failed(
            QCoreApplication::translate("linkset", "Преобразователь ответил не на все запросы"));
    return failed_ ? cli::kFailed : cli::kDone;
}

void CommandLine::search() {
    if (request_.baudPosition) {
        search_ = Search::Addresses;
        progress_.start(QCoreApplication::translate("linkset", "Определение адреса"), kAddresses,
                        {});
        session_.AddressFind();
    } else if (request_.address) {
        search_ = Search::Rates;
        progress_.start(QCoreApplication::translate("linkset", "Определение скорости"),
                        kSearchRates, {});
        session_.BaudRateFind();
    } else {
        search_ = Search::All;
        progress_.start(QCoreApplication::translate("linkset", "Автонастройка параметров"),
                        kSearchRates * kAddresses, {});
        session_.AutoSetup();
    }
    search_ = Search::None;
    progress_.finish();
    // The other two searches read back at the rate they found; the address
    // search only when the answer changed the address, and then it swept on.
    if (request_.baudPosition && answered_ && port_.connected()) session_.InitConverter();
}

void CommandLine::awaitReadBack() {
    heard_ = Clock::now();
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (allShown() || !port_.connected() || cli::InterruptWatch::interrupted() ||
            Clock::now() - heard_ >= kSilence)
            loop.quit();
    });
    look.start(kLookMs);
    loop.exec();
}

bool CommandLine::allShown() const {
    for (const Setting& setting : kSettings) {
        const auto it = shown_.find(setting.readCommand);
        if (it == shown_.end() || it->second < 0) return false;
    }
    return true;
}

bool CommandLine::anyShown() const {
    for (const auto& [command, position] : shown_)
        if (position >= 0) return true;
    return false;
}

QString CommandLine::notFoundText() const {
    if (request_.baudPosition)
        return QCoreApplication::translate("linkset",
                                           "Ни один адрес не ответил на скорости %1 бит/с")
            .arg(BaudRateAt(*request_.baudPosition));
    if (request_.address)
        return QCoreApplication::translate(
                   "linkset", "Преобразователь с адресом %1 не ответил ни на одной скорости")
            .arg(*request_.address);
    return QCoreApplication::translate(
        "linkset", "Преобразователь не ответил ни на одном адресе ни на одной скорости");
}

void CommandLine::printSettings() const {
    Print(QCoreApplication::translate("linkset", "Адрес преобразователя: %1").arg(address_));
    Print(QCoreApplication::translate("linkset", "Скорость COM-порта: %1")
              .arg(BaudRateAt(baudPosition_)));
    for (const Setting& setting : kSettings) {
        const auto it = shown_.find(setting.readCommand);
        const int position = it == shown_.end() ? -1 : it->second;
        const QStringList& items = ParameterItems(ParameterOfCommand(setting.readCommand));
        // A list the converter left empty shows nothing, as in the window.
        const QString value = position >= 0 ? items.value(position) : QStringLiteral("—");
        Print(QStringLiteral("%1: %2").arg(QCoreApplication::translate("linkset", setting.name),
                                           value));
    }
    std::fflush(stdout);
}

int CommandLine::failed(const QString& why) {
    say(why);
    // What came that was no packet may tell why the converter was not heard.
    for (const QString& line : wrongCharacters_) say(line);
    return cli::kFailed;
}

int CommandLine::stopped() {
    say(QCoreApplication::translate("linkset", "Остановлено (Ctrl-C)"));
    return cli::kInterrupted;
}

void CommandLine::stopWhenDone() {
    if (search_ != Search::None && (cli::InterruptWatch::interrupted() || found()))
        session_.RequestStop();
}

void CommandLine::setAddress(int address) {
    // Only a search writes the field: the converter it asked has answered.
    answered_ = true;
    if (address == address_) return;
    address_ = address;
    // As the window's field does on a change.
    guarded([this] { session_.InitConverter(); });
}

void CommandLine::selectBaudPosition(int position) {
    baudPosition_ = position;
    if (search_ != Search::None && position >= 0) sweeping_ = position;
}

void CommandLine::appendLog(const QString& text) {
    heard_ = Clock::now();
    // The bytes of each receive event come on a line of their own, after a
    // line break: they are the window's to show. Anything else is a wrong
    // character.
    if (!text.startsWith(u'\n')) wrongCharacters_ << text.trimmed();
}

void CommandLine::setAddressProgress(int address) {
    if (search_ == Search::Addresses) progress_.update(static_cast<std::uint64_t>(address + 1));
    if (search_ == Search::All) {
        progress_.update(static_cast<std::uint64_t>(
            (sweeping_ - kFirstSearchPosition) * kAddresses + address + 1));
    }
    stopWhenDone();
}

void CommandLine::setBaudProgress(int position) {
    if (search_ == Search::Rates)
        progress_.update(static_cast<std::uint64_t>(position - kFirstSearchPosition + 1));
    stopWhenDone();
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
    Request request;
    try {
        request = ReadRequest(
            cli::Parse(argc, argv, {{"--port", true}, {"--address", true}, {"--baud", true}}));
    } catch (const cli::UsageError& error) {
        return cli::UsageFailure(bringup::kProgramName, QString::fromUtf8(error.what()),
                                 bringup::kUsage);
    }
    CommandLine command(request);
    return command.run();
}

}  // namespace linkset
