// The XCP master's storage of DAQ samples against the stand-in slave (the example ECU): the
// measurement file per ECU read back by the tests' MDF reader, with and without the writer's
// control thread; manual save control; the last samples at a terminated measurement; the
// data storage's stop before the test run; the DAQ control thread's ring; no allocation per
// cycle while storing.
#include "tests/cosim/xcp/VK_XCP_TestUtil.h"

#include "tests/common/LockCount_TestUtil.h"
#include "tests/common/XcpDemoEcu_TestUtil.h"
#include "tests/core/store/MdfReader.h"

#include "core/dict/DataDict.h"
#include "core/rt/SysTime.h"
#include "core/rt/VKThread.h"
#include "core/store/DStore.h"
#include "cosim/xcp/XCP_Store.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <thread>

namespace {

class XcpStorage : public XcpMasterFixture, public ::testing::WithParamInterface<int> {
  protected:
    std::unique_ptr<XcpSlave> Slave;

    void SetUp() override
    {
        XcpMasterFixture::SetUp();
        TestThread = std::this_thread::get_id();
        // the writer's control thread on or off, as the parameter says
        xcpstore_Cleanup();
        VKTh_AttribSet(VKTh_XCP, VKTh_Attr_MultiThread, GetParam());
        ASSERT_EQ(xcpstore_Init(), 0);
    }
    void TearDown() override
    {
        Hold = 0;
        XcpMasterFixture::TearDown();
        if (Slave) Slave->Stop();
    }
    // The set-up of a file held where its name is built (xcpstore_ExpandPath = heldPath): 1 the
    // next name built by another thread than the test's (the DAQ control thread's set-up, or the
    // writer's thread) waits, 2 waiting, 0 released.
    static inline std::atomic<int> Hold{0};
    static inline std::thread::id TestThread;
    static const char *heldPath(const char *templ, const char *(*extra)(int, int *))
    {
        int armed = 1;
        if (std::this_thread::get_id() != TestThread && Hold.compare_exchange_strong(armed, 2))
            while (Hold.load() == 2) usleep(1000);
        return expandPath(templ, extra);
    }
    void demo(bool realEvents = false)
    {
        XcpSlaveConfig c = DemoEcu::config(true, 0);
        c.RunEvents = realEvents;
        Slave = std::make_unique<XcpSlave>(c);
        DemoEcu::install(*Slave);
        ASSERT_TRUE(Slave->Start());
        exampleEcuFiles();
    }
    fs::path params(const tKeys &more = {})
    {
        tKeys k = {{"ECU.0.SaveMode", "plain"}, {"ECU.0.SaveFile", (Dir / "%e_%s").string()}};
        k.insert(k.end(), more.begin(), more.end());
        return xcpParameters(true, Slave->Port(), k);
    }
    bool running() { return ecu().SessionStatus == XCPSS_Running; }
    bool event10ms()
    {
        const double before = quant("XCP.DemoECU.M.Counter");
        Slave->Trigger(0);
        return runUntil([&] { return quant("XCP.DemoECU.M.Counter") != before; }, 1.0);
    }
    // The counters the next n 10 ms events made, in order.
    std::vector<int> counters(int n)
    {
        std::vector<int> seen;
        for (int i = 0; i < n && event10ms(); i++) seen.push_back((int)quant("XCP.DemoECU.M.Counter"));
        return seen;
    }
    // Started and measuring; the counters the 10 ms events made, in order.
    std::vector<int> measure(int events)
    {
        if (start(params()) != 0) return {};
        for (int held = 0; held < 3000 && cycle() != 0; held++) usleep(1000);
        if (!running()) return {};
        return counters(events);
    }
    // Started under manual control, measuring, resumed by the GUI: the counter of the first event
    // after the resume (-1 when it did not get there).
    int measureManualResumed()
    {
        if (start(params({{"ECU.0.SaveCtrl", "manual"}})) != 0) return -1;
        for (int held = 0; held < 3000 && cycle() != 0; held++) usleep(1000);
        if (!running() || guiMsg(0x4700) != 0 || !event10ms()) return -1;
        return (int)quant("XCP.DemoECU.M.Counter");
    }
    // The GUI's message id with ECU 0.
    static int guiMsg(uint32_t id)
    {
        const uint8_t m[12] = {'X', 'C', 'P', 'x', (uint8_t)(id >> 24), (uint8_t)(id >> 16), (uint8_t)(id >> 8),
                               (uint8_t)id, 0, 0, 0, 0};
        return VK_XCP_ZidMsg_Eval(2, (const char *)m, 12);
    }
    // Between two rows of a test: the master started anew, the slave gone.
    void nextRow()
    {
        VK_XCP_Cleanup();
        ASSERT_EQ(VK_XCP_Init(), 0);
        Slave->Stop();
        Slave.reset();
    }
    tXCPStore *writer() { return ecu().Storage != nullptr ? (tXCPStore *)ecu().Storage->Writer : nullptr; }
    // The file of the ECU after the master let go of it.
    mdfread::File endAndRead(const std::string &name = "DemoECU_001.mf4")
    {
        VK_XCP_TestRun_End();
        VK_XCP_End();
        return mdfread::Read((Dir / name).string());
    }
};

INSTANTIATE_TEST_SUITE_P(Threads, XcpStorage, ::testing::Values(0, 1),
                         [](const auto &i) { return i.param ? "ControlThread" : "Inline"; });

// One channel group per DAQ list with the values the slave sent: the counter of the 10 ms list
// in every record, one record per event, the time channel rising.
TEST_P(XcpStorage, TheMeasurementFileHoldsWhatTheSlaveSent)
{
    demo();
    const std::vector<int> seen = measure(20);
    ASSERT_EQ(seen.size(), 20u);
    const int nDaq = ecu().nPgmDAQ;
    const std::string a2lName = ecu().A2lFName;
    const mdfread::File f = endAndRead();
    ASSERT_TRUE(f.Problems.empty()) << f.Problems.front();
    EXPECT_TRUE(f.Finalized());
    ASSERT_EQ((int)f.Groups.size(), nDaq);
    const mdfread::Group &g = f.Groups[0];
    const mdfread::Channel *counter = g.Find("Counter");
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(g.Src.Name, a2lName);
    // the samples the master had before the first counter it showed, then one per event
    ASSERT_GE(g.CycleCount, seen.size());
    const uint64_t first = g.CycleCount - seen.size();
    for (size_t k = 0; k < seen.size(); k++) EXPECT_EQ(g.Int(*counter, first + k), seen[k]) << k;
    // the simulation time as the master channel, a big-endian double as the header holds it,
    // one step of 1 ms or more between the events (a cycle or more each)
    const mdfread::Channel *time = g.Find("DAQ.0.Time");
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->Type, 2);
    EXPECT_EQ(time->DataType, 5);
    auto seconds = [&](uint64_t k) {
        std::vector<uint8_t> b = g.Raw(*time, k);
        std::reverse(b.begin(), b.end());
        double v;
        memcpy(&v, b.data(), 8);
        return v;
    };
    for (uint64_t k = first + 1; k < g.CycleCount; k++) {
        EXPECT_GE(seconds(k) - seconds(k - 1), 0.001 - 1e-9) << k;
        EXPECT_LT(seconds(k), TimeGlobal) << k;
    }
    EXPECT_TRUE(problems().empty()) << problems()[0];
}

