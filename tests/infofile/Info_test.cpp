// Handles and the key tree: listing modes, deleting, moving, adding lines, categories, merging,
// error texts, and the library's life cycle.
#include "tests/infofile/InfoTestUtil.h"

#include <cerrno>
#include <thread>

using V = std::vector<std::string>;

// Adds nothing to InfoTest and only names the suite, so tests share no key tree through it; what
// does outlive a test is the library's own state, such as the list of handles.
class Keys : public InfoTest {};

TEST_F(Keys, NewHandle)
{
    tInfo *inf = InfoNew();
    EXPECT_EQ(inf->Version, 1001);
    EXPECT_STREQ(InfoGetFilename(inf), "(no associated file)");
    EXPECT_EQ(toVector(InfoListKeys(inf, "", 3)), V{});
    EXPECT_EQ(InfoListKeys(inf, "missing", 0), nullptr);
    EXPECT_EQ(InfoErrno, InfoErr_NoKey);
}

TEST_F(Keys, ListingModes)
{
    tInfo *inf = read("a = 1\nb = 2\na.x = 3\n");
    // Mode 3 puts children ahead of their parent, so a.x comes before a; mode 2 puts the parent
    // first.
    EXPECT_EQ(toVector(InfoListKeys(inf, "", 3)), (V{"a.x", "a", "b"}));
    EXPECT_EQ(toVector(InfoListKeys(inf, "", 2)), (V{"a", "a.x", "b"}));
    int x;
    InfoGetInt(&x, inf, "a.x");
    // Reading a.x has taken it out of mode 2, which lists only keys not read so far; a and b were
    // listed before but never fetched, so they stay.
    EXPECT_EQ(toVector(InfoListKeys(inf, "", 2)), (V{"a", "b"}));
    EXPECT_EQ(toVector(InfoListKeys(inf, "", 0)), (V{"a", "b"}));
    // Mode 1 gives the last name part only, where mode 0 gives the full key; a mode the library
    // does not know yields an empty list.
    EXPECT_EQ(toVector(InfoListKeys(inf, "a", 1)), (V{"x"}));
    EXPECT_EQ(toVector(InfoListKeys(inf, "", 7)), V{});
}

TEST_F(Keys, InnerNodesWithoutLines)
{
    tInfo *inf = read("a.b.c = 1\n");
    // The node a.b exists only because a.b.c does: listing shows it, yet it has no line of its
    // own, so its kind is 0 with InfoErr_NoKey.
    EXPECT_EQ(toVector(InfoListKeys(inf, "a", 0)), V{"a.b"});
    EXPECT_EQ(InfoKeyKind(inf, "a.b"), 0);
    EXPECT_EQ(InfoErrno, InfoErr_NoKey);
    EXPECT_EQ(toVector(InfoListKeys(inf, "a.b.c", 0)), V{});
}

TEST_F(Keys, ChildrenInByteOrderWhateverTheFileOrder)
{
    tInfo *inf = read("z = 1\na2 = 1\nB = 1\na10 = 1\n_ = 1\n");
    // Plain byte comparison: B (0x42) < _ (0x5F) < a (0x61), and a10 comes before a2 because '1' <
    // '2'.
    EXPECT_EQ(toVector(InfoListKeys(inf, "", 1)), (V{"B", "_", "a10", "a2", "z"}));
}

TEST_F(Keys, DeleteRemovesEmptyParents)
{
    tInfo *inf = read("a.b.c = 1\nk = 2\nT:\n\tline\nafter = 3\n");
    EXPECT_EQ(InfoDelKey(inf, "a.b.c"), 0);
    // With a.b.c gone, a.b and a have no line and no child left, so a is missing from the top
    // level too.
    EXPECT_EQ(toVector(InfoListKeys(inf, "", 0)), (V{"T", "after", "k"}));
    EXPECT_EQ(InfoDelKey(inf, "a.b.c"), -1);
    EXPECT_EQ(InfoErrno, InfoErr_NoKey);
    EXPECT_EQ(InfoDelKey(inf, "T"), 0); // the whole line group goes
    EXPECT_EQ(writeMem(inf), Header + "k = 2\r\nafter = 3\r\n");
    // The empty key names the root in listings, but it cannot be deleted.
    EXPECT_EQ(InfoDelKey(inf, ""), -1);
    // the key can come back
    EXPECT_EQ(InfoSetInt(inf, "a.b.c", 5), 0);
    EXPECT_EQ(InfoKeyKind(inf, "a.b.c"), 1);
}

TEST_F(Keys, SettingKeepsPlaceAndDropsOldTextLines)
{
    tInfo *inf = read("A = 1\nT:\n\tx\n\ty\nL = 1 \\\n 2\nB = 2\n");
    ASSERT_EQ(InfoSetStr(inf, "T", "v"), 0);
    ASSERT_EQ(InfoSetStr(inf, "L", "w"), 0);
    ASSERT_EQ(InfoSetStr(inf, "C", "3"), 0);
    // T and L keep their places between A and B while the text lines x and y and the continued
    // line vanish; C is new and therefore goes to the end.
    EXPECT_EQ(writeMem(inf), Header + "A = 1\r\nT = v\r\nL = w\r\nB = 2\r\nC = 3\r\n");
}

