// Substitution values, unresolved names and per-key values.
#include "tests/infofile/InfoTestUtil.h"

using V = std::vector<std::string>;

// Fixture for substitution tests. Both helpers read through InfoGetStr, the call that applies
// substitution, so a test sees what a program would get and not the text as stored. Values,
// per-key values and unresolved records are set or counted by calls that take no handle and so
// outlive any single tInfo.
class Subst : public InfoTest {
  protected:
    // Any non-zero return gives "(none)", so a missing key shows up as an ordinary mismatch in
    // EXPECT_EQ. Returning std::string copies the characters, which lets callers delete the handle
    // afterwards.
    std::string get(tInfo *inf, const char *key)
    {
        const char *v = nullptr;
        return InfoGetStr(&v, inf, key) == 0 ? v : "(none)";
    }
    // Sends text through a throwaway handle: stored raw under "k", then read back with references
    // resolved. The copy in r has to be made before InfoDelete.
    std::string subst(const char *text)
    {
        tInfo *inf = InfoNew();
        InfoSetStr(inf, "k", text);
        std::string r = get(inf, "k");
        InfoDelete(inf);
        return r;
    }
};

TEST_F(Subst, ReferenceForms)
{
    InfoSetValue("Speed", "80");
    struct Case {
        const char *text, *want;
    };
    // A set value beats the default, so "=10" is swallowed and 80 comes out. A bare name runs as
    // far as it can: "$Speed_max" looks up Speed_max, which is not set, while the parentheses end
    // the name early and give "80_max". Text that forms no reference stays as written, and in
    // "$$Speed" only the second dollar starts one.
    const Case defined[] = {
        {"$Speed", "80"},
        {"$(Speed)", "80"},
        {"$(Speed=10)", "80"},
        {"$Speed=10", "80"},
        {"v=$Speed km/h", "v=80 km/h"},
        {"$(Speed)_max", "80_max"},
        {"$Speed_max", "$Speed_max"},
        {"\\$Speed", "\\$Speed"},
        {"$1 $ x $(1)", "$1 $ x $(1)"},
        {"$(Speed", "$(Speed"},
        {"$(Speed x)", "$(Speed x)"},
        {"$$Speed", "$80"},
    };
    for (const Case &c : defined) EXPECT_EQ(subst(c.text), c.want) << c.text;
    InfoUnsetValue("Speed");
    // With Speed unset the default is used. Inside parentheses "\)" stands for a bracket in the
    // default instead of closing the reference. "[$Name= ]" has an empty default, so only the
    // blank after it remains. Without a default the reference stays in the text.
    const Case undefined[] = {
        {"$(Speed=10)", "10"},    {"$Speed=10", "10"},        {"$Speed=-1.5e3x", "-1.5e3x"},
        {"$(Name=a\\)b)", "a)b"}, {"$Name=a.b.c.", "a.b.c."}, {"$Name=a.b.c", "a.b.c"},
        {"[$Name= ]", "[ ]"},     {"$Speed", "$Speed"},
    };
    for (const Case &c : undefined) EXPECT_EQ(subst(c.text), c.want) << c.text;
}

TEST_F(Subst, ValueTable)
{
    EXPECT_EQ(InfoSetValue("b", "two"), 3);
    InfoSetValue("a", "one");
    InfoSetValue("c", "three");
    EXPECT_EQ(InfoGetValueCount(), 3);
    const char *n, *v;
    // Entries are indexed by name, not by order of setting: "b" was set first, yet index 0 is "a".
    // Index 3 is one past the end and also resets the name pointer.
    EXPECT_EQ(InfoGetValueInfo(0, &n, &v), 0);
    EXPECT_STREQ(n, "a");
    EXPECT_EQ(InfoGetValueInfo(3, &n, &v), -1);
    EXPECT_EQ(n, nullptr);
    EXPECT_STREQ(InfoGetValue("c"), "three");
    EXPECT_EQ(InfoGetValue("zz"), nullptr);

    // Reading is what counts as a reference. This read uses a and c, which leaves b alone in the
    // list.
    subst("$a $c");
    int count = -1;
    EXPECT_EQ(toVector(InfoGetUnreferencedValues(&count)), V{"b"});
    EXPECT_EQ(count, 1);
    // Only the counters go back to zero; the values stay set, so all three are listed as
    // unreferenced again.
    InfoResetAllValueCounters();
    EXPECT_EQ(toVector(InfoGetUnreferencedValues(nullptr)), (V{"a", "b", "c"}));
    InfoSetValue("a", "uno"); // replacing resets its counter
    EXPECT_EQ(subst("$a"), "uno");
    InfoUnsetAllValues();
    EXPECT_EQ(InfoGetValueCount(), 0);

    InfoSetValue("x", "1");
    // The mode takes no handle and affects every read, so it is put back to 1 at the end of the
    // test.
    InfoSetValueSubstMode(0);
    EXPECT_EQ(subst("$x"), "$x");
    EXPECT_EQ(InfoGetValueSubstMode(), 0);
    InfoSetValueSubstMode(1);
}

