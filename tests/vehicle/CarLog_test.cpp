// The car's log: the state dump's heads, its per-wheel rows (one item per wheel, twin items
// only for wheels with a twin tire), its conversions and the flexible body's extra lines; the
// model description's loads, axle loads and reduced masses from the built car.
#include "vehicle/Car.h"

#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/steer/Steering.h"
#include "vehicle/Car_Tire.h"
#include "vehicle/Vehicle.h"
#include "vehicle/body/Car_Body.h"
#include "vehicle/tire/Tire.h"

#include "tests/common/TestVehicle_TestUtil.h"
#include "tests/vehicle/Car_TestUtil.h"
#include "tests/vehicle/Vehicle_TestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A car built from the default data set with substitute tires (a dummy test run), the log's
// information lines caught one per entry.
class CarLogFixture : public CarBuildFixture {
  protected:
    void SetUp() override
    {
        CarBuildFixture::SetUp();
        // The tests write into the global Steering, so it and DrivMan are copied here and put back
        // in TearDown; otherwise one test's values would reach the next.
        SavedSteering = Steering;
        SavedDrivMan = DrivMan;
        InfoSetStr(tr, "~SimCore.DummyTestRun", "1");
        Lines.clear();
        // From here on log lines go to catchHook, which keeps the information lines and hands the
        // others on to hook().
        LogOutputHook = catchHook;
    }

    void TearDown() override
    {
        // The base class tears down first and the two globals are put back after it, so nothing
        // written to them during that teardown stays.
        CarBuildFixture::TearDown();
        Steering = SavedSteering;
        DrivMan = SavedDrivMan;
    }

    static int catchHook(int errClass, const char *text, int kind)
    {
        // Errors are counted here and then, like every kind but LogKind_Info, passed to hook(),
        // whose result is returned.
        if (kind == LogKind_Err) Log_nError.fetch_add(1);
        if (kind != LogKind_Info) return hook(errClass, text, kind);
        std::string s = text != nullptr ? text : "";
        // Two leading tabs are cut off so that line() can match a head from the first character. A
        // line with fewer leading tabs is kept as it is.
        if (s.rfind("\t\t", 0) == 0) s.erase(0, 2);
        Lines.push_back(s);
        return 1;
    }

    // Builds the default two-axle car.
    void build()
    {
        car_Param_SetDummy(inf, VhclClass_Car);
        ASSERT_EQ(Car_New(inf), 0) << (Reports.empty() ? "" : Reports.front());
        // Lines logged while the car is built are dropped, so that Lines.front() is the first line
        // of the dump under test.
        Lines.clear();
    }

    // The caught line that begins with head ("" when none).
    static std::string line(const std::string &head)
    {
        // rfind with position 0 matches only at the start of the text. The first match wins, so a
        // test that dumps twice clears Lines in between if it looks for the same head again.
        for (const std::string &l : Lines)
            if (l.rfind(head, 0) == 0) return l;
        return "";
    }
    static bool has(const std::string &head) { return !line(head).empty(); }

    // A per-wheel row as the dump must write it: label, items of values, line end.
    static std::string row(const char *label, const char *item, const std::vector<double> &v)
    {
        // With no values the row is the label and the line end alone, which is what the twin rows
        // of a car without twin tires must look like.
        std::string s = label;
        char b[64];
        for (double x : v) {
            std::snprintf(b, sizeof b, item, x);
            s += b;
        }
        return s + "\n";
    }

    // The format must take exactly three doubles; lines with four values are formatted in the test
    // itself.
    static std::string fmt(const char *f, double a, double b, double c)
    {
        char buf[256];
        std::snprintf(buf, sizeof buf, f, a, b, c);
        return buf;
    }

    // Static because catchHook has no fixture instance to write to; the tests share it, hence the
    // clearing in SetUp.
    static inline std::vector<std::string> Lines;
    tSteering SavedSteering{};
    tDrivMan SavedDrivMan{};
};

TEST_F(CarLogFixture, PrintHeadIsTheTextOrTimeAndCycle)
{
    build();
    const double savedTime = SimCore.Time;
    const uint32_t savedCycle = SimCore.CycleNo;
    SimCore.Time = 1.25;
    SimCore.CycleNo = 77;
    Car_Print(nullptr);
    Car_Print("Static equilibrium");
    // Time and cycle are put back before the first assertion, since a failed ASSERT leaves the
    // test at once.
    SimCore.Time = savedTime;
    SimCore.CycleNo = savedCycle;

    ASSERT_FALSE(Lines.empty());
    EXPECT_EQ(Lines.front(), "*** t = 1.25 s, n = 77\n");
    EXPECT_TRUE(has("*** Static equilibrium\n"));
    EXPECT_EQ(Lines.back(), "\n") << "the dump ends with an empty line";
}

