// String lists, sorted search, the wildcard matcher and the UTF-8 decoder.
#include "tests/infofile/InfoTestUtil.h"

using V = std::vector<std::string>;

// A separator ends an element instead of standing between two, so "a,b," gives two elements, while
// an empty stretch before or between separators still counts: ",a" gives "" and "a". With 0 as the
// separator the text is split at newlines.
TEST(InfoTxt, SplitKeepsInnerAndLeadingEmptyElementsButNoTrailingOne)
{
    EXPECT_EQ(toVector(InfoSplitStr("", ',')), V{});
    EXPECT_EQ(toVector(InfoSplitStr("a,b,", ',')), (V{"a", "b"}));
    EXPECT_EQ(toVector(InfoSplitStr(",a", ',')), (V{"", "a"}));
    EXPECT_EQ(toVector(InfoSplitStr("a,,b", ',')), (V{"a", "", "b"}));
    EXPECT_EQ(toVector(InfoSplitStr("a\nb", 0)), (V{"a", "b"}));
}

// Joining puts the separator between elements, so a last element that is empty shows as a trailing
// separator: "a" and "" give "a.". The split rule above would drop that empty element again, and
// no key in the round trip below ends in a dot.
TEST(InfoTxt, JoinAndKeyRoundTrip)
{
    // The nullptr ends the argument list, so this makes a list without elements. Its joined text
    // is an allocated empty string that has to be freed like the others.
    char **empty = InfoMakeTxt(0, nullptr);
    char *s = InfoJoinTxt(empty, '.');
    EXPECT_STREQ(s, "");
    free(s);
    InfoFreeTxt(empty);

    char **one = InfoMakeTxt(0, "a", "", nullptr);
    s = InfoJoinTxt(one, '.');
    EXPECT_STREQ(s, "a.");
    free(s);
    InfoFreeTxt(one);

    for (const char *k : {"Steering.Kind", "a", "a..b", ".x", "Tire.0.Slip"}) {
        char **parts = InfoKeySplit(k);
        char *joined = InfoKeyJoin(parts);
        EXPECT_STREQ(joined, k);
        free(joined);
        InfoFreeTxt(parts);
    }
}

// The first argument of InfoMakeTxt decides ownership: 0 copies the strings, 1 stores the pointers
// it was given.
TEST(InfoTxt, MakeDupCompareContains)
{
    std::string x = "x", y = "y";
    char **copy = InfoMakeTxt(0, x.c_str(), y.c_str(), nullptr);
    x = "changed"; // the list holds copies
    // toVector frees the duplicate, and copy stays valid for the checks after it.
    EXPECT_EQ(toVector(InfoDupTxt(copy)), (V{"x", "y"}));
    EXPECT_EQ(InfoTxtLength(copy), 2);
    EXPECT_TRUE(InfoTxtContains(copy, "y"));
    EXPECT_FALSE(InfoTxtContains(copy, "z"));

    char **a = InfoMakeTxt(0, "a", nullptr);
    char **ab = InfoMakeTxt(0, "a", "b", nullptr);
    char **none = InfoMakeTxt(0, nullptr);
    char **none2 = InfoMakeTxt(0, nullptr);
    // A list that is the beginning of another sorts before it, hence -1 and 1. Where the elements
    // differ, as "a" and "x" do, the test relies on the sign alone.
    EXPECT_EQ(InfoTxtCompare(a, ab), -1);
    EXPECT_EQ(InfoTxtCompare(ab, a), 1);
    EXPECT_EQ(InfoTxtCompare(none, none2), 0);
    EXPECT_LT(InfoTxtCompare(a, copy), 0);
    for (char **l : {copy, a, ab, none, none2}) InfoFreeTxt(l);

    const char *lit = "borrowed";
    char **b = InfoMakeTxt(1, lit, nullptr);
    EXPECT_EQ(b[0], lit);
    // The element is a string literal, so just the pointer array may be freed here.
    free(b);
}

// The key comes first and the array element second; a negative result means that the key belongs
// before the element. The subtraction cannot overflow with the small numbers used here.
static int cmpInt(const void *key, const void *elem)
{
    return *(const int *)key - *(const int *)elem;
}

// A miss still sets the index, to the place where inserting the key keeps the order. In {1, 3, 5}
// key 4 gives 2, the place of the 5, and key 9 gives 3, one past the end.
TEST(InfoTxt, BSearchFindsOrGivesInsertionPoint)
{
    const int a[] = {1, 3, 5};
    struct Case {
        int key, found, index;
    };
    for (Case c : {Case{3, 1, 1}, Case{4, 0, 2}, Case{0, 0, 0}, Case{9, 0, 3}, Case{1, 1, 0},
                   Case{5, 1, 2}}) {
        int index = -1;
        EXPECT_EQ(infoBSearch(&index, &c.key, a, 3, sizeof(int), cmpInt), c.found) << c.key;
        EXPECT_EQ(index, c.index) << c.key;
    }
    int index = -1, k = 7;
    EXPECT_EQ(infoBSearch(&index, &k, a, 0, sizeof(int), cmpInt), 0);
    EXPECT_EQ(index, 0);
}

