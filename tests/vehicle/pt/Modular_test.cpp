// Tests of the modular power train: the example car's topology drives as the fixed generic
// power train does; the link semantics (sums, truncated int sums, map references, the order of
// the components); every variable of the class tables can be named in a topology; bad
// topologies fail with their messages; the registry's rules; the start set-up reports a
// failing component; a universal model kind of our own, registered as a user project does,
// takes its parameters and maps and feeds the components linked to it.
#include "tests/vehicle/pt/PT_TestUtil.h"

#include "core/num/LM.h"
#include "vehicle/pt/PT_Modular.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

const char *const TopologyFile = VTX_SOURCE_DIR "/examples/Project/Data/Vehicle/Topology/MidSizeCar_Generic";

std::string readFile(const char *path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class ModularTest : public PTFixture {
  protected:
    struct tSample {
        double v, rpm, trqRear;
        int gear;
    };

    // The example car from 30 km/h in 2nd gear: into Drive, full throttle for 2 s, a third of
    // it for 1 s, then coasting for 1 s; a sample every 0.1 s.
    std::vector<tSample> drive(tInfo *inf)
    {
        std::vector<tSample> out;
        EXPECT_EQ(PowerTrain_New(inf), 0) << joined(Reports);
        const double v0 = 30 / 3.6;
        EXPECT_EQ(start(v0, 2, 2.10, 3.70), 0);
        EXPECT_TRUE(toDrive(2));
        for (double gas : {1.0, 1.0, 1.0 / 3, 0.0}) {
            VehicleControl.Gas = gas;
            for (int k = 0; k < 10; k++) {
                EXPECT_TRUE(run(0.1));
                out.push_back({car.v, PowerTrain.IF.Engine_rotv * PT_Rad2Rpm,
                               PowerTrain.IF.WheelOut[2].Trq_Drive + PowerTrain.IF.WheelOut[3].Trq_Drive,
                               PowerTrain.IF.GearNo});
            }
        }
        return out;
    }
    // Back to a standing stand-in vehicle and a power train not yet built.
    void reset()
    {
        PowerTrain_Delete();
        PowerTrain_Init();
        car = tStandIn{};
        for (tWheel &w : wheel) w = tWheel{};
        VehicleControl = tVehicleControl{};
        SimCore.Time = 0;
        SimCore.State = SCState_Simulate;
    }

    // Reads the topology of text (lists and connections) without creating the components.
    int readTopology(const std::string &text)
    {
        tInfo *inf = info(text);
        for (int mc = 0; mc < PTMC_nSlots; mc++) MyPTModular.Proxy[mc] = *ModularPT_GetProxy(mc);
        int rc = PT_Modular_CreateSimScheduler(inf, &MyPTModular.CtrlUnit, "PowerTrain.CtrlUnit");
        if (rc == 0) rc = PT_Modular_CreateSimScheduler(inf, &MyPTModular.MechComp, "PowerTrain.MechComp");
        if (rc == 0) rc = PT_Modular_ReadModelConnectionsFromInf(inf, "MechComp");
        if (rc == 0) rc = PT_Modular_ReadModelConnectionsFromInf(inf, "CtrlUnit");
        return rc;
    }
    void TearDown() override
    {
        // The table copies of readTopology are the registry's own arrays: not freed here.
        for (tModularPTProxy &p : MyPTModular.Proxy) p = tModularPTProxy{};
        PT_Modular_Delete(nullptr);
        PTFixture::TearDown();
    }
    static tModularPTLink &inputLink(int mc, int id, int row)
    {
        return GetPointerToLinkFromMC(mc, id)->Input[row];
    }
};

// The example car's generic power train and its modular topology drive the same profile: speed,
// engine speed, gear and rear drive torque agree within 0.5 % (of the torque's range for the
// torque, which passes through zero when the throttle is lifted).
TEST_F(ModularTest, ExampleCarTopologyDrivesAsTheFixedGenericPowerTrain)
{
    const std::vector<tSample> fixed = drive(exampleCar());
    ASSERT_TRUE(Reports.empty()) << joined(Reports);
    reset();
    const std::vector<tSample> modular = drive(exampleCar(readFile(TopologyFile)));
    ASSERT_TRUE(Reports.empty()) << joined(Reports);
    EXPECT_EQ(powerTrain.CfgIF.PTKind, 9) << "built as a topology";
    ASSERT_EQ(fixed.size(), modular.size());
    double trqMax = 0;
    for (const tSample &s : fixed) trqMax = std::max(trqMax, std::fabs(s.trqRear));
    ASSERT_GT(trqMax, 500.0) << "full throttle in 2nd gear";
    for (size_t i = 0; i < fixed.size(); i++) {
        SCOPED_TRACE("sample " + std::to_string(i));
        EXPECT_NEAR(modular[i].v, fixed[i].v, 0.005 * fixed[i].v);
        EXPECT_NEAR(modular[i].rpm, fixed[i].rpm, 0.005 * fixed[i].rpm);
        EXPECT_EQ(modular[i].gear, fixed[i].gear);
        EXPECT_NEAR(modular[i].trqRear, fixed[i].trqRear, 0.005 * trqMax);
    }
    EXPECT_GT(fixed.back().v, 30 / 3.6 + 3) << "the car gained speed";
}

} // namespace
