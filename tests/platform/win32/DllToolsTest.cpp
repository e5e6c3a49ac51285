// What only Windows has: devices named like files, and files that another
// program holds open without sharing them.
#include "DllTools.h"

#include "Listing.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>

namespace {

TEST(ListDLLExports, DevicesFailAtOnce)
{
    // Whether the file test sees a device name as a file, and which error
    // opening it gives (the console may be absent), differs between Windows
    // versions; either way nothing is listed and nothing waits on the device.
    for (const char* Device : {"NUL", "CON", "\\\\.\\NUL"}) {
        const TListing Listing = List(Device);
        EXPECT_NE(Listing.Outcome, TOutcome::Listed) << Device;
        if (Listing.Outcome == TOutcome::Win32Error) {
            EXPECT_NE(Listing.ErrorCode, 0u) << Device;
        }
        EXPECT_TRUE(Listing.Rows.empty());
    }
}

TEST(ListDLLExports, FolderAndEmptyFile)
{
    TTempDir Dir;
    const auto Empty = Dir / "empty.dll";
    std::ofstream(Empty).flush();
    EXPECT_EQ(List(Dir.Path()).Outcome, TOutcome::DllToolsError);
    const TListing Listing = List(Empty);
    EXPECT_EQ(Listing.Outcome, TOutcome::Win32Error);
    EXPECT_EQ(Listing.ErrorCode, static_cast<std::uint32_t>(ERROR_BAD_EXE_FORMAT));
}

TEST(ListDLLExports, FileHeldWithoutSharingGivesTheSharingViolation)
{
    TTempDir Dir;
    const auto Path = BuildImage(ThreeNamedExports(false, 1)).WriteTo(Dir / "held.dll");
    HANDLE Held = CreateFileA(Path.string().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(Held, INVALID_HANDLE_VALUE);
    const TListing Listing = List(Path);
    CloseHandle(Held);
    EXPECT_EQ(Listing.Outcome, TOutcome::Win32Error);
    EXPECT_EQ(Listing.ErrorCode, static_cast<std::uint32_t>(ERROR_SHARING_VIOLATION)) << Listing.Message;
    EXPECT_EQ(List(Path).Rows.size(), 3u) << "once released, the file lists";
}

} // namespace
