// The window's pictures, from the program's resources.
#pragma once

#include <QIcon>

#include <initializer_list>

// The picture Name at each of Sizes (pixels, from :/images/Name-Size.argb,
// drawn and decoded when building: see picture-pixels), as one QIcon: Qt
// picks the size that fits the screen's scale, with no theme search. A size
// that is not there whole is left out. Nothing is decoded: each pixmap is
// a copy of the pixels the program holds. On the GUI thread only.
QIcon ResourceIcon(const char* Name, std::initializer_list<int> Sizes);
