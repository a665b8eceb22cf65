// Set-up of the Pfeffer steering (rack and pinion with column, torsion bar and power
// assistance): its registration in model class 21, the reading and checking of its parameters,
// its start state, its quantities, keeping and restoring its state, its deletion and the user
// hooks. Creation and deletion run in the test-run start and end threads; SaveState and
// LoadState in the cycle thread, without allocation.
#include "vehicle/steer/Steering_Pfeffer_Internal.h"

#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/num/MData.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/steer/Steering_Internal.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// These three objects live outside any instance. Pfeffer_New refills the switches in PfefferG at
// each creation, and the setters at the end of the file fill PfefferHooks. SteerPfeffer is a plain
// global, so it needs its own treatment where instance members are handled by offset, and a reset
// whenever an instance is created.
tPfefferGlobal PfefferG;
tPfefferHooks PfefferHooks;
double SteerPfeffer;

namespace {

// Values whose reciprocal is taken during the reading are read with Chk_GT0, so those divisions
// cannot meet a zero. Chk_GE0 also accepts zero, which switches the effect in question off.
enum { Chk_None, Chk_GE0, Chk_GT0 };

// Reads prefix+suffix (default def), checks it and returns it times factor; a rejected value is
// reported with the full key and replaced by the default.
double readDbl(tInfo *inf, const char *prefix, const char *suffix, double def, int check,
               double factor = 1.0)
{
    char key[256];
    snprintf(key, sizeof key, "%s%s", prefix, suffix);
    double v = iGetDblOpt(inf, key, def);
    // The check works on the number as written in the file, before the factor, so def must be in
    // the file's unit too. Replacing a rejected value lets the reading go on with finite
    // reciprocals and report further keys in the same pass. Callers with one complete key pass it
    // as prefix and an empty suffix.
    if (check == Chk_GE0 && v < 0) {
        iFileError(inf, "Steer Pfeffer: parameter '%s' must be positive", key);
        v = def;
    } else if (check == Chk_GT0 && !(v > 0)) {
        // The negated comparison also catches a NaN, which would pass a test for v <= 0.
        iFileError(inf, "Steer Pfeffer: parameter '%s' must be positive and non zero", key);
        v = def;
    }
    return v * factor;
}

// One or two friction limits (negative, positive motion) of key into e, whose k is set.
int GetESFminmax(tInfo *inf, const char *key, double amplify, double def, tESF *e)
{
    double v[2] = {def, def};
    int rows = 0;
    const int rv = iGetTableOpt(inf, key, v, 2, 1, &rows);
    // Without rows both limits take the default again, whatever the call left in v. One row serves
    // both directions, two rows give the negative and then the positive motion. Signs are dropped,
    // so a table of -60 and 80 with amplify 2 gives limits of 120 and 160. The default is
    // amplified in the same way.
    if (rows <= 0) v[0] = v[1] = def;
    const double neg = std::fabs(v[0]) * amplify;
    const double pos = std::fabs(rows == 2 ? v[1] : v[0]) * amplify;
    ESF_SetLimits(e, neg, pos);
    return rv;
}

// Kind text => code through a table; -1 for a text not in it.
int codeOf(const char *text, const char *const *names, int n)
{
    // The position in names is the returned code, so the order of a names table must follow the
    // enum its result is compared with. Inserting a text in the middle shifts the codes behind it.
    // The comparison is case-sensitive.
    for (int i = 0; i < n; i++)
        if (strcmp(text, names[i]) == 0) return i;
    return -1;
}

// Torsion-bar stiffness: a number [Nm/deg], or a map over speed and twist. false: failed.
bool readTorsbar(tInfo *inf, tSteerPfeffer *p)
{
    const char *key = "Steering.Mech.TorsBar.k";
    // The value -999 marks a key that holds no single number, and the reading then goes on to the
    // map. A missing key takes that way too, so the default of 2 in the next statement serves a
    // rejected number and not an absent one. 2 Nm/deg becomes about 114.6 Nm/rad.
    if (iGetDblOpt(inf, key, -999) != -999) {
        p->Torsbar.k =
            readDbl(inf, "Steering.Mech.TorsBar.", "k", 2, Chk_GT0, 1.0 / num::Deg2RadShort);
        p->Torsbar.ik = 1.0 / p->Torsbar.k;
        return true;
    }
    // The flag is set before the map exists and stays set if building it fails. k and ik are not
    // written on this path, so code that needs a stiffness has to look at MapFlag first.
    // Pfeffer_New also derives SpringsConst from it.
    p->Torsbar.MapFlag = 1;
    // The error count at the start tells later whether building the table has already logged its
    // own message, so that one failure is not reported twice.
    const int nErr0 = Log_nError;
    const char **txt = iGetTxtOpt(inf, key);
    tMData *table = nullptr;
    if (txt != nullptr && txt[0] != nullptr) {
        char ampKey[256];
        snprintf(ampKey, sizeof ampKey, "%s.Amplify", key);
        table = GetAquiMap2D_f(txt, "Steer Pfeffer torsion bar map", "velocity",
                               "torsion bar angle", const_cast<char *>("torsion bar torque"),
                               num::Kmh2Ms, num::Deg2RadShort, iGetDblOpt(inf, ampKey, 1), 0.01);
    }
    free(txt);
    // The first twist value of the table has to be exactly zero. This exit must delete the table
    // itself, because the common clean-up below is not reached.
    if (table != nullptr && MDataX2GetVal(table, 0) != 0.0) {
        iValueError(inf, key, "Steer Pfeffer: torsion bar angle of torsion bar map must begin with zero");
        MDataDelete(table);
        return false;
    }
    // The table is an intermediate form: the instance keeps the map built from it, and the table
    // is released right afterwards whether or not that map could be built. Map is still NULL from
    // calloc if there was no table, so the one test below covers both failures.
    if (table != nullptr) p->Torsbar.Map = LM2DInitMD(table, LM_FORM_AEQUI, LM_FORM_AEQUI);
    MDataDelete(table);
    if (p->Torsbar.Map == nullptr) {
        if (table != nullptr || Log_nError == nErr0)
            iFileError(inf, "Steer Pfeffer: can't initialize torsion bar map '%s'", key);
        return false;
    }
    return true;
}

// Table 1: the mechanics. false: a structural failure (logged).
bool readMechanics(tInfo *inf, tSteerPfeffer *p, double *ampOut)
{
    // The same factor scales friction stiffness and friction limit of rack, torsion bar and
    // column. The displacement at which the friction saturates therefore stays the same: 75 N /
    // 8e6 N/m is about 9.4e-6 m, and with a factor of 2 it is 150 / 1.6e7, again 9.4e-6 m. A
    // factor of 0 removes these frictions, while the Fric.Damp values are not scaled. The caller
    // passes the factor on to the ball-nut limits.
    const double amp = *ampOut = readDbl(inf, "Steering.Mech.Fric.Amplify", "", 1, Chk_GE0);
    const char *rk = "Steering.Mech.Rack.";
    p->Rack.mass = readDbl(inf, rk, "mass", 3, Chk_GT0);
    p->Rack.travel = readDbl(inf, rk, "travel", 0.08, Chk_GT0);
    // The stiffness has to be in place before GetESFminmax sets the limits of the same element,
    // and this order is kept for the torsion bar and the column as well.
    p->Rack.Fric.k = readDbl(inf, rk, "Fric.Stiff.k", 8e6, Chk_GE0) * amp;
    // The file gives this coefficient in units of 1e-5, so the default 13 becomes 1.3e-4.
    p->Rack.Fric.cP = readDbl(inf, rk, "Fric.cP", 13, Chk_GE0, 1e-5);
    GetESFminmax(inf, "Steering.Mech.Rack.Fric.Stiff.F_max", amp, 75, &p->Rack.Fric);
    p->Rack.FricDamp_d = readDbl(inf, rk, "Fric.Damp.d", 550, Chk_GT0);
    p->Rack.FricDamp_F = readDbl(inf, rk, "Fric.Damp.F_max", 25, Chk_GT0);
    p->Rack.RubberSlv_k = readDbl(inf, rk, "RubberSlv.k", 1500, Chk_GE0);
    p->Rack.RubberSlv_d = readDbl(inf, rk, "RubberSlv.d", 0.001, Chk_GE0);
    p->Rack.RubberSlv = iGetIntOpt(inf, "Steering.Mech.Rack.RubberSlv.Active", 0);
    p->Mesh_k = readDbl(inf, "Steering.Mech.Mesh.k", "", 4e6, Chk_GT0);
    // Stiffnesses per degree are divided by the radians in a degree: 3 Nm/deg becomes about 171.9
    // Nm/rad. The twist limit of the torsion bar is an angle and is multiplied instead, 5 deg
    // giving about 0.0873 rad.
    p->Hardy_k = readDbl(inf, "Steering.Mech.HardyD.k", "", 3, Chk_GT0, 1.0 / num::Deg2RadShort);
    p->Hardy_ik = 1.0 / p->Hardy_k;

    if (!readTorsbar(inf, p)) return false;
    const char *tb = "Steering.Mech.TorsBar.";
    p->Torsbar.k_max = readDbl(inf, tb, "k_max", 200, Chk_GT0, 1.0 / num::Deg2RadShort);
    p->Torsbar.d = readDbl(inf, tb, "d", 0.6, Chk_GE0);
    p->Torsbar.TwistAng_max = readDbl(inf, tb, "TwistAng_max", 5, Chk_GT0, num::Deg2RadShort);
    p->Torsbar.Fric.k = readDbl(inf, tb, "Fric.Stiff.k", 7000, Chk_GE0) * amp;
    GetESFminmax(inf, "Steering.Mech.TorsBar.Fric.Stiff.M_max", amp, 0.01, &p->Torsbar.Fric);

    p->TorqSens.Active = iGetIntOpt(inf, "Steering.Mech.TorqSens.Active", 0);
    p->TorqSens.Gain = iGetDblOpt(inf, "Steering.Mech.TorqSens.Gain", 1);
    p->TorqSens.Offset1 = iGetDblOpt(inf, "Steering.Mech.TorqSens.Offset1", 0);
    p->TorqSens.Offset2 = iGetDblOpt(inf, "Steering.Mech.TorqSens.Offset2", 0);

    const char *co = "Steering.Mech.Column.";
    p->Whl.I = readDbl(inf, co, "I", 0.026, Chk_GT0);
    p->Whl.iI = 1.0 / p->Whl.I;
    p->Col.k = readDbl(inf, co, "k", 12, Chk_GT0, 1.0 / num::Deg2RadShort);
    p->Col.ik = 1.0 / p->Col.k;
    p->Col.d = readDbl(inf, co, "d", 0.6, Chk_GE0);
    p->Column.I_im = readDbl(inf, co, "I_im", 0.001, Chk_GT0);
    p->Column.iI_im = 1.0 / p->Column.I_im;
    p->Col.FricDamp_d = readDbl(inf, co, "Fric.Damp.d", 0.06, Chk_GT0);
    p->Col.FricDamp_M = readDbl(inf, co, "Fric.Damp.M_max", 0.1, Chk_GT0);
    p->Col.Fric.k = readDbl(inf, co, "Fric.Stiff.k", 7000, Chk_GE0) * amp;
    GetESFminmax(inf, "Steering.Mech.Column.Fric.Stiff.M_max", amp, 0.2, &p->Col.Fric);

    const char *nu = "Steering.Mech.Column.NonUform.";
    const char *kind = iGetStrOpt(inf, "Steering.Mech.Column.NonUform.Kind", "");
    // A text that matches none of the three kinds leaves NUAngKind at the zero from calloc,
    // without a message. Curve is the one kind that can fail structurally, since it has to build a
    // characteristic.
    if (strcmp(kind, "Curve") == 0) {
        p->Column.NUAngKind = NUAng_Curve;
        char key[256];
        snprintf(key, sizeof key, "%sCurve", nu);
        p->Column.NUAngCurve = New_NonUniformAngCurve(inf, key);
        if (p->Column.NUAngCurve == nullptr) {
            iFileError(inf, "Steer Pfeffer: can't initialize non-uniform column angle curve '%s'",
                       key);
            return false;
        }
    } else if (strcmp(kind, "DblCardan") == 0) {
        p->Column.NUAngKind = NUAng_DblCardan;
        Pfeffer_DblCardan(inf, "Steering.Mech.Column.NonUform.DblCardan.", p);
    } else if (strcmp(kind, "User") == 0) {
        p->Column.NUAngKind = NUAng_User;
        // The hook is copied into the instance at this moment. A function set later reaches the
        // next steering that is created, not this one.
        p->Column.NUAngFunc = PfefferHooks.NonUniformAng;
    }
    return true;
}

// Boost kind text => code; false with the message when unknown.
bool boostKind(tInfo *inf, const char *key, const char *what, int *kind)
{
    static const char *const names[] = {"Curve", "Map", "DVA", "User"};
    const char *t = iGetStrOpt(inf, key, "Curve");
    *kind = codeOf(t, names, 4);
    // A missing key means "Curve", so a curve is then expected from the caller's reading. For
    // "DVA" the callers read no curve, map or function.
    if (*kind < 0) {
        iValueError(inf, key, "Steering Pfeffer: no supported kind '%s' for %s boost kind", t, what);
        return false;
    }
    return true;
}

// Table 2: hydraulics. false: a structural failure (logged).
bool readHyd(tInfo *inf, tSteerPfeffer *p)
{
    auto &y = p->Hyd;
    y.Di = readDbl(inf, "Steering.Hyd.Piston.", "Di", 0.03, Chk_GE0);
    y.Do = readDbl(inf, "Steering.Hyd.Piston.", "Do", 0.05, Chk_GE0);
    // Ring area of the piston around its rod. With the defaults it is (0.05^2 - 0.03^2) * pi / 4,
    // about 1.257e-3 m^2, and with 0.2 m of cylinder length the volume V is about 2.51e-4 m^3,
    // shared by the two chambers.
    y.A = (y.Do * y.Do - y.Di * y.Di) * M_PI / 4;
    // Pressures are given in bar and kept in Pa, here 1 bar as 1e5 Pa. The boost curve and map are
    // read with the same factor.
    y.P_min = readDbl(inf, "Steering.Hyd.Chamber.", "P_min", 1, Chk_GE0, 1e5);
    y.Cq = readDbl(inf, "Steering.Hyd.Chamber.", "Cq", 0.5, Chk_GE0);
    y.A_Orf = readDbl(inf, "Steering.Hyd.Chamber.", "A_Orf", 8e-6, Chk_GE0);
    y.L = readDbl(inf, "Steering.Hyd.Cylinder.", "L", 0.2, Chk_GT0);
    y.V = y.A * y.L;
    y.rho = readDbl(inf, "Steering.Hyd.", "OilDensity", 800, Chk_GT0);
    y.irho = 1.0 / y.rho;
    y.E = readDbl(inf, "Steering.Hyd.", "BulkModul", 3e7, Chk_GE0);
    y.PumpCap = readDbl(inf, "Steering.Hyd.", "PumpCap", 1.91e-7, Chk_GE0);
    y.P_drop = readDbl(inf, "Steering.Hyd.", "P_drop", 3, Chk_GE0, 1e5);
    if (!boostKind(inf, "Steering.Hyd.BoostKind", "hydraulic", &y.BoostKind)) return false;
    if (y.BoostKind == Boost_Curve) {
        y.BoostCurve = GetBoostCurve(inf, "Steering.Hyd.", 1e5);
        if (y.BoostCurve == nullptr) return false;
    } else if (y.BoostKind == Boost_Map) {
        y.BoostMap = GetBoostMap(inf, "Steering.Hyd.", "pressure", 1e5);
        if (y.BoostMap == nullptr) return false;
    } else if (y.BoostKind == Boost_User) {
        y.BoostFunc = PfefferHooks.HydBoost;
    }
    // At rack position q one chamber holds A * (L / 2 - q). It must stay above zero up to full
    // travel, hence L > 2 * travel: the defaults give 0.2 > 0.16 and leave about 2.5e-5 m^3 at the
    // stop. The simplified levels are not held to this. Rack.travel must have been read before,
    // which readAll ensures by reading the mechanics first.
    if (p->PAM.LoD == PAM_Extensive && !(y.L > 2 * p->Rack.travel)) {
        iValueError(inf, "Steering.Hyd.Cylinder.L", "Steering Pfeffer: Hydraulic cylinder length must be greater than two "
                         "times maximum rack travel");
        return false;
    }
    // Both chambers start at the minimum pressure, so the piston begins without a pressure
    // difference.
    y.pL = y.pR = y.P_min;
    y.VolL = y.V / 2 - p->Rack.q * y.A;
    y.VolR = y.V / 2 + p->Rack.q * y.A;
    return true;
}

// The acceleration filter of the ball screw, from the sub-step setting per ms.
double filterFactor(double rate)
{
    // Straight line from 0.25 at 20 sub-steps per ms to 1 at 130, clamped outside that range; 75
    // gives 0.625. The factor is the weight of the new acceleration against the filtered one of
    // the sub-step before, so 1 means no filtering and coarse sub-steps are smoothed most.
    const double L = 0.25 + 0.75 * (rate - 20) / 110;
    return L < 0.25 ? 0.25 : L > 1 ? 1 : L;
}

// Whether the sub-step h with the filter L keeps the ball nut and the rack of the extensive
// rack-parallel motor stable. Their dampings (ball nut to rack and to housing, pinion to rack)
// are stiff against the small ball-nut and rack masses and are integrated explicitly, the ball nut
// through the filter; the springs are soft at these sub-steps, the ball screw is heavy behind its
// lead and the column heavy behind the ratio, so the velocities alone decide. One sub-step maps
// (ball-nut velocity, its filtered velocity change, rack velocity) linearly; Jury's test on its
// characteristic polynomial, with the roots scaled by a margin for what the model leaves out,
// tells whether all roots lie inside the circle. The rack's own mass is the worst case: the
// masses of the tie rods only add to it.
bool ballNutStable(const tSteerPfeffer *p, double h, double L)
{
    // Largest root magnitude accepted: the springs, the column's motion and the frictions left out
    // here erode a thin margin (the defaults keep oscillating at 39 and 40 per ms, whose largest
    // roots lie between 0.92 and 0.94).
    const double Margin = 0.92;
    const auto &e = p->Elec;
    // Velocity change per sub-step and unit of velocity, a damping times h over a mass. With the
    // defaults at 40 per ms, h = 2.5e-5 s gives cb = 6.25, cn = 2.5 and crn = 0.83. Unfiltered,
    // the ball-nut velocity would be multiplied by 1 - 6.25 = -5.25 in every sub-step and diverge;
    // the filter factor of about 0.39 is what makes such sub-steps usable.
    const double cb = h * (e.Housing_d + e.BN_d) / e.BN_mass, cn = h * e.BN_d / e.BN_mass;
    const double crn = h * e.BN_d / p->Rack.mass;
    const double crp = h * p->Torsbar.d * p->RatioInv * p->RatioInv / p->Rack.mass;
    // The second row is the filtered velocity change: L times the new one plus 1 - L times the old
    // one. The first row is that row plus the old ball-nut velocity. The third row moves the rack
    // with the ball-nut velocity from the start of the sub-step, hence the zero in its middle. The
    // matrix stands for this order of updates and has to follow if the integration is changed.
    const double M[3][3] = {
        {1 - L * cb, 1 - L, L * cn}, {-L * cb, 1 - L, L * cn}, {crn, 0, 1 - crn - crp}};
    const double tr = M[0][0] + M[1][1] + M[2][2];
    const double minors = M[0][0] * M[1][1] - M[0][1] * M[1][0] + M[0][0] * M[2][2] -
                          M[0][2] * M[2][0] + M[1][1] * M[2][2] - M[1][2] * M[2][1];
    const double det = M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1]) -
                       M[0][1] * (M[1][0] * M[2][2] - M[1][2] * M[2][0]) +
                       M[0][2] * (M[1][0] * M[2][1] - M[1][1] * M[2][0]);
    // z^3 + a2 z^2 + a1 z + a0 with z scaled by the margin
    const double a2 = -tr / Margin, a1 = minors / (Margin * Margin);
    const double a0 = -det / (Margin * Margin * Margin);
    // The four conditions must hold together. The first two exclude a real root beyond +1 or -1,
    // the last two bound the product of the roots and the remaining pairs. A single root at -0.93,
    // which flips the velocity's sign in each sub-step, is scaled to -1.011 and makes the second
    // expression negative. A NaN fails the comparisons and counts as unstable.
    return 1 + a2 + a1 + a0 > 0 && 1 - a2 + a1 - a0 > 0 && std::fabs(a0) < 1 &&
           std::fabs(a0 * a0 - 1) > std::fabs(a0 * a2 - a1);
}

