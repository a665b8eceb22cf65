// The distributed simulation's parameter file: limits, roles and transports, hand-over texts.

#include "cosim/simnet/SimNetParams.h"
#include "infofile/Info.h"
#include "tests/common/LogCatch_TestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// A parameter file from its body.
struct Params {
    tInfo *inf = nullptr;
    explicit Params(const std::string &body)
    {
        const std::string text = "#INFOFILE1.1 - Do not remove this line!\n" + body;
        inf = InfoNew();
        tInfoError *errs = nullptr;
        EXPECT_EQ(InfoReadMem(&errs, inf, text.c_str(), (int)text.size()), 0);
    }
    ~Params() { InfoDelete(inf); }
};

// Host names of the test: "pcA" and "pcB" and dotted addresses as they are.
int resolve(const char *host, char *ip, size_t size, void *)
{
    static const std::map<std::string, std::string> hosts = {{"pcA", "10.0.0.1"}, {"pcB", "10.0.0.2"}};
    auto it = hosts.find(host);
    std::string r = it != hosts.end() ? it->second : host;
    if (r.find_first_not_of("0123456789.") != std::string::npos)
        return -1;
    snprintf(ip, size, "%s", r.c_str());
    return 0;
}

struct Start {
    tSimNetStartCfg cfg;
    tSimNetMsgs msgs;
    int rv;
    Start(const std::string &body, int appId, const char *ownIP = "10.0.0.1")
    {
        Params p(body);
        SimNetMsgs_Clear(&msgs);
        rv = SimNetPar_ReadStart(p.inf, appId, ownIP, resolve, nullptr, &cfg, &msgs);
    }
};

// The master's per-run keys read from a parameter file's body (named file in the messages).
struct RunPar {
    tSimNetRunPar par;
    tSimNetMsgs msgs;
    int rv;
    RunPar(const std::string &body, const char *file = "SimNetParameters")
    {
        Params p(body);
        SimNetMsgs_Clear(&msgs);
        rv = SimNetPar_ReadRun(p.inf, "SimNet00", &par, &msgs, file);
    }
};

TEST(SimNetParams, StartKeysAndLimits)
{
    struct Case {
        const char *body;
        int appId;
        int rv, n;
        int kind;
        const char *msg;
    } cases[] = {
        {"nEgoVhcls = 150\n", 0, 0, 100, SimNetMsg_Warn, "SimNet00: Parameter 'nEgoVhcls' is limited to 100!"},
        // The limit comes first: application 120 of 150 owns no record of the 100.
        {"nEgoVhcls = 150\n", 120, -1, 0, SimNetMsg_Err,
         "SimNet120: Committed AppID exceeds number of ego vehicles set in 'SimNetParameters'!\n"},
        {"nEgoVhcls = 3\n", 3, -1, 0, SimNetMsg_Err,
         "SimNet03: Committed AppID exceeds number of ego vehicles set in 'SimNetParameters'!\n"},
        {"nEgoVhcls = 3\n", 2, 0, 3, -1, nullptr},
        {"", 0, 0, 1, -1, nullptr},
        {"nEgoVhcls = 2\nSimNet01.Address = nohost\n", 0, -1, 2, SimNetMsg_Err,
         "SimNet00: Unknown host 'nohost'! Please check SimNetParameters.\n"},
        // Shared memory only resolves no host.
        {"nEgoVhcls = 2\nMode = 1\nSimNet01.Address = nohost\n", 0, 0, 2, -1, nullptr},
        {"nEgoVhcls = 2\nSimNet01.Address = h23456789012345678901234567890123456789012345678901234567890123456789\n",
         0, -1, 2, SimNetMsg_Err, "Value of 'SimNet01.Address' is too long (69 characters, at most 67)"},
        // UDP only, a slave on the master's address (its default: the own one) would never be
        // heard: refused at once, by the master and by the slave.
        {"nEgoVhcls = 3\nMode = 2\nSimNet01.Address = pcB\n", 0, -1, 3, SimNetMsg_Err,
         "SimNet00: Key 'SimNet02.Address' in 'SimNetParameters': '10.0.0.1' (10.0.0.1) is the master's address, "
         "but with 'Mode' = 2 (UDP only) no application may share the master's PC"},
        {"nEgoVhcls = 2\nMode = 2\nSimNet00.Address = pcA\nSimNet01.Address = 10.0.0.1\n", 1, -1, 2, SimNetMsg_Err,
         "SimNet01: Key 'SimNet01.Address' in 'SimNetParameters': '10.0.0.1' (10.0.0.1) is the master's address"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.body) + " app " + std::to_string(c.appId));
        Start s(c.body, c.appId);
        EXPECT_EQ(s.rv, c.rv);
        if (c.rv == 0 || c.n > 0) {
            EXPECT_EQ(s.cfg.nEgoVhcls, c.n);
        }
        if (c.msg != nullptr)
            EXPECT_TRUE(SimNetMsgs_Has(&s.msgs, c.kind, c.msg)) << (s.msgs.n > 0 ? s.msgs.m[0].text : "none");
        else
            EXPECT_EQ(s.msgs.n, 0) << s.msgs.m[0].text;
    }
}

