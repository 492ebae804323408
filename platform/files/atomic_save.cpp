#include "atomic_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <random>

namespace files {

namespace {

// Linux gives up on a chain of links after 40 as well.
constexpr int kMaxLinks = 40;
constexpr int kNameTries = 100;

SaveResult Failed(SaveResult::Step step, int code) {
    SaveResult r;
    r.failedStep = step;
    r.code = code;
    r.systemText = std::strerror(code);
    return r;
}

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The link's text, or errno on failure.
bool ReadLink(const std::string& path, std::string* target, int* error) {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0) {
            *error = errno;
            return false;
        }
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            *target = buffer;
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// The kernel's rule for links in a folder anyone may write and only owners
// may delete from, such as /tmp: a link is followed only when it is the
// follower's own or the folder owner's, so nobody can plant one there that
// aims our save at a file of their choosing. We follow the last link of a
// path ourselves, so keeping the rule is up to us.
bool MayFollow(const std::string& link, const struct stat& linkStat, int* error) {
    struct stat folder {};
    if (::stat(DirectoryOf(link).c_str(), &folder) != 0) {
        *error = errno;
        return false;
    }
    constexpr mode_t kShared = S_ISVTX | S_IWOTH;
    if ((folder.st_mode & kShared) != kShared || linkStat.st_uid == ::geteuid() ||
        linkStat.st_uid == folder.st_uid)
        return true;
    *error = EACCES;
    return false;
}

// The file a path finally names, following symbolic links; a link to a file
// that does not exist yet names that file, as an ordinary create would.
bool FollowLinks(const std::string& path, std::string* target, int* error) {
    std::string current = path;
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                *error = errno;
                return false;
            }
            break;
        }
        if (!S_ISLNK(st.st_mode)) break;
        if (hops == kMaxLinks) {
            *error = ELOOP;
            return false;
        }
        if (!MayFollow(current, st, error)) return false;
        std::string link;
        if (!ReadLink(current, &link, error)) return false;
        current = link.starts_with('/') ? link : DirectoryOf(current) + "/" + link;
    }
    *target = current;
    return true;
}

std::string TemporaryName(const std::string& directory, const std::string& name,
                          std::mt19937_64& random) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string suffix(6, 'x');
    for (char& c : suffix) c = kLetters[random() % (sizeof kLetters - 1)];
    return directory + "/." + name + "." + suffix;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;  // no progress and no reason: never loop on it
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Flushes the folder, so that the rename itself is on disk.
bool SyncDirectory(const std::string& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // Some file systems cannot flush a folder and say so; there is nothing more to do then.
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return ok;
}

}  // namespace

SaveResult SaveFile(const std::string& path, const void* data, std::size_t size) {
    using Step = SaveResult::Step;
    if (path.empty()) return Failed(Step::Create, ENOENT);
    if (!data && size) return Failed(Step::Write, EINVAL);

    std::string target;
    int error = 0;
    if (!FollowLinks(path, &target, &error)) return Failed(Step::Create, error);

    std::optional<struct stat> existing;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return Failed(Step::Create, EISDIR);
        // Renaming over a device or a pipe would replace it, not write to it.
        if (!S_ISREG(st.st_mode)) return Failed(Step::Create, EINVAL);
        // A rename asks for the folder's permission only, so a read-only file
        // or a colleague's in a shared folder would go all the same. Asked
        // rather than opened for writing: an open waits on a lease holder and
        // tells whoever watches the file that it was written.
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
            return Failed(Step::Create, errno);
        existing = st;
    } else if (errno != ENOENT) {
        return Failed(Step::Create, errno);
    }

    const std::string directory = DirectoryOf(target);
    std::mt19937_64 random(
        std::random_device{}() ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < kNameTries && fd < 0; ++attempt) {
        temporary = TemporaryName(directory, NameOf(target), random);
        // 0666: the kernel takes the umask off, as for any new file.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return Failed(Step::Create, errno);
    }
    if (fd < 0) return Failed(Step::Create, EEXIST);

    const auto fail = [&](Step step, int code) {
        if (fd >= 0) ::close(fd);
        ::unlink(temporary.c_str());
        return Failed(step, code);
    };
    if (existing) {
        // The owner first: changing it may clear set-id bits the mode then puts back.
        // The new file's own owner is what counts: a set-group-ID folder gives
        // it the folder's group, not ours.
        struct stat made {};
        if (::fstat(fd, &made) != 0) return fail(Step::Write, errno);
        // A file we may not give back to its owner stays as it was rather
        // than becoming ours behind the owner's back.
        if ((made.st_uid != existing->st_uid || made.st_gid != existing->st_gid) &&
            ::fchown(fd, existing->st_uid, existing->st_gid) != 0)
            return fail(Step::Write, errno);
        // The permissions before the bytes, so that nobody the old file kept
        // out reads the new one meanwhile.
        if (::fchmod(fd, existing->st_mode & 0777) != 0) return fail(Step::Write, errno);
    }
    if (!WriteAll(fd, data, size)) return fail(Step::Write, errno);
    // The set-id bits after them: a write by anyone but root clears those.
    if (existing && (existing->st_mode & 07000) && ::fchmod(fd, existing->st_mode & 07777) != 0)
        return fail(Step::Write, errno);
    if (::fsync(fd) != 0) return fail(Step::Write, errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return fail(Step::Write, errno);
    if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(Step::Replace, errno);
    // The new content is in place by now; a folder that cannot be flushed
    // still makes the save uncertain, and the user hears of it.
    if (!SyncDirectory(directory)) return Failed(Step::Write, errno);
    return {};
}

}  // namespace files
