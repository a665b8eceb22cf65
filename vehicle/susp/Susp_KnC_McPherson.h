// The McPherson axle kind's set-up pieces that stand apart from its equations and from the
// frame the multibody axles share (Susp_KnC_MBSFrame.h): the hardpoints of one side, the body
// reference points, joint and marker vectors made from them, the damper's body frame, the lumped
// carrier of the mass check and the animation message. Used by Susp_KnC_McPherson.cpp at test-run start; nothing here runs per
// cycle.
#pragma once

#include "core/num/Bdy.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/SuspMcPhersonRecords.h"
#include "vehicle/susp/Susp_FrcEl.h"
#include "vehicle/susp/Susp_KnC_MBSFrame.h"

#include <cmath>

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
// The steering rods, lower wishbones and stabilizer links of both sides (P left, right) checked
// for length (MBSFrame_CheckLinks), for this kind and the one on a subframe: 0, or -1 (counted).
int McPherson_CheckLinks(tInfo *inf, const tMcPhersonPts P[2]);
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

// The parameter log's tables of joint vectors and force markers of a McPherson axle's halves L
// and R (the rigidly mounted and the force-coupled kinds name their members alike); barL, barR
// the stabiliser halves' joints on the vehicle.
template <class tRec, class tHalf>
void McPherson_LogJointsAndMarkers(const tRec *m, const tHalf &L, const tHalf &R,
                                   const double *barL, const double *barR)
{
    const auto logVec = [](const char *label, const double v[3]) {
        Log("%s %12g %12g %12g m\n", label, v[0], v[1], v[2]);
    };
    Log("\n---- CoG to Joints: -------------------------------\n");
    const struct {
        const char *label;
        const double *v;
    } joints[] = {
        {"Vhcl2CarrierL:   ", L.WC.Vhcl2Carrier},     {"Vhcl2CarrierR:   ", R.WC.Vhcl2Carrier},
        {"Vhcl2StrRack:    ", m->StrRack.Vhcl2StrRack}, {"Vhcl2StabiBarL:  ", barL},
        {"Vhcl2StabiBarR:  ", barR}, {"StrRod2CarrierL: ", L.StrRod.StrRod2Carrier},
        {"StrRod2CarrierR: ", R.StrRod.StrRod2Carrier}, {"Wishbn2CarrierL: ", L.Wshb.Wishbn2Carrier},
        {"Wishbn2CarrierR: ", R.Wshb.Wishbn2Carrier}, {"Carrier2WheelL:  ", L.WC.Carrier2Wheel},
        {"Carrier2WheelR:  ", R.WC.Carrier2Wheel},    {"Carrier2WishbnL: ", L.WC.Carrier2Wishbn},
        {"Carrier2WishbnR: ", R.WC.Carrier2Wishbn},   {"Carrier2StrRodL: ", L.WC.Carrier2StrRod},
        {"Carrier2StrRodR: ", R.WC.Carrier2StrRod},   {"Carrier2DamperL: ", L.WC.Carrier2Damper},
        {"Carrier2DamperR: ", R.WC.Carrier2Damper},   {"StBar2StLinkL:   ", L.StbBar.StBar2StLink},
        {"StBar2StLinkR:   ", R.StbBar.StBar2StLink}, {"StLink2StBarL:   ", L.StbLink.StLink2StBar},
        {"StLink2StBarR:   ", R.StbLink.StLink2StBar},
    };
    for (const auto &j : joints) logVec(j.label, j.v);
    Log("\n---- CoG to Forces (xtof): ------------------------\n");
    const struct {
        const char *label;
        const tMBSMarker *mk;
    } marks[] = {
        {"Vhcl2DampL:      ", &L.Vhcl2Damp},         {"Vhcl2DampR:      ", &R.Vhcl2Damp},
        {"Vhcl2WishFL:     ", &L.Vhcl2WishF},        {"Vhcl2WishFR:     ", &R.Vhcl2WishF},
        {"Vhcl2WishRL:     ", &L.Vhcl2WishR},        {"Vhcl2WishRR:     ", &R.Vhcl2WishR},
        {"Carrier2StLinkL: ", &L.WC.Carrier2StLink}, {"Carrier2StLinkR: ", &R.WC.Carrier2StLink},
        {"Wheel2PlungL:    ", &m->Side[0].Wheel2Plung}, {"Wheel2PlungR:    ", &m->Side[1].Wheel2Plung},
        {"DampL2Vhcl:      ", &L.Damp.Damp2Vhcl},    {"DampR2Vhcl:      ", &R.Damp.Damp2Vhcl},
        {"Wishbn2VhclFL:   ", &L.Wshb.Wishbn2VhclF}, {"Wishbn2VhclRL:   ", &L.Wshb.Wishbn2VhclR},
        {"Wishbn2VhclFR:   ", &R.Wshb.Wishbn2VhclF}, {"Wishbn2VhclRR:   ", &R.Wshb.Wishbn2VhclR},
        {"StrRack2StrRodL: ", &L.StrRack2StrRod},    {"StrRack2StrRodR: ", &R.StrRack2StrRod},
        {"StrRod2StrRackL: ", &L.StrRod.StrRod2StrRack}, {"StrRod2StrRackR: ", &R.StrRod.StrRod2StrRack},
        {"StLink2CarrierL: ", &L.StbLink.StLink2Carrier}, {"StLink2CarrierR: ", &R.StbLink.StLink2Carrier},
        {"SpringFrc2DampL: ", &L.Damp.SpringFrc2Damp}, {"SpringFrc2DampR: ", &R.Damp.SpringFrc2Damp},
        {"DampFrc2DampL:   ", &L.Damp.DampFrc2Damp}, {"DampFrc2DampR:   ", &R.Damp.DampFrc2Damp},
        {"SpringFrc2WCL:   ", &L.WC.SpringFrc2WC},   {"SpringFrc2WCR:   ", &R.WC.SpringFrc2WC},
        {"DampFrc2WCL:     ", &L.WC.DampFrc2WC},     {"DampFrc2WCR:     ", &R.WC.DampFrc2WC},
    };
    for (const auto &k : marks) logVec(k.label, k.mk->rel);
}

// Each side's lumped carrier (its carrier with the shares of strut, wishbone, rod and link)
// with its wheel against the vehicle's carrier with that wheel, and its log line; the kinds'
// halves L and R name their bodies alike, sr[s].P are the side's points.
template <class tRec, class tRead>
void McPherson_CheckCarriers(const tRec *m, const char *kind, const tBdy *const wc[2],
                             const tRead sr[2], const tMcPhersonSideGeo geo[2])
{
    for (int s = 0; s < 2; s++) {
        const auto &h = s == 0 ? m->L : m->R;
        tMcPhersonSideBodies lb = {h.WC.Bdy, h.Damp.Bdy, h.Wshb.Bdy, h.StrRod.Bdy, h.StbLink.Bdy};
        tBdy lumped;
        McPherson_LumpedCarrier(&lb, &sr[s].P, &geo[s], &lumped);
        MBSFrame_CheckCarrierMass(kind, m->SuspNo + s, MBSFrame_WithWheel(lumped, m->Side[s].Wheel),
                                  m->Side[s].Wheel, wc[s]);
        MBSFrame_LogCarrier(s, lumped);
    }
}
