// The ego vehicle's start: the start position of the test run (a kind with its numbers and an
// orientation), the reference point it locates, the routing (a given route, a path list that
// follows lanes or paths and may become a new route, or none), the road coordinates and heading
// on the route, path list or link, the global pose with its rotation matrix and hitch, and the
// trailers behind it.
#include "driver/startpos/StartPosition.h"
#include "driver/startpos/StartPosition_Traffic.h"

#include "core/rt/InfoUtils.h"
#include "infofile/Info.h"
#include "road/Road.h"
#include "road/eval/RoadBuilder.h"
#include "road/network/RoadDrvPath.h"
#include "road/eval/RoadEval.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadLink.h"
#include "road/core/RoadObject.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char *Label = "Vehicle StartPos";

// Start-position kinds.
enum {
    // These values are written to and read from tPositionDesc::Kind, and ego_GetRelativeStartPos
    // compares that same field with PosKind_RelativeRoute. The order of the names must therefore
    // agree with the PosKind_ numbering.
    SK_Global = 0, SK_RelativeGlobal, SK_RelativeObject, SK_Link, SK_RelativeLink, SK_Lane,
    SK_RelativeLane, SK_Route, SK_RoutePathway, SK_RelativeRoute, SK_Path, SK_CustomPath,
    SK_RelativePath
};
// Orientation types.
enum { OT_Relative = 0, OT_RelativeRef = 1, OT_Absolute = 2 };

// Keeps the start in two forms: kind, objId and v for the switches over the kinds, and the whole
// description for the position computation. Without further input it stands for a route start at s
// = 0, t = 0.
struct StartRequest {
    int kind = SK_Route;
    int objId = -1;
    double v[3] = {0, 0, 0}; // s t, or x y z
    int orient = OT_Relative;
    double yaw = 0;
    std::string refName;
    bool hasRef = false;
    tPositionDesc desc;       // the whole start position, as the position computation takes it
    // Held by value beside desc so that descAt can point desc.Orient at storage that lives as long
    // as the request.
    tOrientationDesc orientation{};
};

// For these kinds the three numbers are offsets from another entity. readRequest takes them from
// desc.Delta, and referenceEntity has to complete the description before a point can be computed.
bool isRelative(int kind)
{
    return kind == SK_RelativeGlobal || kind == SK_RelativeObject || kind == SK_RelativeLink ||
           kind == SK_RelativeLane || kind == SK_RelativeRoute || kind == SK_RelativePath;
}

// A numeric key: 0 when absent, empty or a comment, or no number as a whole (the maneuver's own
// reader of the key refuses that by key and file).
double numKey(tInfo *inf, const char *key)
{
    double v = 0;
    return iTextNumber(iValueText(inf, key), &v) == 1 ? v : 0;
}

// Codes are 0 for Fr1, 1 for CoM and 2 for RearAxle. The comparison is case-sensitive, and a text
// that matches neither name counts as Fr1, just like a missing key.
int refPointCode(tInfo *inf, const char *key)
{
    const char *v = iGetStrOpt(inf, key, "Fr1");
    if (std::strcmp(v, "CoM") == 0) return 1;
    if (std::strcmp(v, "RearAxle") == 0) return 2;
    return 0;
}

// Working state of one start computation. The steps build on each other: readRequest,
// referenceEntity for relative kinds, routing, pose, trailers. Results go straight into h; of the
// pointers held here, eval alone is owned and released by the destructor.
struct Ego {
    tStartPosEval *h = nullptr;
    tRoadInst *road = nullptr;
    tInfo *inf = nullptr;
    tStartPosLogFunc err = nullptr, warn = nullptr, info = nullptr;
    // Set to 1 wherever a weighted choice is drawn, so the caller can tell that the result
    // depended on a draw. It must point to an int whenever h->GetIndexFromCDF is set.
    int *randomFlag = nullptr;
    // The road-evaluation handle of the whole computation; a route start binds its route to it
    // with t counted from the route's driving path.
    tRoadEval *eval = nullptr;
    // Filled by readRequest; for relative kinds referenceEntity then adds the reference's data to
    // req.desc.
    StartRequest req;
    // One of the codes of refPointCode. Anything but 0 makes pose work in two rounds: first the
    // located point, then Fr1.
    int refPnt = 0;
    double d = 0; // longitudinal offset of the reference point from Fr1 [m]
    // Wheel base plus overhangs. extend uses it to ignore branches that the vehicle would already
    // cover or have passed at its start.
    double length = 0;
    // How the routing continues: 0 not at all, 1 along paths, 2 along lanes. pose copies it into
    // the result.
    int contMode = 0;
    // Empty for a start on a route or on a bare link. newRoute clears it once the route exists,
    // because evalPose and pose take a non-empty list without a route as a start on paths.
    std::vector<int> paths; // path list of a start without route

    Ego() = default;
    // A copy would hold the same eval, and both destructors would then delete it.
    Ego(const Ego &) = delete;
    Ego &operator=(const Ego &) = delete;
    ~Ego() { RoadDeleteRoadEval(eval); }

    // Shared by all steps: routing fills in the road coordinates, pose reads them back, and the
    // trailers read the finished pose.
    tStartPosVhclRes &res() { return h->VhclRes; }

    // The start position as the position computation takes it, at s.
    tPositionDesc descAt(double s)
    {
        // This local d hides the member d, the reference point offset. The returned description
        // points into req, so it is valid as long as this object and its request stay unchanged.
        tPositionDesc d = req.desc;
        d.Orient = &req.orientation;
        d.s = s;
        return d;
    }

    // The orientation's yaw relative to the road frame at the start position at s (a route
    // start on the route bound to the handle, a link start on its link); 0 or -1.
    int relativeYaw(double s, double *yaw)
    {
        // For a route start, eval must already be bound to the route, so startOnRoute binds it
        // before it calls this.
        const tPositionDesc d = descAt(s);
        double rel[9];
        // rel is a 3x3 matrix stored row by row, so rel[0] and rel[3] are the x and y parts of the
        // turned x axis. A quarter turn to the left gives rel[0] = 0 and rel[3] = 1, hence
        // atan2(1, 0) = 1.571.
        if (Position_Calc(road, &eval, &d, nullptr, nullptr, nullptr, nullptr, err, nullptr, nullptr, rel) != 0)
            return -1;
        *yaw = std::atan2(rel[3], rel[0]);
        return 0;
    }

    // Point and yaw of a relative start; 0 or -1.
    int relativePoint(double pos[3], double *yaw)
    {
        // The computation runs on an evaluation handle of its own, so a route already bound to
        // eval stays bound. Its different failure codes all become -1 here.
        const tPositionDesc d = descAt(req.desc.s);
        return ego_GetRelativeStartPos(road, Label, &d, err, pos, yaw, nullptr, nullptr) == 0 ? 0 : -1;
    }

    // ---- the start position of the test run ----

    int readRequest()
    {
        req = StartRequest{};
        tOrientationDesc o{};
        tPositionDesc desc;
        // The kind is preset before reading, so a start that names no kind goes in as a route
        // start.
        desc.Kind = SK_Route;
        desc.Orient = &o;
        const char *ref = nullptr;
        if (const int rv = StartPos_GetPosition_Params(inf, road, nullptr, err, warn, info, &desc, Label, "Vehicle.",
                                                       &ref, nullptr, 1, 0))
            return rv;
        req.kind = desc.Kind;
        req.objId = desc.ObjId;
        // The source of the three numbers depends on the kind: an absolute point, an offset, or
        // else the road coordinates. A link start at s = 25, t = -1.5 ends up as v = {25, -1.5,
        // 0}.
        const double *v = req.kind == SK_Global ? desc.Pos : isRelative(req.kind) ? desc.Delta : nullptr;
        for (int i = 0; i < 3; i++) req.v[i] = v ? v[i] : i == 0 ? desc.s : i == 1 ? desc.t : 0;
        req.orient = o.Type;
        req.yaw = o.Yaw;
        req.desc = desc;
        // The pointer refers to the local o, which ends with this call.
        req.desc.Orient = nullptr; // set to req.orientation where the description is used
        req.orientation = o;
        // hasRef keeps a missing reference apart from one whose name is an empty text.
        if (ref) req.refName = ref, req.hasRef = true;
        return 0;
    }

    // A relative start is measured from another object, placed before the ego vehicle (the
    // placement in reference order): its pose, and for the road kinds its route or paths, go
    // into the start position. The ego vehicle cannot refer to itself or its own trailer.
    int referenceEntity(int refPoint)
    {
        // The reference's data is written into req.desc, which descAt copies, so this has to run
        // before the first relativePoint or startPathOf of a relative start.
        if (!req.hasRef) {
            TrfStartPosLogF(err, "%s: Missing reference entity information for relative position", Label);
            return -1;
        }
        if (req.refName == "Ego" || req.refName == "Trailer") {
            TrfStartPosLogF(err, "%s: Invalid reference entity for relative position", Label);
            return -1;
        }
        return trafficObj_GetReferenceEntity_Params(req.refName.c_str(), Label, err, nullptr, &req.desc,
                                                    static_cast<tStartPosTrfObj *>(h->TrfObj), h->nTrfObj,
                                                    &h->VhclRes, h->TrailerRes, h->EgoFailed,
                                                    h->TrailerSlot[0].Failed, refPoint, &h->VhclGeom,
                                                    &h->TrailerGeom[0]) == 0
                   ? 0
                   : -1;
    }

