// Start positions of all objects of a test run: trailers linked to the objects that pull them,
// the placement order in which every reference comes before the objects referring to it, the
// placement in that order, and the entry points of the traffic model and of a preview without a
// running simulation. Test-run start thread; the order and the records belong to the handle.
#include "driver/startpos/StartPosition_Traffic.h"

#include "core/rt/InfoUtils.h"
#include "road/network/RoadRoute.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// TrfObj is an untyped pointer in the handle, so the code below goes through this cast to reach
// the records. The array holds nTrfObj entries, indexed by object number.
tStartPosTrfObj *recsOf(tStartPosEval *h) { return static_cast<tStartPosTrfObj *>(h->TrfObj); }

// Searches the first n entries of Order. The ego vehicle has the object number -1 and is found
// like any other object. The unfilled tail of Order holds zeros, which would read as object 0, so
// n must be the count of entries already written.
bool inOrder(const tStartPosEval *h, int n, int obj)
{
    for (int i = 0; i < n; i++)
        if (h->Order[i] == obj) return true;
    return false;
}

// Failure of an object by its number in Order: -1 goes to the handle's ego flag, any other number
// to that record.
void markFailed(tStartPosEval *h, int obj)
{
    if (obj < 0) h->EgoFailed = 1;
    else recsOf(h)[obj].Failed = 1;
}

// Roll, pitch and yaw of a rotation matrix into out.
void anglesOf(const double R[9], double out[3]) { startPos_RotMat2Angles(R, out); }

} // namespace

// Walks from each object that is not a trailer backwards along the names of its trailers and sets
// Lead on each one pulled. Trailers are skipped as starting points because they are reached
// through what pulls them. freeMotion may be NULL; otherwise it holds one flag per object. Returns
// -1 at the first conflict unless ContinueOnError is set.
int traffic_LinkTrailers(tStartPosEval *h, const int *freeMotion)
{
    const int N = h->nTrfObj;
    tStartPosTrfObj *recs = recsOf(h);
    for (int j = 0; j < N; j++) {
        if (recs[j].Failed || recs[j].ObjClass == TrfCls_Trailer) continue;
        int cur = j;
        // At most N steps, so a ring of names among freely moving objects, which get no Lead from
        // this walk and so never trip the conflict check, still ends.
        for (int step = 0; step < N; step++) {
            const int t = startPos_traffic_GetTrailerId(h->Inf, recs, cur, N, h->LogErrF);
            if (t < 0) break;
            tStartPosTrfObj &tr = recs[t], &c = recs[cur];
            if (freeMotion && freeMotion[t]) {
                // Not pulled, but what it names hangs behind it.
                cur = t;
                continue;
            }
            // A trailer that already has a lead is claimed twice. With ContinueOnError it loses
            // its lead and is marked failed, and the walk stops there. A further claimant then
            // finds Failed set and ends its walk without a second message.
            if (tr.Lead || tr.Failed) {
                if (tr.Lead && !tr.Failed)
                    TrfStartPosLogF(h->LogErrF, "Traffic object %d: trailer assigned to several lead objects\n", t);
                tr.Lead = nullptr;
                if (!h->ContinueOnError) return -1;
                tr.Failed = 1;
                break;
            }
            tr.Lead = &c;
            c.HasTrailer = 1;
            // The walk runs front to back, so the frozen state of the first vehicle passes down
            // the whole chain, one link at a time.
            tr.Frozen = c.Frozen;
            // A puller without a hitch height takes the one of the trailer's front hitch.
            // CoM2RearHitch counts backwards from the centre of mass, so with Fr12CoM 1.4 it
            // becomes 1.5.
            if (!(c.RearHitchZ > 0)) {
                c.RearHitchZ = tr.FrontHitchZ;
                c.CoM2RearHitch = c.Fr12CoM + 0.1;
            }
            cur = t;
        }
    }
    return 0;
}

