// Ground-truth box objects of one calculation: traffic signs, lights, mounts, traffic objects and
// scene objects of the surrounding set, nearest first, within the observation radius and the
// field of view, with observed points, flags, visible shares and links; the carrier set aside
// and listed last; the relevant target. Calculation thread; nothing is allocated per call.
#include "sensors/GroundTruthSensor_Internal.h"

#include "core/num/ObjectId.h"
#include "core/rt/SimCore.h"
#include "road/objects/RoadSensorObject.h"
#include "road/objects/RoadSensorObjectTrfSign.h"
#include "vehicle/records/DriverRecords.h"
#include "core/num/Vec3.h"
#include "core/rt/Log.h"
#include "sensors/SensorParam.h"
#include "sensors/Surrounding.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

using vec3::dot;

namespace {

// Size of the one face buffer of an instance. Envelopes with more faces are cut to this number in
// geoOf.
enum { EnvFacesMax = 256 }; // faces of an envelope placed per object
// Compared with a squared distance, so the limit corresponds to about 0.032 m.
constexpr double InsideDist2 = 0.001; // nearest point this close: the sensor is inside [m^2]

// Geometry of one object as the calculation reads it.
struct tGeo {
    // The pointers here borrow from the surrounding item or, for envelope faces, from p->EnvFaces.
    // The next geoOf call for an envelope overwrites that buffer, so the geometry of one object
    // must be used up before the next is read.
    const double *O;      // reference point, Fr0
    double R[9];          // object axes to Fr0, row-major
    const double *v, *a, *w; // velocity, acceleration, angular velocity, Fr0
    double L, W, H;       // box [m]
    int Kind;             // FoVBox_*
    const tEnvelopeArea *Faces;
    int nFaces;
};

const double Zero3[3] = {0, 0, 0};
const tGTRoadObjInfo NoInfo = {-1, 0, -1, -1, {0}, {}};

// The road's kinds of a road-object item, as looked up for its slot.
const tGTRoadObjInfo &infoOf(const tGTSensorInstance *p, const tSurroundingObj &o)
{
    // The lookup results lie parallel to the road-object segment, so the slot number follows from
    // the address of the item. A copy of the item would not do. Comparing both id and creation
    // number keeps a reused slot from handing out the kind of its previous object.
    const tSurroundingObj *seg = p->Set_ != nullptr ? p->Set_->Seg[SurSeg_RoadObj] : nullptr;
    if (p->RoadInfo == nullptr || seg == nullptr) return NoInfo;
    const long k = &o - seg; // o is an item of the set's road-object segment
    if (k < 0 || k >= p->nSortMax[0]) return NoInfo;
    const tGTRoadObjInfo &i = p->RoadInfo[k];
    return i.ObjID == o.ObjId && i.CreationNo == o.CreationNo ? i : NoInfo;
}

// Road mount kind => mount type 0..7 (kind 4, a sign in the mount's place, and others: -1).
int mountType(int kind)
{
    // Kinds 1 to 3 map to one less and kinds 5 to 9 to two less, because kind 4 is left out. Kind
    // 6 gives type 4, which is bit 0x10 of the mount mask.
    switch (kind) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    case 5: return 3;
    case 6: return 4;
    case 7: return 5;
    case 8: return 6;
    case 9: return 7;
    default: return -1;
    }
}

// Brings a traffic or road-object item to one common form and returns false for other kinds. The
// reference point is t_0 for traffic and the centre for a road object, which is treated as
// standing still.
bool geoOf(tGTSensorInstance *p, const tSurroundingObj &o, tGeo &g)
{
    const tSurroundingBBoxArea *b = nullptr;
    if (o.Kind == SurKind_Traffic) {
        const tSurTrafficItem &t = o.Traffic;
        g.O = t.t_0;
        std::memcpy(g.R, t.Rot, sizeof g.R);
        g.v = t.v_0, g.a = t.a_0, g.w = t.omega_0;
        g.L = t.Length, g.W = t.Width, g.H = t.Height;
        b = &t.BBox;
    } else if (o.Kind == SurKind_RoadObj) {
        const tSurRoadObjItem &r = o.RoadObj;
        g.O = r.Centre;
        std::memcpy(g.R, r.BBox.Rot, sizeof g.R);
        g.v = g.a = g.w = Zero3;
        g.L = r.Ext[0], g.W = r.Ext[1], g.H = r.Ext[2];
        b = &r.BBox;
    } else {
        return false;
    }
    if (b->Mode == SurBBox_Envelope) {
        int n = b->Env.nAreas;
        // The face buffer is never exceeded: an envelope of 300 faces is used with its first 256.
        // The warning appears once per sensor instance, not in each calculation.
        if (n > p->nEnvFacesMax) {
            if (!p->EnvFacesWarned)
                LogWarnF(EC_Sim, "%s: an envelope of %d faces is seen by its first %d", p->Bdy.name,
                         n, p->nEnvFacesMax);
            p->EnvFacesWarned = 1;
            n = p->nEnvFacesMax;
        }
        // The count is limited in a local copy, so the surrounding set, which other code may read,
        // keeps its own value.
        tEnvelope env = b->Env;
        env.nAreas = n;
        if (env.Areas == nullptr || n <= 0) return false;
        // Places the envelope faces with the rotation and position of the box. Cuboids skip this
        // step and use the six faces stored with the item.
        Envelope_Calc(&env, p->EnvFaces, b->Rot, b->Pos);
        g.Faces = p->EnvFaces;
        g.nFaces = n;
        g.Kind = FoVBox_Envelope;
    } else {
        g.Faces = b->Faces;
        g.nFaces = 6;
        g.Kind = FoVBox_Cuboid;
    }
    return true;
}