    // ---- points of the start kinds ----

    static double heading(const tStartPosFrame &f) { return std::atan2(f.T[1], f.T[0]); }

    // Point and road heading at (s, t) of a link; 0, -1 or -3.
    int linkPoint(int link, double s, double t, tStartPosFrame &f)
    {
        // Failures are kept apart by code: -3 for an unknown link or a point that cannot be
        // evaluated, -1 for an s off the link. The limits themselves are accepted: on a link of
        // 100 m both s = 0 and s = 100 pass.
        tRoadLinkInfo li;
        if (RoadGetLinkInfo(road, link, &li) != 0) {
            TrfStartPosLogF(err, "%s: Invalid link object Id (%d).\n", Label, link);
            return -3;
        }
        if (s > li.Length) {
            TrfStartPosLogF(err, "Start position s=%.2f m out of %s %d (max. %.2f m).\n", s, "link", link, li.Length);
            return -1;
        }
        if (s < 0) {
            TrfStartPosLogF(err, "Start position s=%.2f m out of %s %d.\n", s, "link", link);
            return -1;
        }
        return startPos_LinkFrame(eval, road, link, s, t, &f) == 0 ? 0 : -3;
    }

    // Point and road heading at (s, t) of a lane (its lane path); 0 or -3.
    int lanePoint(int lane, double s, double t, tStartPosFrame &f)
    {
        // Unlike linkPoint, this answers an s outside the range with -3 as well, so callers cannot
        // tell that case from an unknown lane.
        if (RoadGetObjectType(road, lane) != ROAD_OT_LANE) {
            TrfStartPosLogF(err, "%s: Invalid lane object Id (%d).\n", Label, lane);
            return -3;
        }
        // A lane without a lane path gives a negative id. It is not looked up, and the call ends
        // with -3 without a message of its own.
        const int lp = RoadLaneGetLanePathObjId(road, lane);
        const tRoadPath *p = lp >= 0 ? RoadGetRoadPathByObjId(road, lp) : nullptr;
        if (!p) return -3;
        // The limit for a lane is lengthRef of its lane path, whereas pathPoint measures against
        // length.
        if (s > p->lengthRef) {
            TrfStartPosLogF(err, "Start position s=%.2f m out of %s %d (max. %.2f m).\n", s, "lane", lane, p->lengthRef);
            return -3;
        }
        if (s < 0) {
            TrfStartPosLogF(err, "Start position s=%.2f m out of %s %d.\n", s, "lane", lane);
            return -3;
        }
        if (startPos_PathFrame(eval, road, lp, s, t, &f) != 0) {
            TrfStartPosLogF(err, "%s: Invalid start position s=%.2f m, t=%.2f m in lane %d.\n", Label, s, t, lane);
            return -3;
        }
        return 0;
    }

    // Point and direction at (s, t) of a path; 0 or the code given for failures.
    int pathPoint(int path, double s, double t, tStartPosFrame &f, int code)
    {
        // The caller passes the failure code so that it fits its own return values. A missing
        // path, an s outside the range and a failed evaluation all give that same code.
        const tRoadPath *p = RoadGetRoadPathByObjId(road, path);
        if (!p) {
            TrfStartPosLogF(err, "%s: Invalid path ObjId %d", Label, path);
            return code;
        }
        if (s > p->length) {
            TrfStartPosLogF(err, "Start position s=%.2f m out of %s %d (max. %.2f m).\n", s, "path", path, p->length);
            return code;
        }
        if (s < 0) {
            TrfStartPosLogF(err, "Start position s=%.2f m out of %s %d.\n", s, "path", path);
            return code;
        }
        return startPos_PathFrame(eval, road, path, s, t, &f) == 0 ? 0 : code;
    }

    // The orientation's yaw relative to the road direction roadHeading, or absolute.
    double startYaw(double roadHeading) const
    {
        // Both relative orientation types are treated alike. With a road heading of 1.57, a yaw of
        // 0.10 gives 1.67, while as an absolute yaw it stays 0.10. The sum is not wrapped to ±pi,
        // which does no harm as headings are used through cos and sin.
        return req.orient == OT_Absolute ? req.yaw : req.yaw + roadHeading;
    }

    // ---- start on a route ----

    // (s, t) on route r and the heading relative to it of a start not given on the route.
    int startOnRouteOther(int r, int routeIdx, double st[2], double *hdg)
    {
        // Works in two stages: the switch turns the start into a global point and a global yaw,
        // checking for links and paths that they belong to the route. The point is then projected
        // onto the route bound to eval, so startOnRoute must have bound it first.
        tStartPosFrame f;
        double yaw;
        switch (req.kind) {
        case SK_Link: {
            const int link = req.objId;
            tRoadRouteLink *list = nullptr;
            // The list is allocated for the caller, hence the free below before the result is
            // judged.
            const int n = RoadRouteGetLinkList(road, routeIdx, &list);
            if (n < 0) return -3;
            bool on = false;
            for (int i = 0; i < n; i++) on = on || list[i].linkInfo.LinkId == link;
            free(list);
            if (!on) {
                TrfStartPosLogF(err, "%s: Link with ObjId %d not on Route %d (ObjId %d).", Label, link, routeIdx, r);
                return -1;
            }
            if (const int rv = linkPoint(link, req.v[0], req.v[1], f)) return rv;
            yaw = startYaw(heading(f));
            break;
        }
        case SK_Global:
            f.Pos[0] = req.v[0], f.Pos[1] = req.v[1], f.Pos[2] = req.v[2];
            // A global start has no road direction of its own to add to, so the yaw is taken as
            // global whatever the orientation type says.
            yaw = req.yaw;
            break;
        case SK_Lane:
            if (const int rv = lanePoint(req.objId, req.v[0], req.v[1], f)) return rv;
            yaw = startYaw(heading(f));
            break;
        case SK_Path: {
            if (const int rv = pathPoint(req.objId, req.v[0], req.v[1], f, -3)) return rv;
            int parentType = -1;
            const int parent = RoadGetParentObjectId(road, req.objId, &parentType);
            const tRoadPath *p = RoadGetRoadPathByObjId(road, req.objId);
            // A path can sit below other objects, so membership is tested by its root, which is a
            // link or a junction. With a root of another type, on stays false and the start is
            // refused.
            const int root = p ? p->rootObjId : parent;
            bool on = false;
            if (RoadGetObjectType(road, root) == ROAD_OT_LINK) {
                tRoadRouteLink *list = nullptr;
                const int n = RoadRouteGetLinkList(road, routeIdx, &list);
                for (int i = 0; i < n; i++) on = on || list[i].linkInfo.LinkId == root;
                free(list);
            } else if (RoadGetObjectType(road, root) == ROAD_OT_JUNCTION) {
                // Junctions are kept in a list of their own beside the route's links, so a path
                // inside a junction has to be looked for here.
                tRoadRouteJunc *list = nullptr;
                const int n = RoadRouteGetJuncList(road, routeIdx, &list);
                for (int i = 0; i < n; i++) on = on || list[i].juncObjId == root;
                free(list);
            }
            if (!on) {
                TrfStartPosLogF(err, "%s: Path with ObjId %d not on Route %d (ObjId %d).", Label, req.objId, routeIdx, r);
                return -1;
            }
            yaw = startYaw(heading(f));
            break;
        }
        default:
            // The relative kinds arrive here; relativePoint already returns a global yaw.
            if (relativePoint(f.Pos, &yaw) != 0) return -1;
            break;
        }
        double s, t;
        tStartPosFrame fr;
        // The first call finds (s, t) of the point, the second the route's direction there, which
        // is needed to express the yaw relative to the route.
        if (startPos_RouteLocate(eval, f.Pos, 0, &s, &t) != 0 || startPos_RouteFrame(eval, road, s, t, &fr) != 0) {
            TrfStartPosLogF(err, "%s: Start position not on Route %d (ObjId %d).\n", Label, routeIdx, r);
            return -1;
        }
        // With a global yaw of 1.70 and a route heading of 1.57 the heading becomes 0.13. If the
        // route runs against the link the start was given on, a vehicle aligned with the link gets
        // a heading of about ±3.14.
        st[0] = s, st[1] = t;
        *hdg = yaw - heading(fr);
        return 0;
    }

