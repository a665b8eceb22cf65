// Kinematics kind "FourLink" (class 54): an unsteered axle whose carriers each hang on a lower
// and an upper wishbone, a toe link and a trailing arm, with a split stabilizer, as one multibody
// system of 38 coordinates on the shared multibody frame (Susp_KnC_MBSFrame.h). Its maps run
// over the own and the opposite wheel's compression. Set-up at test-run start; Calc allocates
// nothing.
#pragma once

#include "vehicle/records/SuspFourLinkRecords.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/SimCore.h"
#include "vehicle/susp/Susp_FrcEl.h"
#include "vehicle/susp/Susp_KnC_DoubleWishbone.h"
#include "vehicle/susp/Susp_KnC_MBSFrame.h"

#include <cmath>

struct tInfo;
struct tSuspKnC_CfgIF;
struct tSuspKnC_IF;
struct tLinMap2D;
struct tSuspFourLinkFrcCpl;
struct tSuspFourLinkExt;
struct tMData;
struct tDDefault;

// The quantity declarations the four-link kinds (on the body and on their subframe) share,
// over one default handle def whose prefix P names the axle: groups "<P><g>.", vectors in the
// "tx" style (axis letters appended) and angles in the "r_zxy.x" style.
struct tFLQuantDecl {
    tDDefault *def;
    const char *P;
    void group(const char *g) const;
    void vecc(const char *name, const char *unit, double *v) const;
    void vecp(const char *name, const char *unit, double *v, const char *axes) const;
    // r<base>, rv<base>, ra<base> over the axes named
    void rots(const char *base, double *r, double *rv, double *ra, const char *axes) const;
};
// The sub-step rate, the energies and the carriers (groups WCL, WCR) of sides h.
void FourLink_DeclHead(const tFLQuantDecl &d, int *osRate, tMBSEnergy *energy,
                       tFLHalf *const h[2]);
// The trailing arms, the stabiliser's torque Trq_y, its bar halves and links of sides h.
void FourLink_DeclArmsAndBar(const tFLQuantDecl &d, tFLHalf *const h[2], double *trqY);
// The plungers' wheel forces and, with the kind's added quantities selected, each wheel's
// height over its lower wishbone's body point.
void FourLink_DeclTail(const tFLQuantDecl &d, const char *kind, tPlunger plung[2],
                       tMBSSide side[2]);

// The rows a four-link kind adds to the printed model's tables (the one on a subframe its
// subframe's), in the middle of those every four-link kind has: the bodies and the joints
// before the others, the markers after the trailing arms' body points (mounts) and after all
// (tail), the bushings before the others.
struct tFourLinkLogRows {
    tMBSLogPart<tMBSLogBody> bodies;
    tMBSLogPart<tMBSLogVec> joints;
    tMBSLogPart<tMBSLogMarker> mounts, tail;
    tMBSLogPart<tMBSLogBush> bushes;
};

