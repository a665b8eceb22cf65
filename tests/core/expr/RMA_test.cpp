// Tests of remote model access: the configuration look-up with the stub transport, and with a
// recording test transport the reading of an external-quantities file (declared, linked and
// read/written quantities, parameters, malformed lines), received messages with the version
// check, and the messages of the output step (runs of changed values, direct-access marks,
// changed parameters).
#include "core/expr/DVA.h"
#include "core/expr/RMA.h"
#include "core/rt/InfoParam.h"
#include "core/rt/SimCore.h"
#include "tests/core/dict/DataDict_TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// ---- a transport that records what is sent ----

struct tSent {
    int Kind;
    std::vector<unsigned char> Bytes;
};

struct tTestTransport {
    std::vector<tSent> Sent;
    std::vector<int> NewIds;
    std::vector<std::string> Prefixes;
    std::vector<std::vector<unsigned char>> Inbox; // delivered by Poll
    tRMAMsgHandler Handler = nullptr;
    tRMAModel *Model = nullptr;
    int Polls = 0, Deleted = 0;
};

tTestTransport TT;

const tRMATransport TestTransport = {
    [] { return 0; },
    [](int id) -> void * {
        TT.NewIds.push_back(id);
        return &TT;
    },
    [](void *, int size) -> void * { return calloc(1, size_t(size)); },
    [](void *, void *msg, int kind) {
        auto *b = static_cast<unsigned char *>(msg);
        uint16_t len;
        memcpy(&len, b, 2);
        TT.Sent.push_back({kind, std::vector<unsigned char>(b, b + len)});
        free(msg);
    },
    [](void *, tRMAMsgHandler h, tRMAModel *m) {
        TT.Handler = h;
        TT.Model = m;
    },
    [](void *) { TT.Deleted++; },
    [](void *) {
        TT.Polls++;
        for (auto &m : TT.Inbox) TT.Handler(m.data(), TT.Model);
        TT.Inbox.clear();
    },
    [](void *, const char *prefix) { TT.Prefixes.push_back(prefix); },
    nullptr,
    nullptr,
};

std::vector<unsigned char> message(int kind, int32_t index, const void *data = nullptr, int n = 0)
{
    std::vector<unsigned char> m(size_t(8 + n));
    uint16_t len = uint16_t(m.size());
    memcpy(m.data(), &len, 2);
    m[3] = uint8_t(kind);
    memcpy(m.data() + 4, &index, 4);
    if (n) memcpy(m.data() + 8, data, size_t(n));
    return m;
}

template <typename T>
T at(const std::vector<unsigned char> &b, size_t off)
{
    T v;
    memcpy(&v, b.data() + off, sizeof v);
    return v;
}

const char *Header = "#INFOFILE1.1 (UTF-8) - Do not remove this line!\n"
                     "FileIdent = Vantorix-ExternalQuantities 1\n";

class RMATest : public DDictFixture {
  protected:
    void SetUp() override
    {
        DDictFixture::SetUp();
        InfoParam_Init();
        TT = tTestTransport{};
        SavedProject = SimCore.ProjectDir;
        SavedData = SimCore.DataDir;
        SimCore.ProjectDir = const_cast<char *>(Dir.c_str());
        SimCore.DataDir = const_cast<char *>("Data");
        RMA_Init();
        SimParam = InfoNew();
    }
    void TearDown() override
    {
        RMA_Cleanup();
        RMA_SetTransport(nullptr);
        InfoDelete(SimParam);
        SimCore.ProjectDir = SavedProject;
        SimCore.DataDir = SavedData;
        InfoParam_Cleanup();
        DDictFixture::TearDown();
    }
    // Writes Data/Config/<name> and points the simulation parameters at it.
    void configure(const std::string &body, const std::string &name = "ExtQ")
    {
        file("Data/Config/" + name, Header + body);
        InfoSetStr(SimParam, "RMA.ExternalQuantities", name.c_str());
    }
    int load(const std::string &body)
    {
        configure(body);
        RMA_SetTransport(&TestTransport);
        return RMA_Param_Get(SimParam);
    }
    tInfo *SimParam = nullptr;
    char *SavedProject = nullptr, *SavedData = nullptr;
};

