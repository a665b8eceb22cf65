// The McPherson axle kind's set-up pieces that stand apart from its equations and from the
// frame the multibody axles share (Susp_KnC_MBSFrame.h): the hardpoints of one side, the body
// reference points, joint and marker vectors made from them, the damper's body frame, the lumped
// carrier of the mass check and the animation message. Used by Susp_KnC_McPherson.cpp at test-run start; nothing here runs per
// cycle.
#pragma once

#include "core/dict/DataDict.h"
#include "core/num/Bdy.h"
#include "core/num/MData.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/SuspKnCRecords.h"
#include "vehicle/records/SuspMcPhersonRecords.h"
#include "vehicle/susp/SuspMBS_Utils.h"
#include "vehicle/susp/Susp_FrcEl.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Susp_KnC_MBSFrame.h"

#include <cmath>
#include <cstdio>

struct tInfo;

// The hardpoints of one side, vehicle input frame [m]. The right side reads its own keys.
struct tMcPhersonPts {
    double Wheel[3];      // wheel centre (with RefPointInputSystem)
    double BallJoint[3];  // carrier to lower wishbone, "Carrier?.Joint2Wish.pos"
    double RodJoint[3];   // carrier to steering rod, "Carrier?.Joint2StrRod.pos"
    double SpringUpp[3];  // spring on the damper, "SpringFrc?_Upp.pos"
    double SpringLow[3];  // spring on the carrier, "SpringFrc?_Low.pos"
    double DampUpp[3];    // damper force on the damper body, "DamperFrc?_Upp.pos"
    double DampLow[3];    // damper force on the carrier, "DamperFrc?_Low.pos"
    double TopMount[3];   // top-mount bushing position
    double WishF[3];      // front wishbone bushing position
    double WishR[3];      // rear wishbone bushing position
    double RodRack[3];    // steering rod's rack bushing position
    double BarJoint[3];   // stabiliser half's joint on the vehicle, "Vehicle.Joint2StBar?.pos"
    double BarLink[3];    // bar end to the link, "StabiBar?.Joint2StLink.pos"
    double LinkWC[3];     // link's carrier bushing position
};

// Design reference points of the bodies of one side and the vectors between them; at the design
// position every body's axes are the vehicle's (the damper slides without turning on the
// carrier; TrDamp2Bdy gives its axis to the equations).
struct tMcPhersonSideGeo {
    double CarrierRef[3];      // carrier: wheel centre x, z; y midway to the ball joint
    double DamperRef[3];       // damper: midpoint of its two force points
    double WishRef[3];         // wishbone: midway between ball joint and bushing midpoint
    double RodRef[3];          // steering rod: midway between its two ends
    double LinkRef[3];         // stabiliser link: midway between its two ends
    double DampAxis[3];        // unit vector from the damper's lower to its upper force point
    double TrDamp2Bdy[3][3];   // damper body axes in vehicle axes (columns e_b, axis, e_a)
    double Lever;              // stabiliser lever: bar joint x minus bar end x [m]
    // joint vectors [m]
    double StrRod2Carrier[3];  // carrier rod point - rod reference
    double Wishbn2Carrier[3];  // ball joint - wishbone reference
    double Carrier2Wheel[3];   // wheel centre - carrier reference
    double Carrier2Wishbn[3];  // ball joint - carrier reference
    double Carrier2StrRod[3];  // rod point - carrier reference
    double Carrier2Damper[3];  // damper reference - carrier reference
    double StBar2StLink[3];    // bar end - bar joint
    double StLink2StBar[3];    // bar end - link reference
    // marker vectors in their body's axes [m]
    double Carrier2StLink[3];  // link bushing on the carrier
    double SpringFrc2WC[3];    // spring's lower point on the carrier
    double DampFrc2WC[3];      // damper's lower point on the carrier
    double Damp2Vhcl[3];       // top-mount bushing on the damper
    double SpringFrc2Damp[3];  // spring's upper point on the damper
    double DampFrc2Damp[3];    // damper's upper point on the damper
    double Wishbn2VhclF[3];    // front bushing on the wishbone
    double Wishbn2VhclR[3];    // rear bushing on the wishbone
    double StrRod2StrRack[3];  // rack bushing on the rod
    double StLink2Carrier[3];  // carrier bushing on the link
};

// The damper's body frame of axis u (unit): columns e_b, u, e_a with e_a = x cross u and
// e_b = u cross e_a, both normalised. -1 (frame untouched) for an axis along x, where it has no
// direction to take.
int McPherson_Damper_TrDamp2BdyCalc(const double u[3], double Tr[3][3]);
// One side's geometry from its points. -1 for a damper whose force points coincide or whose
// axis lies along x.
int McPherson_SideGeo(const tMcPhersonPts *p, tMcPhersonSideGeo *g);
// Rack reference: midpoint of the two rack bushing positions.
void McPherson_RackRef(const tMcPhersonPts *l, const tMcPhersonPts *r, double ref[3]);

// The bodies one side lumps onto its carrier for the mass check.
struct tMcPhersonSideBodies {
    tBdy Carrier; // pos: CarrierRef
    tBdy Damper;  // pos: DamperRef
    tBdy Wish;    // pos: WishRef
    tBdy Rod;     // pos: RodRef
    tBdy Link;    // pos: LinkRef
};
// The carrier with the link in full and the damper, rod and wishbone in the share their
// inclination gives; out's inertia about the carrier's reference point, its pos that point.
void McPherson_LumpedCarrier(const tMcPhersonSideBodies *b, const tMcPhersonPts *p,
                             const tMcPhersonSideGeo *g, tBdy *out);
