// Tests of the power-train front end: the kind "Dummy" (owns nothing, leaves the wheels to the
// car and passes the brake torques on), the fallback to it when no power train can be built,
// the sub-step count from the rate, the default top speed, the old driveline names, the
// wheel-inertia check and the power-flow record's life.
#include "tests/vehicle/pt/HybridDrive_TestUtil.h"
#include "tests/vehicle/pt/PT_TestUtil.h"
#include "core/dict/DataDict.h"
#include "vehicle/pt/arch/PT_Hybrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using PowerTrainTest = PTFixture;

TEST_F(PowerTrainTest, DummyKindOwnsNothingAndLeavesTheWheelsToTheCar)
{
    const tModelClassDesc *d = Model_Lookup(ModelClass_PowerTrain, "Dummy 1");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->PT_ParamsChanged, ParamsChanged_IgnoreCheck);
    auto fnew = Model_OpAs<void *(tInfo *, tPowerTrainCfgIF *, const char *)>(d->New);
    void *h = fnew(nullptr, nullptr, "PowerTrain.Kind");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(fnew(nullptr, nullptr, "PowerTrain.Kind"), h) << "one object serves every vehicle";
    EXPECT_EQ(Model_OpAs<int(void *, tPowerTrainIF *, double)>(d->Calc)(h, nullptr, Dt), 0);
    EXPECT_EQ(PowerTrain_Register(), 0) << "registering the same kind again is no conflict";

    ASSERT_EQ(PowerTrain_New(info("PowerTrain.Kind = Dummy\n")), 0);
    EXPECT_EQ(PowerTrain_DrivesWheels(), 0);
    wheel[0].Trq_Brake = 100;
    wheel[2].Trq_BrakeReg_trg = 50;
    wheel[1].rotv = 7;
    ASSERT_EQ(PowerTrain_Calc(Dt), 0);
    EXPECT_EQ(wheel[0].Trq_B2WC, 100.0) << "the car applies it as friction";
    EXPECT_EQ(wheel[1].Trq_B2WC, 0.0);
    EXPECT_EQ(wheel[2].Trq_BrakeReg, 0.0) << "no electric drive answers the regeneration";
    EXPECT_EQ(wheel[1].rotv, 7.0) << "the car spins the wheels itself";
    EXPECT_EQ(PowerTrain_Delete(), 0);
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

// A wheel the vehicle links without a brake or a friction output is skipped, the others fed;
// links the vehicle makes anew before the next build are the ones that build's cycles use.
TEST_F(PowerTrainTest, AbsentLinksAreSkippedAndNewLinksServeTheNextBuild)
{
    PowerTrain_Vehicle.Wheel[1].Trq_Brake = nullptr;
    PowerTrain_Vehicle.Wheel[1].Trq_B2WC = nullptr;
    ASSERT_EQ(PowerTrain_New(info("PowerTrain.Kind = Dummy\n")), 0);
    wheel[0].Trq_Brake = 100;
    wheel[1].Trq_Brake = 60;
    wheel[1].Trq_B2WC = -1;
    ASSERT_EQ(PowerTrain_Calc(Dt), 0);
    EXPECT_EQ(wheel[0].Trq_B2WC, 100.0);
    EXPECT_EQ(wheel[1].Trq_B2WC, -1.0) << "an absent link is neither read nor written";
    EXPECT_EQ(PowerTrain.IF.WheelIn[1].Trq_Brake, 0.0);
    PowerTrain_Delete();

    link();
    ASSERT_EQ(PowerTrain_New(info("PowerTrain.Kind = Dummy\n")), 0);
    wheel[1].Trq_Brake = 60;
    ASSERT_EQ(PowerTrain_Calc(Dt), 0);
    EXPECT_EQ(wheel[1].Trq_B2WC, 60.0) << "the new link is used";
    EXPECT_EQ(PowerTrain.IF.WheelIn[1].Trq_Brake, 60.0);
    PowerTrain_Delete();
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

// A power train that cannot be built leaves the "Dummy" kind in place: the test run goes on
// with wheels the car spins, the failure named.
TEST_F(PowerTrainTest, UnbuildablePowerTrainFallsBackToTheDummy)
{
    const struct {
        const char *text, *report;
    } cases[] = {
        {"PowerTrain.Kind = Warp 1\n", "PowerTrain: Unknown kind 'Warp', version 1"},
        {"PowerTrain.Kind = Generic\n", "Missing parameter 'PowerTrain.DL.Kind'"}, // no driveline
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PowerTrain_New(info(c.text)), -1);
        const std::vector<std::string> r = takeReports();
        EXPECT_TRUE(anyReportHas(r, c.report)) << joined(r);
        EXPECT_EQ(PowerTrain_DrivesWheels(), 0);
        EXPECT_EQ(PowerTrain_Calc(Dt), 0);
        PowerTrain_Delete();
    }
}

