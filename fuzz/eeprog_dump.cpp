// Eeprog's dump loader on a file of the input's bytes, into the buffer of
// every chip in the catalogue: short files, long ones and the exact size.
// The buffer keeps the chip's size, holds the file's bytes from cell 0 and
// 0xFF after a short file, and the fit is told before it changes; the hex
// view then shows every cell.
#include <unistd.h>

#include <QDir>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "chips.h"
#include "dump.h"
#include "fuzz_check.h"

namespace {

// One file for the whole run, in the build's own temporary place.
const std::string& DumpPath() {
    static const std::string path = [] {
        std::string p = QDir::tempPath().toStdString() + "/eeprog_dump_fuzz.XXXXXX";
        const int fd = mkstemp(p.data());
        FUZZ_CHECK(fd >= 0, "no temporary file");
        close(fd);
        return p;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = DumpPath();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(f != nullptr, "cannot write %s", path.c_str());
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);

    // The file's length picks the chip too, so every chip meets its short,
    // exact and long files.
    const auto& chips = eeprog::ChipCatalogue();
    for (std::size_t k = 0; k < chips.size(); ++k) {
        const std::size_t cells = static_cast<std::size_t>(chips[k].LastAddr) + 1;
        // Something other than the file's bytes or 0xFF, to show what was not written.
        std::vector<std::uint8_t> buffer(cells, 0x5A);
        bool told = false;
        eeprog::LoadDumpFile(QString::fromStdString(path), buffer, [&](eeprog::DumpFit fit) {
            FUZZ_CHECK(!told, "told twice");
            told = true;
            const eeprog::DumpFit expected = size < cells   ? eeprog::DumpFit::Short
                                             : size > cells ? eeprog::DumpFit::Long
                                                            : eeprog::DumpFit::Exact;
            FUZZ_CHECK(fit == expected, "a file of %zu bytes for %zu cells", size, cells);
            FUZZ_CHECK(buffer == std::vector<std::uint8_t>(cells, 0x5A), "changed before told");
        });
        FUZZ_CHECK(told, "the fit was not told");
        FUZZ_CHECK(buffer.size() == cells, "the buffer became %zu bytes", buffer.size());
        for (std::size_t i = 0; i < cells; ++i) {
            const std::uint8_t want = i < size ? data[i] : 0xFF;
            FUZZ_CHECK(buffer[i] == want, "cell %zu holds %d, not %d", i, buffer[i], want);
        }
        // The view of the smallest chip, whole; the others' only at their ends.
        if (k == 0) {
            const QString view = eeprog::HexViewText(buffer);
            FUZZ_CHECK(view.count(u'\n') + 1 == static_cast<qsizetype>(cells / 16),
                       "the view has other than one line per 16 cells");
        }
        const QString last = eeprog::HexViewLine(buffer, cells / 16 - 1);
        FUZZ_CHECK(last.size() == 72, "a view line of %lld characters",
                   static_cast<long long>(last.size()));
    }
    return 0;
}
