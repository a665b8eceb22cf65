// The car's suspension: per wheel slot of `car` the kinematics instance and the force elements
// built from the vehicle data set, and the per-cycle steps the car cycle calls in its fixed
// order. Owns every instance it creates. Set-up and deletion on the test-run start thread; the
// _Calc steps run in the cycle thread and allocate nothing (messages only on failure).
#include "vehicle/susp/Car_Susp.h"
#include "vehicle/susp/Car_Susp_Internal.h"

#include "core/num/LM.h"
#include "core/num/Vec3.h"
#include "core/num/VecMath.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/Susp_Control.h"
#include "vehicle/susp/Susp_FrcElWheel.h"
#include "vehicle/susp/Vhcl_SuspExtFrcs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct tSuspState {
    int nWheels;                               // slots built (the car's wheel count)
    tSuspKnC Axle[CarModel_nSuspMod / 2];      // kinematics and compliance per axle
    tSusp_FrcElWheel FrcEl[CarModel_nSuspMod]; // the slots' force-element front ends
    tSusp_FrcSystem FrcSystem;
    tSusp_SpringSystem SpringSystem;
    tSusp_DamperSystem DamperSystem;
    tSusp_BufferSystem BufferSystem;
    tSusp_StabiSystem StabiSystem;
    tSuspControl SuspControl[SuspControl_nSlot]; // the suspension controller slots
    tSuspExtFrcs ExtFrcs;                        // the external suspension forces
    tSuspBogiePar Bogie[CarModel_nSuspMod / 2];  // the bogie beams, by their bogie axle
    // Wheel bearings ("<pre>.WhlBearing."): friction torque -|F| Coeff Radius Amplify against
    // the spin, F the wheel's vertical force.
    struct {
        int On;
        double Coeff, Radius, Amplify;
    } Bearing[CarModel_nSuspMod];
};

tSuspState susp;

// ---- small vector helpers ----

void mulT(const double R[3][3], const double v[3], double r[3])
{
    for (int i = 0; i < 3; i++) r[i] = R[0][i] * v[0] + R[1][i] * v[1] + R[2][i] * v[2];
}

using vec3::dot;

// The carrier's mass and inertia seen through its partial velocities by coordinate q:
// m |t_q|^2 + w^T J w, w the partial angular velocity in the carrier's own axes (those of J).
double genInert(const tSuspMod &m, int q)
{
    const double *t = m.dTransl_dq[q], *o = m.dOmega_dq[q];
    double w[3];
    mulT(m.Tr2Fr1, o, w);
    double rot = 0.0;
    for (int r = 0; r < 3; r++)
        for (int k = 0; k < 3; k++) rot += w[r] * m.Carrier.I[r][k] * w[k];
    return m.Carrier.mass * dot(t, t) + rot;
}

// Axes of the tire's contact frame (columns of W, Fr0): z the road normal at the contact
// point, y the wheel's spin axis laid into the road plane, x = y x z.
void contactFrame(const tSuspMod &m, int tire, double W[3][3])
{
    const double *n = m.TireCont[tire].Z_W_0;
    double z[3], y[3], x[3];
    const double ln = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (int i = 0; i < 3; i++) z[i] = ln > 0.0 ? n[i] / ln : (i == 2);
    for (int i = 0; i < 3; i++) y[i] = m.C.Tr2Fr0[i][1];
    const double yz = y[0] * z[0] + y[1] * z[1] + y[2] * z[2];
    for (int i = 0; i < 3; i++) y[i] -= yz * z[i];
    double ly = std::sqrt(y[0] * y[0] + y[1] * y[1] + y[2] * y[2]);
    if (ly < 1e-12) { // spin axis along the normal: any horizontal pair
        y[0] = 0.0;
        y[1] = z[2];
        y[2] = -z[1];
        ly = std::sqrt(y[1] * y[1] + y[2] * y[2]);
    }
    for (int i = 0; i < 3; i++) y[i] /= ly > 0.0 ? ly : 1.0;
    x[0] = y[1] * z[2] - y[2] * z[1];
    x[1] = y[2] * z[0] - y[0] * z[2];
    x[2] = y[0] * z[1] - y[1] * z[0];
    for (int i = 0; i < 3; i++) {
        W[i][0] = x[i];
        W[i][1] = y[i];
        W[i][2] = z[i];
    }
}

// Twin tires of the slot's axle.
bool twinOn(int slot)
{
    switch (slot) {
    case 2:
    case 3:
        return car.TwinTiresOn[0] != 0;
    case 4:
    case 5:
        return car.TwinTiresOn[1] != 0;
    case 8:
    case 9:
        return car.TwinTiresOn[2] != 0;
    case 10:
    case 11:
        return car.TwinTiresOn[3] != 0;
    default:
        return false;
    }
}

// ---- life cycle of the instances ----

int axleKinCalc(tSuspMod *mod, double *tz, double *dtz_dq0, double *lBuf);

// Every force-element instance of the car deleted (also those of slots beyond the wheel count
// a former build left), the wheels' force-element blocks reset and linked to their front ends.
void frcElResetAll(void)
{
    for (int j = 0; j < CarModel_nSuspMod; j++) car.SuspMod[j].FrcEl.Wheel = &susp.FrcEl[j];
    Susp_FrcSystem_Delete(&susp.FrcSystem);
    Susp_SpringSystem_Delete(&susp.SpringSystem);
    Susp_DamperSystem_Delete(&susp.DamperSystem);
    Susp_BufferSystem_Delete(&susp.BufferSystem);
    Susp_StabiSystem_Delete(&susp.StabiSystem);
    for (int j = 0; j < CarModel_nSuspMod; j++) {
        tSuspMod *m = &car.SuspMod[j];
        Susp_Spring_Delete(m);
        Susp_Damper_Delete(m);
        Susp_Buffer_Delete(m);
        Susp_Stabi_Delete(m);
        Susp_ParasiticEffects_Delete(m);
        Susp_TopMount_Delete(m);
        susp.FrcEl[j].SC = tSusp_StartCondSubst{};
        m->FrcEl = {};
        m->FrcEl.Wheel = &susp.FrcEl[j];
    }
    Susp_CarSystems = {&susp.FrcSystem, &susp.SpringSystem, &susp.DamperSystem, &susp.BufferSystem,
                       &susp.StabiSystem};
    Susp_AxleKin_Calc = axleKinCalc;
}

// The body part wheel slot j is mounted on: on a flexible body the rear part Fr1B for the rear
// axles (every slot but the front axle's 0, 1 and the second front axle's 6, 7), else Fr1.
const tFrameMotion *partFrame(int j, bool flexBody)
{
    const bool front = j < 2 || j == 6 || j == 7;
    return flexBody && !front ? &car.Fr1B : &car.Fr1;
}

// Parameter handle of each wheel's tire, as the car hands it over (owned by the tire): the
// multibody axles read the tire's radii and radial stiffness from it.
tInfo *tireInfOf[CarModel_nSuspMod];

// The axle container's members of wheel record j back to the design position: no coordinate
// used, zero kinematics, the configuration record empty but for the wheel's identity, its
// bodies and the body part it is mounted on.
void kncReset(int j, bool flexBody)
{
    tSuspMod &m = car.SuspMod[j];
    m.SuspNo = j;
    m.Opp = &car.SuspMod[j ^ 1];
    m.q1 = m.q1p = m.q1pp = 0.0;
    m.ShiftOut = 0.0;
    for (double *v : {m.Kin_kin, m.Kin_com, m.Kin_ext, m.Kin_tot, m.Vel_kin, m.Vel_ext, m.Vel_tot,
                      m.dq0, m.dq1, m.dq2})
        memset(v, 0, SuspKin_n * sizeof(double));
    memset(m.dTransl_dq, 0, sizeof m.dTransl_dq);
    memset(m.dOmega_dq, 0, sizeof m.dOmega_dq);
    m.BdyFrame = partFrame(j, flexBody);
    m.KnCIF = tSuspKnC_IF{};
    m.KnCCfgIF = tSuspKnC_CfgIF{};
    m.KnCIF.CfgIF = &m.KnCCfgIF;
    m.KnCCfgIF.SuspNo = j;
    // The data set's wheel whole and the carrier alone, not the car's records, which carry the
    // wheel on the carrier but for its spin: a kind that moves the carrier itself takes the
    // wheel's inertia once, and compares its carrier with the data set's.
    m.KnCCfgIF.WheelBdy = &m.KnCWheel;
    m.KnCCfgIF.TwinWheelBdy = m.KnCTwinWheel.mass > 0 ? &m.KnCTwinWheel : nullptr;
    m.KnCCfgIF.WCBdy = &m.KnCCarrier;
    m.KnCCfgIF.TireInf = tireInfOf[j];
    m.Flags = 0;
    m.JointType = SuspJoint_FREEZXY;
    m.FrcFrame = SuspFrcFrame_Fr2;
    m.CastorAng = m.CastorOffset = m.KingpinAng = m.KingpinOffset = 0.0;
    for (double *v : {m.SteerAxisGnd_0, m.CompAxisDir_0, m.CompAxisPnt_0, m.Pole_0, m.Frc2C_1,
                      m.Trq2C_1, m.Frc2C_W, m.Trq2C_W})
        memset(v, 0, 3 * sizeof(double));
}