// The printed model of the four-link kind named kind, its halves L and R, with the kind's rows
// x: title, bodies, joints, markers, bushings and the tires.
template <class tRec>
void FourLink_LogModel(const tRec *m, const char *kind, const tFLHalf &L, const tFLHalf &R,
                       const tFourLinkLogRows &x)
{
    const tMBSLogBody bodies[] = {
        {&m->Side[0].Wheel, "Wheel L"}, {&m->Side[1].Wheel, "Wheel R"},
        {&L.WC.Bdy, "Carrier L"},       {&R.WC.Bdy, "Carrier R"},
        {&L.WishLow.Bdy, "WishLow L"},  {&R.WishLow.Bdy, "WishLow R"},
        {&L.WishUpp.Bdy, "WishUpp L"},  {&R.WishUpp.Bdy, "WishUpp R"},
        {&L.StrRod.Bdy, "SteerRod L"},  {&R.StrRod.Bdy, "SteerRod R"},
        {&L.TrlArm.Bdy, "TrailArm L"},  {&R.TrlArm.Bdy, "TrailArm R"},
        {&L.StbBar.Bdy, "StabiBar L"},  {&R.StbBar.Bdy, "StabiBar R"},
        {&L.StbLink.Bdy, "StabiLink L"}, {&R.StbLink.Bdy, "StabiLink R"},
    };
    MBSLog_Bodies(kind, {x.bodies, bodies});
    const tMBSLogVec joints[] = {
        {"Vhcl2CarrierL:    ", L.WC.Vhcl2Carrier},       {"Vhcl2CarrierR:    ", R.WC.Vhcl2Carrier},
        {"Vhcl2StabiBarL:   ", L.StbBar.Vhcl2StabiBar},  {"Vhcl2StabiBarR:   ", R.StbBar.Vhcl2StabiBar},
        {"Carrier2WheelL:   ", L.WC.Carrier2Wheel},      {"Carrier2WheelR:   ", R.WC.Carrier2Wheel},
        {"Carrier2WishLowL: ", L.WC.Carrier2WishLow},    {"Carrier2WishLowR: ", R.WC.Carrier2WishLow},
        {"Carrier2WishUppL: ", L.WC.Carrier2WishUpp},    {"Carrier2WishUppR: ", R.WC.Carrier2WishUpp},
        {"Carrier2StrRodL:  ", L.WC.Carrier2StrRod},     {"Carrier2StrRodR:  ", R.WC.Carrier2StrRod},
        {"Carrier2TrlArmL:  ", L.WC.Carrier2TrlArm},     {"Carrier2TrlArmR:  ", R.WC.Carrier2TrlArm},
        {"WishLow2CarrierL: ", L.WishLow.WishLow2Carrier}, {"WishLow2CarrierR: ", R.WishLow.WishLow2Carrier},
        {"WishUpp2CarrierL: ", L.WishUpp.Link2Carrier},  {"WishUpp2CarrierR: ", R.WishUpp.Link2Carrier},
        {"StrRod2CarrierL:  ", L.StrRod.Link2Carrier},   {"StrRod2CarrierR:  ", R.StrRod.Link2Carrier},
        {"TrlArm2CarrierL:  ", L.TrlArm.TrlArm2Carrier}, {"TrlArm2CarrierR:  ", R.TrlArm.TrlArm2Carrier},
        {"StBar2StLinkL:    ", L.StbBar.StBar2StLink},   {"StBar2StLinkR:    ", R.StbBar.StBar2StLink},
        {"StLink2StBarL:    ", L.StbLink.StLink2StBar},  {"StLink2StBarR:    ", R.StbLink.StLink2StBar},
    };
    MBSLog_Joints({x.joints, joints});
    const tMBSLogMarker arms[] = {
        {"Vhcl2TrlArmL:    ", &L.Vhcl2TrlArm},            {"Vhcl2TrlArmR:    ", &R.Vhcl2TrlArm},
    };
    const tMBSLogMarker marks[] = {
        {"Vhcl2StrRodL:    ", &L.Vhcl2StrRod},            {"Vhcl2StrRodR:    ", &R.Vhcl2StrRod},
        {"Vhcl2WishLowL:   ", &L.Vhcl2WishLow},           {"Vhcl2WishLowR:   ", &R.Vhcl2WishLow},
        {"Vhcl2WishUppL:   ", &L.Vhcl2WishUpp},           {"Vhcl2WishUppR:   ", &R.Vhcl2WishUpp},
        {"Vhcl2SpringL:    ", &L.Vhcl2Spring},            {"Vhcl2SpringR:    ", &R.Vhcl2Spring},
        {"Vhcl2DamperL:    ", &L.Vhcl2Damper},            {"Vhcl2DamperR:    ", &R.Vhcl2Damper},
        {"Carrier2StLinkL: ", &L.WC.Carrier2StLink},      {"Carrier2StLinkR: ", &R.WC.Carrier2StLink},
        {"Carrier2SpringL: ", &L.WC.Carrier2Spring},      {"Carrier2SpringR: ", &R.WC.Carrier2Spring},
        {"Carrier2DamperL: ", &L.WC.Carrier2Damper},      {"Carrier2DamperR: ", &R.WC.Carrier2Damper},
        {"WishLow2StLinkL: ", &L.WishLow.WishLow2StLink}, {"WishLow2StLinkR: ", &R.WishLow.WishLow2StLink},
        {"WishLow2SpringL: ", &L.WishLow.WishLow2Spring}, {"WishLow2SpringR: ", &R.WishLow.WishLow2Spring},
        {"WishLow2DamperL: ", &L.WishLow.WishLow2Damper}, {"WishLow2DamperR: ", &R.WishLow.WishLow2Damper},
        {"WishLowL2Vhcl:   ", &L.WishLow.WishLow2Vhcl},   {"WishLowR2Vhcl:   ", &R.WishLow.WishLow2Vhcl},
        {"WishUppL2Vhcl:   ", &L.WishUpp.Link2Vhcl},      {"WishUppR2Vhcl:   ", &R.WishUpp.Link2Vhcl},
        {"StrRodL2Vhcl:    ", &L.StrRod.Link2Vhcl},       {"StrRodR2Vhcl:    ", &R.StrRod.Link2Vhcl},
        {"TrlArmL2Vhcl:    ", &L.TrlArm.TrlArm2Vhcl},     {"TrlArmR2Vhcl:    ", &R.TrlArm.TrlArm2Vhcl},
        {"StLinkL:         ", &L.StbLink.StLink},         {"StLinkR:         ", &R.StbLink.StLink},
    };
    MBSLog_Markers({arms, x.mounts, marks, x.tail});
    const tMBSLogBush bush[] = {
        {"WishLowL2Vhcl", &L.WishLow.Bush2Vhcl}, {"WishLowR2Vhcl", &R.WishLow.Bush2Vhcl},
        {"WishUppL2Vhcl", &L.WishUpp.Bush2Vhcl}, {"WishUppR2Vhcl", &R.WishUpp.Bush2Vhcl},
        {"TrlArmL2Vhcl", &L.TrlArm.Bush2Vhcl},   {"TrlArmR2Vhcl", &R.TrlArm.Bush2Vhcl},
        {"StrRodL2Vhcl", &L.StrRod.Bush2Vhcl},   {"StrRodR2Vhcl", &R.StrRod.Bush2Vhcl},
        {"StLinkL", &L.StbLink.Bush},            {"StLinkR", &R.StbLink.Bush},
    };
    MBSLog_Bushes({x.bushes, bush});
    MBSFrame_LogTires(m);
}

