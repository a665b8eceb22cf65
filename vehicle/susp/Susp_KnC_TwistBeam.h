// Kinematics kind "TwistBeam" (class 54): an unsteered semi-dependent axle as one multibody
// system of 7 bodies and 14 coordinates (torsion beam, two trailing arms on their beam springs
// and body bushings, two wheel carriers on toe joints). Maps over the own and the opposite
// wheel's compression; New at the test-run start, Calc per cycle (allocates nothing).
#pragma once

#include "core/num/Bdy.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/num/Vec3.h"
#include "vehicle/records/SuspKnCRecords.h"
#include "vehicle/records/SuspTwistBeamRecords.h"
#include "vehicle/susp/SuspMBS_Utils.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Susp_FrcEl.h"
#include "vehicle/susp/Susp_KnC_MBSFrame.h"

#include <cstdio>
#include <cstring>

struct tDDefault;
struct tInfo;
struct tSuspKnC_CfgIF;
struct tSuspKnC_IF;
struct tLinMap2D;

// ---- the cycle the twist-beam records share (halves L and R with WC and Lines, Side, Plung) ----

// In the run the vehicle's element forces stand in the interface records.
inline bool TwistBeam_Simulating()
{
    return SimCore.State == SCState_Simulate;
}

inline void TwistBeam_Copy3(double dst[3], const double src[3])
{
    memcpy(dst, src, 3 * sizeof(double));
}

// What the multibody axle frame needs of a twist-beam kind: its record, sizes and name, and the
// kind's own step, map values, parasitic effects, acceleration check and energies.
template <class tR, int NQ, int NKinVal, const char *KindName,
          void (*CalcStep)(tR *, tSuspKnC_IF *, tSuspKnC_IF *, double, int, bool),
          void (*StoreKinOf)(tMData *, int, int, const tSuspKnC_IF *, const tR *, int),
          double (*ParasiticOf)(tR *, int, const double *, const double *, int),
          int (*AccelFiniteOf)(const tR *),
          void (*EnergyOf)(const tR *, double (*)(const tBushing *), double[3])>
struct tTwistBeamTraits {
    using tRec = tR;
    static constexpr int nQ = NQ;
    static constexpr int nKinVal = NKinVal;
    static constexpr const char *Name = KindName;
    static constexpr const char *MsgName = KindName;
    static constexpr const char *StatName = KindName;
    static void Step(tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last)
    {
        CalcStep(m, L, R, h, last, TwistBeam_Simulating());
    }
    static void StoreKin(tMData *t, int i, int j, const tSuspKnC_IF *sif, const tRec *m, int s)
    {
        StoreKinOf(t, i, j, sif, m, s);
    }
    static double Parasitic(tRec *m, int s, const double *val, const double *dval, int fromMap)
    {
        return ParasiticOf(m, s, val, dval, fromMap);
    }
    static int AccelFinite(const tRec *m) { return AccelFiniteOf(m); }
    static void Energy(const tRec *m, double (*bush)(const tBushing *), double e[3])
    {
        EnergyOf(m, bush, e);
    }
};

