#pragma once

// Where entries may go: the policy for entry names and how an entry's name and the caller's
// destination make its place. Pure functions of text, kept apart from the code that reads the
// archive and from the file system.

#include <string>

// Names that would leave the destination, or that the file system would cut short: a leading
// "/", a ".." part, a zero byte.
bool isSafeEntryName(const std::string& name);

// The destination is a text prefix: its folder part (up to and including its last "/", which
// the caller names and whose links are followed) and its last part, which joins the entry
// name's first part ("out/pre" and "a.txt" give the file "prea.txt" in "out/").
struct EntryPlace {
    std::string destinationFolder;  // empty: the working folder
    std::string relative;           // below it: the destination's last part and the name
    // The folder of `relative` (up to and including its last "/"), and the file's own name;
    // a folder entry's name ends with "/", so its leaf is empty.
    std::string folder() const;
    std::string leaf() const;
};

// The place of `name` below `destination`, or false when the name, or the name joined with the
// destination's last part ("out/." and "./x" give "out/../x"), would leave the destination.
bool placeEntry(const std::string& destination, const std::string& name, EntryPlace& out);

// The entry name for a packed file: the part of its path behind the last "/".
std::string entryNameOf(const std::string& path);

// Whether a name gets the UTF-8 mark (general purpose bit 11): it holds a byte of 0x80 or above
// and is valid UTF-8. Pure ASCII names keep the flag clear, and so do names of other bytes (a
// Linux file name is bytes): they are stored as they are, as Info-ZIP's zip stores them, since
// readers that trust the mark refuse the whole archive over one such name.
bool needsUtf8Flag(const std::string& name);
