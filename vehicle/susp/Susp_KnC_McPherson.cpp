// Kinematics kind "McPherson" (class 54): both struts of a steered axle as one multibody system
// of 15 bodies and 30 coordinates. New reads the bodies, hardpoints and bushings, makes the design
// position the start equilibrium and builds the kinematic and compliance maps; Calc answers each
// cycle from the maps, a static solve or linear-implicit Euler sub-steps. Calc allocates nothing.
#include "vehicle/susp/Susp_KnC_McPherson.h"

#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/num/MData.h"
#include "core/num/Solver.h"
#include "core/num/Sp.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/generated/McPherson_LEIF_MS_IF.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/SuspMBS_Utils.h"
#include "vehicle/susp/Susp_FrcEl.h"
#include "vehicle/susp/Susp_Internal.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Susp_KnC_MBSFrame.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Supplies the record-specific parts of a steered strut axle and leaves stepping, solving and map
// building to shared templates that are given tKind. Creation runs one way: readAxle fills two
// side readings and the record's bushings, the side geometry is derived from them, placeSide
// writes bodies and markers into the record, and the start solution and maps follow once the model
// check has passed. In a step, Bushes tells McPherson_CalcStep which bushing acts between which
// markers. The state lives in the tSuspMBS record, apart from the McPherson_AnimPublish pointer;
// McPherson_Delete releases a record, finished or partly built.
constexpr const char *Kind = "McPherson";
using tCtx = tMBSCtx<tSuspMBS>;

// What the shared multibody frame asks of this kind.
struct tKind
    : tMcPhersonTraits<tKind, tSuspMBS, Susp_McPherson_LEIF_MS_Kin_Calc,
                       Susp_McPherson_LEIF_MS_Dyn_Calc, Susp_McPherson_LEIF_MS_Jacobi_Calc,
                       McPherson_AccelFinite, Susp_McPherson_Energy> {
    static constexpr int nQ = McPherson_nQ;
    static constexpr const char *Name = "McPherson";
    // Sizes the uninitialised array that McPherson_CalcStep hands to Bushes and then walks in
    // full, so Bushes has to fill exactly this many entries; a gap would pass indeterminate
    // pointers to Bushing_Calc.
    static constexpr int nBush = 10;
    static void Bushes(tSuspMBS *m, tMcPhersonBushRef out[nBush]);
    static void LogParams(const tSuspMBS *m);
    static void DeclQuants(tSuspMBS *m);
};

// The ten bushings in the order of the sub-step, with their two markers.
void tKind::Bushes(tSuspMBS *m, tMcPhersonBushRef out[nBush])
{
    tMcPhHalf &L = m->L, &R = m->R;
    // The marker order is not uniform: the top mounts name the vehicle's end first, the other
    // eight the end on the wishbone, rod or link. Keep each pair as it is, because Bushing_Calc
    // receives the two ends in this order.
    out[0] = {&L.BushTop, &L.Vhcl2Damp, &L.Damp.Damp2Vhcl};
    out[1] = {&R.BushTop, &R.Vhcl2Damp, &R.Damp.Damp2Vhcl};
    out[2] = {&L.BushWishF, &L.Wshb.Wishbn2VhclF, &L.Vhcl2WishF};
    out[3] = {&L.BushWishR, &L.Wshb.Wishbn2VhclR, &L.Vhcl2WishR};
    out[4] = {&R.BushWishF, &R.Wshb.Wishbn2VhclF, &R.Vhcl2WishF};
    out[5] = {&R.BushWishR, &R.Wshb.Wishbn2VhclR, &R.Vhcl2WishR};
    out[6] = {&L.BushStrRod, &L.StrRod.StrRod2StrRack, &L.StrRack2StrRod};
    out[7] = {&R.BushStrRod, &R.StrRod.StrRod2StrRack, &R.StrRack2StrRod};
    out[8] = {&L.BushStLink, &L.StbLink.StLink2Carrier, &L.WC.Carrier2StLink};
    out[9] = {&R.BushStLink, &R.StbLink.StLink2Carrier, &R.WC.Carrier2StLink};
}

