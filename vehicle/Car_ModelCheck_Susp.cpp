// Quasi-static sweeps of the car's suspension for the model check: wheel travel, steering and
// carrier loads prescribed as linear ramps, the kinematics-and-compliance and the force-element
// curves recorded into one result file per test. Test-run start thread; the set-up and the
// declarations allocate, the steps of a sweep do not.
#include "vehicle/Car_ModelCheck_Internal.h"

#include "core/dict/OutQuantLog.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/Car_Internal.h"
#include "vehicle/Car_MC_Internal.h"
#include "vehicle/Car_Signals.h"
#include "vehicle/ModelCheck.h"
#include "vehicle/Vehicle.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/generated/Vhcl_MV.h"
#include "vehicle/records/DriverRecords.h"
#include "vehicle/records/TireNo.h"
#include "vehicle/steer/Steering.h"
#include "vehicle/susp/Car_Susp.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/tire/Tire.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Selects how iGetVariation feeds a wheel's second coordinate q1. The parallel and antiparallel
// kinds are treated alike there, both taking the opposite wheel's travel ramp; what makes a sweep
// parallel or antiparallel is the ramps its keys give.
enum tMCVarKind { MCVar_Plain = 1, MCVar_Parallel = 2, MCVar_AntiParallel = 3 };

// Largest steering-wheel angle the rack search turns to before it gives up [rad].
constexpr double SearchAngMax = 50.0;

int nWheels()
{
    return car.nWheels;
}

const char *wheelUC(int k)
{
    return Vehicle_TireNo_StrGen(VhclClass_Car, k, TireNoStyle_WheelUC);
}

// Mean of the left and the right steering travel, so both the rack search and the recorded rack
// position refer to the middle of the two sides.
double rackPos()
{
    return 0.5 * (Steering.L.q + Steering.R.q);
}

// Value-initialising the whole struct would also drop the configured steering interface, so its
// pointer is carried over. iGetVariation calls this before and after the rack search, so that no
// state of the search reaches the sweep.
void clearSteeringOutputs()
{
    tSteering_CfgIF *cfg = Steering.CfgIF;
    Steering = tSteering{};
    Steering.CfgIF = cfg;
}

// Key with exactly two numbers: true with start and end. A key of another count or of a value
// that is no finite number is refused by key, file and value (counted, false): a sweep of the
// other inputs alone would pass for the one asked.
bool readRamp(tInfo *inf, const std::string &key, double &s, double &e)
{
    const char *v = iGetStrOpt(inf, key.c_str(), nullptr);
    if (v == nullptr) return false;
    double ab[2];
    if (iTextNumbers(v, ab, 2) != 2 || !std::isfinite(ab[0]) || !std::isfinite(ab[1])) {
        iValueError(inf, key.c_str(), "ModelCheck: value '%s' is no ramp of two numbers, start "
                    "and end", iValueText(inf, key.c_str()));
        return false;
    }
    s = ab[0];
    e = ab[1];
    return true;
}

// A travel ramp of wheel k: no suspension moves its wheel by more than the wheel's radius R,
// and the kinematics beyond would be extrapolated metres: limited to +-R, said by key.
void limitTravel(tInfo *inf, const std::string &key, double R, double &s, double &e, bool quiet)
{
    // Written as a negation so that a radius of zero, below zero or NaN means no limit. With R =
    // 0.3 a ramp of -0.5 .. 0.1 becomes -0.3 .. 0.1; the slope is formed afterwards by setRamp
    // from the limited ends.
    if (!(R > 0) || (std::fabs(s) <= R && std::fabs(e) <= R)) return;
    if (!quiet)
        iValueWarn(inf, key.c_str(), "ModelCheck: wheel travel '%s' beyond the wheel's radius "
                   "%g m: limited to %g .. %g m", iValueText(inf, key.c_str()), R,
                   std::clamp(s, -R, R), std::clamp(e, -R, R));
    s = std::clamp(s, -R, R);
    e = std::clamp(e, -R, R);
}

// N counts points, not intervals, and must be at least 2 or the division fails: -0.05 .. 0.05 over
// 101 points gives a slope of 0.001 per step, with step 0 at the start and step 100 at the end.
void setRamp(tMCRamp &r, double s, double e, int N)
{
    r.start = s;
    r.end = e;
    r.slope = (e - s) / (N - 1);
}

// Solves the steering with a zero time step to read the rack position at one angle. It leaves the
// global steering angle changed, so the caller has to set it back once its search is over.
double rackAt(double ang)
{
    VehicleControl.Steering.Ang = ang;
    Steering_Calc(0);
    return rackPos();
}

// Steering-wheel angle, in whole degrees from 0, at which the rack passes target (dir the
// sign of rack travel per angle, sense -1 for the start side, +1 for the end side); false when
// the rack stops moving or the search passes SearchAngMax first: the target lies beyond the
// steering's lock.
bool findAngle(double target, double dir, int sense, double &ang)
{
    ang = 0.0;
    double q = rackAt(0.0);
    // The start side walks until the rack is at or below the target, the end side until it is at
    // or above it. The angle found therefore covers the target and may overshoot it by up to one
    // degree of steering wheel.
    auto beyond = [&](double qq) { return sense < 0 ? qq > target : qq < target; };
    while (beyond(q)) {
        // With dir = 1 and a start target of -0.02 m the angle runs 0, -1, -2 degrees and so on;
        // dir = -1 turns the walk round for a steering whose rack moves against the wheel angle.
        const double next = ang + sense * dir * num::Deg2RadShort;
        const double qn = rackAt(next);
        // An unchanged rack position means a stop was met, and the exact comparison ends the loop
        // there. The angle bound ends it for a rack that keeps creeping, after at most some 2865
        // steps of one degree. In both cases ang keeps its last accepted value, which
        // iGetVariation discards.
        if (std::fabs(next) > SearchAngMax || qn == q) return false;
        ang = next;
        q = qn;
    }
    return true;
}