// Between the kinematics and the equations: the spring and damper lines (the buffer acts along
// the damper), the element forces (the interface records' in the run; before it the vehicle's
// elements have no forces yet, so the spring is asked at these lengths and damper and buffer keep
// what they had), the force vectors on carrier and vehicle, and the tire plungers.
template <class tRec>
void TwistBeam_LineForces(tRec *m, tSuspKnC_IF *const sif[2], bool simulating)
{
    decltype(&m->L) hs[2] = {&m->L, &m->R};
    for (int s = 0; s < 2; s++) {
        tTwbForceLines &f = hs[s]->Lines;
        MBSFrame_ForceLine(hs[s]->WC.Carrier2Spring, f.Vhcl2Spring, &f.lSpring, f.eSpring);
    }
    for (int s = 0; s < 2; s++) {
        tTwbForceLines &f = hs[s]->Lines;
        MBSFrame_ForceLine(hs[s]->WC.Carrier2Damper, f.Vhcl2Damper, &f.lDamp, f.eDamp);
        f.lBuf = f.lDamp;
    }

    if (simulating) {
        for (int s = 0; s < 2; s++) {
            tTwbForceLines &f = hs[s]->Lines;
            f.FrcSpring = -sif[s]->FrcSpring;
            f.FrcDamp = -sif[s]->FrcDamp;
            f.FrcBuf = -sif[s]->FrcBuf;
        }
    } else {
        double fL = 0, fR = 0;
        Susp_FrcSpring_Calc(m->SuspNo, m->SuspNo + 1, m->L.Lines.lSpring, m->R.Lines.lSpring, 0,
                            &fL, &fR);
        m->L.Lines.FrcSpring = -fL;
        m->R.Lines.FrcSpring = -fR;
    }
    for (int s = 0; s < 2; s++) {
        tTwbForceLines &f = hs[s]->Lines;
        for (int i = 0; i < 3; i++) {
            f.SpringFrc2Carrier[i] = f.FrcSpring * f.eSpring[i];
            f.DampFrc2Carrier[i] = (f.FrcDamp + f.FrcBuf) * f.eDamp[i];
            f.SpringFrc2Vhcl[i] = -f.SpringFrc2Carrier[i];
            f.DampFrc2Vhcl[i] = -f.DampFrc2Carrier[i];
        }
    }
    for (int s = 0; s < 2; s++) Plunger_Calc(&m->Plung[s], &m->Side[s].Wheel2Plung);
}

// The toe joint's spring on the carrier, its preload included.
inline void TwistBeam_ToeSpring(tTwbCarrier &c)
{
    c.Trq2TrailArm[0] = c.Trq2TrailArm[1] = 0.0;
    c.Trq2TrailArm[2] = c.cT * (c.r_z + c.r0) + c.kT * c.rv_z;
}

// The outputs of the interface records after the last sub-step: the wheel's position and
// angles and the force lines' lengths (no stabilizer on these axles).
template <class tRec>
void TwistBeam_Outputs(tRec *m, tSuspKnC_IF *const sif[2])
{
    decltype(&m->L) hs[2] = {&m->L, &m->R};
    for (int s = 0; s < 2; s++) {
        tTwbSide &sd = m->Side[s];
        const tTwbForceLines &f = hs[s]->Lines;
        double *K = sif[s]->Kin;
        for (int i = 0; i < 3; i++) K[SuspKin_tx + i] = sd.t_0[i] - sd.Wheel.pos[i];
        MBSFrame_WheelAngles(sd.Tr2Fr0, K + SuspKin_rx);
        K[SuspKin_lSpring] = f.lSpring;
        K[SuspKin_lDamp] = f.lDamp;
        K[SuspKin_lBuf] = f.lBuf;
        K[SuspKin_lStabi] = 0.0;
        sd.tz_RefWheel2WC = sd.t_0[2];
    }
}

// ---- the set-up the twist-beam kinds share ----

// "CalcMode", "Integrator", "OSRate" (one sub-step by default) and "dano" into m,
// "RefPointInputSystem" into refPt (0 without the key), the map grid, and the tire plungers
// from the configuration's tire parameters. 0, or -1 after a message naming kind.
template <class tRec>
int TwistBeam_ReadModesGridTires(tInfo *inf, const tSuspKnC_CfgIF *cfg, const char *kind, tRec *m,
                                 double refPt[3])
{
    if (MBSFrame_ReadModesAndGrid(inf, kind, m, 1, 0.6, refPt) < 0) return -1;
    return MBSFrame_TakeTires(cfg, kind, m);
}

// The hardpoints of one side, vehicle input frame [m].
struct tTwistBeamPts {
    double Wheel[3];     // wheel centre (with RefPointInputSystem)
    double Bush[3];      // trailing arm's body bushing, "TrailArm?.Bush2Vhcl.pos"
    double JointWC[3];   // carrier on the arm, "Carrier?.Joint2TrailArm.pos"
    double Beam[3];      // arm on the beam: its joint or its bushing there
    double SpringUpp[3]; // "SpringFrc?_Upp.pos"
    double SpringLow[3]; // "SpringFrc?_Low.pos"
    double DampUpp[3];   // "DamperFrc?_Upp.pos"
    double DampLow[3];   // "DamperFrc?_Low.pos"
};

