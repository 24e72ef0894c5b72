#pragma once

#include "settings/Settings.h"
#include "picture/Picture.h"

#include <QImage>
#include <QSize>

struct CommandLine;

// The first frame the window would show for the picture with these
// settings (the turntable at its start angle, no detail region), drawn by
// the board view's own frame routine into an off-screen framebuffer of
// `size` device pixels. Needs a QApplication on a display with OpenGL; shows
// no window. A null image and the reason when it cannot be drawn.
QImage renderFirstFrame(const PictureRef &picture, const Settings &settings, QSize size, QString *failure);

// Runs --snapshot: renders the picture with the stored settings and the
// board options given, and writes the PNG file. Returns the exit status.
int runSnapshot(const CommandLine &commandLine);
