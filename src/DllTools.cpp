#include "DllTools.h"

#include "Arm64x.h"
#include "WordBytes.h"
#include "platform/BlockMemory.h"
#include "platform/ImageFile.h"
#include "platform/Imagehlp.h"
#include "platform/StringTable.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <vector>
#include <unordered_map>

namespace {

// Releases the mapping on every way out of a walk of the exports.
class TMappingGuard {
public:
    explicit TMappingGuard(LOADED_IMAGE& Image) : FImage(Image) {}
    ~TMappingGuard() { UnMapAndLoad(&FImage); }
    TMappingGuard(const TMappingGuard&) = delete;
    TMappingGuard& operator=(const TMappingGuard&) = delete;

private:
    LOADED_IMAGE& FImage;
};

[[noreturn, gnu::cold, gnu::noinline]] void RaiseDamage(TExportFault Fault, TExportPlace Place, ULONGLONG Entry,
                                                        ULONG Rva, DWORD Value = 0, DWORD Limit = 0)
{
    throw EExportDamage(Fault, Place, Entry, Rva, Value, Limit);
}

// After an image-help call on the range of Place's Entry at Rva failed:
// the range leaves the file (ERROR_INVALID_ADDRESS), a damage told as
// Fault, or the system could not read the file, an OS error.
[[noreturn, gnu::cold, gnu::noinline]] void RaiseReadFailure(TExportFault Fault, TExportPlace Place, ULONGLONG Entry,
                                                             ULONG Rva)
{
    if (GetLastError() != ERROR_INVALID_ADDRESS)
        RaiseLastWin32Error();
    RaiseDamage(Fault, Place, Entry, Rva);
}

// The position in the mapping of the byte at Rva, which Place's Entry
// gives: an RVA in no section, or past the end of the file, is a damage.
const unsigned char* RvaToPointer(ULONG Rva, LOADED_IMAGE& LoadedImage, TExportPlace Place, ULONGLONG Entry)
{
    PIMAGE_SECTION_HEADER LastRvaSection = nullptr;
    void* Address = ImageRvaToVa(&LoadedImage, Rva, &LastRvaSection);
    if (!Address)
        RaiseReadFailure(TExportFault::OutsideFile, Place, Entry, Rva);
    return static_cast<const unsigned char*>(Address);
}

// RvaToPointer for many RVAs that mostly fall in one section: the run of
// RVAs that the last one fell in translates by an addition. Null, with the
// last error set, where RvaToPointer raises.
class TRvaTranslator {
public:
    explicit TRvaTranslator(LOADED_IMAGE& LoadedImage) : FImage(LoadedImage) {}

    const unsigned char* ToPointer(ULONG Rva)
    {
        if (Rva - FRunStart < FRunSize)
            return FRunAt + (Rva - FRunStart);
        ULONGLONG RunStart = 0;
        ULONGLONG RunEnd = 0;
        void* At = ImageRvaToVaRun(&FImage, Rva, &RunStart, &RunEnd);
        if (!At)
            return nullptr;
        FRunAt = static_cast<const unsigned char*>(At) - (Rva - RunStart);
        FRunStart = RunStart;
        FRunSize = RunEnd - RunStart;
        return static_cast<const unsigned char*>(At);
    }

private:
    LOADED_IMAGE& FImage;
    ULONGLONG FRunStart = 0;
    ULONGLONG FRunSize = 0;
    const unsigned char* FRunAt = nullptr;
};

// Raises unless Count entries of EntrySize bytes at Table, the table Place
// at Rva, lie inside the file; the damage names the first entry outside.
void CheckTable(const LOADED_IMAGE& LoadedImage, const unsigned char* Table, ULONG Rva, ULONGLONG Count,
                ULONGLONG EntrySize, TExportPlace Place)
{
    const auto Offset = static_cast<ULONGLONG>(Table - LoadedImage.MappedAddress);
    if (Offset <= LoadedImage.SizeOfImage && Count * EntrySize <= LoadedImage.SizeOfImage - Offset)
        return;
    const ULONGLONG Inside = Offset > LoadedImage.SizeOfImage ? 0 : (LoadedImage.SizeOfImage - Offset) / EntrySize;
    RaiseDamage(TExportFault::RunsPastTheEnd, Place, Inside, static_cast<ULONG>(Rva + Inside * EntrySize));
}

// Bytes of the file that are known to lie inside it, copied out.
void ReadMapped(LOADED_IMAGE& LoadedImage, const unsigned char* From, void* Into, ULONGLONG Size)
{
    if (!ImageReadMapped(&LoadedImage, From, Into, Size))
        RaiseLastWin32Error();
}

// A name or forwarder text has no NUL before the end of the file; its
// reader's caller says whose it is.
struct TNoNul {};

// The bytes a TTableStream reads ahead.
constexpr std::size_t kTableBufferSize = 64 * 1024;
// The largest export data directory read in one piece; Wine's largest DLLs
// have directories of 370 KB.
constexpr std::size_t kDirectoryBufferSize = 1024 * 1024;
// Zeros past the bytes of a buffer that names are read from, so that a scan
// of whole words always stops inside it.
constexpr std::size_t kSentinel = sizeof(std::uint64_t);

// The export data directory's bytes, when they were read at once: tables and
// names that lie inside them are taken from here instead of from the file.
// Empty when the directory was too large or runs past the end of the file.
struct TDirectoryBytes {
    // [Start, End) of the mapping, and where Start's byte lies in the buffer.
    const unsigned char* Start = nullptr;
    const unsigned char* End = nullptr;
    const unsigned char* Bytes = nullptr;

