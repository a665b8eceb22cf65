// Distributed simulation: the start-up (roles, parameter file, transports, the start of the
// local applications), the cycle's entry points, the test-run hand-over, the shut-down and the
// small public face. Owns the record SimNet. Main thread (the helper thread watches the emergency
// loop and the application that started this one); the start-up and the test-run start
// allocate, the cycle's steps do not.

#include "cosim/simnet/SimNet_Internal.h"

#include <cstdio>

#include "core/dict/DataDict.h"
#include "core/rt/EnvUtils.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/rt/SysTime.h"
#include "core/rt/VKThread.h"
#include "cosim/simnet/SimNetResult.h"
#include "cosim/simnet/SimNetShM.h"
#include "cosim/simnet/SimNetUDP.h"
#include "cosim/simnet/VKCJob_SimNet.h"
#include "infofile/Info.h"
#include "sys/QOR_U8.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <netdb.h>
#include <arpa/inet.h>
#include <pwd.h>
#include <sys/stat.h>
#include <ctime>
#include <unistd.h>

tSimNetRec SimNet;
tSimNetCoreHooks SimNet_Core;

namespace {

// An application started by a master (or a gateway) ends with it: the starter names itself to the
// started process in this variable, and the started one watches its parent. Outside the record,
// since the helper thread reads it while the main thread may clear the record.
constexpr const char *starterVar = "VK_SIMNET_STARTER_PID";
std::atomic<int> starterPid{0};     // the process that started this application, 0 none
std::atomic<bool> starterGone{false};
bool starterGoneLogged = false;

tSimNetCoreView coreView()
{
    return tSimNetCoreView{SimCore.State, SimCore.NextState, SimCore.Time, SimCore.DeltaT, SimCore.CycleNo};
}

// Resolves a host name or dotted address to its first IPv4 address.
int resolveHost(const char *host, char *ip, size_t ipSize, void *)
{
    addrinfo hints{}, *res = nullptr;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    if (!host || !*host || getaddrinfo(host, nullptr, &hints, &res) != 0 || !res)
        return -1;
    const auto *a = reinterpret_cast<const sockaddr_in *>(res->ai_addr);
    const bool ok = inet_ntop(AF_INET, &a->sin_addr, ip, static_cast<socklen_t>(ipSize)) != nullptr;
    freeaddrinfo(res);
    return ok ? 0 : -1;
}

// Switches the distributed simulation off for the whole program run.
int switchOff(tInfo *par)
{
    if (par)
        InfoDelete(par);
    SimNet.Mode = SimNet_Mode_Off;
    SimNet.AppType = SimNet_AppType_None;
    return 0;
}

void logParseErrors(const tInfoError *e)
{
    for (; e; e = e->Next)
        if (e->Line > 0)
            Log("%s, Line %d: '%s'\n", "SimNetParameters", e->Line, e->LineText ? e->LineText : "");
        else if (e->Msg)
            Log("%s: %s\n", "SimNetParameters", e->Msg); // not tied to a line: the file itself
}

// The parameter file, read; null when it cannot be read (logged).
tInfo *readParams(const char *whenOff)
{
    char *path = SimNet_Core.GetConfigPath ? SimNet_Core.GetConfigPath("SimNetParameters") : nullptr;
    tInfo *par = InfoNew();
    tInfoError *errs = nullptr;
    const int rv = path ? iRead2(&errs, par, path, "SimNet Init") : -1;
    snprintf(SimNet.ParFile, sizeof SimNet.ParFile, "%s", path ? path : "SimNetParameters");
    free(path);
    if (rv != 0) {
        LogErrF(EC_Init, "%s: Cannot read SimNetParameters file!", "SimNet");
        Log("%s", whenOff);
        logParseErrors(errs);
        InfoDelete(par);
        return nullptr;
    }
    return par;
}

void declareQuantities()
{
    tDDefault *df = DDefaultCreate("SimNet.");
    DDefInt(df, "nEgoVhcls", "-", &SimNet.nEgoVhcls, DDictPlace_None);
    DDefUInt(df, "AppID", "-", &SimNet.AppID, DDictPlace_None);
    // What the others (and strangers) sent wrong since the last run's end.
    DDefInt(df, "nPeerFaults", "-", &SimNet.PeerFaults.nFault, DDictPlace_None);
    for (int k = 0; k < SimNet.nEgoVhcls; k++) {
        tSimNetApp &a = SimNet.App[k];
        tSimNet_VhclElm &v = SimNet.Vhcl[k];
        DDefPrefix(df, "SimNet.SimNet%02d.", k);
        DDefUInt(df, "CycleNo", "-", &a.Info.CycleNo, DDictPlace_None);
        DDefDouble(df, "Time", "s", &a.Info.Time, DDictPlace_None);
        DDefPrefix(df, "SimNet.SimNet%02d.Vhcl.", k);
        static const char *const axis[3] = {"x", "y", "z"};
        char name[32];
        for (int i = 0; i < 3; i++) {
            snprintf(name, sizeof name, "Fr1.%s", axis[i]);
            DDefDouble(df, name, "m", &v.Fr1.t_0[i], DDictPlace_None);
            snprintf(name, sizeof name, "Fr1.r%s", axis[i]);
            DDefDouble(df, name, "rad", &v.Fr1.r_zyx[i], DDictPlace_None);
            snprintf(name, sizeof name, "Fr1.v%s", axis[i]);
            DDefDouble(df, name, "m/s", &v.Fr1.v_0[i], DDictPlace_None);
            snprintf(name, sizeof name, "Fr1.a%s", axis[i]);
            DDefDouble(df, name, "m/s^2", &v.Fr1.a_0[i], DDictPlace_None);
        }
        const struct {
            const char *name, *unit;
            double *addr;
        } q[] = {{"Steer.Ang", "rad", &v.SteerAng},    {"Steer.Trq", "Nm", &v.SteerTrq},
                 {"v", "m/s", &v.v},                   {"Yaw", "rad", &v.Yaw},
                 {"YawRate", "rad/s", &v.YawRate},     {"YawAcc", "rad/s^2", &v.YawAcc},
                 {"Roll", "rad", &v.Roll},             {"RollVel", "rad/s", &v.RollVel},
                 {"RollAcc", "rad/s^2", &v.RollAcc},   {"Pitch", "rad", &v.Pitch},
                 {"PitchVel", "rad/s", &v.PitchVel},   {"PitchAcc", "rad/s^2", &v.PitchAcc},
                 {"sRoad", "m", &v.sRoad},             {"tRoad", "m", &v.tRoad},
                 {"PoI.GCS.Elev", "m", &v.PoI_GCS_Elev}, {"PoI.GCS.Lat", "rad", &v.PoI_GCS_Lat},
                 {"PoI.GCS.Long", "rad", &v.PoI_GCS_Long}};
        for (const auto &e : q)
            DDefDouble(df, e.name, e.unit, e.addr, DDictPlace_None);
    }
    DDefaultDelete(df);
}

bool isExecutable(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0;
}

// Absolute form of dir (relative ones below the working directory) into dst.
void absDir(const char *dir, char *dst, size_t size)
{
    if (dir && dir[0] == '/') {
        snprintf(dst, size, "%s", dir);
        return;
    }
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd))
        cwd[0] = '\0';
    snprintf(dst, size, "%s/%s", cwd, dir && *dir ? dir : ".");
}

