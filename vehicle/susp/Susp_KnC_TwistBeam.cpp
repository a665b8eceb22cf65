// Kinematics kind "TwistBeam" (class 54): the twist-beam axle as one multibody system of 7 bodies
// and 14 coordinates. New makes the design position the start equilibrium and builds one map per
// side over (own, opposite) compression; Calc answers each cycle through the multibody axle frame
// (maps, static solve or linear-implicit Euler sub-steps) and allocates nothing.
#include "vehicle/susp/Susp_KnC_TwistBeam.h"

#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/num/MData.h"
#include "core/num/Solver.h"
#include "core/num/Sp.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/generated/TwistBeam_LEIF_MS_IF.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/SuspMBS_Utils.h"
#include "vehicle/susp/Susp_FrcEl.h"
#include "vehicle/susp/Susp_Internal.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Susp_KnC_MBSFrame.h"
#include "vehicle/susp/Susp_KnC_McPherson.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Builds, steps, logs and frees one twist-beam axle whose two sides share a single record.
// TwistBeam_New passes the local readers, start-solution functions and loggers to TwistBeam_Build,
// which calls them in a fixed order; the cycle reaches calcStep through the traits type. Each step
// leaves its motion, forces and accelerations in the record, and the start solution, the maps and
// the outputs all work from there. So the order inside calcStep matters, as does the index layout
// shared by startVarsApply, storeKin and parasitic.
constexpr char Kind[] = "TwistBeam";
// Offsets inside one map point: the bushing's angles take values 10 to 12 and its deflections 13
// to 15, which fills the 16 values of TwistBeam_nKinVal.
constexpr int KinVal_r = TwistBeam_KinVal_r, KinVal_t = TwistBeam_KinVal_t;
// Side index 0 is left and 1 is right; the letter completes keys such as "TrailArmL.cT".
const char *const LR[2] = {"L", "R"};

// Declared ahead of their bodies because the traits type below takes these functions as template
// arguments.
void calcStep(tSuspTwistBeam *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last,
              bool simulating);
void storeKin(tMData *t, int i, int j, const tSuspKnC_IF *sif, const tSuspTwistBeam *m, int s);
double parasitic(tSuspTwistBeam *m, int s, const double *val, const double *dval, int fromMap);

using tTwbTraits =
    tTwistBeamTraits<tSuspTwistBeam, TwistBeam_nQ, TwistBeam_nKinVal, Kind, calcStep, storeKin,
                     parasitic, TwistBeam_AccelFinite, Susp_TwistBeam_Energy>;
using tCtx = tMBSCtx<tSuspTwistBeam>;

// One integration step of size h (0 in the static solves); the outputs of the interface records
// on the last one. In the run (simulating) the element forces are the records'; before it the
// spring forces are asked at the lengths of this step.
void calcStep(tSuspTwistBeam *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last,
              bool simulating)
{
    MBSFrame_TakeLoads(m, L, R);
    tSuspKnC_IF *sif[2] = {L, R};

    // Must come before the forces: the line lengths, joint torques and bushing forces below are
    // all worked out from the positions and rates of this state.
    Susp_TwistBeam_LEIF_MS_Kin_Calc(m);

    TwistBeam_LineForces(m, sif, simulating);

    // Joint springs, their preloads included: the beam's on each arm, the toe joint's.
    for (int s = 0; s < 2; s++) {
        // The preload r0 is an angle added to the joint's own, so a torque remains at zero
        // deflection. With cT = 1000 Nm/rad and r0 = 0.02 rad the joint holds 20 Nm at rest, which
        // is how the start solution can balance the axle at q = 0.
        tTwbTrailArm &a = MBSFrame_Half(m, s).TrlArm;
        for (int i = 0; i < 3; i++)
            a.Trq2TorsBeam[i] = a.cT[i] * (a.r_zyx[i] + a.r0[i]) + a.kT[i] * a.rv_zyx[i];
        TwistBeam_ToeSpring(MBSFrame_Half(m, s).WC);
    }
    // The arm is the bushing's first end, the vehicle its second.
    for (int s = 0; s < 2; s++) {
        tTwbHalf &hf = MBSFrame_Half(m, s);
        Bushing_Calc(&hf.TrlArm.Bush2Vhcl, &hf.TrlArm.TrlArm2Vhcl, &hf.Vhcl2TrlArm, h);
    }

    // The equations run once all line, joint and bushing forces of this state are set; a force
    // computed after this call would miss the step.
    Susp_TwistBeam_LEIF_MS_Dyn_Calc(m, h, m->dano);
    MBSFrame_Advance<tTwbTraits>(m, h);

    // Earlier sub-steps leave the interface records' kinematics alone, so the caller sees one set
    // of outputs per call series.
    if (last) TwistBeam_Outputs(m, sif);
}

