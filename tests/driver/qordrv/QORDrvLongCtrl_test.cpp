// Driver-model library, the longitudinal control as the whole evaluation runs it: the driver on
// its own planned speed profile through a bend, the maneuver's orders (a speed to hold, a stop at
// a distance, commanded accelerations and their rates), a driving order with the user's velocity
// function; and by hand the controller's start limits, the hold after a change of the control
// mode and the bands the preview and compensation times keep to.
#include "tests/driver/qordrv/QORDrvCar_TestUtil.h"
#include "tests/driver/qordrv/QORDrvFixture_TestUtil.h"

#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

constexpr double Kmh = 1 / 3.6;

struct CtrlTag;
using CtrlHost = PedalCarHost<CtrlTag>;

// The user's driving order of this test binary: none unless a test prepares one.
struct OrderHook {
    static inline std::function<void(tQORDrvDrivOrder *)> prepare;
};

} // namespace

int QORDrv_AddDrivOrder(tQORDrvDrivOrder *order)
{
    order->lad_ID = order->lod_ID = -1;
    if (OrderHook::prepare) OrderHook::prepare(order);
    return 0;
}

namespace {

struct Car : QORDrvTestCar {
    Car() { mass = 1500, pedals = true; }
};

class QORDrvLongCtrl : public QORDrvTest {
  protected:
    void TearDown() override
    {
        if (drv) QORDrv_Finish(drv);
        CtrlHost::fill = nullptr;
        OrderHook::prepare = nullptr;
        QORDrvTest::TearDown();
    }
    int start(TestRoad &road, const Car &c)
    {
        road.use();
        drv = QORDrv_New();
        d = qorDrv(drv);
        return setUpDriver(drv, CtrlHost::read, c);
    }
    // n cycles of 10 ms (fewer when `until` holds), the car on the driver's pedals and wheel; the
    // host's orders set by `orders` before each evaluation, `each` looks after it.
    void drive(int n, const std::function<void()> &orders, const std::function<void()> &each,
               const std::function<bool()> &until = nullptr)
    {
        for (int i = 0; i < n; i++) {
            car.toHost(drv, 0.01 * ++cycle);
            if (orders) orders();
            ASSERT_EQ(QORDrv_Eval(drv), 0) << "cycle " << cycle;
            ASSERT_TRUE(drv->Gas == 0 || drv->Brake == 0) << cycle;
            car.step(drv->StWhlAngle, drv->Gas, drv->Brake, 0.01);
            s += car.v * 0.01;
            if (each) each();
            if (until && until()) return;
        }
    }
    double t() const { return 0.01 * cycle; }
    // What a step leaves of the longitudinal control, and 0.5 s of accepted steps later.
    struct StepResult {
        double Gas, Brake, vTarget, axPro, Devax, tPreviewLat;
        int RallyMode, RallyState;
        double RallyBrake;
        int Task_lod, StopTask, DriveMode;
        double Decel;
        int DecelActive; // the commanded deceleration was the target
        double Later[4]; // the pedals, the car's speed and the lateral preview time
        // the preview point: its time, distance and coordinate, the speed looked ahead to it,
        // the target speed and acceleration there; after the step and 0.5 s later
        double Preview[6], PreviewLater[6];
        double vTargetRL; // the rate-limited target speed the pedals chase [m/s]
        double tAero;     // the sample timer of the acceleration limits [s]
    };
    void preview(double *out) const
    {
        const tQORDrvLong &L = d->Long;
        const double p[6] = {L.tPreview_corr, L.dsPreview, L.sPreview, L.vx_l_Pro, L.vPro, L.aPro};
        std::copy(p, p + 6, out);
    }
    // From where the driver stands now: one accepted step of 10 ms, or first a step the host
    // rejects (the car as `off` moves it, dtOff long) and then its repeat; then 0.5 s of
    // accepted steps. The host hands in the pedals it applies, on the repeat those it applied
    // as the step began, and its orders for the car's distance driven. The driver is finished
    // afterwards.
    StepResult stepOnce(bool reject, const std::function<void(Car &)> &off, double dtOff,
                        StepResult *rejected = nullptr, const std::function<void(double)> &orders = nullptr)
    {
        const double gasIn = drv->Gas, brakeIn = drv->Brake;
        auto eval = [&](const Car &c, double at, int accepted, StepResult &o) {
            c.toHost(drv, at);
            drv->accepted = accepted;
            drv->GasIn = gasIn;
            drv->BrakeIn = brakeIn;
            if (orders) orders(s + hypot(c.x - car.x, c.y - car.y));
            EXPECT_EQ(QORDrv_Eval(drv), 0);
            const tQORDrvLong &L = d->Long;
            o = StepResult{drv->Gas,     drv->Brake,   L.vTarget,    L.axPro,      L.Devax,
                           d->Lat.tPreview, L.RallyMode, L.RallyState, L.RallyBrake, L.Task_lod,
                           L.StopTask,   L.DriveMode,  L.Decel,      L.DecelActive, {}, {}, {},
                           d->vTargetRL, d->Learn.tAero};
            preview(o.Preview);
        };
        StepResult r{};
        if (reject) {
            Car c = car;
            if (off) off(c);
            StepResult bad{};
            eval(c, t() + dtOff, 1, bad);
            if (rejected) *rejected = bad;
            eval(car, t() + 0.01, 0, r);
        } else {
            eval(car, t() + 0.01, 1, r);
        }
        car.step(drv->StWhlAngle, drv->Gas, drv->Brake, 0.01);
        s += car.v * 0.01;
        cycle++;
        drive(50, orders ? [&] { orders(s); } : std::function<void()>(), nullptr);
        r.Later[0] = drv->Gas;
        r.Later[1] = drv->Brake;
        r.Later[2] = car.v;
        r.Later[3] = d->Lat.tPreview;
        preview(r.PreviewLater);
        QORDrv_Finish(drv);
        drv = nullptr;
        return r;
    }
    // The two step results alike bit for bit.
    static void expectSame(const StepResult &a, const StepResult &b)
    {
        EXPECT_EQ(a.Gas, b.Gas);
        EXPECT_EQ(a.Brake, b.Brake);
        EXPECT_EQ(a.vTarget, b.vTarget);
        EXPECT_EQ(a.axPro, b.axPro);
        EXPECT_EQ(a.Devax, b.Devax);
        EXPECT_EQ(a.tPreviewLat, b.tPreviewLat);
        EXPECT_EQ(a.RallyMode, b.RallyMode);
        EXPECT_EQ(a.RallyState, b.RallyState);
        EXPECT_EQ(a.RallyBrake, b.RallyBrake);
        EXPECT_EQ(a.Task_lod, b.Task_lod);
        EXPECT_EQ(a.StopTask, b.StopTask);
        EXPECT_EQ(a.DriveMode, b.DriveMode);
        EXPECT_EQ(a.Decel, b.Decel);
        EXPECT_EQ(a.DecelActive, b.DecelActive);
        EXPECT_EQ(a.vTargetRL, b.vTargetRL);
        EXPECT_EQ(a.tAero, b.tAero);
        for (int k = 0; k < 4; k++) EXPECT_EQ(a.Later[k], b.Later[k]) << k;
        for (int k = 0; k < 6; k++) {
            EXPECT_EQ(a.Preview[k], b.Preview[k]) << "preview " << k;
            EXPECT_EQ(a.PreviewLater[k], b.PreviewLater[k]) << "preview later " << k;
        }
    }
    tQORDrvDr *drv = nullptr;
    tQORDrv *d = nullptr;
    Car car;
    int cycle = 0;
    double s = 0; // distance the car has driven [m]
    StepResult res[2]; // a step's results: accepted once, and rejected and repeated
};

TEST_F(QORDrvLongCtrl, OwnProfileThroughABendKeepsTheLateralLimit)
{
    // 150 m straight, a 90 degree left bend of 40 m radius, 250 m straight. The driver plans its
    // own profile at the set-up (cruising at 72 km/h, 4 m/s^2 lateral, 2 m/s^2 forward and 3
    // back) and follows it: the car's lateral acceleration stays at the limit or below, its speed
    // within 3 km/h of the plan once under way; in the bend the plan slows to about sqrt(ay R).
    CtrlHost::fill = [](tQORDrvParam *p) {
        p->Vel.CruisingSpeed = 20;
        p->Acc.axMax = 2;
        p->Acc.axMin = -3;
        p->Acc.ayMax = 4;
    };
    TestRoad road = TestRoad::bend(150, 40, 90, 250);
    car.v = 10;
    ASSERT_EQ(start(road, car), 0);
    ASSERT_EQ(d->Long.ControlMode, LongCtrlProfile);
    double worstAy = 0, worstDv = 0, vMinPlan = 1e9, vMinCar = 1e9;
    bool underWay = false;
    const auto &L = d->Long;
    drive(8000, nullptr, [&] {
        double v, ax;
        QORDrv_SDVGetInfo(drv, d->sAct, &v, &ax);
        worstAy = std::max(worstAy, fabs(car.v * car.vyaw));
        underWay = underWay || fabs(car.v - v) < 0.3; // the start from 10 m/s is behind
        if (underWay) worstDv = std::max(worstDv, fabs(car.v - v));
        if (d->sAct > 160 && d->sAct < 200) {
            vMinPlan = std::min(vMinPlan, v);
            vMinCar = std::min(vMinCar, car.v);
        }
        // the preview and compensation times keep to their bands
        ASSERT_GE(L.tPreviewDDC_AB, std::min(L.tPreviewAcc, L.tPreviewBra) - 1e-9);
        ASSERT_LE(L.tPreviewDDC_AB, std::max(L.tPreviewAcc, L.tPreviewBra) + 1e-9);
        ASSERT_GE(L.tPreEBDyn, L.tPreEBDynMin - 1e-9);
        ASSERT_LE(L.tPreEBDyn, L.tPreEBDynMin + L.tPreEBDynRange + 1e-9);
    }, [&] { return d->sAct > road.length() - 30; });
    ASSERT_GT(d->sAct, road.length() - 31) << "the course driven to its end";
    EXPECT_LT(worstAy, 4 * 1.05) << "largest lateral acceleration [m/s^2]";
    EXPECT_LT(worstDv, 3 * Kmh) << "largest speed deviation from the plan [m/s]";
    // the driver's course cuts the corner a little: a radius somewhat above 40 m
    EXPECT_GT(vMinPlan, sqrt(4 * 40.0) * 0.95);
    EXPECT_LT(vMinPlan, sqrt(4 * 40.0) * 1.25);
    EXPECT_LT(vMinCar, 18); // the car did slow down for the bend
    EXPECT_EQ(d->ErrInd, 0);
}

TEST_F(QORDrvLongCtrl, FirstLookUpsIncludeTheGearShiftingsPoint)
{
    // The first target look-ups of a course (here again after the first cycle, as a course
    // change makes them) also give the gear shifting its look-ahead point, the car's position
    // plus max(idle speed, speed) times its look-ahead time, with the planned speed there and
    // the car's deviation from it, its profile index started afresh. 8 s ahead of the car at
    // 20 m/s lies the 40 m bend, which the plan takes slower.
    CtrlHost::fill = [](tQORDrvParam *p) {
        p->Vel.CruisingSpeed = 20;
        p->Acc.ayMax = 4;
    };
    TestRoad road = TestRoad::bend(150, 40, 90, 250);
    car.v = 20;
    ASSERT_EQ(start(road, car), 0);
    ASSERT_EQ(d->Long.ControlMode, LongCtrlProfile);
    drive(1, nullptr, nullptr);
    auto &D = d->Long.DecShift;
    D.tPro = 8;
    D.iPro = 1 << 20; // stale from a longer course
    D.vPro = D.dvPro = -1;
    QORDrv_LongDynInitZuord(drv);
    double v = d->AS.vx_l, ahead = d->sAct + std::max(d->Prm.Knowl.Long.vIdle, v) * 8;
    EXPECT_NEAR(D.sPreview, ahead, 1e-9);
    double vPlan = 0, axPlan = 0;
    QORDrv_SDVGetInfo(drv, ahead, &vPlan, &axPlan);
    EXPECT_NEAR(D.vPro, vPlan, 1e-9);
    EXPECT_NEAR(D.dvPro, v - vPlan, 1e-9);
    EXPECT_LT(vPlan, sqrt(4 * 40.0) * 1.25) << "the bend's speed";
    EXPECT_GT(D.dvPro, 20 - sqrt(4 * 40.0) * 1.25) << "the car is faster than the bend allows";
}

TEST_F(QORDrvLongCtrl, SpeedOrderHoldsTheCommandedSpeed)
{
    // The maneuver asks for 80 km/h (drive mode 1, 2 m/s^2 each way) on a profile that would
    // allow 150: from 60 km/h the car reaches 80 about when the rate allows and stays within
    // 3 km/h of it from then on; asked for 50, the same downwards.
    CtrlHost::fill = [](tQORDrvParam *p) { p->Vel.CruisingSpeed = 150 * Kmh; };
    TestRoad road = TestRoad::straight(3000);
    car.v = 60 * Kmh;
    ASSERT_EQ(start(road, car), 0);
    double S = 80 * Kmh;
    auto orders = [&] {
        drv->DriveMode = DriveSpeed;
        drv->Speed = S;
        drv->Accel = 2;
        drv->Decel = 2;
    };
    for (double target : {80 * Kmh, 50 * Kmh}) {
        SCOPED_TRACE(target * 3.6);
        S = target;
        double t0 = t(), v0 = car.v, tReached = -1, worst = 0;
        drive(2500, orders, [&] {
            if (tReached < 0 && fabs(car.v - S) < 0.3 * Kmh) tReached = t();
            if (tReached >= 0) worst = std::max(worst, fabs(car.v - S));
        });
        ASSERT_GE(tReached, 0) << "never reached";
        EXPECT_LT(tReached - t0, fabs(S - v0) / 2 + 3) << "time to reach it [s]";
        EXPECT_LT(worst, 3 * Kmh) << "largest deviation once reached [m/s]";
    }
    EXPECT_EQ(d->Long.DriveMode, DriveSpeed);
}

TEST_F(QORDrvLongCtrl, CommandedRatesLimitTheRampOfTheTarget)
{
    // A new commanded speed is approached along a ramp at the maneuver's acceleration or
    // deceleration: the ramped target speed moves at exactly that rate, and once the car has
    // taken up the ramp's lead its acceleration is the commanded one; at the end it holds S.
    struct {
        double v0, S, accel, decel;
    } cases[] = {{10, 20, 0.5, 2}, {10, 20, 1.0, 2}, {22, 12, 2, 1.0}, {22, 12, 2, 0.5}};
    for (auto cs : cases) {
        SCOPED_TRACE(cs.S + cs.accel + cs.decel);
        CtrlHost::fill = [](tQORDrvParam *p) { p->Vel.CruisingSpeed = 150 * Kmh; };
        TestRoad road = TestRoad::straight(4000);
        car = Car();
        car.v = cs.v0;
        cycle = 0;
        ASSERT_EQ(start(road, car), 0);
        double S = cs.v0;
        auto orders = [&] {
            drv->DriveMode = DriveSpeed;
            drv->Speed = S;
            drv->Accel = cs.accel;
            drv->Decel = cs.decel;
        };
        drive(500, orders, nullptr); // settled at v0
        S = cs.S;
        double rate = cs.S > cs.v0 ? cs.accel : -cs.decel;
        double T = (cs.S - cs.v0) / rate;
        double rl0 = d->vTargetRL, t0 = t(), worstRate = 0;
        drive((int)(50 * T), orders, [&] {
            worstRate = std::max(worstRate, fabs(d->vTargetRL - rl0 - rate * (t() - t0)));
        });
        EXPECT_LT(worstRate, 1e-9) << "the ramped target moves at the commanded rate";
        double v1 = car.v, t1 = t();
        drive((int)(40 * T), orders, nullptr);
        EXPECT_NEAR((car.v - v1) / (t() - t1), rate, 0.1) << "the car on the ramp [m/s^2]";
        drive(100 * (int)T + 1500, orders, nullptr);
        EXPECT_NEAR(car.v, cs.S, 3 * Kmh) << "at the end";
        QORDrv_Finish(drv);
        drv = nullptr;
    }
}

TEST_F(QORDrvLongCtrl, StopOrderStandsAtItsDistance)
{
    // The maneuver's stop (drive mode 2, deceleration 4 m/s^2) at 50 m, told as the distance
    // still to go, and a wait there: the driver drives on, brakes in time, no harder than it was
    // allowed, and stands within 2 m of the point; released, it drives on.
    struct {
        double v0, stop;
    } cases[] = {{15, 50}, {10, 50}, {15, 90}};
    for (auto cs : cases) {
        SCOPED_TRACE(cs.v0 + cs.stop);
        CtrlHost::fill = [](tQORDrvParam *p) { p->Vel.CruisingSpeed = 15; };
        TestRoad road = TestRoad::straight(600);
        car = Car();
        car.v = cs.v0;
        cycle = 0;
        s = 0;
        ASSERT_EQ(start(road, car), 0);
        bool stopping = true;
        auto orders = [&] {
            drv->DriveMode = stopping ? 2 : 0;
            drv->Decel = 4;
            drv->Accel = 2;
            drv->StopDist = stopping ? cs.stop - s : -1;
            drv->StopTime = stopping ? 1 : -1;
        };
        double peakDecel = 0;
        drive(3000, orders, [&] { peakDecel = std::max(peakDecel, -car.a); },
              [&] { return car.v < 0.01 && t() > 1; });
        EXPECT_LT(car.v, 0.01);
        EXPECT_NEAR(s, cs.stop, 2.0) << "where the car stands [m]";
        EXPECT_LT(peakDecel, 4.5) << "no harder than the commanded deceleration [m/s^2]";
        EXPECT_EQ(d->Long.StopTask, StopWaiting) << "waiting";
        double sStand = s;
        drive(300, orders, nullptr);
        EXPECT_NEAR(s, sStand, 0.01);
        stopping = false;
        drive(1500, orders, nullptr);
        EXPECT_GT(car.v, 10) << "released, the car drives on";
        QORDrv_Finish(drv);
        drv = nullptr;
    }
}

TEST_F(QORDrvLongCtrl, StopAtACourseCoordinate)
{
    // Drive mode 6 stops at the course coordinate StopDist (deceleration 4 m/s^2). A point ahead:
    // the driver keeps the ordered speed until its braking distance v^2/(2 a) + (dtAccBrake +
    // 0.5) v reaches the point, brakes no harder than the commanded deceleration asks and stands
    // within a metre of it (reached, 31). A point behind while driving forward: it stands first
    // (27) at about the commanded deceleration. Either way the order's end gives the profile back.
    struct {
        double v0, ahead; // speed and where the point lies from the car at the order [m]
    } cases[] = {{15, 100}, {10, 60}, {10, -20}};
    for (auto cs : cases) {
        SCOPED_TRACE(cs.v0 * 1000 + cs.ahead);
        CtrlHost::fill = [v = cs.v0](tQORDrvParam *p) { p->Vel.CruisingSpeed = v; };
        TestRoad road = TestRoad::straight(600);
        car = Car();
        car.v = cs.v0;
        cycle = 0;
        s = 0;
        ASSERT_EQ(start(road, car), 0);
        int mode = 0;
        double sStop = 0;
        auto orders = [&] {
            drv->DriveMode = mode;
            drv->Speed = cs.v0;
            drv->Decel = 4;
            drv->Accel = 2;
            drv->StopDist = mode == 6 ? sStop : -1;
            drv->StopTime = -1;
        };
        drive(200, orders, nullptr);
        mode = 6;
        sStop = d->sAct + cs.ahead;
        const double sOrder = s, v0 = car.v, tOrder = t();
        double peakDecel = 0, sBrake = -1, vBrake = 0;
        drive(3000, orders, [&] {
            peakDecel = std::max(peakDecel, -car.a);
            if (sBrake < 0 && d->Long.Task_lod == LodStopAtBraking) {
                sBrake = s - sOrder;
                vBrake = car.v;
            }
        }, [&] { return car.v < 0.01 && t() > 3; });
        EXPECT_LT(car.v, 0.01);
        if (cs.ahead > 0) {
            EXPECT_EQ(d->Long.Task_lod, LodStopAtReached) << "reached";
            EXPECT_NEAR(s - sOrder, cs.ahead, 1.0) << "where the car stands [m]";
            EXPECT_NEAR(vBrake, v0, 0.3) << "the ordered speed up to the braking point";
            const double sDecel = vBrake * vBrake / 8 + (d->Prm.Long.dtAccBrake + 0.5) * vBrake;
            EXPECT_NEAR(cs.ahead - sBrake, sDecel, vBrake * 0.02 + 0.5)
                << "braking begins one braking distance before the point [m]";
            EXPECT_LT(peakDecel, 4.5) << "[m/s^2]";
        } else {
            EXPECT_EQ(d->Long.Task_lod, LodStopAtOther) << "the point behind: stand first";
            EXPECT_NEAR(v0 / (t() - tOrder), 4, 0.5) << "the commanded deceleration [m/s^2]";
        }
        EXPECT_EQ(d->Long.ControlMode, LongCtrlProfile);
        mode = 0;
        drive(1500, orders, nullptr);
        EXPECT_EQ(d->Long.Task_lod, LodNone);
        EXPECT_GT(car.v, 10) << "the order ended, the car drives on";
        QORDrv_Finish(drv);
        drv = nullptr;
    }
}

TEST_F(QORDrvLongCtrl, ARejectedStepAndItsRepeatGiveWhatOneAcceptedStepGivesInAStopOrder)
{
    // The stop within a distance (drive mode 2, 4 m/s^2, the distance still to go) and the stop
    // at a course coordinate (drive mode 6), each 0.1 s into the braking for it: the host rejects
    // a step 1.5 m further on, where the stop asks a harder deceleration (0.525 v^2 over the
    // distance left), and repeats it where the car is. The repeat gives what one accepted step
    // gives, bit for bit: the task and the stop task, the drive mode, the deceleration the stop
    // asks, the target and the pedals, and 0.5 s later the pedals and the speed.
    struct {
        int mode;
        double stop; // distance to the stop [m]
    } cases[] = {{2, 50}, {6, 60}};
    for (auto cs : cases) {
        SCOPED_TRACE(cs.mode);
        CtrlHost::fill = [](tQORDrvParam *p) { p->Vel.CruisingSpeed = 15; };
        double sStop = 0;
        auto orders = [&](double sCar) {
            drv->DriveMode = cs.mode;
            drv->Speed = 15;
            drv->Decel = 4;
            drv->Accel = 2;
            drv->StopDist = cs.mode == 2 ? cs.stop - sCar : sStop;
            drv->StopTime = cs.mode == 2 ? 1 : -1;
        };
        auto braking = [&] {
            return cs.mode == 2 ? d->Long.StopTask == StopBraking : d->Long.Task_lod == LodStopAtBraking;
        };
        // the cycle at which the braking begins, found by a first run
        int brakeCycle = 0;
        auto startRun = [&] {
            TestRoad road = TestRoad::straight(600);
            car = Car();
            car.v = 15;
            cycle = 0;
            s = 0;
            ASSERT_EQ(start(road, car), 0);
            sStop = d->sAct + cs.stop;
        };
        startRun();
        drive(3000, [&] { orders(s); }, nullptr, braking);
        brakeCycle = cycle;
        QORDrv_Finish(drv);
        drv = nullptr;
        ASSERT_GT(brakeCycle, 10);
        StepResult bad{};
        for (int reject = 0; reject < 2; reject++) {
            startRun();
            drive(brakeCycle + 10, [&] { orders(s); }, nullptr);
            ASSERT_TRUE(braking());
            auto ahead = [&](Car &c) {
                c.x += 1.5 * cos(c.psi);
                c.y += 1.5 * sin(c.psi);
            };
            res[reject] = stepOnce(reject, ahead, 0.01, &bad, orders);
        }
        EXPECT_GT(bad.Decel, res[0].Decel + 0.005) << "the rejected step braked harder";
        EXPECT_EQ(res[0].DriveMode, DriveDecel);
        expectSame(res[1], res[0]);
    }
}

TEST_F(QORDrvLongCtrl, ARejectedStepAndItsRepeatGiveWhatOneAcceptedStepGivesOnTheTargetAndThePedals)
{
    // The profile cruises at 15 m/s. Under a deceleration order of 1 m/s^2 (drive mode 2, no
    // stop distance) the commanded deceleration is the target while its target speed lies below
    // the profile's, the speed correction governs while the profile asks more; on the profile
    // alone the preview times and the pedal controller's smoothing move each step. The host
    // rejects a step with the car that much faster (in the deceleration cases on the other side
    // of the order's choice) and repeats it where the car is. The repeat gives what one accepted
    // step gives, bit for bit: the pedals, the target and the deviation, and 0.5 s later the
    // pedals and the speed.
    struct {
        int order;       // the host's drive mode
        double v0;       // the car's speed at the start [m/s]
        double off;      // the rejected step's car that much faster [m/s]
        double smooth;   // the driver's smoothing coefficient
        int decelBad;    // with the order: the rejected step took the commanded deceleration
    } cases[] = {
        {DriveDecel, 15, 4, 0, 0},  // the rejected step: the correction, the repeat: the order
        {DriveDecel, 20, -4, 0, 1}, // the other way round
        {DriveOwn, 15, 5, 0, 0},    // the preview times move from the accepted step's
        {DriveOwn, 15, 5, 0.5, 0},  // and the smoothing of a calm foot
    };
    for (auto cs : cases) {
        SCOPED_TRACE(testing::Message() << cs.order << " " << cs.v0 << " " << cs.smooth);
        static double smooth;
        smooth = cs.smooth;
        CtrlHost::fill = [](tQORDrvParam *p) {
            p->Vel.CruisingSpeed = 15;
            p->Long.SmoothCoef = smooth;
        };
        int mode = DriveOwn;
        auto orders = [&](double) {
            drv->DriveMode = mode;
            drv->Speed = 15;
            drv->Decel = 1;
            drv->Accel = 2;
            drv->StopDist = -1;
            drv->StopTime = -1;
        };
        StepResult bad{};
        for (int reject = 0; reject < 2; reject++) {
            TestRoad road = TestRoad::straight(600);
            car = Car();
            car.v = cs.v0;
            cycle = 0;
            s = 0;
            mode = DriveOwn;
            ASSERT_EQ(start(road, car), 0);
            drive(100, [&] { orders(s); }, nullptr);
            mode = cs.order;
            drive(30, [&] { orders(s); }, nullptr);
            if (cs.order == DriveDecel) {
                ASSERT_EQ(d->Long.DecelActive, 1 - cs.decelBad) << "the accepted step's choice";
            }
            if (cs.smooth > 0) {
                ASSERT_LT(d->Long.DriverType, 0.99) << "the foot is smoothed";
            }
            res[reject] = stepOnce(reject, [&](Car &c) { c.v += cs.off; }, 0.01, &bad, orders);
        }
        if (cs.order == DriveDecel) {
            EXPECT_EQ(bad.DecelActive, cs.decelBad) << "the rejected step took the other target";
            EXPECT_EQ(res[0].DecelActive, 1 - cs.decelBad);
        }
        EXPECT_NE(bad.axPro, res[0].axPro);
        EXPECT_NE(bad.Gas + bad.Brake, res[0].Gas + res[0].Brake) << "the rejected step's pedals";
        expectSame(res[1], res[0]);
    }
}

TEST_F(QORDrvLongCtrl, ARejectedStepInAnotherControlModeAndItsRepeatGiveWhatOneAcceptedStepGives)
{
    // The car at 15 m/s on a profile cruising at 20 that slows for a bend of 40 m radius 60 m
    // ahead, with 4 m/s^2 lateral: the preview point sees the target fall. The host rejects a
    // step under an acceleration order of 1 m/s^2 (control mode 1, which looks at no preview
    // point on the profile) and repeats it on the profile, with the rejected car as fast or 3 m/s
    // faster. The repeat gives what one accepted step gives, bit for bit: the pedals, the target
    // and the deviation, and 0.5 s later the pedals and the speed.
    for (double off : {0.0, 3.0}) {
        SCOPED_TRACE(off);
        CtrlHost::fill = [](tQORDrvParam *p) {
            p->Vel.CruisingSpeed = 20;
            p->Acc.ayMax = 4;
        };
        bool rejecting = false; // the next evaluation is the rejected one
        auto orders = [&](double) {
            drv->DriveMode = rejecting ? DriveAccel : DriveOwn;
            rejecting = false;
            drv->Speed = 20;
            drv->Accel = 1;
            drv->Decel = 2;
            drv->StopDist = drv->StopTime = -1;
        };
        StepResult bad{};
        for (int reject = 0; reject < 2; reject++) {
            TestRoad road = TestRoad::bend(60, 40, 90, 250);
            car = Car();
            car.v = 15;
            cycle = 0;
            s = 0;
            ASSERT_EQ(start(road, car), 0);
            drive(130, [&] { orders(s); }, nullptr);
            res[reject] = stepOnce(
                reject,
                [&](Car &c) {
                    c.v += off;
                    rejecting = true;
                },
                0.01, &bad, orders);
        }
        EXPECT_EQ(bad.DriveMode, DriveAccel) << "the rejected step took the order";
        EXPECT_EQ(res[0].DriveMode, DriveOwn);
        EXPECT_NE(bad.axPro, res[0].axPro);
        expectSame(res[1], res[0]);
    }
}

TEST_F(QORDrvLongCtrl, ARepeatDecidesTheRestartOfTheRampedTargetFromItsOwnDriveMode)
{
    // The car at 15 m/s on a profile cruising at 20; the target speed the host's speed order
    // chases ramps at 0.5 m/s^2 and starts from the car's speed when the drive mode changes.
    // The host evaluates a step first in one mode, rejects it 15 ms long, and repeats it in the
    // other: on the profile (no restart, the ramped target lags the car) and under a speed order
    // of 25 m/s (a restart), each way round. The repeat gives what one accepted step in its mode
    // gives, bit for bit: the ramped target, the learning's sample timer, the pedals, and 0.5 s
    // later the pedals and the speed.
    struct {
        int rejected, repeat; // the host's drive modes of the two evaluations
    } cases[] = {{DriveOwn, DriveSpeed}, {DriveSpeed, DriveOwn}};
    for (auto cs : cases) {
        SCOPED_TRACE(testing::Message() << cs.rejected << " then " << cs.repeat);
        CtrlHost::fill = [](tQORDrvParam *p) { p->Vel.CruisingSpeed = 20; };
        int mode = DriveOwn;
        bool rejecting = false; // the next evaluation is the rejected one
        auto orders = [&](double) {
            drv->DriveMode = rejecting ? cs.rejected : mode;
            rejecting = false;
            drv->Speed = 25;
            drv->Accel = drv->Decel = 0.5;
            drv->StopDist = drv->StopTime = -1;
        };
        StepResult bad{};
        for (int reject = 0; reject < 2; reject++) {
            TestRoad road = TestRoad::straight(600);
            car = Car();
            car.v = 15;
            cycle = 0;
            s = 0;
            mode = DriveOwn;
            ASSERT_EQ(start(road, car), 0);
            drive(200, [&] { orders(s); }, nullptr);
            ASSERT_GT(car.v - d->vTargetRL, 0.5) << "the ramped target lags the car";
            mode = cs.repeat;
            res[reject] = stepOnce(reject, [&](Car &) { rejecting = true; }, 0.015, &bad, orders);
        }
        EXPECT_NE(bad.vTargetRL, res[0].vTargetRL) << "the rejected step decided otherwise";
        expectSame(res[1], res[0]);
    }
}

TEST_F(QORDrvLongCtrl, ARejectedStepOnTheProfileAndItsRepeatUnderAnOrderGiveWhatOneAcceptedStepGives)
{
    // The car at 15 m/s on a profile cruising at 20 that slows for a bend of 40 m radius 60 m
    // ahead. An acceleration order of 1 m/s^2 begins with the step (control mode 1, which looks
    // at no preview point); the host rejects the step still on the profile, the car 3 m/s
    // faster, and repeats it under the order. The preview point (its time, distance and
    // coordinate, the speed looked ahead to it, the target there) stays where the last accepted
    // step left it, as under one accepted step of the order, bit for bit, and so do the pedals,
    // the target and the deviation, then 0.5 s later under the order.
    CtrlHost::fill = [](tQORDrvParam *p) {
        p->Vel.CruisingSpeed = 20;
        p->Acc.ayMax = 4;
    };
    int mode = DriveOwn;
    bool rejecting = false; // the next evaluation is the rejected one
    auto orders = [&](double) {
        drv->DriveMode = rejecting ? DriveOwn : mode;
        rejecting = false;
        drv->Speed = 20;
        drv->Accel = 1;
        drv->Decel = 2;
        drv->StopDist = drv->StopTime = -1;
    };
    StepResult bad{};
    double before[6];
    for (int reject = 0; reject < 2; reject++) {
        TestRoad road = TestRoad::bend(60, 40, 90, 250);
        car = Car();
        car.v = 15;
        cycle = 0;
        s = 0;
        mode = DriveOwn;
        ASSERT_EQ(start(road, car), 0);
        drive(130, [&] { orders(s); }, nullptr);
        preview(before);
        mode = DriveAccel;
        res[reject] = stepOnce(
            reject,
            [&](Car &c) {
                c.v += 3;
                rejecting = true;
            },
            0.01, &bad, orders);
    }
    EXPECT_EQ(bad.DriveMode, DriveOwn) << "the rejected step stayed on the profile";
    EXPECT_EQ(res[0].DriveMode, DriveAccel);
    EXPECT_NE(bad.Preview[2], before[2]) << "the rejected step moved the preview point on";
    for (int k = 0; k < 4; k++) EXPECT_EQ(res[0].Preview[k], before[k]) << "under the order " << k;
    expectSame(res[1], res[0]);
}

TEST_F(QORDrvLongCtrl, CourseOrderFollowsTheUsersCourseFunction)
{
    // The user's course function, a line 2 m to the left of the road's, switched on by
    // AddDrivOrder: the car moves over to it and follows it; switched off, back on the road's
    // course; on again, the function's own coordinate starts where the car is.
    static double sPre = 1e9; // nearest the function's coordinate came to 0 [m]
    OrderHook::prepare = [](tQORDrvDrivOrder *o) {
        o->lad_ID = 10;
        o->LatControlMode = 2;
        o->CourseObj = o;
        o->CourseFcn = [](void *, tQORDrvCourseFcnRec *r) {
            sPre = std::min(sPre, fabs(r->s_pre));
            r->x = r->s;
            r->y = 2;
            r->dx = 1;
            r->dy = 0;
            r->curv = 0;
            return 0;
        };
    };
    CtrlHost::fill = [](tQORDrvParam *p) { p->Vel.CruisingSpeed = 10; };
    TestRoad road = TestRoad::straight(1500);
    car.v = 10;
    ASSERT_EQ(start(road, car), 0);
    int on = 0;
    auto orders = [&] { drv->AddDrivOrder = on; };
    drive(300, orders, nullptr);
    EXPECT_NEAR(car.y, 0, 0.1) << "on the road's course";
    on = 1;
    drive(1000, orders, nullptr);
    EXPECT_EQ(QMsgs::count(100, "lat. driving order added (AddDrivOrder) with ControlMode=2"), 1);
    EXPECT_EQ(d->LatControlMode, 2);
    EXPECT_NEAR(car.y, 2, 0.15) << "on the user's line";
    EXPECT_NEAR(car.psi, 0, 0.02);
    on = 0;
    drive(1000, orders, nullptr);
    EXPECT_EQ(d->LatControlMode, 0) << "the mode before the order";
    EXPECT_NEAR(car.y, 0, 0.15) << "back on the road's course";
    on = 1;
    sPre = 1e9;
    drive(2, orders, nullptr);
    EXPECT_LT(sPre, 0.5) << "the function's coordinate starts where the car is [m]";
}

TEST_F(QORDrvLongCtrl, BothOrdersRunTheVelocityAlongTheOrdersCourse)
{
    // Course and velocity orders together, the user's course leaving the road's at 0.1 rad: the
    // car follows it, and the velocity function is read along the order's course (100 m along
    // it are 100 cos 0.1 = 99.5 m along the road's); its 8 m/s is followed.
    OrderHook::prepare = [](tQORDrvDrivOrder *o) {
        o->lad_ID = o->lod_ID = 10;
        o->LatControlMode = o->LongControlMode = 2;
        o->CourseObj = o->VelObj = o;
        o->CourseFcn = [](void *, tQORDrvCourseFcnRec *r) {
            const double a = 0.1, s0 = r->s - r->s_pre;
            r->x = s0 + r->s_pre * cos(a);
            r->y = r->s_pre * sin(a);
            r->dx = cos(a);
            r->dy = sin(a);
            r->curv = 0;
            return 0;
        };
        o->VelFcn = [](void *, tQORDrvVelFcnRec *r) {
            r->v = 8;
            r->a = 0;
            return 0;
        };
    };
    CtrlHost::fill = [](tQORDrvParam *p) { p->Vel.CruisingSpeed = 8; };
    TestRoad road = TestRoad::straight(1500);
    car.v = 8;
    ASSERT_EQ(start(road, car), 0);
    int on = 0;
    auto orders = [&] { drv->AddDrivOrder = on; };
    drive(100, orders, nullptr);
    on = 1;
    drive(1, orders, nullptr);
    const double s1 = d->AS.sact1, s0 = d->sAct;
    drive(3000, orders, nullptr, [&] { return d->AS.sact1 > s1 + 100; });
    EXPECT_NEAR(car.psi, 0.1, 0.01) << "along the order's course";
    EXPECT_NEAR(d->sAct - s0, (d->AS.sact1 - s1) * cos(0.1), 0.3) << "the road's coordinate";
    EXPECT_DOUBLE_EQ(d->Long.sact2, d->AS.sact1) << "the velocity along the order's course";
    EXPECT_NEAR(car.v, 8, 0.3);
}

TEST_F(QORDrvLongCtrl, AccelerationOrdersAreTheTargetAcceleration)
{
    // Drive mode 4 accelerates with the commanded acceleration, drive mode 2 without a stop
    // distance decelerates with the commanded deceleration: the car's mean acceleration over
    // 3 s is the commanded one within 0.05 m/s^2 (what the pedal law's lag behind the car's
    // response leaves); the profile would have kept 15 m/s.
    struct {
        int mode;
        double a;
    } cases[] = {{4, 1.0}, {4, 2.0}, {2, -1.5}, {2, -3.0}};
    for (auto cs : cases) {
        SCOPED_TRACE(cs.mode * 10 + cs.a);
        CtrlHost::fill = [](tQORDrvParam *p) { p->Vel.CruisingSpeed = 15; };
        TestRoad road = TestRoad::straight(2000);
        car = Car();
        car.v = 15;
        cycle = 0;
        ASSERT_EQ(start(road, car), 0);
        int mode = 0;
        auto orders = [&] {
            drv->DriveMode = mode;
            drv->Accel = cs.a > 0 ? cs.a : 2;
            drv->Decel = cs.a < 0 ? -cs.a : 2;
            drv->StopDist = drv->StopTime = -1;
        };
        drive(300, orders, nullptr);
        mode = cs.mode;
        drive(150, orders, nullptr); // the pedal settles
        double v0 = car.v;
        drive(300, orders, nullptr);
        EXPECT_NEAR((car.v - v0) / 3, cs.a, 0.05) << "mean acceleration [m/s^2]";
        EXPECT_EQ(d->Long.ControlMode, cs.mode == 4 ? 1 : 0);
        mode = 0;
        drive(10, orders, nullptr);
        EXPECT_EQ(d->Long.ControlMode, LongCtrlProfile)
            << "the order's end restores the control mode";
        QORDrv_Finish(drv);
        drv = nullptr;
    }
}

TEST_F(QORDrvLongCtrl, DrivingOrderFollowsTheUsersVelocityFunction)
{
    // A longitudinal driving order with the user's velocity function (12 m/s up to 100 m of its
    // own coordinate, 8 m/s beyond), switched on at about 5 s: the car follows it and leaves its
    // 15 m/s profile; switched off, back to the profile. On again, its coordinate starts anew.
    static double sOrder = -1;
    OrderHook::prepare = [](tQORDrvDrivOrder *o) {
        o->lod_ID = 10;
        o->LongControlMode = 2;
        o->VelFcn = [](void *, tQORDrvVelFcnRec *r) {
            sOrder = r->s_pre;
            r->v = r->s_pre < 100 ? 12 : 8;
            r->a = 0;
            return 0;
        };
    };
    CtrlHost::fill = [](tQORDrvParam *p) { p->Vel.CruisingSpeed = 15; };
    TestRoad road = TestRoad::straight(3000);
    car.v = 15;
    ASSERT_EQ(start(road, car), 0);
    EXPECT_EQ(QMsgs::count(100, "User Function of velocity is prepared for using: Order.lod_ID = 10"), 1);
    int on = 0;
    auto orders = [&] { drv->AddDrivOrder = on; };
    drive(500, orders, nullptr);
    on = 1;
    double sOn = s;
    drive(1500, orders, nullptr, [&] { return s > sOn + 60; });
    EXPECT_EQ(QMsgs::count(100, "long. driving order added (AddDrivOrder) with ControlMode=2"), 1);
    EXPECT_NEAR(car.v, 12, 0.6);
    drive(3000, orders, nullptr, [&] { return s > sOn + 180; });
    EXPECT_NEAR(car.v, 8, 0.6);
    on = 0;
    drive(1500, orders, nullptr);
    EXPECT_NEAR(car.v, 15, 0.6) << "the profile again";
    EXPECT_EQ(d->Long.ControlMode, LongCtrlProfile);
    on = 1;
    drive(1, orders, nullptr);
    EXPECT_LT(sOrder, 30) << "the order's coordinate starts where the car is";
}

TEST_F(QORDrvLongCtrl, CourseOrderWithoutVelocityOrderIsReported)
{
    OrderHook::prepare = [](tQORDrvDrivOrder *o) { o->lad_ID = 10; };
    TestRoad road = TestRoad::straight(500);
    ASSERT_EQ(start(road, car), 0) << "reported, not refused";
    EXPECT_EQ(QMsgs::count(100, "User Function of course is prepared for using: Order.lad_ID = 10"), 1);
    EXPECT_EQ(QMsgs::count(300, "For User Function of course the velocity also has to be defined"), 1);
    EXPECT_TRUE(QMsgs::hasLine("Function: QORDrv_Init_VK, Order.lod_ID = -1 -> choose 10!"));
    tQORDrvDrivOrder o{};
    QORDrv_AddDrivOrder_Get(drv, &o);
    EXPECT_EQ(o.lad_ID, 10);
    EXPECT_EQ(o.lod_ID, -1);
    o.lod_ID = 10;
    QORDrv_AddDrivOrder_Set(drv, &o);
    EXPECT_EQ(QMsgs::count(10, "Function: QORDrv_AddDrivOrder_Set\n"), 2);
    QORDrv_AddDrivOrder_Set(nullptr, &o); // nothing for no driver
}

TEST_F(QORDrvLongCtrl, RallyDriverAcceleratesForADriftInTheBend)
{
    // A rear-driven rally car on a profile of 10 m/s: on the straight it keeps to the profile;
    // in the bend the car (a kinematic one, it cannot slide) shows too little sideslip, so the
    // rally driver accelerates at 1 m/s^2 for it, looking 0.5 s further ahead; back on the
    // straight the preview returns to its knowledge value at 0.25 s per second.
    CtrlHost::fill = [](tQORDrvParam *p) {
        p->Vel.CruisingSpeed = 10;
        p->Acc.ayMax = 9;
        p->Long.Rally.Active = 1;
        p->Knowl.Vhcl.DrivelineKind = 1;
    };
    TestRoad road = TestRoad::bend(100, 60, 120, 400);
    car.v = 10;
    ASSERT_EQ(start(road, car), 0);
    const double kPre = d->Prm.Knowl.Lat.tPreview;
    drive(3000, nullptr, nullptr, [&] { return d->sAct > 80; });
    EXPECT_NEAR(car.v, 10, 0.3) << "on the straight: the profile";
    EXPECT_EQ(d->Long.RallyState, RallyOff);
    drive(3000, nullptr, nullptr, [&] { return d->sAct > 115; }); // into the bend
    double v0 = car.v, t0 = t();
    drive(300, nullptr, [&] {
        ASSERT_TRUE(d->Long.RallyState == RallyBrakeReleased || d->Long.RallyState == RallyLowSlip)
            << d->Long.RallyState;
        EXPECT_NEAR(d->Lat.tPreview, kPre + 0.5, 1e-12);
    });
    EXPECT_NEAR((car.v - v0) / (t() - t0), 1.0, 0.05) << "mean acceleration in the bend [m/s^2]";
    drive(3000, nullptr, nullptr, [&] { return d->Long.RallyState == RallyEnding; });
    double tOut = t();
    EXPECT_LT(d->sAct, 100 + 60 * 2 * M_PI / 3 + 10) << "the phase ends where the bend ends";
    drive(3000, nullptr, nullptr, [&] { return d->Long.RallyState == RallyOff; });
    EXPECT_NEAR(d->Lat.tPreview, kPre, 1e-12);
    EXPECT_NEAR(t() - tOut, 0.5 / 0.25, 0.015) << "the preview's way back [s]";
}

TEST_F(QORDrvLongCtrl, RallyDriverLetsOffTheFrontBrakeForTooLittleSideslip)
{
    // A rally phase starting in the bend with the left foot on the front brake (0.35) and too
    // little sideslip (the kinematic car shows none): the driver lets the brake off at 10 per
    // second, 0.1 a cycle, in the "off the brake" state; once it is off the phase goes on to
    // the accelerator (states 5, then 6). The car does not slide (no front slip, no sideslip
    // rate) and accelerates, so the left-foot brake adds nothing of its own meanwhile.
    CtrlHost::fill = [](tQORDrvParam *p) {
        p->Vel.CruisingSpeed = 10;
        p->Acc.ayMax = 9;
        p->Long.Rally.Active = 1;
        p->Knowl.Vhcl.DrivelineKind = 1;
    };
    TestRoad road = TestRoad::bend(100, 60, 120, 400);
    car.v = 10;
    ASSERT_EQ(start(road, car), 0);
    drive(3000, nullptr, nullptr, [&] { return d->sAct > 115; }); // into the bend
    ASSERT_TRUE(d->Long.RallyState == RallyBrakeReleased || d->Long.RallyState == RallyLowSlip);
    tQORDrvLong &L = d->Long;
    // the host hands the pedals it applies back in; one cycle on the accelerator side of the
    // phase puts the front brake at 0.35
    auto cycleOn = [&] {
        car.toHost(drv, 0.01 * ++cycle);
        drv->BrakeIn = drv->Brake;
        return QORDrv_Eval(drv);
    };
    L.RallyState = RallyLowSlip;
    L.RallyBrake = 0.35;
    ASSERT_EQ(cycleOn(), 0);
    ASSERT_NEAR(d->Brake, 0.35, 1e-12);
    car.step(drv->StWhlAngle, drv->Gas, drv->Brake, 0.01);
    L.RallyState = RallyEnter; // a phase starting afresh
    const double want[] = {0.25, 0.15, 0.05, 0, 0};
    const int states[] = {RallyBrakeOff, RallyBrakeOff, RallyBrakeOff, RallyBrakeReleased,
                          RallyLowSlip};
    for (int k = 0; k < 5; k++) {
        SCOPED_TRACE(k);
        ASSERT_EQ(cycleOn(), 0);
        EXPECT_EQ(L.RallyState, states[k]);
        EXPECT_NEAR(d->Brake, want[k], 1e-9);
        EXPECT_NEAR(L.RallyBrake, want[k], 1e-9);
        car.step(drv->StWhlAngle, drv->Gas, drv->Brake, 0.01);
    }
}

TEST_F(QORDrvLongCtrl, ARejectedStepAndItsRepeatGiveWhatOneAcceptedStepGivesInARallyPhase)
{
    // The rally car of the drift test, 3 m before the bend's end, on the accelerator for too
    // little sideslip: the host rejects a step 6 m further on (the phase ends there, the
    // preview starts back) and repeats it where the car is, in the bend. Then, the phase ending,
    // a rejected step of 20 ms takes the preview further back than the 10 ms repeat does. Each
    // repeat gives what one accepted step gives, bit for bit: the phase, its brake, the lateral
    // preview time, the target and the pedals, and 0.5 s later the pedals, the speed and the
    // preview time.
    CtrlHost::fill = [](tQORDrvParam *p) {
        p->Vel.CruisingSpeed = 10;
        p->Acc.ayMax = 9;
        p->Long.Rally.Active = 1;
        p->Knowl.Vhcl.DrivelineKind = 1;
    };
    const double bendEnd = 100 + 60 * 2 * M_PI / 3;
    struct {
        bool ending;      // the step falls in the ending phase, else still in the bend
        double ahead, dt; // the rejected step: the car that far ahead [m], its length [s]
        int rejectedState;
    } cases[] = {{false, 6, 0.01, RallyEnding}, {true, 0, 0.02, RallyEnding}};
    for (auto cs : cases) {
        SCOPED_TRACE(cs.ending);
        auto run = [&](bool reject, StepResult *bad) {
            TestRoad road = TestRoad::bend(100, 60, 120, 400);
            car = Car{};
            cycle = 0;
            ASSERT_EQ(start(road, car), 0);
            if (cs.ending) {
                drive(6000, nullptr, nullptr, [&] { return d->Long.RallyState == RallyEnding; });
                drive(20, nullptr, nullptr);
                ASSERT_EQ(d->Long.RallyState, RallyEnding);
                ASSERT_GT(d->Lat.tPreview, d->Prm.Knowl.Lat.tPreview + 0.1);
            } else {
                drive(6000, nullptr, nullptr, [&] { return d->sAct > bendEnd - 3; });
                ASSERT_TRUE(d->Long.RallyState == RallyBrakeReleased || d->Long.RallyState == RallyLowSlip)
                    << d->Long.RallyState;
            }
            auto ahead = [&](Car &c) {
                c.x += cs.ahead * cos(c.psi);
                c.y += cs.ahead * sin(c.psi);
            };
            res[reject] = stepOnce(reject, ahead, cs.dt, bad);
        };
        StepResult bad{};
        run(false, nullptr);
        run(true, &bad);
        EXPECT_EQ(bad.RallyState, cs.rejectedState);
        EXPECT_NE(bad.tPreviewLat, res[0].tPreviewLat) << "the rejected step differed";
        expectSame(res[1], res[0]);
    }
}

TEST_F(QORDrvLongCtrl, WithoutKnowledgeBothControllersTakeThePreviewTimesByMass)
{
    // A 3500 kg vehicle nothing is known of: the lateral controller looks 0.65 + 0.4 s ahead,
    // the longitudinal 0.9 + 0.4 s while accelerating and three quarters of it while braking;
    // the controllers start from these, and the knowledge keeps them.
    CtrlHost::fill = [](tQORDrvParam *p) {
        p->Learn.Remember = 0;
        p->Knowl.Vhcl.Mass = 3500;
    };
    TestRoad road = TestRoad::straight(500);
    ASSERT_EQ(start(road, car), 0);
    EXPECT_NEAR(d->Lat.tPreview, 1.05, 1e-12);
    EXPECT_NEAR(d->Prm.Knowl.Lat.tPreview, 1.05, 1e-12);
    EXPECT_NEAR(d->Lat.tYawPro, 0.05, 1e-12);
    EXPECT_NEAR(d->Lat.tPreDyn, 0.09, 1e-12);
    EXPECT_NEAR(d->Long.tPreviewAcc, 1.3, 1e-12);
    EXPECT_NEAR(d->Long.tPreviewBra, 0.975, 1e-12);
    EXPECT_NEAR(d->Long.tPreviewDDC, 1.3, 1e-12) << "the controller starts accelerating";
    EXPECT_NEAR(d->Prm.Knowl.Long.tPreviewBra, 0.975, 1e-12);
}

// ---- by hand, on the set-up of the default parameters ----

using QORDrvLongHand = QORDrvLongTest;

TEST_F(QORDrvLongHand, ControllerStartLimitsAndAccelerationMemories)
{
    // The controller reset starts the limits low (1 m/s^2 each way, 5 m/s^2 lateral) until the
    // characteristics raise them; without knowledge the speed correction's two acceleration
    // memories start at 5 and 10 m/s^2.
    p.Learn.Remember = 0;
    init();
    const tQORDrvLong &L = d->Long;
    EXPECT_EQ(L.axAmax, 1);
    EXPECT_EQ(L.axBmax, 1);
    EXPECT_EQ(L.aymax, 5);
    EXPECT_EQ(L.SpeedCorrAcc[0], 5);
    EXPECT_EQ(L.SpeedCorrAcc[1], 10);
    EXPECT_EQ(L.ModeChange, 0);
    EXPECT_EQ(L.tPreEBDyn, L.tPreEngDyn);
}

TEST_F(QORDrvLongHand, StoredCharacteristicsAreTheFlatMap)
{
    // With the characteristics stored, the set over speed and the set over curvature are
    // written beside the parameter file: every sample of the flat default map is the map's value.
    char dir[] = "/tmp/qordrvAeroXXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string base = std::string(dir) + "/Driver";
    p.OutAeroSp = 1;
    snprintf(p.DrvFName, sizeof p.DrvFName, "%s", base.c_str());
    p.Acc.axMax = 2.5;
    p.Acc.axMin = -6;
    p.Acc.ayMax = 7;
    init();
    for (const char *set : {"vxAcc", "curv_ay"}) {
        SCOPED_TRACE(set);
        std::string fn = base + "." + set + ".dat";
        FILE *f = fopen(fn.c_str(), "r");
        ASSERT_TRUE(f);
        char line[512];
        ASSERT_TRUE(fgets(line, sizeof line, f));
        EXPECT_EQ(std::string(line).substr(0, 6), "#Name\t");
        ASSERT_TRUE(fgets(line, sizeof line, f)); // units
        int rows = 0, wrong = 0, inMap = 0;
        double x, a, b, c;
        while (fgets(line, sizeof line, f)) {
            rows++;
            if (set[0] == 'v') {
                if (sscanf(line, "%lf %lf %lf %lf", &x, &a, &b, &c) != 4) wrong++;
                else if (x > 20 / 3.6 && x < 500 / 3.6 && ++inMap)
                    wrong += fabs(a - 2.5) > 1e-3 || fabs(b + 6) > 1e-3 || fabs(c - 7) > 1e-3;
            } else {
                if (sscanf(line, "%lf %lf", &x, &a) != 2) wrong++;
            }
        }
        fclose(f);
        EXPECT_EQ(rows, 1001);
        EXPECT_EQ(wrong, 0);
        if (set[0] == 'v') {
            EXPECT_GT(inMap, 500) << "samples over the map's speeds";
        }
        remove(fn.c_str());
        remove((fn + ".info").c_str());
    }
    rmdir(dir);
}

// A constant target speed of the external velocity function.
int constVel(void *data, tQORDrvVelFuncRec *rec, int, double)
{
    rec->v = *static_cast<double *>(data);
    rec->ax = 0;
    return 0;
}

TEST_F(QORDrvLongHand, ModeChangeIsHeldAndTheCompensationTimeRampsIntoItsBand)
{
    // Into control mode 1 the change is held 0.1 s and the compensation time moves to a quarter
    // band (0.25 tPreEngDyn .. 0.25 tPreBraDyn) at 1 s per second; out of it 1 s and the full
    // band. A repeated, not accepted step changes nothing.
    p.Knowl.Long.tPreEngDyn = 0.4;
    p.Knowl.Long.tPreBraDyn = 0.2;
    init();
    tQORDrvLong &L = d->Long;
    double v = 15;
    L.ControlMode = LongCtrlFuncCourse;
    L.VelFunc.fn = constVel;
    L.VelFunc.data = &v;
    d->AS.vx_l = d->vact = 15;
    QORDrv_LongDynInitCont(drv);
    auto step = [&](double t, int acc) {
        if (acc) d->tLastAcc = d->tLastEval;
        d->t = d->tLastEval = t;
        d->dt = t - d->tLastAcc;
        d->rdt = 1 / d->dt;
        d->Accepted = acc;
        QORDrv_LongDynEval(drv);
    };
    double t = 0;
    for (int i = 0; i < 50; i++) step(t += 0.01, 1);
    EXPECT_EQ(L.ModeChange, 0);
    L.ControlMode = LongCtrlAccel;
    double tChange = t + 0.01, held = 0;
    for (int i = 0; i < 40; i++) {
        step(t += 0.01, 1);
        if (L.ModeChange) held = t - tChange;
    }
    EXPECT_NEAR(held, 0.1, 0.011) << "hold into mode 1 [s]";
    EXPECT_NEAR(L.tPreEBDynMin, 0.05, 1e-12);
    EXPECT_NEAR(L.tPreEBDynRange, 0.05, 1e-12);
    // the ramp reaches the quarter band and stays in it
    EXPECT_GE(L.tPreEBDyn, 0.05 - 1e-12);
    EXPECT_LE(L.tPreEBDyn, 0.1 + 1e-12);
    double before = L.tPreEBDyn;
    L.ControlMode = LongCtrlFuncCourse;
    tChange = t + 0.01;
    held = 0;
    for (int i = 0; i < 150; i++) {
        step(t += 0.01, 1);
        tQORDrvLong copy = L;
        step(t, 0); // repeated, not accepted
        EXPECT_EQ(L.ModeChange, copy.ModeChange);
        EXPECT_EQ(L.tPreEBDyn, copy.tPreEBDyn);
        EXPECT_EQ(L.tPreviewDDC, copy.tPreviewDDC);
        if (L.ModeChange) held = t - tChange;
    }
    EXPECT_NEAR(held, 1.0, 0.011) << "hold out of mode 1 [s]";
    EXPECT_NEAR(L.tPreEBDynMin, 0.2, 1e-12);
    EXPECT_NEAR(L.tPreEBDynRange, 0.2, 1e-12);
    EXPECT_GT(L.tPreEBDyn, before) << "ramped out of the quarter band";
    EXPECT_LE(L.tPreEBDyn, 0.4 + 1e-12);
}

// The cycle by hand: the car at a fixed speed and acceleration, the target from constVel.
class QORDrvLongCycle : public QORDrvLongTest {
  protected:
    void begin(double vCar)
    {
        init();
        tQORDrvLong &L = d->Long;
        L.ControlMode = LongCtrlFuncCourse;
        L.VelFunc.fn = constVel;
        L.VelFunc.data = &vFunc;
        d->AS.vx_l = d->vact = vCar;
        QORDrv_LongDynInitCont(drv);
    }
    // n accepted steps of 10 ms, each repeated once not accepted when `repeat`.
    void steps(int n, bool repeat = false)
    {
        for (int i = 0; i < n; i++) {
            one(t += 0.01, 1);
            if (repeat) one(t, 0);
        }
    }
    void one(double at, int acc)
    {
        if (acc) d->tLastAcc = d->tLastEval;
        d->t = d->tLastEval = at;
        d->dt = at - d->tLastAcc;
        d->rdt = 1 / d->dt;
        d->Accepted = acc;
        QORDrv_LongDynEval(drv);
    }
    double vFunc = 15, t = 0;
};

TEST_F(QORDrvLongCycle, PreviewTimeRampsToTheBrakingSideAndBack)
{
    // Knowledge: 1.5 s while accelerating, 1.0 s while braking. A target below the car's speed
    // asks for a negative acceleration: the preview time falls at 1 s per second to 1.0 s and
    // stops there; a target above it brings it back up to 1.5 s.
    p.Knowl.Long.tPreviewAcc = 1.5;
    p.Knowl.Long.tPreviewBra = 1.0;
    begin(15);
    tQORDrvLong &L = d->Long;
    steps(50);
    EXPECT_EQ(L.AccBrakeSide, 1);
    EXPECT_NEAR(L.tPreviewDDC_AB, 1.5, 1e-12);
    vFunc = 10;
    steps(1);
    ASSERT_LT(L.axPro, -0.1);
    EXPECT_EQ(L.AccBrakeSide, -1);
    steps(24, true);
    EXPECT_NEAR(L.tPreviewDDC_AB, 1.25, 1e-9) << "after 0.25 s";
    EXPECT_NEAR(L.tPreviewDDCNext, L.tPreviewDDC_AB / std::min(2.0, 1 + 5 * L.jerk_axPro), 1e-12);
    steps(100);
    EXPECT_NEAR(L.tPreviewDDC_AB, 1.0, 1e-12) << "stopped at the braking value";
    EXPECT_EQ(L.AccBrakeDir, 0);
    vFunc = 20;
    steps(1);
    ASSERT_GT(L.axPro, 0.1);
    EXPECT_EQ(L.AccBrakeSide, 1);
    steps(100);
    EXPECT_NEAR(L.tPreviewDDC_AB, 1.5, 1e-12);
}

TEST_F(QORDrvLongCycle, DriveCycleDriverLooksFurtherAheadWithinItsBand)
{
    // Within the tolerance (deviations 0 of a band of 2 m/s) the correction grows by Coef per
    // second up to 2 s and the preview time with it (filtered 0.5 s); a deviation of twice the
    // band takes it back at 2 (r - 1) = 6 per second. With the coefficient 0 nothing moves.
    p.Long.DriveCycle.Coef = 0.5;
    p.Long.DriveCycle.Tol = 2;
    begin(15);
    tQORDrvLong &L = d->Long;
    steps(2);
    double c0 = L.DriveCycleCorr;
    steps(100);
    EXPECT_NEAR(L.DriveCycleCorr - c0, 0.5, 0.01) << "a second within the band";
    steps(400, true);
    EXPECT_NEAR(L.DriveCycleCorr, 2, 1e-12) << "at most 2 s";
    EXPECT_NEAR(L.DriveCycle_tPre, 2, 0.01);
    EXPECT_NEAR(L.tPreviewDDCNext, L.tPreviewDDC_AB + L.DriveCycle_tPre, 1e-9);
    vFunc = 11; // 4 m/s slower than the car
    steps(10);
    EXPECT_LT(L.DriveCycleCorr, 2 - 0.3);
    steps(100);
    EXPECT_EQ(L.DriveCycleCorr, 0) << "out of the band: no extra preview";
    d->Prm.Long.DriveCycle.Coef = 0;
    double kept = L.DriveCycle_tPre;
    steps(50);
    EXPECT_EQ(L.DriveCycle_tPre, kept);
}

TEST_F(QORDrvLongCycle, GGExponentOfBrakingInACurveIsLearnt)
{
    // Operating mode 1004: braking at 0.6 of the 5 m/s^2 limit while cornering at 0.6 of the
    // 5 m/s^2 lateral limit lies on the g-g curve of exponent n with 2 * 0.6^n = 1, so
    // n = ln 0.5 / ln 0.6 = 1.357 (negative: braking). Once it stops rising, with the wheel
    // turned, the peak is reported once; a change of the lateral jerk's sign reports the
    // lateral maximum.
    p.OperatingMode = 1004;
    p.Acc.axMax = 5;
    p.Acc.axMin = -5;
    p.Acc.ayMax = 5;
    begin(15);
    tQORDrvLong &L = d->Long;
    d->StWhl[0] = 0.2;
    d->AS.ax_l = -3;
    d->AS.ay_l = 3;
    d->AS.jy = 1;
    steps(300, true);
    EXPECT_NEAR(L.aymax, 5, 1e-9);
    EXPECT_NEAR(L.GGExp, -log(0.5) / log(0.6), 0.02);
    EXPECT_EQ(QMsgs::count(10, "GGExpLearn (t="), 1);
    EXPECT_EQ(QMsgs::count(10, "Vel=54.000000"), 1);
    EXPECT_EQ(QMsgs::count(10, "GGExpLearn ay_max"), 0);
    d->AS.jy = -1;
    steps(1);
    EXPECT_EQ(QMsgs::count(10, "GGExpLearn ay_max"), 1);
    d->AS.ax_l = 0; // no braking: on the axis, no exponent
    steps(5);
    EXPECT_EQ(L.GGExp, 0);
    EXPECT_EQ(QMsgs::count(10, "GGExpLearn (t="), 1);
}

TEST_F(QORDrvLongCycle, ARejectedStepAndItsRepeatGiveWhatOneAcceptedStepGivesInTheGGExponentLearning)
{
    // The braking in a curve of the learning test, 0.1 s in, while the exponent still rises: the
    // host rejects a step without braking (no exponent: the learning starts afresh there) and
    // repeats it braking at 3 m/s^2. The repeat gives what one accepted step gives, bit for bit:
    // the exponent, the peak's rate, value, speed and time, and 3 s later the peak that was
    // reported and its mark.
    struct Result {
        double GGExp, RateMax, Rec, vRec, tRec, ID;
    };
    auto runOnce = [&](bool reject, Result *rejected) {
        TearDown();
        SetUp();
        p.OperatingMode = 1004;
        p.Acc.axMax = 5;
        p.Acc.axMin = -5;
        p.Acc.ayMax = 5;
        t = 0;
        begin(15);
        tQORDrvLong &L = d->Long;
        d->StWhl[0] = 0.2;
        d->AS.ax_l = -3;
        d->AS.ay_l = 3;
        d->AS.jy = 1;
        steps(10);
        auto take = [&] { return Result{L.GGExp, L.GGRateMax, L.GGRec, L.vGGRec, L.tGGRec, L.GGExpLearnID}; };
        if (reject) {
            d->AS.ax_l = 0;
            one(t += 0.01, 1);
            *rejected = take();
            d->AS.ax_l = -3;
            one(t, 0);
        } else {
            one(t += 0.01, 1);
        }
        Result r[2] = {take(), {}};
        steps(300);
        r[1] = take();
        EXPECT_EQ(QMsgs::count(10, "GGExpLearn (t="), 1) << "the peak reported once";
        return std::pair(r[0], r[1]);
    };
    Result bad{};
    const auto once = runOnce(false, nullptr);
    const auto again = runOnce(true, &bad);
    EXPECT_EQ(bad.GGExp, 0) << "the rejected step";
    EXPECT_EQ(bad.RateMax, 0);
    EXPECT_GT(once.first.RateMax, 1) << "the accepted step: the exponent rising [1/s]";
    for (auto [a, b] : {std::pair(again.first, once.first), std::pair(again.second, once.second)}) {
        EXPECT_EQ(a.GGExp, b.GGExp);
        EXPECT_EQ(a.RateMax, b.RateMax);
        EXPECT_EQ(a.Rec, b.Rec);
        EXPECT_EQ(a.vRec, b.vRec);
        EXPECT_EQ(a.tRec, b.tRec);
        EXPECT_EQ(a.ID, b.ID);
    }
    EXPECT_EQ(once.second.ID, 999) << "reported";
}

TEST_F(QORDrvLongCycle, RallyDriverBrakesTheFrontWheelsWithTheLeftFoot)
{
    // Rear-driven rally car, front slip 0.05, coefficient 0 (no offset): the left-foot brake
    // rises by the front slip per second while the car slides (side slip rate 0.1 rad/s), at
    // half that rate at 0.015 rad/s, not at all below 0.01 rad/s; a front-driven car none.
    struct {
        int kind;
        double rho, rate;
    } cases[] = {{1, 0.1, 0.05}, {1, 0.015, 0.025}, {1, 0.005, 0}, {0, 0.1, 0}};
    for (auto cs : cases) {
        SCOPED_TRACE(cs.kind * 10 + cs.rho);
        QORDrv_SetParamDefaults(&p);
        p.Long.Rally.Active = 1;
        p.Long.Rally.BrakeSlipCoef = 0;
        p.Knowl.Vhcl.DrivelineKind = cs.kind;
        t = 0;
        begin(15);
        d->Dr.Slip[0] = d->Dr.Slip[1] = 0.05;
        d->Dr.Slip[2] = d->Dr.Slip[3] = 0;
        d->AS.SideSlipVelPeak = cs.rho;
        d->AS.ax_l = -0.01; // the acceleration term adds nothing
        steps(50, true);
        double b0 = d->Long.RallyBrake;
        steps(50, true);
        EXPECT_NEAR(d->Long.RallyBrake - b0, 0.5 * cs.rate, 1e-9) << "over half a second";
        EXPECT_NEAR(d->Brake, d->Long.RallyBrake, 1e-15);
    }
}

TEST_F(QORDrvLongHand, GainFollowsTheDeviationAndItsCaps)
{
    // With a small acceleration deviation (0.2 m/s^2, below the error limit's floor of 0.5) the
    // gain settles at A (0.5 + 0.2 min(5, |dv|)), at most 1, A the amplification of the pedal in
    // use; a relaxed driver holds the pedal (gain 0); off course a commanded deceleration's gain
    // is at most 0.5; at the pedal-travel limit the speed term is dropped.
    struct {
        const char *name;
        int driveMode, concentration, offCourse, limit;
        double c, dv, brakeAmp, gain;
    } cases[] = {
        {"small deviation", 0, 1, 0, 0, 0.2, 0, 1, 0.5},
        {"speed deviation 2 m/s", 0, 1, 0, 0, 0.2, 2, 1, 0.9},
        {"speed deviation 10 m/s", 0, 1, 0, 0, 0.2, 10, 1, 1},
        {"braking with amplification 0.6", 0, 1, 0, 0, -0.2, 0, 0.6, 0.3},
        {"relaxed driver", 0, 0, 0, 0, 0.2, 2, 1, 0},
        {"commanded deceleration off course", 2, 0, 1, 0, -0.2, 10, 1, 0.5},
        {"off course, not commanded", 0, 1, 1, 0, 0.2, 10, 1, 1},
        {"at the pedal-travel limit", 0, 1, 0, 1, 0.2, 2, 1, 0.5},
    };
    for (auto cs : cases) {
        SCOPED_TRACE(cs.name);
        QORDrv_SetParamDefaults(&p);
        p.Long.BrakeAmp = cs.brakeAmp;
        init();
        tQORDrvLong &L = d->Long;
        L.DriveMode = cs.driveMode;
        for (int i = 1; i <= 1000; i++) {
            d->tLastAcc = d->tLastEval;
            d->t = d->tLastEval = 0.01 * i;
            d->Accepted = 1;
            L.Concentration = cs.concentration;
            d->Lat.OffCourse = cs.offCourse;
            L.cLimitState = cs.limit;
            L.c = cs.c;
            L.Devax = 0.2;
            L.dv = cs.dv;
            QORDrv_LongDynModifyConstp(drv);
        }
        EXPECT_NEAR(L.constp, cs.gain, 1e-6);
    }
}

TEST_F(QORDrvLongHand, AJitteringPedalIsDosedWithLessGain)
{
    // The gain of the small deviation case (0.5) on the accelerator: a pedal held still keeps
    // it; a pedal jittering by +-0.05 each step on the side the target asks for loses it down to
    // the floor of a tenth (0.05) once it has kept to that side for more than 0.25 s, and not
    // before; the same jitter during a shift or against the target's side leaves it alone.
    struct {
        const char *name;
        double jitter, axPro;
        int shiftDir, steps;
        double gain;
    } cases[] = {
        {"still pedal", 0, 1, 0, 1000, 0.5},
        {"jittering pedal", 0.05, 1, 0, 1000, 0.05},
        {"jittering, its first 0.25 s", 0.05, 1, 0, 25, 0.5},
        {"jittering in a shift", 0.05, 1, 1, 1000, 0.5},
        {"jittering against the target", 0.05, -1, 0, 1000, 0.5},
    };
    for (auto cs : cases) {
        SCOPED_TRACE(cs.name);
        QORDrv_SetParamDefaults(&p);
        init();
        tQORDrvLong &L = d->Long;
        // the gain settled with the foot off the pedals first
        auto step = [&](int i, double c) {
            d->tLastAcc = d->tLastEval;
            d->t = d->tLastEval = 0.01 * i;
            d->Accepted = 1;
            L.Concentration = LongToleranceOff;
            L.c = c;
            L.axPro = cs.axPro;
            L.Devax = 0.2;
            L.dv = 0;
            QORDrv_LongDynModifyConstp(drv);
        };
        int i = 0;
        L.ShiftDir = 0;
        while (i < 1000) step(++i, 0);
        ASSERT_NEAR(L.constp, 0.5, 1e-6);
        L.ShiftDir = cs.shiftDir;
        const int end = i + cs.steps;
        double lowest = 1;
        while (i < end) {
            ++i;
            step(i, 0.2 + (i % 2 ? cs.jitter : -cs.jitter));
            lowest = std::min(lowest, L.constp);
        }
        EXPECT_NEAR(L.constp, cs.gain, 1e-6);
        EXPECT_GE(lowest, 0.05 - 1e-9) << "never below a tenth of the gain";
    }
}

TEST_F(QORDrvLongHand, OperatingModesAskThePedalForTheTargetAcceleration)
{
    // Modes 2301 (accelerator), 2302 (brake) and 2303 (both) give the pedal that asks for axPro
    // by the full-throttle and full-brake values at the speed (5 and 10 m/s^2 until the first
    // refresh): Gas = axPro / 5, Brake = min(1, max(0.1, v / 2.78)) (-axPro / 10); the
    // controller's pedal otherwise, and the accelerator during a shift.
    struct {
        int mode, shiftDir;
        double c, axPro, v, gas, brake;
    } cases[] = {
        {0, 0, 0.3, 2, 10, 0.3, 0},      {2301, 0, 0.3, 2, 10, 0.4, 0},
        {2301, 1, 0.3, 2, 10, 0.3, 0},   {2301, 0, 0.3, 7, 10, 1, 0},
        {2301, 0, -0.3, -4, 10, 0, 0.3}, {2302, 0, 0.3, 2, 10, 0.3, 0},
        {2302, 0, -0.3, -4, 10, 0, 0.4}, {2302, 0, -0.3, -4, 1.39, 0, 0.2},
        {2302, 0, -0.3, -4, 0, 0, 0.04}, {2303, 0, 0.3, 2, 10, 0.4, 0},
        {2303, 0, -0.3, -4, 10, 0, 0.4}, {2303, 0, -0.3, 3, 10, 0, 0},
    };
    for (auto cs : cases) {
        SCOPED_TRACE(cs.mode * 100 + cs.c * 10 + cs.v);
        QORDrv_SetParamDefaults(&p);
        p.OperatingMode = cs.mode;
        init();
        tQORDrvLong &L = d->Long;
        L.c = cs.c;
        L.axPro = cs.axPro;
        L.vx_l = cs.v;
        L.ShiftDir = cs.shiftDir;
        QORDrv_LongDynPedalOut(drv);
        EXPECT_NEAR(d->Gas, cs.gas, 1e-12);
        EXPECT_NEAR(d->Brake, cs.brake, 1e-12);
        EXPECT_NEAR(d->BrakeLever, cs.brake, 1e-12);
    }
    // the user's speed table (4 m/s^2 forward, 8 back at every speed) refreshes both values on
    // an accepted step
    QORDrv_SetParamDefaults(&p);
    p.OperatingMode = 2303;
    p.Learn.Remember = 1;
    for (int k = 0; k < p.Acc.VelDepend.n; k++) {
        p.Acc.VelDepend.ax[k] = 4;
        p.Acc.VelDepend.axMin[k] = -8;
    }
    init();
    tQORDrvLong &L = d->Long;
    d->Accepted = 1;
    L.vx_l = d->AS.vx_l = 15;
    QORDrv_LongDynSpeedCorr(drv);
    EXPECT_NEAR(L.axFullThrottle, 4, 1e-9);
    EXPECT_NEAR(L.axFullBrake, 8, 1e-9);
    L.c = 0.3;
    L.axPro = 2;
    QORDrv_LongDynPedalOut(drv);
    EXPECT_NEAR(d->Gas, 0.5, 1e-9);
    L.c = -0.3;
    L.axPro = -4;
    QORDrv_LongDynPedalOut(drv);
    EXPECT_NEAR(d->Brake, 0.5, 1e-9);
}

TEST_F(QORDrvLongHand, DeadTimeHoldsTheGainFromThePedalsOnset)
{
    // Engine dead time 0.2 s, brake dead time 0.3 s: from the step the accelerator comes on
    // (target acceleration positive) the gain is held at max(0.25, 0.5 - 0.2) = 0.3 until the
    // dead time has passed; then a deviation of -3 m/s^2 the wrong way sets it to
    // 0.3 + 0.05 - 0.1 |-3 + 1| = 0.15. The brake's onset holds it at max(0.1, 0.5 - 0.3) = 0.2.
    p.Knowl.Long.tPreEngDead = 0.2;
    p.Knowl.Long.tPreBraDead = 0.3;
    init();
    tQORDrvLong &L = d->Long;
    int i = 0;
    auto step = [&](double c, double axPro, double devaxFilt) {
        i++;
        d->tLastAcc = d->tLastEval;
        d->t = d->tLastEval = 0.01 * i;
        d->Accepted = 1;
        L.Concentration = LongToleranceOff;
        L.c_prev = L.c;
        L.c = c;
        L.axPro = axPro;
        L.Devax = 0.2;
        L.dv = 10; // the gain would be 1 without the dead time
        L.DevaxFilt = devaxFilt;
        QORDrv_LongDynModifyConstp(drv);
    };
    for (int n = 0; n < 10; n++) step(-0.1, -1, 0);
    EXPECT_NEAR(L.constp, 0.2, 1e-12) << "the brake's onset, 0.1 s into its dead time";
    for (int n = 0; n < 290; n++) step(-0.1, -1, 0);
    EXPECT_EQ(L.DeadState[1], DeadPassed);
    EXPECT_NEAR(L.constp, 1, 0.01) << "after it the plain gain";
    for (int n = 0; n < 300; n++) step(0, 0, 0);
    EXPECT_NEAR(L.constp, 1, 0.01) << "no pedal: the plain gain";
    step(0.1, 1, 0);
    EXPECT_EQ(L.DeadState[0], DeadOnset);
    EXPECT_NEAR(L.constp, 0.3, 1e-12) << "onset";
    for (int n = 0; n < 15; n++) step(0.1, 1, 0);
    EXPECT_NEAR(L.constp, 0.3, 1e-12) << "0.15 s into the dead time";
    for (int n = 0; n < 10; n++) step(0.1, 1, 0);
    EXPECT_EQ(L.DeadState[0], DeadPassed) << "the dead time passed";
    for (int n = 0; n < 10; n++) step(0.1, 1, -3);
    EXPECT_NEAR(L.constp, 0.15, 1e-6);
    step(-0.1, -1, 0);
    EXPECT_EQ(L.DeadState[0], DeadNone) << "the pedal left its side";
    EXPECT_EQ(L.DeadState[1], DeadOnset);
    EXPECT_NEAR(L.constp, 0.2, 1e-12);
}

TEST_F(QORDrvLongHand, GainAtTheReturningClutchAndWithTheWheelsInTheAir)
{
    // While the clutch comes back after a shift (state 5, not starting) the accelerator's gain is
    // raised at once by what is missing of the pedal the shift began with: with the small
    // deviation's gain 0.5, shift pedal 0.6 and pedal 0.2 it is 0.5 (1 + 0.1 (0.6 - 0.2)) = 0.52
    // in the same step; on the brake it is min(0.25, 0.5) = 0.25 at once. The cycle the wheels
    // leave the ground the gain goes to 0 with 1 ms: the two-stage filter from 0.5 gives
    // 2 y1 - y2 with y1 = 0.5 / 11, y2 = 0.5 + (y1 - 0.5) 0.01 / 0.0105.
    struct {
        const char *name;
        int shiftState, contact;
        double c, gain;
    } cases[] = {
        {"clutch returning on the accelerator", 5, 0, 0.2, 0.52},
        {"clutch returning on the brake", 5, 0, -0.2, 0.25},
        {"pedal already beyond the shift's", 5, 0, 0.7, 0.5},
        {"wheels just left the ground", 0, -1, 0.2,
         2 * (0.5 / 11) - (0.5 + (0.5 / 11 - 0.5) * 0.01 / 0.0105)},
    };
    for (auto cs : cases) {
        SCOPED_TRACE(cs.name);
        init();
        tQORDrvLong &L = d->Long;
        auto step = [&](int i, int state, int contact) {
            d->tLastAcc = d->tLastEval;
            d->t = d->tLastEval = 0.01 * i;
            d->Accepted = 1;
            L.Concentration = LongToleranceOff;
            L.c = cs.c;
            L.cV = 0;
            L.Devax = 0.2;
            L.dv = 0;
            L.DecShiftState = state;
            L.cShiftStart = 0.6;
            d->AS.WheelContact.State = contact;
            QORDrv_LongDynModifyConstp(drv);
        };
        int i = 1;
        for (; i <= 1000; i++) step(i, 0, 0);
        ASSERT_NEAR(L.constp, 0.5, 1e-9) << "before";
        step(i, cs.shiftState, cs.contact);
        EXPECT_NEAR(L.constp, cs.gain, 1e-12);
    }
}

TEST_F(QORDrvLongHand, PedalAccelerationLimitHoldsTheGainForAWhile)
{
    // The foot at its acceleration limit opens a window: from 0.1 s after it to 0.5 s the gain
    // may not grow beyond the previous one. The gain settled at 0.5 (small deviation) stays there
    // although a speed deviation of 10 m/s asks for 1 from 0.11 s on; after the window it rises.
    init();
    tQORDrvLong &L = d->Long;
    int i = 0;
    auto step = [&](int limit, double dv) {
        i++;
        d->tLastAcc = d->tLastEval;
        d->t = d->tLastEval = 0.01 * i;
        d->Accepted = 1;
        L.Concentration = LongToleranceOff;
        L.c = 0.2;
        L.Devax = 0.2;
        L.dv = dv;
        L.cLimitState = limit;
        QORDrv_LongDynModifyConstp(drv);
    };
    for (int n = 0; n < 1000; n++) step(0, 0);
    ASSERT_NEAR(L.constp, 0.5, 1e-9);
    const double settled = L.constp;
    step(3, 0); // the window opens
    for (int n = 1; n <= 10; n++) step(0, 0);
    for (int n = 11; n <= 49; n++) {
        step(0, 10);
        ASSERT_NEAR(L.constp, settled, 1e-12) << n << " steps into the window";
    }
    for (int n = 50; n <= 60; n++) step(0, 10);
    EXPECT_GT(L.constp, settled + 0.05) << "after the window";
}

TEST_F(QORDrvLongHand, RepeatedStepGivesTheGainOfTheStep)
{
    // The gain reads the pedal, the deviation and the pedal-limit state, which the controller
    // changes later in the cycle: a repeat of the step (whatever its first trial left there)
    // gives the gain of the step as evaluated once, the pedal-activity weight included.
    p.Knowl.Long.tPreEngDead = 0.2;
    init();
    tQORDrvLong &L = d->Long;
    auto set = [&](double c, double devax, int limit) {
        L.Concentration = LongToleranceOff;
        L.c = c;
        L.Devax = devax;
        L.DevaxFilt = devax;
        L.cLimitState = limit;
        L.axPro = 1;
        L.dv = 1;
    };
    for (int i = 1; i <= 300; i++) {
        d->tLastAcc = d->tLastEval;
        d->t = d->tLastEval = 0.01 * i;
        d->Accepted = 1;
        // the accelerator's onset at 1.5 s, the pedal jittering (the activity weight acts)
        double c = (i < 150 ? -0.1 : 0.1) + (i % 2 ? 0.02 : -0.02);
        set(c, 0.3 * sin(0.05 * i), i % 7 == 0 ? 2 : 0);
        QORDrv_LongDynModifyConstp(drv);
        double once = L.constp;
        int dead = L.DeadState[0];
        // what a first trial leaves behind, then the repeat
        set(-0.9, 7, 1);
        d->Accepted = 0;
        QORDrv_LongDynModifyConstp(drv);
        ASSERT_EQ(L.constp, once) << "t = " << d->t;
        ASSERT_EQ(L.DeadState[0], dead);
        // the trial that is accepted leaves the step's own values
        set(c, 0.3 * sin(0.05 * i), i % 7 == 0 ? 2 : 0);
    }
    EXPECT_EQ(L.DeadState[0], DeadPassed) << "the onset was passed through";
}

TEST_F(QORDrvLongHand, ARejectedStepAndItsRepeatGiveTheGainOfOneAcceptedStep)
{
    // Engine dead time 0.25 s: from the accelerator's onset the gain is held at
    // max(0.25, 0.5 - 0.25) = 0.25 until the dead time has passed or the acceleration has
    // arrived, then it rises toward 1 (a speed deviation of 10 m/s). The host rejects the step
    // 0.21 s into the dead time, evaluated 0.27 s into it or with the acceleration there, so that
    // the held gain lets go, and repeats it 10 ms long where it is still held; with the window of a pedal-acceleration limit open the same. The
    // repeat gives the gain, its phases and its window of one accepted step bit for bit, and so
    // do the 30 accepted steps after it.
    struct {
        const char *name;
        double dtOff; // the rejected step's length [s]
        double axOff; // the car's acceleration in the rejected step [m/s^2]
        int limit;    // the pedal limit the last accepted steps left
    } cases[] = {
        {"the rejected step outlasts the dead time", 0.07, 0, PedalLimitNone},
        {"the rejected step finds the acceleration there", 0.01, 3, PedalLimitNone},
        {"and with the limit's window opened", 0.07, 0, PedalLimitAccel},
    };
    p.Knowl.Long.tPreEngDead = 0.25;
    for (auto cs : cases) {
        SCOPED_TRACE(cs.name);
        struct Gain {
            double constp;
            int dead;
            double tLimitWindow;
        } res[2][31], bad{};
        for (int reject = 0; reject < 2; reject++) {
            init();
            tQORDrvLong &L = d->Long;
            double tAcc = 0; // the last accepted step's time [s]
            auto eval = [&](double t, int accepted, double c, double ax, int limit) {
                if (accepted) d->tLastAcc = tAcc;
                d->t = d->tLastEval = t;
                d->dt = t - d->tLastAcc;
                d->rdt = 1 / d->dt;
                d->Accepted = accepted;
                L.Concentration = LongToleranceOff;
                L.c_prev = accepted ? L.c : L.c_prev;
                L.c = c;
                // the pedal and its limit come from later in the cycle (a repeat meets the
                // rejected step's); the target acceleration from the speed correction just
                // before the gain, which gives the repeat the accepted step's
                L.axPro = c > 0 || !accepted ? 1 : -1;
                L.Devax = 0.2;
                L.DevaxFilt = 0;
                L.dv = 10;
                L.ax_l = ax;
                L.cLimitState = limit;
                QORDrv_LongDynModifyConstp(drv);
                return Gain{L.constp, L.DeadState[0], L.tLimitWindow};
            };
            int i = 0;
            auto accepted = [&](double c, int limit) {
                Gain g = eval(0.01 * ++i, 1, c, 0, limit);
                tAcc = d->t;
                return g;
            };
            for (int n = 0; n < 100; n++) accepted(-0.1, PedalLimitNone);
            for (int n = 0; n < 20; n++) accepted(0.1, cs.limit);
            ASSERT_EQ(L.DeadState[0], DeadOnset) << "0.2 s into the dead time";
            if (reject) {
                bad = eval(tAcc + cs.dtOff, 1, 0.1, cs.axOff, cs.limit);
                res[1][0] = eval(tAcc + 0.01, 0, -0.5, 0, PedalLimitTravel);
                tAcc = d->t;
                i++;
            } else {
                res[0][0] = accepted(0.1, cs.limit);
            }
            for (int n = 1; n <= 30; n++) res[reject][n] = accepted(0.1, cs.limit);
        }
        EXPECT_EQ(bad.dead, DeadPassed) << "the rejected step let the gain go";
        EXPECT_EQ(res[0][0].dead, DeadOnset);
        EXPECT_NEAR(res[0][0].constp, 0.25, 1e-9) << "held";
        for (int n = 0; n <= 30; n++) {
            EXPECT_EQ(res[1][n].constp, res[0][n].constp) << n;
            EXPECT_EQ(res[1][n].dead, res[0][n].dead) << n;
            EXPECT_EQ(res[1][n].tLimitWindow, res[0][n].tLimitWindow) << n;
        }
        EXPECT_GT(res[0][30].constp, res[0][0].constp + 0.05) << "the dead time passed, the gain rises";
    }
}

TEST_F(QORDrvLongHand, RaceDrivingSetsTheGGDirection)
{
    // Standing still neither acceleration ratio decides: the direction between braking and
    // cornering, which leaves the preview time as it is (it grows only beyond 60 degrees).
    p.Long.DrivMaxSpeed = 1;
    init();
    tQORDrvLong &L = d->Long;
    double v = 15;
    L.ControlMode = LongCtrlFuncCourse;
    L.VelFunc.fn = constVel;
    L.VelFunc.data = &v;
    d->AS.vx_l = d->vact = 15;
    QORDrv_LongDynInitCont(drv);
    d->t = d->tLastEval = 0.01;
    d->Accepted = 1;
    QORDrv_LongDynEval(drv);
    EXPECT_DOUBLE_EQ(L.GGDirAngle, 0.78539814);
    EXPECT_EQ(L.tPreview_corr, L.tPreviewDDC);
}

} // namespace
