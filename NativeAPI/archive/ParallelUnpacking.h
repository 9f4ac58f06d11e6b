#pragma once

// Unpacking on several threads, for a request that asks for them. The calling thread reads the
// directory, judges every entry, makes the folders and hands each file's entry out in
// directory order; a worker reads, inflates and checks the entry's data and writes its new file.
// The calling thread then settles the files in directory order: it commits each (a file that
// replaces another takes its name only then), takes note of its date and raises the first
// failure, so the records are those of a single thread on the same archive.
//
// At most a window of files is in flight (8 per worker, 256 in all). A file whose path, or a folder
// above it, is that of a file still in flight waits until the window is settled: of two entries of
// one name the later wins, as it does on a single thread. Names are compared with ASCII letters
// folded, for the file systems of phones' shared storage that ignore their case.
//
// After a failure nothing stays that a single thread would not have left: the files written for
// entries behind the failing one are removed while they are still the files made here (TempFile's
// own check), and so are the folders made for them, when they are empty.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "PError.h"
#include "io/FileDescriptor.h"
#include "io/TempFile.h"
#include "work/WorkerPool.h"
#include "zip/EntryData.h"
#include "zip/EntryRecord.h"
#include "zip/LocalHeader.h"

class ParallelUnpacking {
  public:
    // A file's entry as the calling thread hands it out.
    struct FileEntry {
        FileDescriptor folder;  // its own descriptor of the file's folder
        std::string name;       // decoded, for the records that name it
        std::string relative;   // its place below the destination's folder
        std::string leaf;
        EntryRecord record;
        DataWindow window;
        std::optional<std::time_t> moment;
        TempFile::Fresh fresh = TempFile::Fresh::UnderItsName;
    };

    // `threads` workers (at least 2), reading encrypted entries with `password` (null: none);
    // `dateKept` is told, in directory order, the cause of each file whose date could not be
    // set.
    ParallelUnpacking(int threads, const EntryPassword* password,
                      std::function<void(int cause)> dateKept);
    // Stops the workers, removes what was written behind a failure and joins every worker.
    ~ParallelUnpacking();
    ParallelUnpacking(const ParallelUnpacking&) = delete;
    ParallelUnpacking& operator=(const ParallelUnpacking&) = delete;

    // Before the calling thread makes the folders of, or hands out, the entry at `relative`
    // (its `sequence` in directory order): settles the window when a file in flight has that
    // path or one of its folders'.
    void prepare(std::size_t sequence, const std::string& relative);
    // The folders (paths below `base`, outer first) that preparing the entry made; they are
    // removed if an entry in front of it fails.
    void madeFolders(int base, std::vector<std::string>& made);
    // Hands the entry out; settles files first while the window is full.
    void handOut(FileEntry entry);
    // Settles every file in flight; raises the first failure among them.
    void settleAll();
    // Before a failure found by the calling thread is raised: settles the files in front of it,
    // raising instead when one of them fails.
    void settleBeforeFailure();

  private:
    struct Job;

    void settleHead();
    void run(Job& job, std::size_t worker);
    static std::string keyOf(const std::string& relative);

    std::function<void(int)> dateKept_;
    std::size_t window_;
    std::size_t sequence_ = 0;  // of the entry being prepared
    std::deque<std::unique_ptr<Job>> inFlight_;
    std::unordered_multiset<std::string> keys_;  // of the files in flight
    struct Made {
        std::size_t sequence;
        int base;
        std::string path;
    };
    std::vector<Made> made_;
    std::optional<std::size_t> failedAt_;  // the sequence of the file whose failure was raised
    std::atomic<bool> stopping_{false};
    // Guards each job's `done` and what its worker wrote before setting it.
    std::mutex mutex_;
    std::condition_variable finished_;
    const EntryPassword* password_;
    std::vector<std::unique_ptr<EntryBuffers>> buffers_;  // one for each worker
    // Last, so that it is destroyed first: no worker runs once anything above is gone.
    WorkerPool pool_;
};