// 1 when mass or a diagonal inertia of lumped differs from the vehicle's carrier by more than
// 0.1 kg or 0.01 kg m^2, else 0.
int McPherson_MassDiffers(const tBdy *lumped, const tBdy *vehicleCarrier);

// The struts of a McPherson-type record (halves L and R with Damp and StbBar) between its
// kinematics and its equations: spring and damper lines (the buffer acts along the damper),
// the stabilizer levers' vertical travel disp, the element forces (from the interface records
// in the run; before it the vehicle's elements have no forces yet, so the spring and the
// stabilizer are asked at these lengths and damper and buffer keep what they had) and the
// force vectors.
template <class tRec>
void McPherson_StrutForces(tRec *m, const tSuspKnC_IF *L, const tSuspKnC_IF *R, double disp[2])
{
    decltype(&m->L) hs[2] = {&m->L, &m->R};
    const tSuspKnC_IF *sif[2] = {L, R};
    double arm[2];
    for (int s = 0; s < 2; s++) {
        tMcPhDamper &d = hs[s]->Damp;
        MBSFrame_ForceLine(hs[s]->WC.SpringFrc2WC, d.SpringFrc2Damp, &d.lSpring, d.eSpring);
        MBSFrame_ForceLine(hs[s]->WC.DampFrc2WC, d.DampFrc2Damp, &d.lDamp, d.eDamp);
        d.lBuf = d.lDamp;
        disp[s] = hs[s]->StbBar.Lever * std::sin(hs[s]->StbBar.r_y);
        arm[s] = hs[s]->StbBar.Lever * std::cos(hs[s]->StbBar.r_y);
    }
    if (SimCore.State == SCState_Simulate) {
        for (int s = 0; s < 2; s++) {
            tMcPhDamper &d = hs[s]->Damp;
            d.FrcSpring = -sif[s]->FrcSpring;
            d.FrcDamp = -sif[s]->FrcDamp;
            d.FrcBuf = -sif[s]->FrcBuf;
        }
        m->Trq_y = arm[0] * L->FrcStabi;
    } else {
        double fL = 0, fR = 0;
        Susp_FrcSpring_Calc(m->SuspNo, m->SuspNo + 1, m->L.Damp.lSpring, m->R.Damp.lSpring, 0,
                            &fL, &fR);
        m->L.Damp.FrcSpring = -fL;
        m->R.Damp.FrcSpring = -fR;
        double sL = 0, sR = 0;
        Susp_FrcStabi_Calc(m->SuspNo, disp[0], disp[1], 0, &sL, &sR);
        m->Trq_y = arm[0] * sL;
    }
    for (int s = 0; s < 2; s++) {
        tMcPhDamper &d = hs[s]->Damp;
        for (int i = 0; i < 3; i++) {
            d.FrcSpring_0[i] = d.FrcSpring * d.eSpring[i];
            d.FrcDampBuf_0[i] = (d.FrcDamp + d.FrcBuf) * d.eDamp[i];
        }
    }
}

// Values per point of a McPherson-type axle's kinematic map: the kinematic vector, then the
// angles and displacements of the front and the rear lower-wishbone bushing.
constexpr int McPherson_nKinVal = 22;
constexpr int McPherson_KinVal_rF = 10, McPherson_KinVal_rR = 13, McPherson_KinVal_tF = 16,
              McPherson_KinVal_tR = 19;

// A bushing of the sub-step with the markers of its two ends.
struct tMcPhersonBushRef {
    tBushing *b;
    const tMBSMarker *e1;
    const tMBSMarker *e2;
};

// One integration step of size h (0 in the static solves) of a McPherson-type axle on the
// multibody frame (the rigidly mounted kind and the one on a subframe), the outputs of the
// interface records on the last one. K names the record (tRec), its generated kinematics
// (Kin) and dynamics (Dyn) and its K::nBush bushings in the order of the sub-step (Bushes).
template <class K>
void McPherson_CalcStep(typename K::tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last)
{
    MBSFrame_TakeLoads(m, L, R);
    tSuspKnC_IF *sif[2] = {L, R};
    // Both rods hang on one rack: the left record carries its travel.
    m->StrRack.t_y = L->qSteer;
    m->StrRack.v_y = L->qpSteer;
    m->StrRack.a_y = L->qppSteer;

    K::Kin(m);

    double disp[2];
    McPherson_StrutForces(m, L, R, disp);
    for (int s = 0; s < 2; s++) Plunger_Calc(&m->Plung[s], &m->Side[s].Wheel2Plung);
    tMcPhersonBushRef bl[K::nBush];
    K::Bushes(m, bl);
    for (const tMcPhersonBushRef &b : bl) Bushing_Calc(b.b, b.e1, b.e2, h);

    K::Dyn(m, h);

    MBSFrame_Advance<K>(m, h);

    if (!last) return;
    for (int s = 0; s < 2; s++) {
        const tMBSSide &sd = m->Side[s];
        const auto &hf = MBSFrame_Half(m, s);
        double *Kin = sif[s]->Kin;
        for (int i = 0; i < 3; i++) Kin[SuspKin_tx + i] = sd.t_0[i] - sd.Wheel.pos[i];
        MBSFrame_WheelAngles(sd.Tr2Fr0, Kin + SuspKin_rx);
        Kin[SuspKin_lSpring] = hf.Damp.lSpring;
        Kin[SuspKin_lDamp] = hf.Damp.lDamp;
        Kin[SuspKin_lBuf] = hf.Damp.lBuf;
        Kin[SuspKin_lStabi] = disp[s];
        m->Side[s].tz_RefWheel2WishLow = sd.t_0[2] - hf.BushWishF.pos[2];
    }
}

