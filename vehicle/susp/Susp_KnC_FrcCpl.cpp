// Kinematics kind "McPherson_FrcCpl" (class 54): the McPherson strut axle coupled to the body by
// forces. The body's motion at the attachment frame drives the axle's body-side points; the
// carriers and the stabilizer bar are free bodies held by bushings; the axle returns the load of
// its bushings on the body. New reads the McPherson file, makes the design position the start
// equilibrium and builds the maps through the shared multibody frame; Calc answers from the maps
// (dt 0, StartSim), a static solve or the sub-steps. Calc allocates nothing.
#include "vehicle/susp/Susp_KnC_FrcCpl.h"

#include "core/num/Vec3.h"

#include "core/dict/DataDict.h"
#include "core/num/Solver.h"
#include "core/num/Sp.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "vehicle/generated/McPherson_FrcCpl_LEIF_MS_IF.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/SuspMBS_Utils.h"
#include "vehicle/susp/Susp_FrcEl.h"
#include "vehicle/susp/Susp_Internal.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Susp_KnC_FrcCplCycle.h"
#include "vehicle/susp/Susp_KnC_MBSFrame.h"
#include "vehicle/susp/Susp_KnC_McPherson.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// This name goes into the log texts and the registration, so the three uses cannot drift apart;
// the string in tKind::Name is a separate literal and has to be kept equal by hand.
constexpr const char *Kind = "McPherson_FrcCpl";
constexpr const char *Topology = "McPherson";
constexpr int nQ = McPhFrcCpl_nQ;
using tRec = tSuspMcPhFrcCpl;

// The interface's attachment-frame block has the layout of a body motion.
static_assert(offsetof(decltype(tSuspKnC_IF::FrcCpl.AF), Frc_1) == sizeof(tMBSMotion));

// Reads the body's motion out of the interface by copying the leading bytes of its
// attachment-frame block. That is valid only while the motion ends exactly where Frc_1 begins,
// which the assertion above checks at compile time. The result is a copy, so later writes to the
// interface do not reach it.
tMBSMotion afOf(const tSuspKnC_IF *sif)
{
    tMBSMotion mo;
    memcpy(&mo, &sif->FrcCpl.AF, sizeof mo);
    return mo;
}

// Declared ahead of its body because tKind takes the function as a template argument.
void calcStep(tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last, int index);

// What the shared multibody frame asks of this kind.
struct tKind : tFrcCplKind<tRec, nQ, McPhFc_nChan, McPhFc_qWCL_t, McPhFc_qWCR_t, McPhFc_qWCL_r, McPhFc_qWCR_r, calcStep,
                           McPherson_FrcCpl_AccelFinite> {
    static constexpr const char *Name = "McPherson_FrcCpl";
    static constexpr const char *MsgName = "mcpherson";
    static void StoreKin(tMData *t, int i, int j, const tSuspKnC_IF *sif, const tRec *m, int s);
    static double Parasitic(tRec *m, int s, const double *val, const double *dval, int fromMap);
};

// Rz(rz) Rx(rx) Ry(ry) of the angles (rx, ry, rz), and back.
void rotZXY(double R[3][3], const double a[3])
{
    const double cx = std::cos(a[0]), sx = std::sin(a[0]), cy = std::cos(a[1]),
                 sy = std::sin(a[1]), cz = std::cos(a[2]), sz = std::sin(a[2]);
    // The lower row and the middle column depend on few angles, and anglesZXY reads only those:
    // the sine of rx stands alone in [2][1]. For the angles (0, 0, pi/2) the rows become (0, -1,
    // 0), (1, 0, 0) and (0, 0, 1), a quarter turn about z.
    const double T[3][3] = {{cz * cy - sz * sx * sy, -sz * cx, cz * sy + sz * sx * cy},
                            {sz * cy + cz * sx * sy, cz * cx, sz * sy - cz * sx * cy},
                            {-cx * sy, sx, cx * cy}};
    memcpy(R, T, sizeof T);
}
void anglesZXY(const double R[3][3], double a[3])
{
    // The arcsine keeps rx between -pi/2 and pi/2. There the cosine of rx is a common positive
    // factor of both arguments in each atan2 below and cancels. With rx near a quarter turn that
    // factor goes to zero and ry and rz can no longer be told apart.
    a[0] = std::asin(R[2][1]);
    a[1] = std::atan2(-R[2][0], R[2][2]);
    a[2] = std::atan2(-R[0][1], R[1][1]);
}

// The twelve bushings with their two ends: the end whose body carries the axes first.
using tBushRef = tFrcCplBushRef;
void bushRefs(tRec *m, tBushRef out[12])
{
    // Each group of two holds the left bushing at the even index and the right one at the odd
    // index. bodyLoad selects by these positions (8 and 9 the rods, 10 and 11 the links), and
    // Parasitic steps through the groups, so a change of the order here has to be carried into
    // both.
    for (int s = 0; s < 2; s++) {
        tMcPhFcHalf &h = FrcCpl_Half(m, s);
        out[0 + s] = {&h.BushWishF, &h.Wshb.Wishbn2VhclF, &h.Vhcl2WishF};
        out[2 + s] = {&h.BushWishR, &h.Wshb.Wishbn2VhclR, &h.Vhcl2WishR};
        out[4 + s] = {&h.BushStBar, &h.StbBar.StBar2Vhcl, &h.Vhcl2StBar};
        out[6 + s] = {&h.BushTop, &h.Damp.Damp2Vhcl, &h.Vhcl2Damp};
        out[8 + s] = {&h.BushStrRod, &h.StrRod.StrRod2StrRack, &h.StrRack2StrRod};
        out[10 + s] = {&h.BushStLink, &h.StbLink.StLink2Carrier, &h.WC.Carrier2StLink};
    }
}

// ---- the sub-step ----

void stabiLever(tRec *m, int s)
{
    // Works on the lever and its rate as the last kinematics left them, so calcStep calls it after
    // each kinematics evaluation whose bar deflection it needs.
    FrcCpl_StabiLever(&m->Stabi[s], &m->StabiDisp[s], &m->StabiArm[s], &FrcCpl_Half(m, s).StbBar);
}

// The load of the bushings that hold the axle on the body: force and torque about the body
// frame's origin, body axes; then the same at the reference point, on the main interface.
void bodyLoad(tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R)
{
    tBushRef br[12];
    bushRefs(m, br);
    double load[6] = {0, 0, 0, 0, 0, 0};
    // With CompatMode_VK12 set, the two rod bushings are left out of the body's load altogether,
    // and DisableFrc2SteerRack then has no effect, since the loop skips the rods before it is
    // looked at.
    const bool rods = m->CompatMode_VK12 == 0;
    for (int k = 0; k < 12; k++) {
        const bool rod = k == 8 || k == 9;
        if (k >= 10 || (rod && !rods)) continue; // the links hold carrier and bar, not the body
        FrcCpl_AddBushLoad(load, br[k].b, br[k].e2, &m->AF, m->RefPointInputSystem);
        // The rod's full load is added first and its lateral share taken out again here, so the
        // body still gets the rod's other force components and its bushing torque.
        if (rod && m->DisableFrc2SteerRack != 0)
            FrcCpl_RackGuidance(load, br[k].b, br[k].e2, &m->AF, m->RefPointInputSystem);
    }
    // The rack is no bushing partner of the body in the table, so its inertia force and weight
    // enter separately, whatever the two switches for the rods say.
    FrcCpl_AddRackLoad(load, &m->StrRack, &m->AF, m->RefPointInputSystem);
    FrcCpl_PutBodyLoad(m, L, R, load);
}

// Force-element points and axes in the body frame for the vehicle's elements.
void elementAxes(tRec *m, tSuspKnC_IF *sif, int s, const double eSpring[3], const double eDamp[3])
{
    const tMcPhFcHalf &h = FrcCpl_Half(m, s);
    double pS[3], pD[3];
    // The points are those of the damper body's markers in the inertial frame, taken from the last
    // kinematics. They are turned into body coordinates here, while the two axes go through in
    // whatever frame the caller supplies; both callers supply inertial axes.
    FrcCpl_ToBody(pS, &m->AF, m->RefPointInputSystem, h.Damp.SpringFrc2Damp.t_0);
    FrcCpl_ToBody(pD, &m->AF, m->RefPointInputSystem, h.Damp.DampFrc2Damp.t_0);
    FrcCpl_ElementAxes(sif, m->RefPointInputSystem, eSpring, eDamp, pS, pD);
}

