// Tests of the log's output layer: memory mode before the log file is known, the file (append,
// result codes), line assembly per thread, many threads at once through the writer thread,
// time stamps, tagged and usage lines, the ring's capacity, the size limits, screen copies, and
// that the cycle's path through the ring allocates nothing.
#include "core/rt/Log.h"

#include "core/rt/SysTime.h"
#include "core/rt/VKThread.h"
#include "tests/common/ParamName_TestUtil.h"

#include <gtest/gtest.h>

#include <mcheck.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VTX_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VTX_SANITIZED 1
#endif

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path &path, uintmax_t from = 0)
{
    std::ifstream in(path, std::ios::binary);
    in.seekg((std::streamoff)from);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const fs::path &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

int countOf(const std::string &text, const std::string &part)
{
    int n = 0;
    for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + part.size()))
        ++n;
    return n;
}

// Polls (bounded, generous) until cond holds.
template <class F>
bool eventually(F cond)
{
    for (int i = 0; i < 10000; ++i) {
        if (cond()) return true;
        SysUSleep(1000);
    }
    return cond();
}

const char *const LogEnv[] = {"LOG_SIZE_LIMIT", "LOG_SIZE_OFFSET_EW", "LOG_BUF_SIZE"};

// A fresh log and thread registry (accelerated mode), a temporary directory for log files named
// as the core names them: <host>_<YYYYmmdd_HHMMSS>[_<id>].log.
class LogTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        for (const char *v : LogEnv) unsetenv(v);
        LogCleanup();
        VK_RT_active = 0;
        VKTh_Init();
        char tmpl[] = "/tmp/vtx_log_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        Release = true; // a held writer thread, also after an assertion ended the test early
        LogCleanup();
        VKTh_Cleanup();
        for (const char *v : LogEnv) unsetenv(v);
        fs::remove_all(dir);
    }
    fs::path logPath(const char *id = nullptr) const
    {
        char host[256] = "host", date[32];
        gethostname(host, sizeof host - 1);
        GetLocalDateStr(date, sizeof date, "%Y%m%d_%H%M%S", nullptr);
        std::string name =
            std::string(host) + "_" + date + (id ? std::string("_") + id : "") + ".log";
        return dir / name;
    }
    static void useWriterThread() { VKTh_AttribSet(VKTh_Logging, VKTh_Attr_MultiThread, 1); }
    // Holds the running writer thread at the end of its next turn (its ring empty) until
    // Release is set, at the test's end at the latest; false when it did not come there.
    static inline std::atomic<bool> Held{false}, Release{false};
    static bool holdWriter()
    {
        Held = Release = false;
        LogOtherIO = [] {
            Held = true;
            while (!Release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        return eventually([] { return Held.load(); });
    }
    fs::path dir;
};

} // namespace

TEST_F(LogTest, TextBeforeTheFileIsKnownStandsAtItsTop)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(LogInitSingleThread(LOG_BUFFER_NAME), 0);
    Log("early %d\n", 1);
    LogSpecial(0, "APPLICATION", "Vantorix %s", "0.1");
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ""); // memory only: nothing shown

    useWriterThread();
    fs::path path = logPath("early");
    EXPECT_EQ(LogInit(path.c_str()), 0);
    EXPECT_TRUE(VKTh_isActive(VKTh_Logging));
    Log("late\n");
    LogCleanup();
    EXPECT_FALSE(VKTh_isActive(VKTh_Logging));
    EXPECT_EQ(readFile(path), "\t\tearly 1\nAPPLICATION\tVantorix 0.1\n\t\tlate\n");
}

