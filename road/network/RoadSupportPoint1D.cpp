// Road 1D support-point profiles: the points and profiles of bumps, custom paths and global
// reference lines, their checks when added and set, the update that re-keys the points on the
// carrier and builds one cubic piece per point (splines through smooth runs), evaluation,
// reversal, the road-file form and the public API. One thread per instance; the evaluation
// allocates nothing.
#include "road/network/RoadSupportPoint1D.h"

#include "core/rt/InfoUtils.h"
#include "infofile/Info.h"
#include "road/core/Road.h"
#include "road/core/RoadKind.h"
#include "road/core/RoadTools.h"
#include "road/network/RoadNode1D.h"
#include "road/geometry/RoadSpline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

namespace {

const double Eps = 1e-9;
const char *AddMsg = "Adding one-dimensional support point";
const char *AddProfMsg = "Adding one-dimensional support point profile";

typedef tRoadSupportPoint1DPriv tPoint;
typedef tRoadSupportPoint1DProfilePriv tProfile;

tPoint *pointAt(const tRoadNodeList *l, int i)
{
    return l && i >= 0 && i < l->nElem ? reinterpret_cast<tPoint *>(l->Elem[i]) : nullptr;
}

tRoadListElem *elem(tPoint *p)
{
    return reinterpret_cast<tRoadListElem *>(p);
}

int globalKind(const tRoadObjEntry *e)
{
    const tRoadKind *k = roadKindGet(ROAD_OT_REFLINE);
    return e && e->Type == ROAD_OT_REFLINE && k->SubKind ? k->SubKind(e) : -1;
}

tProfile *profileOf(tRoadInst *road, int id)
{
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    return e && e->Type == ROAD_OT_SP1DPROFILE ? static_cast<tProfile *>(e->Record) : nullptr;
}

int *profileSlot(tRoadInst *road, tRoadObjEntry *carrier, int slot)
{
    const tRoadProfileCarrier *c = roadProfileCarrierOf(carrier);
    return c && c->SupportPointProfileSlot ? c->SupportPointProfileSlot(road, carrier, slot) : nullptr;
}

// The slot of the carrier that holds the profile's id, NULL when none does.
int *slotHolding(tRoadInst *road, tRoadObjEntry *carrier, int profileId)
{
    for (int i = 0; i < 3; i++)
        if (int *s = profileSlot(road, carrier, i); s && *s == profileId) return s;
    return nullptr;
}

double carrierLength(tRoadInst *road, tRoadObjEntry *carrier)
{
    const tRoadProfileCarrier *c = roadProfileCarrierOf(carrier);
    return c && c->Length ? c->Length(road, carrier) : -1;
}

// The negative-value refusal of adding and setting; 0 when the value may stand.
int checkNegative(tRoadInst *road, const tProfile *prof, const tRoadSupportPoint1D *rec, const char *verb)
{
    if (!(prof->flags & ROAD_SP1D_NONNEGATIVE) || roadIsUnset(rec->value) || rec->value >= -Eps) return 0;
    if (rec->kind == ROAD_SP1D_POLYNOM)
        return roadLog(road, ROAD_ERR_DEPENDENCY, ROAD_MSG_ERROR,
                       "%s one-dimensional support point - negative value for first coefficient (%f %f %f %f) "
                       "is not allowed",
                       verb, rec->value, rec->gradient, rec->coef2, rec->coef3);
    if (!roadIsUnset(rec->gradient))
        return roadLog(road, ROAD_ERR_DEPENDENCY, ROAD_MSG_ERROR,
                       "%s one-dimensional support point - negative value for first coefficient (%g %g) is not "
                       "allowed",
                       verb, rec->value, rec->gradient);
    return roadLog(road, ROAD_ERR_DEPENDENCY, ROAD_MSG_ERROR,
                   "%s one-dimensional support point - negative value for first coefficient (%g) is not allowed",
                   verb, rec->value);
}

void copyFields(tPoint *p, const tRoadSupportPoint1D *rec)
{
    p->offset = rec->offset;
    p->lonRef = rec->lonRef;
    p->value = rec->value;
    p->gradient = rec->gradient;
    p->coef2 = rec->coef2;
    p->coef3 = rec->coef3;
    p->kind = rec->kind;
}

// The dependency of a point normalised: none (-1) for the profile, its carrier or -1.
int normaliseDependency(const tRoadObjEntry *profile, int onId)
{
    if (onId == -1 || onId == profile->Id || (profile->Parent && onId == profile->Parent->Id)) return -1;
    return onId;
}

void fixLengths(tRoadNodeList *l)
{
    roadNodeListFixLengths(l);
}

void deletePoint(tRoadInst *road, tPoint *p)
{
    roadDeleteObject(road, p->id);
    free(p);
}

bool isEnd(const tPoint *p)
{
    return p->flags & (ROAD_SP1D_START | ROAD_SP1D_END);
}

} // namespace

int (*RoadSupportPoint1D_OldFileAdjust)(tRoadInst *road, int profileId, int bumpId) = nullptr;

// ---- points ----

