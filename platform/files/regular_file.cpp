#include "regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace files {

OpenedFile OpenRegularFile(const std::string& path) {
    OpenedFile opened;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        opened.code = errno;
        return opened;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        opened.code = errno;
    else if (S_ISDIR(st.st_mode))
        opened.code = EISDIR;
    else if (!S_ISREG(st.st_mode))
        opened.notRegular = true;
    else if (const int flags = ::fcntl(fd, F_GETFL);
             flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        opened.code = errno;
    if (opened.code || opened.notRegular) {
        ::close(fd);
        return opened;
    }
    opened.fd = fd;
    opened.size = static_cast<std::uint64_t>(st.st_size);
    return opened;
}

std::size_t ReadUpTo(int fd, void* data, std::size_t count, int* error) {
    auto* bytes = static_cast<unsigned char*>(data);
    std::size_t done = 0;
    *error = 0;
    while (done < count) {
        const ssize_t n = ::read(fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) *error = errno;
        if (n <= 0) break;  // a file may shrink after it was opened
        done += static_cast<std::size_t>(n);
    }
    return done;
}

}  // namespace files
