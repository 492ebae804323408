// A transfer view with no window behind it, for the transfers and bus
// routines alone: it takes every call and shows nothing. Tests and
// benchmarks override the calls they watch.
#pragma once

#include <QString>

#include "transfers.h"

namespace testsupport {

class SilentTransferView : public eeprog::TransferView {
public:
    void LED_ON() override {}
    void LED_OFF() override {}
    void startProgress(int) override {}
    void stepProgress(int) override {}
    void resetProgress() override {}
    void showAction(const QString&) override {}
    void repaintChanged() override {}
    void repaintWhole() override {}
    void rebuildHexView() override {}
    void showError(const QString&, const QString&) override {}
    void showResult(const QString&, const QString&) override {}
    bool stopRequested() override { return false; }
    bool askYesNo(const QString&, const QString&) override { return false; }
};

}  // namespace testsupport
