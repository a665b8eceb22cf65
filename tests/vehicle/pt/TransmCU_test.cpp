// Transmission control: shift decisions of the shift control as a table over selector, pedal,
// speed and gear; the maps' reading rules; the lock-up of the converter kinds against its
// ramp and its closed-loop-then-cubic law; the clutch control of an automated gear box through
// a shift; the refusals of bad combinations at creation.
#include "tests/vehicle/pt/PT_TestUtil.h"

#include "vehicle/pt/transm/PT_TransmCU.h"

#include <gtest/gtest.h>

namespace {

constexpr double rpm = PT_Rpm2Rad;

class TransmCUTest : public PTFixture {
  protected:
    // A TCU configuration for gear box 0 with nF forward and nB backward gears.
    static tPTTransmCUCfgIF cfgOf(int nF, int nB, int gbCl = ClKind_Closed,
                                  int cl = ClKind_Converter)
    {
        tPTTransmCUCfgIF c{};
        c.nGearbox = 1;
        c.nClutch = 1;
        c.ClKind = cl;
        c.Gearbox[0].GBKind = GBKind_AutoWithManual;
        c.Gearbox[0].ClKind = gbCl;
        c.Gearbox[0].nFGears = nF;
        c.Gearbox[0].nBGears = nB;
        return c;
    }
    // An interface record in gear with the engine (and clutch output) at w [rad/s].
    tPTTransmCUIF ifOf(tPTTransmCUCfgIF &cfg, int sel, int gear, double w, double load = 1)
    {
        tPTTransmCUIF f{};
        f.CfgIF = &cfg;
        f.Ignition = 1;
        f.SelectorCtrl = sel;
        f.Load = load;
        f.ClutchIn[0].rotv_in = f.ClutchIn[0].rotv_out = w;
        for (auto &g : f.GearboxIn) {
            g.GearNo = gear;
            g.Clutch.rotv_in = g.Clutch.rotv_out = w;
            g.i = 1;
        }
        for (auto &g : f.GearboxOut) {
            g.GearNoTrg = PT_NotSetI;
            g.Trq_DriveSrc_trg = PT_NotSet;
            g.Clutch.Pos = g.Clutch_dis.Pos = PT_NotSet;
        }
        f.ClutchOut[0].Pos = PT_NotSet;
        return f;
    }
    tShiftCtrl *shift(const std::string &text, const tPTTransmCUCfgIF &cfg, int rc = 0)
    {
        sc = std::make_unique<tShiftCtrl>();
        EXPECT_EQ(ShiftCtrl_GetParam(info(text), sc.get(), "PowerTrain.TCU.", "TCU", 0, &cfg), rc)
            << joined(Reports);
        return sc.get();
    }
    void TearDown() override
    {
        if (sc) ShiftCtrl_Delete(sc.get());
        PTFixture::TearDown();
    }
    std::unique_ptr<tShiftCtrl> sc;
};

const char *const SixSpeed = "PowerTrain.TCU.ShiftCtrl.0.Delay = 0.5\n"
                             "PowerTrain.TCU.ShiftCtrl.0.nShift:\n"
                             "\t1 1000 3000\n\t2 1500 3200\n\t3 1800 3400\n";

// Shift decisions: one row per case (selector, gear, demand, speed, passed time, the target
// before, the target after).
TEST_F(TransmCUTest, ShiftDecisionsFollowMapsDemandsAndProtection)
{
    tPTTransmCUCfgIF cfg = cfgOf(6, 1);
    struct Row {
        const char *what;
        int sel, gear, demand;
        double w_rpm, passed;
        int before, after;
    } rows[] = {
        {"D: up at the up speed", 1, 2, PT_NotSetI, 3200, 1, 2, 3},
        {"D: just below up stays", 1, 2, PT_NotSetI, 3199, 1, 2, 2},
        {"D: down exactly at the down speed (wins over up)", 1, 3, PT_NotSetI, 1800, 1, 3, 2},
        {"D: rows past the table use its last row", 1, 5, PT_NotSetI, 3400, 1, 5, 6},
        {"D: the delay holds the target", 1, 2, PT_NotSetI, 3300, 0.4, 2, 2},
        {"D: from neutral to 1st at once", 1, 0, PT_NotSetI, 800, 0, 0, 1},
        {"R: from a forward gear to -1", -1, 2, PT_NotSetI, 800, 0, 2, -1},
        {"R with one backward gear: no further shift", -1, -1, PT_NotSetI, 5000, 1, -1, -1},
        {"N gives 0", 0, 3, PT_NotSetI, 2000, 1, 3, 0},
        {"manual demand 5 from 2: one step", 2, 2, 5, 2000, 1, 2, 3},
        {"manual demand 5 from 2: waits for the delay", 2, 2, 5, 2000, 0.3, 2, 2},
        {"demand -1 in 3rd: at once, no delay", 2, 3, -1, 2000, 0, 3, -1},
        {"engine protection: 700 rpm in 3rd under demand 3", 2, 3, 3, 700, 1, 3, 2},
        {"engine protection: 761 rpm is above 0.95 x 800", 2, 3, 3, 761, 1, 3, 3},
        {"over-speed: 7000 rpm forces up", 2, 3, 3, 7000, 1, 3, 4},
    };
    tShiftCtrl *s = shift(SixSpeed, cfg);
    for (const Row &r : rows) {
        tPTTransmCUIF f = ifOf(cfg, r.sel, r.gear, r.w_rpm * rpm);
        f.GearboxOut[0].GearNoTrg = r.demand;
        s->GearNoTrg = r.before;
        s->PassedTime = r.passed;
        ShiftCtrl_Calc(s, &f, 1, 1);
        EXPECT_EQ(s->GearNoTrg, r.after) << r.what;
    }
    // P: neutral and the park lock.
    tPTTransmCUIF f = ifOf(cfg, -9, 1, 900 * rpm);
    ShiftCtrl_Calc(s, &f, 1, 1);
    EXPECT_EQ(s->GearNoTrg, 0);
    EXPECT_EQ(f.GearboxOut[0].set_ParkBrake, 1);
}

TEST_F(TransmCUTest, ManualDemandStepsGearByGearWithTheDelay)
{
    tPTTransmCUCfgIF cfg = cfgOf(6, 1);
    tShiftCtrl *s = shift(SixSpeed, cfg);
    int gear = 2;
    s->GearNoTrg = 2;
    s->PassedTime = 1;
    std::vector<int> targets;
    double t = 0;
    for (int k = 0; k < 3000 && gear != 5; k++, t += Dt) {
        tPTTransmCUIF f = ifOf(cfg, 2, gear, 3000 * rpm);
        f.GearboxOut[0].GearNoTrg = 5;
        const int before = s->GearNoTrg;
        ShiftCtrl_Calc(s, &f, 1, 1);
        if (s->GearNoTrg != before) {
            targets.push_back(s->GearNoTrg);
            EXPECT_GE(s->PassedTime, s->Delay);
            gear = s->GearNoTrg; // the box engages it at once here
            s->PassedTime = 0;
        }
        s->PassedTime += Dt;
    }
    EXPECT_EQ(targets, (std::vector<int>{3, 4, 5}));
    EXPECT_NEAR(t, 1.0, 0.01) << "two delays of 0.5 s after the first step";
}

TEST_F(TransmCUTest, GearModesWithoutBackwardGears)
{
    {
        tPTTransmCUCfgIF cfg = cfgOf(1, 0);
        tShiftCtrl *s = shift("", cfg);
        EXPECT_EQ(s->GearMode, 2);
        for (int sel : {-9, -1, 0, 1, 2}) {
            tPTTransmCUIF f = ifOf(cfg, sel, 0, 2000 * rpm);
            ShiftCtrl_Calc(s, &f, 1, 1);
            EXPECT_EQ(s->GearNoTrg, 1) << sel;
        }
        ShiftCtrl_Delete(s);
    }
    tPTTransmCUCfgIF cfg = cfgOf(4, 0);
    tShiftCtrl *s = shift(SixSpeed, cfg);
    EXPECT_EQ(s->GearMode, 1);
    tPTTransmCUIF f = ifOf(cfg, -1, 0, 2000 * rpm);
    ShiftCtrl_Calc(s, &f, 1, 1);
    EXPECT_EQ(s->GearNoTrg, 1) << "R drives forward like D";
    f = ifOf(cfg, 2, 2, 2000 * rpm);
    f.GearboxOut[0].GearNoTrg = -3;
    s->PassedTime = 1;
    ShiftCtrl_Calc(s, &f, 1, 1);
    EXPECT_EQ(f.GearboxOut[0].GearNoTrg, 3) << "the demand mirrored";
    EXPECT_EQ(s->GearNoTrg, 3);
}

TEST_F(TransmCUTest, MapsTheirRowsAndTheirFaults)
{
    tShiftMap m{};
    std::string t = "T:\n";
    for (int k = 1; k <= 45; k++)
        t += "\t" + std::to_string(k) + " " + std::to_string(1000 + k) + " " +
             std::to_string(3000 + k) + "\n";
    ASSERT_EQ(GetLinearShiftMap(info(t), &m, "T"), 0);
    EXPECT_NEAR(m.UpF[42], 3042 * rpm, 1e-9) << "only 42 rows are used";
    EXPECT_NEAR(m.DownB[1], 1001 * rpm, 1e-9) << "backward gear 1 takes forward gear 1's speeds";
    EXPECT_EQ(GetLinearShiftMap(info("T:\n\t1 1000\n"), &m, "T"), -1);
    EXPECT_TRUE(anyReportHas(takeReports(), "Wrong number of columns in 'T'. Expected 3., file '(memory block)'"));
    EXPECT_EQ(GetLinear2DShiftMap(info("T:\n\t1 0 1000\n"), &m, "T", "N", 1, 1), -1);
    EXPECT_TRUE(anyReportHas(takeReports(), "Wrong number of columns in 'T'. Expected 4., file '(memory block)'"));
    // A row's comment and a line of a comment alone are no columns, as the table reader takes
    // them (the rows were refused as of the wrong number of columns).
    for (const char *rows : {"T:\n\t1 1000 3000 # first\n\t2 1500 3500\n",
                             "T:\n\t# gear down up\n\t1 1000 3000\n\t2 1500 3500\n"}) {
        SCOPED_TRACE(rows);
        tShiftMap c{};
        EXPECT_EQ(GetLinearShiftMap(info(rows), &c, "T"), 0) << joined(takeReports());
        EXPECT_NEAR(c.UpF[2], 3500 * rpm, 1e-9);
        EXPECT_NEAR(c.DownF[1], 1000 * rpm, 1e-9);
    }

    tPTTransmCUCfgIF cfg = cfgOf(4, 1);
    const std::string two = "PowerTrain.TCU.ShiftCtrl.0.Kind = Linear2D\n"
                            "PowerTrain.TCU.ShiftCtrl.0.nShift:\n"
                            "\t1 0 1000 2000 # pedal off\n\t1 1 1500 5000\n\t2 0 1200 2500\n\t2 1 2000 5500\n";
    // (the comment of a row of the pedal's table as well)
    tShiftCtrl *s = shift(two + "\t# no more gears\n", cfg);
    double up = 0, down = 0;
    GetnUpDown(s->Kind, 1, &s->MapN, &s->MapS, s->rotv_Max, 0.5, s->rotv_Min, 1, &up, &down);
    EXPECT_NEAR(up, 3500 * rpm, 1e-3) << "half pedal half way";
    EXPECT_NEAR(down, 1250 * rpm, 1e-3);
    GetnUpDown(s->Kind, 1, &s->MapN, &s->MapS, s->rotv_Max, 1, s->rotv_Min, 4, &up, &down);
    EXPECT_NEAR(up, 5500 * rpm, 1e-3) << "gears above the table copy its last";
    ShiftCtrl_Delete(s);
    takeReports();

    shift("PowerTrain.TCU.ShiftCtrl.0.Kind = Linear2D\n"
          "PowerTrain.TCU.ShiftCtrl.0.nShift:\n\t1 0 1000 2000\n\t1 0.5 1200 3000\n\t1 0.9 1500 "
          "5000\n",
          cfg, -1);
    const auto r = takeReports();
    EXPECT_TRUE(
        anyReportHas(r, "TCU: GearBox-Control gear 1: gas values must begin with 0 and end with 1"))
        << joined(r);
    EXPECT_TRUE(
        anyReportHas(r, "Wrong parametrization of Gearbox control shift limits for Linear2D"));

    s = shift(std::string(SixSpeed) + "PowerTrain.TCU.ManShift.SpeedRange = 7000 800\n", cfg);
    EXPECT_TRUE(anyReportHas(takeReports(),
                             "TCU: Wrong SpeedLimits for manual shifting(rotv_Min=7000.0rpm"));
    EXPECT_NEAR(s->rotv_Min, 800 * rpm, 1e-5);
    EXPECT_NEAR(s->rotv_Max, 7000 * rpm, 1e-5);
}

// A gear-shift table over the pedal whose gear column is damaged is refused naming its key and
// the row: a row for a gear beyond the table's (gear 99 after gear 2: no 3rd gear), a gear that
// is no whole number (2.5 was read as gear 2).
TEST_F(TransmCUTest, ShiftTableRowsOfNoGearAreNamedByKeyAndRow)
{
    const tPTTransmCUCfgIF cfg = cfgOf(4, 1);
    const std::string head = "PowerTrain.TCU.ShiftCtrl.0.Kind = Linear2D\nPowerTrain.TCU.ShiftCtrl.0.nShift:\n"
                             "\t1 0 1000 2000\n\t1 1 1500 5000\n\t2 0 1200 2500\n\t2 1 2000 5500\n";
    const std::string at = ", key 'PowerTrain.TCU.ShiftCtrl.0.nShift', file '(memory block)'";
    const struct {
        const char *rows, *says;
    } cases[] = {
        {"\t99 0 1300 2600\n\t99 1 2100 5600\n", "TCU: GearBox-Control: missing values for 3. gear (row 5 is for gear 99)"},
        {"\t2.5 0 1300 2600\n\t2.5 1 2100 5600\n", "TCU: GearBox-Control: gear '2.5' of row 5 is no whole number"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rows);
        shift(head + c.rows, cfg, -1);
        const auto r = takeReports();
        EXPECT_TRUE(anyReportHas(r, c.says + at)) << joined(r);
        ShiftCtrl_Delete(sc.get());
        sc.reset();
    }
}

// The shift speeds over the pedal are kept between sub-steps while selector, gear and pedal
// hold: each change of one of them must give that point's speeds (gear 1 up 2000 .. 5000 rpm,
// gear 2 up 2500 .. 5500 rpm over the pedal 0 .. 1, linear between).
TEST_F(TransmCUTest, Linear2DShiftSpeedsFollowEveryChangeOfPedalAndGear)
{
    tPTTransmCUCfgIF cfg = cfgOf(4, 1);
    tShiftCtrl *s = shift("PowerTrain.TCU.ShiftCtrl.0.Kind = Linear2D\n"
                          "PowerTrain.TCU.ShiftCtrl.0.nShift:\n"
                          "\t1 0 1000 2000\n\t1 1 1500 5000\n\t2 0 1200 2500\n\t2 1 2000 5500\n",
                          cfg);
    struct Row {
        int sel, gear;
        double load, w_rpm;
        int after;
    } rows[] = {
        {1, 1, 0.0, 3000, 2}, // up at 2000 rpm
        {1, 1, 1.0, 3000, 1}, // up at 5000 rpm
        {1, 1, 0.5, 3490, 1}, // up at 3500 rpm
        {1, 1, 0.5, 3510, 2},
        {1, 1, 0.0, 3000, 2},
        {1, 2, 1.0, 5490, 2}, // up at 5500 rpm
        {1, 2, 1.0, 5510, 3},
        {1, 2, 1.0, 1990, 1}, // down at 2000 rpm
        {3, 2, 1.0, 5510, 3}, // S takes D's maps where it has none of its own
        {1, 1, 1.0, 3000, 1},
    };
    for (const Row &r : rows) {
        tPTTransmCUIF f = ifOf(cfg, r.sel, r.gear, r.w_rpm * rpm, r.load);
        s->GearNoTrg = r.gear;
        s->PassedTime = 1;
        ShiftCtrl_Calc(s, &f, 1, 1);
        EXPECT_EQ(s->GearNoTrg, r.after) << "gear " << r.gear << " pedal " << r.load << " at " << r.w_rpm;
    }
}

// Constant shift speeds are kept for selector and gear whatever the pedal: each change of the
// program (D's speeds against S's own) or of the gear must give that gear's speeds of that
// program. D: 2nd 1500 / 3200 rpm, 3rd 1800 / 3400 rpm; S: 2nd 2000 / 4000 rpm.
TEST_F(TransmCUTest, ConstantShiftSpeedsFollowEveryChangeOfProgramAndGear)
{
    tPTTransmCUCfgIF cfg = cfgOf(6, 1);
    tShiftCtrl *s = shift(std::string(SixSpeed) + "PowerTrain.TCU.ShiftCtrl.0.nShift.S:\n"
                                                  "\t1 1200 3500\n\t2 2000 4000\n",
                          cfg);
    struct Row {
        const char *what;
        int sel, gear;
        double load, w_rpm;
        int after;
    } rows[] = {
        {"D 2nd: up from 3200 rpm", 1, 2, 1.0, 3500, 3},
        {"S 2nd: up only from 4000 rpm", 3, 2, 1.0, 3500, 2},
        {"S 2nd: down from 2000 rpm", 3, 2, 1.0, 1800, 1},
        {"D 2nd again: 1800 rpm is above its 1500 rpm", 1, 2, 1.0, 1800, 2},
        {"D 2nd, other pedal: the same speeds", 1, 2, 0.2, 3300, 3},
        {"D 3rd: up only from 3400 rpm", 1, 3, 0.2, 3300, 3},
        {"D 3rd: down from 1800 rpm", 1, 3, 0.2, 1800, 2},
        {"D 2nd: 1800 rpm holds", 1, 2, 0.2, 1800, 2},
    };
    for (const Row &r : rows) {
        tPTTransmCUIF f = ifOf(cfg, r.sel, r.gear, r.w_rpm * rpm, r.load);
        s->GearNoTrg = r.gear;
        s->PassedTime = 1;
        ShiftCtrl_Calc(s, &f, 1, 1);
        EXPECT_EQ(s->GearNoTrg, r.after) << r.what;
    }
}

TEST_F(TransmCUTest, ShiftAvoidanceHoldsTheTarget)
{
    static int calls;
    calls = 0;
    tUserShiftAvoidFunc *const saved = User_ShiftAvoidFunc;
    Set_UserShiftAvoidFunc([](tShiftAvoid *, double, double, double) {
        ++calls;
        return 0;
    });
    tPTTransmCUCfgIF cfg = cfgOf(6, 1);
    tShiftCtrl *s =
        shift(std::string(SixSpeed) + "PowerTrain.TCU.ShiftCtrl.ShiftAvoid = User\n", cfg);
    tPTTransmCUIF f = ifOf(cfg, 1, 2, 3500 * rpm);
    s->GearNoTrg = 2;
    s->PassedTime = 1;
    ShiftCtrl_Calc(s, &f, 1, 1);
    EXPECT_EQ(s->GearNoTrg, 2);
    EXPECT_EQ(calls, 1);
    s->ShiftAvoid.Active = 0;
    ShiftCtrl_Calc(s, &f, 1, 1);
    EXPECT_EQ(s->GearNoTrg, 3);
    User_ShiftAvoidFunc = saved;
    Set_UserShiftAvoidFunc(nullptr);
    EXPECT_EQ(User_ShiftAvoidFunc, saved) << "a NULL hook is ignored";
}

// The built-in avoidance holds a shift that is due only while speed, lateral acceleration and
// steering angle all reach their minimums; with no shift due it holds nothing, and a held P
// sets no park lock. Limits 30 km/h, 2 m/s^2 and 10 degrees; 3500 rpm in 2nd is above the up
// speed of 3200 rpm.
TEST_F(TransmCUTest, BasicShiftAvoidanceHoldsDueShiftsOnly)
{
    tPTTransmCUCfgIF cfg = cfgOf(6, 1);
    tShiftCtrl *s = shift(std::string(SixSpeed) + "PowerTrain.TCU.ShiftCtrl.ShiftAvoid = Basic\n"
                                                  "PowerTrain.TCU.ShiftCtrl.Speed_min = 30\n"
                                                  "PowerTrain.TCU.ShiftCtrl.AccLat_min = 2\n"
                                                  "PowerTrain.TCU.ShiftCtrl.AngSteer_min = 10\n",
                          cfg);
    double ay = 0, steer = 0;
    PowerTrain_Vehicle.PoI_ay_1 = &ay;
    PowerTrain_Vehicle.SteerAng = &steer;
    const double deg = 0.017453292;
    struct Row {
        const char *what;
        int sel;
        double w_rpm, v, ay, steer;
        int after;
    } rows[] = {
        {"all reached: the due up-shift is held", 1, 3500, 9, -2.5, 11 * deg, 2},
        {"29 km/h: shifts", 1, 3500, 29 / 3.6 - 0.01, 2.5, 11 * deg, 3},
        {"1.9 m/s^2: shifts", 1, 3500, 9, -1.9, 11 * deg, 3},
        {"9 degrees: shifts", 1, 3500, 9, 2.5, -9 * deg, 3},
        {"no shift due at 2500 rpm: the gear holds", 1, 2500, 9, 2.5, 11 * deg, 2},
        {"down-shift at 1400 rpm held", 1, 1400, 9, 2.5, 11 * deg, 2},
        {"down-shift at 1400 rpm, straight on", 1, 1400, 9, 0, 0, 1},
    };
    for (const Row &r : rows) {
        tPTTransmCUIF f = ifOf(cfg, r.sel, 2, r.w_rpm * rpm);
        f.Velocity = r.v;
        ay = r.ay;
        steer = r.steer;
        s->GearNoTrg = 2;
        s->PassedTime = 1;
        ShiftCtrl_Calc(s, &f, 1, 1);
        EXPECT_EQ(s->GearNoTrg, r.after) << r.what;
    }
    tPTTransmCUIF f = ifOf(cfg, -9, 2, 2000 * rpm);
    f.Velocity = 9;
    ay = 2.5;
    steer = 11 * deg;
    s->GearNoTrg = 2;
    ShiftCtrl_Calc(s, &f, 1, 1);
    EXPECT_EQ(s->GearNoTrg, 2);
    EXPECT_EQ(f.GearboxOut[0].set_ParkBrake, 0) << "P held as a shift is";
    steer = 0;
    ShiftCtrl_Calc(s, &f, 1, 1);
    EXPECT_EQ(s->GearNoTrg, 0);
    EXPECT_EQ(f.GearboxOut[0].set_ParkBrake, 1);
}

// An automated box with one forward gear, as an electric axle's: from neutral its clutch
// control opens, hands gear 1 on, closes, and then keeps gear 1 with the clutch closed in D, R
// and with a control's demand; N opens the clutch without leaving the gear.
TEST_F(TransmCUTest, OneGearBoxEngagesItsGearAndKeepsIt)
{
    tPTTransmCUCfgIF cfg = cfgOf(1, 0, ClKind_Friction, ClKind_Closed);
    tShiftCtrl *s = shift("", cfg);
    tClCtrl cc{};
    ClCtrl_GetParam(info(""), &cc, "PowerTrain.TCU.", 0);
    tPTTransmCUIF f = ifOf(cfg, 1, 0, 300 * rpm);
    int k = 0;
    for (; k < 200 && !(f.GearboxIn[0].GearNo == 1 && cc.State == 0); k++) {
        f.GearboxOut[0].Clutch.Pos = PT_NotSet;
        f.GearboxOut[0].GearNoTrg = PT_NotSetI;
        ClCtrl_Calc(&cc, s, &f, Dt, 1, 1);
        f.GearboxIn[0].GearNo = f.GearboxOut[0].GearNoTrg;
    }
    EXPECT_EQ(f.GearboxIn[0].GearNo, 1) << "after " << k << " steps";
    // Opening to 0.8 at 100/s takes 8 steps after the deciding one; closing from 0.8 at 15/s
    // once the gear is in.
    EXPECT_GT(k, 9);
    EXPECT_LT(k, 200);
    for (int sel : {1, -1, 2, 0}) {
        f.SelectorCtrl = sel;
        f.GearboxOut[0].Clutch.Pos = PT_NotSet;
        f.GearboxOut[0].GearNoTrg = sel == 2 ? 3 : PT_NotSetI;
        ClCtrl_Calc(&cc, s, &f, Dt, 1, 1);
        EXPECT_EQ(f.GearboxOut[0].GearNoTrg, 1) << sel;
        EXPECT_EQ(s->GearNoTrg, 1) << sel;
        EXPECT_EQ(f.GearboxOut[0].Clutch.Pos, sel == 0 ? 1 : 0) << sel;
    }
}

// The converter kinds' lock-up: kind "Automatic" (converter in clutch 0) with a lock table
// that locks above 1500 rpm.
class LockUpTest : public TransmCUTest {
  protected:
    void make(const std::string &extra)
    {
        cfg = cfgOf(4, 1);
        const tModelClassDesc *d = Model_Lookup2(ModelClass_PTTransmCU, "Automatic", nullptr);
        ASSERT_NE(d, nullptr);
        desc = *d;
        const std::string text =
            std::string(SixSpeed) +
            "PowerTrain.TCU.LockUp.Kind = Linear2D\n"
            "PowerTrain.TCU.LockUp.nLock:\n\t1 0 1200 1500\n\t1 1 1200 1500\n" +
            extra;
        h = Model_OpAs<void *(tInfo *, tPTTransmCUCfgIF *, const char *)>(d->New)(info(text), &cfg,
                                                                                  "k");
        ASSERT_NE(h, nullptr) << joined(Reports);
    }
    void TearDown() override
    {
        if (h != nullptr) Model_OpAs<void(void *)>(desc.Delete)(h);
        TransmCUTest::TearDown();
    }
    // Steps until the lock-up clutch is closed; the time [s], and the positions along the way.
    double lockTime(std::vector<double> *pos)
    {
        auto calc = Model_OpAs<int(void *, tPTTransmCUIF *, double)>(desc.Calc);
        tPTTransmCUIF f = ifOf(cfg, 1, 2, 2000 * rpm, 0.3);
        f.ClutchIn[0].rotv_out = 1900 * rpm;
        int start[PT_nCompMax];
        for (int &g : start) g = 2;
        Model_OpAs<int(void *, int *, tPTTransmCUIF *)>(desc.PreSimSetup)(h, start, &f);
        for (int k = 1; k <= 2000; k++) {
            f.ClutchOut[0].Pos = PT_NotSet;
            f.GearboxOut[0].GearNoTrg = PT_NotSetI;
            calc(h, &f, Dt);
            f.GearboxIn[0].GearNo = f.GearboxOut[0].GearNoTrg;
            pos->push_back(f.ClutchOut[0].Pos);
            if (f.ClutchOut[0].Pos == 0) return k * Dt;
        }
        return -1;
    }
    tPTTransmCUCfgIF cfg{};
    tModelClassDesc desc{};
    void *h = nullptr;
};

TEST_F(LockUpTest, LinearRampLocksInTheSynchronisationTime)
{
    make("PowerTrain.TCU.LockUp.nFit = 200\nPowerTrain.TCU.LockUp.Delay = 0\n");
    std::vector<double> pos;
    const double t = lockTime(&pos);
    // 1.01 / 0.2 s per second from the lock request on: 1 is reached after 0.198 s (and one
    // step for the request itself).
    EXPECT_NEAR(t, 1 / (1.01 / 0.2) + Dt, 1.5 * Dt);
    EXPECT_NEAR(pos[100], 1 - 1.01 / 0.2 * 0.1, 0.01) << "half way after 0.1 s";
}

TEST_F(LockUpTest, ClosedLoopThenCubicEndsAtTheFinalPosition)
{
    make("PowerTrain.TCU.LockUp.nFit = 200\nPowerTrain.TCU.LockUp.Delay = 0\n"
         "PowerTrain.TCU.LockUp.Strategy = drotv\nPowerTrain.TCU.LockUp.ICtrlGain = 0.02\n");
    std::vector<double> pos;
    const double t = lockTime(&pos);
    // 0.1 s on the slip (dw = 100 rpm, I gain 0.02 x 1.01): about 0.021 closed; then the cubic
    // runs to 1.01 at 0.1 s more, and 1 is reached a little before.
    EXPECT_NEAR(1 - pos[100], 0.02 * 1.01 * 100 * rpm * 0.1, 0.003);
    EXPECT_GT(t, 0.19);
    EXPECT_LE(t, 0.202);
    for (size_t k = 1; k < pos.size(); k++) EXPECT_LE(pos[k], pos[k - 1] + 1e-12) << k;
}

TEST_F(TransmCUTest, ConverterAndClutchCombinationsAreRefused)
{
    struct Case {
        const char *kind;
        int gbCl, cl;
        const char *msg;
    } cases[] = {
        {"Automatic", ClKind_Converter, ClKind_Converter,
         "two converters are simultaneously selected"},
        {"Automatic", ClKind_Closed, ClKind_Friction, "none converter within the clutch model"},
        {"Auto_Conv", ClKind_Converter, ClKind_Converter,
         "two converters are simultaneously selected"},
        {"Auto_Conv", ClKind_Closed, ClKind_Closed, "none converter within the gearbox model"},
        {"Auto_AMT", ClKind_Converter, ClKind_Closed,
         "none friction clutch within the gearbox model"},
    };
    for (const Case &c : cases) {
        tPTTransmCUCfgIF cfg = cfgOf(4, 1, c.gbCl, c.cl);
        const tModelClassDesc *d = Model_Lookup2(ModelClass_PTTransmCU, c.kind, nullptr);
        ASSERT_NE(d, nullptr) << c.kind;
        void *h = Model_OpAs<void *(tInfo *, tPTTransmCUCfgIF *, const char *)>(d->New)(
            info(std::string(SixSpeed) + "PowerTrain.TCU.GB.0.Active = 1\n"), &cfg, "k");
        EXPECT_EQ(h, nullptr) << c.kind;
        const auto r = takeReports();
        EXPECT_TRUE(anyReportHas(r, std::string("PowerTrain.TCU ") + c.kind + ": " + c.msg))
            << joined(r);
    }
}

// An automated manual box through a shift from 2nd to 3rd at full throttle.
TEST_F(TransmCUTest, AutomatedClutchOpensWaitsAndClosesOnTheSlip)
{
    tPTTransmCUCfgIF cfg = cfgOf(6, 1, ClKind_Friction, ClKind_Closed);
    tShiftCtrl *s = shift(SixSpeed, cfg);
    tClCtrl cc{};
    ClCtrl_GetParam(info(""), &cc, "PowerTrain.TCU.", 0);
    s->GearNoTrg = 2;
    s->PassedTime = 1;
    tPTTransmCUIF f = ifOf(cfg, 1, 2, 3300 * rpm);
    int states[4] = {};
    int opening = 0;
    bool cutWhileOpen = true, cutWhileSlipping = true;
    for (int k = 0; k < 2000 && !(cc.State == 0 && f.GearboxIn[0].GearNo == 3); k++) {
        f.GearboxOut[0].Clutch.Pos = PT_NotSet;
        f.GearboxOut[0].GearNoTrg = PT_NotSetI;
        const int prev = cc.State;
        ClCtrl_Calc(&cc, s, &f, Dt, 1, 1);
        states[cc.State]++;
        if (cc.State == 1) opening++;
        const bool cut = f.GearboxOut[0].Trq_DriveSrc_trg == 0;
        if (prev == 1 || prev == 2) cutWhileOpen = cutWhileOpen && cut;
        if (prev == 3) cutWhileSlipping = cutWhileSlipping && cut;
        // The box engages the gear handed on; the engine comes down to the new gear's speed.
        f.GearboxIn[0].GearNo = f.GearboxOut[0].GearNoTrg;
        if (f.GearboxIn[0].GearNo == 3) f.GearboxIn[0].Clutch.rotv_out = 3300 * rpm * 1.4 / 2.0;
        f.GearboxIn[0].Clutch.rotv_in +=
            0.05 * (f.GearboxIn[0].Clutch.rotv_out - f.GearboxIn[0].Clutch.rotv_in) *
            (1 - f.GearboxOut[0].Clutch.Pos);
    }
    EXPECT_EQ(f.GearboxIn[0].GearNo, 3);
    EXPECT_EQ(cc.State, 0);
    EXPECT_EQ(cc.Pos, 0);
    EXPECT_NEAR(opening, 9, 1) << "the deciding step, then 0.8 open at 100/s";
    EXPECT_GT(states[3], 0);
    EXPECT_TRUE(cutWhileOpen);
    EXPECT_TRUE(cutWhileSlipping) << "gears from 2 on close with the drive torque cut";
}

TEST_F(TransmCUTest, ClutchControlOpensForNeutralAndAStallingEngine)
{
    tPTTransmCUCfgIF cfg = cfgOf(6, 1, ClKind_Friction, ClKind_Closed);
    tShiftCtrl *s = shift(SixSpeed, cfg);
    tClCtrl cc{};
    ClCtrl_GetParam(info(""), &cc, "PowerTrain.TCU.", 0);
    s->GearNoTrg = 3;
    s->PassedTime = 0;
    tPTTransmCUIF f = ifOf(cfg, 1, 3, 700 * rpm);
    ClCtrl_Calc(&cc, s, &f, Dt, 1, 1);
    EXPECT_EQ(f.GearboxOut[0].Clutch.Pos, 1) << "700 rpm is below 0.95 x 800";
    cc = tClCtrl{};
    ClCtrl_GetParam(info(""), &cc, "PowerTrain.TCU.", 0);
    f = ifOf(cfg, 0, 3, 3000 * rpm);
    s->GearNoTrg = 3;
    ClCtrl_Calc(&cc, s, &f, Dt, 0, 1);
    EXPECT_EQ(f.GearboxOut[0].Clutch.Pos, 1) << "N opens without protection too";
    // A control's demand dictates the clutch and hands a new gear on only while it is open.
    cc = tClCtrl{};
    ClCtrl_GetParam(info(""), &cc, "PowerTrain.TCU.", 0);
    f = ifOf(cfg, 1, 2, 3300 * rpm);
    s->GearNoTrg = 2;
    s->PassedTime = 1;
    f.GearboxOut[0].Clutch.Pos = 0.5;
    ClCtrl_Calc(&cc, s, &f, Dt, 1, 1);
    EXPECT_EQ(f.GearboxOut[0].GearNoTrg, 2);
    EXPECT_EQ(f.GearboxOut[0].Clutch.Pos, 0.5);
    f.GearboxOut[0].Clutch.Pos = 0.9;
    f.GearboxOut[0].GearNoTrg = PT_NotSetI;
    ClCtrl_Calc(&cc, s, &f, Dt, 1, 1);
    EXPECT_EQ(f.GearboxOut[0].GearNoTrg, 3);
}

} // namespace

