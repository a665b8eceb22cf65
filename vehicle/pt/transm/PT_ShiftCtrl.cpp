// Shift control of one gear box (shift maps over the reference speed, following a gear demand
// step by step with engine protection, shift avoidance) and the clutch control of automated
// gear boxes with the creep controller. Reading at creation on the main thread; the decision
// steps run per sub-step in the unit's thread and allocate nothing.
#include "vehicle/pt/transm/PT_TransmCU.h"

#include "core/num/LM.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/records/DriverRecords.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"
#include "vehicle/records/VhclNumbers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

// Turns shift tables into speeds per gear and decides from them, in each step, which gear a box
// should take. ShiftCtrl_GetParam fills a tShiftCtrl; shiftCalc then asks shiftTarget for the
// target, lets shift avoidance hold it back and stores it in GearNoTrg. The clutch control wraps
// that decision in a state machine (0 at rest, 1 opening, 2 waiting for the gear, 3 closing), so
// that a change between driving gears reaches the box once its clutch is open far enough. Both
// share PassedTime, which the clutch control advances and shiftTarget compares with Delay. Clutch
// positions run from 0 (closed) to 1 (open).
tUserShiftAvoidFunc *User_ShiftAvoidFunc = nullptr;
tUserShiftAvoidNewFunc *User_ShiftAvoid_New = nullptr;

// Null is ignored, so a hook once set can be replaced but not taken out here. Init_ShiftAvoidance
// copies the pointer into the control when it is read, hence a later call reaches only controls
// read after it.
void Set_UserShiftAvoidFunc(tUserShiftAvoidFunc *f)
{
    if (f != nullptr) User_ShiftAvoidFunc = f;
}

// Ignores null like the setter above. The function is called each time a control with mode User is
// read, after that control has got its Func.
void Set_UserShiftAvoidFunc_New(tUserShiftAvoidNewFunc *f)
{
    if (f != nullptr) User_ShiftAvoid_New = f;
}

double pt_BrakePedal(void)
{
    return PowerTrain.IF.Brake;
}
double pt_BrakePark(void)
{
    return VehicleControl.BrakePark;
}
// The signal is reached through a pointer that may be null; 0 then stands in for it. The sign is
// kept, and avoids() takes the magnitude.
double pt_AccLat(void)
{
    return PowerTrain_Vehicle.PoI_ay_1 != nullptr ? *PowerTrain_Vehicle.PoI_ay_1 : 0.0;
}
// Same null rule as pt_AccLat, and signed as well.
double pt_SteerAng(void)
{
    return PowerTrain_Vehicle.SteerAng != nullptr ? *PowerTrain_Vehicle.SteerAng : 0.0;
}

namespace {

std::string cat(const char *a, const char *b)
{
    return std::string(a) + b;
}

// Whether every line of the table under key holds exactly n fields, as the table reader takes
// a line (its comment none of them; a line of a comment alone none).
bool columnsAre(tInfo *inf, const char *key, int n)
{
    const tPTText txt(iGetTxtOpt(inf, key));
    // A key without text counts as a wrong table. Callers that want a missing table handled apart
    // must test for it first, as both map readers do with iEntryHasValue.
    if (txt.Lines == nullptr) return false;
    for (const char **l = txt.Lines; *l != nullptr; ++l) {
        const size_t count = Vhcl_Words(iTextUncommented(*l).c_str()).size();
        if (count != 0 && count != static_cast<size_t>(n)) return false;
    }
    return true;
}

// The table under key in file order, n columns; empty when missing or without rows.
std::vector<double> readRows(tInfo *inf, const char *key, int n, int *rows)
{
    *rows = 0;
    // The table comes as a heap block that has to be released with free, so it is copied into a
    // vector and freed on both paths. *rows is set back to 0 on failure, so that callers need to
    // test rows alone.
    double *t = iGetTableOpt2(inf, key, nullptr, -n, rows);
    if (t == nullptr || *rows <= 0) {
        std::free(t);
        *rows = 0;
        return {};
    }
    std::vector<double> v(t, t + static_cast<size_t>(*rows) * n);
    std::free(t);
    return v;
}

// Each slot is set to null after its map is deleted, so the maps can be deleted again or read anew
// without freeing anything twice.
void freeMaps(tLinMap **m)
{
    for (int g = 0; g <= PT_nGearMax; g++) {
        LMDelete(m[g]);
        m[g] = nullptr;
    }
}

} // namespace