// A side's map values of a McPherson-type half h: its kinematic vector, then its two
// lower-wishbone bushings.
template <class tHalf>
void McPherson_StoreKin(tMData *t, int i, int j, const tSuspKnC_IF *sif, const tHalf &h)
{
    Save_KinVec2MData(t, i, j, sif);
    for (int k = 0; k < 3; k++) {
        MData3DSetVal(t, i, j, 0, McPherson_KinVal_rF + k, h.BushWishF.r[k]);
        MData3DSetVal(t, i, j, 0, McPherson_KinVal_rR + k, h.BushWishR.r[k]);
        MData3DSetVal(t, i, j, 0, McPherson_KinVal_tF + k, h.BushWishF.t[k]);
        MData3DSetVal(t, i, j, 0, McPherson_KinVal_tR + k, h.BushWishR.t[k]);
    }
}

// Parasitic stiffness of a half's two lower-wishbone bushings along the compression: from the
// map's bushing states (fromMap) or the bushings' own.
template <class tHalf>
double McPherson_Parasitic(tHalf &h, const double *val, const double *dval, int fromMap)
{
    constexpr int rF = McPherson_KinVal_rF, rR = McPherson_KinVal_rR;
    constexpr int tF = McPherson_KinVal_tF, tR = McPherson_KinVal_tR;
    double f = 0;
    f += Bushing_Calc_TrqSecSpring(&h.BushWishF, fromMap, val + rF, dval + rF);
    f += Bushing_Calc_TrqSecSpring(&h.BushWishR, fromMap, val + rR, dval + rR);
    f += Bushing_Calc_FrcSecSpring(&h.BushWishF, fromMap, val + tF, dval + tF);
    f += Bushing_Calc_FrcSecSpring(&h.BushWishR, fromMap, val + tR, dval + tR);
    return f;
}

// What the shared multibody frame asks of a McPherson-type kind (the rigidly mounted one and
// the one on a subframe). D, the kind's own traits derived from this, adds nQ, Name, its
// bushings (nBush, Bushes), LogParams and DeclQuants; tR is its record, the function
// parameters its generated equations (tMBSGeneratedEqs).
template <class D, class tR, void (*KinOf)(tR *), void (*DynOf)(tR *, double, double),
          int (*JacobiOf)(tR *), int (*AccelFiniteOf)(const tR *),
          void (*EnergyOf)(const tR *, double (*)(const tBushing *), double[3])>
struct tMcPhersonTraits
    : tMBSGeneratedEqs<tR, KinOf, DynOf, JacobiOf, AccelFiniteOf, EnergyOf> {
    using tRec = tR;
    static constexpr int nKinVal = McPherson_nKinVal;
    static constexpr const char *MsgName = "mcpherson";
    static constexpr const char *StatName = "mcpherson";
    static void Step(tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last)
    {
        McPherson_CalcStep<D>(m, L, R, h, last);
    }
    static void StoreKin(tMData *t, int i, int j, const tSuspKnC_IF *sif, const tRec *m, int s)
    {
        McPherson_StoreKin(t, i, j, sif, MBSFrame_Half(m, s));
    }
    static double Parasitic(tRec *m, int s, const double *val, const double *dval, int fromMap)
    {
        return McPherson_Parasitic(MBSFrame_Half(m, s), val, dval, fromMap);
    }
};

// A McPherson-type half h's bodies with their reference points (sr its side's reading, g its
// geometry, barHalf the stabilizer half), the joint vectors and the markers on its bodies; the
// markers on the vehicle or the subframe are the kind's.
template <class tHalf, class tRead>
void McPherson_PlaceBodies(tHalf &h, const tRead &sr, const tMcPhersonSideGeo &g,
                           const tBdy &barHalf)
{
    const auto put = [](double dst[3], const double src[3]) {
        for (int i = 0; i < 3; i++) dst[i] = src[i];
    };
    h.WC.Bdy = sr.B.Carrier;
    put(h.WC.Bdy.pos, g.CarrierRef);
    put(h.WC.Vhcl2Carrier, g.CarrierRef);
    put(h.WC.Carrier2Wheel, g.Carrier2Wheel);
    put(h.WC.Carrier2Wishbn, g.Carrier2Wishbn);
    put(h.WC.Carrier2StrRod, g.Carrier2StrRod);
    put(h.WC.Carrier2Damper, g.Carrier2Damper);
    put(h.WC.Carrier2StLink.rel, g.Carrier2StLink);
    put(h.WC.SpringFrc2WC.rel, g.SpringFrc2WC);
    put(h.WC.DampFrc2WC.rel, g.DampFrc2WC);

    h.Damp.Bdy = sr.B.Damper;
    put(h.Damp.Bdy.pos, g.DamperRef);
    for (int r = 0; r < 3; r++) put(h.Damp.TrDamp2Bdy[r], g.TrDamp2Bdy[r]);
    put(h.Damp.Damp2Vhcl.rel, g.Damp2Vhcl);
    put(h.Damp.SpringFrc2Damp.rel, g.SpringFrc2Damp);
    put(h.Damp.DampFrc2Damp.rel, g.DampFrc2Damp);

    h.Wshb.Bdy = sr.B.Wish;
    put(h.Wshb.Bdy.pos, g.WishRef);
    put(h.Wshb.Wishbn2Carrier, g.Wishbn2Carrier);

    h.StrRod.Bdy = sr.B.Rod;
    put(h.StrRod.Bdy.pos, g.RodRef);
    put(h.StrRod.StrRod2Carrier, g.StrRod2Carrier);
    put(h.StrRod.StrRod2StrRack.rel, g.StrRod2StrRack);

    h.StbBar.Bdy = barHalf;
    put(h.StbBar.Bdy.pos, sr.P.BarJoint);
    put(h.StbBar.StBar2StLink, g.StBar2StLink);
    h.StbBar.Lever = g.Lever;

    h.StbLink.Bdy = sr.B.Link;
    put(h.StbLink.Bdy.pos, g.LinkRef);
    put(h.StbLink.StLink2StBar, g.StLink2StBar);
    put(h.StbLink.StLink2Carrier.rel, g.StLink2Carrier);
}

