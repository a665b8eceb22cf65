// Steering kind "TruckSteer" of model class 21, its set-up: a truck steering with a
// recirculating-ball gear (steering wheel, column spring, intermediate column mass, optional
// non-uniform joint, gear mesh and torsion bar, gear ratio to the pitman arm, two knuckle
// ratios, knuckles with friction and end stops) and hydraulic power assistance at the pitman
// arm. Set-up in the test-run start thread; the cycle is in Steering_TruckSteer_Calc.cpp.
#include "vehicle/steer/Steering_TruckSteer.h"

#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/num/MData.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/steer/Steering_Internal.h"
#include "vehicle/steer/Steering_TruckSteer_Internal.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Fills one zeroed instance block from the keys of the test run, in an order that matters: ratios,
// mechanics, joint and assistance come first, since the start angles at the end are computed from
// them. Failure takes two routes: a helper's -1 ends the creation at once, while many bad values
// are only reported and replaced, so that later keys are still checked, and the error count
// compared at the end then refuses the instance. User hooks are process-wide and are copied into
// the instance at creation. The dictionary's quantities point straight into the block, so they are
// bound last and moved to a parked block before the memory is released. SteerTruckSteer lives
// outside the block but is reset with it and listed in its state tables.
double SteerTruckSteer;

namespace {

const char *const Name = "Steering TruckSteer";

// The three hooks outlive the instances. A creation copies the ones its kinds ask for, so a hook
// set later reaches the next instance, not one that already exists.
tTruckSteerAssistFunc User_AssistFrcFunc;
tTruckSteerHydBoostFunc User_HydBoostFunc;
tTruckSteerNonUniformAngFunc User_NonUniformAngFunc;

// The tables and text lists of the info readers are released with free(), so the default deleter
// of unique_ptr would not match them.
struct FreeDeleter {
    void operator()(void *p) const { free(p); }
};

// Declared ahead because the failure path of TruckSteer_New also releases through it.
void TruckSteer_Delete(void *instance);

// ---- checked parameters ----

enum Check { None, NonNeg, Pos };

// key's value times factor (the stored unit); a value failing its check is reported with the
// full key and replaced by the default (in the stored unit).
double param(tInfo *inf, const char *key, double def, Check check, double factor = 1.0)
{
    const double v = iGetDblOpt(inf, key, def);
    // The comparisons are negated so that a NaN, which compares false with everything, fails the
    // check as well.
    if ((check == NonNeg && !(v >= 0)) || (check == Pos && !(v > 0))) {
        iFileError(inf,
                   check == Pos ? "Steer TruckSteer: parameter '%s' must be positive and non zero"
                                : "Steer TruckSteer: parameter '%s' must be positive",
                   key);
        // Going on with the default keeps later reciprocals finite and lets the remaining keys be
        // checked. With default 12 and factor 1 / Deg2RadShort, the result is about 687.5 Nm/rad.
        return def * factor;
    }
    return v * factor;
}

// Limits of a friction element from key (one value for both directions, or the negative and
// the positive one), times the amplification a; the quotients from the element's stiffness.
int GetESFminmax(tInfo *inf, const char *key, double a, double def, tTruckESF *e)
{
    // The order is negative limit first, positive second: the entry "0.2 0.3" gives FmaxNeg 0.2
    // and FmaxPos 0.3.
    double v[2] = {def, def};
    int n = 0;
    const int rc = iGetTableOpt(inf, key, v, 2, 1, &n);
    // A failed or empty read may have touched v, so both limits are put back to the default.
    if (rc != 0 || n < 1) v[0] = v[1] = def;
    if (rc == 0 && n == 1) v[1] = v[0];
    // The sign of an entry is dropped, so a negative limit may be written as -0.2 or 0.2.
    e->FmaxNeg = std::fabs(v[0]) * a;
    e->FmaxPos = std::fabs(v[1]) * a;
    // A limit of 0 gets quotients of 0 instead of a division by zero. For k = 7000 and a limit of
    // 0.25, rPos is 4 and qPos is 28000. The element's k must be stored before this point.
    e->rPos = e->FmaxPos != 0 ? 1 / e->FmaxPos : 0;
    e->qPos = e->FmaxPos != 0 ? e->k / e->FmaxPos : 0;
    e->rNeg = e->FmaxNeg != 0 ? 1 / e->FmaxNeg : 0;
    e->qNeg = e->FmaxNeg != 0 ? e->k / e->FmaxNeg : 0;
    return rc;
}

// One friction group under prefix ("Steering.Mech.Column.Fric."): the kind value, and the
// elasto-static element(s) or the constant friction FM. FM is written to fm (and fm2).
void frictionGroup(tInfo *inf, const std::string &prefix, double a, double defFM, double defK,
                   double defMax, double *kind, double *mode, double *fm, double *fm2,
                   double *posDep, tTruckESF *e, tTruckESF *e2)
{
    *kind = param(inf, (prefix + "Kind").c_str(), 0, NonNeg);
    // Kind 0 selects the elasto-static element; any other accepted value selects the constant
    // friction.
    if (*kind == 0) {
        // Stiffness and limits are both multiplied by a, so their quotient does not depend on it:
        // with a = 2, k = 14000 over a limit of 0.5 is still 28000.
        const double k = param(inf, (prefix + "k").c_str(), defK, NonNeg) * a;
        for (tTruckESF *x : {e, e2}) {
            if (x == nullptr) continue;
            // Stored ahead of the limits because GetESFminmax derives qPos and qNeg from it.
            x->k = k;
            GetESFminmax(inf, (prefix + "M_max").c_str(), a, defMax, x);
        }
        *mode = TruckFric_ESF;
        return;
    }
    *fm = param(inf, (prefix + "FM").c_str(), defFM, NonNeg);
    // A knuckle pair shares one key, so the right side takes the left side's value; groups with a
    // single element pass null for fm2 and e2.
    if (fm2 != nullptr) *fm2 = *fm;
    if (*fm != 0) {
        *posDep = param(inf, (prefix + "FM_PosDep").c_str(), 0, NonNeg, num::Deg2RadShort);
        *mode = TruckFric_Const;
    } else {
        *mode = TruckFric_None;
        // Without friction no force may linger in the elements. After calloc they are 0 anyway;
        // the reset matters for a block that has already been in use.
        e->F = e->Fout = 0;
        if (e2 != nullptr) e2->F = e2->Fout = 0;
    }
}

// ---- ratios ----

// Knuckle ratios: 0, or -1 when the creation must end at once.
int knuckleRatios(tInfo *inf, tSteerTruckSteer *t, double ps)
{
    const char *key = "Steering.StKnckl2PitArm";
    if (!iEntryExists(inf, key)) {
        // Returns 0 although the ratio is missing, so that the gear and the mechanics are still
        // read and their errors reported in the same run; the error count refuses the instance
        // later.
        iValueError(inf, key, "%s: Missing steering ratio", Name);
        return 0;
    }
    const char *kind = iGetStrOpt(inf, "Steering.StKnckl2PitArm.Kind", "ConstRatio");
    if (std::strcmp(kind, "ConstRatio") == 0) {
        double v[2] = {0, 0};
        int n = 0;
        iGetTableOpt(inf, key, v, 2, 1, &n);
        // A single number applies to both knuckles.
        if (n == 1) v[1] = v[0];
        if (v[0] == 0 || v[1] == 0)
            iFileError(inf, "Steering ratio StKnckl/wheel '%s' not defined or zero.", key);
        t->KnucklKind = 0;
        t->rArm2KnucklL = ps * v[0];
        t->rArm2KnucklR = ps * v[1];
        // The two forms are reciprocals of each other and carry the same sign. For ps = -1 and an
        // entry of 0.8, rArm2KnucklL is -0.8 and iArm2KnucklL is -1.25. A zero entry, reported
        // above, gives 0 rather than infinity.
        t->iArm2KnucklL = v[0] != 0 ? 1 / (ps * v[0]) : 0;
        t->iArm2KnucklR = v[1] != 0 ? 1 / (ps * v[1]) : 0;
        return 0;
    }
    if (std::strcmp(kind, "Mapping") == 0) {
        // Three columns share the 1024 values, which is room for 341 rows.
        std::vector<double> buf(1024);
        int rows = 0;
        if (iGetTable(inf, key, buf.data(), 1024, 3, &rows) != 0 || rows < 1) return -1;
        std::vector<double> x(rows);
        std::vector<float> y(2 * rows);
        // The table arrives column by column (angles, left, right), while the vector map takes the
        // values of one point side by side. With 3 rows, the right value of row 1 moves from
        // buf[7] to y[3].
        for (int i = 0; i < rows; i++) {
            x[i] = buf[i] * num::Deg2RadShort;
            y[2 * i] = (float)buf[rows + i];
            y[2 * i + 1] = (float)buf[2 * rows + i];
        }
        t->KnucklRatios = LMVInit2(x.data(), rows, y.data(), 2, LM_FORM_BREAKPOINTS);
        if (t->KnucklRatios == nullptr) return -1;
        t->KnucklKind = 2;
        // The scalar ratios are taken at angle 0 as starting values. Here the table's values go to
        // iArm2Knuckl and the reciprocals to rArm2Knuckl, the other way round from the constant
        // kind.
        double r[2];
        LMVEval(t->KnucklRatios, 0.0, r);
        t->iArm2KnucklL = r[0];
        t->iArm2KnucklR = r[1];
        t->rArm2KnucklL = r[0] != 0 ? 1 / r[0] : 0;
        t->rArm2KnucklR = r[1] != 0 ? 1 / r[1] : 0;
        return 0;
    }
    // Any other kind would leave the knuckles without a ratio: refused.
    iValueError(inf, (std::string(key) + ".Kind").c_str(), "%s: the kind '%s' not supported", Name, kind);
    return 0;
}

// Gear ratio: 0, or -1 when the creation must end at once.
int gearRatio(tInfo *inf, tSteerTruckSteer *t, double ps)
{
    const char *key = "Steering.PitArm2Steer";
    const char *kind = iGetStrOpt(inf, "Steering.PitArm2Steer.Kind", "ConstRatio");
    // The kind is tested here so that the table reader below meets only "Variable" or "Mapping",
    // both of which it handles.
    const bool known = std::strcmp(kind, "ConstRatio") == 0 || std::strcmp(kind, "Variable") == 0 ||
                       std::strcmp(kind, "Mapping") == 0;
    if (!iEntryExists(inf, key) || !known) {
        iValueError(inf, key, "%s: Missing steering ratio", Name);
        return 0;
    }
    if (std::strcmp(kind, "ConstRatio") == 0) {
        double e = iGetDblOpt(inf, key, 0);
        if (e == 0) {
            iFileError(inf, "Steering ratio steer/pitman arm '%s' not defined or zero.", key);
            e = 18.64;
        }
        t->GearKind = SteerRatio_Const;
        t->iPitArm2Steer = e * ps;
    } else {
        // Maps created before a failure are already stored in t, so TruckSteer_Delete releases
        // them and nothing needs freeing here.
        if (GetLMPitArmTrvlFromInf(inf, key, Name, &t->ArmOfIn, &t->ArmRatioOfIn, &t->InOfArm,
                                   &t->GearKind, ps) < 0) {
            iValueError(inf, key, "%s: Can't create steer ratio characteristic", Name);
            return -1;
        }
        // ArmRatioOfIn is the slope of the arm angle over the input angle, so the steer-per-arm
        // ratio is its reciprocal: a slope of 0.05 at the centre gives 20.
        t->iPitArm2Steer = 1 / LMEval(t->ArmRatioOfIn, 0.0);
    }
    // Sign and size follow iPitArm2Steer: 18.64 with ps = -1 gives about -0.0536 rad of arm angle
    // per rad of input.
    t->ArmPerIn = 1 / t->iPitArm2Steer;
    return 0;
}

// ---- torsion bar ----

// Lines of (first, second, value) under key as a 2-D map with both axes equidistant; null
// after a message (the reader's own, or cantInit followed by the quoted key). zeroStart: the second
// axis must begin at 0.
tLinMap2D *readMap(tInfo *inf, const char *key, const char *mapName, const char *first,
                   const char *second, double f1, double f2, double f3, bool zeroStart,
                   const char *cantInit)
{
    // Owns the list of lines, so it is released on every return below.
    std::unique_ptr<const char *, FreeDeleter> lines(iGetTxtOpt(inf, key));
    if (lines == nullptr || lines.get()[0] == nullptr) {
        iFileError(inf, "%s: Missing parameter '%s'", mapName, key);
        return nullptr;
    }
    tMData *md = GetAquiMap2D_f(lines.get(), mapName, first, second, nullptr, f1, f2, f3, 0.01);
    if (md == nullptr) return nullptr;
    tLinMap2D *m = nullptr;
    // The test is exact: an axis starting at even a tiny nonzero angle is refused. It needs md, so
    // it comes after the table is built but before the map is made from it.
    if (zeroStart && md->x2Min != 0.0) {
        iValueError(inf, key, "Steer TruckSteer: torsion bar angle of torsion bar map must begin with zero");
    } else {
        m = LM2DInitMD(md, LM_FORM_AEQUI, LM_FORM_AEQUI);
        if (m == nullptr) iFileError(inf, "%s '%s'", cantInit, key);
    }
    // The table is released whether or not the map could be made; the caller owns only the
    // returned map.
    MDataDelete(md);
    return m;
}

int torsionBar(tInfo *inf, tSteerTruckSteer *t)
{
    // One key has three forms: absent, a single number, or a map. Each leaves a positive TbK, or
    // ends with -1, so the reciprocal at the end is finite.
    const char *key = "Steering.Mech.TorsBar.k";
    if (!iEntryExists(inf, key)) { // absent: the default stiffness
        // The default of 1.6 Nm/deg becomes about 91.7 Nm/rad.
        t->TbK = 1.6 / num::Deg2RadShort;
    } else if (iGetDblOpt(inf, key, -999) != -999) {
        t->TbK = param(inf, key, 1.6, Pos, 1 / num::Deg2RadShort);
    } else {
        t->TbMapOn = 1;
        t->TbMap = readMap(inf, key, "Steer TruckSteer torsion bar map", "velocity",
                           "torsion bar angle", num::Kmh2Ms, num::Deg2RadShort,
                           iGetDblOpt(inf, "Steering.Mech.TorsBar.k.Amplify", 1), true,
                           "Steer TruckSteer: can't initialize torsion bar map");
        if (t->TbMap == nullptr) return -1;
        // the stiffness at the map's smallest twist until the cycle evaluates it
        const double a = 0.00017453292;
        // Torque divided by twist at standstill. The map starts at twist 0, where this quotient
        // would be undefined, so it is taken at 0.01 deg: 0.016 Nm there gives about 91.7 Nm/rad.
        t->TbK = LM2DEval(t->TbMap, 0.0, a) / a;
        // A flat or falling map start, or a NaN, falls back to the default, because TbKInv divides
        // by this value.
        if (!(t->TbK > 0)) t->TbK = 1.6 / num::Deg2RadShort;
    }
    t->TbKInv = 1 / t->TbK;
    // The lower spring takes over the torsion bar's damping, so TbD must have been read before
    // this function is called.
    t->LowD = t->TbD;
    return 0;
}

// ---- non-uniform joint ----

int jointCurve(tInfo *inf, tSteerTruckSteer *t)
{
    // Only the slopes of the measured curve are used: they are smoothed and integrated again from
    // 0. A constant offset in the lower angles therefore drops out, and the result starts at 0 and
    // ends at pi.
    const char *key = "Steering.Mech.Column.NonUform.Curve";
    int rows = 0;
    std::unique_ptr<double, FreeDeleter> tab(iGetTableOpt2(inf, key, nullptr, 2, &rows));
    // Adds a closing message with the key to whatever was reported before and yields the -1 of the
    // early returns.
    auto fail = [&]() {
        iFileError(inf, "Steer TruckSteer: can't initialize non-uniform column angle curve '%s'",
                   key);
        return -1;
    };
    if (tab == nullptr || rows < 2) {
        iValueError(inf, key, "Steer TruckSteer: Missing non-uniform angle relation");
        return fail();
    }
    const double *up = tab.get(), *lo = tab.get() + rows;
    // Compared in degrees, before the conversion, where 0 and 180 are exact numbers. Half a turn
    // is required because the result is laid out over 0 .. pi.
    if (up[0] != 0.0 || up[rows - 1] != 180.0) {
        LogErrF(
            EC_Init,
            "Steer TruckSteer: non-uniform column angle curve '%s' must have a range from 0...pi",
            key);
        return fail();
    }
    const int n = rows;
    std::vector<float> x(n), y(n), s(n);
    for (int i = 0; i < n; i++) {
        x[i] = (float)(up[i] * num::Deg2RadShort);
        y[i] = (float)(lo[i] * num::Deg2RadShort);
    }
    tLinMap *first = LMInit(x.data(), y.data(), n, LM_FORM_BREAKPOINTS);
    if (first == nullptr) return fail();
    // the slope at each break point
    for (int i = 0; i < n; i++) s[i] = (float)LMEvalDerive(first, x[i]);
    LMDelete(first);
    // slopes on the break points and the mid points between them
    const int m = 2 * n - 1;
    std::vector<float> sx(m), sy(m);
    for (int i = 0; i < n; i++) sx[2 * i] = x[i];
    for (int i = 1; i < n; i++) sx[2 * i - 1] = (x[i - 1] + x[i]) / 2;
    // Both ends get the same slope, the mean of the first and the last, so that one half turn runs
    // into the next without a kink. For slopes 0.9, 1.0, 1.1 at 0, 90 and 180 deg, sy becomes 1.0,
    // 1.0, 1.05, 1.1, 1.0 at 0, 45, 90, 135 and 180 deg.
    sy[0] = sy[m - 1] = (s[0] + s[n - 1]) / 2;
    for (int i = 1; i < n; i++) sy[2 * i - 1] = s[i];
    for (int i = 1; i <= n - 2; i++) sy[2 * i] = (s[i] + s[i + 1]) / 2;
    tLinMap *slope = LMInit(sx.data(), sy.data(), m, LM_FORM_BREAKPOINTS);
    if (slope == nullptr) return fail();
    // 1801 points are 1800 steps of 0.1 deg, which is exactly 0 .. 180 deg; count and step must be
    // changed together.
    const int nj = 1801;
    const float hx = 0.0017453292f;
    std::vector<float> jx(nj), jy(nj);
    jx[0] = jy[0] = 0;
    for (int j = 1; j < nj; j++) {
        // Computed from the index rather than summed up, so rounding does not accumulate and the
        // points stay equidistant, as LM_FORM_AEQUI requires.
        jx[j] = j * hx;
        // Rectangle rule with the slope at the end of each step; the error this leaves is part of
        // the drift removed below.
        jy[j] = jy[j - 1] + (float)LMEval(slope, jx[j]) * hx;
    }
    LMDelete(slope);
    // the curve ends at pi again: the integration's drift spread evenly
    const float drift = (jy[nj - 1] - jx[nj - 1]) / (nj - 1);
    for (int j = 0; j < nj; j++) jy[j] -= j * drift;
    t->JointCurve = LMInit(jx.data(), jy.data(), nj, LM_FORM_AEQUI);
    return t->JointCurve == nullptr ? fail() : 0;
}

void dblCardan(tInfo *inf, tSteerTruckSteer *t)
{
    // Zeroed first, then filled by the reader and copied field by field, since the instance keeps
    // these values under its own names.
    tSteerDblCardan dc{};
    steer_DblCardan_Read(inf, "Steering.Mech.Column.NonUform.DblCardan.", &dc);
    t->K1 = dc.K1;
    t->K2 = dc.K2;
    t->K3 = dc.K3;
    t->UppAngOff = dc.UppAngOff;
    t->JointOff = dc.Off;
}

// ---- assistance ----

void userAssist(tSteerTruckSteer *t, tSteering *st, double dt)
{
    // Gives the user hook the same call form as the built-in assistance. With no hook registered
    // at creation the call does nothing.
    if (t->UserAssist != nullptr) t->UserAssist(t, st, dt);
}

int boost(tInfo *inf, tSteerTruckSteer *t)
{
    const char *kind = iGetStrOpt(inf, "Steering.Hyd.BoostKind.Ang2Press", "Curve");
    const char *mapKey = "Steering.Hyd.BoostMap.Ang2Trq";
    // Read ahead of the kind because every boost kind needs it: without this map the creation
    // fails even for "DVA" or "User".
    t->BoostMap =
        readMap(inf, mapKey, "Advanced Trucksteering boost map", "pressure", "steering wheel angle",
                1, num::Deg2RadShort, iGetDblOpt(inf, "Steering.Hyd.BoostMap.Ang2Trq.Amplify", 1),
                false, "Advanced Trucksteering: can't initialize boost map");
    if (t->BoostMap == nullptr) return -1;
    if (std::strcmp(kind, "Curve") == 0) {
        const char *key = "Steering.Hyd.BoostCurve.Ang2Press";
        t->BoostKind = TruckBoost_Curve;
        int rows = 0;
        std::unique_ptr<double, FreeDeleter> tab(iGetTableOpt2(inf, key, nullptr, 2, &rows));
        if (tab == nullptr || rows < 1) {
            iFileError(inf, "Steer TruckSteer: no boost curve '%s' available", key);
            return -1;
        }
        // The amplification is part of the angle factor and leaves the pressures as read: with
        // Amplify 2, a point at 10 deg is stored at about 0.349 rad, which is 20 deg.
        const double f =
            num::Deg2RadShort * iGetDblOpt(inf, "Steering.Hyd.BoostCurve.Ang2Press.Amplify", 1);
        std::vector<float> x(rows), y(rows);
        for (int i = 0; i < rows; i++) {
            x[i] = (float)(tab.get()[i] * f);
            y[i] = (float)tab.get()[rows + i];
        }
        t->BoostCurve = LMInit(x.data(), y.data(), rows, LM_FORM_BREAKPOINTS);
        if (t->BoostCurve == nullptr) {
            iFileError(inf, "Steer TruckSteer: can't initialize boost curve '%s'", key);
            return -1;
        }
    } else if (std::strcmp(kind, "DVA") == 0) {
        t->BoostKind = TruckBoost_DVA;
    } else if (std::strcmp(kind, "User") == 0) {
        t->BoostKind = TruckBoost_User;
        // May be null when no hook was set; that alone does not fail the creation.
        t->UserBoost = User_HydBoostFunc;
    } else {
        iValueError(inf, "Steering.Hyd.BoostKind.Ang2Press", "%s: no supported kind '%s' for hydraulic boost kind", Name, kind);
        return -1;
    }
    return 0;
}

// ---- quantities ----

// Binds the kind's quantities to t; with t the parked block once the instance is gone, so that
// no reader of the dictionary reaches freed memory.
void declQuants(tSteerTruckSteer *t)
{
    tDDefault *df = DDefaultCreate("Steer.TruckSteer.Mech.");
    if (df == nullptr) return;
    // Collects addresses inside *t, so the block must stay in place for as long as the names are
    // bound to it. Declaring the same names again with another block is how the binding is moved.
    const struct {
        const char *name, *unit;
        double *var;
    } mech[] = {
        {"DeltaAng", "rad", &t->DeltaAng},
        {"DeltaAngVel", "rad/s", &t->DeltaAngVel},
        {"Torsbar.TwistAng", "rad", &t->TbTwistAng},
        {"Torsbar.Trq_Twist", "Nm", &t->TbTrqTwist},
        {"Trq_LowSprDamp", "Nm", &t->TrqLowSprDamp},
        {"Trq_UppSprDamp", "Nm", &t->TrqUppSprDamp},
        {"Trq_PitArm", "Nm", &t->TrqPitArm},
        {"Torsbar.Trq_Fric", "Nm", &t->TbTrqFric},
        {"StKnckl.Trq_Fric_Left", "Nm", &t->KnTrqFric_L},
        {"StKnckl.Trq_Fric_Right", "Nm", &t->KnTrqFric_R},
        {"Column.Trq_Fric", "Nm", &t->ColTrqFric},
        {"Column.Trq_Damp", "Nm", &t->ColDamp.y},
        {"Column.UppAng", "rad", &t->UppAng},
        {"Column.LowAng", "rad", &t->LowAng},
        {"Column.LowVel", "rad/s", &t->LowVel},
        {"Column.LowSDAng", "rad", &t->LowSDAng},
        {"Column.LowSDVel", "rad/s", &t->LowSDVel},
        {"Column.iUpp2Low", "", &t->iUpp2Low},
        {"StKnckl.Frc_Damp_Left", "Nm", &t->KnDamp_L.y},
        {"StKnckl.Frc_Damp_Right", "Nm", &t->KnDamp_R.y},
        {"StKnckl.Trq_Buff_Left", "Nm", &t->TrqBuff_L},
        {"StKnckl.Trq_Buff_Right", "Nm", &t->TrqBuff_R},
    };
    for (const auto &q : mech) DDefDouble4(df, q.name, q.unit, q.var, DDictPlace_None);
    DDefPrefix(df, "Steer.TruckSteer.HPS.");
    DDefDouble4(df, "Trq", "Nm", &t->HPSTrq, DDictPlace_None);
    DDefDouble4(df, "Pressure", "Bar", &t->HPSPressure, DDictPlace_None);
    DDefPrefix(df, "Steer.TruckSteer.Truck.");
    DDefDouble4(df, "iPitArm2StKnckl_Left", "", &t->iArm2KnucklL, DDictPlace_None);
    DDefDouble4(df, "iPitArm2StKnckl_Right", "", &t->iArm2KnucklR, DDictPlace_None);
    DDefDouble4(df, "iPitArm2Steer", "", &t->iPitArm2Steer, DDictPlace_None);
    DDefDouble4(df, "CircBallGear_Ang", "rad", &t->GearAng, DDictPlace_None);
    DDefDouble4(df, "PitArm_Ang", "rad", &t->ArmAng, DDictPlace_None);
    DDefaultDelete(df);
}

// Static storage starts zeroed and lasts as long as the process, so its addresses stay valid
// between test runs.
tSteerTruckSteer Parked; // what the quantities show while no instance exists
bool Declared;           // the quantities are bound to an instance

void fillStateTables(tSteerTruckSteer *t)
{
    // The tables hold addresses of live fields, not values, and so belong to this one block;
    // copying them into another instance would leave them pointing here.
    int *const ints[TruckSteer_nSavedInt] = {&t->ColESF.Dir, &t->TbESF.Dir, &t->KnESF_L.Dir,
                                             &t->KnESF_R.Dir};
    // The position in the list identifies a value, so changing the order changes the layout of a
    // stored state. A new entry also needs TruckSteer_nSavedDbl raised, and a constant larger than
    // the list would leave null pointers at its end.
    double *const dbls[TruckSteer_nSavedDbl] = {
        &t->ColESF.h,   &t->ColESF.x0,   &t->ColESF.F,  &t->TbESF.h,    &t->TbESF.x0,
        &t->TbESF.F,    &t->WhlAng,      &t->WhlVel,    &t->WhlAcc,     &t->UppAng,
        &t->UppVel,     &t->UppAcc,      &t->LowAng,    &t->LowVel,     &t->GearAng,
        &t->GearVel,    &t->ArmAng,      &t->ArmVel,    &t->ArmAcc,     &t->KnESF_L.h,
        &t->KnESF_L.x0, &t->KnESF_L.F,   &t->KnESF_R.h, &t->KnESF_R.x0, &t->KnESF_R.F,
        &t->KnAng_L,    &t->KnVel_L,     &t->KnAcc_L,   &t->KnAng_R,    &t->KnVel_R,
        &t->KnAcc_R,    &SteerTruckSteer};
    std::memcpy(t->LiveInt, ints, sizeof ints);
    std::memcpy(t->LiveDbl, dbls, sizeof dbls);
}

} // namespace

