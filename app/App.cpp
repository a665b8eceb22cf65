// Application test-run steps: the start creates the models of a test run in a fixed order and
// reports the first failing step by its own code, the simulation step computes every model once
// per cycle in a fixed order, the end deletes them. Also hands the vehicle layer's services to
// the core's start, which sits below that layer.
#include "app/App.h"
#include "app/App_Internal.h"
#include "app/IO.h"
#include "app/User.h"

#include "app/Vhcl.h"
#include "core/cycle/TCPU.h"
#include "core/expr/DVA.h"
#include "core/num/MathUtils.h"
#include "core/num/ObjectId.h"
#include "core/rt/Log.h"
#include "core/rt/SysTime.h"
#include "core/sim/SimCore_Anim.h"
#include "core/sim/SimCore_GPUClients.h"
#include "core/sim/SimCore_Main.h"
#include "core/sim/SimCore_TestRun.h"
#include "cosim/adtf/ADASRP.h"
#include "cosim/adtf/ADTF.h"
#include "cosim/ccp/VK_CCP.h"
#include "cosim/fmi/Plugins.h"
#include "cosim/rbs/RBS.h"
#include "cosim/vbus/VK_vBUS.h"
#include "cosim/xcp/VK_XCP.h"
#include "driver/env/Env.h"
#include "driver/env/EnvAssetInfo.h"
#include "driver/env/ExtInp.h"
#include "driver/env/TrafficObj.h"
#include "driver/maneuver/DrivMan.h"
#include "driver/maneuver/DrivManTrfLightIF.h"
#include "driver/maneuver/DriverRefPointIF.h"
#include "driver/maneuver/LatCtrlSensorIF.h"
#include "driver/maneuver/LongCtrlSensorIF.h"
#include "driver/maneuver/VehicleControl.h"
#include "sensors/AssetInfo_Env.h"
#include "sensors/BdyFrame.h"
#include "sensors/FSpaceSensor.h"
#include "sensors/LineSensor.h"
#include "sensors/ObjectSensor.h"
#include "sensors/PylonDetect.h"
#include "sensors/RSISensor.h"
#include "sensors/RoadSensor.h"
#include "sensors/Surrounding.h"
#include "traffic/ObjByLane.h"
#include "traffic/Traffic.h"
#include "traffic/TrafficLanes.h"
#include "traffic/TrfLight.h"
#include "vehicle/ModelCheck.h"
#include "vehicle/TrBrake.h"
#include "vehicle/Vehicle.h"
#include "vehicle/body/Car_Body.h"
#include "vehicle/brake/Brake.h"
#include "vehicle/generated/trailer/TrailerMV.h"
#include "vehicle/trailer/TrailerData.h"
#include "zid/Zids.h"

#include <cstdlib>

int UserCalcCalledByAppTestRunCalc = 0;
int App_TestRun_StartCode = 0;
void (*App_ProcessZidMessages)(void) = nullptr;

