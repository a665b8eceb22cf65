// The example car braked to rest with its wheels locked, on its Magic Formula tires: from
// 10 m/s a full pedal locks all four wheels, and the car decelerates at the sliding friction of
// its tires (each tire's Fx at the slip -1 and its load, by hand from the tire's coefficients)
// down to 0.1 m/s, not at their peak; then it stands, held by the standstill springs without
// creep or oscillation.
#include "tests/app/CarRun_TestUtil.h"

#include "vehicle/brake/Brake.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/tire/Tire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

class CarLockedStopTest : public CarRunFixture {
  protected:
    void TearDown() override
    {
        Brake.Pedal = 0.0;
        InfoDelete(tire);
        CarRunFixture::TearDown();
    }
    double c(const char *key) const { return iGetDblOpt(tire, key, NAN); }
    // Pure longitudinal force of the tire at slip kappa and load Fz (no camber, nominal
    // pressure, the road friction of the data): the Magic Formula with the file's coefficients.
    double fx(double kappa, double Fz) const
    {
        const double Fz0 = c("Vertical.FNOMIN"), dfz = (Fz - Fz0) / Fz0;
        const double D = (c("Long.PDX1") + c("Long.PDX2") * dfz) * Fz;
        const double K =
            Fz * (c("Long.PKX1") + c("Long.PKX2") * dfz) * std::exp(c("Long.PKX3") * dfz);
        const double C = c("Long.PCX1"), B = K / (C * D + 1e-6);
        const double kx = kappa + c("Long.PHX1") + c("Long.PHX2") * dfz;
        const double E = std::min(1.0, (c("Long.PEX1") + c("Long.PEX2") * dfz) *
                                           (1 - c("Long.PEX4") * (kx >= 0 ? 1 : -1)));
        const double SV = Fz * (c("Long.PVX1") + c("Long.PVX2") * dfz);
        return D * std::sin(C * std::atan(B * kx - E * (B * kx - std::atan(B * kx)))) + SV;
    }
    // Peak longitudinal friction coefficient at load Fz.
    double muPeak(double Fz) const
    {
        const double Fz0 = c("Vertical.FNOMIN");
        return c("Long.PDX1") + c("Long.PDX2") * (Fz - Fz0) / Fz0;
    }
    tInfo *tire = nullptr;
};

// From 10 m/s a full pedal (100 bar: 2409 Nm on each front and 690 Nm on each rear wheel)
// locks all four wheels. From the cycle all four stand still the whole car's deceleration (its
// centre of mass, wheels included) is the sum of the four tires' sliding forces Fx(-1, Fz) at
// their loads and the drag over its mass, within 5 % in every cycle down to 0.1 m/s (mu g of a
// tire at the slip -1, its peak friction lying some 30 % higher, where a slip that leaves -1
// on the last decimetres would take the car). It comes to rest and stands: once its body has
// settled (4 s after the stop) its tires move by less than 0.05 mm in 2 s, never faster than
// 0.1 mm/s, and carry no force worth the name (the road is flat).
TEST_F(CarLockedStopTest, DeceleratesAtTheSlidingFrictionToRestAndStands)
{
    tire = InfoNew();
    ASSERT_TRUE(readExampleTire(tire));
    ASSERT_TRUE(readExampleCarOnItsTires());
    ASSERT_EQ(start(10.0), 0) << firstReport();
    const double m = car.GenBdy1.mass;
    Brake.Pedal = 1.0;
    double vLocked = -1, worst = 0, vWorst = 0, aSlideLow = 0, aPeakLow = 0, tStop = -1;
    while (tStop < 0 && SimCore.Time < 3) {
        ASSERT_TRUE(run(1));
        const double v = car.GenBdy1Mot.v_0[0];
        bool locked = true;
        double slide = -car.Aero.Frc_1[0], peak = slide;
        for (int i = 0; i < 4; i++) {
            locked = locked && std::fabs(car.SuspMod[i].Rotv) < 1e-6;
            const double Fz = Car.Wheel[i].Fz;
            slide += -fx(-1, Fz);
            peak += muPeak(Fz) * Fz;
        }
        if (vLocked < 0 && locked) vLocked = v;
        if (vLocked > 0 && v >= 0.1) {
            ASSERT_TRUE(locked) << "the wheels stay locked, at " << v << " m/s";
            const double a = -car.GenBdy1Mot.a_0[0], aSlide = slide / m;
            const double dev = std::fabs(a - aSlide) / aSlide;
            if (dev > worst) worst = dev, vWorst = v;
            aSlideLow = aSlide;
            aPeakLow = peak / m;
        }
        if (v < 0.001) tStop = SimCore.Time;
    }
    ASSERT_GT(vLocked, 5.0) << "the wheels locked early";
    ASSERT_GT(tStop, 0) << "it stopped";
    RecordProperty("LockedStop", "locked from " + std::to_string(vLocked) +
                                     " m/s; deceleration off the sliding friction by at most " +
                                     std::to_string(100 * worst) + " % (at " +
                                     std::to_string(vWorst) + " m/s); sliding " +
                                     std::to_string(aSlideLow) + " m/s^2, peak " +
                                     std::to_string(aPeakLow) + " m/s^2 at 0.1 m/s");
    EXPECT_GT(aPeakLow, 1.2 * aSlideLow) << "the peak lies well above sliding";
    EXPECT_LT(worst, 0.05) << "at " << vWorst << " m/s";

    // The body rocks back on its suspension after the stop, on the tires' standstill springs;
    // 4 s later it has settled, and over the next 2 s the tires stand.
    while (SimCore.Time < tStop + 4) ASSERT_TRUE(run(1));
    double cp4[4], vMax = 0, fMax = 0;
    for (int i = 0; i < 4; i++) cp4[i] = car.SuspMod[i].Tire[0]->IF.CP_0[0];
    while (SimCore.Time < tStop + 6) {
        ASSERT_TRUE(run(1));
        for (int i = 0; i < 4; i++) {
            const tTireIF &f = car.SuspMod[i].Tire[0]->IF;
            vMax = std::max(vMax, std::fabs(f.P_v0_W[0]));
            fMax = std::max(fMax, std::fabs(f.Frc_W[0]));
        }
    }
    double creep = 0;
    for (int i = 0; i < 4; i++)
        creep = std::max(creep, std::fabs(car.SuspMod[i].Tire[0]->IF.CP_0[0] - cp4[i]));
    RecordProperty("Rest", "stopped at " + std::to_string(tStop) + " s; from 4 s to 6 s after: " +
                               "contact points moved " + std::to_string(creep) +
                               " m, their speeds at most " + std::to_string(vMax) +
                               " m/s, tire forces at most " + std::to_string(fMax) + " N");
    EXPECT_LT(creep, 5e-5) << "no creep";
    EXPECT_LT(vMax, 1e-4) << "no oscillation";
    EXPECT_LT(fMax, 5.0) << "nothing pushes it";
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

} // namespace
