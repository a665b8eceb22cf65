// Transmission control kind "DCT" for dual-clutch gear boxes: pre-selection of the next gear
// on the free shaft, hand-overs between the two clutches (torque phase first for power-on up-
// and power-off down-shifts, speed phase first for the others; Basic laws with fixed gains or
// Advanced laws over a synchronisation time), launch (torque-based or following a pedal-
// dependent engine-speed gradient), creeping, low-speed coasting with both clutches open and
// re-synchronisation, shifts within one shaft. Main thread at creation, the unit's thread per
// sub-step; no allocation there.
#include "vehicle/pt/transm/PT_TransmCU.h"

#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/num/MathUtils.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Runs two clutches and two shafts through a phase machine. dctCalc copies the interface into two
// clutch records and, while no shift is running, picks the gear to pre-select and the phase; the
// phase then moves the clutch integrators, with trqRotv and rotvTrq doing the hand-overs, and last
// the integrators are clamped and sent out with the target gears. Inside, clutch 1 belongs to the
// odd gears, neutral and reverse, clutch 2 to the even gears; the interface speaks of the driving
// shaft and the other one, so a step maps at entry and back at exit. Position 0 is closed, 1 is
// open.
constexpr const char *P = "PowerTrain.TCU.";

struct tDCTCl {
    double Pos, w_in, w_out, T_in, T_out;
};

struct tFuzzyClCtrl {
    int TrqBased;
    double RotvTrg, Delta;
    tLinMap *GradPhase1, *GradPhase2;
    double I_Phase1, I_Phase2, lo, hi;
};

// State and parameters of one controller. dctNew creates it with {}, so flags and integrators
// start at 0 before the explicit settings. Arrays over the clutches are indexed 1 and 2, so a
// phase or shaft number can serve as the index; element 0 isn't used.
struct tTCUDCT {
    tDCTCl Cl[3]; // 1 and 2
    // Integrators of the two positions. Out is what goes to the gear box, with direct shares added
    // for clutch 1 when pulling away.
    double PosI[3];
    double Out[3];
    // DClPhase: 0 pulling away, 1 or 2 driving on that clutch, 3 hand-over from clutch 1 to 2, 4
    // from 2 to 1, 5 shift within one shaft, 6 coasting with both open, 7 closing again after
    // coasting or braking. ShiftFlag 1 keeps dctCalc from choosing anew.
    int DClPhase, ShiftFlag, PredetGear;
    tShiftCtrl SC; // GearNoTrg: target of the driving shaft
    double PassedTime_dis;
    int SyncFlag, CoastArmed, AbortFlag, ShiftingType, ShiftingPhase, ClCtrlStrat;
    int PwrOnDwnState, SpeedPhase, MicroSlip, SyncStarted;
    // tau runs over a speed phase and u over its closing ramp. c1 and c2 are the cubic torque
    // ramps to the plateau Q and back again, c3 is the ramp that closes the on-coming clutch.
    double tau, u, c1[4], c2[4], c3[4], Q, LoadShare, lpOff, lpOn;
    double DrvSrc_Trq_trg, ShiftTrqInit, drotv_tolerance, EngineRotvGradient;
    double prevWin, prevDisOut, prevE;
    int SameState, SameUp, SameEnd;
    double InertiaShiftTime;
    int SyncBelow;
    tCreepCtrl Creep;
    tFuzzyClCtrl Fuzzy;
    // parameters
    double EngStandstill_tol, brake_threshold, brake_hard;
    int PO_EngRun_G, PO_EngRun_Gd, PO_EngOff_G, PO_EngOff_Gd;
    double BrakeUpper, BrakeLower, v_lim, gas_lim, v_lim2StartUp;
    int Advanced, TrqIntervention, GradientBased;
    double ClSpeedEPS, Grad_open, Grad_open_minrotv, Grad_close, Grad_close_2, Grad_close_Basic;
    double I_Trq, I_Trq_hard, I_ClSlip_Basic, rotv_lim_ctrl, drotv_tol_fac, rota_trg;
    double D_Trq, I_Trq_startup, P_Trq;
    struct {
        double SyncTime, I_Trq, Grad_open, TransitionTime, SlipTrgMicroSlip, RotvGradientTrg,
            I_ClSlip, Grad_close;
    } PwrOnUp;
    struct {
        double SyncTime, RotvGradientTrg, I_open, OffgoingCl_lim, I_closePhase1, I_closePhase2,
            I_openPhase2, I_closePhase3, I_openPhase3;
    } PwrOnDwn;
    struct {
        double SyncTime, RotvGradientTrg, I_open, I_close, Grad_close;
    } PwrOffDwn;
    struct {
        double SyncTime, RotvGradientTrg, I_close, I_open;
    } PwrOffUp;
    double Coast_Cl_I_open;
    struct {
        double Grad_open, Grad_close, ShiftTime, GradientTrgUpshift, GradientTrgDownshift, rotv_lim,
            DisconClutch_bndry, ConClutch_bndry;
    } SSS;
    double PlausibilityTolerance, drotv_tol, MaxSyncTime;
    double PO_EngRun_Cl, PO_EngRun_Cld, PO_EngOff_Cl, PO_EngOff_Cld;
    double Sync_Grad_close, Sync_Grad_open, Sync_Gas_lim;
    int nF, nB;
    double iF[PT_nGearMax + 1], iB[PT_nGearMax + 1];
};

tTCUDCT MyModel_Dummy;

double ratioOf(const tTCUDCT *d, int g)
{
    if (g >= 1 && g <= d->nF) return d->iF[g];
    if (g <= -1 && -g <= d->nB) return d->iB[-g];
    return 0;
}

// The test g < 2 puts reverse and neutral on the first shaft: -1, 0, 1, 3, 5 give true and 2, 4, 6
// give false.
bool oddShaft(int g)
{
    return g < 2 || g % 2 != 0;
}

// The flag is passed in rather than read from d, because dctDelete calls this with a zeroed dummy
// and has to declare the same names as the instance had.
void declOn(tTCUDCT *d, int advanced)
{
    tDDefault *df = DDefaultCreate("PT.TCU.DCT.");
    DDefDouble4(df, "Clutch.1.Pos", "", &d->Out[1], DDictPlace_None);
    DDefDouble4(df, "Clutch.2.Pos", "", &d->Out[2], DDictPlace_None);
    DDefInt(df, "ShiftAvoid_active", "", &d->SC.ShiftAvoid.Active, DDictPlace_PTC);
    if (advanced) {
        DDefDouble4(df, "PwrOnUp.RotvGradientTrg", "", &d->PwrOnUp.RotvGradientTrg, DDictPlace_PTC);
        DDefDouble4(df, "PwrOnDown.RotvGradientTrg", "", &d->PwrOnDwn.RotvGradientTrg,
                    DDictPlace_PTC);
        DDefDouble4(df, "PwrOffUp.RotvGradientTrg", "", &d->PwrOffUp.RotvGradientTrg,
                    DDictPlace_PTC);
        DDefDouble4(df, "PwrOffDown.RotvGradientTrg", "", &d->PwrOffDwn.RotvGradientTrg,
                    DDictPlace_PTC);
        DDefDouble4(df, "PwrOnUp.SyncTime", "", &d->PwrOnUp.SyncTime, DDictPlace_PTC);
        DDefDouble4(df, "PwrOnDown.SyncTime", "", &d->PwrOnDwn.SyncTime, DDictPlace_PTC);
        DDefDouble4(df, "PwrOffUp.SyncTime", "", &d->PwrOffUp.SyncTime, DDictPlace_PTC);
        DDefDouble4(df, "PwrOffDown.SyncTime", "", &d->PwrOffDwn.SyncTime, DDictPlace_PTC);
    }
    if (SimCore_AddQuantsSelected("TCU-DCT")) {
        DDefDouble4(df, "PassedTime", "s", &d->SC.PassedTime, DDictPlace_None);
        DDefDouble4(df, "PassedTime_dis", "s", &d->PassedTime_dis, DDictPlace_None);
        DDefInt(df, "ShiftFlag", "", &d->ShiftFlag, DDictPlace_None);
        DDefInt(df, "ShiftingPhase", "", &d->ShiftingPhase, DDictPlace_None);
        DDefInt(df, "DClPhase", "", &d->DClPhase, DDictPlace_None);
        DDefInt(df, "ShiftingType", "", &d->ShiftingType, DDictPlace_None);
        DDefDouble4(df, "DrvSrc_Trq_trg", "Nm", &d->DrvSrc_Trq_trg, DDictPlace_None);
        DDefInt(df, "GearNoTrg", "", &d->SC.GearNoTrg, DDictPlace_None);
        DDefInt(df, "PredetGear", "", &d->PredetGear, DDictPlace_None);
        DDefInt(df, "DctrShiftPhase", "", &d->DClPhase, DDictPlace_None);
        DDefDouble4(df, "drotv_tolerance", "", &d->drotv_tolerance, DDictPlace_None);
        DDefDouble4(df, "ShiftTrqInit", "Nm", &d->ShiftTrqInit, DDictPlace_None);
        DDefDouble4(df, "EngineRotvGradient", "rad/s", &d->EngineRotvGradient, DDictPlace_None);
        DDefDouble4(df, "InertiaShiftTime", "s", &d->InertiaShiftTime, DDictPlace_None);
        DDefInt(df, "ClCtrlStrat", "", &d->ClCtrlStrat, DDictPlace_None);
    }
    DDefaultDelete(df);
}

