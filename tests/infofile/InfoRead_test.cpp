// Reader: both text dialects, every line kind, errors with line numbers, includes, data pools.
#include "tests/infofile/InfoTestUtil.h"

#include "tests/common/LockCount_TestUtil.h"

#include <cerrno>
#include <map>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

using V = std::vector<std::string>;
enum {
    U = InfoLine_Unknown,
    F = InfoLine_Free,
    P = InfoLine_Prefix,
    K = InfoLine_Value,
    TK = InfoLine_TextKey,
    T = InfoLine_Text
};

class Reader : public InfoTest {};

TEST_F(Reader, Dialect1001EveryLineKind)
{
    const std::string text =
        "\xEF\xBB\xBF#INFOFILE1.1 (UTF-8) - Do not remove this line!\r\n" // 1 header, not kept
        "# A comment\r\n"                                                 // 2
        "\r\n"                                                            // 3
        "FileIdent = Vantorix-TestRun 1\r\n"                              // 4
        "[Steering]\r\n"                                                  // 5
        ".Kind = Fixed   \r\n"                                            // 6
        ".Ratio = 16 # not a comment\n"                                   // 7
        "Steering.Max=  540\r\n"                                          // 8
        "Other = 1\r\n"                                                   // 9
        "Description:  ignored\r\n"                                       // 10
        "\tfirst line\r\n"                                                // 11
        "    second line\r\n"                                             // 12
        "\t# not a comment\r\n"                                           // 13
        "\t\"  quoted  \"\r\n"                                            // 14
        "Path = C:\\\\data\\\\x\r\n"                                      // 15
        "Esc\\=Key = a\\nb\r\n"                                           // 16
        "Quoted = \"  a  \"\r\n"                                          // 17
        "Inner = say \"hi\" now\r\n"                                      // 18
        "\"Spaced Key\" = 5\r\n"                                          // 19
        "Long = 1 \\\r\n"                                                 // 20
        "    2 3\r\n"                                                     // 21
        "Empty =\r\n"                                                     // 22
        "[]\r\n"                                                          // 23
        "mid\rcr = x";                                                    // 24, no LF at the end
    tInfo *inf = read(text);
    EXPECT_EQ(Result, 0);
    EXPECT_EQ(Errs, std::vector<tErr>{});
    const std::vector<LineDump> want = {
        {F, 2, "", "# A comment"},
        {F, 3, "", ""},
        {K, 4, "FileIdent", "Vantorix-TestRun 1"},
        {P, 5, "Steering", ""},
        {K, 6, "Steering.Kind", "Fixed"},
        {K, 7, "Steering.Ratio", "16 # not a comment"},
        {K, 8, "Steering.Max", "540"},
        {K, 9, "Other", "1"},
        {TK, 10, "Description", ""},
        {T, 11, "", "first line"},
        {T, 12, "", "second line"},
        {T, 13, "", "# not a comment"},
        {T, 14, "", "  quoted  "},
        {K, 15, "Path", "C:\\data\\x"},
        {K, 16, "Esc=Key", "a\nb"},
        {K, 17, "Quoted", "  a  "},
        {K, 18, "Inner", "say \"hi\" now"},
        {K, 19, "Spaced Key", "5"},
        {K, 20, "Long", "1 2 3"},
        {U, 21, "", ""},
        {K, 22, "Empty", ""},
        {P, 23, "", ""},
        {K, 24, "mid\rcr", "x"},
    };
    EXPECT_EQ(dumpLines(inf), want);
    EXPECT_EQ(inf->Version, 1001);
    EXPECT_EQ(toVector(InfoListKeys(inf, "", 1)),
              (V{"Description", "Empty", "Esc=Key", "FileIdent", "Inner", "Long", "Other", "Path",
                 "Quoted", "Spaced Key", "Steering", "mid\rcr"}));
    EXPECT_EQ(InfoKeyKind(inf, "Description"), 2);
    EXPECT_EQ(InfoKeyKind(inf, "Steering.Kind"), 1);
    EXPECT_EQ(InfoKeyKind(inf, "Steering"), 0); // a prefix node has no line
    EXPECT_TRUE(inf->First->Next->Next->Next->Next->Next->Next->Next->Next->Next->Next->Next->Next
                    ->Next->Next->Next->Next->Next->Next->Next->Cont);
}

TEST_F(Reader, Dialect1000EveryLineKind)
{
    const std::string text = "#INFOFILE1 - Do not remove this line!\n" // 1
                             "# comment\n"                             // 2
                             "Key = \"a:b\" and \\\"q\\\"\n"           // 3
                             "[Pre] junk\n"                            // 4
                             ".Sub = x\n"                              // 5
                             "a\\[1\\] = 7\n"                          // 6
                             "Txt:\n"                                  // 7
                             "\t\"  t  \"\n"                           // 8
                             "\tC:\\\\x \\n\n"                         // 9
                             "Time = 12:30\n"                          // 10
                             "Prefix [Late] = x\n"                     // 11
                             "Cont = \"a\" \\\n"                       // 12
                             "  b\n";                                  // 13
    tInfo *inf = read(text);
    EXPECT_EQ(Errs, std::vector<tErr>{});
    const std::vector<LineDump> want = {
        {F, 2, "", "# comment"},  {K, 3, "Key", "a:b and \"q\""},
        {P, 4, "Pre", ""},        {K, 5, "Pre.Sub", "x"},
        {K, 6, "a[1]", "7"},      {TK, 7, "Txt", ""},
        {T, 8, "", "  t  "},      {T, 9, "", "C:\\x n"},
        {K, 10, "Time", "12:30"}, {P, 11, "Late", ""},
        {K, 12, "Cont", "a b"},   {U, 13, "", ""},
    };
    EXPECT_EQ(dumpLines(inf), want);
    EXPECT_EQ(inf->Version, 1000);
}

