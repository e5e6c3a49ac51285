#include "MainU.h"

#include "DelayLoaded.h"
#include "resource.h"

#include <windowsx.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

const char* const WindowClass = "TForm1";

// Pixels at 96 pixels per inch, scaled to the window's.
constexpr int kLeft = 192, kTop = 103;
constexpr int kMinWidth = 576, kMinHeight = 437;
constexpr int kSeparatorWidth = 8;

// The toolbar's pictures as drawn at build time.
struct TPictures {
    int Size;
    int Resource;
};
constexpr TPictures ToolBarPictures[] = {
    {32, IDB_TOOLBAR32}, {40, IDB_TOOLBAR40}, {48, IDB_TOOLBAR48}, {64, IDB_TOOLBAR64}};

// The pictures nearest in size to 32 pixels at 96 pixels per inch: a
// picture drawn at its size stays sharp, where a stretched one blurs.
const TPictures& PicturesFor(UINT Dpi)
{
    const auto Distance = [Dpi](const TPictures& Pictures) {
        return std::abs(Pictures.Size * static_cast<int>(kDefaultDpi) - 32 * static_cast<int>(Dpi));
    };
    const TPictures* Nearest = &ToolBarPictures[0];
    for (const TPictures& Pictures : ToolBarPictures)
        if (Distance(Pictures) < Distance(*Nearest))
            Nearest = &Pictures;
    return *Nearest;
}

// 8-point MS Sans Serif: 11 pixels high at 96 pixels per inch.
HFONT CreateListFont(UINT Dpi)
{
    return CreateFontA(-MulDiv(8, static_cast<int>(Dpi), 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_SWISS, "MS Sans Serif");
}

// A character of the system's ANSI code page that shows: a single byte, or
// a lead and a trail byte, that maps to a character other than a control
// or an invisible one (the soft hyphen of code page 1252, say).
std::size_t AnsiCharLength(std::string_view Rest)
{
    if (GetACP() == CP_UTF8)
        return Utf8VisibleCharLength(Rest);
    const auto Lead = static_cast<unsigned char>(Rest[0]);
    if (Lead < 0x80)
        return IsControlByte(Lead) ? 0 : 1;
    const std::size_t Length = IsDBCSLeadByte(Lead) ? 2 : 1;
    if (Rest.size() < Length)
        return 0;
    wchar_t Wide[2];
    const int Count = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, Rest.data(), static_cast<int>(Length), Wide, 2);
    if (Count != 1 || IsControlCodePoint(Wide[0]) || IsInvisibleCodePoint(Wide[0]))
        return 0;
    return Length;
}

// Copies Text into a list cell's buffer, cut to what the buffer holds.
void PutText(char* Into, int Room, std::string_view Text)
{
    if (!Into || Room <= 0)
        return;
    const std::size_t Length = std::min(Text.size(), static_cast<std::size_t>(Room) - 1);
    if (Length)
        std::memcpy(Into, Text.data(), Length);
    Into[Length] = '\0';
}

void PutCellText(NMLVDISPINFOA& Info, std::string_view Text)
{
    PutText(Info.item.pszText, Info.item.cchTextMax, Text);
}

// The work area of the monitor Window is on (or nearest to): the screen
// less the taskbar and other bars docked at its edges.
TWindowRect WorkArea(HWND Window)
{
    MONITORINFO Monitor{};
    Monitor.cbSize = sizeof Monitor;
    if (!GetMonitorInfoA(MonitorFromWindow(Window, MONITOR_DEFAULTTONEAREST), &Monitor))
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &Monitor.rcWork, 0);
    const RECT& Work = Monitor.rcWork;
    return {Work.left, Work.top, Work.right - Work.left, Work.bottom - Work.top};
}

} // namespace

TWindowPlacement TForm1::Placement(const TWindowRect& Wanted) const
{
    return PlaceWindow(Wanted, Scaled(kMinWidth), Scaled(kMinHeight), WorkArea(Handle));
}

