// The environment's road and start: the road of the test run created from its road file or its
// road keys, the ego vehicle's start computed on the start-position handle that the environment
// keeps for the test run, the start pose that the body model and the maneuvers ask for, and the
// one-shot route evaluations behind it. All of it runs in the test-run start thread.
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/Environment_Internal.h"
#include "driver/env/RouteUtils.h"
#include "driver/startpos/StartPosition.h"
#include "infofile/Info.h"
#include "road/Road.h"
#include "road/eval/RoadBuilder.h"
#include "road/core/RoadError.h"
#include "road/eval/RoadEval.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadLink.h"
#include "road/core/RoadObject.h"
#include "road/network/RoadRoute.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The road the environment made for the running test run (a road may also be handed to the
// environment from outside, which then stays its owner's).
tRoadInst *OwnRoad = nullptr;

// What an interrupted start leaves: the road and its file as far as they were read. Once the
// interrupt poll has answered, the program is ending, and freeing a large road piece by piece
// (and its file's keys) would take longer than a second; the process's end takes the memory
// with it. They stay reachable here, and a later start without interrupt frees them.
tRoadInst *LeftRoad = nullptr;
tInfo *LeftFile = nullptr;

// Where the running test run's road came from, for the messages of its later users.
std::string RoadFrom;

void freeLeft(void)
{
    if (RoadInterruptPolled()) return;
    const int fileId = InfoParam_GetFileId(InfoParam_FileType_Global, 0, 4);
    if (LeftFile && InfoParam_GetInf(fileId) == LeftFile) InfoParam_Bind(fileId, nullptr);
    if (LeftFile) InfoDelete(LeftFile);
    if (LeftRoad) RoadDelete(LeftRoad);
    LeftFile = nullptr;
    LeftRoad = nullptr;
}

// The road's error texts into the log in the order they came (the cause before the entries it
// failed), each naming where the road came from, then the count of those its full message
// buffer did not keep; the road's list of them emptied. The count of errors. A read the program's
// interrupt stopped (it is ending on a signal) is no fault of the road: its texts go to the log
// as plain lines, so that a start cut short logs no error.
int logRoadErrors(tRoadInst *road, const std::string &from, bool interrupted)
{
    tRoadMsgList list{};
    const int n = RoadGetMessageList(road, ROAD_MSG_ERROR, &list);
    for (int i = 0; i < n; i++) {
        if (interrupted)
            Log("%s: %s\n", from.c_str(), list.Msg[i].Text);
        else
            LogErrF(EC_Init, "%s: %s", from.c_str(), list.Msg[i].Text);
    }
    const int lost = RoadGetLostErrorCount(road);
    if (lost > 0 && !interrupted)
        LogErrF(EC_Init, "%s: %d more errors not kept", from.c_str(), lost);
    RoadDeleteMessageList(road, &list);
    RoadClearMessageBuffer(road, ROAD_MSG_ERROR);
    return std::max(n, 0) + std::max(lost, 0);
}

// A road file that holds fewer links, junctions or routes than its writer counted into it was
// cut or lost entries: each shortfall logged by its key; their number. A count is read as every
// count is ("1e1" is 10, "0x10" 16, "010" 8), one that is none ("7x", "2.5", "-1") refused by
// key and file and counted too.
int logMissingEntries(tInfo *file, tRoadInst *road, const std::string &from)
{
    const struct {
        const char *key, *what;
        int has;
    } counts[] = {{"nLinks", "links", RoadGetLinkCount(road)},
                  {"nJunctions", "junctions", RoadGetJunctionCount(road)},
                  {"nRoutes", "routes", RoadGetRouteCount(road)}};
    int bad = 0;
    for (const auto &c : counts) {
        int said = 0;
        const int r = file ? iGetCount(file, c.key, 0, &said) : 0;
        if (r < 0) bad++;
        if (r <= 0 || said <= c.has) continue;
        LogErrF(EC_Init, "%s: key '%s' counts %d %s, the road read from it has %d (a cut file?)",
                from.c_str(), c.key, said, c.what, c.has);
        bad++;
    }
    return bad;
}

