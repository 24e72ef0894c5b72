#pragma once

#include <QString>

class QWidget;

// True for a name with one of the picture extensions the program opens
// (jpg, png, tga, in any case).
bool hasPictureExtension(const QString &path);

// The modal open panel, limited to JPEG, PNG and TGA files. A name outside
// the filter typed into it is refused with a message and the panel stays
// open. Returns the chosen path, or an empty string when cancelled.
QString runPictureOpenPanel(QWidget *parent);