void freeInst(tTCUDCT *d)
{
    ShiftCtrl_Delete(&d->SC);
    LMDelete(d->Fuzzy.GradPhase1);
    LMDelete(d->Fuzzy.GradPhase2);
    delete d;
}

// A two-column table (pedal 0 .. 1, value) as a characteristic over the pedal; NULL (logged).
tLinMap *Get1DTable(tInfo *inf, const char *prefix, const char *key)
{
    const std::string k = std::string(prefix) + key;
    int rows = 0;
    double *t = iGetTableOpt2(inf, k.c_str(), nullptr, -2, &rows);
    if (t == nullptr || rows <= 0) {
        std::free(t);
        iFileError(inf, "%s: Could not initialize look up table.", k.c_str());
        return nullptr;
    }
    std::vector<float> x(rows), y(rows);
    for (int r = 0; r < rows; r++) {
        x[r] = static_cast<float>(t[2 * r]);
        y[r] = static_cast<float>(t[2 * r + 1]);
    }
    std::free(t);
    // The two end checks make the table cover the full pedal travel; exact comparison works
    // because 0 and 1 have exact float values.
    if (x[0] != 0.0F) {
        iFileError(inf, "%s: first pedal value must be 0.0.", k.c_str());
        return nullptr;
    }
    if (x[rows - 1] != 1.0F) {
        iFileError(inf, "%s: last pedal value must be 1.0.", k.c_str());
        return nullptr;
    }
    tLinMap *m = LMInit(x.data(), y.data(), rows, 0);
    if (m == nullptr) iFileError(inf, "%s: Creation of look up table failed.", k.c_str());
    return m;
}

} // namespace

// Returns how far to move the clutch in this step; fuzzy must point to a tFuzzyClCtrl and dt must
// not be 0. If the engine gains speed more slowly than the pedal's target gradient, the result is
// positive, which opens the clutch and unloads the engine; if it gains faster, the clutch closes.
// Without tables the target gradients are 100 and 1 rad/s per second.
double FuzzyClCtrl(const void *fuzzy, double pedal, double w, double wPrev, double dt)
{
    const auto *f = static_cast<const tFuzzyClCtrl *>(fuzzy);
    const double grad = (w - wPrev) / dt;
    const double g1 = f->GradPhase1 != nullptr ? LMEval(f->GradPhase1, pedal) : 100;
    const double g2 = f->GradPhase2 != nullptr ? LMEval(f->GradPhase2, pedal) : 1;
    double e1 = g1 - grad, e2 = g2 - grad;
    if (w <= f->lo) {
        e2 = 0;
    } else if (w > f->hi) {
        e1 = 0;
    } else if (f->Delta == 0) {
        e1 = e2 = 0;
    } else {
        // With a band from 100 to 110 rad/s, a speed of 102.5 gives m = 0.75, so three quarters of
        // the first error and one quarter of the second count.
        const double m = 1 - (w - f->lo) / f->Delta;
        e1 *= m;
        e2 *= 1 - m;
    }
    return (e1 * f->I_Phase1 + e2 * f->I_Phase2) * dt;
}

