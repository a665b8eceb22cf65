// Hydraulic brake control units of model class 51: "HydBasic" blends regenerative and friction
// braking (regeneration targets, inlet and outlet valve commands following the static brake
// characteristic) and drives the integrated power brake's pressure target; "HydHIL" leaves the
// interface to whoever writes it from outside. Cycle thread; Calc allocates nothing.
#include "vehicle/brake/HydBrake.h"

#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/num/ObjectId.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "vehicle/brake/Brake_Internal.h"
#include "vehicle/records/TireNo.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {


// State of one "HydBasic" unit. hydBasic_New fixes the mode, parameters and array sizes, and
// hydBasic_Calc then updates only the array contents and the last target. The vectors must not be
// resized after hydBasic_DeclQuants has published their addresses. The maps are borrowed from the
// hydraulic system's instance, so that system has to be created first and must outlive the steps
// of this unit.
struct tHydBasic {
    int nWheels; // 0 while the unit runs without blending
    int Mode;
    int VehicleClassId, VhclNo;
    std::vector<double> regCover, desiredTrq, dTrq, dTrqSum; // per wheel (blending modes only)
    double Ratio = 0.5, Margin = 10.0, TrqCtrl_p = 0.01, TrqCtrl_i = 0.01;
    tLinMap *Trq_stat[12];
    tLinMap *Ped2pMC; // only with the integrated power brake
    double pTrgLast;
};

int BrakeCU_HydHIL; // handle of every "HydHIL" unit: owns nothing

void *hydBasic_New(tInfo *inf, tHydBrakeCfgIF *cfg, const char *)
{
    if (cfg->BrakeKind != BrakeKind_Hyd) {
        LogErrF(EC_Init, "%s: Wrong Brake kind '%d', '%s' can only be used with 'HydBrake'",
                "Brake.Control", cfg->BrakeKind, "HydBasic");
        return nullptr;
    }
    // The empty braces zero the members without a default, so nWheels is 0 and the map pointers
    // are null until they are set below.
    auto *s = new (std::nothrow) tHydBasic{};
    if (s == nullptr) return nullptr;
    s->VehicleClassId = cfg->VehicleClassId;
    s->VhclNo = cfg->VhclNo;
    s->Mode = brake_ControlMode(inf);
    if (s->Mode < 0) {
        delete s;
        return nullptr;
    }
    if (s->Mode != BrakeCtrl_NoRegeneration) {
        // Limited to 12, the size of the Trq_stat arrays here and in the configuration.
        const int n = std::clamp(cfg->nWheels, 0, 12);
        for (int i = 0; i < n; i++) {
            // Blending needs the static torque of each wheel as its target, so one missing map
            // switches it off for the whole unit. This is a warning and not a failed creation.
            // Entries copied before the gap stay unused because nWheels is 0.
            if (cfg->Trq_stat[i] == nullptr) {
                LogWarnF(EC_Init,
                         "%s %s: Brake static torque map of wheel %d is not defined; controller "
                         "is set to No Regeneration",
                         "Brake.Control", "HydBasic", i);
                s->Mode = BrakeCtrl_NoRegeneration;
                s->nWheels = 0;
                return s;
            }
            s->Trq_stat[i] = cfg->Trq_stat[i];
        }
        s->nWheels = n;
        s->regCover.assign(n, 0.0);
        s->desiredTrq.assign(n, 0.0);
        s->dTrq.assign(n, 0.0);
        s->dTrqSum.assign(n, 0.0);
        s->Ratio = brake_DblOpt(inf, "Brake.Control.Ratio", 0.5);
        s->Margin = brake_DblOpt(inf, "Brake.Control.Margin", 10.0);
        s->TrqCtrl_p = brake_DblOpt(inf, "Brake.Control.TrqCtrl.p", 0.01);
        s->TrqCtrl_i = brake_DblOpt(inf, "Brake.Control.TrqCtrl.i", 0.01);
        // Serial mode asks regeneration for the full desired torque first, so it overrides any
        // ratio read from the file.
        if (s->Mode == BrakeCtrl_Serial) s->Ratio = 1.0;
    }
    if (cfg->SysKind == HydSysKind_HydIPB) {
        s->Ped2pMC = cfg->Ped2pMC;
        // Without this map there is no pressure target to follow. Disabled makes hydBasic_Calc
        // return before it writes to the interface, in the blending modes too.
        if (s->Ped2pMC == nullptr) {
            LogWarnF(EC_Init,
                     "%s %s: Brake static master cylinder pressure map is not defined; "
                     "controller is disabled",
                     "Brake.Control", "HydBasic");
            s->Mode = BrakeCtrl_Disabled;
        }
    }
    return s;
}

