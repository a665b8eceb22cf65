// Tests of the services around the quantity dictionary: override lines and how they apply to
// declarations and re-bindings, the dump file and the value dump, the listing, the check for
// non-finite values, and the selection by names and patterns from strings, files and keys.
#include "core/dict/DataDict.h"
#include "core/dict/DataDict_Internal.h"
#include "infofile/Info.h"
#include "tests/core/dict/DataDict_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

using DataDictDump = DDictFixture;

void readOverrides(std::vector<const char *> lines)
{
    lines.push_back(nullptr);
    DDictOverrides_Read(lines.data());
}

// ---- overrides ----

TEST_F(DataDictDump, OverridesApplyToLaterDeclarationsAndSurviveRebinding)
{
    readOverrides({"Car.v Unit=km/h", "Gear nStates=7\tFirstState=-1", "Car.v DVAPlace=VC",
                   "Pedal DVAPlace=None"});
    double v = 0, v2 = 0, pedal = 0;
    int gear = 0;
    tDDefault *def = DDefaultCreate("Car.");
    tDDictEntry *e = DDefDouble(def, "v", "m/s", &v, DDictPlace_None);
    ASSERT_TRUE(e);
    EXPECT_STREQ(e->Unit, "km/h");
    EXPECT_EQ(e->DVAPlace, DDictPlace_VC);
    // The next test run declares it again with its own unit and place.
    EXPECT_EQ(DDefDouble(def, "v", "m/s", &v2, DDictPlace_IO_In), e);
    DDefaultDelete(def);
    EXPECT_STREQ(e->Unit, "km/h");
    EXPECT_EQ(e->DVAPlace, DDictPlace_VC);
    EXPECT_EQ(e->Var, &v2);

    tDDictEntry *g = DDictAddEntry(nullptr, "Gear", "", DDict_Int, &gear, 0, 0, 3, 0);
    EXPECT_EQ(g->nStates, 7);
    EXPECT_EQ(g->FirstState, -1);
    EXPECT_EQ(DDefStates(g, 2, 5), g); // the override wins here too
    EXPECT_EQ(g->nStates, 7);
    EXPECT_EQ(g->FirstState, -1);
    EXPECT_EQ(DDefDouble(nullptr, "Pedal", "", &pedal, DDictPlace_DM)->DVAPlace, 0);
    EXPECT_EQ(DDict.nOverrides, 3); // one record per name
}

TEST_F(DataDictDump, BadDirectivesAreWarnedAndTheRestOfTheLineCounts)
{
    readOverrides({
        "A DVAPlace=Nowhere Unit=bar",
        "B nStates",
        "C Color=red",
        "D Unit=x ",
        "OnlyAName",
    });
    EXPECT_EQ(warnings(), (DDLines{
                              "1: DDictOverride('A'): Unknown/invalid directive 'DVAPlace'",
                              "1: DDictOverride('B'): Unknown/invalid directive 'nStates'",
                              "1: DDictOverride('C'): Unknown/invalid directive 'Color=red'",
                              "1: DDictOverride('D'): Unknown/invalid directive ''",
                          }));
    EXPECT_FALSE(DDict_FindOverride("OnlyAName"));
    double a = 0;
    tDDictEntry *e = DDefDouble(nullptr, "A", "Pa", &a, DDictPlace_BC);
    EXPECT_STREQ(e->Unit, "bar");
    EXPECT_EQ(e->DVAPlace, DDictPlace_BC); // the declared place stays
    EXPECT_STREQ(DDict_FindOverride("D")->Unit, "x");
}

