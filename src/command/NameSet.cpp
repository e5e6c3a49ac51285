/*
 * Keeps sets of values and names in open-addressed tables whose slots are chosen by keyed hashes,
 * the key being drawn at first use if none was given. A name goes in as a copy of its bytes while
 * the bounds on copies allow, otherwise as two hashes in parallel tables. Add only queues its
 * copies; the next lookup moves the queue into the table before probing. Nothing is ever removed,
 * so a probe may stop at the first free slot.
 */
#include "command/NameSet.h"

#include "platform/RandomKey.h"

#include <algorithm>

namespace {

std::uint64_t SplitMix(std::uint64_t& State)
{
    std::uint64_t Mixed = State += 0x9E3779B97F4A7C15u;
    Mixed = (Mixed ^ (Mixed >> 30)) * 0xBF58476D1CE4E5B9u;
    Mixed = (Mixed ^ (Mixed >> 27)) * 0x94D049BB133111EBu;
    return Mixed ^ (Mixed >> 31);
}

// Slots for Count entries, at most four fifths full.
std::size_t SlotsFor(std::size_t Count)
{
    return std::max<std::size_t>(16, Count + Count / 4 + 1);
}

} // namespace

TNameKey NameKey(std::uint64_t Random)
{
    // Braces evaluate from left to right, so Seed, Block and Final take the first, second and
    // third draw, and the same Random gives the same key again.
    return {kNameHashSeed ^ SplitMix(Random), kNameHashBlock ^ SplitMix(Random), kNameHashFinal ^ SplitMix(Random)};
}

std::size_t TValueSet::SlotOf(std::uint64_t Value) const
{
    return static_cast<std::size_t>(Mum(Value ^ FKey, FKey ^ kNameHashFinal) % FSlots.size());
}

void TValueSet::Reserve(std::size_t Count)
{
    // 0 stands for no key yet; setting the low bit keeps a drawn key from being 0.
    if (!FKey)
        FKey = RandomKey() | 1;
    std::vector<std::uint64_t, TBlockAllocator<std::uint64_t>> Old(SlotsFor(Count), 0);
    Old.swap(FSlots);
    FUsed = 0;
    for (const std::uint64_t Kept : Old)
        if (Kept)
            Insert(Kept - 1);
}

bool TValueSet::Insert(std::uint64_t Value)
{
    // The slots this keeps free are what ends the probe below. Reserve(16) makes 21 slots, of
    // which 21 / 5 * 4 = 16 may be used; the 17th value asks for room for 32 and gets 41 slots.
    if (FSlots.empty() || FUsed + 1 > FSlots.size() / 5 * 4)
        Reserve(std::max<std::size_t>(2 * FUsed, 16));
    std::size_t Slot = SlotOf(Value);
    while (FSlots[Slot] != 0 && FSlots[Slot] != Value + 1)
        Slot = Slot + 1 == FSlots.size() ? 0 : Slot + 1;
    if (FSlots[Slot] != 0)
        return false;
    FSlots[Slot] = Value + 1;
    ++FUsed;
    return true;
}

void TNameSet::SetKeys(std::uint64_t Random)
{
    FKey = NameKey(Random);
    // The other hash's key from the same draw, by further steps.
    std::uint64_t State = Random ^ 0x6A09E667F3BCC908u;
    FCheckKey = NameKey(SplitMix(State));
}

void TNameSet::Reserve(std::size_t Count)
{
    // The copies' table grows with them, up to its bound; the hashes'
    // table is sized for every name should the copies reach theirs.
    FHashedRoom = std::max(FHashedRoom, Count);
}

// Needs a table with a free slot: without slots the modulo divides by zero, and in a full table
// the search for an absent name never ends. Hash and size are compared before the bytes are read.
std::size_t TNameSet::CopySlot(std::string_view Name, std::uint64_t Hash) const
{
    std::size_t Slot = static_cast<std::size_t>(Hash % FCopies.size());
    for (;; Slot = Slot + 1 == FCopies.size() ? 0 : Slot + 1) {
        const TCopy& Copy = FCopies[Slot];
        // An empty view may have no address at all, which memcmp and
        // memcpy must not get.
        if (Copy.Hash == 0 || (Copy.Hash == Hash && Copy.Size == Name.size() &&
                               (Name.empty() || std::memcmp(Copy.Bytes, Name.data(), Name.size()) == 0)))
            return Slot;
    }
}

TNameSet::TCopy TNameSet::Copied(std::string_view Name, std::uint64_t Hash)
{
    char* const Bytes = FBytes.Take(Name.size());
    // An empty view may have no address at all, which memcpy must not get.
    if (!Name.empty())
        std::memcpy(Bytes, Name.data(), Name.size());
    ++FCopiesUsed;
    FCopied += Name.size();
    return {Hash, Bytes, Name.size()};
}

