// Distributed simulation: parameter file, roles and transports, per-run parameters.

#include "cosim/simnet/SimNetParams.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Log_Peer.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

// Turns the distributed simulation's parameter file into checked settings and collects what went
// wrong in a bounded message list that the caller logs. SimNetPar_ReadStart fills the start-up
// configuration, and SimNetPar_Plan derives from it which shared memory, sockets and local
// applications one application handles, so the plan needs a configuration that was read with
// result 0. SimNetPar_ReadRun works on its own for each run: it reads, clamps or refuses the
// synchronisation values and computes the gains. Refusals by the info reader itself do not appear
// in the message list; they are noticed by comparing its error count before and after reading.
const char *SimNet_State_Str(int state)
{
    switch (state) {
    case SimNet_State_Init: return "Init";
    case SimNet_State_Idle: return "Idle";
    case SimNet_State_StartSim: return "StartSim";
    case SimNet_State_Simulate: return "Simulate";
    case SimNet_State_End: return "End";
    case SimNet_State_Shutdown: return "Shutdown";
    case SimNet_State_Pause: return "Pause";
    default: return "Unknown";
    }
}

// Resets the counters only. Old entries stay in the array, so readers must stop at n.
void SimNetMsgs_Clear(tSimNetMsgs *msgs)
{
    if (msgs != nullptr) {
        msgs->n = 0;
        msgs->nDropped = 0;
    }
}

namespace {

// One message of kind; a peer's fault (of the kind fault, a constant text) when fault is given.
void addV(tSimNetMsgs *msgs, int kind, const char *fault, const char *peer, const char *fmt,
          va_list ap)
{
    // Without a list the message is discarded; callers still learn of a failure from the result of
    // the reporting function.
    if (msgs == nullptr)
        return;
    // A full list keeps its first 24 messages. The 25th leaves them untouched and only raises
    // nDropped to 1.
    if (msgs->n >= static_cast<int>(sizeof msgs->m / sizeof msgs->m[0])) {
        msgs->nDropped++;
        return;
    }
    tSimNetMsg &m = msgs->m[msgs->n++];
    m.kind = kind;
    // Only the pointer is kept, so the fault text must outlive the list. The peer and the message
    // are copied and cut to their arrays, at 47 and 319 characters.
    m.fault = fault;
    snprintf(m.peer, sizeof m.peer, "%s", peer != nullptr ? peer : "");
    vsnprintf(m.text, sizeof m.text, fmt, ap);
}

} // namespace

void SimNetMsgs_Add(tSimNetMsgs *msgs, int kind, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    addV(msgs, kind, nullptr, nullptr, fmt, ap);
    va_end(ap);
}

void SimNetMsgs_AddPeer(tSimNetMsgs *msgs, const char *peer, const char *fault, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    // A null fault becomes an empty text because a non-null fault is what marks the entry as a
    // peer's when it is logged or removed later.
    addV(msgs, SimNetMsg_Warn, fault != nullptr ? fault : "", peer, fmt, ap);
    va_end(ap);
}

namespace {

// The order of the tests matters: a peer's fault is also a warning, so it must be caught before
// the plain warnings. Without peers it falls through and is logged as an ordinary warning. The
// peer argument only stands in when the message names no sender of its own.
void logOne(const tSimNetMsg &m, unsigned errClass, tLogPeerFaults *peers, const char *peer)
{
    if (m.kind == SimNetMsg_Warn && m.fault != nullptr && peers != nullptr)
        LogPeerFaultF(peers, errClass, m.peer[0] != '\0' || peer == nullptr ? m.peer : peer, m.fault, "%s", m.text);
    else if (m.kind == SimNetMsg_Err)
        LogErrStr(errClass, m.text);
    else if (m.kind == SimNetMsg_Warn)
        LogWarnStr(errClass, m.text);
    else
        Log("%s", m.text);
}

} // namespace

