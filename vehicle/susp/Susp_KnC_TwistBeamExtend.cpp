// Kinematics kind "TwistBeamExtend" (class 54): the twist-beam axle whose trailing arms sit on
// the beam in bushings, as one multibody system of 7 bodies and 20 coordinates. New makes the
// design position the start equilibrium and builds one map per side over (own, opposite)
// compression; Calc answers each cycle through the multibody axle frame (maps, static solve or
// linear-implicit Euler sub-steps) and allocates nothing.
#include "vehicle/susp/Susp_KnC_TwistBeamExtend.h"

#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/num/MData.h"
#include "core/num/Solver.h"
#include "core/num/Sp.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/generated/TwistBeamExtend_LEIF_MS_IF.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/SuspMBS_Utils.h"
#include "vehicle/susp/Susp_FrcEl.h"
#include "vehicle/susp/Susp_Internal.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Susp_KnC_MBSFrame.h"
#include "vehicle/susp/Susp_KnC_McPherson.h"
#include "vehicle/susp/Susp_KnC_SubframeAxle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char *Kind = "TwistBeamExtend";
constexpr int nQ = TwistBeamExtend_nQ;
const char *const LR[2] = {"L", "R"};

void calcStep(tSuspTwistBeamExtend *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last,
              bool simulating);
bool simulating();
void storeKin(tMData *t, int i, int j, const tSuspKnC_IF *sif, const tSuspTwistBeamExtend *m,
              int s);
double parasitic(tSuspTwistBeamExtend *m, int s, const double *val, const double *dval,
                 int fromMap);

// What the multibody axle frame needs of this kind.
struct tTbxTraits {
    using tRec = tSuspTwistBeamExtend;
    static constexpr int nQ = TwistBeamExtend_nQ;
    static constexpr int nKinVal = TwistBeamExtend_nKinVal;
    static constexpr const char *Name = "TwistBeamExtend";
    static constexpr const char *MsgName = "TwistBeamExtend";
    static constexpr const char *StatName = "TwistBeamExtend";
    static void Step(tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last)
    {
        calcStep(m, L, R, h, last, simulating());
    }
    static void StoreKin(tMData *t, int i, int j, const tSuspKnC_IF *sif, const tRec *m, int s)
    {
        storeKin(t, i, j, sif, m, s);
    }
    static double Parasitic(tRec *m, int s, const double *val, const double *dval, int fromMap)
    {
        return parasitic(m, s, val, dval, fromMap);
    }
    static int AccelFinite(const tRec *m) { return TwistBeamExtend_AccelFinite(m); }
};
using tCtx = tMBSCtx<tSuspTwistBeamExtend>;

tTbxHalf &half(tSuspTwistBeamExtend *m, int side)
{
    return side == 0 ? m->L : m->R;
}
const tTbxHalf &half(const tSuspTwistBeamExtend *m, int side)
{
    return side == 0 ? m->L : m->R;
}

void copy3(double dst[3], const double src[3])
{
    memcpy(dst, src, 3 * sizeof(double));
}

// In the run the vehicle's element forces stand in the interface records.
bool simulating()
{
    return SimCore.State == SCState_Simulate;
}

