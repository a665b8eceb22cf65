// Driver-model library, the whole evaluation with its longitudinal half: a kinematic single-track
// vehicle whose speed comes from a point mass on the driver's pedals follows course and speed
// profile through a bend.
#include "tests/driver/qordrv/QORDrvFixture_TestUtil.h"

#include <functional>

namespace {

struct EvalHost {
    static inline std::function<void(tQORDrvParam *)> fill;
    static int read(tQORDrvParam *p)
    {
        p->AccTStep = 1;
        if (fill) fill(p);
        return 0;
    }
};

// Kinematic single-track vehicle (no side slip, yaw rate v tan(delta) / l, steering ratio 16)
// driven along its heading by a point mass: 3 m/s^2 at full throttle, 8 m/s^2 at full brake,
// rolling and air drag, the actuators lagging by 0.1 s.
struct Car {
    double x = 0, y = 0, psi = 0, v = 10, a = 0;
    double vyaw = 0, ayaw = 0;
    void step(double stWhl, double gas, double brake, double dt)
    {
        double cmd = 3 * gas - 8 * brake - 0.1 - 0.0004 * v * v;
        a += (cmd - a) * dt / (0.1 + dt);
        v = std::max(0.0, v + a * dt);
        double w = v * tan(stWhl / 16) / 2.8;
        ayaw = (w - vyaw) / dt;
        vyaw = w;
        psi += w * dt;
        x += v * cos(psi) * dt;
        y += v * sin(psi) * dt;
    }
    void toHost(tQORDrvDr *drv, double t) const
    {
        drv->t = t;
        drv->accepted = 1;
        drv->x = x;
        drv->y = y;
        drv->yaw = psi;
        drv->vx = v * cos(psi);
        drv->vy = v * sin(psi);
        // tangential and centripetal parts in the inertial frame
        drv->ax = a * cos(psi) - v * vyaw * sin(psi);
        drv->ay = a * sin(psi) + v * vyaw * cos(psi);
        drv->vyaw = vyaw;
        drv->ayaw = ayaw;
        for (double &f : drv->FzC) f = 1500 * 9.81 / 4;
        drv->StWhlAngleIn = drv->StWhlAngle;
        drv->GasIn = drv->Gas;
        drv->BrakeIn = drv->Brake;
    }
};

class QORDrvEvalLong : public QORDrvTest {
  protected:
    void TearDown() override
    {
        if (drv) QORDrv_Finish(drv);
        EvalHost::fill = nullptr;
        QORDrvTest::TearDown();
    }
    int start(TestRoad &road, const Car &car)
    {
        road.use();
        drv = QORDrv_New();
        d = qorDrv(drv);
        tQORDrvConfig c = TestRoad::config(EvalHost::read);
        if (int rc = QORDrv_Config(drv, &c)) return rc;
        if (int rc = QORDrv_ParamRead(drv, "TestRun")) return rc;
        if (int rc = QORDrv_RoadGet(drv)) return rc;
        car.toHost(drv, 0);
        drv->StWhlAngleIn = 0;
        return QORDrv_Init(drv, 0);
    }
    tQORDrvDr *drv = nullptr;
    tQORDrv *d = nullptr;
};

// The host's speed profile over the course: 15 m/s, down to 9 m/s (2 m/s^2 lateral in the 40 m
// bend from 150 m) over 60 m before it, up to 20 m/s over 100 m after it (cosine ramps).
double profile(double s, double *dvds)
{
    auto ramp = [&](double s0, double len, double v0, double v1) {
        double u = (s - s0) / len;
        *dvds = (v1 - v0) * M_PI / (2 * len) * sin(M_PI * u);
        return v0 + (v1 - v0) * (1 - cos(M_PI * u)) / 2;
    };
    *dvds = 0;
    const double sEnd = 150 + 40 * M_PI / 2;
    if (s < 90) return 15;
    if (s < 150) return ramp(90, 60, 15, 9);
    if (s < sEnd) return 9;
    if (s < sEnd + 100) return ramp(sEnd, 100, 9, 20);
    return 20;
}
int profileFn(void *, tQORDrvVelFuncRec *rec, int, double)
{
    double g;
    rec->v = profile(rec->s, &g);
    rec->ax = rec->v * g;
    return 0;
}

TEST_F(QORDrvEvalLong, PointMassAndSingleTrackFollowCourseAndProfile)
{
    // 150 m straight, a 90 degree left bend of 40 m radius, 250 m straight; no gearbox. The car
    // starts at 10 m/s and the driver follows the host's velocity function over the course.
    EvalHost::fill = [](tQORDrvParam *p) { p->GearBoxKind = 0; };
    TestRoad road = TestRoad::bend(150, 40, 90, 250);
    Car car;
    ASSERT_EQ(start(road, car), 0);
    d->Long.ControlMode = 2;
    d->Long.VelFunc.fn = profileFn;
    double worstDv = 0, worstY = 0, maxGas = 0, maxBrake = 0, ayBend = 0, g;
    for (int i = 1; i <= 6000 && d->sAct < road.length() - 40; i++) {
        car.toHost(drv, 0.01 * i);
        ASSERT_EQ(QORDrv_Eval(drv), 0) << "cycle " << i;
        ASSERT_GE(drv->Gas, 0);
        ASSERT_GE(drv->Brake, 0);
        ASSERT_TRUE(drv->Gas == 0 || drv->Brake == 0) << i;
        car.step(drv->StWhlAngle, drv->Gas, drv->Brake, 0.01);
        maxGas = std::max(maxGas, drv->Gas);
        maxBrake = std::max(maxBrake, drv->Brake);
        if (d->sAct > 160 && d->sAct < 200) ayBend = std::max(ayBend, car.v * car.vyaw);
        if (i > 300) worstDv = std::max(worstDv, fabs(car.v - profile(d->sAct, &g)));
        worstY = std::max(worstY, fabs(d->Lat.dy));
    }
    ASSERT_GT(d->sAct, road.length() - 41) << "the course driven to its end";
    EXPECT_GT(maxGas, 0.3);    // it accelerates to 15 and to 20 m/s
    EXPECT_GT(maxBrake, 0.02); // and brakes for the bend
    // within 4.5 km/h; the most where the profile falls 6 m/s over 60 m: the driver changes from
    // the accelerator to the brake late
    EXPECT_LT(worstDv, 4.5 / 3.6) << "largest speed deviation from the profile [m/s]";
    // in the bend about v^2 / R = 81 / 40 m/s^2
    EXPECT_NEAR(ayBend, 81.0 / 40, 0.4);
    EXPECT_LT(worstY, 0.5) << "largest lateral deviation from the course [m]";
}

} // namespace
