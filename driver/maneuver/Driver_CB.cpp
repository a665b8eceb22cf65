// What the driver-model library calls back: the route queries on the driver's two route
// evaluation handles, the route's speed limits and pylons, the knowledge write, the message sink,
// and the lanes the route crosses ahead (the traffic perception is Driver_Perception.cpp's). They
// run in the thread the library calls them from; the route handles are the driver's alone.
#include "driver/maneuver/Driver.h"

#include "core/dict/OutQuantLog.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/ExtInp.h"
#include "driver/maneuver/DrivMan_Internal.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "road/core/Road.h"
#include "road/core/RoadObject.h"
#include "road/eval/RoadEval.h"
#include "road/eval/RoadMarkerEval.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"
#include "road/objects/RoadMarker.h"
#include "vehicle/ModelCheck.h"
#include "vehicle/Vehicle.h"
#include "zid/Zids.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

int Driver_RouteEvalST(double s, double t, double *point)
{
    tRoadRouteEvalIn in{};
    in.s = s, in.t = t;
    tRoadRouteEvalRes res;
    const int rc = RoadRouteEval(driver.RoadEval, "Driver_RouteEvalST: ", 0, &in, &res);
    if (rc != 0) return rc;
    point[QORDrv_RP_x] = res.xyz[0];
    point[QORDrv_RP_y] = res.xyz[1];
    point[QORDrv_RP_z] = res.xyz[2];
    point[QORDrv_RP_dzds] = res.LongSlope;
    point[QORDrv_RP_LatSlope] = res.LatSlope;
    point[QORDrv_RP_Curv] = res.CurveXY;
    point[QORDrv_RP_CurvZ] = res.CurveZ;
    point[QORDrv_RP_wLeft] = res.Width[0];
    point[QORDrv_RP_wRight] = res.Width[1];
    return 0;
}

void Driver_RouteGetXYZ(double s, double t, double *xyz)
{
    tRoadRouteEvalIn in{};
    in.s = s, in.t = t;
    tRoadRouteEvalRes res;
    if (RoadRouteEval(driver.RoadEvalXYZ, "Driver_RouteGetXYZ: ", 0, &in, &res) != 0) return;
    xyz[0] = res.xyz[0], xyz[1] = res.xyz[1], xyz[2] = res.xyz[2];
}

double Driver_RouteLength(tQORDrvRoad *, const tQORDrvCoursePar *)
{
    return RoadRouteObjGetLength(Env.Road, RoadEvalGetRouteObjId(driver.RoadEval)) - 0.01;
}

int Driver_RouteClosed(double *sStart, double *len, double)
{
    return RoadRouteObjClosed(Env.Road, RoadEvalGetRouteObjId(driver.RoadEval), sStart, len);
}

int Driver_RoadLeftHandTraffic(void)
{
    return RoadGetPathMode(Env.Road) == 1 ? 1 : 0;
}

