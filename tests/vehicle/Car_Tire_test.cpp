// The car's tire calls: the carrier motion into the interface (twin offsets, calc mode, rim),
// the post step's copy into the contact block (lift-off, preparation phases, torque to the
// wheel), the power terms, the tire jobs against the same tires computed inline, the single-tire
// forms, the tires computed together by their kind, the state hooks, the deletion of all tires
// and the power-flow quantities.
#include "vehicle/Car_Tire.h"

#include "core/dict/DataDict.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "sys/QORThread.h"
#include "vehicle/Car.h"
#include "vehicle/Car_Internal.h"
#include "vehicle/records/TireNo.h"
#include "vehicle/susp/Car_Susp.h"
#include "vehicle/Vehicle.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/pt/frame/PowerTrain.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/tire/Tire.h"
#include "vehicle/tire/TireJob.h"

#include "tests/common/LockCount_TestUtil.h"
#include "tests/vehicle/Vehicle_TestUtil.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const double Eps = 1e-12;

// Rotation about z by 90 degrees, and about x with cos 0.8 and sin 0.6 (row-major, to Fr0).
const double Yaw90[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
const double Roll37[3][3] = {{1, 0, 0}, {0, 0.8, -0.6}, {0, 0.6, 0.8}};
const double Upright[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

void setCarrier(tSuspMod &s, const double R[3][3], const double t[3], const double v[3],
                const double w[3])
{
    memcpy(s.C.Tr2Fr0, R, sizeof s.C.Tr2Fr0);
    memcpy(s.C.t_0, t, sizeof s.C.t_0);
    memcpy(s.C.v_0, v, sizeof s.C.v_0);
    memcpy(s.C.omega_0, w, sizeof s.C.omega_0);
}

// A tire kind that finds its own contact: its Calc writes every result from this script.
struct tScript {
    double Frc_W[3], Trq_W[3], Frc_C[3], Trq_C[3], P_v0_W[3];
    double CP_0[3], CP_WC_0[3], Nev_0[3], W[3][3];
    double CP_Dist, rBelt_eff, vBelt;
    int onRoad;
};
tScript Script;

int scriptedCalc(void *, tTireIF *f, double)
{
    const tScript &s = Script;
    memcpy(f->Frc_W, s.Frc_W, sizeof f->Frc_W);
    memcpy(f->Trq_W, s.Trq_W, sizeof f->Trq_W);
    memcpy(f->Frc_C, s.Frc_C, sizeof f->Frc_C);
    memcpy(f->Trq_C, s.Trq_C, sizeof f->Trq_C);
    memcpy(f->P_v0_W, s.P_v0_W, sizeof f->P_v0_W);
    memcpy(f->CP_0, s.CP_0, sizeof f->CP_0);
    memcpy(f->CP_WC_0, s.CP_WC_0, sizeof f->CP_WC_0);
    memcpy(f->Nev_0, s.Nev_0, sizeof f->Nev_0);
    memcpy(f->FrW_Tr2Fr0, s.W, sizeof f->FrW_Tr2Fr0);
    f->CP_Dist = s.CP_Dist;
    f->rBelt_eff = s.rBelt_eff;
    f->vBelt = s.vBelt;
    f->onRoad = s.onRoad;
    return 0;
}

// A scripted tire (main or twin) with its head.
struct tScripted {
    tTireHead Head{};
    tTire Tire{};
    explicit tScripted(int twin)
    {
        Tire_Head_Init(&Head);
        Head.Twin = twin;
        Tire.Model = &Head;
        Tire.Desc.Calc = Model_Op(scriptedCalc);
        Tire.Desc.Tire_OwnContact = 1;
    }
};

// A script of a loaded tire standing upright on the road below a carrier at height 0.3 m.
tScript loadedScript()
{
    tScript s{};
    const double F[3] = {500, -300, 6000}, T[3] = {10, -20, 5}, v[3] = {1, 0.5, 0};
    memcpy(s.Frc_W, F, sizeof F);
    memcpy(s.Trq_W, T, sizeof T);
    s.Frc_C[0] = 500, s.Frc_C[1] = -300, s.Frc_C[2] = 6000;
    s.Trq_C[0] = 7, s.Trq_C[1] = 40, s.Trq_C[2] = -3;
    memcpy(s.P_v0_W, v, sizeof v);
    s.CP_0[0] = 2, s.CP_0[1] = 1, s.CP_0[2] = 0;
    s.CP_WC_0[2] = -0.3;
    s.Nev_0[2] = 1;
    memcpy(s.W, Upright, sizeof s.W);
    s.CP_Dist = 0.3;
    s.rBelt_eff = 0.29;
    s.vBelt = 9;
    s.onRoad = 1;
    return s;
}

class CarTireTest : public VehicleFixture {
  protected:
    void SetUp() override
    {
        VehicleFixture::SetUp();
        Model_Init();
        ASSERT_EQ(Tire_Register_Dummy(), 0);
        CarModel_Clear();
        car_Out_Init();
        Vehicle.Cfg.nWheels = 4;
        car.TrqT2W_withEffRollRadius = 1; // the key's default
        for (int i = 0; i < CarModel_nSuspMod; i++) car.SuspMod[i].iTire = i;
        savedOwner = Tire_Owner;
        Tire_Owner.Tire_JobFunc = Tire_JobFunc; // as Car_Init hands it over
        savedState = SimCore.State;
        SimCore.State = SCState_Simulate;
        savedPowerCalcOn = PowerCalcOn;
        PowerCalcOn = 1;
        PowerDelta = tPowerDelta{};
        Car.SimPhase = CarPhase_Sim;
        Script = loadedScript();
    }
    void TearDown() override
    {
        Tire_Cleanup();
        Tire_Owner = savedOwner;
        SimCore.State = savedState;
        PowerCalcOn = savedPowerCalcOn;
        PowerDelta = tPowerDelta{};
        CarModel_Clear();
        car_Out_Init();
        Model_Cleanup();
        VehicleFixture::TearDown();
        EXPECT_TRUE(Reports.empty()) << Reports.front();
    }

    // A "Dummy" tire in the table, with or without its job.
    tTire *dummy(int slot, int twin, int parallel)
    {
        tTire *t = &Car_TireTab[slot][twin];
        t->Parallelization = parallel;
        t->CPU = -1;
        EXPECT_EQ(Tire_New(t, "", slot, slot % 2 == 0 ? 1 : -1, twin), -1);
        EXPECT_EQ(t->Job != nullptr, parallel == 1);
        return t;
    }

    void cycle(tSuspMod *s, tTire *t)
    {
        Tire_CalcPre(0.001, s, t, nullptr);
        Tire_CalcPost(0.001, s, t, nullptr);
        EXPECT_EQ(Tire_CalcWait(0.001, s, t, nullptr), 0);
    }

    tTireOwner savedOwner{};
    int savedState = 0;
    int savedPowerCalcOn = 0;
};

// The pre step forms the carrier's velocities in its own axes from its Fr0 motion, whatever its
// record's own-axes members hold: by hand for a carrier turned by 90 degrees of yaw.
TEST_F(CarTireTest, PreStepHandsTheCarrierMotionToTheInterface)
{
    tSuspMod &s = car.SuspMod[1];
    const double t[3] = {1.5, -0.8, 0.31}, v[3] = {20, 1, -0.5}, w[3] = {0.1, 0.2, 65};
    setCarrier(s, Yaw90, t, v, w);
    s.C.v_1[0] = 7; // not formed from v_0: the step does not read it
    tTire tire{};
    Tire_CalcPre(0.001, &s, &tire, nullptr);
    const tTireIF &f = tire.IF;
    // Velocities in the carrier's axes: the transpose of the yaw turns (x, y, z) into (y, -x, z).
    const double vC[3] = {1, -20, -0.5}, wC[3] = {0.2, -0.1, 65};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(f.WC_t_0[i], t[i]);
        EXPECT_EQ(f.WC_v_C[i], vC[i]);
        EXPECT_EQ(f.C_omega_C[i], wC[i]);
        for (int j = 0; j < 3; j++) EXPECT_EQ(f.FrC_Tr2Fr0[i][j], Yaw90[i][j]);
        EXPECT_EQ(f.Twin_t_0[i], 0.0) << "no twin tires on the front axle";
    }
}

TEST_F(CarTireTest, CalcModeAndRimFollowThePhase)
{
    tSuspMod &s = car.SuspMod[2];
    s.Rotv = 31.5;
    s.Rot = 2.25;
    Vehicle.Cfg.WheelRotv0[2] = 27.0;
    struct {
        unsigned phase;
        int state;
        int mode;
        double rotv, rot; // 99: untouched
    } cases[] = {
        {CarPhase_Unknown, SCState_Simulate, TireCalcIdle, 99, 99},
        {CarPhase_Init, SCState_Simulate, TireCalcInit, 99, 99},
        {CarPhase_PrepModelKO, SCState_Simulate, TireCalcPrepModel, 99, 99},
        {CarPhase_PrepModel, SCState_Simulate, TireCalcPrepModel, 99, 99},
        {CarPhase_PrepWhlPlane, SCState_Simulate, TireCalcPrepWhlPlane, 99, 99},
        {CarPhase_PrepOrientation, SCState_Simulate, TireCalcPrepOrientation, 99, 99},
        {CarPhase_PrepWhlRoad, SCState_StartSim, TireCalcPrepWhlRoad, 99, 99},
        {CarPhase_Sim, SCState_StartSim, TireCalcSim, 27.0, 2.25},       // start ramp
        {CarPhase_Sim, SCState_StartLastCycle, TireCalcSim, 27.0, 2.25}, // start ramp
        {CarPhase_Sim, SCState_Simulate, TireCalcSim, 31.5, 2.25},
        {CarPhase_End, SCState_End, TireCalcEnd, 31.5, 2.25},
        {CarPhase_Idle, SCState_Idle, TireCalcIdle, 31.5, 2.25},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.phase);
        Car.SimPhase = c.phase;
        SimCore.State = c.state;
        for (int twin = 0; twin < 2; twin++) {
            tTire tire{};
            tire.IF.Rim_rotv = tire.IF.Rim_rot = 99;
            Tire_CalcPre(0.001, &s, &tire, nullptr);
            EXPECT_EQ(tire.IF.TireCalcMode, c.mode);
            EXPECT_EQ(tire.IF.Rim_rotv, c.rotv);
            EXPECT_EQ(tire.IF.Rim_rot, c.rot);
        }
    }
}