// Size and id of the animation message.
constexpr int McPherson_AnimMsgSize = 316;
constexpr int McPherson_AnimMsgId = 40;
// One side's 39 values of the message: eleven points relative to the wheel's design position,
// then the front and the rear wishbone bushing frame angles.
struct tMcPhersonAnimSide {
    double v[39];
};
// The message bytes (big-endian): id, wheel index, the left then the right side.
void McPherson_AnimMsgEncode(unsigned char out[McPherson_AnimMsgSize], int wheelIndex,
                             const tMcPhersonAnimSide *left, const tMcPhersonAnimSide *right);

// What one side reads beside its bushings: its points, its bodies and its wheel angles.
struct tMcPhersonSideRead {
    tMcPhersonPts P;
    tMcPhersonSideBodies B;
    double StaticCamber; // [rad], negated on the left
    double StaticToe;    // [rad], negated on the left
};
// The five bushings of one side that the file names.
struct tMcPhersonBushes {
    tBushing *Top, *WishF, *WishR, *StrRod, *StLink;
};
// The axle's bushings, points and bodies, key by key in the file's order (the force-coupled
// kind reads the same file): 0, or -1 at the first failing read (reported by the reader).
int McPherson_ReadAxle(tInfo *inf, tMcPhersonBushes bu[2], tMcPhersonSideRead sr[2], tBdy *rack,
                       tBdy *bar);
// Its parts that the kind on a subframe reads alike: the carriers with their wheel angles, the
// strut bodies and force points and the lower wishbones (ReadStruts); the steering rods, the
// stabilizer bar, its link points and links, then the points the bushings give and the links'
// lengths checked (ReadRodsAndBar; barTable the body the bar's joints sit on, whose key names
// them: "Vehicle" or "Subframe"). 0, or -1 at the first failing read.
int McPherson_ReadStruts(tInfo *inf, tMcPhersonBushes bu[2], tMcPhersonSideRead sr[2]);
int McPherson_ReadRodsAndBar(tInfo *inf, tMcPhersonBushes bu[2], tMcPhersonSideRead sr[2],
                             tBdy *bar, const char *barTable = "Vehicle");
// The steering rods, lower wishbones, stabilizer bar halves and links of both sides (P left,
// right) checked for length (MBSFrame_CheckLinks), and what else needs two points
// (MBSFrame_CheckLines): each carrier's steering axis (ball joint to top mount) and steering
// arms (from each to the rod's joint, MBSFrame_CheckCarrierArms), each wishbone's arms (ball
// joint to each bushing) and the force lines, for this kind and the one on a subframe (barTable
// as above): 0, or -1 (counted).
int McPherson_CheckLinks(tInfo *inf, const tMcPhersonPts P[2], const char *barTable = "Vehicle");
// The stabilizer bar split into two halves: half mass and diagonal inertia each, the products
// of inertia whole.
tBdy McPherson_HalfBar(const tBdy &bar);

struct tDDefault;
// Declares a multibody kind's quantities in def under the kind's prefix P (start-up only): a
// vector as "<pre>.<name>x", "y" and "z"; angles as "<pre>.<name>.<axis>" for each axis in axes;
// a bushing's under "<pre>.", the prefix set back to P afterwards. The McPherson and the
// double-wishbone kinds declare theirs with it.
struct tMcPhersonQuants {
    tDDefault *def;
    const char *P;
    void Vec(const char *pre, const char *name, const char *unit, double *v) const;
    void Rot(const char *pre, const char *name, const char *unit, double *v,
             const char *axes) const;
    void Bush(const char *pre, const char *name, tBushing *b) const;
    // A body's angles, their rates and accelerations as "r<rot>", "rv<rot>" and "ra<rot>" (rot
    // "_zyx", "_zx" ...) about axes.
    void Rots(const char *pre, const char *rot, double *r, double *rv, double *ra,
              const char *axes) const;
    // A body's motion: its position, speed and acceleration as the vectors "t", "v" and "a",
    // then its rotations as Rots.
    void Motion(const char *pre, double *t, double *v, double *a, const char *rot, double *r,
                double *rv, double *ra, const char *axes) const;
};

// ---- the kind ----

struct tSuspKnC_CfgIF;
struct tSuspKnC_IF;
struct tLinMap2D;

// Where the animation message goes: the vehicle layer above sets it at start-up (its
// SimCore_Anim_PublishMsg); NULL publishes nothing (-1).
extern int (*McPherson_AnimPublish)(int id, const void *data, int len);

