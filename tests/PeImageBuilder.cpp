/*
 * Lays out a DLL in memory as a headers block, an empty .text section and an .edata section, then
 * fills in the fields. BuildImage first works out the offsets, then sizes the byte buffer, then
 * writes headers, section table and export data in that order. The checked Put and Get methods
 * reach fields in the shared Bytes, and RvaOf turns file offsets into the addresses stored there.
 * BuildSharedNames and ReorderNames start from a finished image and rewrite its name tables in
 * place.
 */
#include "PeImageBuilder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {

constexpr std::uint32_t kFileAlignment = 0x200;
constexpr std::uint32_t kSectionAlignment = 0x1000;
constexpr std::size_t kNtOffset = 0x80;

// Rounds up by integer division: 0x1C8 with alignment 0x200 gives 0x200, 0x201 gives 0x400, and an
// exact multiple, 0 included, stays as it is.
std::size_t AlignUp(std::size_t Value, std::size_t Alignment)
{
    return (Value + Alignment - 1) / Alignment * Alignment;
}

} // namespace

void TPeImage::PutU16(std::size_t Offset, std::uint16_t Value)
{
    // Checking the value's last byte with at() makes a write that would run past the end throw
    // std::out_of_range before any byte changes. The bytes go in host order, so the host has to be
    // little-endian, as PE fields are.
    std::memcpy(&Bytes.at(Offset + 1) - 1, &Value, sizeof Value);
}

void TPeImage::PutU32(std::size_t Offset, std::uint32_t Value)
{
    std::memcpy(&Bytes.at(Offset + 3) - 3, &Value, sizeof Value);
}

std::uint32_t TPeImage::GetU32(std::size_t Offset) const
{
    std::uint32_t Value;
    std::memcpy(&Value, &Bytes.at(Offset + 3) - 3, sizeof Value);
    return Value;
}

// Reads the raw start back from the .edata section header, so that header must be written first,
// and a test that changes the field changes later results. With raw start 0x400 and section RVA
// 0x2000, offset 0x428 gives 0x2028.
std::uint32_t TPeImage::RvaOf(std::size_t Offset) const
{
    std::uint32_t RawStart = GetU32(ExportSection + 20);
    return ExportSectionRva + static_cast<std::uint32_t>(Offset - RawStart);
}

std::filesystem::path TPeImage::WriteTo(const std::filesystem::path& Path) const
{
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
    // A failed open also leaves the stream in a failed state, so one check covers both opening and
    // writing.
    if (!Out)
        throw std::runtime_error("cannot write " + Path.string());
    return Path;
}

