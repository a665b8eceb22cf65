// Named-value texts: how value and name are found in the plain, named and parenthesised forms,
// the typed slot readers, the formats of the editor and of the road file, the node records, the
// string list and the replace table; and the road file's name tables.
#include "road/core/RoadNameTable.h"
#include "road/file/RoadNamedValue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The owned text of a slot reader, freed at the end of the test.
struct tText {
    // Starts as NULL, so the free in the destructor does nothing when a call fails and writes no
    // text. Each tText is the one owner of its text: a copied tText would free the same pointer
    // twice.
    char *s = nullptr;
    ~tText() { free(s); }
    // The marker keeps a missing text apart from an empty one, a difference the tests on empty
    // names and values depend on.
    std::string str() const { return s ? s : "(null)"; }
};

// The value goes in by address whatever its type, so for a text it is the address of the char
// pointer. A failed call is reported here and the caller then gets "(null)", so the comparison in
// the test fails too.
std::string concat(int flags, const char *name, const char *text)
{
    tText t;
    EXPECT_EQ(roadConcatNV(flags, name, &text, ROAD_NV_STR, &t.s), 0);
    return t.str();
}

// The type code must fit T, as only the address of v goes in and nothing here ties the two
// together: a double goes with ROAD_NV_DOUBLE, a float with ROAD_NV_FLOAT, an int with
// ROAD_NV_INT.
template <class T>
std::string concatNum(const char *name, T v, int type)
{
    tText t;
    EXPECT_EQ(roadConcatNV(ROAD_NV_FILE, name, &v, type, &t.s), 0);
    return t.str();
}

// Every reader of one text: the value text (or "(none)"), and the name the slot ends with.
struct tReadAll {
    std::string GetStr, Name;
    int StrRc, IntRc, DblRc, FltRc, SplitStrRc, SplitDblRc;
    // This start value occurs in none of the texts under test, so finding it afterwards proves
    // that the reader left its output alone. A start value of 0 would not do, because an empty
    // value is read as 0.
    int i = -12345;
    double d = -12345;
    float f = -12345;
    std::string SplitStr, SplitName;
    int Length = -1;
};
// Gives each reader a fresh heap copy, because the slot readers replace the slot's text by the
// name they found, and a second reader on the same slot would see "w" instead of "$w=3.5 rest".
// What is left in the slot, a name or NULL, is freed here.
tReadAll readAll(const char *text)
{
    tReadAll r;
    {
        char *slot = strdup(text);
        tText v;
        r.StrRc = getStr(&slot, &v.s);
        r.GetStr = v.str();
        // Has to come after getStr: only then does the slot hold the name, or NULL for a text
        // without one.
        r.Name = slot ? slot : "(null)";
        free(slot);
    }
    char *slot = strdup(text);
    r.IntRc = getInt(&slot, &r.i);
    free(slot);
    slot = strdup(text);
    r.DblRc = getDbl(&slot, &r.d);
    free(slot);
    slot = strdup(text);
    // With 1 getFlt disposes of the old text itself, so only the slot's new content is left to
    // free. NullSlotsAreLeftAlone covers the 0 case.
    r.FltRc = getFlt(1, &slot, &r.f);
    free(slot);
    {
        char *copy = strdup(text);
        tText name, value;
        // Name and value are texts of their own, not pointers into the copy: all three are freed
        // separately.
        r.SplitStrRc = roadSplitNV(copy, &name.s, &value.s, ROAD_NV_STR, &r.Length);
        r.SplitStr = value.str();
        r.SplitName = name.str();
        free(copy);
    }
    char *copy = strdup(text);
    double d = 0;
    // Name and length are optional outputs. The number itself is not kept, only whether the split
    // accepted it.
    r.SplitDblRc = roadSplitNV(copy, nullptr, &d, ROAD_NV_DOUBLE, nullptr);
    free(copy);
    return r;
}

