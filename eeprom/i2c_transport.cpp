#include "i2c_transport.h"

namespace eeprog {

namespace bus_text {
QString Error() { return QStringLiteral("Ошибка!"); }
QString BusError() { return QStringLiteral("Ошибка шины!"); }
QString NoDeviceAck() {
    return QStringLiteral("Нет подтверждения о приеме устройством его адреса (Slave адреса)!");
}
QString PollingTimedOut() {
    return QStringLiteral("Устройство не завершило запись за 50 мс. Поллинг отменен!");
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
