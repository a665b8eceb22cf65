// The coupling kinds by hand: the visco characteristic with its amplification, the torque-
// sensing lock factors, the torque-vectoring lag toward its split, the run-time capacity of
// DVA_Locked and its quantity; a locked axle differential holding both sides at one speed; a
// Gen2p2 car driveline whose visco hang-on drives the second axle once the first slips.
#include "tests/vehicle/pt/PT_TestUtil.h"

#include "vehicle/pt/driveline/DL_Generic.h"

#include <gtest/gtest.h>

namespace {

class CouplingTest : public PTFixture {
  protected:
    void TearDown() override
    {
        for (auto &[d, h] : made)
            if (d.Delete != nullptr) Model_OpAs<tKindDelete>(d.Delete)(h);
        DriveLine_Delete();
        DynOSRate_Delete(&MyPTGeneric.DynOSRate);
        MyPTGeneric = tPTGeneric{};
        PTFixture::TearDown();
    }
    // A coupling of kind at position pos from the keys of text under the prefix "C"; NULL on
    // failure.
    void *make(const char *kind, int pos, const std::string &text, tDLCplCfgIF *cfg)
    {
        const tModelClassDesc *d = Model_Lookup2(ModelClass_PTGenCoupling, kind, nullptr);
        EXPECT_NE(d, nullptr) << kind;
        if (d == nullptr) return nullptr;
        cfg->CplPos = pos;
        void *h = Model_OpAs<tCouplingNew>(d->New)(info(text), cfg, "C.Kind", "C");
        if (h != nullptr) made.emplace_back(*d, h);
        return h;
    }
    static double calc(const tModelClassDesc &d, void *h, double cage, double dw)
    {
        tPTGenCouplingIF f{};
        f.Trq_Ext2Cage = cage;
        f.drotv_A2B = dw;
        Model_OpAs<tCouplingCalc>(d.Calc)(h, &f, 0.001);
        return f.Trq_A2B;
    }
    double calc(double cage, double dw)
    {
        return calc(made.back().first, made.back().second, cage, dw);
    }
    std::vector<std::pair<tModelClassDesc, void *>> made;
};

TEST_F(CouplingTest, ViscoFollowsItsCharacteristicWithTheSignOfTheSlip)
{
    tDLCplCfgIF cfg{};
    ASSERT_NE(
        make("Visco", DLCpl_RDiff, "C.Trq_drotv:\n\t0 0\n\t10 200\nC.Trq_Amplify = 2\n", &cfg),
        nullptr);
    EXPECT_EQ(cfg.CplType, DLCplType_NotLockable);
    EXPECT_NEAR(calc(0, -5), -200, 1e-9) << "100 Nm at 5 rad/s, twice";
    EXPECT_NEAR(calc(0, 2.5), 100, 1e-9);
    EXPECT_EQ(make("Visco", DLCpl_RDiff, "C.Trq_drotv:\n\t0 0\n\t10 200\n\t5 100\n", &cfg),
              nullptr);
    EXPECT_TRUE(anyReportHas(takeReports(),
                             "PT Coupling: Problem in differential lock torque characteristic"));
    EXPECT_EQ(make("Visco", DLCpl_RDiff, "", &cfg), nullptr);
    EXPECT_TRUE(
        anyReportHas(takeReports(), "No differential torque lock characteristic ('C.Trq_drotv'), file "
                                                "'(memory block)'"));
}

// Lock factor (b - 1) / (b + 1) of the bias b: 3 gives 0.5, so 200 of a 400 Nm cage torque;
// at no slip the factor blends to LR_max 0.8 (320 Nm).
TEST_F(CouplingTest, TorqueSensingSendsTheBiasShare)
{
    tDLCplCfgIF cfg{};
    ASSERT_NE(
        make("TrqSensing", DLCpl_RDiff,
             "C.TrqBias_Driven = 3\nC.TrqBias_Dragged = 2\nPTCoupling.TrqSensing.With_LR_max = 0\n",
             &cfg),
        nullptr);
    EXPECT_EQ(cfg.CplType, DLCplType_Lockable);
    EXPECT_NEAR(calc(400, 0), 200, 1e-9);
    EXPECT_NEAR(calc(-300, 0), -100, 1e-9) << "dragged: (2 - 1) / (2 + 1)";
    ASSERT_NE(
        make("TrqSensing", DLCpl_RDiff,
             "C.TrqBias_Driven = 3\nC.TrqBias_Dragged = 2\nPTCoupling.TrqSensing.With_LR_max = 1\n",
             &cfg),
        nullptr);
    EXPECT_NEAR(calc(400, 0), 320, 1e-9);
    EXPECT_NEAR(calc(400, 50 * PT_Rpm2Rad), 200, 1e-9) << "from drotv_ref on the plain factor";
    ASSERT_NE(
        make("TrqSensing", DLCpl_RDiff,
             "C.WithSlip = 1\nC.TrqBias_Driven_wSlip = 4\nPTCoupling.TrqSensing.With_LR_max = 0\n",
             &cfg),
        nullptr);
    EXPECT_NEAR(calc(100, 1), 60, 1e-9);
    EXPECT_NEAR(calc(100, -1), 100 * 3.0 / 7, 1e-9) << "with slip the default 2.5";
    EXPECT_EQ(
        make("TrqSensing", DLCpl_RDiff, "C.TrqBias_Driven = 0.9\nC.TrqBias_Dragged = 1\n", &cfg),
        nullptr);
    EXPECT_TRUE(anyReportHas(
        takeReports(),
        "Diff Lock TrqSensing: TrqBias_Driven has to be >= 1.0, key 'C.TrqBias_Driven'"));
}

// Torque vectoring: T += 0.05 (2 x 100 x (0.5 - 0.3) - T), from 0: 2, 3.9, 5.705 ... toward 40.
TEST_F(CouplingTest, TorqueVectoringApproachesItsSplitAndStartsAfresh)
{
    tDLCplCfgIF cfg{};
    ASSERT_NE(make("TrqVec", DLCpl_FDiff, "C.TrqRatio_left = 0.3\n", &cfg), nullptr);
    EXPECT_EQ(cfg.CplType, DLCplType_FullyActive);
    EXPECT_NEAR(calc(100, 0), 2, 1e-12);
    EXPECT_NEAR(calc(100, 0), 3.9, 1e-12);
    EXPECT_NEAR(calc(100, 0), 5.705, 1e-12);
    for (int k = 0; k < 500; k++) calc(100, 0);
    EXPECT_NEAR(calc(100, 0), 40, 1e-9);
    // A new test run's coupling at the same position starts from zero again.
    ASSERT_NE(make("TrqVec", DLCpl_FDiff, "C.TrqRatio_left = 0.3\n", &cfg), nullptr);
    EXPECT_NEAR(calc(100, 0), 2, 1e-12);
    // Centre position: the ratio under the differential's prefix.
    const tModelClassDesc *d = Model_Lookup2(ModelClass_PTGenCoupling, "TrqVec", nullptr);
    cfg.CplPos = DLCpl_CDiff;
    void *h = Model_OpAs<tCouplingNew>(d->New)(info("D.TrqRatio_front = 0.6\n"), &cfg, "D.Cpl.Kind",
                                               "D.Cpl");
    ASSERT_NE(h, nullptr);
    EXPECT_NEAR(calc(*d, h, 100, 0), 0.05 * 2 * 100 * (0.5 - 0.6), 1e-12);

    EXPECT_NE(make("TrqVec", DLCpl_FDiff, "C.TrqRatio_left = 1.2\n", &cfg), nullptr);
    EXPECT_TRUE(anyReportHas(takeReports(), "TorqueRatio has to be >=0 or <=1.0"));
    EXPECT_EQ(calc(100, 0), 0) << "ratio 0.5 moves nothing";
    EXPECT_EQ(make("TrqVec", DLCpl_HangOn, "", &cfg), nullptr);
    EXPECT_TRUE(
        anyReportHas(takeReports(), "PT Coupling: Unknown coupling position 8, coupling 'C'"));
    EXPECT_EQ(make("TrqVec", DLCpl_RDiff3, "", &cfg), nullptr);
    EXPECT_TRUE(anyReportHas(takeReports(),
                             "PT Coupling: Coupling position 6, coupling 'C' not supported"));
}

TEST_F(CouplingTest, LockedKindsAndTheirQuantities)
{
    tDLCplCfgIF cfg{};
    ASSERT_NE(make("Locked", DLCpl_RDiff, "", &cfg), nullptr);
    EXPECT_EQ(cfg.CplType, DLCplType_Lockable);
    EXPECT_EQ(calc(0, -3), 100000);
    void *h = make("DVA_Locked", DLCpl_HangOn, "", &cfg);
    ASSERT_NE(h, nullptr);
    made.back().first.DeclQuants(h);
    tDDictEntry *e = DDictGetEntry("PT.Gen.DL.HangOn.DVA.Trq_A2B");
    ASSERT_NE(e, nullptr);
    *static_cast<double *>(e->Var) = 750;
    EXPECT_EQ(calc(0, 1), 750) << "the capacity written at run time";
    ASSERT_NE(make("DVA_Locked", DLCpl_HangOn, "", &cfg), nullptr);
    EXPECT_EQ(calc(0, 1), 0) << "reset by New";
    EXPECT_EQ(make("DVA_Locked", 11, "", &cfg), nullptr);
    EXPECT_TRUE(
        anyReportHas(takeReports(), "PT Coupling: Unknown coupling position 11, coupling 'C'"));

    tDLCplCfgIF out{};
    EXPECT_EQ(Coupling_GetCfgOutIF(info("PowerTrain.DL.Cpl.CplType = Lockable\n"), &out, "fmu",
                                   "PowerTrain.DL.Cpl"),
              0);
    EXPECT_EQ(out.CplType, DLCplType_Lockable);
    EXPECT_EQ(Coupling_GetCfgOutIF(info("PowerTrain.DL.Cpl.CplType = Locked\n"), &out, "fmu",
                                   "PowerTrain.DL.Cpl"),
              -1);
    EXPECT_TRUE(anyReportHas(
        takeReports(),
        "PowerTrain.DL.Cpl fmu: PowerTrain.DL.Cpl.CplType = Locked is not a valid coupling type"));
}

// An axle differential with 100 Nm in and its wheels held back by 150 and 20 Nm: open, the
// sides drift apart at (QR - QL) / J; locked, they turn together and the coupling carries half
// the difference of the wheel torques.
TEST_F(CouplingTest, LockedDifferentialHoldsBothSidesAtOneSpeed)
{
    const std::string axle = "Diff.i = 4\nDiff.Eta = 0.9\nDiff.I_in = 0.01\nDiff.I_out = 0.02\n";
    for (bool locked : {false, true}) {
        tDLDriveAxle a;
        ASSERT_EQ(DriveAxle_New(info(axle + (locked ? "Diff.Cpl.Kind = Locked\n" : "")), &a, "Diff",
                                DLCpl_RDiff, 0, 1),
                  0)
            << joined(Reports);
        tDLAxleIO x{};
        x.rotv_L = x.rotv_R = 10;
        for (int k = 0; k < 2000; k++) {
            x.Trq_in = 100;
            x.Inert_in = 0.1;
            x.TrqWhl_L = -150;
            x.TrqWhl_R = -20;
            x.IyyWhl_L = x.IyyWhl_R = Iyy;
            DriveAxle_Calc(&a, &x, 1, Dt);
        }
        if (locked) {
            EXPECT_NEAR(x.rotv_L, x.rotv_R, 1e-3);
            EXPECT_NEAR(x.Trq_Drive_L - x.Trq_Drive_R, 130, 0.5)
                << "the lock carries the difference";
        } else {
            EXPECT_NEAR(x.rotv_R - x.rotv_L, 2.0 * 130 / (Iyy + 0.02), 1e-6);
        }
    }
}

// Gen2p2Rear: the rear axle is driven, the front through a visco hang-on (i 1). While all
// wheels turn together the front gets nothing; once the rear wheels spin on a slippery road
// the speed difference drives the front through the characteristic.
TEST_F(CouplingTest, HangOnViscoDrivesTheSecondAxleOnceTheFirstSlips)
{
    const std::string F = "PowerTrain.DL.FDiff.i = 4\nPowerTrain.DL.FDiff.Eta = 1\n"
                          "PowerTrain.DL.FDiff.I_in = 0.01\nPowerTrain.DL.FDiff.I_out = 0.01\n";
    const std::string R = "PowerTrain.DL.RDiff.i = 4\nPowerTrain.DL.RDiff.Eta = 1\n"
                          "PowerTrain.DL.RDiff.I_in = 0.01\nPowerTrain.DL.RDiff.I_out = 0.01\n";
    const std::string H =
        "PowerTrain.DL.HangOn.i = 1\nPowerTrain.DL.HangOn.I_in = 0.01\n"
        "PowerTrain.DL.HangOn.I_out = 0.01\nPowerTrain.DL.HangOn.Cpl.Kind = Visco\n"
        "PowerTrain.DL.HangOn.Cpl.Trq_drotv:\n\t0 0\n\t100 300\n";
    powerTrain.CfgIF.nWheels = 4;
    tPTDriveLineCfgIF &c = powerTrain.DriveLine.CfgIF;
    c.nWheels = 4;
    for (int i = 0; i < 4; i++) c.Wheel_Iyy[i] = Iyy;
    ASSERT_EQ(DriveLine_New(info("PowerTrain.DL.Kind = Gen2p2Rear\n" + F + R + H)), 0)
        << joined(Reports);
    tPTDriveLineIF &dl = PowerTrain.DriveLine;
    for (auto &w : dl.WheelOut) w.rotv = 10;
    dl.DriveOut[0].rotv_in = 40;
    auto step = [&](double frontGrip) {
        for (int w = 0; w < 4; w++)
            dl.WheelIn[w].Trq_T2W = w < 2 ? -frontGrip * (dl.WheelOut[w].rotv - 10) : 0;
        dl.DriveIn[0].Trq_in = 50;
        dl.DriveIn[0].Inert_in = 0.2;
        DriveLine_Calc(Dt);
    };
    step(1e3);
    EXPECT_NEAR(dl.WheelOut[0].Trq_Drive + dl.WheelOut[1].Trq_Drive, 0, 1e-6)
        << "no slip, no torque";
    for (int k = 0; k < 300; k++) step(1e3);
    const double front = dl.WheelOut[0].Trq_Drive + dl.WheelOut[1].Trq_Drive;
    const double dw = (dl.WheelOut[2].rotv + dl.WheelOut[3].rotv) / 2 * 4 -
                      (dl.WheelOut[0].rotv + dl.WheelOut[1].rotv) / 2 * 4;
    EXPECT_GT(dw, 1) << "the rear spins up";
    EXPECT_GT(front, 0);
    EXPECT_NEAR(front, 4 * 3 * dw, 0.1 * 4 * 3 * dw)
        << "3 Nm per rad/s of hang-on slip, times the front ratio";
}

} // namespace