int truckSteer_Mech(tInfo *inf, tSteerTruckSteer *t)
{
    const std::string m = "Steering.Mech.";
    // One amplification is passed to all three friction groups, where it scales stiffness and
    // limits of the elasto-static elements.
    const double A = param(inf, "Steering.Mech.Fric.Amplify", 1, NonNeg);
    t->Mass = param(inf, "Steering.Mech.Mass", 2, Pos);
    t->AngleMin = param(inf, "Steering.Mech.StKnckl.Angle_min", 23, Pos, num::Deg2RadShort);
    t->AngleMax = param(inf, "Steering.Mech.StKnckl.Angle_max", 29, Pos, num::Deg2RadShort);
    // Both knuckles read the same friction keys but keep an element each, because their motion and
    // hysteresis differ.
    frictionGroup(inf, m + "StKnckl.Fric.", A, 100, 8e6, 100, &t->KnFricKind, &t->KnFricMode,
                  &t->KnFM_L, &t->KnFM_R, &t->KnFMPosDep, &t->KnESF_L, &t->KnESF_R);
    Init_PseudoTanH(&t->KnDamp_L, param(inf, "Steering.Mech.StKnckl_L.Damp.c", 15000, Pos),
                    param(inf, "Steering.Mech.StKnckl_L.Damp.M_max", 25, Pos));
    Init_PseudoTanH(&t->KnDamp_R, param(inf, "Steering.Mech.StKnckl_R.Damp.c", 550, Pos),
                    param(inf, "Steering.Mech.StKnckl_R.Damp.M_max", 25, Pos));
    t->MeshK = param(inf, "Steering.Mech.Mesh.k", 400, Pos);
    // The Pos check makes this division valid even after a bad entry, since the substituted
    // default is positive too; the reciprocals below rely on the same rule.
    t->MeshKInv = 1 / t->MeshK;
    t->TbKMax = param(inf, "Steering.Mech.TorsBar.k_max", 200, Pos, 1 / num::Deg2RadShort);
    t->TbD = param(inf, "Steering.Mech.TorsBar.d", 0.1, NonNeg);
    t->TbTwistMax = param(inf, "Steering.Mech.TorsBar.TwistAng_max", 5, Pos, num::Deg2RadShort);
    frictionGroup(inf, m + "TorsBar.Fric.", A, 0.075, 7000, 0.02, &t->TbFricKind, &t->TbFricMode,
                  &t->TbFM, nullptr, &t->TbFMPosDep, &t->TbESF, nullptr);
    t->WhlI = param(inf, "Steering.Mech.Column.I", 0.1, Pos);
    t->WhlIInv = 1 / t->WhlI;
    t->ColK = param(inf, "Steering.Mech.Column.k", 12, Pos, 1 / num::Deg2RadShort);
    t->ColKInv = 1 / t->ColK;
    t->Iim = param(inf, "Steering.Mech.Column.I_im", 0.001, Pos);
    t->IimInv = 1 / t->Iim;
    t->UppD =
        param(inf, "Steering.Mech.Column.Damp.c", 0.2, Pos); // also the upper spring's damping
    Init_PseudoTanH(&t->ColDamp, t->UppD, param(inf, "Steering.Mech.Column.Damp.M_max", 0.3, Pos));
    frictionGroup(inf, m + "Column.Fric.", A, 0.25, 7000, 0.25, &t->ColFricKind, &t->ColFricMode,
                  &t->ColFM, nullptr, &t->ColFMPosDep, &t->ColESF, nullptr);

    // Comes last because it copies TbD, read above, into the lower spring.
    return torsionBar(inf, t);
}

