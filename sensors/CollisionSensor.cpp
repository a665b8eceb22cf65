// Collision sensor: its settings and envelope at the test-run start, the contact tests of its
// body and wheels with the traffic objects every cycle, its quantities and message 30.
// Owns the record and its two face arrays. Simulation thread; the cycle allocates nothing.
#include "sensors/CollisionSensor.h"
#include "sensors/CollisionSensor_Internal.h"

#include "core/dict/DataDict.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "sensors/SensorAssembly.h"
#include "sensors/SensorMsg.h"
#include "sensors/SensorParam.h"
#include "vehicle/Vehicle.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace vec3;

// Static storage starts zeroed, so the first freeRecord meets null pointers. The declared
// quantities hold the addresses of this record's Count and ObjId members, so the record is cleared
// in place and not replaced.
tCollisionSensor CollisionSensor;

namespace {

const char Label[] = "CollisionSensor";
// The sizes belong together: 20 bytes in front of the points plus 200 points of two 4-byte floats
// give 20 + 200 * 8 = 1620. Raising one without the other would let CollisionSensor_CreateAnimMsg
// write past its buffer.
constexpr int MsgSize = 1620, MsgPointsMax = 200;

tCollisionSensor Dummy;  // what the quantities point at between runs
// Remembered apart from the record because freeRecord zeroes nWheels, while CollisionSensor_Delete
// still has to redeclare exactly the wheels declared before.
int DeclaredWheels = -1; // wheels of the declared quantities, -1 none

// ---- the contact tests ----

double coordA(const tEnvelopeArea *R, const double X[3])
{
    double w[3];
    sub(w, X, R->P);
    return dot(w, R->D1);
}

double coordB(const tEnvelopeArea *R, const double X[3])
{
    double w[3];
    sub(w, X, R->P);
    return dot(w, R->D2);
}

// The crossing of a line of Q (base corner, direction) with R's plane; the corner itself when the
// line runs parallel to it.
void onPlane(double X[3], const tEnvelopeArea *R, const double base[3], const double dir[3])
{
    const double dn = dot(dir, R->Normal);
    if (dn == 0) {
        for (int k = 0; k < 3; k++) X[k] = base[k];
        return;
    }
    double w[3];
    sub(w, R->P, base);
    addScaled(X, base, dot(w, R->Normal) / dn, dir);
}

// Both bounds count as inside, so a crossing exactly on the rim of a face is a touch.
bool inside(double x, double lo, double hi)
{
    return x >= lo && x <= hi;
}

// ---- the wheel test ----

// The point of segment start..end nearest to G.
void nearestOnSegment(double P[3], const double start[3], const double end[3], const double G[3])
{
    double D[3], w[3];
    sub(D, end, start);
    const double len = std::sqrt(dot(D, D));
    if (len == 0) {
        for (int k = 0; k < 3; k++) P[k] = start[k];
        return;
    }
    for (double &c : D) c /= len;
    sub(w, G, end);
    if (dot(w, D) >= 0) {
        for (int k = 0; k < 3; k++) P[k] = end[k];
        return;
    }
    sub(w, G, start);
    const double mu = dot(w, D);
    if (mu <= 0)
        for (int k = 0; k < 3; k++) P[k] = start[k];
    else
        addScaled(P, start, mu, D);
}

// The part of a polygon (n corners) on the side of the plane where (X - E) . a * sign >= 0.
int clip(double out[][3], const double in[][3], int n, const double E[3], const double a[3],
         double sign)
{
    int m = 0;
    for (int i = 0; i < n; i++) {
        const double *A = in[i], *B = in[(i + 1) % n];
        double w[3];
        sub(w, A, E);
        const double fa = sign * dot(w, a);
        sub(w, B, E);
        const double fb = sign * dot(w, a);
        if (fa >= 0) {
            for (int k = 0; k < 3; k++) out[m][k] = A[k];
            m++;
        }
        if ((fa >= 0) != (fb >= 0)) {
            const double t = fa / (fa - fb);
            for (int k = 0; k < 3; k++) out[m][k] = A[k] + t * (B[k] - A[k]);
            m++;
        }
    }
    return m;
}

// Counts the corners beyond each end plane first, since a face wholly beyond one of them cannot
// touch. E1 must be the end in direction +a and E2 the one in direction -a, as
// collisionSensor_WheelTouches builds them; swapped, the signs of both clips would be wrong.
bool faceTouches(const tCollisionCylinder *c, const tEnvelopeArea &F, const double E1[3],
                 const double E2[3])
{
    int beyond1 = 0, beyond2 = 0;
    for (int j = 0; j < 4; j++) {
        double w[3];
        sub(w, F.K[j], E1);
        beyond1 += dot(w, c->a) > 0;
        sub(w, F.K[j], E2);
        beyond2 += dot(w, c->a) < 0;
    }
    if (beyond1 == 4 || beyond2 == 4) return false;
    // The face's part inside the slab between the end planes: at most four corners and two cuts.
    double half[6][3], slab[8][3];
    const int n1 = clip(half, F.K, 4, E1, c->a, -1.0);
    const int n = clip(slab, half, n1, E2, c->a, 1.0);
    for (int i = 0; i < n; i++) {
        double P[3], w[3];
        nearestOnSegment(P, slab[i], slab[(i + 1) % n], c->G);
        sub(w, P, c->G);
        // Taking away the part along the axis leaves the radial distance to compare with r. This
        // relies on a being a unit vector, which collisionSensor_Cylinder provides.
        addScaled(w, w, -dot(w, c->a), c->a);
        if (dot(w, w) <= c->r * c->r) return true;
    }
    return false;
}

// ---- the cycle ----

bool skipped(const tTrafficObj *o)
{
    return o == nullptr || o->State == TrfState_Inactive || o->State == TrfState_Leaving ||
           o->EnvelopeGlobal == nullptr;
}

// Faces of an object the tests use: the four sides of a cuboid, every face of a contour.
int sideFaces(const tTrafficObj *o)
{
    return o->Envelope.Kind == Envelope_Cuboid ? std::min(o->Envelope.nAreas, 4) : o->Envelope.nAreas;
}

// Visits every object once, starting with the one of id prev; the first for which hit answers
// true ends the walk with its id, else -1.
template <class F>
int walk(const tCollisionIn *in, int prev, F &&hit)
{
    int k = prev >= 0 ? in->ObjId2TrfId(prev) : -1;
    if (k < 0) k = 0;
    for (int steps = 0; steps < in->NObj(); steps++, k++) {
        if (k >= in->NObj()) k = 0;
        const tTrafficObj *o = in->ByTrfId(k);
        if (skipped(o)) continue;
        if (hit(o)) return o->ObjId;
    }
    return -1;
}

// Some edge of Q changes sides of R's plane (strictly): the crossing test of the pair.
bool crosses(const tEnvelopeArea *R, const tEnvelopeArea *Q)
{
    double rel[4][3], d[4];
    for (int i = 0; i < 4; i++) {
        sub(rel[i], Q->K[i], R->P);
        d[i] = dot(rel[i], R->Normal);
    }
    if (!(d[1] * d[2] < 0 || d[2] * d[3] < 0 || d[0] * d[1] < 0 || d[0] * d[3] < 0)) return false;
    return CheckIfCrossingBody(R, Q, rel, d) == 1;
}

// Goes from cheap to costly: bounding spheres, then the height range along ez, then the face
// pairs. The faces in EnvelopeFr0 must already be those of this cycle, and C must be the same
// origin they were computed with.
bool bodyTouches(const tCollisionSensor *s, const double C[3], const double ez[3],
                 const tTrafficObj *o)
{
    double w[3];
    sub(w, o->t_0, C);
    const double R = s->Envelope.Radius + o->Envelope.Radius;
    if (dot(w, w) > R * R) return false;
    const int m = sideFaces(o);
    if (m <= 0) return false;
    double lo[3], hi[3];
    addScaled(lo, C, -s->Height / 2, ez);
    addScaled(hi, C, s->Height / 2, ez);
    bool aboveLow = false, belowHigh = false;
    // Over the object's faces, one corner K[2] has to lie above the body's lower plane and one
    // corner K[1] below its upper plane. An object passing entirely over or under the body is
    // dropped here, without testing a face pair.
    for (int k = 0; k < m; k++) {
        const tEnvelopeArea &F = o->EnvelopeGlobal[k];
        sub(w, F.K[2], lo);
        aboveLow = aboveLow || dot(w, ez) > 0;
        sub(w, F.K[1], hi);
        belowHigh = belowHigh || dot(w, ez) < 0;
    }
    if (!aboveLow || !belowHigh) return false;
    const bool cuboid = s->Envelope.Kind == Envelope_Cuboid;
    // Faces 0 to 3 of a cuboid are its sides, 4 and 5 its top and bottom. The latter join in on
    // both partners only with AboveBelowOn, and on the object only if it really has six faces. A
    // contour is tested with all its faces.
    const int nVeh = cuboid && !s->AboveBelowOn ? std::min(s->Envelope.nAreas, 4) : s->Envelope.nAreas;
    const bool objTopBottom = s->AboveBelowOn && o->Envelope.Kind == Envelope_Cuboid &&
                              o->Envelope.nAreas >= 6;
    for (int j = 0; j < nVeh; j++) {
        const tEnvelopeArea *R = &s->EnvelopeFr0[j];
        for (int k = 0; k < m; k++)
            if (crosses(R, &o->EnvelopeGlobal[k])) return true;
        if (objTopBottom)
            for (int k = 4; k < 6; k++)
                if (crosses(R, &o->EnvelopeGlobal[k])) return true;
    }
    return false;
}

// ---- set-up ----

void declQuants(tCollisionSensor *q, int nWheels)
{
    tDDefault *df = DDefaultCreate("Sensor.Collision.Vhcl.");
    DDefInt(df, "Fr1.Count", "", &q->Count, DDictPlace_None);
    DDefInt(df, "Fr1.ObjId", "", &q->ObjId, DDictPlace_None);
    for (int w = 0; w < nWheels; w++) {
        DDefPrefix(df, "Sensor.Collision.Vhcl.W%s.", Vehicle_TireNo_Str(w));
        DDefInt(df, "Count", "", &q->Wheel[w].Count, DDictPlace_None);
        DDefInt(df, "ObjId", "", &q->Wheel[w].ObjId, DDictPlace_None);
    }
    DDefaultDelete(df);
}

// Zeroing after the release leaves null pointers, so a second call frees nothing twice. It also
// leaves ObjId at 0, which is a possible object id; CollisionSensor_New therefore sets the ids to
// -1 afterwards.
void freeRecord()
{
    Envelope_Free(&CollisionSensor.Envelope);
    std::free(CollisionSensor.EnvelopeFr0);
    std::memset(static_cast<void *>(&CollisionSensor), 0, sizeof CollisionSensor);
}

// The format must hold exactly one %s, which receives Label. The quantities may already be
// declared at this point; DeclaredWheels is kept, so the next deletion still moves them to Dummy.
int failCleared(const char *fmt)
{
    LogErrF(EC_Init, fmt, Label);
    freeRecord();
    return -1;
}

bool isMCycle()
{
    return SimCore.VhclClass == VhclClass_MCycle;
}

// Vehicle wheel record of sensor wheel w.
int wheelRecord(int w)
{
    return isMCycle() ? 2 * w : w;
}

void putBE32Float(unsigned char *p, double v)
{
    SensorMsg_PutFloat(p, v, SensorMsg_BigEndian);
}

tCollisionIn Input; // filled per cycle; a global so that the cycle takes no stack for 12 wheels

// This and byTrfId wrap the traffic functions for the pointers in tCollisionIn.
// collisionSensor_Step lists and looks up objects through those pointers alone.
int nObj()
{
    return Traffic_GetNObj();
}

const tTrafficObj *byTrfId(int k)
{
    return Traffic_GetByTrfId(k);
}

} // namespace

