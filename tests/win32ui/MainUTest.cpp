// The Windows window in process: the texts its list shows, the tip of a
// row, Copy through the clipboard, a file dropped on it, its sizes at
// other pixel densities, and its message boxes.
#include "MainU.h"

#include "PeImageBuilder.h"
#include "WindowFixtures.h"
#include "resource.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

class Win32Window : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        INITCOMMONCONTROLSEX Controls{sizeof Controls, ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES};
        InitCommonControlsEx(&Controls);
    }

    // CppNames() and a name of bytes the code page may not hold. In name
    // table order: "?bar...", "G\\\xE9\x81a", "Plain", "_ZN...".
    std::string WriteCppNames()
    {
        TImageSpec Spec = CppNames();
        Spec.Exports.push_back({"G\\\xE9\x81" "a", 0x100C});
        return BuildImage(Spec).WriteTo(Dir / "cpp.dll").string();
    }

    std::string Cell(int Row, int Column) const
    {
        char Text[512] = {};
        LVITEMA Item{};
        Item.iSubItem = Column;
        Item.pszText = Text;
        Item.cchTextMax = sizeof Text;
        SendMessageA(Form.ListView, LVM_GETITEMTEXTA, Row, reinterpret_cast<LPARAM>(&Item));
        return Text;
    }

    // What the window answers when the list asks for a row's tip.
    std::string Tip(int Row)
    {
        char Text[512] = {};
        NMLVGETINFOTIPA Request{};
        Request.hdr.hwndFrom = Form.ListView;
        Request.hdr.code = LVN_GETINFOTIPA;
        Request.pszText = Text;
        Request.cchTextMax = sizeof Text;
        Request.iItem = Row;
        SendMessageA(Form.Handle, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&Request));
        return Text;
    }

    void Select(int Row)
    {
        LVITEMA State{};
        State.stateMask = LVIS_SELECTED;
        State.state = LVIS_SELECTED;
        SendMessageA(Form.ListView, LVM_SETITEMSTATE, Row, reinterpret_cast<LPARAM>(&State));
    }

    static std::string Clipboard()
    {
        std::string Text;
        if (!OpenClipboard(nullptr))
            return "(clipboard busy)";
        if (HANDLE Data = GetClipboardData(CF_TEXT)) {
            Text = static_cast<const char*>(GlobalLock(Data));
            GlobalUnlock(Data);
        }
        CloseClipboard();
        return Text;
    }

    // Names enough to scroll through at any size: N0000, N0001, ...
    std::string WriteManyNames(int Count)
    {
        TImageSpec Spec;
        for (int Name = 0; Name < Count; ++Name) {
            char Text[16];
            std::snprintf(Text, sizeof Text, "N%04d", Name);
            Spec.Exports.push_back({Text, static_cast<std::uint32_t>(0x1000 + 4 * Name)});
        }
        return BuildImage(Spec).WriteTo(Dir / "many.dll").string();
    }

    // What the window's size, font and pictures are.
    struct TLayout {
        RECT Window;
        MINMAXINFO Limits;
        int FontHeight, PictureSize, SeparatorWidth, RowHeight;
        int Columns[3];
        int EightDigits;  // "DDDDDDDD" in the list's font
    };

    TLayout Layout() const
    {
        TLayout Now{};
        GetWindowRect(Form.Handle, &Now.Window);
        SendMessageA(Form.Handle, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&Now.Limits));
        const auto Font = reinterpret_cast<HFONT>(SendMessageA(Form.ListView, WM_GETFONT, 0, 0));
        LOGFONTA Described{};
        GetObjectA(Font, sizeof Described, &Described);
        Now.FontHeight = Described.lfHeight;
        int Height = 0;
        ImageList_GetIconSize(reinterpret_cast<HIMAGELIST>(SendMessageA(Form.ToolBar1, TB_GETIMAGELIST, 0, 0)),
                              &Now.PictureSize, &Height);
        TBBUTTON Separator{};
        SendMessageA(Form.ToolBar1, TB_GETBUTTON, 1, reinterpret_cast<LPARAM>(&Separator));
        Now.SeparatorWidth = Separator.fsStyle & BTNS_SEP ? Separator.iBitmap : -1;
        RECT Row{};
        Row.left = LVIR_BOUNDS;
        SendMessageA(Form.ListView, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&Row));
        Now.RowHeight = Row.bottom - Row.top;
        for (int Column = 0; Column < 3; ++Column)
            Now.Columns[Column] = static_cast<int>(SendMessageA(Form.ListView, LVM_GETCOLUMNWIDTH, Column, 0));
        HDC Screen = GetDC(Form.ListView);
        const HGDIOBJ Old = SelectObject(Screen, Font);
        SIZE Digits{};
        GetTextExtentPoint32A(Screen, "DDDDDDDD", 8, &Digits);
        SelectObject(Screen, Old);
        ReleaseDC(Form.ListView, Screen);
        Now.EightDigits = Digits.cx;
        return Now;
    }

    std::string Title() const
    {
        char Text[1024] = {};
        GetWindowTextA(Form.Handle, Text, sizeof Text);
        return Text;
    }

    TTempDir Dir;
    TForm1 Form{GetModuleHandleA(nullptr)};
};