// A value the reader refuses keeps the distributed simulation off, named by key and file with what
// the key takes: a word for a number, a mode or port outside its set, a count below 1.
TEST(SimNetParams, StartValuesTheReaderRefusesKeepItOff)
{
    const std::string modes = "is none of 0 (automatic), 1 (shared memory), 2 (UDP), key 'Mode'";
    const struct {
        const char *body;
        std::string why;
    } cases[] = {
        {"Mode = udp\n", "Value 'udp' " + modes},
        {"Mode = 4\n", "Value '4' " + modes},
        {"nEgoVhcls = 2\nMode = 1.5\n", "Value '1.5' " + modes},
        {"Debug = loud\n", "Value 'loud' is no whole number, key 'Debug'"},
        {"nEgoVhcls = two\n", "Value 'two' is no whole number, key 'nEgoVhcls'"},
        {"nEgoVhcls = 0\n", "Value '0' is out of range (1 .. 2147483647), key 'nEgoVhcls'"},
        {"nEgoVhcls = 2\nSimNet01.Port = 70000\n", "Value '70000' is out of range (1 .. 65535), key 'SimNet01.Port'"},
        {"nEgoVhcls = 2\nSimNet01.Port = 0x4123x\n", "Value '0x4123x' is no whole number, key 'SimNet01.Port'"},
        {"Eth.QueueLength = -1\n", "Value '-1' is out of range (0 .. 2147483647), key 'Eth.QueueLength'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        LogCatch::start();
        Start s(c.body, 0);
        EXPECT_EQ(s.rv, -1);
        EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{c.why + ", file '(memory block)'"});
        LogOutputHook = nullptr;
    }
    // In its set the mode is taken however the number is written.
    EXPECT_EQ(Start("Mode = 01\n", 0).cfg.ModeCfg, SimNet_Mode_ShM);
}

TEST(SimNetParams, PortsAddressesAndDefaults)
{
    Start s("nEgoVhcls = 3\nSimNet01.Address = pcB\nSimNet02.Port = 17000\nEth.QueueLength = 4\n", 1, "10.0.0.2");
    ASSERT_EQ(s.rv, 0);
    EXPECT_EQ(s.cfg.EthQueueLength, 4);
    EXPECT_STREQ(s.cfg.App[0].Address, "10.0.0.2"); // the own address by default
    EXPECT_STREQ(s.cfg.App[1].Address, "pcB");      // the configured text is kept
    EXPECT_STREQ(s.cfg.App[1].IP, "10.0.0.2");
    EXPECT_STREQ(s.cfg.App[2].Name, "SimNet02");
    EXPECT_EQ(s.cfg.App[0].Port, 16670);
    EXPECT_EQ(s.cfg.App[1].Port, 16680);
    EXPECT_EQ(s.cfg.App[2].Port, 17000);
}