TEST(RoadNamedValue, TheThreeFormsGiveValueNameAndLength)
{
    const tReadAll p = readAll("$(w=3.5 m)");
    EXPECT_EQ(p.SplitStr, "3.5 m");
    EXPECT_EQ(p.SplitName, "w");
    EXPECT_EQ(p.Length, 10); // value 5, name 1, "$" "=" and the parentheses
    EXPECT_EQ(p.GetStr, "3.5 m");
    EXPECT_EQ(p.Name, "w");
    // A number is the whole value: with a unit after it, it is none, and the outputs stay.
    EXPECT_EQ(p.DblRc, ROAD_NV_NOTNUMBER);
    EXPECT_EQ(p.FltRc, ROAD_NV_NOTNUMBER);
    EXPECT_EQ(p.IntRc, ROAD_NV_NOTNUMBER);
    EXPECT_EQ(p.SplitDblRc, -1);
    EXPECT_EQ(p.d, -12345);

    const tReadAll n = readAll("$w=3.5 rest");
    // Without parentheses the value of a number ends at the first blank, so "3.5" is read and "
    // rest" does not disturb. In "$(w=3.5 m)" the value runs up to the closing parenthesis, the
    // unit belongs to it, and the same number is refused.
    EXPECT_EQ(n.d, 3.5);
    EXPECT_EQ(n.f, 3.5f);
    // An int is a whole number: 3.5 is not cut to 3, the output stays.
    EXPECT_EQ(n.IntRc, ROAD_NV_NOTWHOLE);
    EXPECT_EQ(n.i, -12345);
    EXPECT_EQ(n.SplitStr, "3.5");
    EXPECT_EQ(n.GetStr, "3.5 rest"); // the text reader takes the whole rest
    EXPECT_EQ(n.Name, "w");

    // A quoted value keeps its quotes and ends at the closing one, for every reader.
    const tReadAll q = readAll("  $w=\"a b\" c");
    EXPECT_EQ(q.GetStr, "\"a b\"");
    EXPECT_EQ(q.SplitStr, "\"a b\"");
    // The quoted value counts 5 with its quotes, the name 1, "$" and "=" 2. The two leading blanks
    // and the " c" behind the closing quote are not counted.
    EXPECT_EQ(q.Length, 8);
    EXPECT_EQ(q.IntRc, ROAD_NV_NOTNUMBER); // no number: refused, never 0
    EXPECT_EQ(q.i, -12345);

    const tReadAll plain = readAll("12.5");
    EXPECT_EQ(plain.d, 12.5);
    EXPECT_EQ(plain.Name, "(null)");
    EXPECT_EQ(plain.SplitName, "(null)");
    EXPECT_EQ(plain.Length, 4);
}

TEST(RoadNamedValue, TextsWithoutValueFailEveryReader)
{
    // One text for each way to have no value: a quote left open, a name without "=", a parenthesis
    // left open, a line break inside parentheses, blanks alone, and a line break inside quotes.
    for (const char *t :
         {"\"never closed", "$noequals", "$(w=3.5", "$(w=a\nb)", "   ", "\"a\nb\""}) {
        SCOPED_TRACE(t);
        const tReadAll r = readAll(t);
        EXPECT_EQ(r.StrRc, -1);
        EXPECT_EQ(r.IntRc, -1);
        EXPECT_EQ(r.DblRc, -1);
        EXPECT_EQ(r.FltRc, -1);
        EXPECT_EQ(r.SplitStrRc, -1);
        EXPECT_EQ(r.SplitName, "(null)");
        EXPECT_EQ(r.SplitStr, "(null)");
        EXPECT_EQ(r.i, -12345); // outputs untouched
    }
}

TEST(RoadNamedValue, EmptyNamesAndEmptyValues)
{
    const tReadAll e = readAll("$=7");
    EXPECT_EQ(e.i, 7);
    EXPECT_EQ(e.Name, ""); // an empty name, not a missing one
    EXPECT_EQ(e.SplitName, "");
    // A number drops an empty name and is written bare, while a text keeps it as "$=" in the next
    // line. Only the text form therefore brings an empty name back.
    EXPECT_EQ(concatNum("", 7, ROAD_NV_INT), "7");
    EXPECT_EQ(concat(ROAD_NV_EDITOR, "", "x"), "$=x");

    for (const char *t : {"$(w=)", "$w="}) {
        SCOPED_TRACE(t);
        const tReadAll r = readAll(t);
        EXPECT_EQ(r.StrRc, 0);
        EXPECT_EQ(r.GetStr, "");
        EXPECT_EQ(r.Name, "w");
        // The slot readers take an empty value as 0 and do write it, so the start value is gone.
        // roadSplitNV refuses the same text when asked for a number, but accepts it as an empty
        // string.
        EXPECT_EQ(r.IntRc, 0);
        EXPECT_EQ(r.i, 0);
        EXPECT_EQ(r.DblRc, 0);
        EXPECT_EQ(r.d, 0);
        EXPECT_EQ(r.FltRc, 0);
        EXPECT_EQ(r.SplitDblRc, -1); // a number asked of an empty value
        EXPECT_EQ(r.SplitStrRc, 0);
        EXPECT_EQ(r.SplitStr, "");
    }

    // An empty slot is an absent string, not an error; the slot stays empty.
    char *slot = strdup("");
    // A pointer that is not NULL and must never be freed or followed: it shows that getStr really
    // writes NULL for an empty slot instead of leaving the output as it was.
    char *v = reinterpret_cast<char *>(1);
    EXPECT_EQ(getStr(&slot, &v), 0);
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(slot, nullptr);
}

