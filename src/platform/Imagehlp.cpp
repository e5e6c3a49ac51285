#include "platform/Imagehlp.h"

#include "platform/ImageFile.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <queue>
#include <utility>
#include <vector>

namespace {

// The furthest byte a section table can address: PointerToRawData plus
// SizeOfRawData, both 32-bit. A larger file is mapped only up to here.
constexpr ULONGLONG kAddressableBytes = 2ull << 32;

// The mapping is filled in chunks of this size, each read once: a page, so
// that reading the headers of a small DLL reads little more than them.
constexpr ULONGLONG kChunkSize = 4 * 1024;

// Files opened by MapAndLoadAhead and not mapped yet, at most; and the bytes
// at their start that the system is asked to read ahead: the headers, and in
// a small DLL its export directory.
constexpr std::size_t kMostOpenedAhead = 32;
constexpr ULONGLONG kReadAheadBytes = 64 * 1024;

// Reservations are at least this large, so that the next file fits too.
constexpr ULONGLONG kLeastRegion = 64 * 1024 * 1024;
// A released region is kept for the next mapping only when no more than
// this much of it was written, so that little memory stays taken between
// mappings, and a file that read much into its region leaves none of it to
// the next.
constexpr ULONGLONG kMostKeptWritten = 4 * 1024 * 1024;

constexpr std::uint64_t kBackingMagic = 0x676E69707061'4D56ull;  // "VMapping"

// The part of one section's virtual range that this section owns: where
// sections overlap, the first in the table wins, as a linear search would.
struct TSectionSpan {
    ULONGLONG StartRva;
    ULONGLONG EndRva;
    ULONG Section;
    DWORD VirtualAddress;
    DWORD SizeOfRawData;
    DWORD PointerToRawData;
};

// What a mapping needs besides its bytes. It sits on the page in front of
// MappedAddress, so that calls given only the base address can find it.
struct TImageBacking {
    std::uint64_t Magic = kBackingMagic;
    ImageFile::THandle File = -1;
    bool FileOpen = false;
    PUCHAR Region = nullptr;
    ULONGLONG RegionSize = 0;
    // The region's bytes from its start that may have been written, by this
    // mapping or, for a kept region, by earlier ones.
    ULONGLONG Written = 0;
    ULONGLONG MapSize = 0;
    std::vector<std::uint64_t> LoadedChunks;  // one bit per chunk
    ULONGLONG DataDirectoryOffset = 0;
    DWORD NumberOfRvaAndSizes = 0;
    PIMAGE_SECTION_HEADER Sections = nullptr;
    std::vector<TSectionSpan> Spans;  // ordered by StartRva, disjoint
    const TSectionSpan* LastSpan = nullptr;
};

SIZE_T PageSize()
{
    return ImageFile::PageSize();
}

ULONGLONG RoundUpToPage(ULONGLONG Bytes)
{
    const ULONGLONG Page = PageSize();
    return (Bytes + Page - 1) / Page * Page;
}

TImageBacking* BackingOf(const void* Base)
{
    if (!Base)
        return nullptr;
    TImageBacking* Backing = nullptr;
    std::memcpy(&Backing, static_cast<const unsigned char*>(Base) - PageSize(), sizeof Backing);
    if (!Backing || Backing->Magic != kBackingMagic)
        return nullptr;
    return Backing;
}

bool IsLoaded(const TImageBacking& Backing, ULONGLONG Chunk)
{
    return (Backing.LoadedChunks[Chunk / 64] >> (Chunk % 64)) & 1u;
}

// Reads chunks [First, Last] of the file into the mapping.
bool LoadChunks(TImageBacking& Backing, ULONGLONG First, ULONGLONG Last)
{
    const ULONGLONG Start = First * kChunkSize;
    const ULONGLONG End = std::min((Last + 1) * kChunkSize, Backing.MapSize);
    PUCHAR Target = Backing.Region + PageSize() + Start;
    const auto Size = static_cast<SIZE_T>(End - Start);
    std::uint32_t Error = 0;
    if (!ImageFile::Commit(Target, Size, Error)) {
        SetLastError(Error);
        return false;
    }
    Backing.Written = std::max(Backing.Written, PageSize() + End);
    if (!ImageFile::Read(Backing.File, Start, Target, Size, Error)) {
        ImageFile::Decommit(Target, Size);
        SetLastError(Error);
        return false;
    }
    for (ULONGLONG Chunk = First; Chunk <= Last; ++Chunk)
        Backing.LoadedChunks[Chunk / 64] |= std::uint64_t{1} << (Chunk % 64);
    return true;
}

bool EnsureMapped(TImageBacking& Backing, ULONGLONG Offset, ULONGLONG Size)
{
    if (Offset > Backing.MapSize || Size > Backing.MapSize - Offset) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return false;
    }
    if (Size == 0)
        return true;
    const ULONGLONG LastChunk = (Offset + Size - 1) / kChunkSize;
    for (ULONGLONG Chunk = Offset / kChunkSize; Chunk <= LastChunk; ++Chunk) {
        if (IsLoaded(Backing, Chunk))
            continue;
        ULONGLONG RunEnd = Chunk;
        while (RunEnd < LastChunk && !IsLoaded(Backing, RunEnd + 1))
            ++RunEnd;
        if (!LoadChunks(Backing, Chunk, RunEnd))
            return false;
        Chunk = RunEnd;
    }
    return true;
}

