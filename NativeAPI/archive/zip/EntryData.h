#pragma once

// An entry's bytes through one chain of small units, each pulling pieces from the one below:
//
//   the window of the file (its compressed bytes)
//     -> for an encrypted entry, the decryption (EntryDecryption.h): the traditional cipher or
//        WinZip's AES, whose authentication code is checked once the data was read to its end
//     -> the decoder: the stored bytes as they are, or inflated: in one call by libdeflate when
//        both sizes are within the whole-entry bound, else streamed by igzip, which also
//        computes the CRC-32 of what it writes
//     -> the check: never more than the declared size, and at the end that size and the CRC-32
//        (the decoder's where it has one, else its own)
//
// openRaw gives the window alone, the bytes as stored. Each unit reports what went wrong as one
// EntryFault; the callers map the faults onto their records, each in one place.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "EntryRecord.h"
#include "LocalHeader.h"
#include "crypto/SecretBytes.h"
#include "deflate/DeflateHandles.h"
#include "deflate/InflateStream.h"
#include "io/IoBuffer.h"

// The most bytes an entry inflated in one call may declare, compressed and uncompressed: its
// memory is held for the rest of the call (twice this at most). Measured on the mixed set (files
// of 0.4 to 2.7 MB, bench/archive_bench.cpp, MakeUnZip): streaming every entry 0.87 s, reading
// whole up to 1 MiB 0.67 s, up to 4 MiB 0.61 s. Larger entries stream, so the memory stays
// bounded; the macro lets a measuring build try other bounds.
#ifndef VELMORA_WHOLE_ENTRY_KIB
#define VELMORA_WHOLE_ENTRY_KIB 4096
#endif
inline constexpr std::uint64_t kWholeEntryLimit = std::uint64_t{VELMORA_WHOLE_ENTRY_KIB} * 1024;

enum class EntryFault {
    None,
    ReadFailed,     // the file cannot be read there, or ends inside the data (errno tells, EIO)
    BadStream,      // no valid DEFLATE stream, or bytes behind its end where none may be
    Mismatch,       // data of another size than declared, a CRC-32 mismatch, or an AES
                    // entry's authentication code that does not match
    WrongPassword,  // the password's check in front of an encrypted entry's data failed
};

// The memory and decoders of one call's entries, made at their first use and kept over them.
// Entries whose two sizes are within `wholeEntryLimit` are inflated whole, the others stream; a
// lower bound than the service's sends small entries down the streamed path too (0: every
// deflated entry with data).
class EntryBuffers {
  public:
    explicit EntryBuffers(std::uint64_t wholeEntryLimit = kWholeEntryLimit);
    ~EntryBuffers();
    EntryBuffers(const EntryBuffers&) = delete;
    EntryBuffers& operator=(const EntryBuffers&) = delete;

    std::uint64_t wholeEntryLimit() const { return wholeEntryLimit_; }

    unsigned char* input() { return input_.get(); }
    unsigned char* output() { return output_.get(); }
    unsigned char* decrypted() { return decrypted_.get(); }
    // Throw std::bad_alloc when they cannot be had.
    InflateStream& inflater();
    DeflateDecompressor& decompressor();
    std::vector<unsigned char>& wholeInput() { return wholeInput_; }
    std::vector<unsigned char>& wholeOutput() { return wholeOutput_; }

  private:
    std::uint64_t wholeEntryLimit_;
    IoBuffer input_;
    IoBuffer output_;
    IoBuffer decrypted_;
    std::unique_ptr<InflateStream> inflater_;
    std::unique_ptr<DeflateDecompressor> decompressor_;
    std::vector<unsigned char> wholeInput_;
    std::vector<unsigned char> wholeOutput_;
};

// Pieces of an entry's bytes, in order.
class EntrySource {
  public:
    virtual ~EntrySource() = default;
    // The next piece, never empty, valid until the next call: false at the end and on a fault,
    // which fault() then tells. May throw std::bad_alloc.
    virtual bool next(const unsigned char*& data, std::size_t& length) = 0;
    // Exactly `length` bytes into `out`, for a decoder that takes its input at once.
    virtual bool readInto(unsigned char* out, std::size_t length);
    // The CRC-32 of every byte handed so far, from a unit that computes it anyway; none (the
    // default) where the check above must compute its own; which of the two does not change.
    virtual std::optional<std::uint32_t> crc32() const { return std::nullopt; }
    // Called once the decoded bytes ended: reads through whatever the units above left unread
    // of what a unit below must see whole (the bytes an authentication code covers), and checks
    // it. False with the fault.
    virtual bool complete() { return true; }

    EntryFault fault() const { return fault_; }
    int cause() const { return cause_; }  // errno of ReadFailed

  protected:
    bool fail(EntryFault fault, int cause = 0) {
        fault_ = fault;
        cause_ = cause;
        return false;
    }
    bool failLike(const EntrySource& below) { return fail(below.fault(), below.cause()); }

  private:
    EntryFault fault_ = EntryFault::None;
    int cause_ = 0;
};

// A request's password, as encrypted entries are opened with it.
struct EntryPassword {
    SecretBytes utf8;  // its UTF-8 bytes, as the request gives it
    // The same password in the code page the archive's names are read in; empty when they are
    // UTF-8, when the page lacks one of its characters, or when the bytes are the same. Older
    // Windows tools derived WinZip AES keys from these bytes: an AES entry whose verifier
    // refuses `utf8` is tried with them, and opens only if its authentication code agrees. The
    // traditional cipher's check byte is too weak to tell (1 in 256): it gets `utf8` alone.
    SecretBytes inNamesPage;
};

// The window's bytes as stored.
std::unique_ptr<EntrySource> openRaw(const DataWindow& window, EntryBuffers& buffers);

// The entry's bytes, decrypted with `password` where the entry is encrypted, decoded and
// checked against `record`; null when no unit reads it (a method other than stored or deflated
// inside, an encryption that is unknown or without a password), which the callers refuse first
// with their reason. A source whose fault() is set at once failed the password's check (or could
// not read the data's head): nothing is to be written for it.
std::unique_ptr<EntrySource> openEntry(const DataWindow& window, const EntryRecord& record,
                                       EntryBuffers& buffers,
                                       const EntryPassword* password = nullptr);