// ---- configuration with the stub transport ----

TEST_F(RMATest, WithoutAFileNothingIsDoneAndNothingLogged)
{
    infos();
    EXPECT_EQ(RMA_Param_Get(SimParam), 0);
    EXPECT_EQ(warnings(), DDLines{});
    EXPECT_EQ(infos(), DDLines{});
    EXPECT_EQ(RMA_GetModelCount(), 0);
}

TEST_F(RMATest, TheStubTransportReportsItselfMissing)
{
    configure("Topology:\n\tExt 1\n");
    EXPECT_EQ(RMA_Param_Get(SimParam), -1);
    EXPECT_EQ(warnings(),
              DDLines{"1: RMA Custom Function missing. Please add RMA Custom Function block to "
                      "ConfigurationDesk project and propagate to connected models"});
    EXPECT_EQ(RMA_GetModelCount(), 0);
    // The configuration file "ExternalQuantities" is found without the key as well.
    InfoDelKey(SimParam, "RMA.ExternalQuantities");
    file("Data/Config/ExternalQuantities", Header);
    EXPECT_EQ(RMA_Param_Get(SimParam), -1);
    EXPECT_EQ(warnings().size(), 1u);
    EXPECT_EQ(RMA_CommNew(1), nullptr);
    EXPECT_EQ(RMA_CommNewMsg(nullptr, 8), nullptr);
    EXPECT_EQ(RMA_CommGetAppVersion(), 0);
}

TEST_F(RMATest, NoSimulationParametersBound)
{
    EXPECT_EQ(RMA_Param_Get(nullptr), -1);
    ASSERT_EQ(InfoParam_Bind(InfoParam_GetFileId(InfoParam_FileType_Global, 0, 0), SimParam), 0);
    EXPECT_EQ(RMA_Param_Get(nullptr), 0);
    InfoParam_PurgeBindings();
}

// ---- reading the file ----

const char *ExtFile = "BufferIdOffset = 4096\n"
                      "Topology:\n"
                      "\tExt 7\n"
                      "Ext.Version = 3\n"
                      "Ext.DDict:\n"
                      "\t0 8 speed \"km h\" Double Private\n"
                      "\t1 4 gear - Int None 1 6 -1 2\n"
                      "\t2 8 linked\n"
                      "\t0x3 8 f4 m Double4 IO_In\n"
                      "Ext.Read:\n"
                      "\t4 Car.v\n"
                      "\t0 speed\n"
                      "Ext.Write:\n"
                      "\t5 Car.Pedal\n"
                      "Ext.Param:\n"
                      "\t0 TestRun Ext.Gain 2 1 0.5\n"
                      "\t1 TestRun Ext.Map 3 2 0\n"
                      "Ext.Param.1.Default:\n"
                      "\t1\n\t2\n\t3\n";

