// Kinematics kind "DoubleWishbone" (class 54): both sides of an axle whose carriers each hang on
// a lower and an upper wishbone and a tie rod, with a split stabilizer, as one multibody system
// of 34 coordinates and twelve bushings, steered ("WithSteering" 1) or with the rack held (0).
// It runs in the multibody frame (Susp_KnC_MBSFrame.h); nothing here runs per cycle but Calc.
#pragma once

#include "vehicle/records/SuspDoubleWishboneRecords.h"
#include "vehicle/records/SuspKnCRecords.h"
#include "core/num/Bdy.h"
#include "core/rt/SimCore.h"
#include "vehicle/susp/SuspMBS_Utils.h"
#include "vehicle/susp/Susp_FrcEl.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Susp_KnC_MBSFrame.h"
#include "vehicle/susp/Susp_KnC_McPherson.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

struct tInfo;
struct tSuspKnC_CfgIF;
struct tSuspKnC_IF;
struct tLinMap2D;

// Size and id of the animation message.
constexpr int DoubleWishbone_AnimMsgSize = 516;
constexpr int DoubleWishbone_AnimMsgId = 43;
// Values per side block of the message: fourteen points relative to the wheel's design
// position, then the frame angles of the four wishbone bushings and the tie-rod bushing.
constexpr int DoubleWishbone_AnimSideN = 63;

// Where the animation message goes: the vehicle layer above sets it at start-up (its
// SimCore_Anim_PublishMsg); NULL publishes nothing (-1).
extern int (*DoubleWishbone_AnimPublish)(int id, const void *data, int len);

// (axle's parameters, left side's configuration) => the model at its start equilibrium with
// its maps, NULL after a logged error (the file's key named).
tSuspDW *DoubleWishbone_New(tInfo *inf, tSuspKnC_CfgIF *cfg);
// One cycle for both sides: 0, or -1 when the static solve failed.
int DoubleWishbone_Calc(tSuspDW *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double dt);
// The sub-step of size h (0: the static solves) and, on the last one, the outputs.
void DoubleWishbone_Calc_Step(tSuspDW *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last);
// Compliance map of load index iLoad (Fx, Fy, Mx, My, Mz) on the left (leftLoaded 1) or the
// right side: the loaded side's own map and the other side's. 0 or -1 (logged).
int DoubleWishbone_GetComX(tSuspDW *m, tLinMap2D **own, tLinMap2D **opp, int iLoad, int leftLoaded);
// Frees what exists of m and m itself; NULL does nothing.
void DoubleWishbone_Delete(tSuspDW *m);
// The side's 63 message values from the model's design geometry.
void DoubleWishbone_AnimSide(const tSuspDW *m, int side, double out[DoubleWishbone_AnimSideN]);
// The same of a double-wishbone half h (its members named as the kind's) from the design wheel
// centre W: the four wishbone bushings, the damper's and the spring's upper points, the rack's
// centre rack, the bar's mount barMount, the tie rod's inner joint, the carrier's three joints,
// the lower ends of damper, spring and stabilizer link (on the carrier, or on the lower wishbone
// when their switch is 0: the same design point), the bar's end; then the frame angles of the
// four wishbone bushings and the tie rod's.
template <class tHalf>
void DoubleWishbone_AnimSideOf(const tHalf &h, const double rack[3], const double barMount[3],
                               int springOnWC, int damperOnWC, int linkOnWC, const double W[3],
                               double out[DoubleWishbone_AnimSideN])
{
    const double *cr = h.WC.Vhcl2Carrier, *wl = h.WishLow.Bdy.pos;
    auto lower = [&](double p[3], int onWC, const tMBSMarker &c, const tMBSMarker &w) {
        for (int i = 0; i < 3; i++) p[i] = onWC ? cr[i] + c.rel[i] : wl[i] + w.rel[i];
    };
    double pts[16][3];
    for (int i = 0; i < 3; i++) {
        pts[0][i] = h.BushWishLowF.pos[i];
        pts[1][i] = h.BushWishLowR.pos[i];
        pts[2][i] = h.BushWishUppF.pos[i];
        pts[3][i] = h.BushWishUppR.pos[i];
        pts[4][i] = h.Vhcl2Damper.rel[i];
        pts[5][i] = h.Vhcl2Spring.rel[i];
        pts[6][i] = rack[i];
        pts[7][i] = barMount[i];
        pts[8][i] = h.BushStrRod.pos[i];
        pts[9][i] = cr[i] + h.WC.Carrier2WishLow[i];
        pts[10][i] = cr[i] + h.WC.Carrier2WishUpp[i];
        pts[11][i] = cr[i] + h.WC.Carrier2StrRod[i];
        pts[15][i] = barMount[i] + h.StbBar.StBar2StLink[i];
    }
    lower(pts[12], damperOnWC, h.WC.Carrier2Damper, h.WishLow.WishLow2Damper);
    lower(pts[13], springOnWC, h.WC.Carrier2Spring, h.WishLow.WishLow2Spring);
    lower(pts[14], linkOnWC, h.WC.Carrier2StLink, h.WishLow.WishLow2StLink);
    int k = 0;
    for (auto &p : pts)
        for (int i = 0; i < 3; i++) out[k++] = p[i] - W[i];
    for (const tBushing *b :
         {&h.BushWishLowF, &h.BushWishLowR, &h.BushWishUppF, &h.BushWishUppR, &h.BushStrRod}) {
        MBSFrame_FrameAngles(b->TrFrBush2Bdy, out + k);
        k += 3;
    }
}
// The message bytes: id and wheel index (big-endian), then per side the four flag bytes
// ("WithSteering", spring, damper and link-bushing ends) as they are and the side's values as
// big-endian floats.
void DoubleWishbone_AnimMsgPack(unsigned char out[DoubleWishbone_AnimMsgSize], int wheelIndex,
                                const unsigned char flags[4],
                                const double L[DoubleWishbone_AnimSideN],
                                const double R[DoubleWishbone_AnimSideN]);