TEST_F(LogTest, OpeningFiles)
{
    fs::path path = logPath();
    writeFile(path, "old\n");
    EXPECT_EQ(LogInitSingleThread(path.c_str()), 1); // had content: the caller separates
    Log("new\n");
    LogCleanup();
    EXPECT_EQ(readFile(path), "old\n\t\tnew\n");

    fs::path fresh = logPath("fresh");
    EXPECT_EQ(LogInitSingleThread(fresh.c_str()), 0);
    Log("x\n");
    LogCleanup();
    EXPECT_EQ(readFile(fresh), "\t\tx\n");

    // A file that cannot be opened: -1, and the text goes to standard output.
    testing::internal::CaptureStdout();
    EXPECT_EQ(LogInitSingleThread((dir / "missing" / "x.log").c_str()), -1);
    Log("to screen\n");
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\t\tto screen\n");

    // A file that takes nothing (a full disk): -1 with errno saying why, and what was collected
    // before stays for the screen.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    ASSERT_EQ(LogInitSingleThread(LOG_BUFFER_NAME), 0);
    Log("collected\n");
    testing::internal::CaptureStdout();
    errno = 0;
    EXPECT_EQ(LogInitSingleThread("/dev/full"), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(LogFileOpen(), 0);
    Log("then\n");
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\t\tcollected\n\t\tthen\n");
}

TEST_F(LogTest, LinesAreAssembledPerThread)
{
    fs::path path = logPath();
    ASSERT_EQ(LogInitSingleThread(path.c_str()), 0);
    Log("a");
    Log("b\n");
    Log("\tx\n"); // begins with a tab: taken as it is
    Log("p");     // pending in this thread while another writes a whole line
    std::thread([] { Log("other\n"); }).join();
    Log("q\n");
    EXPECT_EQ(readFile(path), "\t\tab\n\tx\n\t\tother\n\t\tpq\n");

    // Texts longer than the buffers are cut and still end their line.
    std::string big(3000, 'y');
    Log("%s\n", big.c_str());
    Log("after\n");
    LogCleanup();
    std::string text = readFile(path);
    size_t start = text.find("\t\tyyy");
    ASSERT_NE(start, std::string::npos);
    size_t end = text.find('\n', start);
    EXPECT_EQ(end - start, (size_t)LOG_FMT_BUF_SIZE - 2); // whole line within the buffer
    EXPECT_EQ(text.substr(end + 1), "\t\tafter\n");
}

TEST_F(LogTest, EntriesCutAtTheirLimitEndTheirLine)
{
    // Each kind of entry with a text longer than the formatting buffer, with and without its
    // own newline: it is cut, and the entry after it starts on a line of its own.
    const std::string big(3000, 'y');
    const struct {
        const char *name;
        void (*log)(const char *text);
    } cases[] = {
        {"information", [](const char *t) { Log("%s", t); }},
        {"information with newline", [](const char *t) { Log("%s\n", t); }},
        {"usage", [](const char *t) { LogUsage("%s", t); }},
        {"usage with newline", [](const char *t) { LogUsage("%s\n", t); }},
        {"tagged", [](const char *t) { LogSpecial(0, "TAG", "%s", t); }},
        {"warning", [](const char *t) { LogWarnF(EC_General, "%s", t); }},
    };
    int no = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = logPath(std::to_string(++no).c_str());
        ASSERT_EQ(LogInitSingleThread(path.c_str()), 0);
        c.log(big.c_str());
        Log("next\n");
        LogCleanup();
        const std::string text = readFile(path);
        const size_t cut = text.find('\n');
        ASSERT_NE(cut, std::string::npos);
        EXPECT_LT(cut, (size_t)LOG_FMT_BUF_SIZE + 64) << "the long entry is cut";
        EXPECT_EQ(text.substr(cut + 1), "\t\tnext\n");
    }
}

TEST_F(LogTest, SignalSafeLastLineFollowsWhatTheRingHolds)
{
    LogSignalSafe("nowhere\n"); // no file: nothing, and no harm
    fs::path path = logPath();
    ASSERT_EQ(LogInitSingleThread(path.c_str()), 0);
    LogSpecial(1, "SIM_START", "held"); // stays in the ring
    LogSignalSafe("WARNING\t\tlast\n");
    EXPECT_EQ(readFile(path), "SIM_START\theld\nWARNING\t\tlast\n");
    LogCleanup();
    EXPECT_EQ(readFile(path), "SIM_START\theld\nWARNING\t\tlast\n") << "nothing twice";
}