TForm1::TForm1(HINSTANCE Instance) : FInstance(Instance)
{
    WNDCLASSEXA Class{};
    Class.cbSize = sizeof Class;
    Class.lpfnWndProc = &TForm1::WindowProc;
    Class.hInstance = Instance;
    Class.hIcon = static_cast<HICON>(LoadImageA(Instance, MAKEINTRESOURCEA(IDI_VANTREL), IMAGE_ICON, 32, 32, 0));
    Class.hIconSm = static_cast<HICON>(LoadImageA(Instance, MAKEINTRESOURCEA(IDI_VANTREL), IMAGE_ICON, 16, 16, 0));
    Class.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
    Class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    Class.lpszClassName = WindowClass;
    RegisterClassExA(&Class);

    // Made at its place and size at 96 pixels per inch, where it learns its
    // pixel density; then moved to the place and size scaled to it.
    CreateWindowExA(0, WindowClass, TMainForm::AppTitle, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, kLeft, kTop, kMinWidth,
                    kMinHeight, nullptr, nullptr, Instance, this);
    FDpi = WindowDpi(Handle);
    FFont = CreateListFont(FDpi);
    CreateToolBar();
    CreateListView();
    CreateStatusBar();
    const TWindowRect Window = Placement({Scaled(kLeft), Scaled(kTop), Scaled(kMinWidth), Scaled(kMinHeight)}).Window;
    SetWindowPos(Handle, nullptr, Window.Left, Window.Top, Window.Width, Window.Height, SWP_NOZORDER | SWP_NOACTIVATE);
    LayOut();
    DelayLoaded::DragAcceptFiles(Handle, TRUE);
    MainForm.FormCreate();
}

TForm1::~TForm1()
{
    if (Handle)
        DestroyWindow(Handle);
    if (ImageList1)
        DelayLoaded::ImageList_Destroy(ImageList1);
    if (FFont)
        DeleteObject(FFont);
}

