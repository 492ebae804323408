#include <cerrno>
#include <cstring>

#include "port_internal.h"

namespace serial {
namespace {
thread_local DWORD tLastError = 0;
thread_local std::string tLastDetail;
}  // namespace

namespace detail {

bool Fail(int code, std::string detail) {
    if (&detail != &tLastDetail) tLastDetail = std::move(detail);
    tLastError = static_cast<DWORD>(code);
    errno = code;  // last, so nothing above can disturb it
    return false;
}

bool FailErrno(std::string detail) {
    const int code = errno;
    return Fail(code, std::move(detail));
}

const std::string& LastDetail() { return tLastDetail; }

}  // namespace detail

DWORD GetLastError() { return tLastError; }

void SetLastError(DWORD code) {
    tLastDetail.clear();
    tLastError = code;
    errno = static_cast<int>(code);
}

std::string SystemErrorText(DWORD code) {
    char buffer[256];
    // GNU strerror_r: returns the text, which may or may not live in buffer.
    return strerror_r(static_cast<int>(code), buffer, sizeof buffer);
}

bool IsDeviceGone(DWORD code) { return code == EIO || code == ENXIO || code == ENODEV; }

std::string LastErrorText() {
    std::string text = SystemErrorText(tLastError);
    if (!tLastDetail.empty()) text += ": " + tLastDetail;
    return text;
}

}  // namespace serial