int Driver_RouteEnv(double range, tQORDrvRoadEnv *env)
{
    const char *pre = "Driver_RouteEnv";
    *env = tQORDrvRoadEnv{};
    const int route = RoadEvalGetRouteObjId(driver.RoadEval);
    if (driver.ConsiderFlags & Driver_ConsiderSpeedLimit) {
        tRoadSpeedEval *ev = RoadRouteObjGetSpeedEval(Env.Road, route, range, "QORDriver");
        if (!ev) {
            LogErrF(EC_Init, "%s: Failed to get road handle for marker 'speed'", pre);
            return -1;
        }
        const double len = RoadRouteObjGetLength(Env.Road, route);
        int cap = 0, n = 0;
        tQORDrvSV *sv = nullptr;
        const auto append = [&](double s, double v) {
            if (v < 0) v = 999;
            if (n > 0 && std::fabs(sv[n - 1].v - v) < 1e-5) return true;
            if (n == cap) {
                auto *p = (tQORDrvSV *)realloc(sv, sizeof(tQORDrvSV) * (size_t)(cap + 100));
                if (!p) return false;
                sv = p, cap += 100;
            }
            sv[n++] = {s, v};
            return true;
        };
        tRoadRouteSpeed out[3];
        double s = 0;
        for (int pass = 0;; pass++) {
            const int k = RoadRouteGetSpeed(ev, s, out);
            if (k <= 0) {
                LogErrF(EC_Init, k == 0 ? "%s: RoadRouteGetSpeed not found any speed regions%s"
                                        : "%s: RoadRouteGetSpeed returned error%s",
                        pre, pass ? " (II)" : "");
                free(sv);
                RoadRouteDeleteSpeedEval(ev);
                return -1;
            }
            if (pass == 0 && k == 1 && out[0].speed < 0) break; // no limit anywhere
            bool ok = true;
            for (int i = pass == 0 ? 0 : 1; i < k && ok; i++) ok = append(out[i].s, out[i].speed);
            if (!ok) {
                LogErrF(EC_Init, "%s: Failed to allocate velocity sign array", pre);
                free(sv);
                RoadRouteDeleteSpeedEval(ev);
                return -1;
            }
            if (k == 1) break;
            const double next = out[k - 1].s + 0.001;
            if (next > len || next <= s) break;
            s = next;
        }
        RoadRouteDeleteSpeedEval(ev);
        env->nSpeedLim = n;
        env->SpeedLim = sv;
    }
    // the speed profile of the external-input file replayed against the distance, on the ego
    // route: its samples at their route coordinates; the road's signs then count only when the
    // file says so
    if (route == DrivMan.Route.ObjId && ExtInp_File_Enabled &&
        ExtInp_File_RefCh == ExtInpCh_Distance && ExtInp_File_ChannelExist(ExtInpCh_Velocity)) {
        int nS = 0, nV = 0;
        double *sv = ExtInp_File_GetChVector(ExtInpCh_sRoute, &nS);
        double *vv = ExtInp_File_GetChVector(ExtInpCh_Velocity, &nV);
        const int n = sv && vv ? std::min(nS, nV) : 0;
        auto *ext = n > 0 ? (tQORDrvSV *)malloc(sizeof(tQORDrvSV) * (size_t)n) : nullptr;
        if (n > 0 && !ext) {
            LogErrF(EC_Init, "%s: Failed to allocate velocity sign array", pre);
            free(sv), free(vv);
            free(env->SpeedLim);
            *env = tQORDrvRoadEnv{};
            return -1;
        }
        for (int i = 0; i < n; i++) ext[i] = {sv[i], vv[i]};
        free(sv), free(vv);
        env->nSpeedExt = n;
        env->SpeedExt = ext;
        if (!ExtInp_File_ConsiderRoadSigns) {
            free(env->SpeedLim);
            env->SpeedLim = nullptr;
            env->nSpeedLim = 0;
        }
    }
    tRoadMarkerInfo *m = nullptr;
    const int nm = RoadGetAllMarkerByObjId(Env.Road, route, 4, &m);
    if (nm > 0 && m) {
        env->Pylon = (tQORDrvPylon *)malloc(sizeof(tQORDrvPylon) * (size_t)nm);
        if (env->Pylon) {
            // the pylon's one value (its parameter block is that double): the gate's width
            for (int i = 0; i < nm; i++) {
                const double w = m[i].params ? *static_cast<const double *>(m[i].params) : 0;
                env->Pylon[i] = {m[i].x, m[i].y, m[i].z, m[i].s, w};
            }
            env->nPylon = nm;
        }
    }
    free(m);
    return 0;
}