int roadAddSupportPoint1D(tRoadInst *road, int profileId, const tRoadSupportPoint1D *rec, int onId, int id)
{
    tRoadObjEntry *pe = roadGetObjEntry(road, profileId);
    if (!rec || !pe || pe->Type != ROAD_OT_SP1DPROFILE || !pe->Parent || !pe->Record) return -1;
    auto *prof = static_cast<tProfile *>(pe->Record);
    const int dep = normaliseDependency(pe, onId);
    if (dep != -1 && roadCheckDependsOnObjId(road, AddMsg, ROAD_OT_SUPPORTPOINT1D, pe, dep) != 0) return -1;
    auto *p = static_cast<tPoint *>(roadMemCalloc(1, sizeof(tPoint)));
    if (!p) return roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "%s - memory allocation failed", AddMsg), -1;
    const int got = roadAddObject(road, profileId, ROAD_OT_SUPPORTPOINT1D, p, id);
    if (got < 0) {
        free(p);
        roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "%s - failed to add object", AddMsg);
        return -1;
    }
    p->id = got;
    p->dependsOn = pe->Parent->Id;
    roadObjectSetDependencies(road, pe->Parent->Id, got);
    if (dep == -1 && std::fabs(rec->offset) <= Eps) {
        const int flag = rec->lonRef == RLR_Node0 ? ROAD_SP1D_START : rec->lonRef == RLR_Node1 ? ROAD_SP1D_END : 0;
        if (flag && roadSupportPoint1DProfileGetCompletionPoint(&prof->points, flag) < 0) p->flags |= flag;
    }
    if (checkNegative(road, prof, rec, "Adding") != 0) {
        deletePoint(road, p);
        return -1;
    }
    copyFields(p, rec);
    const tPoint *last = pointAt(&prof->points, prof->points.nElem - 1);
    if (roadListAddElement(&prof->points, elem(p), last ? last->s1 + 1 : 0.0) < 0) {
        deletePoint(road, p);
        roadLog(road, -1, ROAD_MSG_ERROR, "%s - adding element to list failed", AddMsg);
        return -1;
    }
    fixLengths(&prof->points);
    roadUpdateSetDependenciesAdd(road, got);
    roadUpdateSet(road, got);
    return got;
}

void roadDeleteSupportPoint1D(tRoadInst *road, tRoadSupportPoint1DPriv *point)
{
    if (!point) return;
    tRoadObjEntry *e = roadGetObjEntry(road, point->id);
    if (tProfile *prof = e && e->Parent ? profileOf(road, e->Parent->Id) : nullptr) {
        roadListRemoveElementByPtr(&prof->points, elem(point));
        fixLengths(&prof->points);
    }
    deletePoint(road, point);
}

int roadSupportPoint1DSetDependsOnObject(tRoadInst *road, tRoadSupportPoint1DPriv *point, int onId)
{
    if (point->dependsOn == onId) return 1;
    const tRoadObjEntry *e = roadGetObjEntry(road, point->id);
    if (!e) return 0;
    roadObjectRedefineDependencies(road, 0, point->id, point->dependsOn, onId);
    point->dependsOn = onId;
    roadUpdateSet(road, point->id);
    return 0;
}

int roadSupportPoint1DGetOffsetOnProfile(tRoadInst *, const tRoadSupportPoint1DPriv *point, double length,
                                         double *s)
{
    *s = point->lonRef != RLR_Node0 ? length - point->offset : point->offset;
    return 0;
}

int roadSupportPoint1DProfileGetCompletionPoint(const tRoadNodeList *points, int flag)
{
    if (!points) return -1;
    if (flag == ROAD_SP1D_START) {
        for (int i = 0; i < points->nElem; i++)
            if (pointAt(points, i)->flags & ROAD_SP1D_START) return pointAt(points, i)->id;
    } else if (flag == ROAD_SP1D_END) {
        for (int i = points->nElem - 1; i >= 0; i--)
            if (pointAt(points, i)->flags & ROAD_SP1D_END) return pointAt(points, i)->id;
    }
    return -1;
}

// ---- profiles ----

int roadAddSupportPoint1DProfile(tRoadInst *road, int carrierId, int slot, const tRoadSupportPoint1DProfile *rec,
                                 int id)
{
    if (!rec || roadCheckObjId(road, AddProfMsg, carrierId, -1) != 0) return -1;
    tRoadObjEntry *carrier = roadGetObjEntry(road, carrierId);
    auto *prof = static_cast<tProfile *>(roadMemCalloc(1, sizeof(tProfile)));
    if (!prof) return roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "%s - memory allocation failed", AddProfMsg), -1;
    const int got = roadAddObject(road, carrierId, ROAD_OT_SP1DPROFILE, prof, id);
    if (got < 0) {
        free(prof);
        roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "%s - failed to add object", AddProfMsg);
        return -1;
    }
    const auto refuse = [&](int result) {
        roadDeleteObject(road, got);
        free(prof);
        return result;
    };
    int *where = nullptr;
    switch (carrier->Type) {
    case ROAD_OT_BUMP_RAISEDPROFILE: {
        static const char *Names[3] = {"width", "inner height", "outer height"};
        if (slot < 0 || slot > 2 || !(where = profileSlot(road, carrier, slot))) {
            roadLog(road, -1, ROAD_MSG_ERROR, "%s to raised profile %h - invalid addParam '%d'", AddProfMsg,
                    carrierId, slot);
            return refuse(-1);
        }
        if (*where >= 0 && roadGetObjEntry(road, *where)) {
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "%s to raised profile %h - %s profile already exists",
                    AddProfMsg, carrierId, Names[slot]);
            return refuse(*where);
        }
        if (slot == 0) prof->flags |= ROAD_SP1D_NONNEGATIVE;
        break;
    }
    case ROAD_OT_CUSTOMPATH: {
        static const char *Names[2] = {"left", "right"};
        if (slot < 0 || slot > 1 || !(where = profileSlot(road, carrier, slot))) {
            roadLog(road, -1, ROAD_MSG_ERROR, "%s to custom path %h - invalid addParam '%d'", AddProfMsg, carrierId,
                    slot);
            return refuse(-1);
        }
        if (*where >= 0 && roadGetObjEntry(road, *where)) {
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "%s to custom path %h - %s width profile already exists",
                    AddProfMsg, carrierId, Names[slot]);
            return refuse(*where);
        }
        prof->flags |= ROAD_SP1D_NONNEGATIVE;
        break;
    }
    case ROAD_OT_REFLINE:
        if (globalKind(carrier) != ROAD_RL_GLOBAL || !(where = profileSlot(road, carrier, 0))) {
            roadLog(road, -1, ROAD_MSG_ERROR, "%s - invalid parent object type (non global reference line)", AddProfMsg);
            return refuse(-1);
        }
        if (*where >= 0 && roadGetObjEntry(road, *where)) {
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                    "%s to global reference line %h - elevation profile already exists", AddProfMsg, carrierId);
            return refuse(*where);
        }
        break;
    default:
        roadLog(road, -1, ROAD_MSG_ERROR, "%s - invalid parent object (object %h of type '%d')", AddProfMsg, carrierId,
                carrier->Type);
        return refuse(-1);
    }
    prof->id = got;
    prof->smooth = rec->smooth;
    prof->points = tRoadNodeList{0, 0, 3, got, nullptr};
    *where = got;
    roadUpdateSetDependenciesAdd(road, got);
    roadUpdateSet(road, got);
    return got;
}

