#include "Arm64xImage.h"

#include "Listing.h"

TArm64xImage BuildArm64x()
{
    TArm64xImage Built{BuildImage(ThreeNamedExports(true, 1))};
    TPeImage& Image = Built.Image;
    Built.TextRaw = Image.GetU32(Image.SectionTable + 20);
    Image.PutU16(Image.NtHeaders + 4, 0xAA64);
    // The load configuration's data directory entry.
    Image.PutU32(Image.DataDirectories + 8 * 10, kLoadConfig);
    Image.PutU32(Image.DataDirectories + 8 * 10 + 4, 0x140);
    Image.PutU32(Built.LoadConfigSize(), 0x140);
    Image.PutU32(Built.ChpePointer(), kChpe);  // a VA: the image base is 0
    Image.PutU32(Built.TableOffset(), kTable - kText);
    Image.PutU16(Built.TableSection(), 1);
    Image.PutU32(Built.At(kChpe), 2);  // the CHPE metadata's Version

    // The EC view's export directory.
    const std::size_t Native = Image.ExportDirectory;
    const std::size_t Ec = Built.At(kEcDirectory);
    for (std::size_t Field = 0; Field < 40; Field += 4)
        Image.PutU32(Ec + Field, Image.GetU32(Native + Field));
    Image.PutU32(Ec + 16, 100);
    Image.PutU32(Ec + 24, Image.GetU32(Native + 24) - 1);
    Image.PutU32(Ec + 32, Image.GetU32(Native + 32) + 4);
    Image.PutU32(Ec + 36, Image.GetU32(Native + 36) + 2);

    // The table: version 1, one ARM64X entry of one block, which writes
    // the export entry's RVA and size (4-byte VALUE records).
    const auto Entry = static_cast<std::uint32_t>(Image.DataDirectories);
    Image.PutU32(Built.TableVersion(), 1);
    Image.PutU32(Built.TableSize(), 12 + 20);
    Image.PutU32(Built.EntrySymbol(), 6);
    Image.PutU32(Built.EntrySize(), 20);
    Image.PutU32(Built.BlockPage(), Entry & ~0xFFFu);
    Image.PutU32(Built.BlockSize(), 20);
    Image.PutU16(Built.FirstRecord(), static_cast<std::uint16_t>(0x9000 | (Entry & 0xFFF)));
    Image.PutU32(Built.FirstRecord() + 2, kEcDirectory);
    Image.PutU16(Built.SecondRecord(), static_cast<std::uint16_t>(0x9000 | ((Entry + 4) & 0xFFF)));
    Image.PutU32(Built.SecondRecord() + 2, 40);
    return Built;
}