// Starts application k: its command is an argument vector, never a shell line.
int startSlave(tInfo *par, int k)
{
    tSimNetApp &a = SimNet.App[k];
    if (SimNet_GetAppPath(par, k, SimCore.InstallDir, a.AppPath, sizeof a.AppPath) != 0)
        return -1;
    char logDir[PATH_MAX];
    absDir(SimCore.LogDir && *SimCore.LogDir ? SimCore.LogDir : SimCore.OutputDir, logDir, sizeof logDir);
    const char *logFile = SimCore.LogFName ? strrchr(SimCore.LogFName, '/') : nullptr;
    logFile = logFile ? logFile + 1 : SimCore.LogFName;
    // The slave reads the same project, data and host-specific files and writes below the same
    // host folder as the master: the options that chose them are passed on.
    char projDir[PATH_MAX];
    const char *pass[9];
    int np = 0;
    auto passOn = [&](const char *opt, const char *value) {
        if (value && *value) {
            pass[np++] = opt;
            pass[np++] = value;
        }
    };
    if (SimCore.ProjectDir && *SimCore.ProjectDir) {
        absDir(SimCore.ProjectDir, projDir, sizeof projDir);
        passOn("-projectdir", projDir);
    }
    passOn("-data", SimCore.DataDir);
    passOn("-configext", SimCore.ConfigExt);
    passOn("-hostdir", SimCore.HostDir);
    pass[np] = nullptr;
    const char *argv[24];
    char buf[4096];
    const int screen = AppStartInfo.NoLogFile;
    if (SimNet_SlaveArgv(a.AppPath, k, !simCore.ZidAvailable, pass, screen, logDir, logFile, argv,
                         24, buf, sizeof buf) < 0) {
        LogErrF(EC_Init, "%s: Command of '%s' too long!", SimNet.AppStr, a.Name);
        return -1;
    }
    if (SimNet.Debug) {
        Log("%s: Starting Slave '%s'\n", SimNet.AppStr, a.Name);
        Log("%s: Log Slave '%s' dir=%s, fpath=%s\n", SimNet.AppStr, a.Name, logDir, logFile ? logFile : "");
    }
    char self[16];
    snprintf(self, sizeof self, "%d", static_cast<int>(getpid()));
    setenv(starterVar, self, 1); // inherited by the started process: it ends with this one
    const int pid = QOR_U8_spawnv(screen ? QOR_U8_P_NOWAIT : QOR_U8_P_DETACH, a.AppPath, argv);
    if (pid < 0) {
        LogErrF(EC_Init, "%s: Cannot start '%s' (%s)!", SimNet.AppStr, a.AppPath, strerror(errno));
        return -1;
    }
    a.Pid = pid;
    return 0;
}

// Two seconds for the started applications to attach, cut short by a signal.
void waitStarted()
{
    const double t0 = SysGetTime();
    while (SysGetTime() - t0 < 2.0 && !SimNet_Interrupted())
        usleep(10000);
}

int createShM()
{
    const int n = SimNet.nEgoVhcls;
    int32_t prim = SIMNET_SM_PRIM_BASE + n, all = 0, elm = SIMNET_SM_ELM, nElm = n, first = -1;
    const int rv = SM_SimNet_Init(&SimNet.ShM, SimNet.ShMName, SimNet.AppStr, SM_Type_Creator, &prim, &all, &elm,
                                  &nElm, 1, &first);
    if (rv < 0) {
        LogErrF(EC_Init, "%s: Error creating Shared Memory! (rv=%d)\n", SimNet.AppStr, rv);
        return rv;
    }
    return 0;
}

int openShM()
{
    int32_t prim = 0, all = 0, elm = 0, nElm = 0, first = -1;
    int rv = SM_SimNet_Init(&SimNet.ShM, SimNet.ShMName, SimNet.AppStr, SM_Type_Opener, &prim, &all, &elm, &nElm,
                            1, &first);
    // An area of another layout belongs to another run: its elements are not ours to index.
    if (rv >= 0 && (nElm != SimNet.nEgoVhcls || elm != SIMNET_SM_ELM || prim != SIMNET_SM_PRIM_BASE + nElm)) {
        SM_SimNet_Cleanup(SimNet.ShM);
        SimNet.ShM = nullptr;
        rv = SM_ErrMap;
    }
    if (rv < 0) {
        LogErrF(EC_Init, "%s: Error opening Shared Memory! Must be created by master application first. (rv=%d)\n",
                SimNet.AppStr, rv);
        return rv;
    }
    return 0;
}

int openUDP()
{
    const tSimNetApp &own = SimNet.App[SimNet.AppID];
    SimNet.UDP = SimNetUDP_New(SimNet.AppStr, own.IP, own.Port, nullptr, nullptr);
    if (!SimNet.UDP) {
        LogErrF(EC_Init, "%s: Error creating UDP socket for receiving!\n", SimNet.AppStr);
        return -1;
    }
    SimNetUDP_SetPeerFaults(SimNet.UDP, &SimNet.PeerFaults); // strangers counted with the peers
    // Datagrams are taken from the other PCs' applications only, each from its own port.
    for (int k = 0; k < SimNet.nEgoVhcls; k++)
        if (strcmp(SimNet.App[k].IP, own.IP) != 0)
            SimNetUDP_AllowPeer(SimNet.UDP, SimNet.App[k].IP, SimNet.App[k].Port, k);
    for (int i = 0; i < SimNet.Plan.nSend; i++) {
        const tSimNetApp &a = SimNet.App[SimNet.Plan.SendTo[i]];
        if (SimNetUDP_AddDest(SimNet.UDP, a.IP, a.Port) < 0) {
            LogErrF(EC_Init, "%s: Error creating UDP socket for sending to host '%s'!\n", SimNet.AppStr, a.Address);
            return -1;
        }
    }
    return 0;
}

void startHelper(); // the helper thread, once per process
int simNetInit();
double benchLast = -1; // the clock of the restarting benchmark calls; -1 before the first

// The sizes of the exchanged types, for a look at two programs' layouts side by side.
void logSizes()
{
    const struct {
        const char *name;
        size_t size;
    } t[] = {{"tSimNet_Mode", sizeof(tSimNet_Mode)},         {"tSimNet_AppType", sizeof(tSimNet_AppType)},
             {"tSimNet_State", sizeof(tSimNet_State)},       {"tSimNet_AppInfo", sizeof(tSimNet_AppInfo)},
             {"tSimNet_MainPos", sizeof(tSimNet_MainPos)},   {"tSimNet_VhclElm", sizeof(tSimNet_VhclElm)},
             {"tSimNet_TrElm", sizeof(tSimNet_TrElm)},       {"tSimNet_TrfElm", sizeof(tSimNet_TrfElm)},
             {"tSimNet_TLCtrlElm", sizeof(tSimNet_TLCtrlElm)}, {"tSimNet_TestRun", sizeof(tSimNet_TestRun)},
             {"tSimNet_SimParams", sizeof(tSimNet_SimParams)}};
    for (const auto &e : t) // the names padded to one column
        Log("sizeof(%s)%*s= %d\n", e.name, static_cast<int>(26 - std::min<size_t>(26, strlen(e.name))), "",
            static_cast<int>(e.size));
}

} // namespace

int SimNet_ScanCmdLine(int *, char **)
{
    SimNet = tSimNetRec{};
    return 0;
}

