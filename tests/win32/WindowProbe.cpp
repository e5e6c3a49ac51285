// Asks a running Vantrel window, from another process, what a person cannot
// read off the screen reliably: the size the window keeps when asked to
// shrink, and the state of its list.
//
//   WindowProbe minsize TITLE   prints the outer size after asking for 300 x 200
//   WindowProbe list TITLE      prints the list's row count, selected row, top row
//   WindowProbe cell TITLE ROW COLUMN   prints the text the list shows there
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 3 && !(argc == 5 && std::strcmp(argv[1], "cell") == 0)) {
        std::fprintf(stderr, "usage: WindowProbe minsize|list TITLE, or cell TITLE ROW COLUMN\n");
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
    if (std::strcmp(argv[1], "cell") == 0) {
        // The list fills a buffer of the caller's: it has to lie in the
        // window's own process.
        HWND List = FindWindowExA(Window, nullptr, WC_LISTVIEWA, nullptr);
        DWORD ProcessId = 0;
        GetWindowThreadProcessId(Window, &ProcessId);
        HANDLE Process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, ProcessId);
        if (!List || !Process) {
            std::fprintf(stderr, "cannot reach the list\n");
            return 1;
        }
        constexpr SIZE_T kText = 8192;
        auto* Remote = static_cast<char*>(
            VirtualAllocEx(Process, nullptr, sizeof(LVITEMA) + kText, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        LVITEMA Item{};
        Item.iSubItem = std::atoi(argv[4]);
        Item.pszText = Remote + sizeof(LVITEMA);
        Item.cchTextMax = kText;
        WriteProcessMemory(Process, Remote, &Item, sizeof Item, nullptr);
        const auto Length = SendMessageA(List, LVM_GETITEMTEXTA, std::atoi(argv[3]), reinterpret_cast<LPARAM>(Remote));
        static char Text[kText + 1];
        ReadProcessMemory(Process, Remote + sizeof(LVITEMA), Text, kText, nullptr);
        VirtualFreeEx(Process, Remote, 0, MEM_RELEASE);
        CloseHandle(Process);
        std::fwrite(Text, 1, static_cast<std::size_t>(Length), stdout);
        return 0;
    }
    std::fprintf(stderr, "unknown request %s\n", argv[1]);
    return 2;
}