void calcStep(tSuspMBS *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last)
{
    McPherson_CalcStep<tKind>(m, L, R, h, last);
}

// The 30 start-solution variables: plunger heights and the relaxed offsets of the bushings.
void startVarsApply(tSuspMBS *m, const double *v)
{
    m->Plung[0].tz0 = v[0];
    m->Plung[1].tz0 = v[1];
    struct tPart {
        tBushing *b;
        int ix; // where its x component lies
        int iyz; // where its y and z components lie
    };
    // The two bushings of one wishbone share their x variable: the left pair takes x from v[2],
    // the front one y and z from v[3] and v[4], the rear one from v[5] and v[6]. That gives 2
    // plungers + 2 * 5 for the wishbones + 6 * 3 for the other bushings = 30, as many as
    // startResiduals delivers; separate x offsets would make 32 unknowns.
    const tPart parts[] = {
        {&m->L.BushWishF, 2, 3},   {&m->L.BushWishR, 2, 5},   {&m->R.BushWishF, 7, 8},
        {&m->R.BushWishR, 7, 10},  {&m->L.BushTop, 12, 13},   {&m->R.BushTop, 15, 16},
        {&m->L.BushStrRod, 18, 19}, {&m->R.BushStrRod, 21, 22}, {&m->L.BushStLink, 24, 25},
        {&m->R.BushStLink, 27, 28},
    };
    for (const tPart &p : parts) {
        p.b->l0[0] = v[p.ix];
        p.b->l0[1] = v[p.iyz];
        p.b->l0[2] = v[p.iyz + 1];
        // Has to follow the three assignments, as it works on the offset just written to the
        // bushing.
        Bushing_Trl02FrBush(p.b);
    }
}

// The bodies' accelerations in the order of the start solution's residuals.
void startResiduals(const tSuspMBS *m, double *f)
{
    // The count must stay equal to that of the start variables: 2 dampers, 2 * 6 for the carriers,
    // 2 * 3 for the wishbones, 2 * 2 for the rods and 2 * 3 for bar halves and links make 30. The
    // left carrier thus fills f[2] to f[7], the right one f[8] to f[13]. The rack has no entry
    // because its motion is prescribed by the steering.
    int k = 0;
    f[k++] = m->L.Damp.a;
    f[k++] = m->R.Damp.a;
    for (const tMcPhHalf *h : {&m->L, &m->R}) {
        for (int i = 0; i < 3; i++) f[k++] = h->WC.a[i];
        for (int i = 0; i < 3; i++) f[k++] = h->WC.ra_zxy[i];
    }
    for (const tMcPhHalf *h : {&m->L, &m->R})
        for (int i = 0; i < 3; i++) f[k++] = h->Wshb.ra_zyx[i];
    for (const tMcPhHalf *h : {&m->L, &m->R}) {
        f[k++] = h->StrRod.ra_zx[0];
        f[k++] = h->StrRod.ra_zx[1];
    }
    for (const tMcPhHalf *h : {&m->L, &m->R}) {
        f[k++] = h->StbBar.ra_y;
        f[k++] = h->StbLink.ra_yx[0];
        f[k++] = h->StbLink.ra_yx[1];
    }
}

// The start solution's residuals for the solver.
constexpr auto gls_staruh = MBSFrame_StartResidual<tKind, startVarsApply, startResiduals>;

} // namespace

int McPherson_GetComX(tSuspMBS *m, tLinMap2D **own, tLinMap2D **opp, int iLoad, int leftLoaded)
{
    return MBSFrame_GetComX<tKind>(m, own, opp, iLoad, leftLoaded);
}

void McPherson_Calc_Step(tSuspMBS *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last)
{
    calcStep(m, L, R, h, last);
}

// Read anew at each McPherson_CreateAnimMsg, so it can be set after the models exist; until then
// that call returns -1.
int (*McPherson_AnimPublish)(int id, const void *data, int len) = nullptr;

