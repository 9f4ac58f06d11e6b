/*
 * Checks the process-wide debug routing: a replaceable handler receives a message with its type
 * and level, and the default handler writes it as one line to the installed PLogger. The first
 * test looks at the untouched defaults, so it needs the original handler and logger in place and
 * hands the logger back at the end. The others use a fixture that installs its own logger over a
 * string and restores both settings afterwards. The install functions return what they replace,
 * and the tests rely on this for restoring as well as for checking. Two tests use several threads,
 * one for whole lines and one for lost or doubled loggers.
 */
#include "DebugRouting.h"

#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "PLogger.h"

namespace {

// Read during static initialisation, before any test can call the routing.
const bool kNoRecordAtLoad = gDebugGlobal == nullptr;

// Sends std::cerr into a string for the lifetime of this object.
class CerrCapture {
  public:
    // Swapping the buffer returns the old one, which the destructor puts back while `captured_`
    // still exists. `captured_` must stay declared before `previous_`, because its buffer is used
    // to initialise it.
    CerrCapture() : previous_(std::cerr.rdbuf(captured_.rdbuf())) {}
    ~CerrCapture() { std::cerr.rdbuf(previous_); }
    CerrCapture(const CerrCapture&) = delete;
    CerrCapture& operator=(const CerrCapture&) = delete;
    std::string text() const { return captured_.str(); }

  private:
    std::ostringstream captured_;
    std::streambuf* previous_;
};

// Fetches the handler anew for each message, so a handler installed between two calls takes effect
// at once.
void send(std::int32_t type, std::int32_t level, const std::string& message) {
    pDebugMessageHandler()(DebugMessageContext{type, level}, message);
}

TEST(DebugRoutingDefaults, RecordIsCreatedOnFirstUseWithALoggerOverStandardError) {
    EXPECT_TRUE(kNoRecordAtLoad);
    PLogger* logger = pDebugLogger();
    ASSERT_NE(logger, nullptr);
    EXPECT_TRUE(logger->isOpened());
    // One record for the process: later calls find the same default logger, and installing it
    // hands it back.
    EXPECT_EQ(pDebugLogger(), logger);
    EXPECT_EQ(pInstallDebugLogger(logger), logger);
    EXPECT_EQ(pDebugLogger(), logger);

    {
        CerrCapture capture;
        send(static_cast<std::int32_t>(DebugMessageType::Warning), -1, "to stderr");
        EXPECT_EQ(capture.text(), "[W]to stderr\n");
    }
    // The default logger is the one the default handler writes to: without it, nothing reaches
    // standard error.
    EXPECT_EQ(pInstallDebugLogger(nullptr), logger);
    {
        CerrCapture capture;
        send(static_cast<std::int32_t>(DebugMessageType::Warning), -1, "dropped");
        EXPECT_EQ(capture.text(), "");
    }
    // Puts the default logger back; the null returned shows that the slot was empty until now.
    EXPECT_EQ(pInstallDebugLogger(logger), nullptr);
}

// Every test below writes through a logger of its own and puts the routing back afterwards.
class DebugRoutingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        savedHandler_ = pDebugMessageHandler();
        savedLogger_ = pInstallDebugLogger(&logger_);
    }
    void TearDown() override {
        // Both must be undone before the fixture goes away, since `logger_` and whatever a test's
        // handler captured by reference would otherwise stay reachable through the routing.
        pInstallDebugMessageHandler(savedHandler_);
        pInstallDebugLogger(savedLogger_);
    }

    // Declared before `logger_`, which is given its address, so the stream is built first and
    // destroyed last.
    std::ostringstream out_;
    PLogger logger_{&out_};

  private:
    DebugMessageHandler savedHandler_;
    PLogger* savedLogger_ = nullptr;
};

struct PrefixCase {
    const char* name;
    std::int32_t type;
    std::int32_t level;
    std::string message;
    std::string expected;
};

// The level shows only for type 0 and only from zero upwards: 0 with level 3 gives "[D(3)]", while
// a negative level leaves out the whole prefix. Types outside 0 to 2 write nothing, not even an
// empty line.
const PrefixCase kPrefixCases[] = {
    {"debug with level", 0, 3, "abc", "[D(3)]abc\n"},
    {"debug with level zero", 0, 0, "abc", "[D(0)]abc\n"},
    {"debug with two-digit level", 0, 42, "abc", "[D(42)]abc\n"},
    {"debug without level", 0, -1, "abc", "abc\n"},
    {"debug with most negative level", 0, INT32_MIN, "abc", "abc\n"},
    {"warning ignores level", 1, 5, "abc", "[W]abc\n"},
    {"warning without level", 1, -1, "abc", "[W]abc\n"},
    {"fatal ignores level", 2, 0, "abc", "[F]abc\n"},
    {"unknown kind above", 3, 0, "abc", ""},
    {"unknown kind below", -1, 2, "abc", ""},
    {"message ends at a zero byte", 1, -1, std::string("ab\0cd", 5), "[W]ab\n"},
    {"empty message", 0, 7, "", "[D(7)]\n"},
    {"no blank is added", 2, -1, " x ", "[F] x \n"},
};

class DebugRoutingPrefix : public DebugRoutingTest,
                           public ::testing::WithParamInterface<PrefixCase> {};

