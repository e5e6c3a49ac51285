// Runs ListDLLExports on a file and records what it did: the rows, and the
// exception it ended with, if any.
#pragma once

#include "PeImageBuilder.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

struct TRow {
    std::string Name;
    std::int32_t Index;
    std::uintptr_t Address;
    bool operator==(const TRow&) const = default;
};

void PrintTo(const TRow& Row, std::ostream* Out);

enum class TOutcome { Listed, Win32Error, DllToolsError };

struct TListing {
    std::vector<TRow> Rows;
    TOutcome Outcome = TOutcome::Listed;
    std::uint32_t ErrorCode = 0;
    std::string Message;
};

// Lists Path and checks that no file stays open whichever way it ends. With
// StopAfter, the callback answers false at that row; DuringFirstCall runs
// inside the first callback.
TListing List(const std::filesystem::path& Path, std::optional<std::size_t> StopAfter = std::nullopt,
              const std::function<void()>& DuringFirstCall = {});

// Three named exports, named out of order, and one with only an ordinal.
TImageSpec ThreeNamedExports(bool Pe32Plus, std::uint32_t Base);