// What one side reads besides the record's members.
struct tTwistBeamSideRead {
    tTwistBeamPts P;
    tBdy Damper; // read for the carrier mass check only
    tBdy Spring; // the same
};

// A hardpoint, a row of three values (MBSFrame_ReadPt): 0, or -1 (logged by the reader).
int TwistBeam_ReadPt(tInfo *inf, const char *key, double v[3]);
// The force lines' points of both sides, point by point ("SpringFrc?_Upp.pos", "_Low.pos", then
// the damper's), left before right: 0, or -1 at the first failing read.
int TwistBeam_ReadLinePts(tInfo *inf, tTwistBeamSideRead sr[2]);
// Side s's carrier "Carrier?": body, joint point, toe spring ("cT", "kT", no number or below 0
// refused by key) and the wheel's static camber and toe, the left one's stored negated so that
// equal keys give a mirror-image axle. 0, or -1 at the first failing read (messages naming kind
// or the key).
int TwistBeam_ReadCarrier(tInfo *inf, const char *kind, int s, tTwbCarrier *wc, tTwbSide *side,
                          tTwistBeamPts *p);
// The beam's body, then both sides' damper and spring bodies: 0, or -1 at the first failing read.
int TwistBeam_ReadBeamAndLineBodies(tInfo *inf, tBdy *beam, tTwistBeamSideRead sr[2]);

// Both trailing arms (body bushing to carrier joint) and the beam between the arms' beam points
// (beamPt: "Joint2TorsBeam" or "Bush2TorsBeam" in "TrailArm?.<beamPt>.pos") checked for length
// (MBSFrame_CheckLinks), then both sides' force lines (MBSFrame_CheckForceLines): 0, or -1
// (counted).
int TwistBeam_CheckLinks(tInfo *inf, const char *kind, const tTwistBeamSideRead sr[2],
                         const char *beamPt);

// The design positions of the bodies: the arm midway between its body bushing and its carrier
// joint, the carrier at the wheel centre's x and z and midway between bushing and wheel in y.
void TwistBeam_ArmRef(const tTwistBeamPts &p, double r[3]);
void TwistBeam_CarrierRef(const tTwistBeamPts &p, double r[3]);
// The carrier wc with the shares of the trailing arm (body arm, by the arm's inclination), the
// damper and the spring (by how far out on the arm their lower points sit), its inertia taken to
// the carrier's reference by the parallel-axis rule.
tBdy TwistBeam_LumpedCarrier(const tTwbCarrier &wc, const tBdy &arm, const tTwistBeamSideRead &sr);

// One side's bodies, joint vectors and markers into the record from its points: the bodies at
// their design positions, the arm's beam point p.Beam relative to the arm and to the beam's
// reference beamRef, the body bushing's two ends, the force lines' points and the plunger under
// the rim.
template <class tRec>
void TwistBeam_PlaceSide(tRec *m, int s, const tTwistBeamPts &p, const double beamRef[3])
{
    auto &h = MBSFrame_Half(m, s);
    double aRef[3], cRef[3];
    TwistBeam_ArmRef(p, aRef);
    TwistBeam_CarrierRef(p, cRef);
    for (int i = 0; i < 3; i++) h.WC.Bdy.pos[i] = cRef[i];
    for (int i = 0; i < 3; i++) h.TrlArm.Bdy.pos[i] = aRef[i];
    vec3::sub(h.WC.Carrier2TrlArm, p.JointWC, cRef);
    vec3::sub(h.WC.Carrier2Wheel, p.Wheel, cRef);
    vec3::sub(h.TrlArm.TrlArm2Carrier, p.JointWC, aRef);
    vec3::sub(h.TrlArm.TrlArm2TrsBeam, p.Beam, aRef);
    vec3::sub(m->TorsBeam.TrsBeam2TrlArm[s], p.Beam, beamRef);
    vec3::sub(h.TrlArm.TrlArm2Vhcl.rel, p.Bush, aRef);
    for (int i = 0; i < 3; i++) h.Vhcl2TrlArm.rel[i] = p.Bush[i];
    for (int i = 0; i < 3; i++) h.Lines.Vhcl2Spring.rel[i] = p.SpringUpp[i];
    for (int i = 0; i < 3; i++) h.Lines.Vhcl2Damper.rel[i] = p.DampUpp[i];
    vec3::sub(h.WC.Carrier2Spring.rel, p.SpringLow, cRef);
    vec3::sub(h.WC.Carrier2Damper.rel, p.DampLow, cRef);
    const double plung[3] = {0, 0, -m->Plung[s].RimRadius};
    for (int i = 0; i < 3; i++) m->Side[s].Wheel2Plung.rel[i] = plung[i];
}