namespace {

// ---- set-up ----

int readBody(tInfo *inf, const char *prefix, tBdy *b)
{
    // Leaves the reader's last argument at its default; the rack is read directly in
    // McPherson_ReadAxle because it passes true there.
    return MBSFrame_ReadBody(inf, prefix, b);
}

} // namespace

// The whole axle's reading, key by key as the file lists them; -1 at the first failure.
int McPherson_ReadAxle(tInfo *inf, tMcPhersonBushes bu[2], tMcPhersonSideRead sr[2], tBdy *rack,
                       tBdy *bar)
{
    const char *LR[2] = {"L", "R"};
    if (Bushing_New(inf, "Vehicle", "2DampL", bu[0].Top) < 0) return -1;
    if (Bushing_New(inf, "Vehicle", "2DampR", bu[1].Top) < 0) return -1;
    // The keys become "Vehicle.Joint2StBarL.pos" and "Vehicle.Joint2StBarR.pos".
    // McPherson_CheckLinks builds the same names from its barTable, so a change here has to be
    // made there too.
    for (int s = 0; s < 2; s++)
        if (MBSFrame_ReadPt(inf, std::string("Vehicle.Joint2StBar") + LR[s] + ".pos", sr[s].P.BarJoint) <
            0)
            return -1;
    if (McPherson_ReadStruts(inf, bu, sr) < 0) return -1;
    // The rack is driven by the steering, not moved by forces: a rack of no mass is one.
    if (MBSFrame_ReadBody(inf, "SteerRack", rack, true) < 0) return -1;
    // Must come last: it ends in McPherson_CheckLinks, which needs the bar joints and strut points
    // read above and the position of the top bushings.
    return McPherson_ReadRodsAndBar(inf, bu, sr, bar);
}

int McPherson_ReadStruts(tInfo *inf, tMcPhersonBushes bu[2], tMcPhersonSideRead sr[2])
{
    const char *LR[2] = {"L", "R"};
    // One loop per group of bodies, not one per side: both carriers are read before both dampers,
    // and these before both wishbones. Merging the loops would change the reading order and with
    // it which error is met first.
    for (int s = 0; s < 2; s++) {
        const std::string c = std::string("Carrier") + LR[s];
        if (MBSFrame_ReadCarrier(inf, c, &sr[s].B.Carrier) < 0) return -1;
        if (MBSFrame_ReadPt(inf, c + ".Joint2StrRod.pos", sr[s].P.RodJoint) < 0) return -1;
        if (MBSFrame_ReadPt(inf, c + ".Joint2Wish.pos", sr[s].P.BallJoint) < 0) return -1;
        if (MBSFrame_ReadAlignment(inf, c, s, &sr[s].StaticCamber, &sr[s].StaticToe) < 0) return -1;
    }
    for (int s = 0; s < 2; s++) {
        const std::string d = std::string("Damper") + LR[s];
        if (readBody(inf, d.c_str(), &sr[s].B.Damper) < 0) return -1;
        const std::string sp = std::string("SpringFrc") + LR[s], dp = std::string("DamperFrc") + LR[s];
        // The upper points belong to the damper body and the lower ones to the carrier;
        // McPherson_StrutForces spans the force lines between them. The chain stops at the first
        // key that fails.
        if (MBSFrame_ReadPt(inf, sp + "_Upp.pos", sr[s].P.SpringUpp) < 0 ||
            MBSFrame_ReadPt(inf, sp + "_Low.pos", sr[s].P.SpringLow) < 0 ||
            MBSFrame_ReadPt(inf, dp + "_Upp.pos", sr[s].P.DampUpp) < 0 ||
            MBSFrame_ReadPt(inf, dp + "_Low.pos", sr[s].P.DampLow) < 0)
            return -1;
    }
    for (int s = 0; s < 2; s++) {
        const std::string w = std::string("WishLow") + LR[s];
        // Nothing is released here when a later read fails. The bushings made so far stay with the
        // caller's set, and McPherson_New frees them through its fail path.
        if (Bushing_New(inf, w.c_str(), "F2Sub", bu[s].WishF) < 0) return -1;
        if (Bushing_New(inf, w.c_str(), "R2Sub", bu[s].WishR) < 0) return -1;
        if (readBody(inf, w.c_str(), &sr[s].B.Wish) < 0) return -1;
    }
    return 0;
}