namespace {

// Reads the parameters into a new instance and returns null when anything is refused. Faults found
// here are counted in errors, and the global count is compared with its value at the start to
// catch those logged inside the helpers, so reading goes on and several faults can show up in one
// run.
void *dctNew(tInfo *inf, tPTTransmCUCfgIF *cfg, const char *)
{
    const std::string N = "PowerTrain.TCU DCT";
    const char *n = N.c_str();
    auto *d = new (std::nothrow) tTCUDCT{};
    if (d == nullptr) {
        LogErrF(EC_Init, "%s: Out of memory.", n);
        return nullptr;
    }
    if (cfg->Gearbox[0].ClKind != ClKind_DualFriction) {
        LogErrF(EC_Init, "%s: Please select a gearbox model with a dual clutch transmission.", n);
        delete d;
        return nullptr;
    }
    const int err0 = pt_ErrCount();
    int errors = 0;
    char S[128], C[128];
    std::snprintf(S, sizeof S, "%sShiftCtrl.%d.", P, 0);
    std::snprintf(C, sizeof C, "%sClutchCtrl.0.", P);
    auto dbl = [&](const char *pre, const char *k, double def) {
        return iGetDblOpt(inf, (std::string(pre) + k).c_str(), def);
    };
    auto itg = [&](const char *pre, const char *k, int def) {
        return iGetIntOpt(inf, (std::string(pre) + k).c_str(), def);
    };
    cfg->AutoWithMan =
        cfg->Gearbox[0].GBKind == GBKind_AutoWithManual ? itg(P, "AutoWithMan", 1) : 0;
    d->EngStandstill_tol = dbl(P, "EngStandstill_tol", 10) * PT_Rpm2Rad;
    tShiftCtrl &sc = d->SC;
    sc.GearboxNo = 0;
    sc.RotvRef = RotvRefGetParam(inf, S);
    sc.Delay = pt_GetNum(inf, (std::string(S) + "Delay").c_str(), 0.5, 0);
    sc.SkipGears = itg(S, "SkipGears", 0);
    d->brake_threshold = dbl(S, "brake_threshold", 0.45);
    d->brake_hard = dbl(S, "brake_hard", 0.6);
    d->PO_EngRun_G = itg(S, "PowerOff.EngRun.GearNoTrg", 0);
    d->PO_EngRun_Gd = itg(S, "PowerOff.EngRun.GearNoTrg_dis", 0);
    d->PO_EngOff_G = itg(S, "PowerOff.EngOff.GearNoTrg", 0);
    d->PO_EngOff_Gd = itg(S, "PowerOff.EngOff.GearNoTrg_dis", 0);
    // The default 1.01 lies above a full pedal of 1, so opening the clutches through BrakeUpper is
    // off unless a smaller limit is given.
    const double bl = dbl(S, "Brake_lim", 1.01), br = dbl(S, "Brake_lim_range", 0);
    // (the texts name the keys after the shift control's prefix without its closing dot)
    const std::string sc0(S, std::strlen(S) - 1);
    if (bl < 0 || br < 0) {
        iFileError(inf, "%s.Brake_lim and %s.Brake_lim_range: No negative values allowed.", sc0.c_str(),
                   sc0.c_str());
        errors++;
    } else if (bl < 1 && sc.RotvRef == RotvRef_Engine) {
        iFileError(inf,
                   "Reference speed for shifting logic \"Engine/Motor Output\" is not allowed if "
                   "%s.Brake_lim is active.",
                   sc0.c_str());
        errors++;
    } else {
        // A limit of 0.5 with a range of 0.2 opens at 0.6 and releases at 0.4; the gap prevents
        // toggling.
        d->BrakeUpper = bl + br / 2;
        d->BrakeLower = bl - br / 2;
        sc.nEngMin_tol_fac_low = dbl(S, "nEngMin_tol_fac_low", 0.95);
        sc.nEngMin_tol_fac_high = dbl(S, "nEngMin_tol_fac_high", 1.01);
        const std::string lc = std::string(S) + "LowSpeedCoasting.";
        d->v_lim = dbl(lc.c_str(), "v_lim", 4);
        d->gas_lim = dbl(lc.c_str(), "gas_lim", 0.01);
        d->v_lim2StartUp = dbl(lc.c_str(), "v_lim2StartUp", 0.01);
        Init_ShiftAvoidance(inf, &sc.ShiftAvoid, P, S);
        char s2[128];
        if (GetShiftCtrlShiftingTables(inf, cfg, &sc, s2, sizeof s2, P, n, 0) < 0) errors++;
        d->nF = cfg->Gearbox[0].nFGears;
        d->nB = cfg->Gearbox[0].nBGears;
        for (int g = 0; g <= PT_nGearMax; g++) {
            d->iF[g] = cfg->Gearbox[0].iFGears[g];
            d->iB[g] = cfg->Gearbox[0].iBGears[g];
        }
    }
    static const tInfoChoice modes[] = {{"Basic", 0, nullptr}, {"Advanced", 1, nullptr}};
    int advanced = 0;
    if (iGetChoice(inf, (std::string(C) + "ControlMode").c_str(), modes, 0, &advanced) < 0) errors++;
    d->Advanced = advanced != 0;
    d->TrqIntervention = itg(C, "TrqIntervention", 1);
    d->GradientBased = itg(C, "GradientBased", 1);
    d->ClSpeedEPS = dbl(C, "ClSpeedEPS", 2);
    d->Grad_open = dbl(C, "Grad_open", 100);
    d->Grad_open_minrotv = dbl(C, "Grad_open_minrotv", 10);
    d->Grad_close = dbl(C, "Grad_close", 15);
    d->Grad_close_2 = dbl(C, "Grad_close_2", 30);
    d->Grad_close_Basic = dbl(C, "Grad_close_Basic", 2.25);
    d->I_Trq = dbl(C, "I_Trq", 4);
    d->I_Trq_hard = dbl(C, "I_Trq_hard", 90.5);
    d->I_ClSlip_Basic = dbl(C, "I_ClSlip_Basic", 2.5);
    d->rotv_lim_ctrl = dbl(C, "rotv_lim_ctrl", 100) * PT_Rpm2Rad;
    d->drotv_tol_fac = dbl(C, "drotv_tol_fac", 0.05);
    d->rota_trg = dbl(C, "rota_trg", 500);
    tFuzzyClCtrl &fz = d->Fuzzy;
    fz.TrqBased = itg(C, "StartUp.TrqBased", 1);
    fz.RotvTrg = dbl(C, "StartUp.RotvTrg", 1000) * PT_Rpm2Rad;
    const double delta = dbl(C, "StartUp.Delta", 100) * PT_Rpm2Rad;
    fz.I_Phase1 = dbl(C, "StartUp.I_Phase1", 0.5);
    fz.I_Phase2 = dbl(C, "StartUp.I_Phase2", 0.5);
    d->D_Trq = dbl(C, "D_Trq", 0);
    d->I_Trq_startup = dbl(C, "I_Trq_startup", 0.025);
    d->P_Trq = dbl(C, "P_Trq", 0);
    // The chain stops at its first fault (one error); the keys after it stay 0.
    auto chain = [&]() -> bool {
        if (delta < 0) {
            iFileError(inf, "%sStartUp.Delta: negative values are not allowed.", C);
            return false;
        }
        fz.Delta = delta;
        fz.lo = fz.RotvTrg - delta / 2;
        fz.hi = fz.RotvTrg + delta / 2;
        if (fz.TrqBased == 0) {
            fz.GradPhase1 = Get1DTable(inf, C, "StartUp.GradPhase1");
            if (fz.GradPhase1 == nullptr) return false;
            fz.GradPhase2 = Get1DTable(inf, C, "StartUp.GradPhase2");
            if (fz.GradPhase2 == nullptr) return false;
        }
        const double us = dbl(C, "PwrOnUp.SyncTime", 0.5);
        if (!(us > 0)) {
            iFileError(inf, "%sPwrOnUp.SyncTime: zero or negative values are not allowed.", C);
            return false;
        }
        d->PwrOnUp.SyncTime = us;
        const double tt = dbl(C, "PwrOnUp.TransitionTime", 0.1);
        if (!(tt > 0)) {
            iFileError(inf, "%sPwrOnUp.TransitionTime: zero or negative values are not allowed.",
                       C);
            return false;
        }
        // The speed phase is ramp, plateau, ramp: two ramps of 0.1 s in 0.5 s leave a plateau of
        // 0.3 s. Without this rule no time might be left for the plateau.
        if (!(tt < us / 2)) {
            iFileError(inf, "%sPwrOnUp.TransitionTime: must be smaller than PwrOnUp.SyncTime / 2.",
                       C);
            return false;
        }
        d->PwrOnUp.TransitionTime = tt;
        const struct {
            const char *key;
            double *v;
        } sync[] = {{"PwrOnDwn.SyncTime", &d->PwrOnDwn.SyncTime},
                    {"PwrOffDwn.SyncTime", &d->PwrOffDwn.SyncTime},
                    {"PwrOffUp.SyncTime", &d->PwrOffUp.SyncTime}};
        for (const auto &s : sync) {
            const double v = dbl(C, s.key, 0.5);
            if (!(v > 0)) {
                iFileError(inf, "%s%s: zero or negative values are not allowed.", C, s.key);
                return false;
            }
            *s.v = v;
        }
        return true;
    };
    if (!chain()) errors++;
    d->PwrOnUp.I_Trq = dbl(C, "PwrOnUp.I_Trq", 0.5);
    d->PwrOnUp.Grad_open = dbl(C, "PwrOnUp.Grad_open", 10);
    d->PwrOnUp.SlipTrgMicroSlip = dbl(C, "PwrOnUp.SlipTrgMicroSlip", 15) * PT_Rpm2Rad;
    d->PwrOnUp.RotvGradientTrg = dbl(C, "PwrOnUp.RotvGradientTrg", 350);
    d->PwrOnUp.I_ClSlip = dbl(C, "PwrOnUp.I_ClSlip", 2.5);
    d->PwrOnUp.Grad_close = dbl(C, "PwrOnUp.Grad_close", 2.25);
    d->PwrOnDwn.RotvGradientTrg = dbl(C, "PwrOnDwn.RotvGradientTrg", 400);
    d->PwrOnDwn.I_open = dbl(C, "PwrOnDwn.I_open", 10);
    d->PwrOnDwn.OffgoingCl_lim = dbl(C, "PwrOnDwn.OffgoingCl_lim", 0.9);
    d->PwrOnDwn.I_closePhase1 = dbl(C, "PwrOnDwn.I_closePhase1", 10);
    d->PwrOnDwn.I_closePhase2 = dbl(C, "PwrOnDwn.I_closePhase2", 10);
    d->PwrOnDwn.I_openPhase2 = dbl(C, "PwrOnDwn.I_openPhase2", 10);
    d->PwrOnDwn.I_closePhase3 = dbl(C, "PwrOnDwn.I_closePhase3", 2.5);
    d->PwrOnDwn.I_openPhase3 = dbl(C, "PwrOnDwn.I_openPhase3", 1);
    d->PwrOffDwn.RotvGradientTrg = dbl(C, "PwrOffDwn.RotvGradientTrg", 150);
    d->PwrOffDwn.I_open = dbl(C, "PwrOffDwn.I_open", 20);
    d->PwrOffDwn.I_close = dbl(C, "PwrOffDwn.I_close", 0.5);
    d->PwrOffDwn.Grad_close = dbl(C, "PwrOffDwn.Grad_close", 10);
    // Entered as a positive number but kept negative, since the engine slows down in an up-shift:
    // 250 becomes -250.
    d->PwrOffUp.RotvGradientTrg = -dbl(C, "PwrOffUp.RotvGradientTrg", 250);
    d->PwrOffUp.I_close = dbl(C, "PwrOffUp.I_close", 0.5);
    d->PwrOffUp.I_open = dbl(C, "PwrOffUp.I_open", 0.5);
    d->Coast_Cl_I_open = dbl(C, "LowSpeedCoasting.Cl_I_open", 10);
    d->SSS.Grad_open = dbl(C, "ShiftSameShaft.Grad_open", 2);
    d->SSS.Grad_close = dbl(C, "ShiftSameShaft.Grad_close", 4);
    d->SSS.ShiftTime = dbl(C, "ShiftSameShaft.ShiftTime", 0.1);
    d->SSS.GradientTrgUpshift = -dbl(C, "ShiftSameShaft.GradientTrgUpshift", 350);
    d->SSS.GradientTrgDownshift = dbl(C, "ShiftSameShaft.GradientTrgDownshift", 150);
    d->SSS.rotv_lim = dbl(C, "ShiftSameShaft.rotv_lim", 10);
    d->SSS.DisconClutch_bndry = dbl(C, "ShiftSameShaft.DisconClutch_bndry", 0.5);
    d->SSS.ConClutch_bndry = dbl(C, "ShiftSameShaft.ConClutch_bndry", 0.9);
    d->PlausibilityTolerance = dbl(C, "PlausibilityTolerance", 50);
    d->drotv_tol = dbl(C, "drotv_tol", 5);
    d->MaxSyncTime = dbl(C, "MaxSyncTime", 5.5);
    d->PO_EngRun_Cl = dbl(C, "PowerOff.EngRun.Clutch_Pos", 1);
    d->PO_EngRun_Cld = dbl(C, "PowerOff.EngRun.Clutch_dis_Pos", 1);
    d->PO_EngOff_Cl = dbl(C, "PowerOff.EngOff.Clutch_Pos", 1);
    d->PO_EngOff_Cld = dbl(C, "PowerOff.EngOff.Clutch_dis_Pos", 1);
    d->Sync_Grad_close = dbl(C, "SyncClutch.Grad_close", 1);
    d->Sync_Grad_open = dbl(C, "SyncClutch.Grad_open", 1);
    d->Sync_Gas_lim = dbl(C, "SyncClutch.Gas_lim", 0.01);
    CreepCtrl_GetParam(inf, C, &d->Creep);
    for (int k = 1; k <= 2; k++) d->Cl[k].Pos = d->PosI[k] = d->Out[k] = 1;
    if (errors == 0 && sc.Kind == ShiftKind_Linear) {
        // The shift limits refer to the engine speed or, with RotvRef_GearboxOut, to the output
        // speed. In the second case the engine's limit is divided by the gear ratio: 600 rad/s in
        // a gear of ratio 4 allows 150 at the output. The top gear has no up-shift and first gear
        // no down-shift to check.
        const bool out = sc.RotvRef == RotvRef_GearboxOut;
        for (const tShiftMap *m : {&sc.MapN, &sc.MapS})
            for (int g = 1; g <= d->nF; g++) {
                const double f = out && d->iF[g] != 0 ? d->iF[g] : 1;
                if (g < d->nF && m->UpF[g] > sc.rotv_Max / f) {
                    LogErrF(EC_Init, "%s: Shifting Limit (Gear %i) above engine max speed", n, g);
                    errors++;
                }
                if (g >= 2 && m->DownF[g] < sc.rotv_Min / f) {
                    LogErrF(EC_Init, "%s: Shifting Limit (Gear %i) below engine idle speed", n, g);
                    errors++;
                }
            }
    }
    if (errors != 0 || pt_ErrCount() != err0) {
        freeInst(d);
        return nullptr;
    }
    // The 0 from the initialisation would be a real demand for no torque, so the field gets the
    // mark for no demand.
    d->DrvSrc_Trq_trg = PT_NotSet;
    return d;
}

// ---- hand-over laws ----

bool synchronised(const tTCUDCT *d, const tPTTransmCUIF *IF)
{
    // The on-coming gear counts as engaged when its shaft turns at output speed times ratio. The
    // Advanced laws wait for this before they move a clutch.
    const auto &g = IF->GearboxIn[0];
    return std::fabs(g.Clutch_dis.rotv_out - ratioOf(d, g.GearNo_dis) * g.rotv_out) < d->ClSpeedEPS;
}

// The gradient that brings the input speed to the on-coming shaft's speed in what is left of the
// synchronisation time: the shaft's own gradient plus the difference over the time left.
template <class G>
double syncGradient(const tTCUDCT *d, const G &g, double syncTime, double dt)
{
    // With a steady shaft at 300 rad/s, the input at 250 and 0.25 s left, the result is 200 rad/s
    // per second. prevDisOut must still hold the value of the step before.
    return (g.Clutch_dis.rotv_out - d->prevDisOut) / dt +
           (g.Clutch_dis.rotv_out - g.Clutch.rotv_in) / (syncTime - d->tau);
}

// The speed tolerance of this step of a hand-over (kept as drotv_tolerance).
double handOverStart(tTCUDCT *d, const tDCTCl &on, const tDCTCl &off)
{
    // The tolerance scales with the speed difference between the gears: shafts at 300 and 240
    // rad/s and a factor of 0.05 give 3 rad/s.
    return d->drotv_tolerance = std::fabs(off.w_out - on.w_out) * d->drotv_tol_fac;
}

// Hand-over that moves the torque first and then the engine speed, for power-on up-shifts and
// power-off down-shifts. It changes the integrators and the torque demand; dctCalc clamps, sends
// and decides when the shift is over. With the Advanced laws the positions rest until the
// on-coming gear is synchronised.
void trqRotv(tTCUDCT *d, tDCTCl &on, tDCTCl &off, double *PosI_on, double *PosI_off,
             tPTTransmCUIF *IF, double dt)
{
    const auto &g = IF->GearboxIn[0];
    const double J = PowerTrain.GearBox.IF[0].Inert_in;
    const double Tin = g.Trq_in;
    const double tol = handOverStart(d, on, off);
    // Torque just before the hand-over, when the old clutch is still closed and the new one fully
    // open. It then stays fixed as the reference for the torque targets until endShift clears it.
    if (off.Pos == 0 && on.Pos == 1) d->ShiftTrqInit = Tin;
    const bool up = g.GearNo < g.GearNo_dis;
    if (!d->Advanced) {
        d->ShiftingPhase = 3;
        const double s = off.w_out - off.w_in;
        if (up) {
            // The off-going clutch is steered to a slip of tol: it opens while the engine runs
            // less than tol above its shaft. Meanwhile the on-coming clutch closes slowly and
            // takes over the torque.
            d->ClCtrlStrat = 0;
            *PosI_off += (tol + s) * d->I_ClSlip_Basic * dt;
            if (off.Pos < 1) {
                d->ShiftingPhase = 1;
                *PosI_on -= d->Grad_close_Basic * dt;
            } else if (off.w_in <= on.w_out + tol) {
                *PosI_on -= d->Grad_close * dt;
            } else {
                // Speed phase: the on-coming clutch should carry the engine torque plus what slows
                // the inertia by rota_trg. With J 0.2, rota_trg 500, 150 Nm in and 200 Nm carried,
                // the share is (250 - 200) / 100 = 0.5, which times I_Trq_hard and dt closes it.
                d->ShiftingPhase = 2;
                *PosI_on -=
                    (Tin + J * d->rota_trg - on.T_out) / (J * d->rota_trg) * d->I_Trq_hard * dt;
            }
            if (PowerTrain.IF.Brake > d->brake_hard) {
                d->ShiftingPhase = 3;
                *PosI_on -= d->Grad_close * dt;
                *PosI_off += d->Grad_open * dt;
            }
        } else {
            d->ClCtrlStrat = 3;
            *PosI_off -= (s - tol) * d->I_ClSlip_Basic * dt;
            if (off.Pos < 1) {
                d->ShiftingPhase = 1;
                *PosI_on -= d->Grad_close_Basic * dt;
            } else {
                *PosI_off += d->Grad_open * dt;
                if (on.w_in >= on.w_out - tol) {
                    *PosI_on -= d->Grad_close * dt;
                } else if (std::fabs(Tin) > 2) {
                    // The on-coming clutch has to drag the engine up: with -20 Nm in and J times
                    // rota_trg 100, it aims at -120 Nm; carrying only -80 Nm gives -0.4, which
                    // closes it further.
                    d->ShiftingPhase = 2;
                    *PosI_on +=
                        (Tin - J * d->rota_trg - on.T_out) / (J * d->rota_trg) * d->I_Trq_hard * dt;
                } else {
                    *PosI_on -= d->Grad_close * dt;
                    *PosI_off += d->Grad_open * dt;
                }
            }
        }
    } else if (synchronised(d, IF)) {
        if (up) {
            d->ClCtrlStrat = 0;
            *PosI_off += (d->PwrOnUp.SlipTrgMicroSlip - (g.Clutch.rotv_in - g.Clutch.rotv_out)) *
                         d->PwrOnUp.I_ClSlip * dt;
            // Once the off-going clutch has begun to slip, the clamp holds it at 0.0101 or more,
            // so the slip controller can't close it again during the torque phase.
            if (*PosI_off > 0.01) d->MicroSlip = 1;
            const bool keep = d->GradientBased || !d->SpeedPhase || *PosI_off > 0.01;
            if (d->MicroSlip && keep) *PosI_off = std::clamp(*PosI_off, 0.0101, 1.0);
            // The torque phase lasts until the off-going clutch carries less than a tenth of the
            // initial torque, 15 of 150 Nm. SpeedPhase then latches, so a later rise of that
            // torque doesn't lead back.
            if (!d->SpeedPhase && off.T_out >= 0.1 * d->ShiftTrqInit) {
                *PosI_on -= d->PwrOnUp.Grad_close * dt;
                if (d->TrqIntervention) d->DrvSrc_Trq_trg = d->ShiftTrqInit;
            } else {
                const bool first = !d->SpeedPhase;
                d->SpeedPhase = 1;
                if (d->GradientBased) {
                    // Less engine torque lets the speed fall at the wanted gradient: 150 Nm, J 0.2
                    // and a gradient of 350 give a demand of 80 Nm.
                    d->DrvSrc_Trq_trg = d->ShiftTrqInit - J * d->PwrOnUp.RotvGradientTrg;
                    *PosI_off += d->PwrOnUp.Grad_open * dt;
                    *PosI_on -= (d->ShiftTrqInit - g.Clutch_dis.Trq_out) * d->PwrOnUp.I_Trq * dt;
                } else {
                    const double E = d->PwrOnUp.SyncTime, H = d->PwrOnUp.TransitionTime;
                    if (first) {
                        // Set once, on entry: the gradient that takes the engine from the old
                        // shaft's speed to the on-coming shaft's speed within E.
                        const double gr = (g.Clutch_dis.rotv_out - d->prevDisOut) / dt +
                                          (g.Clutch_dis.rotv_out - g.Clutch.rotv_out) / E;
                        d->PwrOnUp.RotvGradientTrg = gr;
                        // Pedal per Nm at the start. Dividing the current pedal by it scales the
                        // torque to return to: 150 Nm at pedal 0.5 becomes 180 Nm at 0.6. With no
                        // initial torque it is 0, and the torque then ends at 0.
                        d->LoadShare = d->ShiftTrqInit != 0 ? IF->Load / d->ShiftTrqInit : 0;
                        // Plateau torque for which the mean over E, with two ramps of length H,
                        // gives the gradient gr. With 150 Nm, J 0.2, gr -200, E 0.5 and H 0.1 it
                        // is (-40 + 150 - 30) / 0.8 = 100 Nm; the mean, 100 * 0.8 + 150 * 0.2, is
                        // the wanted 110 Nm.
                        d->Q = (gr * J + d->ShiftTrqInit - d->ShiftTrqInit * H / E) /
                               ((E - 2 * H) / E + H / E);
                        GetCoeff3ord(&d->c1[0], &d->c1[1], &d->c1[2], &d->c1[3], Tin, 0, d->Q, 0,
                                     H);
                        d->tau = 0;
                    }
                    *PosI_off += d->PwrOnUp.Grad_open * dt;
                    *PosI_on -= (d->ShiftTrqInit - g.Clutch_dis.Trq_out) * d->PwrOnUp.I_Trq * dt;
                    auto cubic = [](const double *c, double t) {
                        return ((c[0] * t + c[1]) * t + c[2]) * t + c[3];
                    };
                    const double t = d->tau;
                    if (t <= H) {
                        if (d->TrqIntervention) d->DrvSrc_Trq_trg = cubic(d->c1, t);
                    } else if (t <= E - H) {
                        if (d->TrqIntervention) d->DrvSrc_Trq_trg = d->Q;
                        // Refreshed in every step of the plateau, so the closing ramp starts from
                        // the latest position and pedal. Its end at -0.001 lies just below closed,
                        // because dctCalc ends the shift only once the integrator is at or below
                        // 0.
                        GetCoeff3ord(&d->c3[0], &d->c3[1], &d->c3[2], &d->c3[3], *PosI_on, 0,
                                     -0.001, 0, H);
                        const double end = d->LoadShare > 0 ? IF->Load / d->LoadShare : 0;
                        GetCoeff3ord(&d->c2[0], &d->c2[1], &d->c2[2], &d->c2[3], d->Q, 0, end, 0,
                                     H);
                        d->u = 0;
                    } else {
                        if (d->TrqIntervention) d->DrvSrc_Trq_trg = cubic(d->c2, d->u);
                        *PosI_on = cubic(d->c3, d->u);
                        d->u += dt;
                    }
                    d->tau += dt;
                }
                d->EngineRotvGradient = (g.Clutch.rotv_in - d->prevWin) / dt;
            }
        } else {
            d->ClCtrlStrat = 3;
            // Torque phase: the old clutch opens at a fixed rate while the new one closes as long
            // as it carries less drag than at the start; with -30 Nm initially and -10 Nm carried
            // the difference is -20, which closes it.
            if (*PosI_off < 1) {
                *PosI_off += d->PwrOffDwn.I_open * dt;
                *PosI_on += (d->ShiftTrqInit - g.Clutch_dis.Trq_out) * d->PwrOffDwn.I_close * dt;
            } else if (g.Clutch_dis.rotv_out > g.Clutch.rotv_in) {
                // tau restarts at the first step of the speed phase, so the time left in
                // syncGradient counts from here.
                if (!d->SpeedPhase) d->tau = 0;
                d->SpeedPhase = 1;
                if (d->TrqIntervention)
                    d->DrvSrc_Trq_trg = J * d->PwrOffDwn.RotvGradientTrg + d->ShiftTrqInit;
                double gr = d->PwrOffDwn.RotvGradientTrg;
                if (!d->GradientBased) {
                    gr = d->PwrOffDwn.RotvGradientTrg =
                        syncGradient(d, g, d->PwrOffDwn.SyncTime, dt);
                }
                d->EngineRotvGradient = (g.Clutch.rotv_in - d->prevWin) / dt;
                *PosI_on -= (gr - d->EngineRotvGradient) * d->PwrOffDwn.I_close * dt;
                d->tau += dt;
            } else {
                *PosI_on -= d->PwrOffDwn.Grad_close * dt;
            }
        }
    }
    IF->GearboxOut[0].Trq_DriveSrc_trg = d->DrvSrc_Trq_trg;
}

// Counterpart for power-off up-shifts and power-on down-shifts: the engine first runs to the new
// speed while the old clutch slips, then the torque moves over. It works on the integrators in the
// same way as trqRotv.
void rotvTrq(tTCUDCT *d, tDCTCl &on, tDCTCl &off, double *PosI_on, double *PosI_off,
             tPTTransmCUIF *IF, double dt)
{
    const auto &g = IF->GearboxIn[0];
    const double J = PowerTrain.GearBox.IF[0].Inert_in;
    const double Tin = g.Trq_in;
    const double tol = handOverStart(d, on, off);
    if (off.Pos == 0 && on.Pos == 1) d->ShiftTrqInit = off.T_out;
    const bool up = g.GearNo < g.GearNo_dis;
    if (!d->Advanced) {
        if (up) {
            // The driver gave power again, so the shift no longer fits this law; type 1 makes the
            // next step go on with trqRotv.
            if (g.Trq_out > 0 || PowerTrain.IF.Gas > 0.01) {
                d->ShiftingType = 1;
            } else {
                d->ClCtrlStrat = 2;
                // While the engine is above the new shaft's speed, the old clutch opens and lets
                // it fall. After that the new clutch closes, and the old one keeps the engine from
                // dropping more than about tol below that shaft.
                if (on.w_in >= on.w_out + tol) {
                    d->ShiftingPhase = 2;
                    *PosI_off += (Tin + J * d->rota_trg - off.T_out) / (J * d->rota_trg) *
                                 d->I_Trq_hard * dt;
                } else {
                    d->ShiftingPhase = 1;
                    *PosI_off -= (on.w_out - on.w_in - tol) * d->I_ClSlip_Basic * dt;
                    *PosI_on -= d->Grad_close * dt;
                }
            }
        } else if (Tin <= 0) {
            d->ShiftingType = 1;
        } else {
            d->ClCtrlStrat = 1;
            // The old clutch aims at the input torque less J times rota_trg: of 200 Nm it passes
            // 100, and the other 100 speed the engine up. Carrying more than that opens it.
            if (off.w_in < on.w_out - tol) {
                d->ShiftingPhase = 2;
                *PosI_off -=
                    (Tin - J * d->rota_trg - off.T_out) / (J * d->rota_trg) * d->I_Trq * dt;
            } else {
                d->ShiftingPhase = 1;
                *PosI_on -= d->Grad_close_2 * dt;
                *PosI_off += (on.w_out - on.w_in + tol) * d->I_ClSlip_Basic * dt;
                if (*PosI_on <= 0.1) *PosI_on = 0;
            }
        }
    } else if (synchronised(d, IF)) {
        if (up) {
            d->ClCtrlStrat = 2;
            // The first synchronised step only starts the clock, so the wait for the gear doesn't
            // count.
            if (!d->SyncStarted) {
                d->SyncStarted = 1;
                d->tau = 0;
            } else {
                const double w = d->EngineRotvGradient = (g.Clutch.rotv_in - d->prevWin) / dt;
                // Both clutches answer the same error in opposite directions. With target -250 and
                // measured -200 the error is -50: the new clutch closes, the old one opens, and
                // the engine falls faster.
                double t = d->PwrOffUp.RotvGradientTrg;
                if (!d->GradientBased) {
                    t = d->PwrOffUp.RotvGradientTrg = syncGradient(d, g, d->PwrOffUp.SyncTime, dt);
                }
                *PosI_on += d->PwrOffUp.I_open * (t - w) * dt;
                *PosI_off -= d->PwrOffUp.I_close * (t - w) * dt;
                d->tau += dt;
                // Past the sync time the positions jump to their ends, which dctCalc takes as the
                // end of the shift.
                if (d->tau > d->PwrOffUp.SyncTime) {
                    *PosI_on = 0;
                    *PosI_off = 1;
                }
            }
        } else {
            d->ClCtrlStrat = 1;
            if (!d->SyncStarted) {
                d->SyncStarted = 1;
                d->tau = 0;
            }
            // State 0 opens the old clutch until the engine is up to speed or OffgoingCl_lim is
            // passed, 1 closes the new clutch until it is further closed than the old one, 2
            // closes it by slip while the old one opens, and the default case finishes with fixed
            // rates. endShift sets the state back to 0.
            switch (d->PwrOnDwnState) {
            case 0: {
                const double w = d->EngineRotvGradient = (g.Clutch.rotv_in - d->prevWin) / dt;
                double t = d->PwrOnDwn.RotvGradientTrg;
                if (!d->GradientBased) {
                    t = d->PwrOnDwn.RotvGradientTrg = syncGradient(d, g, d->PwrOnDwn.SyncTime, dt);
                }
                // This can only open: an engine that rises faster than the target gives 0, not a
                // closing move. lpOff takes up 5 % of the change per step, so its lag depends on
                // the step size.
                const double inc = std::max(0.0, t - w) * d->PwrOnDwn.I_open * dt;
                d->lpOff += 0.05 * (inc - d->lpOff);
                *PosI_off += d->lpOff;
                if (d->TrqIntervention) d->DrvSrc_Trq_trg = J * t + d->ShiftTrqInit;
                if (off.w_in + d->drotv_tol > on.w_out || *PosI_off > d->PwrOnDwn.OffgoingCl_lim)
                    d->PwrOnDwnState = 1;
                d->tau += dt;
                break;
            }
            case 1:
                *PosI_on -= d->PwrOnDwn.I_closePhase1 * dt;
                if (*PosI_on < *PosI_off) d->PwrOnDwnState = 2;
                break;
            case 2: {
                const double dec =
                    std::fabs(d->drotv_tol + g.Clutch.rotv_in - g.Clutch_dis.rotv_out) *
                    d->PwrOnDwn.I_closePhase2 * dt;
                d->lpOn += 0.05 * (dec - d->lpOn);
                *PosI_on -= d->lpOn;
                *PosI_off += d->PwrOnDwn.I_openPhase2 * dt;
                if (d->TrqIntervention) d->DrvSrc_Trq_trg = d->ShiftTrqInit;
                d->tau += dt;
                // A way out when closing by slip takes too long. tau goes on from state 0 and
                // rests during state 1, so the limit covers states 0 and 2 together.
                if (d->tau > d->MaxSyncTime) d->PwrOnDwnState = 3;
                break;
            }
            default:
                *PosI_on -= d->PwrOnDwn.I_closePhase3 * dt;
                *PosI_off += d->PwrOnDwn.I_openPhase3 * dt;
                break;
            }
        }
    }
    IF->GearboxOut[0].Trq_DriveSrc_trg = d->DrvSrc_Trq_trg;
}

// ---- the step ----

void endShift(tTCUDCT *d, int gear, tPTTransmCUIF *IF)
{
    // Swaps the roles of the shafts: after a shift from 2 to 3, called with gear 2, the target
    // becomes 3 and gear 2 is pre-selected. The old value has to be saved before it is
    // overwritten. DClPhase is left to the caller.
    const int old = d->PredetGear;
    d->PredetGear = gear;
    d->SC.GearNoTrg = old;
    d->ShiftFlag = d->ShiftingType = d->AbortFlag = 0;
    d->ShiftTrqInit = 0;
    d->PwrOnDwnState = d->SpeedPhase = d->MicroSlip = d->SyncStarted = 0;
    d->lpOff = d->lpOn = 0;
    d->DrvSrc_Trq_trg = PT_NotSet;
    IF->GearboxOut[0].Trq_DriveSrc_trg = PT_NotSet;
}

// One step: demands, then the choice of gear and phase, then the phase's clutch moves, then the
// outputs. While ShiftFlag is set the choice is skipped and the phase goes on. Returns -1 only for
// an unknown phase.
int dctCalc(void *h, tPTTransmCUIF *IF, double dt)
{
    auto *d = static_cast<tTCUDCT *>(h);
    tShiftCtrl &sc = d->SC;
    auto &out = IF->GearboxOut[0];
    const auto &gin = IF->GearboxIn[0];
    const int gear = gin.GearNo, gear_dis = gin.GearNo_dis;
    const int sel = IF->SelectorCtrl;
    if (IF->Ignition == 0) {
        out.set_ParkBrake = sel == -9 ? 1 : 0;
        const bool run = gin.rotv_in > d->EngStandstill_tol;
        out.Clutch.Pos = run ? d->PO_EngRun_Cl : d->PO_EngOff_Cl;
        out.Clutch_dis.Pos = run ? d->PO_EngRun_Cld : d->PO_EngOff_Cld;
        out.GearNoTrg = run ? d->PO_EngRun_G : d->PO_EngOff_G;
        out.GearNoTrg_dis = run ? d->PO_EngRun_Gd : d->PO_EngOff_Gd;
        d->Out[1] = d->PosI[1] = out.Clutch.Pos;
        d->Out[2] = d->PosI[2] = out.Clutch_dis.Pos;
        return 0;
    }
    // A delay already used up lets the first gear change after the start go out at once.
    if (SimCore.State == SCState_StartLastCycle) sc.PassedTime = d->PassedTime_dis = sc.Delay;
    // From here on index 1 is the odd shaft's clutch: when driving in gear 3 that is gin.Clutch,
    // in gear 4 it is gin.Clutch_dis.
    const bool odd = oddShaft(gear);
    const auto &b1 = odd ? gin.Clutch : gin.Clutch_dis;
    const auto &b2 = odd ? gin.Clutch_dis : gin.Clutch;
    tDCTCl &c1 = d->Cl[1], &c2 = d->Cl[2];
    c1.w_in = c2.w_in = gin.rotv_in;
    c1.T_in = c2.T_in = gin.Trq_in;
    c1.w_out = b1.rotv_out;
    c1.T_out = b1.Trq_out;
    c2.w_out = b2.rotv_out;
    c2.T_out = b2.Trq_out;
    c1.Pos = d->Out[1];
    c2.Pos = d->Out[2];
    // Demands of the power-train control on the clutch of the driving shaft (A) and the other (B).
    const double dA = out.Clutch.Pos, dB = out.Clutch_dis.Pos;
    const bool setA = dA != PT_NotSet, setB = dB != PT_NotSet;
    const int kA = odd ? 1 : 2, kB = 3 - kA;
    // A demand replaces the integrator too, so control goes on from that position without a jump
    // once the demand ends.
    if (setA) d->Cl[kA].Pos = d->PosI[kA] = d->Out[kA] = dA;
    if (setB) d->Cl[kB].Pos = d->PosI[kB] = d->Out[kB] = dB;
    const bool both = setA && setB, simulate = SimCore.State == SCState_Simulate;
    const int demand = out.GearNoTrg;
    const bool demandSet = demand != PT_NotSetI;
    double Pp = 0, Dd = 0;
    // Protection against stalling. In strategy mode 4 it is off: phase 0 closes clutch 1 at a
    // plain rate, and phase 1 opens it at low engine speed only under braking.
    const int prot = PowerTrain.Control.StrategyMode != 4;
    const double brake = PowerTrain.IF.Brake, brakePedal = pt_BrakePedal();
    const double wMin = sc.rotv_Min;

    // With a demand for just one clutch the phase rests and the other clutch holds its position.
    // The braces around the later blocks are needed, as a goto may not jump over an initialised
    // variable in the same scope.
    if (setA != setB) goto outputs;
    if (d->ShiftFlag == 0) {
        if (sel == -1) sc.GearNoTrg = -1;
        if (sel == 0 || sel == -9) sc.GearNoTrg = 0;
        if (AvoidShifting(&sc.ShiftAvoid, IF->Velocity, std::fabs(pt_AccLat()),
                          std::fabs(pt_SteerAng())))
            goto phases;
        {
            const double ref =
                GetRotvRef(sc.RotvRef, std::fabs(gin.Clutch.rotv_in),
                           std::fabs(gin.Clutch.rotv_out), std::fabs(gin.rotv_out), gin.i);
            double up = sc.rotv_Max, down = sc.rotv_Min;
            int t = demandSet ? demand : PT_NotSetI;
            if (gear < 1) {
                d->PredetGear = 0;
            } else if (sel == 1 || sel == 3) {
                // Guesses the next gear so that its shaft is ready. First and top gear have one
                // neighbour; otherwise a neighbour that would take the engine out of its speed
                // range is ruled out, and the shift limits decide between the two.
                if (gear == 1) {
                    d->PredetGear = 2;
                } else if (gear == d->nF) {
                    d->PredetGear = gear - 1;
                } else if (gin.rotv_out * ratioOf(d, gear + 1) < sc.rotv_Min) {
                    d->PredetGear = gear - 1;
                } else if (gin.rotv_out * ratioOf(d, gear - 1) > sc.rotv_Max) {
                    d->PredetGear = gear + 1;
                } else {
                    ShiftCtrl_UpDown(&sc, sel, IF->Load, gear, &up, &down);
                    // Braking above the threshold points to the lower gear. Otherwise the lowest
                    // tenth of the band decides: with limits 150 and 350 the higher gear is chosen
                    // above 170.
                    if (brake > d->brake_threshold)
                        d->PredetGear = gear - 1;
                    else
                        d->PredetGear = ref > down + 0.1 * (up - down) ? gear + 1 : gear - 1;
                }
            } else if (sel == 2) {
                if (sc.SkipGears && demandSet && std::abs(t - gear) > 1)
                    d->PredetGear = t;
                else if (gear == 1)
                    d->PredetGear = 2;
                else if (t < gear)
                    d->PredetGear = gear - 1;
                else
                    d->PredetGear = gear + 1;
            } else {
                d->PredetGear = 0;
            }
            // Back to the engine's own limits, since the guess above may have changed them. With a
            // demanded gear or with selector 2 these are the limits that count.
            up = sc.rotv_Max;
            down = sc.rotv_Min;
            if (demandSet) {
                // Without SkipGears a demand moves by one gear at most: from 2, a demand of 5
                // becomes 3.
                if (!sc.SkipGears) t = std::clamp(t, gear - 1, gear + 1);
            } else if (sel != 2 && gear >= 1) {
                ShiftCtrl_UpDown(&sc, sel, IF->Load, gear, &up, &down);
            }
            const bool bothOpen = d->Out[1] >= 0.01 && d->Out[2] >= 0.01;
            // A shift starts at a speed limit, when the demanded gear is already pre-selected, or
            // when both clutches are open without braking having opened them.
            if ((ref >= up && gear < d->nF) || (ref <= down && gear > 1) ||
                (bothOpen && d->SyncFlag == 0 && !setA && !setB) ||
                (demandSet && d->PredetGear == t))
                d->ShiftFlag = 1;
            else if (brakePedal >= d->BrakeUpper)
                d->SyncFlag = 1;
            // CoastArmed is set above v_lim and cleared on falling below it, so coasting starts
            // once per slow-down and not again in the next step.
            if (IF->Velocity < d->v_lim && d->CoastArmed) {
                d->CoastArmed = 0;
                if (IF->Load < d->gas_lim && !setA && !setB) {
                    d->ShiftFlag = 1;
                    d->DClPhase = 6;
                    goto phases;
                }
            } else if (IF->Velocity > d->v_lim) {
                d->CoastArmed = 1;
            }
            // The order matters: pulling away goes first, then closing after braking, then a jump
            // within one shaft (3 to 5, an even difference), and plain driving or a hand-over
            // last.
            if (gear < 1 || (bothOpen && gear == 1 && !setA)) {
                d->ShiftFlag = 1;
                d->DClPhase = 0;
            } else if (d->SyncFlag && brakePedal <= d->BrakeLower && d->ShiftFlag == 0 &&
                       IF->Load > d->Sync_Gas_lim) {
                d->DClPhase = 7;
            } else if (sc.SkipGears && demandSet && ((t - gear) % 2 == 0) && t != gear) {
                if (d->ShiftFlag == 1) d->DClPhase = 5;
            } else if (!odd) {
                d->DClPhase = d->ShiftFlag ? 4 : 2;
            } else {
                d->DClPhase = d->ShiftFlag ? 3 : 1;
            }
        }
    }
phases : {
    const double brakeLim = d->Creep.Active ? d->Creep.Brake_lim : 0;
    const double win = std::fabs(c1.w_in);
    const bool standing = sel == 0 || sel == -9;
    if (both && simulate) {
        // The control keeps both clutches where it wants them.
        switch (d->DClPhase) {
        case 0:
            sc.GearNoTrg = standing ? gear : sel == -1 ? -1 : 1;
            d->DClPhase = 1;
            d->ShiftFlag = 0;
            break;
        case 1:
        case 2:
            d->ShiftFlag = 0;
            break;
        default:
            break;
        }
        if (d->DClPhase != 3 && d->DClPhase != 4) goto outputs;
    }
    switch (d->DClPhase) {
    case 0:
        // Pulling away uses clutch 1 alone; clutch 2 is kept open, and clutch 1 rests until the
        // pre-selected gear is in.
        sc.GearNoTrg = sel == -1 ? -1 : standing ? gear : 1;
        d->PosI[2] = 1;
        if (d->PredetGear != gear_dis) break;
        if (!prot) {
            d->PosI[1] -= d->Grad_close * dt;
        } else if (simulate && CreepCtrlConditionMet(&d->Creep, IF, 1, 1, c1.w_in,
                                                     d->Creep.rotvEng_tol_fac_high * wMin)) {
            CtrlCl_Creeping(c1.T_in - c1.T_out, c1.w_in, c1.w_out,
                            d->Creep.rotvEng_tol_fac_low * wMin, &d->PosI[1], &Pp, &d->Creep, dt,
                            IF->GearboxIn[0].Clutch.Trq_out);
        } else if ((win < wMin * sc.nEngMin_tol_fac_high && IF->Load <= 0) || standing) {
            d->PosI[1] += d->Grad_open_minrotv * dt;
        } else if (d->Fuzzy.TrqBased == 0) {
            d->PosI[1] += FuzzyClCtrl(&d->Fuzzy, IF->Load, c1.w_in, d->prevWin, dt);
        } else if (std::fabs(c1.w_in - c1.w_out) <= d->rotv_lim_ctrl) {
            d->PosI[1] -= d->Grad_close * dt;
        } else {
            // Torque law: the integrator closes the clutch while the engine gives more than the
            // clutch passes on; 40 Nm, a gain of 0.025 and 0.001 s close it by 0.001. The P and D
            // parts are added at the output and not integrated.
            const double e = c1.T_in - c1.T_out;
            Pp = -e * d->P_Trq;
            d->PosI[1] -= d->I_Trq_startup * e * dt;
            Dd = (d->prevE - e) / dt * d->D_Trq;
            d->prevE = e;
        }
        if (standing && d->PosI[1] >= 1) {
            sc.GearNoTrg = 0;
            d->ShiftFlag = d->ShiftingType = 0;
            out.Trq_DriveSrc_trg = PT_NotSet;
        }
        if (d->Out[1] <= 0 && d->PosI[1] <= 0) {
            d->ShiftFlag = d->ShiftingType = 0;
            d->DClPhase = 1;
            out.Trq_DriveSrc_trg = PT_NotSet;
        }
        break;
    case 1:
    case 2: {
        const int drv = d->DClPhase, oth = 3 - drv;
        if (d->SyncFlag) {
            d->PosI[1] = d->PosI[2] = 1;
        } else {
            d->DrvSrc_Trq_trg = PT_NotSet;
            d->ShiftFlag = d->ShiftingType = 0;
            d->PosI[oth] = 1;
            // Opens before the engine stalls: below 95 % of the minimum speed by default, or
            // already below the minimum when the brake is applied. Otherwise the driving clutch is
            // set fully closed at once.
            const bool low = (win < wMin * sc.nEngMin_tol_fac_low && (drv == 2 || prot)) ||
                             (win < wMin && brakePedal > brakeLim);
            d->PosI[drv] = low ? d->PosI[drv] + d->Grad_open_minrotv * dt : 0;
        }
        if (c1.w_in <= wMin && (drv == 2 || gear > 1)) {
            d->ShiftFlag = 1;
            d->DClPhase = drv == 1 ? 3 : 4;
        }
        break;
    }
    case 3:
    case 4: {
        const int offK = d->DClPhase == 3 ? 1 : 2, onK = 3 - offK;
        if (gear_dis != d->PredetGear) break;
        if (d->SyncFlag) {
            d->PosI[1] = d->PosI[2] = 1;
            endShift(d, gear, IF);
            break;
        }
        // Too low an engine speed breaks the shift off. AbortFlag latches this, so both clutches
        // open fully even if the engine recovers; endShift then clears it.
        if (d->AbortFlag || win <= wMin) {
            d->AbortFlag = 1;
            d->PosI[1] += d->Grad_open_minrotv * dt;
            d->PosI[2] += d->Grad_open_minrotv * dt;
            if (d->PosI[1] >= 1 && d->PosI[2] >= 1) endShift(d, gear, IF);
            break;
        }
        // Decided once per shift from torque and direction: 2 to 3 with 100 Nm gives type 1, with
        // -20 Nm type 2. rotvTrq may still turn 2 into 1.
        if (d->ShiftingType == 0)
            d->ShiftingType =
                (gin.Trq_in <= 0 && gear < gear_dis) || (gin.Trq_in > 0 && gear_dis < gear) ? 2 : 1;
        if (d->ShiftingType == 1)
            trqRotv(d, d->Cl[onK], d->Cl[offK], &d->PosI[onK], &d->PosI[offK], IF, dt);
        else
            rotvTrq(d, d->Cl[onK], d->Cl[offK], &d->PosI[onK], &d->PosI[offK], IF, dt);
        if (both && d->Out[1] >= 1 && d->Out[2] >= 1) {
            endShift(d, gear, IF);
        } else if (d->PosI[onK] <= 0 && d->PosI[offK] >= 1) {
            // The clutch that took over names the new driving phase: from 4 (clutch 2 to 1) it
            // goes to 1.
            d->DClPhase = d->DClPhase == 3 ? 2 : 1;
            d->PosI[onK] = 0;
            d->PosI[offK] = 1;
            endShift(d, gear, IF);
        }
        break;
    }
    case 5: {
        const int own = odd ? 1 : 2, oth = 3 - own;
        d->EngineRotvGradient = (c1.w_in - d->prevWin) / dt;
        if (d->SameState == 0) {
            // The clamp comes before the step is added, so the position can still pass
            // ConClutch_bndry by one step, which the test below relies on.
            d->PosI[own] = std::clamp(d->PosI[own], 0.0, d->SSS.ConClutch_bndry);
            d->SameUp = gear < out.GearNoTrg;
            // The driving clutch opens while the other one closes and takes over the torque, which
            // relieves the driving shaft for its gear change.
            d->PosI[own] += d->SSS.Grad_close * dt;
            d->PosI[oth] -= d->SSS.Grad_open * dt;
            const double ob = d->PosI[oth], ow = d->PosI[own];
            // An up-shift goes on once the other clutch is closed below DisconClutch_bndry; a
            // down-shift needs the driving clutch open beyond ConClutch_bndry.
            if ((ob >= d->SSS.DisconClutch_bndry && ow > d->SSS.ConClutch_bndry && !d->SameUp) ||
                (ob < d->SSS.DisconClutch_bndry && (d->SameUp || ow > d->SSS.ConClutch_bndry))) {
                d->SameState = 1;
                d->ShiftTrqInit = gin.Trq_in;
                d->InertiaShiftTime = 0;
            }
        } else if (d->SameState == 1) {
            d->InertiaShiftTime += dt;
            if (d->InertiaShiftTime >= d->SSS.ShiftTime) sc.GearNoTrg = out.GearNoTrg;
            if (gear == sc.GearNoTrg) {
                d->PredetGear = d->SameUp ? gear - 1 : gear + 1;
                d->SameState = 2;
            }
        } else {
            const double g = d->EngineRotvGradient;
            // Asks whether the engine speed has come within rotv_lim of the shaft's: from above in
            // an up-shift, from below in a down-shift. The driving clutch closes once this holds
            // or SameEnd has latched.
            const bool cont = d->SameUp
                                  ? gin.Clutch.rotv_in - d->SSS.rotv_lim <= gin.Clutch.rotv_out
                                  : gin.Clutch.rotv_out <= gin.Clutch.rotv_in + d->SSS.rotv_lim;
            if (cont || d->SameEnd) {
                d->PosI[own] -= d->SSS.Grad_close * dt;
                d->PosI[oth] += d->SSS.Grad_open * dt;
            } else {
                d->PosI[oth] += d->SSS.Grad_open * dt;
                if ((d->SameUp ? g > 0 : g < 0) || d->PosI[oth] >= 1) d->SameEnd = 1;
            }
            if (d->TrqIntervention)
                out.Trq_DriveSrc_trg =
                    PowerTrain.GearBox.IF[0].Inert_in *
                        (d->SameUp ? d->SSS.GradientTrgUpshift : d->SSS.GradientTrgDownshift) +
                    d->ShiftTrqInit;
            if (d->PosI[own] <= 0) {
                d->SameState = 0;
                d->DClPhase = odd ? 1 : 2;
                out.Trq_DriveSrc_trg = PT_NotSet;
                d->InertiaShiftTime = 0;
                d->SameEnd = 0;
                d->PredetGear = gear + 1;
            }
        }
        break;
    }
    case 6:
        d->PosI[1] += d->Coast_Cl_I_open * dt;
        d->PosI[2] += d->Coast_Cl_I_open * dt;
        if (IF->Load <= d->gas_lim) {
            // Nearly at a standstill: the next launch is prepared from here, with gear 2 on the
            // free shaft.
            if (IF->Velocity < d->v_lim2StartUp) {
                d->PredetGear = 2;
                d->DClPhase = 0;
            }
        } else {
            d->DClPhase = 7;
        }
        break;
    case 7: {
        const int drv = odd ? 1 : 2;
        d->ShiftFlag = 1;
        if (IF->Velocity < d->v_lim2StartUp) {
            d->DClPhase = 6;
            break;
        }
        // Latched: a shaft slower than the engine's minimum means the clutch must slip, so with
        // the pedal pressed it follows the launch gradient law instead of a fixed closing rate.
        if (gin.Clutch.rotv_out < wMin) d->SyncBelow = 1;
        const bool gas = IF->Load > d->Sync_Gas_lim;
        if (d->SyncBelow)
            d->PosI[drv] +=
                gas ? FuzzyClCtrl(&d->Fuzzy, IF->Load, gin.Clutch.rotv_in, d->prevWin, dt)
                    : d->Sync_Grad_open * dt;
        else
            d->PosI[drv] += gas ? -d->Sync_Grad_close * dt : d->Sync_Grad_open * dt;
        if (d->PosI[drv] <= 0) {
            d->ShiftFlag = d->ShiftingType = d->SyncFlag = d->SyncBelow = 0;
        }
        break;
    }
    default:
        LogErrF(EC_Sim, "Unknown Double Clutch Phase!");
        return -1;
    }
    if (both) {
        // Demanded positions stay as demanded.
        d->PosI[kA] = dA;
        d->PosI[kB] = dB;
    }
}
outputs:
    // Stored only now, because the phases above needed the values of the step before.
    d->prevWin = gin.Clutch.rotv_in;
    d->prevDisOut = gin.Clutch_dis.rotv_out;
    d->PosI[1] = std::clamp(d->PosI[1], 0.0, 1.0);
    d->PosI[2] = std::clamp(d->PosI[2], 0.0, 1.0);
    d->Out[1] = std::clamp(d->PosI[1] + Pp + Dd, 0.0, 1.0);
    d->Out[2] = d->PosI[2];
    const int trg = sc.GearNoTrg;
    // Leaving first gear or reverse for neutral or the opposite direction waits for Delay: with
    // 0.5 s and steps of 0.001 s the old gear is held for about 500 steps. Other changes go out at
    // once.
    if ((gear == 1 || gear == -1) && trg <= 1 && trg != gear && sc.PassedTime < sc.Delay) {
        out.GearNoTrg = gear;
        sc.PassedTime += dt;
    } else {
        out.GearNoTrg = trg;
        sc.PassedTime = 0;
    }
    if (!sc.SkipGears) {
        if (gear_dis != d->PredetGear && d->PassedTime_dis < sc.Delay) {
            out.GearNoTrg_dis = gear_dis;
            d->PassedTime_dis += dt;
        } else {
            out.GearNoTrg_dis = d->PredetGear;
            d->PassedTime_dis = 0;
        }
    } else {
        // A pre-selected gear two or more away on the driving shaft can't be held ready on the
        // free one, so a neighbour on the free shaft goes out instead: in gear 3 with 5 wanted it
        // is 4.
        int p = d->PredetGear;
        if (gear_dis != p && std::abs(gear - p) >= 2 && oddShaft(gear) == oddShaft(p))
            p += p > gear ? -1 : 1;
        out.GearNoTrg_dis = p;
    }
    if (sel == -9) out.set_ParkBrake = 1;
    // Back from clutch numbers to driving and other shaft, by the same gear as at entry, so a
    // position returns to the clutch it came from.
    const bool oddNow = oddShaft(gear);
    out.Clutch.Pos = oddNow ? d->Out[1] : d->Out[2];
    out.Clutch_dis.Pos = oddNow ? d->Out[2] : d->Out[1];
    return 0;
}

int dctPreSim(void *h, int *gear, tPTTransmCUIF *IF)
{
    auto *d = static_cast<tTCUDCT *>(h);
    // The start gear is limited to the gears the box has; the free shaft then gets the next higher
    // gear, or the one below when starting in top gear.
    const int t = std::clamp(gear[0], -d->nB, d->nF);
    d->SC.GearNoTrg = t;
    auto &out = IF->GearboxOut[0];
    out.GearNoTrg = t;
    out.GearNoTrg_dis = t == d->nF ? t - 1 : t + 1;
    for (int k = 1; k <= 2; k++) d->Cl[k].Pos = d->PosI[k] = d->Out[k] = 1;
    out.Clutch.Pos = out.Clutch_dis.Pos = 1;
    d->ShiftFlag = 0;
    // A start at speed in a forward gear drives on that gear's shaft, its clutch closed and the
    // next gear pre-selected, as a manual box starts with its clutch closed. With both clutches
    // open the control would take the start for a shift and hand over to the pre-selected gear
    // (and a phase the start's cycles in neutral left would go on as well).
    if (t >= 1 && std::fabs(IF->Velocity) > 0.5555555555555556) {
        const int k = oddShaft(t) ? 1 : 2;
        d->Cl[k].Pos = d->PosI[k] = d->Out[k] = 0;
        out.Clutch.Pos = 0;
        d->DClPhase = k;
        d->PredetGear = out.GearNoTrg_dis;
    }
    return 0;
}

void dctDelete(void *h)
{
    auto *d = static_cast<tTCUDCT *>(h);
    if (d == nullptr) return;
    // The dummy takes over the quantities before the instance is freed, so the dictionary keeps no
    // address inside it.
    MyModel_Dummy = tTCUDCT{};
    declOn(&MyModel_Dummy, d->Advanced);
    freeInst(d);
}

void dctDeclQuants(void *h)
{
    auto *d = static_cast<tTCUDCT *>(h);
    if (d != nullptr) declOn(d, d->Advanced);
}

} // namespace