// The kind's message bytes (DoubleWishbone_AnimMsgPack of its sides and switches).
void DoubleWishbone_AnimMsgEncode(unsigned char out[DoubleWishbone_AnimMsgSize], const tSuspDW *m,
                                  int wheelIndex);
// The animation message of the axle's design geometry. The publisher's result.
int DoubleWishbone_CreateAnimMsg(tSuspDW *m);

// ---- the cycle the double-wishbone kinds share (this kind and the one on a subframe: halves L
// and R name their members alike) ----

// The line's force on its lower point into the slot of the body it ends on (the carrier with
// onWC set, else the lower wishbone); the other slot stays zero.
void DoubleWishbone_ForceSlots(tDWForceLine *f, int onWC);

// The spring and damper lines of both halves hs from their lower point (on the carrier or the
// lower wishbone by the record's switches) to the vehicle's point, and each stabilizer half's
// stroke disp at its link and lever arm from its angle; for the double-wishbone and the
// four-link kinds, whose halves name these members alike.
template <class tRec, class tHalf>
void DoubleWishbone_LinesAndBar(const tRec *m, tHalf *const hs[2], double disp[2], double arm[2])
{
    for (int s = 0; s < 2; s++) {
        tHalf &hf = *hs[s];
        const tMBSMarker &spring =
            m->SpringFrcOnWC ? hf.WC.Carrier2Spring : hf.WishLow.WishLow2Spring;
        MBSFrame_ForceLine(spring, hf.Vhcl2Spring, &hf.Spring.l, hf.Spring.e);
        const tMBSMarker &damper =
            m->DamperFrcOnWC ? hf.WC.Carrier2Damper : hf.WishLow.WishLow2Damper;
        MBSFrame_ForceLine(damper, hf.Vhcl2Damper, &hf.Damper.l, hf.Damper.e);
    }
    for (int s = 0; s < 2; s++) {
        const auto &b = hs[s]->StbBar;
        disp[s] = b.Lever * std::sin(b.r_y);
        arm[s] = b.Lever * std::cos(b.r_y);
    }
}

// Between the kinematics and the bushings: the spring and damper lines and the bar halves'
// strokes (DoubleWishbone_LinesAndBar), the element forces (the interface records' in the run,
// the buffer acting along the damper; before it the vehicle's elements have no forces yet, so
// spring and stabilizer are asked at these lengths and damper and buffer keep what they had),
// the stabilizer torque from the half bars' angles, the force slots and the tire plungers.
// disp: each bar half's stroke at its link, for the outputs.
template <class tRec>
void DoubleWishbone_LineForces(tRec *m, tSuspKnC_IF *const sif[2], double disp[2])
{
    decltype(&m->L) hs[2] = {&m->L, &m->R};
    double arm[2];
    DoubleWishbone_LinesAndBar(m, hs, disp, arm);
    if (SimCore.State == SCState_Simulate) {
        for (int s = 0; s < 2; s++) {
            hs[s]->Spring.Frc = -sif[s]->FrcSpring;
            hs[s]->Damper.Frc = -(sif[s]->FrcDamp + sif[s]->FrcBuf);
        }
        m->Trq_y = arm[0] * sif[0]->FrcStabi;
    } else {
        double fL = 0, fR = 0;
        Susp_FrcSpring_Calc(m->SuspNo, m->SuspNo + 1, m->L.Spring.l, m->R.Spring.l, 0, &fL, &fR);
        m->L.Spring.Frc = -fL;
        m->R.Spring.Frc = -fR;
        double sL = 0, sR = 0;
        Susp_FrcStabi_Calc(m->SuspNo, disp[0], disp[1], 0, &sL, &sR);
        m->Trq_y = arm[0] * sL;
    }
    for (int s = 0; s < 2; s++) {
        DoubleWishbone_ForceSlots(&hs[s]->Spring, m->SpringFrcOnWC);
        DoubleWishbone_ForceSlots(&hs[s]->Damper, m->DamperFrcOnWC);
    }
    for (int s = 0; s < 2; s++) Plunger_Calc(&m->Plung[s], &m->Side[s].Wheel2Plung);
}

