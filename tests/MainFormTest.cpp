// The form's logic against a window that only records what it is told to
// show: loads, Find and Next, Copy, About and Exit, as both windows run them.
#include "MainForm.h"

#include "Arm64xImage.h"
#include "Demangle.h"
#include "PeImageBuilder.h"
#include "WindowFixtures.h"
#include "platform/Windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// Stands in for a window. What the form sends is stored for the tests to read, and what the form
// asks for comes from fields and queues the tests fill beforehand. Shown and Selected form a small
// model of the list: a reset empties it, a publish extends it, and RevealRow may only point inside
// it, so an error in the order of the form's calls fails at the call itself.
class TFakeView : public TMainFormView {
public:
    // ApplicationTitle also heads the boxes of ShowMessage, so it must be set before a message is
    // shown for the recorded text to match CantOpen or NotFound.
    std::string ApplicationTitle, Caption, Status;
    // A running count that nothing sets back; a test takes the value before a command and compares
    // it with the value after.
    int Refreshed = 0;
    // Every box shown, as "Title|Text".
    std::vector<std::string> Boxes;
    // Empty until something is copied. Tests reset it before a command, which tells a command that
    // copied nothing from one that copied an empty text.
    std::optional<std::string> Clipboard;
    // The selected row, or -1 for none. Tests write it directly to play the user's click, and
    // RevealRow writes it when the form moves the selection.
    long long Selected = -1;
    std::size_t TopRow = 0;
    // The rows the view knows of, and what it was told, in order.
    std::size_t Shown = 0;
    std::vector<std::string> RowEvents;
    // Answers of the file dialog and the input box, one per opening.
    std::deque<std::optional<std::string>> DialogAnswers, InputAnswers;
    // Copies of the dialog as it was at each opening, so a test can still see the file name it
    // opened with after the form has changed it.
    std::vector<TOpenDialog> DialogsOpened;
    std::vector<std::string> InputsOpened;  // "Caption|Prompt|MaxLength"
    bool Closed = false;

    void SetApplicationTitle(const std::string& Title) override { ApplicationTitle = Title; }
    void SetCaption(const std::string& Text) override { Caption = Text; }
    void BeginResetRows() override { RowEvents.push_back("reset"); }
    // The rows count as gone when the reset ends: the next publish must start at row 0, and the
    // selection is dropped because its row no longer exists.
    void EndResetRows() override
    {
        Shown = 0;
        Selected = -1;
    }
    // Last is one past the final row, so batches join without a gap: after 0-65536 the next must
    // begin at 65536. Comparing First with Shown catches both a repeated and a skipped range.
    void BeginPublishRows(std::size_t First, std::size_t Last) override
    {
        EXPECT_EQ(First, Shown) << "rows published twice, or some never";
        RowEvents.push_back(std::to_string(First) + "-" + std::to_string(Last));
        Shown = Last;
    }
    // Nothing is left to do here, since BeginPublishRows has already moved Shown to the new end.
    void EndPublishRows() override {}
    void RefreshRows() override { ++Refreshed; }
    void SetStatusText(const std::string& Text) override { Status = Text; }
    long long SelectedRow() const override { return Selected; }
    // Checks against the rows published to the view, not those the form holds, so revealing a row
    // before it was published is an error too.
    void RevealRow(std::size_t Row) override
    {
        EXPECT_LT(Row, Shown) << "revealed a row the view does not have";
        Selected = static_cast<long long>(Row);
        TopRow = Row;
    }
    // The opening is recorded before the answer is taken, so an unexpected dialog still leaves its
    // entry for the test to look at.
    std::optional<std::string> ExecuteOpenDialog(const TOpenDialog& Dialog) override
    {
        DialogsOpened.push_back(Dialog);
        return Answer(DialogAnswers, "file dialog");
    }
    std::optional<std::string> InputBox(const std::string& BoxCaption, const std::string& Prompt,
                                        int MaxLength) override
    {
        InputsOpened.push_back(BoxCaption + "|" + Prompt + "|" + std::to_string(MaxLength));
        return Answer(InputAnswers, "input box");
    }
    // A plain message has no caption of its own and gets the application title, while
    // ShowInformation brings its caption along. The recorded "Title|Text" therefore shows which of
    // the two the form used.
    void ShowMessage(const std::string& Text) override { Boxes.push_back(ApplicationTitle + "|" + Text); }
    void ShowInformation(const std::string& BoxCaption, const std::string& Text) override
    {
        Boxes.push_back(BoxCaption + "|" + Text);
    }
    void CopyToClipboard(const std::string& Text) override { Clipboard = Text; }
    // Decides which characters of a name may appear as they are. The form writes the bytes of the
    // others as escapes, so the expected cell texts in these tests depend on this choice.
    TCharLength CharLength() const override { return Utf8VisibleCharLength; }
    void Close() override { Closed = true; }

    // The boxes shown since the last call.
    std::vector<std::string> TakeBoxes() { return std::exchange(Boxes, {}); }

private:
    // There are two kinds of nothing here. A queued nullopt is a planned cancel; an empty queue
    // means the form asked when the test expected no question, which fails the test and then
    // answers like a cancel so that the form can carry on.
    static std::optional<std::string> Answer(std::deque<std::optional<std::string>>& Answers, const char* What)
    {
        if (Answers.empty()) {
            ADD_FAILURE() << "unexpected " << What;
            return std::nullopt;
        }
        // The front entry is moved out before the pop destroys it, and each opening uses up
        // exactly one answer. Tests can thus tell from a leftover answer that a box did not open.
        std::optional<std::string> Next = std::move(Answers.front());
        Answers.pop_front();
        return Next;
    }
};

// Both texts include the application title that ShowMessage puts in front, so comparing with them
// also checks that a load or a search left the title unchanged.
const std::string CantOpen = "Vantrel - v1.0|Can't open the dll file";
const std::string NotFound = "Vantrel - v1.0|The text was not found";

// Gives each test a created form over a fresh view and a temporary directory for the images it
// writes.
class MainForm : public testing::Test {
protected:
    // SearchText lives outside the form, so a new form does not empty it. Without the clear, the
    // text of a Find in one test would be there for Next in another.
    void SetUp() override
    {
        SearchText.clear();
        Form.FormCreate();
    }

    // Returns the full path as a string because the form puts that same text into its caption and
    // its dialog's file name, where the tests compare it.
    std::string Write(const TImageSpec& Spec, const std::string& Name) const
    {
        return BuildImage(Spec).WriteTo(Dir / Name).string();
    }

    // Get functions, the dialog answered with Path.
    void Load(const std::string& Path)
    {
        // The answer has to be queued before the click: the form opens the dialog inside
        // Button1Click and the view must reply at once.
        View.DialogAnswers.push_back(Path);
        Form.Button1Click();
    }