    // Serves given routes and those made by newRoute. It records the route's ids, length and
    // closed state in the result, binds the route to eval and then sets StartS, StartT and
    // Heading. The result is 0 or a negative code, and parts of the result may already be filled
    // on failure.
    int startOnRoute(int r)
    {
        tStartPosVhclRes &R = res();
        R.Routing.RouteObjId = r;
        R.LinkObjId = -1;
        const int idx = RoadRouteObjIdGetRouteId(road, r);
        if (idx < 0) {
            TrfStartPosLogF(err, "%s: Route with ObjId %d returns error '%d'.\n", Label, r, idx);
            return idx;
        }
        R.Routing.RouteId = idx;
        const double len = RoadRouteObjGetLength(road, r);
        // A negative length is an error code, which is why the message prints it as such.
        if (len < 0) {
            TrfStartPosLogF(err, "%s: Route %d (ObjId %d) returns error '%g'", Label, idx, r, len);
            return -3;
        }
        R.RouteLength = len;
        // Routes shorter than 3 m are refused, whatever the start position is.
        if (len < 3.0) {
            TrfStartPosLogF(err, "%s: Route %d (ObjId %d) is too short (%.3fm)", Label, idx, r, len);
            return -1;
        }
        const int closed = RoadRouteObjClosed(road, r, nullptr, nullptr);
        if (closed < 0) {
            TrfStartPosLogF(err, "%s: Failed to check for closed circuit on Route %d (ObjId %d)", Label, idx, r);
            return closed;
        }
        R.RouteClosed = closed > 0;
        // Must come before the start position is worked out, since relativeYaw and
        // startOnRouteOther both read the route from eval.
        if (RoadEvalSetRouteByObjId(eval, r, 1) < 0) {
            TrfStartPosLogF(err, "%s: Failed to select Route %d (ObjId %d)", Label, idx, r);
            return -3;
        }
        double st[2], hdg;
        if (req.kind == SK_Route) {
            // A route start already carries route coordinates, so nothing is projected. A relative
            // yaw is the heading itself.
            st[0] = req.v[0], st[1] = req.v[1];
            hdg = req.yaw;
            // An absolute yaw relative to the road where the vehicle will stand: a start before
            // the route's beginning is corrected to it below.
            if (req.orient == OT_Absolute && relativeYaw(std::fmax(st[0], 0.0), &hdg) != 0) return -1;
        } else if (const int rv = startOnRouteOther(r, idx, st, &hdg)) {
            return rv;
        }
        R.StartS = st[0], R.StartT = st[1], R.Heading = hdg;
        // A start of -0.4 m becomes 0 when Fr1 is the reference point. For CoM and RearAxle,
        // StartS still belongs to that other point, and pose derives the value of Fr1 from it
        // later.
        if (refPnt == 0 && R.StartS < 0) {
            TrfStartPosLogF(warn, "%s: Corrected from %.3fm to 0.000m", Label, R.StartS);
            R.StartS = 0;
        }
        // Leaves 5 mm before the end of the route: on 100 m, s = 99.99 passes and s = 99.998 is
        // refused. Closed routes are held to the same limit.
        if (R.StartS > len - 0.005) {
            TrfStartPosLogF(err, "%s: No route at s=%gm (max. %.2fm)", Label, R.StartS, len);
            return -1;
        }
        return 0;
    }

    // ---- path list and new route ----

    // Where path b begins on path a (its successor list), or -1.
    double branchOff(const tRoadPath *a, int b) const
    {
        // The first entry for b counts. A return below 0 means that b does not follow a, which
        // newPathList uses to check neighbours in a given list.
        for (int i = 0; i < a->outList.count; i++)
            if (a->outList.entries[i].path && a->outList.entries[i].path->objId == b) return a->outList.entries[i].s;
        return -1;
    }
    // Where path a joins path b (b's predecessor list), or -1.
    double joinsAt(const tRoadPath *b, int a) const
    {
        for (int i = 0; i < b->inList.count; i++)
            if (b->inList.entries[i].path && b->inList.entries[i].path->objId == a) return b->inList.entries[i].s;
        return -1;
    }

    // The path the start lies on and s there, for a list without given paths.
    int startPathOf(int *path, double *s, int *laneId)
    {
        // Gives the path and the s along it, but checks neither that the path exists nor that s
        // lies on it; newPathList does both afterwards. laneId is set for lane kinds alone and
        // serves the wording of messages.
        tStartPosFrame f;
        int kind = req.kind;
        if (isRelative(kind)) {
            // The position computation gives the lane, path or route coordinates of a start
            // relative to another object; of the others only the point counts.
            double st[2];
            int id = -1;
            const tPositionDesc d = descAt(req.desc.s);
            if (ego_GetRelativeStartPos(road, Label, &d, err, f.Pos, nullptr, st, &id) != 0) return -1;
            switch (kind) {
            case SK_RelativeLane:
                *laneId = id;
                *path = RoadLaneGetLanePathObjId(road, id);
                *s = st[0];
                return *path >= 0 ? 0 : -1;
            case SK_RelativePath:
                *path = id;
                *s = st[0];
                return 0;
            case SK_RelativeRoute: {
                // This binds eval to the reference's route. The binding is temporary: newRoute
                // resets the handle, and startOnRoute then binds its own route.
                if (RoadEvalSetRouteByObjId(eval, id, 1) < 0) {
                    TrfStartPosLogF(err, "%s: Invalid route ObjId for position\n", Label);
                    return -1;
                }
                tStartPosFrame fr;
                double t;
                if (startPos_RouteFrame(eval, road, st[0], st[1], &fr) != 0) return -1;
                // The s along the route is not the s along the path, so the route point is turned
                // into a global point and located again on the path it lies on. A route s of 130
                // may be an s of 30 on that path.
                if (fr.PathObjId < 0 || startPos_PathLocate(eval, road, fr.PathObjId, fr.Pos, s, &t) != 0) return -3;
                *path = fr.PathObjId;
                return 0;
            }
            default:
                // f.Pos already holds the computed point, so the start continues as a global one.
                // req.kind keeps its relative value, which the switch below relies on.
                kind = SK_Global;
                break;
            }
        }
        switch (kind) {
        case SK_Global:
        case SK_Link: {
            if (kind == SK_Link) {
                if (const int rv = linkPoint(req.objId, req.v[0], req.v[1], f)) return rv;
            } else if (!isRelative(req.kind)) {
                // Skipped for relative starts, as req.v holds their offsets there and would
                // overwrite the point computed above.
                f.Pos[0] = req.v[0], f.Pos[1] = req.v[1], f.Pos[2] = req.v[2];
            }
            int link = -1, junc = -1;
            double st[2];
            // Afterwards either link holds the link under the point, or it is negative and junc
            // names the junction.
            if (startPos_PointOnRoad(road, f.Pos, &link, st, &junc) != 0) return -1;
            if (link < 0) {
                // On a junction: of its paths with traffic the one starting nearest the point;
                // several starting at the same distance (the paths of one arm's lane into the
                // junction) are drawn among by their weights, the first one kept without a draw.
                int *ids = nullptr;
                const int n = RoadPathGetPathObjIdsFromParent(road, junc, 7, &ids);
                // The first path is the fallback when none has a positive weight. Without any path
                // best stays -1, which ends in -3 below.
                int best = n > 0 ? ids[0] : -1;
                double bestD = INFINITY;
                std::vector<int> tied;
                std::vector<double> cdf;
                for (int i = 0; i < n; i++) {
                    const tRoadPath *p = RoadGetRoadPathByObjId(road, ids[i]);
                    if (!p || p->trfWeight <= 0) continue;
                    const double dx = p->posStart[0] - f.Pos[0], dy = p->posStart[1] - f.Pos[1],
                                 dz = p->posStart[2] - f.Pos[2];
                    const double dd = std::sqrt(dx * dx + dy * dy + dz * dz);
                    // Paths that begin at one point differ in the last bits of their start:
                    // within a nanometre they count as equally near.
                    if (dd < bestD - 1e-9) {
                        // A clearly nearer path discards the ties gathered so far. For distances
                        // 4.0, 2.5 and 2.5 the first path is dropped at the second, and the last
                        // two remain; with weights 1 and 3 their running sums are {1, 4}.
                        bestD = dd, best = ids[i];
                        tied.clear(), cdf.clear();
                    }
                    // Also true for the path that has just become the nearest, so it enters the
                    // fresh list as its first member.
                    if (dd <= bestD + 1e-9) {
                        tied.push_back(ids[i]);
                        cdf.push_back((cdf.empty() ? 0.0 : cdf.back()) + p->trfWeight);
                    }
                }
                free(ids);
                // With one candidate no draw takes place and randomFlag keeps its value.
                if (tied.size() > 1 && h->GetIndexFromCDF) {
                    *randomFlag = 1;
                    const int k = h->GetIndexFromCDF(cdf.data(), (int)cdf.size());
                    // An index outside the list falls back to the first candidate.
                    best = tied[k >= 0 && k < (int)tied.size() ? k : 0];
                }
                if (best < 0) return -3;
                *path = best;
            } else if ((*path = startPos_LanePathAt(road, link, f.Pos)) < 0) {
                // The link has no lane path at this point, so there is nothing for the list to
                // begin with.
                return -3;
            }
            double t;
            if (startPos_PathLocate(road, *path, f.Pos, s, &t) != 0) return -3;
            return 0;
        }
        case SK_Lane:
            // The type is checked before the lane path is looked up, as the id comes straight from
            // the start position.
            if (RoadGetObjectType(road, req.objId) != ROAD_OT_LANE) {
                TrfStartPosLogF(err, "Start Position: Invalid lane object Id (%d).\n", req.objId);
                return -1;
            }
            *laneId = req.objId;
            *path = RoadLaneGetLanePathObjId(road, req.objId);
            *s = req.v[0];
            return *path >= 0 ? 0 : -1;
        case SK_Path:
            *path = req.objId;
            *s = req.v[0];
            return 0;
        case SK_Route:
        default:
            // routing refuses route starts for all routings that build a path list, so this branch
            // stands for kinds that have no path to begin with.
            TrfStartPosLogF(err, "%s: Start position type not defined.\n", Label);
            return -1;
        }
    }

