// Driver-model library, the values by number and the sum check: every number of the table answers
// an address of its own (an alias the one of the number it repeats), the named ones the state
// they name; the speed deviation and the gear shifting's look-ahead by number follow a speed
// order as the longitudinal control's equations say; the sum check of operating mode 6666 adds up
// what each evaluation gave, and reports it at the finish per second of the run, from 1 s on.
#include "tests/driver/qordrv/QORDrvCar_TestUtil.h"
#include "tests/driver/qordrv/QORDrvFixture_TestUtil.h"

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr double Kmh = 1 / 3.6;

struct ValTag;
using ValHost = PedalCarHost<ValTag>;

class QORDrvValues : public QORDrvTest {
  protected:
    void TearDown() override
    {
        if (drv) QORDrv_Finish(drv);
        ValHost::fill = nullptr;
        QORDrvTest::TearDown();
    }
    int start(TestRoad &r)
    {
        r.use();
        drv = QORDrv_New();
        d = qorDrv(drv);
        return setUpDriver(drv, ValHost::read, car);
    }
    // n cycles of 10 ms, the car on the driver's pedals and wheel; `orders` before each
    // evaluation, `each` after it.
    void drive(int n, const std::function<void()> &orders, const std::function<void()> &each)
    {
        for (int i = 0; i < n; i++) {
            car.toHost(drv, 0.01 * ++cycle);
            if (orders) orders();
            ASSERT_EQ(QORDrv_Eval(drv), 0) << "cycle " << cycle;
            if (each) each();
            car.step(drv->StWhlAngle, drv->Gas, drv->Brake, 0.01);
        }
    }
    // The value of number no; NAN (or -99999) with a failure where the number answers none.
    double val(int no) const
    {
        const void *p = QORDrv_GetValsAdr(drv, no);
        if (!p) ADD_FAILURE() << "no value " << no;
        return p ? *static_cast<const double *>(p) : NAN;
    }
    int ival(int no) const
    {
        const void *p = QORDrv_GetValsAdr(drv, no);
        if (!p) ADD_FAILURE() << "no value " << no;
        return p ? *static_cast<const int *>(p) : -99999;
    }
    tQORDrvDr *drv = nullptr;
    tQORDrv *d = nullptr;
    QORDrvTestCar car{.pedals = true};
    int cycle = 0;
};

// The numbers of the table, group by group.
std::vector<int> tableNumbers()
{
    std::vector<int> n;
    for (auto [lo, hi] : {std::pair{1, 28}, {100, 141}, {170, 187}, {200, 262}, {300, 346}, {400, 421}})
        for (int i = lo; i <= hi; i++) n.push_back(i);
    return n;
}

