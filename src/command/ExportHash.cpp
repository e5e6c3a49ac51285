#include "command/ExportHash.h"

#include "ExportRows.h"

void TExportHasher::Add(std::string_view Name)
{
    if (FAny)
        FSha.Update(",", 1);
    FAny = true;
    // Only A to Z change, as for the window's search: pefile lowers other
    // letters too, but names outside ASCII are not seen in real DLLs.
    FLowered.assign(Name);
    for (char& Byte : FLowered)
        Byte = LowerAZByte(Byte);
    FSha.Update(FLowered.data(), FLowered.size());
}

std::string TExportHasher::Finish()
{
    const bool Any = FAny;
    FAny = false;
    const std::string Hex = Sha256Hex(FSha.Finish());
    return Any ? Hex : std::string();
}
