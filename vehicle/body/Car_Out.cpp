// The car-state side of the car's signal exchange: body-point motion after the equations,
// vehicle-load take-over, the copy of the car state into `Car`, and the idle clamp.
// Simulation thread; nothing here allocates, locks or logs.
#include "vehicle/body/Car_Out.h"

#include "core/num/ObjectId.h"
#include "core/num/VecMath.h"
#include "core/rt/SimCore.h"
#include "vehicle/body/Car_Body.h"
#include "vehicle/body/Car_Body_Internal.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>

tCar Car;

static_assert(offsetof(tCarConBdy, a_0) == offsetof(tCarPntMotion, a_0),
              "a connected body starts with the members of a point motion");

namespace {

constexpr double Gravity = 9.806;
constexpr double LoadMassMin = 0.01;  // lighter load sums count as empty [kg]
constexpr double SideSlipSpeedMin = 1.0; // below it the side slip is not defined [m/s]
constexpr double DivGuard = 1e-7;
constexpr double Pi = 3.14159265358979323846;

enum { Cab = 0, Plf = 1 };

// The vehicle-load records as last taken over: part A, part B, cab, platform.
tBdy loadTaken[4][4];

tBdy *loadRecs(int body)
{
    switch (body) {
    case 0: return car.VhclLoadRecA;
    case 1: return car.VhclLoadRecB;
    case 2: return car.EMB[Cab].VhclLoadRec;
    default: return car.EMB[Plf].VhclLoadRec;
    }
}

inline __attribute__((always_inline)) void rot(const double R[3][3], const double v[3], double out[3])
{
    for (int i = 0; i < 3; i++) out[i] = R[i][0] * v[0] + R[i][1] * v[1] + R[i][2] * v[2];
}

inline __attribute__((always_inline)) void rotT(const double R[3][3], const double v[3], double out[3])
{
    for (int i = 0; i < 3; i++) out[i] = R[0][i] * v[0] + R[1][i] * v[1] + R[2][i] * v[2];
}

inline __attribute__((always_inline)) void cross(const double a[3], const double b[3], double out[3])
{
    const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                         a[0] * b[1] - a[1] * b[0]};
    memcpy(out, c, sizeof c);
}

