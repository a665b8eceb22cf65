// Conversion of older road files: the chain of version steps after the reader's second finish
// (range markers into point markers with end markers, link height profiles with explicit end
// values, the gradient signs of Direct junctions of library 10.0, the offsets of markings and
// outlines on junction lines, stop directions and the junction heights of old files). Owns the
// old junction heights until the 13.0 step takes them. Reader's thread, once per read.
#include "road/file/RoadFileConvert.h"

#include "road/core/Road.h"
#include "road/core/RoadError.h"
#include "road/core/RoadMemory.h"
#include "road/core/RoadObject.h"
#include "road/core/RoadUpdate.h"
#include "road/file/RoadFile.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLateralOffset.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadNode1D.h"
#include "road/network/RoadZProfile.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadSupportPoint1D.h"
#include "road/objects/RoadBump.h"
#include "road/objects/RoadMarker.h"
#include "road/objects/RoadOpenCRG.h"
#include "road/objects/RoadSensorObject.h"
#include "road/objects/RoadSensorObject_Internal.h"
#include "road/objects/RoadTrack.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double Eps = 1e-9;

// The heights old files gave whole junctions, by road, until the 13.0 step takes them (a road
// is read on one thread, from its junctions to its conversion).
struct tJuncZ {
    const tRoadInst *Road;
    int JuncId;
    double Z;
};
thread_local std::vector<tJuncZ> DeprecatedJuncZ;

bool deprecatedJuncZ(const tRoadInst *road, int juncId, double *z)
{
    for (const tJuncZ &j : DeprecatedJuncZ)
        if (j.Road == road && j.JuncId == juncId) return *z = j.Z, true;
    return false;
}

void dropDeprecatedJuncZ(const tRoadInst *road)
{
    std::erase_if(DeprecatedJuncZ, [road](const tJuncZ &j) { return j.Road == road; });
}

// Every object queued and finished as the reader finishes (by the builder when it is there).
void finish(tRoadInst *road)
{
    if (RoadFile_Build.SetAllUpdateFlags)
        RoadFile_Build.SetAllUpdateFlags(road);
    else
        roadUpdateSetAll(road);
    if (RoadFile_Build.BuilderFinish)
        RoadFile_Build.BuilderFinish(road);
    else
        roadUpdate(road, ROAD_nUpdPhases);
}

template <class F> void forEachLink(tRoadInst *road, F f)
{
    for (int i = 0; i < road->LinkSlots.Cap; i++)
        if (tRoadLinkRec *l = road->LinkSlots.Slot[i]) f(l);
}
template <class F> void forEachJunction(tRoadInst *road, F f)
{
    for (int i = 0; i < road->JuncSlots.Cap; i++)
        if (tRoadJunctionRec *j = road->JuncSlots.Slot[i]) f(j);
}

tRoadRefLinePriv *linkLine(tRoadInst *road, const tRoadLinkRec *link)
{
    return roadRefLineGet(road, roadLinkGetRefLineId(link));
}

// The reference lines of a junction (its children of type 50).
std::vector<int> junctionLines(tRoadInst *road, int juncId)
{
    std::vector<int> ids;
    const tRoadObjEntry *e = roadGetObjEntry(road, juncId);
    for (int i = 0; e && i < e->Children.Cap; i++)
        if (const tRoadObjEntry *c = e->Children.Entry[i]; c && c->Type == ROAD_OT_REFLINE)
            ids.push_back(c->Id);
    return ids;
}

// ---- 8.0: range markers ----

struct tRange {
    int Id;
    double s0, s1; // resolved start and end on the line [m]
};

// The positions of a range marker's record (the getter hands out the start twice for speeds).
void setPositions(tRoadMarker &rec, int type, double s, int lonRef, double s2, int lonRef2)
{
    if (type == ROAD_OT_MARKER_DRVSPEED)
        rec.DrvSpeed.s = s, rec.DrvSpeed.lonRef = lonRef, rec.DrvSpeed.s2 = s2, rec.DrvSpeed.lonRef2 = lonRef2;
    else if (type == ROAD_OT_MARKER_ENVWIND)
        rec.EnvWind.s = s, rec.EnvWind.lonRef = lonRef, rec.EnvWind.s2 = s2, rec.EnvWind.lonRef2 = lonRef2;
    else
        rec.User.s = s, rec.User.lonRef = lonRef, rec.User.s2 = s2, rec.User.lonRef2 = lonRef2;
}

// A copy of the marker that ends its effect, at its start (atStart) or its end; its id or -1.
int addEndMarker(tRoadInst *road, int id, bool atStart)
{
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    const tRoadMarkerPriv *m = roadMarkerOf(e);
    tRoadMarker rec{};
    if (!m || !e->Parent || RoadGetMarker(road, id, &rec) != 0) return -1;
    if (m->type == ROAD_OT_MARKER_DRVSPEED)
        rec.DrvSpeed.speed = -1;
    else if (m->type == ROAD_OT_MARKER_ENVWIND)
        rec.EnvWind.speed = 0;
    else
        rec.User.active = 0;
    const double s = atStart ? m->sDef : m->s2Def;
    const int ref = atStart ? m->lonRef : m->lonRef2;
    setPositions(rec, m->type, s, ref, s, ref);
    const int onId = m->dependsOnObjId >= 0 ? m->dependsOnObjId : e->Parent->Id;
    const int newId = roadAddMarker(road, onId, m->type, &rec, -1);
    RoadFreeObjectContent(road, m->type, &rec);
    return newId;
}

// Reduces a marker to the point at its start (toStart) or at its end; end (when given: s and
// reference) replaces its end first.
void reduceMarker(tRoadInst *road, int id, bool toStart, const double *endS = nullptr, int endRef = 0)
{
    const tRoadMarkerPriv *m = roadMarkerOf(roadGetObjEntry(road, id));
    tRoadMarker rec{};
    if (!m || RoadGetMarker(road, id, &rec) != 0) return;
    const int type = m->type;
    const double s = toStart ? m->sDef : endS ? *endS : m->s2Def;
    const int ref = toStart ? m->lonRef : endS ? endRef : m->lonRef2;
    setPositions(rec, type, s, ref, s, ref);
    RoadSetMarker(road, id, &rec);
    RoadFreeObjectContent(road, type, &rec);
}