// The result file of the run with the ECU's streams as measurement channels (SaveCtrl dstore):
// an MDF 4.1 file of the data storage with the simulation time, begun and ended as the core does
// it (the end asks the XCP master to flush and waits for it, then closes the file).
struct ResultFile {
    tDStoreFile *F = nullptr;
    double Time = 0;
    static int toolClose(tDStoreFile *, int wait)
    {
        VK_XCP_DStoreStop();
        for (int i = 0; wait && i < 1000 && VK_XCP_DStoreSync() == 0; i++) SysSleep(0.01);
        return 0;
    }
    explicit ResultFile(const fs::path &path)
    {
        DStoreInit();
        DStoreSetToolID("vtx-test");
        DStoreSetToolVersion("1.0");
        DStoreSetDeltaT(0.001);
        F = DStoreCreate();
        DStoreSetFormat(F, "mdf4.1");
        DStoreSetPath(F, path.c_str());
        DStoreSetToolCloseHook(F, toolClose);
        DDefDouble(nullptr, "Time", "s", &Time, DDictPlace_None);
        DDictSelectionReset();
        DDictSelect("Time");
        DStoreAddChannel(F, 1000, 0);
        DStoreSelectionComplete(F);
        SimCore.DStore = F;
    }
    ~ResultFile()
    {
        SimCore.DStore = nullptr;
        DStoreDelete(F);
        DStoreUninit();
    }
    void end()
    {
        DStoreSaveEnd(F, 0);
        for (int i = 0; i < 10000 && DStoreActive(F); i++) SysSleep(0.001);
    }
};

// The physical value of a time channel in record k: its raw value (a big-endian double or
// unsigned integer) through its linear conversion (offset, factor); NAN for another kind.
double timeValue(const mdfread::Group &g, const mdfread::Channel &c, uint64_t k)
{
    double raw;
    if (c.DataType == 5) {
        std::vector<uint8_t> b = g.Raw(c, k);
        std::reverse(b.begin(), b.end());
        memcpy(&raw, b.data(), 8);
    } else if (c.DataType == 1) {
        raw = (double)g.Int(c, k);
    } else {
        return NAN;
    }
    if (c.Conv.Pos == 0) return raw;
    return c.Conv.Type == 1 && c.Conv.Val.size() == 2 ? c.Conv.Val[0] + c.Conv.Val[1] * raw : NAN;
}

const mdfread::Channel *masterChannel(const mdfread::Group &g)
{
    for (const mdfread::Channel &c : g.Channels)
        if (c.Type == 2) return &c;
    return nullptr;
}

