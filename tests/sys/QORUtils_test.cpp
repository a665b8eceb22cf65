// Tests of the utility layer: the log hook (counters, logger chain, copy to screen), the
// allocation wrappers' failure reports, the freeing helpers, the string helpers, the tokenizer
// and whole-file reading.
#include "sys/QORUtils.h"
#include "tests/common/Child_TestUtil.h"
#include "tests/common/SmallStack_TestUtil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// The allocation tests ask for impossible sizes; under AddressSanitizer such a request must
// return NULL like the C library does instead of ending the program.
extern "C" const char *__asan_default_options()
{
    // The sanitizer's runtime finds this hook by its plain C name while the program starts, hence
    // the extern "C".
    return "allocator_may_return_null=1";
}

namespace {

// One record per logger call. It holds the finished text, because the va_list is no longer usable
// once the logger has returned.
struct Logged {
    int kind;
    std::string text;
};
// Shared by the log and allocation tests; SetUp empties it, so index 0 is the first message of the
// running test.
std::vector<Logged> g_logged;

int captureLogger(int kind, const char *format, va_list ap)
{
    char buf[1024];
    // Reading the arguments uses up ap, so a caller that also prints the message itself needs a
    // va_copy for one of the two.
    vsnprintf(buf, sizeof buf, format, ap);
    g_logged.push_back({kind, buf});
    // A recognisable result: tests that see 42 come back from a log call know that the logger's
    // return value was passed through.
    return 42;
}

// Every test starts with zero counters, the capture logger and no copy to screen, and gets the
// previous logger and module state back.
class QORLogTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Shutdown has to come before Init, because Init on a running module changes nothing and
        // the variable would not be read again. The result is 1 when the module had been running,
        // else 0.
        wasInit_ = QORLog_Shutdown();
        const char *v = getenv("QORLOG_COPYTOSCREEN");
        // Copied into a string at once, since the pointer from getenv may become invalid when the
        // variable is unset.
        if (v) copyEnv_ = v;
        unsetenv("QORLOG_COPYTOSCREEN");
        QORLog_Init(); // reads the (unset) variable: no copy to screen
        prev_ = QORLog_SetLogger(captureLogger);
        QORLog_ResetCounters();
        g_logged.clear();
    }
    void TearDown() override
    {
        // The test may have left the module running or shut down; shutting it down first lets the
        // Init below take effect in both cases.
        QORLog_Shutdown();
        unsetenv("QORLOG_COPYTOSCREEN");
        QORLog_Init();
        if (copyEnv_) setenv("QORLOG_COPYTOSCREEN", copyEnv_->c_str(), 1);
        QORLog_SetLogger(prev_);
        // Comes last, because the Init above started the module even if it was not running before
        // the test.
        if (!wasInit_) QORLog_Shutdown();
        QORLog_ResetCounters();
    }
    // Re-initialises the module with QORLOG_COPYTOSCREEN set to value.
    void initWithCopy(const char *value)
    {
        // The restart also puts QORLog_StdLogger back, so a test that wants captureLogger has to
        // set it after this call.
        QORLog_Shutdown();
        setenv("QORLOG_COPYTOSCREEN", value, 1);
        QORLog_Init();
        // The setting was taken over by Init; later log calls still copy to the screen although
        // the variable is gone.
        unsetenv("QORLOG_COPYTOSCREEN");
    }
    tQORLogFunc prev_ = nullptr;
    int wasInit_ = 0;
    // No value means that the variable was not set, which differs from a variable set to an empty
    // text.
    std::optional<std::string> copyEnv_;
};