// The sub-step count is the cycle time times the rate in kHz, rounded up; a missing rate or
// one below 1 kHz gives 5 kHz.
TEST_F(PowerTrainTest, SubStepsFollowTheRateRoundedUp)
{
    const struct {
        const char *keys;
        double dt;
        int nOS;
    } cases[] = {
        {"", 0.001, 5},
        {"PowerTrain.OSRate = 10\n", 0.001, 10},
        {"PowerTrain.OSRate = 0\n", 0.001, 5},
        {"PowerTrain.DL.OSRate = 8\n", 0.001, 8},
        {"PowerTrain.OSRate = 3\nPowerTrain.DL.OSRate = 8\n", 0.001, 3},
        {"PowerTrain.OSRate = 5\n", 0.0005, 3}, // 2.5 sub-steps: 3
        {"PowerTrain.OSRate = 20\n", 0.002, 40},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        SimCore.DeltaT = c.dt;
        ASSERT_EQ(PowerTrain_New(info(std::string("PowerTrain.Kind = Dummy\n") + c.keys)), 0);
        EXPECT_EQ(PowerTrain.nOS, c.nOS);
        PowerTrain_Delete();
    }
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

// A kind that names no top speed leaves 260 km/h for a car, 150 km/h for a vehicle of 3.5 t or
// more or with more than two axles.
TEST_F(PowerTrainTest, TopSpeedDefaultsByVehicleClass)
{
    const struct {
        double mass;
        int extraAxles;
        double vMax;
    } cases[] = {{1500, 0, 260 / 3.6}, {3500, 0, 150 / 3.6}, {1500, 1, 150 / 3.6}};
    for (const auto &c : cases) {
        static double mass;
        static int axles;
        mass = c.mass;
        axles = c.extraAxles;
        PowerTrain_Vehicle.TotalMass = []() { return mass; };
        PowerTrain_Vehicle.nAxle = []() { return axles; };
        ASSERT_EQ(PowerTrain_New(info("PowerTrain.Kind = Dummy\n")), 0);
        EXPECT_NEAR(CfgOut.Velocity_max, c.vMax, 1e-9) << c.mass << " kg, " << c.extraAxles;
        PowerTrain_Delete();
    }
}

// A data set that names a driveline kind as its power train is read as the generic power
// train with that driveline.
TEST_F(PowerTrainTest, OldDrivelineNameBuildsTheGenericPowerTrain)
{
    tInfo *inf = exampleCar("PowerTrain.Kind = GenRear\n");
    InfoDelKey(inf, "PowerTrain.DL.Kind");
    ASSERT_EQ(PowerTrain_New(inf), 0) << joined(Reports);
    EXPECT_STREQ(iGetStrOpt(inf, "PowerTrain.Kind", ""), "Generic 0");
    EXPECT_STREQ(iGetStrOpt(inf, "PowerTrain.DL.Kind", ""), "GenRear 0");
    EXPECT_EQ(PowerTrain_DrivesWheels(), 1);
    EXPECT_EQ(powerTrain.DriveLine.CfgIF.DriveSourcePos[0], DSP_Rear);
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

// A wheel without spin inertia would divide by zero in the driveline: reported, and the wheel
// gets 0.7 kgm^2.
TEST_F(PowerTrainTest, WheelWithoutInertiaIsReportedAndGetsADefault)
{
    PowerTrain_Vehicle.CfgIn = [](tPowerTrainCfgIF *cfg) {
        cfg->nWheels = 4;
        for (int i = 0; i < 4; i++) cfg->Iyy[i] = i == 2 ? 0.0 : 1.0;
        cfg->WheelRadius = R;
    };
    ASSERT_EQ(PowerTrain_New(info("PowerTrain.Kind = Dummy\n")), 0);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_EQ(Reports[0], std::to_string(EC_Init) +
                              ": Wheel 2 inertia Iyy isn't allowed to be zero or negative");
    EXPECT_EQ(powerTrain.CfgIF.Iyy[2], 0.7);
    EXPECT_EQ(powerTrain.CfgIF.Iyy[1], 1.0);
    takeReports();
    PowerTrain_Delete();

    // With the vehicle data set the message names the wheel's key in it, and its value.
    tInfo *vhcl = InfoNew();
    InfoSetStr(vhcl, "Wheel.rl.I", "0.48 0 0.48");
    SimCore.VhclInf = vhcl;
    ASSERT_EQ(PowerTrain_New(info("PowerTrain.Kind = Dummy\n")), 0);
    SimCore.VhclInf = nullptr;
    EXPECT_EQ(takeReports(), std::vector<std::string>{std::to_string(EC_Init) +
                                                      ": Wheel 2 inertia Iyy isn't allowed to be "
                                                      "zero or negative ('0.48 0 0.48'), key "
                                                      "'Wheel.rl.I', file ''"});
    InfoDelete(vhcl);
}

// The power-flow terms start at zero with the front end and are zero again after its clean-up.
TEST_F(PowerTrainTest, PowerFlowTermsStartAndEndAtZero)
{
    for (int (*reset)(void) : {PowerTrain_Init, PowerTrain_Cleanup}) {
        PowerDelta.Tire[11].Total = 5;
        PowerDelta.TireTwin[7].LongSlip = -3;
        PowerDelta.Aero.Drag = 1200;
        PowerDelta.PT.Clutch[3] = 4;
        PowerLoss.Total = 9;
        EXPECT_EQ(reset(), 0);
        EXPECT_EQ(PowerDelta.Tire[11].Total, 0.0);
        EXPECT_EQ(PowerDelta.TireTwin[7].LongSlip, 0.0);
        EXPECT_EQ(PowerDelta.Aero.Drag, 0.0);
        EXPECT_EQ(PowerDelta.PT.Clutch[3], 0.0);
        EXPECT_EQ(PowerLoss.Total, 0.0);
    }
}

// Links copy each source to its destination right before the owning component's step: eight
// bytes for a double, four for an int, nothing for a format that is not supported (reported
// when the link is made); the list grows as links come. An add/sub block sums its added inputs
// less its subtracted ones and takes at most eight of each.
TEST_F(PowerTrainTest, LinksCopyTheirSourcesAndBlocksSumThem)
{
    tPTLinkList list{};
    double dsrc[5] = {1.5, -2, 3e9, 0.25, 7}, ddst[5] = {};
    int isrc = 42, idst = 0;
    short ssrc = 9, sdst = 0;
    for (int k = 0; k < 5; k++) AddLinkEntry(&list, &ddst[k], "dst", &dsrc[k], "src", PTLinkFmt_Double);
    AddLinkEntry(&list, &idst, "GearNo", &isrc, "TCU.GearNo", PTLinkFmt_Int);
    AddLinkEntry(&list, &sdst, "short", &ssrc, "short", 3);
    EXPECT_EQ(list.Count, 7);
    EXPECT_EQ(list.Capacity, 8) << "2, doubled when full";
    EXPECT_STREQ(list.Links[5].SrcName, "TCU.GearNo");
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_EQ(Reports[0], std::to_string(EC_Init) + ": Unsupported DDict format");
    takeReports();
    SetInputViaLinks(&list);
    for (int k = 0; k < 5; k++) EXPECT_EQ(ddst[k], dsrc[k]);
    EXPECT_EQ(idst, 42);
    EXPECT_EQ(sdst, 0) << "never copied";
    dsrc[2] = -1;
    SetInputViaLinks(&list);
    EXPECT_EQ(ddst[2], -1.0) << "copied again in each step";
    Delete_Links(&list);
    EXPECT_EQ(list.Count, 0);
    EXPECT_EQ(list.Links, nullptr);
    SetInputViaLinks(nullptr);
    EXPECT_EQ(takeReports(), std::vector<std::string>{std::to_string(EC_Sim) + ": No powertrain link"});

    tPTAddSubBlock &b = powerTrain.AddSub[0];
    const double a1 = 100, a2 = 30, s1 = 45;
    const double *add[2] = {&a1, &a2}, *sub[1] = {&s1};
    ASSERT_EQ(SetupAddSubBlock(&b, add, 2, sub, 1), 0);
    SetInputViaLinks(&b.Links);
    AddSubBlock_Calc(Dt, 0);
    EXPECT_EQ(b.Trq_out, 85.0);
    AddSubBlock_Delete(0);
    const double *nine[9] = {&a1, &a1, &a1, &a1, &a1, &a1, &a1, &a1, &a1};
    tPTAddSubBlock big{};
    EXPECT_EQ(SetupAddSubBlock(&big, nine, 9, sub, 1), -1);
    EXPECT_EQ(big.Links.Count, 0);
    EXPECT_EQ(takeReports().size(), 1u);
}

// A link left to a cycle's first sub-step is copied there and in no later sub-step, the others
// in every one, each value as the full copy gives it. It is left so only where the order of the
// copies cannot matter: a link that writes its source, writes its destination or reads its
// destination keeps it in every sub-step; a link added later joins the every-sub-step ones, or
// takes them all back when it touches one left to the first. Lists copied from their records
// leave none.
TEST_F(PowerTrainTest, LinksLeftToTheFirstSubStepAreCopiedThereAlone)
{
    struct tCase {
        const char *what;
        int touch;       // 0: no other link, 1: another writes the source, 2: writes the
                         // destination, 3: reads it, 4: a link added after, apart, 5: one added
                         // after that reads the destination
        bool records;
        bool once;       // taken for the first sub-step
    };
    const tCase cases[] = {
        {"alone", 0, false, true},           {"source written by another", 1, false, false},
        {"destination written by another", 2, false, false},
        {"destination read by another", 3, false, false},
        {"apart link added after", 4, false, true},
        {"link added after reads it", 5, false, true},
        {"records", 0, true, false},
    };
    for (const tCase &c : cases) {
        SCOPED_TRACE(c.what);
        tPTLinkList list{};
        double src[4] = {1, 2, 3, 4}, dst[4] = {}, x = 10, y = 0;
        int isrc = 7, idst = 0;
        AddLinkEntry(&list, &dst[0], "d0", &src[0], "s0", PTLinkFmt_Double);
        if (c.touch == 1) AddLinkEntry(&list, &src[1], "s1", &x, "x", PTLinkFmt_Double);
        if (c.touch == 2) AddLinkEntry(&list, &dst[1], "d1", &x, "x", PTLinkFmt_Double);
        if (c.touch == 3) AddLinkEntry(&list, &y, "y", &dst[1], "d1", PTLinkFmt_Double);
        AddLinkEntry(&list, &dst[1], "d1", &src[1], "s1", PTLinkFmt_Double);
        AddLinkEntry(&list, &idst, "i", &isrc, "is", PTLinkFmt_Int);
        AddLinkEntry(&list, &dst[2], "d2", &src[2], "s2", PTLinkFmt_Double);
        if (c.records) pt_LinksToRecords(&list);
        EXPECT_EQ(pt_LinkOncePerCycle(&list, &dst[1], &src[1]), c.once ? 1 : 0) << "taken";
        EXPECT_EQ(pt_LinkOncePerCycle(&list, &dst[3], &src[3]), 0) << "no such link";
        EXPECT_EQ(pt_LinkOncePerCycle(&list, &dst[2], &src[0]), 0) << "destination and source apart";
        if (c.touch == 4) AddLinkEntry(&list, &dst[3], "d3", &src[3], "s3", PTLinkFmt_Double);
        if (c.touch == 5) AddLinkEntry(&list, &y, "y", &dst[1], "d1", PTLinkFmt_Double);
        const bool once = c.once && c.touch != 5;
        // What each link's value is after sub-steps 0, 1, 2 of a cycle whose sources move
        // between the sub-steps, against the full copy.
        for (int i = 0; i < 3; i++) {
            for (double &v : src) v += 1;
            x += 1;
            isrc += 1;
            const double d1 = dst[1], full1 = src[1];
            SetInputViaLinksOfSubStep(&list, i);
            EXPECT_EQ(dst[0], src[0]) << "sub-step " << i;
            EXPECT_EQ(dst[2], src[2]) << "sub-step " << i;
            EXPECT_EQ(idst, isrc) << "sub-step " << i;
            switch (c.touch) {
            case 1: EXPECT_EQ(src[1], x) << "written before read, as the list has it"; break;
            case 2: EXPECT_EQ(dst[1], src[1]) << "the later link of the two wins"; break;
            case 3: EXPECT_EQ(y, d1) << "read before written, as the list has it"; break;
            case 4: EXPECT_EQ(dst[3], src[3]) << "the link added after, in every sub-step"; break;
            case 5: EXPECT_EQ(y, dst[1]) << "read after written, as the list has it"; break;
            default: break;
            }
            if (c.touch == 1 || c.touch == 2) continue;
            EXPECT_EQ(dst[1], i == 0 || !once ? full1 : d1) << "sub-step " << i;
        }
        SetInputViaLinksOfSubStep(&list, 0);
        EXPECT_EQ(dst[1], src[1]) << "the next cycle's first sub-step";
        Delete_Links(&list);
        EXPECT_EQ(list.nStepDbl + list.nStepInt, 0);
    }
    SetInputViaLinksOfSubStep(nullptr, 1);
    EXPECT_EQ(takeReports(), std::vector<std::string>{std::to_string(EC_Sim) + ": No powertrain link"});
}

// The fixed kinds' link lists, copied before each component's step. Each example hybrid drives
// 8 s of the profile (off from rest, up to speed), and a link added to a list after its set-up
// is copied beside the set-up's links.
class LinkCopyTest : public HybridTest {
  protected:
    void restart()
    {
        TearDown();
        infos.clear();
        SetUp();
        car = tStandIn{};
        car.Cw = 0.4;
    }
    // The P2 example made a parallel hybrid of the type ("P1", "P3"; P1's control asks for the
    // ISG on the traction battery and a closed clutch 0), started and its key turned to drive.
    void startParallel(const char *type)
    {
        restart();
        std::string keys = std::string("PowerTrain.ParallelType = ") + type + "\nPowerTrain.Control.Kind = Parallel_" +
                           type + "\n";
        if (type[1] == '1') keys += "PowerTrain.MotorISG.VoltageLevel = HV1\nPowerTrain.Clutch.0.Kind = Closed\n";
        ASSERT_EQ(PowerTrain_New(dataSet("MidSizeCarP2", keys)), 0) << joined(Reports);
        takeReports(); // the example's ISG turns slower than the engine can: warned at creation
        ASSERT_EQ(start(0, 0, 0, 3.7), 0);
        ASSERT_TRUE(keyToDrive()) << joined(Reports);
    }
};

TEST_F(LinkCopyTest, HybridsDriveOffAndCopyALinkAddedLater)
{
    for (const char *name :
         {"MidSizeCarP2", "MidSizeCarSerial", "MidSizeCarPowerSplit", "MidSizeCarAxleSplit", "MidSizeCarMicro"}) {
        SCOPED_TRACE(name);
        restart();
        ASSERT_EQ(PowerTrain_New(dataSet(name)), 0) << joined(Reports);
        ASSERT_EQ(start(0, 0, 0, 3.7), 0);
        ASSERT_TRUE(keyToDrive()) << joined(Reports);
        for (int i = 0; i < 8000; i++) {
            speedControl(i * Dt);
            ASSERT_TRUE(brakedCycle());
        }
        EXPECT_GT(car.v, 10) << "the car drove off";
        EXPECT_TRUE(Reports.empty()) << joined(Reports);
        tPTLinkList &l = powerTrain.Engine.K.Links;
        double src = 2.5, dst = 0;
        AddLinkEntry(&l, &dst, "extra", &src, "extra", PTLinkFmt_Double);
        PowerTrain.EngineCU.Load = 0.375;
        SetInputViaLinks(&l);
        EXPECT_EQ(dst, 2.5);
        EXPECT_EQ(PowerTrain.Engine.Load, 0.375) << "the set-up's links still copied";
    }
}

// Every link list of the power train, as its kind set them up.
std::vector<tPTLinkList *> allLinkLists()
{
    std::vector<tPTLinkList *> l = {&powerTrain.Engine.K.Links, &powerTrain.DriveLine.K.Links,
                                    &powerTrain.ISG.Links, &powerTrain.ISGInverter.Links};
    for (int k = 0; k < PT_nCompMax; k++)
        for (tPTLinkList *x : {&powerTrain.Motor[k].Links, &powerTrain.Clutch[k].K.Links,
                               &powerTrain.GearBox[k].K.Links, &powerTrain.Inverter[k].Links,
                               &powerTrain.FreeEnd[k].Links})
            l.push_back(x);
    for (tPTAddSubBlock &b : powerTrain.AddSub) l.push_back(&b.Links);
    return l;
}

// The flat lists the links are resolved into give, bit for bit, every quantity of the power
// train that copying the link records in every sub-step gives (compared every fourth cycle),
// over 24 s of the drive profile with each example power train: off from rest, up to speed,
// cruising and braking; with the links a kind leaves to a cycle's first sub-step.
TEST_F(LinkCopyTest, FlatListsGiveWhatTheRecordsGiveOverAWholeRun)
{
    for (const char *name : {"MidSizeCarAT", "MidSizeCarDCT", "MidSizeCarBEV",
                             "MidSizeCarP2", "MidSizeCarSerial", "MidSizeCarPowerSplit",
                             "MidSizeCarAxleSplit", "MidSizeCarMicro"}) {
        SCOPED_TRACE(name);
        std::vector<uint64_t> runs[2];
        for (int records = 0; records < 2; records++) {
            restart();
            ASSERT_EQ(PowerTrain_New(dataSet(name)), 0) << joined(Reports);
            int flat = 0, once = 0;
            for (tPTLinkList *l : allLinkLists()) {
                flat += l->nDbl + l->nInt;
                once += l->nDbl - l->nStepDbl + l->nInt - l->nStepInt;
                if (records) pt_LinksToRecords(l);
            }
            if (!records) {
                EXPECT_GT(flat, 10) << "links resolved into their flat lists";
                // The links a kind leaves to the first sub-step: the generic kind the rotations
                // it sets itself (two of the gear box, two of the ISG) and the five voltages of
                // the ISG's inverter, which has no kind; the battery-electric kind two rotations
                // of each of its two boxes and motors; the hybrids two of the ISG, of each
                // motor on a box's input and of each box's output (P2: one motor and one box;
                // the serial kind's one motor and its box; the axle split's motor on box 1 and
                // two boxes); none of the power split, which sets its motor's rotation from the
                // driveline before the driveline's step. An inverter without a kind (the ISG's
                // of the generic cars and of P2) reads 3 of its 14 inputs (the load, the
                // machine's electric power, the battery voltage that the machine's links read):
                // the other 11 too.
                const std::map<std::string, int> expected = {
                    {"MidSizeCarAT", 9 + 11},   {"MidSizeCarDCT", 9 + 11},    {"MidSizeCarMicro", 9 + 11},
                    {"MidSizeCarBEV", 8},       {"MidSizeCarP2", 6 + 11},     {"MidSizeCarSerial", 6},
                    {"MidSizeCarAxleSplit", 8}, {"MidSizeCarPowerSplit", 0}};
                EXPECT_EQ(once, expected.at(name));
            }
            ASSERT_EQ(start(0, 0, 0, 3.7), 0);
            ASSERT_TRUE(keyToDrive()) << joined(Reports);
            for (int i = 0; i < 24000; i++) {
                speedControl(i * Dt);
                ASSERT_TRUE(brakedCycle());
                if (i % 4 != 0) continue;
                uint64_t h = 1469598103934665603ULL;
                for (int q = 0, n = DDictGetCount(); q < n; q++) {
                    const tDDictEntry *e = DDictGetEntryByIndex(q);
                    const double v = e->GetFunc(e->Var);
                    uint64_t b;
                    std::memcpy(&b, &v, sizeof b);
                    h = (h ^ b) * 1099511628211ULL;
                }
                runs[records].push_back(h);
            }
            EXPECT_GT(car.x, 100) << "the car drove";
        }
        ASSERT_EQ(runs[0].size(), runs[1].size());
        for (size_t i = 0; i < runs[0].size(); i++) ASSERT_EQ(runs[0][i], runs[1][i]) << "cycle " << i;
    }
}

// The P1 and P3 cars (kinds the test above leaves out) drive off under their links: the ISG
// turns with clutch 0's input (P1) or the gear box's (P3) after every cycle, and P3's driveline
// input is its torque block's sum.
TEST_F(LinkCopyTest, P1AndP3DriveOffUnderTheirLinks)
{
    for (const char *type : {"P1", "P3"}) {
        SCOPED_TRACE(type);
        const bool p3 = type[1] == '3';
        ASSERT_NO_FATAL_FAILURE(startParallel(type));
        for (int i = 0; i < 4000; i++) {
            speedControl(i * Dt);
            ASSERT_TRUE(brakedCycle());
            const double w = p3 ? PowerTrain.GearBox.IF[0].rotv_in : PowerTrain.Clutch[0].rotv_in;
            ASSERT_EQ(PowerTrain.ISG.rotv, w) << "cycle " << i;
            if (p3) {
                ASSERT_EQ(PowerTrain.DriveLine.DriveIn[0].Trq_in, powerTrain.AddSub[0].Trq_out) << "cycle " << i;
            }
        }
        EXPECT_GT(car.v, 5) << "the car drove off";
    }
}

// A machine takes its inverter's voltages through its list: where the inverter has the kind
// "Mapping" (which sets them to PT_NotSet in every step) or none (0, never set). Driving off
// and up to speed the machines show their inverters' voltages, their supply voltage follows
// the battery's (which sags under the drive's current), and with a link added at run time the
// list still copies the voltages. The wheels' outputs, given once after the cycle's last
// sub-step, are the driveline's and roll with the car.
TEST_F(LinkCopyTest, MachinesTakeTheirInvertersVoltages)
{
    struct tCase {
        const char *name;
        int nMotor;
        double isgVolt; // the ISG inverter's constant voltages: no kind 0, "Mapping" PT_NotSet
    };
    for (const tCase &c : {tCase{"MidSizeCarP2", 1, 0.0}, tCase{"MidSizeCarSerial", 1, PT_NotSet}}) {
        SCOPED_TRACE(c.name);
        restart();
        ASSERT_EQ(PowerTrain_New(dataSet(c.name)), 0) << joined(Reports);
        auto voltagesAre = [](int idx, double u) {
            const tPTMotorIF &m = *pt_MotorIF(idx);
            for (double x : {m.Voltage_d, m.Voltage_q, m.Voltage_u, m.Voltage_v, m.Voltage_w}) EXPECT_EQ(x, u);
        };
        ASSERT_EQ(start(0, 0, 0, 3.7), 0);
        ASSERT_TRUE(keyToDrive()) << joined(Reports);
        const double volt0 = PowerTrain.Motor[0].VoltBatt;
        double voltMin = volt0;
        for (int i = 0; i < 6000; i++) {
            speedControl(i * Dt);
            ASSERT_TRUE(brakedCycle());
            voltMin = std::min(voltMin, PowerTrain.Motor[0].VoltBatt);
            EXPECT_EQ(PowerTrain.Motor[0].VoltBatt, PowerTrain.Inverter[0].Volt_Batt);
        }
        ASSERT_GT(car.v, 10) << "the car drove off";
        EXPECT_GT(volt0, 100) << "the traction battery's voltage";
        EXPECT_LT(voltMin, volt0 - 1) << "the voltage sags under the drive's current";
        voltagesAre(-1, c.isgVolt);
        voltagesAre(0, PT_NotSet); // "Mapping" on the traction motor
        for (int w = 0; w < 4; w++) {
            EXPECT_EQ(wheel[w].rotv, PowerTrain.DriveLine.WheelOut[w].rotv);
            EXPECT_NEAR(wheel[w].rotv * R, car.v, 0.05 * car.v);
        }
        // A link of its own: the list copies every link as before.
        tPTLinkList &l = powerTrain.Motor[0].Links;
        double src = 1.25, dst = 0;
        AddLinkEntry(&l, &dst, "extra", &src, "extra", PTLinkFmt_Double);
        PowerTrain.Motor[0].Voltage_d = 7;
        speedControl(6000 * Dt);
        ASSERT_TRUE(brakedCycle());
        EXPECT_EQ(dst, 1.25);
        voltagesAre(0, PT_NotSet);
    }
}

// An inverter takes every input through its list before its step, with or without a kind:
// the load (0.25), its element's voltage (350 V) where it has one, the machine's power
// (36 kW), torque (120 Nm), speed (300 rad/s) and angle (5 rad), the gate signal (9 V) and
// the current (7 A). Without an element the voltage stays as it was (-1).
TEST_F(LinkCopyTest, InverterTakesEveryInputThroughItsList)
{
    for (bool elm : {true, false})
        for (bool kind : {false, true}) {
            SCOPED_TRACE(std::string(elm ? "element" : "no element") + (kind ? ", a kind" : ", no kind"));
            tPTInverterSlot s{};
            tPTPwrElm e{0, 350};
            tPTInverterIF inv{};
            tPTMotorCUOut mcu{};
            tPTMotorIF m{};
            mcu.Load = 0.25;
            mcu.Voltage_u = 9;
            m.Trq = 120;
            m.rotv = 300;
            m.rot = 5;
            m.PwrElec = 36000;
            m.Current_d = 7;
            s.PwrElm = elm ? &e : nullptr;
            if (kind) s.Desc.Calc = Model_Op(+[](void *, tPTInverterIF *, double) { return 0; });
            SetupInverterLinks(&s, &inv, &mcu, &m, 1);
            inv.Volt_Batt = inv.Motor_Trq = inv.Motor_rotv = inv.Motor_rot = -1;
            inv.GateSignal_uvw[0] = inv.Current.d = -1;
            pt_InverterInputs(s);
            EXPECT_EQ(inv.Load_in, 0.25);
            EXPECT_EQ(inv.Volt_Batt, elm ? 350 : -1);
            EXPECT_EQ(inv.PwrElec, 36000);
            EXPECT_EQ(inv.Motor_Trq, 120);
            EXPECT_EQ(inv.Motor_rotv, 300);
            EXPECT_EQ(inv.Motor_rot, 5);
            EXPECT_EQ(inv.GateSignal_uvw[0], 9);
            EXPECT_EQ(inv.Current.d, 7);
            Delete_Links(&s.Links);
        }
}

// An add/sub block copies its inputs through its list and sums them: the sum follows every
// change of an input (100 + 30 - 45 = 85, then 10 + 30 - 45 = -5). With a link of its own the
// extra link serves too. The P3 car's driveline input is its gear box's output plus clutch
// 0's, torque and inertia, in every cycle of a drive off.
TEST_F(LinkCopyTest, AddSubBlocksSumTheirInputs)
{
    {
        tPTAddSubBlock &b = powerTrain.AddSub[0];
        double a1 = 100, a2 = 30, s1 = 45;
        const double *add[2] = {&a1, &a2}, *sub[1] = {&s1};
        ASSERT_EQ(SetupAddSubBlock(&b, add, 2, sub, 1), 0);
        AddSubBlock_Step(Dt, 0);
        EXPECT_EQ(b.Trq_out, 85.0);
        a1 = 10;
        AddSubBlock_Step(Dt, 0);
        EXPECT_EQ(b.Trq_out, -5.0);
        double src = 2.5, dst = 0;
        AddLinkEntry(&b.Links, &dst, "extra", &src, "extra", PTLinkFmt_Double);
        a2 = 20;
        AddSubBlock_Step(Dt, 0);
        EXPECT_EQ(b.Trq_out, -15.0);
        EXPECT_EQ(dst, 2.5);
        AddSubBlock_Delete(0);
    }
    ASSERT_NO_FATAL_FAILURE(startParallel("P3"));
    double largest = 0;
    for (int i = 0; i < 6000; i++) {
        speedControl(i * Dt);
        ASSERT_TRUE(brakedCycle());
        const tPTClutchIF &cl = PowerTrain.Clutch[0];
        EXPECT_EQ(powerTrain.AddSub[0].Trq_out, 0.0 + powerTrain.GearBox[0].Trq_out + cl.Trq_out) << "cycle " << i;
        EXPECT_EQ(powerTrain.AddSub[1].Trq_out, 0.0 + powerTrain.GearBox[0].Inert_out + cl.Inert_out) << "cycle " << i;
        largest = std::max(largest, std::fabs(powerTrain.GearBox[0].Trq_out));
    }
    EXPECT_GT(car.v, 10) << "the car drove off";
    EXPECT_GT(largest, 10) << "the gear box carried torque";
}

// The P3 car's driveline input 0 is the sum of its two add/sub blocks in every cycle of a
// drive off: torque and inertia, each its gear box's output plus clutch 0's, the same values
// the blocks show. A link added at run time to a block, or to the driveline's list, is copied
// from the next cycle on (2.5 and -4 land in their destinations), and the input still holds
// the sums.
TEST_F(LinkCopyTest, P3DriveInputIsTheBlocksSumsAndTakesLinksAddedLater)
{
    ASSERT_NO_FATAL_FAILURE(startParallel("P3"));
    double blockSrc = 2.5, blockDst = 0, dlSrc = -4, dlDst = 0;
    double largest = 0;
    for (int i = 0; i < 4500; i++) {
        if (i == 1500) AddLinkEntry(&powerTrain.AddSub[0].Links, &blockDst, "extra", &blockSrc, "extra", PTLinkFmt_Double);
        if (i == 3000) AddLinkEntry(&powerTrain.DriveLine.K.Links, &dlDst, "extra", &dlSrc, "extra", PTLinkFmt_Double);
        speedControl(i * Dt);
        ASSERT_TRUE(brakedCycle());
        const tPTClutchIF &cl = PowerTrain.Clutch[0];
        const auto &in = PowerTrain.DriveLine.DriveIn[0];
        const double trq = 0.0 + powerTrain.GearBox[0].Trq_out + cl.Trq_out;
        const double inert = 0.0 + powerTrain.GearBox[0].Inert_out + cl.Inert_out;
        ASSERT_EQ(in.Trq_in, trq) << "cycle " << i;
        ASSERT_EQ(in.Inert_in, inert) << "cycle " << i;
        ASSERT_EQ(powerTrain.AddSub[0].Trq_out, trq) << "cycle " << i;
        ASSERT_EQ(powerTrain.AddSub[1].Trq_out, inert) << "cycle " << i;
        ASSERT_EQ(blockDst, i < 1500 ? 0.0 : 2.5) << "cycle " << i;
        ASSERT_EQ(dlDst, i < 3000 ? 0.0 : -4.0) << "cycle " << i;
        largest = std::max(largest, std::fabs(trq));
    }
    EXPECT_GT(car.v, 5) << "the car drove off";
    EXPECT_GT(largest, 10) << "the driveline's input carried torque";
    EXPECT_GT(PowerTrain.DriveLine.DriveIn[0].Inert_in, 0.0);
}

// Each drive input the driveline adds an outer torque to starts every sub-step from the value
// its link (or the power split's ring) sets, or from zero where nothing sets one. The P2 car's
// gear box feeds drive input 0: after every cycle it holds the box's torque plus the outer
// 25 Nm. With the outer torque led onto the other axle's differential (a second drive input,
// which nothing sets) that input holds the outer 40 Nm, once, not 40 Nm for each sub-step of
// the cycle; the inputs beyond stay at zero.
TEST_F(LinkCopyTest, DriveInputsTakeTheirOuterTorqueOnceInEverySubStep)
{
    const char *const toFront = "PowerTrain.DL.TrqExt2DiffOn = 1\nPowerTrain.DL.FDiff.i = 3.7\n"
                                "PowerTrain.DL.FDiff.I_in = 0.01\nPowerTrain.DL.FDiff.I_out = 0.01\n";
    const char *const toRear = "PowerTrain.DL.TrqExt2DiffOn = 1\nPowerTrain.DL.RDiff.i = 3.9\n"
                               "PowerTrain.DL.RDiff.I_in = 0.01\nPowerTrain.DL.RDiff.I_out = 0.01\n";
    const struct {
        const char *car, *keys;
        bool gearBox; // drive input 0 is gear box 0's output
    } cases[] = {{"MidSizeCarP2", "", true},
                 {"MidSizeCarP2", toFront, true},
                 {"MidSizeCarPowerSplit", "", false},
                 {"MidSizeCarPowerSplit", toRear, false}};
    for (const auto &c : cases) {
        const bool second = *c.keys != 0;
        SCOPED_TRACE(std::string(c.car) + (second ? " with the outer torque on the other axle" : ""));
        restart();
        ASSERT_EQ(PowerTrain_New(dataSet(c.car, c.keys)), 0) << joined(Reports);
        const tPTDriveLineIF &dl = PowerTrain.DriveLine;
        ASSERT_EQ(powerTrain.DriveLine.CfgIF.nDriveSrc, second ? 2 : 1);
        ASSERT_EQ(start(0, 0, 0, 3.7), 0);
        ASSERT_TRUE(keyToDrive()) << joined(Reports);
        PowerTrain.DriveSrcTrq_ext[0] = 25;
        PowerTrain.DriveSrcTrq_ext[1] = 40;
        PowerTrain.DriveSrcTrq_ext[2] = 55; // no input of the driveline: never added
        for (int i = 0; i < 3000; i++) {
            speedControl(i * Dt);
            ASSERT_TRUE(brakedCycle());
            if (c.gearBox) {
                ASSERT_EQ(dl.DriveIn[0].Trq_in, powerTrain.GearBox[0].Trq_out + 25.0) << "cycle " << i;
            }
            ASSERT_EQ(dl.DriveIn[1].Trq_in, second ? 40.0 : 0.0) << "cycle " << i;
            for (int j = 2; j < PT_nCompMax; j++) ASSERT_EQ(dl.DriveIn[j].Trq_in, 0.0) << "input " << j;
        }
        EXPECT_GT(car.v, 5) << "the car drove off";
        for (double &t : PowerTrain.DriveSrcTrq_ext) t = 0;
    }
}

// A link added to one of a hybrid's lists at run time is delivered from the next cycle on, and
// an edit of another list (a scratch list's link added and deleted before the start) changes
// nothing: driving off, each car gives the same to the bit with and without it.
TEST_F(LinkCopyTest, HybridsDeliverALinkAddedAtRunTime)
{
    const std::string p1 = "PowerTrain.ParallelType = P1\nPowerTrain.Control.Kind = Parallel_P1\n"
                           "PowerTrain.MotorISG.VoltageLevel = HV1\nPowerTrain.Clutch.0.Kind = Closed\n";
    const std::string p3 = "PowerTrain.ParallelType = P3\nPowerTrain.Control.Kind = Parallel_P3\n";
    const struct {
        const char *car;
        std::string keys;
        tPTLinkList *list; // the list a link is added to
    } cases[] = {{"MidSizeCarAxleSplit", "", &powerTrain.Engine.K.Links},
                 {"MidSizeCarAxleSplit", "", &powerTrain.Clutch[0].K.Links},
                 {"MidSizeCarAxleSplit", "", &powerTrain.GearBox[0].K.Links},
                 {"MidSizeCarAxleSplit", "", &powerTrain.GearBox[1].K.Links},
                 {"MidSizeCarAxleSplit", "", &powerTrain.DriveLine.K.Links},
                 {"MidSizeCarP2", "", &powerTrain.GearBox[0].K.Links},
                 {"MidSizeCarP2", p1, &powerTrain.Clutch[0].K.Links},
                 {"MidSizeCarP2", p3, &powerTrain.Engine.K.Links},
                 {"MidSizeCarPowerSplit", "", &powerTrain.Engine.K.Links},
                 {"MidSizeCarSerial", "", &powerTrain.FreeEnd[0].Links},
                 {"MidSizeCarSerial", "", &powerTrain.GearBox[0].K.Links}};
    for (size_t k = 0; k < std::size(cases); k++) {
        const auto &c = cases[k];
        SCOPED_TRACE("case " + std::to_string(k) + ": " + c.car + " " + c.keys);
        std::vector<double> trace[2];
        for (int run = 0; run < 2; run++) {
            restart();
            ASSERT_EQ(PowerTrain_New(dataSet(c.car, c.keys)), 0) << joined(Reports);
            takeReports(); // P1's and P3's ISG turns slower than the engine can: warned at creation
            if (run == 1) {
                tPTLinkList scratch{};
                double x = 1, y = 0;
                AddLinkEntry(&scratch, &y, "scratch", &x, "scratch", PTLinkFmt_Double);
                Delete_Links(&scratch);
            }
            ASSERT_EQ(start(0, 0, 0, 3.7), 0);
            ASSERT_TRUE(keyToDrive()) << joined(Reports);
            double src = 2.5, dst = 0;
            for (int i = 0; i < 3000; i++) {
                if (i == 2000) AddLinkEntry(c.list, &dst, "extra", &src, "extra", PTLinkFmt_Double);
                speedControl(i * Dt);
                ASSERT_TRUE(brakedCycle());
                ASSERT_EQ(dst, i < 2000 ? 0.0 : 2.5) << "run " << run << " cycle " << i;
                for (const tWheel &w : wheel) trace[run].insert(trace[run].end(), {w.Trq_Drive, w.rotv});
                trace[run].insert(trace[run].end(),
                                  {car.v, PowerTrain.IF.Engine_rotv, PowerTrain.Engine.Trq, PowerTrain.ISG.Trq,
                                   PowerTrain.Motor[0].Trq, PowerTrain.PowerSupply.BattHV.Current,
                                   static_cast<double>(PowerTrain.IF.GearNo)});
            }
            EXPECT_GT(car.v, 5) << "the car drove off";
        }
        ASSERT_EQ(trace[0].size(), trace[1].size());
        size_t differ = 0;
        for (size_t i = 0; i < trace[0].size(); i++) differ += trace[0][i] != trace[1][i];
        EXPECT_EQ(differ, 0U) << "of " << trace[0].size();
    }
}

// A component's inertia, given in its own axes, turns into vehicle axes with its orientation,
// I' = R I R^T: turned a quarter about z the x and y inertias swap, a quarter about x the y and
// z ones; the mass and the trace stay. A massless body reads no inertia.
TEST_F(PowerTrainTest, ComponentInertiaTurnsIntoVehicleAxes)
{
    tInfo *inf = info("Bdy.mass = 150\nBdy.I = 1 2 3\nZero.mass = 0\n");
    const struct {
        double ori[3], diag[3];
    } cases[] = {{{0, 0, 0}, {1, 2, 3}},
                 {{0, 0, M_PI / 2}, {2, 1, 3}},
                 {{M_PI / 2, 0, 0}, {1, 3, 2}},
                 {{0, M_PI / 2, 0}, {3, 2, 1}}};
    for (const auto &c : cases) {
        tBdy b{};
        ASSERT_EQ(PowerTrain_GetMassParam(inf, "Bdy", &b, c.ori, 0), 0);
        EXPECT_EQ(b.mass, 150);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                EXPECT_NEAR(b.I[i][j], i == j ? c.diag[i] : 0, 1e-12) << i << j;
    }
    const double turned[3] = {0.3, -0.2, 1.1};
    tBdy b{};
    ASSERT_EQ(PowerTrain_GetMassParam(inf, "Bdy", &b, turned, 0), 0);
    EXPECT_NEAR(b.I[0][0] + b.I[1][1] + b.I[2][2], 6, 1e-12);
    EXPECT_NEAR(b.I[0][1], b.I[1][0], 1e-12);
    tBdy z{};
    ASSERT_EQ(PowerTrain_GetMassParam(inf, "Zero", &z, turned, 0), 0);
    EXPECT_EQ(z.mass, 0);
    EXPECT_EQ(z.I[0][0], 0);
    EXPECT_EQ(PowerTrain_GetMassParam(inf, "Missing", &z, turned, 0), -1);
    EXPECT_FALSE(takeReports().empty()) << "the missing mass named";
}

} // namespace