TEST_P(DebugRoutingPrefix, DefaultHandlerWritesOneLine) {
    const PrefixCase& c = GetParam();
    send(c.type, c.level, c.message);
    EXPECT_EQ(out_.str(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, DebugRoutingPrefix, ::testing::ValuesIn(kPrefixCases));

TEST_F(DebugRoutingTest, NullLoggerSilencesTheDefaultHandlerUntilOneIsInstalledAgain) {
    EXPECT_EQ(pInstallDebugLogger(nullptr), &logger_);
    EXPECT_EQ(pDebugLogger(), nullptr);
    send(1, -1, "dropped");
    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(pInstallDebugLogger(&logger_), nullptr);
    send(1, -1, "back");
    EXPECT_EQ(out_.str(), "[W]back\n");
}

TEST_F(DebugRoutingTest, InstallingReturnsThePreviousHandler) {
    std::vector<std::string> seen;
    auto recorder = [&seen](const char* tag) {
        return [&seen, tag](const DebugMessageContext& context, const std::string& message) {
            seen.push_back(std::string(tag) + ":" + std::to_string(context.type) + ":" + message);
        };
    };

    // Keeping the returned handlers shows that they are independent copies: h1 still records
    // "three" after h2 has taken its place.
    DebugMessageHandler defaultCopy = pInstallDebugMessageHandler(recorder("h1"));
    send(1, -1, "one");
    DebugMessageHandler h1Copy = pInstallDebugMessageHandler(recorder("h2"));
    send(2, -1, "two");
    h1Copy(DebugMessageContext{0, -1}, "three");
    EXPECT_EQ(seen, (std::vector<std::string>{"h1:1:one", "h2:2:two", "h1:0:three"}));
    EXPECT_EQ(out_.str(), "") << "installed handlers replace the default one";

    // The default handler's copy writes through whatever logger is installed when it runs.
    ASSERT_TRUE(defaultCopy);
    defaultCopy(DebugMessageContext{1, -1}, "first");
    std::ostringstream other;
    PLogger otherLogger(&other);
    // The copy taken earlier now writes to `other`, so the logger is looked up when the handler
    // runs. `logger_` is installed again below, before `otherLogger` leaves scope.
    pInstallDebugLogger(&otherLogger);
    defaultCopy(DebugMessageContext{2, -1}, "second");
    pInstallDebugLogger(&logger_);
    EXPECT_EQ(out_.str(), "[W]first\n");
    EXPECT_EQ(other.str(), "[F]second\n");
}

TEST_F(DebugRoutingTest, EmptyHandlerThrowsWhenCalled) {
    // An empty handler is accepted at installation, and the failure shows only when it is called,
    // as the exception of an empty std::function.
    pInstallDebugMessageHandler(DebugMessageHandler());
    DebugMessageHandler handler = pDebugMessageHandler();
    EXPECT_FALSE(handler);
    EXPECT_THROW(handler(DebugMessageContext{1, -1}, "x"), std::bad_function_call);
}

TEST_F(DebugRoutingTest, LinesFromTwoThreadsStayWhole) {
    constexpr int kLines = 300;
    auto sender = [](std::int32_t type) {
        DebugMessageHandler handler = pDebugMessageHandler();
        for (int i = 0; i < kLines; ++i) {
            handler(DebugMessageContext{type, -1}, std::string(40, type == 1 ? 'w' : 'f'));
        }
    };
    std::thread first(sender, 1);
    std::thread second(sender, 2);
    first.join();
    second.join();

    std::istringstream lines(out_.str());
    std::map<std::string, int> counts;
    for (std::string line; std::getline(lines, line);) {
        ++counts[line];
    }
    // Comparing the whole map catches mixed lines as well as missing ones: a torn line would
    // appear as an extra key, and a lost one would leave a count below 300.
    EXPECT_EQ(counts, (std::map<std::string, int>{{"[F]" + std::string(40, 'f'), kLines},
                                                  {"[W]" + std::string(40, 'w'), kLines}}));
}

// Four threads install 500 loggers each, so with the fixture's own logger 2001 pointers must come
// back, each once. If reading the old logger and storing the new one were not a single step, two
// installs could return the same pointer and another would never come back.
TEST_F(DebugRoutingTest, ConcurrentInstallsHandEachLoggerBackExactlyOnce) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    // Created at full size and never grown, so the addresses given to the routing stay valid while
    // the threads run.
    std::vector<PLogger> loggers(kThreads * kPerThread);
    std::vector<std::vector<PLogger*>> returned(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Each thread appends only to its own list, so the lists need no lock; they are
                // read after the joins.
                returned[t].push_back(pInstallDebugLogger(&loggers[t * kPerThread + i]));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Installs form one chain: each logger is handed back by the install after it, except the
    // last one, which stays installed; the chain starts at the fixture's logger.
    std::map<PLogger*, int> handedBack;
    for (const auto& list : returned) {
        for (PLogger* logger : list) {
            ++handedBack[logger];
        }
    }
    // Fetches the last logger of the chain and also takes it out of the routing before `loggers`
    // is destroyed.
    ++handedBack[pInstallDebugLogger(&logger_)];
    std::map<PLogger*, int> expected{{&logger_, 1}};
    for (PLogger& logger : loggers) {
        expected[&logger] = 1;
    }
    EXPECT_EQ(handedBack, expected);
}

}  // namespace