// Frees every instance and returns the module state and the suspension's members of the
// wheel-suspension records to their reset values, each wheel on its part of the body.
void resetAll(bool flexBody)
{
    for (tSuspKnC &a : susp.Axle) Susp_Delete(&a);
    for (tSuspControl &c : susp.SuspControl) SuspControl_Delete(&c);
    SuspExtFrcs_Delete(&susp.ExtFrcs);
    frcElResetAll();
    for (auto &b : susp.Bearing) b = {};
    for (auto &b : susp.Bogie) b = {};
    for (auto &b : car.Bogie) b = {};
    susp.nWheels = 0;

    for (int j = 0; j < CarModel_nSuspMod; j++) {
        // The suspension's part of the record: the carrier in its design position, no load.
        tSuspMod &m = car.SuspMod[j];
        memset(m.Tr2Fr1, 0, sizeof m.Tr2Fr1);
        for (int k = 0; k < 3; k++) m.Tr2Fr1[k][k] = 1.0;
        for (double *v : {m.dCoM_1, m.dCoM_dq0_1, m.dOmega_dq0_1, m.c_1, m.d_1, m.vSteer_1,
                          m.omegaSteer_1, m.aSteer_1, m.alphaSteer_1, m.Frc2C_2, m.Trq2C_2,
                          m.Frc2CExt_0, m.Frc2CExt_1, m.Frc2CExt_2, m.Trq2CExt_1, m.Trq2CExt_2,
                          m.TrqGyro_2, m.FixFrc_1, m.FixTrq_1})
            memset(v, 0, 3 * sizeof(double));
        m.GenFrc0 = m.GenFrc1 = m.GenFrc2 = 0.0;
        m.GenInert0 = m.GenInert1 = m.GenInert2 = 0.0;
        m.CarrierFixed = 0;
        m.Rota = 0.0;
        m.Trq_WhlBearing = 0.0;
        kncReset(j, flexBody);
    }
    for (int a = 0; a < CarModel_nSuspMod / 2; a++) {
        susp.Axle[a].Susp[0] = &car.SuspMod[2 * a];
        susp.Axle[a].Susp[1] = &car.SuspMod[2 * a + 1];
    }
}

void kinRunSlot(int j);

// Kinematics and compliance of axle a, with the carrier motion of its first computation.
// 0, or -1 after logging.
int axleKnCNew(tInfo *inf, int a)
{
    if (Susp_KnC_New(inf, &susp.Axle[a]) < 0) return -1;
    kinRunSlot(2 * a);
    kinRunSlot(2 * a + 1);
    return 0;
}

// ---- per cycle ----

// Velocity-product part of the angular acceleration, H'(r') r', for the angle rates r'
// (rotation order z-x-y, the angles of the kinematics).
void angVelProduct(const double c[3], const double s[3], const double rp[3], double out[3])
{
    const double xp = rp[0], yp = rp[1], zp = rp[2];
    out[0] = -s[2] * zp * xp + (s[0] * xp * s[2] - c[0] * c[2] * zp) * yp;
    out[1] = c[2] * zp * xp + (-s[0] * xp * c[2] - c[0] * s[2] * zp) * yp;
    out[2] = c[0] * xp * yp;
}

// The carrier motion relative to Fr1 that the coordinates other than q0 prescribe: the steering
// (q2), the opposite wheel's compression (q1, whose acceleration is that of the last dynamics
// step) and the external velocity that other modules write (Vel_ext, entries tx .. rz). The
// kinematics are linear in their inputs, so the translation has no velocity product; the angular
// acceleration takes the velocity product of all angle rates less the part by q0 alone, which
// SuspMod_Joint_Calc puts into d_1. a: the cosines and sines of the kinematics' angles.
void prescribedMotion(int j, const tSuspKinAngles &a)
{
    tSuspMod &m = car.SuspMod[j];
    const bool useQ1 = (m.Flags & SuspMod_Use_q1) != 0, useQ2 = (m.Flags & SuspMod_Use_q2) != 0;
    const double q1p = useQ1 ? m.q1p : 0.0;
    const double q1pp = useQ1 ? m.q1pp : 0.0;
    const double q2p = useQ2 ? m.qSteerp : 0.0;
    const double q2pp = useQ2 ? m.qSteerpp : 0.0;

    double rv[3], ra[3], rt[3];
    for (int i = 0; i < 3; i++) {
        m.vSteer_1[i] =
            m.dq2[SuspKin_tx + i] * q2p + m.dq1[SuspKin_tx + i] * q1p + m.Vel_ext[SuspKin_tx + i];
        m.aSteer_1[i] = m.dq2[SuspKin_tx + i] * q2pp + m.dq1[SuspKin_tx + i] * q1pp;
        rv[i] =
            m.dq2[SuspKin_rx + i] * q2p + m.dq1[SuspKin_rx + i] * q1p + m.Vel_ext[SuspKin_rx + i];
        ra[i] = m.dq2[SuspKin_rx + i] * q2pp + m.dq1[SuspKin_rx + i] * q1pp;
        rt[i] = m.dq0[SuspKin_rx + i] * m.q0p + rv[i];
    }
    const double *c = a.c, *sn = a.s;
    // Columns of H: angle rates (rx, ry, rz) to the angular velocity in Fr1.
    const double H[3][3] = {
        {c[2], -c[0] * sn[2], 0.0}, {sn[2], c[0] * c[2], 0.0}, {0.0, sn[0], 1.0}};
    double vp[3];
    angVelProduct(c, sn, rt, vp);
    for (int i = 0; i < 3; i++) {
        m.omegaSteer_1[i] = H[i][0] * rv[0] + H[i][1] * rv[1] + H[i][2] * rv[2];
        m.alphaSteer_1[i] = H[i][0] * ra[0] + H[i][1] * ra[1] + H[i][2] * ra[2] + vp[i] - m.d_1[i];
    }
}

// The carrier joint and the prescribed motion of slot j from its axle's kinematics of the
// cycle, and the element lengths and rates the force elements read.
void kinRunSlot(int j)
{
    tSuspMod &m = car.SuspMod[j];
    tSuspKinAngles a;
    SuspMod_KinAngles(m.Kin_tot, &a);
    SuspMod_Joint_CalcA(&m, &a);
    prescribedMotion(j, a);
    SuspMod_FrcElLengths(&m);
    // The carrier's inertia along each coordinate used (the steering's share of it goes to the
    // steering).
    m.GenInert0 = genInert(m, 0);
    m.GenInert1 = m.Flags & SuspMod_Use_q1 ? genInert(m, 1) : 0.0;
    m.GenInert2 = m.Flags & SuspMod_Use_q2 ? genInert(m, 2) : 0.0;
}

// The axle of mod computed at its wheels' present compressions, for the force elements'
// position searches: mod's carrier height, its derivative by q0 and the buffer length.
int axleKinCalc(tSuspMod *mod, double *tz, double *dtz_dq0, double *lBuf)
{
    const int j = static_cast<int>(mod - car.SuspMod);
    if (j < 0 || j >= susp.nWheels) return -1;
    const int rc = Susp_KnC_Calc(&susp.Axle[j / 2], 0.0) < 0 ? -1 : 0;
    kinRunSlot(j & ~1);
    kinRunSlot(j | 1);
    *tz = mod->Kin_tot[SuspKin_tz];
    *dtz_dq0 = mod->dq0[SuspKin_tz];
    *lBuf = mod->Kin_tot[SuspKin_lBuf];
    return rc;
}

