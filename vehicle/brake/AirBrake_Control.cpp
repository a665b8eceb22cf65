// The air brake control unit "AirBasic" of model class 53: blends regenerative and friction
// braking (regeneration targets per wheel) and turns the remaining torque demand into foot-valve
// pressure targets of a front and a rear circuit, which it reaches by commanding the foot
// valve's inlets and outlets; without blending it leaves the foot valve to the pedal. Cycle
// thread; Calc allocates nothing.
#include "vehicle/brake/AirBrake.h"

#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/num/ObjectId.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "vehicle/brake/Brake_Internal.h"
#include "vehicle/brake/HydBrake.h"
#include "vehicle/records/TireNo.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr double Unset = -99999.0;

struct tAirBasic {
    int nWheels = 0; // 0 while the unit runs without blending
    int Mode = BrakeCtrl_NoRegeneration;
    int VehicleClassId = 0, VhclNo = 0;
    double Ratio = 0.5, Margin = 1000.0;   // [-], [Nm]
    double tc_o = 100.0, tc_c = 200.0;     // opening and closing rates [1/s]
    double dpMax = 100000.0, p_tol = 0.0;  // [Pa]
    std::vector<double> regCover, desiredLoaded, desiredTrq, dTrq; // per wheel (blending only)
    double dTrqAxle[2] = {0, 0};           // mean torque error of front and rear circuit [Nm]
    double pFV[2] = {0, 0};                // last foot-valve pressures [Pa]
    double p_trg[2] = {0, 0};              // foot-valve pressure targets [Pa]
    double ALB_tz_Unloaded = Unset;
    tLinMap *Trq_stat_loaded[12] = {}, *Trq_stat_unloaded[12] = {}, *Trq2pFV[2] = {};
};

void *airBasic_New(tInfo *inf, tAirBrakeCUCfgIF *cfg, const char *)
{
    if (cfg->BrakeKind != BrakeKind_Air) {
        LogErrF(EC_Init, "%s: Wrong Brake kind '%d', '%s' can only be used with 'AirBrake'",
                "Brake.Control", cfg->BrakeKind, "AirBasic");
        return nullptr;
    }
    auto *s = new (std::nothrow) tAirBasic{};
    if (s == nullptr) return nullptr;
    s->VehicleClassId = cfg->VehicleClassId;
    s->VhclNo = cfg->VhclNo;
    s->Mode = brake_ControlMode(inf);
    if (s->Mode < 0) {
        delete s;
        return nullptr;
    }
    if (s->Mode == BrakeCtrl_NoRegeneration) return s;
    const int n = std::clamp(cfg->nWheels, 0, 12);
    s->ALB_tz_Unloaded = cfg->ALB_tz_Unloaded;
    for (int i = 0; i < n; i++) {
        // Every map the blending evaluates must be there (a trailer's system computes none).
        if (cfg->Trq_stat_loaded[i] == nullptr || cfg->Trq_stat_unloaded[i] == nullptr ||
            cfg->Trq2pFV[0] == nullptr || cfg->Trq2pFV[1] == nullptr) {
            LogWarnF(EC_Init,
                     "%s %s: Brake static torque map of wheel %d is not defined; controller is "
                     "set to No Regeneration",
                     "Brake.Control", "AirBasic", i);
            s->Mode = BrakeCtrl_NoRegeneration;
            return s;
        }
        s->Trq_stat_loaded[i] = cfg->Trq_stat_loaded[i];
        s->Trq_stat_unloaded[i] = cfg->Trq_stat_unloaded[i];
    }
    s->Trq2pFV[0] = cfg->Trq2pFV[0];
    s->Trq2pFV[1] = cfg->Trq2pFV[1];
    s->nWheels = n;
    s->regCover.assign(n, 0.0);
    s->desiredLoaded.assign(n, 0.0);
    s->desiredTrq.assign(n, 0.0);
    s->dTrq.assign(n, 0.0);
    s->Ratio = brake_DblOpt(inf, "Brake.Control.Ratio", 0.5);
    s->Margin = brake_DblOpt(inf, "Brake.Control.Margin", 1000.0);
    s->tc_o = brake_DblOpt(inf, "Brake.Control.tc_o", 100.0);
    s->tc_c = brake_DblOpt(inf, "Brake.Control.tc_c", 200.0);
    s->dpMax = brake_DblOpt(inf, "Brake.Control.dpMax", 100000.0);
    s->p_tol = brake_DblOpt(inf, "Brake.Control.p_tol", 0.0);
    if (s->Mode == BrakeCtrl_Serial) s->Ratio = 1.0;
    return s;
}

double mean(const std::vector<double> &v, std::initializer_list<int> idx)
{
    double sum = 0;
    for (int i : idx) sum += v[i];
    return sum / double(idx.size());
}