// The sides' outputs from the multibody state of the last kinematics.
void outputsFromState(tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R)
{
    tSuspKnC_IF *sif[2] = {L, R};
    const double(*T)[3] = m->AF.Tr2Fr0;
    for (int s = 0; s < 2; s++) {
        tMcPhFcHalf &h = FrcCpl_Half(m, s);
        const tMBSSide &sd = m->Side[s];
        tSuspKnC_IF *o = sif[s];
        // The wheel's pose and motion are written in every case, but its rates against the body
        // only when the body's motion is valid. The same flag steers the element rates below.
        FrcCpl_WheelOutputs(o, &sd, &h.Wheel, &m->AF, m->AFValid);
        FrcCpl_ElementOutputs(o, h.Damp.lSpring, h.Damp.lDamp, h.Damp.lBuf, m->StabiDisp[s],
                              m->SpringRate[s], m->DampRate[s],
                              m->Stabi[s].AngRate * m->StabiArm[s], m->AFValid);
        // The height of the wheel centre over the front wishbone mount is measured along the
        // body's own z axis, the third column of T, so that a rolled or pitched body does not
        // change it. For d = (0.1, 0, 0.2) and a level body it is 0.2.
        if (m->AFValid) {
            double d[3], e[3];
            for (int i = 0; i < 3; i++) {
                e[i] = T[i][2];
                d[i] = sd.t_0[i] - h.Vhcl2WishF.t_0[i];
            }
            m->Side[s].tz_RefWheel2WishLow = d[0] * e[0] + d[1] * e[1] + d[2] * e[2];
        } else {
            // Without a valid body motion the mount's design height serves as the base, and the
            // difference is taken along the global z axis.
            m->Side[s].tz_RefWheel2WishLow = sd.t_0[2] - h.BushWishF.pos[2];
        }
        elementAxes(m, o, s, h.Damp.eSpring, h.Damp.eDamp);
    }
}

void calcStep(tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last, int index)
{
    tSuspKnC_IF *sif[2] = {L, R};
    // The order of the sub-step is fixed by what feeds what: body and rack motion, kinematics,
    // element lengths, element forces, tires and bushings, then the equations of motion and the
    // integration.
    FrcCpl_StepStart(m, L, R, h, index);
    // Both rods hang on one rack: the main record carries its travel.
    FrcCpl_RackTravel(&m->StrRack, L, h, index);

    // Gives the positions and velocities of all markers used below; the spring and damper lengths,
    // the bar levers and the bushing deflections would otherwise belong to the previous state.
    Susp_McPherson_FrcCpl_LEIF_MS_Kin_Calc(m);

    for (int s = 0; s < 2; s++) {
        tMcPhFcHalf &hf = FrcCpl_Half(m, s);
        tMcPhDamper &d = hf.Damp;
        // Length, rate and axis of the spring follow from the positions and velocities of its two
        // end markers, one on the damper body and one on the carrier. The axis is used below to
        // turn the scalar force into a vector.
        Calc_GenFrcElem(&d.lSpring, &m->SpringRate[s], d.eSpring, d.SpringFrc2Damp.t_0,
                        hf.WC.SpringFrc2WC.t_0, d.SpringFrc2Damp.v_0, hf.WC.SpringFrc2WC.v_0);
        Calc_GenFrcElem(&d.lDamp, &m->DampRate[s], d.eDamp, d.DampFrc2Damp.t_0,
                        hf.WC.DampFrc2WC.t_0, d.DampFrc2Damp.v_0, hf.WC.DampFrc2WC.v_0);
        d.lBuf = d.lDamp; // the buffer acts along the damper
        stabiLever(m, s);
    }
    const double lSpring[2] = {m->L.Damp.lSpring, m->R.Damp.lSpring};
    double fSpring[2];
    // Both springs and the bar are asked for in one call because their forces are evaluated for
    // the axle as a whole. Only the left lever arm is passed, and one torque for the bar comes
    // back. The result tells whether the damper and buffer forces of the interface may be taken
    // over.
    const int run = FrcCpl_SpringAndBar(m->SuspNo, L, R, lSpring, m->StabiDisp, m->StabiArm[0],
                                        m->CalcMode == SuspMBS_CalcStat,
                                        fSpring, &m->Trq_y);
    for (int s = 0; s < 2; s++) {
        tMcPhDamper &d = FrcCpl_Half(m, s).Damp;
        // The multibody equations take the force with the opposite sign to the vehicle's. A spring
        // force of 4000 N becomes -4000 here, and with the axis (0, 0, 1) the vector below is (0,
        // 0, -4000).
        d.FrcSpring = -fSpring[s];
        // Outside the run the damper and buffer forces in the record keep the values they had;
        // only the spring force is renewed.
        if (run) {
            d.FrcDamp = -sif[s]->FrcDamp;
            d.FrcBuf = -sif[s]->FrcBuf;
        }
    }
    for (int s = 0; s < 2; s++) {
        tMcPhDamper &d = FrcCpl_Half(m, s).Damp;
        for (int i = 0; i < 3; i++) {
            d.FrcSpring_0[i] = d.FrcSpring * d.eSpring[i];
            // Damper and buffer share one axis, so their scalars are summed before they are turned
            // into inertial components.
            d.FrcDampBuf_0[i] = (d.FrcDamp + d.FrcBuf) * d.eDamp[i];
        }
    }
    FrcCpl_StepTires<tKind>(m, L, R, index);
    tBushRef br[12];
    bushRefs(m, br);
    // Deflections and loads of all twelve bushings are renewed from the two ends of each, so this
    // has to stand after the kinematics and before the equations of motion that use the loads.
    for (const tBushRef &b : br) Bushing_Calc_omega(b.b, b.e1, b.e2, h);
    // The Jacobian is not rebuilt in each sub-step but only when it is due; between these times
    // the integration goes on with the one held in the record. The tires' lateral part is put in
    // after the rebuild, which would otherwise overwrite it.
    if (FrcCpl_JacobiDue(m, h, index)) {
        Susp_McPherson_FrcCpl_LEIF_MS_Jacobi_Calc(m);
        FrcCpl_TireLatJacobian<tKind>(m, L, R);
    }
    // Sets up the equations of motion from the loads gathered above; the advance that follows uses
    // its results to move the coordinates by h.
    Susp_McPherson_FrcCpl_LEIF_MS_Dyn_Calc(m, h, m->dano, m->danoFrc);
    MBSFrame_Advance<tKind>(m, h);
    // An inner sub-step ends with the advanced coordinates. The interfaces get their outputs in
    // the last one only.
    if (!last) return;
    FrcCpl_StepEnd(m, h);
    // The advance has moved the coordinates, so markers and levers are evaluated once more;
    // without this the outputs would show the state at the start of the sub-step. No force is
    // computed anew by these two calls.
    Susp_McPherson_FrcCpl_LEIF_MS_Kin_Calc(m);
    for (int s = 0; s < 2; s++) stabiLever(m, s);
    outputsFromState(m, L, R);
    bodyLoad(m, L, R);
}

// ---- the kind for the frame ----

void tKind::StoreKin(tMData *t, int i, int j, const tSuspKnC_IF *sif, const tRec *m, int s)
{
    const tMcPhFcHalf &h = FrcCpl_Half(m, s);
    // The order has to match the groups of bushRefs, since Parasitic hands the bushing table
    // together with channel values laid out in this order.
    const tBushing *bu[6] = {&h.BushWishF, &h.BushWishR, &h.BushStBar,
                             &h.BushTop,   &h.BushStrRod, &h.BushStLink};
    FrcCpl_StoreKin<tKind>(t, i, j, sif, m, s, bu, 6, h.Damp.eSpring, h.Damp.eDamp,
                           {McPhFc_ChBush, McPhFc_ChAxes, McPhFc_ChLoad, McPhFc_ChQ,
                            McPhFc_ChTire});
}

