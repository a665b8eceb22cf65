// Neighbour services across test runs: start-up, then several test runs in the order of the
// application's test-run steps (every model created, stepped through the states of a run and
// deleted), then shut-down. Without any model configured this must report nothing, leave the
// public records as the first run found them, keep the dictionary stable and allocate nothing
// per cycle; and the maneuver layer must let each run reach its idle end.
#include "ADASRP.h"
#include "ADTF.h"
#include "BdyFrame.h"
#include "Brake.h"
#include "CameraRSI.h"
#include "CameraSensor.h"
#include "CollisionSensor.h"
#include "DataDict.h"
#include "DrivMan.h"
#include "Env.h"
#include "ExtInp.h"
#include "FSpaceSensor.h"
#include "GNavSensor.h"
#include "GroundTruthSensor.h"
#include "Info.h"
#include "InertialSensor.h"
#include "LidarRSI.h"
#include "LineSensor.h"
#include "Log.h"
#include "ObjByLane.h"
#include "ObjectSensor.h"
#include "Plugins.h"
#include "PylonDetect.h"
#include "RadarRSI.h"
#include "RadarSensor.h"
#include "RoadSensor.h"
#include "SAngleSensor.h"
#include "SensorAssembly.h"
#include "SimCore.h"
#include "SimNet.h"
#include "Surrounding.h"
#include "TSignSensor.h"
#include "Traffic.h"
#include "TrfLight.h"
#include "USonicRSI.h"
#include "VK_CCP.h"
#include "VK_XCP.h"
#include "Vehicle.h"
#include "VehicleControl.h"
#include "Vhcl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

// Calls of operator new while counting (the cycle must not allocate). Weak, so that a
// sanitizer's allocator wins; the test then notices and skips the check.
static std::atomic<long> Allocs;
// Gates the counter, so that only allocations between setting it true and setting it false count.
// What the test framework and the model start-up allocate stays out of the figure.
static std::atomic<bool> CountAllocs;