// Lines of several threads logged at once: every line arrives whole, and the lines of each
// thread in their order. Parameter: ring size (a large one loses nothing; the default one
// drops lines whole when it runs full).
class LogThreads : public LogTest, public ::testing::WithParamInterface<int> {};

TEST_P(LogThreads, ManyThreadsWholeLinesInOrder)
{
    const int ringSize = GetParam();
    setenv("LOG_BUF_SIZE", std::to_string(ringSize).c_str(), 1);
    useWriterThread();
    fs::path path = logPath("mt");
    ASSERT_EQ(LogInit(path.c_str()), 0);
    const int nThreads = 8, nLines = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < nThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < nLines; ++i) {
                // A line in two pieces, to exercise the per-thread assembly as well.
                Log("T%d %05d ", t, i);
                Log("%s\n", std::string((size_t)(i % 53), (char)('a' + t)).c_str());
            }
        });
    for (auto &th : threads) th.join();
    LogCleanup();

    std::istringstream in(readFile(path));
    std::string line;
    std::vector<int> last(nThreads, -1), count(nThreads, 0);
    const std::regex form("\t\tT([0-9]) ([0-9]{5}) ([a-z]*)");
    while (std::getline(in, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, form)) << "torn line: " << line;
        int t = std::stoi(m[1]), i = std::stoi(m[2]);
        ASSERT_LT(t, nThreads);
        EXPECT_EQ(m[3].str(), std::string((size_t)(i % 53), (char)('a' + t))) << line;
        EXPECT_GT(i, last[t]) << "out of order: " << line;
        last[t] = i;
        ++count[t];
    }
    if (ringSize >= (8 << 20)) { // large enough for everything: nothing lost
        for (int t = 0; t < nThreads; ++t) EXPECT_EQ(count[t], nLines) << "thread " << t;
    }
}

INSTANTIATE_TEST_SUITE_P(RingSizes, LogThreads, ::testing::Values(8 << 20, LOG_RBUF_SIZE_MIN),
                         [](const auto &i) { return "Ring" + std::to_string(i.param); });

TEST_F(LogTest, TimeStampEveryTwoSecondsOfSimulationTime)
{
    fs::path path = logPath();
    ASSERT_EQ(LogInitSingleThread(path.c_str()), 0);
    LogPoll(0.0);
    Log("a\n");
    LogPoll(1.0);
    Log("b\n");
    LogPoll(5.0); // five seconds without output, then lines
    Log("c\n");
    Log("d\n"); // same second: no new stamp
    LogPoll(7.0);
    Log("e\n"); // exactly 2 s later: not more than 2 s
    LogPoll(7.25);
    Log("f\n");
    LogPoll(1.0); // time went back (next test run): a stamp with the next output
    Log("g\n");
    LogTimeStamp();
    LogCleanup();
    EXPECT_EQ(readFile(path), "\t\ta\n\t\tb\nTIME\t5.000\n\t\tc\n\t\td\n\t\te\nTIME\t7.250\n\t\tf\n"
                              "TIME\t1.000\n\t\tg\nTIME\t1.000\n");
}

