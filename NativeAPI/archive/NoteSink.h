#pragma once

#include <functional>
#include <string>

// Receives one line for the platform log about an input that its record cannot tell of (which
// entry, which method), or that was accepted but is worth a warning.
using NoteSink = std::function<void(const std::string&)>;
