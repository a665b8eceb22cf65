// The air-suspension kinds on a truck and on trailers: the control axle each vehicle may level
// by (a truck a rear axle, a trailer its front, rear or middle axle, a single axle itself), the
// trailer's names of the controller and of the air springs, and the trailers refused beyond the
// second. Each test builds the registry anew and puts back every global it changes.
#include "vehicle/susp/Susp_Control.h"

#include "core/dict/DataDict.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "vehicle/pneu/Pneu.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/Susp_FrcElWheel.h"

#include "tests/common/InfoTexts_TestUtil.h"
#include "tests/common/Reports_TestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tCtrlNew = void *(tInfo *, tSuspControl_CfgIF *, const char *);
using tCtrlDelete = void(void *);
using tSpringNew = void *(tInfo *, void *, const char *);

// A pneumatic system the reader takes: a supply tank on the valve EPS.
std::string minimalSystem(int n, const std::string &name)
{
    const std::string p = "PSys." + std::to_string(n) + ".";
    return p + "Name = " + name + "\n" + p + "Comp.S.Type = Reservoir\n" + p +
           "Comp.S.Pressure = 1000000\n" + p + "Comp.S.Volume = 0.02\n" + p +
           "Comp.EPS.Type = EValve\n" + p + "Comp.EPS.ID = 1\n" + p + "Comp.EPS.n_outlets = 2\n" +
           p + "Pipe.P0 = S-2 EPS-1\n";
}

class AirSuspTest : public ReportsFixture, protected InfoTexts {
  protected:
    void SetUp() override
    {
        Reports.clear();
        countErrors();
        savedState = SimCore.State;
        savedDeltaT = SimCore.DeltaT;
        SimCore.DeltaT = 0.001;
        DDictInit();
        Model_Init();
        ASSERT_GE(SuspCtrl_Register_AirSuspControl_wSystem(), 0);
        ASSERT_GE(Susp_Spring_Register_AirSpring(), 0);
        Pneu_Elements_Register();
        // Two trailers of six wheels each, as their module hands them over.
        for (int t = 0; t < 3; t++) {
            for (int i = 0; i < 6; i++) {
                tSuspMod &m = wheels[t][i];
                m = tSuspMod{};
                m.SuspNo = m.iTire = Susp_SuspId(VhclClass_Trailer, t, i);
                ext[t][i] = m.Kin_ext;
            }
            Susp_SetTrailerWheels(t, wheels[t]);
            TrSusp_Ext_List[t] = ext[t];
            SuspControl_TrailerAy[t] = &ay;
        }
    }
    void TearDown() override
    {
        for (int t = 0; t < 3; t++) {
            Susp_SetTrailerWheels(t, nullptr);
            TrSusp_Ext_List[t] = nullptr;
            SuspControl_TrailerAy[t] = nullptr;
        }
        deleteInfos();
        Pneu_Cleanup();
        Pneu_ResetHooks();
        Model_Cleanup();
        DDictUninit();
        SimCore.State = savedState;
        SimCore.DeltaT = savedDeltaT;
        releaseReports();
    }


    // The controller of the vehicle (class 3 truck, 4 trailer no) with nWheels wheels levelling
    // by the axle code: its instance, NULL when refused.
    void *controller(int vclass, int no, int nWheels, const char *axle, const std::string &sys,
                     const std::string &extra = "")
    {
        const tModelClassDesc *d = Model_Lookup(ModelClass_SuspControl, "AirSuspControl_wSystem");
        if (d == nullptr) return nullptr;
        tSuspControl_CfgIF cfg{vclass, no, nWheels};
        const std::string text = std::string("Ctrl.EPS.Mode = Open\nCtrl.CtrlAxle = ") + axle +
                                 "\nCtrl.tz_CtrlHeight = 0.02\n" + extra + minimalSystem(0, sys);
        void *h = Model_OpAs<tCtrlNew>(d->New)(info(text), &cfg, "SuspControl.0.Kind");
        if (h != nullptr) d->DeclQuants(h); // as the front end does after New
        return h;
    }
    static void deleteController(void *h)
    {
        const tModelClassDesc *d = Model_Lookup(ModelClass_SuspControl, "AirSuspControl_wSystem");
        Model_OpAs<tCtrlDelete>(d->Delete)(h);
    }

