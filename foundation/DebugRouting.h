#pragma once

// One process-wide switch point for diagnostic messages: an installable handler and the logger
// that the default handler writes to (by default, the standard error stream). Nothing in the
// library sends messages: callers fetch the handler with pDebugMessageHandler() and call it.

#include <cstdint>
#include <functional>
#include <string>

#include "Export.h"

class PLogger;

enum class DebugMessageType : std::int32_t {
    Debug = 0,
    Warning = 1,
    Fatal = 2,
};

// A handler may receive a longer record, as long as it begins with these two fields.
struct DebugMessageContext {
    // A DebugMessageType value; other values are allowed (the default handler drops them).
    std::int32_t type;
    // Detail level of a Debug message; negative when it has none. Ignored for other kinds.
    std::int32_t level;
};

using DebugMessageHandler =
    std::function<void(const DebugMessageContext& context, const std::string& message)>;

struct PDebugGlobal {
    // What the default handler writes to; may be null (lines are then dropped).
    PLogger* logger;
    DebugMessageHandler handler;
    // Set to -1 on creation and otherwise left alone.
    std::int32_t level;
};

// The routing record, created on the first call of any operation below and never freed; null
// until then. Read it through the operations: they take the routing's lock.
extern VELMORA_EXPORT PDebugGlobal* gDebugGlobal;

// Installs a copy of `handler` (an empty one is allowed; calling it then throws
// std::bad_function_call) and returns the handler installed before: the default handler on the
// first call. Copies of the default handler write to whatever logger is installed when they run.
VELMORA_EXPORT DebugMessageHandler pInstallDebugMessageHandler(DebugMessageHandler handler);
VELMORA_EXPORT DebugMessageHandler pDebugMessageHandler();

// Installs `logger` (null silences the default handler) and returns the one installed before.
// The routing never deletes a logger, not even the default one it creates over std::cerr.
VELMORA_EXPORT PLogger* pInstallDebugLogger(PLogger* logger);
VELMORA_EXPORT PLogger* pDebugLogger();
