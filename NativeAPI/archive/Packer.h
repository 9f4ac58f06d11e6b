#pragma once

#include <string>
#include <vector>

#include "NoteSink.h"

// How entries are compressed.
struct PackOptions {
    int level = -1;  // -1: the default level; 0: stored; 1 to 9: deflated at that level
};

// One item to pack: the file or folder at `path`, its entry named `name` (for a folder, the
// prefix of its entries). An empty name stands for the last part of the path.
struct PackSource {
    std::string path;
    std::string name;
};

// Writes a new archive at `archivePath` holding, in order, one entry for each file of `sources`
// and, for each folder, an entry for the folder and everything below it (each folder's
// children sorted by their names' bytes). Below a folder, a symbolic link to a file is packed as
// that file; links to anything else, FIFOs, sockets and devices are left out, as is the archive
// itself; listed, it is refused. The archive is written beside its path (in place where its
// folder takes no new file) and replaces what was there only when every item was added. Raises the
// service's records (ArchiveRecord.h) on failure; `note` is told of entries that share a name with
// an earlier one.
void pack(const std::string& archivePath, const std::vector<PackSource>& sources,
          const PackOptions& options, const NoteSink& note);