int airBasic_Calc(void *h, tAirBrakeCU_IF *cu, double dt)
{
    auto *s = static_cast<tAirBasic *>(h);
    if (s->Mode == BrakeCtrl_NoRegeneration || s->Mode == BrakeCtrl_Disabled) {
        cu->Valve.F_Inlet = Unset; // the system works from the pedal alone
        return 0;
    }
    if (SimCore.State == SCState_StartLastCycle) cu->Valve.F_Inlet = 0.0;
    for (int i = 0; i < s->nWheels; i++) {
        const double act = cu->Trq_Reg[i] + cu->Trq_WB[i];
        s->desiredLoaded[i] = LMEval(s->Trq_stat_loaded[i], cu->Pedal);
        s->desiredTrq[i] = s->ALB_tz_Unloaded >= cu->qALBValve
                               ? LMEval(s->Trq_stat_unloaded[i], cu->Pedal)
                               : s->desiredLoaded[i];
        cu->Trq_Reg_trg[i] = std::min(cu->Trq_Reg_max[i], s->Ratio * s->desiredTrq[i]);
        double d = s->desiredLoaded[i] - cu->Trq_Reg[i];
        if (cu->Pedal <= 1e-6 && cu->Trq_WB[i] < 1e-6) d = 0.0;
        if (s->Mode == BrakeCtrl_Serial && d < s->Margin && cu->Trq_WB[i] < 1e-6) d = 0.0;
        s->dTrq[i] = d;
        s->regCover[i] = act > 1e-6 ? std::clamp(cu->Trq_Reg[i] / act, 0.0, 1.0) : 0.0;
    }
    // Circuits: front 0, 1 (and 6, 7 on eight wheels), rear 2 .. 3 or 2 .. 5.
    if (s->nWheels == 4) {
        s->dTrqAxle[0] = mean(s->dTrq, {0, 1});
        s->dTrqAxle[1] = mean(s->dTrq, {2, 3});
    } else if (s->nWheels == 6) {
        s->dTrqAxle[0] = mean(s->dTrq, {0, 1});
        s->dTrqAxle[1] = mean(s->dTrq, {2, 3, 4, 5});
    } else if (s->nWheels == 8) {
        s->dTrqAxle[0] = mean(s->dTrq, {0, 1, 6, 7});
        s->dTrqAxle[1] = mean(s->dTrq, {2, 3, 4, 5});
    }
    const double b = s->tc_o * dt, a = 1.0 - s->tc_c * dt;
    double *inlet[2] = {&cu->Valve.F_Inlet, &cu->Valve.R_Inlet};
    double *outlet[2] = {&cu->Valve.F_Outlet, &cu->Valve.R_Outlet};
    const double pFV[2] = {cu->p_FV.Front, cu->p_FV.Rear};
    double pAmb, TAmb;
    Env_AmbientAir(&pAmb, &TAmb);
    for (int k = 0; k < 2; k++) {
        double &in = *inlet[k], &out = *outlet[k];
        s->pFV[k] = pFV[k];
        s->p_trg[k] = LMEval(s->Trq2pFV[k], s->dTrqAxle[k]);
        if (s->pFV[k] < s->p_trg[k] - s->p_tol) {
            out = a * out;
            if (out < 0.05)
                in = (1 - b) * in + b * std::clamp((s->p_trg[k] - s->pFV[k]) / s->dpMax, 0.0, 1.0);
        } else {
            in = a * in;
            if (s->pFV[k] > s->p_trg[k] + s->p_tol) {
                if (in < 0.05)
                    out = (1 - b) * out + b * (s->pFV[k] - pAmb) / s->dpMax;
            } else {
                out = a * out;
            }
        }
    }
    return 0;
}

void airBasic_Delete(void *h)
{
    auto *s = static_cast<tAirBasic *>(h);
    if (s == nullptr) return;
    // The dictionary keeps the unit's quantities: they must not point into the freed record and
    // buffers.
    brake_UndefBlendQuants(static_cast<int>(s->regCover.size()), s->regCover.data(),
                           s->desiredTrq.data(), s->dTrq.data());
    DDictUndefWithin(s, sizeof *s);
    delete s;
}

void airBasic_DeclQuants(void *h)
{
    auto *s = static_cast<tAirBasic *>(h);
    if (s == nullptr || s->Mode == BrakeCtrl_NoRegeneration || s->Mode == BrakeCtrl_Disabled) return;
    const std::string pre =
        brake_QuantPrefix(s->VehicleClassId == VhclClass_Trailer, s->VhclNo, "Brake.Air.CU.Basic.");
    brake_DeclBlendQuants(pre, s->VehicleClassId, s->nWheels, s->regCover.data(),
                          s->desiredTrq.data(), s->dTrq.data());
    DDefDouble4(nullptr, (pre + "p_trg0").c_str(), "Pa", &s->p_trg[0], DDictPlace_None);
    DDefDouble4(nullptr, (pre + "p_trg1").c_str(), "Pa", &s->p_trg[1], DDictPlace_None);
}

} // namespace

int BrakeAirCU_Register_AirBasic(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(airBasic_New);
    d.Calc = Model_Op(airBasic_Calc);
    d.Delete = Model_Op(airBasic_Delete);
    d.DeclQuants = airBasic_DeclQuants;
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return brake_RegisterOnce(ModelClass_AirBrakeControl, "AirBasic", &d, 0);
}