    // Counts up to the view's rows and not the form's, so rows that were never published are
    // missing from the result. The names are the raw ones, whatever the switch for undecorated
    // names says.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> Names;
        for (std::size_t Row = 0; Row < View.Shown; ++Row)
            Names.emplace_back(Form.Rows().Name(Row));
        return Names;
    }

    // The order matters: Form takes View by reference, so View must be constructed first and
    // destroyed after it.
    TTempDir Dir;
    TFakeView View;
    TMainForm Form{View};
};

// Checks what FormCreate alone has set, as the fixture does nothing else with the form before the
// test begins.
TEST_F(MainForm, StartsWithItsTitleAndTheDialogInTheSystemDirectory)
{
    EXPECT_EQ(View.ApplicationTitle, "Vantrel - v1.0");
    EXPECT_EQ(View.Caption, "Vantrel - v1.0");
    EXPECT_EQ(View.Status, "Open a DLL with Get functions... (Alt+G), or drop one on the window.");
    EXPECT_FALSE(Form.UndecoratedNames());
    EXPECT_FALSE(Form.OrdinalOnlyShown());
    char Buffer[256] = {};
    // The function returns 0 when it fails. Stopping here keeps an empty buffer from being taken
    // for the directory the form should have found.
    ASSERT_GT(GetSystemDirectoryA(Buffer, sizeof Buffer), 0u);
    EXPECT_EQ(Form.GetSystemDir(), Buffer);
    EXPECT_EQ(Form.OpenDialog().InitialDir, Buffer);
    EXPECT_EQ(Form.OpenDialog().Title, "Select DLL");
    // DLLs, chosen at start; every PE file people open; then all files.
    const auto& Filters = Form.OpenDialog().Filters;
    // A fatal check, because the lines below index the three filters.
    ASSERT_EQ(Filters.size(), 3u);
    EXPECT_EQ(Filters[0].Text(" "), "DLL files (*.dll)");
    EXPECT_EQ(Filters[0].JoinedPatterns(" "), "*.dll");
    EXPECT_EQ(Filters[1].Text(" "), "PE files (*.dll *.exe *.ocx *.sys *.cpl *.drv *.efi *.mui *.node *.pyd)");
    EXPECT_EQ(Filters[2].Text(" "), "All files (*)");
    EXPECT_EQ(Form.OpenDialog().FileName, "");
}

// Each load follows a good one, so that what it leaves of those rows shows.
TEST_F(MainForm, LoadsEndWithTheirRowsCaptionAndMessage)
{
    // This image and NoNames are near neighbours with different ends: without an export directory
    // the load fails with a message, while a directory whose exports have only ordinals loads well
    // and merely has no named rows to show.
    TImageSpec NoExports = Kernel32Like();
    NoExports.WithExportDirectory = false;
    TImageSpec NoNames;
    NoNames.Exports = {{"", 0x1000}};
    TPeImage HalfBroken = BuildImage(Kernel32Like());
    // The name pointers are 4 bytes each, so entry 2 sits 8 bytes into the table. Entries 0 and 1
    // stay valid, which is why the case expects AddAtomA and CloseHandle to remain although the
    // load counts as failed.
    HalfBroken.PutU32(HalfBroken.NamePointers + 4 * 2, 0x00F00000);  // the third name lies outside the file
    // 400 name pointers into one name of 64 KiB: far more bytes than the file.
    const TPeImage Aliases = BuildSharedNames(64 * 1024, 400, [](std::size_t) { return std::size_t{0}; });
    const TPeImage Overlapping = BuildSharedNames(64 * 1024, 400, [](std::size_t I) { return 4 * I; });

    const struct {
        const char* What;
        std::string Path;
        std::vector<std::string> Names;  // the rows' names after the load
        bool Listed;                     // the caption names the file
    } Cases[] = {
        {"a DLL", Write(Kernel32Like(), "kernel32.dll"),
         {"AddAtomA", "CloseHandle", "CreateFileA", "ExitProcess", "GetProcAddress", "LoadLibraryA"}, true},
        {"a missing file", (Dir / "absent.dll").string(), {}, false},
        {"a directory", Dir.Path().string(), {}, false},
        {"an image without exports", Write(NoExports, "noexports.dll"), {}, false},
        {"a DLL whose exports have no names", Write(NoNames, "ordinals.dll"), {}, true},
        {"a name outside the file: the rows before it stay", HalfBroken.WriteTo(Dir / "half.dll").string(),
         {"AddAtomA", "CloseHandle"}, false},
        {"names adding up to more than the file", Aliases.WriteTo(Dir / "aliases.dll").string(),
         {std::string(64 * 1024, 'A')}, false},
        {"names overlapping one another", Overlapping.WriteTo(Dir / "overlapping.dll").string(),
         {std::string(64 * 1024, 'A')}, false},
    };
    // Its six rows and its caption are what a following load has to clear away. An image that
    // failed on an empty form would not show whether anything old was left behind.
    const std::string Good = Write(Kernel32Like(), "good.dll");
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.What);
        Load(Good);
        ASSERT_EQ(View.Shown, 6u);
        // Empties the record so that the later check sees only the boxes of the load under test.
        View.TakeBoxes();
        Load(Case.Path);
        EXPECT_EQ(Names(), Case.Names);
        EXPECT_EQ(Form.RowCount(), View.Shown) << "rows the view never heard of";
        // The opening prompt is back at position 0 of the status after a failed load and absent
        // after a good one, so a failure must not leave the good file's summary standing.
        EXPECT_EQ(View.Status.find("Open a DLL"), Case.Listed ? std::string::npos : 0u) << View.Status;
        EXPECT_EQ(View.Caption, Case.Listed ? "Vantrel - " + Case.Path : "Vantrel - v1.0");
        EXPECT_EQ(View.TakeBoxes(), Case.Listed ? std::vector<std::string>{} : std::vector{CantOpen});
        EXPECT_EQ(View.ApplicationTitle, "Vantrel - v1.0") << "a load changes only the caption";
        EXPECT_EQ(Form.OpenDialog().FileName, Case.Path) << "the dialog keeps the last name";
    }
}

// The cap on the names' bytes leaves a real DLL alone: the same long name
// with each other name once is listed whole.
TEST_F(MainForm, NamesWithinTheFileAreListedWhole)
{
    // Name 0 takes 65536 characters and a terminator, so name 1 starts at offset 65537 and the
    // others follow every 8 bytes, the last at 65537 + 8 * 398 = 68721. No byte belongs to two
    // names, and the total stays within the file.
    const TPeImage Whole = BuildSharedNames(64 * 1024, 400, [](std::size_t I) { return I ? 64 * 1024 + 1 + 8 * (I - 1) : 0; });
    const std::string Path = Whole.WriteTo(Dir / "whole.dll").string();
    Load(Path);
    EXPECT_EQ(View.Caption, "Vantrel - " + Path);
    EXPECT_EQ(View.Shown, 400u);
    EXPECT_TRUE(View.Boxes.empty());
}

