#pragma once

#include <string>
#include <vector>

#include "NoteSink.h"
#include "PackSource.h"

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
