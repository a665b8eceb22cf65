// Typed getters and setters, text values, fetch copies and the key iterator.
#include "tests/infofile/InfoTestUtil.h"

using V = std::vector<std::string>;

// These tests parse or set values on a handle and check the return code together with the output
// variable. The plain getters return 0 for a value found and -1 for a failure, with the reason in
// InfoErrno; the variants with a default return 1 when they used it. The iterator getters count
// differently: 1 for an entry, 0 at the end and -1 for an entry of the wrong kind.
class Values : public InfoTest {};

// A getter converts as much of the text as forms a number, so "3.5abc" is 3 as an int and 3.5 as a
// double. Text without a number, such as "abc", gives 0 and still returns 0, so success does not
// prove that the value was numeric.
TEST_F(Values, NumbersReadTheirLeadingPart)
{
    tInfo *inf = read("n = 3.5abc\nw = abc\nb = -12 x\nh = 0x10\nbig = 9000000000\n");
    int i = -1;
    double d = -1;
    float f = -1;
    long long ll = -1;
    int32_t l = -1;
    EXPECT_EQ(InfoGetInt(&i, inf, "n"), 0);
    EXPECT_EQ(i, 3);
    EXPECT_EQ(InfoGetDbl(&d, inf, "n"), 0);
    EXPECT_EQ(d, 3.5);
    EXPECT_EQ(InfoGetFlt(&f, inf, "n"), 0);
    EXPECT_EQ(f, 3.5f);
    EXPECT_EQ(InfoGetInt(&i, inf, "w"), 0);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(InfoGetLong(&l, inf, "b"), 0);
    EXPECT_EQ(l, -12);
    EXPECT_EQ(InfoGetInt(&i, inf, "h"), 0); // base 10: "0x10" reads as 0
    EXPECT_EQ(i, 0);
    // This value needs more than 32 bits, hence the long long getter.
    EXPECT_EQ(InfoGetLLong(&ll, inf, "big"), 0);
    EXPECT_EQ(ll, 9000000000LL);
}

// A failed get leaves the output variable as it was. A default fills in for a missing key but not
// for one of the wrong kind: asking for the text key T as an int returns -1 and keeps the 42.
TEST_F(Values, MissingKeysAndWrongKinds)
{
    tInfo *inf = read("v = 1\nT:\n\tx\n");
    int i = 42;
    EXPECT_EQ(InfoGetInt(&i, inf, "missing"), -1);
    EXPECT_EQ(InfoErrno, InfoErr_NoKey);
    EXPECT_EQ(i, 42);
    EXPECT_EQ(InfoGetIntDef(&i, inf, "missing", 7), 1);
    EXPECT_EQ(i, 7);
    i = 42;
    EXPECT_EQ(InfoGetIntDef(&i, inf, "T", 7), -1);
    EXPECT_EQ(InfoErrno, InfoErr_KeyType);
    EXPECT_EQ(i, 42);
    const char *s = "unchanged";
    EXPECT_EQ(InfoGetStrDef(&s, inf, "missing", "def"), 1);
    EXPECT_STREQ(s, "def");
    const char **t = nullptr;
    EXPECT_EQ(InfoGetTxt(&t, inf, "v"), -1);
    EXPECT_EQ(InfoErrno, InfoErr_KeyType);
    // The default list has to end in nullptr. The result is an allocated array even when the
    // default was used, since toVector frees it while def lies on the stack.
    const char *def[] = {"d1", "d2", nullptr};
    EXPECT_EQ(InfoGetTxtDef(&t, inf, "missing", def), 1);
    EXPECT_EQ(toVector(t), (V{"d1", "d2"}));
    double d;
    // The key exists, so its 1 wins over the default 2.0 and the result is 0.
    EXPECT_EQ(InfoGetDblDef(&d, inf, "v", 2.0), 0);
    EXPECT_EQ(d, 1.0);
}

