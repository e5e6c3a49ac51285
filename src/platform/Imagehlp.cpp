#include "platform/Imagehlp.h"

#include "platform/ImageFile.h"

#include <algorithm>
#include <cstring>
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

// With a TMappingReuse, regions are at least this large, so that the next
// file fits too.
constexpr ULONGLONG kLeastRegion = 64 * 1024 * 1024;
// A released region is kept for the next mapping only when no more than
// this much of it was written, so that little memory stays taken between
// mappings, and a file that read much into its region leaves none of it to
// the next.
constexpr ULONGLONG kMostKeptWritten = 4 * 1024 * 1024;

} // namespace

struct TImageMapping {
    ImageFile::THandle File = -1;
    bool FileOpen = false;
    PUCHAR Region = nullptr;
    ULONGLONG RegionSize = 0;
    // The region's bytes from its start that may have been written, by this
    // mapping or, for a region taken from Reuse, by earlier ones.
    ULONGLONG Written = 0;
    ULONGLONG MapSize = 0;
    std::vector<std::uint64_t> LoadedChunks;  // one bit per chunk
    TSectionMap Sections;                     // by TSectionMap::TExtent::File
    // Where the region goes back to when the mapping is released, if anywhere.
    TMappingReuse* Reuse = nullptr;
};

TSectionMap::TSectionMap(std::vector<IMAGE_SECTION_HEADER> Sections, TExtent Extent) : FSections(std::move(Sections))
{
    struct TRange {
        ULONGLONG Start, End;
        ULONG Section;
    };
    std::vector<TRange> Ranges;
    std::vector<ULONGLONG> Points;
    for (ULONG I = 0; I < FSections.size(); ++I) {
        const IMAGE_SECTION_HEADER& S = FSections[I];
        const ULONGLONG Reach = Extent == TExtent::File ? std::max(S.Misc.VirtualSize, S.SizeOfRawData)
                                : S.Misc.VirtualSize ? S.Misc.VirtualSize
                                                     : S.SizeOfRawData;
        if (Reach == 0)
            continue;
        Ranges.push_back({S.VirtualAddress, ULONGLONG{S.VirtualAddress} + Reach, I});
        Points.push_back(S.VirtualAddress);
        Points.push_back(ULONGLONG{S.VirtualAddress} + Reach);
    }
    std::sort(Points.begin(), Points.end());
    Points.erase(std::unique(Points.begin(), Points.end()), Points.end());
    std::sort(Ranges.begin(), Ranges.end(), [](const TRange& A, const TRange& B) { return A.Start < B.Start; });

    // Ranges that have started, lowest table index on top.
    auto Later = [](const TRange& A, const TRange& B) { return A.Section > B.Section; };
    std::priority_queue<TRange, std::vector<TRange>, decltype(Later)> Open(Later);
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
        if (!FSpans.empty() && FSpans.back().Section == Owner && FSpans.back().EndRva == From) {
            FSpans.back().EndRva = Points[K + 1];
            continue;
        }
        FSpans.push_back({From, Points[K + 1], Owner});
    }
}

const TSectionMap::TSpan* TSectionMap::Search(ULONG Rva)
{
    auto After = std::upper_bound(FSpans.begin(), FSpans.end(), ULONGLONG{Rva},
                                  [](ULONGLONG Value, const TSpan& Span) { return Value < Span.StartRva; });
    if (After == FSpans.begin() || Rva >= (After - 1)->EndRva)
        return nullptr;
    FLast = static_cast<std::size_t>(After - 1 - FSpans.begin());
    return &FSpans[FLast];
}

TMappingReuse::~TMappingReuse()
{
    if (SpareRegion)
        ImageFile::Release(SpareRegion, SpareSize);
    for (const TOpenedAhead& Opened : OpenedAhead)
        ImageFile::Close(Opened.File);
}

