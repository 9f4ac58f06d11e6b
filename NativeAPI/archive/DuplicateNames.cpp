#include "DuplicateNames.h"

#include <algorithm>

namespace {

// Duplicates past this many are counted, not each told: a folder listed twice would otherwise
// send a line to the log for every entry below it.
constexpr std::size_t kToldDuplicates = 16;

// FNV-1a, then a finalizer that spreads its bits over the table's low ones. 0 marks a free slot,
// so it is never a hash.
std::uint64_t hash(const std::string& name) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (const char c : name) {
        h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    }
    h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ULL;
    h = (h ^ (h >> 27)) * 0x94d049bb133111ebULL;
    h ^= h >> 31;
    return h == 0 ? 1 : h;
}

bool place(std::vector<std::uint64_t>& slots, std::uint64_t h) {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = static_cast<std::size_t>(h) & mask;; i = (i + 1) & mask) {
        if (slots[i] == h) {
            return false;
        }
        if (slots[i] == 0) {
            slots[i] = h;
            return true;
        }
    }
}

}  // namespace

bool NameHashes::insert(const std::string& name) {
    if ((count_ + 1) * 2 > slots_.size()) {
        grow();
    }
    if (!place(slots_, hash(name))) {
        return false;
    }
    ++count_;
    return true;
}

void NameHashes::grow() {
    std::vector<std::uint64_t> larger(std::max<std::size_t>(64, slots_.size() * 2), 0);
    for (const std::uint64_t h : slots_) {
        if (h != 0) {
            place(larger, h);
        }
    }
    slots_.swap(larger);
}

void DuplicateNames::check(const std::string& name, const std::string& path) {
    if (!note_ || names_.insert(name)) {
        return;
    }
    if (++duplicates_ <= kToldDuplicates) {
        note("entry \"" + name + "\" from " + path +
             " has the name of an earlier entry: extracting the archive keeps only the later");
    }
}

void DuplicateNames::finish() {
    if (duplicates_ > kToldDuplicates && note_) {
        note(std::to_string(duplicates_ - kToldDuplicates) +
             " more entries have the name of an earlier entry");
    }
}

void DuplicateNames::note(const std::string& text) {
    try {
        note_(text);
    } catch (...) {
        // A lost log line must not fail the packing.
    }
}