namespace {

// CPU-time sections of SimCore.TCPUSection stamped here.
enum { Sec_DrivMan = 2, Sec_Traffic = 3, Sec_VehicleControl = 4, Sec_Sensors = 9, Sec_User = 10 };

void takeTS(int section)
{
    TCPU_Section_TakeTS(SimCore.TCPUSection[section]);
}

// The vehicle layer's services for the core's start. The classification of the vehicle file is
// also the kind of the vehicle's next full build.
int determineSource(tInfo *vhclInf)
{
    Vehicle.Source = Vehicle_DetermineSource(vhclInf);
    return Vehicle.Source;
}

void setTrailerCount(int n)
{
    Vehicle_nTrailer = n;
}

void modelCheckReset()
{
    Vehicle.MC.WeightSum = 0;
    ModelCheck_SetProgress(0);
}

// A trailer's body frame in the sensor framework's registry, as the car's frames are.
int trailerBdyFrameRegister(int objNo, int mountFrame, tFrameMotion *rec)
{
    auto *f = reinterpret_cast<tBdyFrame *>(rec);
    return BdyFrame_GenRegister(ObjIdType_Trailer, objNo, mountFrame, f) == f ? 0 : -1;
}

const bool VhclHooksSet = [] {
    SimCore_VhclHooks = {determineSource, Vehicle_ReadExtraData, Vhcl_Param_SetDummy,
                         setTrailerCount, modelCheckReset};
    Vehicle_Anim = {SimCore_Anim_PublishMsg, SimCore_Instr_PublishMsg,
                    SimCore_Anim_PublishMsgs_Vhcl};
    Vehicle_Env = {GetStartPos};
    Car_Sensors = {Vhcl_BdyFrame_Register, Vhcl_BdyFrame_Unregister};
    Vehicle_Sensors = {MdlBdyFrame_RegisterAll};
    Trailer_SetMVSelect(TrailerMV_SetFcns);
    Trailer_SetMVCarrierCheck(TrailerMV_CarrierCheck);
    Trailer_Sensors = {trailerBdyFrameRegister, Vhcl_BdyFrame_Unregister};
    Traffic_SetLanesHook(GetLanesActOnLeftRight3);
    FSpaceSensor_SimCore = {SimCore_GPUSensor_Assign, SimCore_AnmWait_ExtendTimeout};
    RSI_SimCore = {SimCore_GPUSensor_Assign, nullptr, SimCore_GPUSensor_ZidSyncIsActive,
                   SimCore_GPUSensor_AssignZidSyncGroup, SimCore_GPUSensor_GetZidSyncDebug};
    AssetInfo_FillEnvHooks(&Env_AssetInfo);
    Env_ObjByLane = {ObjByLane_Create,
                     static_cast<int (*)(tObjByLane *)>(ObjByLane_Delete),
                     ObjByLane_Cfg_nLanesMax,
                     ObjByLane_Cfg_nObjMax,
                     ObjByLane_Cfg_UpdRate,
                     ObjByLane_Cfg_UpdDist,
                     ObjByLane_Cfg_LaneWidthMin,
                     ObjByLane_Cfg_LaneWidthFac,
                     ObjByLane_Cfg_LTDrvOnOver,
                     ObjByLane_Cfg_Name,
                     ObjByLane_Cfg_DetectObjSamePos,
                     ObjByLane_Cfg_ObjId,
                     ObjByLane_Set_stPOI,
                     ObjByLane_Set_FrontPaths,
                     ObjByLane_Set_RearPaths,
                     ObjByLane_Set_Range,
                     ObjByLane_Set_nLanes,
                     ObjByLane_Eval,
                     ObjByLane_DeclQuants};
    return true;
}();

// The line and road sensors as the lane keeping in the vehicle-control chain reads them.
int latCtrlPreviewAlongRoute(int i)
{
    const tRoadSensor *rs = RoadSensor_GetByIndex(i);
    return rs != nullptr && rs->PreviewMode == RoadSensorMode_AlongRoute;
}

int latCtrlLineCount(int i, int *nLeft, int *nRight)
{
    const tLineSensor *ls = LineSensor_GetByIndex(i);
    if (ls == nullptr) return -1;
    *nLeft = ls->nLine_Left;
    *nRight = ls->nLine_Right;
    return 0;
}

int latCtrlLine(int i, int left, int k, tLatCtrlLine *line)
{
    const tLineSensor *ls = LineSensor_GetByIndex(i);
    if (ls == nullptr || k < 0 || k >= (left ? ls->nLine_Left : ls->nLine_Right)) return -1;
    const tLineSensorLine &l = left ? ls->LLines[k] : ls->RLines[k];
    *line = {l.ColorCode, l.Width, l.nPts > 0 ? l.Pts_S[0][1] : 0.0};
    return 0;
}

int latCtrlRoad(int i, tLatCtrlRoad *road)
{
    const tRoadSensor *rs = RoadSensor_GetByIndex(i);
    if (rs == nullptr) return -1;
    *road = {rs->LaneAct.LaneId, rs->LaneAct.Type, rs->LaneAct.Width,
             rs->Path.DevDist,   rs->Path.DevAng,  rs->Path.CurveXY};
    return 0;
}

const bool LatCtrlHooksSet = [] {
    LatCtrl_Sensors = {LineSensor_FindIndexForName,
                       RoadSensor_FindIndexForName,
                       latCtrlPreviewAlongRoute,
                       latCtrlLineCount,
                       latCtrlLine,
                       latCtrlRoad};
    return true;
}();

// When a creation step runs.
enum { Always = 0, NormalStart = 1, Reconfig = 2 };

// The code of a step that fails with the code it returns (the modules of the sensor stage).
constexpr int ItsOwnCode = 1;

// One step of the model creation: fails when fn returns a negative value (or, with
// nonZeroFails, any value but 0).
struct tStartStep {
    int (*fn)();
    int code; // failure code of the start (0: the step cannot fail the start; ItsOwnCode)
    int when; // Always, only at a NormalStart, or only when the vehicle alone is rebuilt
    bool nonZeroFails;
};

int vhclNew()
{
    const int r = Vhcl_New();
    SimCore.VhclReady = r >= 0;
    return r;
}

int trafficNew()
{
    return Traffic_New(SimCore.TestRunInf, Env.Road);
}

int visClientCfg()
{
    SimCore_GPUSensor_SendVisClientCfg();
    return 0;
}

int vehicleControlNew()
{
    return VehicleControl_New(SimCore.TestRunInf);
}

int xcpStart()
{
    return VK_XCP_TestRun_Start(nullptr, nullptr);
}

// What the ADAS platform link sends of the vehicle: the point of interest's geographic
// position by the road's projection (longitude first), its speeds, the yaw rate, the distance
// and whether the gear is reverse.
void adasrpVhclState(tADASRP_VhclState *s)
{
    double gcs[3] = {0.0, 0.0, Vehicle.PoI.t[2]};
    GCS_ConvFr0toGCS(Vehicle.PoI.t, gcs);
    s->lon = gcs[0];
    s->lat = gcs[1];
    s->elev = gcs[2];
    s->yawRate = Vehicle.YawRate;
    s->distance = Vehicle.Distance;
    s->vx = Vehicle.PoI.v[0];
    s->vy = Vehicle.PoI.v[1];
    s->vz = Vehicle.PoI.v[2];
    s->gearNo = VehicleControl.GearNo;
}

int adasrpStart()
{
    ADASRP_GetVhclState = adasrpVhclState;
    ADASRP_ProgramVersion = SimCoreInfo.Version;
    return ADASRP_StartClient();
}

int ccpStart()
{
    if (IO_CAN_IF && IO_CcpAttach(SimCore.ECUParam) != 0) return -1; // the run's own interface
    return VK_CCP_TestRun_Start(nullptr, nullptr);
}

// Creation order of the models; the first step that fails stops the start with its code.
const tStartStep StartSteps[] = {
    {BdyFrame_Delete, 0, Always, false},
    {User_TestRun_Start_atBegin, -2, Always, false},
    {adasrpStart, -3, NormalStart, false},
    {Env_New, -5, Always, false},
    {SimCore_TestRun_Start_SessionCmds, -5, Always, true},
    {ExtInp_File_New, -4, NormalStart, false},
    {TrfLight_New, -6, Always, false},
    {DrivMan_New_PreVhcl, -7, NormalStart, false},
    {vhclNew, -8, Always, false},
    {trafficNew, -9, Always, false},
    {SimCore_GPUSensor_New, -43, Always, false},
    {app_NewModules, ItsOwnCode, Always, false}, // the sensor stage (App_Modules.cpp)
    {visClientCfg, 0, Always, false},
    {vehicleControlNew, -20, Always, false},
    {DrivMan_New, -18, NormalStart, false},
    {DrivMan_Reconfig, -19, Reconfig, false},
    {SimCore_TestRun_Start_atEnd, 0, Always, false},
    {User_TestRun_Start_atEnd, -21, Always, false},
    {xcpStart, -22, Always, true},
    {ccpStart, -23, Always, true},
    {Plugins_New, -28, Always, false},
};

// Creates the models; 0 or the code of the first step that failed.
int createModels()
{
    for (const tStartStep &s : StartSteps) {
        if ((s.when == NormalStart && SimCore.VhclReconfig) ||
            (s.when == Reconfig && !SimCore.VhclReconfig))
            continue;
        const int r = s.fn();
        const bool failed = s.nonZeroFails ? r != 0 : r < 0;
        if (failed && s.code != 0) return s.code == ItsOwnCode ? r : s.code;
    }
    return 0;
}

bool requestedAtMostSimulate()
{
    return SimCore.NextState <= SCState_Simulate;
}

// Model checks and static conditions; 0 or the code of the failing step.
int finishStart()
{
    if (!requestedAtMostSimulate()) return 0;
    if (AppStartInfo.ModelCheck & 1) {
        const int r = Vhcl_ModelCheck_BeforePre(SimCore.ModelCheckInf);
        AppStartInfo.ModelCheck &= ~1;
        if (r < 0) return -34;
        if (AppStartInfo.ModelCheck == 0) {
            SimStop(); // the model check is all that was asked
            return 0;
        }
    }
    if (requestedAtMostSimulate()) {
        const int s = SimCore_TestRun_Start_StaticCond_Calc();
        const int v = Vhcl_StaticCond_Calc();
        const int u = User_TestRun_Start_StaticCond_Calc();
        if (s < 0 || v < 0 || u < 0) return -25;
        if (Surrounding_Allocate() < 0) return -42;
    }
    if (requestedAtMostSimulate() && (AppStartInfo.ModelCheck & 2)) {
        const int r = Vhcl_ModelCheck_AfterPre(SimCore.ModelCheckInf);
        AppStartInfo.ModelCheck &= ~2;
        if (r < 0) return -35;
        if (AppStartInfo.ModelCheck == 0) SimStop();
    }
    return 0;
}

// Waits, at most 10 s, for the GPU-sensor programs the start needs. Their registrations come as
// ZID messages: when the start runs on the main thread (inline), it polls and dispatches them
// itself; in its own thread it leaves that to the loop, which goes on polling (ZidsPoll and the
// dispatch belong to one thread).
void waitForGPUSensors()
{
    SimCore_GPUSensor_TriggerMovies(SimCore.StartupInf);
    const double t0 = SysGetTime();
    const bool inline_ = SimCore.StartThreadActive == 0;
    while (!SimCore_GPUSensor_MinInstRegistered() && SysGetTime() - t0 < 10.0) {
        if (inline_) {
            if (ZidsWaitIO(50)) {
                ZidsPoll(SimCore.CommTime);
                if (App_ProcessZidMessages) App_ProcessZidMessages();
            }
        } else {
            SysSleep(0.05);
        }
    }
    SimCore_GPUSensor_PrintSensorInfo();
}

// Pedal and park-brake commands of vehicle control into the brakes of the car and trailers.
void brakeCommands()
{
    Brake.Pedal = VehicleControl.Brake;
    Brake.Park = VehicleControl.BrakePark;
    for (int i = 0; i < Vehicle_nTrailer && i < 20; i++) {
        if (TrBrake_List[i] == nullptr) continue;
        TrBrake_List[i]->Pedal = VehicleControl.Brake;
        TrBrake_List[i]->Park = VehicleControl.BrakePark;
    }
}

// The plug-ins and direct-access writes of a data-access place.
void dataAccessPlace(int place, double dt)
{
    Plugins_CalcBefore(place, dt);
    DVA_HandleWriteAccess(place);
    Plugins_CalcAfter(place, dt);
}

// The object sensors and traffic objects for the longitudinal assistance controllers, which
// lie below the sensors: plain copies of the values they read.
int longCtrlMountPos(int i, double pos[3])
{
    const tObjectSensor *s = ObjectSensor_GetByIndex(i);
    if (s == nullptr) return -1;
    for (int k = 0; k < 3; k++) pos[k] = s->Mounting.MountPos[k];
    return 0;
}

int longCtrlRelvTgt(int i, tLongCtrlRelvTgt *tgt)
{
    const tObjectSensor *s = ObjectSensor_GetByIndex(i);
    if (s == nullptr) {
        *tgt = tLongCtrlRelvTgt{-1, 0, 0.0, 0.0, 0.0};
        return -1;
    }
    *tgt = tLongCtrlRelvTgt{s->relvTgt.ObjId, s->dtct, s->relvTgt.NearPnt.ds_p,
                            s->relvTgt.NearPnt.dv_p, s->TimeStamp};
    return 0;
}

int longCtrlTrfObj(int objId, tLongCtrlTrfObj *obj)
{
    const tTrafficObj *t = objId >= 0 ? Traffic_GetByObjId(objId) : nullptr;
    if (t == nullptr) return -1;
    *obj = tLongCtrlTrfObj{t->LongVel, t->LongAcc};
    return 0;
}

const bool LongCtrlHooksSet = [] {
    LongCtrl_Sensors = {ObjectSensor_FindIndexForName, longCtrlMountPos, longCtrlRelvTgt,
                        longCtrlTrfObj};
    return true;
}();

// The traffic lights as the maneuver layer's stops: the next light's stop line on the route, its
// phase by the number the traffic gives it and the time left in it.
int dmTrfLightNextOnRoute(int routeObjId, double s, tDMTrfLightAhead *out)
{
    double d = -1;
    const int i = TrfLight_GetDist2NextObj(routeObjId, s, &d);
    if (i < 0 || i >= TrfLight.nObj) return 0;
    const tTrfLightObj &l = TrfLight.Obj[i];
    *out = tDMTrfLightAhead{d, int(l.State), l.tRemain};
    return 1;
}

const bool DrivManTrfLightsSet = [] {
    static_assert((int)DMTrfLight_Go == (int)TrfLightPhase_Go &&
                  (int)DMTrfLight_Amber == (int)TrfLightPhase_Amber &&
                  (int)DMTrfLight_Stop == (int)TrfLightPhase_Stop);
    DrivMan_TrfLights = {dmTrfLightNextOnRoute};
    return true;
}();

// The driver's reference point: a body sensor of its own.
const bool DriverBdySensorsSet = [] {
    Driver_BdySensors = {
        [] { return static_cast<tBdySensor *>(std::calloc(1, sizeof(tBdySensor))); },
        [](tBdySensor *s) { std::free(s); },
        BdySensor_Init,
        BdySensor_SelectSignals,
        BdySensor_CalcSpX,
        [](const tBdySensor *s, double pos[3], double vel[3], double acc[3]) {
            for (int i = 0; i < 3; i++) pos[i] = s->Pos_0[i], vel[i] = s->Vel_0[i], acc[i] = s->Acc_0[i];
        }};
    return true;
}();

} // namespace

