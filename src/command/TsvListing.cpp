#include "command/TsvListing.h"

#include "Demangle.h"
#include "ExportRows.h"

bool TTsvListing::Export(const TExportEntry& Entry)
{
    if (FOptions.Demangle)
        return ExportDemangled(Entry);
    return PutLine(Entry, Entry.Name);
}

bool TTsvListing::ExportDemangled(const TExportEntry& Entry)
{
    FUndecorated = UndecoratedName(Entry.Name);
    return PutLine(Entry, FUndecorated.empty() ? Entry.Name : std::string_view(FUndecorated));
}

bool TTsvListing::PutLine(const TExportEntry& Entry, std::string_view Name)
{
    const std::string_view Forwarder = FOptions.Forwarders ? Entry.Forwarder : std::string_view();
    // The line as nearly every name gives it: nothing to escape, which the
    // copy finds out as it goes.
    char* Out = FOutput.Room(LineSize(Name.size(), Forwarder.size()));
    if (!Out)
        return false;
    Out = PutLineStart(Out, Entry);
    if (FOptions.Raw) {
        Out = PutName(Out, Name);
        if (FOptions.Forwarders) {
            *Out++ = '\t';
            Out = PutName(Out, Forwarder);
        }
    } else {
        const auto RowBreaking = [](TByteVector Bytes) { return RowBreakingBytes(Bytes); };
        TByteVector Found{};
        Out = PutNameFlagging(Out, Name, RowBreaking, Found);
        if (FOptions.Forwarders) {
            *Out++ = '\t';
            Out = PutNameFlagging(Out, Forwarder, RowBreaking, Found);
        }
        if (AnyByteSet(Found)) [[unlikely]]
            return ExportEscaped(Entry, Name, Forwarder);
    }
    *Out++ = '\n';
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