// Values per point of a kinematic map: the kinematic vector, then the angles (10 .. 21) and the
// deflections (22 .. 33) of the lower wishbone, upper wishbone, toe link and trailing-arm
// bushings.
constexpr int FourLink_nKinVal = 34;

// (axle's parameters, left side's configuration) => the model at its start equilibrium with its
// maps, NULL after a logged error.
tSuspFourLink *FourLink_New(tInfo *inf, tSuspKnC_CfgIF *cfg);
// One cycle for both sides: 0, or -1 when the static solve failed.
int FourLink_Calc(tSuspFourLink *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double dt);
// The sub-step of size h (0: the static solves) and, on the last one, the outputs.
void FourLink_Calc_Step(tSuspFourLink *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last);
// Compliance map of load index iLoad (Fx, Fy, Mx, My, Mz) on the left (leftLoaded 1) or the
// right side: the loaded side's own map and the other side's. 0 or -1 (logged).
int FourLink_GetComX(tSuspFourLink *m, tLinMap2D **own, tLinMap2D **opp, int iLoad,
                     int leftLoaded);
// Frees what exists of m and m itself; NULL does nothing.
void FourLink_Delete(tSuspFourLink *m);

// The points one side reads [m], axle input frame.
struct tFLPts {
    double Wheel[3];     // wheel centre
    double BarJoint[3];  // stabilizer half's mount on the vehicle
    double BarEnd[3];    // bar end, joint to the link
    double SpringUpp[3]; // spring's vehicle point
    double SpringLow[3]; // spring's lower point
    double DampUpp[3];   // damper's vehicle point
    double DampLow[3];   // damper's lower point
    double JWishLow[3];  // carrier joints: lower wishbone
    double JWishUpp[3];  // upper wishbone
    double JStrRod[3];   // toe link
    double JTrlArm[3];   // trailing arm
};
// Bodies read only for the mass check.
struct tFLCheckBodies {
    tBdy Spring;
    tBdy Damper;
};

// A line's force on its lower point (it pushes the points apart for a positive force) into the
// slot of the body that carries that point (the carrier with onCarrier set, else the lower
// wishbone); the other slot stays 0.
void FourLink_LineLoad(tDWForceLine &fl, int onCarrier);

// ---- the sub-step the four-link kinds share (this kind's record and the one on a subframe:
// hs their two four-link halves, the record's switches, plungers and sides named alike) ----