void roadDeleteSupportPoint1DProfileRec(tRoadInst *road, tRoadSupportPoint1DProfilePriv *prof)
{
    if (!prof) return;
    while (prof->points.nElem > 0) {
        tPoint *p = pointAt(&prof->points, prof->points.nElem - 1);
        roadListRemoveElementById(&prof->points, prof->points.nElem - 1);
        deletePoint(road, p);
    }
    free(prof->points.Elem);
    roadDeleteObject(road, prof->id);
    free(prof);
}

namespace {

// The piece update of a profile whose points lie at their keys.
struct tPieces {
    const tRoadNodeList *l;
    int n;
    std::vector<double> v; // the value at each point (where the gradients lead when undefined)

    tPoint *at(int i) const { return pointAt(l, i); }
    bool hasGrad(int i) const { return !roadIsUnset(at(i)->gradient); }

    double startRule(int i) const
    {
        const tPoint *P = at(i);
        if (P->kind == ROAD_SP1D_POLYNOM || hasGrad(i)) return P->gradient;
        if (i == 0) return n > 1 && P->length > Eps ? (v[1] - v[0]) / P->length : 0;
        const tPoint *Q = at(i - 1);
        switch (Q->kind) {
        case ROAD_SP1D_LINEAR: return Q->length > Eps ? (v[size_t(i)] - v[size_t(i - 1)]) / Q->length : 0;
        case ROAD_SP1D_POLYNOM: return (2 * Q->coef2 + 3 * Q->coef3 * Q->length) * Q->length + Q->gradient;
        case ROAD_SP1D_SMOOTH:
            if (i == n - 1) return 0;
            return (v[size_t(i + 1)] - v[size_t(i - 1)]) / (P->length + Q->length);
        default: return 0;
        }
    }
    double endRule(int i) const
    {
        if (i >= n - 1) return 0;
        const tPoint *P = at(i), *R = at(i + 1);
        if (R->kind == ROAD_SP1D_POLYNOM || hasGrad(i + 1)) return R->gradient;
        if (i + 1 == n - 1) return P->length > Eps ? (v[size_t(i + 1)] - v[size_t(i)]) / P->length : 0;
        switch (R->kind) {
        case ROAD_SP1D_SMOOTH: return (v[size_t(i + 2)] - v[size_t(i)]) / (P->length + R->length);
        case ROAD_SP1D_LINEAR: return R->length > Eps ? (v[size_t(i + 2)] - v[size_t(i + 1)]) / R->length : 0;
        default: return 0;
        }
    }
    // The spline through the run r .. i replaces the pieces r .. i-1; false when it fails.
    bool spline(int r, int i, double smooth) const
    {
        const int cnt = i - r + 1;
        std::vector<double> x(static_cast<size_t>(cnt)), y(static_cast<size_t>(cnt));
        for (int j = 0; j < cnt; j++) {
            x[size_t(j)] = at(r + j)->s0 - at(r)->s0;
            y[size_t(j)] = v[size_t(r + j)];
        }
        const bool approx = std::fabs(smooth) > Eps && cnt >= 5;
        double *w = approx ? roadGetWeightFactor(cnt, smooth) : nullptr;
        if (approx && !w) return false;
        tRoadSpline *sp = SplineNew(cnt, x.data(), y.data(), approx ? ROAD_SPLINE_APPROX_SLOPES : ROAD_SPLINE_SLOPES,
                                    w, startRule(r), endRule(i - 1));
        free(w);
        if (!sp) return false;
        for (int j = 0; j < cnt - 1; j++) at(r + j)->p = sp->coef[j];
        SplineDelete(&sp);
        return true;
    }
};

} // namespace

double getGradientAtStart(int n, tRoadSupportPoint1DPriv *const *points, int i)
{
    tRoadNodeList l{n, n, 3, -1, reinterpret_cast<tRoadListElem **>(const_cast<tPoint **>(points))};
    tPieces p{&l, n, std::vector<double>(size_t(n))};
    for (int k = 0; k < n; k++) p.v[size_t(k)] = points[k]->value;
    return p.startRule(i);
}

