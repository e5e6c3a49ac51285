// What only a POSIX system has: FIFOs, devices, symlink loops, file modes.
#include "DllTools.h"

#include "Listing.h"
#include "platform/Windows.h"
#include "platform/posix/SpecialFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Special files: each is answered at once with an error, never a hang.
TEST(ListDLLExports, SpecialFilesFailAtOnce)
{
    TTempDir Dir;
    const auto [Fifo, Loop, Empty, Sparse] = MakeSpecialFiles(Dir.Path());
    const struct {
        std::filesystem::path Path;
        TOutcome Outcome;
        DWORD Error;
    } Cases[] = {
        {Fifo, TOutcome::Win32Error, ERROR_NOT_SUPPORTED},
        {"/dev/zero", TOutcome::Win32Error, ERROR_NOT_SUPPORTED},
        {Dir.Path(), TOutcome::DllToolsError, ERROR_DIRECTORY},
        {Loop, TOutcome::DllToolsError, ELOOP},
        {Empty, TOutcome::Win32Error, ERROR_BAD_EXE_FORMAT},
        // A 32-bit process has no room for a 4 GiB file's range, and says so
        // before it reads the headers, as for a 4 GiB image in DllToolsTest.
        {Sparse, TOutcome::Win32Error, sizeof(void*) == 4 ? DWORD{ERROR_NOT_ENOUGH_MEMORY} : DWORD{ERROR_BAD_EXE_FORMAT}},
    };
    for (const auto& Case : Cases) {
        const TListing Listing = List(Case.Path);
        EXPECT_EQ(Listing.Outcome, Case.Outcome) << Case.Path << ": " << Listing.Message;
        if (Case.Error) {
            EXPECT_EQ(Listing.ErrorCode, Case.Error) << Case.Path;
        }
        EXPECT_TRUE(Listing.Rows.empty());
    }
}

TEST(ListDLLExports, UnreadableFileGivesAccessDenied)
{
    TTempDir Dir;
    const auto Path = BuildImage(ThreeNamedExports(false, 1)).WriteTo(Dir / "locked.dll");
    ASSERT_EQ(chmod(Path.c_str(), 0), 0);
    ASSERT_EQ(chmod(Dir.Path().c_str(), 0755), 0);
    // Root reads any file: try as an ordinary user in a child process.
    const pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        try {
            ListDLLExports(Path.string(), [](const std::string&, std::int32_t, std::uintptr_t) { return true; });
        } catch (const EWin32Error& Error) {
            _exit(Error.ErrorCode() == ERROR_ACCESS_DENIED ? 0 : 3);
        } catch (...) {
            _exit(4);
        }
        _exit(5);
    }
    int Status = 0;
    ASSERT_EQ(waitpid(Child, &Status, 0), Child);
    ASSERT_TRUE(WIFEXITED(Status));
    EXPECT_EQ(WEXITSTATUS(Status), 0) << "2: could not drop root, 3: other OS error, 4: other exception, 5: listed";
}

} // namespace
