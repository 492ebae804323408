/*
 * Checks the file form of a picture. SavePictureFile writes one byte per column and nothing else,
 * and LoadPictureFile reads at most kColumns bytes into an existing Picture. Each test gets a
 * fresh temporary directory from the fixture. It puts raw bytes there or reads them back with the
 * helpers, and compares results with the picture Pattern builds. Failures come out as ui::Error,
 * and their message text is checked exactly. The save tests also check that a save keeps the old
 * file's mode, writes through a symbolic link, and leaves the old content whole when the write is
 * cut short.
 */
#include "picture_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <cstring>
#include <future>
#include <utility>

#include "app_shell.h"
#include "qt_printers.h"

namespace veltrope {
namespace {

class PictureFileTest : public testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    // A failed ASSERT here returns from this helper only, so the calling test goes on; the failure
    // is still recorded.
    void writeFile(const QString& name, const QByteArray& bytes) const {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // A file that cannot be opened reads as an empty array, so checks on it fail by comparison
    // rather than here.
    QByteArray readFile(const QString& name) const {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static Picture Pattern() {
        Picture p;
        // Column c gets (37c + 11) mod 256, e.g. 11, 48, 85 for columns 0 to 2. Since 37 is odd
        // the values never repeat over 255 columns, so a column loaded into the wrong place shows.
        for (int c = 0; c < kColumns; ++c) p.SetColumn((c * 37 + 11) & 0xFF, c);
        return p;
    }
    QTemporaryDir dir;
};

TEST_F(PictureFileTest, SavedPictureLoadsBackUnchanged) {
    const Picture saved = Pattern();
    SavePictureFile(path("p.bin"), saved);
    // No header: the file is exactly one byte per column.
    EXPECT_EQ(readFile("p.bin").size(), kColumns);
    Picture loaded;
    LoadPictureFile(path("p.bin"), loaded);
    EXPECT_EQ(loaded, saved);
}

TEST_F(PictureFileTest, UnlitPictureSavesAs255Zeros) {
    SavePictureFile(path("zero.bin"), Picture{});
    EXPECT_EQ(readFile("zero.bin"), QByteArray(kColumns, '\0'));
}

TEST_F(PictureFileTest, SavingOverALongerFileLeavesExactly255Bytes) {
    // A 300-byte file of 0x55 is longer than a picture, so any byte left past 255 or any column
    // not rewritten would show.
    writeFile("old.bin", QByteArray(300, '\x55'));
    SavePictureFile(path("old.bin"), Pattern());
    const QByteArray bytes = readFile("old.bin");
    ASSERT_EQ(bytes.size(), kColumns);
    // Index 254 is the last column; it must hold the picture's byte, not the old 0x55.
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[254]), Pattern().GetColumn(254));
}

// Saving replaces the content only: the old file's mode stays, and a link
// stays a link to the file that now holds the picture.
TEST_F(PictureFileTest, SavingKeepsTheOldModeAndWritesThroughALink) {
    writeFile("pictures.bin", QByteArray(300, '\x55'));
    const QByteArray real = QFile::encodeName(path("pictures.bin"));
    ASSERT_EQ(::chmod(real.constData(), 0640), 0);
    // The link's target is relative, so it resolves within the temporary directory. A save that
    // replaced current.bin with a new file would turn the link into a plain file.
    ASSERT_TRUE(QFile::link("pictures.bin", path("current.bin")));
    SavePictureFile(path("current.bin"), Pattern());
    EXPECT_TRUE(QFileInfo(path("current.bin")).isSymLink());
    EXPECT_EQ(QFileInfo(path("current.bin")).symLinkTarget(), path("pictures.bin"));
    struct stat st {};
    ASSERT_EQ(::stat(real.constData(), &st), 0);
    // The mask keeps the permission bits and drops the file type bits of st_mode.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    Picture loaded;
    LoadPictureFile(path("pictures.bin"), loaded);
    EXPECT_EQ(loaded, Pattern());
    EXPECT_EQ(readFile("pictures.bin").size(), kColumns);
}

// One load case: a file of size bytes, and how many leading columns it should replace.
struct FileCase {
    const char* name;
    int size;
    int changedColumns;  // columns the file replaces; the rest keep the old picture
};
// Gives gtest the case's name in failure output instead of a byte dump.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class PictureFileSizes : public PictureFileTest, public testing::WithParamInterface<FileCase> {};

TEST_P(PictureFileSizes, FileSuppliesAsManyColumnsAsItHasBytesUpTo255) {
    const FileCase fc = GetParam();
    QByteArray bytes(fc.size, '\0');
    // Bytes run from 0xFF down to 0x80 and repeat every 128, e.g. byte 127 is 0x80 and byte 128 is
    // 0xFF again. None is 0x42, so a loaded column can be told from an untouched one.
    for (int i = 0; i < fc.size; ++i) bytes[i] = static_cast<char>(0xFF - (i & 0x7F));
    writeFile("f.bin", bytes);
    Picture picture;
    // Every column starts at 0x42, a value no file byte has.
    for (int c = 0; c < kColumns; ++c) picture.SetColumn(0x42, c);
    LoadPictureFile(path("f.bin"), picture);
    for (int c = 0; c < kColumns; ++c) {
        const int expected = c < fc.changedColumns ? static_cast<std::uint8_t>(bytes[c]) : 0x42;
        ASSERT_EQ(picture.GetColumn(c), expected) << fc.name << " column " << c;
    }
}

// Empty and one-byte files change no column or one column; 256 bytes and 4 << 20 bytes (4 MiB)
// still change only the first 255.
INSTANTIATE_TEST_SUITE_P(Sizes, PictureFileSizes,
                         testing::Values(FileCase{"empty", 0, 0}, FileCase{"one byte", 1, 1},
                                         FileCase{"short", 100, 100}, FileCase{"exact", 255, 255},
                                         FileCase{"256 bytes", 256, 255},
                                         FileCase{"huge", 4 << 20, 255}),
                         [](const auto& info) {
                             QString n = QString::fromLatin1(info.param.name);
                             // gtest parameter names may hold only letters, digits and
                             // underscores, so "one byte" becomes "onebyte".
                             n.remove(' ');
                             return n.toStdString();
                         });

TEST_F(PictureFileTest, UnopenableFilesRaiseTheFileErrorAndLeaveThePicture) {
    QDir(dir.path()).mkdir("folder");
    // A missing path and a directory both fail to open, and the picture must keep every column it
    // had.
    for (const QString& name : {path("missing.bin"), path("folder")}) {
        Picture picture = Pattern();
        try {
            LoadPictureFile(name, picture);
            ADD_FAILURE() << "loaded " << name.toStdString();
        } catch (const ui::Error& e) {
            EXPECT_EQ(e.message(), "Cannot open file " + name);
        }
        EXPECT_EQ(picture, Pattern());
    }
}

// Nothing but a regular file holds a picture; a FIFO with no writer is
// refused at once rather than waited on. Should the load wait, the test
// opens the FIFO's other end to let it go and fails.
TEST_F(PictureFileTest, ANonRegularFileIsRefusedAtOnce) {
    const QString fifo = path("pipe");
    const QByteArray fifoName = QFile::encodeName(fifo);
    ASSERT_EQ(::mkfifo(fifoName.constData(), 0600), 0);
    // A FIFO, a character device and a directory, none of them a regular file.
    for (const QString& name : {fifo, QStringLiteral("/dev/null"), dir.path()}) {
        // The load runs on its own thread, so a blocking open cannot hang the test itself.
        auto load = std::async(std::launch::async, [name] {
            Picture picture = Pattern();
            QString message;
            try {
                LoadPictureFile(name, picture);
            } catch (const ui::Error& e) {
                message = e.message();
            }
            return std::make_pair(message, picture);
        });
        if (load.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << name.toStdString() << ": the load waits";
            // A writer that comes and goes ends the wait; the read then sees the end.
            const int writer = ::open(fifoName.constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
            // The load thread must end before the next name is tried and before the temporary
            // directory is removed.
            load.wait();
            continue;
        }
        const auto [message, picture] = load.get();
        EXPECT_EQ(message, "Cannot open file " + name);
        EXPECT_EQ(picture, Pattern()) << name.toStdString();
    }
}

TEST_F(PictureFileTest, UncreatableFileRaisesTheCreateError) {
    // Parent directories that do not exist make the create fail with ENOENT, and the message ends
    // with that error's system text.
    const QString name = path("no/such/dir/p.bin");
    try {
        SavePictureFile(name, Pattern());
        ADD_FAILURE() << "saved";
    } catch (const ui::Error& e) {
        EXPECT_EQ(e.message(), "Cannot create file " + name + ": " +
                                   QString::fromLocal8Bit(std::strerror(ENOENT)));
    }
}

// A save that fails half-way (here: the file size limit cuts the write) must
// leave the old file as it was, not a truncated picture.
TEST_F(PictureFileTest, FailedWriteKeepsTheOldFile) {
    const QByteArray old(300, '\x55');
    writeFile("keep.bin", old);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ at its default action the process would be killed on passing the limit; with
    // the signal ignored, the write fails with EFBIG instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // 100 bytes is below the 255 a picture needs.
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString message;
    try {
        SavePictureFile(path("keep.bin"), Pattern());
    } catch (const ui::Error& e) {
        message = e.message();
    }
    // Restored before the checks, so the rest of this test and later tests run without the
    // 100-byte limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(message, "Stream write error: " + QString::fromLocal8Bit(std::strerror(EFBIG)));
    EXPECT_EQ(readFile("keep.bin"), old);
    // Only keep.bin remains: no partly written copy is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"keep.bin"});
}

}  // namespace
}  // namespace veltrope
