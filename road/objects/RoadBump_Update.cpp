// Road bumps: the update that places a bump on its line and derives its working values and the
// s and t range it covers, the combination lists of a line's bumps, and the road-edge queries of
// lateral and raised profiles. Runs while a road is built or finished; the combination lists
// are read per cycle by the evaluation, which allocates nothing.
#include "road/objects/RoadBump.h"

#include "road/core/Road.h"
#include "road/core/RoadMemory.h"
#include "road/core/RoadObject.h"
#include "road/core/RoadTools.h"
#include "road/core/RoadUpdate.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadSupportPoint1D.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Tolerance for comparing stations, in the line's length unit; the same value also serves below as
// the test for a zero offset, tangent or wavelength.
const double Eps = 1e-9;

// Null when the id has no entry or names another type of object, so a caller must test the result
// before it reads the line.
tRoadRefLinePriv *lineOf(tRoadInst *road, const tRoadBumpObj *b)
{
    const tRoadObjEntry *le = roadGetObjEntry(road, b->refLineObjId);
    return le && le->Type == ROAD_OT_REFLINE ? static_cast<tRoadRefLinePriv *>(le->Record) : nullptr;
}

const char *invalidMsg(int type)
{
    switch (type) {
    case 200: return "Beam bump %h ignored - invalid definition";
    case 201: return "Cone bump %h ignored - invalid definition";
    case 202: return "Friction stripe %h ignored - invalid definition";
    case 203: return "Mesh bump %h ignored - invalid definition";
    case 204: return "Lateral profile %h ignored - invalid definition";
    case 206: return "Wave bump %h ignored - invalid definition";
    default: return "OpenCRG bump %h ignored - invalid definition";
    }
}

// The s/t bounding box of a footprint given in its own frame (along, across) from the anchor,
// turned by (c, sn).
void boxST(const double (*corner)[2], int n, double c, double sn, double s, double t, double box[4])
{
    // The box is kept as sMin, tMin, sMax, tMax, and starts inside out so that the first corner
    // sets all four. A 4 by 2 beam anchored at s = 10, t = 0 and turned by 90 degrees (c = 0, sn =
    // 1) gives 9, 0, 11, 4.
    box[0] = box[1] = 1e300, box[2] = box[3] = -1e300;
    for (int i = 0; i < n; i++) {
        const double ds = c * corner[i][0] - sn * corner[i][1], dt = sn * corner[i][0] + c * corner[i][1];
        box[0] = std::min(box[0], s + ds), box[2] = std::max(box[2], s + ds);
        box[1] = std::min(box[1], t + dt), box[3] = std::max(box[3], t + dt);
    }
}

// The same footprint as a rigid x/y figure about the anchor: its s/t range from the line's
// range query; false when the query fails.
bool boxXY(tRoadInst *road, const tRoadRefLinePriv *line, const tRoadBumpObj *b, const double (*corner)[2], int n,
           double c, double sn, double box[4])
{
    // Room for four x/y pairs, while n goes on to the query unchanged, so n must not exceed 4. The
    // anchor b->pos and the start station b->sRef must be set before this runs.
    double xy[8];
    for (int i = 0; i < n && i < 4; i++) {
        xy[2 * i] = b->pos[0] + c * corner[i][0] - sn * corner[i][1];
        xy[2 * i + 1] = b->pos[1] + sn * corner[i][0] + c * corner[i][1];
    }
    return roadRefLineGetSTRange(road, line, b->sRef, 10.0, n, xy, &box[0], &box[1], &box[2], &box[3]) == 0;
}

const tRoadSupportPoint1DProfilePriv *profileOf(tRoadInst *road, int id)
{
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    return e && e->Type == ROAD_OT_SP1DPROFILE ? static_cast<const tRoadSupportPoint1DProfilePriv *>(e->Record)
                                               : nullptr;
}

