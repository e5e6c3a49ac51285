#include "DllTools.h"

#include "platform/StringTable.h"
#include "platform/Imagehlp.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace {

// Releases the mapping on every way out of ListDLLExports.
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

// Makes Count entries of EntrySize bytes at Table readable, or raises.
void CheckTable(LOADED_IMAGE& LoadedImage, const unsigned char* Table, ULONGLONG Count, ULONGLONG EntrySize)
{
    if (!ImageEnsureMapped(&LoadedImage, Table, Count * EntrySize))
        RaiseLastWin32Error();
}

// Reads NUL-terminated names out of the mapping, each checked against the
// end of the file. Names lie close together, so it reads the file in ahead
// of them in windows and asks the mapping again only when a name leaves the
// window it has.
//
// A name is scanned from its first byte to its NUL: the bytes it hands over
// anyway. A crafted table may point at one long name hundreds of times; a
// name that starts where one read before did is not scanned again. Names in
// a linker's order come at rising addresses, each once, and are not
// remembered.
class TNameReader {
public:
    explicit TNameReader(LOADED_IMAGE& LoadedImage)
        : FImage(LoadedImage), FEnd(LoadedImage.MappedAddress + LoadedImage.SizeOfImage)
    {
    }

    void Read(const unsigned char* Name, std::string& Into)
    {
        const unsigned char* Nul = nullptr;
        if (Name > FFurthestNul) {
            Nul = ScanForNul(Name);
        } else if (auto Known = FEnds.find(Name); Known != FEnds.end()) {
            Nul = Known->second;
        } else {
            Nul = ScanForNul(Name);
            FEnds.emplace(Name, Nul);
        }
        FFurthestNul = std::max(FFurthestNul, Nul);
        Into.assign(reinterpret_cast<const char*>(Name), static_cast<std::size_t>(Nul - Name));
    }

private:
    static constexpr std::size_t kWindow = 1024 * 1024;

    const unsigned char* ScanForNul(const unsigned char* From)
    {
        const unsigned char* Scan = From;
        for (;;) {
            if (Scan < FWindowStart || Scan >= FWindowEnd)
                Extend(Scan);
            if (const void* Nul = std::memchr(Scan, 0, static_cast<std::size_t>(FWindowEnd - Scan)))
                return static_cast<const unsigned char*>(Nul);
            Scan = FWindowEnd;
            if (Scan == FEnd)
                RaiseWin32Error(ERROR_INVALID_ADDRESS);  // no NUL before the end of the file
        }
    }

    void Extend(const unsigned char* From)
    {
        const std::size_t Size = std::min<std::size_t>(kWindow, static_cast<std::size_t>(FEnd - From));
        if (!ImageEnsureMapped(&FImage, From, Size))
            RaiseLastWin32Error();
        FWindowStart = From;
        FWindowEnd = From + Size;
    }

    LOADED_IMAGE& FImage;
    const unsigned char* const FEnd;
    const unsigned char* FWindowStart = nullptr;
    const unsigned char* FWindowEnd = nullptr;
    const unsigned char* FFurthestNul = nullptr;
    // Where names that came out of order end, by their first byte.
    std::unordered_map<const unsigned char*, const unsigned char*> FEnds;
};

template <typename T>
T Entry(const unsigned char* Table, ULONGLONG Index)
{
    T Value;
    std::memcpy(&Value, Table + Index * sizeof(T), sizeof Value);
    return Value;
}

void EnumExports(const IMAGE_EXPORT_DIRECTORY& ExportDir, LOADED_IMAGE& LoadedImage, const TExportCallback& Callback)
{
    // An empty table needs no address: a DLL with only ordinal exports may
    // leave its name tables at RVA 0.
    const unsigned char* Names = nullptr;
    const unsigned char* Functions = nullptr;
    const unsigned char* Ordinals = nullptr;
    if (ExportDir.NumberOfNames)
        Names = RvaToPointer(ExportDir.AddressOfNames, LoadedImage);
    if (ExportDir.NumberOfFunctions)
        Functions = RvaToPointer(ExportDir.AddressOfFunctions, LoadedImage);
    if (ExportDir.NumberOfNames)
        Ordinals = RvaToPointer(ExportDir.AddressOfNameOrdinals, LoadedImage);
    if (ExportDir.NumberOfNames == 0)
        return;
    CheckTable(LoadedImage, Names, ExportDir.NumberOfNames, sizeof(DWORD));
    CheckTable(LoadedImage, Ordinals, ExportDir.NumberOfNames, sizeof(WORD));
    if (Functions)
        CheckTable(LoadedImage, Functions, ExportDir.NumberOfFunctions, sizeof(DWORD));

    TNameReader Reader(LoadedImage);
    std::string Name;
    for (ULONGLONG I = 0; I < ExportDir.NumberOfNames; ++I) {
        Reader.Read(RvaToPointer(Entry<DWORD>(Names, I), LoadedImage), Name);
        const WORD Ord = Entry<WORD>(Ordinals, I);
        // An ordinal past the export address table would read outside it.
        if (Ord >= ExportDir.NumberOfFunctions)
            RaiseWin32Error(ERROR_INVALID_INDEX);
        const auto Index = static_cast<std::int32_t>(static_cast<DWORD>(Ord + ExportDir.Base));
        const DWORD Address = Entry<DWORD>(Functions, Ord);
        if (!Callback(Name, Index, Address))
            return;
    }
}

} // namespace

void ListDLLExports(const std::string& FileName, const TExportCallback& Callback)
{
    Assert(static_cast<bool>(Callback));
    if (!FileExists(FileName))
        throw DLLToolsError(Format(LoadResString(SDLLNotExist), {FileName}));

    LOADED_IMAGE LoadedImage;
    if (!MapAndLoad(FileName.c_str(), nullptr, &LoadedImage, TRUE, TRUE))
        RaiseLastWin32Error();
    TMappingGuard Guard(LoadedImage);

    ULONG Size = 0;
    const void* Directory =
        ImageDirectoryEntryToData(LoadedImage.MappedAddress, FALSE, IMAGE_DIRECTORY_ENTRY_EXPORT, &Size);
    if (!Directory)
        RaiseLastWin32Error();
    if (!ImageEnsureMapped(&LoadedImage, Directory, sizeof(IMAGE_EXPORT_DIRECTORY)))
        RaiseLastWin32Error();
    IMAGE_EXPORT_DIRECTORY ExportDir;
    std::memcpy(&ExportDir, Directory, sizeof ExportDir);
    EnumExports(ExportDir, LoadedImage, Callback);
}
