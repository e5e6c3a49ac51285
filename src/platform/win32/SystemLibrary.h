// DLLs of the system's that are not among its known DLLs (dbghelp, bcrypt):
// loaded from the system folder only, when first needed, never from the
// program's folder or the current one, where anyone may have put a DLL of
// that name. No <windows.h> here.
#pragma once

#include <string>

namespace SystemLibrary {

// What a program does first: later loads by name look in the system folder
// only, and the current folder is out of the search.
void RestrictDllSearch();

// The function Name of the system DLL Dll ("dbghelp.dll"), loading the DLL
// from the system folder; null when the DLL or the function is missing.
// Callers keep the answer: each call loads the DLL again.
void* Function(const char* Dll, const char* Name);

// Says in one line that Feature does not run on this Windows because Dll or
// its function Name is missing: on standard error, or through the reporter
// a program without one (the window) has set.
void ReportMissing(const char* Dll, const char* Name, const char* Feature);
void SetMissingReporter(void (*Reporter)(const std::string& Line));

} // namespace SystemLibrary