TEST(RoadNamedValue, NullSlotsAreLeftAlone)
{
    char *slot = nullptr;
    int i = 5;
    double d = 5;
    char *s = nullptr;
    // The result 1 means there was nothing to read, apart from 0 for a value read. It covers a
    // slot holding NULL as well as a NULL slot address, and the outputs keep their 5.
    EXPECT_EQ(getInt(&slot, &i), 1);
    EXPECT_EQ(getDbl(&slot, &d), 1);
    EXPECT_EQ(getStr(&slot, &s), 1);
    EXPECT_EQ(getInt(nullptr, &i), 1);
    EXPECT_EQ(i, 5);
    EXPECT_EQ(d, 5);

    // getFlt leaves the old text to its caller when asked to.
    char *text = strdup("$f=2.5");
    // Second pointer to the old text: getFlt puts a new text, the name, into the slot, and with 0
    // as first argument the old one would otherwise be lost. Both are freed below.
    char *keep = text;
    float f = 0;
    EXPECT_EQ(getFlt(0, &text, &f), 0);
    EXPECT_EQ(f, 2.5f);
    EXPECT_STREQ(text, "f");
    EXPECT_STREQ(keep, "$f=2.5");
    free(keep);
    free(text);
}

TEST(RoadNamedValue, SingleValueReaderKeepsTheWholeText)
{
    tText t;
    EXPECT_EQ(roadNVGetVal("$a=1 2", &t.s, ROAD_NV_STR), 0);
    // Unlike getStr, which would give "1 2", this reader hands back the text with its name part.
    // For a number it does look behind the "=", as the 1.25 below shows.
    EXPECT_EQ(t.str(), "$a=1 2");
    double d = 0;
    EXPECT_EQ(roadNVGetVal("$a=1.25", &d, ROAD_NV_DOUBLE), 0);
    EXPECT_EQ(d, 1.25);
    EXPECT_EQ(roadNVGetVal("$a", &d, ROAD_NV_DOUBLE), -1);
    EXPECT_EQ(roadNVGetVal(nullptr, &d, ROAD_NV_DOUBLE), -1);
    EXPECT_EQ(roadNVGetVal("1", nullptr, ROAD_NV_DOUBLE), -1);
}

TEST(RoadNamedValue, NumbersFormatWithTheirDigits)
{
    EXPECT_EQ(concatNum(nullptr, 0.1, ROAD_NV_DOUBLE), "0.1");
    // Doubles are written with 15 significant digits, floats with 6. Written as a double, 0.1f
    // would show its rounding error as 0.100000001490116.
    EXPECT_EQ(concatNum(nullptr, 0.1f, ROAD_NV_FLOAT), "0.1");
    EXPECT_EQ(concatNum(nullptr, 1.0 / 3, ROAD_NV_DOUBLE), "0.333333333333333");
    EXPECT_EQ(concatNum("a", 1.0 / 3, ROAD_NV_DOUBLE), "$a=0.333333333333333");
    EXPECT_EQ(concatNum("a", 1.0f / 3, ROAD_NV_FLOAT), "$a=0.333333");
    EXPECT_EQ(concatNum("n", -42, ROAD_NV_INT), "$n=-42");
    // Numbers never take the parenthesised form, and a missing number is refused.
    tText t;
    EXPECT_EQ(roadConcatNV(ROAD_NV_FILE, "w", nullptr, ROAD_NV_DOUBLE, &t.s), -1);
    EXPECT_EQ(roadConcatNV(ROAD_NV_FILE, "w", nullptr, ROAD_NV_DOUBLE, nullptr), -1);
}