// (axle's parameters, left side's configuration) => the model at its start equilibrium with
// its maps, NULL after a logged error.
tSuspMBS *McPherson_New(tInfo *inf, tSuspKnC_CfgIF *cfg);
// One cycle for both sides: 0, or -1 when the static solve failed.
int McPherson_Calc(tSuspMBS *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double dt);
// The sub-step of size h (0: the static solves) and, on the last one, the outputs.
void McPherson_Calc_Step(tSuspMBS *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last);
// Compliance map of load index iLoad (Fx, Fy, Mx, My, Mz) on the left (leftLoaded 1) or the
// right side: the loaded side's own map and the other side's. 0 or -1 (logged).
int McPherson_GetComX(tSuspMBS *m, tLinMap2D **own, tLinMap2D **opp, int iLoad, int leftLoaded);
// Frees what exists of m and m itself; NULL does nothing.
void McPherson_Delete(tSuspMBS *m);
// The animation message of the axle's design geometry. The publisher's result.
int McPherson_CreateAnimMsg(tSuspMBS *m);
// The side's 39 message values from the model.
void McPherson_AnimSide(const tSuspMBS *m, int side, tMcPhersonAnimSide *out);

// The rows a McPherson kind adds to the parameter log's tables of joint vectors and force
// markers, in the middle of the rows every McPherson kind has: the joints before the carriers
// (jHead) and after them (jMounts: rack and bar on the body, or the subframe's box and bar
// mounts), the markers before the top mounts (mHead), after them (mMounts: the wishbones' body
// points) and after the struts' markers (mWish: the wishbones' ends on the body).
struct tMcPhersonLogRows {
    tMBSLogPart<tMBSLogVec> jHead, jMounts;
    tMBSLogPart<tMBSLogMarker> mHead, mMounts, mWish;
};

// The parameter log's tables of joint vectors and force markers of a McPherson axle's halves L
// and R (every McPherson kind names these members alike) with the kind's rows x.
template <class tRec, class tHalf>
void McPherson_LogTables(const tRec *m, const tHalf &L, const tHalf &R, const tMcPhersonLogRows &x)
{
    const tMBSLogVec carriers[] = {
        {"Vhcl2CarrierL:   ", L.WC.Vhcl2Carrier}, {"Vhcl2CarrierR:   ", R.WC.Vhcl2Carrier}};
    const tMBSLogVec joints[] = {
        {"StrRod2CarrierL: ", L.StrRod.StrRod2Carrier}, {"StrRod2CarrierR: ", R.StrRod.StrRod2Carrier},
        {"Wishbn2CarrierL: ", L.Wshb.Wishbn2Carrier},   {"Wishbn2CarrierR: ", R.Wshb.Wishbn2Carrier},
        {"Carrier2WheelL:  ", L.WC.Carrier2Wheel},      {"Carrier2WheelR:  ", R.WC.Carrier2Wheel},
        {"Carrier2WishbnL: ", L.WC.Carrier2Wishbn},     {"Carrier2WishbnR: ", R.WC.Carrier2Wishbn},
        {"Carrier2StrRodL: ", L.WC.Carrier2StrRod},     {"Carrier2StrRodR: ", R.WC.Carrier2StrRod},
        {"Carrier2DamperL: ", L.WC.Carrier2Damper},     {"Carrier2DamperR: ", R.WC.Carrier2Damper},
        {"StBar2StLinkL:   ", L.StbBar.StBar2StLink},   {"StBar2StLinkR:   ", R.StbBar.StBar2StLink},
        {"StLink2StBarL:   ", L.StbLink.StLink2StBar},  {"StLink2StBarR:   ", R.StbLink.StLink2StBar},
    };
    MBSLog_Joints({x.jHead, carriers, x.jMounts, joints});
    const tMBSLogMarker tops[] = {
        {"Vhcl2DampL:      ", &L.Vhcl2Damp}, {"Vhcl2DampR:      ", &R.Vhcl2Damp}};
    const tMBSLogMarker struts[] = {
        {"Carrier2StLinkL: ", &L.WC.Carrier2StLink},    {"Carrier2StLinkR: ", &R.WC.Carrier2StLink},
        {"Wheel2PlungL:    ", &m->Side[0].Wheel2Plung}, {"Wheel2PlungR:    ", &m->Side[1].Wheel2Plung},
        {"DampL2Vhcl:      ", &L.Damp.Damp2Vhcl},       {"DampR2Vhcl:      ", &R.Damp.Damp2Vhcl},
    };
    const tMBSLogMarker marks[] = {
        {"StrRack2StrRodL: ", &L.StrRack2StrRod},         {"StrRack2StrRodR: ", &R.StrRack2StrRod},
        {"StrRod2StrRackL: ", &L.StrRod.StrRod2StrRack},  {"StrRod2StrRackR: ", &R.StrRod.StrRod2StrRack},
        {"StLink2CarrierL: ", &L.StbLink.StLink2Carrier}, {"StLink2CarrierR: ", &R.StbLink.StLink2Carrier},
        {"SpringFrc2DampL: ", &L.Damp.SpringFrc2Damp},    {"SpringFrc2DampR: ", &R.Damp.SpringFrc2Damp},
        {"DampFrc2DampL:   ", &L.Damp.DampFrc2Damp},      {"DampFrc2DampR:   ", &R.Damp.DampFrc2Damp},
        {"SpringFrc2WCL:   ", &L.WC.SpringFrc2WC},        {"SpringFrc2WCR:   ", &R.WC.SpringFrc2WC},
        {"DampFrc2WCL:     ", &L.WC.DampFrc2WC},          {"DampFrc2WCR:     ", &R.WC.DampFrc2WC},
    };
    MBSLog_Markers({x.mHead, tops, x.mMounts, struts, x.mWish, marks});
}

