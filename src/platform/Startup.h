// What each program does before anything else. One implementation per
// platform.
#pragma once

// On Windows: later DLL loads look in the system folder only, never in the
// program's folder or the current one; on a console, standard error shows
// the program's text in its code page. Nothing on Linux.
void StartProgram();