// Floating-point values are stored as text with six significant digits, so precision is lost at
// the set and not at the write: 1234567.0 becomes "1.23457e+06" and reads back as 1234570. New
// keys are written in the order in which they were set.
TEST_F(Values, SettersAndTheirTexts)
{
    tInfo *inf = InfoNew();
    EXPECT_EQ(InfoSetDbl(inf, "d", 1234567.0), 0);
    EXPECT_EQ(InfoSetDbl(inf, "e", 0.1234567), 0);
    EXPECT_EQ(InfoSetFlt(inf, "f", 0.5f), 0);
    EXPECT_EQ(InfoSetInt(inf, "i", -3), 0);
    EXPECT_EQ(InfoSetLong(inf, "l", 2147483647), 0);
    EXPECT_EQ(InfoSetLLong(inf, "ll", -9000000000LL), 0);
    EXPECT_EQ(InfoSetStrF(inf, "s", "%s-%03d", "x", 7), 0);
    // An empty key is refused, and no line for it appears in the output below.
    EXPECT_EQ(InfoSetStr(inf, "", "x"), -1);
    EXPECT_EQ(InfoErrno, InfoErr_BadKey);
    EXPECT_EQ(writeMem(inf), Header + "d = 1.23457e+06\r\ne = 0.123457\r\nf = 0.5\r\ni = -3\r\n"
                                      "l = 2147483647\r\nll = -9000000000\r\ns = x-007\r\n");
    double d;
    InfoGetDbl(&d, inf, "d");
    EXPECT_EQ(d, 1234570.0); // six significant digits
    std::string big(5000, 'y');
    EXPECT_EQ(InfoSetStrF(inf, "big", "%s", big.c_str()), 0); // grows the format buffer
    const char *s;
    InfoGetStr(&s, inf, "big");
    EXPECT_EQ(s, big);
}

// Setting a text on an existing key keeps its place, even when a value key turns into a text key
// as V does; new keys go to the end. A count of 1 takes just the first line, and a count of 0
// makes a text key without lines.
TEST_F(Values, TextValues)
{
    tInfo *inf = read("A = 1\nV = x\nT:\n\told\nB = 2\n");
    const char *lines[] = {"l1", "l2", nullptr};
    EXPECT_EQ(InfoSetTxt(inf, "V", lines), 0); // over a value key, in place
    EXPECT_EQ(InfoSetTxtN(inf, "T", 1, lines), 0);
    EXPECT_EQ(InfoSetTxtV(inf, "N", "a", "b", nullptr), 0);
    EXPECT_EQ(InfoSetTxtN(inf, "E", 0, lines), 0);
    EXPECT_EQ(
        writeMem(inf),
        Header +
            "A = 1\r\nV:\r\n\tl1\r\n\tl2\r\nT:\r\n\tl1\r\nB = 2\r\nN:\r\n\ta\r\n\tb\r\nE:\r\n");
    const char **t;
    ASSERT_EQ(InfoGetTxt(&t, inf, "E"), 0);
    // A text key without lines gives a list that holds nothing but its terminating null, not a
    // null list.
    EXPECT_EQ(t[0], nullptr);
    free(t);

    EXPECT_EQ(InfoTxtAppendV(inf, "T", "l3", nullptr), 0);
    EXPECT_EQ(InfoTxtAppendF(inf, "T", "n=%d", 4), 0);
    // A count of -1 takes the lines up to the nullptr, and the missing key is created.
    EXPECT_EQ(InfoTxtAppendN(inf, "New", -1, lines), 0);
    // Unlike InfoSetTxt, appending does not turn a value key into a text key.
    EXPECT_EQ(InfoTxtAppendN(inf, "A", -1, lines), -1);
    EXPECT_EQ(InfoErrno, InfoErr_KeyType);
    EXPECT_EQ(InfoTxtAppendN(inf, "", -1, lines), -1);
    EXPECT_EQ(InfoErrno, InfoErr_BadKey);
    ASSERT_EQ(InfoGetTxt(&t, inf, "T"), 0);
    EXPECT_EQ(toVector(t), (V{"l1", "l3", "n=4"}));
    ASSERT_EQ(InfoGetTxt(&t, inf, "New"), 0);
    EXPECT_EQ(toVector(t), (V{"l1", "l2"}));
}

// Fetching returns an allocated copy that the caller frees, also for a missing key, which gives an
// empty string or list. Separator 0 joins text lines with a newline, and a value key fetched as
// text becomes a list of one element.
TEST_F(Values, FetchCopies)
{
    tInfo *inf = read("T:\n\ta\n\tb\nv = x\n");
    char *s = InfoFetchStr(inf, "T", 0);
    EXPECT_STREQ(s, "a\nb");
    free(s);
    s = InfoFetchStr(inf, "T", ',');
    EXPECT_STREQ(s, "a,b");
    free(s);
    s = InfoFetchStr(inf, "missing", 0);
    EXPECT_STREQ(s, "");
    free(s);
    EXPECT_EQ(toVector(InfoFetchTxt(inf, "v")), V{"x"});
    EXPECT_EQ(toVector(InfoFetchTxt(inf, "T")), (V{"a", "b"}));
    EXPECT_EQ(toVector(InfoFetchTxt(inf, "missing")), V{});
}