TEST_F(RMATest, TheFileDeclaresLinksAndRegisters)
{
    double v = 4, pedal = 0;
    DDefDouble(nullptr, "Car.v", "m/s", &v, DDictPlace_None);
    DDefDouble(nullptr, "Car.Pedal", "", &pedal, DDictPlace_DM);
    ASSERT_EQ(load(ExtFile), 0);
    EXPECT_EQ(TT.NewIds, std::vector<int>{7});
    EXPECT_EQ(TT.Prefixes, DDLines{"RMA.Ext"});
    ASSERT_EQ(RMA_GetModelCount(), 1);
    tRMAModel *m = RMA_GetModel(0);
    EXPECT_STREQ(m->Name, "Ext");
    EXPECT_EQ(m->Version, 3);
    EXPECT_EQ(m->State, 0);
    ASSERT_EQ(m->MaxQuant, 5);

    tRMAQuant *speed = m->Quants[0];
    EXPECT_STREQ(speed->Name, "RMA.Ext.speed");
    EXPECT_EQ(speed->Roles, RMARole_DDict | RMARole_Read);
    tDDictEntry *e = DDictGetEntry("RMA.Ext.speed");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Var, &speed->Value);
    EXPECT_STREQ(e->Unit, "km h");
    EXPECT_EQ(e->DVAPlace, DDictPlace_Private);

    tDDictEntry *g = DDictGetEntry("RMA.Ext.gear");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->Type, DDict_Int);
    EXPECT_EQ(g->Flags, 1u); // attribute
    EXPECT_EQ(g->nStates, 6);
    EXPECT_EQ(g->FirstState, -1);
    EXPECT_EQ(g->GetFunc(g->Var), 2.0); // initial value
    EXPECT_EQ(m->Quants[1]->Size, 4);

    EXPECT_TRUE(DDictEntryIsFaked(m->Quants[2]->Entry)); // linked only
    EXPECT_EQ(m->Quants[2]->Size, 8);
    EXPECT_EQ(DDictGetEntry("RMA.Ext.f4")->Flags, uint32_t(DDictFlag_Double4));
    EXPECT_EQ(m->Quants[4]->Entry, DDictGetEntry("Car.v")); // the name as written
    EXPECT_EQ(m->Quants[4]->Roles, RMARole_Read);
    EXPECT_EQ(m->Quants[5]->Roles, RMARole_Write);

    ASSERT_EQ(m->MaxParam, 1);
    EXPECT_STREQ(m->Params[0]->Key, "Ext.Gain");
    int n = 0;
    double *vec = InfoParam_GetVec(m->Params[1]->Param, &n);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(vec[2], 3.0);
    EXPECT_EQ(InfoParam_GetVec(m->Params[0]->Param, &n)[1], 0.5);

    // Once per program run.
    EXPECT_EQ(RMA_Param_Get(SimParam), -1);
    EXPECT_EQ(RMA_GetModelCount(), 1);

    // Clean-up undeclares what the models provided.
    RMA_Cleanup();
    EXPECT_EQ(TT.Deleted, 1);
    EXPECT_NE(e->Var, nullptr);
    EXPECT_EQ(e->GetFunc(e->Var), 0.0);
}

TEST_F(RMATest, UnknownTypesAndPlacesAreWarnedAndReplaced)
{
    ASSERT_EQ(load("Topology:\n\tM 1\nM.DDict:\n\t0 4 a - Quad None\n\t1 4 b - Quad None 0 3\n"
                   "\t2 8 c - Double Elsewhere\n"),
              0);
    EXPECT_EQ(warnings(), (DDLines{"1: Def VK Dict('RMA.M.a'): Invalid type 'Quad'",
                                   "1: Def VK Dict('RMA.M.b'): Invalid type 'Quad'",
                                   "1: Def VK Dict('RMA.M.c'): Invalid DVAPlace 'Elsewhere'"}));
    EXPECT_EQ(DDictGetEntry("RMA.M.a")->Type, DDict_Double);
    EXPECT_EQ(DDictGetEntry("RMA.M.b")->Type, DDict_Long);
    EXPECT_EQ(DDictGetEntry("RMA.M.c")->DVAPlace, DDictPlace_None);
}

TEST_F(RMATest, MalformedLinesEndTheReading)
{
    // the refusals name the key of the line and the file
    const std::string where = ", file '" + Dir + "/Data/Config/ExtQ'";
    struct {
        const char *body;
        std::string error;
    } cases[] = {
        {"M.DDict:\n\tx 8 a\n",
         "1: Failed to read quantity for model M: 'x 8 a', key 'M.DDict'" + where},
        {"M.DDict:\n\t0 8 a m\n",
         "1: Failed to read quantity for model M: '0 8 a m', key 'M.DDict'" + where},
        {"M.DDict:\n\t0 8 a\n\t0 8 b\n",
         "1: Failed to read quantity for model M: '0 8 b', key 'M.DDict'" + where},
        {"M.Write:\n\t-1 a\n",
         "1: Failed to read quantity for model M: '-1 a', key 'M.Write'" + where},
        {"M.Param:\n\t0 NoSuchFile k 1 1 0\n",
         "1: Failed to read parameter for model M: '0 NoSuchFile k 1 1 0', key 'M.Param'" + where},
    };
    for (auto &c : cases) {
        RMA_Cleanup();
        EXPECT_EQ(load(std::string("Topology:\n\tM 1\n") + c.body), -1) << c.body;
        EXPECT_EQ(errors(), DDLines{c.error});
    }
    RMA_Cleanup();
    EXPECT_EQ(load("Topology:\n\tM 1\nM.Param:\n\t0 TestRun k 2 2 0\n"), -1);
    DDLines e = errors();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_NE(e[0].find("'M.Param.0.Default', file '"), std::string::npos) << e[0];
}

