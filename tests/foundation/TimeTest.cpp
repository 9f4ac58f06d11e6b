#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "PCurrentThread.h"
#include "SleepInterval.h"
#include "TimeUtils.h"

namespace {

// Runs the test under a fixed time zone five and a half hours east of UTC without daylight
// saving, so the expected local time follows from the clock by arithmetic alone, and a stamp
// taken in UTC (or any whole-hour zone) cannot match it.
class FixedTimeZone {
  public:
    FixedTimeZone() {
        const char* previous = std::getenv("TZ");
        if (previous != nullptr) {
            previous_ = previous;
        }
        hadPrevious_ = previous != nullptr;
        setenv("TZ", "IST-5:30", 1);
        tzset();
    }
    FixedTimeZone(const FixedTimeZone&) = delete;
    FixedTimeZone& operator=(const FixedTimeZone&) = delete;
    ~FixedTimeZone() {
        if (hadPrevious_) {
            setenv("TZ", previous_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

    static constexpr std::int64_t kOffsetSeconds = 5 * 3600 + 30 * 60;

  private:
    std::string previous_;
    bool hadPrevious_ = false;
};

// The local time of FixedTimeZone as YYYYMMDDhhmmss, computed from the seconds since the epoch
// with Howard Hinnant's civil_from_days algorithm ("chrono-Compatible Low-Level Date
// Algorithms") rather than with localtime and strftime, which the code under test calls.
std::string localStamp() {
    const std::int64_t local =
        static_cast<std::int64_t>(std::time(nullptr)) + FixedTimeZone::kOffsetSeconds;
    const std::int64_t days = local / 86400;  // the clock is past 1970: no negative days
    const std::int64_t secondOfDay = local % 86400;
    const std::int64_t z = days + 719468;
    const std::int64_t era = z / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;  // March is 0
    const std::int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const std::int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    std::ostringstream stamp;
    stamp << std::setfill('0') << std::setw(4) << year;
    for (const std::int64_t part :
         {month, day, secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60}) {
        stamp << std::setw(2) << part;
    }
    return stamp.str();
}

bool allDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

// The calling thread's number as libstdc++ writes a std::thread::id (its pthread_t in decimal),
// not as the code under test makes it from pthread_self.
std::string threadTag() {
    std::ostringstream tag;
    tag << std::this_thread::get_id();
    return tag.str();
}

TEST(TimeTest, LogFileNameHasItsParts) {
    const FixedTimeZone zone;
    const std::string before = localStamp();
    const std::string name = getLogFileName();
    const std::string after = localStamp();

    const std::string prefix = "Velmora_x32_t";
    const std::string suffix = "2.0.1.5.txt";
    ASSERT_GT(name.size(), prefix.size() + suffix.size()) << name;
    EXPECT_EQ(name.substr(0, prefix.size()), prefix);
    EXPECT_EQ(name.substr(name.size() - suffix.size()), suffix);
    // Between them: <thread>_<14-digit stamp>
    const std::string middle =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const std::size_t separator = middle.find('_');
    ASSERT_NE(separator, std::string::npos) << name;
    const std::string thread = middle.substr(0, separator);
    const std::string stamp = middle.substr(separator + 1);
    EXPECT_EQ(thread, threadTag());
    EXPECT_EQ(stamp.size(), 14u);
    EXPECT_TRUE(allDigits(stamp)) << stamp;
    EXPECT_TRUE(stamp == before || stamp == after) << stamp;
}

TEST(TimeTest, LogFileNameIsStableWithinASecondAndDiffersBetweenThreads) {
    // Two names taken back to back differ only when a second boundary falls between them, which
    // cannot happen twice in a row.
    std::string first = getLogFileName();
    std::string second = getLogFileName();
    if (first != second) {
        first = getLogFileName();
        second = getLogFileName();
    }
    EXPECT_EQ(first, second);

    std::string other;
    std::thread([&other] { other = getLogFileName(); }).join();
    const auto tag = [](const std::string& name) {
        return name.substr(0, name.find('_', std::string("Velmora_x32_t").size()));
    };
    EXPECT_NE(tag(other), tag(first));
}

TEST(TimeTest, CurrentTimeString) {
    const FixedTimeZone zone;
    const std::string before = localStamp();
    const std::string stamp = getCurrentTimeString("%Y%m%d%H%M%S");
    const std::string after = localStamp();
    EXPECT_TRUE(stamp == before || stamp == after) << stamp << " not " << before << "/" << after;
    const std::string clock = getCurrentTimeString("%H:%M:%S");
    ASSERT_EQ(clock.size(), 8u);
    EXPECT_TRUE(allDigits(clock.substr(0, 2) + clock.substr(3, 2) + clock.substr(6, 2))) << clock;
    EXPECT_EQ(clock[2], ':');
    EXPECT_EQ(clock[5], ':');

    struct Case {
        const char* name;
        std::string format;
        std::string expected;
    };
    const Case cases[] = {
        {"empty format", "", ""},
        {"literal percent", "%%", "%"},
        {"plain text", "abc", "abc"},
        {"255 characters fit", std::string(255, 'x'), std::string(255, 'x')},
        {"256 characters do not", std::string(256, 'y'), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(getCurrentTimeString(c.format), c.expected);
    }
}

struct SplitCase {
    std::int32_t count;
    std::int32_t unitsPerSecond;
    long seconds;
    long nanoseconds;
};

const SplitCase kSplitCases[] = {
    {1500, 1000, 1, 500000000},             // sleep(1500)
    {1500, 1000000, 0, 1500000},            // mSleep(1500): microseconds, not 1.5 s
    {999999999, 1000000000, 0, 999999999},  // nSleep, just under a second
    {0, 1000, 0, 0},
    {1000, 1000, 1, 0},
    {1000000, 1000000, 1, 0},
    {1000000000, 1000000000, 1, 0},
    {2147483647, 1000, 2147483, 647000000},
    {2147483647, 1000000, 2147, 483647000},
    {2147483647, 1000000000, 2, 147483647},
    // Negative counts truncate toward zero; the remainder keeps the sign.
    {-1, 1000, 0, -1000000},
    {-1500, 1000, -1, -500000000},
    {-1, 1000000000, 0, -1},
};

TEST(TimeTest, SleepIntervalSplit) {
    for (const SplitCase& c : kSplitCases) {
        SCOPED_TRACE(std::to_string(c.count) + " / " + std::to_string(c.unitsPerSecond));
        const timespec interval = splitInterval(c.count, c.unitsPerSecond);
        EXPECT_EQ(static_cast<long>(interval.tv_sec), c.seconds);
        EXPECT_EQ(static_cast<long>(interval.tv_nsec), c.nanoseconds);
    }
}

}  // namespace
