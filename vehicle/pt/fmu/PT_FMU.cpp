// The registration of every power-train class's FMU proxy, and the walk over a class's
// configuration parameters that its proxy's registration and New share. Start-up and test-run
// start threads.
#include "vehicle/pt/fmu/PT_FMU.h"

#include "vehicle/pt/fmu/PT_FMU_Internal.h"

int PowerTrain_Register_FMUs(void)
{
    for (int (*reg)(void) :
         {PowerTrain_Register_FMU, PowerTrainXWD_Register_FMU, PTDriveLine_Register_FMU,
          PTDriveLineXWD_Register_FMU, PTGenCoupling_Register_FMU, PTEngine_Register_FMU,
          PTClutch_Register_FMU, PTGearBox_Register_FMU, PTControl_Register_FMU,
          PTControlOSM_Register_FMU, PTBatteryCU_Register_FMU, PTBattery_Register_FMU,
          PTPowerSupply_Register_FMU, PTEngineCU_Register_FMU, PTTransmCU_Register_FMU,
          PTMotorCU_Register_FMU, PTMotor_Register_FMU, PTInverter_Register_FMU})
        reg();
    return 0;
}

namespace ptfmu {

void addParams(int modelClass, tParams params)
{
    params([modelClass](const char *prefix, const char *suffix, int, const tFMUField *rows, int n) {
        FMU_AddFields(modelClass, FMU_IFVar_Param, prefix, suffix, 0, rows, n);
    });
}

void bindParams(tFMUSlave *slave, void *copy, tParams params)
{
    params([slave, copy](const char *prefix, const char *suffix, int base, const tFMUField *rows, int n) {
        FMUSlave_BindFields(slave, prefix, suffix, static_cast<char *>(copy) + base, rows, n);
    });
}

void addSlotValues(int modelClass, int dir, const std::string &prefix, const char *unit, int offset)
{
    const tFMUField row[] = {{"", unit, D, offset}};
    for (int s = 0; s < Slots; ++s)
        FMU_AddFields(modelClass, dir, prefix.c_str(), slot(s), s * static_cast<int>(sizeof(double)), row);
}

} // namespace ptfmu