TEST(RoadNamedValue, TextsInTheEditorsAndTheFilesForm)
{
    struct tCase {
        int Flags;
        const char *Name, *Text, *Expected;
    };
    // The editor's form leaves the text as it is. In the file's form a name brings parentheses,
    // which can hold blanks, so "a b" needs quotes only without a name. Backslashes are doubled
    // only where quotes are put round the text: C:\x stays as it is, but the path with a blank in
    // it is quoted and gets double backslashes. A name containing ")" cannot stand in parentheses
    // and takes the plain "$name=" form.
    const tCase cases[] = {
        {ROAD_NV_EDITOR, "t", "a \"b\"", "$t=a \"b\""},
        {ROAD_NV_EDITOR, nullptr, "a \"b\"", "a \"b\""},
        {ROAD_NV_EDITOR, "t", "", "$t="},
        {ROAD_NV_FILE, "t", "a \"b\"", "$(t=\"a \\\"b\\\"\")"},
        {ROAD_NV_FILE, "t", "a b", "$(t=a b)"},
        {ROAD_NV_FILE, "t", "", "$(t=)"},
        {ROAD_NV_FILE, nullptr, "a \"b\"", "\"a \\\"b\\\"\""},
        {ROAD_NV_FILE, nullptr, "a\"b",
         "\"a\\\"b\""}, // quoted too: the token reader unescapes there
        {ROAD_NV_FILE, nullptr, "a b", "\"a b\""},
        {ROAD_NV_FILE, nullptr, "a;b", "\"a;b\""},
        {ROAD_NV_FILE, nullptr, "=a", "\"=a\""},
        {ROAD_NV_FILE, nullptr, "-", "-"},
        {ROAD_NV_FILE, nullptr, "C:\\My Files\\x", "\"C:\\\\My Files\\\\x\""},
        {ROAD_NV_FILE, nullptr, "C:\\x", "C:\\x"},
        {ROAD_NV_FILE, "t", "C:\\My Files", "$(t=C:\\My Files)"},
        {ROAD_NV_FILE, "t", "\"q\" C:\\", "$(t=\"\\\"q\\\" C:\\\\\")"},
        {ROAD_NV_FILE, nullptr, "ab", "ab"},
        {ROAD_NV_FILE, "", "x", "$(=x)"},
        // Texts that would read back as other values: quoted; a name with ')' goes unbracketed.
        {ROAD_NV_FILE, nullptr, "$x=1", "\"$x=1\""},
        {ROAD_NV_FILE, nullptr, "a\nb", "\"a\nb\""},
        {ROAD_NV_FILE, "t", "a)b", "$(t=\"a)b\")"},
        {ROAD_NV_FILE, "q)", "\"x\"", "$q)=\"x\""}, // the token reader keeps it as it stands
        {ROAD_NV_FILE | ROAD_NV_USERITEMS, "q)", "\"x\"", "$q)=\"\\\"x\\\"\""},
        {ROAD_NV_FILE | ROAD_NV_USERITEMS, "q)", "x", "$q)=x"},
        {2, nullptr, "\"lead", "\"\\\"lead\""},
        {2, nullptr, "a \"b\"", "\"a \\\"b\\\"\""},
    };
    for (const tCase &c : cases) {
        SCOPED_TRACE(c.Expected);
        EXPECT_EQ(concat(c.Flags, c.Name, c.Text), c.Expected);
    }
    // A NULL text is an empty text; a raw text is never named or quoted.
    EXPECT_EQ(concat(ROAD_NV_FILE, "t", nullptr), "");
    // Same text and name as in the table's first row for the file's form, where ROAD_NV_STR gives
    // parentheses, quotes and escapes. Here the type alone turns all of that off.
    const char *raw = "a \"b\"";
    tText t;
    EXPECT_EQ(roadConcatNV(ROAD_NV_FILE, "t", &raw, ROAD_NV_RAW, &t.s), 0);
    EXPECT_EQ(t.str(), "a \"b\"");
}

