#include "platform/Sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>
#include <vector>

namespace {

void Check(NTSTATUS Status)
{
    if (Status < 0)
        throw std::runtime_error("BCrypt: SHA-256 failed");
}

} // namespace

struct TSha256::TState {
    BCRYPT_ALG_HANDLE Algorithm = nullptr;
    BCRYPT_HASH_HANDLE Hash = nullptr;
    // Windows 7 allocates no hash object of its own: it is given one.
    std::vector<UCHAR> Object;

    ~TState()
    {
        if (Hash)
            BCryptDestroyHash(Hash);
        if (Algorithm)
            BCryptCloseAlgorithmProvider(Algorithm, 0);
    }

    void CreateHash()
    {
        Check(BCryptCreateHash(Algorithm, &Hash, Object.data(), static_cast<ULONG>(Object.size()), nullptr, 0, 0));
    }
};

TSha256::TSha256() : FState(std::make_unique<TState>())
{
    Check(BCryptOpenAlgorithmProvider(&FState->Algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0));
    DWORD ObjectSize = 0;
    ULONG Written = 0;
    Check(BCryptGetProperty(FState->Algorithm, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&ObjectSize),
                            sizeof ObjectSize, &Written, 0));
    FState->Object.resize(ObjectSize);
    FState->CreateHash();
}

TSha256::~TSha256() = default;

void TSha256::Update(const void* Bytes, std::size_t Size)
{
    // BCryptHashData takes a ULONG of bytes at a time.
    const auto* At = static_cast<const UCHAR*>(Bytes);
    while (Size) {
        const ULONG Piece = Size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(Size);
        Check(BCryptHashData(FState->Hash, const_cast<PUCHAR>(At), Piece, 0));
        At += Piece;
        Size -= Piece;
    }
}

std::array<std::uint8_t, 32> TSha256::Finish()
{
    std::array<std::uint8_t, 32> Digest{};
    Check(BCryptFinishHash(FState->Hash, Digest.data(), static_cast<ULONG>(Digest.size()), 0));
    BCryptDestroyHash(FState->Hash);
    FState->Hash = nullptr;
    FState->CreateHash();
    return Digest;
}