// R^T M for row-major 3x3 (M given as 9 doubles).
void relRot(const double RS[3][3], const double RO[9], double out[3][3])
{
    // With the sensor axes in RS and the object axes in RO, both relative to Fr0, the product
    // gives the object axes as seen from the sensor frame.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            out[i][j] = RS[0][i] * RO[j] + RS[1][i] * RO[3 + j] + RS[2][i] * RO[6 + j];
}

// The result of one object: in view, reported, its two observed points.
struct tGTRTObjectData {
    // Valid and IsInFoV are separate: an object can be reported without being in the field of
    // view. The two observed points are filled only when Valid is 1.
    int IsInFoV;
    int Valid;
    tGTObservedPoint RefPnt;
    tGTObservedPoint NearPnt;
    double N[3]; // nearest point of the box, Fr0
};

void calcRTObjectData(const tGTSensorInstance *p, const tGeo &g, int moving, int force,
                      tGTRTObjectData &d)
{
    const tFovRotRingSector &f = p->FoV;
    d.Valid = 0;
    d.IsInFoV = 0;
    // The reference point is the starting value for the nearest point. The range and view tests
    // below both use the nearest point, so it has to be found first.
    std::memcpy(d.N, g.O, sizeof d.N);
    BBox_GetNearestPoint(f.SensorPos, g.Kind, g.Faces, g.nFaces, d.N);
    const double radius[2] = {0, p->Set.ObservationRadius};
    const bool outside =
        FoV_CheckIfBoundingBoxOutsideRange(f.SensorPos, radius, g.Faces, g.nFaces, d.N);
    // The cheaper exit for distant objects comes before the view test. A forced object, which is
    // the carrier, goes on even from outside the radius.
    if (outside && !force) return;
    d.IsInFoV = FoV_CheckIfBBoxOfInFoV(&f, Zero3, g.Faces, g.nFaces, d.N);
    // With ObservationRadiusActive set, being within the radius is enough: an object behind the
    // sensor is then reported with IsInFoV 0. Without it, an unforced object must be in view.
    if (!(d.IsInFoV || p->Set.ObservationRadiusActive || force)) return;
    d.Valid = 1;
    getObservedPointQuantities(&d.RefPnt, g.O, g.O, g.R, g.v, g.a, g.w, moving, &f);
    getObservedPointQuantities(&d.NearPnt, d.N, g.O, g.R, g.v, g.a, g.w, moving, &f);
}

bool sensorInside(const double S[3], const tGeo &g, const double N[3])
{
    // For a cuboid a nearest point practically at the sensor position counts as inside, so a
    // sensor lying on a face is included as well.
    if (g.Kind == FoVBox_Cuboid) return vec3::distSq(S, N) < InsideDist2;
    const double d[3] = {S[0] - g.O[0], S[1] - g.O[1], S[2] - g.O[2]};
    return d[0] >= 0 && d[0] <= g.L && std::fabs(d[1]) <= g.W / 2 && std::fabs(d[2]) <= g.H / 2;
}

void fillHead(tGTBoxHead &h, const tSurroundingObj &o, const tGeo &g, const tGTRTObjectData &d,
              const tGTUserIDPair *map)
{
    h.ObjID = o.ObjId;
    h.UserID = gtObjectList_UserIdOf(map, o.ObjId);
    h.Length = g.L, h.Width = g.W, h.Height = g.H;
    h.RefPnt = d.RefPnt;
    h.NearPnt = d.NearPnt;
    // geoOf has already refused items that are neither traffic nor road objects, so the second
    // branch can rely on the road-object data.
    if (o.Kind == SurKind_Traffic)
        h.sRoad = o.Traffic.sRoad, h.tRoad = o.Traffic.tRoad;
    else
        h.sRoad = o.RoadObj.sRoad, h.tRoad = o.RoadObj.tRoad;
}

// Facing the sensor: the object's x axis points towards it.
int facesSensor(const tFovRotRingSector &f, const tGeo &g)
{
    // The vector runs from the sensor to the object, so a negative product with the object's x
    // axis, the first column of R, means the axis points back. An object at (10, 0, 0) with x axis
    // (-1, 0, 0) gives -10 and faces the sensor; a right angle counts as facing too.
    const double d[3] = {g.O[0] - f.SensorPos[0], g.O[1] - f.SensorPos[1], g.O[2] - f.SensorPos[2]};
    const double x[3] = {g.R[0], g.R[3], g.R[6]};
    return dot(d, x) <= 0 ? 1 : 0;
}

