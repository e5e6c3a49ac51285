/*
 * Maps things by name that are no regular files, which must fail with their own error, and images
 * that arrive through a pipe. For the pipe, a writer thread feeds the bytes while MapAndLoadStream
 * reads them on the test's thread, and the result is compared with what was sent. The mappings are
 * released by destructors, whether or not they succeeded.
 */
#include "platform/Imagehlp.h"

#include "PeImageBuilder.h"
#include "TestFiles.h"
#include "platform/ImageFile.h"
#include "platform/Mapped.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace {

TEST(MapAndLoad, SpecialFilesFailAtOnceWithTheirError)
{
    TTempDir Dir;
    const auto Loop = Dir / "loop.dll";
    // The link points to itself, so following it never reaches a file and opening it gives ELOOP.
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

// Maps what a pipe gives, written into it by a thread of its own.
struct TStreamMapped {
    explicit TStreamMapped(const std::vector<std::uint8_t>& Bytes)
    {
        int Pipe[2];
        if (pipe(Pipe) != 0)
            throw std::runtime_error("cannot make a pipe");
        // A pipe holds a limited amount and a write beyond that waits for a reader, so writing
        // everything first and mapping afterwards would hang on a long stream. Bytes is captured
        // by reference, which holds because the thread is joined before the constructor returns.
        std::thread Writer([&] {
            for (std::size_t Done = 0; Done < Bytes.size();) {
                const ssize_t Wrote = write(Pipe[1], Bytes.data() + Done, Bytes.size() - Done);
                if (Wrote <= 0)
                    break;
                Done += static_cast<std::size_t>(Wrote);
            }
            // The reader sees the end of the stream only once the write end is closed.
            close(Pipe[1]);
        });
        Ok = MapAndLoadStream(Pipe[0], &Image) == TRUE;
        // Taken before the join and the close, so that neither can replace the mapping's error.
        Error = GetLastError();
        Writer.join();
        close(Pipe[0]);
    }
    ~TStreamMapped() { UnMapAndLoad(&Image); }
    LOADED_IMAGE Image;
    bool Ok;
    DWORD Error;
};

TEST(MapAndLoadStream, HoldsEveryByteOfTheStreamAndNothingPastIt)
{
    // An image, then a chunk's worth and more of zeros, which the mapping
    // does not store, then bytes that it must.
    TImageSpec Spec;
    Spec.Exports = {{"Only", 0x1000}};
    const TPeImage Built = BuildImage(Spec);
    std::vector<std::uint8_t> Bytes = Built.Bytes;
    Bytes.resize(Bytes.size() + 200 * 1024);
    // The values step by 7 modulo 256 (1, 8, 15 and so on) and run through all 256 before
    // repeating, so bytes shifted by less than that would show.
    for (int I = 0; I < 100 * 1024 + 17; ++I)
        Bytes.push_back(static_cast<std::uint8_t>(I * 7 + 1));

    TStreamMapped Mapped(Bytes);
    ASSERT_TRUE(Mapped.Ok) << Mapped.Error;
    EXPECT_EQ(Mapped.Image.SizeOfImage, Bytes.size());
    EXPECT_NE(ImageDirectoryEntryToData(&Mapped.Image, FALSE, IMAGE_DIRECTORY_ENTRY_EXPORT, nullptr),
              nullptr);

    std::vector<std::uint8_t> Read(Bytes.size());
    // Copied out before ImageEnsureMapped is asked for the whole range, so ImageReadMapped has to
    // supply the bytes itself, the long run of zeros included.
    ASSERT_TRUE(ImageReadMapped(&Mapped.Image, Mapped.Image.MappedAddress, Read.data(), Read.size()));
    EXPECT_TRUE(Read == Bytes);
    ASSERT_TRUE(ImageEnsureMapped(&Mapped.Image, Mapped.Image.MappedAddress, Bytes.size()));
    EXPECT_EQ(std::memcmp(Mapped.Image.MappedAddress, Bytes.data(), Bytes.size()), 0);

    // One byte past the stream is outside, as past the end of a file.
    const PUCHAR End = Mapped.Image.MappedAddress + Bytes.size();
    // Four of the five bytes lie inside; the one past the end is enough to refuse the range.
    EXPECT_FALSE(ImageEnsureMapped(&Mapped.Image, End - 4, 5));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
    std::uint8_t Byte;
    EXPECT_FALSE(ImageReadMapped(&Mapped.Image, End, &Byte, 1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
}

TEST(MapAndLoadStream, ShortOrEmptyStreamsAreNoImage)
{
    TImageSpec Spec;
    Spec.Exports = {{"Only", 0x1000}};
    const TPeImage Built = BuildImage(Spec);
    const std::size_t OpenBefore = OpenHandles();
    // The last size ends 8 bytes into the section table, inside its first 40-byte header: what
    // comes before is whole, yet the stream must be refused.
    for (const std::size_t Size : {std::size_t{0}, std::size_t{2}, Built.SectionTable + 8}) {
        TStreamMapped Mapped({Built.Bytes.begin(), Built.Bytes.begin() + static_cast<std::ptrdiff_t>(Size)});
        EXPECT_FALSE(Mapped.Ok) << Size;
        EXPECT_EQ(Mapped.Error, ERROR_BAD_EXE_FORMAT) << Size;
    }
    // Both pipe ends are closed by now, so a higher count would be a descriptor the failed mapping
    // kept.
    EXPECT_EQ(OpenHandles(), OpenBefore);
}

} // namespace