TEST_F(Subst, UnresolvedNamesPerFile)
{
    // The name behind "#" in c must not be recorded, since it belongs to a comment. InText sits in
    // a text key and is recorded only once InfoGetTxt reads it.
    tInfo *inf = read("a = $Undef\nb = $(Other)\nc = # $Comment\nT:\n\t$InText\n");
    EXPECT_EQ(get(inf, "a"), "$Undef");
    get(inf, "a");
    get(inf, "b");
    get(inf, "c");
    const char **t;
    InfoGetTxt(&t, inf, "T");
    free(t);
    EXPECT_EQ(InfoGetUnresolvedFileCount(), 1);
    EXPECT_STREQ(InfoGetUnresolvedFile(0), "(memory block)");
    int n;
    // Names come back sorted and without repeats: a was read twice, yet Undef appears once.
    EXPECT_EQ(toVector((char **)InfoGetUnresolvedNames(0, &n), false),
              (V{"InText", "Other", "Undef"}));
    EXPECT_EQ(n, 3);
    // Late is new and Other is already known, so the same record grows from three names to four.
    InfoSetStr(inf, "d", "$Late $Other");
    get(inf, "d");
    EXPECT_EQ(toVector((char **)InfoGetUnresolvedNames(0, &n), false),
              (V{"InText", "Late", "Other", "Undef"}));
    EXPECT_EQ(InfoGetUnresolvedNames(1, &n), nullptr);
    EXPECT_EQ(InfoGetUnresolvedFile(5), nullptr);

    // A new handle at a reused address does not add to the deleted handle's record.
    InfoDelete(inf);
    tInfo *again = read("x = $Fresh\n");
    get(again, "x");
    // The record of the deleted handle is kept and the new handle gets its own, hence two.
    EXPECT_EQ(InfoGetUnresolvedFileCount(), 2);
    InfoClearUnresolved();
    EXPECT_EQ(InfoGetUnresolvedFileCount(), 0);
}

// Offers more than the records hold: 20 handles with 40 unresolved names each. 16 files and 31
// names per file are kept, and whatever comes later is dropped.
TEST_F(Subst, UnresolvedRecordsAreBounded)
{
    for (int f = 0; f < 20; ++f) {
        tInfo *inf = InfoNew();
        for (int i = 0; i < 40; ++i) {
            std::string key = "k" + std::to_string(i), val = "$N" + std::to_string(i);
            InfoSetStr(inf, key.c_str(), val.c_str());
            get(inf, key.c_str());
        }
    }
    EXPECT_EQ(InfoGetUnresolvedFileCount(), 16);
    int n;
    InfoGetUnresolvedNames(15, &n);
    EXPECT_EQ(n, 31);
}

TEST_F(Subst, NamesAndReferenceChecksPerHandle)
{
    tInfo *inf = read("a = $X $(Y=1)\nb = plain\nP.c = $Z\nT:\n\t$(W)\n\t$X\n");
    // The names are gathered from the stored text without resolving it, so Y is listed despite its
    // default, and X once although two keys use it.
    EXPECT_EQ(toVector(InfoListValueNames(inf)), (V{"W", "X", "Y", "Z"}));
    EXPECT_EQ(InfoKeyHasValueRef(inf, "a"), 1);
    EXPECT_EQ(InfoKeyHasValueRef(inf, "b"), 0);
    EXPECT_EQ(InfoKeyHasValueRef(inf, "T"), 1);
    // The key may be a pattern: "P*" reaches P.c, whose value holds $Z.
    EXPECT_EQ(InfoKeyHasValueRef(inf, "P*"), 1);
    EXPECT_EQ(InfoKeyHasValueRef(inf, "*"), 1);
    EXPECT_EQ(InfoKeyHasValueRef(inf, "missing"), 0);
    tInfo *none = read("a = 1\n");
    EXPECT_EQ(InfoKeyHasValueRef(none, "*"), 0);
    EXPECT_EQ(InfoGetUnresolvedFileCount(), 0); // listing names records nothing
}

