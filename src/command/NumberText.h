// The command's number writers: the texts of the rows' numbers and of the
// other forms' numbers, written into the output's room. Plain loops: a
// listing's time goes to reading and copying its names, and word-at-a-time
// writers bought none of it on real DLLs (docs/benchmarks.md).
#pragma once

#include <cstddef>
#include <cstdint>

// Value in decimal at Out; answers the end of what it wrote.
inline constexpr std::size_t kMostDecimalSize = 10;
inline char* PutDecimal(char* Out, std::uint32_t Value)
{
    char Digits[kMostDecimalSize];
    std::size_t Count = 0;
    do {
        Digits[Count++] = static_cast<char>('0' + Value % 10);
        Value /= 10;
    } while (Value);
    while (Count)
        *Out++ = Digits[--Count];
    return Out;
}

// The address as 8 uppercase hex digits and the index in decimal, as the
// rows show them, written at Out; each answers the end of what it wrote.
inline constexpr std::size_t kAddressTextSize = 8;
inline constexpr std::size_t kMostIndexTextSize = 11;  // "-2147483648"

inline char* WriteAddressText(char* Out, std::uint32_t Address)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    for (std::size_t Digit = kAddressTextSize; Digit-- > 0; Address >>= 4)
        Out[Digit] = Hex[Address & 0xF];
    return Out + kAddressTextSize;
}

inline char* WriteIndexText(char* Out, std::int32_t Index)
{
    auto Value = static_cast<std::uint32_t>(Index);
    if (Index < 0) {
        *Out++ = '-';
        Value = 0u - Value;
    }
    return PutDecimal(Out, Value);
}
