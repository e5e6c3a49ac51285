// The export hash analysts group samples by, as pefile's get_exphash()
// gives it: SHA-256 of the names, lowercased, in name table order, joined
// with commas; empty when the image names no export.
#pragma once

#include "DllTools.h"
#include "WordBytes.h"
#include "platform/BlockMemory.h"
#include "platform/Sha256.h"

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

class TExportHasher {
public:
    TExportHasher() : FFirst(new char[kBufferSize]), FBuffer(FFirst.get()) {}
    ~TExportHasher();
    TExportHasher(const TExportHasher&) = delete;
    TExportHasher& operator=(const TExportHasher&) = delete;

    // Takes the next name in name table order.
    void Add(std::string_view Name)
    {
        // Nearly every name: it and its comma fit in the buffer.
        if (kBufferSize - FUsed <= Name.size()) [[unlikely]]
            return AddAfterDrain(Name);
        if (FAny)
            FBuffer[FUsed++] = ',';
        FAny = true;
        PutName(FBuffer + FUsed, Name);
        FUsed += Name.size();
    }
    // The hash's hex digits, or empty when no name was added; starts over.
    std::string Finish();

private:
    // The names and their commas go to the hash a buffer at a time, lowered
    // a word at a time: a call into the library for each of a million
    // names costs more than hashing their bytes. Past the first buffer, a
    // second thread lowers and hashes the full buffers, in turn, while the
    // walk fills the next: SHA-256 of a million names takes half as long
    // as listing them.
    static constexpr std::size_t kBufferSize = 256 * 1024;
    static constexpr std::size_t kBuffers = BlockMemory::kBlockSize / kBufferSize;

    // Add, once the buffer is full: a name may be longer than a buffer.
    [[gnu::noinline]] void AddAfterDrain(std::string_view Name);
    // Hashes the buffer, or gives it to the thread; More when names follow.
    void Drain(bool More);
    // Starts the thread, with kBuffers buffers in one block.
    void StartThread();
    void StopThread();
    void HashGiven();

    TSha256 FSha;
    bool FAny = false;
    std::unique_ptr<char[]> FFirst;
    char* FBuffer;
    std::size_t FUsed = 0;

    bool FTriedThread = false;
    BlockMemory::TBlock<char> FBuffers;
    std::thread FThread;
    std::mutex FMutex;
    std::condition_variable FChanged;
    // Buffers given to the thread and hashed so far, counted from the
    // first; buffer N is FBuffers' N % kBuffers.
    std::size_t FGiven = 0;
    std::size_t FHashed = 0;
    std::size_t FSizes[kBuffers] = {};
    bool FStop = false;
    std::exception_ptr FFailure;
};

// Hashes the named exports of a walk.
class TExportHashVisitor : public TExportVisitor {
public:
    bool Export(const TExportEntry& Entry) override
    {
        if (Entry.Named)
            Hasher.Add(Entry.Name);
        return true;
    }
    TExportHasher Hasher;
};
