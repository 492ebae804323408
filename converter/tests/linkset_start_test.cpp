// Linkset as it opens: its captions, lists and defaults, and the port list
// it offers.
#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>

#include "lamp.h"
#include "linkset_rig.h"
#include "scoped_com_port.h"

namespace linkset::testing_rig {
namespace {

TEST(LinksetStartTest, StartsDisconnectedWithItsCaptionsListsAndDefaults) {
    ui::RecordingDialogs dialogs;
    TMainForm form([] { return QStringList{QStringLiteral("COM1"), QStringLiteral("COM3")}; });
    auto control = [&](const char* name) {
        return testsupport::Control<QWidget>(form, QString::fromLatin1(name));
    };
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Настройка преобразователя RS-232 / RS-485"));

    struct Expected {
        const char* name;
        const char* caption;
        bool enabled;
    };
    const Expected buttons[] = {
        {"btnConnect", "Соединить", true},
        {"btnDisconnect", "Разъединить", false},
        {"ButtonInit", "Инициализация", false},
        {"SpeedButtonAll", "Автонастройка параметров", false},
        {"SpeedButton1", "STOP", true},
        {"SpeedButtonAdressFind", "Определение адреса", false},
        {"SpeedButtonNewAdress", "Принять", false},
        {"SpeedButtonBaudRateFind", "Определение скорости ", false},
        {"btnSend", "Отправка данных", false},
        {"cbSetDTR", "Set DTR", false},
        {"cbSetRTS", "Set RTS", false},
        {"Button2", "Очистка очереди сообщений", true},
    };
    for (const Expected& e : buttons) {
        auto* button = qobject_cast<QAbstractButton*>(control(e.name));
        ASSERT_NE(button, nullptr) << e.name;
        EXPECT_EQ(button->text(), QString::fromUtf8(e.caption)) << e.name;
        EXPECT_EQ(button->isEnabled(), e.enabled) << e.name;
    }
    EXPECT_TRUE(qobject_cast<QCheckBox*>(control("cbSetDTR"))->isChecked());
    EXPECT_TRUE(qobject_cast<QCheckBox*>(control("cbSetRTS"))->isChecked());

    const std::pair<const char*, const char*> fields[] = {
        {"EditAdress", "37"},      {"EditNewAdress", "37"},   {"Edit2", "25"},
        {"EditTransmitter1", "0"}, {"EditTransmitter2", "0"}, {"EditTransmitter3", "0"},
        {"EditTransmitter4", "0"}};
    for (const auto& [name, value] : fields) {
        EXPECT_EQ(qobject_cast<QLineEdit*>(control(name))->text(), QString::fromUtf8(value))
            << name;
    }

    auto* ports = qobject_cast<QComboBox*>(control("cbPort"));
    EXPECT_EQ(ports->count(), 2);
    EXPECT_EQ(ports->currentText(), QStringLiteral("COM1"));
    const std::pair<const char*, const char*> pcLists[] = {
        {"cbBaudRate", "115200"},
        {"cbByteSize", "8"},
        {"cbParity", "Бит четности отсутствует."},
        {"cbStopBits", "2"}};
    for (const auto& [name, item] : pcLists) {
        EXPECT_EQ(qobject_cast<QComboBox*>(control(name))->currentText(), QString::fromUtf8(item));
    }
    EXPECT_EQ(qobject_cast<QComboBox*>(control("cbBaudRate"))->count(), 15);
    EXPECT_EQ(qobject_cast<QComboBox*>(control("cbParity"))->count(), 5);
    for (const char* name : kParameterLists) {
        auto* list = qobject_cast<QComboBox*>(control(name));
        EXPECT_EQ(list->currentIndex(), -1) << name;
        EXPECT_GT(list->count(), 1) << name;
    }
    for (const char* lamp : {"Image1", "Image2", "Image3"}) {
        EXPECT_FALSE(qobject_cast<ui::Lamp*>(control(lamp))->isOn()) << lamp;
    }
    EXPECT_EQ(form.session().receiveMode(), rmIdle);
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

TEST(LinksetStartTest, APortListThatCannotBeReadIsReportedAndStartUpGoesOn) {
    ui::RecordingDialogs dialogs;
    TMainForm form([]() -> QStringList {
        throw ui::Error(QStringLiteral("Ошибка обращения к системному реестру\nPermission denied"));
    });
    EXPECT_EQ(
        dialogs.messages(),
        QStringList{QStringLiteral("Ошибка обращения к системному реестру\nPermission denied")});
    EXPECT_EQ(testsupport::Control<QComboBox>(form, QStringLiteral("cbPort"))->count(), 0);
    EXPECT_EQ(testsupport::Control<QComboBox>(form, QStringLiteral("cbBaudRate"))->currentText(),
              QStringLiteral("115200"));
    EXPECT_FALSE(testsupport::Control<QWidget>(form, QStringLiteral("ButtonInit"))->isEnabled());
}

TEST(LinksetPortListTest, ListsTheComNamesFirstEachPartSortedAsText) {
    testsupport::ScopedComPort com12(12, "/dev/pts/12");
    testsupport::ScopedComPort com3(3, "/dev/pts/3");
    const QStringList ports = SystemPorts();
    const auto firstDevice = std::find_if(ports.begin(), ports.end(), [](const QString& port) {
        return !port.startsWith(QStringLiteral("COM"));
    });
    EXPECT_TRUE(std::is_sorted(ports.begin(), firstDevice));
    EXPECT_TRUE(std::is_sorted(firstDevice, ports.end()));
    EXPECT_TRUE(std::none_of(firstDevice, ports.end(), [](const QString& port) {
        return port.startsWith(QStringLiteral("COM"));
    }));
    EXPECT_LT(ports.indexOf(QStringLiteral("COM12")), ports.indexOf(QStringLiteral("COM3")));
    EXPECT_GE(ports.indexOf(QStringLiteral("COM12")), 0);
}

}  // namespace
}  // namespace linkset::testing_rig