// The 14 start-solution variables: plunger heights, the bushings' relaxed offsets (x and z one
// value for both, y per side) and the joint springs' preload angles.
void startVarsApply(tSuspTwistBeam *m, const double *v)
{
    // Layout of v: 0 and 1 plungers, 2 the common x offset, 3 and 4 the y offsets left and right,
    // 5 the common z offset, 6 to 8 and 9 to 11 the arms' preloads, 12 and 13 the toe preloads.
    m->Plung[0].tz0 = v[0];
    m->Plung[1].tz0 = v[1];
    for (int s = 0; s < 2; s++) {
        tTwbTrailArm &a = MBSFrame_Half(m, s).TrlArm;
        a.Bush2Vhcl.l0[0] = v[2];
        a.Bush2Vhcl.l0[1] = v[3 + s];
        a.Bush2Vhcl.l0[2] = v[5];
        // Has to follow the three assignments to l0, as it works from the bushing record alone and
        // would otherwise see the offsets of the previous trial.
        Bushing_Trl02FrBush(&a.Bush2Vhcl);
        for (int i = 0; i < 3; i++) a.r0[i] = v[6 + 3 * s + i];
        MBSFrame_Half(m, s).WC.r0 = v[12 + s];
    }
}

// The bodies' accelerations in the order of the start solution's residuals.
void startResiduals(const tSuspTwistBeam *m, double *f)
{
    // The count is 3 + 3 for the beam, 2 x 3 for the arms and 2 for the carriers: 14 residuals for
    // 14 start variables, so the system is square. All of them at zero means that the axle rests
    // in its design position.
    int k = 0;
    for (int i = 0; i < 3; i++) f[k++] = m->TorsBeam.a[i];
    for (int i = 0; i < 3; i++) f[k++] = m->TorsBeam.ra_zxy[i];
    for (int s = 0; s < 2; s++)
        for (int i = 0; i < 3; i++) f[k++] = MBSFrame_Half(m, s).TrlArm.ra_zyx[i];
    for (int s = 0; s < 2; s++) f[k++] = MBSFrame_Half(m, s).WC.ra_z;
}

// ---- set-up ----

using tSideRead = tTwistBeamSideRead;

// The whole axle's reading in the order of its keys; -1 at the first failure that ends New. A
// bushing that fails logs its error and the reading goes on, so that the file's other faults are
// named too; *bushFailed tells New not to build on the half-read bushing.
int readAxle(tInfo *inf, tSuspTwistBeam *m, tSideRead sr[2], tBdy *beam, bool *bushFailed)
{
    *bushFailed = false;
    if (TwistBeam_ReadLinePts(inf, sr) < 0) return -1;
    for (int s = 0; s < 2; s++)
        if (TwistBeam_ReadCarrier(inf, Kind, s, &MBSFrame_Half(m, s).WC, &m->Side[s], &sr[s].P) < 0)
            return -1;
    for (int s = 0; s < 2; s++) {
        const std::string a = std::string("TrailArm") + LR[s];
        tTwbTrailArm &arm = MBSFrame_Half(m, s).TrlArm;
        // The flag is only ever raised inside the loop, so a sound right bushing cannot hide a
        // failed left one.
        if (Bushing_New(inf, a.c_str(), "2Vhcl", &arm.Bush2Vhcl) < 0) *bushFailed = true;
        if (MBSFrame_ReadBody(inf, a, &arm.Bdy) < 0) return -1;
        if (TwistBeam_ReadPt(inf, (a + ".Joint2TorsBeam.pos").c_str(), sr[s].P.Beam) < 0)
            return -1;
        // The beam's elasticity at the arm's joint, about x, y, z.
        if (MBSFrame_ReadRates(inf, a + ".cT", arm.cT, 3, "The beam joint's stiffness") < 0 ||
            MBSFrame_ReadRates(inf, a + ".kT", arm.kT, 3, "The beam joint's damping") < 0)
            return -1;
        // The bushing reader leaves the position in the bushing's record; the link check, the
        // reference points and the placing of the bodies take it from the side's points, so it is
        // copied before any of them runs.
        TwistBeam_Copy3(sr[s].P.Bush, arm.Bush2Vhcl.pos);
    }
    // Two of the links start at a body bushing, whose position may be missing after a failed read,
    // so the check is skipped then. The bodies below are still read, and TwistBeam_Build ends on
    // the flag afterwards.
    if (!*bushFailed && TwistBeam_CheckLinks(inf, Kind, sr, "Joint2TorsBeam") < 0) return -1;
    return TwistBeam_ReadBeamAndLineBodies(inf, beam, sr);
}

