// Road bumps: the kinds 200 to 207 (add, get, set, delete), the copy between the public records
// and the kind blocks, the high-resolution flag and the raised profiles' support-point slots.
// Owns every tRoadBumpObj with its kind block; runs while a road is built, never per cycle.
#include "road/objects/RoadBump.h"
#include "core/num/Vec3.h"
#include "road/objects/RoadOpenCRGFile.h"

#include "road/core/Road.h"
#include "road/core/RoadKind.h"
#include "road/core/RoadMaterial.h"
#include "road/core/RoadMemory.h"
#include "road/core/RoadObject.h"
#include "road/core/RoadTools.h"
#include "road/core/RoadUpdate.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadNode1D.h"
#include "road/network/RoadSupportPoint1D.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

// Hook table through which the patches open and release their files and evaluation data.
// Registration fills the two file hooks where they are still empty, and the code below tests each
// hook before calling it.
tRoadBumpOpenCRGServices RoadBump_OpenCRG;

namespace {

using num::Deg2Rad;
using num::Rad2Deg;
// Threshold for lengths and differences that count as zero, mainly to keep them out of divisions.
const double Eps = 1e-9;
// Copies before it frees, so src may point into the string being replaced. A null src just clears
// the field.
void replaceStr(char **dst, const char *src)
{
    char *copy = src ? roadStrDup(src, nullptr) : nullptr;
    free(*dst);
    *dst = copy;
}

tRoadObjEntry *lineEntry(tRoadInst *road, const tRoadBumpObj *b)
{
    return roadGetObjEntry(road, b->refLineObjId);
}

// Gives -1 when the line or its record is missing. Callers compare the result with ROAD_RL_LINK,
// so a missing line is treated like a line that is not a link.
int lineKind(tRoadInst *road, const tRoadBumpObj *b)
{
    const tRoadObjEntry *le = lineEntry(road, b);
    return le && le->Record ? static_cast<const tRoadRefLinePriv *>(le->Record)->kind : -1;
}

// The angle and its sine and cosine.
void setAngle(double deg, double *angle, double *c, double *sn)
{
    *angle = deg * Deg2Rad;
    *c = std::cos(*angle), *sn = std::sin(*angle);
}

// A point bump stores its position in both range ends, so code that reads s0 and s1, such as
// lineRange, sees a range of length zero.
void setPoint(tRoadBumpObj *b, double s, double t, int lonRef, int latRef)
{
    b->s0 = b->s1 = s, b->t = t;
    b->lonRef0 = b->lonRef1 = lonRef, b->latRef = latRef;
}
// The ends are stored as given, without ordering: s0 may be greater than s1, or count from another
// reference. lineRange does the sorting where order matters.
void setRange(tRoadBumpObj *b, double s0, double s1, double t, int lonRef0, int lonRef1, int latRef)
{
    b->s0 = s0, b->s1 = s1, b->t = t;
    b->lonRef0 = lonRef0, b->lonRef1 = lonRef1, b->latRef = latRef;
}

// The cone's top radius of an axis from its two radii (base the larger).
void coneRadii(double ra, double rb, double *base, double *top)
{
    // The order and sign of the two radii do not matter. Radii 1 and 2 give base 2 and top 1; two
    // radii of 1 give base 1 and top 0.995, because the top is kept at least 0.005 below the base
    // so that the flank has a width.
    ra = std::fabs(ra), rb = std::fabs(rb);
    *base = std::max(ra, rb);
    const double small = std::max(std::min(ra, rb), 0.001);
    *top = *base - small > 0.005 ? small : *base - 0.005;
}

// The s range of a profile on its line, for the overlap rules (the lateral positions are not
// known before the line's update). Before the line's first update its length is not known
// either: then only positions counted from its start can be placed. False when it cannot be.
bool lineRange(tRoadInst *road, const tRoadBumpObj *b, double *a, double *z)
{
    tRoadObjEntry *le = lineEntry(road, b);
    const auto *line = le ? static_cast<const tRoadRefLinePriv *>(le->Record) : nullptr;
    if (!line) return false;
    double s0, s1;
    // A length of zero means the line has not been computed yet, so positions can be resolved
    // through the line only in this branch.
    if (line->length > 0) {
        s0 = roadGetSOnRefLine(road, b->type, le, b->dependsOnObjId, b->s0, b->lonRef0, 2, 0);
        s1 = roadGetSOnRefLine(road, b->type, le, b->dependsOnObjId, b->s1, b->lonRef1, 2, 0);
    } else if (b->dependsOnObjId < 0 && b->lonRef0 == RLR_Node0 && b->lonRef1 == RLR_Node0) {
        s0 = b->s0, s1 = b->s1;
    } else {
        return false;
    }
    // A negative position at either end counts as not placeable. The callers then skip the overlap
    // test and accept the profile.
    if (s0 < 0 || s1 < 0) return false;
    *a = std::min(s0, s1), *z = std::max(s0, s1);
    return true;
}

// Side of a profile for the overlap rules: 0 left, 1 right, -1 none.
int profileSide(const tRoadBumpObj *o)
{
    // Link profiles carry their side in the kind, the others in their parameter block. A raised
    // profile drawn from points (mode other than 0) has no side, so it is not compared with any
    // left or right profile.
    switch (o->kind) {
    case RBT_LatProfileRSL:
    case RBT_RaisedProfileRSL: return 0;
    case RBT_LatProfileRSR:
    case RBT_RaisedProfileRSR: return 1;
    case RBT_LatProfile: return o->k.latp.side;
    case RBT_RaisedProfile: return o->k.raisedp.mode == 0 ? o->k.raisedp.side : -1;
    default: return -1;
    }
}

// Whether another profile of the line on the same side overlaps [a, z]; touching counts with
// touch set.
bool cutsOther(tRoadInst *road, const tRoadBumpObj *b, int side, double a, double z, bool touch, bool junctionRule)
{
    // The caller passes the range and side explicitly because b may still hold its old kind; b
    // itself serves to find the line and to leave the bump out of its own comparison.
    tRoadObjEntry *le = lineEntry(road, b);
    const tRoadItemList *list = le ? roadRefLineGetItemList(le, ROAD_RL_ITEMS_BUMPS) : nullptr;
    for (int i = 0; list && i < list->nItems; i++) {
        const tRoadBumpObj *o = roadBumpOf(roadGetObjEntry(road, list->Item[i]->ObjId));
        if (!o || o == b || profileSide(o) != side) continue;
        // With junctionRule just the two kinds used off links are compared; otherwise each bump of
        // type 204 or 205 on the line is.
        if (junctionRule ? !(o->kind == RBT_RaisedProfile || o->kind == RBT_LatProfile)
                         : !(o->type == 204 || o->type == 205))
            continue;
        double oa, oz;
        // A neighbour whose range cannot be determined yet is passed over, not reported as a
        // conflict.
        if (!lineRange(road, o, &oa, &oz)) continue;
        // For the ranges [0, 10] and [10, 20] the second difference is 0: that is an overlap with
        // touch set and none without it, where the ranges must share more than Eps.
        const bool overlap = touch ? oa - z <= Eps && a - oz <= Eps : oa - z < -Eps && a - oz < -Eps;
        if (overlap) return true;
    }
    return false;
}

// Natural cubic spline through the profile points: the pieces' (a, b, c, d).
void latSpline(int n, const double *t, const double *z, double *coef)
{
    // Needs n of at least 2 and room for 4 * (n - 1) values in coef. Each piece is a polynomial in
    // the distance from its own left point, not in t itself.
    const int m = n - 1;
    std::vector<double> h(m), M(n, 0.0), cp(n, 0.0), dp(n, 0.0);
    for (int i = 0; i < m; i++) h[i] = t[i + 1] - t[i];
    // Tridiagonal system for the second derivatives; zero at both ends.
    for (int i = 1; i < m; i++) {
        const double a = h[i - 1], bb = 2 * (h[i - 1] + h[i]), c = h[i];
        // Right side of the equation for the second derivative M[i]: six times the change of slope
        // between the neighbouring pieces. A piece of no width counts as slope 0, which avoids a
        // division by zero.
        const double r = 6 * ((h[i] > Eps ? (z[i + 1] - z[i]) / h[i] : 0) - (h[i - 1] > Eps ? (z[i] - z[i - 1]) / h[i - 1] : 0));
        // Forward elimination: cp and dp hold the reduced row, and a vanishing pivot zeroes the
        // row instead of dividing.
        const double den = bb - a * cp[i - 1];
        cp[i] = std::fabs(den) > Eps ? c / den : 0;
        dp[i] = std::fabs(den) > Eps ? (r - a * dp[i - 1]) / den : 0;
    }
    // Back substitution from the right. M[0] and M[m] keep their initial 0, which is what makes
    // the spline natural at both ends.
    for (int i = m - 1; i >= 1; i--) M[i] = dp[i] - cp[i] * M[i + 1];
    // With t = 0, 1, 2 and z = 0, 1, 0 the system gives M[1] = -3. The first piece becomes 1.5x -
    // 0.5x³, which is 1 at x = 1 as required.
    for (int i = 0; i < m; i++) {
        double *q = coef + 4 * i;
        q[0] = z[i];
        if (h[i] > Eps) {
            q[1] = (z[i + 1] - z[i]) / h[i] - h[i] * (2 * M[i] + M[i + 1]) / 6;
            q[2] = M[i] / 2;
            q[3] = (M[i + 1] - M[i]) / (6 * h[i]);
        } else {
            // A piece of no width keeps its left height as a constant.
            q[1] = q[2] = q[3] = 0;
        }
    }
}

// A fade factor over length L: rising (0 to 1) or falling (1 to 0), by type.
void fadePoly(int type, double L, bool rising, double p[4])
{
    // Type 2, or a length not above Eps, leaves all four coefficients at 0.
    p[0] = p[1] = p[2] = p[3] = 0;
    if (L <= Eps || type == 2) return;
    // Type 1 is the straight ramp; types other than 1 and 2 get the smooth cubic below.
    if (type == 1) {
        p[0] = rising ? 0 : 1, p[1] = (rising ? 1 : -1) / L;
        return;
    }
    // The cubic has zero slope at both ends. Rising over L = 2 it is 0.75x² - 0.25x³: 0.5 at x = 1
    // and 1 at x = 2. Falling is 1 minus the same curve.
    const double k = rising ? 1 : -1; // 3x^2 - 2x^3 scaled to L
    p[0] = rising ? 0 : 1;
    p[2] = k * 3 / (L * L);
    p[3] = -k * 2 / (L * L * L);
}

void freeLatP(tRoadBumpLatPK &k)
{
    // Pointers and count are reset, so the block can be freed again or refilled afterwards.
    free(k.t), free(k.z), free(k.coef);
    k.t = k.z = k.coef = nullptr;
    k.n = 0;
}

// Lateral profile in: 0, -17 or -1 (logged as the rules say).
int copyInLatP(tRoadInst *road, tRoadBumpObj *b, const tRoadBumpLatProfile &r, bool adding)
{
    // Codes 3 and 4 are refused for the interpolation and both end transitions, before anything in
    // the bump is changed.
    auto bad = [](int v) { return v == 3 || v == 4; };
    if (bad(r.interpolation) || bad(r.startType) || bad(r.endType)) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                "Adding/setting lateral profile ignored - invalid transition type");
        return ROAD_ERR_BUMP_PARAMS;
    }
    // The adding flag is also set when an existing profile is changed, so the object id, still -1
    // for a new bump, is what tells the two apart when choosing the error code.
    const int fail = adding && b->item.ObjId < 0 ? int(ROAD_ERR_FAILED) : int(ROAD_ERR_BUMP_PARAMS);
    if (r.n <= 0 || !r.z || !r.dt) return fail;
    // Steps of zero are accepted: they describe a vertical jump, and the coefficient code guards
    // against their zero width.
    for (int i = 0; i < r.n; i++)
        if (r.dt[i] < -Eps) {
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                    "Adding/setting lateral profile ignored - all 'dt' values must be positive (dt[%d]=%g)", i,
                    r.dt[i]);
            return fail;
        }
    // The side comes from the sign of latRef, not from the record's own side field. Off a link the
    // kind turns into the general one, but the side is still needed for the overlap test.
    int kind, side;
    if (r.latRef == 1)
        kind = RBT_LatProfileRSL, side = 0;
    else if (r.latRef == -1)
        kind = RBT_LatProfileRSR, side = 1;
    else
        return ROAD_ERR_FAILED;
    // On a link the lateral offset is dropped; elsewhere an offset of up to 0.001 is rounded to 0.
    // The range has to be stored before the test below, which reads it from the bump.
    const int lk = lineKind(road, b);
    if (lk != ROAD_RL_LINK) kind = RBT_LatProfile;
    setRange(b, r.s0, r.s1, lk == ROAD_RL_LINK ? 0.0 : (std::fabs(r.t) > 0.001 ? r.t : 0.0), r.lonRef0, r.lonRef1,
             r.latRef);
    // Off links, two lateral profiles on one side may not even touch. The probe is a shallow copy
    // that carries the new kind; it borrows the pointers of b and must not be freed.
    if (adding && kind == RBT_LatProfile) {
        double a, z;
        tRoadBumpObj probe = *b;
        probe.kind = kind;
        if (lineRange(road, &probe, &a, &z) && cutsOther(road, b, side, a, z, true, true)) {
            roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_ERROR,
                    "Setting lateral profile - Extent of lateral profile cuts other Object");
            return ROAD_ERR_FAILED;
        }
    }
    // One point more than the user gave, since the profile starts at an implied point (0, 0).
    // Steps {1, 0.5} with heights {0.1, 0.2} become t = {0, 1, 1.5} and z = {0, 0.1, 0.2}.
    const int n = r.n + 1;
    auto *t = static_cast<double *>(roadMemCalloc(n, sizeof(double)));
    auto *z = static_cast<double *>(roadMemCalloc(n, sizeof(double)));
    auto *coef = static_cast<double *>(roadMemCalloc(4 * r.n, sizeof(double)));
    if (!t || !z || !coef) {
        free(t), free(z), free(coef);
        return ROAD_ERR_FAILED;
    }
    for (int i = 0; i < r.n; i++) t[i + 1] = t[i] + r.dt[i], z[i + 1] = r.z[i];
    // Interpolation 0 is the spline and 1 is linear. With other values a piece has just its
    // constant term, so it holds the height of its left point.
    if (r.interpolation == 0) {
        latSpline(n, t, z, coef);
    } else {
        for (int i = 0; i < r.n; i++) {
            coef[4 * i] = z[i];
            if (r.interpolation == 1) coef[4 * i + 1] = std::fabs(r.dt[i]) > Eps ? (z[i + 1] - z[i]) / r.dt[i] : 0;
        }
    }
    b->kind = kind;
    b->flags = ROAD_BUMP_ROADSIDE;
    tRoadBumpLatPK &k = b->k.latp;
    // The old arrays go only now that the new ones are complete, so a failed allocation above
    // leaves the previous points usable.
    freeLatP(k);
    k.side = side, k.interpolation = r.interpolation, k.n = n;
    k.t = t, k.z = z, k.coef = coef;
    k.startLength = r.startLength, k.endLength = r.endLength;
    k.startType = r.startType, k.endType = r.endType;
    fadePoly(r.startType, r.startLength, true, k.startPoly);
    fadePoly(r.endType, r.endLength, false, k.endPoly);
    k.latExtra = r.latExtra;
    replaceStr(&b->options, r.options);
    return 0;
}

