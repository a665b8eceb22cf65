// The conductor's table of modules: the sensor stage, one row per module with its life-cycle
// functions, failure codes and places, and the walks the start-up, the test-run start, the
// cycle, the end and the shut-down make over it. Adding a sensor is adding a row. Main thread,
// and the start and end threads for their phases; nothing here allocates.
#include "app/App_Internal.h"

#include "cosim/adtf/ADTF.h"
#include "sensors/BdyFrame.h"
#include "sensors/CameraRSI.h"
#include "sensors/CameraSensor.h"
#include "sensors/CollisionSensor.h"
#include "sensors/FSpaceSensor.h"
#include "sensors/GNavSensor.h"
#include "sensors/GroundTruthSensor.h"
#include "sensors/InertialSensor.h"
#include "sensors/LidarRSI.h"
#include "sensors/LineSensor.h"
#include "sensors/ObjByLaneSensor.h"
#include "sensors/ObjectSensor.h"
#include "sensors/PylonDetect.h"
#include "sensors/RadarRSI.h"
#include "sensors/RadarSensor.h"
#include "sensors/RoadSensor.h"
#include "sensors/SAngleSensor.h"
#include "sensors/SensorAssembly.h"
#include "sensors/Surrounding.h"
#include "sensors/TSignSensor.h"
#include "sensors/USonicRSI.h"

void (*app_ModuleStepSeen)(const tAppModule *module, int phase) = nullptr;