TEST_F(CarLogFixture, PerWheelRowsHaveAnItemPerWheelAndTwinRowsOnlyForTwins)
{
    // The rows follow the wheel count of the configuration (a six-wheel count on the built
    // two-axle car: its further slots print their zero state).
    struct Case {
        int nWheels, twinOn;
        std::vector<int> twinSlots;
    };
    const Case cases[] = {{4, 0, {}}, {6, 0, {}}, {4, 1, {2, 3}}};
    for (const Case &c : cases) {
        SCOPED_TRACE("wheels " + std::to_string(c.nWheels) + " twin " + std::to_string(c.twinOn));
        // The key has to be in the data set before build(), because Car_New makes the car from
        // inf.
        if (c.twinOn) InfoSetInt(inf, "AxleR.TwinTiresOn", 1);
        build();
        Vehicle.Cfg.nWheels = c.nWheels;
        std::vector<double> fx(c.nWheels), twinFx;
        for (int i = 0; i < c.nWheels; i++) {
            // Each wheel gets its own value, 100.5, 200.5 and so on, and its twin the negative
            // one. A swapped wheel, or a twin value in the main row, then changes the text. With
            // twins on slots 2 and 3 the twin row must read -300.5 and -400.5.
            fx[i] = 100.0 * (i + 1) + 0.5;
            car.SuspMod[i].TireCont[0].Frc_W[0] = fx[i];
            car.SuspMod[i].TireCont[1].Frc_W[0] = -fx[i];
        }
        for (int i : c.twinSlots) twinFx.push_back(-fx[i]);
        Car_Print("rows");
        // The built car has four wheels, so the true count is back before Car_Delete runs.
        Vehicle.Cfg.nWheels = 4;
        EXPECT_EQ(line("TFrc     FrW.x: "), row("TFrc     FrW.x: ", "%12.4f N  ", fx));
        EXPECT_EQ(line("TwinTFrc FrW.x: "), row("TwinTFrc FrW.x: ", "%12.4f N  ", twinFx));
        if (!c.twinOn) {
            EXPECT_EQ(line("SlipTwin "), "SlipTwin        \n");
        }
        Car_Delete();
        // The next case starts from an empty data set, without the twin key or the dummy
        // parameters of this one.
        InfoDelete(inf);
        inf = InfoNew();
        Lines.clear();
    }
}

TEST_F(CarLogFixture, PrintConvertsAnglesRatesAndSlips)
{
    build();
    // The states are written straight into the built car and printed without a simulation step, so
    // the dump must show these very values converted: 0.5 rad becomes 28.6479 deg.
    Steering.WhlAng = 0.5;
    Steering.WhlVel = -1.0;
    Steering.WhlAcc = 2.0;
    car.Fr1.r_zyx[2] = 0.1;
    car.Fr1.rv_zyx[2] = 0.2;
    car.Fr1.ra_zyx[2] = 0.3;
    Car_TireTab[0][0].IF.Slp = 0.05;
    Car_TireTab[0][0].IF.Alpha = -0.02;
    car.SuspMod[0].Rotv = 10.0;
    Car_Print("conversions");

    const double deg = 57.29577951;
    EXPECT_EQ(line("Steering   : "),
              fmt("Steering   : %12.4f deg %12.4f deg/s  %12.4f deg/s^2\n", 0.5 * deg, -deg,
                  2 * deg));
    EXPECT_EQ(line("         rz: "),
              fmt("         rz: %12.4f deg %12.4f deg/s  %12.4f deg/s^2\n", 0.1 * deg, 0.2 * deg,
                  0.3 * deg));
    char item[64];
    std::snprintf(item, sizeof item, "%12.4f %%  ", 5.0);
    // The label fills 16 characters, so the first wheel's item begins at index 16. Only that item
    // is compared, as only slot 0 was given values; slip 0.05 prints as 5.0000 %.
    EXPECT_EQ(line("Slip            ").substr(16, std::string(item).size()), item);
    std::snprintf(item, sizeof item, "%12.4f deg  ", -0.02 * deg);
    EXPECT_EQ(line("SideSlipAng     ").substr(16, std::string(item).size()), item);
    std::snprintf(item, sizeof item, "%12.4f deg/s  ", 10.0 * deg);
    EXPECT_EQ(line("          rotv: ").substr(16, std::string(item).size()), item);
}