int SimNet_Init(void)
{
    // Its start-up failures switch the distributed simulation off and leave the program running:
    // they are logged as errors, but the program's start-up, which fails on any error it counts,
    // does not count them.
    const int nError0 = Log_nError;
    benchLast = -1;
    const int rv = simNetInit();
    if (SimNet.Mode == SimNet_Mode_Off && Log_nError > nError0)
        Log_nError = nError0;
    return rv;
}

namespace {

int simNetInit()
{
    const int id = SimCore.SimNetRole;
    const tSimNetVhclFunc keep = SimNet.VhclFunc; // installed by the car model at any time
    SimNet = tSimNetRec{};
    SimNet.VhclFunc = keep;
    SimNet.CycleCtr = -1;
    SimNet.TrfListLen = -1;
    SimNet.LastStartCycle = -1;
    if (id < 0)
        return 0;
    SimNet.AppType = id == 0 ? SimNet_AppType_Master : SimNet_AppType_Slave;
    SimNet.AppID = static_cast<unsigned>(id);
    snprintf(SimNet.AppStr, sizeof SimNet.AppStr, "SimNet%02d", id % 1000); // larger numbers are refused below
    if (VK_RT_active) {
        LogErrF(EC_Init, "%s: Distributed simulation is not supported in soft real-time mode!", "SimNet");
        return switchOff(nullptr);
    }
    if (!SimNet.QueueMutex)
        VKTh_MutexInit(&SimNet.QueueMutex);

    tInfo *par = readParams("Sim Net will be disabled.\n");
    if (!par)
        return switchOff(nullptr);
    // A refused value (logged by key and file) keeps it off before anything is set or resolved.
    const int nErr0 = GetInfoErrorCount();
    const int debug = iGetIntOpt(par, "Debug", 0);
    int modeCfg = SimNet_Mode_Off;
    if (SimNetPar_Mode(par, &modeCfg) < 0 || GetInfoErrorCount() != nErr0)
        return switchOff(par);
    SimNet_ApplyEnvVars(par, id, debug);

    char host[256] = "", ownIP[32] = "";
    if (gethostname(host, sizeof host) != 0 || !host[0]) {
        LogErrF(EC_Init, "%s: Could not determine name of host PC!", "SimNet");
        return switchOff(par);
    }
    if (modeCfg != SimNet_Mode_ShM && resolveHost(host, ownIP, sizeof ownIP, nullptr) != 0) {
        LogErrF(EC_Init, "%s: Could not determine IP address of host PC!", "SimNet");
        return switchOff(par);
    }
    tSimNetMsgs msgs;
    SimNetMsgs_Clear(&msgs);
    const int rv = SimNetPar_ReadStart(par, id, ownIP, resolveHost, nullptr, &SimNet.Cfg, &msgs);
    SimNetMsgs_Log(&msgs, EC_Init);
    if (rv != 0)
        return switchOff(par);
    SimNet.Debug = SimNet.Cfg.Debug;
    SimNet.EgoTrfVisible = SimNet.Cfg.EgoTrfVisible;
    SimNet.nEgoVhcls = SimNet.Cfg.nEgoVhcls;
    for (int k = 0; k < SimNet.nEgoVhcls; k++) {
        tSimNetApp &a = SimNet.App[k];
        const tSimNetAppCfg &c = SimNet.Cfg.App[k];
        memcpy(a.Name, c.Name, sizeof a.Name);
        memcpy(a.IP, c.IP, sizeof a.IP);
        memcpy(a.Address, c.Address, sizeof a.Address);
        a.Port = c.Port;
        a.Info.AppID = k;
        SimNet.Vhcl[k].TrfIdx = -1;
    }
    SimNetPar_Plan(&SimNet.Cfg, id, &SimNet.Plan);
    SimNet.Mode = SimNet.Plan.Mode;
    if (SimNet.Debug)
        Log("%s: Start Initialization (PID=%d)\n", SimNet.AppStr, static_cast<int>(getpid()));
    if (SimNet.AppType == SimNet_AppType_Slave) {
        SimCore_SetIdentifier(SimNet.AppStr);
        SimCore.TAccel = 999;
        // Started by a master or a gateway that is still its parent: it ends with it.
        const char *by = getenv(starterVar);
        const long starter = by ? strtol(by, nullptr, 10) : 0;
        if (starter > 1 && starter == static_cast<long>(getppid()))
            starterPid = static_cast<int>(starter);
    }
    unsetenv(starterVar); // names this process's starter only
    declareQuantities();
    startHelper();
    SimNet.EndTimeout = 5;
    InfoDelete(par);
    return 0;
}

} // namespace

namespace {
int simNetInitFinalize();
} // namespace

int SimNet_Init_Finalize(void)
{
    // As with SimNet_Init: a failure switches the distributed simulation off, its errors stay in
    // the log but are not counted against the program's start-up.
    const int nError0 = Log_nError;
    const int rv = simNetInitFinalize();
    if (rv < 0 && Log_nError > nError0)
        Log_nError = nError0;
    return rv;
}

namespace {

int simNetInitFinalize()
{
    if (SimNet.AppType == SimNet_AppType_None || SimNet.Mode == SimNet_Mode_Off)
        return 0;
    if (!SimNet.VhclFunc)
        LogErrF(EC_Init, "%s: Internal error during initialization!", "SimNet");
    char user[128];
    SimNet_UserName(user, sizeof user);
    snprintf(SimNet.ShMName, sizeof SimNet.ShMName, "VK_SimNet-%s", user);

    const tSimNetPlan &p = SimNet.Plan;
    int rv = 0;
    if (p.CreateShM)
        rv = createShM();
    else if (p.OpenShM)
        rv = openShM();
    if (rv == 0 && p.RecvSocket)
        rv = openUDP();
    tInfo *par = rv == 0 && p.nStart > 0 ? readParams("Sim Net will be disabled.\n") : nullptr;
    if (rv == 0 && p.nStart > 0 && !par)
        rv = -1;
    for (int i = 0; rv == 0 && i < p.nStart; i++)
        rv = startSlave(par, p.Start[i]);
    if (par)
        InfoDelete(par);
    if (rv != 0) {
        SimNet_Cleanup();
        SimNet.Mode = SimNet_Mode_Off;
        SimNet.AppType = SimNet_AppType_None;
        return rv < 0 ? rv : -1;
    }
    if (!p.OpenShM)
        waitStarted(); // the started applications attach before the first test run
    SimNet.SimIn = VKCJob_SimNet_Create("Sim_In");
    SimNet.SimOut = VKCJob_SimNet_Create("Sim_Out");
    if (SimNet.Debug == 9)
        logSizes();
    return 0;
}

} // namespace

