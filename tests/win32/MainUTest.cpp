// The Windows window in process: the texts its list shows, the tip of a
// row, Copy through the clipboard, and a file dropped on it.
#include "MainU.h"

#include "PeImageBuilder.h"
#include "resource.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <cstring>
#include <string>

namespace {

class Win32Window : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        INITCOMMONCONTROLSEX Controls{sizeof Controls, ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES};
        InitCommonControlsEx(&Controls);
    }

    // Names in name table order: "?bar...", "G\\\xE9\x81a", "Plain", "_ZN...".
    std::string WriteCppNames()
    {
        TImageSpec Spec;
        Spec.Exports = {{"_ZN3foo3barEi", 0x1000}, {"?bar@foo@@QAEXXZ", 0x1004}, {"Plain", 0x1008},
                        {"G\\\xE9\x81" "a", 0x100C}};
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

} // namespace
