// Kinematics kind "FourLink" (class 54): New reads the bodies, hardpoints, bushings and pivot
// springs, makes the design position the start equilibrium and builds the kinematic maps over
// (own, opposite) compression and the compliance maps; Calc answers each cycle from the maps, a
// static solve or linear-implicit Euler sub-steps through the shared multibody frame.
#include "vehicle/susp/Susp_KnC_FourLink.h"

#include "core/dict/DataDict.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/generated/FourLink_LEIF_MS_IF.h"
#include "vehicle/records/SuspFourLinkExtendRecords.h"
#include "vehicle/records/SuspFourLinkFrcCplRecords.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/SuspMBS_Utils.h"
#include "vehicle/susp/Susp_FrcEl.h"
#include "vehicle/susp/Susp_Internal.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Susp_KnC_MBSFrame.h"
#include "vehicle/susp/Susp_KnC_McPherson.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// One name serves the record's allocation, the log texts, the quantity prefix and the
// registration, so they stay in step.
constexpr const char *Kind = "FourLink";
// The static_assert at the start solution pins this to 2 + 30 + 6 = 38.
constexpr int nQ = FourLink_nQ;
// Four bushings times three angles fill channels 10 to 21, so the deflections begin at 22 and end
// at 33. storeKin writes with these offsets and parasitic reads with them; moving one base means
// moving what lies behind it.
constexpr int KinVal_r = 10; // angles of the four link bushings, 3 each
constexpr int KinVal_t = 22; // their deflections, 3 each
using tCtx = tMBSCtx<tSuspFourLink>;

// What the shared multibody frame asks of this kind.
struct tKind
    : tFourLinkTraits<tKind, tSuspFourLink, Susp_FourLink_LEIF_MS_Kin_Calc,
                      Susp_FourLink_LEIF_MS_Dyn_Calc, Susp_FourLink_LEIF_MS_Jacobi_Calc,
                      FourLink_AccelFinite, Susp_FourLink_Energy> {
    static constexpr int nQ = FourLink_nQ;
    static constexpr const char *Name = "FourLink";
    static constexpr const char *StatName = "FourLink";
    static constexpr bool LogCarrier = false;
    static tFLHalf *Half(tSuspFourLink *m, int s) { return &MBSFrame_Half(m, s); }
    // The links sit directly on the vehicle here, with no body in between that would need mounts
    // of its own, so the hook does nothing.
    static void MountBushes(tSuspFourLink *, double) {}
    static void LogParams(const tSuspFourLink *m);
    static void DeclQuants(tSuspFourLink *m);
};

// The four-link side of each kind that reads the four-link keys: the subframe kind's half holds
// it as H.
template <class tRec>
auto &part(tRec *m, int side)
{
    // The requires test is settled at compile time, so a record type without H never compiles that
    // branch. The result is a reference into the record: readAxle writes through it.
    auto &h = MBSFrame_Half(m, side);
    if constexpr (requires { h.H; })
        return h.H;
    else
        return h;
}

// The four link bushings of a side in the order of the map values.
struct tLinkBushes {
    tBushing *b[4];
};
// Both storeKin and parasitic take the order from here, which keeps stored and read channels
// matched. It differs from startBushes, where the trailing arm comes before the toe link; the two
// orders are independent and must not be mixed. The pointers lead into h and live no longer than
// it does.
tLinkBushes linkBushes(tFLHalf &h)
{
    return {{&h.WishLow.Bush2Vhcl, &h.WishUpp.Bush2Vhcl, &h.StrRod.Bush2Vhcl,
             &h.TrlArm.Bush2Vhcl}};
}

void calcStep(tSuspFourLink *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last)
{
    FourLink_CalcStep<tKind>(m, L, R, h, last);
}

// ---- start solution ----

// The ten bushings in the order of the start solution's unknowns; the wishbones and the toe
// link also take their constant torque about y.
struct tStartBush {
    tBushing *b;
    // True adds a fourth unknown for this bushing, its torque offset about y, next to the three
    // relaxed offsets.
    bool trqY;
};
// Left comes before right within each pair. With the two plunger heights in front, the unknowns
// lie as follows: lower wishbones 2 to 9, upper wishbones 10 to 17, trailing arms 18 to 23, toe
// links 24 to 31, stabilizer links 32 to 37. startVarsApply walks the same list, so a changed
// order or flag changes the meaning of the solver's vector.
void startBushes(tSuspFourLink *m, tStartBush out[10])
{
    int k = 0;
    for (tFLHalf *h : {&m->L, &m->R}) out[k++] = {&h->WishLow.Bush2Vhcl, true};
    for (tFLHalf *h : {&m->L, &m->R}) out[k++] = {&h->WishUpp.Bush2Vhcl, true};
    for (tFLHalf *h : {&m->L, &m->R}) out[k++] = {&h->TrlArm.Bush2Vhcl, false};
    for (tFLHalf *h : {&m->L, &m->R}) out[k++] = {&h->StrRod.Bush2Vhcl, true};
    for (tFLHalf *h : {&m->L, &m->R}) out[k++] = {&h->StbLink.Bush, false};
}

// Plunger heights, then per bushing its relaxed offset (and torque): they hold q = 0.
void startVarsApply(tSuspFourLink *m, const double *v)
{
    m->Plung[0].tz0 = v[0];
    m->Plung[1].tz0 = v[1];
    tStartBush sb[10];
    startBushes(m, sb);
    // Entries 0 and 1 were the plungers. From here k advances by four for a bushing with torque
    // and by three for one without, so the position of a bushing depends on all those before it.
    int k = 2;
    for (const tStartBush &s : sb) {
        for (int i = 0; i < 3; i++) s.b->l0[i] = v[k++];
        if (s.trqY) s.b->Trq_KO[1] = v[k++];
        // Called once offset and torque are both written, so that whatever it derives from the
        // bushing belongs to the current trial vector and not to the previous one.
        Bushing_Trl02FrBush(s.b);
    }
}
// The solver needs a square system: two plungers, ten bushings with three offsets and six torques
// give 38 unknowns against 38 accelerations. A bushing added to startBushes without a matching
// coordinate stops the build here.
static_assert(2 + 10 * 3 + 6 == FourLink_nQ, "one unknown of the start solution per coordinate");

