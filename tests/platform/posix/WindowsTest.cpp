/*
 * Checks the POSIX side of the Windows calls: where GetSystemDirectoryA points, which paths
 * FileExists accepts and with what error, and the system's message texts. The folder tests steer
 * the answer through HOME and WINEPREFIX, which TScopedEnv sets and restores, and use temporary
 * folders so that the user's own files play no part.
 */
#include "platform/Windows.h"

#include "PeImageBuilder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace {

// Sets an environment variable for one test and puts the old value back.
class TScopedEnv {
public:
    TScopedEnv(const char* Name, const char* Value) : FName(Name)
    {
        // The old value is copied before the variable changes, since getenv's pointer may not
        // outlive that. FHadOld tells a variable that was unset from one that was empty.
        if (const char* Old = std::getenv(Name))
            FOld = Old, FHadOld = true;
        // A null Value removes the variable for the scope.
        if (Value)
            setenv(Name, Value, 1);
        else
            unsetenv(Name);
    }
    ~TScopedEnv()
    {
        if (FHadOld)
            setenv(FName.c_str(), FOld.c_str(), 1);
        else
            unsetenv(FName.c_str());
    }

private:
    std::string FName, FOld;
    bool FHadOld = false;
};

std::string SystemDirectory()
{
    char Buffer[256] = {};
    GetSystemDirectoryA(Buffer, sizeof Buffer);
    return Buffer;
}

TEST(GetSystemDirectoryA, IsTheWinePrefixSystem32WhenItExistsElseHome)
{
    TTempDir Home;
    TTempDir Prefix;
    // Declared after the folders, so HOME is put back before they are deleted.
    TScopedEnv SetHome("HOME", Home.Path().c_str());
    {
        TScopedEnv NoPrefix("WINEPREFIX", nullptr);
        EXPECT_EQ(SystemDirectory(), Home.Path().string());
        // The same call now answers differently: the folder is looked for anew each time, not
        // remembered.
        std::filesystem::create_directories(Home / ".wine/drive_c/windows/system32");
        EXPECT_EQ(SystemDirectory(), (Home / ".wine/drive_c/windows/system32").string());
    }
    {
        TScopedEnv SetPrefix("WINEPREFIX", Prefix.Path().c_str());
        // The prefix has no system32 yet: home, not ~/.wine.
        EXPECT_EQ(SystemDirectory(), Home.Path().string());
        std::filesystem::create_directories(Prefix / "drive_c/windows/system32");
        EXPECT_EQ(SystemDirectory(), (Prefix / "drive_c/windows/system32").string());
    }
}

TEST(GetSystemDirectoryA, ReportsTheSizeNeededAndWritesNothingWhenTheBufferIsSmall)
{
    TTempDir Home;
    TScopedEnv SetHome("HOME", Home.Path().c_str());
    TScopedEnv NoPrefix("WINEPREFIX", nullptr);
    char Buffer[4] = {'x', 'x', 'x', 'x'};
    // The size needed counts the terminating null, hence the 1 added to the path's length.
    EXPECT_EQ(GetSystemDirectoryA(Buffer, sizeof Buffer), Home.Path().string().size() + 1);
    EXPECT_EQ(std::string(Buffer, 4), "xxxx");
}

TEST(FileExists, AcceptsFilesOnly)
{
    TTempDir Dir;
    std::ofstream(Dir / "file.dll") << "x";
    EXPECT_TRUE(FileExists((Dir / "file.dll").string()));
    // Cleared first, so the error checked below must come from the FileExists call.
    SetLastError(0);
    EXPECT_FALSE(FileExists(Dir.Path().string()));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    EXPECT_FALSE(FileExists((Dir / "absent.dll").string()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENOENT));
}

TEST(SysErrorMessage, GivesTheSystemText)
{
    EXPECT_EQ(SysErrorMessage(ENOENT), "No such file or directory");
}

} // namespace
