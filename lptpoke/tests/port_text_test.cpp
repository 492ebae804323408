// Every text portio hands lptpoke: portio's Russian word for word where no
// translation is installed, and English with the same parts where it is.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <vector>

#include "hardware_space.h"
#include "port_text.h"
#include "portio.h"
#include "simulated_space.h"
#include "widget_testing.h"

namespace {

std::vector<portio::Message> EveryMessage() {
    std::vector<portio::Message> messages = {
        portio::RefusalMessage(888, EPERM, EACCES),
        portio::RefusalMessage(888, EPERM, EPERM, "integrity"),
        portio::RefusalMessage(120, ENOSYS, ENOENT),
        portio::RefusalMessage(120, EIO, EIO),
    };
    // "%2" in a setting is the user's text: it must not take the next part.
    for (const char* setting :
         {"usb", "sim:log=", "sim:log=/no-such-folder/ports.log", "sim:%2=1", "sim:120=256"}) {
        try {
            portio::PortSpaceFromSetting(setting);
            ADD_FAILURE() << setting << " was taken";
        } catch (const portio::PortError& e) {
            messages.push_back(e.message());
        }
    }
    portio::SimulatedPortSpace space;
    portio::SetPortSpaceForTesting(&space);
    try {
        portio::Out32(65536, 1);
        ADD_FAILURE() << "port 65536 was written";
    } catch (const portio::PortError& e) {
        messages.push_back(e.message());
    }
    portio::SetPortSpaceForTesting(nullptr);
    return messages;
}

TEST(PortText, IsPortiosRussianAsItIsAndEnglishWithTheSameParts) {
    const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
    const std::vector<portio::Message> messages = EveryMessage();
    std::vector<QString> russian;
    for (const portio::Message& m : messages) {
        russian.push_back(lptpoke::PortText(m));
        EXPECT_EQ(russian.back(), QString::fromStdString(m.text()));
        EXPECT_TRUE(russian.back().contains(cyrillic)) << m.form;
    }

    testsupport::EnglishTexts english(QStringLiteral("lptpoke"));
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const QString text = lptpoke::PortText(messages[i]);
        EXPECT_FALSE(text.contains(cyrillic)) << text.toStdString();
        EXPECT_NE(text, russian[i]);
        for (const std::string& part : messages[i].parts)
            EXPECT_TRUE(text.contains(QString::fromStdString(part)))
                << part << " not in: " << text.toStdString();
    }
    EXPECT_EQ(lptpoke::PortText(messages[0]).section(QStringLiteral(": ioperm"), 0, 0),
              QStringLiteral("No access to I/O port 888 (0x378)"));
}

}  // namespace