// After the bushings: the link bushing's load (its axes) on the body it ends on, the carrier or
// the lower wishbone by the switch; the other slot stays zero.
template <class tRec>
void DoubleWishbone_LinkBushLoads(tRec *m)
{
    for (auto *hf : {&m->L, &m->R}) {
        double *on = m->StLinkBushFrcOnWC ? hf->StLinkBush2WC : hf->StLinkBush2WishLow;
        double *off = m->StLinkBushFrcOnWC ? hf->StLinkBush2WishLow : hf->StLinkBush2WC;
        for (int i = 0; i < 3; i++) {
            on[i] = hf->BushStLink.Frc[i];
            on[3 + i] = hf->BushStLink.Trq[i];
        }
        for (int i = 0; i < 6; i++) off[i] = 0.0;
    }
}

// The outputs of the last sub-step into the interface records: the wheel's travel and angles
// from its design position, the line lengths (the buffer's the damper's) and the bar's stroke
// disp; besides, the wheel's height above the lower front bushing.
template <class tRec>
void DoubleWishbone_Outputs(tRec *m, tSuspKnC_IF *const sif[2], const double disp[2])
{
    const decltype(&m->L) hs[2] = {&m->L, &m->R};
    for (int s = 0; s < 2; s++) {
        tMBSSide &sd = m->Side[s];
        double *K = sif[s]->Kin;
        for (int i = 0; i < 3; i++) K[SuspKin_tx + i] = sd.t_0[i] - sd.Wheel.pos[i];
        MBSFrame_WheelAngles(sd.Tr2Fr0, K + SuspKin_rx);
        K[SuspKin_lSpring] = hs[s]->Spring.l;
        K[SuspKin_lDamp] = hs[s]->Damper.l;
        K[SuspKin_lBuf] = hs[s]->Damper.l;
        K[SuspKin_lStabi] = disp[s];
        sd.tz_RefWheel2WishLow = sd.t_0[2] - hs[s]->BushWishLowF.pos[2];
    }
}

// Values per point of a double-wishbone-type axle's kinematic map: the kinematic vector, then
// the angles and then the displacements of the side's five body bushings (lower front, lower
// rear, upper front, upper rear, tie rod).
constexpr int DoubleWishbone_nKinVal = 40;
constexpr int DoubleWishbone_KinVal_r = 10, DoubleWishbone_KinVal_t = 25;
constexpr int DoubleWishbone_nBodyBush = 5;
static_assert(DoubleWishbone_KinVal_t + 3 * DoubleWishbone_nBodyBush == DoubleWishbone_nKinVal,
              "the map values: kinematics, five bushings' angles, then their displacements");

// A half's five body bushings in the order of the map values.
template <class tHalf>
void DoubleWishbone_BodyBushes(tHalf &h, decltype(&h.BushStrRod) out[DoubleWishbone_nBodyBush])
{
    out[0] = &h.BushWishLowF;
    out[1] = &h.BushWishLowR;
    out[2] = &h.BushWishUppF;
    out[3] = &h.BushWishUppR;
    out[4] = &h.BushStrRod;
}

// One integration step of size h (0 in the static solves) of a double-wishbone-type axle on
// the multibody frame (the rigidly mounted kind and the one on a subframe), the outputs of the
// interface records on the last one. K names the record (tRec), the rack's motion (Rack), its
// generated kinematics (Kin) and dynamics (Dyn) and its bushings over the step (Bushes).
template <class K>
void DoubleWishbone_CalcStep(typename K::tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h,
                             int last)
{
    MBSFrame_TakeLoads(m, L, R);
    tSuspKnC_IF *sif[2] = {L, R};
    K::Rack(m, L);

    K::Kin(m);

    double disp[2];
    DoubleWishbone_LineForces(m, sif, disp);
    K::Bushes(m, h);
    DoubleWishbone_LinkBushLoads(m);

    K::Dyn(m, h);
    MBSFrame_Advance<K>(m, h);

    if (!last) return;
    DoubleWishbone_Outputs(m, sif, disp);
}

