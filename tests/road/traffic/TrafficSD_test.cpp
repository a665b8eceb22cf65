// Traffic swarm generator: the handle, its catalogues and their means, the heavy vehicles'
// speed limits, the density model and the random draws, checked against the formulas by hand.
#include "road/traffic/TrafficSD_Internal.h"

#include "road/Road.h"
#include "road/core/RoadMemory.h"
#include "tests/common/ParamName_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The initialiser is positional, so it must follow the member order of tTrafficSDCatObj. Speed
// goes in as km/h and power as kW, while the tests expect the handle to hold m/s and W: 180
// becomes 50 m/s and 100 becomes 100000 W.
tTrafficSDCatObj obj(int cls, double pW, double l, double vMaxKmh, double mass, double PmaxKW)
{
    return {0, cls, pW, l, 1.8, 4.0, vMaxKmh, mass, PmaxKW};
}

// The two flags choose the category that receives the driver. One hdm value fills the whole HDM
// array, so a test can work out the derived values from a single number.
tTrafficSDDrvIn drv(int car, int heavy, double pW, double hdm)
{
    tTrafficSDDrvIn d{};
    d.ForCar = car;
    d.ForHeavy = heavy;
    d.pW = pW;
    d.AxMin_CPV = -2;
    d.AyMax = 3;
    d.MergeCautious = 0.5;
    for (double &v : d.HDM) v = hdm;
    for (double &v : d.J) v = 0.5;
    for (double &v : d.L) v = 0.5;
    return d;
}

// Gives each test a fresh road and holds at most one handle built on it. The handle stays null in
// tests that never call make.
class TrafficSDTest : public ::testing::Test {
  protected:
    tRoadInst *road = nullptr;
    tTrafficSDHdl *h = nullptr;
    void SetUp() override { road = RoadNew(); }
    void TearDown() override
    {
        // The handle was built on the road, so it goes first. It may still be null here, which
        // TrafficSD_Delete has to accept.
        TrafficSD_Delete(h);
        RoadDelete(road);
    }
    // The lists are taken by value, so ids that TrafficSD_Init writes back land in the copy and
    // the caller never sees them. A second call in one test must be preceded by
    // TrafficSD_Delete(h), because h is overwritten.
    tTrafficSDHdl *make(std::vector<tTrafficSDCatObj> objs, std::vector<tTrafficSDDrvIn> drvs = {}, int seed = 1)
    {
        // An empty driver vector is passed as count 0 with a null pointer, which makes the
        // initialisation use its default drivers.
        tTrafficSDInit in{int(objs.size()), objs.data(), seed, 0, 0, int(drvs.size()),
                          drvs.empty() ? nullptr : drvs.data()};
        h = TrafficSD_Init(road, &in);
        return h;
    }
    std::string lastMsg() const { return road->nMsg ? road->Msg[road->nMsg - 1].Text : ""; }
};

TEST_F(TrafficSDTest, WeightsAreNormalisedWithinEachCategoryAndTheDistributionEndsAtOne)
{
    // Classes 5 and 4 both land in the car category, so their weights 2 and 6 share the sum 8 and
    // become 0.25 and 0.75.
    ASSERT_TRUE(make({obj(5, 2, 4.0, 180, 1500, 100), obj(4, 6, 2.0, 160, 300, 60)}));
    EXPECT_EQ(h->Car.nObj, 2);
    EXPECT_EQ(h->Car.nObjUser, 2);
    EXPECT_DOUBLE_EQ(h->Car.Obj[0].pW, 0.25);
    EXPECT_DOUBLE_EQ(h->Car.Obj[1].pW, 0.75);
    // The distribution is the running sum of the normalised weights: 0.25, then 0.25 + 0.75 = 1.
    EXPECT_DOUBLE_EQ(h->Car.ObjCDF[0], 0.25);
    EXPECT_DOUBLE_EQ(h->Car.ObjCDF[1], 1.0);
    // Means weighted by the normalised weights, speeds in m/s and power in W.
    EXPECT_DOUBLE_EQ(h->Car.l, 0.25 * 4.0 + 0.75 * 2.0);
    // Worked out: (45 + 120) / 3.6, about 45.83 m/s.
    EXPECT_NEAR(h->Car.vMax, (0.25 * 180 + 0.75 * 160) / 3.6, 1e-12);
    EXPECT_NEAR(h->Car.vMax_min, 160 / 3.6, 1e-12);
    EXPECT_DOUBLE_EQ(h->Car.Pmax, (0.25 * 100 + 0.75 * 60) * 1000);
}

