// An import library for a DLL, written from its exports: the archive of
// short import objects that lib.exe writes, which link.exe, lld-link and
// MinGW's ld link against. It holds what the .def file holds (DefFile.h):
// every named export, code or DATA; the ordinal-only ones, imported by
// ordinal under their ord_N names; i386 names with their decoration.
//
// For an ARM64X DLL, the library holds both views, as lld-link writes it:
// the native view's imports for ARM64 callers, indexed in the linker
// members, and the EC view's for ARM64EC ones, of machine ARM64EC and
// indexed in the EC symbol map (/<ECSYMBOLS>/) with the symbols an ARM64EC
// caller names: __imp_ and __imp_aux_, and for code its name and its
// ARM64EC symbol (#name, or a C++ name with $$h).
#pragma once

#include "DllTools.h"
#include "command/DefFile.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
    // FileName names the library as the .def file's LIBRARY line does,
    // when the directory's Name field cannot.
    explicit TImportLibrary(std::string_view FileName) : FFileName(FileName) {}

    bool Directory(const TExportDirectoryInfo& Info) override;
    bool Export(const TExportEntry& Entry) override;

    // Whether the library takes an EC view: an ARM64 DLL's, once its
    // native view has been walked.
    bool TakesEcView() const;
    // The walk from now on is the EC view's: its exports are imported as
    // ARM64EC code and data.
    void EcView();

    // The archive's size in bytes, counted exactly, once the walk has seen
    // every export. Raises EImportLibraryError when there was none, or
    // when it would pass kMostArchiveSize (saying what makes it so large).
    std::uint64_t Size() const;
    // Writes the archive, Size() bytes, to Put a piece at a time, as its
    // members are made; false as soon as Put answers false.
    bool Write(const std::function<bool(std::string_view Piece)>& Put) const;

    // The DLL's name the imports hold.
    const std::string& DllName() const { return FDllName; }

    // The most bytes an archive is let grow to: beyond any real DLL's (65,532
    // imports of 200-byte names make 76 MiB), well below the 4 GiB its
    // 32-bit offsets reach, and a bound on the file a crafted DLL can make.
    static constexpr std::uint64_t kMostArchiveSize = 128u << 20;

private:
    struct TImport {
        // "__imp_" and the importer's symbol, in FSymbolBytes.
        const char* Imp;
        std::uint32_t SymbolSize;
        std::uint16_t OrdinalOrHint;
        std::uint8_t Type;      // code or data
        std::uint8_t NameType;  // by ordinal, or how the symbol gives the name
        std::string_view Symbol() const { return {Imp + 6, SymbolSize}; }
        std::string_view ImpSymbol() const { return {Imp, SymbolSize + std::size_t{6}}; }
    };
    struct TLayout;

    void Add(std::string_view Symbol, std::uint16_t OrdinalOrHint, std::uint8_t Type, std::uint8_t NameType);
    // Every symbol the archive defines, in byte order, with its member's
    // number (from 1). Raises EImportLibraryError for a symbol defined
    // twice.
    using TSortedSymbols = std::vector<std::pair<std::string_view, std::uint16_t>,
                                       TBlockAllocator<std::pair<std::string_view, std::uint16_t>>>;
    TSortedSymbols SortedSymbols() const;
    TLayout Layout() const;
    // The library's own members, from the first: the import descriptor,
    // the null import descriptor and the null thunk.
    std::string OwnMember(std::size_t Own) const;
    // The error of an archive of at least Bytes (exactly, if Exact), with
    // Imports imports.
    [[noreturn]] void TooLarge(std::uint64_t Bytes, bool Exact, std::size_t Imports) const;
    // The least an import of a symbol of Symbol bytes adds to the archive.
    std::uint64_t LeastImportSize(std::size_t Symbol, bool Code, bool Ec) const;
    // The EC view's imports, from FImports[FEcFrom] on.
    std::size_t EcCount() const { return FEcFrom == SIZE_MAX ? 0 : FImports.size() - FEcFrom; }
    bool IsEc(std::size_t Index) const { return Index >= FEcFrom; }
    // An import's member number (from 1): the library's own three, the EC
    // view's imports, then the native view's, as lld-link orders them.
    std::uint16_t MemberNumber(std::size_t Index) const;
    const TImport& MemberImport(std::uint16_t Member) const;
    // An EC code import's __imp_aux_ symbol and its ARM64EC symbol, kept
    // side by side.
    std::string_view AuxImpSymbol(std::size_t Index) const;
    std::string_view EcSymbol(std::size_t Index) const;
    // The short import object's size, its symbol and names.
    std::uint64_t ImportDataSize(std::size_t Index) const;
    // The EC symbol map's symbols, sorted as the linker members' are.
    TSortedSymbols SortedEcSymbols() const;
    // Raises EImportLibraryError for a symbol Sorted holds twice.
    void RefuseTwins(const TSortedSymbols& Sorted, const char* What) const;
    // Past this size, a name is checked against the bound before it is kept.
    static constexpr std::size_t kLongName = 1 << 20;

    std::string_view FFileName;
    std::uint16_t FMachine = 0;
    std::string FDllName;
    // The library's own symbols: its descriptor's and its null thunk's.
    std::string FDescriptorSymbol;
    std::string FNullThunkSymbol;
    std::vector<TImport, TBlockAllocator<TImport>> FImports;
    TByteBlocks FSymbolBytes;
    // What Size() sorted, for Write() to take.
    mutable TSortedSymbols FSorted;
    std::uint64_t FSymbolsSize = 0;  // the symbols' bytes
    TDefClassifier FClassifier;
    // The EC view's: its names are another table's.
    std::optional<TDefClassifier> FEcClassifier;
    std::size_t FEcFrom = SIZE_MAX;
    // For each EC import, its __imp_aux_ and ARM64EC symbols (for code),
    // in FSymbolBytes; null for data.
    std::vector<const char*, TBlockAllocator<const char*>> FEcSymbols;
    std::uint32_t FNamesSeen = 0;
    // The archive's size so far, no more than it will be: past the bound,
    // the walk stops.
    std::uint64_t FLeastSize = 0;
    std::uint64_t FOwnSize = 0;  // what the library's own members take of it
};