void TForm1::CreateToolBar()
{
    ToolBar1 = CreateWindowExA(0, TOOLBARCLASSNAMEA, nullptr,
                               WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | TBSTYLE_LIST | CCS_TOP, 0, 0, 0, 0, Handle,
                               nullptr, FInstance, nullptr);
    SendMessageA(ToolBar1, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    SendMessageA(ToolBar1, WM_SETFONT, reinterpret_cast<WPARAM>(FFont), FALSE);

    // Five square pictures side by side in one bitmap with alpha.
    const TPictures& Pictures = PicturesFor(FDpi);
    ImageList1 = DelayLoaded::ImageList_Create(Pictures.Size, Pictures.Size, ILC_COLOR32, 5, 0);
    if (HANDLE Strip = LoadImageA(FInstance, MAKEINTRESOURCEA(Pictures.Resource), IMAGE_BITMAP, 0, 0,
                                  LR_CREATEDIBSECTION)) {
        DelayLoaded::ImageList_Add(ImageList1, static_cast<HBITMAP>(Strip), nullptr);
        DeleteObject(Strip);
    }
    SendMessageA(ToolBar1, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(ImageList1));

    auto Button = [](int Picture, int Command, const char* Caption) {
        TBBUTTON Item{};
        Item.iBitmap = Picture;
        Item.idCommand = Command;
        Item.fsState = TBSTATE_ENABLED;
        Item.fsStyle = BTNS_BUTTON | BTNS_AUTOSIZE;
        Item.iString = reinterpret_cast<INT_PTR>(Caption);
        return Item;
    };
    auto Separator = [this] {
        TBBUTTON Item{};
        Item.iBitmap = Scaled(kSeparatorWidth);
        Item.fsStyle = BTNS_SEP;
        return Item;
    };
    TBBUTTON Buttons[] = {
        Button(0, IDC_GETFUNCTIONS, "&Get functions..."),  // ToolButton1
        Separator(),                                       // ToolButton7
        Button(1, IDC_FIND, "&Find"),                      // ToolButton6
        Separator(),                                       // ToolButton9
        Button(2, IDC_NEXT, "&Next"),                      // ToolButton8
        Separator(),                                       // ToolButton2
        Button(3, IDC_ABOUT, "&About"),                    // ToolButton3
        Separator(),                                       // ToolButton4
        Button(4, IDC_EXIT, "E&xit"),                      // ToolButton5
    };
    SendMessageA(ToolBar1, TB_ADDBUTTONSA, std::size(Buttons), reinterpret_cast<LPARAM>(Buttons));
    SendMessageA(ToolBar1, TB_AUTOSIZE, 0, 0);
}

void TForm1::CreateListView()
{
    // Owner data: the list asks for each visible cell, so a million rows
    // cost no item each.
    ListView = CreateWindowExA(WS_EX_CLIENTEDGE, WC_LISTVIEWA, nullptr,
                               WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SINGLESEL |
                                   LVS_NOSORTHEADER | LVS_SHOWSELALWAYS,
                               0, 0, 0, 0, Handle, nullptr, FInstance, nullptr);
    // What a screen reader names the list.
    SetWindowTextA(ListView, "Exports");
    SendMessageA(ListView, WM_SETFONT, reinterpret_cast<WPARAM>(FFont), FALSE);
    SendMessageA(ListView, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                 LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | LVS_EX_INFOTIP);

    for (int Column = 0; Column < static_cast<int>(std::size(ExportColumns)); ++Column) {
        const TExportColumn& Spec = ExportColumns[Column];
        LVCOLUMNA Item{};
        Item.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
        Item.fmt = Spec.RightAligned ? LVCFMT_RIGHT : LVCFMT_LEFT;
        Item.cx = Column == kAddressColumn ? AddressColumnWidth(EightDigitsWidth(), static_cast<int>(FDpi))
                                           : Scaled(Spec.Width);
        Item.pszText = const_cast<char*>(Spec.Title);
        Item.iSubItem = Column;
        SendMessageA(ListView, LVM_INSERTCOLUMNA, static_cast<WPARAM>(Column), reinterpret_cast<LPARAM>(&Item));
    }
}

void TForm1::CreateStatusBar()
{
    // The common controls' status bar, under the list: one part, plain
    // text, whole in a tip where the window cuts it short.
    StatusBar = CreateWindowExA(0, STATUSCLASSNAMEA, nullptr, WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP | SBARS_TOOLTIPS,
                                0, 0, 0, 0,
                                Handle, nullptr, FInstance, nullptr);
    SendMessageA(StatusBar, WM_SETFONT, reinterpret_cast<WPARAM>(FFont), FALSE);
}

void TForm1::SetStatusText(const std::string& Text)
{
    SendMessageA(StatusBar, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(Text.c_str()));
    SendMessageA(StatusBar, SB_SETTIPTEXTA, 0, reinterpret_cast<LPARAM>(Text.c_str()));
}

void TForm1::LayOut()
{
    if (!ToolBar1 || !ListView || !StatusBar)
        return;
    RECT Client{};
    GetClientRect(Handle, &Client);
    SendMessageA(ToolBar1, TB_AUTOSIZE, 0, 0);
    RECT Bar{};
    GetWindowRect(ToolBar1, &Bar);
    const int BarHeight = Bar.bottom - Bar.top;
    // The status bar places itself at the bottom of the window.
    SendMessageA(StatusBar, WM_SIZE, 0, 0);
    RECT Status{};
    GetWindowRect(StatusBar, &Status);
    const int StatusHeight = Status.bottom - Status.top;
    MoveWindow(ListView, 0, BarHeight, Client.right, std::max(0L, Client.bottom - BarHeight - StatusHeight), TRUE);
    RECT Window{};
    GetWindowRect(Handle, &Window);
    SendMessageA(ListView, LVM_SETCOLUMNWIDTH, kNameColumn,
                 NameColumnWidth(Window.right - Window.left - Scaled(kMinWidth), static_cast<int>(FDpi)));
}

int TForm1::EightDigitsWidth() const
{
    SIZE EightDigits{};
    if (HDC Screen = GetDC(ListView)) {
        const HGDIOBJ Old = SelectObject(Screen, FFont);
        GetTextExtentPoint32A(Screen, "DDDDDDDD", 8, &EightDigits);
        SelectObject(Screen, Old);
        ReleaseDC(ListView, Screen);
    }
    return EightDigits.cx;
}

void TForm1::DpiChanged(UINT Dpi, const RECT& Suggested)
{
    FDpi = Dpi;
    const HFONT OldFont = FFont;
    FFont = CreateListFont(Dpi);
    // A new toolbar: its buttons take their sizes from its font and pictures.
    DestroyWindow(ToolBar1);
    DelayLoaded::ImageList_Destroy(ImageList1);
    CreateToolBar();
    SendMessageA(ListView, WM_SETFONT, reinterpret_cast<WPARAM>(FFont), TRUE);
    SendMessageA(StatusBar, WM_SETFONT, reinterpret_cast<WPARAM>(FFont), TRUE);
    DeleteObject(OldFont);
    // The columns as a window started at this density has them; the name
    // column follows the window.
    SendMessageA(ListView, LVM_SETCOLUMNWIDTH, kAddressColumn,
                 AddressColumnWidth(EightDigitsWidth(), static_cast<int>(Dpi)));
    SendMessageA(ListView, LVM_SETCOLUMNWIDTH, kIndexColumn, Scaled(ExportColumns[kIndexColumn].Width));
    const TWindowRect Window =
        Placement({Suggested.left, Suggested.top, Suggested.right - Suggested.left, Suggested.bottom - Suggested.top})
            .Window;
    SetWindowPos(Handle, nullptr, Window.Left, Window.Top, Window.Width, Window.Height, SWP_NOZORDER | SWP_NOACTIVATE);
    LayOut();
}

void TForm1::ShowRowCount()
{
    SendMessageA(ListView, LVM_SETITEMCOUNT, MainForm.RowCount(), 0);
}

void TForm1::RevealRow(std::size_t Row)
{
    // Scroll the row to the top, where the top row is now, under the
    // headers, its left edge at the list's left edge.
    RECT Item{};
    Item.left = LVIR_BOUNDS;
    SendMessageA(ListView, LVM_GETITEMRECT, Row, reinterpret_cast<LPARAM>(&Item));
    RECT Top{};
    Top.left = LVIR_BOUNDS;
    SendMessageA(ListView, LVM_GETITEMRECT, SendMessageA(ListView, LVM_GETTOPINDEX, 0, 0),
                 reinterpret_cast<LPARAM>(&Top));
    SendMessageA(ListView, LVM_SCROLL, static_cast<WPARAM>(Item.left), Item.top - Top.top);
    // Only the selection moves; the focused row stays where it was.
    LVITEMA State{};
    State.stateMask = LVIS_SELECTED;
    State.state = 0;
    SendMessageA(ListView, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&State));
    State.state = LVIS_SELECTED;
    SendMessageA(ListView, LVM_SETITEMSTATE, Row, reinterpret_cast<LPARAM>(&State));
}

