// The follow model's step of one traffic object (traffic_Follow_Calc_Ax at a 1 ms object step) for
// the kinds Generic, HDM without and HDM with the human driver (reaction time 0.8 s, estimation
// errors, noise, discrete steps), each object following a leader that brakes and accelerates
// in turns, with a stop marker ahead; and a cycle of 50 such objects. Counter: allocs the calls
// of operator new per step.
#include "traffic/TrfFollow.h"

#include "core/num/ObjectId.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "driver/env/TrafficObj.h"
#include "infofile/Info.h"
#include "tests/common/AllocCount_TestUtil.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Handed to each fleet whatever its kind; the keys here all belong to HDM, so a Generic fleet gets
// them too.
const char *Behav = "Long.HDM.DecMax = 9\nLong.HDM.TolMergeVhcl = 0.5\nLong.HDM.TPersistAcc = 20\n"
                    "Long.HDM.TPersistDist = 20\nLong.HDM.TAdaptTimeGap = 20\n";
const char *Generic = "Long.Kind = Generic\nLong.Gen.DistPreview = 150\nLong.Gen.DecComf = 2\n"
                      "Long.Gen.DecMax = 8\nLong.Gen.AccMax = 2.5\nLong.Gen.PCtrlSpd = 1\n"
                      "Long.Gen.DistStand = 2\nLong.Gen.TimeGap = 1.5\nLong.Gen.RelSpdRef = 2\n"
                      "Long.Gen.TAdaptDist = 4\nLong.Gen.TAdaptRelSpd_low = 2\n"
                      "Long.Gen.TAdaptRelSpd_high = 1\n";

// The caller owns the returned info and has to release it with InfoDelete.
tInfo *info(const std::string &text)
{
    tInfo *inf = InfoNew();
    InfoReadMem(nullptr, inf, text.c_str(), static_cast<int>(text.size()));
    return inf;
}

// n objects of one kind, each with its follow model and a leader ahead.
struct Fleet {
    // The vectors get their full size in the constructor and are not resized afterwards, so the
    // element addresses passed to traffic_Follow_New hold as long as the fleet does.
    std::vector<tTrafficObj> pub;
    std::vector<tTrafficObjPriv> priv;
    std::vector<tTrfFollow> fol;
    std::vector<double> gap, vLead;
    // Nothing is written into run here, so the per-object prefix built in the constructor finds no
    // keys in it.
    tInfo *run = InfoNew(), *drv, *behav = info(Behav);
    double t = 0;
    static constexpr double Dt = 0.001;

