// The longitudinal assistance controllers on the maneuver layer without a car: their kinds
// registered, a stand-in for the sensors' hook with one object sensor "Front" (mounted 4 m ahead
// of the vehicle origin) whose relevant target and traffic object each test sets, and the
// vehicle-control chain made from test-run keys. Everything it changes is given back.
#pragma once

#include "driver/maneuver/AccelCtrl.h"
#include "driver/maneuver/GenLongCtrl.h"
#include "driver/maneuver/LongCtrlSensorIF.h"

#include "tests/driver/maneuver/DrivMan_TestUtil.h"

#include <cstring>
#include <initializer_list>
#include <utility>

class LongCtrlFixture : public DrivManFixture {
  protected:
    static constexpr double SensorX = 4.0; // mounting x of "Front" [m]
    static inline tLongCtrlRelvTgt Tgt{};  // what "Front" reports
    static inline tLongCtrlTrfObj Obj{};   // the traffic object of Tgt.ObjId
    static inline bool ObjExists = false;  // whether Tgt.ObjId names a traffic object

    void SetUp() override
    {
        DrivManFixture::SetUp();
        SavedHook = LongCtrl_Sensors;
        SavedAccelCtrl = AccelCtrl;
        LongCtrl_Sensors = {findSensor, mountPos, relvTgt, trfObj};
        VC_Register_AccelCtrl();
        VC_Register_GenLongCtrl();
        Tgt = tLongCtrlRelvTgt{-1, 0, 0.0, 0.0, 0.0};
        Obj = tLongCtrlTrfObj{};
        ObjExists = false;
        Vehicle.Cfg.OuterSkin[3] = 4.75;
        SimCore.State = SCState_Simulate;
    }
    void TearDown() override
    {
        VehicleControl_Delete();
        Set_UserDesrAccelFunc(nullptr);
        LongCtrl_Sensors = SavedHook;
        AccelCtrl = SavedAccelCtrl;
        DrivManFixture::TearDown();
    }

    // The chain from these test-run keys; VehicleControl_New's result.
    int chain(std::initializer_list<std::pair<const char *, const char *>> kv)
    {
        keys(kv);
        return VehicleControl_New(TR);
    }
    // One cycle of the chain in state Simulate; the time and the sensor's time stamp advance.
    int cycle()
    {
        const int r = VehicleControl_Calc(Dt);
        SimCore.Time += Dt;
        return r;
    }
    // A target of the sensor: detected, with its traffic object.
    static void target(int objId, double ds, double dv, double longAcc = 0)
    {
        Tgt = tLongCtrlRelvTgt{objId, 1, ds, dv, Tgt.TimeStamp};
        Obj = tLongCtrlTrfObj{Vehicle.v + dv, longAcc};
        ObjExists = objId >= 0;
    }
    static void noTarget()
    {
        Tgt = tLongCtrlRelvTgt{-1, 0, 0.0, 0.0, Tgt.TimeStamp};
        ObjExists = false;
    }

  private:
    static int findSensor(const char *name) { return std::strcmp(name, "Front") == 0 ? 0 : -1; }
    static int mountPos(int i, double pos[3])
    {
        if (i != 0) return -1;
        pos[0] = SensorX, pos[1] = 0, pos[2] = 0.5;
        return 0;
    }
    static int relvTgt(int i, tLongCtrlRelvTgt *tgt)
    {
        *tgt = i == 0 ? Tgt : tLongCtrlRelvTgt{-1, 0, 0.0, 0.0, 0.0};
        return i == 0 ? 0 : -1;
    }
    static int trfObj(int objId, tLongCtrlTrfObj *obj)
    {
        if (!ObjExists || objId != Tgt.ObjId) return -1;
        *obj = Obj;
        return 0;
    }
    tLongCtrlSensors SavedHook{};
    tAccelCtrl SavedAccelCtrl{};
};
