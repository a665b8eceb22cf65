// Cycle pacing and loop control: once per cycle SimCore_WaitForNextLoop decides when the next
// cycle begins (real-time mode: the cycle timer; accelerated mode: sleeps that keep dt / time
// factor of wall-clock time per cycle) and advances the core's clocks. Also the time-step
// parameters, the exchangeable loop functions, the CPU workload per processor, the debug load
// and the benchmark statistics. Main thread; nothing here allocates per cycle.
#include "core/sim/SimCore_Main.h"
#include "core/sim/SimCore_TestRun.h"

#include "core/cycle/CTMonitor.h"
#include "core/cycle/HProf.h"
#include "core/cycle/TCPU.h"
#include "core/expr/DVA.h"
#include "core/expr/UDF.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SysTime.h"
#include "core/store/DStore.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

double CycleTimer[3];
double SimCore_Delay_tmp;

namespace {

double active_DeltaT = 0.001;       // the time step in force
int active_MeasuredDT;              // real-time mode: TimeGlobal from the measured clock
double RefTime;                     // clock reading at the end of the last wait (real-time mode)
double dtMul = 1000, dtDiv = 0.001; // grid of CommTime: round(t * dtMul) * dtDiv
double dtSync;                      // accelerated mode: seconds the loop is ahead of the wall clock
double pacedFactor;                 // accelerated mode: the time factor dtSync was summed under
int nCyclesSkipped;                 // cycles that waited for the video data stream
int nSlowCycles;                    // real-time overruns in a row
int budget = 1000;                  // message budget of the overrun reports
double DeltaTUpdate = 100;          // time accumulated in the peak-step window [s]

tSimCoreLoopControl loopControl = {Default_Wait, nullptr, nullptr};

// Benchmark histogram of the total cycle time.
tHProf *BenchHist;
double BenchRange = 5000; // [us]
int BenchSlots = 5001;
uint64_t BenchLastNCycles;

constexpr int kMaxSlots = 5001;
constexpr double kRampUpFactor = 500; // time factor of StartSim

// ---- CPU workload per processor, from /proc/stat ----

constexpr double kWorkloadMinInterval = 0.1; // shortest measuring interval [s]
struct CPUTimes {
    unsigned long long busy, total;
};
std::vector<CPUTimes> LastTimes; // sized once, at the first reading
double LastWorkloadTime = -1e30;

void readCPUWorkload(double *values, int n, double t)
{
    if (values == nullptr || n <= 0) return;
    // Reading /proc costs tens of microseconds; a shorter interval says nothing more.
    if (t - LastWorkloadTime < kWorkloadMinInterval) return;
    LastWorkloadTime = t;
    if (LastTimes.empty()) LastTimes.assign(n, CPUTimes{0, 0}); // first call only
    char buf[16384];
    int fd = open("/proc/stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ssize_t len = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (len <= 0) return;
    buf[len] = '\0';
    for (char *line = buf; line && *line;
         line = strchr(line, '\n'), line = line ? line + 1 : nullptr) {
        if (strncmp(line, "cpu", 3) != 0 || line[3] < '0' || line[3] > '9') continue;
        char *p = line + 3;
        const long cpu = strtol(p, &p, 10);
        if (cpu < 0 || cpu >= n || cpu >= static_cast<long>(LastTimes.size())) continue;
        unsigned long long f[8] = {};
        for (auto &x : f) x = strtoull(p, &p, 10);
        const unsigned long long idle = f[3] + f[4];
        unsigned long long total = 0;
        for (auto x : f) total += x;
        CPUTimes &last = LastTimes[cpu];
        const unsigned long long busy = total - idle;
        if (last.total != 0 && total > last.total)
            values[cpu] = 100.0 * static_cast<double>(busy - last.busy) /
                          static_cast<double>(total - last.total);
        last = {busy, total};
    }
}

// Numbers of a one-line value or a text key, in order, each word as the readers take a number;
// the count read (at most n, n + 1 for more), -1 after a word that is no number (refused by key
// and file, counted).
int readNumbers(tInfo *inf, const char *key, double *out, int n, bool *present)
{
    *present = false;
    const char **lines = iGetTxtOpt(inf, key);
    if (lines == nullptr) return 0;
    *present = true;
    int count = 0;
    bool extra = false;
    for (const char **l = lines; *l && count >= 0; ++l) {
        for (const char *p = *l; count >= 0;) {
            p += strspn(p, " \t");
            const size_t len = strcspn(p, " \t");
            if (len == 0 || *p == '#') break;
            const std::string word(p, len);
            double v;
            if (iTextNumber(word.c_str(), &v) <= 0) {
                // a one-line value by its text, a line of a text key by its number and text
                if (lines[1] == nullptr && iValueText(inf, key)[0] != '\0')
                    iValueError(inf, key, "Value '%s' holds '%s', which is no number",
                                iValueText(inf, key), word.c_str());
                else
                    iValueError(inf, key, "Line %d '%s' holds '%s', which is no number",
                                static_cast<int>(l - lines) + 1, *l, word.c_str());
                count = -1;
            } else if (count < n) {
                out[count++] = v;
            } else {
                extra = true;
            }
            p += len;
        }
    }
    free(lines);
    return count < 0 ? -1 : extra ? n + 1 : count;
}

void readSoftRealtimeCheck(tInfo *inf)
{
    static const double lowerThr[3] = {7.1, 8.7, 12}, lowerChk[3] = {0.0007, 0.0008, 0.0009};
    static const double upperThr[3] = {77, 95.8, 96.5}, upperChk[3] = {0.0011, 0.0012, 0.0013};
    struct Set {
        const char *countKey, *thrKey, *chkKey;
        const double *thr, *chk;
        bool lastEntries; // the defaults of n entries are the last n of the lists
    } sets[2] = {{"SoftRealtimeCheck.LowerThresholds", "SoftRealtimeCheck.LowerThreshold",
                  "SoftRealtimeCheck.LowerCheckpoint", lowerThr, lowerChk, true},
                 {"SoftRealtimeCheck.UpperThresholds", "SoftRealtimeCheck.UpperThreshold",
                  "SoftRealtimeCheck.UpperCheckpoint", upperThr, upperChk, false}};
    for (int k = 0; k < 2; ++k) {
        const Set &s = sets[k];
        int n = iGetIntOpt(inf, s.countKey, 3);
        if (n < 0 || n > 3) {
            Log("Warning: Value of %s must be 0, 1, 2 or 3\n", s.countKey);
            n = 3;
        }
        const int first = s.lastEntries ? 3 - n : 0;
        double thr[3], chk[3];
        for (int i = 0; i < n; ++i) {
            thr[i] = s.thr[first + i];
            chk[i] = s.chk[first + i];
        }
        for (auto [key, values] : {std::pair{s.thrKey, thr}, std::pair{s.chkKey, chk}}) {
            double tmp[3];
            bool present;
            const int got = readNumbers(inf, key, tmp, 3, &present);
            if (!present || got < 0) continue;
            if (got != n) {
                Log("Error while reading %s (%d entries expected)\n", key, n);
                continue;
            }
            std::copy(tmp, tmp + n, values);
        }
        unsigned limits[3];
        for (int i = 0; i < n; ++i) limits[i] = static_cast<unsigned>(thr[i]);
        if (k == 0)
            CTMonitor_SetLowerLimits(simCore.CTMonitor, n, limits, chk);
        else
            CTMonitor_SetUpperLimits(simCore.CTMonitor, n, limits, chk);
    }
}

void setStep(double v)
{
    double dt, mul;
    if (v <= 0) {
        dt = 0.001;
        mul = 1000;
    } else if (v < 1e-8) {
        dt = 1e-8;
        mul = 1e6;
    } else if (v > 1) {
        dt = 1;
        mul = 10;
    } else {
        dt = v;
        mul = v < 1e-5    ? 1e6
              : v < 1e-4  ? 1e5
              : v < 0.001 ? 1e4
              : v < 0.01  ? 1000
              : v < 0.1   ? 100
                          : 10;
    }
    SimCore.DeltaT = dt;
    SimCore.StepsPerSec = static_cast<int>(1.0 / dt + 0.5);
    dtMul = mul;
    dtDiv = 1.0 / mul;
}

double stepFromParams(tInfo *inf, double def)
{
    const char *env = getenv("VK_DELTAT");
    if (env != nullptr && env[0] != '\0') return atof(env);
    return iGetDblOpt(inf, "SimParam.DeltaT", def);
}

// A time step that setStep replaced says so, with where it came from and what the cycle uses:
// a user who wrote 0 or -0.001 would otherwise not learn that the run takes 1 ms steps.
void warnReplacedStep(tInfo *inf, double v)
{
    const char *reason = !(v > 0)   ? "is not larger than 0"
                         : v < 1e-8 ? "is below 1e-8 s"
                                    : "is above 1 s";
    const char *env = getenv("VK_DELTAT");
    if (env != nullptr && env[0] != '\0') {
        LogWarnF(EC_Init, "Time step VK_DELTAT = %g %s: the cycle runs with %g s", v, reason,
                 SimCore.DeltaT);
    } else {
        const char *file = inf != nullptr ? InfoGetFilename(inf) : nullptr;
        LogWarnF(EC_Init, "Time step SimParam.DeltaT = %g %s: the cycle runs with %g s, file '%s'",
                 v, reason, SimCore.DeltaT, file != nullptr ? file : "");
    }
}

// Common tail of both pacing modes: simulation time, message time, forced end, cycle count.
double tail(uint64_t cycle, double dt)
{
    if (SimCore.State == SCState_Simulate) {
        SimCore.Time += dt;
        SimCore.CommTime = std::round(SimCore.Time * dtMul) * dtDiv;
        const double tstop = simCore.TStop >= 0 ? simCore.TStop : simCore.TStopTestRun;
        // The summed time misses the end by rounding: a thousandth of a step counts as there.
        if (tstop >= 0 && SimCore.Time >= tstop - 1e-3 * dt) {
            Log("Tstop=%gs reached, forcing end of simulation\n", tstop);
            const int s = SimCore.State;
            if ((s >= SCState_Start && s <= SCState_Simulate) || s == SCState_Pause)
                SimCore_State_Set(SCState_End);
        }
    } else {
        SimCore.CommTime = std::round((SimCore.CommTime + dt) * dtMul) * dtDiv;
    }
    SimCore.CycleCount = cycle;
    SimCore.CycleNo = static_cast<uint32_t>(cycle);
    return dt;
}

double waitRealtime(uint64_t cycle)
{
    const int r = loopControl.Wait ? loopControl.Wait() : Default_Wait();
    if (r != 0) {
        if (++nSlowCycles > 10) {
            SysUSleep(1000);
            nSlowCycles = 0;
            if (!SimCore.ConstDT && budget >= 0) {
                Log("Cycle time overrun %d times in a row\n", 10);
                Log("Gave up CPU to prevent system lockup (CycleNo=%u)\n",
                    static_cast<unsigned>(cycle));
                budget -= 100;
            }
        }
    } else {
        nSlowCycles = 0;
    }
    if (budget < 1000) ++budget;

    const double now = SysGetTime();
    const double measured = now - RefTime;
    RefTime = now;
    double dt = SimCore.ConstDT ? active_DeltaT : measured;
    if (cycle >= 1000) CTMonitor_CheckCycleTimeDistribution(simCore.CTMonitor, cycle, measured);
    if (cycle >= 3 && !SimCore.ConstDT &&
        CTMonitor_CheckRealtime(simCore.CTMonitor, static_cast<unsigned>(cycle), dt) ==
            CTM_TooManyViol) {
        if (loopControl.Stop) loopControl.Stop();
        SimCore_MainThreadEmergency();
    }
    if (active_MeasuredDT) {
        TimeGlobal = now - simCore.LoopStartTime;
    } else {
        TimeGlobal += active_DeltaT;
        dt = active_DeltaT;
    }
    SimCore.TimeWC = TimeGlobal;
    return tail(cycle, dt);
}

// Accelerated mode: the time factor of a cycle run in state s.
double factorOf(int s)
{
    if (s >= SCState_StartLastCycle && s <= SCState_EndIdleSet) return SimCore.TAccel;
    if (s == SCState_StartSim) return kRampUpFactor;
    return SimCore.TAccelIdle;
}

double waitAccelerated(uint64_t cycle)
{
    const double now = SysGetTime();
    const int s = SimCore.State;
    const double factor = factorOf(s);
    const double wanted = factor > 0 ? active_DeltaT / factor : CycleTimer[2];
    if (factor == pacedFactor) {
        dtSync += wanted - (now - SimCore.AccelLastClock);
    } else {
        // The lag summed under another factor is not this one's to catch up: the ramp-up's lag
        // at factor 500 would let the first 50 ms of a run at factor 1 pass unpaced. The sleep
        // still owed (part of the cycle just measured) and this cycle's own lead stay, so that
        // a factor written in every cycle is paced at each cycle's factor; a stall under one
        // factor still catches up 50 ms at most.
        pacedFactor = factor;
        dtSync = std::max(0.0, std::max(dtSync, 0.0) + wanted - (now - SimCore.AccelLastClock));
    }
    SimCore.AccelLastClock = now;
    SimCore.TimeWC = now - simCore.LoopStartTime;
    if (dtSync > CycleTimer[0]) {
        if (dtSync > CycleTimer[2]) dtSync = CycleTimer[2];
        SysUSleep(static_cast<unsigned>(dtSync * 1e6));
    } else if (dtSync < CycleTimer[1]) {
        dtSync = CycleTimer[1];
    }
    if (SimCore.SyncVDSMode == 2 && s == SCState_Simulate) {
        SysUSleep(500);
        ++nCyclesSkipped;
        return active_DeltaT;
    }
    TimeGlobal += active_DeltaT;
    return tail(cycle - nCyclesSkipped, active_DeltaT);
}

} // namespace

double SimCore_WaitForNextLoop(uint64_t cycle)
{
    return VK_RT_active ? waitRealtime(cycle) : waitAccelerated(cycle);
}

double simCore_Read_DeltaT(tInfo *inf, double def, int *stepsPerSec)
{
    double dt = stepFromParams(inf, def);
    if (dt <= 0) dt = def;
    dt = std::clamp(dt, 1e-8, 1.0);
    if (stepsPerSec) *stepsPerSec = static_cast<int>(1.0 / dt + 0.5);
    return dt;
}

void SimCore_Read_LoopParams(tInfo *simParam)
{
    const double v = stepFromParams(simParam, 0.001);
    setStep(v);
    if (!(v > 0) || v < 1e-8 || v > 1) warnReplacedStep(simParam, v);
    if (!VK_RT_active) return;
    const double dt = SimCore.DeltaT;
    SimCore.CTViolationWarn = iGetDblPercOpt(simParam, "Cycle.tCTViolationWarn", dt, 4 * dt);
    SimCore.CTViolationErr = iGetDblPercOpt(simParam, "Cycle.tCTViolationErr", dt, 10 * dt);
    // a count of cycles: a negative one would turn into about four thousand million
    int maxViolation = 1000;
    iGetIntIn(simParam, "Cycle.maxCTViolation", 1000, 0, INT_MAX, &maxViolation);
    SimCore.maxCTViolation = static_cast<uint32_t>(maxViolation);
    SimCore.MeasuredDT = iGetBoolOpt(simParam, "Cycle.MeasuredDT", 0);
    if (simCore.CTMonitor) readSoftRealtimeCheck(simParam);
}

void SimCore_Take_LoopParams(void)
{
    active_DeltaT = SimCore.DeltaT > 0 ? SimCore.DeltaT : 0.001;
    DVA_SetDeltaT(active_DeltaT);
    UDF_SetSimInfo0(active_DeltaT);
    DStoreSetDeltaT(active_DeltaT);
    if (VK_RT_active) {
        if (simCore.CTMonitor) {
            CTMonitor_SetWarnThreshold(simCore.CTMonitor, SimCore.CTViolationWarn);
            CTMonitor_SetErrorThreshold(simCore.CTMonitor, SimCore.CTViolationErr);
            CTMonitor_SetMaxViolations(simCore.CTMonitor, SimCore.maxCTViolation);
            // The limit is one run's: a program that serves many runs counts each from 0, as a
            // fresh program would, rather than end in its tenth run for the sum of nine.
            simCore.CTMonitor->violations = 0;
        }
        active_MeasuredDT = SimCore.MeasuredDT;
    }
    if (!SimCore.FirstInit) SysSetTimer(active_DeltaT);
}

void simCore_Set_QuillonCycleTimer(void)
{
    CycleTimer[0] = 0.01;
    CycleTimer[1] = -0.05;
    CycleTimer[2] = 0.2;
}

void SimCore_Init_Loop(void)
{
    simCore.LoopStartTime = SysGetTime();
    simCore.LoopStartTimeUTC = SysGetTimeUTC();
    if (VK_RT_active) {
        RefTime = simCore.LoopStartTime;
    } else {
        dtSync = 0;
        pacedFactor = factorOf(SimCore.State);
        SimCore.AccelLastClock = SimCore.AccelStartClock = simCore.LoopStartTime;
    }
    nCyclesSkipped = 0;
    nSlowCycles = 0;
    budget = 1000;
}

// Everything of the loop back to its start values, as for a fresh core: step and pacing state,
// the exchangeable functions, the workload readings and the benchmark histogram (freed).
void SimCore_Cleanup_Loop(void)
{
    active_DeltaT = 0.001;
    active_MeasuredDT = 0;
    RefTime = 0;
    dtMul = 1000;
    dtDiv = 0.001;
    dtSync = 0;
    pacedFactor = 0;
    nCyclesSkipped = 0;
    nSlowCycles = 0;
    budget = 1000;
    DeltaTUpdate = 100;
    loopControl = {Default_Wait, nullptr, nullptr};
    HProfDelete(BenchHist);
    BenchHist = nullptr;
    BenchRange = 5000;
    BenchSlots = 5001;
    BenchLastNCycles = 0;
    LastTimes.clear();
    LastWorkloadTime = -1e30;
    CycleTimer[0] = CycleTimer[1] = CycleTimer[2] = 0;
    SimCore_Delay_tmp = 0;
}

int SimCore_InSyncWithVDS(void)
{
    return SimCore.SyncVDSMode == 2 && SimCore.State == SCState_Simulate ? 0 : 1;
}

// ---- exchangeable loop functions ----

int Default_Wait(void)
{
    return SysWaitForTimer();
}

void SimCore_SetLoopWaitFunc(tSimCoreLoopWaitFunc fn)
{
    if (!SysChangingWaitLoopFuncAllowed()) {
        LogWarnF(EC_General, "Not able to change the Loop Waiting Function. Default implementation "
                             "already running. See documentation.");
        return;
    }
    loopControl.Wait = fn ? fn : Default_Wait;
}

void SimCore_SetLoopStopFunc(tSimCoreLoopStopFunc fn)
{
    loopControl.Stop = fn;
}

void SimCore_SetLoopTrigStateFunc(tSimCoreLoopTrigStateFunc fn)
{
    loopControl.TrigState = fn;
}

void SimCore_SetLoopControl(const tSimCoreLoopControl *control)
{
    if (control) loopControl = *control;
}

tSimCoreLoopWaitFunc SimCore_GetLoopWaitFunc(void)
{
    return loopControl.Wait;
}

tSimCoreLoopStopFunc SimCore_GetLoopStopFunc(void)
{
    return loopControl.Stop;
}

tSimCoreLoopTrigStateFunc SimCore_GetLoopTrigStateFunc(void)
{
    return loopControl.TrigState;
}

void SimCore_GetLoopControl(tSimCoreLoopControl *control)
{
    if (control) *control = loopControl;
}

// ---- workload, debug load ----

void SimCore_UpdateCPUWorkload(void)
{
    if (!TCPU_WillTakeTS(SimCore.TCPU)) return;
    readCPUWorkload(simCore.CPUWorkload, simCore.nCPU, VK_RT_active ? RefTime : SimCore.TimeWC);
}

void SimCore_SimLoad(void)
{
    if (SimCore.State != SCState_Simulate || SimCore.SimLoadTime <= 0) return;
    double deadline;
    if (SimCore.SimLoadMode == 1) {
        deadline = SysGetTime() + SimCore.SimLoadTime / 1000;
    } else {
        // The sections after "VehicleControl" take the time they took last cycle; the wait
        // fills the rest so that the whole cycle takes the given time.
        tTCPU_Section *first = SimCore.TCPU ? TCPU_GetFirstSection(SimCore.TCPU) : nullptr;
        if (first == nullptr) return;
        double rest = 0;
        tTCPU_Section *vc = TCPU_Section_GetByName(SimCore.TCPU, "VehicleControl");
        for (tTCPU_Section *s = vc ? TCPU_Section_GetNext(vc) : nullptr; s;
             s = TCPU_Section_GetNext(s))
            rest += TCPU_Section_GetTime(s);
        deadline = TCPU_Section_GetTS(first) + SimCore.SimLoadTime / 1000 - rest;
    }
    for (double t = SysGetTime(); t < deadline; t = SysGetTime()) SimCore_Delay_tmp += std::sin(t);
}

// ---- benchmark ----

int simCore_SetupBenchmarking(const char *options)
{
    simCore.BenchMode = 1;
    BenchRange = 5000;
    BenchSlots = 5001;
    const char *p = options ? options : "";
    while (*p) {
        const char *end = strchr(p, ':');
        const size_t len = end ? static_cast<size_t>(end - p) : strlen(p);
        char opt[64];
        if (len >= sizeof opt) {
            snprintf(opt, sizeof opt, "%.*s", static_cast<int>(sizeof opt - 1), p);
            goto unknown;
        }
        memcpy(opt, p, len);
        opt[len] = '\0';
        if (len == 0) {
        } else if (strspn(opt, "0123456789") == len) {
            simCore.BenchInterval = atoi(opt);
        } else if (strcmp(opt, "hist") == 0) {
            simCore.BenchMode = 2;
        } else if (strcmp(opt, "xrange") == 0) {
            BenchRange = 20000;
            BenchSlots = 2001;
        } else if (strncmp(opt, "range=", 6) == 0 && opt[6] >= '0' && opt[6] <= '9') {
            char *q;
            const long n = strtol(opt + 6, &q, 10);
            const long range = (n + 9) / 10 * 10;
            long slots = range + 1;
            if (*q == ',') {
                char *r;
                slots = strtol(q + 1, &r, 10);
                if (r == q + 1 || *r != '\0') goto unknown;
            } else if (*q != '\0') {
                goto unknown;
            }
            BenchRange = static_cast<double>(range);
            BenchSlots = static_cast<int>(std::min<long>(std::max<long>(slots, 2), kMaxSlots));
        } else {
            goto unknown;
        }
        if (!end) break;
        p = end + 1;
        continue;
    unknown:
        LogErrF(EC_General, "Option '-bench': Unknown parameter '%s'\n", opt);
        simCore.BenchMode = 0;
        return 1;
    }
    if (simCore.BenchMode == 2) {
        HProfDelete(BenchHist);
        HProf_printf = Log;
        BenchHist = HProfNew(0, BenchRange, BenchSlots);
    }
    return 0;
}

void SimCore_Bench_Eval(void)
{
    if (!VK_RT_active && SimCore.SyncVDSMode != 0 && SimCore.State == SCState_Simulate)
        SimCore_SyncVDS_Eval2();
    DeltaTUpdate += DeltaT;
    if (DeltaTUpdate >= 0.08) {
        DeltaTUpdate = 0;
        simCore.DeltaTPeak = DeltaT;
    } else if (DeltaT > simCore.DeltaTPeak) {
        simCore.DeltaTPeak = DeltaT;
    }
    if (SimCore.TCPU == nullptr) return;
    // The pass just evaluated carried time stamps when the evaluation count moved on.
    const uint64_t n = TCPU_GetNCycles(SimCore.TCPU);
    const bool stamped = n != BenchLastNCycles;
    BenchLastNCycles = n;
    if (stamped && simCore.BenchMode == 2 && BenchHist && SimCore.State == SCState_Simulate)
        HProfAddSample(BenchHist, std::min(TCPU_GetTime(SimCore.TCPU) * 1e6, BenchRange));
}

void SimCore_Bench_LogStats(void)
{
    if (simCore.BenchMode == 0) return;
    TCPU_LogStats(SimCore.TCPU, &SimCore.Time);
    if (simCore.BenchMode == 2 && BenchHist) {
        Log("\n");
        Log("TCPU_Total profile:\n");
        HProfShow(BenchHist, nullptr);
        HProfDelete(BenchHist);
        BenchHist = nullptr;
    }
}
