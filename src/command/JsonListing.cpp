/*
 * Writes a DLL's exports as JSON by hand, straight into the output's buffer. Each step asks Room()
 * for the most bytes it can need, fills them through a moving pointer and passes the end to
 * Commit(); a false from either goes up to the caller. The calls must come in order: Directory()
 * leaves the exports array open, Export() fills it, Finish() or Fail() shuts it, and Close() adds
 * the last brace. Texts too long to reserve in one go take a second path that writes the same JSON
 * in pieces.
 */
#include "command/JsonListing.h"

#include "Demangle.h"
#include "ExportRows.h"
#include "command/LongText.h"

#include <cstdint>
#include <cstring>

namespace {

// The bodies of MostJsonStringSize and PutJsonString, which each export's
// line takes in whole.
[[gnu::always_inline]] inline std::size_t MostJsonSize(std::string_view Text)
{
    // A byte at most becomes \xNN with its backslash doubled.
    return 2 + 5 * Text.size();
}

// The caller must have reserved MostJsonSize(Text) bytes: for a two-byte text that is 12, two
// quotes and five for each byte.
[[gnu::always_inline]] inline char* PutJson(char* Out, std::string_view Text)
{
    *Out++ = '"';
    // Copied as it is checked; written again, escaped, in the rare case.
    bool Special;
    // Out stays at the start of the text here, so PutEscaped writes over the plain copy instead of
    // after it.
    char* const End = PutNameFlagged<TJsonSpecialBytes>(Out, Text, Special);
    Out = Special ? PutEscaped(Out, Text, JsonEscaping) : End;
    *Out++ = '"';
    return Out;
}

} // namespace

std::size_t MostJsonStringSize(std::string_view Text)
{
    return MostJsonSize(Text);
}

char* PutJsonString(char* Out, std::string_view Text)
{
    return PutJson(Out, Text);
}

// Copies Text unescaped, so it suits only JSON syntax and text known to need no escaping, such as
// the hash.
bool TJsonListing::PutText(std::string_view Text)
{
    char* Out = FOutput.Room(Text.size());
    return Out && FOutput.Commit(Put(Out, Text));
}

// The whole text is scanned once, so that every piece is escaped or none is. An empty text still
// gives its two quotes.
bool TJsonListing::PutLongJson(std::string_view Text)
{
    return PutText("\"") &&
           PutInPieces(FOutput, Text, AnyByteFlagged<TJsonSpecialBytes>(Text) ? &JsonEscaping : nullptr) &&
           PutText("\"");
}

bool TJsonListing::Directory(const TExportDirectoryInfo& Info)
{
    FStarted = true;
    // A file's object opens with "file", so "dll_name" follows a comma; a view's opens with
    // "dll_name" itself. The && and || chain keeps the pieces in order and stops at the first that
    // fails.
    if (!(FView || (PutText("{\"file\":") && PutLongJson(FFile))) ||
        !PutText(FView ? "{\"dll_name\":" : ",\"dll_name\":") || !PutLongJson(Info.DllName))
        return false;
    // The fixed text below is at most 111 bytes and five numbers go with it, so this room
    // suffices.
    char* Out = FOutput.Room(128 + 6 * kMostDecimalSize);
    if (!Out)
        return false;
    Out = Put(Out, ",\"timestamp\":");
    Out = PutDecimal(Out, Info.TimeDateStamp);
    Out = Put(Out, ",\"ordinal_base\":");
    Out = PutDecimal(Out, Info.OrdinalBase);
    Out = Put(Out, ",\"number_of_functions\":");
    Out = PutDecimal(Out, Info.NumberOfFunctions);
    Out = Put(Out, ",\"number_of_names\":");
    Out = PutDecimal(Out, Info.NumberOfNames);
    Out = Put(Out, ",\"machine\":");
    Out = PutDecimal(Out, Info.Machine);
    Out = Put(Out, Info.Pe32Plus ? ",\"format\":\"PE32+\"" : ",\"format\":\"PE32\"");
    Out = Put(Out, ",\"exports\":[");
    return FOutput.Commit(Out);
}

