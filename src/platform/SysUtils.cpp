/*
 * Builds the exceptions' messages, raises them for OS errors and failed assertions, and fills in
 * text patterns.
 */
#include "platform/SysUtils.h"

#include "platform/Windows.h"

#include <utility>

Exception::Exception(std::string Message, int HelpContext)
    : FMessage(std::move(Message)), FHelpContext(HelpContext)
{
}

namespace {

std::string Win32ErrorMessage(std::uint32_t ErrorCode)
{
    // Zero means no error was recorded, so the system's text for it would describe a success.
    if (ErrorCode == 0)
        return "A Win32 API function failed";
    return "Win32 Error.  Code: " + std::to_string(ErrorCode) + ".\n" + SysErrorMessage(ErrorCode);
}

} // namespace

EWin32Error::EWin32Error(std::uint32_t ErrorCode)
    : Exception(Win32ErrorMessage(ErrorCode)), FErrorCode(ErrorCode)
{
}

void RaiseLastWin32Error()
{
    throw EWin32Error(GetLastError());
}

void RaiseWin32Error(std::uint32_t ErrorCode)
{
    SetLastError(ErrorCode);
    throw EWin32Error(ErrorCode);
}

void Assert(bool Condition)
{
    if (!Condition)
        throw EAssertionFailed("Assertion failure");
}

std::string Format(std::string_view Pattern, std::initializer_list<std::string_view> Args)
{
    std::string Result;
    Result.reserve(Pattern.size());
    auto Arg = Args.begin();
    for (std::size_t I = 0; I < Pattern.size(); ++I) {
        // A % at the very end is copied as it stands, which keeps the read of Pattern[I + 1] in
        // range.
        if (Pattern[I] != '%' || I + 1 == Pattern.size()) {
            Result += Pattern[I];
            continue;
        }
        const char Spec = Pattern[I + 1];
        // With no argument left, %s stays as written: "%s-%s%%" with the one argument "x" gives
        // "x-%s%".
        if (Spec == 's' && Arg != Args.end()) {
            Result += *Arg++;
            ++I;
        } else if (Spec == '%') {
            Result += '%';
            ++I;
        } else {
            Result += '%';
        }
    }
    return Result;
}
