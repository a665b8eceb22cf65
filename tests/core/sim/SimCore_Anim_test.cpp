// Tests of the animation and instrument messages and the animation-client wait: the table
// limit, the vehicle's messages kept across starts, messages that are sent but not kept, the
// records in the result info, commands that spare the GPU sensors, the road-geometry file name,
// and the list and deadline of the clients a start waits for.
#include "tests/core/sim/SimCore_Zid_TestUtil.h"

#include "core/dict/DataDict.h"
#include "core/store/DStore.h"
#include "infofile/Info.h"

#include <cstdlib>

using namespace sczid;

namespace {

using Strings = std::vector<std::string>;
using U8 = std::vector<unsigned char>;

// Builds a four-byte message: a zero byte, the id in byte 1, then the sequence number with its
// high byte first, so animMsg(20, 100) is {0, 20, 0, 100}. The sequence number makes messages with
// the same id distinguishable when their order is compared.
U8 animMsg(int id, int seq)
{
    return U8{0, (unsigned char)id, (unsigned char)(seq >> 8), (unsigned char)seq};
}

// Takes the id from byte 1 of the data, so the id argument and the id inside the message cannot
// differ. The vector needs at least two bytes, which is why the length test calls
// SimCore_Anim_PublishMsg directly.
int publish(const U8 &m)
{
    return SimCore_Anim_PublishMsg(m[1], m.data(), int(m.size()));
}

class SimCoreAnim_Clients : public CoreZidTest {
  protected:
    int Id = 0;
    tZidClient *C = nullptr;
    void SetUp() override
    {
        CoreZidTest::SetUp();
        C = client(&Id, "viewer");
        // A fatal failure here keeps googletest from running the test body, which uses C without
        // checking it.
        ASSERT_TRUE(C);
    }
};

TEST_F(SimCoreAnim_Clients, TheHundredAndFirstMessageIsRefusedTheFirstHundredStayForLateClients)
{
    for (int i = 0; i < Anim_MaxMsgs; i++) ASSERT_EQ(publish(animMsg(20, i)), 0);
    // The full table refuses the message with -1 and one logged error, and the drain below still
    // counts Anim_MaxMsgs messages.
    EXPECT_EQ(publish(animMsg(20, 100)), -1);
    EXPECT_EQ(errors(), Strings{"Maximal number of movie messages reached (1)"});
    EXPECT_EQ(count(drain(C, Id), ""), Anim_MaxMsgs); // every one reached the client once

    int lateId = 0;
    tZidClient *late = client(&lateId, "late viewer");
    ASSERT_TRUE(late);
    // The late client connected after the messages were published, so it depends on this replay.
    // The comparison by index then shows that the publishing order is kept.
    SimCore_Anim_SendMsgs(lateId);
    auto got = drain(late, lateId);
    ASSERT_EQ(got.size(), size_t(Anim_MaxMsgs));
    for (int i = 0; i < Anim_MaxMsgs; i++) EXPECT_EQ(got[size_t(i)].Data, animMsg(20, i));
}

TEST_F(SimCoreAnim_Clients, AKeptVehiclePublishesItsMessagesAgainInTheirOrder)
{
    // Ids 12, 11 and 90 count as the vehicle's and 20 does not, hence the count of 3. They are
    // published out of numeric order, so a table sorted by id would fail the checks of got[0] and
    // got[1].
    ASSERT_EQ(publish(animMsg(12, 1)), 0);
    ASSERT_EQ(publish(animMsg(20, 2)), 0); // not the vehicle's
    ASSERT_EQ(publish(animMsg(11, 3)), 0);
    ASSERT_EQ(publish(animMsg(90, 4)), 0);
    EXPECT_EQ(SimCore_Anim_GetVhclMsgCount(), 3);

    // The next start keeps the vehicle: its messages come first, from the vehicle table.
    SimCore_Anim_InvalidateMsgs();
    // Throws away what the first round sent, so that got holds just the messages of the second
    // start.
    drain(C, Id);
    // Puts the vehicle's three messages back into the emptied general table and sends them. The
    // message with id 30 goes behind them, which makes 3 + 1 = 4.
    SimCore_Anim_PublishMsgs_Vhcl();
    ASSERT_EQ(publish(animMsg(30, 5)), 0);
    auto got = drain(C, Id);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].Data, animMsg(12, 1));
    EXPECT_EQ(got[1].Data, animMsg(11, 3));
    EXPECT_EQ(got[2].Data, animMsg(90, 4));
    EXPECT_EQ(got[3].Data, animMsg(30, 5));
    EXPECT_EQ(SimCore_Anim_GetMsgCount(), 4);

    // A vehicle read again forgets them.
    SimCore_Anim_InvalidateMsgs_Vhcl();
    // The general table is emptied too, so that the count of 0 depends on what
    // SimCore_Anim_PublishMsgs_Vhcl puts back from the cleared vehicle table.
    SimCore_Anim_InvalidateMsgs();
    SimCore_Anim_PublishMsgs_Vhcl();
    EXPECT_EQ(SimCore_Anim_GetMsgCount(), 0);
}

