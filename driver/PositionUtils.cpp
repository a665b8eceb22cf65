// Position computation over the road frames of links, lanes, routes and paths, with the
// orientation taken relative to the road frame, to the reference object's road frame or to Fr0,
// and the message routine of the start code.
#include "driver/PositionUtils.h"

#include "driver/StartPosition.h"
#include "road/Road.h"
#include "road/RoadLanePath.h"
#include "road/RoadRoute.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace {

// Resolves a position description into a point and, on request, a rotation matrix in Fr0.
// Position_Calc first branches on the kind: global kinds compute the point directly, road kinds
// get a frame (point, tangent, lateral, normal) from the startPos_ functions. Both branches leave
// three basis vectors and a road normal, from which orientation builds the matrix, using onRoad
// when only the yaw counts. Matrices are row-major with the turned axes as columns. Failures in
// the kind branch are reported through TrfStartPosLogF, whose text lives in this one buffer until
// the next message overwrites it.
char MsgBuf[2048]; // shared by the whole start code (not re-entrant)

void cross(const double a[3], const double b[3], double c[3])
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

// The orientation with the heading h on the road of normal n: y = n x h, x = y x n.
void onRoad(const double h[3], const double n[3], double m[9])
{
    // Example on flat ground: h = (0, 1, 0) and n = (0, 0, 1) give y = (-1, 0, 0) and x = (0, 1,
    // 0), a vehicle turned 90 degrees to the left. The order of the factors matters: swapping one
    // pair would flip that axis.
    double x[3], y[3];
    cross(n, h, y);
    cross(y, n, x);
    for (int i = 0; i < 3; i++) m[3 * i] = x[i], m[3 * i + 1] = y[i], m[3 * i + 2] = n[i];
}

// The orientation of o in the basis b0, b1, b2 (columns of the basis in Fr0) with the road
// normal n; 0 or -1.
int orientation(const tOrientationDesc &o, const double b0[3], const double b1[3], const double b2[3],
                const double n[3], double m[9])
{
    double r[9];
    // Types 0 and 1 share this branch, since the caller has already chosen the basis that tells
    // them apart.
    if (o.Type == 0 || o.Type == 1) {
        Position_RotMatZYX(o.YawOnly ? 0 : o.Roll, o.YawOnly ? 0 : o.Pitch, o.Yaw, r);
        const double *b[3] = {b0, b1, b2};
        double full[9];
        // Row i of the rotation dotted with basis vector j.
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                full[3 * i + j] = r[3 * i] * b[j][0] + r[3 * i + 1] * b[j][1] + r[3 * i + 2] * b[j][2];
        if (!o.YawOnly) {
            for (int k = 0; k < 9; k++) m[k] = full[k];
            return 0;
        }
        // Column 0 is the turned first basis vector. With YawOnly, roll and pitch went in as 0
        // above, so the tilt of the result comes from the road normal alone.
        const double h[3] = {full[0], full[3], full[6]};
        onRoad(h, n, m);
        return 0;
    }
    if (o.Type == 2) {
        if (!o.YawOnly) {
            Position_RotMatZYX(o.Roll, o.Pitch, o.Yaw, m);
            return 0;
        }
        // Type 2 ignores the basis: the yaw counts from the x axis of Fr0, and only the normal
        // ties the result to the road.
        const double h[3] = {std::cos(o.Yaw), std::sin(o.Yaw), 0};
        onRoad(h, n, m);
        return 0;
    }
    // An unknown type is refused here without a message, so Position_Calc then returns -1
    // silently.
    return -1;
}

} // namespace

void Position_RotMatZYX(double roll, double pitch, double yaw, double m[9])
{
    // The product Rz(yaw) Ry(pitch) Rx(roll): roll acts first, yaw last. With yaw = 90 degrees and
    // the rest 0, column 0 is (0, 1, 0). A positive pitch gives m[6] = -sin(pitch) < 0, so the x
    // axis points downwards.
    const double cr = std::cos(roll), sr = std::sin(roll), cp = std::cos(pitch), sp = std::sin(pitch);
    const double cy = std::cos(yaw), sy = std::sin(yaw);
    m[0] = cy * cp, m[1] = cy * sp * sr - sy * cr, m[2] = cy * sp * cr + sy * sr;
    m[3] = sy * cp, m[4] = sy * sp * sr + cy * cr, m[5] = sy * sp * cr - cy * sr;
    m[6] = -sp, m[7] = cp * sr, m[8] = cp * cr;
}

