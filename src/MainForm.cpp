/*
 * Carries out the window's commands: it loads a DLL's exports into rows, searches them, and makes
 * the texts for cells, tips, clipboard and status line. OpenDll empties the rows and has
 * TFormLoader, the reader's visitor, append them through AddExport, while PublishRows tells the
 * view in batches how many to show. FShown is that number, and the public row queries check
 * against it. Named exports must arrive before those by ordinal only, because the single count
 * FNamed divides the two groups.
 */
#include "MainForm.h"

#include "Demangle.h"
#include "DllTools.h"
#include "platform/Windows.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

std::string SearchText;

namespace {

constexpr char NotFound[] = "The text was not found";
constexpr char ForwardedTo[] = "Forwarded to ";

std::string Counted(std::size_t Count, const char* One, const char* Many)
{
    return std::to_string(Count) + ' ' + (Count == 1 ? One : Many);
}

} // namespace

std::string MachineText(std::uint16_t Machine, bool Pe32Plus)
{
    const char* Name = nullptr;
    switch (Machine) {
    case 0x014C: Name = "x86"; break;
    case 0x8664: Name = "x64"; break;
    case 0x01C0: Name = "ARM"; break;
    case 0x01C2: Name = "ARM Thumb"; break;
    case 0x01C4: Name = "ARMv7"; break;
    case 0xAA64: Name = "ARM64"; break;
    case 0xA641: Name = "ARM64EC"; break;
    case 0xA64E: Name = "ARM64X"; break;
    case 0x0200: Name = "IA-64"; break;
    }
    // Declared outside the if because Name may point into it until the string is built.
    char Unknown[24];
    if (!Name) {
        std::snprintf(Unknown, sizeof Unknown, "machine 0x%04X", Machine);
        Name = Unknown;
    }
    return std::string(Name) + (Pe32Plus ? " PE32+" : " PE32");
}