// The residuals: every coordinate's acceleration.
void accelerations(const tSuspFourLink *m, double *f)
{
    // The model is in equilibrium when all of these are zero. The values are reached through the
    // record's pointer table, so the pointers have to be set before a solve begins.
    for (int i = 0; i < nQ; i++) f[i] = *m->qppPtr[i];
}

// The start solution's residuals for the solver.
constexpr auto gls_staruh = MBSFrame_StartResidual<tKind, startVarsApply, accelerations>;

// A side's map values: its kinematic vector, then its four link bushings' angles and
// deflections.
void storeKin(tMData *t, int i, int j, const tSuspKnC_IF *sif, tFLHalf &h)
{
    Save_KinVec2MData(t, i, j, sif);
    const tLinkBushes lb = linkBushes(h);
    for (int b = 0; b < 4; b++)
        for (int k = 0; k < 3; k++) {
            // For the toe link (b = 2) and its y component (k = 1) the angle goes to channel 10 +
            // 6 + 1 = 17 and the deflection to 22 + 6 + 1 = 29.
            MData3DSetVal(t, i, j, 0, KinVal_r + 3 * b + k, lb.b[b]->r[k]);
            MData3DSetVal(t, i, j, 0, KinVal_t + 3 * b + k, lb.b[b]->t[k]);
        }
}

// The four link bushings' secondary spring loads of a side from its map values.
double parasitic(tFLHalf &h, const double *val, const double *dval, int fromMap)
{
    const tLinkBushes lb = linkBushes(h);
    double f = 0;
    for (int b = 0; b < 4; b++) {
        // Both val and dval start at channel 0 of the side's values, so the same offsets pick a
        // bushing's angles or deflections and their derivatives. The torque and force parts of all
        // four bushings are summed into one generalized load.
        const int r = KinVal_r + 3 * b, t = KinVal_t + 3 * b;
        f += Bushing_Calc_TrqSecSpring(lb.b[b], fromMap, val + r, dval + r);
        f += Bushing_Calc_FrcSecSpring(lb.b[b], fromMap, val + t, dval + t);
    }
    return f;
}

// ---- reading ----