// A row holds gear, gas, speed b and speed a, the speeds in rpm. Rows of one gear stand together
// and the gears run 1, 2, 3 without a gap. Each gear read gets a forward and a backward map,
// whatever nF and nB say. Slots are overwritten without being freed, so they must be empty on
// entry; after -1 the maps made so far stay in them for the caller to delete.
int pt_ReadGasMaps(tInfo *inf, const char *key, const char *name, const char *what,
                   const char *aWord, const char *bWord, int nF, int nB, tLinMap **aF, tLinMap **aB,
                   tLinMap **bF, tLinMap **bB, int *lastGear)
{
    int rows = 0;
    const std::vector<double> t = readRows(inf, key, 4, &rows);
    if (rows == 0) return -1;
    // A gear is a whole number: "2.5" is no gear (it used to be taken as gear 2).
    for (int j = 0; j < rows; j++)
        if (t[4 * j] != std::floor(t[4 * j])) {
            iValueError(inf, key, "%s: %s: gear '%g' of row %d is no whole number", name, what, t[4 * j], j + 1);
            return -1;
        }
    // k is the gear due next, r its first row. With rows for gears 1, 1, 3, 3 the first pass takes
    // two rows, the second finds 3 where 2 is due and fails. The test against PT_nGearMax keeps k
    // within the map arrays.
    int k = 1, r = 0;
    while (r < rows) {
        if (k > PT_nGearMax || t[4 * r] != k) {
            iValueError(inf, key, "%s: %s: missing values for %d. gear (row %d is for gear %g)", name, what, k,
                        r + 1, t[4 * r]);
            return -1;
        }
        // e stops at the first row of another gear, so the block is r to e - 1. A gear that turns
        // up again further down fails the order check above.
        int e = r;
        while (e < rows && t[4 * e] == k) e++;
        const int n = e - r;
        if (n < 2) {
            iValueError(inf, key, "%s: %s gear %d: two gas values must exist as minimum", name, what, k);
            return -1;
        }
        // The third column goes to b, the fourth to a: the row "1 0.5 1500 3000" gives b = 157.1
        // and a = 314.2 rad/s. In shift maps a is the up speed and b the down speed; for the
        // lock-up clutch a locks and b unlocks.
        std::vector<float> gas(n), b(n), a(n);
        for (int j = 0; j < n; j++) {
            gas[j] = static_cast<float>(t[4 * (r + j) + 1]);
            b[j] = static_cast<float>(t[4 * (r + j) + 2] * PT_Rpm2Rad);
            a[j] = static_cast<float>(t[4 * (r + j) + 3] * PT_Rpm2Rad);
        }
        // Comparing exactly is fine here, as 0 and 1 have exact float values. The rule makes each
        // map span the whole pedal travel.
        if (gas[0] != 0.0F || gas[n - 1] != 1.0F) {
            iValueError(inf, key, "%s: %s gear %d: gas values must begin with 0 and end with 1", name, what, k);
            return -1;
        }
        // Forward and backward characteristics of the gear, alike.
        auto both = [&](tLinMap **F, tLinMap **B, const std::vector<float> &y, const char *word) {
            F[k] = LMInit(gas.data(), y.data(), n, 0);
            B[k] = LMInit(gas.data(), y.data(), n, 0);
            if (F[k] != nullptr && B[k] != nullptr) return true;
            iValueError(inf, key, "%s: %s: Can't initialize %s characteristic for %d. gear", name, what, word, k);
            return false;
        };
        if (!both(aF, aB, a, aWord) || !both(bF, bB, b, bWord)) return -1;
        r = e;
        k++;
    }
    // Gears past the table take copies of the last gear's maps. They are copies, not shared
    // pointers, because freeMaps deletes slot by slot. With gears 1 and 2 read, nF = 6 and nB = 1,
    // the forward gears 3 to 6 are filled and nothing is added backwards.
    const int K = k - 1;
    *lastGear = K;
    for (int g = K + 1; g <= std::min(nF, PT_nGearMax); g++) {
        aF[g] = LMCopy(aF[K]);
        bF[g] = LMCopy(bF[K]);
    }
    for (int g = K + 1; g <= std::min(nB, PT_nGearMax); g++) {
        aB[g] = LMCopy(aB[K]);
        bB[g] = LMCopy(bB[K]);
    }
    return 0;
}

// The gear follows from the row's position; the first column is not evaluated. The second column
// is the down speed, the third the up speed, both in rpm. Reverse gears share the speeds of the
// forward gear with the same number. On -1 the map is left as it was.
int GetLinearShiftMap(tInfo *inf, tShiftMap *m, const char *key)
{
    if (!iEntryHasValue(inf, key)) return -1;
    if (!columnsAre(inf, key, 3)) {
        iFileError(inf, "Wrong number of columns in '%s'. Expected 3.", key);
        return -1;
    }
    int rows = 0;
    const std::vector<double> t = readRows(inf, key, 3, &rows);
    if (rows == 0) return -1;
    const int n = std::min(rows, PT_nGearMax);
    for (int k = 0; k < n; k++) {
        const int g = k + 1;
        m->DownF[g] = m->DownB[g] = t[3 * k + 1] * PT_Rpm2Rad;
        m->UpF[g] = m->UpB[g] = t[3 * k + 2] * PT_Rpm2Rad;
    }
    // The arrays are filled to the end, so a look-up past the table still finds speeds: with 5
    // rows, gear 6 shifts at the speeds of gear 5.
    for (int g = n + 1; g <= PT_nGearMax; g++) {
        m->DownF[g] = m->DownB[g] = m->DownF[n];
        m->UpF[g] = m->UpB[g] = m->UpF[n];
    }
    return 0;
}

// Rows are gear, gas, down speed, up speed. After -1 the map may already hold the gears read
// before the error, so it still has to go through ShiftCtrl_Delete.
int GetLinear2DShiftMap(tInfo *inf, tShiftMap *m, const char *key, const char *name, int nFGears,
                        int nBGears)
{
    if (!iEntryHasValue(inf, key)) return -1;
    if (!columnsAre(inf, key, 4)) {
        iFileError(inf, "Wrong number of columns in '%s'. Expected 4.", key);
        return -1;
    }
    int last = 0;
    return pt_ReadGasMaps(inf, key, name, "GearBox-Control", "shift-up", "shift-down", nFGears,
                          nBGears, m->UpFMap, m->UpBMap, m->DownFMap, m->DownBMap, &last);
}

// An unknown word is not reported; it gives the gear box input, the same as a missing key.
int RotvRefGetParam(tInfo *inf, const char *prefix)
{
    const std::string s = iGetStrOpt(inf, cat(prefix, "RotvRef").c_str(), "Gearbox_In");
    if (s == "Engine") return RotvRef_Engine;
    if (s == "Gearbox_InFromOut") return RotvRef_GearboxInFromOut;
    if (s == "Gearbox_Out") return RotvRef_GearboxOut;
    return RotvRef_GearboxIn;
}

