// Maneuver execution of a traffic object: the object step that waits for the list's start
// condition, honours step jumps written from outside, runs the active steps with their sinus,
// combines the speeds, hides invisible steps and runs the maneuver control, which ends steps by
// their limits and end conditions and moves the maneuver state machines. Simulation thread;
// nothing here allocates, and nothing is logged on success.
#include "traffic/TrafficSteps.h"

#include "core/expr/UDF.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/RouteUtils_DynPath.h"
#include "driver/env/TrafficObj.h"
#include "driver/manctrl/ManCtrl.h"
#include "driver/startpos/PositionUtils.h"
#include "driver/startpos/StartPosition_Traffic.h"
#include "vehicle/records/DriverRecords.h"
#include "road/core/RoadObject.h"
#include "road/network/RoadPath.h"
#include "traffic/AutoDrv.h"
#include "traffic/Traffic.h"
#include "traffic/TrafficMan.h"
#include "traffic/TrafficMotion.h"
#include "traffic/TrafficRoadPos.h"
#include "traffic/TrafficTrailer.h"
#include "traffic/TrafficUtil_Internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

tTrfPosUpdateFunc Traffic_PosUpdateFunc = trafficObj_PosUpdate;

namespace {

// Bits of the marks: a step's end condition and commands; a maneuver's start and end condition.
enum { Warn_End = 1, Warn_Cmds = 2, Warn_ManStart = 1, Warn_ManEnd = 2 };

using trfUtil::logOn;
using trfUtil::objNo;

// The value of a condition; a condition that fails to evaluate counts as false, and is
// reported once (mark bit in *warned) so that a faulty expression does not pass unnoticed.
double evalCond(tUDF *cond, int *warned, int bit, const tTrafficObj &pub, const char *what,
                int man, int step)
{
    double v = 0.0;
    const int rc = UDF_Eval(cond, &v);
    if (rc >= 0) return v;
    if (!(*warned & bit)) {
        *warned |= bit;
        if (step >= 0)
            LogWarnF(EC_Sim, "Traffic object %d: end condition of %s step %d in maneuver %d failed "
                             "to evaluate (rv=%d) and counts as false",
                     objNo(pub), what, step, man, rc);
        else if (man >= 0)
            LogWarnF(EC_Sim, "Traffic object %d: %s of maneuver %d failed to evaluate (rv=%d) and "
                             "counts as false",
                     objNo(pub), what, man, rc);
        else
            LogWarnF(EC_Sim, "Traffic object %d: %s failed to evaluate (rv=%d) and counts as false",
                     objNo(pub), what, rc);
    }
    return 0.0;
}

tTrafficManStep *activeLong(tTrafficMotion &m)
{
    if (m.LongManIdx < 0 || m.LongManIdx >= m.nMan) return nullptr;
    tTrafficMan &mn = m.Man[m.LongManIdx];
    return m.LongStepIdx >= 0 && m.LongStepIdx < mn.nLongSteps ? &mn.LongSteps[m.LongStepIdx]
                                                                : nullptr;
}
tTrafficManStep *activeLat(tTrafficMotion &m)
{
    if (m.LatManIdx < 0 || m.LatManIdx >= m.nMan) return nullptr;
    tTrafficMan &mn = m.Man[m.LatManIdx];
    return m.LatStepIdx >= 0 && m.LatStepIdx < mn.nLatSteps ? &mn.LatSteps[m.LatStepIdx] : nullptr;
}

void snapshot(double snap[4], const tTrafficObj &pub, const tTrafficObjPriv &priv)
{
    snap[0] = priv.ObjTime;
    snap[1] = pub.Distance;
    snap[2] = pub.sRoad;
    snap[3] = pub.tRoad;
}

// When the list has just started: the first maneuver that runs may move the start (its first
// steps taking their start values from file input), once per reading of the maneuvers.
void firstManPlacement(tTrafficObj *pub, tTrafficObjPriv *priv)
{
    const tTrafficMotion &m = *priv->Motion;
    if (m.FirstManPlace == -1 && (m.LongManIdx >= 0 || m.LatManIdx >= 0))
        trafficObj_AdaptPosForFirstMan(pub, priv);
}

void failReset(const tTrafficObj &pub)
{
    if (logOn())
        Log("%.3fs Traffic Object %s: Reset after FreeMotion maneuver step failed\n", SimCore.Time,
            pub.Name);
}

// 1 when the step's limit is reached, its end condition holds or its end flag is set.
bool stepEnds(tTrafficObj &pub, tTrafficObjPriv &priv, tTrafficManStep &s, int man, int k,
              bool isLong)
{
    tTrafficMotion &m = *priv.Motion;
    const double *prog = isLong ? m.LongProgress : m.LatProgress;
    const int wrap = isLong ? m.LongWrap : m.LatWrap;
    const double halfCycle = 0.5 * SimCore.DeltaT;
    const double ec = s.EndCond != nullptr
                          ? evalCond(s.EndCond, &s.EvalWarned, Warn_End, pub,
                                     isLong ? "longitudinal" : "lateral",
                                     man, k)
                          : 0.0;
    bool reached = false;
    const double lim = s.LimitValue;
    switch (s.LimitKind) {
    // A negative duration or distance never ends the step by its limit.
    case TrfLimit_t: reached = lim >= 0 && lim <= prog[0] + halfCycle; break;
    case TrfLimit_tAbs: reached = lim <= priv.ObjTime + halfCycle; break;
    case TrfLimit_s: reached = lim >= 0 && lim <= prog[1]; break;
    case TrfLimit_sAbs: reached = lim <= pub.sRoad && wrap == 0; break;
    default: break;
    }
    if (!isLong && !reached && m.LatStep.Duration > 1e-9 &&
        prog[0] + halfCycle >= m.LatStep.Duration - 1e-9)
        reached = true;
    return reached || ec != 0.0 || s.EndFlag;
}

// End test of one direction; 1 done, 0 going on, -1 failed re-attachment.
int endTest(tTrafficObj &pub, tTrafficObjPriv &priv, bool isLong)
{
    tTrafficMotion &m = *priv.Motion;
    const int man = isLong ? m.LongManIdx : m.LatManIdx;
    int &idx = isLong ? m.LongStepIdx : m.LatStepIdx;
    int &qu = isLong ? m.LongStepIdxQu : m.LatStepIdxQu;
    for (;;) {
        tTrafficManStep *s = isLong ? activeLong(m) : activeLat(m);
        if (s == nullptr) return 1;
        if (!stepEnds(pub, priv, *s, man, idx, isLong)) return 0;
        const int n = isLong ? m.Man[man].nLongSteps : m.Man[man].nLatSteps;
        ++idx;
        ++qu;
        if (trafficObj_ResetMotionAfterFreeMotion(&pub, &priv, idx, man, isLong) < 0) {
            failReset(pub);
            return -1;
        }
        if (isLong) trafficObj_ResetStepLong(&pub, &priv, &m, man, idx);
        else trafficObj_ResetStepLat(&pub, &priv, &m, man, idx);
        if (idx >= n) {
            idx = qu = TrfMan_NoneActive;
            return 1;
        }
    }
}

// Enters the first step of a newly active maneuver (or none) of one direction; -1 on a failed
// re-attachment.
int enterManeuver(tTrafficObj &pub, tTrafficObjPriv &priv, bool isLong)
{
    tTrafficMotion &m = *priv.Motion;
    const int man = isLong ? m.LongManIdx : m.LatManIdx;
    int &idx = isLong ? m.LongStepIdx : m.LatStepIdx;
    int &qu = isLong ? m.LongStepIdxQu : m.LatStepIdxQu;
    int &attrib = isLong ? m.LongAttrib : m.LatAttrib;
    (isLong ? m.LongHold : m.LatHold) = 0;
    const int n = man >= 0 ? (isLong ? m.Man[man].nLongSteps : m.Man[man].nLatSteps) : 0;
    int j = -1, i = -1;
    if (n > 0) {
        idx = qu = 0;
        i = man;
        j = 0;
    } else if (man != TrfMan_NotStarted) {
        idx = qu = TrfMan_NoneActive;
    } else {
        return 0;
    }
    if (trafficObj_ResetMotionAfterFreeMotion(&pub, &priv, j, i, isLong) < 0) {
        failReset(pub);
        return -1;
    }
    if (isLong) trafficObj_ResetStepLong(&pub, &priv, &m, i, j);
    else trafficObj_ResetStepLat(&pub, &priv, &m, i, j);
    attrib = n > 0 ? (isLong ? m.Man[man].LongSteps[0].LongAttrib : m.Man[man].LatSteps[0].LatAttrib)
                   : 0;
    return 0;
}

void mirrorStates(tTrafficMotion &m)
{
    for (int k = 0; k < m.nMan; ++k) {
        m.Man[k].State = ManCtrl_Maneuver_getState(m.ManCtrl, k);
        m.Man[k].ExecCount = ManCtrl_Maneuver_getExecutionCount(m.ManCtrl, k);
    }
}

// Jumps between steps written from outside into Long.StepIdx and Lat.StepIdx.
// 0, or -1 when the object was deactivated.
int directJumps(tTrafficObj &pub, tTrafficObjPriv &priv)
{
    tTrafficMotion &m = *priv.Motion;
    if (m.LongStepIdxQu == m.LongStepIdx && m.LatStepIdxQu == m.LatStepIdx) return 0;
    if (m.LongManIdx == TrfMan_NotStarted) {
        if (m.LatManIdx == TrfMan_NotStarted && (m.LongStepIdxQu >= 0 || m.LatStepIdxQu >= 0)) {
            ManCtrl_Reset(m.ManCtrl);
            m.LongStepIdx = m.LatStepIdx = TrfMan_NoneActive;
            m.LongManIdx = m.LatManIdx = TrfMan_NoneActive;
            const int rc = TrafficObj_CalcManCtrl(&pub, &priv);
            m.LongStepIdxQu = m.LongStepIdx;
            m.LatStepIdxQu = m.LatStepIdx;
            if (rc < 0) {
                TrafficObj_Deactivate(&pub, &priv, 1);
                return -1;
            }
            return 0;
        }
    } else if (m.LongManIdx == m.LatManIdx && m.LongManIdx >= 0 &&
               m.Man[m.LongManIdx].CombinedSteps) {
        const int u = m.LongStepIdxQu, v = m.LongStepIdx, ul = m.LatStepIdxQu, vl = m.LatStepIdx;
        if (u == v) {
            m.LongStepIdxQu = ul;
        } else if (ul == vl || u == ul) {
            m.LatStepIdxQu = u;
        } else {
            Log("Traffic object %d: Direct Variable Accesson combined longitudinal and lateral "
                "steps simultaneously,lateral target step is ignored\n",
                objNo(pub));
            m.LatStepIdxQu = u;
        }
    }
    for (int dir = 0; dir < 2; ++dir) {
        const bool isLong = dir == 0;
        int &man = isLong ? m.LongManIdx : m.LatManIdx;
        int &idx = isLong ? m.LongStepIdx : m.LatStepIdx;
        int &qu = isLong ? m.LongStepIdxQu : m.LatStepIdxQu;
        if (qu == idx) continue;
        if (man < 0) {
            Log(isLong ? "Traffic object %d: Direct Variable Access on longitudinal maneuver step "
                         "without an active longitudinal maneuver, target step is ignored\n"
                       : "Traffic object %d: Direct Variable Access on lateral maneuver step "
                         "without an active lateral maneuver, target step is ignored\n",
                objNo(pub));
            qu = idx;
            continue;
        }
        const int n = isLong ? m.Man[man].nLongSteps : m.Man[man].nLatSteps;
        idx = qu;
        const int other = isLong ? m.LatManIdx : m.LongManIdx;
        if (idx < 0 || idx >= n) {
            if (other != man) ManCtrl_setEvent_EndReached(m.ManCtrl, man);
        }
        if (trafficObj_ResetMotionAfterFreeMotion(&pub, &priv, -1, -1, isLong) < 0) {
            failReset(pub);
            TrafficObj_Deactivate(&pub, &priv, 1);
            return -1;
        }
        if (isLong) trafficObj_ResetStepLong(&pub, &priv, &m, -1, -1);
        else trafficObj_ResetStepLat(&pub, &priv, &m, -1, -1);
        if (idx < 0 || idx >= n) man = idx = qu = TrfMan_NoneActive;
    }
    return 0;
}

// Path-following modes: m for the steps, M for the position update.
void pathModes(const tTrafficObj &pub, const tTrafficManStep *ls, const tTrafficManStep *lt,
               int *mStep, int *mPos)
{
    *mStep = *mPos = TrfRoadEval_RoadOnly;
    if (pub.MotionKind == TrfMotion_Pedestrian &&
        ((lt != nullptr && lt->RoadEvalST == TrfRoadEval_PathCoM &&
          (ls == nullptr || ls->LongKind == TrfLong_None)) ||
         (ls != nullptr && ls->RoadEvalST == TrfRoadEval_PathCoM &&
          (lt == nullptr || lt->LatKind == TrfLat_None)))) {
        *mStep = *mPos = TrfRoadEval_PathCoM;
        return;
    }
    if (ls != nullptr && lt != nullptr) {
        if (ls->RoadEvalST == lt->RoadEvalST) *mStep = *mPos = lt->RoadEvalST;
        else if (lt->LatKind == TrfLat_FollowTraj) *mStep = *mPos = lt->RoadEvalST;
    } else if (lt != nullptr && lt->LatKind == TrfLat_FollowTraj) {
        *mStep = *mPos = lt->RoadEvalST;
    }
}

// Progress since the step start; a road progress that turned negative has passed the start of
// a closed route, which also releases an s_abs limit that lay behind the object.
void progress(double prog[3], const double snap[4], int *wrap, const tTrafficObj &pub,
              const tTrafficObjPriv &priv)
{
    prog[0] = priv.ObjTime - snap[0];
    prog[1] = pub.Distance - snap[1];
    prog[2] = pub.sRoad - snap[2];
    if (prog[2] < 0 && priv.Routing.Kind <= TrfRouting_RoutePathway) {
        const double loop = trafficObj_LoopLength(&pub);
        if (loop > 0) {
            prog[2] += loop;
            *wrap = 0;
        }
    }
}

void runCmds(tTrafficManStep *s, const tTrafficObj &pub, int man, int k, const char *dir)
{
    if (s == nullptr || s->Cmds == nullptr) return;
    const int rc = UDF_Eval(s->Cmds, nullptr);
    if (rc >= 0) return;
    // A command list that fails at run time is dropped, and the drop is reported.
    UDF_Free(s->Cmds);
    s->Cmds = nullptr;
    s->EvalWarned |= Warn_Cmds;
    LogWarnF(EC_Sim, "Traffic object %d: commands of %s step %d in maneuver %d failed to evaluate "
                     "(rv=%d) and are dropped",
             objNo(pub), dir, k, man, rc);
}

// After free motion left the object's path list behind: a path list found at the present
// ground point (the object's own list moved on when the point lies on it further ahead, else a
// new list from the lane there) becomes the object's routing. Without extension (dynamic-path
// mode 0) only a list going on from one of the object's own paths is taken. 0 or -1.
int newPathListAtPose(tTrafficObj *pub, tTrafficObjPriv *priv, const tTrafficRoadEvalIn &ground)
{
    if (Env.Road == nullptr) return -1;
    const auto &rt = priv->Routing;
    const auto &re = priv->RoutingRE;
    tStartPosRouting prev{};
    prev.Kind = rt.Kind;
    prev.RouteId = -1;
    prev.RouteObjId = -1;
    prev.ContMode = re.DynPathMode;
    prev.nPaths = std::min(rt.nDynPath, static_cast<int>(StartPos_nPathMax));
    for (int k = 0; k < prev.nPaths; ++k) {
        prev.PathObjId[k] = rt.DynPathObjId[k];
        prev.PathEnd[k] = re.DynPathLenRef[k];
        prev.PathLen[k] = re.DynPathLen[k];
    }
    tStartPosRouting found = prev;
    found.nPaths = 0; // asks for a routing at the pose
    tPositionDesc desc;
    desc.Kind = PosKind_Global;
    desc.Pos[0] = ground.x;
    desc.Pos[1] = ground.y;
    desc.Pos[2] = ground.z;
    tTrfStartRes start{};
    start.Pos[0] = ground.x;
    start.Pos[1] = ground.y;
    start.Pos[2] = ground.z;
    std::memcpy(start.Rot, pub->RotMat, sizeof start.Rot);
    start.ObjId = -1;
    int randomFlag = 0;
    if (TrafficObj_CheckForNewRoute(Env.Road, &found, &desc, pub->Name, nullptr, nullptr,
                                    StartPos_GetIndexFromCDF, &randomFlag, &prev, &start) != 0 ||
        found.nPaths <= 0)
        return -1;
    if (re.DynPathMode == 0) {
        bool own = false;
        for (int k = 0; k < prev.nPaths && !own; ++k) own = prev.PathObjId[k] == found.PathObjId[0];
        if (!own) return -1;
    }
    tTrafficManStep change{};
    change.Lat.RoutingKind = TrfRouting_DynPath;
    change.Lat.PathMode = re.DynPathMode;
    change.Lat.nPath = std::min(found.nPaths, static_cast<int>(TrfDynPath_nMax));
    for (int k = 0; k < change.Lat.nPath; ++k) change.Lat.PathObjId[k] = found.PathObjId[k];
    return LatDyn_PathChange(pub, priv, &change, 0, 0, 0) == 0 ? 0 : -1;
}

// A generated object takes the way through its next junction that the swarm generator drew for
// it (it placed the object for that way, on the lane leading there): the first junction path of
// its list becomes that path and what the extension drew behind it goes, to be drawn anew from
// there. The choice is used once. A path that does not join the one before it in the list is
// not taken (the list would break there).
void applyGenJuncChoice(tRoadInst *road, const tTrafficObj &pub, tTrafficObjPriv &priv)
{
    int &choice = priv.GenJuncPathObjId;
    if (pub.OriginMark == 0 || choice < 0 || priv.Routing.Kind != TrfRouting_DynPath || road == nullptr) return;
    auto &rt = priv.Routing;
    auto &re = priv.RoutingRE;
    const int n = std::min(rt.nDynPath, static_cast<int>(TrfDynPath_nMax));
    for (int i = 0; i < n; i++) {
        const tRoadPath *p = RoadGetRoadPathByObjId(road, rt.DynPathObjId[i]);
        if (p == nullptr) break;
        if (RoadGetObjectType(road, p->rootObjId) != ROAD_OT_JUNCTION) continue;
        const int prev = i > 0 ? rt.DynPathObjId[i - 1] : -1;
        double exit = 0, len = 0, prevExit = 0, prevLen = 0;
        if (rt.DynPathObjId[i] != choice && RU_DynPath_GetLenRef(choice, prev, -1, nullptr, &exit, &len) == 0 &&
            (i == 0 || RU_DynPath_GetLenRef(prev, i > 1 ? rt.DynPathObjId[i - 2] : -1, choice, nullptr, &prevExit,
                                            &prevLen) == 0)) {
            rt.DynPathObjId[i] = choice;
            re.DynPathLenRef[i] = exit;
            re.DynPathLen[i] = len;
            if (i > 0) {
                re.DynPathLenRef[i - 1] = prevExit;
                re.DynPathLen[i - 1] = prevLen;
            }
            rt.nDynPath = i + 1;
        }
        break;
    }
    choice = -1;
}

} // namespace