TCharLength TForm1::CharLength() const
{
    return AnsiCharLength;
}

void TForm1::ShowCell(NMLVDISPINFOA& Info) const
{
    if ((Info.item.mask & LVIF_TEXT) && Info.item.iItem >= 0)
        PutCellText(Info, MainForm.CellText(static_cast<std::size_t>(Info.item.iItem), Info.item.iSubItem));
}

void TForm1::ShowInfoTip(NMLVGETINFOTIPA& Info) const
{
    if (Info.iItem < 0)
        return;
    // The list asks for a row's tip (its first cell's): the name's tip and
    // where a forwarded row goes, which MSAA and UI Automation give as the
    // row's description too.
    if (const std::string Tip = MainForm.CellTip(static_cast<std::size_t>(Info.iItem), kNameColumn); !Tip.empty())
        PutText(Info.pszText, Info.cchTextMax, Tip);
}

LRESULT TForm1::DrawRow(NMLVCUSTOMDRAW& Draw) const
{
    if (Draw.nmcd.dwDrawStage == CDDS_PREPAINT)
        return CDRF_NOTIFYITEMDRAW;
    if (Draw.nmcd.dwDrawStage == CDDS_ITEMPREPAINT && MainForm.IsForwarded(Draw.nmcd.dwItemSpec)) {
        Draw.clrText = GetSysColor(COLOR_GRAYTEXT);
        return CDRF_NEWFONT;
    }
    return CDRF_DODEFAULT;
}