// The raised profile's update; 0, or -1 when it stays invalid.
int updateRaisedProfile(tRoadInst *road, tRoadBumpObj *b, tRoadObjEntry *e)
{
    // roadUpdateBump has already marked the entry invalid, so each return through fail leaves it
    // that way; roadObjectSetValid near the end is what makes the profile usable.
    tRoadBumpRaisedPK &k = b->k.raisedp;
    const int id = b->item.ObjId;
    // The shared way out on failure: it logs when there is a message, still reports the object as
    // updated, and yields -1 for the caller to return.
    auto fail = [&](const char *msg, int code) {
        if (msg) roadLog(road, code, code == ROAD_ERR_WARNING ? ROAD_MSG_WARNING : ROAD_MSG_ERROR, msg, id);
        roadUpdateObjectUpdated(road, e);
        return -1;
    };
    // Every slot has to name a support point profile before anything else is done, because the
    // loops further down use the entries and records without testing them again.
    for (int pid : k.profId)
        if (!profileOf(road, pid)) return fail("Raised profile %h ignored - missing support point 1D profiles", ROAD_ERR_WARNING);
    const bool own = b->kind == RBT_RaisedProfile;
    if (own) roadClearIslandBoxes(road);
    const int lim = roadObjectGetLonRefLimit(road, e);
    const tRoadPosDef def{b->s0, b->s1, b->t, b->lonRef0, b->lonRef1, b->latRef};
    double st0[2] = {-1, 0}, st1[2] = {-1, 0}, xyz[3], tangent[3];
    // A free profile with a mode other than 0 may have no length along the line, as its own
    // outline carries it; the others need an end beyond their start by more than Eps.
    if (roadObjectGetST(road, e, b->dependsOnObjId, &def, lim, lim, st0, st1) != 0 ||
        ((!own || k.mode == 0) && st1[0] - st0[0] <= Eps))
        return fail("Raised profile %h ignored - invalid definition", ROAD_ERR_WARNING);
    if (roadRefLineObjectCalc3D(road, e, st0, xyz, tangent, nullptr, nullptr) != 0) {
        // A start on a junction's line beyond its surface takes its height from a link there, as
        // the outline's points do.
        const tRoadRefLinePriv *line = lineOf(road, b);
        double d[2];
        // The link check supplies the height in xyz, and the direction is then taken from the line
        // itself at the start station, flat in z.
        if (roadRaisedProfileCheckLinks(road, line, st0, xyz) != 0 || roadRefLineGetSUV(road, line, st0[0], d) != 0)
            return fail("Raised profile %h ignored - invalid definition", ROAD_ERR_WARNING);
        tangent[0] = d[0], tangent[1] = d[1], tangent[2] = 0;
    }
    roadObjectWarnOutside(road, e, b->dependsOnObjId, b->s0, b->lonRef0, st0[0], nullptr);
    b->item.s = st0[0], b->item.sEnd = st1[0];
    b->tStart = st0[1], b->tEnd = st1[1];
    b->sRef = st0[0], b->tRef = st0[1];
    for (int j = 0; j < 3; j++) b->pos[j] = xyz[j];
    b->dir[0] = tangent[0], b->dir[1] = tangent[1];
    roadNormalize2(b->dir);
    // The plain station difference is set first; for a free profile the outline step follows it,
    // and the sampling below reads k.length after that step.
    k.length = st1[0] - st0[0];
    // A free profile runs along an outline of its own; its profiles run over the outline's length.
    if (own && roadRaisedProfileUpdateOutline(road, b, e, st0, st1) != 0) return fail(nullptr, 0);
    for (int pid : k.profId) {
        tRoadObjEntry *pe = roadGetObjEntry(road, pid);
        // The profiles are brought up to date before their widths and heights are sampled. A
        // failure here leaves the bump invalid even though profiles earlier in the loop are
        // already marked valid.
        if (roadUpdateSupportPoint1DProfile(road, static_cast<tRoadSupportPoint1DProfilePriv *>(pe->Record)) != 0)
            return fail("Raised profile %h - updating support point 1D profiles failed", ROAD_ERR_WARNING);
        roadObjectSetValid(pe);
    }
    // The widest top, sampled every 0.1 m through each interval of the width profile.
    const tRoadSupportPoint1DProfilePriv *wp = profileOf(road, k.profId[ROAD_RAISEDP_WIDTH]);
    double wMax = 0;
    for (int i = 0; i < wp->points.nElem; i++) {
        const tRoadListElem *el = wp->points.Elem[i];
        for (double s = el->s; s <= el->sEnd + Eps; s += 0.1) {
            double w;
            // The station is held at k.length so that an element reaching past the profile's end
            // is read at the end. A sample that cannot be read is passed over, and wMax starts at
            // 0, so the result is not negative.
            if (roadSupportPoint1DProfileGetValueAndGradient(wp, std::min(s, k.length), &w, nullptr) == 0)
                wMax = std::max(wMax, w);
        }
    }
    // Gutter and curb count once each: a widest top of 2.0 with a gutter of 0.3 and a curb of 0.15
    // gives 2.45.
    k.totalWidth = wMax + k.gutterWidth + k.curbWidth;
    // The height is read at the support points of the inner and outer profiles, not between them,
    // and does not fall below 0.
    double hMax = 0;
    for (int slot : {ROAD_RAISEDP_INNERZ, ROAD_RAISEDP_OUTERZ}) {
        const tRoadSupportPoint1DProfilePriv *p = profileOf(road, k.profId[slot]);
        for (int i = 0; i < p->points.nElem; i++) {
            double v;
            if (roadSupportPoint1DProfileGetValueAndGradient(p, p->points.Elem[i]->s, &v, nullptr) == 0)
                hMax = std::max(hMax, v);
        }
    }
    k.maxHeight = hMax;
    if (own) {
        if (roadRaisedProfileUpdateInner(road, b) != 0) return fail(nullptr, 0);
        const tRoadPolygonalRefLineNode &n0 = k.outline.nodes[0];
        // The anchor moves from the resolved start point to the outline's first node. This must
        // come after the outline and inner steps, and relies on the outline having at least one
        // node.
        b->pos[0] = n0.x, b->pos[1] = n0.y, b->pos[2] = n0.z;
    }
    roadObjectSetValid(e);
    roadUpdateObjectUpdated(road, e);
    return 0;
}

