// Tests of the GPU-sensor clients: registration and the table limit, result buffers of the
// client types, error reports, the connect request, the mapping of clients to sensor clusters
// with the checks of their parameters and the configuration message, the job timing in
// accelerated and real-time mode, and the initialisation schedules.
#include "tests/core/sim/SimCore_Zid_TestUtil.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoParam.h"
#include "core/rt/SysTime.h"
#include "core/store/DStore.h"
#include "infofile/Info.h"

#include <arpa/inet.h>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace sczid;

namespace {

using Strings = std::vector<std::string>;

// Works on the sensor table without a connected client: messages are handed to the evaluation as
// byte arrays, and the client numbers in the records are made up.
class SimCoreGPUSensor_Table : public CoreMsgTest {
  protected:
    // A registered record of the type with a result buffer of size bytes.
    tGPUSensor *withBuffer(int id, int type, uint64_t size)
    {
        // Port and client number are derived from the id, so that several records in one test stay
        // distinct: id 2 gets port 11022 and client 102.
        EXPECT_EQ(SimCore_GPUSensor_Register("host", 11020 + id, id, 100 + id, type), 0);
        tGPUSensor *g = SimCore_GPUSensor_GetGPUSensorByID(id);
        // Both sizes are set before SimCore_GPUSensor_ZidBufConfig, so that the buffer is
        // configured with them.
        SimCore_GPUSensor_SetBufSize(g, size);
        SimCore_GPUSensor_SetMaxMsgSize(g, size);
        EXPECT_EQ(SimCore_GPUSensor_ZidBufConfig(), 0);
        infos();
        return g;
    }
    // Makes a message 1009 of exactly len bytes by padding the header with fill, so that the last
    // stored byte tells which result is in the buffer. The evaluation returns 0 for a result it
    // stored and 1 for one it refused; len must not be smaller than the header.
    static int result(tGPUSensor *g, int len, char fill)
    {
        Bytes m = anim(1009);
        m.resize(size_t(len), fill);
        return SimCore_GPUSensor_ZidMsg_Eval(m.data(), len, g->ZidID);
    }
};

TEST_F(SimCoreGPUSensor_Table, SixtyFifthRegistrationIsRefusedReregistrationKeepsTheRecord)
{
    for (int i = 0; i < GPUSensor_MaxInst; i++)
        ASSERT_EQ(SimCore_GPUSensor_Register("hostA", 12000 + i, i, 200 + i, GPUSensor_None), 0);
    // The table is full, so a new id on a new host gets 1 and an error, and the count of records
    // does not change.
    EXPECT_EQ(SimCore_GPUSensor_Register("hostB", 13000, 99, 300, GPUSensor_None), 1);
    EXPECT_EQ(errors(), Strings{"GPUSensor: Max. no. of GPU Sensors (64) is exceeded."});
    EXPECT_EQ(nGPUSensors, GPUSensor_MaxInst);

    // Same id and host: the same record, now with the new client.
    EXPECT_EQ(SimCore_GPUSensor_Register("hostA", 12005, 5, 555, GPUSensor_CameraRSI), 0);
    // The record was found by id and host although the table is full, so a returning client needs
    // no free place.
    EXPECT_EQ(nGPUSensors, GPUSensor_MaxInst);
    EXPECT_EQ(GPUSensors[5].ZidID, 555);
    EXPECT_EQ(GPUSensors[5].Type, GPUSensor_CameraRSI);
    EXPECT_EQ(GPUSensors[5].State, GPUSensor_Unused);
    EXPECT_TRUE(logged("A555:hostA.5 registered (port 12005)"));
}

TEST_F(SimCoreGPUSensor_Table, CameraResultsStartAtTheBufferStartFreeSpaceResultsFillIt)
{
    tGPUSensor *cam = withBuffer(1, GPUSensor_CameraRSI, 1000);
    // The camera type gets 4 bytes on top of the 1000 asked for; the free-space type below gets
    // exactly 1000.
    EXPECT_EQ(cam->BufSize, 1004u);
    for (int k = 0; k < 3; k++) {
        // No job is started in this test, so the state that goes with an awaited result is set by
        // hand in each round.
        cam->State = GPUSensor_Processing;
        ASSERT_EQ(result(cam, 1000, char('a' + k)), 0);
        EXPECT_EQ(cam->State, GPUSensor_Buffering);
        // A complete result leaves the write position at the start, and the next one overwrites
        // it. Appending would need 3000 bytes after three rounds, far more than the 1004
        // available.
        EXPECT_EQ(cam->BufPtr, cam->Buf);
        EXPECT_EQ(cam->Buf[999], 'a' + k);
    }

    tGPUSensor *fs = withBuffer(2, GPUSensor_FSpacePlus, 1000);
    EXPECT_EQ(fs->BufSize, 1000u); // no room added for this type
    fs->State = GPUSensor_Processing;
    // Partial results are collected for this type: the first 500 of 1000 bytes leave the state at
    // Processing, and the next 500 fill the buffer and switch it to Buffering.
    ASSERT_EQ(result(fs, 500, 'x'), 0);
    EXPECT_EQ(fs->State, GPUSensor_Processing);
    ASSERT_EQ(result(fs, 500, 'y'), 0);
    EXPECT_EQ(fs->State, GPUSensor_Buffering);

    // A result that does not fit is refused; so are results of unknown clients.
    SimCore_GPUSensor_JobFinished(fs);
    // The job before was finished first, so the size alone is the reason for the refusal: 1001
    // bytes do not fit into 1000.
    EXPECT_EQ(result(fs, 1001, 'z'), 1);
    EXPECT_EQ(errors(), Strings{"GPUSensor 2: Result msg corrupted."});
    Bytes m = anim(1009, {1, 2});
    EXPECT_EQ(SimCore_GPUSensor_ZidMsg_Eval(m.data(), int(m.size()), 4242), 1);
    // The dispatcher leaves a result it cannot store to the caller.
    EXPECT_EQ(eval(1, anim(1009, Bytes(2000, 0)), fs->ZidID), -1);
    errors();
}

TEST_F(SimCoreGPUSensor_Table, ErrorReportsNearMinusSixtyAreWarnings)
{
    ASSERT_EQ(SimCore_GPUSensor_Register("h", 1, 1, 77, GPUSensor_USonicRSI), 0);
    Bytes w = anim(1008);
    // The report holds the code as a 16-bit number in host byte order, followed by the text. A
    // code of -65 still gives a warning, while the -70 below gives an error.
    addHost<int16_t>(w, -65);
    addText(w, "echo weak");
    EXPECT_EQ(eval(1, w, 77), 0);
    EXPECT_EQ(warnings(), Strings{"USonicRSI: echo weak (-65)"});
    Bytes e = anim(1008);
    addHost<int16_t>(e, -70);
    e.insert(e.end(), {'n', 'o', 'n', 'e'}); // unterminated: cut at the message end
    EXPECT_EQ(eval(1, e, 77), 0);
    EXPECT_EQ(errors(), Strings{"USonicRSI: none (-70)"});
}

TEST_F(SimCoreGPUSensor_Table, RegistrationMessageNamesTheVideoStreamClient)
{
    // Message 1003 holds the sensor id in one byte, the port as a 32-bit number in host byte
    // order, the host name and, if present, a text for the client type. The text VDS leads to the
    // camera type.
    Bytes m = {5};
    addHost<int32_t>(m, 2210);
    addText(m, "gpu1");
    addText(m, "VDS");
    ASSERT_EQ(eval(1, anim(1003, m), 31), 0);
    tGPUSensor *g = SimCore_GPUSensor_GetGPUSensorByZidID(31);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->ID, 5);
    EXPECT_EQ(g->Port, 2210);
    EXPECT_STREQ(g->Hostname, "gpu1");
    EXPECT_EQ(g->Type, GPUSensor_CameraRSI);