template <typename T>
T ReadAt(const TImageBacking& Backing, ULONGLONG Offset)
{
    T Value;
    std::memcpy(&Value, Backing.Region + PageSize() + Offset, sizeof Value);
    return Value;
}

// Splits the sections' virtual ranges into disjoint spans, each owned by the
// first section in table order that covers it, so that a lookup is a binary
// search even in a hostile table of 65,535 overlapping sections.
std::vector<TSectionSpan> BuildSpans(const std::vector<IMAGE_SECTION_HEADER>& Sections)
{
    struct TRange {
        ULONGLONG Start, End;
        ULONG Section;
    };
    std::vector<TRange> Ranges;
    std::vector<ULONGLONG> Points;
    for (ULONG I = 0; I < Sections.size(); ++I) {
        const IMAGE_SECTION_HEADER& S = Sections[I];
        const ULONGLONG Extent = std::max(S.Misc.VirtualSize, S.SizeOfRawData);
        if (Extent == 0)
            continue;
        Ranges.push_back({S.VirtualAddress, ULONGLONG{S.VirtualAddress} + Extent, I});
        Points.push_back(S.VirtualAddress);
        Points.push_back(ULONGLONG{S.VirtualAddress} + Extent);
    }
    std::sort(Points.begin(), Points.end());
    Points.erase(std::unique(Points.begin(), Points.end()), Points.end());
    std::sort(Ranges.begin(), Ranges.end(), [](const TRange& A, const TRange& B) { return A.Start < B.Start; });

    // Ranges that have started, lowest table index on top.
    auto Later = [](const TRange& A, const TRange& B) { return A.Section > B.Section; };
    std::priority_queue<TRange, std::vector<TRange>, decltype(Later)> Open(Later);
    std::vector<TSectionSpan> Spans;
    std::size_t Next = 0;
    for (std::size_t K = 0; K + 1 < Points.size(); ++K) {
        const ULONGLONG From = Points[K];
        while (Next < Ranges.size() && Ranges[Next].Start <= From)
            Open.push(Ranges[Next++]);
        while (!Open.empty() && Open.top().End <= From)
            Open.pop();
        if (Open.empty())
            continue;
        const ULONG Owner = Open.top().Section;
        if (!Spans.empty() && Spans.back().Section == Owner && Spans.back().EndRva == From) {
            Spans.back().EndRva = Points[K + 1];
            continue;
        }
        const IMAGE_SECTION_HEADER& S = Sections[Owner];
        Spans.push_back({From, Points[K + 1], Owner, S.VirtualAddress, S.SizeOfRawData, S.PointerToRawData});
    }
    return Spans;
}