TEST_F(LogTest, TaggedAndUsageLines)
{
    struct Case {
        const char *tag, *text, *line;
    };
    const Case cases[] = {
        {"SIMULATE", "x", "SIMULATE\tx\n"},
        {nullptr, "plain", "plain\n"},
        {"", "empty tag", "empty tag\n"},
        {"SIM_START", "ends\n", "SIM_START\tends\n\n"}, // the newline is always appended
    };
    fs::path path = logPath();
    ASSERT_EQ(LogInitSingleThread(path.c_str()), 0);
    std::string expect;
    for (const Case &c : cases) {
        int n = Log_nLog;
        LogSpecial(0, c.tag, "%s", c.text);
        EXPECT_EQ(Log_nLog, n + 1);
        expect += c.line;
    }
    LogUsage("usage %d\n", 3);
    LogUsage("no newline|");
    expect += "usage 3\nno newline|";

    // Offered to the hook first: consumed lines are not logged.
    static std::vector<std::string> hooked;
    static int hookKind;
    hooked.clear();
    LogOutputHook = [](int cls, const char *text, int kind) {
        hooked.push_back(std::to_string(cls) + ":" + text);
        hookKind = kind;
        return strstr(text, "IDLE") != nullptr ? 1 : 0;
    };
    LogSpecialH(7, 0, "IDLE", "idle %d", 1);
    EXPECT_EQ(hookKind, 7);
    LogSpecialH(8, 0, "SIM_ABORT", "abort");
    expect += "SIM_ABORT\tabort\n";
    LogSpecial(0, "SHUTDOWN", "not offered");
    expect += "SHUTDOWN\tnot offered\n";
    ASSERT_EQ(hooked.size(), 2u);
    EXPECT_EQ(hooked[0], "-1:IDLE\tidle 1\n");
    EXPECT_EQ(hooked[1], "-1:SIM_ABORT\tabort\n");
    LogOutputHook = nullptr;

    // noFlush leaves a tagged line in the ring until the next flushing write.
    LogSpecial(1, "SIM_START", "held");
    EXPECT_EQ(readFile(path), expect);
    Log("flushing\n");
    expect += "SIM_START\theld\n\t\tflushing\n";
    EXPECT_EQ(readFile(path), expect);
    LogCleanup();
    EXPECT_EQ(readFile(path), expect);
}

// Capacity of the ring in memory mode (nothing drained): size - 1 bytes. Parameter:
// LOG_BUF_SIZE ("" unset) and the size it must give.
class LogRing : public LogTest,
                public ::testing::WithParamInterface<std::pair<std::string, int>> {};

TEST_P(LogRing, HoldsSizeMinusOneAndDropsTextsWhole)
{
    auto [env, size] = GetParam();
    if (!env.empty()) setenv("LOG_BUF_SIZE", env.c_str(), 1);
    ASSERT_EQ(LogInitSingleThread(LOG_BUFFER_NAME), 0);
    const int block = 1000, nBlocks = (size - 1) / block;
    std::string expect;
    for (int i = 0; i < nBlocks; ++i) {
        std::string b((size_t)block, (char)('A' + i % 26));
        LogUsage("%s", b.c_str());
        expect += b;
    }
    int room = size - 1 - nBlocks * block;
    LogUsage("%s", std::string((size_t)room + 1, '#').c_str()); // one byte too many: dropped
    // What was dropped is told of before the next text that fits, the two together filling
    // the ring exactly.
    const std::string told = "\t\t" + std::to_string(room + 1) + " log bytes dropped\n";
    const std::string fill((size_t)room - told.size(), '=');
    LogUsage("%s", fill.c_str());
    expect += told + fill;
    LogUsage("!");      // full
    LogUsage("%s", ""); // nothing to add

    fs::path path = logPath();
    ASSERT_EQ(LogInitSingleThread(path.c_str()), 0); // same size: the content is kept
    LogCleanup();
    std::string text = readFile(path);
    // The ring's text, then, told at the end, the one byte it could not take any more.
    const std::string last = "\t\t1 log bytes dropped\n";
    EXPECT_EQ(text.size(), (size_t)size - 1 + last.size());
    EXPECT_EQ(text, expect + last);
}

INSTANTIATE_TEST_SUITE_P(Sizes, LogRing,
                         ::testing::Values(std::make_pair(std::string(), (int)LOG_RBUF_SIZE_MIN),
                                           std::make_pair(std::string("100"),
                                                          (int)LOG_RBUF_SIZE_MIN),
                                           std::make_pair(std::string("40000"), 40000)),
                         [](const auto &info) {
                             return std::string(info.param.first.empty() ? "Unset" : "Env") +
                                    info.param.first + "_" + std::to_string(info.param.second);
                         });