double getGradientAtEnd(int n, tRoadSupportPoint1DPriv *const *points, int i)
{
    tRoadNodeList l{n, n, 3, -1, reinterpret_cast<tRoadListElem **>(const_cast<tPoint **>(points))};
    tPieces p{&l, n, std::vector<double>(size_t(n))};
    for (int k = 0; k < n; k++) p.v[size_t(k)] = points[k]->value;
    return p.endRule(i);
}

int roadUpdateSupportPoint1DProfile(tRoadInst *road, tRoadSupportPoint1DProfilePriv *prof)
{
    tRoadObjEntry *pe = prof ? roadGetObjEntry(road, prof->id) : nullptr;
    if (!pe) return -1;
    roadObjectSetInvalid(pe);
    roadUpdateObjectUpdated(road, pe);
    const char *failed = "Support point profile %h ignored - update of one-dimensional support points failed)";
    if (roadSupportPoint1DProfileGetCompletionPoint(&prof->points, ROAD_SP1D_START) < 0)
        return roadLog(road, -1, ROAD_MSG_ERROR,
                       "Support point profile %h ignored - missing point at start (s=0.0, lonR=RLR_Node0)", prof->id);
    if (roadSupportPoint1DProfileGetCompletionPoint(&prof->points, ROAD_SP1D_END) < 0)
        return roadLog(road, -1, ROAD_MSG_ERROR,
                       "Support point profile %h ignored - missing point at end (s=0.0, lonR=RLR_Node1)", prof->id);
    tRoadObjEntry *carrier = pe->Parent;
    if (carrier && carrier->Type == ROAD_OT_REFLINE && globalKind(carrier) != ROAD_RL_GLOBAL)
        return roadLog(road, -1, ROAD_MSG_ERROR,
                       "Support point profile %h ignored - invalid parent object type (non global reference line)",
                       prof->id);
    const double L = carrier && (carrier->Type == ROAD_OT_REFLINE || carrier->Type == ROAD_OT_BUMP_RAISEDPROFILE ||
                                 carrier->Type == ROAD_OT_CUSTOMPATH)
                         ? carrierLength(road, carrier)
                         : -1;
    if (L < 0)
        return roadLog(road, -1, ROAD_MSG_ERROR, "Support point profile %h ignored - invalid parent object type",
                       prof->id);

    // Older files gave a raised profile's points at the far ends beside its start and end points
    // (such a file is being read until its conversion has run).
    if (carrier->Type == ROAD_OT_BUMP_RAISEDPROFILE && RoadSupportPoint1D_OldFileAdjust &&
        (road->Mode & ROAD_MODE_PEND130) && RoadSupportPoint1D_OldFileAdjust(road, prof->id, carrier->Id) > 0)
        roadUpdateObjectUpdated(road, pe);

    // Re-key every point at its position from the start.
    tRoadNodeList &l = prof->points;
    std::vector<tPoint *> old;
    for (int i = 0; i < l.nElem; i++) old.push_back(pointAt(&l, i));
    for (int i = 0; i < l.nElem; i++) l.Elem[i] = nullptr;
    l.nElem = 0;
    bool fail = false;
    for (tPoint *p : old) {
        if (fail) { // the points after a failed insertion are kept unsorted behind the others
            l.Elem[l.nElem++] = elem(p);
            continue;
        }
        double s;
        roadSupportPoint1DGetOffsetOnProfile(road, p, L, &s);
        if (s < -Eps || s > L + Eps) {
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                    "Support point %d of profile %h deleted - defined before start/after end of profile", p->id,
                    prof->id);
            deletePoint(road, p);
            continue;
        }
        if (roadListAddElement(&l, elem(p), s) < 0) {
            fail = true;
            l.Elem[l.nElem++] = elem(p);
            continue;
        }
        const int at = roadListGetIdByPtr(&l, elem(p));
        tPoint *prev = at > 0 ? pointAt(&l, at - 1) : nullptr;
        if (!prev || std::fabs(prev->s0 - p->s0) > Eps) continue;
        if (isEnd(prev) && isEnd(p)) {
            fail = true;
            continue;
        }
        if (isEnd(prev)) {
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                    "Support point %d of profile %h deleted - defined in the same place as support point %h", p->id,
                    prof->id, prev->id);
            prev->value = p->value, prev->gradient = p->gradient, prev->coef2 = p->coef2, prev->coef3 = p->coef3;
            prev->kind = p->kind;
            roadListRemoveElementByPtr(&l, elem(p));
            deletePoint(road, p);
        } else {
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                    "Support point %d of profile %h deleted - defined in the same place as support point %h", prev->id,
                    prof->id, p->id);
            roadListRemoveElementByPtr(&l, elem(prev));
            deletePoint(road, prev);
        }
        fixLengths(&l);
    }
    fixLengths(&l);
    if (fail) return roadLog(road, -1, ROAD_MSG_ERROR, failed, prof->id);

    const int n = l.nElem;
    tPieces u{&l, n, std::vector<double>(size_t(n))};
    for (int i = 0; i < n; i++) { // values reached where a point leaves its value free
        const tPoint *P = u.at(i);
        if (!roadIsUnset(P->value) || i == 0) {
            u.v[size_t(i)] = roadIsUnset(P->value) ? 0 : P->value;
            continue;
        }
        const tPoint *Q = u.at(i - 1);
        const double gq = roadIsUnset(Q->gradient) ? (roadIsUnset(P->gradient) ? 0 : P->gradient) : Q->gradient;
        const double gp = roadIsUnset(P->gradient) ? gq : P->gradient;
        u.v[size_t(i)] = u.v[size_t(i - 1)] + Q->length * (gq + gp) / 2;
    }
    int r = -1;
    for (int i = 0; i < n; i++) {
        tPoint *P = u.at(i);
        const bool freeRun = P->kind == ROAD_SP1D_SMOOTH && !u.hasGrad(i);
        if (r >= 0 && (!freeRun || i == n - 1)) {
            if (i - r >= 2 && !u.spline(r, i, prof->smooth)) fail = true;
            r = -1;
        } else if (r < 0 && freeRun && i < n - 1) {
            r = i > 0 && u.at(i - 1)->kind == ROAD_SP1D_SMOOTH ? i - 1 : i;
        }
        const double v0 = u.v[size_t(i)];
        if (i == n - 1) {
            if (n > 1) {
                const tPoint *Q = u.at(i - 1);
                const double q = Q->length;
                P->p = {roadCubicPolyCalc(Q->p, q), roadCubicPolyDeriv(Q->p, q), roadCubicPolyDeriv2(Q->p, q),
                        6 * Q->p.d};
            } else {
                P->p = {v0, 0, 0, 0};
            }
        } else if (r < 0 || r > i) {
            const double len = P->length, v1 = u.v[size_t(i + 1)];
            switch (P->kind) {
            case ROAD_SP1D_SMOOTH: {
                tRoadCubicPoly unit;
                roadGet1DCPCoeff(v0, v1, u.startRule(i) * len, u.endRule(i) * len, &unit);
                if (len > Eps)
                    RoadScalePolynom(len, 1.0, &unit, &P->p);
                else
                    P->p = {v0, 0, 0, 0};
                break;
            }
            case ROAD_SP1D_LINEAR: P->p = {v0, len > Eps ? (v1 - v0) / len : 0, 0, 0}; break;
            case ROAD_SP1D_CONSTANT: P->p = {v0, 0, 0, 0}; break;
            case ROAD_SP1D_STEP: P->p = {v1, 0, 0, 0}; break;
            case ROAD_SP1D_POLYNOM: P->p = {P->value, P->gradient, P->coef2, P->coef3}; break;
            default: break;
            }
        } else {
            // inside an open run: the run's spline writes the piece when the run closes; until
            // then a Hermite piece keeps the profile evaluable
            tRoadCubicPoly unit;
            const double len = P->length;
            roadGet1DCPCoeff(v0, u.v[size_t(i + 1)], u.startRule(i) * len, u.endRule(i) * len, &unit);
            if (len > Eps) RoadScalePolynom(len, 1.0, &unit, &P->p);
        }
        if (tRoadObjEntry *e = roadGetObjEntry(road, P->id)) roadUpdateObjectUpdated(road, e);
    }
    if (fail) return roadLog(road, -1, ROAD_MSG_ERROR, failed, prof->id);
    roadObjectSetValid(pe);
    return 0;
}