// The filter factor of the extensive rack-parallel motor, and the sub-step setting raised to the
// smallest count per cycle at which its ball nut stays stable (a warning names the key). false
// when no setting up to 200 per ms is stable (logged).
bool ballNutRate(tSteerPfeffer *p)
{
    auto &e = p->Elec;
    // Set before the exit for a missing cycle time, so the filter factor is valid there too.
    e.FiltL = filterFactor(e.OSRate);
    const double dt = SimCore.DeltaT;
    if (!(dt > 0)) return true; // no cycle to divide
    // The setting counts sub-steps per ms, n counts them per cycle. With a cycle of 1 ms a setting
    // of 25 starts at n = 25 and the search ends at 200. The rounding is the one Pfeffer_New uses
    // for nSubSteps, so the step tested here is the step that will run; the two formulas must stay
    // alike.
    const int n0 = (int)std::ceil(e.OSRate * 1000 * dt), nMax = (int)std::ceil(200 * 1000 * dt);
    for (int n = n0; n <= nMax; n++) {
        // The first try keeps the user's setting unrounded: 25.5 runs with 26 sub-steps per 1 ms
        // cycle but takes its filter factor from 25.5. Later tries derive the setting from the
        // count. Going upwards one by one finds the cheapest stable count.
        const double rate = n == n0 ? e.OSRate : n / (1000 * dt);
        if (!ballNutStable(p, dt / n, filterFactor(rate))) continue;
        if (n != n0) {
            LogWarnF(EC_Init, "Steering 'Pfeffer': ball nut unstable at %s=%g, raised to %g",
                     e.OSRateKey, e.OSRate, rate);
            // The setting and the filter factor are changed together, because stability was tested
            // for this pair. Pfeffer_New computes the number of sub-steps afterwards and so picks
            // up the raised setting.
            e.OSRate = rate;
            e.FiltL = filterFactor(rate);
        }
        return true;
    }
    LogErrF(EC_Init,
            "Steering Pfeffer: ball nut unstable at every %s up to 200, adapt "
            "'Steering.Elec.RCBN.d', 'Steering.Elec.Housing.d' or 'Steering.Elec.RCBN.mass'",
            e.OSRateKey);
    return false;
}