TEST_F(LogTest, SizeLimits)
{
    const uintmax_t limit = LOG_SIZE_LIMIT_DEFAULT, offset = LOG_SIZE_OFFSET_EW_DEFAULT;
    const std::string infoNotice =
        "(Informational log messages suppressed, log size limit exceeded)\n";
    const std::string allNotice = "(All log messages suppressed, log size limit exceeded)\n";
    struct Case {
        const char *name;
        uintmax_t fileSize;               // the file's size when opened (sparse)
        const char *sizeLimit, *offsetEW; // environment, NULL: unset
        std::string tail;                 // what follows the old content
    };
    const Case cases[] = {
        {"below", 0, nullptr, nullptr, "\t\ti1\n\t\ti2\nWARNING\t\tw\nERROR\t\te\n"},
        {"info limit", limit, nullptr, nullptr, infoNotice + "WARNING\t\tw\nERROR\t\te\n"},
        {"larger limit", limit, "20971520", nullptr, "\t\ti1\n\t\ti2\nWARNING\t\tw\nERROR\t\te\n"},
        {"smaller ignored", 200, "100", nullptr, "\t\ti1\n\t\ti2\nWARNING\t\tw\nERROR\t\te\n"},
        // Limits whose sum exceeds 32 bits must not wrap around to a small total.
        {"huge limits", limit + offset, "4294967295", "4294967295",
         "\t\ti1\n\t\ti2\nWARNING\t\tw\nERROR\t\te\n"},
        {"total limit", limit + offset, nullptr, nullptr, allNotice},
        {"larger allowance", limit + offset, nullptr, "20971520",
         infoNotice + "WARNING\t\tw\nERROR\t\te\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.sizeLimit ? setenv("LOG_SIZE_LIMIT", c.sizeLimit, 1) : unsetenv("LOG_SIZE_LIMIT");
        c.offsetEW ? setenv("LOG_SIZE_OFFSET_EW", c.offsetEW, 1) : unsetenv("LOG_SIZE_OFFSET_EW");
        fs::path path = logPath(c.name[0] == 'b' ? "b" : "x");
        fs::remove(path);
        writeFile(path, "");
        fs::resize_file(path, c.fileSize);
        EXPECT_EQ(LogInitSingleThread(path.c_str()), c.fileSize ? 1 : 0);
        Log("i1\n");
        Log("i2\n");
        LogWarnF(EC_General, "w");
        LogErrF(EC_Sim, "e");
        // Dropped lines still count.
        EXPECT_EQ(Log_nWarn, 1);
        EXPECT_EQ(Log_nError, 1);
        LogCleanup();
        EXPECT_EQ(readFile(path, c.fileSize), c.tail);
    }
}

TEST_F(LogTest, ResetAllowsTheNoticeAgain)
{
    fs::path path = logPath();
    writeFile(path, "");
    fs::resize_file(path, LOG_SIZE_LIMIT_DEFAULT);
    ASSERT_EQ(LogInitSingleThread(path.c_str()), 1);
    Log("a\n");
    Log("b\n");
    LogReset();
    Log("c\n");
    LogCleanup();
    EXPECT_EQ(countOf(readFile(path, LOG_SIZE_LIMIT_DEFAULT), "(Informational"), 2);
}

// A burst of text larger than the ring while the writer thread is held (a loaded machine, where
// about 27 kB came within one of its turns at a run's end), then the run's end line. Parameter:
// whether the cycle writes the burst (the thread that polls the log) or a thread outside it
// (the run's end).
class LogBurst : public LogTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LogBurst, NothingIsLostWithoutAWordAndTheEndLineIsWritten)
{
    const bool fromCycle = GetParam();
    useWriterThread();
    fs::path path = logPath("burst");
    ASSERT_EQ(LogInit(path.c_str()), 0);
    ASSERT_TRUE(holdWriter());