TEST_F(CarLogFixture, RigidBodyHasNoPartBLinesAndFlexibleBodyHasThem)
{
    build();
    struct Case {
        int modelId;
        bool partB;
    };
    for (const Case c : {Case{0, false}, Case{1, true}}) {
        SCOPED_TRACE(c.modelId);
        const int saved = VehicleModelId;
        VehicleModelId = c.modelId;
        // Each model's dump is looked at alone; lines left from the other one would count in
        // has().
        Lines.clear();
        Car_Print("body");
        VehicleModelId = saved;
        EXPECT_EQ(has("A/B Trq_B2A: "), c.partB);
        EXPECT_EQ(has("Fr1B     rx: "), c.partB);
        EXPECT_TRUE(has("Fr1      tx: "));
    }
}

TEST_F(CarLogFixture, CommentsLoadsAxleLoadsAndReducedMasses)
{
    build();
    EXPECT_EQ(Car_Comments("built"), 0);
    EXPECT_EQ(Lines.front(),
              "--- Comments --------------------------------------------------- Start ---\n");
    EXPECT_TRUE(has("Vehicle          :  - unknown -\n"));
    EXPECT_TRUE(has("Comment: built\n"));
    EXPECT_TRUE(has("Load:             not defined\n"));
    EXPECT_TRUE(has("TrimLoad:         not defined\n"));
    EXPECT_FALSE(has("Tire rear2  left  :")) << "a two-axle car has no second rear axle";
    EXPECT_EQ(Lines.back(), "--- PowerTrain:\n");

    // Axle loads split the weight by the lever arms; the reduced masses follow from Iyy.
    const double a = car.Axle.lf, b = car.Axle.lr, l = a + b;
    // Both lever arms are divisors in the reduced masses below, so the test stops here if one is
    // zero.
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    // The stored weight is negative, so W turns it positive. Each axle carries the share of the
    // other one's lever arm: with a = 1.2 and b = 1.8 the front takes 0.6 W.
    const double W = -car.GenBdy1.weight, FA = (1 - a / l) * W, FR = (1 - b / l) * W;
    EXPECT_EQ(line("              FA: "),
              fmt("              FA: %10g N     RA: %10g N      (total %g N)\n", FA, FR, FA + FR));
    EXPECT_NEAR(FA + FR, W, 1e-9 * W) << "the axle loads carry the whole weight";
    const double m = car.GenBdy1.mass, Iyy = car.GenBdy1.I[1][1];
    // Three point masses at front axle, rear axle and centre of mass replace the body, keeping its
    // mass, centre and Iyy. With Iyy = 2160, a = 1.2, b = 1.8 and m = 1500 they are 600, 400 and
    // 500, whose sum is m again.
    const double mF = Iyy / (l * a), mR = Iyy / (l * b), mC = m - Iyy / (a * b);
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "Red.Masses :   F: %10g kg     R: %10g kg     C: %10g kg    (total %g kg)\n", mF,
                  mR, mC, mF + mR + mC);
    EXPECT_EQ(line("Red.Masses :"), buf);

    // With both lever arms zero the length counts 1 and every reduced mass is 0.
    car.Axle.lf = car.Axle.lr = 0;
    Lines.clear();
    Car_Comments(nullptr);
    std::snprintf(buf, sizeof buf,
                  "Red.Masses :   F: %10g kg     R: %10g kg     C: %10g kg    (total %g kg)\n", 0.0,
                  0.0, 0.0, 0.0);
    EXPECT_EQ(line("Red.Masses :"), buf);
    // The ratio is 0 / 1 here; dividing by the true length would be 0 / 0 and print no number.
    EXPECT_EQ(line("Length:        F: "), "Length:        F:          0 m   F/(F+R): 0\n");
    EXPECT_FALSE(has("Comment: ")) << "no comment, no comment line";
}

TEST_F(CarLogFixture, CommentsListLoadsWhenAnyHasMass)
{
    build();
    // The load body and its single record are both filled by hand after the build: the first mass
    // makes the load list appear, the record gives the line of A.Load1.
    car.VhclLoadA.Bdy.mass = 80;
    car.VhclLoadRecA[1].mass = 80;
    car.VhclLoadRecA[1].pos[0] = 1.5;
    Car_Comments(nullptr);
    EXPECT_FALSE(has("Load:             not defined"));
    EXPECT_TRUE(has("A.Load:             "));
    EXPECT_TRUE(has("Cab.Load:             ")) << "every carrier of loads is listed";
    EXPECT_EQ(line("  A.Load1:"),
              fmt("  A.Load1:          %10g m    %10g m    %10g m  Fr1\n", 1.5, 0, 0));
    EXPECT_FALSE(has("  A.Load0:")) << "single loads without mass are left out";
}

} // namespace
