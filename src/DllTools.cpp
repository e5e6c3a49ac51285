#include "DllTools.h"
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
#include <span>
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

const unsigned char* RvaToPointer(ULONG Rva, LOADED_IMAGE& LoadedImage)
{
    PIMAGE_SECTION_HEADER LastRvaSection = nullptr;
    void* Address = ImageRvaToVa(LoadedImage.FileHeader, LoadedImage.MappedAddress, Rva, &LastRvaSection);
    if (!Address)
        RaiseLastWin32Error();
    return static_cast<const unsigned char*>(Address);
}

// RvaToPointer for many RVAs that mostly fall in one section: the run of
// RVAs that the last one fell in translates by an addition.
class TRvaTranslator {
public:
    explicit TRvaTranslator(LOADED_IMAGE& LoadedImage) : FImage(LoadedImage) {}

    const unsigned char* ToPointer(ULONG Rva)
    {
        if (Rva - FRunStart < FRunSize)
            return FRunAt + (Rva - FRunStart);
        ULONGLONG RunStart = 0;
        ULONGLONG RunEnd = 0;
        void* At = ImageRvaToVaRun(FImage.MappedAddress, Rva, &RunStart, &RunEnd);
        if (!At)
            RaiseLastWin32Error();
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

// Raises unless Count entries of EntrySize bytes at Table lie inside the file.
void CheckTable(const LOADED_IMAGE& LoadedImage, const unsigned char* Table, ULONGLONG Count, ULONGLONG EntrySize)
{
    const auto Offset = static_cast<ULONGLONG>(Table - LoadedImage.MappedAddress);
    if (Offset > LoadedImage.SizeOfImage || Count * EntrySize > LoadedImage.SizeOfImage - Offset)
        RaiseWin32Error(ERROR_INVALID_ADDRESS);
}

void ReadMapped(LOADED_IMAGE& LoadedImage, const unsigned char* From, void* Into, ULONGLONG Size)
{
    if (!ImageReadMapped(&LoadedImage, From, Into, Size))
        RaiseLastWin32Error();
}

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
    // call.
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
                RaiseWin32Error(ERROR_INVALID_ADDRESS);  // no NUL before the end of the file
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
                RaiseWin32Error(ERROR_INVALID_ADDRESS);  // no NUL before the end of the file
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
// ones as linkers and gendef do: by the section's flags.
class TSectionKinds {
public:
    // MapAndLoad has read the section table in.
    explicit TSectionKinds(const LOADED_IMAGE& LoadedImage) : FSections(LoadedImage.NumberOfSections)
    {
        if (!FSections.empty())
            std::memcpy(FSections.data(), LoadedImage.Sections, FSections.size() * sizeof(IMAGE_SECTION_HEADER));
    }

    bool Executable(ULONG Rva)
    {
        // Exports mostly come in runs from one section.
        if (Rva - FLastStart < FLastSize)
            return FLastExecutable;
        for (const IMAGE_SECTION_HEADER& Section : FSections) {
            // A section without a virtual size spans its raw data.
            const ULONG Size = Section.Misc.VirtualSize ? Section.Misc.VirtualSize : Section.SizeOfRawData;
            if (Rva - Section.VirtualAddress < Size) {
                FLastStart = Section.VirtualAddress;
                FLastSize = Size;
                FLastExecutable = (Section.Characteristics & (kMemExecute | kContainsCode)) != 0;
                return FLastExecutable;
            }
        }
        return false;
    }

private:
    static constexpr DWORD kContainsCode = 0x00000020;  // IMAGE_SCN_CNT_CODE
    static constexpr DWORD kMemExecute = 0x20000000;    // IMAGE_SCN_MEM_EXECUTE

    std::vector<IMAGE_SECTION_HEADER> FSections;
    ULONG FLastStart = 0;
    ULONG FLastSize = 0;
    bool FLastExecutable = false;
};

// The NUL-terminated bytes at Rva, read into the mapping a little at a
// time; empty when Rva is in no section or no NUL comes before the end of
// the file. For the one short text of the directory's Name field.
std::string_view MappedText(LOADED_IMAGE& LoadedImage, ULONG Rva)
{
    if (Rva == 0)
        return {};
    PIMAGE_SECTION_HEADER Section = nullptr;
    const auto* First =
        static_cast<const unsigned char*>(ImageRvaToVa(LoadedImage.FileHeader, LoadedImage.MappedAddress, Rva, &Section));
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

// The text at Rva as far as the file holds it: up to its NUL, or to the
// end of the file when none comes; empty when Rva lies in no section.
std::string_view ReadableText(LOADED_IMAGE& LoadedImage, TNameReader& Reader, ULONG Rva)
{
    PIMAGE_SECTION_HEADER Section = nullptr;
    const auto* At = static_cast<const unsigned char*>(
        ImageRvaToVa(LoadedImage.FileHeader, LoadedImage.MappedAddress, Rva, &Section));
    if (!At)
        return {};
    try {
        return Reader.Read(At);
    } catch (const EWin32Error&) {
        const unsigned char* const End = LoadedImage.MappedAddress + LoadedImage.SizeOfImage;
        if (At >= End || !ImageEnsureMapped(&LoadedImage, At, static_cast<ULONGLONG>(End - At)))
            return {};
        return {reinterpret_cast<const char*>(At), static_cast<std::size_t>(End - At)};
    }
}

// Ordinals are 16-bit: a name can refer only to the address table's first
// 65,536 entries.
constexpr ULONGLONG kNameableFunctions = 65536;
// How many rows ahead the walk asks for an export's address.
constexpr std::size_t kPrefetchRows = 16;

// The export directory's RVA, from the data directory in the optional
// header. MapAndLoad has read that header in and checked that it holds the
// entry, and ImageDirectoryEntryToData has found the entry in use.
ULONG ExportDirectoryRva(const LOADED_IMAGE& LoadedImage)
{
    const auto* Optional = reinterpret_cast<const unsigned char*>(LoadedImage.FileHeader) + sizeof(IMAGE_NT_HEADERS);
    WORD Magic;
    std::memcpy(&Magic, Optional, sizeof Magic);
    const std::size_t Entries = Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC ? offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory)
                                                                        : offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory);
    IMAGE_DATA_DIRECTORY Export;
    std::memcpy(&Export, Optional + Entries + IMAGE_DIRECTORY_ENTRY_EXPORT * sizeof Export, sizeof Export);
    return Export.VirtualAddress;
}

// Every buffer of one walk, in one block from the system. Each page a
// process touches first costs a page fault, which under some hypervisors
// costs more than reading the page's bytes; a block can be one large page
// and one fault. Between the buffers lie guards that a memory checker
// watches, as it would between allocations of their own.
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

// Where the export directory lies, as the image's data directory gives it.
struct TDirectoryRange {
    ULONG Rva;
    ULONG Size;
};

void EnumExports(const IMAGE_EXPORT_DIRECTORY& ExportDir, TDirectoryRange Directory, const TDirectoryBytes& Bytes,
                 LOADED_IMAGE& LoadedImage, TWalkBuffers& Buffers, const TExportWalk& Options, TExportVisitor& Visitor)
{
    // An empty table needs no address: a DLL with only ordinal exports may
    // leave its name tables at RVA 0.
    const unsigned char* Names = nullptr;
    const unsigned char* Functions = nullptr;
    const unsigned char* Ordinals = nullptr;
    if (ExportDir.NumberOfNames)
        Names = RvaToPointer(ExportDir.AddressOfNames, LoadedImage);
    if (ExportDir.NumberOfFunctions && Options.AsFarAsReadable && !ExportDir.NumberOfNames) {
        PIMAGE_SECTION_HEADER Section = nullptr;
        Functions = static_cast<const unsigned char*>(
            ImageRvaToVa(LoadedImage.FileHeader, LoadedImage.MappedAddress, ExportDir.AddressOfFunctions, &Section));
    } else if (ExportDir.NumberOfFunctions) {
        Functions = RvaToPointer(ExportDir.AddressOfFunctions, LoadedImage);
    }
    if (ExportDir.NumberOfNames)
        Ordinals = RvaToPointer(ExportDir.AddressOfNameOrdinals, LoadedImage);
    if (ExportDir.NumberOfNames == 0 && !(Options.Unnamed && Functions))
        return;
    if (Names) {
        CheckTable(LoadedImage, Names, ExportDir.NumberOfNames, sizeof(DWORD));
        CheckTable(LoadedImage, Ordinals, ExportDir.NumberOfNames, sizeof(WORD));
    }
    // How many address table entries are read.
    ULONGLONG Entries = ExportDir.NumberOfFunctions;
    if (Functions && Options.AsFarAsReadable && !Names) {
        const auto Offset = static_cast<ULONGLONG>(Functions - LoadedImage.MappedAddress);
        const ULONGLONG Left = LoadedImage.SizeOfImage - std::min<ULONGLONG>(Offset, LoadedImage.SizeOfImage);
        Entries = std::min<ULONGLONG>(Entries, Left / sizeof(DWORD));
    }
    if (Functions)
        CheckTable(LoadedImage, Functions, Entries, sizeof(DWORD));

    // The part of the address table that names can refer to, read at once.
    const std::span<DWORD> Nameable(Buffers.Nameable,
                                    std::min<ULONGLONG>(ExportDir.NumberOfFunctions, kNameableFunctions));
    if (ExportDir.NumberOfNames && !Nameable.empty())
        ReadBytes(LoadedImage, Bytes, Functions, Nameable.data(), Nameable.size_bytes());

    std::optional<TNameReader> ForwarderReader;
    if (Options.Forwarders)
        ForwarderReader.emplace(LoadedImage, Buffers.Forwarders, Bytes);
    std::optional<TSectionKinds> Kinds;
    if (Options.Sections)
        Kinds.emplace(LoadedImage);
    auto Report = [&](TExportEntry& Entry) {
        // A forwarded export's address is that of its text, inside the
        // export directory.
        Entry.Forwarded = Entry.Address - Directory.Rva < Directory.Size;
        if (ForwarderReader && Entry.Forwarded)
            Entry.Forwarder = Options.AsFarAsReadable ? ReadableText(LoadedImage, *ForwarderReader, Entry.Address)
                                                      : ForwarderReader->Read(RvaToPointer(Entry.Address, LoadedImage));
        if (Kinds)
            Entry.Executable = Kinds->Executable(Entry.Address);
        return Visitor.Export(Entry);
    };

    TNameReader Reader(LoadedImage, Buffers.Names, Bytes);
    TRvaTranslator NameRvas(LoadedImage);
    TTableStream<DWORD> NameTable(LoadedImage, Names, ExportDir.NumberOfNames, Buffers.NameTable, Bytes);
    TTableStream<WORD> OrdinalTable(LoadedImage, Ordinals, ExportDir.NumberOfNames, Buffers.OrdinalTable, Bytes);
    std::vector<bool> HasName(Options.Unnamed ? Nameable.size() : 0);
    for (ULONGLONG I = 0; I < ExportDir.NumberOfNames; ++I) {
        TExportEntry Entry{};
        Entry.NameRva = NameTable.Next();
        Entry.Name = Reader.Read(NameRvas.ToPointer(Entry.NameRva));
        const WORD Ord = OrdinalTable.Next();
        // Ordinals need not rise with the names: ask for an address a few
        // rows ahead, so that it is in the cache when its row comes.
        if (!Nameable.empty())
            __builtin_prefetch(&Nameable[std::min<std::size_t>(OrdinalTable.Ahead(kPrefetchRows), Nameable.size() - 1)]);
        // An ordinal past the export address table would read outside it.
        if (Ord >= ExportDir.NumberOfFunctions)
            RaiseWin32Error(ERROR_INVALID_INDEX);
        Entry.Index = static_cast<std::int32_t>(static_cast<DWORD>(Ord + ExportDir.Base));
        Entry.Address = Nameable[Ord];
        Entry.Named = true;
        if (!HasName.empty())
            HasName[Ord] = true;
        if (!Report(Entry))
            return;
    }
    if (!Options.Unnamed || !Functions)
        return;
    TTableStream<DWORD> AddressTable(LoadedImage, Functions, Entries, Buffers.AddressTable, Bytes);
    for (ULONGLONG Position = 0; Position < Entries; ++Position) {
        TExportEntry Entry{};
        Entry.Address = AddressTable.Next();
        if (Entry.Address == 0 || (Position < HasName.size() && HasName[Position]))
            continue;
        Entry.Index = static_cast<std::int32_t>(static_cast<DWORD>(Position + ExportDir.Base));
        if (!Report(Entry))
            return;
    }
}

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

} // namespace