namespace {

// One row of the course/speed file.
struct tSdcvRow {
    int No;
    double s, x, y, z, dz, ddz, Weight, Curv, lWidth, rWidth, Width;
    double lx, ly, cx, cy, rx, ry;
    double v, ax, ay, T;
    double Road_s, Road_Width, Road_lWidth, Road_rWidth;
    double Road_lx, Road_ly, Road_cx, Road_cy, Road_rx, Road_ry;
    double Road_Grad, Road_Slope, Road_Side;
    int onRoad;
};
tSdcvRow Sdcv;

void sdcvColumns()
{
    tSdcvRow &r = Sdcv;
    OutQuant_AddInt(nullptr, "No", "", &r.No);
    const struct {
        const char *Name, *Unit;
        double *Adr;
    } cols[] = {{"SDC.s", "m", &r.s},
                {"SDC.x", "m", &r.x},
                {"SDC.y", "m", &r.y},
                {"SDC.z", "m", &r.z},
                {"SDC.dz", "", &r.dz},
                {"SDC.ddz", "", &r.ddz},
                {"SDC.Weight", "", &r.Weight},
                {"SDC.Curv", "1/m", &r.Curv},
                {"SDC.Track.lWidth", "m", &r.lWidth},
                {"SDC.Track.rWidth", "m", &r.rWidth},
                {"SDC.Track.Width", "m", &r.Width},
                {"SDC.Track.l.x", "m", &r.lx},
                {"SDC.Track.l.y", "m", &r.ly},
                {"SDC.Track.c.x", "m", &r.cx},
                {"SDC.Track.c.y", "m", &r.cy},
                {"SDC.Track.r.x", "m", &r.rx},
                {"SDC.Track.r.y", "m", &r.ry},
                {"SDC.v", "m/s", &r.v},
                {"SDC.ax", "m/s^2", &r.ax},
                {"SDC.ay", "m/s^2", &r.ay},
                {"SDC.T", "s", &r.T},
                {"Road.s", "m", &r.Road_s},
                {"Road.Width", "m", &r.Road_Width},
                {"Road.l.Width", "m", &r.Road_lWidth},
                {"Road.r.Width", "m", &r.Road_rWidth},
                {"Road.l.x", "m", &r.Road_lx},
                {"Road.l.y", "m", &r.Road_ly},
                {"Road.c.x", "m", &r.Road_cx},
                {"Road.c.y", "m", &r.Road_cy},
                {"Road.r.x", "m", &r.Road_rx},
                {"Road.r.y", "m", &r.Road_ry},
                {"Road.Grad", "", &r.Road_Grad},
                {"Road.Slope", "", &r.Road_Slope},
                {"Road.Side", "m", &r.Road_Side}};
    for (const auto &c : cols) OutQuant_AddDbl4(nullptr, c.Name, c.Unit, c.Adr);
    OutQuant_AddInt(nullptr, "Road.onRoad", "", &r.onRoad);
}

// The road at one course point. 0, 1 skipped (the route's last metre), -1 after a message.
int sdcvRoad(double len, double sPrev)
{
    tSdcvRow &r = Sdcv;
    tRoadRouteEvalIn in{};
    in.x = r.x, in.y = r.y, in.z = r.z, in.s = sPrev;
    tRoadRouteEvalRes res;
    if (RoadRouteEval(driver.RoadEval, "Driver SDCV: ", 2, &in, &res) != 0) {
        if (r.s > len - 1) return 1;
        LogErrF(EC_Init, "Driver SDCV: road error at x=%g y=%g z=%g (driver course)", r.x, r.y,
                r.z);
        return -1;
    }
    r.Road_s = res.s, r.Road_Side = res.t, r.onRoad = res.onRoad;
    r.Road_Grad = res.LongSlope, r.Road_Slope = res.LatSlope;
    r.Road_lWidth = res.Width[0], r.Road_rWidth = -res.Width[1];
    r.Road_Width = res.Width[0] + res.Width[1];
    const double s = res.s, wl = res.Width[0], wr = res.Width[1];
    const auto at = [s](double t, double &x, double &y) {
        tRoadRouteEvalIn q{};
        q.s = s, q.t = t;
        tRoadRouteEvalRes p;
        if (RoadRouteEval(driver.RoadEval, "Driver SDCV: ", 0, &q, &p) != 0) return false;
        x = p.xyz[0], y = p.xyz[1];
        return true;
    };
    if (!at(0, r.Road_cx, r.Road_cy)) {
        LogErrF(EC_Init, "Driver SDCV: road error at s=%g (reference line)", s);
        return -1;
    }
    if (!at(wl, r.Road_lx, r.Road_ly)) {
        LogErrF(EC_Init, "Driver SDCV: road error at s=%g t=%g (left border)", s, wl);
        return -1;
    }
    if (!at(-wr, r.Road_rx, r.Road_ry)) {
        LogErrF(EC_Init, "Driver SDCV: road error at s=%g t=%g (right border)", s, -wr);
        return -1;
    }
    return 0;
}

// Closes the output written under the temporary name and moves data and info file to their
// final names, so that a reader never finds a half-written course file.
int sdcvFinish(const std::string &tmp, const std::string &final, int rc)
{
    if (OutQuant_End() < 0) rc = -1;
    for (const char *ext : {"", ".info"}) {
        const std::string from = tmp + ext, to = final + ext;
        if (std::rename(from.c_str(), to.c_str()) != 0) {
            const int e = errno;
            LogErrF(EC_Init, "Renaming driver course file '%s', errno=%d, %s", to.c_str(), e,
                    std::strerror(e));
            std::remove(from.c_str());
            rc = -1;
        }
    }
    return rc;
}

} // namespace