    bool Holds(const unsigned char* From, ULONGLONG Size) const
    {
        return Start && From >= Start && From <= End && Size <= static_cast<ULONGLONG>(End - From);
    }
    const unsigned char* At(const unsigned char* From) const { return Bytes + (From - Start); }
};

// ReadMapped, from the directory's bytes when they hold the range.
void ReadBytes(LOADED_IMAGE& LoadedImage, const TDirectoryBytes& Directory, const unsigned char* From, void* Into,
               ULONGLONG Size)
{
    if (Directory.Holds(From, Size)) {
        if (Size)
            std::memcpy(Into, Directory.At(From), static_cast<std::size_t>(Size));
        return;
    }
    ReadMapped(LoadedImage, From, Into, Size);
}

// Reads a table front to back, one entry after the other, through a buffer
// of kTableBufferSize bytes that is filled again as it runs out. The table
// lies inside the file (CheckTable); a file that shrinks meanwhile gives an
// error. A table inside the directory's bytes is read there, in place.
template <typename T>
class TTableStream {
public:
    TTableStream(LOADED_IMAGE& LoadedImage, const unsigned char* Table, ULONGLONG Count, unsigned char* Buffer,
                 const TDirectoryBytes& Directory)
        : FImage(LoadedImage), FNext(Table), FLeft(Count), FBuffer(Buffer), FData(Buffer)
    {
        if (Count && Directory.Holds(Table, Count * sizeof(T))) {
            FData = Directory.At(Table);
            FFilled = static_cast<std::size_t>(Count);
            FLeft = 0;
        }
    }

    T Next()
    {
        if (FAt == FFilled)
            Fill();
        T Value;
        std::memcpy(&Value, FData + FAt * sizeof(T), sizeof Value);
        ++FAt;
        return Value;
    }

    // The entry Distance places after the next one, when it is already
    // read in; else the next one.
    T Ahead(std::size_t Distance) const
    {
        const std::size_t At = FAt + Distance < FFilled ? FAt + Distance : FAt;
        T Value{};
        if (At < FFilled)
            std::memcpy(&Value, FData + At * sizeof(T), sizeof Value);
        return Value;
    }

private:
    static constexpr std::size_t kEntries = kTableBufferSize / sizeof(T);

    void Fill()
    {
        const auto Count = static_cast<std::size_t>(std::min<ULONGLONG>(kEntries, FLeft));
        ReadMapped(FImage, FNext, FBuffer, Count * sizeof(T));
        FNext += Count * sizeof(T);
        FLeft -= Count;
        FAt = 0;
        FFilled = Count;
        FData = FBuffer;
    }

    LOADED_IMAGE& FImage;
    const unsigned char* FNext;
    ULONGLONG FLeft;
    std::size_t FAt = 0;
    std::size_t FFilled = 0;
    unsigned char* const FBuffer;
    // Where the entries read in lie: the buffer, or the directory's bytes.
    const unsigned char* FData;
};

// Reads NUL-terminated names out of the file, each checked against the end
// of the file.
//
// Names in a linker's order lie one after the other at rising addresses:
// they are read through a window that only moves forward and is filled
// again where it runs out, so the file's bytes are read once and then
// dropped. A name behind the window, or longer than it, is read into the
// mapping instead, in pieces that stay there, so that a table that jumps
// back and forth costs each byte of the file at most once more.
//
// A name is scanned from its first byte to its NUL: the bytes it hands over
// anyway. A crafted table may point at one long name hundreds of times; a
// name that starts where one read before did is not scanned again. Names in
// a linker's order come each once, and are not remembered.
//
// The first window is the directory's bytes, where a linker puts the names,
// when they were read at once.
class TNameReader {
    static constexpr std::size_t kWindow = 256 * 1024;

public:
    // The bytes of the buffer that holds the window, zeros past it included.
    static constexpr std::size_t kBufferSize = kWindow + kSentinel;

    TNameReader(LOADED_IMAGE& LoadedImage, char* Buffer, const TDirectoryBytes& Directory)
        : FImage(LoadedImage), FEnd(LoadedImage.MappedAddress + LoadedImage.SizeOfImage), FBuffer(Buffer),
          FWindow(Buffer)
    {
        if (Directory.Start) {
            FWindow = reinterpret_cast<const char*>(Directory.Bytes);
            FWindowStart = Directory.Start;
            FWindowEnd = Directory.End;
        }
    }

    // The name at Name, a position inside the mapping; valid until the next
    // call. Throws TNoNul when no NUL comes before the end of the file.
    std::string_view Read(const unsigned char* Name)
    {
        // The next name in a linker's order: new ground, in the window.
        if (Name > FFurthestNul && Name >= FWindowStart && Name < FWindowEnd) {
            const char* First = FWindow + (Name - FWindowStart);
            const std::size_t Length = NulAfter(First);
            if (Length < static_cast<std::size_t>(FWindowEnd - Name)) {
                FFurthestNul = Name + Length;
                return {First, Length};
            }
        }
        return ReadAnywhere(Name);
    }

private:
    static constexpr std::size_t kMappedPiece = 1024 * 1024;

    // Out of line, so that the common case above stays small enough to
    // inline.
    [[gnu::noinline]] std::string_view ReadAnywhere(const unsigned char* Name)
    {
        const unsigned char* Known = nullptr;
        bool Remember = false;
        if (Name <= FFurthestNul) {
            if (auto Found = FEnds.find(Name); Found != FEnds.end())
                Known = Found->second;
            else
                Remember = true;
        }
        const std::string_view View = Name >= FWindowStart ? FromWindow(Name, Known) : FromMapping(Name, Known);
        const unsigned char* Nul = Name + View.size();
        if (Remember)
            FEnds.emplace(Name, Nul);
        FFurthestNul = std::max(FFurthestNul, Nul);
        return View;
    }

