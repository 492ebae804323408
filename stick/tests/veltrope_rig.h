// What the window tests stand on: the simulated stick on a pty as COM1, the
// recording dialog seam, the main window, and the driver for its modal windows.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include "com_device.h"
#include "config_dialog.h"
#include "dialogs.h"
#include "main_form.h"
#include "patient_reads.h"
#include "qt_printers.h"
#include "rescue.h"
#include "spin_edit.h"
#include "stick_device.h"
#include "widget_testing.h"

namespace veltrope::testing_rig {

using Stick = testsupport::ComDevice<devices::StickDevice>;

// A second stick controller on a pty of its own, for a port name moved to it.
inline std::unique_ptr<devices::PtyRunner> MakeStick() {
    return std::make_unique<devices::PtyRunner>(std::make_unique<devices::StickDevice>());
}
using testsupport::Rescue;

class MainWindowTest : public ::testing::Test {
protected:
    explicit MainWindowTest(devices::WireTime wire = devices::WireTime::On,
                            testsupport::Transport transport = testsupport::Transport::Pty)
        : stick(1, wire, transport) {}
    void TearDown() override {
        pending.reset();  // no timer of this test may act in the next one
        form.reset();
    }

    // Runs f once the event loop has run for ms milliseconds.
    void After(int ms, std::function<void()> f) {
        QTimer::singleShot(ms, pending.get(), std::move(f));
    }

    void start() {
        form = std::make_unique<TMainForm>();
        form->show();
        ASSERT_TRUE(testsupport::WaitUntil([&] { return form->started(); }, "the window's start"));
    }
    // Edits the settings in their dialog and takes them with OK.
    void changeSettings(const std::function<void(TConfigDlgForm&)>& edit) {
        modals.onNext<TConfigDlgForm>([edit](TConfigDlgForm& d) {
            edit(d);
            d.OKBtnClick();
        });
        action("ChangeSettingsFile")->trigger();
        ASSERT_NE(form->channel(), nullptr) << dialogs.messages().join('\n').toStdString();
    }
    // Read time-outs a busy machine meets (see patient_reads.h).
    void patientReads() {
        changeSettings([](TConfigDlgForm& d) {
            const std::pair<const char*, serial::DWORD> reads[] = {
                {"ReadIntervalTimeoutEdit", kPatientReadIntervalMs},
                {"ReadTotalTimeoutMultiplierEdit", 0},
                {"ReadTotalTimeoutConstantEdit", kPatientReadTotalMs}};
            for (const auto& [name, ms] : reads)
                testsupport::Control<TCSpinEdit>(d, QString::fromLatin1(name))
                    ->SetValue(static_cast<int>(ms));
        });
    }
    template <class W>
    W* control(const char* name) const {
        return testsupport::Control<W>(*form, QString::fromLatin1(name));
    }
    QAction* action(const char* name) const { return control<QAction>(name); }
    QStringList list() const {
        QStringList lines;
        auto* box = control<QListWidget>("ListBox1");
        for (int i = 0; i < box->count(); ++i) lines << box->item(i)->text();
        return lines;
    }
    QString status() const { return control<QStatusBar>("StatusBar1")->currentMessage(); }
    // Whether the log's newest line lies wholly in the part of the list shown.
    bool lastLineShown() const {
        auto* box = control<QListWidget>("ListBox1");
        return box->count() > 0 &&
               box->viewport()->rect().contains(box->visualItemRect(box->item(box->count() - 1)));
    }

    std::unique_ptr<QObject> pending = std::make_unique<QObject>();
    Stick stick;
    ui::RecordingDialogs dialogs;
    testsupport::ModalDriver modals;
    std::unique_ptr<TMainForm> form;
};

}  // namespace veltrope::testing_rig
