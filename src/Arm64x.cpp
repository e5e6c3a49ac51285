#include "Arm64x.h"

#include "platform/SysUtils.h"

#include <cstddef>
#include <cstring>

namespace {

constexpr USHORT IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG = 10;

// Where the fields read here lie in IMAGE_LOAD_CONFIG_DIRECTORY64, from
// its start; its first DWORD, Size, says how much of it the image has.
constexpr ULONG kLoadConfigSize = 0;
constexpr ULONG kChpeMetadataPointer = 200;          // ULONGLONG, a VA
constexpr ULONG kDynamicValueRelocTableOffset = 224; // DWORD, in the section below
constexpr ULONG kDynamicValueRelocTableSection = 228; // WORD, 1-based; 0: none
// The fields up to and with DynamicValueRelocTableSection.
constexpr ULONG kLoadConfigNeeded = 230;

// IMAGE_OPTIONAL_HEADER64.ImageBase, from the start of the NT headers.
constexpr ULONG kImageBase = sizeof(DWORD) + sizeof(IMAGE_FILE_HEADER) + offsetof(IMAGE_OPTIONAL_HEADER64, ImageBase);
// IMAGE_OPTIONAL_HEADER64.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT].
constexpr ULONG kExportEntry = sizeof(DWORD) + sizeof(IMAGE_FILE_HEADER) + offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory);

// The dynamic value relocation table: IMAGE_DYNAMIC_RELOCATION_TABLE, then
// its entries, Size bytes.
struct TRelocTableHeader {
    DWORD Version;
    DWORD Size;
};
// An entry of a version 1 table: IMAGE_DYNAMIC_RELOCATION64, packed, then
// BaseRelocSize bytes of blocks.
constexpr ULONG kEntryV1Size = 12;  // ULONGLONG Symbol, DWORD BaseRelocSize
// An entry of a version 2 table: IMAGE_DYNAMIC_RELOCATION64_V2, whose
// HeaderSize bytes (these fields and more) are followed by FixupInfoSize
// bytes of blocks.
constexpr ULONG kEntryV2Size = 24;  // DWORD HeaderSize, DWORD FixupInfoSize, ULONGLONG Symbol, DWORD SymbolGroup, DWORD Flags
// The entry whose blocks are ARM64X relocations.
constexpr ULONGLONG IMAGE_DYNAMIC_RELOCATION_ARM64X = 6;

// A block of ARM64X relocations, as a base relocation block: the RVA of a
// page, the block's size with this header, then records of a WORD each and
// their data.
struct TBlockHeader {
    DWORD PageRva;
    DWORD SizeOfBlock;
};
// A record's WORD: bits 0-11 the offset in the page, 12-13 the type, 14-15
// its meta: for a zero fill and a value, the size (1 << meta bytes); for a
// delta, bit 14 the sign and bit 15 the scale (8 when set, else 4).
enum : unsigned {
    kZeroFill = 0,  // size bytes of zeros, no data
    kValue = 1,     // size bytes of data, padded to whole WORDs, written
    kDelta = 2,     // a 32-bit multiple of the scale added to the 8 bytes there
};

// The bytes of the mapping that [Rva, Rva + Size) translates to, read in;
// Damaged when they lie outside the file or in two pieces of it.
const unsigned char* MappedRange(LOADED_IMAGE& LoadedImage, ULONGLONG Rva, ULONGLONG Size, DWORD Damaged)
{
    if (Rva > 0xFFFFFFFFu)
        RaiseWin32Error(Damaged);
    ULONGLONG RunStart = 0;
    ULONGLONG RunEnd = 0;
    const auto* At = static_cast<const unsigned char*>(
        ImageRvaToVaRun(&LoadedImage, static_cast<ULONG>(Rva), &RunStart, &RunEnd));
    if (!At || RunEnd < Rva || Size > RunEnd - Rva)
        RaiseWin32Error(Damaged);
    if (!ImageEnsureMapped(&LoadedImage, At, Size))
        RaiseLastWin32Error();
    return At;
}

template <typename T>
T Field(const unsigned char* At)
{
    T Value;
    std::memcpy(&Value, At, sizeof Value);
    return Value;
}

