// A module-definition (.def) file from a DLL's exports, for dlltool,
// llvm-dlltool or lib /def to build an import library from.
#pragma once

#include "DllTools.h"
#include "command/Output.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// How a .def file names and marks an export, which an import library made
// straight from the DLL (ImportLibrary.h) follows too.

// On i386 (Decorated32), the name a .def line gives an export with a
// stdcall name: as the importer's symbol is made from it, Foo@8 for both
// Foo@8 and _Foo@8. The line imports it by the DLL's own name.
std::optional<std::string_view> DefStdcallName(const TExportEntry& Entry, bool Decorated32);

// The file's name without its folders (/ or \\): the library's name when
// the export directory gives none.
std::string_view FileBaseName(std::string_view Path);

// DATA: the export is data, not code.
bool IsDataExport(const TExportEntry& Entry);

// The names of the ordinal-only exports, ord_N as gendef gives them, made
// unique should the DLL also export such a name: the named exports are
// seen first (Taken), then NameOf each ordinal.
class TOrdinalNames {
public:
    void Taken(std::string_view Name);
    std::string NameOf(std::uint32_t Ordinal) const;

private:
    static constexpr std::string_view kNonameSuffix = "_noname";
    std::unordered_set<std::string> FOrdNames;
};

// Writes LIBRARY and EXPORTS, then one line per export: the named ones in
// name table order, then the ordinal-only ones as ord_N @N NONAME.
class TDefFile : public TExportVisitor {
public:
    // FileName names the library when the directory's Name field is empty
    // or cannot be written.
    TDefFile(TOutput& Output, std::string_view FileName) : FOutput(Output), FFileName(FileName) {}

    bool Directory(const TExportDirectoryInfo& Info) override;
    bool Export(const TExportEntry& Entry) override;

    // The names no .def file can hold (a control byte, or both kinds of
    // quote), left out of it.
    const std::vector<std::string>& LeftOut() const { return FLeftOut; }

private:
    bool PutLine(std::string_view Line);

    TOutput& FOutput;
    std::string_view FFileName;
    bool FDecorated32 = false;  // i386: stdcall names keep their import name
    TOrdinalNames FOrdinalNames;
    std::vector<std::string> FLeftOut;
    std::string FLine;
};
