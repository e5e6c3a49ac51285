// A mapping for the image-help tests.
#pragma once

#include "platform/Imagehlp.h"

#include <filesystem>

// Maps Path, with what Reuse keeps when it is given, and unmaps it again
// when the test is done with it.
class TMapped {
public:
    explicit TMapped(const std::filesystem::path& Path, BOOL DotDll = TRUE, TMappingReuse* Reuse = nullptr)
    {
        FOk = MapAndLoad(Path.string().c_str(), nullptr, &Image, DotDll, TRUE, Reuse) == TRUE;
        FError = GetLastError();
    }
    ~TMapped() { UnMapAndLoad(&Image); }
    bool Ok() const { return FOk; }
    DWORD Error() const { return FError; }
    LOADED_IMAGE Image;

private:
    bool FOk;
    DWORD FError;
};
