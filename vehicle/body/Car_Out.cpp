// The car-state side of the car's signal exchange: body-point motion after the equations,
// vehicle-load take-over, the copy of the car state into `Car`, and the idle clamp.
// Simulation thread; nothing here allocates, locks or logs.
#include "vehicle/body/Car_Out.h"

#include "core/num/ObjectId.h"
#include "core/num/Vec3.h"
#include "core/num/VecMath.h"
#include "core/rt/SimCore.h"
#include "vehicle/body/Car_Body.h"
#include "vehicle/body/Car_Body_Internal.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

tCar Car;
tFrameMotion car_BodyFrameOut[2];
tFrameMotion car_CarrierFrameOut[CarModel_nSuspMod];
tFrameMotion car_EMBFrameOut[CarModel_nEMB];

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

// Fr1's origin where the last kinematics placed the wheel carriers from: the carriers' positions
// relative to the body are taken from it, also once the integration has moved the body's origin
// on (the carriers stay where the kinematics put them until the next).
struct {
    bool valid;
    double t_0[3];
} kinOrigin;

tBdy *loadRecs(int body)
{
    switch (body) {
    case 0: return car.VhclLoadRecA;
    case 1: return car.VhclLoadRecB;
    case 2: return car.EMB[Cab].VhclLoadRec;
    default: return car.EMB[Plf].VhclLoadRec;
    }
}

// out = R v
void rot(const double R[3][3], const double v[3], double out[3])
{
    for (int i = 0; i < 3; i++) out[i] = R[i][0] * v[0] + R[i][1] * v[1] + R[i][2] * v[2];
}

// out = R^T v
void rotT(const double R[3][3], const double v[3], double out[3])
{
    for (int i = 0; i < 3; i++) out[i] = R[0][i] * v[0] + R[1][i] * v[1] + R[2][i] * v[2];
}

using vec3::cross;

using vec3::dot;

// Transpose (the rows of the Fr0 -> frame rotation: the frame's axes in Fr0), velocity and
// angular velocity in the frame's axes, and gravity there: -9.806 times the third row of
// Tr2Fr0.
void frameSignals(tFrameMotion &f)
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

const tFrameMotion &mountFrame(int mount)
{
    return mount == MountFrame_Fr1B ? car.Fr1B : car.Fr1;
}

// Motion of a point fixed on the frame f (r_1 from its origin, in its axes) after the
// equations: r_0 = Tr2Fr0 r_1, t_0 = t + r_0, v_0 = v + w x r_0,
// a_0 = a + alpha x r_0 + w x (w x r_0), and v_1, a_1 the last two in the frame's axes. M is a
// record with the members t_0, v_1, v_0, a_1 and a_0 (pointMotion: a body point on its mount
// frame, and its t_1).
template <class M>
void motionOnFrame(const tFrameMotion &f, const double r_1[3], M &m)
{
    double r0[3], wr[3], wwr[3], ar[3];
    rot(f.Tr2Fr0, r_1, r0);
    cross(wr, f.omega_0, r0);
    cross(wwr, f.omega_0, wr);
    cross(ar, f.alpha_0, r0);
    for (int k = 0; k < 3; k++) {
        m.t_0[k] = f.t_0[k] + r0[k];
        m.v_0[k] = f.v_0[k] + wr[k];
        m.a_0[k] = f.a_0[k] + ar[k] + wwr[k];
    }
    rotT(f.Tr2Fr0, m.v_0, m.v_1);
    rotT(f.Tr2Fr0, m.a_0, m.a_1);
}
template <class M>
void pointMotion(const tCarBdyPoint &p, M &m)
{
    memcpy(m.t_1, p.pos, sizeof m.t_1);
    motionOnFrame(mountFrame(p.mount), p.pos, m);
}

// The frame of a part riding rigidly on the frame f at its point r_1 (in f's axes from f's
// origin): f's rotation and angular motion, the point's motion.
void rigidOnFrame(const tFrameMotion &f, const double r_1[3], tFrameMotion &out)
{
    memcpy(&out, &f, offsetof(tFrameMotion, Ext));
    motionOnFrame(f, r_1, out);
}

// The frames of the cab, the platform and the engine for the sensors: a mounted part's own,
// a rigid one's its carrying part's (the platform rides on part B, the cab and the engine on A)
// as the sensors see that part, moved to the part's joint point.
void embFramesOut()
{
    for (int e = 0; e < CarModel_nEMB; e++) {
        const tCarEMB &m = car.EMB[e];
        if (m.Mounted)
            memcpy(&car_EMBFrameOut[e], &m.Fr, offsetof(tFrameMotion, Ext));
        else
            rigidOnFrame(car_BodyFrameOut[e == 1 ? 1 : 0], m.JointPos, car_EMBFrameOut[e]);
    }
}

