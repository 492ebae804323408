// Eeprog's real window on a kernel I2C adapter (BRINGUP_I2C), through the
// stand-in for the i2c-dev device: the status bar names the adapter, the
// operations and their messages are those of the parallel port, and an
// adapter that did not open is said so at start-up and at every operation;
// the computer's own buses are written only when that is safe or the user
// says so.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "dialogs.h"
#include "i2c_dev_standin.h"
#include "main_form.h"
#include "transfer_end.h"
#include "qt_printers.h"
#include "widget_testing.h"

namespace {

using devices::I2cDevStandIn;
using eeprog::TfrmMain;

class EeprogOnI2cDev : public testsupport::WindowTest {
protected:
    EeprogOnI2cDev() {
        devices::RegisterI2cDevStandIn(
            [this](const std::shared_ptr<I2cDevStandIn>& d) { standIn = d; });
        // The parallel port is never to be touched: a name no backend or device answers.
        setenv("BRINGUP_LPT1", "unregistered:lpt", 1);
    }
    ~EeprogOnI2cDev() override {
        form.reset();
        i2cdev::RegisterBackend(devices::kI2cDevStandInPrefix, {});
        unsetenv("BRINGUP_I2C");
        unsetenv("BRINGUP_LPT1");
    }
    QWidget& window() override { return *form; }
    void start(const std::string& i2c) {
        setenv("BRINGUP_I2C", i2c.c_str(), 1);
        form = std::make_unique<TfrmMain>();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    // A click that starts an operation returns once it has ended: it runs on
    // the session's worker.
    void click(const char* button) {
        const bool runningBefore = form->transferRunning();
        testsupport::WindowTest::click(button);
        if (runningBefore) return;
        ASSERT_TRUE(testsupport::WaitForTransferEnd(*form)) << "the end of " << button;
    }
    QString panel(int i) {
        return testsupport::Control<QLabel>(window(), QStringLiteral("StatusBarPanel%1").arg(i))
            ->text();
    }
    void choose(const char* chip) {
        auto* cbMS = control<QComboBox>("cbMS");
        cbMS->setCurrentIndex(cbMS->findText(QString::fromLatin1(chip)));
    }

    ui::RecordingDialogs dialogs;
    std::shared_ptr<I2cDevStandIn> standIn;
    std::unique_ptr<TfrmMain> form;
};

TEST_F(EeprogOnI2cDev, ReadsWritesAndComparesOnTheAdapterItNames) {
    ASSERT_NO_FATAL_FAILURE(start("sim:chip=24C16,fill=demo"));
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.messages().join('\n').toStdString();
    EXPECT_EQ(panel(0), QStringLiteral("Адаптер: sim:chip=24C16,fill=demo"));
    EXPECT_EQ(panel(1), QStringLiteral("Bringup simulated I2C adapter (parport)"));
    EXPECT_EQ(panel(2), QStringLiteral("Состояние Адаптера => Подключен"));
    EXPECT_FALSE(form->port().isOpen());

    choose("24C16");
    click("btnRead");
    ASSERT_TRUE(form->dumpBuffer().has_value());
    EXPECT_TRUE(*form->dumpBuffer() == standIn->board().chip()->memory());

    // A chip that no longer holds the dump: the write puts it back and its check passes.
    auto& memory = standIn->board().chip()->memory();
    const auto dump = memory;
    std::fill(memory.begin(), memory.end(), std::uint8_t{0});
    click("btnWrite");
    EXPECT_TRUE(memory == dump);
    click("btnTestDump");
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Сравнение успешно!")});
}

TEST_F(EeprogOnI2cDev, AnAdapterThatDidNotOpenIsSaidSoAtEveryOperation) {
    ASSERT_NO_FATAL_FAILURE(start("sim:refuse"));
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].caption, QStringLiteral("Нет Устройства!"));
    const QString why = dialogs.shown()[0].text;
    EXPECT_TRUE(why.contains("sudo usermod -aG i2c $USER")) << why.toStdString();
    EXPECT_EQ(panel(2), QString());

    choose("24C02");
    dialogs.clear();
    click("btnRead");
    click("btnTest");
    EXPECT_EQ(dialogs.messages(), (QStringList{why, why}));
}