// A state directive's value is a whole number as the parameter readers take one; another text
// is a malformed directive (warned of, nothing set), not the number its leading digits make.
TEST_F(DataDictDump, StateDirectivesAreWholeNumbersAsTheReadersTakeThem)
{
    struct {
        const char *directive;
        int value; // what the state field holds
        bool taken;
    } rows[] = {
        {"nStates=0x10", 16, true},  {"nStates=1e1", 10, true},   {"FirstState=-0x2", -2, true},
        {"nStates=12abc", 0, false}, {"nStates=1.5", 0, false},   {"nStates=x", 0, false},
        {"nStates=", 0, false},      {"FirstState=3x", 0, false}, {"nStates=4294967296", 0, false},
    };
    for (const auto &r : rows) {
        DDict_ClearOverrides();
        const std::string line = std::string("Q ") + r.directive;
        readOverrides({line.c_str()});
        const tDDictOverride *o = DDict_FindOverride("Q");
        ASSERT_TRUE(o) << r.directive;
        const bool count = std::string(r.directive).rfind("nStates", 0) == 0;
        const uint32_t flag = count ? DDictOvr_nStates : DDictOvr_FirstState;
        EXPECT_EQ(o->Flags, r.taken ? flag : 0u) << r.directive;
        EXPECT_EQ(count ? o->nStates : o->FirstState, r.value) << r.directive;
        EXPECT_EQ(warnings(), r.taken
                                  ? DDLines{}
                                  : DDLines{std::string("1: DDictOverride('Q'): Unknown/invalid "
                                                        "directive '") +
                                            r.directive + "'"})
            << r.directive;
    }
}

// Read from the simulation parameters' text key, the warnings name the key and the file.
TEST_F(DataDictDump, OverrideWarningsOfAKeyNameKeyAndFile)
{
    const std::string path =
        file("SimParameters", "#INFOFILE1.1 (UTF-8) - Do not remove this line!\n"
                              "DataDict.Override:\n"
                              "\tGear nStates=7x Unit=-\n");
    tInfo *inf = InfoNew();
    tInfoError *errs = nullptr;
    ASSERT_EQ(InfoRead(&errs, inf, path.c_str()), 0);
    DDictOverrides_ReadKey(inf, "DataDict.Override");
    InfoDelete(inf);
    EXPECT_EQ(warnings(),
              DDLines{"1: DDictOverride('Gear'): Unknown/invalid directive 'nStates=7x', "
                      "key 'DataDict.Override', file '" +
                      path + "'"});
    const tDDictOverride *o = DDict_FindOverride("Gear");
    ASSERT_TRUE(o);
    EXPECT_EQ(o->Flags, uint32_t(DDictOvr_Unit)); // the rest of the line counts
}

TEST_F(DataDictDump, QuotedAndEscapedOverrideTokens)
{
    readOverrides({
        "Q \"Unit=kg m^2\"",
        "R Unit=\"N m\"",
        "S Unit=a\\ b\tnStates=2",
        "S Unit=later",
        "\"T x\" Unit=1\\",
    });
    EXPECT_STREQ(DDict_FindOverride("Q")->Unit, "kg m^2");
    EXPECT_STREQ(DDict_FindOverride("R")->Unit, "N m");
    tDDictOverride *s = DDict_FindOverride("S");
    ASSERT_TRUE(s);
    EXPECT_STREQ(s->Unit, "later"); // a later unit replaces the earlier one
    EXPECT_EQ(s->nStates, 2);
    EXPECT_EQ(s->Flags, uint32_t(DDictOvr_Unit | DDictOvr_nStates));
    ASSERT_TRUE(DDict_FindOverride("T x"));
    EXPECT_STREQ(DDict_FindOverride("T x")->Unit, "1");
    EXPECT_EQ(warnings(), DDLines{});
}

// ---- dump and listing ----

TEST_F(DataDictDump, DumpFileListsEveryEntryWithUnitAndWritability)
{
    double v = 0;
    DDefDouble(nullptr, "Car.v", "m/s", &v, DDictPlace_DM);
    DDefDouble(nullptr, "Car.ax", "", &v, DDictPlace_None);
    std::string path = Dir + "/DDict.dump";
    ASSERT_EQ(DDictDumpDict(path.c_str(), "TestRun/Lap", "Mar 1 2025"), 0);

    std::string text = slurp(path);
    EXPECT_NE(text.find("# !!! Automatically generated file, do not edit !!!"), std::string::npos);
    tInfo *inf = InfoNew();
    tInfoError *errs = nullptr;
    ASSERT_EQ(InfoRead(&errs, inf, path.c_str()), 0);
    const char *s = nullptr;
    ASSERT_EQ(InfoGetStr(&s, inf, "FileIdent"), 0);
    EXPECT_STREQ(s, "Vantorix-DataDict 2");
    ASSERT_EQ(InfoGetStr(&s, inf, "FileCreator"), 0);
    EXPECT_STREQ(s, "Vantorix Mar 1 2025");
    const char **txt = nullptr;
    ASSERT_EQ(InfoGetTxt(&txt, inf, "Description"), 0);
    EXPECT_STREQ(txt[0], "All DataDictionary entries as created by testrun");
    EXPECT_STREQ(txt[1], "TestRun/Lap");
    free(txt);
    ASSERT_EQ(InfoGetTxt(&txt, inf, "DDict"), 0);
    DDLines lines;
    for (const char **l = txt; *l; l++) lines.push_back(*l);
    free(txt);
    EXPECT_EQ(lines, (DDLines{"Car.ax \"\" -", "Car.v \"m/s\" W", "ZID.Debug \"\" W",
                              "ZID.DictMsgSize \"\" -", "ZID.nQuantities \"\" -"}));
    InfoDelete(inf);

    EXPECT_EQ(DDictDumpDict((Dir + "/no/such/dir/x").c_str(), "", ""), 1);
}