int McPherson_ReadRodsAndBar(tInfo *inf, tMcPhersonBushes bu[2], tMcPhersonSideRead sr[2],
                             tBdy *bar, const char *barTable)
{
    const char *LR[2] = {"L", "R"};
    for (int s = 0; s < 2; s++) {
        const std::string r = std::string("SteerRod") + LR[s];
        if (Bushing_New(inf, r.c_str(), "2StrRack", bu[s].StrRod) < 0) return -1;
        if (readBody(inf, r.c_str(), &sr[s].B.Rod) < 0) return -1;
    }
    if (readBody(inf, "StabiBar", bar) < 0) return -1;
    // The link points are keyed per side, as in "StabiBarL.Joint2StLink.pos", although the bar's
    // mass and inertia were read once from "StabiBar".
    for (int s = 0; s < 2; s++)
        if (MBSFrame_ReadPt(inf, std::string("StabiBar") + LR[s] + ".Joint2StLink.pos", sr[s].P.BarLink) <
            0)
            return -1;
    for (int s = 0; s < 2; s++) {
        const std::string l = std::string("StabiLink") + LR[s];
        if (Bushing_New(inf, l.c_str(), "2WC", bu[s].StLink) < 0) return -1;
        if (readBody(inf, l.c_str(), &sr[s].B.Link) < 0) return -1;
    }
    for (int s = 0; s < 2; s++) {
        // These five points have no keys of their own in the side reading; they are the bushings'
        // positions. All bushings of bu must therefore exist by now, the top mounts from the
        // caller and the wishbones' from McPherson_ReadStruts.
        vec3::copy(sr[s].P.TopMount, bu[s].Top->pos);
        vec3::copy(sr[s].P.WishF, bu[s].WishF->pos);
        vec3::copy(sr[s].P.WishR, bu[s].WishR->pos);
        vec3::copy(sr[s].P.RodRack, bu[s].StrRod->pos);
        vec3::copy(sr[s].P.LinkWC, bu[s].StLink->pos);
    }
    // The check takes the points of both sides as one plain array, while sr has bodies and angles
    // between them, hence the copy.
    const tMcPhersonPts P[2] = {sr[0].P, sr[1].P};
    return McPherson_CheckLinks(inf, P, barTable);
}