void setVisible(tGTObjectEntry *e, double fraction)
{
    // The entry's class selects the record type for the cast, so Data must point to a record of
    // that class. A fraction of 0.25 gives 25 percent and visible 1; exactly 0 gives visible 0.
    // Lines, lanes and roots are left alone.
    const double pct = 100 * fraction;
    const int vis = pct > 0 ? 1 : 0;
    switch (e->Class) {
    case GTClass_TrafficSign: {
        auto *r = static_cast<tGTTrafficSign *>(e->Data);
        r->PercentageVisible = pct, r->IsVisible = vis;
        break;
    }
    case GTClass_TrafficLight: {
        auto *r = static_cast<tGTTrafficLight *>(e->Data);
        r->PercentageVisible = pct, r->IsVisible = vis;
        break;
    }
    case GTClass_Mount: {
        auto *r = static_cast<tGTMount *>(e->Data);
        r->PercentageVisible = pct, r->IsVisible = vis;
        break;
    }
    case GTClass_TrafficObject: {
        auto *r = static_cast<tGTTrafficObject *>(e->Data);
        r->PercentageVisible = pct, r->IsVisible = vis;
        break;
    }
    case GTClass_SceneObject: {
        auto *r = static_cast<tGTSceneObject *>(e->Data);
        r->PercentageVisible = pct, r->IsVisible = vis;
        break;
    }
    default: break;
    }
}

// One object of class cls into the list: its data, entry, record and visibility candidate.
// into: the record of a traffic object that takes no record of the class (the carrier's).
// The record, NULL when the object is not reported.
void *calcObject(tGTSensorInstance *p, const tSurroundingObj &o, int cls, int moving, int force,
                 tGTTrafficObject *into = nullptr)
{
    tGTObjList &l = p->Calc;
    tGeo g{};
    if (!geoOf(p, o, g)) return nullptr;
    tGTRTObjectData d;
    calcRTObjectData(p, g, moving, force, d);
    if (!d.Valid) return nullptr;
    // Capacity is checked after the validity test and before the entry is added, so an object that
    // is not reported uses up neither an entry nor a record. The carrier skips the class limit but
    // still needs a free entry.
    if (l.n >= l.nMax || (into == nullptr && l.nRec[cls] >= l.nRecMax[cls])) return nullptr;
    tGTObjectEntry *e = gtObjectList_add(&o, &l, p->UserIDs);
    // With a separate record the class counter stays as it is and the index 0 is not used.
    const int k = into != nullptr ? 0 : l.nRec[cls]++;
    void *rec = nullptr;
    switch (cls) {
    case GTClass_TrafficSign: {
        tGTTrafficSign &r = l.TrafficSigns[k];
        // Records are reused from one calculation to the next, so the old contents are wiped
        // before filling. The same holds for the other classes below.
        r = tGTTrafficSign{};
        fillHead(r.H, o, g, d, p->UserIDs);
        r.SignValue = o.RoadObj.Value[0];
        const tGTRoadObjInfo &info = infoOf(p, o);
        r.MainSign = info.Blocks[0];
        r.SuppSign1 = info.Blocks[1];
        r.SuppSign2 = info.Blocks[2];
        // The id and name of the main sign come from the fields of the slot lookup, replacing
        // those copied with the block.
        r.MainSign.SignID = info.SignTypeId;
        std::memcpy(r.MainSign.Name, info.SignName, sizeof r.MainSign.Name);
        r.IsInFoV = d.IsInFoV;
        // A sign marked for both sides faces the sensor from wherever it is seen; otherwise the
        // direction of its x axis decides.
        r.FacesSensor = r.MainSign.BothSides ? 1 : facesSensor(p->FoV, g);
        rec = &r;
        break;
    }
    case GTClass_TrafficLight: {
        tGTTrafficLight &r = l.TrafficLights[k];
        r = tGTTrafficLight{};
        fillHead(r.H, o, g, d, p->UserIDs);
        const int kind = infoOf(p, o).Kind;
        // Kinds outside 0 to 15 become -1. The range matches the 16 bits by which lights are
        // selected.
        r.Type = kind >= 0 && kind <= 15 ? kind : -1;
        r.State = o.RoadObj.LightState >= 0 && o.RoadObj.LightState <= 4 ? o.RoadObj.LightState
                                                                         : -1;
        r.Preset = 1.0;
        r.IsInFoV = d.IsInFoV;
        r.FacesSensor = facesSensor(p->FoV, g);
        rec = &r;
        break;
    }
    case GTClass_Mount: {
        tGTMount &r = l.Mounts[k];
        r = tGTMount{};
        fillHead(r.H, o, g, d, p->UserIDs);
        r.Type = mountType(infoOf(p, o).Kind);
        r.IsInFoV = d.IsInFoV;
        rec = &r;
        break;
    }
    case GTClass_TrafficObject: {
        tGTTrafficObject &r = into != nullptr ? *into : l.TrafficObjects[k];
        r = tGTTrafficObject{};
        fillHead(r.H, o, g, d, p->UserIDs);
        r.DetectMask = static_cast<unsigned char>(o.Traffic.DetectMask);
        r.IsInFoV = d.IsInFoV;
        // The corridor test needs the faces in Fr0 and therefore runs here, while they are still
        // those of this object.
        r.IsInTrajectory = groundTruthSensor_InTrajectory(&p->FoV, g.Faces, g.nFaces,
                                                          p->Set.LaneWidth, p->FoV.PathCurvature);
        rec = &r;
        break;
    }
    case GTClass_SceneObject: {
        tGTSceneObject &r = l.SceneObjects[k];
        r = tGTSceneObject{};
        fillHead(r.H, o, g, d, p->UserIDs);
        const int t = o.Type;
        // The type equals the number of the object's bit in SceneObjectMask: code 60 gives type 2
        // and is selected by 0x4. The two mappings must change together.
        r.Type = t >= 20 && t <= 23 ? 0 : t == 50 ? 1 : t == 60 ? 2 : t == 40 ? 3 : -1;
        r.SceneValue = o.RoadObj.Value[0];
        r.IsInFoV = d.IsInFoV;
        rec = &r;
        break;
    }
    default: break;
    }
    e->Data = rec;
    setVisible(e, 1.0); // fully visible until the visibility says otherwise
    // An object that encloses the sensor would hide everything, so it is no candidate and keeps
    // its full visibility. The candidate stores the address of its entry, which means entries must
    // not move afterwards without the candidate being updated.
    if (!sensorInside(p->FoV.SensorPos, g, d.N) && p->nVis < l.nMax) {
        tGTVisObject &v = p->Vis[p->nVis++];
        v.Entry = e;
        // The rectangle is computed now because the envelope faces are overwritten by the next
        // object.
        v.Rect = GetMinimumBoundingRectangle(&p->FoV, g.nFaces, g.Faces);
        v.Fraction = 1.0;
    }
    return rec;
}