// A STIM list is stamped by the master with the host's microseconds, whatever the time-stamp
// unit of the ECU: its group keeps the time of the file's DAQ groups. Paced as a run in real time
// (simulation time and wall clock the host's), for ECUs that count in 10 us (as 10 us, or as ticks
// of 10 of a unit of 1 us) and in 1 ms on a clock of their own, with the samples stamped in simulation time or by the ECU (its time as a double
// or as raw ticks), with the ECU's clock asked at the start or not, and the STIM list sent before
// the first DAQ sample: every STIM record's time lies in the cycle that sent it, every DAQ
// record's between its event and the cycle that took it (give or take the ECU's tick and the
// clock's answer on its way), both counted from the DAQ start in simulation time (in the run's
// result file, SaveCtrl dstore, from the file's start). An ECU whose clock is not asked has its
// DAQ records counted from its first sample (the master takes it for the start), which the STIM
// list sent before it leaves as it is. The STIM group's time-stamp channel holds the host's
// seconds also where the simulation time is the group's time.
TEST_P(XcpStorage, StimRecordsKeepTheTimeOfTheDAQRecords)
{
    struct Case {
        const char *What;
        int Unit;                   // the ECU's time-stamp unit (XCP's code: 4 10 us, 6 1 ms)
        const char *Source, *Type;  // TimestampSource, TimeChannel_DT
        bool Clock;                 // the ECU's clock asked (GET_DAQ_CLOCK)
        bool Result = false;        // into the result file (SaveCtrl dstore), from its start
        int Ticks = 1;              // units per count of the ECU's stamps (TIMESTAMP_TICKS)
    };
    const Case cases[] = {{"10 us, stamped by the ECU", 4, "ECU", "double", true},
                          {"10 ticks of 1 us, stamped by the ECU", 3, "ECU", "double", true, false, 10},
                          {"1 ms, stamped by the ECU, raw ticks", 6, "ECU", "uint32", true},
                          {"10 us, stamped by the ECU, its clock not asked", 4, "ECU", "double", false},
                          {"1 ms, stamped in simulation time", 6, "VK", "double", true},
                          {"10 us, stamped in simulation time, raw ticks", 4, "VK", "uint32", true},
                          {"10 us, stamped by the ECU, into the result file", 4, "ECU", "double", true, true}};
    struct Span {
        double Lo, Hi; // simulation time [s]
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        std::unique_ptr<ResultFile> result;
        if (c.Result) result = std::make_unique<ResultFile>(Dir / "run.mf4");
        XcpSlaveConfig sc = DemoEcu::config(true, 0);
        sc.RunEvents = false;
        sc.TsUnit = c.Unit;
        sc.TsTicks = c.Ticks;
        sc.ClockAhead = 1000.5; // the ECU's clock is not the host's
        Slave = std::make_unique<XcpSlave>(sc);
        DemoEcu::install(*Slave);
        ASSERT_TRUE(Slave->Start());
        exampleEcuFiles();
        const double tick = c.Unit == 6 ? 1e-3 : 1e-5;
        const bool simTime = strcmp(c.Source, "VK") == 0;
        const std::string stamps = std::to_string(c.Ticks) + " SIZE_DWORD " +
                                   (c.Unit == 3 ? "UNIT_1US" : c.Unit == 4 ? "UNIT_10US" : "UNIT_1MS");
        const fs::path xcp = params({{"ECU.0.TimestampSource", c.Source},
                                     {"ECU.0.TimeChannel_DT", c.Type},
                                     {"ECU.0.DAQ.Timestamp", stamps},
                                     {"ECU.0.SaveCtrl", c.Result ? "dstore" : "auto"}});
        if (!c.Clock) {
            std::ifstream in(xcp);
            std::string text(std::istreambuf_iterator<char>(in), {});
            const size_t at = text.find("\tGET_DAQ_CLOCK\n");
            ASSERT_NE(at, std::string::npos);
            text.erase(at, strlen("\tGET_DAQ_CLOCK\n"));
            std::ofstream(xcp) << text;
        }
        const double t0 = SysGetTime();
        struct LoopStart {
            double Saved = simCore.LoopStartTimeUTC;
            ~LoopStart() { simCore.LoopStartTimeUTC = Saved; }
        } loopStart;
        simCore.LoopStartTimeUTC = 1.7e9; // the main loop began at t0
        Span cycleSpan{};
        auto paced = [&] {
            TimeGlobal = SimCore.TimeWC = SysGetTime() - t0;
            cycleSpan.Lo = TimeGlobal;
            VK_XCP_In();
            const int calc = VK_XCP_Calc();
            VK_XCP_Out(0);
            SimCore.CycleCount++;
            cycleSpan.Hi = SysGetTime() - t0;
            usleep(1000);
            return calc;
        };
        ASSERT_EQ(start(xcp), 0);
        for (int held = 0; held < 3000 && paced() != 0; held++) {}
        ASSERT_TRUE(running());
        ASSERT_GE(ecu().nPgmDAQ, 3);
        ASSERT_EQ(ecu().PgmDAQ[2].Direction, XCPDir_STIM);
        const double resultStart = TimeGlobal; // in simulation time
        if (c.Result) {
            DStoreSetStartTime(simCore.LoopStartTimeUTC + resultStart);
            ASSERT_EQ(DStoreSaveBegin(result->F, 0, -1), 0);
        }
        std::vector<Span> sends;          // the cycles that sent the STIM list
        std::map<int, Span> samples;      // by counter: from the event to the cycle that took it
        double sentAt = ecu().PgmDAQ[2].SentHost, counter = quant("XCP.DemoECU.M.Counter"), trigger = NAN;
        for (int i = 0; i < 2000 && samples.size() < 8; i++) {
            if (!sends.empty() && std::isnan(trigger) && i % 10 == 0) {
                trigger = SysGetTime() - t0;
                Slave->Trigger(0);
            }
            paced();
            if (ecu().PgmDAQ[2].SentHost != sentAt) {
                sentAt = ecu().PgmDAQ[2].SentHost;
                sends.push_back(cycleSpan);
            }
            if (quant("XCP.DemoECU.M.Counter") != counter) {
                counter = quant("XCP.DemoECU.M.Counter");
                samples[(int)counter] = {trigger, cycleSpan.Hi};
                trigger = NAN;
            }
        }
        ASSERT_EQ(samples.size(), 8u);
        ASSERT_GE(sends.size(), 8u);
        ASSERT_EQ(ecu().TimestampSim, simTime ? 1 : 0);
        // the time's zero in simulation time: the DAQ start, or the result file's start
        const double zero = c.Result ? resultStart : ecu().DAQStartTime - (simTime ? 0.0 : t0);
        if (c.Result) result->end();
        const mdfread::File f = endAndRead(c.Result ? "run.mf4" : "DemoECU_001.mf4");
        ASSERT_TRUE(f.Problems.empty()) << f.Problems.front();
        const mdfread::Group *daqGroup = nullptr, *stimGroup = nullptr;
        for (const mdfread::Group &g : f.Groups) {
            if (g.Find("Counter") != nullptr) daqGroup = &g;
            if (g.Find("VehSpeed") != nullptr) stimGroup = &g;
        }
        ASSERT_TRUE(daqGroup != nullptr && stimGroup != nullptr);
        const mdfread::Group &daq = *daqGroup, &stim = *stimGroup;
        const mdfread::Channel *daqTime = masterChannel(daq), *stimTime = masterChannel(stim),
                               *stimStamp = stim.Find("DAQ.2.Timestamp"), *count = daq.Find("Counter");
        ASSERT_TRUE(daqTime != nullptr && stimTime != nullptr && stimStamp != nullptr && count != nullptr);
        EXPECT_EQ(stimTime->Name, simTime ? "DAQ.2.Time" : "DAQ.2.Timestamp");

        const double eps = 1e-5; // the stamps' microsecond
        // The host clock's offset to the file's time is taken by two clock readings in a row at
        // the DAQ start, which a loaded machine (the sanitizer build beside other tests) may part
        // by some hundred microseconds: the STIM record's time within its cycle, that far.
        const double pairing = 5e-4;
        ASSERT_GE(stim.CycleCount, sends.size());
        for (size_t k = 0; k < sends.size(); k++) {
            const double t = timeValue(stim, *stimTime, k) + zero;
            EXPECT_GE(t, sends[k].Lo - pairing) << "STIM record " << k;
            EXPECT_LE(t, sends[k].Hi + pairing) << "STIM record " << k;
            // the host's seconds from the first send
            const double d = timeValue(stim, *stimStamp, k) - timeValue(stim, *stimStamp, 0);
            EXPECT_GE(d, sends[k].Lo - sends[0].Hi - eps) << "STIM record " << k;
            EXPECT_LE(d, sends[k].Hi - sends[0].Lo + eps) << "STIM record " << k;
        }
        // the ECU's tick, and the way of its clock's answer (the master takes the clock as it
        // sends its request)
        const double slack = tick + 0.005;
        ASSERT_EQ(daq.CycleCount, samples.size());
        const Span first = samples.begin()->second;
        const bool fromFirst = !c.Clock && !simTime;
        if (fromFirst) {
            EXPECT_NEAR(timeValue(daq, *daqTime, 0), 0.0, 1e-6) << "the first sample counts as the start";
        }
        for (uint64_t k = 0; k < daq.CycleCount; k++) {
            const auto taken = samples.find((int)daq.Int(*count, k));
            ASSERT_NE(taken, samples.end()) << "DAQ record " << k << ": a counter the slave did not send";
            const Span s = taken->second;
            const double t = timeValue(daq, *daqTime, k);
            EXPECT_GE(t, fromFirst ? s.Lo - first.Hi - slack : s.Lo - zero - slack) << "DAQ record " << k;
            EXPECT_LE(t, fromFirst ? s.Hi - first.Lo + slack : s.Hi - zero + slack) << "DAQ record " << k;
        }
        EXPECT_TRUE(problems().empty()) << problems()[0];
        ASSERT_NO_FATAL_FAILURE(nextRow());
        result.reset();
        fs::remove(Dir / (c.Result ? "run.mf4" : "DemoECU_001.mf4"));
    }
}