TPeImage BuildImage(const TImageSpec& Spec)
{
    TPeImage Image;
    Image.ExportSectionRva = Spec.ExportSectionRva;
    // The fixed part of the optional header plus 16 data directories of 8 bytes: 112 + 128 = 240,
    // or 96 + 128 = 224.
    const std::size_t OptionalSize = Spec.Pe32Plus ? 240 : 224;
    const std::size_t DirectoriesAt = Spec.Pe32Plus ? 112 : 96;
    Image.NtHeaders = kNtOffset;
    // The 4-byte signature and the 20-byte file header come before the optional header.
    Image.OptionalHeader = kNtOffset + 24;
    Image.DataDirectories = Image.OptionalHeader + DirectoriesAt;
    Image.SectionTable = Image.OptionalHeader + OptionalSize;
    const std::size_t TextSection = Image.SectionTable;
    Image.ExportSection = Image.SectionTable + 40;
    const std::size_t HeadersSize = AlignUp(Image.ExportSection + 40, kFileAlignment);

    // Export section contents: directory, tables, the DLL's name, forwarder
    // texts, then names.
    if (Spec.Exports.size() > 65536)
        throw std::invalid_argument("more exports than 16-bit ordinals can reach");
    // Name borrows a string owned by Spec, which outlives this list; sorting therefore moves
    // pointers, not text.
    struct TNamed {
        const std::string* Name;
        std::uint16_t Ordinal;
    };
    std::vector<TNamed> Named;
    for (std::size_t I = 0; I < Spec.Exports.size(); ++I)
        if (!Spec.Exports[I].Name.empty())
            Named.push_back({&Spec.Exports[I].Name, static_cast<std::uint16_t>(I)});
    for (const TTestAlias& Alias : Spec.Aliases)
        Named.push_back({&Alias.Name, Alias.Ordinal});
    // The comparison is by unsigned bytes, so UTF-8 lead bytes sort after ASCII. Being stable, the
    // sort keeps equal names in order, exports before aliases.
    std::stable_sort(Named.begin(), Named.end(), [](const TNamed& A, const TNamed& B) { return *A.Name < *B.Name; });

    const std::size_t TextRaw = HeadersSize;
    const std::size_t ExportRaw = TextRaw + kFileAlignment;
    Image.ExportDirectory = ExportRaw;
    Image.Functions = ExportRaw + 40;
    Image.NamePointers = Image.Functions + 4 * Spec.Exports.size();
    Image.Ordinals = Image.NamePointers + 4 * Named.size();
    const std::size_t DllName = Image.Ordinals + 2 * Named.size();
    std::size_t Cursor = DllName + Spec.DllName.size() + 1;
    // 0 marks an export that is not forwarded; a real text offset is always past the headers.
    std::vector<std::size_t> Forwarders(Spec.Exports.size(), 0);
    for (std::size_t I = 0; I < Spec.Exports.size(); ++I) {
        if (Spec.Exports[I].ForwardTo.empty())
            continue;
        Forwarders[I] = Cursor;
        Cursor += Spec.Exports[I].ForwardTo.size() + 1;
    }
    Image.Names.reserve(Named.size());
    for (const TNamed& Entry : Named) {
        Image.Names.push_back(Cursor);
        Cursor += Entry.Name->size() + 1;
    }
    const std::size_t ExportDataSize = Cursor - ExportRaw;
    const std::size_t ExportRawSize = AlignUp(ExportDataSize, kFileAlignment);
    // The zero fill supplies the NUL after each name and forwarder text, and every field left
    // unwritten below. It has to come before the first Put call, which checks against this size.
    Image.Bytes.assign(ExportRaw + ExportRawSize, 0);

    // DOS header: "MZ" and e_lfanew.
    Image.PutU16(0, 0x5A4D);
    Image.PutU32(0x3C, kNtOffset);

    // NT headers.
    Image.PutU32(kNtOffset, 0x00004550);
    Image.PutU16(kNtOffset + 4, Spec.Pe32Plus ? 0x8664 : 0x014C);
    Image.PutU16(kNtOffset + 6, 2);
    Image.PutU16(kNtOffset + 20, static_cast<std::uint16_t>(OptionalSize));
    Image.PutU16(kNtOffset + 22, 0x2102);  // executable, 32-bit machine, DLL
    const std::size_t Opt = Image.OptionalHeader;
    Image.PutU16(Opt, Spec.Pe32Plus ? 0x20B : 0x10B);
    Image.PutU32(Opt + 32, kSectionAlignment);
    Image.PutU32(Opt + 36, kFileAlignment);
    Image.PutU32(Opt + 56, Spec.ExportSectionRva + kSectionAlignment);  // SizeOfImage
    Image.PutU32(Opt + 60, static_cast<std::uint32_t>(HeadersSize));
    // The count sits directly before the directories in both formats, at 92 or 108 in the optional
    // header.
    Image.PutU32(Image.DataDirectories - 4, 16);  // NumberOfRvaAndSizes
    // Without the directory entry the export data is still written, but the headers do not point
    // to it.
    if (Spec.WithExportDirectory) {
        Image.PutU32(Image.DataDirectories, Spec.ExportSectionRva);
        // The size spans the strings as well as the tables. Forwarder RVAs must fall inside this
        // range, since that is how a reader tells them from code or data addresses.
        Image.PutU32(Image.DataDirectories + 4, static_cast<std::uint32_t>(ExportDataSize));
    }

    // Section table: .text with nothing in it, then .edata.
    std::memcpy(&Image.Bytes[TextSection], ".text", 5);
    Image.PutU32(TextSection + 8, kFileAlignment);
    Image.PutU32(TextSection + 12, kSectionAlignment);
    Image.PutU32(TextSection + 16, kFileAlignment);
    Image.PutU32(TextSection + 20, static_cast<std::uint32_t>(TextRaw));
    std::memcpy(&Image.Bytes[Image.ExportSection], ".edata", 6);
    Image.PutU32(Image.ExportSection + 8, static_cast<std::uint32_t>(ExportDataSize));
    Image.PutU32(Image.ExportSection + 12, Spec.ExportSectionRva);
    Image.PutU32(Image.ExportSection + 16, static_cast<std::uint32_t>(ExportRawSize));
    // Must be written before the first RvaOf call below, which subtracts this value.
    Image.PutU32(Image.ExportSection + 20, static_cast<std::uint32_t>(ExportRaw));

    // Export directory and its tables.
    const std::size_t Dir = Image.ExportDirectory;
    Image.PutU32(Dir + 12, Image.RvaOf(DllName));
    Image.PutU32(Dir + 16, Spec.Base);
    Image.PutU32(Dir + 20, static_cast<std::uint32_t>(Spec.Exports.size()));
    Image.PutU32(Dir + 24, static_cast<std::uint32_t>(Named.size()));
    Image.PutU32(Dir + 28, Image.RvaOf(Image.Functions));
    Image.PutU32(Dir + 32, Image.RvaOf(Image.NamePointers));
    Image.PutU32(Dir + 36, Image.RvaOf(Image.Ordinals));
    std::memcpy(&Image.Bytes[DllName], Spec.DllName.c_str(), Spec.DllName.size() + 1);
    Image.ForwarderRvas.assign(Spec.Exports.size(), 0);
    for (std::size_t I = 0; I < Spec.Exports.size(); ++I) {
        const TTestExport& Export = Spec.Exports[I];
        std::uint32_t Entry = Export.Rva;
        if (!Export.ForwardTo.empty()) {
            std::memcpy(&Image.Bytes[Forwarders[I]], Export.ForwardTo.data(), Export.ForwardTo.size());
            Entry = Image.ForwarderRvas[I] = Image.RvaOf(Forwarders[I]);
        }
        Image.PutU32(Image.Functions + 4 * I, Entry);
    }
    // Row K of the name pointers and row K of the ordinals describe one name. The ordinal is an
    // index into the address table, without Base added.
    for (std::size_t K = 0; K < Named.size(); ++K) {
        const std::string& Name = *Named[K].Name;
        Image.PutU32(Image.NamePointers + 4 * K, Image.RvaOf(Image.Names[K]));
        Image.PutU16(Image.Ordinals + 2 * K, Named[K].Ordinal);
        std::memcpy(&Image.Bytes[Image.Names[K]], Name.data(), Name.size());
    }
    return Image;
}