double dist(const double a[3], const double b[3])
{
    double d[3];
    vec3::sub(d, a, b);
    return vec3::norm(d);
}

void logParams(const tSuspTwistBeam *m)
{
    TwistBeam_LogBodiesAndJoints(m, Kind);
    const auto &L = m->L, &R = m->R;
    const tMBSLogBush bush[] = {{"TrlArmL2Vhcl", &L.TrlArm.Bush2Vhcl},
                                {"TrlArmR2Vhcl", &R.TrlArm.Bush2Vhcl}};
    const tMBSLogVec arm[] = {{"TrlArmL2TorsBeam: ", L.TrlArm.Trq2TorsBeam},
                              {"TrlArmR2TorsBeam: ", R.TrlArm.Trq2TorsBeam}};
    // The empty first table stands for the beam's own marker rows: this kind ties arm and beam by
    // a joint, not by a bushing with markers.
    TwistBeam_LogRest(m, {}, bush, arm);
}

void declQuants(tSuspTwistBeam *m)
{
    // TwistBeam_DeclQuants calls this once per side, with pre as "TrlArmL" or "TrlArmR".
    const auto arm = [](tDDefault *def, const char *P, const char *pre, tTwbTrailArm &a) {
        DDefPrefix(def, "%s%s.", P, pre);
        Bushing_DeclQuants(def, "2Vhcl", &a.Bush2Vhcl);
        // Takes the arm's group out of the prefix again, because TwistBeam_DeclRot adds pre
        // itself. Without this the names would carry the group twice, and the carriers'
        // quantities, declared later through the same def, would land under the arm.
        DDefPrefix(def, "%s", P);
        TwistBeam_DeclRot(def, pre, "r_zyx", "rad", a.r_zyx);
        TwistBeam_DeclRot(def, pre, "rv_zyx", "rad/s", a.rv_zyx);
        TwistBeam_DeclRot(def, pre, "ra_zyx", "rad/s^2", a.ra_zyx);
        TwistBeam_DeclRot(def, pre, "Trq2TorsBeam", "Nm", a.Trq2TorsBeam);
    };
    TwistBeam_DeclQuants(m, Kind, Kind, arm);
}

// Parasitic stiffness of one side's trailing-arm bushing along the compression: from the map's
// bushing states (fromMap) or the bushing's own.
double parasitic(tSuspTwistBeam *m, int s, const double *val, const double *dval, int fromMap)
{
    // val holds one map point and dval its slopes, both in storeKin's layout. The rotational and
    // the translational share are computed separately and added; changing the offsets here without
    // storeKin would mix angles with deflections.
    tBushing *b = &MBSFrame_Half(m, s).TrlArm.Bush2Vhcl;
    return Bushing_Calc_TrqSecSpring(b, fromMap, val + KinVal_r, dval + KinVal_r) +
           Bushing_Calc_FrcSecSpring(b, fromMap, val + KinVal_t, dval + KinVal_t);
}

} // namespace

