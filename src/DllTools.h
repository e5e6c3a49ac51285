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

// Where in an export directory a walk found it damaged: the table, and
// which of its entries.
enum class TExportPlace : std::uint8_t {
    Directory,          // the directory's own fields
    NamePointerTable,   // the table itself, from its first entry
    OrdinalTable,
    AddressTable,
    NamePointer,        // what name pointer Entry points at
    Name,               // the bytes of the name at name pointer Entry
    OrdinalEntry,       // ordinal table entry Entry: its value
    Forwarder,          // the forwarder text of the export with ordinal Entry
};

// What is wrong there: the reader's own reasons, one each.
enum class TExportFault : std::uint8_t {
    OutsideFile,        // the RVA lies in no section, or past the file's bytes
    RunsPastTheEnd,     // it starts inside the file, and its entries run past the end
    NoNul,              // no NUL comes before the end of the file
    PastAddressTable,   // an ordinal at or past the address table's end
};

// A damaged export directory: the platform's OS-error exception, with
// ErrorCode() what the image-help layer set (ERROR_INVALID_ADDRESS, or
// ERROR_INVALID_INDEX for an ordinal past the address table), and the
// reader's own account of where and why. Reason() says it in a line:
// "name pointer 3 (RVA 7FFF0000) lies outside the file".
class EExportDamage : public EWin32Error {
public:
    // Rva: where the bytes at fault lie; Value, for PastAddressTable, the
    // ordinal table entry's value, and Limit the address table's entries.
    EExportDamage(TExportFault Fault, TExportPlace Place, std::uint64_t Entry, std::uint32_t Rva,
                  std::uint32_t Value = 0, std::uint32_t Limit = 0);
    TExportFault Fault() const noexcept { return FFault; }
    TExportPlace Place() const noexcept { return FPlace; }
    std::uint64_t Entry() const noexcept { return FEntry; }
    std::uint32_t Rva() const noexcept { return FRva; }
    const std::string& Reason() const noexcept { return FReason; }

private:
    TExportFault FFault;
    TExportPlace FPlace;
    std::uint64_t FEntry;
    std::uint32_t FRva;
    std::string FReason;
};

// One entry of an export directory, as TExportReader hands it over. The
// views are valid until the reader's next call.
struct TExportEntry {
    std::string_view Name;  // bytes up to the NUL, unchanged; empty when unnamed
    std::int32_t Index;     // ordinal: the ordinal base plus the address table position
    std::uint32_t Address;  // raw RVA from the export address table
    bool Named;
    // Where the name lies (its RVA in the name table); 0 when unnamed. Two
    // entries with one NameRva have one name.
    std::uint32_t NameRva;
    // Named, and the name pointer before held the same NameRva: the name
    // before once more, known without a look at its bytes.
    bool NameAgain;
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

// The export directory's own fields and the image's, as the reader gives
// them before the first export.
struct TExportDirectoryInfo {
    // With TExportWalk::Directory, the bytes at the directory's Name RVA up
    // to their NUL; empty when the RVA is 0 or leads outside the file, and
    // without it. Valid while the image is open.
    std::string_view DllName;
    std::uint32_t TimeDateStamp;
    std::uint32_t OrdinalBase;
    std::uint32_t NumberOfFunctions;
    std::uint32_t NumberOfNames;
    std::uint16_t Machine;  // IMAGE_FILE_HEADER.Machine
    bool Pe32Plus;          // PE32+ (64-bit) rather than PE32
    // The image's bytes: its file's size (up to the 8 GiB a section table
    // can address), or what standard input gave.
    std::uint64_t FileSize;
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
    // Read the DLL name, and report the directory's fields through
    // TExportVisitor::Directory.
    bool Directory = false;
    // Tell each export's section kind (TExportEntry::Executable).
    bool Sections = false;
    // What the plain listing does not read cannot fail the walk: a
    // forwarder text is given as far as the file holds it (empty when its
    // RVA lies in no section), and with no names, an address table that
    // runs past the end of the file is read as far as the file goes. For
    // the window, which fails only where the plain listing does.
    bool AsFarAsReadable = false;
    // Walk the EC view of an ARM64X image (Arm64x.h) rather than the native
    // one; an image without one is reported as ERROR_EXE_MACHINE_TYPE_MISMATCH
    // where one without an export directory is as ERROR_NOT_FOUND.
    bool EcView = false;
    // An image without an export directory stays open, its failure raised
    // all the same, for ReadEcView: an ARM64X DLL may export from its EC
    // view alone.
    bool KeepWithoutExports = false;