int copyInRaisedP(tRoadInst *road, tRoadBumpObj *b, const tRoadBumpRaisedProfile &r, bool adding)
{
    if (r.curbWidth < 0)
        return roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_ERROR, "Setting raised profile - Invalid curb width");
    if (r.gutterWidth < 0)
        return roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_ERROR, "Setting raised profile - Invalid gutter width");
    const int lk = lineKind(road, b);
    int kind = RBT_RaisedProfile, side = r.side;
    // In mode 0 on a link, latRef must be 1 or -1 and decides the kind and side. In the other
    // cases the general kind and the record's side stand.
    if (r.mode == 0 && lk == ROAD_RL_LINK) {
        if (r.latRef == 1)
            kind = RBT_RaisedProfileRSL, side = 0;
        else if (r.latRef == -1)
            kind = RBT_RaisedProfileRSR, side = 1;
        else
            return roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_ERROR, "Setting raised profile - Invalid lateral reference");
    }
    // Mode 2 needs at least three points and mode 1 at least two. Mode 0 may come without points.
    if (r.mode == 2 ? r.nPoints <= 2 : r.mode == 1 ? r.nPoints < 2 : false) return ROAD_ERR_BUMP_PARAMS;
    if ((r.mode == 1 || r.mode == 2) && !r.points) return ROAD_ERR_BUMP_PARAMS;
    // The lateral offset counts only for the modes built from points, and values up to 0.001 are
    // rounded to 0.
    setRange(b, r.s0, r.s1, r.mode != 0 && std::fabs(r.t) > 0.001 ? r.t : 0.0, r.lonRef0, r.lonRef1, r.latRef);
    // Unlike lateral profiles, raised ones may touch end to end. The probe must carry the new
    // kind, side and mode, because profileSide reads all three while b still holds the old ones.
    if (adding && r.mode == 0) {
        tRoadBumpObj probe = *b;
        probe.kind = kind;
        probe.k.raisedp.side = side, probe.k.raisedp.mode = 0;
        double a, z;
        if (lineRange(road, &probe, &a, &z) && cutsOther(road, b, profileSide(&probe), a, z, false, kind == RBT_RaisedProfile))
            return roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_ERROR,
                           "Setting raised profile - Extent of raisedP cuts other Object");
    }
    tRoadBumpRaisedPK &k = b->k.raisedp;
    double *pts = nullptr;
    // Without an array mode 0 stores a count of 0, whatever nPoints says, so the count and the
    // pointer agree.
    const int np = r.mode == 0 && !r.points ? 0 : r.nPoints;
    if (np > 0) {
        // Two doubles per point. The copy is finished before the old array is freed, so running
        // out of memory leaves the old points in place.
        pts = static_cast<double *>(roadMemCalloc(2 * np, sizeof(double)));
        if (!pts) return ROAD_ERR_FAILED;
        std::memcpy(pts, r.points, 2 * np * sizeof(double));
    }
    free(k.points);
    k.points = pts, k.nPoints = np, k.mode = r.mode;
    b->kind = kind;
    // A lateral reference of 1 or -1 ties the profile to the road side; any other value places it
    // by its t.
    b->flags = (r.latRef == 1 || r.latRef == -1) ? ROAD_BUMP_ROADSIDE : ROAD_BUMP_BY_T;
    k.side = side;
    // The inner area needs an outline of at least three points in mode 1 or 2; otherwise the
    // setting is stored as 0.
    k.innerArea = (r.mode == 1 || r.mode == 2) && np > 2 ? r.innerArea : 0;
    k.zOffset = r.zOffset;
    k.gutterKind = r.gutterKind, k.curbKind = r.curbKind;
    k.gutterWidth = r.gutterWidth, k.curbWidth = r.curbWidth;
    k.gutterEndZ = r.gutterKind == 0 && r.gutterWidth > Eps ? -0.02 : 0.0;
    replaceStr(&b->options, r.options);
    return 0;
}

