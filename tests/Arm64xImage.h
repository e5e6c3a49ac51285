// An ARM64X image built byte by byte, for the tests of its EC view: a load
// configuration, its CHPE metadata and dynamic value relocation table, and
// the ARM64X relocations that put the EC view's export directory in place
// of the native one; each part's place, to damage it.
#pragma once

#include "PeImageBuilder.h"

#include <cstddef>
#include <cstdint>

// Where the parts lie in the image's .text section (RVA 0x1000, 0x200 bytes
// of the file, empty in what BuildImage writes).
inline constexpr std::uint32_t kText = 0x1000;
inline constexpr std::uint32_t kLoadConfig = 0x1000;
inline constexpr std::uint32_t kChpe = 0x1150;
inline constexpr std::uint32_t kTable = 0x1160;  // the dynamic value relocation table
inline constexpr std::uint32_t kEcDirectory = 0x11A0;

struct TArm64xImage {
    TPeImage Image;
    std::size_t TextRaw = 0;  // the file offset of RVA kText
    std::size_t At(std::uint32_t Rva) const { return TextRaw + (Rva - kText); }
    // The load configuration's fields, the table's header, its one entry,
    // its one block and the block's two records (the export entry's RVA,
    // then its size).
    std::size_t LoadConfigSize() const { return At(kLoadConfig); }
    std::size_t ChpePointer() const { return At(kLoadConfig + 200); }
    std::size_t TableOffset() const { return At(kLoadConfig + 224); }
    std::size_t TableSection() const { return At(kLoadConfig + 228); }
    std::size_t TableVersion() const { return At(kTable); }
    std::size_t TableSize() const { return At(kTable + 4); }
    std::size_t EntrySymbol() const { return At(kTable + 8); }
    std::size_t EntrySize() const { return At(kTable + 16); }
    std::size_t BlockPage() const { return At(kTable + 20); }
    std::size_t BlockSize() const { return At(kTable + 24); }
    std::size_t FirstRecord() const { return At(kTable + 28); }
    std::size_t SecondRecord() const { return At(kTable + 34); }
};

// A PE32+ ARM64 image whose native view is ThreeNamedExports' and whose EC
// view, which two ARM64X VALUE records put in place, is a directory of its
// own over the same tables: ordinal base 100, the names from the second on.
TArm64xImage BuildArm64x();
