#include "MainForm.h"

#include "Demangle.h"
#include "DllTools.h"
#include "platform/Windows.h"

#include <functional>

std::string SearchText;

namespace {

constexpr char NotFound[] = "The text was not found";

} // namespace

void TMainForm::FormCreate()
{
    FView.SetApplicationTitle(AppTitle);
    FView.SetCaption(AppTitle);
    FOpenDialog.InitialDir = GetSystemDir();
}

std::string TMainForm::GetSystemDir() const
{
    char Buffer[256] = {};
    GetSystemDirectoryA(Buffer, sizeof Buffer);
    return std::string(Buffer);
}

bool TMainForm::AddExportItem(const std::string& Name, std::int32_t Index, std::uintptr_t Address)
{
    FRows.Append(Name, Index, static_cast<std::uint32_t>(Address));
    if (FRows.Count() % kPublishEvery == 0)
        PublishRows();
    return true;
}

void TMainForm::PublishRows()
{
    if (FRows.Published() == FRows.Count())
        return;
    FView.BeginPublishRows(FRows.Published(), FRows.Count());
    FRows.Publish();
    FView.EndPublishRows();
}

void TMainForm::Button1Click()
{
    const std::optional<std::string> FileName = FView.ExecuteOpenDialog(FOpenDialog);
    if (!FileName)
        return;
    FOpenDialog.FileName = *FileName;
    OpenDll(*FileName);
}

void TMainForm::OpenFile(const std::string& FileName)
{
    FOpenDialog.FileName = FileName;
    OpenDll(FileName);
}

void TMainForm::OpenDll(const std::string& FileName)
{
    try {
        FView.BeginResetRows();
        FRows.Clear();
        FView.EndResetRows();
        // A linker writes each name once, so the names of a real DLL add up
        // to no more than its file.
        if (std::uint64_t Size = 0; FileSizeOf(FileName, Size))
            FRows.LimitNames(Size);
        ListDLLExports(FileName, std::bind_front(&TMainForm::AddExportItem, this));
        PublishRows();
        FView.SetCaption("Vantrel - " + FileName);
    } catch (...) {
        // The rows read before the failure stay.
        PublishRows();
        FView.SetCaption(AppTitle);
        FView.ShowMessage("Can't open the dll file");
    }
}

void TMainForm::ToolButton6Click()
{
    if (FRows.Published() == 0)
        return;
    SearchText = FView.InputBox("Vantrel", "Find text :", 255).value_or(std::string());
    if (SearchText.empty())
        return;
    SearchText = LowerAZ(SearchText);
    if (!FindFrom(0))
        FView.ShowMessage(NotFound);
}

void TMainForm::ToolButton8Click()
{
    if (SearchText.empty())
        return;
    if (!FindFrom(NextSearchStart(FView.SelectedRow())))
        FView.ShowMessage(NotFound);
}

long long TMainForm::FindRow(std::size_t From) const
{
    return FRows.FindLowered(SearchText, From);
}

bool TMainForm::FindFrom(std::size_t From)
{
    const long long Row = FindRow(From);
    if (Row < 0)
        return false;
    FView.RevealRow(static_cast<std::size_t>(Row));
    return true;
}

void TMainForm::ToolButton2Click()
{
    FView.ShowInformation("Information", "Programmer: The Vantrel developers\r\n"
                                         "Country: The Internet\r\n"
                                         "E-mail: vantrel@example.org");
}

void TMainForm::ToolButton5Click()
{
    FView.Close();
}

void TMainForm::CopyRowClick()
{
    if (const long long Row = FView.SelectedRow(); Row >= 0)
        FView.CopyToClipboard(CopiedRowText(FRows, static_cast<std::size_t>(Row), FView.CharLength()));
}

void TMainForm::CopyNameClick()
{
    if (const long long Row = FView.SelectedRow(); Row >= 0)
        FView.CopyToClipboard(VisibleName(FRows.Name(static_cast<std::size_t>(Row)), FView.CharLength()));
}

void TMainForm::CopyUndecoratedNameClick()
{
    if (const long long Row = FView.SelectedRow(); Row >= 0)
        if (const std::string Tip = NameTip(static_cast<std::size_t>(Row)); !Tip.empty())
            FView.CopyToClipboard(Tip);
}

bool TMainForm::HasUndecoratedName(std::size_t Row) const
{
    return Row < FRows.Published() && !UndecoratedName(FRows.Name(Row)).empty();
}

std::string TMainForm::CellText(std::size_t Row, int Column) const
{
    if (Row >= FRows.Published())
        return {};
    switch (Column) {
    case kAddressColumn:
        return AddressText(FRows.Address(Row));
    case kIndexColumn:
        return IndexText(FRows.Index(Row));
    case kNameColumn:
        return VisibleName(FRows.Name(Row), FView.CharLength());
    default:
        return {};
    }
}

std::string TMainForm::NameTip(std::size_t Row) const
{
    if (Row >= FRows.Published())
        return {};
    const std::string Undecorated = UndecoratedName(FRows.Name(Row));
    return Undecorated.empty() ? std::string() : VisibleName(Undecorated, FView.CharLength());
}
