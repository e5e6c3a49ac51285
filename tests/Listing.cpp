/*
 * Runs ListDLLExports on a file and gathers its rows, or the error it throws, into one TListing
 * for a test to compare. List first offers the file to KeepFixture, then counts the open handles
 * before and after the call, so a listing also checks for a leak. ThreeNamedExports gives tests a
 * small image spec to start from.
 */
#include "Listing.h"

#include "DllTools.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>

namespace {

// Keeps a copy of every regular file the tests list in the folder that
// VANTREL_FIXTURE_DIR names: the seed corpus of the fuzz target.
void KeepFixture(const std::filesystem::path& Path)
{
    static int Kept = 0;
    const char* Folder = std::getenv("VANTREL_FIXTURE_DIR");
    std::error_code Error;
    // A failed file_size returns the largest uintmax_t, so a file whose size cannot be read is
    // skipped like one above 1 MiB.
    if (!Folder || !std::filesystem::is_regular_file(Path, Error) || std::filesystem::file_size(Path, Error) > (1 << 20))
        return;
    const std::string Test = testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string Name = Test + "-" + std::to_string(++Kept) + ".dll";
    // Parameterized test names contain slashes, which would otherwise act as folders in the copy's
    // path.
    for (char& Byte : Name)
        if (!std::isalnum(static_cast<unsigned char>(Byte)) && Byte != '.' && Byte != '-')
            Byte = '_';
    std::filesystem::copy_file(Path, std::filesystem::path(Folder) / Name,
                               std::filesystem::copy_options::overwrite_existing, Error);
}

} // namespace

void PrintTo(const TRow& Row, std::ostream* Out)
{
    *Out << "{" << Row.Name << ", " << Row.Index << ", 0x" << std::hex << Row.Address << std::dec << "}";
}

TListing List(const std::filesystem::path& Path, std::optional<std::size_t> StopAfter,
              const std::function<void()>& DuringFirstCall)
{
    KeepFixture(Path);
    TListing Result;
    const std::size_t OpenBefore = OpenHandles();
    try {
        ListDLLExports(Path.string(), [&](const std::string& Name, std::int32_t Index, std::uintptr_t Address) {
            Result.Rows.push_back({Name, Index, Address});
            if (Result.Rows.size() == 1 && DuringFirstCall)
                DuringFirstCall();
            // The row is already stored here: a StopAfter of 2 answers true after row 1 and false
            // after row 2, and 0 still keeps one row.
            return !StopAfter || Result.Rows.size() < *StopAfter;
        });
    } catch (const EWin32Error& Error) {
        Result.Outcome = TOutcome::Win32Error;
        Result.ErrorCode = Error.ErrorCode();
        Result.Message = Error.Message();
    } catch (const DLLToolsError& Error) {
        Result.Outcome = TOutcome::DllToolsError;
        Result.ErrorCode = Error.ErrorCode();
        Result.Message = Error.Message();
    }
    // Counted after the handlers, so a listing that threw one of these errors is checked too.
    EXPECT_EQ(OpenHandles(), OpenBefore) << "the mapping of " << Path << " was not released";
    return Result;
}

TImageSpec ThreeNamedExports(bool Pe32Plus, std::uint32_t Base)
{
    TImageSpec Spec;
    Spec.Pe32Plus = Pe32Plus;
    Spec.Base = Base;
    Spec.Exports = {
        {"GetProcAddress", 0x1000},
        {"", 0x1010},  // ordinal only
        {"AddAtomA", 0x1A2B0},
        {"Zeta", 0x1020},
    };
    return Spec;
}

