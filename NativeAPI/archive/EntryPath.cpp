/*
 * Checks entry names and joins them with the caller's destination as plain text, without touching
 * the file system. placeEntry cuts the destination behind its last "/" and fills an EntryPlace
 * only when the names pass isSafeEntryName; folder and leaf then split the relative part of that
 * place.
 */
#include "EntryPath.h"

#include <algorithm>

#include "Utf8.h"

bool isSafeEntryName(const std::string& name) {
    if (!name.empty() && name.front() == '/') {
        return false;
    }
    if (name.find('\0') != std::string::npos) {
        return false;
    }
    std::string::size_type start = 0;
    while (start <= name.size()) {
        std::string::size_type end = name.find('/', start);
        if (end == std::string::npos) {
            end = name.size();
        }
        // Whole parts are compared: "a/../b" is refused, "a..b" is not.
        if (name.compare(start, end - start, "..") == 0) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

std::string EntryPlace::folder() const {
    const std::string::size_type slash = relative.rfind('/');
    return slash == std::string::npos ? std::string() : relative.substr(0, slash + 1);
}

std::string EntryPlace::leaf() const {
    return relative.substr(folder().size());
}

bool placeEntry(const std::string& destination, const std::string& name, EntryPlace& out) {
    const std::string::size_type slash = destination.rfind('/');
    const std::string::size_type folderLength = slash == std::string::npos ? 0 : slash + 1;
    std::string relative = destination.substr(folderLength) + name;
    // Both are tested because joining can hide a fault: with the destination "out/pre" the name
    // "/x" becomes "pre/x", which would pass alone. On false, `out` is unchanged.
    if (!isSafeEntryName(name) || !isSafeEntryName(relative)) {
        return false;
    }
    out.destinationFolder = destination.substr(0, folderLength);
    out.relative = std::move(relative);
    return true;
}

std::string entryNameOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool needsUtf8Flag(const std::string& name) {
    return std::any_of(name.begin(), name.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) &&
           isUtf8(name);
}
