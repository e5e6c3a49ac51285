#include "platform/RandomKey.h"

#include "platform/win32/SystemLibrary.h"

#include <windows.h>
#include <bcrypt.h>

std::uint64_t RandomKey()
{
    // From bcrypt.dll in the system folder, as the export hash loads it.
    static const auto GenRandom =
        reinterpret_cast<decltype(&BCryptGenRandom)>(SystemLibrary::Function("bcrypt.dll", "BCryptGenRandom"));
    std::uint64_t Key;
    if (GenRandom && GenRandom(nullptr, reinterpret_cast<PUCHAR>(&Key), sizeof Key, BCRYPT_USE_SYSTEM_PREFERRED_RNG) >= 0)
        return Key;
    return FallbackRandomKey();
}