// Checks the headers that lead to the section table and records what the
// later calls need. Sets the last error and answers false on a bad image.
bool ReadHeaders(TImageBacking& Backing, PLOADED_IMAGE LoadedImage)
{
    auto Fail = [](DWORD Error) {
        SetLastError(Error);
        return false;
    };
    if (Backing.MapSize < sizeof(IMAGE_DOS_HEADER))
        return Fail(ERROR_BAD_EXE_FORMAT);
    if (!EnsureMapped(Backing, 0, sizeof(IMAGE_DOS_HEADER)))
        return false;
    const auto Dos = ReadAt<IMAGE_DOS_HEADER>(Backing, 0);
    if (Dos.e_magic != IMAGE_DOS_SIGNATURE || Dos.e_lfanew < 0)
        return Fail(ERROR_BAD_EXE_FORMAT);

    // Signature, file header and the optional header's magic.
    const ULONGLONG NtOffset = static_cast<ULONGLONG>(Dos.e_lfanew);
    const ULONGLONG OptionalOffset = NtOffset + sizeof(IMAGE_NT_HEADERS);
    if (OptionalOffset + sizeof(WORD) > Backing.MapSize)
        return Fail(ERROR_BAD_EXE_FORMAT);
    if (!EnsureMapped(Backing, NtOffset, sizeof(IMAGE_NT_HEADERS) + sizeof(WORD)))
        return false;
    const auto Nt = ReadAt<IMAGE_NT_HEADERS>(Backing, NtOffset);
    if (Nt.Signature != IMAGE_NT_SIGNATURE)
        return Fail(ERROR_BAD_EXE_FORMAT);

    const ULONGLONG OptionalSize = Nt.FileHeader.SizeOfOptionalHeader;
    if (OptionalOffset + OptionalSize > Backing.MapSize)
        return Fail(ERROR_BAD_EXE_FORMAT);
    if (!EnsureMapped(Backing, OptionalOffset, OptionalSize))
        return false;
    ULONGLONG DirectoriesAt = 0;
    const WORD Magic = ReadAt<WORD>(Backing, OptionalOffset);
    if (Magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC)
        DirectoriesAt = offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory);
    else if (Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        DirectoriesAt = offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory);
    else
        return Fail(ERROR_BAD_EXE_FORMAT);
    if (OptionalSize < DirectoriesAt)
        return Fail(ERROR_BAD_EXE_FORMAT);
    const DWORD Directories = ReadAt<DWORD>(Backing, OptionalOffset + DirectoriesAt - sizeof(DWORD));
    if (DirectoriesAt + ULONGLONG{Directories} * sizeof(IMAGE_DATA_DIRECTORY) > OptionalSize)
        return Fail(ERROR_BAD_EXE_FORMAT);

    const ULONGLONG SectionsOffset = OptionalOffset + OptionalSize;
    const ULONGLONG SectionsSize = ULONGLONG{Nt.FileHeader.NumberOfSections} * sizeof(IMAGE_SECTION_HEADER);
    if (SectionsOffset + SectionsSize > Backing.MapSize)
        return Fail(ERROR_BAD_EXE_FORMAT);
    if (!EnsureMapped(Backing, SectionsOffset, SectionsSize))
        return false;
    std::vector<IMAGE_SECTION_HEADER> Sections(Nt.FileHeader.NumberOfSections);
    if (SectionsSize)
        std::memcpy(Sections.data(), Backing.Region + PageSize() + SectionsOffset, SectionsSize);

    PUCHAR Base = Backing.Region + PageSize();
    Backing.DataDirectoryOffset = OptionalOffset + DirectoriesAt;
    Backing.NumberOfRvaAndSizes = Directories;
    Backing.Sections = reinterpret_cast<PIMAGE_SECTION_HEADER>(Base + SectionsOffset);
    Backing.Spans = BuildSpans(Sections);

    LoadedImage->FileHeader = reinterpret_cast<PIMAGE_NT_HEADERS>(Base + NtOffset);
    LoadedImage->NumberOfSections = Nt.FileHeader.NumberOfSections;
    LoadedImage->Sections = Backing.Sections;
    return true;
}

bool HasNoExtension(const std::string& Name)
{
    const std::size_t Separator = Name.find_last_of(ImageFile::PathSeparators);
    const std::size_t Dot = Name.find_last_of('.');
    return Dot == std::string::npos || (Separator != std::string::npos && Dot < Separator);
}