double tKind::Parasitic(tRec *m, int s, const double *val, const double *dval, int fromMap)
{
    tBushing *table[12];
    McPhFrcCpl_BushTable(m, table);
    // Left and right alternate in the table, so table + s starts at the side's own first bushing
    // and its six lie two entries apart.
    return Bushing_Calc_Parasitic(table + s, 6, val, dval, fromMap);
}

// ---- the start solution ----

// The start unknowns into the parameters they stand for: the plungers' offsets, then the
// bushings' relaxed offsets (body axes; into the bushing axes after).
void startVarsApply(tRec *m, const double *v)
{
    // A wishbone's two bushings share their x offset, the bar mounts their y offset.
    const tFrcCplStartPart parts[] = {
        {&m->L.BushWishF, 2, 3, 4},     {&m->L.BushWishR, 2, 5, 6},
        {&m->R.BushWishF, 7, 8, 9},     {&m->R.BushWishR, 7, 10, 11},
        {&m->L.BushTop, 12, 13, 14},    {&m->R.BushTop, 15, 16, 17},
        {&m->L.BushStrRod, 18, 19, 20}, {&m->R.BushStrRod, 21, 22, 23},
        {&m->L.BushStLink, 24, 25, 26}, {&m->R.BushStLink, 27, 28, 29},
        {&m->L.BushStBar, 30, 34, 31},  {&m->R.BushStBar, 32, 34, 33},
    };
    // The vector has 35 entries: two plunger offsets and 33 bushing offsets. Twelve bushings with
    // three offsets each would need 36, and three sharings (index 2, index 7 and index 34) save
    // one each. A new index here has to fit the number of unknowns the start solver works with.
    FrcCpl_ApplyStart(m->Plung, parts, 12, v);
}

// ---- set-up ----

void setMarker(tMBSMarker &mk, const double rel[3])
{
    vec3::copy(mk.rel, rel);
}

// One side's bodies, joint vectors and markers into the record; body points are their own
// positions in the body frame.
void placeSide(tRec *m, int s, const tMcPhersonSideRead &sr, const tMcPhersonSideGeo &g,
               const tBdy &barHalf, const double rackRef[3], const double barCtr[3])
{
    tMcPhFcHalf &h = FrcCpl_Half(m, s);
    // The whole body is taken from the file data first and its position replaced afterwards; the
    // reverse order would lose the position worked out by the geometry. The other bodies below
    // follow the same pattern.
    h.WC.Bdy = sr.B.Carrier;
    vec3::copy(h.WC.Bdy.pos, g.CarrierRef);
    vec3::copy(h.WC.Vhcl2Carrier, g.CarrierRef);
    vec3::copy(h.WC.Carrier2Wheel, g.Carrier2Wheel);
    vec3::copy(h.WC.Carrier2Wishbn, g.Carrier2Wishbn);
    vec3::copy(h.WC.Carrier2StrRod, g.Carrier2StrRod);
    vec3::copy(h.WC.Carrier2Damper, g.Carrier2Damper);
    h.WC.StaticCamber = sr.StaticCamber;
    h.WC.StaticToe = sr.StaticToe;
    setMarker(h.WC.Carrier2StLink, g.Carrier2StLink);
    setMarker(h.WC.SpringFrc2WC, g.SpringFrc2WC);
    setMarker(h.WC.DampFrc2WC, g.DampFrc2WC);
    // The attachment frame sits on the global one at set-up (AF.t_0 at the reference point).
    for (int i = 0; i < 3; i++) h.WCStart[i] = g.CarrierRef[i];
    // The wheel point is the one New took over from the configured wheel body, and
    // FrcCpl_WheelFromMap later adds the map's displacement to it.
    vec3::copy(h.Wheel.Design, sr.P.Wheel);

    h.Damp.Bdy = sr.B.Damper;
    vec3::copy(h.Damp.Bdy.pos, g.DamperRef);
    memcpy(h.Damp.TrDamp2Bdy, g.TrDamp2Bdy, sizeof g.TrDamp2Bdy);
    setMarker(h.Damp.Damp2Vhcl, g.Damp2Vhcl);
    setMarker(h.Damp.SpringFrc2Damp, g.SpringFrc2Damp);
    setMarker(h.Damp.DampFrc2Damp, g.DampFrc2Damp);

    h.Wshb.Bdy = sr.B.Wish;
    vec3::copy(h.Wshb.Bdy.pos, g.WishRef);
    vec3::copy(h.Wshb.Wishbn2Carrier, g.Wishbn2Carrier);
    setMarker(h.Wshb.Wishbn2VhclF, g.Wishbn2VhclF);
    setMarker(h.Wshb.Wishbn2VhclR, g.Wishbn2VhclR);

    h.StrRod.Bdy = sr.B.Rod;
    vec3::copy(h.StrRod.Bdy.pos, g.RodRef);
    vec3::copy(h.StrRod.StrRod2Carrier, g.StrRod2Carrier);
    setMarker(h.StrRod.StrRod2StrRack, g.StrRod2StrRack);

    // Each side carries one half of the bar as a body of its own, and its reference point is moved
    // to the mount on that side.
    h.StbBar.Bdy = barHalf;
    vec3::copy(h.StbBar.Bdy.pos, sr.P.BarJoint);
    for (int i = 0; i < 3; i++) {
        // Both vectors start at the side's mount. With mounts at y = 0.3 and y = -0.3 the centre
        // lies at 0, so the first component pair gives -0.3 on the left and 0.3 on the right, and
        // both halves meet in the same point.
        h.StbBar.Joint2Ctr[i] = barCtr[i] - sr.P.BarJoint[i];
        h.StbBar.StBar2StLink[i] = sr.P.BarLink[i] - sr.P.BarJoint[i];
    }
    const double zero[3] = {0, 0, 0};
    // The half bar's reference point is the mount itself, so the marker sits at the body's origin.
    setMarker(h.StbBar.StBar2Vhcl, zero);

    h.StbLink.Bdy = sr.B.Link;
    vec3::copy(h.StbLink.Bdy.pos, g.LinkRef);
    vec3::copy(h.StbLink.StLink2StBar, g.StLink2StBar);
    setMarker(h.StbLink.StLink2Carrier, g.StLink2Carrier);

    // The body-side markers are plain positions in the body frame. The rods' inner ends are
    // different: they belong to the rack and are therefore taken relative to its reference point
    // below.
    setMarker(h.Vhcl2Damp, sr.P.TopMount);
    setMarker(h.Vhcl2WishF, sr.P.WishF);
    setMarker(h.Vhcl2WishR, sr.P.WishR);
    setMarker(h.Vhcl2StBar, sr.P.BarJoint);
    double r[3];
    for (int i = 0; i < 3; i++) r[i] = sr.P.RodRack[i] - rackRef[i];
    setMarker(h.StrRack2StrRod, r);
    // The plunger's marker lies one rim radius straight below the wheel centre, for example (0, 0,
    // -0.2) for a radius of 0.2. The radius has to be in the record already, which is why New
    // reads the tires before it places the sides.
    const double plung[3] = {0, 0, -m->Plung[s].RimRadius};
    setMarker(m->Side[s].Wheel2Plung, plung);
}

void logParams(const tRec *m)
{
    const tMcPhFcHalf &L = m->L, &R = m->R;
    McPherson_LogBodies(m, L, R);
    McPherson_LogJointsAndMarkers(m, L, R, L.Vhcl2StBar.rel, R.Vhcl2StBar.rel);
    // Ten of the twelve bushings are listed; the two bar mounts are not among them.
    const tMBSLogBush bush[] = {
        {"WishLF2Vhcl", &L.BushWishF},  {"WishRF2Vhcl", &R.BushWishF},
        {"WishLR2Vhcl", &L.BushWishR},  {"WishRR2Vhcl", &R.BushWishR},
        {"Vhcl2DampL", &L.BushTop},     {"Vhcl2DampR", &R.BushTop},
        {"StrRodL2Rack", &L.BushStrRod}, {"StrRodR2Rack", &R.BushStrRod},
        {"StLinkL2WC", &L.BushStLink},  {"StLinkR2WC", &R.BushStLink},
    };
    MBSLog_Bushes(bush, MBSLog_N(bush));
    MBSFrame_LogTires(m);
}