// The substitutes of the static equilibrium, from the instance that computes each force.
void fillStartCondSubst(int n)
{
    const bool fsOn = susp.FrcSystem.Bufs.Active;
    const tSusp_FrcSystemCfgIF &fc = susp.FrcSystem.CfgIF;
    for (int j = 0; j < n; j++) {
        tSusp_StartCondSubst &S = susp.FrcEl[j].SC;
        S = tSusp_StartCondSubst{};
        const tSusp_SubstModel *sp = fsOn && fc.SpringIncluded ? &fc.SubstSpring[j]
                                     : susp.SpringSystem.Bufs.Active
                                         ? &susp.SpringSystem.CfgIF.SubstModel[j]
                                         : &susp.FrcEl[j].Spring.CfgIF.SubstModel;
        if (sp->Active) {
            S.Spring.Active = 1;
            init_FrcEl_StartCond(&S.Spring.m, &sp->Spring);
        }
        // Parasitic stiffness: the force system when it includes the parasitic effects, else
        // the wheel's own stiffness, where it has one.
        const tSusp_SubstModel *ps = fsOn && fc.ParasiticsIncluded ? &fc.SubstParasiticStiff[j]
                                     : car.SuspMod[j].FrcEl.ParasiticStiffPresent
                                         ? &susp.FrcEl[j].ParStiff.CfgIF.SubstModel
                                         : nullptr;
        if (ps != nullptr && ps->Active) {
            S.ParStiff.Active = 1;
            init_FrcEl_StartCond(&S.ParStiff.m, &ps->Spring);
        }
        // Dampers, buffers and stabilizers: the force system when it includes them, else the
        // type's system when active, else the wheel's (the axle's) own element.
        const tSusp_SubstModel *dp = fsOn && fc.DamperIncluded ? &fc.SubstDamper[j]
                                     : susp.DamperSystem.Bufs.Active
                                         ? &susp.DamperSystem.CfgIF.SubstModel[j]
                                         : &susp.FrcEl[j].Damper.CfgIF.SubstModel;
        if (dp->Active) {
            S.Damper.Active = 1;
            init_FrcEl_StartCond(&S.Damper.m, &dp->Spring);
        }
        const tSusp_SubstModel *bPush = &fc.SubstBufferPush[j], *bPull = &fc.SubstBufferPull[j];
        if (!(fsOn && fc.BufferIncluded)) {
            const bool sys = susp.BufferSystem.Bufs.Active;
            const tSusp_BufferCfgIF &bc = susp.FrcEl[j].Buffer.CfgIF;
            bPush = sys ? &susp.BufferSystem.CfgIF.SubstModelPush[j] : &bc.SubstModel.Push;
            bPull = sys ? &susp.BufferSystem.CfgIF.SubstModelPull[j] : &bc.SubstModel.Pull;
        }
        if (bPush->Active) {
            S.Buffer.Active = 1;
            init_FrcEl_StartCond(&S.Buffer.Push, &bPush->Spring);
            init_FrcEl_StartCond(&S.Buffer.Pull, &bPull->Spring);
        }
        if ((j & 1) == 0) {
            const tSusp_SubstModel *st = fsOn && fc.StabiIncluded ? &fc.SubstStabi[j / 2]
                                         : susp.StabiSystem.Bufs.Active
                                             ? &susp.StabiSystem.CfgIF.SubstModel[j / 2]
                                             : &susp.FrcEl[j].Stabi.CfgIF.SubstModel;
            if (st->Active) {
                S.Stabi.Active = 1;
                init_FrcEl_StartCond(&S.Stabi.m, &st->Spring);
            }
        }
    }
}

// The test run's own start condition may give a wheel a substitute spring: it stands in for
// the spring's while the start conditions search the equilibrium.
void carStartCondSpring(int j)
{
    const auto &sub = car.StartCond.Wheel[j].Spring;
    if (!sub.on) return;
    tSusp_FrcElMap &m = susp.FrcEl[j].SC.Spring.m;
    m = tSusp_FrcElMap{};
    m.Kind = sub.m.Kind != 0 && sub.m.Map != nullptr ? 1 : 0;
    m.Map = m.Kind != 0 ? sub.m.Map : nullptr; // borrowed, the start condition owns it
    m.Value = sub.m.c;
    m.l0 = sub.m.l0;
    m.Amplify = sub.m.Amplify;
    susp.FrcEl[j].SC.Spring.Active = 1;
}

// ---- the bogie beams ----

// The bogie axles and their partners, the rear axle ahead of each (R2 behind R, R3 behind R2,
// R4 behind R3), in the order the cycle steps them.
constexpr struct {
    int partner, bogie;
} BogiePairs[] = {{1, 2}, {2, 4}, {4, 5}};

// Name of axle a in its keys ("R2" ...).
const char *axleName(int a)
{
    return SuspMod_SuspPre(2 * a) + 4; // "SuspR2"
}

// What a wheel's spring and damper, which ride on the beam's end, put on it: their forces of
// the last cycle [N]. (Not the carrier's vertical load, which differs from them by the
// carrier's inertia: a beam driven by the tires' loads while it moves the springs is no longer
// balanced by what it moves, and the tandem's pitch and heave rock it up until a wheel lifts.)
double onBeam(const tSuspMod &m)
{
    return m.FrcEl.Spring.Frc_tot + m.FrcEl.Damp.Frc_tot;
}

// The beams of bogie axle B and partner P, each side with the same side: stepped on the forces
// of the springs and dampers on their ends, what they turn moved into both axles' spring
// lengths and damper rates (through each wheel's kinematics: a turn moves a beam end by the
// lever times its sine, as a compression of 1/(dtz/dq0) of the wheel would).
void bogieCalc(double dt, int P, int B)
{
    const tSuspBogiePar &p = susp.Bogie[B];
    auto &st = car.Bogie[B];
    auto k = [](const tSuspMod &m) {
        const double d = m.dq0[SuspKin_tz];
        return d != 0.0 ? 1.0 / d : 1.0;
    };
    for (int sd = 0; sd < 2; sd++) {
        tSuspMod &mB = car.SuspMod[2 * B + sd], &mP = car.SuspMod[2 * P + sd];
        suspBogie_Step(&p, onBeam(mB), onBeam(mP), mB.Trq2C_1[1], mP.Trq2C_1[1], dt,
                       &st.q[sd], &st.qp[sd], &st.qpp[sd]);
        double sn, cs;
        VecMath_SinCos(st.q[sd], &sn, &cs);
        const double rate = cs * st.qp[sd];
        mP.FrcEl.Spring.l += mP.dq0[SuspKin_lSpring] * k(mP) * p.LenA * sn;
        mB.FrcEl.Spring.l -= mB.dq0[SuspKin_lSpring] * k(mB) * p.LenB * sn;
        mP.FrcEl.Damp.v += mP.dq0[SuspKin_lDamp] * k(mP) * p.LenA * rate;
        mB.FrcEl.Damp.v -= mB.dq0[SuspKin_lDamp] * k(mB) * p.LenB * rate;
    }
}

} // namespace

int Car_Susp_MCTimeVariantFrc = 0;

void suspBogie_Step(const tSuspBogiePar *p, double FB, double FP, double TB, double TP, double dt,
                    double *q, double *qp, double *qpp)
{
    const double th = *q, w = *qp;
    const double stop = std::fabs(th) > p->roty_max
                            ? -SuspBogie_StopStiff * (th - num::sgn(th) * p->roty_max) -
                                  SuspBogie_StopDamp * w
                            : 0.0;
    double sn, cs;
    VecMath_SinCos(th, &sn, &cs);
    *qpp = (TB + TP + (FB * p->LenB - FP * p->LenA) * cs - p->Damp * w + stop) / p->Iyy;
    *qp = w + dt * *qpp;
    *q = th + dt * *qp;
}

const tSuspBogiePar *car_Susp_Bogie(int a)
{
    return a >= 0 && a < susp.nWheels / 2 && car.Bogie[a].on ? &susp.Bogie[a] : nullptr;
}