// Exports are appended in slot order but the rows follow the names' order: the six names of
// Kernel32Like take rows 0 to 5, the long N name row 6 and Raw row 7.
TEST_F(MainForm, RowsShowTheirAddressIndexAndVisibleName)
{
    TImageSpec Spec = Kernel32Like();
    // A base other than 1 shows that the index column adds the file's own ordinal base to the
    // slot.
    Spec.Base = 5;
    Spec.Exports.push_back({"Raw\xFF\\", 0x10});
    // 2 << 20 makes a name of 2097152 bytes. The address close to the top of 32 bits must come out
    // as eight digits, without a sign or a longer form.
    Spec.Exports.push_back({std::string(2 << 20, 'N'), 0xFFFFFFF0});
    Load(Write(Spec, "cells.dll"));
    ASSERT_EQ(View.Shown, 8u);
    // GetProcAddress: RVA 0x1000, the seventh address table entry.
    EXPECT_EQ(Form.CellText(4, kAddressColumn), "00001000");
    // The slot counted from zero is 6, and 5 + 6 = 11.
    EXPECT_EQ(Form.CellText(4, kIndexColumn), "11");
    EXPECT_EQ(Form.CellText(4, kNameColumn), "GetProcAddress");
    EXPECT_EQ(Form.CellText(1, kAddressColumn), "0001A2B0");
    // Every byte shows; a name of megabytes is kept whole and shown cut.
    EXPECT_EQ(Form.CellText(7, kNameColumn), "Raw\\xFF\\\\");
    // The cut at kMostShownNameBytes belongs to the cell text only; the stored name keeps its full
    // length.
    EXPECT_EQ(Form.Rows().Name(6).size(), std::size_t{2 << 20});
    EXPECT_EQ(Form.CellText(6, kNameColumn), std::string(kMostShownNameBytes, 'N'));
    EXPECT_EQ(Form.CellText(6, kAddressColumn), "FFFFFFF0");
    // Past the rows, or past the columns: nothing.
    EXPECT_EQ(Form.CellText(8, kNameColumn), "");
    EXPECT_EQ(Form.CellText(0, kColumnCount), "");
}

// A cancelled dialog must end the command before the rows are reset, since a reset would leave the
// view with none.
TEST_F(MainForm, CancellingTheDialogKeepsRowsAndCaption)
{
    const std::string Path = Write(Kernel32Like(), "first.dll");
    Load(Path);
    View.DialogAnswers.push_back(std::nullopt);
    Form.Button1Click();
    EXPECT_EQ(View.Shown, 6u);
    EXPECT_EQ(View.Caption, "Vantrel - " + Path);
    EXPECT_TRUE(View.Boxes.empty());
    // Both openings are recorded, the one that loaded the file and the cancelled one; the second
    // is where the remembered name can be seen.
    ASSERT_EQ(View.DialogsOpened.size(), 2u);
    EXPECT_EQ(View.DialogsOpened[1].FileName, Path) << "the dialog opens on the last file";
}

// OpenFile takes the path from its caller, so no dialog answer is queued here. The dialog's file
// name still changes with it, as the next Get functions starts from there.
TEST_F(MainForm, AFileOpenedDirectlyLoadsAsGetFunctionsDoes)
{
    const std::string Path = Write(Kernel32Like(), "dropped.dll");
    Form.OpenFile(Path);
    EXPECT_EQ(View.Shown, 6u);
    EXPECT_EQ(View.Caption, "Vantrel - " + Path);
    EXPECT_EQ(Form.OpenDialog().FileName, Path) << "the dialog does not open on it next";
    Form.OpenFile((Dir / "missing.dll").string());
    EXPECT_EQ(View.Shown, 0u);
    EXPECT_EQ(View.Caption, "Vantrel - v1.0");
    EXPECT_EQ(View.TakeBoxes(), std::vector{CantOpen});
    EXPECT_TRUE(View.DialogsOpened.empty());
}

// A list of more rows than one batch: the view hears of each batch once, in
// order, and of the last rows when the load ends.
TEST_F(MainForm, ManyRowsReachTheViewInBatches)
{
    TImageSpec Spec;
    for (int I = 0; I < 65536; ++I)
        Spec.Exports.push_back({"Export" + std::to_string(100000 + I), 0x1000u + 4u * I});
    // A name's slot is stored in 16 bits, so 65536 slots are the most that names can reach. The
    // further rows are second names for the first slots: I = 69999 points at slot 4463, which is
    // index 4464 with a base of 1.
    for (int I = 65536; I < 70000; ++I)
        Spec.Aliases.push_back({"Export" + std::to_string(100000 + I), static_cast<std::uint16_t>(I - 65536)});
    Load(Write(Spec, "many.dll"));
    // One reset comes first, then a full batch of 65536 rows, then the remaining 4464, which do
    // not fill a batch and are published by the end of the load.
    EXPECT_EQ(View.RowEvents, (std::vector<std::string>{"reset", "0-65536", "65536-70000"}));
    EXPECT_EQ(Form.CellText(69999, kNameColumn), "Export169999");
    EXPECT_EQ(Form.CellText(69999, kIndexColumn), std::to_string(69999 - 65536 + 1));
}

// Find and Next over the rows of FindNames().
class FindAndNext : public MainForm {
protected:
    // The base must run first, as the load needs a created form. A fatal failure in SetUp keeps
    // the test body from running, so no session works on a list of another length.
    void SetUp() override
    {
        MainForm::SetUp();
        Load(Write(FindNames(), "find.dll"));
        ASSERT_EQ(View.Shown, 106u);
    }
};

// One command of a session and what it must leave.
struct TSearchStep {
    // Select stands for the user's click and changes only the view; the other three run a command
    // of the form or answer its input box.
    enum TCommand { Find, CancelFind, Next, Select } Command;
    std::string Text;  // Find's answer
    long long Row;     // Select's row
    long long Selected;
    bool NotFound;  // "The text was not found" shown
    std::string SearchText;
};

// Search is the text the form keeps afterwards, given in lower case: Text "PROC" goes with Search
// "proc".
TSearchStep FindStep(std::string Text, long long Selected, bool NotFound, std::string Search)
{
    return {TSearchStep::Find, std::move(Text), 0, Selected, NotFound, std::move(Search)};
}
TSearchStep NextStep(long long Selected, bool NotFound, std::string Search)
{
    return {TSearchStep::Next, {}, 0, Selected, NotFound, std::move(Search)};
}
// The expected selection is the row itself, as no code of the form runs between the click and the
// check.
TSearchStep SelectStep(long long Row, std::string Search)
{
    return {TSearchStep::Select, {}, Row, Row, false, std::move(Search)};
}
// Cancelling keeps the selection but empties the search text, and counts as no search at all, so
// no message is expected.
TSearchStep CancelStep(long long Selected)
{
    return {TSearchStep::CancelFind, {}, 0, Selected, false, ""};
}