// ---- the contact tests ----

int CheckIfCrossingBody(const tEnvelopeArea *R, const tEnvelopeArea *Q, const double rel[4][3],
                        const double d[4])
{
    const double L = R->Extent, W = R->HalfExtent;
    int aHi = 0, aLo = 0, bLo = 0, bHi = 0;
    for (int i = 0; i < 4; i++) {
        const double a = dot(rel[i], R->D1), b = dot(rel[i], R->D2);
        aHi += a > L, aLo += a < 0, bLo += b < -W, bHi += b > W;
    }
    if (aHi == 4 || aLo == 4 || bLo == 4 || bHi == 4) return 0;

    // The edges of Q that cross R's plane, as (base corner, direction), in the fixed order.
    struct tEdge {
        int c0, c1, base;
        const double *dir;
    };
    const tEdge edges[4] = {{1, 2, 2, Q->D2}, {0, 1, 1, Q->D1}, {0, 3, 3, Q->D2}, {2, 3, 2, Q->D1}};
    // Both places start with a valid edge, because only one may be filled when the plane runs
    // through a corner of Q, where the product is 0 and not negative.
    const tEdge *found[2] = {&edges[0], &edges[0]};
    int nFound = 0;
    for (const tEdge &e : edges)
        if (nFound < 2 && d[e.c0] * d[e.c1] < 0) found[nFound++] = &e;

    double X[2][3], a[2], b[2];
    for (int i = 0; i < 2; i++) {
        onPlane(X[i], R, Q->K[found[i]->base], found[i]->dir);
        a[i] = coordA(R, X[i]);
        b[i] = coordB(R, X[i]);
    }
    if ((a[0] > L && a[1] > L) || (a[0] < 0 && a[1] < 0) || (b[0] < -W && b[1] < -W) ||
        (b[0] > W && b[1] > W))
        return 0;
    // The segment is already known not to lie wholly beyond one side. So if both ends are within
    // the range of one coordinate, it must meet the rectangle: with L = 4 and W = 1, the ends (1,
    // -3) and (2, 3) pass through it.
    if ((inside(a[0], 0, L) && inside(a[1], 0, L)) || (inside(b[0], -W, W) && inside(b[1], -W, W)))
        return 1;

    double D[3];
    sub(D, X[1], X[0]);
    const double len = std::sqrt(dot(D, D));
    if (len == 0) return 0;
    for (double &c : D) c /= len;
    const double q = dot(D, R->D2);
    // What is left runs obliquely past a corner or cuts it off, so the line is intersected with
    // the sides b = -W and b = W. With L = 4, W = 1 and ends (-1, 0) and (5, 3), b = -1 is met at
    // a = -3, outside, and b = 1 at a = 1, inside: a touch.
    for (const double side : {-W, W}) {
        double S[3], w[3], P[3];
        addScaled(S, R->P, side, R->D2);
        sub(w, S, X[0]);
        const double mu = q != 0 ? dot(w, R->D2) / q : 0.0;
        addScaled(P, X[0], mu, D);
        if (inside(coordA(R, P), 0, L)) return 1;
    }
    return 0;
}