// Table 3: electrics. false: a structural failure (logged).
bool readElec(tInfo *inf, tSteerPfeffer *p, double amp)
{
    auto &e = p->Elec;
    const int k = p->PAM.Kind;
    // The two flags cut the reading into stages: the simplified kinds leave after the boost and
    // the ratio, the extensive column motor after the motor, controller and belt, and only the
    // extensive rack-parallel motor reads the ball nut and housing.
    const bool apa = k == PAM_EPSapa_s || k == PAM_EPSapa_e;
    const bool ext = k == PAM_EPSapa_e || k == PAM_EPSc_e;
    e.Kt = readDbl(inf, "Steering.Elec.", "Motor.Kt", 0.3, Chk_GE0);
    e.RCBN2Motor_Ratio = readDbl(inf, "Steering.Elec.", "RCBN2Motor.Ratio", 2.5, Chk_GE0);
    if (!boostKind(inf, "Steering.Elec.BoostKind", "electrical", &e.BoostKind)) return false;
    if (e.BoostKind == Boost_Curve) {
        e.BoostCurve = GetBoostCurve(inf, "Steering.Elec.", 1);
        if (e.BoostCurve == nullptr) return false;
    } else if (e.BoostKind == Boost_Map) {
        e.BoostMap = GetBoostMap(inf, "Steering.Elec.", "current", 1);
        if (e.BoostMap == nullptr) return false;
    } else if (e.BoostKind == Boost_User) {
        e.BoostFunc = PfefferHooks.ElecBoost;
    }
    // The rack-parallel kinds have no column option, so AssistAtCol keeps the zero from calloc.
    // The column kinds default to 1.
    if (apa) e.RCBN_Ratio = readDbl(inf, "Steering.Elec.", "RCBN.Ratio", 0.0016, Chk_GT0);
    else e.AssistAtCol = iGetIntOpt(inf, "Steering.Elec.AssistAtCol", 1);
    if (!ext) return true;

    e.ViscFric = readDbl(inf, "Steering.Elec.Motor.", "ViscFricCoeff", 0.02, Chk_GE0);
    e.Motor_I = readDbl(inf, "Steering.Elec.Motor.", "I", 1.5e-4, Chk_GT0);
    e.Motor_iI = 1.0 / e.Motor_I;
    double c[CtrlPar_Count] = {1, 0, 0, 0, 0, 0, 0};
    c[CtrlPar_p] = iGetDblOpt(inf, "Steering.Elec.CurCtrl.p", 5);
    // The keys under CurCtrl are read first and serve as defaults for those under CurrentCtrl,
    // which therefore win when both are present. The integral gain differs in scale between them:
    // CurCtrl.i is multiplied by 1000, so its default 1e-4 equals a CurrentCtrl.i of 0.1, which is
    // taken unscaled.
    c[CtrlPar_i] = iGetDblOpt(inf, "Steering.Elec.CurCtrl.i", 1e-4) * 1000;
    c[CtrlPar_OutMin] = iGetDblOpt(inf, "Steering.Elec.CurCtrl.min", -150);
    c[CtrlPar_OutMax] = iGetDblOpt(inf, "Steering.Elec.CurCtrl.max", 150);
    c[CtrlPar_p] = iGetDblOpt(inf, "Steering.Elec.CurrentCtrl.p", c[CtrlPar_p]);
    c[CtrlPar_i] = iGetDblOpt(inf, "Steering.Elec.CurrentCtrl.i", c[CtrlPar_i]);
    c[CtrlPar_OutMin] = iGetDblOpt(inf, "Steering.Elec.CurrentCtrl.min", c[CtrlPar_OutMin]);
    c[CtrlPar_OutMax] = iGetDblOpt(inf, "Steering.Elec.CurrentCtrl.max", c[CtrlPar_OutMax]);
    Ctrl_Init(&e.CurCtrl, CtrlType_PID, CtrlPar_Count, c);
    e.Belt_k = readDbl(inf, "Steering.Elec.Belt.", "k", 120, Chk_GE0);
    e.Belt_d = readDbl(inf, "Steering.Elec.Belt.", "d", 0.1, Chk_GE0);
    // This lower limit also lifts the general default of 5, with the warning. It has to come
    // before ballNutRate, which starts its search at the setting found here.
    if (e.OSRate < 25) {
        iValueWarn(inf, e.OSRateKey,
                   "Steering 'Pfeffer': for extensive model OSRate=25 is minimum");
        e.OSRate = 25;
    }
    if (k != PAM_EPSapa_e) return true;

    const char *bn = "Steering.Elec.RCBN.";
    e.BN_mass = readDbl(inf, bn, "mass", 1, Chk_GT0);
    e.BN_imass = 1.0 / e.BN_mass;
    e.KGT_I = readDbl(inf, bn, "I", 3e-4, Chk_GT0);
    e.KGT_iI = 1.0 / e.KGT_I;
    e.BN_k = readDbl(inf, bn, "k", 1e7, Chk_GE0);
    e.BN_d = readDbl(inf, bn, "d", 1e5, Chk_GE0);
    // The friction factor reaches only the limits of the ball-nut frictions, not their stiffness.
    // Here the displacement at saturation grows with the factor: 60 N / 1e6 N/m is 6e-5 m, and
    // twice that with a factor of 2.
    e.BN_Fric.k = readDbl(inf, bn, "Fric.Stiff.kt", 1e6, Chk_GE0);
    GetESFminmax(inf, "Steering.Elec.RCBN.Fric.Stiff.F_max", amp, 60, &e.BN_Fric);
    e.KGT_Fric.k = readDbl(inf, bn, "Fric.Stiff.k", 2, Chk_GE0);
    GetESFminmax(inf, "Steering.Elec.RCBN.Fric.Stiff.M_max", amp, 0.02, &e.KGT_Fric);
    e.Housing_k = readDbl(inf, "Steering.Elec.Housing.", "k", 3e5, Chk_GE0);
    e.Housing_d = readDbl(inf, "Steering.Elec.Housing.", "d", 1.5e5, Chk_GE0);
    // Comes last because the stability test needs the ball-nut mass and both dampings read above,
    // besides the rack mass, the torsion-bar damping and the ratio from the earlier steps.
    return ballNutRate(p);
}