// Everything in the order of the file's keys; -1 at the first table or body that is missing.
// A bushing or pivot key that fails is counted by its reader and reading goes on.
// The stabilizer's bearings are read from the table barTable (the body they sit on).
template <class tRec>
int readAxle(tInfo *inf, tRec *m, tFLPts P[2], tBdy *bar, tFLCheckBodies cb[2],
             const char *barTable = "Vehicle")
{
    const char *LR[2] = {"L", "R"};
    for (int s = 0; s < 2; s++)
        if (MBSFrame_ReadPt(inf, std::string(barTable) + ".Joint2StBar" + LR[s] + ".pos", P[s].BarJoint) <
            0)
            return -1;
    // These two switches choose the body that takes the lower end of the spring and of the damper:
    // the carrier when set, the lower wishbone otherwise. checkWishLowStiffness reads them again
    // later.
    MBSFrame_ReadSwitch(inf, "Vehicle.SpringFrcOnWC", 0, &m->SpringFrcOnWC);
    MBSFrame_ReadSwitch(inf, "Vehicle.DamperFrcOnWC", 0, &m->DamperFrcOnWC);
    for (int s = 0; s < 2; s++) {
        const std::string sp = std::string("SpringFrc") + LR[s];
        const std::string dp = std::string("DamperFrc") + LR[s];
        if (MBSFrame_ReadPt(inf, sp + "_Upp.pos", P[s].SpringUpp) < 0 ||
            MBSFrame_ReadPt(inf, sp + "_Low.pos", P[s].SpringLow) < 0 ||
            MBSFrame_ReadPt(inf, dp + "_Upp.pos", P[s].DampUpp) < 0 ||
            MBSFrame_ReadPt(inf, dp + "_Low.pos", P[s].DampLow) < 0)
            return -1;
    }
    for (int s = 0; s < 2; s++) {
        const std::string c = std::string("Carrier") + LR[s];
        tFLCarrier &wc = part(m, s).WC;
        if (MBSFrame_ReadCarrier(inf, c, &wc.Bdy) < 0) return -1;
        if (MBSFrame_ReadPt(inf, c + ".Joint2StrRod.pos", P[s].JStrRod) < 0 ||
            MBSFrame_ReadPt(inf, c + ".Joint2WishLow.pos", P[s].JWishLow) < 0 ||
            MBSFrame_ReadPt(inf, c + ".Joint2WishUpp.pos", P[s].JWishUpp) < 0 ||
            MBSFrame_ReadPt(inf, c + ".Joint2TrailArm.pos", P[s].JTrlArm) < 0)
            return -1;
        MBSFrame_ReadAlignment(inf, c, s, &wc.StaticCamber, &wc.StaticToe);
    }
    for (int s = 0; s < 2; s++) {
        const std::string n = std::string("WishLow") + LR[s];
        // The result is not tested on the spot. A bad bushing key raises the error count, which
        // FourLink_New compares after the whole axle is read, so one run can report several bad
        // keys.
        Bushing_New(inf, n.c_str(), "2Vhcl", &part(m, s).WishLow.Bush2Vhcl);
        if (MBSFrame_ReadBody(inf, n, &part(m, s).WishLow.Bdy) < 0) return -1;
    }
    for (int s = 0; s < 2; s++) {
        const std::string n = std::string("WishUpp") + LR[s];
        Bushing_New(inf, n.c_str(), "2Vhcl", &part(m, s).WishUpp.Bush2Vhcl);
        if (MBSFrame_ReadBody(inf, n, &part(m, s).WishUpp.Bdy) < 0) return -1;
    }
    for (int s = 0; s < 2; s++) {
        const std::string n = std::string("SteerRod") + LR[s];
        Bushing_New(inf, n.c_str(), "2Vhcl", &part(m, s).StrRod.Bush2Vhcl);
        if (MBSFrame_ReadBody(inf, n, &part(m, s).StrRod.Bdy) < 0) return -1;
    }
    for (int s = 0; s < 2; s++) {
        const std::string n = std::string("TrailArm") + LR[s];
        tFLTrailArm &a = part(m, s).TrlArm;
        Bushing_New(inf, n.c_str(), "2Vhcl", &a.Bush2Vhcl);
        if (MBSFrame_ReadBody(inf, n, &a.Bdy) < 0) return -1;
        a.cT = iGetDbl(inf, (n + ".cT").c_str());
        a.kT = iGetDbl(inf, (n + ".kT").c_str());
        // The pivot's two rates are checked as arrays of length one. A refused rate does not end
        // the reading here; it is left to the error count as well.
        MBSFrame_CheckRates(inf, n + ".cT", &a.cT, 1, "The pivot's torsion stiffness");
        MBSFrame_CheckRates(inf, n + ".kT", &a.kT, 1, "The pivot's torsion damping");
    }
    // The bar is read once as a single body for both sides; FourLink_New turns it into halves
    // before placing them.
    if (MBSFrame_ReadBody(inf, "StabiBar", bar) < 0) return -1;
    for (int s = 0; s < 2; s++)
        if (MBSFrame_ReadPt(inf, std::string("StabiBar") + LR[s] + ".Joint2StLink.pos", P[s].BarEnd) < 0)
            return -1;
    for (int s = 0; s < 2; s++) {
        const std::string n = std::string("StabiLink") + LR[s];
        // The empty suffix makes the key prefix "StabiLinkL.Bush" where the other links have
        // "WishLowL.Bush2Vhcl"; the table of link ends below names its keys accordingly.
        Bushing_New(inf, n.c_str(), "", &part(m, s).StbLink.Bush);
        if (MBSFrame_ReadBody(inf, n, &part(m, s).StbLink.Bdy) < 0) return -1;
    }
    MBSFrame_ReadSwitch(inf, "StabiLink.BushFrcOnWC", 1, &m->StLinkBushFrcOnWC);
    // The dampers' and springs' bodies only lend their shares to the carriers' mass check.
    for (int s = 0; s < 2; s++) {
        if (MBSFrame_ReadBody(inf, std::string("Damper") + LR[s], &cb[s].Damper, true) < 0 ||
            MBSFrame_ReadBody(inf, std::string("Spring") + LR[s], &cb[s].Spring, true) < 0)
            return -1;
    }
    for (int s = 0; s < 2; s++) {
        const std::string L = LR[s];
        // The bushing positions used in the table come from the record, so this check has to stay
        // behind the Bushing_New calls above.
        const auto &h = part(m, s);
        // Each row gives a link's name, the keys of its two ends and the two points themselves, so
        // that a complaint can name the keys to correct. The bar's row uses barTable, since its
        // bearing may be read from another body's table.
        const tMBSLinkEnds links[] = {
            {"WishLow" + L, "Carrier" + L + ".Joint2WishLow.pos", "WishLow" + L + ".Bush2Vhcl.pos",
             P[s].JWishLow, h.WishLow.Bush2Vhcl.pos},
            {"WishUpp" + L, "Carrier" + L + ".Joint2WishUpp.pos", "WishUpp" + L + ".Bush2Vhcl.pos",
             P[s].JWishUpp, h.WishUpp.Bush2Vhcl.pos},
            {"SteerRod" + L, "Carrier" + L + ".Joint2StrRod.pos", "SteerRod" + L + ".Bush2Vhcl.pos",
             P[s].JStrRod, h.StrRod.Bush2Vhcl.pos},
            {"TrailArm" + L, "Carrier" + L + ".Joint2TrailArm.pos",
             "TrailArm" + L + ".Bush2Vhcl.pos", P[s].JTrlArm, h.TrlArm.Bush2Vhcl.pos},
            {"StabiBar" + L, std::string(barTable) + ".Joint2StBar" + L + ".pos",
             "StabiBar" + L + ".Joint2StLink.pos", P[s].BarJoint, P[s].BarEnd},
            {"StabiLink" + L, "StabiBar" + L + ".Joint2StLink.pos", "StabiLink" + L + ".Bush.pos",
             P[s].BarEnd, h.StbLink.Bush.pos}};
        // The count must equal the number of rows in links.
        if (MBSFrame_CheckLinks(inf, "FourLink", links, 6) < 0) return -1;
        // The wishbones' joints hold the carrier's camber and steer axis, the toe link turns it
        // about that axis: the trailing arm may share a joint with a wishbone, these may not.
        if (MBSFrame_CheckCarrierArms(inf, "FourLink",
                                      {"Carrier" + L, "Carrier" + L + ".Joint2WishLow.pos",
                                       "Carrier" + L + ".Joint2WishUpp.pos",
                                       "Carrier" + L + ".Joint2StrRod.pos", P[s].JWishLow,
                                       P[s].JWishUpp, P[s].JStrRod}) < 0)
            return -1;
    }
    const double *sl[2] = {P[0].SpringLow, P[1].SpringLow},
                 *su[2] = {P[0].SpringUpp, P[1].SpringUpp};
    const double *dl[2] = {P[0].DampLow, P[1].DampLow}, *du[2] = {P[0].DampUpp, P[1].DampUpp};
    return MBSFrame_CheckForceLines(inf, "FourLink", sl, su, dl, du);
}

// A lower wishbone without an important rotational stiffness about y turns freely about its
// bushing once the spring, the damper or the link bushing acts on it: refused.
template <class tRec>
int checkWishLowStiffness(const tRec *m, const char *kind)
{
    // With all three switches set, the spring, the damper and the link bushing act on the carrier,
    // nothing loads the lower wishbone about its bushing axis, and a soft bushing is acceptable.
    if (m->SpringFrcOnWC != 0 && m->DamperFrcOnWC != 0 && m->StLinkBushFrcOnWC != 0) return 0;
    // The test is written as "not at least 1.0" so that a NaN is refused too: 1.0 passes, 0.5 does
    // not. The left side is looked at first, and the first failure ends the check.
    for (int s = 0; s < 2; s++)
        if (!(part(m, s).WishLow.Bush2Vhcl.cT[1] >= 1.0)) {
            LogErrF(EC_Init,
                    "%s MBS Model: Rotational stiffness of the bushing 'WishLow.Bush2Vhcl' y-axis "
                    "must have an important value",
                    kind);
            return -1;
        }
    return 0;
}