TEST_F(Values, Iterator)
{
    tInfo *inf = read("P.a = 1\nP.b = 2.5\nP.t:\n\tx\nP.q.deep = 3\n");
    tInfoIter *it = InfoINew();
    // Mode 1 gives the component below the prefix. The entries come sorted, not in file order, and
    // q counts although just P.q.deep has a line.
    EXPECT_EQ(InfoIStart(it, inf, "P", 1), 4);
    const char *key, *val;
    std::vector<std::string> comps, full;
    while (InfoIGetKey(&key, it)) comps.push_back(key);
    EXPECT_EQ(comps, (V{"a", "b", "q", "t"}));
    EXPECT_EQ(InfoIReset(it), 4);
    EXPECT_EQ(InfoIGetStr(&key, &val, it), 1);
    EXPECT_STREQ(key, "P.a");
    EXPECT_STREQ(val, "1");
    double d;
    EXPECT_EQ(InfoIGetDbl(&key, &d, it), 1);
    EXPECT_EQ(d, 2.5);
    // An entry that fails still sets the key and moves the iterator on, so a loop has to tell -1
    // from the 0 at the end.
    EXPECT_EQ(InfoIGetStr(&key, &val, it), -1); // P.q has no line of its own
    EXPECT_STREQ(key, "P.q");
    EXPECT_EQ(InfoIGetStr(&key, &val, it), -1); // P.t is a text key
    EXPECT_EQ(InfoErrno, InfoErr_KeyType);
    EXPECT_EQ(InfoIGetStr(&key, &val, it), 0);

    // Mode 3 goes down all levels and gives full keys that have a line of their own: P.q is gone
    // and P.q.deep takes its place.
    EXPECT_EQ(InfoIStart(it, inf, "", 3), 4);
    while (InfoIGetKey(&key, it)) full.push_back(key);
    EXPECT_EQ(full, (V{"P.a", "P.b", "P.q.deep", "P.t"}));
    EXPECT_EQ(InfoIStart(it, inf, "P.t", 3), 0);
    const char **t;
    EXPECT_EQ(InfoIStart(it, inf, "P", 0), 4);
    // Steps over P.a, P.b and P.q so that the next entry is the text key P.t.
    for (int i = 0; i < 3; ++i) InfoIGetKey(&key, it);
    EXPECT_EQ(InfoIGetTxt(&key, &t, it), 1);
    EXPECT_EQ(toVector(t), V{"x"});
    EXPECT_EQ(InfoIStart(it, inf, "nope", 0), 0);
    EXPECT_EQ(InfoIDelete(it), 0);
}

// The bytes contain a 0, so the length has to come from size and not from a string terminator. The
// data is an allocated block that the caller frees. A plain string under the same prefix fails as
// a wrong kind, and the iterator still moves past it to the end.
TEST_F(Values, IteratorReadsBinaryValues)
{
    tInfo *inf = InfoNew();
    const unsigned char bytes[] = {1, 2, 3, 0, 255};
    ASSERT_EQ(InfoSetBin(inf, "B.bin", bytes, sizeof bytes), 0);
    InfoSetStr(inf, "B.str", "not binary");
    tInfoIter *it = InfoINew();
    ASSERT_EQ(InfoIStart(it, inf, "B", 0), 2);
    const char *key;
    void *data = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(InfoIGetBin(&key, &data, &size, it), 1);
    EXPECT_STREQ(key, "B.bin");
    ASSERT_EQ(size, sizeof bytes);
    EXPECT_EQ(memcmp(data, bytes, size), 0);
    free(data);
    EXPECT_EQ(InfoIGetBin(&key, &data, &size, it), -1);
    EXPECT_EQ(InfoErrno, InfoErr_KeyType);
    EXPECT_EQ(InfoIGetBin(&key, &data, &size, it), 0);
    InfoIDelete(it);
}