// Ramps of test T with S recorded points; kind tMCVarKind. 0, or -1 when the rack range cannot
// be reached (logged with the key) or a ramp is refused. quiet: the ramps were read once already
// (their limits said then).
int iGetVariation(tInfo *inf, const char *T, int S, int kind, bool quiet = false)
{
    // All ramps and all recorded values of the previous test are wiped, so a key that is absent
    // leaves a zero ramp. The wheel records are assigned in place, which keeps addresses already
    // registered for output valid when this runs a second time during a force-element test.
    clearSteeringOutputs();
    carMC.Steer = tMCSteering{};
    std::fill(carMC.Susp.begin(), carMC.Susp.end(), tMCSuspVar{});
    // A sweep of one point still needs two for the slope's divisor; it then records just step 0,
    // the start value.
    const int N = std::max(S, 2);
    const int nErr0 = Log_nError;
    const int n = nWheels();
    const std::string pre = T;

    double s, e;
    if (readRamp(inf, pre + ".qSteer", s, e) && s != 0.0) {
        // The sign of rack travel per steering angle is measured between -5 and +5 degrees rather
        // than assumed.
        const double dir = rackAt(5 * num::Deg2RadShort) - rackAt(-5 * num::Deg2RadShort) >= 0 ? 1.0 : -1.0;
        double a0 = 0, a1 = 0;
        const bool ok = findAngle(s, dir, -1, a0) && findAngle(e, dir, +1, a1);
        // Runs whether or not the search succeeded, since rackAt left the steering at its last
        // trial angle; a failed test must not pass that angle on.
        VehicleControl.Steering.Ang = 0.0;
        Steering_Calc(0);
        clearSteeringOutputs();
        if (!ok) {
            iFileError(
                inf,
                "ModelCheck %s: rack travel of key '%s.qSteer' lies beyond the steering's lock", T,
                T);
            return -1;
        }
        carMC.Steer.AngStart = a0;
        carMC.Steer.AngEnd = a1;
        carMC.Steer.AngStep = (a1 - a0) / (N - 1);
        setRamp(carMC.Steer.Rack, s, e, N);
    }

    for (int k = 0; k < n; k++) {
        // The tire model's data is read through its common head, which requires each model's data
        // to begin with a tTireHead. A wheel without a tire or model data gets a radius of 0.28 m,
        // so R always has a value for the moments, the travel limit and the contact point below.
        const tTire *t = car.SuspMod[k].Tire[0];
        const tTireHead *h = t != nullptr ? static_cast<const tTireHead *>(t->Model) : nullptr;
        carMC.Susp[k].R = h != nullptr ? h->KinRollRadius : 0.28;
    }
    // These axle-level force keys act on the even-numbered wheels only. They are read before the
    // per-wheel keys, so a wheel's own .Frc or .Trq key replaces the component set here.
    for (int k = 0; k < n; k += 2) {
        tMCSuspVar &w = carMC.Susp[k];
        // A longitudinal force at the contact point, R below the wheel centre, turns the carrier
        // by -R * Fx: with R = 0.3 m and Fx = -3000 N, Ty is 900 Nm.
        if (readRamp(inf, pre + ".Frc_Brake", s, e)) {
            setRamp(w.Load[MCLoad_Fx], s, e, N);
            setRamp(w.Load[MCLoad_Ty], -w.R * s, -w.R * e, N);
        }
        // Driving force is applied at the wheel centre, hence no moment. If a test gives both
        // keys, this ramp replaces the brake's Fx while the brake's Ty stays.
        if (readRamp(inf, pre + ".Frc_Accel", s, e)) setRamp(w.Load[MCLoad_Fx], s, e, N);
        // The lateral counterpart has the opposite sign: with R = 0.3 m, Fy = 2000 N at the
        // contact point gives Tx = 600 Nm about the wheel centre.
        if (readRamp(inf, pre + ".Frc_Side", s, e)) {
            setRamp(w.Load[MCLoad_Fy], s, e, N);
            setRamp(w.Load[MCLoad_Tx], w.R * s, w.R * e, N);
        }
    }
    // The order must match the MCLoad_ indices, because the position in this table selects the
    // load ramp that a key fills.
    static const char *const loadKey[MCLoad_n] = {".Frc.x", ".Frc.y", ".Frc.z",
                                                  ".Trq.x", ".Trq.y", ".Trq.z"};
    for (int k = 0; k < n; k++) {
        tMCSuspVar &w = carMC.Susp[k];
        const std::string wp = pre + ".Susp" + wheelUC(Tire_MainTireNo(k));
        if (readRamp(inf, wp + ".q0", s, e)) {
            limitTravel(inf, wp + ".q0", w.R, s, e, quiet);
            setRamp(w.In_q0, s, e, N);
        }
        if (readRamp(inf, wp + ".q0p", s, e)) setRamp(w.In_q0p, s, e, N);
        for (int i = 0; i < MCLoad_n; i++)
            if (readRamp(inf, wp + loadKey[i], s, e)) setRamp(w.Load[i], s, e, N);
    }
    // A loop of its own, because a wheel may need its partner's travel ramp and that must have
    // been read and limited first.
    for (int k = 0; k < n; k++) {
        tMCSuspVar &w = carMC.Susp[k];
        w.q0 = w.In_q0;
        w.q0p = w.In_q0p;
        // Partners are the two wheels of one axle: 0 and 1, 2 and 3. A vehicle with only two
        // wheels is not coupled this way.
        if ((kind == MCVar_Parallel || kind == MCVar_AntiParallel) && n > 2) {
            const tMCSuspVar &o = carMC.Susp[k % 2 == 0 ? k + 1 : k - 1];
            w.q1 = o.In_q0;
            w.q1p = o.In_q0p;
        } else {
            w.q1 = w.In_q1;
            w.q1p = w.In_q1;
        }
    }
    // readRamp returns false both for an absent key and for a refused one; only the error count
    // taken at the start tells them apart. The check comes after all keys, so one run reports
    // every refused suspension ramp.
    if (Log_nError != nErr0) return -1; // a ramp refused: said there
    if (carMC.LogVariationFrc || carMC.LogVariationKin) {
        Log("Pre='%s', N=%d\n", T, N);
        Log("%-14s: %3d [%12g; %12g] %12g\n", "SteerAng", N, carMC.Steer.Rack.start,
            carMC.Steer.Rack.end, carMC.Steer.Rack.slope);
        for (int k = 0; k < n; k++) {
            const tMCSuspVar &w = carMC.Susp[k];
            auto line = [&](const char *what, const tMCRamp &r) {
                Log("Susp%2s.%-10s: %3d [%12g; %12g] %12g\n", wheelUC(k), what, N, r.start, r.end, r.slope);
            };
            if (carMC.LogVariationKin) {
                line("q0", w.q0);
                line("q0p", w.q0p);
            }
            // The + 1 skips the key's leading dot, so \".Frc.x\" is logged as \"Frc.x\".
            if (carMC.LogVariationFrc)
                for (int i = 0; i < MCLoad_n; i++) line(loadKey[i] + 1, w.Load[i]);
        }
    }
    return 0;
}

