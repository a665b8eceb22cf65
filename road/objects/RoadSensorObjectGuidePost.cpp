// Road guide posts: the definition, copies and update of a guide-post row, its posts as an
// instance list and their boxes for the sensors' spatial queries. One thread per instance; not
// per cycle.
#include "road/objects/RoadSensorObjectGuidePost.h"

#include "road/core/Road.h"
#include "road/core/RoadMemory.h"
#include "road/core/RoadTools.h"
#include "road/geometry/RoadRefLine.h"
#include "road/objects/RoadSensorObject_Internal.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

const double Eps = 1e-9;

// A post's box: 0.12 deep, 0.13 wide, 1.15 high, standing 0.475 up and 0.065 aside its point.
const double PostExt[3] = {0.12, 0.13, 1.15};
const double PostUp = 0.475, PostAside = 0.065;

} // namespace

// Checks the type before casting the untyped record, and gives null for another kind of object or
// an unknown id.
tRoadGuidePostPriv *roadGuidePostOf(tRoadInst *road, int id)
{
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    return e && e->Type == ROAD_OT_GUIDEPOST ? static_cast<tRoadGuidePostPriv *>(e->Record) : nullptr;
}

// The text is duplicated first, since that is the one step that can fail; a memory error therefore
// leaves the row as it was.
int roadCpRoadGuidePost2GuidePost(tRoadInst *, tRoadGuidePostPriv *g, const tRoadSOGuidePost *r)
{
    char *text = r->text && *r->text ? strdup(r->text) : nullptr;
    if (r->text && *r->text && !text) return ROAD_ERR_MEMORY;
    g->h.sGiven[0] = r->s0, g->h.sGiven[1] = r->s1;
    g->h.lonRef[0] = r->lonRef0, g->h.lonRef[1] = r->lonRef1;
    g->h.tGiven = r->t;
    g->h.latRef = r->latRef;
    g->spacing = r->spacing < 0 ? 0 : r->spacing;
    // The old text is freed here, which is why a new record must start zeroed.
    free(g->text);
    g->text = text;
    return 0;
}

// The text in r is a copy owned by the caller. The position comes back as it was given, not as
// resolved on the line.
int roadCpGuidePost2RoadGuidePost(tRoadInst *, const tRoadGuidePostPriv *g, tRoadSOGuidePost *r)
{
    *r = tRoadSOGuidePost{};
    r->s0 = g->h.sGiven[0], r->s1 = g->h.sGiven[1];
    r->lonRef0 = g->h.lonRef[0], r->lonRef1 = g->h.lonRef[1];
    r->t = g->h.tGiven;
    r->latRef = g->h.latRef;
    r->spacing = g->spacing;
    r->text = g->text ? strdup(g->text) : nullptr;
    return g->text && !r->text ? ROAD_ERR_MEMORY : 0;
}

int roadDefGuidePost(tRoadInst *road, tRoadObjEntry *carrier, int dependsOnId, const tRoadSOGuidePost *rec,
                     int wantedId)
{
    auto *g = static_cast<tRoadGuidePostPriv *>(roadMemCalloc(1, sizeof(tRoadGuidePostPriv)));
    if (!g) return -1;
    // The head takes the carrier and the object the row depends on before the definition is copied
    // in.
    roadSOHeadInit(&g->h, ROAD_OT_GUIDEPOST, carrier->Id, dependsOnId);
    // The outcome of the copy is passed on as a flag, and the function at the end frees the text
    // along with the record.
    return roadSORegister(road, carrier, &g->h, g, roadCpRoadGuidePost2GuidePost(road, g, rec) == 0, wantedId,
                          [](void *r) {
                              free(static_cast<tRoadGuidePostPriv *>(r)->text);
                              free(r);
                          });
}

void roadDeleteGuidePostRec(tRoadInst *road, tRoadGuidePostPriv *g)
{
    if (!g) return;
    // List and entry are cleared while the record still exists, as both calls need its head.
    roadSOItemListRemove(road, &g->h);
    roadDeleteObject(road, g->h.objId);
    free(g->text);
    free(g);
}

