/*
 * Drives loggers through the streams and files they write to and checks the exact bytes that
 * arrive. Tables of callables feed the parameterised tests, while the single tests cover stream
 * state, files, object lifetime and two concurrent writers. A logger built on a caller's stream
 * only borrows it by pointer, so the stream, and any custom buffer under it, is declared first and
 * outlives the logger. Tests that need files get their folder from scratchDir.
 */
#include "PLogger.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ScratchFiles.h"

namespace {

namespace fs = std::filesystem;

// Callers pass different names, so no test is handed a folder that another one has filled.
fs::path scratchDir(const std::string& name) {
    return testsupport::freshFolder("plogger_" + name);
}

using testsupport::readFile;

// The write is a callable rather than a stored value, so one row can chain operands of different
// types through their own overloads.
struct ValueCase {
    const char* name;
    std::function<void(PLogger&)> write;
    std::string expected;
    bool boolalpha;
};

// Values are joined without a separator: -3 followed by 65535 must read "-365535". The row with
// the zero byte passes the length 3 to std::string, because construction from a bare literal would
// stop after "a".
const ValueCase kValueCases[] = {
    {"two ints, nothing between", [](PLogger& l) { l << 1 << 2; }, "12", false},
    {"string then double", [](PLogger& l) { l << std::string("a") << 3.5; }, "a3.5", false},
    {"true as digit", [](PLogger& l) { l << true; }, "1", false},
    {"false as digit", [](PLogger& l) { l << false; }, "0", false},
    {"bool under the caller's boolalpha", [](PLogger& l) { l << true << false; }, "truefalse",
     true},
    {"embedded zero byte kept", [](PLogger& l) { l << std::string("a\0b", 3); },
     std::string("a\0b", 3), false},
    {"short and unsigned short",
     [](PLogger& l) { l << static_cast<short>(-3) << static_cast<unsigned short>(65535); },
     "-365535", false},
    {"long and unsigned int",
     [](PLogger& l) { l << -9000000000L << static_cast<unsigned int>(UINT_MAX); },
     "-90000000004294967295", false},
    {"long long limits", [](PLogger& l) { l << LLONG_MIN << ULLONG_MAX; },
     "-922337203685477580818446744073709551615", false},
    {"unsigned long", [](PLogger& l) { l << 42UL; }, "42", false},
    {"float, double, long double", [](PLogger& l) { l << 2.5f << -0.125 << 1.75L; },
     "2.5-0.1251.75", false},
    {"empty string writes nothing", [](PLogger& l) { l << std::string(); }, "", false},
};

class LoggerValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(LoggerValues, WritesExactlyTheValues) {
    const ValueCase& c = GetParam();
    std::ostringstream out;
    // The flag goes onto the caller's stream, not through the logger, so "truefalse" appears only
    // if the logger writes with that stream's own format settings.
    if (c.boolalpha) {
        out << std::boolalpha;
    }
    PLogger logger(&out);
    // Stops the test at once, since a closed logger drops its writes and the text comparison would
    // then fail without showing the cause.
    ASSERT_TRUE(logger.isOpened());
    c.write(logger);
    EXPECT_EQ(out.str(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, LoggerValues, ::testing::ValuesIn(kValueCases));

TEST(PLoggerTest, ChainedWritesReturnTheLoggerItself) {
    std::ostringstream out;
    PLogger logger(&out);
    // Comparing addresses shows that a chain goes on with the same object; the next check repeats
    // this across the string and double overloads.
    EXPECT_EQ(&(logger << 1), &logger);
    EXPECT_EQ(&(logger << std::string("x") << 2.0), &logger);
}

// The count has its own field because it can differ from the length of the expected text: "x%cy"
// with 0 formats three characters, but only one is written.
struct NoteCase {
    const char* name;
    std::function<int(PLogger&)> note;
    std::string expected;
    int expectedCount;
};

// The temporary strings behind c_str() live until the end of the full expression, so the pointers
// stay valid during addNote. In the last row the count is 10000 plus one each for "<", "|" and ">"
// and two for "12", which makes 10005.
const NoteCase kNoteCases[] = {
    {"format with line end", [](PLogger& l) { return l.addNote("%d-%s\n", 7, "x"); }, "7-x\n", 4},
    {"plain text", [](PLogger& l) { return l.addNote("plain"); }, "plain", 5},
    {"empty format", [](PLogger& l) { return l.addNote("%s", ""); }, "", 0},
    // The count covers the whole formatted text, the write stops at its first zero byte.
    {"zero character ends the written text", [](PLogger& l) { return l.addNote("x%cy", 0); }, "x",
     3},
    {"%s stops at a zero byte",
     [](PLogger& l) { return l.addNote("%s|", std::string("a\0b", 3).c_str()); }, "a|", 2},
    // The stack buffer holds 4095 characters and the terminating zero.
    {"4095 characters fit the buffer",
     [](PLogger& l) { return l.addNote("%s", std::string(4095, 'q').c_str()); },
     std::string(4095, 'q'), 4095},
    {"4096 characters are written whole",
     [](PLogger& l) { return l.addNote("%s", std::string(4096, 'r').c_str()); },
     std::string(4096, 'r'), 4096},
    {"long note with arguments written whole",
     [](PLogger& l) { return l.addNote("<%s|%d>", std::string(10000, 's').c_str(), 12); },
     "<" + std::string(10000, 's') + "|12>", 10005},
};

class LoggerNotes : public ::testing::TestWithParam<NoteCase> {};

TEST_P(LoggerNotes, WritesTheFormattedTextAndReturnsItsLength) {
    const NoteCase& c = GetParam();
    std::ostringstream out;
    PLogger logger(&out);
    EXPECT_EQ(c.note(logger), c.expectedCount);
    EXPECT_EQ(out.str(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, LoggerNotes, ::testing::ValuesIn(kNoteCases));

// A factory puts off construction until the test body runs, so the file case touches the disk only
// then and each test owns a new logger.
struct ClosedCase {
    const char* name;
    std::function<std::unique_ptr<PLogger>()> make;
};

// In the second row the cast makes make_unique forward a stream pointer; a bare nullptr would
// arrive as std::nullptr_t.
const ClosedCase kClosedCases[] = {
    {"default constructed", [] { return std::make_unique<PLogger>(); }},
    {"null stream", [] { return std::make_unique<PLogger>(static_cast<std::ostream*>(nullptr)); }},
    {"file in a missing folder",
     [] {
         // Only the outer folder is requested. Opening a file for writing can create the file but
         // not its parent folder, so the open fails.
         return std::make_unique<PLogger>(
             (scratchDir("missing") / "no-such-folder" / "log.txt").string());
     }},
};

class ClosedLogger : public ::testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedLogger, IgnoresEveryWriteAndStaysClosed) {
    std::unique_ptr<PLogger> logger = GetParam().make();
    EXPECT_FALSE(logger->isOpened());
    EXPECT_EQ(&(*logger << 5 << std::string("x") << true), logger.get());
    // The result -1 keeps a dropped note apart from an empty one, for which an open logger returns
    // 0.
    EXPECT_EQ(logger->addNote("%d", 1), -1);
    EXPECT_EQ(logger->addNote("no arguments"), -1);
    EXPECT_FALSE(logger->isOpened());
}

INSTANTIATE_TEST_SUITE_P(Table, ClosedLogger, ::testing::ValuesIn(kClosedCases));

TEST(PLoggerTest, MissingFolderIsNotCreated) {
    // The parent exists and only "absent" does not. The logger lives in its own block, so the
    // check also covers whatever its destructor does.
    const fs::path folder = scratchDir("nofolder") / "absent";
    { PLogger logger((folder / "log.txt").string()); }
    EXPECT_FALSE(fs::exists(folder));
}

// The open state follows the stream's current state instead of being fixed at construction: the
// same logger drops 7 while failbit is set and writes 8 once the caller has cleared it.
TEST(PLoggerTest, CallersFailedStreamIsNotOpenAndKeepsItsState) {
    std::ostringstream out;
    out.setstate(std::ios::failbit);
    PLogger logger(&out);
    EXPECT_FALSE(logger.isOpened());
    logger << 7;
    EXPECT_TRUE(out.fail()) << "a closed logger must not reset the caller's stream";
    out.clear();
    EXPECT_TRUE(logger.isOpened());
    logger << 8;
    EXPECT_EQ(out.str(), "8");
}

TEST(PLoggerTest, EndOfFileFlagDoesNotCloseTheLogger) {
    std::ostringstream out;
    out.setstate(std::ios::eofbit);
    PLogger logger(&out);
    // With eofbit alone, good() is false but fail() is false too, so the open state must not be
    // derived from good().
    EXPECT_TRUE(logger.isOpened());
}

// A buffer whose writes can be made to fail, like a full device.
class SwitchableBuffer : public std::streambuf {
  public:
    bool failing = false;
    std::string written;

  protected:
    // No put area is ever set, so each character written ends up here. Returning eof reports
    // failure, upon which the stream sets badbit.
    int_type overflow(int_type c) override {
        if (failing) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            written += traits_type::to_char_type(c);
        }
        // For an eof argument, not_eof yields some other value, because returning eof itself would
        // signal an error.
        return traits_type::not_eof(c);
    }
};

TEST(PLoggerTest, FailedWriteLeavesTheLoggerOpen) {
    SwitchableBuffer buffer;
    std::ostream out(&buffer);
    PLogger logger(&out);
    buffer.failing = true;
    logger << std::string("lost");
    EXPECT_TRUE(logger.isOpened());
    // The failed insertion set badbit, so good() holds only if the logger cleared it again. This
    // differs from a failure the caller had set beforehand, which the logger leaves alone. The
    // lost text is not retried: only "kept" reaches the buffer.
    EXPECT_TRUE(out.good());
    buffer.failing = false;
    logger << std::string("kept");
    EXPECT_EQ(buffer.written, "kept");
}

TEST(PLoggerTest, FileLoggerEmptiesAnExistingFileAtConstruction) {
    const fs::path file = scratchDir("existing") / "log.txt";
    { std::ofstream(file) << "old content that must go"; }
    // The block above has closed its stream, so the old text is on disk before the logger opens
    // the file. Nothing is written afterwards, which means that opening alone must empty it.
    PLogger logger(file.string());
    EXPECT_TRUE(logger.isOpened());
    EXPECT_EQ(readFile(file), "");
}

TEST(PLoggerTest, FileLoggerCreatesAMissingFileAndFlushesEachValue) {
    const fs::path file = scratchDir("created") / "log.txt";
    {
        PLogger logger(file.string());
        ASSERT_TRUE(logger.isOpened());
        logger << std::string("abc") << 12;
        // Read while the logger is alive: nothing may wait in the stream's buffer.
        EXPECT_EQ(readFile(file), "abc12");
        EXPECT_EQ(logger.addNote("[%s]\n", "end"), 6);
    }
    // Read again after destruction, to show that closing neither adds nor removes text.
    EXPECT_EQ(readFile(file), "abc12[end]\n");
}

TEST(PLoggerTest, DestroyingTheLoggerLeavesTheCallersStreamUsable) {
    std::ostringstream out;
    { PLogger(&out) << std::string("from logger;"); }
    // The temporary logger died at the end of its statement, so this write comes after its
    // destructor has run.
    out << "after";
    EXPECT_TRUE(out.good());
    EXPECT_EQ(out.str(), "from logger;after");
}

// Unbuffered and slow: hands the other thread a chance between every two characters, so that a
// value written without the logger's lock would show up split.
class YieldingBuffer : public std::streambuf {
  public:
    std::string text() {
        std::lock_guard<std::mutex> lock(mutex_);
        return written_;
    }

  protected:
    // The mutex guards only the string, one character at a time, and is released before the yield.
    // It therefore cannot keep whole values together; that is left to the logger.
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            std::lock_guard<std::mutex> lock(mutex_);
            written_ += traits_type::to_char_type(c);
        }
        std::this_thread::yield();
        return traits_type::not_eof(c);
    }