// Applies step v: steering-wheel angle, the wheels' coordinates and carrier loads.
void SetVariation(int v)
{
    // Not held for the lead-in steps: with AngStart = -1.0 and AngStep = 0.02, v = -3 gives -1.06
    // and v = 0 gives -1.0. The rack and angle differences at the first recorded point thus span a
    // full step.
    VehicleControl.Steering.Ang = v * carMC.Steer.AngStep + carMC.Steer.AngStart;
    // Travel, rates and loads are taken no further back than two steps before the start, so v = -3
    // and v = -2 ask for the same ramp values.
    const int vv = std::max(v, -2);
    for (int k = 0; k < nWheels(); k++) {
        tMCSuspVar &w = carMC.Susp[k];
        tSuspMod &m = car.SuspMod[k];
        m.q0 = mcRamp_At(w.q0, vv);
        m.q0p = mcRamp_At(w.q0p, vv);
        m.q1 = mcRamp_At(w.q1, vv);
        m.q1p = mcRamp_At(w.q1p, vv);
        for (int i = 0; i < MCLoad_n; i++) w.Load[i].cur = mcRamp_At(w.Load[i], vv);
        // The index arithmetic needs the three forces, and likewise the three moments, to be
        // consecutive in the MCLoad_ numbering, in x, y, z order.
        for (int i = 0; i < 3; i++) {
            m.Frc2CExt_1[i] = w.Load[MCLoad_Fx + i].cur;
            m.Trq2CExt_1[i] = w.Load[MCLoad_Tx + i].cur;
        }
    }
}

// Scales to length 1 in place. A zero vector is left as it is, which avoids a division by zero and
// the NaNs it would spread into the contact geometry.
void unit(double a[3])
{
    const double l = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    if (l > 0)
        for (int i = 0; i < 3; i++) a[i] /= l;
}

// Contact geometry of wheel k from its centre, its spin axis and its radius.
void CalcContactPoint(int k)
{
    tMCSuspVar &w = carMC.Susp[k];
    const tSuspMod &m = car.SuspMod[k];
    const tFrameMotion &f = car.Fr1;
    double e[3][3];
    // The columns of Tr2Fr0 are the axes of Fr1 written in Fr0. Stored as rows, they let a dot
    // product turn a Fr0 vector into its Fr1 components.
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++) e[j][i] = f.Tr2Fr0[i][j];
    const double *W = m.C.t_0;
    double d0[3];
    for (int i = 0; i < 3; i++) d0[i] = W[i] - f.t_0[i];
    for (int j = 0; j < 3; j++) w.C_1[j] = vec3::dot(d0, e[j]);
    std::memcpy(w.C_0, W, sizeof w.C_0);
    for (int i = 0; i < 3; i++) w.a[i] = m.C.Tr2Fr0[i][1]; // spin axis: y of the carrier
    // The road is taken as a plane square to the z axis of Fr1, so the contact point follows from
    // the vehicle frame and the wheel alone, without any road or tire contact data.
    const double *nrm = e[2];
    // For an upright wheel with a = (0,1,0) and nrm = (0,0,1), xW is (1,0,0), yW is (0,1,0) and d
    // is (0,0,1), which puts the contact point R straight below the centre. If the axis tilts to a
    // = (0, cos 0.1, sin 0.1) and R = 0.3, the offset becomes about (0, 0.030, -0.299): the point
    // stays in the wheel plane.
    vec3::cross(w.xW, w.a, nrm);
    unit(w.xW);
    vec3::cross(w.yW, nrm, w.xW);
    vec3::cross(w.d, w.xW, w.a);
    for (int i = 0; i < 3; i++) {
        w.CP_0[i] = -w.R * w.d[i];
        w.P_0[i] = W[i] + w.CP_0[i];
        w.zW[i] = nrm[i];
    }
    for (int j = 0; j < 3; j++) {
        w.CP_1[j] = vec3::dot(w.CP_0, e[j]);
        w.P_1[j] = w.C_1[j] + w.CP_1[j];
        // C_1 cancels out, leaving the offset from centre to contact point plus the wheel's
        // translation from its kinematics. The value is thus measured from the wheel centre's
        // undisplaced place and shows how far the contact point has moved.
        w.Mount2P_1[j] = w.P_1[j] - (w.C_1[j] - m.Kin_tot[SuspKin_tx + j]);
    }
}

