// What the kernel stand-in does alike on both platforms; each platform's
// own cases are in its folder.
#include "platform/Windows.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// As on Windows, the last error is the thread's own: neither a thread's
// SetLastError nor a failing call on it changes another thread's, and each
// sees its own. Between a thread's SetLastError and its GetLastError the two
// threads wait for each other by spinning, with no call that could set it.
TEST(LastError, IsTheThreadsOwn)
{
    TTempDir Dir;
    const std::string Missing = (Dir / "no such folder" / "file.dll").string();
    std::atomic<int> Step{0};
    auto WaitFor = [&Step](int Wanted) {
        while (Step.load() < Wanted) {
        }
    };

    DWORD OtherSees = 0;
    DWORD OtherFailed = 0;
    bool OtherFound = true;
    std::thread Other([&] {
        SetLastError(ERROR_ACCESS_DENIED);
        Step = 1;
        WaitFor(2);  // this thread's set first, then the main thread's
        OtherSees = GetLastError();
        OtherFound = FileExists(Missing);
        OtherFailed = GetLastError();
        Step = 3;
    });
    WaitFor(1);
    SetLastError(ERROR_INVALID_INDEX);
    Step = 2;
    WaitFor(3);  // the other thread's set, and its failing call
    const DWORD MainSees = GetLastError();
    Other.join();

    EXPECT_EQ(MainSees, ERROR_INVALID_INDEX);
    EXPECT_EQ(OtherSees, ERROR_ACCESS_DENIED);
    EXPECT_FALSE(OtherFound);
    EXPECT_NE(OtherFailed, ERROR_ACCESS_DENIED);
    EXPECT_NE(OtherFailed, 0u);
    // A failing call sets this thread's too.
    EXPECT_FALSE(FileExists(Missing));
    EXPECT_EQ(GetLastError(), OtherFailed);
}

} // namespace
