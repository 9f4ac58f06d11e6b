#pragma once

// Encrypting the entries an ArchiveWriter writes: WinZip's AES with a 256-bit key as AE-2, or
// the traditional cipher. One encryptor serves a whole call; each entry gets its own salt (AES)
// or random header (traditional) from the system's random source.
//
// An entry is encrypted as
//   prepare(entry)  before ArchiveWriter::startEntry: its flags, method, version and extra field
//   begin()         behind its local header: the salt and verifier, or the 12-byte header
//   write()         each piece of its stored or deflated bytes
//   end()           before ArchiveWriter::finishEntry: AES's authentication code
// The traditional header's check byte is the DOS time's, with bit 3 and a data descriptor as
// the format has it for a writer that does not know the CRC-32 yet: the file is read once.
//
// Failures return false with errno set, as the writer's own do.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "ArchiveWriter.h"
#include "EntryEncryption.h"
#include "crypto/SecretBytes.h"
#include "io/IoBuffer.h"

class AesCtrLittleEndian;
class HmacSha1;
class ZipCryptoKeys;

class EntryEncryptor {
  public:
    // `kind` is Aes256 or ZipCrypto; the password is the caller's and must outlive the encryptor.
    EntryEncryptor(ArchiveWriter& archive, Encryption kind, const SecretBytes& password);
    ~EntryEncryptor();
    EntryEncryptor(const EntryEncryptor&) = delete;
    EntryEncryptor& operator=(const EntryEncryptor&) = delete;

    // Bytes the encryption adds to an entry's data.
    std::uint64_t overhead() const { return encryptionOverhead(kind_); }

    // Marks `entry` as encrypted; its extra fields become `localExtra` and `centralExtra`, the
    // entry's own followed by the AES field, which must live until the entry is started.
    void prepare(NewEntry& entry, std::string& localExtra, std::string& centralExtra) const;
    [[nodiscard]] bool begin(const NewEntry& entry);
    [[nodiscard]] bool write(const unsigned char* data, std::size_t size);
    [[nodiscard]] bool end();
    // The CRC-32 the headers get: AE-2 stores 0 there.
    std::uint32_t storedCrc(std::uint32_t crc) const { return isAes(kind_) ? 0 : crc; }

  private:
    ArchiveWriter& archive_;
    Encryption kind_;
    const SecretBytes& password_;
    IoBuffer buffer_;
    std::unique_ptr<AesCtrLittleEndian> cipher_;
    std::unique_ptr<HmacSha1> mac_;
    std::unique_ptr<ZipCryptoKeys> keys_;
};
