#include "DebugRouting.h"

#include <iostream>
#include <mutex>
#include <sstream>

#include "PLogger.h"

PDebugGlobal* gDebugGlobal = nullptr;

namespace {

// Guards the record's creation and its logger and handler fields. A plain mutex rather than
// std::call_once: a creation that throws (out of memory) must leave the way open for the next
// call, and call_once with a throwing callable hangs on some of the platforms we build for.
std::mutex& routingMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string formatLine(const DebugMessageContext& context, const std::string& message) {
    std::ostringstream line;
    // The message is a zero-terminated text: it ends at its first zero byte.
    const char* text = message.c_str();
    switch (context.type) {
        case static_cast<std::int32_t>(DebugMessageType::Debug):
            if (context.level >= 0) {
                line << "[D(" << context.level << ")]";
            }
            line << text << '\n';
            break;
        case static_cast<std::int32_t>(DebugMessageType::Warning):
            line << "[W]" << text << '\n';
            break;
        case static_cast<std::int32_t>(DebugMessageType::Fatal):
            line << "[F]" << text << '\n';
            break;
        default:
            break;
    }
    return line.str();
}

void defaultHandler(PDebugGlobal* record, const DebugMessageContext& context,
                    const std::string& message) {
    const std::string line = formatLine(context, message);
    PLogger* logger = nullptr;
    {
        std::lock_guard<std::mutex> lock(routingMutex());
        logger = record->logger;
    }
    // Written outside the routing's lock: the logger serialises its own writes.
    if (logger != nullptr) {
        *logger << line;
    }
}

// Returns the record, creating it first if needed; the caller holds routingMutex().
PDebugGlobal* recordLocked() {
    if (gDebugGlobal == nullptr) {
        auto record = std::make_unique<PDebugGlobal>();
        auto logger = std::make_unique<PLogger>(&std::cerr);
        PDebugGlobal* raw = record.get();
        record->handler = [raw](const DebugMessageContext& context, const std::string& message) {
            defaultHandler(raw, context, message);
        };
        record->level = -1;
        record->logger = logger.release();
        // Assigned last, so a failure above leaves the routing without a record.
        gDebugGlobal = record.release();
    }
    return gDebugGlobal;
}

}  // namespace

DebugMessageHandler pInstallDebugMessageHandler(DebugMessageHandler handler) {
    std::lock_guard<std::mutex> lock(routingMutex());
    PDebugGlobal* record = recordLocked();
    DebugMessageHandler previous = record->handler;
    record->handler = std::move(handler);
    return previous;
}

DebugMessageHandler pDebugMessageHandler() {
    std::lock_guard<std::mutex> lock(routingMutex());
    return recordLocked()->handler;
}

PLogger* pInstallDebugLogger(PLogger* logger) {
    std::lock_guard<std::mutex> lock(routingMutex());
    PDebugGlobal* record = recordLocked();
    PLogger* previous = record->logger;
    record->logger = logger;
    return previous;
}

PLogger* pDebugLogger() {
    std::lock_guard<std::mutex> lock(routingMutex());
    return recordLocked()->logger;
}