    std::string_view FromWindow(const unsigned char* Name, const unsigned char* Known)
    {
        if (Name >= FWindowEnd)
            Refill(Name);
        for (;;) {
            const char* First = FWindow + (Name - FWindowStart);
            const void* Nul = nullptr;
            if (!Known)
                Nul = std::memchr(First, 0, static_cast<std::size_t>(FWindowEnd - Name));
            else if (Known < FWindowEnd)
                Nul = First + (Known - Name);
            if (Nul)
                return {First, static_cast<std::size_t>(static_cast<const char*>(Nul) - First)};
            if (FWindowEnd == FEnd)
                throw TNoNul();
            if (Name == FWindowStart)
                return FromMapping(Name, Known);  // longer than the window
            Refill(Name);
        }
    }

    void Refill(const unsigned char* From)
    {
        const auto Size = std::min<std::size_t>(kWindow, static_cast<std::size_t>(FEnd - From));
        ReadMapped(FImage, From, FBuffer, Size);
        std::memset(FBuffer + Size, 0, kSentinel);
        FWindow = FBuffer;
        FWindowStart = From;
        FWindowEnd = From + Size;
    }

    std::string_view FromMapping(const unsigned char* Name, const unsigned char* Known)
    {
        const unsigned char* Nul = Known;
        if (!Nul)
            Nul = ScanMapping(Name);
        else if (!ImageEnsureMapped(&FImage, Name, static_cast<ULONGLONG>(Nul - Name)))
            RaiseLastWin32Error();
        return {reinterpret_cast<const char*>(Name), static_cast<std::size_t>(Nul - Name)};
    }

    const unsigned char* ScanMapping(const unsigned char* From)
    {
        const unsigned char* Scan = From;
        for (;;) {
            if (Scan < FPieceStart || Scan >= FPieceEnd)
                MapPiece(Scan);
            if (const void* Nul = std::memchr(Scan, 0, static_cast<std::size_t>(FPieceEnd - Scan)))
                return static_cast<const unsigned char*>(Nul);
            Scan = FPieceEnd;
            if (Scan == FEnd)
                throw TNoNul();
        }
    }

    void MapPiece(const unsigned char* From)
    {
        const std::size_t Size = std::min<std::size_t>(kMappedPiece, static_cast<std::size_t>(FEnd - From));
        if (!ImageEnsureMapped(&FImage, From, Size))
            RaiseLastWin32Error();
        FPieceStart = From;
        FPieceEnd = From + Size;
    }

    LOADED_IMAGE& FImage;
    const unsigned char* const FEnd;
    char* const FBuffer;
    // The window holds the file's bytes of [FWindowStart, FWindowEnd), with
    // kSentinel zeros after them: in the buffer or the directory's bytes.
    const char* FWindow;
    const unsigned char* FWindowStart = nullptr;
    const unsigned char* FWindowEnd = nullptr;
    // The piece of the mapping the last scan there read in.
    const unsigned char* FPieceStart = nullptr;
    const unsigned char* FPieceEnd = nullptr;
    const unsigned char* FFurthestNul = nullptr;
    // Where names that came out of order end, by their first byte.
    std::unordered_map<const unsigned char*, const unsigned char*> FEnds;
};

// Which sections of an image hold code, for telling code exports from data
// ones as linkers and gendef do: by the flags of the section that holds the
// address in memory (TSectionMap::TExtent::Memory).
class TSectionKinds {
public:
    // MapAndLoad has read the section table in.
    explicit TSectionKinds(const LOADED_IMAGE& LoadedImage)
        : FSections(Table(LoadedImage), TSectionMap::TExtent::Memory)
    {
    }

    bool Executable(ULONG Rva)
    {
        const TSectionMap::TSpan* Span = FSections.Find(Rva);
        return Span && (FSections.Header(*Span).Characteristics & (kMemExecute | kContainsCode)) != 0;
    }

private:
    static constexpr DWORD kContainsCode = 0x00000020;  // IMAGE_SCN_CNT_CODE
    static constexpr DWORD kMemExecute = 0x20000000;    // IMAGE_SCN_MEM_EXECUTE

    static std::vector<IMAGE_SECTION_HEADER> Table(const LOADED_IMAGE& LoadedImage)
    {
        std::vector<IMAGE_SECTION_HEADER> Sections(LoadedImage.NumberOfSections);
        if (!Sections.empty())
            std::memcpy(Sections.data(), LoadedImage.Sections, Sections.size() * sizeof(IMAGE_SECTION_HEADER));
        return Sections;
    }

    TSectionMap FSections;
};

// The NUL-terminated bytes at Rva, read into the mapping a little at a
// time; empty when Rva is in no section or no NUL comes before the end of
// the file. For the one short text of the directory's Name field.
std::string_view MappedText(LOADED_IMAGE& LoadedImage, ULONG Rva)
{
    if (Rva == 0)
        return {};
    const auto* First = static_cast<const unsigned char*>(ImageRvaToVa(&LoadedImage, Rva, nullptr));
    if (!First)
        return {};
    const unsigned char* const End = LoadedImage.MappedAddress + LoadedImage.SizeOfImage;
    constexpr std::size_t kPiece = 256;
    for (const unsigned char* Scan = First; Scan < End;) {
        const auto Size = std::min<std::size_t>(kPiece, static_cast<std::size_t>(End - Scan));
        if (!ImageEnsureMapped(&LoadedImage, Scan, Size))
            return {};
        if (const void* Nul = std::memchr(Scan, 0, Size))
            return {reinterpret_cast<const char*>(First),
                    static_cast<std::size_t>(static_cast<const unsigned char*>(Nul) - First)};
        Scan += Size;
    }
    return {};
}

// Ordinals are 16-bit: a name can refer only to the address table's first
// 65,536 entries.
constexpr ULONGLONG kNameableFunctions = 65536;
// How many rows ahead the walk asks for an export's address.
constexpr std::size_t kPrefetchRows = 16;

// Every buffer of one walk, in one block from the system, of which a walk
// touches only what its tables and names fill: a few pages for most DLLs.
// Between the buffers lie guards that a memory checker watches, as it
// would between allocations of their own.
struct TWalkBuffers {
    struct TGuard {
        unsigned char Bytes[64];
    };
    unsigned char NameTable[kTableBufferSize];
    TGuard AfterNameTable;
    unsigned char OrdinalTable[kTableBufferSize];
    TGuard AfterOrdinalTable;
    unsigned char AddressTable[kTableBufferSize];
    TGuard AfterAddressTable;
    char Names[TNameReader::kBufferSize];
    TGuard AfterNames;
    char Forwarders[TNameReader::kBufferSize];
    TGuard AfterForwarders;
    DWORD Nameable[kNameableFunctions];
    TGuard AfterNameable;
    unsigned char Directory[kDirectoryBufferSize + kSentinel];
    TGuard AfterDirectory;

