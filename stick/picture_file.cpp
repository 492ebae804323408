#include "picture_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw ui::Error(QStringLiteral("Cannot create file %1").arg(path));
    const auto& bytes = picture.bytes();
    const qint64 written = file.write(reinterpret_cast<const char*>(bytes.data()), kColumns);
    if (written != kColumns) {
        file.cancelWriting();
        file.commit();  // drops the temporary file; the old one stays untouched
        throw ui::Error(QStringLiteral("Stream write error"));
    }
    if (!file.commit()) throw ui::Error(QStringLiteral("Stream write error"));
}

}  // namespace veltrope
