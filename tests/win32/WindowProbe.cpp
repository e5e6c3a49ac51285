// Asks a running Vantrel window, from another process, what a person cannot
// read off the screen reliably: the size the window keeps when asked to
// shrink, and the state of its list.
//
//   WindowProbe minsize TITLE   prints the outer size after asking for 300 x 200
//   WindowProbe list TITLE      prints the list's row count, selected row, top row
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: WindowProbe minsize|list TITLE\n");
        return 2;
    }
    HWND Window = FindWindowA(nullptr, argv[2]);
    if (!Window) {
        std::fprintf(stderr, "no window titled %s\n", argv[2]);
        return 1;
    }
    if (std::strcmp(argv[1], "minsize") == 0) {
        RECT Before{};
        GetWindowRect(Window, &Before);
        SetWindowPos(Window, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        RECT After{};
        GetWindowRect(Window, &After);
        SetWindowPos(Window, nullptr, 0, 0, Before.right - Before.left, Before.bottom - Before.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        std::printf("%ld %ld\n", After.right - After.left, After.bottom - After.top);
        return 0;
    }
    if (std::strcmp(argv[1], "list") == 0) {
        HWND List = FindWindowExA(Window, nullptr, WC_LISTVIEWA, nullptr);
        if (!List) {
            std::fprintf(stderr, "no list in the window\n");
            return 1;
        }
        const LRESULT Count = SendMessageA(List, LVM_GETITEMCOUNT, 0, 0);
        const LRESULT Selected = SendMessageA(List, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
        const LRESULT Top = SendMessageA(List, LVM_GETTOPINDEX, 0, 0);
        std::printf("%ld %ld %ld\n", static_cast<long>(Count), static_cast<long>(Selected), static_cast<long>(Top));
        return 0;
    }
    std::fprintf(stderr, "unknown request %s\n", argv[1]);
    return 2;
}