// Recorded values of the point just stepped.
void CalcVariationOut()
{
    tMCSteering &st = carMC.Steer;
    const int n = nWheels();
    const double q = rackPos();
    st.dq = q - st.q;
    st.q = q;
    const double ang = VehicleControl.Steering.Ang;
    st.dAng = ang - st.Ang;
    st.Ang = ang;
    st.drz = car.SuspMod[0].Kin_tot[SuspKin_rz] - car.SuspMod[1].Kin_tot[SuspKin_rz];
    // With the rack or the steering wheel at rest the divisor becomes 1e-6. The quotients stay
    // finite, but in a sweep without steering they are no real gradients: a toe change of 0.001
    // rad would show as 1000.
    const double dq = st.dq != 0.0 ? st.dq : 1e-6;
    const double dA = st.dAng != 0.0 ? st.dAng : 1e-6;
    for (int k = 0; k < n; k++) {
        tMCSuspVar &w = carMC.Susp[k];
        const tSuspMod &m = car.SuspMod[k];
        w.q0.cur = m.q0;
        w.q0p.cur = m.q0p;
        w.q1.cur = m.q1;
        w.q1p.cur = m.q1p;
        for (int i = 0; i < 6; i++) {
            const double x = m.Kin_tot[i];
            w.dKin[i] = x - w.Kin[i];
            w.dKin_dq[i] = w.dKin[i] / dq;
            w.dKin_dSteerAng[i] = w.dKin[i] / dA;
            w.Kin[i] = x;
        }
    }
    st.dAng_dq = st.dAng / dq;
    // Index 5 is the rotation rz. The ratios are the inverse of the mean gradient of wheels 0 and
    // 1, and 0 stands for no steering response.
    const double mA = 0.5 * (carMC.Susp[0].dKin_dSteerAng[5] + carMC.Susp[1].dKin_dSteerAng[5]);
    const double mQ = 0.5 * (carMC.Susp[0].dKin_dq[5] + carMC.Susp[1].dKin_dq[5]);
    st.i_StAng2rz = mA != 0.0 ? 1.0 / mA : 0.0;
    st.i_qSteer2rz = mQ != 0.0 ? 1.0 / mQ : 0.0;

    // Longitudinal wheel place as the design position plus its shift. The wheel base is the
    // distance between the middles of the first two axles; with fewer than four wheels it is 0,
    // and so is the track circle.
    auto wheelX = [](int k) { return car.SuspMod[k].CoM_Design_1[0] + car.SuspMod[k].dCoM_1[0]; };
    const double xWB = n >= 4 ? 0.5 * (wheelX(0) + wheelX(1)) - 0.5 * (wheelX(2) + wheelX(3)) : 0.0;
    // A positive steering angle takes wheel 1, any other wheel 0. For a wheel base of 2.8 m and rz
    // = 0.5 rad the diameter is 5.6 / 0.479, about 11.7 m. Straight ahead, where it would be
    // infinite, 0 is recorded.
    const double rz = car.SuspMod[ang > 0 ? 1 : 0].Kin_tot[SuspKin_rz];
    carMC.TrackCircleDiam = std::sin(std::fabs(rz)) != 0.0 ? 2 * xWB / std::sin(std::fabs(rz)) : 0.0;

    for (int k = 0; k < n; k++) {
        tMCSuspVar &w = carMC.Susp[k];
        tSuspMod &m = car.SuspMod[k];
        const auto &fe = m.FrcEl;
        w.SpringL = fe.Spring.l;
        w.SpringFrc = fe.Spring.Frc;
        w.SpringFrcExt = fe.Spring.Frc_ext;
        w.SpringFrcTot = fe.Spring.Frc_tot;
        w.SpringDl = m.dq0[SuspKin_lSpring];
        w.BufferL = fe.Buffer.l;
        w.BufferFrc = fe.Buffer.Frc;
        w.BufferFrcExt = fe.Buffer.Frc_ext;
        w.BufferFrcTot = fe.Buffer.Frc_tot;
        w.BufferDl = m.dq0[SuspKin_lBuf];
        w.StabiL = fe.Stabi.l;
        w.StabiFrc = fe.Stabi.Frc;
        w.StabiFrcExt = fe.Stabi.Frc_ext;
        w.StabiFrcTot = fe.Stabi.Frc_tot;
        w.StabiDl = m.dq0[SuspKin_lStabi];
        w.DampL = fe.Damp.l;
        w.DampV = fe.Damp.v;
        w.DampFrc = fe.Damp.Frc;
        w.DampFrcExt = fe.Damp.Frc_ext;
        w.DampFrcTot = fe.Damp.Frc_tot;
        w.DampDl = m.dq0[SuspKin_lDamp];
        // The axle force is recorded with its sign reversed against the force-element data.
        w.AxleFrc = -fe.AxleFrc;
        CalcContactPoint(k);
        std::memcpy(m.TireCont[0].P_t_0, w.P_0, sizeof w.P_0);
        std::memcpy(m.TireCont[0].Z_W_0, w.zW, sizeof w.zW);
    }
    // Starts only after the loop above has finished, since the frame below is built from the
    // contact points of the first four wheels at once.
    if (n >= 4) {
        double u[3], nrm[3], nu[3], F[3][3];
        for (int i = 0; i < 3; i++) {
            u[i] = 0.5 * (carMC.Susp[0].P_0[i] + carMC.Susp[1].P_0[i]) -
                   0.5 * (carMC.Susp[2].P_0[i] + carMC.Susp[3].P_0[i]);
            nrm[i] = car.Fr1.Tr2Fr0[i][2];
        }
        // u points from the middle of the rear contact points to the middle of the front ones.
        // Together with the vehicle's z axis and their cross product, which points to the left, it
        // forms the columns of the frame handed to the steer axis calculation.
        unit(u);
        vec3::cross(nu, nrm, u);
        for (int i = 0; i < 3; i++) {
            F[i][0] = u[i];
            F[i][1] = nu[i];
            F[i][2] = nrm[i];
        }
        for (int a = 0; 2 * a + 1 < n; a++) {
            tSuspKnC *axle = const_cast<tSuspKnC *>(Car_Susp_Axle(a));
            if (axle == nullptr) continue;
            Susp_KnC_CalcSteerAxis(axle, F);
            Susp_KnC_CalcRollCenter(axle, nrm);
        }
        const auto &S = carMC.Susp;
        carMC.TrackWidth_f = S[0].P_1[1] - S[1].P_1[1];
        carMC.TrackWidth_r = S[2].P_1[1] - S[3].P_1[1];
        // Each axle's wheel base against the other axle's contact points before the test.
        carMC.WheelBase_f = xWB + 0.5 * (S[0].Mount2P_1[0] + S[1].Mount2P_1[0]) -
                            0.5 * (S[2].Mount2P_1_Ref[0] + S[3].Mount2P_1_Ref[0]);
        // The rear terms enter with a minus, as a rear contact point moving backwards lengthens
        // the wheel base: from 2.8 m, a rear mean of -0.004 against a front reference of 0.001
        // gives 2.805 m.
        carMC.WheelBase_r = xWB - 0.5 * (S[2].Mount2P_1[0] + S[3].Mount2P_1[0]) +
                            0.5 * (S[0].Mount2P_1_Ref[0] + S[1].Mount2P_1_Ref[0]);
    }
}