    // Extends the list by successors, following lanes (mode 2) or paths (mode 1).
    int extend(int mode, double startS)
    {
        // Each round takes the last path P, sorts its successors into two groups, and appends one
        // of them or stops. It ends with 0 at a path without successors, when nothing is chosen,
        // or at a repeated path; a missing link record gives -2. The list must not be empty on
        // entry.
        tStartPosCDFFunc pick = h->GetIndexFromCDF;
        for (;;) {
            const int last = paths.back();
            const tRoadPath *P = RoadGetRoadPathByObjId(road, last);
            if (!P || P->outList.count == 0) return 0;
            const bool onLink = RoadGetObjectType(road, P->rootObjId) == ROAD_OT_LINK;
            // Entry position on P.
            double a = -1;
            if (paths.size() == 1) {
                // The first path is entered at the start itself, and branches within the vehicle's
                // length are ruled out: with s = 20 and a length of 4.5, branches before 24.5 m
                // are skipped.
                a = startS + length;
            } else {
                const double j = joinsAt(P, paths[paths.size() - 2]);
                // A path joined in its middle is followed from there on. Joined at 40 of 100 m, it
                // offers the branch at 60 but not the one at 30. When the entry lies at either
                // end, a stays -1 and no branch is ruled out.
                if (j >= 1e-6 && j <= P->lengthRef - 1e-6) a = j;
            }
            std::vector<const tRoadPath *> primary, secondary;
            std::vector<double> cdfP, cdfS;
            double lastBegin = 0; // where the last secondary candidate leaves P
            bool beyondEnd = false;
            for (int i = 0; i < P->outList.count; i++) {
                const tRoadPathIOEntry &e = P->outList.entries[i];
                // Successors without a traffic weight are never followed.
                if (!e.path || e.path->trfWeight <= 0) continue;
                const bool inside = e.s >= 1e-6 && e.s <= P->lengthRef - 1e-6;
                if (inside && a >= 0 && e.s < a) continue;
                if (e.s > P->lengthRef - 1e-6) beyondEnd = true;
                // Secondary candidates leave P for a path of the same kind of place, a link,
                // without being lane paths. All others are primary: lane paths, paths into
                // junctions, and everything that follows a path off a link.
                const bool secondaryKind = onLink && e.path->kind != ROAD_OT_LANEPATH &&
                                           RoadGetObjectType(road, e.path->rootObjId) == ROAD_OT_LINK;
                if (secondaryKind) lastBegin = std::max(lastBegin, e.s);
                auto &list = secondaryKind ? secondary : primary;
                auto &cdf = secondaryKind ? cdfS : cdfP;
                // Running sums of the weights, so that weights 2 and 1 give {2, 3}. The sum and
                // the path must be pushed together, because the drawn index is used for both
                // lists.
                cdf.push_back((cdf.empty() ? 0.0 : cdf.back()) + e.path->trfWeight);
                list.push_back(e.path);
            }
            // Both stay false for a path off a link. There the secondary list is empty too, so the
            // choice falls on the primary candidates alone.
            bool laneEnds = false, openEnd = false;
            if (onLink) {
                // No junction at the end P runs to: the road ends there.
                const tRoadLinkRec *link = roadLinkOf(road, P->rootObjId);
                if (!link) return -2;
                // A path running along the link's direction ends at node 1, one running against it
                // at node 0.
                openEnd = link->node[P->dirOnRef == 1 ? 1 : 0].juncId < 0;
                // Each width switch flips whether the lane is wide enough, so the parity tells its
                // state at the end. Wide at the start (1) with one switch gives 1 == 1, so the
                // lane ends; wide with two switches gives 0 == 1, so it does not.
                if (P->kind == ROAD_OT_LANEPATH && P->nWidthSwitch > 0)
                    laneEnds = P->nWidthSwitch % 2 == P->widthOkAtStart;
                else
                    laneEnds = primary.empty() && beyondEnd;
            }
            // Must be called with a non-empty list. A single candidate, a missing draw function or
            // an index outside the list leads to the first one.
            auto choose = [&](std::vector<const tRoadPath *> &list, std::vector<double> &cdf) {
                if (list.size() > 1 && pick) {
                    *randomFlag = 1;
                    const int k = pick(cdf.data(), (int)cdf.size());
                    return list[k >= 0 && k < (int)list.size() ? k : 0];
                }
                return list[0];
            };
            const tRoadPath *next = nullptr;
            // Following lanes, secondary paths are a way out of an ending lane and nothing more.
            // The first one is then taken without a draw, whatever the weights.
            if (mode == 2) {
                if (!primary.empty()) next = choose(primary, cdfP);
                else if (laneEnds && !secondary.empty()) next = secondary[0];
            } else {
                // Following paths, the vehicle may also stay on P: where P goes on into lanes of its
                // own, or runs on for more than 100 m past the last branch towards an open end.
                const bool stay = !secondary.empty() &&
                                  (!primary.empty() || (!laneEnds && openEnd && P->length - lastBegin > 100));
                // Without secondary paths there is nothing to leave P for, so the choice goes
                // directly to the primary candidates below.
                bool stayed = secondary.empty();
                // One way on and no option to stay needs no draw, so randomFlag is left alone.
                if (secondary.size() == 1 && !stay) {
                    next = secondary[0];
                } else if (!secondary.empty()) {
                    // Staying is entered behind the candidates with P's own weight. Two branches
                    // with weights 1 and 3 and P with 2 give {1, 4, 6}, and index 2 then means
                    // staying.
                    if (stay) cdfS.push_back(cdfS.back() + P->trfWeight);
                    int k = 0;
                    if (pick) {
                        *randomFlag = 1;
                        k = pick(cdfS.data(), (int)cdfS.size());
                    }
                    // The index just past the candidates is the entry for staying; any other index
                    // outside the list falls back to the first branch.
                    if (stay && k == (int)secondary.size()) stayed = true;
                    else next = secondary[k >= 0 && k < (int)secondary.size() ? k : 0];
                }
                // After staying on P its primary successors are drawn among. Without any, next
                // stays null and the list ends on P.
                if (stayed && !primary.empty()) next = choose(primary, cdfP);
            }
            if (!next) return 0;
            // A successor that is already listed ends the list without being added. Since each
            // round adds a new path or returns, the loop comes to an end.
            for (int id : paths)
                if (id == next->objId) return 0; // a closed loop
            paths.push_back(next->objId);
        }
    }

    // The path list from the start (for the routing "Lane", "Path", "Off" with paths, or a
    // routing that follows from a start off a route).
    int newPathList(const int *given, int nGiven, int mode, int *startPath, double *startS)
    {
        // Given ids are checked and the start is located on them; without ids the list begins with
        // the path under the start. startPath and startS are set in both cases, and the list is
        // then extended unless mode is 0.
        paths.assign(given, given + nGiven);
        int laneId = -1;
        if (nGiven > 0) {
            for (int k = 0; k < nGiven; k++) {
                if (!RoadGetRoadPathByObjId(road, given[k])) {
                    TrfStartPosLogF(err, "%s: Invalid path object Id (%d).\n", Label, given[k]);
                    return -1;
                }
                // The previous id has passed the check above in the round before, so its path
                // exists here.
                if (k > 0 && branchOff(RoadGetRoadPathByObjId(road, given[k - 1]), given[k]) < 0) {
                    TrfStartPosLogF(err, "%s: Invalid subsequent path object Id %d.\n", Label, given[k]);
                    return -1;
                }
            }
            // For a path start s is taken as given and not located again, which presumes that the
            // first path of the list is the one the start names.
            if (req.kind == SK_Path) {
                *startPath = given[0];
                *startS = req.v[0];
            } else {
                tStartPosFrame f;
                if (req.kind == SK_Link) {
                    if (const int rv = linkPoint(req.objId, req.v[0], req.v[1], f)) return rv;
                } else if (req.kind == SK_Lane) {
                    if (const int rv = lanePoint(req.objId, req.v[0], req.v[1], f)) return rv;
                } else if (req.kind == SK_Global) {
                    f.Pos[0] = req.v[0], f.Pos[1] = req.v[1], f.Pos[2] = req.v[2];
                } else {
                    double yaw;
                    if (relativePoint(f.Pos, &yaw) != 0) {
                        TrfStartPosLogF(err, "%s: Unable to determine start position in path list.\n", Label);
                        return -3;
                    }
                }
                *startPath = -1;
                // The first listed path on which the point can be located wins, even if a later
                // one would fit too. Paths before it stay in the list; startOnPathList drops them
                // where the list is used as it is.
                for (int k = 0; k < nGiven && *startPath < 0; k++) {
                    double t;
                    if (startPos_PathLocate(road, given[k], f.Pos, startS, &t) == 0) *startPath = given[k];
                }
                if (*startPath < 0) {
                    TrfStartPosLogF(err, "%s: Unable to determine start position in path list.\n", Label);
                    return -3;
                }
            }
        } else {
            if (const int rv = startPathOf(startPath, startS, &laneId)) return rv;
            // One path to begin with, which is the case in which extend needs startS.
            paths.assign(1, *startPath);
        }
        const tRoadPath *p = RoadGetRoadPathByObjId(road, *startPath);
        if (!p) {
            TrfStartPosLogF(err, "%s: Invalid path object Id (%d).\n", Label, *startPath);
            return -3;
        }
        const char *what = laneId >= 0 ? "lane" : "path";
        const int whatId = laneId >= 0 ? laneId : *startPath;
        // Checked here for both branches above, after s has been given or located. The end of the
        // path itself is still accepted.
        if (*startS > p->lengthRef) {
            TrfStartPosLogF(err, "Start position s=%.2f m out of %s %d (max. %.2f m).\n", *startS, what, whatId, p->lengthRef);
            return -1;
        }
        if (*startS < 0) {
            TrfStartPosLogF(err, "Start position s=%.2f m out of %s %d.\n", *startS, what, whatId);
            return -1;
        }
        return mode != 0 ? extend(mode, *startS) : 0;
    }