int SimNet_Cleanup(void)
{
    // Ended by a signal, the applications this one started end with it at once: the signal goes
    // on to them, also to those still in their own start-up, which have not opened the area and
    // so would not hear its shut-down. Each gets one signal, since a second one ends a program
    // without its clean-up: none is passed on to one in this program's session (started with
    // the log on the screen), whose terminal's interrupt reached it already.
    const int sig = SimNet_Core.Interrupted ? SimNet_Core.Interrupted() : 0;
    for (int k = 0; sig > 0 && k < SimNet.nEgoVhcls; k++) {
        const pid_t pid = SimNet.App[k].Pid; // a started child, not reaped: the number is still its
        if (pid > 0 && getsid(pid) != getsid(0))
            kill(pid, sig);
        SimNet.App[k].Pid = 0;
    }
    if (SimNet.ShM && SimNet.AppType != SimNet_AppType_None) {
        // Tell the others: the master in the primary block, a slave in its status. A gateway
        // keeps the area of its PC: the applications it started there shut down with it.
        if (SimNet.AppType == SimNet_AppType_Master || SimNet.Plan.CreateShM) {
            const int32_t st = SimNet_State_Shutdown;
            SM_SimNet_PrimarySet(SimNet.ShM, &st, sizeof st, 0, 1);
        } else {
            tSimNet_AppInfo &own = SimNet.App[SimNet.AppID].Info;
            own.CycleNo = SimCore.CycleNo;
            own.Time = SimCore.Time;
            SM_SimNet_SecSetElmByID(SimNet.ShM, &own, static_cast<int>(SimNet.AppID), sizeof own, 16, 1);
        }
    }
    if (SimNet.UDP && SimNet.AppType != SimNet_AppType_None) {
        SimNet.State = SimNet_State_Shutdown; // the clean-up message
        const tSimNetCoreView v = coreView();
        SimNetUDP_SendOwn(&SimNet, &v);
    }
    if (SimNet.AppType != SimNet_AppType_None)
        LogPeerFaults_Report(&SimNet.PeerFaults, SimNet.AppStr); // those since the last run
    SM_SimNet_Cleanup(SimNet.ShM);
    SimNet.ShM = nullptr;
    SimNetUDP_Delete(SimNet.UDP);
    SimNet.UDP = nullptr;
    SimNet_MsgQueue_Delete(&SimNet.Queue);
    VKCJob_SimNet_Delete(SimNet.SimIn);
    VKCJob_SimNet_Delete(SimNet.SimOut);
    SimNet.SimIn = SimNet.SimOut = nullptr;
    if (SimNet.QueueMutex)
        VKTh_MutexDestroy(&SimNet.QueueMutex);
    SimNet.Mode = SimNet_Mode_Off;
    SimNet.VhclFunc = nullptr;
    return 0;
}

// ---- cycle and test run (over the shared-memory area; UDP between PCs follows) ----

namespace {

bool takingPart()
{
    return SimNet.AppType != SimNet_AppType_None && SimNet.Mode != SimNet_Mode_Off && SimNet.SimParams.TestRun.Cfg != 0;
}

bool startLastCycle()
{
    return SimCore.NextState == SCState_StartLastCycle || SimCore.State == SCState_StartLastCycle;
}

void updateOwnStatus()
{
    tSimNet_AppInfo &i = SimNet.App[SimNet.AppID].Info;
    i.CycleNo = SimCore.CycleNo;
    i.Time = SimCore.State == SCState_Simulate ? SimCore.Time : -SimCore.DeltaT;
    i.State = SimCore.State;
    i.NextState = SimCore.NextState;
    i.AppID = static_cast<int32_t>(SimNet.AppID);
    SimNet.StatusChanged = 1; // a gateway sends it in its next synchronisation
}

void logMsgs()
{
    SimNetMsgs_Log(&SimNet.Msgs, EC_Sim, &SimNet.PeerFaults);
    SimNetMsgs_Clear(&SimNet.Msgs);
}

// The helper thread: once the main thread sits in its emergency loop, it tells the others and
// ends the program. It also watches the application that started this one: once that has ended
// (it is no longer the parent), the synchronisation ends this program too.
void *helperThread(void *)
{
    while (SimCore.State != SCState_ShutDown) {
        sleep(1);
        const int starter = starterPid.load();
        if (starter > 0 && getppid() != starter)
            starterGone = true;
        if (!simCore.InEmergencyLoop)
            continue;
        if (SimNet.Debug)
            Log("%s: Finalizing Vantorix Emergency Loop ...\n", SimNet.AppStr);
        LogFlush();
        SimNet_Cleanup();
        sleep(1);
        if (SimNet_Core.ShutDown)
            SimNet_Core.ShutDown();
        break;
    }
    return nullptr;
}

void startHelper()
{
    static bool started = false;
    if (started)
        return;
    const int id = VKTh_Define("SimNet_helper");
    if (id < 0) {
        LogErrF(EC_General, "%s: Can't define thread '%s' (rv=%d)", "SimNet", "SimNet_helper", id);
        return;
    }
    started = VKTh_Create(id, helperThread) == 0 && VKTh_isActive(id);
}

} // namespace

bool SimNet_Interrupted(void)
{
    return SimNet_Core.Interrupted && SimNet_Core.Interrupted() != 0;
}

bool SimNet_StarterGone(void)
{
    if (!starterGone.load(std::memory_order_relaxed))
        return false;
    // The master (or gateway) that started this application has ended, maybe killed without a
    // word: nobody will start or pace this one again. A program on its way out already (a
    // signal, passed on by the master as it ended, or a shut-down asked for) ends for that
    // reason: the master's end is no news then.
    const bool leaving = SimNet_Interrupted() || SimCore.ShutdownReq != 0 ||
                         SimCore.State == SCState_ShutDown || SimCore.NextState == SCState_ShutDown;
    if (!starterGoneLogged && !leaving) {
        starterGoneLogged = true;
        LogWarnF(EC_Sim, "%s: The application that started it (PID %d) has ended: the program ends as well.",
                 SimNet.AppStr, starterPid.load());
    }
    return true;
}

int SimNet_WaitForSync(void)
{
    if (SimNet.AppType == SimNet_AppType_None || SimNet.Mode == SimNet_Mode_Off)
        return 0;
    // Told by its starter's shut-down, this program is on its way out already; else a starter
    // that has gone (killed, say) ends it.
    if (SimCore.ShutdownReq && starterGone.load(std::memory_order_relaxed))
        return 0;
    if (SimNet.State != SimNet_State_Shutdown && SimNet_StarterGone()) {
        if (SimNet_Core.ShutDown)
            SimNet_Core.ShutDown();
        return 0;
    }
    const tSimNetCoreView v = coreView();
    tSimNetSyncReq req{};
    const double t0 = SimNet.Debug == 2 ? SysGetTime() : 0;
    SimNet_SyncStep(&SimNet, &v, &req);
    if (SimNet.Debug == 2)
        SimNet_Benchmark(t0, SimNet.AppStr, 0, 1); // waits longer than 0.1 ms
    logMsgs();
    const tSimNet_TestRun &tr = SimNet.SimParams.TestRun;
    if (req.Start && SimNet_Core.Start)
        SimNet_Core.Start(tr.Start1, tr.Start2, tr.Name);
    if (req.Stop && SimNet_Core.Stop)
        SimNet_Core.Stop();
    if (req.Pause && SimNet_Core.Pause)
        SimNet_Core.Pause();
    if (req.Resume && SimNet_Core.Resume)
        SimNet_Core.Resume();
    if (req.ShutDown && SimNet_Core.ShutDown)
        SimNet_Core.ShutDown();
    return 0;
}

int SimNet_In(void)
{
    if (SimNet.Mode != SimNet_Mode_ShM || !takingPart())
        return 0;
    const tSimNetCoreView v = coreView();
    SimNetSM_In(&SimNet, &v);
    logMsgs();
    return 0;
}

