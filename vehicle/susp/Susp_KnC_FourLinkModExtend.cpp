// Kinematics kind "FourLinkModExtend" (class 54), its sub-step: the force elements and the
// bushings at the points of the kinematics, then the explicit equations of
// vehicle/generated/FourLinkModExtend_MV_IF.h and their update. Cycle thread; allocates nothing.
#include "vehicle/susp/Susp_KnC_FourLinkModExtend.h"

#include "core/dict/DataDict.h"
#include "core/num/Solver.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/rt/SysTime.h"
#include "vehicle/generated/FourLinkModExtend_MV_IF.h"
#include "vehicle/susp/SuspMBS_Utils.h"
#include "vehicle/susp/Susp_FrcEl.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Susp_KnC_MBSFrame.h"
#include "vehicle/susp/Susp_KnC_SubframeAxle.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

using tRec = tSuspFLMX;

// Springs, dampers with buffers and the stabilizer: lengths and lines from the kinematics,
// forces from the interface in Simulate (else the springs' and the stabilizer's own laws, the
// damper and buffer keeping their last values), the loads on the lower mounts that the
// switches name.
void forceElements(tRec *m, const tSuspKnC_IF *L, const tSuspKnC_IF *R)
{
    // The two interfaces are put in side order, left 0 and right 1, so that one loop index picks
    // the matching half of the record and its interface together.
    const tSuspKnC_IF *sif[2] = {L, R};
    double arm[2];
    for (int s = 0; s < 2; s++) {
        tFLMXHalf &h = MBSFrame_Half(m, s);
        // A set switch puts the spring's lower end on the carrier, a cleared one on the lower
        // wishbone. placeSide derives both markers from the same design point, so the switch
        // decides which body carries the load and whose motion the end follows, but not the length
        // at the design position. The damper has its own switch.
        const tMBSMarker &sLow = m->SpringFrcOnWC ? h.WC.Carrier2Spring : h.WishLow2Spring;
        const tMBSMarker &dLow = m->DamperFrcOnWC ? h.WC.Carrier2Damper : h.WishLow2Damper;
        MBSFrame_ForceLine(sLow, h.Vhcl2Spring, &h.lSpring, h.eSpring);
        MBSFrame_ForceLine(dLow, h.Vhcl2Damper, &h.lDamp, h.eDamp);
        // StabiDisp is the vertical travel of the bar's end and arm its derivative by the bar
        // angle, so force times arm is the torque that does the same work. With Lever 0.3 m and
        // r_y 0.1 rad the travel is about 0.02995 m and the arm about 0.2985 m; using Lever itself
        // as the arm would hold for small angles only.
        h.StabiDisp = h.Lever * std::sin(h.StbBar.r_y);
        arm[s] = h.Lever * std::cos(h.StbBar.r_y);
    }
    double stabi = 0;
    // In Simulate the element forces come from outside through the interfaces and only their
    // directions are computed here. In the other states, such as while the axle is being set up,
    // the interfaces' forces are ignored and the laws below are evaluated at the lengths just
    // found.
    if (SimCore.State == SCState_Simulate) {
        for (int s = 0; s < 2; s++) {
            tFLMXHalf &h = MBSFrame_Half(m, s);
            h.FrcSpring = sif[s]->FrcSpring;
            h.FrcDamp = sif[s]->FrcDamp;
            h.FrcBuf = sif[s]->FrcBuf;
        }
        // One stabilizer force serves both halves of the bar, and it is taken from the left
        // interface; the right one's value is not read.
        stabi = L->FrcStabi;
    } else {
        // FrcDamp and FrcBuf are deliberately left untouched in this branch, and the line below
        // still applies them. The right wheel's suspension number is the left one's plus one, here
        // as in the messages of New.
        double fL = 0, fR = 0, sR = 0;
        Susp_FrcSpring_Calc(m->SuspNo, m->SuspNo + 1, m->L.lSpring, m->R.lSpring, 0, &fL, &fR);
        m->L.FrcSpring = fL;
        m->R.FrcSpring = fR;
        Susp_FrcStabi_Calc(m->SuspNo, m->L.StabiDisp, m->R.StabiDisp, 0, &stabi, &sR);
    }
    // The scalar torque is formed with the left half's arm, so it follows the left bar angle. It
    // is also what the quantity StabiBar.Trq_y shows.
    m->Trq_y = stabi * arm[0];
    for (int s = 0; s < 2; s++) {
        tFLMXHalf &h = MBSFrame_Half(m, s);
        // The pointers choose the destination, carrier or lower wishbone, and the loop clears both
        // candidates before the chosen one is filled. The body that does not hold the mount
        // therefore reads zero and no load is counted twice.
        double *spring = m->SpringFrcOnWC ? h.FrcSpringWC : h.FrcSpringWL;
        double *damp = m->DamperFrcOnWC ? h.FrcDampWC : h.FrcDampWL;
        for (int k = 0; k < 3; k++) {
            h.FrcSpringWC[k] = h.FrcSpringWL[k] = h.FrcDampWC[k] = h.FrcDampWL[k] = 0;
            spring[k] = -h.FrcSpring * h.eSpring[k];
        }
        // Damper and buffer act along one line, so their forces are summed before they are
        // projected. With FrcDamp 300 N, FrcBuf 200 N and a vertical unit vector the mount gets
        // -500 N in z.
        for (int k = 0; k < 3; k++) damp[k] = -(h.FrcDamp + h.FrcBuf) * h.eDamp[k];
    }
}

// The bushings in the order of the sub-step (the body that carries the axes first), then each
// side's link bushing on its mount, whose load the link takes reversed.
void bushings(tRec *m, double h)
{
    // The first marker belongs to the body whose axes the bushing works in, so the two may not be
    // swapped. It is the carrier's for the next three loops, the link's for the bushings to the
    // subframe and the subframe's for its own mounts. The step h is passed on unchanged and is 0
    // in static evaluations.
    auto calc = [&](tBushing &b, const tMBSMarker &e1, const tMBSMarker &e2) {
        Bushing_Calc(&b, &e1, &e2, h);
    };
    for (tFLMXHalf *s : {&m->L, &m->R}) calc(s->BushWishLow, s->WC.Carrier2WishLow, s->WishLow.Link2Carrier);
    for (tFLMXHalf *s : {&m->L, &m->R}) calc(s->BushTrlArm, s->WC.Carrier2TrlArm, s->TrlArm.Link2Carrier);
    for (tFLMXHalf *s : {&m->L, &m->R}) calc(s->BushStrRod, s->WC.Carrier2StrRod, s->StrRod.Link2Carrier);
    for (tFLMXHalf *s : {&m->L, &m->R}) calc(s->BushWishLowSub, s->WishLow.Link2Vhcl, s->Sub2WishLow);
    for (tFLMXHalf *s : {&m->L, &m->R}) calc(s->BushWishUppF, s->WishUpp.WishUpp2VhclF, s->Sub2WishUppF);
    for (tFLMXHalf *s : {&m->L, &m->R}) calc(s->BushWishUppR, s->WishUpp.WishUpp2VhclR, s->Sub2WishUppR);
    for (tFLMXHalf *s : {&m->L, &m->R}) calc(s->BushStrRodSub, s->StrRod.Link2Vhcl, s->Sub2StrRod);
    for (tFLMXHalf *s : {&m->L, &m->R}) calc(s->BushTrlArmSub, s->TrlArm.Link2Vhcl, s->Sub2TrlArm);
    calc(m->L.BushSubF, m->L.Sub2VhclF, m->L.Vhcl2SubF);
    calc(m->R.BushSubF, m->R.Sub2VhclF, m->R.Vhcl2SubF);
    calc(m->L.BushSubR, m->L.Sub2VhclR, m->L.Vhcl2SubR);
    calc(m->R.BushSubR, m->R.Sub2VhclR, m->R.Vhcl2SubR);
    for (tFLMXHalf *s : {&m->L, &m->R}) {
        // The position in this array is the meaning of StLinkOn: 0 the lower wishbone, 1 the
        // carrier, 2 the upper wishbone. StLinkMount is indexed the same way, so both must keep
        // this order.
        const tMBSMarker *mount[3] = {&s->WishLow2StLink, &s->WC.Carrier2StLink,
                                      &s->WishUpp.WishUpp2StLink};
        // The loads of the three possible mounts and of the link are cleared before the test below
        // may leave the side. Without that, a side whose link has no bushing would go on with
        // whatever loads were stored before.
        for (tFLMXLoad &l : s->StLinkMount)
            for (int k = 0; k < 3; k++) l.Frc[k] = l.Trq[k] = 0;
        for (int k = 0; k < 3; k++) s->StLinkLoad.Frc[k] = s->StLinkLoad.Trq[k] = 0;
        // A StLinkOn outside 0 .. 2 means that no link bushing is evaluated on this side; its
        // loads stay at the zeros just written. The test also keeps the index into both arrays
        // within their three entries.
        if (s->StLinkOn < 0 || s->StLinkOn > 2) continue;
        calc(s->BushStLink, s->StbLink.StLink, *mount[s->StLinkOn]);
        tFLMXLoad &on = s->StLinkMount[s->StLinkOn];
        for (int k = 0; k < 3; k++) {
            // Mount and link receive the same components with opposite signs, so the bushing adds
            // no net force to the whole system.
            on.Frc[k] = s->BushStLink.Frc_0[k];
            on.Trq[k] = s->BushStLink.Trq_0[k];
            s->StLinkLoad.Frc[k] = -s->BushStLink.Frc_0[k];
            s->StLinkLoad.Trq[k] = -s->BushStLink.Trq_0[k];
        }
    }
}

using V = const double *;

void set3(double out[3], V a)
{
    for (int i = 0; i < 3; i++) out[i] = a[i];
}

// The points of one side that no bushing carries.
struct tSidePts {
    // JU is the carrier's joint with the upper wishbone, Be the stabilizer bar's joint with its
    // link, Su and Sl the upper and lower spring points, Du and Dl those of the damper. readSide
    // fills them, the checks of ReadGeometry and placeSide use them, and they are not kept in the
    // record. The remaining hardpoints are the positions of the bushings.
    double JU[3], Be[3], Su[3], Sl[3], Du[3], Dl[3];
};