    Bytes m2 = {6};
    addHost<int32_t>(m2, 2211);
    addText(m2, "gpu2"); // no second text
    ASSERT_EQ(eval(1, anim(1003, m2), 32), 0);
    // Leaving out the second text is allowed: the record is made all the same, and its type stays
    // open until a cluster is mapped to it.
    EXPECT_EQ(SimCore_GPUSensor_GetGPUSensorByZidID(32)->Type, GPUSensor_None);
    infos();
}

// ---- schedules ----

class SimCoreGPUSensor_Sched : public CoreMsgTest {
  protected:
    tInfo *Params = nullptr;
    void SetUp() override
    {
        CoreMsgTest::SetUp();
        Params = InfoNew();
        // Values set outside the tests have to go, because INISCHED takes precedence over the
        // parameter.
        unsetenv("INISCHED");
        unsetenv("INISCHED_JOBLIMIT");
    }
    void TearDown() override
    {
        // The variable must be gone before the parameters are read once more, or it would choose
        // the schedule again.
        unsetenv("INISCHED");
        SimCore_GPUSensor_GetParams(nullptr); // back to the defaults
        InfoDelete(Params);
        CoreMsgTest::TearDown();
    }
    // n assigned clients on one host.
    void assigned(int n, const char *host = "gpuhost")
    {
        for (int i = 0; i < n; i++) {
            ASSERT_EQ(SimCore_GPUSensor_Register(host, 100 + i, i + 1, 50 + i, GPUSensor_RadarRSI),
                      0);
            // No cluster is mapped in these tests, so the state that makes a client a candidate
            // for the schedule is set by hand.
            GPUSensors[nGPUSensors - 1].State = GPUSensor_Assigned;
        }
        infos();
    }
    // Counts the clients the schedule has let go but not yet seen ready, which is IniSchedState 1.
    // A waiting client has 0, and one that has become ready after its release has 2.
    int released() const
    {
        int n = 0;
        for (int i = 0; i < nGPUSensors; i++) n += GPUSensors[i].IniSchedState == 1;
        return n;
    }
};

