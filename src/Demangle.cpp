#include "Demangle.h"

#include "platform/MicrosoftDemangle.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>

namespace {

// MSVC itself never writes a decorated name longer than this; the
// demanglers recurse once per nesting level, so a crafted name of
// megabytes is not given to them.
constexpr std::size_t kMostMangledBytes = 4096;

struct TFree {
    void operator()(char* Text) const { std::free(Text); }
};

} // namespace

std::string UndecoratedName(std::string_view Name)
{
    if (Name.size() > kMostMangledBytes)
        return {};
    if (Name.starts_with("?"))
        return MicrosoftUndecoratedName(std::string(Name));
    if (Name.starts_with("_Z")) {
        // The GNU demangler, as c++filt has it; in the C++ runtime of both
        // platforms.
        int Status = 0;
        const std::unique_ptr<char, TFree> Text(abi::__cxa_demangle(std::string(Name).c_str(), nullptr, nullptr, &Status));
        if (Status == 0 && Text)
            return Text.get();
    }
    return {};
}
