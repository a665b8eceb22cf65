// User hooks: the user project's functions that the program calls at fixed points of the
// start-up, of each test run and of each cycle. This is the template a user edits: the bodies
// do little, declare ten free output quantities, decide when the vehicle counts as idle at the
// end of a run, and register the example vehicle-control kind "LKAS" (a lane keeper).
#include "app/User.h"

#include "app/IO.h"
#include "core/dict/DataDict.h"
#include "core/num/Vec3.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/sim/SimCore_Main.h"
#include "driver/maneuver/VehicleControl.h"
#include "vehicle/Vehicle.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

tUser User;

// ---- start-up and shut-down ----

int User_Init_First(void)
{
    User = tUser{};
    return 0;
}

void User_PrintUsage(const char *program)
{
    LogUsage("\n");
    LogUsage("Usage: %s [options] [testrun]\n", program);
    LogUsage("Options:\n");
    LogUsage(" -io <list>       select I/O configurations, comma-separated (%s default)\n",
             IO_ListNames(nullptr, 0));
    LogUsage(" -h, -help        show this text\n");
}

char **User_ScanCmdLine(int argc, char **list)
{
    IO_SelectDefault("default");
    char **testRun = nullptr;
    for (int i = 1; i < argc && testRun == nullptr; i++) {
        const char *a = list[i];
        if (strcmp(a, "-io") == 0) {
            if (i + 1 >= argc) {
                // As the core's options without their value: nothing would run as asked.
                fprintf(stderr, "Option '-io' needs a value: -io <list> (%s default)\n",
                        IO_ListNames(nullptr, 0));
                simCore_ExitProgram(1);
            }
            // An unknown name is logged; the scan goes on, so that a batch run still finds its
            // test run and ends the start-up with exit 1 (the error count fails it).
            IO_Select(list[++i]);
        } else if (strcmp(a, "-h") == 0 || strcmp(a, "-help") == 0) {
            User_PrintUsage(list[0]);
            SimCore_PrintUsage(list[0]);
        } else if (a[0] != '-') {
            testRun = &list[i];
        } else {
            LogErrF(EC_General, "Unknown option '%s'", a);
        }
    }
    return testRun != nullptr ? testRun : list + argc;
}

int User_Init(void)
{
    return 0;
}

int User_Register(void)
{
    VehicleControl_Register_LKAS();
    return 0;
}

int User_DeclQuants(void)
{
    for (int i = 0; i < User_nOut; i++) {
        char name[32];
        snprintf(name, sizeof name, "UserOut_%02d", i);
        DDefDouble(nullptr, name, "", &User.Out[i], DDictPlace_IO_Out);
    }
    return 0;
}

int User_Param_Get(void)
{
    return SimCore.SimParam == nullptr ? -4 : 0;
}

int User_Param_Add(void)
{
    return 0;
}

int User_ShutDown(int final)
{
    (void) final;
    return 1;
}

int User_End(void)
{
    return 0;
}

void User_Cleanup(void) {}

// ---- test run ----

int User_TestRun_Start_atBegin(void)
{
    User = tUser{};
    return 0;
}

int User_TestRun_Start_atEnd(void)
{
    return 0;
}

int User_TestRun_Start_StaticCond_Calc(void)
{
    return 0;
}

int User_TestRun_Start_Finalize(void)
{
    return 0;
}

int User_TestRun_RampUp(double dt)
{
    (void)dt;
    return 1;
}

int User_TestRun_End_First(void)
{
    return 0;
}

int User_TestRun_End(void)
{
    return 0;
}

// ---- cycle ----

int User_In(unsigned cycle)
{
    (void)cycle;
    return SimCore.State;
}

int User_DrivMan_Calc(double dt)
{
    (void)dt;
    return 0;
}

int User_Traffic_Calc(double dt)
{
    (void)dt;
    return 0;
}

int User_VehicleControl_Calc(double dt)
{
    (void)dt;
    return 0;
}

int User_Brake_Calc(double dt)
{
    (void)dt;
    return 0;
}

int User_Calc(double dt)
{
    (void)dt;
    return 0;
}

int User_Out(unsigned cycle)
{
    (void)cycle;
    return SimCore.State;
}

int User_Check_IsIdle(int idleFromManeuver)
{
    const double vIdle = 0.1388888888888889; // 0.5 km/h
    const double steerIdle = num::Deg2RadShort;    // 1 degree
    if (fabs(Vehicle.v) > vIdle || fabs(Vehicle.Steer.Ang) > steerIdle) return 0;
    for (int i = 0; i < 4; i++) {
        const tVehicleWheel *w = Vehicle.Wheel[i];
        if (w != nullptr && fabs(w->vBelt) > vIdle) return 0;
    }
    return idleFromManeuver;
}

