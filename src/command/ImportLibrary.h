// An import library for a DLL, written from its exports: the archive of
// short import objects that lib.exe writes, which link.exe, lld-link and
// MinGW's ld link against. It holds what the .def file holds (DefFile.h):
// every named export, code or DATA; the ordinal-only ones, imported by
// ordinal under their ord_N names; i386 names with their decoration.
#pragma once

#include "DllTools.h"
#include "command/DefFile.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// What keeps a DLL's exports out of an import library: a name none can
// hold, no exports at all, a machine it has no format for, or more than
// the archive can index.
class EImportLibraryError : public Exception {
public:
    using Exception::Exception;
};

class TImportLibrary : public TExportVisitor {
public:
    // FileName names the library when the directory's Name field is empty.
    explicit TImportLibrary(std::string_view FileName) : FFileName(FileName) {}

    bool Directory(const TExportDirectoryInfo& Info) override;
    bool Export(const TExportEntry& Entry) override;

    // The archive's bytes, once the walk has seen every export. Raises
    // EImportLibraryError when there was none.
    std::string Archive() const;

    // The most bytes an archive is let grow to: beyond any real DLL's (65,532
    // imports of 200-byte names make 76 MiB), well below the 4 GiB its
    // 32-bit offsets reach, and a bound on the memory that a file of long
    // overlapping names can make it take.
    static constexpr std::uint64_t kMostArchiveSize = 128u << 20;

private:
    struct TImport {
        std::string Symbol;  // the importer's symbol, without __imp_
        std::uint16_t OrdinalOrHint;
        std::uint8_t Type;      // code or data
        std::uint8_t NameType;  // by ordinal, or how Symbol gives the name
    };

    void Add(TImport Import);

    std::string_view FFileName;
    std::uint16_t FMachine = 0;
    std::string FDllName;
    std::vector<TImport> FImports;
    // Every symbol the archive defines, and the imports' own.
    std::unordered_set<std::string> FSymbols;
    std::unordered_set<std::string> FImported;
    TDefClassifier FClassifier;
    std::uint32_t FNamesSeen = 0;
    std::uint64_t FSize = 0;  // the archive's size so far, near enough
};
