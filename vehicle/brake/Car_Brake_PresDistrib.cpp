// Hydraulic system kind "PresDistrib": the pedal gives a master-cylinder pressure (from the pedal
// force or the pedal travel), which after a response delay builds up through a second-order
// filter and reaches every wheel brake unchanged (or a replayed wheel pressure replaces it);
// each wheel turns it into torque with its own gain, the park brake is proportional to its
// actuation. New runs the dynamics to steady state
// for the static characteristics; Calc allocates nothing.
#include "vehicle/brake/Brake_HydSys.h"

#include "core/num/LM.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "vehicle/records/DriverRecords.h"
#include "vehicle/brake/Brake_Internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

enum { pMCMode_None = 0, pMCMode_PedalForce = 1, pMCMode_PedalAct = 2 };

struct tPresDistrib {
    int nWheels;
    double Pedal2PedalFrc; // pedal force at pedal 1 [N]
    int pMCMode;           // pMCMode_*
    double PedalAct2pMC;   // [bar] at pedal 1
    double PedalForce2pMC; // [bar/N]
    double pWB2Trq[12];    // [Nm/bar]
    double pFilt;          // build-up filter: pressure [bar]
    double pFiltRate;      // and its rate [bar/s]
    double tResp;          // response delay [s]
    double T1, T2;         // time constants of the build-up [s]
    double tBraking;       // time since the current braking began [s]
    double ParkTrqMax[12]; // park-brake torque at Park = 1 [Nm]
    tLinMap *Trq_stat[12];
    tLinMap *Ped2pMC;
};

const char *const Cls = "HydBrakeSystem";
const char *const Kind = "PresDistrib";

// One step: pedal, park and the external pressure from sys; pressures and torques into it.
void presDistribStep(tPresDistrib *pd, tHydBrakeSys_IF *sys, double dt)
{
    const double P = sys->Pedal;
    pd->tBraking += dt;
    if (sys->pMC <= 1e-6 && P > 1e-6)
        pd->tBraking = 0; // a new braking begins
    sys->PedFrc = pd->Pedal2PedalFrc * P;
    if (pd->pMCMode == pMCMode_PedalForce)
        sys->pMC = sys->PedFrc * pd->PedalForce2pMC;
    else if (pd->pMCMode == pMCMode_PedalAct)
        sys->pMC = P * pd->PedalAct2pMC;
    if (sys->Use_pMCInput)
        sys->pMC = sys->pMC_in;

    double p = 0;
    if (pd->tBraking >= pd->tResp) {
        if (pd->T1 == 0 || pd->T2 == 0) {
            p = sys->pMC;
        } else {
            const double f = pd->pFilt, r = pd->pFiltRate;
            pd->pFilt = f + r * dt;
            pd->pFiltRate = r + dt / (pd->T1 * pd->T2 + dt) * (sys->pMC - f - (pd->T1 + pd->T2) * r);
            p = pd->pFilt;
        }
    }
    for (int i = 0; i < pd->nWheels; i++) {
        // A replayed wheel-brake pressure replaces the wheel's own.
        const tExtInpSlot &ext = ExtInp_IF.Slot[ExtInpSlot_pBrakeFL + i];
        sys->pWB[i] = ext.Active ? ext.Value : p;
        sys->Trq_WB[i] = pd->pWB2Trq[i] * sys->pWB[i];
        sys->Trq_PB[i] = pd->ParkTrqMax[i] * sys->Park;
    }
}

void deleteMaps(tPresDistrib *pd)
{
    for (tLinMap *&m : pd->Trq_stat) {
        LMDelete(m);
        m = nullptr;
    }
    LMDelete(pd->Ped2pMC);
    pd->Ped2pMC = nullptr;
}

