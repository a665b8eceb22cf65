// Tests of the UTF-8 wrappers: conversions and truncation at character boundaries, the
// buffer and size rules of every wrapper, files with non-ASCII names, environment, user and
// host names, library loading and the two ways of starting processes.
#include "sys/QOR_U8.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <netdb.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A fresh directory below the test temp dir, removed with everything in it.
struct TempDir {
    std::string path;
    TempDir()
    {
        std::string tmpl = testing::TempDir() + "qor_u8_XXXXXX";
        // mkdtemp replaces the X characters in place, so it needs a writable string, and the final
        // name is copied from there.
        path = mkdtemp(tmpl.data());
    }
    // Runs also when an ASSERT leaves the test early, so no directory is left behind by a failed
    // check.
    ~TempDir() { fs::remove_all(path); }
    // Returns a new string each time; a c_str() taken directly from the result is valid only
    // within the same statement.
    std::string operator/(const std::string &name) const { return path + "/" + name; }
};

// Sets or unsets an environment variable for one scope and restores it.
struct EnvGuard {
    std::string name;
    std::optional<std::string> old;
    // The constructor just records the present value. The test changes the variable itself, after
    // creating the guard.
    explicit EnvGuard(const char *n) : name(n)
    {
        if (const char *v = getenv(n)) old = v;
    }
    ~EnvGuard()
    {
        // An unset variable has to be unset again, since setting it to an empty text would not
        // restore the earlier state.
        if (old)
            setenv(name.c_str(), old->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// alike to the caller.
std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---- conversions ----

TEST(QOR_U8_Convert, RoundTripsAndSizes)
{
    struct Case {
        const char *u8;
        std::u16string u16;
    } cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"\xc3\xa4\xc3\xb6", u"\u00e4\u00f6"}, // two-byte characters
        {"\xe2\x82\xac x", u"\u20ac x"},       // three bytes
        {"\xf0\x9f\x9a\x97!", u"\U0001F697!"}, // four bytes => surrogate pair
        {"\xf4\x8f\xbf\xbf", u"\U0010FFFF"},   // highest code point
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.u8);
        // Counts UTF-16 units plus the terminator, not characters. The four-byte character
        // followed by '!' gives 2 + 1 + 1 = 4.
        int units = int(c.u16.size()) + 1;
        EXPECT_EQ(QOR_U8_MultiByteToWideChar_Size(c.u8), units);
        std::u16string wide(units, u'#');
        EXPECT_EQ(QOR_U8_MultiByteToWideChar(c.u8, wide.data(), units), units);
        // Comparing with the zero unit attached checks that the terminator was written and is part
        // of the returned count.
        EXPECT_EQ(wide, c.u16 + u'\0');
        // One unit too few makes the conversion fail with 0; it does not return a shortened text.
        EXPECT_EQ(QOR_U8_MultiByteToWideChar(c.u8, wide.data(), units - 1), 0); // no room

        // The way back counts bytes plus the terminator, so the same four-byte character and '!'
        // need 4 + 1 + 1 = 6.
        int bytes = int(strlen(c.u8)) + 1;
        EXPECT_EQ(QOR_U8_WideCharToMultiByte_Size(c.u16.c_str()), bytes);
        std::string back(bytes, '#');
        EXPECT_EQ(QOR_U8_WideCharToMultiByte(c.u16.c_str(), back.data(), bytes), bytes);
        EXPECT_STREQ(back.c_str(), c.u8);
        EXPECT_EQ(QOR_U8_WideCharToMultiByte(c.u16.c_str(), back.data(), bytes - 1), 0);
    }
}

TEST(QOR_U8_Convert, RejectsInvalidText)
{
    const char *bad[] = {
        "\x80",             // continuation byte without lead
        "a\xc3",            // cut two-byte character
        "\xe2\x82",         // cut three-byte character
        "\xc0\x80",         // overlong NUL
        "\xe0\x80\xaf",     // overlong '/'
        "\xed\xa0\x80",     // surrogate code point
        "\xf4\x90\x80\x80", // above U+10FFFF
        "\xff",
    };
    // Sixteen units are more than any of these texts would need, so a result of 0 comes from the
    // bad bytes and not from lack of room.
    char16_t wide[16];
    for (const char *b : bad) {
        // Printed in escaped form, as the raw bytes are not valid text for the test output.
        SCOPED_TRACE(testing::PrintToString(b));
        // 0 can only mean failure, because even an empty valid text has size 1 for its terminator.
        EXPECT_EQ(QOR_U8_MultiByteToWideChar_Size(b), 0);
        EXPECT_EQ(QOR_U8_MultiByteToWideChar(b, wide, 16), 0);
    }
    // Halves of surrogate pairs: a high one followed by a letter, a low one with no high one
    // before it, and a high one right before the end.
    const char16_t lone[][3] = {{0xD800, u'a', 0}, {0xDC00, 0, 0}, {u'a', 0xDBFF, 0}};
    char out[16];
    for (const auto &w : lone) {
        EXPECT_EQ(QOR_U8_WideCharToMultiByte_Size(w), 0);
        EXPECT_EQ(QOR_U8_WideCharToMultiByte(w, out, 16), 0);
    }
    EXPECT_EQ(QOR_U8_MultiByteToWideChar_Size(nullptr), 0);
    EXPECT_EQ(QOR_U8_WideCharToMultiByte_Size(nullptr), 0);
}

