#include "ParallelPacking.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "ArchiveRecord.h"
#include "EntryWriter.h"
#include "deflate/DeflateChunks.h"
#include "deflate/DeflateHandles.h"
#include "io/PosixIo.h"

namespace {

// The chunks in flight for each worker, read and not yet written, each charged with its input
// and the bound of its output. Measured on the mixed set with 4 threads pinned to 4 CPUs (three
// runs each, RelWithDebInfo): 2 chunks 0.80-0.93 s, 3 chunks 0.64-0.69 s, 4 chunks 0.62-0.66 s;
// a worker whose next chunk waits behind a slow one at the head idles. The macro lets a
// measuring build try others.
#ifndef VELMORA_PACK_CHUNKS_PER_THREAD
#define VELMORA_PACK_CHUNKS_PER_THREAD 3
#endif
constexpr std::size_t kChunksPerThread = VELMORA_PACK_CHUNKS_PER_THREAD;

}  // namespace

// One piece of a file as the single-threaded packer reads it: a whole chunk, or the file's last
// bytes. The calling thread fills `input` and the flags before handing it out; the worker fills
// the rest before it sets `done`.
struct ParallelPacking::Chunk {
    std::vector<unsigned char> input;
    bool compress = false;  // false: stored, only its CRC-32 is computed
    bool last = false;      // the file's last chunk: its stream ends there
    std::size_t charge = 0;
    std::vector<unsigned char> output;
    std::size_t outputSize = 0;
    std::uint32_t crc = 0;
    std::exception_ptr failure;
    bool done = false;  // under mutex_
};

// An entry waiting to be written, with the chunks of its file not yet written.
struct ParallelPacking::Item {
    bool folder = false;
    std::string name;
    struct stat status {};
    std::vector<std::string> lines;  // told just before the entry is written
    bool told = false;
    bool deflating = false;  // the probe's answer; stored when false
    bool complete = false;   // every chunk was read and handed out
    bool manyChunks = false;
    std::uint64_t read = 0;  // bytes read so far
    std::deque<std::unique_ptr<Chunk>> chunks;
    // The writing's progress.
    bool started = false;
    std::uint64_t written = 0;  // of the file's bytes
    std::uint32_t crc = 0;
};

struct ParallelPacking::WorkerState {
    std::optional<ChunkEncoder> encoder;  // made when the worker first deflates
};

ParallelPacking::ParallelPacking(EntryWriter& writer, int threads, const NoteSink& note)
    : writer_(writer),
      note_(note),
      notes_([this](const std::string& line) { tell(line); }),
      level_(libdeflateLevel(writer.level())),
      budget_(static_cast<std::size_t>(threads) * kChunksPerThread *
              (kDeflateChunkSize + ChunkEncoder::outputBound(kDeflateChunkSize))),
      workerStates_(makeStates(static_cast<std::size_t>(threads))),
      pool_(static_cast<std::size_t>(threads)) {}

ParallelPacking::~ParallelPacking() = default;

std::vector<std::unique_ptr<ParallelPacking::WorkerState>> ParallelPacking::makeStates(
    std::size_t workers) {
    std::vector<std::unique_ptr<WorkerState>> states;
    for (std::size_t i = 0; i < workers; ++i) {
        states.push_back(std::make_unique<WorkerState>());
    }
    return states;
}

// A line is told at once when every entry in front of it is written, else it waits for the
// entry it precedes.
void ParallelPacking::tell(const std::string& line) {
    if (pending_.empty()) {
        note_(line);
    } else {
        heldLines_.push_back(line);
    }
}

void ParallelPacking::tellHeld(Item& item) {
    item.told = true;
    for (const std::string& line : item.lines) {
        try {
            note_(line);
        } catch (...) {
            // A sink that throws loses the line, not the call, as DuplicateNames has it.
        }
    }
    item.lines.clear();
}