int truckSteer_Ratios(tInfo *inf, tSteerTruckSteer *t, double posSign)
{
    // The gear is not read when the knuckle ratios end with -1; a merely reported knuckle error
    // returns 0 and lets it be read.
    return knuckleRatios(inf, t, posSign) < 0 || gearRatio(inf, t, posSign) < 0 ? -1 : 0;
}

namespace {

void *TruckSteer_New(tInfo *inf, tSteering_CfgIF *cfg, const char *)
{
    // Both counters are noted before the first key is read, so that a message from any helper
    // shows up in the comparison at the end.
    const int nError0 = GetInfoErrorCount() + Log_nError;
    // Zeroed memory makes every map pointer and mode start at 0, so a creation may be abandoned at
    // any step through the same delete function. It pairs with free() there.
    auto *t = static_cast<tSteerTruckSteer *>(calloc(1, sizeof(tSteerTruckSteer)));
    if (t == nullptr) return nullptr;
    SteerTruckSteer = 0;
    fillStateTables(t);
    const double ps = cfg->PosSign;
    auto fail = [&]() -> void * {
        TruckSteer_Delete(t);
        return nullptr;
    };

    if (truckSteer_Ratios(inf, t, ps) < 0) return fail();

    if (truckSteer_Mech(inf, t) < 0) return fail();

    // An absent key or any other text selects no joint: JointKind keeps the 0 from calloc.
    const char *joint = iGetStrOpt(inf, "Steering.Mech.Column.NonUform.Kind", "");
    if (std::strcmp(joint, "Curve") == 0) {
        t->JointKind = TruckJoint_Curve;
        if (jointCurve(inf, t) < 0) return fail();
    } else if (std::strcmp(joint, "DblCardan") == 0) {
        t->JointKind = TruckJoint_DblCardan;
        dblCardan(inf, t);
    } else if (std::strcmp(joint, "User") == 0) {
        t->JointKind = TruckJoint_User;
        t->JointFunc = User_NonUniformAngFunc;
    }

    const char *pam = iGetStrOpt(inf, "Steering.PAM.Kind", "HPS");
    if (std::strcmp(pam, "HPS") == 0) {
        t->PAMKind = TruckPAM_HPS;
        t->AssistFunc = AssistFrcFunc_HPS;
    } else if (std::strcmp(pam, "DVA") == 0) {
        // No AssistFunc is set for this kind, so the pointer stays null.
        t->PAMKind = TruckPAM_DVA;
    } else if (std::strcmp(pam, "User") == 0) {
        t->PAMKind = TruckPAM_User;
        t->UserAssist = User_AssistFrcFunc;
        t->AssistFunc = userAssist;
    } else {
        iValueError(inf, "Steering.PAM.Kind", "%s: no supported kind '%s' for power assistance module", Name, pam);
        return fail();
    }
    const int os = iGetIntOpt(inf, "Steering.OSRate", 5);
    const int n = iGetIntOpt(inf, "Steering.PAM.OSRate", os);
    // Limited to 1 .. 200: an entry of 0 gives 1 and 500 gives 200. The power assistance's own key
    // wins over the general one, and with neither present the result is 5.
    t->nSub = n < 1 ? 1 : n > 200 ? 200 : n;
    if (t->PAMKind == TruckPAM_HPS && boost(inf, t) < 0) return fail();

    if (SimCore.TestRunInf != nullptr) iSetStrOpt(SimCore.TestRunInf, "Driver.MultiStep", "1");

    // start at the driver's angle, the knuckles where the gear puts them
    t->WhlAng = t->UppAng = t->WhlAngLast = Steering.WhlAng = cfg->Ang;
    // Needs the joint's kind, curve or coefficients, so it cannot move ahead of the joint set-up.
    // The velocity passed is 0 because the start is at rest.
    Calc_NonUniformAng_Truck(t, cfg->Ang, 0, &t->LowAng, &t->LowVel, 0);
    // The arm angle at the start comes from the map, or from the constant ratio. With 18.64, a
    // lower angle of 1.864 rad gives 0.1 rad, and a knuckle factor of 1.25 turns that into 0.125
    // rad.
    const double v = t->GearKind != SteerRatio_Const && t->ArmOfIn != nullptr
                         ? LMEval(t->ArmOfIn, t->LowAng)
                         : t->LowAng * t->ArmPerIn;
    t->KnAng_L = Steering.L.q = t->iArm2KnucklL * v;
    t->KnAng_R = Steering.R.q = v * t->iArm2KnucklR;

    // Catches the errors that were reported but did not stop the set-up. It stands before the
    // quantities are bound, so a refused instance is not put into the dictionary here.
    if (GetInfoErrorCount() + Log_nError != nError0) return fail();
    declQuants(t);
    Declared = true;
    cfg->SInputKind = Steering_InAngleAndTorque;
    cfg->PrefByDriver = iGetIntOpt(inf, "Steering.Mech.SteerByTorque", 1);
    return t;
}

void TruckSteer_Delete(void *instance)
{
    auto *t = static_cast<tSteerTruckSteer *>(instance);
    if (t == nullptr) return;
    // Rebinding comes before the free below; the other way round, the dictionary would hold
    // addresses of released memory in between.
    if (Declared) {
        declQuants(&Parked);
        Declared = false;
    }
    LMDelete(t->InOfArm);
    LMDelete(t->ArmOfIn);
    LMDelete(t->ArmRatioOfIn);
    LMDelete(t->KnucklRatios);
    LM2DDelete(t->TbMap);
    LMDelete(t->JointCurve);
    LMDelete(t->BoostCurve);
    LM2DDelete(t->BoostMap);
    free(t);
}

} // namespace

