#include "picture_file.h"

#include <QFile>
#include <QFileInfo>

#include "app_shell.h"
#include "atomic_save.h"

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