namespace {

ULONGLONG RoundUpToPage(ULONGLONG Bytes)
{
    const ULONGLONG Page = ImageFile::PageSize();
    return std::max((Bytes + Page - 1) / Page * Page, Page);
}

bool IsLoaded(const TImageMapping& Mapping, ULONGLONG Chunk)
{
    return (Mapping.LoadedChunks[Chunk / 64] >> (Chunk % 64)) & 1u;
}

// Reads chunks [First, Last] of the file into the mapping.
bool LoadChunks(TImageMapping& Mapping, ULONGLONG First, ULONGLONG Last)
{
    const ULONGLONG Start = First * kChunkSize;
    const ULONGLONG End = std::min((Last + 1) * kChunkSize, Mapping.MapSize);
    PUCHAR Target = Mapping.Region + Start;
    const auto Size = static_cast<SIZE_T>(End - Start);
    std::uint32_t Error = 0;
    if (!ImageFile::Commit(Target, Size, Error)) {
        SetLastError(Error);
        return false;
    }
    Mapping.Written = std::max(Mapping.Written, End);
    if (!ImageFile::Read(Mapping.File, Start, Target, Size, Error)) {
        ImageFile::Decommit(Target, Size);
        SetLastError(Error);
        return false;
    }
    for (ULONGLONG Chunk = First; Chunk <= Last; ++Chunk)
        Mapping.LoadedChunks[Chunk / 64] |= std::uint64_t{1} << (Chunk % 64);
    return true;
}

bool EnsureMapped(TImageMapping& Mapping, ULONGLONG Offset, ULONGLONG Size)
{
    if (Offset > Mapping.MapSize || Size > Mapping.MapSize - Offset) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return false;
    }
    if (Size == 0)
        return true;
    const ULONGLONG LastChunk = (Offset + Size - 1) / kChunkSize;
    for (ULONGLONG Chunk = Offset / kChunkSize; Chunk <= LastChunk; ++Chunk) {
        if (IsLoaded(Mapping, Chunk))
            continue;
        ULONGLONG RunEnd = Chunk;
        while (RunEnd < LastChunk && !IsLoaded(Mapping, RunEnd + 1))
            ++RunEnd;
        if (!LoadChunks(Mapping, Chunk, RunEnd))
            return false;
        Chunk = RunEnd;
    }
    return true;
}

template <typename T>
T ReadAt(const TImageMapping& Mapping, ULONGLONG Offset)
{
    T Value;
    std::memcpy(&Value, Mapping.Region + Offset, sizeof Value);
    return Value;
}

