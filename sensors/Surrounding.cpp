// Surrounding object sets: registration by the sensors of a carrier, the slots allocated once
// per test run, the first fill, the once-a-cycle update with its windows that shrink when a
// kind runs out of slots and grow back, and the thread copies. Simulation thread only; the
// update and the copy refresh allocate nothing and log only the one-time overflow warning.
#include "sensors/Surrounding.h"
#include "sensors/Surrounding_Internal.h"

#include "core/num/ObjectId.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "road/core/Road.h"
#include "road/core/RoadMaterial.h"
#include "road/core/RoadMemory.h"
#include "road/core/RoadObject.h"
#include "road/objects/RoadPCC.h"
#include "road/objects/RoadSensorObject.h"
#include "road/network/RoadPath.h"
#include "sensors/BdyFrame.h"
#include "traffic/Traffic.h"
#include "traffic/TrfLight.h"
#include "vehicle/records/DriverRecords.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

// One entry per carrier key. growSets moves the array with realloc, so a tSurrounding pointer
// returned by a registration holds only until the next growth, while the index stays valid.
// SurroundingCountMax is the number of allocated entries, SurroundingCount the number in use.
tSurrounding *Surrounding = nullptr;
int SurroundingCount = 0;
int SurroundingCountMax = 0;

namespace {

constexpr const char *ModName = "Surrounding";
constexpr int InitialSets = 8;
constexpr double RangeMargin = 20.0; // added to the requested range [m]
constexpr double RescanMove = 0.2;   // movement that triggers a scan of the static kinds [m]
// Half of ShrinkStep: a window that overflowed needs two growing updates to regain what it lost,
// for example 100 m, 99 m, 99.5 m, 100 m.
constexpr double GrowStep = 0.5;     // window growth per update at light use [m]
constexpr double ShrinkStep = 1.0;   // window shrink per overflow [m]
constexpr double MinRange = 0.1;     // [m]
constexpr double LightUse = 0.9;     // share of slots up to which a window grows
constexpr double SameBox = 0.01;     // centres nearer than this in x, y, z: one repeated object [m]

// Road curve types by selection bit 0..14; 0 for bits without a type of their own.
constexpr int CurveTypeOfBit[15] = {ROAD_PCC_CENTERLINE,   ROAD_PCC_PATH,    ROAD_PCC_LANEBOUNDARY,
                                    ROAD_PCC_ROADBOUNDARY, ROAD_PCC_MARKING, ROAD_PCC_MARKING,
                                    ROAD_PCC_MARKING,      ROAD_PCC_MARKING, ROAD_PCC_MARKING,
                                    ROAD_PCC_MARKING,      ROAD_PCC_MARKING, ROAD_PCC_MARKING,
                                    ROAD_PCC_BARRIER,      ROAD_PCC_BARRIER, ROAD_PCC_BARRIER};
// Lane type code accepted by bit k of the high half of the selection.
constexpr int LaneTypeOfBit[13] = {0, 4, 5, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20};
// Bits 0, 1 and 3 to 12 are set. A selection of 1 << 34 (lane bit 2) therefore gets no lane slots,
// yet bit 2 together with another lane bit does let lane type 5 pass in check_SurLaneMask.
constexpr uint64_t LaneSelAny = 0x1ffb; // bit 2 alone selects no lanes

// Sensor-object classes of the four road-object selections.
constexpr int SOClassA = ROAD_SOEVAL_TRFLIGHT, SOClassB = ROAD_SOEVAL_MOUNT, SOClassC = 0x6e0,
              SOClassD = ROAD_SOEVAL_TRFSIGN;

// Line class of a road marking by its line type 1..12.
constexpr int MarkingClass[12] = {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 2, 14};
// Taken for line types outside 1..12. The table above is indexed by type minus 1: type 1 gives
// class 4, type 11 gives 2 and type 12 gives 14.
constexpr int MarkingOtherClass = 19;
// Line class of a barrier by its kind 1..7 (kind 0 keeps the class).
constexpr int BarrierClass[7] = {14, 15, 16, 17, 17, 18, 18};

// Objects of these box kinds carry a road position and a root object.
enum { SOCat_Mount = 10, SOCat_TrfSign = 11, SOCat_TrfLight = 12 };

// Resized by growSets to the same capacity as the public array, so entries behind SurroundingCount
// exist but are unused.
std::vector<tSurroundingPriv> surrounding; // same index as Surrounding
int shrinkWarningPrinted = 0;

// ---- selections ----

int curveTypesOf(uint64_t sel)
{
    // Several bits share a type: 4 to 11 all give ROAD_PCC_MARKING and 12 to 14 ROAD_PCC_BARRIER,
    // so sel = 0x30 yields just ROAD_PCC_MARKING. Bits from 15 up, the lane bits among them, are
    // ignored.
    int types = 0;
    for (int b = 0; b < 15; b++)
        if (sel & (uint64_t(1) << b)) types |= CurveTypeOfBit[b];
    return types;
}
bool lanesSelected(uint64_t sel)
{
    return ((sel >> 32) & LaneSelAny) != 0;
}
bool roadObjsSelected(const tSurroundingCfg &s)
{
    return s.RoadObjSelA || s.RoadObjSelB || s.RoadObjSelC || s.RoadObjSelD;
}
int soClassMask(const tSurroundingCfg &s)
{
    return (s.RoadObjSelA ? SOClassA : 0) | (s.RoadObjSelB ? SOClassB : 0) |
           (s.RoadObjSelC ? SOClassC : 0) | (s.RoadObjSelD ? SOClassD : 0);
}
// Capacity of each kind as the selections ask.
void capacitiesOf(const tSurroundingCfg &s, int cap[SurSeg_n])
{
    // Capacity 0 is the later steps' switch for a kind nobody selected: it gets no slots, no
    // candidate list and no insertion. The vehicle count is clamped so that a negative one cannot
    // become a negative capacity.
    const int nVhcl = Traffic_GetNVehicle_max();
    cap[SurSeg_Traffic] = (s.TrafficSel & 1) ? std::max(nVhcl, 0) : 0;
    cap[SurSeg_RoadObj] = roadObjsSelected(s) ? Surrounding_nRoadObjMax : 0;
    cap[SurSeg_Curve] = curveTypesOf(s.CurveLaneSel) ? Surrounding_nCurveMax : 0;
    cap[SurSeg_Lane] = lanesSelected(s.CurveLaneSel) ? Surrounding_nLaneMax : 0;
    cap[SurSeg_LinkJunc] = (s.LinkJuncSel & 3) ? Surrounding_nLinkJuncMax : 0;
}

constexpr tSurroundingKind KindOfSeg[SurSeg_n] = {SurKind_Traffic, SurKind_RoadObj, SurKind_Curve,
                                                  SurKind_Lane, SurKind_LinkJunc};

// ---- geometry ----

struct tWindow {
    double x, y, r; // centre and half-width [m]
    // Strict, unlike meets: with x = 100 and r = 50 a point at 150 is outside, while a box
    // beginning at 150 still meets the window. Height plays no part in either test.
    bool holds(double px, double py) const
    {
        return std::fabs(px - x) < r && std::fabs(py - y) < r;
    }
    // A box holds its smallest x, y, z in 0..2 and its largest in 3..5, the layout mergeBox also
    // works on. The test negates the four ways of lying wholly to one side.
    bool meets(const double *box) const
    {
        return !(box[3] < x - r) && !(box[0] > x + r) && !(box[4] < y - r) && !(box[1] > y + r);
    }
    // The square as four corners, counter-clockwise from the smallest x and y. nMax must not
    // exceed the number of pointers the caller has room for in its result array.
    tRoadAreaQuery query(int nMax) const
    {
        tRoadAreaQuery q{};
        q.xy[0] = x, q.xy[1] = y;
        const double c[4][2] = {{x - r, y - r}, {x + r, y - r}, {x + r, y + r}, {x - r, y + r}};
        for (int k = 0; k < 4; k++) q.pts[k][0] = c[k][0], q.pts[k][1] = c[k][1];
        q.nPts = 4;
        q.nMax = nMax;
        return q;
    }
};

void mergeBox(double *into, const double *box)
{
    for (int k = 0; k < 3; k++) {
        into[k] = std::min(into[k], box[k]);
        into[k + 3] = std::max(into[k + 3], box[k + 3]);
    }
}

// One face of a box: centre edge P, direction d2 with half-length h, direction d1 with length w.
void setFace(tEnvelopeArea &f, int i, const double P[3], const double d1[3], double w,
             const double d2[3], double h, const double n[3])
{
    f.Index = i;
    for (int k = 0; k < 3; k++) f.P[k] = P[k], f.D1[k] = d1[k], f.D2[k] = d2[k], f.Normal[k] = n[k];
    f.Extent = w;
    f.HalfExtent = h;
    // The corners are derived from P, D1, D2 and both extents, so this call has to follow all the
    // assignments above.
    getAreaEdgePoints(&f);
}

// The six faces of a box of full extents ext along the axes ax (x, y, z) round centre c.
void boxFaces(tEnvelopeArea faces[6], const double c[3], const double ax[3][3], const double ext[3])
{
    // The faces come in the order +x, -x, +y, -y, top, bottom. For ext = (4, 2, 1.5) face 0 has P
    // = c + 2 x - 0.75 z, runs 1.5 upward and 1 to either side along y; face 4 has P = c + 0.75 z
    // - 2 x, runs 4 forward and 1 to either side.
    const double L = ext[0], W = ext[1], H = ext[2];
    int i = 0;
    for (int a = 0; a < 2; a++) // the faces across x and across y stand on their bottom edge
        for (int sgn : {1, -1}) {
            // 1 - a names the other horizontal axis, which is why x and y can share this loop but
            // top and bottom need their own.
            const double *nrm = ax[a], *side = ax[1 - a], *up = ax[2];
            const double half = ext[a] / 2, hw = ext[1 - a] / 2;
            double P[3], n[3], s[3];
            for (int k = 0; k < 3; k++) {
                P[k] = c[k] + sgn * half * nrm[k] - H / 2 * up[k];
                n[k] = sgn * nrm[k];
                s[k] = side[k];
            }
            setFace(faces[i], i, P, up, H, s, hw, n);
            i++;
        }
    for (int sgn : {1, -1}) { // top and bottom from their rear edge
        double P[3], n[3];
        for (int k = 0; k < 3; k++) {
            P[k] = c[k] + sgn * H / 2 * ax[2][k] - L / 2 * ax[0][k];
            n[k] = sgn * ax[2][k];
        }
        setFace(faces[i], i, P, ax[0], L, ax[1], W / 2, n);
        i++;
    }
}

// ---- items ----

void clearItem(tSurroundingObj &o)
{
    // Index and Kind belong to the slot, not to the object in it, and survive the wipe. ObjId has
    // to become -1 afterwards: the passes take any id from 0 up as occupied, so the 0 left by
    // memset would look like a held object.
    const int index = o.Index, kind = o.Kind;
    std::memset(static_cast<void *>(&o), 0, sizeof o);
    o.Index = index;
    o.Kind = kind;
    o.ObjId = -1;
}

// Common first step of the fill functions. CreationNo counts up within the set, so an object that
// leaves and returns gets a new number and can be told from its earlier stay. objId has to be 0 or
// more, else the slot would still count as free.
void startItem(tSurroundingPriv &p, tSurroundingObj &o, int objId, int cls, int type)
{
    clearItem(o);
    o.ObjId = objId;
    o.CreationNo = p.CreationNo++;
    o.InRange = 1;
    o.Inserted = 1;
    o.Class = cls;
    o.Type = type;
    o.ObjKind = Gen_ObjId2Type(objId);
    o.RCSClass = -1;
}

// Road position of a point through the set's handle; false when it finds none.
bool roadPosOf(tRoadEvalHdl re, const double xyz[3], const double dir[2], double *s, double *t)
{
    // Without a road there is no handle. On failure *s and *t are not written, so a kept traffic
    // item holds its last road position with RoadValid 0.
    if (re == nullptr) return false;
    const tRoadGeoEvalIn in{xyz[0], xyz[1], xyz[2], dir ? dir[0] : 0, dir ? dir[1] : 0};
    tRoadGeoEvalExtRes res;
    if (RoadGeoEvalExt(re, nullptr, &in, &res) != 0) return false;
    *s = res.s;
    *t = res.t;
    return true;
}

} // namespace