// Before the faces are clipped, some corner must lie on the near side of each end plane, else the
// object is wholly beside the wheel. With m = 0 neither flag is set and the answer is 0.
int collisionSensor_WheelTouches(const tCollisionCylinder *c, const tEnvelopeArea *faces, int m)
{
    double E1[3], E2[3];
    addScaled(E1, c->G, c->h, c->a);
    addScaled(E2, c->G, -c->h, c->a);
    bool inner = false, outer = false;
    for (int k = 0; k < m; k++)
        for (int j : {1, 2}) {
            double w[3];
            sub(w, faces[k].K[j], E1);
            inner = inner || dot(w, c->a) < 0;
            sub(w, faces[k].K[j], E2);
            outer = outer || dot(w, c->a) > 0;
        }
    if (!inner || !outer) return 0;
    for (int k = 0; k < m; k++)
        if (faceTouches(c, faces[k], E1, E2)) return 1;
    return 0;
}

void collisionSensor_Cylinder(tCollisionCylinder *c, const double pos[3], const double t[3],
                              const double r[3], const double rot[3][3], double radius,
                              double halfLength)
{
    // This is the y axis turned by r[0] about x and then by r[2] about z, giving (0, 1, 0) at zero
    // angles. r[1] is left out because turning a cylinder about its own axis changes nothing. The
    // result has length 1, which faceTouches needs.
    const double ax[3] = {-std::cos(r[0]) * std::sin(r[2]), std::cos(r[0]) * std::cos(r[2]),
                          std::sin(r[0])};
    matVec(c->a, rot, ax);
    matVec(c->G, rot, t);
    for (int k = 0; k < 3; k++) c->G[k] += pos[k];
    c->r = radius;
    c->h = halfLength;
}