// ---- start ----

int App_TestRun_CreateModels(void)
{
    const int rv = createModels();
    return rv != 0 ? rv : finishStart();
}

int App_TestRun_Start(void *arg)
{
    (void)arg;
    const int err0 = Log_nError;
    const bool modelCheck = AppStartInfo.ModelCheck != 0;

    waitForGPUSensors();

    int rv = 0;
    if (SimCore.VhclReconfig) {
        if (Vehicle_Reconfig() < 0) {
            rv = -26;
        } else {
            SimCore_Anim_DeleteMsgBuf();
            Vhcl_Delete(0);
            VehicleControl_Delete();
            PylonDetect_Delete();
            if (SimCore_Vehicle_Start() != 0) rv = -1;
        }
    } else {
        // A run's distance counts from its own start: one whose start fails before its vehicle
        // is built ends with none, not with the distance of the run before (its end line, the
        // system log and the end-of-run info report it).
        Vehicle.Distance = 0;
        if (SimCore_TestRun_Start() != 0) rv = -1;
    }

    int rvCalib = 0;
    if (SimCore.ECUParamReread) {
        if (VK_XCP_Param_Get(SimCore.ECUParam, "XCP") != 0) rvCalib = -6;
        if (VK_CCP_Param_Get(SimCore.ECUParam, "CCP") != 0) rvCalib = -7;
    }

    // a calibration master whose settings cannot be read fails the start with its code
    if (rv == 0 && rvCalib != 0) rv = rvCalib;
    if (rv == 0) rv = App_TestRun_CreateModels();

    ADTF_UpdateMapping();
    const int rvEnd = SimCore_TestRun_Start_End();
    const bool failed = rv != 0 || rvEnd != 0;
    App_TestRun_StartCode = rv;
    if (failed) {
        // A start cut short by a signal (the program ends) failed for no fault of its own.
        if (Log_nError == err0 && !SimCore_SignalNoted())
            LogErrF(EC_Init, "Failure occured while starting %s (rv=%d)",
                    modelCheck ? "modelcheck" : "Test Run", rv != 0 ? rv : rvCalib);
        SimCore.VhclReconfig = 0;
        SimCore.StartOK = 0;
        SimCore_State_Set(SCState_End);
    } else {
        SimCore.StartOK = 1;
        if (SimCore.NextState == SCState_Start || SimCore.NextState == SCState_StartWait)
            SimCore_State_Set(SCState_StartWaitAnim);
    }
    SimCore.StartThreadActive = 0;
    return 0;
}