// One type's markers of one line in s order: the two travel directions apart.
void compatM_80(tRoadInst *road, const std::vector<tRange> &all, bool wind)
{
    std::vector<tRange> fwd, bwd;
    for (const tRange &r : all) {
        const int dir = roadMarkerOf(roadGetObjEntry(road, r.Id))->dirValidity;
        if (dir != -1) fwd.push_back(r);
        if (dir != 1) bwd.push_back(r);
    }
    // Along the line: an end where a gap follows; every marker is then its start.
    for (size_t i = 0; i < fwd.size(); i++) {
        const tRange &c = fwd[i];
        const bool gap = i + 1 < fwd.size() ? fwd[i + 1].s0 > c.s1 + Eps : c.s1 - c.s0 > Eps;
        if (gap) addEndMarker(road, c.Id, false);
    }
    for (const tRange &c : fwd) reduceMarker(road, c.Id, true);
    // Against it: an end at the start of a marker that a gap precedes; every marker is its end.
    for (size_t i = 0; i < bwd.size(); i++) {
        const tRange &c = bwd[i];
        const bool gap = i == 0 ? c.s1 - c.s0 > Eps : c.s0 > bwd[i - 1].s1 + Eps;
        if (gap) addEndMarker(road, c.Id, true);
    }
    for (size_t i = 0; i < bwd.size(); i++) {
        // A wind zone that reaches into the next one ends where that one begins.
        if (wind && i + 1 < bwd.size() && bwd[i].s1 > bwd[i + 1].s0 + Eps) {
            if (const tRoadMarkerPriv *next = roadMarkerOf(roadGetObjEntry(road, bwd[i + 1].Id))) {
                reduceMarker(road, bwd[i].Id, false, &next->sDef, next->lonRef);
                continue;
            }
        }
        reduceMarker(road, bwd[i].Id, false);
    }
}

void convertLineMarkers(tRoadInst *road, tRoadRefLinePriv *line)
{
    tRoadObjEntry *le = roadGetObjEntry(road, line->id);
    const tRoadItemList *list = le ? roadRefLineGetItemList(le, ROAD_RL_ITEMS_MARKERS) : nullptr;
    if (!list || list->nItems == 0) return;
    // By type index: speed, wind and each user-defined type.
    std::vector<std::pair<int, tRange>> ranges;
    for (int i = 0; i < list->nItems; i++) {
        const tRoadItem *it = list->Item[i];
        const tRoadMarkerPriv *m = roadMarkerOf(roadGetObjEntry(road, it->ObjId));
        if (!m) continue;
        if (m->type != ROAD_OT_MARKER_DRVSPEED && m->type != ROAD_OT_MARKER_ENVWIND &&
            m->type != ROAD_OT_MARKER_USER)
            continue;
        // The end as defined: the finish cuts a marker's end back to where the next one begins.
        double end = it->sEnd;
        if (m->dependsOnObjId < 0 && m->lonRef2 == RLR_Node0)
            end = m->s2Def;
        else if (m->dependsOnObjId < 0 && m->lonRef2 == RLR_Node1)
            end = line->length - m->s2Def;
        ranges.push_back({m->typeIndex, {it->ObjId, std::min(it->s, end), std::max(it->s, end)}});
    }
    std::stable_sort(ranges.begin(), ranges.end(), [](const auto &a, const auto &b) {
        return a.first != b.first ? a.first < b.first : a.second.s0 < b.second.s0;
    });
    for (size_t i = 0; i < ranges.size();) {
        size_t j = i;
        std::vector<tRange> one;
        while (j < ranges.size() && ranges[j].first == ranges[i].first) one.push_back(ranges[j++].second);
        compatM_80(road, one, ranges[i].first == ROAD_MARKER_ENVWIND);
        i = j;
    }
}


// ---- 8.0: mounts ----

// The part records of a mount in its part order (highest first), with their ids and types.
struct tMountPart {
    int Id, Type;
    tRoadSensorObj Rec;
};

std::vector<tMountPart> mountParts(tRoadInst *road, int mountId)
{
    std::vector<tMountPart> v;
    int *ids = nullptr;
    const int n = RoadGetMountPartObjIds(road, mountId, &ids);
    for (int i = 0; i < n; i++) {
        tMountPart p{ids[i], RoadGetObjectType(road, ids[i]), {}};
        if ((p.Type == ROAD_OT_TRFSIGN || p.Type == ROAD_OT_TRFLIGHT) && RoadGetSensorObject(road, p.Id, &p.Rec) == 0)
            v.push_back(p);
    }
    free(ids);
    return v;
}

// A part as the 8.0 rebuild moves it: its height and lateral offset on the mount, its plate,
// direction, lateral reference and first rotation angle.
struct tPart {
    bool light;
    double h, lat, w, ph;
    int dir, latRef;
    double yaw; // [deg]
    double lower() const { return h - ph / 2; }
    double upper() const { return h + ph / 2; }
};

bool overlapV(const tPart &a, const tPart &b)
{
    return a.lower() < b.upper() && b.lower() < a.upper();
}
bool centreWithin(const tPart &a, const tPart &of)
{
    return std::fabs(a.h - of.h) <= of.ph / 2;
}
bool onBorder(int latRef)
{
    return latRef == -1 || latRef == 1;
}

// Moves parts from index i towards the first part upwards by the shortfall sf, each that takes
// part, until the gaps are 0.05 m again.
template <class Takes> void pushUp(std::vector<tPart> &P, int i, double sf, Takes takes)
{
    for (int k = i; k >= 0 && sf > 0; k--) {
        if (!takes(P[size_t(k)])) continue;
        P[size_t(k)].h += sf;
        if (k == 0) break;
        sf = 0.05 - (P[size_t(k - 1)].lower() - P[size_t(k)].upper());
    }
}

// Parts of one lateral reference that hang into each other are moved apart: lights beside
// lights, signs below lights or beside them, signs below signs (the overlap shared by moving
// down and up).
void correctVParts(std::vector<tPart> &P, int L, bool gantry)
{
    bool lightDone = false;
    const int n = int(P.size());
    for (int i = 0; i < n; i++) {
        tPart &p = P[size_t(i)];
        if (p.latRef != L) continue;
        int j = i + 1;
        while (j < n && (P[size_t(j)].latRef != L || P[size_t(j)].dir != p.dir)) j++;
        if (j >= n) continue;
        tPart &q = P[size_t(j)];
        const double gap = p.lower() - q.upper();
        if (gap > 0.05) continue;
        const double B = gap - 0.05;
        const auto sameDir = [&](const tPart &k) {
            return k.dir == p.dir && (!gantry || onBorder(k.latRef));
        };
        if (p.light) {
            if (q.light) {
                if (overlapV(p, q) && std::fabs(p.yaw - q.yaw) < 45) {
                    if (std::fabs(p.lat - q.lat) > Eps) {
                        q.lat = p.lat - q.dir * (q.w + 0.05);
                    } else {
                        const double g = 0.05 + 0.05 * (p.yaw - q.yaw) / 11.25;
                        p.lat = p.dir * (p.w + g) / 2;
                        q.lat = -q.dir * (q.w + g) / 2;
                        for (int k = 0; k < i; k++) {
                            tPart &e = P[size_t(k)];
                            if (overlapV(e, p) && std::fabs(e.yaw - p.yaw) < 45 &&
                                (!gantry || onBorder(e.latRef)))
                                e.lat += p.lat;
                        }
                    }
                }
            } else if (!centreWithin(q, p)) {
                q.h += B;
            } else {
                q.lat = p.lat - 0.025 - (q.dir * q.w + p.dir * p.w) / 2;
            }
            lightDone = true;
        } else if (!q.light) {
            if (lightDone) {
                q.h += B;
            } else if (std::fabs(q.lat) <= Eps) {
                q.h += B / 2;
                pushUp(P, i, -B / 2, [&](const tPart &k) {
                    return sameDir(k) && (k.light || std::fabs(k.lat) <= Eps);
                });
            }
        } else {
            if (centreWithin(p, q))
                p.lat = q.lat + 0.025 + (q.dir * q.w + p.dir * p.w) / 2;
            else if (!lightDone)
                pushUp(P, i, -B, sameDir);
            lightDone = true;
        }
    }
}

