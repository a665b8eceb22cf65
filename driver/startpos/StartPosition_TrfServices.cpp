// Start-position services for the traffic model: the start of one object created later (by the
// traffic generator), the road position again when the first maneuver changes the start (a
// trailer behind its lead), the position of an object moved during the run, and two questions
// about drivable lane paths. The test-run start thread, except the teleport (the cycle).
#include "driver/startpos/StartPosition_Traffic.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadPath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// An object the traffic generator adds is placed where no caller listens: its messages go to
// the log, so that a refused object says why.
int logErr(const char *text)
{
    // The text goes in as an argument to a fixed "%s" format, so a percent sign in a message, for
    // instance from an object name, is printed and not read as a conversion.
    LogErrF(EC_Init, "%s", text);
    return 0;
}
int logWarn(const char *text)
{
    LogWarnF(EC_Init, "%s", text);
    return 0;
}

// Works on a copy, so the caller's routing stays unchanged until a function writes it back after
// success. The path count is clamped to 0..StartPos_nPathMax because later code uses it with
// arrays of that size. A null routing leaves the zeroed one in r.
void takeRouting(tStartPosTrfObj &r, const tStartPosRouting *routing)
{
    if (!routing) return;
    r.Routing = *routing;
    r.Routing.nPaths = std::clamp(r.Routing.nPaths, 0, (int)StartPos_nPathMax);
}

} // namespace

// Returns 0 on success and -1 on failure; out is filled only on success. keys chooses the number
// from which the key prefix is built, while n stays the object's index: n = 12 with keys = 3 reads
// under the prefix for 3 but keeps Index 12. A negative keys uses n for both.
int TrafficObj_CalcStartPos(tInfo *inf, tInfo *tmpl, tRoadInst *road, int n, tTrfObjStartRec *out,
                            tStartPosCDFFunc randomIndex, int keys)
{
    if (!inf || !tmpl || !road || !out || n < 0) return -1;
    tStartPosTrfObj r{};
    char prefix[32];
    trafficSPPrefix(keys >= 0 ? keys : n, prefix, nullptr);
    r.Index = n;
    // Points into the local buffer, so r must not be used beyond this call.
    if (keys >= 0) r.KeyPrefix = prefix;
    snprintf(r.Name, sizeof r.Name, "%s", iGetStrOpt(inf, trafficSPKey(prefix, "Name"), ""));
    int freeMotion = 0;
    if (trafficObj_GetInfofileParam(inf, tmpl, &r, n, &freeMotion, logErr, logWarn) != 0) return -1;
    tStartPosVhclRes ego{};
    tStartPosVhclGeom geom{};
    int randomFlag = 0;
    if (trafficObj_GetRouteParamsCalcStartPosition(1, inf, road, logErr, logWarn, nullptr, randomIndex, &randomFlag,
                                                   &r, &r, &ego, 0, 0, 0, nullptr, &geom, nullptr) != 0) {
        // r is local, so its evaluation handle has to be released before the failure return drops
        // it.
        startPos_ReleaseEvalHandle(&r);
        return -1;
    }
    traffic_AssignStartPositionInterfaceValues(1, &r, 1, out);
    return 0;
}

// q is both input and output. Without a semitrailer behind a lead, S, T, Rot and RotMat are used
// as the caller set them; otherwise they are recomputed here first. A return of -1 can leave these
// already overwritten, although Out has not been filled.
int TrafficObj_AdjustStartPosForFirstMan(tRoadInst *road, tTrfAdjustReq *q)
{
    if (!road || !q || !q->Out) return -1;
    tStartPosTrfObj r{}, lead{};
    r.MotionKind = q->MotionKind, r.ObjClass = q->ObjClass, r.Index = q->Number;
    r.MovableTrailer = q->MotionKind == TrfMK_SemiTrailer;
    r.MovesAtStart = r.Movable = 1;
    r.FrameHeight = q->FrameHeight, r.Fr12CoM = q->Fr12CoM, r.FrontHitchZ = q->FrontHitchZ;
    r.CoM2FrontHitch = q->CoM2FrontHitch, r.CoM2RearAxleSemi = q->CoM2RearAxleSemi;
    r.EvalHdl = q->EvalHdl;
    takeRouting(r, q->Routing);
    q->RandomFlag = 0;
    char label[32];
    trafficSPPrefix(q->Number, nullptr, label);
    if (q->Lead) {
        // Lead must hold at least 17 doubles: position 0-2, X axis 3-5, Z axis 6-8, rear hitch
        // distance and height 9-10, frame height 11, S and T 12-13, rotation 14-16.
        const double *p = q->Lead;
        memcpy(lead.CoMPos, p, 3 * sizeof(double));
        memcpy(lead.AxisX, p + 3, 3 * sizeof(double));
        memcpy(lead.AxisZ, p + 6, 3 * sizeof(double));
        lead.CoM2RearHitch = p[9], lead.RearHitchZ = p[10], lead.FrameHeight = p[11];
        lead.StartS = p[12], lead.StartT = p[13];
        memcpy(lead.StartRot, p + 14, 3 * sizeof(double));
        r.Lead = &lead;
        if (r.MotionKind == TrfMK_SemiTrailer) {
            memcpy(q->Rot, lead.StartRot, sizeof lead.StartRot);
            const double yaw = lead.StartRot[2];
            // Steps back from the lead along its yaw (radians). With yaw 0, lead S 100, rear hitch
            // distance 2, front hitch distance 4 and rear axle distance 3, S becomes 100 - 2 - 7 =
            // 91 and T stays the lead's.
            q->S = lead.StartS - lead.CoM2RearHitch * std::cos(yaw) - (r.CoM2RearAxleSemi + r.CoM2FrontHitch) * std::cos(yaw);
            q->T = lead.StartT - lead.CoM2RearHitch * std::sin(yaw) - r.CoM2FrontHitch * std::sin(yaw);
            tStartPosRouting &rt = r.Routing;
            // A lead near the start of its route can push S below zero: lead S 5 in the same
            // example gives -4. The search receives S and the path count by pointer, and since rt
            // refers to r.Routing, its changes reach the steps below. A zero result means failure.
            if (q->S < 0 && rt.Kind == 2 &&
                !startPos_LookForPredecessorPaths(road, rt.PathObjId, rt.PathEnd, rt.PathLen, &rt.nPaths,
                                                  StartPos_nPathMax, &q->S, 0, nullptr, 0))
                return -1;
            if (trafficObj_CheckForStartPosition(road, &r, &q->S, label, " (2)", q->LogErrF, q->RandomIndex,
                                                 &q->RandomFlag) != 0)
                return -1;
            // Rot was taken from the lead, so the matrix must be rebuilt before it is copied into
            // r.
            Position_RotMatZYX(q->Rot[0], q->Rot[1], q->Rot[2], q->RotMat);
        }
    }
    // Copied only now, because the semitrailer branch may have changed S, T and the rotation.
    r.StartS = q->S, r.StartT = q->T;
    memcpy(r.StartRotMat, q->RotMat, sizeof r.StartRotMat);
    memcpy(r.StartRot, q->Rot, sizeof r.StartRot);
    if (trafficObj_GetPosOnRoad_Start(road, &r, q->LogErrF, q->LogWarnF) != 0) return -1;
    if (q->Routing) *q->Routing = r.Routing;
    traffic_AssignStartPositionInterfaceValues(1, &r, 1, q->Out);
    return 0;
}

