// Road evaluation on custom paths: a point placed on the path's 2D curve from curve s/t or x/y,
// the road surface under it from the handle's own evaluation handle, and the curve's frame with
// the surface slopes along and across it. The handle keeps the last path and curve piece so that
// the next query on the same path starts there. Queries allocate nothing.
#include "road/eval/RoadEval.h"

#include "road/core/Road.h"
#include "road/network/RoadCustomPath.h"
#include "road/core/RoadError.h"
#include "road/eval/RoadEval_Internal.h"
#include "road/core/RoadMemory.h"
#include "road/core/RoadObject.h"
#include "road/network/RoadPath.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSupportPoint2DCurve.h"

#include <cmath>
#include <cstdlib>

struct tRoadPathCurveEval {
    tRoadInst *road;
    int pathObjId;        // cached path, -1 none
    tRoadEvalHdl eval;    // the surface queries
    double qx, qy;        // last query x/y
    tRoadGeoEvalRes geo;  // last surface result
    char *name;
    int bumpMask;
    double x, y;          // last point found on the curve
    double s, t;
    const tRoadSupportPoint2DCurvePriv *curve; // the cached path's curve
    int piece;            // its last piece, -1 none
    int side;             // last search direction on it
    unsigned roadFinishes; // the road's finish count when the path and curve were cached
};

namespace {

const double Eps = 1e-9;

// v / |v|, practically zero for a vector of length at most 1e-9.
void unit(const double v[3], double out[3])
{
    const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    const double k = n > Eps ? 1 / n : 0;
    for (int i = 0; i < 3; i++) out[i] = v[i] * k;
}

} // namespace

tRoadPathCurveEvalHdl RoadNewRoadPathCurveEval(tRoadInst *road, int bumpMask, const char *name)
{
    if (!road) return nullptr;
    auto *h = static_cast<tRoadPathCurveEval *>(roadMemCalloc(1, sizeof(tRoadPathCurveEval)));
    char *copy = name ? roadStrDup(name, nullptr) : nullptr;
    if (!h || (name && !copy)) {
        free(h);
        free(copy);
        const char *n = name ? name : "";
        roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "%s%sGetting road path curve eval handle - failed to allocate memory", n,
                n[0] ? " " : "");
        return nullptr;
    }
    h->eval = RoadNewRoadEval(road, bumpMask, ROAD_EVAL_NORMAL | ROAD_EVAL_TANGENT | ROAD_EVAL_LATERAL, name);
    if (!h->eval) {
        free(h);
        free(copy);
        return nullptr;
    }
    h->road = road;
    h->name = copy;
    h->bumpMask = bumpMask;
    h->pathObjId = -1;
    h->piece = -1;
    h->roadFinishes = road ? road->Finishes : 0;
    return h;
}

void RoadDeleteRoadPathCurveEval(tRoadPathCurveEvalHdl h)
{
    if (!h) return;
    RoadDeleteRoadEval(h->eval);
    free(h->name);
    free(h);
}

int roadCheckRPCE(tRoadPathCurveEval *h, const char *msg)
{
    if (!h) {
        roadREReport(msg, "invalid road path curve eval handle");
        return ROAD_ERR_NO_HANDLE;
    }
    if (!h->road) {
        roadREReport(msg, "invalid road handle");
        return ROAD_ERR_ROAD;
    }
    if (!h->road->Valid) return ROAD_ERR_NOT_VALID;
    if (h->roadFinishes != h->road->Finishes) {
        // A change of the road may have freed the cached curve: the next query finds it anew.
        h->pathObjId = -1;
        h->curve = nullptr;
        h->piece = -1;
        h->roadFinishes = h->road->Finishes;
    }
    return 0;
}

