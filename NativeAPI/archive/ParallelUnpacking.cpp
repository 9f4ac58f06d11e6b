#include "ParallelUnpacking.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "ArchiveEntries.h"
#include "ArchiveRecord.h"
#include "io/PosixIo.h"

namespace {

// Files in flight for each worker: enough that a worker finds the next file while the calling
// thread settles the ones in front, few enough that little is undone after a failure. Each
// holds a descriptor of its folder, so the whole window stays far below a process's usual limit
// of 1,024 descriptors at any thread count.
constexpr std::size_t kFilesPerWorker = 8;
constexpr std::size_t kMostFilesInFlight = 256;

// As the single-threaded extraction dates a file: the modification time alone.
bool setModificationTime(int fd, std::time_t moment) {
    struct timespec times[2] = {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = moment;
    return ::futimens(fd, times) == 0;
}

}  // namespace

struct ParallelUnpacking::Job {
    std::size_t sequence = 0;
    FileEntry entry;
    std::string key;
    // Declared behind the entry, whose folder it is made in: it goes first.
    TempFile output;
    // Written by the worker before it sets `done`, read by the calling thread after.
    std::optional<PError> failure;
    std::exception_ptr unforeseen;
    bool dateKept = false;
    int dateCause = 0;
    bool done = false;  // under mutex_
};

ParallelUnpacking::ParallelUnpacking(int threads, const EntryPassword* password,
                                     std::function<void(int)> dateKept)
    : dateKept_(std::move(dateKept)),
      window_(std::min(static_cast<std::size_t>(threads) * kFilesPerWorker, kMostFilesInFlight)),
      password_(password),
      buffers_([threads] {
          std::vector<std::unique_ptr<EntryBuffers>> buffers;
          for (int i = 0; i < threads; ++i) {
              buffers.push_back(std::make_unique<EntryBuffers>());
          }
          return buffers;
      }()),
      pool_(static_cast<std::size_t>(threads)) {}

ParallelUnpacking::~ParallelUnpacking() {
    stopping_ = true;
    pool_.join();
    // The files not settled go while they are still the ones made here, then the folders made
    // for the entries behind the failing one, innermost first, those that are empty.
    inFlight_.clear();
    if (failedAt_) {
        for (auto made = made_.rbegin(); made != made_.rend(); ++made) {
            if (made->sequence > *failedAt_) {
                ::unlinkat(made->base, made->path.c_str(), AT_REMOVEDIR);
            }
        }
    }
}

std::string ParallelUnpacking::keyOf(const std::string& relative) {
    std::string key;
    std::string::size_type start = 0;
    while (start <= relative.size()) {
        std::string::size_type end = relative.find('/', start);
        if (end == std::string::npos) {
            end = relative.size();
        }
        const std::string part = relative.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") {
            continue;
        }
        if (!key.empty()) {
            key += '/';
        }
        for (const char c : part) {
            key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
    }
    return key;
}

void ParallelUnpacking::prepare(std::size_t sequence, const std::string& relative) {
    sequence_ = sequence;
    if (keys_.empty()) {
        return;
    }
    const std::string key = keyOf(relative);
    for (std::string::size_type slash = key.find('/');; slash = key.find('/', slash + 1)) {
        if (keys_.count(key.substr(0, slash)) != 0) {
            settleAll();
            return;
        }
        if (slash == std::string::npos) {
            return;
        }
    }
}

void ParallelUnpacking::madeFolders(int base, std::vector<std::string>& made) {
    for (std::string& path : made) {
        made_.push_back(Made{sequence_, base, std::move(path)});
    }
    made.clear();
}

void ParallelUnpacking::handOut(FileEntry entry) {
    while (inFlight_.size() >= window_) {
        settleHead();
    }
    auto job = std::make_unique<Job>();
    job->sequence = sequence_;
    job->key = keyOf(entry.relative);
    job->entry = std::move(entry);
    Job* const handed = job.get();
    keys_.insert(job->key);
    inFlight_.push_back(std::move(job));
    pool_.submit([this, handed](std::size_t worker) { run(*handed, worker); });
}

void ParallelUnpacking::settleAll() {
    while (!inFlight_.empty()) {
        settleHead();
    }
}

void ParallelUnpacking::settleBeforeFailure() {
    if (!failedAt_) {
        settleAll();
    }
}

// The head file's outcome, in the order the single-threaded extraction meets it: a date that
// could not be set is kept before a failure of closing the file, which the commit follows.
void ParallelUnpacking::settleHead() {
    Job& job = *inFlight_.front();
    {
        std::unique_lock<std::mutex> lock(mutex_);
        finished_.wait(lock, [&job] { return job.done; });
    }
    try {
        if (job.unforeseen) {
            std::rethrow_exception(job.unforeseen);
        }
        if (job.dateKept) {
            dateKept_(job.dateCause);
        }
        if (job.failure) {
            throw *job.failure;
        }
        if (!job.output.commit()) {
            raiseWithCause(VELMORA_HERE, ArchiveError::UnzOpenOut);
        }
    } catch (...) {
        failedAt_ = job.sequence;
        throw;
    }
    keys_.erase(keys_.find(job.key));
    inFlight_.pop_front();
}

// On a worker: the entry's data through its chain into its new file, which stays uncommitted.
// Records are made here and raised by the calling thread.
void ParallelUnpacking::run(Job& job, std::size_t worker) {
    try {
        FileEntry& entry = job.entry;
        const std::unique_ptr<EntrySource> data =
            openEntry(entry.window, entry.record, *buffers_[worker], password_);
        if (!data) {
            job.failure = makeRecord(ArchiveError::UnzOpenEntry, VELMORA_HERE);
        } else if (data->fault() != EntryFault::None) {
            job.failure = dataFaultRecord(*data, entry.name);  // the password's check
        } else if (!job.output.open(entry.folder.get(), entry.leaf, TempFile::Links::Refuse,
                                    entry.fresh)) {
            job.failure = makeRecord(ArchiveError::UnzOpenOut, VELMORA_HERE, std::string(), errno);
        } else {
            const unsigned char* piece = nullptr;
            std::size_t length = 0;
            bool written = true;
            while (!stopping_ && data->next(piece, length)) {
                if (!writeAll(job.output.fd(), piece, length)) {
                    job.failure =
                        makeRecord(ArchiveError::UnzWriteOut, VELMORA_HERE, std::string(), errno);
                    written = false;
                    break;
                }
            }
            if (written && !stopping_) {
                if (data->fault() != EntryFault::None) {
                    job.failure = dataFaultRecord(*data, entry.name);
                } else {
                    if (entry.moment && !setModificationTime(job.output.fd(), *entry.moment)) {
                        job.dateKept = true;
                        job.dateCause = errno;
                    }
                    if (!job.output.close()) {
                        job.failure = makeRecord(ArchiveError::UnzWriteOut, VELMORA_HERE,
                                                 std::string(), errno);
                    }
                }
            }
        }
    } catch (...) {
        job.unforeseen = std::current_exception();
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        job.done = true;
    }
    finished_.notify_all();
}