// Gantry parts at lanes that hang into each other sideways are moved apart, half each way.
void spreadHParts(std::vector<tPart> &P)
{
    const auto atLane = [](int r) { return r != -1 && r != 0 && r != 1; };
    const int n = int(P.size());
    for (int i = 0; i < n; i++) {
        tPart &p = P[size_t(i)];
        if (!atLane(p.latRef)) continue;
        int j = i + 1;
        while (j < n && (P[size_t(j)].dir != p.dir || !atLane(P[size_t(j)].latRef))) j++;
        if (j >= n || P[size_t(j)].latRef != p.latRef) continue;
        tPart &q = P[size_t(j)];
        const double gap = (p.lat - p.w / 2) - (q.lat + q.w / 2);
        if (gap > 0.05) continue;
        double half = (0.05 - gap) / 2;
        q.lat -= half;
        for (int k = i; k >= 0 && half > 0; k--) {
            tPart &e = P[size_t(k)];
            if (e.dir != p.dir || !atLane(e.latRef)) continue;
            e.lat += half;
            if (k == 0) break;
            const tPart &before = P[size_t(k - 1)];
            half = 0.05 - ((before.lat - before.w / 2) - (e.lat + e.w / 2));
        }
    }
}

// The t of a lateral reference of the line at s; 0 where it has none.
double latRefT(tRoadInst *road, int lineId, double s, int latRef)
{
    double t = 0;
    if (roadLaneTopologyGetLatRefWT(road, lineId, s, latRef, nullptr, nullptr, &t, nullptr) != 0) t = 0;
    return t;
}

// Mounts of version 8 took their measures from what hangs on them and carried lights as any
// mount: a pole with a light is now a light pole (kind 5) and a gantry with one a light gantry.
// A pole reaches from the ground to just below (signs) or above (lights) its highest part, which
// hangs straight at its foot side. A gantry stands 1.5 m outside the outer lane border of its
// side, spans the road 1.5 m beyond both borders (a cantilever, kinds 7 and 9, reaches 1 m
// beyond its farthest part), and its parts hang at its foot (98) or its far end (99). Parts
// that hung into each other are moved apart first.
void convertMount(tRoadInst *road, int id)
{
    tRoadSensorObj rec{};
    if (RoadGetSensorObject(road, id, &rec) != 0) return;
    tRoadSOMount &m = rec.Mount;
    std::vector<tMountPart> parts = mountParts(road, id);
    const tRoadMountPriv *mp = roadMountOf(road, id);
    const bool light = std::any_of(parts.begin(), parts.end(), [](const tMountPart &p) { return p.Type == ROAD_OT_TRFLIGHT; });
    if (light && (m.kind == ROAD_MOUNT_POLE1 || m.kind == ROAD_MOUNT_POLE2)) m.kind = ROAD_MOUNT_POLE5;
    if (light && m.kind == ROAD_MOUNT_GANTRY6) m.kind = ROAD_MOUNT_GANTRY8;
    if (m.kind == ROAD_MOUNT_GANTRY7) m.kind = ROAD_MOUNT_GANTRY9;
    const bool pole = m.kind >= ROAD_MOUNT_POLE1 && m.kind <= ROAD_MOUNT_POLE5 && m.kind != ROAD_MOUNT_SIGN;
    const bool gantry = m.kind >= ROAD_MOUNT_GANTRY6 && m.kind <= ROAD_MOUNT_GANTRY9;
    // The parts as the mount lays them (a light's plate is its kind's).
    std::vector<tPart> P;
    for (const tMountPart &q : parts) {
        const bool isSign = q.Type == ROAD_OT_TRFSIGN;
        const tRoadSOTrfSign &g = q.Rec.TrfSign;
        const tRoadSOTrfLight &l = q.Rec.TrfLight;
        tPart x{!isSign, isSign ? g.heightOnMount : l.heightOnMount, isSign ? g.latPos : l.latPos,
                isSign ? g.partWidth : 0, isSign ? g.partHeight : 0,
                (isSign ? g.orientation : l.orientation) > 0 ? 1 : -1, isSign ? g.latRef : l.latRef,
                isSign ? g.yaw : l.yaw};
        for (int i = 0; mp && i < mp->nParts; i++)
            if (mp->parts[i].obj && mp->parts[i].obj->objId == q.Id) x.w = mp->parts[i].width, x.ph = mp->parts[i].hgt;
        P.push_back(x);
    }
    // Highest part first, as the mount lists them.
    {
        std::vector<size_t> order(P.size());
        for (size_t i = 0; i < order.size(); i++) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return P[a].h > P[b].h; });
        std::vector<tPart> sortedP;
        std::vector<tMountPart> sortedParts;
        for (size_t i : order) sortedP.push_back(P[i]), sortedParts.push_back(parts[i]);
        P.swap(sortedP), parts.swap(sortedParts);
    }
    const double sLine = mp ? mp->h.st[0] : m.s;
    const int lineId = mp ? mp->h.carrierId : -1;
    const tRoadRefLinePriv *line = roadRefLineGet(road, lineId);
    const bool onLink = line && line->kind == ROAD_RL_LINK;
    if (pole) {
        correctVParts(P, m.latRef, false);
        m.width = 0;
        m.height = 2.5;
        if (!P.empty()) m.height = m.kind == ROAD_MOUNT_POLE5 ? P[0].h + P[0].ph + 0.1 : P[0].h + P[0].ph / 2 - 0.1;
    } else if (gantry && line) {
        const int L = m.latRef < 0 ? -1 : 1;
        m.latRef = L, m.t = 0;
        double tl = 0, tr = 0;
        if (onLink) tl = latRefT(road, lineId, sLine, 1), tr = latRefT(road, lineId, sLine, -1);
        correctVParts(P, -1, true);
        correctVParts(P, 1, true);
        spreadHParts(P);
        const double c = 1 / std::cos(m.yaw * M_PI / 180);
        m.height = 5.0;
        m.width = (tl + 3 - tr) * c;
        m.roll = m.pitch = 0;
        const double border = L == 1 ? (tl + 1.5) * c : (tr - 1.5) * c;
        if (m.kind == ROAD_MOUNT_GANTRY7 || m.kind == ROAD_MOUNT_GANTRY9) {
            double H = 0;
            for (const tPart &x : P) {
                double at;
                if (x.latRef == 1 || x.latRef == -1)
                    at = ((onLink ? latRefT(road, lineId, sLine, x.latRef) : 0) + 1.5 * x.latRef + x.lat) * c;
                else if (x.latRef == 0)
                    at = x.lat * c;
                else
                    continue;
                H = L == -1 ? std::max(H, at) : std::min(H, at);
            }
            if (H != 0) H += H > 0 ? 1 : -1;
            m.width = std::fabs(border) + H * -L;
        }
        for (tPart &x : P) {
            if (x.latRef == L)
                x.latRef = 98;
            else if (x.latRef == -L)
                x.latRef = 99;
            else
                x.h = 0;
        }
        m.t = 1.5 * L;
        if (std::fabs(c - 1) > Eps) {
            // The foot at the border offset, across the mount's heading from its place.
            double xy[2], dir[2];
            const double st0[2] = {sLine, 0};
            if (roadRefLineST2XY(road, line, st0, xy, dir, 0) == 0) {
                const double psi = std::atan2(dir[1], dir[0]) + m.yaw * M_PI / 180;
                const double foot[2] = {xy[0] - std::sin(psi) * border, xy[1] + std::cos(psi) * border};
                double st[2];
                if (roadRefLineXY2ST(road, line, foot, st, -1, 10, 0.001, nullptr, nullptr, nullptr, nullptr,
                                     nullptr) == 0) {
                    m.s = m.lonRef == RLR_Node1 || m.lonRef == RLR_LinkNode1 ? line->length - st[0] : st[0];
                    m.t = st[1] - (onLink ? latRefT(road, lineId, st[0], L) : 0);
                }
            }
        }
    }
    for (size_t i = 0; i < parts.size(); i++) {
        tMountPart &q = parts[i];
        const tPart &x = P[i];
        if (q.Type == ROAD_OT_TRFSIGN) {
            tRoadSOTrfSign &g = q.Rec.TrfSign;
            g.heightOnMount = x.h, g.latPos = x.lat;
            if (pole) g.pitch = g.roll = 0, g.latRef = 98;
            if (gantry) g.latRef = x.latRef;
        } else {
            tRoadSOTrfLight &l = q.Rec.TrfLight;
            l.heightOnMount = x.h, l.latPos = x.lat;
            if (pole) l.pitch = l.roll = 0, l.latRef = 98;
            if (gantry) l.latRef = x.latRef;
        }
        if (pole || gantry) RoadSetSensorObject(road, q.Id, &q.Rec);
    }
    RoadSetSensorObject(road, id, &rec);
    for (tMountPart &p : parts) RoadFreeObjectContent(road, p.Type, &p.Rec);
    RoadFreeObjectContent(road, ROAD_OT_MOUNT, &rec);
}