// Find searches from row 0 whatever is selected: with row 103 selected, "addatom" still gives row
// 0. Next begins after the selected row, so from 103 "getproc" gives 104 and then nothing. Only A
// to Z are folded: \xC3\x89 matches the name in row 1, while its lower case form \xC3\xA9 does
// not.
TEST_F(FindAndNext, Sessions)
{
    const struct {
        const char* What;
        std::vector<TSearchStep> Steps;
    } Sessions[] = {
        {"Find ignores the case of A to Z",
         {FindStep("proc", 103, false, "proc"), SelectStep(-1, "proc"), FindStep("PROC", 103, false, "proc"),
          FindStep("pRoCaDd", 103, false, "procadd"), FindStep("addatom", 0, false, "addatom")}},
        {"letters outside A to Z compare unchanged",
         {FindStep("cafe\xC3\xA9", -1, true, "cafe\xC3\xA9"), FindStep("CAFE\xC3\x89", 1, false, "cafe\xC3\x89")}},
        {"only the names are searched, and a miss leaves the selection",
         {SelectStep(5, ""), FindStep("00003000", 5, true, "00003000"), FindStep("3", 5, true, "3")}},
        {"Next walks the matches without wrapping",
         {FindStep("getproc", 103, false, "getproc"), NextStep(104, false, "getproc"),
          NextStep(104, true, "getproc"), NextStep(104, true, "getproc")}},
        {"Next starts after a row chosen by hand",
         {FindStep("filler", 2, false, "filler"), SelectStep(50, "filler"), NextStep(51, false, "filler"),
          SelectStep(105, "filler"), NextStep(105, true, "filler")}},
        {"Next with no row selected starts at the first row",
         {FindStep("library", 102, false, "library"), SelectStep(-1, "library"), NextStep(102, false, "library"),
          NextStep(105, false, "library")}},
        {"a Find that fails leaves its text for Next",
         {SelectStep(0, ""), FindStep("Nothing Like It", 0, true, "nothing like it"),
          NextStep(0, true, "nothing like it")}},
        {"a cancelled or empty Find empties the text, and Next does nothing",
         {FindStep("proc", 103, false, "proc"), CancelStep(103), SelectStep(7, ""), NextStep(7, false, ""),
          FindStep("proc", 103, false, "proc"), FindStep("", 103, false, ""), NextStep(103, false, "")}},
        {"Next before any Find does nothing", {NextStep(-1, false, "")}},
    };
    for (const auto& Session : Sessions) {
        SCOPED_TRACE(Session.What);
        // One form serves all the sessions, so the text and the selection of the one before must
        // go. The loaded rows are shared and no step changes them.
        SearchText.clear();
        View.Selected = -1;
        for (std::size_t I = 0; I < Session.Steps.size(); ++I) {
            // The sessions are tables, so a failing check would point at the same line for each of
            // them; the traces name the session and the step, counted from 1.
            SCOPED_TRACE("step " + std::to_string(I + 1));
            const TSearchStep& Step = Session.Steps[I];
            switch (Step.Command) {
            case TSearchStep::Find:
                View.InputAnswers.push_back(Step.Text);
                Form.ToolButton6Click();
                break;
            case TSearchStep::CancelFind:
                // An empty optional is a cancel. It differs from a queued empty string, which is a
                // confirmed box without text, though both leave the search text empty.
                View.InputAnswers.push_back(std::nullopt);
                Form.ToolButton6Click();
                break;
            case TSearchStep::Next:
                Form.ToolButton8Click();
                break;
            case TSearchStep::Select:
                View.Selected = Step.Row;
                break;
            }
            EXPECT_EQ(View.Selected, Step.Selected);
            EXPECT_EQ(View.TakeBoxes(), Step.NotFound ? std::vector{NotFound} : std::vector<std::string>{});
            EXPECT_EQ(SearchText, Step.SearchText);
            // An answer still in the queue would also be taken by a later step and shift all that
            // follow. The opposite error, a box opened without an answer, fails inside the view.
            EXPECT_TRUE(View.InputAnswers.empty()) << "the input box did not open";
        }
    }
}

TEST_F(FindAndNext, FindAsksWithItsBoxAndBringsTheRowToTheTop)
{
    View.InputAnswers.push_back("fillerbb");
    Form.ToolButton6Click();
    EXPECT_EQ(View.InputsOpened, std::vector<std::string>{"Vantrel|Find text :|255"});
    EXPECT_EQ(View.TopRow, 29u);
    // FindRow uses the text the Find above has left and searches from the given row on. From 30
    // the match in row 29 is already passed, and it does not wrap round to it.
    EXPECT_EQ(Form.FindRow(30), -1);
    EXPECT_EQ(Form.FindRow(0), 29);
}

// Loading replaces the rows and the selection but not the search text, so Next can go on in a new
// file. With the selection back at -1 it starts at row 0, where MyLibraryInit matches.
TEST_F(FindAndNext, TheTextSurvivesANewLoadAndFindOnAnEmptyListAsksNothing)
{
    View.InputAnswers.push_back("LIBRARY");
    Form.ToolButton6Click();
    TImageSpec Spec;
    Spec.Exports = {{"MyLibraryInit", 0x1000}, {"Other", 0x1004}};
    Load(Write(Spec, "second.dll"));
    EXPECT_EQ(SearchText, "library");
    EXPECT_EQ(View.Selected, -1);
    Form.ToolButton8Click();
    EXPECT_EQ(View.Selected, 0);

    Load((Dir / "missing.dll").string());
    // Drops the message of the failed load, so that the empty Boxes below speaks for Find alone.
    View.TakeBoxes();
    Form.ToolButton6Click();  // no input box: the fake fails on one
    EXPECT_EQ(View.InputsOpened.size(), 1u);
    EXPECT_TRUE(View.Boxes.empty());
    EXPECT_EQ(SearchText, "library");
}

