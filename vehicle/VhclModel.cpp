// External vehicle model: its life cycle as the vehicle hooks call it. No kind of the class is
// served yet: the calls succeed and the vehicle record stays at rest. Beside it the choice of the
// car body's equations, which the car's set-up makes once per build.
#include "vehicle/VhclModel.h"

#include "core/rt/Log.h"
#include "vehicle/body/Car_Body.h"
#include "vehicle/generated/Vhcl_MV.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/Vehicle.h"

#include <cstdio>
#include <cstring>

namespace {

// 1 when the kinematics of the wheel suspension in slot couples its axle by forces. None of the
// suspension kinds built so far does.
int suspKinIsFrcCoupled(int /*slot*/)
{
    return 0;
}

// The body variants whose equations exist, by name.
struct tBodyVariant {
    const char *Name;
    void (*SetFcns)(void);
};
const tBodyVariant Variants[] = {{"Car", Vhcl_MV_SetFcns_Car}};

// Points the equations at the variant name; its absence is an error of the build.
void select(const char *name)
{
    for (const tBodyVariant &v : Variants) {
        if (strcmp(v.Name, name) == 0) {
            v.SetFcns();
            return;
        }
    }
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

    const int cabOrPlf = car.EMB[0].mounted || car.EMB[1].mounted;
    const int eng = car.EMB[2].mounted;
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

int VhclModel_New(tInfo *)
{
    return 0;
}
int VhclModel_Calc(void)
{
    return 0;
}
int VhclModel_Delete(void)
{
    return 0;
}
int VhclModel_DeclQuants(void)
{
    return 0;
}