inline __attribute__((always_inline)) double dot(const double a[3], const double b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Motion of a point fixed on a frame (r_1 in its axes, from its origin): r_0 = Tr2Fr0 r_1,
// t_0 = t + r_0, v_0 = v + w x r_0, a_0 = a + alpha x r_0 + w x (w x r_0), and v_1, a_1 the
// last two in the frame's axes. The frame's vectors are lanes (x, y, z, 0) of one register,
// formed once for all the points on it; each lane takes the products and sums of its component
// in the order written (no fused multiply-add), so the lanes give the component-wise results.
struct tFrameLanes {
    tVec4 col[3], row[3]; // columns and rows of Tr2Fr0
    tVec4 t, v, a, w, al; // origin's position, velocity, acceleration; angular velocity, acceleration
};

// (Vectors go by reference only: by value they would change the calling convention.)
inline __attribute__((always_inline)) void lanes3(const double p[3], tVec4 &out)
{
    out = tVec4{p[0], p[1], p[2], 0.0};
}

inline __attribute__((always_inline)) void frameLanes(const tFrameMotion &f, tFrameLanes &F)
{
    const auto &R = f.Tr2Fr0;
    for (int j = 0; j < 3; j++) F.col[j] = tVec4{R[0][j], R[1][j], R[2][j], 0.0};
    for (int i = 0; i < 3; i++) lanes3(R[i], F.row[i]);
    lanes3(f.t_0, F.t);
    lanes3(f.v_0, F.v);
    lanes3(f.a_0, F.a);
    lanes3(f.omega_0, F.w);
    lanes3(f.alpha_0, F.al);
}

// a x b: (a1 b2 - a2 b1, a2 b0 - a0 b2, a0 b1 - a1 b0) as cross() forms it.
inline __attribute__((always_inline)) void crossLanes(const tVec4 &a, const tVec4 &b, tVec4 &out)
{
    out = __builtin_shufflevector(a, a, 1, 2, 0, 3) * __builtin_shufflevector(b, b, 2, 0, 1, 3) -
          __builtin_shufflevector(a, a, 2, 0, 1, 3) * __builtin_shufflevector(b, b, 1, 2, 0, 3);
}

// The record out holds t_1, t_0, v_1, v_0, a_1, a_0 one after the other (18 values): each is
// stored four wide, its fourth lane overwritten by the next, the last three wide.
inline __attribute__((always_inline)) void pointMotionLanes(const tFrameLanes &F,
                                                            const double r_1[3], double *out)
{
    const double p0 = r_1[0], p1 = r_1[1], p2 = r_1[2];
    const tVec4 p = {p0, p1, p2, 0.0};
    const tVec4 r0 = F.col[0] * p0 + F.col[1] * p1 + F.col[2] * p2;
    tVec4 wr, wwr, ar;
    crossLanes(F.w, r0, wr);
    crossLanes(F.w, wr, wwr);
    crossLanes(F.al, r0, ar);
    const tVec4 t0 = F.t + r0, v0 = F.v + wr, a0 = F.a + ar + wwr;
    const tVec4 v1 = F.row[0] * v0[0] + F.row[1] * v0[1] + F.row[2] * v0[2];
    const tVec4 a1 = F.row[0] * a0[0] + F.row[1] * a0[1] + F.row[2] * a0[2];
    memcpy(out, &p, sizeof p);
    memcpy(out + 3, &t0, sizeof t0);
    memcpy(out + 6, &v1, sizeof v1);
    memcpy(out + 9, &v0, sizeof v0);
    memcpy(out + 12, &a1, sizeof a1);
    memcpy(out + 15, &a0, 3 * sizeof(double));
}

// The body points whose motion the cycle forms after the equations, each with its record.
struct tPointJob {
    const tCarBdyPoint *pnt;
    double *out;
};
static_assert(offsetof(tCarPntMotion, a_0) == 15 * sizeof(double) &&
                  offsetof(tCarConBdy, a_0) == 15 * sizeof(double),
              "a point motion's members follow one another");
constexpr tPointJob PointJobs[] = {
    {&car.PoI, car.PoIMot.t_1},
    {&car.HitchPnt, car.HitchMot.t_1},
    {&car.CompLoadPntA, car.Frames.ConA.t_1},
    {&car.CompLoadPntB, car.Frames.ConB.t_1},
    {&car.ConBdy1Pnt, car.Frames.ConBdy1.t_1},
    {&car.GenBdy1Pnt, car.GenBdy1Mot.t_1},
};

// Transpose (the rows of the Fr0 -> frame rotation: the frame's axes in Fr0), velocity and
// angular velocity in the frame's axes, and gravity there: -9.806 times the third row of
// Tr2Fr0.
inline __attribute__((always_inline)) void frameSignals(tFrameMotion &f)
{
    for (int k = 0; k < 3; k++) {
        f.ex_0[k] = f.Tr2Fr0[k][0];
        f.ey_0[k] = f.Tr2Fr0[k][1];
        f.Aux[k] = f.Tr2Fr0[k][2];
        f.g_1[k] = -Gravity * f.Tr2Fr0[2][k];
    }
    rotT(f.Tr2Fr0, f.v_0, f.v_1);
    rotT(f.Tr2Fr0, f.omega_0, f.omega_1);
}

inline __attribute__((always_inline)) const tFrameMotion &mountFrame(int mount)
{
    return mount == MountFrame_Fr1B ? car.Fr1B : car.Fr1;
}

// Kinematic roll angle of the axle whose left and right carrier centres are L and R; y1 is the
// body's lateral axis in Fr0. Coinciding carriers give 0 rather than a division by zero.
__attribute__((noinline)) double rollKin(const double L[3], const double R[3], const double y1[3])
{
    double u[3] = {L[0] - R[0], L[1] - R[1], L[2] - R[2]};
    const double n = std::sqrt(dot(u, u));
    if (!(n > 0)) return 0;
    for (double &c : u) c /= n;
    double a = VecMath_Acos(std::clamp(dot(u, y1), -1.0, 1.0));
    double xu[3];
    cross(car.Frames.FrX.ex, u, xu);
    if (dot(xu, y1) < 0) a = -a;
    return a;
}

inline __attribute__((always_inline)) void meanCarrier(const int *slots, int nSlots, double out[3])
{
    out[0] = out[1] = out[2] = 0;
    for (int j = 0; j < nSlots; j++)
        for (int k = 0; k < 3; k++) out[k] += car.SuspMod[slots[j]].C.t_0[k] / nSlots;
}

// Angles roll, pitch, yaw of R = Rz(yaw) Ry(pitch) Rx(roll).
inline __attribute__((always_inline)) void anglesZYX(const double R[3][3], double r[3])
{
    r[0] = VecMath_Atan2(R[2][1], R[2][2]);
    r[1] = VecMath_Asin(std::clamp(-R[2][0], -1.0, 1.0));
    r[2] = VecMath_Atan2(R[1][0], R[0][0]);
}

// anglesZYX of four rotations at once, one per lane of four, when every lane takes the arc
// tangents' regular path (x not 0, both finite; the pitch's sine inside (-1, 1)): the lanes do
// VecMath_Atan2's and VecMath_Asin's operations in their order, so that the results are the
// same bit for bit. false (nothing written) when a lane needs the one-value path.
inline __attribute__((always_inline)) bool anglesZYX4(const double (*const R[4])[3],
                                                      double r[4][3])
{
    using namespace vecmath_detail;
    double in[5][4];
    for (int l = 0; l < 4; l++) {
        in[0][l] = R[l][2][1];
        in[1][l] = R[l][2][2];
        in[2][l] = R[l][1][0];
        in[3][l] = R[l][0][0];
        in[4][l] = -R[l][2][0];
    }
    tVec4 Y0, X0, Y2, X2, V;
    memcpy(&Y0, in[0], sizeof Y0);
    memcpy(&X0, in[1], sizeof X0);
    memcpy(&Y2, in[2], sizeof Y2);
    memcpy(&X2, in[3], sizeof X2);
    memcpy(&V, in[4], sizeof V);
    const tVec4 one = tVec4{} + 1.0, mone = -one;
    const tVec4 SN = V < mone ? mone : one < V ? one : V; // std::clamp(v, -1, 1)
    double sn[4], c[4];
    memcpy(sn, &SN, sizeof sn);
    for (int l = 0; l < 4; l++) c[l] = std::sqrt((1.0 - sn[l]) * (1.0 + sn[l]));
    tVec4 C;
    memcpy(&C, c, sizeof C);
    const tVec4Mask noSign = tVec4Mask{} + ~SignBit;
    const tVec4 aY0 = (tVec4)((tVec4Mask)Y0 & noSign), aX0 = (tVec4)((tVec4Mask)X0 & noSign);
    const tVec4 aY2 = (tVec4)((tVec4Mask)Y2 & noSign), aX2 = (tVec4)((tVec4Mask)X2 & noSign);
    const tVec4 aSN = (tVec4)((tVec4Mask)SN & noSign);
    const tVec4Mask ok = ((X0 > 0.0) | (X0 < 0.0)) & (aY0 <= DBL_MAX) & (aX0 <= DBL_MAX) &
                         ((X2 > 0.0) | (X2 < 0.0)) & (aY2 <= DBL_MAX) & (aX2 <= DBL_MAX) &
                         (aSN <= 1.0) & (C != 0.0);
    if (!(ok[0] & ok[1] & ok[2] & ok[3])) return false;
    double q[3][4], t[3][4];
    const tVec4 Q0 = Y0 / X0, Q1 = SN / C, Q2 = Y2 / X2;
    memcpy(q[0], &Q0, sizeof q[0]);
    memcpy(q[1], &Q1, sizeof q[1]);
    memcpy(q[2], &Q2, sizeof q[2]);
    for (int a = 0; a < 3; a++) Vec4_Atan(q[a], t[a]);
    // The left half plane: half a turn towards the sign of y.
    // (Vectors go by reference only: by value they would change the calling convention.)
    auto atan2Of = [](const double at4[4], const tVec4 &Y, const tVec4 &X, double out[4]) {
        tVec4 at;
        memcpy(&at, at4, sizeof at);
        const tVec4 neg = (at - 2 * Pio2Lo) - 2 * Pio2Hi, pos = (at + 2 * Pio2Lo) + 2 * Pio2Hi;
        const tVec4Mask yNeg = ((tVec4Mask)Y & SignBit) != 0;
        const tVec4 res = X > 0.0 ? at : yNeg ? neg : pos;
        memcpy(out, &res, sizeof res);
    };
    double o[2][4];
    atan2Of(t[0], Y0, X0, o[0]);
    atan2Of(t[2], Y2, X2, o[1]);
    for (int l = 0; l < 4; l++) {
        r[l][0] = o[0][l];
        r[l][1] = t[1][l];
        r[l][2] = o[1][l];
    }
    return true;
}

inline __attribute__((always_inline)) void wheelOut(const tSuspMod &s, int k, tCarWheelOut &w)
{
    const auto &tc = s.TireCont[k];
    memcpy(w.t_0, s.C.t_0, sizeof w.t_0);
    memcpy(w.P_t_0, tc.P_t_0, sizeof w.P_t_0);
    // The velocity of the contact point is the main tire's for the twin block too.
    w.vx = s.TireCont[0].P_v01_W[0];
    w.vy = s.TireCont[0].P_v01_W[1];
    w.vz = s.TireCont[0].P_v01_W[2];
    w.Radius = tc.Radius;
    w.Fx = tc.Frc_W[0];
    w.Fy = tc.Frc_W[1];
    w.Fz = tc.Frc_W[2];
    w.TrqOvert = tc.Trq_W[0];
    w.TrqRoll = tc.Trq_W[1];
    w.TrqAlign = tc.Trq_W[2];
    w.Trq_T2W = tc.Trq_T2W;
    // What the tire's interface holds (muRoad, InclinAngle, WheelSpd, WheelTurnSpd, v,
    // SlipAngle, LongSlip, TurnSlip, rot) the vehicle's outputs copy, which see the tires.
}

// The carrier's outputs but its angles c.r, which the caller has set. F1: the lanes of Fr1.
// The vectors as lanes like the point motions (the same operations in the same order:
// Tr2Fr0 v from the columns, Tr2Fr0^T v from the rows).
inline __attribute__((always_inline)) void carrierOut(const tSuspMod &s, const tFrameLanes &F1,
                                                      tCarCarrierOut &c)
{
    tVec4 d;
    lanes3(s.C.t_0, d);
    d -= F1.t;
    const tVec4 t = F1.row[0] * d[0] + F1.row[1] * d[1] + F1.row[2] * d[2];
    memcpy(c.t, &t, sizeof c.t); // c.r follows: three lanes only
    const bool left = (s.iTire & 1) == 0;
    c.Toe = left ? -c.r[2] : c.r[2];
    c.SteerAngle = c.r[2];
    c.ry = c.r[1];
    const auto &C = s.C.Tr2Fr0;
    const tVec4 col[3] = {{C[0][0], C[1][0], C[2][0], 0.0},
                          {C[0][1], C[1][1], C[2][1], 0.0},
                          {C[0][2], C[1][2], C[2][2], 0.0}};
    const double *F = s.Frc2C_2, *T = s.Trq2C_2;
    const tVec4 f0 = col[0] * F[0] + col[1] * F[1] + col[2] * F[2];
    const tVec4 t0 = col[0] * T[0] + col[1] * T[1] + col[2] * T[2];
    const tVec4 f1 = F1.row[0] * f0[0] + F1.row[1] * f0[1] + F1.row[2] * f0[2];
    const tVec4 t1 = F1.row[0] * t0[0] + F1.row[1] * t0[1] + F1.row[2] * t0[2];
    static_assert(offsetof(tCarCarrierOut, Frc2C_1) == offsetof(tCarCarrierOut, a_0) + 24 &&
                      offsetof(tCarCarrierOut, Trq2C_1) == offsetof(tCarCarrierOut, Frc2C_1) + 24,
                  "a_0, Frc2C_1 and Trq2C_1 follow one another");
    memcpy(c.a_0, s.C.a_0, sizeof c.a_0);
    memcpy(c.Frc2C_1, &f1, sizeof f1); // its fourth lane overwritten by Trq2C_1
    memcpy(c.Trq2C_1, &t1, sizeof c.Trq2C_1);
}

// Whether the lane lists of `Car.Road` may differ from the road sensor's: set by car_Out_Init,
// kept while the sensor evaluates a route.
bool laneListsStale = true;

// `Car.Road`: the road sensor from P_0 to Path.DevDist. The sensor's lane lists (two thirds
// of the record) are written only by its route evaluation, and cleared with the sensor at the
// car's creation; without a route they stay as they are, so that they are copied once after
// that and again only while a route is evaluated.
inline __attribute__((always_inline)) void roadOut(const tFARoadSensor &rs)
{
    auto copy = [&rs](size_t from, size_t to) {
        memcpy(reinterpret_cast<char *>(&Car.Road) + from,
               reinterpret_cast<const char *>(&rs) + from, to - from);
    };
    constexpr size_t lists = offsetof(tFARoadSensor, Lanes) + offsetof(tFARoadLanes, Left);
    constexpr size_t listsEnd = offsetof(tFARoadSensor, Lanes) + sizeof(tFARoadLanes);
    static_assert(offsetof(tFARoadLanes, Right) + sizeof rs.Lanes.Right == sizeof(tFARoadLanes),
                  "the lane lists end the lane layout");
    copy(offsetof(tFARoadSensor, P_0), lists);
    if (rs.hRoute != nullptr || laneListsStale) {
        copy(lists, listsEnd);
        laneListsStale = rs.hRoute != nullptr;
    }
    copy(listsEnd, offsetof(tFARoadSensor, Path) + sizeof(tFARoadDir));
}

bool hasTwin(int slot)
{
    return car_HasTwinTire(slot) != 0;
}

int twinIndex(int slot)
{
    return car_TwinIndex(slot);
}

// The carriers' angles one at a time, for the rare group that leaves the four-lane path.
__attribute__((cold, noinline)) void carrierAnglesOneByOne(const double (*const R[4])[3], int cnt,
                                                           int i0)
{
    for (int l = 0; l < cnt; l++) anglesZYX(R[l], Car.C[i0 + l].r);
}

// The twin tire's wheel outputs, out of line: most cars have none.
__attribute__((noinline)) void twinOut(const tSuspMod &s, int slot, double camber)
{
    tCarWheelOut &w = Car.Twin[twinIndex(slot)];
    wheelOut(s, 1, w);
    w.Camber = camber;
}

} // namespace