// Opens Name; with DotDll, a name without extension that is not found is
// tried again with ".dll", and Name becomes the name that was opened.
bool OpenImage(std::string& Name, BOOL DotDll, ImageFile::THandle& Handle, ULONGLONG& Size, std::uint32_t& Error)
{
    if (ImageFile::Open(Name, Handle, Size, Error))
        return true;
    if (Error != ERROR_FILE_NOT_FOUND || !DotDll || !HasNoExtension(Name))
        return false;
    std::string WithExtension = Name + ".dll";
    if (!ImageFile::Open(WithExtension, Handle, Size, Error)) {
        Error = ERROR_FILE_NOT_FOUND;
        return false;
    }
    Name = std::move(WithExtension);
    return true;
}

// The region of the last mapping released, kept for the next one: a folder
// of DLLs is then listed without reserving and releasing a region for each
// file, and without the page faults of its fresh pages, which cost more than
// reading a small DLL's headers.
struct TSpareRegion {
    PUCHAR Region = nullptr;
    ULONGLONG Size = 0;
    ULONGLONG Written = 0;

    TSpareRegion() = default;
    TSpareRegion(const TSpareRegion&) = delete;
    TSpareRegion& operator=(const TSpareRegion&) = delete;
    ~TSpareRegion() { Drop(); }

    void Drop()
    {
        if (Region)
            ImageFile::Release(Region, Size);
        Region = nullptr;
    }
};
thread_local TSpareRegion Spare;

// Gives Backing a region of at least Size bytes: the spare one when it is
// large enough, else a new reservation.
bool TakeRegion(TImageBacking& Backing, ULONGLONG Size, std::uint32_t& Error)
{
    if (Spare.Region && Spare.Size >= Size) {
        Backing.Region = std::exchange(Spare.Region, nullptr);
        Backing.RegionSize = Spare.Size;
        Backing.Written = Spare.Written;
        // The last file's bytes are no part of this one: a read of them
        // that skipped ImageEnsureMapped is reported as for fresh memory.
        if (Backing.Written > PageSize())
            ImageFile::Forget(Backing.Region + PageSize(), static_cast<SIZE_T>(Backing.Written - PageSize()));
        return true;
    }
    Spare.Drop();
    if (Size < kLeastRegion)
        Backing.Region = static_cast<PUCHAR>(ImageFile::Reserve(kLeastRegion, Error));
    if (Backing.Region) {
        Backing.RegionSize = kLeastRegion;
        return true;
    }
    Backing.Region = static_cast<PUCHAR>(ImageFile::Reserve(Size, Error));
    Backing.RegionSize = Size;
    return Backing.Region != nullptr;
}

// Files MapAndLoadAhead opened, oldest first.
struct TOpenedAhead {
    std::string Name;
    ImageFile::THandle File;
    ULONGLONG Size;
};
struct TOpenedAheadQueue {
    std::deque<TOpenedAhead> Files;

    TOpenedAheadQueue() = default;
    TOpenedAheadQueue(const TOpenedAheadQueue&) = delete;
    TOpenedAheadQueue& operator=(const TOpenedAheadQueue&) = delete;
    ~TOpenedAheadQueue()
    {
        for (const TOpenedAhead& Opened : Files)
            ImageFile::Close(Opened.File);
    }

    // Hands over the file opened for Name, if there is one.
    bool Take(const std::string& Name, ImageFile::THandle& File, ULONGLONG& Size)
    {
        for (auto Opened = Files.begin(); Opened != Files.end(); ++Opened) {
            if (Opened->Name == Name) {
                File = Opened->File;
                Size = Opened->Size;
                Files.erase(Opened);
                return true;
            }
        }
        return false;
    }
};
thread_local TOpenedAheadQueue OpenedAhead;

void Release(TImageBacking* Backing)
{
    if (Backing->Region && !Spare.Region && Backing->Written <= kMostKeptWritten) {
        Spare.Region = Backing->Region;
        Spare.Size = Backing->RegionSize;
        Spare.Written = Backing->Written;
    } else if (Backing->Region) {
        ImageFile::Release(Backing->Region, Backing->RegionSize);
    }
    if (Backing->FileOpen)
        ImageFile::Close(Backing->File);
    delete Backing;
}

} // namespace

