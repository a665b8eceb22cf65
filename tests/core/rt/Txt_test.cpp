// Tests of the growable text object: capacity rules, insertion, append, clear and hand-over
// of the line array as a string list.
#include "core/rt/Txt.h"

#include "infofile/Info.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> lines(const tTxt *t)
{
    std::vector<std::string> v;
    for (int i = 0; i < t->nLines; ++i) v.emplace_back(t->Lines[i]);
    EXPECT_EQ(t->Lines[t->nLines], nullptr);
    return v;
}

} // namespace

TEST(Txt, CapacityRules)
{
    tTxt *t = Txt_New(0);
    EXPECT_EQ(t->Capacity, 16);
    EXPECT_EQ(t->nLines, 0);
    Txt_Delete(t);

    t = Txt_New(3);
    EXPECT_EQ(t->Capacity, 4);
    Txt_AddLine(t, -1, "1");
    Txt_AddLine(t, -1, "2");
    EXPECT_EQ(t->Capacity, 4);
    Txt_AddLine(t, -1, "3"); // 2 + 2 >= 4 before the third line
    EXPECT_EQ(t->Capacity, 8);
    for (int i = t->nLines; i < t->Capacity; ++i) EXPECT_EQ(t->Lines[i], nullptr);
    EXPECT_EQ(lines(t), (std::vector<std::string>{"1", "2", "3"}));
    Txt_Delete(t);
}

TEST(Txt, AddLineInsertsOrAppends)
{
    const char *bc[] = {"b", "c", nullptr};
    tTxt *t = Txt_Dup(bc);
    EXPECT_EQ(Txt_AddLine(t, 0, "a"), 0);
    EXPECT_EQ(lines(t), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(Txt_AddLine(t, 1, "x"), 0);
    EXPECT_EQ(lines(t), (std::vector<std::string>{"a", "x", "b", "c"}));
    EXPECT_EQ(Txt_AddLine(t, 7, "z"), 0);
    EXPECT_EQ(Txt_AddLine(t, -3, nullptr), 0);
    EXPECT_EQ(lines(t), (std::vector<std::string>{"a", "x", "b", "c", "z", ""}));
    Txt_Delete(t);
}

TEST(Txt, DupCopiesTheList)
{
    char a[] = "one";
    const char *list[] = {a, "two", nullptr};
    tTxt *t = Txt_Dup(list);
    a[0] = 'X'; // the object holds copies
    EXPECT_EQ(lines(t), (std::vector<std::string>{"one", "two"}));
    Txt_Delete(t);

    const char *empty[] = {nullptr};
    t = Txt_Dup(empty);
    EXPECT_EQ(t->Capacity, 16);
    EXPECT_EQ(t->nLines, 0);
    Txt_Delete(t);
}

TEST(Txt, AppendGrowsOnceAndEmptyListChangesNothing)
{
    tTxt *t = Txt_New(2); // capacity 3
    std::vector<std::string> expect;
    std::vector<const char *> list;
    std::vector<std::string> store;
    for (int i = 0; i < 20; ++i) store.push_back("l" + std::to_string(i));
    for (auto &s : store) list.push_back(s.c_str());
    list.push_back(nullptr);
    EXPECT_EQ(Txt_Append(t, list.data()), 0);
    EXPECT_EQ(t->Capacity, 24); // 3 doubled until it exceeds 0 + 20 + 1
    EXPECT_EQ(lines(t), store);

    const char *none[] = {nullptr};
    EXPECT_EQ(Txt_Append(t, none), 0);
    EXPECT_EQ(t->Capacity, 24);
    EXPECT_EQ(t->nLines, 20);
    Txt_Delete(t);
}

TEST(Txt, ClearKeepsCapacityAndGivesAnEmptyList)
{
    tTxt *t = Txt_New(0);
    for (int i = 0; i < 20; ++i) Txt_AddLine(t, -1, "x");
    int cap = t->Capacity;
    Txt_Clear(t);
    EXPECT_EQ(t->nLines, 0);
    EXPECT_EQ(t->Capacity, cap);
    for (int i = 0; i < cap; ++i) EXPECT_EQ(t->Lines[i], nullptr);

    tInfo *inf = InfoNew();
    EXPECT_EQ(InfoSetTxt(inf, "Text", t->Lines), 0);
    const char **txt = nullptr;
    ASSERT_EQ(InfoGetTxt(&txt, inf, "Text"), 0);
    EXPECT_EQ(txt[0], nullptr);
    free(txt);

    Txt_AddLine(t, -1, "again");
    EXPECT_EQ(t->Capacity, cap);
    InfoSetTxt(inf, "Text", t->Lines);
    ASSERT_EQ(InfoGetTxt(&txt, inf, "Text"), 0);
    EXPECT_STREQ(txt[0], "again");
    EXPECT_EQ(txt[1], nullptr);
    free(txt);
    InfoDelete(inf);
    Txt_Delete(t);
    InfoCleanup();
}