// The keys hang on the unit's prefix, so the boxes of one unit read the same avoidance settings;
// sPrefix only serves the message. The mode also fixes the start value of Active, without which
// AvoidShifting holds no gear in any mode.
void Init_ShiftAvoidance(tInfo *inf, tShiftAvoid *sa, const char *prefix, const char *sPrefix)
{
    const std::string mode = iGetStrOpt(inf, cat(prefix, "ShiftCtrl.ShiftAvoid").c_str(), "");
    if (mode == "Basic") {
        sa->Mode = ShiftAvoid_Basic;
        sa->Active = 1;
    } else if (mode == "DVA") {
        sa->Mode = ShiftAvoid_DVA;
        // DVA starts inactive: gears are held only while Active is set from outside, through the
        // quantity declared on it.
        sa->Active = 0;
    } else if (mode == "User") {
        sa->Mode = ShiftAvoid_User;
        sa->Active = 1;
        if (User_ShiftAvoidFunc != nullptr) sa->Func = User_ShiftAvoidFunc;
        if (User_ShiftAvoid_New != nullptr) User_ShiftAvoid_New();
    } else if (mode.empty()) {
        sa->Active = 0;
    } else {
        iValueError(inf, cat(prefix, "ShiftCtrl.ShiftAvoid").c_str(), "%s is not a valid %s%s", mode.c_str(),
                    sPrefix, "ShiftAvoid mode");
    }
    sa->AccLat_min = iGetDblOpt(inf, cat(prefix, "ShiftCtrl.AccLat_min").c_str(), 0);
    // Entered in km/h and kept in m/s, so 36 becomes 10. The thresholds default to 0, and with all
    // three at 0 the mode Basic holds the gear at any speed from standstill up.
    sa->Speed_min = iGetDblOpt(inf, cat(prefix, "ShiftCtrl.Speed_min").c_str(), 0) / 3.6;
    sa->AngSteer_min =
        iGetDblOpt(inf, cat(prefix, "ShiftCtrl.AngSteer_min").c_str(), 0) * num::Deg2RadShort;
}

int GetShiftCtrlShiftingTables(tInfo *inf, const tPTTransmCUCfgIF *cfg, tShiftCtrl *sc,
                               char *sPrefix, int sPrefixSize, const char *prefix, const char *name,
                               int gbNo)
{
    const int n = std::clamp(gbNo, 0, PT_nCompMax - 1);
    sc->GearboxNo = n;
    sc->UpDown.Valid = 0; // new maps
    std::snprintf(sPrefix, sPrefixSize, "%sShiftCtrl.%d.", prefix, n);
    sc->nFGears = cfg->Gearbox[n].nFGears;
    sc->nBGears = cfg->Gearbox[n].nBGears;
    // One forward gear and no reverse: there is nothing to shift, so missing tables are no error
    // here. Neither the maps nor rotv_Min and rotv_Max are written on this path.
    if (sc->nFGears == 1 && sc->nBGears == 0) {
        sc->GearMode = 2;
        return 0;
    }
    // Mode 1 is a box with several forward gears and no reverse, for which shiftCalc takes a
    // negative demand by its magnitude. Mode 0 covers the remaining boxes.
    sc->GearMode = sc->nBGears == 0 && sc->nFGears > 1 ? 1 : 0;
    const std::string kind = iGetStrOpt(inf, cat(sPrefix, "Kind").c_str(), "Linear");
    // Any other word ends as ShiftKind_None, for which the look-up gives the manual speed range
    // instead of a map: up at rotv_Max, down at rotv_Min.
    sc->Kind = kind == "Linear"     ? ShiftKind_Linear
               : kind == "Linear2D" ? ShiftKind_Linear2D
                                    : ShiftKind_None;
    const std::string kN = cat(sPrefix, "nShift"), kS = cat(sPrefix, "nShift.S");
    if (sc->Kind == ShiftKind_Linear) {
        if (GetLinearShiftMap(inf, &sc->MapN, kN.c_str()) < 0) {
            iValueError(inf, kN.c_str(), "%s: Wrong parametrization of GearBox-Control shift limits for Linear",
                        name);
            return -1;
        }
        // Without a usable second table the S program shifts like the normal one. These are arrays
        // of plain numbers, so copying them is enough, unlike the maps below.
        if (GetLinearShiftMap(inf, &sc->MapS, kS.c_str()) < 0) {
            std::memcpy(sc->MapS.UpF, sc->MapN.UpF, sizeof sc->MapS.UpF);
            std::memcpy(sc->MapS.DownF, sc->MapN.DownF, sizeof sc->MapS.DownF);
            std::memcpy(sc->MapS.UpB, sc->MapN.UpB, sizeof sc->MapS.UpB);
            std::memcpy(sc->MapS.DownB, sc->MapN.DownB, sizeof sc->MapS.DownB);
        }
    } else if (sc->Kind == ShiftKind_Linear2D) {
        if (GetLinear2DShiftMap(inf, &sc->MapN, kN.c_str(), name, sc->nFGears, sc->nBGears) < 0) {
            iValueError(inf, kN.c_str(), "%s: Wrong parametrization of Gearbox control shift limits for Linear2D",
                        name);
            return -1;
        }
        // The second program's table is optional: a faulty one leaves the normal program's.
        const bool haveS = iEntryHasValue(inf, kS.c_str()) != 0;
        if (!haveS ||
            GetLinear2DShiftMap(inf, &sc->MapS, kS.c_str(), name, sc->nFGears, sc->nBGears) < 0) {
            // The failed read may have left some S maps behind, so both programs are cleared and
            // the normal table is read once for each. Sharing the pointers instead would free
            // every map twice in ShiftCtrl_Delete.
            ShiftCtrl_Delete(sc);
            if (GetLinear2DShiftMap(inf, &sc->MapN, kN.c_str(), name, sc->nFGears, sc->nBGears) <
                    0 ||
                GetLinear2DShiftMap(inf, &sc->MapS, kN.c_str(), name, sc->nFGears, sc->nBGears) < 0)
                return -1;
        }
    }
    // Both keys are read into the same array, the unit's first and the box's own after it, so that
    // the box's range overrides the common one.
    double range[2] = {800, 7000};
    int rows = 0;
    const std::string kMan = cat(prefix, "ManShift.SpeedRange"), kOwn = cat(sPrefix, "Man.SpeedRange");
    iGetTableOpt(inf, kMan.c_str(), range, 2, 1, &rows);
    iGetTableOpt(inf, kOwn.c_str(), range, 2, 1, &rows);
    if (range[0] < 0 || range[0] >= range[1]) {
        iValueError(inf, (iEntryExists(inf, kOwn.c_str()) ? kOwn : kMan).c_str(),
                    "%s: Wrong SpeedLimits for manual shifting(rotv_Min=%5.1frpm, rotv_Max=%5.1frpm)", name,
                    range[0], range[1]);
        // These are 800 and 7000 rpm in rad/s, the defaults from above. A wrong range is reported
        // but does not make this function fail.
        sc->rotv_Min = 83.775804;
        sc->rotv_Max = 733.038285;
    } else {
        sc->rotv_Min = range[0] * PT_Rpm2Rad;
        sc->rotv_Max = range[1] * PT_Rpm2Rad;
    }
    return 0;
}