    tSuspMod wheels[3][6];
    double *ext[3][TrailerSuspExt_nGroup * TrailerSuspExt_nSlot] = {};
    double ay = 0;
    int savedState = 0;
    double savedDeltaT = 0;
};

TEST_F(AirSuspTest, ControlAxleOfTrucksAndTrailers)
{
    const char *const rearMsg = "for Truck.Control Axle for Truck needs to be a Rear Axle";
    const struct {
        int vclass, nWheels;
        const char *axle;
        const char *refusal; // NULL: accepted
    } cases[] = {
        {VhclClass_Truck, 6, "RA", nullptr},
        {VhclClass_Truck, 6, "R2A", nullptr},
        {VhclClass_Truck, 6, "FA", rearMsg},
        {VhclClass_Truck, 8, "F2A", rearMsg},
        {VhclClass_Truck, 6, "MA", "for Truck"},
        {VhclClass_Truck, 4, "MA", "for 2-axle vehicle"},
        {VhclClass_Truck, 2, "RA", rearMsg},
        {VhclClass_Truck, 6, "XA", "Invalid key value XA"},
        {VhclClass_Trailer, 4, "FA", nullptr},
        {VhclClass_Trailer, 4, "RA", nullptr},
        {VhclClass_Trailer, 6, "MA", nullptr},
        {VhclClass_Trailer, 2, "R2A", nullptr}, // a single axle levels itself by any code
        {VhclClass_Trailer, 2, "F2A", nullptr},
        {VhclClass_Trailer, 4, "R2A", "for 2-axle vehicle"},
        {VhclClass_Trailer, 6, "R2A", "for Trailer"},
        {VhclClass_Trailer, 6, "F2A", "for Trailer"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.vclass) + " " + std::to_string(c.nWheels) + " " + c.axle);
        Reports.clear();
        const char *sys = c.vclass == VhclClass_Trailer ? "TrAirSuspCtrl_wSystem"
                                                        : "AirSuspCtrl_wSystem";
        void *h = controller(c.vclass, 0, c.nWheels, c.axle, sys);
        if (c.refusal == nullptr) {
            EXPECT_NE(h, nullptr);
            EXPECT_TRUE(Reports.empty()) << Reports[0];
            // The controller's quantities carry its system's name and the vehicle's wheels.
            EXPECT_NE(DDictGetEntry((std::string(sys) + ".FL.tz").c_str()), nullptr);
            EXPECT_EQ(DDictGetEntry((std::string(sys) + ".FrontCtrlAxle.tz_trg").c_str()) != nullptr,
                      c.vclass == VhclClass_Truck);
        } else {
            EXPECT_EQ(h, nullptr);
            ASSERT_EQ(Reports.size(), 1u);
            EXPECT_NE(Reports[0].find(c.refusal), std::string::npos) << Reports[0];
        }
        if (h != nullptr) deleteController(h);
    }
}