// On an axle with twin tires both tires move by Tr2Fr0 o of their own offset o and take up the
// carrier's rotation: v_x - w_z o_y and v_z + w_x o_y in the carrier's axes.
TEST_F(CarTireTest, TwinOffsetsMoveBothTiresOfATwinAxle)
{
    const double t[3] = {-1.2, 0.7, 0.5}, v[3] = {12, 0, 0.1}, w[3] = {0.5, 40, 0.25};
    struct {
        int slot;
        int twinOn; // car.TwinTiresOn of the slot's axle
        double oy;  // lateral offset of the tire
        bool moved;
    } cases[] = {
        {2, 1, 0.16, true},  {2, 1, -0.16, true}, {3, 1, 0.2, true},
        {8, 1, -0.16, true}, {2, 0, 0.16, false}, {0, 1, 0.16, false}, // FL never has twins
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.slot << " " << c.oy);
        car.TwinTiresOn[0] = car.TwinTiresOn[2] = c.twinOn;
        tSuspMod &s = car.SuspMod[c.slot];
        setCarrier(s, Roll37, t, v, w);
        tTire tire{};
        tire.IF.Twin_t_C[1] = c.oy;
        Tire_CalcPre(0.001, &s, &tire, nullptr);
        const tTireIF &f = tire.IF;
        // Roll37 times (0, oy, 0) is its second column times oy.
        const double d[3] = {0, 0.8 * c.oy, 0.6 * c.oy};
        // The carrier's rates in its own axes: the transpose of Roll37 on v and w.
        const double vC[3] = {12, 0.06, 0.08}, wC[3] = {0.5, 32.15, -23.8};
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(f.WC_t_0[i], t[i] + (c.moved ? d[i] : 0.0), Eps);
            EXPECT_NEAR(f.Twin_t_0[i], c.moved ? d[i] : 0.0, Eps);
        }
        EXPECT_NEAR(f.WC_v_C[0], vC[0] - (c.moved ? wC[2] * c.oy : 0.0), Eps);
        EXPECT_NEAR(f.WC_v_C[1], vC[1], Eps);
        EXPECT_NEAR(f.WC_v_C[2], vC[2] + (c.moved ? wC[0] * c.oy : 0.0), Eps);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(f.C_omega_C[i], wC[i], Eps);
    }
}