// The quantities: three values of v as "pre.name" with x, y, z appended (DeclVec) or as
// "pre.name.x" ... (DeclRot), under def's prefix.
void TwistBeam_DeclVec(tDDefault *def, const char *pre, const char *name, const char *unit,
                       double *v);
void TwistBeam_DeclRot(tDDefault *def, const char *pre, const char *name, const char *unit,
                       double *v);
// The sub-step count and the beam's motion.
void TwistBeam_DeclBeamQuants(tDDefault *def, tDynOSRate *osRate, tTwbTorsBeam *b);
// The carriers' toe motion and spring torque, the plungers' forces and, where kind's additional
// quantities are selected, the wheels' offsets to their carriers.
void TwistBeam_DeclCarrierQuants(tDDefault *def, const char *kind, tTwbCarrier *const wc[2],
                                 tPlunger plung[2], tTwbSide side[2]);
// Declares a twist-beam kind's quantities under the prefix of quantKind: the beam, the energy,
// each trailing arm under "TrlArm<side>." (arm(def, P, pre, a) declares its bushings and
// motion, pre the arm's group, a the half's arm) and the carriers' and plungers'; the wheels'
// heights above the carriers when the start option selects the kind named select.
template <class tRec, class tArm>
void TwistBeam_DeclQuants(tRec *m, const char *quantKind, const char *select, tArm arm)
{
    char P[128];
    DeclQuants_Pre(P, sizeof P, quantKind, m->SuspNo);
    tDDefault *def = DDefaultCreate("%s", P);
    if (def == nullptr) return;
    TwistBeam_DeclBeamQuants(def, &m->OSRate, &m->TorsBeam);
    MBSFrame_DeclEnergy(def, &m->Energy);
    for (int s = 0; s < 2; s++) {
        char pre[32];
        snprintf(pre, sizeof pre, "TrlArm%s", s == 0 ? "L" : "R");
        arm(def, P, pre, MBSFrame_Half(m, s).TrlArm);
    }
    tTwbCarrier *const wc[2] = {&m->L.WC, &m->R.WC};
    TwistBeam_DeclCarrierQuants(def, select, wc, m->Plung, m->Side);
    DDefaultDelete(def);
}

// One row of the parameter log: three values with their unit.
void TwistBeam_LogVec(const char *label, const double v[3], const char *unit);
// The parameter log's title naming kind, its bodies and the vectors from the bodies' references
// to their joints.
template <class tRec>
void TwistBeam_LogBodiesAndJoints(const tRec *m, const char *kind)
{
    const auto &L = m->L, &R = m->R;
    Log("%s Axle Model Parameters\n", kind);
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
    for (const auto &j : joints) TwistBeam_LogVec(j.label, j.v, "m");
}