TEST_F(Win32Window, NamesShowEveryByteInTheAnsiCodePage)
{
    Form.MainForm.OpenDll(WriteCppNames());
    ASSERT_EQ(SendMessageA(Form.ListView, LVM_GETITEMCOUNT, 0, 0), 4);
    EXPECT_EQ(Cell(0, 0), "00001004");
    EXPECT_EQ(Cell(0, 1), "2");
    EXPECT_EQ(Cell(2, 2), "Plain");
    if (GetACP() != 1252)
        GTEST_SKIP() << "the bytes below are those of code page 1252, not " << GetACP();
    // E9 is e acute there; 81 is no character; a backslash is doubled.
    EXPECT_EQ(Cell(1, 2), "G\\\\\xE9\\x81" "a");
}

TEST_F(Win32Window, TheTipOfAMangledNameIsItUndecorated)
{
    Form.MainForm.OpenDll(WriteCppNames());
    EXPECT_EQ(Tip(3), "foo::bar(int)");
    // MSVC names go to the system's undecorator.
    EXPECT_NE(Tip(0).find("foo::bar(void)"), std::string::npos) << Tip(0);
    EXPECT_EQ(Tip(2), "");
    EXPECT_EQ(Tip(99), "");
}

TEST_F(Win32Window, CopyPutsTheSelectedRowOnTheClipboard)
{
    Form.MainForm.OpenDll(WriteCppNames());
    Select(3);
    SendMessageA(Form.Handle, WM_COMMAND, IDC_COPYROW, 0);
    EXPECT_EQ(Clipboard(), "00001000\t1\t_ZN3foo3barEi");
    SendMessageA(Form.Handle, WM_COMMAND, IDC_COPYUNDECORATED, 0);
    EXPECT_EQ(Clipboard(), "foo::bar(int)");
    Select(2);
    SendMessageA(Form.Handle, WM_COMMAND, IDC_COPYNAME, 0);
    EXPECT_EQ(Clipboard(), "Plain");
    // A name with nothing to undecorate leaves the clipboard alone.
    SendMessageA(Form.Handle, WM_COMMAND, IDC_COPYUNDECORATED, 0);
    EXPECT_EQ(Clipboard(), "Plain");
}

