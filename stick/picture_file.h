// The picture file: the 255 column bytes as a raw dump, the same bytes the
// stick keeps in its EEPROM, so a general device programmer can use the file.
#pragma once

#include <QString>

#include "picture.h"

namespace veltrope {

// Filter and extension of the load and save dialogs.
QString PictureFileFilter();
inline constexpr const char* kPictureFileExtension = "bin";

// Puts the file's first bytes (at most 255) into columns 0, 1, ...; columns the
// file has no byte for keep their value. The picture changes only once the file
// was read, so a failed load leaves it as it was. Throws ui::Error.
void LoadPictureFile(const QString& path, Picture& picture);

// Writes exactly 255 bytes, in one piece: a failed save never costs the old
// file, which keeps its mode; through a symbolic link the file it points at
// is written. Throws ui::Error with the system's reason.
void SavePictureFile(const QString& path, const Picture& picture);

}  // namespace veltrope