// At the window's opening size every status panel shows its text whole, or
// as much as fits with the whole text as its tooltip; the adapter's state is
// always whole, however long the adapter's name.
TEST_F(EeprogOnI2cDev, StatusPanelsShowTheirTextsWholeOrTheWholeTextAsTooltip) {
    const std::string longName =
        "Synopsys DesignWare I2C adapter on the board management controller's third bus";
    for (const std::string& name : {std::string(), longName}) {
        const std::string adapter =
            "sim:chip=24C02,fill=demo" + (name.empty() ? "" : ",name=" + name);
        ASSERT_NO_FATAL_FAILURE(start(adapter));
        QApplication::processEvents();  // the status bar lays its panels out
        ASSERT_EQ(form->size(), QSize(713, 506)) << name;
        const QString wholes[] = {QStringLiteral("Адаптер: ") + QString::fromStdString(adapter),
                                  name.empty()
                                      ? QStringLiteral("Bringup simulated I2C adapter (parport)")
                                      : QString::fromStdString(name),
                                  QStringLiteral("Состояние Адаптера => Подключен")};
        for (int i = 0; i < 3; ++i) {
            auto* panel = testsupport::Control<eeprog::StatusPanel>(
                window(), QStringLiteral("StatusBarPanel%1").arg(i));
            EXPECT_EQ(panel->text(), wholes[i]) << name << " panel " << i;
            const QString shown = panel->shown();
            EXPECT_LE(panel->fontMetrics().horizontalAdvance(shown), panel->contentsRect().width())
                << name << " panel " << i << ": " << shown.toStdString();
            if (shown == wholes[i]) {
                EXPECT_EQ(panel->toolTip(), QString()) << name << " panel " << i;
                continue;
            }
            EXPECT_NE(i, 2) << name << ": the state is shortened to " << shown.toStdString();
            EXPECT_TRUE(shown.endsWith(QChar(0x2026)) && wholes[i].startsWith(shown.chopped(1)) &&
                        shown.size() > 10)
                << name << " panel " << i << ": " << shown.toStdString();
            EXPECT_EQ(panel->toolTip(), wholes[i]) << name << " panel " << i;
        }
    }
}

// Reads go as anywhere; a write is refused where a kernel driver holds the
// chip's address, and asked about, No by default, on the computer's own bus.
TEST_F(EeprogOnI2cDev, WritesOnTheComputersOwnBusesOnlyWhenSafeOrConfirmed) {
    ASSERT_NO_FATAL_FAILURE(start("sim:chip=24C02,fill=demo,bound=0x50:at24"));
    choose("24C02");
    click("btnRead");
    auto* memory = &standIn->board().chip()->memory();
    EXPECT_TRUE(*form->dumpBuffer() == *memory);
    std::fill(memory->begin(), memory->end(), std::uint8_t{0});
    click("btnWrite");
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].icon, ui::Icon::Error);
    const QString refusal = dialogs.shown()[0].text;
    EXPECT_TRUE(refusal.contains(QStringLiteral("занят драйвером ядра at24")) &&
                refusal.endsWith(QStringLiteral("echo 0-0050 > %1/bus/i2c/drivers/at24/unbind")
                                     .arg(QString::fromStdString(standIn->sysfsRoot()))))
        << refusal.toStdString();
    EXPECT_EQ(standIn->board().chip()->bytesWritten(), 0u);

    dialogs.clear();
    ASSERT_NO_FATAL_FAILURE(start("sim:chip=24C02,fill=demo,name=SMBus I801 adapter at efa0"));
    choose("24C02");
    click("btnRead");
    memory = &standIn->board().chip()->memory();
    const auto dump = *memory;
    std::fill(memory->begin(), memory->end(), std::uint8_t{0});
    click("btnWrite");
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].caption, QStringLiteral("Внимание!"));
    EXPECT_EQ(dialogs.shown()[0].buttons, ui::Yes | ui::No | ui::DefaultNo);
    EXPECT_TRUE(dialogs.shown()[0].text.startsWith(
        QStringLiteral("Адаптер i2c-0 (SMBus I801 adapter at efa0) - собственная шина")));
    EXPECT_EQ(standIn->board().chip()->bytesWritten(), 0u);
    dialogs.answerMessage(ui::Yes);
    click("btnWrite");
    EXPECT_TRUE(*memory == dump);
    EXPECT_EQ(dialogs.shown().size(), 2u) << dialogs.messages().join('\n').toStdString();
}

}  // namespace