void ParallelPacking::writeFolder(const std::string& name, const struct stat& status) {
    auto item = std::make_unique<Item>();
    item->folder = true;
    item->name = name;
    item->status = status;
    item->lines = std::move(heldLines_);
    heldLines_.clear();
    item->complete = true;
    pending_.push_back(std::move(item));
    while (writeReady(false)) {
    }
}

void ParallelPacking::writeFile(const std::string& path, const std::string& name,
                                const FileDescriptor& input, const struct stat& status) {
    auto owned = std::make_unique<Item>();
    Item& item = *owned;
    item.name = name;
    item.status = status;
    item.lines = std::move(heldLines_);
    heldLines_.clear();
    pending_.push_back(std::move(owned));

    // The method is chosen as a single thread chooses it, from the first piece and the samples
    // of the chunks behind it. An empty file is stored.
    std::unique_ptr<Chunk> held = readChunk(path, input, item);
    item.deflating =
        !held->input.empty() &&
        probe_.fileWorthDeflating(held->input.data(), held->input.size(), input.get(),
                                  static_cast<std::uint64_t>(status.st_size), kDeflateChunkSize);
    held->compress = item.deflating;
    // A chunk goes out once it is known whether it is the last: only the last one ends the
    // stream. A piece that came short is the file's end; a whole one is followed by another
    // read, which may find nothing.
    while (!held->last) {
        std::unique_ptr<Chunk> next = readChunk(path, input, item);
        if (next->input.empty()) {
            held->last = true;
            inFlight_ -= next->charge;
            break;
        }
        item.manyChunks = true;
        next->compress = item.deflating;
        submit(item, std::move(held));
        held = std::move(next);
    }
    submit(item, std::move(held));
    item.complete = true;
    while (writeReady(false)) {
    }
}

// The next piece of the file, as EntryWriter reads it: a whole chunk unless the file ends first.
// A file that fstat says is small is read into a buffer of its size and one byte more, which
// tells whether it grew; a piece that came short is the end. Raises the single-threaded call's
// records for a failed read and for a file that shrank.
std::unique_ptr<ParallelPacking::Chunk> ParallelPacking::readChunk(const std::string& path,
                                                                   const FileDescriptor& input,
                                                                   Item& item) {
    const auto size = static_cast<std::uint64_t>(item.status.st_size);
    const std::uint64_t left = size > item.read ? size - item.read : 0;
    std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(left + 1, kDeflateChunkSize));
    auto chunk = std::make_unique<Chunk>();
    chunk->charge = kDeflateChunkSize + ChunkEncoder::outputBound(kDeflateChunkSize);
    if (want < kDeflateChunkSize) {
        chunk->charge = want + ChunkEncoder::outputBound(want);
    }
    reserve(chunk->charge);
    chunk->input.resize(want);
    ssize_t got = readFully(input.get(), chunk->input.data(), want);
    if (got == static_cast<ssize_t>(want) && want < kDeflateChunkSize) {
        // It grew since fstat: the rest of a whole chunk is read, as a single thread reads it.
        inFlight_ -= chunk->charge;
        chunk->charge = kDeflateChunkSize + ChunkEncoder::outputBound(kDeflateChunkSize);
        reserve(chunk->charge);
        chunk->input.resize(kDeflateChunkSize);
        const ssize_t more =
            readFully(input.get(), chunk->input.data() + want, kDeflateChunkSize - want);
        got = more < 0 ? more : got + more;
    }
    if (got < 0) {
        raiseWithCause(VELMORA_HERE, ArchiveError::ZipReadFile, path);
    }
    chunk->input.resize(static_cast<std::size_t>(got));
    chunk->last = chunk->input.size() < kDeflateChunkSize;
    item.read += chunk->input.size();
    if (chunk->last && item.read < size) {
        raise(VELMORA_HERE, ArchiveError::ZipReadFile, path);  // it shrank
    }
    return chunk;
}