long long TForm1::SelectedRow() const
{
    return SendMessageA(ListView, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
}

void TForm1::CopyToClipboard(const std::string& Text)
{
    if (!OpenClipboard(Handle))
        return;
    EmptyClipboard();
    if (HGLOBAL Memory = GlobalAlloc(GMEM_MOVEABLE, Text.size() + 1)) {
        if (void* Bytes = GlobalLock(Memory)) {
            std::memcpy(Bytes, Text.c_str(), Text.size() + 1);
            GlobalUnlock(Memory);
            if (!SetClipboardData(CF_TEXT, Memory))
                GlobalFree(Memory);
        } else {
            GlobalFree(Memory);
        }
    }
    CloseClipboard();
}

void TForm1::ListViewContextPopup(int X, int Y)
{
    POINT At{X, Y};
    if (X == -1 && Y == -1) {
        // From the keyboard: at the selected row, or at the list's corner.
        RECT Item{};
        Item.left = LVIR_BOUNDS;
        if (SelectedRow() < 0 ||
            !SendMessageA(ListView, LVM_GETITEMRECT, static_cast<WPARAM>(SelectedRow()), reinterpret_cast<LPARAM>(&Item)))
            Item = RECT{0, 0, 0, Scaled(24)};
        At = {Item.left + 8, Item.bottom};
        ClientToScreen(ListView, &At);
    } else {
        // The row under the pointer becomes the selected one, as a click would.
        LVHITTESTINFO Hit{};
        Hit.pt = At;
        ScreenToClient(ListView, &Hit.pt);
        const auto Row = SendMessageA(ListView, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&Hit));
        if (Row >= 0) {
            LVITEMA State{};
            State.stateMask = LVIS_SELECTED;
            State.state = LVIS_SELECTED;
            SendMessageA(ListView, LVM_SETITEMSTATE, static_cast<WPARAM>(Row), reinterpret_cast<LPARAM>(&State));
        }
    }
    // The switches are there with no row too; the copies need one.
    const long long Row = SelectedRow();
    const UINT OnRow = Row >= 0 ? 0u : MF_GRAYED;
    const auto Grayed = [Row](bool Has) { return Row >= 0 && Has ? 0u : MF_GRAYED; };
    const auto Checked = [](bool On) { return On ? MF_CHECKED : MF_UNCHECKED; };
    const auto OnThat = static_cast<std::size_t>(std::max(Row, 0LL));
    HMENU Menu = CreatePopupMenu();
    AppendMenuA(Menu, MF_STRING | OnRow, IDC_COPYROW, "&Copy\tCtrl+C");
    AppendMenuA(Menu, MF_STRING | OnRow, IDC_COPYNAME, "Copy &name");
    AppendMenuA(Menu, MF_STRING | Grayed(MainForm.HasUndecoratedName(OnThat)), IDC_COPYUNDECORATED,
                "Copy &undecorated name");
    AppendMenuA(Menu, MF_STRING | Grayed(MainForm.IsForwarded(OnThat)), IDC_COPYFORWARDER, "Copy &forwarder");
    AppendMenuA(Menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(Menu, MF_STRING | Checked(MainForm.UndecoratedNames()), IDC_UNDECORATED,
                "Un&decorated names\tCtrl+U");
    AppendMenuA(Menu, MF_STRING | Checked(MainForm.OrdinalOnlyShown()), IDC_ORDINALONLY, "Exports by &ordinal only");
    // Greyed out where it would do nothing: on a file without an EC view.
    AppendMenuA(Menu, MF_STRING | Checked(MainForm.EcViewOn()) | (MainForm.CanSwitchEcView() ? 0u : MF_GRAYED),
                IDC_ECVIEW, "&EC view (ARM64X)\tCtrl+E");
    TrackPopupMenu(Menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON, At.x, At.y, 0, Handle, nullptr);
    DestroyMenu(Menu);
}

void TForm1::FormDropFiles(HDROP Drop)
{
    char FileName[4096] = {};
    const bool OneFile = DelayLoaded::DragQueryFileA(Drop, 0xFFFFFFFF, nullptr, 0) == 1 &&
                         DelayLoaded::DragQueryFileA(Drop, 0, FileName, sizeof FileName) > 0;
    DelayLoaded::DragFinish(Drop);
    if (!OneFile)
        return;
    MainForm.OpenFile(FileName);
}

LRESULT CALLBACK TForm1::WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam)
{
    if (Message == WM_NCCREATE) {
        auto* Form = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTA*>(LParam)->lpCreateParams);
        Form->Handle = Window;
        SetWindowLongPtrA(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(Form));
    }
    auto* Form = reinterpret_cast<TForm1*>(GetWindowLongPtrA(Window, GWLP_USERDATA));
    if (!Form)
        return DefWindowProcA(Window, Message, WParam, LParam);
    return Form->HandleMessage(Message, WParam, LParam);
}