// "No road specified", with the keys a road is given by.
void logNoRoad()
{
    const char *name = SimCore.TestRunName;
    LogErrF(EC_Init,
            "No road specified%s%s%s: the test run has neither the key 'Road.FName' (a road "
            "file in the project's Data/Road) nor road keys of its own ('Road.FileIdent' "
            "and the 'Road.' keys after it)",
            name && *name ? " in test run '" : "", name && *name ? name : "",
            name && *name ? "'" : "");
}

// The road's stored warnings and infos into the log. The warnings (an object left out, a value
// used in place of the one given) go as one warning of the log, each on a line of its own naming
// where the road came from: the log lets only a few warnings of a class through in a while, and
// a road's many must not turn into errors that fail the run. What does not fit into one log
// line, and the infos, follow as lines "Road: ...".
void logRoadWarnings(tRoadInst *road, const std::string &from)
{
    tRoadMsgList list{};
    const int n = RoadGetMessageList(road, ROAD_MSG_WARNING | ROAD_MSG_INFO, &list);
    constexpr size_t Room = LOG_FMT_BUF_SIZE - 256; // of the log's formatting buffer
    std::string warned;
    std::vector<bool> inWarning(size_t(std::max(n, 0)), false);
    int nLeft = 0;
    for (int i = 0; i < n; i++) {
        if (list.Msg[i].Type != ROAD_MSG_WARNING) continue;
        const std::string line = from + ": " + list.Msg[i].Text;
        if (nLeft == 0 && warned.size() + line.size() + 2 < Room) {
            warned += (warned.empty() ? "" : "\n\t") + line;
            inWarning[size_t(i)] = true;
        } else {
            nLeft++;
        }
    }
    if (nLeft > 0) warned += "\n\t(" + std::to_string(nLeft) + " more warnings of the road below)";
    if (!warned.empty()) LogWarnF(EC_Init, "%s", warned.c_str());
    for (int i = 0; i < n; i++)
        if (!inWarning[size_t(i)]) Log("Road: %s\n", list.Msg[i].Text);
    RoadDeleteMessageList(road, &list);
}

// The road's description, counts and stored warnings and infos into the log.
void logRoad(tRoadInst *road, const std::string &from)
{
    for (char **d = road->Description; d && *d; d++) Log("Road: %s\n", *d);
    Log("Road: %d links, %d junctions, %d objects\n", RoadGetLinkCount(road),
        RoadGetJunctionCount(road), RoadGetObjectCount(road));
    logRoadWarnings(road, from);
}

int logStart(const char *text)
{
    LogErrF(EC_Init, "%s", text);
    return 0;
}
int logStartWarn(const char *text)
{
    LogWarnF(EC_Init, "%s", text);
    return 0;
}
int logStartInfo(const char *text)
{
    Log("%s", text);
    return 0;
}
int startIndexFromCDF(double *cdf, int n)
{
    return RU_GetIndexFromCDF(cdf, n, &env.RandomState);
}

std::string dataPath(const char *sub, const char *name)
{
    if (name[0] == '/') return name;
    std::string p;
    for (const char *part : {(const char *)SimCore.ProjectDir, (const char *)SimCore.DataDir, sub}) {
        if (!part || !*part) continue;
        if (!p.empty() && p.back() != '/') p += '/';
        p += part;
    }
    if (!p.empty() && p.back() != '/') p += '/';
    return p + name;
}

} // namespace

