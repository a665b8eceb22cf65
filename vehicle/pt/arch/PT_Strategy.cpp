// Strategy modules of the power-train controls: their parameters (read once), the Checks with
// entering and staying thresholds, the torque splits while a mode runs, and the engine
// start/stop, engine synchronisation and motor decoupling sequences. Main thread at creation;
// once per control cycle without allocation.
#include "vehicle/pt/arch/PT_Strategy.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

namespace {

// NS marks an output as not commanded, which differs from a command of 0: the zeroMotor paths
// write 0, while releasing a motor or the engine writes NS. EngSync also compares against it to
// find a clutch position nobody has set yet.
constexpr double NS = PT_NotSet;

// Key reader of one module: prefix + group + key. A threshold that is no finite number would
// fail (or pass) every comparison of its Check unseen: refused with file and key, counted, so
// that the control's New fails; a time must not be negative either.
struct tKeys {
    tInfo *Inf;
    std::string Pre;
    double dbl(const char *k, double def) const { return pt_GetNum(Inf, (Pre + k).c_str(), def); }
    // Differs from dbl only by the extra bound 0, so that a duration below zero is refused.
    double time(const char *k, double def) const
    {
        return pt_GetNum(Inf, (Pre + k).c_str(), def, 0);
    }
    // A missing key counts as 1: a module runs unless it is switched off explicitly.
    int active() const { return iGetIntOpt(Inf, (Pre + "Active").c_str(), 1); }
};

// The group is passed with its trailing dot, because the key is appended directly: prefix +
// "Boost." + "SOC_lim".
tKeys keys(tInfo *inf, const char *prefix, const char *group)
{
    return tKeys{inf, std::string(prefix) + group};
}

// Gives the voltage level that decides which battery's SOC a module watches. A negative slot is
// the ISG, and slots past the end of the motor array are read as its last entry. Without a
// configuration the level is 0, which slotSOC treats as the low-voltage battery.
int slotLevel(const tPTControlCfgIF *cfg, int slot)
{
    if (cfg == nullptr) return 0;
    return slot < 0 ? cfg->ISG.Level : cfg->Motor[std::min(slot, PT_nCompMax - 1)].Level;
}

double slotSOC(const tPTControlIF *IF, int level)
{
    return level != 0 ? IF->BattHVIn.SOC : IF->BattLVIn.SOC;
}

// Warns when a threshold lies outside the battery's admitted range, naming the group's SOC_lim
// (the thresholds are it and its range).
void socWarn(const tKeys &k, const tPTControlCfgIF *cfg, int level, const char *name, const char *mode, double in,
             double out)
{
    if (cfg == nullptr) return;
    const tPTBatteryCfg &b = level != 0 ? cfg->BattHV : cfg->BattLV;
    const std::string key = k.Pre + "SOC_lim";
    if (in < b.SOC_min || in > b.SOC_max)
        iValueWarn(k.Inf, key.c_str(), "%s %s mode: SOC_lim_in is outside of battery SOC limits", name, mode);
    if (out < b.SOC_min || out > b.SOC_max)
        iValueWarn(k.Inf, key.c_str(), "%s %s mode: SOC_lim_out is outside of battery SOC limits", name, mode);
}

template <class T>
T *alloc(const char *name)
{
    // The braces value-initialise the module. The New functions depend on this, since they return
    // early when Active is 0 and do not assign state such as timers, phases and flags themselves.
    // Running out of memory gives a logged error and null, not an exception.
    auto *m = new (std::nothrow) T{};
    if (m == nullptr) LogErrF(EC_Init, "%s: Out of memory.", name);
    return m;
}

double clamp01(double x)
{
    return std::clamp(x, 0.0, 1.0);
}

tPTCtrlMotorOut &out(tPTControlIF *IF, int slot)
{
    return *ptc_MotorOut(IF, slot);
}
const tPTCtrlMotorIn &in(const tPTControlIF *IF, int slot)
{
    // The cast is needed only because ptc_MotorIn takes a non-const pointer; the result goes back
    // as const, so a Check cannot write through it.
    return *ptc_MotorIn(const_cast<tPTControlIF *>(IF), slot);
}

// The engine released and, with slot >= -1, the slot too; -1 for the caller's engine start.
int engineOff(tPTControlIF *IF, int slot, bool releaseSlot)
{
    IF->EngineOut.set_ISC = 0;
    IF->EngineOut.Load = 0;
    IF->EngineOut.Trq_trg = NS;
    if (releaseSlot) {
        out(IF, slot).Load = 0;
        out(IF, slot).Trq_trg = NS;
    }
    return -1;
}

// Boost and Assist share their reader; their torque thresholds lie on opposite sides.
tSMBoost *boostNew(tInfo *inf, const char *prefix, const char *name, const tPTControlCfgIF *cfg, int slot,
                   int variant, const char *group, const char *mode, double socDef, bool assist)
{
    auto *m = alloc<tSMBoost>(name);
    if (m == nullptr) return nullptr;
    const tKeys k = keys(inf, prefix, group);
    m->MotorIdx = slot;
    m->Level = slotLevel(cfg, slot);
    // A switched-off module is still returned, not null, so that null keeps meaning a failed
    // allocation. Its other parameters stay unread and its Check answers 0 first.
    m->Active = k.active();
    if (!m->Active) return m;
    const double soc = k.dbl("SOC_lim", socDef), socR = k.dbl("SOC_lim_range", 5), trqR = k.dbl("Trq_lim_range", 4);
    // Entering takes more charge than staying, so the mode does not flicker around one value. With
    // the Boost defaults 27 and 5 it starts at 29.5 and holds down to 24.5.
    m->SOC_lim_in = soc + socR / 2;
    m->SOC_lim_out = soc - socR / 2;
    // A range of 4 gives Boost +2 to enter and -2 to stay, relative to the full torque. Assist
    // gets the opposite signs because its Check applies the value inwards at both ends of its
    // torque window.
    m->Trq_lim_in = assist ? -trqR / 2 : trqR / 2;
    m->Trq_lim_out = -m->Trq_lim_in;
    // Ratio is read for variant 5 only; in the other variants it keeps its initial value, and
    // effFactor works with that.
    if (variant == 5) {
        m->Ratio = k.dbl("Ratio", 0);
        if (!assist && (m->Ratio < 0 || m->Ratio > 1)) {
            std::string p = k.Pre;
            // Drops the group's trailing dot, since the message text supplies its own before
            // Ratio.
            p.pop_back();
            iFileError(inf, "%s.Ratio must be between 0.0 and 1.0", p.c_str());
        }
    }
    socWarn(k, cfg, m->Level, name, mode, m->SOC_lim_in, m->SOC_lim_out);
    return m;
}

// Share of b that goes to this motor. Two motors with the same Ratio can split the torque by
// passing opposite complement flags: with b = 1 and Ratio = 0.3 they get 0.3 and 0.7. With Ratio 0
// and complement set, the factor is b itself.
double effFactor(const tSMBoost *m, double b, int complement)
{
    return complement ? b * (1 - m->Ratio) : b * m->Ratio;
}

} // namespace

