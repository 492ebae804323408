#include "i2c_transport.h"

#include <QCoreApplication>

namespace eeprog {

namespace bus_text {
QString Error() { return QCoreApplication::translate("eeprog", "Ошибка!"); }
QString BusError() { return QCoreApplication::translate("eeprog", "Ошибка шины!"); }
QString NoDeviceAck() {
    return QCoreApplication::translate(
        "eeprog", "Нет подтверждения о приеме устройством его адреса (Slave адреса)!");
}
QString PollingTimedOut() {
    return QCoreApplication::translate("eeprog",
                                       "Устройство не завершило запись за 50 мс. Поллинг отменен!");
}
}  // namespace bus_text

AcknowledgePolling::Outcome AcknowledgePolling::Run(const Clock& clock,
                                                    const std::function<Attempt()>& attempt) {
    const auto deadline = clock() + kLimit;
    for (;;) {
        const auto began = clock();
        switch (attempt()) {
            case Attempt::Acknowledged:
                return Outcome::Acknowledged;
            case Attempt::Failed:
                return Outcome::Failed;
            case Attempt::Unanswered:
                break;
        }
        if (began >= deadline) return Outcome::TimedOut;
    }
}

}  // namespace eeprog