// Kinematic roll angle of the axle whose left and right carrier centres are L and R; y1 is the
// body's lateral axis in Fr0. Coinciding carriers give 0 rather than a division by zero.
double rollKin(const double L[3], const double R[3], const double y1[3])
{
    double u[3] = {L[0] - R[0], L[1] - R[1], L[2] - R[2]};
    const double n = std::sqrt(dot(u, u));
    if (!(n > 0)) return 0;
    for (double &c : u) c /= n;
    double a = VecMath_Acos(std::clamp(dot(u, y1), -1.0, 1.0));
    double xu[3];
    cross(xu, car.Frames.FrX.ex, u);
    if (dot(xu, y1) < 0) a = -a;
    return a;
}

void meanCarrier(const int *slots, int nSlots, double out[3])
{
    out[0] = out[1] = out[2] = 0;
    for (int j = 0; j < nSlots; j++)
        for (int k = 0; k < 3; k++) out[k] += car.SuspMod[slots[j]].C.t_0[k] / nSlots;
}

// Angles roll, pitch, yaw of R = Rz(yaw) Ry(pitch) Rx(roll).
void anglesZYX(const double R[3][3], double r[3])
{
    r[0] = VecMath_Atan2(R[2][1], R[2][2]);
    r[1] = VecMath_Asin(std::clamp(-R[2][0], -1.0, 1.0));
    r[2] = VecMath_Atan2(R[1][0], R[0][0]);
}

// The wheel outputs of slot s from the contact block of its tire k (0 main, 1 twin).
void wheelOut(const tSuspMod &s, int k, tCarWheelOut &w)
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

// The carrier's outputs: its position in Fr1 axes, its angles against its mounting body (roll,
// pitch, yaw of Tr2Fr1), toe and steering angle, its acceleration and its suspension wrench in
// Fr1 axes; from Fr1 where the kinematics placed the carrier. Toe and steering angle are the
// carrier's own angle rz of the kinematics (the frame turned by rz, then rx, then ry): the yaw
// of Tr2Fr1 adds atan(sin rx tan ry), the carrier's pitch mixed into its toe.
void carrierOut(const tSuspMod &s, tCarCarrierOut &c)
{
    const tFrameMotion &f1 = car.Fr1;
    const double *o = kinOrigin.valid ? kinOrigin.t_0 : f1.t_0;
    const double d[3] = {s.C.t_0[0] - o[0], s.C.t_0[1] - o[1], s.C.t_0[2] - o[2]};
    rotT(f1.Tr2Fr0, d, c.t);
    anglesZYX(s.Tr2Fr1, c.r);
    const bool left = (s.iTire & 1) == 0;
    const double rz = s.Kin_tot[SuspKin_rz];
    c.Toe = left ? -rz : rz;
    c.SteerAngle = rz;
    c.ry = c.r[1];
    memcpy(c.a_0, s.C.a_0, sizeof c.a_0);
    double f0[3], t0[3];
    rot(s.C.Tr2Fr0, s.Frc2C_2, f0);
    rot(s.C.Tr2Fr0, s.Trq2C_2, t0);
    rotT(f1.Tr2Fr0, f0, c.Frc2C_1);
    rotT(f1.Tr2Fr0, t0, c.Trq2C_1);
}

bool hasTwin(int slot)
{
    return car_HasTwinTire(slot) != 0;
}

int twinIndex(int slot)
{
    return car_TwinIndex(slot);
}

} // namespace

void car_Out_Init(void)
{
    kinOrigin.valid = false;
    memset(&Car, 0, sizeof Car);
    memcpy(Car.Load, car.Load, sizeof Car.Load);
    for (int b = 0; b < 4; b++) memcpy(loadTaken[b], loadRecs(b), sizeof loadTaken[b]);
}