// Kinds 0 to 3 have a counter each; any other kind still reaches the logger. Kind 3 ends at 2
// here, one from QORLog_Err and one from QORLog(3, ...).
TEST_F(QORLogTest, CountsPerKindAndPassesToLogger)
{
    EXPECT_EQ(QORLog_Dbg("d%d", 1), 42);
    QORLog_Msg("m%s", "x");
    QORLog_Warn("w");
    QORLog_Warn("w");
    QORLog_Err("e %.1f", 2.5);
    QORLog(3, "e2");
    QORLog(7, "other");
    QORLog(-1, "negative");
    EXPECT_EQ(QORLog_GetCounter(0), 1);
    EXPECT_EQ(QORLog_GetCounter(1), 1);
    EXPECT_EQ(QORLog_GetCounter(2), 2);
    EXPECT_EQ(QORLog_GetCounter(3), 2);
    // 4 and -1 lie just outside the counted range on either side and must yield 0 instead of
    // reading past the counters.
    EXPECT_EQ(QORLog_GetCounter(4), 0);
    EXPECT_EQ(QORLog_GetCounter(-1), 0);
    // Eight messages arrive although the counters add up to 1 + 1 + 2 + 2 = 6: kinds 7 and -1 are
    // passed on uncounted.
    ASSERT_EQ(g_logged.size(), 8u);
    EXPECT_EQ(g_logged[0].kind, 0);
    EXPECT_EQ(g_logged[0].text, "d1");
    EXPECT_EQ(g_logged[4].text, "e 2.5");
    EXPECT_EQ(g_logged[6].kind, 7);

    QORLog_ResetCounters();
    for (int k = 0; k < 4; ++k) EXPECT_EQ(QORLog_GetCounter(k), 0);
}

// Setting a logger returns the one it replaces, so a caller can put it back later. A null logger
// is allowed and means that messages are counted and dropped.
TEST_F(QORLogTest, LoggerReplacementAndNone)
{
    EXPECT_EQ(QORLog_GetLogger(), captureLogger);
    EXPECT_EQ(QORLog_SetLogger(nullptr), captureLogger);
    // Capturing the output shows that a missing logger does not fall back to printing.
    testing::internal::CaptureStdout();
    EXPECT_EQ(QORLog_Err("lost"), 0); // counted, but nobody to hand it to
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(QORLog_GetCounter(3), 1);
    EXPECT_EQ(QORLog_SetLogger(captureLogger), nullptr);
}

TEST_F(QORLogTest, InitOnceAndShutdown)
{
    QORLog_Warn("w");
    QORLog_Init(); // already initialised: keeps logger and counters
    EXPECT_EQ(QORLog_GetLogger(), captureLogger);
    EXPECT_EQ(QORLog_GetCounter(2), 1);
    // Shutdown tells whether there was anything to shut down: 1 the first time, 0 when repeated.
    EXPECT_EQ(QORLog_Shutdown(), 1);
    EXPECT_EQ(QORLog_Shutdown(), 0);
    QORLog_Init();
    // A real restart, unlike the repeated Init above, brings back the default logger and zero
    // counters.
    EXPECT_EQ(QORLog_GetLogger(), QORLog_StdLogger);
    EXPECT_EQ(QORLog_GetCounter(2), 0);
}

TEST_F(QORLogTest, StdLoggerPrefixes)
{
    QORLog_SetLogger(QORLog_StdLogger);
    testing::internal::CaptureStdout();
    QORLog_Dbg("a %d\n", 1);
    QORLog_Msg("b\n");
    QORLog_Warn("c\n");
    QORLog_Err("d\n");
    QORLog(9, "e\n");
    // Kind 1 has no prefix and an unknown kind shows its number in brackets. The line ends come
    // from the messages, as the logger adds none.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "DBG: a 1\nb\nWARNING: c\nERROR: d\n(9)e\n");
}

// With a logger of its own the message goes to the screen and to the logger, each with the
// full arguments.
TEST_F(QORLogTest, CopyToScreenWithOwnLogger)
{
    initWithCopy("1");
    QORLog_SetLogger(captureLogger);
    testing::internal::CaptureStdout();
    // Mixed string and integer arguments would come out wrong in the second output if both outputs
    // shared one va_list. The result is that of the own logger, not of the screen copy.
    EXPECT_EQ(QORLog_Warn("%s=%d %s\n", "speed", 120, "km/h"), 42);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING: speed=120 km/h\n");
    ASSERT_EQ(g_logged.size(), 1u);
    EXPECT_EQ(g_logged[0].text, "speed=120 km/h\n");
}