std::string TimeStampText(std::uint32_t Stamp, std::int64_t Now)
{
    // 1990-01-01 00:00:00 UTC: 7305 days of 86400 seconds.
    constexpr std::int64_t Year1990 = 631152000;
    char Text[48];
    if (Stamp < Year1990 || Stamp > Now) {
        std::snprintf(Text, sizeof Text, "0x%08X", static_cast<unsigned>(Stamp));
        return Text;
    }
    // The civil date of a day count (days since 1970-01-01), in the
    // proleptic Gregorian calendar.
    const std::int64_t Days = Stamp / 86400, Seconds = Stamp % 86400;
    // Counting years from 1 March puts the leap day at the end of a year, so it shifts no month.
    // An era is 400 years, or 146097 days. For 24 April 2018, Days is 17645, Shifted 737113, Era 5
    // and DayOfEra 6628.
    const std::int64_t Shifted = Days + 719468;  // from 0000-03-01
    const std::int64_t Era = Shifted / 146097;
    const std::int64_t DayOfEra = Shifted - Era * 146097;
    // Takes the leap days out before dividing by 365: (6628 - 4 + 0 - 0) / 365 gives year 18 of
    // the era, and DayOfYear is then 6628 - (6570 + 4 - 0) = 54.
    const std::int64_t YearOfEra = (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
    const std::int64_t DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
    // From March on, each five months take 153 days, which this line and the next use to split the
    // day of the year. Day 54 gives month 272 / 153 = 1, that is April, and day 54 - 31 + 1 = 24.
    const std::int64_t MonthFromMarch = (5 * DayOfYear + 2) / 153;
    const std::int64_t Day = DayOfYear - (153 * MonthFromMarch + 2) / 5 + 1;
    const std::int64_t Month = MonthFromMarch < 10 ? MonthFromMarch + 3 : MonthFromMarch - 9;
    // January and February end a year counted from March, so they belong to the next calendar
    // year. In the example, 18 + 5 * 400 + 0 is 2018.
    const std::int64_t Year = YearOfEra + Era * 400 + (Month <= 2);
    // Begins with Thursday, the weekday of 1970-01-01; 17645 % 7 is 5, a Tuesday.
    static constexpr const char* Weekdays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
    static constexpr const char* Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::snprintf(Text, sizeof Text, "%s %s %2d %02d:%02d:%02d %lld UTC", Weekdays[Days % 7], Months[Month - 1],
                  static_cast<int>(Day), static_cast<int>(Seconds / 3600), static_cast<int>(Seconds / 60 % 60),
                  static_cast<int>(Seconds % 60), static_cast<long long>(Year));
    return Text;
}

std::string DirectoryStatusText(const TDirectorySummary& Summary, TCharLength CharLength, std::int64_t Now)
{
    std::string Text = Summary.DllName.empty() ? std::string("(no name)") : VisibleName(Summary.DllName, CharLength);
    Text += "; " + MachineText(Summary.Machine, Summary.Pe32Plus);
    switch (Summary.Views) {
    case TImageViews::Plain: break;
    case TImageViews::Native: Text += "; ARM64X, native view"; break;
    case TImageViews::Ec: Text += "; ARM64X, EC view"; break;
    case TImageViews::EcUnreadable: Text += "; EC view cannot be read"; break;
    }
    Text += "; " + Counted(Summary.Named, "named export", "named exports");
    Text += ", " + std::to_string(Summary.Forwarded) + " forwarded";
    Text += ", " + std::to_string(Summary.OrdinalOnly) + " by ordinal only";
    Text += "; time stamp " + TimeStampText(Summary.TimeDateStamp, Now);
    return Text;
}

// The one walk of a DLL the window makes: the directory's fields, every
// named export with its forwarder, then those by ordinal only.
class TFormLoader : public TExportVisitor {
public:
    explicit TFormLoader(TMainForm& Form) : FForm(Form) {}

    // ClearRows lifts the limit on names, so each walk has to set it anew here.
    bool Directory(const TExportDirectoryInfo& Info) override
    {
        // A linker writes each name once, so the names of a real DLL add
        // up to no more than its file.
        FForm.FRows.LimitNames(Info.FileSize);
        Summary.DllName = Info.DllName;
        Summary.Machine = Info.Machine;
        Summary.Pe32Plus = Info.Pe32Plus;
        Summary.TimeDateStamp = Info.TimeDateStamp;
        return true;
    }
    bool Export(const TExportEntry& Entry) override
    {
        if (Entry.Named) {
            ++Summary.Named;
            // Counts forwarders among the named exports alone; a forwarded export without a name
            // adds to OrdinalOnly and not here.
            Summary.Forwarded += Entry.Forwarded;
            // Counts the row about to be appended, and must come before AddExport, which may
            // publish at once. At the 65536th named export Count() is 65535; set afterwards,
            // FNamed would hold the last row of the batch back.
            FForm.FNamed = FForm.FRows.Count() + 1;
        } else {
            ++Summary.OrdinalOnly;
        }
        FForm.AddExport(Entry.Name, Entry.Index, Entry.Address, Entry.Forwarded ? &Entry.Forwarder : nullptr);
        return true;
    }

    // Lists FileName's native view, or its EC view where WantEc and it has
    // one, and tells which in Summary.Views. Only an image whose headers
    // name ARM64 can be ARM64X: only there is the load configuration read,
    // on the native view's mapping, and the EC view only when asked for,
    // read again from that mapping. Their failures leave the native view
    // be.
    void Load(const std::string& FileName, bool WantEc)
    {
        // What the plain listing does not read cannot fail the load.
        TExportWalk Walk;
        Walk.Unnamed = Walk.Forwarders = Walk.Directory = Walk.AsFarAsReadable = true;
        TExportReader Native;
        Native.Open(FileName, Walk);
        constexpr std::uint16_t Arm64 = 0xAA64;
        if (Native.Directory().Machine == Arm64 && Native.Directory().Pe32Plus) {
            try {
                Summary.Views = Native.HasEcView() ? TImageViews::Native : TImageViews::Plain;
            } catch (...) {
                // Failing to find out about an EC view costs just this note in the status line;
                // the native rows are still listed below.
                Summary.Views = TImageViews::EcUnreadable;
            }
            if (WantEc && Summary.Views == TImageViews::Native) {
                TExportWalk EcWalk = Walk;
                EcWalk.EcView = true;
                try {
                    // A false answer and an exception end the same way, in the fallback below. The
                    // walk appends straight to the form's rows, so it may have left some behind
                    // when it throws.
                    if (Native.ReadView(EcWalk)) {
                        Native.Walk(*this);
                        Summary.Views = TImageViews::Ec;
                        return;
                    }
                } catch (...) {
                }
                // The native rows instead of what the EC view gave; a view
                // that failed may have closed the image, so it is opened
                // again, on this path alone.
                FForm.ClearRows();
                // The abandoned walk may have filled in fields and raised counts, which the native
                // walk would otherwise add to.
                Summary = {};
                Summary.Views = TImageViews::EcUnreadable;
                Native.Open(FileName, Walk);
            }
        }
        Native.Walk(*this);
    }

    TDirectorySummary Summary;

private:
    TMainForm& FForm;
};

std::string TMainFormView::TFilter::JoinedPatterns(const char* Separator) const
{
    std::string Joined;
    for (const std::string& Pattern : Patterns)
        Joined += (Joined.empty() ? "" : Separator) + Pattern;
    return Joined;
}

std::string TMainFormView::TFilter::Text(const char* Separator) const
{
    return Name + " (" + JoinedPatterns(Separator) + ")";
}

void TMainForm::FormCreate()
{
    FView.SetApplicationTitle(AppTitle);
    FView.SetCaption(AppTitle);
    FOpenDialog.InitialDir = GetSystemDir();
    ShowStatus(OpenHint);
}

void TMainForm::ShowStatus(std::string Text)
{
    FStatusText = std::move(Text);
    FView.SetStatusText(FStatusText);
}

std::string TMainForm::GetSystemDir() const
{
    // Zeroed, so that the result is an empty string if the call writes nothing.
    char Buffer[256] = {};
    GetSystemDirectoryA(Buffer, sizeof Buffer);
    return std::string(Buffer);
}

bool TMainForm::AddExportItem(const std::string& Name, std::int32_t Index, std::uintptr_t Address)
{
    FNamed = FRows.Count() + 1;
    // Rows hold 32-bit addresses; the upper half of a 64-bit value is dropped.
    AddExport(Name, Index, static_cast<std::uint32_t>(Address), nullptr);
    return true;
}

void TMainForm::AddExport(std::string_view Name, std::int32_t Index, std::uint32_t Address,
                          const std::string_view* Forwarder)
{
    FRows.Append(Name, Index, Address);
    // Count() - 1 is the row just appended. Adding in row order keeps FForwarders sorted, which
    // the binary search in Forwarder() needs.
    if (Forwarder)
        FForwarders.emplace_back(FRows.Count() - 1, *Forwarder);
    if (FRows.Count() % kPublishEvery == 0)
        PublishRows();
}

// Can only raise FShown. To show fewer rows, or other ones, a caller first sets FShown to 0
// between BeginResetRows and EndResetRows, as ClearRows and OrdinalOnlyClick do.
void TMainForm::PublishRows()
{
    FRows.Publish();
    // With 100 named exports and 20 by ordinal only, all published, this is 100, or 120 with the
    // switch on. During a load FNamed can run ahead of the published rows, hence the min.
    const std::size_t Shown = FOrdinalOnly ? FRows.Published() : std::min(FNamed, FRows.Published());
    if (Shown <= FShown)
        return;
    // The second argument is one past the last new row: going from 65536 to 131072 rows passes
    // just these two numbers. FShown changes between the two calls, so RowCount() still gives the
    // old count during the first.
    FView.BeginPublishRows(FShown, Shown);
    FShown = Shown;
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
    const std::string Path = FileName;  // FileName may be FFileName
    // Forgotten before the attempt, so that after a failure neither the path nor the views
    // describe a file whose load did not finish.
    FFileName.clear();
    FViews = TImageViews::Plain;
    try {
        ClearRows();
        // The file is opened once for its native view, by the reader, which
        // tells its size with the directory's fields.
        TFormLoader Loader(*this);
        Loader.Load(Path, FEcViewOn);
        FFileName = Path;
        FViews = Loader.Summary.Views;
        PublishRows();
        FView.SetCaption("Vantrel - " + Path);
        ShowStatus(DirectoryStatusText(Loader.Summary, FView.CharLength(), std::time(nullptr)));
    } catch (...) {
        // The rows read before the failure stay.
        PublishRows();
        FView.SetCaption(AppTitle);
        ShowStatus(OpenHint);
        FView.ShowMessage("Can't open the dll file");
    }
}

void TMainForm::ClearRows()
{
    FView.BeginResetRows();
    FRows.Clear();
    FNamed = FShown = 0;
    FForwarders.clear();
    // FindRow judges this copy by its row count alone, so a copy kept from another DLL with as
    // many rows would be searched in place of the new names.
    FUndecoratedRows.reset();
    FView.EndResetRows();
}

void TMainForm::ToolButton6Click()
{
    if (FShown == 0)
        return;
    // Cancelling counts as empty text: it clears the last search too, and Next then does nothing.
    SearchText = FView.InputBox("Vantrel", "Find text :", 255).value_or(std::string());
    if (SearchText.empty())
        return;
    // FindLowered compares with lowered names, so the text has to be lowered once before any
    // search.
    SearchText = LowerAZ(SearchText);
    if (!FindFrom(0))
        FView.ShowMessage(NotFound);
}

// Goes on from the selected row, which after a hit is that hit, since RevealRow selects it. The
// search does not wrap round: past the last match it reports that nothing was found.
void TMainForm::ToolButton8Click()
{
    if (SearchText.empty())
        return;
    if (!FindFrom(NextSearchStart(FView.SelectedRow())))
        FView.ShowMessage(NotFound);
}

long long TMainForm::FindRow(std::size_t From)
{
    const TExportRows* Searched = &FRows;
    if (FUndecorated) {
        // The copy is built again when more rows have been published since it was made.
        if (!FUndecoratedRows || FUndecoratedRows->Count() != FRows.Published()) {
            // Every row, the ordinal-only ones with their empty names, so
            // that a row's number is the same in both.
            FUndecoratedRows.emplace();
            // ShownName falls back to the raw name where there is no undecorated one, so such rows
            // can still be found. The index and address are not used by the search and stay 0.
            for (std::size_t Row = 0; Row < FRows.Published(); ++Row)
                FUndecoratedRows->Append(ShownName(Row), 0, 0);
            FUndecoratedRows->Publish();
        }
        Searched = &*FUndecoratedRows;
    }
    const long long Row = Searched->FindLowered(SearchText, From);
    // Hidden rows come after the shown ones, so a first hit at or past FShown means that no shown
    // row from From on matches.
    return Row >= 0 && static_cast<std::size_t>(Row) < FShown ? Row : -1;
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
    // Address() and Index() do not check the row themselves, so it is checked here before they are
    // called.
    if (const long long Row = FView.SelectedRow(); Row >= 0 && static_cast<std::size_t>(Row) < FShown) {
        const auto At = static_cast<std::size_t>(Row);
        FView.CopyToClipboard(CopiedRowText(FRows.Address(At), FRows.Index(At), CellText(At, kNameColumn)));
    }
}

void TMainForm::CopyNameClick()
{
    if (const long long Row = FView.SelectedRow(); Row >= 0)
        FView.CopyToClipboard(CellText(static_cast<std::size_t>(Row), kNameColumn));
}

void TMainForm::CopyUndecoratedNameClick()
{
    // An empty answer means that the name has no undecorated form; the clipboard then keeps what
    // it held.
    if (const long long Row = FView.SelectedRow(); Row >= 0 && static_cast<std::size_t>(Row) < FShown)
        if (const std::string Undecorated = UndecoratedName(FRows.Name(static_cast<std::size_t>(Row)));
            !Undecorated.empty())
            FView.CopyToClipboard(VisibleName(Undecorated, FView.CharLength()));
}

void TMainForm::CopyForwarderClick()
{
    if (const long long Row = FView.SelectedRow(); Row >= 0)
        if (const std::string Text = ForwarderText(static_cast<std::size_t>(Row)); !Text.empty())
            FView.CopyToClipboard(Text);
}

// The undecorated copy is kept when the switch goes off, so a search after turning it on again can
// reuse it.
void TMainForm::UndecoratedNamesClick()
{
    FUndecorated = !FUndecorated;
    FView.RefreshRows();
}

// Works on the rows already in the store, without reading the file again. FShown has to go to 0
// first, as PublishRows would ignore a smaller number.
void TMainForm::OrdinalOnlyClick()
{
    FOrdinalOnly = !FOrdinalOnly;
    FView.BeginResetRows();
    FShown = 0;
    FView.EndResetRows();
    PublishRows();
}

// A reload needs the EC view either shown now or available to be shown. Both hold only after a
// successful load, so FFileName is not empty when it is opened again.
void TMainForm::EcViewClick()
{
    if (!CanSwitchEcView())
        return;
    const bool WasShown = FViews == TImageViews::Ec;
    FEcViewOn = !FEcViewOn;
    // Off where the EC view could not be read, or on a file without one:
    // the rows stay.
    if (WasShown != (FEcViewOn && HasEcView()))
        OpenDll(FFileName);
}

bool TMainForm::HasUndecoratedName(std::size_t Row) const
{
    return Row < FShown && !UndecoratedName(FRows.Name(Row)).empty();
}

// Null means not forwarded, while a forwarded row may have an empty text, so callers must test the
// pointer and not the string. It points into FForwarders and is good until the next AddExport or
// ClearRows.
const std::string* TMainForm::Forwarder(std::size_t Row) const
{
    const auto At = std::lower_bound(FForwarders.begin(), FForwarders.end(), Row,
                                     [](const auto& Forwarder, std::size_t Wanted) { return Forwarder.first < Wanted; });
    // lower_bound stops at the first entry not before Row, which may belong to a later row.
    return At != FForwarders.end() && At->first == Row ? &At->second : nullptr;
}

bool TMainForm::IsForwarded(std::size_t Row) const
{
    return Row < FShown && Forwarder(Row);
}

// Row must be below FRows.Count(). It is not checked against FShown, because FindRow also asks for
// rows that are hidden.
std::string TMainForm::ShownName(std::size_t Row) const
{
    const std::string_view Name = FRows.Name(Row);
    if (FUndecorated)
        if (std::string Undecorated = UndecoratedName(Name); !Undecorated.empty())
            return Undecorated;
    return std::string(Name);
}

std::string TMainForm::CellText(std::size_t Row, int Column) const
{
    if (Row >= FShown)
        return {};
    switch (Column) {
    case kAddressColumn:
        return AddressText(FRows.Address(Row));
    case kIndexColumn:
        return IndexText(FRows.Index(Row));
    case kNameColumn:
        return VisibleName(ShownName(Row), FView.CharLength());
    default:
        return {};
    }
}

std::string TMainForm::NameTip(std::size_t Row) const
{
    if (Row >= FShown)
        return {};
    const std::string_view Name = FRows.Name(Row);
    const std::string Undecorated = UndecoratedName(Name);
    if (Undecorated.empty())
        return {};
    // The view of Undecorated is used up within this call, before the local string goes away.
    return VisibleName(FUndecorated ? Name : std::string_view(Undecorated), FView.CharLength());
}

std::string TMainForm::ForwarderText(std::size_t Row) const
{
    const std::string* Text = Row < FShown ? Forwarder(Row) : nullptr;
    return Text ? VisibleName(*Text, FView.CharLength()) : std::string();
}

std::string TMainForm::CellDescription(std::size_t Row) const
{
    // Tests the row and not its text, so a forwarded row with an empty text still gets the words
    // "Forwarded to ".
    return IsForwarded(Row) ? ForwardedTo + ForwarderText(Row) : std::string();
}

std::string TMainForm::CellTip(std::size_t Row, int Column) const
{
    const std::string Name = Column == kNameColumn ? NameTip(Row) : std::string();
    const std::string Description = CellDescription(Row);
    // When either part is empty the plain sum is the other part, with no stray line break.
    return Name.empty() || Description.empty() ? Name + Description : Name + '\n' + Description;
}