// A ball-jointed link's reference midway between its bushing and its carrier joint; its
// bushing's other end from the reference ref of the body it sits on.
void placeLink(tBdy &bdy, double link2Carrier[3], tMBSMarker &link2Vhcl, tMBSMarker &vhcl2Link,
               const tBushing &b, const double joint[3], const double ref[3])
{
    // Example in y: with the bushing at 0.3 and the joint at 0.7 the reference lies at 0.5,
    // link2Carrier is +0.2 and link2Vhcl is -0.2. Plain differences serve as body coordinates
    // because the axes are parallel at the design position. Both markers then describe the same
    // point b.pos, one from the link and one from ref.
    vec3::mid(bdy.pos, b.pos, joint);
    vec3::sub(link2Carrier, joint, bdy.pos);
    vec3::sub(link2Vhcl.rel, b.pos, bdy.pos);
    vec3::sub(vhcl2Link.rel, b.pos, ref);
}

// The vehicle itself as the body a bushing sits on (b - 0 is b to the bit).
const double Origin[3] = {0, 0, 0};

// One side's bodies, joint vectors and markers; at the design position every body's axes are
// the vehicle's. The wishbones', toe link's and stabilizer's vehicle ends lie on the body whose
// reference is ref, the trailing arm's and the force lines' on the vehicle.
void placeHalf(tFLHalf &h, const tFLPts &P, const tBdy &barHalf, const double ref[3])
{
    tFLCarrier &wc = h.WC;
    // The carrier's reference takes x and z from the wheel centre. Its y lies halfway between the
    // wheel centre and the mean of the two wishbone joints: wheel 0.75 and joints 0.70 and 0.66
    // give 0.5 * (0.75 + 0.68) = 0.715. All vectors named Carrier2... below count from this point,
    // so it must be fixed first.
    const double c[3] = {P.Wheel[0], 0.5 * (P.Wheel[1] + 0.5 * (P.JWishLow[1] + P.JWishUpp[1])),
                         P.Wheel[2]};
    vec3::copy(wc.Bdy.pos, c);
    vec3::copy(wc.Vhcl2Carrier, c);
    vec3::sub(wc.Carrier2Wheel, P.Wheel, c);
    vec3::sub(wc.Carrier2WishLow, P.JWishLow, c);
    vec3::sub(wc.Carrier2WishUpp, P.JWishUpp, c);
    vec3::sub(wc.Carrier2StrRod, P.JStrRod, c);
    vec3::sub(wc.Carrier2TrlArm, P.JTrlArm, c);
    const double *linkLow = h.StbLink.Bush.pos;
    // The stabilizer link, spring and damper get a marker on the carrier here and another on the
    // lower wishbone below. Both are filled whatever the switches say, and the load routines pick
    // one.
    vec3::sub(wc.Carrier2StLink.rel, linkLow, c);
    vec3::sub(wc.Carrier2Spring.rel, P.SpringLow, c);
    vec3::sub(wc.Carrier2Damper.rel, P.DampLow, c);

    tFLWishLow &wl = h.WishLow;
    placeLink(wl.Bdy, wl.WishLow2Carrier, wl.WishLow2Vhcl, h.Vhcl2WishLow, wl.Bush2Vhcl,
              P.JWishLow, ref);
    vec3::sub(wl.WishLow2StLink.rel, linkLow, wl.Bdy.pos);
    vec3::sub(wl.WishLow2Spring.rel, P.SpringLow, wl.Bdy.pos);
    vec3::sub(wl.WishLow2Damper.rel, P.DampLow, wl.Bdy.pos);
    placeLink(h.WishUpp.Bdy, h.WishUpp.Link2Carrier, h.WishUpp.Link2Vhcl, h.Vhcl2WishUpp,
              h.WishUpp.Bush2Vhcl, P.JWishUpp, ref);
    placeLink(h.StrRod.Bdy, h.StrRod.Link2Carrier, h.StrRod.Link2Vhcl, h.Vhcl2StrRod,
              h.StrRod.Bush2Vhcl, P.JStrRod, ref);
    placeLink(h.TrlArm.Bdy, h.TrlArm.TrlArm2Carrier, h.TrlArm.TrlArm2Vhcl, h.Vhcl2TrlArm,
              h.TrlArm.Bush2Vhcl, P.JTrlArm, Origin);

    tMcPhStabiBar &bar = h.StbBar;
    // The half bar is copied first and its position overwritten afterwards; the other way round
    // the copy would undo the bearing point.
    bar.Bdy = barHalf;
    vec3::copy(bar.Bdy.pos, P.BarJoint);
    vec3::sub(bar.Vhcl2StabiBar, P.BarJoint, ref);
    vec3::sub(bar.StBar2StLink, P.BarEnd, P.BarJoint);
    // The lever is signed and uses x alone: a bearing at x = 0.50 and an end at 0.30 give +0.20,
    // an end at 0.70 gives -0.20.
    bar.Lever = P.BarJoint[0] - P.BarEnd[0];

    tFLStabiLink &lk = h.StbLink;
    // With the reference midway between the ends, the vectors to the bar and to the bushing are
    // equal and opposite.
    vec3::mid(lk.Bdy.pos, linkLow, P.BarEnd);
    vec3::sub(lk.StLink2StBar, P.BarEnd, lk.Bdy.pos);
    vec3::sub(lk.StLink.rel, linkLow, lk.Bdy.pos);

    vec3::copy(h.Vhcl2Spring.rel, P.SpringUpp);
    vec3::copy(h.Vhcl2Damper.rel, P.DampUpp);
}