void SimNetMsgs_Log(const tSimNetMsgs *msgs, unsigned errClass, tLogPeerFaults *peers)
{
    if (msgs == nullptr)
        return;
    // The list is left as it is, so a second call without clearing would log the same entries
    // again.
    for (int i = 0; i < msgs->n; i++)
        logOne(msgs->m[i], errClass, peers, nullptr);
}

void SimNetMsgs_LogPeerFaults(tSimNetMsgs *msgs, int n0, unsigned errClass, tLogPeerFaults *peers,
                              const char *peer)
{
    // Without a place to count the faults nothing is logged or removed; the entries stay for a
    // later SimNetMsgs_Log.
    if (msgs == nullptr || peers == nullptr)
        return;
    // Compacts the list in place: kept is the next slot to write and never passes i, so no unread
    // entry is overwritten. From A, F, B, F, C with n0 = 1 and F the faults, B moves to slot 1 and
    // C to slot 2, leaving A, B, C. n0 must not exceed the current count, since the new count
    // starts from it.
    int kept = n0 < 0 ? 0 : n0;
    for (int i = kept; i < msgs->n; i++) {
        const tSimNetMsg &m = msgs->m[i];
        if (m.kind == SimNetMsg_Warn && m.fault != nullptr)
            logOne(m, errClass, peers, peer);
        else if (i != kept)
            msgs->m[kept++] = m;
        else
            kept++;
    }
    // The freed slots can take new messages again; nDropped keeps what was lost before.
    msgs->n = kept;
}

int SimNetMsgs_Has(const tSimNetMsgs *msgs, int kind, const char *text)
{
    // A null list counts as empty. The search is for a case-sensitive part of the message, so an
    // empty text matches the first message of that kind.
    for (int i = 0; msgs != nullptr && i < msgs->n; i++)
        if (msgs->m[i].kind == kind && strstr(msgs->m[i].text, text) != nullptr)
            return 1;
    return 0;
}

int SimNetPar_PutText(char *dst, size_t size, const char *value, const char *key, tSimNetMsgs *msgs)
{
    if (value == nullptr)
        value = "";
    size_t len = strlen(value);
    // Equality is refused too, as the terminator needs a byte: a field of 68 bytes takes at most
    // 67 characters.
    if (len >= size) {
        // A cut text would name another test run, role or result: refuse it whole.
        if (size > 0)
            dst[0] = '\0';
        // The size is tested before 1 is taken off, because size_t would wrap to a huge limit at
        // size 0.
        SimNetMsgs_Add(msgs, SimNetMsg_Err,
                       "%s: Value of '%s' is too long (%zu characters, at most %zu)!", "SimNet",
                       key, len, size > 0 ? size - 1 : 0);
        return -1;
    }
    memcpy(dst, value, len + 1);
    return 0;
}

int SimNetPar_PutPair(char *buf, size_t cap, int32_t *len, const char *name, const char *value,
                      tSimNetMsgs *msgs)
{
    if (value == nullptr)
        value = "";
    // A negative length is treated as an empty list, so the new pair then starts at the beginning
    // of buf.
    size_t used = *len < 0 ? 0 : static_cast<size_t>(*len);
    size_t nl = strlen(name) + 1, vl = strlen(value) + 1;
    // used > cap is tested first, since cap - used would otherwise wrap and let anything fit. With
    // cap 16 and 10 bytes used, the name "A" (2 bytes) and the value "1234" (5 bytes) need 7 of
    // the 6 left and are refused.
    if (used > cap || nl + vl > cap - used) {
        SimNetMsgs_Add(msgs, SimNetMsg_Err,
                       "%s: Value of '%s' does not fit into the hand-over list (%zu of %zu bytes used)!",
                       "SimNet", name, used, cap);
        return -1;
    }
    // Both terminators are copied along, so an empty value still takes one byte and names and
    // values keep alternating. The length grows only after the whole pair has been checked.
    memcpy(buf + used, name, nl);
    memcpy(buf + used + nl, value, vl);
    *len = static_cast<int32_t>(used + nl + vl);
    return 0;
}