// Steps 9 to 12: the power assistance module. false: a structural failure (logged).
bool readPAM(tInfo *inf, tSteerPfeffer *p, double amp)
{
    static const char *const lods[] = {"Simplified", "Simplified_wBuildUp", "Extensive"};
    const char *lod = iGetStrOpt(inf, "Steering.PAM.LevelofDetail", "Extensive");
    p->PAM.LoD = codeOf(lod, lods, 3);
    if (p->PAM.LoD < 0) {
        iValueError(inf, "Steering.PAM.LevelofDetail", "Steering Pfeffer: no supported level of detail '%s' for power assistance module",
                lod);
        return false;
    }
    // Both simplified levels select the same kind and function, and LoD keeps the difference
    // between them. The hydraulic kind has one function for all three levels.
    const bool simple = p->PAM.LoD != PAM_Extensive;
    const char *kind = iGetStrOpt(inf, "Steering.PAM.Kind", "HPS");
    if (strcmp(kind, "HPS") == 0) {
        p->PAM.Kind = PAM_HPS, p->PAM.Func = AssistFrcFunc_HPS;
    } else if (strcmp(kind, "EPSapa") == 0) {
        p->PAM.Kind = simple ? PAM_EPSapa_s : PAM_EPSapa_e;
        p->PAM.Func = simple ? AssistFrcFunc_EPSapa_s : AssistFrcFunc_EPSapa_e;
    } else if (strcmp(kind, "EPSc") == 0) {
        p->PAM.Kind = simple ? PAM_EPSc_s : PAM_EPSc_e;
        p->PAM.Func = simple ? AssistFrcFunc_EPSc_s : AssistFrcFunc_EPSc_e;
    } else if (strcmp(kind, "DVA") == 0) {
        // No function is attached to this kind, so a caller of PAM.Func has to allow for NULL.
        p->PAM.Kind = PAM_DVA, p->PAM.Func = nullptr;
    } else if (strcmp(kind, "User") == 0) {
        p->PAM.Kind = PAM_User, p->PAM.Func = PfefferHooks.Assist;
    } else {
        iValueError(inf, "Steering.PAM.Kind", "Steering Pfeffer: no supported kind '%s' for power assistance module",
                kind);
        return false;
    }
    // The specific key overrides the general one, and 5 applies when neither is given. The result
    // is limited to 1 .. 200 per ms without a message. OSRateKey remembers which key supplied the
    // value, so that later warnings and errors name the one the user has to edit.
    double rate = iGetDblOpt(inf, "Steering.OSRate", 5);
    rate = iGetDblOpt(inf, "Steering.PAM.OSRate", rate);
    p->Elec.OSRate = rate < 1 ? 1 : rate > 200 ? 200 : rate;
    p->Elec.OSRateKey =
        iEntryHasValue(inf, "Steering.PAM.OSRate") == 1 ? "Steering.PAM.OSRate" : "Steering.OSRate";

    bool ok;
    if (p->PAM.Kind == PAM_HPS) {
        ok = readHyd(inf, p);
    } else if (p->PAM.Kind == PAM_DVA || p->PAM.Kind == PAM_User) {
        // These two kinds read nothing electrical but the place where the assistance acts, and by
        // default that is not the column.
        p->Elec.AssistAtCol = iGetIntOpt(inf, "Steering.Elec.AssistAtCol", 0);
        ok = true;
    } else {
        ok = readElec(inf, p, amp);
    }
    if (!ok) return false;
    // A negative time constant would divide by zero where it equals minus the sub-step.
    p->PAM.tBuildUp = readDbl(inf, "Steering.PAM.tBuildUp", "", 0.001, Chk_GE0);
    // This writes into the parameters of the test run, not into the instance, so the entry
    // outlasts this steering. It is reached only if the assistance was read without a structural
    // failure.
    if (SimCore.TestRunInf != nullptr) iSetStrOpt(SimCore.TestRunInf, "Driver.MultiStep", "1");
    return true;
}