// Appends an object and, right behind it, the chain of trailers hanging on it, so that a lead
// precedes its trailers. The caller must pass an object not yet in the list and leave room for it,
// as the first write is unchecked. Returns the last object of the chain, or obj itself when
// nothing hangs on it.
int startPos_AddObjToList(tStartPosEval *h, int obj, int *count)
{
    h->Order[(*count)++] = obj;
    int last = obj;
    if (obj < 0) return last;
    tStartPosTrfObj *recs = recsOf(h);
    int cur = obj;
    // Order has nTrfObj + 1 entries; the test on count keeps the trailers from being written past
    // its end.
    for (int step = 0; step < h->nTrfObj && *count <= h->nTrfObj; step++) {
        // No message function is passed, since traffic_LinkTrailers makes the same lookup with
        // LogErrF.
        const int t = startPos_traffic_GetTrailerId(h->Inf, recs, cur, h->nTrfObj, nullptr);
        // A trailer without a lead, because it moves freely or failed in the linking, ends the
        // chain. It gets its own turn in startPos_GetSortedObjList, which passes over only
        // trailers that have a lead.
        if (t < 0 || !recs[t].Lead) break;
        if (!inOrder(h, *count, t)) h->Order[(*count)++] = t;
        last = cur = t;
    }
    return last;
}

// Fills Order with the ego vehicle (-1) and the N objects so that a referenced object stands
// before those referring to it. Objects without a reference, or whose target is already listed, go
// in at once; the others wait in pending. Example with N = 3, where 0 refers to 1, 1 to 2, and 2
// and the ego to nothing: the first loop gives -1, 2; the first pass over pending adds 1, the
// second adds 0, so the order is -1, 2, 1, 0.
int startPos_GetSortedObjList(tStartPosEval *h, int *refsEgo)
{
    const int N = h->nTrfObj;
    tStartPosTrfObj *recs = recsOf(h);
    // An order from an earlier call is released first, so the function can run again on the same
    // handle.
    free(h->Order);
    h->Order = static_cast<int *>(calloc(N + 1, sizeof(int)));
    if (!h->Order) {
        TrfStartPosLogF(h->LogErrF, "Traffic start positions failed to allocate memory\n");
        return -1;
    }
    if (refsEgo) *refsEgo = 0;
    int count = 0;
    std::vector<std::pair<int, int>> pending; // (object, referenced object)
    const char *const Fail = "Initial placement of objects not possible due to references of relative positions";
    for (int obj = -1; obj < N; obj++) {
        // Trailers with a lead get no turn of their own; startPos_AddObjToList brings them in
        // behind what pulls them.
        if (obj >= 0 && recs[obj].ObjClass == TrfCls_Trailer && recs[obj].Lead) continue;
        char prefix[32], label[32];
        if (obj < 0) snprintf(prefix, sizeof prefix, "Vehicle."), snprintf(label, sizeof label, "Vehicle StartPos");
        else trafficSPPrefix(obj, prefix, label);
        int nValues = 0, objId = -1, kind = obj < 0 ? PosKind_Route : -1;
        const char *ref = nullptr;
        // A negative result ends the sorting even with ContinueOnError, unlike an unknown
        // reference name below.
        if (trafficObj_GetStartPosition_KindObjId(h->Inf, h->Road, &nValues, &objId, &kind, h->LogWarnF, prefix, label,
                                                  &ref, obj < 0) < 0)
            return -1;
        if (!ref || !*ref) {
            startPos_AddObjToList(h, obj, &count);
            continue;
        }
        int target;
        // The ego's trailers have no entry of their own in Order, so a reference to "Trailer"
        // waits for the ego entry as one to "Ego" does.
        if (strcmp(ref, "Ego") == 0 || strcmp(ref, "Trailer") == 0) {
            if (refsEgo) *refsEgo = 1;
            if (kind == PosKind_RelativeRoute) h->EgoRouteNeeded = 1;
            target = -1;
        } else {
            // -1 already stands for the ego, so -2 marks a target not found yet. Of several
            // objects with the same name the first one is taken.
            target = -2;
            for (int i = 0; i < N && target == -2; i++)
                if (strcmp(recs[i].Name, ref) == 0) target = i;
            if (target == -2) {
                TrfStartPosLogF(h->LogErrF, "%s: Invalid reference entity for relative position", label);
                if (!h->ContinueOnError) return -1;
                // The failed object is still listed, so that the count can reach N + 1; its Failed
                // flag makes the placement pass over it.
                startPos_AddObjToList(h, obj, &count);
                markFailed(h, obj);
                continue;
            }
            if (kind == PosKind_RelativeRoute) recs[target].RefByRelRoute = 1;
        }
        if (inOrder(h, count, target)) {
            startPos_AddObjToList(h, obj, &count);
            continue;
        }
        // The place in pending affects only how many passes are needed and the sequence within
        // them. Correctness rests on the loop below, which lists an entry only once its target is
        // listed.
        auto at = pending.end();
        for (auto it = pending.begin(); it != pending.end(); ++it) {
            if (it->first == target) {
                at = it;
                break;
            }
            if (it->second == obj) {
                at = it + 1;
                break;
            }
        }
        pending.insert(at, {obj, target});
    }
    // Each pass lists at least one waiting object or is the last. A pass that adds nothing while
    // entries are missing means that the references form a ring, such as 0 to 1 and 1 to 0, or
    // depend on one.
    while (count < N + 1) {
        bool added = false;
        for (auto it = pending.begin(); it != pending.end();) {
            if (inOrder(h, count, it->second)) {
                startPos_AddObjToList(h, it->first, &count);
                it = pending.erase(it);
                added = true;
            } else {
                ++it;
            }
        }
        if (added && count < N + 1) continue;
        if (count >= N + 1) break;
        TrfStartPosLogF(h->LogErrF, "%s", Fail);
        if (!h->ContinueOnError) return -1;
        // What is left cannot be placed: every pending object goes to the end, failed.
        for (const auto &p : pending) {
            // The call may add several entries, the object and its trailers, so everything from
            // the old count on is marked failed.
            const int from = count;
            startPos_AddObjToList(h, p.first, &count);
            for (int i = from; i < count; i++) markFailed(h, h->Order[i]);
        }
        pending.clear();
        break;
    }
    return 0;
}