int roadSupportPoint1DProfileGetValueAndGradient(const tRoadSupportPoint1DProfilePriv *prof, double s, double *value,
                                                 double *gradient)
{
    const int i = prof ? roadListGetIdDepr(&prof->points, s, -1, nullptr) : -1;
    if (i < 0) return -1;
    const tPoint *p = pointAt(&prof->points, i);
    const double u = s - p->s0;
    if (value) *value = roadCubicPolyCalc(p->p, u);
    if (gradient) *gradient = roadCubicPolyDeriv(p->p, u);
    return 0;
}

int roadSupportPoint1DProfileReverse(tRoadInst *road, tRoadSupportPoint1DProfilePriv *prof)
{
    const tRoadObjEntry *pe = prof ? roadGetObjEntry(road, prof->id) : nullptr;
    tRoadObjEntry *carrier = pe ? pe->Parent : nullptr;
    if (!carrier || !(carrier->Type == ROAD_OT_BUMP_RAISEDPROFILE || globalKind(carrier) == ROAD_RL_GLOBAL)) return -1;
    const double L = carrierLength(road, carrier);
    tRoadNodeList &l = prof->points;
    const int n = l.nElem;
    if (n == 0) return 0;
    std::vector<tPoint *> pts;
    std::vector<tPoint> was;
    for (int i = 0; i < n; i++) pts.push_back(pointAt(&l, i)), was.push_back(*pointAt(&l, i));
    for (int i = 0; i < n; i++) l.Elem[i] = nullptr;
    l.nElem = 0;
    const bool hadStart = pts.front()->flags & ROAD_SP1D_START, hadEnd = pts.back()->flags & ROAD_SP1D_END;
    pts.front()->flags &= ~ROAD_SP1D_START;
    pts.back()->flags &= ~ROAD_SP1D_END;
    if (hadStart) pts.front()->flags |= ROAD_SP1D_END;
    if (hadEnd) pts.back()->flags |= ROAD_SP1D_START;
    for (int i = n - 1; i >= 0; i--) {
        tPoint *p = pts[size_t(i)];
        const tPoint &prev = was[size_t(i > 0 ? i - 1 : n - 1)];
        p->lonRef = p->lonRef == RLR_Node0 ? RLR_Node1 : RLR_Node0;
        int kind = prev.kind;
        if (kind == ROAD_SP1D_CONSTANT)
            kind = ROAD_SP1D_STEP;
        else if (kind == ROAD_SP1D_STEP)
            kind = ROAD_SP1D_CONSTANT;
        p->kind = kind;
        if (kind == ROAD_SP1D_POLYNOM) {
            double in[4] = {prev.p.a, prev.p.b, prev.p.c, prev.p.d}, m[4];
            RoadMirrorPolynom(3, i > 0 ? prev.length : 0.0, in, m);
            p->value = m[0], p->gradient = m[1], p->coef2 = m[2], p->coef3 = m[3];
        } else {
            if (!roadIsUnset(p->gradient)) p->gradient = -p->gradient;
            p->coef2 = p->coef3 = ROAD_UNSET_VALUE;
        }
        double s;
        roadSupportPoint1DGetOffsetOnProfile(road, p, L, &s);
        roadListAddElement(&l, elem(p), std::max(0.0, s));
    }
    fixLengths(&l);
    return 0;
}