// Places the OpenCRG patch's origin and area; false when it stays invalid.
bool updateCRG(tRoadInst *road, tRoadBumpObj *b, const tRoadRefLinePriv *line, double heading)
{
    tRoadBumpCRGK &k = b->k.crg;
    const int id = b->item.ObjId;
    // With an origin offset the origin is a point of its own: the offset is turned by the patch's
    // heading, added to the anchor and projected back to s and t, starting the search at b->sRef.
    if (std::fabs(k.originU) > Eps || std::fabs(k.originV) > Eps) {
        const double h = heading + k.angle, c = std::cos(h), sn = std::sin(h);
        k.origin[0] = b->pos[0] + c * k.originU - sn * k.originV;
        k.origin[1] = b->pos[1] + sn * k.originU + c * k.originV;
        if (roadRefLineXY2ST(road, line, k.origin, k.originST, -1, 10, 1e-5, &b->sRef, nullptr, nullptr, nullptr,
                             nullptr) != 0)
            return false;
        double d[2];
        const double hl = roadRefLineGetSUV(road, line, k.originST[0], d) == 0 ? std::atan2(d[1], d[0]) : heading;
        // The angle is taken against the line's heading at the origin, which differs from that at
        // the anchor in a curve. With 0.2 at the anchor, 0.3 at the origin and an angle of 0.1, h
        // is 0.3 and relAngle is 0. If the line gives no direction there, the result is k.angle.
        k.relAngle = h - hl;
    } else {
        k.origin[0] = b->pos[0], k.origin[1] = b->pos[1];
        k.originST[0] = b->sRef, k.originST[1] = b->tRef;
        k.relAngle = k.angle;
    }
    k.heading = heading + k.angle;
    // The hook runs after origin, originST, relAngle and heading are set. A missing Update hook
    // counts as a failure, while SetRange below is optional.
    if (!RoadBump_OpenCRG.Update || RoadBump_OpenCRG.Update(road, b) != 0) {
        roadLog(
            road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
            roadObjReadKeyFormat(road, id, "OpenCRG bump %h ignored - failed to update").c_str(),
            id);
        return false;
    }
    // The area is centred on the anchor, turned as the placement turned the file; the origin
    // offsets move the grid within it.
    const double l = 0.5 * k.areaLength, w = 0.5 * k.areaWidth, c = std::cos(k.heading), sn = std::sin(k.heading);
    const double corner[4][2] = {{-l, -w}, {l, -w}, {l, w}, {-l, w}};
    for (int i = 0; i < 4; i++) {
        k.area[2 * i] = b->pos[0] + c * corner[i][0] - sn * corner[i][1];
        k.area[2 * i + 1] = b->pos[1] + sn * corner[i][0] + c * corner[i][1];
    }
    // The covered range comes from the turned area, not from the origin, so it stays around the
    // anchor whatever the origin offsets are.
    double box[4];
    if (roadRefLineGetSTRange(road, line, b->sRef, 10.0, 4, k.area, &box[0], &box[1], &box[2], &box[3]) != 0)
        return false;
    b->item.s = box[0], b->item.sEnd = box[2], b->tStart = box[1], b->tEnd = box[3];
    if (RoadBump_OpenCRG.SetRange) RoadBump_OpenCRG.SetRange(b);
    return true;
}

} // namespace