// Applies one ARM64X record, at Rva, to Entry, the 8 bytes of the export
// data directory entry at EntryRva; a record elsewhere leaves it be.
void Apply(ULONGLONG Rva, unsigned Type, ULONG Size, const unsigned char* Data, bool Negative, ULONGLONG Scale,
           ULONGLONG EntryRva, unsigned char (&Entry)[8], bool& Touched)
{
    if (Rva + Size <= EntryRva || Rva >= EntryRva + sizeof Entry)
        return;
    Touched = true;
    unsigned char Written[8] = {};
    if (Type == kValue) {
        std::memcpy(Written, Data, Size);
    } else if (Type == kDelta) {
        // The 8 bytes there as a number, as the loader adds to a pointer;
        // those of them outside the entry read as the native bytes do not
        // matter here, and count as zeros.
        ULONGLONG Value = 0;
        for (ULONG At = 0; At < Size; ++At)
            if (Rva + At >= EntryRva && Rva + At < EntryRva + sizeof Entry)
                Value |= ULONGLONG{Entry[Rva + At - EntryRva]} << (8 * At);
        const ULONGLONG Delta = Field<DWORD>(Data) * Scale;
        Value = Negative ? Value - Delta : Value + Delta;
        for (ULONG At = 0; At < Size; ++At)
            Written[At] = static_cast<unsigned char>(Value >> (8 * At));
    }
    for (ULONG At = 0; At < Size; ++At)
        if (Rva + At >= EntryRva && Rva + At < EntryRva + sizeof Entry)
            Entry[Rva + At - EntryRva] = Written[At];
}

// Applies the ARM64X relocation blocks in [At, End) to Entry.
void ApplyBlocks(const unsigned char* At, const unsigned char* End, ULONGLONG EntryRva, unsigned char (&Entry)[8],
                 bool& Touched)
{
    while (At != End) {
        if (static_cast<std::size_t>(End - At) < sizeof(TBlockHeader))
            RaiseWin32Error(ERROR_BAD_FORMAT);
        const TBlockHeader Block = Field<TBlockHeader>(At);
        if (Block.SizeOfBlock < sizeof Block || Block.SizeOfBlock > static_cast<std::size_t>(End - At))
            RaiseWin32Error(ERROR_BAD_FORMAT);
        const unsigned char* Record = At + sizeof Block;
        const unsigned char* const BlockEnd = At + Block.SizeOfBlock;
        while (Record != BlockEnd) {
            if (BlockEnd - Record < 2)
                RaiseWin32Error(ERROR_BAD_FORMAT);
            const WORD Word = Field<WORD>(Record);
            Record += 2;
            const unsigned Type = (Word >> 12) & 3;
            const unsigned Meta = Word >> 14;
            const ULONGLONG Rva = ULONGLONG{Block.PageRva} + (Word & 0xFFF);
            ULONG Size = 1u << Meta;
            ULONG DataSize = 0;
            if (Type == kValue)
                DataSize = (Size + 1) & ~1u;
            else if (Type == kDelta)
                DataSize = 4, Size = 8;
            else if (Type != kZeroFill)
                RaiseWin32Error(ERROR_BAD_FORMAT);
            if (static_cast<std::size_t>(BlockEnd - Record) < DataSize)
                RaiseWin32Error(ERROR_BAD_FORMAT);
            Apply(Rva, Type, Size, Record, Meta & 1, Meta & 2 ? 8 : 4, EntryRva, Entry, Touched);
            Record += DataSize;
        }
        At = BlockEnd;
    }
}

} // namespace