// ---- road-file form ----

int roadWriteSupportPoint1DProfile(tRoadInst *road, tInfo *inf, const char *key,
                                   const tRoadSupportPoint1DProfilePriv *prof)
{
    if (!inf || !key || !prof) return -1;
    const std::string k = key;
    InfoSetStrF(inf, (k + ".ID").c_str(), "%d", prof->id);
    char *smooth = roadDbl2Str(prof->smooth);
    if (!smooth) return -1;
    InfoSetStr(inf, (k + ".Param").c_str(), smooth);
    free(smooth);
    if (prof->points.nElem == 0) return 0;
    std::vector<std::string> rows;
    for (int i = 0; i < prof->points.nElem; i++) {
        const tPoint *p = pointAt(&prof->points, i);
        char *f[7] = {roadDbl2Str(p->offset), roadInt2Str(p->lonRef), roadDbl2Str(p->value), roadDbl2Str(p->gradient),
                      roadDbl2Str(p->coef2),  roadDbl2Str(p->coef3),  roadInt2Str(p->kind)};
        bool ok = true;
        for (char *x : f) ok = ok && x;
        if (ok) {
            char head[64];
            snprintf(head, sizeof head, "%i %i", p->id, p->dependsOn);
            std::string row = head;
            for (char *x : f) row += std::string(" ") + x;
            rows.push_back(row);
        } else {
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                    "Writing one-dimensional support point profile - support point %h of profile %h ignored", p->id,
                    prof->id);
        }
        for (char *x : f) free(x);
    }
    std::vector<const char *> lines;
    for (const std::string &r : rows) lines.push_back(r.c_str());
    lines.push_back(nullptr);
    return InfoSetTxt(inf, (k + ".Points").c_str(), lines.data()) == 0 ? 0 : -1;
}

int roadReadSupportPoint1DProfile(tRoadInst *road, tInfo *inf, const char *key, int carrierId, int slot)
{
    if (!inf || !key) return -32;
    const std::string k = key;
    const char *param = nullptr;
    tRoadSupportPoint1DProfile rec{};
    if (InfoGetStr(&param, inf, (k + ".Param").c_str()) != 0 || !param) return -32;
    if (iTextNumber(param, &rec.smooth) != 1) return -32;
    // The id asked for: a whole number of the shared grammar, none without the key.
    int id = -1;
    const char *idText = nullptr;
    if (InfoGetStr(&idText, inf, (k + ".ID").c_str()) == 0 && !roadIntParse(idText, &id))
        return roadLog(road, ROAD_ERR_OBJID, ROAD_MSG_ERROR,
                       "Key '%s.ID' - '%s' is no object id (a whole number): the profile is left "
                       "out",
                       key, idText);
    const int pid = roadAddSupportPoint1DProfile(road, carrierId, slot, &rec, id);
    if (pid < 0) return -1;
    int rows = 0;
    char **t = InfoGetTableS(inf, (k + ".Points").c_str(), 9, &rows);
    if (!t) return -32;
    for (int r = 0; r < rows; r++) {
        const auto cell = [&](int c) { return t[c * rows + r]; };
        // Every cell a number as a whole (the ids, the reference and the kind whole ones):
        // a row with text where a number belongs is left out, not read as its leading digits.
        tRoadSupportPoint1D pt{};
        double v[9] = {};
        bool parsed = true;
        int ptId = -1, dep = -1;
        for (int c : {2, 4, 5, 6, 7}) parsed = parsed && iTextNumber(cell(c), &v[c]) == 1;
        parsed = parsed && roadIntParse(cell(0), &ptId) && roadIntParse(cell(1), &dep) &&
                 roadIntParse(cell(3), &pt.lonRef) && roadIntParse(cell(8), &pt.kind);
        pt.offset = v[2];
        pt.value = v[4];
        pt.gradient = v[5];
        pt.coef2 = v[6];
        pt.coef3 = v[7];
        if (!parsed || roadAddSupportPoint1D(road, pid, &pt, dep, ptId) < 0)
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                    "Reading one-dimensional support point profile - row %d of table '%s' ignored", r,
                    (k + ".Points").c_str());
    }
    InfoFreeTxt(t);
    return 0;
}

// ---- public API ----

int RoadAddSupportPoint1D(tRoadInst *road, int profileId, const tRoadSupportPoint1D *rec, int dependsOnId)
{
    return road ? roadAddSupportPoint1D(road, profileId, rec, dependsOnId, -1) : -1;
}

int RoadGetSupportPoint1D(tRoadInst *road, int id, tRoadSupportPoint1D *rec, int *dependsOnId)
{
    const int rc = roadCheckObjId(road, "Getting one-dimensional support point", id, ROAD_OT_SUPPORTPOINT1D);
    if (rc != 0) return rc;
    const auto *p = static_cast<const tPoint *>(roadGetObjEntry(road, id)->Record);
    if (rec) *rec = {p->offset, p->lonRef, p->value, p->gradient, p->coef2, p->coef3, p->kind};
    if (dependsOnId) *dependsOnId = p->dependsOn;
    return 0;
}