// Returns -1 when the bump has no entry. For types other than the raised profile an unusable bump
// still returns 0, so whether it can be used must be read from the entry's validity, not from the
// result.
int roadUpdateBump(tRoadInst *road, tRoadBumpObj *b)
{
    tRoadObjEntry *e = roadGetObjEntry(road, b->item.ObjId);
    if (!e) return -1;
    // Invalid until proven otherwise: every early return below leaves the bump out of use without
    // having to say so.
    roadObjectSetInvalid(e);
    if (b->type == ROAD_OT_BUMP_RAISEDPROFILE) return updateRaisedProfile(road, b, e);

    tRoadRefLinePriv *line = lineOf(road, b);
    const int lim = roadObjectGetLonRefLimit(road, e);
    const tRoadPosDef def{b->s0, b->s1, b->t, b->lonRef0, b->lonRef1, b->latRef};
    double st0[2] = {-1, 0}, st1[2] = {-1, 0}, xyz[3], tangent[3];
    // The order matters, as each test feeds the next: the line must exist, the definition must
    // resolve to stations, and the start station must have a 3D point and tangent.
    bool ok = line && roadObjectGetST(road, e, b->dependsOnObjId, &def, lim, lim, st0, st1) == 0 &&
              roadRefLineObjectCalc3D(road, e, st0, xyz, tangent, nullptr, nullptr) == 0;
    double heading = 0;
    if (ok) {
        roadObjectWarnOutside(road, e, b->dependsOnObjId, b->s0, b->lonRef0, st0[0], nullptr);
        for (int j = 0; j < 3; j++) b->pos[j] = xyz[j];
        b->sRef = st0[0], b->tRef = st0[1];
        b->dir[0] = tangent[0], b->dir[1] = tangent[1];
        roadNormalize2(b->dir);
        // A tangent without an x/y direction leaves the heading at 0.
        if (std::fabs(b->dir[0]) > Eps || std::fabs(b->dir[1]) > Eps) heading = std::atan2(b->dir[1], b->dir[0]);
    }
    const double s = st0[0], t = st0[1];
    double box[4] = {0, 0, 0, 0};
    // The footprint in its own frame; for x/y shapes its angle takes the line's heading.
    auto footprint = [&](const double (*corner)[2], int xyShape, double angle, double *c, double *sn) {
        // In s/t the first axis already follows the line, so the angle stands alone; in x/y the
        // heading is added. With a heading of 0.5 and an angle of 0.1, an x/y shape is turned by
        // 0.6 and an s/t shape by 0.1. The cosine and sine are stored in the bump through c and
        // sn.
        const double a = xyShape ? angle + heading : angle;
        *c = std::cos(a), *sn = std::sin(a);
        if (!xyShape) {
            boxST(corner, 4, *c, *sn, s, t, box);
            return true;
        }
        return boxXY(road, line, b, corner, 4, *c, *sn, box);
    };
    if (ok) {
        switch (b->type) {
        case 200: {
            tRoadBumpBeamK &k = b->k.beam;
            const double L = k.length, h = k.halfWidth;
            // The anchor is the middle of the beam's starting edge, so it reaches L ahead and h to
            // either side.
            const double corner[4][2] = {{0, -h}, {L, -h}, {L, h}, {0, h}};
            ok = footprint(corner, k.xyShape, k.angle, &k.c, &k.sn);
            break;
        }
        case 201: {
            tRoadBumpConeK &k = b->k.cone;
            const double a = k.a0, bb = k.b0;
            // The anchor is the centre. The box encloses the turned rectangle with half sides a0
            // and b0.
            const double corner[4][2] = {{-a, -bb}, {a, -bb}, {a, bb}, {-a, bb}};
            ok = footprint(corner, k.xyShape, k.angle, &k.c, &k.sn);
            break;
        }
        case 202: {
            tRoadBumpFrictionK &k = b->k.fric;
            // The length of a stripe is not given directly but follows from its resolved start and
            // end; the width then runs from the anchor towards larger t before turning.
            k.length = std::fabs(st1[0] - st0[0]);
            const double L = k.length, w = k.width;
            const double corner[4][2] = {{0, 0}, {L, 0}, {L, w}, {0, w}};
            ok = footprint(corner, k.xyShape, k.angle, &k.c, &k.sn);
            break;
        }
        case 203: {
            tRoadBumpMeshK &k = b->k.mesh;
            // The mesh's extent in the road is its own extent divided by the scale: a uEnd of 10
            // with a uScale of 2 covers 5. The clamp keeps an infinite quotient from a zero scale
            // out of the corner arithmetic.
            const double U = k.mesh ? std::clamp(k.mesh->uEnd / k.uScale, -1e9, 1e9) : 0;
            const double V = k.mesh ? std::clamp(k.mesh->vEnd / k.vScale, -1e9, 1e9) : 0;
            const double corner[4][2] = {{0, 0}, {U, 0}, {U, V}, {0, V}};
            // The mesh pointer is tested first, and the box is compared only once the footprint
            // has filled it; a mesh that covers no s or no t range is refused.
            ok = k.mesh && footprint(corner, k.xyShape, k.angle, &k.c, &k.sn) && box[2] - box[0] > Eps &&
                 box[3] - box[1] > Eps;
            break;
        }
        case 204: {
            const tRoadBumpLatPK &k = b->k.latp;
            ok = k.n >= 2 && st1[0] - st0[0] > Eps;
            // The last t value of the profile is its full width, laid off to one side of the
            // anchor. With t = 3.5 and W = 2, side 0 covers 3.5 to 5.5 and any other side 1.5 to
            // 3.5.
            const double W = ok ? k.t[k.n - 1] : 0;
            box[0] = st0[0], box[2] = st1[0];
            box[1] = k.side == 0 ? t : t - W, box[3] = k.side == 0 ? t + W : t;
            break;
        }
        case 206: {
            tRoadBumpWaveK &k = b->k.wave;
            // A wave of no length has no wave numbers: it is no wave.
            ok = st1[0] - st0[0] > Eps && std::fabs(k.wavelength) > Eps;
            k.length = st1[0] - st0[0];
            box[0] = st0[0], box[2] = st1[0], box[1] = t - k.halfWidth, box[3] = t + k.halfWidth;
            // The values below are computed even when ok is already false, hence the second test
            // before the division. A wavelength of 4 gives q = 1.571, split along s and t by k.c
            // and k.sn, which must be set beforehand.
            const double q = std::fabs(k.wavelength) > Eps ? 2 * M_PI / k.wavelength : 0;
            k.kx = k.c * q, k.ky = k.sn * q;
            // Turns a fade length into the factor that brings the phase to pi at the end of the
            // fade: a length of 2 gives 1.571. Zero or a negative length gives 0, meaning no fade,
            // and avoids the division.
            auto freq = [](double f) { return f > 0 ? M_PI / f : 0.0; };
            k.kStart = freq(k.fadeStart), k.kEnd = freq(k.fadeEnd);
            k.kRight = freq(k.fadeRight), k.kLeft = freq(k.fadeLeft);
            break;
        }
        // Returns from within the switch because updateCRG has stored the range itself; the common
        // ending would overwrite it with the box, which is still all zeros here.
        case 207:
            if (!updateCRG(road, b, line, heading)) {
                roadUpdateObjectUpdated(road, e);
                return 0;
            }
            roadObjectSetValid(e);
            roadUpdateObjectUpdated(road, e);
            return 0;
        default: ok = false; break;
        }
    }
    if (!ok) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                roadObjReadKeyFormat(road, b->item.ObjId, invalidMsg(b->type)).c_str(),
                b->item.ObjId);
    } else {
        // The range is stored for a valid bump only; a refused one keeps whatever range it had.
        b->item.s = box[0], b->item.sEnd = box[2], b->tStart = box[1], b->tEnd = box[3];
        roadObjectSetValid(e);
    }
    roadUpdateObjectUpdated(road, e);
    return 0;
}