TEST(RoadNamedValue, FormattedTextsReadBackAsTheyWere)
{
    // Name and value survive the editor's form through every reader.
    for (const char *v : {"3.5 m", "x", "0", "-1e-7"}) {
        SCOPED_TRACE(v);
        char *slot = nullptr;
        // Writes for example "$nv=3.5 m". The blank survives because getStr takes the whole rest
        // behind the "="; roadSplitNV would stop at "3.5".
        ASSERT_EQ(roadConcatNV(ROAD_NV_EDITOR, "nv", &v, ROAD_NV_STR, &slot), 0);
        tText value;
        ASSERT_EQ(getStr(&slot, &value.s), 0);
        EXPECT_EQ(value.str(), v);
        EXPECT_STREQ(slot, "nv");
        free(slot);
    }
    // Has exactly 15 significant digits, as many as the format writes, so the exact comparison
    // below holds. A value such as 1.0 / 3 would come back as a slightly different double.
    const double x = 123.456789012345;
    char *slot = nullptr;
    ASSERT_EQ(roadConcatNV(ROAD_NV_FILE, "x", &x, ROAD_NV_DOUBLE, &slot), 0);
    double y = 0;
    ASSERT_EQ(getDbl(&slot, &y), 0);
    EXPECT_EQ(y, x);
    free(slot);
}

TEST(RoadNamedValue, TextsLongerThanTheLimitAreRefused)
{
    const std::string longText(ROAD_NV_MAXLEN + 1, 'a');
    const char *t = longText.c_str();
    tText out;
    EXPECT_EQ(roadConcatNV(ROAD_NV_EDITOR, nullptr, &t, ROAD_NV_STR, &out.s), -1);
    EXPECT_EQ(out.s, nullptr);
    // Without a name the editor's form adds nothing, so the text length is the written length.
    // Exactly ROAD_NV_MAXLEN characters still pass, the terminator not counted.
    const std::string fits(ROAD_NV_MAXLEN, 'a');
    t = fits.c_str();
    EXPECT_EQ(roadConcatNV(ROAD_NV_EDITOR, nullptr, &t, ROAD_NV_STR, &out.s), 0);
    EXPECT_EQ(strlen(out.s), size_t(ROAD_NV_MAXLEN));
}

TEST(RoadNamedValue, MemberCountsOfTheKinds)
{
    // Pairs of kind and member count; -1 is the answer for a number that has no count.
    const int counts[][2] = {{1, 7},     {3, 9},    {20, 10},   {40, 10},  {51, 17},   {101, 9},
                             {103, 2},   {203, 17}, {601, 30},  {603, 20}, {654, 25},  {1005, 12},
                             {1500, 25}, {13, -1},  {1000, -1}, {701, -1}, {1600, -1}, {9999, -1}};
    for (const auto &c : counts) EXPECT_EQ(getStructMemberCount(c[0]), c[1]) << c[0];
}

TEST(RoadNamedValue, NodeRecordsSplitIntoTheExchangeList)
{
    // Heap copies, not literals, because splitList replaces each text by its name: "$s0=10"
    // becomes "s0", and "0.5", which has none, becomes NULL. Slots without an initialiser are
    // NULL.
    char *a[ROAD_SCE_NODE1D_SLOTS] = {strdup("5"),    strdup("-1"), strdup("$s0=10"),
                                      strdup("0.5"),  strdup("0"),  strdup("-999"),
                                      strdup("-999"), strdup("1"),  strdup("$k=2")};
    char *b[ROAD_SCE_NODE1D_SLOTS] = {strdup("6"), strdup("3"), strdup("20"), nullptr,    nullptr,
                                      nullptr,     nullptr,     strdup("0"),  strdup("1")};
    char **records[] = {a, b};
    tRoadNode1DExtList list{};
    ASSERT_EQ(splitList(2, records, &list), 0);
    ASSERT_EQ(list.n, 2);
    EXPECT_EQ(list.Ext[0].objId, 5);
    EXPECT_EQ(list.Ext[0].s, 10);
    EXPECT_EQ(list.Ext[0].value, 0.5);
    EXPECT_EQ(list.Ext[0].p2, -999);
    EXPECT_EQ(list.Ext[0].lonRef, 1);
    EXPECT_EQ(list.Ext[0].kind, 2);
    EXPECT_EQ(list.Ext[1].dependsOn, 3);
    EXPECT_EQ(list.Ext[1].value, 0); // a NULL text leaves its field 0
    // Every text became its name.
    EXPECT_STREQ(a[2], "s0");
    EXPECT_STREQ(a[8], "k");
    EXPECT_EQ(a[3], nullptr);
    free(list.Ext);

    char *copy[ROAD_SCE_NODE1D_SLOTS] = {};
    // Slot 4 of the source is NULL by now, as its "0" had no name, so the old text here must give
    // way to NULL. The copies are texts of their own: both arrays are freed in full.
    copy[4] = strdup("old");
    cpNode1D(a, copy);
    EXPECT_STREQ(copy[2], "s0");
    EXPECT_EQ(copy[4], nullptr);
    for (char *t : copy) free(t);
    for (char *t : a) free(t);
    for (char *t : b) free(t);

    // The first text without value fails the split.
    char *bad[ROAD_SCE_NODE1D_SLOTS] = {strdup("1"), strdup("1"), strdup("$s")};
    // The first two texts are good and the third has no "=", so the split fails partway. The list
    // still carries the Ext freed above, and the free after the failure relies on splitList having
    // set it anew.
    char **badRecords[] = {bad};
    EXPECT_EQ(splitList(1, badRecords, &list), -1);
    free(list.Ext);
    for (char *t : bad) free(t);
}