void collisionSensor_Step(tCollisionSensor *s, const tCollisionIn *in)
{
    const int prev = s->ObjId;
    const double ex[3] = {in->Rot[0][0], in->Rot[1][0], in->Rot[2][0]};
    const double ez[3] = {in->Rot[0][2], in->Rot[1][2], in->Rot[2][2]};
    double C[3];
    for (int k = 0; k < 3; k++) C[k] = in->Pos[k] + s->xOff * ex[k] + s->zMid * ez[k];
    // Must come before the walk, because bodyTouches reads the faces in Fr0 that are computed
    // here.
    Envelope_Calc(&s->Envelope, s->EnvelopeFr0, &in->Rot[0][0], C);
    s->ObjId = walk(in, prev, [&](const tTrafficObj *o) { return bodyTouches(s, C, ez, o); });
    // Counts the start of a contact or the change to another object, not the cycles it lasts. The
    // ids -1, 7, 7, -1, 7, 9 in successive cycles add 3. The wheels count by the same rule.
    if (s->ObjId != prev && s->ObjId != -1) s->Count++;

    if (!s->WithWheels) return;
    for (int w = 0; w < in->nWheels && w < s->nWheels; w++) {
        tCollisionWheel &wr = s->Wheel[w];
        const tCollisionCylinder &c = in->Wheel[w];
        const int prevW = wr.ObjId;
        wr.ObjId = walk(in, prevW, [&](const tTrafficObj *o) {
            double d[3];
            sub(d, o->t_0, c.G);
            const double R = c.r + o->Envelope.Radius;
            if (dot(d, d) > R * R) return false;
            const int m = sideFaces(o);
            return m >= 1 && collisionSensor_WheelTouches(&c, o->EnvelopeGlobal, m) == 1;
        });
        if (wr.ObjId != prevW && wr.ObjId != -1) wr.Count++;
    }
}