// ---- Boost and Assist ----

tSMBoost *SM_Boost_New(tInfo *inf, const char *prefix, const char *name, const tPTControlCfgIF *cfg, int slot,
                       int variant)
{
    return boostNew(inf, prefix, name, cfg, slot, variant, "Boost.", "Boost", 27, false);
}

// x is compared with the engine's full torque. With the default range and full = 200, the mode
// starts at x >= 202 and holds down to 198. A full torque of 0 counts as no value and keeps the
// mode out, since otherwise nearly every request would look like a boost.
int SM_Boost_Check(tSMBoost *m, const tPTControlIF *IF, int cur, double x, int inhibit)
{
    if (m == nullptr || !m->Active || inhibit) return 0;
    const bool own = cur == SMode_Boost;
    const double full = IF->EngineIn.TrqFull;
    return slotSOC(IF, m->Level) >= (own ? m->SOC_lim_out : m->SOC_lim_in) && full != 0 &&
           x >= full + (own ? m->Trq_lim_out : m->Trq_lim_in);
}

// The engine takes x up to its full torque and the motor adds the scaled rest, cut at TrqMot_max.
// With x = 250, TrqFull = 200 and f = 0.5, the engine gets 200 and the motor 25.
int SM_Boost_Calc(tSMBoost *m, tPTControlIF *IF, double x, double b, int complement, int zeroMotor)
{
    if (!IF->EngineIn.Engine_on) return engineOff(IF, m->MotorIdx, true);
    const double f = effFactor(m, b, complement);
    // A factor of 0 means this motor has no part in the split; neither target is written then.
    if (f == 0) return 0;
    tPTCtrlMotorOut &o = out(IF, m->MotorIdx);
    // Only the motor is set to 0 here; the engine target keeps the value it had before the call.
    if (zeroMotor) {
        o.Trq_trg = 0;
        return 0;
    }
    const double e = std::min(x, IF->EngineIn.TrqFull);
    IF->EngineOut.Trq_trg = e;
    o.Trq_trg = std::min((x - e) * f, in(IF, m->MotorIdx).TrqMot_max);
    return 0;
}

tSMAssist *SM_Assist_New(tInfo *inf, const char *prefix, const char *name, const tPTControlCfgIF *cfg,
                         int slot, int variant)
{
    return boostNew(inf, prefix, name, cfg, slot, variant, "Assist.", "Assist", 72, true);
}

// The window lies between optimum and full torque. With opt = 150, full = 200 and t = -2 it is
// entered from 152 to 198; with t = +2 it is held from 148 to 202. The overlap with Boost's
// thresholds keeps the change between the two modes from chattering.
int SM_Assist_Check(tSMAssist *m, const tPTControlIF *IF, int cur, double x, int inhibit)
{
    if (m == nullptr || !m->Active || inhibit) return 0;
    const bool own = cur == SMode_Assist;
    const double full = IF->EngineIn.TrqFull, opt = IF->EngineIn.TrqOpt;
    const double t = own ? m->Trq_lim_out : m->Trq_lim_in;
    return slotSOC(IF, m->Level) >= (own ? m->SOC_lim_out : m->SOC_lim_in) && opt != 0 && x <= full + t &&
           x >= opt - t;
}

int SM_Assist_Calc(tSMAssist *m, tPTControlIF *IF, double x, double b, int complement, int zeroMotor)
{
    if (!IF->EngineIn.Engine_on) return engineOff(IF, m->MotorIdx, true);
    const double f = effFactor(m, b, complement);
    if (f == 0) return 0;
    tPTCtrlMotorOut &o = out(IF, m->MotorIdx);
    if (zeroMotor) {
        o.Trq_trg = 0;
        return 0;
    }
    // Zero has already left above, so the division by f further down is defined. A negative factor
    // leaves both targets as they are.
    if (f < 0) return 0;
    const double mt = (x - IF->EngineIn.TrqOpt) * f;
    const double motor = mt < 0 ? 0.0 : std::min(mt, in(IF, m->MotorIdx).TrqMot_max);
    o.Trq_trg = motor;
    // The engine gets back what the motor cannot deliver. With x = 180, TrqOpt = 150 and f = 0.5
    // the motor share is 15 and the engine stays at 150; if the motor is limited to 10, the engine
    // takes 180 - 10 / 0.5 = 160.
    IF->EngineOut.Trq_trg = x - motor / f;
    return 0;
}

// ---- LoadShift ----