// One integration step of size h (0 in the static solves); the outputs of the interface records
// on the last one. In the run (simulating) the element forces are the records'; before it the
// spring forces are asked at the lengths of this step.
void calcStep(tSuspTwistBeamExtend *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last,
              bool simulating)
{
    MBSFrame_TakeLoads(m, L, R);
    tSuspKnC_IF *sif[2] = {L, R};

    Susp_TwistBeamExtend_LEIF_MS_Kin_Calc(m);

    for (int s = 0; s < 2; s++) {
        tTwbForceLines &f = half(m, s).Lines;
        MBSFrame_ForceLine(half(m, s).WC.Carrier2Spring, f.Vhcl2Spring, &f.lSpring, f.eSpring);
    }
    for (int s = 0; s < 2; s++) {
        tTwbForceLines &f = half(m, s).Lines;
        MBSFrame_ForceLine(half(m, s).WC.Carrier2Damper, f.Vhcl2Damper, &f.lDamp, f.eDamp);
        f.lBuf = f.lDamp; // the buffer acts along the damper
    }

    if (simulating) {
        for (int s = 0; s < 2; s++) {
            tTwbForceLines &f = half(m, s).Lines;
            f.FrcSpring = -sif[s]->FrcSpring;
            f.FrcDamp = -sif[s]->FrcDamp;
            f.FrcBuf = -sif[s]->FrcBuf;
        }
    } else {
        // Damper and buffer keep what they had: before the run they have no forces yet.
        double fL = 0, fR = 0;
        Susp_FrcSpring_Calc(m->SuspNo, m->SuspNo + 1, m->L.Lines.lSpring, m->R.Lines.lSpring, 0,
                            &fL, &fR);
        m->L.Lines.FrcSpring = -fL;
        m->R.Lines.FrcSpring = -fR;
    }
    for (int s = 0; s < 2; s++) {
        tTwbForceLines &f = half(m, s).Lines;
        for (int i = 0; i < 3; i++) {
            f.SpringFrc2Carrier[i] = f.FrcSpring * f.eSpring[i];
            f.DampFrc2Carrier[i] = (f.FrcDamp + f.FrcBuf) * f.eDamp[i];
            f.SpringFrc2Vhcl[i] = -f.SpringFrc2Carrier[i];
            f.DampFrc2Vhcl[i] = -f.DampFrc2Carrier[i];
        }
    }
    for (int s = 0; s < 2; s++) Plunger_Calc(&m->Plung[s], &m->Side[s].Wheel2Plung);

    // The toe joints' springs, their preloads included.
    for (int s = 0; s < 2; s++) {
        tTwbCarrier &c = half(m, s).WC;
        c.Trq2TrailArm[0] = c.Trq2TrailArm[1] = 0.0;
        c.Trq2TrailArm[2] = c.cT * (c.r_z + c.r0) + c.kT * c.rv_z;
    }
    // The arm is each bushing's first end: both body bushings, then both beam bushings.
    for (int s = 0; s < 2; s++) {
        tTbxHalf &hf = half(m, s);
        Bushing_Calc(&hf.TrlArm.Bush2Vhcl, &hf.TrlArm.TrlArm2Vhcl, &hf.Vhcl2TrlArm, h);
    }
    for (int s = 0; s < 2; s++) {
        tTbxHalf &hf = half(m, s);
        Bushing_Calc(&hf.TrlArm.Bush2TorsBeam, &hf.TrlArm.TrlArmBush2TorsBeam, &hf.TorsBeam2TrlArm,
                     h);
        // Its torque on the beam in the arm's axes, where the equations take it.
        vec3::matTVec(hf.TrlArm.Trq2TorsBeam, hf.TrlArm.Tr2Fr0, hf.TrlArm.Bush2TorsBeam.Trq_0);
    }

    Susp_TwistBeamExtend_LEIF_MS_Dyn_Calc(m, h, m->dano);
    MBSFrame_Advance<tTbxTraits>(m, h);

    if (!last) return;
    for (int s = 0; s < 2; s++) {
        tTwbSide &sd = m->Side[s];
        const tTwbForceLines &f = half(m, s).Lines;
        double *K = sif[s]->Kin;
        for (int i = 0; i < 3; i++) K[SuspKin_tx + i] = sd.t_0[i] - sd.Wheel.pos[i];
        MBSFrame_WheelAngles(sd.Tr2Fr0, K + SuspKin_rx);
        K[SuspKin_lSpring] = f.lSpring;
        K[SuspKin_lDamp] = f.lDamp;
        K[SuspKin_lBuf] = f.lBuf;
        K[SuspKin_lStabi] = 0.0; // no stabilizer on this axle
        sd.tz_RefWheel2WC = sd.t_0[2];
    }
}

// The 20 start-solution variables: plunger heights, the bushings' relaxed offsets (x and y per
// side, z one value for both of a kind), the beam bushings' torque offsets and the toe springs'
// preload angles.
void startVarsApply(tSuspTwistBeamExtend *m, const double *v)
{
    m->Plung[0].tz0 = v[0];
    m->Plung[1].tz0 = v[1];
    tBushing *bV[2] = {&m->L.TrlArm.Bush2Vhcl, &m->R.TrlArm.Bush2Vhcl};
    tBushing *bB[2] = {&m->L.TrlArm.Bush2TorsBeam, &m->R.TrlArm.Bush2TorsBeam};
    const tSubframeStartVar vars[] = {
        {bV[0], 0, 2}, {bV[1], 0, 3}, {bV[0], 1, 4}, {bV[1], 1, 5}, {bV[0], 2, 6}, {bV[1], 2, 6},
        {bB[0], 0, 7}, {bB[1], 0, 8}, {bB[0], 1, 9}, {bB[1], 1, 10}, {bB[0], 2, 11}, {bB[1], 2, 11},
    };
    SubframeAxle_StartVarsApply(vars, static_cast<int>(sizeof vars / sizeof vars[0]), v);
    for (int s = 0; s < 2; s++) {
        for (int i = 0; i < 3; i++) bB[s]->Trq_KO[i] = v[12 + 3 * s + i];
        half(m, s).WC.r0 = v[18 + s];
    }
}

// The residuals of the start solution: the accelerations, beam first (angles x, y, z), then each
// arm's translations and angles x, y, z, then the carriers.
constexpr int StartResidual[nQ] = {0, 1, 2, 10, 11, 9, 3, 4, 5, 14, 13, 12, 6, 7, 8, 18, 17, 16, 15, 19};

// ---- set-up ----

