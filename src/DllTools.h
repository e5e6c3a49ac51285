// Lists the named exports of a PE/COFF image file without loading it.
#pragma once

#include "platform/SysUtils.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Called once per named export, in the order of the export name table.
// Name holds the export's bytes up to its NUL, unchanged; the reference is
// valid only during the call, so copy it to keep it. Index is the ordinal,
// Address the raw RVA from the export address table. Answer false to stop.
using TExportCallback = std::function<bool(const std::string& Name, std::int32_t Index, std::uintptr_t Address)>;

// Raised when the file to list does not exist.
class DLLToolsError : public Exception {
public:
    using Exception::Exception;
};

// One entry of an export directory, as WalkDLLExports reports it. The views
// are valid only during the call that receives them.
struct TExportEntry {
    std::string_view Name;  // bytes up to the NUL, unchanged; empty when unnamed
    std::int32_t Index;     // ordinal: the ordinal base plus the address table position
    std::uint32_t Address;  // raw RVA from the export address table
    bool Named;
    // With TExportWalk::Forwarders, the forwarder text ("NTDLL.RtlAllocateHeap")
    // of an export whose address lies inside the export directory; else empty.
    std::string_view Forwarder;
};

class TExportVisitor {
public:
    virtual ~TExportVisitor() = default;
    // Answer false to stop the walk.
    virtual bool Export(const TExportEntry& Entry) = 0;
};

struct TExportWalk {
    // After the named exports, one entry for each non-zero address table
    // entry that no name refers to, in ordinal order.
    bool Unnamed = false;
    bool Forwarders = false;
};

// Walks the export directory of the image at FileName: the named exports in
// the order of the export name table, then what Options adds. Fails as
// ListDLLExports does; a forwarder text outside the file fails the same way.
void WalkDLLExports(const std::string& FileName, const TExportWalk& Options, TExportVisitor& Visitor);

// WalkDLLExports for file after file with the same memory: the walk's
// buffers are taken from the system at the first file that needs them and
// serve every later one, so that a folder of small DLLs costs no memory
// set-up per file. Each walk reads only its own file's bytes: nothing an
// earlier file left in the buffers is ever handed over.
class TExportWalker {
public:
    TExportWalker();
    ~TExportWalker();
    TExportWalker(const TExportWalker&) = delete;
    TExportWalker& operator=(const TExportWalker&) = delete;

    void Walk(const std::string& FileName, const TExportWalk& Options, TExportVisitor& Visitor);

    // FileName is to be walked soon: it is opened now, and the system asked
    // to read its first bytes meanwhile, so that with a cold cache the reads
    // of the next files overlap the walk of this one. A hint; a file that
    // cannot be opened now is reported by Walk.
    void Expect(const std::string& FileName);

private:
    struct TBuffers;
    TBuffers* FBuffers = nullptr;
};

// Reports every named export of the image at FileName through Callback.
// Raises DLLToolsError when no file (or a directory) is there, and
// EWin32Error when the file cannot be mapped, has no export directory or its
// export tables lie outside the file; exports reported before a failure stay
// reported. Callback must be assigned.
void ListDLLExports(const std::string& FileName, const TExportCallback& Callback);