int TrafficObj_CalcManCtrl(tTrafficObj *pub, tTrafficObjPriv *priv)
{
    tTrafficMotion &m = *priv->Motion;
    int first = 1, raise = 1;
    int total = 0;
    for (int k = 0; k < m.nMan; ++k) total += m.Man[k].nLongSteps + m.Man[k].nLatSteps;
    const int maxPasses = 2 * (total + m.nMan) + 4;
    for (int pass = 0; pass < maxPasses; ++pass) {
        const int before[4] = {m.LongManIdx, m.LongStepIdx, m.LatManIdx, m.LatStepIdx};
        if (raise) {
            for (int k = 0; k < m.nMan; ++k) {
                tTrafficMan &mn = m.Man[k];
                ManCtrl_setEvent_StartLifeCycle(m.ManCtrl, k);
                if (mn.StartCond == nullptr ||
                    evalCond(mn.StartCond, &mn.EvalWarned, Warn_ManStart, *pub, "start condition", k,
                             -1) != 0.0)
                    ManCtrl_setEvent_StartCond(m.ManCtrl, k);
                if (mn.EndCond != nullptr &&
                    evalCond(mn.EndCond, &mn.EvalWarned, Warn_ManEnd, *pub, "end condition", k, -1) !=
                        0.0)
                    ManCtrl_setEvent_EndCond(m.ManCtrl, k);
            }
        }
        tTrafficManStep *ls = activeLong(m), *lt = activeLat(m);
        if (m.LongManIdx >= 0 && m.LatManIdx >= 0 && m.Man[m.LongManIdx].CombinedSteps && ls &&
            lt && (ls->EndFlag || lt->EndFlag))
            ls->EndFlag = lt->EndFlag = 1;

        const int longDone = endTest(*pub, *priv, true);
        if (longDone < 0) return -1;
        const int latDone = endTest(*pub, *priv, false);
        if (latDone < 0) return -1;

        int raised = 0;
        if (m.LongManIdx >= 0 && m.LongManIdx == m.LatManIdx) {
            if (longDone && latDone) {
                ManCtrl_setEvent_EndReached(m.ManCtrl, m.LongManIdx);
                raised = 1;
            }
        } else {
            if (longDone && m.LongManIdx >= 0) {
                ManCtrl_setEvent_EndReached(m.ManCtrl, m.LongManIdx);
                raised = 1;
            }
            if (latDone && m.LatManIdx >= 0) {
                ManCtrl_setEvent_EndReached(m.ManCtrl, m.LatManIdx);
                raised = 1;
            }
        }
        raise = !first && raised;

        if (ManCtrl_updateStates(m.ManCtrl) < 0) return 0;
        mirrorStates(m);
        int a = ManCtrl_GetActiveLongManIdx(m.ManCtrl);
        m.LongManIdx = a >= 0 ? a : m.LongStepIdx == TrfMan_NotStarted ? TrfMan_NotStarted
                                                                        : TrfMan_NoneActive;
        a = ManCtrl_GetActiveLatManIdx(m.ManCtrl);
        m.LatManIdx = a >= 0 ? a : m.LatStepIdx == TrfMan_NotStarted ? TrfMan_NotStarted
                                                                      : TrfMan_NoneActive;
        if (ManCtrl_ActiveLongManChanged(m.ManCtrl) && enterManeuver(*pub, *priv, true) < 0)
            return -1;
        if (ManCtrl_ActiveLatManChanged(m.ManCtrl) && enterManeuver(*pub, *priv, false) < 0)
            return -1;

        const int after[4] = {m.LongManIdx, m.LongStepIdx, m.LatManIdx, m.LatStepIdx};
        if (before[0] == after[0] && before[1] == after[1] && before[2] == after[2] &&
            before[3] == after[3]) {
            if (ManCtrl_allManComplete(m.ManCtrl)) {
                for (int k = 0; k < m.nMan; ++k) ManCtrl_setEvent_StopLifeCycle(m.ManCtrl, k);
                ManCtrl_updateStates(m.ManCtrl);
                mirrorStates(m);
                if (m.TreatAtEnd == TrfTreatAtEnd_Hide && logOn())
                    Log("%.3fs Traffic Object %s: maneuver ended\n", SimCore.Time, pub->Name);
                TrafficObj_Deactivate(pub, priv, 0);
            }
            return 0;
        }
        first = 0;
    }
    return 0;
}