int sortItems(const tSurroundingObj *items, int cap, const double S[3], tGTSortPair *out,
              int room)
{
    int n = 0;
    // Slots without an object are skipped, and a null segment gives a count of 0. When more
    // objects exist than room allows, the cut follows slot order, as sorting comes later.
    for (int i = 0; items && i < cap && n < room; i++) {
        const tSurroundingObj &o = items[i];
        if (o.ObjId < 0 || o.Inserted == 0) continue;
        // Order goes by the reference point, not the nearest point of the box. A long object can
        // thus be listed after a smaller one although its near end is closer.
        const double *ref = o.Kind == SurKind_Traffic ? o.Traffic.t_0 : o.RoadObj.Centre;
        // Squared distances keep the same order as distances and save the root. The pair keeps a
        // pointer to the item itself, which infoOf needs to work out the slot.
        out[n++] = {vec3::distSq(ref, S), &o};
    }
    std::sort(out, out + n, [](const tGTSortPair &a, const tGTSortPair &b) { return a.d2 < b.d2; });
    return n;
}

int carrierIdOf(int frameId)
{
    // The frame id is split into a running number and a type, and the number is turned into the
    // object id of that type. For other types the result is -1, which matches no item because
    // sortItems leaves out negative ids.
    const int no = Gen_ObjId2No(frameId);
    switch (Gen_ObjId2Type(frameId)) {
    case ObjIdType_Vehicle: return Vhcl_No2ObjId(no);
    case ObjIdType_Trailer: return Tr_No2ObjId(no);
    case ObjIdType_Traffic: return Traffic_No2ObjId(no);
    case ObjIdType_Static: return Static_No2ObjId(no);
    default: return -1;
    }
}

tGTObjectEntry *find(tGTObjList &l, int cls, int objId)
{
    // A negative id stands for no parent or no lane and gives a null link. Class and id must both
    // match, and the address returned is valid as long as the entries stay in place.
    if (objId < 0) return nullptr;
    for (int i = 0; i < l.n; i++)
        if (l.Entries[i].Class == cls && l.Entries[i].ObjID == objId) return &l.Entries[i];
    return nullptr;
}

} // namespace

// ---- observed points and corridor ----