// Expects a control without maps, since reading overwrites the slots. On -1 nothing is freed here:
// the caller has to run ShiftCtrl_Delete on the control.
int ShiftCtrl_GetParam(tInfo *inf, tShiftCtrl *sc, const char *prefix, const char *name, int gbNo,
                       const tPTTransmCUCfgIF *cfg)
{
    const int n = std::min(gbNo, PT_nCompMax - 1);
    sc->GearboxNo = n;
    char s[256];
    std::snprintf(s, sizeof s, "%sShiftCtrl.%d.", prefix, n);
    sc->RotvRef = RotvRefGetParam(inf, s);
    // A negative delay would have the box shift the moment a map asks, a NaN never.
    const int err0 = pt_ErrCount();
    // ShiftDelay serves as the default of Delay, so Delay wins where both are given, and 0.5
    // applies where neither is.
    const double d = pt_GetNum(inf, cat(s, "ShiftDelay").c_str(), 0.5, 0);
    sc->Delay = pt_GetNum(inf, cat(s, "Delay").c_str(), d, 0);
    if (pt_ErrCount() != err0) return -1;
    sc->SkipGears = iGetIntOpt(inf, cat(s, "SkipGears").c_str(), 0);
    sc->nEngMin_tol_fac_low = iGetDblOpt(inf, cat(s, "nEngMin_tol_fac_low").c_str(), 0.95);
    sc->nEngMin_tol_fac_high = iGetDblOpt(inf, cat(s, "nEngMin_tol_fac_high").c_str(), 1.05);
    Init_ShiftAvoidance(inf, &sc->ShiftAvoid, prefix, s);
    if (GetShiftCtrlShiftingTables(inf, cfg, sc, s, sizeof s, prefix, name, n) < 0) return -1;
    // One forward gear: the target is that gear for good, and the clutch control, which
    // decides no shift for such a box, finds it set.
    if (sc->GearMode == 2) sc->GearNoTrg = 1;
    return 0;
}

// The kept shift speeds are dropped along with the maps, as they would otherwise go on answering
// for maps that no longer exist.
void ShiftCtrl_Delete(tShiftCtrl *sc)
{
    for (tShiftMap *m : {&sc->MapN, &sc->MapS}) {
        freeMaps(m->UpFMap);
        freeMaps(m->DownFMap);
        freeMaps(m->UpBMap);
        freeMaps(m->DownBMap);
    }
    sc->UpDown.Valid = 0;
}

// A start gear of -9 means neutral as target. Others are limited to the gears the box has: with 6
// forward gears and 1 reverse, 8 becomes 6 and -3 becomes -1, while a box without reverse takes -3
// as 3.
int ShiftCtrl_StartGear(const tShiftCtrl *sc, int g)
{
    switch (sc->GearMode) {
    case 2:
        return 1;
    case 1:
        return g == -9 ? 0 : std::min(sc->nFGears, std::abs(g));
    case 0:
        return g == -9 ? 0 : std::clamp(g, -sc->nBGears, sc->nFGears);
    default:
        return sc->GearNoTrg;
    }
}

namespace {

// GetnUpDown's look-up: which of up and down it set (bits 1 and 2).
int lookUpDown(int kind, int selector, const tShiftMap *mapN, const tShiftMap *mapS, double rotvMax,
               double load, double rotvMin, int gear, double *up, double *down)
{
    if (kind == ShiftKind_None) {
        *up = rotvMax;
        *down = rotvMin;
        return 3;
    }
    // Selector 1 reads the normal map, 3 the second one. For other selectors, for neutral and for
    // gears out of range nothing is written and 0 is returned.
    const tShiftMap *m = selector == 1 ? mapN : selector == 3 ? mapS : nullptr;
    if (m == nullptr || gear == 0 || std::abs(gear) > PT_nGearMax) return 0;
    const bool fw = gear > 0;
    const int g = fw ? gear : -gear;
    if (kind == ShiftKind_Linear) {
        *up = fw ? m->UpF[g] : m->UpB[g];
        *down = fw ? m->DownF[g] : m->DownB[g];
        return 3;
    }
    const tLinMap *u = fw ? m->UpFMap[g] : m->UpBMap[g];
    const tLinMap *d = fw ? m->DownFMap[g] : m->DownBMap[g];
    // A gear without a map leaves its output untouched and its bit clear; only 3 says that both
    // speeds are valid.
    int set = 0;
    if (u != nullptr) {
        *up = LMEval(u, load);
        set |= 1;
    }
    if (d != nullptr) {
        *down = LMEval(d, load);
        set |= 2;
    }
    return set;
}

} // namespace

void GetnUpDown(int kind, int selector, const tShiftMap *mapN, const tShiftMap *mapS,
                double rotvMax, double load, double rotvMin, int gear, double *up, double *down)
{
    lookUpDown(kind, selector, mapN, mapS, rotvMax, load, rotvMin, gear, up, down);
}

