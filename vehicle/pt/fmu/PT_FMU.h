// FMU proxies of the power train's model classes: each registration declares the class's
// interface variables (the fields of its interface record an FMU exchanges, by offset), its
// configuration parameters "CfgIF." and documented configuration keys, once until the FMU
// layer's clean-up. PowerTrain_Register calls them in this order; the components' proxies step
// with the power train's own step size, the power train's, the control's and the operation
// state machine's with the simulation's.
#pragma once

int PowerTrain_Register_FMU(void);     // class PowerTrain (tPowerTrainIF)
int PowerTrainXWD_Register_FMU(void);  // class PowerTrainXWD (tPowerTrainXWD_IF)
int PTDriveLine_Register_FMU(void);    // class PTDriveLine (tPTDriveLineIF)
int PTDriveLineXWD_Register_FMU(void); // class PTDriveLineXWD (tDriveLineXWD_IF)
int PTGenCoupling_Register_FMU(void);  // class PTGenCoupling (tPTGenCouplingIF)
int PTEngine_Register_FMU(void);       // class PTEngine (tPTEngineIF)
int PTClutch_Register_FMU(void);       // class PTClutch (tPTClutchIF)
int PTGearBox_Register_FMU(void);      // class PTGearBox (tPTGearBoxIF)
int PTControl_Register_FMU(void);      // class PTControl (tPTControlIF)
int PTControlOSM_Register_FMU(void);   // class PTControlOSM (tPTControlOSMIF)
int PTBatteryCU_Register_FMU(void);    // class PTBatteryCU (tPTBatteryCUIF)
int PTBattery_Register_FMU(void);      // class PTBattery (tPTBatteryIF)
int PTPowerSupply_Register_FMU(void);  // class PTPowerSupply (tPTPwrSupplyIF)
int PTEngineCU_Register_FMU(void);     // class PTEngineCU (tPTEngineCUIF)
int PTTransmCU_Register_FMU(void);     // class PTTransmCU (tPTTransmCUIF)
int PTMotorCU_Register_FMU(void);      // class PTMotorCU (tPTMotorCUIF)
int PTMotor_Register_FMU(void);        // class PTMotor (tPTMotorIF)
int PTInverter_Register_FMU(void);     // class PTInverter (tPTInverterIF)

// All of them, in the order above (PowerTrain_Register calls it); 0.
int PowerTrain_Register_FMUs(void);