void car_Out_Init(void)
{
    memset(&Car, 0, sizeof Car);
    laneListsStale = true;
    memcpy(Car.Load, car.Load, sizeof Car.Load);
    for (int b = 0; b < 4; b++) memcpy(loadTaken[b], loadRecs(b), sizeof loadTaken[b]);
}

void car_BodySignals_Kin_Calc(void)
{
    tFrameMotion &f = car.Fr1;
    frameSignals(f);
    tFrameMotion &b = car.Fr1B;
    if (VehicleModelId == 1) {
        frameSignals(b);
    } else {
        memcpy(b.t_0, f.t_0, sizeof b.t_0);
        memcpy(b.v_0, f.v_0, sizeof b.v_0);
        memcpy(b.omega_0, f.omega_0, sizeof b.omega_0);
        memcpy(b.Tr2Fr0, f.Tr2Fr0, sizeof b.Tr2Fr0);
        memcpy(b.r_zyx, f.r_zyx, sizeof b.r_zyx);
        memcpy(b.rv_zyx, f.rv_zyx, sizeof b.rv_zyx);
        memcpy(b.ex_0, f.ex_0, sizeof b.ex_0);
        memcpy(b.ey_0, f.ey_0, sizeof b.ey_0);
        memcpy(b.Aux, f.Aux, sizeof b.Aux);
        memcpy(b.v_1, f.v_1, sizeof b.v_1);
        memcpy(b.omega_1, f.omega_1, sizeof b.omega_1);
        memcpy(b.g_1, f.g_1, sizeof b.g_1);
    }
    // The elastically mounted parts: velocities and gravity in their own axes.
    for (tCarEMB &e : car.EMB) {
        if (!e.Mounted) continue;
        tFrameMotion &m = e.Fr;
        rotT(m.Tr2Fr0, m.v_0, m.v_1);
        rotT(m.Tr2Fr0, m.omega_0, m.omega_1);
        for (int k = 0; k < 3; k++) m.g_1[k] = -Gravity * m.Tr2Fr0[2][k];
    }
}