int copyInCRG(tRoadInst *road, tRoadBumpObj *b, const tRoadBumpOpenCRG &r, const char *word)
{
    tRoadBumpCRGK &k = b->k.crg;
    const char *name = r.fileName ? r.fileName : "";
    // A missing hook gives -1, so it takes the same failure path as a file that cannot be opened.
    auto open = [&](void **file) {
        return RoadBump_OpenCRG.FileOpen ? RoadBump_OpenCRG.FileOpen(road, name, file) : -1;
    };
    // A bump holds at most one open file. With the same name as before neither branch runs, and
    // the open file is kept without being read again.
    if (!k.file) {
        if (open(&k.file) != 0 || !k.file) {
            k.file = nullptr;
            return roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_ERROR, "%s OpenCRG Bump - failed to add OpenCRG file '%s'",
                           word, name);
        }
        replaceStr(&k.fileName, name);
    } else if (!k.fileName || std::strcmp(k.fileName, name) != 0) {
        // The old file is given up before the new one is tried. If that fails, the bump has
        // neither file nor name, and the next set starts in the first branch.
        if (RoadBump_OpenCRG.FileRelease) RoadBump_OpenCRG.FileRelease(road, k.file);
        k.file = nullptr;
        replaceStr(&k.fileName, nullptr);
        if (open(&k.file) != 0 || !k.file) {
            k.file = nullptr;
            return roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_ERROR,
                           "%s OpenCRG Bump - failed to replace OpenCRG file with '%s'", word, name);
        }
        replaceStr(&k.fileName, name);
    }
    b->kind = RBT_OpenCRG;
    // The high-resolution bit is set through its own call and is not part of the record, so it has
    // to survive a change of parameters.
    b->flags = (b->flags & ROAD_BUMP_HRV) | ROAD_BUMP_BY_T;
    setPoint(b, r.s, r.t, r.lonRef, r.latRef);
    int dataMode = r.dataMode;
    // Data modes 0 and 3 are accepted; a value such as 1 is replaced by 3 with a warning instead
    // of failing the call.
    if (dataMode != 0 && dataMode != 3) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "%s OpenCRG Bump - invalid data mode %d replaced with %d", word,
                dataMode, 3);
        dataMode = 3;
    }
    k.interpMode = r.interpMode, k.dataMode = dataMode, k.crgOption = r.crgOption;
    k.angle = r.angle * Deg2Rad;
    k.areaWidth = r.areaWidth, k.areaLength = r.areaLength, k.auxValue = r.auxValue;
    k.zScale = r.zScale, k.zOffset = r.zOffset, k.originU = r.originU, k.originV = r.originV;
    // Only a link carries an OpenCRG patch.
    const tRoadObjEntry *le = lineEntry(road, b);
    const tRoadRefLinePriv *line = le ? static_cast<const tRoadRefLinePriv *>(le->Record) : nullptr;
    k.carrierId = line && line->kind == ROAD_RL_LINK ? line->ownerId[0] : -1;
    // Off a link the result is a failure although the file is already open; when adding,
    // roadAddBump then releases it through freeOwned.
    return k.carrierId >= 0 ? 0 : ROAD_ERR_FAILED;
}

