// Stand-in for the image-help library: maps a PE/COFF image file and
// translates its relative virtual addresses (RVAs) into positions in the
// mapping. The structures are those of the PE/COFF format, little-endian,
// laid out as in the file.
//
// The mapping is a private copy of the file, written only by this layer and
// filled in on demand: a range of it holds the file's bytes only after
// ImageEnsureMapped() has succeeded for it. Reading the file in rather than
// mapping it means that a file which shrinks while it is read gives an error
// instead of a bus error, and a huge file costs only the bytes read.
//
// Everything a mapping needs lives in its LOADED_IMAGE, which the calls on
// it are given; what a caller keeps from one mapping to the next lives in a
// TMappingReuse that it owns and hands to MapAndLoad. This layer keeps no
// state of its own.
#pragma once

#include "platform/Windows.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

static_assert(std::endian::native == std::endian::little,
              "PE/COFF structures are read in place: a little-endian host is needed");

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using ULONGLONG = std::uint64_t;
using PUCHAR = unsigned char*;
using PVOID = void*;
using PULONG = ULONG*;
using USHORT = std::uint16_t;
using SIZE_T = std::size_t;

inline constexpr WORD IMAGE_DOS_SIGNATURE = 0x5A4D;      // "MZ"
inline constexpr DWORD IMAGE_NT_SIGNATURE = 0x00004550;  // "PE\0\0"
inline constexpr WORD IMAGE_NT_OPTIONAL_HDR32_MAGIC = 0x10B;
inline constexpr WORD IMAGE_NT_OPTIONAL_HDR64_MAGIC = 0x20B;
inline constexpr int IMAGE_NUMBEROF_DIRECTORY_ENTRIES = 16;
inline constexpr int IMAGE_SIZEOF_SHORT_NAME = 8;
inline constexpr USHORT IMAGE_DIRECTORY_ENTRY_EXPORT = 0;

struct IMAGE_DOS_HEADER {
    WORD e_magic;
    WORD e_cblp;
    WORD e_cp;
    WORD e_crlc;
    WORD e_cparhdr;
    WORD e_minalloc;
    WORD e_maxalloc;
    WORD e_ss;
    WORD e_sp;
    WORD e_csum;
    WORD e_ip;
    WORD e_cs;
    WORD e_lfarlc;
    WORD e_ovno;
    WORD e_res[4];
    WORD e_oemid;
    WORD e_oeminfo;
    WORD e_res2[10];
    LONG e_lfanew;  // file offset of the NT headers
};
static_assert(sizeof(IMAGE_DOS_HEADER) == 64);

struct IMAGE_FILE_HEADER {
    WORD Machine;
    WORD NumberOfSections;
    DWORD TimeDateStamp;
    DWORD PointerToSymbolTable;
    DWORD NumberOfSymbols;
    WORD SizeOfOptionalHeader;
    WORD Characteristics;
};
static_assert(sizeof(IMAGE_FILE_HEADER) == 20);

struct IMAGE_DATA_DIRECTORY {
    DWORD VirtualAddress;
    DWORD Size;
};

struct IMAGE_OPTIONAL_HEADER32 {
    WORD Magic;
    BYTE MajorLinkerVersion;
    BYTE MinorLinkerVersion;
    DWORD SizeOfCode;
    DWORD SizeOfInitializedData;
    DWORD SizeOfUninitializedData;
    DWORD AddressOfEntryPoint;
    DWORD BaseOfCode;
    DWORD BaseOfData;
    DWORD ImageBase;
    DWORD SectionAlignment;
    DWORD FileAlignment;
    WORD MajorOperatingSystemVersion;
    WORD MinorOperatingSystemVersion;
    WORD MajorImageVersion;
    WORD MinorImageVersion;
    WORD MajorSubsystemVersion;
    WORD MinorSubsystemVersion;
    DWORD Win32VersionValue;
    DWORD SizeOfImage;
    DWORD SizeOfHeaders;
    DWORD CheckSum;
    WORD Subsystem;
    WORD DllCharacteristics;
    DWORD SizeOfStackReserve;
    DWORD SizeOfStackCommit;
    DWORD SizeOfHeapReserve;
    DWORD SizeOfHeapCommit;
    DWORD LoaderFlags;
    DWORD NumberOfRvaAndSizes;
    IMAGE_DATA_DIRECTORY DataDirectory[IMAGE_NUMBEROF_DIRECTORY_ENTRIES];
};
static_assert(sizeof(IMAGE_OPTIONAL_HEADER32) == 224);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory) == 96);