// Between the kinematics and the bushings: the spring and damper lines and the bar halves' strokes
// (DoubleWishbone_LinesAndBar), the element forces (the interface records' in the run, the buffer
// acting along the damper; before it the vehicle's elements have no forces yet, so spring and
// stabilizer are asked at these lengths and the damper lines keep what they had), the stabilizer
// torque from the half bars' angles, the lines' loads, the tire plungers and the trailing arms'
// torque on the carrier. disp: each bar half's stroke at its link, for the outputs.
template <class tRec>
void FourLink_LineForces(tRec *m, tFLHalf *const hs[2], tSuspKnC_IF *const sif[2], double disp[2])
{
    double arm[2];
    DoubleWishbone_LinesAndBar(m, hs, disp, arm);
    if (SimCore.State == SCState_Simulate) {
        for (int s = 0; s < 2; s++) {
            hs[s]->Spring.Frc = sif[s]->FrcSpring;
            hs[s]->Damper.Frc = sif[s]->FrcDamp + sif[s]->FrcBuf;
        }
        m->Trq_y = arm[0] * sif[0]->FrcStabi;
    } else {
        double fL = 0, fR = 0;
        Susp_FrcSpring_Calc(m->SuspNo, m->SuspNo + 1, hs[0]->Spring.l, hs[1]->Spring.l, 0, &fL,
                            &fR);
        hs[0]->Spring.Frc = fL;
        hs[1]->Spring.Frc = fR;
        double sL = 0, sR = 0;
        Susp_FrcStabi_Calc(m->SuspNo, disp[0], disp[1], 0, &sL, &sR);
        m->Trq_y = arm[0] * sL;
    }
    for (int s = 0; s < 2; s++) {
        FourLink_LineLoad(hs[s]->Spring, m->SpringFrcOnWC);
        FourLink_LineLoad(hs[s]->Damper, m->DamperFrcOnWC);
    }
    for (int s = 0; s < 2; s++) Plunger_Calc(&m->Plung[s], &m->Side[s].Wheel2Plung);
    for (int s = 0; s < 2; s++) {
        tFLTrailArm &a = hs[s]->TrlArm;
        a.Trq2WC[0] = a.Trq2WC[1] = 0.0;
        a.Trq2WC[2] = a.cT * a.r_z + a.kT * a.rv_z;
    }
}

// Each side's stabilizer-link bushing between the link and its far end, the carrier with onWC
// set, else the lower wishbone, over the step h; its load (its axes) into the slot of that
// body, the other slot zero.
void FourLink_LinkBushes(tFLHalf *const hs[2], int onWC, double h);

// The outputs of the last sub-step into the interface records: the wheel's travel and angles
// from its design position, the line lengths (the buffer's the damper's) and the bar's stroke
// disp; besides, the wheel's height above the lower wishbone's bushing.
template <class tRec>
void FourLink_Outputs(tRec *m, const tFLHalf *const hs[2], tSuspKnC_IF *const sif[2],
                      const double disp[2])
{
    for (int s = 0; s < 2; s++) {
        tMBSSide &sd = m->Side[s];
        double *K = sif[s]->Kin;
        for (int i = 0; i < 3; i++) K[SuspKin_tx + i] = sd.t_0[i] - sd.Wheel.pos[i];
        MBSFrame_WheelAngles(sd.Tr2Fr0, K + SuspKin_rx);
        K[SuspKin_lSpring] = hs[s]->Spring.l;
        K[SuspKin_lDamp] = hs[s]->Damper.l;
        K[SuspKin_lBuf] = hs[s]->Damper.l;
        K[SuspKin_lStabi] = disp[s];
        sd.tz_RefWheel2WishLow = sd.t_0[2] - hs[s]->WishLow.Bush2Vhcl.pos[2];
    }
}

// The parts the force-coupled four-link kind shares with this one: the file's keys in their
// order into its record (-1 at the first missing table or body; a failed bushing or pivot key
// is counted by its reader), the refusal of a lower wishbone without torsional stiffness about
// y that the spring, damper or link loads (-1 after the message naming kind), the lumped
// carrier as the vehicle's carrier body is given, and a ball-jointed link placed midway
// between its bushing and its carrier joint.
int FourLink_ReadAxle(tInfo *inf, tSuspFourLinkFrcCpl *m, tFLPts P[2], tBdy *bar,
                      tFLCheckBodies cb[2]);
