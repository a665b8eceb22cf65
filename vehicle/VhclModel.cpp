// External vehicle model: the kind of model class 57 chosen by the vehicle data set, created,
// stepped and deleted by the vehicle hooks in place of the car body model. Beside it the choice of
// the car body's equations, which the car's set-up makes once per build. Test-run start and end
// threads, Calc on the cycle's thread (it allocates nothing).
#include "vehicle/VhclModel.h"

#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "vehicle/body/Car_Body.h"
#include "vehicle/generated/Vhcl_MV.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/Vehicle.h"
#include "vehicle/VhclModel_Internal.h"

#include <cstdio>
#include <cstring>
#include <string>

const tModelClassDesc *VhclModel;
void *VhclModelData;

namespace {

// 1 when the kinematics of the wheel suspension in slot couples its axle by forces: its kind
// said so in the axle's configuration record when it was built.
int suspKinIsFrcCoupled(int slot)
{
    return car.SuspMod[slot].KnCCfgIF.ForceCoupling == 1 ? 1 : 0;
}

// Points the equations at the variant name; its absence is an error of the build.
void select(const char *name)
{
    if (Vhcl_MV_SetFcns(name) != 0)
        LogErrF(EC_Init, "Vehicle: body variant '%s' is not available", name);
}

} // namespace

void VhclModel_SetFcns(void)
{
    Vehicle_AxleCoupling = 0;
    int coupling = 0;
    if (Vehicle_nAxle == 0) {
        if (Vehicle.Cfg.nWheels > 0 && suspKinIsFrcCoupled(0)) coupling = 1;
        if (Vehicle.Cfg.nWheels > 2 && suspKinIsFrcCoupled(2)) coupling += 2;
        if (coupling != 0) Vehicle_AxleCoupling = coupling;
    }

    int id = VehicleModelId;
    if (id != 0 && id != 1) {
        LogErrF(EC_Init, "Unknown VehicleModelId %d", id);
        id = 0;
    }
    const char *flex = id == 1 ? "Flex" : "";
    char name[32];
    if (Vehicle_nAxle != 0) { // mounts and coupling are not looked at
        if (id == 1)
            snprintf(name, sizeof name, "Car%dAxleFlex", Vehicle_nAxle + 2);
        else
            snprintf(name, sizeof name, "Car%dAxle", Vehicle_nAxle + 2);
        select(name);
        return;
    }

    const int cabOrPlf = car.EMB[0].Mounted || car.EMB[1].Mounted;
    const int eng = car.EMB[2].Mounted;
    if ((coupling == 1 || coupling == 2) && (cabOrPlf || eng)) {
        LogErrF(EC_Init, "Selected combination of axles and/or vehicle cannot be calculated with "
                         "force coupling. See Reference Manual for combinations allowed.");
        return;
    }
    if (id == 1 && coupling != 0) {
        LogErrF(EC_Init, "Force coupling not allowed for flexible Vehicle Body.");
        return;
    }
    static const char *const coupled[4] = {"", "CarFrcCplf", "CarFrcCplr", "CarFrcCpl"};
    if (coupling != 0)
        snprintf(name, sizeof name, "%s", coupled[coupling]);
    else
        snprintf(name, sizeof name, "Car%s%s", flex, cabOrPlf ? "Cab" : eng ? "Eng" : "");
    select(name);
}

// ---- external vehicle model ----

namespace {

// The word of the vehicle class in a data set's "FileIdent".
const char *classWord(int vhclClass)
{
    switch (vhclClass) {
    case VhclClass_Car:
        return "Car";
    case VhclClass_MCycle:
        return "Motorcycle";
    case VhclClass_Truck:
        return "Truck";
    default:
        return "INVALID_CLASS";
    }
}

// v_1 = Tr2Fr0^T v_0 (Tr2Fr0 row-major).
void toFr1(const double tr[3][3], const double v0[3], double v1[3])
{
    for (int i = 0; i < 3; i++) v1[i] = tr[0][i] * v0[0] + tr[1][i] * v0[1] + tr[2][i] * v0[2];
}

} // namespace

int VhclModel_New(tInfo *vhclInf)
{
    // An instance left from an earlier build would otherwise be lost with its tires.
    VhclModel_Delete();

    const char *word = classWord(SimCore.VhclClass);
    int version = 0;
    const char *parsed = SimCore_ParseExtFileIdent(vhclInf, word, -1, -1, &version);
    if (parsed == nullptr) return -1;
    const std::string kind = parsed; // the parser's buffer is reused by the second parse

    // The entry whose versions hold the data set's; else the newest of the name, which refuses
    // the version below.
    const std::string withVersion = kind + " " + std::to_string(version);
    const tModelClassDesc *desc = Model_Lookup(ModelClass_Vehicle, withVersion.c_str());
    if (desc == nullptr) desc = Model_Lookup(ModelClass_Vehicle, kind.c_str());
    if (desc == nullptr) {
        LogErrF(EC_Init, "%s: Unknown vehicle kind '%s', version %d", word, kind.c_str(), version);
        return -1;
    }
    VhclModel = desc;
    if (SimCore_ParseExtFileIdent(vhclInf, word, desc->CompatVersionId, desc->VersionId,
                                  &version) == nullptr)
        return -1;

    if (desc->New != nullptr) VhclModelData = Model_OpAs<void *(tInfo *)>(desc->New)(vhclInf);
    if (VhclModelData == nullptr) {
        // Said even after the kind's own reasons: a kind that fails without a word would leave
        // the test run's failure unexplained.
        LogErrF(EC_Init, "%s: Initialisation of vehicle kind '%s' failed", word, kind.c_str());
        return -1;
    }
    // Nothing declares the instance's quantities later in the test run: its creation does, with
    // the vehicle's for the wheel count the kind gave the configuration (as the car's does).
    VehicleStruct_DeclQuants();
    VhclModel_DeclQuants();
    return 0;
}

int VhclModel_Calc(double dt)
{
    if (VhclModel == nullptr || VhclModelData == nullptr || VhclModel->Calc == nullptr) return 0;
    const int rv = Model_OpAs<int(void *, double)>(VhclModel->Calc)(VhclModelData, dt);
    tFrameMotion &f = Vehicle.Fr1;
    toFr1(f.Tr2Fr0, f.v_0, f.v_1);
    toFr1(f.Tr2Fr0, f.omega_0, f.omega_1);
    return rv;
}

void VhclModel_Delete(void)
{
    if (VhclModel != nullptr && VhclModelData != nullptr && VhclModel->Delete != nullptr)
        Model_OpAs<void(void *)>(VhclModel->Delete)(VhclModelData);
    VhclModel = nullptr;
    VhclModelData = nullptr;
    vhclModel_Tire_Forget();
}

void VhclModel_DeclQuants(void)
{
    if (VhclModel != nullptr && VhclModel->DeclQuants != nullptr)
        VhclModel->DeclQuants(VhclModelData);
}