void placeSide(tSuspFourLink *m, int s, const tFLPts &P, const tBdy &barHalf)
{
    placeHalf(MBSFrame_Half(m, s), P, barHalf, Origin);
    // The plunger acts on the wheel one rim radius below its centre: a radius of 0.2 gives {0, 0,
    // -0.2}. RimRadius must have been read by then.
    const double plung[3] = {0, 0, -m->Plung[s].RimRadius};
    vec3::copy(m->Side[s].Wheel2Plung.rel, plung);
}

double norm3(const double a[3])
{
    return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}

// Share of a link by its inclination seen from the carrier joint.
double linkShare(const double bush[3], const double joint[3])
{
    double d[3];
    // The vector runs from joint to bushing, so a link rising inwards has a positive angle: a
    // difference of (0, -0.4, 0.3) has length 0.5, and asin(0.6) is about 0.64 rad.
    vec3::sub(d, bush, joint);
    const double l = norm3(d);
    // Coinciding points have no direction; the guard avoids dividing by zero and splits the body
    // in half.
    return l > 0 ? Calc_MassDistribFacForAngle(std::asin(d[2] / l)) : 0.5;
}

// Share of a force element's body by where its lower point sits along the lower wishbone.
double lineShare(const double low[3], const double joint[3], const double bush[3])
{
    double a[3], b[3];
    vec3::sub(a, low, joint);
    vec3::sub(b, bush, joint);
    const double lb = norm3(b);
    // The share falls with the distance from the carrier joint, measured against the wishbone's
    // length: 0.1 from the joint of a 0.4 wishbone gives 0.75, a point at the joint gives 1. A
    // wishbone of zero length gives the whole body to the carrier.
    const double f = lb > 0 ? 1.0 - norm3(a) / lb : 1.0;
    // A point farther from the joint than the wishbone is long would give a negative share; it
    // counts as 0.
    return f < 0 ? 0.0 : (f > 1 ? 1.0 : f);
}

// The carrier with the shares of the links, the damper and the spring that it carries, and the
// wheel without its spin inertia, as the vehicle's carrier body is given.
template <class tHalf>
tBdy lumpedHalf(const tHalf &h, const tBdy &wheelBdy, const tFLPts &P, const tFLCheckBodies &cb)
{
    // The sum is built in a copy, so the carrier of the model keeps its own mass. The bodies are
    // combined by their positions, therefore placeHalf must have run.
    tBdy out = h.WC.Bdy;
    Bdy_AddRed(&out, &h.TrlArm.Bdy, linkShare(h.TrlArm.Bush2Vhcl.pos, P.JTrlArm));
    Bdy_AddRed(&out, &h.WishLow.Bdy, linkShare(h.WishLow.Bush2Vhcl.pos, P.JWishLow));
    Bdy_AddRed(&out, &h.WishUpp.Bdy, linkShare(h.WishUpp.Bush2Vhcl.pos, P.JWishUpp));
    Bdy_AddRed(&out, &h.StrRod.Bdy, linkShare(h.StrRod.Bush2Vhcl.pos, P.JStrRod));
    // Copies again, because cb is constant and each body is moved to the middle of its force line
    // before its share is added.
    tBdy d = cb.Damper, sp = cb.Spring;
    vec3::mid(d.pos, P.DampUpp, P.DampLow);
    vec3::mid(sp.pos, P.SpringUpp, P.SpringLow);
    Bdy_AddRed(&out, &d, lineShare(P.DampLow, P.JWishLow, h.WishLow.Bush2Vhcl.pos));
    Bdy_AddRed(&out, &sp, lineShare(P.SpringLow, P.JWishLow, h.WishLow.Bush2Vhcl.pos));
    tBdy wheel = wheelBdy;
    // Only the spin about y is dropped. The wheel's mass and other inertias go in whole, with no
    // share factor.
    wheel.I[1][1] = 0;
    Bdy_Add(&out, &wheel);
    return out;
}

void tKind::LogParams(const tSuspFourLink *m)
{
    FourLink_LogModel(m, "FourLink", m->L, m->R, {});
}

void tKind::DeclQuants(tSuspFourLink *m)
{
    char P[128];
    DeclQuants_Pre(P, sizeof P, Kind, m->SuspNo);
    tDDefault *def = DDefaultCreate("%s", P);
    // Without a defaults object no quantity is declared, and the model runs on without them.
    if (def == nullptr) return;
    // The helper keeps a pointer to the buffer P and not a copy, so it must not outlive this
    // function.
    const tFLQuantDecl d{def, P};
    tFLHalf *const h[2] = {&m->L, &m->R};
    FourLink_DeclHead(d, &m->OSRate.OSRate, &m->Energy, h);
    // Links run in the outer loop and sides in the inner one, so left and right of the same link
    // are declared next to each other.
    for (int link = 0; link < 3; link++)
        for (int s = 0; s < 2; s++) FourLink_DeclLink(d, *h[s], s, link);
    FourLink_DeclArmsAndBar(d, h, &m->Trq_y);
    FourLink_DeclTail(d, Kind, m->Plung, m->Side);
    // Only the declaration helper goes away. The declared quantities keep pointing at fields of m.
    DDefaultDelete(def);
}

// Errors are counted in two places, the log and the parameter reader. The sum is meaningful as a
// difference: a value taken before reading and compared afterwards shows whether anything failed
// in between.
int errorCount()
{
    return Log_nError + GetInfoErrorCount();
}

} // namespace

// The prefix stays in force until the next change, so the calls that follow land in this group.
// With g = "WCL" a quantity "tx" is named by P, then "WCL.tx".
void tFLQuantDecl::group(const char *g) const
{
    DDefPrefix(def, "%s%s.", P, g);
}

void tFLQuantDecl::vecc(const char *name, const char *unit, double *v) const
{
    char n[64];
    // The axis letter is appended without a dot: "t" becomes "tx", "ty" and "tz".
    for (int i = 0; i < 3; i++) {
        snprintf(n, sizeof n, "%s%c", name, "xyz"[i]);
        DDefDouble4(def, n, unit, v + i, DDictPlace_None);
    }
}

