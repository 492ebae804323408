// How lptpoke starts: its two ports taken and every privilege given up before
// Qt exists, so that nothing Qt loads (plugins, styles, input methods, all
// chosen through the environment) ever runs with the right to the ports.
#pragma once

#include <functional>

class QApplication;

namespace portio {
class PortSystem;
}

namespace lptpoke {

// What main does after --help and --version: the ports, the drop, then the
// application with `window` run in it. Returns the exit code; 1 without Qt
// where the privileges could not be given up.
int Run(int& argc, char** argv, portio::PortSystem& system,
        const std::function<int(QApplication&)>& window);

// The program's window part: the form, shown until it is closed.
int ShowForm(QApplication& app);

}  // namespace lptpoke
