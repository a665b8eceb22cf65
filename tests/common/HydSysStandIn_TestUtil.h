// A least hydraulic system kind of model class 50 for the brake tests, registered by the tests
// alone as "StandInPresDistrib": the static part of a pressure distribution without delay or
// build-up filter. pMC = PedalAct2pMC * Pedal (or pMC_in), every wheel-brake pressure equals
// pMC, Trq_WB[i] = pWB2Trq[i] * pWB[i], Trq_PB[i] = Park.Torque_max[i] * Park. Its New fills the
// configuration's static maps (ten equidistant pedal points) as a system kind must.
#pragma once

#include "vehicle/brake/HydBrake.h"

#include "core/num/LM.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Model.h"

#include <algorithm>

namespace standin {

struct tSys {
    int nWheels;
    double PedalAct2pMC;      // bar at pedal 1
    double pWB2Trq[12];       // Nm per bar
    double ParkTrqMax[12];    // Nm at park 1
    tLinMap *Trq_stat[12];
    tLinMap *Ped2pMC;
};

inline int calc(void *h, tHydBrakeSys_IF *s, double)
{
    auto *y = static_cast<tSys *>(h);
    s->PedFrc = 300.0 * s->Pedal;
    s->pMC = s->Use_pMCInput ? s->pMC_in : y->PedalAct2pMC * s->Pedal;
    for (int i = 0; i < y->nWheels; i++) {
        s->pWB[i] = s->pMC;
        s->Trq_WB[i] = y->pWB2Trq[i] * s->pWB[i];
        s->Trq_PB[i] = y->ParkTrqMax[i] * s->Park;
    }
    return 0;
}

inline void del(void *h)
{
    auto *y = static_cast<tSys *>(h);
    if (y == nullptr) return;
    for (tLinMap *m : y->Trq_stat) LMDelete(m);
    LMDelete(y->Ped2pMC);
    delete y;
}

inline void *create(tInfo *inf, tHydBrakeCfgIF *cfg, const char *)
{
    if (cfg->BrakeKind != BrakeKind_Hyd) return nullptr;
    const int nErr0 = GetInfoErrorCount();
    auto *y = new tSys{};
    y->nWheels = std::clamp(cfg->nWheels, 0, 12);
    y->PedalAct2pMC = iGetDbl(inf, "Brake.System.PedalAct2pMC");
    int rows = 0;
    iGetTable(inf, "Brake.System.pWB2Trq", y->pWB2Trq, y->nWheels, 1, &rows);
    iGetTableOpt(inf, "Brake.System.Park.Torque_max", y->ParkTrqMax, y->nWheels, 1, &rows);
    if (GetInfoErrorCount() != nErr0) {
        del(y);
        return nullptr;
    }
    // Static characteristic at ten pedal points.
    float ped[10], p[10], trq[12][10];
    tHydBrakeSys_IF s{};
    for (int k = 0; k < 10; k++) {
        ped[k] = static_cast<float>(k / 9.0);
        s.Pedal = ped[k];
        calc(y, &s, 0.001);
        p[k] = static_cast<float>(s.pMC);
        for (int i = 0; i < y->nWheels; i++) trq[i][k] = static_cast<float>(s.Trq_WB[i]);
    }
    for (int i = 0; i < y->nWheels; i++) cfg->Trq_stat[i] = y->Trq_stat[i] = LMInit(ped, trq[i], 10, 1);
    cfg->Ped2pMC = y->Ped2pMC = LMInit(ped, p, 10, 1);
    return y;
}

inline int Register()
{
    tModelClassDesc d{};
    d.New = Model_Op(create);
    d.Calc = Model_Op(calc);
    d.Delete = Model_Op(del);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return Model_RegisterQOR(ModelClass_HydBrakeSystem, "StandInPresDistrib", &d);
}

} // namespace standin