// One side's bushings, bodies and points as the file lists them; -1 at the first failure.
int readSide(tInfo *inf, tSuspFLMX *m, int s, tSidePts *p)
{
    const char *X = s == 0 ? "L" : "R";
    tFLMXHalf &h = MBSFrame_Half(m, s);
    const std::string c = std::string("Carrier") + X;
    // The chain stops at the first reader that reports a failure, so the entries after it stay
    // unread and the side must not be placed. Bushing_New also delivers the hardpoint in the
    // bushing's pos, which placeSide needs later; this is why reading has to be complete before
    // anything is placed.
    if (Bushing_New(inf, c.c_str(), "2WishLow", &h.BushWishLow) < 0 ||
        Bushing_New(inf, c.c_str(), "2TrailArm", &h.BushTrlArm) < 0 ||
        Bushing_New(inf, c.c_str(), "2SteerRod", &h.BushStrRod) < 0 ||
        MBSFrame_ReadCarrier(inf, c, &h.WC.Bdy) < 0 || MBSFrame_ReadPt(inf, c + ".Joint2WishUpp.pos", p->JU) < 0)
        return -1;
    if (MBSFrame_ReadAlignment(inf, c, s, &h.WC.StaticCamber, &h.WC.StaticToe) < 0) return -1;
    const std::string wl = std::string("WishLow") + X, wu = std::string("WishUpp") + X;
    const std::string sr = std::string("SteerRod") + X, ta = std::string("TrailArm") + X;
    const std::string sl = std::string("StabiLink") + X;
    // Bushing names are joined from the body's key and a suffix, so the upper wishbone has two
    // entries, F2Vhcl and R2Vhcl, while the stabilizer link's suffix is empty. The bar's end is a
    // plain point because the bar and its link meet in a joint, not in a bushing.
    if (Bushing_New(inf, wl.c_str(), "2Vhcl", &h.BushWishLowSub) < 0 ||
        MBSFrame_ReadBody(inf, wl, &h.WishLow.Bdy) < 0 ||
        Bushing_New(inf, wu.c_str(), "F2Vhcl", &h.BushWishUppF) < 0 ||
        Bushing_New(inf, wu.c_str(), "R2Vhcl", &h.BushWishUppR) < 0 ||
        MBSFrame_ReadBody(inf, wu, &h.WishUpp.Bdy) < 0 ||
        Bushing_New(inf, sr.c_str(), "2Vhcl", &h.BushStrRodSub) < 0 ||
        MBSFrame_ReadBody(inf, sr, &h.StrRod.Bdy) < 0 ||
        Bushing_New(inf, ta.c_str(), "2Vhcl", &h.BushTrlArmSub) < 0 ||
        MBSFrame_ReadBody(inf, ta, &h.TrlArm.Bdy) < 0 ||
        MBSFrame_ReadPt(inf, std::string("StabiBar") + X + ".Joint2StLink.pos", p->Be) < 0 ||
        Bushing_New(inf, sl.c_str(), "", &h.BushStLink) < 0 ||
        MBSFrame_ReadBody(inf, sl, &h.StbLink.Bdy) < 0)
        return -1;
    const std::string sp = std::string("SpringFrc") + X, dp = std::string("DamperFrc") + X;
    if (MBSFrame_ReadPt(inf, sp + "_Upp.pos", p->Su) < 0 || MBSFrame_ReadPt(inf, sp + "_Low.pos", p->Sl) < 0 ||
        MBSFrame_ReadPt(inf, dp + "_Upp.pos", p->Du) < 0 || MBSFrame_ReadPt(inf, dp + "_Low.pos", p->Dl) < 0)
        return -1;
    return 0;
}

// One side placed: centres of mass from the points, joint vectors and markers from them.
void placeSide(tSuspFLMX *m, int s, const tSidePts &p, V sub, V bar, const tBdy &barHalf)
{
    tFLMXHalf &h = MBSFrame_Half(m, s);
    V W = m->Side[s].Wheel.pos, JL = h.BushWishLow.pos, JT = h.BushTrlArm.pos,
      JS = h.BushStrRod.pos, BL = h.BushWishLowSub.pos, BUF = h.BushWishUppF.pos,
      BUR = h.BushWishUppR.pos, BT = h.BushTrlArmSub.pos, BS = h.BushStrRodSub.pos,
      K = h.BushStLink.pos;
    // The carrier's centre of mass is placed at the wheel centre's x and z, and in y halfway
    // between the wheel centre and the mean of the two wishbone joints. With the wheel at y 0.75
    // and joints at 0.70 and 0.66 the mean is 0.68 and the centre lies at 0.715.
    double C[3] = {W[0], 0.5 * (W[1] + 0.5 * (JL[1] + p.JU[1])), W[2]};
    double GL[3], GT[3], GS[3], GU[3], GK[3], BU[3];
    // Each link's centre of mass is taken halfway between its two ends. The upper wishbone has two
    // inner bushings, so their midpoint BU has to exist before GU can be formed. These points
    // replace the positions the bodies were read with.
    vec3::mid(GL, BL, JL);
    vec3::mid(GT, BT, JT);
    vec3::mid(GS, BS, JS);
    vec3::mid(BU, BUF, BUR);
    vec3::mid(GU, p.JU, BU);
    vec3::mid(GK, p.Be, K);
    set3(h.WC.Bdy.pos, C);
    set3(h.WC.Vhcl2Carrier, C);
    // The vectors from the carrier are plain differences of vehicle coordinates without any
    // rotation. That holds because the body axes are parallel to the vehicle's when the
    // coordinates are zero, which is the position the start solution works at.
    vec3::sub(h.WC.Carrier2Wheel, W, C);
    vec3::sub(h.WC.Carrier2WishUpp, p.JU, C);
    vec3::sub(h.WC.Carrier2WishLow.rel, JL, C);
    vec3::sub(h.WC.Carrier2TrlArm.rel, JT, C);
    vec3::sub(h.WC.Carrier2StrRod.rel, JS, C);
    // The stabilizer link's mount is stored relative to the carrier here and relative to both
    // wishbones further down, always from the same point K. Whichever body StLinkOn names, the
    // bushing therefore starts without a gap between its two markers.
    vec3::sub(h.WC.Carrier2StLink.rel, K, C);
    vec3::sub(h.WC.Carrier2Spring.rel, p.Sl, C);
    vec3::sub(h.WC.Carrier2Damper.rel, p.Dl, C);
    const struct {
        tFLMXLink *l;
        V J, B, G;
    } links[3] = {{&h.WishLow, JL, BL, GL}, {&h.TrlArm, JT, BT, GT}, {&h.StrRod, JS, BS, GS}};
    // Lower wishbone, trailing arm and steer rod have one joint at the carrier and one bushing at
    // the subframe, so they share one record type and this loop. Since G is the midpoint of J and
    // B, the two vectors come out equal and opposite.
    for (const auto &l : links) {
        set3(l.l->Bdy.pos, l.G);
        vec3::sub(l.l->Link2Carrier.rel, l.J, l.G);
        vec3::sub(l.l->Link2Vhcl.rel, l.B, l.G);
    }
    vec3::sub(h.WishLow2StLink.rel, K, GL);
    vec3::sub(h.WishLow2Spring.rel, p.Sl, GL);
    vec3::sub(h.WishLow2Damper.rel, p.Dl, GL);
    set3(h.WishUpp.Bdy.pos, GU);
    vec3::sub(h.WishUpp.WishUpp2Carrier, p.JU, GU);
    vec3::sub(h.WishUpp.WishUpp2VhclF.rel, BUF, GU);
    vec3::sub(h.WishUpp.WishUpp2VhclR.rel, BUR, GU);
    vec3::sub(h.WishUpp.WishUpp2StLink.rel, K, GU);
    // The half bar brings mass and inertia; its position is overwritten with this side's bearing
    // on the subframe, which is the point the bar turns about. The vector from the subframe is
    // therefore stored next to the vehicle position.
    h.StbBar.Bdy = barHalf;
    set3(h.StbBar.Bdy.pos, bar);
    vec3::sub(h.StbBar.Vhcl2StabiBar, bar, sub);
    vec3::sub(h.StbBar.StBar2StLink, p.Be, bar);
    // The lever is the bearing's x minus the end's x, with its sign. A bearing at -0.2 and an end
    // at -0.5 give 0.3, so a positive angle about y lifts the end; an end in front of the bearing
    // gives a negative lever and reverses the sense.
    h.Lever = bar[0] - p.Be[0];
    set3(h.StbLink.Bdy.pos, GK);
    vec3::sub(h.StbLink.StLink2StBar, p.Be, GK);
    vec3::sub(h.StbLink.StLink.rel, K, GK);
    V MF = h.BushSubF.pos, MR = h.BushSubR.pos;
    // Vectors of the subframe start at its reference point sub, while the Vhcl2 markers below hold
    // the vehicle coordinates themselves. Each mount thus exists twice, once per body, and both
    // descriptions meet at the design position.
    vec3::sub(h.Sub2VhclF.rel, MF, sub);
    vec3::sub(h.Sub2VhclR.rel, MR, sub);
    vec3::sub(h.Sub2WishLow.rel, BL, sub);
    vec3::sub(h.Sub2WishUppF.rel, BUF, sub);
    vec3::sub(h.Sub2WishUppR.rel, BUR, sub);
    vec3::sub(h.Sub2TrlArm.rel, BT, sub);
    vec3::sub(h.Sub2StrRod.rel, BS, sub);
    set3(h.Vhcl2SubF.rel, MF);
    set3(h.Vhcl2SubR.rel, MR);
    set3(h.Vhcl2Spring.rel, p.Su);
    set3(h.Vhcl2Damper.rel, p.Du);
    // The plunger's point lies one rim radius straight below the wheel centre. RimRadius is read
    // here, so the tires have to be taken over before the geometry is placed.
    const double rim[3] = {0, 0, -m->Plung[s].RimRadius};
    set3(m->Side[s].Wheel2Plung.rel, rim);
}

