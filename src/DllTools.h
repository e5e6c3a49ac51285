// Lists the named exports of a PE/COFF image file without loading it.
#pragma once

#include "platform/SysUtils.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <memory>
#include <utility>

struct LOADED_IMAGE;
struct TMappingReuse;

// Called once per named export, in the order of the export name table.
// Name holds the export's bytes up to its NUL, unchanged; the reference is
// valid only during the call, so copy it to keep it. Index is the ordinal,
// Address the raw RVA from the export address table. Answer false to stop.
using TExportCallback = std::function<bool(const std::string& Name, std::int32_t Index, std::uintptr_t Address)>;

// Raised when the file to list does not exist. ErrorCode is the OS error
// that said why (ERROR_DIRECTORY for a directory), 0 when none is known.
class DLLToolsError : public Exception {
public:
    explicit DLLToolsError(std::string Message, std::uint32_t ErrorCode = 0)
        : Exception(std::move(Message)), FErrorCode(ErrorCode)
    {
    }
    std::uint32_t ErrorCode() const noexcept { return FErrorCode; }

private:
    std::uint32_t FErrorCode;
};

// One entry of an export directory, as WalkDLLExports reports it. The views
// are valid only during the call that receives them.
struct TExportEntry {
    std::string_view Name;  // bytes up to the NUL, unchanged; empty when unnamed
    std::int32_t Index;     // ordinal: the ordinal base plus the address table position
    std::uint32_t Address;  // raw RVA from the export address table
    bool Named;
    // Where the name lies (its RVA in the name table); 0 when unnamed. Two
    // entries with one NameRva have one name.
    std::uint32_t NameRva;
    // With TExportWalk::Forwarders, the forwarder text ("NTDLL.RtlAllocateHeap")
    // of an export whose address lies inside the export directory; else empty.
    std::string_view Forwarder;
    // The address lies inside the export directory: the export is forwarded.
    bool Forwarded;
    // With TExportWalk::Sections, whether a section that holds the address
    // is executable (IMAGE_SCN_MEM_EXECUTE or IMAGE_SCN_CNT_CODE); an address
    // in no section counts as not executable. Else false.
    bool Executable;
};

// The export directory's own fields and the image's, as WalkDLLExports
// reports them before the first export.
struct TExportDirectoryInfo {
    // The bytes at the directory's Name RVA up to their NUL; empty when the
    // RVA is 0 or leads outside the file. Valid only during the call.
    std::string_view DllName;
    std::uint32_t TimeDateStamp;
    std::uint32_t OrdinalBase;
    std::uint32_t NumberOfFunctions;
    std::uint32_t NumberOfNames;
    std::uint16_t Machine;  // IMAGE_FILE_HEADER.Machine
    bool Pe32Plus;          // PE32+ (64-bit) rather than PE32
};

class TExportVisitor {
public:
    virtual ~TExportVisitor() = default;
    // With TExportWalk::Directory, called once before the first export.
    // Answer false to stop the walk.
    virtual bool Directory(const TExportDirectoryInfo&) { return true; }
    // Answer false to stop the walk.
    virtual bool Export(const TExportEntry& Entry) = 0;
};

struct TExportWalk {
    // After the named exports, one entry for each non-zero address table
    // entry that no name refers to, in ordinal order.
    bool Unnamed = false;
    bool Forwarders = false;
    // Report the directory's fields through TExportVisitor::Directory.
    bool Directory = false;
    // Tell each export's section kind (TExportEntry::Executable).
    bool Sections = false;
    // What the plain listing does not read cannot fail the walk: a
    // forwarder text is given as far as the file holds it (empty when its
    // RVA lies in no section), and with no names, an address table that
    // runs past the end of the file is read as far as the file goes.
    bool AsFarAsReadable = false;
    // Walk the EC view of an ARM64X image (Arm64x.h) rather than the native
    // one; an image without one is reported as ERROR_EXE_MACHINE_TYPE_MISMATCH
    // where one without an export directory is as ERROR_NOT_FOUND.
    bool EcView = false;

    // All of it: what a JSON line or a .def file is written from.
    static constexpr TExportWalk All() { return {true, true, true, true, false, false}; }
};