// Ten pedal values 0, 1/9 .. 1, each held 2 s from the state the previous left; then 2 s at rest.
int staticCharacteristics(tPresDistrib *pd, tHydBrakeCfgIF *cfg)
{
    enum { nPoint = 10, nStep = 2000 };
    const double dt = 0.001;
    float trq[12][nPoint], pmc[nPoint];
    tHydBrakeSys_IF sys{};
    for (int k = 0; k < nPoint; k++) {
        sys.Pedal = (double)k / (nPoint - 1);
        for (int s = 0; s < nStep; s++)
            presDistribStep(pd, &sys, dt);
        for (int i = 0; i < pd->nWheels; i++)
            trq[i][k] = (float)sys.Trq_WB[i];
        pmc[k] = (float)sys.pMC;
    }
    float pedal[nPoint];
    for (int k = 0; k < nPoint; k++)
        pedal[k] = (float)k / (nPoint - 1);
    for (int i = 0; i < pd->nWheels; i++)
        if ((pd->Trq_stat[i] = LMInit(pedal, trq[i], nPoint, LM_FORM_AEQUI)) == nullptr)
            return -1;
    if ((pd->Ped2pMC = LMInit(pedal, pmc, nPoint, LM_FORM_AEQUI)) == nullptr)
        return -1;
    for (int i = 0; i < pd->nWheels; i++)
        cfg->Trq_stat[i] = pd->Trq_stat[i];
    cfg->Ped2pMC = pd->Ped2pMC;

    sys.Pedal = 0;
    for (int s = 0; s < nStep; s++)
        presDistribStep(pd, &sys, dt);
    return 0;
}

} // namespace