// Rows are in name order, slots are not: '?' sorts before 'P', and 'P' before '_', so the third
// export, Plain, is row 1 and still shows index 3.
TEST_F(MainForm, CopyPutsTheSelectedRowOrNameOnTheClipboard)
{
    // A control byte, which a copy writes as the row shows it.
    TImageSpec Spec = CppNames();
    Spec.Exports[2].Name += '\x01';
    Load(Write(Spec, "cpp.dll"));
    const struct {
        long long Selected;
        // A pointer to a member function lets one table run the different copy commands with the
        // same checks.
        void (TMainForm::*Command)();
        std::optional<std::string> Copied;
    } Cases[] = {
        {-1, &TMainForm::CopyRowClick, std::nullopt},
        {-1, &TMainForm::CopyNameClick, std::nullopt},
        {2, &TMainForm::CopyRowClick, "00001000\t1\t_ZN3foo3barEi"},
        {2, &TMainForm::CopyUndecoratedNameClick, "foo::bar(int)"},
        {1, &TMainForm::CopyNameClick, "Plain\\x01"},
        {1, &TMainForm::CopyRowClick, "00001008\t3\tPlain\\x01"},
        // A name with nothing to undecorate leaves the clipboard alone.
        {1, &TMainForm::CopyUndecoratedNameClick, std::nullopt},
    };
    for (const auto& Case : Cases) {
        View.Selected = Case.Selected;
        // Without the reset, the text of the case before would stay, and a command that copies
        // nothing could not be told apart.
        View.Clipboard.reset();
        (Form.*Case.Command)();
        EXPECT_EQ(View.Clipboard, Case.Copied) << "row " << Case.Selected;
    }
    // MSVC names go to the platform's undecorator, whose words may differ;
    // a build without one (32-bit Linux) leaves them as they are.
    const bool Msvc = !UndecoratedName("?bar@foo@@QAEXXZ").empty();
    View.Selected = 0;
    View.Clipboard.reset();
    Form.CopyUndecoratedNameClick();
    EXPECT_EQ(View.Clipboard.has_value(), Msvc);
    if (View.Clipboard) {
        EXPECT_NE(View.Clipboard->find("foo::bar(void)"), std::string::npos) << *View.Clipboard;
    }
    EXPECT_EQ(Form.HasUndecoratedName(0), Msvc);
    EXPECT_FALSE(Form.HasUndecoratedName(1));
    EXPECT_TRUE(Form.HasUndecoratedName(2));
    EXPECT_FALSE(Form.HasUndecoratedName(3));
    EXPECT_EQ(Form.NameTip(2), "foo::bar(int)");
    EXPECT_EQ(Form.NameTip(1), "");
    EXPECT_EQ(Form.NameTip(3), "");
}

// What each window shows of every kind of row and character: the cells,
// tips, descriptions and copies, with each switch off and on.
TEST_F(MainForm, EveryKindOfRowShowsApartAndNoNameLooksLikeAnother)
{
    const bool Msvc = !UndecoratedName("?bar@foo@@QAEXXZ").empty();
    const std::string MsvcShown = Msvc ? UndecoratedName("?bar@foo@@QAEXXZ") : "?bar@foo@@QAEXXZ";
    // Several names are written as two adjoining literals because a hex escape takes every hex
    // digit that follows: in "\xA6B" the B would become part of the escape.
    const struct {
        std::string Name;         // raw
        std::string Shown;        // the Name column's text
        std::string Undecorated;  // the same with the names undecorated
        std::string Forwarder;    // the forwarder as shown, or empty
    } Rows[] = {
        {"Plain", "Plain", "Plain", ""},
        {"Forwarded", "Forwarded", "Forwarded", "NTDLL.RtlAcquireSRWLockExclusive"},
        {"HiddenForwarder", "HiddenForwarder", "HiddenForwarder", "OTHER.Fun\\xE2\\x80\\x8B"},
        {"?bar@foo@@QAEXXZ", "?bar@foo@@QAEXXZ", MsvcShown, ""},
        {"_ZN3foo3barEi", "_ZN3foo3barEi", "foo::bar(int)", ""},
        {"Foo", "Foo", "Foo", ""},
        {"Foo\xE2\x80\x8B", "Foo\\xE2\\x80\\x8B", "Foo\\xE2\\x80\\x8B", ""},
        {"Foo\xE2\x81\xA0", "Foo\\xE2\\x81\\xA0", "Foo\\xE2\\x81\\xA0", ""},
        {"evil\xE2\x80\xAEgnp.exe", "evil\\xE2\\x80\\xAEgnp.exe", "evil\\xE2\\x80\\xAEgnp.exe", ""},
        {"A\xE2\x81\xA6" "B\xE2\x81\xA9", "A\\xE2\\x81\\xA6" "B\\xE2\\x81\\xA9", "A\\xE2\\x81\\xA6" "B\\xE2\\x81\\xA9", ""},
        {"\xEF\xBB\xBF" "Bom", "\\xEF\\xBB\\xBF" "Bom", "\\xEF\\xBB\\xBF" "Bom", ""},
        {"Soft\xC2\xADHyphen", "Soft\\xC2\\xADHyphen", "Soft\\xC2\\xADHyphen", ""},
        {"Line\xE2\x80\xA8Sep", "Line\\xE2\\x80\\xA8Sep", "Line\\xE2\\x80\\xA8Sep", ""},
        {"Para\xE2\x80\xA9Sep", "Para\\xE2\\x80\\xA9Sep", "Para\\xE2\\x80\\xA9Sep", ""},
        {"Tag\xF3\xA0\x81\x81", "Tag\\xF3\\xA0\\x81\\x81", "Tag\\xF3\\xA0\\x81\\x81", ""},
        {"Number\xD8\x80", "Number\\xD8\\x80", "Number\\xD8\\x80", ""},
        {"Tab\tByte", "Tab\\x09Byte", "Tab\\x09Byte", ""},
        {"Back\\slash", "Back\\\\slash", "Back\\\\slash", ""},
        {"Bad\xFF", "Bad\\xFF", "Bad\\xFF", ""},
        {"Caf\xC3\xA9", "Caf\xC3\xA9", "Caf\xC3\xA9", ""},
    };
    const TImageSpec Spec = LookAlikes();
    Load(Write(Spec, "lookalikes.dll"));
    // One export of the image has no name and gets no row until the switch for ordinals is used.
    ASSERT_EQ(View.Shown, Spec.Exports.size() - 1) << "the export by ordinal only is shown at once";
    std::vector<std::string> Cells;
    // The click at the end of the body flips the switch, so the first round sees the raw names and
    // the second the undecorated ones. The order of the two values must match that.
    for (bool Undecorated : {false, true}) {
        SCOPED_TRACE(Undecorated ? "undecorated" : "raw");
        ASSERT_EQ(Form.UndecoratedNames(), Undecorated);
        for (const auto& Expected : Rows) {
            SCOPED_TRACE(Expected.Shown);
            // The variable hides the function of the same name from its own initialiser on, so the
            // call needs this->. Looking the row up by raw name works in both rounds, since the
            // stored names do not change.
            const auto Names = this->Names();
            const auto At = std::find(Names.begin(), Names.end(), Expected.Name);
            ASSERT_NE(At, Names.end());
            const auto Row = static_cast<std::size_t>(At - Names.begin());
            const std::string& Shown = Undecorated ? Expected.Undecorated : Expected.Shown;
            EXPECT_EQ(Form.CellText(Row, kNameColumn), Shown);
            // The tip gives the name's other form: undecorated, or raw.
            const bool Mangled = Expected.Undecorated != Expected.Shown;
            EXPECT_EQ(Form.NameTip(Row), !Mangled ? "" : Undecorated ? Expected.Shown : Expected.Undecorated);
            const std::string Description = Expected.Forwarder.empty() ? "" : "Forwarded to " + Expected.Forwarder;
            EXPECT_EQ(Form.IsForwarded(Row), !Expected.Forwarder.empty());
            EXPECT_EQ(Form.ForwarderText(Row), Expected.Forwarder);
            EXPECT_EQ(Form.CellDescription(Row), Description);
            EXPECT_EQ(Form.CellTip(Row, kAddressColumn), Description);
            // The tip has up to two parts, the name's other form and the forwarder. A line break
            // stands between them only when both are there, so neither part alone gets an empty
            // line.
            EXPECT_EQ(Form.CellTip(Row, kNameColumn), Form.NameTip(Row) + (Mangled && !Description.empty() ? "\n" : "") +
                                                          Description);
            // The clipboard holds what the row shows.
            View.Selected = static_cast<long long>(Row);
            Form.CopyNameClick();
            EXPECT_EQ(View.Clipboard, Shown);
            Form.CopyRowClick();
            EXPECT_EQ(View.Clipboard, Form.CellText(Row, kAddressColumn) + "\t" + Form.CellText(Row, kIndexColumn) + "\t" +
                                          Shown);
            // A row without a forwarder must leave the clipboard alone. After the reset that reads
            // as "" below, the same as the table's empty entry.
            View.Clipboard.reset();
            Form.CopyForwarderClick();
            EXPECT_EQ(View.Clipboard.value_or(""), Expected.Forwarder);
            // Only the raw round is collected. A name that undecorating does not change would
            // otherwise be in the list twice and look like a clash.
            if (!Undecorated)
                Cells.push_back(Shown);
        }
        // Changing how names are written keeps the rows, so the view is asked to redraw and gets
        // no reset.
        const int Refreshed = View.Refreshed;
        Form.UndecoratedNamesClick();
        EXPECT_EQ(View.Refreshed, Refreshed + 1) << "the view was not told to redraw";
    }
    // No two rows look alike.
    std::sort(Cells.begin(), Cells.end());
    EXPECT_EQ(std::adjacent_find(Cells.begin(), Cells.end()), Cells.end());
    EXPECT_EQ(View.Status, "test.dll; x86 PE32; 20 named exports, 2 forwarded, 1 by ordinal only; time stamp 0x00000000");
}

