// Road geometry objects: the definition, copies (with the asset's box from the display hook)
// and update of a geometry object, its instances as a list and their boxes for the sensors'
// spatial queries. One thread per instance; not per cycle.
#include "road/objects/RoadSensorObjectGeometry.h"

#include "road/core/Road.h"
#include "road/core/RoadFileCompat.h"
#include "road/core/RoadMemory.h"
#include "road/core/RoadTools.h"
#include "road/geometry/RoadRefLine.h"
#include "road/objects/RoadSensorObject_Internal.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Tolerance in metres for run ends and spacings, and also the threshold below which a tangent
// component counts as zero.
const double Eps = 1e-9;

// The scaled box from the asset's own box.
void scaleBox(tRoadGeometryPriv *g)
{
    // Each axis scales on its own about the asset's origin: a raw x range of -1 to 1 with scale 2
    // becomes -2 to 2. The raw box stays untouched, so scaling again starts from the same values.
    for (int j = 0; j < 3; j++) g->bbMin[j] = g->rawMin[j] * g->scale[j], g->bbMax[j] = g->rawMax[j] * g->scale[j];
}

// The asset's own box from the hook; a hook that fails gives the unit box (-1, -1, 0) .. (1, 1, 1).
void askHook(tRoadGeometryPriv *g)
{
    // The hook is an optional function pointer, so a program without a display takes the same
    // fallback as a hook that reports failure.
    if (!RoadGetGeometryTexture || RoadGetGeometryTexture(g->fname, g->rawMin, g->rawMax, &g->textureId) < 0) {
        const double lo[3] = {-1, -1, 0}, hi[3] = {1, 1, 1};
        for (int j = 0; j < 3; j++) g->rawMin[j] = lo[j], g->rawMax[j] = hi[j];
    }
}

} // namespace

// Returns null for an unknown id and for an object of another type. The type has to be checked
// before the cast, because Record is untyped.
tRoadGeometryPriv *roadGeometryOf(tRoadInst *road, int id)
{
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    return e && e->Type == ROAD_OT_GEOMETRY ? static_cast<tRoadGeometryPriv *>(e->Record) : nullptr;
}

// Both strings are duplicated before the object changes, so an error return leaves the old
// definition whole. The box is settled last, because its source depends on the mode and on whether
// the file changed.
int roadCpRoadGeometry2Geometry(tRoadInst *road, tRoadGeometryPriv *g, const tRoadSOGeometry *r)
{
    if (!r->fname || !*r->fname) {
        roadLog(road, -2, ROAD_MSG_WARNING, "Adding/setting geometry object - no geometry object file defined");
        return -19;
    }
    // An empty text is treated like none, so g->text is either null or a non-empty string.
    char *text = r->text && *r->text ? strdup(r->text) : nullptr;
    if (r->text && *r->text && !text) return ROAD_ERR_MEMORY;
    // A geometry object being defined has no name yet and counts as new. On a later set, the name
    // is compared with the stored one, which is the string left by roadFileCompat.
    const bool newFile = !g->fname || strcmp(g->fname, r->fname) != 0;
    if (newFile) {
        char *f = strdup(r->fname);
        if (!f) {
            free(text);
            return ROAD_ERR_MEMORY;
        }
        // The call gets the address of the pointer, so f is stored in the object only afterwards.
        roadFileCompat(road, &f, 1);
        free(g->fname);
        g->fname = f;
    }
    free(g->text);
    g->text = text;
    // Positions are kept as given, with their references, so that they can be handed back
    // unchanged. The list functions work from the resolved range in h.item instead.
    g->h.sGiven[0] = r->s0, g->h.sGiven[1] = r->s1;
    g->h.lonRef[0] = r->lonRef0, g->h.lonRef[1] = r->lonRef1;
    g->h.tGiven = r->t;
    g->h.latRef = r->latRef;
    g->spacing = r->spacing < 0 ? 0 : r->spacing;
    g->reserved1 = r->reserved1, g->reserved2 = r->reserved2;
    for (int j = 0; j < 3; j++) g->scale[j] = r->scale[j], g->bbMin[j] = r->bbMin[j], g->bbMax[j] = r->bbMax[j];
    g->dz = r->dz;
    // Angles are held in radians here and in degrees in the public record;
    // roadCpGeometry2RoadGeometry converts them back.
    g->roll = roadSORad(r->roll), g->pitch = roadSORad(r->pitch), g->heading = roadSORad(r->heading);
    g->followSurface = r->followSurface;
    // Three cases: editor or second bulk mode asks the hook but keeps the record's scaled box;
    // bulk mode or an unchanged file takes the record's box as the raw one too; a new file in any
    // other mode takes both boxes from the hook and the scale.
    if (road->Mode & (ROAD_MODE_EDIT | ROAD_MODE_BULK2)) {
        askHook(g); // the display's own box; the record's scaled box stands
    } else if ((road->Mode & ROAD_MODE_BULK) || !newFile) {
        for (int j = 0; j < 3; j++) g->rawMin[j] = r->bbMin[j], g->rawMax[j] = r->bbMax[j];
    } else {
        askHook(g);
        scaleBox(g);
    }
    return 0;
}