// The hardpoints of one side, vehicle input frame [m].
struct tTbxPts {
    double Wheel[3];     // wheel centre (with RefPointInputSystem)
    double Bush[3];      // trailing arm's body bushing, "TrailArm?.Bush2Vhcl.pos"
    double JointWC[3];   // carrier on the arm, "Carrier?.Joint2TrailArm.pos"
    double BushBeam[3];  // arm on the beam, "TrailArm?.Bush2TorsBeam.pos"
    double SpringUpp[3]; // "SpringFrc?_Upp.pos"
    double SpringLow[3]; // "SpringFrc?_Low.pos"
    double DampUpp[3];   // "DamperFrc?_Upp.pos"
    double DampLow[3];   // "DamperFrc?_Low.pos"
};

// What one side reads besides the record's members.
struct tSideRead {
    tTbxPts P;
    tBdy Damper; // read for the carrier mass check only
    tBdy Spring; // the same
};

int readPt(tInfo *inf, const std::string &key, double v[3])
{
    int rows = 0;
    return iGetTable(inf, key.c_str(), v, 3, 3, &rows) < 0 ? -1 : 0;
}

// The whole axle's reading in the order of its keys; -1 at the first failure that ends New. A
// bushing that fails logs its error and the reading goes on, so that the file's other faults are
// named too; *bushFailed tells New not to build on the half-read bushing.
int readAxle(tInfo *inf, tSuspTwistBeamExtend *m, tSideRead sr[2], tBdy *beam, bool *bushFailed)
{
    *bushFailed = false;
    const char *pts[4] = {"SpringFrc%s_Upp.pos", "SpringFrc%s_Low.pos", "DamperFrc%s_Upp.pos",
                          "DamperFrc%s_Low.pos"};
    for (int k = 0; k < 4; k++)
        for (int s = 0; s < 2; s++) {
            char key[64];
            snprintf(key, sizeof key, pts[k], LR[s]);
            double *dst[4] = {sr[s].P.SpringUpp, sr[s].P.SpringLow, sr[s].P.DampUpp,
                              sr[s].P.DampLow};
            if (readPt(inf, key, dst[k]) < 0) return -1;
        }
    for (int s = 0; s < 2; s++) {
        const std::string c = std::string("Carrier") + LR[s];
        tTwbCarrier &wc = half(m, s).WC;
        if (iGetBdyWoP(inf, c.c_str(), &wc.Bdy) < 0) return -1;
        if (readPt(inf, c + ".Joint2TrailArm.pos", sr[s].P.JointWC) < 0) return -1;
        if (TwistBeam_GetVarSizeCarrierParam(inf, (c + ".cT").c_str(), Kind, &wc.cT) < 0)
            return -1;
        if (TwistBeam_GetVarSizeCarrierParam(inf, (c + ".kT").c_str(), Kind, &wc.kT) < 0)
            return -1;
        // Degrees and arc minutes in the file; the left wheel's angles are stored negated so
        // that equal keys give a mirror-image axle (as 0 - x: an absent key stays +0).
        const double degToRad = 0.017453292;
        const double camber = iGetDblOpt(inf, (c + ".StaticCamber").c_str(), 0.0) * degToRad;
        const double toe = iGetDblOpt(inf, (c + ".StaticToe").c_str(), 0.0) * degToRad / 60.0;
        m->Side[s].CamberAngle = s == 0 ? 0.0 - camber : camber;
        m->Side[s].ToeAngle = s == 0 ? 0.0 - toe : toe;
    }
    for (int s = 0; s < 2; s++) {
        const std::string a = std::string("TrailArm") + LR[s];
        tTbxTrailArm &arm = half(m, s).TrlArm;
        if (Bushing_New(inf, a.c_str(), "2Vhcl", &arm.Bush2Vhcl) < 0) *bushFailed = true;
        if (Bushing_New(inf, a.c_str(), "2TorsBeam", &arm.Bush2TorsBeam) < 0) *bushFailed = true;
        if (iGetBdyWoP(inf, a.c_str(), &arm.Bdy) < 0) return -1;
        copy3(sr[s].P.Bush, arm.Bush2Vhcl.pos);
        copy3(sr[s].P.BushBeam, arm.Bush2TorsBeam.pos);
    }
    if (iGetBdyWoP(inf, "TorsBeam", beam) < 0) return -1;
    for (int s = 0; s < 2; s++)
        if (iGetBdyWoP(inf, (std::string("Damper") + LR[s]).c_str(), &sr[s].Damper) < 0)
            return -1;
    for (int s = 0; s < 2; s++)
        if (iGetBdyWoP(inf, (std::string("Spring") + LR[s]).c_str(), &sr[s].Spring) < 0)
            return -1;
    return 0;
}

void mid(double out[3], const double a[3], const double b[3])
{
    for (int i = 0; i < 3; i++) out[i] = 0.5 * (a[i] + b[i]);
}

void diff(double out[3], const double a[3], const double b[3])
{
    for (int i = 0; i < 3; i++) out[i] = a[i] - b[i];
}

