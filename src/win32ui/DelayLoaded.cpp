#include "DelayLoaded.h"

#include "platform/win32/SystemLibrary.h"

namespace DelayLoaded {

namespace {

// The function Name of Dll: loaded by name, as the search allows since
// start; null, said once, when it is missing.
template <typename TFunction>
TFunction* Find(const char* Dll, const char* Name)
{
    wchar_t Wide[32] = {};
    for (int At = 0; Dll[At] && At < 31; ++At)
        Wide[At] = static_cast<wchar_t>(Dll[At]);
    const HMODULE Module = LoadLibraryW(Wide);
    auto* Function = Module ? reinterpret_cast<TFunction*>(reinterpret_cast<void*>(GetProcAddress(Module, Name)))
                            : nullptr;
    if (!Function)
        SystemLibrary::ReportMissing(Dll, Name, "the window cannot do this");
    return Function;
}

} // namespace

// Each function found on its first call and kept; a missing one answers
// as the function does when it fails.
#define VANTREL_DELAY_LOADED(Dll, Function, Failed, ...)                                  \
    static auto* const Found = Find<decltype(::Function)>(Dll, #Function);                \
    return Found ? Found(__VA_ARGS__) : Failed

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* Controls)
{
    VANTREL_DELAY_LOADED("comctl32.dll", InitCommonControlsEx, FALSE, Controls);
}

HIMAGELIST ImageList_Create(int Width, int Height, UINT Flags, int Initial, int Grow)
{
    VANTREL_DELAY_LOADED("comctl32.dll", ImageList_Create, nullptr, Width, Height, Flags, Initial, Grow);
}

int ImageList_Add(HIMAGELIST List, HBITMAP Image, HBITMAP Mask)
{
    VANTREL_DELAY_LOADED("comctl32.dll", ImageList_Add, -1, List, Image, Mask);
}

BOOL ImageList_Destroy(HIMAGELIST List)
{
    VANTREL_DELAY_LOADED("comctl32.dll", ImageList_Destroy, FALSE, List);
}

BOOL GetOpenFileNameA(OPENFILENAMEA* Box)
{
    VANTREL_DELAY_LOADED("comdlg32.dll", GetOpenFileNameA, FALSE, Box);
}

void DragAcceptFiles(HWND Window, BOOL Accept)
{
    static auto* const Found = Find<decltype(::DragAcceptFiles)>("shell32.dll", "DragAcceptFiles");
    if (Found)
        Found(Window, Accept);
}

UINT DragQueryFileA(HDROP Drop, UINT File, LPSTR Name, UINT Size)
{
    VANTREL_DELAY_LOADED("shell32.dll", DragQueryFileA, 0u, Drop, File, Name, Size);
}

void DragFinish(HDROP Drop)
{
    static auto* const Found = Find<decltype(::DragFinish)>("shell32.dll", "DragFinish");
    if (Found)
        Found(Drop);
}

} // namespace DelayLoaded
