// Where a window opens: its usual place and size where they fit the
// screen's free area, else within it, with a minimum no larger than it.
#include "WindowPlacement.h"

#include <gtest/gtest.h>

namespace {

struct TPlacementCase {
    const char* What;
    TWindowRect Available;
    TWindowRect Window;  // where it goes
    int MinWidth, MinHeight;
};

// The usual place and size of the window at twice its size (a 2x scale or
// 192 pixels per inch): 384, 206, 1152 x 874, as its minimum.
constexpr TWindowRect Wanted{384, 206, 1152, 874};

const TPlacementCase Cases[] = {
    {"a screen that holds it", {0, 0, 1920, 1200}, {384, 206, 1152, 874}, 1152, 874},
    {"exactly", {0, 0, 1536, 1080}, {384, 206, 1152, 874}, 1152, 874},
    {"too short for its place: moved up, its size kept", {0, 0, 1600, 1000}, {384, 126, 1152, 874}, 1152, 874},
    {"too narrow for its place: moved left", {0, 0, 1280, 1200}, {128, 206, 1152, 874}, 1152, 874},
    {"lower than it: as high as the area, at its top", {0, 0, 1600, 800}, {384, 0, 1152, 800}, 1152, 800},
    {"smaller both ways", {0, 0, 1024, 768}, {0, 0, 1024, 768}, 1024, 768},
    {"a panel above and at the left", {60, 40, 1540, 760}, {384, 40, 1152, 760}, 1152, 760},
    {"a second screen to the right", {1920, 0, 1280, 1024}, {1920, 150, 1152, 874}, 1152, 874},
    {"an area that is nothing", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0},
};

TEST(WindowPlacement, KeepsItsPlaceAndSizeWhereTheyFitElseFitsTheArea)
{
    for (const TPlacementCase& Case : Cases) {
        const TWindowPlacement Got = PlaceWindow(Wanted, Wanted.Width, Wanted.Height, Case.Available);
        EXPECT_EQ(Got.Window.Left, Case.Window.Left) << Case.What;
        EXPECT_EQ(Got.Window.Top, Case.Window.Top) << Case.What;
        EXPECT_EQ(Got.Window.Width, Case.Window.Width) << Case.What;
        EXPECT_EQ(Got.Window.Height, Case.Window.Height) << Case.What;
        EXPECT_EQ(Got.MinWidth, Case.MinWidth) << Case.What;
        EXPECT_EQ(Got.MinHeight, Case.MinHeight) << Case.What;
    }
}

} // namespace