// The live values that SaveState keeps, in their order.
void fillSaveTables(tSteerPfeffer *p)
{
    auto &e = p->Elec;
    auto &y = p->Hyd;
    // The addresses point into this instance, so it must stay where it was allocated. The array
    // sizes are fixed by the two counts: a surplus entry does not compile, but a missing one
    // leaves a NULL address that SaveState would dereference. Adding a state therefore means
    // changing the list and the count together. Position i here belongs to Save.Dbl[i].
    double *d[Pfeffer_nSaveDbl] = {
        &p->Col.Fric.m, &p->Col.Fric.x0, &p->Col.Fric.F,
        &p->Torsbar.Fric.m, &p->Torsbar.Fric.x0, &p->Torsbar.Fric.F,
        &p->Rack.Fric.m, &p->Rack.Fric.x0, &p->Rack.Fric.F,
        &p->Rack.q, &p->Rack.qp, &p->Rack.qpp,
        &p->Whl.q, &p->Whl.qp, &p->Whl.qpp,
        &p->Column.UppAng, &p->Column.UppVel, &p->Column.UppAcc,
        &p->Column.LowAng, &p->Column.LowVel,
        &p->PinAng, &p->PinVel,
        &y.pDelta_stat, &y.pDelta, &y.pL_stat, &y.pR_stat, &y.pL, &y.pR, &y.VolL, &y.VolR,
        &e.Motor_q, &e.Motor_qp, &e.Motor_qpp,
        &e.CurCtrl.integ,
        &e.BN_Fric.m, &e.BN_Fric.x0, &e.BN_Fric.F,
        &e.KGT_Fric.m, &e.KGT_Fric.x0, &e.KGT_Fric.F,
        &e.qBN, &e.qpBN, &e.qppBN,
        &e.qKGT, &e.qpKGT, &e.qppKGT,
        &e.qppMotorF, &e.qppKGTF, &e.qppBNF,
        &e.Trq_L,
        &SteerPfeffer,
    };
    memcpy(p->Save.DblAddr, d, sizeof d);
    int *i[Pfeffer_nSaveInt] = {&p->Col.Fric.dir, &p->Torsbar.Fric.dir, &p->Rack.Fric.dir,
                                &e.BN_Fric.dir, &e.KGT_Fric.dir};
    memcpy(p->Save.IntAddr, i, sizeof i);
}

