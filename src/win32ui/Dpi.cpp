/*
 * Looks up user32's per-density calls by name, keeps each result in a function-local static from
 * first use on, and falls back to the older calls, which take no density.
 */
#include "Dpi.h"

namespace {

// The functions that Windows 7 lacks, looked up at run time.
template <typename TFunction>
TFunction User32(const char* Name)
{
    // Null when user32 has no such export, so a caller must test the pointer before calling
    // through it.
    return reinterpret_cast<TFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), Name)));
}

using TGetDpiForWindow = UINT(WINAPI*)(HWND);
using TGetSystemMetricsForDpi = int(WINAPI*)(int, UINT);
using TSystemParametersInfoForDpi = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);

} // namespace

UINT WindowDpi(HWND Window)
{
    static const auto GetDpiForWindow = User32<TGetDpiForWindow>("GetDpiForWindow");
    if (GetDpiForWindow) {
        // Zero means the call failed, as for an invalid window; the device context below is then
        // asked instead.
        if (const UINT Dpi = GetDpiForWindow(Window))
            return Dpi;
    }
    UINT Dpi = 0;
    if (HDC Screen = GetDC(Window)) {
        Dpi = static_cast<UINT>(GetDeviceCaps(Screen, LOGPIXELSX));
        ReleaseDC(Window, Screen);
    }
    return Dpi ? Dpi : kDefaultDpi;
}

int SystemMetric(int Index, UINT Dpi)
{
    static const auto GetSystemMetricsForDpi = User32<TGetSystemMetricsForDpi>("GetSystemMetricsForDpi");
    return GetSystemMetricsForDpi ? GetSystemMetricsForDpi(Index, Dpi) : GetSystemMetrics(Index);
}

NONCLIENTMETRICSW NonClientMetrics(UINT Dpi)
{
    static const auto SystemParametersInfoForDpi = User32<TSystemParametersInfoForDpi>("SystemParametersInfoForDpi");
    NONCLIENTMETRICSW Metrics{};
    // The system checks the size to tell the structure's version, so it must be set before either
    // call.
    Metrics.cbSize = sizeof Metrics;
    if (!SystemParametersInfoForDpi ||
        !SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof Metrics, &Metrics, 0, Dpi))
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof Metrics, &Metrics, 0);
    return Metrics;
}