    void ForbidGuards()
    {
        for (TGuard* Guard : {&AfterNameTable, &AfterOrdinalTable, &AfterAddressTable, &AfterNames, &AfterForwarders,
                              &AfterNameable, &AfterDirectory})
            BlockMemory::Forbid(Guard, sizeof *Guard);
    }
};
static_assert(sizeof(TWalkBuffers) <= BlockMemory::kBlockSize);

// What a walk reads one image through: its mapping, the export directory's
// bytes when they were read at once (ReadDirectoryBytes), and the walker's
// buffers.
struct TWalkedImage {
    LOADED_IMAGE& LoadedImage;
    const TDirectoryBytes& Bytes;
    TWalkBuffers& Buffers;
};

// Completes each entry as the walk's options ask, with its forwarder text
// and its section's kind.
class TEntryCompleter {
public:
    // The export directory lies at [DirectoryRva, DirectoryRva + DirectorySize),
    // as the image's data directory gives it.
    TEntryCompleter(TWalkedImage& Image, ULONG DirectoryRva, ULONG DirectorySize, const TExportWalk& Options)
        : FImage(Image.LoadedImage), FDirectoryRva(DirectoryRva), FDirectorySize(DirectorySize),
          FAsFarAsReadable(Options.AsFarAsReadable)
    {
        if (Options.Forwarders)
            FForwarders.emplace(Image.LoadedImage, Image.Buffers.Forwarders, Image.Bytes);
        if (Options.Sections)
            FKinds.emplace(Image.LoadedImage);
    }

    [[gnu::always_inline]] void operator()(TExportEntry& Entry)
    {
        // A forwarded export's address is that of its text, inside the
        // export directory.
        Entry.Forwarded = Entry.Address - FDirectoryRva < FDirectorySize;
        if (FForwarders)
            Entry.Forwarder = Entry.Forwarded ? Forwarder(Entry) : std::string_view();
        if (FKinds)
            Entry.Executable = FKinds->Executable(Entry.Address);
    }

private:
    [[gnu::noinline]] std::string_view Forwarder(const TExportEntry& Entry)
    {
        const auto Export = static_cast<DWORD>(Entry.Index);
        if (FAsFarAsReadable)
            return ReadableText(Entry.Address);
        const unsigned char* At = RvaToPointer(Entry.Address, FImage, TExportPlace::Forwarder, Export);
        try {
            return FForwarders->Read(At);
        } catch (const TNoNul&) {
            RaiseDamage(TExportFault::NoNul, TExportPlace::Forwarder, Export, Entry.Address);
        }
    }

    // The text at Rva as far as the file holds it: up to its NUL, or to the
    // end of the file when none comes; empty when Rva lies in no section.
    std::string_view ReadableText(ULONG Rva)
    {
        const auto* At = static_cast<const unsigned char*>(ImageRvaToVa(&FImage, Rva, nullptr));
        if (!At)
            return {};
        try {
            return FForwarders->Read(At);
        } catch (const TNoNul&) {
            const unsigned char* const End = FImage.MappedAddress + FImage.SizeOfImage;
            if (At >= End || !ImageEnsureMapped(&FImage, At, static_cast<ULONGLONG>(End - At)))
                return {};
            return {reinterpret_cast<const char*>(At), static_cast<std::size_t>(End - At)};
        }
    }