struct TExportWalker::TBuffers : TWalkBuffers {};

TExportWalker::TExportWalker() = default;

TExportWalker::~TExportWalker()
{
    if (FBuffers)
        BlockMemory::Free(FBuffers, BlockMemory::kBlockSize);
}

void TExportWalker::Walk(const std::string& FileName, const TExportWalk& Options, TExportVisitor& Visitor)
{
    if (!FileExists(FileName))
        throw DLLToolsError(Format(LoadResString(SDLLNotExist), {FileName}), GetLastError());

    LOADED_IMAGE LoadedImage;
    if (!MapAndLoad(FileName.c_str(), nullptr, &LoadedImage, TRUE, TRUE))
        RaiseLastWin32Error();
    WalkMapped(LoadedImage, Options, Visitor);
}

void TExportWalker::WalkStandardInput(const TExportWalk& Options, TExportVisitor& Visitor)
{
    LOADED_IMAGE LoadedImage;
    if (!MapAndLoadStream(ImageFile::StandardInput(), &LoadedImage))
        RaiseLastWin32Error();
    WalkMapped(LoadedImage, Options, Visitor);
}

void TExportWalker::WalkMapped(LOADED_IMAGE& LoadedImage, const TExportWalk& Options, TExportVisitor& Visitor)
{
    TMappingGuard Guard(LoadedImage);

    ULONG Size = 0;
    const void* Directory =
        ImageDirectoryEntryToData(LoadedImage.MappedAddress, FALSE, IMAGE_DIRECTORY_ENTRY_EXPORT, &Size);
    if (!Directory)
        RaiseLastWin32Error();
    if (!FBuffers) {
        void* Block = BlockMemory::Allocate(BlockMemory::kBlockSize);
        // Trivial: placed without a byte written.
        FBuffers = new (Block) TBuffers;
        FBuffers->ForbidGuards();
    }
    const auto* Start = static_cast<const unsigned char*>(Directory);
    const TDirectoryBytes Bytes = ReadDirectoryBytes(LoadedImage, Start, Size, FBuffers->Directory);
    IMAGE_EXPORT_DIRECTORY ExportDir;
    if (!Bytes.Start && !ImageEnsureMapped(&LoadedImage, Directory, sizeof ExportDir))
        RaiseLastWin32Error();
    std::memcpy(&ExportDir, Bytes.Start ? Bytes.Bytes : Start, sizeof ExportDir);
    if (Options.Directory) {
        IMAGE_NT_HEADERS Nt;
        std::memcpy(&Nt, LoadedImage.FileHeader, sizeof Nt);
        WORD Magic;
        std::memcpy(&Magic, reinterpret_cast<const unsigned char*>(LoadedImage.FileHeader) + sizeof Nt, sizeof Magic);
        const TExportDirectoryInfo Info{MappedText(LoadedImage, ExportDir.Name), ExportDir.TimeDateStamp,
                                        ExportDir.Base, ExportDir.NumberOfFunctions, ExportDir.NumberOfNames,
                                        Nt.FileHeader.Machine, Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC};
        if (!Visitor.Directory(Info))
            return;
    }
    EnumExports(ExportDir, {ExportDirectoryRva(LoadedImage), Size}, Bytes, LoadedImage, *FBuffers, Options, Visitor);
}

void TExportWalker::Expect(const std::string& FileName)
{
    MapAndLoadAhead(FileName.c_str());
}

void WalkDLLExports(const std::string& FileName, const TExportWalk& Options, TExportVisitor& Visitor)
{
    TExportWalker().Walk(FileName, Options, Visitor);
}

void WalkStandardInputExports(const TExportWalk& Options, TExportVisitor& Visitor)
{
    TExportWalker().WalkStandardInput(Options, Visitor);
}

void ListDLLExports(const std::string& FileName, const TExportCallback& Callback)
{
    Assert(static_cast<bool>(Callback));
    TCallbackVisitor Visitor(Callback);
    WalkDLLExports(FileName, TExportWalk{}, Visitor);
}