int Susp_Bogie_New(tInfo *inf)
{
    const int nAxle = susp.nWheels / 2;
    int rc = 0;
    for (const auto &bp : BogiePairs) {
        const int B = bp.bogie, P = bp.partner;
        if (B >= nAxle) continue;
        auto &b = car.Bogie[B];
        const std::string pre = std::string("Axle") + axleName(B) + ".Bogie.";
        b.on = iGetLongOpt(inf, (pre + "Active").c_str(), 0) != 0;
        if (!b.on) continue;
        // A beam's partner cannot be the bogie axle of another beam.
        if (car.Bogie[P].on) {
            iFileWarn(inf,
                      "Ignored \"Axle%s.Bogie.Active = 1\", because Axle%s was already defined as "
                      "bogie axle.",
                      axleName(B), axleName(P));
            b.on = 0;
            continue;
        }
        tSuspBogiePar &p = susp.Bogie[B];
        p.roty_max = iGetDblOpt(inf, (pre + "roty_max").c_str(), 30) * num::Deg2RadShort;
        p.Iyy = iGetDblOpt(inf, (pre + "Iyy").c_str(), 400);
        p.Damp = iGetDblOpt(inf, (pre + "Damp").c_str(), 100);
        const double ratio = iGetDblOpt(inf, (pre + "LenRatio").c_str(), 0.5);
        // The pivot lies between the axles' design positions, the ratio of the way from the
        // partner.
        const double dx = car.SuspMod[2 * P].CoM_Design_1[0] - car.SuspMod[2 * B].CoM_Design_1[0];
        p.LenA = ratio * dx;
        p.LenB = dx - p.LenA;
        b.iTire[0] = 2 * B;
        b.iTire[1] = 2 * B + 1;
        // A beam without inertia would turn by an infinite acceleration.
        if (!(p.Iyy > 0)) {
            iFileError(inf, "Vehicle: key '%sIyy' must be positive (%g)", pre.c_str(), p.Iyy);
            b.on = 0;
            rc = -1;
        }
    }
    return rc;
}

void Car_Susp_SetTireInf(int j, tInfo *inf)
{
    if (j >= 0 && j < CarModel_nSuspMod) tireInfOf[j] = inf;
}

void Car_Susp_Init(void)
{
    resetAll(false);
}

int Car_Susp_NewPre(tInfo *inf, int flexBody)
{
    resetAll(flexBody != 0);
    susp.nWheels = std::clamp(car.nWheels, 0, static_cast<int>(CarModel_nSuspMod)) & ~1;
    const int n = susp.nWheels;

    // "Compat_FlexTruck_R3R4" mounts the third and fourth rear axles of a flexible body on the
    // front part, as older data sets had them. The bodies up to four axles have no such wheels;
    // the five- and six-axle equations move them with the rear part, where the suspension's
    // forces on the front part would act through the wrong part: refused there, naming the key.
    const char *compatKey = "Compat_FlexTruck_R3R4";
    if (flexBody != 0 && inf != nullptr && iGetIntOpt(inf, compatKey, 0) != 0) {
        if (n > 8) {
            iFileError(inf,
                       "Vehicle: key '%s' not possible with a flexible body of five or six axles "
                       "(its equations move RL3 to RR4 with the rear part)",
                       compatKey);
            return -1;
        }
        for (int j = 8; j < CarModel_nSuspMod; j++) car.SuspMod[j].BdyFrame = &car.Fr1;
    }

    // The axles' order along the vehicle, on the carriers' design positions: each failure is
    // reported and the set-up goes on (the caller sees the error count).
    const int nAxle = n / 2 - 2; // axles beyond two
    auto x = [](int slot) { return car.SuspMod[slot].CoM_Design_1[0]; };
    if (nAxle >= 1 && (x(4) > x(2) || x(5) > x(3)))
        LogErrF(EC_Init, "The x-position of the second rear axle must be behind the first rear "
                         "axle");
    if (nAxle >= 2 && (x(6) > x(0) || x(7) > x(1) || x(2) > x(6) || x(3) > x(7)))
        LogErrF(EC_Init, "The x-position of the second front axle must be behind the first "
                         "front axle and in ront of the first rear axle");
    if (nAxle >= 3 && (x(8) > x(4) || x(9) > x(5)))
        LogErrF(EC_Init, "The x-position of the third rear axle must be behind the second rear "
                         "axle");
    if (nAxle >= 4 && (x(10) > x(8) || x(11) > x(9)))
        LogErrF(EC_Init, "The x-position of the fourth rear axle must be behind the third rear "
                         "axle");

    // Suspension controllers: the element types connected to them, then the five slots
    // ("None", or nothing connected: an empty slot).
    ConFrcEl2SuspCtrl(inf, susp.SuspControl);
    for (int c = 0; c < SuspControl_nSlot; c++) {
        susp.SuspControl[c].CtrlNo = c;
        if (SuspControl_New(inf, &susp.SuspControl[c], VhclClass_Car, 0) < 0) return -5;
    }

    // Force system, springs and stabilizers: a type the force system does not take over is
    // computed by its system when that is active, else per wheel (stabilizers per axle).
    tSuspMod *mods = car.SuspMod;
    if (Susp_FrcEl_NewPre_FrcSystem(inf, &susp.FrcSystem, mods, 1, 0, n) < 0) return -2;
    const bool fsOn = susp.FrcSystem.Bufs.Active;
    const tSusp_FrcSystemCfgIF &fc = susp.FrcSystem.CfgIF;
    if (!(fsOn && fc.SpringIncluded)) {
        if (Susp_FrcEl_NewPre_SpringSystem(inf, &susp.SpringSystem, mods, 1, 0, n) < 0) return -2;
        for (int j = 0; j < n && !susp.SpringSystem.Bufs.Active; j++)
            if (SuspMod_FrcEl_NewPre_Spring(inf, &mods[j]) < 0) return -2;
    }
    if (!(fsOn && fc.StabiIncluded)) {
        if (Susp_FrcEl_NewPre_StabiSystem(inf, &susp.StabiSystem, mods, 1, 0, n) < 0) return -2;
        for (int j = 0; j < n && !susp.StabiSystem.Bufs.Active; j++)
            if (SuspMod_FrcEl_NewPre_Stabi(inf, &mods[j]) < 0) return -2;
    }

    // Kinematics of every axle, and the quantities of its wheels and its roll centre.
    for (int a = 0; a < n / 2; a++)
        if (axleKnCNew(inf, a) < 0) return -4;
    // Carriers fixed to the body ("SuspFL.CarrierFixed" ...).
    for (int j = 0; j < n; j++) {
        const std::string key = std::string("Susp") + SuspMod_StrId_uc(j) + ".CarrierFixed";
        car.SuspMod[j].CarrierFixed = iGetIntOpt(inf, key.c_str(), 0) != 0;
    }
    for (int a = 0; a < n / 2; a++) Susp_DeclQuants(&susp.Axle[a], "Car.");
    // The second front axle's steering ratio, for vehicles of four axles and more. The axle
    // lies behind the first, nearer the turning centre: it steers the same way by a smaller
    // angle (a refusal is counted, the car's build then fails).
    if (n / 2 >= 4) iGetNumIn(inf, "Steering.RatioAxleF2", 0.8, 0, 1, &car.RatioAxleF2);
    return 0;
}