// ---- combination lists ----

namespace {

// Adds a bump to an interval and notes its kind in the mask. The array grows 7, 14, 28 and so on;
// on failure the interval keeps its old entries and the caller has to free them.
bool addEntry(tRoadBumpComb &c, tRoadBumpObj *b, int flags)
{
    if (c.n >= c.cap) {
        const int cap = c.cap > 0 ? 2 * c.cap : 7;
        void *a = roadMemRealloc(c.entries, cap, sizeof(tRoadBumpCombEntry));
        if (!a) return false;
        c.entries = static_cast<tRoadBumpCombEntry *>(a);
        c.cap = cap;
    }
    c.entries[c.n++] = tRoadBumpCombEntry{flags, b};
    c.kindMask |= 1 << b->kind;
    return true;
}

} // namespace

// Cuts the line into consecutive intervals within which the set of active bumps stays the same.
// With a length of 100, A from 10 to 40 and B from 30 to 60, the result is 0-10 empty, 10-30 A,
// 30-40 A and B, 40-60 B, 60-100 empty. The caller owns the array and frees it with
// roadDeleteBumpComb; null with a count of 0 means no bumps or no memory.
tRoadBumpComb *roadCreateBumpComb(tRoadInst *road, int refLineId, int kindMask, int *n)
{
    *n = 0;
    tRoadObjEntry *le = roadGetObjEntry(road, refLineId);
    if (!le || le->Type != ROAD_OT_REFLINE || !le->Record) return nullptr;
    const tRoadRefLinePriv *line = static_cast<const tRoadRefLinePriv *>(le->Record);
    const tRoadItemList *list = line->itemLists ? &line->itemLists[ROAD_RL_ITEMS_BUMPS] : nullptr;
    const double L = line->length;
    std::vector<tRoadBumpObj *> sel;
    for (int i = 0; list && i < list->nItems; i++) {
        const tRoadObjEntry *e = roadGetObjEntry(road, list->Item[i]->ObjId);
        tRoadBumpObj *b = roadBumpOf(e);
        // Free raised profiles are left out whatever the mask says, as are bumps whose update left
        // them invalid.
        if (!b || !roadObjIdIsValid(road, e->Id) || b->kind == RBT_RaisedProfile || !((kindMask >> b->kind) & 1)) continue;
        // This changes the bump itself, not a copy, so the bump's range ends with the line from
        // here on.
        if (b->item.sEnd > L + Eps) b->item.sEnd = L;
        sel.push_back(b);
    }
    if (sel.empty()) return nullptr;
    // The walk below takes bumps in order of start. The sort is stable so that among bumps with
    // equal starts the list order decides, which settles which road-side bump of a kind is kept.
    std::stable_sort(sel.begin(), sel.end(), [](const tRoadBumpObj *a, const tRoadBumpObj *b) { return a->item.s < b->item.s; });

    std::vector<tRoadBumpComb> out;
    // Frees the entry arrays of the finished intervals. An interval still being filled is not yet
    // in out, so its entries are freed separately before this is called.
    auto release = [&] {
        for (tRoadBumpComb &c : out) free(c.entries);
        return nullptr;
    };
    size_t next = 0;
    double p = std::max(0.0, sel[0]->item.s);
    // An empty interval leads up to the first bump, so that the list starts at station 0.
    if (p > Eps) out.push_back(tRoadBumpComb{0, p, 0, 0, 0, nullptr});
    for (;;) {
        if (p >= L - Eps) break;
        tRoadBumpComb *prev = out.empty() ? nullptr : &out.back();
        // The interval before was closed at the earliest end of its bumps; when another bump
        // starts sooner, it is shortened to that start, as A's 10-40 becomes 10-30 in the example.
        if (prev && prev->s1 > p) prev->s1 = p;
        tRoadBumpComb c{p, L, 0, 0, 0, nullptr};
        // What goes on from the interval before.
        for (int i = 0; prev && i < prev->n; i++) {
            tRoadBumpCombEntry &pe = prev->entries[i];
            tRoadBumpObj *b = pe.bump;
            if (b->item.sEnd <= p + Eps) {
                // The end is marked on the entry in the interval before, once the next interval is
                // opened. A bump that runs to the end of the line therefore gets no such mark.
                pe.flags |= ROAD_BUMPCOMB_ENDS;
                continue;
            }
            bool cut = false;
            // A road-side bump gives way to a new one of its kind that starts here: its end is
            // moved to that start, in the bump itself. This has to come before the new bumps are
            // added, since the kind test there would otherwise drop the newcomer.
            if (b->flags & ROAD_BUMP_ROADSIDE)
                for (size_t j = next; j < sel.size() && sel[j]->item.s <= p + Eps; j++)
                    if (sel[j]->kind == b->kind) {
                        b->item.sEnd = sel[j]->item.s;
                        cut = true;
                        break;
                    }
            if (cut) {
                pe.flags |= ROAD_BUMPCOMB_ENDS;
                continue;
            }
            if (!addEntry(c, b, 0)) {
                free(c.entries);
                return release();
            }
        }
        // What begins here (one road-side bump of a kind at a time).
        for (; next < sel.size() && sel[next]->item.s <= p + Eps; next++) {
            tRoadBumpObj *b = sel[next];
            // A second road-side bump of a kind already present is passed over for good, because
            // next moves on past it.
            if ((b->flags & ROAD_BUMP_ROADSIDE) && ((c.kindMask >> b->kind) & 1)) continue;
            if (!addEntry(c, b, ROAD_BUMPCOMB_BEGINS)) {
                free(c.entries);
                return release();
            }
        }
        if (c.n > 0) {
            c.s1 = L;
            // The interval lasts until the first of its bumps ends.
            for (int i = 0; i < c.n; i++) c.s1 = std::min(c.s1, c.entries[i].bump->item.sEnd);
        } else {
            // For a gap this end is provisional: the next pass starts at the following bump's
            // start and shortens the gap to it.
            c.s1 = next < sel.size() ? std::min(L, sel[next]->item.sEnd) : L;
        }
        out.push_back(c);
        // The next boundary is the start of the next bump or the end of this interval, whichever
        // comes first.
        const double np = next < sel.size() && sel[next]->item.s < c.s1 - Eps ? sel[next]->item.s : c.s1;
        // Nothing active and nothing to come: the empty interval just stored already reaches the
        // end of the line.
        if (c.n == 0 && next >= sel.size()) break;
        if (np >= L - Eps) break;
        p = np;
    }
    auto *a = static_cast<tRoadBumpComb *>(roadMemCalloc(int(out.size()), sizeof(tRoadBumpComb)));
    if (!a) return release();
    // A shallow copy: the entry arrays now belong to a, and the vector leaves them alone when it
    // goes out of scope.
    std::copy(out.begin(), out.end(), a);
    *n = int(out.size());
    return a;
}