TEST_F(SimCoreGPUSensor_Sched, PerHostScheduleKeepsTheJobLimit)
{
    InfoSetStr(Params, "GPUSensor.IniSched", "bogo2");
    // The limit is looked up by host name, so it must name the host that assigned uses by default.
    InfoSetStr(Params, "GPUSensor.JobLimit.gpuhost", "2");
    SimCore_GPUSensor_GetParams(Params);
    assigned(5);
    // Follows the registration of the clients and returns 1 when a schedule is active, 0 when
    // there is none.
    ASSERT_EQ(SimCore_GPUSensor_InitScheduling(Params), 1);

    SimCore_GPUSensor_Schedule();
    EXPECT_EQ(released(), 2);
    SimCore_GPUSensor_Schedule(); // nobody ready: nobody more
    EXPECT_EQ(released(), 2);
    GPUSensors[0].State = GPUSensor_Ready;
    SimCore_GPUSensor_Schedule();
    // Client 0 has become ready and gives up its place, and the client at index 2 moves up.
    // Indexes 1 and 2 are now the released ones, so the count stays at the limit of 2.
    EXPECT_EQ(GPUSensors[0].IniSchedState, 2);
    EXPECT_EQ(GPUSensors[2].IniSchedState, 1);
    EXPECT_EQ(released(), 2);
    EXPECT_EQ(SimCore_GPUSensor_AllReady(), 0);
    for (int k = 1; k < 5; k++) GPUSensors[k].State = GPUSensor_Ready;
    // Two calls are made because the last two clients can be released only when those at index 1
    // and 2 have given up their places.
    SimCore_GPUSensor_Schedule();
    SimCore_GPUSensor_Schedule();
    for (int k = 0; k < 5; k++) EXPECT_NE(GPUSensors[k].IniSchedState, 0) << k;
    EXPECT_EQ(SimCore_GPUSensor_AllReady(), 1);
}

TEST_F(SimCoreGPUSensor_Sched, EnvironmentChoosesTheSequentialScheduleOverTheParameter)
{
    InfoSetStr(Params, "GPUSensor.IniSched", "bogo2");
    // Must be set before SimCore_GPUSensor_GetParams, which reads both sources; the environment
    // wins, so bogo1 replaces bogo2.
    setenv("INISCHED", "bogo1", 1);
    SimCore_GPUSensor_GetParams(Params);
    assigned(3);
    ASSERT_EQ(SimCore_GPUSensor_InitScheduling(Params), 1);
    const double end0 = SimCore.AnimWaitEnd;
    // Gives the release something to extend the wait by; without it the deadline could stay at
    // end0.
    SimCore.AnimWaitTime = 5;

    // One client at a time, the next one when the released one is ready.
    SimCore_GPUSensor_Schedule();
    SimCore_GPUSensor_Schedule();
    EXPECT_GT(SimCore.AnimWaitEnd, end0); // a release extends the wait
    GPUSensors[0].State = GPUSensor_Ready;
    SimCore_GPUSensor_Schedule();
    // A release leaves State alone. It is the client that becomes ready later, which the next line
    // plays by hand.
    EXPECT_EQ(GPUSensors[1].State, GPUSensor_Assigned);
    GPUSensors[1].State = GPUSensor_Ready;
    SimCore_GPUSensor_Schedule();
    GPUSensors[2].State = GPUSensor_Ready;
    SimCore_GPUSensor_Schedule(); // past the table: the schedule ends
    SimCore_GPUSensor_Schedule();
    EXPECT_EQ(SimCore_GPUSensor_AllReady(), 1);

    // Unknown words leave the schedule off.
    setenv("INISCHED", "fastest", 1);
    SimCore_GPUSensor_GetParams(Params);
    EXPECT_TRUE(logged("INISCHED: Unknown algorithm 'fastest' (ignored)"));
    EXPECT_EQ(SimCore_GPUSensor_InitScheduling(Params), 0);
}