// The accelerations of the last sub-step, gathered for the sub-step count's watch.
const double *watched(tSuspFLMX *m)
{
    // The accelerations lie scattered over the bodies and are reached through qppPtr; the step
    // control wants them as one array. The returned pointer refers to storage in the record, so
    // its content lasts until the next call.
    for (int i = 0; i < FourLinkModExtend_nQ; i++) m->qppWatch[i] = *m->qppPtr[i];
    return m->qppWatch;
}

// ---- start solution ----

constexpr int nStart = 64; // unknowns and residuals of the start solution

// Where the unknowns of the start solution go: each target takes its unknown's value.
struct tStartTarget {
    // Several targets may name the same unknown, and that is how offsets are shared. A target
    // belongs to exactly one unknown and receives its whole value, not an increment.
    double *to;
    int ix;
};

// The targets of the 64 unknowns: the plungers' tz0, the rest offsets of the 22 bushings (the two
// bushings of an upper wishbone sharing their x, the four mounts their x and y, the front and
// the rear pair their z) and the constant torques that keep a link from turning about the axis
// through its two bushings (lower wishbones and steer rods about y, trailing arms about x).
int startTargets(tRec *m, tStartTarget out[80])
{
    // The list ends with 74 targets for 64 unknowns, within the callers' 80 places: the wishbones'
    // shared x saves 2, the mounts' shared x and y save 6 and their paired z saves 2. Adding a
    // target means checking the array size here and in glsStart.
    int n = 0;
    auto put = [&](double *to, int ix) { out[n++] = {to, ix}; };
    auto put3 = [&](tBushing &b, int ix) {
        for (int c = 0; c < 3; c++) put(&b.l0[c], ix + c);
    };
    put(&m->Plung[0].tz0, 0);
    put(&m->Plung[1].tz0, 1);
    for (int s = 0; s < 2; s++) {
        tFLMXHalf &h = MBSFrame_Half(m, s);
        // The bushings on the carrier take nine consecutive unknowns per side, left 2 .. 10 and
        // right 11 .. 19, so the right steer rod's z is 8 + 9 + 2 = 19.
        put3(h.BushWishLow, 2 + 9 * s);
        put3(h.BushTrlArm, 5 + 9 * s);
        put3(h.BushStrRod, 8 + 9 * s);
    }
    for (int s = 0; s < 2; s++) {
        tFLMXHalf &h = MBSFrame_Half(m, s);
        // From here on the blocks alternate by side: three offsets and the torque that follows
        // them, left 20 .. 23 and right 24 .. 27. The trailing arms (38 .. 45) and the steer rods
        // (46 .. 53) are laid out alike.
        put3(h.BushWishLowSub, 20 + 4 * s);
        put(&h.BushWishLowSub.Trq_KO[1], 23 + 4 * s);
        // An upper wishbone has five unknowns for its two bushings, left 28 .. 32 and right 33 ..
        // 37: the common x, then y and z of the front one, then y and z of the rear one. It needs
        // no torque of its own, since two bushings at a distance already stop it from turning.
        const int u = 28 + 5 * s;
        put(&h.BushWishUppF.l0[0], u);
        put(&h.BushWishUppR.l0[0], u);
        put(&h.BushWishUppF.l0[1], u + 1);
        put(&h.BushWishUppF.l0[2], u + 2);
        put(&h.BushWishUppR.l0[1], u + 3);
        put(&h.BushWishUppR.l0[2], u + 4);
        put3(h.BushTrlArmSub, 38 + 4 * s);
        put(&h.BushTrlArmSub.Trq_KO[0], 41 + 4 * s);
        put3(h.BushStrRodSub, 46 + 4 * s);
        put(&h.BushStrRodSub.Trq_KO[1], 49 + 4 * s);
        put3(h.BushStLink, 54 + 3 * s);
    }
    for (tBushing *b : {&m->L.BushSubF, &m->L.BushSubR, &m->R.BushSubF, &m->R.BushSubR}) {
        // The four mounts use one x and one y, so they can balance the subframe's push in these
        // directions but not a yaw moment. The separate z of the front and rear pairs lets them
        // balance pitch, while left and right stay equal and leave roll open.
        put(&b->l0[0], 60);
        put(&b->l0[1], 61);
    }
    put(&m->L.BushSubF.l0[2], 62);
    put(&m->R.BushSubF.l0[2], 62);
    put(&m->L.BushSubR.l0[2], 63);
    put(&m->R.BushSubR.l0[2], 63);
    return n;
}

// Passed through the solver's untyped user pointer; it gives the residual function the record and
// a pair of interfaces for the evaluation.
struct tStartCtx {
    tRec *m;
    tSuspKnC_IF *L, *R;
};

// The start solution's residuals: the accelerations of coordinates 6 .. 65, then those of the
// subframe's x, y, z and pitch; its yaw and roll have none (the mounts' offsets cannot hold
// them together with the rest).
void glsStart(const double *x, double *f, void *user)
{
    auto *c = static_cast<tStartCtx *>(user);
    tRec *m = c->m;
    m->nIteration++;
    m->nIterationTot++;
    tStartTarget t[80];
    const int n = startTargets(m, t);
    // The solver's x is a correction added to the start guess in refal_x0, so x = 0 evaluates the
    // guess itself. Assigning instead of adding keeps each evaluation independent of the one
    // before.
    for (int k = 0; k < n; k++) *t[k].to = m->refal_x0[t[k].ix] + x[t[k].ix];
    // Every offset was written whole above, so re-expressing it in its bushing's frame once
    // per call is exact.
    for (tBushing *b : {&m->L.BushSubF, &m->L.BushSubR, &m->R.BushSubF, &m->R.BushSubR})
        Bushing_Trl02FrBush(b);
    for (tFLMXHalf *h : {&m->L, &m->R})
        for (tBushing *b : {&h->BushWishLow, &h->BushTrlArm, &h->BushStrRod})
            Bushing_Trl02FrBush(b);
    for (tFLMXHalf *h : {&m->L, &m->R})
        for (tBushing *b : {&h->BushWishLowSub, &h->BushWishUppF, &h->BushWishUppR,
                            &h->BushTrlArmSub, &h->BushStrRodSub, &h->BushStLink})
            Bushing_Trl02FrBush(b);
    // Evaluated with step 0 and the coordinates at the design position: the solver searches for
    // offsets that make the accelerations vanish there instead of moving the bodies to an
    // equilibrium.
    FourLinkModExtend_Calc_Step(m, c->L, c->R, 0.0, 1);
    int k = 0;
    // Coordinates 6 .. 65 give residuals 0 .. 59 and the four of the subframe give 60 .. 63, which
    // makes 64, equal to the number of unknowns. Coordinates 3 and 5 are left out and are looked
    // at once the solve has converged.
    for (int i = 6; i < FourLinkModExtend_nQ; i++) f[k++] = *m->qppPtr[i];
    for (int i : {0, 1, 2, 4}) f[k++] = *m->qppPtr[i];
}

// ---- set-up, maps, cycle ----

constexpr const char *Kind = "FourLinkModExtend";
// Where the bushing values start in a map entry: ten kinematic values, then 8 bushings with 3
// angles each from 10, then their deflections from 10 + 24 = 34, ending at 34 + 24 = 58, which is
// nKinVal. A change in the number of bushings moves all of these.
constexpr int KinVal_r = 10, KinVal_t = 34;

// What the shared multibody frame asks of this kind.
struct tKind {
    using tRec = tSuspFLMX;
    static constexpr int nQ = FourLinkModExtend_nQ;
    static constexpr int nKinVal = 58; // the ten Kin values, then angles and deflections of 8 bushings
    static constexpr const char *Name = "FourLinkModExtend";
    static constexpr const char *StatName = "FourLinkModExtend";
    static void Step(tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last)
    {
        FourLinkModExtend_Calc_Step(m, L, R, h, last);
    }
    static void Cycle(tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double dt)
    {
        FourLinkModExtend_DynCycle(m, L, R, dt);
    }
    static void StoreKin(tMData *t, int i, int j, const tSuspKnC_IF *sif, const tRec *m,
                         int side);
    static double Parasitic(tRec *m, int side, const double *val, const double *dval,
                            int fromMap);
    static int AccelFinite(const tRec *m) { return FourLinkModExtend_AccelFinite(m); }
    static void Energy(const tRec *m, double (*bush)(const tBushing *), double e[3])
    {
        Susp_FourLinkModExtend_Energy(m, bush, e);
    }
};

// A side's eight link bushings in the order of the map values.
struct tLinkBushes {
    // The stabilizer link's bushing and the subframe's mounts are not among them, so they have no
    // place in the maps.
    tBushing *b[8];
};
// This order is the layout of the map values. StoreKin writes and Parasitic reads through the same
// list, so a bushing always meets its own values; reordering it in just one of the two places
// would pair stiffnesses with foreign angles.
tLinkBushes linkBushes(tFLMXHalf &h)
{
    return {{&h.BushWishLowSub, &h.BushWishUppF, &h.BushWishUppR, &h.BushStrRodSub,
             &h.BushTrlArmSub, &h.BushWishLow, &h.BushTrlArm, &h.BushStrRod}};
}

// Stores one grid point (i, j) of a side's kinematic map: the interface's values first, then the
// state of the side's link bushings at this point. For the steer rod's subframe bushing (index 3)
// the y angle goes to 10 + 9 + 1 = 20 and the y deflection to 34 + 9 + 1 = 44.
void tKind::StoreKin(tMData *t, int i, int j, const tSuspKnC_IF *sif, const tRec *m, int side)
{
    Save_KinVec2MData(t, i, j, sif);
    // The const is cast away because linkBushes hands out writable pointers; StoreKin itself only
    // reads the angles and deflections.
    const tLinkBushes lb = linkBushes(MBSFrame_Half(const_cast<tRec *>(m), side));
    for (int b = 0; b < 8; b++)
        for (int k = 0; k < 3; k++) {
            MData3DSetVal(t, i, j, 0, KinVal_r + 3 * b + k, lb.b[b]->r[k]);
            MData3DSetVal(t, i, j, 0, KinVal_t + 3 * b + k, lb.b[b]->t[k]);
        }
}