int McPherson_CheckLinks(tInfo *inf, const tMcPhersonPts P[2], const char *barTable)
{
    const char *LR[2] = {"L", "R"};
    int rc = 0;
    for (int s = 0; s < 2; s++) {
        const std::string L = LR[s];
        const tMcPhersonPts &p = P[s];
        // The coordinates checked come from P; these strings name the keys behind them. With
        // barTable "Subframe" the left bar joint is called "Subframe.Joint2StBarL.pos".
        const std::string ball = "Carrier" + L + ".Joint2Wish.pos",
                          rod = "Carrier" + L + ".Joint2StrRod.pos",
                          wishF = "WishLow" + L + ".BushF2Sub.pos",
                          wishR = "WishLow" + L + ".BushR2Sub.pos",
                          barJoint = std::string(barTable) + ".Joint2StBar" + L + ".pos",
                          barLink = "StabiBar" + L + ".Joint2StLink.pos";
        // Each row pairs two keys with two points in the same order, so that a message names the
        // right end. The row count is passed as a literal below and must follow any added row.
        const tMBSLinkEnds links[] = {
            {"SteerRod" + L, rod, "SteerRod" + L + ".Bush2StrRack.pos", p.RodJoint, p.RodRack},
            {"WishLow" + L, wishF, wishR, p.WishF, p.WishR},
            {"StabiBar" + L, barJoint, barLink, p.BarJoint, p.BarLink},
            {"StabiLink" + L, barLink, "StabiLink" + L + ".Bush2WC.pos", p.BarLink, p.LinkWC}};
        // A failed link check returns at once, whereas the arm, wishbone and force line checks
        // only mark rc, so one run can report several of those.
        if (MBSFrame_CheckLinks(inf, "McPherson", links, 4) < 0) return -1;
        // The strut turns the carrier about the line from the ball joint to its top mount, the
        // rod steers it by an arm off that line; the wishbone holds the ball joint away from the
        // line through its bushings.
        if (MBSFrame_CheckCarrierArms(inf, "McPherson",
                                      {"Carrier" + L, ball, "Vehicle.Bush2Damp" + L + ".pos", rod,
                                       p.BallJoint, p.TopMount, p.RodJoint}) < 0)
            rc = -1;
        const tMBSLinkEnds lines[] = {
            {"the front arm of wishbone 'WishLow" + L + "'", wishF, ball, p.WishF, p.BallJoint},
            {"the rear arm of wishbone 'WishLow" + L + "'", wishR, ball, p.WishR, p.BallJoint}};
        if (MBSFrame_CheckLines(inf, "McPherson", lines, 2) < 0) rc = -1;
    }
    const double *sl[2] = {P[0].SpringLow, P[1].SpringLow},
                 *su[2] = {P[0].SpringUpp, P[1].SpringUpp};
    const double *dl[2] = {P[0].DampLow, P[1].DampLow}, *du[2] = {P[0].DampUpp, P[1].DampUpp};
    // Stands outside the loop because it takes the lines of both sides in one call, lower points
    // before upper ones.
    if (MBSFrame_CheckForceLines(inf, "McPherson", sl, su, dl, du) < 0) rc = -1;
    return rc;
}

namespace {

using tSideRead = tMcPhersonSideRead;

int readAxle(tInfo *inf, tSuspMBS *m, tSideRead sr[2], tBdy *rack, tBdy *bar)
{
    tMcPhersonBushes bu[2];
    for (int s = 0; s < 2; s++) {
        tMcPhHalf &h = MBSFrame_Half(m, s);
        // The set holds addresses inside the record, so the readers fill the record's own bushings
        // and McPherson_Delete finds them after a failure. The order must match the members of
        // tMcPhersonBushes: all five have the same type, and a swap would compile.
        bu[s] = {&h.BushTop, &h.BushWishF, &h.BushWishR, &h.BushStrRod, &h.BushStLink};
    }
    const int rc = McPherson_ReadAxle(inf, bu, sr, rack, bar);
    // The angles are stored as far as the reading got, as before.
    for (int s = 0; s < 2; s++) {
        // An angle the reading did not reach is still 0, since McPherson_New clears sr beforehand.
        MBSFrame_Half(m, s).WC.StaticCamber = sr[s].StaticCamber;
        MBSFrame_Half(m, s).WC.StaticToe = sr[s].StaticToe;
    }
    return rc;
}

void setMarker(tMBSMarker &mk, const double rel[3])
{
    // Sets the vector in the body's axes and leaves the marker's other members alone.
    vec3::copy(mk.rel, rel);
}

// One side's bodies, joint vectors and markers into the record.
void placeSide(tSuspMBS *m, int s, const tSideRead &sr, const tMcPhersonSideGeo &g,
               const tBdy &barHalf, const double rackRef[3])
{
    tMcPhHalf &h = MBSFrame_Half(m, s);
    // Covers the bodies and the markers they carry alike in each McPherson-type kind; the lines
    // below add what depends on the wishbones and bar being mounted on the vehicle itself.
    McPherson_PlaceBodies(h, sr, g, barHalf);
    setMarker(h.Wshb.Wishbn2VhclF, g.Wishbn2VhclF);
    setMarker(h.Wshb.Wishbn2VhclR, g.Wishbn2VhclR);
    vec3::copy(h.StbBar.Vhcl2StabiBar, sr.P.BarJoint);

    // Vehicle-fixed points are their own positions.
    setMarker(h.Vhcl2Damp, sr.P.TopMount);
    setMarker(h.Vhcl2WishF, sr.P.WishF);
    setMarker(h.Vhcl2WishR, sr.P.WishR);
    double r[3];
    // The rack's marker is relative to its reference point, the midpoint of both rack bushings.
    // With bushings at y = 0.35 and -0.35 the reference lies at y = 0 and the markers get 0.35 and
    // -0.35.
    for (int i = 0; i < 3; i++) r[i] = sr.P.RodRack[i] - rackRef[i];
    setMarker(h.StrRack2StrRod, r);

    // The plunger acts one rim radius below the wheel centre: a radius of 0.2 m gives (0, 0,
    // -0.2). RimRadius has to be set before this runs.
    const double plung[3] = {0, 0, -m->Plung[s].RimRadius};
    setMarker(m->Side[s].Wheel2Plung, plung);
}

} // namespace

