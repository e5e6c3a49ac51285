#include "platform/WholeFile.h"

#include "platform/Windows.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

bool WriteWholeFile(const std::string& Path, std::string_view Bytes, std::string& Error)
{
    // In the same folder, so that the rename stays in one file system.
    std::string Temporary = Path + ".XXXXXX";
    const int File = mkstemp(Temporary.data());
    if (File < 0) {
        Error = SysErrorMessage(static_cast<DWORD>(errno));
        return false;
    }
    const auto Fail = [&](int Code) {
        close(File);
        unlink(Temporary.c_str());
        Error = SysErrorMessage(static_cast<DWORD>(Code));
        return false;
    };
    // mkstemp makes the file its owner's alone; a new file gets what the
    // umask leaves, as any program's output does.
    const mode_t Mask = umask(0);
    umask(Mask);
    if (fchmod(File, 0666 & ~Mask) != 0)
        return Fail(errno);
    while (!Bytes.empty()) {
        const ssize_t Wrote = write(File, Bytes.data(), Bytes.size());
        if (Wrote < 0 && errno == EINTR)
            continue;
        if (Wrote <= 0)
            return Fail(Wrote < 0 ? errno : EIO);
        Bytes.remove_prefix(static_cast<std::size_t>(Wrote));
    }
    if (close(File) != 0) {
        const int Code = errno;
        unlink(Temporary.c_str());
        Error = SysErrorMessage(static_cast<DWORD>(Code));
        return false;
    }
    if (std::rename(Temporary.c_str(), Path.c_str()) != 0) {
        const int Code = errno;
        unlink(Temporary.c_str());
        Error = SysErrorMessage(static_cast<DWORD>(Code));
        return false;
    }
    return true;
}