// Checks the headers that lead to the section table and records what they
// say in Image and Mapping: the one place they are read. Sets the last
// error and answers false on a bad image.
bool ReadHeaders(TImageMapping& Mapping, LOADED_IMAGE& Image)
{
    auto Fail = [](DWORD Error) {
        SetLastError(Error);
        return false;
    };
    if (Mapping.MapSize < sizeof(IMAGE_DOS_HEADER))
        return Fail(ERROR_BAD_EXE_FORMAT);
    if (!EnsureMapped(Mapping, 0, sizeof(IMAGE_DOS_HEADER)))
        return false;
    const auto Dos = ReadAt<IMAGE_DOS_HEADER>(Mapping, 0);
    if (Dos.e_magic != IMAGE_DOS_SIGNATURE || Dos.e_lfanew < 0)
        return Fail(ERROR_BAD_EXE_FORMAT);

    // Signature, file header and the optional header's magic.
    const ULONGLONG NtOffset = static_cast<ULONGLONG>(Dos.e_lfanew);
    const ULONGLONG OptionalOffset = NtOffset + sizeof(IMAGE_NT_HEADERS);
    if (OptionalOffset + sizeof(WORD) > Mapping.MapSize)
        return Fail(ERROR_BAD_EXE_FORMAT);
    if (!EnsureMapped(Mapping, NtOffset, sizeof(IMAGE_NT_HEADERS) + sizeof(WORD)))
        return false;
    const auto Nt = ReadAt<IMAGE_NT_HEADERS>(Mapping, NtOffset);
    if (Nt.Signature != IMAGE_NT_SIGNATURE)
        return Fail(ERROR_BAD_EXE_FORMAT);

    const ULONGLONG OptionalSize = Nt.FileHeader.SizeOfOptionalHeader;
    if (OptionalOffset + OptionalSize > Mapping.MapSize)
        return Fail(ERROR_BAD_EXE_FORMAT);
    if (!EnsureMapped(Mapping, OptionalOffset, OptionalSize))
        return false;
    ULONGLONG DirectoriesAt = 0;
    const WORD Magic = ReadAt<WORD>(Mapping, OptionalOffset);
    if (Magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC)
        DirectoriesAt = offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory);
    else if (Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        DirectoriesAt = offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory);
    else
        return Fail(ERROR_BAD_EXE_FORMAT);
    if (OptionalSize < DirectoriesAt)
        return Fail(ERROR_BAD_EXE_FORMAT);
    const DWORD Directories = ReadAt<DWORD>(Mapping, OptionalOffset + DirectoriesAt - sizeof(DWORD));
    if (DirectoriesAt + ULONGLONG{Directories} * sizeof(IMAGE_DATA_DIRECTORY) > OptionalSize)
        return Fail(ERROR_BAD_EXE_FORMAT);

    const ULONGLONG SectionsOffset = OptionalOffset + OptionalSize;
    const ULONGLONG SectionsSize = ULONGLONG{Nt.FileHeader.NumberOfSections} * sizeof(IMAGE_SECTION_HEADER);
    if (SectionsOffset + SectionsSize > Mapping.MapSize)
        return Fail(ERROR_BAD_EXE_FORMAT);
    if (!EnsureMapped(Mapping, SectionsOffset, SectionsSize))
        return false;
    std::vector<IMAGE_SECTION_HEADER> Sections(Nt.FileHeader.NumberOfSections);
    if (SectionsSize)
        std::memcpy(Sections.data(), Mapping.Region + SectionsOffset, SectionsSize);
    Mapping.Sections = TSectionMap(std::move(Sections), TSectionMap::TExtent::File);

    Image.FileHeader = reinterpret_cast<PIMAGE_NT_HEADERS>(Mapping.Region + NtOffset);
    Image.NumberOfSections = Nt.FileHeader.NumberOfSections;
    Image.Sections = reinterpret_cast<PIMAGE_SECTION_HEADER>(Mapping.Region + SectionsOffset);
    Image.Machine = Nt.FileHeader.Machine;
    Image.Pe32Plus = Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC;
    Image.NumberOfRvaAndSizes = Directories;
    const auto Kept = std::min<ULONG>(Directories, IMAGE_NUMBEROF_DIRECTORY_ENTRIES);
    std::memcpy(Image.DataDirectory, Mapping.Region + OptionalOffset + DirectoriesAt,
                Kept * sizeof(IMAGE_DATA_DIRECTORY));
    return true;
}

// Hands over the file that MapAndLoadAhead opened for Name, if there is one.
bool TakeOpenedAhead(TMappingReuse& Reuse, const std::string& Name, ImageFile::THandle& File, ULONGLONG& Size)
{
    for (auto Opened = Reuse.OpenedAhead.begin(); Opened != Reuse.OpenedAhead.end(); ++Opened) {
        if (Opened->Name == Name) {
            File = Opened->File;
            Size = Opened->Size;
            Reuse.OpenedAhead.erase(Opened);
            return true;
        }
    }
    return false;
}

// Gives Mapping a region of at least Size bytes: Reuse's spare one when it
// is large enough, else a new reservation, of kLeastRegion at least.
bool TakeRegion(TImageMapping& Mapping, TMappingReuse& Reuse, ULONGLONG Size, std::uint32_t& Error)
{
    if (Reuse.SpareRegion && Reuse.SpareSize >= Size) {
        Mapping.Region = std::exchange(Reuse.SpareRegion, nullptr);
        Mapping.RegionSize = Reuse.SpareSize;
        Mapping.Written = Reuse.SpareWritten;
        // The last file's bytes are no part of this one: a read of them
        // that skipped ImageEnsureMapped is reported as for fresh memory.
        if (Mapping.Written)
            ImageFile::Forget(Mapping.Region, static_cast<SIZE_T>(Mapping.Written));
        return true;
    }
    if (Reuse.SpareRegion)
        ImageFile::Release(std::exchange(Reuse.SpareRegion, nullptr), Reuse.SpareSize);
    if (Size < kLeastRegion)
        Mapping.Region = static_cast<PUCHAR>(ImageFile::Reserve(kLeastRegion, Error));
    if (Mapping.Region) {
        Mapping.RegionSize = kLeastRegion;
        return true;
    }
    Mapping.Region = static_cast<PUCHAR>(ImageFile::Reserve(Size, Error));
    Mapping.RegionSize = Size;
    return Mapping.Region != nullptr;
}