namespace {

// The wrapper around the kinds: a vehicle without unit passes the control's demands; the
// configuration of the boxes reaches the kind; run as a parallel job the outputs lag their
// inputs by one job cycle.
class TransmCUWrapperTest : public TransmCUTest {
  protected:
    void TearDown() override
    {
        TransmCU_Delete(-1);
        TransmCUTest::TearDown();
    }
    // An Automatic unit of gear box 0 (four gears behind a converter), in 2nd, the turbine at w.
    int make(const std::string &extra)
    {
        powerTrain.TransmCU.CfgIF.nGearbox = 1;
        powerTrain.TransmCU.CfgIF.nClutch = 1;
        powerTrain.Clutch[0].CfgIF.ClKind = ClKind_Converter;
        tPTGearBoxCfgIF &g = powerTrain.GearBox[0].CfgIF;
        g.GBKind = GBKind_AutoWithManual;
        g.nFGears = 4;
        g.nBGears = 1;
        std::string map = SixSpeed; // without the delay between shifts
        map.replace(map.find("Delay = 0.5"), 11, "Delay = 0");
        return TransmCU_New(info("PowerTrain.TCU.Kind = Automatic\n" + map + extra), -1);
    }
    // An Auto_AMT unit of n automated manual boxes with friction clutches behind a closed
    // clutch 0 (box 0 four gears and a reverse, a further one a single gear), without the
    // delay between shifts, inline or as a job, set up in 2nd; 0 when all went well.
    int makeAMT(int n, bool job)
    {
        powerTrain.TransmCU.CfgIF.nGearbox = n;
        powerTrain.TransmCU.CfgIF.nClutch = 1;
        powerTrain.Clutch[0].CfgIF.ClKind = ClKind_Closed;
        std::string keys = "PowerTrain.TCU.Kind = Auto_AMT\n";
        for (int b = 0; b < n; b++) {
            tPTGearBoxCfgIF &g = powerTrain.GearBox[b].CfgIF;
            g.GBKind = GBKind_AutoWithManual;
            g.ClKind = ClKind_Friction;
            g.nFGears = b == 0 ? 4 : 1;
            g.nBGears = b == 0 ? 1 : 0;
            keys += "PowerTrain.TCU.GB." + std::to_string(b) + ".Active = 1\n";
        }
        std::string map = SixSpeed;
        map.replace(map.find("Delay = 0.5"), 11, "Delay = 0");
        keys += map;
        if (job)
            keys += "PowerTrain.TCU.Parallelization = 1\nPowerTrain.TCU.Parallelization.Timeout = -1\n";
        if (TransmCU_New(info(keys), -1) != 0) return -1;
        tPTPreSimIF pre{};
        pre.GearNo = 2;
        return TransmCU_PreSimSetup(&pre, 1);
    }
    static void inputs(double rpmTurbine)
    {
        tPTControlIF &c = PowerTrain.Control;
        c.Ignition = 1;
        c.SelectorCtrl = 1;
        c.Gas = 1;
        c.ClutchOut[0].Pos = PT_NotSet;
        c.GearboxOut[0].GearNoTrg = PT_NotSetI;
        c.GearboxOut[0].Clutch.Pos = c.GearboxOut[0].Clutch_dis.Pos = PT_NotSet;
        PowerTrain.Clutch[0].rotv_in = PowerTrain.Clutch[0].rotv_out = rpmTurbine * rpm;
        PowerTrain.GearBox.IF[0].GearNo = 2;
        PowerTrain.GearBox.IF[0].i = 2.1;
    }
    static int target() { return PowerTrain.TransmCU.GearboxOut[0].GearNoTrg; }
};

TEST_F(TransmCUWrapperTest, WithoutUnitTheControlsDemandsPass)
{
    powerTrain.TransmCU.CfgIF.nGearbox = 1;
    ASSERT_EQ(TransmCU_New(info(""), -1), 0) << joined(Reports);
    EXPECT_EQ(DDictGetEntry("PT.TCU.Status"), nullptr) << "no quantities";
    for (const auto &g : PowerTrain.TransmCU.GearboxOut) EXPECT_EQ(g.Trq_DriveSrc_trg, PT_NotSet);
    PowerTrain.Control.GearboxOut[0].GearNoTrg = 3;
    PowerTrain.Control.ClutchOut[0].Pos = 0.4;
    EXPECT_EQ(TransmCU_Calc(Dt, -1), 0);
    EXPECT_EQ(target(), 3);
    EXPECT_EQ(PowerTrain.TransmCU.ClutchOut[0].Pos, 0.4);
}

TEST_F(TransmCUWrapperTest, AutomaticWithoutManualShiftingIsTold)
{
    ASSERT_EQ(make("PowerTrain.TCU.AutoWithMan = 0\n"), 0) << joined(Reports);
    EXPECT_EQ(powerTrain.TransmCU.CfgIF.Gearbox[0].ClKind, ClKind_Closed);
    EXPECT_EQ(powerTrain.TransmCU.CfgIF.Gearbox[0].nFGears, 4) << "the box's gears reach the kind";
    tPowerTrainCfgIF pt{};
    pt.GBKind = GBKind_AutoWithManual;
    TransmCU_TransferToPTCfgIF(&pt, &powerTrain.TransmCU.CfgIF);
    EXPECT_EQ(pt.GBKind, GBKind_AutoNoManual);
    EXPECT_NE(DDictGetEntry("PT.TCU.LockUp"), nullptr);
}

TEST_F(TransmCUWrapperTest, AsAJobTheOutputsLagOneCycle)
{
    for (bool job : {false, true}) {
        SCOPED_TRACE(job ? "job" : "inline");
        ASSERT_EQ(make(job ? "PowerTrain.TCU.Parallelization = 1\n"
                             "PowerTrain.TCU.Parallelization.Timeout = -1\n"
                           : ""),
                  0)
            << joined(Reports);
        tPTPreSimIF pre{};
        pre.GearNo = 2;
        ASSERT_EQ(TransmCU_PreSimSetup(&pre, 1), 0);
        inputs(3000); // below the up speed of 2nd (3200 rpm)
        TransmCU_Calc(Dt, -1);
        TransmCU_Calc(Dt, -1);
        EXPECT_EQ(target(), 2);
        inputs(3300); // above it
        TransmCU_Calc(Dt, -1);
        EXPECT_EQ(target(), job ? 2 : 3) << "a job hands back the last cycle's outputs";
        TransmCU_Calc(Dt, -1);
        EXPECT_EQ(target(), 3);
        TransmCU_Delete(-1);
    }
}

// Creeping by torque: with the pedal off, the engine at 800 rpm (inside 0.95 .. 1.05 of the
// 800 rpm minimum) and 100 rpm of slip, the clutch's integrator moves by ICtrlGain (2/Nm/s)
// times the difference of the 15 Nm target and the torque out of the box's clutch, as measured
// in the record the control is given.
TEST_F(TransmCUTest, CreepingFollowsTheMeasuredClutchTorque)
{
    tPTTransmCUCfgIF cfg = cfgOf(6, 1, ClKind_Friction, ClKind_Closed);
    tShiftCtrl *s = shift(SixSpeed, cfg);
    for (double trq : {5.0, 20.0}) {
        tClCtrl cc{};
        ClCtrl_GetParam(info("PowerTrain.TCU.ClutchCtrl.0.Creep.Active = 1\n"), &cc,
                        "PowerTrain.TCU.", 0);
        cc.State = 3;
        cc.PosI = 0.5;
        s->GearNoTrg = 1;
        tPTTransmCUIF f = ifOf(cfg, 1, 1, 800 * rpm, 0);
        f.GearboxIn[0].Clutch.rotv_out = 700 * rpm;
        f.GearboxIn[0].Clutch.Trq_out = trq;
        ClCtrl_Calc(&cc, s, &f, Dt, 1, 1);
        EXPECT_DOUBLE_EQ(f.GearboxOut[0].Clutch.Pos, 0.5 - 2 * (15 - trq) * Dt) << trq << " Nm";
    }
}

// An automated manual box's unit reads the gear box's own record in every sub-step of the
// inline run: a speed that crosses
// the up speed of 2nd in sub-step 1 starts the shift there, and the clutch opens at 100/s from
// sub-step 2. As a job it reads its copies and hands its outputs back one sub-step later.
TEST_F(TransmCUWrapperTest, AnAutomatedBoxFollowsTheGearBoxWithinTheCycle)
{
    const int n = 5;
    const double h = Dt / n;
    for (bool job : {false, true}) {
        SCOPED_TRACE(job ? "job" : "inline");
        ASSERT_EQ(makeAMT(1, job), 0) << joined(Reports);
        inputs(0);
        tPTGearBoxIF &box = PowerTrain.GearBox.IF[0];
        // The clutch speed per sub-step: below 3200 rpm, then above it.
        const double w[n] = {3000, 3300, 3300, 3300, 3310};
        double pos[n], cut[n];
        for (int i = 0; i < n; i++) {
            box.ClutchOut.rotv_in = box.ClutchOut.rotv_out = w[i] * rpm;
            TransmCU_Calc(h, -1);
            pos[i] = PowerTrain.TransmCU.GearboxOut[0].Clutch.Pos;
            cut[i] = PowerTrain.TransmCU.GearboxOut[0].Trq_DriveSrc_trg;
        }
        const int lag = job ? 1 : 0;
        for (int i = 0; i < 2 + lag; i++) {
            EXPECT_EQ(pos[i], 0) << "sub-step " << i << ": engaged, the shift decided";
            EXPECT_EQ(cut[i], PT_NotSet) << i;
        }
        for (int i = 2 + lag; i < n; i++) {
            EXPECT_DOUBLE_EQ(pos[i], 100 * h * (i - 1 - lag)) << "sub-step " << i << ": opening";
            EXPECT_EQ(cut[i], 0) << "the drive torque cut while opening, sub-step " << i;
        }
        EXPECT_EQ(target(), 2) << "the new gear is handed on only once the clutch is open";
        EXPECT_EQ(PowerTrain.TransmCU.GearboxIn[0].Clutch.rotv_in, 3310 * rpm)
            << "the interface holds the last sub-step's states after the cycle";
        TransmCU_Delete(-1);
    }
}

// Two automated boxes, each with its own block, as a hybrid with an engine's box and an
// electric axle's: in a cycle with the engine's box above its up-shift speed, that box's clutch
// opens and keeps the gear until it is open, while the axle's box holds its one gear engaged;
// with the ignition off both are in neutral with the clutch closed. Inline (the states read
// in place) and as a job (the interface's copies).
TEST_F(TransmCUWrapperTest, EachAutomatedBoxHasItsOwnClutchAndShiftControl)
{
    struct Case {
        bool job;
        int ignition;
        int trg0, trg1; // the targets handed on after the cycle
        bool opening0;  // box 0's clutch on the way open
    };
    const Case cases[] = {{false, 1, 2, 1, true},
                          {true, 1, 2, 1, true},
                          {false, 0, 0, 0, false},
                          {true, 0, 0, 0, false}};
    const int n = 5;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.job ? "job" : "inline") + ", ignition " +
                     std::to_string(c.ignition));
        ASSERT_EQ(makeAMT(2, c.job), 0) << joined(Reports);
        inputs(0);
        tPTControlIF &ctl = PowerTrain.Control;
        ctl.Ignition = c.ignition;
        ctl.GearboxOut[1].GearNoTrg = PT_NotSetI;
        ctl.GearboxOut[1].Clutch.Pos = ctl.GearboxOut[1].Clutch_dis.Pos = PT_NotSet;
        tPTGearBoxIF *box = PowerTrain.GearBox.IF;
        box[0].ClutchOut.rotv_in = box[0].ClutchOut.rotv_out = 3300 * rpm;
        box[1].GearNo = 1;
        box[1].i = 9;
        box[1].ClutchOut.rotv_in = box[1].ClutchOut.rotv_out = 2000 * rpm;
        for (int i = 0; i < n; i++) TransmCU_Calc(Dt / n, -1);
        const auto &out = PowerTrain.TransmCU.GearboxOut;
        EXPECT_EQ(out[0].GearNoTrg, c.trg0);
        EXPECT_EQ(out[1].GearNoTrg, c.trg1);
        if (c.opening0)
            EXPECT_GT(out[0].Clutch.Pos, 0);
        else
            EXPECT_EQ(out[0].Clutch.Pos, 0);
        EXPECT_EQ(out[1].Clutch.Pos, 0) << "the axle's clutch stays closed";
        TransmCU_Delete(-1);
    }
}

} // namespace