// LongName must be at least 1: an empty name would be taken as ordinal-only, leaving the name
// table one row short of the pointers written at the end.
TPeImage BuildSharedNames(std::size_t LongName, std::size_t Pointers,
                          const std::function<std::size_t(std::size_t)>& PointerAt, bool Pe32Plus)
{
    TImageSpec Spec;
    Spec.Pe32Plus = Pe32Plus;
    // "A..." sorts before the "b..." names: the long name comes first.
    Spec.Exports.push_back({std::string(LongName, 'A'), 0x1000});
    // Past the 65,536 entries a name can reach, further names share them.
    constexpr std::size_t kEntries = 65536;
    for (std::size_t I = 1; I < Pointers; ++I) {
        std::string Short = std::to_string(100000 + I);
        if (I < kEntries) {
            Short.insert(Short.begin(), 'b');
            Spec.Exports.push_back({Short, static_cast<std::uint32_t>(0x1000 + I)});
        } else {
            Short.insert(Short.begin(), 'c');
            Spec.Aliases.push_back({Short, static_cast<std::uint16_t>(I % kEntries)});
        }
    }
    TPeImage Image = BuildImage(Spec);
    // Only the pointers in the image change; Image.Names keeps the offsets where the original
    // names were written.
    for (std::size_t I = 0; I < Pointers; ++I)
        Image.PutU32(Image.NamePointers + 4 * I, Image.RvaOf(Image.Names.front() + PointerAt(I)));
    return Image;
}

std::string NameAt(const TPeImage& Image, std::size_t Offset)
{
    std::string Name;
    // at() throws std::out_of_range if the image ends before a NUL is found.
    while (Image.Bytes.at(Offset) != 0)
        Name += static_cast<char>(Image.Bytes[Offset++]);
    return Name;
}

bool ReorderNames(TPeImage& Image, std::string_view Order)
{
    // Each pointer travels with its ordinal, so a name still leads to its own export after the
    // move. The texts and Image.Names stay put, so Names[Row] may no longer match the pointer in
    // that row.
    std::vector<std::pair<std::uint32_t, std::uint16_t>> Rows;
    for (std::size_t Row = 0; Row < Image.Names.size(); ++Row) {
        std::uint16_t Ordinal;
        std::memcpy(&Ordinal, &Image.Bytes[Image.Ordinals + 2 * Row], sizeof Ordinal);
        Rows.emplace_back(Image.GetU32(Image.NamePointers + 4 * Row), Ordinal);
    }
    // Rotating rows A, B, C gives B, C, A. An empty table skips the rotation, as begin() + 1 would
    // be invalid, and still counts as success; an unknown order returns before anything is
    // written.
    if (Order == "reversed")
        std::reverse(Rows.begin(), Rows.end());
    else if (Order == "rotated" && !Rows.empty())
        std::rotate(Rows.begin(), Rows.begin() + 1, Rows.end());
    else if (Order != "sorted" && Order != "rotated")
        return false;
    for (std::size_t Row = 0; Row < Rows.size(); ++Row) {
        Image.PutU32(Image.NamePointers + 4 * Row, Rows[Row].first);
        Image.PutU16(Image.Ordinals + 2 * Row, Rows[Row].second);
    }
    return true;
}