tBdy McPherson_HalfBar(const tBdy &bar)
{
    tBdy h = bar;
    // Weight is halved along with mass so that the two stay consistent: a bar of 4 kg gives halves
    // of 2 kg. The copied position does not matter, as McPherson_PlaceBodies replaces it with the
    // side's bar joint.
    h.mass = 0.5 * bar.mass;
    h.weight = 0.5 * bar.weight;
    for (int i = 0; i < 3; i++) h.I[i][i] = 0.5 * bar.I[i][i];
    return h;
}

void tMcPhersonQuants::Vec(const char *pre, const char *name, const char *unit, double *v) const
{
    char n[160];
    for (int i = 0; i < 3; i++) {
        // The axis letter follows the name without a dot, unlike in Rot: "WCL" and "t" give
        // "WCL.tx", "WCL.ty" and "WCL.tz".
        snprintf(n, sizeof n, "%s.%s%c", pre, name, "xyz"[i]);
        DDefDouble4(def, n, unit, v + i, DDictPlace_None);
    }
}

void tMcPhersonQuants::Rot(const char *pre, const char *name, const char *unit, double *v,
                           const char *axes) const
{
    char n[160];
    // The length of axes decides how many elements of v are declared, and its letters must follow
    // the storage order. For a steering rod "xz" declares v[0] as "StrRodL.r_zx.x" and v[1] as
    // "StrRodL.r_zx.z", although the name lists z first.
    for (int i = 0; axes[i] != '\0'; i++) {
        snprintf(n, sizeof n, "%s.%s.%c", pre, name, axes[i]);
        DDefDouble4(def, n, unit, v + i, DDictPlace_None);
    }
}

void tMcPhersonQuants::Motion(const char *pre, double *t, double *v, double *a, const char *rot,
                              double *r, double *rv, double *ra, const char *axes) const
{
    Vec(pre, "t", "m", t);
    Vec(pre, "v", "m/s", v);
    Vec(pre, "a", "m/s^2", a);
    Rots(pre, rot, r, rv, ra, axes);
}

void tMcPhersonQuants::Rots(const char *pre, const char *rot, double *r, double *rv, double *ra,
                            const char *axes) const
{
    char n[48];
    // The rotation order becomes part of the name: "_zxy" yields "r_zxy", "rv_zxy" and "ra_zxy".
    // The buffer can be reused because Rot formats the full name into its own.
    snprintf(n, sizeof n, "r%s", rot);
    Rot(pre, n, "rad", r, axes);
    snprintf(n, sizeof n, "rv%s", rot);
    Rot(pre, n, "rad/s", rv, axes);
    snprintf(n, sizeof n, "ra%s", rot);
    Rot(pre, n, "rad/s^2", ra, axes);
}

void tMcPhersonQuants::Bush(const char *pre, const char *name, tBushing *b) const
{
    DDefPrefix(def, "%s%s.", P, pre);
    Bushing_DeclQuants(def, name, b);
    // Without this reset the quantities declared next in def would land under the bushing's
    // prefix.
    DDefPrefix(def, "%s", P);
}