struct IMAGE_OPTIONAL_HEADER64 {
    WORD Magic;
    BYTE MajorLinkerVersion;
    BYTE MinorLinkerVersion;
    DWORD SizeOfCode;
    DWORD SizeOfInitializedData;
    DWORD SizeOfUninitializedData;
    DWORD AddressOfEntryPoint;
    DWORD BaseOfCode;
    ULONGLONG ImageBase;
    DWORD SectionAlignment;
    DWORD FileAlignment;
    WORD MajorOperatingSystemVersion;
    WORD MinorOperatingSystemVersion;
    WORD MajorImageVersion;
    WORD MinorImageVersion;
    WORD MajorSubsystemVersion;
    WORD MinorSubsystemVersion;
    DWORD Win32VersionValue;
    DWORD SizeOfImage;
    DWORD SizeOfHeaders;
    DWORD CheckSum;
    WORD Subsystem;
    WORD DllCharacteristics;
    ULONGLONG SizeOfStackReserve;
    ULONGLONG SizeOfStackCommit;
    ULONGLONG SizeOfHeapReserve;
    ULONGLONG SizeOfHeapCommit;
    DWORD LoaderFlags;
    DWORD NumberOfRvaAndSizes;
    IMAGE_DATA_DIRECTORY DataDirectory[IMAGE_NUMBEROF_DIRECTORY_ENTRIES];
};
static_assert(sizeof(IMAGE_OPTIONAL_HEADER64) == 240);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory) == 112);

struct IMAGE_NT_HEADERS32 {
    DWORD Signature;
    IMAGE_FILE_HEADER FileHeader;
    IMAGE_OPTIONAL_HEADER32 OptionalHeader;
};

struct IMAGE_NT_HEADERS64 {
    DWORD Signature;
    IMAGE_FILE_HEADER FileHeader;
    IMAGE_OPTIONAL_HEADER64 OptionalHeader;
};

// The part that PE32 and PE32+ headers share; OptionalHeader.Magic, right
// after it, tells which of the two follows.
struct IMAGE_NT_HEADERS {
    DWORD Signature;
    IMAGE_FILE_HEADER FileHeader;
};
using PIMAGE_NT_HEADERS = IMAGE_NT_HEADERS*;

struct IMAGE_SECTION_HEADER {
    BYTE Name[IMAGE_SIZEOF_SHORT_NAME];
    union {
        DWORD PhysicalAddress;
        DWORD VirtualSize;
    } Misc;
    DWORD VirtualAddress;
    DWORD SizeOfRawData;
    DWORD PointerToRawData;
    DWORD PointerToRelocations;
    DWORD PointerToLinenumbers;
    WORD NumberOfRelocations;
    WORD NumberOfLinenumbers;
    DWORD Characteristics;
};
static_assert(sizeof(IMAGE_SECTION_HEADER) == 40);
using PIMAGE_SECTION_HEADER = IMAGE_SECTION_HEADER*;

struct IMAGE_EXPORT_DIRECTORY {
    DWORD Characteristics;
    DWORD TimeDateStamp;
    WORD MajorVersion;
    WORD MinorVersion;
    DWORD Name;
    DWORD Base;
    DWORD NumberOfFunctions;
    DWORD NumberOfNames;
    DWORD AddressOfFunctions;     // RVA of the export address table
    DWORD AddressOfNames;         // RVA of the name pointer table
    DWORD AddressOfNameOrdinals;  // RVA of the ordinal table
};
static_assert(sizeof(IMAGE_EXPORT_DIRECTORY) == 40);