int FourLink_CheckWishLowStiffness(const tSuspFourLinkFrcCpl *m, const char *kind);
tBdy FourLink_LumpedCarrier(const tSuspFourLinkFrcCpl *m, int s, const tFLPts &P,
                            const tFLCheckBodies &cb);
void FourLink_PlaceLink(tBdy &bdy, double link2Carrier[3], tMBSMarker &link2Vhcl,
                        tMBSMarker &vhcl2Link, const tBushing &b, const double joint[3]);

// The parts the subframe four-link kind shares with this one, on one four-link side: the same
// keys read with the stabilizer's bearings from the table barTable; the lower wishbones'
// stiffness check; the side placed at the design position with the wishbones', toe link's and
// stabilizer's vehicle ends from the reference ref of the body they sit on (the bar's half is
// McPherson_HalfBar's); the lumped carrier with the given wheel; the side's map values
// (kinematic vector, the four link bushings' angles and deflections) and the bushings'
// secondary spring loads from them.
int FourLink_ReadAxle(tInfo *inf, tSuspFourLinkExt *m, tFLPts P[2], tBdy *bar,
                      tFLCheckBodies cb[2], const char *barTable);
int FourLink_CheckWishLowStiffness(const tSuspFourLinkExt *m, const char *kind);
void FourLink_PlaceHalf(tFLHalf &h, const tFLPts &P, const tBdy &barHalf, const double ref[3]);
tBdy FourLink_LumpedHalf(const tFLHalf &h, const tBdy &wheel, const tFLPts &P,
                         const tFLCheckBodies &cb);
void FourLink_StoreKin(tMData *t, int i, int j, const tSuspKnC_IF *sif, tFLHalf &h);
double FourLink_Parasitic(tFLHalf &h, const double *val, const double *dval, int fromMap);

// Each side's lower and upper wishbone, toe link and trailing arm bushing (in this order, the
// left before the right of each) over the step h.
void FourLink_ArmBushes(tFLHalf *const hs[2], double h);

// One integration step of size h (0 in the static solves) of a four-link-type axle on the
// multibody frame (the rigidly mounted kind and the one on a subframe), the outputs of the
// interface records on the last one. K names the record (tRec), its generated kinematics (Kin)
// and dynamics (Dyn), its four-link halves (Half) and the bushings it adds after the links'
// (MountBushes).
template <class K>
void FourLink_CalcStep(typename K::tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last)
{
    MBSFrame_TakeLoads(m, L, R);
    tSuspKnC_IF *sif[2] = {L, R};

    K::Kin(m);

    tFLHalf *const hs[2] = {K::Half(m, 0), K::Half(m, 1)};
    double disp[2];
    FourLink_LineForces(m, hs, sif, disp);
    FourLink_ArmBushes(hs, h);
    K::MountBushes(m, h);
    // The link bushing's far end: the carrier for any non-zero switch, as the equations take it.
    FourLink_LinkBushes(hs, m->StLinkBushFrcOnWC, h);

    K::Dyn(m, h);

    MBSFrame_Advance<K>(m, h);

    if (!last) return;
    FourLink_Outputs(m, hs, sif, disp);
}

// What the shared multibody frame asks of a four-link-type kind (the rigidly mounted one and
// the one on a subframe). D, the kind's own traits derived from this, adds nQ, Name, StatName,
// Half, MountBushes, LogParams and DeclQuants; tR is its record, the function parameters its
// generated equations (tMBSGeneratedEqs).
template <class D, class tR, void (*KinOf)(tR *), void (*DynOf)(tR *, double, double),
          int (*JacobiOf)(tR *), int (*AccelFiniteOf)(const tR *),
          void (*EnergyOf)(const tR *, double (*)(const tBushing *), double[3])>
struct tFourLinkTraits
    : tMBSGeneratedEqs<tR, KinOf, DynOf, JacobiOf, AccelFiniteOf, EnergyOf> {
    using tRec = tR;
    static constexpr int nKinVal = FourLink_nKinVal;
    static constexpr const char *MsgName = "fourlink";
    static void Step(tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last)
    {
        FourLink_CalcStep<D>(m, L, R, h, last);
    }
    static void StoreKin(tMData *t, int i, int j, const tSuspKnC_IF *sif, const tRec *m, int s)
    {
        // The bushings' states are read, not changed; the map helper takes them by their records.
        FourLink_StoreKin(t, i, j, sif, *D::Half(const_cast<tRec *>(m), s));
    }
    static double Parasitic(tRec *m, int s, const double *val, const double *dval, int fromMap)
    {
        return FourLink_Parasitic(*D::Half(m, s), val, dval, fromMap);
    }
};

