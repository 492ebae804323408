// Opening a file that a program loads: without waiting, since a FIFO with no
// writer or a device would hold the window for good, and only a regular file,
// since nothing else holds what a program saved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace files {

struct OpenedFile {
    int fd = -1;  // read-only and blocking again; the caller closes it
    std::uint64_t size = 0;
    // Why the file was refused: errno of the failing call (EISDIR for a
    // folder), or 0 with notRegular for a pipe, a device or a socket.
    int code = 0;
    bool notRegular = false;

    explicit operator bool() const { return fd >= 0; }
};

OpenedFile OpenRegularFile(const std::string& path);

// Reads up to `count` bytes, fewer only at the end of the file or on a
// failure, whose errno goes to *error (0 otherwise). Returns how many came.
std::size_t ReadUpTo(int fd, void* data, std::size_t count, int* error);

}  // namespace files