  private:
    std::mutex mutex_;
    std::string written_;
};

TEST(PLoggerTest, ValuesFromTwoThreadsNeverInterleave) {
    constexpr std::size_t kValueLength = 64;
    constexpr int kValuesPerThread = 200;
    YieldingBuffer buffer;
    std::ostream out(&buffer);
    PLogger logger(&out);
    // One thread uses operator<< and the other addNote, so the test passes only if both paths
    // exclude each other.
    auto writer = [&logger](char letter, bool asNote) {
        const std::string value(kValueLength, letter);
        for (int i = 0; i < kValuesPerThread; ++i) {
            if (asNote) {
                logger.addNote("%s", value.c_str());
            } else {
                logger << value;
            }
        }
    };
    std::thread first(writer, 'a', false);
    std::thread second(writer, 'b', true);
    // Both threads must be joined before the text is read, and before their destructors run, since
    // destroying a joinable std::thread terminates the program.
    first.join();
    second.join();

    const std::string text = buffer.text();
    ASSERT_EQ(text.size(), 2 * kValuesPerThread * kValueLength);
    // Unsplit values of equal length fill blocks of 64 characters with a single letter, in
    // whatever order the threads ran. With 2 * 200 values the text has 25600 characters; a value
    // broken off after 10 would leave a mixed block.
    for (std::size_t start = 0; start < text.size(); start += kValueLength) {
        const std::string chunk = text.substr(start, kValueLength);
        ASSERT_EQ(chunk, std::string(kValueLength, chunk[0])) << "value split at offset " << start;
    }
}

}  // namespace
