// Where a window opens: at its usual place and size where the screen's free
// area holds them, else within that area. Both windows place themselves so,
// each in its own pixels. No GUI library here.
#pragma once

struct TWindowRect {
    int Left, Top, Width, Height;
};

struct TWindowPlacement {
    TWindowRect Window;
    int MinWidth, MinHeight;
};

// Wanted (the window's usual place and outer size) and its minimum outer
// size, as they are where Available (the screen less its panels or
// taskbar) holds them; else the window is moved into Available and made no
// larger than it, and so is its minimum: a window is never bigger than the
// screen it opens on, nor kept from being made as small as it.
TWindowPlacement PlaceWindow(const TWindowRect& Wanted, int MinWidth, int MinHeight, const TWindowRect& Available);