TEST_F(Reader, FileWithoutHeaderIsDialect1000AndKeepsItsFirstLine)
{
    tInfo *inf = read("a = 1\nb\\=c = 2");
    EXPECT_EQ(inf->Version, 1000);
    EXPECT_EQ(dumpLines(inf), (std::vector<LineDump>{{K, 1, "a", "1"}, {K, 2, "b=c", "2"}}));
}

TEST_F(Reader, PrefixRules)
{
    tInfo *inf = read(Header + "[Steering]\n"
                               ".Kind = Fixed\n"
                               "SteeringX = 1\n" // begins with the prefix text: prefix stays
                               ".A = 2\n"
                               "Other = 3\n" // clears the prefix
                               ".B = 4\n");
    EXPECT_EQ(Errs, (std::vector<tErr>{{"Subkey, but no prefix defined.", 7, ".B = 4"}}));
    EXPECT_EQ(toVector(InfoListKeys(inf, "", 3)),
              (V{"Other", "Steering.A", "Steering.Kind", "SteeringX"}));
    EXPECT_EQ(dumpLines(inf).back(), (LineDump{F, 7, "", ".B = 4"}));
}

TEST_F(Reader, PrefixStaysAcrossIncludes)
{
    file("inc.inf", ".FromInclude = 1\n");
    std::string top = file("top.inf", Header + "[P]\n!include \"inc.inf\"\n.After = 2\n");
    tInfo *inf = InfoNew();
    tInfoError *e;
    EXPECT_EQ(InfoRead(&e, inf, top.c_str()), 0);
    EXPECT_EQ(toVector(InfoListKeys(inf, "P", 0)), (V{"P.After", "P.FromInclude"}));
}

TEST_F(Reader, ErrorsComeWithLineNumberAndText)
{
    struct Case {
        std::string text;
        tErr err;
    };
    const Case cases[] = {
        {"#INFOFILE1\nKey = \"open\n", {"Unbalanced double quotes.", 2, "Key = \"open"}},
        {Header + "Key = \"open\n", {"No closing double quotes.", 2, "Key = \"open"}},
        {Header + "Key = \"closed\" \n", {"No closing double quotes.", 2, "Key = \"closed\" "}},
        {Header + ".Kind = x\n", {"Subkey, but no prefix defined.", 2, ".Kind = x"}},
        {Header + "\ngarbage here\n", {"Unknown line type.", 3, "garbage here"}},
        {Header + "!bogus\n", {"Unknown line type.", 2, "!bogus"}},
        {Header + "!include noquote\n", {"Invalid include statement", 2, "!include noquote"}},
        {Header + "!include \"unterminated\n",
         {"Invalid include statement", 2, "!include \"unterminated"}},
        {Header + "a = 1\na = 2\n", {"Duplicate key.", 3, "a = 2"}},
        {Header + " = 5\n", {"Unknown line type.", 2, " = 5"}},
        // Keys under a prefix beginning with '.' could never be looked up.
        {Header + "[.re]\n", {"Unknown line type.", 2, "[.re]"}},
    };
    for (const Case &c : cases) {
        tInfo *inf = read(c.text);
        EXPECT_EQ(Result, 1) << c.text;
        EXPECT_EQ(Errs, std::vector<tErr>{c.err}) << c.text;
        InfoDelete(inf);
    }
}

TEST_F(Reader, DuplicateKeyTheSecondValueWins)
{
    tInfo *inf = read(Header + "a = 1\na = 2\n");
    const char *v;
    ASSERT_EQ(InfoGetStr(&v, inf, "a"), 0);
    EXPECT_STREQ(v, "2");
    EXPECT_EQ(dumpLines(inf).size(), 2u); // the first definition stays in the text
}

TEST_F(Reader, WholeReadFailures)
{
    tInfo *inf = InfoNew();
    tInfoError *e = nullptr;

    EXPECT_EQ(InfoRead(&e, inf, (Dir + "/missing.inf").c_str()), -1);
    EXPECT_EQ(InfoErrno, InfoErr_Read);
    EXPECT_EQ(toErrs(e), (std::vector<tErr>{{strerror(ENOENT), -1, ""}}));
    EXPECT_EQ(std::string(InfoStrError()),
              std::string("File read error (") + strerror(ENOENT) + ")");

    EXPECT_EQ(InfoRead(&e, inf, Dir.c_str()), -1);
    EXPECT_EQ(InfoErrno, InfoErr_FileType);
    EXPECT_EQ(toErrs(e), (std::vector<tErr>{{"Invalid file type", -1, ""}}));

    for (const char *header : {"#INFOFILE1.2\n", "#infofile2.0\n", "  #InfoFile3 text\n"}) {
        std::string path = file("new.inf", std::string(header) + "a = 1\n");
        EXPECT_EQ(InfoRead(&e, inf, path.c_str()), -1) << header;
        EXPECT_EQ(InfoErrno, InfoErr_Version);
        EXPECT_EQ(toErrs(e),
                  (std::vector<tErr>{{"Incompatible infofile / matrix format", -1, ""}}));
        EXPECT_EQ(inf->First, nullptr); // nothing was added
    }

    EXPECT_EQ(InfoRead(&e, inf, file("empty.inf", "").c_str()), 0);
    EXPECT_EQ(inf->First, nullptr);
}