// Sums what the side's link bushings contribute through their secondary springs, first the
// torsional parts and then the translational ones. Each bushing gets the slice of val and the
// slice of dval at the same offset, as StoreKin laid them out; fromMap is passed through
// unchanged.
double tKind::Parasitic(tRec *m, int side, const double *val, const double *dval, int fromMap)
{
    const tLinkBushes lb = linkBushes(MBSFrame_Half(m, side));
    double f = 0;
    for (int b = 0; b < 8; b++)
        f += Bushing_Calc_TrqSecSpring(lb.b[b], fromMap, val + KinVal_r + 3 * b,
                                       dval + KinVal_r + 3 * b);
    for (int b = 0; b < 8; b++)
        f += Bushing_Calc_FrcSecSpring(lb.b[b], fromMap, val + KinVal_t + 3 * b,
                                       dval + KinVal_t + 3 * b);
    return f;
}

// The share of a link's mass the carrier takes by the link's slope from its carrier end.
double linkShare(const double bush[3], const double joint[3])
{
    // The vector runs from the carrier joint to the inner bushing, and its z part over its length
    // is the sine of the slope. A bushing 0.03 m above the joint on a link of 0.4 m gives
    // asin(0.075), about 0.075 rad. A link without length has no slope and is split in halves,
    // which also avoids a division by zero.
    double d[3];
    vec3::sub(d, bush, joint);
    const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    return l > 0 ? Calc_MassDistribFacForAngle(std::asin(d[2] / l)) : 0.5;
}

double dist3(V a, V b)
{
    double d[3];
    vec3::sub(d, a, b);
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// The carrier with the shares of the links, the damper and the spring it carries.
tBdy lumpedCarrier(tRec *m, int s)
{
    tFLMXHalf &h = MBSFrame_Half(m, s);
    // Works on a copy, so the carrier used by the equations of motion keeps its own mass. The
    // lumped body serves the comparison with the configured carrier and the printout.
    tBdy out = h.WC.Bdy;
    double ju[3], bu[3];
    // The upper joint is not kept as a point and is rebuilt from the carrier's design position and
    // its joint vector. The wishbone's slope is then taken from this joint to the middle of its
    // two inner bushings.
    for (int i = 0; i < 3; i++) ju[i] = h.WC.Vhcl2Carrier[i] + h.WC.Carrier2WishUpp[i];
    vec3::mid(bu, h.BushWishUppF.pos, h.BushWishUppR.pos);
    Bdy_AddRed(&out, &h.TrlArm.Bdy, linkShare(h.BushTrlArmSub.pos, h.BushTrlArm.pos));
    Bdy_AddRed(&out, &h.WishLow.Bdy, linkShare(h.BushWishLowSub.pos, h.BushWishLow.pos));
    Bdy_AddRed(&out, &h.WishUpp.Bdy, linkShare(bu, ju));
    Bdy_AddRed(&out, &h.StrRod.Bdy, linkShare(h.BushStrRodSub.pos, h.BushStrRod.pos));
    const double b = dist3(h.BushWishLow.pos, h.BushWishLowSub.pos);
    const struct {
        tBdy body;
        const double *upp;
        double low[3];
    } el[2] = {{m->Damper[s], h.Vhcl2Damper.rel, {}}, {m->Spring[s], h.Vhcl2Spring.rel, {}}};
    for (int e = 0; e < 2; e++) {
        tBdy x = el[e].body;
        const double *rel = e == 0 ? h.WC.Carrier2Damper.rel : h.WC.Carrier2Spring.rel;
        double low[3];
        for (int i = 0; i < 3; i++) low[i] = h.WC.Vhcl2Carrier[i] + rel[i];
        // The element's body is moved to the middle between its upper and lower design points
        // before it is added, because its position counts for the lumped inertia.
        vec3::mid(x.pos, el[e].upp, low);
        // The share falls linearly with the lower point's distance from the lower wishbone's
        // carrier joint. With a wishbone of 0.4 m a point 0.1 m away gives 0.75; a point 0.5 m
        // away would give -0.25 and is limited to 0. A wishbone without length gives the full
        // share.
        const double f = b > 0 ? 1.0 - dist3(h.BushWishLow.pos, low) / b : 1.0;
        Bdy_AddRed(&out, &x, f < 0 ? 0.0 : (f > 1 ? 1.0 : f));
    }
    return out;
}

// The model printout: bodies, the vectors from each body's centre of mass to its joints and
// force points, the bushings and the tires.
void logParams(const tRec *m)
{
    const tFLMXHalf &L = m->L, &R = m->R;
    const tMBSLogBody bodies[] = {
        {&m->Subfrm.Bdy, "Subframe"},    {&m->Side[0].Wheel, "Wheel L"},  {&m->Side[1].Wheel, "Wheel R"},
        {&L.WC.Bdy, "Carrier L"},        {&R.WC.Bdy, "Carrier R"},        {&L.WishLow.Bdy, "WishLow L"},
        {&R.WishLow.Bdy, "WishLow R"},   {&L.WishUpp.Bdy, "WishUpp L"},   {&R.WishUpp.Bdy, "WishUpp R"},
        {&L.StrRod.Bdy, "SteerRod L"},   {&R.StrRod.Bdy, "SteerRod R"},   {&L.TrlArm.Bdy, "TrailArm L"},
        {&R.TrlArm.Bdy, "TrailArm R"},   {&L.StbBar.Bdy, "StabiBar L"},   {&R.StbBar.Bdy, "StabiBar R"},
        {&L.StbLink.Bdy, "StabiLink L"}, {&R.StbLink.Bdy, "StabiLink R"},
    };
    MBSLog_Bodies("FourLinkModExtend", bodies, MBSLog_N(bodies));
    struct tVec {
        const char *name;
        const double *v;
    };
    // Each line's label is the name with a colon, padded to the section's width.
    auto logVecs = [](const tVec *v, int n, int width, int carrierWidth) {
        // The width is a minimum: shorter labels are padded and longer ones would shift their
        // columns. A carrierWidth of 0 switches the special case off. In the force section
        // "Carrier2SteerRodL:" has 18 characters, so the carrier's lines need the 19 while 17 is
        // enough for the others.
        for (int i = 0; i < n; i++) {
            char label[40];
            snprintf(label, sizeof label, "%s:", v[i].name);
            const int w = carrierWidth > 0 && strncmp(v[i].name, "Carrier2", 8) == 0 ? carrierWidth
                                                                                   : width;
            Log("%-*s %12g %12g %12g m\n", w, label, v[i].v[0], v[i].v[1], v[i].v[2]);
        }
    };
    Log("\n---- CoG to Joints: -------------------------------\n");
    // These are the rigid joints' vectors and the links' carrier ends as placeSide stored them.
    // Some appear again among the force points below, because bushings act at the same places.
    const tVec joints[] = {
        {"Vhcl2Sub", m->Subfrm.Vhcl2Sub},
        {"Vhcl2CarrierL", L.WC.Vhcl2Carrier},           {"Vhcl2CarrierR", R.WC.Vhcl2Carrier},
        {"Vhcl2StabiBarL", L.StbBar.Vhcl2StabiBar},     {"Vhcl2StabiBarR", R.StbBar.Vhcl2StabiBar},
        {"Carrier2WheelL", L.WC.Carrier2Wheel},         {"Carrier2WheelR", R.WC.Carrier2Wheel},
        {"Carrier2WishLowL", L.WC.Carrier2WishLow.rel}, {"Carrier2WishLowR", R.WC.Carrier2WishLow.rel},
        {"Carrier2WishUppL", L.WC.Carrier2WishUpp},     {"Carrier2WishUppR", R.WC.Carrier2WishUpp},
        {"Carrier2StrRodL", L.WC.Carrier2StrRod.rel},   {"Carrier2StrRodR", R.WC.Carrier2StrRod.rel},
        {"Carrier2TrlArmL", L.WC.Carrier2TrlArm.rel},   {"Carrier2TrlArmR", R.WC.Carrier2TrlArm.rel},
        {"WishLow2CarrierL", L.WishLow.Link2Carrier.rel}, {"WishLow2CarrierR", R.WishLow.Link2Carrier.rel},
        {"WishUpp2CarrierL", L.WishUpp.WishUpp2Carrier}, {"WishUpp2CarrierR", R.WishUpp.WishUpp2Carrier},
        {"StrRod2CarrierL", L.StrRod.Link2Carrier.rel}, {"StrRod2CarrierR", R.StrRod.Link2Carrier.rel},
        {"TrlArm2CarrierL", L.TrlArm.Link2Carrier.rel}, {"TrlArm2CarrierR", R.TrlArm.Link2Carrier.rel},
        {"StBar2StLinkL", L.StbBar.StBar2StLink},       {"StBar2StLinkR", R.StbBar.StBar2StLink},
        {"StLink2StBarL", L.StbLink.StLink2StBar},      {"StLink2StBarR", R.StbLink.StLink2StBar},
    };
    logVecs(joints, static_cast<int>(sizeof joints / sizeof joints[0]), 18, 0);
    Log("\n---- CoG to Forces (xtof): ------------------------\n");
    const tVec forces[] = {
        {"Vhcl2SubFL", L.Vhcl2SubF.rel},           {"Vhcl2SubRL", L.Vhcl2SubR.rel},
        {"Vhcl2SubFR", R.Vhcl2SubF.rel},           {"Vhcl2SubRR", R.Vhcl2SubR.rel},
        {"Vhcl2SpringL", L.Vhcl2Spring.rel},       {"Vhcl2SpringR", R.Vhcl2Spring.rel},
        {"Vhcl2DamperL", L.Vhcl2Damper.rel},       {"Vhcl2DamperR", R.Vhcl2Damper.rel},
        {"Sub2VhclFL", L.Sub2VhclF.rel},           {"Sub2VhclFR", R.Sub2VhclF.rel},
        {"Sub2VhclRL", L.Sub2VhclR.rel},           {"Sub2VhclRR", R.Sub2VhclR.rel},
        {"Sub2TrlArmL", L.Sub2TrlArm.rel},         {"Sub2TrlArmR", R.Sub2TrlArm.rel},
        {"Sub2StrRodL", L.Sub2StrRod.rel},         {"Sub2StrRodR", R.Sub2StrRod.rel},
        {"Sub2WishLowL", L.Sub2WishLow.rel},       {"Sub2WishLowR", R.Sub2WishLow.rel},
        {"Sub2WishUppFL", L.Sub2WishUppF.rel},     {"Sub2WishUppFR", R.Sub2WishUppF.rel},
        {"Sub2WishUppRL", L.Sub2WishUppR.rel},     {"Sub2WishUppRR", R.Sub2WishUppR.rel},
        {"Carrier2StLinkL", L.WC.Carrier2StLink.rel}, {"Carrier2StLinkR", R.WC.Carrier2StLink.rel},
        {"Carrier2SpringL", L.WC.Carrier2Spring.rel}, {"Carrier2SpringR", R.WC.Carrier2Spring.rel},
        {"Carrier2DamperL", L.WC.Carrier2Damper.rel}, {"Carrier2DamperR", R.WC.Carrier2Damper.rel},
        {"Carrier2WishLowL", L.WC.Carrier2WishLow.rel}, {"Carrier2WishLowR", R.WC.Carrier2WishLow.rel},
        {"Carrier2TrailArmL", L.WC.Carrier2TrlArm.rel}, {"Carrier2TrailArmR", R.WC.Carrier2TrlArm.rel},
        {"Carrier2SteerRodL", L.WC.Carrier2StrRod.rel}, {"Carrier2SteerRodR", R.WC.Carrier2StrRod.rel},
        {"WishLow2StLinkL", L.WishLow2StLink.rel}, {"WishLow2StLinkR", R.WishLow2StLink.rel},
        {"WishLow2SpringL", L.WishLow2Spring.rel}, {"WishLow2SpringR", R.WishLow2Spring.rel},
        {"WishLow2DamperL", L.WishLow2Damper.rel}, {"WishLow2DamperR", R.WishLow2Damper.rel},
        {"WishLow2VhclL", L.WishLow.Link2Vhcl.rel}, {"WishLow2VhclR", R.WishLow.Link2Vhcl.rel},
        {"WishLow2CarrierL", L.WishLow.Link2Carrier.rel}, {"WishLow2CarrierR", R.WishLow.Link2Carrier.rel},
        {"WishUpp2VhclFL", L.WishUpp.WishUpp2VhclF.rel}, {"WishUpp2VhclFR", R.WishUpp.WishUpp2VhclF.rel},
        {"WishUpp2VhclRL", L.WishUpp.WishUpp2VhclR.rel}, {"WishUpp2VhclRR", R.WishUpp.WishUpp2VhclR.rel},
        {"WishUpp2StLinkL", L.WishUpp.WishUpp2StLink.rel}, {"WishUpp2StLinkR", R.WishUpp.WishUpp2StLink.rel},
        {"StrRod2VhclL", L.StrRod.Link2Vhcl.rel},  {"StrRod2VhclR", R.StrRod.Link2Vhcl.rel},
        {"StrRod2CarrierL", L.StrRod.Link2Carrier.rel}, {"StrRod2CarrierR", R.StrRod.Link2Carrier.rel},
        {"TrlArm2VhclL", L.TrlArm.Link2Vhcl.rel},  {"TrlArm2VhclR", R.TrlArm.Link2Vhcl.rel},
        {"TrlArm2CarrierL", L.TrlArm.Link2Carrier.rel}, {"TrlArm2CarrierR", R.TrlArm.Link2Carrier.rel},
        {"StLinkL", L.StbLink.StLink.rel},         {"StLinkR", R.StbLink.StLink.rel},
        {"Wheel2PlungL", m->Side[0].Wheel2Plung.rel}, {"Wheel2PlungR", m->Side[1].Wheel2Plung.rel},
    };
    logVecs(forces, static_cast<int>(sizeof forces / sizeof forces[0]), 17, 19);
    const tMBSLogBush bush[] = {
        {"Sub2VhclFL", &L.BushSubF},          {"Sub2VhclFR", &R.BushSubF},
        {"Sub2VhclRL", &L.BushSubR},          {"Sub2VhclRR", &R.BushSubR},
        {"Carrier2WishLowL", &L.BushWishLow}, {"Carrier2WishLowR", &R.BushWishLow},
        {"Carrier2TrailArmL", &L.BushTrlArm}, {"Carrier2TrailArmR", &R.BushTrlArm},
        {"Carrier2SteerRodL", &L.BushStrRod}, {"Carrier2SteerRodR", &R.BushStrRod},
        {"WishLow2VhclL", &L.BushWishLowSub}, {"WishLow2VhclR", &R.BushWishLowSub},
        {"WishUpp2VhclFL", &L.BushWishUppF},  {"WishUpp2VhclFR", &R.BushWishUppF},
        {"WishUpp2VhclRL", &L.BushWishUppR},  {"WishUpp2VhclRR", &R.BushWishUppR},
        {"TrlArm2VhclL", &L.BushTrlArmSub},   {"TrlArm2VhclR", &R.BushTrlArmSub},
        {"StrRod2VhclL", &L.BushStrRodSub},   {"StrRod2VhclR", &R.BushStrRodSub},
        {"StLinkL", &L.BushStLink},           {"StLinkR", &R.BushStLink},
    };
    MBSLog_Bushes(bush, MBSLog_N(bush));
    MBSFrame_LogTires(m);
}

} // namespace