// A "Dummy" tire (0.31 m, 200000 N/m, 2000 N s/m) on an upright carrier 0.30 m above the flat
// road, sinking at 0.1 m/s: 0.01 * 200000 + 0.1 * 2000 = 2200 N, straight up to the carrier.
TEST_F(CarTireTest, DummyTirePressedIntoTheRoadCarriesItsRadialForce)
{
    tTire *tire = dummy(0, 0, 0);
    tSuspMod &s = car.SuspMod[0];
    const double t[3] = {1, 0.8, 0.30}, v[3] = {10, 0, -0.1}, w[3] = {0, 0, 0};
    setCarrier(s, Upright, t, v, w);
    cycle(&s, tire);
    const auto &b = s.TireCont[0];
    const double P[3] = {1, 0.8, 0}, CP[3] = {0, 0, -0.3}, Z[3] = {0, 0, 1};
    const double Fc[3] = {0, 0, 2200}, vP[3] = {10, 0, -0.1};
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(b.Frc_W[i], Fc[i], 1e-9);
        EXPECT_NEAR(b.FrcC[i], Fc[i], 1e-9);
        EXPECT_NEAR(b.TrqC[i], 0.0, 1e-9) << "the force acts straight below the carrier";
        EXPECT_NEAR(b.Trq_W[i], 0.0, 1e-9);
        EXPECT_NEAR(b.P_t_0[i], P[i], Eps);
        EXPECT_NEAR(b.CP_0[i], CP[i], Eps);
        EXPECT_NEAR(b.Z_W_0[i], Z[i], Eps);
        EXPECT_NEAR(b.P_v01_W[i], vP[i], Eps);
    }
    EXPECT_NEAR(b.Radius, 0.30, Eps);
    EXPECT_EQ(b.onRoad, 1);
    EXPECT_EQ(s.TireCont[1].Frc_W[2], 0.0) << "the twin block is not the main tire's";
    // The spring and damper take -Fz * (n . v_C) = 2200 * 0.1 W.
    const tPowerDeltaTire &p = PowerDelta.Tire[0];
    EXPECT_NEAR(p.VertDefl, 220.0, 1e-9);
    EXPECT_NEAR(p.Total, 220.0, 1e-9);
    EXPECT_EQ(p.LongSlip, 0.0);
}