// ---- messages ----

int User_ZidMsg_Eval(int channel, char *data, int len, int who)
{
    (void)channel, (void)data, (void)len, (void)who;
    return -1;
}

void User_ZidMsg_Send(double time, unsigned cycle)
{
    (void)time, (void)cycle;
}

// ---- example vehicle-control kind "LKAS" ----
//
// Keeps the lateral position at which the first road sensor first saw the vehicle left of its
// route: a PID on the route deviation, with a fixed offset towards the reference.

namespace {

// Instance: the route deviation it reads (found at New) and whether it is correcting.
struct tLKAS {
    const tDDictEntry *DevDist; // "Sensor.Road.<name>.Route.DevDist" of the first road sensor
    int Correcting;             // 1 while it steers back, 0 while aligned, -1 before the first step
};
static_assert(sizeof(tLKAS) == 16, "the instance is a 16-byte block");

double d_dist1 = 0.0;   // reference lateral deviation, 0 until latched [m]
double devDist = 0.0;   // last deviation [m]
double Integral = 0.0;  // integral of the error [m s]
double PrevError = 0.0; // error of the previous step [m]
int Latched = 0;        // the reference was latched

// Route deviation entry of the first road sensor in name order, or NULL.
const tDDictEntry *findDevDist()
{
    const int n = DDictGetCount();
    for (int i = 0; i < n; i++) {
        const tDDictEntry *e = DDictGetEntryByIndex(i);
        if (e != nullptr && InfoStrMatch("Sensor.Road.*.Route.DevDist", e->Name)) return e;
    }
    return nullptr;
}

void *MyModel_New(tInfo *inf, const char *kindKey)
{
    int version = 0;
    if (SimCore_GetKindInfo(inf, ModelClass_VehicleControl, kindKey, 0, 1, &version) == nullptr)
        return nullptr;
    tLKAS *lk = (tLKAS *)calloc(1, sizeof(tLKAS));
    if (lk == nullptr) return nullptr;
    lk->DevDist = findDevDist();
    lk->Correcting = -1;
    // Each test run latches its own reference.
    d_dist1 = devDist = Integral = PrevError = 0.0;
    Latched = 0;
    return lk;
}

void MyModel_Delete(void *instance)
{
    free(instance);
}

void MyModel_DeclQuants(void *instance)
{
    (void)instance;
}

int MyModel_Calc(void *instance, double dt)
{
    tLKAS *lk = (tLKAS *)instance;
    const double d = lk->DevDist != nullptr ? lk->DevDist->GetFunc(lk->DevDist->Var) : 0.0;
    double e = d - d_dist1;
    devDist = d;
    if (!Latched && d < 0.0) {
        d_dist1 = d;
        Latched = 1;
        e = 0.0;
    }
    // Lines only when the controller switches between aligned and correcting, not every cycle.
    if (fabs(e) <= 0.05) {
        VehicleControl.Steering.Ang = 0.0;
        if (lk->Correcting != 0) Log("Vehicle is aligned. No steering correction needed.\n");
        lk->Correcting = 0;
        return 0;
    }
    Integral += e * dt;
    double steer = 0.1 * e + 0.01 * Integral;
    if (dt > 0.0) steer += 0.05 * (e - PrevError) / dt;
    if (d > d_dist1)
        steer -= 3.0;
    else if (d < d_dist1)
        steer += 3.0;
    VehicleControl.Steering.Ang = steer;
    if (lk->Correcting != 1)
        Log("devDist= %.5f  d_dist= %.5f  Steering: %.5f\n", d, d_dist1, steer);
    lk->Correcting = 1;
    PrevError = e;
    devDist = d - 1.0;
    return 0;
}

} // namespace

int VehicleControl_Register_LKAS(void)
{
    tModelClassDesc desc{};
    desc.VersionId = 1;
    desc.New = Model_Op(MyModel_New);
    desc.Calc = Model_Op(MyModel_Calc);
    desc.Delete = Model_Op(MyModel_Delete);
    desc.DeclQuants = MyModel_DeclQuants;
    desc.ParamsChanged = ParamsChanged_IgnoreCheck;
    return Model_Register(ModelClass_VehicleControl, "LKAS", &desc);
}