    // 400 numbered lines of 105 bytes each (two tabs, the text, the newline): twice the ring,
    // whose last 4 bytes no line fits, nor the end line.
    const int nLines = 400;
    const size_t lineLen = 105;
    auto lineOf = [](int i) {
        char text[128];
        snprintf(text, sizeof text, "line %03d %s", i, std::string(93, 'x').c_str());
        return std::string("\t\t") + text + "\n";
    };
    ASSERT_EQ(lineOf(0).size(), lineLen);
    ASSERT_LT((LOG_RBUF_SIZE_MIN - 1) % lineLen, 30u);
    size_t sizeAfterBurst = 0;
    std::thread writer([&] {
        if (fromCycle) LogPoll(0.0);
        for (int i = 0; i < nLines; ++i) Log("%s", lineOf(i).c_str() + 2);
        sizeAfterBurst = readFile(path).size();
        LogSpecialH(0, 0, "SIM_END\t", "%s\t%gs\t%gm", "Burst", 200.0, 5000.0);
    });
    writer.join();
    Release = true;
    Log("after\n");
    LogCleanup();

    const std::string text = readFile(path);
    const std::string endLine = "SIM_END\t\tBurst\t200s\t5000m\n";
    EXPECT_EQ(countOf(text, endLine), 1) << "the run's end line";
    std::string kept;
    size_t missing = 0;
    for (int i = 0; i < nLines; ++i) {
        const std::string l = lineOf(i);
        if (text.find(l) != std::string::npos)
            kept += l;
        else
            missing += l.size();
    }
    const std::regex noteForm("\t\t([0-9]+) log bytes dropped\n");
    std::smatch note;
    const bool told = std::regex_search(text, note, noteForm);
    if (!fromCycle) {
        // Outside the cycle the writer waits for room: every line, in order, nothing dropped.
        EXPECT_EQ(missing, 0u);
        EXPECT_FALSE(told) << text;
        EXPECT_EQ(text, kept + endLine + "\t\tafter\n");
    } else {
        // The cycle never waits for the disk: nothing was written while the writer was held,
        // and what the ring could not take is told of, exactly, as soon as there was room.
        EXPECT_EQ(sizeAfterBurst, 0u);
        EXPECT_GT(missing, 0u);
        ASSERT_TRUE(told) << text;
        EXPECT_EQ(std::stoull(note[1].str()), missing);
        EXPECT_EQ(text, kept + note.str() + endLine + "\t\tafter\n");
        EXPECT_GE(kept.size(), size_t(LOG_RBUF_SIZE_MIN) - lineLen);
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, LogBurst, ::testing::Bool(),
                         [](const auto &i) { return i.param ? "FromTheCycle" : "FromTheRunsEnd"; });

TEST_F(LogTest, WriterThreadWritesOnItsOwn)
{
    static std::atomic<int> otherIO{0};
    otherIO = 0;
    useWriterThread();
    fs::path path = logPath();
    ASSERT_EQ(LogInit(path.c_str()), 0);
    LogOtherIO = [] { ++otherIO; };
    Log("hello %s\n", "writer");
    LogFlush();
    EXPECT_TRUE(eventually([&] { return readFile(path) == "\t\thello writer\n"; }));
    EXPECT_TRUE(eventually([] { return otherIO > 0; }));

    // Re-initialising stops the running writer and starts a new one on the new file.
    fs::path second = logPath("2");
    ASSERT_EQ(LogInit(second.c_str()), 0);
    EXPECT_TRUE(VKTh_isActive(VKTh_Logging));
    Log("second\n");
    LogCleanup();
    EXPECT_EQ(readFile(second), "\t\tsecond\n");
    EXPECT_EQ(readFile(path), "\t\thello writer\n");
}

// A flush writes out what the ring holds while the writer thread waits for its next turn: a
// program ending right after a failed start would otherwise leave the reason unwritten.
TEST_F(LogTest, FlushWritesTheRingWhileTheWriterThreadWaits)
{
    // The writer is held at the end of a turn, its ring empty, until the flush has been
    // checked: only the flush can have written the line.
    useWriterThread();
    fs::path path = logPath();
    ASSERT_EQ(LogInit(path.c_str()), 0);
    ASSERT_TRUE(holdWriter());
    LogErrF(EC_General, "Value '-1' is out of range");
    LogFlush();
    EXPECT_EQ(readFile(path), "ERROR\t\tValue '-1' is out of range\n");
    Release = true;
    LogCleanup();
}

TEST_F(LogTest, ProblemsAlsoToScreen)
{
    // Without a file the flag stays off.
    ASSERT_EQ(LogInitSingleThread(LOG_BUFFER_NAME), 0);
    LogProblemsAlsoToScreen(1);
    testing::internal::CaptureStdout();
    Log("info\n");
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    fs::path path = logPath();
    ASSERT_EQ(LogInitSingleThread(path.c_str()), 0);
    LogProblemsAlsoToScreen(1);
    testing::internal::CaptureStdout();
    Log("shown\n");
    LogWarnF(EC_General, "careful");
    LogSpecial(0, "SIMULATE", "not shown");
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "shown\nWARNING\t\tcareful\n");
    LogCleanup();
    EXPECT_EQ(readFile(path), "\t\tinfo\n\t\tshown\nWARNING\t\tcareful\nSIMULATE\tnot shown\n");
}