void TrfStartPosLogF(tPositionLogFunc fn, const char *fmt, ...)
{
    // Without a receiver nothing is formatted and the buffer keeps its old text.
    if (!fn) return;
    va_list ap;
    va_start(ap, fmt);
    // Texts longer than 2047 characters are cut off and still end in a zero byte. The receiver
    // gets a pointer to the shared buffer, so it must copy a text it wants to keep.
    vsnprintf(MsgBuf, sizeof MsgBuf, fmt, ap);
    va_end(ap);
    fn(MsgBuf);
}

int Position_Calc(tRoadInst *road, const tPositionDesc *desc, double pos[3], double rot[9],
                  tPositionLogFunc logFn, double st[2], int *objId, double rel[9])
{
    if (!desc) return -1;
    const tPositionDesc &p = *desc;
    static const double EX[3] = {1, 0, 0}, EY[3] = {0, 1, 0}, EZ[3] = {0, 0, 1};
    double x[3];
    const double *b0 = EX, *b1 = EY, *b2 = EZ;
    // Declared outside the switch because b0, b1 and b2 may point into cols after the case has
    // ended.
    double refRot[9], cols[3][3];
    tStartPosFrame f{}, ref{};
    bool onRoadKind = true;
    int id = p.ObjId;
    double sOut = p.s, tOut = p.t;
    switch (p.Kind) {
    case PosKind_Global:
    case PosKind_RelativeGlobal:
    case PosKind_RelativeObject: {
        onRoadKind = false;
        Position_RotMatZYX(p.RefRot[0], p.RefRot[1], p.RefRot[2], refRot);
        for (int i = 0; i < 3; i++) x[i] = p.Pos[i];
        if (p.Kind == PosKind_RelativeGlobal) {
            // Delta is added along the axes of Fr0 here; RefRot only turns the basis for the
            // orientation.
            for (int i = 0; i < 3; i++) x[i] += p.Delta[i];
        } else if (p.Kind == PosKind_RelativeObject) {
            double d[3];
            for (int i = 0; i < 3; i++) d[i] = p.Offset[i] + p.Delta[i];
            // Offset and Delta are in the reference object's axes. With its yaw at 90 degrees,
            // Offset (2, 0, 0) and Delta (1, 0, 0) move the point by (0, 3, 0).
            for (int i = 0; i < 3; i++) x[i] += refRot[3 * i] * d[0] + refRot[3 * i + 1] * d[1] + refRot[3 * i + 2] * d[2];
        }
        if (p.Kind != PosKind_Global) {
            // Copies the columns of refRot, the object's axes, into separate arrays, as
            // orientation takes each basis vector as three consecutive numbers.
            for (int j = 0; j < 3; j++)
                for (int i = 0; i < 3; i++) cols[j][i] = refRot[3 * i + j];
            b0 = cols[0], b1 = cols[1], b2 = cols[2];
        }
        f.N[2] = 1;
        // Only a yaw-only rotation needs the real road normal, so other requests work without a
        // road and keep the upright normal set above.
        if (p.Orient && p.Orient->YawOnly && rot) {
            // Indexed by the kind itself: the three global kinds must keep the values 0, 1 and 2
            // in this order.
            static const char *const Msg[] = {"global", "relative global", "relative object"};
            int link = -1, junc = -1;
            double lst[2];
            tStartPosFrame g;
            // A point over a junction comes back with link -1 and thus fails here too, as does a
            // missing road.
            const bool ok = road && startPos_PointOnRoad(road, x, &link, lst, &junc) == 0 && link >= 0 &&
                            startPos_LinkFrame(road, link, lst[0], lst[1], &g) == 0;
            if (!ok) {
                TrfStartPosLogF(logFn, "Could not evaluate orientation of road at %s position\n", Msg[p.Kind]);
                return -1;
            }
            for (int i = 0; i < 3; i++) f.N[i] = g.N[i];
        }
        break;
    }
    case PosKind_Link:
        if (startPos_LinkFrame(road, p.ObjId, p.s, p.t, &f) != 0) {
            TrfStartPosLogF(logFn, "Invalid link position on link with object id %d\n", p.ObjId);
            return -1;
        }
        break;
    case PosKind_Lane: {
        // The frame comes from the lane's path, but objId still reports the lane's own id.
        const int lp = road ? RoadLaneGetLanePathObjId(road, p.ObjId) : -1;
        if (lp < 0) {
            TrfStartPosLogF(logFn, "Could not determine lane path of lane with object id %d\n", p.ObjId);
            return -1;
        }
        if (startPos_PathFrame(road, lp, p.s, p.t, &f) != 0) {
            TrfStartPosLogF(logFn, "Invalid lane position on lane with object id %d\n", p.ObjId);
            return -1;
        }
        break;
    }
    case PosKind_Route:
        if (startPos_RouteFrame(road, p.ObjId, p.s, p.t, &f) != 0) {
            TrfStartPosLogF(logFn, "Invalid position on route with object id %d\n", p.ObjId);
            return -1;
        }
        break;
    case PosKind_Path:
        if (startPos_PathFrame(road, p.ObjId, p.s, p.t, &f) != 0) {
            TrfStartPosLogF(logFn, "Invalid path position on path with object id %d\n", p.ObjId);
            return -1;
        }
        break;
    case PosKind_RouteCurve:
    case PosKind_PathCurve:
        // Routes and paths of custom curves have no evaluation: a cleared result.
        sOut = tOut = 0;
        break;
    case PosKind_RelativeRoute:
    case PosKind_RelativePath: {
        const bool route = p.Kind == PosKind_RelativeRoute;
        const char *what = route ? "route" : "path";
        id = p.TargetObjId;
        double sr, tr;
        // The hint 0 makes a route that passes the reference point twice count the pass with the
        // smaller s.
        const int located = route ? startPos_RouteLocate(road, id, p.Pos, 0, &sr, &tr)
                                  : startPos_PathLocate(road, id, p.Pos, &sr, &tr);
        if (located != 0 || (route ? startPos_RouteFrame(road, id, sr, tr, &ref) : startPos_PathFrame(road, id, sr, tr, &ref)) != 0) {
            TrfStartPosLogF(logFn, "Invalid position of reference entity on %s with object id %d\n", what, id);
            return -1;
        }
        double s = sr + p.Delta[0];
        const double t = tr + p.Delta[1];
        if (route) {
            const double len = RoadRouteObjGetLength(road, id);
            double loopStart = 0, loopLength = 0;
            // At most one lap is corrected. With len 500 and loopLength 400, s = 530 becomes 130.
            // A negative s wraps only if the loop begins at the route's start: -20 then becomes
            // 480; otherwise it stays negative.
            if ((s < 0 || s > len) && RoadRouteObjClosed(road, id, &loopStart, &loopLength) == 1) {
                if (s > len) s -= loopLength;
                else if (std::fabs(loopStart) < 1e-9) s += len;
            }
        }
        if ((route ? startPos_RouteFrame(road, id, s, t, &f) : startPos_PathFrame(road, id, s, t, &f)) != 0) {
            TrfStartPosLogF(logFn, "Invalid relative %s position on %s with object id %d\n", what, what, id);
            return -1;
        }
        sOut = s, tOut = t;
        break;
    }
    default:
        TrfStartPosLogF(logFn, "Position kind %d is not available\n", p.Kind);
        return -1;
    }
    if (onRoadKind) {
        for (int i = 0; i < 3; i++) x[i] = f.Pos[i];
        // The road frame at the position, or at the reference for a RelativeRef orientation.
        const tStartPosFrame &basis = p.Orient && p.Orient->Type == 1 &&
                                              (p.Kind == PosKind_RelativeRoute || p.Kind == PosKind_RelativePath)
                                          ? ref
                                          : f;
        // Only the basis may come from the reference; the normal passed to orientation stays that
        // of the final position.
        b0 = basis.T, b1 = basis.L, b2 = basis.N;
        if (st) st[0] = sOut, st[1] = tOut;
        if (objId) *objId = id;
    }
    // Written before the orientation is evaluated, so pos, st and objId may already be changed
    // when -1 follows.
    if (pos)
        for (int i = 0; i < 3; i++) pos[i] = x[i];
    // Without an orientation in the description, rot and rel stay untouched and the call returns
    // 0. For global kinds rel is left alone in any case.
    if (p.Orient && (rot || rel)) {
        double m[9];
        if (orientation(*p.Orient, b0, b1, b2, f.N, m) != 0) return -1;
        if (rel && onRoadKind)
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++)
                    rel[3 * i + j] = m[3 * i] * f.T[j] + m[3 * i + 1] * f.L[j] + m[3 * i + 2] * f.N[j];
        if (rot)
            for (int k = 0; k < 9; k++) rot[k] = m[k];
    }
    return 0;
}