void trafficObj_ResetStepLong(tTrafficObj *pub, tTrafficObjPriv *priv, tTrafficMotion *m, int i,
                              int j)
{
    snapshot(m->LongStart, *pub, *priv);
    m->LongProgress[0] = m->LongProgress[1] = m->LongProgress[2] = 0.0;
    m->LongWrap = 0;
    m->HeldVel = priv->PathVel;
    auto clear = [](tTrafficManStep &s) { s.Done = s.LongStarted = s.LongSupStarted = s.EndFlag = 0; };
    if (i < 0 || j < 0) {
        for (int k = 0; k < m->nMan; ++k)
            for (int l = 0; l < m->Man[k].nLongSteps; ++l) clear(m->Man[k].LongSteps[l]);
    } else if (i < m->nMan && j < m->Man[i].nLongSteps) {
        tTrafficManStep &s = m->Man[i].LongSteps[j];
        clear(s);
        if (s.LimitKind == TrfLimit_sAbs && s.LimitValue < pub->sRoad &&
            trafficObj_LoopLength(pub) > 0)
            m->LongWrap = 1;
    }
}

double trafficObj_ResetStepLat(tTrafficObj *pub, tTrafficObjPriv *priv, tTrafficMotion *m, int i,
                               int j)
{
    snapshot(m->LatStart, *pub, *priv);
    m->LatProgress[0] = m->LatProgress[1] = m->LatProgress[2] = 0.0;
    m->LatWrap = 0;
    m->LatStep.Duration = 0.0;
    m->StepIndicator = 0;
    auto clear = [](tTrafficManStep &s) { s.Done = s.LatStarted = s.LatSupStarted = s.EndFlag = 0; };
    double rest = 0.0;
    if (i < 0 || j < 0) {
        for (int k = 0; k < m->nMan; ++k)
            for (int l = 0; l < m->Man[k].nLatSteps; ++l) clear(m->Man[k].LatSteps[l]);
    } else if (i < m->nMan && j < m->Man[i].nLatSteps) {
        tTrafficManStep &s = m->Man[i].LatSteps[j];
        clear(s);
        if (s.LimitKind == TrfLimit_sAbs) {
            rest = s.LimitValue - pub->sRoad;
            const double loop = trafficObj_LoopLength(pub);
            if (rest < 0 && loop > 0) {
                rest += loop;
                m->LatWrap = 1;
            }
        }
    }
    return rest;
}