// The status bar, the forwarded rows drawn apart with their tip, and the
// context menu's switches.
TEST_F(Win32Window, TheStatusBarForwardersAndTheSwitches)
{
    auto Status = [&] {
        char Text[1024] = {};
        SendMessageA(Form.StatusBar, SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(Text));
        return std::string(Text);
    };
    EXPECT_EQ(Status(), "Open a DLL with Get functions... (Alt+G), or drop one on the window.");
    char ListName[64] = {};
    GetWindowTextA(Form.ListView, ListName, sizeof ListName);
    EXPECT_STREQ(ListName, "Exports");
    const std::string Path = BuildImage(LookAlikes()).WriteTo(Dir / "lookalikes.dll").string();
    Form.MainForm.OpenDll(Path);
    EXPECT_EQ(Status().rfind("test.dll; x86 PE32; 20 named exports, 2 forwarded, 1 by ordinal only; time stamp ", 0), 0u)
        << Status();
    ASSERT_EQ(SendMessageA(Form.ListView, LVM_GETITEMCOUNT, 0, 0), 20);
    auto RowOf = [&](const std::string& Shown) {
        for (int Row = 0; Row < 20; ++Row)
            if (Cell(Row, 2) == Shown)
                return Row;
        return -1;
    };
    const int Forwarded = RowOf("Forwarded"), Plain = RowOf("Plain"), Itanium = RowOf("_ZN3foo3barEi");
    ASSERT_GE(Forwarded, 0);
    ASSERT_GE(Plain, 0);
    ASSERT_GE(Itanium, 0);
    EXPECT_EQ(Tip(Forwarded), "Forwarded to NTDLL.RtlAcquireSRWLockExclusive");
    auto Draw = [&](int Row, COLORREF& Text) {
        NMLVCUSTOMDRAW Request{};
        Request.nmcd.hdr.hwndFrom = Form.ListView;
        Request.nmcd.hdr.code = NM_CUSTOMDRAW;
        Request.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
        Request.nmcd.dwItemSpec = static_cast<DWORD_PTR>(Row);
        Request.clrText = CLR_DEFAULT;
        const LRESULT Answer = SendMessageA(Form.Handle, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&Request));
        Text = Request.clrText;
        return Answer;
    };
    COLORREF Text = 0;
    EXPECT_EQ(Draw(Forwarded, Text), CDRF_NEWFONT);
    EXPECT_EQ(Text, GetSysColor(COLOR_GRAYTEXT)) << "a forwarded row is drawn muted";
    EXPECT_EQ(Draw(Plain, Text), CDRF_DODEFAULT);
    EXPECT_EQ(Text, CLR_DEFAULT);

    SendMessageA(Form.Handle, WM_COMMAND, IDC_UNDECORATED, 0);
    EXPECT_EQ(Cell(Itanium, 2), "foo::bar(int)");
    EXPECT_EQ(Tip(Itanium), "_ZN3foo3barEi");
    Select(Itanium);
    SendMessageA(Form.Handle, WM_COMMAND, IDC_COPYNAME, 0);
    EXPECT_EQ(Clipboard(), "foo::bar(int)");
    SendMessageA(Form.Handle, WM_COMMAND, IDC_UNDECORATED, 0);
    EXPECT_EQ(Cell(Itanium, 2), "_ZN3foo3barEi");

    SendMessageA(Form.Handle, WM_COMMAND, IDC_ORDINALONLY, 0);
    ASSERT_EQ(SendMessageA(Form.ListView, LVM_GETITEMCOUNT, 0, 0), 21);
    EXPECT_EQ(Cell(20, 0), "00001100");
    EXPECT_EQ(Cell(20, 2), "");
    SendMessageA(Form.Handle, WM_COMMAND, IDC_ORDINALONLY, 0);
    EXPECT_EQ(SendMessageA(Form.ListView, LVM_GETITEMCOUNT, 0, 0), 20);

    Select(Forwarded);
    SendMessageA(Form.Handle, WM_COMMAND, IDC_COPYFORWARDER, 0);
    EXPECT_EQ(Clipboard(), "NTDLL.RtlAcquireSRWLockExclusive");
}

