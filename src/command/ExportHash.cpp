#include "command/ExportHash.h"

#include "ExportRows.h"
#include "command/Output.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace {

// Lowers Size bytes at Bytes A to Z, a word at a time: a buffer of names
// at once, so that the walk's thread only copies them.
void LowerAZInPlace(char* Bytes, std::size_t Size)
{
    std::size_t At = 0;
    for (; At + sizeof(std::uint64_t) <= Size; At += sizeof(std::uint64_t)) {
        std::uint64_t Word;
        std::memcpy(&Word, Bytes + At, sizeof Word);
        Word = LowerAZWord(Word);
        std::memcpy(Bytes + At, &Word, sizeof Word);
    }
    for (; At < Size; ++At)
        Bytes[At] = LowerAZByte(Bytes[At]);
}

} // namespace

TExportHasher::~TExportHasher()
{
    StopThread();
}

void TExportHasher::AddAfterDrain(std::string_view Name)
{
    // Only A to Z change, as for the window's search: pefile lowers other
    // letters too, but names outside ASCII are not seen in real DLLs.
    Drain(true);
    if (FAny)
        FBuffer[FUsed++] = ',';
    FAny = true;
    // Only a name longer than the buffer goes in pieces.
    while (Name.size() > kBufferSize - FUsed) {
        const std::size_t Size = kBufferSize - FUsed;
        PutName(FBuffer + FUsed, Name.substr(0, Size));
        FUsed += Size;
        Drain(true);
        Name.remove_prefix(Size);
    }
    PutName(FBuffer + FUsed, Name);
    FUsed += Name.size();
}

void TExportHasher::Drain(bool More)
{
    if (!FThread.joinable()) {
        LowerAZInPlace(FBuffer, FUsed);
        FSha.Update(FBuffer, FUsed);
        FUsed = 0;
        // More names than a buffer holds: the thread takes the rest.
        if (More && !FTriedThread)
            StartThread();
        return;
    }
    if (!FUsed)
        return;
    std::unique_lock<std::mutex> Lock(FMutex);
    FSizes[FGiven % kBuffers] = FUsed;
    ++FGiven;
    FChanged.notify_all();
    // The next buffer, once the thread has hashed what it held.
    FChanged.wait(Lock, [this] { return FGiven - FHashed < kBuffers; });
    FBuffer = FBuffers.get() + FGiven % kBuffers * kBufferSize;
    FUsed = 0;
}

void TExportHasher::StartThread()
{
    FTriedThread = true;
    try {
        FBuffers = BlockMemory::AllocateBlock<char>(BlockMemory::kBlockSize);
        FGiven = FHashed = 0;
        FThread = std::thread([this] { HashGiven(); });
        FBuffer = FBuffers.get();
    } catch (const std::exception&) {
        // No thread or memory to be had: the hash goes on here.
    }
}

void TExportHasher::HashGiven()
{
    std::unique_lock<std::mutex> Lock(FMutex);
    for (;;) {
        FChanged.wait(Lock, [this] { return FHashed < FGiven || FStop; });
        if (FHashed == FGiven)
            return;
        char* const Bytes = FBuffers.get() + FHashed % kBuffers * kBufferSize;
        const std::size_t Size = FSizes[FHashed % kBuffers];
        Lock.unlock();
        try {
            LowerAZInPlace(Bytes, Size);
            if (!FFailure)
                FSha.Update(Bytes, Size);
        } catch (...) {
            FFailure = std::current_exception();
        }
        Lock.lock();
        ++FHashed;
        FChanged.notify_all();
    }
}

void TExportHasher::StopThread()
{
    if (!FThread.joinable())
        return;
    {
        std::lock_guard<std::mutex> Lock(FMutex);
        FStop = true;
    }
    FChanged.notify_all();
    FThread.join();
    FStop = false;
}

std::string TExportHasher::Finish()
{
    Drain(false);
    StopThread();
    FBuffer = FFirst.get();
    FTriedThread = false;
    if (const std::exception_ptr Failure = std::exchange(FFailure, nullptr))
        std::rethrow_exception(Failure);
    const bool Any = FAny;
    FAny = false;
    const std::string Hex = Sha256Hex(FSha.Finish());
    return Any ? Hex : std::string();
}