int Car_Susp_NewPost(tInfo *inf)
{
    const int n = susp.nWheels;
    tSuspMod *mods = car.SuspMod;
    const bool fsOn = susp.FrcSystem.Bufs.Active;
    const tSusp_FrcSystemCfgIF &fc = susp.FrcSystem.CfgIF;
    Susp_FrcEl_NewPost_FrcSystem(inf, &susp.FrcSystem, mods, 1, 0, n);
    if (!(fsOn && fc.ParasiticsIncluded))
        for (int j = 0; j < n; j++)
            if (SuspMod_FrcEl_NewPost_Parasitics(inf, &mods[j]) < 0) return -1;
    if (!(fsOn && fc.BufferIncluded)) {
        if (Susp_FrcEl_NewPost_BufferSystem(inf, &susp.BufferSystem, mods, 1, 0, n) < 0) return -1;
        for (int j = 0; j < n && !susp.BufferSystem.Bufs.Active; j++)
            if (SuspMod_FrcEl_NewPost_Buffer(inf, &mods[j]) < 0) return -1;
    }
    if (!(fsOn && fc.DamperIncluded)) {
        if (Susp_FrcEl_NewPost_DamperSystem(inf, &susp.DamperSystem, mods, 1, 0, n) < 0) return -1;
        for (int j = 0; j < n && !susp.DamperSystem.Bufs.Active; j++)
            if (SuspMod_FrcEl_NewPost_Damper(inf, &mods[j]) < 0) return -1;
    }
    // Wheel bearings, per axle.
    for (int j = 0; j < n; j++) {
        const std::string b = std::string(SuspMod_SuspPre(j)) + ".WhlBearing.";
        auto &bg = susp.Bearing[j];
        bg.On = iGetLongOpt(inf, (b + "On").c_str(), 0) != 0;
        if (!bg.On) continue;
        bg.Amplify = iGetDblOpt(inf, (b + "Amplify").c_str(), 1.0);
        bg.Coeff = iGetDblOpt(inf, (b + "Coeff").c_str(), 0.003);
        bg.Radius = iGetDblOpt(inf, (b + "Radius").c_str(), 0.03);
    }
    // The external forces, then the top mounts ("Dummy" means none), which sample them.
    if (SuspExtFrcs_New(inf, &susp.ExtFrcs, VhclClass_Car, 0, n) < 0) return -3;
    for (int j = 0; j < n; j++)
        if (SuspMod_FrcEl_NewPost2nd(inf, &mods[j], &susp.ExtFrcs) < 0) return -1;
    fillStartCondSubst(n);
    if (Susp_Bogie_New(inf) < 0) return -2;
    return 0;
}

void Car_Susp_Delete(void)
{
    resetAll(false);
}

double Car_WheelInertia_Get(int slot)
{
    if (slot < 0 || slot >= CarModel_nSuspMod) return 0;
    if (susp.nWheels > 0 && slot >= susp.nWheels) return 0;
    // A twin wheel is a copy of the wheel.
    const double I = car.SuspMod[slot].Wheel.I[1][1];
    return twinOn(slot) ? 2 * I : I;
}

void Car_Susp_SpringStartCond(int slot, double **param, int **flag)
{
    *param = nullptr;
    *flag = nullptr;
    if (slot < 0 || slot >= susp.nWheels) return;
    *param = Susp_SpringStartParam(Susp_CarSystems, susp.FrcEl[slot], slot);
    if (*param != nullptr) *flag = &car.SuspMod[slot].FrcEl.Spring.SpringStartCond;
}

void Car_Susp_Spring_Get(int slot, double *force, double *length)
{
    const bool built = slot >= 0 && slot < susp.nWheels;
    *force = built ? car.SuspMod[slot].FrcEl.Spring.Frc : 0.0;
    *length = built ? car.SuspMod[slot].FrcEl.Spring.l : 0.0;
}

int Car_Susp_KnC_Calc(double dt)
{
    const int n = susp.nWheels;
    int rc = 0;
    // The element forces of the previous cycle, for the compliance kinds.
    for (int j = 0; j < n; j++) {
        tSuspMod &m = car.SuspMod[j];
        m.KnCIF.FrcSpring = m.FrcEl.Spring.Frc_tot;
        m.KnCIF.FrcDamp = m.FrcEl.Damp.Frc_tot;
        m.KnCIF.FrcBuf = m.FrcEl.Buffer.Frc_tot;
        m.KnCIF.FrcStabi = m.FrcEl.Stabi.Frc_tot;
    }
    // Every axle is computed; a failing one fails the step.
    for (int a = 0; a < n / 2; a++)
        if (Susp_KnC_Calc(&susp.Axle[a], dt) < 0) rc = -1;
    for (int j = 0; j < n; j++) kinRunSlot(j);
    // The bogie beams in the simulation only (the start's equilibrium and the model checks keep
    // them level), onto the element lengths the kinematics gave.
    if (car.StartCondSubst == 0 && AppStartInfo.ModelCheck == 0)
        for (const auto &bp : BogiePairs)
            if (bp.bogie < n / 2 && car.Bogie[bp.bogie].on) bogieCalc(dt, bp.partner, bp.bogie);
    if (n >= 2) {
        const tVhclFrame &X = car.Frames.FrX;
        for (int a = 0; a < n / 2; a++) {
            Susp_KnC_CalcSteerAxis(&susp.Axle[a], X.Tr2Fr0);
            Susp_KnC_CalcRollCenter(&susp.Axle[a], X.ez);
        }
    }
    if (n >= 4) {
        for (int sd = 0; sd < 2; sd++) {
            double out[8];
            Susp_KnC_CalcPitchCenter(&car.SuspMod[sd], &car.SuspMod[2 + sd], out,
                                     car.Frames.FrX.ez);
            auto &pc = car.KinPitchCenter[sd];
            pc.x_1 = out[3];
            pc.y_1 = out[4];
            pc.z_1 = out[5];
            pc.x = out[6];
            pc.z = out[7];
        }
    }
    return rc;
}

void Car_Susp_CreateAnimMsg(void)
{
    for (int a = 0; a < 4 && a < susp.nWheels / 2; a++) Susp_KnC_CreateAnimMsg(&susp.Axle[a]);
}

const tSuspKnC *Car_Susp_Axle(int a)
{
    return a >= 0 && a < susp.nWheels / 2 ? &susp.Axle[a] : nullptr;
}

int Car_SuspExtFrcs_CalcPre(void)
{
    tSuspExtFrcs &ef = susp.ExtFrcs;
    if (!ef.Active) return 1;
    tSuspExtFrcsIF &f = ef.IF;
    for (int j = 0; j < susp.nWheels; j++) {
        const auto &e = car.SuspMod[j].FrcEl;
        f.lSpring[j] = e.Spring.l, f.vSpring[j] = e.Spring.v;
        f.lDamp[j] = e.Damp.l - e.TopMnt.l, f.vDamp[j] = e.Damp.v - e.TopMnt.v;
        f.lBuf[j] = e.Buffer.l, f.vBuf[j] = e.Buffer.v;
        f.lStabi[j] = e.Stabi.l, f.vStabi[j] = e.Stabi.v;
        f.FrcSpring[j] = f.FrcDamp[j] = f.FrcBuf[j] = f.FrcStabi[j] = 0.0;
    }
    return 0;
}

int Car_SuspExtFrcs_CalcPost(double dt)
{
    tSuspExtFrcs &ef = susp.ExtFrcs;
    if (!ef.Active) return 1;
    const int rc = SuspExtFrcs_Calc(&ef, dt);
    for (int j = 0; j < susp.nWheels; j++) {
        auto &e = car.SuspMod[j].FrcEl;
        e.Spring.Frc_ext = ef.IF.FrcSpring[j];
        e.Damp.Frc_ext = ef.IF.FrcDamp[j];
        e.Buffer.Frc_ext = ef.IF.FrcBuf[j];
        e.Stabi.Frc_ext = ef.IF.FrcStabi[j];
    }
    return rc;
}

int Car_SuspControl_Calc(double dt)
{
    const tSuspControl_Vhcl v = {&susp.FrcSystem,   &susp.SpringSystem, &susp.DamperSystem,
                                 &susp.BufferSystem, &susp.StabiSystem,  car.SuspMod};
    int rc = 0;
    for (tSuspControl &c : susp.SuspControl) {
        if (c.Desc.Calc == nullptr) continue;
        // The vehicle frame's motion as the controllers see it.
        tSusp_VhclFr1 &f = c.IF.Vhcl_Fr1;
        const tFrameMotion &F = car.Fr1;
        for (int i = 0; i < 3; i++) {
            f.t_0[i] = F.t_0[i], f.v_0[i] = F.v_0[i], f.a_0[i] = F.a_0[i];
            f.r_zyx[i] = F.r_zyx[i], f.rv_zyx[i] = F.rv_zyx[i], f.ra_zyx[i] = F.ra_zyx[i];
            for (int j = 0; j < 3; j++) f.Tr2Fr0[i][j] = F.Tr2Fr0[i][j];
        }
        if (SuspControl_Calc(&v, &c, dt) < 0) rc = -1;
    }
    return rc;
}