TEST_F(DataDictDump, ValueDumpWritesEveryTypeUnderThePrefix)
{
    double d = 0.1;
    float f = 1.5f;
    int i = -3;
    unsigned char uc = 200;
    uint64_t ull = 18446744073709551615ull;
    unsigned u = 4000000000u;
    DDefDouble(nullptr, "D", "", &d, 0);
    DDefFloat(nullptr, "F", "", &f, 0);
    DDefInt(nullptr, "I", "", &i, 0);
    DDefUChar(nullptr, "UC", "", &uc, 0);
    DDefULLong(nullptr, "ULL", "", &ull, 0);
    DDefUInt(nullptr, "U", "", &u, 0);
    tInfo *inf = InfoNew();
    DDictDumpValues(inf, "DDict.");
    struct {
        const char *key, *value;
    } expect[] = {{"DDict.D", "0.1"},        {"DDict.F", "1.5"},
                  {"DDict.I", "-3"},         {"DDict.UC", "200"},
                  {"DDict.U", "4000000000"}, {"DDict.ULL", "18446744073709551615"}};
    for (auto &x : expect) {
        const char *s = nullptr;
        ASSERT_EQ(InfoGetStr(&s, inf, x.key), 0) << x.key;
        EXPECT_STREQ(s, x.value) << x.key;
    }
    EXPECT_EQ(InfoKeyKind(inf, "DDict.ZID.Debug"), 1);
    InfoDelete(inf);
}

TEST_F(DataDictDump, ListingShowsPlaceTypeAndPlaceholderMarks)
{
    double o = 0, p = 0;
    DDefDouble4(nullptr, "Out.q", "V", &o, DDictPlace_IO_Out);
    DDefDouble(nullptr, "Prv.q", "", &p, DDictPlace_Private);
    DDictGetEntryOrFake("Fake.q");
    infos();
    EXPECT_EQ(DDictInfoPrint(), 0);
    DDLines l = infos();
    ASSERT_EQ(l.size(), 7u);
    EXPECT_EQ(l[0], "DDictEntries = 6");
    char line[512];
    snprintf(line, sizeof line, "%-32s\t%-12s DVA:%s %-5s %-12s  %2d:%2d  %d  %p", "Out.q", "V",
             "Out", "", "double4", 0, 0, 0, static_cast<void *>(&o));
    EXPECT_EQ(l[2], line);
    snprintf(line, sizeof line, "%-32s\t%-12s DVA:%s %-5s %-12s  %2d:%2d  %d  %p", "Prv.q", "\"\"",
             "Prv", "", "double", 0, 0, 0, static_cast<void *>(&p));
    EXPECT_EQ(l[3], line);
    EXPECT_NE(l[1].find("DVA:    faked float"), std::string::npos) << l[1];
    EXPECT_NE(l[4].find("DVA:In "), std::string::npos) << l[4]; // ZID.Debug
}

// ---- validation ----

TEST_F(DataDictDump, NonFiniteValuesAreReportedOnceUnlessAllAreAsked)
{
    double d = std::numeric_limits<double>::quiet_NaN();
    float f = std::numeric_limits<float>::infinity();
    double ok = 1;
    int i = 0;
    DDefDouble(nullptr, "D", "", &d, 0);
    DDefFloat(nullptr, "F", "", &f, 0);
    DDefDouble(nullptr, "Ok", "", &ok, 0);
    DDefInt(nullptr, "I", "", &i, 0);
    infos();
    EXPECT_EQ(DDictValidate(0, 1.23456), 2);
    EXPECT_EQ(infos(), (DDLines{"T=1.2346: Detected Inf/NaN in quantity: D",
                                "T=1.2346: Detected Inf/NaN in quantity: F"}));
    EXPECT_TRUE(DDictGetEntry("D")->Flags & DDictFlag_NonFinite);
    EXPECT_EQ(DDictValidate(0, 2), 0);
    EXPECT_EQ(infos(), DDLines{});
    EXPECT_EQ(DDictValidate(1, 3), 2);
    infos();
    DDictValidate_Restart();
    EXPECT_FALSE(DDictGetEntry("D")->Flags & DDictFlag_NonFinite);
    EXPECT_EQ(DDictValidate(0, 4), 2);
    infos();
}