// A number switches the schedule as the parameter readers take a switch: a whole number, 0 off
// and another on, however written ("00" was refused, "1.0" too).
TEST_F(SimCoreGPUSensor_Sched, ANumberSwitchesTheScheduleAsTheReadersTakeOne)
{
    const struct {
        const char *text;
        int on;
    } rows[] = {{"00", 0}, {"0x0", 0}, {"1.0", 1}, {"2e0", 1}};
    for (const auto &r : rows) {
        InfoSetStr(Params, "GPUSensor.IniSched", r.text);
        // No client is registered here, so the result of SimCore_GPUSensor_InitScheduling depends
        // on the switch alone.
        SimCore_GPUSensor_GetParams(Params);
        EXPECT_EQ(SimCore_GPUSensor_InitScheduling(Params), r.on) << r.text;
        EXPECT_EQ(errors(), std::vector<std::string>{}) << r.text;
    }
}

// ---- with a ZID server ----

class SimCoreGPUSensor_Zid : public CoreZidTest {
  protected:
    int Id = 0;
    tZidClient *C = nullptr;
    std::string Dir;
    // The fixture owns both trees: cluster creates them and TearDown deletes those that are not
    // null. A test that deletes them itself must therefore set them back to null, and one that
    // calls cluster again must delete the old pair first.
    tInfo *Vhcl = nullptr;
    tInfo *Startup = nullptr;

    void SetUp() override
    {
        CoreZidTest::SetUp();
        C = client(&Id, "Zozur GPU sensor");
        ASSERT_TRUE(C);
        // mkdtemp writes the generated name over the X characters, so the template has to be a
        // writable array and not a string literal.
        char tmpl[] = "/tmp/vtx-gpusensor-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        Dir = tmpl;
        InfoParam_Init();
        // With FirstInit at 1 and no real start, SimCore_GPUSensor_New would map no cluster.
        SimCore.FirstInit = 0;
        AppStartInfo.ModelCheck = 0;
        // Points into the string itself, so Dir must not be changed while a test runs.
        SimCore.ProjectDir = Dir.data();
    }
    void TearDown() override
    {
        // The vehicle tree is bound to the parameter module, so the module is cleaned up before
        // the tree is deleted.
        InfoParam_Cleanup();
        if (Vhcl) InfoDelete(Vhcl);
        if (Startup) InfoDelete(Startup);
        SimCore.StartupInf = nullptr;
        std::filesystem::remove_all(Dir);
        CoreZidTest::TearDown();
    }

    // The vehicle file defines cluster 0 with the keys given; the start-up parameters map
    // instance 5 to it; the client registered as instance 5.
    void cluster(std::initializer_list<std::pair<const char *, const char *>> keys)
    {
        Vhcl = InfoNew();
        // A later pair replaces an earlier one with the same key. The test of the parameter errors
        // relies on this when it gives Reflections as 3 and then as 0.
        for (const auto &[k, v] : keys) InfoSetStr(Vhcl, k, v);
        // Vehicle is also the name in SensorClusterList below; through it the mapping finds the
        // tree with the cluster's keys.
        ASSERT_EQ(InfoParam_Bind(InfoParam_Str2FileId("Vehicle"), Vhcl), 0);
        Startup = InfoNew();
        InfoSetStr(Startup, "GPU.Sensor.N", "1");
        InfoSetStr(Startup, "GPU.Sensor.0.ID", "5");
        InfoSetStr(Startup, "GPU.Sensor.0.SensorClusterID", "0");
        InfoSetStr(Startup, "GPU.Sensor.0.SensorClusterList", "Vehicle");
        SimCore.StartupInf = Startup;
        // The client has to be registered before SimCore_GPUSensor_New, which fails for a mapped
        // instance without a record. The type is left open, so a later RadarRSI can only come from
        // the cluster.
        ASSERT_EQ(SimCore_GPUSensor_Register("localhost", 2210, 5, Id, GPUSensor_None), 0);
        infos();
    }
};

