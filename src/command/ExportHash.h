// The export hash analysts group samples by, as pefile's get_exphash()
// gives it: SHA-256 of the names, lowercased, in name table order, joined
// with commas; empty when the image names no export.
#pragma once

#include "DllTools.h"
#include "platform/Sha256.h"

#include <string>
#include <string_view>

class TExportHasher {
public:
    // Takes the next name in name table order.
    void Add(std::string_view Name);
    // The hash's hex digits, or empty when no name was added; starts over.
    std::string Finish();

private:
    TSha256 FSha;
    bool FAny = false;
    std::string FLowered;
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
