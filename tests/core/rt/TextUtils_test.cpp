// Tests of the text helpers: cat bounds and overlap report, StringJoin, bounded copies,
// keywords and trimming, CRC-32 chaining, binary search positions, name lists, command lines.
#include "core/rt/TextUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> toVec(char **vec)
{
    std::vector<std::string> v;
    for (char **p = vec; p != nullptr && *p != nullptr; ++p) v.emplace_back(*p);
    VK_FreeStrVec(vec);
    return v;
}

int cmpInt(const void *key, const void *elem)
{
    int a = *(const int *)key, b = *(const int *)elem;
    return (a > b) - (a < b);
}

} // namespace

TEST(TextUtils, CatJoinsAndCutsAt2047Characters)
{
    EXPECT_STREQ(cat("Car.", "Kind"), "Car.Kind");
    std::string longText(3000, 'x');
    char *r = cat(longText.c_str(), "tail");
    EXPECT_EQ(std::string(r), std::string(2047, 'x'));
    // The second text gets the room the first leaves.
    std::string first(2040, 'a');
    EXPECT_EQ(std::string(cat(first.c_str(), "0123456789")), first + "0123456");
}

TEST(TextUtils, CatReportsItsOwnResultAsInput)
{
    char *r = cat("ab", "cd");
    testing::internal::CaptureStdout();
    cat(r, "x");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Internal error - buffer overlap: cat('abcd', 'x')"), std::string::npos);
}

TEST(TextUtils, CatIntoCallerBuffers)
{
    char buf[6];
    EXPECT_EQ(cat_rs(buf, "abc", "def", sizeof buf), buf);
    EXPECT_STREQ(buf, "abcde");
    char big[32];
    EXPECT_STREQ(cat_r(big, "Tire.", "0"), "Tire.0");
}

TEST(TextUtils, StringJoin)
{
    EXPECT_STREQ(StringJoin('.', "a", "b", "c", nullptr), "a.b.c");
    EXPECT_STREQ(StringJoin(0, "a", "b", "c", nullptr), "abc");
    EXPECT_STREQ(StringJoin('.', nullptr), "");
    // The same text twice still gets its separator; a long join grows the buffer.
    const char *s = "xy";
    EXPECT_STREQ(StringJoin('/', s, s, nullptr), "xy/xy");
    std::string part(500, 'q');
    std::string joined = StringJoin(',', part.c_str(), part.c_str(), part.c_str(), nullptr);
    EXPECT_EQ(joined, part + "," + part + "," + part);
}