    // The path list as a new route of the road; its object id, or a negative code.
    int newRoute(int mode)
    {
        // Indexed by mode, so the order must follow 0 = no continuation, 1 = paths, 2 = lanes.
        static const char *const Suffix[] = {"_NoContMode", "_FollowPath", "_FollowLane"};
        const int r = RoadAddRoute(road);
        const int dp = r >= 0 ? RoadRouteAddDrvPath(road, r) : -1;
        bool ok = dp >= 0;
        // Each step runs only if those before it succeeded, so the one check below covers the
        // whole sequence.
        for (size_t k = 0; ok && k < paths.size(); k++) ok = RoadAddPath2DrvPath(road, dp, paths[k]) == 0;
        const int idx = ok ? RoadRouteObjIdGetRouteId(road, r) : -1;
        char name[64];
        // The route's number and the mode make up the name: number 3 with mode 2 gives
        // "Route3_FollowLane".
        ok = ok && idx >= 0 && snprintf(name, sizeof name, "Route%d%s", idx, Suffix[mode]) > 0;
        ok = ok && RoadRouteObjSetName(road, r, name) == 0 && RoadRouteFinish(road, r) == 0;
        // The road is finished again, so that its evaluation knows the new route.
        if (ok) {
            const int fin = RoadBuilderFinish(road);
            // ROAD_FINISH_EMPTY counts as success although other negative results do not.
            ok = fin >= 0 || fin == ROAD_FINISH_EMPTY;
        }
        if (!ok) {
            // Takes the half-built route out of the road again, so that a failed start leaves none
            // behind.
            if (r >= 0) RoadDeleteRoute(road, r);
            TrfStartPosLogF(err, "%s: Failed to create new route.\n", Label);
            return -3;
        }
        // The road was finished again: the handle starts afresh on it.
        RoadResetRoadEval(eval, road);
        // From here on the route stands for the way ahead. A list left over would make the later
        // steps hold two descriptions of it.
        paths.clear();
        return r;
    }

    // ---- start without a route ----

    int startOnLink()
    {
        // Fills LinkObjId, LinkS and LinkT and the heading relative to the link. A link start is
        // stored directly; all others become a global point with a global yaw, which is projected
        // onto its link at the end. Several branches also leave their error code in LinkObjId.
        tStartPosVhclRes &R = res();
        R.Routing.RouteObjId = -1;
        tStartPosFrame f;
        double hdg = 0;
        int link = -1;
        switch (req.kind) {
        case SK_Route:
            TrfStartPosLogF(err, "%s: No route specified.", Label);
            return -1;
        case SK_Link: {
            link = req.objId;
            if (RoadLinkObjIdGetLinkId(road, link) < 0) {
                TrfStartPosLogF(err, "%s: No link with ObjId %d found.", Label, link);
                return -1;
            }
            hdg = req.yaw;
            // A relative yaw already is the heading on the link, so just the absolute one has to
            // be converted.
            if (req.orient == OT_Absolute && relativeYaw(req.v[0], &hdg) != 0) return -1;
            R.LinkObjId = link, R.LinkS = req.v[0], R.LinkT = req.v[1], R.Heading = hdg;
            return 0;
        }
        case SK_Global: {
            f.Pos[0] = req.v[0], f.Pos[1] = req.v[1], f.Pos[2] = req.v[2];
            int junc = -1;
            double st[2];
            if (startPos_PointOnRoad(road, f.Pos, &link, st, &junc) != 0) {
                R.LinkObjId = -3;
                return -3;
            }
            // A junction has no link coordinates to store, so such a point cannot be used without
            // a route or a path list.
            if (link < 0) {
                TrfStartPosLogF(err, "%s: Global position with routing type 'Not Specified' not supported on junctions.\n", Label);
                R.LinkObjId = -3;
                return -3;
            }
            hdg = req.yaw;
            break;
        }
        case SK_Lane:
            if (const int rv = lanePoint(req.objId, req.v[0], req.v[1], f)) {
                R.LinkObjId = rv;
                return rv;
            }
            // The link comes from the evaluated frame. If that names none, the negative id is
            // caught where the link record is looked up.
            link = f.LinkObjId;
            hdg = startYaw(heading(f));
            break;
        case SK_Path: {
            const tRoadPath *p = RoadGetRoadPathByObjId(road, req.objId);
            if (!p) {
                TrfStartPosLogF(err, "Start Position: Invalid path object Id (%d)", req.objId);
                R.LinkObjId = -1;
                return -1;
            }
            if (req.v[0] > p->length || req.v[0] < 0) {
                if (req.v[0] > p->length)
                    TrfStartPosLogF(err, "Start position s=%.2f m out of %s %d (max. %.2f m).\n", req.v[0], "path", req.objId, p->length);
                else
                    TrfStartPosLogF(err, "Start position s=%.2f m out of %s %d.\n", req.v[0], "path", req.objId);
                R.LinkObjId = -1;
                return -1;
            }
            if (startPos_PathFrame(road, req.objId, req.v[0], req.v[1], &f) != 0) {
                TrfStartPosLogF(err, "Invalid start position s=%.2f m, t=%.2f m in path %d.\n", req.v[0], req.v[1], req.objId);
                R.LinkObjId = -3;
                return -3;
            }
            link = f.LinkObjId;
            hdg = startYaw(heading(f));
            break;
        }
        default: {
            if (relativePoint(f.Pos, &hdg) != 0) {
                R.LinkObjId = -1;
                return -1;
            }
            int junc = -1;
            double st[2];
            if (startPos_PointOnRoad(eval, f.Pos, &link, st, &junc) != 0) return -3;
            if (link < 0) {
                TrfStartPosLogF(err, "%s: Position not on link.\n", Label);
                return -3;
            }
            break;
        }
        }
        // The link's own coordinates of the point.
        tRoadLinkRec *lr = link >= 0 ? roadLinkOf(road, link) : nullptr;
        double st[2] = {0, 0}, xyz[3], dir[2], n[3];
        tStartPosFrame lf;
        // The first call finds the link coordinates of the point, the second the link's direction
        // there. The order matters, as the second uses the st found by the first.
        if (!lr || roadLinkEvalXY(road, lr, f.Pos, st, xyz, dir, n, nullptr) != 0 ||
            startPos_LinkFrame(road, link, st[0], st[1], &lf) != 0) {
            TrfStartPosLogF(err, "%s not on link %d.\n", Label, link);
            R.LinkObjId = -3;
            return -3;
        }
        R.LinkObjId = link, R.LinkS = st[0], R.LinkT = st[1];
        // The yaw is global at this point in every case that gets here, so taking off the link's
        // direction leaves the heading that ego_GetStartPos later adds again.
        R.Heading = hdg - heading(lf);
        return 0;
    }

    // The start on the path list built without permission to change the road.
    int startOnPathList(int startPath, double startS)
    {
        tStartPosVhclRes &R = res();
        if (startPath < 0) return -1;
        // The list must begin with the path that StartS is measured on, because ego_GetStartPos
        // walks it from its first element. With {5, 8, 9} and a start on 8, {8, 9} remains.
        size_t k = 0;
        while (k < paths.size() && paths[k] != startPath) k++;
        paths.erase(paths.begin(), paths.begin() + (k < paths.size() ? k : 0));
        tStartPosFrame f;
        double hdg;
        switch (req.kind) {
        case SK_Route:
            return -1;
        case SK_Link:
            if (const int rv = linkPoint(req.objId, req.v[0], req.v[1], f)) return rv;
            hdg = startYaw(heading(f));
            break;
        case SK_Lane:
            if (const int rv = lanePoint(req.objId, req.v[0], req.v[1], f)) return rv;
            hdg = startYaw(heading(f));
            break;
        case SK_Global:
            f.Pos[0] = req.v[0], f.Pos[1] = req.v[1], f.Pos[2] = req.v[2];
            hdg = req.yaw;
            break;
        case SK_Path:
            // s and t of a path start hold for the path it names, so they cannot be applied to
            // another start path.
            if (startPath != req.objId) return -1;
            if (const int rv = pathPoint(req.objId, req.v[0], req.v[1], f, -3)) return rv;
            hdg = startYaw(heading(f));
            break;
        default:
            if (relativePoint(f.Pos, &hdg) != 0) return -1;
            break;
        }
        double s, t;
        tStartPosFrame pf;
        if (req.kind == SK_Path) {
            // Coordinates given on the path are used directly; all other starts are projected from
            // their global point.
            s = req.v[0], t = req.v[1];
        } else if (startPos_PathLocate(road, startPath, f.Pos, &s, &t) != 0) {
            TrfStartPosLogF(err, "%s: Start position not on path list.\n", Label);
            return -1;
        }
        if (startPos_PathFrame(road, startPath, s, t, &pf) != 0) {
            TrfStartPosLogF(err, "%s: Start position not on path list.\n", Label);
            return -1;
        }
        // Both ids set to -1 tell evalPose and pose, together with the non-empty list, that the
        // position is meant on the paths.
        R.Routing.RouteObjId = -1;
        R.LinkObjId = -1;
        R.StartS = s, R.StartT = t;
        R.Heading = hdg - heading(pf);
        (void)startS;
        return 0;
    }

