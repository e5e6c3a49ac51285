#include "platform/Imagehlp.h"

#include "TestFiles.h"
#include "platform/Mapped.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(MapAndLoad, SpecialFilesFailAtOnceWithTheirError)
{
    TTempDir Dir;
    const auto Loop = Dir / "loop.dll";
    std::filesystem::create_symlink(Loop, Loop);
    const struct {
        std::filesystem::path Path;
        DWORD Error;
    } Cases[] = {
        {Dir.Path(), ERROR_DIRECTORY},
        {"/dev/zero", ERROR_NOT_SUPPORTED},
        {Loop, ELOOP},
    };
    for (const auto& Case : Cases) {
        TMapped Mapped(Case.Path);
        EXPECT_FALSE(Mapped.Ok()) << Case.Path;
        EXPECT_EQ(Mapped.Error(), Case.Error) << Case.Path;
    }
}

} // namespace