std::string wpfx(int k)
{
    return std::string("Susp") + wheelUC(k) + ".";
}

// Only the address is registered and OutQuant_PutVec takes no values, so the variable must stay in
// place until OutQuant_End and hold the point's value when the vector is put.
void addDbl(const std::string &name, const char *unit, double *addr)
{
    OutQuant_AddDbl(nullptr, name.c_str(), unit, addr);
}

void addVec(const std::string &name, const char *unit, double *addr)
{
    OutQuant_AddDbl_3x1(nullptr, name.c_str(), unit, addr);
}

// Declares the quantities shared by the kinematics and the force-element tests. It has to run
// between OutQuant_Init and createFile, as both callers do.
void AddOutQuant_Susp_KnC()
{
    const int n = nWheels();
    static const char *const kin[6] = {"tx", "ty", "tz", "rx", "ry", "rz"};
    static const char *const unit[6] = {"mm", "mm", "mm", "deg", "deg", "deg"};
    for (int k = 0; k < n; k++) {
        tSuspMod &m = car.SuspMod[k];
        for (int i = 0; i < 6; i++) {
            const std::string b = wpfx(k) + kin[i];
            addDbl(b, unit[i], &m.Kin_tot[i]);
            addDbl(b + "_kin", unit[i], &m.Kin_kin[i]);
            addDbl(b + "_com", unit[i], &m.Kin_com[i]);
            addDbl(b + "_ext", unit[i], &m.Kin_ext[i]);
        }
    }
    for (int k = 0; k < n; k++) {
        tSuspMod &m = car.SuspMod[k];
        tMCSuspVar &w = carMC.Susp[k];
        addVec(wpfx(k) + "Frc2CExt_1", "N", m.Frc2CExt_1);
        addVec(wpfx(k) + "Trq2CExt_1", "Nm", m.Trq2CExt_1);
        addVec(wpfx(k) + "C_1", "m", w.C_1);
        addVec(wpfx(k) + "P_1", "m", w.P_1);
        addVec(wpfx(k) + "Mount2P_1", "mm", w.Mount2P_1);
        // The steer axis quantities are declared only for suspensions flagged as using q2, so the
        // columns of a result file depend on the vehicle.
        if (m.Flags & SuspMod_Use_q2) {
            addDbl(wpfx(k) + "CastorAng", "deg", &m.CastorAng);
            addDbl(wpfx(k) + "KingpinAng", "deg", &m.KingpinAng);
            addDbl(wpfx(k) + "CastorOffset", "mm", &m.CastorOffset);
            addDbl(wpfx(k) + "KingpinOffset", "mm", &m.KingpinOffset);
        }
    }
    for (int a = 0; n >= 2 && 2 * a + 1 < n; a++) {
        tSuspKnC *axle = const_cast<tSuspKnC *>(Car_Susp_Axle(a));
        if (axle == nullptr) continue;
        const std::string ax = Vehicle_TireNo_StrGen(VhclClass_Car, 2 * a, TireNoStyle_SuspShort);
        // Drops the first four characters of the axle's short name: \"SuspF\" gives \"F\" and so
        // \"KinRollCenter_F.y\". A name too short for that is used whole.
        const std::string name = "KinRollCenter_" + (ax.size() >= 5 ? ax.substr(4) : ax);
        addDbl(name + ".y", "mm", &axle->KinRollCenter.y_1);
        addDbl(name + ".z", "mm", &axle->KinRollCenter.z_1);
    }
    addDbl("SuspF.TrackWidth", "m", &carMC.TrackWidth_f);
    addDbl("SuspR.TrackWidth", "m", &carMC.TrackWidth_r);
    addDbl("SuspF.WheelBase", "m", &carMC.WheelBase_f);
    addDbl("SuspR.WheelBase", "m", &carMC.WheelBase_r);
    addDbl("TrackCircleDiam", "m", &carMC.TrackCircleDiam);
}

// The information lines of a sweep's file and the file itself: 0, -1 when it cannot be made.
int createFile()
{
    // The information lines are appended before ModelCheck_CreateFile, and the callers have
    // declared all quantities by then.
    ModelCheck_OutQuant_AppendTRInfo();
    const int n = nWheels();
    for (int pos = 0; pos + 1 < n; pos += 2) {
        const int l = Tire_TireNoSorted(VhclClass_Car, n, pos);
        const char *sp = Vehicle_TireNo_StrGen(VhclClass_Car, l, TireNoStyle_SuspShort);
        char key[64];
        // One line per axle, named after the tire at the sorted position of its first wheel.
        // Without a vehicle data set, or without the key, the name is left empty.
        snprintf(key, sizeof key, "%s.Kin.0.FName", sp);
        std::string v = SimCore.VhclInf != nullptr ? iGetStrOpt(SimCore.VhclInf, key, "") : "";
        // Longer names are cut to 31 characters in the result file.
        if (v.size() > 31) v.resize(31);
        OutQuant_AppendLine("Vehicle.%s.KnCName = %s", sp, v.c_str());
    }
    OutQuant_AppendLine("Vehicle.nAxle = %d", n / 2);
    return ModelCheck_CreateFile(carMC.FName.c_str());
}

