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
    const TRowText NameText(Name, FOptions.Raw);
    const TRowText ForwarderText(Entry.Forwarder, FOptions.Raw);
    const std::size_t Size =
        FFile.size() + 1 + kAddressTextSize + 1 + kMostIndexTextSize + 1 + NameText.Size + 1 + ForwarderText.Size + 1;
    char* Out = FOutput.Room(Size);
    if (!Out)
        return false;
    if (!FFile.empty()) {
        Out = Put(Out, FFile);
        *Out++ = '\t';
    }
    Out = WriteAddressText(Out, Entry.Address);
    *Out++ = '\t';
    Out = WriteIndexText(Out, Entry.Index);
    *Out++ = '\t';
    Out = NameText.PutAt(Out);
    if (FOptions.Forwarders) {
        *Out++ = '\t';
        Out = ForwarderText.PutAt(Out);
    }
    *Out++ = '\n';
    return FOutput.Commit(Out);
}