// Reserves the region of a mapping of Bytes bytes, usable only where they
// are read in: Reuse's spare one when there is one (TakeRegion), else a
// fresh one, which holds zeros where nothing was written.
bool ReserveRegion(TImageMapping& Mapping, ULONGLONG Bytes, std::uint32_t& Error)
{
    // A 32-bit process may not find the room for gigabytes.
    const ULONGLONG Size = RoundUpToPage(Bytes);
    if (Size > std::numeric_limits<SIZE_T>::max() / 2) {
        Error = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
    if (Mapping.Reuse)
        return TakeRegion(Mapping, *Mapping.Reuse, Size, Error);
    Mapping.Region = static_cast<PUCHAR>(ImageFile::Reserve(Size, Error));
    Mapping.RegionSize = Size;
    return Mapping.Region != nullptr;
}

void Release(TImageMapping* Mapping)
{
    TMappingReuse* Reuse = Mapping->Reuse;
    if (Mapping->Region && Reuse && !Reuse->SpareRegion && Mapping->Written <= kMostKeptWritten) {
        Reuse->SpareRegion = Mapping->Region;
        Reuse->SpareSize = Mapping->RegionSize;
        Reuse->SpareWritten = Mapping->Written;
    } else if (Mapping->Region) {
        ImageFile::Release(Mapping->Region, Mapping->RegionSize);
    }
    if (Mapping->FileOpen)
        ImageFile::Close(Mapping->File);
    delete Mapping;
}

// Checks the headers of Mapping's image, whose bytes are there or can be
// read in, and hands out the mapping in LoadedImage. Releases Mapping and
// answers FALSE, with the last error set, on a bad image.
BOOL Finish(TImageMapping* Mapping, BOOL ReadOnly, PLOADED_IMAGE LoadedImage)
{
    LOADED_IMAGE Image;
    Image.hFile = Mapping->FileOpen ? Mapping->File : -1;
    Image.MappedAddress = Mapping->Region;
    Image.fReadOnly = ReadOnly ? 1 : 0;
    Image.SizeOfImage = Mapping->MapSize;
    if (!ReadHeaders(*Mapping, Image)) {
        const DWORD Error = GetLastError();
        Release(Mapping);
        SetLastError(Error);
        return FALSE;
    }
    Image.Mapping = Mapping;
    *LoadedImage = std::move(Image);
    return TRUE;
}

bool IsZero(const unsigned char* Bytes, std::size_t Size)
{
    return Size == 0 || (Bytes[0] == 0 && std::memcmp(Bytes, Bytes + 1, Size - 1) == 0);
}

} // namespace

BOOL MapAndLoad(PCSTR ImageName, PCSTR /*DllPath*/, PLOADED_IMAGE LoadedImage, BOOL /*DotDll*/, BOOL ReadOnly,
                TMappingReuse* Reuse)
{
    if (!ImageName || !LoadedImage) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string Name = ImageName;
    auto* Mapping = new TImageMapping;
    Mapping->Reuse = Reuse;
    auto Fail = [Mapping](DWORD Error) {
        Release(Mapping);
        SetLastError(Error);
        return FALSE;
    };
    std::uint32_t Error = 0;
    ULONGLONG FileSize = 0;
    if (!(Reuse && TakeOpenedAhead(*Reuse, Name, Mapping->File, FileSize)) &&
        !ImageFile::Open(Name, Mapping->File, FileSize, Error))
        return Fail(Error);
    Mapping->FileOpen = true;
    Mapping->MapSize = std::min(FileSize, kAddressableBytes);
    Mapping->LoadedChunks.assign((Mapping->MapSize + kChunkSize * 64 - 1) / (kChunkSize * 64), 0);
    if (!ReserveRegion(*Mapping, Mapping->MapSize, Error))
        return Fail(Error);
    return Finish(Mapping, ReadOnly, LoadedImage);
}

