// The example car on air springs with the levelling control: each wheel's spring an "AirSpring"
// on a pneumatic system of its own, fed through the controller's levelling valves from a
// supply tank. The spring force follows the bellows pressure and area; a load put on the rear
// lowers the car, and the levelling fills the rear springs until the ride height is back within
// the controller's band of 10 mm.
#include "tests/app/CarRun_TestUtil.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Susp_FrcElWheel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

constexpr double D = 0.1;                 // effective diameter of every bellows [m]
const double A = M_PI * D * D / 4;        // its area [m^2]
constexpr double p0 = 101325.0;           // ambient pressure of the toolbox [Pa]
const char *const Conductance = "1.5e-9"; // levelling valves' sonic conductance [m^3/(s Pa)]

class CarSuspAirTest : public CarRunFixture {
  protected:
    void keys(const std::string &text)
    {
        tInfo *src = InfoNew();
        tInfoError *errs = nullptr;
        ASSERT_EQ(InfoReadMem(&errs, src, text.c_str(), static_cast<int>(text.size())), 0);
        char **list = InfoListKeys(src, "", 3);
        for (char **k = list; list != nullptr && *k != nullptr; ++k) {
            const char *s = nullptr;
            if (InfoGetStr(&s, src, *k) == 0) InfoSetStr(inf, *k, s);
        }
        if (list != nullptr) InfoFreeTxt(list);
        InfoDelete(src);
    }

    // The car's springs on air: working length and pressure of each bellows where the steel
    // spring of the data set carries its corner at the design position.
    void airCar()
    {
        ASSERT_TRUE(readExampleCar());
        std::string t = "Susp.SpringSystem.Kind = NotUsed\nSuspF.Spring.Kind = AirSpring\n"
                        "SuspR.Spring.Kind = AirSpring\n"
                        "SuspControl.0.Kind = AirSuspControl_wSystem\nSuspControl.Spring.CtrlNo = 0\n"
                        "Ctrl.EPS.Mode = Open\nCtrl.CtrlAxle = RA\nCtrl.AutoCtrl = 1\n"
                        "Virtual.PoA = 1.05 0 0.5\n";
        // The controller's system: supply tank, EPS, the rear and the front levelling valve,
        // the spring-side volumes of the four wheels.
        t += "PSys.0.Name = AirSuspCtrl_wSystem\n"
             "PSys.0.Comp.S.Type = Reservoir\nPSys.0.Comp.S.Pressure = 1600000\n"
             "PSys.0.Comp.S.Invariant = 1\nPSys.0.Comp.S.Volume = 0.02\n"
             "PSys.0.Comp.EPS.Type = EValve\nPSys.0.Comp.EPS.ID = 1\nPSys.0.Comp.EPS.n_outlets = 2\n"
             "PSys.0.Comp.ELVR.Type = EValve\nPSys.0.Comp.ELVR.ID = 2\nPSys.0.Comp.ELVR.n_outlets = 2\n"
             "PSys.0.Comp.ELVF.Type = EValve\nPSys.0.Comp.ELVF.ID = 3\nPSys.0.Comp.ELVF.n_outlets = 2\n"
             "PSys.0.Pipe.P0 = S-2 EPS-1\nPSys.0.Pipe.P1 = EPS-21 ELVR-1\nPSys.0.Pipe.P2 = EPS-22 ELVF-1\n";
        // Levelling valves that fill and vent a spring by some 0.1 bar/s: the band is met
        // without overshoot.
        t += "PSys.0.Comp.ELVR.Pressure = " + std::to_string(pWork(2)) + "\n";
        t += "PSys.0.Comp.ELVF.Pressure = " + std::to_string(pWork(0)) + "\n";
        for (const char *v : {"ELVR", "ELVF"})
            for (const char *k : {"CtrlValve", "ReleaseValve"})
                t += std::string("PSys.0.Comp.") + v + "." + k + " = " + Conductance + " 0.4 0.05 0.05\n";
        const char *w[4] = {"FL", "FR", "RL", "RR"};
        const char *elv[4] = {"ELVF-21", "ELVF-22", "ELVR-21", "ELVR-22"};
        for (int i = 0; i < 4; i++) {
            const std::string n = w[i];
            t += "PSys.0.Comp.SSV" + n + ".Type = SuspensionSpringValve\nPSys.0.Comp.SSV" + n +
                 ".Position = " + n + "\n";
            t += "PSys.0.Comp.SSV" + n + ".Pressure = " + std::to_string(pWork(i)) + "\n";
            t += "PSys.0.Pipe.Q" + n + " = " + elv[i] + " SSV" + n + "-1\n";
            const std::string s = "PSys." + std::to_string(i + 1) + ".";
            t += s + "Name = AirSpring." + n + "\n";
            t += s + "Comp.Conn.Type = SuspensionSpring\n" + s + "Comp.Conn.Position = " + n + "\n";
            t += s + "Comp.AS.Type = AirSpring\n" + s + "Comp.AS.Position = " + n + "\n";
            t += s + "Comp.AS.EffectiveDiameter = " + std::to_string(D) + "\n";
            t += s + "Comp.AS.WorkingLength = " + std::to_string(lWork(i)) + "\n";
            t += s + "Comp.AS.WorkingPressure = " + std::to_string(pWork(i)) + "\n";
            t += s + "Comp.AS.1.Pressure = " + std::to_string(pWork(i)) + "\n";
            t += s + "Comp.AS.VClearance = 0.001\n" + s + "Comp.AS.lStroke = 0.5\n";
            t += s + "Comp.AS.Mass = 0\n" + s + "Pipe.P = Conn-2 AS-1\n";
        }
        keys(t);
    }
    // Spring length at the design position (the data set's Linear2D offset) and the pressure
    // that carries the steel spring's force there.
    double lWork(int i) const { return i < 2 ? 0.25 : 0.22; }
    double pWork(int i) const
    {
        const double F = i < 2 ? 27500 * (0.4016 - 0.25) : 31500 * (0.3216 - 0.22);
        return p0 + F / A;
    }
    // Mean travel of the rear wheels [m].
    static double rearTravel() { return (car.SuspMod[2].dCoM_1[2] + car.SuspMod[3].dCoM_1[2]) / 2; }
};