int RoadPathCurveEval(tRoadPathCurveEvalHdl h, const char *msg, int mode, const tRoadPathCurveEvalIn *in,
                      tRoadPathCurveEvalRes *res)
{
    if (const int rc = roadCheckRPCE(h, msg); rc != 0) return rc;
    if (!in || !res) return ROAD_ERR_ARGUMENT;
    // The cached curve and piece are the hint only on the same path.
    const bool cached = in->pathObjId == h->pathObjId && h->curve;
    const tRoadSupportPoint2DCurvePriv *curve = cached ? h->curve : roadPathCurveGetCurve(h->road, in->pathObjId);
    int hint = cached ? h->piece : -1;
    int side = cached ? h->side : 1;
    const tRoadPathCurve *path = curve ? RoadGetRoadPathCurveByObjId(h->road, in->pathObjId) : nullptr;
    if (!curve || !path || !roadObjIdIsValid(h->road, in->pathObjId)) {
        roadREReport(msg, "given path %d is not a custom path", in->pathObjId);
        return -1;
    }
    if (mode == 0 && (in->s < -Eps || in->s - path->length > Eps)) {
        roadREReport(msg, "given s coordinate (%f) is out of range (0.0..%f)", in->s, path->length);
        return -1;
    }
    double st[2], xy[2], d[2];
    int piece;
    if (mode == 1 || mode == 2) {
        xy[0] = in->x, xy[1] = in->y;
        st[0] = cached ? h->s : -1;
        // Without a cached piece the search walks the curve from its first piece.
        piece = roadSupportPoint2DCurveXY2ST(curve, hint >= 0 ? hint : 0, xy, st, d, &side);
    } else {
        // s just beyond the ends (accepted above) is taken at the end itself.
        st[0] = mode == 0 ? std::fmin(std::fmax(in->s, 0.0), path->length) : in->s;
        st[1] = in->t;
        piece = roadSupportPoint2DCurveST2XY(curve, hint, st, xy, d);
    }
    if (piece < 0) {
        roadREReport(msg, "position not found on custom path %d", in->pathObjId);
        return -1;
    }
    const tRoadGeoEvalIn q{xy[0], xy[1], in->z, d[0], d[1]};
    tRoadGeoEvalRes geo;
    if (RoadGeoEval(h->eval, msg, &q, &geo) != 0) {
        roadREReport(msg, "RoadGeoEval() failed");
        return -1;
    }
    double kappa = 0;
    if (roadSupportPoint2DCurveGetCurvature(curve, piece, st[0], &kappa) != 0) kappa = 0;
    // The surface slopes along the direction and across it, from the normal.
    const double *n = geo.nuv;
    const double nz = std::fabs(n[2]) > Eps ? n[2] : 1;
    const double dzds = -(n[0] * d[0] + n[1] * d[1]) / nz, dzdt = -(-n[0] * d[1] + n[1] * d[0]) / nz;
    const double tang[3] = {d[0], d[1], dzds}, lat[3] = {-d[1], d[0], dzdt};

    res->s = st[0], res->t = st[1];
    for (int i = 0; i < 3; i++) res->xyz[i] = geo.xyz[i], res->nuv[i] = n[i];
    unit(tang, res->suv);
    unit(lat, res->tuv);
    res->CurveXY = kappa;
    res->reserved = 0;
    res->Path = path;

    h->pathObjId = in->pathObjId;
    h->curve = curve;
    h->piece = piece;
    h->side = side;
    h->s = st[0], h->t = st[1];
    h->x = xy[0], h->y = xy[1];
    h->qx = in->x, h->qy = in->y;
    h->geo = geo;
    return 0;
}

// The line of a custom path: a path-curve evaluation of that path through this handle (set up
// on the stack, nothing allocated), its frame taken from the handle's gradients so that it does
// not hang on the handle's normal flag, the rest by the handle's flags.
int refLinePathGeoEval(tRoadEval *h, const char *msg, const tRoadObjGeoEvalIn *in, tRoadObjGeoEvalRes *res,
                       const tRoadRefLinePriv *line)
{
    tRoadPathCurveEval pc{};
    pc.road = h->road;
    pc.pathObjId = -1;
    pc.eval = h;
    pc.bumpMask = h->bumpMask;
    pc.piece = -1;
    const int pathId = line->ownerId[0];
    const tRoadPathCurveEvalIn q{in->s, in->t, in->x, in->y, in->z, pathId};
    tRoadPathCurveEvalRes r;
    if (const int rc = RoadPathCurveEval(&pc, msg, in->stMode ? 0 : 2, &q, &r); rc != 0) return rc;
    double d[2] = {r.suv[0], r.suv[1]};
    roadNormalize2(d);
    const double gx = h->dzdx, gy = h->dzdy;
    const double zs = gx * d[0] + gy * d[1], zt = -gx * d[1] + gy * d[0];
    const int f = h->evalFlags;
    *res = tRoadObjGeoEvalRes{};
    for (int i = 0; i < 3; i++) res->xyz[i] = r.xyz[i];
    res->s = r.s, res->t = r.t;
    res->onRoad = roadOnRoad(h);
    if (f & ROAD_EVAL_NORMAL) roadCalcNUV(h, res->nuv);
    if (f & ROAD_EVAL_TANGENT) {
        const double v[3] = {d[0], d[1], zs};
        unit(v, res->suv);
    }
    if (f & ROAD_EVAL_LATERAL) {
        const double v[3] = {-d[1], d[0], zt};
        unit(v, res->tuv);
    }
    if (f & ROAD_EVAL_CURVXY) res->CurveXY = r.CurveXY;
    if (f & ROAD_EVAL_CURVZ) {
        // The surface curvatures along the road's line and across it, turned onto the curve.
        const double c = d[0] * h->tang[0] + d[1] * h->tang[1];
        res->CurveZ = c * c * h->curvS + (1 - c * c) * h->curvT;
    }
    if (f & ROAD_EVAL_WIDTH) {
        double w[2] = {0, 0};
        if (RoadCustomPathGetWidth(h->road, pathId, r.s, w) == 0) res->Width[0] = w[0], res->Width[1] = w[1];
    }
    if (f & ROAD_EVAL_DZDS) res->dzds = zs;
    if (f & ROAD_EVAL_DZDT) res->dzdt = zt;
    return 0;
}