// The title and the bodies of a rigidly mounted McPherson axle's printed model (the rigid and
// the force-coupled kinds): wheels, carriers, dampers, wishbones, rack, rods, bar halves, links.
template <class tRec, class tHalf>
void McPherson_LogBodies(const tRec *m, const tHalf &L, const tHalf &R)
{
    const tMBSLogBody bodies[] = {
        {&m->Side[0].Wheel, "Wheel L"},  {&m->Side[1].Wheel, "Wheel R"},
        {&L.WC.Bdy, "Carrier L"},        {&R.WC.Bdy, "Carrier R"},
        {&L.Damp.Bdy, "Damper L"},       {&R.Damp.Bdy, "Damper R"},
        {&L.Wshb.Bdy, "Wishbone L"},     {&R.Wshb.Bdy, "Wishbone R"},
        {&m->StrRack.Bdy, "SteerRack"},  {&L.StrRod.Bdy, "SteerRod L"},
        {&R.StrRod.Bdy, "SteerRod R"},   {&L.StbBar.Bdy, "StabiBar L"},
        {&R.StbBar.Bdy, "StabiBar R"},   {&L.StbLink.Bdy, "StabiLink L"},
        {&R.StbLink.Bdy, "StabiLink R"},
    };
    MBSLog_Bodies("McPherson", bodies, MBSLog_N(bodies));
}

// The same for a rigidly mounted McPherson axle (the rigid and the force-coupled kinds): the
// rack and the bar halves' joints barL, barR on the body, the wishbones' points on it.
template <class tRec, class tHalf>
void McPherson_LogJointsAndMarkers(const tRec *m, const tHalf &L, const tHalf &R,
                                   const double *barL, const double *barR)
{
    const tMBSLogVec mounts[] = {{"Vhcl2StrRack:    ", m->StrRack.Vhcl2StrRack},
                                 {"Vhcl2StabiBarL:  ", barL},
                                 {"Vhcl2StabiBarR:  ", barR}};
    const tMBSLogMarker wishPts[] = {
        {"Vhcl2WishFL:     ", &L.Vhcl2WishF}, {"Vhcl2WishFR:     ", &R.Vhcl2WishF},
        {"Vhcl2WishRL:     ", &L.Vhcl2WishR}, {"Vhcl2WishRR:     ", &R.Vhcl2WishR},
    };
    const tMBSLogMarker wishEnds[] = {
        {"Wishbn2VhclFL:   ", &L.Wshb.Wishbn2VhclF}, {"Wishbn2VhclRL:   ", &L.Wshb.Wishbn2VhclR},
        {"Wishbn2VhclFR:   ", &R.Wshb.Wishbn2VhclF}, {"Wishbn2VhclRR:   ", &R.Wshb.Wishbn2VhclR},
    };
    McPherson_LogTables(m, L, R, {{}, mounts, {}, wishPts, wishEnds});
}

// Each side's lumped carrier (its carrier with the shares of strut, wishbone, rod and link)
// with its wheel against the vehicle's carrier with that wheel, and its log line; the kinds'
// halves L and R name their bodies alike, sr[s].P are the side's points.
template <class tRec, class tRead>
void McPherson_CheckCarriers(const tRec *m, const char *kind, const tBdy *const wc[2],
                             const tRead sr[2], const tMcPhersonSideGeo geo[2])
{
    for (int s = 0; s < 2; s++) {
        const auto &h = MBSFrame_Half(m, s);
        tMcPhersonSideBodies lb = {h.WC.Bdy, h.Damp.Bdy, h.Wshb.Bdy, h.StrRod.Bdy, h.StbLink.Bdy};
        tBdy lumped;
        McPherson_LumpedCarrier(&lb, &sr[s].P, &geo[s], &lumped);
        MBSFrame_CheckCarrierMass(kind, m->SuspNo + s, MBSFrame_WithWheel(lumped, m->Side[s].Wheel),
                                  m->Side[s].Wheel, wc[s]);
        MBSFrame_LogCarrier(s, lumped);
    }
}

// One side's 39 message values of a McPherson-type half h whose wheel's design centre is W:
// eleven design points relative to it (rack the rack's reference point, bar the bar half's
// joint), then the front and the rear wishbone bushing frame angles.
template <class tHalf>
void McPherson_AnimSideOf(const tHalf &h, const double W[3], const double rack[3],
                          const double bar[3], tMcPhersonAnimSide *out)
{
    const double *ref = h.WC.Vhcl2Carrier;
    const double *at[6] = {h.BushTop.pos, h.BushWishF.pos, h.BushWishR.pos, rack, bar,
                           h.BushStrRod.pos};
    double pts[11][3];
    for (int p = 0; p < 6; p++)
        for (int i = 0; i < 3; i++) pts[p][i] = at[p][i];
    for (int i = 0; i < 3; i++) {
        pts[6][i] = ref[i] + h.WC.DampFrc2WC.rel[i];
        pts[7][i] = ref[i] + h.WC.Carrier2Wishbn[i];
        pts[8][i] = ref[i] + h.WC.Carrier2StrRod[i];
        pts[9][i] = h.BushStLink.pos[i];
        pts[10][i] = bar[i] + h.StbBar.StBar2StLink[i];
    }
    int k = 0;
    for (auto &p : pts)
        for (int i = 0; i < 3; i++) out->v[k++] = p[i] - W[i];
    MBSFrame_FrameAngles(h.BushWishF.TrFrBush2Bdy, out->v + 33);
    MBSFrame_FrameAngles(h.BushWishR.TrFrBush2Bdy, out->v + 36);
}