// This wrapper and those after it give the functions in the unnamed namespace external linkage, so
// other units can call this controller directly.
void *TransmCU_DCT_New(tInfo *inf, tPTTransmCUCfgIF *cfg, const char *kindKey)
{
    return dctNew(inf, cfg, kindKey);
}
int TransmCU_DCT_Calc(void *h, tPTTransmCUIF *IF, double dt)
{
    return dctCalc(h, IF, dt);
}
void TransmCU_DCT_Delete(void *h)
{
    dctDelete(h);
}
void TransmCU_DCT_DeclQuants(void *h)
{
    dctDeclQuants(h);
}
int TransmCU_DCT_PreSimSetup(void *h, int *gear, tPTTransmCUIF *IF)
{
    return dctPreSim(h, gear, IF);
}

int TransmCU_Register_DCT(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(TransmCU_DCT_New);
    d.Calc = Model_Op(TransmCU_DCT_Calc);
    d.Delete = Model_Op(TransmCU_DCT_Delete);
    d.DeclQuants = TransmCU_DCT_DeclQuants;
    d.PreSimSetup = Model_Op(TransmCU_DCT_PreSimSetup);
    d.PT_ParamsChanged = ParamsChanged_IgnoreCheck;
    return pt_RegisterQOR(ModelClass_PTTransmCU, "DCT", &d);
}
