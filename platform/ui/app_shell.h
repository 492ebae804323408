// What every program's window shares: the application title, the general error
// type, the command guard every handler runs through, and the default error display.
#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <stdexcept>

class QWidget;

namespace ui {

// The general error of a program: a command raises it with the text the user reads.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message);
    QString message() const;

private:
    QString message_;  // what() holds the same text in UTF-8
};

// Ends a command without a word: its cause has been reported already (a port
// that vanished says so once, through its own lost event). The command guard
// shows nothing for it.
class QuietAbort : public std::exception {
public:
    const char* what() const noexcept override { return "command ended quietly"; }
};

// Title of the program's message boxes (the application title). Until one is
// set (or after an empty one), it is QCoreApplication::applicationName().
void SetApplicationTitle(const QString& title);
QString ApplicationTitle();

// Default error display: a message box titled with the application title, one OK button;
// standard error in a program that runs without a QApplication (a command line).
void ShowError(const QString& text, QWidget* parent = nullptr);
// The text the default error display shows for an escaped exception.
QString ErrorText(const std::exception_ptr& error);

// Runs one command. An error thrown by it ends the command and is shown by the
// default error display; the program goes on. Nothing crosses the event loop.
// Returns whether the command ran to its end.
bool Guard(const std::function<void()>& command, QWidget* parent = nullptr);

// While one lives, the command guard shows errors once control is back in the
// event loop instead of at once: an event that another thread waits on is
// answered before any message box opens.
class DeferErrorDisplay {
public:
    DeferErrorDisplay();
    ~DeferErrorDisplay();
    DeferErrorDisplay(const DeferErrorDisplay&) = delete;
    DeferErrorDisplay& operator=(const DeferErrorDisplay&) = delete;
};

// Runs a program's start-up and event loop; an error that escapes start-up is
// shown before the program ends with a non-zero code.
int RunApplication(const std::function<int()>& startAndExec);

}  // namespace ui
