#include "picture_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>

#include "app_shell.h"

namespace veltrope {

QString PictureFileFilter() {
    return QStringLiteral("Двоичные файлы PonyProg(*.bin)|*.bin|Все файлы (*.*)|*.*");
}

void LoadPictureFile(const QString& path, Picture& picture) {
    const QString cannotOpen = QStringLiteral("Cannot open file %1").arg(path);
    // A directory holds no picture; refuse it by name before any read is tried.
    if (QFileInfo(path).isDir()) throw ui::Error(cannotOpen);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw ui::Error(cannotOpen);
    // Only the first 255 bytes count, however large the file is.
    const QByteArray data = file.read(kColumns);
    if (data.isEmpty() && file.error() != QFileDevice::NoError)
        throw ui::Error(QStringLiteral("Stream read error"));
    for (int i = 0; i < data.size(); ++i) picture.SetColumn(static_cast<std::uint8_t>(data[i]), i);
}

void SavePictureFile(const QString& path, const Picture& picture) {
    const QString cannotCreate = QStringLiteral("Cannot create file %1").arg(path);
    const QFileInfo target(path);
    if (target.isDir()) throw ui::Error(cannotCreate);
    // Written with plain calls: every count is checked, and a short write
    // (a full disk, a size limit) fails the save instead of passing for done.
    QByteArray temp = QFile::encodeName(target.absoluteDir().filePath(
        QStringLiteral(".") + target.fileName() + QStringLiteral(".XXXXXX")));
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) throw ui::Error(cannotCreate);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    bool ok = ::fchmod(fd, 0666 & ~mask) == 0;
    const auto& bytes = picture.bytes();
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<std::size_t>(n);
    }
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(temp.constData());
        throw ui::Error(QStringLiteral("Stream write error"));
    }
    if (::rename(temp.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
        ::unlink(temp.constData());
        throw ui::Error(cannotCreate);
    }
}

}  // namespace veltrope