// With F = (500, -300, 6000) N and T = (10, -20, 5) Nm in the contact frame W (xW = y0 for this
// case), the contact point sliding at (1, 0.5, 0) m/s against a belt of 9 m/s, a carrier turned
// about x (its spin axis y_C = (0, 0.8, 0.6)) moving at (10, 0.5, -0.1) m/s and turning at
// (0.2, 30, 0.4) rad/s, rim speed 30 rad/s:
//   LongSlip   (9 - 1) * 500                    = 4000
//   LatSlip    -(-300) * 0.5                     =  150
//   VertDefl   -6000 * (zW . v_C) = -6000 * -0.1 =  600
//   CambDefl   -10 * (xW . w_C) = -10 * 30       = -300
//   RollResist -(-20) * 30                       =  600
//   ToeSlip    -5 * 0.4 - 30 * 5 * (zW . y_C)    =   -2 - 90
TEST_F(CarTireTest, PowerTermsByHand)
{
    tSuspMod &s = car.SuspMod[3];
    const double t[3] = {-1.3, -0.8, 0.3}, v[3] = {10, 0.5, -0.1}, w[3] = {0.2, 30, 0.4};
    setCarrier(s, Roll37, t, v, w);
    s.Rotv = 30;
    const double W[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
    memcpy(Script.W, W, sizeof W);
    const double want[7] = {4000, 150, 600, -300, 600, -92, 4958};
    auto terms = [](const tPowerDeltaTire &p) {
        return std::vector<double>{p.LongSlip,   p.LatSlip, p.VertDefl, p.CambDefl,
                                   p.RollResist, p.ToeSlip, p.Total};
    };

    tScripted main(0), twin(1);
    car.TwinTiresOn[0] = 1;
    cycle(&s, &main.Tire);
    const std::vector<double> got = terms(PowerDelta.Tire[3]);
    for (int k = 0; k < 7; k++) EXPECT_NEAR(got[k], want[k], 1e-9) << "term " << k;
    EXPECT_EQ(terms(PowerDelta.TireTwin[1]), std::vector<double>(7, 0.0));

    // The twin tire of RR writes the group of twin index 1 only.
    PowerDelta = tPowerDelta{};
    cycle(&s, &twin.Tire);
    const std::vector<double> gotTwin = terms(PowerDelta.TireTwin[1]);
    for (int k = 0; k < 7; k++) EXPECT_NEAR(gotTwin[k], want[k], 1e-9) << "term " << k;
    EXPECT_EQ(terms(PowerDelta.Tire[3]), std::vector<double>(7, 0.0));

    // With the power flow off no term changes.
    PowerDelta = tPowerDelta{};
    PowerCalcOn = 0;
    cycle(&s, &main.Tire);
    EXPECT_EQ(terms(PowerDelta.Tire[3]), std::vector<double>(7, 0.0));
    EXPECT_EQ(s.TireCont[0].Frc_W[2], 6000.0) << "the results are copied all the same";
}

// A tire that has lifted off (vertical force 0 or below) in the simulation leaves zero loads in
// its contact block while the contact point, onRoad and the power terms keep their last values;
// in the car phases 2, 3 and 5 everything is copied whatever the load.
TEST_F(CarTireTest, LiftOffDropsTheLoadsButKeepsTheContact)
{
    tSuspMod &s = car.SuspMod[1];
    const double t[3] = {1.3, -0.8, 0.3}, v[3] = {10, 0, 0}, w[3] = {0, 30, 0};
    setCarrier(s, Upright, t, v, w);
    struct {
        unsigned phase;
        double Fz;
        bool copied;
    } cases[] = {
        {CarPhase_Sim, 0.0, false},
        {CarPhase_Sim, -50.0, false},
        {CarPhase_Sim, NAN, false},
        {CarPhase_Sim, 1e-3, true},
        {CarPhase_PrepModelKO, -50.0, true},
        {CarPhase_PrepModel, 0.0, true},
        {CarPhase_PrepOrientation, -50.0, true},
        {CarPhase_PrepWhlPlane, -50.0, false},
        {CarPhase_PrepWhlRoad, 0.0, false},
        {CarPhase_End, -1.0, false},
        {CarPhase_Init, -1.0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.phase << " Fz " << c.Fz);
        tScripted main(0);
        Car.SimPhase = CarPhase_Sim;
        Script = loadedScript();
        cycle(&s, &main.Tire);
        const auto before = s.TireCont[0];
        const tPowerDeltaTire pBefore = PowerDelta.Tire[1];
        ASSERT_NE(pBefore.Total, 0.0);

        // The next cycle finds the tire elsewhere, off the road and with this load.
        Car.SimPhase = c.phase;
        Script.Frc_W[2] = c.Fz;
        Script.CP_0[0] = 5;
        Script.CP_WC_0[2] = -0.32;
        Script.P_v0_W[1] = 2;
        Script.CP_Dist = 0.32;
        Script.onRoad = 0;
        cycle(&s, &main.Tire);
        const auto &b = s.TireCont[0];
        const tPowerDeltaTire &p = PowerDelta.Tire[1];
        if (c.copied) {
            EXPECT_EQ(b.P_t_0[0], 5.0);
            EXPECT_EQ(b.onRoad, 0);
            EXPECT_EQ(b.Radius, 0.32);
            EXPECT_EQ(b.CP_0[2], -0.32);
            EXPECT_EQ(b.Frc_W[2], c.Fz);
            EXPECT_EQ(b.FrcC[0], 500.0);
            EXPECT_NEAR(b.Trq_T2W, 40.0 + 0.03 * 500, 1e-12) << "with the new radius";
            EXPECT_EQ(p.LatSlip, 300 * 2.0) << "power terms anew";
        } else {
            for (int i = 0; i < 3; i++) {
                EXPECT_EQ(b.FrcC[i], 0.0);
                EXPECT_EQ(b.TrqC[i], 0.0);
                EXPECT_EQ(b.Frc_W[i], 0.0);
                EXPECT_EQ(b.Trq_W[i], 0.0);
                EXPECT_EQ(b.P_t_0[i], before.P_t_0[i]);
                EXPECT_EQ(b.P_v01_W[i], before.P_v01_W[i]);
                EXPECT_EQ(b.CP_0[i], before.CP_0[i]);
                EXPECT_EQ(b.Z_W_0[i], before.Z_W_0[i]);
            }
            EXPECT_EQ(b.Trq_T2W, 0.0);
            EXPECT_EQ(b.onRoad, 1);
            EXPECT_EQ(b.Radius, 0.3);
            EXPECT_EQ(memcmp(&p, &pBefore, sizeof p), 0) << "power terms kept";
        }
    }
}

// "Trq_T2W" is the carrier torque's y component, less (rBelt_eff - radius) * Fx with the key
// "Vehicle.Tire.TrqT2W_withEffRollRadius" on; "Tire.TrqC" never keeps a y component.
TEST_F(CarTireTest, TorqueToTheWheelWithAndWithoutTheEffectiveRollingRadius)
{
    tSuspMod &s = car.SuspMod[0];
    const double t[3] = {1.3, 0.8, 0.3}, v[3] = {10, 0, 0}, w[3] = {0, 33, 0};
    setCarrier(s, Upright, t, v, w);
    struct {
        int withEff;
        double rBelt_eff;
        double T2W;
    } cases[] = {
        {0, 0.29, 40.0},
        {1, 0.29, 40.0 + 0.01 * 500},
        {1, 0.31, 40.0 - 0.01 * 500},
        {1, 0.30, 40.0},
        {0, 0.31, 40.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.withEff << " " << c.rBelt_eff);
        car.TrqT2W_withEffRollRadius = c.withEff;
        Script.rBelt_eff = c.rBelt_eff;
        tScripted main(0);
        cycle(&s, &main.Tire);
        const auto &b = s.TireCont[0];
        EXPECT_NEAR(b.Trq_T2W, c.T2W, 1e-12);
        EXPECT_EQ(b.TrqC[0], 7.0);
        EXPECT_EQ(b.TrqC[1], 0.0);
        EXPECT_EQ(b.TrqC[2], -3.0);
        EXPECT_EQ(main.Tire.IF.Trq_C[1], 40.0) << "the interface keeps its torque";
    }
}

// A Calc that counts its calls: the kind with its own contact gets no contact step and no force
// transfer around it.
int nCalcs;
int countedCalc(void *instance, tTireIF *f, double dt)
{
    nCalcs++;
    return scriptedCalc(instance, f, dt);
}

TEST_F(CarTireTest, OwnContactKindSkipsTheContactStepAndTheTransfer)
{
    tSuspMod &s = car.SuspMod[0];
    const double t[3] = {0, 0, 0.3}, v[3] = {0, 0, 0}, w[3] = {0, 0, 0};
    setCarrier(s, Upright, t, v, w);
    for (int own = 0; own < 2; own++) {
        SCOPED_TRACE(own);
        tScripted tire(0);
        tire.Tire.Desc.Calc = Model_Op(countedCalc);
        tire.Tire.Desc.Tire_OwnContact = own;
        tire.Tire.IF.muRoad = 0.5;
        nCalcs = 0;
        cycle(&s, &tire.Tire);
        EXPECT_EQ(nCalcs, 1);
        EXPECT_EQ(tire.Tire.IF.muRoad, own ? 0.5 : 1.0) << "the contact step sets the friction";
        // The transfer moves F = (500, -300, 6000) at (0, 0, -0.3) below the carrier with
        // T = (10, -20, 5): x of r x F + T = -0.3 * 300 + 10; the kind's own value is 7.
        EXPECT_NEAR(s.TireCont[0].TrqC[0], own ? 7.0 : -80.0, 1e-12);
    }
}

// Tires with jobs compute their post steps on their workers between the post and the wait;
// their results are those of the same tires computed inline, bit for bit, cycle after cycle.
// Cycle n's motion of the four slots, in the car's records and in copies: every slot moves in
// its own way, bouncing, rolling, turning and spinning up.
void moveCarriers(int n, tSuspMod (&copies)[4])
{
    for (int i = 0; i < 4; i++) {
        const double a = 0.01 * n + i, c = std::cos(0.1 * a), sn = std::sin(0.1 * a);
        const double R[3][3] = {{c, -sn, 0}, {sn, c, 0}, {0, 0, 1}};
        const double t[3] = {0.02 * n, i % 2 ? -0.8 : 0.8, 0.30 + 0.004 * std::sin(a)};
        const double v[3] = {20 * c, 20 * sn, 0.4 * std::cos(a)}, w[3] = {0.1 * sn, 60, 0.3};
        setCarrier(car.SuspMod[i], R, t, v, w);
        setCarrier(copies[i], R, t, v, w);
        car.SuspMod[i].Rotv = copies[i].Rotv = 60 + 0.1 * n;
        car.SuspMod[i].Rot = copies[i].Rot = 0.06 * n;
    }
}

TEST_F(CarTireTest, ParallelJobsGiveTheInlineResultsBitForBit)
{
    car.TwinTiresOn[0] = 1; // RL and RR with twin tires: six tires
    tTire inlineTab[4][2] = {};
    tSuspMod inlineSusp[4] = {};
    for (int i = 0; i < 4; i++) {
        for (int k = 0; k < (i >= 2 ? 2 : 1); k++) {
            dummy(i, k, 1);
            inlineTab[i][k].CPU = -1;
            ASSERT_EQ(Tire_New(&inlineTab[i][k], "", i, i % 2 == 0 ? 1 : -1, k), -1);
            const double o = k == 0 ? 0.15 : -0.15;
            Car_TireTab[i][0 + k].IF.Twin_t_C[1] = inlineTab[i][k].IF.Twin_t_C[1] = i >= 2 ? o : 0;
        }
        inlineSusp[i].iTire = i;
    }

    for (int n = 0; n < 400; n++) {
        moveCarriers(n, inlineSusp);
        // The same tires inline: pre, post, wait, in slot order, main tire first.
        for (int i = 0; i < 4; i++)
            for (int k = 0; k < (i >= 2 ? 2 : 1); k++)
                Tire_CalcPre(0.001, &inlineSusp[i], &inlineTab[i][k], nullptr);
        for (int i = 0; i < 4; i++)
            for (int k = 0; k < (i >= 2 ? 2 : 1); k++)
                tire_CalcPost(0.001, &inlineSusp[i], &inlineTab[i][k], nullptr);
        const tPowerDelta inlinePower = PowerDelta;
        PowerDelta = tPowerDelta{};

        for (int i = 0; i < 4; i++)
            for (int k = 0; k < (i >= 2 ? 2 : 1); k++)
                Tire_CalcPre(0.001, &car.SuspMod[i], &Car_TireTab[i][k], nullptr);
        for (int i = 0; i < 4; i++)
            for (int k = 0; k < (i >= 2 ? 2 : 1); k++) {
                Tire_CalcPost(0.001, &car.SuspMod[i], &Car_TireTab[i][k], nullptr);
                ASSERT_EQ(Car_TireTab[i][k].Job->Busy, 1) << "started, not computed inline";
            }
        for (int i = 0; i < 4; i++)
            for (int k = 0; k < (i >= 2 ? 2 : 1); k++)
                EXPECT_EQ(Tire_CalcWait(0.001, &car.SuspMod[i], &Car_TireTab[i][k], nullptr), 0);

        for (int i = 0; i < 4; i++) {
            SCOPED_TRACE(testing::Message() << "cycle " << n << " slot " << i);
            ASSERT_EQ(memcmp(&car.SuspMod[i].TireCont, &inlineSusp[i].TireCont,
                             sizeof inlineSusp[i].TireCont),
                      0);
            ASSERT_EQ(memcmp(&Car_TireTab[i][0].IF, &inlineTab[i][0].IF, sizeof(tTireIF)), 0);
            ASSERT_EQ(memcmp(&Car_TireTab[i][1].IF, &inlineTab[i][1].IF, sizeof(tTireIF)), 0);
        }
        ASSERT_EQ(memcmp(&PowerDelta, &inlinePower, sizeof PowerDelta), 0) << "cycle " << n;
        ASSERT_GT(car.SuspMod[3].TireCont[1].Frc_W[2], 0.0) << "the twin carries load";
    }
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 2; k++) Tire_Delete(&inlineTab[i][k]);
}

