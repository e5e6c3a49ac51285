// The window's pictures, from the program's resources.
#pragma once

#include <QIcon>
#include <QImage>
#include <QList>

#include <initializer_list>

// A picture decoded at each of its sizes, not yet an icon. Decoding needs no
// display (a QImage, not a QPixmap), so the window's start does it on
// another thread while Qt connects to the display.
using TPictureSizes = QList<QImage>;

// The picture Name at each of Sizes (pixels, from :/images/Name-Size.png);
// a size that cannot be read is left out. Safe on any thread, before the
// application exists too.
TPictureSizes DecodeResourcePicture(const char* Name, std::initializer_list<int> Sizes);

// The sizes as one QIcon: Qt picks the size that fits the screen's scale,
// with no theme search. On the GUI thread only.
QIcon IconOf(TPictureSizes Sizes);