// The beginning of New of a four-link-type axle K after its record m is made: the calculation
// modes, the damping factor, the input frame's reference point (into refPt), the map grid, the
// tires and the wheels. 0, or -1 after a logged error.
template <class K>
int FourLink_ReadModesAndWheels(tInfo *inf, tSuspKnC_CfgIF *cfg, typename K::tRec *m,
                                double refPt[3])
{
    if (MBSFrame_ReadModesAndGrid(inf, K::Name, m, 3, 0.6, refPt) < 0) return -1;

    if (MBSFrame_TakeTires(cfg, K::Name, m) < 0) return -1;

    return MBSFrame_TakeWheels(cfg, K::Name, m, refPt, true);
}

// The tail of New of a four-link-type axle K after its model is placed and checked: the spring
// check, the start solution (startSolve: 0 or -1), the parameter log (K::LogParams) when the
// start option asks for it, each side's lumped carrier (P its points, cb its bodies) against
// the vehicle's (logged when K::LogCarrier), the maps' range limited to the linkage's reach,
// the kinematic maps over (own, opposite) compression and the compliance maps, one step at the
// design position without load (the Jacobian, K::Jacobi, reads the bushings' states of the last
// evaluation), the bench line and the quantities (K::DeclQuants). 0, or -1 after a logged error.
template <class K, class tStartSolve>
int FourLink_StartAndMaps(typename K::tRec *m, const tSuspKnC_CfgIF *cfg, const tFLPts P[2],
                          const tFLCheckBodies cb[2], tStartSolve startSolve)
{
    if (MBSFrame_CheckSpringStart(m->SuspNo, K::Name) < 0) return -1;
    // Start solution: plunger heights and relaxed bushing offsets that hold q = 0.
    if (startSolve() < 0) return -1;
    if (AppStartInfo.PrintModel) K::LogParams(m);

    const tBdy *wc[2] = {cfg->WCBdy, cfg->WCBdyOpp};
    for (int s = 0; s < 2; s++) {
        const tBdy lumped = FourLink_LumpedHalf(*K::Half(m, s), m->Side[s].Wheel, P[s], cb[s]);
        MBSFrame_CheckCarrierMass(K::Name, m->SuspNo + s, lumped, m->Side[s].Wheel, wc[s]);
        if (K::LogCarrier) MBSFrame_LogCarrier(s, lumped);
    }

    MBSFrame_LimitToReach<K>(m);
    if (MBSFrame_KinMapsCompOpp<K>(m, &m->dqCompOpp) < 0) return -1;
    const auto designStep = [&] {
        tSuspKnC_IF L{}, R{};
        K::Step(m, &L, &R, 0.0, 1);
    };
    if (MBSFrame_ComMapsAndDesignStep<K>(m, designStep) < 0) return -1;
    if (K::Jacobi(m) < 0) return -1;
    MBSFrame_LogBench(m);
    K::DeclQuants(m);
    return 0;
}

// One side's link group of a four-link-type half h (0 lower wishbone, 1 upper wishbone, 2 toe
// link) under "<name><side>.": its bushing and its angles.
void FourLink_DeclLink(const tFLQuantDecl &d, tFLHalf &h, int side, int link);

// ---- the animation message of the four-link kinds: their design geometry ----

// Id and size of the message, the values of a side's block (its four flag bytes before them).
constexpr int FourLink_AnimMsgId = 41, FourLink_AnimMsgSize = 468, FourLink_AnimSideN = 57;
// Where the message goes: the vehicle layer above sets it at start-up (its
// SimCore_Anim_PublishMsg); NULL publishes nothing (-1).
extern int (*FourLink_AnimPublish)(int id, const void *data, int len);