// Walks the export directory of the image at FileName: the named exports in
// the order of the export name table, then what Options adds. Fails as
// ListDLLExports does; a forwarder text outside the file fails the same way.
void WalkDLLExports(const std::string& FileName, const TExportWalk& Options, TExportVisitor& Visitor);

// WalkDLLExports on the image that standard input gives, read to its end
// (MapAndLoadStream): for a pipe, which cannot be read at random.
void WalkStandardInputExports(const TExportWalk& Options, TExportVisitor& Visitor);

// WalkDLLExports for file after file with the same memory: the walk's
// buffers are taken from the system at the first file that needs them and
// serve every later one, and each file's mapping takes the region the last
// one left, so that a folder of small DLLs costs no memory set-up per file.
// Each walk reads only its own file's bytes: nothing an earlier file left in
// the buffers or the region is ever handed over.
class TExportWalker {
public:
    TExportWalker();
    ~TExportWalker();
    TExportWalker(const TExportWalker&) = delete;
    TExportWalker& operator=(const TExportWalker&) = delete;

    void Walk(const std::string& FileName, const TExportWalk& Options, TExportVisitor& Visitor);
    // Walk, but false, with nothing reported, for a file that is no image
    // (ERROR_BAD_EXE_FORMAT) or an image without an export directory
    // (ERROR_NOT_FOUND), where Walk raises EWin32Error: a walk through
    // folders passes over many such files, and an exception each would
    // bring the unwinder's code and tables into memory for them alone.
    bool WalkIfDll(const std::string& FileName, const TExportWalk& Options, TExportVisitor& Visitor);
    // Walk on the image that standard input gives (WalkStandardInputExports).
    void WalkStandardInput(const TExportWalk& Options, TExportVisitor& Visitor);
    // The same on the image another stream gives (ImageFile::OpenStream).
    void WalkStream(std::intptr_t Stream, const TExportWalk& Options, TExportVisitor& Visitor);

    // FileName is to be walked soon: it is opened now, and the system asked
    // to read its first bytes meanwhile, so that with a cold cache the reads
    // of the next files overlap the walk of this one. A hint; a file that
    // cannot be opened now is reported by Walk.
    void Expect(const std::string& FileName);

private:
    struct TBuffers;
    // Walk, answering the no-DLL error WalkIfDll passes over, or
    // 0.
    std::uint32_t WalkOrNoDll(const std::string& FileName, const TExportWalk& Options, TExportVisitor& Visitor);
    // Walks the image just mapped, and releases the mapping; answers
    // ERROR_NOT_FOUND, having reported nothing, when it has no export
    // directory, else 0.
    std::uint32_t WalkMapped(LOADED_IMAGE& LoadedImage, const TExportWalk& Options, TExportVisitor& Visitor);
    TBuffers* FBuffers = nullptr;
    // The last mapping's region and the files Expect opened.
    std::unique_ptr<TMappingReuse> FReuse;
};

// The exports of one file handed over one at a time, as a walk with the
// same options hands them to its visitor: for reading two files side by
// side. Fails as TExportWalker::Walk does, in Open or in Next.
class TExportReader {
public:
    TExportReader();
    ~TExportReader();
    TExportReader(const TExportReader&) = delete;
    TExportReader& operator=(const TExportReader&) = delete;

    // Maps FileName and reads its export directory; a reader opens one
    // file.
    void Open(const std::string& FileName, const TExportWalk& Options);
    // The directory's fields; its DllName is left empty.
    const TExportDirectoryInfo& Directory() const;
    // The next export into Entry; false after the last. Entry's views are
    // valid until the next call.
    bool Next(TExportEntry& Entry);

private:
    struct TState;
    std::unique_ptr<TState> FState;
};

// Reports every named export of the image at FileName through Callback.
// Raises DLLToolsError when no file (or a directory) is there, and
// EWin32Error when the file cannot be mapped, has no export directory or its
// export tables lie outside the file; exports reported before a failure stay
// reported. Callback must be assigned.
void ListDLLExports(const std::string& FileName, const TExportCallback& Callback);
