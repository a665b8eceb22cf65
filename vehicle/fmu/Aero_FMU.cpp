// FMU proxy of the aerodynamics (class Aero): an FMU takes the approach velocity and flow angle
// of the body's Fr1 and gives the point of attack, force and torque back, as the built-in kinds
// do through tAeroIF. No configuration record: the instance itself is the model handle. New and
// Delete in the test-run start and end threads; Calc in the cycle (or the aerodynamics job).
#include "vehicle/fmu/Vhcl_FMU.h"

#include "core/dict/DataDict.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "cosim/fmi/FMU.h"
#include "cosim/fmi/FMUSlave.h"
#include "vehicle/aero/Aero.h"

#include <cstddef>
#include <string>

namespace {

void *fmu_New(tInfo *inf, const char *kindKey)
{
    tFMU *fmu = FMU_LookupFetchedKind(inf, ModelClass_Aero, kindKey, "Aero");
    return fmu != nullptr ? FMUSlave_New(fmu, nullptr, "Aero", inf, SimCore.DeltaT) : nullptr;
}

int fmu_Calc(void *instance, tAeroIF *IF, double dt)
{
    return FMUSlave_ProxyCalc(static_cast<tFMUSlave *>(instance), IF, dt);
}

void fmu_Delete(void *instance)
{
    FMUSlave_Delete(static_cast<tFMUSlave *>(instance));
}

} // namespace

int Aero_Register_FMU(void)
{
    const int c = ModelClass_Aero;
    if (FMU_ProxyRegistered(c)) return 0;
    tModelClassDesc d{};
    d.New = Model_Op(fmu_New);
    d.Calc = Model_Op(fmu_Calc);
    d.Delete = Model_Op(fmu_Delete);
    FMU_RegisterProxy(c, &d);
    FMU_DeferFields(c, [](int c) {
        static const char *const xyz[3] = {"x", "y", "z"};
        for (int i = 0; i < 3; ++i)
            FMU_AddInput(c, (std::string("ApproachVel_1.") + xyz[i]).c_str(), "m/s", DDict_Double,
                         nullptr, offsetof(tAeroIF, ApproachVel_1) + i * sizeof(double));
        FMU_AddInput(c, "tau_1", "rad", DDict_Double, nullptr, offsetof(tAeroIF, tau_1));
        const struct {
            const char *name, *unit;
            size_t offset;
        } outs[] = {{"PoA_1", "m", offsetof(tAeroIF, PoA_1)},
                    {"Frc_1", "N", offsetof(tAeroIF, Frc_1)},
                    {"Trq_1", "Nm", offsetof(tAeroIF, Trq_1)}};
        for (const auto &o : outs)
            for (int i = 0; i < 3; ++i)
                FMU_AddOutput(c, (std::string(o.name) + "." + xyz[i]).c_str(), o.unit, DDict_Double,
                              nullptr, (int)(o.offset + i * sizeof(double)));
    });
    return 0;
}