TEST(RoadNamedValue, StringListKeepsEachNameOnce)
{
    int cap = 0, n = 0;
    char **list = nullptr;
    EXPECT_EQ(roadSCEIdxInStrList("a", cap, n, list), -1);
    roadSCEAddToStrList("a", &cap, &n, &list);
    roadSCEAddToStrList("a", &cap, &n, &list);
    EXPECT_EQ(n, 1);
    // Room doubles when it runs out: 2 with the first name, 4 when the third arrives. Adding "a"
    // again changes neither number.
    EXPECT_EQ(cap, 2);
    roadSCEAddToStrList("b", &cap, &n, &list);
    roadSCEAddToStrList("c", &cap, &n, &list);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(cap, 4);
    EXPECT_EQ(roadSCEIdxInStrList("c", cap, n, list), 2);
    EXPECT_EQ(roadSCEIdxInStrList("d", cap, n, list), -1);
    roadSCEFreeStrList(&cap, &n, &list);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(cap + n, 0);
}

TEST(RoadNamedValue, ReplaceTableMapsWholeNames)
{
    // A NULL table counts as empty: the search finds nothing in it, and the first name added
    // creates it.
    tRoadSCEReplaceTable *t = nullptr;
    EXPECT_EQ(roadSCEIdxInReplaceStrTable("A", t), -1);
    roadSCEAddToReplaceStrTable("A", "B", &t);
    roadSCEAddToReplaceStrTable("A", "C", &t); // the first new name stays
    roadSCEAddToReplaceStrTable("X", "Y", &t);
    roadSCEAddToReplaceStrTable("Z", "W", &t);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->n, 3);
    EXPECT_EQ(t->Cap, 4);
    // "AB" contains the replaced name "A" but stays "AB", since only a whole name is looked up.
    // The fallback is used just for a NULL text, and without one the result is NULL.
    tText a{roadSCEStrDupReplace("A", t, nullptr)}, ab{roadSCEStrDupReplace("AB", t, nullptr)},
        fb{roadSCEStrDupReplace(nullptr, t, "fallback")};
    EXPECT_EQ(a.str(), "B");
    EXPECT_EQ(ab.str(), "AB");
    EXPECT_EQ(fb.str(), "fallback");
    EXPECT_EQ(roadSCEStrDupReplace(nullptr, t, nullptr), nullptr);

    char *src[3] = {strdup("A"), nullptr, strdup("Q")};
    char *dst[3] = {strdup("old"), strdup("old"), nullptr};
    // With 1 at the end the texts are duplicated through the table: "A" arrives as "B", the NULL
    // source replaces the old text by NULL, and "Q", which is not in the table, is copied
    // unchanged.
    cpNStr(src, dst, 3, t, 1);
    EXPECT_STREQ(dst[0], "B");
    EXPECT_EQ(dst[1], nullptr);
    EXPECT_STREQ(dst[2], "Q");
    for (char *s : dst) free(s);
    char *shallow[3] = {};
    cpNStr(src, shallow, 3, t, 0);
    // With 0 only the pointer is copied, and the table is not applied although it maps "A". These
    // entries still belong to src and must not be freed a second time.
    EXPECT_EQ(shallow[0], src[0]);
    for (char *s : src) free(s);
    roadSCEFreeReplaceStrTable(&t);
    EXPECT_EQ(t, nullptr);
}

// ---- name tables ----