void tFLQuantDecl::vecp(const char *name, const char *unit, double *v, const char *axes) const
{
    char n[64];
    // The string sets both the letters and the count. The index follows the position in the
    // string, so "xy" declares v[0] and v[1] and leaves further elements alone.
    for (int i = 0; axes[i] != '\0'; i++) {
        snprintf(n, sizeof n, "%s.%c", name, axes[i]);
        DDefDouble4(def, n, unit, v + i, DDictPlace_None);
    }
}

void tFLQuantDecl::rots(const char *base, double *r, double *rv, double *ra,
                        const char *axes) const
{
    char nm[32];
    // The base is joined to three stems: "_zxy" gives "r_zxy.x", "rv_zxy.x" and "ra_zxy.x", and
    // likewise for the other axes.
    snprintf(nm, sizeof nm, "r%s", base);
    vecp(nm, "rad", r, axes);
    snprintf(nm, sizeof nm, "rv%s", base);
    vecp(nm, "rad/s", rv, axes);
    snprintf(nm, sizeof nm, "ra%s", base);
    vecp(nm, "rad/s^2", ra, axes);
}

void FourLink_DeclHead(const tFLQuantDecl &d, int *osRate, tMBSEnergy *energy,
                       tFLHalf *const h[2])
{
    // The rate and the energies are declared before the first group call, so they stand directly
    // under the axle's prefix.
    DDefInt(d.def, "OSRate", "", osRate, DDictPlace_None);
    MBSFrame_DeclEnergy(d.def, energy);
    const char *LR[2] = {"L", "R"};
    char g[32];
    for (int s = 0; s < 2; s++) {
        tFLCarrier &wc = h[s]->WC;
        snprintf(g, sizeof g, "WC%s", LR[s]);
        d.group(g);
        d.vecc("t", "m", wc.t);
        d.vecc("v", "m/s", wc.v);
        d.vecc("a", "m/s^2", wc.a);
        d.rots("_zxy", wc.r_zxy, wc.rv_zxy, wc.ra_zxy, "xyz");
    }
}

void FourLink_DeclLink(const tFLQuantDecl &d, tFLHalf &h, int side, int link)
{
    // The index link must be 0, 1 or 2. The trailing arm is not in the table because it has a
    // single angle about z, which FourLink_DeclArmsAndBar declares.
    const struct {
        const char *name;
        tBushing *b;
        double *r, *rv, *ra;
    } links[3] = {
        {"WishLow", &h.WishLow.Bush2Vhcl, h.WishLow.r_zxy, h.WishLow.rv_zxy, h.WishLow.ra_zxy},
        {"WishUpp", &h.WishUpp.Bush2Vhcl, h.WishUpp.r_zxy, h.WishUpp.rv_zxy, h.WishUpp.ra_zxy},
        {"StrRod", &h.StrRod.Bush2Vhcl, h.StrRod.r_zxy, h.StrRod.rv_zxy, h.StrRod.ra_zxy},
    };
    const auto &lg = links[link];
    char g[32];
    snprintf(g, sizeof g, "%s%s", lg.name, side == 0 ? "L" : "R");
    d.group(g);
    Bushing_DeclQuants(d.def, "2Vhcl", lg.b);
    d.rots("_zxy", lg.r, lg.rv, lg.ra, "xyz");
}

void FourLink_DeclArmsAndBar(const tFLQuantDecl &d, tFLHalf *const h[2], double *trqY)
{
    const auto place = DDictPlace_None;
    tDDefault *def = d.def;
    const char *LR[2] = {"L", "R"};
    char g[32];
    for (int s = 0; s < 2; s++) {
        tFLTrailArm &a = h[s]->TrlArm;
        snprintf(g, sizeof g, "TrlArm%s", LR[s]);
        d.group(g);
        Bushing_DeclQuants(def, "2Vhcl", &a.Bush2Vhcl);
        DDefDouble4(def, "r_z", "rad", &a.r_z, place);
        DDefDouble4(def, "rv_z", "rad/s", &a.rv_z, place);
        DDefDouble4(def, "ra_z", "rad/s^2", &a.ra_z, place);
        DDefDouble4(def, "Trq2WC_z", "Nm", &a.Trq2WC[2], place);
    }
    // The bar's torque is one value for both halves and gets a group without a side letter; the
    // angles of the halves follow in groups of their own.
    d.group("StabiBar");
    DDefDouble4(def, "Trq_y", "Nm", trqY, place);
    for (int s = 0; s < 2; s++) {
        tMcPhStabiBar &b = h[s]->StbBar;
        snprintf(g, sizeof g, "StbBar%s", LR[s]);
        d.group(g);
        DDefDouble4(def, "r_y", "rad", &b.r_y, place);
        DDefDouble4(def, "rv_y", "rad/s", &b.rv_y, place);
        DDefDouble4(def, "ra_y", "rad/s^2", &b.ra_y, place);
    }
    for (int s = 0; s < 2; s++) {
        tFLStabiLink &l = h[s]->StbLink;
        snprintf(g, sizeof g, "StbLink%s", LR[s]);
        d.group(g);
        Bushing_DeclQuants(def, "", &l.Bush);
        // The stabilizer link has two angles only, hence "xy"; a third letter would read past its
        // arrays.
        d.rots("_yx", l.r_yx, l.rv_yx, l.ra_yx, "xy");
    }
}

void FourLink_DeclTail(const tFLQuantDecl &d, const char *kind, tPlunger plung[2],
                       tMBSSide side[2])
{
    const auto place = DDictPlace_None;
    const char *LR[2] = {"L", "R"};
    char g[32];
    for (int s = 0; s < 2; s++) {
        snprintf(g, sizeof g, "Plung%s", LR[s]);
        d.group(g);
        DDefDouble4(d.def, "Frc2Wheel", "N", &plung[s].Frc, place);
    }
    // Goes back to the bare axle prefix; otherwise the two heights below would be named under the
    // right plunger's group.
    DDefPrefix(d.def, "%s", d.P);
    if (SimCore_AddQuantsSelected(kind)) {
        DDefDouble4(d.def, "tz_RefWheel2WishLowL", "m", &side[0].tz_RefWheel2WishLow, place);
        DDefDouble4(d.def, "tz_RefWheel2WishLowR", "m", &side[1].tz_RefWheel2WishLow, place);
    }
}