// "ab" + 'ä' (2 bytes) + '€' (3 bytes) + U+1F697 (4 bytes) + "z": bytes 0..11
const char kMixed[] = "ab\xc3\xa4\xe2\x82\xac\xf0\x9f\x9a\x97z";

// The result is the largest cut not beyond pos that leaves characters whole. The characters of
// kMixed start at bytes 0, 1, 2, 4, 7 and 11, so pos 9 falls inside the one at 7 and gives 7.
// Positions below 0 give 0, those past the end give the length.
TEST(QOR_U8_Truncate, FixMaxlen)
{
    struct Case {
        int pos, expected;
    } cases[] = {
        {-3, 0},  {0, 0},   {1, 1},   {2, 2},  {3, 2}, // inside 'ä'
        {4, 4},   {5, 4},   {6, 4},                    // inside '€'
        {7, 7},   {8, 7},   {9, 7},   {10, 7},         // inside the four-byte character
        {11, 11}, {12, 12}, {40, 12},
    };
    for (const auto &c : cases) {
        // Length -1 lets the function measure the text; the next line passes the real length and
        // must agree.
        EXPECT_EQ(QOR_U8_fix_maxlen(kMixed, -1, c.pos), c.expected) << "pos " << c.pos;
        EXPECT_EQ(QOR_U8_fix_maxlen(kMixed, 12, c.pos), c.expected) << "pos " << c.pos;
    }
    EXPECT_EQ(QOR_U8_fix_maxlen("0123456789", 10, 12), 10);
    // Malformed: continuation bytes with no lead within reach, or a lead too short to reach.
    EXPECT_EQ(QOR_U8_fix_maxlen("a\x80\x80\x80\x80", -1, 4), 4);
    // The lead byte at 1 announces two bytes, so its character ends at 3. A cut there splits
    // nothing, even though the byte at 3 looks like a continuation.
    EXPECT_EQ(QOR_U8_fix_maxlen("a\xc3\x80\x80", -1, 3), 3);
}

TEST(QOR_U8_Truncate, MaxcpyNeverSplitsCharacters)
{
    // A two-byte character at bytes 4 and 5: a cut after 5 bytes would split it.
    const char text[] = "abcd\xc3\xa4xy";
    char dst[16];
    memset(dst, '#', sizeof dst);
    // Size 6 leaves 5 bytes for text. Byte 5 is the second half of the two-byte character, so the
    // cut moves back to 4; size 7 in the next call has room for the whole character.
    EXPECT_EQ(QOR_U8_maxcpy(dst, text, 6), dst);
    EXPECT_STREQ(dst, "abcd");
    QOR_U8_maxcpy(dst, text, 7);
    EXPECT_STREQ(dst, "abcd\xc3\xa4");
    QOR_U8_maxcpy(dst, text, 1);
    EXPECT_STREQ(dst, "");
    QOR_U8_maxcpy(dst, text, sizeof dst);
    EXPECT_STREQ(dst, text);

    for (int size = 0; size <= 14; ++size) {
        // With a null destination the function allocates the buffer and the caller frees it. Sizes
        // 0 and 1 still give a valid empty string.
        char *fresh = QOR_U8_maxcpy(nullptr, kMixed, size);
        ASSERT_NE(fresh, nullptr);
        // One byte of the size belongs to the terminator. Size 10 means a cut at 9, which moves
        // back to 7.
        int expected = size <= 1 ? 0 : QOR_U8_fix_maxlen(kMixed, -1, size - 1);
        EXPECT_EQ(int(strlen(fresh)), expected) << "size " << size;
        EXPECT_EQ(memcmp(fresh, kMixed, expected), 0);
        free(fresh);
    }
    EXPECT_EQ(QOR_U8_maxcpy(dst, nullptr, 8), nullptr);
}