// Copies a public record in (add, set, reversal); 0 or a negative code.
int copyIn(tRoadInst *road, tRoadBumpObj *b, const tRoadBump *rec, bool adding, const char *word)
{
    // The type was fixed when the bump was added and selects both the record part and the
    // parameter block. Types 204, 205 and 207 return from their own functions because they set
    // their flags themselves; the others share the flags line at the end.
    switch (b->type) {
    case 200: {
        const tRoadBumpBeam &r = rec->Beam;
        tRoadBumpBeamK &k = b->k.beam;
        setPoint(b, r.s, r.t, r.lonRef, r.latRef);
        setAngle(r.angle, &k.angle, &k.c, &k.sn);
        k.height = r.height, k.halfWidth = 0.5 * std::fabs(r.width);
        // Lengths are turned into running positions: ramp 1, plateau 3, ramp 1 give 1, 4 and 5.
        // With height 0.1 the slopes are 0.1 and -0.1, and a ramp of no length gets slope 0
        // instead of a division by zero.
        k.upEnd = r.rampUp, k.plateauEnd = r.rampUp + r.plateau, k.length = k.plateauEnd + r.rampDown;
        k.upSlope = std::fabs(r.rampUp) > Eps ? r.height / r.rampUp : 0;
        k.downSlope = std::fabs(r.rampDown) > Eps ? -r.height / r.rampDown : 0;
        k.friction = r.friction, k.xyShape = r.xyShape;
        b->kind = RBT_Beam;
        replaceStr(&b->options, r.options);
        break;
    }
    case 201: {
        const tRoadBumpCone &r = rec->Cone;
        tRoadBumpConeK &k = b->k.cone;
        setPoint(b, r.s, r.t, r.lonRef, r.latRef);
        setAngle(r.angle, &k.angle, &k.c, &k.sn);
        k.height = r.height;
        // Stored as base and top, so a later get returns the larger radius first, whatever order
        // was given.
        coneRadii(r.rxA, r.rxB, &k.a0, &k.a1);
        coneRadii(r.ryA, r.ryB, &k.b0, &k.b1);
        k.friction = r.friction, k.xyShape = r.xyShape;
        b->kind = RBT_Cone;
        replaceStr(&b->options, r.options);
        break;
    }
    case 202: {
        const tRoadBumpFriction &r = rec->Friction;
        tRoadBumpFrictionK &k = b->k.fric;
        setRange(b, r.s0, r.s1, r.t, r.lonRef0, r.lonRef1, r.latRef);
        setAngle(r.angle, &k.angle, &k.c, &k.sn);
        k.friction = r.friction, k.width = std::fabs(r.width), k.length = std::fabs(r.s1 - r.s0);
        k.xyShape = r.xyShape;
        b->kind = RBT_Friction;
        replaceStr(&b->options, r.options);
        break;
    }
    case 203: {
        const tRoadBumpMesh &r = rec->Mesh;
        tRoadBumpMeshK &k = b->k.mesh;
        tRoadMeshData *mesh = nullptr;
        // If an array is missing or a count is 0, the bump is accepted without a mesh and drops
        // the one it had. Arrays with a negative count are an error.
        if (r.du && r.dv && r.z && r.nu != 0 && r.nv != 0) {
            mesh = r.nu > 0 && r.nv > 0 ? roadCreateMeshDataStruct(road, r.nu, r.nv, r.du, r.dv, r.z) : nullptr;
            if (!mesh) {
                roadLog(road, ROAD_ERR_BUMP_PARAMS, ROAD_MSG_ERROR, "Mesh bump error - invalid parameters");
                return ROAD_ERR_BUMP_PARAMS;
            }
        }
        // Freed once the new mesh exists, so a set with invalid parameters keeps the old mesh.
        roadDeleteMData(&k.mesh);
        k.mesh = mesh;
        setPoint(b, r.s, r.t, r.lonRef, r.latRef);
        setAngle(r.angle, &k.angle, &k.c, &k.sn);
        k.zScale = std::fabs(r.zScale) <= Eps ? 1.0 : r.zScale;
        // The u and v scales are stored as reciprocals, so 2 becomes 0.5. Zero and negative values
        // count as 1 here, while zScale keeps a negative sign and is replaced just when it is near
        // zero.
        k.uScale = r.uScale <= Eps ? 1.0 : 1.0 / r.uScale;
        k.vScale = r.vScale <= Eps ? 1.0 : 1.0 / r.vScale;
        k.interpolation = r.interpolation, k.friction = r.friction, k.xyShape = r.xyShape;
        b->kind = RBT_Mesh;
        replaceStr(&b->options, r.options);
        break;
    }
    case 204: return copyInLatP(road, b, rec->LatProfile, adding);
    case 205: return copyInRaisedP(road, b, rec->RaisedProfile, adding);
    case 206: {
        const tRoadBumpWave &r = rec->Wave;
        tRoadBumpWaveK &k = b->k.wave;
        setRange(b, r.s0, r.s1, r.t, r.lonRef0, r.lonRef1, r.latRef);
        setAngle(r.angle, &k.angle, &k.c, &k.sn);
        // The record's amplitude is the full height from trough to crest; half of it goes into the
        // amplitude, and the full value is kept for the getter.
        k.height = r.amplitude, k.amplitude = 0.5 * r.amplitude;
        const double L = std::fabs(r.s1 - r.s0), W = std::fabs(r.width);
        k.halfWidth = 0.5 * W, k.wavelength = r.wavelength, k.friction = r.friction;
        k.fadeStart = std::fabs(r.fadeStart), k.fadeEnd = std::fabs(r.fadeEnd);
        // Fades that do not fit are both set to half the extent, not shortened in proportion: 8
        // and 4 over a length of 10 become 5 and 5. The side fades follow the same rule with the
        // width.
        if (k.fadeStart + k.fadeEnd > L) k.fadeStart = k.fadeEnd = 0.5 * L;
        k.fadeRight = std::fabs(r.fadeRight), k.fadeLeft = std::fabs(r.fadeLeft);
        if (k.fadeRight + k.fadeLeft > W) k.fadeRight = k.fadeLeft = 0.5 * W;
        b->kind = RBT_Wave;
        replaceStr(&b->options, r.options);
        break;
    }
    case 207: return copyInCRG(road, b, rec->OpenCRG, word);
    default: return ROAD_ERR_FAILED;
    }
    // Replaces the flags but carries the high-resolution bit over.
    b->flags = (b->flags & ROAD_BUMP_HRV) | ROAD_BUMP_BY_T;
    return 0;
}

// Frees what the record owns (not the record, not its support-point profiles).
void freeOwned(tRoadInst *road, tRoadBumpObj *b)
{
    // Works on a half-filled record too, because the record starts zeroed and null pointers are
    // passed over. The support-point profiles are objects of their own, so roadDeleteBump removes
    // them before it comes here.
    free(b->options), b->options = nullptr;
    free(b->hrvName), b->hrvName = nullptr;
    roadDeleteMaterial(road, &b->material);
    switch (b->type) {
    case 203: roadDeleteMData(&b->k.mesh.mesh); break;
    case 204: freeLatP(b->k.latp); break;
    case 205:
        for (tRoadMaterialPriv *&m : b->k.raisedp.material) roadDeleteMaterial(road, &m);
        free(b->k.raisedp.points), b->k.raisedp.points = nullptr;
        roadRaisedProfileFreeOutline(b);
        break;
    case 207: {
        tRoadBumpCRGK &k = b->k.crg;
        if (k.file && RoadBump_OpenCRG.FileRelease) RoadBump_OpenCRG.FileRelease(road, k.file);
        k.file = nullptr;
        // The evaluation data goes to its release hook if there is one, which gets the whole bump;
        // otherwise a plain free has to do. The pointer is cleared afterwards in either case.
        if (k.eval) {
            if (RoadBump_OpenCRG.EvalRelease)
                RoadBump_OpenCRG.EvalRelease(b);
            else
                free(k.eval);
        }
        k.eval = nullptr;
        free(k.fileName), k.fileName = nullptr;
        break;
    }
    default: break;
    }
}

double *dupDoubles(const double *src, int n)
{
    // Null stands for nothing to copy as well as for failed memory, so callers cannot tell these
    // apart.
    if (!src || n <= 0) return nullptr;
    auto *d = static_cast<double *>(roadMemCalloc(n, sizeof(double)));
    if (d) std::memcpy(d, src, n * sizeof(double));
    return d;
}