// A kind's tires computed together: a stand-in batch that runs the "Dummy" kind's Calc of each
// of its tires, counting its groups and calls; New fails on request.
struct tStandInBatch {
    int groups = 0, calls = 0, tires = 0, deleted = 0;
    bool failNew = false;
    tModelFunc calc = nullptr; // the "Dummy" kind's Calc
} Batch;
const tTireBatchOps StandInBatchOps = {
    [](void *const *, int n) -> void * {
        if (Batch.failNew) return nullptr;
        Batch.groups++;
        Batch.tires += n;
        return &Batch;
    },
    [](void *, tTireIF *const *tifs, int n, double dt) {
        Batch.calls++;
        for (int k = 0; k < n; k++)
            Model_OpAs<int(void *, tTireIF *, double)>(Batch.calc)(nullptr, tifs[k], dt);
        return 0;
    },
    [](void *) { Batch.deleted++; }};

// The batched tires' post steps, contact point, the kind's Calc through the batch and the
// results, give what each tire's own post step gives, bit for bit, cycle by cycle; a tire with a
// job stays apart and computes in its job; the batch is deleted with the tires and unmarks them;
// a group that cannot be made leaves its tires to their own Calc.
TEST_F(CarTireTest, BatchedTiresGiveTheirOwnPostStepsResultsBitForBit)
{
    Batch = tStandInBatch{};
    car.TwinTiresOn[0] = 1; // six tires
    tTire ownTab[4][2] = {};
    tSuspMod ownSusp[4] = {};
    for (int i = 0; i < 4; i++) {
        for (int k = 0; k < (i >= 2 ? 2 : 1); k++) {
            tTire *t = dummy(i, k, i == 3 && k == 1 ? 1 : 0); // the last twin with a job
            Batch.calc = t->Desc.Calc;
            t->Desc.Tire_Batch = &StandInBatchOps;
            ownTab[i][k].CPU = -1;
            ASSERT_EQ(Tire_New(&ownTab[i][k], "", i, i % 2 == 0 ? 1 : -1, k), -1);
            const double o = k == 0 ? 0.15 : -0.15;
            Car_TireTab[i][k].IF.Twin_t_C[1] = ownTab[i][k].IF.Twin_t_C[1] = i >= 2 ? o : 0;
        }
        ownSusp[i].iTire = i;
    }
    ASSERT_EQ(Tire_Batch_NewCar(), 0);
    EXPECT_EQ(Batch.groups, 1);
    EXPECT_EQ(Batch.tires, 5) << "every tire but the one with a job";
    EXPECT_FALSE(Car_TireTab[3][1].Batched);
    EXPECT_TRUE(Car_TireTab[3][0].Batched);

    for (int n = 0; n < 200; n++) {
        moveCarriers(n, ownSusp);
        for (int i = 0; i < 4; i++)
            for (int k = 0; k < (i >= 2 ? 2 : 1); k++) {
                Tire_CalcPre(0.001, &ownSusp[i], &ownTab[i][k], nullptr);
                tire_CalcPost(0.001, &ownSusp[i], &ownTab[i][k], nullptr);
            }
        const tPowerDelta ownPower = PowerDelta;
        PowerDelta = tPowerDelta{};
        // As the car's cycle takes them: the tires apart first, then the batch, then the waits.
        for (int i = 0; i < 4; i++)
            for (int k = 0; k < (i >= 2 ? 2 : 1); k++) {
                tTire *t = &Car_TireTab[i][k];
                Tire_CalcPre(0.001, &car.SuspMod[i], t, nullptr);
                if (!t->Batched) Tire_CalcPost(0.001, &car.SuspMod[i], t, nullptr);
            }
        Tire_CalcPostBatch(0.001);
        EXPECT_EQ(Tire_CalcWait(0.001, &car.SuspMod[3], &Car_TireTab[3][1], nullptr), 0);
        for (int i = 0; i < 4; i++) {
            SCOPED_TRACE(testing::Message() << "cycle " << n << " slot " << i);
            ASSERT_EQ(memcmp(&car.SuspMod[i].TireCont, &ownSusp[i].TireCont, sizeof ownSusp[i].TireCont), 0);
            for (int k = 0; k < 2; k++)
                ASSERT_EQ(memcmp(&Car_TireTab[i][k].IF, &ownTab[i][k].IF, sizeof(tTireIF)), 0);
        }
        ASSERT_EQ(memcmp(&PowerDelta, &ownPower, sizeof PowerDelta), 0) << "cycle " << n;
    }
    EXPECT_EQ(Batch.calls, 200);
    EXPECT_GT(car.SuspMod[2].TireCont[1].Frc_W[2], 0.0) << "a batched twin carries load";

    Tire_Batch_DeleteCar();
    EXPECT_EQ(Batch.deleted, 1);
    EXPECT_FALSE(Car_TireTab[0][0].Batched);
    Batch.failNew = true;
    ASSERT_EQ(Tire_Batch_NewCar(), 0);
    for (int i = 0; i < 4; i++) EXPECT_FALSE(Car_TireTab[i][0].Batched) << "computed alone";
    Tire_CalcPostBatch(0.001);
    EXPECT_EQ(Batch.calls, 200) << "an empty batch calls nothing";
    Batch.failNew = false;
    ASSERT_EQ(Tire_Batch_NewCar(), 0);
    Tire_Cleanup(); // the batch goes first
    EXPECT_EQ(Batch.deleted, 2);
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 2; k++) Tire_Delete(&ownTab[i][k]);
}