int env_RoadNew(tInfo *inf)
{
    // Every test run names its road: a road file, or road keys of its own (the core's built-in
    // test run among them). Without either the reader answers -34 without a message, and the
    // start fails with "No road specified".
    const char *fname = iGetStrOpt(inf, "Road.FName", nullptr);
    freeLeft();
    tRoadInst *road = RoadNew();
    if (!road) {
        LogErrF(EC_General, "Environment: failed to create road instance");
        return -3;
    }
    RoadSetApplication(road, 2);
    // The parameters the road is built from are bound to the road's file id: the road file the
    // test run names (in the data directory's "Road" folder unless its name is absolute), which
    // the bindings then own, or the test run itself with its road keys.
    const int fileId = InfoParam_GetFileId(InfoParam_FileType_Global, 0, 4);
    int rv;
    tInfo *roadFile = nullptr; // the road file read here, bound to the road's file id
    if (fname) {
        const std::string path = dataPath("Road", fname);
        tInfo *file = InfoNew();
        tInfoError *errs = nullptr;
        // A file that cannot be read, that is no parameter file (its first line not the header)
        // or that names a road file of its own goes to the road file reader, which says what is
        // wrong with it. Lines that are no key and value fail the start as in every other
        // parameter file, each by its line. The parse of a large file stops at the road's
        // interrupt poll, as the road's read does.
        if (file) InfoSetReadPoll(file, RoadInterruptPolled);
        const int nRead = file && RoadFileHasInfoHeader(path.c_str()) ? InfoRead(&errs, file, path.c_str()) : -1;
        if (nRead < 0 && InfoErrno == InfoErr_Interrupted) {
            // The program is ending on a signal: no fault of the file (see logRoadErrors).
            Log("Reading Info File - '%s' - interrupted, the road is left incomplete\n",
                path.c_str());
            LeftFile = file;
            RoadDelete(road); // nothing in it yet
            return -3;
        }
        if (nRead > 0) {
            for (const tInfoError *e = errs; e; e = e->Next)
                LogErrF(EC_Init, "Syntax error, file '%s': line %d: %s", path.c_str(), e->Line,
                        e->Msg ? e->Msg : "");
            InfoDelete(file);
            RoadDelete(road);
            return -3;
        }
        if (nRead == 0 && InfoKeyKind(file, "Road.FName") == 0) {
            InfoParam_Bind(fileId, file);
            roadFile = file;
            rv = RoadReadInf(road, file);
            // The bindings delete the file with the next purge; an interrupted read leaves it.
            if (rv == ROAD_ERR_INTERRUPTED)
                LeftFile = file;
            else
                InfoParam_MarkForDeletion(fileId);
        } else {
            if (file) InfoDelete(file);
            rv = RoadReadInfoFile(road, path.c_str());
        }
    } else {
        InfoParam_Bind(fileId, inf);
        rv = RoadReadInf(road, inf);
    }
    // A road that reported errors is not the road its file describes (an entry was left out or
    // the road could not be finished): the start fails with every error, naming the file.
    const char *tr = SimCore.TestRunFName;
    const std::string from = fname         ? "Road file '" + dataPath("Road", fname) + "'"
                             : tr && *tr ? std::string("Road of test run '") + tr + "'"
                                         : std::string("Road of the test run");
    RoadFrom = fname ? "road file '" + dataPath("Road", fname) + "'"
                     : tr && *tr ? std::string("road of test run '") + tr + "'"
                                 : std::string("road of the test run");
    const bool interrupted = rv == ROAD_ERR_INTERRUPTED && RoadInterruptPolled();
    int nErr = logRoadErrors(road, from, interrupted);
    // An interrupted read lacks entries because it was stopped, not because the file is cut.
    if (rv != ROAD_ERR_INTERRUPTED) nErr += logMissingEntries(roadFile, road, from);
    if (rv < 0 || nErr > 0) {
        if (nErr == 0 && rv == ROAD_ERR_NOROAD && !fname)
            logNoRoad();
        else if (nErr == 0 && rv == ROAD_ERR_NOROAD)
            LogErrF(EC_Init,
                    "%s: no key 'FileIdent': not a road file (a road file names itself by "
                    "'FileIdent = QORRoad <version>')",
                    from.c_str());
        else if (nErr == 0 && !interrupted)
            LogErrF(EC_Init, "%s: the road could not be read (%d)", from.c_str(), rv);
        logRoadWarnings(road, from);
        if (interrupted) {
            // The program is ending: see LeftRoad.
            if (LeftRoad) RoadDelete(LeftRoad);
            LeftRoad = road;
        } else
            RoadDelete(road);
        return -3;
    }
    if (RoadIsValid(road) <= 0) {
        // Not finished, without an error of its own: what the road says follows.
        LogErrF(EC_Init, "Environment: invalid road");
        logRoadWarnings(road, from);
        RoadDelete(road);
        return -1;
    }
    OwnRoad = Env.Road = road;
    logRoad(road, from);
    return 0;
}

