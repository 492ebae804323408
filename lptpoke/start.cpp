/*
 * Ports are taken and privileges dropped before QApplication is built. Then translations and the
 * title are set, and the window callback runs inside ui::RunApplication.
 */
#include "start.h"

#include <QApplication>
#include <iostream>

#include "app_shell.h"
#include "main_form.h"
#include "portio.h"
#include "translations.h"

namespace lptpoke {

int Run(int& argc, char** argv, portio::PortSystem& system,
        const std::function<int(QApplication&)>& window) {
    if (!portio::TakePortsAndDropPrivileges("lptpoke", {kWritePort, kReadPort}, system, std::cerr))
        return 1;
    QApplication app(argc, argv);
    ui::InstallTranslations(QStringLiteral("lptpoke"));
    ui::SetApplicationTitle(QStringLiteral("lptpoke"));
    return ui::RunApplication([&] { return window(app); });
}

// The form lives on this frame for the whole event loop.
int ShowForm(QApplication& app) {
    TForm1 form;
    form.show();
    return app.exec();
}

}  // namespace lptpoke