// An ECU's time stamp counts in ticks of TIMESTAMP_TICKS units: with 10 ticks of 1 us (and 1 for
// the contrast) the stored time of its samples, read by the MDF reader through the conversion
// the file gives the time-stamp channel, advances by 10 us (1 us) per count of the stamp, whether
// stored as the ECU's time in seconds or as raw counts. The stamps are the slave's clock set by
// hand before each event; the stamp's quantity names the unit of one count.
TEST_P(XcpStorage, StoredTimesAdvanceByTheTicksOfACount)
{
    struct Case {
        int Ticks;
        const char *Type; // TimeChannel_DT
        const char *Unit; // of the quantity XCP.DemoECU.DAQ.0.Timestamp
    };
    const Case cases[] = {{1, "double", "us"}, {1, "uint32", "us"}, {10, "double", "10us"}, {10, "uint32", "10us"}};
    const uint32_t counts[] = {1000, 1003, 1010, 1110, 101110};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.Ticks) + " ticks, " + c.Type);
        XcpSlaveConfig sc = DemoEcu::config(true, 0);
        sc.RunEvents = false;
        sc.TsTicks = c.Ticks;
        Slave = std::make_unique<XcpSlave>(sc);
        DemoEcu::install(*Slave);
        ASSERT_TRUE(Slave->Start());
        exampleEcuFiles();
        const fs::path xcp = params({{"ECU.0.TimestampSource", "ECU"},
                                     {"ECU.0.TimeChannel_DT", c.Type},
                                     {"ECU.0.DAQ.Timestamp", std::to_string(c.Ticks) + " SIZE_DWORD UNIT_1US"}});
        ASSERT_EQ(start(xcp), 0);
        for (int held = 0; held < 3000 && cycle() != 0; held++) usleep(1000);
        ASSERT_TRUE(running());
        const tDDictEntry *stamp = DDictGetEntry("XCP.DemoECU.DAQ.0.Timestamp");
        ASSERT_NE(stamp, nullptr);
        EXPECT_STREQ(stamp->Unit, c.Unit);
        for (uint32_t n : counts) {
            Slave->SetClock(n);
            ASSERT_TRUE(event10ms());
            EXPECT_EQ(quant("XCP.DemoECU.DAQ.0.Timestamp"), n) << "the raw stamp";
        }
        const mdfread::File f = endAndRead();
        ASSERT_TRUE(f.Problems.empty()) << f.Problems.front();
        const mdfread::Group *daq = nullptr;
        for (const mdfread::Group &g : f.Groups)
            if (g.Find("Counter") != nullptr) daq = &g;
        ASSERT_NE(daq, nullptr);
        const mdfread::Channel *time = masterChannel(*daq);
        ASSERT_NE(time, nullptr);
        EXPECT_EQ(time->Name, "DAQ.0.Timestamp");
        ASSERT_EQ(daq->CycleCount, std::size(counts));
        for (size_t k = 1; k < std::size(counts); k++)
            EXPECT_NEAR(timeValue(*daq, *time, k) - timeValue(*daq, *time, k - 1),
                        (counts[k] - counts[k - 1]) * c.Ticks * 1e-6, 1e-9)
                << "record " << k;
        EXPECT_TRUE(problems().empty()) << problems()[0];
        ASSERT_NO_FATAL_FAILURE(nextRow());
        fs::remove(Dir / "DemoECU_001.mf4");
    }
}

// The file holds every counter the slave sent in the simulation phase, one more per record,
// whether the ECU's own file (in either layout of its data) or the result file's channels
// (whose end, the data storage's flush of the streams before the session's end, cut off the
// last sample): those of the start phase and those that come after the phase's end are left
// out, and none is stored twice. A session that ends right after the last event (no data
// object after the phase's end, which would write a sample still waiting for the next one to
// begin) holds the last sample too. So in both pacing modes: in real-time mode the start phase's
// and the end phase's samples were stored as well, standing in the result file before its time
// 0 and in the ECU's own after the run's end.
TEST_P(XcpStorage, EveryCounterSentInTheSimulationPhaseIsInTheFile)
{
    struct Case {
        const char *What, *SaveMode, *SaveCtrl, *File;
        size_t After; // data objects taken after the phase's end
    };
    const Case cases[] = {{"own file", "plain", "auto", "DemoECU_001.mf4", 2},
                          {"own file compressed", "zip", "auto", "DemoECU_001.mf4", 2},
                          {"own file ended at the last event", "plain", "auto", "DemoECU_001.mf4", 0},
                          {"result file", "plain", "dstore", "run.mf4", 2}};
    for (const int realTime : {0, 1}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.What) + (realTime ? ", real-time mode" : ", accelerated"));
            VK_RT_active = realTime;
            const bool dstore = strcmp(c.SaveCtrl, "dstore") == 0;
            std::unique_ptr<ResultFile> result;
            if (dstore) result = std::make_unique<ResultFile>(Dir / c.File);
            demo();
            SimCore.State = SCState_StartSim;
            ASSERT_EQ(start(params({{"ECU.0.SaveMode", c.SaveMode}, {"ECU.0.SaveCtrl", c.SaveCtrl}})), 0);
            for (int held = 0; held < 3000 && cycle() != 0; held++) usleep(1000);
            ASSERT_TRUE(running());
            ASSERT_EQ(counters(2).size(), 2u);
            SimCore.State = SCState_Simulate;
            if (dstore) {
                ASSERT_EQ(DStoreSaveBegin(result->F, 0, -1), 0);
            }
            std::vector<int> sent; // by the slave, while the file stores
            for (int i = 0; i < 6 && event10ms(); i++) {
                sent.push_back(Slave->U16(DemoEcu::Counter));
                if (dstore) {
                    result->Time = TimeGlobal;
                    DStorePutVec(result->F);
                }
            }
            ASSERT_EQ(sent.size(), 6u);
            for (size_t k = 1; k < sent.size(); k++) ASSERT_EQ(sent[k], sent[k - 1] + 1);
            SimCore.State = SCState_End;
            if (dstore) result->end();
            if (c.After > 0) {
                ASSERT_EQ(counters((int)c.After).size(), c.After);
            }
            VK_XCP_TestRun_End();
            VK_XCP_End();
            const mdfread::File f = mdfread::Read((Dir / c.File).string());
            ASSERT_TRUE(f.Problems.empty()) << f.Problems.front();
            const mdfread::Group *g = nullptr;
            for (const mdfread::Group &x : f.Groups)
                if (g == nullptr && x.Find("Counter") != nullptr) g = &x;
            ASSERT_NE(g, nullptr) << "the 10 ms list's group";
            ASSERT_FALSE(g->Blocks.empty());
            for (const mdfread::DataBlock &b : g->Blocks) EXPECT_EQ(b.Id, strcmp(c.SaveMode, "zip") == 0 ? "DZ" : "DT");
            EXPECT_EQ(storedCounters(f), sent);
            EXPECT_TRUE(problems().empty()) << problems()[0];
            ASSERT_NO_FATAL_FAILURE(nextRow());
            result.reset();
            fs::remove(Dir / c.File);
        }
    }
}

// A start that fails once the file is set up (here the ECU refuses the programming of its
// lists) leaves a file that the log says holds no sample; a measurement's file is not said to.
TEST_P(XcpStorage, AFileNoSampleCameIntoIsSaidToBeEmpty)
{
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "failed start" : "measured");
        demo();
        if (fails) Slave->AddFault({XcpFault::Refuse, 0xE1, 1000, 0, 0x22}); // WRITE_DAQ out of range
        LogCatch::forget();
        ASSERT_EQ(start(params()), 0);
        if (fails) {
            EXPECT_FALSE(running());
        } else {
            for (int held = 0; held < 3000 && cycle() != 0; held++) usleep(1000);
            ASSERT_EQ(counters(3).size(), 3u);
        }
        const mdfread::File f = endAndRead();
        ASSERT_TRUE(f.Problems.empty()) << f.Problems.front();
        ASSERT_FALSE(f.Groups.empty());
        EXPECT_EQ(f.Groups[0].CycleCount == 0, fails);
        EXPECT_TRUE(said("XCP ECU DemoECU: DAQ samples stored in '"));
        EXPECT_EQ(said("XCP ECU DemoECU: no DAQ sample was stored in '" + (Dir / "DemoECU_001.mf4").string() + "'"),
                  fails);
        ASSERT_NO_FATAL_FAILURE(nextRow());
        fs::remove(Dir / "DemoECU_001.mf4");
    }
}