// The numbers of the file's lines are read as the parameter readers take them: a whole number
// may be written with a point or an exponent ("2.0", "1e1"), a number with a tail is none.
TEST_F(RMATest, LineNumbersAreNumbersAsTheReadersTakeThem)
{
    const std::string where = ", file '" + Dir + "/Data/Config/ExtQ'";
    struct {
        const char *body;
        std::string error; // "" read
        int id = 0, index = 0, nStates = 0;
    } rows[] = {
        {"Topology:\n\tM 1e1\nM.DDict:\n\t2.0 4 g - Int None 0 3.0 -1\n", "", 10, 2, 3},
        {"Topology:\n\tM 1\nM.DDict:\n\t1e1 8.0 h - Int None 0 0x4 0\n", "", 1, 10, 4},
        {"Topology:\n\tM 2x\n", "1: Failed to read external model 'M 2x', key 'Topology'" + where},
        {"Topology:\n\tM 1\nM.DDict:\n\t0 8 g - Int None 0 3x 0\n",
         "1: Failed to read quantity for model M: '0 8 g - Int None 0 3x 0', key 'M.DDict'" +
             where},
        {"Topology:\n\tM 1\nM.Param:\n\t0 TestRun k 1 1 0.5s\n",
         "1: Failed to read parameter for model M: '0 TestRun k 1 1 0.5s', key 'M.Param'" + where},
    };
    for (auto &r : rows) {
        RMA_Cleanup();
        EXPECT_EQ(load(r.body), r.error.empty() ? 0 : -1) << r.body;
        EXPECT_EQ(errors(), r.error.empty() ? DDLines{} : DDLines{r.error}) << r.body;
        if (!r.error.empty()) continue;
        const tRMAModel *m = RMA_GetModelCount() == 1 ? RMA_GetModel(0) : nullptr;
        if (m == nullptr || m->MaxQuant != r.index || m->Quants[r.index] == nullptr) {
            ADD_FAILURE() << "no slot " << r.index << ": " << r.body;
            continue;
        }
        EXPECT_EQ(m->Id, r.id) << r.body;
        EXPECT_EQ(m->Quants[r.index]->Entry->nStates, r.nStates) << r.body;
    }
}

TEST_F(RMATest, AWrongFileIdentIsAFailure)
{
    file("Data/Config/Bad", "#INFOFILE1.1 (UTF-8) - Do not remove this line!\n"
                            "FileIdent = Vantorix-TestRun 1\n");
    InfoSetStr(SimParam, "RMA.ExternalQuantities", "Bad");
    RMA_SetTransport(&TestTransport);
    EXPECT_EQ(RMA_Param_Get(SimParam), -1);
    EXPECT_EQ(errors().size(), 1u);
    EXPECT_EQ(RMA_GetModelCount(), 0);
}

// ---- exchange ----

class RMAExchange : public RMATest {
  protected:
    void SetUp() override
    {
        RMATest::SetUp();
        DDefDouble(nullptr, "Car.v", "m/s", &V, DDictPlace_None);
        ASSERT_EQ(load("Topology:\n\tM 9\nM.Version = 2\n"
                       "M.DDict:\n"
                       "\t0 8 a - Double None\n"
                       "\t1 4 b - Int None\n"
                       "\t2 4 c - Double None\n" // carried as float
                       "M.Read:\n"
                       "\t4 Car.v\n"),
                  0);
        M = RMA_GetModel(0);
    }
    tRMAModel *M = nullptr;
    double V = 0;
};