TEST_F(TrafficSDTest, CatalogueOfCarsOnlyGetsTheDefaultHeavyEntryButNoUserCount)
{
    std::vector<tTrafficSDCatObj> objs = {obj(5, 1, 4.5, 180, 1500, 100), obj(5, 1, 4.0, 170, 1400, 90)};
    // The init structure is filled by hand instead of through make, because the ids written back
    // into objs are checked below.
    tTrafficSDInit in{2, objs.data(), 3, 0, 0, 0, nullptr};
    h = TrafficSD_Init(road, &in);
    ASSERT_TRUE(h);
    EXPECT_EQ(objs[1].CatId, 1); // written back into the caller's list
    // The default entry counts in nObj but not in nObjUser, and its CatId of -1 shows that it has
    // no place in the caller's list.
    EXPECT_EQ(h->Heavy.nObj, 1);
    EXPECT_EQ(h->Heavy.nObjUser, 0);
    const tTrafficSDCatObj &d = h->Heavy.Obj[0];
    EXPECT_EQ(d.CatId, -1);
    EXPECT_EQ(d.Class, TrafficSD_Truck);
    EXPECT_DOUBLE_EQ(d.l, 11);
    EXPECT_NEAR(d.vMax, 31 / 3.6, 1e-12);
    EXPECT_DOUBLE_EQ(d.mass, 21400);
    EXPECT_DOUBLE_EQ(d.Pmax, 300000);
    EXPECT_DOUBLE_EQ(d.pW, 1.0); // the one entry's weight normalised
    // Without any driver list the defaults count as the caller's.
    EXPECT_EQ(h->Car.nDrv, 3);
    EXPECT_EQ(h->Car.nDrvUser, 3);
    EXPECT_EQ(h->Heavy.nDrvUser, 3);
    EXPECT_EQ(road->nMsg > 0 ? road->Msg[0].Text : std::string(), "TrafficSD: Initialization of object catalog");
}

TEST_F(TrafficSDTest, DriversOfOneCategoryLeaveTheOtherItsDefaultsUncounted)
{
    // Both drivers are for cars only, so the heavy category has none from the caller. The car
    // weights 1 and 3 normalise to 0.25 and 0.75.
    ASSERT_TRUE(make({obj(5, 1, 4.5, 180, 1500, 100)}, {drv(1, 0, 1, 0.5), drv(1, 0, 3, 0.5)}));
    EXPECT_EQ(h->Car.nDrvUser, 2);
    EXPECT_DOUBLE_EQ(h->Car.Drv[1].pW, 0.75);
    EXPECT_EQ(h->Heavy.nDrvUser, 0);
    ASSERT_EQ(h->Heavy.nDrv, 3);
    // Defaults are numbered after the caller's entries.
    EXPECT_EQ(h->Heavy.Drv[0].CatId, 2);
    EXPECT_EQ(h->Heavy.Drv[2].CatId, 4);
    // The heavy defaults' weights 0.8, 0.2, 0.1 normalised.
    EXPECT_NEAR(h->Heavy.Drv[0].pW, 0.8 / 1.1, 1e-12);
}

