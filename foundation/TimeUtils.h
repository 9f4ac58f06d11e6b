#pragma once

// Log file names and the current local time as text. Both read the local time through the
// thread-safe conversion, so they may run on several threads at once.

#include <string>

#include "Export.h"

// "Velmora_x32_t<thread>_<stamp><version>.txt": <thread> is the calling thread's pthread_self()
// as an unsigned decimal number, <stamp> the local time as "%Y%m%d%H%M%S" (or a number from rand()
// when the time cannot be formatted), followed directly by the project's version.
VELMORA_EXPORT std::string getLogFileName();

// The current local time formatted with strftime's `format`; empty when the result would not fit
// 255 characters or is itself empty.
VELMORA_EXPORT std::string getCurrentTimeString(const std::string& format);