// ---- 9.0: link height profiles ----

struct tNode {
    int Id;
    tRoadNode1D Rec;
};

std::vector<tNode> userNodes(tRoadInst *road, const tRoadZProfilePriv &zp)
{
    std::vector<tNode> v;
    for (int i = 0; i < zp.nodes.nElem; i++) {
        const tRoadNode1DPriv *n = roadNode1DAt(&zp.nodes, i);
        tNode x{n->objId, {}};
        if (n->objId >= 0 && RoadGetNode1D(road, n->objId, &x.Rec) == 0) v.push_back(x);
    }
    return v;
}

// A node's place from the start of a line of the length.
double fromStart(const tRoadNode1D &n, double length)
{
    return n.lonRef == RLR_Node1 || n.lonRef == RLR_LinkNode1 ? length - n.s : n.s;
}

// Trims and snaps the nodes of one profile; the first and last node's value and gradient when
// they were snapped to the ends (unset otherwise). Whether a node changed.
bool snapProfileNodes(tRoadInst *road, tRoadZProfilePriv &zp, double length, double start[2],
                      double end[2])
{
    start[0] = start[1] = end[0] = end[1] = ROAD_UNSET_VALUE;
    std::vector<tNode> nodes = userNodes(road, zp);
    bool edited = false;
    if (nodes.empty()) return edited;
    const bool lastFromEnd = nodes.back().Rec.lonRef == RLR_Node1;
    if (!lastFromEnd)
        while (!nodes.empty() && fromStart(nodes.back().Rec, length) > length + Eps) {
            RoadDeleteNode1D(road, nodes.back().Id);
            nodes.pop_back();
            edited = true;
        }
    if (nodes.empty()) return edited;
    tNode &first = nodes.front();
    if (first.Rec.lonRef == RLR_Node0 && std::fabs(first.Rec.s) <= 0.001) {
        if (first.Rec.s != 0) {
            first.Rec.s = 0;
            RoadSetNode1D(road, first.Id, &first.Rec);
            edited = true;
        }
        start[0] = first.Rec.value, start[1] = first.Rec.gradient;
    }
    if (lastFromEnd || nodes.size() < 2) return edited;
    tNode &last = nodes.back();
    if (std::fabs(fromStart(last.Rec, length) - length) <= 0.001) {
        last.Rec.s = 0, last.Rec.lonRef = RLR_Node1;
        RoadSetNode1D(road, last.Id, &last.Rec);
        end[0] = last.Rec.value, end[1] = last.Rec.gradient;
        edited = true;
    }
    return edited;
}

double orZero(double v)
{
    return roadIsUnset(v) ? 0 : v;
}

bool same(double a, double b)
{
    return std::fabs(a - b) <= Eps;
}

// The profile's end values and gradients set; queued when they or its nodes changed.
void setEnds(tRoadInst *road, tRoadZProfilePriv &zp, double v0, double v1, double g0, double g1, bool edited)
{
    const bool changed = edited || !same(zp.startValue, v0) || !same(zp.endValue, v1) ||
                         !same(zp.startGradient, g0) || !same(zp.endGradient, g1);
    zp.startValue = v0, zp.endValue = v1, zp.startGradient = g0, zp.endGradient = g1;
    if (changed) roadUpdateSet(road, zp.objId);
}

void convertElevation(tRoadInst *road, tRoadLinkRec *link)
{
    tRoadZProfilePriv &zp = link->zp[0];
    const double length = roadLinkGetLength(link);
    if (zp.objId < 0 || length <= 0) return;
    double start[2], end[2];
    const bool edited = snapProfileNodes(road, zp, length, start, end);
    const std::vector<tNode> nodes = userNodes(road, zp);
    tRoadLink rec{};
    if (RoadGetLink(road, link->objId, &rec) != 0) return;
    const double base = zp.absolute ? 0 : rec.start[2];
    double z0 = start[0], z1 = end[0], jz = 0;
    const int j0 = link->node[0].juncId, j1 = link->node[1].juncId;
    if (!nodes.empty()) {
        if (j0 >= 0 && roadIsUnset(z0) && deprecatedJuncZ(road, j0, &jz))
            z0 = jz;
        else
            z0 = orZero(nodes.front().Rec.value) + base;
    } else if (j0 >= 0 && deprecatedJuncZ(road, j0, &jz)) {
        z0 = jz;
    } else if (j1 >= 0 && deprecatedJuncZ(road, j1, &jz)) {
        z0 = jz;
    } else {
        z0 = rec.start[2];
    }
    if (j1 >= 0 && roadIsUnset(z1) && deprecatedJuncZ(road, j1, &jz))
        z1 = jz;
    else
        z1 = nodes.empty() ? z0 : orZero(nodes.back().Rec.value) + base;
    setEnds(road, zp, z0, z1, start[1], end[1], edited);
    // An end without junction has the end height in its node.
    bool moved = false;
    if (j0 < 0 && !same(rec.start[2], z0)) rec.start[2] = z0, moved = true;
    if (j1 < 0 && !same(rec.end[2], z1)) rec.end[2] = z1, moved = true;
    if (moved) RoadSetLink(road, link->objId, &rec);
}

