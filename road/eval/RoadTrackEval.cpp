// The tracks of road markings and traffic barriers on the road's surface. The point query
// (roadGeoEvalTrajectory) runs per cycle in the line sensors and allocates nothing; the public
// forms check the object and its track first.
#include "road/eval/RoadTrackEval.h"

#include "core/num/Vec3.h"
#include "road/core/Road.h"
#include "road/core/RoadError.h"
#include "road/core/RoadObject.h"
#include "road/eval/RoadEval_Internal.h"
#include "road/geometry/RoadRefLine.h"
#include "road/objects/RoadTrack.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Places points of a marking's or barrier's track on the road surface, with a frame of normal,
// tangent and lateral. RoadGetTrackList and RoadEvalTrack check the object's id and type, then
// take its track list from RoadTrack_Services.LineTracks. A track gives x/y and direction; the
// height and normal come from a surface query at that point. The handle keeps a start position
// between calls, so RoadEvalTrack clears it when the root object changes and again after a failed
// road query, before it falls back on a reference line's own height.
enum { TypeBarrier = 603, TypeMarking = 604 };

using vec3::cross;

// To unit length; a vector of length l <= 1e-9 is scaled by l instead (it stays near zero).
void unit(double v[3])
{
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector is multiplied by 0 here, not divided by it, so no infinity or NaN enters the
    // frame.
    const double f = l > 1e-9 ? 1 / l : l;
    for (int j = 0; j < 3; j++) v[j] *= f;
}

// The road height at xy (z in: the guess) with the normal, by the line's kind.
int surfaceAt(tRoadEvalHdl h, const tRoadRefLinePriv *refLine, double xyz[3], double nuv[3])
{
    // A line of the global kind has its own surface, asked by the line's id; other kinds, and no
    // line at all, use the road query at x/y.
    if (refLine && refLine->kind == ROAD_RL_GLOBAL) {
        tRoadObjGeoEvalIn in{};
        in.objId = refLine->id;
        in.x = xyz[0], in.y = xyz[1], in.z = xyz[2];
        tRoadObjGeoEvalRes res{};
        // xyz and nuv are written after success alone, so a failed query leaves the caller's guess
        // intact.
        if (RoadRefLineGeoEval(h, nullptr, &in, &res) != 0) return -1;
        for (int j = 0; j < 3; j++) xyz[j] = res.xyz[j], nuv[j] = res.nuv[j];
        return 0;
    }
    const tRoadGeoEvalIn in{xyz[0], xyz[1], xyz[2], 0, 0};
    tRoadGeoEvalRes res{};
    if (RoadGeoEval(h, nullptr, &in, &res) != 0) return -1;
    for (int j = 0; j < 3; j++) xyz[j] = res.xyz[j], nuv[j] = res.nuv[j];
    return 0;
}

// What the marking or barrier offers of its tracks.
struct LineTracks {
    tRoadTrjList *list = nullptr;
    int trackKind = LK_Offset;
    tRoadTrackLine line{0, 0, -1};
    const tRoadRefLinePriv *refLine = nullptr;
};

// The failure code of a query whose reason has been logged.
int failed(int)
{
    // The argument lets the roadLog call stand inside the return expression; its value is dropped.
    return -1;
}

int objType(tRoadInst *road, int id)
{
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    // -1 matches neither line type, so an id without an entry is rejected by the callers' type
    // check.
    return e ? e->Type : -1;
}

// The unit normal of a surface z(s, t) with the gradients along the unit direction dir of s and
// its left normal.
void normalOf(const double dir[2], double dzds, double dzdt, double nuv[3])
{
    // Turns the slopes from s/t into x/y. With dir (0, 1), dzds 0.1 and dzdt 0.02 the gradient is
    // (-0.02, 0.1), and the normal points along (0.02, -0.1, 1).
    const double g[2] = {dzds * dir[0] - dzdt * dir[1], dzds * dir[1] + dzdt * dir[0]};
    nuv[0] = -g[0], nuv[1] = -g[1], nuv[2] = 1;
    unit(nuv);
}

} // namespace

const tRoadRefLinePriv *roadTrackOwnLine(tRoadInst *road, int objId)
{
    // The result may be passed on unchecked: roadTrackHeightFromLine answers a null line with -1.
    return roadRefLineOfEntry(road, roadGetObjEntry(road, objId));
}