    // All of it: what a JSON line, a .def file or a comparison is made from.
    static constexpr TExportWalk All() { return {true, true, true, true, false, false}; }
};

// The export reader: it opens an image and hands over its exports one at a
// time, in the order of the export name table, then what the options add;
// or walks them all to a visitor. Every form of the command, the window and
// the comparison read through it.
//
// One reader serves file after file with the same memory: its buffers are
// taken from the system at the first file that needs them and serve every
// later one, and each file's mapping takes the region the last one left,
// so that a folder of small DLLs costs no memory set-up per file. Each
// file's exports come from its own bytes only: nothing an earlier file left
// in the buffers or the region is ever handed over.
//
// Failures raise: DLLToolsError when no file (or a directory) is there,
// EExportDamage for a damaged export directory, and EWin32Error for the
// rest (ERROR_BAD_EXE_FORMAT for no image, ERROR_NOT_FOUND for no export
// directory, the system's errors). What was handed over before stays.
class TExportReader {
public:
    TExportReader();
    ~TExportReader();
    TExportReader(const TExportReader&) = delete;
    TExportReader& operator=(const TExportReader&) = delete;

    // Opens the image at FileName, after closing the one open, and reads its
    // export directory's fields. Its tables are read from the first Next
    // (or Walk) on: a visitor hears of the directory of a file whose tables
    // are damaged.
    void Open(const std::string& FileName, const TExportWalk& Options);
    // Open, but false, with nothing open, for a file that is no image
    // (ERROR_BAD_EXE_FORMAT) or an image without an export directory
    // (ERROR_NOT_FOUND), where Open raises EWin32Error: a walk through
    // folders passes over many such files, and an exception each would
    // bring the unwinder's code and tables into memory for them alone.
    bool OpenIfDll(const std::string& FileName, const TExportWalk& Options);
    // Open on the image that standard input gives, read to its end
    // (MapAndLoadStream): for a pipe, which cannot be read at random.
    void OpenStandardInput(const TExportWalk& Options);
    // The same on the image another stream gives (ImageFile::OpenStream).
    void OpenStream(std::intptr_t Stream, const TExportWalk& Options);
    // The image open is read again from its first export, as just opened,
    // without opening its file again (standard input included).
    void Rewind();
    // The image open is read again from its first export in the view that
    // Options names (TExportWalk::EcView), its directory's fields read
    // anew, without opening its file again. False, with nothing open, for
    // an image without an EC view asked for; fails as Open does, and
    // raises what the EC view's load configuration and relocations raise.
    bool ReadView(const TExportWalk& Options);
    // The image open is read again from its first export as its EC view,
    // as Open with TExportWalk::EcView reads it, without opening its file
    // again. False, with nothing open, for an image without an EC view or
    // whose EC view has no export directory, and when none is open; damage
    // raises as Open does.
    bool ReadEcView();
    // Releases the image open, if any.
    void Close();
    // Whether the image open, in its native view, has an EC view
    // (FindEcExportDirectory on its mapping, with its checks and errors),
    // without reading that view's export directory. The walk goes on as
    // before.
    bool HasEcView();

    // FileName is to be opened soon: it is opened now, and the system asked
    // to read its first bytes meanwhile, so that with a cold cache the reads
    // of the next files overlap the walk of this one. A hint; a file that
    // cannot be opened now is reported by Open.
    void Expect(const std::string& FileName);

    // The open image's directory fields.
    const TExportDirectoryInfo& Directory() const;
    // The next export into Entry; false after the last. Entry's views are
    // valid until the next call.
    bool Next(TExportEntry& Entry);
    // With TExportWalk::Directory, the directory's fields to Visitor; then
    // each export from the next on, until the last or until Visitor stops.
    void Walk(TExportVisitor& Visitor);

private:
    struct TBuffers;
    struct TImage;
    // Maps FileName into FImage; answers the no-DLL error OpenIfDll passes
    // over, or 0.
    std::uint32_t Map(const std::string& FileName);
    // Reads the directory of the image just mapped; answers ERROR_NOT_FOUND,
    // with nothing open, when it has none, else 0.
    std::uint32_t ReadDirectory(const TExportWalk& Options);
    // ReadDirectory on the image open, from its native view's directory
    // again: for ReadView and ReadEcView.
    std::uint32_t ReadDirectoryAgain(const TExportWalk& Options);
    // Reads the tables, before the first export.
    void Start();
    // Walks the export directory from the next export on: the named ones
    // in the order of the name table, then the others the options ask
    // for, each to Visitor until it answers false.
    void EnumExports(TExportVisitor& Visitor);
    inline bool NextEntry(TExportEntry& Entry);

    TBuffers* FBuffers = nullptr;
    // The last mapping's region and the files Expect opened.
    std::unique_ptr<TMappingReuse> FReuse;
    // The image open, and where its walk is.
    std::unique_ptr<TImage> FImage;
};

// Walks the export directory of the image at FileName with a reader of its
// own: the named exports in the order of the export name table, then what
// Options adds. Fails as TExportReader does.
void WalkDLLExports(const std::string& FileName, const TExportWalk& Options, TExportVisitor& Visitor);

// Reports every named export of the image at FileName through Callback.
// Raises DLLToolsError when no file (or a directory) is there, and
// EWin32Error when the file cannot be mapped, has no export directory or its
// export tables lie outside the file; exports reported before a failure stay
// reported. Callback must be assigned.
void ListDLLExports(const std::string& FileName, const TExportCallback& Callback);
