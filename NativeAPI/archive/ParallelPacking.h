#pragma once

// Packing on several threads, for a request that asks for them ("Threads" above 1 at a level
// that deflates). The calling thread walks the items as ever, reads each file in the pieces the
// single-threaded packer reads, chooses the method as it does, and hands the pieces to the
// workers; they encode each piece as the chunk the single-threaded engine makes of it, deflated
// or as stored blocks (the chunks are independent: each is judged and compressed on its own), and
// compute its CRC-32. The calling thread writes
// every header and every byte, in list order, through EntryWriter, and combines the CRC-32s. The
// archive is therefore the one a single thread writes, byte for byte, at any thread count.
//
// The bytes in flight (pieces read and their compressed forms not yet written) are bounded by
// three chunks' worth per thread, whatever the files' sizes: reading waits for the writing.
//
// A failure is the one of the first failing item in list order: before a failure found while
// reading an item is raised, every item in front of it is written, and a failure there comes
// first. Lines about duplicate names wait for the entry they precede, so the log tells what the
// single-threaded call tells.

#include <sys/stat.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "EntrySink.h"
#include "NoteSink.h"
#include "deflate/Compressibility.h"
#include "work/WorkerPool.h"

class EntryWriter;

class ParallelPacking final : public EntrySink {
  public:
    // Writes through `writer`, whose level must deflate, with `threads` workers (at least 2);
    // `note` gets the lines of notes() when their entry comes.
    ParallelPacking(EntryWriter& writer, int threads, const NoteSink& note);
    // Joins the workers; entries not yet written are dropped.
    ~ParallelPacking() override;
    ParallelPacking(const ParallelPacking&) = delete;
    ParallelPacking& operator=(const ParallelPacking&) = delete;

    // What PackItems tells of duplicates: each line waits for the entry that follows it.
    const NoteSink& notes() const { return notes_; }

    void writeFolder(const std::string& name, const struct stat& status) override;
    void writeFile(const std::string& path, const std::string& name, const FileDescriptor& input,
                   const struct stat& status) override;

    // Writes every entry handed so far; raises the first failure among them.
    void flush();
    // Before a failure found while walking or reading is raised: writes the entries in front of
    // the one that failed and tells their lines, raising instead when one of them fails.
    void flushBeforeFailure();

  private:
    struct Chunk;
    struct Item;

    void tell(const std::string& line);
    void tellHeld(Item& item);
    // Writes what is ready at the head; with `wait`, waits for the head chunk when it is not
    // ready. False when nothing could be written.
    bool writeReady(bool wait);
    bool writeHead(bool wait);
    void reserve(std::size_t charge);
    void submit(Item& item, std::unique_ptr<Chunk> chunk);
    std::unique_ptr<Chunk> readChunk(const std::string& path, const FileDescriptor& input,
                                     Item& item);
    void compress(Chunk& chunk, std::size_t worker);

    EntryWriter& writer_;
    const NoteSink& note_;
    NoteSink notes_;
    int level_;
    std::size_t budget_;
    std::size_t inFlight_ = 0;  // of the calling thread alone
    CompressibilityProbe probe_;
    std::vector<std::string> heldLines_;  // told before the next entry comes
    std::deque<std::unique_ptr<Item>> pending_;
    // Guards each chunk's `done` and what a worker wrote before it set `done`.
    std::mutex mutex_;
    std::condition_variable finished_;
    bool failed_ = false;  // a write failed: the archive is abandoned
    struct WorkerState;
    static std::vector<std::unique_ptr<WorkerState>> makeStates(std::size_t workers);
    std::vector<std::unique_ptr<WorkerState>> workerStates_;  // one for each worker
    // Last, so that it is destroyed first: no worker runs once anything above is gone.
    WorkerPool pool_;
};
