// The ADTF coupling against a session stand-in of ours (tests/cosim/adtf/adtf_peer.py, with the
// stand-in RPC library adtf_rpc_standin.c loaded the way the program loads the session's): the
// parameter file and its bad entries, the subscription held at the start, the output stream
// carrying two quantities at its rate and their echo written into two mapped quantities in the
// next cycle, over TCP (also after garbage in the byte stream) and UDP; the run levels asked of
// the session; the status sent to the GUI; the user's requests by name.
#include "cosim/adtf/ADTF.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/SimCore.h"
#include "core/rt/SysTime.h"
#include "cosim/adtf/ADTF_Net.h"
#include "infofile/Info.h"
#include "tests/common/FreePorts_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/LoopProc_TestUtil.h"
#include "tests/cosim/adtf/ListDdl_TestUtil.h"
#include "tests/cosim/adtf/LoopbackUdp_TestUtil.h"
#include "tests/cosim/adtf/PeerLog_TestUtil.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string Ddl = adtfDdlWithList(
    R"(  <struct alignment="8" name="tVhcl" version="1">
   <element alignment="8" arraysize="1" byteorder="LE" bytepos="0" name="v" type="tFloat64"/>
   <element alignment="8" arraysize="1" byteorder="LE" bytepos="8" name="x" type="tFloat64"/>
   <element alignment="4" arraysize="1" byteorder="LE" bytepos="16" name="n" type="tUInt32"/>
  </struct>
)",
    R"(  <stream name="Vhcl" type="tVhcl"/>
)");

// What the GUI receives on channel 2.
std::vector<std::string> GuiMsgs;
void guiSend(int channel, const void *data, int len)
{
    if (channel == 2)
        GuiMsgs.emplace_back(static_cast<const char *>(data), static_cast<size_t>(len));
}

class AdtfCoupling : public ::testing::Test {
  protected:
    fs::path Dir;
    pid_t Peer = -1;
    int RpcPort = 0, StreamPort = 0;
    double carV = 0, frx = 0, inV = 0, inX = 0;
    uint64_t savedCycle = 0;
    const char *Echo = "VhclOut=VhclIn"; // what the peer sends back

    void SetUp() override
    {
        char tmpl[] = "/tmp/vtx-adtf-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        Dir = tmpl;
        fs::create_directories(Dir / "Data" / "Config");
        std::ofstream(Dir / "Data" / "Config" / "Vhcl.ddl") << Ddl;
        SimCore.ProjectDir = strdup(Dir.c_str());
        SimCore.DataDir = strdup("Data");
        SimCore.SimParam = InfoNew();
        InfoSetStr(SimCore.SimParam, "ADTFParam.FName", "ADTFParameters");
        InfoSetStr(SimCore.SimParam, "ADTF.RPC.LibPath", ADTF_RPC_STANDIN_PATH);
        InfoSetLong(SimCore.SimParam, "ADTF.useDVA", 0);
        SimCore.DeltaT = 0.001;
        SimCore.State = SCState_Idle;
        savedCycle = SimCore.CycleCount;
        DDictInit();
        DDefDouble(nullptr, "Car.v", "m/s", &carV, DDictPlace_None);
        DDefDouble(nullptr, "Vhcl.Fr1.x", "m", &frx, DDictPlace_None);
        DDefDouble(nullptr, "In.v", "", &inV, DDictPlace_None);
        DDefDouble(nullptr, "In.x", "", &inX, DDictPlace_None);
        GuiMsgs.clear();
        ADTF_AppMsgSend = guiSend;
        LogCatch::start();
    }

    void TearDown() override
    {
        SimCore.State = SCState_ShutDown;
        ADTF_End();
        ADTF_Cleanup();
        stopPeer();
        LogOutputHook = nullptr;
        DDictUninit();
        InfoDelete(SimCore.SimParam);
        SimCore.SimParam = nullptr;
        free(SimCore.ProjectDir);
        free(SimCore.DataDir);
        SimCore.ProjectDir = SimCore.DataDir = nullptr;
        SimCore.State = SCState_Idle;
        SimCore.CycleCount = savedCycle;
        VK_RT_active = 0;
        fs::remove_all(Dir);
    }

