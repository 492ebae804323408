#include <QApplication>
#include <cstdio>
#include <cstring>

#include "app_shell.h"
#include "main_form.h"

namespace {

constexpr const char* kHelp =
    "usage: lptpoke\n"
    "\n"
    "The scroll bar writes its position to I/O port 888 (0x378); \"Прочесть\"\n"
    "reads I/O port 120 (0x78).\n"
    "\n"
    "Port access needs root or CAP_SYS_RAWIO (sudo setcap cap_sys_rawio+ep lptpoke);\n"
    "without it the program starts and shows the reason at the first write or read.\n"
    "\n"
    "BRINGUP_IOPORTS chooses the ports:\n"
    "  (unset)                  the machine's ports (ioperm, else /dev/port)\n"
    "  sim                      ports in memory, reading 0xFF until written\n"
    "  sim:120=0x5a,888=7       ... with those ports preset\n"
    "  sim:120=0x5a,log=-       ... printing every write and read on stderr\n"
    "  sim:log=/tmp/ports.log   ... appending them to a file\n";

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
    }
    QApplication app(argc, argv);
    ui::SetApplicationTitle(QStringLiteral("lptpoke"));
    return ui::RunApplication([&app] {
        lptpoke::TForm1 form;
        form.show();
        return app.exec();
    });
}
