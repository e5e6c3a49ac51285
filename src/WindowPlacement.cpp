/*
 * Fits a wanted rectangle to the available area one axis at a time, capping the length before the
 * start is worked out from it.
 */
#include "WindowPlacement.h"

#include <algorithm>

namespace {

// Start and length along one axis, kept within [From, From + Room).
void Fit(int& Start, int& Length, int From, int Room)
{
    Length = std::min(Length, std::max(Room, 0));
    // Start 900, Length 300 in 0 to 1000 gives 700; a Start below From becomes From.
    Start = std::max(std::min(Start, From + Room - Length), From);
}

} // namespace

TWindowPlacement PlaceWindow(const TWindowRect& Wanted, int MinWidth, int MinHeight, const TWindowRect& Available)
{
    TWindowPlacement Placement{Wanted, std::min(MinWidth, std::max(Available.Width, 0)),
                               std::min(MinHeight, std::max(Available.Height, 0))};
    Fit(Placement.Window.Left, Placement.Window.Width, Available.Left, Available.Width);
    Fit(Placement.Window.Top, Placement.Window.Height, Available.Top, Available.Height);
    return Placement;
}
