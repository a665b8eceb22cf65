// Driver-model library, the reaction to traffic per cycle: the perception update with a full
// picture (three groups of three lanes, ten objects ahead and ten behind on each) and the
// following controller behind a leader, alone and inside the whole evaluation of a 10 ms cycle
// while a point mass on the driver's pedals follows that leader on a straight road. Counters:
// operator new calls and heap bytes held after the loop minus before it (both must stay 0).
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/driver/qordrv/QORDrvCar_TestUtil.h"
#include "tests/driver/qordrv/QORDrvRoads_TestUtil.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace {

// The scene: a leader 40 m ahead on the own lane at 20 m/s, the other 179 objects around.
struct Scene {
    static inline double sCar = 0, vCar = 0, sLead = 40;
    static int eval(const tQORDrvObjByLaneReq *, tQORDrvObjByLane *out)
    {
        *out = tQORDrvObjByLane{};
        out->dLanes = -99999;
        for (int g = 0; g < 3; g++) {
            out->nLanes[g] = 3;
            for (int i = 0; i < 3; i++) {
                tQORDrvTrfLane &L = out->Lanes[g][i];
                L.Active = L.DriveOn = L.inDrvDir = 1;
                L.LengthFront = L.LengthRear = 1000;
                L.Width = 3.5;
                L.tPath = (1 - g) * 3.5 * (i + 1);
                L.nObjF = L.nObjR = QORDrv_TrfObjMax;
                for (int k = 0; k < QORDrv_TrfObjMax; k++) {
                    const double ds = (g == 1 ? sLead - sCar : 30) + 25 * k;
                    L.ObjF[k] = {100 * g + 10 * i + k, 0, ds, ds + 4.5, -0.9, 0.9, 20 - vCar, 0};
                    L.ObjR[k] = {1000 + 100 * g + 10 * i + k, 0, -ds - 4.5, -ds, -0.9, 0.9, 0, 0};
                }
            }
        }
        return 0;
    }
};

int quiet(int, const char *, ...) { return 0; }

int readParams(tQORDrvParam *p)
{
    p->AccTStep = 1;
    p->GearBoxKind = 0;
    p->Knowl.Long.BrakePedalFMax = 1;
    p->Vel.CruisingSpeed = 30;
    return 0;
}

struct Following {
    TestRoad road = TestRoad::straight(100000);
    tQORDrvDr *drv = nullptr;
    QORDrvTestCar car;
    double t = 0, s = 0;
    Following()
    {
        QORDrv_LogInitExtern(quiet);
        road.use();
        drv = QORDrv_New();
        tQORDrvConfig c = TestRoad::config(readParams);
        c.ObjByLaneEval = Scene::eval;
        QORDrv_Config(drv, &c);
        QORDrv_ParamRead(drv, "Bench");
        QORDrv_RoadGet(drv);
        car.v = 20;
        car.mass = 1500;
        car.pedals = true;
        car.toHost(drv, 0);
        QORDrv_Init(drv, 0);
        Scene::sCar = 0;
        Scene::sLead = 40;
        for (int i = 0; i < 3000; i++) cycle(); // settled behind the leader
    }
    ~Following()
    {
        QORDrv_Finish(drv);
        QORDrv_LogDelete();
    }
    int cycle()
    {
        t += 0.01;
        car.toHost(drv, t);
        drv->Trf_Consider = 1;
        drv->Accel = drv->Decel = 2;
        Scene::sCar = s;
        Scene::vCar = car.v;
        int rc = QORDrv_Eval(drv);
        car.step(drv->StWhlAngle, drv->Gas, drv->Brake, 0.01);
        s += car.v * 0.01;
        Scene::sLead += 20 * 0.01;
        return rc;
    }
};

template <class F> void counted(benchmark::State &state, Following &f, F step)
{
    const size_t heap0 = mallinfo2().uordblks;
    TestAllocs = 0;
    TestCountAllocs = true;
    for (auto _ : state)
        if (step()) state.SkipWithError("driver stopped");
    TestCountAllocs = false;
    state.counters["new_calls"] = (double)TestAllocs.load();
    state.counters["heap_bytes"] = (double)mallinfo2().uordblks - (double)heap0;
    state.counters["Task_lod"] = f.drv->Task_lod;
    state.counters["gap_m"] = f.drv->Trf_FOL.dDist;
}

// The reaction to traffic of one cycle: perception update with 180 objects and the following.
void ReactionPerCycle(benchmark::State &state)
{
    Following f;
    tQORDrv *d = qorDrv(f.drv);
    counted(state, f, [&] {
        d->t += 0.01;
        QORDrv_ReCon(f.drv);
        return 0;
    });
}
BENCHMARK(ReactionPerCycle);

// The whole evaluation of a 10 ms cycle behind the leader, the reaction to traffic included.
void EvalFollowingPerCycle(benchmark::State &state)
{
    Following f;
    counted(state, f, [&] { return f.cycle(); });
}
BENCHMARK(EvalFollowingPerCycle);

} // namespace

BENCHMARK_MAIN();