// The design positions of the bodies: the arm midway between its body bushing and its carrier
// joint, the carrier at the wheel centre's x and z and midway between bushing and wheel in y.
void armRef(const tTbxPts &p, double r[3])
{
    mid(r, p.Bush, p.JointWC);
}
void carrierRef(const tTbxPts &p, double r[3])
{
    r[0] = p.Wheel[0];
    r[1] = 0.5 * (p.Bush[1] + p.Wheel[1]);
    r[2] = p.Wheel[2];
}

// One side's bodies, joint vectors and markers into the record; the beam's reference is the
// midpoint of the two beam bushings, at which both ends of each beam bushing start.
void placeSide(tSuspTwistBeamExtend *m, int s, const tTbxPts &p, const double beamRef[3])
{
    tTbxHalf &h = half(m, s);
    double aRef[3], cRef[3];
    armRef(p, aRef);
    carrierRef(p, cRef);
    copy3(h.WC.Bdy.pos, cRef);
    copy3(h.TrlArm.Bdy.pos, aRef);
    diff(h.WC.Carrier2TrlArm, p.JointWC, cRef);
    diff(h.WC.Carrier2Wheel, p.Wheel, cRef);
    diff(h.TrlArm.TrlArm2Carrier, p.JointWC, aRef);
    diff(h.TrlArm.TrlArm2TrsBeam, p.BushBeam, aRef);
    diff(m->TorsBeam.TrsBeam2TrlArm[s], p.BushBeam, beamRef);
    diff(h.TrlArm.TrlArm2Vhcl.rel, p.Bush, aRef);
    diff(h.TrlArm.TrlArmBush2TorsBeam.rel, p.BushBeam, aRef);
    diff(h.TorsBeam2TrlArm.rel, p.BushBeam, beamRef);
    copy3(h.Vhcl2TrlArm.rel, p.Bush);
    copy3(h.Lines.Vhcl2Spring.rel, p.SpringUpp);
    copy3(h.Lines.Vhcl2Damper.rel, p.DampUpp);
    diff(h.WC.Carrier2Spring.rel, p.SpringLow, cRef);
    diff(h.WC.Carrier2Damper.rel, p.DampLow, cRef);
    const double plung[3] = {0, 0, -m->Plung[s].RimRadius};
    copy3(m->Side[s].Wheel2Plung.rel, plung);
}

double dist(const double a[3], const double b[3])
{
    double d[3];
    diff(d, a, b);
    return vec3::norm(d);
}

// The carrier with the shares of the trailing arm (by the arm's inclination), the damper and the
// spring (by how far out on the arm their lower points sit), its inertia taken to the carrier's
// reference by the parallel-axis rule.
tBdy lumpedCarrier(const tTbxHalf &h, const tSideRead &sr)
{
    const tTbxPts &p = sr.P;
    tBdy out = h.WC.Bdy;
    double delta[3];
    diff(delta, p.Bush, p.JointWC);
    const double len = vec3::norm(delta);
    Bdy_AddRed(&out, &h.TrlArm.Bdy,
               Calc_MassDistribFacForAngle(len > 0 ? std::asin(delta[2] / len) : 0.0));
    auto share = [&](const double low[3]) {
        return len > 0 ? std::clamp(1.0 - dist(low, p.JointWC) / len, 0.0, 1.0) : 0.0;
    };
    tBdy d = sr.Damper, sp = sr.Spring;
    mid(d.pos, p.DampUpp, p.DampLow);
    mid(sp.pos, p.SpringUpp, p.SpringLow);
    Bdy_AddRed(&out, &d, share(p.DampLow));
    Bdy_AddRed(&out, &sp, share(p.SpringLow));
    double r[3];
    diff(r, h.WC.Bdy.pos, out.pos);
    const double mass = out.mass, rr = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) out.I[i][j] += mass * ((i == j ? rr : 0.0) - r[i] * r[j]);
    copy3(out.pos, h.WC.Bdy.pos);
    return out;
}

void logVec(const char *label, const double v[3], const char *unit)
{
    Log("%s %12g %12g %12g [%s]\n", label, v[0], v[1], v[2], unit);
}

