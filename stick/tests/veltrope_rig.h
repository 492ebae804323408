// What the window tests stand on: the simulated stick on a pty as COM1, the
// recording dialog seam, the main window, and a way to act inside modal windows.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>

#include "dialogs.h"
#include "main_form.h"
#include "pty_pair.h"
#include "qt_printers.h"
#include "rescue.h"
#include "simulated_device.h"
#include "stick_device.h"

namespace veltrope::testing_rig {

using devices::Rescue;

inline std::unique_ptr<devices::DeviceRunner> MakeStick() {
    return std::make_unique<devices::DeviceRunner>(std::make_unique<devices::StickDevice>());
}

template <class F>
auto OnStick(devices::DeviceRunner& runner, F&& f) {
    return runner.locked(
        [&](devices::SimulatedDevice& d) { return f(static_cast<devices::StickDevice&>(d)); });
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override { pointCom1(stick->portPath()); }
    // The old pointer goes first, so that it restores the environment before the new one saves it.
    void pointCom1(const std::string& path) {
        com1.reset();
        com1 = std::make_unique<devices::ScopedComPort>(1, path);
    }
    void TearDown() override {
        pending.reset();  // no timer of this test may act in the next one
        form.reset();
    }

    // Runs act on the modal window of type W as soon as it is up (the caller
    // then enters the modal loop that shows it).
    template <class W>
    void WhenModal(std::function<void(W&)> act) {
        auto* poll = new QTimer(pending.get());
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, [poll, act] {
            if (auto* w = qobject_cast<W*>(QApplication::activeModalWidget())) {
                poll->stop();
                poll->deleteLater();
                act(*w);
            }
        });
        poll->start();
    }
    // Runs f once the event loop has run for ms milliseconds.
    void After(int ms, std::function<void()> f) {
        QTimer::singleShot(ms, pending.get(), std::move(f));
    }

    void start() {
        form = std::make_unique<TMainForm>();
        form->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->started(); }, 5000));
    }
    template <class W>
    W* control(const char* name) const {
        W* w = form->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QAction* action(const char* name) const { return control<QAction>(name); }
    QStringList list() const {
        QStringList lines;
        auto* box = control<QListWidget>("ListBox1");
        for (int i = 0; i < box->count(); ++i) lines << box->item(i)->text();
        return lines;
    }
    template <class F>
    auto onStick(F&& f) {
        return OnStick(*stick, std::forward<F>(f));
    }

    std::unique_ptr<QObject> pending = std::make_unique<QObject>();
    std::unique_ptr<devices::DeviceRunner> stick = MakeStick();
    std::unique_ptr<devices::ScopedComPort> com1;
    ui::RecordingDialogs dialogs;
    std::unique_ptr<TMainForm> form;
};

}  // namespace veltrope::testing_rig