TEST_F(QORDrvValues, EveryNumberAnswersTheValueItNames)
{
    TestRoad road = TestRoad::straight(500);
    ASSERT_EQ(start(road), 0);
    QMsgs::start();

    // the numbers that repeat another's value
    const std::map<int, int> alias = {{6, 173},  {7, 174},  {8, 101},  {9, 172},  {10, 201},
                                      {11, 211}, {12, 227}, {13, 217}, {15, 256}, {17, 233},
                                      {19, 255}, {20, 254}, {21, 243}, {22, 209}, {23, 205},
                                      {24, 207}, {321, 133}, {337, 328}};
    std::map<const void *, int> owner;
    for (int no : tableNumbers()) {
        const void *p = QORDrv_GetValsAdr(drv, no);
        if (no == 18) {
            EXPECT_EQ(p, nullptr) << "18 names no value";
            continue;
        }
        ASSERT_NE(p, nullptr) << no;
        if (alias.count(no)) {
            EXPECT_EQ(p, QORDrv_GetValsAdr(drv, alias.at(no))) << no;
            continue;
        }
        auto [at, fresh] = owner.emplace(p, no);
        EXPECT_TRUE(fresh) << no << " answers the address of " << at->second;
    }
    EXPECT_TRUE(QMsgs::All.empty()) << QMsgs::All.front().text;

    // the values of the longitudinal control, its gear shifting and start, the sum check and
    // the lateral driving order's course point, as their names say
    const tQORDrvLong &L = d->Long;
    const auto &S = d->SumCheck;
    const struct {
        int no;
        const void *adr;
    } named[] = {{2, &L.dv},
                 {25, &S.all},
                 {26, &S.Longitudinal},
                 {27, &S.Lateral},
                 {28, &S.Deviation},
                 {100, &L.tPreview_corr},
                 {101, &L.tPreviewDDC},
                 {102, &L.tPreviewDDC_AB},
                 {103, &L.tPreEBDyn},
                 {104, &L.DriveCycle_tPre},
                 {105, &L.sPreview},
                 {106, &L.dsPreview},
                 {107, &L.constp},
                 {108, &L.vx_l_Pro},
                 {109, &L.vPro},
                 {110, &L.aPro},
                 {111, &L.DevVelPro},
                 {112, &L.jerk_axPro},
                 {113, &L.axAmax},
                 {114, &L.axBmax},
                 {115, &L.aymax},
                 {116, &L.vactTarget},
                 {117, &L.DriveCycle_Tol_corr},
                 {118, &L.DriverType},
                 {120, &L.vOffset},
                 {121, &L.axPro},
                 {122, &L.Devax},
                 {123, &L.vDevax},
                 {124, &L.DevLimit},
                 {125, &L.AccBrakeControl},
                 {126, &L.CU},
                 {127, &L.vCU},
                 {128, &L.aCU},
                 {129, &L.c},
                 {130, &L.cV},
                 {131, &L.cA},
                 {132, &L.ControlMode},
                 {133, &L.DriveMode},
                 {134, &L.axControlled},
                 {136, &L.StopDir},
                 {137, &L.Reaction},
                 {138, &L.Concentration},
                 {139, &L.WaitFlag},
                 {140, &L.axAlimit},
                 {141, &L.axBlimit},
                 {170, &L.DecShift.tPreview},
                 {171, &L.DecShift.tPro},
                 {172, &L.DecShift.sPreview},
                 {173, &L.DecShift.vPro},
                 {174, &L.DecShift.axPro},
                 {175, &L.DecShift.dvPro},
                 {176, &L.nEnginePro},
                 {177, &L.vnEngine},
                 {178, &L.nEngineVact},
                 {179, &L.nEngineVactPro},
                 {180, &L.nClutchInOut},
                 {181, &L.vStart},
                 {182, &L.dnEngineGoal},
                 {183, &L.StartnEngine},
                 {184, &L.kpsvm},
                 {185, &L.kpsvf},
                 {186, &L.DecShiftStart},
                 {187, &L.DecShiftState},
                 {261, &d->Lat.AtFunction.x},
                 {262, &d->Lat.AtFunction.y},
                 {322, &L.Speed},
                 {323, &L.Accel},
                 {324, &L.Decel}};
    for (const auto &r : named) EXPECT_EQ(QORDrv_GetValsAdr(drv, r.no), r.adr) << r.no;

    // the sets read the numbers' values
    d->Long.DecShift.vPro = 12.5;
    d->Long.dv = -0.75;
    EXPECT_EQ(QORDrv_GetVals(drv, 6), 12.5);
    EXPECT_EQ(QORDrv_GetVals(drv, 2), -0.75);
    EXPECT_EQ(QORDrv_GetDevSDV(drv), -0.75);
    EXPECT_EQ(QORDrv_GetDevSDV(nullptr), 0);
}