// What the shared multibody frame asks of a double-wishbone-type kind (the rigidly mounted one
// and the one on a subframe). D, the kind's own traits derived from this, adds nQ, Name,
// StatName, Rack, Bushes, LogParams and DeclQuants; tR is its record, the function parameters
// its generated equations (tMBSGeneratedEqs).
template <class D, class tR, void (*KinOf)(tR *), void (*DynOf)(tR *, double, double),
          int (*JacobiOf)(tR *), int (*AccelFiniteOf)(const tR *),
          void (*EnergyOf)(const tR *, double (*)(const tBushing *), double[3])>
struct tDoubleWishboneTraits
    : tMBSGeneratedEqs<tR, KinOf, DynOf, JacobiOf, AccelFiniteOf, EnergyOf> {
    using tRec = tR;
    static constexpr int nKinVal = DoubleWishbone_nKinVal;
    static constexpr const char *MsgName = "doublewishbone";
    static void Step(tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last)
    {
        DoubleWishbone_CalcStep<D>(m, L, R, h, last);
    }
    // A side's map values: its kinematic vector, then the angles and displacements of its five
    // body bushings.
    static void StoreKin(tMData *t, int i, int j, const tSuspKnC_IF *sif, const tRec *m, int s)
    {
        constexpr int r0 = DoubleWishbone_KinVal_r, t0 = DoubleWishbone_KinVal_t;
        Save_KinVec2MData(t, i, j, sif);
        const tBushing *b[DoubleWishbone_nBodyBush];
        DoubleWishbone_BodyBushes(MBSFrame_Half(m, s), b);
        for (int k = 0; k < DoubleWishbone_nBodyBush; k++)
            for (int c = 0; c < 3; c++) {
                MData3DSetVal(t, i, j, 0, r0 + 3 * k + c, b[k]->r[c]);
                MData3DSetVal(t, i, j, 0, t0 + 3 * k + c, b[k]->t[c]);
            }
    }
    // Parasitic stiffness of one side's five body bushings along the compression: from the
    // map's bushing states (fromMap) or the bushings' own.
    static double Parasitic(tRec *m, int s, const double *val, const double *dval, int fromMap)
    {
        tBushing *b[DoubleWishbone_nBodyBush];
        DoubleWishbone_BodyBushes(MBSFrame_Half(m, s), b);
        double f = 0;
        for (int j = 0; j < DoubleWishbone_nBodyBush; j++) {
            const int r = DoubleWishbone_KinVal_r + 3 * j, t = DoubleWishbone_KinVal_t + 3 * j;
            f += Bushing_Calc_TrqSecSpring(b[j], fromMap, val + r, dval + r);
            f += Bushing_Calc_FrcSecSpring(b[j], fromMap, val + t, dval + t);
        }
        return f;
    }
};