void *Standard_New(tInfo *inf, tHydBrakeCfgIF *cfg, const char *)
{
    const int nErr = GetInfoErrorCount();
    if (cfg->BrakeKind != BrakeKind_Hyd) {
        LogErrF(EC_Init, "%s: Wrong Brake kind ''%d', 'PresDistrib' can only be used with 'HydBrake'",
                Cls, cfg->BrakeKind);
        return nullptr;
    }
    auto *pd = (tPresDistrib *)calloc(1, sizeof(tPresDistrib));
    if (pd == nullptr)
        return nullptr;
    pd->nWheels = cfg->nWheels < 0 ? 0 : cfg->nWheels > 12 ? 12 : cfg->nWheels;

    pd->Pedal2PedalFrc = std::max(0.0, brake_DblOpt(inf, "Brake.System.Pedal2PedalFrc", 300));
    const char *mode = iGetStrOpt(inf, "Brake.System.pMC_based_on", "");
    if (strcmp(mode, "PedalForce") == 0) {
        pd->pMCMode = pMCMode_PedalForce;
        pd->PedalForce2pMC = iGetDbl(inf, "Brake.System.PedalForce2pMC");
    } else if (mode[0] == '\0' || strcmp(mode, "PedalAct") == 0) {
        pd->pMCMode = pMCMode_PedalAct;
        pd->PedalAct2pMC = iGetDbl(inf, "Brake.System.PedalAct2pMC");
    } else {
        // the kind is made all the same (the pedal then builds no pressure): not counted
        LogErrF(EC_Init, "Unsupported argument for '%s', file '%s'", "Brake.System.pMC_based_on",
                iGetFilename(inf));
        pd->pMCMode = pMCMode_None;
    }

    // A negative gain would turn the pedal into a pressure or a pressure into a torque that
    // drives the wheel instead of braking it: no car has such a brake. 0 is a wheel (or a pedal)
    // without braking and stays allowed.
    if (pd->PedalAct2pMC < 0)
        iValueError(inf, "Brake.System.PedalAct2pMC",
                    "%s '%s': pressure gain %g bar must not be negative", Cls, Kind,
                    pd->PedalAct2pMC);
    if (pd->PedalForce2pMC < 0)
        iValueError(inf, "Brake.System.PedalForce2pMC",
                    "%s '%s': pressure gain %g bar/N must not be negative", Cls, Kind,
                    pd->PedalForce2pMC);

    int rows = 0;
    if (iGetTable(inf, "Brake.System.pWB2Trq", pd->pWB2Trq, 12, 1, &rows) == 0 &&
        rows != pd->nWheels) {
        iValueError(inf, "Brake.System.pWB2Trq", "%s '%s': %d rows expected", Cls, Kind, pd->nWheels);
        free(pd);
        return nullptr;
    }
    for (int i = 0; i < rows && i < pd->nWheels; i++)
        if (pd->pWB2Trq[i] < 0)
            iValueError(inf, "Brake.System.pWB2Trq",
                        "%s '%s': torque gain %g Nm/bar in row %d must not be negative", Cls, Kind,
                        pd->pWB2Trq[i], i + 1);

    // Both times are taken by their absolute value: one below 0 is no time of any brake.
    const auto absTime = [inf](const char *key, double def, const char *what) {
        const double t = brake_DblOpt(inf, key, def);
        if (t < 0)
            iValueWarn(inf, key, "%s '%s': %s '%s' below 0: its absolute value %g s is used", Cls, Kind,
                       what, iValueText(inf, key), -t);
        return std::fabs(t);
    };
    pd->tResp = absTime("Brake.System.tResp", 0.005, "response time");
    const double tBuildUp = absTime("Brake.System.tBuildUp", 0.08, "build-up time");
    if (tBuildUp == 0) {
        // No brake builds its pressure at once: the run goes on as asked, but said so.
        iValueWarn(inf, "Brake.System.tBuildUp",
                   "%s '%s': build-up time 0: the wheel pressure follows the master-cylinder pressure "
                   "at once, without build-up and without the response time %g s",
                   Cls, Kind, pd->tResp);
        pd->T1 = pd->T2 = pd->tResp = 0;
    } else if (tBuildUp < 0.08) {
        iValueWarn(inf, "Brake.System.tBuildUp",
                   "%s '%s': build-up time can only be zero or greater than 80ms. Time is corrected to 80ms",
                   Cls, Kind);
        pd->T1 = 0.0004592;
        pd->T2 = 0.0574;
    } else {
        pd->T1 = 1.148 * 0.005 * tBuildUp;
        pd->T2 = 1.148 * 0.625 * tBuildUp;
    }

    // Front wheels (FL, FR, FL2, FR2) hold no park brake by default.
    for (int i = 0; i < 12; i++)
        pd->ParkTrqMax[i] = (i == 0 || i == 1 || i == 6 || i == 7) ? 0 : 1000;
    double park[12];
    rows = 0;
    const char *parkKey = "Brake.System.Park.Torque_max";
    if (iGetTableOpt(inf, parkKey, park, 12, 1, &rows) >= 0) {
        for (int i = 0; i < rows && i < 12; i++)
            pd->ParkTrqMax[i] = park[i];
        brake_ParkTorquesChecked(inf, parkKey, park, rows, Cls, Kind);
    }
    if (rows < pd->nWheels)
        iValueWarn(inf, parkKey, "%s '%s': missing key; using default values for park brake.", Cls,
                   Kind);

    if (GetInfoErrorCount() != nErr || staticCharacteristics(pd, cfg) != 0) {
        Standard_Delete(pd);
        brake_HydSysForgetMaps(cfg);
        return nullptr;
    }
    return pd;
}

int Standard_Calc(void *inst, tHydBrakeSys_IF *sys, double dt)
{
    presDistribStep((tPresDistrib *)inst, sys, dt);
    return 0;
}

void Standard_Delete(void *inst)
{
    auto *pd = (tPresDistrib *)inst;
    if (pd == nullptr)
        return;
    deleteMaps(pd);
    free(pd);
}

int BrakeHydSys_Register_PresDistrib(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(Standard_New);
    d.Calc = Model_Op(Standard_Calc);
    d.Delete = Model_Op(Standard_Delete);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return brake_RegisterOnce(ModelClass_HydBrakeSystem, "PresDistrib", &d, 0);
}