    // ---- routing ----

    int routing()
    {
        tStartPosVhclRes &R = res();
        R.Routing.RouteObjId = -1;
        // Following from the start is given up when the ego vehicle needs a route; the routing
        // keys are then read as usual.
        bool fromStart = h->RoutingFromStart && !h->EgoRouteNeeded;
        // One place more than a path list may hold, so that a list that is too long can be noticed
        // and cut with a warning by limit.
        int given[StartPos_nPathMax + 1];
        int n = 0;
        const char *type = nullptr;
        if (!fromStart) {
            type = iGetStrOpt(inf, "Vehicle.Routing.Type", nullptr);
            // each id a whole number: "455.7" is refused, not taken as path 455
            n = startPos_RoutingIds(inf, "Vehicle.Routing.ObjId", Label, given,
                                    StartPos_nPathMax + 1, err, warn);
            if (n < 0) return -1;
            // The count may be larger than the number of ids stored in given, so it is held to the
            // array's size before it is used as an index.
            n = std::min(n, StartPos_nPathMax + 1);
            // type is compared with strcmp below and must not be null there. When following from
            // the start it does stay null, which is why the fromStart branch has to be tested
            // first.
            if (!type) {
                TrfStartPosLogF(err, "%s: No routing type specified", Label);
                return -1;
            }
        }
        auto onlyRoute = [&]() {
            TrfStartPosLogF(err, "%s: Type 'Route' works only with routing type 'Route'", Label);
            return -1;
        };
        auto limit = [&](const char *t) {
            // A list longer than a path list can hold is cut, whatever the routing type.
            if (n > StartPos_nPathMax) {
                TrfStartPosLogF(warn,
                                "%s: Maximum number of paths exceeded (type '%s'). Value is "
                                "limited to %d paths., key 'Vehicle.Routing.ObjId', file '%s'",
                                Label, t, (int)StartPos_nPathMax, iGetFilename(inf));
                n = StartPos_nPathMax;
            }
        };
        auto checkCustom = [&]() {
            for (int i = 0; i < n; i++)
                if (RoadGetObjectType(road, given[i]) == ROAD_OT_CUSTOMPATH) {
                    TrfStartPosLogF(err, "%s: Path list with custom paths only available for traffic pedestrians", Label);
                    return -1;
                }
            return 0;
        };
        // Following from the start without a route means following lanes.
        int mode = 2;
        if (fromStart) {
            if (req.kind == SK_Route) {
                if (RoadGetObjectType(road, req.objId) != ROAD_OT_ROUTE) {
                    TrfStartPosLogF(err, "%s: Unknown route with ObjId %d (type 'Route')", Label, req.objId);
                    return -1;
                }
                contMode = 0;
                return startOnRoute(req.objId);
            }
            n = 0;
        } else if (std::strcmp(type, "Route") == 0) {
            if (n == 0) {
                TrfStartPosLogF(err, "%s: No ObjId specified for Routing (type 'Route')", Label);
                return -1;
            }
            // A route start is measured on the route it names, so another route in the routing
            // would give its s a different meaning.
            if (req.kind == SK_Route && req.objId != given[0]) {
                TrfStartPosLogF(err, "%s: Start- (%d) and RoutingObjId (%d) have to be the same (type 'Route')", Label, req.objId, given[0]);
                return -1;
            }
            if (RoadGetObjectType(road, given[0]) != ROAD_OT_ROUTE) {
                TrfStartPosLogF(err, "%s: Unknown route with ObjId %d (type 'Route')", Label, given[0]);
                return -1;
            }
            contMode = 0;
            return startOnRoute(given[0]);
        } else if (std::strcmp(type, "Lane") == 0) {
            if (req.kind == SK_Route) return onlyRoute();
            limit("Lane");
            mode = 2;
        } else if (std::strcmp(type, "Path") == 0) {
            limit("Path");
            // Compares the first id alone: a path start has to lie on the path with which the list
            // begins.
            if (req.kind == SK_Path && n > 0 && req.objId != given[0]) {
                TrfStartPosLogF(err, "%s: Start- (%d) and RoutingObjId (%d) have to be the same (type 'Path')", Label, req.objId, given[0]);
                return -1;
            }
            if (req.kind == SK_Route) return onlyRoute();
            mode = 1;
        } else if (std::strcmp(type, "Off") == 0 && n >= 1) {
            if (req.kind == SK_Route) return onlyRoute();
            limit("Off");
            // With ids the type "Off" still gives a path list, but one that ends with the last id.
            mode = 0;
        } else if (std::strcmp(type, "Off") == 0 || std::strcmp(type, "NotSpecified") == 0) {
            TrfStartPosLogF(info, "No route selected for ego vehicle\n");
            if (req.kind == SK_Route) return onlyRoute();
            contMode = 0;
            // RouteDeferred is left by an earlier call that built a path list without making a
            // route from it. The start then goes through the path list again instead of the link.
            if (h->RouteDeferred) return pathListStart(0, n, given);
            return startOnLink();
        } else {
            TrfStartPosLogF(err, "%s: Unknown routing type '%s')", Label, type);
            return -1;
        }
        // Reached by the routings that build a path list. Route routings and starts without a
        // routing have returned before this.
        if (checkCustom() != 0) return -1;
        contMode = mode;
        return pathListStart(mode, n, given);
    }

    // 1 allows a new route to be added to the road. With any other value the path list itself is
    // the result and RouteDeferred records that the route is still open.
    int egoMode = 1;

    // Step 7: a path list from the start, as a new route or (without permission) as it is.
    int pathListStart(int mode, int n, const int *given)
    {
        int startPath = -1;
        double startS = 0;
        if (const int rv = newPathList(given, n, mode, &startPath, &startS)) return rv;
        if (egoMode == 1) {
            h->RouteDeferred = 0;
            const int r = newRoute(mode);
            if (r < 0) return r;
            // newRoute has reset eval, so startOnRoute has to bind the new route and work out the
            // start position on it.
            const int rv = startOnRoute(r);
            contMode = mode;
            return rv;
        }
        h->RouteDeferred = 1;
        res().LinkObjId = -1;
        res().Routing.RouteObjId = -1;
        return startOnPathList(startPath, startS);
    }

    // ---- pose ----

    int evalPose(double o, double dRef, bool store)
    {
        // The position and the attitude come from two evaluations at different points of the road.
        // dRef is the distance of the located point from Fr1, and store is handed to the first
        // evaluation alone, so that the look-ahead cannot change the stored path list.
        tStartPosVhclRes &R = res();
        const int np = (int)paths.size();
        const int *pl = paths.empty() ? nullptr : paths.data();
        double pos[3], ex[3], ey[3], ez[3];
        if (ego_GetStartPos(road, 0, o, pos, ex, ey, ez, &R, err, np, pl, store) != 0) return -1;
        for (int i = 0; i < 3; i++) R.Pos[i] = pos[i];
        const bool onLink = R.Routing.RouteObjId < 0 && np == 0;
        // Aims at the spot half a wheel base in front of Fr1, whichever point was located. With a
        // wheel base of 2.8 the look-ahead is 1.4 m for Fr1 and 0.1 m for a reference point 1.3 m
        // ahead of it. A link start takes its attitude at the start itself.
        const double ds = onLink ? 0 : 0.5 * h->VhclGeom.WheelBase - dRef;
        double p2[3];
        // Overwrites the axes of the first call on purpose; the point p2 is not used.
        if (ego_GetStartPos(road, ds, o, p2, ex, ey, ez, &R, err, np, pl, 0) != 0) return -1;
        startPos_Frame2FreiZYX(ex, ey, &R.Rot[0], &R.Rot[1], &R.Rot[2]);
        vehicle_kin_calc(&R, &h->VhclGeom);
        return 0;
    }