TEST_F(QORLogTest, CopyToScreenWithStdLoggerPrintsOnce)
{
    // The standard logger already writes to the screen, so the copy has to be left out when it is
    // the active one; otherwise the line would appear twice.
    initWithCopy("3");
    ASSERT_EQ(QORLog_GetLogger(), QORLog_StdLogger);
    testing::internal::CaptureStdout();
    QORLog_Err("once %d\n", 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: once 1\n");
}

TEST_F(QORLogTest, CopyToScreenOffForZero)
{
    // Being set is not enough to turn the copy on: the value "0" counts as off, and the message
    // still goes to the logger.
    initWithCopy("0");
    QORLog_SetLogger(captureLogger);
    testing::internal::CaptureStdout();
    QORLog_Msg("quiet\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(g_logged.size(), 1u);
}

TEST(QORUtilsVersion, Texts)
{
    EXPECT_STREQ(QORUtils_GetVersion(), "1.0");
    EXPECT_EQ(QORUtils_GetNumVersion(), 10000);
    // The whole text is compared, so a new version or date in the library has to be repeated here.
    EXPECT_STREQ(QORUtils_GetLibIdent(), "(@@)QORUtils win64 1.0 2024-11-26");
}

// ---- allocation ----

using QORAllocTest = QORLogTest;

TEST_F(QORAllocTest, FailuresAreReportedOnce)
{
    // With a 64-bit size_t this is 2^63 - 1 bytes, more than a process can map. In the calloc
    // calls the product with 4 does not even fit size_t, so the overflow has to be noticed as
    // well.
    const size_t huge = SIZE_MAX / 2;
    char expected[256];

    EXPECT_EQ(_QOR_malloc(huge), nullptr);
    EXPECT_EQ(_QOR_calloc(huge, 4), nullptr);
    // One small block serves both failing realloc calls. A failed realloc leaves the old block
    // alone, so it is passed in again and freed once at the end.
    void *keep = _QOR_malloc(16);
    ASSERT_NE(keep, nullptr);
    EXPECT_EQ(_QOR_realloc(keep, huge), nullptr); // keep stays valid
    EXPECT_EQ(_QOR_malloc_debug("a.c", 12, huge), nullptr);
    EXPECT_EQ(_QOR_calloc_debug("b.c", 34, 4, huge), nullptr);
    EXPECT_EQ(_QOR_realloc_debug("c.c", 56, keep, huge), nullptr);

    // Six failures give exactly six messages, so a debug variant must not report through the plain
    // one as well.
    ASSERT_EQ(g_logged.size(), 6u);
    for (const auto &l : g_logged) EXPECT_EQ(l.kind, 3);
    EXPECT_EQ(QORLog_GetCounter(3), 6);
    snprintf(expected, sizeof expected, "QOR_malloc(%zu) failed\n", huge);
    EXPECT_EQ(g_logged[0].text, expected);
    snprintf(expected, sizeof expected, "QOR_calloc(%zu, %zu) failed\n", huge, size_t(4));
    EXPECT_EQ(g_logged[1].text, expected);
    // Printing the same pointer with the same %p spares the test from assuming how the platform
    // writes addresses.
    snprintf(expected, sizeof expected, "QOR_realloc(%p, %zu) failed\n", keep, huge);
    EXPECT_EQ(g_logged[2].text, expected);
    snprintf(expected, sizeof expected, "a.c:12: QOR_malloc(%zu) failed\n", huge);
    EXPECT_EQ(g_logged[3].text, expected);
    snprintf(expected, sizeof expected, "b.c:34: QOR_calloc(%zu, %zu) failed\n", size_t(4), huge);
    EXPECT_EQ(g_logged[4].text, expected);
    snprintf(expected, sizeof expected, "c.c:56: QOR_realloc(%p, %zu) failed\n", keep, huge);
    EXPECT_EQ(g_logged[5].text, expected);
    free(keep);
}

TEST_F(QORAllocTest, SuccessAndZeroSizesAreQuiet)
{
    auto *p = static_cast<char *>(_QOR_calloc(8, 2));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0);
    p = static_cast<char *>(_QOR_realloc(p, 64));
    ASSERT_NE(p, nullptr);
    // All 64 bytes are set first, so the clearing of 16 bytes from offset 8 shows at its edges: 8
    // and 23 become 0, while 7 and 24 keep 0x5a.
    memset(p, 0x5a, 64);
    QOR_memclr(p + 8, 16);
    EXPECT_EQ(p[7], 0x5a);
    EXPECT_EQ(p[8], 0);
    EXPECT_EQ(p[23], 0);
    EXPECT_EQ(p[24], 0x5a);
    EXPECT_EQ(_QOR_realloc(p, 0), nullptr); // frees: not a failure
    // For size zero the C library may return NULL or a pointer that can be freed. Both are fine
    // for free, and neither may be logged as a failure.
    free(_QOR_malloc(0));
    free(_QOR_calloc(0, 8));
    EXPECT_TRUE(g_logged.empty());
    EXPECT_EQ(QORLog_GetCounter(3), 0);
}

TEST(QORFree, ListAndTxtHelpers)
{
    auto **list = static_cast<char **>(malloc(3 * sizeof(char *)));
    list[0] = strdup("a");
    list[1] = nullptr; // holes are allowed
    list[2] = strdup("c");
    // The helper gets the address of the list pointer, so it can set it to null. That makes the
    // second call harmless even though the count is still 3.
    _QOR_freeListSafely_helper(&list, 3);
    EXPECT_EQ(list, nullptr);
    _QOR_freeListSafely_helper(&list, 3); // again: nothing left to free

    // A second element type shows that the helper is not tied to lists of strings.
    struct Item {
        int x;
    };
    auto **items = static_cast<Item **>(malloc(2 * sizeof(Item *)));
    items[0] = static_cast<Item *>(malloc(sizeof(Item)));
    items[1] = static_cast<Item *>(malloc(sizeof(Item)));
    _QOR_freeListSafely_helper(&items, 2);
    EXPECT_EQ(items, nullptr);

    // The temporary vector lives until the end of this statement, which is long enough because the
    // duplicate has its own array and strings.
    char **txt = QORStr_DupTxt(std::vector<char *>{(char *)"x", (char *)"y", nullptr}.data());
    ASSERT_NE(txt, nullptr);
    // No count is passed here: the list ends at its null entry, so unlike the list above it cannot
    // have holes.
    _QOR_freeTxtSafely_helper(&txt);
    EXPECT_EQ(txt, nullptr);
    _QOR_freeTxtSafely_helper(&txt);
}

// ---- strings ----

TEST(QORStr, Match)
{
    // The pattern must cover the whole text and is case-sensitive. A star stands for any run of
    // characters, even an empty one, and a question mark is an ordinary character. For "abcbd" and
    // "a*b*d" the second star takes "cb".
    struct Case {
        const char *text, *pattern;
        int expected;
    } cases[] = {
        {"", "*", 1},
        {"", "", 1},
        {"ab", "a*b*", 1},
        {"ab", "*c", 0},
        {"Sensor.1", "Sensor*", 1},
        {"Sensor", "Sensor*", 1},
        {"Sim_Start", "*Start", 1},
        {"Main", "Main", 1},
        {"Mainx", "Main", 0},
        {"main", "Main", 0},
        {"a?c", "a?c", 1},
        {"abc", "a?c", 0},
        {"aXbYc", "a*b*c", 1},
        {"abcbd", "a*b*d", 1},
        {"x", "", 0},
        {"abc", "***", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QORStr_Match(c.text, c.pattern), c.expected) << c.text << " ~ " << c.pattern;
}

TEST(QORStr, Copy)
{
    char dst[8];
    // The filler shows whether Copy writes the terminator itself, as no zero byte is there
    // beforehand.
    memset(dst, '#', sizeof dst);
    EXPECT_EQ(QORStr_Copy(dst, 1, "abc"), 0);
    EXPECT_STREQ(dst, "");
    // The size counts the terminator and the result does not: size 3 leaves room for "ab" and
    // returns 2.
    EXPECT_EQ(QORStr_Copy(dst, 3, "abc"), 2);
    EXPECT_STREQ(dst, "ab");
    EXPECT_EQ(QORStr_Copy(dst, 8, "abc"), 3);
    EXPECT_STREQ(dst, "abc");
    // A size of 0 or less leaves no room even for the terminator, so it is an error and not an
    // empty copy.
    EXPECT_EQ(QORStr_Copy(dst, 0, "abc"), -1);
    EXPECT_EQ(QORStr_Copy(dst, -4, "abc"), -1);
    EXPECT_EQ(QORStr_Copy(nullptr, 8, "abc"), -1);
    EXPECT_EQ(QORStr_Copy(dst, 8, nullptr), -1);
}

TEST(QORStr, DupAndLists)
{
    char *d = QORStr_Dup("text");
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d, "text");
    free(d);
    EXPECT_EQ(QORStr_Dup(nullptr), nullptr);

    char a[] = "one", b[] = "", c[] = "three";
    // The empty string in the middle is a normal element; the null pointer alone ends the list, so
    // the length is 3.
    char *src[] = {a, b, c, nullptr};
    EXPECT_EQ(QORStr_TxtLen(src), 3);
    EXPECT_EQ(QORStr_TxtLen(nullptr), 0);
    char **copy = QORStr_DupTxt(src);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(QORStr_TxtLen(copy), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(copy[i], src[i]);
        EXPECT_NE(copy[i], src[i]); // new copies
    }
    QORStr_FreeTxt(copy);
    // A list without elements is copied as an array holding just the null entry, which still has
    // to be freed. It is not the same as a null list, which yields null.
    char *empty[] = {nullptr};
    copy = QORStr_DupTxt(empty);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy[0], nullptr);
    QORStr_FreeTxt(copy);
    EXPECT_EQ(QORStr_DupTxt(nullptr), nullptr);
    QORStr_FreeTxt(nullptr);
}