int RoadSetSupportPoint1D(tRoadInst *road, int id, const tRoadSupportPoint1D *rec, int dependsOnId)
{
    const char *msg = "Setting one-dimensional support point";
    const int rc = roadCheckObjId(road, msg, id, ROAD_OT_SUPPORTPOINT1D);
    if (rc != 0) return rc;
    if (!rec) return -1;
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    auto *p = static_cast<tPoint *>(e->Record);
    if (isEnd(p) && (std::fabs(rec->offset) > Eps || rec->lonRef != p->lonRef))
        return roadLog(road, -1, ROAD_MSG_ERROR,
                       "Setting one-dimensional support point %h ignored - position of point at %s must not be changed",
                       id, (p->flags & ROAD_SP1D_START) ? "start" : "end");
    tRoadObjEntry *pe = e->Parent;
    if (!pe || pe->Type != ROAD_OT_SP1DPROFILE) return -1;
    const int dep = normaliseDependency(pe, dependsOnId);
    if (dep != -1 && roadCheckDependsOnObjId(road, msg, ROAD_OT_SUPPORTPOINT1D, pe, dep) != 0) return ROAD_ERR_OBJID;
    if (const int neg = checkNegative(road, static_cast<tProfile *>(pe->Record), rec, "Setting"); neg != 0) return neg;
    copyFields(p, rec);
    const int carrierId = pe->Parent ? pe->Parent->Id : -1;
    if (carrierId >= 0 && p->dependsOn != carrierId) roadSupportPoint1DSetDependsOnObject(road, p, carrierId);
    roadUpdateSet(road, id);
    return 0;
}

int RoadDeleteSupportPoint1D(tRoadInst *road, int id)
{
    const int rc = roadCheckObjId(road, "Deleting one-dimensional support point", id, ROAD_OT_SUPPORTPOINT1D);
    if (rc != 0) return rc;
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    if (!e->Parent) return 0;
    const int pid = e->Parent->Id;
    const int prc = roadCheckObjId(road, "Deleting one-dimensional support point", pid, ROAD_OT_SP1DPROFILE);
    if (prc != 0) return prc;
    roadDeleteSupportPoint1D(road, static_cast<tPoint *>(e->Record));
    roadUpdateSet(road, pid);
    return 0;
}

int RoadSupportPoint1DIsStartOrEndElement(tRoadInst *road, int id)
{
    const int rc = roadCheckObjId(road, "Checking position of one-dimensional support point", id,
                                  ROAD_OT_SUPPORTPOINT1D);
    if (rc != 0) return rc;
    return isEnd(static_cast<const tPoint *>(roadGetObjEntry(road, id)->Record)) ? 1 : 0;
}

int RoadAddSupportPoint1DProfile(tRoadInst *road, int carrierId, int slot, const tRoadSupportPoint1DProfile *rec)
{
    return road ? roadAddSupportPoint1DProfile(road, carrierId, slot, rec, -1) : -1;
}

int RoadGetSupportPoint1DProfile(tRoadInst *road, int id, tRoadSupportPoint1DProfile *rec)
{
    const int rc = roadCheckObjId(road, "Getting one-dimensional support point profile", id, ROAD_OT_SP1DPROFILE);
    if (rc != 0) return rc;
    if (rec) rec->smooth = profileOf(road, id)->smooth;
    return 0;
}

int RoadSetSupportPoint1DProfile(tRoadInst *road, int id, const tRoadSupportPoint1DProfile *rec)
{
    const int rc = roadCheckObjId(road, "Setting one-dimensional support point profile", id, ROAD_OT_SP1DPROFILE);
    if (rc != 0) return rc;
    if (rec) profileOf(road, id)->smooth = rec->smooth;
    roadUpdateSet(road, id);
    return 0;
}

void RoadDeleteSupportPoint1DProfile(tRoadInst *road, int id)
{
    const char *msg = "Deleting one-dimensional support point profile";
    if (roadCheckObjId(road, msg, id, ROAD_OT_SP1DPROFILE) != 0) return;
    tRoadObjEntry *pe = roadGetObjEntry(road, id);
    tRoadObjEntry *carrier = pe->Parent;
    if (!carrier) return;
    int *slot = slotHolding(road, carrier, id);
    if (carrier->Type == ROAD_OT_BUMP_RAISEDPROFILE || carrier->Type == ROAD_OT_CUSTOMPATH) {
        if (!slot) {
            roadLog(road, -1, ROAD_MSG_ERROR, "%s %h failed - invalid parent object", msg, id);
            return;
        }
    } else if (carrier->Type == ROAD_OT_REFLINE) {
        if (globalKind(carrier) != ROAD_RL_GLOBAL || !slot) {
            roadLog(road, -1, ROAD_MSG_ERROR, "%s %h failed - invalid parent object (non global reference line)", msg, id);
            return;
        }
    } else {
        roadLog(road, -1, ROAD_MSG_ERROR, "%s %h failed - invalid parent object (object %h of type '%d')", msg, id,
                carrier->Id, carrier->Type);
        return;
    }
    *slot = -1;
    const int carrierId = carrier->Id;
    roadDeleteSupportPoint1DProfileRec(road, static_cast<tProfile *>(pe->Record));
    roadUpdateSet(road, carrierId);
}

int RoadSupportPoint1DProfileGetPointObjIds(tRoadInst *road, int id, int **ids)
{
    const char *msg = "Getting object ids of one-dimensional support points";
    const int rc = roadCheckObjId(road, msg, id, ROAD_OT_SP1DPROFILE);
    if (rc != 0) return rc;
    const tProfile *prof = profileOf(road, id);
    if (ids) *ids = nullptr;
    if (prof->points.nElem == 0) return 0;
    int *a = static_cast<int *>(roadMemCalloc(prof->points.nElem, sizeof(int)));
    if (!a) return roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "%s - memory allocation failed", msg);
    for (int i = 0; i < prof->points.nElem; i++) a[i] = pointAt(&prof->points, i)->id;
    if (ids)
        *ids = a;
    else
        free(a);
    return prof->points.nElem;
}