TEST_F(QORDrvValues, SpeedDeviationAndLookAheadFollowSpeedOrders)
{
    // From 60 km/h the maneuver asks for 80 km/h, then for 50 (drive mode 1, 2 m/s^2 each way)
    // on a profile that would allow 150. The target at the vehicle (value 116) is the planned
    // profile there held to the order's speed; the speed deviation (value 2, its getter and set
    // 2) is the car's speed in the driving direction minus that target, but 0 while the
    // acceleration limit holds the target (axControlled, value 134): the driver accelerates as
    // hard as he may. Asked for 50 at 80 km/h it is +8.3 m/s, and near 0 once the car holds the
    // order. The gear shifting's look-ahead on the profile: its preview time is the longitudinal
    // one, its look-ahead time at least the shift duration, its point max(idle speed, v) times
    // that ahead of the car, and its target acceleration what takes the car to the target
    // speed there in that time.
    ValHost::fill = [](tQORDrvParam *p) { p->Vel.CruisingSpeed = 150 * Kmh; };
    TestRoad road = TestRoad::straight(5000);
    car.v = 60 * Kmh;
    ASSERT_EQ(start(road), 0);
    double S = 80 * Kmh;
    auto orders = [&] {
        drv->DriveMode = DriveSpeed;
        drv->Speed = S;
        drv->Accel = drv->Decel = 2;
    };
    const double vIdle = d->Prm.Knowl.Long.vIdle, tShift = d->Prm.DecShift.tSwitchGear;
    double dvFirst = 0, axProMax = 0, axProMin = 0, cMax = 0, cMin = 0;
    int held = 0, bad = 0;
    auto each = [&] {
        const double v = val(406), dv = val(2);
        double plan = 0, axPlan = 0;
        QORDrv_SDVGetInfo(drv, d->sAct, &plan, &axPlan);
        bool ok = std::fabs(val(116) - std::min(plan, S)) < 1e-9; // the target at the vehicle
        ok &= std::fabs(v - car.v) < 1e-9; // the car's speed as the driver sees it
        if (ival(134)) held++;
        ok &= ival(134) ? dv == 0 : std::fabs(dv - (v - val(116))) < 1e-12;
        ok &= QORDrv_GetDevSDV(drv) == dv && QORDrv_GetVals(drv, 2) == dv;
        if (dvFirst == 0) dvFirst = dv;
        axProMax = std::max(axProMax, val(121));
        axProMin = std::min(axProMin, val(121));
        cMax = std::max(cMax, val(129));
        cMin = std::min(cMin, val(129));
        // the look-ahead of the gear shifting
        const double tPre = val(170), tPro = val(171);
        ok &= tPre == val(101);
        ok &= std::fabs(tPro - std::max(tPre, tShift)) < 1e-12;
        ok &= std::fabs(val(172) - (val(419) + std::max(vIdle, v) * tPro)) < 1e-9;
        ok &= std::fabs(val(174) - (val(173) - v) / tPro) < 1e-9;
        ok &= val(6) == val(173) && val(9) == val(172) && val(8) == val(101);
        if (!ok && bad++ < 5) ADD_FAILURE() << "cycle " << cycle << ": dv " << dv << " v " << v
                                            << " target " << val(116) << " plan " << plan;
    };
    drive(2000, orders, each);
    EXPECT_GT(held, 0) << "the acceleration limit held the target for a while";
    EXPECT_GT(axProMax, 1) << "the target acceleration towards 80 km/h";
    EXPECT_GT(cMax, 0.2) << "on the accelerator";
    EXPECT_LT(std::fabs(val(2)), 0.5 * Kmh) << "the car holds 80 km/h";
    EXPECT_NEAR(val(121), 0, 0.05) << "no acceleration wanted at the order's speed";

    S = 50 * Kmh;
    dvFirst = 0;
    drive(2000, orders, each);
    EXPECT_NEAR(dvFirst, (80 - 50) * Kmh, 0.5 * Kmh) << "the deviation as the order comes";
    EXPECT_LT(axProMin, -1) << "the target deceleration towards 50 km/h";
    EXPECT_LT(cMin, -0.05) << "on the brake";
    EXPECT_LT(std::fabs(val(2)), 0.5 * Kmh) << "the car holds 50 km/h";
    EXPECT_EQ(ival(133), DriveSpeed) << "the drive mode handed to the control";
    EXPECT_GT(val(113), 0);
    EXPECT_GT(val(114), 0);
}

// What the test sums itself of each evaluation's outputs and values (the sum check's terms).
struct Sums {
    double Dt = 0, StWhlAngle = 0, StWhlTorque = 0, Roll = 0, gps = 0, bpk = 0, bhk = 0, kps = 0,
           GearNo = 0, ax = 0, ay = 0, LatDev = 0, DevVel = 0, vact = 0;
    double lon() const { return gps + kps + bpk + bhk + GearNo / 10; }
    double lat() const { return StWhlAngle + StWhlTorque + Roll; }
    double dev() const { return LatDev + DevVel; }
    double all() const { return lon() + lat() + dev() + Dt + vact + ax + ay; }
};