int copyOut(const tRoadBumpObj *b, tRoadBump *rec)
{
    // Cleared first, so an allocation that fails leaves a null pointer and kindFreeContent can
    // release a partly filled record.
    std::memset(rec, 0, sizeof *rec);
    switch (b->type) {
    case 200: {
        const tRoadBumpBeamK &k = b->k.beam;
        // Undoes the conversions of copyIn: radians to degrees, half width to width, running
        // positions back to single lengths. The caller owns the strings and arrays it receives.
        rec->Beam = tRoadBumpBeam{b->s0, b->t, b->lonRef0, b->latRef, k.angle * Rad2Deg, k.height, 2 * k.halfWidth,
                                  k.upEnd, k.plateauEnd - k.upEnd, k.length - k.plateauEnd, k.friction,
                                  roadStrDup(b->options, nullptr), k.xyShape};
        return 0;
    }
    case 201: {
        const tRoadBumpConeK &k = b->k.cone;
        rec->Cone = tRoadBumpCone{b->s0, b->t, b->lonRef0, b->latRef, k.angle * Rad2Deg, k.height, k.a0, k.a1,
                                  k.b0, k.b1, k.friction, roadStrDup(b->options, nullptr), k.xyShape};
        return 0;
    }
    case 202: {
        const tRoadBumpFrictionK &k = b->k.fric;
        rec->Friction = tRoadBumpFriction{b->s0, b->s1, b->t, b->lonRef0, b->lonRef1, b->latRef, k.angle * Rad2Deg,
                                          k.friction, k.width, roadStrDup(b->options, nullptr), k.xyShape};
        return 0;
    }
    case 203: {
        const tRoadBumpMeshK &k = b->k.mesh;
        tRoadBumpMesh &r = rec->Mesh;
        r.s = b->s0, r.t = b->t, r.lonRef = b->lonRef0, r.latRef = b->latRef;
        r.angle = k.angle * Rad2Deg;
        if (const tRoadMeshData *m = k.mesh) {
            r.nu = m->nu, r.nv = m->nv;
            // The step arrays hold one entry more than the cells they bound, hence nu + 1 and nv +
            // 1, while z has nu rows of nv values.
            r.du = dupDoubles(m->du, m->nu + 1), r.dv = dupDoubles(m->dv, m->nv + 1);
            r.z = static_cast<double **>(roadMemCalloc(m->nu, sizeof(double *)));
            for (int i = 0; r.z && i < m->nu; i++) {
                r.z[i] = static_cast<double *>(roadMemCalloc(m->nv, sizeof(double)));
                for (int j = 0; r.z[i] && j < m->nv; j++) r.z[i][j] = m->z[i][j];
            }
        }
        // Turns the stored reciprocals back. copyIn puts 1 in place of unusable scales, so the
        // divisor is not zero and the getter shows that 1, not the value first given.
        r.zScale = k.zScale, r.uScale = 1 / k.uScale, r.vScale = 1 / k.vScale;
        r.interpolation = k.interpolation, r.friction = k.friction;
        r.options = roadStrDup(b->options, nullptr), r.xyShape = k.xyShape;
        return 0;
    }
    case 204: {
        const tRoadBumpLatPK &k = b->k.latp;
        if (k.n < 2) return ROAD_ERR_BUMP_PARAMS;
        tRoadBumpLatProfile &r = rec->LatProfile;
        r.s0 = b->s0, r.s1 = b->s1, r.t = b->t;
        r.lonRef0 = b->lonRef0, r.lonRef1 = b->lonRef1, r.latRef = b->latRef;
        // The implied first point is left out again, so three stored points come back as two steps
        // with two heights, ready to be set once more.
        r.side = k.side, r.interpolation = k.interpolation, r.n = k.n - 1;
        r.z = static_cast<double *>(roadMemCalloc(r.n, sizeof(double)));
        r.dt = static_cast<double *>(roadMemCalloc(r.n, sizeof(double)));
        for (int i = 0; r.z && r.dt && i < r.n; i++) r.z[i] = k.z[i + 1], r.dt[i] = k.t[i + 1] - k.t[i];
        r.startLength = k.startLength, r.endLength = k.endLength;
        r.startType = k.startType, r.endType = k.endType;
        r.latExtra = k.latExtra, r.options = roadStrDup(b->options, nullptr);
        return 0;
    }
    case 205: {
        const tRoadBumpRaisedPK &k = b->k.raisedp;
        tRoadBumpRaisedProfile &r = rec->RaisedProfile;
        r.s0 = b->s0, r.s1 = b->s1, r.t = b->t;
        r.lonRef0 = b->lonRef0, r.lonRef1 = b->lonRef1, r.latRef = b->latRef;
        r.side = k.side, r.innerArea = k.innerArea, r.zOffset = k.zOffset;
        r.gutterKind = k.gutterKind, r.curbKind = k.curbKind;
        r.gutterWidth = k.gutterWidth, r.curbWidth = k.curbWidth;
        r.options = roadStrDup(b->options, nullptr);
        // Two values per point; a profile without points yields a null pointer and a count of 0.
        r.nPoints = k.nPoints, r.mode = k.mode, r.points = dupDoubles(k.points, 2 * k.nPoints);
        return 0;
    }
    case 206: {
        const tRoadBumpWaveK &k = b->k.wave;
        // Fades come back as absolute values and after any shortening, so they can differ from
        // what was set.
        rec->Wave = tRoadBumpWave{b->s0, b->s1, b->t, b->lonRef0, b->lonRef1, b->latRef, k.angle * Rad2Deg,
                                  k.height, 2 * k.halfWidth, k.wavelength, k.friction, k.fadeStart, k.fadeEnd,
                                  k.fadeRight, k.fadeLeft, roadStrDup(b->options, nullptr)};
        return 0;
    }
    case 207: {
        const tRoadBumpCRGK &k = b->k.crg;
        rec->OpenCRG = tRoadBumpOpenCRG{roadStrDup(k.fileName, nullptr), b->s0, b->t, b->lonRef0, b->latRef,
                                        k.interpMode, k.dataMode, k.crgOption, k.angle * Rad2Deg, k.areaWidth,
                                        k.areaLength, k.auxValue, k.zScale, k.zOffset, k.originU, k.originV};
        return 0;
    }
    default: return ROAD_ERR_FAILED;
    }
}

// ---- kind entries ----

int kindAdd(tRoadInst *road, const tRoadAddArgs *a)
{
    return roadAddBump(road, a->ParentId, a->Type, static_cast<const tRoadBump *>(a->Record), a->Id);
}
int kindGet(tRoadInst *road, int id, void *rec, void *)
{
    return RoadGetBump(road, id, static_cast<tRoadBump *>(rec));
}
int kindSet(tRoadInst *road, int id, void *rec, int)
{
    return RoadSetBump(road, id, static_cast<const tRoadBump *>(rec));
}
int kindDelete(tRoadInst *road, int id)
{
    return RoadDeleteBump(road, id);
}

void kindFreeContent(tRoadInst *, int type, void *record)
{
    // The type must be the one the record was filled for, since it decides which pointers are
    // released. They are cleared afterwards, so a second call does no harm.
    auto *r = static_cast<tRoadBump *>(record);
    if (!r) return;
    switch (type) {
    case 200: free(r->Beam.options), r->Beam.options = nullptr; break;
    case 201: free(r->Cone.options), r->Cone.options = nullptr; break;
    case 202: free(r->Friction.options), r->Friction.options = nullptr; break;
    case 203: {
        tRoadBumpMesh &m = r->Mesh;
        // Relies on nu still being the row count from the get; changing it in the record would
        // leak rows or free beyond them.
        for (int i = 0; m.z && i < m.nu; i++) free(m.z[i]);
        free(m.z), free(m.du), free(m.dv), free(m.options);
        m.z = nullptr, m.du = m.dv = nullptr, m.options = nullptr;
        break;
    }
    case 204: {
        tRoadBumpLatProfile &l = r->LatProfile;
        free(l.z), free(l.dt), free(l.options);
        l.z = l.dt = nullptr, l.options = nullptr;
        break;
    }
    case 205: {
        tRoadBumpRaisedProfile &p = r->RaisedProfile;
        free(p.options), free(p.points);
        p.options = nullptr, p.points = nullptr;
        break;
    }
    case 206: free(r->Wave.options), r->Wave.options = nullptr; break;
    case 207: free(r->OpenCRG.fileName), r->OpenCRG.fileName = nullptr; break;
    default: break;
    }
}

int kindUpdate(tRoadInst *road, tRoadObjEntry *e, int)
{
    tRoadBumpObj *b = roadBumpOf(e);
    if (!b) return -1;
    roadUpdateBump(road, b); // a bump that cannot be placed stays invalid: the road goes on
    return 0;
}

int kindGetDependsOn(tRoadInst *, const tRoadObjEntry *e)
{
    const tRoadBumpObj *b = roadBumpOf(e);
    return b ? b->dependsOnObjId : -1;
}

tRoadObjEntry *kindRefLine(tRoadInst *road, const tRoadObjEntry *e)
{
    const tRoadBumpObj *b = roadBumpOf(e);
    return b ? lineEntry(road, b) : nullptr;
}

int kindPublicLatRef(int type, const void *record, int *latRef)
{
    // Reports for the four types that have a range. Types placed at a point give -1 and leave
    // *latRef untouched.
    const auto *r = static_cast<const tRoadBump *>(record);
    if (!r) return -1;
    switch (type) {
    case 202: *latRef = r->Friction.latRef; return 0;
    case 204: *latRef = r->LatProfile.latRef; return 0;
    case 205: *latRef = r->RaisedProfile.latRef; return 0;
    case 206: *latRef = r->Wave.latRef; return 0;
    default: return -1;
    }
}

// Raised profiles with points count their end from the start.
int kindLonRefLimit(const tRoadObjEntry *e)
{
    const tRoadBumpObj *b = roadBumpOf(e);
    return b && b->k.raisedp.nPoints > 0 ? 0 : 2;
}

int kindRange(tRoadInst *, tRoadObjEntry *e, int, double *s0, double *s1)
{
    const tRoadBumpObj *b = roadBumpOf(e);
    if (!b) return -1;
    *s0 = b->item.s, *s1 = b->item.sEnd;
    return 0;
}

int kindObjInfo(tRoadInst *, tRoadObjEntry *e, tRoadObjInfo *info)
{
    const tRoadBumpObj *b = roadBumpOf(e);
    if (!b) return -1;
    for (int j = 0; j < 3; j++) info->xyz[j] = b->pos[j];
    info->dir[0] = b->dir[0], info->dir[1] = b->dir[1], info->dir[2] = 0;
    info->s = b->sRef, info->t = b->tRef;
    info->Length = b->item.sEnd - b->item.s;
    return 0;
}

tRoadMaterialPriv **kindMaterial(tRoadObjEntry *e, int slot)
{
    tRoadBumpObj *b = roadBumpOf(e);
    // Waves carry no material and raised profiles have four slots; the other types have slot 0
    // alone. The address of the pointer is returned, so the caller can replace the material in
    // place.
    if (!b || b->type == 206) return nullptr;
    if (b->type == 205) return slot >= 0 && slot < 4 ? &b->k.raisedp.material[slot] : nullptr;
    return slot == 0 ? &b->material : nullptr;
}

