// Tests of the named and key values set by message: record parsing up to the message end,
// replace and add modes, the stored message queue and the export into info handles.
#include "core/rt/InfoUtils.h"

#include "tests/common/LogCatch_TestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A message: 8-byte tag, mode byte, then the records as given.
std::string message(const char *tag, int mode, const std::string &records)
{
    std::string m(8, '\0');
    memcpy(m.data(), tag, strlen(tag));
    m.push_back((char)mode);
    return m + records;
}

std::string rec(std::initializer_list<std::string> fields)
{
    std::string r;
    for (auto &f : fields) r += f + std::string(1, '\0');
    return r;
}

std::string txtRec(const std::string &keyName, std::vector<std::string> lines)
{
    std::string r = keyName + std::string(1, '\0');
    r.push_back((char)lines.size());
    for (auto &l : lines) r += l + std::string(1, '\0');
    return r;
}

int nv(const std::string &m)
{
    return InfoUtils_Set_NValues(m.data(), (int)m.size());
}

class InfoUtilsMsgTest : public ::testing::Test {
  protected:
    void SetUp() override { InfoSetup(); }
    void TearDown() override
    {
        InfoUtils_Cleanup();
        InfoCleanup();
    }
};

std::vector<std::string> keyTxt(tInfo *inf, const char *key)
{
    const char **txt = nullptr;
    std::vector<std::string> v;
    if (InfoGetTxt(&txt, inf, key) != 0) return v;
    for (const char **p = txt; *p != nullptr; ++p) v.emplace_back(*p);
    free(txt);
    return v;
}

} // namespace

TEST_F(InfoUtilsMsgTest, NamedValuesReplaceOrAdd)
{
    EXPECT_EQ(nv(message("ifnval", 0, rec({"A", "1"}) + rec({"B", "two"}))), 2);
    EXPECT_STREQ(InfoGetValue("A"), "1");
    EXPECT_STREQ(InfoGetValue("B"), "two");
    EXPECT_EQ(nv(message("ifnval", 1, rec({"C", "3"}))), 1); // adds
    EXPECT_EQ(InfoGetValueCount(), 3);
    EXPECT_EQ(nv(message("ifnval", 0, rec({"D", "4"}))), 1); // replaces all
    EXPECT_EQ(InfoGetValue("A"), nullptr);
    EXPECT_STREQ(InfoGetValue("D"), "4");
    EXPECT_EQ(nv(message("ifnval", 0, "")), 0); // no records: everything removed
    EXPECT_EQ(InfoGetValueCount(), 0);

    // The values reach the parameter reads that reference them.
    nv(message("ifnval", 0, rec({"Mass", "1234"})));
    tInfo *inf = InfoNew();
    InfoSetStr(inf, "Car.Mass", "$Mass");
    EXPECT_EQ(iGetDbl(inf, "Car.Mass"), 1234.0);
}

TEST_F(InfoUtilsMsgTest, IncompleteLastRecordIsIgnored)
{
    std::string m =
        message("ifnval", 0,
                rec({"A", "1"}) + rec({"B", "2"}) + "C" + std::string(1, '\0') + "unterminated");
    EXPECT_EQ(nv(m), 2);
    EXPECT_EQ(InfoGetValueCount(), 2);
    EXPECT_EQ(InfoGetValue("C"), nullptr);
    // A record cut inside its name, and a header that has no mode byte.
    EXPECT_EQ(nv(message("ifnval", 1, "Nam")), 0);
    EXPECT_EQ(InfoUtils_Set_NValues("ifnval\0\0", 8), 0);
    EXPECT_EQ(InfoGetValueCount(), 2);
}