int Driver_SDCV_Write(tQORDrvDr *drv, tQORDrvParam *param)
{
    tInfo *mc = SimCore.ModelCheckInf;
    if (!AppStartInfo.ModelCheck || !mc || iGetIntOpt(mc, "Driver.DoIt", 0) == 0) return 0;
    if (!drv) return -1;
    if (OutQuant_Init() < 0) return -1;
    Sdcv = tSdcvRow{};
    sdcvColumns();
    const char *version = SimCore.ConfigInf ? iGetStrOpt(SimCore.ConfigInf, "Vantorix.Version", "")
                                            : "";
    OutQuant_AppendLine("Vantorix.Version =\t%s", version ? version : "");
    OutQuant_AppendLine("Driver.Version =\t%s", QORDrv_LibVersion);

    double s0 = 0, s1 = 1e100;
    int n = 0;
    double *rng = iGetTableOpt2(mc, "Driver.sCourse", nullptr, 1, &n);
    if (rng && n >= 1 && n <= 2) {
        s0 = rng[0];
        if (n == 2) s1 = rng[1];
    }
    free(rng);
    s0 = std::max(s0, DrivMan.Start.sRoute);
    const int route = RoadEvalGetRouteObjId(driver.RoadEval);
    const double len = RoadRouteObjGetLength(Env.Road, route);
    if (s0 > len || s0 >= s1) {
        LogErrF(EC_Init, "Driver: Wrong course range, %.2f .. %.2f", s0, s1);
        OutQuant_End();
        return -1;
    }
    OutQuant_AppendLine("Driver.sCourse =\t%g %g", s0, s1);

    const std::string dir = SimCore.ModelCheckDir ? SimCore.ModelCheckDir : "";
    const std::string final = (dir.empty() ? std::string() : dir + "/") + "Driver_sdcv.erg";
    const std::string tmp = final + ".tmp";
    if (OutQuant_CreateFiles(tmp.c_str(), "erg") < 0) {
        OutQuant_End();
        std::remove(tmp.c_str());
        return -1;
    }

    const bool withSpeed = param ? param->Long.Active == 1 : false;
    const int nC = QORDrv_SDCGetnCourse(drv);
    bool first = true;
    double sPrevV = 0, sPrevRoad = s0;
    for (int k = 0; k + 1 < nC; k++) {
        tSdcvRow &r = Sdcv;
        double w = 0;
        QORDrv_SDCGetInfo(drv, k, &r.s, &r.x, &r.y, &r.z, &r.dz, &r.ddz, &r.Curv, &w, &r.lWidth,
                          &r.rWidth, &r.lx, &r.ly, &r.cx, &r.cy, &r.rx, &r.ry);
        if (r.s < s0 || r.s > s1) continue;
        r.No = k;
        r.Weight = w;
        r.Width = r.rWidth;
        if (withSpeed) {
            QORDrv_SDVGetInfo(drv, r.s, &r.v, &r.ax);
            if (first) sPrevV = r.s;
            if (r.v != 0) r.T += (r.s - sPrevV) / r.v;
            sPrevV = r.s;
            r.ay = r.v * r.v * r.Curv;
        }
        first = false;
        const int rc = sdcvRoad(len, sPrevRoad);
        if (rc < 0) return sdcvFinish(tmp, final, -1);
        if (rc > 0) continue;
        sPrevRoad = r.Road_s;
        OutQuant_PutVec();
    }
    ModelCheck_IncrProgress(2);
    return sdcvFinish(tmp, final, 0);
}