void declQuants(tRec *m)
{
    // Addresses inside the record are handed over, not values, so the declared quantities follow
    // what the sub-steps write. The lambda adds what is particular to this axle, and the shared
    // declaration calls it for the rest of the layout.
    const auto strutAndWishbone = [](const tFrcCplQuants &q, tMcPhFcHalf &h, int s) {
        q.SideGroup("Damp", s);
        q.Scalar("t", "m", &h.Damp.t);
        q.Scalar("v", "m/s", &h.Damp.v);
        q.Scalar("a", "m/s^2", &h.Damp.a);
        q.Wishbone("Wshb", s, &h.BushWishF, &h.BushWishR, h.Wshb);
    };
    const auto topMounts = [m](const tFrcCplQuants &q) {
        q.Group("Vhcl");
        Bushing_DeclQuants(q.def, "2DampL", &m->L.BushTop);
        Bushing_DeclQuants(q.def, "2DampR", &m->R.BushTop);
    };
    FrcCpl_DeclStrutAxle(m, Topology, Kind, strutAndWishbone, nullptr, "2WC", topMounts);
}

// ---- the cycle ----

// The sides' outputs from the maps: the carriers follow the body at the map's kinematics.
void outputsFromMaps(tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R, const double (*val)[McPhFc_nChan])
{
    tSuspKnC_IF *sif[2] = {L, R};
    const tMBSMotion &A = m->AF;
    // Only a message: the outputs below are still written.
    if (m->AFValid) LogErrF(EC_Sim, "Suspension with ForceCoupling cannot be simulated with regula falsi.");
    for (int s = 0; s < 2; s++) {
        FrcCpl_WheelFromMap(sif[s], &A, FrcCpl_Half(m, s).Wheel.Design, m->RefPointInputSystem,
                            val[s]);
        double eS[3], eD[3];
        // The map holds the axes in body coordinates, while elementAxes expects inertial ones, so
        // they are turned by the body's attitude first.
        vec3::matVec(eS, A.Tr2Fr0, val[s] + McPhFc_ChAxes);
        vec3::matVec(eD, A.Tr2Fr0, val[s] + McPhFc_ChAxes + 3);
        // Without a valid body motion the record takes the map's axes as they are, so that later
        // readers of the damper data find those of the present compression.
        if (m->AFValid == 0)
            for (int k = 0; k < 3; k++) {
                FrcCpl_Half(m, s).Damp.eSpring[k] = val[s][McPhFc_ChAxes + k];
                FrcCpl_Half(m, s).Damp.eDamp[k] = val[s][McPhFc_ChAxes + 3 + k];
            }
        elementAxes(m, sif[s], s, eS, eD);
    }
}

} // namespace

void McPhFrcCpl_AnimSide(const tSuspMcPhFrcCpl *m, int side, tMcPhersonAnimSide *out)
{
    const tMcPhFcHalf &h = FrcCpl_Half(m, side);
    // All points are sent relative to the side's wheel centre, which is subtracted in the loop
    // further down.
    const double *W = m->Side[side].Wheel.pos;
    const double *ref = h.WC.Vhcl2Carrier;
    double pts[11][3];
    vec3::copy(pts[0], h.BushTop.pos);
    vec3::copy(pts[1], h.BushWishF.pos);
    vec3::copy(pts[2], h.BushWishR.pos);
    vec3::copy(pts[3], m->StrRack.Vhcl2StrRack);
    vec3::copy(pts[4], h.Vhcl2StBar.rel);
    vec3::copy(pts[5], h.BushStrRod.pos);
    // Points given relative to the carrier's reference are shifted by its position in the body
    // frame to bring them on the same base as the mounts. The bar's link point is built from the
    // mount and the lever instead, and lands in slot 10.
    for (int i = 0; i < 3; i++) {
        pts[6][i] = ref[i] + h.WC.DampFrc2WC.rel[i];
        pts[7][i] = ref[i] + h.WC.Carrier2Wishbn[i];
        pts[8][i] = ref[i] + h.WC.Carrier2StrRod[i];
        pts[10][i] = h.Vhcl2StBar.rel[i] + h.StbBar.StBar2StLink[i];
    }
    vec3::copy(pts[9], h.BushStLink.pos);
    int k = 0;
    // Eleven points of three values fill the places 0 to 32, which is why the angles of the two
    // wishbone bushings start at 33 and 36. Another point would shift both.
    for (auto &p : pts)
        for (int i = 0; i < 3; i++) out->v[k++] = p[i] - W[i];
    MBSFrame_FrameAngles(h.BushWishF.TrFrBush2Bdy, out->v + 33);
    MBSFrame_FrameAngles(h.BushWishR.TrFrBush2Bdy, out->v + 36);
}

int McPhFrcCpl_CreateAnimMsg(const tSuspMcPhFrcCpl *m)
{
    tMcPhersonAnimSide l, r;
    McPhFrcCpl_AnimSide(m, 0, &l);
    McPhFrcCpl_AnimSide(m, 1, &r);
    int idx = Susp_No2WheelPos(m->SuspNo);
    // The class 4 units get a range of a thousand each above the plain wheel positions: position 2
    // on vehicle number 0 gives 1002, on vehicle number 1 it gives 2002.
    if (Susp_No2Class(m->SuspNo) == 4) idx += 1000 * (Susp_No2VhclNo(m->SuspNo) + 1);
    unsigned char msg[McPherson_AnimMsgSize];
    McPherson_AnimMsgEncode(msg, idx, &l, &r);
    // The publisher is a function pointer that may be unset; the result is then -1 and the encoded
    // message is dropped.
    return McPherson_AnimPublish != nullptr
               ? McPherson_AnimPublish(McPherson_AnimMsgId, msg, McPherson_AnimMsgSize)
               : -1;
}

void McPhFrcCpl_BushTable(tSuspMcPhFrcCpl *m, tBushing *table[12])
{
    FrcCpl_BushTable<12>(m, bushRefs, table);
}

void McPhFrcCpl_Calc_Step(tSuspMcPhFrcCpl *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h,
                          int last, int index)
{
    // Gives callers outside access to the sub-step, which is itself local to this unit.
    calcStep(m, L, R, h, last, index);
}

int McPhFrcCpl_Calc(tSuspMcPhFrcCpl *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double dt)
{
    tSuspKnC_IF *sif[2] = {L, R};
    const int st = SimCore.State;
    // Has to come before the maps are evaluated, because it can rewrite the compressions of both
    // sides, which are the maps' arguments.
    FrcCpl_ReadBody(&m->AF, &m->AFValid, m->ForceCoupling, m->Plung, m->RefPointInputSystem, L, R);
    double val[2][McPhFc_nChan], dC[2][McPhFc_nChan], dX[2][McPhFc_nChan];
    for (int s = 0; s < 2; s++) {
        // Both sides use the left record's steering travel, as there is one rack. dC and dX are
        // the slopes by compression and by steering; only the leading kinematic channels of each
        // go to the interface.
        Car_SpV2DEvalKin(m->Side[s].KinMap, sif[s]->qComp, L->qSteer, val[s], dC[s], dX[s]);
        memcpy(sif[s]->dqComp, dC[s], SuspKin_n * sizeof(double));
        memcpy(sif[s]->dqSteer, dX[s], SuspKin_n * sizeof(double));
    }
    // The maps answer in three cases: a model check, a call with zero time step, and the start of
    // the simulation. In the others FrcCpl_Cycle chooses between static solve and sub-steps.
    const bool mapPath = AppStartInfo.ModelCheck != 0 || dt == 0 || st == SCState_StartSim;
    double valO[2][McPhFc_nChan], dCO[2][McPhFc_nChan], dXO[2][McPhFc_nChan];
    // The second pair of maps is evaluated up to the last cycle before the run and whenever the
    // maps give the answer; valO, dCO and dXO are filled only then.
    const bool opp = st <= SCState_StartLastCycle || mapPath;
    if (opp)
        for (int s = 0; s < 2; s++) {
            // The arguments are the side's own compression and that of the other side, so the
            // slope by the second argument, dXO, is the influence of the opposite wheel. It is
            // kept in the record for the cycles that skip this block.
            Car_SpV2DEvalKin(m->KinMapOpp[s], sif[s]->qComp, sif[1 - s]->qComp, valO[s], dCO[s],
                             dXO[s]);
            memcpy(m->dqCompOpp[s], dXO[s], SuspKin_n * sizeof(double));
        }
    // In the run the slopes by the opposite compression stay those of the last cycle before it.
    for (int s = 0; s < 2; s++)
        memcpy(sif[s]->dqCompOpp, m->dqCompOpp[s], SuspKin_n * sizeof(double));
    // The bundle refers to arrays on this function's stack and is valid for the one call below
    // only.
    const tFrcCplCycle<tKind> c{val,         dC,   valO,     McPhFc_ChLoad,  McPhFc_ChQ,
                                McPhFc_ChTire, true, "mcpherson", calcStep, outputsFromMaps};
    return FrcCpl_Cycle<tKind>(m, L, R, dt, mapPath, c);
}