// The templates above are local to this source, so the other kinds that read four-link keys reach
// them through functions like this one. Here the bar's bearings come from the default table
// "Vehicle".
int FourLink_ReadAxle(tInfo *inf, tSuspFourLinkFrcCpl *m, tFLPts P[2], tBdy *bar,
                      tFLCheckBodies cb[2])
{
    return readAxle(inf, m, P, bar, cb);
}
int FourLink_CheckWishLowStiffness(const tSuspFourLinkFrcCpl *m, const char *kind)
{
    return checkWishLowStiffness(m, kind);
}
tBdy FourLink_LumpedCarrier(const tSuspFourLinkFrcCpl *m, int s, const tFLPts &P,
                            const tFLCheckBodies &cb)
{
    return lumpedHalf(MBSFrame_Half(m, s), m->Side[s].Wheel, P, cb);
}
// Fixed to the vehicle's origin: vhcl2Link.rel becomes the bushing's position itself.
void FourLink_PlaceLink(tBdy &bdy, double link2Carrier[3], tMBSMarker &link2Vhcl,
                        tMBSMarker &vhcl2Link, const tBushing &b, const double joint[3])
{
    placeLink(bdy, link2Carrier, link2Vhcl, vhcl2Link, b, joint, Origin);
}
// Lets the caller name the body that carries the bar's bearings; the rest of the reading is the
// same as for the other kinds.
int FourLink_ReadAxle(tInfo *inf, tSuspFourLinkExt *m, tFLPts P[2], tBdy *bar,
                      tFLCheckBodies cb[2], const char *barTable)
{
    return readAxle(inf, m, P, bar, cb, barTable);
}
int FourLink_CheckWishLowStiffness(const tSuspFourLinkExt *m, const char *kind)
{
    return checkWishLowStiffness(m, kind);
}
// With a ref other than the origin, the wishbones', toe link's and bar's markers count from that
// body's reference, while the trailing arm and the upper ends of spring and damper stay on the
// vehicle.
void FourLink_PlaceHalf(tFLHalf &h, const tFLPts &P, const tBdy &barHalf, const double ref[3])
{
    placeHalf(h, P, barHalf, ref);
}
tBdy FourLink_LumpedHalf(const tFLHalf &h, const tBdy &wheel, const tFLPts &P,
                         const tFLCheckBodies &cb)
{
    return lumpedHalf(h, wheel, P, cb);
}
void FourLink_LineLoad(tDWForceLine &fl, int onCarrier)
{
    // One body gets the load and the other is set to zero on each call, so no load of an earlier
    // call remains. With Frc = 3000 and e = (0, 0, 1) on the carrier, Frc2WC is (0, 0, -3000) and
    // Frc2WishLow is zero.
    double *on = onCarrier ? fl.Frc2WC : fl.Frc2WishLow;
    double *off = onCarrier ? fl.Frc2WishLow : fl.Frc2WC;
    for (int i = 0; i < 3; i++) {
        on[i] = -fl.Frc * fl.e[i];
        off[i] = 0.0;
    }
}
void FourLink_ArmBushes(tFLHalf *const hs[2], double h)
{
    // Each bushing is evaluated between the link's marker and its counterpart, so the markers'
    // motion must be up to date before the call. The stabilizer link's bushing is left to
    // FourLink_LinkBushes, because its second body depends on a switch.
    for (int s = 0; s < 2; s++) {
        tFLHalf &hf = *hs[s];
        Bushing_Calc(&hf.WishLow.Bush2Vhcl, &hf.WishLow.WishLow2Vhcl, &hf.Vhcl2WishLow, h);
    }
    for (int s = 0; s < 2; s++) {
        tFLHalf &hf = *hs[s];
        Bushing_Calc(&hf.WishUpp.Bush2Vhcl, &hf.WishUpp.Link2Vhcl, &hf.Vhcl2WishUpp, h);
    }
    for (int s = 0; s < 2; s++) {
        tFLHalf &hf = *hs[s];
        Bushing_Calc(&hf.StrRod.Bush2Vhcl, &hf.StrRod.Link2Vhcl, &hf.Vhcl2StrRod, h);
    }
    for (int s = 0; s < 2; s++) {
        tFLHalf &hf = *hs[s];
        Bushing_Calc(&hf.TrlArm.Bush2Vhcl, &hf.TrlArm.TrlArm2Vhcl, &hf.Vhcl2TrlArm, h);
    }
}
void FourLink_LinkBushes(tFLHalf *const hs[2], int onWC, double h)
{
    for (int s = 0; s < 2; s++) {
        tFLHalf &hf = *hs[s];
        tBushing &b = hf.StbLink.Bush;
        // The switch has to select the same body for the marker here and for the load below;
        // otherwise the bushing would measure one body and push another.
        Bushing_Calc(&b, &hf.StbLink.StLink,
                     onWC ? &hf.WC.Carrier2StLink : &hf.WishLow.WishLow2StLink, h);
        // Each array holds six values, the force in 0 to 2 and the torque in 3 to 5.
        double *on = onWC ? hf.StLinkBush2WC : hf.StLinkBush2WishLow;
        double *off = onWC ? hf.StLinkBush2WishLow : hf.StLinkBush2WC;
        for (int i = 0; i < 3; i++) {
            on[i] = b.Frc[i];
            on[3 + i] = b.Trq[i];
        }
        // The size is written out because off is a pointer, whose sizeof would not cover the six
        // values.
        memset(off, 0, 6 * sizeof(double));
    }
}
void FourLink_StoreKin(tMData *t, int i, int j, const tSuspKnC_IF *sif, tFLHalf &h)
{
    storeKin(t, i, j, sif, h);
}
double FourLink_Parasitic(tFLHalf &h, const double *val, const double *dval, int fromMap)
{
    return parasitic(h, val, dval, fromMap);
}

int FourLink_GetComX(tSuspFourLink *m, tLinMap2D **own, tLinMap2D **opp, int iLoad,
                     int leftLoaded)
{
    return MBSFrame_GetComX<tKind>(m, own, opp, iLoad, leftLoaded);
}