// The rest of the parameter log: the force markers (the arms' points on the body and their ends
// there, the kind's rows beam, the spring and damper lines' points), the spring lines'
// directions, the bushings (the kind's table), the torques (the kind's rows arm, then the
// carriers' on their arms) and the tires.
template <class tRec>
void TwistBeam_LogRest(const tRec *m, tMBSLogPart<tMBSLogMarker> beam,
                       tMBSLogPart<tMBSLogBush> bushes, tMBSLogPart<tMBSLogVec> arm)
{
    const auto &L = m->L, &R = m->R;
    const tMBSLogMarker arms[] = {
        {"Vhcl2TrlArmL:    ", &L.Vhcl2TrlArm},        {"Vhcl2TrlArmR:    ", &R.Vhcl2TrlArm},
        {"TrlArmL2Vhcl:    ", &L.TrlArm.TrlArm2Vhcl}, {"TrlArmR2Vhcl:    ", &R.TrlArm.TrlArm2Vhcl},
    };
    const tMBSLogMarker lines[] = {
        {"Vhcl2SpringL:    ", &L.Lines.Vhcl2Spring}, {"Vhcl2SpringR:    ", &R.Lines.Vhcl2Spring},
        {"Vhcl2DamperL:    ", &L.Lines.Vhcl2Damper}, {"Vhcl2DamperR:    ", &R.Lines.Vhcl2Damper},
        {"Carrier2SpringL: ", &L.WC.Carrier2Spring}, {"Carrier2SpringR: ", &R.WC.Carrier2Spring},
        {"Carrier2DamperL: ", &L.WC.Carrier2Damper}, {"Carrier2DamperR: ", &R.WC.Carrier2Damper},
    };
    // this kind's rows carry their unit in brackets
    const auto rows = [](const tMBSLogMarker *r, int n) {
        for (int k = 0; k < n; k++) TwistBeam_LogVec(r[k].label, r[k].mk->rel, "m");
    };
    Log("\n---- CoG to Forces (xtof): ------------------------\n");
    rows(arms, MBSLog_N(arms));
    rows(beam.rows, beam.n);
    rows(lines, MBSLog_N(lines));
    Log("\n---- Forces : ------------------------------------\n");
    // The spring lines' directions of the last start-solution evaluation.
    TwistBeam_LogVec("SpringL_l0:      ", L.Lines.eSpring, "-");
    TwistBeam_LogVec("SpringR_l0:      ", R.Lines.eSpring, "-");
    MBSLog_Bushes(bushes.rows, bushes.n);
    Log("\n---- Torques: -------------------------------------\n");
    for (int k = 0; k < arm.n; k++) TwistBeam_LogVec(arm.rows[k].label, arm.rows[k].v, "Nm");
    TwistBeam_LogVec("CarrierL2TrlArm:  ", L.WC.Trq2TrailArm, "Nm");
    TwistBeam_LogVec("CarrierR2TrlArm:  ", R.WC.Trq2TrailArm, "Nm");
    MBSFrame_LogTires(m, "\n---- Tire l0/tz0: ---------------------------------\n");
}

// The beam at the midpoint beamRef of the arms' points on it, with its body read as beam, and
// both sides placed from their points.
template <class tRec>
void TwistBeam_PlaceBodies(tRec *m, const tBdy &beam, const tTwistBeamSideRead sr[2],
                           double beamRef[3])
{
    for (int i = 0; i < 3; i++) beamRef[i] = 0.5 * (sr[0].P.Beam[i] + sr[1].P.Beam[i]);
    m->TorsBeam.Bdy = beam;
    for (int i = 0; i < 3; i++) m->TorsBeam.Bdy.pos[i] = beamRef[i];
    for (int i = 0; i < 3; i++) m->Vhcl2TorsBeam[i] = beamRef[i];
    for (int s = 0; s < 2; s++) TwistBeam_PlaceSide(m, s, sr[s].P, beamRef);
}

// Each side's lumped carrier with its wheel against the configuration's carrier body (a warning
// naming kind where they differ).
template <class tRec>
void TwistBeam_CheckCarrierMasses(const tSuspKnC_CfgIF *cfg, const char *kind, const tRec *m,
                                  const tTwistBeamSideRead sr[2])
{
    const tBdy *wc[2] = {cfg->WCBdy, cfg->WCBdyOpp};
    for (int s = 0; s < 2; s++) {
        const auto &h = MBSFrame_Half(m, s);
        const tBdy lumped = TwistBeam_LumpedCarrier(h.WC, h.TrlArm.Bdy, sr[s]);
        MBSFrame_CheckCarrierMass(kind, m->SuspNo + s, MBSFrame_WithWheel(lumped, m->Side[s].Wheel),
                                  m->Side[s].Wheel, wc[s]);
    }
}