// Creates the evaluation handle that suits the routing kind: a path curve evaluation for Kind 3,
// otherwise a road evaluation, with the route bound for Kind 0 only. Kind 1 is refused. *handle is
// NULL after every failure; after success the caller owns it and gives it back through
// startPos_ReleaseEvalHandle.
int startPos_NewRoadEvalHandle(tRoadInst *road, const tStartPosRouting *routing, const char *label, int mode,
                               int routeId, void **handle, tStartPosLogFunc errF)
{
    (void)routeId;
    *handle = nullptr;
    if (routing->Kind == 1) {
        TrfStartPosLogF(errF, "%s: Failed to get route eval handle of route %d\n", label, routing->RouteObjId);
        return -1;
    }
    if (routing->Kind == 3) {
        tRoadPathCurveEvalHdl c = RoadNewRoadPathCurveEval(road, mode, label);
        if (!c) {
            TrfStartPosLogF(errF, "%s: Failed to get custom path eval handle\n", label);
            return -1;
        }
        *handle = c;
        return 0;
    }
    tRoadEvalHdl e = RoadNewRoadEval(road, mode, 519, label);
    if (!e) {
        TrfStartPosLogF(errF, "%s: Failed to get road handle\n", label);
        return -1;
    }
    // The handle exists already when the binding fails, so it must be deleted here; the caller
    // receives only NULL.
    if (routing->Kind == 0 && RoadEvalSetRouteByObjId(e, routing->RouteObjId, 1) != 0) {
        TrfStartPosLogF(errF, "%s: Failed to select route %d\n", label, routing->RouteObjId);
        RoadDeleteRoadEval(e);
        return -1;
    }
    *handle = e;
    return 0;
}