    LOADED_IMAGE& FImage;
    ULONG FDirectoryRva;
    ULONG FDirectorySize;
    bool FAsFarAsReadable;
    std::optional<TNameReader> FForwarders;
    std::optional<TSectionKinds> FKinds;
};

// An export directory and where its three tables lie in the mapping; a
// table with no entries needs no address, and has none.
struct TExportTables {
    const IMAGE_EXPORT_DIRECTORY& Dir;
    const unsigned char* Names = nullptr;
    const unsigned char* Functions = nullptr;
    const unsigned char* Ordinals = nullptr;
    // How many address table entries are read.
    ULONGLONG FunctionsRead = 0;
};

// Translates the tables' RVAs, in the order AddressOfNames,
// AddressOfFunctions, AddressOfNameOrdinals, and checks that they lie
// inside the file: a failure raises before any export is handed over. A DLL
// with only ordinal exports may leave its name tables at RVA 0. Unnamed:
// the address table is read whole, not only where names refer.
TExportTables ReadTables(const IMAGE_EXPORT_DIRECTORY& ExportDir, LOADED_IMAGE& LoadedImage, bool Unnamed,
                         bool AsFarAsReadable)
{
    TExportTables Tables{ExportDir};
    Tables.FunctionsRead = ExportDir.NumberOfFunctions;
    // With no names, the plain listing reads no table.
    AsFarAsReadable = AsFarAsReadable && !ExportDir.NumberOfNames;
    if (ExportDir.NumberOfNames)
        Tables.Names = RvaToPointer(ExportDir.AddressOfNames, LoadedImage, TExportPlace::NamePointerTable, 0);
    if (ExportDir.NumberOfFunctions && AsFarAsReadable)
        Tables.Functions =
            static_cast<const unsigned char*>(ImageRvaToVa(&LoadedImage, ExportDir.AddressOfFunctions, nullptr));
    else if (ExportDir.NumberOfFunctions)
        Tables.Functions = RvaToPointer(ExportDir.AddressOfFunctions, LoadedImage, TExportPlace::AddressTable, 0);
    if (ExportDir.NumberOfNames)
        Tables.Ordinals = RvaToPointer(ExportDir.AddressOfNameOrdinals, LoadedImage, TExportPlace::OrdinalTable, 0);
    if (Tables.Functions && AsFarAsReadable) {
        const auto Offset = static_cast<ULONGLONG>(Tables.Functions - LoadedImage.MappedAddress);
        const ULONGLONG Left = LoadedImage.SizeOfImage - std::min<ULONGLONG>(Offset, LoadedImage.SizeOfImage);
        Tables.FunctionsRead = std::min<ULONGLONG>(Tables.FunctionsRead, Left / sizeof(DWORD));
    }
    if (ExportDir.NumberOfNames == 0 && !Unnamed)
        return Tables;
    if (Tables.Names) {
        CheckTable(LoadedImage, Tables.Names, ExportDir.AddressOfNames, ExportDir.NumberOfNames, sizeof(DWORD),
                   TExportPlace::NamePointerTable);
        CheckTable(LoadedImage, Tables.Ordinals, ExportDir.AddressOfNameOrdinals, ExportDir.NumberOfNames,
                   sizeof(WORD), TExportPlace::OrdinalTable);
    }
    if (Tables.Functions)
        CheckTable(LoadedImage, Tables.Functions, ExportDir.AddressOfFunctions, Tables.FunctionsRead, sizeof(DWORD),
                   TExportPlace::AddressTable);
    return Tables;
}

// The named exports in the order of the name table, one at a time.
class TNamedEntries {
public:
    TNamedEntries(const TExportTables& Tables, TWalkedImage& Image)
        : FNumberOfFunctions(Tables.Dir.NumberOfFunctions), FBase(Tables.Dir.Base),
          FOrdinalsRva(Tables.Dir.AddressOfNameOrdinals), FNameable(Image.Buffers.Nameable),
          FNameableCount(std::min<ULONGLONG>(FNumberOfFunctions, kNameableFunctions)),
          FReader(Image.LoadedImage, Image.Buffers.Names, Image.Bytes), FNameRvas(Image.LoadedImage),
          FNameTable(Image.LoadedImage, Tables.Names, Tables.Dir.NumberOfNames, Image.Buffers.NameTable, Image.Bytes),
          FOrdinalTable(Image.LoadedImage, Tables.Ordinals, Tables.Dir.NumberOfNames, Image.Buffers.OrdinalTable,
                        Image.Bytes)
    {
        // The part of the address table that names can refer to, read at once.
        if (FNameableCount)
            ReadBytes(Image.LoadedImage, Image.Bytes, Tables.Functions, FNameable, FNameableCount * sizeof(DWORD));
    }

    // Sets the next name's name, RVA, ordinal and address in Entry; answers
    // the address table position it refers to. Entry's name is valid until
    // the next call.
    [[gnu::always_inline]] WORD Next(TExportEntry& Entry)
    {
        const DWORD NameRva = FNameTable.Next();
        Entry.NameAgain = FAt && NameRva == FLastNameRva;
        Entry.NameRva = FLastNameRva = NameRva;
        const unsigned char* Name = FNameRvas.ToPointer(NameRva);
        if (!Name) [[unlikely]]
            RaiseReadFailure(TExportFault::OutsideFile, TExportPlace::NamePointer, FAt, NameRva);
        Entry.Name = ReadName(Name, NameRva);
        const WORD Ord = FOrdinalTable.Next();
        // An ordinal past the export address table would read outside it;
        // with one within, there are addresses to ask for.
        if (Ord >= FNumberOfFunctions) [[unlikely]]
            RaiseDamage(TExportFault::PastAddressTable, TExportPlace::OrdinalEntry, FAt,
                        static_cast<ULONG>(FOrdinalsRva + FAt * sizeof(WORD)), Ord, FNumberOfFunctions);
        // Ordinals need not rise with the names: ask for an address a few
        // rows ahead, so that it is in the cache when its row comes.
        __builtin_prefetch(&FNameable[std::min<std::size_t>(FOrdinalTable.Ahead(kPrefetchRows), FNameableCount - 1)]);
        Entry.Index = static_cast<std::int32_t>(static_cast<DWORD>(Ord + FBase));
        Entry.Address = FNameable[Ord];
        ++FAt;
        return Ord;
    }

private:
    [[gnu::always_inline]] std::string_view ReadName(const unsigned char* Name, DWORD NameRva)
    {
        try {
            return FReader.Read(Name);
        } catch (const TNoNul&) {
            RaiseDamage(TExportFault::NoNul, TExportPlace::Name, FAt, NameRva);
        }
    }

    const DWORD FNumberOfFunctions;
    const DWORD FBase;
    const DWORD FOrdinalsRva;
    DWORD* const FNameable;
    const std::size_t FNameableCount;
    TNameReader FReader;
    TRvaTranslator FNameRvas;
    TTableStream<DWORD> FNameTable;
    TTableStream<WORD> FOrdinalTable;
    // The name table position of the next, and the RVA of the one before.
    ULONGLONG FAt = 0;
    DWORD FLastNameRva = 0;
};

// In ordinal order, each non-zero address table entry that no name refers
// to, one at a time.
class TUnnamedEntries {
public:
    TUnnamedEntries(const TExportTables& Tables, TWalkedImage& Image, const std::vector<bool>& HasName)
        : FBase(Tables.Dir.Base), FCount(Tables.FunctionsRead), FHasName(HasName),
          FAddressTable(Image.LoadedImage, Tables.Functions, Tables.FunctionsRead, Image.Buffers.AddressTable,
                        Image.Bytes)
    {
    }