// Plan of each application as a text: mode, shared memory, sockets, started applications.
std::string plan(const tSimNetStartCfg &cfg, int appId)
{
    tSimNetPlan p;
    SimNetPar_Plan(&cfg, appId, &p);
    std::string s = "mode " + std::to_string(p.Mode);
    if (p.CreateShM)
        s += " create";
    if (p.OpenShM)
        s += " open";
    if (p.RecvSocket)
        s += " recv";
    for (int i = 0; i < p.nSend; i++)
        s += " to" + std::to_string(p.SendTo[i]);
    for (int i = 0; i < p.nStart; i++)
        s += " start" + std::to_string(p.Start[i]);
    return s;
}

TEST(SimNetParams, RolesAndTransports)
{
    struct Case {
        const char *body;
        std::vector<std::string> hostOf; // own host of each application
        std::vector<std::string> plans;
    } cases[] = {
        // Three on PC A, two on PC B, automatic: 0 and 3 own the shared memory of their PC,
        // start their neighbours and talk UDP to the other PC's gateway.
        {"nEgoVhcls = 5\nSimNet00.Address = pcA\nSimNet01.Address = pcA\nSimNet02.Address = pcA\n"
         "SimNet03.Address = pcB\nSimNet04.Address = pcB\n",
         {"10.0.0.1", "10.0.0.1", "10.0.0.1", "10.0.0.2", "10.0.0.2"},
         {"mode 3 create recv to3 start1 start2", "mode 1 open", "mode 1 open",
          "mode 3 create recv to0 start4", "mode 1 open"}},
        // One PC: shared memory only, the master starts everybody.
        {"nEgoVhcls = 3\n", {"10.0.0.1", "10.0.0.1", "10.0.0.1"},
         {"mode 1 create start1 start2", "mode 1 open", "mode 1 open"}},
        {"nEgoVhcls = 1\n", {"10.0.0.1"}, {"mode 1 create"}},
        // Configured UDP, every application on its own PC.
        {"Mode = 2\nnEgoVhcls = 3\nSimNet00.Address = 10.0.0.1\nSimNet01.Address = 10.0.0.2\n"
         "SimNet02.Address = 10.0.0.3\n",
         {"10.0.0.1", "10.0.0.2", "10.0.0.3"},
         {"mode 2 recv to1 to2", "mode 2 recv to0 to2", "mode 2 recv to0 to1"}},
        // Configured UDP, two on one PC: the lower starts the higher, neither uses shared memory.
        {"Mode = 2\nnEgoVhcls = 3\nSimNet00.Address = pcA\nSimNet01.Address = pcB\nSimNet02.Address = pcB\n",
         {"10.0.0.1", "10.0.0.2", "10.0.0.2"},
         {"mode 2 recv to1", "mode 2 recv to0 start2", "mode 2 recv to0"}},
        // Configured shared memory: the master creates it whatever the hosts.
        {"Mode = 1\nnEgoVhcls = 2\n", {"", ""}, {"mode 1 create start1", "mode 1 open"}},
    };
    for (const Case &c : cases) {
        for (size_t k = 0; k < c.plans.size(); k++) {
            SCOPED_TRACE(std::string(c.body) + " app " + std::to_string(k));
            Start s(c.body, (int)k, c.hostOf[k].c_str());
            ASSERT_EQ(s.rv, 0);
            EXPECT_EQ(plan(s.cfg, (int)k), c.plans[k]);
        }
    }
}