// The integrated power brake's pressure target and its valves.
void pressureStep(tHydBasic *s, tHydBrakeCU_IF *cu)
{
    // No map means no target: pressure and valve commands keep the values they had.
    if (s->Ped2pMC == nullptr) return;
    s->pTrgLast = cu->p_trg = LMEval(s->Ped2pMC, cu->Pedal);
    // These five valves switch together, fully on from a pedal value of 1e-6 and off below it.
    for (int k = 8; k <= 12; k++) cu->Valve[k] = cu->Pedal >= 1e-6 ? 1.0 : 0.0;
}

int hydBasic_Calc(void *h, tHydBrakeCU_IF *cu, double dt)
{
    auto *s = static_cast<tHydBasic *>(h);
    // Outside the simulate state the interface and the controller sums stay untouched, so no
    // control error builds up before the run.
    if (s == nullptr || SimCore.State != SCState_Simulate || s->Mode == BrakeCtrl_Disabled) return 0;
    const bool ipb = cu->CfgIF != nullptr && cu->CfgIF->SysKind == HydSysKind_HydIPB;
    if (s->Mode == BrakeCtrl_NoRegeneration) {
        if (ipb) pressureStep(s, cu);
        return 0;
    }
    // The unit's own parameters and arrays in locals: the interface's stores do not touch them.
    const int nWheels = s->nWheels;
    const bool serial = s->Mode == BrakeCtrl_Serial;
    const double ratio = s->Ratio, margin = s->Margin, kp = s->TrqCtrl_p, ki = s->TrqCtrl_i;
    const double pedal = cu->Pedal;
    double *const desiredTrq = s->desiredTrq.data(), *const dTrq = s->dTrq.data();
    double *const dTrqSum = s->dTrqSum.data(), *const regCover = s->regCover.data();
    int nOpen = 0; // wheels whose torque is too high: the pump returns the fluid
    for (int i = 0; i < nWheels; i++) {
        // Torque acting now: the regenerative part plus the friction part from the wheel brake.
        const double act = cu->Trq_Reg[i] + cu->Trq_WB[i];
        const double desired = desiredTrq[i] = LMEval(s->Trq_stat[i], pedal);
        // Regeneration gets its share of the desired torque, capped by what it can deliver. With
        // ratio 0.5 and 800 Nm desired the share is 400 Nm; a maximum of 300 Nm limits the target
        // to 300.
        cu->Trq_Reg_trg[i] = std::min(cu->Trq_Reg_max[i], ratio * desired);
        double d = desired - act;
        const bool released = pedal <= 1e-6 && cu->Trq_WB[i] < 1e-6;
        // In serial mode the friction brake stays out while regeneration alone comes within margin
        // of the desired torque. With margin 10, 800 Nm desired and 795 Nm regenerated leave a gap
        // of 5, which is accepted. Friction torque must already be gone, otherwise the controller
        // still has to release it.
        const bool regCovers = serial && desired - cu->Trq_Reg[i] < margin && cu->Trq_WB[i] < 1e-6;
        if (released || regCovers) {
            d = 0.0;
            // Clearing the sum along with the error gives u = 0, so both valves hold and an old
            // error cannot act on the next braking.
            dTrqSum[i] = 0.0;
        }
        dTrq[i] = d;
        // PI law on the torque error. The sum holds the errors of earlier steps only, since the
        // current one is added afterwards, and dt scales it here. With both gains 0.01, d = 50 Nm
        // and an empty sum, u is 0.5.
        const double u = kp * d + ki * dTrqSum[i] * dt;
        dTrqSum[i] += d;
        double &in = cu->Valve[i];
        double &out = cu->Valve[i + 4];
        // A positive u builds pressure: the inlet command falls from 1 (closed) towards 0 (open)
        // while the outlet stays shut. u = 0.5 gives inlet 0.5 and outlet 0. Otherwise the inlet
        // closes and the outlet opens by the amount of -u, up to 1: u = -0.3 gives inlet 1 and
        // outlet 0.3. At u = 0 both are shut and the pressure is held.
        if (u > 0) {
            in = u <= 1 ? 1 - u : 0.0;
            out = 0.0;
        } else {
            in = 1.0;
            out = u < -1 ? 1.0 : -u;
        }
        if (ipb) {
            // The result depends on the pedal alone, so repeating it for each wheel gives the same
            // values.
            pressureStep(s, cu);
        } else {
            // nOpen adds up over the wheels, so the value left after the last one decides: a
            // single wheel with negative u keeps the pump on, even if later wheels build pressure.
            if (u < 0) nOpen++;
            cu->PumpCtrl = nOpen != 0 ? 1.0 : 0.0;
        }
        // Share of the acting torque that regeneration supplies, for example 300 of 400 Nm gives
        // 0.75. The threshold avoids dividing by zero and reports 0 when no braking torque acts.
        regCover[i] = act > 1e-6 ? std::clamp(cu->Trq_Reg[i] / act, 0.0, 1.0) : 0.0;
    }
    return 0;
}