void readFlags(tInfo *inf)
{
    // A return of 1 counts as having no external suspension forces; the key is then not read and
    // the flag stays 0. The flags set here decide the step length and the number of substeps per
    // point in the sweeps.
    const int hasExt = Car_SuspExtFrcs_CalcPre() != 1;
    carMC.ExtFrcs = hasExt ? iGetIntOpt(inf, "Susp.WithExtSuspFrc", 0) : 0;
    if (carMC.ExtFrcs) Log("    Be patient. Check with external force model needs time!\n");
    Car_Susp_MCTimeVariantFrc = iGetIntOpt(inf, "Susp.WithTimeVariantSuspFrc", 0);
    if (Car_Susp_MCTimeVariantFrc) Log("    Be patient. Check with time variant user force model needs time!\n");
}

// Clears the wheels' coordinates and loads before a kinematics test.
void clearWheels()
{
    for (int k = 0; k < nWheels(); k++) {
        tSuspMod &m = car.SuspMod[k];
        m.q0 = m.q0p = m.q1 = m.q1p = 0.0;
        m.qSteer = m.qSteerp = 0.0;
        // The restored equilibrium carries tire forces. Left in place, they would deflect the
        // compliant suspension in addition to the prescribed loads.
        for (auto &tc : m.TireCont) {
            std::memset(tc.FrcC, 0, sizeof tc.FrcC);
            std::memset(tc.TrqC, 0, sizeof tc.TrqC);
        }
        // SetVariation writes only the loads with suffix _1, so whatever stood in the other sets
        // would act unchanged through the whole sweep.
        std::memset(m.Frc2CExt_0, 0, sizeof m.Frc2CExt_0);
        std::memset(m.Frc2CExt_1, 0, sizeof m.Frc2CExt_1);
        std::memset(m.Frc2CExt_2, 0, sizeof m.Frc2CExt_2);
        std::memset(m.Trq2CExt_1, 0, sizeof m.Trq2CExt_1);
        std::memset(m.Trq2CExt_2, 0, sizeof m.Trq2CExt_2);
    }
}

// Compliance kinds of every axle switched off for the pure-kinematics tests, and back.
struct tComSave {
    int Count[6];
};
// Sets the count of each axle's compliance list to 0 and keeps the old count in s; the entries
// themselves are not touched. Do not call it twice on one save without comOn between, or the
// second call stores zeros and the counts are lost. The save holds six axles.
void comOff(tComSave &s)
{
    for (int a = 0; a < 6; a++) {
        tSuspKnC *axle = 2 * a + 1 < nWheels() ? const_cast<tSuspKnC *>(Car_Susp_Axle(a)) : nullptr;
        s.Count[a] = axle != nullptr ? axle->ComList.Count : 0;
        if (axle != nullptr) axle->ComList.Count = 0;
    }
}
// Must find the same wheel count and axles as comOff did. An axle that was absent then has 0
// saved.
void comOn(const tComSave &s)
{
    for (int a = 0; a < 6; a++) {
        tSuspKnC *axle = 2 * a + 1 < nWheels() ? const_cast<tSuspKnC *>(Car_Susp_Axle(a)) : nullptr;
        if (axle != nullptr) axle->ComList.Count = s.Count[a];
    }
}

// Points of a sweep (default 101): a count below 1 becomes 1, said by key; no whole number or
// one beyond the bound is refused (counted).
int steps(tInfo *inf, const std::string &key)
{
    // The lower bound passed is INT_MIN so that zero and negative counts come through and are
    // raised to 1 below. A refused value shows only in the error count, which both callers
    // compare.
    const int n = (int)mc_curves::readSteps(inf, key.c_str(), 101, INT_MIN);
    if (n >= 1) return n;
    iValueWarn(inf, key.c_str(), "ModelCheck: Value '%s' is below 1: 1 point is used",
               iValueText(inf, key.c_str()));
    return 1;
}

} // namespace

