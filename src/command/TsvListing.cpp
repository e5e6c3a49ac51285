#include "command/TsvListing.h"

#include "Demangle.h"
#include "ExportRows.h"

bool TTsvListing::Export(const TExportEntry& Entry)
{
    std::string_view Name = Entry.Name;
    if (FOptions.Demangle) {
        FUndecorated = UndecoratedName(Name);
        if (!FUndecorated.empty())
            Name = FUndecorated;
    }
    const std::string_view Forwarder = FOptions.Forwarders ? Entry.Forwarder : std::string_view();
    // The line as nearly every name gives it: nothing to escape, which the
    // copy finds out as it goes.
    char* Out = FOutput.Room(LineSize(Name.size(), Forwarder.size()));
    if (!Out)
        return false;
    Out = PutLineStart(Out, Entry);
    bool NameFlagged = false, ForwarderFlagged = false;
    const auto RowBreaking = [](TByteVector Bytes) { return RowBreakingBytes(Bytes); };
    Out = FOptions.Raw ? PutName(Out, Name) : PutNameFlagged(Out, Name, RowBreaking, NameFlagged);
    if (FOptions.Forwarders) {
        *Out++ = '\t';
        Out = FOptions.Raw ? PutName(Out, Forwarder) : PutNameFlagged(Out, Forwarder, RowBreaking, ForwarderFlagged);
    }
    if (NameFlagged || ForwarderFlagged)
        return ExportEscaped(Entry, Name, Forwarder);
    *Out++ = '\n';
    return FOutput.Commit(Out);
}

std::size_t TTsvListing::LineSize(std::size_t NameSize, std::size_t ForwarderSize) const
{
    return FFile.size() + 1 + kAddressTextSize + 1 + kMostIndexTextSize + 1 + NameSize + 1 + ForwarderSize + 1;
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

bool TTsvListing::ExportEscaped(const TExportEntry& Entry, std::string_view Name, std::string_view Forwarder)
{
    // The line is written again, over what the fast way left uncommitted.
    const TRowText NameText(Name);
    const TRowText ForwarderText(Forwarder);
    char* Out = FOutput.Room(LineSize(NameText.Size, ForwarderText.Size));
    if (!Out)
        return false;
    Out = PutLineStart(Out, Entry);
    Out = NameText.PutAt(Out);
    if (FOptions.Forwarders) {
        *Out++ = '\t';
        Out = ForwarderText.PutAt(Out);
    }
    *Out++ = '\n';
    return FOutput.Commit(Out);
}