void getAreaEdgePoints(tEnvelopeArea *f)
{
    // a and b are the ends of the edge through P, and w leads to the opposite edge. With P = 0,
    // HalfExtent 1 along y and Extent 2 along z the corners are (0, 1, 2), (0, 1, 0), (0, -1, 0),
    // (0, -1, 2), one closed round.
    for (int k = 0; k < 3; k++) {
        const double a = f->P[k] - f->HalfExtent * f->D2[k], b = f->P[k] + f->HalfExtent * f->D2[k];
        const double w = f->Extent * f->D1[k];
        f->K[0][k] = b + w;
        f->K[1][k] = b;
        f->K[2][k] = a;
        f->K[3][k] = a + w;
    }
}

// Lane bit k is bit 32 + k of the mask: lane type 10 is accepted through k = 3, that is 1 << 35. A
// lane type missing from the table is never selected.
int check_SurLaneMask(uint64_t mask, int laneType)
{
    for (int b = 0; b < 13; b++)
        if ((mask & (uint64_t(1) << (32 + b))) && LaneTypeOfBit[b] == laneType) return 1;
    return 0;
}

namespace {

// Runs for a new item and again in each update for a kept one, so whatever changes with the motion
// is copied here. Id, class and creation number stay as startItem set them.
void updateTrafficObjParam(tSurroundingObj &o, const tTrafficObj *obj, tRoadEvalHdl re)
{
    tSurTrafficItem &t = o.Traffic;
    t.TrfKind = obj->ObjectKind;
    t.MotionKind = obj->MotionKind;
    o.RCSClass = obj->RCSClass;
    t.DetectMask = obj->DetectMask;
    t.Length = obj->Length, t.Width = obj->Width, t.Height = obj->Height;
    std::memcpy(t.t_0, obj->t_0, sizeof t.t_0);
    std::memcpy(t.Rot, obj->RotMat, sizeof t.Rot);
    std::memcpy(t.v_0, obj->v_0, sizeof t.v_0);
    std::memcpy(t.a_0, obj->a_0, sizeof t.a_0);
    std::memcpy(t.omega_0, obj->omega_0, sizeof t.omega_0);
    const tEnvelope &env = obj->Envelope;
    // A contour stays in the object's own frame and is turned into faces on demand by
    // Surrounding_GetBBoxArea; a six-sided box has its faces placed below. Contour and b.Env refer
    // to areas of the traffic object, which must not be freed with the item; the thread copies
    // carry the same pointers.
    const bool contour = env.Kind == Envelope_Contour && env.Areas != nullptr;
    t.nContour = contour ? env.nAreas : 0;
    t.Contour = contour ? env.Areas : nullptr;
    tSurroundingBBoxArea &b = t.BBox;
    std::memcpy(b.Pos, obj->t_0, sizeof b.Pos);
    std::memcpy(b.Rot, obj->RotMat, sizeof b.Rot);
    b.Env = env;
    b.Mode = contour ? SurBBox_Envelope : SurBBox_Faces;
    // The traffic places the faces in Fr0 every cycle; where it has none they are placed here.
    if (!contour && env.nAreas == 6 && obj->EnvelopeGlobal != nullptr)
        std::memcpy(b.Faces, obj->EnvelopeGlobal, sizeof b.Faces);
    else if (!contour && env.Areas != nullptr && env.nAreas == 6)
        Envelope_Calc(&env, b.Faces, obj->RotMat, obj->t_0);
    double dir[2] = {obj->v_0[0], obj->v_0[1]};
    t.RoadValid = roadPosOf(re, obj->t_0, dir, &t.sRoad, &t.tRoad) ? 1 : 0;
    t.LaneId = obj->Lane.Act.LaneId >= 0 ? obj->Lane.Act.LaneId : obj->LaneId;
}

void fillRoadObj(tSurroundingPriv &p, tSurroundingObj &o, const tRoadSOBox &box)
{
    startItem(p, o, box.objId, 0, box.kind);
    tSurRoadObjItem &r = o.RoadObj;
    r.Category = box.kind;
    for (int k = 0; k < 3; k++) {
        r.Centre[k] = box.centre[k];
        r.Ext[k] = box.ext[k];
        r.xAxis[k] = box.xAxis[k];
        r.yAxis[k] = box.yAxis[k];
    }
    // The third axis is x cross y, which completes a right-handed frame: (1, 0, 0) and (0, 1, 0)
    // give (0, 0, 1).
    r.zAxis[0] = r.xAxis[1] * r.yAxis[2] - r.xAxis[2] * r.yAxis[1];
    r.zAxis[1] = r.xAxis[2] * r.yAxis[0] - r.xAxis[0] * r.yAxis[2];
    r.zAxis[2] = r.xAxis[0] * r.yAxis[1] - r.xAxis[1] * r.yAxis[0];
    // startItem left zeros, and 0 could pass for an id or a light state, so "none" is written as
    // -1.
    r.RootId = r.ParentId = r.CtrlId = r.LightState = -1;
    r.Value[0] = 1.0;
    const double ax[3][3] = {{r.xAxis[0], r.xAxis[1], r.xAxis[2]},
                             {r.yAxis[0], r.yAxis[1], r.yAxis[2]},
                             {r.zAxis[0], r.zAxis[1], r.zAxis[2]}};
    tSurroundingBBoxArea &b = r.BBox;
    std::memcpy(b.Pos, r.Centre, sizeof b.Pos);
    // ax holds the axes as rows, as boxFaces takes them, while Rot holds them as columns, hence
    // the swapped indices.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) b.Rot[3 * i + j] = ax[j][i];
    b.Mode = SurBBox_Faces;
    boxFaces(b.Faces, r.Centre, ax, r.Ext);

    tRoadInst *road = Env.Road;
    // For signs and lights the parent object serves as the root too. Any other kind is its own
    // root and keeps ParentId -1.
    if (box.kind == SOCat_TrfSign || box.kind == SOCat_TrfLight) {
        r.ParentId = RoadGetParentObjectId(road, box.objId, nullptr);
        r.RootId = r.ParentId;
    } else {
        r.RootId = box.objId;
    }
    if (box.kind == SOCat_TrfLight) {
        tRoadSensorObj rec;
        if (RoadGetSensorObject(road, box.objId, &rec) == 0) {
            // Kept in the item so that refreshLightStates can follow the light later without
            // reading the road's record again.
            r.CtrlId = rec.TrfLight.ctrlId;
            const int i = TrfLight_Object_LookupByObjId(r.CtrlId);
            r.LightState = i >= 0 ? (int)TrfLight.Obj[i].State : -1;
        }
    }
    r.RoadValid = roadPosOf(p.RE, r.Centre, nullptr, &r.sRoad, &r.tRoad) ? 1 : 0;
}

// ci was worked out by curveInfoOf at allocation, so no road record is read during the cycle. The
// item refers to the road's curve and does not own it.
void fillCurve(tSurroundingPriv &p, tSurroundingObj &o, const tSurCurveInfo &ci)
{
    const tRoadPCC *c = ci.Curve;
    startItem(p, o, c->id, ci.LineClass, -1);
    tSurCurveItem &k = o.Curve;
    k.Curve = c;
    k.CurveType = c->kind;
    k.Width = ci.Width;
    k.Dash[0] = ci.Dash[0], k.Dash[1] = ci.Dash[1];
    for (int j = 0; j < 3; j++) k.Colour[j] = ci.Colour[j];
    // Neighbours beyond the item's room are dropped. A null neighbour keeps its place in the list
    // as -1, so the counts still match the ids.
    k.nPre = std::min(c->nPre, int(Surrounding_nNeighbourIds));
    k.nSuc = std::min(c->nSuc, int(Surrounding_nNeighbourIds));
    for (int i = 0; i < k.nPre; i++) k.PreIds[i] = c->pre[i] ? c->pre[i]->id : -1;
    for (int i = 0; i < k.nSuc; i++) k.SucIds[i] = c->suc[i] ? c->suc[i]->id : -1;
    std::memcpy(k.BBox, c->bbox, sizeof k.BBox);
}

// The neighbour paths' carriers (links and junctions), at most the item's room.
int pathNeighbours(const tRoadPathIOList &l, int *ids)
{
    // n advances for an entry without a path as well, which is stored as -1, so position i of ids
    // belongs to entry i of the list.
    int n = 0;
    for (int i = 0; i < l.count && n < Surrounding_nNeighbourIds; i++)
        ids[n++] = l.entries[i].path ? l.entries[i].path->rootObjId : -1;
    return n;
}

void fillLane(tSurroundingPriv &p, tSurroundingObj &o, const tSurLaneCand &c)
{
    const tRoadLaneTopologySection &s = *c.Sec;
    // A lane record is read by position: 0 the lane's id, 1 its path's id, 2 the lane type, 3 the
    // attribute.
    const int *lane = s.lanes[c.Side][c.iLane];
    startItem(p, o, c.LaneId, lane[2], s.speedType);
    tSurLaneItem &l = o.Lane;
    l.LaneKind = lane[2];
    l.LaneAttr = lane[3];
    std::memcpy(l.BBox, s.box, sizeof l.BBox);
    l.PathId = lane[1];
    l.NextToRef = c.iLane == 0 ? 1 : 0;
    // Seen along the reference line: the left side's lanes have their right neighbour inward,
    // the right side's outward; across the line the innermost lanes neighbour each other.
    const int other = 1 - c.Side;
    // With three lanes on side 0, lane 1 has lane 0 inward and lane 2 outward, so RightId is lane
    // 0 and LeftId lane 2. Lane 0 takes the other side's innermost lane as its inward neighbour,
    // or -1 when that side has none.
    const int inward = c.iLane > 0 ? s.lanes[c.Side][c.iLane - 1][0]
                                   : (s.nLanes[other] > 0 ? s.lanes[other][0][0] : -1);
    const int outward = c.iLane + 1 < s.nLanes[c.Side] ? s.lanes[c.Side][c.iLane + 1][0] : -1;
    l.RightId = c.Side == 0 ? inward : outward;
    l.LeftId = c.Side == 0 ? outward : inward;
    const tRoadPath *path = l.PathId >= 0 ? RoadGetRoadPathByObjId(Env.Road, l.PathId) : nullptr;
    if (path != nullptr) {
        l.nPre = pathNeighbours(path->inList, l.PreIds);
        l.nSuc = pathNeighbours(path->outList, l.SucIds);
        // Right and left trade places for a path that runs against the reference line. When no
        // path is found, the ids stay as seen along the reference line and both neighbour counts
        // stay 0.
        if (path->dirOnRef < 0) std::swap(l.RightId, l.LeftId);
    }
}

void fillLinkJunc(tSurroundingPriv &p, tSurroundingObj &o, const tSurLinkCand &c)
{
    startItem(p, o, c.ObjId, 0, c.SpeedType);
    o.LinkJunc.ObjType = c.ObjType;
    std::memcpy(o.LinkJunc.BBox, c.BBox, sizeof c.BBox);
    // The wiped record would show junction 0, so a link is marked with -1; for a junction the
    // record is then requested from the road.
    o.LinkJunc.Junc.juncId = -1;
    if (c.ObjType == ROAD_OT_JUNCTION)
        RoadObjIdGetInfo(Env.Road, c.ObjId, ROAD_OT_JUNCTION, &o.LinkJunc.Junc);
}

// ---- windows and the keep-or-clear passes ----

// Before a kind's pass: its last used index is found anew; a lightly used window grows.
void adaptRange(tSurroundingPriv &p, tSurrounding &s, int seg)
{
    // keepOrClear writes LastUsed anew, so the two belong together and in this order. Overflow
    // still tells how the kind's last insertion ended. With 100 slots, 90 in use lets the window
    // grow by 0.5 m up to ReqRange, 91 does not.
    s.LastUsed[seg] = -1;
    if (p.Cap[seg] == 0) return;
    if (!p.Overflow[seg] && double(s.InUse[seg]) / p.Cap[seg] <= LightUse)
        p.Range[seg] = std::min(p.ReqRange, p.Range[seg] + GrowStep);
}

// Walks the held items of a kind; keep(item) says whether it stays.
template <class F>
void keepOrClear(tSurrounding &s, int seg, int cap, F keep)
{
    tSurroundingObj *items = s.Seg[seg];
    // Taken before the walk because InUse drops with each cleared item; the walk can stop once
    // that many held items were seen. Items are not moved together: an object keeps its slot as
    // long as it stays, and the gaps are filled by insert.
    const int inUse = s.InUse[seg];
    for (int i = 0, seen = 0; i < cap && seen < inUse; i++) {
        tSurroundingObj &o = items[i];
        if (o.ObjId < 0) continue;
        seen++;
        if (keep(o)) {
            o.InRange = 1;
            s.LastUsed[seg] = i;
        } else {
            clearItem(o);
            s.InUse[seg]--;
        }
    }
}

// The ego vehicle and its trailers hold no traffic number, which the visibility test asks for:
// they are seen while active. A hidden traffic object is not taken at all, else it would enter
// at every insertion and leave at the next update, a new item every cycle.
bool visible(const tTrafficObj *obj)
{
    return obj->ObjId < ObjId_TrafficBase ? obj->State != TrfState_Inactive
                                          : trafficObj_IsVisible(obj) != 0;
}

// The road handle of a traffic slot: each slot keeps its own, so that the search starts where
// its object was in the last cycle.
tRoadEvalHdl trafficRE(const tSurroundingPriv &p, const tSurrounding &s, const tSurroundingObj &o)
{
    // o has to lie in this set's traffic segment, since its offset there selects the handle. p.RE
    // serves when the slot has no handle of its own, as when no road was loaded at allocation.
    const size_t i = size_t(&o - s.Seg[SurSeg_Traffic]);
    return i < p.TrfRE.size() ? p.TrfRE[i] : p.RE;
}

void keepTraffic(tSurroundingPriv &p, tSurrounding &s, const tWindow &w)
{
    keepOrClear(s, SurSeg_Traffic, p.Cap[SurSeg_Traffic], [&](tSurroundingObj &o) {
        // Looked up by id in each update instead of keeping a pointer to the object in the item: a
        // null answer simply frees the slot.
        const tTrafficObj *obj = Traffic_GetVehicle_ByObjId(o.ObjId);
        if (obj == nullptr || !w.holds(obj->t_0[0], obj->t_0[1]) || !visible(obj)) return false;
        updateTrafficObjParam(o, obj, trafficRE(p, s, o));
        return true;
    });
}

// Other road objects are checked after the carrier has moved, but a light also switches while the
// carrier stands in front of it, so the states are read in each update. A light with an unknown
// controller has CtrlId -1 and is passed over.
void refreshLightStates(tSurroundingPriv &p, tSurrounding &s)
{
    tSurroundingObj *items = s.Seg[SurSeg_RoadObj];
    for (int i = 0, seen = 0; i < p.Cap[SurSeg_RoadObj] && seen < s.InUse[SurSeg_RoadObj]; i++) {
        tSurRoadObjItem &r = items[i].RoadObj;
        if (items[i].ObjId < 0) continue;
        seen++;
        if (r.Category != SOCat_TrfLight || r.CtrlId < 0) continue;
        const int k = TrfLight_Object_LookupByObjId(r.CtrlId);
        r.LightState = k >= 0 ? (int)TrfLight.Obj[k].State : -1;
    }
}

// ---- the insertion step ----

// One slot more than is free: the kind's window shrinks, with the one warning of the run.
void overflow(tSurroundingPriv &p, int seg)
{
    // The insertion step returns right after this and drops its whole candidate list, so an
    // overflowing kind gains nothing in this round instead of an arbitrary part. The smaller
    // window lets the next pass clear distant items, 100 m becoming 99 m and so on down to
    // MinRange, and the flag stops adaptRange from growing it again at once.
    p.Range[seg] = std::max(MinRange, p.Range[seg] - ShrinkStep);
    p.Overflow[seg] = 1;
    if (!shrinkWarningPrinted) {
        shrinkWarningPrinted = 1;
        LogWarnF(EC_Sim,
                 "%s: Too many objects in range. Distant objects might not be visible to sensors",
                 ModName);
    }
}

// Puts n new items into the first free slots of the kind; fill(slot, k) writes the k-th.
template <class F>
void insert(tSurrounding &s, int seg, int cap, int n, F fill)
{
    // Callers pass no more items than there are free slots, so each finds a place. Filling from
    // the lowest slot keeps LastUsed small, which bounds the walk in heldIds and the size of the
    // copy refresh.
    tSurroundingObj *items = s.Seg[seg];
    for (int i = 0, k = 0; i < cap && k < n; i++) {
        if (items[i].ObjId >= 0) continue;
        fill(items[i], k++);
        s.InUse[seg]++;
        s.LastUsed[seg] = std::max(s.LastUsed[seg], i);
    }
}

// The sorted ids held in a kind's segment, into p.HeldIds.
void heldIds(tSurroundingPriv &p, const tSurrounding &s, int seg)
{
    // Needs a current LastUsed, so the keep-or-clear pass has to come first in an update. The one
    // list is rebuilt for each kind; clear keeps the room reserved at allocation, which is sized
    // for the largest kind that uses it.
    p.HeldIds.clear();
    const tSurroundingObj *items = s.Seg[seg];
    for (int i = 0; i <= s.LastUsed[seg]; i++)
        if (items[i].ObjId >= 0) p.HeldIds.push_back(items[i].ObjId);
    std::sort(p.HeldIds.begin(), p.HeldIds.end());
}
bool isHeld(const tSurroundingPriv &p, int id)
{
    return std::binary_search(p.HeldIds.begin(), p.HeldIds.end(), id);
}

void insertTraffic(tSurroundingPriv &p, tSurrounding &s, const tWindow &w)
{
    // Candidates are collected first and slots touched only once all of them are known to fit.
    // Objects already held were refreshed by keepTraffic and are left out here.
    const int seg = SurSeg_Traffic, free = p.Cap[seg] - s.InUse[seg];
    int nList = 0;
    tTrafficObj **list = Traffic_GetVehicleList(nullptr, &nList);
    if (list == nullptr) return;
    heldIds(p, s, seg);
    p.TrfCand.clear();
    for (int i = 0; i < nList; i++) {
        tTrafficObj *obj = list[i];
        if (obj == nullptr) continue;
        if (obj->State != TrfState_Moving && obj->State != TrfState_Static &&
            obj->State != TrfState_FreeMotion)
            continue;
        if (!w.holds(obj->t_0[0], obj->t_0[1]) || !visible(obj) || isHeld(p, obj->ObjId)) continue;
        // With 10 slots and 7 held, free is 3: three newcomers are listed and the fourth causes
        // the overflow.
        if ((int)p.TrfCand.size() >= free) return overflow(p, seg);
        p.TrfCand.push_back(obj);
    }
    insert(s, seg, p.Cap[seg], (int)p.TrfCand.size(), [&](tSurroundingObj &o, int k) {
        startItem(p, o, p.TrfCand[k]->ObjId, 3, -1);
        updateTrafficObjParam(o, p.TrfCand[k], trafficRE(p, s, o));
    });
}

// Order by id, then by x, so that insertRoadObjs can jump to the first held box of an id near a
// given x. Sorting and searching have to use this same order.
bool heldBoxLess(const tSurHeldBox &a, const tSurHeldBox &b)
{
    return a.ObjId != b.ObjId ? a.ObjId < b.ObjId : a.Centre[0] < b.Centre[0];
}

void insertRoadObjs(tSurroundingPriv &p, tSurrounding &s, const tWindow &w)
{
    const int seg = SurSeg_RoadObj, free = p.Cap[seg] - s.InUse[seg];
    if (p.SOEval == nullptr) return;
    // Objects repeated along the road share their id: a held one is the same id at the same place.
    p.SOHeld.clear();
    const tSurroundingObj *items = s.Seg[seg];
    for (int i = 0; i <= s.LastUsed[seg]; i++)
        if (items[i].ObjId >= 0) {
            const double *c = items[i].RoadObj.Centre;
            p.SOHeld.push_back({items[i].ObjId, {c[0], c[1], c[2]}});
        }
    std::sort(p.SOHeld.begin(), p.SOHeld.end(), heldBoxLess);
    // SOCand has one pointer more than the kind has slots. Were it equal in size, a full answer
    // could not show that one object too many lies in the window.
    const tRoadAreaQuery q = w.query((int)p.SOCand.size());
    const int n = RoadGetSensorObjs(p.SOEval, &q, p.SOCand.data());
    p.SONew.clear();
    for (int k = 0; k < n; k++) {
        const tRoadSOBox *b = p.SOCand[k];
        if (!w.holds(b->centre[0], b->centre[1])) continue; // the evaluator takes the border too
        // The search begins at x - 0.01 and ends beyond x + 0.01: for a box of id 7 at x = 100,
        // the held boxes of id 7 from 99.99 to 100.01 are compared in y and z. The same id 5 m
        // further along counts as another object and gets a slot of its own.
        const tSurHeldBox lo{b->objId, {b->centre[0] - SameBox, 0, 0}};
        bool held = false;
        for (auto it = std::lower_bound(p.SOHeld.begin(), p.SOHeld.end(), lo, heldBoxLess);
             !held && it != p.SOHeld.end() && it->ObjId == b->objId &&
             it->Centre[0] <= b->centre[0] + SameBox;
             ++it)
            held = std::fabs(it->Centre[1] - b->centre[1]) < SameBox &&
                   std::fabs(it->Centre[2] - b->centre[2]) < SameBox;
        if (held) continue;
        if ((int)p.SONew.size() >= free) return overflow(p, seg);
        p.SONew.push_back(b);
    }
    insert(s, seg, p.Cap[seg], (int)p.SONew.size(),
           [&](tSurroundingObj &o, int k) { fillRoadObj(p, o, *p.SONew[k]); });
}

void insertCurves(tSurroundingPriv &p, tSurrounding &s, const tWindow &w)
{
    const int seg = SurSeg_Curve, free = p.Cap[seg] - s.InUse[seg];
    // p.Curves lists the road's curves of every type, including those built for other sets, so the
    // types of this set are tested again. A curve is judged by its bounding box and can be held
    // although no point of it lies in the window.
    const int types = curveTypesOf(p.Sel.CurveLaneSel);
    heldIds(p, s, seg);
    p.CurveCand.clear();
    for (int i = 0; i < (int)p.Curves.size(); i++) {
        const tRoadPCC *c = p.Curves[i].Curve;
        if (!(c->kind & types) || !w.meets(c->bbox) || isHeld(p, c->id)) continue;
        if ((int)p.CurveCand.size() >= free) return overflow(p, seg);
        p.CurveCand.push_back(i);
    }
    insert(s, seg, p.Cap[seg], (int)p.CurveCand.size(),
           [&](tSurroundingObj &o, int k) { fillCurve(p, o, p.Curves[p.CurveCand[k]]); });
}

// The lane-section pieces in the window, into p.Sections; their number.
int sectionsIn(tSurroundingPriv &p, const tWindow &w)
{
    if (p.LTEval == nullptr) return 0;
    // Lanes and links share p.Sections, and each call overwrites it with the answer for that
    // kind's own window. What a step takes from the sections has to be used up before the next
    // call, as insertLanes does by filling its items before insertLinksJuncs searches.
    const tRoadAreaQuery q = w.query((int)p.Sections.size());
    return RoadGetLaneTopologySections(p.LTEval, &q, p.Sections.data());
}

void insertLanes(tSurroundingPriv &p, tSurrounding &s, const tWindow &w)
{
    const int seg = SurSeg_Lane, free = p.Cap[seg] - s.InUse[seg];
    const int nSec = sectionsIn(p, w);
    heldIds(p, s, seg);
    p.LaneCand.clear();
    for (int k = 0; k < nSec; k++) {
        const tRoadLaneTopologySection *sec = p.Sections[k];
        for (int side = 0; side < 2; side++)
            for (int i = 0; i < sec->nLanes[side]; i++) {
                const int id = sec->lanes[side][i][0];
                if (!check_SurLaneMask(p.Sel.CurveLaneSel, sec->lanes[side][i][2]) || isHeld(p, id))
                    continue;
                // A lane may appear in several section pieces of one answer. The first piece gives
                // the item its record and box; later ones are skipped here, because isHeld knows
                // just the lanes held before this step.
                bool taken = false;
                for (const tSurLaneCand &c : p.LaneCand) taken = taken || c.LaneId == id;
                if (taken) continue;
                if ((int)p.LaneCand.size() >= free) return overflow(p, seg);
                p.LaneCand.push_back({sec, side, i, id});
            }
    }
    insert(s, seg, p.Cap[seg], (int)p.LaneCand.size(),
           [&](tSurroundingObj &o, int k) { fillLane(p, o, p.LaneCand[k]); });
}

void insertLinksJuncs(tSurroundingPriv &p, tSurrounding &s, const tWindow &w)
{
    const int seg = SurSeg_LinkJunc, free = p.Cap[seg] - s.InUse[seg];
    const int nSec = sectionsIn(p, w);
    heldIds(p, s, seg);
    p.LinkCand.clear();
    for (int k = 0; k < nSec; k++) {
        const tRoadLaneTopologySection *sec = p.Sections[k];
        const int id = sec->rootId;
        const int type = RoadGetObjectType(Env.Road, id);
        const bool wanted = (type == ROAD_OT_LINK && (p.Sel.LinkJuncSel & 1)) ||
                            (type == ROAD_OT_JUNCTION && (p.Sel.LinkJuncSel & 2));
        if (!wanted || isHeld(p, id)) continue;
        // The pieces of one link or junction become one candidate with a joined box: pieces over x
        // 0..50 and 50..80 give 0..80. The speed type is that of the first piece found. This test
        // precedes the overflow test, so a further piece does not count as a new item.
        tSurLinkCand *met = nullptr;
        for (tSurLinkCand &c : p.LinkCand)
            if (c.ObjId == id) met = &c;
        if (met != nullptr) {
            mergeBox(met->BBox, sec->box);
            continue;
        }
        if ((int)p.LinkCand.size() >= free) return overflow(p, seg);
        tSurLinkCand c{id, type, sec->speedType, {}};
        std::memcpy(c.BBox, sec->box, sizeof c.BBox);
        p.LinkCand.push_back(c);
    }
    insert(s, seg, p.Cap[seg], (int)p.LinkCand.size(),
           [&](tSurroundingObj &o, int k) { fillLinkJunc(p, o, p.LinkCand[k]); });
}

// Traffic moves by itself and is searched at each call; the road's kinds stand still and are
// searched after a rescan is due. Each overflow flag is cleared right before its kind's search and
// not earlier, because adaptRange needs the result of the search before.
void update_newSObjs(tSurroundingPriv &p, tSurrounding &s)
{
    auto window = [&](int seg) { return tWindow{s.Pos[0], s.Pos[1], p.Range[seg]}; };
    p.Overflow[SurSeg_Traffic] = 0;
    if (p.Cap[SurSeg_Traffic] > 0) insertTraffic(p, s, window(SurSeg_Traffic));
    if (!p.Rescan || Env.Road == nullptr) return;
    for (int seg = SurSeg_RoadObj; seg < SurSeg_n; seg++) p.Overflow[seg] = 0;
    if (p.Cap[SurSeg_RoadObj] > 0) insertRoadObjs(p, s, window(SurSeg_RoadObj));
    if (p.Cap[SurSeg_Curve] > 0) insertCurves(p, s, window(SurSeg_Curve));
    if (p.Cap[SurSeg_Lane] > 0) insertLanes(p, s, window(SurSeg_Lane));
    if (p.Cap[SurSeg_LinkJunc] > 0) insertLinksJuncs(p, s, window(SurSeg_LinkJunc));
}

// ---- position ----

void ownerPos(const tSurroundingPriv &p, double pos[3])
{
    // StaticPos refers to the caller's record and is read anew at each update, so the record has
    // to outlive the set. With neither a record nor a frame pos keeps its last value.
    if (p.StaticPos != nullptr) {
        for (int k = 0; k < 3; k++) pos[k] = p.StaticPos[k];
    } else if (p.Frame != nullptr) {
        for (int k = 0; k < 3; k++) pos[k] = p.Frame->t_0[k];
    }
}

// ---- the sets' storage ----

// Doubles the arrays until they hold one more set; false when memory runs out.
bool growSets()
{
    // Called before the count goes up, so that index SurroundingCount exists afterwards: 3 sets of
    // 8 change nothing, 8 of 8 lead to 16.
    int cap = std::max(SurroundingCountMax, InitialSets);
    while (cap <= SurroundingCount) cap *= 2;
    if (cap == SurroundingCountMax) return true;
    auto *a = static_cast<tSurrounding *>(std::realloc(Surrounding, cap * sizeof(tSurrounding)));
    if (a == nullptr) {
        std::free(Surrounding);
        Surrounding = nullptr;
        SurroundingCount = SurroundingCountMax = 0;
        surrounding.clear();
        return false;
    }
    Surrounding = a;
    // realloc leaves the added tail uninitialised, so these entries get defined values before a
    // registration uses one.
    for (int i = SurroundingCountMax; i < cap; i++) {
        Surrounding[i] = tSurrounding{};
        Surrounding[i].OwnerId = -1;
        Surrounding[i].Index = i;
    }
    try {
        surrounding.resize(cap);
    } catch (const std::bad_alloc &) {
        std::free(Surrounding);
        Surrounding = nullptr;
        SurroundingCount = SurroundingCountMax = 0;
        surrounding.clear();
        return false;
    }
    SurroundingCountMax = cap;
    return true;
}

void resetCounters(tSurrounding &s)
{
    for (int k = 0; k < SurSeg_n; k++) {
        s.InUse[k] = 0;
        s.LastUsed[k] = -1;
    }
}

void freeSetContent(tSurroundingPriv &p, tSurrounding &s)
{
    std::free(s.Items);
    RoadDeleteSensorObjEval(p.SOEval);
    RoadDeleteLaneTopologyEval(p.LTEval);
    RoadDeleteRoadEval(p.RE);
    for (tRoadEvalHdl h : p.TrfRE) RoadDeleteRoadEval(h);
    // A copy loses its slots here but not its own record, which its holder still has to give to
    // Surrounding_Destroy_threadsafe. The null Items makes a later refresh return early and a
    // later free do nothing.
    for (tSurrounding *c : p.Copies)
        if (c != nullptr) {
            std::free(c->Items);
            c->Items = nullptr;
        }
    p = tSurroundingPriv{};
    s = tSurrounding{};
}

// The set's key and the name of the frame it follows, from the owner's frame id; false for an
// owner kind without sets.
bool keyOf(int frameId, int *key, char *frameName, int size)
{
    // Ordinary mount frames of one carrier give the same key, so its sensors share one set that
    // follows Fr1A, or Fr1 for traffic. The "Other" frames and static owners keep their full frame
    // id as key and get a set of their own.
    const tObjIdType kind = Gen_ObjId2Type(frameId);
    const int no = Gen_ObjId2No(frameId), iFrame = Gen_ObjId2iMountFrame(frameId);
    bool special = false;
    switch (kind) {
    case ObjIdType_Vehicle:
        special = iFrame == MountFrame_Other || iFrame == MountFrame_Other2;
        *key = special ? frameId : Vhcl_No2ObjId(no);
        break;
    case ObjIdType_Trailer:
        special = iFrame == MountFrame_Other;
        *key = special ? frameId : Tr_No2ObjId(no);
        break;
    case ObjIdType_Traffic:
        special = iFrame == MountFrame_Traffic_Other;
        *key = special ? frameId : Traffic_No2ObjId(no);
        break;
    case ObjIdType_Static:
        special = true;
        *key = frameId;
        break;
    default:
        return false;
    }
    if (*key < 0) return false;
    if (special)
        Gen_Id2Str(frameName, size, frameId);
    else
        Gen_No2Str(frameName, size, kind, no,
                   kind == ObjIdType_Traffic ? MountFrame_Traffic_Fr1 : MountFrame_Fr1A);
    return true;
}

// The selections of cfg joined to the set's.
void joinSelection(tSurroundingPriv &p, const tSurroundingCfg &c)
{
    tSurroundingCfg &s = p.Sel;
    s.CurveLaneSel |= c.CurveLaneSel;
    s.LinkJuncSel |= c.LinkJuncSel;
    s.RoadObjSelA |= c.RoadObjSelA;
    s.RoadObjSelB |= c.RoadObjSelB;
    s.TrafficSel |= c.TrafficSel;
    s.RoadObjSelC |= c.RoadObjSelC;
    // For selection D the value 2 wins: once set, a later 1 does not narrow it, and a 0 changes
    // nothing. While the value is 1 the type lists are united, each type entered once.
    if (c.RoadObjSelD != 0 && s.RoadObjSelD != 2) s.RoadObjSelD = c.RoadObjSelD;
    if (s.RoadObjSelD == 1)
        for (int i = 0; i < c.nRoadObjTypes && c.RoadObjTypes != nullptr; i++)
            if (std::find(p.RoadObjTypes.begin(), p.RoadObjTypes.end(), c.RoadObjTypes[i]) ==
                p.RoadObjTypes.end())
                p.RoadObjTypes.push_back(c.RoadObjTypes[i]);
    s.nRoadObjTypes = (int)p.RoadObjTypes.size();
}

// Curves of the selected types the road does not have yet are built; false when one fails.
bool createCurves(int types, int withZ)
{
    tRoadInst *road = Env.Road;
    if (road == nullptr) return true;
    // The types are walked as single bits. The returned array is freed here, while the curves in
    // it stay with the road. A type that exists is not built again, so it keeps the withZ of the
    // call that built it.
    for (int bit = ROAD_PCC_CENTERLINE; bit <= ROAD_PCC_BARRIER; bit <<= 1) {
        if (!(types & bit)) continue;
        int n = 0;
        const tRoadPCC **have = RoadPCCGetAllByType(road, bit, &n);
        const bool none = have == nullptr;
        std::free(have);
        if (none && RoadPCCCreate(road, bit, withZ) != 0) return false;
    }
    return true;
}

tSurrounding *registerSet(int frameId, double range, int *index, const tSurroundingCfg &cfg,
                          int flags, const void *staticRecord)
{
    int key = -1;
    char frameName[ObjId_NameSize];
    if (!keyOf(frameId, &key, frameName, sizeof frameName)) return nullptr;
    // A second sensor on the same carrier finds the first one's set and extends it below instead
    // of getting a new one.
    int i = 0;
    while (i < SurroundingCount && Surrounding[i].OwnerId != key) i++;
    if (i == SurroundingCount) {
        if (!growSets()) return nullptr;
        SurroundingCount++;
    }
    tSurrounding &s = Surrounding[i];
    tSurroundingPriv &p = surrounding[i];
    s.OwnerId = p.OwnerId = key;
    s.Index = p.Index = i;
    p.Registered = 1;
    p.CapSum = 0;
    p.LastCycle = -1;
    // The set serves all its sensors: 80 m and then 150 m give 150 m, and the capacities follow
    // from the united selections. As the slots are laid out by p.Cap, registrations have to be
    // complete before Surrounding_Allocate.
    p.ReqRange = std::max(p.ReqRange, range);
    if (Gen_ObjId2Type(frameId) == ObjIdType_Static && staticRecord != nullptr) {
        p.StaticPos = static_cast<const double *>(staticRecord);
        p.Frame = nullptr;
    } else {
        p.Frame = BdyFrame_Lookup(frameName, 0, 0);
    }
    joinSelection(p, cfg);
    p.Flags |= flags;
    if (!createCurves(curveTypesOf(cfg.CurveLaneSel), flags & 1)) return nullptr;
    resetCounters(s);
    capacitiesOf(p.Sel, p.Cap);
    for (int k = 0; k < SurSeg_n; k++) {
        s.Capacity[k] = p.Cap[k];
        p.CapSum += p.Cap[k];
    }
    if (index != nullptr) *index = i;
    return &s;
}

void allocFailed()
{
    LogErrF(EC_Init, "%s: Failed to allocate memory", ModName);
}

void setSegments(tSurrounding &s, const int cap[SurSeg_n])
{
    // The segments lie one behind the other in the single block Items. With capacities 10, 0 and 5
    // the second and third both begin at 10, and the third's first Index is 10: Index counts
    // through the block, not within the segment.
    int at = 0;
    for (int k = 0; k < SurSeg_n; k++) {
        s.Seg[k] = s.Items + at;
        for (int i = 0; i < cap[k]; i++) {
            tSurroundingObj &o = s.Seg[k][i];
            o.Index = at + i;
            o.Kind = KindOfSeg[k];
            o.ObjId = -1;
        }
        at += cap[k];
    }
}

// A marking's colour from its material slot 0: three numbers 0..1 where the text begins with a
// digit, else a colour name; 0..255. Left 0 without material or for an unknown name.
void markingColour(tRoadInst *road, int markingId, int rgb[3])
{
    tRoadMaterial mat{};
    if (RoadObjectGetMaterial(road, markingId, 0, &mat) != 0 || mat.name == nullptr) return;
    float c[3] = {0, 0, 0};
    bool ok = false;
    if (std::isdigit(static_cast<unsigned char>(mat.name[0]))) {
        // numbers separated by single non-blank characters
        const char *p = mat.name;
        char *end = nullptr;
        int n = 0;
        for (; n < 3; n++) {
            c[n] = std::strtof(p, &end);
            if (end == p) break;
            // Steps over one separator but stays on the terminating zero, so "1" ends with n = 1
            // and is refused. "0.5,0.5,0" is read in full and gives 128, 128, 0, since lround
            // takes 127.5 up.
            p = *end ? end + 1 : end;
        }
        ok = n == 3;
    } else {
        ok = RoadColorStr2RGB(mat.name, c) == 0;
    }
    // The name is the caller's to free, in both branches and not before the last read from its
    // text. From here on just the numbers in c count.
    std::free(mat.name);
    if (!ok) return;
    for (int k = 0; k < 3; k++) rgb[k] = (int)std::lround(255.0 * c[k]);
}

// What road curves give their items, worked out once from the road's records.
tSurCurveInfo curveInfoOf(tRoadInst *road, const tRoadPCC *c)
{
    // a line without paint (centre line, lane and road boundary, path) has no width of its own
    tSurCurveInfo ci{c, 0, 0.0, {0, 0}, {0, 0, 0}};
    switch (c->kind) {
    case ROAD_PCC_CENTERLINE:
        ci.LineClass = 0;
        break;
    case ROAD_PCC_LANEBOUNDARY:
        ci.LineClass = 1;
        break;
    case ROAD_PCC_ROADBOUNDARY:
        ci.LineClass = 2;
        break;
    case ROAD_PCC_PATH:
        ci.LineClass = 3;
        break;
    default:
        break;
    }
    if (c->width > 0) ci.Width = c->width;
    // Paint and barrier data belong to the road object the curve's first piece comes from. A curve
    // without such a source keeps the class of its kind and no colour.
    const int src = c->first != nullptr ? c->first->sourceId : -1;
    if (src < 0) return ci;
    const int type = RoadGetObjectType(road, src);
    tRoadSensorObj rec;
    if (c->kind == ROAD_PCC_MARKING && type == ROAD_OT_ROADMARKING &&
        RoadGetSensorObject(road, src, &rec) == 0) {
        const int lt = rec.RoadMarking.lineType;
        // Line type 3 gives class 6, type 13 gives 19. Dash is filled for types 2, 5, 7 and 8 and
        // stays 0, 0 for the others.
        ci.LineClass = lt >= 1 && lt <= 12 ? MarkingClass[lt - 1] : MarkingOtherClass;
        if (lt == 2 || lt == 5 || lt == 7 || lt == 8)
            ci.Dash[0] = rec.RoadMarking.param[2], ci.Dash[1] = rec.RoadMarking.param[3];
        // Released after the last value was taken from rec. markingColour reads the road by id and
        // does not need it.
        RoadFreeObjectContent(road, ROAD_OT_ROADMARKING, &rec);
        markingColour(road, src, ci.Colour);
    } else if (c->kind == ROAD_PCC_BARRIER && type == ROAD_OT_TRFBARRIER &&
               RoadGetSensorObject(road, src, &rec) == 0) {
        const int k = rec.TrfBarrier.kind;
        if (k >= 1 && k <= 7) ci.LineClass = BarrierClass[k - 1];
        RoadFreeObjectContent(road, ROAD_OT_TRFBARRIER, &rec);
    }
    return ci;
}

// Slots, candidate lists and road evaluators of one set; false when memory runs out.
bool allocateSet(tSurroundingPriv &p, tSurrounding &s)
{
    tRoadInst *road = Env.Road;
    // At least one slot is requested even with all capacities 0: calloc of nothing may return
    // null, and a null Items means "not allocated" to Surrounding_Update.
    s.Items =
        static_cast<tSurroundingObj *>(std::calloc(std::max(p.CapSum, 1), sizeof(tSurroundingObj)));
    if (s.Items == nullptr) return false;
    setSegments(s, p.Cap);
    resetCounters(s);
    try {
        // The lists get their full room now so that push_back during the cycle does not have to
        // allocate.
        p.HeldIds.reserve(std::max({p.Cap[SurSeg_Traffic], p.Cap[SurSeg_Curve], p.Cap[SurSeg_Lane],
                                    p.Cap[SurSeg_LinkJunc]}));
        if (p.Cap[SurSeg_Traffic] > 0) p.TrfCand.reserve(p.Cap[SurSeg_Traffic]);
        if (road != nullptr && (p.Cap[SurSeg_Traffic] > 0 || p.Cap[SurSeg_RoadObj] > 0))
            p.RE = RoadNewRoadEval(road, 1, 2048, nullptr);
        for (int i = 0; road != nullptr && i < p.Cap[SurSeg_Traffic]; i++)
            p.TrfRE.push_back(RoadNewRoadEval(road, 1, 2048, nullptr));
        if (p.Cap[SurSeg_RoadObj] > 0) {
            p.SOCand.assign(p.Cap[SurSeg_RoadObj] + 1, nullptr);
            p.SONew.reserve(p.Cap[SurSeg_RoadObj]);
            p.SOHeld.reserve(p.Cap[SurSeg_RoadObj]);
            if (road != nullptr) p.SOEval = RoadGetSensorObjEval(road, soClassMask(p.Sel));
        }
        if (p.Cap[SurSeg_Curve] > 0) {
            p.CurveCand.reserve(p.Cap[SurSeg_Curve]);
            int n = 0;
            const tRoadPCC **all =
                road != nullptr ? RoadPCCGetAllByType(road, ROAD_PCC_ALL, &n) : nullptr;
            // A null list with n = 0 is a road without curves; null with another n is reported.
            // The types the sensors need were built at registration, so this one reading is
            // enough, and the insertion step later walks p.Curves.
            if (all == nullptr && n != 0)
                LogErrF(EC_Init, "Surrounding: ERROR - Failed to get PCCs in RoadPCCGetAll");
            for (int i = 0; all != nullptr && i < n; i++)
                p.Curves.push_back(curveInfoOf(road, all[i]));
            std::free(all);
        }
        if (p.Cap[SurSeg_Lane] > 0) {
            p.LaneCand.reserve(p.Cap[SurSeg_Lane]);
            s.PathMode = RoadGetPathMode(road);
        }
        if (p.Cap[SurSeg_Lane] > 0 || p.Cap[SurSeg_LinkJunc] > 0) {
            // One array serves lanes and links, so it takes the larger of the two needs: with 20
            // link slots and 50 lane slots that is 60 + 1 pointers.
            p.Sections.assign(std::max(3 * p.Cap[SurSeg_LinkJunc], p.Cap[SurSeg_Lane]) + 1,
                              nullptr);
            p.LinkCand.reserve(p.Sections.size());
            if (road != nullptr) p.LTEval = RoadGetLaneTopologyEval(road, 10000);
        }
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

// A copy's own slots with the set's layout and content; false when memory runs out.
bool allocateCopy(const tSurroundingPriv &p, const tSurrounding &s, tSurrounding &c)
{
    std::free(c.Items);
    c.Items =
        static_cast<tSurroundingObj *>(std::calloc(std::max(p.CapSum, 1), sizeof(tSurroundingObj)));
    if (c.Items == nullptr) return false;
    tSurroundingObj *items = c.Items;
    // The assignment also brings over the set's own Items and Seg pointers. They have to be turned
    // to the copy's block right away, else the copy would read and later free the slots of the
    // simulation: a segment at s.Items + 10 becomes c.Items + 10.
    c = s;
    c.Items = items;
    for (int k = 0; k < SurSeg_n; k++) c.Seg[k] = c.Items + (s.Seg[k] - s.Items);
    if (p.CapSum > 0)
        std::memcpy(static_cast<void *>(c.Items), s.Items, p.CapSum * sizeof(tSurroundingObj));
    return true;
}

// The first fill of a set.
void firstFill(tSurroundingPriv &p, tSurrounding &s)
{
    if (Env.Road == nullptr || p.LastCycle == (int)SimCore.CycleNo) return;
    ownerPos(p, s.Pos);
    // Each overflow takes 1 m off the traffic window and the search is repeated, so the run starts
    // with the traffic near the carrier instead of none. The road's kinds are searched again in
    // each round, where items already held are skipped.
    do update_newSObjs(p, s);
    while (p.Overflow[SurSeg_Traffic]);
    std::memcpy(p.Prev, s.Pos, sizeof p.Prev);
    // Marks the cycle as done, so that Surrounding_Update in the same cycle returns without
    // repeating the work.
    p.LastCycle = (int)SimCore.CycleNo;
}

} // namespace

tSurroundingPriv *surrounding_Priv(int i)
{
    // Tested against the count in use, because the vector is as long as the allocated capacity.
    return i >= 0 && i < SurroundingCount ? &surrounding[i] : nullptr;
}

// ---- test-run life cycle ----

int Surrounding_New(void)
{
    Surrounding_Cleanup();
    shrinkWarningPrinted = 0;
    if (!growSets()) {
        LogErrF(EC_Init, "%s: Failed to allocate memory", ModName);
        return -1;
    }
    return 0;
}

tSurrounding *Surrounding_Register(int ownerFrameId, double range, int *index,
                                   const tSurroundingCfg *cfg, int flags, const void *staticRecord)
{
    const tSurroundingCfg none{};
    try {
        return registerSet(ownerFrameId, range, index, cfg != nullptr ? *cfg : none, flags,
                           staticRecord);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

tSurrounding *Surrounding_Register_threadsafe(int ownerFrameId, double range,
                                              const tSurroundingCfg *cfg, int flags,
                                              const void *staticRecord)
{
    const tSurroundingCfg c = cfg != nullptr ? *cfg : tSurroundingCfg{};
    int index = -1;
    tSurrounding *s = Surrounding_Register(ownerFrameId, range, &index, &c, flags, staticRecord);
    if (s == nullptr) return nullptr;
    // The copy is a bare record for now; Surrounding_Allocate gives it slots and overwrites these
    // values with the set's final ones, as later registrations may still raise the capacities. The
    // caller owns the record, and the entry in Copies is how allocation and cleanup reach it.
    auto *copy = static_cast<tSurrounding *>(std::calloc(1, sizeof(tSurrounding)));
    if (copy == nullptr) return nullptr;
    copy->Index = index;
    copy->OwnerId = s->OwnerId;
    std::memcpy(copy->Capacity, s->Capacity, sizeof copy->Capacity);
    std::memcpy(copy->LastUsed, s->LastUsed, sizeof copy->LastUsed);
    try {
        surrounding[index].Copies.push_back(copy);
    } catch (const std::bad_alloc &) {
        std::free(copy);
        return nullptr;
    }
    return copy;
}

int Surrounding_Allocate(void)
{
    if (SurroundingCount == 0) return 0;
    p_Traffic_UpdateEgo();
    for (int i = 0; i < SurroundingCount; i++) {
        tSurroundingPriv &p = surrounding[i];
        tSurrounding &s = Surrounding[i];
        if (!p.Registered) continue;
        p.Rescan = 1;
        // Added once per run, after the registrations have settled the range: 150 m asked for
        // gives each kind a window of 170 m. From then on the windows change separately, with
        // ReqRange as their upper limit.
        p.ReqRange += RangeMargin;
        for (double &r : p.Range) r = p.ReqRange;
        if (!allocateSet(p, s)) {
            allocFailed();
            continue;
        }
        firstFill(p, s);
        for (tSurrounding *c : p.Copies)
            if (!allocateCopy(p, s, *c)) {
                allocFailed();
                return -1;
            }
    }
    return 0;
}

int Surrounding_Cleanup(void)
{
    // The contents go first, since the pointers to slots, evaluators and copies are stored in the
    // two arrays released next. With no set registered the loop does nothing, so this also serves
    // as the first step of Surrounding_New.
    for (int i = 0; i < SurroundingCount; i++) freeSetContent(surrounding[i], Surrounding[i]);
    std::free(Surrounding);
    Surrounding = nullptr;
    surrounding.clear();
    surrounding.shrink_to_fit();
    SurroundingCount = SurroundingCountMax = 0;
    return 0;
}

void Surrounding_Destroy_threadsafe(tSurrounding **copy)
{
    if (copy == nullptr || *copy == nullptr) return;
    // The copy leaves the lists before it is freed, else Surrounding_Cleanup would reach into
    // released memory. After a cleanup there is no list left to search and just the record remains
    // to be freed.
    for (int i = 0; i < SurroundingCount; i++) {
        auto &l = surrounding[i].Copies;
        l.erase(std::remove(l.begin(), l.end(), *copy), l.end());
    }
    std::free((*copy)->Items);
    std::free(*copy);
    *copy = nullptr;
}

// ---- cycle ----

int Surrounding_Update(int index)
{
    const int cycle = (int)SimCore.CycleNo;
    if (index < 0 || index >= SurroundingCount) {
        LogWarnF(EC_Sim, "%s: Called Surrounding_Update() with wrong index", ModName);
        return cycle;
    }
    tSurroundingPriv &p = surrounding[index];
    tSurrounding &s = Surrounding[index];
    // Sensors that share a set may each call this in a cycle: the first call does the work and the
    // others return on LastCycle. A set without slots is passed over.
    if (SimCore.State != SCState_Simulate || p.LastCycle == cycle || s.Items == nullptr)
        return cycle;

    ownerPos(p, s.Pos);
    // Signed steps add up until a rescan: at 0.06 m a cycle along x they reach 0.06, 0.12, 0.18
    // and 0.24, so the fourth cycle rescans and counting restarts at 0. Moving back and forth
    // cancels out, as the net distance is what matters.
    for (int k = 0; k < 2; k++) p.Moved[k] += s.Pos[k] - p.Prev[k];
    p.Rescan = std::fabs(p.Moved[0]) > RescanMove || std::fabs(p.Moved[1]) > RescanMove;
    if (p.Rescan) p.Moved[0] = p.Moved[1] = 0;

    // The lambda reads p.Range at the time of the call, so each window has to be taken after
    // adaptRange has adjusted that kind.
    auto window = [&](int seg) { return tWindow{s.Pos[0], s.Pos[1], p.Range[seg]}; };
    if (p.Cap[SurSeg_Traffic] > 0) {
        adaptRange(p, s, SurSeg_Traffic);
        keepTraffic(p, s, window(SurSeg_Traffic));
    }
    if (p.Sel.RoadObjSelA && p.Cap[SurSeg_RoadObj] > 0) refreshLightStates(p, s);
    if (p.Rescan) {
        adaptRange(p, s, SurSeg_RoadObj);
        const tWindow wr = window(SurSeg_RoadObj);
        keepOrClear(s, SurSeg_RoadObj, p.Cap[SurSeg_RoadObj], [&](const tSurroundingObj &o) {
            return wr.holds(o.RoadObj.Centre[0], o.RoadObj.Centre[1]);
        });
        adaptRange(p, s, SurSeg_Curve);
        const tWindow wc = window(SurSeg_Curve);
        keepOrClear(s, SurSeg_Curve, p.Cap[SurSeg_Curve],
                    [&](const tSurroundingObj &o) { return wc.meets(o.Curve.BBox); });
        adaptRange(p, s, SurSeg_Lane);
        const tWindow wl = window(SurSeg_Lane);
        keepOrClear(s, SurSeg_Lane, p.Cap[SurSeg_Lane],
                    [&](const tSurroundingObj &o) { return wl.meets(o.Lane.BBox); });
        adaptRange(p, s, SurSeg_LinkJunc);
        const tWindow wj = window(SurSeg_LinkJunc);
        keepOrClear(s, SurSeg_LinkJunc, p.Cap[SurSeg_LinkJunc],
                    [&](const tSurroundingObj &o) { return wj.meets(o.LinkJunc.BBox); });
    }
    // Insertion comes after the passes above: they free slots and correct InUse and LastUsed, from
    // which the insertion steps work out the free slots and the ids already held.
    update_newSObjs(p, s);
    std::memcpy(p.Prev, s.Pos, sizeof p.Prev);
    p.LastCycle = cycle;
    return cycle;
}

int Surrounding_Update_threadsafe(tSurrounding *copy)
{
    if (copy == nullptr) return (int)SimCore.CycleNo;
    // Brings the set itself up to date first. When several copies belong to one set, the later
    // ones find the cycle done and cost just the copying below.
    const int cycle = Surrounding_Update(copy->Index);
    if (copy->Index < 0 || copy->Index >= SurroundingCount || copy->Items == nullptr) return cycle;
    const tSurrounding &s = Surrounding[copy->Index];
    if (s.Items == nullptr) return cycle;
    std::memcpy(copy->Pos, s.Pos, sizeof copy->Pos);
    copy->PathMode = s.PathMode;
    std::memcpy(copy->InUse, s.InUse, sizeof copy->InUse);
    // With the set's last used slot at 3 and the copy's at 7, slots 0 to 7 are copied, which
    // empties the copy's stale 4 to 7, and its LastUsed becomes 3. Copying just the set's part
    // would leave vanished objects in the copy.
    for (int k = 0; k < SurSeg_n; k++) {
        // Slots the copy used beyond the set's last are overwritten with the set's empty ones.
        const int n = std::max(s.LastUsed[k], copy->LastUsed[k]);
        if (n >= 0)
            std::memcpy(static_cast<void *>(copy->Seg[k]), s.Seg[k],
                        (n + 1) * sizeof(tSurroundingObj));
        copy->LastUsed[k] = s.LastUsed[k];
    }
    return cycle;
}

// ---- look-ups ----

tSurroundingObj *Surrounding_GetSObjByObjId(tSurroundingObj *items, int objId, int n)
{
    // Returns the first match, which matters for road objects repeated under one id. An objId of
    // -1 would match a free slot.
    for (int i = 0; items != nullptr && i < n; i++)
        if (items[i].ObjId == objId) return &items[i];
    return nullptr;
}

void Surrounding_GetBBoxArea(const tSurroundingBBoxArea *area, int *n, const tEnvelopeArea **faces)
{
    *n = 0;
    *faces = nullptr;
    if (area == nullptr) return;
    // In this mode faces points into area itself and must not be freed. The envelope mode returns
    // a new block instead, which the caller hands back through Surrounding_ClearBBoxArea.
    if (area->Mode == SurBBox_Faces) {
        *n = 6;
        *faces = area->Faces;
    } else if (area->Mode == SurBBox_Envelope && area->Env.Areas != nullptr &&
               area->Env.nAreas > 0) {
        auto *f =
            static_cast<tEnvelopeArea *>(std::calloc(area->Env.nAreas, sizeof(tEnvelopeArea)));
        // Without memory the count stays 0 and faces null, the same answer as for an envelope
        // without areas.
        if (f == nullptr) return;
        Envelope_Calc(&area->Env, f, area->Rot, area->Pos);
        *n = area->Env.nAreas;
        *faces = f;
    }
}

void Surrounding_ClearBBoxArea(const tSurroundingBBoxArea *area, const tEnvelopeArea *faces)
{
    // Mode tells whether faces was allocated, so area must not change between the two calls.
    // Freeing in the other mode would hand free a pointer into the middle of an item.
    if (area != nullptr && area->Mode == SurBBox_Envelope)
        std::free(const_cast<tEnvelopeArea *>(faces));
}