// The helper must give the same tokens and leave the same text as the C library's strtok_r.
TEST(QORStr, TokenizerAgreesWithPosix)
{
    // The separators are comma, blank and tab. The semicolon is not among them, so "x;y,z" gives
    // "x;y" and "z".
    const char *texts[] = {"a,,b", ",,lead,trail,,", "", ",,,", "single", "a b\tc", "x;y,z"};
    for (const char *t : texts) {
        SCOPED_TRACE(t);
        // Both tokenizers write zero bytes into their text, so each works on its own copy.
        std::string mine(t), theirs(t);
        char *pm = nullptr, *pt = nullptr;
        char *tm = QOR_strtok_r_helper(mine.data(), ", \t", &pm);
        char *tt = strtok_r(theirs.data(), ", \t", &pt);
        // No text here has more than three tokens; the bound stops a tokenizer that fails to
        // advance from looping forever.
        for (int guard = 0; guard < 20; ++guard) {
            ASSERT_EQ(tm == nullptr, tt == nullptr);
            if (!tm) break;
            EXPECT_STREQ(tm, tt);
            // The two texts lie at different addresses, so the tokens are compared by their
            // offsets.
            EXPECT_EQ(tm - mine.data(), tt - theirs.data());
            tm = QOR_strtok_r_helper(nullptr, ", \t", &pm);
            tt = strtok_r(nullptr, ", \t", &pt);
        }
        EXPECT_EQ(QOR_strtok_r_helper(nullptr, ", \t", &pm), nullptr); // stays at the end
        // memcmp covers the full length, where a string comparison would stop at the first zero
        // byte a tokenizer wrote.
        EXPECT_EQ(memcmp(mine.data(), theirs.data(), mine.size()), 0);
    }
    std::string s = "a,,b";
    char *pos = nullptr;
    EXPECT_STREQ(QOR_strtok_r_helper(s.data(), ",", &pos), "a");
    EXPECT_STREQ(QOR_strtok_r_helper(nullptr, ",", &pos), "b");
    EXPECT_EQ(QOR_strtok_r_helper(nullptr, ",", &pos), nullptr);
}