// ---- quantities ----

enum { Q_Mech, Q_TorqSens, Q_MechTail, Q_HPS, Q_EPSapa_e, Q_EPS_e, Q_EPS };

struct tPfefferQuant {
    int group;                // Q_*
    const char *name;         // under "Steer.Pfeffer.<Mech|HPS|EPS>."
    const char *unit;
    size_t offset;            // of the value in the instance; SIZE_MAX: SteerPfeffer
    tDDictPlace place;
};

// offsetof gives the member's place but not its type, and declQuants treats the place as a double.
// A member of another type in this table would compile and show wrong values.
#define PQ(g, n, u, f, pl) {g, n, u, offsetof(tSteerPfeffer, f), pl}
const tPfefferQuant Quants[] = {
    PQ(Q_Mech, "DeltaAng", "rad", DeltaAng, DDictPlace_None),
    PQ(Q_Mech, "DeltaAngVel", "rad/s", DeltaAngVel, DDictPlace_None),
    PQ(Q_Mech, "Torsbar.TwistAng", "rad", Torsbar.TwistAng, DDictPlace_None),
    PQ(Q_Mech, "Torsbar.Trq_Twist", "Nm", Torsbar.Trq_Twist, DDictPlace_None),
    PQ(Q_Mech, "Trq_LowSprDamp", "Nm", Trq_LowSprDamp, DDictPlace_None),
    PQ(Q_Mech, "Trq_UppSprDamp", "Nm", Trq_UppSprDamp, DDictPlace_None),
    PQ(Q_Mech, "Trq_Pinion", "Nm", Trq_Pinion, DDictPlace_None),
    PQ(Q_TorqSens, "TorqSens.Trq_Meas", "Nm", TorqSens.Trq_Meas, DDictPlace_None),
    PQ(Q_TorqSens, "TorqSens.Gain", "", TorqSens.Gain, DDictPlace_VC),
    PQ(Q_TorqSens, "TorqSens.Offset1", "Nm", TorqSens.Offset1, DDictPlace_VC),
    PQ(Q_TorqSens, "TorqSens.Offset2", "Nm", TorqSens.Offset2, DDictPlace_VC),
    PQ(Q_MechTail, "Torsbar.Trq_Fric", "Nm", Torsbar.Fric.Fout, DDictPlace_None),
    PQ(Q_MechTail, "Rack.Frc_FricStiff", "N", Rack.Fric.Fout, DDictPlace_None),
    PQ(Q_MechTail, "Column.Trq_FricStiff", "Nm", Col.Fric.Fout, DDictPlace_None),
    PQ(Q_MechTail, "Column.Trq_FricDamp", "Nm", Col.Trq_FricDamp, DDictPlace_None),
    PQ(Q_MechTail, "Column.UppAng", "rad", Column.UppAng, DDictPlace_None),
    PQ(Q_MechTail, "Column.LowAng", "rad", Column.LowAng, DDictPlace_None),
    PQ(Q_MechTail, "Column.iUpp2Low", "", Column.iUpp2Low, DDictPlace_None),
    PQ(Q_MechTail, "Rack.Frc_FricDamp", "N", Rack.Frc_FricDamp, DDictPlace_None),
    PQ(Q_MechTail, "Rack.Frc_RubberSleeve", "N", Rack.Frc_RubberSleeve, DDictPlace_None),
    PQ(Q_HPS, "pDelta_stat", "Pa", Hyd.pDelta_stat, DDictPlace_IO_Out),
    PQ(Q_HPS, "pDelta", "Pa", Hyd.pDelta, DDictPlace_None),
    PQ(Q_HPS, "pL_stat", "Pa", Hyd.pL_stat, DDictPlace_None),
    PQ(Q_HPS, "pR_stat", "Pa", Hyd.pR_stat, DDictPlace_None),
    PQ(Q_HPS, "pL", "Pa", Hyd.pL, DDictPlace_None),
    PQ(Q_HPS, "pR", "Pa", Hyd.pR, DDictPlace_None),
    PQ(Q_HPS, "VolL", "m^3", Hyd.VolL, DDictPlace_None),
    PQ(Q_HPS, "VolR", "m^3", Hyd.VolR, DDictPlace_None),
    PQ(Q_HPS, "Trq_Pump", "Nm", Hyd.Trq_Pump, DDictPlace_None),
    PQ(Q_EPSapa_e, "RCBN.qBN", "m", Elec.qBN, DDictPlace_None),
    PQ(Q_EPSapa_e, "RCBN.qpBN", "m/s", Elec.qpBN, DDictPlace_None),
    PQ(Q_EPSapa_e, "RCBN.qppBN", "m/s^2", Elec.qppBN, DDictPlace_None),
    PQ(Q_EPSapa_e, "RCBN.qKGT", "rad", Elec.qKGT, DDictPlace_None),
    PQ(Q_EPSapa_e, "RCBN.qpKGT", "rad/s", Elec.qpKGT, DDictPlace_None),
    PQ(Q_EPSapa_e, "RCBN.qppKGT", "rad/s^2", Elec.qppKGT, DDictPlace_None),
    PQ(Q_EPSapa_e, "RCBN.Trq_Fric", "Nm", Elec.Trq_Fric, DDictPlace_None),
    PQ(Q_EPSapa_e, "RCBN.Frc_Fric", "N", Elec.Frc_Fric, DDictPlace_None),
    PQ(Q_EPS_e, "iA", "A", Elec.iA, DDictPlace_None),
    PQ(Q_EPS_e, "Trq_L", "Nm", Elec.Trq_L, DDictPlace_None),
    PQ(Q_EPS_e, "Motor.q", "rad", Elec.Motor_q, DDictPlace_None),
    PQ(Q_EPS_e, "Motor.qp", "rad/s", Elec.Motor_qp, DDictPlace_None),
    PQ(Q_EPS_e, "Motor.qpp", "rad/s^2", Elec.Motor_qpp, DDictPlace_None),
    PQ(Q_EPS, "iA_stat", "A", Elec.iA_stat, DDictPlace_IO_Out),
    PQ(Q_EPS, "Trq_Demand", "Nm", Elec.Trq_Demand, DDictPlace_None),
    PQ(Q_EPS, "Trq_E", "Nm", Elec.Trq_E, DDictPlace_None),
    {Q_EPS, "Trq_Eext", "Nm", SIZE_MAX, DDictPlace_IO_Out},
};
#undef PQ