void FourLink_Calc_Step(tSuspFourLink *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last)
{
    calcStep(m, L, R, h, last);
}

int FourLink_Calc(tSuspFourLink *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double dt)
{
    return MBSFrame_Calc<tKind>(m, L, R, dt, 1);
}

void FourLink_Delete(tSuspFourLink *m)
{
    // FourLink_New also comes here after a failure at any stage past the allocation, so the record
    // may be only partly filled.
    if (m == nullptr) return;
    MBSFrame_DeleteMaps(m);
    for (tFLHalf *h : {&m->L, &m->R})
        for (tBushing *b : {&h->WishLow.Bush2Vhcl, &h->WishUpp.Bush2Vhcl, &h->TrlArm.Bush2Vhcl,
                            &h->StrRod.Bush2Vhcl, &h->StbLink.Bush})
            Bushing_Delete(b);
    // The bushings and halves are members of the record and go with it, so what hangs on them has
    // to be released first.
    free(m);
}

tSuspFourLink *FourLink_New(tInfo *inf, tSuspKnC_CfgIF *cfg)
{
    if (inf == nullptr || cfg == nullptr) return nullptr;
    auto *m = MBSFrame_NewRecord<tSuspFourLink>(Kind);
    if (m == nullptr) return nullptr;
    // Captures the pointer's value, so it is defined after the NULL check. Each later failure
    // returns through it, which keeps the record from leaking.
    auto fail = [m]() -> tSuspFourLink * {
        FourLink_Delete(m);
        return nullptr;
    };
    // The counters may already hold errors from other set-ups, so only a rise above this value
    // counts against the axle.
    const int nError0 = errorCount();
    m->SuspNo = cfg->SuspNo;
    m->VhclNo = -1;
    // Tells the caller that this one model answers for both sides and that its maps depend on the
    // opposite wheel's compression as well as on its own.
    cfg->DoubleSided = 1;
    cfg->FrcFrame = SuspFrcFrame_Fr1;
    cfg->Use_qCompOpp = 1;

    double refPt[3];
    if (FourLink_ReadModesAndWheels<tKind>(inf, cfg, m, refPt) < 0) return fail();
    // Takes the reference point that the line above has just filled, and is in place before the
    // first hardpoint is read.
    const tMBSAxleRead axle(inf, cfg, refPt);

    tFLPts P[2]{};
    tBdy bar{};
    tFLCheckBodies cb[2]{};
    if (readAxle(inf, m, P, &bar, cb) < 0) return fail();
    // A bushing or pivot key that failed was counted: the axle is refused without solving on
    // incomplete data.
    if (errorCount() != nError0) return fail();
    // Runs after the error count, so the stiffness it tests comes from a bushing that was read
    // without error.
    if (checkWishLowStiffness(m, Kind) < 0) return fail();
    const tBdy barHalf = McPherson_HalfBar(bar);
    for (int s = 0; s < 2; s++) {
        // The wheel centre has to be in P before placeSide, which derives the carrier's reference
        // from it.
        vec3::copy(P[s].Wheel, m->Side[s].Wheel.pos);
        placeSide(m, s, P[s], barHalf);
    }
    // Follows the placement of both sides and precedes the model check and the solve, whose
    // residuals are read through the record's pointers.
    FourLink_SetPointers(m);
    char why[256];
    if (FourLink_CheckModel(m, why, sizeof why) < 0) {
        LogErrF(EC_Init, "%s model: %s", Kind, why);
        return fail();
    }

    // The solve is handed over as a callable, so FourLink_StartAndMaps decides when it runs. It
    // captures only m; P and cb are locals and are needed no longer than that call.
    const auto startSolve = [m] { return MBSFrame_StartSolve<tKind>(m, gls_staruh, Kind); };
    if (FourLink_StartAndMaps<tKind>(m, cfg, P, cb, startSolve) < 0) return fail();
    return m;
}

// Starts as NULL; a publisher has to be assigned before messages can go out.
int (*FourLink_AnimPublish)(int id, const void *data, int len) = nullptr;

void FourLink_AnimMsgEncode(unsigned char out[FourLink_AnimMsgSize], int wheelIndex,
                            const unsigned char flags[3], const double L[FourLink_AnimSideN],
                            const double R[FourLink_AnimSideN], bool rFlagsTurned)
{
    // Clearing everything first makes the one flag byte of each side that is not written below a
    // defined zero.
    memset(out, 0, FourLink_AnimMsgSize);
    MBSFrame_PutBE16(out, FourLink_AnimMsgId);
    MBSFrame_PutBE16(out + 2, wheelIndex);
    const double *v[2] = {L, R};
    for (int s = 0; s < 2; s++) {
        // After two 16-bit values, each side has a block of four flag bytes and FourLink_AnimSideN
        // floats of four bytes; the right block follows the left without a gap.
        unsigned char *blk = out + 4 + (4 + 4 * FourLink_AnimSideN) * s;
        // Normally the flags fill bytes 0 to 2 and byte 3 stays zero. Turned, the right side has
        // flag 0 in byte 3, flag 1 in byte 2 and flag 2 in byte 1, and byte 0 stays zero.
        for (int i = 0; i < 3; i++) blk[s == 1 && rFlagsTurned ? 3 - i : i] = flags[i];
        for (int i = 0; i < FourLink_AnimSideN; i++) MBSFrame_PutBEFloat(blk + 4 + 4 * i, v[s][i]);
    }
}

int FourLink_CreateAnimMsg(tSuspFourLink *m)
{
    // The bar was placed against the vehicle's origin in this kind, so Vhcl2StabiBar is already
    // its bearing point in the vehicle's frame and needs no further offset.
    return FourLink_AnimSend(
        *m, [](const tFLHalf &h) { return h.StbBar.Vhcl2StabiBar; }, false);
}

int KnC_Register_FourLink(void)
{
    return MBSFrame_Register<tSuspFourLink, FourLink_New, FourLink_Calc, FourLink_Delete,
                             FourLink_CreateAnimMsg>(Kind);
}