// The animation message's bytes (big-endian): id, the wheel index (plus 1000 per trailer), then
// per side seven points relative to the wheel centre (body bushing, upper damper and spring
// points, the carrier's joint and its lower damper and spring points, the arm's point on the
// beam beamPt[s]) and the body bushing's frame angles.
template <class tRec>
void TwistBeam_AnimEncode(const tRec *m, int id, const double beamPt[2][3], unsigned char *out)
{
    int idx = Susp_No2WheelPos(m->SuspNo);
    if (Susp_No2Class(m->SuspNo) == 4) idx += 1000 * (Susp_No2VhclNo(m->SuspNo) + 1);
    MBSFrame_PutBE16(out, id);
    MBSFrame_PutBE16(out + 2, idx);
    for (int s = 0; s < 2; s++) {
        const auto &h = MBSFrame_Half(m, s);
        const double *W = m->Side[s].Wheel.pos;
        const double *cRef = h.WC.Bdy.pos;
        double pts[7][3];
        for (int i = 0; i < 3; i++) {
            pts[0][i] = h.TrlArm.Bush2Vhcl.pos[i];
            pts[1][i] = h.Lines.Vhcl2Damper.rel[i];
            pts[2][i] = h.Lines.Vhcl2Spring.rel[i];
            pts[3][i] = cRef[i] + h.WC.Carrier2TrlArm[i];
            pts[4][i] = cRef[i] + h.WC.Carrier2Damper.rel[i];
            pts[5][i] = cRef[i] + h.WC.Carrier2Spring.rel[i];
            pts[6][i] = beamPt[s][i];
        }
        unsigned char *p = out + 4 + 96 * s;
        for (auto &pt : pts)
            for (int i = 0; i < 3; i++, p += 4) MBSFrame_PutBEFloat(p, pt[i] - W[i]);
        double ang[3];
        MBSFrame_FrameAngles(h.TrlArm.Bush2Vhcl.TrFrBush2Bdy, ang);
        for (int i = 0; i < 3; i++, p += 4) MBSFrame_PutBEFloat(p, ang[i]);
    }
}

// The end of a twist-beam kind's New, once its model is checked: the start solution (residual
// gls), the carrier-mass check, the reach limit, the kinematic and compliance maps and the
// Jacobian at the design position. 0, or -1 after a logged error.
template <class K, class tGls, class tLogParams, class tJacobi>
int TwistBeam_StartAndMaps(typename K::tRec *m, const tSuspKnC_CfgIF *cfg,
                           const tTwistBeamSideRead sr[2], tGls gls, tLogParams logParams,
                           tJacobi jacobi)
{
    if (MBSFrame_CheckSpringStart(m->SuspNo, K::Name) < 0) return -1;
    if (MBSFrame_StartSolve<K>(m, gls, K::Name) < 0) return -1;
    if (AppStartInfo.PrintModel) logParams(m);

    TwistBeam_CheckCarrierMasses(cfg, K::Name, m, sr);

    MBSFrame_LimitToReach<K>(m);
    double dqCompOpp = 0;
    if (MBSFrame_KinMapsCompOpp<K>(m, &dqCompOpp) < 0) return -1;
    // The Jacobian reads the bushing slopes of the last evaluation: one step at the design
    // position without load first, so that it is the design position's.
    const auto designStep = [&] {
        tSuspKnC_IF L{}, R{};
        K::Step(m, &L, &R, 0.0, 1);
    };
    if (MBSFrame_ComMapsAndDesignStep<K>(m, designStep) < 0) return -1;
    return jacobi(m) < 0 ? -1 : 0;
}

