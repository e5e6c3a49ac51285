// The stand-ins on Windows are the kernel's own calls.
#include "platform/Windows.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>

namespace {

std::string Lower(std::string Text)
{
    // Taken as unsigned char because std::tolower is undefined for negative values, which a plain
    // char above 127 may have.
    std::transform(Text.begin(), Text.end(), Text.begin(), [](unsigned char C) { return std::tolower(C); });
    return Text;
}

TEST(GetSystemDirectoryA, IsTheWindowsSystem32Folder)
{
    char Buffer[256] = {};
    const UINT Length = GetSystemDirectoryA(Buffer, sizeof Buffer);
    ASSERT_GT(Length, 0u);
    // On success the length leaves out the terminating null.
    EXPECT_EQ(Length, std::string(Buffer).size());
    // Compared in lower case, since the folder's spelling may be System32 or system32.
    EXPECT_TRUE(Lower(Buffer).ends_with("\\system32")) << Buffer;
    EXPECT_TRUE(std::filesystem::is_directory(Buffer)) << Buffer;
}

TEST(GetSystemDirectoryA, ReportsTheSizeNeededWhenTheBufferIsSmall)
{
    char Full[256] = {};
    const UINT Length = GetSystemDirectoryA(Full, sizeof Full);
    char Small[4] = {};
    // When the buffer is too small the result does count the null: a 19-character path gives 20.
    EXPECT_EQ(GetSystemDirectoryA(Small, sizeof Small), Length + 1);
}

TEST(FileExists, AcceptsFilesOnly)
{
    TTempDir Dir;
    std::ofstream(Dir / "file.dll") << "x";
    EXPECT_TRUE(FileExists((Dir / "file.dll").string()));
    // Cleared so that ERROR_DIRECTORY can only come from the call below.
    SetLastError(0);
    EXPECT_FALSE(FileExists(Dir.Path().string()));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    EXPECT_FALSE(FileExists((Dir / "absent.dll").string()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(SysErrorMessage, GivesTheSystemTextWithoutItsLineBreak)
{
    const std::string Text = SysErrorMessage(ERROR_FILE_NOT_FOUND);
    ASSERT_FALSE(Text.empty());
    // Windows ends its message texts with a carriage return and a line feed; neither may be left.
    EXPECT_NE(Text.back(), '\n');
    EXPECT_NE(Text.back(), '\r');
    // Two codes must give two texts, which one fixed fallback text would not.
    EXPECT_NE(Text, SysErrorMessage(ERROR_ACCESS_DENIED));
}

} // namespace
