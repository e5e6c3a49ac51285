// The export hash analysts group samples by, as pefile's get_exphash()
// gives it: SHA-256 of the names, lowercased, in name table order, joined
// with commas; empty when the image names no export.
#pragma once

#include "DllTools.h"
#include "platform/Sha256.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

class TExportHasher {
public:
    TExportHasher() : FBuffer(new char[kBufferSize]) {}

    // Takes the next name in name table order.
    void Add(std::string_view Name);
    // The hash's hex digits, or empty when no name was added; starts over.
    std::string Finish();

private:
    // The lowered names and their commas go to the hash a buffer at a time:
    // a call into the library for each of a million names costs more than
    // hashing their bytes.
    static constexpr std::size_t kBufferSize = 64 * 1024;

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