int trafficObj_ResetMotionAfterFreeMotion(tTrafficObj *pub, tTrafficObjPriv *priv, int j, int i,
                                          int isLong)
{
    tTrafficMotion &m = *priv->Motion;
    if (!m.FreeMotion) return 0;
    m.FreeMotion = 0;
    if (i >= 0 && i < m.nMan && j >= 0) {
        const tTrafficMan &mn = m.Man[i];
        if (isLong && j < mn.nLongSteps && mn.LongSteps[j].LongKind == TrfLong_Teleport) return 0;
        if (!isLong && j < mn.nLatSteps && mn.LatSteps[j].LatKind == TrfLat_Teleport) return 0;
    }
    // Free motion left the object wherever it was put: it is found again on its routing from
    // the ground point under its centre of mass, with its last road s as the hint.
    const double hCoM = priv->zCoM;
    double heading[3], lateral[3], normal[3];
    for (int k = 0; k < 3; ++k) {
        heading[k] = pub->RotMat[3 * k];
        lateral[k] = pub->RotMat[3 * k + 1];
        normal[k] = pub->RotMat[3 * k + 2];
    }
    const double *com = m.CoM_0;
    const tTrafficRoadEvalIn in{pub->sRoad, pub->tRoad, com[0] - hCoM * normal[0],
                                com[1] - hCoM * normal[1], com[2] - hCoM * normal[2]};
    tTrafficRoadEvalRes res;
    if (Traffic_RoadEval(priv, TrfRE_InXYZ, 1, &in, &res) != 0) {
        // A route is the object's for good; a path list may be left behind by free motion and
        // is found anew at the present pose.
        if (priv->Routing.Kind != TrfRouting_DynPath && priv->Routing.Kind != TrfRouting_CustomPath)
            return -1;
        if (newPathListAtPose(pub, priv, in) != 0) return -1;
        if (Traffic_RoadEval(priv, TrfRE_InXYZ, 1, &in, &res) != 0) return -1;
    }
    pub->sRoad = res.s;
    pub->tRoad = res.t;
    for (int r = 0; r < 3; ++r) {
        priv->RoadFr[3 * r] = res.suv[r];
        priv->RoadFr[3 * r + 1] = res.tuv[r];
        priv->RoadFr[3 * r + 2] = res.nuv[r];
    }
    const double speed = pub->v_1[0] < 0 ? -priv->PathVel : priv->PathVel;
    trafficObj_InitPosOnRoadAfterTeleportFreeMotion(pub, priv, &res, com, heading, lateral, normal,
                                                    speed, 0);
    return 0;
}