void env_RoadDelete(void)
{
    RU_DeleteRouteList();
    RoadFrom.clear();
    if (OwnRoad) {
        if (Env.Road == OwnRoad) Env.Road = nullptr;
        if (RoadInterruptPolled()) {
            // The program is ending: see LeftRoad.
            if (LeftRoad && LeftRoad != OwnRoad) RoadDelete(LeftRoad);
            LeftRoad = OwnRoad;
        } else
            RoadDelete(OwnRoad);
        OwnRoad = nullptr;
    }
    Env.Road = nullptr;
}

void env_RoadLeftFree(void)
{
    freeLeft();
}

const char *env_RoadFrom(void)
{
    return RoadFrom.c_str();
}

int env_VehicleStartPos(tInfo *inf)
{
    tStartPosEval *h = env.StartPos = StartPos_NewStartPosEval();
    if (!h) return -1;
    StartPos_Set_LogErrF(h, logStart);
    StartPos_Set_LogWarnF(h, logStartWarn);
    StartPos_Set_LogF(h, logStartInfo);
    StartPos_Set_RU_GetIndexFromCDF(h, startIndexFromCDF);
    env.RandomState = SimCore.RandomSeed;
    StartPos_Set_Inf(h, inf);
    StartPos_Set_InfVeh(h, SimCore.VhclInf);
    for (int i = 0; i < SimCore.TrailerCount && i < SimCore_nTrailerInf; i++)
        StartPos_Set_InfTrX(h, SimCore.TrailerInf[i], i);
    StartPos_Set_Road(h, Env.Road);
    StartPos_Set_IsMM(h, SimCore.VhclClass == VhclClass_MCycle);
    static tStartPosResult res; // start code only; too large for the start thread's stack frame
    int random = 0;
    if (StartPos_EgoVehicle_Calc(h, &res, &random, SimCore.ProjectDir, SimCore.DataDir, 1) < 0)
        return -1;
    const tStartPosVhclRes &v = res.Vhcl;
    Env.StartRouteObjId = v.Routing.RouteObjId;
    Env.StartRouteClosed = v.RouteClosed;
    Env.StartRouteLength = v.RouteLength;
    Env.StartPos_s = v.StartS;
    Env.StartPos_t = v.StartT;
    Env.StartLinkObjId = v.LinkObjId;
    Env.StartLink_s = v.LinkS;
    Env.StartLink_t = v.LinkT;
    Env.StartPos_Heading = v.Heading;
    if (random) SimCore.RandomSeedUsed = 1;
    return 0;
}

tStartPosEval *Env_StartPosEval(void)
{
    return env.StartPos;
}

// ---- start pose ----

int RoadRouteObjEvalWithST_once(int routeObjId, int restrictToPath, int evalMode, const char *prefix,
                                double s, double t, double pos[3], double tangent[3], double lateral[3],
                                double normal[3], double extra[2])
{
    if (!prefix) prefix = "";
    tRoadEvalHdl h = Env.Road ? RoadNewRoadEval(Env.Road, evalMode, 0x107, nullptr) : nullptr;
    if (!h) {
        LogErrF(EC_Init, "%sfailed to get road handle", prefix);
        return -1;
    }
    const int sel = RoadEvalSetRouteByObjId(h, routeObjId, restrictToPath);
    if (sel < 0) {
        LogErrF(EC_Init, "%sfailed to select route (ObjId %d)", prefix, routeObjId);
        RoadDeleteRoadEval(h);
        return -1;
    }
    if (sel > 0 && restrictToPath) Log("%spath not specified, route is used instead\n", prefix);
    const tRoadRouteEvalIn in{s, t, 0, 0, 0};
    tRoadRouteEvalRes r;
    const int rv = RoadRouteEval(h, prefix, 0, &in, &r);
    RoadDeleteRoadEval(h);
    if (rv != 0) return -1;
    for (int i = 0; i < 3; i++) {
        if (pos) pos[i] = r.xyz[i];
        if (tangent) tangent[i] = r.suv[i];
        if (lateral) lateral[i] = r.tuv[i];
        if (normal) normal[i] = r.nuv[i];
    }
    if (extra) extra[0] = r.Width[0], extra[1] = r.Width[1];
    return 0;
}

