// Fixture of the power-train tests: a fresh registry with every power-train kind, a dictionary,
// parameter-file bindings and a stand-in vehicle of its own linked to the front end (four wheels
// of 1 kgm^2 and 0.3 m on a point mass whose tires pull with a force proportional to their slip
// speed), and every global the power train touches put back afterwards.
#pragma once

#include "vehicle/pt/frame/PowerTrain.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/Reports_TestUtil.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

// The example car's data set: its power-train section is what the tests of the generic power
// train build (the other keys are not read by the power train).
inline const char *const ExampleCarFile = VTX_SOURCE_DIR "/examples/Project/Data/Vehicle/MidSizeCar";

class PTFixture : public ReportsFixture {
  protected:
    static constexpr double Dt = 0.001;
    static constexpr double R = 0.3;    // stand-in wheel radius [m]
    static constexpr double Iyy = 1.0;  // stand-in wheel spin inertia [kgm^2]
    static constexpr double G = 9.806;

    struct tWheel {
        double Trq_T2W, Trq_WhlBearing, Trq_Brake, Trq_BrakeReg_trg, vBelt;
        double rot, rotv, Trq_Drive, Trq_DL2WC, Trq_B2WC, Trq_BrakeReg, Trq_BrakeReg_max;
    };
    // The stand-in vehicle: a point mass on four wheels; each tire pulls with
    // Fx = C (rotv R - v), at most Mu of its quarter of the weight, and aerodynamic drag
    // Cw v^2 acts on the mass.
    struct tStandIn {
        double Mass = 1500, C = 3000, Mu = 1.0, Cw = 0;
        double v = 0, x = 0;
        double Fx[4] = {};
        double SlipPower = 0; // power the tires turn into heat in the last step [W]
    };

    void SetUp() override
    {
        countErrors();
        saved = {SimCore.State, SimCore.DeltaT, SimCore.Time, VehicleControl, DrivMan,
                 PowerTrain_Vehicle, PowerCalcOn};
        SimCore.State = SCState_Simulate;
        SimCore.DeltaT = Dt;
        SimCore.Time = 0;
        VehicleControl = tVehicleControl{};
        DrivMan = tDrivMan{};
        DDictInit();
        InfoParam_Init();
        Model_Init();
        ASSERT_EQ(PowerTrain_Register(), 0);
        PowerTrain_Init();
        link();
    }
    void TearDown() override
    {
        PowerTrain_Delete();
        PowerTrain_Cleanup();
        PowerTrain_Init();
        InfoParam_Cleanup();
        for (tInfo *i : infos) InfoDelete(i);
        Model_Cleanup();
        DDictUninit();
        SimCore.State = saved.state;
        SimCore.DeltaT = saved.dt;
        SimCore.Time = saved.time;
        VehicleControl = saved.vc;
        DrivMan = saved.drivMan;
        PowerTrain_Vehicle = saved.link;
        PowerCalcOn = saved.powerCalc;
        releaseReports();
    }

    // Points the front end at the fixture's four wheels and start values.
    void link()
    {
        tPowerTrainVehicle &l = PowerTrain_Vehicle;
        l = tPowerTrainVehicle{};
        l.nWheels = 4;
        for (int i = 0; i < 4; i++) {
            tWheel &w = wheel[i];
            w = tWheel{};
            l.Wheel[i] = {&w.Trq_T2W,  &w.Trq_WhlBearing, &w.Trq_Brake, &w.Trq_BrakeReg_trg,
                          &w.vBelt,    &w.rot,            &w.rotv,      &w.Trq_Drive,
                          &w.Trq_DL2WC, &w.Trq_B2WC,      &w.Trq_BrakeReg, &w.Trq_BrakeReg_max,
                          nullptr,      nullptr}; // the tires say nothing of their torque's slope
        }
        l.v = &car.v;
        l.WheelRotv0 = wheelRotv0;
        l.EngineRotv0 = &engineRotv0;
        l.DriveOutRotv0 = &driveOutRotv0;
        l.CfgIn = [](tPowerTrainCfgIF *cfg) {
            cfg->nWheels = 4;
            for (int i = 0; i < PT_nWheelMax; i++) cfg->Iyy[i] = i < 4 ? Iyy : 0;
            cfg->WheelRadius = R;
            cfg->Aero_Frcx = 0.4;
            cfg->Engine_rotv_idle = 800 * PT_Rpm2Rad;
            cfg->Engine_rotv_max = 6000 * PT_Rpm2Rad;
        };
        l.CfgOut = [](const tPowerTrainCfgIF *cfg) { CfgOut = *cfg; };
    }

    // A data set from text (kept until TearDown).
    tInfo *info(const std::string &text)
    {
        tInfo *inf = InfoNew();
        tInfoError *errs = nullptr;
        EXPECT_EQ(InfoReadMem(&errs, inf, text.c_str(), static_cast<int>(text.size())), 0) << text;
        infos.push_back(inf);
        return inf;
    }
    // The data set of file, with the keys of text set on top of it (kept until TearDown).
    tInfo *carData(const char *file, const std::string &text = "")
    {
        tInfo *inf = InfoNew();
        infos.push_back(inf);
        EXPECT_EQ(iRead2(nullptr, inf, file, "Vehicle"), 0) << file;
        return overlayText(inf, text);
    }
    // The keys of text set on top of those of inf; inf.
    tInfo *overlayText(tInfo *inf, const std::string &text)
    {
        tInfo *extra = info(text);
        char **keys = InfoListKeys(extra, "", 3);
        for (char **k = keys; k != nullptr && *k != nullptr; ++k) overlay(inf, extra, *k);
        InfoFreeTxt(keys);
        return inf;
    }
    // The example car's data set (or that of file), with the keys of text set on top of it.
    tInfo *exampleCar(const std::string &text = "", const char *file = ExampleCarFile)
    {
        return carData(file, text);
    }

