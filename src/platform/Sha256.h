// SHA-256 from a library of the system's: nettle on Linux, loaded by the
// first hash; CNG (BCrypt) on Windows. Raises std::runtime_error when the
// library cannot be loaded or refuses, which it does not for this algorithm.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class TSha256 {
public:
    TSha256();
    ~TSha256();
    TSha256(const TSha256&) = delete;
    TSha256& operator=(const TSha256&) = delete;

    void Update(const void* Bytes, std::size_t Size);
    // The digest of everything given since construction or the last
    // Finish, which starts a new hash.
    std::array<std::uint8_t, 32> Finish();

private:
    struct TState;
    std::unique_ptr<TState> FState;
};

// The digest as 64 lowercase hex digits, as sha256sum prints it.
inline std::string Sha256Hex(const std::array<std::uint8_t, 32>& Digest)
{
    constexpr char Digits[] = "0123456789abcdef";
    std::string Text;
    for (const std::uint8_t Byte : Digest) {
        Text += Digits[Byte >> 4];
        Text += Digits[Byte & 0xF];
    }
    return Text;
}
