#pragma once

#include <string>
#include <vector>

#include "FileDescriptor.h"

// Creates every missing folder of `path`, a folder the caller named: links in it are followed.
// False with errno set when one cannot be made or something else stands in its place.
bool makeFolders(const std::string& path);

// Opens the folder `relative` below the folder `base` (a descriptor, or AT_FDCWD), creating the
// parts that are missing. Its parts come from an archive's entry names, so a symbolic link
// among them is never followed: the walk fails on it, as on anything else that is no folder.
// Empty and "." parts are skipped; an empty `relative` opens `base` itself. Invalid with errno
// set on failure.
// With `made`, the path below `base` of each folder it created is added to it, outer first.
FileDescriptor openFolderBelow(int base, const std::string& relative,
                               std::vector<std::string>* made = nullptr);
