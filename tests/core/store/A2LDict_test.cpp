// Tests of the A2L dictionary: name and address orders (NULL names, extensions, unsigned
// addresses), look-ups by name across the tables, tables left out by the flags, and the address
// range query at its boundaries.
#include "core/store/A2LDict.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

tA2L_Measurement meas(const char *name, uint32_t addr, uint8_t ext = 0)
{
    tA2L_Measurement m = {};
    m.Name = (char *)name;
    m.EcuAddress = addr;
    m.AddrExt = ext;
    m.CompuMethod = -1;
    return m;
}

tA2L_Characteristic chr(const char *name, uint32_t addr, uint8_t ext = 0)
{
    tA2L_Characteristic c = {};
    c.Name = (char *)name;
    c.EcuAddress = addr;
    c.AddrExt = ext;
    c.CompuMethod = -1;
    return c;
}

tA2L_RecordLayout layout(const char *name)
{
    tA2L_RecordLayout l = {};
    l.Name = (char *)name;
    return l;
}

std::string nameOf(const char *name)
{
    return name != nullptr ? name : "(null)";
}

// Names of the n entries from first on.
template <typename T>
std::vector<std::string> names(T **first, int n)
{
    std::vector<std::string> v;
    for (int i = 0; i < n; i++) v.push_back(nameOf(first[i]->Name));
    return v;
}

using Names = std::vector<std::string>;

// A module of a few records of every kind, in an order that is neither by name nor by address.
class A2LDictTest : public ::testing::Test {
  protected:
    std::vector<tA2L_Measurement> Meas = {
        meas("m_hi", 0x80000000u), // above 2^31: must sort after the small addresses
        meas("m_b", 0x1004, 1),    meas("m_a", 0x1004, 1), meas("m_ext0", 0x1004, 0),
        meas(nullptr, 0x1004, 0),  meas("m_low", 0x0010),  meas("m_end", 0x1008),
        meas("shared", 0x2000),
    };
    std::vector<tA2L_Characteristic> Chars = {chr("c_2", 0x3000), chr("shared", 0x1000),
                                              chr("c_1", 0x3000)};
    std::vector<tA2L_CompuMethod> Compu = {{}, {}};
    std::vector<tA2L_RecordLayout> Layouts = {layout("RL_b"), layout("RL_a")};
    tA2L_Module Module = {};

    void SetUp() override
    {
        Compu[0].Name = (char *)"CM_lin";
        Compu[1].Name = (char *)"CM_id";
        Module.Name = (char *)"ECU";
        Module.Measurement = Meas.data();
        Module.nMeasurement = (int)Meas.size();
        Module.Characteristic = Chars.data();
        Module.nCharacteristic = (int)Chars.size();
        Module.CompuMethod = Compu.data();
        Module.nCompuMethod = (int)Compu.size();
        Module.RecordLayout = Layouts.data();
        Module.nRecordLayout = (int)Layouts.size();
    }
};

TEST_F(A2LDictTest, TablesAreSortedByNameAndAddress)
{
    tA2LDict *d = a2ldict_Generate(&Module, 15);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Module, &Module);
    EXPECT_EQ(d->nMeas, 8);
    EXPECT_EQ(d->nChar, 3);
    EXPECT_EQ(d->nCompu, 2);
    EXPECT_EQ(d->nRecLayout, 2);
    // a record without name sorts first
    EXPECT_EQ(names(d->MeasByName, d->nMeas),
              (Names{"(null)", "m_a", "m_b", "m_end", "m_ext0", "m_hi", "m_low", "shared"}));
    // address, then extension (0 before 1), then name; addresses compare unsigned
    EXPECT_EQ(names(d->MeasByAddr, d->nMeas),
              (Names{"m_low", "(null)", "m_ext0", "m_a", "m_b", "m_end", "shared", "m_hi"}));
    EXPECT_EQ(names(d->CharByAddr, d->nChar), (Names{"shared", "c_1", "c_2"}));
    EXPECT_EQ(nameOf(d->CompuByName[0]->Name), "CM_id");
    EXPECT_EQ(nameOf(d->RecLayoutByName[0]->Name), "RL_a");
    // the records themselves stay where they are
    EXPECT_EQ(d->MeasByAddr[0], &Meas[5]);
    a2ldict_Free(d);
}

TEST_F(A2LDictTest, FindsByNameAcrossTables)
{
    tA2LDict *d =
        a2ldict_Generate(&Module, A2LDict_Char | A2LDict_Meas | A2LDict_Compu | A2LDict_RecLayout);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(a2ldict_FindMeasurement(d, "m_end"), &Meas[6]);
    EXPECT_EQ(a2ldict_FindMeasurement(d, "m_missing"), nullptr);
    EXPECT_EQ(a2ldict_FindMeasurement(d, ""), &Meas[4]) << "the record without name";
    EXPECT_EQ(a2ldict_FindMeasurement(d, nullptr), &Meas[4]);
    EXPECT_EQ(a2ldict_FindCharacteristic(d, "c_1"), &Chars[2]);
    EXPECT_EQ(a2ldict_FindCompuMethod(d, "CM_lin"), &Compu[0]);
    EXPECT_EQ(a2ldict_FindRecordLayout(d, "RL_b"), &Layouts[0]);
    EXPECT_EQ(a2ldict_FindRecordLayout(d, "CM_lin"), nullptr);

    int kind = -1;
    EXPECT_EQ(a2ldict_SearchDict(d, "shared", &kind), &Chars[1]) << "characteristics first";
    EXPECT_EQ(kind, A2LDict_Char);
    EXPECT_EQ(a2ldict_SearchDict(d, "m_a", &kind), &Meas[2]);
    EXPECT_EQ(kind, A2LDict_Meas);
    EXPECT_EQ(a2ldict_SearchDict(d, "CM_id", &kind), &Compu[1]);
    EXPECT_EQ(kind, A2LDict_Compu);
    EXPECT_EQ(a2ldict_SearchDict(d, "RL_a", &kind), &Layouts[1]);
    EXPECT_EQ(kind, A2LDict_RecLayout);
    kind = -1;
    EXPECT_EQ(a2ldict_SearchDict(d, "nothing", &kind), nullptr);
    EXPECT_EQ(kind, -1) << "kind untouched";
    a2ldict_Free(d);
}