TEST(SimNetParams, RunParametersLimits)
{
    struct Case {
        const char *body;
        uint64_t tStart, dt;
        const char *warn;
    } cases[] = {
        {"", 1, 10, nullptr},
        {"Sync.dt = 0\n", 1, 1,
         "SimNet00: Disagreement in synchronization parameters detected: 'Sync.dt' less than '1' is not valid! "
         "Parameter value has been set to '1' internally."},
        {"Sync.dt = -5\n", 1, 1, "'Sync.dt' less than '1'"},
        {"Sync.dt = 150\n", 1, 100,
         "SimNet00: Disagreement in synchronization parameters detected: 'Sync.dt' greater than '100' is not valid! "
         "Parameter value has been set to '100' internally."},
        {"Sync.tStart = 20\nSync.dt = 10\n", 10, 10,
         "SimNet00: Disagreement in synchronization parameters detected: 'Sync.dt' less than 'Sync.tStart' is not "
         "valid! Value of 'Sync.tStart' has been set to '10' internally."},
        {"Sync.tStart = 0\n", 1, 10, "'Sync.tStart' less than '1'"},
        {"Sync.tStart = -3\n", 1, 10, "'Sync.tStart' less than '1'"},
        {"Sync.tStart = 50\nSync.dt = 100\n", 10, 100, "'Sync.tStart' greater than '10'"},
        {"Sync.tStart = 7.9\nSync.dt = 20\n", 7, 20, nullptr}, // truncated
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        Params p(c.body);
        tSimNetRunPar par;
        tSimNetMsgs msgs;
        SimNetMsgs_Clear(&msgs);
        SimNetPar_ReadRun(p.inf, "SimNet00", &par, &msgs);
        EXPECT_EQ(par.tStart, c.tStart);
        EXPECT_EQ(par.dt, c.dt);
        if (c.warn != nullptr) {
            EXPECT_TRUE(SimNetMsgs_Has(&msgs, SimNetMsg_Warn, c.warn)) << (msgs.n ? msgs.m[0].text : "none");
        } else {
            EXPECT_EQ(msgs.n, 0);
        }
    }
}

TEST(SimNetParams, GainsAndRunDefaults)
{
    Params p("Eth.Timeout = 2.7\nDStoreSlaves = 1\n");
    tSimNetRunPar par;
    tSimNetMsgs msgs;
    SimNetMsgs_Clear(&msgs);
    EXPECT_EQ(SimNetPar_ReadRun(p.inf, "SimNet00", &par, &msgs), 0);
    // T = 10 x 1 ms: Kp = 2 0.1 / 0.01^2, Kv = 0.5 / 0.01.
    EXPECT_NEAR(par.Kp, 2000.0, 1e-9);
    EXPECT_NEAR(par.Kv, 50.0, 1e-12);
    EXPECT_DOUBLE_EQ(par.K_Filter, 0.01);
    EXPECT_EQ(par.UseOldData, 3);
    EXPECT_EQ(par.EthTimeout, 2);
    EXPECT_EQ(par.DStoreSlaves, 1);
    EXPECT_DOUBLE_EQ(par.TimeoutStartLastCycle, 20.0);
    EXPECT_DOUBLE_EQ(par.EndTimeout, 5.0);
    double kp, kv;
    SimNetPar_Gains(0.2, 1.0, 1, &kp, &kv); // T = 1 ms
    EXPECT_NEAR(kp, 400000.0, 1e-6);
    EXPECT_NEAR(kv, 1000.0, 1e-9);
}