void McPhFrcCpl_Delete(tSuspMcPhFrcCpl *m)
{
    FrcCpl_Delete<12>(m, McPhFrcCpl_BushTable);
}

tSuspMcPhFrcCpl *McPhFrcCpl_New(tInfo *inf, tSuspKnC_CfgIF *cfg)
{
    if (inf == nullptr || cfg == nullptr) return nullptr;
    auto *m = MBSFrame_NewRecord<tRec>(Kind);
    if (m == nullptr) return nullptr;
    // Each failure after the allocation leaves through here, so a partly built record is freed
    // once and the caller gets NULL. McPhFrcCpl_Delete therefore has to cope with members that
    // were never filled.
    auto fail = [m]() -> tRec * {
        McPhFrcCpl_Delete(m);
        return nullptr;
    };
    FrcCpl_Configure(inf, cfg, m);
    cfg->Use_qSteer = 1;
    cfg->FrcElemsIncluded = 1;

    // Asked before the general reading of the modes because the map mode, known to other kinds, is
    // refused with force coupling.
    if (FrcCpl_CalcMode(inf, "McPherson") < 0) return fail();
    if (MBSFrame_ReadModes(inf, Kind, 4, &m->CalcMode, &m->Integrator, &m->OSRate.OSRate) < 0)
        return fail();
    MBSFrame_ReadDano(inf, "dano", 0.5, &m->dano);
    MBSFrame_ReadDano(inf, "danoFrc", 0.5, &m->danoFrc);
    m->CompatMode_VK12 = static_cast<int>(iGetLongOpt(inf, "CompatMode_VK12", 0));
    m->DisableFrc2SteerRack = static_cast<int>(iGetLongOpt(inf, "DisableFrc2SteerRack", 0));
    // Gives the reference point that the reads and the shifts of positions below depend on.
    if (FrcCpl_ReadCoupling(inf, Kind, m) < 0) return fail();
    const tMBSAxleRead axle(inf, cfg, m->RefPointInputSystem);

    if (FrcCpl_ReadTires(m->Plung, cfg, Kind, m->SuspNo) < 0) return fail();

    tMcPhersonSideRead sr[2]{};
    tMcPhersonBushes bu[2];
    for (int s = 0; s < 2; s++) {
        tMcPhFcHalf &h = FrcCpl_Half(m, s);
        // The reader fills these five bushings of the record in place. The bar mount is left out,
        // since it has its own keys and is built further down.
        bu[s] = {&h.BushTop, &h.BushWishF, &h.BushWishR, &h.BushStrRod, &h.BushStLink};
    }
    tBdy rack{}, bar{};
    if (McPherson_ReadAxle(inf, bu, sr, &rack, &bar) < 0) return fail();
    double cBar[3], kBar[3];
    if (FrcCpl_ReadBarMount(inf, cBar, kBar) < 0) return fail();
    for (int s = 0; s < 2; s++)
        FrcCpl_BarMount(&FrcCpl_Half(m, s).BushStBar, sr[s].P.BarJoint, cBar, kBar);

    if (FrcCpl_TakeWheels(m->Side, cfg, m->RefPointInputSystem, Kind, m->SuspNo) < 0)
        return fail();
    // The wheel position from the configuration, already shifted to the body frame, replaces the
    // one in the side data. It has to be in place before McPherson_SidesGeo derives the joint
    // vectors from these points.
    for (int s = 0; s < 2; s++) vec3::copy(sr[s].P.Wheel, m->Side[s].Wheel.pos);
    tMcPhersonSideGeo geo[2];
    if (McPherson_SidesGeo(inf, Kind, sr, geo) < 0) return fail();
    double rackRef[3], barCtr[3];
    McPherson_RackRef(&sr[0].P, &sr[1].P, rackRef);
    vec3::mid(barCtr, sr[0].P.BarJoint, sr[1].P.BarJoint);
    m->StrRack.Bdy = rack;
    vec3::copy(m->StrRack.Bdy.pos, rackRef);
    vec3::copy(m->StrRack.Vhcl2StrRack, rackRef);
    vec3::copy(m->Bar.Ctr, barCtr);
    const tBdy barHalf = McPherson_HalfBar(bar);
    for (int s = 0; s < 2; s++) placeSide(m, s, sr[s], geo[s], barHalf, rackRef, barCtr);
    // The body at rest with its attachment frame on the global one.
    FrcCpl_BodyAtRest(&m->AF, m->RefPointInputSystem);
    // The pointers are set after the record has its final address and contents, and before the
    // model check and the first kinematics call.
    McPherson_FrcCpl_SetPointers(m);
    char why[256];
    if (McPherson_FrcCpl_CheckModel(m, why, sizeof why) < 0) {
        LogErrF(EC_Init, "%s model: %s", Kind, why);
        return fail();
    }
    // The bar levers' design angle and length from the design position.
    Susp_McPherson_FrcCpl_LEIF_MS_Kin_Calc(m);
    for (int s = 0; s < 2; s++) FrcCpl_BarDesign(&m->Stabi[s], FrcCpl_Half(m, s).StbBar.Lever);
    // The total covers the bodies of the axle; the rack is passed separately and added only if it
    // has mass.
    tBdy own;
    McPherson_FrcCpl_BodiesTotal(m, &own);
    FrcCpl_TellBodies(cfg, own, &m->StrRack, m->RefPointInputSystem);

    if (MBSFrame_CheckSpringStart(m->SuspNo, Kind) < 0) return fail();

    const auto gls = FrcCpl_GlsStart<tKind, startVarsApply, calcStep>;
    // The start solve alters the plungers' and the bushings' offsets, so the log of the parameters
    // comes after it and shows the solved values.
    if (MBSFrame_StartSolve<tKind>(m, gls, Kind) < 0) return fail();
    if (AppStartInfo.PrintModel) logParams(m);

    const tBdy *wc[2] = {cfg->WCBdy, cfg->WCBdyOpp};
    McPherson_CheckCarriers(m, Kind, wc, sr, geo);

    MBSFrame_LimitToReach<tKind>(m);
    double dqOpp = 0;
    // The maps are built from the solved start state. A failure in any of the three builders ends
    // the set-up, and the record is released with whatever maps it has by then.
    if (MBSFrame_KinMapsSteer<tKind>(m) < 0) return fail();
    if (MBSFrame_KinMapsCompOpp<tKind>(m, &dqOpp, m->KinMapOpp) < 0) return fail();
    if (MBSFrame_ComMaps<tKind>(m) < 0) return fail();
    // The Jacobian at the design position with its bushing slopes.
    FrcCpl_DesignEval<tKind>(m, calcStep);
    Susp_McPherson_FrcCpl_LEIF_MS_Jacobi_Calc(m);
    MBSFrame_LogBench(m);
    // Stands after the last exit by fail, so no quantity is declared on a record that is freed
    // again during set-up.
    declQuants(m);
    return m;
}

