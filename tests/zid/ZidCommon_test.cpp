// Tests of the ZID common services: error/status texts, the ZIDDEBUG syntax and debug lines,
// time-outs, hex dump, binary search, the identification-text reader, host names and the
// library's UTF-8 and path-search wrappers.
#include "zid/Zid.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <strings.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The logger callback has no context argument, so the captured text has to be global. Tests clear
// it between steps to compare exact output.
std::string g_log;

// Appends each formatted call, so a line logged in several pieces still reads as one text.
// vsnprintf cuts a single call to 4095 characters.
void captureLog(const char *format, ...)
{
    char line[4096];
    va_list ap;
    va_start(ap, format);
    vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    g_log += line;
}

// Resets the library's globals and captures its log.
class ZidCommon : public ::testing::Test {
  protected:
    void SetUp() override
    {
        g_log.clear();
        ZidSetLogger(captureLog);
        ZidDebug = 0;
        ZidDebugClient = 0;
    }
    void TearDown() override
    {
        // A null logger selects the do-nothing logger, so library calls made after the test no
        // longer write to g_log.
        ZidSetLogger(nullptr);
        ZidDebug = 0;
        ZidDebugClient = 0;
    }
};

// A temporary directory removed at the end of the test.
struct TempDir {
    fs::path path;
    TempDir()
    {
        // mkdtemp writes the generated name over the X characters, so this must be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/zidcommon_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
};

} // namespace

TEST_F(ZidCommon, ErrorAndStatusTexts)
{
    EXPECT_STREQ(ZidStrError(0), "no error");
    EXPECT_STREQ(ZidStrError(ZidErr_DictOverflow), "data dictionary overflow");
    EXPECT_STREQ(ZidStrError(ZidErr_NoRexec), "feature 'rexec' not supported by zidbrokerd");
    EXPECT_STREQ(ZidStrError(-28), "zid server version too old");
    // -29 and 1 lie one step outside the valid range of 0 down to -28. The loop below shows that
    // the range has no gaps.
    for (int code : {-29, 1, -1000})
        EXPECT_STREQ(ZidStrError(code), "??? (illegal error code)") << code;
    for (int code = 0; code >= -28; code--)
        EXPECT_STRNE(ZidStrError(code), "??? (illegal error code)") << code;

    EXPECT_STREQ(ZidStrStatus(16), "down");
    EXPECT_STREQ(ZidStrStatus(20), "down (disconnected)");
    EXPECT_STREQ(ZidStrStatus(32), "pending");
    EXPECT_STREQ(ZidStrStatus(68), "up (dict change)");
    // 21, 33 and 69 are each one above a known status, so the lookup must match exact values and
    // not ranges.
    for (int code : {21, 0, 33, 69})
        EXPECT_STREQ(ZidStrStatus(code), "??? (illegal status code)") << code;
}

// One ZIDDEBUG text with the state expected after parsing it. A mask of ~0u means that the text
// sets no mask.
struct DebugCase {
    const char *text;
    uint32_t flags;
    uint32_t recvMask;
    uint32_t sendMask;
    const char *logPart; // expected in the log, or nullptr
};