// A gain, filter factor or time-out that is no number would reach the slaves, which refuse such
// start data: the master refuses it at once, naming key and file.
TEST(SimNetParams, NonFiniteGainsAndTimeOutsAreRefusedAtOnce)
{
    const struct {
        const char *body, *key, *value;
    } cases[] = {
        {"Sync.K_pos = nan\n", "Sync.K_pos", "nan"},
        {"Sync.K_vel = inf\n", "Sync.K_vel", "inf"},
        {"Sync.K_Filter = -inf\n", "Sync.K_Filter", "-inf"},
        {"Sync.Timeout_StartLastCycle = nan\n", "Sync.Timeout_StartLastCycle", "nan"},
        {"Sync.Timeout_Simulate = nan\n", "Sync.Timeout_Simulate", "nan"},
        {"TestRun_End_Timeout = nan\n", "TestRun_End_Timeout", "nan"},
        {"TestRun_RampUp_Timeout = inf\n", "TestRun_RampUp_Timeout", "inf"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        Params p(c.body);
        tSimNetRunPar par;
        tSimNetMsgs msgs;
        SimNetMsgs_Clear(&msgs);
        EXPECT_EQ(SimNetPar_ReadRun(p.inf, "SimNet00", &par, &msgs, "Data/Config/SimNetParameters"), -1);
        const std::string want = std::string("SimNet00: Value '") + c.value + "' of key '" + c.key +
                                 "' in 'Data/Config/SimNetParameters' is no finite number: the distributed run "
                                 "cannot start!";
        ASSERT_EQ(msgs.n, 1);
        EXPECT_EQ(msgs.m[0].kind, SimNetMsg_Err);
        EXPECT_EQ(std::string(msgs.m[0].text), want);
    }
}

// A time-out that is not above 0 s (every wait would end at once, the run only with "Timeout
// during synchronization"), a socket time-out below its whole second, a filter factor beyond the
// share 0 .. 1, a negative count of cycles on old data: refused at once, naming key and file;
// the bounds themselves run. A value that is no number (a word, a tail, a fraction for a whole
// number) is refused alike, and the reader's grammar holds ("1e1" is ten, "0x0A" too).
TEST(SimNetParams, TimeOutsSharesAndCountsOutsideTheirMeaningAreRefused)
{
    const struct {
        const char *body;
        const char *why; // "" when the run's parameters are taken
    } cases[] = {
        {"Sync.Timeout_Simulate = -5\n", "Value '-5' of key 'Sync.Timeout_Simulate' in 'P' is not above 0"},
        {"Sync.Timeout_Simulate = 0\n", "Value '0' of key 'Sync.Timeout_Simulate' in 'P' is not above 0"},
        {"Sync.Timeout_StartLastCycle = -1\n", "Value '-1' of key 'Sync.Timeout_StartLastCycle' in 'P' is not above 0"},
        {"TestRun_End_Timeout = 0\n", "Value '0' of key 'TestRun_End_Timeout' in 'P' is not above 0"},
        {"TestRun_RampUp_Timeout = -30\n", "Value '-30' of key 'TestRun_RampUp_Timeout' in 'P' is not above 0"},
        {"Sync.Timeout_Idle = -2\n", "Value '-2' of key 'Sync.Timeout_Idle' in 'P' is not above 0"},
        {"Sync.Timeout = 0\n", "Value '0' of key 'Sync.Timeout' in 'P' is not above 0"},
        {"Eth.Timeout = 0.5\n", "Value '0.5' of key 'Eth.Timeout' in 'P' is below 1"},
        {"Sync.K_Filter = 1.5\n", "Value '1.5' of key 'Sync.K_Filter' in 'P' is above 1"},
        {"Sync.K_Filter = -0.1\n", "Value '-0.1' of key 'Sync.K_Filter' in 'P' is below 0"},
        {"UseOldData = -1\n", "Value '-1' of key 'UseOldData' in 'P' is below 0"},
        {"Sync.Timeout_Simulate = 0.001\nSync.K_Filter = 1\nUseOldData = 0\nEth.Timeout = 1\n", ""},
        {"Sync.K_Filter = 0\n", ""},
        {"TestRun_End_Timeout = five\n", "Value 'five' of key 'TestRun_End_Timeout' in 'P' is no number"},
        {"Sync.Timeout_Simulate = soon\n", "Value 'soon' of key 'Sync.Timeout_Simulate' in 'P' is no number"},
        {"Sync.K_pos = 0.1s\n", "Value '0.1s' of key 'Sync.K_pos' in 'P' is no number"},
        {"Sync.Timeout = 2.5\n", "Value '2.5' of key 'Sync.Timeout' in 'P' is no whole number"},
        {"Sync.dt = 10ms\n", "Value '10ms' of key 'Sync.dt' in 'P' is no whole number"},
        {"UseOldData = 1e10\n",
         "Value '1e10' of key 'UseOldData' in 'P' is out of range (-2147483648 .. 2147483647)"},
        {"Sync.dt = 1e1\nUseOldData = 0x0A\nSync.Timeout = 40.0\n", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        const RunPar r(c.body, "P");
        if (c.why[0] == '\0') {
            EXPECT_EQ(r.rv, 0);
            EXPECT_EQ(r.msgs.n, 0) << r.msgs.m[0].text;
            continue;
        }
        EXPECT_EQ(r.rv, -1);
        EXPECT_EQ(r.msgs.n, 1);
        if (r.msgs.n != 1)
            continue;
        EXPECT_EQ(std::string(r.msgs.m[0].text),
                  std::string("SimNet00: ") + c.why + ": the distributed run cannot start!");
    }
    // the number grammar's values taken as the readers take them
    const RunPar r("Sync.dt = 1e1\nUseOldData = 0x0A\nSync.Timeout = 40.0\n", "P");
    EXPECT_EQ(r.par.dt, 10u);
    EXPECT_EQ(r.par.UseOldData, 10);
    EXPECT_EQ(r.par.SyncTimeout, 40);
}

TEST(SimNetParams, TrafficObjectCount)
{
    struct Case {
        int nTraffic, nTrailers, nRoles, nApps;
        int rv, nTrf;
        const char *msg;
    } cases[] = {
        {302, 0, 2, 2, 0, 300, nullptr},
        {303, 0, 2, 2, -1, 0, "SimNet: Test Run has too many unassigned traffic objects!"},
        {305, 2, 2, 2, -1, 0, "reduce the total number of traffic objects to '302' or less"},
        {3, 1, 2, 2, 0, 0, nullptr},
        {2, 1, 2, 2, -1, 0, "SimNet: Inconsistent Test Run parameters! Simulation cannot be started."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nTraffic);
        tSimNetMsgs msgs;
        SimNetMsgs_Clear(&msgs);
        int n = -7;
        EXPECT_EQ(SimNetPar_TrfCount(c.nTraffic, c.nTrailers, c.nRoles, c.nApps, &n, &msgs), c.rv);
        EXPECT_EQ(n, c.nTrf);
        if (c.msg != nullptr)
            EXPECT_TRUE(SimNetMsgs_Has(&msgs, SimNetMsg_Err, c.msg) || SimNetMsgs_Has(&msgs, SimNetMsg_Info, c.msg));
        else
            EXPECT_EQ(msgs.n, 0);
    }
}

TEST(SimNetParams, HandOverTextsFitOrAreRefused)
{
    tSimNetMsgs msgs;
    SimNetMsgs_Clear(&msgs);
    char role[32];
    std::string r31(31, 'r'), r32(32, 'r');
    EXPECT_EQ(SimNetPar_PutText(role, sizeof role, r31.c_str(), "SimNet.Map", &msgs), 0);
    EXPECT_EQ(std::string(role), r31); // what fits arrives unchanged
    EXPECT_EQ(SimNetPar_PutText(role, sizeof role, r32.c_str(), "SimNet.Map", &msgs), -1);
    EXPECT_STREQ(role, "");
    EXPECT_TRUE(SimNetMsgs_Has(&msgs, SimNetMsg_Err, "'SimNet.Map' is too long (32 characters, at most 31)"));

    // Pairs: 1028 bytes hold 1028 bytes of names, values and their terminators, not one more.
    char list[1028];
    int32_t len = 0;
    std::string v(1000, 'v');
    ASSERT_EQ(SimNetPar_PutPair(list, sizeof list, &len, "Ego.Speed", "80", &msgs), 0);
    EXPECT_EQ(len, 13);
    EXPECT_EQ(std::string(list, 13), std::string("Ego.Speed\0" "80\0", 13));
    std::string fill(1028 - 13 - 2 - 1, 'w'); // "N" and its terminator, the value and its terminator
    EXPECT_EQ(SimNetPar_PutPair(list, sizeof list, &len, "N", fill.c_str(), &msgs), 0);
    EXPECT_EQ(len, 1028);
    SimNetMsgs_Clear(&msgs);
    EXPECT_EQ(SimNetPar_PutPair(list, sizeof list, &len, "More", "", &msgs), -1);
    EXPECT_EQ(len, 1028);
    EXPECT_TRUE(SimNetMsgs_Has(&msgs, SimNetMsg_Err, "Value of 'More' does not fit"));
}

} // namespace

namespace {

TEST(SimNetParams, StateNames)
{
    const std::pair<int, const char *> names[] = {{0, "Init"},     {1, "Idle"},  {2, "StartSim"},
                                                  {3, "Simulate"}, {4, "End"},   {5, "Unknown"},
                                                  {6, "Shutdown"}, {7, "Pause"}, {8, "Unknown"},
                                                  {-1, "Unknown"}};
    for (auto [state, name] : names)
        EXPECT_STREQ(SimNet_State_Str(state), name) << state;
}

} // namespace