void getObservedPointQuantities(tGTObservedPoint *out, const double p[3], const double O[3],
                                const double R_O[9], const double v_O[3], const double a_O[3],
                                const double w_O[3], int moving, const tFovRotRingSector *rs)
{
    *out = tGTObservedPoint{};
    std::memcpy(out->PosFr0, p, sizeof out->PosFr0);
    const double RO[3][3] = {{R_O[0], R_O[1], R_O[2]}, {R_O[3], R_O[4], R_O[5]},
                             {R_O[6], R_O[7], R_O[8]}};
    Sensor_getRotationAngles(RO, out->RotFr0);
    // Rigid-body motion of a point at offset r from the reference point. With w = (0, 0, 2) and r
    // = (3, 0, 0) the point gains the velocity (0, 6, 0) and the centripetal acceleration (-12, 0,
    // 0). Objects that do not move keep the zeros of the reset.
    if (moving) {
        double r[3], wr[3], wwr[3];
        vec3::sub(r, p, O);
        vec3::cross(wr, w_O, r);
        vec3::cross(wwr, w_O, wr);
        for (int k = 0; k < 3; k++) {
            out->VelFr0[k] = v_O[k] + wr[k];
            out->AccFr0[k] = a_O[k] + wwr[k];
            out->RotVelFr0[k] = w_O[k];
        }
    }
    double d[3], wd[3], vrel[3];
    vec3::sub(d, p, rs->SensorPos);
    // SensorRot turns sensor axes into Fr0, so its transpose brings the Fr0 offset into the sensor
    // frame.
    vec3::matTVec(out->PosFrS, rs->SensorRot, d);
    vec3::cross(wd, rs->SensorOmega, d);
    // Besides the sensor's own velocity, the motion that its rotation gives to a fixed point at
    // offset d is removed. VelFrS is thus the velocity seen by an observer turning with the
    // sensor.
    for (int k = 0; k < 3; k++) vrel[k] = out->VelFr0[k] - rs->SensorVel[k] - wd[k];
    vec3::matTVec(out->VelFrS, rs->SensorRot, vrel);
    double rel[3][3];
    relRot(rs->SensorRot, R_O, rel);
    Sensor_getRotationAngles(rel, out->RotFrS);
    out->dist = vec3::norm(d);
    const double *q = out->PosFrS;
    // Angles in radians in the sensor frame: a point at (10, 10, 0) has azimuth pi/4 and elevation
    // 0. Using the horizontal distance in the elevation keeps it within plus or minus pi/2 also
    // for points behind the sensor.
    out->Azimuth = std::atan2(q[1], q[0]);
    out->Elevation = std::atan2(q[2], std::hypot(q[0], q[1]));
    // A point at the sensor origin has no direction: its distance does not change to first order.
    out->RadialVel = out->dist > 0 ? dot(d, vrel) / out->dist : 0.0;
}

// Finds the outermost corners of the object by direction as seen from the sensor and checks
// whether the span between them touches a corridor of laneWidth around the path of curvature
// kappa. Corners behind the sensor are ignored.
int groundTruthSensor_InTrajectory(const tFovRotRingSector *rs, const tEnvelopeArea *faces,
                                   int n, double laneWidth, double kappa)
{
    const double h = laneWidth / 2;
    const double xA[3] = {rs->SensorRot[0][0], rs->SensorRot[1][0], rs->SensorRot[2][0]};
    const double yA[3] = {rs->SensorRot[0][1], rs->SensorRot[1][1], rs->SensorRot[2][1]};
    // The start slopes of 1 and -1 limit the search to directions within 45 degrees. If no corner
    // has a slope below 1, yr stays at 1e9 and the final test fails; an object far to the right
    // fails in the same way through yl.
    double xr = 1e9, yr = 1e9, qr = 1; // right edge: smallest y/x
    double xl = 1e9, yl = -1e9, ql = -1; // left edge: largest y/x
    for (int i = 0; i < n; i++)
        for (int c = 0; c < 3; c++) {
            double d[3];
            vec3::sub(d, faces[i].K[c], rs->SensorPos);
            const double x = dot(d, xA), y = dot(d, yA);
            if (x < 0) continue;
            // A corner exactly beside the sensor has no finite slope and gets an infinite one with
            // the sign of y, which avoids a division by zero.
            const double q = x > 0 ? y / x : (y >= 0 ? HUGE_VAL : -HUGE_VAL);
            if (q < qr) qr = q, xr = x, yr = y;
            if (q > ql) ql = q, xl = x, yl = y;
        }
    double lower = -h, upper = h;
    if (kappa != 0) {
        const double R = 1 / std::fabs(kappa), s = kappa > 0 ? 1 : -1;
        // Beyond the radius the circle has no point at that x and the root below would be of a
        // negative number. Edges still at their start values are normally caught here as well.
        if (std::fabs(yr) > R || std::fabs(yl) > R || xr > R || xl > R) return 0;
        // The path's sideways offset at x is R - sqrt(R*R - x*x). For kappa 0.01 and x = 20 that
        // is about 2.02 m, so a lane width of 3.5 gives a corridor from about 0.27 to 3.77. Each
        // limit is taken at the x of the edge compared with it.
        lower = s * (R - std::sqrt(R * R - xl * xl)) - h;
        upper = s * (R - std::sqrt(R * R - xr * xr)) + h;
    }
    // The spans overlap when the left edge is not below the corridor and the right edge not above
    // it. Straight ahead with limits of -1.75 and 1.75, an object from y = 1.0 to 2.8 counts, one
    // from 2.0 to 3.8 does not.
    return yl >= lower && yr <= upper ? 1 : 0;
}

// ---- road kinds ----

int isTrafficSignSelected(int mode, int nTypes, const int *types, int id)
{
    // Modes other than none and all compare the id with the list, so an empty list selects
    // nothing.
    if (mode == GTSign_None) return 0;
    if (mode == GTSign_All) return 1;
    for (int k = 0; k < nTypes; k++)
        if (types[k] == id) return 1;
    return 0;
}