TEST_F(Keys, MoveLineGroups)
{
    tInfo *inf = read("A = 1\nT:\n\tx\n\ty\nB = 2\nC = 3\n");
    // The second key is the one that moves and the first is the target: T travels in front of A
    // and takes both its text lines along.
    EXPECT_EQ(InfoMoveKeyBefore(inf, "A", "T"), 0);
    EXPECT_EQ(writeMem(inf), Header + "T:\r\n\tx\r\n\ty\r\nA = 1\r\nB = 2\r\nC = 3\r\n");
    EXPECT_EQ(InfoMoveKeyBehind(inf, "C", "T"), 0);
    EXPECT_EQ(writeMem(inf), Header + "A = 1\r\nB = 2\r\nC = 3\r\nT:\r\n\tx\r\n\ty\r\n");
    EXPECT_EQ(InfoMoveKeyBehind(inf, "T", "A"), 0); // behind T's last text line
    EXPECT_EQ(writeMem(inf), Header + "B = 2\r\nC = 3\r\nT:\r\n\tx\r\n\ty\r\nA = 1\r\n");
    // A null target means the whole text: Before moves C to the very start, Behind moves B to the
    // very end. B C T A thus becomes C B T A and then C T A B.
    EXPECT_EQ(InfoMoveKeyBefore(inf, nullptr, "C"), 0);
    EXPECT_EQ(InfoMoveKeyBehind(inf, nullptr, "B"), 0);
    EXPECT_EQ(writeMem(inf), Header + "C = 3\r\nT:\r\n\tx\r\n\ty\r\nA = 1\r\nB = 2\r\n");
    // Moving a key relative to itself counts as success, while an unknown key fails whether it is
    // the target or the one to move.
    EXPECT_EQ(InfoMoveKeyBefore(inf, "C", "C"), 0);
    EXPECT_EQ(InfoMoveKeyBefore(inf, "nope", "C"), -1);
    EXPECT_EQ(InfoMoveKeyBehind(inf, "C", "nope"), -1);
    EXPECT_EQ(InfoErrno, InfoErr_NoKey);
}

TEST_F(Keys, AddLines)
{
    tInfo *inf = read("A = 1\nT:\n\tx\nB = 2\n");
    // Behind a text key means behind its last text line; a line put directly after "T:" would
    // split the group.
    EXPECT_EQ(InfoAddLineBehind(inf, "T", "# after T"), 0);
    EXPECT_EQ(InfoAddLineBefore(inf, "A", "# before A"), 0);
    EXPECT_EQ(InfoAddLineBehind(inf, nullptr, "# end"), 0);
    EXPECT_EQ(InfoAddLineBefore(inf, "nope", "x"), -1);
    EXPECT_EQ(writeMem(inf),
              Header + "# before A\r\nA = 1\r\nT:\r\n\tx\r\n# after T\r\nB = 2\r\n# end\r\n");

    tInfo *empty = InfoNew();
    // With no lines at all, a null key still works in both directions, so "first" ends up ahead of
    // "only".
    EXPECT_EQ(InfoAddLineBehind(empty, nullptr, "only"), 0);
    EXPECT_EQ(InfoAddLineBefore(empty, nullptr, "first"), 0);
    EXPECT_EQ(writeMem(empty), Header + "first\r\nonly\r\n");
}

TEST_F(Keys, MergeCopiesValuesAndTextsThroughTheSkipFilter)
{
    tInfo *src = read("a = 1\nskip.me = 2\nT:\n\tl1\n\tl2\nr = $(Ref=9)\n");
    tInfo *dst = read("a = old\nkeep = 3\n");
    // A nonzero result from the filter leaves the key out. Keys found in both handles take the
    // source's value, and keys found only in dst remain.
    InfoMerge(
        dst, src, [](void *, const char *key) { return strncmp(key, "skip", 4) == 0 ? 1 : 0; },
        nullptr);
    EXPECT_EQ(toVector(InfoListKeys(dst, "", 3)), (V{"T", "a", "keep", "r"}));
    const char *v;
    InfoGetStr(&v, dst, "a");
    EXPECT_STREQ(v, "1");
    InfoGetStr(&v, dst, "r");
    EXPECT_STREQ(v, "9"); // merged after substitution
    const char **t;
    ASSERT_EQ(InfoGetTxt(&t, dst, "T"), 0);
    EXPECT_EQ(toVector(t), (V{"l1", "l2"}));
}