int roadTrackHeightFromLine(tRoadInst *road, const tRoadRefLinePriv *ownLine, const tRoadTrj *track,
                            double xyz[3], double nuv[3])
{
    if (!road || !ownLine || !track) return -1;
    // A track may run against its reference line, so the two ends are ordered before a metre is
    // added: sStart 120 and sEnd 80 give 79 to 121.
    const double sMin = std::min(track->sStart, track->sEnd) - 1, sMax = std::max(track->sStart, track->sEnd) + 1;
    double st[2], z = 0, dzds = 0, dzdt = 0, xy[2], dir[2];
    if (roadRefLineXY2ST(road, ownLine, xyz, st, -1, 10, 1e-4, &sMin, &sMin, &sMax, nullptr, nullptr) != 0) return -1;
    if (roadRefLineCalcZ(road, ownLine, st, &z, &dzds, &dzdt) != 0) return -1;
    if (nuv) {
        // Without a direction at this s the x axis stands in, so the height is still delivered.
        if (roadRefLineS2XY(ownLine, st[0], xy, dir) != 0) dir[0] = 1, dir[1] = 0;
        normalOf(dir, dzds, dzdt, nuv);
    }
    // Just z changes; x/y stay the caller's point and are not moved to the foot point.
    xyz[2] = z;
    return 0;
}

int roadGeoEvalTrajectory(tRoadEvalHdl h, const tRoadTrj *track, double u, double xyz[3], double nuv[3], double suv[3],
                          double tuv[3], double *curv, const tRoadRefLinePriv *refLine)
{
    double xy[2], dir[2], k = 0;
    if (roadEvalTrajectory(nullptr, track, u, xy, dir, &k) != 0) return -1;
    // The work is done on copies, so after a failure the outputs still hold what the caller put
    // there and a second try is possible.
    double p[3] = {xy[0], xy[1], xyz[2]}, n[3] = {0, 0, 1};
    if (surfaceAt(h, refLine, p, n) != 0) return -1;
    for (int j = 0; j < 3; j++) xyz[j] = p[j];
    if (curv) *curv = k;
    if (nuv && suv && tuv) {
        for (int j = 0; j < 3; j++) nuv[j] = n[j];
        suv[0] = dir[0], suv[1] = dir[1], suv[2] = 0;
        // dir is flat and not perpendicular to a tilted normal, so the lateral is made first and
        // the tangent rebuilt from it. On a surface rising 10 % along x, suv (1, 0, 0) becomes (1,
        // 0, 0.1) before scaling: it climbs with the road. The products are shorter than 1 on a
        // slope, hence the two unit calls.
        cross(tuv, nuv, suv);
        cross(suv, tuv, nuv);
        unit(tuv);
        unit(suv);
    }
    return 0;
}

int RoadGetTrackList(tRoadInst *road, int objId, int mode, double *total, int *n, double **lengths)
{
    if (roadCheckObjId(road, "getting tracklist", objId, -1) != 0) return -7;
    const int type = objType(road, objId);
    if (type != TypeBarrier && type != TypeMarking)
        return failed(roadLog(road, -1, ROAD_MSG_ERROR, "Getting track list - invalid object type '%s' (object %h)",
                       RoadObjectType2Str(type), objId));
    LineTracks t;
    const auto get = RoadTrack_Services.LineTracks;
    if (!get || get(road, objId, 1, &t.list, &t.trackKind, &t.line, &t.refLine) != 0)
        return failed(roadLog(road, -1, ROAD_MSG_ERROR, "Getting track list - failed to create track list (object %h)",
                       objId));
    if (mode == 1 && t.trackKind != LK_Offset)
        return failed(roadLog(road, -1, ROAD_MSG_ERROR,
                       "Getting track list - respect to reference line only valid for tracks of type LK_Offset (object %h)",
                       objId));
    *total = 0, *n = 0, *lengths = nullptr;
    // No list is not an error here: the length and count are 0 and the array null. The error
    // returns above leave the outputs untouched.
    if (!t.list) return 0;
    *total = roadTrajectoryListLen(t.list, mode, n, lengths);
    return 0;
}

