#include "DllTools.h"

#include "platform/StringTable.h"
#include "platform/Imagehlp.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <vector>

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
// No byte is scanned for a NUL twice, however many names share it: a name
// whose first byte lies in a run read already (the same name again, or a
// name pointing into another one) ends where that run ends. A linker's names
// come in increasing order and apart; those runs are kept in a vector, the
// few others in a map.
class TNameReader {
public:
    explicit TNameReader(LOADED_IMAGE& LoadedImage)
        : FImage(LoadedImage), FEnd(LoadedImage.MappedAddress + LoadedImage.SizeOfImage)
    {
    }

    void Read(const unsigned char* Name, std::string& Into)
    {
        const unsigned char* Nul = nullptr;
        if (FInOrder.empty() || Name > FFurthestNul) {
            Nul = ScanForNul(Name, FEnd);
            FInOrder.push_back({Name, Nul});
        } else if (!(Nul = KnownNul(Name))) {
            // Unread bytes up to the next run: no NUL there means the name
            // ends where that run ends.
            const unsigned char* Limit = NextRunStart(Name);
            Nul = ScanForNul(Name, Limit);
            if (!Nul)
                Nul = KnownNul(Limit);
            FOthers.emplace(Name, Nul);
        }
        FFurthestNul = std::max(FFurthestNul, Nul);
        Into.assign(reinterpret_cast<const char*>(Name), static_cast<std::size_t>(Nul - Name));
    }

private:
    static constexpr std::size_t kWindow = 1024 * 1024;

    struct TRun {
        const unsigned char* Start;
        const unsigned char* Nul;  // the first NUL at or after Start
    };

    // The first NUL in [From, Limit); null when there is none before a Limit
    // short of the end of the file. Raises when the file ends first.
    const unsigned char* ScanForNul(const unsigned char* From, const unsigned char* Limit)
    {
        const unsigned char* Scan = From;
        while (Scan < Limit) {
            if (Scan < FWindowStart || Scan >= FWindowEnd)
                Extend(Scan);
            const unsigned char* Stop = std::min(FWindowEnd, Limit);
            if (const void* Nul = std::memchr(Scan, 0, static_cast<std::size_t>(Stop - Scan)))
                return static_cast<const unsigned char*>(Nul);
            Scan = Stop;
        }
        if (Limit == FEnd)
            RaiseWin32Error(ERROR_INVALID_ADDRESS);  // no NUL before the end of the file
        return nullptr;
    }

    // Where the run read already that holds At ends; null if none holds it.
    // Runs that overlap share their end, so the run starting last at or
    // before At is the one to ask.
    const unsigned char* KnownNul(const unsigned char* At) const
    {
        auto InOrder = std::upper_bound(FInOrder.begin(), FInOrder.end(), At,
                                        [](const unsigned char* P, const TRun& Run) { return P < Run.Start; });
        if (InOrder != FInOrder.begin() && At <= (InOrder - 1)->Nul)
            return (InOrder - 1)->Nul;
        auto Other = FOthers.upper_bound(At);
        if (Other != FOthers.begin() && At <= std::prev(Other)->second)
            return std::prev(Other)->second;
        return nullptr;
    }

    const unsigned char* NextRunStart(const unsigned char* After) const
    {
        const unsigned char* Next = FEnd;
        auto InOrder = std::upper_bound(FInOrder.begin(), FInOrder.end(), After,
                                        [](const unsigned char* P, const TRun& Run) { return P < Run.Start; });
        if (InOrder != FInOrder.end())
            Next = InOrder->Start;
        if (auto Other = FOthers.upper_bound(After); Other != FOthers.end())
            Next = std::min(Next, Other->first);
        return Next;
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
    std::vector<TRun> FInOrder;  // increasing and disjoint
    std::map<const unsigned char*, const unsigned char*> FOthers;  // start -> NUL
    const unsigned char* FFurthestNul = nullptr;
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