    // Turns the road coordinates into the global pose. If another point than Fr1 was located, the
    // pose is evaluated once for that point, Fr1 is derived from it, and the road coordinates and
    // the pose are then worked out again for Fr1.
    int pose()
    {
        tStartPosVhclRes &R = res();
        // Kept apart from StartT and passed on with each evaluation, which adds it to t.
        const double o = numKey(inf, "DrivMan.Man.Start.LaneOffset");
        R.Routing.ContMode = contMode;
        R.Routing.nPaths = 0;
        R.Routing.PathObjId[0] = -1;
        if (R.Routing.RouteObjId >= 0) {
            R.Routing.Kind = 0;
        } else {
            R.Routing.Kind = 2;
        }
        // The path list is stored in this round only if it is final, that is, when Fr1 was
        // located.
        if (evalPose(o, d, refPnt == 0) != 0) return -1;
        if (refPnt == 0) return 0;
        // Fr1 lies d behind the located point along the vehicle's x axis.
        double p[3];
        // Elements 0, 3 and 6 of the rotation matrix are the vehicle's x axis in global
        // coordinates. Heading along global x with Pos at 10 and d = 1.3, Fr1 lies at 8.7.
        for (int i = 0; i < 3; i++) p[i] = R.Pos[i] - d * R.RotMat[3 * i];
        if (R.Routing.RouteObjId >= 0) {
            double s, t;
            if (startPos_RouteLocate(eval, p, R.StartS, &s, &t) != 0) {
                TrfStartPosLogF(err, "%s: Failed to get start position in Fr1 on route with ObjId %d (xy=%g %g)", Label, R.Routing.RouteObjId, p[0], p[1]);
                return -1;
            }
            // The located t already contains the lane offset, and evalPose adds it again. With t =
            // -1.25 and an offset of 0.5, StartT becomes -1.75, so the next evaluation returns to
            // -1.25.
            R.StartS = s, R.StartT = t - o;
        } else if (!paths.empty()) {
            bool found = false;
            for (size_t k = 0; k < paths.size() && !found; k++) {
                double s, t;
                if (startPos_PathLocate(road, paths[k], p, &s, &t) != 0) continue;
                // Fr1 may lie on a later path than the first. The paths before it go, so that
                // StartS again counts from the first one.
                paths.erase(paths.begin(), paths.begin() + k);
                R.StartS = s, R.StartT = t - o;
                found = true;
            }
            if (!found) {
                TrfStartPosLogF(err, "%s: Failed to get start position in Fr1 on path list (xy=%g %g)", Label, p[0], p[1]);
                return -1;
            }
        } else {
            tRoadLinkRec *lr = roadLinkOf(road, R.LinkObjId);
            double st[2] = {R.LinkS, R.LinkT}, xyz[3], dir[2], n[3];
            if (!lr || roadLinkEvalXY(road, lr, p, st, xyz, dir, n, nullptr) != 0) {
                TrfStartPosLogF(err, "%s: Failed to get start position in Fr1 on link with ObjId %d (xy=%g %g)", Label, R.LinkObjId, p[0], p[1]);
                return -1;
            }
            // No lane offset is taken off here, because ego_GetStartPos does not add one on a
            // link.
            R.LinkS = st[0], R.LinkT = st[1];
        }
        // Pos is Fr1 from now on, hence the offset of 0. This final round also stores the path
        // list.
        return evalPose(o, 0, true);
    }

    // ---- trailers ----

    // Road frame at the point nearest p on the ego's route or path list (moved onto the road
    // once along the normal); hint s and t, out s and t. 0 or -1.
    int trailerRoadPoint(const double p[3], double sHint, tStartPosFrame &f, double *s, double *t)
    {
        double q[3] = {p[0], p[1], p[2]};
        const tStartPosVhclRes &R = res();
        // The hitch usually lies above the road. The first pass finds the road below it and moves
        // q there, and the second locates the moved point, which matters on slopes, where the foot
        // of the normal differs from the point located first.
        for (int pass = 0; pass < 2; pass++) {
            bool ok = false;
            if (R.Routing.RouteObjId >= 0) {
                ok = startPos_RouteLocate(road, R.Routing.RouteObjId, 1, q, sHint, s, t) == 0 &&
                     startPos_RouteFrame(road, R.Routing.RouteObjId, 1, *s, *t, &f) == 0;
            } else {
                // Reads the list stored by ego_GetStartPos, so the pose must be complete. A start
                // on a bare link stores none, and the result is then -1.
                const int np = R.Routing.nPaths;
                for (int k = 0; k < np && !ok; k++)
                    ok = startPos_PathLocate(road, R.Routing.PathObjId[k], q, s, t) == 0 &&
                         startPos_PathFrame(road, R.Routing.PathObjId[k], *s, *t, &f) == 0;
            }
            if (!ok) return -1;
            // Signed distance from q to the road along its normal. With q 0.6 m above a flat road
            // it is -0.6, which brings q down onto the surface.
            const double dd = (f.Pos[0] - q[0]) * f.N[0] + (f.Pos[1] - q[1]) * f.N[1] + (f.Pos[2] - q[2]) * f.N[2];
            for (int i = 0; i < 3; i++) q[i] += dd * f.N[i];
        }
        return 0;
    }

    // Moves the trailer so that its front hitch meets H. The first calculation shows where the
    // hitch is with the present Pos and Rot, the shift closes the gap, and the second brings the
    // derived points up to date. Rot must be set beforehand; the initial Pos does not matter.
    static void placeAtHitch(tStartPosTrailerRes &T, const tStartPosTrailerGeom &g, const double H[3])
    {
        trailer_kin_calc(&T, &g);
        for (int i = 0; i < 3; i++) T.Pos[i] += H[i] - T.HitchFrontPos[i];
        trailer_kin_calc(&T, &g);
    }

    // Places trailer i in two rounds: it is first aligned with the road at the hitch, which yields
    // a provisional point PoiPos, and then turned to the road direction found there. A trailer
    // with a virtual hitch takes its pose from the geometry instead.
    int placeTrailer(int i, const double H[3])
    {
        tStartPosTrailerRes &T = h->TrailerRes[i];
        tStartPosTrailerGeom &g = h->TrailerGeom[i];
        if (g.VirtHitchActive) {
            int link = -1, junc = -1;
            double st[2];
            // Here the call merely checks that the hitch point lies on the road; the coordinates
            // it returns are not used.
            if (startPos_PointOnRoad(road, g.VirtHitchPos, &link, st, &junc) != 0) return -1;
            for (int k = 0; k < 3; k++) T.Rot[k] = g.VirtHitchRot[k];
            placeAtHitch(T, g, g.VirtHitchPos);
            return 0;
        }
        const tStartPosVhclRes &R = res();
        const bool route = R.Routing.RouteObjId >= 0;
        // The search along the route begins near the vehicle in front: the ego's StartS for the
        // first trailer, the hint of the trailer ahead for the others. Negative values are raised
        // to 0.
        const double sHint = route ? std::fmax(i == 0 ? R.StartS : h->TrailerGeom[i - 1].HintS, 0.0) : 0.0;
        tStartPosFrame f;
        double sH, tH;
        if (trailerRoadPoint(H, sHint, f, &sH, &tH) != 0) return -1;
        startPos_Frame2FreiZYX(f.T, f.L, &T.Rot[0], &T.Rot[1], &T.Rot[2]);
        placeAtHitch(T, g, H);
        const double L = 1.2 * (T.HitchFrontPos[0] - T.HitchRearPos[0]);
        double s, t;
        if (trailerRoadPoint(T.PoiPos, std::fmax(sH - g.PoiOrientation * L, 0.0), f, &s, &t) != 0) return -1;
        // Kept for the trailer behind, which starts its own search on the route from here.
        if (route) g.HintS = s - (1 - g.PoiOrientation) * L, g.HintT = t;
        double x[3], y[3];
        // The trailer takes over the ego's angle to the road, so a vehicle started at a slant has
        // its trailer at the same slant.
        const double c = std::cos(R.Heading), sn = std::sin(R.Heading);
        for (int k = 0; k < 3; k++) x[k] = c * f.T[k] + sn * f.L[k], y[k] = -sn * f.T[k] + c * f.L[k];
        startPos_Frame2FreiZYX(x, y, &T.Rot[0], &T.Rot[1], &T.Rot[2]);
        // The new rotation has swung the front hitch away from H, so it has to be moved back.
        placeAtHitch(T, g, H);
        return 0;
    }

    // A trailer that cannot be placed fails the start with a message naming it: a vehicle
    // whose trailer stands nowhere must not drive off.
    int trailers()
    {
        // Runs from front to back, because each trailer after the first hangs on the rear hitch of
        // the one before it, which must be placed by then.
        for (int i = 0; i < StartPos_nTrailerMax; i++) {
            if (!h->TrailerGeom[i].Present) continue;
            const double *H = i == 0 ? res().HitchPos : h->TrailerRes[i - 1].HitchRearPos;
            double hitch[3] = {H[0], H[1], H[2]};
            if (placeTrailer(i, hitch) != 0) {
                // The loop stops at the first failure, so trailers behind this one are not placed
                // and their flags stay 0.
                h->TrailerSlot[i].Failed = 1;
                // What put it there: the ego's start on the road, the point the trailer is
                // aligned at.
                const tStartPosTrailerGeom &g = h->TrailerGeom[i];
                TrfStartPosLogF(err,
                                "%s: Trailer %d cannot be placed on the road behind its hitch (xyz=%g %g %g): "
                                "the test run's 'Vehicle.StartPos' ('%s', file '%s'), the trailer's "
                                "'StartCond.POI_Orientation' (%g, file '%s')",
                                Label, i + 1, hitch[0], hitch[1], hitch[2], iValueText(inf, "Vehicle.StartPos"),
                                iGetFilename(inf), g.PoiOrientation, g.File);
                return -1;
            }
        }
        return 0;
    }
};

} // namespace