int SimNet_Out(void)
{
    static double lastIdlePublish = -1e9;
    static int lastState = -1, lastNError = 0;
    const int st = SimCore.State;
    if (SimNet.Debug == 3 && SimNet.AppType != SimNet_AppType_None) {
        if (st != lastState && lastState >= 0) {
            const char *from = SimNet_Core.StateStr ? SimNet_Core.StateStr(lastState) : "";
            const char *to = SimNet_Core.StateStr ? SimNet_Core.StateStr(st) : "";
            Log("%s: %s (Start) -> SCState switched from '%s' to '%s'\n", SimNet.AppStr, "SimNet_Out", from, to);
            Log("%s: SimCore.TAccel=%0.3f, SimCore.TAccelIdle=%0.3f\n", SimNet.AppStr, SimCore.TAccel,
                SimCore.TAccelIdle);
        }
        const int nError = Log_nError;
        if (nError != lastNError)
            Log("%s: %s (Start) -> nError '%d' to '%d'\n", SimNet.AppStr, "SimNet_Out", lastNError, nError);
        lastNError = nError;
    }
    lastState = st;
    if (SimNet.AppType == SimNet_AppType_None || SimNet.State == SimNet_State_Shutdown || st == SCState_ShutDown ||
        st == SCState_Init || ((SimNet.Mode == SimNet_Mode_Off || SimNet.SimParams.TestRun.Cfg == 0) && st > SCState_Idle))
        return 0;
    const bool isMaster = SimNet.AppType == SimNet_AppType_Master;
    if (startLastCycle()) {
        updateOwnStatus();
        // The master's list of the objects it drives waits for the start's last cycle itself:
        // only then has it read the others' elements, which name the objects of their cars.
        if (SimNet.State != SimNet_State_End)
            SimNet_OwnDataSet(&SimNet, 0, SimCore.State == SCState_StartLastCycle);
    } else if (st == SCState_Simulate) {
        updateOwnStatus();
        const int rv = VKCJob_SimNet_DoJob(SimNet.SimOut, static_cast<uint32_t>(SimNet.CycleCtr), 1, nullptr, nullptr);
        if (rv == VKCJob_DoNothing)
            return 0;
        if (rv != VKCJob_DoSomething) {
            LogErrF(EC_Sim, "%s: Error during data exchange with other applications!", SimNet.AppStr);
            return 0;
        }
        SimNet_OwnDataSet(&SimNet, 1, 1);
    } else {
        if (isMaster) {
            updateOwnStatus();
            return 0;
        }
        const tSimNet_AppInfo &rec = SimNet.App[SimNet.AppID].Info;
        const bool same = rec.State == st && rec.NextState == SimCore.NextState;
        const double now = SysGetTime();
        // Unchanged: a slave publishes at most once a second, so that the master sees it alive.
        if (same && now - lastIdlePublish < 1.0)
            return 0;
        lastIdlePublish = now;
        updateOwnStatus();
    }
    const tSimNetCoreView v = coreView();
    if (SimNet.Mode == SimNet_Mode_ShM) {
        SimNetSM_WriteSim(&SimNet, &v);
    } else if (SimNet.Mode == SimNet_Mode_Eth && !isMaster) {
        SimNetUDP_SendOwn(&SimNet, &v);
        logMsgs();
    }
    return 0;
}

int SimNet_Traffic_Calc(void)
{
    const int nObj = SimNet_Model.nObjs ? SimNet_Model.nObjs() : 0;
    const int rv = SimNet_TrafficStep(&SimNet, nObj, SimCore.DeltaT);
    logMsgs();
    return rv;
}

namespace {

double rampUpTimeout = 30; // the master's wait for the others to be idle at a start [s]

// The per-run state of the data exchange, from the first data of the run on (whole records: no
// filter or extrapolation state carries over from the previous run).
void resetRun()
{
    const int own = static_cast<int>(SimNet.AppID);
    if (SimNet.AppType == SimNet_AppType_Master) {
        memset(SimNet.Roles, 0, sizeof SimNet.Roles);
        SimNet.SimParams.nTrf = 0;
        SimNet.TrailerObjs = 0;
    }
    for (auto &e : SimNet.ExVhcl)
        e = tSimNetExPolState{};
    for (auto &row : SimNet.ExTr)
        for (auto &e : row)
            e = tSimNetExPolState{};
    for (auto &e : SimNet.ExTrf)
        e = tSimNetExPolState{};
    for (auto &t : SimNet.Trf) {
        t = tSimNet_TrfElm{};
        t.TrfIdx = -1; // no object until the master's data name one
    }
    SimNet.FiltVhcl = tSimNetFilt{};
    for (auto &f : SimNet.FiltTr)
        f = tSimNetFilt{};
    for (auto &f : SimNet.FiltTrf)
        f = tSimNetFilt{};
    memset(SimNet.OldData, 0, sizeof SimNet.OldData);
    SimNet.OldDataTrf = 0;
    for (int k = 0; k < SimNet.nEgoVhcls; k++) {
        SimNet.App[k].Role[0] = '\0';
        SimNet.App[k].Info.EndFlag = 0;
        SimNet.App[k].Info.Reserved = 0;
    }
    SimNet.Vhcl[own].TrfIdx = -1;
    SimNet.Tr[own][0].TrfIdx = SimNet.Tr[own][1].TrfIdx = -1;
    SimNet.TrfListLen = -1;
    SimNet.CycleCtr = -1;
    SimNetResult_Reset();
}

// The master's per-run keys into the start data.
int readRunParams()
{
    tInfo *par = readParams("Sim Net simulation cannot be started.\n");
    if (!par)
        return -1;
    tSimNetRunPar run;
    tSimNetMsgs msgs;
    SimNetMsgs_Clear(&msgs);
    const int rv = SimNetPar_ReadRun(par, SimNet.AppStr, &run, &msgs, SimNet.ParFile);
    SimNetMsgs_Log(&msgs, EC_Sim);
    InfoDelete(par);
    if (rv != 0)
        return -1;
    tSimNet_SimParams &sp = SimNet.SimParams;
    sp.Kp = run.Kp;
    sp.Kv = run.Kv;
    sp.K_Filter = run.K_Filter;
    sp.TimeoutStartLastCycle = run.TimeoutStartLastCycle;
    sp.TimeoutSimulate = run.TimeoutSimulate;
    sp.tStart = run.tStart;
    sp.OutFirst = 0;
    sp.dt = run.dt;
    sp.SyncTimeout = run.SyncTimeout;
    sp.EthTimeout = run.EthTimeout;
    sp.UseOldData = run.UseOldData;
    sp.DStoreSlaves = static_cast<uint8_t>(run.DStoreSlaves);
    sp.Debug = static_cast<uint8_t>(SimNet.Debug);
    sp.nApps = SimNet.nEgoVhcls;
    SimNet.EndTimeout = run.EndTimeout;
    rampUpTimeout = run.RampUpTimeout;
    return 0;
}

// A test run named on the command line starts before the first cycle, while the applications
// the master started may still be starting: the master waits for all of them to be idle, at
// most the ramp-up time-out, synchronising as the cycle would (its own core counts as idle).
void waitAllIdle()
{
    const double t0 = SysGetTime();
    const tSimNetCoreView v{SCState_Idle, SCState_Idle, 0, SimCore.DeltaT, SimCore.CycleNo};
    tSimNetSyncReq req{};
    while (SimNet.State == SimNet_State_Init && SysGetTime() - t0 < rampUpTimeout && !SimNet_Interrupted()) {
        SimNet_SyncStep(&SimNet, &v, &req);
        logMsgs();
        if (SimNet.State != SimNet_State_Init)
            break;
        if (SimNet_Core.Poll)
            SimNet_Core.Poll();
        usleep(10000);
    }
}

void noDistributedRun()
{
    SimNet.SimParams.TestRun.Cfg = 0;
    memset(SimNet.Roles, 0, sizeof SimNet.Roles);
    SimNetResult_Reset();
}

// A slave's role-specific test run in place of the base run it was started with.
int takeRoleTestRun(tInfo *tr)
{
    const char *role = SimNet.App[SimNet.AppID].Role;
    char key[96], name[300];
    snprintf(key, sizeof key, "SimNet.Map.%s.TestRun", role);
    const char *v = iGetStrOpt(tr, key, nullptr);
    if (v && *v) {
        snprintf(name, sizeof name, "%s", v);
    } else if ((v = iGetStrOpt(tr, "SimNet.TestRun.FName", nullptr)) && *v) {
        snprintf(name, sizeof name, "%s_%s", v, role);
    } else {
        LogErrF(EC_Sim, "%s: Cannot read key '%s' from Test Run '%s'! Role-specific Test Run cannot be identified.",
                SimNet.AppStr, key, SimCore.TestRunName ? SimCore.TestRunName : "");
        return -1;
    }
    // First beside the base run, then as given.
    const char *base = SimNet.SimParams.TestRun.Start2;
    if (strncmp(base, "./", 2) == 0)
        base += 2;
    const char *slash = strrchr(base, '/');
    char cand[2][600];
    snprintf(cand[0], sizeof cand[0], "%.*s%s", slash ? static_cast<int>(slash - base + 1) : 0, base, name);
    snprintf(cand[1], sizeof cand[1], "%s", strncmp(name, "./", 2) == 0 ? name + 2 : name);
    for (const char *c : cand)
        if (SimNet_Core.TestRunExists && SimNet_Core.TestRunExists(c)) {
            // The core reads the run from its file name: both name the role's run.
            free(SimCore.TestRunName);
            SimCore.TestRunName = strdup(c);
            free(SimCore.TestRunFName);
            SimCore.TestRunFName = strdup(c);
            return 0;
        }
    LogErrF(EC_Sim, "%s: Cannot read Test Run './%s'!", SimNet.AppStr, name);
    return -1;
}

} // namespace