TEST_F(QORDrvValues, SumCheckAddsUpEachEvaluationAndReportsItPerSecond)
{
    // Operating mode 6666 on a circle of 50 m at 10 m/s (a speed order): after each evaluation
    // the four summaries (values 25 to 28) are the sums of the outputs the host reads and of the
    // values by number. The step sizes add up to the time driven (the first step is 11 ms, from
    // the start of activity 1 ms before 0), the lateral acceleration's mean is v^2 / R. At the
    // finish each sum is reported divided by the time when the run lasted 1 s or more, the
    // summaries undivided; a run of 0.5 s reports the sums themselves.
    const struct {
        int cycles;
        double t;
    } cases[] = {{1000, 10}, {50, 0.5}};
    for (auto cs : cases) {
        SCOPED_TRACE(cs.t);
        ValHost::fill = [](tQORDrvParam *p) { p->OperatingMode = 6666; };
        TestRoad road = TestRoad::circle(50, true);
        car = QORDrvTestCar{.pedals = true};
        car.y = -50;
        cycle = 0;
        ASSERT_EQ(start(road), 0);
        EXPECT_EQ(val(25), 0) << "cleared by the initialisation";
        Sums s;
        double tPrev = d->Prm.tStartActivity - 0.001;
        drive(cs.cycles, [&] { drv->DriveMode = DriveSpeed, drv->Speed = 10, drv->Accel = drv->Decel = 2; },
              [&] {
                  s.Dt += drv->t - tPrev;
                  tPrev = drv->t;
                  s.StWhlAngle += std::fabs(drv->StWhlAngle);
                  s.StWhlTorque += std::fabs(drv->StWhlTorque);
                  s.Roll += std::fabs(drv->RiderRoll[0]);
                  s.gps += drv->Gas;
                  s.bpk += drv->Brake;
                  s.bhk += drv->BrakeLever;
                  s.kps += drv->Clutch;
                  s.GearNo += drv->GearNoOut;
                  s.ax += std::fabs(val(408));
                  s.ay += std::fabs(val(409));
                  s.LatDev += std::fabs(val(1));
                  s.DevVel += std::fabs(val(2));
                  s.vact += std::fabs(val(402));
                  ASSERT_NEAR(val(26), s.lon(), 1e-9 * (1 + s.lon())) << cycle;
                  ASSERT_NEAR(val(27), s.lat(), 1e-9 * (1 + s.lat())) << cycle;
                  ASSERT_NEAR(val(28), s.dev(), 1e-9 * (1 + s.dev())) << cycle;
                  ASSERT_NEAR(val(25), s.all(), 1e-9 * (1 + s.all())) << cycle;
              });
        EXPECT_NEAR(s.Dt, cs.t + 0.001, 1e-9) << "the steps add up to the time";
        EXPECT_GT(s.lat(), 0) << "it steers round the circle";
        if (cs.cycles == 1000) {
            EXPECT_NEAR(s.ay / cs.cycles, 10.0 * 10 / 50, 0.1) << "mean lateral acceleration v^2/R";
        }

        QMsgs::start();
        QORDrv_Finish(drv);
        drv = nullptr;
        char head[96];
        std::snprintf(head, sizeof head, "(SumCheck / Sim.Time t) result of the Simulation (t=%f):", cs.t);
        EXPECT_EQ(QMsgs::count(100, head), 1) << head;
        const double k = cs.t >= 1 ? 1 / cs.t : 1;
        const std::pair<const char *, double> rows[] = {
            {"\t  SumCheck.StWhlAngle     = %.3f", s.StWhlAngle * k},
            {"\t  SumCheck.StWhlTorque    = %.3f", s.StWhlTorque * k},
            {"\t  SumCheck.RiderRollAngle = %.3f", s.Roll * k},
            {"\t  SumCheck.gps            = %.3f", s.gps * k},
            {"\t  SumCheck.kps            = %.3f", s.kps * k},
            {"\t  SumCheck.bpk            = %.3f", s.bpk * k},
            {"\t  SumCheck.bhk            = %.3f", s.bhk * k},
            {"\t  SumCheck.GearNo         = %.3f", s.GearNo / 10 * k},
            {"\t  SumCheck.Dt             = %.3f", s.Dt * k},
            {"\t  SumCheck.vact           = %.3f", s.vact * k},
            {"\t  SumCheck.ax_l           = %.3f", s.ax * k},
            {"\t  SumCheck.ay_l           = %.3f", s.ay * k},
            {"\t  SumCheck.LatDev         = %.3f", s.LatDev * k},
            {"\t  SumCheck.DevVel         = %.3f", s.DevVel * k},
            {"\tSummary:", 0},
            {"\t  SumCheck.Longitudinal    = %.3f", s.lon()},
            {"\t  SumCheck.Lateral         = %.3f", s.lat()},
            {"\t  SumCheck.Deviation       = %.3f", s.dev()},
            {"\t  SumCheck.all             = %.3f", s.all()}};
        std::vector<std::string> want, got;
        for (const auto &[fmt, v] : rows) {
            char line[96];
            std::snprintf(line, sizeof line, fmt, v);
            want.push_back(line);
        }
        for (const QMsg &m : QMsgs::All)
            if (m.code == 10) got.push_back(m.text);
        EXPECT_EQ(got, want);
        const std::string dt = cs.t >= 1 ? "\t  SumCheck.Dt             = 1.000" : "\t  SumCheck.Dt             = 0.501";
        EXPECT_EQ(want[8], dt) << "the step sizes over the time, or raw below 1 s";
        QORDrv_InitMemoryInUse();
    }

    // without the operating mode nothing is summed or said
    ValHost::fill = nullptr;
    TestRoad road = TestRoad::straight(500);
    car = QORDrvTestCar{.pedals = true};
    cycle = 0;
    ASSERT_EQ(start(road), 0);
    drive(100, nullptr, nullptr);
    EXPECT_EQ(val(25), 0);
    QMsgs::start();
    QORDrv_Finish(drv);
    drv = nullptr;
    EXPECT_EQ(QMsgs::count(100, "SumCheck"), 0);
}

} // namespace