tSMLoadShift *SM_LoadShift_New(tInfo *inf, const char *prefix, const char *name, const tPTControlCfgIF *cfg,
                               int slot)
{
    auto *m = alloc<tSMLoadShift>(name);
    if (m == nullptr) return nullptr;
    const tKeys k = keys(inf, prefix, "LoadShift.");
    m->MotorIdx = slot;
    m->Level = slotLevel(cfg, slot);
    m->rotv_idle = cfg != nullptr ? cfg->Engine.rotv_idle : 0;
    m->Active = k.active();
    if (!m->Active) return m;
    const double soc = k.dbl("SOC_lim", 55), socR = k.dbl("SOC_lim_range", 10), trqR = k.dbl("Trq_lim_range", 4);
    // The signs are the reverse of Boost, because this mode charges: the defaults 55 and 10 let it
    // start at or below 50 and run until the SOC passes 60.
    m->SOC_lim_in = soc - socR / 2;
    m->SOC_lim_out = soc + socR / 2;
    m->Trq_lim_in = -trqR / 2;
    m->Trq_lim_out = trqR / 2;
    socWarn(k, cfg, m->Level, name, "LoadShift", m->SOC_lim_in, m->SOC_lim_out);
    return m;
}

int SM_LoadShift_Check(tSMLoadShift *m, const tPTControlIF *IF, int cur, double x, int inhibit)
{
    if (m == nullptr || !m->Active || inhibit) return 0;
    const bool own = cur == SMode_LoadShift;
    const double soc = slotSOC(IF, m->Level), opt = IF->EngineIn.TrqOpt;
    // The torque limit falls as the battery fills: at SOC 40 and TrqOpt 200 the base is 0.6 * 200
    // = 120, so the mode is entered up to 118 and held up to 122. Below idle speed, or with an
    // optimum of 0, it is refused.
    return soc <= (own ? m->SOC_lim_out : m->SOC_lim_in) && IF->EngineIn.rotv >= m->rotv_idle && opt != 0 &&
           x <= (1 - soc / 100) * opt + (own ? m->Trq_lim_out : m->Trq_lim_in);
}

int SM_LoadShift_Calc(tSMLoadShift *m, tPTControlIF *IF, double x, double b, int zeroMotor)
{
    if (!IF->EngineIn.Engine_on) return engineOff(IF, m->MotorIdx, true);
    const tPTCtrlMotorIn &mi = in(IF, m->MotorIdx);
    // l is the torque moved onto the motor, negative while it generates. TrqGen_max is the lower
    // bound and is itself negative: x = 60, TrqOpt = 150 and TrqGen_max = -50 give l = -50, so the
    // engine is asked for 110.
    double l = std::max(x - IF->EngineIn.TrqOpt, mi.TrqGen_max);
    const double w = IF->EngineIn.rotv, band = 10.4719755;
    // Fades the shift in linearly above idle, from 0 at rotv_idle to the full value at rotv_idle +
    // band, so that the extra load does not pull down an engine near idle. The inner max keeps the
    // factor from going negative below idle.
    if (w < m->rotv_idle + band) l *= (std::max(w, m->rotv_idle) - m->rotv_idle) / band;
    tPTCtrlMotorOut &o = out(IF, m->MotorIdx);
    if (zeroMotor) {
        o.Trq_trg = 0;
        return 0;
    }
    o.Trq_trg = b * l;
    IF->EngineOut.Trq_trg = x - l;
    return 0;
}

// ---- StartStop and Coasting ----

tSMStartStop *SM_StartStop_New(tInfo *inf, const char *prefix, const char *name, const tPTControlCfgIF *cfg,
                               int slot)
{
    auto *m = alloc<tSMStartStop>(name);
    if (m == nullptr) return nullptr;
    const tKeys k = keys(inf, prefix, "StartStop.");
    m->MotorIdx = slot;
    m->Level = slotLevel(cfg, slot);
    m->GBKind = cfg != nullptr ? cfg->Gearbox[0].GBKind : 0;
    // Not set, as opposed to 0, means that no gear has been seen in this mode yet.
    m->GearNo_last = PT_NotSetI;
    m->Active = k.active();
    if (!m->Active) return m;
    m->SetAfterDriven = static_cast<int>(k.dbl("SetAfterDriven", 0));
    // Speed limits are given in km/h and kept in m/s: the default 8 becomes about 2.22.
    m->v_lim = k.dbl("v_lim", 8) / 3.6;
    const double soc = k.dbl("SOC_lim", 25), socR = k.dbl("SOC_lim_range", 5);
    m->SOC_lim_in = soc + socR / 2;
    m->SOC_lim_out = soc - socR / 2;
    const double cl = k.dbl("Clutch_lim", 0.95), clR = k.dbl("Clutch_lim_range", 0);
    m->Clutch_lim_in = clamp01(cl - clR / 2);
    m->Clutch_lim_out = clamp01(cl + clR / 2);
    const double g = k.dbl("Gas_lim", 0.05), gR = k.dbl("Gas_lim_range", 0);
    m->Gas_lim_in = clamp01(g + gR / 2);
    m->Gas_lim_out = clamp01(g - gR / 2);
    const double br = k.dbl("Brake_lim", 0.075), brR = k.dbl("Brake_lim_range", 0.05);
    m->Brake_lim_in = clamp01(br + brR / 2);
    m->Brake_lim_out = clamp01(br - brR / 2);
    socWarn(k, cfg, m->Level, name, "StartStop", m->SOC_lim_in, m->SOC_lim_out);
    return m;
}