int SimNet_TestRun_Start(void)
{
    if (SimNet.Debug == 2)
        Log("%s: %s Start\n", SimNet.AppStr, "SimNet_TestRun_Start");
    if (SimNet.AppType == SimNet_AppType_None || SimNet.Mode == SimNet_Mode_Off ||
        (SimCore.FirstInit && !SimCore.RealStart)) // the internal first run of the start-up
        return 0;
    const bool isMaster = SimNet.AppType == SimNet_AppType_Master;
    resetRun();
    if (isMaster && readRunParams() != 0)
        return -1;
    if (SimNet.SimParams.dt >= 1)
        VKCJob_SimNet_InitPair(SimNet.SimIn, SimNet.SimOut, SimNet.SimParams.tStart, SimNet.SimParams.dt);
    if (SimNet.Mode == SimNet_Mode_Eth || SimNet.Mode == SimNet_Mode_ShMEth) {
        VKTh_MutexLock(&SimNet.QueueMutex);
        const int q = SimNet_MsgQueue_Init(&SimNet.Queue, SimNet.Cfg.EthQueueLength, SIMNET_MSG_MAX);
        VKTh_MutexUnlock(&SimNet.QueueMutex);
        if (q < 0) {
            LogErrF(EC_Sim, "%s: Cannot set up the message queue of %d messages!", SimNet.AppStr,
                    SimNet.Cfg.EthQueueLength);
            return -1;
        }
        SimNet.Join.nParts = 0;
        SimNet.SendFailed = 0;
    }

    tInfo *tr = InfoNew();
    auto done = [tr](int rv) {
        InfoDelete(tr);
        return rv;
    };
    if (!SimNet_Core.ReadTestRun || SimNet_Core.ReadTestRun(tr) != 0) {
        LogErrF(EC_Sim, "%s: Cannot read Test Run '%s'!", SimNet.AppStr, SimCore.TestRunName ? SimCore.TestRunName : "");
        return done(-1);
    }
    const int cfg = isMaster ? iGetIntOpt(tr, "SimNet.TestRun.Cfg", 0) : SimNet.SimParams.TestRun.Cfg;
    if (cfg == 0) {
        LogWarnF(EC_Sim, "%s: " SIMNET_NAME " is disabled for current Test Run. Specific parameters not set.",
                 SimNet.AppStr);
        noDistributedRun();
        return done(0);
    }
    if (isMaster && SimNet.State == SimNet_State_Init && SimCore.BatchMode && (SimNet.ShM || SimNet.UDP))
        waitAllIdle();
    // A signal during the wait ends the program: the start goes no further (the others not being
    // idle is no error of the run's).
    if (isMaster && SimNet_Interrupted())
        return done(-1);
    if (isMaster && SimNet.State != SimNet_State_Idle) {
        int k = 1;
        while (k < SimNet.nEgoVhcls && SimNet.App[k].Info.NextState == SCState_Idle)
            k++;
        const int state = k < SimNet.nEgoVhcls ? SimNet.App[k].Info.State : 0;
        char num[16];
        const char *name = SimNet_Core.StateStr ? SimNet_Core.StateStr(state) : nullptr;
        if (!name || !*name) {
            snprintf(num, sizeof num, "%d", state);
            name = num;
        }
        LogErrF(EC_Sim, "%s: Cannot start simulation because application '%s%02d' is not in state 'Idle' (State = '%s')!",
                "SimNet", "SimNet", k % 100, name);
        if (SimNet.Mode == SimNet_Mode_ShM) Log("Right-click to change Session Log.\n");
        return done(-1);
    }
    const char **rows = iGetTxtOpt(tr, "SimNet.Map");
    if (!rows) {
        LogWarnF(EC_Sim, "%s: " SIMNET_NAME " is disabled for current Test Run. Missing additional parameter '%s'.",
                 SimNet.AppStr, "SimNet.Map");
        Log("Please create a mapping with the " SIMNET_NAME " GUI.\n");
        noDistributedRun();
        return done(0);
    }
    int nRows = 0;
    while (rows[nRows])
        nRows++;
    SimNetMsgs_Clear(&SimNet.Msgs);
    const int role = SimNetRun_ParseMap(&SimNet, rows, nRows, &SimNet.Msgs);
    free(rows);
    logMsgs();
    if (role <= 0) {
        if (role == 0)
            noDistributedRun();
        return done(role);
    }
    int rv = 0;
    tSimNet_TestRun &h = SimNet.SimParams.TestRun;
    switch (cfg) {
    case 3: // the base run, handed over by the master
        if (!isMaster)
            break;
        if (SimNetRun_TransferNVals(&SimNet, &SimNet.Msgs) != 0 || SimNetRun_TransferKVals(&SimNet, &SimNet.Msgs) != 0 ||
            SimNetPar_PutText(h.Start1, sizeof h.Start1, SimCore.User, "SimCore.User", &SimNet.Msgs) != 0 ||
            SimNetPar_PutText(h.Start2, sizeof h.Start2, SimCore.TestRunName, "SimNet.TestRun", &SimNet.Msgs) != 0) {
            rv = -1;
            break;
        }
        h.Name[0] = '\0';
        h.Cfg = 2;
        SimNet.StartHandshake = 1;
        break;
    case 2: // a role-specific run: the master runs it alone, a slave takes its own
        if (isMaster) {
            noDistributedRun();
            break;
        }
        if (SimNetRun_TransferNVals(&SimNet, &SimNet.Msgs) != 0 || SimNetRun_TransferKVals(&SimNet, &SimNet.Msgs) != 0 ||
            takeRoleTestRun(tr) != 0)
            rv = -1;
        break;
    case 1:
        LogErrF(EC_Sim, "%s: Role-specific Test Run for the loaded Base Test Run have not been created successfully!",
                SimNet.AppStr);
        Log("Please try to create Role-specific Test Runs with the " SIMNET_NAME " GUI again.\n");
        rv = -1;
        break;
    default:
        LogWarnF(EC_Sim, "%s: Additional Test Run parameter 'SimNet.TestRun.Cfg' not set properly!", SimNet.AppStr);
        Log("Please recreate the " SIMNET_NAME " Base Test Run with the " SIMNET_NAME " GUI.\n");
        Log("Starting default Vantorix simulation.\n");
        noDistributedRun();
        break;
    }
    logMsgs();
    if (rv == 0 && SimNet.SimParams.TestRun.Cfg != 0)
        SimNetResult_InstallHook();
    if (SimNet.Debug == 2)
        Log("%s: %s End\n", SimNet.AppStr, "SimNet_TestRun_Start");
    return done(rv);
}