    // False past the last.
    bool Next(TExportEntry& Entry)
    {
        for (; FPosition < FCount; ++FPosition) {
            const DWORD Address = FAddressTable.Next();
            if (Address == 0 || (FPosition < FHasName.size() && FHasName[FPosition]))
                continue;
            Entry = TExportEntry{};
            Entry.Address = Address;
            Entry.Index = static_cast<std::int32_t>(static_cast<DWORD>(FPosition + FBase));
            ++FPosition;
            return true;
        }
        return false;
    }

private:
    const DWORD FBase;
    const ULONGLONG FCount;
    const std::vector<bool>& FHasName;
    TTableStream<DWORD> FAddressTable;
    ULONGLONG FPosition = 0;
};

// Reads the export data directory at Start, Size bytes as the data directory
// gives them, in one read when they fit in Buffer: a linker puts the
// directory's tables and names there, and one read costs less than one per
// table. Else the tables are read each on its own, and nothing here.
TDirectoryBytes ReadDirectoryBytes(LOADED_IMAGE& LoadedImage, const unsigned char* Start, ULONG Size,
                                   unsigned char* Buffer)
{
    const auto Left = static_cast<ULONGLONG>(LoadedImage.MappedAddress + LoadedImage.SizeOfImage - Start);
    if (Size < sizeof(IMAGE_EXPORT_DIRECTORY) || Size > kDirectoryBufferSize || Size > Left)
        return {};
    ReadMapped(LoadedImage, Start, Buffer, Size);
    std::memset(Buffer + Size, 0, kSentinel);
    return {Start, Start + Size, Buffer};
}

// Hands each named export to a TExportCallback as the string it takes.
class TCallbackVisitor : public TExportVisitor {
public:
    explicit TCallbackVisitor(const TExportCallback& Callback) : FCallback(Callback) {}

    bool Export(const TExportEntry& Entry) override
    {
        // Shrinking or growing within its capacity, the string keeps its
        // buffer; only the bytes are copied.
        FName.resize(Entry.Name.size());
        if (!Entry.Name.empty())
            std::memcpy(FName.data(), Entry.Name.data(), Entry.Name.size());
        return FCallback(FName, Entry.Index, Entry.Address);
    }

private:
    const TExportCallback& FCallback;
    std::string FName;
};

// What Map and ReadDirectory answer for a file opened: no error code.
constexpr std::uint32_t kOpened = 0;

// A reader's buffers, in a block of their own; trivial, placed without a
// byte written.
template <typename TBuffers>
TBuffers* NewWalkBuffers()
{
    void* Block = BlockMemory::Allocate(BlockMemory::kBlockSize);
    auto* Buffers = new (Block) TBuffers;
    Buffers->ForbidGuards();
    return Buffers;
}

// The export data directory of an image just mapped, and its Size; null
// when it has none, after raising on every other failure.
const unsigned char* ExportDirectory(LOADED_IMAGE& LoadedImage, ULONG& Size)
{
    Size = 0;
    const void* Directory = ImageDirectoryEntryToData(&LoadedImage, FALSE, IMAGE_DIRECTORY_ENTRY_EXPORT, &Size);
    if (!Directory && GetLastError() != ERROR_NOT_FOUND)
        RaiseReadFailure(TExportFault::OutsideFile, TExportPlace::Directory, 0,
                         LoadedImage.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT].VirtualAddress);
    return static_cast<const unsigned char*>(Directory);
}

// Reads the export directory's fixed fields at Start, from its bytes when
// they were read at once.
IMAGE_EXPORT_DIRECTORY ReadExportDirectory(LOADED_IMAGE& LoadedImage, const unsigned char* Start,
                                           const TDirectoryBytes& Bytes)
{
    IMAGE_EXPORT_DIRECTORY ExportDir;
    if (!Bytes.Start && !ImageEnsureMapped(&LoadedImage, Start, sizeof ExportDir))
        RaiseReadFailure(TExportFault::RunsPastTheEnd, TExportPlace::Directory, 0,
                         LoadedImage.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT].VirtualAddress);
    std::memcpy(&ExportDir, Bytes.Start ? Bytes.Bytes : Start, sizeof ExportDir);
    return ExportDir;
}

std::string Hex8(DWORD Value)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string Text(8, '0');
    for (int At = 7; At >= 0; --At, Value >>= 4)
        Text[static_cast<std::size_t>(At)] = kDigits[Value & 0xF];
    return Text;
}

// Where and why, in a line.
std::string DamageReason(TExportFault Fault, TExportPlace Place, ULONGLONG Entry, ULONG Rva, DWORD Value, DWORD Limit)
{
    const std::string At = "(RVA " + Hex8(Rva) + ")";
    const std::string N = std::to_string(Entry);
    std::string Where;
    switch (Place) {
    case TExportPlace::Directory:
        Where = "the export directory " + At;
        break;
    case TExportPlace::NamePointerTable:
    case TExportPlace::OrdinalTable:
    case TExportPlace::AddressTable: {
        const char* Table = Place == TExportPlace::NamePointerTable ? "name pointer table"
                            : Place == TExportPlace::OrdinalTable   ? "ordinal table"
                                                                    : "address table";
        if (Fault == TExportFault::RunsPastTheEnd)
            return std::string("the ") + Table + " runs past the end of the file at entry " + N + " " + At;
        Where = std::string("the ") + Table + " " + At;
        break;
    }
    case TExportPlace::NamePointer:
        Where = "name pointer " + N + " " + At;
        break;
    case TExportPlace::Name:
        Where = "the name of name pointer " + N + " " + At;
        break;
    case TExportPlace::OrdinalEntry:
        return "ordinal table entry " + N + " " + At + " holds " + std::to_string(Value) + ", past the address table's " +
               std::to_string(Limit) + " entries";
    case TExportPlace::Forwarder:
        Where = "the forwarder of export " + N + " " + At;
        break;
    }
    switch (Fault) {
    case TExportFault::OutsideFile:
        return Where + " lies outside the file";
    case TExportFault::RunsPastTheEnd:
        return Where + " runs past the end of the file";
    case TExportFault::NoNul:
        return Where + " has no NUL before the end of the file";
    case TExportFault::PastAddressTable:
        break;
    }
    return Where + " lies past the address table";
}

} // namespace