// A trailer's controller reads its own trailer's wheels and lifts through its own external
// displacements: lifting the front axle (mode 10) moves its two wheels by 0.8 m over 5 s, the
// same step each cycle, and nothing of the other trailer; a third trailer is refused.
TEST_F(AirSuspTest, TrailerControllersAreTheirTrailers)
{
    SimCore.State = SCState_Simulate;
    double in[4 * 6] = {}, out[4 * 6] = {};
    tSuspControl_IF IF{};
    IF.SpringCtrlInOpt = in;
    IF.SpringCtrlOutOpt = out;
    const tModelClassDesc *d = Model_Lookup(ModelClass_SuspControl, "AirSuspControl_wSystem");
    using tCalc = int(void *, tSuspControl_IF *, double);
    for (int no : {0, 1}) {
        SCOPED_TRACE(no);
        const std::string sys = std::string(no == 0 ? "Tr" : "Tr2") + "AirSuspCtrl_wSystem";
        void *h = controller(VhclClass_Trailer, no, 4, "RA", sys, "Ctrl.AutoCtrl = 1\n");
        ASSERT_NE(h, nullptr) << (Reports.empty() ? "" : Reports[0]);
        wheels[no][2].dCoM_1[2] = -0.031;
        const tDDictEntry *tz = DDictGetEntry((sys + ".RL.tz").c_str());
        const tDDictEntry *mode = DDictGetEntry((sys + ".CtrlMode").c_str());
        ASSERT_NE(tz, nullptr);
        ASSERT_NE(mode, nullptr);
        *static_cast<int *>(mode->Var) = 10;
        for (int k = 0; k < 10; k++) ASSERT_EQ(Model_OpAs<tCalc>(d->Calc)(h, &IF, 0.001), 0);
        EXPECT_EQ(*static_cast<double *>(tz->Var), -0.031) << "its wheel's travel";
        for (int i : {0, 1})
            EXPECT_NEAR(wheels[no][i].Kin_ext[SuspKin_tz], 10 * 0.8 * 0.001 / 5, 1e-15) << i;
        EXPECT_EQ(wheels[no][2].Kin_ext[SuspKin_tz], 0.0) << "the rear axle stays";
        // The other trailer's wheels keep what their own controller did (the first one's lift).
        EXPECT_NEAR(wheels[1 - no][0].Kin_ext[SuspKin_tz], no == 0 ? 0.0 : 0.0016, 1e-15);
        deleteController(h);
        EXPECT_TRUE(Reports.empty()) << Reports[0];
    }
    // The name of a first trailer's system does not serve a second one.
    EXPECT_EQ(controller(VhclClass_Trailer, 1, 4, "RA", "TrAirSuspCtrl_wSystem"), nullptr);
    Reports.clear();
    EXPECT_EQ(controller(VhclClass_Trailer, 2, 4, "RA", "Tr3AirSuspCtrl_wSystem"), nullptr);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_NE(Reports[0].find("Too many Trailers for AirSuspControl!"), std::string::npos)
        << Reports[0];
}

// A trailer's air spring is named after its trailer, "Tr.AirSpring.FL" for the first and
// "Tr2.AirSpring.FL" for the second; a third trailer's is refused.
TEST_F(AirSuspTest, TrailerAirSpringsAreNamedAfterTheirTrailer)
{
    const tModelClassDesc *d = Model_Lookup(ModelClass_Susp_Spring, "AirSpring");
    ASSERT_NE(d, nullptr);
    auto spring = [&](int no, int pos, const std::string &sys) {
        tSusp_SpringCfgIF cfg{};
        cfg.SuspModID = Susp_SuspId(VhclClass_Trailer, no, pos);
        const std::string p = "PSys.0.";
        const std::string text = p + "Name = " + sys + "\n" + p + "Comp.AS.Type = AirSpring\n" + p +
                                 "Comp.AS.Position = " + SuspMod_StrId_uc(pos) + "\n" + p +
                                 "Comp.T.Type = Reservoir\n" + p + "Comp.T.Volume = 0.01\n" + p +
                                 "Comp.T.Pressure = 500000\n" + p + "Pipe.P = T-2 AS-1\n";
        return Model_OpAs<tSpringNew>(d->New)(info(text), &cfg, "SuspR.Spring.Kind");
    };
    const struct {
        int no, pos;
        const char *sys;
    } cases[] = {{0, 0, "Tr.AirSpring.FL"}, {0, 3, "Tr.AirSpring.RR"}, {1, 0, "Tr2.AirSpring.FL"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sys);
        void *h = spring(c.no, c.pos, c.sys);
        EXPECT_NE(h, nullptr) << (Reports.empty() ? "" : Reports[0]);
        if (h != nullptr) Model_OpAs<tCtrlDelete>(d->Delete)(h);
    }
    EXPECT_TRUE(Reports.empty()) << Reports[0];
    // The car's name does not serve a trailer.
    EXPECT_EQ(spring(0, 0, "AirSpring.FL"), nullptr);
    Reports.clear();
    EXPECT_EQ(spring(2, 0, "Tr3.AirSpring.FL"), nullptr);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_NE(Reports[0].find("AirSpring not supported for more than 2 trailers."),
              std::string::npos)
        << Reports[0];
}

} // namespace