namespace {

// Reserves the region of a mapping of Bytes bytes: one page for the
// backing's address, then room for the bytes, usable only where they are
// read in. Unless Fresh, the last mapping's region serves when it is large
// enough (TakeRegion); a fresh one holds zeros where nothing was written.
bool ReserveRegion(TImageBacking& Backing, ULONGLONG Bytes, bool Fresh, std::uint32_t& Error)
{
    // A 32-bit process may not find the room for gigabytes.
    const ULONGLONG Size = PageSize() + RoundUpToPage(Bytes);
    if (Size > std::numeric_limits<SIZE_T>::max() / 2) {
        Error = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
    if (Fresh) {
        Backing.Region = static_cast<PUCHAR>(ImageFile::Reserve(Size, Error));
        Backing.RegionSize = Size;
    } else if (!TakeRegion(Backing, Size, Error)) {
        Backing.Region = nullptr;
    }
    if (!Backing.Region)
        return false;
    if (!ImageFile::Commit(Backing.Region, PageSize(), Error)) {
        ImageFile::Release(Backing.Region, Backing.RegionSize);
        Backing.Region = nullptr;
        return false;
    }
    Backing.Written = std::max<ULONGLONG>(Backing.Written, PageSize());
    TImageBacking* Address = &Backing;
    std::memcpy(Backing.Region, &Address, sizeof Address);
    return true;
}

// Checks the headers of Backing's image, whose bytes are there or can be
// read in, and hands out its mapping.
bool Finish(TImageBacking& Backing, std::string Name, BOOL ReadOnly, PLOADED_IMAGE LoadedImage)
{
    LOADED_IMAGE Image;
    Image.ModuleName = std::move(Name);
    Image.hFile = Backing.FileOpen ? Backing.File : -1;
    Image.MappedAddress = Backing.Region + PageSize();
    Image.fReadOnly = ReadOnly ? 1 : 0;
    Image.SizeOfImage = Backing.MapSize;
    if (!ReadHeaders(Backing, &Image))
        return false;
    *LoadedImage = std::move(Image);
    return true;
}

bool IsZero(const unsigned char* Bytes, std::size_t Size)
{
    return Size == 0 || (Bytes[0] == 0 && std::memcmp(Bytes, Bytes + 1, Size - 1) == 0);
}

} // namespace

BOOL MapAndLoad(PCSTR ImageName, PCSTR /*DllPath*/, PLOADED_IMAGE LoadedImage, BOOL DotDll, BOOL ReadOnly)
{
    if (!ImageName || !LoadedImage) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string Name = ImageName;
    auto* Backing = new TImageBacking;
    auto Fail = [Backing](DWORD Error) {
        Release(Backing);
        SetLastError(Error);
        return FALSE;
    };
    std::uint32_t Error = 0;
    ULONGLONG FileSize = 0;
    if (!OpenedAhead.Take(Name, Backing->File, FileSize) && !OpenImage(Name, DotDll, Backing->File, FileSize, Error))
        return Fail(Error);
    Backing->FileOpen = true;
    Backing->MapSize = std::min(FileSize, kAddressableBytes);
    Backing->LoadedChunks.assign((Backing->MapSize + kChunkSize * 64 - 1) / (kChunkSize * 64), 0);
    if (!ReserveRegion(*Backing, Backing->MapSize, false, Error))
        return Fail(Error);
    if (!Finish(*Backing, std::move(Name), ReadOnly, LoadedImage))
        return Fail(GetLastError());
    return TRUE;
}

BOOL MapAndLoadStream(std::intptr_t Stream, PLOADED_IMAGE LoadedImage)
{
    if (!LoadedImage) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto* Backing = new TImageBacking;
    auto Fail = [Backing](DWORD Error) {
        Release(Backing);
        SetLastError(Error);
        return FALSE;
    };
    // A 32-bit process may not find kMaxStreamImage of address space in one
    // piece: it takes the most it finds, and a stream longer than that
    // fails for want of memory.
    ULONGLONG Room = kMaxStreamImage;
    DWORD TooLong = ERROR_FILE_TOO_LARGE;
    std::uint32_t Error = 0;
    // A fresh region: chunks of zeros are not written below.
    while (!ReserveRegion(*Backing, Room, true, Error)) {
        if (Room <= 64 * kChunkSize)
            return Fail(Error);
        Room /= 2;
        TooLong = ERROR_NOT_ENOUGH_MEMORY;
    }

    // Read chunk by chunk into a buffer first: the region keeps its own
    // zeros where a chunk holds only zeros, so a stream of gigabytes of
    // zeros (/dev/zero) takes no memory before it is found too long.
    std::vector<unsigned char> Buffer(kChunkSize);
    PUCHAR Bytes = Backing->Region + PageSize();
    ULONGLONG Size = 0;
    for (bool Ended = false; !Ended;) {
        std::size_t Filled = 0;
        while (Filled < Buffer.size()) {
            std::size_t Got = 0;
            if (!ImageFile::ReadSome(Stream, Buffer.data() + Filled, Buffer.size() - Filled, Got, Error))
                return Fail(Error);
            if (Got == 0) {
                Ended = true;
                break;
            }
            Filled += Got;
        }
        if (Filled == 0)
            break;
        // Room is a whole number of chunks: only a stream with bytes past
        // it gets here with no room left.
        if (Filled > Room - Size)
            return Fail(TooLong);
        if (!ImageFile::Commit(Bytes + Size, Filled, Error))
            return Fail(Error);
        if (!IsZero(Buffer.data(), Filled))
            std::memcpy(Bytes + Size, Buffer.data(), Filled);
        Size += Filled;
    }
    Backing->MapSize = Size;
    Backing->Written = PageSize() + Size;
    // Every chunk is in: nothing is read in later.
    Backing->LoadedChunks.assign((Size + kChunkSize * 64 - 1) / (kChunkSize * 64), ~std::uint64_t{0});
    if (!Finish(*Backing, std::string(), TRUE, LoadedImage))
        return Fail(GetLastError());
    return TRUE;
}

void MapAndLoadAhead(PCSTR ImageName)
{
    if (!ImageName)
        return;
    if (OpenedAhead.Files.size() == kMostOpenedAhead) {
        ImageFile::Close(OpenedAhead.Files.front().File);
        OpenedAhead.Files.pop_front();
    }
    TOpenedAhead Opened{ImageName, -1, 0};
    std::uint32_t Error = 0;
    if (!ImageFile::Open(Opened.Name, Opened.File, Opened.Size, Error))
        return;
    ImageFile::ReadAhead(Opened.File, std::min(Opened.Size, kReadAheadBytes));
    OpenedAhead.Files.push_back(std::move(Opened));
}

BOOL UnMapAndLoad(PLOADED_IMAGE LoadedImage)
{
    if (!LoadedImage)
        return TRUE;
    if (TImageBacking* Backing = BackingOf(LoadedImage->MappedAddress))
        Release(Backing);
    *LoadedImage = LOADED_IMAGE{};
    return TRUE;
}

namespace {

// The span that holds Rva and the file offset of Rva; null, with the last
// error set, when no section's bytes in the file hold it.
const TSectionSpan* FindSpan(TImageBacking& Backing, ULONG Rva, ULONGLONG& Offset)
{
    // Consecutive look-ups mostly land in the same section: try it first.
    const auto& Spans = Backing.Spans;
    const TSectionSpan* Found = Backing.LastSpan;
    if (!Found || Rva < Found->StartRva || Rva >= Found->EndRva) {
        auto After = std::upper_bound(Spans.begin(), Spans.end(), ULONGLONG{Rva},
                                      [](ULONGLONG Value, const TSectionSpan& Span) { return Value < Span.StartRva; });
        if (After == Spans.begin() || Rva >= (After - 1)->EndRva) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return nullptr;
        }
        Found = &*(After - 1);
        Backing.LastSpan = Found;
    }
    const ULONGLONG Delta = Rva - Found->VirtualAddress;
    Offset = ULONGLONG{Found->PointerToRawData} + Delta;
    // Past the raw data the section is zero-filled memory with no bytes in
    // the file.
    if (Delta >= Found->SizeOfRawData || Offset >= Backing.MapSize) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return nullptr;
    }
    return Found;
}

} // namespace