void TwistBeam_LogVec(const char *label, const double v[3], const char *unit)
{
    Log("%s %12g %12g %12g [%s]\n", label, v[0], v[1], v[2], unit);
}

// The axis letter follows the name directly: pre "TorsBeam" and name "t" give "TorsBeam.tx",
// "TorsBeam.ty" and "TorsBeam.tz".
void TwistBeam_DeclVec(tDDefault *def, const char *pre, const char *name, const char *unit,
                       double *v)
{
    char n[160];
    for (int i = 0; i < 3; i++) {
        snprintf(n, sizeof n, "%s.%s%c", pre, name, "xyz"[i]);
        DDefDouble4(def, n, unit, v + i, DDictPlace_None);
    }
}

// A dot sets the axis letter apart, since these names already end in the rotation order:
// "TorsBeam.r_zxy.x".
void TwistBeam_DeclRot(tDDefault *def, const char *pre, const char *name, const char *unit,
                       double *v)
{
    char n[160];
    for (int i = 0; i < 3; i++) {
        snprintf(n, sizeof n, "%s.%s.%c", pre, name, "xyz"[i]);
        DDefDouble4(def, n, unit, v + i, DDictPlace_None);
    }
}

void TwistBeam_DeclBeamQuants(tDDefault *def, tDynOSRate *osRate, tTwbTorsBeam *b)
{
    DDefInt(def, "OSRate", "", &osRate->OSRate, DDictPlace_None);
    TwistBeam_DeclVec(def, "TorsBeam", "t", "m", b->t);
    TwistBeam_DeclVec(def, "TorsBeam", "v", "m/s", b->v);
    TwistBeam_DeclVec(def, "TorsBeam", "a", "m/s^2", b->a);
    TwistBeam_DeclRot(def, "TorsBeam", "r_zxy", "rad", b->r_zxy);
    TwistBeam_DeclRot(def, "TorsBeam", "rv_zxy", "rad/s", b->rv_zxy);
    TwistBeam_DeclRot(def, "TorsBeam", "ra_zxy", "rad/s^2", b->ra_zxy);
}