EExportDamage::EExportDamage(TExportFault Fault, TExportPlace Place, std::uint64_t Entry, std::uint32_t Rva,
                             std::uint32_t Value, std::uint32_t Limit)
    : EWin32Error(Fault == TExportFault::PastAddressTable ? ERROR_INVALID_INDEX : ERROR_INVALID_ADDRESS),
      FFault(Fault), FPlace(Place), FEntry(Entry), FRva(Rva), FReason(DamageReason(Fault, Place, Entry, Rva, Value, Limit))
{
    SetLastError(ErrorCode());
}

struct TExportReader::TBuffers : TWalkBuffers {};

// One image open: its mapping, the directory's bytes and fields, and where
// its walk is. It does not move: what reads the file holds references into
// it, and goes first, in the reverse order of the members.
struct TExportReader::TImage {
    TExportWalk Options;
    LOADED_IMAGE LoadedImage{};
    // The export data directory entry the headers hold, which the EC view
    // replaces in LoadedImage.
    IMAGE_DATA_DIRECTORY NativeExports{};
    std::optional<TMappingGuard> Mapping;
    ULONG DirectorySize = 0;
    TDirectoryBytes Bytes;
    IMAGE_EXPORT_DIRECTORY ExportDir{};
    TExportDirectoryInfo Info{};
    std::optional<TWalkedImage> Walked;
    // The walk, from its first Next on.
    bool Started = false;
    std::optional<TExportTables> Tables;
    std::optional<TEntryCompleter> Complete;
    ULONGLONG NamesLeft = 0;
    std::optional<TNamedEntries> Named;
    std::vector<bool> HasName;
    std::optional<TUnnamedEntries> Unnamed;

    // Back to before the first Next.
    void Rewind()
    {
        Unnamed.reset();
        HasName.clear();
        Named.reset();
        NamesLeft = 0;
        Complete.reset();
        Tables.reset();
        Started = false;
    }
};

TExportReader::TExportReader() : FReuse(std::make_unique<TMappingReuse>()) {}

TExportReader::~TExportReader()
{
    // The image goes before the region it lies in, and the buffers.
    FImage.reset();
    if (FBuffers)
        BlockMemory::Free(FBuffers, BlockMemory::kBlockSize);
}

void TExportReader::Close()
{
    FImage.reset();
}

bool TExportReader::HasEcView()
{
    Assert(FImage != nullptr);
    IMAGE_DATA_DIRECTORY Exports;
    return FindEcExportDirectory(FImage->LoadedImage, Exports) == TEcView::Found;
}

std::uint32_t TExportReader::Map(const std::string& FileName)
{
    Close();
    FImage = std::make_unique<TImage>();
    // The file is opened once; only when that fails is the file system
    // asked whether an entry that is not a directory is there, to tell a
    // missing file from one that cannot be read.
    if (!MapAndLoad(FileName.c_str(), nullptr, &FImage->LoadedImage, TRUE, TRUE, FReuse.get())) {
        const DWORD Error = GetLastError();
        FImage.reset();
        if (Error == ERROR_BAD_EXE_FORMAT)
            return ERROR_BAD_EXE_FORMAT;
        if (!FileExists(FileName))
            throw DLLToolsError(Format(LoadResString(SDLLNotExist), {FileName}), GetLastError());
        RaiseWin32Error(Error);
    }
    FImage->Mapping.emplace(FImage->LoadedImage);
    return kOpened;
}

std::uint32_t TExportReader::ReadDirectory(const TExportWalk& Options)
{
    TImage& Image = *FImage;
    Image.Options = Options;
    LOADED_IMAGE& LoadedImage = Image.LoadedImage;
    Image.NativeExports = LoadedImage.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (Options.EcView && !SelectEcView(LoadedImage)) {
        Close();
        return ERROR_EXE_MACHINE_TYPE_MISMATCH;
    }
    const unsigned char* const Start = ExportDirectory(LoadedImage, Image.DirectorySize);
    if (!Start) {
        if (!Options.KeepWithoutExports)
            Close();
        return ERROR_NOT_FOUND;
    }
    if (!FBuffers)
        FBuffers = NewWalkBuffers<TBuffers>();
    Image.Bytes = ReadDirectoryBytes(LoadedImage, Start, Image.DirectorySize, FBuffers->Directory);
    Image.ExportDir = ReadExportDirectory(LoadedImage, Start, Image.Bytes);
    const IMAGE_EXPORT_DIRECTORY& Dir = Image.ExportDir;
    Image.Info = {Options.Directory ? MappedText(LoadedImage, Dir.Name) : std::string_view(),
                  Dir.TimeDateStamp,
                  Dir.Base,
                  Dir.NumberOfFunctions,
                  Dir.NumberOfNames,
                  LoadedImage.Machine,
                  LoadedImage.Pe32Plus,
                  LoadedImage.SizeOfImage};
    Image.Walked.emplace(TWalkedImage{LoadedImage, Image.Bytes, *FBuffers});
    return kOpened;
}

void TExportReader::Open(const std::string& FileName, const TExportWalk& Options)
{
    if (const std::uint32_t NoDll = Map(FileName))
        RaiseWin32Error(NoDll);
    if (const std::uint32_t NoDll = ReadDirectory(Options))
        RaiseWin32Error(NoDll);
}