TEST_F(ZidCommon, DebugTextSyntax)
{
    // Flags are combined from left to right: "0x11,!1" sets 0x11, then clears bit 0 and leaves
    // 0x10. Keywords ignore case, and 017 is octal. A bad item adds no bits, but the items around
    // it still count. The masks start full for each text, as the BigMsg row expects a full receive
    // mask right after the AppMsg row set it to 4.
    const DebugCase cases[] = {
        {"Connect,Dict", 0x0804, ~0u, ~0u, nullptr},
        {"all,!Data", ~0x0100u, ~0u, ~0u, nullptr},
        {"AppMsg:r0x4:s0", 0x0200, 0x4, 0x0, "AppMsg masks: recv=0x00000004 send=0x00000000"},
        {"BigMsg:s017", 0x4000, ~0u, 017, nullptr},
        {"CmdTraffic2", 0x3000, ~0u, ~0u, nullptr},
        {"connect,CLIENTLIST", 0x0024, ~0u, ~0u, nullptr},
        {"0x11,!1", 0x10, ~0u, ~0u, nullptr},
        {"-1", ~0u, ~0u, ~0u, nullptr},
        {"Data,bogus", 0x0100, ~0u, ~0u, "ZID: Unknown keyword 'bogus' in ZIDDEBUG\n"},
        {"12abc,Init", 0x0008, ~0u, ~0u, "ZID: Invalid numeric string '12abc' in ZIDDEBUG\n"},
    };
    for (const DebugCase &c : cases) {
        // Without this, a message left by an earlier row could satisfy the search below.
        g_log.clear();
        EXPECT_EQ(ZidSetDebugStr(c.text), c.flags) << c.text;
        EXPECT_EQ(ZidDebug, c.flags) << c.text;
        EXPECT_EQ(ZidDebugAppMsgRecvMask, c.recvMask) << c.text;
        EXPECT_EQ(ZidDebugAppMsgSendMask, c.sendMask) << c.text;
        if (c.logPart) {
            EXPECT_NE(g_log.find(c.logPart), std::string::npos) << c.text << g_log;
        }
    }
    ZidSetDebug(0x0042);
    // A null text leaves the flags alone and returns the current value.
    EXPECT_EQ(ZidSetDebugStr(nullptr), 0x0042u);
}

TEST_F(ZidCommon, DebugLinesCarryPrefixAndClientFilter)
{
    ZidSetDebug(ZidDbg_Connect);
    EXPECT_NE(g_log.find("ZID (#   0    0ms): ZidDebug := 0x0004\n"), std::string::npos) << g_log;
    // The banner is written once per process at most.
    size_t banners = 0;
    // The p++ steps past the start of each hit; otherwise find would return the same position
    // forever.
    for (size_t p = 0; (p = g_log.find("win64 2.3.2 2024-11-21", p)) != std::string::npos; p++)
        banners++;
    ZidSetDebug(ZidDbg_Connect);
    size_t after = 0;
    for (size_t p = 0; (p = g_log.find("win64 2.3.2 2024-11-21", p)) != std::string::npos; p++)
        after++;
    // An earlier test in the same process may already have caused the banner, so zero is as valid
    // as one. What counts is that the second ZidSetDebug call adds none.
    EXPECT_LE(banners, 1u);
    EXPECT_EQ(after, banners);

    g_log.clear();
    ZidSetDebugClient(7);
    EXPECT_EQ(g_log, "ZID (#   0    0ms): ZidDebugClient := 7\n");
    g_log.clear();
    // With the filter set to client 7, the line for client 3 is dropped, while the next one is
    // logged with the client number in its prefix.
    zidDbgLogClient(3, "hidden\n");
    zidDbgLogClient(7, "shown %d\n", 1);
    EXPECT_EQ(g_log, "ZID (#   0    0ms Client 7): shown 1\n");

    g_log.clear();
    ZidSetDebug(0);
    ZidSetDebugClient(5); // debugging off: nothing logged
    EXPECT_EQ(g_log, "");
    // The pointer refers to the live variable, not to a copy, so a write through it changes the
    // flags.
    EXPECT_EQ(ZidGetDebugPtr(), &ZidDebug);
}

TEST_F(ZidCommon, ErrReturnsCodeAndLogs)
{
    // The code is passed through unchanged, so a caller can log and return the error in one
    // statement.
    EXPECT_EQ(zidErr(-13, "lost %s\n", "server"), -13);
    EXPECT_EQ(g_log, "ZID: lost server\n");
    ZidSetLogger(nullptr);
    EXPECT_EQ(zidLogger, ZidLogNothing);
}

TEST_F(ZidCommon, AbortEndsTheProcessWithTheText)
{
    // EXPECT_DEATH runs the call in a child process and matches its stderr, so the text must get
    // there; what the child adds to g_log is not seen here. The pattern is a regular expression,
    // hence the escaped parenthesis in the next check.
    EXPECT_DEATH(zidAbort("here", ZidErr_Internal), "ZID: Location='here' Error='internal error'");
    EXPECT_DEATH(zidAbort("sys", ZidErr_System), "Error='system error' \\(errno=");
}