    void startPeer(const char *proto, std::vector<std::string> extra = {})
    {
        const int base = freePortBlock(2);
        ASSERT_GT(base, 0);
        RpcPort = base;
        StreamPort = base + 1;
        std::vector<std::string> args = {"/usr/bin/python3",
                                         ADTF_PEER_PY,
                                         "--proto",
                                         proto,
                                         "--rpc-port",
                                         std::to_string(RpcPort),
                                         "--stream-port",
                                         std::to_string(StreamPort),
                                         "--echo",
                                         Echo,
                                         "--end-on-eof",
                                         "--log",
                                         (Dir / "peer.log").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        // Its standard input stays open while the test runs: the peer ends when it closes.
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        Peer = fork();
        if (Peer == 0) {
            dup2(fds[0], 0);
            close(fds[1]);
            if (!freopen((Dir / "peer.out").c_str(), "w", stdout)) _exit(91);
            std::vector<char *> argv;
            for (std::string &a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(92);
        }
        close(fds[0]);
        PeerIn = fds[1];
        ASSERT_TRUE(loopproc::listening(RpcPort, 10000)) << slurp(Dir / "peer.out");
    }

    void stopPeer()
    {
        if (Peer <= 0) return;
        close(PeerIn);
        int st = 0;
        for (int i = 0; i < 200 && waitpid(Peer, &st, WNOHANG) == 0; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (waitpid(Peer, &st, WNOHANG) == 0) {
            kill(Peer, SIGKILL);
            waitpid(Peer, &st, 0);
        }
        Peer = -1;
    }

    static std::string slurp(const fs::path &p)
    {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::vector<std::string> peerLog(const char *prefix)
    {
        return linesWith(slurp(Dir / "peer.log"), prefix);
    }

    // The coupling's parameter file; each line of extra ("Key = value", or "Key:" and its
    // tab-indented lines) replaces the key's default.
    void writeParams(const std::string &proto, const std::string &extra = "")
    {
        std::vector<std::pair<std::string, std::string>> keys = {
            {"ADTF.active", " = 1"},
            {"ADTF.HostURL", " = http://127.0.0.1:" + std::to_string(RpcPort)},
            {"ADTF.Protocol", " = " + proto},
            {"ADTF.Port", " = " + std::to_string(StreamPort + 100)},
            {"ADTF.DDL_filename", " = Vhcl.ddl"},
            {"ADTF.SyncRunLevel", " = 1"},
            {"ADTF.Stream.In", ":\n\tVhclIn Vhcl"},
            {"ADTF.Stream.Out", ":\n\tVhclOut Vhcl 2"},
            {"ADTF.VhclOut.StreamMap", ":\n\tv Car.v\n\tx Vhcl.Fr1.x"},
            {"ADTF.VhclIn.StreamMap", ":\n\tv In.v\n\tx In.x 2"},
        };
        std::istringstream in(extra);
        for (std::string l; std::getline(in, l);) {
            if (l.empty()) continue;
            if (l[0] == '\t') {
                keys.back().second += "\n" + l;
                continue;
            }
            const size_t e = l.find_first_of(" =:");
            const std::string key = l.substr(0, e);
            std::erase_if(keys, [&](const auto &k) { return k.first == key; });
            keys.emplace_back(key, l.substr(e));
        }
        std::ofstream f(Dir / "Data" / "Config" / "ADTFParameters");
        f << "#INFOFILE1.1 - Do not remove this line!\n";
        for (const auto &[k, v] : keys) f << k << v << "\n";
    }

    // One cycle of the main loop as far as the coupling sees it.
    void cycle(int state)
    {
        SimCore.State = state;
        SimCore.CycleCount++;
        ADTF_In();
        ADTF_Out();
        ADTF_ZidMsg_Send();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }

    // Idle cycles until the link is connected (or 5 s passed); the start is held until then.
    bool connect()
    {
        const double end = SysGetTime() + 5.0;
        while (SysGetTime() < end && !ADTF_IsReady()) cycle(SCState_Idle);
        return ADTF_IsReady() == 1;
    }

    int PeerIn = -1;
};

class AdtfLoop : public AdtfCoupling, public ::testing::WithParamInterface<const char *> {};

TEST_P(AdtfLoop, OutputEchoedIntoMappedQuantities)
{
    const std::string proto = GetParam();
    const bool garbage = proto == "TCP+garbage";
    startPeer(proto == "UDP" ? "udp" : "tcp",
              garbage ? std::vector<std::string>{"--garbage", "37"} : std::vector<std::string>{});
    writeParams(proto == "UDP" ? "UDP" : "TCP");
    ADTF_ProgramVersion = 152031; // what app/ puts in, not a value of the link
    ASSERT_EQ(ADTF_Init(), 0) << testing::PrintToString(LogCatch::take(2, false));
    ASSERT_EQ(adtf.initialized, 1);
    EXPECT_EQ(adtf.useTCP, proto == "UDP" ? 0 : 1);
    ASSERT_EQ(adtf.nOutStreams, 1u);
    EXPECT_EQ(adtf.outStreams[0].serSize, 20u);
    EXPECT_EQ(adtf.outStreams[0].deserSize, 20u);
    ADTF_UpdateMapping();
    EXPECT_EQ(ADTF_IsReady(), 0); // the start waits for the subscription
    ASSERT_TRUE(connect()) << "link state " << adtf.state << "\n" << slurp(Dir / "peer.log");
    EXPECT_EQ(adtf.state, ADTF_Connected);
    // The link is connected once it has sent "vk_version"; the peer notes it a moment later.
    for (const double end = SysGetTime() + 1.0; peerLog("vk_version").empty() && SysGetTime() < end;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(peerLog("vk_version"), std::vector<std::string>{"vk_version 152031"});

    // Car.v and the position move every cycle; the output goes out every 2nd cycle, and an echo
    // is back by the next cycle's input step (the peer answers within the half millisecond
    // each cycle sleeps, or a little later: the quantities then show an earlier sample).
    std::vector<double> sentV;
    int echoed = 0, sameCycle = 0;
    for (int k = 0; k < 200; k++) {
        carV = 10.0 + 0.25 * k;
        frx = -3.0 * k;
        const double before = inV;
        cycle(SCState_Simulate);
        if (inV != before) {
            echoed++;
            // The echo is a sample sent earlier: In.v one of the speeds sent, In.x twice its x.
            const int j = static_cast<int>((inV - 10.0) / 0.25 + 0.5);
            ASSERT_EQ(inV, 10.0 + 0.25 * j) << "cycle " << k;
            ASSERT_EQ(inX, 2.0 * -3.0 * j) << "cycle " << k;
            ASSERT_LT(j, k) << "an echo before its sample";
            if (j == k - 1) sameCycle++;
        }
    }
    EXPECT_GE(echoed, 80);
    EXPECT_GE(sameCycle, 40) << "echoes should mostly arrive in the cycle after their sample";
    const std::vector<std::string> streams = peerLog("stream VhclOut");
    ASSERT_GE(streams.size(), 95u);
    ASSERT_LE(streams.size(), 101u);
    // Each sample one fragment of 20 bytes: v and x of one cycle, the samples 2 cycles apart.
    double lastV = -1;
    for (const std::string &l : streams) {
        std::istringstream in(l);
        std::string w, id, hex;
        int frag = -1, n = -1, total = -1;
        in >> w >> id >> frag >> n >> total >> hex;
        ASSERT_EQ(frag, 0);
        ASSERT_EQ(n, 1);
        ASSERT_EQ(total, 20);
        ASSERT_EQ(hex.size(), 40u);
        unsigned char b[20];
        for (int i = 0; i < 20; i++)
            b[i] = static_cast<unsigned char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
        double v, x;
        std::memcpy(&v, b, 8);
        std::memcpy(&x, b + 8, 8);
        const int k = static_cast<int>((v - 10.0) / 0.25 + 0.5);
        ASSERT_EQ(x, -3.0 * k);
        if (lastV >= 0) {
            ASSERT_EQ(v - lastV, 0.5) << l;
        }
        lastV = v;
    }
    if (garbage) {
        const std::vector<std::string> warns = LogCatch::take(1, false);
        EXPECT_NE(std::find(warns.begin(), warns.end(), "Discarding 37 bytes"), warns.end())
            << testing::PrintToString(warns);
    }

    // Run levels: ready at the set-up, running while the test run simulates, back to where
    // the session was (3) when the coupling ends.
    ADTF_End();
    if (garbage) {
        // The drop's count goes to the log when the link ends.
        const std::vector<std::string> infos = LogCatch::take(0, false);
        const std::string sum = "ADTF: 37 bytes dropped from the byte stream of 127.0.0.1:" +
                                std::to_string(StreamPort) + " (1 drops, 0 of them";
        EXPECT_NE(
            std::find_if(infos.begin(), infos.end(),
                         [&](const std::string &l) { return l.find(sum) != std::string::npos; }),
            infos.end())
            << testing::PrintToString(infos);
    }
    EXPECT_EQ(peerLog("unsubscribe").size(), 1u);
    EXPECT_EQ(peerLog("runlevel"),
              (std::vector<std::string>{"runlevel 4", "runlevel 5", "runlevel 3"}));
    // The GUI saw "subscribing", "connected", then "not connected" when the coupling ended.
    std::vector<int> stat;
    for (const std::string &m : GuiMsgs) {
        ASSERT_EQ(m.size(), 16u);
        ASSERT_EQ(m.substr(0, 8), "ADTFstat");
        ASSERT_EQ(m.substr(9), std::string(7, '\0'));
        if (stat.empty() || stat.back() != m[8]) stat.push_back(m[8]);
    }
    EXPECT_EQ(stat,
              (std::vector<int>{ADTF_StatSubscribing, ADTF_StatConnected, ADTF_StatNotConnected}));
}

// The session closes the TCP connection after the link's 5th sample: the link notices at its
// next receive, warns once, connects again in the cycles after, subscribes, sends its version
// again, and the samples and their echoes flow as before.
TEST_F(AdtfCoupling, TcpClosedBySessionIsConnectedAgainAndTheStreamRecovers)
{
    startPeer("tcp", {"--close-after", "5"});
    writeParams("TCP");
    ADTF_ProgramVersion = 152031;
    ASSERT_EQ(ADTF_Init(), 0) << testing::PrintToString(LogCatch::take(2, false));
    ADTF_UpdateMapping();
    ASSERT_TRUE(connect()) << "link state " << adtf.state << "\n" << slurp(Dir / "peer.log");
    LogCatch::take(1, false);

    // Cycles until an echo arrives of a sample sent after the peer closed (at most 5 s).
    bool lost = false;
    int k = 0, recovered = -1;
    for (const double end = SysGetTime() + 5.0; recovered < 0 && SysGetTime() < end; k++) {
        carV = 10.0 + 0.25 * k;
        frx = -3.0 * k;
        cycle(SCState_Simulate);
        lost = lost || adtf.state != ADTF_Connected;
        if (lost && adtf.state == ADTF_Connected && inV > 10.0 + 0.25 * 20) recovered = k;
    }
    ASSERT_GE(recovered, 0) << "link state " << adtf.state << "\n" << slurp(Dir / "peer.log");
    // The echo is of a sample of this connection: In.v a speed sent, In.x twice its x.
    const int j = static_cast<int>((inV - 10.0) / 0.25 + 0.5);
    EXPECT_EQ(inV, 10.0 + 0.25 * j);
    EXPECT_EQ(inX, 2.0 * -3.0 * j);
    EXPECT_EQ(LogCatch::take(1, false),
              std::vector<std::string>{"ADTF: The session closed the connection, connecting again"});

    // The peer saw: subscribe, version, 5 samples, its close; then the second connection's
    // subscribe and version before its samples.
    std::vector<std::string> seen;
    std::istringstream in(slurp(Dir / "peer.log"));
    for (std::string l; std::getline(in, l);)
        if (l.rfind("runlevel", 0) != 0) seen.push_back(l.substr(0, l.find(' ', 7)));
    ASSERT_GE(seen.size(), 11u) << slurp(Dir / "peer.log");
    const std::vector<std::string> head(seen.begin(), seen.begin() + 11);
    EXPECT_EQ(head, (std::vector<std::string>{"subscribe", "vk_version", "stream VhclOut",
                                              "stream VhclOut", "stream VhclOut", "stream VhclOut",
                                              "stream VhclOut", "closed", "subscribe",
                                              "vk_version", "stream VhclOut"}))
        << slurp(Dir / "peer.log");
}

INSTANTIATE_TEST_SUITE_P(Protocols, AdtfLoop, ::testing::Values("TCP", "TCP+garbage", "UDP"),
                         [](const auto &i) {
                             return std::string(i.param) == "TCP"   ? "TCP"
                                    : std::string(i.param) == "UDP" ? "UDP"
                                                                    : "TCPGarbage";
                         });

// Bad entries of the parameter file each leave the coupling inactive with their message, and
// the start is not held.
TEST_F(AdtfCoupling, BadConfigurationLeavesTheCouplingInactive)
{
    startPeer("tcp");
    struct Case {
        std::string extra, libPath, message;
    };
    const std::string url = "ADTF.HostURL = http://127.0.0.1:" + std::to_string(RpcPort) + "\n";
    const std::string file = (Dir / "Data" / "Config" / "ADTFParameters").string();
    auto at = [&](const char *key) {
        return std::string(", key '") + key + "', file '" + file + "'";
    };
    const Case cases[] = {
        {"ADTF.HostURL = http://:8000\n", "",
         "ADTF: Not a valid Host URL: http://:8000" + at("ADTF.HostURL")},
        {"ADTF.HostURL = http://host:0\n", "",
         "ADTF: Not a valid Host URL: http://host:0" + at("ADTF.HostURL")},
        {"ADTF.HostURL = http://host\n", "",
         "ADTF: Not a valid Host URL: http://host" + at("ADTF.HostURL")},
        {"ADTF.HostURL = ftp://host:8000\n", "",
         "ADTF: Not a valid Host URL: ftp://host:8000" + at("ADTF.HostURL")},
        {url + "ADTF.DDL_filename =\n", "", "ADTF: No ddl file specified."},
        {url + "ADTF.DDL_filename = Missing.ddl\n", "",
         "ADTF IF: Can't find DDL file 'Missing.ddl'"},
        {url + "ADTF.Stream.Out:\n\tVhclOut NoSuchStream 2\n", "",
         "ADTF: Can't find definition of 'NoSuchStream' in ddl file '" +
             (Dir / "Data" / "Config" / "Vhcl.ddl").string() + "'"},
        {url, "/nonexistent/libadtf_rpc.so", "ADTF: Failed to load /nonexistent/libadtf_rpc.so"},
        {"ADTF.HostURL = http://127.0.0.1:" + std::to_string(StreamPort + 200) + "\n", "",
         "ADTF: RPC connection to http://127.0.0.1:" + std::to_string(StreamPort + 200) +
             " failed: no session answered (ADTF_RPC_Init returned 1)."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        writeParams("TCP", c.extra);
        if (!c.libPath.empty()) InfoSetStr(SimCore.SimParam, "ADTF.RPC.LibPath", c.libPath.c_str());
        LogCatch::take(2, false);
        LogCatch::take(1, false);
        EXPECT_EQ(ADTF_Init(), -1);
        std::vector<std::string> errs = LogCatch::take(2, false), warns = LogCatch::take(1, false);
        errs.insert(errs.end(), warns.begin(), warns.end());
        EXPECT_NE(std::find(errs.begin(), errs.end(), c.message), errs.end())
            << testing::PrintToString(errs);
        EXPECT_NE(std::find(errs.begin(), errs.end(),
                            "ADTF: Errors in initialization - interface is inactive"),
                  errs.end());
        EXPECT_EQ(adtf.active, 0);
        EXPECT_EQ(adtf.initFailed, 1);
        EXPECT_EQ(ADTF_IsReady(), 1);
        InfoSetStr(SimCore.SimParam, "ADTF.RPC.LibPath", ADTF_RPC_STANDIN_PATH);
    }
}

// The protocol word: exactly "TCP" is TCP and "UDP" UDP; any other word is refused at once,
// naming key, file and value (taken for UDP, it made the start wait 30 s for a subscription
// that a session speaking TCP never answers).
TEST_F(AdtfCoupling, ProtocolOtherThanTCPOrUDPRefused)
{
    startPeer("udp");
    struct Case {
        const char *proto;
        int tcp; // -1: refused
    };
    const Case cases[] = {{"TCP", 1}, {"UDP", 0}, {"tcp", -1}, {"SCTP", -1}};
    const std::string file = (Dir / "Data" / "Config" / "ADTFParameters").string();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.proto);
        writeParams(c.proto);
        LogCatch::take(1, false);
        LogCatch::take(2, false);
        const int rc =
            ADTF_Init(); // TCP fails to connect to the UDP peer: only the choice matters here
        const std::vector<std::string> errs = LogCatch::take(2, false);
        const std::string e = std::string("ADTF: Protocol '") + c.proto +
                              "' is neither 'TCP' nor 'UDP', key 'ADTF.Protocol', file '" + file +
                              "'";
        EXPECT_EQ(std::find(errs.begin(), errs.end(), e) != errs.end(), c.tcp < 0)
            << testing::PrintToString(errs);
        if (c.tcp >= 0) {
            EXPECT_EQ(adtf.useTCP, c.tcp);
        } else {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(adtf.active, 0);
            EXPECT_EQ(adtf.udpRecvSock, -1); // nothing opened
        }
    }
}

// The start waits for the subscription; once 30 s have passed each further check says so.
TEST_F(AdtfCoupling, StartHeldUntilSubscribedThenTimeOut)
{
    startPeer("tcp", {"--version", "10200"}); // a plug-in of another version: never connected
    writeParams("TCP");
    ASSERT_EQ(ADTF_Init(), 0);
    ADTF_UpdateMapping();
    LogCatch::take(2, false); // the dictionary's, without a ZID server
    for (int i = 0; i < 400; i++) cycle(SCState_Idle);
    EXPECT_EQ(adtf.state, ADTF_Subscribed);
    EXPECT_EQ(ADTF_IsReady(), 0);
    const std::vector<std::string> warns = LogCatch::take(1, false);
    EXPECT_NE(std::find(warns.begin(), warns.end(), "ADTF: Ignoring plugin with version 1.2.0"),
              warns.end());
    const std::vector<std::string> errs = LogCatch::take(2, false);
    EXPECT_TRUE(errs.empty()) << testing::PrintToString(errs);
    adtf.subscribeDeadline = SysGetTime() - 0.1; // as 30 s later
    EXPECT_EQ(ADTF_IsReady(), 0);
    EXPECT_EQ(LogCatch::take(2, false),
              std::vector<std::string>{"ADTF TimeOut: Can't subscribe to ADTF!"});
}

// User requests: a receive request of 12 bytes on the 8-byte part .v gets it and 4 zero
// bytes; the same name again updates the one request; a pointer request reaches the buffer.
TEST_F(AdtfCoupling, RequestsByName)
{
    startPeer("tcp");
    writeParams("TCP");
    ASSERT_EQ(ADTF_Init(), 0);
    unsigned char user[12];
    std::memset(user, 0xEE, sizeof user);
    const int r = ADTF_RequestData("VhclIn.v", user, sizeof user, 'r');
    ASSERT_GE(r, 0);
    EXPECT_EQ(ADTF_RequestData("VhclIn.v", user, sizeof user, 'R'), r);
    EXPECT_EQ(ADTF_RequestData(nullptr, user, 4, 'R'), -1);
    EXPECT_EQ(ADTF_RequestData("VhclIn.v", nullptr, 4, 'R'), -1);
    double *xp = nullptr;
    EXPECT_EQ(ADTF_GetDataPtr("VhclOut.x", reinterpret_cast<void **>(&xp)), 8);
    ASSERT_NE(xp, nullptr);
    void *none = reinterpret_cast<void *>(1);
    EXPECT_EQ(ADTF_GetDataPtr("VhclOut.nothing", &none), -3);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(ADTF_GetDataPtr(nullptr, &none), -2);
    ADTF_UpdateMapping();
    const std::vector<std::string> warns = LogCatch::take(1, false);
    EXPECT_NE(std::find(warns.begin(), warns.end(),
                        "ADTF: Requested element VhclIn.v is smaller than the C-code-data (Stream "
                        "= 8, C-Code = 12)\n"),
              warns.end())
        << testing::PrintToString(warns);
    EXPECT_NE(
        std::find(warns.begin(), warns.end(),
                  "ADTF: Stream element VhclIn.v will be overwritten by DDict quantity In.v\n"),
        warns.end());
    EXPECT_NE(std::find(warns.begin(), warns.end(),
                        "ADTF: Can't find ADTF stream part 'VhclOut.nothing' (Recv & Send)"),
              warns.end());
    ASSERT_TRUE(connect());
    for (int k = 0; k < 100 && user[0] == 0xEE; k++) {
        carV = 1.5;
        cycle(SCState_Simulate);
    }
    double v = 0;
    std::memcpy(&v, user, 8);
    EXPECT_EQ(v, 1.5);
    EXPECT_EQ(std::vector<unsigned char>(user + 8, user + 12), std::vector<unsigned char>(4, 0));
    // The pointer sees the output buffer that Vhcl.Fr1.x fills before each send.
    EXPECT_EQ(*xp, frx);
    EXPECT_EQ(ADTF_DeleteDataRequest_byName("VhclOut.x"), 0);
    EXPECT_EQ(xp, nullptr);
    EXPECT_EQ(ADTF_DeleteDataRequest(99), -1);
    EXPECT_EQ(ADTF_DeleteDataRequest_byName("VhclOut.x"), -1);
}

// The GUI's commands: "Stop" switches off (also when off: taken, nothing done); "Reinit" with
// a file name reads that file; other classes are not the coupling's.
TEST_F(AdtfCoupling, GuiCommands)
{
    startPeer("tcp");
    writeParams("TCP");
    ASSERT_EQ(ADTF_Init(), 0);
    EXPECT_EQ(adtf.active, 1);
    const char stop[] = "adtfStop";
    EXPECT_EQ(ADTF_ZidMsg_Eval(2, stop, sizeof stop - 1), 0);
    EXPECT_EQ(adtf.active, 0);
    EXPECT_EQ(ADTF_ZidMsg_Eval(2, stop, sizeof stop - 1), 0);
    EXPECT_EQ(ADTF_ZidMsg_Eval(2, "xcpxStop", 8), -1);
    std::ofstream(Dir / "Data" / "Config" / "ADTFOff")
        << "#INFOFILE1.1 - Do not remove this line!\nADTF.active = 0\n";
    const char reinit[] = "adtfReinitADTFOff"; // sizeof counts the terminator, which ends the name
    EXPECT_EQ(ADTF_ZidMsg_Eval(2, reinit, sizeof reinit), 0);
    EXPECT_STREQ(adtf.reinitFName, "ADTFOff");
    EXPECT_EQ(adtf.active, 0);
    const char again[] = "adtfReinit"; // the name kept
    EXPECT_EQ(ADTF_ZidMsg_Eval(2, again, sizeof again), 0);
    EXPECT_STREQ(adtf.reinitFName, "ADTFOff");
    const char back[] = "adtfReinitADTFParameters";
    EXPECT_EQ(ADTF_ZidMsg_Eval(2, back, sizeof back), 0);
    EXPECT_EQ(adtf.active, 1);
    EXPECT_EQ(adtf.initialized, 1);
}

// The synchronisation modes against a session that does not answer: each wait ends after
// "ADTF.Sync.TimeOut" with its warning, in the cycle the mode's rule says.
TEST_F(AdtfCoupling, SyncModesWaitAndTimeOut)
{
    Echo = "Nothing=Sent";
    startPeer("tcp");
    struct Case {
        std::string keys;
        int firstTimeOutCycle; // Simulate cycles, from 1
        std::string warning;
    };
    const std::string count =
        "ADTF.Sync.Mode = 3\nADTF.Sync.StreamName = VhclIn\nADTF.Sync.StreamNameOut = VhclOut\n"
        "ADTF.Sync.TimeOut = 0.02\n";
    const std::string countMsg =
        "ADTF: TimeOut waiting for signal \n(SyncCounter: out = %d, in = %d / Counter: out = "
        "%d, in = %d)\nCheck if adtf is running and if the streams for synchronization are "
        "set correct.";
    auto fmt = [&](int a, int b, int c, int d) {
        char buf[400];
        std::snprintf(buf, sizeof buf, countMsg.c_str(), a, b, c, d);
        return std::string(buf);
    };
    // VhclOut goes out every 2nd cycle, the first in Simulate cycle 1; the count waits in the
    // input step after a send while in / step < out / step.
    const Case cases[] = {
        {count + "ADTF.Sync.Step = 1\n", 2, fmt(1, 0, 1, 0)},
        {count + "ADTF.Sync.Step = 0\n", 2, fmt(1, 0, 1, 0)}, // 0 counts as 1
        {count + "ADTF.Sync.Step = 2\n", 4, fmt(1, 0, 2, 0)},
        {count + "ADTF.Sync.Step = 1\nADTF.Sync.MaxPermDev = 1\n", 4, fmt(2, 1, 2, 0)},
        {"ADTF.Sync.Mode = 2\nADTF.Sync.StreamName = VhclIn\nADTF.Sync.ExpUpdCycleCount = "
         "3\nADTF.Sync.TimeOut = 0.02\n",
         4,
         "ADTF: TimeOut waiting for 'VhclIn'\nCheck if adtf is ready and if expected receive "
         "cycles are set correct"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        writeParams("TCP", c.keys);
        ASSERT_EQ(ADTF_Init(), 0);
        ASSERT_TRUE(connect());
        cycle(SCState_StartLastCycle);
        LogCatch::take(1, false);
        int first = 0;
        for (int k = 1; k <= 6 && first == 0; k++) {
            cycle(SCState_Simulate);
            const std::vector<std::string> w = LogCatch::take(1, false);
            if (w.empty()) continue;
            first = k;
            EXPECT_EQ(w, std::vector<std::string>{c.warning});
        }
        EXPECT_EQ(first, c.firstTimeOutCycle);
        ADTF_End();
    }
}

// In real-time mode every synchronisation mode is switched off, with the warning.
TEST_F(AdtfCoupling, NoSynchronisationInRealTime)
{
    startPeer("tcp");
    VK_RT_active = 1;
    writeParams("TCP", "ADTF.Sync.Mode = 3\n");
    LogCatch::take(1, false);
    ASSERT_EQ(ADTF_Init(), 0);
    EXPECT_EQ(adtf.syncMode, 0u);
    const std::vector<std::string> w = LogCatch::take(1, false);
    EXPECT_NE(std::find(w.begin(), w.end(),
                        "ADTF: Synchronization is not supported in realtime context (Mode = "
                        "3).\nSynchronization will be "
                        "deactivated"),
              w.end())
        << testing::PrintToString(w);
}

// A dynamic stream both ways: the user's sample of 3 objects goes out through a send request,
// comes back as the input stream, whose tree is rebuilt to 3 items; the receive request gets
// the whole sample and a pointer request follows the rebuilt buffer. Then 2 objects: 20 bytes
// copied, the rest of the user's buffer zeroed.
TEST_F(AdtfCoupling, DynamicStreamThroughRequests)
{
    startPeer("tcp", {"--echo", "ObjOut=ObjIn"});
    writeParams("TCP", "ADTF.Stream.In:\n\tVhclIn Vhcl\n\tObjIn List\nADTF.Stream.Out:\n\tVhclOut "
                       "Vhcl 2\n\tObjOut List 1\n");
    ASSERT_EQ(ADTF_Init(), 0);
    ASSERT_EQ(adtf.nInStreams, 2u);
    EXPECT_EQ(adtf.inStreams[1].dynamic, ADTF_LayoutDynamic);
    struct Obj {
        uint32_t id;
        float x;
    };
    struct List {
        uint32_t n;
        Obj obj[3];
    } out{3, {{7, 1.5f}, {8, 2.5f}, {9, 3.5f}}}, in{};
    static_assert(sizeof(List) == 28);
    ASSERT_GE(ADTF_RequestData("ObjOut", &out, sizeof out, 'S'), 0);
    ASSERT_GE(ADTF_RequestData("ObjIn", &in, sizeof in, 'R'), 0);
    uint32_t *firstId = nullptr;
    EXPECT_EQ(ADTF_GetDataPtr("ObjIn.obj", reinterpret_cast<void **>(&firstId)),
              8); // one item so far
    ADTF_UpdateMapping();
    ASSERT_TRUE(connect());
    for (int k = 0; k < 200 && in.n != 3; k++) cycle(SCState_Simulate);
    ASSERT_EQ(in.n, 3u);
    EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0);
    EXPECT_EQ(adtf.inStreams[1].nElements, 7u);
    EXPECT_EQ(adtf.inStreams[1].serSize, 28u);
    ASSERT_NE(firstId, nullptr);
    EXPECT_EQ(firstId, adtf.inStreams[1].elements[1]->value); // moved with the rebuilt buffer
    EXPECT_EQ(*firstId, 7u);

    out.n = 2;
    std::memset(&in, 0xEE, sizeof in);
    for (int k = 0; k < 200 && in.n != 2; k++) cycle(SCState_Simulate);
    ASSERT_EQ(in.n, 2u);
    EXPECT_EQ(std::memcmp(&in, &out, 4 + 2 * sizeof(Obj)), 0);
    const unsigned char *rest = reinterpret_cast<const unsigned char *>(&in.obj[2]);
    EXPECT_EQ(std::vector<unsigned char>(rest, rest + sizeof(Obj)),
              std::vector<unsigned char>(sizeof(Obj), 0));
    EXPECT_EQ(adtf.inStreams[1].nElements, 5u);
    EXPECT_EQ(firstId, adtf.inStreams[1].elements[1]->value);
    // The coupling writes the user's pointer until the request is given up.
    EXPECT_EQ(ADTF_DeleteDataRequest_byName("ObjIn.obj"), 0);
    EXPECT_EQ(firstId, nullptr);
}

// UDP: a session silent for the receive time-out is unsubscribed; its "unsubscribed" brings
// the link back to 0, and the next subscription connects it again.
TEST_F(AdtfCoupling, SilentUdpSessionUnsubscribedAndSubscribedAgain)
{
    Echo = "Nothing=Sent";
    startPeer("udp");
    writeParams("UDP");
    ASSERT_EQ(ADTF_Init(), 0);
    ASSERT_TRUE(connect());
    adtf.udpRecvTimeout = 0.05; // 5 s by default
    std::vector<int> states{adtf.state};
    const double end = SysGetTime() + 5.0;
    while (SysGetTime() < end && states.size() < 5) {
        cycle(SCState_Idle);
        // (2, waiting for the plug-in's version, may last a cycle or none: not recorded)
        if (adtf.state != states.back() && adtf.state != ADTF_Subscribed)
            states.push_back(adtf.state);
    }
    EXPECT_EQ(states, (std::vector<int>{ADTF_Connected, ADTF_UnsubscribeSent, ADTF_Unsubscribed,
                                        ADTF_SubscribeSent, ADTF_Connected}));
    EXPECT_EQ(peerLog("unsubscribe").size(), 1u);
    EXPECT_EQ(peerLog("subscribe").size(), 2u);
}

// Over UDP the session's datagrams behind those of other senders (another address, another
// port of the session's address, an empty datagram) are all taken by one input step. The others
// are not handled (a "subscribed" among them moves nothing), the first is warned about naming
// its sender, the rest counted, and the count logged when the link closes.
TEST(AdtfReceive, OneInputStepTakesTheSessionsDatagramsBehindOtherSenders)
{
    const tADTF saved = adtf;
    const int savedState = SimCore.State, savedVersion = ADTF_ProgramVersion;
    sockaddr_in sa{}, ha{}, ga{};
    const int session = loopbackUdp(&sa), samehost = loopbackUdp(&ha);
    const int stranger = socket(AF_INET, SOCK_DGRAM, 0);
    ga.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.2", &ga.sin_addr);
    socklen_t gl = sizeof ga;
    ASSERT_GE(session, 0);
    ASSERT_GE(samehost, 0);
    ASSERT_EQ(bind(stranger, reinterpret_cast<sockaddr *>(&ga), sizeof ga), 0);
    ASSERT_EQ(getsockname(stranger, reinterpret_cast<sockaddr *>(&ga), &gl), 0);
    const int port = freePortBlock(1);
    ASSERT_GT(port, 0);
    ASSERT_EQ(ADTF_UDPCreateRecvSocket("127.0.0.1", static_cast<uint16_t>(port), &adtf.udpRecvSock),
              0);
    ASSERT_EQ(ADTF_UDPCreateSendSocket("127.0.0.1", ntohs(sa.sin_port), &adtf.sendAddr,
                                       &adtf.udpSendSock),
              0);
    adtf.active = adtf.initialized = 1;
    adtf.initFailed = 0;
    adtf.useTCP = 0;
    adtf.state = ADTF_SubscribeSent;
    adtf.syncMode = ADTF_SyncOff;
    adtf.syncRunLevel = 0;
    adtf.inStreams = nullptr;
    adtf.nInStreams = 0;
    adtf.udpRecvTimeout = adtf.versionTimeout = 5.0;
    adtf.nRefused = adtf.nForeign = 0;
    LogPeerFaults_Reset(&adtf.peerFaults);
    const std::string s = "127.0.0.1:" + std::to_string(ntohs(sa.sin_port)),
                      h = "127.0.0.1:" + std::to_string(ntohs(ha.sin_port));
    std::snprintf(adtf.peer, sizeof adtf.peer, "%s", s.c_str());
    ADTF_ProgramVersion = 152031;
    SimCore.State = SCState_Idle;

    auto message = [](const char *id, const void *payload, uint32_t n) {
        std::vector<unsigned char> m(ADTF_MaxMessage);
        m.resize(static_cast<size_t>(ADTF_MsgBuild(m.data(), id, 1000, payload, n, 0)));
        return m;
    };
    const int32_t v = 10100;
    const std::vector<unsigned char> subscribed = message("subscribed", nullptr, 0),
                                     version = message("plugin_version", &v, 4), empty;
    sockaddr_in to = sa;
    to.sin_port = htons(static_cast<uint16_t>(port));
    for (const auto &[fd, m] :
         std::vector<std::pair<int, std::vector<unsigned char>>>{{samehost, subscribed},
                                                                 {stranger, subscribed},
                                                                 {session, subscribed},
                                                                 {samehost, empty},
                                                                 {session, version},
                                                                 {stranger, version}})
        ASSERT_EQ(sendto(fd, m.data(), m.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to),
                  static_cast<ssize_t>(m.size()));
    pollfd pf{adtf.udpRecvSock, POLLIN, 0};
    ASSERT_EQ(poll(&pf, 1, 2000), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // all six delivered

    LogCatch::start();
    ADTF_In();
    EXPECT_EQ(adtf.state, ADTF_Connected);
    EXPECT_EQ(adtf.nForeign, 4u);
    EXPECT_EQ(adtf.nRefused, 0u);
    // The session got the answer to its version.
    std::vector<unsigned char> got(ADTF_MaxMessage);
    pollfd ps{session, POLLIN, 0};
    ASSERT_EQ(poll(&ps, 1, 2000), 1);
    const ssize_t n = recv(session, got.data(), got.size(), 0);
    tADTF_MsgHeader hdr;
    ASSERT_EQ(ADTF_MsgParse(got.data(), static_cast<uint32_t>(n), &hdr), 0);
    EXPECT_STREQ(hdr.id, "vk_version");
    // Each other sender's address warned about once, its further datagrams counted.
    const std::vector<std::string> w = LogCatch::take(1, false);
    ASSERT_EQ(w.size(), 2u) << testing::PrintToString(w);
    EXPECT_EQ(w[0], "ADTF: Datagram from " + h + " not taken: the session is " + s + " (further ones are counted)");
    EXPECT_EQ(w[1].rfind("ADTF: Datagram from 127.0.0.2:", 0), 0u) << w[1];
    EXPECT_EQ(adtf.peerFaults.nFault, 4); // the quantity ADTF.nPeerFaults
    adtf.state = ADTF_Unsubscribed; // no unsubscription with this stand-in
    ADTF_CloseConnection();
    EXPECT_EQ(LogCatch::take(0, false),
              (std::vector<std::string>{"\t\tADTF: 4 datagrams of other senders than " + s + " not taken\n",
                                        "\t\tADTF: 4 faults sent by peers were counted (warned once per peer and kind)\n",
                                        "\t\t         2  datagram of another sender from 127.0.0.1\n",
                                        "\t\t         2  datagram of another sender from 127.0.0.2\n"}));
    EXPECT_EQ(adtf.udpRecvSock, -1);
    EXPECT_EQ(adtf.nForeign, 0u);
    LogOutputHook = nullptr;
    close(session);
    close(samehost);
    close(stranger);
    adtf = saved;
    SimCore.State = savedState;
    ADTF_ProgramVersion = savedVersion;
}

} // namespace