TEST_F(RMAExchange, ReceivedValuesReachTheQuantitiesUntilTheVersionDisagrees)
{
    unsigned char data[16];
    double a = 1.5;
    int32_t b = 7;
    float c = 0.25f;
    memcpy(data, &a, 8);
    memcpy(data + 8, &b, 4);
    memcpy(data + 12, &c, 4);
    TT.Inbox.push_back(message(RMAMsg_Values, 0, data, 16));
    RMA_In();
    EXPECT_EQ(TT.Polls, 1);
    EXPECT_EQ(DDictGetEntry("RMA.M.a")->GetFunc(DDictGetEntry("RMA.M.a")->Var), 1.5);
    EXPECT_EQ(DDictGetEntry("RMA.M.b")->GetFunc(DDictGetEntry("RMA.M.b")->Var), 7.0);
    EXPECT_EQ(DDictGetEntry("RMA.M.c")->GetFunc(DDictGetEntry("RMA.M.c")->Var), 0.25);

    int32_t b2 = 9;
    TT.Inbox.push_back(message(RMAMsg_Value, 1, &b2, 4));
    TT.Inbox.push_back(message(RMAMsg_Version, 5));
    TT.Inbox.push_back(message(RMAMsg_Value, 1, &b, 4)); // ignored: transfer disabled
    RMA_In();
    EXPECT_EQ(M->State, -1);
    EXPECT_EQ(warnings(), DDLines{"0: RMA client M: model version mismatch (expected 2, got 5). "
                                  "Data transfer disabled."});
    EXPECT_EQ(DDictGetEntry("RMA.M.b")->GetFunc(DDictGetEntry("RMA.M.b")->Var), 9.0);
    TT.Sent.clear();
    RMA_Out(); // a disabled model is skipped
    EXPECT_TRUE(TT.Sent.empty());

    TT.Inbox.push_back(message(RMAMsg_Version, 2));
    TT.Inbox.push_back(message(RMAMsg_Value, 1, &b, 4));
    RMA_In();
    EXPECT_EQ(M->State, 1);
    EXPECT_EQ(DDictGetEntry("RMA.M.b")->GetFunc(DDictGetEntry("RMA.M.b")->Var), 7.0);

    // Indices outside the slots and messages shorter than a value are ignored.
    RMA_CommMsgDispatch(message(RMAMsg_Value, 40, &b, 4).data(), M);
    RMA_CommMsgDispatch(message(RMAMsg_Value, 0, &b, 4).data(), M);
    EXPECT_EQ(DDictGetEntry("RMA.M.a")->GetFunc(DDictGetEntry("RMA.M.a")->Var), 1.5);
}

TEST_F(RMAExchange, OutputSendsRunsOfChangedValuesAndDirectAccessMarks)
{
    RMA_Out(); // everything is zero: nothing changed
    EXPECT_TRUE(TT.Sent.empty());

    tDDictEntry *a = DDictGetEntry("RMA.M.a"), *b = DDictGetEntry("RMA.M.b");
    a->SetFunc(2.5, a->Var);
    b->SetFunc(3, b->Var);
    V = 12;
    RMA_Out();
    // Slots 0 and 1 in one run; slot 3 is missing, so slot 4 starts another message.
    ASSERT_EQ(TT.Sent.size(), 2u);
    const auto &m1 = TT.Sent[0].Bytes;
    EXPECT_EQ(TT.Sent[0].Kind, RMAMsg_Values);
    EXPECT_EQ(m1.size(), 8u + 8 + 4);
    EXPECT_EQ(m1[3], RMAMsg_Values);
    EXPECT_EQ(at<int32_t>(m1, 4), 0);
    EXPECT_EQ(at<double>(m1, 8), 2.5);
    EXPECT_EQ(at<int32_t>(m1, 16), 3);
    const auto &m2 = TT.Sent[1].Bytes;
    EXPECT_EQ(at<int32_t>(m2, 4), 4);
    EXPECT_EQ(at<double>(m2, 8), 12.0);

    // Unchanged values are not sent again; a direct-access write marks its slot.
    TT.Sent.clear();
    RMA_Out();
    EXPECT_TRUE(TT.Sent.empty());
    b->DVALastCycle = 100;
    RMA_Out();
    ASSERT_EQ(TT.Sent.size(), 2u);
    EXPECT_EQ(TT.Sent[0].Kind, RMAMsg_Values);
    EXPECT_EQ(at<int32_t>(TT.Sent[0].Bytes, 4), 1);
    EXPECT_EQ(TT.Sent[1].Kind, RMAMsg_DVAMarks);
    EXPECT_EQ(TT.Sent[1].Bytes.size(), 12u);
    EXPECT_EQ(at<uint32_t>(TT.Sent[1].Bytes, 4), 0u);      // block of slots 0..31
    EXPECT_EQ(at<uint32_t>(TT.Sent[1].Bytes, 8), 1u << 1); // slot 1
    TT.Sent.clear();
    RMA_Out();
    EXPECT_TRUE(TT.Sent.empty());
}