// Reads the axle's hardpoints and bodies, checks them and places everything in the record. Nothing
// is placed until both sides have been read and have passed the checks, so after -1 the record is
// incomplete and fit only for deletion. The tire data must already be in m, since placing uses the
// rim radius.
int FourLinkModExtend_ReadGeometry(tInfo *inf, tSuspFLMX *m, const tBdy *const wheel[2],
                                   const double refPt[3])
{
    const struct {
        const char *name;
        tBushing *b;
    } mounts[] = {{"FL2Vhcl", &m->L.BushSubF}, {"RL2Vhcl", &m->L.BushSubR},
                  {"FR2Vhcl", &m->R.BushSubF}, {"RR2Vhcl", &m->R.BushSubR}};
    for (const auto &b : mounts)
        if (Bushing_New(inf, "Subframe", b.name, b.b) < 0) return -1;
    double bar[2][3];
    tBdy barBody{};
    if (MBSFrame_ReadBody(inf, "Subframe", &m->Subfrm.Bdy) < 0 ||
        MBSFrame_ReadPt(inf, "Subframe.Joint2StBarL.pos", bar[0]) < 0 ||
        MBSFrame_ReadPt(inf, "Subframe.Joint2StBarR.pos", bar[1]) < 0)
        return -1;
    // Both switches default to 0, which puts the lower ends of springs and dampers on the lower
    // wishbones.
    MBSFrame_ReadSwitch(inf, "Vehicle.SpringFrcOnWC", 0, &m->SpringFrcOnWC);
    MBSFrame_ReadSwitch(inf, "Vehicle.DamperFrcOnWC", 0, &m->DamperFrcOnWC);
    tSidePts pts[2];
    for (int s = 0; s < 2; s++) {
        m->Side[s].Wheel = *wheel[s];
        // The wheel is copied first and the reference point is added to the copy, so the caller's
        // body keeps its own position and a second call would not shift it twice.
        for (int i = 0; i < 3; i++) m->Side[s].Wheel.pos[i] += refPt[i];
        if (readSide(inf, m, s, &pts[s]) < 0) return -1;
    }
    for (int s = 0; s < 2; s++) {
        const std::string L = s == 0 ? "L" : "R";
        const tFLMXHalf &h = MBSFrame_Half(m, s);
        // Each entry carries a name, the keys of its two ends and the two points themselves. For
        // the upper wishbone the ends are its two inner bushings, which define its hinge line; its
        // arms to the carrier joint are covered separately below. The count 6 in the call must
        // match this list.
        const tMBSLinkEnds links[] = {
            {"WishLow" + L, "Carrier" + L + ".Bush2WishLow.pos", "WishLow" + L + ".Bush2Vhcl.pos",
             h.BushWishLow.pos, h.BushWishLowSub.pos},
            {"WishUpp" + L, "WishUpp" + L + ".BushF2Vhcl.pos", "WishUpp" + L + ".BushR2Vhcl.pos",
             h.BushWishUppF.pos, h.BushWishUppR.pos},
            {"SteerRod" + L, "Carrier" + L + ".Bush2SteerRod.pos",
             "SteerRod" + L + ".Bush2Vhcl.pos", h.BushStrRod.pos, h.BushStrRodSub.pos},
            {"TrailArm" + L, "Carrier" + L + ".Bush2TrailArm.pos",
             "TrailArm" + L + ".Bush2Vhcl.pos", h.BushTrlArm.pos, h.BushTrlArmSub.pos},
            {"StabiBar" + L, "Subframe.Joint2StBar" + L + ".pos",
             "StabiBar" + L + ".Joint2StLink.pos", bar[s], pts[s].Be},
            {"StabiLink" + L, "StabiBar" + L + ".Joint2StLink.pos", "StabiLink" + L + ".Bush.pos",
             pts[s].Be, h.BushStLink.pos}};
        if (MBSFrame_CheckLinks(inf, Kind, links, 6) < 0) return -1;
        // The carrier's camber and steer axis between its wishbones' joints, the toe link's
        // joint off it; the upper wishbone holds its joint away from its bushings' line.
        const std::string ju = "Carrier" + L + ".Joint2WishUpp.pos";
        if (MBSFrame_CheckCarrierArms(inf, Kind,
                                      {"Carrier" + L, "Carrier" + L + ".Bush2WishLow.pos", ju,
                                       "Carrier" + L + ".Bush2SteerRod.pos", h.BushWishLow.pos,
                                       pts[s].JU, h.BushStrRod.pos}) < 0)
            return -1;
        const tMBSLinkEnds arms[] = {
            {"the front arm of wishbone 'WishUpp" + L + "'", "WishUpp" + L + ".BushF2Vhcl.pos", ju,
             h.BushWishUppF.pos, pts[s].JU},
            {"the rear arm of wishbone 'WishUpp" + L + "'", "WishUpp" + L + ".BushR2Vhcl.pos", ju,
             h.BushWishUppR.pos, pts[s].JU}};
        if (MBSFrame_CheckLines(inf, Kind, arms, 2) < 0) return -1;
    }
    // The points are regrouped from one set per side into one pair per kind of point, the form in
    // which the check of the force lines takes both sides at once.
    const double *sl[2] = {pts[0].Sl, pts[1].Sl}, *su[2] = {pts[0].Su, pts[1].Su};
    const double *dl[2] = {pts[0].Dl, pts[1].Dl}, *du[2] = {pts[0].Du, pts[1].Du};
    if (MBSFrame_CheckForceLines(inf, Kind, sl, su, dl, du) < 0) return -1;
    if (MBSFrame_ReadBody(inf, "StabiBar", &barBody) < 0) return -1;
    // One key sets the link's mount for both sides and without it the link sits on the carrier.
    // The value is taken over as it is; anything but 0, 1 or 2 leaves the axle without link
    // bushings in the sub-step.
    const int linkOn = iGetIntOpt(inf, "StabiLink.BushFrcOnWC", 1);
    m->L.StLinkOn = m->R.StLinkOn = linkOn;
    // With anything acting on a lower wishbone it needs a stiffness about the axis through its
    // two bushings, which its one subframe bushing alone gives.
    if (!(linkOn != 0 && m->SpringFrcOnWC != 0 && m->DamperFrcOnWC != 0))
        for (const tFLMXHalf *h : {&m->L, &m->R})
            if (!(h->BushWishLowSub.cT[1] >= 1)) {
                // Written as a negated comparison, the test also refuses a stiffness that is not a
                // number. It is skipped when spring and damper act on the carrier and the link is
                // not on the lower wishbone, for example with linkOn 2 and both switches set.
                LogErrF(EC_Init,
                        "%s MBS Model: Rotational stiffness of the bushing 'WishLow.Bush2Vhcl' "
                        "y-axis must have an important value",
                        "FourLinkModExtend");
                return -1;
            }
    // The file describes the whole stabilizer, while the model has one half per side, each turning
    // on its own. Mass and principal inertias are halved, and the weight is formed anew from the
    // halved mass, negative because it acts downwards: a bar of 4 kg gives 2 kg and -2 *
    // BDY_GRAVITY per half.
    tBdy barHalf = barBody;
    barHalf.mass *= 0.5;
    for (int k = 0; k < 3; k++) barHalf.I[k][k] *= 0.5;
    barHalf.weight = -BDY_GRAVITY * barHalf.mass;
    double sub[3];
    // The subframe's reference is computed from the four mounts, so they have to be read by now.
    // It replaces the position read with the body and serves as origin for the subframe's vectors
    // in placeSide.
    SubframeAxle_MountCentre(m, sub);
    set3(m->Subfrm.Bdy.pos, sub);
    set3(m->Subfrm.Vhcl2Sub, sub);
    for (int s = 0; s < 2; s++) placeSide(m, s, pts[s], sub, bar[s], barHalf);
    // Comes last so that the record is complete, and before the start solution, which reaches the
    // coordinates and their derivatives through the pointers in m.
    FourLinkModExtend_SetPointers(m);
    return 0;
}