// ---- life cycle ----

int CollisionSensor_Init(void)
{
    freeRecord();
    Dummy = tCollisionSensor{};
    DeclaredWheels = -1;
    return 0;
}

int CollisionSensor_Delete(void)
{
    // Redeclaring comes before freeRecord, so the quantities no longer point at the record when it
    // is zeroed. A second call finds DeclaredWheels at -1 and declares nothing.
    if (DeclaredWheels >= 0) declQuants(&Dummy, DeclaredWheels);
    DeclaredWheels = -1;
    freeRecord();
    return 0;
}

int CollisionSensor_Cleanup(void)
{
    return CollisionSensor_Delete();
}

int CollisionSensor_New(void)
{
    // Releases the previous run's envelope and quantities first; the pointers set further down
    // would otherwise overwrite memory still owned.
    CollisionSensor_Delete();
    tCollisionSensor &s = CollisionSensor;
    if (AppStartInfo.ModelCheck) return 0;
    const int n = SensorAssembly_GetActiveInstanceCount(SensorType_Collision);
    if (n == 0) return 0;
    if (n > 1) return failCleared("%s: only one sensor instance allowed!");

    s.Active = 1;
    s.nWheels = std::min(isMCycle() ? 2 : Vehicle.Cfg.nWheels, int(CollisionSensor_nWheelMax));
    if (s.nWheels < 0) s.nWheels = 0;
    s.ObjId = -1;
    for (int w = 0; w < CollisionSensor_nWheelMax; w++) s.Wheel[w].ObjId = -1;
    // Declared before the traffic is looked at, so a run without traffic objects still has the
    // quantities, with Count 0 and ObjId -1, although the sensor is then inactive.
    declQuants(&s, s.nWheels);
    DeclaredWheels = s.nWheels;
    if (Traffic_GetNObj_max() == 0) {
        s.Active = 0;
        return 0;
    }

    const tSensorAssemblyEntry *e = SensorAssembly_GetFirstActiveEntry(SensorType_Collision);
    const int j = SensorAssembly_GetRefParam(e);
    if (j < 0) return failCleared("Vehicle %s: Invalid Sensor ID");
    char prefix[40];
    std::snprintf(prefix, sizeof prefix, "%s%d.", "Sensor.Param.", j);
    const tSensorParamInfo pi = getSensorParameterInfo(
        SensorAssembly_GetInfoFile(e), prefix, Sensor_ParamFileId(Label), SensorParamKind_Collision, Label);
    if (!pi.Inf) return -1;
    const std::string P = pi.Prefix;

    // The skin is two opposite corners. With (0, 0.9, 0.2) and (4.5, -0.9, 1.5) the length is 4.5,
    // the width 1.8 and the height 1.3; zOff is 0.2, so zMid becomes 0.85. These values are also
    // the defaults of the contour keys below.
    const double *sk = Vehicle.Cfg.OuterSkin;
    s.Length = sk[3] - sk[0];
    s.Width = sk[1] - sk[4];
    s.Height = sk[5] - sk[2];
    s.xOff = sk[0];
    s.zOff = sk[2];

    s.WithWheels = iGetIntOpt(pi.Inf, (P + "WithWheels").c_str(), 0) != 0;
    if (s.WithWheels)
        for (int w = 0; w < s.nWheels; w++) {
            const tVhclCfgWheel &c = Vehicle.Cfg.Wheel[wheelRecord(w)];
            s.Wheel[w].Radius = c.NomRadius;
            // The cylinder is symmetric about the wheel centre, so it is made long enough to cover
            // the tire offset to either side: offset -0.05 and width 0.2 give 0.15.
            s.Wheel[w].HalfLength = std::fabs(c.Offset1) + c.NomWidth / 2;
        }

    const std::string modeKey = P + "Fr1.EnvMode";
    const char *mode = iGetStrOpt(pi.Inf, modeKey.c_str(), "");
    if (std::strcmp(mode, "2DContour") == 0) {
        s.Height = iGetDblOpt(pi.Inf, (P + "Fr1.Contour.height").c_str(), s.Height);
        s.xOff = iGetDblOpt(pi.Inf, (P + "Fr1.Contour.xOff").c_str(), s.xOff);
        s.zOff = iGetDblOpt(pi.Inf, (P + "Fr1.Contour.zOff").c_str(), s.zOff);
        if (Envelope_GetContour(nullptr, pi.Inf, &s.Envelope, Label, "", (P + "Fr1.").c_str(),
                                &s.Length, &s.Width, s.Height, 1) < 0)
            return -1;
        if (s.Envelope.Kind != Envelope_Contour || s.Envelope.nAreas <= 0) {
            LogErrF(EC_Init, "%s: 2DContour not readable", Label);
            return -1;
        }
    } else if (std::strcmp(mode, "Cuboid") == 0) {
        if (Envelope_GetCuboid(&s.Envelope, Label, s.Length, s.Width, s.Height, 1) < 0) return -1;
    } else {
        return Sensor_KeyError(pi.Inf, modeKey.c_str(), "%s: invalid envelope mode", Label);
    }

    s.EnvelopeFr0 =
        static_cast<tEnvelopeArea *>(std::calloc(s.Envelope.nAreas, sizeof(tEnvelopeArea)));
    if (!s.EnvelopeFr0) {
        LogErrF(EC_Init, "%s: failed to allocate memory for envelope (inertial frame)", Label);
        return -1;
    }
    // The origin sits at the x end of the envelope but in the middle of width and height, so the
    // length enters in full and the others by half. For 4.5 by 1.8 by 1.3 this is the root of
    // 21.4825, about 4.63. A smaller radius would make bodyTouches drop real contacts.
    s.Envelope.Radius = std::sqrt(s.Width * s.Width / 4 + s.Length * s.Length +
                                  s.Height * s.Height / 4);
    for (int k = 0; k < s.Envelope.nAreas; k++) {
        s.Envelope.Areas[k].Index = k;
        s.EnvelopeFr0[k].Index = k;
        // CheckIfCrossingBody takes its limits from the Fr0 faces, which calloc left at zero.
        // Moving a face does not change its size, so one copy at set-up is enough.
        s.EnvelopeFr0[k].Extent = s.Envelope.Areas[k].Extent;
        s.EnvelopeFr0[k].HalfExtent = s.Envelope.Areas[k].HalfExtent;
    }
    s.AboveBelowOn = s.Envelope.Kind == Envelope_Contour
                         ? 0
                         : iGetIntOpt(pi.Inf, (P + "Fr1.AboveBelowOn").c_str(), 0) != 0;
    s.zMid = s.Height / 2 + s.zOff;
    CollisionSensor_CreateAnimMsg();
    return 0;
}