void Set_UserAssistFrcFunc_TruckSteer(tTruckSteerAssistFunc fn)
{
    // A null argument is ignored and keeps the present hook; clearing one is left to
    // TruckSteer_ResetHooks. The two setters below follow the same rule.
    if (fn != nullptr) User_AssistFrcFunc = fn;
}
void Set_UserHydBoostFunc_TruckSteer(tTruckSteerHydBoostFunc fn)
{
    if (fn != nullptr) User_HydBoostFunc = fn;
}
void Set_UserNonUniformAngFunc_TruckSteer(tTruckSteerNonUniformAngFunc fn)
{
    if (fn != nullptr) User_NonUniformAngFunc = fn;
}
void TruckSteer_ResetHooks(void)
{
    // Clears only the process-wide hooks: an instance that already copied one goes on using it.
    User_AssistFrcFunc = nullptr;
    User_HydBoostFunc = nullptr;
    User_NonUniformAngFunc = nullptr;
}

int Steering_Register_TruckSteer(void)
{
    // Value-initialized, so operations not assigned below stay empty in the descriptor.
    tModelClassDesc d{};
    d.New = Model_Op(TruckSteer_New);
    d.Calc = Model_Op(TruckSteer_Calc);
    d.Delete = Model_Op(TruckSteer_Delete);
    d.SaveState = Model_Op(TruckSteer_SaveState);
    d.LoadState = Model_Op(TruckSteer_LoadState);
    return steering_RegisterQOR("TruckSteer", &d);
}