// The status line's parts: the machine and format, and the time stamp as
// a date only where it can be one.
TEST(StatusLine, MachineFormatAndTimeStamp)
{
    // The machine and the format are two separate inputs, so an unknown machine is given as a
    // number while its format is still named.
    EXPECT_EQ(MachineText(0x014C, false), "x86 PE32");
    EXPECT_EQ(MachineText(0x8664, true), "x64 PE32+");
    EXPECT_EQ(MachineText(0xAA64, true), "ARM64 PE32+");
    EXPECT_EQ(MachineText(0x01C4, false), "ARMv7 PE32");
    EXPECT_EQ(MachineText(0x1234, true), "machine 0x1234 PE32+");
    // The present is passed in, so the results do not depend on the day the tests run.
    const std::int64_t Now = 1800000000;  // 2027
    // Stamps count seconds since 1970, UTC. A date is given from the start of 1990 on and up to
    // the present, and the pairs 631151999 and 631152000, 1799999999 and 1800000001 stand on
    // either side of the two limits. The others cover zero, the largest value and the leap day of
    // 2000.
    const struct {
        std::uint32_t Stamp;
        const char* Text;
    } Stamps[] = {
        {0, "0x00000000"},
        {631151999, "0x259E9D7F"},  // a second before 1990
        {631152000, "Mon Jan  1 00:00:00 1990 UTC"},
        {1524567523, "Tue Apr 24 10:58:43 2018 UTC"},
        {951782400, "Tue Feb 29 00:00:00 2000 UTC"},
        {1799999999, "Fri Jan 15 07:59:59 2027 UTC"},
        {1800000001, "0x6B49D201"},  // after Now: a hash
        {0xFFFFFFFF, "0xFFFFFFFF"},
    };
    for (const auto& Case : Stamps)
        EXPECT_EQ(TimeStampText(Case.Stamp, Now), Case.Text) << Case.Stamp;
    TDirectorySummary Summary;
    Summary.DllName = "odd\xE2\x80\xAE.dll";
    Summary.Machine = 0x8664;
    Summary.Pe32Plus = true;
    Summary.TimeDateStamp = 1524567523;
    // One export checks the singular "1 named export"; the counts that are not set show as 0 and
    // take part in the sentence all the same.
    Summary.Named = 1;
    EXPECT_EQ(DirectoryStatusText(Summary, Utf8VisibleCharLength, Now),
              "odd\\xE2\\x80\\xAE.dll; x64 PE32+; 1 named export, 0 forwarded, 0 by ordinal only; "
              "time stamp Tue Apr 24 10:58:43 2018 UTC");
    const struct {
        TImageViews Views;
        const char* Text;
    } Views[] = {
        {TImageViews::Native, "odd\\xE2\\x80\\xAE.dll; x64 PE32+; ARM64X, native view; 1 named export, "},
        {TImageViews::Ec, "odd\\xE2\\x80\\xAE.dll; x64 PE32+; ARM64X, EC view; 1 named export, "},
        {TImageViews::EcUnreadable, "odd\\xE2\\x80\\xAE.dll; x64 PE32+; EC view cannot be read; 1 named export, "},
    };
    for (const auto& Case : Views) {
        Summary.Views = Case.Views;
        // Each expected text stops after the first count, so only the part that the view changes
        // is compared, together with its place between the format and the counts.
        EXPECT_EQ(DirectoryStatusText(Summary, Utf8VisibleCharLength, Now).substr(0, std::strlen(Case.Text)), Case.Text);
    }
    Summary.Views = TImageViews::Plain;
    // The name comes from the image and may be empty; a placeholder then keeps the line from
    // beginning with a bare semicolon.
    Summary.DllName.clear();
    EXPECT_EQ(DirectoryStatusText(Summary, Utf8VisibleCharLength, Now).substr(0, 10), "(no name);");
}