// The strings in r are fresh copies that the caller has to free. After a memory error one of them
// may still be set, so the record needs freeing then as well.
int roadCpGeometry2RoadGeometry(tRoadInst *, const tRoadGeometryPriv *g, tRoadSOGeometry *r)
{
    *r = tRoadSOGeometry{};
    r->s0 = g->h.sGiven[0], r->s1 = g->h.sGiven[1];
    r->lonRef0 = g->h.lonRef[0], r->lonRef1 = g->h.lonRef[1];
    r->t = g->h.tGiven;
    r->latRef = g->h.latRef;
    r->spacing = g->spacing;
    r->reserved1 = g->reserved1, r->reserved2 = g->reserved2;
    for (int j = 0; j < 3; j++) r->scale[j] = g->scale[j], r->bbMin[j] = g->bbMin[j], r->bbMax[j] = g->bbMax[j];
    r->dz = g->dz;
    r->roll = roadSODeg(g->roll), r->pitch = roadSODeg(g->pitch), r->heading = roadSODeg(g->heading);
    r->followSurface = g->followSurface;
    r->fname = g->fname ? strdup(g->fname) : nullptr;
    r->text = g->text ? strdup(g->text) : nullptr;
    return (g->fname && !r->fname) || (g->text && !r->text) ? ROAD_ERR_MEMORY : 0;
}

int roadDefGeometry(tRoadInst *road, tRoadObjEntry *carrier, int dependsOnId, const tRoadSOGeometry *rec,
                    int wantedId)
{
    // A null name refuses the object, while an empty one is let through and registered further
    // down.
    if (!rec->fname) return -1;
    // The memory must be zeroed, because the copy below reads and frees the old fname and text.
    auto *g = static_cast<tRoadGeometryPriv *>(roadMemCalloc(1, sizeof(tRoadGeometryPriv)));
    if (!g) return -1;
    roadSOHeadInit(&g->h, ROAD_OT_GEOMETRY, carrier->Id, dependsOnId);
    g->textureId = -1;
    // A shallow copy: its strings still belong to the caller's record, and only the plain values
    // in it are altered.
    tRoadSOGeometry r = *rec;
    // In editor use the record takes the display's box and marks its second reserved value.
    if ((road->Mode & (ROAD_MODE_BULK | ROAD_MODE_EDIT)) == ROAD_MODE_EDIT && *rec->fname) {
        r.reserved2 = 1.0;
        int tex;
        if (RoadGetGeometryTexture) RoadGetGeometryTexture(rec->fname, r.bbMin, r.bbMax, &tex);
    }
    // An empty file name: warned, the object registered without parameters (and without instances).
    const int rc = *rec->fname ? roadCpRoadGeometry2Geometry(road, g, &r)
                               : (roadCpRoadGeometry2Geometry(road, g, &r), 0);
    // The function passed along frees the record together with its two strings, which a plain free
    // would leave behind.
    return roadSORegister(road, carrier, &g->h, g, rc == 0, wantedId, [](void *r) {
        auto *geo = static_cast<tRoadGeometryPriv *>(r);
        free(geo->fname), free(geo->text), free(geo);
    });
}