// Slope and camber: snapped ends, boundary values, and nodes at the very ends.
void convertSlopeCamber(tRoadInst *road, tRoadLinkRec *link, int index)
{
    tRoadZProfilePriv &zp = link->zp[index];
    const double length = roadLinkGetLength(link);
    if (zp.objId < 0 || length <= 0) return;
    double start[2], end[2];
    bool edited = snapProfileNodes(road, zp, length, start, end);
    const std::vector<tNode> nodes = userNodes(road, zp);
    if (nodes.empty()) {
        setEnds(road, zp, 0, 0, start[1], end[1], edited);
        return;
    }
    const tRoadNode1D first = nodes.front().Rec, last = nodes.back().Rec;
    if (!(first.lonRef == RLR_Node0 && first.s == 0) && !(first.lonRef == RLR_Node1 && first.s == length)) {
        tRoadNode1D n = first;
        n.s = 0, n.lonRef = RLR_Node0, n.gradient = start[1];
        n.p2 = n.p3 = ROAD_UNSET_VALUE;
        edited = RoadAddNode1D(road, zp.objId, &n) >= 0 || edited;
    }
    if (!(last.lonRef == RLR_Node1 && last.s == 0) && !(last.lonRef == RLR_Node0 && last.s == length)) {
        tRoadNode1D n = last;
        n.s = 0, n.lonRef = RLR_Node1, n.gradient = end[1];
        n.p2 = n.p3 = ROAD_UNSET_VALUE;
        edited = RoadAddNode1D(road, zp.objId, &n) >= 0 || edited;
    }
    setEnds(road, zp, first.value, last.value, start[1], end[1], edited);
}

// ---- 7.0 ----

// The aligned reference point of a lane at one of the junction's arms that lies at p and points
// in the direction d (a point marked as lying at its line's start, or end, counts reversed);
// its id, or -1.
int getJuncARPObjId(tRoadInst *road, const tRoadJunctionRec *j, const double p[3], const double d[2],
                    bool lineStart)
{
    for (int i = 0; i < j->nArms; i++) {
        const tRoadJunctionArmPriv *a = j->arms ? j->arms[i] : nullptr;
        const tRoadLinkRec *l = a ? roadLinkOf(road, a->linkId) : nullptr;
        if (!l || !l->lt || a->linkNode < 0) continue;
        const tRoadLaneSectionPriv *ls = roadLaneTopologyLSAt(l->lt, l->node[a->linkNode].s, nullptr);
        for (int side = 0; ls && side < 2; side++)
            for (int k = 0; k < ls->nLanes[side]; k++)
                for (const tRoadARP *arp : ls->lanes[side][k]->arp) {
                    if (!arp || arp->objId < 0) continue;
                    const bool rev = (arp->flags & (lineStart ? ROAD_ARP_AT_LINE_START : ROAD_ARP_AT_LINE_END)) != 0;
                    const double dx = rev ? -arp->dx : arp->dx, dy = rev ? -arp->dy : arp->dy;
                    if (std::fabs(arp->x - p[0]) <= 0.001 && std::fabs(arp->y - p[1]) <= 0.001 &&
                        std::fabs(dx - d[0]) < 0.001 && std::fabs(dy - d[1]) < 0.001)
                        return arp->objId;
                }
    }
    return -1;
}

// ---- 13.0 ----

// The lane path a stop marker's position is measured on, when it lies in a junction.
const tRoadPath *junctionLanePath(tRoadInst *road, int onId)
{
    const tRoadObjEntry *e = roadGetObjEntry(road, onId);
    if (!e || e->Type != ROAD_OT_LANEPATH || !e->Record) return nullptr;
    const tRoadPath *p = &static_cast<const tRoadPathPriv *>(e->Record)->pub;
    const int rootType = RoadGetObjectType(road, p->rootObjId);
    return rootType == ROAD_OT_JUNCTION || rootType == ROAD_OT_JUNCTIONLINK ? p : nullptr;
}

void stopDirections(tRoadInst *road)
{
    int id = 0;
    for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++) {
        if (e->Type != ROAD_OT_MARKER_DRVSTOP) continue;
        tRoadMarkerPriv *m = roadMarkerOf(e);
        const tRoadPath *p = m ? junctionLanePath(road, m->dependsOnObjId) : nullptr;
        if (!p || p->dirOnRef == m->dirValidity) continue;
        tRoadMarker rec{};
        if (RoadGetMarker(road, id, &rec) != 0) continue;
        const int was = rec.DrvStop.dirValidity;
        rec.DrvStop.dirValidity = p->dirOnRef;
        if (RoadSetMarker(road, id, &rec) == 0)
            roadLog(road, 0, ROAD_MSG_DEBUG, "marker %h changed dirValidity from %d to %d", id, was,
                    p->dirOnRef);
        RoadFreeObjectContent(road, ROAD_OT_MARKER_DRVSTOP, &rec);
    }
}

// Queues the arm links' profiles that the junction's surface defines.
void zpUpdateSetForJunc(tRoadInst *road, tRoadJunctionRec *j)
{
    for (int i = 0; i < j->nArms; i++) {
        const tRoadJunctionArmPriv *a = j->arms ? j->arms[i] : nullptr;
        tRoadLinkRec *l = a ? roadLinkOf(road, a->linkId) : nullptr;
        if (!l) continue;
        const unsigned keep[3] = {ROAD_ARM_KEEPELEV, ROAD_ARM_KEEPSLOPE, ROAD_ARM_KEEPCAMBER};
        for (int k = 0; k < 3; k++)
            if (!(unsigned(a->armFlags) & keep[k]) && l->zp[k].objId >= 0) roadUpdateSet(road, l->zp[k].objId);
    }
}