// Refreshes the kinds that infoOf hands out, so it has to run after the set changes and before
// CalcRoadObjects. Until then a new object is treated as one of unknown kind.
void groundTruthSensor_UpdateRoadObjInfo(tGTSensorInstance *p)
{
    const tSurrounding *set = p->Set_;
    if (set == nullptr || set->Seg[SurSeg_RoadObj] == nullptr || p->RoadInfo == nullptr) return;
    tRoadInst *road = Env.Road;
    const int n = std::min(set->Capacity[SurSeg_RoadObj], p->nSortMax[0]);
    for (int k = 0; k < n; k++) {
        const tSurroundingObj &o = set->Seg[SurSeg_RoadObj][k];
        tGTRoadObjInfo &i = p->RoadInfo[k];
        // An emptied slot loses its id, so the next object placed there is looked up even if it
        // has the same id and creation number.
        if (o.ObjId < 0) {
            i.ObjID = -1;
            continue;
        }
        if (i.ObjID == o.ObjId && i.CreationNo == o.CreationNo) continue;
        // a new object in the slot: its kind from the road, once
        i = NoInfo;
        // The identity is stored before the lookup. An object the road does not know is therefore
        // not asked for again while it stays in the slot, and keeps the default values.
        i.ObjID = o.ObjId;
        i.CreationNo = o.CreationNo;
        if (road == nullptr || (o.Type != 10 && o.Type != 11 && o.Type != 12)) continue;
        if (o.Type == 11) {
            // the sign as the sensors read it: fixed blocks, nothing to free
            tRoadTrfSign sign{};
            if (RoadGetTrfSign(road, o.ObjId, &sign) != 0) continue;
            const tRoadTrfSignBlock *b[3] = {&sign.main, &sign.supp[0], &sign.supp[1]};
            for (int j = 0; j < 3; j++) {
                tGTSignBlock &g = i.Blocks[j];
                std::memcpy(g.Name, b[j]->name, sizeof g.Name);
                // The copy has a fixed length, so the last character is set to the terminator
                // whatever the source contains.
                g.Name[sizeof g.Name - 1] = '\0';
                std::memcpy(g.Param, b[j]->params, sizeof g.Param);
                g.Param[sizeof g.Param - 1] = '\0';
                // A block without a name counts as absent and gets the id -1, which tells an
                // unused supplementary sign from one with a type.
                g.SignID = b[j]->name[0] != '\0' ? b[j]->typeId : -1;
            }
            i.Blocks[0].Val0 = sign.value; // the main sign's value (a limit's number)
            i.SignTypeId = i.Blocks[0].SignID;
            std::memcpy(i.SignName, i.Blocks[0].Name, sizeof i.SignName);
            continue;
        }
        tRoadSensorObj rec;
        if (RoadGetSensorObject(road, o.ObjId, &rec) != 0) continue;
        // The road's own numbering is kept here. Mount kinds pass through mountType when used,
        // light kinds serve directly as bit numbers.
        if (o.Type == 10) i.Kind = rec.Mount.kind;
        if (o.Type == 12) i.Kind = rec.TrfLight.kind;
    }
}

// ---- working storage ----

int groundTruthSensor_AllocWork(tGTSensorInstance *p)
{
    p->nSortMax[0] = Surrounding_nRoadObjMax;
    // At least one element, so that a null result below means lack of memory and not a maximum of
    // zero vehicles.
    p->nSortMax[1] = std::max(Traffic_GetNVehicle_max(), 1);
    p->SortRoad = static_cast<tGTSortPair *>(std::calloc(p->nSortMax[0], sizeof(tGTSortPair)));
    p->SortTrf = static_cast<tGTSortPair *>(std::calloc(p->nSortMax[1], sizeof(tGTSortPair)));
    p->Vis = static_cast<tGTVisObject *>(
        std::calloc(std::max(p->Set.nObjects, 1), sizeof(tGTVisObject)));
    p->nEnvFacesMax = EnvFacesMax;
    p->EnvFaces = static_cast<tEnvelopeArea *>(std::calloc(EnvFacesMax, sizeof(tEnvelopeArea)));
    p->LinePieces = static_cast<const tRoadPCP **>(std::calloc(GTLine_nPiecesMax, sizeof(void *)));
    p->LinePieceState = static_cast<int *>(std::calloc(GTLine_nPiecesMax, sizeof(int)));
    p->RoadInfo = static_cast<tGTRoadObjInfo *>(std::calloc(p->nSortMax[0], sizeof(tGTRoadObjInfo)));
    // The zeroed memory would look like a lookup for object id 0, so the slots are marked empty.
    for (int k = 0; p->RoadInfo && k < p->nSortMax[0]; k++) p->RoadInfo[k].ObjID = -1;
    // On -1 the buffers that were obtained remain with the instance, and
    // groundTruthSensor_FreeWork releases them.
    return p->RoadInfo && p->SortRoad && p->SortTrf && p->Vis && p->EnvFaces && p->LinePieces &&
                   p->LinePieceState
               ? 0
               : -1;
}