// Decides from PAM.Kind and TorqSens.Active, for declaring and for undeclaring alike. Both must
// keep their values during the life of the instance, or undeclQuants would miss names that still
// point into it.
bool groupDeclared(const tSteerPfeffer *p, int group)
{
    const int k = p->PAM.Kind;
    switch (group) {
    case Q_TorqSens:
        return p->TorqSens.Active != 0;
    case Q_HPS:
        return k == PAM_HPS;
    case Q_EPSapa_e:
        return k == PAM_EPSapa_e;
    case Q_EPS_e:
        return k == PAM_EPSapa_e || k == PAM_EPSc_e;
    case Q_EPS:
        // Relies on the order of the PAM enum: the four electrical kinds must lie together between
        // these two, with no other kind among them.
        return k >= PAM_EPSapa_s && k <= PAM_EPSc_e;
    default:
        return true;
    }
}

const char *groupName(int group)
{
    // The three mechanical groups have to stay first in the Q_ enum for this comparison. They are
    // separate so that the torque sensor's quantities can be left out while keeping their place in
    // the middle of the table.
    return group <= Q_MechTail ? "Mech" : group == Q_HPS ? "HPS" : "EPS";
}

void declQuants(tSteerPfeffer *p)
{
    char name[128];
    for (const tPfefferQuant &q : Quants) {
        if (!groupDeclared(p, q.group)) continue;
        snprintf(name, sizeof name, "Steer.Pfeffer.%s.%s", groupName(q.group), q.name);
        // A member's address is the instance plus its offset. SIZE_MAX cannot be a real offset and
        // stands for the global, which thus appears as "Steer.Pfeffer.EPS.Trq_Eext".
        double *addr = q.offset == SIZE_MAX
                           ? &SteerPfeffer
                           : reinterpret_cast<double *>(reinterpret_cast<char *>(p) + q.offset);
        DDefDouble4(nullptr, name, q.unit, addr, q.place);
    }
}

// The instance's quantities are pointed away from it before it is freed.
void undeclQuants(const tSteerPfeffer *p)
{
    char name[128];
    for (const tPfefferQuant &q : Quants) {
        if (!groupDeclared(p, q.group)) continue;
        // The name must be built exactly as in declQuants, since the dictionary entry is found by
        // it.
        snprintf(name, sizeof name, "Steer.Pfeffer.%s.%s", groupName(q.group), q.name);
        DDictUndef(name);
    }
}

// ---- operations ----

void freeInstance(tSteerPfeffer *p)
{
    // Also used for an instance whose reading stopped halfway. The zeroed allocation matters here:
    // characteristics that were not read are NULL pointers and not garbage. The quantities are not
    // touched, so an instance that has declared them has to go through Pfeffer_Delete.
    LMDelete(p->AngOfTrvl);
    LMDelete(p->TrvlOfAng);
    LMDelete(p->RatioOfAng);
    LMDelete(p->Column.NUAngCurve);
    LM2DDelete(p->Torsbar.Map);
    LMDelete(p->Hyd.BoostCurve);
    LMDelete(p->Elec.BoostCurve);
    LM2DDelete(p->Hyd.BoostMap);
    LM2DDelete(p->Elec.BoostMap);
    free(p);
}

void Pfeffer_Delete(void *handle)
{
    auto *p = static_cast<tSteerPfeffer *>(handle);
    if (p == nullptr) return;
    // Must precede the freeing, because it reads the instance to find out which groups were
    // declared.
    undeclQuants(p);
    freeInstance(p);
}

// Steps 5 to 12 of the reading; false after a structural failure (logged).
bool readAll(tInfo *inf, tSteerPfeffer *p, const tSteering_CfgIF *cfg)
{
    // The order of the three readings is fixed by what they use: the ball-nut test needs the ratio
    // and the mechanics, and the cylinder check needs the rack travel. Characteristics left behind
    // by a failed ratio reading already belong to the instance and go with it. A ratio of 0 is
    // refused here, which keeps the reciprocal below finite.
    if (getSteerRatio(inf, &p->Ratio, &p->RatioKind, &p->TrvlOfAng, &p->RatioOfAng,
                      &p->AngOfTrvl, cfg->PosSign, "Steering Pfeffer") < 0)
        return false;
    p->RatioInv = 1.0 / p->Ratio;
    double amp = 1.0; // friction amplification, also of the ball-nut limits
    if (!readMechanics(inf, p, &amp)) return false;
    return readPAM(inf, p, amp);
}