// EvalHdl carries no type, so Routing.Kind decides which delete function fits. Kind must therefore
// not change between the creation of the handle and this call. A second call does nothing, because
// the pointer is cleared.
void startPos_ReleaseEvalHandle(tStartPosTrfObj *rec)
{
    if (!rec->EvalHdl) return;
    if (rec->Routing.Kind == 3) RoadDeleteRoadPathCurveEval(static_cast<tRoadPathCurveEvalHdl>(rec->EvalHdl));
    else if (rec->Routing.Kind != 1) RoadDeleteRoadEval(static_cast<tRoadEvalHdl>(rec->EvalHdl));
    rec->EvalHdl = nullptr;
}

// Places one object: routing, evaluation handle, start position, then the pose on the road. The
// records of the objects it refers to, and the ego results, must already be computed, which the
// placement order provides. Returns 0 or -1 and leaves no handle in the record.
int trafficObj_GetRouteParamsCalcStartPosition(int nRecs, tInfo *inf, tRoadInst *road, tStartPosLogFunc errF,
                                               tStartPosLogFunc warnF, tStartPosLogFunc infoF, tStartPosCDFFunc cdf,
                                               int *randomFlag, tStartPosTrfObj *rec, tStartPosTrfObj *recs,
                                               const tStartPosVhclRes *ego, int fromStart, int egoFailed,
                                               int trailerFailed, const tStartPosTrailerRes *trailers,
                                               const tStartPosVhclGeom *egoGeom, const tStartPosTrailerGeom *trailerGeom)
{
    char label[32];
    trafficSPPrefix(rec->Index, nullptr, label);
    // Must come first, since both the choice of handle and the route binding read rec->Routing.
    if (trafficObj_GetRouteInfo(inf, road, rec, errF, warnF, fromStart) != 0) return -1;
    int mode;
    // The evaluation mode depends on how the object moves. Because Frozen is inherited from the
    // lead, a movable trailer behind a frozen vehicle takes the last branch. That branch compares
    // ObjClass by order, so a new class value placed before or after TrfCls_Motorcycle lands on a
    // different side.
    if (rec->MotionKind == TrfMK_Pedestrian || rec->MotionKind == TrfMK_Ball) mode = 1;
    else if (rec->ObjKind == TrfOK_Movable && !rec->Frozen) mode = 34;
    else mode = rec->ObjClass <= TrfCls_Motorcycle ? 160 : 1;
    if (startPos_NewRoadEvalHandle(road, &rec->Routing, label, mode, rec->Routing.RouteId, &rec->EvalHdl, errF) != 0)
        return -1;
    // From here on failures only leave rv at -1 instead of returning, so that the handle is
    // released on every path.
    int rv = -1;
    if (trafficObj_GetStartPosition(inf, road, rec, errF, warnF, infoF, cdf, randomFlag, nullptr, nullptr, nullptr,
                                    nullptr, recs, nRecs, ego, egoFailed, trailerFailed, trailers, egoGeom,
                                    trailerGeom) != 0)
        TrfStartPosLogF(errF, "Can't get start position of traffic object %d\n", rec->Index);
    else if (trafficObj_GetPosOnRoad_Start(road, rec, errF, warnF) == 0)
        rv = 0;
    startPos_ReleaseEvalHandle(rec);
    return rv;
}