namespace {

// The transports the key "Mode" chooses.
const tInfoChoice Modes[] = {{"0", SimNet_Mode_Off, "automatic"},
                             {"1", SimNet_Mode_ShM, "shared memory"},
                             {"2", SimNet_Mode_Eth, "UDP"}};

} // namespace

int SimNetPar_Mode(tInfo *inf, int *mode)
{
    return iGetChoice(inf, "Mode", Modes, SimNet_Mode_Off, mode) < 0 ? -1 : 0;
}

int SimNetPar_ReadStart(tInfo *inf, int appId, const char *ownIP, tSimNetResolveFunc resolve,
                        void *resolveData, tSimNetStartCfg *cfg, tSimNetMsgs *msgs)
{
    // Everything starts at zero, and nEgoVhcls stays 0 until the application number has been
    // checked. After a result of -1 the configuration may be partly filled and must not be used.
    memset(cfg, 0, sizeof *cfg);
    char appStr[16];
    snprintf(appStr, sizeof appStr, "SimNet%02d", appId);

    // A value the reader refuses (a word for a number, logged by key and file) keeps the
    // distributed simulation off: its default would run another one than the file asks for.
    const int nErr0 = GetInfoErrorCount();
    cfg->Debug = iGetIntOpt(inf, "Debug", 0);
    cfg->EgoTrfVisible = iGetIntOpt(inf, "EgoTrf.Visible", 0);
    int n = 1;
    iGetIntIn(inf, "nEgoVhcls", 1, 1, INT_MAX, &n);
    // One look at the error count covers all three reads above, so each bad value among them is
    // logged before the start is refused.
    if (GetInfoErrorCount() != nErr0)
        return -1;
    // Limit before the own number is checked against it: an application numbered 100 or more
    // would otherwise pass the check and then own no record.
    if (n > SIMNET_MAX_APPS) {
        // Only application 0 warns, so the limit is not reported again by each application; all of
        // them still apply it.
        if (appId == 0)
            SimNetMsgs_Add(msgs, SimNetMsg_Warn, "%s: Parameter '%s' is limited to %d!", appStr,
                           "nEgoVhcls", SIMNET_MAX_APPS);
        n = SIMNET_MAX_APPS;
    }
    // Numbers run from 0 to n - 1: with nEgoVhcls = 2 only 0 and 1 are accepted.
    if (appId < 0 || appId > n - 1) {
        SimNetMsgs_Add(msgs, SimNetMsg_Err,
                       "%s: Committed AppID exceeds number of ego vehicles set in 'SimNetParameters'!\n",
                       appStr);
        return -1;
    }
    cfg->nEgoVhcls = n;

    if (SimNetPar_Mode(inf, &cfg->ModeCfg) < 0)
        return -1;
    if (iGetIntIn(inf, "Eth.QueueLength", 16, 0, INT_MAX, &cfg->EthQueueLength) < 0)
        return -1;

    // Errors in the loop are remembered instead of ending it, so one start reports the bad entries
    // of all applications.
    int rv = 0;
    char key[64];
    for (int k = 0; k < n; k++) {
        tSimNetAppCfg &a = cfg->App[k];
        snprintf(a.Name, sizeof a.Name, "SimNet%02d", k);
        snprintf(key, sizeof key, "SimNet%02d.Port", k);
        // The default ports lie 10 apart: application 3 gets 16670 + 30 = 16700, and the last
        // possible one, 99, gets 17660.
        if (iGetIntIn(inf, key, SIMNET_PORT_BASE + 10 * k, 1, 65535, &a.Port) < 0)
            rv = -1;
        // With shared memory only, Address and IP stay empty and resolve is not called. Code that
        // handles this mode must therefore not compare hosts.
        if (cfg->ModeCfg == SimNet_Mode_ShM)
            continue;
        snprintf(key, sizeof key, "SimNet%02d.Address", k);
        // An application without an address key is taken to run on the host given by ownIP.
        if (SimNetPar_PutText(a.Address, sizeof a.Address, iGetStrOpt(inf, key, ownIP), key, msgs) < 0) {
            rv = -1;
            continue;
        }
        // A missing resolver counts as an unknown host. IP is emptied on failure so that no partly
        // written address remains.
        if (resolve == nullptr || resolve(a.Address, a.IP, sizeof a.IP, resolveData) != 0) {
            a.IP[0] = '\0';
            SimNetMsgs_Add(msgs, SimNetMsg_Err, "%s: Unknown host '%s'! Please check SimNetParameters.\n",
                           appStr, a.Address);
            rv = -1;
        }
    }
    // UDP alone joins the master's PC with the others: a slave on the master's address would
    // never be heard (the master takes the other addresses' datagrams only, and such a slave
    // sends to nobody), and the run would wait for it until its time-out.
    for (int k = 1; rv == 0 && cfg->ModeCfg == SimNet_Mode_Eth && k < n; k++)
        if (strcmp(cfg->App[k].IP, cfg->App[0].IP) == 0) {
            SimNetMsgs_Add(msgs, SimNetMsg_Err,
                           "%s: Key 'SimNet%02d.Address' in 'SimNetParameters': '%s' (%s) is the master's "
                           "address, but with 'Mode' = 2 (UDP only) no application may share the master's PC "
                           "(Mode 0 joins the applications of one PC over its shared memory)!",
                           appStr, k, cfg->App[k].Address, cfg->App[k].IP);
            rv = -1;
        }
    return rv;
}

