// Radar model building blocks by hand: detection probability at its threshold, occlusion loss at
// full cover, the existence counter's rise and fall, the radar equation's distance law and the mean
// of the cross-section fluctuation (-10·γ/ln 10 dB), bounded normal deviates, the moving
// average, and the object list: the nearest objects in stable slots, a full list giving its
// farthest slot to a nearer new object.
#include "sensors/RadarSensor_Internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(RadarDetection, ProbabilityAtThresholdAndSignal)
{
    struct Case {
        double E, snr, expect, tol;
    };
    const Case cases[] = {
        {0.0, 0.0, 0.5 * std::erfc(-std::sqrt(0.5)), 1e-12}, // E = 0, SNR 0 dB
        {0.0, 0.0, 0.84, 0.005},
        {0.0, -60.0, 0.5, 1e-3},                 // no signal: half of the noise crosses 0
        {RadarErfcinvPFA[6], 30.0, 1.0, 1e-9},   // a strong echo is always seen
        {RadarErfcinvPFA[10], -20.0, 0.0, 1e-9}, // a weak one never at a low false-alarm rate
        {RadarErfcinvPFA[6], 10 * std::log10(2 * std::pow(RadarErfcinvPFA[6], 2)), 0.5, 1e-6},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(radarSensor_ProbDetect(c.E, c.snr), c.expect, c.tol) << c.E << " " << c.snr;
}

TEST(RadarDetection, OcclusionLoss)
{
    EXPECT_NEAR(radarSensor_OcclusionLoss(1, 1), -180.0, 1e-4); // nothing passes
    EXPECT_DOUBLE_EQ(radarSensor_OcclusionLoss(0, 0.7), 0.0);
    EXPECT_NEAR(radarSensor_OcclusionLoss(0.5, 1), 20 * std::log10(0.5), 1e-12);
    EXPECT_NEAR(radarSensor_OcclusionLoss(0.9, 0.9), 20 * std::log10(0.19), 1e-12);
}

TEST(RadarDetection, ExistenceRisesAndFalls)
{
    // seven cycles without detection take a sure object to 0, not earlier
    int pe = 7;
    for (int k = 1; k <= 7; k++) {
        pe = radarSensor_ExistStep(pe, 0.1, 0.5, RadarMeas_Measured);
        EXPECT_EQ(pe, 7 - k) << "cycle " << k;
    }
    EXPECT_EQ(radarSensor_ExistStep(pe, 0.1, 0.5, RadarMeas_Measured), 0);
    // detected, it climbs back to 7 and stays there
    for (int k = 1; k <= 9; k++) pe = radarSensor_ExistStep(pe, 0.9, 0.5, RadarMeas_Measured);
    EXPECT_EQ(pe, 7);
    struct Case {
        int pe;
        double pd;
        int meas, expect;
    };
    const Case cases[] = {
        {-3, 0.9, RadarMeas_Measured, 0},
        {9, 0.9, RadarMeas_Measured, 7},
        {9, 0.1, RadarMeas_Measured, 7},
        {8, 0.1, RadarMeas_Measured, 7},
        {4, 0.1, RadarMeas_New, 0}, // new and not seen: gone at once
        {4, 0.9, RadarMeas_New, 5},
        {4, 0.5, RadarMeas_Measured, 3}, // at the minimum: not seen
    };
    for (const Case &c : cases)
        EXPECT_EQ(radarSensor_ExistStep(c.pe, c.pd, 0.5, c.meas), c.expect) << c.pe << " " << c.pd;
}

TEST(RadarSignal, RadarEquationFollowsTheDistanceLaw)
{
    const double lambda = Radar_SpeedOfLight / 77e9;
    const double s100 = radarSensor_RadarEquation(10, lambda, 20, 10, 3, 100, 0);
    // P_r = P_t G² λ² σ / ((4π)³ d⁴ L), in W from mW
    const double pr = 1e-3 * 10 * 1e4 * lambda * lambda * 10 /
                      (std::pow(4 * M_PI, 3) * std::pow(100.0, 4) * std::pow(10.0, 0.3));
    EXPECT_NEAR(s100, 10 * std::log10(pr), 1e-9);
    EXPECT_NEAR(radarSensor_RadarEquation(10, lambda, 20, 10, 3, 200, 0) - s100,
                -40 * std::log10(2.0), 1e-9);
    EXPECT_NEAR(radarSensor_RadarEquation(10, lambda, 23, 10, 3, 100, -1.5) - s100, 6 - 1.5, 1e-9);
}

TEST(RadarSignal, MeanFluctuationIsMinusEulerGammaInDecibels)
{
    // 10 log10 of an exponential variable of mean 1 averages -10 γ / ln 10 = -2.5068 dB.
    unsigned state = 4711;
    const double lambda = Radar_SpeedOfLight / 77e9;
    const double plain = radarSensor_RadarEquation(10, lambda, 20, 10, 3, 80, -0.1);
    const int n = 200000;
    double sum = 0;
    for (int k = 0; k < n; k++)
        sum += radarSensor_RadarEquation(10, lambda, 20, 10 + radarSensor_Fluctuation(&state), 3,
                                         80, -0.1);
    const double gammaDb = -10 * 0.5772156649015329 / std::log(10.0);
    EXPECT_NEAR(sum / n - plain, gammaDb, 0.05);
    EXPECT_NEAR(sum / n - plain, -2.51, 0.1);
}

TEST(RadarRandom, BoundedNormalDeviates)
{
    unsigned state = 17;
    for (int k = 0; k < 100; k++) EXPECT_EQ(radarSensor_Normal(&state, 3.5, 0), 3.5);
    const int n = 100000;
    const double a = 0.3;
    double sum = 0, sum2 = 0;
    for (int k = 0; k < n; k++) {
        const double x = radarSensor_Normal(&state, 2, a) - 2;
        ASSERT_LE(std::fabs(x), a);
        sum += x;
        sum2 += x * x;
    }
    // standard deviation a/3, a little less for the few beyond ±a set to 0
    EXPECT_NEAR(sum / n, 0, 3 * (a / 3) / std::sqrt(n));
    EXPECT_NEAR(std::sqrt(sum2 / n), a / 3, 0.02 * a / 3);
    // the same seed repeats the sequence
    unsigned s1 = 99, s2 = 99;
    for (int k = 0; k < 10; k++)
        EXPECT_EQ(radarSensor_Normal(&s1, 0, 1), radarSensor_Normal(&s2, 0, 1));
}

TEST(RadarFilter, MovingAverageOfOneObject)
{
    tRadarMovAvg f{};
    f.Window = 10;
    f.ObjId = -1;
    double out = 0;
    for (int k = 1; k <= 15; k++) out = radarSensor_MovAvg(&f, 7, k);
    EXPECT_DOUBLE_EQ(out, (6 + 15) / 2.0);                 // the newest ten: 6 .. 15
    EXPECT_DOUBLE_EQ(radarSensor_MovAvg(&f, 8, 100), 100); // another object restarts
    EXPECT_DOUBLE_EQ(radarSensor_MovAvg(&f, 8, 50), 75);
}

// ---- object list ----

struct ListFixture {
    std::vector<tRadarEntry> E;
    std::vector<tRadarEntry *> L;
    std::vector<int> IdMap;
    std::vector<tRadarObj> Out;
    explicit ListFixture(int maxNumObj) : IdMap(maxNumObj, -1), Out(maxNumObj) {}
    void add(int id, double dist)
    {
        tRadarEntry e{};
        e.Obj.ObjId = id;
        e.Obj.Dist = dist;
        e.Obj.ProbExist = 4;
        e.Obj.MeasStat = RadarMeas_New;
        e.Slot = -1;
        E.push_back(e);
    }
    int run()
    {
        E.reserve(16);
        L.clear();
        for (auto &e : E) L.push_back(&e);
        const int n =
            radarSensor_ListSlots(L.data(), (int)L.size(), IdMap.data(), (int)IdMap.size());
        radarSensor_Publish(L.data(), (int)L.size(), Out.data(), (int)Out.size());
        for (auto &e : E) e.Obj.MeasStat = RadarMeas_Measured;
        return n;
    }
    int slotOf(int id) const
    {
        for (size_t k = 0; k < Out.size(); k++)
            if (Out[k].ObjId == id) return (int)k;
        return -1;
    }
};

TEST(RadarObjectList, NearestObjectsInStableSlots)
{
    ListFixture f(3);
    f.E.reserve(16);
    const double dist[] = {50, 10, 30, 20, 40};
    for (int k = 0; k < 5; k++) f.add(100 + k, dist[k]);
    EXPECT_EQ(f.run(), 3);
    EXPECT_EQ(f.slotOf(101), 0); // 10 m
    EXPECT_EQ(f.slotOf(103), 1); // 20 m
    EXPECT_EQ(f.slotOf(102), 2); // 30 m
    EXPECT_EQ(f.slotOf(100), -1);
    EXPECT_EQ(f.slotOf(104), -1);
    EXPECT_DOUBLE_EQ(f.Out[1].Dist, 20);

    // the order among them changes: each keeps its slot
    for (auto &e : f.E) {
        if (e.Obj.ObjId == 102) e.Obj.Dist = 5;
        if (e.Obj.ObjId == 101) e.Obj.Dist = 25;
    }
    EXPECT_EQ(f.run(), 3);
    EXPECT_EQ(f.slotOf(101), 0);
    EXPECT_EQ(f.slotOf(103), 1);
    EXPECT_EQ(f.slotOf(102), 2);
    EXPECT_DOUBLE_EQ(f.Out[2].Dist, 5);

    // a new object nearer than all: the farthest listed (101 at 25 m) gives up its slot
    f.add(200, 1);
    EXPECT_EQ(f.run(), 3);
    EXPECT_EQ(f.slotOf(200), 0);
    EXPECT_EQ(f.slotOf(103), 1);
    EXPECT_EQ(f.slotOf(102), 2);
    EXPECT_EQ(f.slotOf(101), -1);

    // an object whose existence ran out leaves; its slot is free, the others stay; the one
    // that lost its slot is counted again but gets a slot only as a new object
    for (auto &e : f.E)
        if (e.Obj.ObjId == 103) e.Obj.ProbExist = 0;
    EXPECT_EQ(f.run(), 3);
    EXPECT_EQ(f.slotOf(103), -1);
    EXPECT_EQ(f.slotOf(101), -1);
    EXPECT_EQ(f.slotOf(200), 0);
    EXPECT_EQ(f.slotOf(102), 2);
    EXPECT_EQ(f.IdMap[1], -1);
    EXPECT_EQ(f.Out[1].ObjId, -1);
}

} // namespace
