// Waiting for the operation a click on the window started: it runs on the
// session's worker, and the click returns while it does.
#pragma once

#include <QEventLoop>
#include <QTimer>
#include <chrono>

#include "main_form.h"

namespace testsupport {

// The slowest whole-chip operation the tests and benchmarks run, under
// sanitizers on a busy machine, with room to spare.
inline constexpr std::chrono::milliseconds kTransferBound{300000};

// Runs the event loop until the operation running has ended; true at once
// when none runs.
inline bool WaitForTransferEnd(eeprog::TfrmMain& form,
                               std::chrono::milliseconds bound = kTransferBound) {
    if (!form.transferRunning()) return true;
    QEventLoop loop;
    QObject::connect(&form, &eeprog::TfrmMain::transferFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(bound, &loop, &QEventLoop::quit);
    loop.exec();
    return !form.transferRunning();
}

}  // namespace testsupport