void TwistBeam_DeclCarrierQuants(tDDefault *def, const char *kind, tTwbCarrier *const wc[2],
                                 tPlunger plung[2], tTwbSide side[2])
{
    const auto place = DDictPlace_None;
    char n[160];
    for (int s = 0; s < 2; s++) {
        tTwbCarrier &c = *wc[s];
        // Made anew for each side, as the pointers lead into that side's carrier. Only the z
        // torque is listed because TwistBeam_ToeSpring sets x and y to zero.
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
    DDefDouble4(def, "PlungL.Frc2Wheel", "N", &plung[0].Frc, place);
    DDefDouble4(def, "PlungR.Frc2Wheel", "N", &plung[1].Frc, place);
    if (SimCore_AddQuantsSelected(kind)) {
        DDefDouble4(def, "tz_RefWheel2WCL", "m", &side[0].tz_RefWheel2WC, place);
        DDefDouble4(def, "tz_RefWheel2WCR", "m", &side[1].tz_RefWheel2WC, place);
    }
}

int TwistBeam_ReadPt(tInfo *inf, const char *key, double v[3])
{
    return MBSFrame_ReadPt(inf, key, v);
}

int TwistBeam_ReadLinePts(tInfo *inf, tTwistBeamSideRead sr[2])
{
    // Four separate loops keep the reading order point by point; one loop over the sides would
    // change which faulty key is reported first. The temporary key string lives until the call
    // returns, so passing its c_str() is valid.
    for (int s = 0; s < 2; s++)
        if (TwistBeam_ReadPt(inf, (std::string("SpringFrc") + LR[s] + "_Upp.pos").c_str(),
                             sr[s].P.SpringUpp) < 0)
            return -1;
    for (int s = 0; s < 2; s++)
        if (TwistBeam_ReadPt(inf, (std::string("SpringFrc") + LR[s] + "_Low.pos").c_str(),
                             sr[s].P.SpringLow) < 0)
            return -1;
    for (int s = 0; s < 2; s++)
        if (TwistBeam_ReadPt(inf, (std::string("DamperFrc") + LR[s] + "_Upp.pos").c_str(),
                             sr[s].P.DampUpp) < 0)
            return -1;
    for (int s = 0; s < 2; s++)
        if (TwistBeam_ReadPt(inf, (std::string("DamperFrc") + LR[s] + "_Low.pos").c_str(),
                             sr[s].P.DampLow) < 0)
            return -1;
    return 0;
}

int TwistBeam_ReadCarrier(tInfo *inf, const char *kind, int s, tTwbCarrier *wc, tTwbSide *side,
                          tTwistBeamPts *p)
{
    const std::string c = std::string("Carrier") + LR[s];
    if (MBSFrame_ReadCarrier(inf, c, &wc->Bdy) < 0) return -1;
    if (TwistBeam_ReadPt(inf, (c + ".Joint2TrailArm.pos").c_str(), p->JointWC) < 0) return -1;
    // The rate check runs only after a successful read, so it never judges a value that was not
    // filled in. The same holds for the damping below.
    if (TwistBeam_GetVarSizeCarrierParam(inf, (c + ".cT").c_str(), kind, &wc->cT) < 0 ||
        MBSFrame_CheckRates(inf, c + ".cT", &wc->cT, 1, "The toe joint's stiffness") < 0)
        return -1;
    if (TwistBeam_GetVarSizeCarrierParam(inf, (c + ".kT").c_str(), kind, &wc->kT) < 0 ||
        MBSFrame_CheckRates(inf, c + ".kT", &wc->kT, 1, "The toe joint's damping") < 0)
        return -1;
    return MBSFrame_ReadAlignment(inf, c, s, &side->CamberAngle, &side->ToeAngle);
}

int TwistBeam_ReadBeamAndLineBodies(tInfo *inf, tBdy *beam, tTwistBeamSideRead sr[2])
{
    if (MBSFrame_ReadBody(inf, "TorsBeam", beam) < 0) return -1;
    // The dampers' and springs' bodies only lend their shares to the carriers' mass check.
    for (int s = 0; s < 2; s++)
        if (MBSFrame_ReadBody(inf, std::string("Damper") + LR[s], &sr[s].Damper, true) < 0)
            return -1;
    for (int s = 0; s < 2; s++)
        if (MBSFrame_ReadBody(inf, std::string("Spring") + LR[s], &sr[s].Spring, true) < 0)
            return -1;
    return 0;
}

int TwistBeam_CheckLinks(tInfo *inf, const char *kind, const tTwistBeamSideRead sr[2],
                         const char *beamPt)
{
    const std::string beamL = std::string("TrailArmL.") + beamPt + ".pos",
                      beamR = std::string("TrailArmR.") + beamPt + ".pos";
    const tMBSLinkEnds links[] = {
        {"TrailArmL", "TrailArmL.Bush2Vhcl.pos", "CarrierL.Joint2TrailArm.pos", sr[0].P.Bush,
         sr[0].P.JointWC},
        {"TrailArmR", "TrailArmR.Bush2Vhcl.pos", "CarrierR.Joint2TrailArm.pos", sr[1].P.Bush,
         sr[1].P.JointWC},
        {"TorsBeam", beamL, beamR, sr[0].P.Beam, sr[1].P.Beam}};
    // The force lines are looked at only when all three links pass, so a link fault hides a
    // force-line fault until it is corrected.
    if (MBSFrame_CheckLinks(inf, kind, links, 3) < 0) return -1;
    const double *sl[2] = {sr[0].P.SpringLow, sr[1].P.SpringLow},
                 *su[2] = {sr[0].P.SpringUpp, sr[1].P.SpringUpp};
    const double *dl[2] = {sr[0].P.DampLow, sr[1].P.DampLow},
                 *du[2] = {sr[0].P.DampUpp, sr[1].P.DampUpp};
    return MBSFrame_CheckForceLines(inf, kind, sl, su, dl, du);
}

void TwistBeam_ArmRef(const tTwistBeamPts &p, double r[3])
{
    vec3::mid(r, p.Bush, p.JointWC);
}

void TwistBeam_CarrierRef(const tTwistBeamPts &p, double r[3])
{
    // With the bushing at y = 0.5 and the wheel at y = 0.75 the reference lies at y = 0.625.
    // Carrier2Wheel, formed from it in TwistBeam_PlaceSide, then has only a y component, here
    // 0.125.
    r[0] = p.Wheel[0];
    r[1] = 0.5 * (p.Bush[1] + p.Wheel[1]);
    r[2] = p.Wheel[2];
}

tBdy TwistBeam_LumpedCarrier(const tTwbCarrier &wc, const tBdy &arm, const tTwistBeamSideRead &sr)
{
    const tTwistBeamPts &p = sr.P;
    tBdy out = wc.Bdy;
    double delta[3];
    // Points from the carrier joint to the body bushing; its z part over its length is the sine of
    // the arm's inclination. A rise of 0.3 m on a 0.5 m arm gives asin(0.6), about 0.64 rad. A
    // zero length counts as level, which avoids the division.
    vec3::sub(delta, p.Bush, p.JointWC);
    const double len = vec3::norm(delta);
    Bdy_AddRed(&out, &arm,
               Calc_MassDistribFacForAngle(len > 0 ? std::asin(delta[2] / len) : 0.0));
    // The share is 1 at the carrier joint and falls to 0 at one arm length from it. On a 0.5 m arm
    // a point 0.1 m from the joint gives 0.8, while one 0.6 m away would give -0.2 and is clamped
    // to 0.
    auto share = [&](const double low[3]) {
        return len > 0 ? std::clamp(1.0 - dist(low, p.JointWC) / len, 0.0, 1.0) : 0.0;
    };
    // Working copies, because sr is const and each body needs a position before it is reduced: the
    // middle of its force line.
    tBdy d = sr.Damper, sp = sr.Spring;
    vec3::mid(d.pos, p.DampUpp, p.DampLow);
    vec3::mid(sp.pos, p.SpringUpp, p.SpringLow);
    Bdy_AddRed(&out, &d, share(p.DampLow));
    Bdy_AddRed(&out, &sp, share(p.SpringLow));
    double r[3];
    // Offset between the carrier's own reference and the position of the combined body. It must be
    // taken before out.pos is overwritten below.
    vec3::sub(r, wc.Bdy.pos, out.pos);
    const double mass = out.mass, rr = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
    // Parallel-axis term, added to the full tensor. For 20 kg and r = (0, 0.1, 0) m it adds 0.2 kg
    // m^2 to I[0][0] and I[2][2] and nothing to I[1][1].
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) out.I[i][j] += mass * ((i == j ? rr : 0.0) - r[i] * r[j]);
    // Position and inertia now refer to the same point, the carrier's reference.
    TwistBeam_Copy3(out.pos, wc.Bdy.pos);
    return out;
}