TEcView FindEcExportDirectory(LOADED_IMAGE& LoadedImage, IMAGE_DATA_DIRECTORY& Exports)
{
    // The load configuration's layout read here is PE32+'s.
    if (!LoadedImage.Pe32Plus || LoadedImage.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG)
        return TEcView::None;
    const IMAGE_DATA_DIRECTORY LoadConfig = LoadedImage.DataDirectory[IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG];
    if (LoadConfig.VirtualAddress == 0)
        return TEcView::None;
    const unsigned char* Config = MappedRange(LoadedImage, LoadConfig.VirtualAddress, sizeof(DWORD), ERROR_INVALID_DATA);
    // An older load configuration, without the fields that place the
    // table, has none.
    if (Field<DWORD>(Config + kLoadConfigSize) < kLoadConfigNeeded)
        return TEcView::None;
    Config = MappedRange(LoadedImage, LoadConfig.VirtualAddress, kLoadConfigNeeded, ERROR_INVALID_DATA);
    const ULONGLONG ChpeMetadata = Field<ULONGLONG>(Config + kChpeMetadataPointer);
    const WORD TableSection = Field<WORD>(Config + kDynamicValueRelocTableSection);
    if (ChpeMetadata == 0 || TableSection == 0)
        return TEcView::None;

    // The CHPE metadata marks a hybrid image; its VA must lead into the file.
    const auto* NtHeaders = reinterpret_cast<const unsigned char*>(LoadedImage.FileHeader);
    if (!ImageEnsureMapped(&LoadedImage, NtHeaders + kImageBase, sizeof(ULONGLONG)))
        RaiseLastWin32Error();
    const ULONGLONG ImageBase = Field<ULONGLONG>(NtHeaders + kImageBase);
    if (ChpeMetadata < ImageBase)
        RaiseWin32Error(ERROR_INVALID_DATA);
    MappedRange(LoadedImage, ChpeMetadata - ImageBase, sizeof(DWORD), ERROR_INVALID_DATA);

    if (TableSection > LoadedImage.NumberOfSections)
        RaiseWin32Error(ERROR_INVALID_DATA);
    IMAGE_SECTION_HEADER Section;
    const PIMAGE_SECTION_HEADER SectionAt = LoadedImage.Sections + (TableSection - 1);
    if (!ImageEnsureMapped(&LoadedImage, SectionAt, sizeof Section))
        RaiseLastWin32Error();
    std::memcpy(&Section, SectionAt, sizeof Section);
    const ULONGLONG TableRva =
        ULONGLONG{Section.VirtualAddress} + Field<DWORD>(Config + kDynamicValueRelocTableOffset);
    const TRelocTableHeader Table =
        Field<TRelocTableHeader>(MappedRange(LoadedImage, TableRva, sizeof(TRelocTableHeader), ERROR_INVALID_DATA));
    if (Table.Version != 1 && Table.Version != 2)
        RaiseWin32Error(ERROR_BAD_FORMAT);
    const unsigned char* At = MappedRange(LoadedImage, TableRva + sizeof Table, Table.Size, ERROR_BAD_FORMAT);
    const unsigned char* const End = At + Table.Size;

    const ULONGLONG EntryRva = static_cast<ULONGLONG>(NtHeaders - LoadedImage.MappedAddress) + kExportEntry;
    unsigned char Entry[8];
    std::memcpy(Entry, &LoadedImage.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT], sizeof Entry);
    bool Touched = false;
    while (At != End) {
        const auto Left = static_cast<std::size_t>(End - At);
        ULONGLONG Symbol = 0;
        std::size_t HeaderSize = 0;
        std::size_t BlocksSize = 0;
        if (Table.Version == 1) {
            if (Left < kEntryV1Size)
                RaiseWin32Error(ERROR_BAD_FORMAT);
            Symbol = Field<ULONGLONG>(At);
            HeaderSize = kEntryV1Size;
            BlocksSize = Field<DWORD>(At + 8);
        } else {
            if (Left < kEntryV2Size)
                RaiseWin32Error(ERROR_BAD_FORMAT);
            HeaderSize = Field<DWORD>(At);
            BlocksSize = Field<DWORD>(At + 4);
            Symbol = Field<ULONGLONG>(At + 8);
            if (HeaderSize < kEntryV2Size)
                RaiseWin32Error(ERROR_BAD_FORMAT);
        }
        if (HeaderSize > Left || BlocksSize > Left - HeaderSize)
            RaiseWin32Error(ERROR_BAD_FORMAT);
        if (Symbol == IMAGE_DYNAMIC_RELOCATION_ARM64X)
            ApplyBlocks(At + HeaderSize, At + HeaderSize + BlocksSize, EntryRva, Entry, Touched);
        At += HeaderSize + BlocksSize;
    }
    if (!Touched)
        return TEcView::None;
    std::memcpy(&Exports, Entry, sizeof Exports);
    return TEcView::Found;
}

bool SelectEcView(LOADED_IMAGE& LoadedImage)
{
    IMAGE_DATA_DIRECTORY Exports;
    if (FindEcExportDirectory(LoadedImage, Exports) == TEcView::None)
        return false;
    LoadedImage.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT] = Exports;
    return true;
}