TEST(QOR_U8_Local, DestinationRules)
{
    // The literal is split because the letter e is a hexadecimal digit and would otherwise be read
    // as part of \x9f.
    const char *text = "Stra\xc3\x9f"
                       "e"; // 7 bytes + terminator
    const int needed = 8;
    char dst[16];
    // The text is valid UTF-8, so the plain and the forced conversion must both follow the same
    // buffer rules and give the same bytes.
    for (int force : {0, 1}) {
        SCOPED_TRACE(force);
        // caller's buffer: must hold the result
        EXPECT_EQ(QOR_U8_to_local(text, dst, needed, force), dst);
        EXPECT_STREQ(dst, text);
        // A buffer that is one byte short makes the call fail; the text is not cut to fit.
        EXPECT_EQ(QOR_U8_from_local(text, dst, needed - 1, force), nullptr);
        // new buffer: needed size, or the size asked for when that is enough
        for (int size : {0, -5, needed, 64}) {
            char *p = QOR_U8_from_local(text, nullptr, size, force);
            ASSERT_NE(p, nullptr) << size;
            EXPECT_STREQ(p, text);
            free(p);
        }
        // A positive size is a limit even when the function allocates: 7 is too small for 8 bytes
        // and fails instead of growing.
        EXPECT_EQ(QOR_U8_to_local(text, nullptr, needed - 1, force), nullptr);
        EXPECT_EQ(QOR_U8_to_local(nullptr, dst, 16, force), nullptr);
    }
    // Only a forced conversion looks at the bytes.
    char *copy = QOR_U8_to_local("bad\xff", nullptr, 0, 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "bad\xff");
    free(copy);
    // 0xff cannot occur in UTF-8, so the forced conversion refuses the text that the plain copy
    // above let through.
    EXPECT_EQ(QOR_U8_to_local("bad\xff", nullptr, 0, 1), nullptr);
    EXPECT_EQ(QOR_U8_from_local("bad\xff", dst, 16, 1), nullptr);
}

// ---- files ----