int kindChildIds(tRoadInst *road, tRoadObjEntry *e, tRoadIdList *ids)
{
    const tRoadBumpObj *b = roadBumpOf(e);
    if (!b || b->type != 205) return 0;
    // A stored id can outlive its profile, so each one is looked up before it is reported.
    for (int id : b->k.raisedp.profId)
        if (id >= 0 && roadGetObjEntry(road, id)) roadIdListAdd(ids, id);
    return 0;
}

// After the bump: its line re-sorts its lists.
int kindSuccessors(tRoadInst *road, tRoadObjEntry *e)
{
    const tRoadBumpObj *b = roadBumpOf(e);
    if (!b) return 0;
    if (tRoadUpdList *l = roadUpdateSuccList(e, roadUpdateGetPhase(road, e, nullptr)))
        roadUpdListInsert(l, b->refLineObjId, 16);
    return 0;
}

// Before the bump: its line, the link's elevation, and the object its position refers to.
int kindPredecessors(tRoadInst *road, const tRoadObjEntry *e, tRoadUpdList *lists)
{
    const tRoadBumpObj *b = roadBumpOf(e);
    if (!b) return 0;
    const int phase = roadUpdateGetPhase(road, e, nullptr);
    // The phase is used as an index into lists, so values outside 0 to 19 must be stopped here.
    if (phase == ROAD_UPD_NONE || phase < 0 || phase >= 20) return 0;
    tRoadUpdList *l = &lists[phase];
    if (const tRoadObjEntry *le = lineEntry(road, b)) {
        const tRoadRefLinePriv *line = static_cast<const tRoadRefLinePriv *>(le->Record);
        const int lp = roadUpdateGetPhase(road, le, nullptr);
        // The line, and below it the elevation profile, count even when they run in the bump's own
        // phase. The object the position refers to is entered just for an earlier phase.
        if (lp != ROAD_UPD_NONE && lp <= phase) roadUpdListInsert(l, le->Id, lp);
        if (line->kind == ROAD_RL_LINK)
            if (const tRoadLinkRec *link = roadLinkOf(road, line->ownerId[0]); link && link->zp[0].objId >= 0)
                if (const tRoadObjEntry *ze = roadGetObjEntry(road, link->zp[0].objId)) {
                    const int zp = roadUpdateGetPhase(road, ze, nullptr);
                    if (zp != ROAD_UPD_NONE && zp <= phase) roadUpdListInsert(l, ze->Id, zp);
                }
    }
    if (const tRoadObjEntry *on = roadGetObjEntry(road, b->dependsOnObjId)) {
        const int p = roadUpdateGetPhase(road, on, nullptr);
        if (p != ROAD_UPD_NONE && p < phase) roadUpdListInsert(l, on->Id, p);
    }
    return 0;
}

// ---- the raised profiles as carriers of support-point profiles ----

int *carrierSlot(tRoadInst *, tRoadObjEntry *carrier, int slot)
{
    // Hands out the place where the id is stored, one of three, so the support-point code can
    // enter or clear its profile there. Other entries and slots give null.
    tRoadBumpObj *b = roadBumpOf(carrier);
    return b && b->type == 205 && slot >= 0 && slot < 3 ? &b->k.raisedp.profId[slot] : nullptr;
}
double carrierLength(tRoadInst *, tRoadObjEntry *carrier)
{
    const tRoadBumpObj *b = roadBumpOf(carrier);
    return b && b->type == 205 ? b->k.raisedp.length : -1;
}

// ---- services of the lower libraries ----

void svcFreeBumpComb(void *comb, int n)
{
    roadDeleteBumpComb(static_cast<tRoadBumpComb *>(comb), n);
}

// The OpenCRG files of patches are read and shared by the OpenCRG surfaces' reader.
int crgFileOpen(tRoadInst *road, const char *name, void **file)
{
    *file = roadOpenCRGFileRead(road, name);
    return *file ? 0 : -1;
}
void crgFileRelease(tRoadInst *road, void *file)
{
    roadOpenCRGFileDelete(road, static_cast<tRoadOpenCRGFile *>(file));
}

int svcEdgeBump(tRoadInst *road, const tRoadRefLinePriv *line, double s, int side, double *width, double *height)
{
    // Sides are 0 for left and 1 for right. A raised profile at s wins; the lateral profile is
    // asked only when there is none to evaluate.
    if (side != 0 && side != 1) return -1;
    if (roadEvalRaisedPBoundary(road, line, s, side, width, height) == 0) return 0;
    return roadEvalLatPBoundary(line, s, side, width, height);
}

// The bump behind an id checked under msg; its code in *rc when there is none.
tRoadBumpObj *checkedBump(tRoadInst *road, const char *msg, int id, int *rc)
{
    *rc = roadCheckObjId(road, msg, id, -1);
    // The id is first checked for any type, so an unknown id and an object that is not a bump end
    // with separate messages.
    if (*rc != 0) return nullptr;
    tRoadBumpObj *b = roadBumpOf(roadGetObjEntry(road, id));
    if (!b) *rc = roadCheckObjId(road, msg, id, ROAD_OT_BUMP0); // logs the type mismatch
    return b;
}

// The same for one type code only (-7 for another).
tRoadBumpObj *checkedBumpOf(tRoadInst *road, const char *msg, int id, int type, int *rc)
{
    *rc = roadCheckObjId(road, msg, id, type) != 0 ? ROAD_ERR_OBJID : 0;
    if (*rc != 0) return nullptr;
    tRoadBumpObj *b = roadBumpOf(roadGetObjEntry(road, id));
    if (!b) *rc = ROAD_ERR_OBJID;
    return b;
}

} // namespace

tRoadBumpObj *roadBumpOf(const tRoadObjEntry *e)
{
    // Tests type and record before the cast, so the callers can pass a null entry and need to test
    // just the result.
    return e && roadObjTypeIsBump(e->Type) && e->Record ? static_cast<tRoadBumpObj *>(e->Record) : nullptr;
}

void roadBumpRegisterKinds(void)
{
    // One table serves all eight types; the entries find out the type from their arguments or from
    // the bump itself.
    tRoadKind k{};
    k.RecordSize = sizeof(tRoadBump);
    k.FreeContent = kindFreeContent;
    k.Add = kindAdd;
    k.Get = kindGet;
    k.Set = kindSet;
    k.Delete = kindDelete;
    k.GetDependsOn = kindGetDependsOn;
    k.RefLine = kindRefLine;
    k.PublicLatRef = kindPublicLatRef;
    k.LonRefLimit = kindLonRefLimit;
    k.Update = kindUpdate;
    k.Successors = kindSuccessors;
    k.Predecessors = kindPredecessors;
    k.Range = kindRange;
    k.ObjInfo = kindObjInfo;
    k.Material = kindMaterial;
    k.ChildIds = kindChildIds;
    for (int type = 200; type <= 207; type++) roadKindRegisterDefault(type, &k);
    const tRoadProfileCarrier carrier = {nullptr, carrierSlot, carrierLength};
    roadProfileRegisterCarrier(ROAD_OT_BUMP_RAISEDPROFILE, &carrier);
    // A service that is already set is left alone, so a replacement has to be installed before
    // this runs.
    if (!RoadLink_Services.BumpsReverse) RoadLink_Services.BumpsReverse = roadReverseBumpDef;
    if (!RoadLink_Services.FreeBumpComb) RoadLink_Services.FreeBumpComb = svcFreeBumpComb;
    if (!RoadLink_Services.EdgeBump) RoadLink_Services.EdgeBump = svcEdgeBump;
    if (!RoadBump_OpenCRG.FileOpen) RoadBump_OpenCRG.FileOpen = crgFileOpen;
    if (!RoadBump_OpenCRG.FileRelease) RoadBump_OpenCRG.FileRelease = crgFileRelease;
}

// ---- add, get, set, delete ----

int RoadAddBump(tRoadInst *road, int parentId, int type, const tRoadBump *rec)
{
    return roadAddBump(road, parentId, type, rec, -1);
}