// ---- selection ----

class DataDictSelect : public DDictFixture {
  protected:
    void SetUp() override
    {
        DDictFixture::SetUp();
        for (const char *n : {"Car.v", "Car.ax", "Carx.y", "Time", "Vhcl.v"})
            DDefDouble(nullptr, n, "", &var, 0);
    }
    static DDLines selected()
    {
        int n = -1;
        tDDictEntry **list = DDictGetSelected(&n);
        DDLines v;
        for (int i = 0; i < n; i++) v.push_back(list[i]->Name);
        free(list);
        return v;
    }
    double var = 0;
};

TEST_F(DataDictSelect, PatternsAndExactNames)
{
    struct {
        const char *pattern;
        int result;
    } nothing[] = {{"", 0},       {"   ", 0},  {" \t# Car.v", 0}, {"\nCar.v", 0},
                   {" Car.v", 0}, {"Nope", 0}, {"car.*", 0}};
    for (auto &c : nothing) EXPECT_EQ(DDictSelect(c.pattern), c.result) << '"' << c.pattern << '"';
    EXPECT_EQ(selected(), DDLines{});

    EXPECT_EQ(DDictSelect("Car.*"), 2);
    EXPECT_EQ(selected(), (DDLines{"Car.ax", "Car.v"}));
    EXPECT_EQ(DDictSelect("*.v"), 1); // Car.v was selected already
    EXPECT_EQ(DDictSelect("Time"), 1);
    EXPECT_EQ(selected(), (DDLines{"Car.ax", "Car.v", "Time", "Vhcl.v"}));
    DDictSelectionReset();
    EXPECT_EQ(selected(), DDLines{});
    EXPECT_EQ(DDictSelect("*"), DDictGetCount());
}

TEST_F(DataDictSelect, FromATextKey)
{
    tInfo *inf = InfoNew();
    const char *lines[] = {"Car.v, Car.ax;Time #Vhcl.v", "", "# Carx.y", "Vhcl.*:Nope", nullptr};
    InfoSetTxt(inf, "OutputQuantities", lines);
    EXPECT_EQ(DDictSelectFromInfoKey(inf, "OutputQuantities"), 4);
    EXPECT_EQ(selected(), (DDLines{"Car.ax", "Car.v", "Time", "Vhcl.v"}));
    EXPECT_EQ(DDictSelectFromInfoKey(inf, "Missing"), -1);
    InfoDelete(inf);
}

TEST_F(DataDictSelect, FromATextFile)
{
    std::string path = file("quants", "# Car.ax\nCar.v  ignored words\n  #Time\n\tVhcl.v\n\n"
                                      "Carx.y\r\n");
    EXPECT_EQ(DDictSelectFromFile(path.c_str()), 3);
    EXPECT_EQ(selected(), (DDLines{"Car.v", "Carx.y", "Vhcl.v"}));
    EXPECT_EQ(DDictSelectFromFile((Dir + "/missing").c_str()), -1);
}

TEST_F(DataDictSelect, FromAParameterFile)
{
    std::string good = file("good", "#INFOFILE1.1 (UTF-8) - Do not remove this line!\n"
                                    "OutQuants:\n\tCar.*\n\tTime\n");
    EXPECT_EQ(DDictSelectFromInfoFile(good.c_str(), "OutQuants"), 3);
    EXPECT_EQ(DDictSelectFromInfoFile(good.c_str(), "Other"), -1);
    DDictSelectionReset();
    EXPECT_EQ(DDictSelectFromInfoFile((Dir + "/missing").c_str(), "OutQuants"), 0);
    EXPECT_FALSE(infos().empty()); // the reader's messages
    EXPECT_EQ(selected(), DDLines{});
}

} // namespace