// Accepts null. The characteristic maps are not freed, because they belong to the hydraulic
// system's instance.
void hydBasic_Delete(void *h)
{
    auto *s = static_cast<tHydBasic *>(h);
    if (s == nullptr) return;
    // The dictionary keeps the blending quantities: they must not point into the freed buffers.
    brake_UndefBlendQuants(static_cast<int>(s->regCover.size()), s->regCover.data(),
                           s->desiredTrq.data(), s->dTrq.data());
    delete s;
}

void hydBasic_DeclQuants(void *h)
{
    auto *s = static_cast<tHydBasic *>(h);
    // Without blending the arrays are empty, so there are no elements to publish.
    if (s == nullptr || s->Mode == BrakeCtrl_NoRegeneration || s->nWheels == 0) return;
    const std::string pre =
        brake_QuantPrefix(s->VehicleClassId > VhclClass_Truck, s->VhclNo, "Brake.Hyd.CU.Basic.");
    brake_DeclBlendQuants(pre, s->VehicleClassId, s->nWheels, s->regCover.data(),
                          s->desiredTrq.data(), s->dTrq.data());
}

void *hydHIL_New(tInfo *, tHydBrakeCfgIF *cfg, const char *)
{
    // A null handle would count as a failed creation, so the address of a static object serves as
    // handle. It is shared by all units, which works because they keep no state.
    if (cfg->BrakeKind == BrakeKind_Hyd) return &BrakeCU_HydHIL;
    LogErrF(EC_Init, "%s: Wrong Brake kind '%d', '%s' can only be used with 'HydBrake'",
            "Brake.Control", cfg->BrakeKind, "HydHIL");
    return nullptr;
}

// Computes nothing: the interface is written from outside.
int hydHIL_Calc(void *, tHydBrakeCU_IF *, double)
{
    return 0;
}

// Empty because the handle points to a static object, which must not be freed.
void hydHIL_Delete(void *) {}

} // namespace

int BrakeHydCU_Register_HydBasic(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(hydBasic_New);
    d.Calc = Model_Op(hydBasic_Calc);
    d.Delete = Model_Op(hydBasic_Delete);
    d.DeclQuants = hydBasic_DeclQuants;
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return brake_RegisterOnce(ModelClass_HydBrakeControl, "HydBasic", &d, 0);
}

int BrakeHydCU_Register_HydHIL(void)
{
    // DeclQuants stays null from the empty braces: this unit has no quantities of its own to
    // declare.
    tModelClassDesc d{};
    d.New = Model_Op(hydHIL_New);
    d.Calc = Model_Op(hydHIL_Calc);
    d.Delete = Model_Op(hydHIL_Delete);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return brake_RegisterOnce(ModelClass_HydBrakeControl, "HydHIL", &d, 0);
}
