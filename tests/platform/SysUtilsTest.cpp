/*
 * Checks the text and code that an EWin32Error carries, that RaiseLastWin32Error takes its code
 * from the last error, and how Format fills in its placeholders.
 */
#include "platform/SysUtils.h"

#include "platform/Windows.h"

#include <gtest/gtest.h>

namespace {

TEST(EWin32Error, MessageNamesTheCodeAndItsText)
{
    // File not found is 2 on both platforms.
    const EWin32Error Error(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Error.ErrorCode(), 2u);
    EXPECT_EQ(Error.Message(), "Win32 Error.  Code: 2.\n" + SysErrorMessage(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(SysErrorMessage(ERROR_FILE_NOT_FOUND).empty());
    // Code 0 means no error was recorded, so the text is a fixed one without a code.
    EXPECT_EQ(EWin32Error(0).Message(), "A Win32 API function failed");
}

TEST(RaiseLastWin32Error, CarriesTheLastError)
{
    SetLastError(ERROR_ACCESS_DENIED);
    try {
        RaiseLastWin32Error();
        FAIL() << "nothing raised";
    } catch (const EWin32Error& Error) {
        EXPECT_EQ(Error.ErrorCode(), ERROR_ACCESS_DENIED);
    }
}

TEST(Format, ReplacesEachPlaceholderInTurnAndLeavesArgumentsAlone)
{
    // Inserted text is not scanned again: the %s and %% inside the argument come out as they went
    // in.
    EXPECT_EQ(Format("DLL %s does not exist!", {"a%sb%%.dll"}), "DLL a%sb%%.dll does not exist!");
    EXPECT_EQ(Format("%s and %s, 100%%", {"x", "y"}), "x and y, 100%");
    // With the arguments used up, a further %s stays as written.
    EXPECT_EQ(Format("%s %s", {"only"}), "only %s");
    EXPECT_EQ(Format("trailing %", {}), "trailing %");
}

} // namespace