// Only a tire with a job in the simulation mode waits; every other returns at once with 0, and
// in the preparation a tire with a job computes inline.
TEST_F(CarTireTest, WaitReturnsAtOnceWithoutARunningJob)
{
    tSuspMod &s = car.SuspMod[0];
    const double t[3] = {1, 0.8, 0.30}, v[3] = {0, 0, 0}, w[3] = {0, 0, 0};
    setCarrier(s, Upright, t, v, w);
    struct {
        int parallel;
        unsigned phase;
        bool started;
    } cases[] = {{0, CarPhase_Sim, false},
                 {1, CarPhase_PrepWhlRoad, false},
                 {1, CarPhase_End, false},
                 {1, CarPhase_Sim, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.parallel << " " << c.phase);
        tTire *tire = dummy(0, 0, c.parallel);
        Car.SimPhase = c.phase;
        s.TireCont[0] = {};
        EXPECT_EQ(Tire_CalcWait(0.001, &s, tire, nullptr), 0) << "nothing started yet";
        Tire_CalcPre(0.001, &s, tire, nullptr);
        Tire_CalcPost(0.001, &s, tire, nullptr);
        if (tire->Job != nullptr) {
            EXPECT_EQ(tire->Job->Busy, c.started ? 1 : 0);
        }
        if (!c.started) {
            EXPECT_NEAR(s.TireCont[0].Frc_W[2], 2000.0, 1e-9) << "inline";
        }
        EXPECT_EQ(Tire_CalcWait(0.001, &s, tire, nullptr), 0);
        EXPECT_NEAR(s.TireCont[0].Frc_W[2], 2000.0, 1e-9);
        if (tire->Job != nullptr) {
            EXPECT_EQ(tire->Job->Busy, 0);
        }
        Tire_Delete(tire);
    }
}