int CollisionSensor_Calc(double)
{
    tCollisionSensor &s = CollisionSensor;
    // Outside the simulate state nothing is updated, so the ids and counts keep their last values.
    if (!s.Active || SimCore.State != SCState_Simulate) return 0;
    tCollisionIn &in = Input;
    const tFrameMotion &fr1 = Vehicle.Fr1;
    std::memcpy(in.Pos, fr1.t_0, sizeof in.Pos);
    std::memcpy(in.Rot, fr1.Tr2Fr0, sizeof in.Rot);
    in.NObj = nObj;
    in.ByTrfId = byTrfId;
    in.ObjId2TrfId = Traffic_ObjId2TrfId;
    in.nWheels = s.WithWheels ? s.nWheels : 0;
    for (int w = 0; w < in.nWheels; w++) {
        const tVehicleWheel *vw = Vehicle.Wheel[wheelRecord(w)];
        if (!vw) {
            // The wheel list ends at the first wheel without a record, even if later ones have
            // theirs; the wheels from there on are not tested in this cycle.
            in.nWheels = w;
            break;
        }
        collisionSensor_Cylinder(&in.Wheel[w], in.Pos, vw->t, vw->r, in.Rot, s.Wheel[w].Radius,
                                 s.Wheel[w].HalfLength);
    }
    collisionSensor_Step(&s, &in);
    return 0;
}