TEST(RoadNameTable, NamesAndCodes)
{
    EXPECT_EQ(RoadSpeedStr2Type("Motorway"), 2);
    EXPECT_EQ(RoadSpeedStr2Type("mOTORWAY"), 2);
    // Digits are not taken as a code: "2" is just an unknown name and gives 7, the same as NULL.
    EXPECT_EQ(RoadSpeedStr2Type("2"), 7);
    EXPECT_EQ(RoadSpeedStr2Type(nullptr), 7);
    EXPECT_STREQ(RoadSpeedType2Str(7), "Undefined");
    EXPECT_STREQ(RoadSpeedType2Str(-1), "Undefined");
    EXPECT_STREQ(RoadSpeedType2Str(1), "Countryroad");

    // Several names may read as one code, but only one is written: "Type1" goes in as 1 and comes
    // out as "Standard". The bump and marker tables below do the same.
    EXPECT_EQ(RoadBridgeStr2Type("Type1"), 1);
    EXPECT_STREQ(RoadBridgeType2Str(1), "Standard");
    EXPECT_EQ(RoadBridgeStr2Type("arch"), 2);
    EXPECT_STREQ(RoadBridgeType2Str(2), "Unknown");
    EXPECT_EQ(RoadTunnelStr2Type("Type1"), 0);
    EXPECT_STREQ(RoadTunnelType2Str(0), "Type1");
    EXPECT_EQ(RoadTunnelStr2Type(nullptr), 1);

    EXPECT_EQ(RoadBridgePillarStr2Type("Pylon"), 0); // unknown names mean no pillars
    // Here NULL and an unknown name differ: NULL gives 4, which is written as "Unknown", while
    // "Pylon" gives 0.
    EXPECT_EQ(RoadBridgePillarStr2Type(nullptr), 4);
    EXPECT_STREQ(RoadBridgePillarType2Str(4), "Unknown");
    EXPECT_STREQ(RoadBridgePillarType2Str(1), "Type1");
    EXPECT_EQ(RoadBridgePillarStr2Type("standard"), 1);

    EXPECT_EQ(RoadBumpStr2Type("LatProfileML"), 5);
    EXPECT_STREQ(RoadBumpType2Str(5), "LatProfileRSL");
    EXPECT_EQ(RoadBumpStr2Type("LatProfileMR"), 6);
    EXPECT_STREQ(RoadBumpType2Str(12), "Unknown");

    EXPECT_EQ(RoadGCSStr2Mode("gausskrueger"), 1);
    EXPECT_EQ(RoadGCSStr2Mode("UTM"), 3);
    EXPECT_STREQ(RoadGCSMode2Str(3), "Unknown");
    EXPECT_STREQ(RoadSegType2Str(-1), "Unknown");
    EXPECT_EQ(RoadSegStr2Type("TURNLEFT"), 1);
    EXPECT_EQ(RoadSegStr2Type("Arc"), 9);

    EXPECT_EQ(RoadMarkerStr2Type("Pylon"), 2);
    EXPECT_STREQ(RoadMarkerType2Str(2), "DrvPylon");
    EXPECT_EQ(RoadMarkerStr2Type("trigger"), 4);
    EXPECT_STREQ(RoadMarkerType2Str(7), "Unknown");

    EXPECT_EQ(RoadJuncStr2Type("virtual"), 2);
    EXPECT_EQ(RoadJuncStr2Type("Roundabout"), 4);
    EXPECT_STREQ(RoadJuncType2Str(4), "Unknown");
    EXPECT_EQ(RoadHMStr2Type("crg"), 1);
    EXPECT_STREQ(RoadHMType2Str(3), "Unknown");
    EXPECT_EQ(RoadTrfLightStr2Type("Pedestrian"), 15);
    EXPECT_EQ(RoadTrfLightStr2Type("Unknown"), 16);
    EXPECT_STREQ(RoadTrfLightType2Str(16), "Unknown");

    // Every written name reads back as its code.
    for (int c = 0; c < 7; c++) EXPECT_EQ(RoadSpeedStr2Type(RoadSpeedType2Str(c)), c);
    // Each bound is the table's code for unknown, which the loop leaves out. The check runs from
    // code to name and back; the other way round would fail, as "LatProfileML" comes back as
    // "LatProfileRSL".
    for (int c = 0; c < 12; c++) EXPECT_EQ(RoadBumpStr2Type(RoadBumpType2Str(c)), c);
    for (int c = 0; c < 16; c++) EXPECT_EQ(RoadTrfLightStr2Type(RoadTrfLightType2Str(c)), c);
    for (int c = 0; c < 9; c++) EXPECT_EQ(RoadSegStr2Type(RoadSegType2Str(c)), c);
}

} // namespace