// Settles how the model is calculated before any geometry is read: mode, integrator and the number
// of sub-steps. Only "EE" is accepted as integrator, because Calc_Step contains just the explicit
// update; a missing key means "EE" too.
int FourLinkModExtend_ReadModes(tInfo *inf, tSuspFLMX *m, double dt)
{
    m->CalcMode = MBSFrame_CalcModeOf(iGetStrOpt(inf, "CalcMode", "Dyn"));
    const char *integ = iGetStrOpt(inf, "Integrator", "EE");
    if (integ == nullptr || strcmp(integ, "EE") != 0) {
        LogErrF(EC_Init, "Integrator %s is not supported for %s model", integ ? integ : "",
                "FourLinkModExtend");
        return -1;
    }
    m->Integrator = 0;
    if (DynOSRate_New(inf, "", &m->OSRate, 1, FourLinkModExtend_nQ, 3) < 0) return -1;
    if (MBSFrame_CheckDynRate(inf, &m->OSRate) < 0) return -1;
    // The count read from the file is replaced by the one that fits the cycle time dt, so later
    // users of OSRate see the adjusted number.
    m->OSRate.OSRate = MBSFrame_SubStepCount(m->OSRate.OSRate, dt);
    return 0;
}

// Refuses a body whose mass is zero, negative or not a number and names the first one found. The
// bar is listed once, since both halves are copies of the same body; it gets its mass in
// placeSide, so the check belongs after ReadGeometry.
int FourLinkModExtend_CheckBodies(const tSuspFLMX *m)
{
    const struct {
        const char *name;
        const tBdy *b;
    } bodies[] = {{"Subframe", &m->Subfrm.Bdy},     {"CarrierL", &m->L.WC.Bdy},
                  {"CarrierR", &m->R.WC.Bdy},       {"WishLowL", &m->L.WishLow.Bdy},
                  {"WishLowR", &m->R.WishLow.Bdy},  {"WishUppL", &m->L.WishUpp.Bdy},
                  {"WishUppR", &m->R.WishUpp.Bdy},  {"TrailArmL", &m->L.TrlArm.Bdy},
                  {"TrailArmR", &m->R.TrlArm.Bdy},  {"SteerRodL", &m->L.StrRod.Bdy},
                  {"SteerRodR", &m->R.StrRod.Bdy},  {"StabiBar", &m->L.StbBar.Bdy},
                  {"StabiLinkL", &m->L.StbLink.Bdy}, {"StabiLinkR", &m->R.StbLink.Bdy}};
    for (const auto &b : bodies)
        if (!(b.b->mass > 0)) {
            LogErrF(EC_Init, "FourLinkModExtend model: the body '%s' has no mass", b.name);
            return -1;
        }
    return 0;
}

// One sub-step, used alike by the start solution (h 0), the search for the sub-step count and the
// running cycle. The order is fixed by the data: lines and bushing deflections need fresh
// kinematics, the equations need all loads, and the update comes after both, so the loads belong
// to the position at the start of the step.
void FourLinkModExtend_Calc_Step(tSuspFLMX *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h,
                                 int last)
{
    MBSFrame_TakeLoads(m, L, R);
    Susp_FourLinkModExtend_MV_Kin_Calc(m);
    forceElements(m, L, R);
    for (int s = 0; s < 2; s++) Plunger_Calc(&m->Plung[s], &m->Side[s].Wheel2Plung);
    bushings(m, h);
    Susp_FourLinkModExtend_MV_Dyn_Calc(m);
    MBSFrame_FollowAccelExplicit<tKind>(m, h);
    // Every acceleration is looked at before the update: one group's not-a-number leaves the
    // others and b(0) finite, and integrated it would spoil the state a sub-step later. A
    // static evaluation (h 0) is a trial point of a solve, which reports its own failure.
    if (FourLinkModExtend_AccelFinite(m)) {
        FourLinkModExtend_Integrate(m, h);
        MBSFrame_FollowAdvance<tKind>(m, h, 1.0);
    } else if (h > 0)
        LogErrF(EC_Sim, "Model instability detected at T=%g", SimCore.Time);
    // The outputs are written on the last sub-step alone, which saves work in the others. Spring,
    // damper and stabilizer values are those forceElements found above, so they belong to the
    // position before this step's update.
    if (!last) return;
    tSuspKnC_IF *sif[2] = {L, R};
    for (int s = 0; s < 2; s++) {
        const tMBSSide &sd = m->Side[s];
        const tFLMXHalf &hf = MBSFrame_Half(m, s);
        double *K = sif[s]->Kin;
        // Wheel travel is counted from the design position, so it reads zero when the wheel
        // reference stands there.
        for (int i = 0; i < 3; i++) K[SuspKin_tx + i] = sd.t_0[i] - sd.Wheel.pos[i];
        MBSFrame_WheelAngles(sd.Tr2Fr0, K + SuspKin_rx);
        K[SuspKin_lSpring] = hf.lSpring;
        K[SuspKin_lDamp] = hf.lDamp;
        // The buffer has no points of its own and acts along the damper, so its length is the
        // damper's. This matches forceElements, which adds both forces on one line.
        K[SuspKin_lBuf] = hf.lDamp;
        K[SuspKin_lStabi] = hf.StabiDisp;
        // Height of the moving wheel reference above the design position of the lower wishbone's
        // subframe bushing; the bushing's own movement with the subframe is not contained in it.
        m->Side[s].tz_RefWheel2WishLow = sd.t_0[2] - hf.BushWishLowSub.pos[2];
    }
}

// The frame decides how many sub-steps cover dt, and each one returns its accelerations so that
// the frame can judge the step size. The outputs appear when the frame marks a sub-step as the
// last one.
void FourLinkModExtend_DynCycle(tSuspFLMX *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double dt)
{
    MBSFrame_AdaptiveCycle(&m->OSRate, dt, [&](double h, int last) {
        FourLinkModExtend_Calc_Step(m, L, R, h, last);
        return watched(m);
    });
}