TEST_F(LogTest, FirstProblemInMemoryModeShowsTheLogOnScreen)
{
    ASSERT_EQ(LogInitSingleThread(LOG_BUFFER_NAME), 0);
    Log("before\n");
    testing::internal::CaptureStdout();
    LogWarnF(EC_General, "first");
    Log("after\n");
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\t\tbefore\nWARNING\t\tfirst\n\t\tafter\n");

    // Opening the file stops the screen copy; the file gets everything.
    fs::path path = logPath();
    ASSERT_EQ(LogInitSingleThread(path.c_str()), 0);
    testing::internal::CaptureStdout();
    Log("quiet\n");
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    LogCleanup();
    EXPECT_EQ(readFile(path), "\t\tbefore\nWARNING\t\tfirst\n\t\tafter\n\t\tquiet\n");

    // Switching to the screen after it was shown there drops what the screen already has.
    ASSERT_EQ(LogInitSingleThread(LOG_BUFFER_NAME), 0);
    Log("x\n");
    testing::internal::CaptureStdout();
    LogErrF(EC_General, "shown");
    ASSERT_EQ(LogInitSingleThread(""), 0);
    Log("y\n");
    LogCleanup();
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\t\tx\nERROR\t\tshown\n\t\ty\n");
}

TEST_F(LogTest, LogEmptyDiscardsTheRing)
{
    ASSERT_EQ(LogInitSingleThread(LOG_BUFFER_NAME), 0);
    Log("gone\n");
    LogEmpty();
    Log("kept\n");
    fs::path path = logPath();
    ASSERT_EQ(LogInitSingleThread(path.c_str()), 0);
    LogCleanup();
    EXPECT_EQ(readFile(path), "\t\tkept\n");
}

// The cycle's view: one poll, one information line and one warning per 1 ms cycle, for 10 s of
// simulation time. The class's limit (3 per 5 s) turns the flood into errors, marked once per
// window; time stamps every 2 s.
TEST_F(LogTest, FloodOfWarningsFromTheCycle)
{
    setenv("LOG_BUF_SIZE", "16777216", 1);
    useWriterThread();
    fs::path path = logPath("flood");
    ASSERT_EQ(LogInit(path.c_str()), 0);
    const int n = 10000;
    for (int i = 0; i < n; ++i) {
        LogPoll(i * 0.001);
        LogWarnF(EC_CycleTime, "cycle %d late", i);
        Log("cycle %d\n", i);
    }
    EXPECT_EQ(Log_nWarn, 6); // two windows: [0, 5] and (5, 10]
    EXPECT_EQ(Log_nError, n - 6);
    LogCleanup();
    std::string text = readFile(path);
    EXPECT_EQ(countOf(text, "ERROR\t\tToo many warnings\n"), 2);
    EXPECT_EQ(countOf(text, "WARNING\t\t"), 6);
    EXPECT_EQ(countOf(text, "ERROR\t\tcycle "), n - 6);
    EXPECT_NE(text.find("ERROR\t\tcycle 3 late\nERROR\t\tToo many warnings\n"), std::string::npos);
    EXPECT_NE(text.find("WARNING\t\tcycle 5001 late\n"), std::string::npos);
    EXPECT_EQ(countOf(text, "\nTIME\t"), 4);
    EXPECT_NE(text.find("\t\tcycle 2000\nTIME\t2.001\nERROR\t\tcycle 2001 late\n"),
              std::string::npos);
}