// Takes the new position from q->Target instead of an info file, hence the null first argument to
// the position lookup. Routing and Out are written only after every step has succeeded.
int TrafficObj_CalcTeleportPosition(tRoadInst *road, tTrfTeleportReq *q)
{
    if (!road || !q || !q->Out || !q->Target) return -1;
    tStartPosTrfObj r{};
    r.FrameHeight = q->FrameHeight, r.Fr12CoM = q->Fr12CoM, r.MotionKind = q->MotionKind, r.ObjClass = q->ObjClass;
    r.Index = q->Number, r.MovesAtStart = r.Movable = 1;
    r.EvalHdl = q->EvalHdl;
    takeRouting(r, q->Routing);
    if ((r.Routing.Kind == 2 || r.Routing.Kind == 3) && r.Routing.nPaths > 0) {
        int ids[StartPos_nPathMax];
        // The ids are passed from a separate copy because the call also receives the routing that
        // holds them as its object to set up.
        memcpy(ids, r.Routing.PathObjId, sizeof ids);
        if (startPos_trafficObj_SetDynPath(&r.Routing, road, r.Routing.nPaths, ids, r.Routing.ContMode, 0, q->LogErrF,
                                           q->LogWarnF, q->Number) != 0)
            return -1;
    }
    int randomFlag = 0;
    tStartPosVhclRes ego{};
    tStartPosVhclGeom geom{};
    // The order matters: the road position is computed from r only if the start position was
    // found, which the short-circuit guarantees.
    if (trafficObj_GetStartPosition(nullptr, road, &r, q->LogErrF, q->LogWarnF, nullptr, nullptr, &randomFlag, q->Target,
                                    q->PrevRouting, q->EvalSlot, q->CurveSlot, &r, 1, &ego, 0, 0, nullptr, &geom,
                                    nullptr) != 0 ||
        trafficObj_GetPosOnRoad_Start(road, &r, q->LogErrF, q->LogWarnF) != 0)
        return -1;
    if (q->Routing) *q->Routing = r.Routing;
    traffic_AssignStartPositionInterfaceValues(1, &r, 1, q->Out);
    return 0;
}

// Drivability flips at each width switch, starting from widthOkAtStart. With switches at 10 and 30
// and a drivable start, s = 5 gives section -1 and returns 1, s = 20 returns 0, and s = 40 gives
// section 1 and returns 1. The section is written only when the result is 1.
int StartPos_StartSectionDrivable(const tRoadPath *path, double s, int *section)
{
    if (!path) return 0;
    int below = 0;
    // The strict comparison keeps an s exactly on a switch in the section before it.
    for (int i = 0; i < path->nWidthSwitch && path->widthSwitchS; i++)
        if (path->widthSwitchS[i] < s) below++;
    const int b = below - 1;
    const bool flag = path->widthOkAtStart == 1;
    // Compared with 0 and not 1, because -1 % 2 is -1 in C++ and section -1 must count as odd.
    const bool odd = (b % 2) != 0;
    if (!((odd && flag) || (!odd && !flag))) return 0;
    if (section) *section = b;
    return 1;
}

const tRoadPath *StartPos_GetRoadPathFromLanePathIfValid(tRoadInst *road, int laneObjId)
{
    const tRoadLanePriv *lane = road ? roadLaneOf(road, laneObjId) : nullptr;
    // Only lane kinds 0, 17 and 18 are accepted; a null road or a lane that is not found also ends
    // here with null.
    if (!lane || (lane->kind != 0 && lane->kind != 17 && lane->kind != 18)) return nullptr;
    const int lp = RoadLaneGetLanePathObjId(road, laneObjId);
    return lp >= 0 ? RoadGetRoadPathByObjId(road, lp) : nullptr;
}
