#include "platform/SysUtils.h"

#include "platform/Windows.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(EWin32Error, MessageNamesTheCodeAndItsText)
{
    const EWin32Error Error(ENOENT);
    EXPECT_EQ(Error.ErrorCode(), static_cast<std::uint32_t>(ENOENT));
    EXPECT_EQ(Error.Message(), "Win32 Error.  Code: 2.\nNo such file or directory");
    EXPECT_EQ(EWin32Error(0).Message(), "A Win32 API function failed");
}

TEST(RaiseLastWin32Error, CarriesTheLastError)
{
    SetLastError(EACCES);
    try {
        RaiseLastWin32Error();
        FAIL() << "nothing raised";
    } catch (const EWin32Error& Error) {
        EXPECT_EQ(Error.ErrorCode(), static_cast<std::uint32_t>(EACCES));
    }
}

TEST(Format, ReplacesEachPlaceholderInTurnAndLeavesArgumentsAlone)
{
    EXPECT_EQ(Format("DLL %s does not exist!", {"a%sb%%.dll"}), "DLL a%sb%%.dll does not exist!");
    EXPECT_EQ(Format("%s and %s, 100%%", {"x", "y"}), "x and y, 100%");
    EXPECT_EQ(Format("%s %s", {"only"}), "only %s");
    EXPECT_EQ(Format("trailing %", {}), "trailing %");
}

} // namespace