// Computes the ego's start from the infofile and leaves it in h. Returns 0, or a nonzero code from
// the first step that fails. The sequence below is fixed, as each step reads what the earlier ones
// stored.
int ego_VehicleStartPos(tStartPosEval *h, int *randomFlag, int egoMode, const char *projectDir,
                        const char *dataDir)
{
    if (!h || !h->Road || !h->Inf) return -1;
    Ego e;
    e.h = h, e.road = h->Road, e.inf = h->Inf;
    e.err = h->LogErrF, e.warn = h->LogWarnF, e.info = h->LogF;
    e.randomFlag = randomFlag;
    e.egoMode = egoMode;
    // Has to come first: the vehicle length, the reference point offset and the look-ahead of the
    // pose are all taken from this geometry.
    if (ego_GetVehicleTrailerParams(h, projectDir, dataDir) != 0) return -1;
    e.length = h->VhclGeom.WheelBase + h->VhclGeom.Overhangs;
    e.eval = RoadNewRoadEval(e.road, 0, ROAD_EVAL_LANES | ROAD_EVAL_NORMAL | ROAD_EVAL_TANGENT | ROAD_EVAL_LATERAL,
                             nullptr);
    if (!e.eval) return -3;
    if (const int rv = e.readRequest()) return rv;
    const int kind = e.req.kind;
    e.refPnt = refPointCode(h->Inf, "Vehicle.StartPos.RefPnt");
    const int refRef = refPointCode(h->Inf, "Vehicle.StartPos.Reference.RefPnt");
    // These kinds state s along a route or path, which is taken for Fr1, so any other reference
    // point on either side is refused.
    if ((kind == SK_Route || kind == SK_RelativeRoute || kind == SK_Path || kind == SK_RelativePath) &&
        (e.refPnt != 0 || refRef != 0)) {
        TrfStartPosLogF(e.err, "%s: Reference point types CoM and RearAxle not available for start position types Route, RelativeRoute, Path and RelativePath\n", Label);
        return -1;
    }
    // Offset of the chosen point from Fr1 along the vehicle: with CoM[0] = 2.1 and a rear axle
    // offset of -1.4, CoM gives 2.1 and RearAxle 0.7.
    e.d = e.refPnt == 0 ? 0.0 : e.refPnt == 1 ? h->VhclGeom.CoM[0] : h->VhclGeom.CoM[0] + h->VhclGeom.RearAxleOffset;
    // Must run before the vehicle result is cleared, since that result is handed to the search for
    // the reference.
    if (isRelative(kind) && e.referenceEntity(refRef) != 0) return -1;
    h->VhclRes = tStartPosVhclRes{};
    // Routes, paths and links are recognised by an id of 0 or more, so "none" has to be written as
    // -1 explicitly.
    h->VhclRes.Routing.RouteObjId = -1;
    h->VhclRes.LinkObjId = -1;
    if (const int rv = e.routing()) return rv;
    if (e.pose() != 0) return -1;
    // Cleared just before the trailers are placed, because the reference search above still reads
    // the flag of the first trailer.
    for (int i = 0; i < StartPos_nTrailerMax; i++) h->TrailerSlot[i].Failed = 0;
    return e.trailers();
}

// ---- the start frame on the road ----

int ego_GetStartPos(tRoadInst *road, double ds, double dt, double pos[3], double ex[3],
                    double ey[3], double ez[3], tStartPosVhclRes *res, tStartPosLogFunc errF,
                    int nPaths, const int *paths, int store)
{
    // Evaluates the frame at the start stored in res: on the route if there is one, else on the
    // path list, else on the link. ds and dt shift the point along and across a route or path; the
    // link branch does not use them. The axes are turned by the heading at the end.
    const char *pre = "StartPosition: ";
    if (!road || !res) return -1;
    tStartPosFrame f;
    tStartPosRouting &rt = res->Routing;
    if (rt.RouteObjId >= 0) {
        const double s = res->StartS + ds;
        // The attitude is taken half a wheel base ahead; near an open route's end that look-ahead
        // stops at the end, as there is no road beyond it.
        if (startPos_RouteFrame(road, rt.RouteObjId, 1, s, res->StartT + dt, &f, std::fabs(ds)) != 0) {
            TrfStartPosLogF(errF, "%sfailed to get start position on route with ObjId %d (s=%gm)", pre, rt.RouteObjId, s);
            return -1;
        }
        // Recorded for the unshifted point alone; the look-ahead may already lie on the next path
        // and would otherwise replace the start path.
        if (std::fabs(ds) < 1e-9 && f.PathObjId >= 0) rt.PathObjId[0] = f.PathObjId;
    } else if (nPaths > 0 && paths) {
        // s is measured from the beginning of the first path and carried over from path to path.
        // With lengths of 50 and 80, s = 60 becomes s = 10 on the second, while s = 50 still
        // belongs to the first. Beyond the last path the start fails.
        double s = res->StartS + ds;
        int k = 0;
        for (;; k++) {
            if (k >= nPaths) {
                TrfStartPosLogF(errF, "%sfailed to get start position", pre);
                return -1;
            }
            const tRoadPath *p = RoadGetRoadPathByObjId(road, paths[k]);
            if (!p) return -1;
            if (s <= p->lengthRef) break;
            s -= p->lengthRef;
        }
        if (startPos_PathFrame(road, paths[k], s, res->StartT + dt, &f) != 0) {
            TrfStartPosLogF(errF, "%sfailed to get start position", pre);
            return -1;
        }
        if (store) {
            // The dynamic path list from the start path on, with where each listed path is left
            // for the next and how much of it is usable.
            const int n = nPaths - k < StartPos_nPathMax ? nPaths - k : StartPos_nPathMax;
            for (int j = 0; j < n; j++) {
                const tRoadPath *p = RoadGetRoadPathByObjId(road, paths[k + j]);
                const tRoadPath *next = j + 1 < n ? RoadGetRoadPathByObjId(road, paths[k + j + 1]) : nullptr;
                // The last stored path counts to its full length, and the first from its
                // beginning.
                double end = p ? p->length : -1, begin = 0;
                if (p && next) {
                    // Unless the next path is found among the successors, end stays -1 and the
                    // list is rejected below.
                    end = -1;
                    for (int i = 0; i < p->outList.count; i++)
                        if (p->outList.entries[i].path == next) end = p->outList.entries[i].s;
                }
                if (p && j > 0) {
                    const tRoadPath *prev = RoadGetRoadPathByObjId(road, paths[k + j - 1]);
                    for (int i = 0; i < p->inList.count; i++)
                        if (p->inList.entries[i].path == prev) begin = p->inList.entries[i].s;
                }
                if (!p || end < 0) {
                    TrfStartPosLogF(errF, "%s: Invalid subsequent dynamic path object Id %d\n", pre,
                                    paths[k + (j + 1 < n ? j + 1 : j)]);
                    return -1;
                }
                rt.PathObjId[j] = paths[k + j];
                rt.PathEnd[j] = end;
                // A path entered at 10 m and left at 90 m has PathEnd = 90 and PathLen = 80.
                rt.PathLen[j] = end - begin;
            }
            // Set after the loop, so that a list rejected halfway does not change the stored
            // count.
            rt.nPaths = n;
        }
    } else {
        if (startPos_LinkFrame(road, res->LinkObjId, res->LinkS, res->LinkT, &f) != 0) {
            TrfStartPosLogF(errF, "%sfailed to get start position on road link %d", pre, res->LinkObjId);
            return -1;
        }
    }
    // Turns the road's tangent and lateral axes about its normal, so the vehicle stays flat on the
    // road. On a straight road along global x, a heading of 0.1 gives the x axis (0.995, 0.100,
    // 0).
    const double c = std::cos(res->Heading), s = std::sin(res->Heading);
    for (int i = 0; i < 3; i++) {
        // Each output may be null if the caller has no use for it.
        if (pos) pos[i] = f.Pos[i];
        if (ex) ex[i] = c * f.T[i] + s * f.L[i];
        if (ey) ey[i] = -s * f.T[i] + c * f.L[i];
        if (ez) ez[i] = f.N[i];
    }
    return 0;
}

int ego_GetRelativeStartPos(tRoadInst *road, const char *msg, const tPositionDesc *start, tStartPosLogFunc errF,
                            double pos[3], double *yaw, double st[2], int *objId)
{
    if (!road || !start) return -1;
    // A handle separate from the caller's, so that binding a route here does not disturb the one
    // the caller works with.
    tStartPosRoadEval e(road, ROAD_EVAL_NORMAL | ROAD_EVAL_TANGENT | ROAD_EVAL_LATERAL | ROAD_EVAL_LANES |
                                  ROAD_EVAL_DIST);
    if (!e.h) return -3;
    // A start relative to a route's point is measured along that route, t from its driving path.
    if (start->Kind == PosKind_RelativeRoute && RoadEvalSetRouteByObjId(e.h, start->TargetObjId, 1) < 0) {
        TrfStartPosLogF(errF, "Could not set route with object id %d\n", start->TargetObjId);
        return -3;
    }
    double p[3], rot[9];
    // st and objId receive the road coordinates and the object they belong to. Both are passed
    // through unchanged, and relativePoint passes null for them.
    if (Position_Calc(road, &e.h, start, p, rot, nullptr, nullptr, errF, st, objId, nullptr) != 0) {
        TrfStartPosLogF(errF, "%s: Failed to get start position", msg ? msg : "");
        return -1;
    }
    if (pos)
        for (int i = 0; i < 3; i++) pos[i] = p[i];
    // Yaw from the x axis of the row-wise matrix, as in relativeYaw, but here in global
    // coordinates.
    if (yaw) *yaw = std::atan2(rot[3], rot[0]);
    return 0;
}