LRESULT TForm1::HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam)
{
    switch (Message) {
    case WM_COMMAND:
        switch (LOWORD(WParam)) {
        case IDC_GETFUNCTIONS:
            MainForm.Button1Click();
            return 0;
        case IDC_FIND:
            MainForm.ToolButton6Click();
            return 0;
        case IDC_NEXT:
            MainForm.ToolButton8Click();
            return 0;
        case IDC_ABOUT:
            MainForm.ToolButton2Click();
            return 0;
        case IDC_EXIT:
            MainForm.ToolButton5Click();
            return 0;
        case IDC_COPYROW:
            MainForm.CopyRowClick();
            return 0;
        case IDC_COPYNAME:
            MainForm.CopyNameClick();
            return 0;
        case IDC_COPYUNDECORATED:
            MainForm.CopyUndecoratedNameClick();
            return 0;
        case IDC_COPYFORWARDER:
            MainForm.CopyForwarderClick();
            return 0;
        case IDC_UNDECORATED:
            MainForm.UndecoratedNamesClick();
            return 0;
        case IDC_ORDINALONLY:
            MainForm.OrdinalOnlyClick();
            return 0;
        case IDC_ECVIEW:
            MainForm.EcViewClick();
            return 0;
        }
        break;
    case WM_CONTEXTMENU:
        if (reinterpret_cast<HWND>(WParam) == ListView) {
            ListViewContextPopup(GET_X_LPARAM(LParam), GET_Y_LPARAM(LParam));
            return 0;
        }
        break;
    case WM_DROPFILES:
        FormDropFiles(reinterpret_cast<HDROP>(WParam));
        return 0;
    case WM_NOTIFY: {
        auto* Header = reinterpret_cast<NMHDR*>(LParam);
        if (Header->hwndFrom == ListView && Header->code == LVN_GETDISPINFOA) {
            ShowCell(*reinterpret_cast<NMLVDISPINFOA*>(LParam));
            return 0;
        }
        if (Header->hwndFrom == ListView && Header->code == LVN_GETINFOTIPA) {
            ShowInfoTip(*reinterpret_cast<NMLVGETINFOTIPA*>(LParam));
            return 0;
        }
        if (Header->hwndFrom == ListView && Header->code == NM_CUSTOMDRAW)
            return DrawRow(*reinterpret_cast<NMLVCUSTOMDRAW*>(LParam));
        break;
    }
    case WM_SIZE:
        LayOut();
        return 0;
    case WM_SETFOCUS:
        // The list takes the keys, and shows its selection as the
        // current one.
        SetFocus(ListView);
        return 0;
    case WM_GETMINMAXINFO: {
        auto* Limits = reinterpret_cast<MINMAXINFO*>(LParam);
        // No larger than the monitor's work area.
        const TWindowPlacement Fitted = Placement({0, 0, 0, 0});
        Limits->ptMinTrackSize.x = Fitted.MinWidth;
        Limits->ptMinTrackSize.y = Fitted.MinHeight;
        return 0;
    }
    case WM_DPICHANGED:
        // Moved to a screen of another pixel density, or its density changed.
        DpiChanged(HIWORD(WParam), *reinterpret_cast<const RECT*>(LParam));
        return 0;
    case WM_DESTROY:
        SetWindowLongPtrA(Handle, GWLP_USERDATA, 0);
        Handle = nullptr;
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(Handle, Message, WParam, LParam);
}