int KnC_Register_McPherson_FrcCpl(void)
{
    return MBSFrame_Register<tRec, McPhFrcCpl_New, McPhFrcCpl_Calc, McPhFrcCpl_Delete,
                             McPhFrcCpl_CreateAnimMsg>(Kind);
}

// ---- parts the other force-coupled kinds share ----

void FrcCpl_ReadBody(tMBSMotion *AF, int *AFValid, int forceCoupling, const tPlunger plung[2],
                     const double ref[3], tSuspKnC_IF *L, tSuspKnC_IF *R)
{
    tSuspKnC_IF *sif[2] = {L, R};
    const int st = SimCore.State;
    // Up to the start of the simulation a flag of 1 is taken back, later it stays. Without force
    // coupling it is cleared in each call.
    if ((*AFValid == 1 && st <= SCState_StartSim) || forceCoupling == 0) *AFValid = 0;
    if (st <= SCState_StartSim) {
        const double *a = L->FrcCpl.AF.r_zyx;
        // The attitude matrix is rebuilt from the three angles up to the start of the simulation;
        // afterwards the matrix in the interface is used as it comes.
        vec3::rotZYX(L->FrcCpl.AF.Tr2Fr0, a[0], a[1], a[2]);
    }
    // The compression is derived from the tire points only if both sides have one, and the flag is
    // then raised on both records together. Below, the left flag alone is tested for the axle.
    if (forceCoupling == 1 && L->FrcCpl.qCalc == 0 && L->FrcCpl.TireRef != nullptr &&
        R->FrcCpl.TireRef != nullptr)
        L->FrcCpl.qCalc = R->FrcCpl.qCalc = 1;
    if (L->FrcCpl.qCalc != 0 && forceCoupling == 1) {
        const tMBSMotion body = afOf(L);
        for (int s = 0; s < 2; s++) {
            tSuspKnC_IF *o = sif[s];
            if (o->FrcCpl.TireRef == nullptr) continue;
            // Kept because qComp_Calc overwrites both values, and the branch below puts them back.
            const double q = o->qComp, qp = o->qpComp;
            if (qComp_Calc(o, &body, &plung[s], o->FrcCpl.qOffset, *AFValid) == 1) {
                // The car's start holds the compression where its tire carries what the axle's
                // tire spring does: the tire's law is not the spring's, and the offset from
                // the tire point's compression keeps that equilibrium into the run (where the
                // spring carries the wheel alone, "abs", the start makes the offset 0).
                qComp_Calc(o, &body, &plung[s], 0.0, *AFValid);
                // The offset is the gap between the compression held so far and the one computed
                // with no offset. If the side stood at 0.020 and the tire point gives 0.017, the
                // offset becomes 0.003, and the compression stays at 0.020 instead of jumping.
                o->FrcCpl.qOffset = q - o->qComp;
                o->qComp = q;
                o->qpComp = qp;
            }
        }
    }
    if (forceCoupling == 1) {
        const tMBSMotion a = afOf(L);
        Read_AF(AF, &a);
    } else {
        // Without coupling the body's motion is a fixed frame at the reference point, whatever the
        // interface contains.
        FrcCpl_BodyAtRest(AF, ref);
    }
}

void FrcCpl_ToBody(double r[3], const tMBSMotion *AF, const double ref[3], const double p[3])
{
    // Undoes the body's pose: the difference to the attachment frame is turned into body axes and
    // the reference point added. With an unturned body at (2, 0, 0.5) and the reference (1, 0,
    // 0.3), the point (2, 0.4, 0.9) becomes (1, 0.4, 0.7).
    const double d[3] = {p[0] - AF->t_0[0], p[1] - AF->t_0[1], p[2] - AF->t_0[2]};
    vec3::matTVec(r, AF->Tr2Fr0, d);
    for (int i = 0; i < 3; i++) r[i] += ref[i];
}

void FrcCpl_AddBushLoad(double load[6], const tBushing *b, const tMBSMarker *e2,
                        const tMBSMotion *AF, const double ref[3])
{
    double F[3], T[3], p[3], pxF[3];
    // Force and torque are turned into body axes first, so that the lever arm and the force in the
    // cross product share one frame. The force acts at the second end's marker: 1000 N upward at
    // (1, 0.5, 0) adds the moment (500, -1000, 0).
    vec3::matTVec(F, AF->Tr2Fr0, b->Frc_0);
    vec3::matTVec(T, AF->Tr2Fr0, b->Trq_0);
    FrcCpl_ToBody(p, AF, ref, e2->t_0);
    vec3::cross(pxF, p, F);
    for (int i = 0; i < 3; i++) {
        load[i] += F[i];
        load[3 + i] += T[i] + pxF[i];
    }
}

void FrcCpl_RackGuidance(double load[6], const tBushing *b, const tMBSMarker *e2,
                         const tMBSMotion *AF, const double ref[3])
{
    double F[3], p[3];
    vec3::matTVec(F, AF->Tr2Fr0, b->Frc_0);
    FrcCpl_ToBody(p, AF, ref, e2->t_0);
    // Takes back exactly the terms that the lateral force left in FrcCpl_AddBushLoad, so it must
    // be called with the same bushing and marker. For 500 N at x = 1.5 and z = 0.3 these were -150
    // about x and 750 about z.
    load[1] -= F[1];
    load[3] += p[2] * F[1];
    load[5] -= p[0] * F[1];
}

void FrcCpl_AddRackLoad(double load[6], const tMcPhSteerRack *rack, const tMBSMotion *AF,
                        const double ref[3])
{
    const tMBSMotion &A = *AF;
    double r[3], d[3], wd[3], wwd[3], ad[3], vy[3], ay[3], cor[3];
    for (int i = 0; i < 3; i++) r[i] = rack->Vhcl2StrRack[i] - ref[i];
    // The rack slides along the body's y axis, so its travel adds to the y component while the
    // vector is still in body axes.
    r[1] += rack->t_y;
    vec3::matVec(d, A.Tr2Fr0, r);
    vec3::cross(wd, A.omega_0, d);
    vec3::cross(wwd, A.omega_0, wd);
    vec3::cross(ad, A.alpha_0, d);
    for (int i = 0; i < 3; i++) {
        // Sliding speed and acceleration are given along the body's y axis; the second column of
        // the attitude matrix turns them into inertial components.
        vy[i] = A.Tr2Fr0[i][1] * rack->v_y;
        ay[i] = A.Tr2Fr0[i][1] * rack->a_y;
    }
    vec3::cross(cor, A.omega_0, vy);
    const double m = rack->Bdy.mass;
    double F0[3], F[3], T[3];
    // The inertia force is minus the mass times the full acceleration of a point sliding in a
    // moving body: that of the frame, the angular and centripetal parts, the sliding itself and
    // the Coriolis part, with its factor of two.
    for (int i = 0; i < 3; i++) F0[i] = -m * (A.a_0[i] + ad[i] + wwd[i] + ay[i] + 2 * cor[i]);
    // The weight acts along the inertial z axis, so it is added before the force is turned into
    // body axes.
    F0[2] -= m * AX_Gravity;
    vec3::matTVec(F, A.Tr2Fr0, F0);
    vec3::cross(T, r, F);
    for (int i = 0; i < 3; i++) {
        load[i] += F[i];
        load[3 + i] += T[i];
    }
}

void FrcCpl_RackTravel(tMcPhSteerRack *rack, const tSuspKnC_IF *L, double h, int index)
{
    rack->t_y = L->qSteer;
    // During the run the travel is carried on within the cycle at constant speed: 0.01 at 0.1 per
    // second with h = 0.0001 and index 5 gives 0.01005. Before the run the given value holds for
    // all sub-steps.
    if (SimCore.State >= SCState_Simulate) rack->t_y += L->qpSteer * h * index;
    rack->v_y = L->qpSteer;
    rack->a_y = L->qppSteer;
}

void FrcCpl_ElementAxes(tSuspKnC_IF *sif, const double ref[3], const double eSpring[3],
                        const double eDamp[3], const double pSpring[3], const double pDamp[3])
{
    vec3::copy(sif->FrcCpl.Spring.TransAx, eSpring);
    vec3::copy(sif->FrcCpl.Damper.TransAx, eDamp);
    for (int i = 0; i < 3; i++) {
        // The points arrive in body coordinates that include the reference point, and leave as
        // offsets from it.
        sif->FrcCpl.Spring.xtof[i] = pSpring[i] - ref[i];
        sif->FrcCpl.Damper.xtof[i] = pDamp[i] - ref[i];
    }
}

