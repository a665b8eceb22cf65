// Reader: both text dialects, every line kind, errors with line numbers, includes, data pools.
#include "tests/infofile/InfoTestUtil.h"

#include <cerrno>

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

TEST_F(Reader, MissingOrLoopingIncludeIsAnErrorOfTheIncludeLine)
{
    std::string top = file("top.inf", Header + "a = 1\n!include \"nothere.inf\"\nb = 2\n");
    tInfo *inf = InfoNew();
    tInfoError *e;
    EXPECT_EQ(InfoRead(&e, inf, top.c_str()), 1);
    EXPECT_EQ(InfoErrno, InfoErr_Read);
    EXPECT_EQ(toErrs(e), (std::vector<tErr>{{strerror(ENOENT), 3, "!include \"nothere.inf\""}}));
    EXPECT_EQ(dumpLines(inf)[1], (LineDump{F, 3, "", ""}));
    EXPECT_EQ(writeMem(inf), Header + "a = 1\r\n!include \"nothere.inf\"\r\nb = 2\r\n");

    file("a.inf", Header + "A = 1\n!include \"b.inf\"\n");
    file("b.inf", Header + "B = 1\n!include \"a.inf\"\n");
    std::string self = file("self.inf", Header + "S = 1\n!include \"self.inf\"\n");
    tInfo *loop = InfoNew();
    EXPECT_EQ(InfoRead(&e, loop, (Dir + "/a.inf").c_str()), 1);
    EXPECT_EQ(InfoErrno, InfoErr_FileData);
    ASSERT_EQ(toErrs(e).size(), 1u);
    EXPECT_EQ(e->Line, 3);
    EXPECT_NE(std::string(e->Msg).find("Recursive include"), std::string::npos);
    EXPECT_EQ(toVector(InfoListKeys(loop, "", 3)), (V{"A", "B"}));

    tInfo *selfInf = InfoNew();
    EXPECT_EQ(InfoRead(&e, selfInf, self.c_str()), 1);
    EXPECT_EQ(InfoErrno, InfoErr_FileData);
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
    EXPECT_EQ(dumpLines(inf), (std::vector<LineDump>{{K, 1, "a", "1"}, {K, 2, "b", "2"}}));
    tInfo *bom = read("\xEF\xBB\xBF");
    EXPECT_EQ(bom->First, nullptr);
    tInfo *lone = read("\\");
    EXPECT_EQ(Errs, (std::vector<tErr>{{"Unknown line type.", 1, "\\"}}));
    InfoDelete(lone);
}

TEST_F(Reader, LongKeysAreCut)
{
    std::string key(600, 'k');
    tInfo *inf = read(Header + key + " = 1\n");
    EXPECT_EQ(InfoKeyKind(inf, key.substr(0, 511).c_str()), 1);
}