TEST_F(SimCoreGPUSensor_Zid, RadarClusterIsReadAndItsClientConfigured)
{
    cluster({{"SensorCluster.0.Type", "RadarRSI"},
             {"SensorCluster.0.CycleTime", "10"},
             {"SensorCluster.0.Reflections", "3"},
             {"SensorCluster.0.Latency", "0.01 0.02"},
             {"SensorCluster.0.HDF5OutPath", "Radar/%C/out.h5"},
             {"SensorCluster.0.Rse.MonitorID", "-42"}});
    ASSERT_EQ(SimCore_GPUSensor_New(), 0);
    tGPUSensor *g = SimCore_GPUSensor_GetGPUSensorByID(5);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->Type, GPUSensor_RadarRSI);
    EXPECT_EQ(g->NReflMax, 3);
    EXPECT_DOUBLE_EQ(g->Latency[1], 0.02);
    // The relative path is placed below the project directory, and %C becomes the name of the
    // cluster, here Cluster00. The directory is created as well, but not the file.
    const std::string out = Dir + "/Radar/Cluster00/out.h5";
    ASSERT_TRUE(g->HDF5OutPath);
    EXPECT_EQ(std::string(g->HDF5OutPath), out);
    EXPECT_TRUE(std::filesystem::is_directory(Dir + "/Radar/Cluster00"));

    auto got = recvUntil(C, [](const Msg &m) { return m.Channel == 1; });
    ASSERT_FALSE(got.empty());
    const auto &cfg = got.back().Data;
    ASSERT_EQ(cfg.size(), size_t(GPUSensor_CfgMsgLen));
    // Reads a 32-bit number in host byte order at a byte offset. The copy avoids access through a
    // pointer that may not be aligned.
    auto host32 = [&](int off) {
        int32_t v;
        memcpy(&v, cfg.data() + off, 4);
        return v;
    };
    EXPECT_EQ(cfg[1], GPUSensor_CfgMsgId);
    // The fixed offsets pin the layout of the message: its length at 12, the sensor type at 24,
    // the reflections at 296, the output path at 324 and the monitor id at 1176. Inserting a field
    // in front of one of them shifts it and fails here.
    EXPECT_EQ(host32(12), GPUSensor_CfgMsgLen);
    EXPECT_EQ(host32(24), GPUSensor_RadarRSI);
    EXPECT_EQ(host32(32), GPUSensor_DefaultSocket);
    EXPECT_EQ(host32(296), 3);
    EXPECT_EQ(host32(300), 1); // scattering on by default
    EXPECT_STREQ(reinterpret_cast<const char *>(cfg.data() + 324), out.c_str());
    // The monitor id -42 is accepted and sent unchanged, whereas -1 is refused in the test of the
    // parameter errors.
    EXPECT_EQ(host32(1176), -42);
    EXPECT_EQ(host32(1180), 2);
    EXPECT_EQ(host32(1188), -1);
    EXPECT_EQ(SimCore.RandomSeedUsed, 1u);
}