void FrcCpl_ElementOutputs(tSuspKnC_IF *o, double lSpring, double lDamp, double lBuf,
                           double lStabi, double springRate, double dampRate, double stabiRate,
                           int afValid)
{
    double *K = o->Kin;
    K[SuspKin_lSpring] = lSpring;
    K[SuspKin_lDamp] = lDamp;
    K[SuspKin_lBuf] = lBuf;
    K[SuspKin_lStabi] = lStabi;
    // The rates are written only with a valid body motion; otherwise the earlier contents of
    // Kin_Comp stay. The buffer gets the damper's rate because it acts along the damper.
    if (!afValid) return;
    double *C = o->FrcCpl.Kin_Comp;
    C[SuspKin_lSpring] = springRate;
    C[SuspKin_lDamp] = dampRate;
    C[SuspKin_lBuf] = dampRate;
    C[SuspKin_lStabi] = stabiRate;
}

int FrcCpl_SpringAndBar(int suspNo, const tSuspKnC_IF *L, const tSuspKnC_IF *R,
                        const double lSpring[2], const double stabiDisp[2], double stabiArm,
                        int stat, double fSpring[2], double *trqY)
{
    const bool run = SimCore.State == SCState_Simulate;
    // In the run the forces come from the vehicle through the interface. A static solve cannot use
    // them, since it moves the lengths while the interface stands still, so it evaluates the
    // springs and the bar at the lengths it has reached.
    if (run && !stat) {
        fSpring[0] = L->FrcSpring;
        fSpring[1] = R->FrcSpring;
        *trqY = stabiArm * L->FrcStabi;
        return 1;
    }
    fSpring[0] = fSpring[1] = 0;
    // One call serves both springs, with the right side as the next suspension number. The outputs
    // are zeroed before, so a side that gets no force written counts as zero.
    Susp_FrcSpring_Calc(suspNo, suspNo + 1, lSpring[0], lSpring[1], 0, &fSpring[0], &fSpring[1]);
    double sL = 0, sR = 0;
    Susp_FrcStabi_Calc(suspNo, stabiDisp[0], stabiDisp[1], 0, &sL, &sR);
    *trqY = stabiArm * sL;
    // A static solve within the run also returns 1, so the caller still takes damper and buffer
    // forces from the interface.
    return run ? 1 : 0;
}

void FrcCpl_PutLoad(tSuspKnC_IF *L, tSuspKnC_IF *R, const double ref[3], const double FrcSusp[3],
                    const double TrqSusp[3], double Frc_1[3], double Trq_1[3])
{
    double rxF[3];
    vec3::cross(rxF, ref, FrcSusp);
    for (int i = 0; i < 3; i++) {
        Frc_1[i] = FrcSusp[i];
        // Moves the torque from the frame's origin to the reference point. With the reference (1,
        // 0, 0), a force of 1000 upward and a torque of -1500 about y, the shifted torque is -500.
        Trq_1[i] = TrqSusp[i] - rxF[i];
    }
    auto &A = L->FrcCpl.AF;
    vec3::copy(A.Frc_1, Frc_1);
    vec3::copy(A.Trq_1, Trq_1);
    vec3::copy(A.Frc_Susp, FrcSusp);
    vec3::copy(A.Trq_Susp, TrqSusp);
    auto &B = R->FrcCpl.AF;
    // The left record carries the load of the whole axle; zeros on the right keep it from being
    // counted twice and clear what an earlier cycle left.
    for (double *v : {B.Frc_1, B.Trq_1, B.Frc_Susp, B.Trq_Susp}) memset(v, 0, 3 * sizeof(double));
}

int FrcCpl_ReadTires(tPlunger plung[2], const tSuspKnC_CfgIF *cfg, const char *kind, int suspNo)
{
    tInfo *tireInf[2] = {cfg->TireInf, cfg->TireInfOpp};
    for (int s = 0; s < 2; s++) {
        // A missing tire is reported with the side and module number and ends the reading; the
        // right plunger is then not filled if the left one failed.
        if (tireInf[s] == nullptr) {
            LogErrF(EC_Init, "%s model, Suspension module %d: no tire parameters for the %s plunger",
                    kind, suspNo + s, s == 0 ? "left" : "right");
            return -1;
        }
        if (Plunger_GetTireParam(&plung[s], tireInf[s]) < 0) return -1;
    }
    return 0;
}

int FrcCpl_TakeWheels(tMBSSide side[2], const tSuspKnC_CfgIF *cfg, const double ref[3],
                      const char *kind, int suspNo)
{
    const tBdy *wheel[2] = {cfg->WheelBdy, cfg->WheelBdyOpp};
    for (int s = 0; s < 2; s++) {
        if (wheel[s] == nullptr) {
            LogErrF(EC_Init, "%s model, Suspension module %d: no wheel body", kind, suspNo + s);
            return -1;
        }
        side[s].Wheel = *wheel[s];
        // The configured position counts from the reference point, and adding it gives the
        // body-frame coordinates the rest of the set-up uses.
        for (int i = 0; i < 3; i++) side[s].Wheel.pos[i] += ref[i];
    }
    return 0;
}

void FrcCpl_BodyAtRest(tMBSMotion *AF, const double ref[3])
{
    *AF = tMBSMotion{};
    // With this pose FrcCpl_ToBody returns a point unchanged, because the reference point is
    // subtracted and added again and the matrix is the unit matrix.
    vec3::copy(AF->t_0, ref);
    for (int i = 0; i < 3; i++) AF->Tr2Fr0[i][i] = 1.0;
}

int FrcCpl_ReadTireCoupling(tInfo *inf, int *mode)
{
    // A missing key counts as "rel". The comparison is exact in its spelling, and on an unknown
    // word the mode is left untouched.
    const char *os = iGetStrOpt(inf, "Oversampling_TireFrcs", "rel");
    if (os != nullptr && strcmp(os, "rel") == 0) {
        *mode = 1;
    } else if (os != nullptr && strcmp(os, "abs") == 0) {
        *mode = 0;
    } else {
        LogErrF(EC_Init,
                "MBS Model with ForceCoupling: Unknown value \"%s\"for key \"Oversampling_TireFrcs\"",
                os != nullptr ? os : "");
        return -1;
    }
    return 0;
}

int FrcCpl_CalcMode(tInfo *inf, const char *axle)
{
    const int mode = MBSFrame_CalcModeOf(iGetStrOpt(inf, "CalcMode", "Dyn"));
    // Any other result goes back as it is, a negative one included, so the caller needs only one
    // test.
    if (mode != SuspMBS_CalcMap) return mode;
    LogErrF(EC_Init,
            "Calculation mode \"Accelerated\" (CalcMode = Map) is not supported for %s axle with "
            "ForceCoupling.",
            axle);
    return -1;
}

int FrcCpl_ReadBarMount(tInfo *inf, double c[3], double k[3])
{
    for (int i = 0; i < 3; i++) {
        // The defaults are in the arrays before the optional tables are read. The chain below
        // stops at the first failing read or check, so one bad key gives one failure.
        c[i] = 2e6;
        k[i] = 2e3;
    }
    int rows = 0;
    if (iGetTableOpt(inf, "StabiBar.ForceCoupling.c", c, 3, 3, &rows) < 0 ||
        MBSFrame_CheckRates(inf, "StabiBar.ForceCoupling.c", c, 3, "The bar mount's stiffness") <
            0 ||
        iGetTableOpt(inf, "StabiBar.ForceCoupling.k", k, 3, 3, &rows) < 0 ||
        MBSFrame_CheckRates(inf, "StabiBar.ForceCoupling.k", k, 3, "The bar mount's damping") < 0)
        return -1;
    return 0;
}

