// Veltrope's picture file loader on a file of the input's bytes: the first
// 255 bytes (fewer from a short file) become columns 0, 1, ..., and the
// columns the file has no byte for keep what they held.
#include <unistd.h>

#include <QDir>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_check.h"
#include "picture_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = [] {
        std::string p = QDir::tempPath().toStdString() + "/veltrope_picture_fuzz.XXXXXX";
        const int fd = mkstemp(p.data());
        FUZZ_CHECK(fd >= 0, "no temporary file");
        close(fd);
        return p;
    }();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(f != nullptr, "cannot write %s", path.c_str());
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);

    veltrope::Picture picture;
    for (int c = 0; c < veltrope::kColumns; ++c) picture.SetColumn(0xA5 ^ c, c);
    veltrope::LoadPictureFile(QString::fromStdString(path), picture);
    for (int c = 0; c < veltrope::kColumns; ++c) {
        const int want = static_cast<std::size_t>(c) < size ? data[c] : (0xA5 ^ c) & 0xFF;
        FUZZ_CHECK(picture.GetColumn(c) == want, "column %d holds %d, not %d", c,
                   picture.GetColumn(c), want);
    }
    return 0;
}