// Which section of a section table holds an RVA. Sections may overlap in a
// hostile table: the first in the table that covers an RVA holds it, as a
// linear search would find it; the table is split into disjoint spans once,
// so that a look-up is a binary search even among 65,535 sections.
class TSectionMap {
public:
    // How far a section reaches from its VirtualAddress. The two differ
    // only for a section whose raw data is longer than its non-zero virtual
    // size, and each is what its users expect:
    enum class TExtent {
        // What the file holds for it: the longer of its virtual size and its
        // raw data, so that an RVA past the raw data but inside the virtual
        // size finds this section (zero-filled, with no bytes in the file)
        // rather than a later one that overlaps it. ImageRvaToVa's rule.
        File,
        // What the loader maps: the virtual size, or the raw data when a
        // linker left the virtual size 0; raw bytes past the virtual size are
        // padding that is never loaded. The rule by which linkers and gendef
        // tell code exports from data.
        Memory,
    };

    struct TSpan {
        ULONGLONG StartRva;
        ULONGLONG EndRva;
        ULONG Section;  // index in the table
    };

    TSectionMap() = default;
    TSectionMap(std::vector<IMAGE_SECTION_HEADER> Sections, TExtent Extent);

    // The span that holds Rva, or null. Consecutive look-ups mostly land in
    // one section: the last span found is tried first.
    const TSpan* Find(ULONG Rva)
    {
        if (FLast < FSpans.size() && Rva >= FSpans[FLast].StartRva && Rva < FSpans[FLast].EndRva)
            return &FSpans[FLast];
        return Search(Rva);
    }
    const IMAGE_SECTION_HEADER& Header(const TSpan& Span) const { return FSections[Span.Section]; }

private:
    const TSpan* Search(ULONG Rva);

    std::vector<IMAGE_SECTION_HEADER> FSections;
    std::vector<TSpan> FSpans;  // ordered by StartRva, disjoint
    std::size_t FLast = 0;      // the span found last, when FSpans has it
};

// A mapping's own state: its file, its region and which of the file's bytes
// are in it. Defined by the image-help layer; its users only pass it along.
struct TImageMapping;

// A mapped image, as MapAndLoad fills it in: where the mapping lies, and
// what the headers say, read once there. The structures it points at lie
// inside the mapping, at file offsets that need not be aligned: copy them
// out before reading them.
struct LOADED_IMAGE {
    std::intptr_t hFile = -1;  // kept for the interface; nothing here reads it
    PUCHAR MappedAddress = nullptr;
    PIMAGE_NT_HEADERS FileHeader = nullptr;
    ULONG NumberOfSections = 0;
    PIMAGE_SECTION_HEADER Sections = nullptr;
    BOOLEAN fReadOnly = 0;  // kept for the interface: the mapping is always read-only
    // Bytes in the mapping: the file's size, up to the furthest byte that a
    // section table can address.
    ULONGLONG SizeOfImage = 0;
    // From the file header and the optional header.
    WORD Machine = 0;
    bool Pe32Plus = false;  // the optional header is PE32+ (64-bit)
    // The data directory's entries, those past NumberOfRvaAndSizes zero.
    ULONG NumberOfRvaAndSizes = 0;
    IMAGE_DATA_DIRECTORY DataDirectory[IMAGE_NUMBEROF_DIRECTORY_ENTRIES] = {};
    // Released by UnMapAndLoad.
    TImageMapping* Mapping = nullptr;
};
using PLOADED_IMAGE = LOADED_IMAGE*;

// What a caller that maps file after file keeps from one mapping to the
// next, owned by that caller (the export walker) and given to each call
// that uses it:
// - the region of the last mapping released: the next file is then mapped
//   without reserving and releasing a region of its own, and without the
//   page faults of fresh pages, which cost more than reading a small DLL's
//   headers. Its old bytes are never handed over: a mapping reads in every
//   byte it hands out;
// - the files that MapAndLoadAhead opened and MapAndLoad has not mapped yet.
// Mappings made with it must be released before it goes.
struct TMappingReuse {
    struct TOpenedAhead {
        std::string Name;
        std::intptr_t File;
        ULONGLONG Size;
    };

    PUCHAR SpareRegion = nullptr;
    ULONGLONG SpareSize = 0;
    ULONGLONG SpareWritten = 0;  // bytes from its start that may hold an earlier file's
    std::deque<TOpenedAhead> OpenedAhead;  // oldest first