int FourLinkModExtend_SearchOSRate(tSuspFLMX *m, double dt, int realTime)
{
    // The trial steps run with zero-filled interfaces, so they see no outside loads. They pass
    // last = 0 and therefore leave these interfaces without outputs.
    tSuspKnC_IF L{}, R{};
    auto rest = [m] {
        for (int i = 0; i < FourLinkModExtend_nQ; i++) *m->qPtr[i] = *m->qpPtr[i] = 0.0;
    };
    // The search moves the axle, so the coordinates and velocities are set to zero before it,
    // whenever the search itself asks for it, and once more after it. Without the last reset the
    // first cycle would start from the remains of a trial.
    rest();
    const int rc = MBSFrame_SearchOSRate(
        &m->OSRate, dt, realTime != 0,
        [&](double h) {
            FourLinkModExtend_Calc_Step(m, &L, &R, h, 0);
            return watched(m);
        },
        rest);
    rest();
    return rc;
}

// Null until someone sets it; CreateAnimMsg then returns -1 without sending, and the model is
// built and calculated as usual.
int (*FourLinkModExtend_AnimPublish)(int id, const void *data, int len) = nullptr;

// Layout: id and wheel index with two bytes each, then 292 bytes per side, made of 4 flag bytes,
// 16 points of 12 bytes (192) and 8 bushing frames of 12 bytes (96). The second side starts at
// byte 296 and ends at 588. A point added here changes the 292 and the message size.
void FourLinkModExtend_AnimMsg(const tSuspFLMX *m, unsigned char msg[FourLinkModExtend_AnimMsgSize])
{
    for (int i = 0; i < FourLinkModExtend_AnimMsgSize; i++) msg[i] = 0;
    MBSFrame_PutBE16(msg, FourLinkModExtend_AnimMsgId);
    int idx = Susp_No2WheelPos(m->SuspNo);
    // For this class the index also carries the vehicle: wheel position 2 on vehicle number 0
    // becomes 1002, on number 1 it becomes 2002. Other classes send the plain wheel position.
    if (Susp_No2Class(m->SuspNo) == 4) idx += 1000 * (Susp_No2VhclNo(m->SuspNo) + 1);
    MBSFrame_PutBE16(msg + 2, idx);
    for (int s = 0; s < 2; s++) {
        const tFLMXHalf &h = MBSFrame_Half(m, s);
        unsigned char *o = msg + 4 + 292 * s;
        o[0] = static_cast<unsigned char>(m->SpringFrcOnWC);
        o[1] = static_cast<unsigned char>(m->DamperFrcOnWC);
        o[2] = static_cast<unsigned char>(h.StLinkOn);
        const double *C = h.WC.Vhcl2Carrier;
        double ju[3], dl[3], sl[3], be[3];
        for (int i = 0; i < 3; i++) {
            // The points are rebuilt from the design vectors and not from the moving state, so the
            // message is the same at any time after the axle has been placed.
            ju[i] = C[i] + h.WC.Carrier2WishUpp[i];
            dl[i] = C[i] + h.WC.Carrier2Damper.rel[i];
            sl[i] = C[i] + h.WC.Carrier2Spring.rel[i];
            be[i] = h.StbBar.Bdy.pos[i] + h.StbBar.StBar2StLink[i];
        }
        // Every mount of the link bushing lies at its design point; no bushing: the spring's.
        const double *mount = h.StLinkOn >= 0 && h.StLinkOn <= 2 ? h.BushStLink.pos : sl;
        // The order of this list is the order in the message, and the receiver can tell the points
        // apart by position alone. It starts with the inner points at subframe and vehicle and
        // goes on with the outer ones.
        const double *pts[16] = {h.BushTrlArmSub.pos, h.BushWishUppF.pos, h.BushWishUppR.pos,
                                 h.BushWishLowSub.pos, h.BushStrRodSub.pos, h.Vhcl2Damper.rel,
                                 h.Vhcl2Spring.rel,    h.StbBar.Bdy.pos,   h.BushTrlArm.pos,
                                 ju,                   h.BushWishLow.pos,  h.BushStrRod.pos,
                                 dl,                   sl,                 mount,
                                 be};
        const double *W = m->Side[s].Wheel.pos;
        unsigned char *v = o + 4;
        // Points are sent relative to the wheel centre's design position. The write position v
        // runs on across both loops, so the bushing angles follow directly behind the last point.
        for (const double *p : pts)
            for (int i = 0; i < 3; i++, v += 4) MBSFrame_PutBEFloat(v, p[i] - W[i]);
        const tBushing *frames[8] = {&h.BushTrlArmSub, &h.BushWishUppF, &h.BushWishUppR,
                                     &h.BushWishLowSub, &h.BushStrRodSub, &h.BushTrlArm,
                                     &h.BushWishLow,   &h.BushStrRod};
        for (const tBushing *b : frames) {
            double a[3];
            MBSFrame_FrameAngles(b->TrFrBush2Bdy, a);
            for (int i = 0; i < 3; i++, v += 4) MBSFrame_PutBEFloat(v, a[i]);
        }
    }
}

int FourLinkModExtend_CreateAnimMsg(const tSuspFLMX *m)
{
    // The message is built on the stack, so the publisher gets a pointer that is valid only during
    // its call.
    unsigned char msg[FourLinkModExtend_AnimMsgSize];
    FourLinkModExtend_AnimMsg(m, msg);
    return FourLinkModExtend_AnimPublish != nullptr
               ? FourLinkModExtend_AnimPublish(FourLinkModExtend_AnimMsgId, msg,
                                               FourLinkModExtend_AnimMsgSize)
               : -1;
}

void FourLinkModExtend_DeclQuants(tSuspFLMX *m)
{
    char P[128];
    DeclQuants_Pre(P, sizeof P, "FourLink", m->SuspNo);
    tDDefault *def = DDefaultCreate("%s", P);
    if (def == nullptr) return;
    const auto place = DDictPlace_None;
    char n[160];
    // Builds names such as "WCL.tx" from body, quantity and axis. The rot helper below puts a dot
    // before the axis instead, as in "WCL.r_zxy.x"; existing evaluations depend on both forms.
    auto vec = [&](const char *pre, const char *name, const char *unit, double *v) {
        for (int i = 0; i < 3; i++) {
            snprintf(n, sizeof n, "%s.%s%c", pre, name, "xyz"[i]);
            DDefDouble4(def, n, unit, v + i, place);
        }
    };
    auto rot = [&](const char *pre, const char *name, const char *unit, double *v,
                   const char *axes) {
        for (int i = 0; axes[i] != '\0'; i++) {
            snprintf(n, sizeof n, "%s.%s.%c", pre, name, axes[i]);
            DDefDouble4(def, n, unit, v + i, place);
        }
    };
    auto motion = [&](const char *pre, double *t, double *v, double *a) {
        vec(pre, "t", "m", t);
        vec(pre, "v", "m/s", v);
        vec(pre, "a", "m/s^2", a);
    };
    auto angles = [&](const char *pre, const char *seq, double *r, double *rv, double *ra) {
        char k[3][16];
        snprintf(k[0], sizeof k[0], "r_%s", seq);
        snprintf(k[1], sizeof k[1], "rv_%s", seq);
        snprintf(k[2], sizeof k[2], "ra_%s", seq);
        // The letters name the components by their place in the array, x first, whatever the
        // rotation sequence in the name. The sequence "yx" has two angles, so it stops after y; a
        // third letter would declare a value beyond them.
        const char *axes = seq[0] == 'y' && seq[1] == 'x' && seq[2] == '\0' ? "xy" : "xyz";
        rot(pre, k[0], "rad", r, axes);
        rot(pre, k[1], "rad/s", rv, axes);
        rot(pre, k[2], "rad/s^2", ra, axes);
    };
    // A bushing declares its quantities under names of its own, so the body's name is put into the
    // prefix for the call. It has to be set back afterwards, or the quantities declared next would
    // appear below this body.
    auto bush = [&](const char *pre, const char *name, tBushing *b) {
        DDefPrefix(def, "%s%s.", P, pre);
        Bushing_DeclQuants(def, name, b);
        DDefPrefix(def, "%s", P);
    };
    DDefInt(def, "OSRate", "", &m->OSRate.OSRate, place);
    MBSFrame_DeclEnergy(def, &m->Energy);
    const char *LR[2] = {"L", "R"};
    char pre[32];
    for (int s = 0; s < 2; s++) {
        tFLMXHalf &h = MBSFrame_Half(m, s);
        snprintf(pre, sizeof pre, "WC%s", LR[s]);
        bush(pre, "2WishLow", &h.BushWishLow);
        bush(pre, "2TrailArm", &h.BushTrlArm);
        bush(pre, "2SteerRod", &h.BushStrRod);
        motion(pre, h.WC.t, h.WC.v, h.WC.a);
        angles(pre, "zxy", h.WC.r_zxy, h.WC.rv_zxy, h.WC.ra_zxy);
        const struct {
            const char *name;
            tFLMXLink *l;
            tBushing *b;
        } links[3] = {{"WishLow", &h.WishLow, &h.BushWishLowSub},
                      {"StrRod", &h.StrRod, &h.BushStrRodSub},
                      {"TrlArm", &h.TrlArm, &h.BushTrlArmSub}};
        for (const auto &l : links) {
            snprintf(pre, sizeof pre, "%s%s", l.name, LR[s]);
            bush(pre, "2Vhcl", l.b);
            motion(pre, l.l->t, l.l->v, l.l->a);
            angles(pre, "zxy", l.l->r_zxy, l.l->rv_zxy, l.l->ra_zxy);
        }
        snprintf(pre, sizeof pre, "WishUpp%s", LR[s]);
        bush(pre, "F2Vhcl", &h.BushWishUppF);
        bush(pre, "R2Vhcl", &h.BushWishUppR);
        angles(pre, "zxy", h.WishUpp.r_zxy, h.WishUpp.rv_zxy, h.WishUpp.ra_zxy);
    }
    DDefDouble4(def, "StabiBar.Trq_y", "Nm", &m->Trq_y, place);
    for (int s = 0; s < 2; s++) {
        tFLMXHalf &h = MBSFrame_Half(m, s);
        snprintf(n, sizeof n, "StbBar%s.r_y", LR[s]);
        DDefDouble4(def, n, "rad", &h.StbBar.r_y, place);
        snprintf(n, sizeof n, "StbBar%s.rv_y", LR[s]);
        DDefDouble4(def, n, "rad/s", &h.StbBar.rv_y, place);
        snprintf(n, sizeof n, "StbBar%s.ra_y", LR[s]);
        DDefDouble4(def, n, "rad/s^2", &h.StbBar.ra_y, place);
        snprintf(pre, sizeof pre, "StbLink%s", LR[s]);
        bush(pre, "", &h.BushStLink);
        angles(pre, "yx", h.StbLink.r_yx, h.StbLink.rv_yx, h.StbLink.ra_yx);
    }
    bush("Subfrm", "FL2Vhcl", &m->L.BushSubF);
    bush("Subfrm", "RL2Vhcl", &m->L.BushSubR);
    bush("Subfrm", "FR2Vhcl", &m->R.BushSubF);
    bush("Subfrm", "RR2Vhcl", &m->R.BushSubR);
    motion("Subfrm", m->Subfrm.t, m->Subfrm.v, m->Subfrm.a);
    angles("Subfrm", "zyx", m->Subfrm.r_zyx, m->Subfrm.rv_zyx, m->Subfrm.ra_zyx);
    DDefDouble4(def, "PlungL.Frc2Wheel", "N", &m->Plung[0].Frc, place);
    DDefDouble4(def, "PlungR.Frc2Wheel", "N", &m->Plung[1].Frc, place);
    // These two are declared on request only; Calc_Step keeps the values up to date in either
    // case.
    if (SimCore_AddQuantsSelected("FourLinkModExtend")) {
        DDefDouble4(def, "tz_RefWheel2WishLowL", "m", &m->Side[0].tz_RefWheel2WishLow, place);
        DDefDouble4(def, "tz_RefWheel2WishLowR", "m", &m->Side[1].tz_RefWheel2WishLow, place);
    }
    DDefaultDelete(def);
}