// Compares the resolved addresses as text, so two names of one PC match once they resolve to the
// same address. It is meaningful only where ReadStart filled IP, that is in modes 0 and 2.
static bool sameHost(const tSimNetStartCfg *cfg, int a, int b)
{
    return strcmp(cfg->App[a].IP, cfg->App[b].IP) == 0;
}

// Each application plans for itself, and the plans fit together only if all use the same
// configuration. Example in mode 0 with applications 0 and 1 on one PC, 2 and 3 on another: 0
// creates shared memory, starts 1 and sends to 2; 2 creates its own, starts 3 and sends to 0; 1
// and 3 just open the shared memory of their PC.
void SimNetPar_Plan(const tSimNetStartCfg *cfg, int appId, tSimNetPlan *plan)
{
    memset(plan, 0, sizeof *plan);
    const int n = cfg->nEgoVhcls;
    const bool automatic = cfg->ModeCfg == SimNet_Mode_Off;

    bool shmOnly = cfg->ModeCfg == SimNet_Mode_ShM;
    if (automatic) {
        // The own number counts as local, so a run with a single application leaves allLocal true
        // and ends up with shared memory alone.
        bool lowerLocal = false, allLocal = true;
        for (int k = 0; k < n; k++) {
            if (!sameHost(cfg, k, appId)) {
                allLocal = false;
            } else if (k < appId) {
                lowerLocal = true;
            }
        }
        // Either condition makes sockets needless here: a lower application on this PC is the
        // gateway already, or there is no other PC to reach.
        shmOnly = lowerLocal || allLocal;
    }
    if (shmOnly) {
        plan->Mode = SimNet_Mode_ShM;
        // The lowest application of the PC (the master when all share one) owns the area
        // and starts the others.
        bool lowest = appId == 0;
        // In the fixed shared memory mode no addresses were read, so number 0 is the owner; in
        // automatic mode it is the application with no lower one on its PC.
        if (automatic) {
            lowest = true;
            for (int k = 0; k < appId; k++)
                lowest = lowest && !sameHost(cfg, k, appId);
        }
        if (lowest) {
            plan->CreateShM = 1;
            // No host test is needed: an automatic application that is lowest on its PC gets here
            // only when all are local.
            for (int k = 0; k < n; k++)
                if (k != appId)
                    plan->Start[plan->nStart++] = k;
        } else {
            plan->OpenShM = 1;
        }
        return;
    }

    // Stays -1 until shared memory is needed as well; the end of the loop then turns it into UDP
    // alone.
    int mode = -1;
    bool ignoreLocal = false;
    for (int k = 0; k < n; k++) {
        if (k == appId) {
            plan->RecvSocket = 1;
            continue;
        }
        if (!sameHost(cfg, k, appId)) {
            // One socket per remote PC: its lowest application is that PC's gateway.
            bool gateway = true;
            // A lower application on the same remote PC rules k out. With 2 and 3 on one remote PC
            // only 2 gets a socket.
            for (int j = 0; j < k; j++)
                gateway = gateway && !sameHost(cfg, j, k);
            if (gateway)
                plan->SendTo[plan->nSend++] = k;
            continue;
        }
        if (ignoreLocal)
            continue;
        if (k < appId) {
            if (automatic) {
                plan->OpenShM = 1;
                plan->Mode = SimNet_Mode_ShM;
                return;
            }
            // With UDP only, the lowest application of this PC starts its local ones, and this one
            // must not start them again. With 1, 2 and 3 on one PC, 1 starts 2 and 3, and 2 starts
            // none. This relies on the loop running upwards, so the lower number is met first.
            ignoreLocal = true;
            continue;
        }
        // The first higher application on this PC makes this one the owner of the shared memory
        // and the gateway; further ones are only added to the start list.
        if (automatic && !plan->CreateShM) {
            plan->CreateShM = 1;
            mode = SimNet_Mode_ShMEth;
        }
        plan->Start[plan->nStart++] = k;
    }
    plan->Mode = mode < 0 ? SimNet_Mode_Eth : mode;
}

