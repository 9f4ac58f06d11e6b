/*
 * Formats the current local time in one helper that both public functions share, one with a fixed
 * stamp format and the other with the caller's. A failure shows as an empty string, for which the
 * log file name substitutes a random number.
 */
#include "TimeUtils.h"

#include <pthread.h>

#include <cstdlib>
#include <ctime>
#include <type_traits>

#ifndef VELMORA_VERSION
#error "VELMORA_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace {

constexpr std::size_t kTimeBufferSize = 256;

// Empty when the local time is unknown or strftime gives no characters.
std::string formatLocalNow(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) {
        return {};
    }
    char buffer[kTimeBufferSize];
    // The format is the caller's by design.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const std::size_t length = std::strftime(buffer, sizeof buffer, format, &local);
#pragma GCC diagnostic pop
    // strftime answers 0 when the text and its terminating zero do not fit, and the buffer's
    // content is then unspecified, so only the returned length may decide what is copied.
    return std::string(buffer, length);
}

}  // namespace

std::string getLogFileName() {
    std::string stamp = formatLocalNow("%Y%m%d%H%M%S");
    if (stamp.empty()) {
        stamp = std::to_string(std::rand());
    }
    static_assert(std::is_integral_v<pthread_t>, "the thread tag is written as a number");
    using UnsignedThread = std::make_unsigned_t<pthread_t>;
    const std::string thread = std::to_string(static_cast<UnsignedThread>(pthread_self()));
    return "Velmora_x32_t" + thread + "_" + stamp + VELMORA_VERSION ".txt";
}

std::string getCurrentTimeString(const std::string& format) {
    return formatLocalNow(format.c_str());
}