TEST(QOR_U8_Files, NonAsciiNamesReachTheFileSystemUnchanged)
{
    TempDir dir;
    const std::string sub = dir / "M\xc3\xbcnchen";
    const std::string file = sub + "/\xe2\x82\xac-Stra\xc3\x9f"
                                   "e.txt";
    ASSERT_EQ(QOR_U8_mkdir(sub.c_str()), 0);
    EXPECT_EQ(QOR_U8_mkdir(sub.c_str()), -1);
    // Relies on the wrapper leaving errno as the system call set it.
    EXPECT_EQ(errno, EEXIST);

    FILE *fp = QOR_U8_fopen(file.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    fputs("data", fp);
    fclose(fp);
    EXPECT_TRUE(fs::exists(fs::u8path(file))); // the very bytes name the file

    struct stat st;
    EXPECT_EQ(QOR_U8_stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 4);
    EXPECT_EQ(QOR_U8_access(file.c_str(), R_OK), 0);
    int fd = QOR_U8_open(file.c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    close(fd);
    // The third argument is the mode of the new file, and O_EXCL makes the call fail if the name
    // already exists.
    fd = QOR_U8_open((sub + "/new").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    close(fd);

    // The target lies one directory higher, so the rename moves the file between directories as
    // well as changing its name.
    const std::string moved = dir / "\xc3\xa4.txt";
    EXPECT_EQ(QOR_U8_rename(file.c_str(), moved.c_str()), 0);
    EXPECT_EQ(QOR_U8_access(file.c_str(), F_OK), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(readFile(moved), "data");
    EXPECT_EQ(QOR_U8_remove(moved.c_str()), 0);
    EXPECT_EQ(QOR_U8_remove(moved.c_str()), -1);
    EXPECT_EQ(QOR_U8_fopen(moved.c_str(), "rb"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(QOR_U8_stat(moved.c_str(), &st), -1);

    EXPECT_EQ(QOR_U8_fopen(nullptr, "rb"), nullptr);
    EXPECT_EQ(QOR_U8_access(nullptr, F_OK), -1);
    // Null names are refused with an error code instead of being handed to the system; errno here
    // stems from the access call just above.
    EXPECT_EQ(errno, EINVAL);
}

TEST(QOR_U8_Files, FileAttributes)
{
    TempDir dir;
    const std::string file = dir / "f.bin";
    std::ofstream(file) << "12345";
    tQOR_U8_FileAttrData info;
    // Success is a non-zero result, the opposite of stat and the other file wrappers tested above.
    ASSERT_NE(QOR_U8_GetFileAttributesEx(file.c_str(), QOR_U8_GetFileExInfoStandard, &info), 0);
    EXPECT_EQ(info.FileSizeLow, 5u);
    EXPECT_EQ(info.FileSizeHigh, 0u);
    // Compared as a whole, not bit by bit: NORMAL must stand alone, without any other attribute.
    EXPECT_EQ(info.Attributes, unsigned(QOR_U8_FILE_ATTRIBUTE_NORMAL));
    struct stat st;
    stat(file.c_str(), &st);
    // FILETIME: 100 ns ticks since 1601
    EXPECT_EQ(info.LastWriteTime / 10000000ULL - 11644473600ULL, uint64_t(st.st_mtime));

    ASSERT_NE(QOR_U8_GetFileAttributesEx(dir.path.c_str(), 0, &info), 0);
    EXPECT_TRUE(info.Attributes & QOR_U8_FILE_ATTRIBUTE_DIRECTORY);
    const std::string hidden = dir / ".hidden";
    std::ofstream(hidden) << "";
    ASSERT_NE(QOR_U8_GetFileAttributesEx(hidden.c_str(), 0, &info), 0);
    EXPECT_TRUE(info.Attributes & QOR_U8_FILE_ATTRIBUTE_HIDDEN);

    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
    ASSERT_NE(QOR_U8_GetFileAttributesEx(file.c_str(), 0, &info), 0);
    // With the write permission gone READONLY takes the place of NORMAL; the two are not combined.
    EXPECT_EQ(info.Attributes, unsigned(QOR_U8_FILE_ATTRIBUTE_READONLY));

    EXPECT_EQ(QOR_U8_GetFileAttributesEx((dir / "none").c_str(), 0, &info), 0);
    // The file exists, so the failure comes from the information level: 1 is not supported.
    EXPECT_EQ(QOR_U8_GetFileAttributesEx(file.c_str(), 1, &info), 0);
}

// The current directory is changed to a directory with non-ASCII letters and restored.
class QOR_U8_Cwd : public ::testing::Test {
  protected:
    void SetUp() override
    {
        old_ = fs::current_path();
        dir_ = tmp_ / "\xc3\xa4\xc3\xa4\xc3\xa4";
        fs::create_directory(dir_);
        fs::current_path(dir_);
        cwd_ = dir_; // mkdtemp names hold no symbolic links
    }
    // Leaves the directory before tmp is destroyed, since TearDown runs ahead of the member
    // destructors and the directory is then no longer in use.
    void TearDown() override { fs::current_path(old_); }
    // Has to be declared before tmp_, which is initialised from its path; members are set up in
    // the order of declaration.
    TempDir tmp;
    fs::path tmp_ = tmp.path;
    fs::path old_, dir_;
    std::string cwd_;
};

TEST_F(QOR_U8_Cwd, GetcwdSizing)
{
    const int needed = int(cwd_.size()) + 1;
    // Size 0 with a null buffer asks for a new buffer that just fits; the caller frees it.
    char *exact = QOR_U8_getcwd(nullptr, 0);
    ASSERT_NE(exact, nullptr);
    EXPECT_EQ(std::string(exact), cwd_);
    free(exact);

    char *big = QOR_U8_getcwd(nullptr, needed + 100);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(std::string(big), cwd_);
    free(big);
    // A given size is a limit and not a hint, so one byte too few fails although the function
    // allocates the buffer itself.
    EXPECT_EQ(QOR_U8_getcwd(nullptr, needed - 1), nullptr);

    std::string buf(needed, '#');
    EXPECT_EQ(QOR_U8_getcwd(buf.data(), needed), buf.data());
    EXPECT_EQ(std::string(buf.c_str()), cwd_);
    EXPECT_EQ(QOR_U8_getcwd(buf.data(), needed - 1), nullptr);
    // ERANGE, as with the C library's getcwd, tells the caller to try again with a larger buffer.
    EXPECT_EQ(errno, ERANGE);
}

TEST_F(QOR_U8_Cwd, GetCurrentDirectoryCutsAtCharacters)
{
    const int len = int(cwd_.size()); // ends in three two-byte characters
    std::string buf(len + 1, '#');
    // The size includes the terminator but the result does not, so len + 1 is just enough and
    // returns len.
    EXPECT_EQ(QOR_U8_GetCurrentDirectory(len + 1, buf.data()), len);
    EXPECT_EQ(std::string(buf.c_str()), cwd_);
    // one byte short: the last character would be split, so it goes entirely
    EXPECT_EQ(QOR_U8_GetCurrentDirectory(len, buf.data()), len - 2);
    // Size len leaves len - 1 bytes for text, which ends in the middle of the last two-byte
    // character. The cut moves back one more byte, to len - 2.
    EXPECT_EQ(std::string(buf.c_str()), cwd_.substr(0, len - 2));
    EXPECT_EQ(QOR_U8_GetCurrentDirectory(0, buf.data()), 0);
    EXPECT_EQ(QOR_U8_GetCurrentDirectory(10, nullptr), 0);
}

// ---- environment, user, host ----

TEST(QOR_U8_Env, GetenvAndPutenv)
{
    // Comes before unsetenv, so that the guard still sees the value to restore.
    EnvGuard guard("QOR_U8_TEST_VAR");
    unsetenv("QOR_U8_TEST_VAR");
    EXPECT_EQ(QOR_U8_getenv("QOR_U8_TEST_VAR"), nullptr);

    EXPECT_EQ(QOR_U8_putenv("QOR_U8_TEST_VAR=Gr\xc3\xbc\xc3\x9f"
                            "e"),
              0);
    ASSERT_NE(QOR_U8_getenv("QOR_U8_TEST_VAR"), nullptr);
    EXPECT_STREQ(QOR_U8_getenv("QOR_U8_TEST_VAR"), "Gr\xc3\xbc\xc3\x9f"
                                                   "e");
    // The plain getenv sees the value too: the wrapper changes the real environment, not a table
    // of its own.
    EXPECT_STREQ(getenv("QOR_U8_TEST_VAR"), "Gr\xc3\xbc\xc3\x9f"
                                            "e");

    // a value that fills the 2048-byte buffer exactly does not fit its terminator
    std::string v2047(2047, 'x'), v2048(2048, 'x');
    // 2047 characters and the terminator make 2048 bytes, the longest value that still fits.
    setenv("QOR_U8_TEST_VAR", v2047.c_str(), 1);
    ASSERT_NE(QOR_U8_getenv("QOR_U8_TEST_VAR"), nullptr);
    EXPECT_EQ(std::string(QOR_U8_getenv("QOR_U8_TEST_VAR")), v2047);
    setenv("QOR_U8_TEST_VAR", v2048.c_str(), 1);
    // A value that is too long is reported as absent and not cut, so the caller cannot tell it
    // from an unset variable.
    EXPECT_EQ(QOR_U8_getenv("QOR_U8_TEST_VAR"), nullptr);

    EXPECT_EQ(QOR_U8_putenv("QOR_U8_TEST_VAR="), 0); // empty value removes it
    EXPECT_EQ(getenv("QOR_U8_TEST_VAR"), nullptr);
    // Without an equals sign, or with nothing before it, there is no name to set, so the text is
    // refused.
    EXPECT_EQ(QOR_U8_putenv("QOR_U8_TEST_VAR"), -1);
    EXPECT_EQ(QOR_U8_putenv("=x"), -1);
    EXPECT_EQ(QOR_U8_putenv(nullptr), -1);
    EXPECT_EQ(QOR_U8_getenv(nullptr), nullptr);
}

TEST(QOR_U8_Env, UserName)
{
    // The expected name comes from the password database for the effective user, not from a
    // variable such as USER, which may differ.
    struct passwd *pw = getpwuid(geteuid());
    ASSERT_NE(pw, nullptr);
    const unsigned needed = unsigned(strlen(pw->pw_name)) + 1;

    char small[2];
    unsigned size = sizeof small;
    // A name of one letter needs just 2 bytes and would fit, so the failure can be checked only
    // for longer names.
    if (needed > size) {
        EXPECT_EQ(QOR_U8_GetUserName(small, &size), 0);
        // The size works in both directions: on failure it receives the bytes needed, terminator
        // included, so the caller can allocate and repeat the call.
        EXPECT_EQ(size, needed);
    }
    char buf[300];
    size = sizeof buf;
    EXPECT_NE(QOR_U8_GetUserName(buf, &size), 0);
    EXPECT_EQ(size, needed);
    EXPECT_STREQ(buf, pw->pw_name);
    // The call changes the size, so it is set again before each use.
    size = needed; // exactly enough
    EXPECT_NE(QOR_U8_GetUserName(buf, &size), 0);
}

TEST(QOR_U8_Env, HostName)
{
    char native[256] = {};
    // gethostname need not terminate a name it cuts; the zeroed array and the byte held back make
    // sure that native ends in a zero.
    ASSERT_EQ(gethostname(native, sizeof native - 1), 0);
    char buf[256];
    EXPECT_EQ(QOR_U8_gethostname(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, native);
    // An empty host name would make the size below 0 and test something else.
    if (strlen(native) > 0) {
        memset(buf, '#', sizeof buf);
        EXPECT_EQ(QOR_U8_gethostname(buf, int(strlen(native))), -1); // no room for the NUL
        // After the failure the buffer holds an empty string instead of the filler, so a caller
        // that ignores the result still reads terminated text.
        EXPECT_STREQ(buf, "");
    }
}

TEST(QOR_U8_Env, GaiStrerror)
{
    // The last value is not a known code; its text must match the C library's answer as well.
    for (int code : {EAI_NONAME, EAI_AGAIN, EAI_SERVICE, 12345}) {
        const char *text = QOR_U8_gai_strerror(code);
        EXPECT_STREQ(text, gai_strerror(code));
    }
}

// ---- libraries and messages ----

// Path of the math library this test is linked with, found through the loader.
std::string libmPath()
{
    void *h = dlopen("libm.so.6", RTLD_NOW);
    struct link_map *map = nullptr;
    if (!h || dlinfo(h, RTLD_DI_LINKMAP, &map) != 0) return "";
    // l_name belongs to the loader, so it is copied before dlclose gives up the reference.
    std::string path = map->l_name;
    dlclose(h);
    return path;
}

TEST(QOR_U8_Library, ModuleFileName)
{
    char exe[PATH_MAX] = {};
    // readlink does not write a terminator; the zeroed array and the byte held back provide it.
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    char buf[PATH_MAX];
    EXPECT_EQ(QOR_U8_GetModuleFileName(nullptr, buf, sizeof buf), int(strlen(exe)));
    EXPECT_STREQ(buf, exe);
    // Here a small buffer gives a cut text, not a failure: size 5 holds 4 characters and the
    // terminator.
    EXPECT_EQ(QOR_U8_GetModuleFileName(nullptr, buf, 5), 4);
    EXPECT_EQ(std::string(buf), std::string(exe, 4));
    EXPECT_EQ(QOR_U8_GetModuleFileName(nullptr, nullptr, 5), 0);

    void *h = QOR_U8_LoadLibrary("libm.so.6");
    ASSERT_NE(h, nullptr);
    EXPECT_GT(QOR_U8_GetModuleFileName(h, buf, sizeof buf), 0);
    // With a handle the result is the path the loader used for that library, not the name passed
    // to LoadLibrary.
    EXPECT_EQ(std::string(buf), libmPath());
    dlclose(h);
}

TEST(QOR_U8_Library, DllDirectoryIsSearchedFirst)
{
    TempDir dir;
    const std::string libm = libmPath();
    ASSERT_FALSE(libm.empty());
    // A copy of a real library under an unusual name: it can be loaded, but the loader cannot find
    // it by that name on its own.
    fs::copy_file(libm, dir / "libvtxu8test.so");

    char buf[PATH_MAX];
    EXPECT_EQ(QOR_U8_GetDllDirectory(sizeof buf, buf), 0);
    // The counterpart to the load below: it fails as long as no directory is set, so the later
    // success must come from SetDllDirectory.
    EXPECT_EQ(QOR_U8_LoadLibrary("libvtxu8test.so"), nullptr);

    ASSERT_NE(QOR_U8_SetDllDirectory(dir.path.c_str()), 0);
    EXPECT_EQ(QOR_U8_GetDllDirectory(sizeof buf, buf), int(dir.path.size()));
    EXPECT_EQ(std::string(buf), dir.path);
    void *h = QOR_U8_LoadLibrary("libvtxu8test.so");
    EXPECT_NE(h, nullptr);
    if (h) {
        EXPECT_GT(QOR_U8_GetModuleFileName(h, buf, sizeof buf), 0);
        // The full path proves that the copy in the test directory was loaded.
        EXPECT_EQ(std::string(buf), dir / "libvtxu8test.so");
        dlclose(h);
    }
    EXPECT_EQ(QOR_U8_LoadLibrary((dir / "missing.so").c_str()), nullptr);

    // The directory applies to the whole process, so it has to be cleared again or it would affect
    // libraries loaded by later tests.
    ASSERT_NE(QOR_U8_SetDllDirectory(nullptr), 0);
    EXPECT_EQ(QOR_U8_GetDllDirectory(sizeof buf, buf), 0);
    EXPECT_EQ(QOR_U8_LoadLibrary(nullptr), nullptr);
}

TEST(QOR_U8_Messages, FormatMessageFromSystem)
{
    const unsigned fromSystem =
        QOR_U8_FORMAT_MESSAGE_FROM_SYSTEM | QOR_U8_FORMAT_MESSAGE_IGNORE_INSERTS;
    const std::string expected = strerror(ENOENT);
    char buf[256];
    EXPECT_EQ(QOR_U8_FormatMessage(fromSystem, nullptr, ENOENT, 0, buf, sizeof buf, nullptr),
              int(expected.size()));
    EXPECT_EQ(expected, buf);
    // A buffer that is too small gives 0 and no partial message, unlike the module file name
    // above.
    EXPECT_EQ(QOR_U8_FormatMessage(fromSystem, nullptr, ENOENT, 0, buf, 4, nullptr), 0);

    // With ALLOCATE_BUFFER the buffer argument is really the address of a pointer, hence the cast.
    // The function stores a new block there, which the caller frees.
    char *allocated = nullptr;
    EXPECT_EQ(QOR_U8_FormatMessage(fromSystem | QOR_U8_FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
                                   ENOENT, 0, reinterpret_cast<char *>(&allocated), 0, nullptr),
              int(expected.size()));
    ASSERT_NE(allocated, nullptr);
    EXPECT_EQ(expected, allocated);
    free(allocated);

    // refused: text from a string, inserts with arguments, no source at all
    EXPECT_EQ(QOR_U8_FormatMessage(QOR_U8_FORMAT_MESSAGE_FROM_STRING, "x %1", 0, 0, buf, sizeof buf,
                                   nullptr),
              0);
    // Any non-null pointer will do, because the call has to be refused before the arguments are
    // read.
    va_list *someArgs = reinterpret_cast<va_list *>(buf);
    EXPECT_EQ(QOR_U8_FormatMessage(fromSystem, nullptr, ENOENT, 0, buf, sizeof buf, someArgs), 0);
    EXPECT_EQ(QOR_U8_FormatMessage(0, nullptr, ENOENT, 0, buf, sizeof buf, nullptr), 0);
}

TEST(QOR_U8_Messages, RegistryIsAbsent)
{
    unsigned type = 0, size = 64;
    unsigned char data[64];
    // The query reports a missing entry whatever is asked, so callers need a path that works
    // without the registry.
    EXPECT_EQ(QOR_U8_RegQueryValueEx(nullptr, "ACP", nullptr, &type, data, &size),
              QOR_U8_ERROR_FILE_NOT_FOUND);
}

// ---- processes ----

TEST(QOR_U8_Process, SpawnvModes)
{
    const char *const exit7[] = {"sh", "-c", "exit 7", nullptr};
    // In waiting mode the result is the exit code of the program itself.
    EXPECT_EQ(QOR_U8_spawnv(QOR_U8_P_WAIT, "/bin/sh", exit7), 7);
    const char *const killed[] = {"sh", "-c", "kill -9 $$", nullptr};
    // A program ended by a signal yields 128 plus the signal number, as shells report it: 137
    // here.
    EXPECT_EQ(QOR_U8_spawnv(QOR_U8_P_WAIT, "/bin/sh", killed), 128 + 9);

    // Without waiting the result is the process id, and the caller has to collect the child with
    // waitpid.
    int pid = QOR_U8_spawnv(QOR_U8_P_NOWAIT, "/bin/sh", exit7);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WEXITSTATUS(status), 7);

    const char *const none[] = {"nothing", nullptr};
    // A program that cannot be started is reported as -1 to the caller and not as an exit code of
    // the child.
    EXPECT_EQ(QOR_U8_spawnv(QOR_U8_P_WAIT, "/nonexistent/program", none), -1);
    EXPECT_EQ(QOR_U8_spawnv(QOR_U8_P_WAIT, "sh", exit7), -1); // no PATH search
    EXPECT_EQ(QOR_U8_spawnv(99, "/bin/sh", exit7), -1);
}

class QOR_U8_CreateProcessTest : public ::testing::Test {
  protected:
    // Starts a command line, waits and returns the exit code (-1 when it could not start).
    int runAndWait(const char *application, const std::string &commandLine, int inherit = 0,
                   const char *directory = nullptr)
    {
        tQOR_U8_ProcessInfo pi{};
        // Zeroed on purpose: a structure whose cb is set is refused, as the last test of this
        // group shows.
        tQOR_U8_StartupInfo si{};
        if (!QOR_U8_CreateProcess(application, commandLine.c_str(), nullptr, nullptr, inherit, 0,
                                  nullptr, directory, &si, &pi))
            return -1;
        EXPECT_GT(pi.ProcessId, 0);
        int status = 0;
        if (waitpid(pi.ProcessId, &status, 0) != pi.ProcessId) return -1;
        // A child ended by a signal also gives -1, so the result alone does not separate that from
        // a failed start.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    TempDir dir;
};

// The command line is split as a Windows program would split it; no shell sees it.
TEST_F(QOR_U8_CreateProcessTest, CommandLineSplitting)
{
    const std::string out = dir / "args.txt";
    // Prints each argument in brackets, so that borders and empty arguments can be seen. The
    // script sits inside a quoted argument, so its own quotes need a backslash to survive the
    // splitting.
    const std::string script = "for a; do printf '[%s]' \\\"$a\\\"; done > '" + out + "'";
    struct Case {
        const char *args, *expected;
    } cases[] = {
        {"plain words", "[plain][words]"},
        {"\"with blank\"  \t next", "[with blank][next]"},
        {"a\\\"b", "[a\"b]"},                   // \" is a literal quote
        {"a\\\\\"b c\"", "[a\\b c]"},           // \\" is a backslash, the quote groups
        {"c:\\dir\\file", "[c:\\dir\\file]"},   // other backslashes are literal
        {"\"say \"\"hi\"\"\"", "[say \"hi\"]"}, // "" inside quotes
        {"'$(touch x)' ;ls", "['$(touch][x)'][;ls]"},
        {"\"\"", "[]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        // The second "sh" becomes $0 of the script, so the arguments under test start at $1, where
        // the loop begins.
        std::string line = "sh -c \"" + script + "\" sh " + c.args;
        ASSERT_EQ(runAndWait("/bin/sh", line), 0);
        EXPECT_EQ(readFile(out), c.expected);
    }
    // Had a shell evaluated $(touch x), the file would now exist in the current directory.
    EXPECT_FALSE(fs::exists("x"));
}

TEST_F(QOR_U8_CreateProcessTest, PathSearchDirectoryAndExitCode)
{
    // no application: the first word is searched in PATH
    EXPECT_EQ(runAndWait(nullptr, "sh -c \"exit 3\""), 3);
    // The quotes around the program are removed by the splitting. The relative name pwd.txt lands
    // in the given directory only if the child was started there.
    EXPECT_EQ(runAndWait(nullptr, "\"/bin/sh\" -c \"pwd > pwd.txt\"", 0, dir.path.c_str()), 0);
    std::string pwd = readFile(dir / "pwd.txt");
    // The path is resolved first, because pwd may print it without symbolic links.
    EXPECT_EQ(pwd, fs::canonical(dir.path).string() + "\n");
    EXPECT_EQ(runAndWait(nullptr, "no-such-program-vtx"), -1);
}

TEST_F(QOR_U8_CreateProcessTest, InheritFlagControlsDescriptors)
{
    const std::string file = dir / "fd.txt";
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const int high = 9; // the highest the shell can name
    // A descriptor made by dup2 has no close-on-exec flag, so the inherit argument alone decides
    // whether the child gets it.
    ASSERT_EQ(dup2(fd, high), high);
    close(fd);
    const std::string line = "sh -c \"echo inherited >&9\"";
    // Redirecting to a closed descriptor is an error in the shell, so the exit code is not 0 and
    // nothing is written.
    EXPECT_NE(runAndWait("/bin/sh", line, 0), 0); // descriptor closed in the child
    EXPECT_EQ(runAndWait("/bin/sh", line, 1), 0);
    close(high);
    // A single line shows that the first run left the file untouched.
    EXPECT_EQ(readFile(file), "inherited\n");
}

TEST_F(QOR_U8_CreateProcessTest, RefusedRequests)
{
    tQOR_U8_ProcessInfo pi{};
    tQOR_U8_StartupInfo si{};
    // An environment block for the child is not supported; a request that passes one fails instead
    // of dropping it.
    char env[] = "A=1\0";
    EXPECT_EQ(
        QOR_U8_CreateProcess("/bin/true", "true", nullptr, nullptr, 0, 0, env, nullptr, &si, &pi),
        0);
    si.cb = sizeof si;
    EXPECT_EQ(QOR_U8_CreateProcess("/bin/true", "true", nullptr, nullptr, 0, 0, nullptr, nullptr,
                                   &si, &pi),
              0);
    // Set back so that the next refusal can come from the suspend flag alone.
    si.cb = 0;
    EXPECT_EQ(QOR_U8_CreateProcess("/bin/true", "true", nullptr, nullptr, 0,
                                   QOR_U8_CREATE_SUSPENDED, nullptr, nullptr, &si, &pi),
              0);
    EXPECT_EQ(errno, EINVAL);
    // A refused request leaves no process id behind that a caller might wait for.
    EXPECT_EQ(pi.ProcessId, 0);
}

// The shims come from the C library; the program relies on their exact behaviour.
TEST(QOR_U8_Shims, NativeFunctionsBehaveAsExpected)
{
    const uint32_t m = 1103515245u;
    unsigned seed = 0;
    int first = rand_r(&seed);
    // Each step computes s * m + 12345. From seed 0 this gives 12345, then 12345 * (m + 1), then
    // 12345 * (m * m + m + 1), all modulo 2^32.
    EXPECT_EQ(seed, 12345u * (m * m + m + 1u)); // three steps, unsigned 32-bit arithmetic
    unsigned again = 0;
    EXPECT_EQ(rand_r(&again), first);
    // the result joins 11, 10 and 10 bits from bit 16 upward of the three seeds
    uint32_t s1 = 12345u, s2 = s1 * m + 12345u, s3 = s2 * m + 12345u;
    // The three parts make 31 bits, so the result is never negative as an int. The first seed,
    // 12345, is below 65536, so its 11 bits are all zero here.
    uint32_t expected =
        (((((s1 / 65536) % 2048) << 10) ^ ((s2 / 65536) % 1024)) << 10) ^ ((s3 / 65536) % 1024);
    EXPECT_EQ(uint32_t(first), expected);

    std::string text = "a,,b";
    char *pos = nullptr;
    EXPECT_STREQ(strtok_r(text.data(), ",", &pos), "a");
    EXPECT_STREQ(strtok_r(nullptr, ",", &pos), "b");
    EXPECT_EQ(strtok_r(nullptr, ",", &pos), nullptr);

    EXPECT_GT(get_nprocs(), 0);
    // The own process id is passed as $1, and the shell compares it with the id of its parent.
    std::string self = std::to_string(getpid());
    const char *const argv[] = {"sh", "-c",         "test \"$PPID\" -eq \"$1\"",
                                "sh", self.c_str(), nullptr};
    // The exit code is 0 only if the child was started directly, without another process in
    // between.
    EXPECT_EQ(QOR_U8_spawnv(QOR_U8_P_WAIT, "/bin/sh", argv), 0); // the child's getppid is us
}

} // namespace