BOOL MapAndLoadStream(std::intptr_t Stream, PLOADED_IMAGE LoadedImage)
{
    if (!LoadedImage) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A fresh region, never a reused one: chunks of zeros are not written
    // below.
    auto* Mapping = new TImageMapping;
    auto Fail = [Mapping](DWORD Error) {
        Release(Mapping);
        SetLastError(Error);
        return FALSE;
    };
    // A 32-bit process may not find kMaxStreamImage of address space in one
    // piece: it takes the most it finds, and a stream longer than that
    // fails for want of memory.
    ULONGLONG Room = kMaxStreamImage;
    DWORD TooLong = ERROR_FILE_TOO_LARGE;
    std::uint32_t Error = 0;
    while (!ReserveRegion(*Mapping, Room, Error)) {
        if (Room <= 64 * kChunkSize)
            return Fail(Error);
        Room /= 2;
        TooLong = ERROR_NOT_ENOUGH_MEMORY;
    }

    // Read chunk by chunk into a buffer first: the region keeps its own
    // zeros where a chunk holds only zeros, so a stream of gigabytes of
    // zeros (/dev/zero) takes no memory before it is found too long.
    std::vector<unsigned char> Buffer(kChunkSize);
    PUCHAR Bytes = Mapping->Region;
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
    Mapping->MapSize = Size;
    Mapping->Written = Size;
    // Every chunk is in: nothing is read in later.
    Mapping->LoadedChunks.assign((Size + kChunkSize * 64 - 1) / (kChunkSize * 64), ~std::uint64_t{0});
    return Finish(Mapping, TRUE, LoadedImage);
}

void MapAndLoadAhead(TMappingReuse& Reuse, PCSTR ImageName)
{
    if (!ImageName)
        return;
    if (Reuse.OpenedAhead.size() == kMostOpenedAhead) {
        ImageFile::Close(Reuse.OpenedAhead.front().File);
        Reuse.OpenedAhead.pop_front();
    }
    TMappingReuse::TOpenedAhead Opened{ImageName, -1, 0};
    std::uint32_t Error = 0;
    if (!ImageFile::Open(Opened.Name, Opened.File, Opened.Size, Error))
        return;
    ImageFile::ReadAhead(Opened.File, std::min(Opened.Size, kReadAheadBytes));
    Reuse.OpenedAhead.push_back(std::move(Opened));
}

BOOL UnMapAndLoad(PLOADED_IMAGE LoadedImage)
{
    if (!LoadedImage)
        return TRUE;
    if (LoadedImage->Mapping)
        Release(LoadedImage->Mapping);
    *LoadedImage = LOADED_IMAGE{};
    return TRUE;
}

namespace {

// The span that holds Rva and the file offset of Rva; null, with the last
// error set, when no section's bytes in the file hold it.
const TSectionMap::TSpan* FindSpan(TImageMapping& Mapping, ULONG Rva, ULONGLONG& Offset)
{
    const TSectionMap::TSpan* Found = Mapping.Sections.Find(Rva);
    if (!Found) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return nullptr;
    }
    const IMAGE_SECTION_HEADER& Section = Mapping.Sections.Header(*Found);
    const ULONGLONG Delta = Rva - Section.VirtualAddress;
    Offset = ULONGLONG{Section.PointerToRawData} + Delta;
    // Past the raw data the section is zero-filled memory with no bytes in
    // the file.
    if (Delta >= Section.SizeOfRawData || Offset >= Mapping.MapSize) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return nullptr;
    }
    return Found;
}

// The mapping LoadedImage holds; null, with the last error set, when none.
TImageMapping* MappingOf(PLOADED_IMAGE LoadedImage)
{
    if (!LoadedImage || !LoadedImage->Mapping) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return LoadedImage->Mapping;
}

// The address of Rva in LoadedImage's mapping, and the span that holds it;
// null, with the last error set, as for ImageRvaToVa.
PUCHAR Translate(PLOADED_IMAGE LoadedImage, ULONG Rva, const TSectionMap::TSpan*& Span)
{
    TImageMapping* Mapping = MappingOf(LoadedImage);
    if (!Mapping)
        return nullptr;
    ULONGLONG Offset = 0;
    Span = FindSpan(*Mapping, Rva, Offset);
    return Span ? Mapping->Region + Offset : nullptr;
}

} // namespace

