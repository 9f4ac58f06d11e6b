/*
 * Puts the calling thread to sleep by splitting a count of time units into seconds and nanoseconds
 * for nanosleep.
 */
#include "PCurrentThread.h"

#include <time.h>

#include "SleepInterval.h"

timespec splitInterval(std::int32_t count, std::int32_t unitsPerSecond) {
    constexpr long kNanosPerSecond = 1000000000L;
    timespec interval{};
    interval.tv_sec = static_cast<std::time_t>(count / unitsPerSecond);
    // 1500 at 1000 units per second gives 1 s and 500 * 1000000 ns. A negative count leaves a
    // negative field, which nanosleep refuses.
    interval.tv_nsec =
        static_cast<long>(count % unitsPerSecond) * (kNanosPerSecond / unitsPerSecond);
    return interval;
}

namespace {

void sleepFor(std::int32_t count, std::int32_t unitsPerSecond) {
    const timespec interval = splitInterval(count, unitsPerSecond);
    // Interruption and refusal both just end the sleep; the remainder is not wanted.
    nanosleep(&interval, nullptr);
}

}  // namespace

void PCurrentThread::sleep(std::int32_t milliseconds) {
    sleepFor(milliseconds, 1000);
}

// The count is in microseconds: 1500 sleeps for 1.5 ms.
void PCurrentThread::mSleep(std::int32_t microseconds) {
    sleepFor(microseconds, 1000000);
}

void PCurrentThread::nSleep(std::int32_t nanoseconds) {
    sleepFor(nanoseconds, 1000000000);
}
