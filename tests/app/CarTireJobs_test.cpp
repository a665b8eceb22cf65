// The example car's tires computed on parallel tire jobs give the results of the same car with
// its tires computed inline on the main thread, bit for bit, over 10 s of steering and braking.
#include "vehicle/Car_Tire.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/tire/Tire.h"
#include "vehicle/tire/TireJob.h"

#include "tests/app/CarRun_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

class CarTireJobsTest : public CarRunFixture {
  protected:
    // 10 s of the example car from 80 km/h: a steering sine from 1 s, the brake from 6 s. Every
    // cycle's body motion and the tires' forces on the carriers, as recorded bytes.
    std::vector<unsigned char> run10s(int parallel)
    {
        std::vector<unsigned char> rec;
        VehicleControl = saved.vc; // no demand left from an earlier run
        DrivMan = saved.drivMan;
        InfoDelete(inf); // a fresh data set for every run
        inf = InfoNew();
        EXPECT_TRUE(readExampleCarOnItsTires());
        InfoSetInt(tr, "Tire.Parallelization", parallel);
        SimCore.Time = 0;
        EXPECT_EQ(start(80 / 3.6), 0) << firstReport();
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(Car_TireTab[i][0].Job != nullptr, parallel == 1) << "slot " << i;
        DrivMan.SteerBy = 1;
        for (int n = 0; n < 10000; n++) {
            const double t = n * Dt;
            VehicleControl.Steering.Ang = t < 1 ? 0 : 0.8 * std::sin(2.0 * (t - 1));
            VehicleControl.Steering.AngVel = t < 1 ? 0 : 1.6 * std::cos(2.0 * (t - 1));
            VehicleControl.Brake = std::clamp((t - 6) / 0.5, 0.0, 0.3);
            if (!run(1)) {
                ADD_FAILURE() << "cycle " << n << ": " << firstReport();
                break;
            }
            auto put = [&rec](const void *p, size_t size) {
                const auto *b = static_cast<const unsigned char *>(p);
                rec.insert(rec.end(), b, b + size);
            };
            put(car.Fr1.t_0, sizeof car.Fr1.t_0);
            put(car.Fr1.v_0, sizeof car.Fr1.v_0);
            put(car.Fr1.omega_0, sizeof car.Fr1.omega_0);
            for (int i = 0; i < 4; i++)
                put(&car.SuspMod[i].TireCont, sizeof car.SuspMod[i].TireCont);
        }
        // Everything back to program start, as for a new process.
        Vhcl_Delete(0);
        Vhcl_Cleanup();
        Model_Cleanup();
        Model_Init();
        Vhcl_Register();
        Vhcl_Init();
        return rec;
    }
};

TEST_F(CarTireJobsTest, ParallelAndInlineTiresGiveTheSameRunBitForBit)
{
    const std::vector<unsigned char> inlineRun = run10s(0);
    const std::vector<unsigned char> parallelRun = run10s(1);
    ASSERT_EQ(inlineRun.size(), parallelRun.size());
    ASSERT_FALSE(inlineRun.empty());
    const auto diff = std::mismatch(inlineRun.begin(), inlineRun.end(), parallelRun.begin());
    EXPECT_TRUE(diff.first == inlineRun.end())
        << "first difference at byte " << (diff.first - inlineRun.begin());
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

} // namespace