// Gathers the lists of all the junction's lines that have bumps into one memory block, laid out as
// line records, then intervals, then entries. It has to be released as that one block;
// roadDeleteBumpComb does not fit it, since the inner arrays are not allocations of their own.
tRoadJuncBumpLine *roadCreateJuncBumpLines(tRoadInst *road, int juncId, int *n)
{
    *n = 0;
    struct tList {
        int id;
        const tRoadRefLinePriv *line;
        tRoadBumpComb *comb;
        int n;
    };
    std::vector<tList> lists;
    size_t nComb = 0, nEntries = 0;
    for (const tRoadRefLinePriv *line : roadJunctionRefLines(road, juncId)) {
        if (!line->itemLists || line->itemLists[ROAD_RL_ITEMS_BUMPS].nItems == 0) continue;
        int k = 0;
        tRoadBumpComb *c = roadCreateBumpComb(road, line->id, 0xffff, &k);
        if (!c) continue;
        lists.push_back({line->id, line, c, k});
        nComb += k;
        for (int i = 0; i < k; i++) nEntries += c[i].n;
    }
    tRoadJuncBumpLine *block = nullptr;
    // The counts from the first pass fix the size exactly, so the copy below must place the same
    // number of intervals and entries. Two lines with 3 intervals and 5 entries in total need 2, 3
    // and 5 records.
    const size_t size = lists.size() * sizeof(tRoadJuncBumpLine) + nComb * sizeof(tRoadBumpComb) +
                        nEntries * sizeof(tRoadBumpCombEntry);
    if (!lists.empty()) block = static_cast<tRoadJuncBumpLine *>(roadMemCalloc(1, int(size)));
    if (block) {
        auto *comb = reinterpret_cast<tRoadBumpComb *>(block + lists.size());
        auto *entry = reinterpret_cast<tRoadBumpCombEntry *>(comb + nComb);
        for (size_t l = 0; l < lists.size(); l++) {
            // comb points at this line's first interval here and is moved on as they are copied,
            // so it then stands where the next line's intervals begin.
            block[l] = tRoadJuncBumpLine{lists[l].n, lists[l].id, lists[l].line, comb};
            for (int i = 0; i < lists[l].n; i++) {
                const tRoadBumpComb &src = lists[l].comb[i];
                *comb = src;
                // The copied struct still points at the temporary entries, so the pointer is
                // redirected into the block before those are freed. The capacity equals the count,
                // leaving no room to append.
                comb->entries = entry, comb->cap = src.n;
                std::copy(src.entries, src.entries + src.n, entry);
                entry += src.n, comb++;
            }
        }
        *n = int(lists.size());
    }
    // The temporary lists are freed whether or not the block was obtained; without it the result
    // is null and the count stays 0.
    for (tList &l : lists) roadDeleteBumpComb(l.comb, l.n);
    return block;
}

