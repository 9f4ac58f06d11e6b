#pragma once

#include <string>
#include <vector>

// Writes a new archive at `archivePath` holding one entry for each of `filePaths`, in order;
// the archive replaces what was there only when every file was added. Raises the service's
// records (ArchiveRecord.h) on failure.
void pack(const std::string& archivePath, const std::vector<std::string>& filePaths);