// malloc(0) may return null, which would look like exhausted memory here, so a request for 0 bytes
// asks for 1. The standard array and nothrow forms forward to this one and are counted too; memory
// taken by calling malloc directly is not.
__attribute__((weak)) void *operator new(size_t n)
{
    if (CountAllocs.load(std::memory_order_relaxed)) Allocs++;
    if (void *p = malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Must be replaced together with operator new: memory that came from malloc has to go back through
// free. The sized form below does the same for callers that pass the size.
__attribute__((weak)) void operator delete(void *p) noexcept
{
    free(p);
}
__attribute__((weak)) void operator delete(void *p, size_t) noexcept
{
    free(p);
}

// Makes one allocation with the gate open and looks whether the counter moved; it stays 0 when
// another operator new won at link time. The volatile object keeps the compiler from dropping the
// unused new/delete pair. Allocs is left non-zero, so a measurement has to reset it first.
static bool allocCountingWorks()
{
    Allocs = 0;
    CountAllocs = true;
    delete new volatile int(1);
    CountAllocs = false;
    return Allocs > 0;
}

namespace {

std::vector<std::string> Reports;

// Collects whatever is logged above plain information as "class: text", which the test expects to
// be none. A report during the measured cycles can also raise the allocation count, since the
// strings and the vector may need memory.
int hook(int errClass, const char *text, int kind)
{
    if (kind != LogKind_Info) Reports.push_back(std::to_string(errClass) + ": " + text);
    return 1;
}

void startUp()
{
    ExtInp_Init();
    Env_Init();
    TrfLight_Init();
    DrivMan_Init();
    VehicleControl_Init();
    Vhcl_Init();
    Traffic_Init();
    PylonDetect_Init();
    BdyFrame_Init();
    InertialSensor_Init();
    SAngleSensor_Init();
    ADTF_Init();
    ObjectSensor_Init();
    FSpaceSensor_Init();
    RoadSensor_Init();
    TSignSensor_Init();
    LineSensor_Init();
    RadarSensor_Init();
    CollisionSensor_Init();
    GNavSensor_Init();
    USonicRSI_Init();
    RadarRSI_Init();
    LidarRSI_Init();
    ObjByLane_Init();
    CameraSensor_Init();
    CameraRSI_Init();
    GroundTruthSensor_Init();
    SensorAssembly_Init();
    VK_XCP_Init();
    VK_CCP_Init();
    Plugins_Init();
    // The registration stands between the inits and the declarations of the quantities. The
    // dictionary size the test compares after each run is taken once this function is through.
    Vhcl_Register();
    Env_DeclQuants();
    TrfLight_DeclQuants();
    DrivMan_DeclQuants();
    VehicleControl_DeclQuants();
    Vhcl_DeclQuants();
}

// Creation in the order of the test-run start; the first failing step's code, 0 when none.
int startRun()
{
    // Functions without arguments, run from top to bottom, each with the code returned when it
    // gives a negative value. Surrounding_New and Surrounding_Allocate share -42, so that code
    // alone does not tell which of them failed.
    struct {
        int (*fn)(void);
        int code;
    } const steps[] = {
        {BdyFrame_Delete, 0},
        {ADASRP_StartClient, -3},
        {Env_New, -5},
        {ExtInp_File_New, -4},
        {TrfLight_New, -6},
        {DrivMan_New_PreVhcl, -7},
        {Vhcl_New, -8},
        {SensorAssembly_New, -44},
        {Surrounding_New, -42},
        {InertialSensor_New, -10},
        {SAngleSensor_New, -29},
        {ObjectSensor_New, -11},
        {FSpaceSensor_New, -12},
        {RoadSensor_New, -13},
        {TSignSensor_New, -14},
        {LineSensor_New, -15},
        {CollisionSensor_New, -16},
        {RadarSensor_New, -30},
        {GNavSensor_New, -27},
        {PylonDetect_New, -17},
        {USonicRSI_New, -31},
        {RadarRSI_New, -32},
        {LidarRSI_New, -36},
        {CameraRSI_New, -37},
        {ObjByLane_New, -38},
        {CameraSensor_New, -40},
        {GroundTruthSensor_New, -41},
        {DrivMan_New, -18},
        {Plugins_New, -28},
        {Vhcl_StaticCond_Calc, -25},
        {Surrounding_Allocate, -42},
    };
    for (const auto &s : steps) {
        // Traffic_New and VehicleControl_New take arguments and do not fit the table, so they are
        // tied to the entry they must precede. When the loop reaches Vhcl_New, Traffic_New runs
        // first; if it fails, the result is -9 and Vhcl_New is not called. It is handed Env.Road,
        // hence has to stay behind Env_New. Moving either entry moves the tied call with it.
        if (s.fn == Vhcl_New && Traffic_New(SimCore.TestRunInf, Env.Road) < 0) return -9;
        if (s.fn == DrivMan_New && VehicleControl_New(SimCore.TestRunInf) < 0) return -20;
        if (s.fn() < 0) return s.code;
    }
    // Here any non-zero result is a failure, while the steps above fail on negative values only.
    if (VK_XCP_TestRun_Start(nullptr, nullptr) != 0) return -22;
    if (VK_CCP_TestRun_Start(nullptr, nullptr) != 0) return -23;
    return 0;
}

// One simulation step in the order of the application; the last failing step's code, 1 or 3
// when the maneuver layer ends the run (3: with the vehicle idle).
int step(double dt)
{
    // No failure ends the step early: the remaining models are still calculated and a later code
    // replaces an earlier one. If the maneuver layer sets 3 and Vhcl_Calc then fails, the caller
    // sees -3.
    int rv = 0;
    if (Env_Calc(dt) < 0) rv = -1;
    if (TrfLight_Calc() < 0) rv = -1;
    int dm = DrivMan_Calc(dt);
    if (dm < 0)
        rv = -2;
    else if (dm == 2)
        rv = 3;
    else if (dm > 0)
        rv = 1;
    if (Traffic_Calc(dt) < 0) rv = -5;
    Plugins_CalcBefore(Plugins_PlaceTraffic, dt);
    Plugins_CalcAfter(Plugins_PlaceTraffic, dt);
    if (VehicleControl_Calc(dt) < 0) rv = -6;
    if (Traffic_Lighting_Calc(dt) < 0) rv = -5;
    if (VehicleControl_CalcPost(dt) < 0) rv = -6;
    // Copied after VehicleControl_CalcPost and before Vhcl_Calc, so Brake holds this cycle's final
    // driver demand when the vehicle is calculated. Earlier, it would miss what the
    // post-processing changes.
    Brake.Pedal = VehicleControl.Brake;
    Brake.Park = VehicleControl.BrakePark;
    if (Vhcl_Calc(dt) < 0) rv = -3;
    // These codes are not those of startRun: ObjectSensor is -8 here and -11 there, while -11 here
    // stands for TSignSensor. A number can only be read together with the function that returned
    // it.
    struct {
        int (*fn)(double);
        int code;
    } const sensors[] = {
        {InertialSensor_Calc, -7}, {SAngleSensor_Calc, -17},    {ObjectSensor_Calc, -8},
        {FSpaceSensor_Calc, -9},   {RoadSensor_Calc, -10},      {TSignSensor_Calc, -11},
        {LineSensor_Calc, -14},    {CollisionSensor_Calc, -15}, {GNavSensor_Calc, -16},
        {PylonDetect_Calc, -13},   {RadarSensor_Calc, -30},     {USonicRSI_Calc, -31},
        {RadarRSI_Calc, -32},      {LidarRSI_Calc, -36},        {ObjByLane_Calc, -37},
        {CameraSensor_Calc, -40},  {CameraRSI_Calc, -41},       {GroundTruthSensor_Calc, -42},
    };
    // Takes no dt and so stands outside the table; it runs before the sensors.
    if (BdyFrame_Calc() < 0) rv = -12;
    for (const auto &s : sensors)
        if (s.fn(dt) < 0) rv = s.code;
    VK_XCP_Calc();
    VK_CCP_Calc();
    return rv;
}

// Does not undo all of startRun: the traffic lights, the vehicle control, the external input file
// and the collision sensor are deleted in shutDown only, and BdyFrame by the first step of the
// next start. Env_Delete comes last, after the models created on top of the environment.
void endRun()
{
    VK_XCP_TestRun_End();
    ADASRP_StopClient();
    Vhcl_Delete(1);
    DrivMan_Delete();
    Traffic_Delete();
    Surrounding_Cleanup();
    PylonDetect_Delete();
    RoadSensor_Delete();
    TSignSensor_Delete();
    LineSensor_Delete();
    RadarSensor_Delete();
    CameraSensor_Delete();
    GroundTruthSensor_Delete();
    Env_Delete();
}

// Follows a finished run, so several deletes, such as those of DrivMan, Traffic and Env, run a
// second time with no creation in between and must cope with that. Everything is ended and deleted
// first; the cleanups come after.
void shutDown()
{
    VK_XCP_End();
    VK_CCP_End();
    ADTF_End();
    DrivMan_Delete();
    ExtInp_File_Delete();
    TrfLight_Delete();
    Vhcl_Delete(0);
    VehicleControl_Delete();
    Traffic_Delete();
    PylonDetect_Delete();
    CollisionSensor_Delete();
    Env_Delete();
    Plugins_Cleanup();
    VK_XCP_Cleanup();
    VK_CCP_Cleanup();
    ADTF_Cleanup();
    GroundTruthSensor_CleanUp();
    ObjectSensor_Cleanup();
    RadarSensor_CleanUp();
    FSpaceSensor_Cleanup();
    RoadSensor_Cleanup();
    TSignSensor_Cleanup();
    LineSensor_Cleanup();
    GNavSensor_Cleanup();
    SAngleSensor_Cleanup();
    InertialSensor_Cleanup();
    USonicRSI_Cleanup();
    RadarRSI_Cleanup();
    LidarRSI_Cleanup();
    CameraSensor_Cleanup();
    CameraRSI_Cleanup();
    Surrounding_Cleanup();
    BdyFrame_CleanUp();
    Traffic_Cleanup();
    Vhcl_Cleanup();
    DrivMan_Cleanup();
    Env_Cleanup();
    TrfLight_Cleanup();
    ExtInp_Cleanup();
    SensorAssembly_Cleanup();
}

// The fields of the public records that a run may change, as one comparable text.
std::string records()
{
    char buf[512];
    // %g prints six significant digits, so smaller differences between runs do not show. The text
    // is cut at 511 characters: a field added at the end is compared only if it still fits.
    snprintf(buf, sizeof buf,
             "Env road=%p route=%d T=%g rho=%g | DM ManNo=%d long=%d/%d lat=%d/%d route=%d "
             "key=%u op=%d/%u | VC brake=%g gas=%g key=%d | Brake pedal=%g T=%g trg=%g | "
             "Vhcl kind=%d dist=%g v=%g",
             (void *)Env.Road, Env.StartRouteObjId, Env.Temperature, Env.AirDensity, DrivMan.ManNo,
             DrivMan.Long.ManIdx, DrivMan.Long.StepIdx, DrivMan.Lat.ManIdx, DrivMan.Lat.StepIdx,
             DrivMan.Route.ObjId, DrivMan.Key, DrivMan.OperatorActive, DrivMan.OperationState_trg,
             VehicleControl.Brake, VehicleControl.Gas, VehicleControl.Key, Brake.Pedal, Brake.T_env,
             Brake.Trq_DriveSrc_trg[5], Vehicle.ModelKind, Vehicle.Distance, Vehicle.v);
    return buf;
}

TEST(Neighbours, RepeatedRunsReportNothingAndLeaveNoState)
{
    Reports.clear();
    LogOutputHook = hook;
    DDictInit();
    SimCore.TrailerCount = 0;
    Vehicle = tVehicle{};
    // Has to follow the reset of the whole record in the line above, which would otherwise wipe
    // it.
    Vehicle.Source = VhclKind_Car; // the kind of the next build, as the core presets it
    tInfo *vhclInf = InfoNew();
    Vhcl_Register(); // sets the vehicle class the default data set depends on
    Vhcl_Param_SetDummy(vhclInf);
    SimCore.VhclInf = vhclInf;

    startUp();
    // The reference for every run: a model that declares quantities again, or removes some,
    // changes the count checked at the end of the loop.
    const int nQuants = DDictGetCount();
    EXPECT_NE(DDictGetEntry("DM.Long.StepIdx"), nullptr);
    EXPECT_NE(DDictGetEntry("VC.Brake"), nullptr);
    EXPECT_NE(DDictGetEntry("Vhcl.Distance"), nullptr);

    const double dt = 0.001;
    const bool counting = allocCountingWorks();
    std::string afterRun;
    for (int run = 0; run < 3; run++) {
        SCOPED_TRACE("run " + std::to_string(run));
        // 1 for the first run, 0 for the second and third, so both building the vehicle and
        // reusing it are covered.
        SimCore.VhclReload = run == 0; // later runs keep the vehicle
        SimCore.State = SCState_StartWait;
        ASSERT_EQ(startRun(), 0);
        EXPECT_EQ(DrivMan.Long.ManIdx, DrivMan_IdxBeforeRun);
        EXPECT_EQ(DrivMan.ManNo, DrivMan_ManNoBeforeRun);
        EXPECT_EQ(Env.Temperature, 293.15); // the default air, in kelvin during a run

        SimCore.State = SCState_StartSim;
        EXPECT_EQ(step(dt), 0);
        SimCore.State = SCState_StartLastCycle;
        EXPECT_EQ(step(dt), 0);
        EXPECT_EQ(DrivMan.Long.ManIdx, DrivMan_IdxNone); // no maneuver active from here on

        SimCore.State = SCState_Simulate;
        // Counting starts only now, so the creation and the two start steps may allocate. The
        // window holds nothing but up to 1000 steps of 0.001 s, one second of simulated time, and
        // the loop stops at the first non-zero result.
        Allocs = 0;
        CountAllocs = true;
        int rv = 0;
        for (int i = 0; i < 1000 && rv == 0; i++) rv = step(dt);
        CountAllocs = false;
        EXPECT_EQ(rv, 0) << "the run went on by itself";
        if (counting) {
            EXPECT_EQ(Allocs, 0) << "the cycle allocated";
        }

        SimCore.State = SCState_EndIdleGet;
        // 3 needs DrivMan_Calc to return 2 and no later model to fail in the same step.
        EXPECT_EQ(step(dt), 3) << "the vehicle must count as idle";
        SimCore.State = SCState_EndIdleSet;
        EXPECT_EQ(step(dt), 0);

        SimCore.State = SCState_EndWait;
        endRun();
        // The reference is taken after the first run, not before it, because a run may leave
        // values behind; what counts is that they do not drift. Run 0 compares with itself, runs 1
        // and 2 do the real check.
        if (run == 0) afterRun = records();
        EXPECT_EQ(records(), afterRun);
        EXPECT_EQ(Env.Road, nullptr);
        EXPECT_EQ(DDictGetCount(), nQuants);
    }
    SimCore.State = SCState_Idle;
    // Runs after endRun, when Env.Road is null, so each model's calculation has to manage without
    // a road.
    EXPECT_EQ(step(dt), 0) << "an idle program steps the models too";

    shutDown();
    // The message is evaluated only when the expectation fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(Reports.empty()) << Reports.front();

    // The test owns the info object; the global pointer is dropped before the object is deleted.
    // The resets below keep this test's state from reaching others in the same program.
    SimCore.VhclInf = nullptr;
    SimCore.State = 0;
    SimCore.VhclClass = 0;
    InfoDelete(vhclInf);
    DDictUninit();
    LogOutputHook = nullptr;
    Vehicle = tVehicle{};
}

} // namespace