// Runs six tests in turn, each from the same saved equilibrium and into its own file. The first
// failure ends the function with -1 and the remaining tests are not run. VhclSave_Equilibrium must
// be set beforehand, as it is dereferenced unchecked.
int carMC_SuspKnC(tInfo *inf)
{
    static const struct {
        const char *T, *FName;
        int kind;
        bool kinOnly;
    } tests[] = {{"SuspKnC.Parallel", "SuspKnC_Parallel", MCVar_Parallel, true},
                 {"SuspKnC.AntiParallel", "SuspKnC_AntiParallel", MCVar_AntiParallel, true},
                 {"SuspKnC.Steering", "SuspKnC_Steering", MCVar_Plain, true},
                 {"SuspKnC.Brake", "SuspKnC_Brake", MCVar_Plain, false},
                 {"SuspKnC.Accel", "SuspKnC_Accel", MCVar_Plain, false},
                 {"SuspKnC.Side", "SuspKnC_Side", MCVar_Plain, false}};
    car_SimPhase_Set(CarPhase_Sim);
    carMC.nError = Log_nError;
    readFlags(inf);
    VehicleControl.Steering.Ang = 0.0;
    const int n = nWheels();
    for (const auto &t : tests) {
        // Undoes the previous test. The kinematics are then solved again with cleared wheels,
        // because the reference contact points further down are taken from the carrier positions
        // that result.
        carMC_Restore(*carMC.VhclSave_Equilibrium);
        clearWheels();
        Car_Susp_KnC_Calc(0);
        Vhcl_MV_Kin_Calc();
        tComSave com{};
        // From here on each way out of this pass must go through comOn, which is why failures only
        // set rc and the single return stands after it.
        if (t.kinOnly) comOff(com);
        // This sweep prescribes the steering-wheel angle, so steering by angle is selected, after
        // the restore.
        if (std::strcmp(t.T, "SuspKnC.Steering") == 0) DrivMan.SteerBy = SteerBy_Angle;
        const std::string T = t.T;
        carMC.FName = iGetStrOpt(inf, (T + ".OutFName").c_str(), t.FName);
        const int nErr = Log_nError;
        const int S = steps(inf, T + ".Steps");
        int rc = Log_nError != nErr ? -1 : iGetVariation(inf, t.T, S, t.kind);
        // The other axle's contact points before the test are the wheel bases' reference (the
        // set-up cleared the records: measured again).
        if (rc == 0) {
            for (int k = 0; k < n; k++) CalcContactPoint(k);
            for (int k = 0; k < n; k++) std::memcpy(carMC.Susp[k].Mount2P_1_Ref, carMC.Susp[k].Mount2P_1, sizeof(double[3]));
        }
        if (rc == 0 && OutQuant_Init() != 0) rc = -1;
        if (rc == 0) {
            tMCSteering &st = carMC.Steer;
            addDbl("Time", "s", &carMC.Time);
            for (int k = 0; k < n; k++) {
                tSuspMod &m = car.SuspMod[k];
                addDbl(wpfx(k) + "q0", "mm", &m.q0);
                addDbl(wpfx(k) + "q0p", "m/s", &m.q0p);
                addDbl(wpfx(k) + "q1", "mm", &m.q1);
                addDbl(wpfx(k) + "q2", "mm", &m.qSteer);
            }
            for (int k = 0; k < n; k++) {
                const std::string w = wheelUC(k);
                addDbl("Toe" + w, "min", &Car.C[k].Toe);
                addDbl("SteerAngle" + w, "min", &Car.C[k].SteerAngle);
                addDbl("Camber" + w, "deg", &Car.Wheel[k].Camber);
                addDbl("SpinAngle" + w, "deg", &Car.C[k].ry);
                addDbl("InclinAngle" + w, "min", &Car.Wheel[k].InclinAngle);
                addDbl("AxleForce" + w, "N", &carMC.Susp[k].AxleFrc);
            }
            addDbl("Steer.txRack", "mm", &st.q);
            addDbl("Steer.SuspFL.drz_dqSteer", "deg/mm", &carMC.Susp[0].dKin_dq[5]);
            addDbl("Steer.SuspFL.drz_dSteerAng", "deg/deg", &carMC.Susp[0].dKin_dSteerAng[5]);
            addDbl("Steer.SuspFR.drz_dqSteer", "deg/mm", &carMC.Susp[1].dKin_dq[5]);
            addDbl("Steer.SuspFR.drz_dSteerAng", "deg/deg", &carMC.Susp[1].dKin_dSteerAng[5]);
            addDbl("Steer.i_qSteer2rz", "deg/mm", &st.i_qSteer2rz);
            addDbl("Steer.i_StAng2rz", "deg/deg", &st.i_StAng2rz);
            addDbl("Steer.dqSteer_dSteerAng", "deg/mm", &st.dAng_dq);
            addDbl("Steer.drz", "deg", &st.drz);
            addDbl("Steer.q", "mm", &st.q);
            addDbl("Steer.SteerAng", "deg", &st.Ang);
            AddOutQuant_Susp_KnC();
            if (createFile() != 0) rc = -1;
        }
        if (rc == 0) {
            // The quick case takes 5 substeps of 0.2 s, that is 1 s per point and 104 s for 101
            // points with their three lead-in points. Time-variant or external forces need the
            // fine step carMC.dt, with 1000 substeps per point.
            const bool slow = Car_Susp_MCTimeVariantFrc || carMC.ExtFrcs;
            const double dt = slow ? carMC.dt : 0.2;
            const int nSub = slow ? 1000 : 5;
            carMC.Time = 0;
            // The points -3 to -1 are computed but not written. They let the suspension settle and
            // fill the previous values from which CalcVariationOut forms its differences, so point
            // 0 already has valid ones.
            for (int v = -3; v < S && rc == 0; v++) {
                for (int i = 0; i < nSub; i++) {
                    carMC.Time += dt;
                    SimCore.Time += dt;
                    SetVariation(v);
                    if (ModelCheck_Vhcl_Calc(dt) < 0) rc = -1;
                }
                // OutQuant_PutVec samples the registered addresses, so the vehicle's outputs and
                // the derived values both have to be up to date before it.
                Car_UpdateOutputs();
                CalcVariationOut();
                if (v >= 0) OutQuant_PutVec();
            }
        }
        // Reached on failure too, so the output is closed and the compliance counts are back
        // before the function returns.
        OutQuant_End();
        if (t.kinOnly) comOn(com);
        if (rc != 0) return -1;
    }
    VehicleControl.Steering.Ang = 0.0;
    return 0;
}

