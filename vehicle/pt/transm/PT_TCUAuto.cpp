// Transmission control kinds of automatic gear boxes: "Automatic" (converter in the clutch),
// "Auto_Conv" (converter in the gear box, optional shifts through its impeller clutch),
// "Auto_AMT" (automated manual boxes with their own friction clutches) and "Auto_Conv_AMT"
// (both). The converter kinds close and open the lock-up clutch by load-dependent speeds,
// along a ramp or a closed-loop phase followed by a cubic. Main thread at creation, the unit's
// thread per sub-step, no allocation there.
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
#include <new>
#include <string>

namespace {

constexpr const char *P = "PowerTrain.TCU.";

// The pair of controls for one gear box with its own friction clutch. AutoWithMan is read for the
// first element only.
struct tTCUAMT {
    int Active;
    int AutoWithMan;
    tShiftCtrl ShiftCtrl;
    tClCtrl ClCtrl;
};

// How the lock-up clutch closes: along a ramp, or led by the speed difference or the torque
// difference across it.
enum { LockUp_Linear = 0, LockUp_drotv = 1, LockUp_dtrq = 2 };

// LockState is 0 open, 1 moving, 2 locked; LockRequest tells in state 1 whether the move is a
// closing. LockUp counts the other way round from a clutch position: 1 is locked, and autoCalc
// puts out 1 - LockUp. PassedTime measures the wait before locking, LockTime the closing under
// way.
struct tTCULockUp {
    tShiftCtrl ShiftCtrl;
    tClCtrl Impeller;
    int Kind, RotvRef, Strategy;
    int LockState, SavedGear, LockRequest, UnlockByShift, FirstClosedGear, ClosedShifting;
    double a3, a2, a1, a0;
    double SyncTime_inv, Delay, PassedTime, LockTime, CubicTime, SynchronisationTime;
    double ClosedOpenLoopRatio, LockUp, LockUp_prev, LockUp_rate, DisengRateFinal, PosFinal;
    double ICtrlGain, PCtrlGain, GradOpen, LockUp_I, LockUp_P;
    tLinMap *LockF[PT_nGearMax + 1], *LockB[PT_nGearMax + 1];
    tLinMap *UnlockF[PT_nGearMax + 1], *UnlockB[PT_nGearMax + 1];
    tGasSpeeds Speeds; // the last lockSpeeds
};

// An instance is an array of PT_nCompMax of these. Element i carries the AMT block of gear box i,
// while the lock-up control, the dual clutch handle and the lists are used in element 0 alone.
struct tTCUAuto {
    tTCUAMT AMT;
    // In the first element: the gear boxes with an active AMT block, in order, found at
    // creation (the flags never change), so that a sub-step visits only those; their clutch
    // and shift controls alike, for the clutch step of all of them at once.
    int nAMT, AMTNo[PT_nCompMax];
    tClCtrl *AMTCl[PT_nCompMax];
    tShiftCtrl *AMTShift[PT_nCompMax];
    int AutoWithMan;
    int Trq_in_off_active;
    tTCULockUp LockUpCtrl;
    void *DCT;
};

// Serves as template argument of the kind functions and as index into KindName, so both must keep
// the same order.
enum { KAutomatic, KAutoConv, KAutoAMT, KAutoConvAMT, KDCTAMT };
const char *const KindName[] = {"Automatic", "Auto_Conv", "Auto_AMT", "Auto_Conv_AMT",
                                "Auto_DCT_AMT"};

// What a deleted kind's quantities point at.
tTCUAuto TCU_Dummy[PT_nCompMax];

std::string msgName(const char *kind)
{
    return std::string("PowerTrain.TCU ") + kind;
}

// The quantities point straight into the instance. deleteKind calls this again with the
// placeholder to move the same names off memory about to be freed, so the set declared must not
// depend on the instance.
void declConv(tTCUAuto *inst)
{
    tTCULockUp &l = inst[0].LockUpCtrl;
    tDDefault *df = DDefaultCreate("PT.TCU.");
    DDefDouble4(df, "LockUp", "", &l.LockUp, DDictPlace_VC);
    DDefDouble4(df, "LockUp.SynchronisationTime", "s", &l.SynchronisationTime, DDictPlace_VC);
    DDefDouble4(df, "LockUp.PosFinal", "", &l.PosFinal, DDictPlace_VC);
    DDefInt(df, "ShiftCtrl.ShiftAvoid_active", "", &l.ShiftCtrl.ShiftAvoid.Active, DDictPlace_PTC);
    if (SimCore_AddQuantsSelected("TCU-Automatic") || SimCore_AddQuantsSelected("TCU-Auto_Conv") ||
        SimCore_AddQuantsSelected("TCU-Auto_Conv_AMT")) {
        DDefDouble4(df, "LockUp.PassedTime", "s", &l.PassedTime, DDictPlace_None);
        DDefDouble4(df, "ShiftCtrl.PassedTime", "s", &l.ShiftCtrl.PassedTime, DDictPlace_None);
    }
    DDefaultDelete(df);
}

// The AMT blocks' quantities; active names the blocks (those of the instance being deleted
// when target is the placeholder).
void declAMT(tTCUAuto *target, const tTCUAuto *active)
{
    tDDefault *df = DDefaultCreate("PT.TCU.");
    const bool more =
        SimCore_AddQuantsSelected("TCU-Auto_AMT") || SimCore_AddQuantsSelected("TCU-Auto_Conv_AMT");
    for (int i = 0; i < PT_nCompMax; i++) {
        // Whether a block counts is asked of active, not of target, because the placeholder's
        // flags are all 0 and its quantities would otherwise keep pointing at the deleted
        // instance.
        if (active[i].AMT.Active == 0) continue;
        tTCUAMT &a = target[i].AMT;
        DDefPrefix(df, "PT.TCU.ShiftCtrl.%d.", i);
        DDefInt(df, "ShiftAvoid_active", "", &a.ShiftCtrl.ShiftAvoid.Active, DDictPlace_PTC);
        if (more) {
            DDefDouble4(df, "PassedTime", "s", &a.ShiftCtrl.PassedTime, DDictPlace_None);
            DDefPrefix(df, "PT.TCU.ClCtrl.%d.", i);
            DDefStates(DDefInt(df, "Phase", "", &a.ClCtrl.State, DDictPlace_None), 4, 0);
        }
    }
    DDefaultDelete(df);
}

// Frees the maps only; the array and the dual clutch handle remain the caller's. It works on a
// half-read instance too, as the slots start as null.
void deleteStruct(tTCUAuto *inst)
{
    tTCULockUp &l = inst[0].LockUpCtrl;
    for (int g = 0; g <= PT_nGearMax; g++)
        for (tLinMap **m : {&l.LockF[g], &l.LockB[g], &l.UnlockF[g], &l.UnlockB[g]}) {
            LMDelete(*m);
            *m = nullptr;
        }
    ShiftCtrl_Delete(&l.ShiftCtrl);
    for (int i = 0; i < PT_nCompMax; i++) ShiftCtrl_Delete(&inst[i].AMT.ShiftCtrl);
}

// kind: which quantities the instance declared.
void deleteKind(tTCUAuto *inst, int kind)
{
    if (inst == nullptr) return;
    for (auto &d : TCU_Dummy) d = tTCUAuto{};
    if (kind != KAutoAMT && kind != KDCTAMT) declConv(TCU_Dummy);
    if (kind != KAutomatic && kind != KAutoConv) declAMT(TCU_Dummy, inst);
    if (inst[0].DCT != nullptr) TransmCU_DCT_Delete(inst[0].DCT);
    deleteStruct(inst);
    delete[] inst;
}

// The braces zero the whole array. The map readers rely on the empty slots, and the clean-up after
// a failed creation relies on them as well.
tTCUAuto *allocInst(const std::string &name)
{
    auto *inst = new (std::nothrow) tTCUAuto[PT_nCompMax]{};
    if (inst == nullptr) LogErrF(EC_Init, "%s: Out of memory.", name.c_str());
    return inst;
}

// An AMT block for gear box i: 0, or -1 (logged).
int amtBlockNew(tInfo *inf, tTCUAMT *a, tPTTransmCUCfgIF *cfg, const std::string &name, int i,
                bool needFriction)
{
    char key[64];
    // An inactive block is left zeroed and none of its other keys are read, so wrong settings
    // there do no harm. A failed one keeps its maps for the caller's deleteStruct.
    std::snprintf(key, sizeof key, "%sGB.%d.Active", P, i);
    a->Active = iGetIntOpt(inf, key, 0);
    if (a->Active == 0) return 0;
    if (ShiftCtrl_GetParam(inf, &a->ShiftCtrl, P, name.c_str(), i, cfg) < 0) return -1;
    ClCtrl_GetParam(inf, &a->ClCtrl, P, i);
    if (needFriction && cfg->Gearbox[i].ClKind != ClKind_Friction) {
        LogErrF(EC_Init,
                "%s: none friction clutch within the gearbox model. Please select a gearbox model "
                "with integrated friction clutch (Automated Manual Transmission)",
                name.c_str());
        return -1;
    }
    return 0;
}

// The converter kinds' instance (cv: converter in the gear box), or NULL (logged).
tTCUAuto *autoNew(tInfo *inf, tPTTransmCUCfgIF *cfg, const char *kind, int cv)
{
    const std::string N = msgName(kind);
    const char *n = N.c_str();
    const int err0 = pt_ErrCount();
    // Exactly one converter must exist, in the place this kind expects it: in gear box 0 for cv,
    // in the clutch otherwise.
    if (cv) {
        if (cfg->Gearbox[0].ClKind != ClKind_Converter) {
            LogErrF(
                EC_Init,
                "%s: none converter within the gearbox model. Please select a gearbox model with "
                "integrated converter clutch (Automatic with Converter)",
                n);
            return nullptr;
        }
        if (cfg->ClKind == ClKind_Converter) {
            LogErrF(
                EC_Init,
                "%s: two converters are simultaneously selected. Please deselect the converter in "
                "the clutch (Closed) and use only the converter within the gearbox model "
                "(Automatic with Converter)",
                n);
            return nullptr;
        }
    } else {
        if (cfg->ClKind != ClKind_Converter) {
            LogErrF(EC_Init,
                    "%s: none converter within the clutch model. Please select a clutch model with "
                    "converter and the gearbox model without converter (Automatic)",
                    n);
            return nullptr;
        }
        if (cfg->Gearbox[0].ClKind == ClKind_Converter) {
            LogErrF(
                EC_Init,
                "%s: two converters are simultaneously selected. Please deselect the converter in "
                "the gearbox and use the converter only in the clutch model and the gearbox model "
                "without converter (Automatic)",
                n);
            return nullptr;
        }
    }
    tTCUAuto *inst = allocInst(N);
    if (inst == nullptr) return nullptr;
    tTCUAuto &t = inst[0];
    tTCULockUp &l = t.LockUpCtrl;
    auto key = [](const char *k) { return std::string(P) + k; };
    auto dbl = [&](const char *k, double def) { return iGetDblOpt(inf, key(k).c_str(), def); };
    bool failed = false;
    t.AutoWithMan = iGetIntOpt(inf, key("AutoWithMan").c_str(), 1);
    t.Trq_in_off_active = iGetIntOpt(inf, key("Trq_in_off_active").c_str(), 0);
    l.Delay = pt_GetNum(inf, key("LockUp.Delay").c_str(), 0.5, 0);
    const std::string strat = iGetStrOpt(inf, key("LockUp.Strategy").c_str(), "Linear");
    if (strat == "Linear")
        l.Strategy = LockUp_Linear;
    else if (strat == "drotv")
        l.Strategy = LockUp_drotv;
    else if (strat == "dtrq")
        l.Strategy = LockUp_dtrq;
    else {
        iFileError(inf, "%s: %s = %s is not a valid Lock-up strategy.", n,
                   key("LockUp.Strategy").c_str(), strat.c_str());
        failed = true;
    }
    l.ClosedOpenLoopRatio = dbl("LockUp.ClosedOpenLoopRatio", 0.5);
    l.PCtrlGain = dbl("LockUp.PCtrlGain", 1e-5);
    l.ICtrlGain = dbl("LockUp.ICtrlGain", 0.5);
    l.GradOpen = dbl("LockUp.GradOpen", 100000);
    l.DisengRateFinal = dbl("LockUp.DisengRateFinal", 2.75);
    l.PosFinal = dbl("LockUp.PosFinal", 1.01);
    // With any word but Linear2D the lock-up logic of autoCalc is skipped, and LockUp is applied
    // as written from outside through its quantity.
    l.Kind = std::string(iGetStrOpt(inf, key("LockUp.Kind").c_str(), "DVA")) == "Linear2D" ? 1 : 0;
    l.ClosedShifting = iGetIntOpt(inf, key("LockUp.ClosedShifting").c_str(), 0);
    const std::string ref = iGetStrOpt(inf, key("LockUp.RotvRef").c_str(), "Gearbox_In");
    // This numbering belongs to the lock-up control alone and is not that of the shift control: 0
    // is the clutch input, 1 its output, 2 the gear box output.
    l.RotvRef = ref == "Engine" ? 0 : ref == "Gearbox_Out" ? 2 : 1;
    const int nFit = iGetIntOpt(inf, key("LockUp.nFit").c_str(), 200);
    // nFit counts milliseconds: 200 gives 0.2 s. Zero or less gives 1 s, which also keeps the
    // inverse below finite.
    l.SynchronisationTime = nFit > 0 ? nFit * 0.001 : 1.0;
    l.SyncTime_inv = 1 / l.SynchronisationTime;
    if (!failed && l.Kind == 1) {
        const std::string k = key("LockUp.nLock");
        int last = 0;
        if (!iEntryHasValue(inf, k.c_str())) {
            iValueError(inf, k.c_str(), "%s: Wrong parametrization of Clutch-LockUp speed limits", n);
            failed = true;
        } else if (pt_ReadGasMaps(inf, k.c_str(), n, "Clutch-LockUp", "lock", "unlock", PT_nGearMax,
                                  PT_nGearMax, l.LockF, l.LockB, l.UnlockF, l.UnlockB, &last) < 0) {
            failed = true;
        } else {
            // The first gear without rows in the table. With ClosedShifting the lock-up clutch of
            // a converter in the gear box stays locked through shifts from this gear on; the maps
            // copied to these gears are then not consulted.
            l.FirstClosedGear = last + 1;
        }
    }
    if (!failed && ShiftCtrl_GetParam(inf, &l.ShiftCtrl, P, n, 0, cfg) < 0) failed = true;
    if (!failed) {
        ClCtrl_GetParam(inf, &l.Impeller, (std::string(P) + "Impeller.").c_str(), 0);
        if (cfg->Gearbox[0].GBKind == GBKind_AutoWithManual) cfg->AutoWithMan = t.AutoWithMan;
    }
    // Readers that log an error and go on with a default are caught by the error count, so an
    // instance with any counted error is not returned.
    if (failed || pt_ErrCount() != err0) {
        deleteStruct(inst);
        delete[] inst;
        return nullptr;
    }
    return inst;
}

void lockingStep(tTCULockUp &l, double dw, double dT, double dt)
{
    // SyncTime_inv keeps the time read at creation, while SynchronisationTime can be changed
    // during the run, so k scales the speed of closing. At 0.2 s the product is 1 and k is
    // PosFinal; raised to 0.4 s it halves k, and the ramp takes twice as long.
    const double k = l.PosFinal / (l.SynchronisationTime * l.SyncTime_inv);
    if (l.Strategy == LockUp_Linear) {
        l.LockUp += l.SyncTime_inv * k * dt;
    } else {
        const double Ki = l.ICtrlGain * k, Kp = l.PCtrlGain * k;
        const double x = std::fabs(l.Strategy == LockUp_drotv ? dw : dT);
        // The first part of the closing, half of it by default, follows the slip or torque
        // difference. A CubicTime other than 0 keeps the step out of here, so a cubic once begun
        // is carried through.
        if (l.CubicTime == 0 && l.LockTime < l.SynchronisationTime * l.ClosedOpenLoopRatio) {
            l.LockUp_I += Ki * x * dt;
            l.LockUp_P = Kp * x;
            const double v = std::clamp(l.LockUp_I + l.LockUp_P, 0.0, 1.0);
            // Value and slope of the last controlled step are kept, as the cubic starts from them
            // and so continues without a jump or a kink.
            l.LockUp_rate = (v - l.LockUp_prev) / dt;
            l.LockUp = l.LockUp_prev = v;
        } else {
            // The coefficients are worked out once, in the first cubic step, for the time that is
            // left: (1 - 0.5) * 0.2 = 0.1 s with the defaults. The curve ends at PosFinal with the
            // slope DisengRateFinal.
            if (l.CubicTime == 0)
                GetCoeff3ord(&l.a3, &l.a2, &l.a1, &l.a0, l.LockUp_prev, l.LockUp_rate, l.PosFinal,
                             l.DisengRateFinal,
                             (1 - l.ClosedOpenLoopRatio) * l.SynchronisationTime);
            const double t = l.CubicTime;
            l.LockUp = ((l.a3 * t + l.a2) * t + l.a1) * t + l.a0;
            l.CubicTime += dt;
        }
    }
    l.LockTime += dt;
    // Either bound ends the closing. With PosFinal at its default 1.01 the second one takes
    // effect, and autoCalc then limits LockUp to 1. Clearing LockRequest makes the next move an
    // opening.
    if (l.LockUp >= l.PosFinal || l.LockUp >= 1) {
        l.LockState = 2;
        l.LockRequest = 0;
        l.LockUp_I = l.LockTime = l.CubicTime = 0;
    }
}

void unlockingStep(tTCULockUp &l, double dt)
{
    // With the default gradient of 100000 per second a step of 1 ms already opens the clutch
    // completely; a smaller value gives a ramp.
    l.LockUp -= l.GradOpen * dt;
    if (l.LockUp <= 0) {
        // The mark falls only when the clutch is fully open. Until then autoCalc keeps SavedGear
        // frozen, so the changed target goes on forcing the opening.
        l.UnlockByShift = 0;
        l.LockUp_I = 0;
        l.LockState = 0;
        l.LockTime = l.CubicTime = 0;
        l.LockUp = 0;
    }
}

// The lock and unlock speeds of gear at the pedal load (0 where the gear has no map): looked up
// again only when the gear or the pedal moved since the last call.
void lockSpeeds(tTCULockUp &l, int gear, double load, double *nLock, double *nUnlock)
{
    tGasSpeeds &c = l.Speeds;
    // The speeds depend on gear and pedal alone, so two numbers are enough to keep. The selector
    // part of the key is not needed here and is always 0.
    if (!c.Holds(0, gear, load)) {
        const int g = std::min(std::abs(gear), PT_nGearMax);
        const tLinMap *lk = gear > 0 ? l.LockF[g] : l.LockB[g];
        const tLinMap *ul = gear > 0 ? l.UnlockF[g] : l.UnlockB[g];
        c.A = lk != nullptr ? LMEval(lk, load) : 0;
        c.B = ul != nullptr ? LMEval(ul, load) : 0;
        c.Keep(0, gear, load);
    }
    *nLock = c.A;
    *nUnlock = c.B;
}

void autoCalc(tTCUAuto *inst, tPTTransmCUIF *IF, double dt, int cv)
{
    tTCUAuto &t = inst[0];
    tTCULockUp &l = t.LockUpCtrl;
    tShiftCtrl &sc = l.ShiftCtrl;
    auto &out = IF->GearboxOut[0];
    const auto &gin = IF->GearboxIn[0];
    // A reference to the output position of the clutch that holds the converter, so all writes
    // below reach the right one. It is read as a demand as well.
    double &LP = cv ? out.Clutch.Pos : IF->ClutchOut[0].Pos;
    // Ignition off opens the clutch, asks for neutral, and sets the park lock if the selector
    // stands at -9. The lock-up and shift states are left as they are.
    if (IF->Ignition == 0) {
        LP = 1;
        out.GearNoTrg = 0;
        out.set_ParkBrake = IF->SelectorCtrl == -9 ? 1 : 0;
        out.Trq_DriveSrc_trg = PT_NotSet;
        return;
    }
    const tPTTCUClutchIn &cl = cv ? gin.Clutch : IF->ClutchIn[0];
    double w = std::fabs(cl.rotv_in);
    const bool closedHolds = l.ClosedShifting != 0 && sc.GearNoTrg >= l.FirstClosedGear && cv;
    // This part runs before the shift control, so sc.GearNoTrg is still the target of the previous
    // step.
    if (l.Kind == 1) {
        if (l.RotvRef == 2) w = std::fabs(gin.rotv_out);
        if (l.RotvRef == 1) w = std::fabs(cl.rotv_out);
        const int gear = gin.GearNo;
        if (gear == 0) {
            l.LockUp = 0;
        } else {
            double nLock = 0, nUnlock = 0;
            // Forward gears shifted with a locked clutch skip the look-up and keep both speeds at
            // 0, so any speed above 0 allows locking and none is too low to stay locked.
            if (gear < 0 || l.ClosedShifting == 0 || sc.GearNoTrg < l.FirstClosedGear)
                lockSpeeds(l, gear, IF->Load, &nLock, &nUnlock);
            const bool sameTarget = sc.GearNoTrg == l.SavedGear;
            switch (l.LockState) {
            case 2:
                if (l.LockUp > 0) {
                    // Two reasons to open: the speed fell below the unlock speed, or the shift
                    // control wants another gear and this shift is not done with a locked clutch.
                    // The second is marked, so that the opening runs to its end.
                    if (w < nUnlock) {
                        l.LockState = 1;
                    } else if (!sameTarget && !closedHolds) {
                        l.UnlockByShift = 1;
                        l.LockState = 1;
                    }
                }
                break;
            case 0:
                // PassedTime is cleared in each step of state 1, so the delay counts from the end
                // of the last move and keeps the clutch from closing again right after it has
                // opened.
                if (nLock < w && l.PassedTime >= l.Delay) {
                    l.LockRequest = 1;
                    l.LockState = 1;
                }
                break;
            case 1:
                l.PassedTime = 0;
                // Closing goes on while the target gear stays the same, or begins from fully open.
                // A new target with the clutch partly closed cancels the request and opens it. A
                // speed at or below nUnlock also opens, but the request stays, so closing resumes
                // if the speed recovers in time.
                if (l.LockUp <= 0 || sameTarget || closedHolds) {
                    if (l.LockRequest != 0 && nUnlock < w)
                        lockingStep(l, cl.rotv_in - cl.rotv_out, cl.Trq_in - cl.Trq_out, dt);
                    else
                        unlockingStep(l, dt);
                } else {
                    l.LockRequest = 0;
                    l.UnlockByShift = 1;
                    unlockingStep(l, dt);
                }
                break;
            default:
                break;
            }
        }
        // Follows the target except during an opening caused by a shift, which needs the old gear
        // to still see the difference.
        if (l.UnlockByShift == 0) l.SavedGear = sc.GearNoTrg;
        l.PassedTime += dt;
    }
    l.LockUp = std::clamp(l.LockUp, 0.0, 1.0);
    // A position demanded from outside takes precedence over the lock-up control. LockUp 1 becomes
    // position 0, which is closed.
    if (LP == PT_NotSet) LP = 1 - l.LockUp;

    const bool closedShift = l.ClosedShifting != 0 && sc.GearNoTrg >= l.FirstClosedGear;
    if (!cv) {
        ShiftCtrl_Calc(&sc, IF, 0, 1);
        out.GearNoTrg = sc.GearNoTrg;
    } else if (closedShift && (l.LockUp >= l.PosFinal || l.LockUp >= 1)) {
        ClCtrl_Calc(&l.Impeller, &sc, IF, dt, PowerTrain.Control.StrategyMode != 4, 0);
    } else {
        ShiftCtrl_Calc(&sc, IF, 1, 1);
        out.GearNoTrg = sc.GearNoTrg;
    }
    // The time is held at dt until the box reports the requested gear, so the shift delay counts
    // from the finished shift.
    sc.PassedTime = gin.GearNo == out.GearNoTrg ? sc.PassedTime + dt : dt;
    // Without closed shifting the drive torque is cut to 0 only while a shift is under way and the
    // option is on. With closed shifting and the option on, the request of the clutch control is
    // left as it stands.
    if (!closedShift) {
        out.Trq_DriveSrc_trg = gin.GearNo != out.GearNoTrg && t.Trq_in_off_active ? 0 : PT_NotSet;
    } else if (!t.Trq_in_off_active) {
        out.Trq_DriveSrc_trg = PT_NotSet;
    }
}

void amtCalc(tTCUAuto *inst, tPTTransmCUIF *IF, double dt)
{
    tTCUAuto &t = inst[0];
    const int n = t.nAMT;
    if (IF->Ignition != 0) {
        ClCtrl_CalcOwn(t.AMTCl, t.AMTShift, n, IF, dt, PowerTrain.Control.StrategyMode != 4);
        return;
    }
    // Ignition off closes these clutches, unlike the converter's, and asks for neutral. The clutch
    // controls are put back to state 0, so that no half-done shift goes on when the ignition
    // returns.
    for (int j = 0; j < n; j++) {
        const int i = t.AMTNo[j];
        tTCUAMT &a = inst[i].AMT;
        auto &out = IF->GearboxOut[i];
        out.Clutch.Pos = 0;
        out.GearNoTrg = 0;
        out.Trq_DriveSrc_trg = PT_NotSet;
        out.set_ParkBrake = IF->SelectorCtrl == -9 ? 1 : 0;
        a.ClCtrl.State = 0;
        a.ClCtrl.Pos = a.ClCtrl.PosI = 0;
    }
}

// K is known at compile time, so the tests on it leave each kind with its own path. Each failure
// after the allocation releases the dual clutch handle if there is one, the maps and the array.
template <int K>
void *kindNew(tInfo *inf, tPTTransmCUCfgIF *cfg, const char *)
{
    const std::string N = msgName(KindName[K]);
    const int err0 = pt_ErrCount();
    tTCUAuto *inst = nullptr;
    if (K == KAutomatic || K == KAutoConv || K == KAutoConvAMT) {
        inst = autoNew(inf, cfg, KindName[K], K != KAutomatic);
        if (inst == nullptr) return nullptr;
    } else if (K == KDCTAMT) {
        inst = allocInst(N);
        if (inst == nullptr) return nullptr;
        inst[0].DCT = TransmCU_DCT_New(inf, cfg, nullptr);
        if (inst[0].DCT == nullptr) {
            deleteStruct(inst);
            delete[] inst;
            return nullptr;
        }
    } else {
        inst = allocInst(N);
        if (inst == nullptr) return nullptr;
        inst[0].AMT.AutoWithMan = iGetIntOpt(inf, (std::string(P) + "AutoWithMan").c_str(), 1);
    }
    if (K == KAutoAMT || K == KAutoConvAMT || K == KDCTAMT) {
        // Box 0 belongs to the converter or dual clutch control where there is one, so the AMT
        // blocks then begin at box 1. Only Auto_AMT starts at 0 and insists on a friction clutch.
        for (int i = K == KAutoAMT ? 0 : 1; i < PT_nCompMax; i++)
            if (amtBlockNew(inf, &inst[i].AMT, cfg, N, i, K == KAutoAMT) < 0 ||
                pt_ErrCount() != err0) {
                if (inst[0].DCT != nullptr) TransmCU_DCT_Delete(inst[0].DCT);
                deleteStruct(inst);
                delete[] inst;
                return nullptr;
            }
        for (int i = 0; i < PT_nCompMax; i++) {
            tTCUAuto &t = inst[0];
            if (inst[i].AMT.Active == 0) continue;
            // The lists point into the instance array itself, which is never moved or resized, so
            // they hold until it is deleted.
            t.AMTCl[t.nAMT] = &inst[i].AMT.ClCtrl;
            t.AMTShift[t.nAMT] = &inst[i].AMT.ShiftCtrl;
            t.AMTNo[t.nAMT++] = i;
        }
        if (K == KAutoAMT && cfg->Gearbox[0].GBKind == GBKind_AutoWithManual)
            cfg->AutoWithMan = inst[0].AMT.AutoWithMan;
    }
    return inst;
}

// Only the dual clutch control can report a result; for the other kinds it is 0. Gear box 0 is
// worked before the AMT boxes.
template <int K>
int kindCalc(void *h, tPTTransmCUIF *IF, double dt)
{
    auto *inst = static_cast<tTCUAuto *>(h);
    int rc = 0;
    if (K == KDCTAMT)
        rc = TransmCU_DCT_Calc(inst[0].DCT, IF, dt);
    else if (K != KAutoAMT)
        autoCalc(inst, IF, dt, K != KAutomatic);
    if (K != KAutomatic && K != KAutoConv) amtCalc(inst, IF, dt);
    return rc;
}

template <int K>
void kindDelete(void *h)
{
    deleteKind(static_cast<tTCUAuto *>(h), K);
}

template <int K>
void kindDeclQuants(void *h)
{
    auto *inst = static_cast<tTCUAuto *>(h);
    if (inst == nullptr) return;
    if (K == KDCTAMT)
        TransmCU_DCT_DeclQuants(inst[0].DCT);
    else if (K != KAutoAMT)
        declConv(inst);
    if (K != KAutomatic && K != KAutoConv) declAMT(inst, inst);
}

// The start gear goes to the control and to the interface alike, so that both agree before the
// first step.
void startGear(tShiftCtrl &sc, int g, tPTTransmCUIF *IF)
{
    sc.GearNoTrg = ShiftCtrl_StartGear(&sc, g);
    IF->GearboxOut[sc.GearboxNo].GearNoTrg = sc.GearNoTrg;
}

template <int K>
int kindPreSim(void *h, int *gear, tPTTransmCUIF *IF)
{
    auto *inst = static_cast<tTCUAuto *>(h);
    if (K == KDCTAMT)
        TransmCU_DCT_PreSimSetup(inst[0].DCT, gear, IF);
    else if (K != KAutoAMT)
        startGear(inst[0].LockUpCtrl.ShiftCtrl, gear[0], IF);
    // Each active box takes the start gear from its own place in the array, and its clutch control
    // begins at rest. Box 0 is skipped where the converter or dual clutch control has set it
    // already.
    if (K != KAutomatic && K != KAutoConv)
        for (int i = K == KAutoAMT ? 0 : 1; i < PT_nCompMax; i++) {
            tTCUAMT &a = inst[i].AMT;
            if (a.Active == 0) continue;
            startGear(a.ShiftCtrl, gear[i], IF);
            a.ClCtrl.State = 0;
        }
    return 0;
}

// Each K yields its own set of functions, so the kind is fixed by the function pointers and does
// not have to be stored in the instance.
template <int K>
int registerKind()
{
    tModelClassDesc d{};
    d.New = Model_Op(kindNew<K>);
    d.Calc = Model_Op(kindCalc<K>);
    d.Delete = Model_Op(kindDelete<K>);
    d.DeclQuants = kindDeclQuants<K>;
    d.PreSimSetup = Model_Op(kindPreSim<K>);
    d.PT_ParamsChanged = ParamsChanged_IgnoreCheck;
    return pt_RegisterQOR(ModelClass_PTTransmCU, KindName[K], &d);
}

} // namespace

int TransmCU_Register_Automatic(void)
{
    return registerKind<KAutomatic>();
}
int TransmCU_Register_Auto_Conv(void)
{
    return registerKind<KAutoConv>();
}
int TransmCU_Register_Auto_AMT(void)
{
    return registerKind<KAutoAMT>();
}
int TransmCU_Register_Auto_Conv_AMT(void)
{
    return registerKind<KAutoConvAMT>();
}
int TransmCU_Register_DCT_AMT(void)
{
    return registerKind<KDCTAMT>();
}