    TMappingReuse() = default;
    TMappingReuse(const TMappingReuse&) = delete;
    TMappingReuse& operator=(const TMappingReuse&) = delete;
    // Releases the spare region and closes the files opened ahead.
    ~TMappingReuse();
};

// Maps ImageName read-only and checks the headers that locate its sections.
// DllPath, DotDll and ReadOnly are kept for the interface: the name is
// opened as given, neither searched for along DllPath nor tried again with
// ".dll" (a name that is not there is a missing file to its caller), and
// the mapping is always read-only. Only regular files are mapped.
// With Reuse, the mapping takes its spare region and the file opened ahead
// for ImageName, and UnMapAndLoad gives the region back; without, it takes
// and leaves nothing. FALSE, with the last error set, on failure.
BOOL MapAndLoad(PCSTR ImageName, PCSTR DllPath, PLOADED_IMAGE LoadedImage, BOOL DotDll, BOOL ReadOnly,
                TMappingReuse* Reuse = nullptr);

// The most bytes MapAndLoadStream takes from a stream: beyond what a PE
// image can address (its SizeOfImage is 32-bit).
inline constexpr ULONGLONG kMaxStreamImage = 4ull << 30;

// Reads the stream Stream (ImageFile::StandardInput(), a pipe) to its end
// into a mapping, as MapAndLoad maps a file, and checks the headers: for a
// stream, which cannot be read at random. A stream longer than
// kMaxStreamImage fails with ERROR_FILE_TOO_LARGE, or with
// ERROR_NOT_ENOUGH_MEMORY when the process has less room than that. FALSE,
// with the last error set, on failure.
BOOL MapAndLoadStream(std::intptr_t Stream, PLOADED_IMAGE LoadedImage);

// Opens ImageName now, for a MapAndLoad of the same name with Reuse soon,
// and asks the system to read the file's first bytes in meanwhile: with a
// cold cache, the reads of several files then overlap. Of the names
// announced and not mapped yet, the oldest are closed beyond a few dozen. A
// hint: a name that cannot be opened is ignored, and MapAndLoad opens it
// itself and reports what fails.
void MapAndLoadAhead(TMappingReuse& Reuse, PCSTR ImageName);

// Releases what MapAndLoad or MapAndLoadStream took. Always TRUE.
BOOL UnMapAndLoad(PLOADED_IMAGE LoadedImage);

// Address of data directory DirectoryEntry inside LoadedImage's mapping,
// and its size in *Size; null, with the last error set, when the image has
// no such directory or it lies outside the image's sections and the file.
// MappedAsImage is FALSE for a mapping of the plain file, as MapAndLoad's.
PVOID ImageDirectoryEntryToData(PLOADED_IMAGE LoadedImage, BOOLEAN MappedAsImage, USHORT DirectoryEntry, PULONG Size);

// Address of the byte of LoadedImage's mapping that holds Rva; null, with
// the last error set, when no section holds it or its file position lies
// outside the file. When LastRvaSection is given, the section found is
// stored there.
PVOID ImageRvaToVa(PLOADED_IMAGE LoadedImage, ULONG Rva, PIMAGE_SECTION_HEADER* LastRvaSection);

// As ImageRvaToVa, and the RVAs [*RunStart, *RunEnd) around Rva that lie
// in the mapping at the same distance from their address: for each of them
// ImageRvaToVa would answer the result plus (that RVA - Rva).
PVOID ImageRvaToVaRun(PLOADED_IMAGE LoadedImage, ULONG Rva, ULONGLONG* RunStart, ULONGLONG* RunEnd);

// Fills [Address, Address + Size) of the mapping with the file's bytes.
// FALSE, with the last error set, when the range leaves the mapping or the
// file can no longer give those bytes.
BOOL ImageEnsureMapped(PLOADED_IMAGE LoadedImage, const void* Address, ULONGLONG Size);

// Copies [Address, Address + Size) of the mapping's file into Into, straight
// from the file, leaving the mapping as it is: for bytes read once, in
// order, that need not stay. FALSE, with the last error set, as for
// ImageEnsureMapped().
BOOL ImageReadMapped(PLOADED_IMAGE LoadedImage, const void* Address, void* Into, ULONGLONG Size);
