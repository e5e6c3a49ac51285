// The pixel density a window is shown at, on every Windows from 7 on: the
// window's own where the system knows it (Windows 10 1607 and later), the
// screen's otherwise. Sizes are given at 96 pixels per inch and scaled.
#pragma once

#include <windows.h>

inline constexpr UINT kDefaultDpi = 96;

// The pixels per inch Window is shown at.
UINT WindowDpi(HWND Window);
// GetSystemMetrics at Dpi, where the system can tell; else at its own.
int SystemMetric(int Index, UINT Dpi);
// The title bars', menus' and message boxes' fonts and sizes at Dpi, where
// the system can tell; else at its own.
NONCLIENTMETRICSW NonClientMetrics(UINT Dpi);
