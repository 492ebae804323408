#include "app_shell.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>
#include <cstdio>

#include "dialogs.h"

namespace ui {

namespace {

// Set by a program's start-up, read from the GUI thread only.
QString& StoredTitle() {
    static QString title;
    return title;
}

// GUI thread only, like everything the guard does.
int gDeferDepth = 0;

void ReportOnStderr(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    std::fprintf(stderr, "%s\n", utf8.constData());
    std::fflush(stderr);
}

}  // namespace

Error::Error(const QString& message)
    : std::runtime_error(message.toStdString()), message_(message) {}

QString Error::message() const { return message_; }

void SetApplicationTitle(const QString& title) { StoredTitle() = title; }

QString ApplicationTitle() {
    // Like the Delphi application object, the title falls back to the program's name.
    return StoredTitle().isEmpty() ? QCoreApplication::applicationName() : StoredTitle();
}

void ShowError(const QString& text, QWidget* parent) {
    // A program run as a command has no windows to show a box in (and Qt
    // would end it for trying): its errors go where its other messages go.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        ReportOnStderr(text);
        return;
    }
    Dialogs().messageBox(parent, ApplicationTitle(), text, Icon::Error, Ok);
}

QString ErrorText(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

bool Guard(const std::function<void()>& command, QWidget* parent) {
    try {
        command();
        return true;
    } catch (const QuietAbort&) {
        return false;
    } catch (...) {
        const QString text = ErrorText(std::current_exception());
        if (gDeferDepth > 0 && QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [text, owner = QPointer<QWidget>(parent)] {
                    Guard([&] { ShowError(text, owner); });
                },
                Qt::QueuedConnection);
            return false;
        }
        // The error display itself must not let anything reach the event loop.
        try {
            ShowError(text, parent);
        } catch (...) {
            ReportOnStderr(text);
        }
        return false;
    }
}

DeferErrorDisplay::DeferErrorDisplay() { ++gDeferDepth; }
DeferErrorDisplay::~DeferErrorDisplay() { --gDeferDepth; }

int RunApplication(const std::function<int()>& startAndExec) {
    try {
        return startAndExec();
    } catch (...) {
        const QString text = ErrorText(std::current_exception());
        if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
            try {
                ShowError(text);
            } catch (...) {
                ReportOnStderr(text);
            }
        } else {
            ReportOnStderr(text);
        }
        return 1;
    }
}

}  // namespace ui