// A real load's status: the directory's own name, the header's machine,
// its stamp; an ordinal-only DLL says it has exports, and shows them on
// demand after the named rows, as --all lists them.
TEST_F(MainForm, TheStatusLineAndTheExportsByOrdinalOnly)
{
    TPeImage Image = BuildImage(Kernel32Like());
    // The machine field follows the 4-byte signature of the NT headers. Only this field changes,
    // so the status pairs ARM64 with the PE32 format the image still has.
    Image.PutU16(Image.NtHeaders + 4, 0xAA64);
    // The directory's time stamp is its second 4-byte field, after the characteristics.
    Image.PutU32(Image.ExportDirectory + 4, 1524567523);
    Load(Image.WriteTo(Dir / "arm.dll").string());
    // AddAtomA's RVA, 0x2000, is the export directory's own: forwarded.
    EXPECT_EQ(View.Status.substr(0, View.Status.find("; time stamp ")),
              "test.dll; ARM64 PE32; 6 named exports, 1 forwarded, 2 by ordinal only");
    // What makes an export a forwarder is an address inside the export directory, not a text worth
    // showing. Here the text read from that address is empty, and the row still counts as
    // forwarded.
    EXPECT_TRUE(Form.IsForwarded(0));
    EXPECT_EQ(Form.CellDescription(0), "Forwarded to ");
    EXPECT_EQ(View.Status.substr(View.Status.find("; time stamp ")), "; time stamp Tue Apr 24 10:58:43 2018 UTC");
    ASSERT_EQ(View.Shown, 6u);

    View.InputAnswers.push_back("a");
    Form.ToolButton6Click();
    Form.OrdinalOnlyClick();
    EXPECT_TRUE(Form.OrdinalOnlyShown());
    ASSERT_EQ(View.Shown, 8u);
    // In ordinal order, with their address and ordinal, and no name.
    EXPECT_EQ(Form.CellText(6, kAddressColumn), "00002100");
    EXPECT_EQ(Form.CellText(6, kIndexColumn), "2");
    EXPECT_EQ(Form.CellText(6, kNameColumn), "");
    EXPECT_EQ(Form.CellText(7, kAddressColumn), "00002200");
    EXPECT_EQ(Form.CellText(7, kIndexColumn), "5");
    View.Selected = 7;
    Form.CopyRowClick();
    // The row keeps its three columns: the tab before the empty name stays, so a pasted line still
    // lines up with the others.
    EXPECT_EQ(View.Clipboard, "00002200\t5\t");
    // Find never stops on them; the switch stays on for the next load.
    View.Selected = 5;
    Form.ToolButton8Click();
    EXPECT_EQ(View.TakeBoxes(), std::vector{NotFound});
    TImageSpec OnlyOrdinals;
    OnlyOrdinals.Exports = {{"", 0x3000}, {"", 0x3004}};
    Load(Write(OnlyOrdinals, "ordinals.dll"));
    EXPECT_EQ(View.Shown, 2u);
    EXPECT_NE(View.Status.find("; 0 named exports, 0 forwarded, 2 by ordinal only;"), std::string::npos) << View.Status;
    // Turning the switch off takes the only rows away, and the cell check below makes sure that
    // the form itself no longer answers for row 0.
    Form.OrdinalOnlyClick();
    EXPECT_EQ(View.Shown, 0u);
    EXPECT_EQ(Form.CellText(0, kAddressColumn), "") << "a row the view no longer shows";
}

// An ARM64X image's two views: what the status line says of each, what
// Ctrl+E shows, and the images it leaves alone.
TEST_F(MainForm, TheEcViewOfAnArm64xImage)
{
    const std::vector<std::string> Native = {"AddAtomA", "GetProcAddress", "Zeta"};
    const std::vector<std::string> Ec = {"GetProcAddress", "Zeta"};
    const struct {
        const char* What;
        // Alters a freshly built image before it is written, so each case differs from a sound one
        // in a single place.
        std::function<void(TArm64xImage&)> Change;
        const char* AtLoad;    // the status line's words after the format, or "" for none
        const char* Switched;  // the same after Ctrl+E; null: Ctrl+E does nothing
        std::vector<std::string> SwitchedNames;
    } Cases[] = {
        {"an ARM64X image", [](TArm64xImage&) {}, "ARM64X, native view", "ARM64X, EC view", Ec},
        {"an ARM64 image without CHPE metadata", [](TArm64xImage& A) { A.Image.PutU32(A.ChpePointer(), 0); }, "",
         nullptr, Native},
        {"ARM64X relocations in an x64 image: only an ARM64 image is looked at",
         [](TArm64xImage& A) { A.Image.PutU16(A.Image.NtHeaders + 4, 0x8664); }, "", nullptr, Native},
        {"a relocation table that does not hold together",
         [](TArm64xImage& A) { A.Image.PutU32(A.BlockSize(), 0); }, "EC view cannot be read", nullptr, Native},
        {"a load configuration outside the file",
         [](TArm64xImage& A) { A.Image.PutU32(A.Image.DataDirectories + 80, 0x90000); }, "EC view cannot be read",
         nullptr, Native},
        // Found, but its directory or its name table cannot be read when
        // asked for: the native rows again.
        {"an EC export directory outside the file",
         [](TArm64xImage& A) { A.Image.PutU32(A.FirstRecord() + 2, 0x90000); }, "ARM64X, native view",
         "EC view cannot be read", Native},
        {"an EC view whose names lie outside the file",
         [](TArm64xImage& A) { A.Image.PutU32(A.At(kEcDirectory) + 32, 0x00F00000); }, "ARM64X, native view",
         "EC view cannot be read", Native},
    };
    // The status line's words between the format and the counts.
    const auto ViewWords = [&] {
        const std::size_t Format = View.Status.find("PE32+; ");
        const std::size_t Counts = View.Status.find(" named exports");
        // A status of another shape comes back whole and in brackets, which equals no expected
        // text and shows in the failure message.
        if (Format == std::string::npos || Counts == std::string::npos)
            return "(" + View.Status + ")";
        const std::string Between = View.Status.substr(Format + 7, Counts - Format - 7);
        const std::size_t Last = Between.rfind("; ");
        return Last == std::string::npos ? std::string() : Between.substr(0, Last);
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.What);
        TArm64xImage Built = BuildArm64x();
        Case.Change(Built);
        const std::string Path = Built.Image.WriteTo(Dir / "arm64x.dll").string();
        Load(Path);
        // The switch outlasts a load, so a case that left it on would make the next file open in
        // the EC view. The second click further down turns it off again.
        ASSERT_FALSE(Form.EcViewOn());
        EXPECT_EQ(Names(), Native);
        EXPECT_EQ(ViewWords(), Case.AtLoad);
        // Before any click, the command is offered only where the load found an EC view.
        EXPECT_EQ(Form.CanSwitchEcView(), Case.AtLoad == std::string("ARM64X, native view"));
        const std::string Plain = View.Status;

        Form.EcViewClick();
        EXPECT_EQ(Names(), Case.SwitchedNames);
        EXPECT_EQ(Form.RowCount(), View.Shown);
        // The switch can be on while native rows are shown: in the last two cases the EC view was
        // found but could not be read, so the names are native and the status says why.
        EXPECT_EQ(Form.EcViewOn(), Case.Switched != nullptr) << "a switch that does nothing turned on";
        EXPECT_EQ(ViewWords(), Case.Switched ? Case.Switched : Case.AtLoad);
        EXPECT_EQ(View.TakeBoxes(), std::vector<std::string>{}) << "the native view stands: no message";
        EXPECT_EQ(View.Caption, "Vantrel - " + Path);
        if (!Case.Switched)
            continue;
        // It must stay available while it is on, even when the EC view could not be read, or the
        // user could not get out of that state.
        EXPECT_TRUE(Form.CanSwitchEcView()) << "a switch that cannot be turned off";
        Form.EcViewClick();
        EXPECT_FALSE(Form.EcViewOn());
        EXPECT_EQ(Names(), Native);
        if (ViewWords() == "ARM64X, native view") {
            EXPECT_EQ(View.Status, Plain);
        }
    }
    // The EC view's own directory: its ordinal base and the addresses.
    Load(BuildArm64x().Image.WriteTo(Dir / "good.dll").string());
    Form.EcViewClick();
    ASSERT_EQ(View.Shown, 2u);
    // The EC directory has an ordinal base of 100, and the names use slots 0 and 3. Slots 1 and 2,
    // ordinals 101 and 102, are the two by ordinal only in the status below.
    EXPECT_EQ(Form.CellText(0, kIndexColumn), "100");
    EXPECT_EQ(Form.CellText(1, kIndexColumn), "103");
    EXPECT_EQ(Form.CellText(1, kAddressColumn), "00001020");
    EXPECT_EQ(View.Status.substr(0, View.Status.find("; time stamp ")),
              "test.dll; ARM64 PE32+; ARM64X, EC view; 2 named exports, 0 forwarded, 2 by ordinal only");
}

