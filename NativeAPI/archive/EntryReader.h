#pragma once

// unzipFile: the exported reader of one entry of an archive that a caller opened with minizip.

#include "Export.h"
#include "PByteArray.h"
#include "PError.h"

// Reads the current entry of an open archive (an unzFile of unzOpen or unzOpen64, positioned on
// an entry) whole, through the service's own reader of the archive's file. On a failure the
// record goes to *error when error is not null, and the array is returned as it stood.
VELMORA_EXPORT PByteArray unzipFile(void* const& archive, PError* error);