// Samples stamped in simulation time are stored from the simulation on: what the start phase
// measured is not written, not even as an empty record when the storing begins; in real-time
// mode as in accelerated.
TEST_P(XcpStorage, TheStartPhaseIsNotStored)
{
    for (const int realTime : {0, 1}) {
        SCOPED_TRACE(realTime ? "real-time mode" : "accelerated");
        VK_RT_active = realTime;
        SimCore.State = SCState_StartSim;
        demo();
        ASSERT_EQ(measure(3).size(), 3u);
        SimCore.State = SCState_Simulate;
        std::vector<int> seen;
        for (int i = 0; i < 5; i++) {
            ASSERT_TRUE(event10ms());
            seen.push_back((int)quant("XCP.DemoECU.M.Counter"));
        }
        const mdfread::File f = endAndRead();
        ASSERT_TRUE(f.Problems.empty());
        ASSERT_FALSE(f.Groups.empty());
        const mdfread::Group &g = f.Groups[0];
        const mdfread::Channel *counter = g.Find("Counter");
        ASSERT_NE(counter, nullptr);
        // each sample is written when the next one begins, the last one by the end of the session
        ASSERT_EQ(g.CycleCount, seen.size());
        for (uint64_t k = 0; k < g.CycleCount; k++) EXPECT_EQ(g.Int(*counter, k), seen[k]) << k;
        ASSERT_NO_FATAL_FAILURE(nextRow());
        fs::remove(Dir / "DemoECU_001.mf4");
    }
}

// Records the writer does not take make the file incomplete, which the end of the session says.
TEST_P(XcpStorage, RecordsNotTakenAreReportedAtTheEnd)
{
    demo();
    ASSERT_EQ(measure(2).size(), 2u);
    xcpstore_Pause(writer()); // behind the master's back: every write takes nothing
    for (int i = 0; i < 3; i++) ASSERT_TRUE(event10ms());
    EXPECT_EQ(ecu().Storage->State, 3);
    EXPECT_TRUE(problems().empty()) << "said once, at the end";
    VK_XCP_TestRun_End();
    EXPECT_EQ(problems(), std::vector<std::string>{"0: XCP ECU DemoECU: Buffer overflow detected in storage module. "
                                                   "Result file (MDF data file) is incomplete!"});
}

// Manual save control: the writer waits paused until the GUI resumes it; nothing is stored.
TEST_P(XcpStorage, ManualSaveControlStartsPaused)
{
    demo();
    ASSERT_EQ(start(params({{"ECU.0.SaveCtrl", "manual"}})), 0);
    for (int held = 0; held < 3000 && cycle() != 0; held++) usleep(1000);
    ASSERT_TRUE(running());
    EXPECT_EQ(ecu().Storage->State, 1);
    EXPECT_EQ(xcpstore_GetStatus(writer()), XCPStore_Paused);
    for (int i = 0; i < 5; i++) ASSERT_TRUE(event10ms());
    const mdfread::File f = endAndRead();
    ASSERT_TRUE(f.Problems.empty());
    ASSERT_FALSE(f.Groups.empty());
    EXPECT_EQ(f.Groups[0].CycleCount, 0u);
}

// Manual save control from the GUI: resumed, the records are stored; a new file goes on with
// the next counter ("%s" of the template); paused again, nothing more is stored.
TEST_P(XcpStorage, TheGuiResumesPausesAndRenewsTheFile)
{
    demo();
    ASSERT_EQ(start(params({{"ECU.0.SaveCtrl", "manual"}})), 0);
    for (int held = 0; held < 3000 && cycle() != 0; held++) usleep(1000);
    ASSERT_TRUE(running());
    counters(2); // paused: not stored
    ASSERT_EQ(guiMsg(0x4700), 0);
    EXPECT_EQ(ecu().Storage->State, 0);
    const std::vector<int> first = counters(4);
    ASSERT_EQ(guiMsg(0x4702), 0); // the streams closed (storage stopped), the file renewed
    EXPECT_EQ(vkXcp_StorageState(*ecu().Storage), 2);
    // the set-up (in the DAQ control thread) leaves the writer paused again
    ASSERT_TRUE(runUntil([&] { return vkXcp_StorageState(*ecu().Storage) == 1; }));
    ASSERT_EQ(guiMsg(0x4700), 0);
    const std::vector<int> second = counters(4);
    ASSERT_EQ(guiMsg(0x4701), 0);
    EXPECT_EQ(ecu().Storage->State, 1);
    counters(2);
    ASSERT_EQ(first.size(), 4u);
    ASSERT_EQ(second.size(), 4u);
    const mdfread::File f1 = mdfread::Read((Dir / "DemoECU_001.mf4").string());
    const mdfread::File f2 = endAndRead("DemoECU_002.mf4");
    ASSERT_TRUE(f1.Problems.empty() && f2.Problems.empty());
    // every sample received while the file stored, the last ones written by the new file and by
    // the pause; none received while paused (written once the next sample began, the resume put
    // a sample of the pause into the file, and the new file and the pause cut the last one off)
    EXPECT_EQ(storedCounters(f1), first);
    EXPECT_EQ(storedCounters(f2), second) << "nothing of the first file, nothing after the pause";
}

// A new file asked for again before the DAQ control thread set up the last one is that file: it
// has not begun yet. Renewed and set up a second time, the second set-up found its name open,
// failed ("Failed to create") and ended the thread, and nothing more was stored.
TEST_P(XcpStorage, ANewFileAskedAgainBeforeItsSetUpIsThatFile)
{
    demo();
    ASSERT_EQ(start(params({{"ECU.0.SaveCtrl", "manual"}})), 0);
    for (int held = 0; held < 3000 && cycle() != 0; held++) usleep(1000);
    ASSERT_TRUE(running());
    // the set-up held while it builds the file's name, so that the second request comes before
    // it ends
    ASSERT_EQ(vkXcp_DAQMultiThreaded(), 1);
    xcpstore_ExpandPath = heldPath;
    Hold = 1;
    ASSERT_EQ(guiMsg(0x4702), 0);
    ASSERT_TRUE(runUntil([] { return Hold.load() == 2; })) << "the set-up builds the name";
    EXPECT_EQ(vkXcp_StorageSetupPending(0), 1);
    EXPECT_EQ(vkXcp_StorageSetupPending(1), 0) << "another ECU's";
    ASSERT_EQ(guiMsg(0x4702), 0);
    Hold = 0;
    ASSERT_TRUE(runUntil([&] { return vkXcp_StorageState(*ecu().Storage) == 1 && vkXcp_StorageSetupPending(0) == 0; }))
        << "set up, paused";
    ASSERT_EQ(guiMsg(0x4700), 0);
    const std::vector<int> seen = counters(4);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(vkXcp_DAQMultiThreaded(), 1) << "the thread still runs";
    const mdfread::File f = endAndRead("DemoECU_002.mf4");
    ASSERT_TRUE(f.Problems.empty()) << f.Problems.front();
    ASSERT_TRUE(!f.Groups.empty() && f.Groups[0].Find("Counter") != nullptr);
    // every sample from the resume on (no event came before it), the last one written by the end
    const std::vector<int> stored = storedCounters(f);
    EXPECT_EQ(stored, seen);
    EXPECT_FALSE(fs::exists(Dir / "DemoECU_003.mf4"));
    EXPECT_TRUE(problems().empty()) << problems()[0];
}

