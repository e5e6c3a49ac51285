#include "platform/Sha256.h"

#include <openssl/evp.h>

#include <new>
#include <stdexcept>

struct TSha256::TState {
    EVP_MD_CTX* Context = nullptr;
    ~TState() { EVP_MD_CTX_free(Context); }
};

namespace {

void Check(int Result)
{
    if (Result != 1)
        throw std::runtime_error("libcrypto: SHA-256 failed");
}

} // namespace

TSha256::TSha256() : FState(std::make_unique<TState>())
{
    FState->Context = EVP_MD_CTX_new();
    if (!FState->Context)
        throw std::bad_alloc();
    Check(EVP_DigestInit_ex(FState->Context, EVP_sha256(), nullptr));
}

TSha256::~TSha256() = default;

void TSha256::Update(const void* Bytes, std::size_t Size)
{
    if (Size)
        Check(EVP_DigestUpdate(FState->Context, Bytes, Size));
}

std::array<std::uint8_t, 32> TSha256::Finish()
{
    std::array<std::uint8_t, 32> Digest{};
    unsigned int Size = 0;
    Check(EVP_DigestFinal_ex(FState->Context, Digest.data(), &Size));
    Check(EVP_DigestInit_ex(FState->Context, EVP_sha256(), nullptr));
    return Digest;
}
