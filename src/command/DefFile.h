// A module-definition (.def) file from a DLL's exports, for dlltool,
// llvm-dlltool or lib /def to build an import library from.
#pragma once

#include "DllTools.h"
#include "command/Output.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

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
    static constexpr std::string_view kNonameSuffix = "_noname";

    bool PutLine(std::string_view Line);
    // How many times ord_N takes kNonameSuffix to be a name of its own.
    std::size_t OrdNameSuffixes(std::uint32_t Ordinal) const;

    TOutput& FOutput;
    std::string_view FFileName;
    bool FDecorated32 = false;  // i386: stdcall names keep their import name
    // Names of the form ord_N, which an ordinal-only export's name must not
    // repeat.
    std::unordered_set<std::string> FOrdNames;
    std::vector<std::string> FLeftOut;
    std::string FLine;
};