TEST_F(RMAExchange, ChangedParametersAreSentOnce)
{
    RMA_Cleanup();
    ASSERT_EQ(load("Topology:\n\tP 1\nP.Param:\n\t3 TestRun P.Gain 2 1 0.5\n"), 0);
    RMA_ParamsTriggerUpdate();
    RMA_Out();
    ASSERT_EQ(TT.Sent.size(), 1u);
    const auto &m = TT.Sent[0].Bytes;
    EXPECT_EQ(TT.Sent[0].Kind, RMAMsg_Params);
    ASSERT_EQ(m.size(), 4u + 8 + 16);
    EXPECT_EQ(at<int32_t>(m, 4), 3);
    EXPECT_EQ(at<int32_t>(m, 8), 16);
    EXPECT_EQ(at<double>(m, 12), 0.5);
    EXPECT_EQ(at<double>(m, 20), 0.5);
    TT.Sent.clear();
    RMA_ParamsTriggerUpdate(); // unchanged
    RMA_Out();
    EXPECT_TRUE(TT.Sent.empty());
    double nv[2] = {1, 2};
    InfoParam_SetVec(RMA_GetModel(0)->Params[3]->Param, nv, 0);
    RMA_ParamsTriggerUpdate();
    RMA_Out();
    ASSERT_EQ(TT.Sent.size(), 1u);
    EXPECT_EQ(at<double>(TT.Sent[0].Bytes, 20), 2.0);
}

TEST_F(RMAExchange, LongRunsAreSplitAtTheMessageLimit)
{
    RMA_Cleanup();
    std::string body = "Topology:\n\tL 1\nL.DDict:\n";
    for (int i = 0; i < 600; i++)
        body += "\t" + std::to_string(i) + " 8 q" + std::to_string(i) + " - Double None\n";
    ASSERT_EQ(load(body), 0);
    tRMAModel *m = RMA_GetModel(0);
    for (int i = 0; i < 600; i++) m->Quants[i]->Value.d = i + 1;
    RMA_Out();
    ASSERT_EQ(TT.Sent.size(), 2u);
    EXPECT_EQ(TT.Sent[0].Bytes.size(), 8u + 8 * 513); // 4112 bytes at most
    EXPECT_EQ(at<int32_t>(TT.Sent[1].Bytes, 4), 513);
    EXPECT_EQ(at<double>(TT.Sent[1].Bytes, 8), 514.0);
    EXPECT_EQ(TT.Sent[1].Bytes.size(), 8u + 8 * 87);
}

// A provided quantity of place Private that a client drives by direct access: the model's
// value is overwritten where the module passes it through direct access, and the slot goes out
// marked.
TEST_F(RMAExchange, DirectAccessOverwritesAProvidedPrivateQuantity)
{
    RMA_Cleanup();
    ASSERT_EQ(load("Topology:\n\tD 1\nD.DDict:\n\t0 8 p - Double Private\n"), 0);
    tDDictEntry *p = DDictGetEntry("RMA.D.p");
    ASSERT_TRUE(p);
    DVA_SetDeltaT(0.001);
    DVA_SetTime(1.0, 1000);
    ASSERT_EQ(DVA_WriteRequest("RMA.D.p", 0, -1, 0, 0, 42, nullptr), 0);
    double v = 1;
    TT.Inbox.push_back(message(RMAMsg_Value, 0, &v, 8));
    RMA_In();
    EXPECT_EQ(p->GetFunc(p->Var), 42.0);
    RMA_Out();
    ASSERT_EQ(TT.Sent.size(), 2u);
    EXPECT_EQ(at<double>(TT.Sent[0].Bytes, 8), 42.0);
    EXPECT_EQ(TT.Sent[1].Kind, RMAMsg_DVAMarks);
    EXPECT_EQ(at<uint32_t>(TT.Sent[1].Bytes, 8), 1u);
    DVA_ReleaseQuant("*");
}

} // namespace