TEST_F(Reader, IncludesAreSplicedInAndErrorsNameTheIncludedFile)
{
    file("sub/inner.inf", Header + "Inner = 1\nbad line\n");
    file("mid.inf", "#INFOFILE1.1\nMid = 2\n!inc \"sub/inner.inf\"\nMidAfter = 3\n");
    std::string top =
        file("top.inf", Header + "Top = 0\n!include \"mid.inf\" trailing\nTopAfter = 4\n");
    tInfo *inf = InfoNew();
    tInfoError *e;
    EXPECT_EQ(InfoRead(&e, inf, top.c_str()), 1);
    // Nested includes are found beside the top file.
    EXPECT_EQ(toErrs(e), (std::vector<tErr>{{"Unknown line type. (File " + Dir + "/sub/inner.inf)",
                                             3, "bad line"}}));
    EXPECT_EQ(toVector(InfoListKeys(inf, "", 3)),
              (V{"Inner", "Mid", "MidAfter", "Top", "TopAfter"}));
    // Included lines keep their own numbers; the statements become empty free lines.
    const std::vector<LineDump> want = {
        {K, 2, "Top", "0"},   {F, 3, "", ""}, {K, 2, "Mid", "2"},      {F, 3, "", ""},
        {K, 2, "Inner", "1"}, {U, 3, "", ""}, {K, 4, "MidAfter", "3"}, {K, 4, "TopAfter", "4"},
    };
    EXPECT_EQ(dumpLines(inf), want);
    EXPECT_EQ(inf->IncludeStack, nullptr);
}