// ---- files ----

TEST(QORFile, SizeAndRead)
{
    std::string tmpl = testing::TempDir() + "qorfile_XXXXXX";
    const std::string dir = mkdtemp(tmpl.data());
    const std::string path = dir + "/data.bin";
    // The explicit length carries the content past the zero byte in the middle: 17 bytes are
    // spelled out and the 18th is the literal's own terminator.
    const std::string content("line\0with nul\r\n\xc3\xa4", 18);
    // The unnamed stream is destroyed at the end of the statement, so the data is written out
    // before the file is examined.
    std::ofstream(path, std::ios::binary) << content;

    EXPECT_EQ(QORFile_Size(path.c_str()), int(content.size()));
    int len = -1;
    char *buf = QORFile_Read(&len, path.c_str());
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(len, int(content.size()));
    EXPECT_EQ(std::string(buf, len), content);
    free(buf);

    // larger than one read chunk
    std::string big(200000, 'z');
    // A single marked byte beyond the first 64 kB shows up blocks that are lost, repeated or
    // joined in the wrong order.
    big[123456] = 'Q';
    std::ofstream(path, std::ios::binary | std::ios::trunc) << big;
    buf = QORFile_Read(&len, path.c_str());
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(std::string(buf, len), big);
    free(buf);

    // An empty file is a success with a buffer and length 0, so callers can tell it from a
    // failure, which returns null.
    std::ofstream(path, std::ios::binary | std::ios::trunc).close();
    EXPECT_EQ(QORFile_Size(path.c_str()), 0);
    buf = QORFile_Read(&len, path.c_str());
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(len, 0);
    free(buf);

    const std::string missing = dir + "/missing";
    EXPECT_EQ(QORFile_Size(missing.c_str()), -1);
    len = 99;
    EXPECT_EQ(QORFile_Read(&len, missing.c_str()), nullptr);
    EXPECT_EQ(QORFile_Read(&len, dir.c_str()), nullptr); // a directory has no content
    std::filesystem::remove_all(dir);
}