TEST(InfoTxt, WildcardMatcher)
{
    struct Case {
        const char *pattern, *string;
        int match;
    };
    // Edge cases: a ']' right after '[' is a member of the set, an unclosed "[a-" stands for
    // itself, and the reversed range "[c-a]" matches nothing. Class names are unknown:
    // "[[:digit:]]" is a set closed by the first ']' and followed by a literal ']', so "5" fails.
    // A cut UTF-8 sequence does not even match itself.
    const Case cases[] = {
        {"*.inf", "dir/a.inf", 1},
        {"a?c", "abc", 1},
        {"a?c", "ac", 0},
        {"[!a]b", "ab", 0},
        {"[!a]b", "cb", 1},
        {"[]]", "]", 1},
        {"[a-", "[a-", 1},
        {"\\*", "*", 1},
        {"\\*", "x", 0},
        {"[[:digit:]]", "5", 0},
        {"*", "", 1},
        {"", "", 1},
        {"a*b*c", "aXbYbZc", 1},
        {"a*b", "aXbY", 0},
        {"[a-c]x", "bx", 1},
        {"[c-a]x", "bx", 0},
        {"?", "\xC3\xA4", 1},
        {"??", "\xC3\xA4", 0},
        {"[\xC3\xA4-\xC3\xB6]", "\xC3\xB6", 1},
        {"[-a]", "-", 1},
        {"a\\", "a\\", 1},
        {"*.*", ".hidden", 1},
        {"\xC3", "\xC3", 0},
        {"Sensor*", "Sensor.1", 1},
        {"*x*x*x*x*y", "xxxxxxxxxxxxxxxxxxxxxxxxxxxx", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(InfoStrMatch(c.pattern, c.string), c.match) << c.pattern << " vs " << c.string;
}

// The result is the number of bytes used, 0 at a NUL byte and -1 for a malformed or cut sequence.
// For C3 A4 the payload bits are 3 and 0x24, and 3 * 64 + 0x24 gives 0xE4.
TEST(InfoTxt, Utf8Decoder)
{
    unsigned cp = 0;
    EXPECT_EQ(infoU8Decode(&cp, "A", 1), 1);
    EXPECT_EQ(cp, 65u);
    EXPECT_EQ(infoU8Decode(&cp, "", 1), 0);
    EXPECT_EQ(infoU8Decode(&cp, "\xC3\xA4", 2), 2);
    EXPECT_EQ(cp, 0xE4u);
    EXPECT_EQ(infoU8Decode(&cp, "\xE2\x82\xAC", 3), 3);
    EXPECT_EQ(cp, 0x20ACu);
    EXPECT_EQ(infoU8Decode(&cp, "\xF0\x9F\x98\x80", 4), 4);
    EXPECT_EQ(cp, 0x1F600u);
    EXPECT_EQ(infoU8Decode(&cp, "\xE2\x82\xAC", 2), -1); // too few bytes available
    EXPECT_EQ(infoU8Decode(&cp, "\xC3(", 2), -1);        // missing continuation byte
    EXPECT_EQ(infoU8Decode(&cp, "\x80", 1), -1);         // stray continuation byte
}

TEST(InfoTxt, GrowableArrayAndBuilder)
{
    tInfoArray a;
    infoArrayInit(&a, 1, 2);
    for (int i = 0; i < 100; ++i) infoArrayAppend(&a, "ab", 2);
    EXPECT_EQ(a.Count, 200);
    EXPECT_GE(a.Capacity, 200);
    int n = 0;
    // Detaching hands the buffer to the caller, who frees it, and leaves the array without data.
    char *data = (char *)infoArrayDetach(&a, &n);
    EXPECT_EQ(n, 200);
    EXPECT_EQ(std::string(data, 4), "abab");
    EXPECT_EQ(a.Data, nullptr);
    free(data);

    tInfoListBuilder lb;
    infoLBStart(&lb, 0);
    for (int i = 0; i < 20; ++i) infoLBAdd(&lb, std::to_string(i).c_str());
    infoLBAddN(&lb, "xyz", 2);
    EXPECT_EQ(lb.Count, 21);
    // The builder keeps a null pointer behind the last item, here after 20 numbers and one bounded
    // string. Emptying it leaves it ready for more items without another start.
    EXPECT_EQ(lb.Items[21], nullptr);
    infoLBEmpty(&lb);
    EXPECT_EQ(lb.Count, 0);
    infoLBAdd(&lb, "again");
    EXPECT_EQ(toVector(infoLBDetach(&lb)), V{"again"});
}