// For lists from roadCreateBumpComb, where each interval owns its entries. A null list is
// accepted.
void roadDeleteBumpComb(tRoadBumpComb *comb, int n)
{
    for (int i = 0; comb && i < n; i++) free(comb[i].entries);
    free(comb);
}

int roadBumpCombFind(const tRoadBumpComb *comb, int n, double s)
{
    if (!comb || n < 1) return -1;
    // A single interval is returned for any s, without a range check.
    if (n == 1) return 0;
    int lo = 0, hi = n - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        // Both limits are shifted down by Eps, so a station on a boundary belongs to the interval
        // that starts there: with 0-10 and 10-30, s = 10 finds index 1. A station before the first
        // interval, or at or past the end of the last, gives -1.
        if (s < comb[mid].s0 - Eps)
            hi = mid - 1;
        else if (s >= comb[mid].s1 - Eps)
            lo = mid + 1;
        else
            return mid;
    }
    return -1;
}

// ---- road edges ----

int roadEvalLatPBoundary(const tRoadRefLinePriv *line, double s, int side, double *width, double *height)
{
    // The first profile in list order that covers s decides. Without one the result is -1, and
    // width and height are left untouched.
    const tRoadItemList *list = line && line->itemLists ? &line->itemLists[ROAD_RL_ITEMS_BUMPS] : nullptr;
    for (int i = 0; list && i < list->nItems; i++) {
        // The list holds pointers to the item part, so the cast relies on item being the first
        // member of the bump.
        const auto *b = reinterpret_cast<const tRoadBumpObj *>(list->Item[i]);
        if (b->type != ROAD_OT_BUMP_LATPROFILE || s < b->item.s - Eps || s > b->item.sEnd + Eps) continue;
        // Each side refuses the other side's kind only; a plain lateral profile therefore answers
        // for both sides.
        if ((side == 0 && b->kind == RBT_LatProfileRSR) || (side == 1 && b->kind == RBT_LatProfileRSL)) continue;
        const tRoadBumpLatPK &k = b->k.latp;
        if (k.n < 1) continue;
        *width = side == 1 ? -k.t[k.n - 1] : k.t[k.n - 1];
        *height = k.z[k.n - 1];
        return 0;
    }
    return -1;
}