void logParams(const tSuspTwistBeamExtend *m)
{
    const tTbxHalf &L = m->L, &R = m->R;
    Log("TwistBeamExtend Axle Model Parameters\n");
    Log("\n---- Bodies: --------------------------------------\n");
    Bdy_Log(&m->TorsBeam.Bdy, "TorsBeam");
    Bdy_Log(&L.TrlArm.Bdy, "TrailArm L");
    Bdy_Log(&R.TrlArm.Bdy, "TrailArm R");
    Bdy_Log(&L.WC.Bdy, "Carrier L");
    Bdy_Log(&R.WC.Bdy, "Carrier R");
    Bdy_Log(&m->Side[0].Wheel, "Wheel L");
    Bdy_Log(&m->Side[1].Wheel, "Wheel R");
    Log("\n---- CoG to Joints: -------------------------------\n");
    const struct {
        const char *label;
        const double *v;
    } joints[] = {
        {"Vhcl2TorsBeam:\t", m->Vhcl2TorsBeam},
        {"TrsBeam2TrlArmL:\t", m->TorsBeam.TrsBeam2TrlArm[0]},
        {"TrsBeam2TrlArmR:\t", m->TorsBeam.TrsBeam2TrlArm[1]},
        {"TrlArmL2TrsBeam:\t", L.TrlArm.TrlArm2TrsBeam},
        {"TrlArmR2TrsBeam:\t", R.TrlArm.TrlArm2TrsBeam},
        {"TrlArm2CarrierL:\t", L.TrlArm.TrlArm2Carrier},
        {"TrlArm2CarrierR:\t", R.TrlArm.TrlArm2Carrier},
        {"Carrier2TrlArmL:\t", L.WC.Carrier2TrlArm},
        {"Carrier2TrlArmR:\t", R.WC.Carrier2TrlArm},
        {"Carrier2WheelL:\t", L.WC.Carrier2Wheel},
        {"Carrier2WheelR:\t", R.WC.Carrier2Wheel},
    };
    for (const auto &j : joints) logVec(j.label, j.v, "m");
    Log("\n---- CoG to Forces (xtof): ------------------------\n");
    const struct {
        const char *label;
        const tMBSMarker *mk;
    } marks[] = {
        {"Vhcl2TrlArmL:    ", &L.Vhcl2TrlArm},
        {"Vhcl2TrlArmR:    ", &R.Vhcl2TrlArm},
        {"TrlArmL2Vhcl:    ", &L.TrlArm.TrlArm2Vhcl},
        {"TrlArmR2Vhcl:    ", &R.TrlArm.TrlArm2Vhcl},
        {"TorsBeam2TrlArmL: ", &L.TorsBeam2TrlArm},
        {"TorsBeam2TrlArmR: ", &R.TorsBeam2TrlArm},
        {"TrlArmLBush2TorsBeam: ", &L.TrlArm.TrlArmBush2TorsBeam},
        {"TrlArmRBush2TorsBeam: ", &R.TrlArm.TrlArmBush2TorsBeam},
        {"Vhcl2SpringL:    ", &L.Lines.Vhcl2Spring},
        {"Vhcl2SpringR:    ", &R.Lines.Vhcl2Spring},
        {"Vhcl2DamperL:    ", &L.Lines.Vhcl2Damper},
        {"Vhcl2DamperR:    ", &R.Lines.Vhcl2Damper},
        {"Carrier2SpringL: ", &L.WC.Carrier2Spring},
        {"Carrier2SpringR: ", &R.WC.Carrier2Spring},
        {"Carrier2DamperL: ", &L.WC.Carrier2Damper},
        {"Carrier2DamperR: ", &R.WC.Carrier2Damper},
    };
    for (const auto &k : marks) logVec(k.label, k.mk->rel, "m");
    Log("\n---- Forces : ------------------------------------\n");
    // The spring lines' directions of the last start-solution evaluation.
    logVec("SpringL_l0:      ", L.Lines.eSpring, "-");
    logVec("SpringR_l0:      ", R.Lines.eSpring, "-");
    Log("\n---- Bushing: -------------------------------------\n");
    Bushing_Log("TrlArmL2Vhcl", &L.TrlArm.Bush2Vhcl);
    Bushing_Log("TrlArmR2Vhcl", &R.TrlArm.Bush2Vhcl);
    Bushing_Log("TrlArmL2TorsBeam", &L.TrlArm.Bush2TorsBeam);
    Bushing_Log("TrlArmR2TorsBeam", &R.TrlArm.Bush2TorsBeam);
    Log("\n---- Torques: -------------------------------------\n");
    logVec("CarrierL2TrlArm:  ", L.WC.Trq2TrailArm, "Nm");
    logVec("CarrierR2TrlArm:  ", R.WC.Trq2TrailArm, "Nm");
    Log("\n---- Tire l0/tz0: ---------------------------------\n");
    Log("TireL l0:       %12g\n", m->Plung[0].l0);
    Log("TireR l0:       %12g\n", m->Plung[1].l0);
    Log("TireL tz0:      %12g\n", m->Plung[0].tz0);
    Log("TireR tz0:      %12g\n", m->Plung[1].tz0);
    Log("\n");
}

