// Application test-run steps: what a test run consists of in this program. The start creates
// every model of a test run in a fixed order (in thread kind 4 "Sim_Start" or inline), the step
// computes one simulation cycle of all models, the end deletes them again (in thread kind 5
// "Sim_End" or inline). Called by the simulation state machine.
#pragma once

// ---- test-run life cycle ----

// Code of the last start: 0 when it succeeded, else the code of the step that failed (see the
// failure codes below; 0 also when only the core's end of the start failed).
extern int App_TestRun_StartCode;

// 1 while App_TestRun_Calc runs the user calculation hook, so User_Calc can tell a model step
// from a call of a state without model step.
extern int UserCalcCalledByAppTestRunCalc;

// Creates the models of a test run (arg unused); 0. The outcome is left in SimCore.StartOK and
// in the requested next state (StartWaitAnim after a successful start, End after a failed one);
// SimCore.StartThreadActive is cleared at the end.
int App_TestRun_Start(void *arg);

// One simulation step of every model. 0 normal step; 1 or 3 when the maneuver layer reports the
// end of the test run (3: with the vehicle idle); otherwise the negative code of the last step
// that failed. Every step runs whatever an earlier one returned.
int App_TestRun_Calc(double dt);

// Deletes the models of the test run and ends the core's test run (arg unused); 0.
// SimCore.EndThreadActive is cleared at the end.
int App_TestRun_End(void *arg);

// The models' part of the start and of the end, each as the start and the end run it: the
// creation of every model in its fixed order with the model checks and static conditions
// (0 or the failure code of the first step that failed), and the deletion of the models.
int App_TestRun_CreateModels(void);
void App_TestRun_DeleteModels(void);

// The main program's dispatcher of received ZID messages (ProcessZidMessages), which the start
// runs while it waits for GPU-sensor registrations; set by main. NULL: messages stay queued.
extern void (*App_ProcessZidMessages)(void);

// ---- failure codes of App_TestRun_Start (in its failure message "rv=%d") ----
enum {
    AppStart_CoreStart = -1,       // SimCore_TestRun_Start or SimCore_Vehicle_Start
    AppStart_UserAtBegin = -2,     // User_TestRun_Start_atBegin
    AppStart_ADASRP = -3,          // ADASRP_StartClient
    AppStart_ExtInp = -4,          // ExtInp_File_New
    AppStart_Env = -5,             // Env_New, SimCore_TestRun_Start_SessionCmds
    AppStart_TrfLight = -6,        // TrfLight_New (and XCP parameters)
    AppStart_DrivManPreVhcl = -7,  // DrivMan_New_PreVhcl (and CCP parameters)
    AppStart_Vhcl = -8,            // Vhcl_New
    AppStart_Traffic = -9,         // Traffic_New
    AppStart_InertialSensor = -10, // InertialSensor_New
    AppStart_ObjectSensor = -11,
    AppStart_FSpaceSensor = -12,
    AppStart_RoadSensor = -13,
    AppStart_TSignSensor = -14,
    AppStart_LineSensor = -15,
    AppStart_CollisionSensor = -16,
    AppStart_PylonDetect = -17,
    AppStart_DrivMan = -18,
    AppStart_DrivManReconfig = -19,
    AppStart_VehicleControl = -20,
    AppStart_UserAtEnd = -21,
    AppStart_XCP = -22,
    AppStart_CCP = -23,
    AppStart_StaticCond = -25,
    AppStart_VhclReconfig = -26,
    AppStart_GNavSensor = -27,
    AppStart_Plugins = -28,
    AppStart_SAngleSensor = -29,
    AppStart_RadarSensor = -30,
    AppStart_USonicRSI = -31,
    AppStart_RadarRSI = -32,
    AppStart_ModelCheckBefore = -34,
    AppStart_ModelCheckAfter = -35,
    AppStart_LidarRSI = -36,
    AppStart_CameraRSI = -37,
    AppStart_ObjByLane = -38,
    AppStart_CameraSensor = -40,
    AppStart_GroundTruthSensor = -41,
    AppStart_Surrounding = -42,
    AppStart_GPUSensor = -43,
    AppStart_SensorAssembly = -44
};