int roadUpdateGuidePost(tRoadInst *road, tRoadGuidePostPriv *g)
{
    double start[2], end[2];
    // Start and end may coincide, which gives a single post; a run that goes backwards by more
    // than Eps is refused and the object is not marked valid.
    if (roadSOResolveRun(road, &g->h, start, end) != 0 || start[0] > end[0] + Eps) {
        roadLog(road, -2, ROAD_MSG_WARNING, "Guide post(s) %h ignored - invalid definition", g->h.objId);
        return -1;
    }
    roadObjIdSetValid(road, g->h.objId);
    return 0;
}

int roadGetGuidePostList(tRoadInst *road, int id, int useTerrain, tRoadSensorObjListEntry **entries)
{
    *entries = nullptr;
    const tRoadGuidePostPriv *g = roadGuidePostOf(road, id);
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    // An object that is unknown, of another type or not valid yields an empty list, not an error.
    if (!g || !roadObjectIsValid(e)) return 0;
    const double s0 = g->h.item.s, s1 = g->h.item.sEnd;
    // A spacing of 50 on a run from 0 to 100 gives posts at 0, 50 and 100. At 0.001 or below the
    // step becomes 0 and the loop ends after the first post.
    const double step = g->spacing > 0.001 ? g->spacing : 0;
    int n = 0, cap = 0;
    tRoadSensorObjListEntry *a = nullptr;
    // Post k stands at s0 + k·spacing (counted, not summed, so that the last one lands on s1).
    for (int k = 0;; k++) {
        const double s = s0 + k * step;
        // Eps keeps the last post when rounding puts it slightly past the end.
        if (s > s1 + Eps || (k > 0 && step == 0)) break;
        double t;
        bool onLink;
        // A post that cannot be placed is skipped, here and at the next check, without ending the
        // row.
        if (roadSOLateralAt(road, &g->h, s, &t, &onLink) != 0) continue;
        const double st[2] = {s, t};
        double xyz[3], tangent[3], normal[3];
        if (roadRefLineObjectCalc3D(road, e, st, xyz, tangent, nullptr, normal) != 0) continue;
        if (useTerrain && road->Terrain && roadGetTerrainZ) {
            double z, nt[3];
            // The terrain's height replaces the road's only for posts that stand off the link.
            if (roadGetTerrainZ(road, xyz[0], xyz[1], &z, nt) == 0 && !onLink) xyz[2] = z;
        }
        tRoadSensorObjListEntry *next = roadSOListNext(&a, n, &cap);
        if (!next) return ROAD_ERR_MEMORY;
        tRoadSensorObjListEntry &p = *next;
        for (int j = 0; j < 3; j++) p.xyz[j] = xyz[j], p.scale[j] = 1;
        double heading = std::atan2(tangent[1], tangent[0]);
        // The half turn also moves the box in addGuidePost2XYItemList to the other side of the
        // point, because its sideways shift follows this heading.
        if (g->h.latRef < 0) heading += M_PI;
        p.rpy[2] = roadSODeg(heading);
        p.objId = id;
        // The text is copied for each post, as roadFreeSensorObjList frees the entries' strings.
        p.name2 = g->text ? strdup(g->text) : nullptr;
        n++;
    }
    roadSOListTrim(&a, n, cap);
    *entries = a;
    return n;
}

// Returns -1 for a missing list or an id that is not a guide post, otherwise the first error met.
// Boxes added before an error stay in the list.
int addGuidePost2XYItemList(tRoadInst *road, int id, tRoadXYItemList *list)
{
    if (!roadGuidePostOf(road, id) || !list) return -1;
    tRoadSensorObjListEntry *posts = nullptr;
    const int n = roadGetGuidePostList(road, id, 1, &posts);
    if (n < 0) return n;
    int rc = 0;
    for (int i = 0; i < n && rc == 0; i++) {
        const double h = roadSORad(posts[i].rpy[2]);
        // The shift goes to the left of the heading. At heading 0 the box reaches from y = 0 to
        // 0.13 beside its point, and in height from 0.475 - 0.575 = -0.1 to 1.05, so its foot is
        // slightly below the surface.
        const double c[3] = {posts[i].xyz[0] - PostAside * std::sin(h), posts[i].xyz[1] + PostAside * std::cos(h),
                             posts[i].xyz[2] + PostUp};
        rc = roadSOAddBox(list, id, ROAD_SOBOX_GUIDEPOST, c, PostExt, h);
    }
    // Reached after a failed box as well, so the temporary posts are released on both paths.
    roadFreeSensorObjList(posts, n);
    return rc;
}