namespace {

void tKind::LogParams(const tSuspMBS *m)
{
    const tMcPhHalf &L = m->L, &R = m->R;
    McPherson_LogBodies(m, L, R);
    McPherson_LogJointsAndMarkers(m, L, R, L.StbBar.Vhcl2StabiBar, R.StbBar.Vhcl2StabiBar);
    // In these labels the side letter comes before front or rear: "WishLR" is the left rear
    // bushing and "WishRF" the right front one. The marker tables put the side last, as in
    // "Vhcl2WishFL".
    const tMBSLogBush bush[] = {
        {"Vhcl2DampL", &L.BushTop},     {"Vhcl2DampR", &R.BushTop},
        {"WishLF2Vhcl", &L.BushWishF},  {"WishLR2Vhcl", &L.BushWishR},
        {"WishRF2Vhcl", &R.BushWishF},  {"WishRR2Vhcl", &R.BushWishR},
        {"StrRodL2Rack", &L.BushStrRod}, {"StrRodR2Rack", &R.BushStrRod},
        {"StLinkL2WC", &L.BushStLink},  {"StLinkR2WC", &R.BushStLink},
    };
    MBSLog_Bushes(bush, MBSLog_N(bush));
    MBSFrame_LogTires(m);
}

void tKind::DeclQuants(tSuspMBS *m)
{
    // The shared declaration leaves room for extra quantities after the wishbones and after the
    // rods; this kind has none to add.
    const auto none = [](const tMcPhersonQuants &) {};
    // The first Kind forms the quantity prefix, the second is the name the start option must
    // select for the wheel heights above the wishbones to be declared.
    McPherson_DeclQuants(m, Kind, Kind, "F2Vhcl", "R2Vhcl", none, none);
}

} // namespace

void McPherson_Delete(tSuspMBS *m)
{
    if (m == nullptr) return;
    // Maps and bushings go before the record because they are reached through it. McPherson_New
    // also calls this on failure, so the record may be only partly filled.
    MBSFrame_DeleteMaps(m);
    // Has to list the same five bushings per side as readAxle hands to the readers; one missing
    // here would leak.
    for (tMcPhHalf *h : {&m->L, &m->R})
        for (tBushing *b : {&h->BushTop, &h->BushWishF, &h->BushWishR, &h->BushStrRod,
                            &h->BushStLink})
            Bushing_Delete(b);
    // Plain free runs no destructors, so the record must not gain members that rely on one.
    free(m);
}

int McPherson_Calc(tSuspMBS *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double dt)
{
    return MBSFrame_Calc<tKind>(m, L, R, dt, 0);
}

void McPherson_AnimSide(const tSuspMBS *m, int side, tMcPhersonAnimSide *out)
{
    const tMcPhHalf &h = MBSFrame_Half(m, side);
    McPherson_AnimSideOf(h, m->Side[side].Wheel.pos, m->StrRack.Vhcl2StrRack,
                         h.StbBar.Vhcl2StabiBar, out);
}

int McPherson_PublishAnim(int suspNo, const tMcPhersonAnimSide *left,
                          const tMcPhersonAnimSide *right,
                          int (*publish)(int id, const void *data, int len))
{
    int idx = Susp_No2WheelPos(suspNo);
    // Shifts the wheel index for class 4 by vehicle: index 2 becomes 1002 for vehicle number 0 and
    // 2002 for number 1. The + 1 keeps vehicle 0 apart from the unshifted indices of the other
    // classes.
    if (Susp_No2Class(suspNo) == 4) idx += 1000 * (Susp_No2VhclNo(suspNo) + 1);
    // Lives on the stack, so the publisher must be done with the bytes when it returns.
    unsigned char msg[McPherson_AnimMsgSize];
    McPherson_AnimMsgEncode(msg, idx, left, right);
    return publish != nullptr ? publish(McPherson_AnimMsgId, msg, McPherson_AnimMsgSize) : -1;
}