// A and B keep older values wherever the look-up wrote nothing, and Set is what tells the two
// cases apart. The key is stored with them, so a result holds for one selector, gear and pedal
// position.
void ShiftCtrl_LookUpDown(tShiftCtrl *sc, int selector, double load, int gear)
{
    tGasSpeeds &c = sc->UpDown;
    c.Set = lookUpDown(sc->Kind, selector, &sc->MapN, &sc->MapS, sc->rotv_Max, load, sc->rotv_Min,
                       gear, &c.A, &c.B);
    c.Keep(selector, gear, ShiftCtrl_PedalKey(sc, load));
}

// GearboxInFromOut gives the input speed that belongs to the output speed in this gear: 100 rad/s
// at ratio 3 gives 300. The clutch and engine speeds are returned as passed, so callers hand in
// magnitudes, as shiftTarget does.
double GetRotvRef(int rotvRef, double rotvEng, double rotvClOut, double rotvGBOut, double i)
{
    switch (rotvRef) {
    case RotvRef_Engine:
        return rotvEng;
    case RotvRef_GearboxInFromOut:
        return std::fabs(rotvGBOut * i);
    case RotvRef_GearboxOut:
        return std::fabs(rotvGBOut);
    default:
        return rotvClOut;
    }
}

// Nonzero means that the present target is kept. Basic needs all three thresholds reached at once.
// The user's hook answers the other way round: its 0 holds the gear. Acceleration and steering
// angle are compared as given, hence avoids() passes magnitudes.
int AvoidShifting(tShiftAvoid *sa, double velocity, double accLat, double angSteer)
{
    switch (sa->Mode) {
    case ShiftAvoid_Basic:
        return velocity >= sa->Speed_min && accLat >= sa->AccLat_min &&
               angSteer >= sa->AngSteer_min && sa->Active != 0;
    case ShiftAvoid_User:
        return sa->Func != nullptr && sa->Func(sa, velocity, accLat, angSteer) == 0 &&
               sa->Active != 0;
    default:
        return sa->Active != 0;
    }
}