// The internal first initialisation maps nothing; a first start that is a real one (a test run
// named on the command line) maps as every later start does.
TEST_F(SimCoreGPUSensor_Zid, OnlyTheInternalFirstInitialisationSkipsTheMapping)
{
    cluster({{"SensorCluster.0.Type", "RadarRSI"},
             {"SensorCluster.0.CycleTime", "10"},
             {"SensorCluster.0.Reflections", "3"}});
    struct Case {
        int firstInit, realStart, mapped;
    };
    const auto realStart = SimCore.RealStart;
    // The pairs stand for the internal initialisation (1, 0), a first start that is real (1, 1)
    // and a later start (0, 1).
    for (const Case c : {Case{1, 0, 0}, Case{1, 1, 1}, Case{0, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << "FirstInit " << c.firstInit << ", RealStart "
                                        << c.realStart);
        tGPUSensor *g = SimCore_GPUSensor_GetGPUSensorByID(5);
        ASSERT_TRUE(g);
        // Set back in each round, because a type left over from the round before would pass for a
        // new mapping.
        g->Type = GPUSensor_None;
        SimCore.FirstInit = c.firstInit;
        SimCore.RealStart = c.realStart;
        ASSERT_EQ(SimCore_GPUSensor_New(), 0);
        // The type serves as evidence: it changes from None to RadarRSI only when the cluster was
        // mapped. The call itself returns 0 in both cases.
        EXPECT_EQ(g->Type == GPUSensor_RadarRSI, c.mapped != 0);
    }
    SimCore.FirstInit = 0;
    SimCore.RealStart = realStart;
}

TEST_F(SimCoreGPUSensor_Zid, ClusterParameterErrorsFailTheStart)
{
    // Each row spoils one parameter of an otherwise valid radar cluster, and the start must fail
    // with exactly that one error.
    struct Case {
        const char *key, *value, *error;
    } cases[] = {
        {"SensorCluster.0.Rse.MonitorID", "-1",
         "SensorCluster 0: Rse.MonitorID must have a positive value"},
        {"SensorCluster.0.Rse.WindowStyle", "Tiled",
         "SensorCluster 0: Rse.WindowStyle has invalid value \"Tiled\". Possible values are "
         "\"Fullscreen\" or \"Window\" "},
        {"SensorCluster.0.RaytracingTransparencyThreshold", "1.5",
         "SensorCluster 0: RaytracingTransparencyThreshold must not exceed 1.0"},
        {"SensorCluster.0.CycleControl", "Sometimes",
         "SensorCluster 0: CycleControl must be Internal or External"},
        {"SensorCluster.0.Reflections", "0",
         "SensorCluster 0: Reflections must have a positive non-zero value"},
        {"SensorCluster.0.ClientType", "Other", "SensorCluster 0: Invalid ClientType parameter!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        // Registers instance 5 anew in each round; as id and host are the same, this reuses the
        // record and the table does not grow.
        cluster({{"SensorCluster.0.Type", "RadarRSI"},
                 {"SensorCluster.0.CycleTime", "10"},
                 {"SensorCluster.0.Reflections", "3"},
                 {c.key, c.value}});
        EXPECT_EQ(SimCore_GPUSensor_New(), -1);
        EXPECT_EQ(errors(), Strings{c.error});
        // Unbound before it is deleted, so that the parameter module does not keep a pointer to a
        // freed tree. The pointers are then cleared, or TearDown would delete the trees a second
        // time.
        InfoParam_Bind(InfoParam_Str2FileId("Vehicle"), nullptr);
        InfoDelete(Vhcl);
        InfoDelete(Startup);
        Vhcl = Startup = nullptr;
        SimCore.StartupInf = nullptr;
    }

    // A mapped instance that never registered.
    cluster({{"SensorCluster.0.Type", "RadarRSI"}});
    // The client is registered as instance 5 but the mapping now asks for 6. The failed lookup and
    // the failed mapping each report an error.
    InfoSetStr(Startup, "GPU.Sensor.0.ID", "6");
    EXPECT_EQ(SimCore_GPUSensor_New(), -1);
    EXPECT_EQ(errors(), (Strings{"GPUSensor: Instance 6 has not registered with the SimProg\n",
                                 "SensorCluster: Could not get GPUSensor ID Mapping."}));
}

TEST_F(SimCoreGPUSensor_Zid, AcceleratedModeWaitsForADueResultUntilTheTimeOut)
{
    tInfo *p = InfoNew();
    InfoSetStr(p, "GPUSensor.Timeout_s", "0.3");
    // The time-out is kept by the module, so the parameters can be deleted right away.
    SimCore_GPUSensor_GetParams(p);
    InfoDelete(p);
    ASSERT_EQ(SimCore_GPUSensor_Register("localhost", 2210, 1, Id, GPUSensor_LidarRSI), 0);
    infos();
    tGPUSensor *g = &GPUSensors[0];
    g->State = GPUSensor_Ready;
    // The state is set to Ready first, because the restart counts the clients that take part in
    // the run.
    SimCore_GPUSensor_Restart();
    ASSERT_EQ(nGPUSensorsUsed, 1);
    SimCore.State = SimCore.NextState = SCState_Simulate;
    SimCore.DeltaT = 0.001;
    SimCore.Time = 10;
    SimCore.CycleNo = 100;

    // The result arrives while the cycle waits: it is handed to the sensor model.
    static int extracted;
    // The counters and the client pointer are static because the lambdas are passed as plain
    // function pointers and cannot capture locals. Static variables keep their values, so they are
    // reset by hand.
    extracted = 0;
    // Stands in for the sensor model: it counts the result and finishes the job, which brings the
    // sensor back to Ready.
    SimCore_GPUSensor_SetResBufExtr(GPUSensor_LidarRSI, [](tGPUSensor *gs) {
        extracted++;
        SimCore_GPUSensor_JobFinished(gs);
        return 0;
    });
    EXPECT_EQ(SimCore_GPUSensor_JobStarted(g, 0, 0), GPUSensor_Processing);
    // The handler drains what arrived; the client's messages wake the wait.
    static int calls;
    static tZidClient *peer;
    calls = 0;
    peer = C;
    // The handler is called again and again while the sync waits. In the first two calls it sends
    // a message from the client, so that the next wait has something to wake it; in the third it
    // sets Buffering, which ends the wait and triggers the extraction.
    SimCore_GPUSensor_Sync([] {
        char buf[64];
        int ch, len, from;
        // Empties the queue completely and drops the contents, as the messages serve just to wake
        // the wait.
        while (ZidsGetAppMsgFrom(&ch, buf, int(sizeof buf), &len, &from) != 0) {
        }
        if (++calls == 3)
            GPUSensors[0].State = GPUSensor_Buffering; // as a result message does
        else
            ZidClientSendAppMsg(peer, 2, "wake", 4);
    });
    EXPECT_GE(calls, 3);
    EXPECT_EQ(extracted, 1);
    EXPECT_EQ(g->State, GPUSensor_Ready);
    EXPECT_EQ(errors(), Strings{});

    // A silent client holds the cycle about Timeout_s, then it is disabled and the run goes on.
    SimCore_GPUSensor_JobStarted(g, 0, 0);
    const double t0 = SysGetTime();
    // Without a handler nothing can change the state to Buffering, so the time-out is the one way
    // out of the wait. The lower bound of 0.29 leaves a little room below the 0.3 seconds set, and
    // there is no upper bound that a busy machine could break.
    SimCore_GPUSensor_Sync(nullptr);
    EXPECT_GE(SysGetTime() - t0, 0.29);
    EXPECT_EQ(g->State, GPUSensor_Disabled);
    // The disabled client no longer counts as used, so the run can go on without it.
    EXPECT_EQ(nGPUSensorsUsed, 0);
    Strings e = errors();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0], "GPUSensor A" + std::to_string(Id) + ":localhost.1: Timeout");
    // The extraction function is stored outside the test and is taken out again, so that no later
    // test calls this lambda.
    SimCore_GPUSensor_SetResBufExtr(GPUSensor_LidarRSI, nullptr);
}