int Driver_Prm_Write_Knowl_Wrap(tQORDrvDr *drv, tQORDrvParam *param)
{
    if (!driver.KnowlInf) driver.KnowlInf = InfoNew();
    tInfo *k = driver.KnowlInf;
    const int n = driver.nKnowlWrite;
    char pre[64];
    snprintf(pre, sizeof pre, "DriverResult.%d.", n);
    const std::string P = pre;
    iSetFStr(k, "DriverResult.nResult", "%d", n + 1);
    iSetFStr(k, (P + "Info.Time").c_str(), "%.2f", SimCore.Time);
    iSetFStr(k, (P + "Info.Dist").c_str(), "%.2f", Vehicle.Distance);
    iSetFStr(k, (P + "Info.RoadDist").c_str(), "%.2f", Vehicle.sRoad);
    iSetFStr(k, (P + "Info.Time1970").c_str(), "%ld", (long)std::time(nullptr));
    const int phase = drv ? drv->LearnPhase : 0;
    char buf[32];
    iSetFStr(k, (P + "Learn.Phase").c_str(), "%d", phase);
    iSetStrOpt(k, (P + "Learn.PhaseTxt").c_str(), Driver_PhaseText(phase, buf, sizeof buf));
    // Vehicle limits learned to the end date the knowledge; learned but broken off, they are
    // not those of the date the knowledge read may have had.
    if (param && param->Adapt.VehicleLimits) {
        driver.VeLiDate[0] = '\0';
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        if (phase == 999 && !driver.KnowlIncomplete && localtime_r(&now, &local))
            std::strftime(driver.VeLiDate, sizeof driver.VeLiDate, "%Y-%m-%d %H:%M:%S", &local);
    }
    Driver_Prm_Write_Knowl(k, pre, param);
    driver.nKnowlWrite++;
    if (param && param->Adapt.MaxSpeed) {
        Log("Driver results: event %d (t=%8.3fs, s=%8.2fm)\n", driver.nKnowlWrite, SimCore.Time,
            Vehicle.Distance);
        unsigned char msg[20] = {'s', 'd', 'r'};
        msg[8] = 1;
        const uint32_t c = (uint32_t)driver.nKnowlWrite;
        msg[16] = (unsigned char)(c >> 24), msg[17] = (unsigned char)(c >> 16);
        msg[18] = (unsigned char)(c >> 8), msg[19] = (unsigned char)c;
        ZidsSendAppMsg(2, msg, (int)sizeof msg);
    }
    return 0;
}