TEST_F(SimCoreAnim_Clients, CommandsToVisualisationClientsSpareTheGpuSensors)
{
    int gpuId = 0;
    tZidClient *gpu = client(&gpuId, "Zozur");
    ASSERT_TRUE(gpu);
    ASSERT_EQ(SimCore_GPUSensor_Register("gpuhost", 11021, 1, gpuId, GPUSensor_None), 0);
    infos();

    // The target -1 stands for the visualisation clients as a group; a client id instead addresses
    // that one client, and then a GPU sensor does get the command.
    SimCore_Anim_SendCmd(AnimCmd_GeoComplete, -1);
    auto got = drain(C, Id);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Data, (U8{0, 10, AnimCmd_GeoComplete}));
    EXPECT_TRUE(drain(gpu, gpuId).empty());

    SimCore_Anim_SendCmd(AnimCmd_GeoComplete, gpuId); // one client
    EXPECT_EQ(drain(gpu, gpuId).size(), 1u);
    EXPECT_TRUE(drain(C, Id).empty());
}

TEST_F(SimCoreAnim_Clients, InstrumentsMessageIsKeptAndResentOnChannel5)
{
    const U8 panel{0, 0, 'p', 'a', 'n', 'e', 'l'};
    // The refused message must not reach the client either: the drain after both calls finds one
    // message.
    EXPECT_EQ(SimCore_Instr_PublishMsg(1, panel.data(), int(panel.size())), -1);
    EXPECT_EQ(errors(), Strings{"Unknown instruments message id 1"});
    ASSERT_EQ(SimCore_Instr_PublishMsg(0, panel.data(), int(panel.size())), 0);
    auto got = drain(C, Id);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Channel, 5);

    // A panel greeting with id 1000 gets it again once a test run is named.
    static char name[] = "Examples/Brake";
    char *saved = SimCore.TestRunName;
    SimCore.TestRunName = name;
    // Hands message 1000 on channel 5 to the dispatcher as if client Id had sent it. The panel
    // message then arrives again without a new publish.
    ASSERT_EQ(eval(5, anim(1000), Id), 0);
    SimCore.TestRunName = saved;
    got = drain(C, Id);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Data, panel);
}

TEST_F(SimCoreAnim_Clients, RoadGeometryFileIsNamedAfterHostTestRunAndInstance)
{
    tInfo *startup = InfoNew();
    InfoSetStr(startup, "GeoFName", "");
    InfoSetStr(startup, "MasterPort", "4711");
    InfoSetStr(startup, "VKInstance", "2");
    SimCore.StartupInf = startup;
    static char host[] = "rig7", tr[] = "Dir/Test";
    char *savedHost = SimCore.HostName, *savedTr = SimCore.TestRunName;
    SimCore.HostName = host;
    SimCore.TestRunName = tr;

    SimCore_Anim_SendRoadGeoInfo(0);
    InfoDelKey(startup, "MasterPort"); // without a master port nothing is sent
    SimCore_Anim_SendRoadGeoInfo(0);
    auto got = drain(C, Id);
    ASSERT_EQ(got.size(), 1u);
    // The expected message is a zero byte, the message id and two zero-terminated texts, file name
    // and master port. The name joins host, test run without its directory, and instance: rig7,
    // Dir/Test and 2 give rig7_Test_2.roadgeo.
    U8 want{0, AnimMsg_RoadGeoInfo};
    for (const char *t : {"rig7_Test_2.roadgeo", "4711"}) {
        want.insert(want.end(), t, t + strlen(t));
        want.push_back(0);
    }
    EXPECT_EQ(got[0].Data, want);

    SimCore.HostName = savedHost;
    SimCore.TestRunName = savedTr;
    // The global goes back to null before the info is deleted, so that nothing can reach the freed
    // data through it.
    SimCore.StartupInf = nullptr;
    InfoDelete(startup);
}

