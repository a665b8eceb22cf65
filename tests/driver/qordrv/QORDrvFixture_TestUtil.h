// Fixtures of the driver-model library's tests: the library's messages caught for each test, and
// at its end every accounted byte returned, the log closed and no test road left installed.
#pragma once

#include "tests/driver/qordrv/QORDrvRoads_TestUtil.h"

#include <gtest/gtest.h>

#include <functional>

// The parameters the stand-in car on gas and brake (QORDrvTestCar with pedals) asks for: the
// driver evaluated every step, no gear box, the brake read as a pedal position.
inline void pedalCarParams(tQORDrvParam *p)
{
    p->AccTStep = 1;
    p->GearBoxKind = 0;
    p->Knowl.Long.BrakePedalFMax = 1;
}

// The stand-in host's parameter reader for that car: its parameters, then what a test's fill
// changes (the test's fixture clears it). One per test file, by a tag type of the file's own, so
// that no file's fill reaches another's tests.
template <class Tag> struct PedalCarHost {
    static inline std::function<void(tQORDrvParam *)> fill;
    static int read(tQORDrvParam *p)
    {
        pedalCarParams(p);
        if (fill) fill(p);
        return 0;
    }
};

// A new driver object set up on the test road in use: configured with the stand-in host's
// parameter reader read, its parameters read, the road got, the car handed over at time 0 with
// the steering wheel straight, initialised; 0 or the code of the step that failed.
template <class Car> int setUpDriver(tQORDrvDr *drv, tQORDrvParamReadFunc read, const Car &car)
{
    tQORDrvConfig cfg = TestRoad::config(read);
    if (int rc = QORDrv_Config(drv, &cfg)) return rc;
    if (int rc = QORDrv_ParamRead(drv, "TestRun")) return rc;
    if (int rc = QORDrv_RoadGet(drv)) return rc;
    car.toHost(drv, 0);
    drv->StWhlAngleIn = 0;
    return QORDrv_Init(drv, 0);
}

class QORDrvTest : public ::testing::Test {
  protected:
    void SetUp() override { QMsgs::start(); }
    void TearDown() override
    {
        EXPECT_EQ(QORDrv_GetMemoryInUse(), 0) << "accounted memory left over";
        QORDrv_InitMemoryInUse();
        QORDrv_LogDelete();
        TestRoad::Active = nullptr;
    }
};

// With a driver object, for what needs one (queries, parameters); finished before the check.
class QORDrvDriverTest : public QORDrvTest {
  protected:
    void SetUp() override
    {
        QORDrvTest::SetUp();
        drv = QORDrv_New();
        d = qorDrv(drv);
    }
    void TearDown() override
    {
        QORDrv_Finish(drv);
        QORDrvTest::TearDown();
    }
    tQORDrvDr *drv = nullptr;
    tQORDrv *d = nullptr;
};

// With the longitudinal set-up of the default parameters, changed in p before init().
class QORDrvLongTest : public QORDrvDriverTest {
  protected:
    void SetUp() override
    {
        QORDrvDriverTest::SetUp();
        QORDrv_SetParamDefaults(&p);
    }
    // Parameters taken over, time 0 with steps of 0.01 s, the longitudinal set-up run.
    void init()
    {
        QORDrv_ParamSet(drv, &p);
        d->t = d->tLastEval = d->tLastAcc = 0;
        d->dt = 0.01;
        d->rdt = 100;
        QORDrv_LongDynInit(drv);
    }
    tQORDrvParam p;
};
