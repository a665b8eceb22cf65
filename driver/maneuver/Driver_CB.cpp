// What the driver-model library calls back: the route queries on the driver's two route
// evaluation handles, the route's speed limits and pylons, the knowledge write, the message sink,
// and the traffic perception (no objects reported yet). They run in the thread the library calls
// them from; the route handles are the driver's alone.
#include "driver/maneuver/Driver.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/records/DriverRecords.h"
#include "infofile/Info.h"
#include "road/core/Road.h"
#include "road/eval/RoadEval.h"
#include "road/eval/RoadMarkerEval.h"
#include "road/network/RoadRoute.h"
#include "road/objects/RoadMarker.h"
#include "vehicle/Vehicle.h"
#include "zid/Zids.h"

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
    tRoadMarkerInfo *m = nullptr;
    const int nm = RoadGetAllMarkerByObjId(Env.Road, route, 4, &m);
    if (nm > 0 && m) {
        env->Pylon = (tQORDrvPylon *)malloc(sizeof(tQORDrvPylon) * (size_t)nm);
        if (env->Pylon) {
            for (int i = 0; i < nm; i++) env->Pylon[i] = {m[i].x, m[i].y, m[i].z, m[i].s, 0};
            env->nPylon = nm;
        }
    }
    free(m);
    return 0;
}

int Driver_SDCV_Write(tQORDrvDr *, tQORDrvParam *)
{
    return 0; // the course file is written only in a model check, which has no driver part yet
}

int Driver_ObjByLane_Eval(const tQORDrvObjByLaneReq *, tQORDrvObjByLane *)
{
    return 0; // no traffic perception yet: the driver sees no objects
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