void *Pfeffer_New(tInfo *inf, tSteering_CfgIF *cfg, const char *)
{
    // Errors are counted in two places, and the sum is compared again after the reading. One
    // reported parameter error is thus enough to refuse the steering, even if a default took its
    // place.
    const int nError0 = GetInfoErrorCount() + Log_nError;
    auto *p = static_cast<tSteerPfeffer *>(calloc(1, sizeof(tSteerPfeffer)));
    if (p == nullptr) return nullptr;
    SteerPfeffer = 0.0;
    fillSaveTables(p);

    auto &g = PfefferG;
    g.CompatMode = SimCore.SimParam != nullptr
                       ? iGetIntOpt(SimCore.SimParam, "Steering.Pfeffer.CompatMode_VK9_Legacy", 0)
                       : 0;
    g.ESFHyst_velDep = iGetIntOpt(inf, "ESFHyst_velDep", 1);
    g.ESFHyst_sym = iGetIntOpt(inf, "ESFHyst_sym", 0);
    g.ESFHyst_posMode = iGetIntOpt(inf, "ESFHyst_posMode", 1);
    g.ESFHyst_pDepMode = iGetIntOpt(inf, "ESFHyst_pDepMode", 1);
    g.UsePseudoTanH = iGetIntOpt(inf, "UsePseudoTanH", 0);
    // The compatibility mode wins over the five keys just read, whatever they say.
    if (g.CompatMode != 0) {
        g.ESFHyst_velDep = g.ESFHyst_sym = g.ESFHyst_posMode = g.ESFHyst_pDepMode = 0;
        g.UsePseudoTanH = 1;
    }
    p->Rack.Stop_k = 1e8;
    p->Rack.Stop_d = 1e5;

    if (!readAll(inf, p, cfg)) p->Elec.OSRate = 0; // the reading ended early

    // Rounded up, so a sub-step is never longer than the setting asks for: 5 per ms with a 1 ms
    // cycle gives 5 sub-steps of 0.2 ms.
    p->Elec.nSubSteps = (int)std::ceil(p->Elec.OSRate * 1000 * SimCore.DeltaT);
    // The place of the assistance decides which damping belongs to the upper and which to the
    // lower spring: with assistance at the column the torsion bar is the upper one, otherwise the
    // column is.
    if (p->Elec.AssistAtCol) {
        p->Upp_d = p->Torsbar.d;
        p->Low_d = p->Col.d;
    } else {
        p->Upp_d = p->Col.d;
        p->Low_d = p->Torsbar.d;
    }

    // Nothing has been declared in the dictionary yet, so freeing the instance is enough.
    if (GetInfoErrorCount() + Log_nError != nError0) {
        freeInstance(p);
        return nullptr;
    }

    // True when neither a torsion-bar map nor a ratio table makes the springs depend on the state.
    // It is set ahead of the first Pfeffer_Springs call.
    p->SpringsConst = !p->Torsbar.MapFlag && p->AngOfTrvl == nullptr;
    Pfeffer_Springs(p);

    // The start state is built down the column: the given wheel angle is the upper angle, the
    // joint turns it into the lower angle, and that gives the rack travel for both sides. Each
    // step uses the result of the one before, so the order matters.
    p->Whl.q = p->Column.UppAng = Steering.WhlAng = cfg->Ang;
    Calc_NonUniformAng(p, cfg->Ang, 0.0, &p->Column.LowAng, &p->Column.LowVel, 0.0);
    // Inertia of the intermediate part as felt at the upper column, with the square of the
    // transmission: 0.001 kg m^2 at a transmission of 1.1 counts as 0.00121.
    p->Whl.r = p->Column.iUpp2Low * p->Column.iUpp2Low * p->Column.iI_im;
    p->Rack.q = Pfeffer_TravelOfAng(p, p->Column.LowAng);
    Steering.L.q = Steering.R.q = p->Rack.q;
    Steering.L.iSteer2q = Steering.R.iSteer2q = p->Ratio;
    // Each assistance writes only its own output: one left by an earlier steering of another
    // assistance would otherwise act on this rack or column for the whole run.
    Steering.AssistFrc = Steering.AssistTrqCol = Steering.AssistTrqPin = 0.0;

    // Comes after the last exit with NULL, so a refused instance leaves no entries pointing to
    // freed memory.
    declQuants(p);
    cfg->SInputKind = Steering_InAngleAndTorque;
    cfg->PrefByDriver = iGetIntOpt(inf, "Steering.Mech.SteerByTorque", Steering_InTorque);
    return p;
}

void Pfeffer_SaveState(void *handle)
{
    auto *p = static_cast<tSteerPfeffer *>(handle);
    // Copies through the address tables into arrays of the instance itself, which is why no
    // allocation is needed and why a kept state ends with its instance.
    for (int i = 0; i < Pfeffer_nSaveDbl; i++) p->Save.Dbl[i] = *p->Save.DblAddr[i];
    for (int i = 0; i < Pfeffer_nSaveInt; i++) p->Save.Int[i] = *p->Save.IntAddr[i];
}

void Pfeffer_LoadState(void *handle)
{
    auto *p = static_cast<tSteerPfeffer *>(handle);
    // Without an earlier SaveState this writes the zeros from calloc into the live state. Members
    // outside the lists of fillSaveTables keep their present values.
    for (int i = 0; i < Pfeffer_nSaveDbl; i++) *p->Save.DblAddr[i] = p->Save.Dbl[i];
    for (int i = 0; i < Pfeffer_nSaveInt; i++) *p->Save.IntAddr[i] = p->Save.Int[i];
}

} // namespace

void Set_UserAssistFrcFunc(tPfefferAssistFunc fn)
{
    // NULL is ignored here and in the three setters below, so a hook can be replaced but not
    // removed. To take effect it must be set before the steering that uses it is created.
    if (fn != nullptr) PfefferHooks.Assist = fn;
}
void Set_UserHydBoostFunc(tPfefferBoostFunc fn)
{
    if (fn != nullptr) PfefferHooks.HydBoost = fn;
}
void Set_UserElecBoostFunc(tPfefferBoostFunc fn)
{
    if (fn != nullptr) PfefferHooks.ElecBoost = fn;
}
void Set_UserNonUniformAngFunc(tPfefferNonUniformAngFunc fn)
{
    if (fn != nullptr) PfefferHooks.NonUniformAng = fn;
}

int Steering_Register_Pfeffer(void)
{
    // The zero initialisation leaves the operations not named here empty. The quantities need no
    // operation of their own, as Pfeffer_New declares them. The description is a local variable
    // and exists only until this function returns.
    tModelClassDesc d{};
    d.New = Model_Op(Pfeffer_New);
    d.Calc = Model_Op(Pfeffer_Calc);
    d.Delete = Model_Op(Pfeffer_Delete);
    d.SaveState = Model_Op(Pfeffer_SaveState);
    d.LoadState = Model_Op(Pfeffer_LoadState);
    d.Steer_ParamsChanged = ParamsChanged_IgnoreCheck;
    return steering_RegisterQOR("Pfeffer", &d);
}