// Besides answering, this Check keeps state in Driven, GearBlock and GearNo_last, so it has to be
// called every cycle and not only when its answer matters. Speed above v_lim lifts the gear block
// even if the function then returns 0.
int SM_StartStop_Check(tSMStartStop *m, const tPTControlIF *IF, int cur)
{
    if (m == nullptr || !m->Active) return 0;
    const double v = IF->Velocity;
    const bool own = cur == SMode_StartStop;
    if (v > m->v_lim) m->GearBlock = 0;
    bool blocked = false;
    // With SetAfterDriven, the modes up to 4 clear Driven, and in modes 5 to 8 the car must have
    // exceeded v_lim once before the mode is allowed. Higher mode numbers leave Driven alone and
    // do not block.
    if (m->SetAfterDriven) {
        if (cur <= 4) {
            m->Driven = 0;
        } else if (cur <= 8) {
            if (m->Driven == 0 && v > m->v_lim)
                m->Driven = 1;
            else if (m->Driven == 0)
                blocked = true;
        }
    }
    const double soc = slotSOC(IF, m->Level);
    if (soc < (own ? m->SOC_lim_out : m->SOC_lim_in) || v > m->v_lim) return 0;
    const bool brakeLow = IF->Brake < (own ? m->Brake_lim_out : m->Brake_lim_in);
    if (m->GBKind == GBKind_Manual) {
        const int g = IF->GearNoTrg;
        // In neutral the clutch position does not count; it matters only while a gear is selected.
        const bool clutchLow = g != 0 && IF->Clutch < (own ? m->Clutch_lim_out : m->Clutch_lim_in);
        if (!own) {
            m->GearNo_last = PT_NotSetI;
        } else {
            // Selecting a gear out of neutral while the mode runs ends it, and GearBlock then
            // keeps it out until the speed exceeds v_lim. Outside the mode GearNo_last is reset,
            // so the first cycle inside cannot be taken for such a change.
            if (m->GearNo_last == 0 && g != 0) m->GearBlock = 1;
            m->GearNo_last = g;
        }
        if (brakeLow || clutchLow) return 0;
    } else {
        m->GearNo_last = PT_NotSetI;
        if (brakeLow) return 0;
    }
    return m->GearBlock == 0 && IF->Gas <= (own ? m->Gas_lim_out : m->Gas_lim_in) && !blocked;
}

tSMCoasting *SM_Coasting_New(tInfo *inf, const char *prefix, const char *name, const tPTControlCfgIF *cfg,
                             int slot)
{
    auto *m = alloc<tSMCoasting>(name);
    if (m == nullptr) return nullptr;
    const tKeys k = keys(inf, prefix, "Coasting.");
    m->MotorIdx = slot;
    m->Level = slotLevel(cfg, slot);
    m->Active = k.active();
    if (!m->Active) return m;
    // The error is logged but the module is still built and returned.
    if (cfg != nullptr && cfg->Gearbox[0].GBKind == GBKind_Manual)
        LogErrF(EC_Init, "Strategy mode Coasting only for an automatic gearbox.");
    m->EngineOn = m->EngineOn_eff = static_cast<int>(iGetIntOpt(inf, (k.Pre + "EngineOn").c_str(), 0));
    m->v_lim = k.dbl("v_lim", 80) / 3.6;
    const double soc = k.dbl("SOC_lim", 25), socR = k.dbl("SOC_lim_range", 5);
    m->SOC_lim_in = soc + socR / 2;
    m->SOC_lim_out = soc - socR / 2;
    const double g = k.dbl("Gas_lim", 0.01), gR = k.dbl("Gas_lim_range", 0);
    m->Gas_lim_in = clamp01(g + gR / 2);
    m->Gas_lim_out = clamp01(g - gR / 2);
    const double br = k.dbl("Brake_lim", 0.01), brR = k.dbl("Brake_lim_range", 0);
    m->Brake_lim_in = clamp01(br - brR / 2);
    m->Brake_lim_out = clamp01(br + brR / 2);
    socWarn(k, cfg, m->Level, name, "Coasting", m->SOC_lim_in, m->SOC_lim_out);
    return m;
}

// The lower speed bound of 1 keeps coasting apart from standstill. The upper one has no separate
// staying value, unlike the SOC and pedal limits.
int SM_Coasting_Check(tSMCoasting *m, const tPTControlIF *IF, int cur)
{
    if (m == nullptr || !m->Active) return 0;
    const bool own = cur == SMode_Coasting;
    const double v = IF->Velocity;
    return slotSOC(IF, m->Level) >= (own ? m->SOC_lim_out : m->SOC_lim_in) && v >= 1 && v <= m->v_lim &&
           IF->Gas <= (own ? m->Gas_lim_out : m->Gas_lim_in) && IF->Brake <= (own ? m->Brake_lim_out : m->Brake_lim_in);
}

int SM_EngDrive_Calc(tPTControlIF *IF, double x)
{
    if (!IF->EngineIn.Engine_on) return engineOff(IF, -1, false);
    // The upper bound is raised to at least TrqDrag because std::clamp is undefined when its
    // bounds are crossed, for instance if TrqFull lies below TrqDrag. The other clamps with a
    // nested max do this for the same reason.
    IF->EngineOut.Trq_trg = std::clamp(x, IF->EngineIn.TrqDrag, std::max(IF->EngineIn.TrqDrag, IF->EngineIn.TrqFull));
    return 0;
}

// ---- engine start/stop ----

tSMEngStartStop *SM_EngStartStop_New(tInfo *inf, const char *prefix, const char *name, const tPTControlCfgIF *,
                                     int slot)
{
    auto *m = alloc<tSMEngStartStop>(name);
    if (m == nullptr) return nullptr;
    // This module has no Active switch. Its slot also selects the stop procedure: a negative one
    // uses the ISG to brake the engine, see SM_EngStop_Calc.
    m->MotorIdx = slot;
    const tKeys s = keys(inf, prefix, "EngStart."), p = keys(inf, prefix, "EngStop.");
    m->S.EngStart.tObsv = s.time("tObsv", 0.2);
    m->Clutch_close_grad = s.dbl("Clutch_close_grad", 10);
    m->Clutch_open_grad = s.dbl("Clutch_open_grad", 10);
    m->GBClutch_open_grad = s.dbl("GBClutch_open_grad", 2);
    m->S.EngStop.tObsv = p.time("tObsv", 1);
    m->P_ISG = p.dbl("P_ISG", 1);
    return m;
}