void TwistBeam_AnimMsgEncode(const tSuspTwistBeam *m, unsigned char out[TwistBeam_AnimMsgSize])
{
    // The arm's joint on the beam.
    double beamPt[2][3];
    // Adding the beam's reference to the joint vector gives back the hardpoint p.Beam, which the
    // record does not keep as such.
    for (int s = 0; s < 2; s++)
        for (int i = 0; i < 3; i++)
            beamPt[s][i] = m->Vhcl2TorsBeam[i] + m->TorsBeam.TrsBeam2TrlArm[s][i];
    // The size of out follows from this encoder: 4 bytes of head and, per side, 7 points and one
    // angle triple of 4-byte floats, 96 bytes, make 196. Another point per side needs a larger
    // TwistBeam_AnimMsgSize.
    TwistBeam_AnimEncode(m, TwistBeam_AnimMsgId, beamPt, out);
}

int TwistBeam_CreateAnimMsg(tSuspTwistBeam *m)
{
    unsigned char msg[TwistBeam_AnimMsgSize];
    TwistBeam_AnimMsgEncode(m, msg);
    return McPherson_AnimPublish != nullptr
               ? McPherson_AnimPublish(TwistBeam_AnimMsgId, msg, TwistBeam_AnimMsgSize)
               : -1;
}

int TwistBeam_Calc_Step(tSuspTwistBeam *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last)
{
    calcStep(m, L, R, h, last, TwistBeam_Simulating());
    // Tested after the step, so a -1 means the record has already been advanced with the bad
    // accelerations.
    return TwistBeam_AccelFinite(m) ? 0 : -1;
}