TEST_F(Subst, PerKeyValues)
{
    tInfo *inf = read("x = file\ny = other\n");
    EXPECT_EQ(get(inf, "x"), "file");
    InfoSetKeyValueStr("x", "general");
    EXPECT_EQ(get(inf, "x"), "general");
    EXPECT_EQ(InfoGetKeyValueCount(), 1);

    // A value bound to "cat:x" counts only for handles in category cat, where it wins over the
    // general one. Leaving the category brings "general" back, not the file's value.
    InfoSetKeyValueStr("cat:x", "category");
    EXPECT_EQ(get(inf, "x"), "general");
    InfoAddToCategory(inf, "cat");
    EXPECT_EQ(get(inf, "x"), "category");
    InfoRemoveFromCategory(inf, "cat");
    EXPECT_EQ(get(inf, "x"), "general");

    // Mode 0 switches off per-key values as well as $ references, which uncovers the file's own
    // value.
    InfoSetValueSubstMode(0);
    EXPECT_EQ(get(inf, "x"), "file");
    InfoSetValueSubstMode(1);

    InfoUnsetKeyValue("x");
    EXPECT_EQ(get(inf, "x"), "file");
    EXPECT_EQ(writeMem(inf), Header + "x = file\r\ny = other\r\n"); // never part of the text
}

TEST_F(Subst, PerKeyValueForAKeyTheFileLacks)
{
    tInfo *inf = read("a = 1\n");
    InfoSetKeyValueStr("Extra.Key", "v");
    EXPECT_EQ(get(inf, "Extra.Key"), "v");
    EXPECT_EQ(InfoKeyKind(inf, "Extra.Key"), 1);
    // Mode 3 lists only keys with lines of their own, so Extra.Key is left out. Mode 0 lists the
    // first name level, where the bound key shows up as its parent "Extra".
    EXPECT_EQ(toVector(InfoListKeys(inf, "", 3)), V{"a"});
    EXPECT_EQ(toVector(InfoListKeys(inf, "", 0)), (V{"Extra", "a"}));
    InfoUnsetAllKeyValues();
    EXPECT_EQ(InfoKeyKind(inf, "Extra.Key"), 0);
    EXPECT_EQ(toVector(InfoListKeys(inf, "", 0)), V{"a"});
    // a later per-key value below the same old node is seen again
    InfoSetKeyValueStr("Extra.Other", "w");
    EXPECT_EQ(get(inf, "Extra.Other"), "w");
    EXPECT_EQ(InfoKeyKind(inf, "Extra.Key"), 0);
}

TEST_F(Subst, PerKeyTextValues)
{
    tInfo *inf = read("T:\n\tfile\n");
    InfoSetKeyValueTxtV("T", "kv1", "$(Sub=kv2)", nullptr);
    const char **t;
    ASSERT_EQ(InfoGetTxt(&t, inf, "T"), 0);
    // A read through the handle resolves the reference to kv2, while InfoGetKeyValueTxt below
    // returns the line as it was set.
    EXPECT_EQ(toVector(t), (V{"kv1", "kv2"}));
    EXPECT_EQ(InfoGetKeyValueStr("T"), nullptr);
    const char **kv = InfoGetKeyValueTxt("T");
    EXPECT_EQ(toVector(kv), (V{"kv1", "$(Sub=kv2)"}));
    const char *keyName, *value, **lines;
    EXPECT_EQ(InfoGetKeyValueInfo(0, &keyName, &value), 0);
    EXPECT_STREQ(keyName, "T");
    // InfoGetKeyValueInfo has no way to return lines and gives this placeholder.
    // InfoGetKeyValueInfo2 sets value to null and hands out the lines instead.
    EXPECT_STREQ(value, "!<KeyValue of type Txt>");
    EXPECT_EQ(InfoGetKeyValueInfo2(0, &keyName, &value, &lines), 0);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(toVector(lines), (V{"kv1", "$(Sub=kv2)"}));
    EXPECT_EQ(InfoGetKeyValueInfo(1, &keyName, &value), -1);
    EXPECT_EQ(keyName, nullptr);
    // Deleting a key with a per-key value drops the binding and the key's own lines.
    EXPECT_EQ(InfoDelKey(inf, "T"), 0);
    EXPECT_EQ(writeMem(inf), Header);
}

