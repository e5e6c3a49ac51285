/*
 * Computes SHA-256 with Windows' CNG. The constructor opens the algorithm, asks how much memory a
 * hash object takes and creates the hash in it. Update feeds that hash, and Finish takes the
 * digest and sets up a new hash, so the same TSha256 can go on to other data. The CNG functions
 * are reached through the table that BCrypt returns, and Check turns a failed status into an
 * exception.
 */
#include "platform/Sha256.h"

#include "platform/win32/SystemLibrary.h"

#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>
#include <vector>

namespace {

// An NTSTATUS is negative for warnings and errors, zero or more for success.
void Check(NTSTATUS Status)
{
    if (Status < 0)
        throw std::runtime_error("BCrypt: SHA-256 failed");
}

// CNG's functions, from bcrypt.dll in the system folder, loaded by the
// first hash: a run that hashes nothing never loads it.
struct TBCrypt {
    decltype(&BCryptOpenAlgorithmProvider) OpenAlgorithmProvider;
    decltype(&BCryptCloseAlgorithmProvider) CloseAlgorithmProvider;
    decltype(&BCryptGetProperty) GetProperty;
    decltype(&BCryptCreateHash) CreateHash;
    decltype(&BCryptHashData) HashData;
    decltype(&BCryptFinishHash) FinishHash;
    decltype(&BCryptDestroyHash) DestroyHash;
    // The function missing, or null.
    const char* Missing = nullptr;

    // Keeps the first name not found, for the message BCrypt throws.
    template <typename TFunction>
    void Find(TFunction& Function, const char* Name)
    {
        Function = reinterpret_cast<TFunction>(SystemLibrary::Function("bcrypt.dll", Name));
        if (!Function && !Missing)
            Missing = Name;
    }
};

const TBCrypt& BCrypt()
{
    static const TBCrypt Functions = [] {
        TBCrypt Found{};
        Found.Find(Found.OpenAlgorithmProvider, "BCryptOpenAlgorithmProvider");
        Found.Find(Found.CloseAlgorithmProvider, "BCryptCloseAlgorithmProvider");
        Found.Find(Found.GetProperty, "BCryptGetProperty");
        Found.Find(Found.CreateHash, "BCryptCreateHash");
        Found.Find(Found.HashData, "BCryptHashData");
        Found.Find(Found.FinishHash, "BCryptFinishHash");
        Found.Find(Found.DestroyHash, "BCryptDestroyHash");
        return Found;
    }();
    // Tested outside the initializer: the table is built once, and each later call throws again
    // without another search.
    if (Functions.Missing)
        throw std::runtime_error(std::string("bcrypt.dll (") + Functions.Missing +
                                 ") is missing from this Windows' system folder: no SHA-256");
    return Functions;
}

} // namespace

struct TSha256::TState {
    BCRYPT_ALG_HANDLE Algorithm = nullptr;
    BCRYPT_HASH_HANDLE Hash = nullptr;
    // Windows 7 allocates no hash object of its own: it is given one.
    std::vector<UCHAR> Object;

    // The hash goes before the algorithm it came from, and Object outlives both, as members are
    // destroyed after this body. A constructor that threw part way leaves null handles, which are
    // skipped.
    ~TState()
    {
        if (Hash)
            BCrypt().DestroyHash(Hash);
        if (Algorithm)
            BCrypt().CloseAlgorithmProvider(Algorithm, 0);
    }

    void CreateHash()
    {
        Check(BCrypt().CreateHash(Algorithm, &Hash, Object.data(), static_cast<ULONG>(Object.size()), nullptr, 0, 0));
    }
};

TSha256::TSha256() : FState(std::make_unique<TState>())
{
    Check(BCrypt().OpenAlgorithmProvider(&FState->Algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0));
    DWORD ObjectSize = 0;
    ULONG Written = 0;
    Check(BCrypt().GetProperty(FState->Algorithm, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&ObjectSize),
                            sizeof ObjectSize, &Written, 0));
    // Sized before the hash is created in it; a resize later could move the memory from under the
    // hash.
    FState->Object.resize(ObjectSize);
    FState->CreateHash();
}

TSha256::~TSha256() = default;

void TSha256::Update(const void* Bytes, std::size_t Size)
{
    // BCryptHashData takes a ULONG of bytes at a time.
    const auto* At = static_cast<const UCHAR*>(Bytes);
    while (Size) {
        // Pieces of at most 1 GiB: 2.5 GiB goes in as 1, 1 and 0.5.
        const ULONG Piece = Size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(Size);
        Check(BCrypt().HashData(FState->Hash, const_cast<PUCHAR>(At), Piece, 0));
        At += Piece;
        Size -= Piece;
    }
}

std::array<std::uint8_t, 32> TSha256::Finish()
{
    std::array<std::uint8_t, 32> Digest{};
    Check(BCrypt().FinishHash(FState->Hash, Digest.data(), static_cast<ULONG>(Digest.size()), 0));
    // A finished hash takes no more data. It is destroyed before its successor is created in the
    // same memory.
    BCrypt().DestroyHash(FState->Hash);
    // Cleared first, so that the destructor does not destroy the old hash again if CreateHash
    // throws.
    FState->Hash = nullptr;
    FState->CreateHash();
    return Digest;
}