// Goes through Order once and places the ego and the objects. Without ContinueOnError the first
// failure ends it with AllDone still 0; otherwise the failed object is marked and the rest goes
// on.
int startPos_CalcAllStartPositions(tStartPosEval *h, int *randomFlag, int egoMode, int egoNeeded,
                                   const char *projectDir, const char *dataDir, const char *const *searchDirs)
{
    (void)searchDirs;
    int dummy = 0;
    if (!randomFlag) randomFlag = &dummy;
    tStartPosTrfObj *recs = recsOf(h);
    // Order has one entry more than there are objects, the ego's, hence the <=.
    for (int i = 0; i <= h->nTrfObj && h->Order; i++) {
        const int obj = h->Order[i];
        if (obj < 0) {
            // The ego is computed only when asked for and not done before. EgoDone is also set
            // after a tolerated failure, so it is not tried again.
            if (!h->EgoDone && egoNeeded && !h->EgoFailed) {
                if (ego_VehicleStartPos(h, randomFlag, egoMode, projectDir, dataDir) < 0) {
                    if (!h->ContinueOnError) return -1;
                    h->EgoFailed = 1;
                    // The ego's trailers are placed with it, so they fail too; objects placed
                    // relative to the trailer learn of it through TrailerSlot[0].Failed.
                    for (tStartPosTrailerSlot &s : h->TrailerSlot) s.Failed = 1;
                }
                h->EgoDone = 1;
            }
            continue;
        }
        // With AllDone set, a repeated call leaves the objects as they are but can still compute
        // an ego that was not needed the first time.
        if (h->AllDone || recs[obj].Failed) continue;
        if (trafficObj_GetRouteParamsCalcStartPosition(h->nTrfObj, h->Inf, h->Road, h->LogErrF, h->LogWarnF, h->LogF,
                                                       h->GetIndexFromCDF, randomFlag, &recs[obj], recs, &h->VhclRes,
                                                       h->RoutingFromStart, h->EgoFailed, h->TrailerSlot[0].Failed,
                                                       h->TrailerRes, &h->VhclGeom, &h->TrailerGeom[0]) != 0) {
            if (!h->ContinueOnError) return -1;
            recs[obj].Failed = 1;
        }
    }
    h->AllDone = 1;
    return 0;
}

// Copies the records into the caller's flat start records, at most the smaller of the two counts;
// further output entries stay untouched. Several pairs of arrays are packed into one output array,
// the second part at a fixed offset.
void traffic_AssignStartPositionInterfaceValues(int n, const tStartPosTrfObj *recs, int nOut, tTrfObjStartRec *out)
{
    for (int i = 0; i < std::min(n, nOut); i++) {
        const tStartPosTrfObj &r = recs[i];
        tTrfObjStartRec &o = out[i];
        memcpy(o.Fr1Pos, r.Fr1Pos, sizeof o.Fr1Pos);
        memcpy(o.StartRot, r.StartRot, sizeof o.StartRot);
        o.StartS = r.StartS, o.StartT = r.StartT;
        memcpy(o.GlobRotMat, r.GlobRotMat, sizeof o.GlobRotMat);
        memcpy(o.StartRotMat, r.StartRotMat, sizeof o.StartRotMat);
        memcpy(o.RoadRotMat, r.RoadRotMat, sizeof o.RoadRotMat);
        memcpy(o.FrameAxes, r.FrameAxes, sizeof r.FrameAxes);
        memcpy(o.FrameAxes + 9, r.BaseAxes, sizeof r.BaseAxes);
        memcpy(o.CoMPos, r.CoMPos, sizeof r.CoMPos);
        memcpy(o.CoMPos + 3, r.FrontHitchPos, sizeof r.FrontHitchPos);
        o.RoutingKind = r.Routing.Kind, o.RouteId = r.Routing.RouteId, o.RouteObjId = r.Routing.RouteObjId;
        o.ContMode = r.Routing.ContMode;
        o.nPaths = std::min<int>(r.Routing.nPaths, StartPos_nPathMax);
        memcpy(o.PathObjId, r.Routing.PathObjId, sizeof o.PathObjId);
        // With room for 10 paths, the ends fill PathValues 0 .. 9 and the lengths 10 .. 19,
        // whatever nPaths is: path 2 has its end at index 2 and its length at 12.
        memcpy(o.PathValues, r.Routing.PathEnd, sizeof r.Routing.PathEnd);
        memcpy(o.PathValues + StartPos_nPathMax, r.Routing.PathLen, sizeof r.Routing.PathLen);
        o.RoadRes = r.RoadRes;
    }
}

