#include "picture_file.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QFile>

#include "app_shell.h"
#include "atomic_save.h"
#include "regular_file.h"

namespace veltrope {

QString PictureFileFilter() {
    return QCoreApplication::translate("veltrope",
                                       "Двоичные файлы PonyProg(*.bin)|*.bin|Все файлы (*.*)|*.*");
}

void LoadPictureFile(const QString& path, Picture& picture) {
    // Anything but a regular file holds no picture, and a FIFO or a device
    // would keep the window waiting; all are refused as a missing file is.
    const files::OpenedFile opened = files::OpenRegularFile(QFile::encodeName(path).toStdString());
    if (!opened) throw ui::Error(QStringLiteral("Cannot open file %1").arg(path));
    // Only the first 255 bytes count, however large the file is.
    std::uint8_t data[kColumns];
    int error = 0;
    const std::size_t size = files::ReadUpTo(opened.fd, data, sizeof data, &error);
    ::close(opened.fd);
    if (error) throw ui::Error(QStringLiteral("Stream read error"));
    for (std::size_t i = 0; i < size; ++i) picture.SetColumn(data[i], static_cast<int>(i));
}

void SavePictureFile(const QString& path, const Picture& picture) {
    const auto& bytes = picture.bytes();
    const files::SaveResult saved =
        files::SaveFile(QFile::encodeName(path).toStdString(), bytes.data(), bytes.size());
    if (saved) return;
    const QString reason = QString::fromLocal8Bit(saved.systemText.c_str());
    if (saved.failedStep == files::SaveResult::Step::Write)
        throw ui::Error(QStringLiteral("Stream write error: %1").arg(reason));
    throw ui::Error(QStringLiteral("Cannot create file %1: %2").arg(path, reason));
}

}  // namespace veltrope