// Collects the start and end stations of the selected bumps, sorted and without duplicates, and
// hands the array to the caller. The result is the number of positions, or 0 with a null array
// when no bump is selected or memory runs out.
int roadGetSPositionsOfRaisedPLatP(tRoadInst *road, tRoadObjEntry *refLine, int side, double **positions)
{
    *positions = nullptr;
    const auto *line = refLine && refLine->Type == ROAD_OT_REFLINE ? static_cast<const tRoadRefLinePriv *>(refLine->Record) : nullptr;
    const tRoadItemList *list = line && line->itemLists ? &line->itemLists[ROAD_RL_ITEMS_BUMPS] : nullptr;
    auto selected = [side](const tRoadBumpObj *b) {
        switch (side) {
        case 0: return b->kind == RBT_RaisedProfileRSL || b->kind == RBT_LatProfileRSL;
        case 1: return b->kind == RBT_RaisedProfileRSR || b->kind == RBT_LatProfileRSR;
        default: return (b->kind == RBT_RaisedProfile && b->k.raisedp.mode == 0) || b->kind == RBT_LatProfile;
        }
    };
    double *a = nullptr;
    int n = 0;
    for (int i = 0; list && i < list->nItems; i++) {
        tRoadObjEntry *e = roadGetObjEntry(road, list->Item[i]->ObjId);
        const tRoadBumpObj *b = roadBumpOf(e);
        if (!b || !selected(b)) continue;
        // Allocated at the first selected bump, with two places for each item in the list, so the
        // writes below cannot overrun it.
        if (!a && !(a = static_cast<double *>(roadMemCalloc(2 * list->nItems, sizeof(double))))) return 0;
        const tRoadPosDef def{b->s0, b->s1, b->t, b->lonRef0, b->lonRef1, b->latRef};
        double st0[2], st1[2];
        const int lim = roadObjectGetLonRefLimit(road, e);
        // The stations are resolved anew from the definition, so an end shortened by
        // roadCreateBumpComb does not show here. A bump that cannot be resolved adds nothing.
        if (roadObjectGetST(road, e, b->dependsOnObjId, &def, lim, lim, st0, st1) != 0) continue;
        a[n++] = st0[0], a[n++] = st1[0];
    }
    if (!a) return 0;
    std::sort(a, a + n, [](double x, double y) { return x < y - Eps; });
    int m = 0;
    // Compacts in place, which works because m never runs ahead of i: 10, 40, 40, 60 becomes 10,
    // 40, 60.
    for (int i = 0; i < n; i++)
        if (m == 0 || a[i] - a[m - 1] > Eps) a[m++] = a[i];
    *positions = a;
    return n < 2 ? 1 : m;
}

int roadEvalRaisedPBoundary(tRoadInst *road, const tRoadRefLinePriv *line, double s, int side, double *width,
                            double *height)
{
    // Other sides have no raised edge here. Unlike the lateral query, only the road-side kind of
    // the asked side counts, and the bump must be valid.
    if (side != 0 && side != 1) return -1;
    const int kind = side == 0 ? RBT_RaisedProfileRSL : RBT_RaisedProfileRSR;
    const tRoadItemList *list = line && line->itemLists ? &line->itemLists[ROAD_RL_ITEMS_BUMPS] : nullptr;
    for (int i = 0; list && i < list->nItems; i++) {
        const auto *b = reinterpret_cast<const tRoadBumpObj *>(list->Item[i]);
        if (b->type != ROAD_OT_BUMP_RAISEDPROFILE || b->kind != kind || s < b->item.s - Eps || s > b->item.sEnd + Eps ||
            !roadObjIdIsValid(road, b->item.ObjId))
            continue;
        // The profiles are read by distance from the bump's start, not by the line's station.
        const double d = s - b->item.s;
        double w, h;
        // A failed read ends the search with -1; later bumps in the list are not tried.
        if (roadRaisedProfileGetWidth(road, b, d, &w, nullptr) < 0 || roadRaisedProfileGetHeight(road, b, d, 1, &h, nullptr) < 0)
            return -1;
        // The edge lies beyond gutter, curb and top together, held at 0 or more before the sign is
        // applied: 0.3 + 0.15 + 2.0 gives 2.45 on side 0 and -2.45 on side 1.
        const double W = std::max(0.0, b->k.raisedp.gutterWidth + b->k.raisedp.curbWidth + w);
        *width = side == 1 ? -W : W;
        *height = h;
        return 0;
    }
    return -1;
}
