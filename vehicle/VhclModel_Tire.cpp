// Tire services of the external vehicle model: the kind's tires created from the tire files the
// test run or the data set names, stepped, checked and deleted by tire number. The records belong
// to the kind; the services keep a pointer per flat tire index and publish the tire kind's
// instance in the tire handle table, as the car does for its tires. Creation and deletion on the
// test-run start and end threads; the Calc functions on the cycle's thread allocate nothing.
#include "vehicle/VhclModel.h"

#include "core/rt/EnvUtils.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "vehicle/Tire.h"
#include "vehicle/Vehicle.h"
#include "vehicle/VhclModel_Internal.h"

#include <string>

namespace {

// The kind's tire records by flat tire index.
tTire *Tires[TireNo_nFlat];

int flatIndex(int tireNo)
{
    const int i = Tire_TireNoGlobal(tireNo);
    return i >= 0 && i < TireNo_nFlat ? i : -1;
}

void keep(int tireNo, tTire *tire)
{
    const int i = flatIndex(tireNo);
    if (i < 0) return;
    Tires[i] = tire;
    Tire_SetHandle(tireNo, 0, tire != nullptr ? tire->Model : nullptr);
}

// A one-line text of the key, "" when it is missing.
const char *strOpt(tInfo *inf, const char *key)
{
    return inf != nullptr ? iGetStrOpt(inf, key, "") : "";
}

// Wheel name of the messages: trailer wheels by their trailer name.
const char *wheelName(int tireNo)
{
    return tireNo >= 1000 ? Trailer_TireNo_Str(tireNo % 1000) : Vehicle_TireNo_Str(tireNo);
}

} // namespace

void vhclModel_Tire_Forget(void)
{
    for (int i = 0; i < TireNo_nFlat; i++) {
        if (Tires[i] == nullptr) continue;
        Tires[i] = nullptr;
        // The flat index of a vehicle tire is its number; a trailer's is 6 (k + 1) + 6 + w.
        const int tireNo = i < TireNo_nVhcl ? i : 1000 * ((i - TireNo_nVhcl) / 6 + 1) + (i % 6);
        Tire_SetHandle(tireNo, 0, nullptr);
    }
}

int VhclModel_Tire_New(tTire *tire, tInfo *vhclInf, int tireNo, int side, int twin)
{
    if (twin != 0) {
        LogErrF(EC_Init, "UserVehicle: twin tire for tire=%d not supported", tireNo);
        return -1;
    }
    if (tire == nullptr) {
        LogErrF(EC_Init, "UserVehicle: no tire record for tire=%d", tireNo);
        return -1;
    }
    tInfo *tr = SimCore.TestRunInf;
    if (tr != nullptr && iGetIntOpt(tr, "~SimCore.DummyTestRun", 0) != 0) {
        Tire_New(tire, "", tireNo, side, 0); // the substitute tire, whatever it gives
        keep(tireNo, tire);
        return 0;
    }
    keep(tireNo, nullptr);

    const std::string key = "Tire." + std::to_string(tireNo);
    const char *name = strOpt(tr, key.c_str());
    if (name[0] == '\0') name = strOpt(vhclInf, key.c_str());
    if (name[0] == '\0') return 0;

    const std::string path =
        PathJoin(4, SimCore.ProjectDir != nullptr ? SimCore.ProjectDir : "",
                 SimCore.DataDir != nullptr ? SimCore.DataDir : "Data", "Tire", name);
    const int nError0 = Log_nError.load();
    if (Tire_New(tire, path.c_str(), tireNo, side, 0) != 0 || tire->Model == nullptr) {
        // A half-made tire (the substitute of an unreadable file) would outlive the failure.
        Tire_Delete(tire);
        if (Log_nError.load() == nError0)
            LogErrF(EC_Init, "UserVehicle: tire=%d: can't create the tire of file '%s'", tireNo,
                    path.c_str());
        return -1;
    }

    if (tireNo >= 0 && tireNo < TireNo_nVhcl) {
        // A motorcycle keeps its two wheels in the entries of FL and RL.
        const int entry = SimCore.VhclClass == VhclClass_MCycle ? 2 * tireNo : tireNo;
        if (entry < Vehicle_nWheelMax) {
            const auto *head = static_cast<const tTireHead *>(tire->Model);
            tVhclCfgWheel &w = Vehicle.Cfg.Wheel[entry];
            w.NomRadius = head->NomRadius;
            w.RimRadius = head->RimRadius;
            w.NomWidth = head->NomWidth;
            w.FLoadMax = head->FLoadMax;
        }
    }
    keep(tireNo, tire);
    return 0;
}

void VhclModel_Tire_Delete(int tireNo)
{
    const int i = flatIndex(tireNo);
    if (i < 0 || Tires[i] == nullptr) return;
    Tire_Delete(Tires[i]);
    keep(tireNo, nullptr);
}

int VhclModel_Tire_Calc(double dt, tTire *tire)
{
    if (tire == nullptr || tire->Model == nullptr || tire->Desc.Calc == nullptr) return -1;
    tire->IF.TireCalcMode = TireCalcSim;
    return Model_OpAs<int(void *, tTireIF *, double)>(tire->Desc.Calc)(tire->Model, &tire->IF, dt);
}

int VhclModel_Tire_Calc_No(double dt, int tireNo)
{
    tTire *tire = VhclModel_Tire_GetHandle(tireNo);
    return tire != nullptr ? VhclModel_Tire_Calc(dt, tire) : 0;
}

tTire *VhclModel_Tire_GetHandle(int tireNo)
{
    const int i = flatIndex(tireNo);
    return i >= 0 ? Tires[i] : nullptr;
}

int VhclModel_Tire_Check(int tireNo, int wantSTI)
{
    const tTire *tire = VhclModel_Tire_GetHandle(tireNo);
    const char *name = wheelName(tireNo);
    const char *problem = nullptr;
    if (Vehicle.ModelKind != VhclKind_Ext)
        problem = "Unsupported vehicle kind";
    else if (tire == nullptr)
        problem = "No tire data";
    else if (wantSTI != 0 && tire->Desc.Tire_OwnContact == 0)
        problem = "Not a Standard Tire Interface (STI) tire";
    else if (wantSTI == 0 && tire->Desc.Tire_OwnContact != 0)
        problem = "Not a Contact Point Interface (CPI) tire";
    if (problem == nullptr) return 0;
    LogErrF(EC_Init, "Tire %s: %s", name, problem);
    return -1;
}