void SM_EngStartStop_Reset(tSMEngStartStop *m)
{
    m->S.State = 0;
    m->S.Timer = 0;
}

namespace {
// Adds up dt until tObsv is reached, then answers 1 once and clears State and Timer, which readies
// the module for the next sequence. A tObsv of 0 is met on the first call. Start and stop share
// this one timer, so a sequence that is broken off needs SM_EngStartStop_Reset.
int observe(tSMEngStartStop *m, double tObsv, double dt)
{
    m->S.Timer += dt;
    if (m->S.Timer >= tObsv) {
        SM_EngStartStop_Reset(m);
        return 1;
    }
    return 0;
}
} // namespace

int SM_EngStart_Observe(tSMEngStartStop *m, double dt)
{
    return observe(m, m->S.EngStart.tObsv, dt);
}
int SM_EngStop_Observe(tSMEngStartStop *m, double dt)
{
    return observe(m, m->S.EngStop.tObsv, dt);
}

// Cranks with full motor load and no torque target until the engine reports that it runs. Then the
// idle control is switched on, and both machines go from load to torque control at 0. Returns 1 in
// that cycle.
int SM_EngStart_Calc(tSMEngStartStop *m, tPTControlIF *IF)
{
    tPTCtrlMotorOut &o = out(IF, m->MotorIdx);
    o.Load = 1;
    o.Trq_trg = NS;
    if (!IF->EngineIn.Engine_on) return 0;
    IF->EngineOut.set_ISC = 1;
    IF->EngineOut.Load = o.Load = NS;
    IF->EngineOut.Trq_trg = o.Trq_trg = 0;
    m->S.State = 0;
    return 1;
}

int SM_EngStop_Calc(tSMEngStartStop *m, tPTControlIF *IF)
{
    auto stopEngine = [IF]() {
        IF->EngineOut.set_ISC = 0;
        IF->EngineOut.rotv_trg = NS;
        IF->EngineOut.Load = 0;
        IF->EngineOut.Trq_trg = NS;
    };
    // With a motor slot the engine is only released. The result stays 1 on every further call
    // while State is 1, until the stop observation or a reset clears it.
    if (m->MotorIdx >= 0) {
        if (m->S.State == 0) {
            stopEngine();
            m->S.State = 1;
            return 1;
        }
        return m->S.State == 1 ? 1 : 0;
    }
    if (m->S.State == 0) {
        stopEngine();
        m->S.State = 1;
    }
    if (m->S.State != 1) return 0;
    const double w = IF->EngineIn.rotv;
    // Proportional braking towards zero speed: w = 20 with P_ISG = 1 asks for -20, and if
    // TrqGen_max is -15 the ISG gives -15.
    const double t = std::clamp(-w * m->P_ISG, IF->ISGIn.TrqGen_max, std::max(IF->ISGIn.TrqGen_max, IF->ISGIn.TrqMot_max));
    if (w >= 1.04719755) {
        IF->ISGOut.Trq_trg = t;
        return 0;
    }
    // The engine is nearly at rest, so the ISG is released. State returns to 0 here, which means
    // that a further call would begin a new stop.
    IF->ISGOut.Load = 0;
    IF->ISGOut.Trq_trg = NS;
    m->S.State = 0;
    return 1;
}

// ---- engine synchronisation ----

tSMEngSync *SM_EngSync_New(tInfo *inf, const char *prefix, const char *name, const tPTControlCfgIF *cfg,
                           int slot)
{
    auto *m = alloc<tSMEngSync>(name);
    if (m == nullptr) return nullptr;
    const tKeys k = keys(inf, prefix, "EngSync.");
    m->MotorIdx = slot;
    m->Grad_Clutch = k.dbl("Grad_Clutch", 10);
    m->Grad_EngTrq = k.dbl("Grad_EngTrq", 500);
    // Read in rpm and kept in rad/s, like the speeds it is compared with.
    m->RotvSync_tol = k.dbl("RotvSync_tol", 10) * PT_Rpm2Rad;
    m->rotv_idle = cfg != nullptr ? cfg->Engine.rotv_idle : 0;
    m->EngTrq_ramp = NS;
    return m;
}

