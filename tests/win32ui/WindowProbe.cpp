// Asks a running Vantrel window, from another process, what a person cannot
// read off the screen reliably: the size the window keeps when asked to
// shrink, and the state of its list.
//
//   WindowProbe minsize TITLE   prints the outer size after asking for 300 x 200
//   WindowProbe layout TITLE    prints the outer place and size, the height of
//                               the list's first row, its three column widths,
//                               and the height of the toolbar's buttons
//   WindowProbe list TITLE      prints the list's row count, selected row, top row
//   WindowProbe cell TITLE ROW COLUMN   prints the text the list shows there
//   WindowProbe status TITLE    prints the status bar's text, and on a line
//                               of its own the name the list gives itself
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Memory in the window's process, for the requests whose answer the list
// writes at an address of the caller's.
class TRemote {
public:
    TRemote(HWND Window, SIZE_T Size)
    {
        DWORD ProcessId = 0;
        GetWindowThreadProcessId(Window, &ProcessId);
        FProcess = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, ProcessId);
        if (FProcess)
            FAddress = static_cast<char*>(
                VirtualAllocEx(FProcess, nullptr, Size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    }
    ~TRemote()
    {
        if (FAddress)
            VirtualFreeEx(FProcess, FAddress, 0, MEM_RELEASE);
        if (FProcess)
            CloseHandle(FProcess);
    }
    TRemote(const TRemote&) = delete;
    TRemote& operator=(const TRemote&) = delete;

    char* Address() const { return FAddress; }
    void Write(SIZE_T Offset, const void* Bytes, SIZE_T Size) const
    {
        WriteProcessMemory(FProcess, FAddress + Offset, Bytes, Size, nullptr);
    }
    void Read(SIZE_T Offset, void* Bytes, SIZE_T Size) const
    {
        ReadProcessMemory(FProcess, FAddress + Offset, Bytes, Size, nullptr);
    }

private:
    HANDLE FProcess = nullptr;
    char* FAddress = nullptr;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && !(argc == 5 && std::strcmp(argv[1], "cell") == 0)) {
        std::fprintf(stderr, "usage: WindowProbe minsize|layout|list|status TITLE, or cell TITLE ROW COLUMN\n");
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
    if (std::strcmp(argv[1], "layout") == 0) {
        HWND List = FindWindowExA(Window, nullptr, WC_LISTVIEWA, nullptr);
        HWND ToolBar = FindWindowExA(Window, nullptr, TOOLBARCLASSNAMEA, nullptr);
        TRemote Remote(Window, sizeof(RECT));
        if (!List || !ToolBar || !Remote.Address()) {
            std::fprintf(stderr, "cannot reach the list and the toolbar\n");
            return 1;
        }
        RECT Outer{};
        GetWindowRect(Window, &Outer);
        RECT Row{};
        Row.left = LVIR_BOUNDS;
        Remote.Write(0, &Row, sizeof Row);
        SendMessageA(List, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(Remote.Address()));
        Remote.Read(0, &Row, sizeof Row);
        const auto ButtonSize = static_cast<DWORD>(SendMessageA(ToolBar, TB_GETBUTTONSIZE, 0, 0));
        std::printf("%ld %ld %ld %ld %ld", Outer.left, Outer.top, Outer.right - Outer.left, Outer.bottom - Outer.top,
                    Row.bottom - Row.top);
        for (int Column = 0; Column < 3; ++Column)
            std::printf(" %ld", static_cast<long>(SendMessageA(List, LVM_GETCOLUMNWIDTH, Column, 0)));
        std::printf(" %u\n", static_cast<unsigned>(HIWORD(ButtonSize)));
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
        constexpr SIZE_T kText = 8192;
        TRemote Remote(Window, sizeof(LVITEMA) + kText);
        if (!List || !Remote.Address()) {
            std::fprintf(stderr, "cannot reach the list\n");
            return 1;
        }
        LVITEMA Item{};
        Item.iSubItem = std::atoi(argv[4]);
        Item.pszText = Remote.Address() + sizeof(LVITEMA);
        Item.cchTextMax = kText;
        Remote.Write(0, &Item, sizeof Item);
        const auto Length =
            SendMessageA(List, LVM_GETITEMTEXTA, std::atoi(argv[3]), reinterpret_cast<LPARAM>(Remote.Address()));
        static char Text[kText + 1];
        Remote.Read(sizeof(LVITEMA), Text, kText);
        std::fwrite(Text, 1, static_cast<std::size_t>(Length), stdout);
        return 0;
    }
    if (std::strcmp(argv[1], "status") == 0) {
        HWND List = FindWindowExA(Window, nullptr, WC_LISTVIEWA, nullptr);
        HWND Status = FindWindowExA(Window, nullptr, STATUSCLASSNAMEA, nullptr);
        constexpr SIZE_T kText = 8192;
        TRemote Remote(Window, kText);
        if (!List || !Status || !Remote.Address()) {
            std::fprintf(stderr, "cannot reach the status bar\n");
            return 1;
        }
        const auto Length = LOWORD(SendMessageA(Status, SB_GETTEXTLENGTHA, 0, 0));
        if (Length >= kText) {
            std::fprintf(stderr, "a status of %u bytes\n", static_cast<unsigned>(Length));
            return 1;
        }
        SendMessageA(Status, SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(Remote.Address()));
        static char Text[kText];
        Remote.Read(0, Text, Length);
        std::fwrite(Text, 1, Length, stdout);
        char Name[256] = {};
        GetWindowTextA(List, Name, sizeof Name);
        std::printf("\n%s\n", Name);
        return 0;
    }
    std::fprintf(stderr, "unknown request %s\n", argv[1]);
    return 2;
}