void FrcCpl_BarMount(tBushing *b, const double pos[3], const double c[3], const double k[3])
{
    *b = tBushing{};
    vec3::copy(b->pos, pos);
    for (int i = 0; i < 3; i++) {
        // The mount's axes are those of the body, without any turn, and each axis gets its own
        // stiffness and damping. Everything not set here is zero from the reset above.
        b->TrFrBush2Bdy[i][i] = 1.0;
        b->Axis[i].Stiff = c[i];
        b->k[i] = k[i];
    }
}

void FrcCpl_TellBodies(tSuspKnC_CfgIF *cfg, const tBdy &bodies, const tMcPhSteerRack *rack,
                       const double ref[3])
{
    cfg->OwnBodies = bodies;
    // A missing rack, or one without positive mass, adds nothing to the total. The position is
    // brought relative to the reference point in a copy, so the record's own rack is unchanged.
    if (rack == nullptr || !(rack->Bdy.mass > 0)) return;
    tBdy r = rack->Bdy;
    for (int i = 0; i < 3; i++) r.pos[i] = rack->Vhcl2StrRack[i] - ref[i];
    Bdy_Add(&cfg->OwnBodies, &r);
}

void FrcCpl_BarDesign(tMBSStabi *st, const double lever[3])
{
    st->Ang0 = std::atan2(lever[2], lever[0]);
    // The length lies in the x-z plane and carries the sign of the lever's x component: a lever
    // with x = -0.3 and z = 0.4 gives -0.5. The y component plays no part.
    st->Len = std::copysign(std::hypot(lever[0], lever[2]), lever[0]);
}

void FrcCpl_ApplyStart(tPlunger plung[2], const tFrcCplStartPart *parts, int n, const double *v)
{
    plung[0].tz0 = v[0];
    plung[1].tz0 = v[1];
    for (int k = 0; k < n; k++) {
        const tFrcCplStartPart &p = parts[k];
        // The offsets are written anew in body axes before each conversion into bushing axes. This
        // lets the solver call the function repeatedly without turning an already turned vector
        // again.
        p.b->l0[0] = v[p.ix];
        p.b->l0[1] = v[p.iy];
        p.b->l0[2] = v[p.iz];
        Bushing_Trl02FrBush(p.b);
    }
}

void FrcCpl_StabiLever(tMBSStabi *st, double *disp, double *arm, const tMcPhFcBarHalf *b)
{
    vec3::copy(st->u, b->Lever);
    vec3::copy(st->s, b->LeverRate);
    const double r2 = st->u[0] * st->u[0] + st->u[2] * st->u[2];
    // d/dt of -atan2(u z, u x)
    st->w1 = r2 > 0 ? st->u[2] / r2 : 0.0;
    st->w2 = r2 > 0 ? -st->u[0] / r2 : 0.0;
    Calc_StabiMBS(disp, arm, st);
}

void FrcCpl_WheelOutputs(tSuspKnC_IF *o, const tMBSSide *sd, const tMcPhFcWheel *w,
                         const tMBSMotion *AF, int afValid)
{
    double *K = o->Kin;
    vec3::copy(K + SuspKin_tx, w->tRel);
    vec3::copy(K + SuspKin_rx, w->rRel_zxy);
    auto &W = o->FrcCpl.WC;
    vec3::copy(W.t_0, sd->t_0);
    vec3::copy(W.v_0, w->v_0);
    vec3::copy(W.a_0, w->a_0);
    memcpy(W.Tr2Fr0, sd->Tr2Fr0, sizeof W.Tr2Fr0);
    vec3::copy(W.omega_0, w->omega_0);
    vec3::copy(W.alpha_0, w->alpha_0);
    if (!afValid) return;
    // The wheel's motion against the body at its centre, body axes.
    double d[3], wd[3], v[3], om[3];
    for (int i = 0; i < 3; i++) d[i] = sd->t_0[i] - AF->t_0[i];
    vec3::cross(wd, AF->omega_0, d);
    for (int i = 0; i < 3; i++) {
        // The velocity the body itself has at the wheel centre is taken off, its rotation
        // included, so a wheel that moves rigidly with the body gives zero here.
        v[i] = w->v_0[i] - AF->v_0[i] - wd[i];
        om[i] = w->omega_0[i] - AF->omega_0[i];
    }
    vec3::matTVec(o->FrcCpl.Kin_Comp + SuspKin_tx, AF->Tr2Fr0, v);
    vec3::matTVec(o->FrcCpl.Kin_Comp + SuspKin_rx, AF->Tr2Fr0, om);
}

void FrcCpl_WheelFromMap(tSuspKnC_IF *o, const tMBSMotion *AF, const double design[3],
                         const double ref[3], const double *val)
{
    auto &W = o->FrcCpl.WC;
    double p[3], d[3], Rr[3][3], wd[3], wwd[3], ad[3];
    // The map's displacement counts from the design position; the sum is then taken relative to
    // the reference point, where the attachment frame sits. Design height 0.30, travel 0.02 and
    // reference height 0.30 leave 0.02.
    for (int i = 0; i < 3; i++) p[i] = design[i] + val[SuspKin_tx + i] - ref[i];
    vec3::matVec(d, AF->Tr2Fr0, p);
    rotZXY(Rr, val + SuspKin_rx);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            W.Tr2Fr0[i][j] = AF->Tr2Fr0[i][0] * Rr[0][j] + AF->Tr2Fr0[i][1] * Rr[1][j] +
                             AF->Tr2Fr0[i][2] * Rr[2][j];
    // Velocity and acceleration are those of a point fixed to the body. The wheel's own
    // compression speed is not included, and its angular motion is the body's.
    vec3::cross(wd, AF->omega_0, d);
    vec3::cross(wwd, AF->omega_0, wd);
    vec3::cross(ad, AF->alpha_0, d);
    for (int i = 0; i < 3; i++) {
        W.t_0[i] = AF->t_0[i] + d[i];
        W.v_0[i] = AF->v_0[i] + wd[i];
        W.a_0[i] = AF->a_0[i] + ad[i] + wwd[i];
        W.omega_0[i] = AF->omega_0[i];
        W.alpha_0[i] = AF->alpha_0[i];
    }
}

void FrcCpl_SeedCarrier(const tMBSMotion *AF, const double ref[3], const double Vhcl2Carrier[3],
                        double WCStart[3], double t[3], double v[3], double r_zxy[3],
                        double rv_zxy[3])
{
    const tMBSMotion &A = *AF;
    double rel[3], start[3], tt[3], vv[3], pos[3], vel[3];
    for (int i = 0; i < 3; i++) {
        rel[i] = Vhcl2Carrier[i] - ref[i];
        // The displacement is saved first because t is both input and output and is overwritten
        // below.
        tt[i] = t[i];
    }
    vec3::matVec(start, A.Tr2Fr0, rel);
    for (int i = 0; i < 3; i++) {
        // The start position leaves the displacement out; t then holds the displacement from it in
        // inertial axes, so the carrier stands at the sum of the two. The velocity below uses the
        // displaced point, since rel has the displacement added.
        WCStart[i] = A.t_0[i] + start[i];
        rel[i] += tt[i];
    }
    vec3::matVec(t, A.Tr2Fr0, tt);
    // Its centre moves with the body, plus its own rate turned into Fr0.
    Marker_Kin(pos, vel, rel, A.t_0, A.v_0, A.Tr2Fr0, A.omega_0);
    vec3::matVec(vv, A.Tr2Fr0, v);
    for (int i = 0; i < 3; i++) v[i] = vel[i] + vv[i];
    double Rr[3][3], M[3][3];
    // Angles of two successive rotations cannot simply be added, so the matrices are multiplied
    // and the angles read from the product. Only for turns about one axis does it come to a sum:
    // 0.1 of body yaw and 0.05 of the carrier's own give 0.15.
    rotZXY(Rr, r_zxy);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            M[i][j] = A.Tr2Fr0[i][0] * Rr[0][j] + A.Tr2Fr0[i][1] * Rr[1][j] +
                      A.Tr2Fr0[i][2] * Rr[2][j];
    anglesZXY(M, r_zxy);
    double rv[3];
    vec3::matVec(rv, A.Tr2Fr0, rv_zxy);
    vec3::copy(rv_zxy, rv);
}