// One side's values of the half h from the design wheel centre W: the vehicle ends of the
// trailing arm's, the upper and the lower wishbone's and the toe link's bushings, the damper's
// and the spring's upper points, the bar's mount barMount, the carrier's joints of the four
// links, the lower ends of damper and spring (on the carrier, or on the lower wishbone when
// their switch is 0: the same design point), the link's lower bushing, the bar's end; then the
// frame angles of the four link bushings (their axes on their links). The carrier joints and
// lower ends come back from the bodies' design centres and their vectors.
template <class tHalf>
void FourLink_AnimSide(const tHalf &h, const double barMount[3], int springOnWC, int damperOnWC,
                       const double W[3], double out[FourLink_AnimSideN])
{
    const double *cr = h.WC.Vhcl2Carrier, *wl = h.WishLow.Bdy.pos;
    auto lower = [&](double p[3], int onWC, const tMBSMarker &c, const tMBSMarker &w) {
        for (int i = 0; i < 3; i++) p[i] = onWC ? cr[i] + c.rel[i] : wl[i] + w.rel[i];
    };
    double pts[15][3];
    for (int i = 0; i < 3; i++) {
        pts[0][i] = h.TrlArm.Bush2Vhcl.pos[i];
        pts[1][i] = h.WishUpp.Bush2Vhcl.pos[i];
        pts[2][i] = h.WishLow.Bush2Vhcl.pos[i];
        pts[3][i] = h.StrRod.Bush2Vhcl.pos[i];
        pts[4][i] = h.Vhcl2Damper.rel[i];
        pts[5][i] = h.Vhcl2Spring.rel[i];
        pts[6][i] = barMount[i];
        pts[7][i] = cr[i] + h.WC.Carrier2TrlArm[i];
        pts[8][i] = cr[i] + h.WC.Carrier2WishUpp[i];
        pts[9][i] = cr[i] + h.WC.Carrier2WishLow[i];
        pts[10][i] = cr[i] + h.WC.Carrier2StrRod[i];
        pts[13][i] = h.StbLink.Bush.pos[i];
        pts[14][i] = barMount[i] + h.StbBar.StBar2StLink[i];
    }
    lower(pts[11], damperOnWC, h.WC.Carrier2Damper, h.WishLow.WishLow2Damper);
    lower(pts[12], springOnWC, h.WC.Carrier2Spring, h.WishLow.WishLow2Spring);
    int k = 0;
    for (auto &p : pts)
        for (int i = 0; i < 3; i++) out[k++] = p[i] - W[i];
    for (const tBushing *b :
         {&h.TrlArm.Bush2Vhcl, &h.WishUpp.Bush2Vhcl, &h.WishLow.Bush2Vhcl, &h.StrRod.Bush2Vhcl}) {
        MBSFrame_FrameAngles(b->TrFrBush2Bdy, out + k);
        k += 3;
    }
}
// The message bytes: id and wheel index (big-endian), then per side its flag bytes (spring,
// damper and link-bushing ends, a zero) and its values as big-endian floats. rFlagsTurned: the
// right side's flag word is stored byte-reversed with the floats, as the force-coupled kind
// writes it.
void FourLink_AnimMsgEncode(unsigned char out[FourLink_AnimMsgSize], int wheelIndex,
                            const unsigned char flags[3], const double L[FourLink_AnimSideN],
                            const double R[FourLink_AnimSideN], bool rFlagsTurned);
// Sends the animation message of the design geometry of a four-link kind m (its halves L and
// R, design wheel centres and force switches); barMount(h) is the bar's mount of a half. The
// publisher's result.
template <class tKind, class BarMount>
int FourLink_AnimSend(const tKind &m, BarMount barMount, bool rFlagsTurned)
{
    double v[2][FourLink_AnimSideN];
    for (int s = 0; s < 2; s++) {
        const auto &h = s == 0 ? m.L : m.R;
        FourLink_AnimSide(h, barMount(h), m.SpringFrcOnWC, m.DamperFrcOnWC, m.Side[s].Wheel.pos,
                          v[s]);
    }
    const unsigned char flags[3] = {static_cast<unsigned char>(m.SpringFrcOnWC),
                                    static_cast<unsigned char>(m.DamperFrcOnWC),
                                    static_cast<unsigned char>(m.StLinkBushFrcOnWC)};
    unsigned char msg[FourLink_AnimMsgSize];
    FourLink_AnimMsgEncode(msg, Susp_AnimWheelIndex(m.SuspNo), flags, v[0], v[1], rFlagsTurned);
    return FourLink_AnimPublish != nullptr
               ? FourLink_AnimPublish(FourLink_AnimMsgId, msg, FourLink_AnimMsgSize)
               : -1;
}
// The animation message of the axle's design geometry. The publisher's result.
int FourLink_CreateAnimMsg(tSuspFourLink *m);