int Car_Susp_FrcEl_Calc(double dt)
{
    const int n = susp.nWheels;
    tSuspMod *mods = car.SuspMod;
    // The substitutes stand in while the start conditions search the equilibrium (the car
    // phases before the simulation), and in a model check unless the suspension test rig runs
    // or the check asked for time-variant forces: those need the elements' own characteristics.
    const int start = car.StartCondSubst != 0 ||
                      (AppStartInfo.ModelCheck != 0 && !Vhcl_MCRigFlag(VhclMCRig_Active) &&
                       !Car_Susp_MCTimeVariantFrc);
    const bool fsOn = susp.FrcSystem.Bufs.Active;
    const tSusp_FrcSystemCfgIF &fc = susp.FrcSystem.CfgIF;
    int rc = 0;
    auto acc = [&rc](int r) {
        if (r < 0) rc = -1;
    };
    if (fsOn) acc(Susp_FrcEl_FrcSystem_Calc(&susp.FrcSystem, mods, n, dt, start));
    if (!(fsOn && fc.SpringIncluded)) {
        if (susp.SpringSystem.Bufs.Active)
            acc(Susp_FrcEl_SpringSystem_Calc(&susp.SpringSystem, mods, n, dt));
        else
            for (int j = 0; j < n; j++) acc(SuspMod_FrcEl_Spring_Calc(&mods[j], dt));
    }
    if (!(fsOn && fc.DamperIncluded)) {
        if (susp.DamperSystem.Bufs.Active)
            acc(Susp_FrcEl_DamperSystem_Calc(&susp.DamperSystem, mods, n, dt, start));
        else
            for (int j = 0; j < n; j++) acc(SuspMod_FrcEl_Damper_Calc(&mods[j], dt, start));
    }
    if (!(fsOn && fc.BufferIncluded)) {
        if (susp.BufferSystem.Bufs.Active)
            acc(Susp_FrcEl_BufferSystem_Calc(&susp.BufferSystem, mods, n, dt));
        else
            for (int j = 0; j < n; j++) acc(SuspMod_FrcEl_Buffer_Calc(&mods[j], dt));
    }
    if (!(fsOn && fc.StabiIncluded)) {
        if (susp.StabiSystem.Bufs.Active)
            acc(Susp_FrcEl_StabiSystem_Calc(&susp.StabiSystem, mods, n, dt));
        else
            for (int j = 0; j + 1 < n; j += 2)
                acc(SuspAxle_FrcEl_Stabi_Calc(&mods[j], &mods[j + 1], dt));
    }
    if (!(fsOn && fc.ParasiticsIncluded))
        for (int j = 0; j < n; j++) acc(SuspMod_FrcEl_ParasiticEffects_Calc(&mods[j], dt));

    for (int j = 0; j < n && start; j++) {
        carStartCondSpring(j);
        Susp_FrcEl_SubstModels_Calc(&mods[j]);
    }
    for (int j = 0; j < n; j++) {
        tSuspMod &m = mods[j];
        SuspMod_FrcEl_Totals(&m);
        if (m.FrcEl.TopMnt.Off) continue;
        // The damper's inputs as the instance that computed it saw them.
        double dl, dv, dc;
        if (fsOn && fc.DamperIncluded) {
            dl = susp.FrcSystem.IF.lDamper[j];
            dv = susp.FrcSystem.IF.vDamper[j];
            dc = susp.FrcSystem.IF.CtrlInDamper[j];
        } else if (susp.DamperSystem.Bufs.Active) {
            dl = susp.DamperSystem.IF.length[j];
            dv = susp.DamperSystem.IF.vel[j];
            dc = susp.DamperSystem.IF.CtrlIn[j];
        } else {
            const tSusp_FrcElIF &d = susp.FrcEl[j].Damper.IF;
            dl = d.length;
            dv = d.vel;
            dc = d.CtrlIn;
        }
        acc(SuspMod_FrcEl_DamperTopMount_Calc(&m, dt, start, dl, dv, dc));
    }

    SuspMod_FrcEl_GenFrcs(mods, n);
    return rc;
}

// The load of every force-coupled axle on its body part: the front record for the axles F and
// F2 (left wheels 0 and 6), the rear one for the others, about the body's reference point.
// Before the start of the run only the vertical force and the roll and pitch torques pass, so
// that the static start is not pushed along the ground, unless the axle answers from its start
// solve under the tires' full loads.
void Car_Susp_Frc2Car(void)
{
    for (int j = 0; j + 1 < susp.nWheels; j += 2) {
        const tSuspMod &L = car.SuspMod[j], &R = car.SuspMod[j + 1];
        if (L.KnCCfgIF.ForceCoupling != 1) continue;
        tCarFrcCpl &w = car.FrcCpl[j == 0 || j == 6 ? 0 : 1];
        for (int i = 0; i < 3; i++) {
            w.PoA[i] = 0.0;
            w.Frc_1[i] = L.KnCIF.FrcCpl.AF.Frc_1[i] + R.KnCIF.FrcCpl.AF.Frc_1[i];
            w.Trq_1[i] = L.KnCIF.FrcCpl.AF.Trq_1[i] + R.KnCIF.FrcCpl.AF.Trq_1[i];
        }
        // An axle whose load leaves out its springs and dampers: theirs along their axes at
        // their body-side points (added here, the axle's own record left as it wrote it).
        if (L.KnCCfgIF.FrcElemsIncluded == 0)
            for (const tSuspMod *m : {&L, &R}) {
                const auto &c = m->KnCIF.FrcCpl;
                const double Fs = m->FrcEl.Spring.Frc_tot;
                const double Fd = m->FrcEl.Damp.Frc_tot + m->FrcEl.Buffer.Frc_tot;
                double fs[3], fd[3];
                for (int i = 0; i < 3; i++) {
                    fs[i] = Fs * c.Spring.TransAx[i];
                    fd[i] = Fd * c.Damper.TransAx[i];
                    w.Frc_1[i] += fs[i] + fd[i];
                }
                const double *ps = c.Spring.xtof, *pd = c.Damper.xtof;
                for (int i = 0; i < 3; i++) {
                    const int a = (i + 1) % 3, b = (i + 2) % 3;
                    w.Trq_1[i] += ps[a] * fs[b] - ps[b] * fs[a] + pd[a] * fd[b] - pd[b] * fd[a];
                }
            }
        // An axle answering from its static solve under the tires' full loads keeps its whole
        // load: its forces along the ground are the ones the run begins with, and their moments
        // on the body are part of its balance (MidSizeCarFrcCpl's axles push the body by 60 N
        // each way, and without them the start balanced it 0.07 m/s^2 off).
        if (SimCore.State <= SCState_StartWaitAnim && L.KnCIF.FrcCpl.StartSolve < 2)
            w.Frc_1[0] = w.Frc_1[1] = w.Trq_1[2] = 0.0;
    }
}

int Car_Susp_AF2Susp(int SuspNo)
{
    for (int j : {SuspNo, SuspNo + 1}) {
        tSuspMod &m = car.SuspMod[j];
        const tFrameMotion &B = m.BdyFrame != nullptr ? *m.BdyFrame : car.Fr1;
        auto &A = m.KnCIF.FrcCpl.AF;
        memcpy(A.t_0, B.t_0, sizeof A.t_0);
        memcpy(A.v_0, B.v_0, sizeof A.v_0);
        memcpy(A.a_0, B.a_0, sizeof A.a_0);
        memcpy(A.Tr2Fr0, B.Tr2Fr0, sizeof A.Tr2Fr0);
        memcpy(A.r_zyx, B.r_zyx, sizeof A.r_zyx);
        memcpy(A.rv_zyx, B.rv_zyx, sizeof A.rv_zyx);
        memcpy(A.ra_zyx, B.ra_zyx, sizeof A.ra_zyx);
        memcpy(A.omega_0, B.omega_0, sizeof A.omega_0);
        memcpy(A.alpha_0, B.alpha_0, sizeof A.alpha_0);
    }
    return 1;
}

