// The window's pictures, from the program's resources.
#pragma once

#include <QIcon>

#include <initializer_list>

// The picture Name as a QIcon, drawn at each of Sizes (pixels, from
// :/images/Name-Size.png): Qt picks the size that fits the screen's scale,
// with no theme search. A picture that cannot be read is left out.
QIcon ResourcePicture(const char* Name, std::initializer_list<int> Sizes);