void SimNetPar_Gains(double kPos, double kVel, uint64_t dt, double *kp, double *kv)
{
    // dt must be at least 1, or both gains would divide by zero; SimNetPar_ReadRun limits it
    // first. With dt = 10, T is 0.01 s, so K_pos = 0.1 gives Kp = 0.2 / 0.0001 = 2000 and K_vel =
    // 0.5 gives Kv = 50.
    const double T = static_cast<double>(dt) * 0.001;
    *kp = 2.0 * kPos / (T * T);
    *kv = kVel / T;
}

static void syncWarn(tSimNetMsgs *msgs, const char *appStr, const char *what, const char *rel,
                     unsigned long long limit, unsigned long long set)
{
    SimNetMsgs_Add(msgs, SimNetMsg_Warn,
                   "%s: Disagreement in synchronization parameters detected: '%s' %s than '%llu' is not "
                   "valid! Parameter value has been set to '%llu' internally.",
                   appStr, what, rel, limit, set);
}

int SimNetPar_ReadRun(tInfo *inf, const char *appStr, tSimNetRunPar *par, tSimNetMsgs *msgs, const char *file)
{
    memset(par, 0, sizeof *par);
    const int nErr0 = GetInfoErrorCount();
    const char *fileName = file != nullptr ? file : "SimNetParameters";
    // A value that is no number (as the readers take one) is refused as the values out of their
    // range below are, naming key and file; the run's parameters then take the default.
    bool noNumber = false;
    // (whole: a whole number within lo .. hi)
    auto number = [&](const char *key, double def, bool whole, long lo = INT_MIN, long hi = INT_MAX) {
        // A result above 0 delivers the value, 0 takes the default silently, and a negative one
        // adds a message and takes the default as well. Reading goes on after a refusal, so one
        // attempt names all bad keys.
        const std::string text = iValueText(inf, key);
        double v = def;
        long n = 0;
        const int r = whole ? iTextWhole(text.c_str(), lo, hi, &n) : iTextNumber(text.c_str(), &v);
        if (r > 0)
            return whole ? static_cast<double>(n) : v;
        if (r == -2)
            SimNetMsgs_Add(msgs, SimNetMsg_Err,
                           "%s: Value '%s' of key '%s' in '%s' is out of range (%ld .. %ld): the distributed run "
                           "cannot start!",
                           appStr, text.c_str(), key, fileName, lo, hi);
        else if (r < 0)
            SimNetMsgs_Add(msgs, SimNetMsg_Err, "%s: Value '%s' of key '%s' in '%s' is %s: the distributed run cannot start!",
                           appStr, text.c_str(), key, fileName, whole ? "no whole number" : "no number");
        noNumber = noNumber || r < 0;
        return def;
    };
    par->RampUpTimeout = number("TestRun_RampUp_Timeout", 30, false);
    par->EndTimeout = number("TestRun_End_Timeout", 5, false);
    par->TimeoutStartLastCycle = number("Sync.Timeout_StartLastCycle", 20, false);
    par->TimeoutSimulate = number("Sync.Timeout_Simulate", 5, false);
    par->DStoreSlaves = iGetBoolOpt(inf, "DStoreSlaves", 0);
    // The default bounds of number are those of int, so this cast cannot overflow.
    par->SyncTimeout = static_cast<int>(number("Sync.Timeout", 5, true));
    par->K_pos = number("Sync.K_pos", 0.1, false);
    par->K_vel = number("Sync.K_vel", 0.5, false);
    par->K_Filter = number("Sync.K_Filter", 0.01, false);
    par->UseOldData = static_cast<int>(number("UseOldData", 3, true));
    par->TimeoutIdle = number("Sync.Timeout_Idle", 2, false);
    const double eth = number("Eth.Timeout", 5, false);
    // 2.7 becomes 2. A value outside the range, or NaN, stores 5 merely to keep the cast defined;
    // the table below checks the value as read and refuses the run.
    par->EthTimeout = eth >= 1 && eth <= INT_MAX ? static_cast<int>(eth) : 5; // whole seconds

    // A negative or absurd first cycle is taken as below the limits, never converted as is.
    double ts = number("Sync.tStart", 1, false);
    // The negated comparison also catches NaN, which becomes 0 and is then raised to the lower
    // limit. The cap of 1000000 keeps the conversion defined and still lies far above the limits
    // applied below.
    uint64_t tStart = !(ts >= 1.0) ? 0 : ts > 1e6 ? 1000000 : static_cast<uint64_t>(ts);
    // The full range of long is accepted here, so a huge count ends at the limit of 100 with a
    // warning instead of being refused.
    const double dtRead = number("Sync.dt", 10, true, LONG_MIN, LONG_MAX);
    uint64_t dt = !(dtRead >= 1) ? 0 : dtRead > 1e6 ? 1000000 : static_cast<uint64_t>(dtRead);
    // dt is limited before tStart is compared with it. These corrections only warn; they do not
    // refuse the run.
    if (dt < 1) {
        syncWarn(msgs, appStr, "Sync.dt", "less", 1, 1);
        dt = 1;
    } else if (dt > 100) {
        syncWarn(msgs, appStr, "Sync.dt", "greater", 100, 100);
        dt = 100;
    }
    // The order keeps tStart within 1 .. 10 and not above dt. With dt = 20 and tStart = 30 it
    // first drops to 20 and then to 10, with a warning for each step; with dt = 5 and tStart = 8
    // it ends at 5.
    if (tStart > dt) {
        SimNetMsgs_Add(msgs, SimNetMsg_Warn,
                       "%s: Disagreement in synchronization parameters detected: 'Sync.dt' less than "
                       "'Sync.tStart' is not valid! Value of 'Sync.tStart' has been set to '%llu' internally.",
                       appStr, static_cast<unsigned long long>(dt));
        tStart = dt;
    }
    if (tStart < 1) {
        syncWarn(msgs, appStr, "Sync.tStart", "less", 1, 1);
        tStart = 1;
    } else if (tStart > 10) {
        syncWarn(msgs, appStr, "Sync.tStart", "greater", 10, 10);
        tStart = 10;
    }
    par->tStart = tStart;
    par->dt = dt;
    // Uses the limited dt, not the value as read, so T cannot be 0.
    SimNetPar_Gains(par->K_pos, par->K_vel, dt, &par->Kp, &par->Kv);

    // What each value may be: a time-out above 0 s (at 0 every wait would end at once), the
    // socket's in whole seconds from 1 on (a fraction is cut: 0.5 s would be none), the filter
    // factor a share of the new value from 0 to 1 (beyond 1 it overshoots), the cycles on old
    // data a count.
    const struct {
        // The gains have infinite bounds: they may have either sign and only need to be finite.
        const char *key;
        double v, lo, hi;
        bool above; // lo itself refused
    } ranges[] = {{"Sync.K_pos", par->K_pos, -HUGE_VAL, HUGE_VAL, false},
                  {"Sync.K_vel", par->K_vel, -HUGE_VAL, HUGE_VAL, false},
                  {"Sync.K_Filter", par->K_Filter, 0, 1, false},
                  {"Sync.Timeout_StartLastCycle", par->TimeoutStartLastCycle, 0, HUGE_VAL, true},
                  {"Sync.Timeout_Simulate", par->TimeoutSimulate, 0, HUGE_VAL, true},
                  {"Sync.Timeout_Idle", par->TimeoutIdle, 0, HUGE_VAL, true},
                  {"Sync.Timeout", par->SyncTimeout, 0, HUGE_VAL, true},
                  {"TestRun_RampUp_Timeout", par->RampUpTimeout, 0, HUGE_VAL, true},
                  {"TestRun_End_Timeout", par->EndTimeout, 0, HUGE_VAL, true},
                  {"Eth.Timeout", eth, 1, INT_MAX, false},
                  {"UseOldData", static_cast<double>(par->UseOldData), 0, HUGE_VAL, false}};
    // Earlier refusals set the result, but the range checks still run and report the rest. A value
    // refused by number was replaced by its default, which passes its range, so it is not reported
    // twice.
    int rv = noNumber || GetInfoErrorCount() != nErr0 ? -1 : 0; // a word for the switch, refused by the reader
    for (const auto &r : ranges) {
        char what[64];
        // This test must come first: NaN compares false with both bounds and would otherwise pass
        // as valid. For finite values, a Sync.Timeout of 0 is refused as not above 0, whereas a
        // K_Filter of 0 is accepted and 1.2 is above its limit of 1.
        if (!std::isfinite(r.v))
            snprintf(what, sizeof what, "is no finite number");
        else if (r.above && r.v <= r.lo)
            snprintf(what, sizeof what, "is not above %g", r.lo);
        else if (r.v < r.lo)
            snprintf(what, sizeof what, "is below %g", r.lo);
        else if (r.v > r.hi)
            snprintf(what, sizeof what, "is above %g", r.hi);
        else
            continue;
        SimNetMsgs_Add(msgs, SimNetMsg_Err,
                       "%s: Value '%g' of key '%s' in '%s' %s: the distributed run cannot start!", appStr, r.v,
                       r.key, fileName, what);
        rv = -1;
    }
    return rv;
}

