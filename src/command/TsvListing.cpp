/*
 * Turns each export into one line, written straight into the output's room. The usual line is
 * copied while its bytes are checked, and committed only if none needs escaping; otherwise it is
 * left uncommitted and written again by ExportEscaped. Texts too long for that go out through
 * ExportInPieces, part by part. A false result means that output can no longer be written.
 */
#include "command/TsvListing.h"

#include "Demangle.h"
#include "ExportRows.h"
#include "command/LongText.h"

bool TTsvListing::Export(const TExportEntry& Entry)
{
    if (FOptions.Demangle || FOptions.Forwarders || FOptions.Raw || FOptions.Terminal) [[unlikely]]
        return ExportWithOptions(Entry);
    return PutLine<true>(Entry, Entry.Name);
}

bool TTsvListing::ExportWithOptions(const TExportEntry& Entry)
{
    if (!FOptions.Demangle)
        return PutLine<false>(Entry, Entry.Name);
    // Kept in a member because PutLine takes only a view of it. An empty result means there is
    // nothing undecorated to show, and the name stands as it is.
    FUndecorated = UndecoratedName(Entry.Name);
    return PutLine<false>(Entry, FUndecorated.empty() ? Entry.Name : std::string_view(FUndecorated));
}

template <bool Plain>
bool TTsvListing::PutLine(const TExportEntry& Entry, std::string_view Name)
{
    // Plain: no option that changes the line, known here, so that the
    // lines' own path carries no test of them.
    const TTsvOptions Options = Plain ? TTsvOptions{} : FOptions;
    const std::string_view Forwarder = Options.Forwarders ? Entry.Forwarder : std::string_view();
    // The sum counts, not each text: a name of 40,000 bytes and a forwarder of 30,000 go out in
    // pieces, as 70,000 is over 65,536. Tested before Room, so that no room for the whole line is
    // asked for.
    if (Name.size() + Forwarder.size() > kLongText) [[unlikely]]
        return ExportInPieces(Entry, Name, Forwarder);
    // The line as nearly every name gives it: nothing to escape, which the
    // copy finds out as it goes.
    char* Out = FOutput.Room(LineSize(Name.size(), Forwarder.size()));
    if (!Out)
        return false;
    if (Options.Terminal && !Options.Raw)
        return ExportEscaped(Entry, Name, Forwarder, ShownEscaping);
    Out = PutLineStart(Out, Entry);
    if (Options.Raw) {
        Out = PutName(Out, Name);
        if (Options.Forwarders) {
            *Out++ = '\t';
            Out = PutName(Out, Forwarder);
        }
    } else {
        TFoundBytes Found;
        Out = PutNameFlagging<TRowBreakingBytes>(Out, Name, Found);
        if (Options.Forwarders) {
            *Out++ = '\t';
            Out = PutNameFlagging<TRowBreakingBytes>(Out, Forwarder, Found);
        }
        // One test serves both texts, as Found gathers over the name and the forwarder.
        if (AnyFound<TRowBreakingBytes>(Found)) [[unlikely]]
            return ExportEscaped(Entry, Name, Forwarder);
    }
    *Out++ = '\n';
    // LineSize is an upper bound, and Commit takes only what was written. Without a file column, a
    // 10-byte name with index 7 asks for 34 bytes and uses 22.
    return FOutput.Commit(Out);
}

char* TTsvListing::PutLineStart(char* Out, const TExportEntry& Entry) const
{
    if (!FFile.empty()) {
        Out = Put(Out, FFile);
        *Out++ = '\t';
    }
    Out = WriteAddressText(Out, Entry.Address);
    *Out++ = '\t';
    Out = WriteIndexText(Out, Entry.Index);
    *Out++ = '\t';
    return Out;
}

// Sizes are measured first because escaping lengthens a text: a tab, one byte, becomes the four of
// \x09 in a row.
bool TTsvListing::ExportEscaped(const TExportEntry& Entry, std::string_view Name, std::string_view Forwarder,
                                const TEscaping& Escaping)
{
    // The line is written again, over what the fast way left uncommitted.
    const std::size_t NameSize = EscapedSize(Name, Escaping);
    const std::size_t ForwarderSize = EscapedSize(Forwarder, Escaping);
    char* Out = FOutput.Room(LineSize(NameSize, ForwarderSize));
    if (!Out)
        return false;
    Out = PutLineStart(Out, Entry);
    Out = PutEscaped(Out, Name, Escaping);
    if (FOptions.Forwarders) {
        *Out++ = '\t';
        Out = PutEscaped(Out, Forwarder, Escaping);
    }
    *Out++ = '\n';
    return FOutput.Commit(Out);
}

// Each part is committed by itself, so a failure midway can leave the start of a line written,
// unlike the other paths, which commit a line whole.
bool TTsvListing::ExportInPieces(const TExportEntry& Entry, std::string_view Name, std::string_view Forwarder)
{
    char* Out = FOutput.Room(LineSize(0, 0));
    if (!Out || !FOutput.Commit(PutLineStart(Out, Entry)))
        return false;
    // Each text escaped, or not, as a whole, as TRowText tells it; on a
    // terminal as the windows show it.
    const auto Text = [this](std::string_view Text) {
        const TEscaping* Escaping = FOptions.Raw                ? nullptr
                                    : FOptions.Terminal           ? &ShownEscaping
                                    : HasRowBreakingByte(Text) ? &RowEscaping
                                                               : nullptr;
        return PutInPieces(FOutput, Text, Escaping);
    };
    if (!Text(Name))
        return false;
    if (FOptions.Forwarders) {
        // Room is asked for anew, since the earlier pointer is spent once the name's pieces have
        // gone through the same output.
        Out = FOutput.Room(1);
        if (!Out || !FOutput.Commit(Put(Out, "\t")) || !Text(Forwarder))
            return false;
    }
    Out = FOutput.Room(1);
    return Out && FOutput.Commit(Put(Out, "\n"));
}