void junctionHeights(tRoadInst *road)
{
    bool surfaces = false;
    forEachJunction(road, [&](tRoadJunctionRec *j) {
        double z = 0;
        const bool old = deprecatedJuncZ(road, j->objId, &z);
        if (j->type == RJT_Direct || (j->type == RJT_Extended && j->hmType == ROAD_HM_SIMPLE)) {
            tRoadJunction rec{};
            if (RoadGetJunction(road, j->objId, &rec) != 0) return;
            const double now = old ? z : 0;
            if (rec.hmParam && std::fabs(rec.hmParam[1] - now) > Eps) {
                rec.hmParam[1] = now;
                RoadSetJunction(road, j->objId, &rec);
            }
            RoadFreeObjectContent(road, ROAD_OT_JUNCTION, &rec);
        } else if (j->type == RJT_Extended && old && j->hmType == ROAD_HM_MESH) {
            // A mesh below the junction carries the height in its own offset.
            tRoadJunction rec{};
            if (RoadGetJunction(road, j->objId, &rec) != 0) return;
            if (rec.hmMesh) {
                rec.hmMesh->z0 += z;
                RoadSetJunction(road, j->objId, &rec);
            }
            RoadFreeObjectContent(road, ROAD_OT_JUNCTION, &rec);
            zpUpdateSetForJunc(road, j);
            surfaces = true;
        } else if (j->type == RJT_Extended && old && j->hmType == ROAD_HM_CRG && j->crgSurface) {
            // So does an OpenCRG surface that adds to the road's height.
            const int crgId = *static_cast<const int *>(j->crgSurface);
            tRoadOpenCRG crg{};
            if (RoadGetOpenCRG(road, crgId, &crg) == 0) {
                if (crg.dataMode == ROCRGDM_AddToRoad || crg.dataMode == ROCRGDM_AddRelToRoad) {
                    crg.zOffset += z;
                    RoadSetOpenCRG(road, crgId, &crg);
                }
                RoadFreeObjectContent(road, ROAD_OT_OPENCRG, &crg);
            }
            zpUpdateSetForJunc(road, j);
            surfaces = true;
        }
    });
    if (surfaces) roadUpdate(road, 8);
}


// ---- raised profiles ----

// The free raised profiles (traffic islands) of the road.
std::vector<int> islands(tRoadInst *road)
{
    std::vector<int> ids;
    int id = 0;
    for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++)
        if (e->Type == ROAD_OT_BUMP_RAISEDPROFILE)
            if (const tRoadBumpObj *b = roadBumpOf(e); b && b->kind == RBT_RaisedProfile) ids.push_back(id);
    return ids;
}

// The points of a support-point profile in their order.
std::vector<int> profilePoints(tRoadInst *road, int profileId)
{
    int *ids = nullptr;
    const int n = RoadSupportPoint1DProfileGetPointObjIds(road, profileId, &ids);
    std::vector<int> v(ids, ids + std::max(n, 0));
    free(ids);
    return v;
}

// The value of a profile's first point; false without points or value.
bool firstValue(tRoadInst *road, int profileId, double *v)
{
    const std::vector<int> pts = profilePoints(road, profileId);
    tRoadSupportPoint1D rec{};
    if (pts.empty() || RoadGetSupportPoint1D(road, pts.front(), &rec, nullptr) != 0 || roadIsUnset(rec.value))
        return false;
    return *v = rec.value, true;
}

// Islands kept the height of their inner area apart from their edge: the area now stands on the
// edge's height.
bool islandHeights(tRoadInst *road)
{
    bool changed = false;
    for (int id : islands(road)) {
        const int inner = RoadBumpGetSupportPoint1DProfile(road, id, ROAD_RAISEDP_INNERZ);
        const int outer = RoadBumpGetSupportPoint1DProfile(road, id, ROAD_RAISEDP_OUTERZ);
        double zIn, zOut;
        if (inner < 0 || outer < 0 || !firstValue(road, inner, &zIn) || !firstValue(road, outer, &zOut)) continue;
        tRoadBump rec{};
        if (RoadGetBump(road, id, &rec) != 0) continue;
        const double z = zIn + rec.RaisedProfile.zOffset - zOut;
        if (!same(z, rec.RaisedProfile.zOffset)) {
            rec.RaisedProfile.zOffset = z;
            changed = RoadSetBump(road, id, &rec) == 0 || changed;
        }
        RoadFreeObjectContent(road, ROAD_OT_BUMP_RAISEDPROFILE, &rec);
    }
    return changed;
}

} // namespace

// ---- 11.0: OpenCRG elevations ----

// The elevation that a surface of data mode 2 lays over its range took the link's profile
// as it came: now it replaces the profile there, so the profile is made to meet it. The
// surface starts at the profile's height (angle 0) and rises by its own rise; the road beyond it
// goes on from where it ends. Laid backwards, it ends at the profile's height and the profile
// before it climbs to its start.
void mergeCRGElevation(tRoadInst *road, tRoadLinkRec *link, tRoadOpenCRGPriv *c)
{
    const tRoadRefLinePriv *line = linkLine(road, link);
    const tRoadNodeList *cl = c->profile;
    if (!line || !cl || cl->nElem < 1) return;
    const double L = line->length;
    const double s0 = std::max(0.0, c->sMin), s1 = std::min(L, c->sMax);
    if (s1 <= s0 + Eps) return;
    double hs = 0, he = 0;
    if (roadLinkCalcZProfile(link, s0, ROAD_OT_ELEVATION, &hs, nullptr) != 0 ||
        roadLinkCalcZProfile(link, s1, ROAD_OT_ELEVATION, &he, nullptr) != 0)
        return;
    const double scale = c->zScale <= Eps ? 1 : c->zScale;
    const double v0 = roadNode1DAt(cl, 0)->p.a, v1 = roadNode1DAt(cl, cl->nElem - 1)->p.a;
    const double rise = (v1 - v0) * scale;
    const bool back = std::fabs(c->angle) > Eps;
    const double zStart = back ? he + rise : hs, zEnd = back ? he : hs + rise;
    // The file's first point lies at the surface's start, laid backwards at its end.
    tRoadOpenCRG rec{};
    if (RoadGetOpenCRG(road, c->objId, &rec) == 0) {
        rec.zOffset = (back ? zEnd : zStart) - scale * v0;
        RoadSetOpenCRG(road, c->objId, &rec);
        free(rec.FName);
    }
    // The profile's own nodes beyond the surface follow its end; two nodes meet it.
    tRoadZProfilePriv &zp = link->zp[0];
    const double base = zp.absolute ? 0 : line->start[2];
    const double jump = zEnd - he;
    int kind = RNI_Linear;
    std::vector<int> nodes;
    for (int i = 0; i < zp.nodes.nElem; i++)
        if (const tRoadNode1DPriv *n = roadNode1DAt(&zp.nodes, i); n && n->objId >= 0) nodes.push_back(n->objId);
    for (int id : nodes) {
        tRoadNode1D n{};
        if (RoadGetNode1D(road, id, &n) != 0) continue;
        const double at = n.lonRef == RLR_Node1 || n.lonRef == RLR_LinkNode1 ? L - n.s : n.s;
        if (at <= s0 + Eps && n.kind != RNI_Cubic) kind = n.kind;
        if (at > s1 + Eps && !roadIsUnset(n.value) && std::fabs(jump) > Eps) {
            n.value += jump;
            RoadSetNode1D(road, id, &n);
        }
    }
    for (const double at : {s0, s1}) {
        tRoadNode1D n{at, (at == s0 ? zStart : zEnd) - base, 0, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node0,
                      kind};
        RoadAddNode1D(road, zp.objId, &n);
    }
}

