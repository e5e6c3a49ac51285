/*
 * Writes a file under a temporary name and renames it to the wanted path once it is closed, so
 * that a failed write leaves what was there before. Open comes first, then Write as often as
 * needed, then Commit. FFile is negative when no temporary file is open, which tells Fail and the
 * destructor whether there is one to close and unlink.
 */
#include "platform/WholeFile.h"

#include "platform/Windows.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

TWholeFileWriter::~TWholeFileWriter()
{
    if (FFile >= 0) {
        close(static_cast<int>(FFile));
        unlink(FTemporary.c_str());
    }
}

bool TWholeFileWriter::Fail(std::uint32_t Code, std::string& Error)
{
    if (FFile >= 0) {
        close(static_cast<int>(FFile));
        FFile = -1;
        unlink(FTemporary.c_str());
    }
    Error = SysErrorMessage(static_cast<DWORD>(Code));
    return false;
}

bool TWholeFileWriter::Open(std::string& Error)
{
    // In the same folder, so that the rename stays in one file system.
    FTemporary = FPath + ".XXXXXX";
    const int File = mkstemp(FTemporary.data());
    if (File < 0)
        return Fail(static_cast<std::uint32_t>(errno), Error);
    FFile = File;
    // mkstemp makes the file its owner's alone; a new file gets what the
    // umask leaves, as any program's output does.
    const mode_t Mask = umask(0);
    // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives the
    // file 0644.
    umask(Mask);
    if (fchmod(File, 0666 & ~Mask) != 0)
        return Fail(static_cast<std::uint32_t>(errno), Error);
    return true;
}

bool TWholeFileWriter::Write(std::string_view Bytes, std::string& Error)
{
    while (!Bytes.empty()) {
        const ssize_t Wrote = write(static_cast<int>(FFile), Bytes.data(), Bytes.size());
        if (Wrote < 0 && errno == EINTR)
            continue;
        if (Wrote <= 0)
            return Fail(static_cast<std::uint32_t>(Wrote < 0 ? errno : EIO), Error);
        Bytes.remove_prefix(static_cast<std::size_t>(Wrote));
    }
    return true;
}

bool TWholeFileWriter::Commit(std::string& Error)
{
    const int File = static_cast<int>(FFile);
    // Given up before the close, so that nothing closes the descriptor twice. Fail then no longer
    // unlinks, so the failures below do it themselves, with errno saved first because unlink may
    // change it.
    FFile = -1;
    if (close(File) != 0) {
        const int Code = errno;
        unlink(FTemporary.c_str());
        return Fail(static_cast<std::uint32_t>(Code), Error);
    }
    if (std::rename(FTemporary.c_str(), FPath.c_str()) != 0) {
        const int Code = errno;
        unlink(FTemporary.c_str());
        return Fail(static_cast<std::uint32_t>(Code), Error);
    }
    return true;
}