// A deleted key is gone from what is written and from what is read back, whether a per-key
// value was bound to it or not: its binding goes, its lines leave the text (a text key's lines
// too), the other lines stay as and where they were, a key below it stays, and a later setter
// writes the key once. Read back, the key exists only while the per-key value is set.
TEST_F(Subst, DeletedKeyLeavesTheTextBoundOrNot)
{
    // Pairs of key and the lines it owns, in file order. The comment lines have an empty key,
    // which matches no case, so they must survive each deletion.
    const std::vector<std::pair<std::string, std::string>> groups = {
        {"", "# head"}, {"a", "a = 1"},   {"b", "b = file"}, {"T", "T:\r\n\tt1\r\n\tt2"},
        {"P", "P = 4"}, {"P.c", "P.c = 5"}, {"", "# tail"},
    };
    std::string text;
    for (const auto &g : groups) text += g.second + "\r\n";
    const V ownKeys = {"P.c", "P", "T", "a", "b"}; // listing order, own lines only
    struct Case {
        const char *key;
        int bound; // 0 none, 1 a single value, 2 text lines
    };
    const Case cases[] = {{"b", 0}, {"b", 1}, {"T", 0}, {"T", 2}, {"P", 0}, {"P", 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " bound " + std::to_string(c.bound));
        if (c.bound == 1) InfoSetKeyValueStr(c.key, "kv");
        if (c.bound == 2) InfoSetKeyValueTxtV(c.key, "kv1", "kv2", nullptr);
        const V kv = c.bound == 2 ? V{"kv1", "kv2"} : V{"kv"};
        auto seen = [&](tInfo *inf) { return c.bound == 2 ? textOf(inf, c.key) : V{get(inf, c.key)}; };

        tInfo *inf = read(text);
        // Reading and writing alone must change nothing; otherwise a difference found further down
        // could not be put down to InfoDelKey.
        ASSERT_EQ(writeMem(inf), Header + text);
        if (c.bound != 0) {
            EXPECT_EQ(seen(inf), kv);
        }
        ASSERT_EQ(InfoDelKey(inf, c.key), 0);
        EXPECT_EQ(InfoKeyKind(inf, c.key), 0) << "no binding left";

        std::string without;
        for (const auto &g : groups)
            if (g.first != c.key) without += g.second + "\r\n";
        const std::string written = writeMem(inf);
        EXPECT_EQ(written, Header + without);
        V keysLeft;
        for (const std::string &k : ownKeys)
            if (k != c.key) keysLeft.push_back(k);
        EXPECT_EQ(toVector(InfoListKeys(inf, "", 3)), keysLeft);

        tInfo *again = read(written);
        EXPECT_EQ(toVector(InfoListKeys(again, "", 3)), keysLeft);
        EXPECT_EQ(get(again, "a"), "1");
        if (c.bound != 0) {
            // process-wide, so seen by the new handle; the file's value must not come back after it
            EXPECT_EQ(seen(again), kv);
            InfoUnsetAllKeyValues();
        }
        EXPECT_EQ(InfoKeyKind(again, c.key), 0);
        EXPECT_EQ(InfoKeyKind(inf, c.key), 0);
        EXPECT_EQ(textOf(again, "T").size(), std::string(c.key) == "T" ? 0u : 2u);

        InfoSetStr(inf, c.key, "new");
        // The key is written at the end, behind "# tail", and not in its old place. T, formerly a
        // text key, comes back as a single "T = new" line.
        EXPECT_EQ(writeMem(inf), Header + without + c.key + " = new\r\n");
        InfoDelete(again);
        InfoDelete(inf);
    }
}