int RoadEvalTrack(tRoadEvalHdl h, const tRoadTrackEvalIn *in, tRoadTrackEvalRes *res)
{
    if (!h) return ROAD_ERR_NO_HANDLE;
    tRoadInst *road = h->road;
    if (!road) return ROAD_ERR_ROAD;
    if (roadCheckObjId(road, "evaluate track", in->objId, -1) != 0) return -7;
    const int type = objType(road, in->objId);
    if (type != TypeBarrier && type != TypeMarking)
        return failed(roadLog(road, -1, ROAD_MSG_ERROR, "Evaluate track - invalid object type '%s'", RoadObjectType2Str(type)));
    LineTracks t;
    const auto get = RoadTrack_Services.LineTracks;
    // Unlike in RoadGetTrackList, a missing list ends the call with -1, and nothing is logged for
    // it here.
    if (!get || get(road, in->objId, 0, &t.list, &t.trackKind, &t.line, &t.refLine) != 0 || !t.list) return -1;
    if (in->mode == 1 && t.trackKind != LK_Offset)
        return failed(roadLog(road, -1, ROAD_MSG_ERROR,
                       "Evaluate track - respect to reference line only valid for tracks of type LK_Offset"));
    // Must come before trj is indexed below.
    if (in->trackIdx < 0 || in->trackIdx >= t.list->nTrj)
        return failed(roadLog(road, -1, ROAD_MSG_ERROR, "Evaluate track - invalid value '%d' for parameter 'id'", in->trackIdx));

    // Queries start on the object's link, junction or line; another start forgets the cache.
    const int root = RoadObjIdGetRootObjId(road, in->objId);
    // Objects under the same root share the start position, so stepping along one line keeps it
    // from call to call.
    if (root != h->startObjId) {
        roadInitRE(h);
        h->startObjId = root;
    }
    const tRoadTrj &trk = t.list->trj[in->trackIdx];
    *res = tRoadTrackEvalRes{};
    // res has just been zeroed, so suv, tuv and curv stay 0 in this mode.
    if (in->mode == 1) {
        // u counts from the track's start in s: sStart 50 and u 10 give s 60, and the track's t is
        // then taken at that s.
        const double s = in->u + trk.sStart;
        const double st[2] = {s, roadGetTrackT(road, t.refLine, s, &t.line, nullptr, nullptr)};
        if (!t.refLine) return -1;
        // A global line is asked in s/t directly; this branch has neither the second try nor the
        // height fallback of the road query below.
        if (t.refLine->kind == ROAD_RL_GLOBAL) {
            tRoadObjGeoEvalIn q{};
            q.objId = t.refLine->id, q.stMode = 1, q.s = st[0], q.t = st[1], q.z = in->zGuess;
            tRoadObjGeoEvalRes r{};
            if (RoadRefLineGeoEval(h, nullptr, &q, &r) != 0) return -1;
            for (int j = 0; j < 3; j++) res->xyz[j] = r.xyz[j], res->nuv[j] = r.nuv[j];
            return 0;
        }
        double xy[2], dir[2];
        if (roadRefLineST2XY(road, t.refLine, st, xy, dir, 0) != 0) return -1;
        const tRoadGeoEvalIn q{xy[0], xy[1], in->zGuess, 0, 0};
        tRoadGeoEvalRes r{};
        int rc = RoadGeoEval(h, nullptr, &q, &r);
        if (rc != 0) {
            // The failure may come from the kept start position, so it counts only once a query
            // with a cleared handle has failed too.
            roadInitRE(h);
            rc = RoadGeoEval(h, nullptr, &q, &r);
        }
        if (rc != 0) {
            // No road under the line: the height of its own line at s/t.
            double z, dzds, dzdt;
            if (roadRefLineCalcZ(road, t.refLine, st, &z, &dzds, &dzdt) != 0) return -1;
            res->xyz[0] = xy[0], res->xyz[1] = xy[1], res->xyz[2] = z;
            normalOf(dir, dzds, dzdt, res->nuv);
            return 0;
        }
        for (int j = 0; j < 3; j++) res->xyz[j] = r.xyz[j], res->nuv[j] = r.nuv[j];
        return 0;
    }
    // At the track's start its stored height replaces the guess: with zStart 12.5 and zGuess 0 the
    // search begins at 12.5 for u 0, but at 0 for u 3.
    const double z = std::fabs(in->u) > 1e-9 ? in->zGuess : trk.zStart;
    res->xyz[2] = z;
    int rc = roadGeoEvalTrajectory(h, &trk, in->u, res->xyz, res->nuv, res->suv, res->tuv, &res->curv, t.refLine);
    if (rc != 0) {
        roadInitRE(h);
        // xyz[2] is input as well as output, so the guess is set again and both tries start from
        // the same height.
        res->xyz[2] = z;
        rc = roadGeoEvalTrajectory(h, &trk, in->u, res->xyz, res->nuv, res->suv, res->tuv, &res->curv, t.refLine);
    }
    if (rc != 0) {
        // No road under the line (a barrier beside the carriageway): its point with the height
        // and surface of the reference line that carries it.
        double xy[2], dir[2], k = 0;
        // The failed calls returned no x/y, direction or curvature, so the track is evaluated
        // again without the surface.
        if (roadEvalTrajectory(nullptr, &trk, in->u, xy, dir, &k) != 0) return -1;
        double p[3] = {xy[0], xy[1], z}, n[3];
        if (roadTrackHeightFromLine(road, roadTrackOwnLine(road, in->objId), &trk, p, n) != 0) return -1;
        for (int j = 0; j < 3; j++) res->xyz[j] = p[j], res->nuv[j] = n[j];
        res->suv[0] = dir[0], res->suv[1] = dir[1], res->suv[2] = 0;
        // The same construction as in roadGeoEvalTrajectory, so callers get the same kind of frame
        // from either height source.
        cross(res->tuv, res->nuv, res->suv);
        cross(res->suv, res->tuv, res->nuv);
        unit(res->tuv);
        unit(res->suv);
        res->curv = k;
        rc = 0;
    }
    return rc;
}