// The tail of New of a double-wishbone-type axle K after its model is placed and checked: the
// spring check, the start solution (startSolve: 0 or -1), the parameter log (K::LogParams) when
// the start option asks for it, each side's lumped carrier (lumped(s)) with its wheel against
// the vehicle's, the maps' range limited to the linkage's reach, the kinematic maps (kinMaps:
// 0 or -1) and the compliance maps, one step at the design position without load (the
// Jacobian, K::Jacobi, reads the bushing slopes of the last evaluation), the bench line and the
// quantities (K::DeclQuants). 0, or -1 after a logged error.
template <class K, class tStartSolve, class tLumped, class tKinMaps>
int DoubleWishbone_StartAndMaps(typename K::tRec *m, const tSuspKnC_CfgIF *cfg,
                                tStartSolve startSolve, tLumped lumped, tKinMaps kinMaps)
{
    if (MBSFrame_CheckSpringStart(m->SuspNo, K::Name) < 0) return -1;
    if (startSolve() < 0) return -1;
    if (AppStartInfo.PrintModel) K::LogParams(m);

    const tBdy *wc[2] = {cfg->WCBdy, cfg->WCBdyOpp};
    for (int s = 0; s < 2; s++) {
        const tBdy l = lumped(s);
        MBSFrame_CheckCarrierMass(K::Name, m->SuspNo + s, MBSFrame_WithWheel(l, m->Side[s].Wheel),
                                  m->Side[s].Wheel, wc[s]);
        MBSFrame_LogCarrier(s, l);
    }

    MBSFrame_LimitToReach<K>(m);
    if (kinMaps() < 0) return -1;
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

// One wishbone's quantities of a double-wishbone-type half h (up: the upper one) under
// "Wish<Low|Upp><side>.": its front and rear bushing, named as on the axle without a subframe,
// and its angles.
template <class tHalf>
void DoubleWishbone_DeclWish(const tMcPhersonQuants &q, tHalf &h, int side, int up)
{
    char pre[32];
    snprintf(pre, sizeof pre, "%s%s", up ? "WishUpp" : "WishLow", side == 0 ? "L" : "R");
    q.Bush(pre, "F2Vhcl", up ? &h.BushWishUppF : &h.BushWishLowF);
    q.Bush(pre, "R2Vhcl", up ? &h.BushWishUppR : &h.BushWishLowR);
    double *r = up ? h.WishUpp.r_zyx : h.WishLow.r_zyx;
    double *rv = up ? h.WishUpp.rv_zyx : h.WishLow.rv_zyx;
    double *ra = up ? h.WishUpp.ra_zyx : h.WishLow.ra_zyx;
    q.Rots(pre, "_zyx", r, rv, ra, "xyz");
}

// Declares a double-wishbone-type axle's quantities (the rigidly mounted kind and the one on a
// subframe) on the McPherson kinds' frame: what wishbones(q) declares after the carriers, what
// afterRods(q) adds after the rods; the links' bushings named without a name ("Bush.Frc.x", read
// under "StabiLink?.Bush2WC.").
template <class tRec, class tWishbones, class tAfterRods>
void DoubleWishbone_DeclQuants(tRec *m, const char *quantKind, const char *select,
                               tWishbones wishbones, tAfterRods afterRods)
{
    McPherson_DeclFrame(m, quantKind, select, "", wishbones, afterRods,
                        [](const tMcPhersonQuants &) {});
}

// One side's hardpoints in the vehicle input frame [m] as the double-wishbone kinds read them,
// and the bodies read with them for the mass check besides the model's own.
struct tDWPts {
    double W[3];         // wheel centre (with RefPointInputSystem)
    double JL[3];        // lower ball joint, "Carrier?.Joint2WishLow.pos"
    double JU[3];        // upper ball joint, "Carrier?.Joint2WishUpp.pos"
    double JS[3];        // outer tie-rod joint, "Carrier?.Joint2StrRod.pos"
    double SpringUpp[3]; // "SpringFrc?_Upp.pos"
    double SpringLow[3]; // "SpringFrc?_Low.pos"
    double DampUpp[3];   // "DamperFrc?_Upp.pos"
    double DampLow[3];   // "DamperFrc?_Low.pos"
    double SB[3];        // bar bearing, on the body or on the subframe ("?.Joint2StBar?.pos")
    double SL[3];        // link joint on the bar, "StabiBar?.Joint2StLink.pos"
};
struct tDWSideRead {
    tDWPts P;
    tBdy Carrier, WishLow, WishUpp, Rod, Link, Damper, Spring;
};
// The force elements' switches ("Vehicle.SpringFrcOnWC", "Vehicle.DamperFrcOnWC") and points
// and the carriers' bodies, joint points and static camber and toe (the left side's negated),
// as both double-wishbone kinds read them; -1 at the first failure (the getters name the key).
int DoubleWishbone_ReadElementsAndCarriers(tInfo *inf, int *springOnWC, int *damperOnWC,
                                           std::array<tDWCarrier *, 2> wc, tDWSideRead sr[2]);

// Both sides' wishbones, the lower ones first: each one's front and rear bushing ("WishLow?.F2"
// and "R2" with lowMount, "Vhcl" or "Sub"; "WishUpp?.F2Vhcl", "R2Vhcl") and its body.
// bush(prefix, name, b) reads a bushing and ends the reading when it returns below 0 (the
// subframe kind), or counts a failure and goes on (the rigid kind, which names every faulty
// bushing at once). 0, or -1 at the first failure that ends it (the getters name the key).
template <class tRec, class tBush>
int DoubleWishbone_ReadWishbones(tInfo *inf, tRec *m, tDWSideRead sr[2], const char *lowMount,
                                 tBush bush)
{
    const char *LR[2] = {"L", "R"};
    const std::string lowF = std::string("F2") + lowMount, lowR = std::string("R2") + lowMount;
    for (int up = 0; up < 2; up++)
        for (int s = 0; s < 2; s++) {
            const std::string w = std::string(up ? "WishUpp" : "WishLow") + LR[s];
            auto &h = MBSFrame_Half(m, s);
            if (bush(w, up ? "F2Vhcl" : lowF.c_str(), up ? &h.BushWishUppF : &h.BushWishLowF) < 0 ||
                bush(w, up ? "R2Vhcl" : lowR.c_str(), up ? &h.BushWishUppR : &h.BushWishLowR) < 0)
                return -1;
            if (MBSFrame_ReadBody(inf, w, up ? &sr[s].WishUpp : &sr[s].WishLow) < 0) return -1;
        }
    return 0;
}

// What both kinds read after the steering rack, in this order: each tie rod ("SteerRod?": its
// bushing "2StrRack" and body), the bar's body "StabiBar" into bar, its link joints
// ("StabiBar?.Joint2StLink.pos"), each stabilizer link ("StabiLink?": bushing "2WC" and body),
// the switch "StabiLink.BushFrcOnWC" (default 1) and the dampers' and the springs' bodies; bush
// as above. 0, or -1 at the first failure that ends it.
template <class tRec, class tBush>
int DoubleWishbone_ReadRodsToSprings(tInfo *inf, tRec *m, tDWSideRead sr[2], tBdy *bar, tBush bush)
{
    const char *LR[2] = {"L", "R"};
    for (int s = 0; s < 2; s++) {
        const std::string r = std::string("SteerRod") + LR[s];
        if (bush(r, "2StrRack", &MBSFrame_Half(m, s).BushStrRod) < 0) return -1;
        if (MBSFrame_ReadBody(inf, r, &sr[s].Rod) < 0) return -1;
    }
    if (MBSFrame_ReadBody(inf, "StabiBar", bar) < 0) return -1;
    for (int s = 0; s < 2; s++)
        if (MBSFrame_ReadPt(inf, std::string("StabiBar") + LR[s] + ".Joint2StLink.pos",
                            sr[s].P.SL) < 0)
            return -1;
    for (int s = 0; s < 2; s++) {
        const std::string l = std::string("StabiLink") + LR[s];
        if (bush(l, "2WC", &MBSFrame_Half(m, s).BushStLink) < 0) return -1;
        if (MBSFrame_ReadBody(inf, l, &sr[s].Link) < 0) return -1;
    }
    m->StLinkBushFrcOnWC = static_cast<int>(iGetLongOpt(inf, "StabiLink.BushFrcOnWC", 1));
    // The dampers' and springs' bodies only lend their shares to the carriers' mass check.
    for (int s = 0; s < 2; s++)
        if (MBSFrame_ReadBody(inf, std::string("Damper") + LR[s], &sr[s].Damper, true) < 0)
            return -1;
    for (int s = 0; s < 2; s++)
        if (MBSFrame_ReadBody(inf, std::string("Spring") + LR[s], &sr[s].Spring, true) < 0)
            return -1;
    return 0;
}

// Side s's tie rod, wishbones, stabilizer bar half and link checked for length
// (MBSFrame_CheckLinks),
// and what else needs two points (MBSFrame_CheckLines): the carrier's steering axis between its
// ball joints and its steering arm from each of them to the tie rod's joint, each wishbone's
// arms from its bushings to its ball joint, and the side's force lines
// (MBSFrame_CheckSideForceLines); for this kind and the one on a subframe. lowMount names where
// the lower wishbone's bushings and the bar's joints sit ("Vhcl": "WishLow?.BushF2Vhcl.pos",
// "Vehicle.Joint2StBar?.pos"; "Sub": "...BushF2Sub.pos", "Subframe.Joint2StBar?.pos"): 0, or -1
// (counted).
template <class tHalf>
int DoubleWishbone_CheckLinks(tInfo *inf, const tHalf &h, const tDWSideRead &sr, int s,
                              const std::string &lowMount)
{
    const std::string L = s == 0 ? "L" : "R";
    const std::string barTable = lowMount == "Sub" ? "Subframe" : "Vehicle";
    const std::string jl = "Carrier" + L + ".Joint2WishLow.pos",
                      ju = "Carrier" + L + ".Joint2WishUpp.pos",
                      js = "Carrier" + L + ".Joint2StrRod.pos",
                      lf = "WishLow" + L + ".BushF2" + lowMount + ".pos",
                      lr = "WishLow" + L + ".BushR2" + lowMount + ".pos",
                      uf = "WishUpp" + L + ".BushF2Vhcl.pos",
                      ur = "WishUpp" + L + ".BushR2Vhcl.pos",
                      sl = "StabiBar" + L + ".Joint2StLink.pos";
    const tDWPts &p = sr.P;
    const tMBSLinkEnds links[] = {
        {"SteerRod" + L, js, "SteerRod" + L + ".Bush2StrRack.pos", p.JS, h.BushStrRod.pos},
        {"WishLow" + L, lf, lr, h.BushWishLowF.pos, h.BushWishLowR.pos},
        {"WishUpp" + L, uf, ur, h.BushWishUppF.pos, h.BushWishUppR.pos},
        {"StabiBar" + L, barTable + ".Joint2StBar" + L + ".pos", sl, p.SB, p.SL},
        {"StabiLink" + L, sl, "StabiLink" + L + ".Bush2WC.pos", p.SL, h.BushStLink.pos}};
    if (MBSFrame_CheckLinks(inf, "DoubleWishbone", links, 5) < 0) return -1;
    if (MBSFrame_CheckCarrierArms(inf, "DoubleWishbone",
                                  {"Carrier" + L, jl, ju, js, p.JL, p.JU, p.JS}) < 0)
        return -1;
    const tMBSLinkEnds lines[] = {
        {"the front arm of wishbone 'WishLow" + L + "'", lf, jl, h.BushWishLowF.pos, p.JL},
        {"the rear arm of wishbone 'WishLow" + L + "'", lr, jl, h.BushWishLowR.pos, p.JL},
        {"the front arm of wishbone 'WishUpp" + L + "'", uf, ju, h.BushWishUppF.pos, p.JU},
        {"the rear arm of wishbone 'WishUpp" + L + "'", ur, ju, h.BushWishUppR.pos, p.JU}};
    const int rc = MBSFrame_CheckLines(inf, "DoubleWishbone", lines, 4);
    return MBSFrame_CheckSideForceLines(inf, "DoubleWishbone", s, p.SpringLow, p.SpringUpp,
                                        p.DampLow, p.DampUpp) < 0
               ? -1
               : rc;
}

// One side's carrier, wishbones, tie rod and stabilizer link at their centres of mass with their
// joint vectors and markers (each the point minus the carrying body's centre), for this kind and
// the one on a subframe (h names its members alike); lowF and lowR are the lower wishbone's
// markers of its front and rear mount, on the body or on the subframe.
template <class tHalf>
void DoubleWishbone_PlaceLinks(tHalf &h, const tDWSideRead &sr, tMBSMarker &lowF,
                               tMBSMarker &lowR)
{
    auto copy = [](double out[3], const double a[3]) {
        for (int i = 0; i < 3; i++) out[i] = a[i];
    };
    auto mid = [](double out[3], const double a[3], const double b[3]) {
        for (int i = 0; i < 3; i++) out[i] = 0.5 * (a[i] + b[i]);
    };
    auto diff = [](double out[3], const double a[3], const double b[3]) {
        for (int i = 0; i < 3; i++) out[i] = a[i] - b[i];
    };
    const tDWPts &p = sr.P;
    const double *LF = h.BushWishLowF.pos, *LR = h.BushWishLowR.pos;
    const double *UF = h.BushWishUppF.pos, *UR = h.BushWishUppR.pos;
    const double *BS = h.BushStrRod.pos, *BK = h.BushStLink.pos;

    double cr[3], wl[3], wu[3], rod[3], link[3], bm[3];
    cr[0] = p.W[0];
    cr[1] = 0.5 * (0.5 * (p.JU[1] + p.JL[1]) + p.W[1]);
    cr[2] = p.W[2];
    mid(bm, LF, LR);
    mid(wl, bm, p.JL);
    mid(bm, UF, UR);
    mid(wu, bm, p.JU);
    mid(rod, BS, p.JS);
    mid(link, p.SL, BK);

    h.WC.Bdy = sr.Carrier;
    copy(h.WC.Bdy.pos, cr);
    copy(h.WC.Vhcl2Carrier, cr);
    diff(h.WC.Carrier2Wheel, p.W, cr);
    diff(h.WC.Carrier2WishLow, p.JL, cr);
    diff(h.WC.Carrier2WishUpp, p.JU, cr);
    diff(h.WC.Carrier2StrRod, p.JS, cr);
    diff(h.WC.Carrier2StLink.rel, BK, cr);
    diff(h.WC.Carrier2Spring.rel, p.SpringLow, cr);
    diff(h.WC.Carrier2Damper.rel, p.DampLow, cr);

    h.WishLow.Bdy = sr.WishLow;
    copy(h.WishLow.Bdy.pos, wl);
    diff(h.WishLow.WishLow2Carrier, p.JL, wl);
    diff(lowF.rel, LF, wl);
    diff(lowR.rel, LR, wl);
    diff(h.WishLow.WishLow2StLink.rel, BK, wl);
    diff(h.WishLow.WishLow2Spring.rel, p.SpringLow, wl);
    diff(h.WishLow.WishLow2Damper.rel, p.DampLow, wl);

    h.WishUpp.Bdy = sr.WishUpp;
    copy(h.WishUpp.Bdy.pos, wu);
    diff(h.WishUpp.Wishbn2Carrier, p.JU, wu);
    diff(h.WishUpp.Wishbn2VhclF.rel, UF, wu);
    diff(h.WishUpp.Wishbn2VhclR.rel, UR, wu);

    h.StrRod.Bdy = sr.Rod;
    copy(h.StrRod.Bdy.pos, rod);
    diff(h.StrRod.StrRod2Carrier, p.JS, rod);
    diff(h.StrRod.StrRod2StrRack.rel, BS, rod);

    h.StbLink.Bdy = sr.Link;
    copy(h.StbLink.Bdy.pos, link);
    diff(h.StbLink.StLink2StBar, p.SL, link);
    diff(h.StbLink.StLink2Carrier.rel, BK, link);
}

// The carrier the vehicle should have for one side of a double-wishbone axle (this kind's or
// the one on a subframe: h names its members alike): the carrier, the link in full, the tie rod
// and both wishbones by their inclination, damper and spring by how near their lower point lies
// to the lower ball joint (JL, JU, JS the ball joints and the rod joint; damper and spring at the
// midpoints of their lines); inertia about the carrier's centre of mass.
template <class tHalf>
tBdy DoubleWishbone_LumpedCarrier(const tHalf &h, const double JL[3], const double JU[3],
                                  const double JS[3], const double dampLow[3],
                                  const double springLow[3], const tBdy &damper,
                                  const tBdy &spring)
{
    auto dist = [](const double a[3], const double b[3]) {
        double d[3];
        for (int i = 0; i < 3; i++) d[i] = a[i] - b[i];
        return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    };
    auto mid = [](double out[3], const double a[3], const double b[3]) {
        for (int i = 0; i < 3; i++) out[i] = 0.5 * (a[i] + b[i]);
    };
    tBdy out = h.WC.Bdy;
    Bdy_Add(&out, &h.StbLink.Bdy);
    auto incl = [](const double from[3], const double to[3]) {
        double d[3];
        for (int i = 0; i < 3; i++) d[i] = to[i] - from[i];
        const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        return Calc_MassDistribFacForAngle(l > 0 ? std::asin(d[2] / l) : 0.0);
    };
    auto near = [&](const double low[3]) {
        const double reach = dist(h.BushWishLowF.pos, JL);
        const double f = reach > 0 ? 1.0 - dist(low, JL) / reach : 0.0;
        return std::clamp(f, 0.0, 1.0);
    };
    double bm[3];
    Bdy_AddRed(&out, &h.StrRod.Bdy, incl(JS, h.BushStrRod.pos));
    mid(bm, h.BushWishLowF.pos, h.BushWishLowR.pos);
    Bdy_AddRed(&out, &h.WishLow.Bdy, incl(JL, bm));
    mid(bm, h.BushWishUppF.pos, h.BushWishUppR.pos);
    Bdy_AddRed(&out, &h.WishUpp.Bdy, incl(JU, bm));
    Bdy_AddRed(&out, &damper, near(dampLow));
    Bdy_AddRed(&out, &spring, near(springLow));
    // The lumped inertia is about its centre of mass; taken to the carrier's centre by the
    // parallel-axis rule, which adds m d^2 (a shift towards the centre of mass would subtract
    // it and can give a negative inertia).
    double d[3];
    for (int i = 0; i < 3; i++) d[i] = h.WC.Vhcl2Carrier[i] - out.pos[i];
    const double mass = out.mass, dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) out.I[i][j] += mass * ((i == j ? dd : 0.0) - d[i] * d[j]);
    for (int i = 0; i < 3; i++) out.pos[i] = h.WC.Vhcl2Carrier[i];
    return out;
}

// The axle's geometry as this kind places it, for another kind of the same axle: (the axle's
// file; in m the wheel bodies with the reference point added and the plungers' rim radii) =>
// m's sides, rack, bushings, markers and switches, each side's bar mount and link joint (its
// StbBar.Vhcl2StabiBar and StBar2StLink) with the half bar at the mount, and each side's lumped
// carrier with its wheel; -1 after a logged error naming the file's key. m's bushings are
// owned by the caller afterwards.
int DoubleWishbone_ReadGeometry(tInfo *inf, tSuspDW *m, tBdy lumped[2]);
