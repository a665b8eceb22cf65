// Distributed simulation per synchronisation: the data exchange through the shared-memory area
// and over UDP on loopback with 2 and 10 applications, the release of the slaves through their
// semaphores, and the extrapolation of 100 remote vehicles per cycle. Allocations per
// iteration are reported as counters (C allocator and operator new).

#include "bench/BenchCAllocs.h"
#include "core/rt/SimCore.h"
#include "cosim/simnet/SimNetShM.h"
#include "cosim/simnet/SimNetUDP.h"
#include "cosim/simnet/SimNet_ExPol.h"
#include "cosim/simnet/SimNet_Internal.h"
#include "cosim/simnet/VKCJob_SimNet.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Allocs {
    long c0, n0;
    Allocs()
    {
        CAllocs = 0;
        TestAllocs = 0;
        CountCAllocs = true;
        TestCountAllocs = true;
        c0 = n0 = 0;
    }
    void report(benchmark::State &st)
    {
        CountCAllocs = false;
        TestCountAllocs = false;
        st.counters["allocs/it"] = benchmark::Counter(static_cast<double>(CAllocs.load() + TestAllocs.load()),
                                                      benchmark::Counter::kAvgIterations);
    }
};

// A master and n-1 slaves attached to one area, as on one PC.
struct Apps {
    std::vector<std::unique_ptr<tSimNetRec>> r;
    explicit Apps(int n)
    {
        const std::string name = "VtxBench-" + std::to_string(getpid());
        int32_t prim = SIMNET_SM_PRIM_BASE + n, all = 0, elm = SIMNET_SM_ELM, nElm = n, first = 0;
        for (int i = 0; i < n; i++) {
            r.push_back(std::make_unique<tSimNetRec>());
            tSimNetRec &a = *r.back();
            SM_SimNet_Init(&a.ShM, name.c_str(), nullptr, i == 0 ? SM_Type_Creator : SM_Type_Opener, &prim, &all, &elm,
                           &nElm, 1, &first);
            a.AppType = i == 0 ? SimNet_AppType_Master : SimNet_AppType_Slave;
            a.AppID = static_cast<unsigned>(i);
            a.nEgoVhcls = n;
            a.Mode = SimNet_Mode_ShM;
            a.State = SimNet_State_Simulate;
            a.Vhcl[i].nTrailer = 1;
            a.SimParams.nTrf = 20;
            a.SimParams.nTL = 4;
            snprintf(a.App[i].Name, sizeof a.App[i].Name, "SimNet%02d", i);
        }
    }
    ~Apps()
    {
        for (size_t i = r.size(); i-- > 0;)
            SM_SimNet_Cleanup(r[i]->ShM);
    }
};

// One synchronisation's data through the area: every slave writes its status, vehicle and
// trailer; the master reads them all, writes its state, time, vehicle and 20 traffic objects;
// every slave reads them.
void BM_ShMExchange(benchmark::State &st)
{
    const int n = static_cast<int>(st.range(0));
    Apps apps(n);
    const tSimNetCoreView sim{SCState_Simulate, SCState_Simulate, 0, 0.001, 0};
    int64_t cyc = 1;
    Allocs al;
    for (auto _ : st) {
        for (int i = 1; i < n; i++) {
            tSimNetRec &s = *apps.r[i];
            s.Vhcl[i].CycleUse = cyc + 10;
            s.App[i].Info.CycleNo = static_cast<uint32_t>(cyc);
            SimNetSM_WriteSim(&s, &sim);
        }
        tSimNetRec &m = *apps.r[0];
        m.CycleCtr = cyc;
        benchmark::DoNotOptimize(SimNetSM_ReadAppData(&m));
        SimNetSM_ReadVhclData(&m);
        m.Time = static_cast<double>(cyc) * 0.001;
        m.Vhcl[0].CycleUse = cyc + 10;
        SimNetSM_WriteSync(&m, 1);
        SimNetSM_WriteSim(&m, &sim);
        for (int i = 1; i < n; i++) {
            tSimNetRec &s = *apps.r[i];
            s.CycleCtr = cyc;
            SimNetSM_ReadStateTime(&s);
            SimNetSM_ReadVhclData(&s);
        }
        cyc += 10;
    }
    al.report(st);
}
BENCHMARK(BM_ShMExchange)->Arg(2)->Arg(10);