// The flags on the handle let repeated calls skip finished stages: preparation, order, placement.
// A call on a finished handle only copies the results again, with RandomFlag 0 since no choice was
// made in it.
int Traffic_CalcStartPosExt(tStartPosEval *h, tTrfStartPosExtReq *req)
{
    if (!h || !req || !req->Out || !h->Inf || !h->Road) return -1;
    req->RandomFlag = 0;
    if (!h->TrafficReady &&
        traffic_Initialize(h, req->ProjectDir, req->DataDir, req->Templates, nullptr, nullptr) != 0)
        return -1;
    // Stays 1 when the order comes from an earlier call, whose answer about references to the ego
    // is not kept; the ego is then placed in any case.
    int egoNeeded = 1;
    if (!h->OrderDone) {
        if (startPos_GetSortedObjList(h, &egoNeeded) != 0) return -1;
        h->OrderDone = 1;
    }
    if (!h->AllDone &&
        startPos_CalcAllStartPositions(h, &req->RandomFlag, 0, egoNeeded, req->ProjectDir, req->DataDir, nullptr) != 0)
        return -1;
    traffic_AssignStartPositionInterfaceValues(h->nTrfObj, recsOf(h), req->nRecs, req->Out);
    return 0;
}

namespace {

// The poses of the objects placed on a handle of their own.
struct Preview {
    // The handle lives as long as the Preview, so results must be copied out before it goes out of
    // scope.
    tStartPosEval *h = StartPos_NewStartPosEval();
    ~Preview() { StartPos_DeleteStartPosEval(h); }
    // Prepares, sorts and places on the private handle, in this order. LogF is left NULL, so plain
    // information texts are swallowed. With egoFixed 0 the ego is computed only if some object
    // refers to it.
    int run(tInfo *inf, tRoadInst *road, const tTrfStartReq *req, int egoFixed, int continueOnError)
    {
        if (!h) return -1;
        StartPos_Set_Road(h, road);
        StartPos_Set_Inf(h, inf);
        h->LogErrF = req->LogErrF, h->LogWarnF = req->LogWarnF;
        h->IsMM = req->IsMM;
        h->RoutingFromStart = 1;
        h->ContinueOnError = continueOnError;
        if (traffic_Initialize(h, req->ProjectDir, req->DataDir, nullptr, nullptr, req->SearchDirs) != 0) return -1;
        int refsEgo = 0;
        if (startPos_GetSortedObjList(h, &refsEgo) != 0) return -1;
        h->OrderDone = 1;
        int randomFlag = 0;
        return startPos_CalcAllStartPositions(h, &randomFlag, 0, egoFixed ? 1 : refsEgo, req->ProjectDir, req->DataDir,
                                              req->SearchDirs);
    }
    // Without force, every record is copied, with its hitch. With force, only the failure flag
    // and, for objects that did not fail, the pose are written; a failed object's pose and every
    // hitch field keep what the caller had there.
    void out(const tTrfStartReq *req, bool force)
    {
        const tStartPosTrfObj *recs = recsOf(h);
        for (int i = 0; i < std::min(h->nTrfObj, req->nOut); i++) {
            const tStartPosTrfObj &r = recs[i];
            tTrfStartOut &o = req->Out[i];
            o.Number = r.Index;
            if (force) o.Failed = r.Failed;
            if (force && r.Failed) continue;
            memcpy(o.Pos, r.Fr1Pos, sizeof o.Pos);
            anglesOf(r.GlobRotMat, o.Rot);
            if (force) continue;
            o.HasHitch = r.AnimateHitch && r.ObjClass != TrfCls_Truck && r.ObjClass != TrfCls_Truck_Semi &&
                         r.ObjClass != TrfCls_Trailer;
            // From the centre of mass back along the object's x axis and up along its z axis. For
            // a level object facing along x with the centre of mass at x = 10, CoM2RearHitch 2.5,
            // RearHitchZ 0.5 and FrameHeight 0.3, the hitch is at x = 7.5 and 0.2 above the centre
            // of mass.
            if (o.HasHitch)
                for (int k = 0; k < 3; k++)
                    o.HitchPos[k] = r.CoMPos[k] - r.CoM2RearHitch * r.AxisX[k] + (r.RearHitchZ - r.FrameHeight) * r.AxisZ[k];
        }
    }
};

void copyPose(tTrfEgoSlot &s, const double pos[3], const double rot[3])
{
    memcpy(s.Pos, pos, sizeof s.Pos);
    memcpy(s.Rot, rot, sizeof s.Rot);
}

} // namespace

