// The vehicle hooks of a benchmark set up as at program start: a car without trailer, the flat
// road without a route in still air of 1.205 kg/m^3, the example project as data directory,
// info messages kept quiet; a parameter record Inf of its own for the vehicle data set.
// Everything is given back by the destructor, the vehicle deleted before its data set.
#pragma once

#include "app/Vhcl.h"
#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "core/sim/SimCore_Main.h"
#include "driver/env/Env.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "vehicle/Vehicle.h"

#include "bench/BenchHash.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// A build's information lines would come again for every repetition; reports stay.
inline int BenchQuietInfo(int, const char *, int kind) { return kind == LogKind_Info ? 1 : 0; }

// The core as a test-run start leaves it for a car without trailer on the flat road without a
// route, the dictionary made and information lines kept quiet.
inline void BenchCoreSetup(double dt)
{
    simCore_FPU_SetFlushToZero(); // as the program's start-up does
    LogOutputHook = BenchQuietInfo;
    DDictInit();
    SimCore.VhclClass = VhclClass_Car;
    SimCore.TrailerCount = 0;
    SimCore.TestRunInf = nullptr;
    SimCore.SimParam = nullptr;
    SimCore.Verbose = 0;
    SimCore.DeltaT = dt;
    Env.StartRouteObjId = -1;
    Env.Road = nullptr;
}

// A hash of every quantity of the dictionary (its name and the bits of its value), printed
// under what (see bench/BenchHash.h).
inline void BenchPrintDictHash(const char *what, int cycles)
{
    BenchHash h(what, true);
    const int n = DDictGetCount();
    for (int i = 0; i < n; i++) {
        const tDDictEntry *e = DDictGetEntryByIndex(i);
        h.add(e->Name, e->GetFunc(e->Var));
    }
    h.print(cycles);
}

class BenchVehicleEnv {
  public:
    explicit BenchVehicleEnv(double dt)
    {
        BenchCoreSetup(dt);
        SimCore.Time = 0;
        SimCore.ProjectDir = const_cast<char *>(VTX_SOURCE_DIR "/examples/Project");
        SimCore.DataDir = const_cast<char *>("Data");
        Env.AirDensity = 1.205;
        Model_Init();
        Vhcl_Register();
        Vhcl_Init();
        Inf = InfoNew();
    }
    ~BenchVehicleEnv()
    {
        SimCore.State = 0;
        Vhcl_Delete(0);
        Vhcl_Cleanup();
        Model_Cleanup();
        SimCore.VhclInf = nullptr;
        InfoDelete(Inf);
        DDictUninit();
        SimCore.ProjectDir = SavedProject;
        SimCore.DataDir = SavedData;
        LogOutputHook = SavedHook;
    }
    BenchVehicleEnv(const BenchVehicleEnv &) = delete;
    BenchVehicleEnv &operator=(const BenchVehicleEnv &) = delete;

    // Builds the vehicle of Inf and brings it into its static equilibrium at the start speed
    // v [m/s], ready to simulate: false when a step failed.
    bool start(double v)
    {
        SimCore.VhclInf = Inf;
        SimCore.VhclReload = 1;
        Vehicle.Source = Vehicle_DetermineSource(Inf);
        DrivMan.Start.Velocity = v;
        SimCore.State = SCState_Start;
        const bool ok = Vhcl_New() == 0 && Vhcl_StaticCond_Calc() == 0;
        SimCore.State = SCState_Simulate;
        return ok;
    }

    tInfo *Inf = nullptr;

  private:
    int (*SavedHook)(int, const char *, int) = LogOutputHook;
    char *SavedProject = SimCore.ProjectDir, *SavedData = SimCore.DataDir;
};