// Runs three force-element tests, each from the saved equilibrium. Unlike the kinematics tests
// they keep the tire loads and the compliance, share one point count, and settle at zero travel
// before the sweep starts.
int carMC_SuspFrcEl(tInfo *inf)
{
    static const struct {
        const char *T, *FName;
        bool vel;
    } tests[] = {{"SuspForceEl.LengthForce.Parallel", "SuspForceEl_LengthForce_Parallel", false},
                 {"SuspForceEl.LengthForce.AntiParallel", "SuspForceEl_LengthForce_AntiParallel", false},
                 {"SuspForceEl.VelForce", "SuspForceEl_VelForce", true}};
    car_SimPhase_Set(CarPhase_Sim);
    carMC.nError = Log_nError;
    readFlags(inf);
    const int n = nWheels();
    const int S = steps(inf, "SuspForceEl.Steps");
    if (Log_nError != carMC.nError) return -1; // the count refused: said there
    for (const auto &t : tests) {
        carMC_Restore(*carMC.VhclSave_Equilibrium);
        // Time-variant user forces stay off in these tests, whatever readFlags has read.
        Car_Susp_MCTimeVariantFrc = 0;
        const int nErr = Log_nError;
        const std::string T = t.T;
        carMC.FName = iGetStrOpt(inf, (T + ".OutFName").c_str(), t.FName);
        for (int k = 0; k < n; k++) {
            auto &fe = car.SuspMod[k].FrcEl;
            // Isolates the elements under test. The velocity sweep drops the length-dependent and
            // friction forces and leaves the damper; the length sweeps drop friction and damper,
            // so that the force depends on travel and not on its rate.
            if (t.vel) {
                fe.Spring.Off = fe.ParStiff.Off = fe.ParFric.Off = fe.Buffer.Off = fe.Stabi.Off = 1;
            } else {
                fe.ParFric.Off = fe.Damp.Off = 1;
            }
        }
        int rc = iGetVariation(inf, t.T, S, MCVar_Plain);
        if (rc == 0 && OutQuant_Init() != 0) rc = -1;
        if (rc == 0) {
            addDbl("Time", "s", &carMC.Time);
            for (int k = 0; k < n; k++) {
                tSuspMod &m = car.SuspMod[k];
                tMCSuspVar &w = carMC.Susp[k];
                const std::string p = wpfx(k), wn = wheelUC(k);
                addDbl(p + "q0", "mm", &m.q0);
                addDbl(p + "q0p", "m/s", &m.q0p);
                addDbl(p + "GenFrc0", "N", &m.GenFrc0);
                addDbl(p + "GenFrc1", "N", &m.GenFrc1);
                addDbl("AxleFrc" + wn, "N", &w.AxleFrc);
                addDbl(p + "ParasiticStiffFrc0", "N", &m.FrcEl.ParStiff.Frc);
                const std::string sp = "Spring" + wn + ".", dp = "Damp" + wn + ".",
                                  bp = "Buffer" + wn + ".", tp = "Stabi" + wn + ".";
                addDbl(sp + "l", "mm", &w.SpringL);
                addDbl(sp + "dldz", "mm/mm", &w.SpringDl);
                addDbl(sp + "Frc", "N", &w.SpringFrc);
                addDbl(sp + "Frc_ext", "N", &w.SpringFrcExt);
                addDbl(sp + "Frc_tot", "N", &w.SpringFrcTot);
                addDbl(dp + "l", "mm", &w.DampL);
                addDbl(dp + "dldz", "mm/mm", &w.DampDl);
                addDbl(dp + "v", "m/s", &w.DampV);
                addDbl(dp + "Frc", "N", &w.DampFrc);
                addDbl(dp + "Frc_ext", "N", &w.DampFrcExt);
                addDbl(dp + "Frc_tot", "N", &w.DampFrcTot);
                addDbl(bp + "l", "mm", &w.BufferL);
                addDbl(bp + "dldz", "mm/mm", &w.BufferDl);
                addDbl(bp + "Frc", "N", &w.BufferFrc);
                addDbl(bp + "Frc_ext", "N", &w.BufferFrcExt);
                addDbl(bp + "Frc_tot", "N", &w.BufferFrcTot);
                addDbl(tp + "l", "mm", &w.StabiL);
                addDbl(tp + "dldz", "mm/mm", &w.StabiDl);
                addDbl(tp + "Frc", "N", &w.StabiFrc);
                addDbl(tp + "Frc_ext", "N", &w.StabiFrcExt);
                addDbl(tp + "Frc_tot", "N", &w.StabiFrcTot);
            }
            AddOutQuant_Susp_KnC();
            // Also catches errors that were only counted while the quantities were being declared,
            // before a file is created.
            if (Log_nError != nErr || createFile() != 0) rc = -1;
        }
        if (rc == 0) {
            // Without external forces one step of 10 s per point suffices; with them each point
            // gets 1000 steps of carMC.dt.
            const double dt = carMC.ExtFrcs ? carMC.dt : 10.0;
            const int nSub = carMC.ExtFrcs ? 1000 : 1;
            // Settling at zero travel and rate, every other input at its start value.
            for (int k = 0; k < n; k++) {
                // This overwrites the travel and rate ramps read above, which is why they are read
                // a second time after settling.
                tMCSuspVar &w = carMC.Susp[k];
                w.q0.slope = w.q0.start = w.q0.end = 0.0;
                w.q0p.slope = w.q0p.start = w.q0p.end = 0.0;
            }
            carMC.Time = 0;
            // Time is not reset after settling, so the file does not start at 0: with dt = 10 the
            // settling takes 10000 s, and the first recorded point, after two lead-in points,
            // stands at 10030 s.
            for (int i = 0; i < 1000 && rc == 0; i++) {
                carMC.Time += dt;
                SimCore.Time += dt;
                SetVariation(0);
                if (ModelCheck_Vhcl_Calc(dt) < 0) rc = -1;
            }
            // Reads the ramps back with quiet set, so that a travel limit is not reported twice.
            // It also clears the wheel and steering records, which drops the values left from
            // before the sweep; the registered addresses stay valid.
            if (rc == 0) rc = iGetVariation(inf, t.T, S, MCVar_Plain, true);
            if (rc == 0) SetVariation(0);
            // Two lead-in points are enough here, as the model has already settled; they provide
            // the previous values for the differences at point 0.
            for (int v = -2; v < S && rc == 0; v++) {
                SetVariation(v);
                for (int i = 0; i < nSub; i++) {
                    carMC.Time += dt;
                    SimCore.Time += dt;
                    if (ModelCheck_Vhcl_Calc(dt) < 0) rc = -1;
                }
                Car_UpdateOutputs();
                CalcVariationOut();
                if (v >= 0) OutQuant_PutVec();
            }
        }
        OutQuant_End();
        if (rc != 0) return -1;
    }
    return 0;
}