PVOID ImageRvaToVa(PLOADED_IMAGE LoadedImage, ULONG Rva, PIMAGE_SECTION_HEADER* LastRvaSection)
{
    const TSectionMap::TSpan* Span = nullptr;
    PUCHAR At = Translate(LoadedImage, Rva, Span);
    if (At && LastRvaSection)
        *LastRvaSection = LoadedImage->Sections + Span->Section;
    return At;
}

PVOID ImageRvaToVaRun(PLOADED_IMAGE LoadedImage, ULONG Rva, ULONGLONG* RunStart, ULONGLONG* RunEnd)
{
    if (!RunStart || !RunEnd) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const TSectionMap::TSpan* Span = nullptr;
    PUCHAR At = Translate(LoadedImage, Rva, Span);
    if (!At)
        return nullptr;
    // The span, as far as the section's raw data and the file reach.
    const TImageMapping& Mapping = *LoadedImage->Mapping;
    const IMAGE_SECTION_HEADER& Section = Mapping.Sections.Header(*Span);
    *RunStart = Span->StartRva;
    *RunEnd = std::min({Span->EndRva, ULONGLONG{Section.VirtualAddress} + Section.SizeOfRawData,
                        ULONGLONG{Section.VirtualAddress} + (Mapping.MapSize - Section.PointerToRawData)});
    return At;
}

PVOID ImageDirectoryEntryToData(PLOADED_IMAGE LoadedImage, BOOLEAN MappedAsImage, USHORT DirectoryEntry, PULONG Size)
{
    TImageMapping* Mapping = MappingOf(LoadedImage);
    if (!Mapping)
        return nullptr;
    if (DirectoryEntry >= std::min<ULONG>(LoadedImage->NumberOfRvaAndSizes, IMAGE_NUMBEROF_DIRECTORY_ENTRIES)) {
        SetLastError(ERROR_NOT_FOUND);
        return nullptr;
    }
    const IMAGE_DATA_DIRECTORY& Directory = LoadedImage->DataDirectory[DirectoryEntry];
    if (Directory.VirtualAddress == 0) {
        SetLastError(ERROR_NOT_FOUND);
        return nullptr;
    }
    if (Size)
        *Size = Directory.Size;
    if (!MappedAsImage)
        return ImageRvaToVa(LoadedImage, Directory.VirtualAddress, nullptr);
    if (Directory.VirtualAddress >= Mapping->MapSize) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return nullptr;
    }
    return Mapping->Region + Directory.VirtualAddress;
}

namespace {

// LoadedImage's mapping and the offset of Address in it, when
// [Address, Address + Size) lies inside it; else null, with the last error.
TImageMapping* RangeOf(PLOADED_IMAGE LoadedImage, const void* Address, ULONGLONG Size, ULONGLONG& Offset)
{
    TImageMapping* Mapping = MappingOf(LoadedImage);
    if (!Mapping)
        return nullptr;
    const auto At = reinterpret_cast<std::uintptr_t>(Address);
    const auto Base = reinterpret_cast<std::uintptr_t>(Mapping->Region);
    if (At < Base || At - Base > Mapping->MapSize || Size > Mapping->MapSize - (At - Base)) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return nullptr;
    }
    Offset = At - Base;
    return Mapping;
}

} // namespace

BOOL ImageEnsureMapped(PLOADED_IMAGE LoadedImage, const void* Address, ULONGLONG Size)
{
    ULONGLONG Offset = 0;
    TImageMapping* Mapping = RangeOf(LoadedImage, Address, Size, Offset);
    return Mapping && EnsureMapped(*Mapping, Offset, Size) ? TRUE : FALSE;
}

BOOL ImageReadMapped(PLOADED_IMAGE LoadedImage, const void* Address, void* Into, ULONGLONG Size)
{
    ULONGLONG Offset = 0;
    TImageMapping* Mapping = RangeOf(LoadedImage, Address, Size, Offset);
    if (!Mapping)
        return FALSE;
    if (!Mapping->FileOpen) {
        // A stream's bytes are all in the mapping.
        if (Size)
            std::memcpy(Into, Mapping->Region + Offset, static_cast<SIZE_T>(Size));
        return TRUE;
    }
    std::uint32_t Error = 0;
    if (Size && !ImageFile::Read(Mapping->File, Offset, Into, static_cast<SIZE_T>(Size), Error)) {
        SetLastError(Error);
        return FALSE;
    }
    return TRUE;
}