void TNameSet::Add(std::string_view Name)
{
    if (!FKey)
        SetKeys(RandomKey());
    if (FCopied + Name.size() <= kMostCopied && FCopiesUsed < kMostCopiedNames) {
        if (FAdded.empty())
            FAdded.reserve(std::min(FHashedRoom, kMostCopiedNames));
        FAdded.push_back(Copied(Name, NameHash(Name, *FKey)));
    } else {
        Insert(Name);
    }
}

void TNameSet::IndexAdded()
{
    std::vector<TCopy, TBlockAllocator<TCopy>> Added;
    Added.swap(FAdded);
    // FCopiesUsed counts the queued names already, so one growth makes room for them all: 100
    // queued names and no table yet give SlotsFor(200), 251 slots.
    GrowCopies();
    for (const TCopy& Copy : Added)
        FCopies[CopySlot({Copy.Bytes, Copy.Size}, Copy.Hash)] = Copy;
}

void TNameSet::GrowCopies()
{
    std::vector<TCopy, TBlockAllocator<TCopy>> Old(SlotsFor(std::max<std::size_t>(2 * FCopiesUsed, 64)), TCopy{});
    Old.swap(FCopies);
    for (const TCopy& Copy : Old)
        if (Copy.Hash)
            FCopies[CopySlot({Copy.Bytes, Copy.Size}, Copy.Hash)] = Copy;
}

std::size_t TNameSet::HashedSlot(std::uint64_t Hash, std::uint32_t Check) const
{
    std::size_t Slot = static_cast<std::size_t>(Hash % FHashed.size());
    while (FHashed[Slot] != 0 && !(FHashed[Slot] == Hash && FChecks[Slot] == Check))
        Slot = Slot + 1 == FHashed.size() ? 0 : Slot + 1;
    return Slot;
}

void TNameSet::GrowHashed(std::size_t Count)
{
    // Until the swaps these hold the new, empty tables, afterwards the old ones. Both have one
    // size, since a slot number serves for a hash and its check alike.
    std::vector<std::uint64_t, TBlockAllocator<std::uint64_t>> OldHashed(SlotsFor(Count), 0);
    std::vector<std::uint32_t, TBlockAllocator<std::uint32_t>> OldChecks(OldHashed.size(), 0);
    OldHashed.swap(FHashed);
    OldChecks.swap(FChecks);
    for (std::size_t At = 0; At < OldHashed.size(); ++At)
        if (OldHashed[At]) {
            const std::size_t Slot = HashedSlot(OldHashed[At], OldChecks[At]);
            FHashed[Slot] = OldHashed[At];
            FChecks[Slot] = OldChecks[At];
        }
}

std::uint64_t TNameSet::PrepareLookup(std::string_view Name)
{
    if (!FKey)
        SetKeys(RandomKey());
    // Must come before any probe: a name still queued would be missed, and Insert would take it
    // for new.
    if (!FAdded.empty()) [[unlikely]]
        IndexAdded();
    const std::uint64_t Hash = NameHash(Name, *FKey);
    return Hash;
}

bool TNameSet::Contains(std::string_view Name)
{
    const std::uint64_t Hash = PrepareLookup(Name);
    // FCopiesUsed is tested first because the table has no slots before the first copy.
    if (FCopiesUsed && FCopies[CopySlot(Name, Hash)].Hash)
        return true;
    if (!FHashedUsed)
        return false;
    const auto Check = static_cast<std::uint32_t>(NameHash(Name, FCheckKey));
    return FHashed[HashedSlot(Hash, Check)] != 0;
}

bool TNameSet::Insert(std::string_view Name)
{
    const std::uint64_t Hash = PrepareLookup(Name);
    if (FCopiesUsed && FCopies[CopySlot(Name, Hash)].Hash)
        return false;
    if (FCopied + Name.size() <= kMostCopied && FCopiesUsed < kMostCopiedNames) {
        // Not among the hashes: a name there was too large to copy when
        // it came, and would be still.
        if (FCopies.empty() || FCopiesUsed + 1 > FCopies.size() / 5 * 4)
            GrowCopies();
        // Looked up only after any growth, which moves entries; Copied does not touch the table,
        // so the slot stays right.
        const std::size_t Slot = CopySlot(Name, Hash);
        FCopies[Slot] = Copied(Name, Hash);
        return true;
    }
    const auto Check = static_cast<std::uint32_t>(NameHash(Name, FCheckKey));
    if (FHashed.empty() || FHashedUsed + 1 > FHashed.size() / 5 * 4)
        GrowHashed(std::max({FHashedRoom, 2 * FHashedUsed, std::size_t{1024}}));
    const std::size_t Slot = HashedSlot(Hash, Check);
    if (FHashed[Slot])
        return false;
    FHashed[Slot] = Hash;
    FChecks[Slot] = Check;
    ++FHashedUsed;
    return true;
}