TEST_F(ZidCommon, SwapReversesBytesAlsoInPlace)
{
    uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[8] = {};
    EXPECT_EQ(zid_swap2(b, a), b);
    EXPECT_EQ(b[0], 2);
    EXPECT_EQ(b[1], 1);
    zid_swap4(b, a);
    EXPECT_EQ(memcmp(b, "\4\3\2\1", 4), 0);
    // Source and destination are the same array. A plain byte-by-byte reversed copy would read
    // bytes it had already overwritten and give 8 7 6 5 5 6 7 8.
    zid_swap8(a, a);
    const uint8_t want[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_EQ(memcmp(a, want, 8), 0);
}

namespace {
// Sum of the values passed to onTimeout, not a count of calls: with a value of 3, one call gives 3
// and a second would give 6.
int g_fired;
tZidTimeout g_rearm;
void onTimeout(void *data)
{
    g_fired += *static_cast<int *>(data);
}
// A callback that arms its own record again: the check must have cleared it before the call.
void onTimeoutRearm(void *)
{
    // If the check cleared the record after the callback, this new expiry of 500 would be lost.
    zidSetupTimeoutAbs(&g_rearm, 500, onTimeout, nullptr);
}
} // namespace

TEST_F(ZidCommon, TimeoutsFireOnceOnTheSampledClock)
{
    tZidTimeout t;
    zidClearTimeout(&t);
    // -1 marks an idle record. Zero is a real expiry, which is used further down.
    EXPECT_EQ(t.expiry, -1);
    EXPECT_FALSE(zidTimeoutActive(&t));
    EXPECT_FALSE(zidTimeoutReached(&t));

    int add = 3;
    g_fired = 0;
    // The check compares against this variable, so the test moves time by hand and needs no sleep.
    zidTime = 100;
    EXPECT_EQ(zidSetupTimeoutAbs(&t, 150, onTimeout, &add), 150);
    EXPECT_TRUE(zidTimeoutActive(&t));
    EXPECT_EQ(zidCheckTimeout(&t), 0);
    zidTime = 150; // reached exactly at the expiry, without sampling the clock
    EXPECT_EQ(zidCheckTimeout(&t), 1);
    EXPECT_EQ(g_fired, 3);
    EXPECT_FALSE(zidTimeoutActive(&t));
    EXPECT_EQ(zidCheckTimeout(&t), 0);

    // Expiry 0 is already past at time 150, so the callback runs at once and arms the record again
    // for 500, which is still ahead.
    zidSetupTimeoutAbs(&g_rearm, 0, onTimeoutRearm, nullptr);
    EXPECT_EQ(zidCheckTimeout(&g_rearm), 1);
    EXPECT_EQ(g_rearm.expiry, 500);
    EXPECT_TRUE(zidTimeoutActive(&g_rearm));

    double expiry = zidSetupTimeout(&t, 1000, onTimeout, &add);
    // zidTime is read after the set-up call, so the sum also holds if that call sampled the clock.
    EXPECT_DOUBLE_EQ(expiry, zidTime + 1000);
    EXPECT_FALSE(zidTimeoutReached(&t));
    EXPECT_GE(ZidGetTime_ms(), zidTime);
}

TEST_F(ZidCommon, HexDump)
{
    const uint8_t five[] = {0x41, 0x42, 0x43, 0x44, 0x0A};
    char out[256];
    // The last argument is the number of bytes per row. Hex digits come in groups of four bytes,
    // and a short row is padded to keep the text column aligned: three missing bytes give six
    // spaces here, plus the separator. The result points at the terminating NUL.
    char *end = zidHexDump(out, five, 5, 8);
    EXPECT_STREQ(out, "41424344 0a       'ABCD.'\n");
    EXPECT_EQ(end, out + strlen(out));

    // The values sit at the edges of printable ASCII: 0x7e and 0x20 appear as themselves, while
    // 0x7f, 0 and 0xff become dots.
    uint8_t bytes[6] = {0, 0x7e, 0x7f, 0x20, 0xff, 0x31};
    zidHexDump(out, bytes, 6, 4);
    EXPECT_STREQ(out, "007e7f20 '.~. '\n"
                      "ff31     '.1'\n");
    EXPECT_EQ(zidHexDump(out, bytes, 0, 4), out);
    EXPECT_STREQ(out, "");
}

namespace {
// The key comes first and the array element second. Comparing instead of subtracting avoids
// overflow for distant values.
int cmpInt(const void *key, const void *element)
{
    int a = *static_cast<const int *>(key), b = *static_cast<const int *>(element);
    return a < b ? -1 : a > b;
}
} // namespace

TEST_F(ZidCommon, BinarySearchFindsOrGivesInsertPosition)
{
    const int array[4] = {10, 20, 30, 40};
    struct {
        // The position is the index of the match, or the place where the key would have to be
        // inserted: 25 goes before 30 at index 2, and 45 goes behind the last element at index 4.
        int key, found, position;
    } cases[] = {{25, 0, 2}, {10, 1, 0}, {20, 1, 1}, {40, 1, 3}, {5, 0, 0}, {45, 0, 4}};
    for (auto c : cases) {
        int pos = -1;
        EXPECT_EQ(_zid_ust_binsearch(&pos, &c.key, array, 4, sizeof(int), cmpInt), c.found)
            << c.key;
        EXPECT_EQ(pos, c.position) << c.key;
    }
    int pos = -1, key = 1;
    EXPECT_EQ(_zid_ust_binsearch(&pos, &key, array, 0, sizeof(int), cmpInt), 0);
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(_zid_ust_binsearch(&pos, &array[0], array, 1, sizeof(int), cmpInt), 1);
    EXPECT_EQ(pos, 0);
}

TEST_F(ZidCommon, TextHelpers)
{
    char text[] = "a,,b";
    char *cursor = nullptr;
    EXPECT_STREQ(zidStrTok_r(text, ",", &cursor), "a");
    // Empty fields are skipped, so the double comma yields no token. Once the text is used up,
    // further calls keep returning nullptr.
    EXPECT_STREQ(zidStrTok_r(nullptr, ",", &cursor), "b");
    EXPECT_EQ(zidStrTok_r(nullptr, ",", &cursor), nullptr);
    EXPECT_EQ(zidStrTok_r(nullptr, ",", &cursor), nullptr);

    char dst[3] = {'x', 'x', 'x'};
    // With size 0 there is no room even for the NUL, so dst stays untouched and the result is -1.
    // Otherwise the result is the number of characters copied: 2 of the 5 fit beside the NUL.
    EXPECT_EQ(zidStringCopy(dst, 0, "hello"), -1);
    EXPECT_EQ(dst[0], 'x');
    EXPECT_EQ(zidStringCopy(dst, 3, "hello"), 2);
    EXPECT_STREQ(dst, "he");
    EXPECT_EQ(zidStringCopy(dst, 3, ""), 0);
}

TEST_F(ZidCommon, LibIdentReaderReturnsSuccessiveTexts)
{
    TempDir dir;
    fs::path file = dir.path / "bin";
    {
        std::ofstream f(file, std::ios::binary);
        // Each text starts behind a "(@@)" marker and runs to a NUL. The extra "(" and "(@" before
        // two of the markers are false starts, from which the reader must recover without missing
        // the real one.
        const char data[] = "junk(@@)ZID win64 1.2.3 x\0mid((@@)second\0(@(@@)third\0tail(@@)open";
        f.write(data, sizeof data - 1); // the last text is not terminated
    }
    FILE *fp = fopen(file.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    char buf[64];
    // The count includes the NUL read from the file: 17 characters plus 1. The cut text and the
    // unterminated last one below count only their characters, as no NUL was reached.
    EXPECT_EQ(_zid_ust_read_libident(fp, buf, sizeof buf), 18);
    EXPECT_STREQ(buf, "ZID win64 1.2.3 x");
    EXPECT_EQ(_zid_ust_read_libident(fp, buf, sizeof buf), 7); // marker right behind a '('
    EXPECT_STREQ(buf, "second");
    EXPECT_EQ(_zid_ust_read_libident(fp, buf, 4), 3); // cut to the buffer
    EXPECT_STREQ(buf, "thi");
    EXPECT_EQ(_zid_ust_read_libident(fp, buf, sizeof buf), 4); // reads on behind the cut
    EXPECT_STREQ(buf, "open");
    EXPECT_EQ(_zid_ust_read_libident(fp, buf, sizeof buf), 0);
    fclose(fp);
}

TEST_F(ZidCommon, BrokerExecutableCarriesTheLibraryIdent)
{
    FILE *fp = fopen(ZIDBROKERD_PATH, "rb");
    ASSERT_NE(fp, nullptr);
    char buf[128];
    bool found = false;
    // The executable may hold other marked texts, so the search goes on until one matches or the
    // reader returns 0 at the end of the file.
    while (!found && _zid_ust_read_libident(fp, buf, sizeof buf) > 0)
        found = strncmp(buf, "ZID ", 4) == 0 && strcmp(buf, ZidIdentText) == 0;
    fclose(fp);
    EXPECT_TRUE(found);
    // The debug-line test searches for the tail of this same text, so a version change must be
    // made in both tests.
    EXPECT_STREQ(ZidIdentText, "ZID win64 2.3.2 2024-11-21");
}

TEST_F(ZidCommon, SetUpTakesHostNameAndDebugText)
{
    // Must be set before zidCommonInit, which reads it: Broker is 0x40 and Init 0x08, together
    // 0x48.
    setenv("ZIDDEBUG", "Broker,Init", 1);
    zidCommonInit();
    unsetenv("ZIDDEBUG");
    EXPECT_EQ(ZidDebug, 0x0048u);
    char host[256];
    ASSERT_EQ(gethostname(host, sizeof host), 0);
    EXPECT_STREQ(zidGetClassicHostname(), host);
    EXPECT_STREQ(zidGetOfficialHostname(), host);
    EXPECT_EQ(zidGetAliasHostnames()[0], nullptr);
    std::string upper(host);
    // The cast matters because toupper is undefined for negative char values.
    for (char &c : upper) c = char(toupper((unsigned char)c));
    EXPECT_EQ(zidIsMyHostname(upper.c_str()), 1);
    EXPECT_EQ(zidIsMyHostname("no-such-host.invalid"), 0);
    int code = -1;
    EXPECT_STREQ(zidIdentifySystem(&code), "win64");
    EXPECT_EQ(code, 0);

    zidCommonCleanup();
    EXPECT_EQ(ZidDebug, 0u);
    EXPECT_EQ(zidLogger, ZidLogNothing);
    EXPECT_EQ(ClassicHostname, nullptr);
    // After the cleanup has reset the name to null, the getter still returns an empty string and
    // not a null pointer.
    EXPECT_STREQ(zidGetClassicHostname(), "");
}

TEST_F(ZidCommon, ProgramUserAndProcessNames)
{
    char *path = zidGetProgramPath("dflt");
    ASSERT_NE(path, nullptr);
    // This is the name of the test executable itself, so renaming the build target breaks the
    // check.
    EXPECT_EQ(fs::path(path).filename(), "zid_tests");
    free(path);

    char user[128];
    EXPECT_EQ(zidGetUsername(user, sizeof user), 0);
    EXPECT_GT(strlen(user), 0u);
    char small[3];
    zidGetUsername(small, sizeof small);
    EXPECT_LE(strlen(small), 2u);
    EXPECT_EQ(ZidGetPid(), int(getpid()));
}

TEST_F(ZidCommon, Utf8Helpers)
{
    const char text[] = "abcd\xc3\xa9"; // "abcdé": bytes 4 and 5 form one character
    char dst[8];
    // Six bytes leave room for five plus the NUL, which would split the last character after its
    // first byte. The copy therefore stops at four.
    ZID_U8_maxcpy(dst, text, 6);
    EXPECT_STREQ(dst, "abcd");
    char *copy = ZID_U8_maxcpy(nullptr, text, 100);
    EXPECT_STREQ(copy, text);
    free(copy);
    EXPECT_EQ(ZID_U8_fix_maxlen("0123456789", 10, 12), 10);
    EXPECT_EQ(ZID_U8_fix_maxlen("0123456789", 10, 0), 0);
    // Length -1 makes the function measure the text itself; the limit of 5 falls inside the last
    // character and is lowered to 4.
    EXPECT_EQ(ZID_U8_fix_maxlen(text, -1, 5), 4);

    const char wide[] = "x\xf0\x9f\x98\x80\xc3\xa4"; // x, U+1F600, ä
    // Counted in UTF-16 units: 1 for x, 2 for the surrogate pair, 1 for ä and 1 for the NUL.
    EXPECT_EQ(ZID_U8_MultiByteToWideChar_Size(wide), 5);
    char16_t w[8];
    ASSERT_EQ(ZID_U8_MultiByteToWideChar(wide, w, 8), 5);
    // 0x1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, are added to 0xD800, and its lower
    // ten, 0x200, to 0xDC00.
    EXPECT_EQ(w[1], 0xD83D);
    EXPECT_EQ(w[2], 0xDE00);
    char back[16];
    EXPECT_EQ(ZID_U8_WideCharToMultiByte(w, back, sizeof back), int(sizeof wide));
    EXPECT_STREQ(back, wide);
    EXPECT_EQ(ZID_U8_MultiByteToWideChar_Size("\xc3"), 0);     // truncated character
    EXPECT_EQ(ZID_U8_MultiByteToWideChar_Size("\xc0\xaf"), 0); // overlong form

    // The byte 0xff never occurs in UTF-8. With 1 as the last argument, such text gives nullptr,
    // so there is nothing to free.
    EXPECT_EQ(ZID_U8_to_local("\xff", nullptr, 0, 1), nullptr);
    char *local = ZID_U8_to_local("plain", nullptr, 0, 0);
    EXPECT_STREQ(local, "plain");
    free(local);
}

TEST_F(ZidCommon, EnvironmentWrappers)
{
    EXPECT_EQ(ZID_U8_putenv("ZIDTEST_VAR=value"), 0);
    EXPECT_STREQ(ZID_U8_getenv("ZIDTEST_VAR"), "value");
    // A variable given an empty value reads back as nullptr, just like an unset one.
    EXPECT_EQ(ZID_U8_putenv("ZIDTEST_VAR="), 0);
    EXPECT_EQ(ZID_U8_getenv("ZIDTEST_VAR"), nullptr);
    EXPECT_EQ(ZID_U8_putenv("=x"), -1);
    EXPECT_EQ(ZID_U8_putenv("novalue"), -1);
    std::string longValue(3000, 'a');
    setenv("ZIDTEST_LONG", longValue.c_str(), 1);
    EXPECT_EQ(ZID_U8_getenv("ZIDTEST_LONG"), nullptr); // does not fit the shared buffer
    unsetenv("ZIDTEST_LONG");
}

TEST_F(ZidCommon, RegistryPathsAreCheckedButNeverFound)
{
    char value[64];
    int size = sizeof value;
    // -1 reports a malformed path: no backslash, an empty key or a key of 256 characters. A
    // well-formed path gives 1, for not found.
    EXPECT_EQ(reg_query_HKLM("NoBackslash", value, &size), -1);
    EXPECT_EQ(reg_query_HKLM("\\Value", value, &size), -1);
    EXPECT_EQ(reg_query_HKLM((std::string(256, 'k') + "\\v").c_str(), value, &size), -1);
    EXPECT_EQ(reg_query_HKLM("SOFTWARE\\QOR\\Home", value, &size), 1);
}

TEST_F(ZidCommon, PathSearch)
{
    TempDir dir;
    fs::create_directory(dir.path / "bin");
    std::ofstream(dir.path / "bin" / "tool") << "x";
    setenv("ZIDTEST_DIR", dir.path.c_str(), 1);
    setenv("ZIDTEST_BIN", (dir.path / "bin").c_str(), 1);
    // The parentheses in the name check that the end of a reference is found by pairing them, not
    // by taking the first closing one.
    setenv("ZIDTEST_P(X)", (dir.path / "bin").c_str(), 1);

    // Entries are separated by ";" or ":", and empty ones are skipped. With a null file name the
    // entry itself is searched for, so an existing directory matches.
    struct {
        const char *list;
        const char *file;
        std::string want; // "" for the default
    } cases[] = {
        // "!" entries are returned without looking at the disk
        {"!$(ZIDTEST_DIR)/nowhere", "tool", dir.path.string() + "/nowhere/tool"},
        {"$(ZIDTEST_DIR)/nowhere;$(ZIDTEST_BIN)", "tool", (dir.path / "bin" / "tool").string()},
        // unknown variable, registry value, unterminated reference: skipped
        {"$(ZIDTEST_UNSET)/x;$(SOFTWARE\\QOR\\Home)\\bin;$(ZIDTEST_BIN", "tool", ""},
        {";;$(ZIDTEST_UNSET):$(ZIDTEST_P(X))", "tool", (dir.path / "bin" / "tool").string()},
        {"$(ZIDTEST_DIR)", "bin", ""}, // a directory is no file
        {"$(ZIDTEST_DIR)/none:$(ZIDTEST_DIR)", nullptr, dir.path.string()},
        {"", "tool", ""},
    };
    for (const auto &c : cases) {
        // The result belongs to the caller even when it is the default: it is freed below, so it
        // must be a copy of the literal.
        char *found = ZID_U8_pathfind(c.list, c.file, "DEFAULT");
        ASSERT_NE(found, nullptr) << c.list;
        EXPECT_EQ(std::string(found), c.want.empty() ? "DEFAULT" : c.want) << c.list;
        free(found);
    }
    EXPECT_EQ(ZID_U8_pathfind("$(ZIDTEST_UNSET)", "tool", nullptr), nullptr);
    unsetenv("ZIDTEST_DIR");
    unsetenv("ZIDTEST_BIN");
    unsetenv("ZIDTEST_P(X)");
}

// "-skip" leaves the process's locale as it was: the character and collation categories stay
// the C locale the test sets, also where the environment names another one.
TEST_F(ZidCommon, LocaleSkipLeavesProcessAlone)
{
    // Copied into strings because a later setlocale call may overwrite the storage behind the
    // returned pointer.
    const std::string ctype = setlocale(LC_CTYPE, nullptr), collate = setlocale(LC_COLLATE, nullptr);
    const char *lang = getenv("LANG");
    const std::string lang0 = lang ? lang : "";
    setlocale(LC_CTYPE, "C");
    setlocale(LC_COLLATE, "C");
    // Names a locale other than the one just set, so that any use of the environment would show in
    // the checks below.
    setenv("LANG", "C.UTF-8", 1);
    setenv("VK_LOCALE", "-skip", 1);
    EXPECT_EQ(ZidInitLocale(), 0);
    EXPECT_STREQ(setlocale(LC_CTYPE, nullptr), "C");
    EXPECT_STREQ(setlocale(LC_COLLATE, nullptr), "C");
    unsetenv("VK_LOCALE");
    // Tells an unset LANG from an empty one, so that the environment is put back exactly. The
    // locale and the environment belong to the whole process and would otherwise carry over into
    // later tests.
    if (lang)
        setenv("LANG", lang0.c_str(), 1);
    else
        unsetenv("LANG");
    setlocale(LC_CTYPE, ctype.c_str());
    setlocale(LC_COLLATE, collate.c_str());
}
