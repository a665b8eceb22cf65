// Road surfaces: definition, copies and update of a rectangular patch of the surface: its s and
// t range, turned in s/t or with the line's direction. One thread per instance; not per cycle.
#include "road/objects/RoadSensorObjectRoadSurface.h"

#include "road/core/Road.h"
#include "road/core/RoadMemory.h"
#include "road/core/RoadTools.h"
#include "road/geometry/RoadRefLine.h"
#include "road/objects/RoadSensorObject_Internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Direction components up to this size count as zero in the update.
const double Eps = 1e-9;
const int RefusedKind = 4;

} // namespace

int roadCpRoadRoadSurface2RoadSurface(tRoadInst *, tRoadSurfacePriv *p, const tRoadSORoadSurface *r)
{
    // The refusal comes before any write, so a surface that is changed to this kind keeps its
    // former values.
    if (r->kind == RefusedKind) return -19;
    char *text;
    // From here on the only failure is this allocation, and it too leaves the record untouched;
    // the old text is freed once its replacement exists.
    if (!roadSOCopyText(r->text, &text)) return ROAD_ERR_MEMORY;
    p->h.sGiven[0] = r->s0, p->h.sGiven[1] = r->s1;
    p->h.lonRef[0] = r->lonRef0, p->h.lonRef[1] = r->lonRef1;
    p->h.tGiven = r->t;
    p->h.latRef = r->latRef;
    // Angles are held in radians and turned back into degrees on copying out.
    p->angle = roadSORad(r->angle);
    p->width1 = r->width1, p->width2 = r->width2;
    p->follow = r->follow;
    p->kind = r->kind;
    free(p->text);
    p->text = text;
    return 0;
}

int roadCpRoadSurface2RoadRoadSurface(tRoadInst *, const tRoadSurfacePriv *p, tRoadSORoadSurface *r)
{
    *r = tRoadSORoadSurface{};
    r->s0 = p->h.sGiven[0], r->s1 = p->h.sGiven[1];
    r->lonRef0 = p->h.lonRef[0], r->lonRef1 = p->h.lonRef[1];
    r->t = p->h.tGiven;
    r->latRef = p->h.latRef;
    r->angle = roadSODeg(p->angle);
    r->width1 = p->width1, r->width2 = p->width2;
    r->follow = p->follow;
    r->kind = p->kind;
    return roadSOCopyText(p->text, &r->text) ? 0 : ROAD_ERR_MEMORY;
}

// For the refused kind the copy function is bypassed, since its -19 would make the definition
// fail; just the kind is stored, and the other fields, the text among them, stay as allocated.
int roadDefRoadSurface(tRoadInst *road, tRoadObjEntry *carrier, int dependsOnId, const tRoadSORoadSurface *rec,
                       int wantedId)
{
    auto *p = static_cast<tRoadSurfacePriv *>(roadMemCalloc(1, sizeof(tRoadSurfacePriv)));
    if (!p) return -1;
    roadSOHeadInit(&p->h, ROAD_OT_ROADSURFACE, carrier->Id, dependsOnId);
    // A surface of the refused kind is registered empty: its update leaves it invalid.
    const bool ok = rec->kind == RefusedKind ? (p->kind = RefusedKind, true)
                                             : roadCpRoadRoadSurface2RoadSurface(road, p, rec) == 0;
    return roadSORegister(road, carrier, &p->h, p, ok, wantedId,
                          [](void *r) { free(static_cast<tRoadSurfacePriv *>(r)->text), free(r); });
}

int roadUpdateRoadSurface(tRoadInst *road, tRoadSurfacePriv *p)
{
    double start[2], end[2];
    // The refused kind is tested first, so its run is not resolved and start and end stay unset;
    // the return below must therefore come before their first use.
    const bool placed = p->kind != RefusedKind && roadSOResolveRun(road, &p->h, start, end) == 0;
    if (p->kind == RefusedKind) roadObjIdSetInvalid(road, p->h.objId);
    auto refuse = [&] {
        roadLog(road, -2, ROAD_MSG_WARNING, "Road surface %h ignored - invalid definition", p->h.objId);
        return -1;
    };
    if (!placed) return refuse();
    const double L = std::fabs(end[0] - start[0]), W = std::max(p->width1, p->width2);
    p->length = L, p->width = W;
    tRoadObjEntry *e = roadGetObjEntry(road, p->h.objId);
    const tRoadRefLinePriv *line = roadRefLineOfEntry(road, roadGetObjEntry(road, p->h.carrierId));
    double sMin, sMax, tMin, tMax;
    if (p->follow) {
        // The rectangle turned with the line's direction at its start, spanned in x/y.
        double xy[2], dir[2];
        if (roadRefLineObjectCalcXY(road, e, start[0], start[1], xy, dir) != 0) return refuse();
        double a = p->angle;
        // A direction of no length has no heading to add, and the angle then counts from the x
        // axis.
        if (std::fabs(dir[0]) > Eps || std::fabs(dir[1]) > Eps) a += std::atan2(dir[1], dir[0]);
        p->sinA = std::sin(a), p->cosA = std::cos(a);
        // In this branch the start is the middle of the rectangle's near edge. With L = 4 and W =
        // 2 the corners are (0,-1), (4,-1), (4,1) and (0,1); turned by 90 degrees, (4,1) lands at
        // (-1,4) from the start.
        const double local[4][2] = {{0, -W / 2}, {L, -W / 2}, {L, W / 2}, {0, W / 2}};
        double corners[8];
        for (int i = 0; i < 4; i++) {
            corners[2 * i] = xy[0] + p->cosA * local[i][0] - p->sinA * local[i][1];
            corners[2 * i + 1] = xy[1] + p->sinA * local[i][0] + p->cosA * local[i][1];
        }
        // The x/y corners, packed as four pairs, are projected back to find the s and t range they
        // cover. That needs the line, so a missing one is refused here, whereas the s/t branch
        // does without it.
        if (!line || roadRefLineGetSTRange(road, line, start[0], 10.0, 4, corners, &sMin, &tMin, &sMax, &tMax) != 0)
            return refuse();
    } else {
        // In s/t: along (C, S) by L, across (-S, C) by W from the start.
        const double S = std::sin(p->angle), C = std::cos(p->angle);
        p->sinA = S, p->cosA = C;
        // Here the start is a corner of the rectangle, and the offsets are those of all four
        // corners. With L = 4, W = 2 and 90 degrees, ds is {0, 0, -2, -2} and dt is {0, 4, 0, 4},
        // so the patch covers s from start - 2 to start and t from start to start + 4.
        const double ds[4] = {0, L * C, -W * S, L * C - W * S}, dt[4] = {0, L * S, W * C, L * S + W * C};
        sMin = start[0] + *std::min_element(ds, ds + 4), sMax = start[0] + *std::max_element(ds, ds + 4);
        tMin = start[1] + *std::min_element(dt, dt + 4), tMax = start[1] + *std::max_element(dt, dt + 4);
    }
    p->h.item.s = sMin, p->h.item.sEnd = sMax;
    p->tRange[0] = tMin, p->tRange[1] = tMax;
    const double low[2] = {sMin, tMin};
    double z;
    // The height is taken at the lowest s and t of the range, which need not be a corner of a
    // turned rectangle. Failing to find it is no error: the previous height stays and the surface
    // still becomes valid.
    if (line && roadRefLineCalcZ(road, line, low, &z, nullptr, nullptr) == 0) p->h.xyz[2] = z;
    roadObjIdSetValid(road, p->h.objId);
    return 0;
}