// Stops at the first failure, and Out is written only when everything was placed.
int Traffic_CalcStartPos(tInfo *inf, tRoadInst *road, tTrfStartReq *req)
{
    if (!inf || !road || !req || !req->Out) return -1;
    Preview p;
    if (p.run(inf, road, req, 0, 0) != 0) return -1;
    p.out(req, false);
    return 0;
}

// Like Traffic_CalcStartPos, but the ego is always placed and its pose and trailers are reported
// too. egoOut may be NULL. Here a slot's Flag is 1 for a usable trailer, the reverse of
// TrafficEgo_ForceCalcStartPos.
int TrafficEgo_CalcStartPos(tInfo *inf, tRoadInst *road, tTrfStartReq *req, tTrfEgoStartOut *egoOut)
{
    if (!inf || !road || !req || !req->Out) return -1;
    Preview p;
    if (p.run(inf, road, req, 1, 0) != 0) return -1;
    p.out(req, false);
    if (egoOut) {
        tStartPosEval *h = p.h;
        memcpy(egoOut->Pos, h->VhclRes.Pos, sizeof egoOut->Pos);
        anglesOf(h->VhclRes.RotMat, egoOut->Rot);
        bool prevReported = true;
        for (int i = 0; i < StartPos_nTrailerMax; i++) {
            tTrfEgoSlot &s = egoOut->Trailer[i];
            const bool ok = h->TrailerGeom[i].Present && !h->TrailerSlot[i].Failed;
            s = tTrfEgoSlot{};
            s.Flag = ok;
            // A pose is filled in only for the first trailer or one whose predecessor is usable;
            // otherwise the slot keeps the values of its reset.
            if (ok && (i == 0 || prevReported)) {
                double rot[3];
                anglesOf(h->TrailerRes[i].RotMat, rot);
                copyPose(s, h->TrailerRes[i].Pos, rot);
            }
            prevReported = ok;
        }
        egoOut->First = egoOut->Trailer[0];
        egoOut->Second = egoOut->Trailer[1];
    }
    return 0;
}

// Continues past failures and reports them one by one, so Out is filled even when the return value
// is not 0. In this function a slot's Flag of 1 means failed.
int TrafficEgo_ForceCalcStartPos(tInfo *inf, tRoadInst *road, tTrfStartForceReq *req)
{
    if (!inf || !road || !req || !req->Req.Out) return -1;
    Preview p;
    // Preset to failed, so trailers that the loop below never reaches, being absent or behind a
    // failed one, keep 1.
    for (tTrfEgoSlot &s : req->Ego.Trailer) s.Flag = 1;
    req->Ego.First.Flag = req->Ego.Second.Flag = 1;
    const int rv = p.run(inf, road, &req->Req, 1, 1);
    p.out(&req->Req, true);
    tStartPosEval *h = p.h;
    req->EgoFailed = h->EgoFailed || rv != 0;
    if (!req->EgoFailed) {
        memcpy(req->Ego.Pos, h->VhclRes.Pos, sizeof req->Ego.Pos);
        anglesOf(h->VhclRes.RotMat, req->Ego.Rot);
        for (int i = 0; i < StartPos_nTrailerMax && h->TrailerGeom[i].Present; i++) {
            tTrfEgoSlot &s = req->Ego.Trailer[i];
            s.Flag = h->TrailerSlot[i].Failed;
            // A trailer hangs on the one before it, so the first failure ends the list. First and
            // Second are copied only after a success and otherwise keep their preset 1.
            if (s.Flag) break;
            copyPose(s, h->TrailerRes[i].Pos, h->TrailerRes[i].Rot);
            if (i < 2) (i == 0 ? req->Ego.First : req->Ego.Second) = s;
        }
    }
    return rv;
}