namespace {

// The states the controls read: a gear box's in the unit's interface (GearboxIn).
using tTCUBoxIn = std::remove_cvref_t<decltype(tPTTransmCUIF{}.GearboxIn[0])>;

// The target the shift control would set in this step (its present one where it holds the
// gear); *park tells that it also asks for the park lock. It changes nothing but the kept
// shift speeds, so that shift avoidance needs asking only when the target would move. box is
// the control's gear box's state, cl0 clutch 0's.
int shiftTarget(tShiftCtrl *sc, const tPTTransmCUIF *IF, const tTCUBoxIn &box,
                const tPTTCUClutchIn &cl0, int ownClutch, int lowSpeedProtection, int demand, bool *park)
{
    const int n = sc->GearboxNo;
    const int gear = box.GearNo;
    const bool demandSet = demand != PT_NotSetI;
    double w, wc;
    // Box 0 without a clutch control of its own is judged by clutch 0; other boxes, and box 0
    // under a clutch control, by the box's own clutch input. w is the speed ahead of the clutch,
    // wc the one behind it.
    if (n == 0 && !ownClutch) {
        w = std::fabs(cl0.rotv_in);
        wc = std::fabs(cl0.rotv_out);
    } else {
        w = std::fabs(box.Clutch.rotv_in);
        wc = std::fabs(box.Clutch.rotv_out);
    }
    const int sel = IF->SelectorCtrl;
    const bool waiting = sc->PassedTime < sc->Delay;
    const int held = sc->GearNoTrg;
    if (sel != 2 && !demandSet) {
        // The gear's shift speeds and the reference speed matter only once the delay is over.
        auto speeds = [&](double *ref, double *up, double *down) {
            *ref = GetRotvRef(sc->RotvRef, w, wc, box.rotv_out, box.i);
            ShiftCtrl_UpDown(sc, sel, IF->Load, gear, up, down);
        };
        if (sel == 1 || sel == 3 || (sel == -1 && sc->GearMode == 1)) {
            // Coming from neutral or reverse, first gear is the target at once; the delay only
            // spaces shifts between gears.
            if (gear <= 0) return 1;
            if (waiting) return held;
            double ref, up = 0, down = 0;
            speeds(&ref, &up, &down);
            int t = held;
            // The down test comes second and so wins if both hold. In gear 3 with up = 400 and
            // down = 150 rad/s, 420 gives gear 4, 140 gives gear 2 and 300 keeps the target held
            // so far. First gear is never left downwards here.
            if (gear < sc->nFGears && ref >= up) t = gear + 1;
            if (gear != 1 && ref <= down) t = gear - 1;
            return t;
        }
        if (sel == -1) {
            // Reverse mirrors the forward case: shifting up makes the number more negative, from
            // -1 to -2, and -1 is never left towards neutral.
            if (gear >= 0) return -1;
            if (waiting) return held;
            double ref, up = 0, down = 0;
            speeds(&ref, &up, &down);
            int t = held;
            if (-gear < sc->nBGears && ref >= up) t = gear - 1;
            if (gear != -1 && ref <= down) t = gear + 1;
            return t;
        }
        // Park is neutral plus the lock request. The flag is needed because the target 0 alone
        // cannot be told from plain neutral.
        if (sel == -9) {
            *park = true;
            return 0;
        }
        return sel;
    }

    // Following a demand.
    int wanted;
    // Turning means leaving neutral or changing direction. A forward gear with no demand set
    // counts as well, so that the held target is then followed.
    const bool turning =
        gear == 0 || (gear > 0 && (!demandSet || demand < 0)) || (gear < 0 && demand > 0);
    if (sc->SkipGears == 0 && turning) {
        // Out of neutral or into the other direction the first gear of that direction is taken
        // without waiting: from neutral a demand of 4 gives 1, and from gear 3 a demand of -2
        // gives -1.
        if (demandSet) return demand > 0 ? 1 : demand < 0 ? -1 : 0;
        if (waiting) return held;
        wanted = held;
    } else {
        if (waiting) return held;
        wanted = demandSet ? std::clamp(demand, -sc->nBGears, sc->nFGears) : held;
        // With SkipGears the demanded gear is the target in one go; the single steps and the
        // engine speed limits below do not apply.
        if (sc->SkipGears != 0) return wanted;
    }
    const int d = wanted - gear;
    int t = wanted;
    // One gear per decision: in gear 2 a demand of 5 gives 3, and the next step follows after the
    // delay. The clamps stop at neutral, so a step never crosses into the other direction.
    if (d != 0) {
        t = d > 0 ? gear + 1 : gear - 1;
        if (gear > 0) t = std::clamp(t, 0, sc->nFGears);
        if (gear < 0) t = std::clamp(t, -sc->nBGears, 0);
    }
    // Too slow for the gear: with the defaults this starts at 760 rpm (0.95 of 800). Unless the
    // demand already points down, gear 3 then goes to 2 whatever higher gear is asked for, while
    // gears 1 and -1 are kept.
    if (lowSpeedProtection != 0 && w <= sc->rotv_Min * sc->nEngMin_tol_fac_low &&
        w < sc->rotv_Max) {
        if (gear > 0 && d >= 0) t = gear == 1 ? 1 : std::min(gear - 1, sc->nFGears);
        if (gear < 0 && d <= 0) t = std::max(std::min(gear + 1, -1), -sc->nBGears);
    } else if (w >= sc->rotv_Max) {
        // Too fast for the gear: the box shifts up although a lower or the same gear is demanded,
        // so gear 3 goes to 4. The last gear of each direction is the limit.
        if (gear > 0 && d <= 0) t = std::min(gear + 1, sc->nFGears);
        if (gear < 0 && d >= 0) t = std::max(gear - 1, -sc->nBGears);
    }
    return t;
}

bool avoids(tShiftAvoid *sa, const tPTTransmCUIF *IF)
{
    return AvoidShifting(sa, IF->Velocity, std::fabs(pt_AccLat()), std::fabs(pt_SteerAng())) != 0;
}

// The demand is read from GearboxOut, where PT_NotSetI means none; callers write their result over
// it afterwards, so the field has to be set afresh before the next step. PassedTime is only read
// here. Whoever calls must advance it and restart it after a shift, or the delay has no effect.
void shiftCalc(tShiftCtrl *sc, tPTTransmCUIF *IF, const tTCUBoxIn &box, const tPTTCUClutchIn &cl0,
               int ownClutch, int lowSpeedProtection)
{
    auto &out = IF->GearboxOut[sc->GearboxNo];
    if (sc->GearMode == 2) {
        sc->GearNoTrg = 1;
        return;
    }
    int demand = out.GearNoTrg;
    // A box without reverse takes a demand of -2 as 2, and the interface is corrected too, so that
    // readers after this step see the same number.
    if (sc->GearMode == 1 && demand != PT_NotSetI) out.GearNoTrg = demand = std::abs(demand);
    // A user's hook is asked in every step, as before any decision; the built-in modes depend
    // on the step's signals alone and are asked only when the target would move.
    tShiftAvoid &sa = sc->ShiftAvoid;
    const bool user = sa.Mode == ShiftAvoid_User;
    if (user && avoids(&sa, IF)) return;
    bool park = false;
    const int t = shiftTarget(sc, IF, box, cl0, ownClutch, lowSpeedProtection, demand, &park);
    // With park selected the step goes on even if the target is already 0, because the park lock
    // has to be requested anew in each step.
    if (t == sc->GearNoTrg && !park) return;
    if (!user && avoids(&sa, IF)) return;
    sc->GearNoTrg = t;
    if (park) out.set_ParkBrake = 1;
}

} // namespace

// Only moves sc->GearNoTrg and, for park, the park lock. Handing the target to GearboxOut and
// keeping PassedTime is left to the caller.
void ShiftCtrl_Calc(tShiftCtrl *sc, tPTTransmCUIF *IF, int ownClutch, int lowSpeedProtection)
{
    shiftCalc(sc, IF, IF->GearboxIn[sc->GearboxNo], IF->ClutchIn[0], ownClutch,
              lowSpeedProtection);
}

// ---- clutch control ----

void CreepCtrl_GetParam(tInfo *inf, const char *prefix, tCreepCtrl *cr)
{
    const std::string p = cat(prefix, "Creep.");
    auto dbl = [&](const char *k, double def) { return iGetDblOpt(inf, (p + k).c_str(), def); };
    cr->Active = iGetIntOpt(inf, (p + "Active").c_str(), 0);
    cr->ClutchCtrlByTrq = iGetIntOpt(inf, (p + "ClutchCtrlByTrq").c_str(), 1);
    cr->I_open = dbl("I_open", 0.1);
    cr->Brake_lim = dbl("Brake_lim", 0);
    cr->PCtrlGain = dbl("PCtrlGain", 0);
    cr->ICtrlGain = dbl("ICtrlGain", 2);
    cr->I_close = dbl("I_close", 5);
    cr->ClutchTrq_trg = dbl("ClutchTrq_trg", 15);
    cr->TrqDiffTrg = dbl("TrqDiffTrg", 0.1);
    cr->rotv_lim_ctrl = dbl("rotv_lim_ctrl", 25) * PT_Rpm2Rad;
    cr->rotvEng_tol_fac_low = dbl("rotvEng_tol_fac_low", 0.95);
    cr->rotvEng_tol_fac_high = dbl("rotvEng_tol_fac_high", 1.05);
}

