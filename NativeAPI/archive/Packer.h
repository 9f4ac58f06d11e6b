#pragma once

#include <string>
#include <vector>

// How entries are compressed.
struct PackOptions {
    int level = -1;  // -1: the default level; 0: stored; 1 to 9: deflated at that level
};

// Writes a new archive at `archivePath` holding one entry for each of `filePaths`, in order;
// the archive replaces what was there only when every file was added. Raises the service's
// records (ArchiveRecord.h) on failure.
void pack(const std::string& archivePath, const std::vector<std::string>& filePaths,
          const PackOptions& options = PackOptions());