// A measurement the test run started by itself, then disconnected and connected, read, programmed
// and started again through the GUI's messages: the first file holds the first measurement, the
// second measurement goes on into the next file of the ECU, not only into the quantities.
TEST_P(XcpStorage, AReconnectThroughTheGuiGoesOnStoring)
{
    demo();
    const std::vector<int> first = measure(4);
    ASSERT_EQ(first.size(), 4u);
    ASSERT_EQ(guiMsg(0xFE), 0); // disconnect
    // as the GUI does, the connect once the ECU answered the disconnect
    ASSERT_TRUE(runUntil([&] { return ecu().SessionStatus == XCPSS_Disconnected && ecu().ProtocolStatus == XCPPS_Idle; }));
    ASSERT_EQ(guiMsg(0xFF), 0); // connect
    ASSERT_TRUE(runUntil([&] { return ecu().SessionStatus == XCPSS_Connected; })) << ecu().SessionStatus;
    ASSERT_EQ(guiMsg(0x4200), 0); // read the DAQ description
    ASSERT_TRUE(runUntil([&] { return ecu().SessionStatus == XCPSS_DAQInfoKnown; })) << ecu().SessionStatus;
    ASSERT_EQ(guiMsg(0x4400), 0); // program
    ASSERT_TRUE(runUntil([&] { return ecu().SessionStatus == XCPSS_Programmed; })) << ecu().SessionStatus;
    ASSERT_EQ(guiMsg(0x4500), 0); // start
    ASSERT_TRUE(runUntil([&] { return running(); })) << ecu().SessionStatus;
    const std::vector<int> second = counters(4);
    ASSERT_EQ(second.size(), 4u);
    const mdfread::File f1 = mdfread::Read((Dir / "DemoECU_001.mf4").string());
    const mdfread::File f2 = endAndRead("DemoECU_002.mf4");
    ASSERT_TRUE(f1.Problems.empty()) << f1.Problems.front();
    ASSERT_TRUE(f2.Problems.empty()) << f2.Problems.front();
    // the first file ends with the first measurement's samples (the last one written by the
    // disconnect); the second holds the second measurement, its last sample written by the end
    const std::vector<int> v1 = storedCounters(f1);
    ASSERT_GE(v1.size(), first.size());
    EXPECT_EQ(std::vector<int>(v1.end() - (long)first.size(), v1.end()), first);
    EXPECT_EQ(storedCounters(f2), second);
    EXPECT_TRUE(problems().empty()) << problems()[0];
}

// A terminated measurement writes no sample: each complete one was written as it completed, and
// one partly filled is no sample. Written by the end, the last complete sample stood twice in
// the file.
TEST_P(XcpStorage, TerminatingWritesNoSampleAgainNorAPartlyFilledOne)
{
    struct Case {
        const char *What;
        bool Pending, Complete; // the sample as the test leaves it
    };
    for (const Case c : {Case{"written already", false, true}, Case{"partly filled", true, false}}) {
        SCOPED_TRACE(c.What);
        demo();
        const std::vector<int> seen = measure(3);
        ASSERT_EQ(seen.size(), 3u);
        ASSERT_GE(ecu().nPgmDAQ, 1);
        ASSERT_NE(ecu().Storage, nullptr);
        tDAQ_PgmDataDAQ &p = ecu().PgmDAQ[0];
        ASSERT_NE(p.Sample, nullptr);
        ASSERT_GE(xcpstore_Sync(writer(), 10.0), 0);
        memset(p.Sample, 0, p.RecordSize);
        const uint16_t marker = 0xBEEF;
        memcpy(p.Sample + p.RecordSize - 7, &marker, 2); // where the counter lies
        p.Filled = c.Complete ? p.RecordSize : p.RecordSize - 1;
        p.SampleStored = c.Pending;
        vkXcp_StorageTerminate(0);
        EXPECT_EQ(p.StreamId, -1);
        EXPECT_EQ(p.Filled, 0u);
        const int state = ecu().Storage->State;
        EXPECT_EQ(state, 0) << "the writer took what it was given";
        const mdfread::File f = endAndRead();
        ASSERT_TRUE(f.Problems.empty());
        // every event's sample once (the first ones those the master had before the test
        // looked), the test's none
        const std::vector<int> stored = storedCounters(f);
        ASSERT_GE(stored.size(), seen.size());
        EXPECT_EQ(std::vector<int>(stored.end() - (long)seen.size(), stored.end()), seen);
        for (int v : stored) EXPECT_NE(v, marker);
        ASSERT_NO_FATAL_FAILURE(nextRow());
        fs::remove(Dir / "DemoECU_001.mf4");
    }
}

// The data storage's stop in the start phase for a dstore-controlled ECU whose DAQ already
// runs: the storage stops with one warning; a second stop only flushes.
TEST_P(XcpStorage, ResultFileStopBeforeTheRunWarnsOnce)
{
    demo();
    ASSERT_EQ(measure(2).size(), 2u);
    ecu().Storage->SaveCtrl = 2;
    VK_XCP_AutoStart = 0;
    SimCore.State = SCState_StartWait;
    const int nDaq = ecu().nPgmDAQ;
    ASSERT_EQ(VK_XCP_DStoreStop(), 0);
    ASSERT_EQ(VK_XCP_DStoreStop(), 0);
    SimCore.State = SCState_Simulate;
    int warned = 0;
    for (const std::string &r : problems())
        warned += r.find("XCP: DAQ started before Test Run with Save Control 'dstore'. No measurement data will be "
                         "stored.") != std::string::npos;
    EXPECT_EQ(warned, 1);
    EXPECT_EQ(ecu().DStoreStopped, 1);
    EXPECT_EQ(ecu().Storage->State, 2) << "stopped";
    for (int i = 0; i < nDaq; i++) EXPECT_EQ(ecu().PgmDAQ[i].StreamId, -1) << i;
    // the closes done by the writer's thread, if it has one: synchronised
    EXPECT_TRUE(runUntil([] { return VK_XCP_DStoreSync() == 1; }, 2.0));
}