// The ARM64X DLL linked from tests/arm64x (VANTREL_ARM64X_DLL): its native
// view at load; Ctrl+E, through the program's own keys (vantrel.exe's, in
// VANTREL_EXE), shows its EC view and then the native one again; a DLL
// without an EC view leaves Ctrl+E without effect.
TEST_F(Win32Window, CtrlEShowsTheEcViewOfAnArm64xDll)
{
    const char* Hybrid = std::getenv("VANTREL_ARM64X_DLL");
    const char* Program = std::getenv("VANTREL_EXE");
    if (!Hybrid || !*Hybrid || !Program || !*Program)
        GTEST_SKIP() << "no ARM64X DLL: clang-22 and lld-link-22 (clang-22, lld-22) link it";
    auto Status = [&] {
        char Text[1024] = {};
        SendMessageA(Form.StatusBar, SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(Text));
        return std::string(Text);
    };
    auto Names = [&] {
        std::string Shown;
        const auto Count = static_cast<int>(SendMessageA(Form.ListView, LVM_GETITEMCOUNT, 0, 0));
        for (int Row = 0; Row < Count; ++Row) {
            if (Row)
                Shown += ' ';
            Shown += Cell(Row, 2);
        }
        return Shown;
    };
    // The program's keys, and Ctrl+E pressed on the list as the message
    // loop hands it to them.
    HMODULE Resources = LoadLibraryExA(Program, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(Resources, nullptr) << Program;
    HACCEL Keys = LoadAcceleratorsA(Resources, MAKEINTRESOURCEA(IDA_MAIN));
    ASSERT_NE(Keys, nullptr);
    ACCEL Table[64];
    const int Count = CopyAcceleratorTableA(Keys, Table, 64);
    bool Listed = false;
    for (int Key = 0; Key < Count; ++Key)
        Listed = Listed || (Table[Key].key == 'E' && Table[Key].fVirt == (FVIRTKEY | FCONTROL) && Table[Key].cmd == IDC_ECVIEW);
    EXPECT_TRUE(Listed) << "Ctrl+E is not among the program's keys";
    auto PressCtrlE = [&] {
        BYTE State[256] = {};
        GetKeyboardState(State);
        State[VK_CONTROL] = 0x80;
        SetKeyboardState(State);
        MSG Key{};
        Key.hwnd = Form.ListView;
        Key.message = WM_KEYDOWN;
        Key.wParam = 'E';
        Key.lParam = 0x00120001;
        const bool Taken = TranslateAcceleratorA(Form.Handle, Keys, &Key);
        State[VK_CONTROL] = 0;
        SetKeyboardState(State);
        return Taken;
    };

    Form.MainForm.OpenDll(Hybrid);
    EXPECT_EQ(Names(), "NativeData NativeOnly Shared");
    EXPECT_EQ(Status().rfind("hybrid.dll; ARM64 PE32+; ARM64X, native view; 3 named exports, 0 forwarded, 0 by ordinal only; ", 0),
              0u)
        << Status();
    EXPECT_TRUE(PressCtrlE());
    EXPECT_EQ(Names(), "?Scale@Ec@@YAHH@Z EcData EcForward EcOnly EcSecond Shared");
    EXPECT_EQ(Status().rfind("hybrid.dll; ARM64 PE32+; ARM64X, EC view; 6 named exports, 1 forwarded, 1 by ordinal only; ", 0),
              0u)
        << Status();
    EXPECT_EQ(Cell(5, 0), "00003010");
    EXPECT_EQ(Tip(2), "Forwarded to OTHER.Target");
    EXPECT_TRUE(Form.MainForm.EcViewOn());
    SendMessageA(Form.Handle, WM_COMMAND, IDC_ECVIEW, 0);
    EXPECT_EQ(Names(), "NativeData NativeOnly Shared");
    EXPECT_EQ(Cell(2, 0), "00001000");

    Form.MainForm.OpenDll(BuildImage(Kernel32Like()).WriteTo(Dir / "kernel32.dll").string());
    PressCtrlE();
    EXPECT_FALSE(Form.MainForm.EcViewOn());
    EXPECT_EQ(SendMessageA(Form.ListView, LVM_GETITEMCOUNT, 0, 0), 6);
    EXPECT_EQ(Status().find("ARM64X"), std::string::npos) << Status();
    DestroyAcceleratorTable(Keys);
    FreeLibrary(Resources);
}

// A drop of Files, as the shell hands it over.
HDROP DropOf(const std::string& Files)  // NUL-separated
{
    HGLOBAL Memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + Files.size() + 2);
    auto* Drop = static_cast<DROPFILES*>(GlobalLock(Memory));
    Drop->pFiles = sizeof(DROPFILES);
    Drop->fWide = FALSE;
    std::memcpy(reinterpret_cast<char*>(Drop) + sizeof(DROPFILES), Files.data(), Files.size());
    GlobalUnlock(Memory);
    return static_cast<HDROP>(Memory);
}

TEST_F(Win32Window, ADroppedFileLoadsAsGetFunctionsLoadsIt)
{
    const std::string Path = WriteCppNames();
    SendMessageA(Form.Handle, WM_DROPFILES, reinterpret_cast<WPARAM>(DropOf(Path)), 0);
    EXPECT_EQ(Title(), "Vantrel - " + Path);
    EXPECT_EQ(SendMessageA(Form.ListView, LVM_GETITEMCOUNT, 0, 0), 4);
    // Two files at once are not taken.
    SendMessageA(Form.Handle, WM_DROPFILES, reinterpret_cast<WPARAM>(DropOf(Path + '\0' + Path)), 0);
    EXPECT_EQ(Title(), "Vantrel - " + Path);
}

int Scaled(int Pixels, int Dpi)
{
    return MulDiv(Pixels, Dpi, 96);
}