void roadDeleteGeometryRec(tRoadInst *road, tRoadGeometryPriv *g)
{
    if (!g) return;
    // The item list and the object entry both refer to the record, so they are cleared before its
    // memory is released.
    roadSOItemListRemove(road, &g->h);
    roadDeleteObject(road, g->h.objId);
    free(g->fname), free(g->text), free(g);
}

int roadUpdateGeoObject(tRoadInst *road, tRoadGeometryPriv *g)
{
    double start[2], end[2];
    // A run whose ends coincide is accepted and gives one instance; only an end more than Eps
    // before the start is refused.
    if (roadSOResolveRun(road, &g->h, start, end) != 0 || start[0] > end[0] + Eps) {
        roadLog(road, -2, ROAD_MSG_WARNING, "Geometry object(s) %h ignored - invalid definition", g->h.objId);
        return -1;
    }
    roadObjIdSetValid(road, g->h.objId);
    return 0;
}

int roadGetGeometryList(tRoadInst *road, int id, int useTerrain, tRoadSensorObjListEntry **entries)
{
    *entries = nullptr;
    const tRoadGeometryPriv *g = roadGeometryOf(road, id);
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    if (!g || !g->fname || !roadObjectIsValid(e)) return 0;
    const double s0 = g->h.item.s, s1 = g->h.item.sEnd;
    // With s0 = 10, s1 = 20 and a spacing of 5, instances stand at 10, 15 and 20. A step of 0
    // stands for a single instance at s0.
    const double step = g->spacing > 0.001 ? g->spacing : 0;
    int n = 0, cap = 0;
    tRoadSensorObjListEntry *a = nullptr;
    for (int k = 0;; k++) {
        // Each position is computed from k rather than summed up, so rounding errors do not build
        // up along the run.
        const double s = s0 + k * step;
        if (s > s1 + Eps || (k > 0 && step == 0)) break;
        double t;
        bool onLink;
        // A place that cannot be resolved is left out and the remaining instances still follow, so
        // the count may be lower than the spacing suggests.
        if (roadSOLateralAt(road, &g->h, s, &t, &onLink) != 0) continue;
        const double st[2] = {s, t};
        double xyz[3], tangent[3], normal[3];
        if (roadRefLineObjectCalc3D(road, e, st, xyz, tangent, nullptr, normal) != 0) continue;
        // Only instances off the link take the terrain's height; on the link the height of the
        // road stands.
        if (useTerrain && !onLink && road->Terrain && roadGetTerrainZ) {
            double z, nt[3];
            if (roadGetTerrainZ(road, xyz[0], xyz[1], &z, nt) == 0) xyz[2] = z;
        }
        const double psi = std::atan2(tangent[1], tangent[0]) + g->heading;
        double pitch = g->pitch, roll = g->roll;
        if (g->followSurface) {
            const double c = std::cos(psi), sn = std::sin(psi);
            // The part of the surface normal that points along the heading gives the pitch. On a
            // climb the normal leans back, so a component of -0.1 adds about -5.7 degrees.
            pitch += std::asin(normal[0] * c + normal[1] * sn);
            roll -= std::asin(normal[1] * c - normal[0] * sn) / std::cos(pitch);
        }
        // An entry is claimed only once all values are known, so skipped places leave no gaps in
        // the array.
        tRoadSensorObjListEntry *next = roadSOListNext(&a, n, &cap);
        if (!next) return ROAD_ERR_MEMORY;
        tRoadSensorObjListEntry &p = *next;
        for (int j = 0; j < 2; j++) p.xyz[j] = xyz[j];
        // The offset is added after the terrain lookup and therefore counts from whichever surface
        // was used.
        p.xyz[2] = xyz[2] + g->dz;
        p.rpy[0] = roadSODeg(roll), p.rpy[1] = roadSODeg(pitch), p.rpy[2] = roadSODeg(psi);
        for (int j = 0; j < 3; j++) p.scale[j] = g->scale[j];
        p.objId = id;
        // Each entry owns its strings; roadFreeSensorObjList releases them with the array.
        p.name1 = strdup(g->fname);
        p.name2 = g->text ? strdup(g->text) : nullptr;
        n++;
    }
    roadSOListTrim(&a, n, cap);
    *entries = a;
    return n;
}

