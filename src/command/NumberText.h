// The command's number writers: the texts of the rows' numbers and of the
// other forms' numbers, written into the output's room, for listings of a
// million rows.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The address as 8 uppercase hex digits and the index in decimal, as the
// rows show them, written at Out; each answers the end of what it wrote.
inline constexpr std::size_t kAddressTextSize = 8;
inline constexpr std::size_t kMostIndexTextSize = 11;  // "-2147483648"

inline char* WriteAddressText(char* Out, std::uint32_t Address)
{
    // Each nibble into a byte of its own, the first digit in the top byte.
    std::uint64_t Nibbles = Address;
    Nibbles = ((Nibbles & 0xFFFF0000u) << 16) | (Nibbles & 0xFFFFu);
    Nibbles = ((Nibbles & 0x0000FF000000FF00u) << 8) | (Nibbles & 0x000000FF000000FFu);
    Nibbles = ((Nibbles & 0x00F000F000F000F0u) << 4) | (Nibbles & 0x000F000F000F000Fu);
    // '0' + n, and 7 more where n is 10 or above, to reach 'A'.
    const std::uint64_t Letters = ((Nibbles + 0x0606060606060606u) >> 4) & 0x0101010101010101u;
    std::uint64_t Digits = Nibbles + 0x3030303030303030u + Letters * 7;
    Digits = __builtin_bswap64(Digits);
    std::memcpy(Out, &Digits, sizeof Digits);
    return Out + kAddressTextSize;
}

inline char* WriteIndexText(char* Out, std::int32_t Index)
{
    static constexpr char Pairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                             "4041424344454647484950515253545556575859606162636465666768697071727374757677787980"
                             "81828384858687888990919293949596979899";
    auto Value = static_cast<std::uint32_t>(Index);
    if (Index < 0) {
        *Out++ = '-';
        Value = 0u - Value;
    }
    // The number of digits from the number of bits: log10(2) is about
    // 1233 / 4096, and one comparison mends the estimate. Zero counts as
    // one, which has as many digits.
    static constexpr std::uint32_t Powers[] = {1,      10,      100,      1000,      10000,
                                               100000, 1000000, 10000000, 100000000, 1000000000};
    const std::uint32_t NonZero = Value | 1;
    const auto Estimate = static_cast<std::size_t>(std::bit_width(NonZero) * 1233 >> 12);
    const std::size_t Length = Estimate + (NonZero >= Powers[Estimate]);
    char* const End = Out + Length;
    char* Digit = End;
    for (; Value >= 100; Value /= 100) {
        Digit -= 2;
        std::memcpy(Digit, Pairs + Value % 100 * 2, 2);
    }
    if (Value >= 10)
        std::memcpy(Digit - 2, Pairs + Value * 2, 2);
    else
        Digit[-1] = static_cast<char>('0' + Value);
    return End;
}

// Value in decimal, by the writer of indices.
inline constexpr std::size_t kMostDecimalSize = 10;
inline char* PutDecimal(char* Out, std::uint32_t Value)
{
    if (Value <= INT32_MAX)
        return WriteIndexText(Out, static_cast<std::int32_t>(Value));
    Out = WriteIndexText(Out, static_cast<std::int32_t>(Value / 10));
    *Out++ = static_cast<char>('0' + Value % 10);
    return Out;
}