int FourLinkModExtend_StartSolve(tSuspFLMX *m)
{
    tSuspKnC_IF L{}, R{};
    tStartCtx c{m, &L, &R};
    // Coordinates and velocities are zeroed once and the solve then works at the design position.
    // It changes the bushings' rest offsets, the constant torques and the plungers' tz0, which
    // stay in the record as its result.
    for (int i = 0; i < FourLinkModExtend_nQ; i++) *m->qPtr[i] = *m->qpPtr[i] = 0.0;
    memset(m->refal_x0, 0, sizeof m->refal_x0);
    memset(m->refal_x, 0, sizeof m->refal_x);
    // The first two unknowns start at the height of the undeformed tire's lowest point: a wheel
    // centre at 0.32 m with a nominal radius of 0.30 m gives 0.02 m. The other 62 start from zero
    // offset and torque.
    for (int s = 0; s < 2; s++) m->refal_x0[s] = m->Side[s].Wheel.pos[2] - m->Plung[s].NomRadius;
    double res;
    if (MBSFrame_SolveN(m, glsStart, &c, nStart, &res) != M_REFAL_Converged) {
        char at[MBSFrame_FailedAtSize];
        LogErrF(EC_Init, "Calculating %s axle start condition failed (nIter=%d) (%s)",
                "FourLinkModExtend", m->nIteration,
                MBSFrame_FailedAt(at, sizeof at, m->SuspNo, res, MBSFrame_SolveStart));
        return -1;
    }
    // Yaw and roll acceleration of the subframe had no residual, so the solve can converge with
    // either of them still away from zero. They are examined here, with the values the last
    // evaluation left.
    SubframeAxle_CheckUnheldAngles("FourLinkModExtend", *m->qppPtr[3], *m->qppPtr[5]);
    return 0;
}

int FourLinkModExtend_Calc(tSuspFLMX *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double dt)
{
    return MBSFrame_Calc<tKind>(m, L, R, dt, 1);
}

// Serves for a finished model and for New's failures at any stage, where bushings may not have
// been read yet; the record is value-initialised on creation. The record comes from new and must
// go back with delete, not free.
void FourLinkModExtend_Delete(tSuspFLMX *m)
{
    if (m == nullptr) return;
    MBSFrame_DeleteMaps(m);
    for (tFLMXHalf *h : {&m->L, &m->R})
        for (tBushing *b : {&h->BushWishLow, &h->BushTrlArm, &h->BushStrRod, &h->BushWishLowSub,
                            &h->BushWishUppF, &h->BushWishUppR, &h->BushStrRodSub,
                            &h->BushTrlArmSub, &h->BushSubF, &h->BushSubR, &h->BushStLink})
            Bushing_Delete(b);
    delete m;
}

// Builds the model step by step and returns it only when complete; a failure after the allocation
// goes through fail, which releases what exists. The order matters: tires before geometry, masses
// before the start solution, the start solution before the maps, and the maps before the search
// for the sub-step count.
tSuspFLMX *FourLinkModExtend_New(tInfo *inf, tSuspKnC_CfgIF *cfg)
{
    if (inf == nullptr || cfg == nullptr) return nullptr;
    if (SubframeAxle_Configure(cfg, Kind, 0) < 0) return nullptr;
    cfg->Use_qCompOpp = 1;
    // The non-throwing form turns a lack of memory into a null pointer, which is logged and
    // returned like the other failures instead of leaving through an exception.
    auto *m = new (std::nothrow) tSuspFLMX{};
    if (m == nullptr) {
        LogErrF(EC_Init, "%s: out of memory", Kind);
        return nullptr;
    }
    auto fail = [m]() -> tSuspFLMX * {
        FourLinkModExtend_Delete(m);
        return nullptr;
    };
    m->SuspNo = cfg->SuspNo;
    m->VhclNo = -1;
    const double dt = SimCore.DeltaT;
    if (FourLinkModExtend_ReadModes(inf, m, dt) < 0) return fail();
    double refPt[3] = {0, 0, 0};
    int rows = 0;
    if (iGetTableOpt(inf, "RefPointInputSystem", refPt, 3, 3, &rows) < 0 ||
        iValuesFinite(inf, "RefPointInputSystem", refPt, 3) < 0)
        return fail();
    // A local object that lives until New returns, so it spans the reading below; it needs the
    // reference point and therefore cannot be created earlier.
    const tMBSAxleRead axle(inf, cfg, refPt);
    if (MBSFrame_ReadGrid(inf, Kind, m) < 0) return fail();
    if (MBSFrame_TakeTires(cfg, Kind, m) < 0) return fail();
    const tBdy *wheelIn[2] = {cfg->WheelBdy, cfg->WheelBdyOpp};
    const tBdy *twin[2] = {cfg->TwinWheelBdy, cfg->TwinWheelBdyOpp};
    tBdy wheel[2];
    for (int s = 0; s < 2; s++) {
        if (wheelIn[s] == nullptr) {
            LogErrF(EC_Init, "%s model, Suspension module %d: no wheel body", Kind, m->SuspNo + s);
            return fail();
        }
        // The wheel is copied so that the twin's mass is added to the model's body and not to the
        // configuration's. A twin that is absent or without mass leaves the wheel as it is. The
        // message above counts the right wheel as SuspNo + 1.
        wheel[s] = *wheelIn[s];
        if (twin[s] != nullptr && twin[s]->mass != 0) Bdy_Add(&wheel[s], twin[s]);
    }
    const tBdy *w[2] = {&wheel[0], &wheel[1]};
    if (FourLinkModExtend_ReadGeometry(inf, m, w, refPt) < 0) return fail();
    const char *LR[2] = {"L", "R"};
    // Dampers and springs are not bodies of the multibody system and may lack a mass; CheckBodies
    // does not look at them. Their data enters the lumped carrier.
    for (int s = 0; s < 2; s++)
        if (MBSFrame_ReadBody(inf, std::string("Damper") + LR[s], &m->Damper[s], true) < 0 ||
            MBSFrame_ReadBody(inf, std::string("Spring") + LR[s], &m->Spring[s], true) < 0)
            return fail();
    if (FourLinkModExtend_CheckBodies(m) < 0) return fail();
    if (MBSFrame_CheckSpringStart(m->SuspNo, Kind) < 0) return fail();
    if (FourLinkModExtend_StartSolve(m) < 0) return fail();
    if (AppStartInfo.PrintModel) logParams(m);
    const tBdy *wc[2] = {cfg->WCBdy, cfg->WCBdyOpp};
    // Compares the configured carrier body with the one lumped from the axle's parts, wheel
    // included, for each side. Its result is not used to refuse the axle.
    for (int s = 0; s < 2; s++) {
        const tBdy lumped = lumpedCarrier(m, s);
        MBSFrame_CheckCarrierMass(Kind, m->SuspNo + s, MBSFrame_WithWheel(lumped, m->Side[s].Wheel),
                                  m->Side[s].Wheel, wc[s]);
        MBSFrame_LogCarrier(s, lumped);
    }
    MBSFrame_LimitToReach<tKind>(m);
    if (MBSFrame_KinMapsCompOpp<tKind>(m, &m->dqCompOpp) < 0) return fail();
    // Computing maps moves the axle away from its start, so the coordinates are reset before the
    // compliance maps and again after them. Each stage and the first cycle thus begin from the
    // same position.
    MBSFrame_ResetCoords<tKind>(m);
    if (MBSFrame_ComMaps<tKind>(m) < 0) return fail();
    MBSFrame_ResetCoords<tKind>(m);
    // With the adaptation switched off the count stays the one the file gives: the controller
    // then has no bound to search below, and its watch would see nothing.
    if (m->CalcMode == SuspMBS_CalcDyn && m->OSRate.Active &&
        FourLinkModExtend_SearchOSRate(m, dt, VK_RT_active) < 0)
        return fail();
    MBSFrame_LogBench(m);
    // Declared last, after the final way to fail, so that no quantity refers to a record that New
    // has deleted again.
    FourLinkModExtend_DeclQuants(m);
    return m;
}

int KnC_Register_FourLinkModExtend(void)
{
    return MBSFrame_Register<tSuspFLMX, FourLinkModExtend_New, FourLinkModExtend_Calc,
                             FourLinkModExtend_Delete, FourLinkModExtend_CreateAnimMsg>(Kind);
}