TEST_F(Win32Window, ItsSizesFontAndPicturesFollowThePixelDensity)
{
    Form.MainForm.OpenDll(WriteManyNames(400));
    const TLayout At96 = Layout();
    EXPECT_EQ(At96.Window.left, 192);
    EXPECT_EQ(At96.Window.top, 103);
    EXPECT_EQ(At96.Window.right - At96.Window.left, 576);
    EXPECT_EQ(At96.Window.bottom - At96.Window.top, 437);
    EXPECT_EQ(At96.FontHeight, -11);
    EXPECT_EQ(At96.Columns[1], 50);
    EXPECT_EQ(At96.Columns[2], 435);

    // As when the window moves to another screen, or the user changes the
    // screen's scale: the system suggests a place and a size.
    struct {
        int Dpi, PictureSize;
    } const Cases[] = {{144, 48}, {192, 64}, {120, 40}, {168, 48}, {96, 32}};
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Dpi);
        const int Gain = Scaled(40, Case.Dpi);
        RECT Suggested{10, 50, 10 + Scaled(576, Case.Dpi) + Gain, 50 + Scaled(437, Case.Dpi)};
        SendMessageA(Form.Handle, WM_DPICHANGED, MAKEWPARAM(Case.Dpi, Case.Dpi), reinterpret_cast<LPARAM>(&Suggested));
        const TLayout Now = Layout();
        EXPECT_TRUE(EqualRect(&Now.Window, &Suggested));
        EXPECT_EQ(Now.Limits.ptMinTrackSize.x, Scaled(576, Case.Dpi));
        EXPECT_EQ(Now.Limits.ptMinTrackSize.y, Scaled(437, Case.Dpi));
        EXPECT_EQ(Now.FontHeight, -MulDiv(8, Case.Dpi, 72));
        EXPECT_EQ(Now.PictureSize, Case.PictureSize);
        EXPECT_EQ(Now.SeparatorWidth, Scaled(8, Case.Dpi));
        EXPECT_GE(Now.Columns[0], Scaled(60, Case.Dpi));
        EXPECT_GE(Now.Columns[0], Now.EightDigits + Scaled(12, Case.Dpi));
        EXPECT_EQ(Now.Columns[1], Scaled(50, Case.Dpi));
        EXPECT_EQ(Now.Columns[2], Scaled(435, Case.Dpi) + Gain);
        // The rows grow with the font.
        EXPECT_GE(Now.RowHeight + Now.FontHeight, At96.RowHeight + At96.FontHeight) << Now.RowHeight;
        // Find and Next still bring their row to the top.
        static_cast<TMainFormView&>(Form).RevealRow(250);
        EXPECT_EQ(SendMessageA(Form.ListView, LVM_GETTOPINDEX, 0, 0), 250);
        static_cast<TMainFormView&>(Form).RevealRow(3);
        EXPECT_EQ(SendMessageA(Form.ListView, LVM_GETTOPINDEX, 0, 0), 3);
    }
    // A place the monitor's work area does not hold: the window is moved
    // into it, its size kept where the area holds that.
    RECT Beyond{900, 600, 900 + Scaled(576, 192), 600 + Scaled(437, 192)};
    SendMessageA(Form.Handle, WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&Beyond));
    MONITORINFO Monitor{};
    Monitor.cbSize = sizeof Monitor;
    ASSERT_TRUE(GetMonitorInfoA(MonitorFromWindow(Form.Handle, MONITOR_DEFAULTTONEAREST), &Monitor));
    const RECT Placed = Layout().Window;
    RECT Within{};
    IntersectRect(&Within, &Placed, &Monitor.rcWork);
    EXPECT_TRUE(EqualRect(&Within, &Placed)) << Placed.left << ", " << Placed.top;
    EXPECT_EQ(Placed.right - Placed.left, Scaled(576, 192));
    EXPECT_EQ(Placed.bottom - Placed.top, Scaled(437, 192));
    SendMessageA(Form.Handle, WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&At96.Window));
    // Back at 96 pixels per inch, the widths are those of the start.
    const TLayout Back = Layout();
    EXPECT_EQ(Back.Columns[0], At96.Columns[0]);
    EXPECT_EQ(Back.Columns[1], At96.Columns[1]);
    EXPECT_EQ(Back.RowHeight, At96.RowHeight);
}

// What a timer on the test thread saw of the message box it closed.
struct TBoxSeen {
    bool Seen = false;
    std::wstring Caption;
    int Width = 0;
    // The frame, the icon, the caption's text and three buttons: a window
    // manager's title bar (under Wine) has three, Windows' one.
    int CaptionNeeds = 0;
    int LeftMargin = 0, RightMargin = 0;  // of the button, in the box
};
TBoxSeen* BoxSeen = nullptr;