int roadAddBump(tRoadInst *road, int parentId, int type, const tRoadBump *rec, int wantedId)
{
    const char *msg = "Adding bump";
    // The checks come first and change nothing. From the allocation on, each failure has to undo
    // what was done before it.
    if (roadCheckObjId(road, msg, parentId, -1) != 0) return -1;
    if (type < 200 || type > 207) {
        roadLog(road, ROAD_ERR_BUMP_PARAMS, ROAD_MSG_ERROR, "%s - unknown bump type '%d'", msg, type);
        return -1;
    }
    if (!rec || roadObjectCheckParams(road, parentId, type, rec) != 0) {
        roadLog(road, ROAD_ERR_BUMP_PARAMS, ROAD_MSG_ERROR, "%s - invalid parameters", msg);
        return -1;
    }
    tRoadObjEntry *parent = roadGetObjEntry(road, parentId);
    int onId = -1;
    // The parent may be the line itself or an object that leads to one. onId then receives the
    // object the positions refer to, or stays -1.
    tRoadObjEntry *rl = roadObjectGetRefLineAsParentObject(road, type, parent, &onId);
    if (!rl) {
        roadLog(road, ROAD_ERR_BUMP_PARENT, ROAD_MSG_ERROR, "%s - failed to get parent", msg);
        return -1;
    }
    if (const tRoadObjEntry *on = roadGetObjEntry(road, onId);
        on && !roadIsValidDependsOnComb(road, type, rl->Type, on->Type)) {
        roadLog(road, ROAD_ERR_BUMP_PARENT, ROAD_MSG_ERROR, "%s - invalid dependsOn object type", msg);
        return -1;
    }
    if (rl->Type != ROAD_OT_REFLINE) {
        roadLog(road, ROAD_ERR_BUMP_PARAMS, ROAD_MSG_ERROR, "%s - invalid parent type '%d'", msg, parent->Type);
        return -1;
    }
    const tRoadRefLinePriv *line = static_cast<const tRoadRefLinePriv *>(rl->Record);
    if (line->kind == ROAD_RL_PATH || line->kind == ROAD_RL_GLOBAL) {
        roadLog(road, ROAD_ERR_BUMP_PARAMS, ROAD_MSG_ERROR, "%s - cannot add bump to %s reference line", msg,
                line->kind == ROAD_RL_PATH ? "path" : "global");
        return -1;
    }
    tRoadItemList *list = roadRefLineGetItemList(rl, ROAD_RL_ITEMS_BUMPS);
    auto *b = static_cast<tRoadBumpObj *>(roadMemCalloc(1, sizeof(tRoadBumpObj)));
    if (!list || !b) {
        free(b);
        return -1;
    }
    // Marks the bump as not yet entered; copyInLatP and roadDeleteBump both test for it.
    b->item.ObjId = -1;
    b->type = type;
    b->refLineObjId = rl->Id;
    b->dependsOnObjId = onId;
    // Zeroed memory would read as object id 0, which passes the tests for an existing profile or
    // carrier, so the ids need an explicit -1.
    if (type == 205)
        for (int &id : b->k.raisedp.profId) id = -1;
    if (type == 207) b->k.crg.carrierId = -1;
    // Runs before the object exists, so a refused record leaves no entry behind and only the
    // bump's own memory has to be released.
    if (copyIn(road, b, rec, true, "Adding") != 0) {
        freeOwned(road, b);
        free(b);
        return -1;
    }
    const int id = roadAddObject(road, rl->Id, type, b, wantedId);
    if (id < 0) {
        freeOwned(road, b);
        free(b);
        return -1;
    }
    b->item.ObjId = id;
    roadObjectSetInvalid(roadGetObjEntry(road, id)); // valid once its update placed it
    // The list keeps a pointer to the item inside the bump. The bump must therefore not move, and
    // has to leave the list before it is freed.
    if (roadItemListAddItem(list, &b->item, 1) != 0) {
        freeOwned(road, b);
        roadDeleteObject(road, id);
        free(b);
        return -1;
    }
    // Without this link a change of the object the bump is positioned on would not reach the bump.
    if (onId >= 0) roadObjectSetDependencies(road, onId, id);
    roadUpdateSetDependenciesAdd(road, id);
    roadUpdateSet(road, id);
    return id;
}

int RoadGetBump(tRoadInst *road, int id, tRoadBump *rec)
{
    int rc;
    const tRoadBumpObj *b = checkedBump(road, "Getting bump", id, &rc);
    if (!b) return rc;
    if (!rec) return ROAD_ERR_FAILED;
    return copyOut(b, rec);
}

int RoadSetBump(tRoadInst *road, int id, const tRoadBump *rec)
{
    int rc;
    tRoadBumpObj *b = checkedBump(road, "Setting bump", id, &rc);
    if (!b) return rc;
    if (!rec) return ROAD_ERR_FAILED;
    // Queued before the copy, so the bump is updated even when the new record is refused.
    roadUpdateSet(road, id);
    // For the two profile types the adding flag is passed as true, so that the overlap test also
    // runs on a change; the bump is left out of its own comparison.
    return copyIn(road, b, rec, b->type == 204 || b->type == 205, "Setting");
}

int RoadDeleteBump(tRoadInst *road, int id)
{
    int rc;
    checkedBump(road, "Deleting bump", id, &rc);
    return rc != 0 ? rc : roadDeleteBump(road, roadGetObjEntry(road, id));
}

int roadDeleteBump(tRoadInst *road, tRoadObjEntry *e)
{
    tRoadBumpObj *b = roadBumpOf(e);
    if (!b || b->item.ObjId < 0) return -1;
    // For these three types the line is queued as well, since the bump will no longer be there to
    // trigger it.
    if (b->type == 204 || b->type == 205 || b->type == 207) roadUpdateSet(road, b->refLineObjId);
    // The island box list may name it: it goes now and comes back with the next finish.
    if (b->kind == RBT_RaisedProfile) roadClearIslandBoxes(road);
    // The link's combination names the bump: it goes now and comes back with the next finish.
    if (const tRoadObjEntry *le = lineEntry(road, b); le && le->Record) {
        const auto *line = static_cast<const tRoadRefLinePriv *>(le->Record);
        if (tRoadLinkRec *link = line->kind == ROAD_RL_LINK ? roadLinkOf(road, line->ownerId[0]) : nullptr) {
            roadDeleteBumpComb(static_cast<tRoadBumpComb *>(link->bumpComb), link->nBumpComb);
            link->bumpComb = nullptr, link->nBumpComb = 0;
        }
        // A bump on a junction's line is named in the junction's combinations in the same way, so
        // they are dropped as well.
        if (tRoadJunctionRec *j = line->kind == ROAD_RL_JUNCTION ? roadJunctionOf(road, line->ownerId[0]) : nullptr) {
            free(j->bumpCombs);
            j->bumpCombs = nullptr, j->nBumpCombs = 0;
        }
    }
    if (b->type == 205)
        for (int &pid : b->k.raisedp.profId) {
            // The profiles go while the bump is still a registered object, and each id is cleared
            // so that nothing follows it afterwards.
            if (pid >= 0 && roadGetObjEntry(road, pid)) RoadDeleteSupportPoint1DProfile(road, pid);
            pid = -1;
        }
    freeOwned(road, b);
    // The item lies inside the bump, so it leaves the list first, then the object entry goes, and
    // the memory last.
    if (tRoadObjEntry *le = lineEntry(road, b))
        roadItemListRemoveItemByPtr(roadRefLineGetItemList(le, ROAD_RL_ITEMS_BUMPS), &b->item);
    roadDeleteObject(road, b->item.ObjId);
    free(b);
    return 0;
}

void roadDeleteBumpList(tRoadInst *road, tRoadItemList *list)
{
    if (!list) return;
    while (list->nItems > 0) {
        // Deletes from the end. If a deletion fails or the list does not shrink, the loop stops
        // instead of running forever.
        const int n = list->nItems;
        if (roadDeleteBump(road, roadGetObjEntry(road, list->Item[n - 1]->ObjId)) != 0 || list->nItems == n) break;
    }
    free(list->Item);
    list->Item = nullptr;
    list->nItems = list->Cap = 0;
}

int RoadSetBumpHRV(tRoadInst *road, int id, int on)
{
    int rc;
    tRoadBumpObj *b = checkedBumpOf(road, "Setting bump high resolution visualization", id, ROAD_OT_BUMP_OPENCRG, &rc);
    if (!b) return rc;
    // Changes the flag alone and queues no update; the road is just marked as changed.
    b->flags = on ? b->flags | ROAD_BUMP_HRV : b->flags & ~unsigned(ROAD_BUMP_HRV);
    road->Mode |= ROAD_MODE_CHANGED;
    return 0;
}

