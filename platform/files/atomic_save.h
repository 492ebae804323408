// Saving a whole file in one piece, for any program: the bytes go to a new
// file beside the target, which replaces the target only once everything is
// on disk, so a failed save leaves the old file as it was and nobody ever
// sees half a file.
#pragma once

#include <cstddef>
#include <string>

namespace files {

struct SaveResult {
    // Where a failed save stopped: the new file could not be made (a missing
    // or unwritable folder, a folder in the target's place, a target the user
    // may not write, a link that may not be followed), its bytes, owner or
    // mode could not be written and flushed, or it could not take the
    // target's place.
    enum class Step { None, Create, Write, Replace };
    Step failedStep = Step::None;
    int code = 0;            // errno of the failing call
    std::string systemText;  // the system's text for it

    explicit operator bool() const { return failedStep == Step::None; }
};

// Writes `size` bytes as the whole content of the file at `path`.
// - A new file gets the mode 0666 less the process's umask, as any created
//   file does; an existing file keeps its mode and its owner and group.
// - A save never replaces what the user could not write: an existing file
//   the user may not write is refused (EACCES, or the system's reason such
//   as a read-only file system), and so is one whose owner or group the new
//   file cannot keep (the fchown error); the old file stays.
// - A path that is a symbolic link (or a chain of them) writes the file the
//   link points at; the link stays a link. In a sticky folder anyone may
//   write (such as /tmp) only the user's own links and the folder owner's are
//   followed, as the kernel does; others are refused (EACCES).
// - Every write is checked; the file is flushed, renamed into place, and the
//   folder is flushed so the new name survives a crash.
SaveResult SaveFile(const std::string& path, const void* data, std::size_t size);

}  // namespace files