// Each failing include is an error of its statement's line (in the file that holds it) with
// the reason: the file missing (by the name written), the file itself, a cycle through other
// files (all of them, in include order); the statement stays in the text as a free line.
TEST_F(Reader, MissingOrLoopingIncludeIsAnErrorOfTheIncludeLine)
{
    std::string top = file("top.inf", Header + "a = 1\n!include \"nothere.inf\"\nb = 2\n");
    tInfo *inf = InfoNew();
    tInfoError *e;
    EXPECT_EQ(InfoRead(&e, inf, top.c_str()), 1);
    EXPECT_EQ(InfoErrno, InfoErr_Read);
    EXPECT_EQ(dumpLines(inf)[1], (LineDump{F, 3, "", ""}));
    EXPECT_EQ(writeMem(inf), Header + "a = 1\r\n!include \"nothere.inf\"\r\nb = 2\r\n");

    file("a.inf", Header + "A = 1\n!include \"b.inf\"\n");
    file("b.inf", Header + "B = 1\n!include \"c.inf\"\n");
    file("c.inf", Header + "C = 1\n# c\n!include \"a.inf\"\n");
    file("self.inf", Header + "S = 1\n!include \"self.inf\"\n");
    file("inner.inf", Header + "I = 1\n!include \"inner.inf\"\n");
    file("outer.inf", Header + "O = 1\n!include \"inner.inf\"\n");
    const std::string a = Dir + "/a.inf", b = Dir + "/b.inf", c = Dir + "/c.inf";
    const struct {
        const char *what, *top;
        tErr err;
        V keys;
    } cases[] = {
        {"missing", "top.inf",
         {"included file 'nothere.inf' not found (" + std::string(strerror(ENOENT)) + ")", 3,
          "!include \"nothere.inf\""},
         {"a", "b"}},
        {"itself", "self.inf",
         {"Recursive include of '" + Dir + "/self.inf': the file includes itself", 3,
          "!include \"self.inf\""},
         {"S"}},
        {"itself, included", "outer.inf",
         {"Recursive include of '" + Dir + "/inner.inf': the file includes itself (File " + Dir +
              "/inner.inf)",
          3, "!include \"inner.inf\""},
         {"I", "O"}},
        {"cycle", "a.inf",
         {"Recursive include: include cycle: " + a + " -> " + b + " -> " + c + " -> " + a +
              " (File " + c + ")",
          4, "!include \"a.inf\""},
         {"A", "B", "C"}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        tInfo *h = InfoNew();
        EXPECT_EQ(InfoRead(&e, h, (Dir + "/" + k.top).c_str()), 1);
        EXPECT_EQ(toErrs(e), (std::vector<tErr>{k.err}));
        EXPECT_EQ(toVector(InfoListKeys(h, "", 3)), k.keys);
        EXPECT_EQ(h->IncludeStack, nullptr);
    }
}

TEST_F(Reader, IncludeOfTooNewFileReportsIt)
{
    file("new.inf", "#INFOFILE2.0\nx = 1\n");
    std::string top = file("top.inf", Header + "!include \"new.inf\"\n");
    tInfo *inf = InfoNew();
    tInfoError *e;
    EXPECT_EQ(InfoRead(&e, inf, top.c_str()), 1);
    EXPECT_EQ(InfoErrno, InfoErr_Version);
    EXPECT_EQ(toErrs(e), (std::vector<tErr>{{"Incompatible infofile / matrix format", 2,
                                             "!include \"new.inf\""}}));
}

TEST_F(Reader, DataPoolsAndSuffixes)
{
    file("pool1/a.inf", "x = 1\n");
    file("pool2/a", "x = 2\n");
    file("pool2/b.inf", "x = 3\n");
    std::string p1 = Dir + "/pool1", p2 = Dir + "/pool2";
    InfoSetDataPoolsV(p1.c_str(), p2.c_str(), nullptr);
    EXPECT_EQ(toVector((char **)InfoGetDataPools(), false), (V{p1, p2}));
    EXPECT_EQ(InfoGetDataPoolsMaxLen(), (int)p1.size());

    auto locate = [](const char *name, int noSuffix) {
        char *f = InfoLocateFile(name, noSuffix);
        std::string s = f ? f : "(none)";
        free(f);
        return s;
    };
    EXPECT_EQ(locate("a", 0), p2 + "/a"); // no suffixes: the name must exist as given
    EXPECT_EQ(locate("a.inf", 0), p1 + "/a.inf");
    EXPECT_EQ(locate("zz", 0), "(none)"); // the current directory is not tried

    char **suffixes = InfoMakeTxt(0, "", ".inf", nullptr);
    InfoSetFileSuffixes(suffixes);
    InfoFreeTxt(suffixes);
    EXPECT_EQ(InfoGetFileSuffixesMaxLen(), 4);
    // Each pool is tried with every suffix before the next pool.
    EXPECT_EQ(locate("a", 0), p1 + "/a.inf");
    EXPECT_EQ(locate("b", 0), p2 + "/b.inf");
    EXPECT_EQ(locate("b", 1), "(none)");
    EXPECT_EQ(locate((p2 + "/a").c_str(), 0), p2 + "/a"); // absolute names skip the pools

    tInfo *inf = InfoNew();
    tInfoError *e;
    EXPECT_EQ(InfoRead(&e, inf, "b"), 0);
    EXPECT_STREQ(InfoGetFilename(inf), (p2 + "/b.inf").c_str());

    InfoSetDataPools(nullptr);
    InfoSetFileSuffixes(nullptr);
    EXPECT_EQ(InfoGetFileSuffixes(), nullptr);
    EXPECT_EQ(InfoGetDataPools()[0], nullptr);
}

TEST_F(Reader, ReadPartLooksAtTheHeadOnly)
{
    std::string big = Header + "First = 1\n";
    while (big.size() < 10000) big += "Filler = 0123456789\n";
    big += "Last = 1\n";
    tInfo *inf = InfoNew();
    EXPECT_EQ(InfoReadPart(inf, file("big.inf", big).c_str(), 0), 0);
    EXPECT_EQ(InfoKeyKind(inf, "First"), 1);
    EXPECT_EQ(InfoKeyKind(inf, "Last"), 0);
    EXPECT_EQ(InfoReadPart(inf, (Dir + "/none").c_str(), 10), -1);
    EXPECT_EQ(InfoErrno, InfoErr_Read);
    EXPECT_EQ(InfoReadPart(inf, Dir.c_str(), 10), -1);
    EXPECT_EQ(InfoErrno, InfoErr_FileType);
}

TEST_F(Reader, MemoryBlockAndOddBytes)
{
    tInfo *inf = read(std::string("a = 1\0hidden\nb = 2", 18));
    EXPECT_STREQ(InfoGetFilename(inf), "(memory block)");
    EXPECT_EQ(Result, -1) << "a NUL byte is no text";
    EXPECT_EQ(Errs, (std::vector<tErr>{{"NUL byte in line 1", -1, ""}}));
    EXPECT_TRUE(dumpLines(inf).empty());
    tInfo *bom = read("\xEF\xBB\xBF");
    EXPECT_EQ(bom->First, nullptr);
    tInfo *lone = read("\\");
    EXPECT_EQ(Errs, (std::vector<tErr>{{"Unknown line type.", 1, "\\"}}));
    InfoDelete(lone);
}

// A file holding a NUL byte (a damaged or binary-edited file) is refused naming the line: its
// line read up to the NUL ("13<NUL>30" as 13) would be a value the file does not say. In an
// included file the include line's error names that file and its line.
TEST_F(Reader, AFileHoldingANulByteIsRefusedNamingItsLine)
{
    const std::string body = Header + "FileIdent = Vantorix-Vehicle 9\nBody.mass = 13" + std::string(1, '\0') +
                             "30\nBody.pos = 0 0 0\n";
    const std::string vehicle = file("vehicle.inf", body);
    tInfo *inf = InfoNew();
    tInfoError *e;
    EXPECT_EQ(InfoRead(&e, inf, vehicle.c_str()), -1);
    EXPECT_EQ(InfoErrno, InfoErr_FileData);
    EXPECT_EQ(toErrs(e), (std::vector<tErr>{{"NUL byte in line 3", -1, ""}})) << "the header is line 1";
    EXPECT_EQ(InfoKeyKind(inf, "Body.mass"), 0) << "nothing of it is taken";
    InfoDelete(inf);
    // the same bytes behind a byte-order mark: the line counted from the text's start
    inf = read("\xEF\xBB\xBF" + body);
    EXPECT_EQ(Errs, (std::vector<tErr>{{"NUL byte in line 3", -1, ""}}));
    InfoDelete(inf);

    const std::string top = file("top.inf", Header + "a = 1\n!include \"vehicle.inf\"\nb = 2\n");
    inf = InfoNew();
    EXPECT_EQ(InfoRead(&e, inf, top.c_str()), 1);
    EXPECT_EQ(toErrs(e), (std::vector<tErr>{{"included file 'vehicle.inf' cannot be read: NUL byte in line 3", 3,
                                              "!include \"vehicle.inf\""}}));
    EXPECT_EQ(InfoKeyKind(inf, "Body.mass"), 0);
    EXPECT_EQ(InfoKeyKind(inf, "b"), 1) << "the including file is read on";
    InfoDelete(inf);
}

// Memory that runs out while a file is read, the stand-in allocator failing the n-th allocation
// of the read for every n up to what the whole read takes (the library's caches emptied before
// each, so that every path of its own memory is taken): the read fails as a file that cannot be
// read, with the system's reason, or it reads the whole file (an allocation it can do without,
// a cache's); never a crash, never a part of the file taken for all of it. A handle that cannot
// be made is NULL, and a read into it fails the same way.
TEST_F(Reader, AReadWithoutMemoryFailsAsAFileThatCannotBeRead)
{
    if (!lockCountingWorks()) GTEST_SKIP() << "the sanitizer's allocator is in charge: no stand-in allocator";
    std::string body = Header + "[Vhcl]\n";
    for (int i = 0; i < 40; ++i) body += ".Key" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    body += "Text:\n\tline one\n\tline two\n!include \"inc.inf\"\nAfter = 1\n";
    file("inc.inf", Header + "Inc.A = 1\nInc.B = 2\n");
    const std::string top = file("top.inf", body);
    struct tRead {
        int Rc;
        std::vector<tErr> Errs;
        bool Made;         // the handle was made
        std::string Text;  // what it writes back
        long Allocs;       // what the read took
        std::string Again; // what a read after it gives, with what the library kept of it
        int Errno, SysErrno;
    };
    auto readFailing = [&](long n) {
        InfoCleanup();
        tRead r{};
        lockCountBegin(nullptr);
        lockCountFailAllocAt(n);
        tInfo *inf = InfoNew();
        tInfoError *e = nullptr;
        r.Rc = InfoRead(&e, inf, top.c_str());
        r.Allocs = lockCountEnd().Allocs;
        r.Errno = InfoErrno, r.SysErrno = InfoSysErrno;
        r.Errs = toErrs(e);
        r.Made = inf != nullptr;
        if (r.Made) r.Text = writeMem(inf);
        InfoDelete(inf);
        tInfo *again = InfoNew();
        InfoRead(&e, again, top.c_str());
        r.Again = writeMem(again);
        InfoDelete(again);
        return r;
    };
    const tRead all = readFailing(-1);
    ASSERT_EQ(all.Rc, 0);
    ASSERT_GT(all.Allocs, 10);
    int failed = 0;
    for (long n = 0; n < all.Allocs; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(all.Allocs));
        const tRead r = readFailing(n);
        EXPECT_EQ(r.Again, all.Text) << "what a failed read left behind serves the next one";
        if (r.Rc == 0) {
            EXPECT_EQ(r.Text, all.Text) << "a read that succeeds holds the whole file";
            continue;
        }
        ++failed;
        EXPECT_EQ(r.Rc, -1);
        EXPECT_EQ(r.Errno, InfoErr_Read);
        EXPECT_EQ(r.SysErrno, ENOMEM);
        if (r.Made) {
            EXPECT_EQ(r.Errs, (std::vector<tErr>{{strerror(ENOMEM), -1, ""}})) << "its one error says why";
        } else {
            EXPECT_TRUE(r.Errs.empty()) << "no handle, no list";
        }
    }
    EXPECT_GT(failed, all.Allocs / 2) << "most allocations of a read are needed by it";
}