// What a twist-beam kind's New does once its record m is made: the suspension's and the
// vehicle's numbers, the modes, grid and tires, the axle's keys (readAxle; a bushing that failed
// ends New, as one without its frame or stiffness would give the solves garbage), the wheels,
// the bodies at the design position (the beam's reference beamRef at the midpoint of the arms'
// points on it) with what place(sr, beamRef) adds, the generated model's pointers and its check,
// the start solution with the maps (TwistBeam_StartAndMaps), the bench line and the quantities.
// 0, or -1 after a logged error (m is the caller's to free).
template <class K, class tRead, class tPlace, class tGls, class tLogParams, class tJacobi,
          class tDeclQuants>
int TwistBeam_Build(typename K::tRec *m, tInfo *inf, tSuspKnC_CfgIF *cfg, tRead readAxle,
                    tPlace place, void (*setPointers)(typename K::tRec *),
                    int (*checkModel)(typename K::tRec *, char *, int), tGls gls,
                    tLogParams logParams, tJacobi jacobi, tDeclQuants declQuants)
{
    m->SuspNo = cfg->SuspNo;
    m->VhclNo = Susp_No2Class(m->SuspNo) == 4 ? Susp_No2VhclNo(m->SuspNo) : -1;
    double refPt[3] = {0, 0, 0};
    if (TwistBeam_ReadModesGridTires(inf, cfg, K::Name, m, refPt) < 0) return -1;
    const tMBSAxleRead axle(inf, cfg, refPt);

    tTwistBeamSideRead sr[2]{};
    tBdy beam{};
    bool bushFailed = false;
    if (readAxle(inf, m, sr, &beam, &bushFailed) < 0 || bushFailed) return -1;
    if (MBSFrame_TakeWheels(cfg, K::Name, m, refPt, true) < 0) return -1;
    for (int s = 0; s < 2; s++) TwistBeam_Copy3(sr[s].P.Wheel, m->Side[s].Wheel.pos);

    double beamRef[3];
    TwistBeam_PlaceBodies(m, beam, sr, beamRef);
    place(sr, beamRef);
    setPointers(m);
    char why[256];
    if (checkModel(m, why, sizeof why) < 0) {
        LogErrF(EC_Init, "%s model: %s", K::Name, why);
        return -1;
    }
    if (TwistBeam_StartAndMaps<K>(m, cfg, sr, gls, logParams, jacobi) < 0) return -1;
    MBSFrame_LogBench(m);
    declQuants(m);
    return 0;
}

// ---- the kind ----

// Values per point of a kinematic map: the kinematic vector, then the angles and the
// deflections of the side's trailing-arm bushing.
constexpr int TwistBeam_nKinVal = 16;
constexpr int TwistBeam_KinVal_r = 10;
constexpr int TwistBeam_KinVal_t = 13;

// Size and id of the animation message.
constexpr int TwistBeam_AnimMsgSize = 196;
constexpr int TwistBeam_AnimMsgId = 42;

// (axle's parameters, left side's configuration) => the model at its start equilibrium with its
// maps, NULL after a logged error. A right wheel's number (odd SuspNo) is refused.
tSuspTwistBeam *TwistBeam_New(tInfo *inf, tSuspKnC_CfgIF *cfg);
// One cycle for both sides: 0, or -1 when the static solve failed.
int TwistBeam_Calc(tSuspTwistBeam *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double dt);
// The sub-step of size h (0: the static solves) and, on the last one, the outputs. 0, or -1
// when an acceleration is not finite.
int TwistBeam_Calc_Step(tSuspTwistBeam *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last);
// Frees what exists of m and m itself; NULL does nothing.
void TwistBeam_Delete(tSuspTwistBeam *m);
// The animation message of the axle's design geometry: the publisher's result (-1 without one).
int TwistBeam_CreateAnimMsg(tSuspTwistBeam *m);
// The message's bytes (big-endian).
void TwistBeam_AnimMsgEncode(const tSuspTwistBeam *m, unsigned char out[TwistBeam_AnimMsgSize]);