int addGeoObj2XYItemList(tRoadInst *road, int id, tRoadXYItemList *list)
{
    const tRoadGeometryPriv *g = roadGeometryOf(road, id);
    if (!g || !list) return -1;
    tRoadSensorObjListEntry *inst = nullptr;
    // Boxes are built from the terrain-adjusted instances, so they agree with a list requested
    // with useTerrain set.
    const int n = roadGetGeometryList(road, id, 1, &inst);
    if (n < 0) return n;
    int rc = 0;
    // Full edge lengths of the scaled box, not half extents; they are the same for all instances.
    const double ext[3] = {g->bbMax[0] - g->bbMin[0], g->bbMax[1] - g->bbMin[1], g->bbMax[2] - g->bbMin[2]};
    for (int i = 0; i < n && rc == 0; i++) {
        double R[3][3];
        roadSORotation(roadSORad(inst[i].rpy[2]), roadSORad(inst[i].rpy[1]), roadSORad(inst[i].rpy[0]), R);
        double c[3];
        for (int j = 0; j < 3; j++) {
            c[j] = inst[i].xyz[j];
            // The asset's origin need not be the middle of its box, so the box's midpoint is
            // rotated and added. For the unit box the midpoint is (0, 0, 0.5), which lifts an
            // upright instance's centre by 0.5.
            for (int k = 0; k < 3; k++) c[j] += R[j][k] * 0.5 * (g->bbMin[k] + g->bbMax[k]);
        }
        rc = roadSOAddBoxR(list, id, ROAD_SOBOX_GEOMETRY, c, ext, R);
    }
    roadFreeSensorObjList(inst, n);
    return rc;
}

// Gives three coordinates and one heading in degrees per position, in two arrays that the caller
// frees. One position that fails makes the whole call fail with -1 and both arrays null, unlike
// the list above, which skips it.
int roadGetGeometryRotPositions(tRoadInst *road, const tRoadGeometryPriv *g, int includeEnd, double **points,
                                double **headings)
{
    *points = *headings = nullptr;
    tRoadObjEntry *e = roadGetObjEntry(road, g->h.objId);
    const double s0 = g->h.item.s, s1 = g->h.item.sEnd;
    // A 12 m run with a spacing of 5 gives int(2.4) + 1 = 3 positions, at 0, 5 and 10 from the
    // start; includeEnd adds a fourth at 12.
    int n = std::fabs(g->spacing) <= Eps ? 1 : int(std::fabs(s1 - s0) / g->spacing) + 1;
    const bool withEnd = includeEnd && s1 - s0 > Eps;
    if (withEnd) n++;
    *points = static_cast<double *>(roadMemAlloc(3 * n, sizeof(double)));
    *headings = static_cast<double *>(roadMemAlloc(n, sizeof(double)));
    bool ok = *points && *headings;
    for (int i = 0; ok && i < n; i++) {
        const double s = withEnd && i == n - 1 ? s1 : s0 + i * g->spacing;
        double t, xyz[3], tangent[3], normal[3];
        bool onLink;
        ok = roadSOLateralAt(road, &g->h, s, &t, &onLink) == 0;
        const double st[2] = {s, t};
        ok = ok && roadRefLineObjectCalc3D(road, e, st, xyz, tangent, nullptr, normal) == 0;
        if (!ok) break;
        (*points)[3 * i] = xyz[0], (*points)[3 * i + 1] = xyz[1], (*points)[3 * i + 2] = g->h.xyz[2];
        // Without a horizontal direction there is no carrier heading, so only the object's own
        // offset counts.
        const bool along = std::fabs(tangent[0]) > Eps || std::fabs(tangent[1]) > Eps;
        (*headings)[i] = roadSODeg(g->heading + (along ? std::atan2(tangent[1], tangent[0]) : 0));
    }
    if (!ok) {
        // Either pointer may be null when its allocation failed, which free accepts.
        free(*points), free(*headings);
        *points = *headings = nullptr;
        return -1;
    }
    return n;
}