int Car_Susp_WC2Car(int SuspNo)
{
    for (int j : {SuspNo, SuspNo + 1}) {
        tSuspMod &m = car.SuspMod[j];
        const auto &W = m.KnCIF.FrcCpl.WC;
        memcpy(m.C.t_0, W.t_0, sizeof W.t_0);
        memcpy(m.C.v_0, W.v_0, sizeof W.v_0);
        memcpy(m.C.a_0, W.a_0, sizeof W.a_0);
        memcpy(m.C.omega_0, W.omega_0, sizeof W.omega_0);
        memcpy(m.C.alpha_0, W.alpha_0, sizeof W.alpha_0);
        memcpy(m.C.Tr2Fr0, W.Tr2Fr0, sizeof W.Tr2Fr0);
    }
    return 1;
}

int Car_Susp_qComp2Car(int SuspNo)
{
    for (int j : {SuspNo, SuspNo + 1}) {
        tSuspMod &m = car.SuspMod[j];
        const tSuspKnC_IF &k = m.KnCIF;
        m.q0 = k.qComp;
        m.q0p = k.qpComp;
        m.qSteer = k.qSteer;
        m.qSteerp = k.qpSteer;
    }
    for (int j : {SuspNo, SuspNo + 1}) {
        tSuspMod &m = car.SuspMod[j];
        const tSuspMod &o = car.SuspMod[j == SuspNo ? SuspNo + 1 : SuspNo];
        m.q1 = o.q0;
        m.q1p = o.q0p;
    }
    return 1;
}

void Car_Susp_FrcCplHold(void)
{
    for (int j = 0; j + 1 < susp.nWheels; j += 2) {
        if (car.SuspMod[j].KnCCfgIF.ForceCoupling != 1) continue;
        for (int k : {j, j + 1})
            if (car.SuspMod[k].KnCIF.FrcCpl.qCalc == 1) car.SuspMod[k].KnCIF.FrcCpl.qCalc = 2;
    }
}

int Car_Susp_FrcCplStartSolve(int on)
{
    int n = 0;
    for (int j = 0; j + 1 < susp.nWheels; j += 2) {
        if (car.SuspMod[j].KnCCfgIF.ForceCoupling != 1) continue;
        for (int k : {j, j + 1}) car.SuspMod[k].KnCIF.FrcCpl.StartSolve = on ? 1 : 0;
        n++;
    }
    return n;
}

void Car_Susp_FrcCplResidual(void)
{
    for (int j = 0; j + 1 < susp.nWheels; j += 2) {
        if (car.SuspMod[j].KnCCfgIF.ForceCoupling != 1) continue;
        for (int k : {j, j + 1}) {
            tSuspMod &m = car.SuspMod[k];
            const auto &c = m.KnCIF.FrcCpl;
            // What the wheel's tire carries at the travel less what the axle's solve asks of
            // it: the tire's own load, or, where the axle's tire spring stands on the road and
            // carries the wheel itself (TravelStiff), the spring's load at the travel, off the
            // solve's by the travel's offset from the tire point's: the axle places the wheel
            // on the road whatever the travel, and the tire's own load would not follow it.
            const double Fz =
                c.TravelStiff > 0
                    ? c.FrcTire + c.TravelStiff * c.qOffset
                    : m.TireCont[0].Frc_W[2] + (twinOn(k) ? m.TireCont[1].Frc_W[2] : 0.0);
            const double mass = m.Carrier.mass + m.Wheel.mass;
            m.q0pp = (Fz - c.FrcTire) / (mass > 1 ? mass : 1.0);
        }
    }
}

namespace {

// The work of the carrier's wrench (frame 1, at its centre of mass) along coordinate q.
double wrenchShare(const tSuspMod &m, int q)
{
    return dot(m.dTransl_dq[q], m.Frc2C_1) + dot(m.dOmega_dq[q], m.Trq2C_1);
}

// A fixed carrier's wrench on the body part it is mounted on, as one of the part's virtual
// loads (which the car writes anew each cycle before this): the torque taken about the
// part's point of attack from the carrier's design position.
void carrierFixedToBody(const tSuspMod &m)
{
    tCarVirtual &v = m.BdyFrame == &car.Fr1B ? car.VirtualB : car.Virtual;
    const double *F = m.FixFrc_1;
    double r[3];
    for (int i = 0; i < 3; i++) r[i] = m.CoM_Design_1[i] - v.PoA[i];
    v.Frc_1[0] += F[0];
    v.Frc_1[1] += F[1];
    v.Frc_1[2] += F[2];
    v.Trq_1[0] += m.FixTrq_1[0] + r[1] * F[2] - r[2] * F[1];
    v.Trq_1[1] += m.FixTrq_1[1] + r[2] * F[0] - r[0] * F[2];
    v.Trq_1[2] += m.FixTrq_1[2] + r[0] * F[1] - r[1] * F[0];
}

} // namespace

void SuspMod_CarrierLoads(const tSuspMod *mp, int twin, double F2[3], double T2[3])
{
    const tSuspMod &m = *mp;
    const double(*R)[3] = m.C.Tr2Fr0;
    // The tires' force and torque on the carrier, in its axes at its reference point, as the
    // tire calls left them (the twin's too), and the external loads other modules put on the
    // carrier (those given in frames 0 and 1 turned into its axes).
    double e0[3], e1[3], t1[3];
    mulT(R, m.Frc2CExt_0, e0);
    mulT(m.Tr2Fr1, m.Frc2CExt_1, e1);
    mulT(m.Tr2Fr1, m.Trq2CExt_1, t1);
    for (int i = 0; i < 3; i++) {
        F2[i] = m.TireCont[0].FrcC[i] + (twin ? m.TireCont[1].FrcC[i] : 0.0);
        T2[i] = m.TireCont[0].TrqC[i] + (twin ? m.TireCont[1].TrqC[i] : 0.0);
        F2[i] += m.Frc2CExt_2[i] + e0[i] + e1[i];
        T2[i] += m.Trq2CExt_2[i] + t1[i];
    }
}

void SuspMod_CarrierWrench(tSuspMod *mp, int twin, const double F2[3], double T2[3], double I,
                           double rotv, double trqAxis)
{
    tSuspMod &m = *mp;
    const double(*R)[3] = m.C.Tr2Fr0;
    // Gyroscopic reaction of the spinning wheel on the turning carrier.
    double w2[3];
    mulT(R, m.C.omega_0, w2);
    const double L = I * rotv;
    m.TrqGyro_2[0] = w2[2] * L;
    m.TrqGyro_2[2] = -w2[0] * L;
    T2[0] += m.TrqGyro_2[0];
    T2[2] += m.TrqGyro_2[2];
    T2[1] += trqAxis;
    for (int i = 0; i < 3; i++) {
        m.Frc2C_2[i] = F2[i];
        m.Trq2C_2[i] = T2[i];
    }

    // The same wrench in frame 1 and, for the kinds that ask for it, in the tire's contact
    // frame: the compliance kinds read it in the next cycle.
    for (int i = 0; i < 3; i++) {
        m.Frc2C_1[i] = m.Tr2Fr1[i][0] * F2[0] + m.Tr2Fr1[i][1] * F2[1] + m.Tr2Fr1[i][2] * F2[2];
        m.Trq2C_1[i] = m.Tr2Fr1[i][0] * T2[0] + m.Tr2Fr1[i][1] * T2[1] + m.Tr2Fr1[i][2] * T2[2];
    }
    if (m.FrcFrame == SuspFrcFrame_FrW) {
        double W[3][3], f0[3], t0[3];
        contactFrame(m, twin ? 1 : 0, W);
        for (int i = 0; i < 3; i++) {
            f0[i] = R[i][0] * F2[0] + R[i][1] * F2[1] + R[i][2] * F2[2];
            t0[i] = R[i][0] * T2[0] + R[i][1] * T2[1] + R[i][2] * T2[2];
        }
        mulT(W, f0, m.Frc2C_W);
        mulT(W, t0, m.Trq2C_W);
    }
}