void mergeCRGElevations(tRoadInst *road)
{
    const unsigned was = road->Mode;
    road->Mode = (road->Mode | 0x800u) & ~1u;
    bool any = false;
    forEachLink(road, [&](tRoadLinkRec *l) {
        bool first = true;
        for (int k = 0; k < l->nCRG; k++) {
            auto *c = static_cast<tRoadOpenCRGPriv *>(l->crg[k]);
            if (!c || roadUpdateOpenCRG(road, c) != 0 || c->dataMode != ROCRGDM_Elevation || !c->file) continue;
            if (first) roadUpdate(road, ROAD_nUpdPhases), first = false;
            mergeCRGElevation(road, l, c);
            roadUpdate(road, ROAD_nUpdPhases);
            any = true;
        }
    });
    road->Mode = was;
    if (any) roadUpdate(road, ROAD_nUpdPhases);
}

// ---- the chain ----

unsigned roadFileConvertSteps(int major, int minor)
{
    const auto upTo = [&](int m) { return major < m || (major == m && minor == 0); };
    unsigned steps = 0;
    if (upTo(7)) steps |= ROAD_CONV_70;
    if (major <= 7 || upTo(8)) steps |= ROAD_CONV_80;
    if (major <= 8 || upTo(9)) steps |= ROAD_CONV_90;
    if (major <= 10 || upTo(11)) steps |= ROAD_CONV_110;
    if (major <= 12 || upTo(13)) steps |= ROAD_CONV_130;
    return steps;
}

unsigned roadFileConvert(tRoadInst *road)
{
    const unsigned steps = roadFileConvertSteps(road->FileVersionMajor, road->FileVersionMinor);
    unsigned ran = 0;
    const auto step = [&](unsigned bit, const char *msg, void (*f)(tRoadInst *)) {
        if (!(steps & bit) && bit != ROAD_CONV_DJGRAD) return;
        if (msg) roadLog(road, 0, ROAD_MSG_DEBUG, msg);
        f(road);
        ran |= bit;
    };
    step(ROAD_CONV_70, "Convert 7.0 file ...", road70Compat);
    step(ROAD_CONV_80, "Convert 8.0 file ...", road80Compat);
    step(ROAD_CONV_90, "Convert 9.0 file ...", road90Compat);
    if (road->FileFlags & ROAD_FILE_DJGRADIENT) {
        step(ROAD_CONV_DJGRAD, nullptr, roadCompatCorrectDirectJunctionGradient);
        road->FileFlags &= ~unsigned(ROAD_FILE_DJGRADIENT);
    }
    step(ROAD_CONV_110, "Convert 11.0 file ...", road110Compat);
    road->Mode &= ~unsigned(ROAD_MODE_PEND110);
    step(ROAD_CONV_130, "Convert 13.0 file ...", road130Compat);
    road->Mode &= ~unsigned(ROAD_MODE_PEND130);
    dropDeprecatedJuncZ(road);
    // Junction connector paths of older files become junction links (a current file's stay).
    bool conPaths = (road->Mode & ROAD_MODE_CONPATHCONV) != 0;
    if (steps != 0)
        forEachJunction(road, [&](tRoadJunctionRec *j) { conPaths = conPaths || j->nConPaths > 0; });
    if (conPaths) {
        roadCompatConvertConPathsToJuncLinks(road);
        ran |= ROAD_CONV_CONPATHS;
    }
    road->Mode &= ~unsigned(ROAD_MODE_CONPATHCONV);
    if (ran & ~unsigned(ROAD_CONV_CONPATHS)) road->Mode |= ROAD_MODE_CONVERTED;
    return ran;
}

void roadCompatDropDeprecatedJunctionZ(tRoadInst *road)
{
    dropDeprecatedJuncZ(road);
}

void roadCompatSetDeprecatedJunctionZ(tRoadInst *road, int juncId, double z)
{
    if (!road || !roadJunctionOf(road, juncId)) return;
    for (tJuncZ &j : DeprecatedJuncZ)
        if (j.Road == road && j.JuncId == juncId) return void(j.Z = z);
    DeprecatedJuncZ.push_back({road, juncId, z});
}

// ---- 7.0 ----

void road70Compat(tRoadInst *road)
{
    roadLog(road, 0, ROAD_MSG_INFO, "Updating File - connect junction reference lines to ARPs");
    forEachJunction(road, [&](tRoadJunctionRec *j) {
        for (int id : junctionLines(road, j->objId)) {
            const tRoadRefLinePriv *line = roadRefLineGet(road, id);
            if (!line || (line->startRefId >= 0 && line->endRefId >= 0)) continue;
            const int a = line->startRefId >= 0 ? -1 : getJuncARPObjId(road, j, line->start, line->startDir, true);
            const int b = line->endRefId >= 0 ? -1 : getJuncARPObjId(road, j, line->end, line->endDir, false);
            if (a < 0 && b < 0) continue;
            tRoadRefLine rec{};
            if (RoadGetRefLine(road, id, &rec) != 0) continue;
            if (a >= 0) rec.startRefId = a;
            if (b >= 0) rec.endRefId = b;
            RoadSetRefLine(road, id, &rec);
        }
    });
    finish(road);
}

// ---- 8.0 ----

void road80Compat(tRoadInst *road)
{
    forEachLink(road, [&](tRoadLinkRec *l) {
        if (tRoadRefLinePriv *line = linkLine(road, l)) convertLineMarkers(road, line);
    });
    // Only the markers changed: their update is what the steps after need (a whole finish
    // here would cost a third of the read again).
    roadUpdate(road, ROAD_nUpdPhases);
    std::vector<int> mounts;
    int id = 0;
    for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++)
        if (e->Type == ROAD_OT_MOUNT) mounts.push_back(id);
    for (int m : mounts) convertMount(road, m);
    if (!mounts.empty()) roadUpdate(road, ROAD_nUpdPhases);
}

// ---- 9.0 ----

void road90Compat(tRoadInst *road)
{
    forEachLink(road, [&](tRoadLinkRec *l) {
        convertElevation(road, l);
        convertSlopeCamber(road, l, 1);
        convertSlopeCamber(road, l, 2);
    });
    // Junction lines whose reference objects are gone cannot be laid any more.
    std::vector<int> gone;
    forEachJunction(road, [&](tRoadJunctionRec *j) {
        for (int id : junctionLines(road, j->objId)) {
            const tRoadRefLinePriv *line = roadRefLineGet(road, id);
            const auto lost = [&](int ref) { return ref >= 0 && !roadGetObjEntry(road, ref); };
            if (line && (lost(line->startRefId) || lost(line->endRefId))) gone.push_back(id);
        }
    });
    for (int id : gone) RoadDeleteRefLine(road, id);
    roadUpdate(road, ROAD_nUpdPhases);
}

// ---- Direct junctions of library 10.0 ----