namespace {

// A side's map values: its kinematic vector, then its trailing-arm bushing's angles and
// deflections.
void storeKin(tMData *t, int i, int j, const tSuspKnC_IF *sif, const tSuspTwistBeam *m, int s)
{
    // Fills the front part of the map point; the loop below adds the bushing's six values behind
    // it. They are those of the bushing's last evaluation, so the step for grid point (i, j) has
    // to be done before this call.
    Save_KinVec2MData(t, i, j, sif);
    const tBushing &b = MBSFrame_Half(m, s).TrlArm.Bush2Vhcl;
    for (int k = 0; k < 3; k++) {
        MData3DSetVal(t, i, j, 0, KinVal_r + k, b.r[k]);
        MData3DSetVal(t, i, j, 0, KinVal_t + k, b.t[k]);
    }
}

// The start solution's residuals for the solver.
constexpr auto gls_staruh = MBSFrame_StartResidual<tTwbTraits, startVarsApply, startResiduals>;

} // namespace

void TwistBeam_Delete(tSuspTwistBeam *m)
{
    // TwistBeam_New also comes here with a record that is only partly built.
    if (m == nullptr) return;
    MBSFrame_DeleteMaps(m);
    // Bushings and maps are reached through m, so m itself is freed last.
    for (tTwbHalf *h : {&m->L, &m->R}) Bushing_Delete(&h->TrlArm.Bush2Vhcl);
    free(m);
}

int TwistBeam_Calc(tSuspTwistBeam *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double dt)
{
    return MBSFrame_Calc<tTwbTraits>(m, L, R, dt, 1);
}

tSuspTwistBeam *TwistBeam_New(tInfo *inf, tSuspKnC_CfgIF *cfg)
{
    if (inf == nullptr || cfg == nullptr) return nullptr;
    // One record computes both wheels from the left one's number: a right wheel's would give an
    // axle without bodies.
    if (cfg->SuspNo % 2 != 0) {
        // The record covers SuspNo and SuspNo + 1: number 2 makes the axle of wheels 2 and 3, and
        // number 3 is refused here before anything is allocated.
        LogErrF(EC_Init,
                "%s model, Suspension module %d: the axle is created for its left wheel (an even "
                "number), not for the right one",
                Kind, cfg->SuspNo);
        return nullptr;
    }
    auto *m = MBSFrame_NewRecord<tSuspTwistBeam>(Kind);
    if (m == nullptr) return nullptr;
    // Once the record exists, a failure has to leave through here, or the record and what it
    // already owns would leak.
    auto fail = [m]() -> tSuspTwistBeam * {
        TwistBeam_Delete(m);
        return nullptr;
    };
    // Written into the caller's configuration before the build, and left in place if the build
    // then fails.
    cfg->DoubleSided = 1;
    cfg->FrcFrame = SuspFrcFrame_Fr1;
    cfg->Use_qCompOpp = 1;
    // Start solution: plunger heights, relaxed bushing offsets and joint-spring preloads that
    // hold q = 0.
    const auto nothingMore = [](const tSideRead *, const double *) {};
    // TwistBeam_Build does not free m on failure, hence fail(). It calls the functions in its own
    // order: reading, placing, pointers, model check, start solution, log, Jacobian and
    // quantities. nothingMore fills the placing hook, as this kind has no points beyond the shared
    // ones.
    if (TwistBeam_Build<tTwbTraits>(m, inf, cfg, readAxle, nothingMore, TwistBeam_SetPointers,
                                    TwistBeam_CheckModel, gls_staruh, logParams,
                                    Susp_TwistBeam_LEIF_MS_Jacobi_Calc, declQuants) < 0)
        return fail();
    return m;
}

int KnC_Register_TwistBeam(void)
{
    // The functions are template arguments, so their signatures are checked at compile time; Kind
    // is the name the registration is made under.
    return MBSFrame_Register<tSuspTwistBeam, TwistBeam_New, TwistBeam_Calc, TwistBeam_Delete,
                             TwistBeam_CreateAnimMsg>(Kind);
}
