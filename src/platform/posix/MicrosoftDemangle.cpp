/*
 * Copies the text LLVM's demangler returns into a string, empty on failure.
 */
#include "platform/MicrosoftDemangle.h"

#include <llvm/Demangle/Demangle.h>

#include <cstdlib>
#include <memory>

std::string MicrosoftUndecoratedName(const std::string& Name)
{
    // LLVM's demangler, the one llvm-undname uses.
    int Status = 0;
    // The demangler allocates its result with malloc, hence the free.
    std::unique_ptr<char, decltype(&std::free)> Text(
        llvm::microsoftDemangle(Name.c_str(), nullptr, nullptr, nullptr, &Status), &std::free);
    if (Status != llvm::demangle_success || !Text)
        return {};
    return Text.get();
}