void declQuants(tSuspTwistBeamExtend *m)
{
    char P[128];
    // The axle's quantities stand under the twist beam's prefix.
    DeclQuants_Pre(P, sizeof P, "TwistBeam", m->SuspNo);
    tDDefault *def = DDefaultCreate("%s", P);
    if (def == nullptr) return;
    const auto place = DDictPlace_None;
    char n[160];
    auto vec = [&](const char *pre, const char *name, const char *unit, double *v) {
        for (int i = 0; i < 3; i++) {
            snprintf(n, sizeof n, "%s.%s%c", pre, name, "xyz"[i]);
            DDefDouble4(def, n, unit, v + i, place);
        }
    };
    auto rot = [&](const char *pre, const char *name, const char *unit, double *v) {
        for (int i = 0; i < 3; i++) {
            snprintf(n, sizeof n, "%s.%s.%c", pre, name, "xyz"[i]);
            DDefDouble4(def, n, unit, v + i, place);
        }
    };
    DDefInt(def, "OSRate", "", &m->OSRate.OSRate, place);
    tTwbTorsBeam &b = m->TorsBeam;
    vec("TorsBeam", "t", "m", b.t);
    vec("TorsBeam", "v", "m/s", b.v);
    vec("TorsBeam", "a", "m/s^2", b.a);
    rot("TorsBeam", "r_zxy", "rad", b.r_zxy);
    rot("TorsBeam", "rv_zxy", "rad/s", b.rv_zxy);
    rot("TorsBeam", "ra_zxy", "rad/s^2", b.ra_zxy);
    for (int s = 0; s < 2; s++) {
        tTbxTrailArm &a = half(m, s).TrlArm;
        char pre[32];
        snprintf(pre, sizeof pre, "TrlArm%s", LR[s]);
        DDefPrefix(def, "%s%s.", P, pre);
        Bushing_DeclQuants(def, "2Vhcl", &a.Bush2Vhcl);
        Bushing_DeclQuants(def, "2TorsBeam", &a.Bush2TorsBeam);
        DDefPrefix(def, "%s", P);
        vec(pre, "t", "m", a.t);
        vec(pre, "v", "m/s", a.v);
        vec(pre, "a", "m/s^2", a.a);
        rot(pre, "r_zyx", "rad", a.r_zyx);
        rot(pre, "rv_zyx", "rad/s", a.rv_zyx);
        rot(pre, "ra_zyx", "rad/s^2", a.ra_zyx);
    }
    for (int s = 0; s < 2; s++) {
        tTwbCarrier &c = half(m, s).WC;
        const struct {
            const char *name;
            const char *unit;
            double *v;
        } q[] = {{"r_z", "rad", &c.r_z},
                 {"rv_z", "rad/s", &c.rv_z},
                 {"ra_z", "rad/s^2", &c.ra_z},
                 {"Trq2TrailArm.z", "Nm", &c.Trq2TrailArm[2]}};
        for (const auto &x : q) {
            snprintf(n, sizeof n, "WC%s.%s", LR[s], x.name);
            DDefDouble4(def, n, x.unit, x.v, place);
        }
    }
    DDefDouble4(def, "PlungL.Frc2Wheel", "N", &m->Plung[0].Frc, place);
    DDefDouble4(def, "PlungR.Frc2Wheel", "N", &m->Plung[1].Frc, place);
    if (SimCore_AddQuantsSelected(Kind)) {
        DDefDouble4(def, "tz_RefWheel2WCL", "m", &m->Side[0].tz_RefWheel2WC, place);
        DDefDouble4(def, "tz_RefWheel2WCR", "m", &m->Side[1].tz_RefWheel2WC, place);
    }
    DDefaultDelete(def);
}

// Parasitic stiffness of one side's bushings along the compression, body bushing then beam
// bushing: from the map's bushing states (fromMap) or the bushings' own.
double parasitic(tSuspTwistBeamExtend *m, int s, const double *val, const double *dval, int fromMap)
{
    tBushing *bv = &half(m, s).TrlArm.Bush2Vhcl, *bb = &half(m, s).TrlArm.Bush2TorsBeam;
    constexpr int rV = TwistBeamExtend_KinVal_rVhcl, tV = TwistBeamExtend_KinVal_tVhcl;
    constexpr int rB = TwistBeamExtend_KinVal_rBeam, tB = TwistBeamExtend_KinVal_tBeam;
    double f = Bushing_Calc_TrqSecSpring(bv, fromMap, val + rV, dval + rV);
    f += Bushing_Calc_FrcSecSpring(bv, fromMap, val + tV, dval + tV);
    f += Bushing_Calc_TrqSecSpring(bb, fromMap, val + rB, dval + rB);
    f += Bushing_Calc_FrcSecSpring(bb, fromMap, val + tB, dval + tB);
    return f;
}

// A side's map values: its kinematic vector, then the angles and deflections of its body
// bushing and of its beam bushing.
void storeKin(tMData *t, int i, int j, const tSuspKnC_IF *sif, const tSuspTwistBeamExtend *m, int s)
{
    Save_KinVec2MData(t, i, j, sif);
    const tBushing *b[2] = {&half(m, s).TrlArm.Bush2Vhcl, &half(m, s).TrlArm.Bush2TorsBeam};
    const int r[2] = {TwistBeamExtend_KinVal_rVhcl, TwistBeamExtend_KinVal_rBeam};
    const int tt[2] = {TwistBeamExtend_KinVal_tVhcl, TwistBeamExtend_KinVal_tBeam};
    for (int u = 0; u < 2; u++)
        for (int k = 0; k < 3; k++) {
            MData3DSetVal(t, i, j, 0, r[u] + k, b[u]->r[k]);
            MData3DSetVal(t, i, j, 0, tt[u] + k, b[u]->t[k]);
        }
}