// A key set while memory runs out: the setter fails by its result, the handle stays usable.
TEST_F(Reader, ASetterWithoutMemoryFailsByItsResult)
{
    if (!lockCountingWorks()) GTEST_SKIP() << "the sanitizer's allocator is in charge: no stand-in allocator";
    for (long n = 0;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        InfoCleanup();
        tInfo *inf = InfoNew();
        ASSERT_NE(inf, nullptr);
        lockCountBegin(nullptr);
        lockCountFailAllocAt(n);
        const int rc = InfoSetStr(inf, "Anim.Msg.Sensor.Line", "29 1 2");
        const long allocs = lockCountEnd().Allocs;
        if (rc != 0) {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(InfoErrno, InfoErr_Internal);
            ASSERT_EQ(InfoSetStr(inf, "Anim.Msg.Sensor.Line", "29 1 2"), 0) << "the handle stays usable";
        }
        const char *v = nullptr;
        ASSERT_EQ(InfoGetStr(&v, inf, "Anim.Msg.Sensor.Line"), 0);
        EXPECT_STREQ(v, "29 1 2");
        if (n >= allocs) break; // no allocation failed: every one was tried
    }
}

TEST_F(Reader, LongKeysAreCut)
{
    std::string key(600, 'k');
    tInfo *inf = read(Header + key + " = 1\n");
    EXPECT_EQ(InfoKeyKind(inf, key.substr(0, 511).c_str()), 1);
}

// ---- reads that must end ----

// What a read in a child process came to (see inChild).
struct Outcome {
    std::string Ended; // "" when the child answered; else why it was ended
    int Result = 0;    // of the read
    std::vector<tErr> Errs;
    int Comments = 0; // lines of the handle that begin with '#'
    int Names = 0;    // substitution names of the handle's values
    int Errno = 0;    // InfoErrno after the read
};

static std::string encode(const Outcome &o)
{
    std::string s = std::to_string(o.Result) + "\x1f" + std::to_string(o.Comments) + "\x1f" +
                    std::to_string(o.Names) + "\x1f" + std::to_string(o.Errno) + "\x1e";
    for (const tErr &e : o.Errs)
        s += e.Msg + "\x1f" + std::to_string(e.Line) + "\x1f" + e.Text + "\x1e";
    return s;
}