    Fleet(int n, const std::string &drvText) : pub(n), priv(n), fol(n), gap(n, 30), vLead(n, 15)
    {
        // The benchmark library may call one benchmark function several times, each call building
        // a new Fleet; the static initialiser keeps the log, model and registration set-up to one
        // run per process.
        static int once = [] {
            LogInitSingleThread(LOG_BUFFER_NAME);
            Model_Init();
            return TrfFollow_Register();
        }();
        (void)once;
        drv = info(drvText);
        traffic_Follow_ResetStaticValues();
        for (int i = 0; i < n; i++) {
            pub[i].ObjId = ObjId_TrafficBase + i;
            pub[i].OriginMark = 1;
            pub[i].LongVel = 15;
            char prefix[32];
            std::snprintf(prefix, sizeof prefix, "Traffic.%d.AutoDriver.", i);
            int gen = 1;
            if (traffic_Follow_New(run, behav, drv, &pub[i], &priv[i], &fol[i],
                                   "Traffic.GenDriverBehavior.", prefix, Dt, &gen, 1) < 0) {
                std::fprintf(stderr, "follow model not made\n");
                std::abort();
            }
            fol[i].Drv.DesrSpd = 20;
            fol[i].Drv.AxMax = 4;
            fol[i].Drv.AxDrag = -0.3;
            fol[i].Drv.StopMarkerId = 7;
        }
    }
    ~Fleet()
    {
        // The models are deleted while the infos they were made from still exist.
        for (tTrfFollow &f : fol) traffic_Follow_Delete(&f);
        InfoDelete(run);
        InfoDelete(drv);
        InfoDelete(behav);
    }
    // One object step: the leader's speed swings between 10 and 20 m/s every 20 s.
    void step(int i)
    {
        tTrafficObj &o = pub[i];
        tTrfFollow &f = fol[i];
        // The sine keeps its sign for pi / 0.3, about 10.5 s, long enough for a change of 5 m/s at
        // 0.5 m/s². Adding i shifts each object's phase by one radian, so the leaders of a fleet
        // do not all brake together.
        const double aLead = std::sin(0.3 * t + i) > 0 ? 0.5 : -0.5;
        vLead[i] = std::fmin(20, std::fmax(10, vLead[i] + aLead * Dt));
        f.Drv.nObj = 1;
        // The leader exists only as this record, not in pub; the offset of 1000 keeps its id clear
        // of the fleet's own ids for up to 1000 objects.
        f.Drv.Obj[0] = {ObjId_TrafficBase + 1000 + i, vLead[i], aLead, gap[i]};
        // Keeps the marker more than 100 m and at most 400 m ahead: at 15 m/s and t = 2 s it is
        // 400 - 30 = 370 m, and a product of 310 wraps to 390 m.
        f.Drv.dDist2SM = 400 - std::fmod(o.LongVel * t, 300);
        const double a = traffic_Follow_Calc_Ax(&o, &priv[i], &f, Dt, TrfFollow_NotSet);
        o.LongAcc = a;
        o.LongVel = std::fmax(0, o.LongVel + a * Dt);
        // Uses both speeds as just updated; the floor of 0.5 m keeps the gap positive even if the
        // object closes up on its leader.
        gap[i] = std::fmax(0.5, gap[i] + (vLead[i] - o.LongVel) * Dt);
    }
};

std::string hdm(int activate)
{
    return "Long.Kind = HDM\nLong.HDM.ActivateHDM = " + std::to_string(activate) + "\n";
}

void run(benchmark::State &state, const std::string &drv, int n)
{
    Fleet fleet(n, drv);
    // Two simulated seconds run before timing and counting start, so building the fleet and its
    // first steps stay out of the figures. The clock moves once per cycle, after all objects have
    // stepped, so they share the same t.
    for (int k = 0; k < 2000; k++) {
        for (int i = 0; i < n; i++) fleet.step(i);
        fleet.t += Fleet::Dt;
    }
    long steps = 0;
    TestAllocs = 0;
    TestCountAllocs = true;
    for (auto _ : state) {
        for (int i = 0; i < n; i++) fleet.step(i);
        fleet.t += Fleet::Dt;
        steps += n;
    }
    TestCountAllocs = false;
    // Divided by object steps, not iterations: 1000 iterations with 50 objects are 50000 steps. A
    // value of -1 means allocations could not be counted.
    state.counters["allocs"] = testAllocCountingWorks() ? double(TestAllocs.load()) / double(steps) : -1;
    state.SetItemsProcessed(steps);
}

void BM_FollowStep_Generic(benchmark::State &s) { run(s, Generic, 1); }
void BM_FollowStep_HDM(benchmark::State &s) { run(s, hdm(0), 1); }
void BM_FollowStep_HDM_Human(benchmark::State &s) { run(s, hdm(1), 1); }
// One iteration here is 50 object steps, so compare it with the single-object runs by items per
// second rather than by time per iteration.
void BM_FollowCycle50_Generic(benchmark::State &s) { run(s, Generic, 50); }
void BM_FollowCycle50_HDM(benchmark::State &s) { run(s, hdm(0), 50); }
void BM_FollowCycle50_HDM_Human(benchmark::State &s) { run(s, hdm(1), 50); }

BENCHMARK(BM_FollowStep_Generic);
BENCHMARK(BM_FollowStep_HDM);
BENCHMARK(BM_FollowStep_HDM_Human);
BENCHMARK(BM_FollowCycle50_Generic);
BENCHMARK(BM_FollowCycle50_HDM);
BENCHMARK(BM_FollowCycle50_HDM_Human);

} // namespace

BENCHMARK_MAIN();