void gls_staruh(const double *x, double *f, void *user)
{
    auto *c = static_cast<tCtx *>(user);
    tSuspTwistBeamExtend *m = c->m;
    m->nIteration++;
    m->nIterationTot++;
    double v[nQ];
    for (int i = 0; i < nQ; i++) v[i] = m->refal_x0[i] + x[i];
    startVarsApply(m, v);
    calcStep(m, c->L, c->R, 0.0, 1, simulating());
    SubframeAxle_StartResiduals(m, StartResidual, nQ, f);
    MBSFrame_LogResidual<tTbxTraits>(m, x, f);
}

} // namespace

void TwistBeamExtend_AnimMsgEncode(const tSuspTwistBeamExtend *m,
                                   unsigned char out[TwistBeamExtend_AnimMsgSize])
{
    int idx = Susp_No2WheelPos(m->SuspNo);
    if (Susp_No2Class(m->SuspNo) == 4) idx += 1000 * (Susp_No2VhclNo(m->SuspNo) + 1);
    MBSFrame_PutBE16(out, TwistBeamExtend_AnimMsgId);
    MBSFrame_PutBE16(out + 2, idx);
    for (int s = 0; s < 2; s++) {
        const tTbxHalf &h = half(m, s);
        const double *W = m->Side[s].Wheel.pos;
        const double *cRef = h.WC.Bdy.pos;
        double pts[7][3];
        copy3(pts[0], h.TrlArm.Bush2Vhcl.pos);
        copy3(pts[1], h.Lines.Vhcl2Damper.rel);
        copy3(pts[2], h.Lines.Vhcl2Spring.rel);
        for (int i = 0; i < 3; i++) {
            pts[3][i] = cRef[i] + h.WC.Carrier2TrlArm[i];
            pts[4][i] = cRef[i] + h.WC.Carrier2Damper.rel[i];
            pts[5][i] = cRef[i] + h.WC.Carrier2Spring.rel[i];
        }
        copy3(pts[6], h.TrlArm.Bush2TorsBeam.pos);
        unsigned char *p = out + 4 + 96 * s;
        for (auto &pt : pts)
            for (int i = 0; i < 3; i++, p += 4) MBSFrame_PutBEFloat(p, pt[i] - W[i]);
        double ang[3];
        MBSFrame_FrameAngles(h.TrlArm.Bush2Vhcl.TrFrBush2Bdy, ang);
        for (int i = 0; i < 3; i++, p += 4) MBSFrame_PutBEFloat(p, ang[i]);
    }
}

int TwistBeamExtend_CreateAnimMsg(tSuspTwistBeamExtend *m)
{
    unsigned char msg[TwistBeamExtend_AnimMsgSize];
    TwistBeamExtend_AnimMsgEncode(m, msg);
    return McPherson_AnimPublish != nullptr
               ? McPherson_AnimPublish(TwistBeamExtend_AnimMsgId, msg, TwistBeamExtend_AnimMsgSize)
               : -1;
}

int TwistBeamExtend_Calc_Step(tSuspTwistBeamExtend *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h,
                              int last)
{
    calcStep(m, L, R, h, last, simulating());
    return TwistBeamExtend_AccelFinite(m) ? 0 : -1;
}

void TwistBeamExtend_Delete(tSuspTwistBeamExtend *m)
{
    if (m == nullptr) return;
    MBSFrame_DeleteMaps(m);
    for (tTbxHalf *h : {&m->L, &m->R}) Bushing_Delete(&h->TrlArm.Bush2Vhcl);
    for (tTbxHalf *h : {&m->L, &m->R}) Bushing_Delete(&h->TrlArm.Bush2TorsBeam);
    free(m);
}

int TwistBeamExtend_Calc(tSuspTwistBeamExtend *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double dt)
{
    return MBSFrame_Calc<tTbxTraits>(m, L, R, dt, 1);
}