void roadCompatCorrectDirectJunctionGradient(tRoadInst *road)
{
    int nDirect = 0, nChanged = 0;
    forEachJunction(road, [&](tRoadJunctionRec *j) {
        if (j->type != RJT_Direct) return;
        nDirect++;
        const double h[2] = {j->cosAngle, j->sinAngle};
        const double mainAngle = j->mainArm1 ? j->mainArm1->angle : 0;
        const int nArms = j->nArms;
        int nWrong = 0;
        for (int i = 0; i < j->nArms; i++) {
            const tRoadJunctionArmPriv *a = j->arms ? j->arms[i] : nullptr;
            const tRoadLinkRec *l = a ? roadLinkOf(road, a->linkId) : nullptr;
            const tRoadRefLinePriv *line = l ? linkLine(road, const_cast<tRoadLinkRec *>(l)) : nullptr;
            if (!line) continue; // an arm without link has no sign to compare
            const double *d = a->linkNode == 0 ? line->startDir : line->endDir;
            const double sign = a->linkNode == 0 ? 1 : -1;
            const bool agrees = sign * (d[0] * h[0] + d[1] * h[1]) > 0;
            const bool expected = std::fabs(a->angle - mainAngle) <= Eps;
            if (agrees != expected) nWrong++;
        }
        if (nWrong == nArms) {
            tRoadJunction rec{};
            if (RoadGetJunction(road, j->objId, &rec) != 0) return;
            if (double *p = rec.hmParam) {
                for (int k : {2, 4, 6})
                    if (!roadIsUnset(p[k])) p[k] = -p[k];
                p[3] = -p[3];
                if (RoadSetJunction(road, j->objId, &rec) == 0) nChanged++;
            }
            RoadFreeObjectContent(road, ROAD_OT_JUNCTION, &rec);
        } else if (nWrong > 0) {
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                    "Reading file created by '10.0(.1)' - failed to determine correct sign for gradients "
                    "of direct junction %h:\nMismatch between number of junction arms (%d) and sign change "
                    "count (%d)",
                    j->objId, nArms, nWrong);
        }
    });
    roadLog(road, 0, ROAD_MSG_INFO,
            "Reading file created by '10.0(.1)' - changed unsuitable sign of gradients for %d of %d direct "
            "junctions",
            nChanged, nDirect);
    if (nChanged > 0) roadUpdate(road, ROAD_nUpdPhases);
}

// ---- 11.0 ----

void road110Compat(tRoadInst *road)
{
    // Outlines and markings laid through points on a junction line counted their lateral
    // position half.
    std::vector<int> doubled;
    forEachJunction(road, [&](tRoadJunctionRec *j) {
        for (int lineId : junctionLines(road, j->objId)) {
            const tRoadObjEntry *le = roadGetObjEntry(road, lineId);
            for (int i = 0; le && i < le->Children.Cap; i++)
                if (const tRoadObjEntry *c = le->Children.Entry[i];
                    c && (c->Type == ROAD_OT_ROADMARKING || c->Type == ROAD_OT_BUMP_RAISEDPROFILE))
                    doubled.push_back(c->Id);
        }
    });
    for (int id : doubled) {
        if (RoadGetObjectType(road, id) == ROAD_OT_ROADMARKING) {
            tRoadSensorObj rec{};
            if (RoadGetSensorObject(road, id, &rec) != 0) continue;
            tRoadSORoadMarking &m = rec.RoadMarking;
            if (m.mode == LK_PointList || m.mode == LK_Spline) {
                m.t *= 2;
                RoadSetSensorObject(road, id, &rec);
            }
            RoadFreeObjectContent(road, ROAD_OT_ROADMARKING, &rec);
        } else {
            tRoadBump rec{};
            if (RoadGetBump(road, id, &rec) != 0) continue;
            tRoadBumpRaisedProfile &b = rec.RaisedProfile;
            if (b.mode == 1 || b.mode == 2) {
                b.t *= 2;
                RoadSetBump(road, id, &rec);
            }
            RoadFreeObjectContent(road, ROAD_OT_BUMP_RAISEDPROFILE, &rec);
        }
    }
    const bool raised = islandHeights(road);
    if (!doubled.empty() || raised) roadUpdate(road, ROAD_nUpdPhases);
    mergeCRGElevations(road);
    roadCompatRemoveJunctionEntries(road);
}

// ---- 13.0 ----

void road130Compat(tRoadInst *road)
{
    stopDirections(road);
    junctionHeights(road);
    roadUpdate(road, ROAD_nUpdPhases);
}

// ---- support-point profiles of raised profiles ----

int roadCompatAdjustSupportPoint1DAtStartAndEnd(tRoadInst *road, int profileId, int bumpId)
{
    tRoadObjEntry *pe = roadGetObjEntry(road, profileId);
    tRoadBumpObj *b = roadBumpOf(roadGetObjEntry(road, bumpId));
    if (!pe || pe->Type != ROAD_OT_SP1DPROFILE || !pe->Record || !b) return -1;
    // The length the profile runs over: the outline's for an island, the s range otherwise (both
    // from the bump's update, which lays its line and outline before its profiles).
    const double length = b->k.raisedp.length;
    const auto *prof = static_cast<const tRoadSupportPoint1DProfilePriv *>(pe->Record);
    const int firstId = roadSupportPoint1DProfileGetCompletionPoint(&prof->points, ROAD_SP1D_START);
    const int lastId = roadSupportPoint1DProfileGetCompletionPoint(&prof->points, ROAD_SP1D_END);
    int changed = 0;
    for (int id : profilePoints(road, profileId)) {
        tRoadSupportPoint1D rec{};
        int dep = -1;
        if (RoadGetSupportPoint1D(road, id, &rec, &dep) != 0) continue;
        const bool atEnd = std::fabs(rec.offset - length) <= Eps;
        if ((std::fabs(rec.offset) <= Eps || atEnd) && roadIsUnset(rec.gradient)) {
            rec.gradient = 0;
            if (!atEnd || id == firstId || id == lastId) changed += RoadSetSupportPoint1D(road, id, &rec, dep) == 0;
        }
        if (!atEnd || id == firstId || id == lastId) continue;
        // A point at the far end of its measure lies on the start or end point: it hands over
        // what it defines and goes.
        const int target = rec.lonRef == RLR_Node1 ? firstId : rec.lonRef == RLR_Node0 ? lastId : -1;
        tRoadSupportPoint1D t{};
        int tDep = -1;
        if (target >= 0 && RoadGetSupportPoint1D(road, target, &t, &tDep) == 0) {
            if (target == lastId || !roadIsUnset(rec.value)) t.value = rec.value;
            t.gradient = rec.gradient, t.coef2 = rec.coef2, t.coef3 = rec.coef3, t.kind = rec.kind;
            RoadSetSupportPoint1D(road, target, &t, tDep);
            roadLog(road, 0, ROAD_MSG_INFO,
                    target == firstId
                        ? "Converting one-dimensional node profile - original point %d at start is replaced by point %d"
                        : "Converting one-dimensional node profile - original point %d at end is replaced by point %d",
                    id, target);
        }
        RoadDeleteSupportPoint1D(road, id);
        changed++;
    }
    return changed;
}