namespace {

// The front of a trailer's outer skin: the first of its numbers (as the parameter readers take
// a number), 0 without one. The trailer's own reader refuses a skin that holds a word of no
// number, by key and file: it is not refused twice.
double skinFront(tInfo *inf)
{
    const char *s = inf ? iGetStrOpt(inf, "Vehicle.OuterSkin", nullptr) : nullptr;
    if (!s)
        return 0;
    s += strspn(s, " \t,;");
    double front = 0;
    return iTextNumber(std::string(s, strcspn(s, " \t,;")).c_str(), &front) == 1 ? front : 0;
}

// The first traffic object named name among nObj objects of the test run, or -1.
int trafficIndex(tInfo *tr, int nObj, const char *name)
{
    char key[32];
    for (int i = 0; i < nObj; i++) {
        snprintf(key, sizeof key, "Traffic.%d.Name", i);
        const char *v = iGetStrOpt(tr, key, nullptr);
        if (v && strcmp(v, name) == 0)
            return i;
    }
    return -1;
}

} // namespace

void SimNet_TestRun_Start_atEnd(void)
{
    if (!takingPart())
        return;
    if (AppStartInfo.ModelCheck || AppStartInfo.Snapshot) {
        SimNet.StartHandshake = 0;
        noDistributedRun();
        return;
    }
    tInfo *tr = InfoNew();
    if (!SimNet_Core.ReadTestRun || SimNet_Core.ReadTestRun(tr) != 0) {
        InfoDelete(tr);
        return;
    }
    int nObj = SimNet_Model.nObjs ? SimNet_Model.nObjs() : iGetIntOpt(tr, "Traffic.N", 0);
    if (nObj < 0)
        nObj = 0;
    const int own = static_cast<int>(SimNet.AppID);
    tSimNet_VhclElm &v = SimNet.Vhcl[own];
    v.TrfIdx = trafficIndex(tr, nObj, SimNet.App[own].Role);
    // Trailer k (from 1) is the object "T<vehicle's index>Tr<k>"; its front distance the first
    // number of the trailer's outer skin.
    const int nTr = SimCore.TrailerCount < SIMNET_MAX_TRAILERS ? SimCore.TrailerCount : SIMNET_MAX_TRAILERS;
    v.nTrailer = nTr < 0 ? 0 : nTr;
    for (int k = 0; k < v.nTrailer; k++) {
        char name[32];
        snprintf(name, sizeof name, "T%02dTr%d", v.TrfIdx % 100, k + 1);
        tSimNet_TrElm &t = SimNet.Tr[own][k];
        t.TrfIdx = v.TrfIdx >= 0 ? trafficIndex(tr, nObj, name) : -1;
        t.FrontDist = std::fabs(skinFront(SimCore.TrailerInf[k]));
    }
    if (SimNet.Debug)
        Log("\nnTraffic = %d\nnRoles = %d\nnApps = %d\nnTrfObjs = %d\nnTrailers = %d\n\n", nObj,
            SimNet.SimParams.nRoles, SimNet.SimParams.nApps, SimNet.SimParams.nTrf, SimNet.TrailerObjs);
    if (SimNet.AppType == SimNet_AppType_Master) {
        SimNetMsgs_Clear(&SimNet.Msgs);
        int nTrf = 0;
        if (SimNetPar_TrfCount(nObj, SimNet.TrailerObjs, SimNet.SimParams.nRoles, SimNet.SimParams.nApps, &nTrf,
                               &SimNet.Msgs) != 0) {
            SimNetMsgs_Log(&SimNet.Msgs, EC_Sim, &SimNet.PeerFaults);
            SimNetMsgs_Clear(&SimNet.Msgs);
            SimNet.StartHandshake = 0; // the run goes on without the others
            noDistributedRun();
        } else {
            SimNet.SimParams.nTrf = nTrf;
            const int nTL = SimNet_Model.nLights ? SimNet_Model.nLights() : 0;
            SimNet.SimParams.nTL = nTL < 0 ? 0 : (nTL > SIMNET_MAX_TL ? SIMNET_MAX_TL : nTL);
        }
    }
    if (takingPart() && SimNetResult_Prepare(&SimNet, tr) != 0) {
        SimNet.StartHandshake = 0;
        noDistributedRun();
    }
    InfoDelete(tr);
}

int SimNet_TestRun_RampUp(void)
{
    if (takingPart() && SimNet.StartHandshake == 1)
        SimNet.StartHandshake = SimCore.StartOK ? 2 : 0;
    return 1;
}

namespace {

void endRun();

} // namespace

void SimNet_TestRun_End(void)
{
    endRun();
    // What the others sent wrong up to here: each kind was warned once, the rest counted.
    if (SimNet.AppType != SimNet_AppType_None)
        LogPeerFaults_Report(&SimNet.PeerFaults, SimNet.AppStr);
}

namespace {

void endRun()
{
    if (!takingPart() || SimNet.State <= SimNet_State_Idle)
        return;
    tSimNet_AppInfo &own = SimNet.App[SimNet.AppID].Info;
    own.EndFlag = 1;
    if (SimNet.AppType != SimNet_AppType_Master) {
        const tSimNetCoreView v = coreView();
        if (SimNet.Mode == SimNet_Mode_ShM)
            SimNetSM_WriteSim(&SimNet, &v);
        else if (SimNet.Mode == SimNet_Mode_Eth)
            SimNetUDP_SendOwn(&SimNet, &v); // the master waits for the end flag
        return;
    }
    // The master waits for the others' results to be stored before its own run ends.
    Log("%s: %s Wait for DStores\n", SimNet.AppStr, "SimNet_TestRun_End");
    const double t0 = SysGetTime();
    while (SimNet.State == SimNet_State_End) {
        if (SimNet_Core.Poll)
            SimNet_Core.Poll();
        usleep(10000);
        SimNetSM_ReadAppData(&SimNet);
        if (SimNet.UDP) {
            const tSimNetCoreView v = coreView();
            SimNetUDP_Process(&SimNet, &v, 0);
            logMsgs();
        }
        bool all = true;
        for (int k = 0; k < SimNet.nEgoVhcls && all; k++)
            all = !SimNet.Roles[k] || SimNet.App[k].Info.EndFlag;
        // A signal ends the program now: the others' results are not waited for (the shut-down
        // tells them to end as well).
        if (all || SimNet_Interrupted())
            break;
        if (SysGetTime() - t0 > SimNet.EndTimeout) {
            if (SimNet.Debug)
                Log("%s: %s Timeout for DStores\n", SimNet.AppStr, "SimNet_TestRun_End");
            break;
        }
    }
    own.EndFlag = 0;
}

} // namespace