void groundTruthSensor_FreeWork(tGTSensorInstance *p)
{
    std::free(p->SortRoad);
    std::free(p->SortTrf);
    std::free(p->Vis);
    std::free(p->EnvFaces);
    std::free(p->LinePieces);
    std::free(p->LinePieceState);
    std::free(p->RoadInfo);
    // RootConn is not allocated above but is released with the rest, and its count is reset along
    // with the pointer. With the pointers nulled, a repeated call does nothing.
    std::free(p->RootConn);
    p->RootConn = nullptr;
    p->nRootConn = 0;
    p->RoadInfo = nullptr;
    p->LinePieces = nullptr;
    p->LinePieceState = nullptr;
    p->SortRoad = p->SortTrf = nullptr;
    p->Vis = nullptr;
    p->EnvFaces = nullptr;
}

// ---- the calculation ----

void groundTruthSensor_CalcRoadObjects(tGTSensorInstance *p)
{
    // Appends to the entries already in the list, which is how lanes added earlier can be linked
    // further down. The order is sorting, the static classes, traffic with the carrier set aside,
    // scene objects, the carrier, visibility, links and target.
    tGTObjList &l = p->Calc;
    const tGTClassSelection &sel = p->Set.Sel;
    const tSurrounding *set = p->Set_;
    p->nVis = 0;
    if (set == nullptr || set->Items == nullptr) return;
    const double *S = p->FoV.SensorPos;
    const int nRoad = sortItems(set->Seg[SurSeg_RoadObj], set->Capacity[SurSeg_RoadObj], S,
                                p->SortRoad, p->nSortMax[0]);
    const int nTrf = sortItems(set->Seg[SurSeg_Traffic], set->Capacity[SurSeg_Traffic], S,
                               p->SortTrf, p->nSortMax[1]);
    const int *cap = l.nRecMax;

    for (int i = 0; i < nRoad && sel.TrafficSignMode != GTSign_None; i++) {
        // The limit counts reported objects. One that calcObject turns down uses no record, so the
        // search goes on to objects farther away.
        if (l.nRec[GTClass_TrafficSign] >= cap[GTClass_TrafficSign]) break;
        const tSurroundingObj &o = *p->SortRoad[i].o;
        if (o.Type == 11 && o.RoadObj.Value[0] > 0 &&
            isTrafficSignSelected(sel.TrafficSignMode, sel.nTrafficSignTypes, sel.TrafficSignTypes,
                                  infoOf(p, o).SignTypeId))
            calcObject(p, o, GTClass_TrafficSign, 0, 0);
    }
    for (int i = 0; i < nRoad && sel.TrafficLightMask != 0; i++) {
        if (l.nRec[GTClass_TrafficLight] >= cap[GTClass_TrafficLight]) break;
        const tSurroundingObj &o = *p->SortRoad[i].o;
        if (o.Type != 12) continue;
        const int kind = infoOf(p, o).Kind;
        // The full mask also accepts lights of unknown kind, which no single bit can select. A
        // mask of 0x0005 takes kinds 0 and 2.
        if (sel.TrafficLightMask == 0xffff ||
            (kind >= 0 && kind <= 15 && (sel.TrafficLightMask & (1 << kind))))
            calcObject(p, o, GTClass_TrafficLight, 0, 0);
    }
    for (int i = 0; i < nRoad && sel.MountMask != 0; i++) {
        if (l.nRec[GTClass_Mount] >= cap[GTClass_Mount]) break;
        const tSurroundingObj &o = *p->SortRoad[i].o;
        if (o.Type != 10) continue;
        const int t = mountType(infoOf(p, o).Kind);
        // The bits follow the mount type, not the road kind: a mask of 0x09 takes types 0 and 3,
        // which are road kinds 1 and 5. The full mask 0xff includes mounts of type -1.
        if (sel.MountMask == 0xff || (t >= 0 && (sel.MountMask & (1 << t))))
            calcObject(p, o, GTClass_Mount, 0, 0);
    }

    p->CarrierId = carrierIdOf(set->OwnerId);
    tGTObjectEntry kept{};
    kept.ObjID = -1;
    for (int i = 0; i < nTrf && sel.TrafficObjectMask != 0; i++) {
        // Full capacity alone does not end the loop, since the carrier may still come later in the
        // order. Other objects are passed over until it has been found.
        if (l.nRec[GTClass_TrafficObject] >= cap[GTClass_TrafficObject] && kept.ObjID >= 0)
            break;
        const tSurroundingObj &o = *p->SortTrf[i].o;
        if (o.Kind != SurKind_Traffic) continue;
        const bool carrier = o.ObjId == p->CarrierId;
        // Other traffic objects need bit 0 of their DetectMask, while the carrier is listed
        // regardless of it.
        if (!carrier && (o.Traffic.DetectMask & 1) == 0) continue;
        if (!carrier && l.nRec[GTClass_TrafficObject] >= cap[GTClass_TrafficObject]) continue;
        if (carrier) {
            // The carrier takes the record of its own, whatever the capacity left, and is
            // listed last: its entry is kept aside.
            if (calcObject(p, o, GTClass_TrafficObject, 1, 1, &l.Mounted) == nullptr) continue;
            // Taking the entry back frees its slot for the next object, so its contents are saved
            // first. The record in l.Mounted stays where it is and the saved Data pointer remains
            // valid.
            kept = l.Entries[--l.n];
            // If the sensor lies inside the carrier, no candidate was added and the last one
            // belongs to another object. Comparing the addresses prevents that one from being
            // detached.
            if (p->nVis > 0 && p->Vis[p->nVis - 1].Entry == &l.Entries[l.n])
                p->Vis[p->nVis - 1].Entry = nullptr; // set to the kept entry's place below
            continue;
        }
        calcObject(p, o, GTClass_TrafficObject, 1, 0);
    }

    for (int i = 0; i < nRoad && sel.SceneObjectMask != 0; i++) {
        if (l.nRec[GTClass_SceneObject] >= cap[GTClass_SceneObject]) break;
        const tSurroundingObj &o = *p->SortRoad[i].o;
        const int t = o.Type;
        const int bit = t >= 20 && t <= 23 ? 0x1 : t == 50 ? 0x2 : t == 60 ? 0x4 : t == 40 ? 0x8 : 0;
        if ((sel.SceneObjectMask & bit) && o.RoadObj.Value[0] > 0)
            calcObject(p, o, GTClass_SceneObject, 0, 0);
    }

    // the carrier last in the list; its candidate follows it there
    tGTObjectEntry *carrierEntry = nullptr;
    // Scene objects may have filled the list in the meantime. The carrier then gets no entry, and
    // its candidate keeps a null entry that the loop below skips.
    if (kept.ObjID >= 0 && kept.Valid && l.n < l.nMax) {
        carrierEntry = &l.Entries[l.n++];
        *carrierEntry = kept;
    }
    for (int k = 0; k < p->nVis; k++)
        if (p->Vis[k].Entry == nullptr) p->Vis[k].Entry = carrierEntry;

    // Visibility depends on what stands in front of what, so it is worked out once over the whole
    // set of candidates, after the last has been added. With occlusion off each listed candidate
    // is fully visible.
    if (p->Set.OcclusionEnabled) CalculateVisibility(p->nVis, p->Vis);
    for (int k = 0; k < p->nVis; k++) {
        tGTObjectEntry *e = p->Vis[k].Entry;
        if (e != nullptr && e->Valid && e->Data != nullptr)
            setVisible(e, p->Set.OcclusionEnabled ? p->Vis[k].Fraction : 1.0);
    }

    // links to the lanes, roots and mounts among the list's entries
    for (int i = 0; i < l.n; i++) {
        // Links wait for this second pass because mounts are appended after signs and lights, and
        // the carrier moves to the end. From here on the entries stay in place, so their addresses
        // can be stored.
        tGTObjectEntry &e = l.Entries[i];
        if (e.Data == nullptr) continue;
        switch (e.Class) {
        case GTClass_TrafficSign: {
            auto *r = static_cast<tGTTrafficSign *>(e.Data);
            const tSurroundingObj *so = Surrounding_GetSObjByObjId(
                set->Seg[SurSeg_RoadObj], e.ObjID, set->Capacity[SurSeg_RoadObj]);
            // The parent id comes from the surrounding item, as the record does not hold it. If
            // the mount was not selected or not reported, find returns null and the sign has no
            // mount link.
            if (so) r->MountLink = find(l, GTClass_Mount, so->RoadObj.ParentId);
            break;
        }
        case GTClass_TrafficLight: {
            auto *r = static_cast<tGTTrafficLight *>(e.Data);
            const tSurroundingObj *so = Surrounding_GetSObjByObjId(
                set->Seg[SurSeg_RoadObj], e.ObjID, set->Capacity[SurSeg_RoadObj]);
            if (so) r->MountLink = find(l, GTClass_Mount, so->RoadObj.ParentId);
            break;
        }
        case GTClass_TrafficObject: {
            auto *r = static_cast<tGTTrafficObject *>(e.Data);
            const tSurroundingObj *so = Surrounding_GetSObjByObjId(
                set->Seg[SurSeg_Traffic], e.ObjID, set->Capacity[SurSeg_Traffic]);
            if (so) r->LaneLink = find(l, GTClass_Lane, so->Traffic.LaneId);
            break;
        }
        default: break;
        }
    }

    // relevant target among the traffic objects, nearest first
    l.RelevantTarget = nullptr;
    const int mode = p->Set.RelevantTargetMode;
    // Traffic entries were appended in sorted order, so the first match is the nearest. The
    // carrier is passed over, as it would otherwise be a target of its own sensor. The nearest
    // mode takes the first one left; other modes also require it to be valid and in the corridor.
    for (int i = 0; i < l.n && mode != GTRelvTgt_None; i++) {
        tGTObjectEntry &e = l.Entries[i];
        if (e.Class != GTClass_TrafficObject || &e == carrierEntry || e.Data == nullptr) continue;
        if (mode == GTRelvTgt_Nearest ||
            (e.Valid && static_cast<tGTTrafficObject *>(e.Data)->IsInTrajectory)) {
            l.RelevantTarget = &e;
            break;
        }
    }
}