// The single-tire forms are complete when they return, also for a tire whose job is running.
TEST_F(CarTireTest, SingleTireFormsAreCompleteOnReturn)
{
    car.TwinTiresOn[0] = 1;
    const double v[3] = {0, 0, 0}, w[3] = {0, 0, 0};
    const double t1[3] = {1, -0.8, 0.30}, t2[3] = {-1.5, 0.8, 0.29};
    setCarrier(car.SuspMod[1], Upright, t1, v, w);
    setCarrier(car.SuspMod[2], Upright, t2, v, w);
    dummy(1, 0, 0);
    tTire *twin = dummy(2, 1, 1);
    twin->IF.Twin_t_C[1] = 0.2;

    Tire_Calc_No(0.001, 1, 0);
    EXPECT_NEAR(car.SuspMod[1].TireCont[0].Frc_W[2], 2000.0, 1e-9);
    EXPECT_NEAR(car.SuspMod[1].TireCont[0].P_t_0[1], -0.8, Eps);

    Tire_CalcPre(0.001, &car.SuspMod[2], twin, nullptr);
    Tire_CalcPost(0.001, &car.SuspMod[2], twin, nullptr);
    ASSERT_EQ(twin->Job->Busy, 1);
    Tire_Calc_No(0.001, 2, 1);
    EXPECT_EQ(twin->Job->Busy, 0);
    EXPECT_NEAR(car.SuspMod[2].TireCont[1].Frc_W[2], 4000.0, 1e-9);
    EXPECT_NEAR(car.SuspMod[2].TireCont[1].P_t_0[1], 1.0, Eps) << "at the twin's offset";
    EXPECT_EQ(car.SuspMod[2].TireCont[0].Frc_W[2], 0.0) << "the main block stays";
    Tire_Calc_No(0.001, 12, 0); // no slot: nothing
    Tire_Calc_No(0.001, -1, 0);
}

// State hooks that the kinds register for the vehicle slots run with the slot's main tire.
struct tHookCall {
    int slot;
    bool save;
    void *instance;
    tTire *tire;
};
std::vector<tHookCall> HookCalls;
template <int Slot, bool Save, int Result>
int stateHook(void *instance, tTire *tire)
{
    HookCalls.push_back({Slot, Save, instance, tire});
    return Result;
}

TEST_F(CarTireTest, StateHooksRunInSlotOrderForTheMainTires)
{
    HookCalls.clear();
    EXPECT_EQ(Tire_SaveState_All(), 0);
    EXPECT_EQ(Tire_LoadState_All(), 0);
    EXPECT_EQ(Tire_SaveState_TireNo(2), 0);
    EXPECT_TRUE(HookCalls.empty()) << "nothing registered, nothing called";

    for (int i = 0; i < 6; i++) dummy(i, 0, 0);
    ASSERT_EQ(Tire_SetStateHooks(3, stateHook<3, true, 0>, stateHook<3, false, 0>), 0);
    ASSERT_EQ(Tire_SetStateHooks(1, stateHook<1, true, -2>, stateHook<1, false, -4>), 0);
    ASSERT_EQ(Tire_SetStateHooks(5, stateHook<5, true, 0>, stateHook<5, false, 0>),
              0); // beyond n = 4
    EXPECT_EQ(Tire_SetStateHooks(12, stateHook<5, true, 0>, nullptr), -1);

    EXPECT_EQ(Tire_SaveState_All(), -2) << "the first failure, after every slot was called";
    EXPECT_EQ(Tire_LoadState_All(), -4);
    EXPECT_EQ(Tire_SaveState_TireNo(5), 0);
    EXPECT_EQ(Tire_LoadState_TireNo(0), 0) << "no hook";
    EXPECT_EQ(Tire_LoadState_TireNo(-1), 0);
    const struct {
        int slot;
        bool save;
    } want[] = {{1, true}, {3, true}, {1, false}, {3, false}, {5, true}};
    ASSERT_EQ(HookCalls.size(), std::size(want));
    for (size_t k = 0; k < HookCalls.size(); k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(HookCalls[k].slot, want[k].slot);
        EXPECT_EQ(HookCalls[k].save, want[k].save);
        EXPECT_EQ(HookCalls[k].tire, &Car_TireTab[want[k].slot][0]);
        EXPECT_EQ(HookCalls[k].instance, Car_TireTab[want[k].slot][0].Model);
    }

    Tire_Cleanup();
    HookCalls.clear();
    EXPECT_EQ(Tire_SaveState_All(), 0);
    EXPECT_EQ(Tire_SaveState_TireNo(5), 0);
    EXPECT_TRUE(HookCalls.empty()) << "the clean-up forgets the hooks";
}

int threadObjects(const char *pattern)
{
    tQORThread **list = QORThread_GetByName(pattern);
    int n = 0;
    while (list != nullptr && list[n] != nullptr) n++;
    free(list);
    return n;
}