TEST_F(SimCoreGPUSensor_Zid, RealTimeModeWarnsOnceThenCutsTheClientOffAndNoticesLostClients)
{
    VK_RT_active = 1;
    ASSERT_EQ(SimCore_GPUSensor_Register("localhost", 2210, 1, Id, GPUSensor_RadarRSI), 0);
    infos();
    tGPUSensor *g = &GPUSensors[0];
    g->State = GPUSensor_Ready;
    SimCore_GPUSensor_Restart();
    SimCore.State = SimCore.NextState = SCState_Simulate;
    SimCore.DeltaT = 0.001;
    SimCore.Time = 10;
    SimCore.CycleNo = 100;
    SimCore_GPUSensor_JobStarted(g, 0, 0);

    // The job began in cycle 100, and in 101 its result is overdue. The sync warns and changes the
    // state to ProcessingTooLong, so cycle 102 brings no second warning.
    SimCore.CycleNo = 101;
    SimCore_GPUSensor_Sync(nullptr);
    SimCore.CycleNo = 102;
    SimCore_GPUSensor_Sync(nullptr);
    Strings w = warnings();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0], "GPUSensor A" + std::to_string(Id) +
                        ":localhost.1: Cycle too long (CycleNo=101, Time=10.000).");
    EXPECT_EQ(g->State, GPUSensor_ProcessingTooLong);

    // Moves the start of the job back by five seconds, which spares the test the real wait.
    g->TimeJobStartWC = SysGetTime() - 5; // Timeout_s has passed
    SimCore_GPUSensor_Sync(nullptr);
    EXPECT_EQ(g->State, GPUSensor_Disabled);
    EXPECT_EQ(errors().size(), 1u);

    // A client that goes away while processing is disabled at the next check.
    g->State = GPUSensor_Processing;
    // A fresh start time rules out the time-out, so the lost connection is what disables the
    // client this time.
    g->TimeJobStartWC = SysGetTime();
    // The time-out above has already taken this client off the count. It is put back to 1, so that
    // the 0 at the end shows exactly one decrement; a second one would give -1.
    nGPUSensorsUsed = 1;
    Zid.Forget(C);
    ZidClientClose(C, 1);
    ASSERT_TRUE(Zid.CycleUntil([&] { return !ZidsClientUp(Id); }));
    SimCore_GPUSensor_Sync(nullptr);
    EXPECT_EQ(g->State, GPUSensor_Disabled);
    Strings e = errors();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_NE(e[0].find(": Connection lost"), std::string::npos);
    SimCore_GPUSensor_Sync(nullptr); // disabled once only
    EXPECT_EQ(nGPUSensorsUsed, 0);
}