// The gradients are changes of position per second. With the defaults, opening at 100 reaches the
// limit of 0.8 in 8 ms, and closing fully at 15 takes about 67 ms. The creep settings are nested
// below this control's own prefix.
int ClCtrl_GetParam(tInfo *inf, tClCtrl *cc, const char *prefix, int gbNo)
{
    const int n = std::min(gbNo, PT_nCompMax - 1);
    cc->GearboxNo = n;
    char c[256];
    std::snprintf(c, sizeof c, "%sClutchCtrl.%d.", prefix, n);
    auto dbl = [&](const char *k, double def) { return iGetDblOpt(inf, cat(c, k).c_str(), def); };
    cc->Grad_open = dbl("Grad_open", 100);
    cc->Grad_open_minrotv = dbl("Grad_open_minrotv", 10);
    cc->Grad_close = dbl("Grad_close", 15);
    cc->Clutch_lim_open = dbl("Clutch_lim_open", 0.8);
    cc->I_Trq = dbl("I_Trq", 0.1);
    cc->rotv_lim_ctrl = dbl("rotv_lim_ctrl", 100) * PT_Rpm2Rad;
    cc->I_rotv = dbl("I_rotv", 0.02);
    cc->P_rotv = dbl("P_rotv", 0.002);
    CreepCtrl_GetParam(inf, c, &cc->Creep);
    return 0;
}

// Creeping needs the gas released, the park brake fully off, the brake at or below Brake_lim and
// the input speed below the threshold. The two flags are the caller's: engine protection on and a
// clutch of the box's own.
int CreepCtrlConditionMet(const tCreepCtrl *cr, const tPTTransmCUIF *IF, int flag1, int flag2,
                          double w, double threshold)
{
    return cr->Active != 0 && flag1 != 0 && flag2 != 0 && threshold > std::fabs(w) &&
           cr->Brake_lim >= pt_BrakePedal() && pt_BrakePark() == 0 && IF->Load <= 0;
}

// Below the threshold the clutch opens at a fixed rate to save the engine; with large slip the
// torque error drives it; with small slip it closes at a fixed rate. P is written only in the
// middle case, so the caller must preset it. For a target of 15 Nm and 5 Nm measured the error is
// 10, and with gain 2 PosI falls by 0.02 per millisecond.
void CtrlCl_Creeping(double dT, double w_in, double w_out, double threshold, double *PosI,
                     double *P, const tCreepCtrl *cr, double dt, double trqClutch0)
{
    const double e =
        cr->ClutchCtrlByTrq != 0 ? cr->ClutchTrq_trg - trqClutch0 : dT + cr->TrqDiffTrg;
    if (w_in < threshold) {
        *PosI += cr->I_open * dt;
    } else if (w_in - w_out > cr->rotv_lim_ctrl) {
        *PosI -= cr->ICtrlGain * e * dt;
        *P = e * cr->PCtrlGain;
    } else {
        *PosI -= cr->I_close * dt;
    }
}