void SimNet_SetVhclFuncPtr(tSimNetVhclFunc fn)
{
    if (fn)
        SimNet.VhclFunc = fn;
}

int SimNet_DataSet_Vhcl_VK_RVL(tInfo *)
{
    return 0;
}

// ---- public face ----

int SimNet_IsEnabled(void)
{
    return SimNet.Mode != SimNet_Mode_Off;
}

int SimNet_IsLocalHILSlave(void)
{
    return 0;
}

int SimNet_App_InfoGet(char *name, size_t nameSize, int *type, unsigned *appId, int *nApps, char *role,
                       size_t roleSize)
{
    if (SimNet.AppType == SimNet_AppType_None)
        return 0;
    if (name && nameSize)
        snprintf(name, nameSize, "%s", SimNet.AppStr);
    if (role && roleSize)
        snprintf(role, roleSize, "%s", SimNet.App[SimNet.AppID].Role);
    if (type)
        *type = SimNet.AppType;
    if (appId)
        *appId = SimNet.AppID;
    if (nApps)
        *nApps = SimNet.nEgoVhcls;
    return 1;
}

double SimNet_Benchmark(double t0, const char *text, int restart, int unit)
{
    if (SimNet.Debug < 2)
        return 0;
    const double now = SysGetTime();
    double d = now - t0;
    if (restart) {
        d = benchLast < 0 ? 0 : now - benchLast;
        benchLast = now;
    }
    const double scale = unit == 1 ? 1e3 : unit == 2 ? 1e6 : 1;
    const char *u = unit == 1 ? "ms" : unit == 2 ? "us" : "s";
    d *= scale;
    if (d > 0.1) {
        if (text && *text)
            Log("\n%s: Duration(%d) = %.6f%s\n", text, restart, d, u);
        else
            Log("\nDuration(%d) = %.6f%s\n", restart, d, u);
    }
    return d;
}

int SimNet_User_SetFuncPtr(const char *name, int (*fn)(void *), void *data)
{
    if (SimNet.Mode == SimNet_Mode_Off || !name || strcmp(name, "Sync") != 0)
        return 0;
    if (!fn)
        return -1;
    SimNet.UserSync = fn;
    SimNet.UserSyncData = data;
    return 1;
}

// ---- start-up helpers ----

int SimNet_GetAppPath(tInfo *par, int k, const char *installDir, char *dst, size_t size)
{
    char key[32];
    snprintf(key, sizeof key, "SimNet%02d.AppPath", k);
    const char *path = iGetStrOpt(par, key, iGetStrOpt(par, "AppPath", "bin/vantorix"));
    const char *inst = installDir && *installDir ? installDir : ".";
    char cand[4][1024];
    snprintf(cand[0], sizeof cand[0], "%s", path);
    snprintf(cand[1], sizeof cand[1], "%s/%s", inst, path);
    snprintf(cand[2], sizeof cand[2], "./bin/%s", path);
    snprintf(cand[3], sizeof cand[3], "%s/bin/%s", inst, path);
    for (int i = 0; i < 4; i++) {
        if ((i == 1 || i == 3) && path[0] == '/')
            continue;
        if (isExecutable(cand[i]) && strlen(cand[i]) < size) {
            snprintf(dst, size, "%s", cand[i]);
            return 0;
        }
    }
    LogErrF(EC_Init, "%s: '%s' is not executable!", "SimNet", path);
    return -1;
}

int SimNet_SlaveArgv(const char *path, int k, int noZid, const char *const *pass, int screen,
                     const char *logDir, const char *logFile, const char **argv, int maxArgs,
                     char *buf, size_t bufSize)
{
    int n = 0;
    size_t used = 0;
    bool fits = true;
    auto add = [&](const char *text) {
        const size_t len = strlen(text);
        if (n >= maxArgs - 1 || len >= bufSize - used) {
            fits = false;
            return;
        }
        memcpy(buf + used, text, len + 1);
        argv[n++] = buf + used;
        used += len + 1;
    };
    char num[16];
    snprintf(num, sizeof num, "%02d", k % 100);
    add(path);
    add("-SimNet");
    add(num);
    if (noZid) add("-nozid");
    for (int i = 0; pass && pass[i] && pass[i + 1]; i += 2) {
        add(pass[i]);
        add(pass[i + 1]);
    }
    if (screen) {
        add("-screen");
    } else {
        add("-logdir");
        add(logDir ? logDir : ".");
        const char *dot = logFile ? strstr(logFile, ".log") : nullptr;
        if (dot) {
            add("-logfile");
            char file[512];
            const int pre = static_cast<int>(dot - logFile);
            if (snprintf(file, sizeof file, "%.*s_SimNet%s%s", pre, logFile, num, dot) >= static_cast<int>(sizeof file))
                fits = false;
            else
                add(file);
        }
    }
    if (!fits)
        return -1;
    argv[n] = nullptr;
    return n;
}

int SimNet_ApplyEnvVars(tInfo *par, int k, int debug)
{
    char key[32];
    snprintf(key, sizeof key, "SimNet%02d.EnvVar", k);
    const char **lines = iGetTxtOpt(par, key);
    if (!lines)
        return 0;
    int nSet = 0;
    for (int i = 0; lines[i]; i++) {
        const char *line = lines[i];
        const char *tab = strchr(line, '\t');
        char name[128];
        const size_t nl = tab ? static_cast<size_t>(tab - line) : 0;
        bool ok = tab && nl > 0 && nl < sizeof name && (isalpha(static_cast<unsigned char>(line[0])) || line[0] == '_');
        for (size_t j = 0; ok && j < nl; j++)
            ok = isalnum(static_cast<unsigned char>(line[j])) || line[j] == '_';
        if (!ok) {
            LogWarnF(EC_Init, "%s: Invalid environment line '%s' in '%s': a name, a tab and a value expected!",
                     "SimNet", line, key);
            continue;
        }
        memcpy(name, line, nl);
        name[nl] = '\0';
        if (VK_PutEnv(name, tab + 1) == 0) {
            nSet++;
            if (debug)
                Log("%s: EnvVar - %s=%s\n", "SimNet", name, tab + 1);
        }
    }
    free(lines);
    return nSet;
}

void SimNet_UserName(char *dst, size_t size)
{
    const char *u = getenv("USER");
    if (u && *u) {
        snprintf(dst, size, "%s", u);
        return;
    }
    if (const passwd *pw = getpwuid(geteuid()); pw && pw->pw_name && *pw->pw_name) {
        snprintf(dst, size, "%s", pw->pw_name);
        return;
    }
    snprintf(dst, size, "uid%u", static_cast<unsigned>(geteuid()));
}
