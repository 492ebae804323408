#include "scoped_com_port.h"

#include <cstdlib>

namespace testsupport {

ScopedComPort::ScopedComPort(int n, const std::string& path)
    : name_("BRINGUP_COM" + std::to_string(n)) {
    if (const char* old = std::getenv(name_.c_str())) {
        had_ = true;
        old_ = old;
    }
    setenv(name_.c_str(), path.c_str(), 1);
}

ScopedComPort::~ScopedComPort() {
    if (had_)
        setenv(name_.c_str(), old_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

}  // namespace testsupport