void car_BdyPoint_PosVel(const tCarBdyPoint &p, double t_0[3], double v_0[3])
{
    car_FramePoint_PosVel(mountFrame(p.mount), p.pos, t_0, v_0);
}

void car_FramePoint_PosVel(const tFrameMotion &f, const double r_1[3], double t_0[3],
                           double v_0[3])
{
    double r_0[3], wr[3];
    rot(f.Tr2Fr0, r_1, r_0);
    cross(f.omega_0, r_0, wr);
    for (int k = 0; k < 3; k++) {
        t_0[k] = f.t_0[k] + r_0[k];
        v_0[k] = f.v_0[k] + wr[k];
    }
}

void car_BodySignals_Dyn_Calc(void)
{
    if (VehicleModelId != 1) {
        memcpy(car.Fr1B.a_0, car.Fr1.a_0, sizeof car.Fr1B.a_0);
        memcpy(car.Fr1B.alpha_0, car.Fr1.alpha_0, sizeof car.Fr1B.alpha_0);
        memcpy(car.Fr1B.ra_zyx, car.Fr1.ra_zyx, sizeof car.Fr1B.ra_zyx);
    }
    car_calc_Body1Bodies(1);
    // The points on the composites follow their centres of mass.
    memcpy(car.CompLoadPntA.pos, car.CompLoad.A.pos, sizeof car.CompLoadPntA.pos);
    memcpy(car.CompLoadPntB.pos, car.CompLoad.B.pos, sizeof car.CompLoadPntB.pos);
    memcpy(car.ConBdy1Pnt.pos, car.ConBdy1.pos, sizeof car.ConBdy1Pnt.pos);
    memcpy(car.GenBdy1Pnt.pos, car.GenBdy1.pos, sizeof car.GenBdy1Pnt.pos);
    // Without the split body, Fr1B moves as Fr1 (its motion is copied from Fr1's, bit for bit):
    // its lanes are Fr1's.
    tFrameLanes lanesA, lanesB;
    frameLanes(car.Fr1, lanesA);
    const bool split = VehicleModelId == 1;
    if (split) frameLanes(car.Fr1B, lanesB);
    // One copy of the point's code for the six points (a loop: the code stays small).
#pragma GCC unroll 1
    for (const tPointJob &j : PointJobs)
        pointMotionLanes(split && j.pnt->mount == MountFrame_Fr1B ? lanesB : lanesA, j.pnt->pos,
                         j.out);
    memcpy(car.GenBdy1_omega_0, car.Fr1.omega_0, sizeof car.GenBdy1_omega_0);
    memcpy(car.GenBdy1_alpha_0, car.Fr1.alpha_0, sizeof car.GenBdy1_alpha_0);
}

