// The export hash analysts group samples by, as pefile's get_exphash()
// gives it: SHA-256 of the names, lowercased, in name table order, joined
// with commas; empty when the image names no export.
#pragma once

#include "DllTools.h"
#include "WordBytes.h"
#include "platform/Sha256.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

class TExportHasher {
public:
    TExportHasher() : FBuffer(new char[kBufferSize]) {}
    TExportHasher(const TExportHasher&) = delete;
    TExportHasher& operator=(const TExportHasher&) = delete;

    // Takes the next name in name table order.
    void Add(std::string_view Name)
    {
        // Nearly every name: it and its comma fit in the buffer.
        if (kBufferSize - FUsed <= Name.size()) [[unlikely]]
            return AddAfterDrain(Name);
        if (FAny)
            FBuffer[FUsed++] = ',';
        FAny = true;
        PutName(FBuffer.get() + FUsed, Name);
        FUsed += Name.size();
    }
    // The hash's hex digits, or empty when no name was added; starts over.
    std::string Finish();

private:
    // The names and their commas go to the hash a buffer at a time, lowered
    // a word at a time: a call into the library for each of a million
    // names costs more than hashing their bytes.
    static constexpr std::size_t kBufferSize = 256 * 1024;

    // Add, once the buffer is full: a name may be longer than a buffer.
    [[gnu::noinline]] void AddAfterDrain(std::string_view Name);
    // Lowers the buffer's names and hashes them.
    void Drain();

    TSha256 FSha;
    bool FAny = false;
    std::unique_ptr<char[]> FBuffer;
    std::size_t FUsed = 0;
};

// Hashes the named exports of a walk.
class TExportHashVisitor : public TExportVisitor {
public:
    bool Export(const TExportEntry& Entry) override
    {
        if (Entry.Named)
            Hasher.Add(Entry.Name);
        return true;
    }
    TExportHasher Hasher;
};
