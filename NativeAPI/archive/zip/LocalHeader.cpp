/*
 * Finds where an entry's data begins by reading its local header and comparing it with the central
 * record. `out` is written only on success.
 */
#include "LocalHeader.h"

#include "format/ZipFormat.h"
#include "io/PosixIo.h"

bool locateEntryData(const CentralDirectory& archive, const EntryRecord& record, DataWindow& out) {
    const std::uint64_t start = archive.archiveStart();
    const std::uint64_t end = archive.archiveEnd();
    // The first test keeps the subtraction in the second from wrapping below zero. With 100 bytes
    // of archive and an offset of 80, 20 are left, too few for the 30-byte header.
    if (record.localHeaderOffset > end - start ||
        kLocalFixedSize > end - start - record.localHeaderOffset) {
        return false;
    }
    const std::uint64_t header = start + record.localHeaderOffset;
    unsigned char local[kLocalFixedSize];
    if (!readExactlyAt(archive.descriptor(), local, sizeof local, header) ||
        !hasSignature(local, 3, 4) || little(local + 8, 2) != record.method ||
        little(local + 26, 2) != record.name.size()) {
        return false;
    }
    if (!record.deferred && (little(local + 6, 2) & 8U) == 0) {
        const std::uint64_t compressed = little(local + 18, 4);
        const std::uint64_t uncompressed = little(local + 22, 4);
        if (little(local + 14, 4) != record.crc ||
            (compressed != kDeferred32 && compressed != record.compressedSize) ||
            (uncompressed != kDeferred32 && uncompressed != record.uncompressedSize)) {
            return false;
        }
    }
    // The name and extra lengths are the local header's own, as its extra field may differ in size
    // from the central one.
    const std::uint64_t headerLength =
        kLocalFixedSize + little(local + 26, 2) + little(local + 28, 2);
    // Compared by subtraction, because the sums themselves could wrap round to a small offset.
    if (header > ~std::uint64_t{0} - headerLength ||
        record.compressedSize > ~std::uint64_t{0} - (header + headerLength)) {
        return false;
    }
    out = DataWindow{archive.descriptor(), header + headerLength, record.compressedSize};
    return true;
}