int RoadRouteEvalWithST_once(int routeId, int restrictToPath, int evalMode, const char *prefix,
                             double s, double t, double pos[3], double tangent[3],
                             double lateral[3], double normal[3], double extra[2])
{
    const int objId = Env.Road ? RoadRouteIdGetRouteObjId(Env.Road, routeId) : -1;
    return RoadRouteObjEvalWithST_once(objId, restrictToPath, evalMode, prefix, s, t, pos, tangent,
                                       lateral, normal, extra);
}

int GetStartPos(const char *prefix, double ds, double dt, double pos[3], double ex[3], double ey[3],
                double ez[3])
{
    if (!prefix) prefix = "";
    double p[3], T[3] = {1, 0, 0}, L[3] = {0, 1, 0}, N[3] = {0, 0, 1};
    if (Env.Road && Env.StartRouteObjId >= 0) {
        // The body takes its attitude half a wheel base ahead, which at the very end of an open
        // route lies beyond it: the look-ahead stops at the end.
        const double s = Env.StartPos_s + ds;
        tStartPosFrame f;
        if (startPos_RouteFrame(Env.Road, Env.StartRouteObjId, 1, s, Env.StartPos_t + dt, &f, std::fabs(ds)) != 0) {
            LogErrF(EC_Init, "%sfailed to get start position on route with ObjId %d (s=%gm)", prefix,
                    Env.StartRouteObjId, s);
            return -1;
        }
        for (int i = 0; i < 3; i++) p[i] = f.Pos[i], T[i] = f.T[i], L[i] = f.L[i], N[i] = f.N[i];
    } else if (Env.Road) {
        // On a link ds and dt have no effect.
        tStartPosFrame f;
        if (startPos_LinkFrame(Env.Road, Env.StartLinkObjId, Env.StartLink_s, Env.StartLink_t, &f) != 0) {
            LogErrF(EC_Init, "%sfailed to get start position on road link %d", prefix, Env.StartLinkObjId);
            return -1;
        }
        for (int i = 0; i < 3; i++) p[i] = f.Pos[i], T[i] = f.T[i], L[i] = f.L[i], N[i] = f.N[i];
    } else {
        // No road: the road frame is Fr0 itself, and the vehicle starts at its origin.
        p[0] = p[1] = p[2] = 0.0;
    }
    // The road frame turned about its normal by the start heading.
    const double c = std::cos(Env.StartPos_Heading), s = std::sin(Env.StartPos_Heading);
    for (int i = 0; i < 3; i++) {
        if (pos) pos[i] = p[i];
        if (ex) ex[i] = c * T[i] + s * L[i];
        if (ey) ey[i] = -s * T[i] + c * L[i];
        if (ez) ez[i] = N[i];
    }
    return 0;
}

double CorrectStartPos_Route(double s, const char *reason)
{
    if (Env.StartRouteObjId < 0) return 0.0;
    if (s > Env.StartPos_s) {
        LogWarnF(EC_Init,
                 "Vehicle start position on route corrected from %.3fm to %.3fm because of %s",
                 Env.StartPos_s, s, reason ? reason : "");
        Env.StartPos_s = s;
        return s;
    }
    return Env.StartPos_s;
}
