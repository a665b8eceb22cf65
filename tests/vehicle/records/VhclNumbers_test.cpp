// The kind and version of a file identification, in the parameter reader's number grammar; the
// words of a value a reader splits itself, without its comment, and those behind its fields.
#include "vehicle/records/VhclNumbers.h"

#include "infofile/Info.h"

#include "tests/common/LogCatch_TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

TEST(VhclNumbersTest, IdentKindAndVersion)
{
    const struct {
        const char *ident;
        int r;
        const char *kind;
        int version; // 7: left as it was
    } cases[] = {
        {"Vantorix-Tire-MF 2", 2, "MF", 2},
        {"Vantorix-Tire-MF 0x2", 2, "MF", 2},
        {"Vantorix-Tire-MF", 1, "MF", 7},
        {"Vantorix-Tire-MF 2 more words", 2, "MF", 2},
        {"Vantorix-Tire-", 0, "", 7},
        {"Vantorix-Road-X 1", 0, "", 7},
        // read at its digits the version was 2
        {"Vantorix-Tire-MF 2x", -1, "MF", 7},
        {"Vantorix-Tire-MF two", -1, "MF", 7},
    };
    for (const auto &c : cases) {
        char kind[8] = "";
        int version = 7;
        EXPECT_EQ(Vhcl_IdentKind(c.ident, "Vantorix-Tire-", kind, sizeof kind, &version), c.r) << c.ident;
        if (c.r != 0) {
            EXPECT_STREQ(kind, c.kind) << c.ident;
        }
        EXPECT_EQ(version, c.version) << c.ident;
    }
    char cut[4];
    int version = 0;
    EXPECT_EQ(Vhcl_IdentKind("Vantorix-Tire-RADOVOD 2", "Vantorix-Tire-", cut, sizeof cut, &version), 2);
    EXPECT_STREQ(cut, "RAD") << "cut to the room";
}

// A text at the very end of readable memory: the byte after its terminating zero lies in a page
// that may not be read, so that a reader looking past the text's end stops the test.
class tTextAtPageEnd {
  public:
    explicit tTextAtPageEnd(const char *text)
    {
        page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        mem = static_cast<char *>(
            mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (mem == MAP_FAILED) {
            mem = nullptr;
            return;
        }
        mprotect(mem + page, page, PROT_NONE);
        const size_t n = std::strlen(text) + 1;
        at = mem + page - n;
        std::memcpy(at, text, n);
    }
    ~tTextAtPageEnd()
    {
        if (mem != nullptr) munmap(mem, 2 * page);
    }
    const char *text() const { return at; }

  private:
    size_t page = 0;
    char *mem = nullptr;
    char *at = nullptr;
};

// An ident line of a file of lines: the word "FileIdent", blanks, the ident. A line shorter than
// the word is none and is read no further than its end (in a buffer of exactly its size).
TEST(VhclNumbersTest, IdentLine)
{
    const struct {
        const char *line;
        int r;
        const char *kind;
        int version; // 7: left as it was
    } cases[] = {
        {"FileIdent Vantorix-KnCMapping 3", 2, "KnCMapping", 3},
        {"FileIdent \t Vantorix-KnCMapping", 1, "KnCMapping", 7},
        {"FileIdent Vantorix-KnCMapping 3x", -1, "KnCMapping", 7},
        {"FileIdent", 0, "", 7},
        {"FileIdent Other-KnCMapping 3", 0, "", 7},
        {"", 0, "", 7},
        {"F", 0, "", 7},
        {"FileIden", 0, "", 7},
        {"# comment", 0, "", 7},
        // the word glued to the ident is another word
        {"FileIdentVantorix-KnCMapping 3", 0, "", 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const tTextAtPageEnd line(c.line);
        ASSERT_NE(line.text(), nullptr);
        char kind[16] = "";
        int version = 7;
        EXPECT_EQ(Vhcl_IdentLine(line.text(), "Vantorix-", kind, sizeof kind, &version), c.r);
        if (c.r != 0) {
            EXPECT_STREQ(kind, c.kind);
        }
        EXPECT_EQ(version, c.version);
    }
}

// The words of a value as the readers that split one take them: its comment is none of them (it
// was counted as columns or fields), the words behind the fields a reader takes are warned of by
// key and file and dropped.
TEST(VhclNumbersTest, ValueWordsWithoutTheCommentAndTheWordsBehindWarned)
{
    tInfo *inf = InfoNew();
    const struct {
        const char *value; // NULL: no key
        int max;
        std::vector<std::string> words;
        const char *warned; // NULL: none
    } cases[] = {
        {"tx ty  tz", -1, {"tx", "ty", "tz"}, nullptr},
        {"tx ty # the two columns", -1, {"tx", "ty"}, nullptr},
        {"tx ty#glued", -1, {"tx", "ty"}, nullptr},
        {"# none", -1, {}, nullptr},
        {nullptr, 2, {}, nullptr},
        {"Wheel 1 2", 3, {"Wheel", "1", "2"}, nullptr},
        {"Wheel 1 2 3 x # c", 3, {"Wheel", "1", "2"}, "3 x"},
    };
    LogCatch::start();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(no key)");
        InfoDelKey(inf, "K.Arg");
        if (c.value != nullptr) InfoSetStr(inf, "K.Arg", c.value);
        EXPECT_EQ(Vhcl_ValueWords(inf, "K.Arg", c.max), c.words);
        const std::vector<std::string> warn = LogCatch::take(LogKind_Warn, false);
        if (c.warned == nullptr)
            EXPECT_TRUE(warn.empty());
        else
            EXPECT_EQ(warn, std::vector<std::string>{std::string("Words '") + c.warned +
                                                     "' behind the last field are ignored, key "
                                                     "'K.Arg', file ''"});
    }
    LogOutputHook = nullptr;
    InfoDelete(inf);
}

} // namespace