int CollisionSensor_CreateAnimMsg(void)
{
    const tCollisionSensor &s = CollisionSensor;
    unsigned char msg[MsgSize] = {};
    SensorMsg_PutId(msg, SensorMsgId_Collision);
    if (s.Envelope.Kind == Envelope_Contour) {
        // A contour with more faces is cut to the first 200 points, and the count sent is the cut
        // one. For a cuboid everything after the id stays zero; the message length is the same in
        // both cases.
        const int n = std::min(s.Envelope.nAreas, MsgPointsMax);
        msg[2] = static_cast<unsigned char>((n >> 8) & 0xff);
        msg[3] = static_cast<unsigned char>(n & 0xff);
        msg[4] = 1;
        putBE32Float(msg + 8, s.xOff);
        putBE32Float(msg + 12, s.zOff);
        putBE32Float(msg + 16, s.Height);
        for (int k = 0; k < n; k++) {
            putBE32Float(msg + 20 + 8 * k, s.Envelope.Areas[k].P[0]);
            putBE32Float(msg + 24 + 8 * k, s.Envelope.Areas[k].P[1]);
        }
    }
    return SensorMsg_Publish(SensorMsgId_Collision, msg, MsgSize);
}

tCollisionSensor *CollisionSensor_Get(void)
{
    return &CollisionSensor;
}

tInfo *CollisionSensor_GetAssemblyInfoFile(void)
{
    // Active is also 0 in a run without traffic objects, so the result is then null although the
    // assembly has an entry for the sensor.
    if (!CollisionSensor.Active) return nullptr;
    return SensorAssembly_GetInfoFile(SensorAssembly_GetFirstActiveEntry(SensorType_Collision));
}

int CollisionSensor_GetAssemblyInfoFileIndex(void)
{
    if (!CollisionSensor.Active) return -1;
    return SensorAssembly_GetInfoFileAssemblyIndex(
        SensorAssembly_GetFirstActiveEntry(SensorType_Collision));
}