TEST_F(InfoUtilsMsgTest, KeyValues)
{
    std::string m = message("ifkval", 0, rec({"Car.Mass", "1500"}) + rec({"Cat:Tire.Kind", "MF"}));
    EXPECT_EQ(InfoUtils_Set_StrKValues(m.data(), (int)m.size()), 2);
    EXPECT_STREQ(InfoGetKeyValueStr("Car.Mass"), "1500");
    EXPECT_STREQ(InfoGetKeyValueStr("Cat:Tire.Kind"), "MF");
    m = message("ifkval", 0, rec({"Other", "1"}));
    InfoUtils_Set_StrKValues(m.data(), (int)m.size());
    EXPECT_EQ(InfoGetKeyValueStr("Car.Mass"), nullptr);
    EXPECT_EQ(InfoGetKeyValueCount(), 1);

    m = message("ifkvalt", 0,
                txtRec("Road.Txt", {"l1", "l2"}) + txtRec("Empty", {}) +
                    txtRec("Cut", {"a", "b"}).substr(0, 8));
    EXPECT_EQ(InfoUtils_Set_TxtKValues(m.data(), (int)m.size()), 2);
    const char **t = InfoGetKeyValueTxt("Road.Txt");
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t[0], "l1");
    EXPECT_STREQ(t[1], "l2");
    EXPECT_EQ(t[2], nullptr);
    free(t);
    t = InfoGetKeyValueTxt("Empty");
    ASSERT_NE(t, nullptr); // n = 0: an empty text
    EXPECT_EQ(t[0], nullptr);
    free(t);
    EXPECT_EQ(InfoGetKeyValueTxt("Cut"), nullptr);
    EXPECT_EQ(InfoGetKeyValueCount(), 3); // text mode never removes values
}

TEST_F(InfoUtilsMsgTest, StoredCopiesComeOutInOrder)
{
    std::string a = message("ifnval", 0, rec({"A", "1"}));
    std::string b = message("ifkvalt", 1, txtRec("K", {"x"}));
    EXPECT_EQ(InfoUtils_Push_NKValueMsg(a.data(), (int)a.size(), InfoUtils_MsgKind_NValues), 0);
    EXPECT_EQ(InfoUtils_Push_NKValueMsg(b.data(), (int)b.size(), InfoUtils_MsgKind_TxtKValues), 0);

    int size = -1, kind = -1;
    auto *blk = (unsigned char *)InfoUtils_Pop_NKValueMsg(&size, &kind);
    ASSERT_NE(blk, nullptr);
    EXPECT_EQ(kind, 50);
    ASSERT_EQ(size, (int)a.size() - 6);
    EXPECT_EQ(blk[0], 0);
    EXPECT_EQ(blk[1], 50);
    EXPECT_EQ(std::string((char *)blk + 2, size - 2), a.substr(8));
    free(blk);

    blk = (unsigned char *)InfoUtils_Pop_NKValueMsg(&size, &kind);
    ASSERT_NE(blk, nullptr);
    EXPECT_EQ(kind, 52);
    EXPECT_EQ(size, (int)b.size() - 6);
    EXPECT_EQ(blk[1], 52);
    free(blk);
    EXPECT_EQ(InfoUtils_Pop_NKValueMsg(&size, &kind), nullptr);
}

TEST_F(InfoUtilsMsgTest, QueueGrowsBeyondItsFirstCapacity)
{
    for (int i = 0; i < 25; ++i) {
        std::string m = message("ifnval", 1, rec({"N" + std::to_string(i), "v"}));
        ASSERT_EQ(InfoUtils_Push_NKValueMsg(m.data(), (int)m.size(), 50), 0);
    }
    for (int i = 0; i < 12; ++i) { // pop some, push more: order is kept
        int size, kind;
        char *blk = (char *)InfoUtils_Pop_NKValueMsg(&size, &kind);
        ASSERT_NE(blk, nullptr);
        EXPECT_EQ(std::string(blk + 3), "N" + std::to_string(i));
        free(blk);
    }
    std::string m = message("ifnval", 1, rec({"Last", "v"}));
    InfoUtils_Push_NKValueMsg(m.data(), (int)m.size(), 50);
    int n = 0, size, kind;
    std::string last;
    while (char *blk = (char *)InfoUtils_Pop_NKValueMsg(&size, &kind)) {
        last = blk + 3;
        free(blk);
        ++n;
    }
    EXPECT_EQ(n, 14);
    EXPECT_EQ(last, "Last");
    // What is left at clean-up is freed there (checked by the sanitizer build).
    InfoUtils_Push_NKValueMsg(m.data(), (int)m.size(), 50);
}

