// The runtime's exception classes and the few string helpers the program
// needs around them.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>

// Base of every exception the program raises: a message and a help context.
class Exception : public std::exception {
public:
    explicit Exception(std::string Message, int HelpContext = 0);

    const std::string& Message() const noexcept { return FMessage; }
    int HelpContext() const noexcept { return FHelpContext; }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    std::string FMessage;
    int FHelpContext;
};

// An OS call failed; carries the OS error code that was current then.
class EWin32Error : public Exception {
public:
    explicit EWin32Error(std::uint32_t ErrorCode);
    std::uint32_t ErrorCode() const noexcept { return FErrorCode; }

private:
    std::uint32_t FErrorCode;
};

// A precondition that only a programming error can break did not hold.
class EAssertionFailed : public Exception {
public:
    using Exception::Exception;
};

// Raises EWin32Error with the calling thread's last OS error.
[[noreturn]] void RaiseLastWin32Error();

// Raises EWin32Error with the given code, after making it the last OS error.
[[noreturn]] void RaiseWin32Error(std::uint32_t ErrorCode);

// Raises EAssertionFailed("Assertion failure") when Condition is false.
void Assert(bool Condition);

// Replaces each %s of Pattern by the next argument, unchanged; %% gives %.
// The arguments are never read as patterns themselves.
std::string Format(std::string_view Pattern, std::initializer_list<std::string_view> Args);