TEST_F(Keys, ErrorTexts)
{
    InfoErrno = InfoErr_NoKey;
    EXPECT_STREQ(InfoStrError(), "No such key");
    // errno has to be set before infoSetErr, because the text of a read error includes the
    // system's reason.
    errno = EACCES;
    infoSetErr(InfoErr_Read);
    EXPECT_EQ(std::string(InfoStrError()),
              std::string("File read error (") + strerror(EACCES) + ")");
    InfoErrno = 99;
    EXPECT_STREQ(InfoStrError(), "Illegal error code (99)");
    InfoErrno = 0;
    EXPECT_STREQ(InfoStrError(), "No error");
}

TEST_F(Keys, RegistryAndCleanup)
{
    // InfoDeleteAll returns how many handles it deleted, so 0 here also shows that earlier tests
    // left none behind.
    EXPECT_EQ(InfoDeleteAll(), 0);
    tInfo *a = InfoNew();
    InfoNew();
    InfoSetStr(a, "x", "1");
    testing::internal::CaptureStdout();
    InfoShowHandles();
    std::string shown = testing::internal::GetCapturedStdout();
    // The address differs from run to run, so only the beginning of the output is compared; rfind
    // with position 0 tests for a prefix.
    EXPECT_EQ(shown.rfind("Currently allocated tInfo pointers:\n    0x", 0), 0u);
    EXPECT_NE(shown.find("(no associated file)"), std::string::npos);
    EXPECT_EQ(InfoDeleteAll(), 2);
    InfoCleanup();
    InfoCleanup();
    tInfo *c = InfoNew(); // sets the library up again
    EXPECT_EQ(InfoSetStr(c, "k", "v"), 0);
    EXPECT_EQ(InfoKeyKind(c, "k"), 1);
}

TEST_F(Keys, ManySiblingsInAnyOrderStayFindable)
{
    // Enough siblings that each parent finds its children through a table of its own.
    std::vector<int> order(3000);
    // 1237 and 3000 have no common factor, so every number from 0 to 2999 occurs exactly once, but
    // scattered: i = 1 gives 1237, i = 3 gives 711.
    for (int i = 0; i < 3000; ++i) order[i] = (i * 1237) % 3000;
    std::string text;
    // Each number makes two keys: P.k<i> fills one parent with 3000 children, and k<i>.x puts 3000
    // more nodes at the top level.
    for (int i : order)
        text += "P.k" + std::to_string(i) + " = " + std::to_string(i) + "\nk" + std::to_string(i) +
                ".x = 1\n";
    tInfo *inf = read(text);
    ASSERT_EQ(Errs, std::vector<tErr>{});
    for (int i = 0; i < 3000; i += 2)
        ASSERT_EQ(InfoDelKey(inf, ("P.k" + std::to_string(i)).c_str()), 0);
    for (int i = 0; i < 3000; ++i) {
        int v = -1;
        std::string key = "P.k" + std::to_string(i);
        // Even keys were deleted and must fail, odd ones must still carry their own number; the
        // k<i>.x keys are untouched by the deletions.
        ASSERT_EQ(InfoGetInt(&v, inf, key.c_str()), i % 2 ? 0 : -1) << key;
        if (i % 2) {
            EXPECT_EQ(v, i);
        }
        ASSERT_EQ(InfoKeyKind(inf, ("k" + std::to_string(i) + ".x").c_str()), 1);
    }
    std::vector<std::string> listed = toVector(InfoListKeys(inf, "P", 1));
    ASSERT_EQ(listed.size(), 1500u);
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
    EXPECT_EQ(InfoSetInt(inf, "P.k0", 7), 0); // back, at the end of the text
    EXPECT_EQ(toVector(InfoListKeys(inf, "P", 1)).size(), 1501u);
}

TEST_F(Keys, SeveralThreadsUseTheLibraryAtOnce)
{
    // The result writer thread writes info files while a test-run start reads parameters: the
    // library's pools and tables are shared by every handle.
    auto work = [](int id) {
        for (int i = 0; i < 300; ++i) {
            tInfo *inf = InfoNew();
            std::string text = "a = " + std::to_string(id) + "\nT:\n\tx\nk" + std::to_string(i) + " = $(V=1)\n";
            tInfoError *e;
            InfoReadMem(&e, inf, text.data(), (int)text.size());
            InfoSetInt(inf, "n", i);
            // InfoSetValue takes no handle, so this writes to a table that all threads share.
            InfoSetValue(("V" + std::to_string(id)).c_str(), "2");
            int n = 0;
            char *out = InfoWriteMem(inf, &n);
            free(out);
            int v = -1;
            // Every thread gives a its own id, so a value leaking in from another thread's handle
            // would show here and end the process.
            if (InfoGetInt(&v, inf, "a") != 0 || v != id) abort();
            InfoDelete(inf);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) threads.emplace_back(work, t);
    for (std::thread &t : threads) t.join();
    // Each round deletes its own handle, so any handle left over now means that the shared list
    // lost track under concurrent use.
    EXPECT_EQ(InfoDeleteAll(), 0);
}