namespace {

// The shift decision within the clutch control: a box that cannot shift keeps the target it
// was given at creation.
void decideShift(tShiftCtrl *sc, tPTTransmCUIF *IF, const tTCUBoxIn &box,
                 const tPTTCUClutchIn &cl0, int prot)
{
    if (sc->GearMode != 2) shiftCalc(sc, IF, box, cl0, 1, prot);
}

// gb the gear boxes' states (indexed by box), cl0 clutch 0's. Own: the control works the box's
// own clutch (else clutch 0's, ahead of the box), which is fixed per control, so each kind of
// control gets its own step without asking in every sub-step.
template <bool Own>
void clCtrlCalc(tClCtrl *cc, tShiftCtrl *sc, tPTTransmCUIF *IF, const tTCUBoxIn *gb,
                const tPTTCUClutchIn &cl0, double dt, int prot)
{
    constexpr int own = Own ? 1 : 0;
    const int n = cc->GearboxNo;
    const tTCUBoxIn &in = gb[n];
    const int gear = in.GearNo;
    auto &out = IF->GearboxOut[n];
    const double R = sc->rotv_Min;
    double P = 0;
    out.Trq_DriveSrc_trg = PT_NotSet;
    // The controlled clutch: the box's own, or clutch 0 in front of the box's clutch input. Its
    // slip and torques are read in the closing state alone, which needs them.
    const tPTTCUClutchIn &cl = in.Clutch;
    // The output field doubles as input: a value other than PT_NotSet is a position demanded from
    // outside. As this function writes its own position there at the end, the field must be back
    // at PT_NotSet before the next step for the state machine to run.
    const double target = Own ? out.Clutch.Pos : out.Clutch_dis.Pos;
    const double w_in = Own ? cl.rotv_in : cl0.rotv_out;
    bool handOn = false, restart = false;
    if (target != PT_NotSet) {
        // A demanded position is taken over as it is and the sequence dropped. The gear goes out
        // only while that position is open enough, and the delay restarts in each such step, so it
        // counts from the moment the box is in gear.
        cc->Pos = cc->PosI = target;
        cc->State = 0;
        decideShift(sc, IF, in, cl0, prot);
        if (sc->GearNoTrg != gear && cc->Pos >= cc->Clutch_lim_open) {
            handOn = true;
            restart = true;
        }
    } else {
        switch (cc->State) {
        case 0: {
            decideShift(sc, IF, in, cl0, prot);
            const double brakeLim = cc->Creep.Active != 0 ? cc->Creep.Brake_lim : 0;
            double pos;
            // At rest the clutch is either fully open or fully closed. Protection opens it below
            // 760 rpm with the defaults, or already below 800 rpm when the brake is pressed beyond
            // the limit. Selector 0 opens it too.
            if (prot && (std::fabs(w_in) < R * sc->nEngMin_tol_fac_low ||
                         (std::fabs(w_in) < R && pt_BrakePedal() > brakeLim)))
                pos = 1;
            else
                pos = IF->SelectorCtrl == 0 ? 1 : 0;
            cc->Pos = cc->PosI = pos;
            if (sc->GearNoTrg != gear) {
                // Going to neutral needs no open clutch, so the target goes out at once. Other
                // changes pass through state 1, or straight to state 2 if the clutch is open
                // already.
                if (sc->GearNoTrg == 0 || gear == -9) {
                    handOn = true;
                } else if (pos < cc->Clutch_lim_open) {
                    cc->State = 1;
                } else {
                    handOn = true;
                    cc->State = 2;
                }
            } else if (pos >= cc->Clutch_lim_open && gear != 0 && gear != -9) {
                // No shift is pending, but the clutch was opened for protection or neutral with a
                // gear engaged, so it is brought in through the controlled closing instead of
                // jumping to 0.
                cc->State = 3;
            }
            break;
        }
        case 1:
            // The gear is not handed on while opening; that starts with state 2. The position is
            // cut to the limit, and PosI follows it so that the later closing begins from there.
            // The drive torque is asked down to 0 meanwhile.
            cc->Pos += cc->Grad_open * dt;
            if (cc->Pos >= cc->Clutch_lim_open) {
                cc->State = 2;
                cc->Pos = cc->PosI = cc->Clutch_lim_open;
            }
            out.Trq_DriveSrc_trg = 0;
            break;
        case 2:
            handOn = true;
            // The state lasts until the box reports the target gear. The delay then restarts, so
            // the next shift is counted from the end of this one.
            if (gear == sc->GearNoTrg) {
                cc->State = 3;
                restart = true;
            }
            out.Trq_DriveSrc_trg = 0;
            break;
        case 3: {
            const double w_out = Own ? cl.rotv_out : cl.rotv_in;
            const double T_in = Own ? cl.Trq_in : cl0.Trq_out;
            const double T_out = Own ? cl.Trq_out : cl.Trq_in;
            const tCreepCtrl &cr = cc->Creep;
            // Creeping is tried first, as its condition also falls into the range of the
            // protection below, which would simply open the clutch. Passing own as second flag
            // rules it out for clutch 0.
            if (CreepCtrlConditionMet(&cr, IF, prot, own, w_in, R * cr.rotvEng_tol_fac_high)) {
                CtrlCl_Creeping(T_in - T_out, w_in, w_out, R * cr.rotvEng_tol_fac_low, &cc->PosI,
                                &P, &cr, dt, gb[0].Clutch.Trq_out);
            } else if (prot && std::fabs(w_in) < R * sc->nEngMin_tol_fac_high) {
                // The engine comes too close to its minimum while closing, so the clutch backs
                // off. Once it is open enough a lower gear may be chosen, and the shift goes
                // straight to state 2.
                cc->PosI += cc->Grad_open_minrotv * dt;
                if (cc->PosI >= cc->Clutch_lim_open) {
                    decideShift(sc, IF, in, cl0, 1);
                    if (sc->GearNoTrg != gear) cc->State = 2;
                }
            } else {
                const double s = std::fabs(w_in - w_out);
                // Gears from 2 up close by slip, with the drive torque asked to 0; the first gears
                // close by the torque difference across the clutch. At 200 rad/s slip the defaults
                // give P = -0.4 and lower PosI by 4 per second. Below the slip limit both kinds
                // close along a ramp.
                const bool shifted = std::abs(gear) >= 2;
                if (s <= cc->rotv_lim_ctrl) {
                    cc->PosI -= cc->Grad_close * dt;
                    if (shifted) {
                        P = -s * cc->P_rotv;
                        out.Trq_DriveSrc_trg = 0;
                    }
                } else if (shifted) {
                    P = -s * cc->P_rotv;
                    cc->PosI -= cc->I_rotv * s * dt;
                    out.Trq_DriveSrc_trg = 0;
                } else {
                    cc->PosI -= (T_in - T_out) * cc->I_Trq * dt;
                }
            }
            // Only the integral part is limited here, so it cannot wind up beyond the travel; P is
            // added for this step alone and is not stored.
            cc->PosI = std::clamp(cc->PosI, 0.0, 1.0);
            const double pos = cc->PosI + P;
            if (pos < 0) {
                // Fully closed ends the sequence. PosI is cleared too, although P may have caused
                // the closing, so that nothing is left over when the clutch next opens.
                cc->Pos = cc->PosI = 0;
                cc->State = 0;
            } else if (pos > 1) {
                cc->Pos = 1;
            } else {
                cc->Pos = pos;
                if (cc->Pos == 0) {
                    cc->PosI = 0;
                    cc->State = 0;
                }
            }
            break;
        }
        default:
            break;
        }
    }
    // Until the target is handed on, the box is told to stay in the gear it reports. This also
    // replaces the demand that shiftCalc read from the field.
    out.GearNoTrg = handOn ? sc->GearNoTrg : gear;
    sc->PassedTime = (restart ? 0 : sc->PassedTime) + dt;
    (Own ? out.Clutch.Pos : out.Clutch_dis.Pos) = cc->Pos;
}

} // namespace

void ClCtrl_Calc(tClCtrl *cc, tShiftCtrl *sc, tPTTransmCUIF *IF, double dt, int prot, int own)
{
    if (own != 0)
        clCtrlCalc<true>(cc, sc, IF, IF->GearboxIn, IF->ClutchIn[0], dt, prot);
    else
        clCtrlCalc<false>(cc, sc, IF, IF->GearboxIn, IF->ClutchIn[0], dt, prot);
}

// cc[j] and sc[j] must belong to the same box: the box states and outputs are taken by the number
// in cc, the target from sc.
void ClCtrl_CalcOwn(tClCtrl *const *cc, tShiftCtrl *const *sc, int n, tPTTransmCUIF *IF,
                    double dt, int prot)
{
    for (int j = 0; j < n; j++)
        clCtrlCalc<true>(cc[j], sc[j], IF, IF->GearboxIn, IF->ClutchIn[0], dt, prot);
}