bool TJsonListing::Export(const TExportEntry& Entry)
{
    // May point into FUndecorated, which has to stay unchanged until this export is written.
    std::string_view Undecorated;
    if (FDemangle && Entry.Named) {
        FUndecorated = UndecoratedName(Entry.Name);
        Undecorated = FUndecorated.empty() ? Entry.Name : std::string_view(FUndecorated);
    }
    // Hashed before the paths part, so a long name counts once too; unnamed exports stay out of
    // the hash.
    if (Entry.Named)
        FHash.Add(Entry.Name);
    // Testing the sum bounds the room asked for below to about five times kLongText.
    if (Entry.Name.size() + Entry.Forwarder.size() + Undecorated.size() > kLongText) [[unlikely]]
        return ExportInPieces(Entry, Undecorated);
    char* Out = FOutput.Room(128 + 2 * kMostDecimalSize + MostJsonSize(Entry.Name) +
                             MostJsonSize(Entry.Forwarder) + MostJsonSize(Undecorated));
    if (!Out)
        return false;
    Out = PutExportStart(Out, Entry);
    Out = Entry.Named ? PutJson(Out, Entry.Name) : Put(Out, "null");
    if (Entry.Forwarded) {
        Out = Put(Out, ",\"forwarder\":");
        Out = PutJson(Out, Entry.Forwarder);
        Out = Put(Out, ",\"kind\":\"forwarder\"");
    } else {
        // Nearly every export: its forwarder and kind in one piece.
        Out = Put(Out, Entry.Executable ? ",\"forwarder\":null,\"kind\":\"code\""
                                        : ",\"forwarder\":null,\"kind\":\"data\"");
    }
    if (FDemangle) {
        Out = Put(Out, ",\"demangled\":");
        Out = Entry.Named ? PutJson(Out, Undecorated) : Put(Out, "null");
    }
    *Out++ = '}';
    return FOutput.Commit(Out);
}

// The comma goes before every export but the first, so none trails the last. The caller reserves
// the room and commits.
char* TJsonListing::PutExportStart(char* Out, const TExportEntry& Entry)
{
    if (!FFirstExport)
        *Out++ = ',';
    FFirstExport = false;
    Out = Put(Out, "{\"ordinal\":");
    Out = PutDecimal(Out, static_cast<std::uint32_t>(Entry.Index));
    Out = Put(Out, ",\"rva\":");
    Out = PutDecimal(Out, Entry.Address);
    return Put(Out, ",\"name\":");
}

bool TJsonListing::ExportInPieces(const TExportEntry& Entry, std::string_view Undecorated)
{
    char* Out = FOutput.Room(64 + 2 * kMostDecimalSize);
    if (!Out)
        return false;
    Out = PutExportStart(Out, Entry);
    // The start is committed first, because PutLongJson asks for room of its own.
    if (!FOutput.Commit(Out) || !(Entry.Named ? PutLongJson(Entry.Name) : PutText("null")))
        return false;
    if (Entry.Forwarded) {
        if (!PutText(",\"forwarder\":") || !PutLongJson(Entry.Forwarder) || !PutText(",\"kind\":\"forwarder\""))
            return false;
    } else if (!PutText(Entry.Executable ? ",\"forwarder\":null,\"kind\":\"code\""
                                         : ",\"forwarder\":null,\"kind\":\"data\"")) {
        return false;
    }
    if (FDemangle && !(PutText(",\"demangled\":") && (Entry.Named ? PutLongJson(Undecorated) : PutText("null"))))
        return false;
    return PutText("}");
}

// Shuts the array Directory() opened but not the object, so more keys can follow before Close().
bool TJsonListing::Finish()
{
    const std::string Hash = FHash.Finish();
    return PutText("],\"exphash\":\"") && PutText(Hash) && PutText("\"");
}

bool TJsonListing::Close()
{
    if (FPartError) {
        // After the keys between, as a whole object has them.
        char* Out = FOutput.Room(16 + MostJsonStringSize(*FPartError));
        if (!Out)
            return false;
        Out = Put(Out, ",\"error\":");
        Out = PutJsonString(Out, *FPartError);
        if (!FOutput.Commit(Out))
            return false;
    }
    // Only a file's object ends the line; a view's lies inside one.
    return PutText(FView ? "}" : "}\n");
}

bool TJsonListing::Fail(std::string_view Reason)
{
    // The reason is copied, since it is not written until Close().
    if (FStarted) {
        // Every key of a whole object, the hash of a part none; the error
        // last, at Close().
        FPartError.emplace(Reason);
        return PutText("],\"exphash\":null");
    }
    char* Out = FOutput.Room(32 + MostJsonStringSize(FFile) + MostJsonStringSize(Reason));
    if (!Out)
        return false;
    if (FView) {
        Out = Put(Out, "{\"error\":");
    } else {
        Out = Put(Out, "{\"file\":");
        Out = PutJsonString(Out, FFile);
        Out = Put(Out, ",\"error\":");
    }
    Out = PutJsonString(Out, Reason);
    return FOutput.Commit(Out);
}