void Car_Susp_GenFrcs_Calc(double dt)
{
    const int n = std::min(susp.nWheels, (int)CarModel_nSuspMod);
    const bool simulate = SimCore.State == SCState_Simulate;
    for (int j = 0; j < n; j++) {
        tSuspMod &m = car.SuspMod[j];
        const bool twin = twinOn(j);
        double F2[3], T2[3];
        SuspMod_CarrierLoads(&m, twin, F2, T2);

        // The wheel bearing's friction under the wheel's vertical force.
        const auto &bg = susp.Bearing[j];
        m.Trq_WhlBearing = 0.0;
        if (bg.On) {
            m.Trq_WhlBearing = -std::fabs(m.FrcEl.AxleFrc) * bg.Coeff * bg.Radius * bg.Amplify;
            if (m.Rotv < 0.0) m.Trq_WhlBearing = -m.Trq_WhlBearing;
        }

        // Spin: tire and drive torque, and brake and bearing as friction of capacity
        // |Trq_B2C| + |Trq_WhlBearing| that opposes the spin and at most stops the wheel within
        // the step, never reversing it (nor turning a wheel at rest).
        // Car_WheelInertia_Get for a built slot: a twin wheel is a copy of the wheel.
        const double I = twin ? 2 * m.Wheel.I[1][1] : m.Wheel.I[1][1];
        const double Tt = m.TireCont[0].Trq_T2W + (twin ? m.TireCont[1].Trq_T2W : 0.0);
        // The step takes the tire torque at its end: the torque falls by c per rad/s the wheel
        // gains in the step and moves at its rate with the road speed, so the wheel's own
        // inertia grows by dt c (linearly implicit; at low speed the tire's slip stiffness would
        // otherwise swing the wheel from step to step).
        const double c = m.TireCont[0].TrqDamp_T2W + (twin ? m.TireCont[1].TrqDamp_T2W : 0.0);
        const double rate = m.TireCont[0].TrqRate_T2W + (twin ? m.TireCont[1].TrqRate_T2W : 0.0);
        const double Istep = dt > 0.0 ? I + dt * c : I;
        const double Tother = Tt + m.Trq_Drive + (dt > 0.0 ? dt * rate : 0.0);
        const double Tcap = std::fabs(m.Trq_B2C) + std::fabs(m.Trq_WhlBearing);
        double Tb = 0.0; // brake torque on the wheel
        if (I > 0.0 && Tcap > 0.0) {
            if (dt > 0.0) {
                const double stop = Istep * m.Rotv / dt + Tother;
                Tb = -std::clamp(stop, -Tcap, Tcap);
            } else if (m.Rotv != 0.0) {
                Tb = m.Rotv > 0.0 ? -Tcap : Tcap;
            } else {
                Tb = -std::clamp(Tother, -Tcap, Tcap);
            }
        }
        m.Rota = I > 0.0 ? (Tother + Tb) / Istep : 0.0;

        // Brake, bearing and drive line react on the carrier about the wheel axis.
        SuspMod_CarrierWrench(&m, twin, F2, T2, I, m.Rotv, -Tb + m.Trq_DL2C);

        // A fixed carrier hands its wrench to the body while the simulation runs: it carries
        // none itself.
        if (m.CarrierFixed && simulate) {
            for (int i = 0; i < 3; i++) {
                m.FixFrc_1[i] = m.Frc2C_1[i];
                m.FixTrq_1[i] = m.Trq2C_1[i];
                m.Frc2C_2[i] = m.Trq2C_2[i] = 0.0;
            }
            carrierFixedToBody(m);
        }

        // The coordinates the body equations prescribe rather than integrate: the carrier's
        // wrench and (on the steering) its weight do work along them too.
        const int use = m.Flags;
        if (use & SuspMod_Use_q1) m.GenFrc1 += wrenchShare(m, 1);
        if (use & SuspMod_Use_q2) {
            const tFrameMotion &B = m.BdyFrame != nullptr ? *m.BdyFrame : car.Fr1;
            m.GenFrc2 += wrenchShare(m, 2) + m.Carrier.mass * dot(B.g_1, m.dTransl_dq[2]);
        }
    }

    // The opposite wheel's carrier wrench along this wheel's compression, through the opposite
    // wheel's kinematics (its element forces joined with the element step).
    for (int j = 0; j < n; j++) {
        tSuspMod &m = car.SuspMod[j];
        const tSuspMod &o = car.SuspMod[j ^ 1];
        if (o.Flags & SuspMod_Use_q1) {
            m.GenFrc0 += wrenchShare(o, 1);
            const double dtz = m.dq0[SuspKin_tz];
            m.FrcEl.AxleFrc = dtz != 0.0 ? m.GenFrc0 / dtz : m.GenFrc0;
        }
        if (m.CarrierFixed && simulate) m.GenFrc0 = 0.0;
    }

    // The power the elements take from the body's motion: -F v with v the rate of each
    // element's length along the coordinates (the compliance does no work on the bodies).
    if (tPowerDeltaSusp *P = car.SuspPower) {
        for (int j = 0; j < n; j++) {
            const tSuspMod &m = car.SuspMod[j];
            const auto &fe = m.FrcEl;
            tPowerDeltaSusp &p = P[j];
            p.Spring = -fe.Spring.Frc_tot * m.Vel_kin[SuspKin_lSpring];
            p.Damper = -fe.Damp.Frc_tot * m.Vel_kin[SuspKin_lDamp];
            p.Buffer = -fe.Buffer.Frc_tot * m.Vel_kin[SuspKin_lBuf];
            p.Stabi = -fe.Stabi.Frc_tot * m.Vel_kin[SuspKin_lStabi];
            p.Total = p.Spring + p.Damper + p.Buffer + p.Stabi;
        }
    }
}

int Car_Susp_GetLog(int slot, tCarSuspLog *out)
{
    *out = tCarSuspLog{};
    if (slot < 0 || slot >= susp.nWheels || slot >= CarModel_nSuspMod) return -1;
    const tSuspMod &m = car.SuspMod[slot], &o = car.SuspMod[slot ^ 1];
    const bool useQ1 = (m.Flags & SuspMod_Use_q1) != 0, useQ2 = (m.Flags & SuspMod_Use_q2) != 0;
    const double q[3][3] = {
        {m.q0, m.q0p, m.q0pp},
        {useQ1 ? o.q0 : 0.0, useQ1 ? o.q0p : 0.0, useQ1 ? o.q0pp : 0.0},
        {useQ2 ? m.qSteer : 0.0, useQ2 ? m.qSteerp : 0.0, useQ2 ? m.qSteerpp : 0.0}};
    memcpy(out->q, q, sizeof out->q);
    // Derivative of kinematic coordinate i by q0, q1, q2.
    auto dq = [&](int i, double d[3]) {
        d[0] = m.dq0[i];
        d[1] = useQ1 ? m.dq1[i] : 0.0;
        d[2] = useQ2 ? m.dq2[i] : 0.0;
    };
    for (int i = SuspKin_tx; i <= SuspKin_rz; i++) {
        double d[3];
        dq(i, d);
        out->Kin[i] = m.Kin_tot[i];
        out->KinRate[i] = d[0] * q[0][1] + d[1] * q[1][1] + d[2] * q[2][1];
    }
    dq(SuspKin_tz, out->dtz_dq);
    const auto &fe = m.FrcEl;
    const double el[4][4] = {{fe.Spring.Frc, fe.Spring.Frc_tot, fe.Spring.l, fe.Spring.v},
                             {fe.Damp.Frc, fe.Damp.Frc_tot, fe.Damp.l, fe.Damp.v},
                             {fe.Buffer.Frc, fe.Buffer.Frc_tot, fe.Buffer.l, fe.Buffer.v},
                             {fe.Stabi.Frc, fe.Stabi.Frc_tot, fe.Stabi.l, fe.Stabi.v}};
    for (int e = 0; e < 4; e++) {
        tCarSuspFrcElLog &l = out->El[e];
        l.Frc = el[e][0];
        l.Frc_tot = el[e][1];
        l.l = el[e][2];
        l.v = el[e][3];
        dq(SuspKin_lSpring + e, l.dl_dq);
    }
    return 0;
}

void SuspMod_Signals_Kin_Calc(tSuspMod *s)
{
    // The body kinematics moved the carrier with its prescribed motion already: what remains
    // is its velocity and angular velocity in its own axes.
    mulT(s->C.Tr2Fr0, s->C.v_0, s->C.v_1);
    mulT(s->C.Tr2Fr0, s->C.omega_0, s->C.omega_1);
}