TEST_F(CarSuspAirTest, LoadLowersTheCarAndTheLevellingRestoresItsHeight)
{
    airCar();
    // The start's last cycle settles the air springs, and the controller takes its reference
    // pressures and connects them.
    ASSERT_EQ(start(0), 0) << firstReport();
    ASSERT_TRUE(run(3000));
    const double h0 = rearTravel();
    EXPECT_LT(std::fabs(h0), 0.01) << "at rest within the band";
    // The spring force is the bellows pressure over its area.
    for (int i = 0; i < 4; i++) {
        const double p = car.SuspMod[i].FrcEl.Wheel->Spring.IF.CtrlOutOpt[0];
        EXPECT_NEAR(car.SuspMod[i].FrcEl.Spring.Frc, (p - p0) * A, 1e-6 * (p - p0) * A) << i;
    }
    const double pRear0 = car.SuspMod[2].FrcEl.Wheel->Spring.IF.CtrlOutOpt[0];

    // 2 kN put on the rear: the car sinks below the band at once, then the levelling lifts it.
    Car.Virtual.Frc_0[2] = -2000;
    double lowest = h0, tBack = -1;
    for (int n = 0; n < 20000 && tBack < 0; n++) {
        Car.Virtual.Frc_0[2] = -2000;
        ASSERT_TRUE(run(1)) << n;
        lowest = std::max(lowest, rearTravel());
        if (n > 100 && lowest > 0.01 && std::fabs(rearTravel()) <= 0.01) tBack = n * Dt;
    }
    EXPECT_GT(lowest - h0, 0.015) << "the load compresses the rear springs";
    ASSERT_GT(tBack, 0.0) << "levelled within 20 s";
    EXPECT_LT(tBack, 6.0) << "3.7 s found: some 25 mm/s through the levelling valves";
    // It holds there, on a higher pressure that carries the load: the 2 kN act at the rear
    // axle, 1 kN more per rear wheel, 1 kN / 0.8 per rear spring through its motion ratio (which
    // is that of the design position; the car stands within the 11 mm band about it, 0.5 % off).
    for (int n = 0; n < 2000; n++) {
        Car.Virtual.Frc_0[2] = -2000;
        ASSERT_TRUE(run(1));
    }
    EXPECT_LT(std::fabs(rearTravel()), 0.011);
    const double pRear = car.SuspMod[2].FrcEl.Wheel->Spring.IF.CtrlOutOpt[0];
    EXPECT_NEAR((pRear - pRear0) * A, 1000 / 0.8, 0.01 * 1000 / 0.8);
    Car.Virtual.Frc_0[2] = 0;
}

} // namespace
