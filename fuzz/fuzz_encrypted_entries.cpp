// Any bytes as an archive, every entry's data read through the reader's chain with the password
// "pass" (the seeds' password: 7-Zip, Info-ZIP's zip and bsdtar archives of ZipCrypto and AES),
// with the whole-entry bound the service uses and with the bound at 0, so that every deflated
// entry streams. Checked for each read: never more bytes than declared; a wrong password is told
// before the first byte and alike on both paths; a stored entry reads or fails alike on both
// paths (a deflated one may not: the decoders' known leniencies, see fuzz_entry_data.cpp); an
// entry read without fault has its declared size, and its CRC-32 (counted here by zlib) where
// the entry keeps one (all but AE-2); a plain entry reads with the password as without it. The
// streamed path gives AES entries "pass" as the password in the names' page behind a wrong one,
// so the second try reads like the first.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "LocatedEntries.h"
#include "crypto/SecretBytes.h"
#include "zip/EntryData.h"
#include "zip/EntryEncryption.h"

namespace {

// Entries read per input: each AES entry costs a key derivation of 1,000 rounds.
constexpr int kMostEntries = 16;

struct Read {
    bool opened = false;
    EntryFault fault = EntryFault::None;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;  // zlib's
};

Read readThrough(const DataWindow& window, const EntryRecord& record, EntryBuffers& buffers,
                 const EntryPassword* password) {
    Read read;
    const std::unique_ptr<EntrySource> data = openEntry(window, record, buffers, password);
    if (!data) {
        return read;  // no unit reads it: refused before the data
    }
    read.opened = true;
    const bool refusedAtOnce = data->fault() != EntryFault::None;
    const unsigned char* piece = nullptr;
    std::size_t length = 0;
    while (data->next(piece, length)) {
        FUZZ_CHECK(!refusedAtOnce, "bytes handed out after a fault at the start");
        FUZZ_CHECK(length != 0, "an empty piece");
        read.size += length;
        FUZZ_CHECK(read.size <= record.uncompressedSize, "more than the entry declares");
        read.crc = static_cast<std::uint32_t>(crc32(read.crc, piece, static_cast<uInt>(length)));
    }
    read.fault = data->fault();
    if (read.fault == EntryFault::WrongPassword) {
        FUZZ_CHECK(refusedAtOnce && read.size == 0, "a wrong password told after the data began");
        FUZZ_CHECK(record.encrypted(), "a wrong password for a plain entry");
    }
    return read;
}

struct Session {
    fuzzsupport::Scratch scratch;
    std::string archive = scratch.root() + "/in.zip";
    EntryPassword password{SecretBytes(std::string_view("pass")), SecretBytes()};
    EntryPassword inNamesPage{SecretBytes(std::string_view("wrong")),
                              SecretBytes(std::string_view("pass"))};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Session session;
    fuzzsupport::writeFile(session.archive, data, size);
    EntryBuffers whole;
    EntryBuffers streamed(0);
    fuzzsupport::forEachLocatedEntry(
        session.archive, kMostEntries, [&](const EntryRecord& record, const DataWindow& window) {
            const EntryEncryption encryption = entryEncryption(record);
            const Read first = readThrough(window, record, whole, &session.password);
            const bool aes = encryption.kind == Encryption::Aes128 ||
                             encryption.kind == Encryption::Aes192 ||
                             encryption.kind == Encryption::Aes256;
            const Read second = readThrough(window, record, streamed,
                                            aes ? &session.inNamesPage : &session.password);
            FUZZ_CHECK(first.opened == second.opened,
                       "one path reads " + record.name + ", one not");
            for (const Read* read : {&first, &second}) {
                if (read->opened && read->fault == EntryFault::None) {
                    FUZZ_CHECK(read->size == record.uncompressedSize &&
                                   (!encryption.crcChecked || read->crc == record.crc),
                               "read without fault, yet not the declared size and CRC-32");
                }
            }
            FUZZ_CHECK((first.fault == EntryFault::WrongPassword) ==
                           (second.fault == EntryFault::WrongPassword),
                       "the paths disagree on the password of " + record.name);
            if (encryption.method == 0) {
                FUZZ_CHECK((first.fault == EntryFault::None) == (second.fault == EntryFault::None),
                           "the paths disagree on the stored entry " + record.name);
            }
            if (!record.encrypted()) {
                const Read plain = readThrough(window, record, whole, nullptr);
                FUZZ_CHECK(plain.opened == first.opened && plain.fault == first.fault &&
                               plain.size == first.size && plain.crc == first.crc,
                           "a password changes how the plain entry " + record.name + " reads");
            }
        });
    return 0;
}