PVOID ImageRvaToVa(PIMAGE_NT_HEADERS /*NtHeaders*/, PVOID Base, ULONG Rva, PIMAGE_SECTION_HEADER* LastRvaSection)
{
    TImageBacking* Backing = BackingOf(Base);
    if (!Backing) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    ULONGLONG Offset = 0;
    const TSectionSpan* Span = FindSpan(*Backing, Rva, Offset);
    if (!Span)
        return nullptr;
    if (LastRvaSection)
        *LastRvaSection = Backing->Sections + Span->Section;
    return static_cast<PUCHAR>(Base) + Offset;
}

PVOID ImageRvaToVaRun(PVOID Base, ULONG Rva, ULONGLONG* RunStart, ULONGLONG* RunEnd)
{
    TImageBacking* Backing = BackingOf(Base);
    if (!Backing || !RunStart || !RunEnd) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    ULONGLONG Offset = 0;
    const TSectionSpan* Span = FindSpan(*Backing, Rva, Offset);
    if (!Span)
        return nullptr;
    // The span, as far as the section's raw data and the file reach.
    *RunStart = Span->StartRva;
    *RunEnd = std::min({Span->EndRva, ULONGLONG{Span->VirtualAddress} + Span->SizeOfRawData,
                        ULONGLONG{Span->VirtualAddress} + (Backing->MapSize - Span->PointerToRawData)});
    return static_cast<PUCHAR>(Base) + Offset;
}

