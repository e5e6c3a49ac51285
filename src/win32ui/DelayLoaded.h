// The common controls, the file dialog and the shell, loaded when first
// called, never imported. None is one of Windows' known DLLs, and what they
// load in turn (uxtheme, version, winspool...) would be looked for beside
// the program at start; called after StartProgram, they come from the system
// folder (comctl32 6 from the side-by-side store the manifest names), with
// all they load.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

namespace DelayLoaded {

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* Controls);
HIMAGELIST ImageList_Create(int Width, int Height, UINT Flags, int Initial, int Grow);
int ImageList_Add(HIMAGELIST List, HBITMAP Image, HBITMAP Mask);
BOOL ImageList_Destroy(HIMAGELIST List);
BOOL GetOpenFileNameA(OPENFILENAMEA* Box);
void DragAcceptFiles(HWND Window, BOOL Accept);
UINT DragQueryFileA(HDROP Drop, UINT File, LPSTR Name, UINT Size);
void DragFinish(HDROP Drop);

} // namespace DelayLoaded