// ---- one simulation step ----

int App_TestRun_Calc(double dt)
{
    int rv = 0;
    auto step = [&rv](int r, int code) {
        if (r < 0) rv = code;
    };

    step(Env_Calc(dt), -1);
    step(TrfLight_Calc(), -1);
    const int dm = DrivMan_Calc(dt);
    if (dm < 0)
        rv = -2;
    else if (dm == 2)
        rv = 3;
    else if (dm > 0)
        rv = 1;
    step(User_DrivMan_Calc(dt), -2);
    takeTS(Sec_DrivMan);
    step(Traffic_Calc(dt), -5);
    step(User_Traffic_Calc(dt), -5);
    dataAccessPlace(2, dt);
    takeTS(Sec_Traffic);
    step(VehicleControl_Calc(dt), -6);
    step(Traffic_Lighting_Calc(dt), -5);
    dataAccessPlace(3, dt);
    step(User_VehicleControl_Calc(dt), -6);
    step(VehicleControl_CalcPost(dt), -6);
    takeTS(Sec_VehicleControl);
    brakeCommands();
    step(Vhcl_Calc(dt), -3);
    if (const int r = app_CalcModules(dt); r != 0) rv = r; // body frames and sensors
    takeTS(Sec_Sensors);
    UserCalcCalledByAppTestRunCalc = 1;
    step(User_Calc(dt), -4);
    UserCalcCalledByAppTestRunCalc = 0;
    // A calibration master that still needs cycles holds the ramp-up.
    if (VK_XCP_Calc() != 0 && SimCore.State == SCState_StartSim) SimCore.RampUpFinal = 0;
    if (VK_CCP_Calc() != 0 && SimCore.State == SCState_StartSim) SimCore.RampUpFinal = 0;
    takeTS(Sec_User);
    return rv;
}

// ---- end ----

void App_TestRun_DeleteModels(void)
{
    ADASRP_StopClient();
    Vhcl_Delete(1);
    DrivMan_Delete();
    Traffic_Delete();
    app_DeleteModules(); // the sensor stage (App_Modules.cpp)
    Env_Delete();
}

int App_TestRun_End(void *arg)
{
    (void)arg;
    if (AppStartInfo.Snapshot & 1) Vhcl_Snapshot_Export2Inf();
    VK_XCP_TestRun_End();
    VK_CCP_TestRun_End();  // what the CCP ECUs answered wrong in the run, counted
    VK_vBUS_TestRun_End(); // what the bus peers sent wrong in the run, counted
    RBS_TestRun_End();
    User_TestRun_End();
    App_TestRun_DeleteModels();
    SimCore_TestRun_End();
    SimCore.EndThreadActive = 0;
    SimCore_Bench_LogStats();
    return 0;
}
