// FMU proxy of the environment kinds (model class 1): an FMU takes the date, the time of day, the
// position of the entity and the air data and wind as the environment computed them, and gives
// the air data and the wind at the entity back, as a built-in kind does through tEnvironmentIF.
// No configuration record: the instance is the kind's handle. New and Delete in the test-run
// start and end threads; Calc in the cycle or the environment's job, once per entity, on the
// record handed to it, the FMU stepping with the vehicle's alone; nothing here allocates per
// cycle.
#include "driver/env/Environment.h"
#include "driver/env/Environment_Internal.h"

#include "core/dict/DataDict.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "cosim/fmi/FMU.h"
#include "cosim/fmi/FMUSlave.h"

#include <cstddef>

namespace {

constexpr int D = DDict_Double, I = DDict_Int;

#define F(field) (int)offsetof(tEnvironmentIF, field)

// What the environment hands the kind of the entity and the moment.
const tFMUField Where[] = {{"YearDay", "days", I, F(YearDay)},
                           {"Time", "hours", D, F(Time)},
                           {"PoI_GCS.Long", "rad", D, F(PoI_GCS.Long)},
                           {"PoI_GCS.Lat", "rad", D, F(PoI_GCS.Lat)},
                           {"PoI_GCS.Elev", "m", D, F(PoI_GCS.Elev)},
                           {"sRoad", "m", D, F(sRoad)},
                           {"AeroMarker_0.x", "m", D, F(AeroMarker_0.x)},
                           {"AeroMarker_0.y", "m", D, F(AeroMarker_0.y)},
                           {"AeroMarker_0.z", "m", D, F(AeroMarker_0.z)}};
// The air data and the wind: handed in as the environment has them, taken back as the kind
// leaves them.
const tFMUField Air[] = {{"Temperature", "K", D, F(Temperature)},
                         {"AirDensity", "kg/m^3", D, F(AirDensity)},
                         {"AirPressure", "bar", D, F(AirPressure)},
                         {"AirHumidity", "", D, F(AirHumidity)},
                         {"SpeedOfSound", "m/s", D, F(SpeedOfSound)},
                         {"SolarRadiation", "W/m^2", D, F(SolarRadiation)},
                         {"WindVel_0.x", "m/s", D, F(WindVel_0.x)},
                         {"WindVel_0.y", "m/s", D, F(WindVel_0.y)},
                         {"WindVel_0.z", "m/s", D, F(WindVel_0.z)}};

void *fmu_New(tInfo *inf, const char *kindKey)
{
    tFMU *fmu = FMU_LookupFetchedKind(inf, ModelClass_Environment, kindKey, "Env");
    return fmu != nullptr ? FMUSlave_New(fmu, nullptr, "Env", inf, SimCore.DeltaT) : nullptr;
}

// One FMU call per entity: the owner moves the FMU's time with the vehicle's record alone
// (env_KindStep), so that it runs on the cycle's time whatever the number of trailers.
int fmu_Calc(void *instance, tEnvironmentIF *record, double dt)
{
    return FMUSlave_ProxyCalc(static_cast<tFMUSlave *>(instance), record, dt);
}

void fmu_Delete(void *instance)
{
    FMUSlave_Delete(static_cast<tFMUSlave *>(instance));
}

} // namespace

int Env_KindIsFMU(const tModelClassDesc *kind)
{
    return kind != nullptr && kind->Calc == Model_Op(fmu_Calc) ? 1 : 0;
}

int Env_Register_FMU(void)
{
    const int c = ModelClass_Environment;
    if (FMUSlave_RegisterProxy(c, Model_Op(fmu_New), Model_Op(fmu_Calc), Model_Op(fmu_Delete)))
        return 0;
    FMU_DeferFields(c, [](int c) {
        FMU_AddFields(c, FMU_IFVar_In, "", "", 0, Where);
        FMU_AddFields(c, FMU_IFVar_In, "", "", 0, Air);
        FMU_AddFields(c, FMU_IFVar_Out, "", "", 0, Air);
    });
    return 0;
}