int SimNetPar_TrfCount(int nTraffic, int nTrailerObjs, int nRoles, int nApps, int *nTrf,
                       tSimNetMsgs *msgs)
{
    // With 50 traffic objects, 4 of trailers and 2 of roles, 44 remain for the master to drive.
    int n = nTraffic - nTrailerObjs - nRoles;
    *nTrf = 0;
    // A negative rest means that trailers and roles together claim more objects than the test run
    // has. *nTrf is then 0, as with the other refusal.
    if (n < 0) {
        SimNetMsgs_Add(msgs, SimNetMsg_Err, "%s: Inconsistent Test Run parameters! Simulation cannot be started.",
                       "SimNet");
        return -1;
    }
    // Exactly 300 still pass; 310 objects less 5 roles leave 305 and are refused.
    if (n > SIMNET_MAX_TRF) {
        SimNetMsgs_Add(msgs, SimNetMsg_Err, "%s: Test Run has too many unassigned traffic objects!", "SimNet");
        SimNetMsgs_Add(msgs, SimNetMsg_Info, "Currently a maximum number of '%d' is supported by Sim\u00a0Net.\n",
                       SIMNET_MAX_TRF);
        SimNetMsgs_Add(msgs, SimNetMsg_Info,
                       "Please reduce the total number of traffic objects to '%d' or less to start the simulation.\n",
                       nApps + SIMNET_MAX_TRF);
        return -1;
    }
    *nTrf = n;
    return 0;
}