// Find and Next work on the view shown; the switch stays for the next file,
// which opens in the EC view where it has one, and turns off on any file.
TEST_F(MainForm, FindNextAndTheNextFileFollowTheEcView)
{
    const std::string Hybrid = BuildArm64x().Image.WriteTo(Dir / "arm64x.dll").string();
    const std::string Other = Write(Kernel32Like(), "kernel32.dll");
    Load(Hybrid);
    View.InputAnswers.push_back("addatom");
    Form.ToolButton6Click();
    EXPECT_EQ(View.Selected, 0);
    Form.EcViewClick();
    // The rows are replaced, so the view drops the selection, and the Next that follows starts at
    // row 0 of the EC rows.
    EXPECT_EQ(View.Selected, -1) << "a selection of rows that are gone";
    Form.ToolButton8Click();
    EXPECT_EQ(View.TakeBoxes(), std::vector{NotFound}) << "AddAtomA is no EC export";
    View.InputAnswers.push_back("zeta");
    Form.ToolButton6Click();
    EXPECT_EQ(View.Selected, 1);
    Form.UndecoratedNamesClick();
    View.InputAnswers.push_back("getproc");
    Form.ToolButton6Click();
    // GetProcAddress is row 0 in the EC view but row 1 in the native one, so the result tells
    // which list the undecorated names were made from.
    EXPECT_EQ(View.Selected, 0) << "the undecorated names are the EC view's";
    Form.UndecoratedNamesClick();

    Load(Other);
    // Two separate states: the switch is what the user asked for, Views() what the loaded file
    // gave. On a plain file the first stays on and the second is Plain.
    EXPECT_TRUE(Form.EcViewOn());
    EXPECT_EQ(Form.Views(), TImageViews::Plain);
    EXPECT_EQ(View.Shown, 6u);
    EXPECT_EQ(View.Status.find("ARM64X"), std::string::npos) << View.Status;
    Load(Hybrid);
    EXPECT_EQ(Form.Views(), TImageViews::Ec);
    EXPECT_EQ(Names(), (std::vector<std::string>{"GetProcAddress", "Zeta"}));
    Load(Other);
    // Off on a file without an EC view: its rows stay as they are.
    const std::size_t Events = View.RowEvents.size();
    EXPECT_TRUE(Form.CanSwitchEcView());
    Form.EcViewClick();
    EXPECT_FALSE(Form.EcViewOn());
    EXPECT_FALSE(Form.CanSwitchEcView());
    EXPECT_EQ(View.RowEvents.size(), Events) << "the rows were read again";
    // With the switch off and no EC view in the file, a further click must not turn it on.
    Form.EcViewClick();
    EXPECT_FALSE(Form.EcViewOn());
    // A file gone by the time the view changes fails as any load does.
    Load(Hybrid);
    // The form reads the file again from its path when the view changes, so taking it away makes
    // the switch itself fail.
    std::filesystem::remove(Hybrid);
    Form.EcViewClick();
    EXPECT_EQ(View.TakeBoxes(), std::vector{CantOpen});
    EXPECT_EQ(View.Caption, "Vantrel - v1.0");
}

// With the names undecorated, Find and Next match the text the column
// shows; raw again, the raw names.
TEST_F(MainForm, FindMatchesTheNamesAsShown)
{
    Load(Write(CppNames(), "cpp.dll"));
    View.InputAnswers.push_back("foo::bar(int");
    Form.ToolButton6Click();
    // The names are still raw, so the undecorated text matches none of them.
    EXPECT_EQ(View.TakeBoxes(), std::vector{NotFound});
    Form.UndecoratedNamesClick();
    View.InputAnswers.push_back("FOO::BAR(INT");
    Form.ToolButton6Click();
    // The cell shows "foo::bar(int)" in lower case and the text was typed in upper case, so case
    // is ignored for undecorated names as it is for raw ones.
    EXPECT_EQ(View.Selected, 2);
    EXPECT_TRUE(View.TakeBoxes().empty());
    View.InputAnswers.push_back("_zn3");
    Form.ToolButton6Click();
    EXPECT_EQ(View.TakeBoxes(), std::vector{NotFound}) << "the raw name is not what the column shows";
    Form.UndecoratedNamesClick();
    Form.ToolButton8Click();
    // Next starts after the selected row, so the selection is cleared to make it search from row
    // 0, where it can reach row 2 by its raw name.
    View.Selected = -1;
    Form.ToolButton8Click();
    EXPECT_EQ(View.Selected, 2);
}

// About uses the information box with its own caption, so the record begins with "Information" and
// not the application title. Exit does no more than ask the view to close, and Closed is checked
// before it as well, so the flag can only come from that command.
TEST_F(MainForm, AboutShowsTheInformationBoxAndExitCloses)
{
    Form.ToolButton2Click();
    EXPECT_EQ(View.TakeBoxes(), std::vector<std::string>{"Information|Programmer: The Vantrel developers\r\n"
                                                         "Country: The Internet\r\n"
                                                         "E-mail: vantrel@example.org"});
    EXPECT_FALSE(View.Closed);
    Form.ToolButton5Click();
    EXPECT_TRUE(View.Closed);
}

} // namespace