// The cycle's path (format, copy into the ring, warnings through their class) must not
// allocate. By design it uses only the stack, the per-thread line buffer and the ring; this test
// checks it with glibc's allocation trace: the test runs in a child process with the glibc
// malloc-debug library preloaded and records every allocation of every thread (the writer thread
// included) while 10000 cycles log.
TEST_F(LogTest, CyclePathAllocatesNothing)
{
#ifdef VTX_SANITIZED
    GTEST_SKIP() << "the sanitizer's allocator replaces the traced one";
#else
    const char *debugLib = "/lib/x86_64-linux-gnu/libc_malloc_debug.so.0";
    if (!fs::exists(debugLib)) GTEST_SKIP() << "no " << debugLib;
    // The child runs this body again: it takes the parent's directory and file from the
    // environment, not its own fixture's.
    const char *sharedDir = getenv("VTX_LOG_ALLOC_DIR");
    const char *sharedFile = getenv("VTX_LOG_ALLOC_FILE");
    const fs::path work = sharedDir ? fs::path(sharedDir) : dir;
    const fs::path path = sharedFile ? fs::path(sharedFile) : logPath("alloc");
    const fs::path trace = work / "malloc.trace";
    setenv("VTX_LOG_ALLOC_DIR", work.c_str(), 1);
    setenv("VTX_LOG_ALLOC_FILE", path.c_str(), 1);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("LD_PRELOAD", debugLib, 1);
    setenv("MALLOC_TRACE", trace.c_str(), 1);
    EXPECT_EXIT(
        {
            unsetenv("LD_PRELOAD");
            useWriterThread();
            if (LogInit(path.c_str()) != 0) _exit(2);
            // Warm-up: the first use of the thread's buffers, the file's stdio buffer.
            LogPoll(0.0);
            Log("warm %d\n", 1);
            LogWarnF(EC_General, "warm");
            if (!eventually([&] { return fs::file_size(path) > 0; })) _exit(3);
            mtrace();
            for (int i = 0; i < 10000; ++i) {
                LogPoll(i * 0.001);
                Log("cycle %d t=%.3f\n", i, i * 0.001);
                if (i % 10 == 0) LogWarnF(EC_CycleTime, "late by %d us", i);
                LogSpecial(1, "TAG", "%d", i);
            }
            muntrace();
            LogCleanup();
            if (dir != work) fs::remove_all(dir); // the child's own fixture directory
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    for (const char *v : {"LD_PRELOAD", "MALLOC_TRACE", "VTX_LOG_ALLOC_DIR", "VTX_LOG_ALLOC_FILE"})
        unsetenv(v);
    std::string log = readFile(trace);
    ASSERT_NE(log.find("= Start"), std::string::npos) << "no allocation trace was made";
    std::istringstream in(log);
    std::string line;
    int allocations = 0;
    while (std::getline(in, line))
        if (line.find(" + ") != std::string::npos || line.find(" > ") != std::string::npos) {
            if (++allocations <= 5) ADD_FAILURE() << "allocation in the cycle: " << line;
        }
    EXPECT_EQ(allocations, 0);
    EXPECT_NE(readFile(path).find("\t\tcycle 1 t=0.001\n"), std::string::npos);
#endif
}