void car_Loads2car(void)
{
    if (Car.SimPhase != CarPhase_Sim) return;
    bool changed = false;
    for (int k = 0; k < 4; k++) {
        const tCarLoadOut &in = Car.Load[k];
        const int body = in.mount >= 0 && in.mount <= 2 ? in.mount : 3;
        tBdy &r = loadRecs(body)[k];
        r.mass = in.mass;
        memcpy(r.pos, in.pos, sizeof r.pos);
        if (car_BdyBitDiff(&r, &loadTaken[body][k]) == 0) continue;
        r.weight = -Gravity * r.mass;
        loadTaken[body][k] = r;
        changed = true;
    }
    if (!changed) return;

    for (int body = 0; body < 4; body++) {
        const tBdy *rec = loadRecs(body);
        tBdy *sum = body == 0   ? &car.VhclLoadA.Bdy
                    : body == 1 ? &car.VhclLoadB.Bdy
                                : &car.EMB[body == 2 ? Cab : Plf].VhclLoad;
        Bdy_Copy(sum, &rec[0]);
        for (int k = 1; k < 4; k++) Bdy_Add(sum, &rec[k]);
        if (body < 2) {
            if (std::fabs(sum->mass) < LoadMassMin) sum->mass = sum->weight = 0;
            continue;
        }
        tCarEMB &e = car.EMB[body == 2 ? Cab : Plf];
        if (sum->mass == 0) {
            sum->mass = sum->weight = 0;
            continue;
        }
        for (int k = 0; k < 4; k++) {
            tBdy r = rec[k];
            for (int c = 0; c < 3; c++) r.pos[c] -= e.JointPos[c];
            if (k == 0)
                Bdy_Copy(&e.VhclLoad_J, &r);
            else
                Bdy_Add(&e.VhclLoad_J, &r);
        }
        if (std::fabs(e.VhclLoad_J.mass) < LoadMassMin) e.VhclLoad_J.mass = e.VhclLoad_J.weight = 0;
    }
}

