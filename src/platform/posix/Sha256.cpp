#include "platform/Sha256.h"

#include <nettle/sha2.h>

#include <dlfcn.h>

#include <stdexcept>
#include <string>

// nettle's SHA-256, loaded by the first hash: most runs of the command hash
// nothing, and a library linked in is loaded by every run. libcrypto took
// 1.5 ms to load and set up; nettle takes 0.2 ms and hashes as fast (both
// use the processor's SHA instructions where it has them).
struct TSha256::TState {
    sha256_ctx Context;
};

namespace {

constexpr char kNettle[] = "libnettle.so.8";

struct TNettle {
    void (*Init)(sha256_ctx*);
    void (*Update)(sha256_ctx*, std::size_t, const std::uint8_t*);
    void (*Digest)(sha256_ctx*, std::size_t, std::uint8_t*);
};

template <typename TFunction>
void Find(void* Library, const char* Name, TFunction& Function)
{
    Function = reinterpret_cast<TFunction>(dlsym(Library, Name));
    if (!Function)
        throw std::runtime_error(std::string("SHA-256: ") + kNettle + " lacks " + Name);
}

TNettle Load()
{
    // Never unloaded: the hash is wanted again for the next file.
    void* const Library = dlopen(kNettle, RTLD_NOW | RTLD_LOCAL);
    if (!Library) {
        const char* const Why = dlerror();
        throw std::runtime_error(std::string("SHA-256 needs nettle's ") + kNettle + ", which cannot be loaded" +
                                 (Why ? std::string(": ") + Why : std::string()));
    }
    TNettle Nettle{};
    Find(Library, "nettle_sha256_init", Nettle.Init);
    Find(Library, "nettle_sha256_update", Nettle.Update);
    Find(Library, "nettle_sha256_digest", Nettle.Digest);
    return Nettle;
}

const TNettle& Nettle()
{
    // Loaded again by the next hash if it failed.
    static const TNettle Loaded = Load();
    return Loaded;
}

} // namespace

TSha256::TSha256() : FState(std::make_unique<TState>())
{
    Nettle().Init(&FState->Context);
}

TSha256::~TSha256() = default;

void TSha256::Update(const void* Bytes, std::size_t Size)
{
    if (Size)
        Nettle().Update(&FState->Context, Size, static_cast<const std::uint8_t*>(Bytes));
}

std::array<std::uint8_t, 32> TSha256::Finish()
{
    std::array<std::uint8_t, 32> Digest{};
    // nettle's digest starts the next hash itself.
    Nettle().Digest(&FState->Context, Digest.size(), Digest.data());
    return Digest;
}