int McPherson_CreateAnimMsg(tSuspMBS *m)
{
    tMcPhersonAnimSide l, r;
    McPherson_AnimSide(m, 0, &l);
    McPherson_AnimSide(m, 1, &r);
    return McPherson_PublishAnim(m->SuspNo, &l, &r, McPherson_AnimPublish);
}

tSuspMBS *McPherson_New(tInfo *inf, tSuspKnC_CfgIF *cfg)
{
    // Nothing has been allocated yet, so this return needs no clean-up; once the record exists,
    // each failure has to leave through fail() or it would leak.
    if (inf == nullptr || cfg == nullptr) return nullptr;
    auto *m = MBSFrame_NewRecord<tSuspMBS>(Kind);
    if (m == nullptr) return nullptr;
    auto fail = [m]() -> tSuspMBS * {
        McPherson_Delete(m);
        return nullptr;
    };
    m->nIterationTot = 0;
    m->SuspNo = cfg->SuspNo;
    // These settings go back to the caller through cfg and stay written even if a later step
    // fails. Use_qSteer matters to McPherson_CalcStep, which drives the rack from the left
    // record's qSteer.
    cfg->DoubleSided = 1;
    cfg->FrcFrame = SuspFrcFrame_Fr1;
    cfg->Use_qSteer = 1;

    double refPt[3];
    if (MBSFrame_ReadModesAndGrid(inf, Kind, m, 4, MBSFrame_DanoFixed, refPt) < 0) return fail();
    // A named object, so it lives until this function returns and spans all the reads below. It
    // follows ReadModesAndGrid because refPt gets its value there.
    const tMBSAxleRead axle(inf, cfg, refPt);

    if (MBSFrame_TakeTires(cfg, Kind, m) < 0) return fail();

    tSideRead sr[2]{};
    tBdy rack{}, bar{};
    if (readAxle(inf, m, sr, &rack, &bar) < 0) return fail();
    if (MBSFrame_TakeWheels(cfg, Kind, m, refPt, false) < 0) return fail();
    // The wheel centre is the one point readAxle does not supply. It must be in place before
    // McPherson_SidesGeo, which derives the carrier's reference point from it.
    for (int s = 0; s < 2; s++) vec3::copy(sr[s].P.Wheel, m->Side[s].Wheel.pos);

    tMcPhersonSideGeo geo[2];
    if (McPherson_SidesGeo(inf, Kind, sr, geo) < 0) return fail();
    double rackRef[3];
    McPherson_RackRef(&sr[0].P, &sr[1].P, rackRef);
    m->StrRack.Bdy = rack;
    // Must follow the assignment of the whole body, which would otherwise overwrite the position
    // with the one read from the file.
    vec3::copy(m->StrRack.Bdy.pos, rackRef);
    vec3::copy(m->StrRack.Vhcl2StrRack, rackRef);
    // One half serves both sides; placeSide gives each copy its own position.
    const tBdy barHalf = McPherson_HalfBar(bar);
    for (int s = 0; s < 2; s++) placeSide(m, s, sr[s], geo[s], barHalf, rackRef);
    McPherson_SetPointers(m);
    char why[256];
    if (McPherson_CheckModel(m, why, sizeof why) < 0) {
        LogErrF(EC_Init, "%s model: %s", Kind, why);
        return fail();
    }

    // Passed on as a callable because McPherson_StartAndMaps checks the springs first and starts
    // the solution only if that succeeds.
    const auto startSolve = [m] { return MBSFrame_StartSolve<tKind>(m, gls_staruh, Kind); };
    if (McPherson_StartAndMaps<tKind>(m, cfg, sr, geo, startSolve) < 0) return fail();
    // Ownership passes to the caller, who gives the record back through McPherson_Delete.
    return m;
}

int KnC_Register_McPherson(void)
{
    return MBSFrame_Register<tSuspMBS, McPherson_New, McPherson_Calc, McPherson_Delete,
                             McPherson_CreateAnimMsg>(Kind);
}