int RoadSupportPoint1DProfileDeletePoints(tRoadInst *road, int id)
{
    const int rc = roadCheckObjId(road, "Deleting optional one-dimensional support points", id, ROAD_OT_SP1DPROFILE);
    if (rc != 0) return rc;
    int *ids = nullptr;
    const int n = RoadSupportPoint1DProfileGetPointObjIds(road, id, &ids);
    if (n < 0) return 0;
    for (int i = 0; i < n; i++) {
        tRoadObjEntry *e = roadGetObjEntry(road, ids[i]);
        auto *p = e ? static_cast<tPoint *>(e->Record) : nullptr;
        if (!p) continue;
        if (isEnd(p)) {
            if (p->kind == ROAD_SP1D_POLYNOM) p->kind = ROAD_SP1D_SMOOTH;
        } else {
            roadDeleteSupportPoint1D(road, p);
        }
    }
    free(ids);
    roadUpdateSet(road, id);
    return 0;
}

int RoadSupportPoint1DProfileGetPointObjId(tRoadInst *road, int id, double s)
{
    const int rc = roadCheckObjId(road, "Getting object id of one-dimensional support point at s", id,
                                  ROAD_OT_SP1DPROFILE);
    if (rc != 0) return rc;
    const tProfile *prof = profileOf(road, id);
    const int i = roadListGetIdDepr(&prof->points, s, -1, nullptr);
    if (i >= 0) return pointAt(&prof->points, i)->id;
    const tPoint *last = pointAt(&prof->points, prof->points.nElem - 1);
    roadLog(road, -1, ROAD_MSG_ERROR,
            "Failed to get support point of profile %h at s=%g - s not in profile range [0.0..%g]", id, s,
            last ? last->s0 : 0.0);
    return -1;
}

// ---- kinds ----

namespace {

int pointAdd(tRoadInst *road, const tRoadAddArgs *a)
{
    return roadAddSupportPoint1D(road, a->ParentId, static_cast<const tRoadSupportPoint1D *>(a->Record), a->ExtraArg,
                                 a->Id);
}
int pointGet(tRoadInst *road, int id, void *record, void *extra)
{
    return RoadGetSupportPoint1D(road, id, static_cast<tRoadSupportPoint1D *>(record), static_cast<int *>(extra));
}
int pointSet(tRoadInst *road, int id, void *record, int onId)
{
    return RoadSetSupportPoint1D(road, id, static_cast<const tRoadSupportPoint1D *>(record), onId);
}
int pointDelete(tRoadInst *road, int id)
{
    return RoadDeleteSupportPoint1D(road, id);
}
int pointGetDependsOn(tRoadInst *, const tRoadObjEntry *e)
{
    return e->Record ? static_cast<const tPoint *>(e->Record)->dependsOn : -1;
}
int pointSetDependsOn(tRoadInst *road, tRoadObjEntry *e, int onId, int, int)
{
    return e->Record ? roadSupportPoint1DSetDependsOnObject(road, static_cast<tPoint *>(e->Record), onId) : -1;
}
int profileAdd(tRoadInst *road, const tRoadAddArgs *a)
{
    return roadAddSupportPoint1DProfile(road, a->ParentId, a->AuxArg,
                                        static_cast<const tRoadSupportPoint1DProfile *>(a->Record), a->Id);
}
int profileGet(tRoadInst *road, int id, void *record, void *)
{
    return RoadGetSupportPoint1DProfile(road, id, static_cast<tRoadSupportPoint1DProfile *>(record));
}
int profileSet(tRoadInst *road, int id, void *record, int)
{
    return RoadSetSupportPoint1DProfile(road, id, static_cast<const tRoadSupportPoint1DProfile *>(record));
}
int profileDelete(tRoadInst *road, int id)
{
    RoadDeleteSupportPoint1DProfile(road, id);
    return 0;
}
int profileChildIds(tRoadInst *, tRoadObjEntry *e, tRoadIdList *ids)
{
    const auto *prof = static_cast<const tProfile *>(e->Record);
    for (int i = 0; prof && i < prof->points.nElem; i++)
        if (roadIdListAdd(ids, pointAt(&prof->points, i)->id) != 0) return ROAD_ERR_MEMORY;
    return 0;
}

} // namespace

void roadSupportPoint1DRegisterKinds(void)
{
    const tRoadListElemKind elemKind = {int(sizeof(tPoint)), nullptr, nullptr};
    roadListRegisterElemKind(3, &elemKind);

    tRoadKind point{};
    point.RecordSize = sizeof(tRoadSupportPoint1D);
    point.Add = pointAdd;
    point.Get = pointGet;
    point.Set = pointSet;
    point.Delete = pointDelete;
    point.GetDependsOn = pointGetDependsOn;
    point.SetDependsOn = pointSetDependsOn;
    roadKindRegisterDefault(ROAD_OT_SUPPORTPOINT1D, &point);

    tRoadKind profile{};
    profile.RecordSize = sizeof(tRoadSupportPoint1DProfile);
    profile.Add = profileAdd;
    profile.Get = profileGet;
    profile.Set = profileSet;
    profile.Delete = profileDelete;
    profile.ChildIds = profileChildIds;
    roadKindRegisterDefault(ROAD_OT_SP1DPROFILE, &profile);
}