// The release of a synchronisation: the master posts every slave's semaphore and each slave,
// waiting in its own thread, wakes and answers; one iteration ends when all have answered.
void BM_ShMRelease(benchmark::State &st)
{
    const int n = static_cast<int>(st.range(0));
    Apps apps(n);
    std::atomic<long> answered{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> slaves;
    for (int i = 1; i < n; i++)
        slaves.emplace_back([&, i] {
            while (!stop)
                if (SM_SimNet_Sync(apps.r[i]->ShM, 0.2) == 1)
                    answered++;
        });
    long want = 0;
    for (auto _ : st) {
        want += n - 1;
        SM_SimNet_Sync(apps.r[0]->ShM, 0);
        while (answered.load() < want) {
        }
    }
    stop = true;
    for (auto &t : slaves)
        t.join();
}
BENCHMARK(BM_ShMRelease)->Arg(2)->Arg(10)->UseRealTime();

// One synchronisation over UDP on loopback, every application on a PC of its own (127.0.0.k):
// each slave sends its status and vehicle (message 6, 544 bytes) to the master, the master
// drains them and sends its data message (vehicles with one trailer each, 20 traffic
// objects) to every slave, which drains it.
void BM_UDPExchange(benchmark::State &st)
{
    const int n = static_cast<int>(st.range(0));
    const int port0 = 30000 + static_cast<int>(getpid() % 1000) * 20;
    std::vector<tSimNetUDP *> u(n);
    std::vector<std::string> ip(n);
    for (int i = 0; i < n; i++) {
        ip[i] = "127.0.0." + std::to_string(i + 1);
        u[i] = SimNetUDP_New("SimNet", ip[i].c_str(), port0 + i, [](const void *, int, void *) {}, nullptr);
        if (!u[i]) {
            st.SkipWithError("no socket");
            return;
        }
    }
    for (int i = 1; i < n; i++) {
        SimNetUDP_AllowPeer(u[0], ip[i].c_str(), port0 + i);
        SimNetUDP_AddDest(u[0], ip[i].c_str(), port0 + i);
        SimNetUDP_AllowPeer(u[i], ip[0].c_str(), port0);
        SimNetUDP_AddDest(u[i], ip[0].c_str(), port0);
    }
    std::vector<uint8_t> s2m(48 + 32 + 304 + 160, 1),
        m2s(56 + static_cast<size_t>(n) * (304 + 160) + 20 * 160 + 4 * 16, 2);
    Allocs al;
    for (auto _ : st) {
        for (int i = 1; i < n; i++)
            SimNetUDP_Send(u[i], 0, s2m.data(), static_cast<int>(s2m.size()));
        int got = 0;
        const int want = static_cast<int>(s2m.size()) * (n - 1);
        while (got < want)
            got += SimNetUDP_Recv(u[0]);
        for (int k = 0; k < n - 1; k++)
            SimNetUDP_Send(u[0], k, m2s.data(), static_cast<int>(m2s.size()));
        for (int i = 1; i < n; i++)
            while (SimNetUDP_Recv(u[i]) == 0) {
            }
    }
    al.report(st);
    for (tSimNetUDP *x : u)
        SimNetUDP_Delete(x);
}
BENCHMARK(BM_UDPExchange)->Arg(2)->Arg(10)->UseRealTime();

// n applications over UDP on loopback, every one on a PC of its own (127.0.0.k), simulating with
// Sync.dt 1 (every cycle is synchronised). A cycle of application i: its synchronisation step
// (the master takes the slaves' messages, checks that all caught up with the common time and
// sends its data message to every slave; a slave waits for it and takes it), the jobs, and its
// output step (a slave sends its status and vehicle, message 6).
struct UDPApps {
    int n;
    bool ok = true;
    std::vector<std::unique_ptr<tSimNetRec>> r;
    std::vector<double> t;
    std::vector<uint32_t> cycleNo;
    std::atomic<long> stops{0};
    static constexpr double dT = 0.001;
    UDPApps(int nApps, int port0) : n(nApps), t(static_cast<size_t>(nApps), 0), cycleNo(static_cast<size_t>(nApps), 1)
    {
        for (int i = 0; i < n; i++) {
            r.push_back(std::make_unique<tSimNetRec>());
            tSimNetRec &a = *r.back();
            a.AppType = i == 0 ? SimNet_AppType_Master : SimNet_AppType_Slave;
            a.AppID = static_cast<unsigned>(i);
            a.nEgoVhcls = n;
            a.Mode = SimNet_Mode_Eth;
            a.State = SimNet_State_Simulate;
            a.CycleCtr = 0;
            a.SimParams.nApps = n;
            a.SimParams.nTrf = 20;
            a.SimParams.nTL = 4;
            a.SimParams.TestRun.Cfg = 2;
            a.SimParams.dt = 1;
            a.SimParams.tStart = 1;
            a.SimParams.TimeoutSimulate = 5;
            a.SimParams.TimeoutStartLastCycle = 5;
            a.SimParams.EthTimeout = 5;
            for (int k = 0; k < n; k++) {
                snprintf(a.App[k].Name, sizeof a.App[k].Name, "SimNet%02d", k % 100);
                snprintf(a.App[k].IP, sizeof a.App[k].IP, "127.0.0.%d", k % 250 + 1);
                a.Roles[k] = 1;
                a.Vhcl[k].nTrailer = 1;
            }
            snprintf(a.AppStr, sizeof a.AppStr, "SimNet%02d", i % 100);
            a.UDP = SimNetUDP_New(a.AppStr, a.App[i].IP, port0 + i, nullptr, nullptr);
            ok = ok && a.UDP;
            a.SimIn = VKCJob_SimNet_Create("Sim_In");
            a.SimOut = VKCJob_SimNet_Create("Sim_Out");
            VKCJob_SimNet_InitPair(a.SimIn, a.SimOut, 1, 1);
            VKCJob_SimNet_DoJob(a.SimOut, 0, 1, nullptr, nullptr); // cycle 0 published
            SimNet_MsgQueue_Init(&a.Queue, 4, SIMNET_MSG_MAX);
        }
        for (int i = 1; i < n && ok; i++) {
            SimNetUDP_AllowPeer(r[0]->UDP, r[i]->App[i].IP, port0 + i);
            SimNetUDP_AddDest(r[0]->UDP, r[i]->App[i].IP, port0 + i);
            r[0]->Plan.SendTo[r[0]->Plan.nSend++] = i;
            SimNetUDP_AllowPeer(r[i]->UDP, r[0]->App[0].IP, port0);
            SimNetUDP_AddDest(r[i]->UDP, r[0]->App[0].IP, port0);
            r[i]->Plan.SendTo[r[i]->Plan.nSend++] = 0;
        }
        for (int i = 0; i < n && ok; i++)
            publish(i);
    }
    ~UDPApps()
    {
        for (auto &a : r) {
            SimNetUDP_Delete(a->UDP);
            VKCJob_SimNet_Delete(a->SimIn);
            VKCJob_SimNet_Delete(a->SimOut);
            SimNet_MsgQueue_Delete(&a->Queue);
        }
    }
    void publish(int i)
    {
        tSimNetRec &a = *r[static_cast<size_t>(i)];
        tSimNet_AppInfo &info = a.App[i].Info;
        info.Time = t[static_cast<size_t>(i)];
        info.CycleNo = cycleNo[static_cast<size_t>(i)];
        info.State = info.NextState = SCState_Simulate;
        a.Vhcl[i].CycleUse = VKCJob_SimNet_DoJob_GetNext(a.SimIn);
        const tSimNetCoreView v{SCState_Simulate, SCState_Simulate, t[static_cast<size_t>(i)], dT,
                                cycleNo[static_cast<size_t>(i)]};
        if (a.AppType == SimNet_AppType_Slave)
            SimNetUDP_SendOwn(&a, &v);
    }
    void cycle(int i)
    {
        tSimNetRec &a = *r[static_cast<size_t>(i)];
        const size_t k = static_cast<size_t>(i);
        const tSimNetCoreView v{SCState_Simulate, SCState_Simulate, t[k], dT, cycleNo[k]};
        tSimNetSyncReq req{};
        SimNet_SyncStep(&a, &v, &req);
        stops += req.Stop;
        t[k] += dT;
        cycleNo[k]++;
        VKCJob_SimNet_DoJob(a.SimIn, static_cast<uint32_t>(a.CycleCtr), 1, nullptr, nullptr);
        VKCJob_SimNet_DoJob(a.SimOut, static_cast<uint32_t>(a.CycleCtr), 1, nullptr, nullptr);
        publish(i);
    }
    // The master's run ends: its end message releases the slaves, who stop.
    void end()
    {
        const tSimNetCoreView v{SCState_Simulate, SCState_End, t[0], dT, cycleNo[0]};
        tSimNetSyncReq req{};
        SimNet_SyncStep(r[0].get(), &v, &req);
    }
    bool inStep() const
    {
        for (int i = 1; i < n; i++)
            if (r[static_cast<size_t>(i)]->State != SimNet_State_Simulate)
                return false;
        return stops == 0;
    }
};

// One synchronised cycle of all applications in one thread (the master first): the work of the
// wait and the exchange without scheduling delays.
void BM_UDPSyncStep(benchmark::State &st)
{
    UDPApps apps(static_cast<int>(st.range(0)), 31000 + static_cast<int>(getpid() % 1000) * 20);
    if (!apps.ok) {
        st.SkipWithError("no socket");
        return;
    }
    Allocs al;
    for (auto _ : st)
        for (int i = 0; i < apps.n; i++)
            apps.cycle(i);
    al.report(st);
    if (!apps.inStep() || std::fabs(apps.r[1]->Time - apps.t[0]) > 1e-9)
        st.SkipWithError("the applications fell out of step");
}
BENCHMARK(BM_UDPSyncStep)->Arg(2)->Arg(10)->UseRealTime();

// The same with every slave cycling in a thread of its own, as running programs do: the figure is
// the master's cycle, its wait for the slaves' messages included.
void BM_UDPSyncWait(benchmark::State &st)
{
    UDPApps apps(static_cast<int>(st.range(0)), 32000 + static_cast<int>(getpid() % 1000) * 20);
    if (!apps.ok) {
        st.SkipWithError("no socket");
        return;
    }
    std::vector<std::thread> slaves;
    for (int i = 1; i < apps.n; i++)
        slaves.emplace_back([&, i] {
            while (apps.r[static_cast<size_t>(i)]->State == SimNet_State_Simulate)
                apps.cycle(i);
        });
    for (auto _ : st)
        apps.cycle(0);
    const bool inStep = apps.inStep();
    apps.end();
    for (auto &th : slaves)
        th.join();
    if (!inStep)
        st.SkipWithError("the applications fell out of step");
}
BENCHMARK(BM_UDPSyncWait)->Arg(2)->Arg(10)->UseRealTime();


// The traffic step's motion work for 100 remote vehicles in one cycle: extrapolation with
// Sync.dt 10, new data in every tenth cycle.
void BM_ExPol100(benchmark::State &st)
{
    constexpr int nV = 100;
    std::vector<tSimNetExPolState> s(nV);
    std::vector<tSimNet_MainPos> rcvd(nV);
    for (int i = 0; i < nV; i++) {
        rcvd[i].t_0[0] = 5.0 * i;
        rcvd[i].v_0[0] = 20;
        rcvd[i].rv_zyx[2] = 0.01;
    }
    tSimNetExPolPar par{10, 0.001, 2000, 50, 0};
    double sum = 0;
    for (auto _ : st) {
        const int newData = par.cycleCtr % 10 == 1, keepRef = par.cycleCtr % 10 == 0;
        for (int i = 0; i < nV; i++)
            sum += SimNet_ExPol_Pose(&par, &s[i], newData, keepRef, &rcvd[i], 0)->t_0[0];
        par.cycleCtr++;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_ExPol100);


// The traffic step of one cycle with 100 remote vehicles (Sync.dt 10): the jobs, the old-data
// checks, the extrapolation and the placement of 100 objects through the object hooks.
tSimNetObj BenchObjs[SIMNET_MAX_APPS];
void BM_TrafficStep100(benchmark::State &st)
{
    auto r = std::make_unique<tSimNetRec>();
    r->AppType = SimNet_AppType_Master;
    r->nEgoVhcls = SIMNET_MAX_APPS;
    r->Mode = SimNet_Mode_ShM;
    r->CycleCtr = -1;
    r->SimParams.TestRun.Cfg = 2;
    r->SimParams.dt = 10;
    r->SimParams.tStart = 1;
    r->SimParams.UseOldData = 3;
    SimNetPar_Gains(0.1, 0.5, 10, &r->SimParams.Kp, &r->SimParams.Kv);
    r->SimIn = VKCJob_SimNet_Create("Sim_In");
    r->SimOut = VKCJob_SimNet_Create("Sim_Out");
    VKCJob_SimNet_InitPair(r->SimIn, r->SimOut, 1, 10);
    for (int k = 0; k < SIMNET_MAX_APPS; k++) {
        r->Vhcl[k].TrfIdx = k;
        r->Vhcl[k].Fr1.t_0[0] = 8.0 * k;
        r->Vhcl[k].Fr1.v_0[0] = 20;
        r->Vhcl[k].Fr1.r_zyx[2] = 0.01 * k;
        BenchObjs[k].h = 1.5;
    }
    SimNet_Obj.Read = [](int i, tSimNetObj *o) {
        *o = BenchObjs[i];
        return 0;
    };
    SimNet_Obj.Write = [](int i, const tSimNetObj *o) {
        BenchObjs[i] = *o;
        return 0;
    };
    Allocs al;
    for (auto _ : st) {
        r->CycleCtr++;
        const int64_t next = VKCJob_SimNet_DoJob_GetNext(r->SimIn);
        for (int k = 0; k < SIMNET_MAX_APPS; k++)
            r->Vhcl[k].CycleUse = next;
        benchmark::DoNotOptimize(SimNet_TrafficStep(r.get(), SIMNET_MAX_APPS, 0.001));
        VKCJob_SimNet_DoJob(r->SimOut, static_cast<uint32_t>(r->CycleCtr), 1, nullptr, nullptr);
    }
    al.report(st);
    SimNet_Obj = tSimNetObjHooks{};
    VKCJob_SimNet_Delete(r->SimIn);
    VKCJob_SimNet_Delete(r->SimOut);
}
BENCHMARK(BM_TrafficStep100);

} // namespace

BENCHMARK_MAIN();