TEST_F(SimCoreGPUSensor_Zid, VisualisationConfigurationListsAssignedRawSignalSensorsAbove127)
{
    // Two of the six records pass all conditions, 200 and 201. Each of the others misses just one,
    // so a dropped condition would let one more record into the message.
    struct R {
        int id, type, state, vis;
    } recs[] = {{200, GPUSensor_RadarRSI, GPUSensor_Ready, 1},
                {201, GPUSensor_LidarRSI, GPUSensor_Assigned, 1},
                {100, GPUSensor_RadarRSI, GPUSensor_Ready, 1},   // id too small
                {202, GPUSensor_CameraRSI, GPUSensor_Ready, 1},  // camera
                {203, GPUSensor_USonicRSI, GPUSensor_Unused, 1}, // not assigned
                {204, GPUSensor_USonicRSI, GPUSensor_Ready, 0}}; // no update asked
    for (const R &r : recs) {
        ASSERT_EQ(SimCore_GPUSensor_Register("h", 9000 + r.id, r.id, 600 + r.id, r.type), 0);
        GPUSensors[nGPUSensors - 1].State = r.state;
        SimCore_GPUSensor_UpdateVisualization(&GPUSensors[nGPUSensors - 1], (unsigned char)r.vis);
    }
    infos();
    SimCore_GPUSensor_SendVisClientCfg();
    auto got = drain(C, Id);
    ASSERT_EQ(got.size(), 1u);
    const auto &m = got[0].Data;
    // A head of 12 bytes is followed by 16 bytes for each listed sensor: 12 + 2 * 16 = 44. The
    // same 44 stands in the message at offset 4, and the number of sensors at offset 8.
    ASSERT_EQ(m.size(), 12u + 2 * 16);
    EXPECT_EQ(m[1], AnimMsg_VisClientCfg);
    int32_t v[3];
    memcpy(v, m.data() + 4, 8);
    EXPECT_EQ(v[0], 44);
    EXPECT_EQ(v[1], 2);
    // The first entry begins at offset 12 with the sensor id and has the port as its third number,
    // 9000 + 200 = 9200. The second entry follows 16 bytes later, at 28.
    memcpy(v, m.data() + 12, 12);
    EXPECT_EQ(v[0], 200);
    EXPECT_EQ(v[2], 9200);
    memcpy(v, m.data() + 28, 4);
    EXPECT_EQ(v[0], 201);
}

TEST_F(SimCoreGPUSensor_Zid, ConnectStepAsksTheProgramOnItsDefaultPortToReconnect)
{
    // Instance 3 of program instance 2 without a port listens on 11020 + 64 * 2 + 3.
    int ls = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(11151);
    int one = 1;
    // Allows the port to be bound again soon after an earlier run, while old connections on it are
    // still winding down.
    setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // A port in use says nothing about the code under test, so the test is skipped and does not
    // fail.
    if (bind(ls, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(ls, 4) != 0) {
        close(ls);
        GTEST_SKIP() << "port 11151 is taken";
    }
    tInfo *p = InfoNew();
    InfoSetStr(p, "GPU.Sensor.N", "1");
    InfoSetStr(p, "GPU.Sensor.0.ID", "3");
    InfoSetStr(p, "GPU.Sensor.0.Host", "127.0.0.1");
    // A port of 0 counts as not given, so the default is worked out: 11020 + 64 * 2 + 3 = 11151,
    // the port opened above.
    InfoSetStr(p, "GPU.Sensor.0.Port", "0");
    InfoSetStr(p, "VKInstance", "2");
    // The socket is already listening, so the system completes the connection from its backlog.
    // That lets the request go out before accept is called in this same thread.
    EXPECT_EQ(SimCore_GPUSensor_TriggerMovies(p), 0);
    EXPECT_EQ(nGPUSensorsMin, 1);
    InfoDelete(p);

    pollfd pf{ls, POLLIN, 0};
    // The limit of three seconds turns a request that does not come into a failure; a bare accept
    // would block for good.
    ASSERT_EQ(poll(&pf, 1, 3000), 1);
    int s = accept(ls, nullptr, nullptr);
    ASSERT_GE(s, 0);
    char line[600] = "";
    std::string text;
    // TCP may deliver the line in pieces, so the text is gathered until the newline arrives or the
    // other side closes.
    while (text.find('\n') == std::string::npos) {
        pollfd q{s, POLLIN, 0};
        ASSERT_EQ(poll(&q, 1, 3000), 1);
        ssize_t n = read(s, line, sizeof line);
        if (n <= 0) break;
        // Uses the count returned by read, since the buffer is not terminated by it.
        text.append(line, size_t(n));
    }
    close(s);
    close(ls);
    // With 0 as the search position rfind looks at the beginning only, so this tests for a prefix.
    EXPECT_EQ(text.rfind("Reconnect ", 0), 0u) << text;
    EXPECT_NE(text.find(" 0 " + std::to_string(ZidsGetPid()) + "\n"), std::string::npos) << text;
    warnings();
}

} // namespace