tSuspTwistBeamExtend *TwistBeamExtend_New(tInfo *inf, tSuspKnC_CfgIF *cfg)
{
    if (inf == nullptr || cfg == nullptr) return nullptr;
    if (SubframeAxle_Configure(cfg, Kind, 0) < 0) return nullptr;
    cfg->Use_qCompOpp = 1;
    auto *m = static_cast<tSuspTwistBeamExtend *>(calloc(1, sizeof(tSuspTwistBeamExtend)));
    if (m == nullptr) {
        LogErrF(EC_Init, "%s: out of memory", Kind);
        return nullptr;
    }
    auto fail = [m]() -> tSuspTwistBeamExtend * {
        TwistBeamExtend_Delete(m);
        return nullptr;
    };
    m->SuspNo = cfg->SuspNo;
    m->VhclNo = Susp_No2Class(m->SuspNo) == 4 ? Susp_No2VhclNo(m->SuspNo) : -1;

    // One sub-step per cycle unless "OSRate" says otherwise; the step's weight from "dano".
    if (MBSFrame_ReadModes(inf, Kind, 1, &m->CalcMode, &m->Integrator, &m->OSRate.OSRate) < 0)
        return fail();
    m->dano = iGetDblOpt(inf, "dano", 0.6);

    double refPt[3] = {0, 0, 0};
    int rows = 0;
    if (iGetTableOpt(inf, "RefPointInputSystem", refPt, 3, 3, &rows) < 0) return fail();
    tMBSGrid grid{};
    if (MBSFrame_GridRead(inf, Kind, &grid) < 0) return fail();
    m->nSteps_qComp = grid.nSteps_qComp;
    m->nSteps_qCompC = grid.nSteps_qCompC;
    m->nSteps_Frc = grid.nSteps_Frc;
    m->qComp_max = grid.qComp_max;
    m->qCompC_max = grid.qCompC_max;
    m->Frc_max = grid.Frc_max;
    m->Trq_max = grid.Trq_max;

    tInfo *tireInf[2] = {cfg->TireInf, cfg->TireInfOpp};
    for (int s = 0; s < 2; s++) {
        if (tireInf[s] == nullptr) {
            LogErrF(EC_Init, "%s model, Suspension module %d: no tire parameters for the %s plunger",
                    Kind, m->SuspNo + s, s == 0 ? "left" : "right");
            return fail();
        }
        if (Plunger_GetTireParam(&m->Plung[s], tireInf[s]) < 0) return fail();
    }

    tSideRead sr[2]{};
    tBdy beam{};
    bool bushFailed = false;
    if (readAxle(inf, m, sr, &beam, &bushFailed) < 0) return fail();
    // A bushing without its frame or stiffness would give the solves garbage.
    if (bushFailed) return fail();
    const tBdy *wheel[2] = {cfg->WheelBdy, cfg->WheelBdyOpp};
    const tBdy *twin[2] = {cfg->TwinWheelBdy, cfg->TwinWheelBdyOpp};
    for (int s = 0; s < 2; s++) {
        if (wheel[s] == nullptr) {
            LogErrF(EC_Init, "%s model, Suspension module %d: no wheel body", Kind,
                    m->SuspNo + s);
            return fail();
        }
        m->Side[s].Wheel = *wheel[s];
        if (twin[s] != nullptr && twin[s]->mass != 0) Bdy_Add(&m->Side[s].Wheel, twin[s]);
        for (int i = 0; i < 3; i++) m->Side[s].Wheel.pos[i] += refPt[i];
        copy3(sr[s].P.Wheel, m->Side[s].Wheel.pos);
    }

    double beamRef[3];
    mid(beamRef, sr[0].P.BushBeam, sr[1].P.BushBeam);
    m->TorsBeam.Bdy = beam;
    copy3(m->TorsBeam.Bdy.pos, beamRef);
    copy3(m->Vhcl2TorsBeam, beamRef);
    for (int s = 0; s < 2; s++) placeSide(m, s, sr[s].P, beamRef);
    TwistBeamExtend_SetPointers(m);
    char why[256];
    if (TwistBeamExtend_CheckModel(m, why, sizeof why) < 0) {
        LogErrF(EC_Init, "%s model: %s", Kind, why);
        return fail();
    }

    if (MBSFrame_CheckSpringStart(m->SuspNo, Kind) < 0) return fail();

    // Start solution: plunger heights, relaxed bushing offsets, the beam bushings' torque
    // offsets and the toe preloads that hold q = 0.
    if (MBSFrame_StartSolve<tTbxTraits>(m, gls_staruh, Kind) < 0) return fail();
    if (AppStartInfo.PrintModel) logParams(m);

    const tBdy *wc[2] = {cfg->WCBdy, cfg->WCBdyOpp};
    for (int s = 0; s < 2; s++) {
        const tBdy lumped = lumpedCarrier(half(m, s), sr[s]);
        MBSFrame_CheckCarrierMass(Kind, m->SuspNo + s, MBSFrame_WithWheel(lumped, m->Side[s].Wheel),
                                  wc[s]);
    }

    double dqCompOpp = 0;
    if (MBSFrame_KinMapsCompOpp<tTbxTraits>(m, &dqCompOpp) < 0) return fail();
    // The Jacobian reads the bushing slopes of the last evaluation: one step at the design
    // position without load first, so that it is the design position's.
    const auto designStep = [&] {
        tSuspKnC_IF L{}, R{};
        calcStep(m, &L, &R, 0.0, 1, simulating());
    };
    if (MBSFrame_ComMapsAndDesignStep<tTbxTraits>(m, designStep) < 0) return fail();
    Susp_TwistBeamExtend_LEIF_MS_Jacobi_Calc(m);
    MBSFrame_LogBench(m);
    declQuants(m);
    return m;
}

int KnC_Register_TwistBeamExtend(void)
{
    return MBSFrame_Register<tSuspTwistBeamExtend, TwistBeamExtend_New, TwistBeamExtend_Calc,
                             TwistBeamExtend_Delete, TwistBeamExtend_CreateAnimMsg>(Kind);
}
