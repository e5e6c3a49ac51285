#include "platform/win32/SystemLibrary.h"

#include <string>
#include <windows.h>

namespace SystemLibrary {

namespace {

// In kernel32 since Windows 8, and on Windows 7 with update KB2533623,
// which also brought LoadLibraryEx's LOAD_LIBRARY_SEARCH_ flags.
using TSetDefaultDllDirectories = BOOL(WINAPI*)(DWORD);

TSetDefaultDllDirectories SetDefaultDllDirectoriesFunction()
{
    return reinterpret_cast<TSetDefaultDllDirectories>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
}

HMODULE LoadFromSystemFolder(const char* Dll)
{
    std::wstring Name;
    for (const char* At = Dll; *At; ++At)
        Name += static_cast<wchar_t>(*At);
    if (SetDefaultDllDirectoriesFunction())
        return LoadLibraryExW(Name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // A Windows 7 without that update: the full path; the DLL's own
    // dependencies are then looked for in its folder first.
    wchar_t Folder[MAX_PATH];
    const UINT Length = GetSystemDirectoryW(Folder, MAX_PATH);
    if (Length == 0 || Length >= MAX_PATH)
        return nullptr;
    const std::wstring Path = std::wstring(Folder, Length) + L"\\" + Name;
    return LoadLibraryExW(Path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void (*MissingReporter)(const std::string& Line) = nullptr;

// The program's file name without its folder and ".exe", as its lines
// start.
std::string ProgramName()
{
    char Path[MAX_PATH * 4];
    const DWORD Length = GetModuleFileNameA(nullptr, Path, sizeof Path);
    std::string Name(Path, Length < sizeof Path ? Length : 0);
    Name.erase(0, Name.find_last_of("\\/") + 1);
    if (Name.size() > 4 && _stricmp(Name.c_str() + Name.size() - 4, ".exe") == 0)
        Name.resize(Name.size() - 4);
    return Name;
}

} // namespace

void RestrictDllSearch()
{
    if (const auto SetDefaults = SetDefaultDllDirectoriesFunction())
        SetDefaults(LOAD_LIBRARY_SEARCH_SYSTEM32);
    SetDllDirectoryW(L"");
}

void* Function(const char* Dll, const char* Name)
{
    const HMODULE Module = LoadFromSystemFolder(Dll);
    return Module ? reinterpret_cast<void*>(GetProcAddress(Module, Name)) : nullptr;
}

void ReportMissing(const char* Dll, const char* Name, const char* Feature)
{
    const std::string Line =
        std::string(Dll) + " (" + Name + ") is missing from this Windows' system folder: " + Feature;
    if (MissingReporter) {
        MissingReporter(Line);
        return;
    }
    const std::string Text = ProgramName() + ": " + Line + "\n";
    DWORD Wrote = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), Text.data(), static_cast<DWORD>(Text.size()), &Wrote, nullptr);
}

void SetMissingReporter(void (*Reporter)(const std::string& Line))
{
    MissingReporter = Reporter;
}

} // namespace SystemLibrary