TEST_F(SimCoreAnim_Clients, AClientThatWaitsAndGoesAwayNoLongerHoldsTheStart)
{
    simCore.LogFlags[SCLog_AnmWait] = 1;
    SimCore_AnmWait_Register(Id);
    SimCore_AnmWait_Register(Id); // listed once
    EXPECT_EQ(SimCore_AnmWait_NoneRegistered(), 0);
    // One call must undo both registrations; a list with a double entry would still hold the start
    // here.
    SimCore_AnmWait_Deregister(Id);
    EXPECT_EQ(SimCore_AnmWait_NoneRegistered(), 1);

    SimCore_AnmWait_Register(Id);
    Zid.Forget(C);
    ZidClientClose(C, 1);
    // The connection is lost for the server only after some cycles, so the test waits for that
    // before it asks again. No Deregister call is made this time.
    ASSERT_TRUE(Zid.CycleUntil([&] { return !ZidsClientUp(Id); }));
    EXPECT_EQ(SimCore_AnmWait_NoneRegistered(), 1);
    EXPECT_TRUE(logged("' purged (connection lost)"));
}

// ---- without clients ----

class SimCoreAnim_Alone : public CoreMsgTest {};

TEST_F(SimCoreAnim_Alone, DeadlineOnlyMovesLater)
{
    VK_RT_active = 1; // "now" is Time.WC
    SimCore.AnimWaitEnd = 0;
    SimCore.TimeWC = 10;
    // The deadline becomes the later of the old one and now plus the seconds given: 10 + 2.5 =
    // 12.5, then 11 + 1 = 12 changes nothing, then 11 + 3 = 14 moves it.
    SimCore_AnmWait_ExtendTimeout(2.5);
    EXPECT_DOUBLE_EQ(SimCore.AnimWaitEnd, 12.5);
    SimCore.TimeWC = 11;
    SimCore_AnmWait_ExtendTimeout(1);
    EXPECT_DOUBLE_EQ(SimCore.AnimWaitEnd, 12.5);
    SimCore_AnmWait_ExtendTimeout(3);
    EXPECT_DOUBLE_EQ(SimCore.AnimWaitEnd, 14.0);
    SimCore_AnmWait_Reset();
    EXPECT_EQ(SimCore.AnimWaitEnd, 0);
}

TEST_F(SimCoreAnim_Alone, PublishedMessagesAreRecordedInTheResultInfoSensorMessagesAreNotKept)
{
    DDictInit();
    VKTh_Init();
    // Set before DStoreInit, so that the store works without a thread of its own and the records
    // can be read straight after publishing.
    VKTh_AttribSet(VKTh_DStore, VKTh_Attr_MultiThread, 0);
    DStoreInit();
    SimCore.DStore = DStoreCreate();
    ASSERT_TRUE(SimCore.DStore);
    SimCore.Time = 1.25;

    const U8 vhcl{0, 11, 1, 2, 3};
    const U8 sensor{0, 48, 9};
    ASSERT_EQ(publish(vhcl), 0);
    // Recording and keeping are separate: the message with id 48 gets the next record number, 1,
    // and the class Sensor, while the message table stays at one entry.
    ASSERT_EQ(publish(sensor), 0);
    EXPECT_EQ(SimCore_Anim_GetMsgCount(), 1); // the sensor message is not kept

    tInfo *info = DStoreGetInfo(SimCore.DStore);
    ASSERT_TRUE(info);
    EXPECT_STREQ(iGetStrOpt(info, "Anim.Msg.0.Time", ""), "1.25");
    EXPECT_STREQ(iGetStrOpt(info, "Anim.Msg.0.Class", ""), "Anim");
    EXPECT_STREQ(iGetStrOpt(info, "Anim.Msg.0.Id", ""), "11");
    EXPECT_STREQ(iGetStrOpt(info, "Anim.Msg.1.Class", ""), "Sensor");
    EXPECT_STREQ(iGetStrOpt(info, "Anim.Msg.1.Id", ""), "48");
    void *data = nullptr;
    uint32_t size = 0;
    // On success InfoGetBin returns 0 and hands over a buffer that the caller has to free.
    ASSERT_EQ(InfoGetBin(&data, &size, info, "Anim.Msg.0.Data"), 0);
    EXPECT_EQ(U8(static_cast<unsigned char *>(data), static_cast<unsigned char *>(data) + size),
              vhcl);
    free(data);

    DStoreDelete(SimCore.DStore);
    SimCore.DStore = nullptr;
    DStoreUninit();
    DDictUninit();
    VKTh_Cleanup();
}

TEST_F(SimCoreAnim_Alone, MessagesOfImpossibleLengthAreRefused)
{
    const U8 tiny{0};
    EXPECT_EQ(SimCore_Anim_PublishMsg(20, tiny.data(), 1), -1);
    // One byte over the limit, as the counterpart to the message above that is too short to hold
    // an id in byte 1.
    std::vector<unsigned char> huge(Anim_MaxMsgLen + 1, 0);
    EXPECT_EQ(SimCore_Anim_PublishMsg(20, huge.data(), int(huge.size())), -1);
    EXPECT_EQ(errors().size(), 2u);
    EXPECT_EQ(SimCore_Anim_GetMsgCount(), 0);
}

} // namespace