void car_Outputs_Calc(void)
{
    const tFrameMotion &f = car.Fr1;
    Car.dt = car.dt;
    memcpy(Car.Fr1.t, f.t_0, sizeof Car.Fr1.t);
    memcpy(Car.Fr1.v, f.v_0, sizeof Car.Fr1.v);
    memcpy(Car.Fr1.a, f.a_0, sizeof Car.Fr1.a);
    memcpy(Car.Fr1.r, f.r_zyx, sizeof Car.Fr1.r);
    memcpy(Car.Fr1.rv, f.rv_zyx, sizeof Car.Fr1.rv);
    memcpy(Car.Fr1.ra, f.ra_zyx, sizeof Car.Fr1.ra);
    memcpy(Car.Fr1.Tr2Fr0, f.Tr2Fr0, sizeof Car.Fr1.Tr2Fr0);
    Car.Fr1B.rx = car.Fr1B.r_zyx[0];
    Car.Fr1B.ry = car.Fr1B.r_zyx[1];
    Car.Fr1B.rvx = car.Fr1B.rv_zyx[0];
    Car.Fr1B.rvy = car.Fr1B.rv_zyx[1];
    Car.Fr1B.rax = car.Fr1B.ra_zyx[0];
    Car.Fr1B.ray = car.Fr1B.ra_zyx[1];

    const tCarConBdy &con = car.Frames.ConBdy1;
    memcpy(Car.Con.t, con.t_0, sizeof Car.Con.t);
    memcpy(Car.Con.v_0, con.v_0, sizeof Car.Con.v_0);
    memcpy(Car.Con.v_1, con.v_1, sizeof Car.Con.v_1);
    memcpy(Car.Con.a, con.a_0, sizeof Car.Con.a);
    memcpy(Car.Con.a_1, con.a_1, sizeof Car.Con.a_1);
    const tCarPntMotion &gen = car.GenBdy1Mot;
    memcpy(Car.Gen.t, gen.t_0, sizeof Car.Gen.t);
    memcpy(Car.Gen.v_0, gen.v_0, sizeof Car.Gen.v_0);
    memcpy(Car.Gen.v_1, gen.v_1, sizeof Car.Gen.v_1);
    memcpy(Car.Gen.a, gen.a_0, sizeof Car.Gen.a);
    memcpy(Car.Gen.a_1, gen.a_1, sizeof Car.Gen.a_1);
    for (int i = 0; i < CarModel_nEMB; i++) {
        const tCarEMB &e = car.EMB[i];
        tCarEMBOut &o = Car.EMB[i];
        memcpy(o.t, e.t, sizeof o.t);
        memcpy(o.v, e.v, sizeof o.v);
        memcpy(o.a, e.a, sizeof o.a);
        o.rx = e.rx, o.ry = e.ry;
        o.rvx = e.rvx, o.rvy = e.rvy;
        o.rax = e.rax, o.ray = e.ray;
    }

    Car.Roll = f.r_zyx[0];
    Car.RollVel = f.rv_zyx[0];
    Car.RollAcc = f.ra_zyx[0];
    Car.Pitch = f.r_zyx[1];
    Car.PitchVel = f.rv_zyx[1];
    Car.PitchAcc = f.ra_zyx[1];
    Car.Yaw = f.r_zyx[2];
    Car.YawRate = f.rv_zyx[2];
    Car.YawAcc = f.ra_zyx[2];

    // Kinematic roll angles of the axles.
    {
        const double y1[3] = {f.Tr2Fr0[0][1], f.Tr2Fr0[1][1], f.Tr2Fr0[2][1]};
        const bool four = Vehicle_nAxle >= 2;
        const int fl[2] = {0, 6}, fr[2] = {1, 7};
        double L[3], R[3];
        meanCarrier(fl, four ? 2 : 1, L);
        meanCarrier(fr, four ? 2 : 1, R);
        Car.RollKin_F = rollKin(L, R, y1);
        static const int rl[4] = {2, 4, 8, 10}, rr[4] = {3, 5, 9, 11};
        const int nRear = Vehicle_nAxle <= 0 ? 1 : Vehicle_nAxle <= 2 ? 2 : Vehicle_nAxle == 3 ? 3 : 4;
        meanCarrier(rl, nRear, L);
        meanCarrier(rr, nRear, R);
        const tFrameMotion &fb = VehicleModelId == 1 ? car.Fr1B : f;
        const double y1b[3] = {fb.Tr2Fr0[0][1], fb.Tr2Fr0[1][1], fb.Tr2Fr0[2][1]};
        Car.RollKin_R = rollKin(L, R, y1b);
    }

    // Side slip with the previous cycle's horizontal speed. Its rate takes the difference
    // across the +-pi seam the short way round, so that a slip angle passing backwards does
    // not show as a rate of 2 pi / dt.
    {
        const double prev = Car.SideSlipAngle;
        if (Car.Con.vHori > SideSlipSpeedMin) {
            double a = VecMath_Atan2(car.Frames.v_H[1], car.Frames.v_H[0]);
            if (a <= -Pi) a = Pi;
            Car.SideSlipAngle = a;
            Car.SideSlipAngle2 = a < 0 ? a + 2 * Pi : a;
        } else {
            Car.SideSlipAngle = Car.SideSlipAngle2 = 0;
        }
        double d = Car.SideSlipAngle - prev;
        if (d > Pi) d -= 2 * Pi;
        if (d < -Pi) d += 2 * Pi;
        Car.SideSlipAngleVel = car.dt > 0 ? d / car.dt : 0;
    }

    // Speeds, far from overflow: the plain root costs a tenth of the C library's hypot.
    Car.Con.vHori = std::sqrt(con.v_0[0] * con.v_0[0] + con.v_0[1] * con.v_0[1]);
    Car.Con.v = std::sqrt(Car.Con.vHori * Car.Con.vHori + con.v_0[2] * con.v_0[2]);
    {
        double ex = con.v_0[0], ey = con.v_0[1];
        if (Car.Con.vHori > DivGuard) {
            ex /= Car.Con.vHori;
            ey /= Car.Con.vHori;
        }
        Car.Con.atHori = ex * con.a_0[0] + ey * con.a_0[1];
        Car.Con.alHori = -ey * con.a_0[0] + ex * con.a_0[1];
    }
    {
        const double V2 = Car.Con.vHori * Car.Con.vHori, A = Car.Con.alHori;
        const double Rmax = std::fabs(car.TrackRadius_max);
        double R;
        if (std::fabs(A) <= DivGuard) {
            R = std::min(V2 / DivGuard, Rmax);
        } else {
            R = V2 / A;
            if (std::fabs(R) > Rmax) R = std::copysign(Rmax, R);
        }
        Car.TrackRadius = R;
        Car.TrackCurv = std::fabs(R) > DivGuard ? 1 / R : 0;
    }

    const int n = car_nWheels();
    // The carriers' angles four at a time; the lanes beyond the last carrier turn nothing.
    static constexpr double Unit[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int i0 = 0; i0 < n; i0 += 4) {
        const int cnt = std::min(4, n - i0);
        const double(*R[4])[3] = {Unit, Unit, Unit, Unit};
        for (int l = 0; l < cnt; l++) R[l] = car.SuspMod[i0 + l].Tr2Fr1;
        double r[4][3];
        if (anglesZYX4(R, r)) [[likely]]
            for (int l = 0; l < cnt; l++) memcpy(Car.C[i0 + l].r, r[l], sizeof r[l]);
        else
            carrierAnglesOneByOne(R, cnt, i0);
    }
    tFrameLanes lanes1;
    frameLanes(f, lanes1);
    for (int i = 0; i < n; i++) {
        const tSuspMod &s = car.SuspMod[i];
        carrierOut(s, lanes1, Car.C[i]);
        // Camber counts positive with the wheel top leaning outwards on both sides.
        const double camber = (s.iTire & 1) == 0 ? -Car.C[i].r[0] : Car.C[i].r[0];
        wheelOut(s, 0, Car.Wheel[i]);
        Car.Wheel[i].Camber = camber;
        if (hasTwin(i)) twinOut(s, i, camber);
    }

    memcpy(Car.AeroRefPnt_0, car.AeroRefPnt_0, sizeof Car.AeroRefPnt_0);
    memcpy(Car.Hitch.t, car.HitchMot.t_0, sizeof Car.Hitch.t);
    memcpy(Car.Hitch.v, car.HitchMot.v_0, sizeof Car.Hitch.v);

    if (SimCore.State == SCState_Simulate && Car.SimPhase == CarPhase_Sim && Car.StandbyMode == 0)
        Car.Distance += car.dt * Car.Con.v;

    roadOut(car.Frames.FARoadSensor);
    Car.sRoad = Car.Road.sRoad;
    memcpy(Car.FrX, car.Frames.FrX.t_0, 3 * sizeof(double));
    memcpy(Car.FrX + 3, car.Frames.FrX.Tr2Fr0, 9 * sizeof(double));
}

