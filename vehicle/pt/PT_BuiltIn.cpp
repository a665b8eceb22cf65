// The power train's start-up and end at program start and end: the records cleared, the
// modular power train's variable tables made and freed, every built-in kind of every
// power-train class registered and the classes' FMU proxies. It knows every kind, so it sits
// above all of them. Main thread.
#include "vehicle/pt/frame/PowerTrain.h"

#include "cosim/fmi/FMUQ.h"
#include "vehicle/pt/arch/PT_ControlAxleSplit.h"
#include "vehicle/pt/arch/PT_Hybrid.h"
#include "vehicle/pt/arch/PT_Modular.h"
#include "vehicle/pt/arch/PT_XWD.h"
#include "vehicle/pt/driveline/DL_Generic.h"
#include "vehicle/pt/electric/PT_Electric.h"
#include "vehicle/pt/fmu/PT_FMU.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"
#include "vehicle/pt/transm/PT_TransmCU.h"

#include <initializer_list>

int PowerTrain_Init(void)
{
    pt_ClearRecords();
    PowerCalcOn = 0;
    PowerFlow_Reset();
    // The modular power train's variable tables are made when first asked for
    // (ModularPT_GetProxy), once until the clean-up.
    UniversalMC_Register_FMU();
    // An outside master that stands in for the power train (option "-fmu") exchanges its values
    // through the interface record and paces the cycle from the power train's Calc.
    FMUQ_AddMC(ModelClass_PowerTrain, &PowerTrain.IF);
    PowerTrain_SkipCalc = FMUQ_Skip;
    return 0;
}

int PowerTrain_Register(void)
{
    int rv = 0;
    for (int (*reg)(void) :
         {PowerTrain_Register_Dummy, Engine_Register_Dummy, Clutch_Register_Dummy,
          GearBox_Register_Dummy, DriveLine_Register_Dummy, PTControl_Register_Generic,
          PTControlOSM_Register_Generic, PowerTrain_Register_Generic, Engine_Register_Linear,
          Engine_Register_Mapping, Engine_Register_DVA, Engine_Register_Sherpa,
          EngineCU_Register_Basic, DriveLine_Register_GenFront, DriveLine_Register_GenRear,
          DriveLine_Register_Gen2p2Front, DriveLine_Register_Gen2p2Rear, DriveLine_Register_Gen4WD,
          Clutch_Register_Manual, Clutch_Register_Converter, Clutch_Register_DVA,
          Clutch_Register_DMF, Clutch_Register_Open, Clutch_Register_Closed,
          GearBox_Register_Manual, GearBox_Register_Automatic, GearBox_Register_Auto_Conv,
          GearBox_Register_Auto_AMT, GearBox_Register_NoGearBox, PowerSupply_Register_LV,
          PowerSupply_Register_LV_HV1, PowerSupply_Register_LV_HV1_HV2, Battery_Register_Chen,
          Battery_Register_BattECM,
          BatteryCU_Register_LV, BatteryCU_Register_LV_HV1, MotorCU_Register_Basic,
          Motor_Register_Starter, Motor_Register_Mapping, Motor_Register_PMSM,
          Inverter_Register_Mapping, Inverter_Register_Ideal, PowerTrain_Register_Electric,
          PTControl_Register_BEV, TransmCU_Register_Automatic, TransmCU_Register_Auto_Conv,
          TransmCU_Register_Auto_AMT, TransmCU_Register_Auto_Conv_AMT, PTGenCpl_Register_Visco,
          PTGenCpl_Register_Locked, PTGenCpl_Register_DVA_Locked, PTGenCpl_Register_TrqSensing,
          PTGenCpl_Register_TrqVec, GearBox_Register_CVT, GearBox_Register_DCT,
          GearBox_Register_DVA,
          TransmCU_Register_DCT, TransmCU_Register_DCT_AMT, TransmCU_Register_CVT,
          DriveLine_Register_Gen6x2, DriveLine_Register_Gen8x2, DriveLine_Register_Gen6x4,
          DriveLine_Register_Gen8x4, DriveLine_Register_Gen10x4, DriveLine_Register_Gen12x4,
          DriveLine_Register_Gen6x6, DriveLine_Register_Gen8x6, DriveLine_Register_Gen8x8,
          DriveLine_Register_GenAxle, PowerTrain_Register_Parallel, PowerTrain_Register_AxleSplit,
          PowerTrain_Register_Serial, PowerTrain_Register_PowerSplit, PTControl_Register_PowerSplit,
          PTControl_Register_Micro, PTControl_Register_DVA, PTControl_Register_Parallel_P1,
          PTControl_Register_Parallel_P2, PTControl_Register_Parallel_P3, PTControl_Register_AxleSplit,
          PTControl_Register_AxleSplit_P2, PTControl_Register_AxleSplit_P3, PTControl_Register_Serial, PowerTrain_Register_Modular, PowerTrain_Register_OpenXWD})
        rv = reg();
    PowerTrain_Register_FMUs();
    return rv;
}

int PowerTrain_Cleanup(void)
{
    ModularPT_Cleanup();
    PowerFlow_Reset();
    return 0;
}