// The storage of the cycle copies into preallocated buffers: a cycle that measures and stores
// takes no heap memory.
TEST_P(XcpStorage, StoringAllocatesNothingPerCycle)
{
    if (!lockCountingWorks()) GTEST_SKIP() << "the allocation counting is not in use (sanitizers)";
    demo(true);
    ASSERT_EQ(start(params()), 0);
    ASSERT_TRUE(runUntil([&] { return running() && quant("XCP.DemoECU.M.Counter") > 0; }));
    const double counter = quant("XCP.DemoECU.M.Counter");
    lockCountBegin(nullptr);
    for (int i = 0; i < 300; i++) {
        cycle();
        usleep(200);
    }
    const tLockCount c = lockCountEnd();
    EXPECT_EQ(c.Allocs, 0) << lockCountSites(c);
    EXPECT_GT(quant("XCP.DemoECU.M.Counter"), counter) << "measured meanwhile";
}

// A storage set-up that fails in the DAQ control thread ends the thread: later set-ups are done
// by the caller again.
TEST_P(XcpStorage, AFailedSetUpEndsTheDAQControlThread)
{
    ASSERT_EQ(vkXcp_DAQMultiThreaded(), 1);
    ASSERT_EQ(vkXcp_DAQCtrlSend(1, 5), 0); // no such ECU
    ASSERT_TRUE(runUntil([] { return vkXcp_DAQMultiThreaded() == 0; }, 2.0));
    EXPECT_EQ(vkXcp_DAQCtrlSend(0, 0), 0) << "taken into the ring, never read";
}

// The DAQ control thread's ring holds 63 commands; the 64th is refused while none is taken.
TEST_P(XcpStorage, TheDAQControlRingHolds63Commands)
{
    VK_XCP_Cleanup();
    const int kind = VKTh_Define("xcpdaq");
    ASSERT_GE(kind, 0);
    VKTh_AttribSet(kind, VKTh_Attr_MultiThread, 0);
    ASSERT_EQ(VK_XCP_Init(), 0);
    EXPECT_EQ(vkXcp_DAQMultiThreaded(), 0);
    for (int i = 0; i < 63; i++) ASSERT_EQ(vkXcp_DAQCtrlSend(0, i), 0) << i;
    EXPECT_EQ(vkXcp_DAQCtrlSend(0, 63), -1);
    VK_XCP_Cleanup();
    VKTh_AttribSet(kind, VKTh_Attr_MultiThread, 1);
    ASSERT_EQ(VK_XCP_Init(), 0);
    EXPECT_EQ(vkXcp_DAQMultiThreaded(), 1);
}

// Samples stamped in simulation time: simulated seconds without a DTO, run faster than the
// ECU's clock as in the start phase, are no silence of the ECU; a second of the host's is.
TEST_P(XcpStorage, TheDTOTimeOutRunsOnTheHostClock)
{
    demo();
    ASSERT_EQ(measure(1).size(), 1u);
    ASSERT_EQ(ecu().TimestampSim, 1);
    for (int i = 0; i < 50; i++) {
        TimeGlobal += 0.1;
        cycle();
    }
    EXPECT_TRUE(running()) << "5 s of simulation time in a few ms of the host's";
    EXPECT_TRUE(problems().empty()) << problems()[0];
    ASSERT_TRUE(runUntil([&] { return ecu().SessionStatus == XCPSS_Connected; }, 3.0));
    EXPECT_TRUE(reported("XCP: DTO Timeout -> Data Acquisition aborted!"));
}

// Every writer in use: the ECU's storage cannot be made, said once at the start.
TEST_P(XcpStorage, NoFreeWriterIsReported)
{
    demo();
    std::vector<tXCPStore *> taken;
    for (int i = 0; i < XCPStore_nMax; i++) taken.push_back(xcpstore_Create2(0, (Dir / "x%s").c_str(), nullptr, 64, "x"));
    ASSERT_EQ(start(params()), 0);
    EXPECT_EQ(writer(), nullptr);
    EXPECT_TRUE(reported("XCP: Failed to initialize storage"));
    for (tXCPStore *s : taken) xcpstore_Delete(s);
}

// The GUI's resume and pause that come while the DAQ control thread has a new file's set-up
// still before it are done at the set-up's end, in their order; done at once, the set-up's own
// pause (manual control) undid a resume, and the new file stayed paused with the GUI told so.
TEST_P(XcpStorage, AResumeOrPauseDuringTheSetUpIsNotLost)
{
    struct Case {
        std::vector<uint32_t> Asked;
        int State, Status;
    };
    const Case cases[] = {{{0x4700}, 0, XCPStore_Running},
                          {{0x4700, 0x4701}, 1, XCPStore_Paused},
                          {{0x4701, 0x4700}, 0, XCPStore_Running}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Asked.size() == 1 ? "resume" : c.Asked[0] == 0x4700 ? "resume, pause" : "pause, resume");
        demo();
        const int last = measureManualResumed();
        ASSERT_GE(last, 0);
        // the new file's set-up held while it builds the file's name, so that the GUI's
        // requests come within it
        ASSERT_EQ(vkXcp_DAQMultiThreaded(), 1);
        xcpstore_ExpandPath = heldPath;
        Hold = 1;
        ASSERT_EQ(guiMsg(0x4702), 0);
        ASSERT_TRUE(runUntil([] { return Hold.load() == 2; })) << "the set-up builds the name";
        ASSERT_EQ(vkXcp_StorageSetupPending(0), 1);
        for (uint32_t id : c.Asked) ASSERT_EQ(guiMsg(id), 0);
        EXPECT_EQ(vkXcp_StorageSetupPending(0), 1) << "asked within the set-up";
        Hold = 0;
        ASSERT_TRUE(runUntil([] { return vkXcp_StorageSetupPending(0) == 0; }));
        ASSERT_NE(ecu().Storage, nullptr);
        EXPECT_EQ(ecu().Storage->State, c.State);
        EXPECT_EQ(xcpstore_GetStatus(writer()), c.Status);
        const std::vector<int> seen = counters(3);
        ASSERT_EQ(seen.size(), 3u);
        const mdfread::File f = endAndRead("DemoECU_002.mf4");
        ASSERT_TRUE(f.Problems.empty()) << f.Problems.front();
        ASSERT_TRUE(!f.Groups.empty() && f.Groups[0].Find("Counter") != nullptr);
        const std::vector<int> stored = storedCounters(f);
        // running: every sample from the set-up's end on, the last one written by the end; the
        // sample received before the new file was asked for is the first file's last (it went
        // into the new one, written when the next sample began)
        EXPECT_EQ(stored, c.Status == XCPStore_Running ? seen : std::vector<int>{});
        const std::vector<int> before = storedCounters(mdfread::Read((Dir / "DemoECU_001.mf4").string()));
        ASSERT_FALSE(before.empty());
        EXPECT_EQ(before.back(), last);
        EXPECT_TRUE(problems().empty()) << problems()[0];
        ASSERT_NO_FATAL_FAILURE(nextRow());
        for (const char *n : {"DemoECU_001.mf4", "DemoECU_002.mf4"}) fs::remove(Dir / n);
    }
}