// A flood of messages keeps at most the bounded copies; the excess is refused with one warning
// until the next start has taken the copies.
TEST_F(InfoUtilsMsgTest, StoredCopiesAreBounded)
{
    auto saved = LogOutputHook;
    LogCatch::start();
    auto push = [](const std::string &m) {
        return InfoUtils_Push_NKValueMsg(m.data(), (int)m.size(), InfoUtils_MsgKind_NValues);
    };
    auto popAll = [](int *bytes) {
        int n = 0, size, kind;
        *bytes = 0;
        while (void *blk = InfoUtils_Pop_NKValueMsg(&size, &kind)) {
            *bytes += size;
            free(blk);
            n++;
        }
        return n;
    };
    // The longest block: 16 of them fill the byte bound.
    const std::string big =
        message("ifnval", 1, rec({"N", std::string(InfoUtils_NKValueMsg_MaxBlock - 6, 'v')}));
    ASSERT_EQ((int)big.size() - 6, (int)InfoUtils_NKValueMsg_MaxBlock);
    int accepted = 0;
    for (int i = 0; i < 4000; i++) {
        int rc = push(big);
        ASSERT_TRUE(rc == 0 || rc == -2);
        accepted += rc == 0;
    }
    EXPECT_EQ(accepted, InfoUtils_NKValueMsgs_MaxBytes / InfoUtils_NKValueMsg_MaxBlock);
    EXPECT_EQ(LogCatch::take(LogKind_Warn, false).size(), 1u);
    int bytes = 0;
    EXPECT_EQ(popAll(&bytes), accepted);
    EXPECT_LE(bytes, (int)InfoUtils_NKValueMsgs_MaxBytes);

    // Small messages meet the count bound; one block longer than an animation message is
    // refused even into an empty queue. Each full queue warns once more.
    const std::string small = message("ifnval", 1, rec({"A", "1"}));
    for (int i = 0; i < 40; i++) push(small);
    EXPECT_EQ(LogCatch::take(LogKind_Warn, false).size(), 1u);
    EXPECT_EQ(popAll(&bytes), (int)InfoUtils_NKValueMsgs_Max);
    const std::string tooLong = big + "x";
    EXPECT_EQ(push(tooLong), -2);
    EXPECT_EQ(LogCatch::take(LogKind_Warn, false).size(), 1u);
    EXPECT_EQ(push(small), 0);
    LogOutputHook = saved;
}

TEST_F(InfoUtilsMsgTest, ExportOfValuesInForce)
{
    nv(message("ifnval", 0, rec({"Alpha", "1"}) + rec({"Beta", "b"})));
    std::string m = message("ifkval", 0, rec({"Car.Mass", "1500"}));
    InfoUtils_Set_StrKValues(m.data(), (int)m.size());
    m = message("ifkvalt", 0, txtRec("Road.Txt", {"l1", "l2"}));
    InfoUtils_Set_TxtKValues(m.data(), (int)m.size());

    tInfo *inf = InfoNew();
    WriteNamedValues(inf);
    WriteKeyValues(inf);
    const char *s = nullptr;
    int n = 0;
    ASSERT_EQ(InfoGetInt(&n, inf, "NamedValues.Count"), 0);
    EXPECT_EQ(n, 2);
    InfoGetStr(&s, inf, "NamedValues.0.Name");
    EXPECT_STREQ(s, "Alpha");
    InfoGetStr(&s, inf, "NamedValues.1.Value");
    EXPECT_STREQ(s, "b");

    ASSERT_EQ(InfoGetInt(&n, inf, "KeyValues.Count"), 0);
    EXPECT_EQ(n, 2);
    // The entries in the library's order; find each by its key.
    for (int i = 0; i < 2; ++i) {
        std::string base = "KeyValues." + std::to_string(i);
        InfoGetStr(&s, inf, (base + ".Key").c_str());
        std::string keyName = s;
        InfoGetStr(&s, inf, (base + ".Type").c_str());
        std::string type = s;
        if (keyName == "Car.Mass") {
            EXPECT_EQ(type, "str");
            InfoGetStr(&s, inf, (base + ".Value").c_str());
            EXPECT_STREQ(s, "1500");
        } else {
            EXPECT_EQ(keyName, "Road.Txt");
            EXPECT_EQ(type, "txt");
            EXPECT_EQ(keyTxt(inf, (base + ".Value").c_str()),
                      (std::vector<std::string>{"l1", "l2"}));
        }
    }
    // Each export ends with an empty line.
    int len = 0;
    char *text = InfoWriteMem(inf, &len);
    std::string out;
    for (int i = 0; i < len; ++i)
        if (text[i] != '\r') out.push_back(text[i]);
    free(text);
    EXPECT_NE(out.find("\n\n"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 2), "\n\n");
}