PVOID ImageDirectoryEntryToData(PVOID Base, BOOLEAN MappedAsImage, USHORT DirectoryEntry, PULONG Size)
{
    const TImageBacking* Backing = BackingOf(Base);
    if (!Backing) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (DirectoryEntry >= Backing->NumberOfRvaAndSizes) {
        SetLastError(ERROR_NOT_FOUND);
        return nullptr;
    }
    const auto Directory = ReadAt<IMAGE_DATA_DIRECTORY>(
        *Backing, Backing->DataDirectoryOffset + DirectoryEntry * sizeof(IMAGE_DATA_DIRECTORY));
    if (Directory.VirtualAddress == 0) {
        SetLastError(ERROR_NOT_FOUND);
        return nullptr;
    }
    if (Size)
        *Size = Directory.Size;
    if (!MappedAsImage)
        return ImageRvaToVa(nullptr, Base, Directory.VirtualAddress, nullptr);
    if (Directory.VirtualAddress >= Backing->MapSize) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return nullptr;
    }
    return static_cast<PUCHAR>(Base) + Directory.VirtualAddress;
}

namespace {

// The backing of LoadedImage and the offset of Address in its mapping, when
// [Address, Address + Size) lies inside it; else null, with the last error.
TImageBacking* RangeOf(PLOADED_IMAGE LoadedImage, const void* Address, ULONGLONG Size, ULONGLONG& Offset)
{
    TImageBacking* Backing = LoadedImage ? BackingOf(LoadedImage->MappedAddress) : nullptr;
    if (!Backing) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const auto At = reinterpret_cast<std::uintptr_t>(Address);
    const auto Base = reinterpret_cast<std::uintptr_t>(LoadedImage->MappedAddress);
    if (At < Base || At - Base > Backing->MapSize || Size > Backing->MapSize - (At - Base)) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return nullptr;
    }
    Offset = At - Base;
    return Backing;
}

} // namespace

BOOL ImageEnsureMapped(PLOADED_IMAGE LoadedImage, const void* Address, ULONGLONG Size)
{
    ULONGLONG Offset = 0;
    TImageBacking* Backing = RangeOf(LoadedImage, Address, Size, Offset);
    return Backing && EnsureMapped(*Backing, Offset, Size) ? TRUE : FALSE;
}

BOOL ImageReadMapped(PLOADED_IMAGE LoadedImage, const void* Address, void* Into, ULONGLONG Size)
{
    ULONGLONG Offset = 0;
    TImageBacking* Backing = RangeOf(LoadedImage, Address, Size, Offset);
    if (!Backing)
        return FALSE;
    if (!Backing->FileOpen) {
        // A stream's bytes are all in the mapping.
        if (Size)
            std::memcpy(Into, Backing->Region + PageSize() + Offset, static_cast<SIZE_T>(Size));
        return TRUE;
    }
    std::uint32_t Error = 0;
    if (Size && !ImageFile::Read(Backing->File, Offset, Into, static_cast<SIZE_T>(Size), Error)) {
        SetLastError(Error);
        return FALSE;
    }
    return TRUE;
}