TEST_F(A2LDictTest, FlagsChooseTheTables)
{
    tA2LDict *d = a2ldict_Generate(&Module, A2LDict_Meas);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->nMeas, 8);
    EXPECT_NE(d->MeasByName, nullptr);
    EXPECT_EQ(d->CharByName, nullptr);
    EXPECT_EQ(d->CharByAddr, nullptr);
    EXPECT_EQ(d->CompuByName, nullptr);
    EXPECT_EQ(d->nChar, 0);
    EXPECT_EQ(a2ldict_FindCharacteristic(d, "c_1"), nullptr);
    int kind = 0;
    EXPECT_EQ(a2ldict_SearchDict(d, "shared", &kind), &Meas[7]) << "characteristics skipped";
    EXPECT_EQ(kind, A2LDict_Meas);
    int n = -1;
    EXPECT_EQ(a2ldict_GetCharacteristics(d, 0, 0xFFFFFFFFu, &n), nullptr);
    EXPECT_EQ(n, 0);
    a2ldict_Free(d);

    // a kind whose flag is set but which has no records: no table
    tA2L_Module empty = {};
    d = a2ldict_Generate(&empty, 15);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->MeasByAddr, nullptr);
    EXPECT_EQ(a2ldict_FindMeasurement(d, ""), nullptr);
    EXPECT_EQ(a2ldict_GetMeasurements(d, 0, 0xFFFFFFFFu, &n), nullptr);
    EXPECT_EQ(n, 0);
    a2ldict_Free(d);
    EXPECT_EQ(a2ldict_Generate(nullptr, 15), nullptr);
    EXPECT_EQ(a2ldict_GetMeasurements(nullptr, 0, 1, &n), nullptr);
    EXPECT_EQ(n, 0);
}

TEST_F(A2LDictTest, AddressRangeQuery)
{
    tA2LDict *d = a2ldict_Generate(&Module, A2LDict_Meas | A2LDict_Char);
    ASSERT_NE(d, nullptr);
    // address order: m_low 0x10, (null) 0x1004/0, m_ext0 0x1004/0, m_a 0x1004/1, m_b 0x1004/1,
    // m_end 0x1008, shared 0x2000, m_hi 0x80000000
    struct {
        const char *What;
        uint32_t Start, End;
        Names Want; // entries from the first one, first n
        bool Null;  // no entry at or above start
    } cases[] = {
        {"below everything", 0, 0x0F, {}, false},
        {"whole range",
         0,
         0xFFFFFFFFu,
         {"m_low", "(null)", "m_ext0", "m_a", "m_b", "m_end", "shared", "m_hi"},
         false},
        {"start inclusive, all extensions at it",
         0x1004,
         0x1008,
         {"(null)", "m_ext0", "m_a", "m_b"},
         false},
        {"end exclusive", 0x11, 0x1004, {}, false},
        {"end just past", 0x11, 0x1005, {"(null)", "m_ext0", "m_a", "m_b"}, false},
        {"start between addresses", 0x1005, 0x2001, {"m_end", "shared"}, false},
        {"start = end", 0x1008, 0x1008, {}, false},
        {"end below start", 0x2000, 0x1000, {}, false},
        {"unsigned start above 2^31", 0x80000000u, 0xFFFFFFFFu, {"m_hi"}, false},
        {"unsigned end above 2^31", 0x2000, 0x90000000u, {"shared", "m_hi"}, false},
        {"start above everything", 0x80000001u, 0xFFFFFFFFu, {}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        int n = -1;
        tA2L_Measurement **first = a2ldict_GetMeasurements(d, c.Start, c.End, &n);
        EXPECT_EQ(first == nullptr, c.Null);
        EXPECT_EQ(names(first, n), c.Want);
        EXPECT_EQ(a2ldict_GetMeasurements(d, c.Start, c.End, nullptr), first) << "n optional";
    }
    // the first entry of a start = end query is the one at or above start
    int n = -1;
    tA2L_Measurement **first = a2ldict_GetMeasurements(d, 0x1005, 0x1005, &n);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(nameOf((*first)->Name), "m_end");
    EXPECT_EQ(n, 0);

    tA2L_Characteristic **ch = a2ldict_GetCharacteristics(d, 0x1000, 0x3001, &n);
    EXPECT_EQ(names(ch, n), (Names{"shared", "c_1", "c_2"}));
    ch = a2ldict_GetCharacteristics(d, 0x1001, 0x3000, &n);
    EXPECT_EQ(names(ch, n), Names{});
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(nameOf((*ch)->Name), "c_1");
    a2ldict_Free(d);
}

} // namespace