void car_BodySignals_Kin_Calc(void)
{
    tFrameMotion &f = car.Fr1;
    frameSignals(f);
    kinOrigin.valid = true;
    memcpy(kinOrigin.t_0, f.t_0, sizeof kinOrigin.t_0);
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
    cross(wr, f.omega_0, r_0);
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
    car_calc_WithCarriers(1);
    // The points on the composites follow their centres of mass.
    memcpy(car.CompLoadPntA.pos, car.CompLoad.A.pos, sizeof car.CompLoadPntA.pos);
    memcpy(car.CompLoadPntB.pos, car.CompLoad.B.pos, sizeof car.CompLoadPntB.pos);
    memcpy(car.ConBdy1Pnt.pos, car.ConBdy1.pos, sizeof car.ConBdy1Pnt.pos);
    memcpy(car.GenBdy1Pnt.pos, car.GenBdy1.pos, sizeof car.GenBdy1Pnt.pos);
    pointMotion(car.PoI, car.PoIMot);
    pointMotion(car.HitchPnt, car.HitchMot);
    pointMotion(car.CompLoadPntA, car.Frames.ConA);
    pointMotion(car.CompLoadPntB, car.Frames.ConB);
    pointMotion(car.ConBdy1Pnt, car.Frames.ConBdy1);
    pointMotion(car.GenBdy1Pnt, car.GenBdy1Mot);
    memcpy(car.GenBdy1_omega_0, car.Fr1.omega_0, sizeof car.GenBdy1_omega_0);
    memcpy(car.GenBdy1_alpha_0, car.Fr1.alpha_0, sizeof car.GenBdy1_alpha_0);
    // The frames the sensors read, of this state (until an integration moves them on); the
    // registry derives the members beyond the car's own.
    memcpy(&car_BodyFrameOut[0], &car.Fr1, offsetof(tFrameMotion, Ext));
    memcpy(&car_BodyFrameOut[1], &car.Fr1B, offsetof(tFrameMotion, Ext));
    for (int i = 0; i < car.nWheels && i < CarModel_nSuspMod; i++)
        memcpy(&car_CarrierFrameOut[i], &car.SuspMod[i].C, offsetof(tFrameMotion, Ext));
    embFramesOut();
}

void car_BodyFrames_Integrated(const double R[3][3])
{
    tFrameMotion &o = car_BodyFrameOut[0];
    memcpy(&o, &car.Fr1, offsetof(tFrameMotion, Ext));
    memcpy(o.Tr2Fr0, R, sizeof o.Tr2Fr0);
    // The angular velocity of the rates: about the roll axis (the body's x axis, the first
    // column of the rotation), the pitch axis (y turned by the yaw) and the yaw axis z.
    double sz, cz;
    VecMath_SinCos(o.r_zyx[2], &sz, &cz);
    const double *rv = o.rv_zyx;
    o.omega_0[0] = rv[0] * R[0][0] - rv[1] * sz;
    o.omega_0[1] = rv[0] * R[1][0] + rv[1] * cz;
    o.omega_0[2] = rv[0] * R[2][0] + rv[2];
    frameSignals(o);
    // Part B of the rigid body is Fr1; the flexible body's keeps the kinematics' state, whose
    // joint only the body equations turn.
    if (VehicleModelId != 1) memcpy(&car_BodyFrameOut[1], &o, offsetof(tFrameMotion, Ext));
    embFramesOut(); // a rigid part rides on the state reached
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
        if (memcmp(&r, &loadTaken[body][k], sizeof r) == 0) continue;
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
    car_calc_LoadedParts();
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
    for (int i = 0; i < n; i++) {
        const tSuspMod &s = car.SuspMod[i];
        carrierOut(s, Car.C[i]);
        // Camber counts positive with the wheel top leaning outwards on both sides: the
        // carrier's own angle rx of the kinematics.
        const double rx = s.Kin_tot[SuspKin_rx];
        const double camber = (s.iTire & 1) == 0 ? -rx : rx;
        wheelOut(s, 0, Car.Wheel[i]);
        Car.Wheel[i].Camber = camber;
        if (hasTwin(i)) {
            tCarWheelOut &w = Car.Twin[twinIndex(i)];
            wheelOut(s, 1, w);
            w.Camber = camber;
        }
    }

    memcpy(Car.AeroRefPnt_0, car.AeroRefPnt_0, sizeof Car.AeroRefPnt_0);
    memcpy(Car.Hitch.t, car.HitchMot.t_0, sizeof Car.Hitch.t);
    memcpy(Car.Hitch.v, car.HitchMot.v_0, sizeof Car.Hitch.v);

    if (SimCore.State == SCState_Simulate && Car.SimPhase == CarPhase_Sim && Car.StandbyMode == 0)
        Car.Distance += car.dt * Car.Con.v;

    // `Car.Road`: the road sensor's results from P_0 to its driving path (not its handles and
    // settings).
    const size_t from = offsetof(tFARoadSensor, P_0),
                 to = offsetof(tFARoadSensor, Path) + sizeof(tFARoadDir);
    memcpy(reinterpret_cast<char *>(&Car.Road) + from,
           reinterpret_cast<const char *>(&car.Frames.FARoadSensor) + from, to - from);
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
