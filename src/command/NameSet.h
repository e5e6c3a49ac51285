// The sets of names and places that the .def writer's classifier keeps:
// which names were given a line, told apart by their bytes.
#pragma once

#include "command/BlockStorage.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

// The mixing step of a fast hash: the full 128-bit product of two words,
// its halves folded into one, and the words themselves.
inline std::uint64_t Mum(std::uint64_t A, std::uint64_t B)
{
#ifdef __SIZEOF_INT128__
    const unsigned __int128 Product = static_cast<unsigned __int128>(A) * B;
    const auto Low = static_cast<std::uint64_t>(Product);
    const auto High = static_cast<std::uint64_t>(Product >> 64);
#else
    // A 32-bit target has no 128-bit integer: the same product from four
    // 32-bit ones. Cross cannot overflow: (2^32-1)^2 + 2 (2^32-1) < 2^64.
    constexpr std::uint64_t kLow32 = 0xFFFFFFFFu;
    const std::uint64_t LowLow = (A & kLow32) * (B & kLow32), HighLow = (A >> 32) * (B & kLow32);
    const std::uint64_t LowHigh = (A & kLow32) * (B >> 32), HighHigh = (A >> 32) * (B >> 32);
    const std::uint64_t Cross = (LowLow >> 32) + (HighLow & kLow32) + LowHigh;
    const std::uint64_t Low = (Cross << 32) | (LowLow & kLow32);
    const std::uint64_t High = (HighLow >> 32) + (Cross >> 32) + HighHigh;
#endif
    return Low ^ High ^ A ^ B;
}

// The constants NameHash starts from; a key is mixed into each.
inline constexpr std::uint64_t kNameHashSeed = 0xA0761D6478BD642Fu;
inline constexpr std::uint64_t kNameHashBlock = 0xE7037ED1A0B428DBu;
inline constexpr std::uint64_t kNameHashFinal = 0x8EBC6AF09C88C6E3u;

// A key of NameHash: its constants, each mixed with words drawn from a
// random value. Every word a name's bytes are multiplied by holds a part
// of the key: a step whose factor is 0 or 1 would give the same result
// for any other word, and a file that could make one, by a word equal to
// a constant, could make names share a hash whatever the key.
struct TNameKey {
    std::uint64_t Seed;
    std::uint64_t Block;  // XORed into each 8-byte word multiplied
    std::uint64_t Final;
};

// The key drawn from Random (splitmix64's steps).
TNameKey NameKey(std::uint64_t Random);

// A name's 64-bit hash, 16 bytes a step: a crafted table may hand over
// gigabytes of distinct names, and a million short ones come to the walk's
// own cost unless each takes a multiply or two. With a key the file
// cannot know, its names do not crowd into one run of slots. Not 0.
inline std::uint64_t NameHash(std::string_view Name, const TNameKey& Key)
{
    const char* const From = Name.data();
    const std::size_t Size = Name.size();
    const auto Word = [From](std::size_t At) {
        std::uint64_t Value;
        std::memcpy(&Value, From + At, sizeof Value);
        return Value;
    };
    const auto Half = [From](std::size_t At) {
        std::uint32_t Value;
        std::memcpy(&Value, From + At, sizeof Value);
        return std::uint64_t{Value};
    };
    std::uint64_t Seed = Key.Seed ^ Size, First = 0, Second = 0;
    if (Size > 16) {
        std::size_t At = 0;
        for (; At + 16 < Size; At += 16)
            Seed = Mum(Word(At) ^ Key.Block, Word(At + 8) ^ Seed);
        // The last 16 bytes, overlapping those before.
        First = Word(Size - 16);
        Second = Word(Size - 8);
    } else if (Size >= 8) {
        First = Word(0);
        Second = Word(Size - 8);
    } else if (Size >= 4) {
        First = Half(0);
        Second = Half(Size - 4);
    } else if (Size) {
        const auto Byte = [From](std::size_t At) { return std::uint64_t{static_cast<unsigned char>(From[At])}; };
        First = Byte(0) << 16 | Byte(Size / 2) << 8 | Byte(Size - 1);
    }
    const std::uint64_t Hash = Mum(Mum(First ^ Key.Block, Second ^ Seed) ^ Key.Final, Size ^ Key.Block);
    return Hash ? Hash : 1;
}