// With the writer's control thread the DAQ control thread's set-up waits for it (synchronises):
// a name the writer's thread builds is held back by the tests, so that the set-up of a new file
// stands with its streams opened but not yet configured.
class XcpStorageThreaded : public XcpStorage {
  protected:
    static inline std::atomic<int> WritesInSetUp{0}, WritesAfter{0};
    static inline int (*Write)(void *, int, const uint8_t *, uint32_t) = nullptr;
    static int countedWrite(void *w, int stream, const uint8_t *record, uint32_t size)
    {
        (vkXcp_StorageSetupPending(0) ? WritesInSetUp : WritesAfter)++;
        return Write(w, stream, record, size);
    }
    void TearDown() override
    {
        Hold = 0;
        if (Write != nullptr) vkXcp_WriterWrite = Write;
        Write = nullptr;
        XcpStorage::TearDown();
    }
    // Measuring under manual control, resumed; a new file asked for, whose set-up stands with
    // every stream opened.
    void newFileHeldInItsSetUp()
    {
        demo();
        ASSERT_GE(measureManualResumed(), 0);
        WritesInSetUp = WritesAfter = 0;
        Write = vkXcp_WriterWrite;
        vkXcp_WriterWrite = countedWrite;
        xcpstore_ExpandPath = heldPath;
        Hold = 1;
        ASSERT_EQ(guiMsg(0x4702), 0);
        auto opened = [this] {
            for (int i = 0; i < ecu().nPgmDAQ; i++)
                if (__atomic_load_n(&ecu().PgmDAQ[i].StreamId, __ATOMIC_ACQUIRE) < 0) return false;
            return true;
        };
        ASSERT_TRUE(runUntil([&] { return Hold.load() == 2 && vkXcp_StorageSetupPending(0) == 1 && opened(); }))
            << "the set-up stands";
    }
};

INSTANTIATE_TEST_SUITE_P(Threads, XcpStorageThreaded, ::testing::Values(1),
                         [](const auto &) { return std::string("ControlThread"); });

// The cycle writes nothing into streams the set-up still opens and configures: the records of
// the events meanwhile are not stored (the new file has not begun), the ones after the GUI
// resumed the new file are.
TEST_P(XcpStorageThreaded, NoRecordGoesIntoAStreamStillBeingSetUp)
{
    newFileHeldInItsSetUp();
    if (HasFatalFailure()) return;
    for (int i = 0; i < 3; i++) ASSERT_TRUE(event10ms());
    EXPECT_EQ(WritesInSetUp.load(), 0);
    Hold = 0;
    ASSERT_TRUE(runUntil([&] { return vkXcp_StorageSetupPending(0) == 0 && vkXcp_StorageState(*ecu().Storage) == 1; }));
    ASSERT_EQ(guiMsg(0x4700), 0);
    const std::vector<int> seen = counters(3);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_GT(WritesAfter.load(), 0);
    const mdfread::File f = endAndRead("DemoECU_002.mf4");
    ASSERT_TRUE(f.Problems.empty()) << f.Problems.front();
    ASSERT_TRUE(!f.Groups.empty() && f.Groups[0].Find("Counter") != nullptr);
    const std::vector<int> stored = storedCounters(f);
    EXPECT_EQ(stored, seen) << "nothing of the events within the set-up";
    EXPECT_TRUE(problems().empty()) << problems()[0];
}

// A disconnect while the set-up runs ends the storage after the set-up, not under it: the new
// file complete, every stream closed, the storage not left paused by the set-up's end.
TEST_P(XcpStorageThreaded, ADisconnectDuringTheSetUpEndsTheStorageAfterIt)
{
    newFileHeldInItsSetUp();
    if (HasFatalFailure()) return;
    // the set-up goes on a little later; the disconnect waits for it
    std::thread release([] {
        usleep(100000);
        Hold = 0;
    });
    EXPECT_EQ(guiMsg(0xFE), 0);
    release.join();
    ASSERT_TRUE(runUntil([&] { return ecu().SessionStatus == XCPSS_Disconnected; })) << ecu().SessionStatus;
    EXPECT_EQ(vkXcp_StorageSetupPending(0), 0);
    EXPECT_EQ(ecu().Storage->State, 0) << "ended, as an abort leaves it";
    for (int i = 0; i < ecu().nPgmDAQ; i++) EXPECT_EQ(ecu().PgmDAQ[i].StreamId, -1) << i;
    ASSERT_EQ(xcpstore_Sync(writer(), 10.0), 0);
    const mdfread::File f = mdfread::Read((Dir / "DemoECU_002.mf4").string());
    ASSERT_TRUE(f.Problems.empty()) << f.Problems.front();
    EXPECT_TRUE(f.Finalized());
    EXPECT_EQ((int)f.Groups.size(), ecu().nPgmDAQ);
}

// A test-run start while the set-up of a programming runs reads the ECU settings anew (into a
// table that may move): it waits for the set-up, which read the storage settings unguarded
// (ThreadSanitizer showed the start's writes and the set-up's reads unordered).
TEST_P(XcpStorageThreaded, ATestRunStartDuringAProgrammingsSetUpWaitsForIt)
{
    demo();
    ASSERT_EQ(measure(2).size(), 2u);
    ASSERT_EQ(guiMsg(0x4600), 0); // stop
    ASSERT_TRUE(runUntil([&] { return ecu().SessionStatus == XCPSS_Programmed; })) << ecu().SessionStatus;
    ASSERT_EQ(guiMsg(0x4200), 0); // the DAQ description again
    ASSERT_TRUE(runUntil([&] { return ecu().SessionStatus == XCPSS_DAQInfoKnown; })) << ecu().SessionStatus;
    xcpstore_ExpandPath = heldPath;
    Hold = 1;
    ASSERT_EQ(guiMsg(0x4400), 0); // program: a new file
    ASSERT_TRUE(runUntil([&] { return Hold.load() == 2 && vkXcp_StorageSetupPending(0) == 1; }))
        << "the set-up stands";
    const int nDaq = ecu().nPgmDAQ;
    for (int i = 0; i < 20; i++) cycle();
    EXPECT_LT(ecu().SessionStatus, XCPSS_Programmed) << "programmed only once the storage is set up";
    // the same settings under another name: read anew at the start
    fs::copy_file(Dir / "XCPParameters", Dir / "XCPParameters.2");
    std::thread release([] {
        usleep(100000);
        Hold = 0;
    });
    EXPECT_EQ(start(Dir / "XCPParameters.2", 0), 0);
    release.join();
    EXPECT_EQ(vkXcp_StorageSetupPending(0), 0) << "waited for";
    // the settings read anew make the ECU anew: the writer of the set-up is ended with its
    // file, which is complete
    ASSERT_EQ(xcpstore_Sync(writer(), 10.0), 0);
    const mdfread::File f = mdfread::Read((Dir / "DemoECU_002.mf4").string());
    ASSERT_TRUE(f.Problems.empty()) << f.Problems.front();
    EXPECT_TRUE(f.Finalized());
    EXPECT_EQ((int)f.Groups.size(), nDaq);
    EXPECT_TRUE(problems().empty()) << problems()[0];
}

} // namespace