static Outcome decode(const std::string &s)
{
    Outcome o;
    if (s.empty() || s[0] == '(') {
        o.Ended = s.empty() ? "(no answer)" : s;
        return o;
    }
    std::vector<std::string> rec;
    for (size_t i = 0, j; i < s.size(); i = j + 1) {
        j = s.find('\x1e', i);
        rec.push_back(s.substr(i, j - i));
    }
    auto fields = [](const std::string &r) {
        std::vector<std::string> v;
        for (size_t i = 0, j = 0; j != std::string::npos; i = j + 1) {
            j = r.find('\x1f', i);
            v.push_back(r.substr(i, j == std::string::npos ? j : j - i));
        }
        return v;
    };
    std::vector<std::string> head = fields(rec[0]);
    o.Result = std::stoi(head[0]);
    o.Comments = std::stoi(head[1]);
    o.Names = std::stoi(head[2]);
    o.Errno = std::stoi(head[3]);
    for (size_t i = 1; i < rec.size(); ++i) {
        std::vector<std::string> f = fields(rec[i]);
        o.Errs.push_back({f[0], std::stoi(f[1]), f[2]});
    }
    return o;
}

// Reads path in a child process with one second of CPU time, after running before there; then
// reads every value (which substitutes) and lists the substitution names.
static Outcome boundedRead(const std::string &path, const std::function<void()> &before = {},
                           bool part = false)
{
    return decode(inChild(1, [&]() {
        if (before) before();
        tInfo *inf = InfoNew();
        tInfoError *e = nullptr;
        Outcome o;
        if (part) {
            o.Result = InfoReadPart(inf, path.c_str(), 0);
            e = inf->ErrFirst;
        } else {
            o.Result = InfoRead(&e, inf, path.c_str());
        }
        o.Errs = toErrs(e);
        o.Errno = InfoErrno;
        for (const tInfoLine *l = inf->First; l != nullptr; l = l->Next)
            o.Comments += l->Raw != nullptr && l->Raw[0] == '#';
        for (const std::string &k : toVector(InfoListKeys(inf, "", 3))) {
            char *v = InfoFetchStr(inf, k.c_str(), '\n');
            free(v);
        }
        o.Names = (int)toVector(InfoListValueNames(inf)).size();
        return encode(o);
    }));
}

// The lines of a file as the reader numbers them (from 1).
static std::vector<std::string> linesOf(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::vector<std::string> v;
    for (std::string line; std::getline(f, line);) v.push_back(line);
    return v;
}