void car_Idle_Limit(double vMax, double aMax)
{
    auto clamp = [vMax, aMax](auto &m) {
        for (int k = 0; k < 3; k++) {
            m.v_1[k] = std::clamp(m.v_1[k], -vMax, vMax);
            m.a_1[k] = std::clamp(m.a_1[k], -aMax, aMax);
        }
    };
    clamp(car.Frames.ConBdy1);
    clamp(car.GenBdy1Mot);
    for (tCarVirtual *v : {&car.Virtual, &car.VirtualB}) {
        memset(v->Frc_1, 0, sizeof v->Frc_1);
        memset(v->Trq_1, 0, sizeof v->Trq_1);
    }
    memset(&Car.Virtual, 0, sizeof Car.Virtual);
    memset(&Car.VirtualB, 0, sizeof Car.VirtualB);
    for (int k = 0; k < 2; k++) car.Fr1B.rv_zyx[k] = car.Fr1B.ra_zyx[k] = 0;
    const int n = car_nWheels();
    for (int i = 0; i < n; i++) {
        tSuspMod &s = car.SuspMod[i];
        s.q0p = s.q0pp = 0;
        memset(s.C.v_0, 0, sizeof s.C.v_0);
        memset(s.C.a_0, 0, sizeof s.C.a_0);
        memset(s.C.omega_0, 0, sizeof s.C.omega_0);
        memset(s.C.v_1, 0, sizeof s.C.v_1);
        memset(s.C.a_1, 0, sizeof s.C.a_1);
        memset(s.C.omega_1, 0, sizeof s.C.omega_1);
        for (int t = 0; t < (hasTwin(i) ? 2 : 1); t++) {
            auto &tc = s.TireCont[t];
            memset(tc.FrcC, 0, sizeof tc.FrcC);
            memset(tc.TrqC, 0, sizeof tc.TrqC);
            memset(tc.Frc_W, 0, sizeof tc.Frc_W);
            memset(tc.Trq_W, 0, sizeof tc.Trq_W);
            tc.Trq_T2W = tc.TrqDamp_T2W = tc.TrqRate_T2W = 0;
        }
    }
}
