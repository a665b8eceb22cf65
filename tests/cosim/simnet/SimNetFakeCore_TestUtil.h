// A small core of its own for the synchronisation tests of the distributed simulation: it steps
// through the core's states as the program's main loop does, runs the synchronisation at the top
// of each cycle, passes its requests on and runs the jobs of the traffic and output steps, so
// that a master and a slave can run one test run together in two threads.
#pragma once

#include "core/rt/SimCore.h"
#include "cosim/simnet/SimNet_Internal.h"
#include "cosim/simnet/VKCJob_SimNet.h"

#include <cstdio>

struct FakeCore {
    int State = SCState_Idle, NextState = SCState_Idle;
    double Time = 0, DeltaT = 0.001;
    uint32_t CycleNo = 0;
    int stateCycles = 0; // cycles in the current state
    int startCycles = 3; // cycles in StartSim before the start's last cycle
    int simCycles = 0;   // cycles simulated
    int starts = 0, stops = 0;
    int pauseAt = 0;     // simulated cycles after which this core pauses by itself (0: never)
    int pauseCycles = 0; // cycles it then stays paused before it resumes by itself
    int pauses = 0, resumes = 0; // pauses and resumes asked by the synchronisation
    double pauseTime = -1;       // the simulation time at which it paused last
    tSimNetCoreView view() const { return tSimNetCoreView{State, NextState, Time, DeltaT, CycleNo}; }
};

// The master's start data of a run of two applications, synchronised every dt cycles from tStart.
inline tSimNet_SimParams FakeStartData(uint64_t tStart, uint64_t dt)
{
    tSimNet_SimParams p{};
    p.nApps = 2;
    p.nRoles = 2;
    p.TestRun.Cfg = 2;
    snprintf(p.TestRun.Name, sizeof p.TestRun.Name, "%s", "SimNetPair");
    p.tStart = tStart;
    p.dt = dt;
    p.TimeoutStartLastCycle = 5;
    p.TimeoutSimulate = 5;
    p.EthTimeout = 5;
    return p;
}

// One cycle up to the output step: the synchronisation, the requests, the state switch of the
// top of the cycle, the traffic step's and the output step's jobs and what the core asks next.
// endAfter: simulated cycles after which this core ends its run (0: never by itself). True when
// the output step publishes its data in this cycle (Sim_Out due). in, when given, is the input
// step, run after the state switch as the program's is.
inline bool FakeCycle(tSimNetRec *r, FakeCore *c, int endAfter, void (*in)(tSimNetRec *, const FakeCore *) = nullptr)
{
    const tSimNetCoreView view = c->view();
    tSimNetSyncReq req{};
    SimNet_SyncStep(r, &view, &req);
    if (req.Start) {
        c->starts++;
        c->NextState = SCState_Start;
    }
    if (req.Stop) {
        c->stops++;
        c->NextState = SCState_End;
    }
    if (req.Pause && c->State == SCState_Simulate) {
        c->pauses++;
        c->NextState = SCState_Pause;
    }
    if (req.Resume && c->State == SCState_Pause) {
        c->resumes++;
        c->NextState = SCState_Simulate;
    }
    if (c->NextState != c->State) {
        if (c->NextState == SCState_Simulate)
            c->Time = c->State == SCState_Pause ? c->Time + c->DeltaT : 0; // a resumed run goes on
        if (c->NextState == SCState_Pause)
            c->pauseTime = c->Time;
        c->State = c->NextState;
        c->stateCycles = 0;
    } else if (c->State == SCState_Simulate) {
        c->Time += c->DeltaT;
    }
    c->CycleNo++;
    c->stateCycles++;
    if (in)
        in(r, c);
    bool publish = false;
    if (c->State == SCState_Simulate) {
        c->simCycles++;
        VKCJob_SimNet_DoJob(r->SimIn, static_cast<uint32_t>(r->CycleCtr), 1, nullptr, nullptr); // traffic step
        publish = VKCJob_SimNet_DoJob(r->SimOut, static_cast<uint32_t>(r->CycleCtr), 1, nullptr, nullptr) ==
                  VKCJob_DoSomething; // output step
    }
    switch (c->State) {
    case SCState_Start:
        c->NextState = SCState_StartSim;
        break;
    case SCState_StartSim:
        if (c->stateCycles >= c->startCycles)
            c->NextState = SCState_StartLastCycle;
        break;
    case SCState_StartLastCycle:
        c->NextState = SCState_Simulate;
        break;
    case SCState_Simulate:
        if (endAfter > 0 && c->simCycles >= endAfter)
            c->NextState = SCState_End;
        else if (c->pauseAt > 0 && c->simCycles == c->pauseAt)
            c->NextState = SCState_Pause;
        break;
    case SCState_Pause:
        if (c->pauseAt > 0 && c->stateCycles >= c->pauseCycles)
            c->NextState = SCState_Simulate;
        break;
    case SCState_End:
        c->NextState = SCState_EndLastCycle;
        break;
    case SCState_EndLastCycle:
        c->NextState = SCState_Idle;
        break;
    default:
        break;
    }
    return publish;
}

// The own status as the output step publishes it.
inline void FakeStatus(tSimNetRec *r, const FakeCore *c)
{
    tSimNet_AppInfo &info = r->App[r->AppID].Info;
    info.CycleNo = c->CycleNo;
    info.Time = c->State == SCState_Simulate || c->State == SCState_Pause ? c->Time : -c->DeltaT;
    info.State = c->State;
    info.NextState = c->NextState;
    info.AppID = static_cast<int32_t>(r->AppID);
}