TEST(TextUtils, StringCopyAndZeroing)
{
    char buf[8] = "zzzzzzz";
    EXPECT_EQ(StringCopy(buf, 4, "abcdef"), 3);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(StringCopy(buf, 1, "abcdef"), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(StringCopy(buf, 0, "abc"), -1);

    char secret[] = "pw123";
    VK_StrZero(secret);
    for (char c : secret) EXPECT_EQ(c, 0);
    int mem[3] = {1, 2, 3};
    VK_MemZero(mem, sizeof mem);
    EXPECT_EQ(mem[0] | mem[1] | mem[2], 0);
}

TEST(TextUtils, EmptyLines)
{
    struct {
        const char *line;
        int empty;
    } cases[] = {{"   # note", 1}, {"  \n", 1},   {"  \nx", 1}, {"", 1},
                 {" x", 0},        {"\t\r x", 0}, {"a # b", 0}};
    for (auto &c : cases) EXPECT_EQ(isEmptyLine(c.line), c.empty) << "'" << c.line << "'";
}

TEST(TextUtils, Keywords)
{
    const char *text = "  first\tsecond";
    const char *s, *e;
    StringNextKeyword(text, &s, &e);
    EXPECT_EQ(std::string(s, e), "first");
    StringNextKeyword(e, &s, &e);
    EXPECT_EQ(std::string(s, e), "second");
    EXPECT_EQ(*e, '\0');

    StringNextKeyword(" \t ", &s, &e);
    EXPECT_EQ(*s, '\0');
    EXPECT_EQ(s, e);
    StringNextKeyword(nullptr, &s, &e);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(e, nullptr);

    char buf[6];
    EXPECT_EQ(StringNextKeyword2Buf(" abcde f", &s, &e, buf, 6), buf);
    EXPECT_STREQ(buf, "abcde");
    EXPECT_EQ(StringNextKeyword2Buf(" abcdef", &s, &e, buf, 6), nullptr); // 6 chars: too long
    EXPECT_STREQ(buf, "");
}

TEST(TextUtils, Trim)
{
    const char *text = "--ab-c--", *s, *e;
    StringTrim(text, "-", &s, &e);
    EXPECT_EQ(std::string(s, e), "ab-c");
    const char *all = "----";
    StringTrim(all, "-", &s, &e);
    EXPECT_EQ(s, all + 4);
    EXPECT_EQ(e, all + 4);
}

TEST(TextUtils, ChecksumIsUninvertedCrc32AndChains)
{
    EXPECT_EQ(VK_ChkSum("abc", 3), 0xCA6598D0u);
    EXPECT_EQ(VK_ChkSum2("c", 1, VK_ChkSum("ab", 2)), VK_ChkSum("abc", 3));
    EXPECT_EQ(VK_ChkSum("", 0), 0u);
    // With the usual inversions it is the published CRC-32 ("123456789" -> 0xCBF43926).
    EXPECT_EQ(~VK_ChkSum2("123456789", 9, 0xFFFFFFFFu), 0xCBF43926u);
}

TEST(TextUtils, BinSearchGivesPositionOrInsertionPoint)
{
    int a[] = {1, 3, 5, 7};
    struct {
        int key, index, found;
    } cases[] = {{5, 2, 1}, {4, 2, 0}, {9, 4, 0}, {0, 0, 0}, {1, 0, 1}, {7, 3, 1}};
    for (auto &c : cases) {
        int idx = -1;
        EXPECT_EQ(VK_BinSearch(&idx, &c.key, a, 4, sizeof(int), cmpInt), c.found) << c.key;
        EXPECT_EQ(idx, c.index) << c.key;
    }
    int same[] = {5, 5, 5}, key = 5, idx = -1;
    EXPECT_EQ(VK_BinSearch(&idx, &key, same, 3, sizeof(int), cmpInt), 1);
    EXPECT_EQ(idx, 2); // the last of equal elements
    EXPECT_EQ(VK_BinSearch(&idx, &key, same, 0, sizeof(int), cmpInt), 0);
    EXPECT_EQ(idx, 0);
}

TEST(TextUtils, NameLists)
{
    int n = 0;
    EXPECT_EQ(toVec(VK_Names2StrVec(" a , b,c ", &n)), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(n, 3);
    EXPECT_EQ(toVec(VK_Names2StrVec("", &n)), (std::vector<std::string>{""}));
    EXPECT_EQ(n, 1);
    // An empty name between commas stays an entry, so the count matches the entries.
    EXPECT_EQ(toVec(VK_Names2StrVec("a,,b", &n)), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(n, 3);
    EXPECT_EQ(VK_CountNames("x,y,z,"), 4);
    std::string longName(300, 'n');
    auto v = toVec(VK_Names2StrVec(longName.c_str(), nullptr));
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].size(), 263u);
}

TEST(TextUtils, SplitCmdLine)
{
    int n = 0;
    auto v = toVec(VK_SplitCmdLine("-x \"a b\" 'c'd", nullptr, &n));
    EXPECT_EQ(v, (std::vector<std::string>{"-x", "a b", "c", "d"}));
    EXPECT_EQ(n, 4);
    v = toVec(VK_SplitCmdLine("  it's\t\"unterminated arg", "prog", &n));
    EXPECT_EQ(v, (std::vector<std::string>{"prog", "it's", "unterminated arg"}));
    EXPECT_EQ(n, 3);
    // More arguments than the first capacity.
    std::string line;
    for (int i = 0; i < 40; ++i) line += " a" + std::to_string(i);
    v = toVec(VK_SplitCmdLine(line.c_str(), nullptr, &n));
    ASSERT_EQ(n, 40);
    EXPECT_EQ(v[39], "a39");
}

TEST(TextUtils, DottedIPv4)
{
    char buf[16];
    EXPECT_STREQ(VK_IP2Dotted(buf, 0xC0A80001u), "192.168.0.1");
    char *own = VK_IP2Dotted(nullptr, 0xFFFFFFFFu);
    EXPECT_STREQ(own, "255.255.255.255");
    free(own);
}