// Waits, writing what is ready meanwhile, until `charge` more bytes fit the budget, or nothing
// handed out is left to wait for.
void ParallelPacking::reserve(std::size_t charge) {
    while (inFlight_ + charge > budget_ && writeReady(true)) {
    }
    inFlight_ += charge;
}

void ParallelPacking::submit(Item& item, std::unique_ptr<Chunk> chunk) {
    Chunk* const handed = chunk.get();
    item.chunks.push_back(std::move(chunk));
    pool_.submit([this, handed](std::size_t worker) { compress(*handed, worker); });
}

// On a worker: the chunk's stream as the single-threaded engine makes it, and its CRC-32.
void ParallelPacking::compress(Chunk& chunk, std::size_t worker) {
    std::exception_ptr failure;
    try {
        const std::size_t size = chunk.input.size();
        chunk.crc = static_cast<std::uint32_t>(libdeflate_crc32(0, chunk.input.data(), size));
        if (chunk.compress) {
            std::optional<ChunkEncoder>& encoder = workerStates_[worker]->encoder;
            if (!encoder) {
                encoder.emplace(level_);
            }
            chunk.output.resize(ChunkEncoder::outputBound(size));
            chunk.outputSize =
                encoder->encode(chunk.input.data(), size, chunk.last, chunk.output.data());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        chunk.failure = failure;
        chunk.done = true;
    }
    finished_.notify_all();
}

bool ParallelPacking::writeReady(bool wait) {
    if (failed_) {
        return false;
    }
    try {
        return writeHead(wait);
    } catch (...) {
        failed_ = true;  // the entry stays half written: nothing more goes into the archive
        throw;
    }
}

bool ParallelPacking::writeHead(bool wait) {
    bool wrote = false;
    while (!pending_.empty()) {
        Item& item = *pending_.front();
        if (!item.told) {
            tellHeld(item);
        }
        if (item.folder) {
            writer_.writeFolder(item.name, item.status);
            pending_.pop_front();
            wrote = true;
            continue;
        }
        if (item.chunks.empty()) {
            if (!item.complete) {
                return wrote;  // its next chunk is still being read
            }
            // Every file has a chunk, an empty one at least, which started its entry.
            writer_.closeFile(item.crc, item.read);
            pending_.pop_front();
            wrote = true;
            continue;
        }
        Chunk& chunk = *item.chunks.front();
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!chunk.done) {
                if (!wait || wrote) {
                    return wrote;
                }
                finished_.wait(lock, [&chunk] { return chunk.done; });
            }
        }
        if (chunk.failure) {
            std::rethrow_exception(chunk.failure);
        }
        if (!item.started) {
            writer_.openFile(item.name, item.status);
            // A file of one chunk is stored when deflating did not shrink it, as a single
            // thread decides.
            const bool deflated =
                item.deflating && (item.manyChunks || chunk.outputSize < chunk.input.size());
            item.deflating = deflated;
            writer_.startData(deflated);
            item.started = true;
        }
        const std::size_t size = chunk.input.size();
        item.written += size;
        if (item.deflating) {
            writer_.putData(item.written, chunk.output.data(), chunk.outputSize);
        } else {
            writer_.putData(item.written, chunk.input.data(), size);
        }
        item.crc = static_cast<std::uint32_t>(
            crc32_combine(item.crc, chunk.crc, static_cast<z_off_t>(size)));
        inFlight_ -= chunk.charge;
        item.chunks.pop_front();
        wrote = true;
    }
    return wrote;
}

void ParallelPacking::flush() {
    while (writeReady(true)) {
    }
}

void ParallelPacking::flushBeforeFailure() {
    if (failed_) {
        return;  // the failure came from the writing itself, which is in list order
    }
    while (!pending_.empty() && pending_.front()->complete && writeReady(true)) {
    }
    if (!pending_.empty() && !pending_.front()->told) {
        tellHeld(*pending_.front());
    }
    for (const std::string& line : heldLines_) {
        try {
            note_(line);
        } catch (...) {
        }
    }
    heldLines_.clear();
}
