// What the tests of the truck drivelines share: a bench with the driveline alone on its wheels
// (each of 10 kgm^2, the loads coming in through the power train's wheel inputs as the driveline
// wrapper hands them on), and the keys of an axle and of a centre differential.
#pragma once

#include "tests/vehicle/pt/PT_TestUtil.h"

#include "vehicle/pt/driveline/DL_Generic.h"

#include <string>

class TruckTest : public PTFixture {
  protected:
    void TearDown() override
    {
        DriveLine_Delete();
        DynOSRate_Delete(&MyPTGeneric.DynOSRate);
        MyPTGeneric = tPTGeneric{};
        PTFixture::TearDown();
    }
    int build(const std::string &text, int nWheels)
    {
        powerTrain.CfgIF.nWheels = nWheels;
        tPTDriveLineCfgIF &c = powerTrain.DriveLine.CfgIF;
        c = tPTDriveLineCfgIF{};
        c.nWheels = nWheels;
        for (int i = 0; i < nWheels; i++) c.Wheel_Iyy[i] = 10;
        return DriveLine_New(info(text));
    }
    static void step(double T, double J, double h = Dt)
    {
        tPTDriveLineIF &dl = PowerTrain.DriveLine;
        dl.DriveIn[0].Trq_in = T;
        dl.DriveIn[0].Inert_in = J;
        DriveLine_Calc(h);
    }
    static double drive(int w) { return PowerTrain.DriveLine.WheelOut[w].Trq_Drive; }
    static double rotv(int w) { return PowerTrain.DriveLine.WheelOut[w].rotv; }
};

// The keys of the axle differential name (ratio i, efficiency eta, 0.01 kgm^2 in and out).
inline std::string axle(const char *name, double i, double eta = 1)
{
    const std::string p = std::string("PowerTrain.DL.") + name;
    return p + ".i = " + std::to_string(i) + "\n" + p + ".Eta = " + std::to_string(eta) + "\n" +
           p + ".I_in = 0.01\n" + p + ".I_out = 0.01\n";
}
// The keys of the centre differential name (ratio i, 0.01 kgm^2 at every shaft), and extra.
inline std::string centre(const char *name, double i, const char *extra = "")
{
    const std::string p = std::string("PowerTrain.DL.") + name;
    return p + ".i_in2cent = " + std::to_string(i) + "\n" + p + ".I_in = 0.01\n" + p +
           ".I_out_front = 0.01\n" + p + ".I_out_rear = 0.01\n" + extra;
}