BOOL CALLBACK LookAtBox(HWND Window, LPARAM)
{
    char Class[16] = {};
    GetClassNameA(Window, Class, sizeof Class);
    if (std::strcmp(Class, "#32770") != 0 || !IsWindowVisible(Window))
        return TRUE;
    TBoxSeen& Seen = *BoxSeen;
    Seen.Seen = true;
    wchar_t Caption[256] = {};
    GetWindowTextW(Window, Caption, 256);
    Seen.Caption = Caption;
    NONCLIENTMETRICSW Metrics{};
    Metrics.cbSize = sizeof Metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof Metrics, &Metrics, 0);
    HDC Screen = GetDC(Window);
    HFONT Font = CreateFontIndirectW(&Metrics.lfCaptionFont);
    const HGDIOBJ Old = SelectObject(Screen, Font);
    SIZE Text{};
    GetTextExtentPoint32W(Screen, Caption, static_cast<int>(Seen.Caption.size()), &Text);
    SelectObject(Screen, Old);
    DeleteObject(Font);
    ReleaseDC(Window, Screen);
    RECT Outer{}, Client{};
    GetWindowRect(Window, &Outer);
    GetClientRect(Window, &Client);
    Seen.Width = Outer.right - Outer.left;
    Seen.CaptionNeeds = Seen.Width - Client.right + GetSystemMetrics(SM_CXSMICON) + Text.cx + 3 * Metrics.iCaptionWidth;
    if (HWND Button = FindWindowExA(Window, nullptr, "Button", nullptr)) {
        RECT Place{};
        GetWindowRect(Button, &Place);
        MapWindowPoints(nullptr, Window, reinterpret_cast<POINT*>(&Place), 2);
        Seen.LeftMargin = Place.left;
        Seen.RightMargin = Client.right - Place.right;
    }
    EndDialog(Window, IDOK);
    return FALSE;
}

void CALLBACK CloseBox(HWND, UINT, UINT_PTR, DWORD)
{
    if (!BoxSeen->Seen)
        EnumThreadWindows(GetCurrentThreadId(), LookAtBox, 0);
}

// Shows what Show shows and answers what was seen of it.
TBoxSeen SeeBox(const std::function<void()>& Show)
{
    // The quit that an earlier test's window posted as it closed would end
    // the box's loop at once.
    MSG Quit;
    while (PeekMessageA(&Quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    TBoxSeen Seen;
    BoxSeen = &Seen;
    const UINT_PTR Timer = SetTimer(nullptr, 0, 50, CloseBox);
    Show();
    KillTimer(nullptr, Timer);
    BoxSeen = nullptr;
    return Seen;
}

TEST_F(Win32Window, AMessageBoxIsWideEnoughForItsCaption)
{
    TMainFormView& View = Form;
    const std::string Missing = (Dir / "missing.dll").string();
    const struct {
        const char* What;
        std::function<void()> Show;
        const wchar_t* Caption;
    } Cases[] = {
        {"a file that cannot be opened", [&] { Form.MainForm.OpenDll(Missing); }, L"Vantrel - v1.0"},
        {"About", [&] { SendMessageA(Form.Handle, WM_COMMAND, IDC_ABOUT, 0); }, L"Information"},
        {"a caption longer than its text",
         [&] { View.ShowInformation("A caption far longer than the text of the box below it", "Short"); },
         L"A caption far longer than the text of the box below it"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.What);
        const TBoxSeen Seen = SeeBox(Case.Show);
        ASSERT_TRUE(Seen.Seen);
        EXPECT_EQ(Seen.Caption, Case.Caption);
        EXPECT_GE(Seen.Width, Seen.CaptionNeeds);
        // Its contents stay in the middle, as near as the box puts them.
        EXPECT_LE(std::abs(Seen.LeftMargin - Seen.RightMargin), Seen.Width / 20)
            << Seen.LeftMargin << " " << Seen.RightMargin;
    }
}

} // namespace

// The file dialog's filters, as GetOpenFileName reads them: DLLs first (the
// one chosen at start), every PE file, all files.
TEST_F(Win32Window, TheFileDialogOffersDllsThenEveryPeFileThenAllFiles)
{
    static constexpr char Expected[] = "DLL files (*.dll)\0*.dll\0"
                                       "PE files (*.dll;*.exe;*.ocx;*.sys;*.cpl;*.drv;*.efi;*.mui;*.node;*.pyd)\0"
                                       "*.dll;*.exe;*.ocx;*.sys;*.cpl;*.drv;*.efi;*.mui;*.node;*.pyd\0"
                                       "All files (*)\0*\0";
    EXPECT_EQ(OpenDialogFilter(Form.MainForm.OpenDialog()), std::string(Expected, sizeof Expected - 1));
}