int Driver_ErrorHandler(int id, const char *format, ...)
{
    char txt[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(txt, sizeof txt, format, ap);
    va_end(ap);
    size_t n = std::strlen(txt);
    while (n > 0 && (txt[n - 1] == '\n' || txt[n - 1] == '\r')) txt[--n] = '\0';

    // the end of a learning run that did not get through: the knowledge written next is incomplete
    if (id == 202) driver.KnowlIncomplete = 1;
    if (DriverLightsTest && (!driver.Debug || id >= 300)) return 0;
    if (driver.Debug) {
        if (id == 0) return 0;
        if (id == 102 || id == 201 || id == 1 || (id >= 3 && id <= 99)) Log("\t%s\n", txt);
        else if (id == 2) Log("%s", txt);
        else if (id >= 100 && id <= 199) Log("\tQORDriver: %s (id=%d)\n", txt, id);
        else if (id >= 200 && id <= 299) LogWarnF(EC_General, "%s (id=%d)", txt, id);
        else if (id >= 300) LogErrF(EC_General, "QORDriver: %s (id=%d)", txt, id);
        return 0;
    }
    if (id >= 300) LogErrF(EC_General, "QORDriver: %s (id=%d)", txt, id);
    else if (id >= 200 && id != 201) LogWarnF(EC_General, "QORDriver: %s (id=%d)", txt, id);
    return 0;
}

// ---- lane changes the route asks for ----

namespace {

// The lane of a lane list signed across the direction of travel: 0, 1, ... from the centre to
// the right, -1, -2, ... to the left; INT_MIN when no lane holds the point.
int signedLane(const tRoadLaneListExt &l)
{
    if (l.iAct < 0) return INT_MIN;
    return l.ActIsRight ? l.iAct : -1 - l.iAct;
}

// The first lane path in a list of neighbouring paths; NULL none.
const tRoadPath *firstLanePath(const tRoadPathIOList &l)
{
    for (int i = 0; i < l.count; i++)
        if (l.entries[i].path && l.entries[i].path->kind == ROAD_OT_LANEPATH) return l.entries[i].path;
    return nullptr;
}

// The lane section of a lane path (the parent of its lane); -1 when it has none.
int laneSectionOf(const tRoadPath *p)
{
    int type = 0;
    const int lane = RoadGetParentObjectId(Env.Road, p->objId, &type);
    if (lane < 0 || type != ROAD_OT_LANE) return -1;
    const int ls = RoadGetParentObjectId(Env.Road, lane, &type);
    return ls >= 0 && type == ROAD_OT_LANESECTION ? ls : -1;
}

// The route position of a point given by x/y/z, the route s hint sHint.
int evalAt(const double *xyz, double sHint, tRoadRouteEvalExtRes *res)
{
    tRoadRouteEvalIn in{};
    in.s = sHint;
    in.x = xyz[0], in.y = xyz[1], in.z = xyz[2];
    return RoadRouteEvalExt(driver.RoadEvalLC, "Driver Detect Lane Change: ", 2, &in, res);
}

int lcReset(double *offset)
{
    *offset = 0;
    driver.LCLinkId = -1;
    driver.LCLaneDiff = 0;
    driver.LCOffset = 0;
    return 0;
}

// The lane, signed as signedLane and counted in lane section ls, that the lane path `end`
// continues: back along the lane paths from `end` to the section; a lane that begins on the way
// is taken over from its neighbour (to the right from the first lane right of the centre, else
// to the left) and counted one lane beside it. INT_MIN when the section is not reached.
int laneInSection(const tRoadPath *end, int endLane, int ls)
{
    int b = 0; // lateral steps made, to the right positive
    const tRoadPath *cur = end;
    // A route round a closed road may lead back to itself: the walk stays finite.
    for (int guard = 0; cur && guard < 10000; guard++) {
        const int sec = laneSectionOf(cur);
        if (sec < 0) return INT_MIN;
        if (sec == ls) { // the lane there, asked half way along its path
            tRoadPathGeoEvalIn in{};
            in.s = cur->length / 2;
            in.pathObjId = cur->objId;
            in.nextPathObjId = -1;
            tRoadPathGeoEvalRes m;
            if (RoadPathGeoEval(driver.RoadEvalLC, "Driver Detect Lane Change: ", 0, &in, &m) != 0) return INT_MIN;
            const int lane = signedLane(m.Lanes);
            return lane == INT_MIN ? INT_MIN : lane - b;
        }
        if (const tRoadPath *prev = firstLanePath(cur->inList)) {
            cur = prev;
        } else if (endLane == 0 && cur->rightPath) {
            cur = cur->rightPath, b += 1;
        } else {
            cur = cur->leftPath, b -= 1;
        }
    }
    return INT_MIN;
}

} // namespace

int driver_RoadRouteLaneChange(double ds, const double *pos, double *offset)
{
    if (!driver.DetectLaneChange || !Env.Road || !driver.RoadEvalLC || !pos) return lcReset(offset);

    double s = Vehicle.sRoad - 1.1 * Vehicle.Cfg.Wheel[0].pos[0] + ds;
    if (s > DrivMan.Route.Length) s -= DrivMan.Route.Length;
    tRoadRouteEvalIn in{};
    in.s = s;
    in.x = pos[0], in.y = pos[1], in.z = pos[2];
    tRoadRouteEvalExtRes r;
    if (RoadRouteEvalExt(driver.RoadEvalLC, "Driver Detect Lane Change: ", 1, &in, &r) != 0 || !r.Path)
        return lcReset(offset);
    const double T = r.t, Y = r.tPathOff;
    const tRoadPath *path = r.Path;
    if (path->kind == ROAD_OT_LANEPATH) return lcReset(offset);
    if (path->objId == driver.LCLinkId) {
        *offset = Y - driver.LCOffset + T;
        return driver.LCLaneDiff;
    }

    tRoadRouteEvalExtRes a;
    if (evalAt(path->posStart, s, &a) != 0) return lcReset(offset);
    const double yStart = a.tPathOff;
    const int P = signedLane(a.Lanes), L = a.Lanes.LSObjId;
    if (evalAt(path->posEnd, s, &a) != 0) return lcReset(offset);
    int D = signedLane(a.Lanes);
    if (P == INT_MIN || D == INT_MIN) return lcReset(offset);
    if (a.Lanes.LSObjId != L) {
        // The path ends in another lane section, whose lanes may be counted otherwise: the
        // lane it ends on, counted in the start's section.
        const tRoadPath *next = firstLanePath(path->outList);
        D = next ? laneInSection(next, D, L) : INT_MIN;
        if (D == INT_MIN) return lcReset(offset);
    }
    if (D == P) return lcReset(offset);
    driver.LCLinkId = path->objId;
    driver.LCOffset = yStart;
    driver.LCLaneDiff = D - P;
    *offset = Y - yStart + T;
    return D - P;
}
