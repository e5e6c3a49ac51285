// Names in linker order: linkers sort an export name table by the names'
// bytes, each read unsigned, a name before the longer ones it starts
// (strcmp's order), so that a loader can find a name by a binary search.
// The readers that take a DLL's names as they come rely on that order
// while it holds, and keep the names to sort them from the first that
// breaks it.
#pragma once

#include "WordBytes.h"

#include <cstddef>
#include <string_view>

// Where a name stands against the one before it in a name table.
enum class TLinkerOrder : signed char {
    InOrder = -1,    // after it: the order holds
    Again = 0,       // the same name once more
    OutOfOrder = 1,  // before it: the table is not in a linker's order
};

struct TNameStep {
    TLinkerOrder Order;
    // How many bytes the two names share at their start: those a copy of
    // the name over the one before need not write again.
    std::size_t Shared;
};

// Name against Before, the name ahead of it in the table; a word at a
// time, without a library call, for the million names a DLL may hold.
[[gnu::always_inline]] inline TNameStep StepInLinkerOrder(std::string_view Before, std::string_view Name)
{
    const std::size_t Shared = SharedStartSize(Before, Name);
    // CompareFrom's -1, 0 and 1 are the order's values.
    return {static_cast<TLinkerOrder>(CompareFrom(Before, Name, Shared)), Shared};
}