int roadSetBumpOpenCRGSurface(tRoadInst *road, int id, int addOnCRG, double friction)
{
    const char *what = "Setting OpenCRG bump surface";
    int rc;
    tRoadBumpObj *b = checkedBumpOf(road, what, id, ROAD_OT_BUMP_OPENCRG, &rc);
    if (!b) return rc;
    // NaN and infinity are refused along with negative values, since NaN would slip through the
    // comparison alone. A friction of 0 is allowed.
    if (!std::isfinite(friction) || friction < 0)
        return roadLog(road, ROAD_ERR_BUMP_PARAMS, ROAD_MSG_ERROR, "%s - invalid friction %g", what, friction);
    b->k.crg.addOnCRG = addOnCRG ? 1 : 0;
    b->k.crg.friction = friction;
    // The evaluation reads both as they stand: nothing to recompute.
    road->Mode |= ROAD_MODE_CHANGED;
    return 0;
}

int roadGetBumpOpenCRGSurface(tRoadInst *road, int id, int *addOnCRG, double *friction)
{
    int rc;
    const tRoadBumpObj *b = checkedBumpOf(road, "Getting OpenCRG bump surface", id, ROAD_OT_BUMP_OPENCRG, &rc);
    if (!b) return rc;
    if (addOnCRG) *addOnCRG = b->k.crg.addOnCRG;
    if (friction) *friction = b->k.crg.friction;
    return 0;
}

int RoadGetBumpHRV(tRoadInst *road, int id)
{
    int rc;
    const tRoadBumpObj *b = checkedBumpOf(road, "Getting bump high resolution visualization", id, ROAD_OT_BUMP_OPENCRG, &rc);
    if (!b) return rc;
    // Returns 1 or 0 for the flag, so a negative result means the id was not an OpenCRG patch.
    return (b->flags & ROAD_BUMP_HRV) ? 1 : 0;
}

int RoadBumpGetSupportPoint1DProfile(tRoadInst *road, int id, int slot)
{
    int rc;
    const tRoadBumpObj *b = checkedBumpOf(road, "Getting bump SupportPoint1D profile", id, ROAD_OT_BUMP_RAISEDPROFILE, &rc);
    if (!b || slot < 0 || slot > 2) return -1;
    const int pid = b->k.raisedp.profId[slot];
    // The stored id is checked against the object table, so a profile that no longer exists is
    // reported as -1.
    return pid >= 0 && roadGetObjEntry(road, pid) ? pid : -1;
}

double RoadGetBumpLength(tRoadInst *road, int id)
{
    int rc;
    const tRoadBumpObj *b = checkedBumpOf(road, "getting raised profile length", id, ROAD_OT_BUMP_RAISEDPROFILE, &rc);
    return b ? b->k.raisedp.length : -1;
}

// Reads every bump of a line back into its record, changes it for the line's new direction and
// writes it in again (no overlap checks), then queues it.
void roadReverseBumpDef(tRoadInst *road, tRoadRefLinePriv *line)
{
    if (!road || !line || !line->itemLists) return;
    const tRoadItemList &list = line->itemLists[ROAD_RL_ITEMS_BUMPS];
    // Remembers just the edit bit, which is switched off during the loop and restored at the end
    // if it was set.
    const unsigned edit = road->Mode & ROAD_MODE_EDIT;
    road->Mode &= ~unsigned(ROAD_MODE_EDIT);
    // Adds half a turn and keeps the angle in one revolution: 90 becomes 270 and 270 becomes 90.
    // The limit lies just under 180 because an angle of 180, converted to radians and back, may
    // come out slightly smaller and should give 0, not 360.
    auto turn = [](double a) { return a < 179.999999999 ? a + 180 : a - 180; };
    for (int i = 0; i < list.nItems; i++) {
        tRoadBumpObj *b = roadBumpOf(roadGetObjEntry(road, list.Item[i]->ObjId));
        if (!b) continue;
        const int id = b->item.ObjId;
        if (b->type == 207) { // the patch keeps its definition
            roadUpdateSet(road, id);
            continue;
        }
        tRoadBump r;
        if (copyOut(b, &r) != 0) {
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Reverse link - failed to reverse bump %h", id);
            continue;
        }
        // Left and right change places when the direction turns: latRef 1 becomes -1 and t changes
        // sign. A reference to the line itself has no side and stays.
        auto common = [](double &t, int &latRef) {
            if (latRef != ROAD_LATREF_REFLINE) latRef = -latRef;
            t = -t;
        };
        switch (b->type) {
        case 200:
            // The distance s is not changed; turning its reference makes it count from the other
            // end.
            r.Beam.lonRef = roadReverseLonRef(r.Beam.lonRef), common(r.Beam.t, r.Beam.latRef);
            r.Beam.angle = turn(r.Beam.angle);
            break;
        case 201:
            r.Cone.lonRef = roadReverseLonRef(r.Cone.lonRef), common(r.Cone.t, r.Cone.latRef);
            r.Cone.angle = turn(r.Cone.angle);
            break;
        case 202:
            r.Friction.lonRef0 = roadReverseLonRef(r.Friction.lonRef0);
            r.Friction.lonRef1 = roadReverseLonRef(r.Friction.lonRef1);
            common(r.Friction.t, r.Friction.latRef);
            r.Friction.angle = turn(r.Friction.angle);
            break;
        case 203:
            r.Mesh.lonRef = roadReverseLonRef(r.Mesh.lonRef), common(r.Mesh.t, r.Mesh.latRef);
            r.Mesh.angle = turn(r.Mesh.angle);
            break;
        case 204: {
            tRoadBumpLatProfile &p = r.LatProfile;
            // Start and end change places together with their references, so each distance stays
            // with the reference it was measured from. The end transitions are exchanged for the
            // same reason.
            std::swap(p.s0, p.s1), std::swap(p.lonRef0, p.lonRef1);
            p.lonRef0 = roadReverseLonRef(p.lonRef0), p.lonRef1 = roadReverseLonRef(p.lonRef1);
            common(p.t, p.latRef);
            std::swap(p.startLength, p.endLength), std::swap(p.startType, p.endType);
            break;
        }
        case 205: {
            tRoadBumpRaisedProfile &p = r.RaisedProfile;
            common(p.t, p.latRef);
            if (p.nPoints > 0 && p.points) {
                p.lonRef0 = roadReverseLonRef(p.lonRef0);
                // Negating both coordinates of each point turns the outline by half a turn about
                // its start. The end of such a profile counts from the start, so only the first
                // reference is turned.
                for (int j = 0; j < 2 * p.nPoints; j++) p.points[j] = -p.points[j];
            } else {
                // With one reference for both ends, 10 and 30 from the start become 30 and 10 from
                // the end. With mirrored references, 10 from the start and 5 from the end,
                // exchanging the distances alone gives 5 from the new start and 10 from the new
                // end.
                if (p.lonRef0 == p.lonRef1)
                    p.lonRef0 = roadReverseLonRef(p.lonRef0), p.lonRef1 = roadReverseLonRef(p.lonRef1);
                std::swap(p.s0, p.s1);
            }
            break;
        }
        case 206: {
            tRoadBumpWave &w = r.Wave;
            std::swap(w.s0, w.s1), std::swap(w.lonRef0, w.lonRef1);
            w.lonRef0 = roadReverseLonRef(w.lonRef0), w.lonRef1 = roadReverseLonRef(w.lonRef1);
            common(w.t, w.latRef);
            // Both directions are mirrored, so the fades along the line and those across it change
            // places.
            std::swap(w.fadeStart, w.fadeEnd), std::swap(w.fadeLeft, w.fadeRight);
            break;
        }
        default: break;
        }
        // Kept from before the copy, because copyIn sets the kind anew and turns a left profile
        // into a right one.
        const int kind = b->kind;
        // The adding flag is off because the neighbours may not be turned yet, and comparing with
        // them could report overlaps that do not exist.
        if (copyIn(road, b, &r, false, "Setting") != 0)
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Reverse link - failed to reverse bump %h", id);
        if (b->type == 205 && (kind == RBT_RaisedProfileRSL || kind == RBT_RaisedProfileRSR))
            for (int pid : b->k.raisedp.profId)
                if (const tRoadObjEntry *pe = roadGetObjEntry(road, pid); pe && pe->Record)
                    roadSupportPoint1DProfileReverse(road, static_cast<tRoadSupportPoint1DProfilePriv *>(pe->Record));
        // The record holds copies made by copyOut, and copyIn made its own, so these have to be
        // released whether the copy succeeded or not.
        kindFreeContent(road, b->type, &r);
        roadUpdateSet(road, id);
    }
    road->Mode |= edit;
}