TEST_F(TrafficSDTest, AverageDriverCharacteristicsGiveTheDerivedValuesByHand)
{
    tTrafficSDCatDrv d{};
    for (double &v : d.HDM) v = 0.5;
    // Only HDM is set and the rest is zero, so the expected values follow from the characteristics
    // alone.
    tsd_DrvDerive(&d);
    EXPECT_DOUBLE_EQ(d.AccMax, 2.0);
    EXPECT_DOUBLE_EQ(d.ExploitAccCapa, 0.65);
    EXPECT_DOUBLE_EQ(d.TimeGap, 1.225);
    EXPECT_DOUBLE_EQ(d.DecComf, 1.5);
    EXPECT_DOUBLE_EQ(d.DistStand, 2.0);
    EXPECT_DOUBLE_EQ(d.ExpTrgSpeed, 4.0);
    EXPECT_NEAR(d.SpdLimCompl, 1.1, 1e-15);
}

TEST_F(TrafficSDTest, BadCataloguesLeaveNoHandle)
{
    tTrafficSDInit in{0, nullptr, 1, 0, 0, 0, nullptr};
    EXPECT_EQ(TrafficSD_Init(road, &in), nullptr);
    EXPECT_EQ(lastMsg(), "TrafficSD: No valid list for object catalog");
    EXPECT_EQ(TrafficSD_Init(road, nullptr), nullptr);
    // An allocation that fails half way frees what was built (the leak check sees the rest).
    std::vector<tTrafficSDCatObj> objs = {obj(5, 1, 4.5, 180, 1500, 100), obj(10, 1, 12, 90, 18000, 300)};
    tTrafficSDInit ok{2, objs.data(), 1, 0, 0, 0, nullptr};
    // Moves the failing allocation through the initialisation step by step. The input itself is
    // valid, so a null result can only come from the allocator.
    for (int n = 0; n < 12; n++) {
        roadMemSetFailAfter(n);
        tTrafficSDHdl *x = TrafficSD_Init(road, &ok);
        // The failure setting is global and has to be switched off before anything else allocates.
        // The result may be null or a complete handle, and both go to TrafficSD_Delete.
        roadMemSetFailAfter(-1);
        TrafficSD_Delete(x);
    }
    TrafficSD_Delete(nullptr);
}

TEST_F(TrafficSDTest, SeedIsTheGivenOneOrTheClock)
{
    ASSERT_TRUE(make({obj(5, 1, 4.5, 180, 1500, 100)}, {}, 42));
    // No draw has been made yet, so the state still equals the seed.
    EXPECT_EQ(h->RandState, 42u);
    // make overwrites h, so the first handle has to be freed here.
    TrafficSD_Delete(h);
    const uint32_t before = uint32_t(time(nullptr));
    ASSERT_TRUE(make({obj(5, 1, 4.5, 180, 1500, 100)}, {}, -1));
    EXPECT_GE(h->RandState, before);
    // The clock may tick between reading it and seeding, hence the margin of two seconds.
    EXPECT_LE(h->RandState, before + 2);
}

// ---- heavy-vehicle speed limits ----

struct LimitCase {
    const char *country; // a code without rules of its own counts as none
    int cls;
    // Mass matters as well as class: a German class 10 vehicle gets 60 km/h on country roads at
    // 18000 kg but 80 at 7000 kg.
    double mass;
    double countryKmh; // Countryroad limit
    double motorwayKmh;
    // GoogleTest finds this through argument-dependent lookup when it prints a parameter, so a
    // failing case shows its country, class and mass.
    friend void PrintTo(const LimitCase &c, std::ostream *os) { *os << c.country << " class " << c.cls << " " << c.mass << " kg"; }
};