int trafficObj_CalcPosWithManeuver(tTrafficObj *pub, tTrafficObjPriv *priv)
{
    if (pub == nullptr || priv == nullptr || priv->Motion == nullptr) return 0;
    tTrafficMotion &m = *priv->Motion;

    // A path list only reaches as far as it was filled: it is extended ahead every object step,
    // or a moving object would drive off its end. No object has an autonomous driver with a
    // preview of its own, so the list's own minimum reach applies. The routing of frame 1 goes
    // along with the object's list. A semitrailer takes its list from its towing object instead.
    const bool pathList =
        priv->Routing.Kind == TrfRouting_DynPath || priv->Routing.Kind == TrfRouting_CustomPath;
    // A semitrailer on a path list goes where its towing object goes: its list and its model's
    // follow the towing object's, it runs no steps of its own, and it is seen exactly when its
    // towing object is.
    const bool followsTowing = pathList && pub->MotionKind == TrfMotion_SemiTrailer &&
                               trafficObj_UpdateDynPathTrailer(priv) != nullptr;
    if (pathList && pub->MotionKind != TrfMotion_SemiTrailer) {
        // An autonomous driver needs the list as far ahead as it looks.
        trafficObj_UpdateDynPath(pub, priv, priv->AutoDrv != nullptr ? priv->AutoDrv->DistPreview : 0.0);
        if (m.Fr1Flag && m.Fr1Routing != nullptr)
            trafficObj_UpdateDynPathToLeadRoute(m.Fr1Routing, priv);
    }
    applyGenJuncChoice(Env.Road, *pub, *priv);

    // Start of the list.
    if (followsTowing) {
        // no start of its own
    } else if (m.StartCond != nullptr && !m.Started) {
        const bool go = evalCond(m.StartCond, &m.StartCondWarned, 1, *pub,
                                 "start condition of the maneuver list", -1, -1) != 0.0 ||
                        m.LongStepIdxQu >= 0 || m.LatStepIdxQu >= 0;
        if (go) {
            m.LongManIdx = m.LatManIdx = m.LongStepIdx = m.LatStepIdx = TrfMan_NoneActive;
            m.LongStepIdxQu = m.LatStepIdxQu = TrfMan_NoneActive;
            m.LongAttrib = m.LatAttrib = 0;
            if (m.nMan > 0 && TrafficObj_CalcManCtrl(pub, priv) < 0) {
                TrafficObj_Deactivate(pub, priv, 1);
                return 0;
            }
            m.Started = 1;
            firstManPlacement(pub, priv);
            if (m.LongManIdx >= 0) snapshot(m.LongStart, *pub, *priv);
            if (m.LatManIdx >= 0) snapshot(m.LatStart, *pub, *priv);
            pub->LongVel = m.LongVelBase = priv->PathVel = m.HeldVel = pub->StartVelocity;
            for (int k = 0; k < 3; ++k) pub->v_0[k] = m.v0Start[k];
        } else {
            pub->LongVel = m.LongVelBase = priv->PathVel = m.HeldVel = 0.0;
            pub->v_0[0] = pub->v_0[1] = pub->v_0[2] = 0.0;
        }
    } else if (!m.Started && pub->MotionKind != TrfMotion_SemiTrailer) {
        if (m.nMan > 0 && TrafficObj_CalcManCtrl(pub, priv) < 0) {
            TrafficObj_Deactivate(pub, priv, 1);
            return 0;
        }
        m.Started = 1;
        firstManPlacement(pub, priv);
    }

    int vis = 1, M = 0;
    tTrafficManStep *ls = nullptr, *lt = nullptr;
    if (followsTowing) {
        vis = m.Trailer->Visible;
    } else if (m.Started && m.nMan == 0) {
        priv->PathVel = pub->StartVelocity;
    } else if (m.Started) {
        if (directJumps(*pub, *priv) < 0) return 0;
        ls = activeLong(m);
        lt = activeLat(m);
        m.LongAttrib = ls != nullptr ? ls->LongAttrib : 0;
        m.LatAttrib = lt != nullptr ? lt->LatAttrib : 0;
        if (m.LongManIdx == TrfMan_NotStarted) {
            ls = lt = nullptr;
        } else if (ls == nullptr && lt == nullptr) {
            m.LongManIdxPrev = m.LongManIdx;
            m.LongStepIdxPrev = m.LongStepIdx;
            m.LatManIdxPrev = m.LatManIdx;
            m.LatStepIdxPrev = m.LatStepIdx;
            if (!m.LongHold) AutoDrv_ResetMan(pub, priv); // the longitudinal maneuver changed
            m.LongHold = m.LatHold = 1;
            m.LongVelBase = m.HeldVel;
            m.LatVelBase = m.LongVelSup = m.LatVelSup = 0.0;
            priv->PathVel = m.LongVelBase;
            priv->PathLatVel = m.LatVelBase;
        } else {
            progress(m.LongProgress, m.LongStart, &m.LongWrap, *pub, *priv);
            progress(m.LatProgress, m.LatStart, &m.LatWrap, *pub, *priv);
            int mStep = 0;
            pathModes(*pub, ls, lt, &mStep, &M);

            if (ls != nullptr) {
                if (trafficObj_StartStepLong(pub, priv, ls, mStep) < 0 ||
                    trafficObj_CalcStepLong(pub, priv, ls, mStep) < 0) {
                    if (logOn())
                        Log("%.3fs Traffic Object %s: long dyn maneuver error\n", SimCore.Time,
                            pub->Name);
                    TrafficObj_Deactivate(pub, priv, 1);
                    return 0;
                }
            } else {
                if (!m.LongHold) AutoDrv_ResetMan(pub, priv);
                m.LongHold = 1;
                if (mStep != TrfRoadEval_PathCoM) m.LongVelBase = m.HeldVel;
            }
            const int longKind = ls != nullptr ? ls->LongKind : TrfLong_None;
            if (lt != nullptr && longKind != TrfLong_FreeMotion && longKind != TrfLong_Teleport) {
                if (trafficObj_StartStepLat(pub, priv, lt, longKind,
                                            ls != nullptr ? ls->LongSupKind : TrfSup_Off, &M) < 0 ||
                    trafficObj_CalcStepLat(pub, priv, lt, M) < 0) {
                    if (logOn())
                        Log("%.3fs Traffic Object %s: lat dyn maneuver error\n", SimCore.Time,
                            pub->Name);
                    TrafficObj_Deactivate(pub, priv, 1);
                    return 0;
                }
            } else {
                m.LatHold = 1;
                if (longKind != TrfLong_FreeMotion) m.LatVelBase = 0.0;
            }

            const double dt = m.StepTime > 0 ? m.StepTime : SimCore.DeltaT;
            const double invDt = dt > 0 ? 1.0 / dt : 0.0;
            for (int dir = 0; dir < 2; ++dir) {
                const bool isLong = dir == 0;
                tTrafficManStep *s = isLong ? ls : lt;
                double &vSup = isLong ? m.LongVelSup : m.LatVelSup;
                if (s == nullptr) {
                    vSup = 0.0;
                    continue;
                }
                const int supKind = isLong ? s->LongSupKind : s->LatSupKind;
                int &started = isLong ? s->LongSupStarted : s->LatSupStarted;
                if (!started) {
                    if (supKind == TrfSup_Sinus) DynSup_CalcStart_Sinus(pub, priv, s, isLong);
                    started = 1;
                }
                if (supKind == TrfSup_Sinus) DynSup_Calc_Sinus(invDt, &m, s, isLong);
                else vSup = 0.0;
            }
            if (longKind != TrfLong_FreeMotion) {
                priv->PathVel = m.LongVelBase + m.LongVelSup;
                priv->PathLatVel = m.LatVelBase + m.LatVelSup;
            }
            vis = (ls == nullptr || ls->Visib != 0) && (lt == nullptr || lt->Visib != 0);
            m.LongManIdxPrev = m.LongManIdx;
            m.LongStepIdxPrev = m.LongStepIdx;
            m.LatManIdxPrev = m.LatManIdx;
            m.LatStepIdxPrev = m.LatStepIdx;
        }
    }

    // A semitrailer is seen exactly when its towing object is, on a route as on a path list.
    if (pub->MotionKind == TrfMotion_SemiTrailer && m.Trailer != nullptr && m.LeaderPriv != nullptr)
        vis = m.Trailer->Visible;

    // Every trailer of the chain behind is seen exactly when this object is (the walk is bounded,
    // so that links that loop back in a broken set-up cannot hold up the cycle).
    int chain = 0;
    for (tTrafficObjPriv *t = m.TrailerPriv; t != nullptr && t->Motion != nullptr && chain < 32;
         t = t->Motion->TrailerPriv, ++chain)
        if (t->Motion->Trailer != nullptr) t->Motion->Trailer->Visible = vis;

    const bool placesItself =
        ls != nullptr && (ls->LongKind == TrfLong_FreeMotion || ls->LongKind == TrfLong_Teleport);
    if (placesItself)
        trafficObj_UpdateStepLights(pub, priv); // the step placed the object: only its lights
    else if (Traffic_PosUpdateFunc != nullptr)
        Traffic_PosUpdateFunc(pub, priv, M);

    if (ls != nullptr) runCmds(ls, *pub, m.LongManIdx, m.LongStepIdx, "longitudinal");
    if (lt != nullptr) runCmds(lt, *pub, m.LatManIdx, m.LatStepIdx, "lateral");

    // A list that ended (all indices -12) was deactivated once; doing it again every cycle
    // would drop a hidden object by the hiding offset in each of them.
    const bool ended = m.LongManIdx == TrfMan_NotStarted && m.LatManIdx == TrfMan_NotStarted;
    if (m.Started && !ended) {
        if (m.nMan > 0) {
            if (TrafficObj_CalcManCtrl(pub, priv) < 0) {
                TrafficObj_Deactivate(pub, priv, 1);
                return 0;
            }
        } else if (std::fabs(pub->StartVelocity) <= 1e-6 && pub->State != TrfState_Inactive) {
            if (m.TreatAtEnd == TrfTreatAtEnd_Hide && logOn())
                Log("%.3fs Traffic Object %s: no maneuver and start velocity too small\n",
                    SimCore.Time, pub->Name);
            TrafficObj_Deactivate(pub, priv, 0);
        }
    }

    if (pub->State != TrfState_Inactive && !vis) {
        // A semitrailer is hidden by its towing object's step: that step's start is the one
        // whose first object step is reported.
        const bool byTowing = pub->MotionKind == TrfMotion_SemiTrailer && m.LeaderPriv != nullptr &&
                              m.LeaderPriv->Motion != nullptr;
        const tTrafficObjPriv &owner = byTowing ? *m.LeaderPriv : *priv;
        const tTrafficMotion &om = *owner.Motion;
        const double dt = om.StepTime > 0 ? om.StepTime : SimCore.DeltaT;
        const bool firstStep = std::fabs(owner.ObjTime - om.LongStart[0] - dt) < 1e-9 ||
                               std::fabs(owner.ObjTime - om.LatStart[0] - dt) < 1e-9;
        if (firstStep && logOn())
            Log(byTowing ? "%.3fs Traffic Object %s: lead object not visible during maneuver step\n"
                         : "%.3fs Traffic Object %s: object not visible during maneuver step\n",
                SimCore.Time, pub->Name);
        pub->t_0[2] -= traffic.HideVerticalOffset;
        if (priv->Bound != nullptr) {
            const double roadDir[2] = {priv->Routing.RouteDir[0], priv->Routing.RouteDir[1]};
            Bound_Calc(priv->Bound, pub->t_0, pub->v_0, pub->RotMat, roadDir, pub->omega_0, 5.0);
        }
    }
    return 0;
}