bool TExportReader::OpenIfDll(const std::string& FileName, const TExportWalk& Options)
{
    return Map(FileName) == kOpened && ReadDirectory(Options) == kOpened;
}

void TExportReader::OpenStandardInput(const TExportWalk& Options)
{
    OpenStream(ImageFile::StandardInput(), Options);
}

void TExportReader::OpenStream(std::intptr_t Stream, const TExportWalk& Options)
{
    Close();
    FImage = std::make_unique<TImage>();
    if (!MapAndLoadStream(Stream, &FImage->LoadedImage)) {
        FImage.reset();
        RaiseLastWin32Error();
    }
    FImage->Mapping.emplace(FImage->LoadedImage);
    if (const std::uint32_t NoDll = ReadDirectory(Options))
        RaiseWin32Error(NoDll);
}

void TExportReader::Rewind()
{
    Assert(static_cast<bool>(FImage));
    FImage->Rewind();
}

std::uint32_t TExportReader::ReadDirectoryAgain(const TExportWalk& Options)
{
    TImage& Image = *FImage;
    Image.Rewind();
    Image.Walked.reset();
    Image.LoadedImage.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT] = Image.NativeExports;
    return ReadDirectory(Options);
}

bool TExportReader::ReadView(const TExportWalk& Options)
{
    Assert(static_cast<bool>(FImage));
    const std::uint32_t Missing = ReadDirectoryAgain(Options);
    if (Missing == ERROR_EXE_MACHINE_TYPE_MISMATCH)
        return false;
    if (Missing)
        RaiseWin32Error(Missing);
    return true;
}

bool TExportReader::ReadEcView()
{
    if (!FImage)
        return false;
    TExportWalk Options = FImage->Options;
    Options.EcView = true;
    const std::uint32_t NoView = ReadDirectoryAgain(Options);
    if (NoView == ERROR_EXE_MACHINE_TYPE_MISMATCH || NoView == ERROR_NOT_FOUND) {
        Close();
        return false;
    }
    if (NoView)
        RaiseWin32Error(NoView);
    return true;
}

void TExportReader::Expect(const std::string& FileName)
{
    MapAndLoadAhead(*FReuse, FileName.c_str());
}

const TExportDirectoryInfo& TExportReader::Directory() const
{
    return FImage->Info;
}

void TExportReader::Start()
{
    TImage& Image = *FImage;
    Image.Started = true;
    const TExportWalk& Options = Image.Options;
    const IMAGE_EXPORT_DIRECTORY& Dir = Image.ExportDir;
    const ULONG DirectoryRva = Image.LoadedImage.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT].VirtualAddress;
    Image.Tables.emplace(ReadTables(Dir, Image.LoadedImage, Options.Unnamed, Options.AsFarAsReadable));
    Image.Complete.emplace(*Image.Walked, DirectoryRva, Image.DirectorySize, Options);
    const bool Unnamed = Options.Unnamed && Image.Tables->Functions;
    if (Unnamed)
        Image.HasName.resize(std::min<ULONGLONG>(Dir.NumberOfFunctions, kNameableFunctions));
    if (Dir.NumberOfNames) {
        Image.Named.emplace(*Image.Tables, *Image.Walked);
        Image.NamesLeft = Dir.NumberOfNames;
    }
    if (Unnamed)
        Image.Unnamed.emplace(*Image.Tables, *Image.Walked, Image.HasName);
}

[[gnu::always_inline]] inline bool TExportReader::NextEntry(TExportEntry& Entry)
{
    TImage& Image = *FImage;
    if (!Image.Started) [[unlikely]] {
        Start();
        Entry = TExportEntry{};
    }
    if (Image.NamesLeft) [[likely]] {
        --Image.NamesLeft;
        Entry.Named = true;
        Entry.Forwarder = {};
        Entry.Executable = false;
        const WORD Ord = Image.Named->Next(Entry);
        if (!Image.HasName.empty())
            Image.HasName[Ord] = true;
    } else if (!Image.Unnamed || !Image.Unnamed->Next(Entry)) {
        return false;
    }
    (*Image.Complete)(Entry);
    return true;
}

bool TExportReader::Next(TExportEntry& Entry)
{
    return NextEntry(Entry);
}

void TExportReader::Walk(TExportVisitor& Visitor)
{
    if (FImage->Options.Directory && !FImage->Started && !Visitor.Directory(FImage->Info))
        return;
    EnumExports(Visitor);
}

void TExportReader::EnumExports(TExportVisitor& Visitor)
{
    TImage& Image = *FImage;
    // One entry for all: each export sets every field it is handed with.
    TExportEntry Entry{};
    if (!Image.Started)
        Start();
    // The named exports: NextEntry's steps, with what they look up once
    // for the whole loop.
    if (Image.NamesLeft) {
        TNamedEntries& Named = *Image.Named;
        TEntryCompleter& Complete = *Image.Complete;
        std::vector<bool>& HasName = Image.HasName;
        const bool Mark = !HasName.empty();
        Entry.Named = true;
        while (Image.NamesLeft) {
            --Image.NamesLeft;
            const WORD Ord = Named.Next(Entry);
            if (Mark)
                HasName[Ord] = true;
            Complete(Entry);
            if (!Visitor.Export(Entry))
                return;
        }
    }
    while (NextEntry(Entry))
        if (!Visitor.Export(Entry))
            return;
}

void WalkDLLExports(const std::string& FileName, const TExportWalk& Options, TExportVisitor& Visitor)
{
    TExportReader Reader;
    Reader.Open(FileName, Options);
    Reader.Walk(Visitor);
}

void ListDLLExports(const std::string& FileName, const TExportCallback& Callback)
{
    Assert(static_cast<bool>(Callback));
    TCallbackVisitor Visitor(Callback);
    WalkDLLExports(FileName, TExportWalk{}, Visitor);
}