class HeavyLimits : public TrafficSDTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(HeavyLimits, OneClassGivesItsCountrysLimits)
{
    const LimitCase c = GetParam();
    // The country has to be set before make, since the limits are settled during initialisation.
    RoadSetCountry(road, c.country);
    // The single heavy entry has the whole weight of its category, so the category mean equals
    // that class's own limit.
    ASSERT_TRUE(make({obj(5, 1, 4.5, 180, 1500, 100), obj(c.cls, 1, 12, 90, c.mass, 300)}));
    EXPECT_NEAR(h->Heavy.vCountryroad * 3.6, c.countryKmh, 1e-9);
    EXPECT_NEAR(h->Heavy.vMotorway * 3.6, c.motorwayKmh, 1e-9);
    // The lookup for one class and mass must agree with the motorway mean stored in the handle.
    EXPECT_NEAR(ClassMass2Vel(road, h->Country, c.cls, c.mass) * 3.6, c.motorwayKmh, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Countries, HeavyLimits,
    ::testing::Values(LimitCase{"DEU", 10, 18000, 60, 80}, LimitCase{"DEU", 10, 7000, 80, 80},
                      LimitCase{"DEU", 6, 3000, 100, 130}, LimitCase{"DEU", 8, 12000, 60, 80},
                      LimitCase{"FRA", 11, 30000, 60, 90}, LimitCase{"FRA", 9, 15000, 90, 100},
                      LimitCase{"GBR", 10, 18000, 64, 96}, LimitCase{"GBR", 6, 3000, 80, 112},
                      LimitCase{"USA", 10, 18000, 88.5, 88.5}, LimitCase{"USA", 6, 3000, 100, 100},
                      LimitCase{"JPN", 10, 18000, 100, 100}, LimitCase{"ITA", 10, 18000, 100, 100}),
    vtxtest::NameByPrint{});

TEST_F(TrafficSDTest, ClassMixWeighsEachClassLimit)
{
    RoadSetCountry(road, "DEU");
    // Trucks (60/80 km/h) with weight 1 and buses (60/80) ... coaches (80/100) with weight 3.
    ASSERT_TRUE(make({obj(10, 1, 12, 90, 18000, 300), obj(9, 3, 12, 100, 15000, 300)}));
    // The weights 1 and 3 become 0.25 and 0.75, which gives 15 + 60 = 75 km/h here and 20 + 75 =
    // 95 km/h on motorways.
    EXPECT_NEAR(h->Heavy.vCountryroad * 3.6, 0.25 * 60 + 0.75 * 80, 1e-9);
    EXPECT_NEAR(h->Heavy.vMotorway * 3.6, 0.25 * 80 + 0.75 * 100, 1e-9);
}

// ---- densities ----

TEST_F(TrafficSDTest, MinimalCellLengthFollowsTheStandstillDistances)
{
    // One driver per category, with all characteristics at 0.5, fixes both mean standstill
    // distances at 2 m.
    ASSERT_TRUE(make({obj(5, 1, 4.5, 180, 1500, 100), obj(10, 1, 12, 90, 18000, 300)},
                     {drv(1, 0, 1, 0.5), drv(0, 1, 1, 0.5)}));
    // Cars 4.5 m with 2 m standstill distance, at ratio 1 and full occupancy: 4.5 + max(0.5, 0.4).
    EXPECT_DOUBLE_EQ(ratioCar2lCmin(h, 1, 1), 5.0);
    // At occupancy 0.2 the factor would be 1 + 1.6 (0.5 - 0.2) = 1.48, but it is capped at 1, so
    // the full 2 m are added to 4.5.
    EXPECT_DOUBLE_EQ(ratioCar2lCmin(h, 1, 0.2), 6.5);
    // The mix and the shrinking distances between: k = 1 + 1.6 (0.5 - 0.75) = 0.6.
    EXPECT_NEAR(ratioCar2lCmin(h, 0.5, 0.75), 0.5 * (4.5 + 1.2) + 0.5 * (12 + 1.2), 1e-12);
    // Out-of-range inputs are clamped.
    EXPECT_DOUBLE_EQ(ratioCar2lCmin(h, 1.5, 2), 5.0);
    // Both inputs clamp to 0, which leaves only heavy vehicles at their full distance: 12 + 2 =
    // 14.
    EXPECT_DOUBLE_EQ(ratioCar2lCmin(h, -1, -1), 14.0);
}

TEST_F(TrafficSDTest, LanePathsWithoutRoadRecordGetTheDefaults)
{
    ASSERT_TRUE(make({obj(5, 1, 4.5, 180, 1500, 100)}));
    // Starts at a value the call is not expected to store, so the 1 checked below must have been
    // written by it.
    int fromRoad = -1;
    // The road is empty, so no id can be found. The result is neither 0.3 nor 0.4: the values
    // passed in do not replace the default.
    EXPECT_DOUBLE_EQ(Check_rho_FromRoad(h, -1, 0.3, 0.4, &fromRoad), 0.1);
    EXPECT_EQ(fromRoad, 1);
    EXPECT_DOUBLE_EQ(Check_ratioCar_FromRoad(h, 12345, 0.3, 0.4, &fromRoad), 0.8);
}

TEST_F(TrafficSDTest, DensityFactorOfAStretchWithoutLengthIsOne)
{
    ASSERT_TRUE(make({obj(5, 1, 4.5, 180, 1500, 100)}));
    tTrafficSDRouteLink lk{};
    lk.LinkObjId = 7;
    lk.vCar = 20;
    lk.vHv = 15;
    tTrafficSDSRoute r{};
    r.nLink = 1;
    // The route lives on the stack and borrows lk, so only the two lookup tables have to be freed
    // at the end.
    r.Link = &lk;
    const float x[2] = {0, 100}, vc[2] = {10, 10}, vh[2] = {10, 10};
    r.LUT[TrafficSD_LUTvCar] = tsd_LUT_New(x, vc, 2);
    r.LUT[TrafficSD_LUTvHv] = tsd_LUT_New(x, vh, 2);
    EXPECT_DOUBLE_EQ(Calc_rhoFac_SR2Route(h, &r, 7, 0, 0, 1), 1.0);
    EXPECT_DOUBLE_EQ(Calc_rhoFac_SR2Route(h, &r, 7, -3, 0, 1), 1.0);
    // Half the speed on the stretch: the link's space per vehicle over the stretch's.
    const double T = h->Car.DrvMean.TimeGap, L1 = ratioCar2lCmin(h, 1, 1);
    EXPECT_NEAR(Calc_rhoFac_SR2Route(h, &r, 7, 50, 0, 1), (20 * T + L1) / (10 * T + L1), 1e-6);
    EXPECT_DOUBLE_EQ(Calc_rhoFac_SR2Route(h, &r, 8, 50, 0, 1), 1.0); // link not on the route
    tsd_LUT_Delete(r.LUT[TrafficSD_LUTvCar]);
    tsd_LUT_Delete(r.LUT[TrafficSD_LUTvHv]);
}

// ---- random draws ----

TEST(TrafficSDRandom, ProbitIsTheNormalQuantile)
{
    EXPECT_NEAR(PROBIT(0.5), 0.0, 2e-8); // the approximation's accuracy
    EXPECT_NEAR(PROBIT(0.975), 1.959963985, 1e-7);
    EXPECT_NEAR(PROBIT(0.025), -1.959963985, 1e-7);
    EXPECT_NEAR(PROBIT(0.841344746), 1.0, 1e-7);
    EXPECT_NEAR(PROBIT(1e-6), -4.753424309, 1e-6);
    // Beyond q = 1e-19 the tails hold the approximation's own value there (as the driver
    // library's quantile does), worked out here from the AS 70 rule at t = sqrt(-2 ln 1e-19):
    // 9.013271156425747, not a literal 3.3e-10 above it.
    const double t = std::sqrt(-2 * std::log(1e-19));
    const double num = (((-0.453642210148e-4 * t - 0.0204231210245) * t - 0.342242088547) * t - 1.0) * t -
                       0.322232431088;
    const double den = (((0.38560700634e-2 * t + 0.103537752850) * t + 0.531103462366) * t +
                        0.588581570495) * t + 0.0993484626060;
    const double zEnd = t + num / den;
    // Checks the hand calculation itself before it serves as the reference. Here t is about 9.354
    // and num / den is negative, which brings the value down to 9.013.
    EXPECT_NEAR(zEnd, 9.013271156425747, 1e-14);
    EXPECT_DOUBLE_EQ(PROBIT(1.0), zEnd);
    EXPECT_DOUBLE_EQ(PROBIT(0.0), -zEnd);
    EXPECT_DOUBLE_EQ(PROBIT(1e-19), -zEnd);
    // Exact equality is meant: anything below the limit is held at the same tail value.
    EXPECT_EQ(PROBIT(1e-300), PROBIT(0.0));
}

TEST(TrafficSDRandom, DrawsFromACumulativeDistribution)
{
    const double cdf[3] = {0.25, 0.5, 1.0};
    // The draw is the first index whose cumulative value is not below the number, so a hit exactly
    // on 0.25 still belongs to entry 0, while 0.3 moves on to entry 1.
    EXPECT_EQ(tsd_DrawCDF(cdf, 3, 0.0), 0);
    EXPECT_EQ(tsd_DrawCDF(cdf, 3, 0.25), 0);
    EXPECT_EQ(tsd_DrawCDF(cdf, 3, 0.3), 1);
    EXPECT_EQ(tsd_DrawCDF(cdf, 3, 0.51), 2);
    EXPECT_EQ(tsd_DrawCDF(cdf, 3, 1.0 - 1e-10), 2);
}

TEST(TrafficSDRandom, StochasticRoundingOf2Point3GivesTwoOrThreeInTheRightShares)
{
    uint32_t state = 12345;
    const int n = 200000;
    int three = 0, other = 0;
    for (int i = 0; i < n; i++) {
        // 2.3 rounds up when the uniform number falls in a share of 0.3 and down otherwise, so the
        // mean of many results stays 2.3.
        const int k = tsd_StochRound(2.3, tsd_Uniform(&state));
        if (k == 3) three++;
        else if (k != 2) other++;
    }
    EXPECT_EQ(other, 0);
    // About 60000 threes are expected. The tolerance of 0.006 is nearly six standard errors, and
    // the fixed start state makes the run repeatable.
    EXPECT_NEAR(double(three) / n, 0.3, 0.02 * 0.3);
}

TEST(TrafficSDRandom, NormalFactorsHaveTheirSpread)
{
    uint32_t state = 99;
    const int n = 100000;
    double sum = 0, sum2 = 0;
    for (int i = 0; i < n; i++) {
        const double f = tsd_NormFac(&state);
        sum += f;
        sum2 += f * f;
    }
    // The spread comes from the mean of the squares minus the square of the mean, so no samples
    // need storing.
    const double mean = sum / n, sd = std::sqrt(sum2 / n - mean * mean);
    EXPECT_NEAR(mean, 1.0, 0.002);
    EXPECT_NEAR(sd, 0.1, 0.002);
}

TEST(TrafficSDLog, RouteIdListsStayWithinTheirLine)
{
    char buf[64] = "ids:";
    int ids[21];
    for (int i = 0; i < 21; i++) ids[i] = 1000000 + i;
    // Each id takes 8 characters with its space, so 21 ids would need 172. At most 7 fit behind
    // the 4-character prefix in 64 bytes with the terminator.
    tsd_AppendIds(buf, sizeof buf, ids, 21);
    EXPECT_LT(strlen(buf), sizeof buf);
    // The space in position 13 shows that a second id follows the first.
    EXPECT_EQ(std::string(buf).substr(0, 13), "ids: 1000000 ");
    EXPECT_NE(buf[strlen(buf) - 1], ' '); // cut at a whole number
    // Whatever follows the prefix must be a multiple of 8 long, which rules out an id cut in the
    // middle.
    EXPECT_EQ((strlen(buf) - 4) % 8, 0u);
}

} // namespace