// The animation message of axle suspNo from its two sides, handed to publish (NULL publishes
// nothing: -1). The publisher's result.
int McPherson_PublishAnim(int suspNo, const tMcPhersonAnimSide *left,
                          const tMcPhersonAnimSide *right,
                          int (*publish)(int id, const void *data, int len));

// Each side's geometry from its points (sr[s].P) of the file inf, for the kind named kind: 0,
// or -1 with the damper whose axis has no frame logged by its keys, the upper point's value and
// the file (counted).
template <class tRead>
int McPherson_SidesGeo(tInfo *inf, const char *kind, const tRead sr[2], tMcPhersonSideGeo geo[2])
{
    for (int s = 0; s < 2; s++)
        if (McPherson_SideGeo(&sr[s].P, &geo[s]) < 0) {
            // Coinciding force points (or an axis along x) leave the damper without a frame.
            const char *upp = s == 0 ? "DamperFrcL_Upp.pos" : "DamperFrcR_Upp.pos";
            iFileError(inf,
                       "%s model: the axis of body 'Damper%s' (from '%s' to '%s') lies along x "
                       "or has no length: its frame is undefined ('%s')",
                       kind, s == 0 ? "L" : "R",
                       s == 0 ? "DamperFrcL_Low.pos" : "DamperFrcR_Low.pos", upp,
                       iValueText(inf, upp));
            return -1;
        }
    return 0;
}

// The quantity frame of the McPherson and double-wishbone kinds (rigidly mounted or on a
// subframe) under the prefix of quantKind, in the dictionary's order: the sub-step rate, the
// energy, the carriers, what middle(q) declares, the rack and tie rods, what afterRods(q) adds,
// the stabilizer halves and links (their bushings named linkBush), what beforePlung(q) adds,
// the plungers, and the wheels' heights above the wishbones when the start option selects the
// kind named select.
template <class tRec, class tMiddle, class tAfterRods, class tBeforePlung>
void McPherson_DeclFrame(tRec *m, const char *quantKind, const char *select, const char *linkBush,
                         tMiddle middle, tAfterRods afterRods, tBeforePlung beforePlung)
{
    char P[128];
    DeclQuants_Pre(P, sizeof P, quantKind, m->SuspNo);
    tDDefault *def = DDefaultCreate("%s", P);
    if (def == nullptr) return;
    const auto place = DDictPlace_None;
    char n[160];
    const tMcPhersonQuants q{def, P};
    DDefInt(def, "OSRate", "", &m->OSRate.OSRate, place);
    MBSFrame_DeclEnergy(def, &m->Energy);
    const char *LR[2] = {"L", "R"};
    char pre[32];
    decltype(&m->L) hs[2] = {&m->L, &m->R};
    for (int s = 0; s < 2; s++) {
        auto &h = *hs[s];
        snprintf(pre, sizeof pre, "WC%s", LR[s]);
        q.Motion(pre, h.WC.t, h.WC.v, h.WC.a, "_zxy", h.WC.r_zxy, h.WC.rv_zxy, h.WC.ra_zxy, "xyz");
    }
    middle(q);
    DDefDouble4(def, "StrRack.t_y", "m", &m->StrRack.t_y, place);
    DDefDouble4(def, "StrRack.v_y", "m/s", &m->StrRack.v_y, place);
    DDefDouble4(def, "StrRack.a_y", "m/s^2", &m->StrRack.a_y, place);
    for (int s = 0; s < 2; s++) {
        auto &h = *hs[s];
        snprintf(pre, sizeof pre, "StrRod%s", LR[s]);
        q.Bush(pre, "2StrRack", &h.BushStrRod);
        q.Rots(pre, "_zx", h.StrRod.r_zx, h.StrRod.rv_zx, h.StrRod.ra_zx, "xz");
    }
    afterRods(q);
    DDefDouble4(def, "StabiBar.Trq_y", "Nm", &m->Trq_y, place);
    for (int s = 0; s < 2; s++) {
        auto &h = *hs[s];
        const struct {
            const char *name, *unit;
            double *v;
        } bar[] = {{"r_y", "rad", &h.StbBar.r_y},
                   {"rv_y", "rad/s", &h.StbBar.rv_y},
                   {"ra_y", "rad/s^2", &h.StbBar.ra_y}};
        for (const auto &b : bar) {
            snprintf(n, sizeof n, "StbBar%s.%s", LR[s], b.name);
            DDefDouble4(def, n, b.unit, b.v, place);
        }
    }
    for (int s = 0; s < 2; s++) {
        auto &h = *hs[s];
        snprintf(pre, sizeof pre, "StbLink%s", LR[s]);
        q.Bush(pre, linkBush, &h.BushStLink);
        q.Rots(pre, "_yx", h.StbLink.r_yx, h.StbLink.rv_yx, h.StbLink.ra_yx, "xy");
    }
    beforePlung(q);
    DDefDouble4(def, "PlungL.Frc2Wheel", "N", &m->Plung[0].Frc, place);
    DDefDouble4(def, "PlungR.Frc2Wheel", "N", &m->Plung[1].Frc, place);
    if (SimCore_AddQuantsSelected(select)) {
        DDefDouble4(def, "tz_RefWheel2WishLowL", "m", &m->Side[0].tz_RefWheel2WishLow, place);
        DDefDouble4(def, "tz_RefWheel2WishLowR", "m", &m->Side[1].tz_RefWheel2WishLow, place);
    }
    DDefaultDelete(def);
}