namespace {

int bdyFrameCalc(double)
{
    return BdyFrame_Calc();
}

int sensorAssemblyDelete()
{
    SensorAssembly_Delete();
    return 0;
}

// The start creates the modules in table order and stops at the first that fails, with its
// code; the cycle computes them by their cycle places, every one whatever the others returned,
// the last failure giving the cycle's code; the end of every run deletes every one, and so
// does the shut-down before it cleans them up. The body frames live with the vehicle's build
// (the start's first step clears them when the vehicle is built anew); the sensor assembly is
// freed last of all, after the log, by the shut-down itself. The radar ends before the
// surrounding sets: its worker may still be reading its thread copy of a set until the radar
// terminates it.
// clang-format off
constexpr tAppModule Modules[] = {
//   name                 Init                    New                     fails  Calc                     fails  Delete                  Cleanup                 init cycle end clean
    {"BdyFrame",          BdyFrame_Init,          nullptr,                  0,   bdyFrameCalc,             -12,  nullptr,                BdyFrame_CleanUp,          2,  1,   0, 19},
    {"SensorAssembly",    SensorAssembly_Init,    SensorAssembly_New,     -44,   nullptr,                    0,  sensorAssemblyDelete,   nullptr,                  21,  0,  20,  0},
    {"Surrounding",       nullptr,                Surrounding_New,        -42,   nullptr,                    0,  Surrounding_Cleanup,    Surrounding_Cleanup,       0,  0,   6, 18},
    {"InertialSensor",    InertialSensor_Init,    InertialSensor_New,     -10,   InertialSensor_Calc,       -7,  InertialSensor_Delete,  InertialSensor_Cleanup,    3,  2,   9, 10},
    {"SAngleSensor",      SAngleSensor_Init,      SAngleSensor_New,       -29,   SAngleSensor_Calc,        -17,  SAngleSensor_Delete,    SAngleSensor_Cleanup,      4,  3,  10,  9},
    {"ObjectSensor",      ObjectSensor_Init,      ObjectSensor_New,       -11,   ObjectSensor_Calc,         -8,  ObjectSensor_Delete,    ObjectSensor_Cleanup,      6,  4,  11,  2},
    {"FSpaceSensor",      FSpaceSensor_Init,      FSpaceSensor_New,       -12,   FSpaceSensor_Calc,         -9,  FSpaceSensor_Delete,    FSpaceSensor_Cleanup,      7,  5,  12,  4},
    {"RoadSensor",        RoadSensor_Init,        RoadSensor_New,         -13,   RoadSensor_Calc,          -10,  RoadSensor_Delete,      RoadSensor_Cleanup,        8,  6,   3,  5},
    {"TSignSensor",       TSignSensor_Init,       TSignSensor_New,        -14,   TSignSensor_Calc,         -11,  TSignSensor_Delete,     TSignSensor_Cleanup,       9,  7,   4,  6},
    {"LineSensor",        LineSensor_Init,        LineSensor_New,         -15,   LineSensor_Calc,          -14,  LineSensor_Delete,      LineSensor_Cleanup,       10,  8,   5,  7},
    {"CollisionSensor",   CollisionSensor_Init,   CollisionSensor_New,    -16,   CollisionSensor_Calc,     -15,  CollisionSensor_Delete, nullptr,                  12,  9,  13,  0},
    {"RadarSensor",       RadarSensor_Init,       RadarSensor_New,        -30,   RadarSensor_Calc,         -30,  RadarSensor_Delete,     RadarSensor_CleanUp,      11, 12,   1,  3},
    {"GNavSensor",        GNavSensor_Init,        GNavSensor_New,         -27,   GNavSensor_Calc,          -16,  GNavSensor_Delete,      GNavSensor_Cleanup,       13, 10,  14,  8},
    {"PylonDetect",       PylonDetect_Init,       PylonDetect_New,        -17,   PylonDetect_Calc,         -13,  PylonDetect_Delete,     nullptr,                   1, 11,   2,  0},
    {"USonicRSI",         USonicRSI_Init,         USonicRSI_New,          -31,   USonicRSI_Calc,           -31,  USonicRSI_Delete,       USonicRSI_Cleanup,        14, 13,  15, 11},
    {"RadarRSI",          RadarRSI_Init,          RadarRSI_New,           -32,   RadarRSI_Calc,            -32,  RadarRSI_Delete,        RadarRSI_Cleanup,         15, 14,  16, 12},
    {"LidarRSI",          LidarRSI_Init,          LidarRSI_New,           -36,   LidarRSI_Calc,            -36,  LidarRSI_Delete,        LidarRSI_Cleanup,         16, 15,  17, 13},
    {"CameraRSI",         CameraRSI_Init,         CameraRSI_New,          -37,   CameraRSI_Calc,           -41,  CameraRSI_Delete,       CameraRSI_Cleanup,        19, 18,  18, 15},
    {"ObjByLane",         ObjByLane_Init,         ObjByLane_New,          -38,   ObjByLane_Calc,           -37,  ObjByLane_Delete,       ObjByLane_Cleanup,        17, 16,  19, 16},
    {"CameraSensor",      CameraSensor_Init,      CameraSensor_New,       -40,   CameraSensor_Calc,        -40,  CameraSensor_Delete,    CameraSensor_Cleanup,     18, 17,   7, 14},
    {"GroundTruthSensor", GroundTruthSensor_Init, GroundTruthSensor_New,  -41,   GroundTruthSensor_Calc,   -42,  GroundTruthSensor_Delete, GroundTruthSensor_CleanUp, 20, 19, 8, 1},
    {"ADTF",              ADTF_Init,              nullptr,                  0,   nullptr,                    0,  nullptr,                nullptr,                   5,  0,   0,  0},
};
// clang-format on
constexpr int nModules = sizeof Modules / sizeof Modules[0];

static_assert(appRows_DeletedAtEnd(Modules, nModules),
              "a module created at the start must be deleted at the end of the run");
static_assert(appModules_CodesOwn(Modules, nModules),
              "each failure of a module needs a negative code of its own");
static_assert(appModules_PlacesOwn(Modules, nModules),
              "each phase of a module needs a place of its own");

constexpr auto InitOrder = appRows_Order(Modules, &tAppModule::InitAt);
constexpr auto CycleOrder = appRows_Order(Modules, &tAppModule::CycleAt);
constexpr auto EndOrder = appRows_Order(Modules, &tAppModule::EndAt);
constexpr auto CleanupOrder = appRows_Order(Modules, &tAppModule::CleanupAt);

void seen(const tAppModule &m, tAppPhase phase)
{
    if (app_ModuleStepSeen != nullptr) app_ModuleStepSeen(&m, phase);
}

} // namespace

const tAppModule *const app_Modules = Modules;
const int app_nModules = nModules;

void app_InitModules(void)
{
    for (int k = 0; k < InitOrder.n; k++) {
        const tAppModule &m = Modules[InitOrder.Row[k]];
        seen(m, AppPhase_Init);
        m.Init();
    }
}

int app_NewModules(void)
{
    for (const tAppModule &m : Modules) {
        if (m.New == nullptr) continue;
        seen(m, AppPhase_New);
        if (m.New() < 0) return m.NewFails;
    }
    return 0;
}

int app_CalcModules(double dt)
{
    int rv = 0;
    for (int k = 0; k < CycleOrder.n; k++) {
        const tAppModule &m = Modules[CycleOrder.Row[k]];
        if (m.Calc(dt) < 0) rv = m.CalcFails;
    }
    return rv;
}

void app_DeleteModules(void)
{
    for (int k = 0; k < EndOrder.n; k++) {
        const tAppModule &m = Modules[EndOrder.Row[k]];
        seen(m, AppPhase_Delete);
        m.Delete();
    }
}

void app_CleanupModules(void)
{
    for (int k = 0; k < CleanupOrder.n; k++) {
        const tAppModule &m = Modules[CleanupOrder.Row[k]];
        seen(m, AppPhase_Cleanup);
        m.Cleanup();
    }
}