TEST_F(Reader, ReadsThatWouldNotEndStopWithTheirMessage)
{
    // A fan: each file includes the next one twice, 2^26 reads.
    for (int i = 0; i < 26; ++i) {
        std::string next = "!include \"f" + std::to_string(i + 1) + ".inf\"\n";
        file("f" + std::to_string(i) + ".inf", "# fan\n" + next + next);
    }
    file("f26.inf", "# leaf\n");
    // A chain of 70 files, each including the next.
    for (int i = 0; i < 70; ++i)
        file("c" + std::to_string(i) + ".inf",
             "# chain\n!include \"c" + std::to_string(i + 1) + ".inf\"\n");
    file("c70.inf", "# end\n");
    // A cycle that the file's own "!pop" line takes off the include stack.
    file("loop.inf", "# top\n!include \"p.inf\"\n");
    file("p.inf", "# p\n!pop\n!include \"p.inf\"\n");
    // 20,000 include lines of a missing file, each looked up in 8 data pools with 4 suffixes.
    std::string missing;
    for (int i = 0; i < 20000; ++i) missing += "!include \"absent\"\n";
    file("missing.inf", missing);
    auto pools = [this]() {
        std::vector<std::string> p;
        for (int i = 0; i < 8; ++i) p.push_back(Dir + "/pool" + std::to_string(i));
        InfoSetDataPoolsV(p[0].c_str(), p[1].c_str(), p[2].c_str(), p[3].c_str(), p[4].c_str(),
                          p[5].c_str(), p[6].c_str(), p[7].c_str(), nullptr);
        char **suffixes = InfoMakeTxt(0, "", ".inf", ".txt", ".dat", nullptr);
        InfoSetFileSuffixes(suffixes);
        InfoFreeTxt(suffixes);
    };
    // A file of 4,000 bytes included three times, under a bound lowered to 10,000 bytes.
    file("big.inf", "# big " + std::string(3993, 'x') + "\n");
    file("thrice.inf", "# top\n!include \"big.inf\"\n!include \"big.inf\"\n!include \"big.inf\"\n");
    auto smallBytes = []() { infoIncludeCaps.Bytes = 10000; };
    // Dialect 1000: a line of 500,000 '[' (each one asked whether a ']' closes it).
    file("brackets.inf", std::string(500000, '[') + "\n");
    // A value of 200,000 "$(a" before one ')' (each one asked whether a ')' follows it).
    std::string refs;
    for (int i = 0; i < 200000; ++i) refs += "$(a";
    file("refs.inf", Header + "K = " + refs + ")\n");
    // A value of 100,000 different names.
    std::string names = Header + "K =";
    for (int i = 0; i < 100000; ++i) names += " $n" + std::to_string(i);
    file("names.inf", names + "\n");

    const std::string tooMany = "Include not read: too many includes in one read (more than " +
                                std::to_string(InfoMaxIncludes) + ")";
    const std::string tooDeep =
        "Include not read: include depth above " + std::to_string(InfoMaxIncludeDepth);
    struct Case {
        std::string what, top;
        std::function<void()> before;
        std::vector<std::pair<std::string, int>> msgs; // message and count (0: one or more)
        int comments;                                  // '#' lines read: one per file here
        int names;
        std::string errFile = ""; // file of the errors that name none, when not the top file
    };
    const Case cases[] = {
        {"fan", "f0.inf", {}, {{tooMany, 0}}, 1 + InfoMaxIncludes, 0},
        {"chain", "c0.inf", {}, {{tooDeep, 1}}, 1 + InfoMaxIncludeDepth, 0},
        // (the "!pop" line ended the include for the messages, which thus name no file)
        {"cycle behind !pop",
         "loop.inf",
         {},
         {{"Recursive include of '" + Dir + "/p.inf': the file includes itself", 1}},
         2,
         0,
         "p.inf"},
        {"missing includes",
         "missing.inf",
         pools,
         {{"included file 'absent' not found (" + std::string(strerror(ENOENT)) + ")",
           InfoMaxIncludes},
          {tooMany, 20000 - InfoMaxIncludes}},
         0,
         0},
        {"included bytes",
         "thrice.inf",
         smallBytes,
         {{"Include not read: too much included text in one read (more than 10000 bytes)", 1}},
         3,
         0},
        {"brackets", "brackets.inf", {}, {{"Unknown line type.", 1}}, 0, 0},
        {"many $(", "refs.inf", {}, {}, 0, 1},
        {"many names", "names.inf", {}, {}, 0, 100000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string top = Dir + "/" + c.top;
        Outcome o = boundedRead(top, c.before);
        ASSERT_EQ(o.Ended, "");
        EXPECT_EQ(o.Result, (int)o.Errs.size());
        EXPECT_EQ(o.Comments, c.comments);
        EXPECT_EQ(o.Names, c.names);
        // Each message as often as expected, in this order, and each at the line of its file:
        // the file is the one the message names, else the top file.
        size_t at = 0;
        for (const auto &[msg, count] : c.msgs) {
            int n = 0;
            for (; at < o.Errs.size() && o.Errs[at].Msg.rfind(msg, 0) == 0; ++at) ++n;
            if (count == 0)
                EXPECT_GT(n, 0) << msg;
            else
                EXPECT_EQ(n, count) << msg;
        }
        EXPECT_EQ(at, o.Errs.size()) << (at < o.Errs.size() ? o.Errs[at].Msg : "");
        std::map<std::string, std::vector<std::string>> texts;
        for (const tErr &e : o.Errs) {
            size_t f = e.Msg.find(" (File ");
            std::string path = f != std::string::npos ? e.Msg.substr(f + 7)
                               : c.errFile.empty()    ? top
                                                      : Dir + "/" + c.errFile;
            if (f != std::string::npos) path.pop_back();
            if (!texts.count(path)) texts[path] = linesOf(path);
            const std::vector<std::string> &lines = texts[path];
            ASSERT_TRUE(e.Line >= 1 && e.Line <= (int)lines.size()) << e.Msg << " " << e.Line;
            ASSERT_EQ(e.Text, lines[e.Line - 1]) << e.Msg;
        }
    }
    // The chain stops at the include statement of the 64th included file.
    Outcome chain = boundedRead(Dir + "/c0.inf");
    ASSERT_EQ(chain.Errs.size(), 1u);
    EXPECT_EQ(chain.Errs[0],
              (tErr{tooDeep + " (File " + Dir + "/c64.inf)", 2, "!include \"c65.inf\""}));
}

// Opening a FIFO waits for a writer and opening a device may act on it: the reader refuses
// whatever is no regular file before it opens it, as a top file, an included file and the head
// of a file.
TEST_F(Reader, NoRegularFileIsRefusedBeforeItIsOpened)
{
    const std::string fifo = Dir + "/fifo.inf", sock = Dir + "/sock.inf", dir = Dir + "/dir.inf";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::filesystem::create_directory(dir);
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(sock.size(), sizeof addr.sun_path);
    memcpy(addr.sun_path, sock.c_str(), sock.size());
    ASSERT_EQ(bind(s, (struct sockaddr *)&addr, sizeof addr), 0);

    const std::string msg = "Invalid file type";
    for (const std::string &path : {fifo, dir, sock, std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        Outcome top = boundedRead(path);
        ASSERT_EQ(top.Ended, "");
        EXPECT_EQ(top.Result, -1);
        EXPECT_EQ(top.Errs, (std::vector<tErr>{{msg, -1, ""}}));
        EXPECT_EQ(top.Errno, InfoErr_FileType);

        Outcome head = boundedRead(path, {}, true);
        ASSERT_EQ(head.Ended, "");
        EXPECT_EQ(head.Result, -1);
        EXPECT_EQ(head.Errs, (std::vector<tErr>{{msg, -1, ""}}));

        const std::string stmt = "!include \"" + path + "\"";
        Outcome incl = boundedRead(file("top.inf", Header + "a = 1\n" + stmt + "\nb = 2\n"));
        ASSERT_EQ(incl.Ended, "");
        EXPECT_EQ(incl.Result, 1);
        EXPECT_EQ(incl.Errs,
                  (std::vector<tErr>{{"included file '" + path + "' cannot be read: " + msg, 3, stmt}}));
    }
    close(s);
}

// The look-up takes a regular file: a FIFO or directory of the same name in an earlier pool does
// not hide it. Where only such an entry exists, the look-up returns it, so that the reader names
// it in its refusal.
TEST_F(Reader, LookUpPrefersRegularFiles)
{
    std::filesystem::create_directories(Dir + "/pool1/dir");
    ASSERT_EQ(mkfifo((Dir + "/pool1/x").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((Dir + "/pool1/only").c_str(), 0644), 0);
    file("pool2/x", "X = 2\n");
    file("pool2/dir", "D = 2\n");
    std::string p1 = Dir + "/pool1", p2 = Dir + "/pool2";
    InfoSetDataPoolsV(p1.c_str(), p2.c_str(), nullptr);
    auto locate = [](const char *name) {
        char *f = InfoLocateFile(name, 0);
        std::string s = f ? f : "(none)";
        free(f);
        return s;
    };
    EXPECT_EQ(locate("x"), p2 + "/x");
    EXPECT_EQ(locate("dir"), p2 + "/dir");
    EXPECT_EQ(locate("only"), p1 + "/only");
    EXPECT_EQ(locate("none"), "(none)");

    Outcome o = boundedRead("only");
    ASSERT_EQ(o.Ended, "");
    EXPECT_EQ(o.Errs, (std::vector<tErr>{{"Invalid file type", -1, ""}}));
    InfoSetDataPools(nullptr);
}

// ---- the read poll ----

namespace {
int PollCalls = 0;  // calls of stopAtCall since the last reset
int PollStopAt = 0; // the call that answers stop; 0: none does
int stopAtCall(void)
{
    return ++PollCalls == PollStopAt;
}

// A file of n keys "Key.<i> = <i>", one a line.
std::string numberedKeys(int n)
{
    std::string t = Header;
    for (int i = 0; i < n; i++) t += "Key." + std::to_string(i) + " = " + std::to_string(i) + "\n";
    return t;
}

// How many of the keys Key.0, Key.1, ... are there, from the first on without a gap.
int keysFromTheStart(tInfo *inf, int n)
{
    int k = 0;
    while (k < n && InfoKeyKind(inf, ("Key." + std::to_string(k)).c_str()) == 1) k++;
    return k;
}
} // namespace

class ReadPoll : public InfoTest {
  protected:
    void SetUp() override
    {
        InfoTest::SetUp();
        PollCalls = PollStopAt = 0;
    }
    void TearDown() override
    {
        PollCalls = PollStopAt = 0;
        InfoTest::TearDown();
    }
};

TEST_F(ReadPoll, APollThatNeverSaysStopReadsTheSameAsNone)
{
    const int n = 20000;
    const std::string path = file("many.inf", numberedKeys(n));
    tInfo *plain = InfoNew(), *polled = InfoNew();
    InfoSetReadPoll(polled, stopAtCall);
    tInfoError *e = nullptr;
    ASSERT_EQ(InfoRead(&e, plain, path.c_str()), 0);
    ASSERT_EQ(InfoRead(&e, polled, path.c_str()), 0);
    EXPECT_EQ(dumpLines(polled), dumpLines(plain));
    EXPECT_EQ(keysFromTheStart(polled, n), n);
    // Asked now and then, not per line: a parse of many lines pays nothing for it.
    EXPECT_GE(PollCalls, 1);
    EXPECT_LT(PollCalls, n / 100);
    // A handle without a poll is not asked, also when another handle has one.
    PollCalls = 0;
    tInfo *again = InfoNew();
    ASSERT_EQ(InfoRead(&e, again, path.c_str()), 0);
    EXPECT_EQ(PollCalls, 0);
}

// Stopped at its first look (while the text is split into lines) or at a later one (while the
// lines are parsed, or in an included file): the read fails as interrupted, not with a syntax
// error, and holds no key of what it did not reach.
TEST_F(ReadPoll, ReadStopsWhereThePollSaysStopAndFailsAsInterrupted)
{
    const int n = 20000;
    const std::string text = numberedKeys(n);
    const std::string path = file("many.inf", text);
    file("inc/big.inf", numberedKeys(n));
    const std::string top = file("inc/top.inf", Header + "Before = 1\n!include \"big.inf\"\nAfter = 2\n");
    struct Case {
        const char *What;
        int StopAt;
        bool Mem, Include;
    };
    for (const Case &c : {Case{"first look", 1, false, false}, Case{"a later look", 3, false, false},
                          Case{"the last look", 0, false, false}, Case{"memory", 2, true, false},
                          Case{"included file", 2, false, true}}) {
        SCOPED_TRACE(c.What);
        // The number of looks a whole read takes, to stop at the last of them.
        int looks = 0;
        {
            PollCalls = 0, PollStopAt = 0;
            tInfo *probe = InfoNew();
            InfoSetReadPoll(probe, stopAtCall);
            tInfoError *e = nullptr;
            ASSERT_GE(c.Include ? InfoRead(&e, probe, top.c_str()) : InfoRead(&e, probe, path.c_str()), 0);
            looks = PollCalls;
            InfoDelete(probe);
        }
        PollCalls = 0;
        PollStopAt = c.StopAt > 0 ? c.StopAt : looks;
        ASSERT_LE(PollStopAt, looks);
        tInfo *inf = InfoNew();
        InfoSetReadPoll(inf, stopAtCall);
        tInfoError *e = nullptr;
        const int r = c.Mem ? InfoReadMem(&e, inf, text.data(), (int)text.size())
                    : c.Include ? InfoRead(&e, inf, top.c_str())
                                : InfoRead(&e, inf, path.c_str());
        EXPECT_LT(r, 0);
        EXPECT_EQ(InfoErrno, InfoErr_Interrupted);
        EXPECT_STREQ(InfoStrError(), "Read interrupted");
        ASSERT_NE(e, nullptr);
        std::vector<tErr> errs = toErrs(e);
        EXPECT_EQ(errs.back(), (tErr{"Read interrupted", -1, ""}));
        EXPECT_EQ(PollCalls, PollStopAt); // not asked again once it said stop
        // What was parsed is a run of keys from the start; the end was not reached.
        const int k = keysFromTheStart(inf, n);
        EXPECT_LT(k, n);
        EXPECT_EQ(InfoKeyKind(inf, ("Key." + std::to_string(n - 1)).c_str()), 0);
        if (c.Include) {
            EXPECT_EQ(InfoKeyKind(inf, "After"), 0);
        }
        if (c.StopAt == 1) {
            EXPECT_EQ(k, 0); // stopped before a line was parsed
        }
        InfoDelete(inf);
    }
}