// A set of 64-bit values, by open addressing, each kept as it is: a value
// is in only when it was inserted. Slots are chosen by a keyed mix, so
// that values a file chooses do not crowd into one run of them.
class TValueSet {
public:
    // Room for Count values without growing.
    void Reserve(std::size_t Count);
    // Whether Value is in; if not, it is from now on.
    bool Insert(std::uint64_t Value);

private:
    std::size_t SlotOf(std::uint64_t Value) const;

    // Value + 1, 0 marking a free slot: values below 2^64 - 1.
    std::vector<std::uint64_t, TBlockAllocator<std::uint64_t>> FSlots;
    std::size_t FUsed = 0;
    std::uint64_t FKey = 0;
};

// A set of names. Each name kept is compared by its bytes: two distinct
// names are never taken for one, whatever their hashes. The copies are
// kept up to kMostCopied bytes, past any real DLL's names; past that a
// crafted table of overlapping names, whose distinct names may add up to
// the square of its size, has its further names kept as 96 bits of two
// independent keyed hashes, which a file that cannot know the keys does
// not make two names share but by a chance of 2^-96 a pair.
class TNameSet {
public:
    // Keys drawn from the system's random source, at the first name; or,
    // for a test that makes names collide, from Random.
    TNameSet() = default;
    explicit TNameSet(std::uint64_t Random) { SetKeys(Random); }

    // Room for Count names without growing the table of hashes.
    void Reserve(std::size_t Count);
    // Whether Name is in; if not, it is from now on.
    bool Insert(std::string_view Name);
    bool Contains(std::string_view Name);
    // Name, known to be none of those in, is from now on: kept without a
    // lookup, and looked up only once Insert or Contains is called (names
    // in a linker's order, none of which can repeat, cost no table).
    void Add(std::string_view Name);

    // The bytes the copies take: at most kMostCopied (and one name).
    std::size_t CopiedBytes() const { return FCopied; }
    static constexpr std::size_t kMostCopied = std::size_t{48} << 20;
    // And the most names copied.
    static constexpr std::size_t kMostCopiedNames = std::size_t{1} << 20;

private:
    struct TCopy {
        std::uint64_t Hash;  // 0: a free slot
        const char* Bytes;
        std::size_t Size;
    };
    void SetKeys(std::uint64_t Random);
    // Before a lookup: the keys drawn, the names Add kept indexed; Name's
    // hash.
    std::uint64_t PrepareLookup(std::string_view Name);
    // The slot of Name's copy, or the free one where it would go.
    std::size_t CopySlot(std::string_view Name, std::uint64_t Hash) const;
    void GrowCopies();
    // Puts the names Add kept into the table of copies.
    [[gnu::noinline]] void IndexAdded();
    // Copies Name, of that hash, into the bytes kept; its entry.
    TCopy Copied(std::string_view Name, std::uint64_t Hash);
    // The slot of the hashes, or the free one where they would go.
    std::size_t HashedSlot(std::uint64_t Hash, std::uint32_t Check) const;
    void GrowHashed(std::size_t Count);

    std::optional<TNameKey> FKey;
    TNameKey FCheckKey{};
    std::vector<TCopy, TBlockAllocator<TCopy>> FCopies;
    std::size_t FCopiesUsed = 0;  // in the table, and added
    std::vector<TCopy, TBlockAllocator<TCopy>> FAdded;
    TByteBlocks FBytes;
    std::size_t FCopied = 0;
    // The names not copied: a hash each, and 32 bits of the other.
    std::vector<std::uint64_t, TBlockAllocator<std::uint64_t>> FHashed;
    std::vector<std::uint32_t, TBlockAllocator<std::uint32_t>> FChecks;
    std::size_t FHashedUsed = 0;
    std::size_t FHashedRoom = 0;  // what Reserve asked for
};