// A file of several blocks read on a stack of 32 kB (a thread's, or a program's under a low stack
// limit) comes whole: the reader held a block of 64 kB on the stack and died by SIGSEGV there.
// Run in a child, so that an overrun ends the child alone.
TEST(QORFile, AReadKeepsWithinASmallStack)
{
    std::string tmpl = testing::TempDir() + "qorfile_XXXXXX";
    const std::string dir = mkdtemp(tmpl.data());
    const std::string path = dir + "/big";
    std::string big(200000, 'z');
    big[123456] = 'Q';
    std::ofstream(path, std::ios::binary) << big;
    const auto readWhole = [&] {
        return runOnSmallStack(32 * 1024, [&] {
            int len = -1;
            char *buf = QORFile_Read(&len, path.c_str());
            // The null check has to come first, as len may still be -1 after a failed read and
            // would become a huge string length.
            const bool same = buf && std::string(buf, size_t(len)) == big;
            free(buf);
            return same ? 0 : 1;
        });
    };
    // The child's exit code carries the result, 0 for equal content. A stack overrun ends it by a
    // signal, which ExitedWithCode does not accept.
    EXPECT_EXIT(std::_Exit(readWhole()), ::testing::ExitedWithCode(0), "");
    std::filesystem::remove_all(dir);
}

// Only a regular file is read: a FIFO would keep the reader waiting for a writer, a device may
// never end. Each read runs in a child, so that one that waits fails instead of holding up the run.
TEST(QORFile, NoRegularFileIsRefusedWithoutWaiting)
{
    std::string tmpl = testing::TempDir() + "qorfile_XXXXXX";
    const std::string dir = mkdtemp(tmpl.data());
    const std::string fifo = dir + "/fifo", sock = dir + "/sock";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    // Strictly less leaves one byte for the terminator, which the zeroed addr already supplies
    // behind the copied path.
    ASSERT_LT(sock.size(), sizeof addr.sun_path);
    memcpy(addr.sun_path, sock.c_str(), sock.size());
    // Binding creates the socket's entry in the directory; it stays after close and goes with
    // remove_all.
    ASSERT_EQ(bind(s, (struct sockaddr *)&addr, sizeof addr), 0);

    const struct {
        std::string path;
        // A directory has an error code of its own, while the FIFO, the socket and the device
        // share EINVAL.
        int err;
    } cases[] = {{fifo, EINVAL}, {sock, EINVAL}, {"/dev/zero", EINVAL}, {dir, EISDIR}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        std::string out = inChild(1, [&]() {
            int len = -1;
            char *buf = QORFile_Read(&len, c.path.c_str());
            // The error is turned into text inside the child, because the parent cannot see the
            // child's errno, and before free, which might change it.
            std::string r = buf ? "read" : std::strerror(errno);
            free(buf);
            return r;
        });
        EXPECT_EQ(out, std::strerror(c.err));
    }
    close(s);
    std::filesystem::remove_all(dir);
}
} // namespace