// The quantities of a steered kind on a subframe (the McPherson and double-wishbone ones): the
// subframe's mount and steering-box bushings and its motion, under "Subfrm."; the steering box's
// motion under "StrBox.".
template <class tRec>
void McPherson_DeclSubframe(const tMcPhersonQuants &q, tRec *m)
{
    q.Bush("Subfrm", "FL2Vhcl", &m->L.BushSubF);
    q.Bush("Subfrm", "RL2Vhcl", &m->L.BushSubR);
    q.Bush("Subfrm", "FR2Vhcl", &m->R.BushSubF);
    q.Bush("Subfrm", "RR2Vhcl", &m->R.BushSubR);
    q.Bush("Subfrm", "L2StrBox", &m->L.BushStrBox);
    q.Bush("Subfrm", "R2StrBox", &m->R.BushStrBox);
    q.Motion("Subfrm", m->Subfrm.t, m->Subfrm.v, m->Subfrm.a, "_zyx", m->Subfrm.r_zyx,
             m->Subfrm.rv_zyx, m->Subfrm.ra_zyx, "xyz");
}
template <class tRec>
void McPherson_DeclSteerBox(const tMcPhersonQuants &q, tRec *m)
{
    q.Motion("StrBox", m->StrBox.t, m->StrBox.v, m->StrBox.a, "_zx", m->StrBox.r_zx,
             m->StrBox.rv_zx, m->StrBox.ra_zx, "xz");
}

// Declares a McPherson-type axle's quantities (the rigidly mounted kind and the one on a
// subframe) on the frame above: after the carriers the struts and the wishbones (their
// bushings named wishF and wishR) and what afterWish(q) adds, what afterRods(q) adds after the
// rods, the links' bushings "2WC" and the top mounts before the plungers.
template <class tRec, class tAfterWish, class tAfterRods>
void McPherson_DeclQuants(tRec *m, const char *quantKind, const char *select, const char *wishF,
                          const char *wishR, tAfterWish afterWish, tAfterRods afterRods)
{
    const auto strutsAndWishbones = [&](const tMcPhersonQuants &q) {
        char n[160], pre[32];
        const char *LR[2] = {"L", "R"};
        decltype(&m->L) hs[2] = {&m->L, &m->R};
        for (int s = 0; s < 2; s++) {
            auto &h = *hs[s];
            const char *units[3] = {"m", "m/s", "m/s^2"};
            double *v[3] = {&h.Damp.t, &h.Damp.v, &h.Damp.a};
            const char *names[3] = {"t", "v", "a"};
            for (int k = 0; k < 3; k++) {
                snprintf(n, sizeof n, "Damp%s.%s", LR[s], names[k]);
                DDefDouble4(q.def, n, units[k], v[k], DDictPlace_None);
            }
        }
        for (int s = 0; s < 2; s++) {
            auto &h = *hs[s];
            snprintf(pre, sizeof pre, "Wshb%s", LR[s]);
            q.Bush(pre, wishF, &h.BushWishF);
            q.Bush(pre, wishR, &h.BushWishR);
            q.Rots(pre, "_zyx", h.Wshb.r_zyx, h.Wshb.rv_zyx, h.Wshb.ra_zyx, "xyz");
        }
        afterWish(q);
    };
    const auto topMounts = [m](const tMcPhersonQuants &q) {
        q.Bush("Vhcl", "2DampL", &m->L.BushTop);
        q.Bush("Vhcl", "2DampR", &m->R.BushTop);
    };
    McPherson_DeclFrame(m, quantKind, select, "2WC", strutsAndWishbones, afterRods, topMounts);
}

// The tail of New of a McPherson-type axle after its model is placed and checked: the spring
// check, the start solution (startSolve: 0 or -1), the parameter log (K::LogParams) when the
// start option asks for it, the lumped carriers against the vehicle's, the maps' range limited
// to the linkage's reach, the kinematic and compliance maps, one step at the design position
// without load (the Jacobian, K::Jacobi, reads the bushing slopes and the rack of the last
// evaluation), the bench line and the quantities (K::DeclQuants). 0, or -1 after a logged error.
template <class K, class tRead, class tStartSolve>
int McPherson_StartAndMaps(typename K::tRec *m, const tSuspKnC_CfgIF *cfg, const tRead sr[2],
                           const tMcPhersonSideGeo geo[2], tStartSolve startSolve)
{
    if (MBSFrame_CheckSpringStart(m->SuspNo, K::Name) < 0) return -1;
    // Start solution: plunger heights and relaxed bushing offsets that hold q = 0.
    if (startSolve() < 0) return -1;
    if (AppStartInfo.PrintModel) K::LogParams(m);

    const tBdy *wc[2] = {cfg->WCBdy, cfg->WCBdyOpp};
    // The lumped carriers take the bodies where the model has them.
    McPherson_CheckCarriers(m, K::Name, wc, sr, geo);

    MBSFrame_LimitToReach<K>(m);
    if (MBSFrame_KinMapsSteer<K>(m) < 0) return -1;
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