    // Starts the power train rolling at v [m/s] in gear (the last start cycle's set-up): the
    // wheels at v / R, the driveline input at that times the mean differential ratio, the
    // engine at the speed the gear gives (at least idle); then the simulation state.
    int start(double v, int gear, double iGear, double iDiff)
    {
        car.v = v;
        DrivMan.Start.Velocity = v;
        DrivMan.Start.GearNo = gear;
        for (int i = 0; i < 4; i++) wheelRotv0[i] = v / R;
        driveOutRotv0 = v / R * iDiff;
        engineRotv0 = std::max(800 * PT_Rpm2Rad, std::fabs(driveOutRotv0 * iGear));
        for (int i = 0; i < 4; i++) wheel[i].rotv = v / R;
        SimCore.State = SCState_StartLastCycle;
        const int rc = PowerTrain_Calc(Dt);
        SimCore.State = SCState_Simulate;
        return rc;
    }

    // One cycle: the power train with the tire torques of the last cycle, then the stand-in
    // vehicle moves with the wheel speeds the power train handed over. false on failure.
    bool cycle()
    {
        if (PowerTrain_Calc(Dt) != 0) return false;
        tStandIn &c = car;
        double F = 0;
        c.SlipPower = 0;
        for (int i = 0; i < 4; i++) {
            const double slip = wheel[i].rotv * R - c.v;
            const double lim = c.Mu * c.Mass * G / 4;
            c.Fx[i] = std::clamp(c.C * slip, -lim, lim);
            wheel[i].Trq_T2W = -c.Fx[i] * R;
            wheel[i].vBelt = wheel[i].rotv * R;
            F += c.Fx[i];
            c.SlipPower += c.Fx[i] * slip;
        }
        F -= c.Cw * c.v * std::fabs(c.v);
        c.v += Dt * F / c.Mass;
        c.x += Dt * c.v;
        SimCore.Time += Dt;
        return true;
    }
    // Calls of operator new while f runs (the cycles it drives).
    template <class F>
    static long allocsDuring(F &&f)
    {
        TestAllocs = 0;
        TestCountAllocs = true;
        f();
        TestCountAllocs = false;
        return TestAllocs.load();
    }
    bool run(double seconds)
    {
        const int n = static_cast<int>(std::lround(seconds / Dt));
        for (int i = 0; i < n; i++)
            if (!cycle()) return false;
        return true;
    }

    // The driver's key, clutch, brake and gear until the power train is in Drive (no starter is
    // modelled: the engine turns with the wheels): key at "start" with the gear the run started
    // in and the clutch closed until the power train is on; then clutch pressed, brake at 0.5
    // and neutral, so that the control takes the turning engine as started; then the brake
    // released, the gear engaged with the clutch pressed and the clutch closed. false when
    // Drive is not reached within 3 s.
    bool toDrive(int gear)
    {
        VehicleControl.Key = 4;
        VehicleControl.GearNo = gear;
        VehicleControl.Clutch = 0;
        VehicleControl.Brake = 0;
        for (int i = 0; i < 3000 && PowerTrain.IF.OperationState < OperState_PowerOn; i++)
            if (!cycle()) return false;
        VehicleControl.Clutch = 1;
        VehicleControl.Brake = 0.5;
        VehicleControl.GearNo = 0;
        for (int i = 0; i < 3000 && PowerTrain.IF.OperationState != OperState_Drive; i++)
            if (!cycle()) return false;
        VehicleControl.Brake = 0;
        VehicleControl.GearNo = gear;
        for (int i = 0; i < 400; i++) // the shift takes 0.3 s
            if (!cycle()) return false;
        VehicleControl.Clutch = 0;
        return PowerTrain.IF.OperationState == OperState_Drive;
    }

    // The reports caught so far, forgotten.
    static std::vector<std::string> takeReports()
    {
        std::vector<std::string> r;
        r.swap(Reports);
        return r;
    }
    static bool anyReportHas(const std::vector<std::string> &r, const std::string &part)
    {
        for (const std::string &s : r)
            if (s.find(part) != std::string::npos) return true;
        return false;
    }
    static std::string joined(const std::vector<std::string> &r)
    {
        std::string s;
        for (const std::string &l : r) s += l + "\n";
        return s;
    }

    tWheel wheel[4]{};
    tStandIn car;
    double wheelRotv0[PT_nWheelMax]{};
    double engineRotv0 = 0, driveOutRotv0 = 0;
    static inline tPowerTrainCfgIF CfgOut{}; // what the front end handed back to the vehicle
    std::vector<tInfo *> infos;

  private:
    static void overlay(tInfo *dst, tInfo *src, const char *key)
    {
        if (InfoKeyKind(src, key) == 2) {
            const tPTText txt(iGetTxtOpt(src, key));
            InfoSetTxt(dst, key, txt.Lines);
        } else
            InfoSetStr(dst, key, iGetStrOpt(src, key, ""));
    }

    struct {
        int state;
        double dt, time;
        tVehicleControl vc;
        tDrivMan drivMan;
        tPowerTrainVehicle link;
        int powerCalc;
    } saved{};
};