// Three states run in order: 0 brings the engine to the target speed, 1 closes the clutch, 2 moves
// the torque from the motor to the engine. Returns 1 only in the cycle that completes the
// handover, and State is then 0 again. Variants 0 and 3 leave the motor's torque target alone
// until state 2.
int SM_EngSync_Calc(tSMEngSync *m, tPTControlIF *IF, double x, double b, int variant, double dt)
{
    const tPTCtrlMotorIn &mi = in(IF, m->MotorIdx);
    tPTCtrlMotorOut &o = out(IF, m->MotorIdx);
    const double wr = variant >= 2 ? IF->GearboxIn[0].Clutch.rotv_out : mi.rotv;
    auto T = [&](double y) { return std::clamp(y, mi.TrqGen_max, std::max(mi.TrqGen_max, mi.TrqMot_max)); };
    const bool conv = IF->CfgIF != nullptr && IF->CfgIF->Gearbox[0].ClKind == ClKind_Converter;
    // A reference to the output itself, so state 1 integrates directly in IF. This needs the value
    // to survive between cycles; if it were set to NS each time, the ramp would restart at 1.
    double &pos = variant == 1 ? IF->ClutchOut[0].Pos : conv ? IF->GearboxOut[0].Clutch_dis.Pos : IF->GearboxOut[0].Clutch.Pos;
    switch (m->State) {
    case 0: {
        IF->EngineOut.Trq_trg = NS;
        IF->EngineOut.rotv_trg = std::max(wr, m->rotv_idle);
        if (variant == 1 || variant == 2) o.Trq_trg = T(x * b);
        const double we = IF->EngineIn.rotv;
        // There is no upper speed limit, so an engine that turns too fast counts as synchronised.
        // Except in variant 2, a target shaft slower than idle passes at once, since the engine is
        // not asked to go below rotv_idle and the clutch must slip anyway.
        const bool synced = variant == 2 ? we >= wr - m->RotvSync_tol : we > wr - m->RotvSync_tol || m->rotv_idle > wr;
        if (synced) m->State = 1;
        return 0;
    }
    case 1:
        // Position 1 is open and 0 closed. With the default gradient of 10 and dt = 0.01 the
        // position falls by 0.1 per cycle and closes in about 0.1 s.
        if (pos == NS) pos = 1;
        pos -= m->Grad_Clutch * dt;
        IF->EngineOut.rotv_trg = std::max(wr, m->rotv_idle);
        IF->EngineOut.Trq_trg = NS;
        if (variant == 1 || variant == 2) o.Trq_trg = T(x * b);
        if (pos <= 0) {
            if (variant == 1 || variant == 3) IF->ClutchOut[0].Pos = 0;
            IF->GearboxOut[0].Clutch.Pos = IF->GearboxOut[0].Clutch_dis.Pos = NS;
            IF->EngineOut.rotv_trg = NS;
            // The ramp starts from the torque the engine really delivers, so that there is no step
            // when speed control ends.
            m->EngTrq_ramp = IF->EngineOut.Trq_trg = IF->EngineIn.Trq;
            m->State = 2;
        }
        return 0;
    case 2:
        m->EngTrq_ramp += m->Grad_EngTrq * dt;
        IF->EngineOut.Trq_trg = m->EngTrq_ramp;
        // The motor supplies what the engine does not yet give, so the sum follows x during the
        // handover. From 20 up to x = 120 at 500 per second this takes 0.2 s.
        if (variant >= 1) o.Trq_trg = T((x - m->EngTrq_ramp) * b);
        // Full torque also ends the ramp, because a request above it would otherwise never be
        // reached. A TrqFull of 0 is taken as unknown and ignored.
        if ((IF->EngineIn.TrqFull != 0 && m->EngTrq_ramp >= IF->EngineIn.TrqFull) || m->EngTrq_ramp >= x) {
            m->EngTrq_ramp = NS;
            IF->EngineOut.Trq_trg = x;
            o.Load = 0;
            o.Trq_trg = NS;
            m->State = 0;
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

// Breaks off a synchronisation and gives the engine torque t. EngTrq_ramp needs no clearing, as
// state 1 sets it again before state 2 uses it. ClutchOut[0] is not changed.
void ResetEngSync(tPTControlIF *IF, tSMEngSync *m, double t)
{
    IF->GearboxOut[0].Clutch.Pos = IF->GearboxOut[0].Clutch_dis.Pos = NS;
    IF->EngineOut.rotv_trg = NS;
    IF->EngineOut.Trq_trg = t;
    m->State = 0;
}

// ---- regenerative braking, regenerative drag, electric drive ----

tSMRegBrake *SM_RegBrake_New(tInfo *inf, const char *prefix, const char *name, const tPTControlCfgIF *cfg,
                             int slot)
{
    auto *m = alloc<tSMRegBrake>(name);
    if (m == nullptr) return nullptr;
    const tKeys k = keys(inf, prefix, "RegBrake.");
    m->MotorIdx = slot;
    m->nWheels = cfg != nullptr ? cfg->nWheels : 0;
    m->Level = slotLevel(cfg, slot);
    m->Active = k.active();
    if (!m->Active) return m;
    const double soc = k.dbl("SOC_lim", 75), socR = k.dbl("SOC_lim_range", 5);
    // Braking charges the battery, so entering needs the lower SOC: the defaults 75 and 5 give
    // 72.5 to enter and 77.5 to stay.
    m->SOC_lim_in = soc - socR / 2;
    m->SOC_lim_out = soc + socR / 2;
    m->v_lim = k.dbl("v_lim", 2) / 3.6;
    m->Trq_RegBrake_lim = k.dbl("Trq_RegBrake_lim", 2);
    socWarn(k, cfg, m->Level, name, "RegBrake", m->SOC_lim_in, m->SOC_lim_out);
    return m;
}

int SM_RegBrake_Check(tSMRegBrake *m, const tPTControlIF *IF, int cur, double x, int inhibit)
{
    if (m == nullptr || !m->Active) return 0;
    // Allowed is a second result besides the return value: it drops to 0 only for too high an SOC
    // or too low a speed. An inhibit or a positive x refuses the mode but leaves Allowed at 1, so
    // the order of these tests matters.
    m->Allowed = 1;
    if (inhibit) return 0;
    if (slotSOC(IF, m->Level) > (cur == SMode_RegBrake ? m->SOC_lim_out : m->SOC_lim_in)) {
        m->Allowed = 0;
        return 0;
    }
    if (x > 0) return 0;
    if (IF->Velocity < m->v_lim) {
        m->Allowed = 0;
        return 0;
    }
    const int n = std::min(m->nWheels, static_cast<int>(PT_nWheelMax));
    for (int w = 0; w < n; w++)
        if (IF->WheelIn[w].Trq_BrakeReg_trg > m->Trq_RegBrake_lim) return 1;
    return 0;
}

void SM_RegBrake_Calc(tSMRegBrake *m, tPTControlIF *IF, const tWheelRatioTable *r, double x, double d,
                      int addDrag, int zeroMotor)
{
    tPTCtrlMotorOut &o = out(IF, m->MotorIdx);
    if (zeroMotor) {
        o.Trq_trg = 0;
        return;
    }
    // The motor brakes by the wheel that asks least per ratio: no wheel gets more than it asked.
    const double *eff = r->Slot[m->MotorIdx + 1] + PT_nWheelMax;
    double cmin = -1;
    const int n = std::min(m->nWheels, static_cast<int>(PT_nWheelMax));
    for (int w = 0; w < n; w++) {
        // A ratio of 0 means the motor does not act on this wheel; skipping it also avoids a
        // division by zero.
        if (eff[w] == 0) continue;
        // Wheel requests of 300 and 200 at a ratio of 4 give 75 and 50, so the motor brakes with
        // 50 and neither wheel gets more than 200. One driven wheel that asks for 0 brings the
        // whole motor torque to 0.
        const double c = std::fabs(IF->WheelIn[w].Trq_BrakeReg_trg / eff[w]);
        if (cmin < 0 || c < cmin) cmin = c;
    }
    if (cmin < 0) cmin = 0;
    const double rotv = in(IF, m->MotorIdx).rotv;
    // The torque opposes the direction of rotation, so the sign turns when the motor runs
    // backwards. The limit below is symmetric for the same reason.
    double f = rotv >= 0 ? -cmin : cmin;
    if (addDrag && x < 0) f += rotv >= 0 ? -std::fabs(d) : std::fabs(d);
    const double g = std::fabs(in(IF, m->MotorIdx).TrqGen_max);
    o.Trq_trg = std::clamp(f, -g, g);
    // With addDrag the motor takes over the drag share d, and the engine target is left untouched.
    if (!addDrag)
        IF->EngineOut.Trq_trg = std::clamp(x, IF->EngineIn.TrqDrag, std::max(IF->EngineIn.TrqDrag, IF->EngineIn.TrqFull));
}

tSMRegDrag *SM_RegDrag_New(tInfo *inf, const char *prefix, const char *name, const tPTControlCfgIF *cfg,
                           int slot)
{
    auto *m = alloc<tSMRegDrag>(name);
    if (m == nullptr) return nullptr;
    const tKeys k = keys(inf, prefix, "RegDrag.");
    m->MotorIdx = slot;
    m->Level = slotLevel(cfg, slot);
    m->Active = k.active();
    if (!m->Active) return m;
    m->v_lim = k.dbl("v_lim", 5) / 3.6;
    // The sign in the file does not matter; the Check compares x with the negative of this value.
    m->Trq_RegDrag_lim = std::fabs(k.dbl("Trq_RegDrag_lim", 2));
    const double soc = k.dbl("SOC_lim", 75), socR = k.dbl("SOC_lim_range", 5);
    m->SOC_lim_in = soc - socR / 2;
    m->SOC_lim_out = soc + socR / 2;
    socWarn(k, cfg, m->Level, name, "RegDrag", m->SOC_lim_in, m->SOC_lim_out);
    return m;
}

int SM_RegDrag_Check(tSMRegDrag *m, const tPTControlIF *IF, int cur, double x, int inhibit)
{
    if (m == nullptr || !m->Active || inhibit) return 0;
    const double soc = slotSOC(IF, m->Level), v = IF->Velocity;
    // Once running, the mode holds down to standstill and for any x that is not positive. Entering
    // needs v_lim and, by default, x below -2, which keeps small fluctuations around 0 from
    // starting it.
    if (cur == SMode_RegDrag) return soc <= m->SOC_lim_out && v >= 0 && x <= 0;
    return soc <= m->SOC_lim_in && v >= m->v_lim && x < -m->Trq_RegDrag_lim;
}

void SM_RegDrag_Calc(tSMRegDrag *m, tPTControlIF *IF, double x, int zeroMotor)
{
    const double g = std::fabs(in(IF, m->MotorIdx).TrqGen_max);
    out(IF, m->MotorIdx).Trq_trg = zeroMotor ? 0.0 : std::clamp(x, -g, g);
}

tSMElecDrive *SM_ElecDrive_New(tInfo *inf, const char *prefix, const char *name, const tPTControlCfgIF *cfg,
                               int slot)
{
    auto *m = alloc<tSMElecDrive>(name);
    if (m == nullptr) return nullptr;
    const tKeys k = keys(inf, prefix, "ElecDrive.");
    m->MotorIdx = slot;
    m->Level = slotLevel(cfg, slot);
    m->Active = k.active();
    if (!m->Active) return m;
    const double v = k.dbl("v_lim", 50), vR = k.dbl("v_lim_range", 5);
    m->v_lim_in = (v - vR / 2) / 3.6;
    m->v_lim_out = (v + vR / 2) / 3.6;
    // The torque factors are given in percent of TrqMot_max and kept as fractions from 0 to 1.
    m->TrqFac_lim_in = clamp01(k.dbl("TrqFac_lim_in", 100) / 100);
    m->TrqFac_lim_out = clamp01(k.dbl("TrqFac_lim_out", 90) / 100);
    const double soc = k.dbl("SOC_lim", 40), socR = k.dbl("SOC_lim_range", 5);
    m->SOC_lim_in = soc + socR / 2;
    m->SOC_lim_out = soc - socR / 2;
    socWarn(k, cfg, m->Level, name, "ElecDrive", m->SOC_lim_in, m->SOC_lim_out);
    return m;
}

int SM_ElecDrive_Check(tSMElecDrive *m, const tPTControlIF *IF, int cur, double x, int inhibit)
{
    if (m == nullptr || !m->Active || inhibit) return 0;
    const bool own = cur == SMode_ElecDrive;
    return slotSOC(IF, m->Level) >= (own ? m->SOC_lim_out : m->SOC_lim_in) &&
           IF->Velocity <= (own ? m->v_lim_out : m->v_lim_in) &&
           std::fabs(x) <= (own ? m->TrqFac_lim_out : m->TrqFac_lim_in) * in(IF, m->MotorIdx).TrqMot_max;
}

void SM_ElecDrive_Calc(tSMElecDrive *m, tPTControlIF *IF, double x, double s, int zeroMotor)
{
    tPTCtrlMotorOut &o = out(IF, m->MotorIdx);
    if (zeroMotor) {
        o.Trq_trg = 0;
        return;
    }
    // On this path the motor follows x in either direction within its motoring limit. Load is set
    // to NS to clear a 0 left by an earlier release; for negative s the motor is released instead.
    if (s >= 0) {
        const double lim = in(IF, m->MotorIdx).TrqMot_max;
        o.Trq_trg = std::clamp(x, -std::fabs(lim), std::fabs(lim));
        o.Load = o.rotv_trg = NS;
    } else {
        o.Load = 0;
        o.Trq_trg = o.rotv_trg = NS;
    }
}

// ---- motor decoupling ----

tMotorDecoupling *MotorDecoupling_New(tInfo *inf, const char *prefix, const char *name)
{
    auto *m = alloc<tMotorDecoupling>(name);
    if (m == nullptr) return nullptr;
    const tKeys k = keys(inf, prefix, "MotorDecpl.");
    m->Active = static_cast<int>(iGetIntOpt(inf, (k.Pre + "Active").c_str(), 1));
    if (!m->Active) return m;
    const double v = k.dbl("v_lim", 115), vR = k.dbl("v_lim_range", 10);
    // The defaults 115 and 10 open above 120 km/h and close below 110 km/h.
    m->v_lim_open = (v + vR / 2) / 3.6;
    m->v_lim_close = (v - vR / 2) / 3.6;
    m->ClGrad_Open = k.dbl("ClGrad_Open", 100);
    m->ClGrad_Close = k.dbl("ClGrad_Close", 10);
    m->rotvSync_tolerance_band = k.dbl("rotvSync_tolerance_band", 10);
    m->TimePrepareOpen = k.dbl("TimePrepareOpen", 0.05);
    m->DeadTime = k.dbl("DeadTime", 0.1);
    return m;
}

// Returns the clutch position, 0 coupled and 1 open. The phases run 0 coupled, 3 preparing, 2
// opening, 1 open, 4 matching speed, 5 closing, then 0 again. The ramps add to p, so the caller
// must pass in the position returned last.
double P3MotorDecoupling_Calc(tMotorDecoupling *m, double v, double p, tPTControlIF *IF, int slot, double dt)
{
    if (!m->Active) return 0; // switched off: the motor stays coupled
    // With Phase_trg_SetManual the target set from outside stays in force. The automatic choice is
    // made only in the two resting phases, so a started transition is carried through.
    if (!m->Phase_trg_SetManual) {
        if (m->Phase == 0)
            m->Phase_trg = v > m->v_lim_open ? 1 : 0;
        else if (m->Phase == 1)
            m->Phase_trg = v < m->v_lim_close ? 0 : 1;
    }
    // Counts only while target and phase differ, so the wish to change must last longer than
    // DeadTime; a brief crossing of the speed limit sets it back to 0.
    m->DeadTimer = m->Phase_trg == m->Phase ? 0 : m->DeadTimer + dt;
    tPTCtrlMotorOut &o = out(IF, slot);
    auto release = [&o]() {
        o.Load = 0;
        o.Trq_trg = o.rotv_trg = NS;
    };
    switch (m->Phase) {
    case 0:
        if (m->Phase_trg != 0 && m->DeadTimer > m->DeadTime) {
            m->Phase = 3;
            return p;
        }
        return 0;
    case 1:
        if (m->Phase_trg == 1) return 1;
        if (m->DeadTimer > m->DeadTime) {
            m->Phase = 4;
            return p;
        }
        return 1;
    case 3:
        // The motor is released before the clutch moves, so that it opens without torque. The
        // returned 0.01 is the starting position for the ramp in phase 2.
        release();
        m->PrepTimer += dt;
        if (m->PrepTimer >= m->TimePrepareOpen) {
            m->PrepTimer = 0;
            m->Phase = 2;
        }
        return 0.01;
    case 2: {
        // From 0.01 with a gradient of 100 and dt = 0.001 the position grows by 0.1 per cycle and
        // reaches the open end in the tenth.
        const double y = p + m->ClGrad_Open * dt;
        release();
        if (y >= 1) {
            m->Phase = m->Phase_trg = 1;
            return 1;
        }
        return y;
    }
    case 4: {
        const double wr = IF->GearboxIn[0].rotv_out;
        o.rotv_trg = wr;
        // The position is held at p until the motor speed is within the band around the gearbox
        // output speed; only then is the speed target dropped and closing begun, which limits the
        // jolt.
        if (std::fabs(in(IF, slot).rotv - wr) <= m->rotvSync_tolerance_band) {
            o.rotv_trg = NS;
            m->Phase = 5;
        }
        return p;
    }
    case 5: {
        const double y = p - m->ClGrad_Close * dt;
        if (y <= 0) {
            // Phase and target are set together, so the dead timer starts from 0 in the next
            // cycle.
            m->Phase = m->Phase_trg = 0;
            return 0;
        }
        return y > 1 ? 1 : y;
    }
    default:
        return p;
    }
}

// Each module is owned by whoever called its New function and is released by the matching Delete.
// Null is accepted, since delete ignores it, so the result of a failed New can be passed on.
void SM_Boost_Delete(tSMBoost *m)
{
    delete m;
}
void SM_Assist_Delete(tSMAssist *m)
{
    delete m;
}
void SM_LoadShift_Delete(tSMLoadShift *m)
{
    delete m;
}
void SM_StartStop_Delete(tSMStartStop *m)
{
    delete m;
}
void SM_Coasting_Delete(tSMCoasting *m)
{
    delete m;
}
void SM_EngStartStop_Delete(tSMEngStartStop *m)
{
    delete m;
}
void SM_EngSync_Delete(tSMEngSync *m)
{
    delete m;
}
void SM_RegBrake_Delete(tSMRegBrake *m)
{
    delete m;
}
void SM_RegDrag_Delete(tSMRegDrag *m)
{
    delete m;
}
void SM_ElecDrive_Delete(tSMElecDrive *m)
{
    delete m;
}
void MotorDecoupling_Delete(tMotorDecoupling *m)
{
    delete m;
}