TEST_F(CarTireTest, CleanupDeletesEveryTireAndItsJob)
{
    car.TwinTiresOn[0] = 1;
    for (int i = 0; i < 4; i++) {
        Tire_SetHandle(i, 0, dummy(i, 0, 1));
        if (i >= 2) Tire_SetHandle(i, 1, dummy(i, 1, 1));
    }
    EXPECT_EQ(threadObjects("Car.Tire.*"), 6);
    EXPECT_EQ(Tire_GetHandle(3, 1), &Car_TireTab[3][1]);
    Tire_Cleanup();
    EXPECT_EQ(threadObjects("Car.Tire.*"), 0) << "no worker is left behind";
    const tTire zero{};
    for (int i = 0; i < CarModel_nSuspMod; i++)
        for (int k = 0; k < 2; k++) {
            EXPECT_EQ(memcmp(&Car_TireTab[i][k], &zero, sizeof zero), 0) << i << " " << k;
            EXPECT_EQ(Tire_GetHandle(i, k), nullptr);
        }
}

// Nothing is allocated in the cycle; inline tires take no lock either, tires with jobs only the
// hand-over's mutex and semaphores.
TEST_F(CarTireTest, NoAllocationPerCycle)
{
    if (!lockCountingWorks()) GTEST_SKIP() << "allocation counting is not available";
    for (int parallel = 0; parallel < 2; parallel++) {
        SCOPED_TRACE(parallel);
        for (int i = 0; i < 4; i++) dummy(i, 0, parallel);
        const double v[3] = {15, 0, -0.05}, w[3] = {0, 50, 0.1};
        for (int i = 0; i < 4; i++) {
            const double t[3] = {i < 2 ? 1.3 : -1.3, i % 2 ? -0.8 : 0.8, 0.30};
            setCarrier(car.SuspMod[i], Upright, t, v, w);
        }
        lockCountBegin(nullptr);
        for (int n = 0; n < 200; n++) {
            for (int i = 0; i < 4; i++)
                Tire_CalcPre(0.001, &car.SuspMod[i], &Car_TireTab[i][0], nullptr);
            for (int i = 0; i < 4; i++)
                Tire_CalcPost(0.001, &car.SuspMod[i], &Car_TireTab[i][0], nullptr);
            for (int i = 0; i < 4; i++)
                Tire_CalcWait(0.001, &car.SuspMod[i], &Car_TireTab[i][0], nullptr);
        }
        const tLockCount c = lockCountEnd();
        EXPECT_EQ(c.Allocs, 0) << lockCountSites(c);
        if (parallel == 0) {
            EXPECT_EQ(c.Locks, 0) << lockCountSites(c);
        }
        EXPECT_GT(car.SuspMod[3].TireCont[0].Frc_W[2], 0.0);
        Tire_Cleanup();
    }
}

// The twin-tire index picks the power group of a twin tire: none for the front slots and for
// anything that is no slot.
TEST(CarTwinTireIndex, NoneOutsideTheRearSlots)
{
    const struct {
        int slot, index;
    } cases[] = {{-5, -1}, {-1, -1}, {0, -1}, {1, -1}, {2, 0},   {5, 3},
                 {6, -1},  {7, -1},  {8, 4},  {11, 7}, {12, -1}, {1000, -1}};
    for (const auto &c : cases) EXPECT_EQ(Car_GetTwinTireIndex(c.slot), c.index) << c.slot;
}

// With the power flow on the car declares the tire terms per slot and twin tire, the
// aerodynamic, hitch, gravity and chassis-inertia terms, bound to PowerDelta; with it off none
// of them.
TEST_F(CarTireTest, PowerFlowQuantitiesOnlyWithThePowerFlow)
{
    car.TwinTiresOn[0] = 1;
    PowerCalcOn = 0;
    car_DeclQuants_Power();
    EXPECT_EQ(DDictGetEntry("PwrD.Aero.Drag"), nullptr);
    EXPECT_EQ(DDictGetEntry("PwrD.Tire.LongSlipFL"), nullptr);
    EXPECT_EQ(DDictGetEntry("PwrD.Grvt"), nullptr);

    PowerCalcOn = 1;
    car_DeclQuants_Power();
    const struct {
        const char *name;
        const double *var; // NULL: not declared
    } want[] = {
        {"PwrD.Aero.Drag", &PowerDelta.Aero.Drag},
        {"PwrD.Aero.Yaw", &PowerDelta.Aero.Yaw},
        {"PwrD.Aero.Total", &PowerDelta.Aero.Total},
        {"PwrD.Hitch.Frc_x", &PowerDelta.Hitch.Frc_x},
        {"PwrD.Hitch.Trq_z", &PowerDelta.Hitch.Trq_z},
        {"PwrD.Hitch.Total", &PowerDelta.Hitch.Total},
        {"PwrD.Inert_Chassis", &PowerDelta.Inert_Chassis},
        {"PwrD.Grvt", &PowerDelta.Grvt},
        {"PwrD.Tire.LongSlipFL", &PowerDelta.Tire[0].LongSlip},
        {"PwrD.Tire.CambDeflFR", &PowerDelta.Tire[1].CambDefl},
        {"PwrD.Tire.ToeSlipRL", &PowerDelta.Tire[2].ToeSlip},
        {"PwrD.Tire.TotalRR", &PowerDelta.Tire[3].Total},
        {"PwrD.Tire.LatSlipTwinRL", &PowerDelta.TireTwin[0].LatSlip},
        {"PwrD.Tire.TotalTwinRR", &PowerDelta.TireTwin[1].Total},
        {"PwrD.Tire.LongSlipTwinFL", nullptr}, // no twin tires in front
        {"PwrD.Tire.LongSlipRL2", nullptr},    // a two-axle car
    };
    for (const auto &w : want) {
        SCOPED_TRACE(w.name);
        const tDDictEntry *e = DDictGetEntry(w.name);
        if (w.var == nullptr) {
            EXPECT_EQ(e, nullptr);
            continue;
        }
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->Var, w.var);
        EXPECT_STREQ(e->Unit, "W");
    }
}

} // namespace
