// Tests of the trailer chain and the set-up of one trailer from its file: the record set-up, the
// model kinds, bodies, loads and masses handed down the chain, the virtual hitch and twin tires
// from the files, the refused inputs with their messages, the quantities under "Tr." and "Tr2."
// and the drawbar trailer's geometry message. The body equations are the test stand-in's.
#include "vehicle/trailer/Trailer_Internal.h"

#include "core/dict/DataDict.h"
#include "core/num/ObjectId.h"
#include "core/num/Vec3.h"
#include "core/rt/EnvUtils.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/Reports_TestUtil.h"
#include "tests/vehicle/trailer/TrailerMV_StandIn.h"
#include "vehicle/Vehicle.h"
#include "vehicle/records/TireNo.h"
#include "vehicle/trailer/Trailer_Anim.h"
#include "zid/ZidWire.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <array>
#include <string>
#include <utility>
#include <vector>

namespace {

// A two-axle semitrailer of 6000 kg with its hitch 5 m ahead of the body's centre of mass.
const char *const BaseFile = "FileIdent = Vantorix-Trailer 14\n"
                             "Body.mass = 6000\nBody.pos = 0 0 1.2\nBody.I = 4000 30000 30000\n"
                             "Hitch.pos = 5 0 1.1\nHitch2.pos = -4 0 1\n"
                             "Tire.0 = D\nTire.1 = D\nTire.2 = D\nTire.3 = D\nTire.4 = D\nTire.5 = D\n"
                             // wheels of 60 kg on carriers of 100 kg, the axles 2.6, 3.9 and (the
                             // middle one) 3.25 m behind the body's centre of mass, 2 m apart
                             "WheelCarrier.fl.mass = 100\nWheelCarrier.fl.pos = -2.6 1 0.5\nWheelCarrier.fl.I = 5 8 5\n"
                             "WheelCarrier.fr.mass = 100\nWheelCarrier.fr.pos = -2.6 -1 0.5\nWheelCarrier.fr.I = 5 8 5\n"
                             "WheelCarrier.rl.mass = 100\nWheelCarrier.rl.pos = -3.9 1 0.5\nWheelCarrier.rl.I = 5 8 5\n"
                             "WheelCarrier.rr.mass = 100\nWheelCarrier.rr.pos = -3.9 -1 0.5\nWheelCarrier.rr.I = 5 8 5\n"
                             "WheelCarrier.ml.mass = 100\nWheelCarrier.ml.pos = -3.25 1 0.5\nWheelCarrier.ml.I = 5 8 5\n"
                             "WheelCarrier.mr.mass = 100\nWheelCarrier.mr.pos = -3.25 -1 0.5\nWheelCarrier.mr.I = 5 8 5\n"
                             "Wheel.fl.mass = 60\nWheel.fl.pos = -2.6 1 0.5\nWheel.fl.I = 4 7 4\n"
                             "Wheel.fr.mass = 60\nWheel.fr.pos = -2.6 -1 0.5\nWheel.fr.I = 4 7 4\n"
                             "Wheel.rl.mass = 60\nWheel.rl.pos = -3.9 1 0.5\nWheel.rl.I = 4 7 4\n"
                             "Wheel.rr.mass = 60\nWheel.rr.pos = -3.9 -1 0.5\nWheel.rr.I = 4 7 4\n"
                             "Wheel.ml.mass = 60\nWheel.ml.pos = -3.25 1 0.5\nWheel.ml.I = 4 7 4\n"
                             "Wheel.mr.mass = 60\nWheel.mr.pos = -3.25 -1 0.5\nWheel.mr.I = 4 7 4\n"
                             "SuspF.Kin.0.Kind = Linear\nSuspF.Com.N = 0\n"
                             "SuspR.Kin.0.Kind = Linear\nSuspR.Com.N = 0\n"
                             "SuspM.Kin.0.Kind = Linear\nSuspM.Com.N = 0\n"
                             // springs of 100, 200 and 300 kN/m, 0.5 m long at zero travel,
                             // which shortens them one to one; the other elements "Dummy"
                             "SuspF.Spring.Kind = Hookean\nSuspF.Spring.l0 = 0.52\n"
                             "SuspF.Spring:\n\t0 0\n\t1 100000\n"
                             "SuspR.Spring.Kind = Hookean\nSuspR.Spring.l0 = 0.52\n"
                             "SuspR.Spring:\n\t0 0\n\t1 200000\n"
                             "SuspM.Spring.Kind = Hookean\nSuspM.Spring.l0 = 0.52\n"
                             "SuspM.Spring:\n\t0 0\n\t1 300000\n"
                             "SuspF.Kin.0.L.lSpring = 0.5 -1\nSuspR.Kin.0.L.lSpring = 0.5 -1\n"
                             "SuspM.Kin.0.L.lSpring = 0.5 -1\n"
                             "SuspF.Damper.Kind = Dummy\n"
                             "SuspF.Buffer.Kind = Dummy\n"
                             "SuspF.Stabi.Kind = Dummy\n"
                             "SuspF.Parasitic.Stiffness.Kind = Dummy\n"
                             "SuspF.Parasitic.Friction.Kind = Dummy\n"
                             "SuspF.Damper.TopMnt.Kind = Dummy\n"
                             "SuspR.Damper.Kind = Dummy\n"
                             "SuspR.Buffer.Kind = Dummy\n"
                             "SuspR.Stabi.Kind = Dummy\n"
                             "SuspR.Parasitic.Stiffness.Kind = Dummy\n"
                             "SuspR.Parasitic.Friction.Kind = Dummy\n"
                             "SuspR.Damper.TopMnt.Kind = Dummy\n"
                             "SuspM.Damper.Kind = Dummy\n"
                             "SuspM.Buffer.Kind = Dummy\n"
                             "SuspM.Stabi.Kind = Dummy\n"
                             "SuspM.Parasitic.Stiffness.Kind = Dummy\n"
                             "SuspM.Parasitic.Friction.Kind = Dummy\n"
                             "SuspM.Damper.TopMnt.Kind = Dummy\n";

class TrailerChain : public ReportsFixture {
  protected:
    std::string dir;
    tInfo *files[Trailer_nMax] = {};
    tInfo *testRun = nullptr;

    void SetUp() override
    {
        catchReports();
        countErrors();
        DDictInit();
        Model_Init();
        ASSERT_EQ(Tire_Register_Dummy(), 0);
        Susp_KnC_Register();
        Susp_FrcEl_Register();
        Tire_New_Forget();
        std::string tmpl = std::filesystem::temp_directory_path() / "vtxtrailerXXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        std::filesystem::create_directories(dir + "/Tire");
        std::ofstream(dir + "/Tire/D") << "FileIdent = Vantorix-Tire-Dummy 1\n";
        SimCore.DataDir = dir.data();
        testRun = InfoNew();
        SimCore.TestRunInf = testRun;
        Vehicle.Cfg.Mass = 15000;
        Trailer_SetMVSelect(TrailerMVStandIn_SetFcns);
        Trailer_SetMVCarrierCheck(TrailerMVStandIn_CarrierCheck);
        Trailer_Init();
    }

    void TearDown() override
    {
        Trailer_Delete();
        Trailer_Cleanup();
        Tire_ClearHandles();
        Tire_New_Forget();
        Model_Cleanup();
        for (int i = 0; i < Trailer_nMax; i++) {
            InfoDelete(files[i]);
            files[i] = nullptr;
            SimCore.TrailerInf[i] = nullptr;
        }
        InfoDelete(testRun);
        SimCore.TestRunInf = nullptr;
        SimCore.DataDir = nullptr;
        Vehicle_nTrailer = 0;
        Vehicle = tVehicle{};
        Trailer_SetMVSelect(nullptr);
        Trailer_SetMVCarrierCheck(nullptr);
        Trailer_Sensors = tTrailerSensors{};
        DDictUninit();
        releaseReports();
        std::filesystem::remove_all(dir);
    }

    // Trailer i's file: the base file with extra lines, which override earlier keys.
    void setFile(int i, const std::string &extra)
    {
        InfoDelete(files[i]);
        files[i] = InfoNew();
        const std::string text = std::string(BaseFile) + extra;
        InfoReadMem(nullptr, files[i], text.c_str(), (int)text.size());
        SimCore.TrailerInf[i] = files[i];
        if (Vehicle_nTrailer < i + 1) Vehicle_nTrailer = i + 1;
    }
    void setTestRun(const std::string &text) { InfoReadMem(nullptr, testRun, text.c_str(), (int)text.size()); }

    static bool quant(const std::string &name) { return DDictGetEntry(name.c_str()) != nullptr; }
};

TEST_F(TrailerChain, SimPhaseNamesAndUnknownPhases)
{
    const char *names[] = {"SP unknown",        "SP Init",         "SP PrepModel (KO)",
                           "SP PrepModel",      "SP PrepWhlPlane", "SP PrepOrientation",
                           "SP PrepWhlRoad",    "SP Sim",          "SP End",
                           "SP End IdleGet",    "SP End IdleSet",  "SP Idle"};
    for (int p = 0; p < TrailerSP_nPhase; p++) EXPECT_STREQ(trailer_SimPhase_Str(p), names[p]);
    EXPECT_STREQ(trailer_SimPhase_Str(12), "");
    EXPECT_STREQ(trailer_SimPhase_Str(-1), "");
    tTrailer t{};
    trailer_SimPhase_Set(&t, TrailerSP_Sim);
    EXPECT_EQ(t.SimPhase, TrailerSP_Sim);
}

TEST_F(TrailerChain, InitSetsUpSlotZeroAndItsWheelRecords)
{
    EXPECT_EQ(Trailer_List[0], &Trailer);
    EXPECT_EQ(trailer_list[0], &trailer);
    EXPECT_EQ(Trailer.HitchFrcFactor, 1.0);
    EXPECT_EQ(trailer.ArraysInitialised, 1);
    EXPECT_EQ(trailer.Fr1.g_1[2], -9.806);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            EXPECT_EQ(trailer.Fr1.Tr2Fr0[i][j], i == j ? 1.0 : 0.0);
            EXPECT_EQ(trailer.Drw.Tr2Fr0[i][j], i == j ? 1.0 : 0.0);
        }
    ASSERT_NE(TrSusp_Ext_List[0], nullptr);
    for (int k = 0; k < Trailer_nWheelMax; k++) {
        tSuspMod &s = trailer.SuspMod[k];
        EXPECT_EQ(trailer.SuspIF[k], &s);
        EXPECT_EQ(s.Opp, &trailer.SuspMod[k ^ 1]);
        EXPECT_EQ(s.SuspNo, Susp_SuspId(4, 0, k));
        EXPECT_EQ(s.BdyFrame, &trailer.Fr1);
        EXPECT_EQ(trailer.Axle[k / 2]->Susp[k % 2], &s);
        EXPECT_EQ(trailer.WheelTire[k], &s.TireCont[0]);
        EXPECT_EQ(s.Tire[1], trailer.TireTwin[k]);
        EXPECT_EQ(TrSusp_Ext_List[0][0 * TrailerSuspExt_nSlot + k], s.Kin_ext);
        EXPECT_EQ(TrSusp_Ext_List[0][6 * TrailerSuspExt_nSlot + k], s.Trq2CExt_2);
    }
    for (int g = 0; g < TrailerSuspExt_nGroup; g++)
        for (int k = Trailer_nWheelMax; k < TrailerSuspExt_nSlot; k++)
            EXPECT_EQ(TrSusp_Ext_List[0][g * TrailerSuspExt_nSlot + k], nullptr);
    // No trailer in the test run: the chain does nothing.
    EXPECT_EQ(Trailer_New(), 0);
    EXPECT_EQ(Trailer_SoftNew(), 0);
    EXPECT_EQ(Trailer_DeclQuants(), 0);
    EXPECT_EQ(Trailer_Calc(0.001), 0);
    EXPECT_FALSE(quant("Tr.SimPhase"));
}

TEST_F(TrailerChain, ModelKindsGiveTheirAxlesWheelsAndQuantities)
{
    const struct {
        const char *line;
        int kind, nAxle;
    } cases[] = {{"", TrailerMdl_Semi2Axle, 2},
                 {"VehicleModel = Semi_1Axle\n", TrailerMdl_Semi1Axle, 1},
                 {"VehicleModel = Semi_3Axle\n", TrailerMdl_Semi3Axle, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        Trailer_Delete();
        DDictUninit();
        DDictInit();
        setFile(0, c.line);
        ASSERT_EQ(Trailer_New(), 0) << testing::PrintToString(Reports);
        EXPECT_EQ(trailer.ModelKind, c.kind);
        EXPECT_EQ(trailer.nAxle, c.nAxle);
        EXPECT_EQ(trailer.nWheel, 2 * c.nAxle);
        EXPECT_EQ(Trailer.SimPhase, TrailerSP_Init);
        EXPECT_NE(trailer.MV_Dyn_Calc, nullptr);
        // The kinematics ran once: the hitch point sits where the body frame puts it.
        for (int j = 0; j < 3; j++) EXPECT_EQ(trailer.Hitch.t_0[j], trailer.Hitch.pos[j]);
        for (int k = 0; k < Trailer_nWheelMax; k++) {
            const std::string w = Trailer_TireNo_Str(k);
            EXPECT_EQ(quant("Tr.Fx" + w), k < 2 * c.nAxle) << w;
            EXPECT_EQ(trailer.Tire[k]->Model != nullptr, k < 2 * c.nAxle) << w;
            EXPECT_FALSE(quant("Tr.muRoadTwin" + w)) << w;
        }
        EXPECT_TRUE(quant("Tr.SimPhase"));
        EXPECT_TRUE(quant("Tr.Hitch.Frc2Tr.x"));
        EXPECT_TRUE(quant("Tr.Hitch.Frc2TrExt.z_1"));
        EXPECT_TRUE(quant("Tr.Load.2.mass"));
        EXPECT_FALSE(quant("Tr.Hitch.Virtual.Active"));
    }
    EXPECT_TRUE(Reports.empty()) << testing::PrintToString(Reports);
}

TEST_F(TrailerChain, BodiesLoadsAndTheTowingMassGoDownTheChain)
{
    setFile(0, "RefPointInputSystem = 1 0 0\nTrimLoad.0.mass = 400\nTrimLoad.0.pos = 3 0 1\n");
    setFile(1, "Body.mass = 2000\n");
    setFile(2, "");
    setTestRun("TrailerLoad.0.mass = 1000\nTrailerLoad.0.pos = 2 0 1.5\n"
               "TrailerLoad.1.mass = 50\nTrailerLoad.1.pos = 0 0 1\nTrailerLoad.1.I = 1 2\n"
               "TrailerLoad.2.mass = 70\nTrailerLoad.2.pos = 0 0 1\n");
    EXPECT_EQ(Trailer_New(), 0);
    // Trailer 0: body 6000 kg and trim load 400 kg, shifted by the input system's origin, and
    // the first load as read; the malformed second load stops the reading.
    EXPECT_EQ(trailer.Bdy1.pos[0], -1);
    EXPECT_EQ(trailer.Bdy1.pos_1[0], -1);
    EXPECT_EQ(trailer.TrimLoad.mass, 400);
    EXPECT_EQ(trailer.TrimLoad.pos[0], 2);
    EXPECT_EQ(trailer.Hitch.pos[0], 4);
    EXPECT_EQ(trailer.Load.mass, 1000);
    EXPECT_EQ(Trailer.Load[0].mass, 1000);
    EXPECT_EQ(Trailer.Load[0].tx, 2);
    EXPECT_EQ(Trailer.Load[2].mass, 0);
    EXPECT_EQ(trailer.ConBdy1.mass, 7400);
    EXPECT_NEAR(trailer.ConBdy1.pos[0], (6000 * -1 + 400 * 2 + 1000 * 2) / 7400.0, 1e-12);
    EXPECT_EQ(Trailer.MassTotal, trailer.GenBdy1.mass);
    // Each hitch's default stiffness takes the unit in front as its towing mass.
    const double f = 1 / 0.06;
    auto c0 = [&](double m1, double m2) { return 4 * M_PI * m1 * m2 / (m1 + m2) * f * f; };
    EXPECT_NEAR(trailer.HitchPar.c[0], c0(7400, 15000), 1e-6 * c0(7400, 15000));
    ASSERT_NE(trailer_list[1], nullptr);
    ASSERT_NE(trailer_list[2], nullptr);
    EXPECT_NEAR(trailer_list[1]->HitchPar.c[0], c0(2000, Trailer.MassTotal), 1);
    EXPECT_NEAR(trailer_list[2]->HitchPar.c[0], c0(6000, Trailer_List[1]->MassTotal), 1);
    EXPECT_TRUE(quant("Tr2.SimPhase"));
    EXPECT_TRUE(quant("Tr3.FxRR"));
    ASSERT_EQ(Reports.size(), 2u);
    EXPECT_EQ(Reports[0], "1: Inertia with 2 values, expected 3 or 6 values, key 'TrailerLoad.1.I', "
                          "file '(memory block)'");
    EXPECT_EQ(Reports[1], "1: TrailerLoad.1 failed");
    Reports.clear();

    // A later run of one trailer keeps the records of slots 1 and 2 and deletes only slot 0.
    tTrailerData *kept1 = trailer_list[1], *kept2 = trailer_list[2];
    Trailer_Delete();
    EXPECT_EQ(Trailer_List[1]->SimPhase, TrailerSP_End);
    Vehicle_nTrailer = 1;
    EXPECT_EQ(Trailer_New(), 0);
    Trailer_Delete();
    EXPECT_EQ(trailer_list[1], kept1);
    EXPECT_EQ(trailer_list[2], kept2);
    EXPECT_EQ(Trailer_List[2]->SimPhase, TrailerSP_End);
}

TEST_F(TrailerChain, AFailingTrailerStopsNeitherTheOthersNorTheResult)
{
    setFile(0, "");
    setFile(1, "VehicleModel = Semi_9Axle\n");
    setFile(2, "");
    EXPECT_EQ(Trailer_New(), -1);
    EXPECT_EQ(Trailer.SimPhase, TrailerSP_Init);
    EXPECT_EQ(Trailer_List[1]->SimPhase, TrailerSP_End);
    EXPECT_EQ(Trailer_List[2]->SimPhase, TrailerSP_Init);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_EQ(Reports[0].rfind("1: Unknown trailer model 'Semi_9Axle' (\"Semi_1Axle\" to \"Semi_3Axle\", "
                               "\"Drawbar_2Axle\" or \"Drawbar_3Axle\"), key 'VehicleModel', file '",
                               0),
              0u)
        << Reports[0];
    Reports.clear();
}

// What the sensor framework's stand-in was asked: frames registered and taken out.
struct FrameCalls {
    static inline std::vector<std::pair<int, tFrameMotion *>> Registered;
    static inline std::vector<int> Mounts; // the mount frame of each registered record
    static inline std::vector<tFrameMotion *> Unregistered;
    static inline int Refuse = 0;
    static int reg(int objNo, int mount, tFrameMotion *rec)
    {
        Registered.push_back({objNo, rec});
        Mounts.push_back(mount);
        return Refuse ? -1 : 0;
    }
    static void unreg(tFrameMotion *rec) { Unregistered.push_back(rec); }
};

TEST_F(TrailerChain, EachTrailersBodyFrameReachesTheSensorFramework)
{
    FrameCalls::Registered.clear();
    FrameCalls::Mounts.clear();
    FrameCalls::Unregistered.clear();
    FrameCalls::Refuse = 0;
    Trailer_Sensors = {FrameCalls::reg, FrameCalls::unreg};
    setFile(0, "");
    setFile(1, "");
    ASSERT_EQ(Trailer_New(), 0);
    // Per trailer its body frame, then the frame of each of its four wheel carriers.
    std::vector<std::pair<int, tFrameMotion *>> regs;
    std::vector<int> mounts;
    std::vector<tFrameMotion *> unregs;
    for (int i = 0; i < 2; i++) {
        tTrailerData &td = *trailer_list[i];
        regs.push_back({i, &td.FrameOut});
        mounts.push_back(MountFrame_Fr1A);
        for (int k = 0; k < 4; k++) {
            regs.push_back({i, &td.CarrierFrameOut[k]});
            mounts.push_back(MountFrame_Fr2FL + k);
        }
        unregs.push_back(&td.FrameOut);
        for (tFrameMotion &f : td.CarrierFrameOut) unregs.push_back(&f);
    }
    EXPECT_EQ(FrameCalls::Registered, regs);
    EXPECT_EQ(FrameCalls::Mounts, mounts);
    // The frame goes in with the body's unit rotation, and each output copy keeps it and the
    // carriers' frames current.
    EXPECT_EQ(trailer.FrameOut.Tr2Fr0[2][2], 1);
    trailer.Fr1.t_0[0] = 12;
    trailer.SuspMod[3].C.t_0[1] = -0.9;
    trailer_trailer2Trailer(&Trailer, &trailer, 0.001);
    EXPECT_EQ(trailer.FrameOut.t_0[0], 12);
    EXPECT_EQ(trailer.CarrierFrameOut[3].t_0[1], -0.9);
    // A new start takes the old frames out before their records are cleared; so does the end.
    FrameCalls::Unregistered.clear();
    ASSERT_EQ(Trailer_New(), 0);
    EXPECT_EQ(FrameCalls::Unregistered, unregs);
    // A frame the registry refuses fails the trailer.
    FrameCalls::Refuse = 1;
    EXPECT_EQ(Trailer_New(), -1);
    EXPECT_EQ(Trailer.SimPhase, TrailerSP_End);
}

TEST_F(TrailerChain, OptionalQuantityGroupsComeWithTheirSelectors)
{
    const struct {
        const char *selection; // "DataDict.AddQuants"
        bool fr1, bdy1, vhcl, hitch, suspMod;
    } cases[] = {{nullptr, false, false, false, false, false},
                 {"TrFr1 TrHitch", true, false, false, true, false},
                 {"Bdy1 TrVhcl TrSuspMod", false, true, true, false, true},
                 {"*", true, true, true, true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.selection ? c.selection : "none");
        Trailer_Delete();
        DDictUninit();
        DDictInit();
        tInfo *sim = InfoNew();
        if (c.selection != nullptr) InfoSetStr(sim, "DataDict.AddQuants", c.selection);
        SimCore.SimParam = sim;
        setFile(0, "");
        EXPECT_EQ(Trailer_New(), 0);
        SimCore.SimParam = nullptr;
        InfoDelete(sim);
        EXPECT_EQ(quant("Tr.Fr1.t_0.x"), c.fr1);
        EXPECT_EQ(quant("Tr.Fr1.alpha_1.z"), c.fr1);
        EXPECT_EQ(quant("Tr.ConBdy1.a_1.z"), c.bdy1);
        EXPECT_EQ(quant("Tr.GenBdy1.t_0.x"), c.bdy1);
        EXPECT_EQ(quant("Tr.Vhcl.Hitch.t_0.x"), c.vhcl);
        EXPECT_EQ(quant("Tr.Vhcl.Fr1r_zyx.x"), c.vhcl); // the block's prefix has no dot
        EXPECT_EQ(quant("Tr.Hitch.dv_0..x"), c.hitch);  // nor has the name
        EXPECT_EQ(quant("Tr.Hitch.Frc2Tr_1.x"), c.hitch);
        EXPECT_EQ(quant("Tr.CRR.Tire.Frc.z"), c.suspMod);
        EXPECT_EQ(quant("Tr.CRR.onRoad"), c.suspMod);
        // The groups declared always.
        for (const char *q : {"Tr.SimPhase", "Tr.Fr1.tx", "Tr.Con.vx_1", "Tr.Hitch.dt_0.x", "Tr.Hitch2.Frc2Tr.z",
                              "Tr.Aero.tau2_1", "Tr.CFL.Tire.FrcC.z", "Tr.WRR.rot", "Tr.CRL.C.a_0.z"})
            EXPECT_TRUE(quant(q)) << q;
    }
    // A record never set up gets its pointer tables before its quantities.
    auto fresh = std::make_unique<tTrailerData>();
    tTrailer pub{};
    fresh->TrailerNo = 5;
    trailer_DeclQuants(&pub, fresh.get(), "Tr6.");
    EXPECT_EQ(fresh->ArraysInitialised, 1);
    EXPECT_EQ(fresh->SuspIF[3], &fresh->SuspMod[3]);
    EXPECT_TRUE(quant("Tr6.SimPhase"));
    TrSusp_Ext_List[5] = nullptr;
    TrSusp_Ext_List[5] = nullptr;
}

TEST_F(TrailerChain, WithoutTheBodyEquationsNoTrailerIsBuilt)
{
    setFile(0, "");
    for (int which = 0; which < 2; which++) {
        Trailer_SetMVSelect(which == 0 ? nullptr : TrailerMVStandIn_SetFcns);
        Trailer_SetMVCarrierCheck(which == 1 ? nullptr : TrailerMVStandIn_CarrierCheck);
        EXPECT_EQ(Trailer_New(), -1);
        EXPECT_EQ(Trailer.SimPhase, TrailerSP_End);
        EXPECT_EQ(Reports, std::vector<std::string>{"1: Trailer: no body equations for model 'Semi_2Axle'"});
        Reports.clear();
    }
}

TEST_F(TrailerChain, BadInputIsRefusedNamingTheFileAndKey)
{
    const struct {
        const char *lines;
        const char *msg; // the error, or a piece of it
    } cases[] = {
        {"VehicleModel = Semi_4Axle\n", "Unknown trailer model 'Semi_4Axle'"},
        {"Hitch.Kind = Hook\n", "Trailer: Unknown hitch kind 'Hook'"},
        {"Tire.1 = \n", "Trailer: No key 'Tire.1' or empty entry, file '"},
        {"Hitch.c_k = 0\n", "Damping of trailer hitch must be greater than zero"},
        {"Hitch.nTPoints = 0\n", "key 'Hitch.nTPoints' must be greater than zero"},
        {"StartCond.dz = 0\n", "key 'StartCond.dz' has to be greater than 0"},
        {"StartCond.dF = -5\n", "key 'StartCond.dF' has to be greater than 0"},
        // a share of the way from the hitch to the rear coupling
        {"StartCond.POI_Orientation = 5\n",
         "Value '5' lies outside 0 .. 1, the share of the way from 'Hitch.pos' to 'Hitch2.pos' at "
         "which the start aligns the trailer with the road, key 'StartCond.POI_Orientation', file '"},
        {"StartCond.POI_Orientation = -0.5\n", "Value '-0.5' lies outside 0 .. 1"},
        {"StartCond.POI_Orientation = half\n", "Value 'half' is no number, key 'StartCond.POI_Orientation'"},
        {"StartCond.POI_Orientation = nan\n", "Value 'nan' is no number, key 'StartCond.POI_Orientation'"},
        {"WheelCarrier.rr.mass = 0\nWheelCarrier.rr.I = 0 0 0\nWheel.rr.mass = 0\nWheel.rr.I = 0 0 0\n",
         "key 'WheelCarrier.rr.mass': the carrier of wheel RR moves no mass along its travel"},
        {"SuspR.Kin.0.Kind = Bogus\n", "Bogus"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lines);
        Trailer_Delete();
        DDictUninit();
        DDictInit();
        setFile(0, c.lines);
        EXPECT_EQ(Trailer_New(), -1);
        EXPECT_EQ(Trailer.SimPhase, TrailerSP_End);
        bool found = false;
        for (const std::string &r : Reports) found |= r.find(c.msg) != std::string::npos;
        EXPECT_TRUE(found) << testing::PrintToString(Reports);
        Reports.clear();
        Tire_New_Forget();
    }
}

// A two-axle drawbar trailer: the turntable joint 1 m ahead of the body's centre of mass, the
// drawbar joint 0.5 m ahead of it and 0.1 m lower, the hitch 3.5 m ahead of that at the drawbar
// joint's height; the front wheels under the turntable joint.
const char *const DrawbarLines = "VehicleModel = Drawbar_2Axle\nHitch.Kind = FifthWheel\n"
                                 "Hitch.pos = 5 0 0.8\n"
                                 "Pvt.Joint.pos = 1 0 0.9\nDrw.Joint.pos = 1.5 0 0.8\n"
                                 "Pvt.Bdy.mass = 200\nPvt.Bdy.pos = 1.2 0 0.7\nPvt.Bdy.I = 50 50 80\n"
                                 "Drw.Bdy.mass = 80\nDrw.Bdy.pos = 3 0 0.8\nDrw.Bdy.I = 2 20 20\n"
                                 "Pvt.Joint.c = 100\nPvt.Joint.k = 10\n"
                                 "WheelCarrier.fl.pos = 1 1 0.5\nWheel.fl.pos = 1 1 0.5\n"
                                 "WheelCarrier.fr.pos = 1 -1 0.5\nWheel.fr.pos = 1 -1 0.5\n";

TEST_F(TrailerChain, DrawbarTrailerTakesItsTurntableAndDrawbarFromItsJoints)
{
    setFile(0, DrawbarLines);
    ASSERT_EQ(Trailer_New(), 0) << testing::PrintToString(Reports);
    EXPECT_TRUE(Reports.empty()) << testing::PrintToString(Reports);
    const tTrailerData &d = trailer;
    EXPECT_EQ(d.ModelKind, TrailerMdl_Drawbar2Axle);
    EXPECT_EQ(d.nWheel, 4);
    EXPECT_EQ(d.HitchKind, TrailerHitch_FifthWheel);
    auto near = [](const double *x, std::array<double, 3> y) {
        for (int i = 0; i < 3; i++) EXPECT_NEAR(x[i], y[i], 1e-12) << i;
    };
    // Each point from the one before it: turntable joint, drawbar joint, hitch.
    near(d.Pvt.Joint.pos, {1, 0, 0.9});
    near(d.Drw.Joint.pos, {0.5, 0, -0.1});
    near(d.Hitch.pos, {3.5, 0, 0});
    near(d.Hitch.FrcPos, {3.5, 0, 0});
    // Masses and inertias at the joints, the weights at the centres of mass from there.
    EXPECT_EQ(d.Pvt.mass, 200);
    EXPECT_EQ(d.Drw.I[1][1], 20);
    near(d.Pvt.pos, {0.2, 0, -0.2});
    near(d.Drw.pos, {1.5, 0, 0});
    EXPECT_EQ(d.Pvt.Joint.c, 100);
    EXPECT_EQ(d.Pvt.Joint.k, 10);
    EXPECT_EQ(d.Drw.Joint.c, 0);
    // The front carriers from the turntable joint, the rear ones from the origin of Fr1.
    near(d.SuspMod[0].CoM_Design_1, {0, 1, -0.4});
    near(d.SuspMod[1].CoM_Design_1, {0, -1, -0.4});
    near(d.SuspMod[2].CoM_Design_1, {-3.9, 1, 0.5});
    EXPECT_NEAR(d.WheelBase, 4.9, 1e-12);
    // The body composites hold the turntable and the drawbar at their centres of mass.
    EXPECT_EQ(d.ConBdy1.mass, 6280);
    EXPECT_NEAR(d.ConBdy1.pos[0], (200 * 1.2 + 80 * 3.0) / 6280, 1e-12);
    // The set-up's kinematics put the hitch where the file has it.
    near(d.Hitch.t_0, {5, 0, 0.8});
    for (const char *q : {"Tr.Pvt.rz", "Tr.Pvt.rzv", "Tr.Pvt.rza", "Tr.Pvt.Trq", "Tr.Drw.ry",
                          "Tr.Drw.ryv", "Tr.Drw.rya", "Tr.Drw.Trq"})
        EXPECT_TRUE(quant(q)) << q;
}

// The geometry message of the drawbar trailer as the visualisation reads it: the turntable joint
// from the trailer's origin, the drawbar joint from the turntable joint (1.5 - 1, 0, 0.8 - 0.9),
// the hitch's x from the drawbar joint (5 - 1.5) and the front wheels from the turntable joint,
// each point of the file taken from the one before it, as the joints chain them.
std::vector<unsigned char> GeoSent;
int captureGeo(int id, const void *data, int len)
{
    if (id == TrailerAnim_GeoMsgId)
        GeoSent.assign(static_cast<const unsigned char *>(data), static_cast<const unsigned char *>(data) + len);
    return 0;
}

TEST_F(TrailerChain, DrawbarGeometryMessageChainsItsJoints)
{
    const tVehicleAnim savedAnim = Vehicle_Anim;
    Vehicle_Anim = tVehicleAnim{};
    Vehicle_Anim.SimCore_Anim_PublishMsg = captureGeo;
    GeoSent.clear();
    setFile(0, DrawbarLines);
    const int rc = Trailer_New();
    Vehicle_Anim = savedAnim;
    ASSERT_EQ(rc, 0) << testing::PrintToString(Reports);
    ASSERT_EQ(GeoSent.size(), size_t(TrailerAnim_GeoMsgLen));
    auto at = [](int off) { return zidGetFloat(GeoSent.data() + off); };
    const struct {
        int off;
        double v;
        const char *what;
    } cases[] = {
        {64, 1, "turntable joint x"},   {72, 0.9, "turntable joint z"},
        {188, 0.5, "drawbar joint x"},  {192, 0, "drawbar joint y"},
        {196, -0.1, "drawbar joint z"}, {200, 3.5, "hitch x"},
        {76, 0, "FL x"},                {80, 1, "FL y"},
        {84, -0.4, "FL z"},             {76 + 12 * 2, -3.9, "RL x"},
    };
    for (const auto &c : cases) EXPECT_NEAR(at(c.off), c.v, 1e-6) << c.what;
}

// The three-axle drawbar trailer: the middle axle rides on the frame like the rear one.
TEST_F(TrailerChain, ThreeAxleDrawbarTrailerKeepsItsMiddleAxleOnTheFrame)
{
    setFile(0, std::string(DrawbarLines) + "VehicleModel = Drawbar_3Axle\n");
    ASSERT_EQ(Trailer_New(), 0) << testing::PrintToString(Reports);
    const tTrailerData &d = trailer;
    EXPECT_EQ(d.ModelKind, TrailerMdl_Drawbar3Axle);
    EXPECT_EQ(d.nWheel, 6);
    const double fl[3] = {0, 1, -0.4}, ml[3] = {-3.25, 1, 0.5};
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(d.SuspMod[0].CoM_Design_1[i], fl[i], 1e-12);
        EXPECT_NEAR(d.SuspMod[4].CoM_Design_1[i], ml[i], 1e-12);
    }
    EXPECT_EQ(d.ConBdy1.mass, 6280);
    EXPECT_TRUE(Reports.empty()) << testing::PrintToString(Reports);
}

TEST_F(TrailerChain, DrawbarTrailerHitchIsPutRightWithAWarning)
{
    setFile(0, std::string(DrawbarLines) + "Hitch.Kind = Ball\nHitch.pos = 5 0 1.0\n");
    ASSERT_EQ(Trailer_New(), 0) << testing::PrintToString(Reports);
    EXPECT_EQ(trailer.HitchKind, TrailerHitch_FifthWheel);
    EXPECT_EQ(trailer.Hitch.pos[2], 0.0);
    for (const char *msg : {"Drawbar-Trailer supports only the hitch model 'FifthWheel'",
                            "Drawbar-Trailer: Hitch-Position z is outside drawbar"}) {
        bool found = false;
        for (const std::string &r : Reports) found |= r.find(msg) != std::string::npos;
        EXPECT_TRUE(found) << msg << testing::PrintToString(Reports);
    }
    Reports.clear();
}

// A drawbar without inertia about its axis, or a front carrier that moves no mass, would leave
// the body equations without a pivot: refused, naming the key.
TEST_F(TrailerChain, DrawbarTrailerWithoutAPivotIsRefused)
{
    const struct {
        const char *lines, *msg;
    } cases[] = {
        {"Drw.Bdy.I = 2 0 20\n", "key 'Drw.Bdy.I': the drawbar has no inertia about its axis"},
        {"WheelCarrier.fl.mass = 0\nWheelCarrier.fl.I = 0 0 0\nWheel.fl.mass = 0\nWheel.fl.I = 0 0 0\n",
         "key 'WheelCarrier.fl.mass': the carrier of wheel FL moves no mass along its travel"},
        {"Drw.Bdy.mass = \n", "Drw.Bdy.mass"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lines);
        Trailer_Delete();
        DDictUninit();
        DDictInit();
        setFile(0, std::string(DrawbarLines) + c.lines);
        EXPECT_EQ(Trailer_New(), -1);
        bool found = false;
        for (const std::string &r : Reports) found |= r.find(c.msg) != std::string::npos;
        EXPECT_TRUE(found) << testing::PrintToString(Reports);
        Reports.clear();
        Tire_New_Forget();
    }
}

TEST_F(TrailerChain, VirtualHitchAndTwinTiresComeFromTheFiles)
{
    setFile(0, "AxleR.TwinTiresOn = 1\n");
    setTestRun("Trailer.Hitch.Virtual.Available = 1\nTrailer.Hitch.Virtual.Active = 1\n"
               "Trailer.Hitch.Virtual.t_0 = 1 2 3\nTrailer.Hitch.Virtual.c = 1e5 1e5 1e5\n"
               "Trailer.Hitch.Virtual.TransitionTime = 2\n");
    ASSERT_EQ(Trailer_New(), 0) << testing::PrintToString(Reports);
    EXPECT_EQ(trailer.HitchVirt.Active, 1);
    EXPECT_EQ(trailer.HitchVirt.ActivePrev, 1); // configured on: no transition at the start
    EXPECT_EQ(trailer.HitchVirt.TransitionTime, 2);
    EXPECT_EQ(Trailer.Hitch.Virtual.t[2], 3);
    EXPECT_EQ(Trailer.Hitch.Virtual.Amplify, 1);
    EXPECT_TRUE(quant("Tr.Hitch.Virtual.Active"));
    EXPECT_TRUE(quant("Tr.Hitch.Virtual.tz"));
    for (int k = 0; k < 4; k++) {
        const bool twin = k == 2 || k == 3;
        const std::string w = Trailer_TireNo_Str(k);
        EXPECT_EQ(trailer_HasTwinTires(&trailer, k), twin) << w;
        EXPECT_EQ(quant("Tr.muRoadTwin" + w), twin) << w;
        EXPECT_EQ(quant("Tr.FxTwin" + w), twin) << w;
        EXPECT_EQ(trailer.TireTwin[k]->Model != nullptr, twin) << w;
    }
    EXPECT_TRUE(Reports.empty()) << testing::PrintToString(Reports);
}

// A tire kind whose set-up joins a path of its own, as kinds with a property file do.
void *pathUserNew(tInfo *, const char *, int, int side, int twin)
{
    PathJoin(2, "Data", "Other.tir");
    auto *head = new (std::nothrow) tTireHead{};
    if (head == nullptr) return nullptr;
    Tire_Head_Init(head);
    head->Side = side;
    head->Twin = twin;
    return head;
}
void pathUserDelete(void *instance)
{
    delete static_cast<tTireHead *>(instance);
}

// Trailer tires are found where the car's are, the data directory in the project directory, and
// both tires of a twin pair read the tire file, whatever paths the kind joins in between.
TEST_F(TrailerChain, TwinTiresBothReadTheTireFileInTheProject)
{
    tModelClassDesc d{};
    d.New = Model_Op(pathUserNew);
    d.Delete = Model_Op(pathUserDelete);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    ASSERT_GE(Model_RegisterQOROnce(ModelClass_Tire, "PathUser", &d), 0);
    std::filesystem::create_directories(dir + "/Proj/MyData/Tire");
    const std::string tire = dir + "/Proj/MyData/Tire/PU";
    std::ofstream(tire) << "FileIdent = Vantorix-Tire-PathUser 1\n";
    std::string proj = dir + "/Proj";
    SimCore.ProjectDir = proj.data();
    SimCore.DataDir = const_cast<char *>("MyData");
    setFile(0, "AxleF.TwinTiresOn = 1\nTire.0 = PU\nTire.1 = PU\nTire.2 = PU\nTire.3 = PU\n");
    const int rc = Trailer_New();
    SimCore.ProjectDir = nullptr;
    SimCore.DataDir = dir.data();
    ASSERT_EQ(rc, 0) << testing::PrintToString(Reports);
    for (int k = 0; k < 2; k++)
        for (tTire *t : {trailer.Tire[k], trailer.TireTwin[k]}) {
            ASSERT_NE(t->Model, nullptr) << k;
            EXPECT_EQ(std::string(iGetFilename(t->Inf)), tire) << k;
        }
    EXPECT_TRUE(Reports.empty()) << testing::PrintToString(Reports);
}

// A buffer that engages at a carrier height (".tz0") finds its length there through the
// trailer's own axle: on the linear kinematics, travel and height alike, it pushes once the
// travel passes 0.08 m, its table over the compression beyond.
TEST_F(TrailerChain, ABufferEngagesAtItsCarrierHeight)
{
    setFile(0, "SuspF.Buffer.Kind = Hookean\nSuspF.Buf_Push:\n\t0 0\n\t0.01 1000\n"
               "SuspF.Buf_Push.tz0 = 0.08\n");
    ASSERT_EQ(Trailer_New(), 0) << testing::PrintToString(Reports);
    const struct {
        double q0;  // travel of both front wheels [m]
        double frc; // buffer force [N]
    } cases[] = {{0.07, 0}, {0.085, 500}, {0.09, 1000}};
    for (const auto &c : cases) {
        trailer.SuspMod[0].q0 = trailer.SuspMod[1].q0 = c.q0;
        ASSERT_EQ(Trailer_Susp_KnC_Calc(&trailer, 0.001), 0);
        ASSERT_EQ(SuspensionForces(&trailer, TrailerSP_Sim, 0.001), 0);
        EXPECT_NEAR(trailer.SuspMod[0].FrcEl.Buffer.Frc_tot, c.frc, 1e-3) << c.q0;
        EXPECT_EQ(trailer.SuspMod[2].FrcEl.Buffer.Frc_tot, 0.0) << "the rear axle has none";
    }
    EXPECT_TRUE(Reports.empty()) << testing::PrintToString(Reports);
}

TEST_F(TrailerChain, WheelsRideOnTheirCarriersAndGiveTheAxleGeometry)
{
    setFile(0, "Wheel.fr.pos = -2.6 -1.1 0.5\n");
    ASSERT_EQ(Trailer_New(), 0);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_EQ(Reports[0], "1: Suspension FR: Wheel and carrier must have the same position");
    Reports.clear();
    // Each carrier carries its wheel, but not the wheel's spin inertia.
    for (int k = 0; k < 4; k++) {
        const tSuspMod &s = trailer.SuspMod[k];
        EXPECT_EQ(s.Carrier.mass, 160) << k;
        EXPECT_NEAR(s.Carrier.I[0][0], 9, 1e-12) << k;
        EXPECT_NEAR(s.Carrier.I[1][1], 8, 1e-12) << k;
        EXPECT_EQ(s.Wheel.I[1][1], 7) << k;
        for (int j = 0; j < 3; j++) EXPECT_EQ(s.WhlDesign_1[j], s.CoM_Design_1[j]) << k;
    }
    EXPECT_EQ(trailer.SuspMod[1].WhlDesign_1[1], -1); // moved onto its carrier
    EXPECT_EQ(Trailer.MassTotal, 6000 + 4 * 160);
    const double xG = 4 * 160 * -3.25 / 6640;
    EXPECT_NEAR(trailer.GenBdy1.pos[0], xG, 1e-12);
    EXPECT_NEAR(trailer.LengthF, xG + 2.6, 1e-12);
    EXPECT_NEAR(trailer.LengthR, xG + 3.9, 1e-12);
    EXPECT_NEAR(trailer.WheelBase, 1.3, 1e-12);
    EXPECT_NEAR(trailer.TrackWidthMean, 2, 1e-12);
    // Default outer dimensions: twice the hitch's lead over the body less a metre, the track
    // with 0.2 m, twice the body's height.
    EXPECT_NEAR(trailer.BasicDim_Length[0], 9, 1e-12);
    EXPECT_NEAR(trailer.BasicDim_Length[1], 2.2, 1e-12);
    EXPECT_NEAR(trailer.BasicDim_Length[2], 2.4, 1e-12);

    // The kinematics moves each carrier with its own travel only.
    trailer.SuspMod[2].q0 = 0.05;
    ASSERT_EQ(Trailer_Susp_KnC_Calc(&trailer, 0.001), 0);
    EXPECT_NEAR(trailer.SuspMod[2].Kin_tot[SuspKin_tz], 0.05 * trailer.SuspMod[2].dq0[SuspKin_tz], 1e-12);
    EXPECT_NE(trailer.SuspMod[2].dq0[SuspKin_tz], 0);
    EXPECT_EQ(trailer.SuspMod[3].Kin_tot[SuspKin_tz], 0);
}

TEST_F(TrailerChain, TwinWheelsDoubleTheCarriedMassAndAMisplacedMiddleAxleIsReported)
{
    setFile(0, "VehicleModel = Semi_3Axle\nAxleM.TwinTiresOn = 1\nWheel.ml.pos = -3.25 1.35 0.5\n"
               "Wheel.mr.pos = -3.25 -1.35 0.5\nWheelCarrier.ml.pos = -4.5 1 0.5\n"
               "WheelCarrier.mr.pos = -4.5 -1 0.5\nWheel.ml.pos = -4.5 1.35 0.5\n"
               "Wheel.mr.pos = -4.5 -1.35 0.5\n");
    ASSERT_EQ(Trailer_New(), 0);
    EXPECT_EQ(Reports, std::vector<std::string>{"1: The position of middle Wheel-Carrier must be "
                                                "between Front and Rear Wheel-Carrier"});
    Reports.clear();
    for (int k : {4, 5}) {
        EXPECT_EQ(trailer.SuspMod[k].Carrier.mass, 100 + 2 * 60) << k;
        EXPECT_NEAR(trailer.SuspMod[k].TwinOffset[1], 0.35, 1e-12) << k;
        EXPECT_NEAR(trailer.SuspMod[k].Carrier.pos[1], k == 4 ? 1 : -1, 1e-12) << k;
    }
    EXPECT_EQ(trailer.SuspMod[2].Carrier.mass, 160);
}

// Each wheel's spring reads its axle's keys, the middle axle's under "SuspM": with the travel
// q0 the spring is l = 0.5 - q0 long and pushes with k (l0 - l); its generalised force is that
// force times dl/dq0 = -1, and the wheel load the force along the carrier's height that does the
// same work, before Sim too, where the start's substitutes stand in. Without external forces
// both of their steps say so and leave the forces alone. The cycle's suspension steps allocate
// nothing.
TEST_F(TrailerChain, WheelSpringsOfEachAxleGiveTheirForcesAndGeneralisedForces)
{
    setFile(0, "VehicleModel = Semi_3Axle\n");
    ASSERT_EQ(Trailer_New(), 0) << testing::PrintToString(Reports);
    ASSERT_EQ(trailer.nWheel, 6);
    const double k[6] = {1e5, 1e5, 2e5, 2e5, 3e5, 3e5};
    const double q0[6] = {0.01, 0.02, -0.01, 0.03, 0.04, 0.0};
    for (int w = 0; w < 6; w++) trailer.SuspMod[w].q0 = q0[w];
    ASSERT_EQ(Trailer_Susp_KnC_Calc(&trailer, 0.001), 0);
    EXPECT_EQ(Trailer_SuspExtFrcs_CalcPre(&trailer), 1);
    EXPECT_EQ(Trailer_SuspExtFrcs_CalcPost(&trailer, 0.001), 1);
    ASSERT_EQ(SuspensionForces(&trailer, TrailerSP_Sim, 0.001), 0);
    for (int w = 0; w < 6; w++) {
        const tSuspMod &m = trailer.SuspMod[w];
        const double l = 0.5 - q0[w], F = k[w] * (0.52 - l);
        EXPECT_NEAR(m.FrcEl.Spring.l, l, 1e-12) << w;
        EXPECT_NEAR(m.FrcEl.Spring.Frc_tot, F, 1e-6) << w;
        EXPECT_NEAR(m.GenFrc0, -F, 1e-6) << w;
        ASSERT_NE(m.dq0[SuspKin_tz], 0.0) << w;
        EXPECT_NEAR(m.FrcEl.AxleFrc * m.dq0[SuspKin_tz], -F, 1e-6) << w;
        EXPECT_EQ(m.FrcEl.Damp.Frc_tot, 0.0) << w;
        EXPECT_EQ(m.Trq_WhlBearing, 0.0) << w << ": no bearing asked for";
    }
    // Before Sim the start's substitute, the same characteristic with its free length, stands
    // in and gives the same forces.
    for (int w = 0; w < 6; w++) trailer.SuspMod[w].FrcEl.Spring.Frc = 0;
    ASSERT_EQ(SuspensionForces(&trailer, TrailerSP_PrepWhlRoad, 0.001), 0);
    for (int w = 0; w < 6; w++) {
        EXPECT_EQ(trailer.FrcElWheel[w].SC.Spring.Active, 1) << w;
        EXPECT_NEAR(trailer.SuspMod[w].GenFrc0, -k[w] * (0.52 - (0.5 - q0[w])), 1e-6) << w;
    }

    if (testAllocCountingWorks()) {
        TestAllocs = 0;
        TestCountAllocs = true;
        for (int n = 0; n < 10; n++) {
            trailer.SuspMod[4].q0 = 0.001 * n;
            Trailer_Susp_KnC_Calc(&trailer, 0.001);
            Trailer_SuspExtFrcs_CalcPre(&trailer);
            Trailer_SuspExtFrcs_CalcPost(&trailer, 0.001);
            SuspensionForces(&trailer, TrailerSP_Sim, 0.001);
        }
        TestCountAllocs = false;
        EXPECT_EQ(TestAllocs, 0);
    }
    EXPECT_TRUE(Reports.empty()) << testing::PrintToString(Reports);
}

// A wheel bearing brakes the spin with |F| Coeff Radius Amplify, F the wheel load, against the
// spin; an element system on a trailer that misses a key of its own is refused naming it.
TEST_F(TrailerChain, WheelBearingsBrakeAgainstTheSpinAndASystemMissingAKeyIsRefused)
{
    setFile(0, "SuspR.WhlBearing.On = 1\nSuspR.WhlBearing.Coeff = 0.01\n"
               "SuspR.WhlBearing.Radius = 0.05\nSuspR.WhlBearing.Amplify = 2\n");
    ASSERT_EQ(Trailer_New(), 0) << testing::PrintToString(Reports);
    trailer.SuspMod[2].q0 = trailer.SuspMod[3].q0 = 0.02;
    trailer.WheelAuxRec[2].rotv = 10;
    trailer.WheelAuxRec[3].rotv = -10;
    ASSERT_EQ(Trailer_Susp_KnC_Calc(&trailer, 0.001), 0);
    ASSERT_EQ(SuspensionForces(&trailer, TrailerSP_Sim, 0.001), 0);
    for (int w : {2, 3}) {
        const double F = std::fabs(trailer.SuspMod[w].FrcEl.AxleFrc);
        EXPECT_GT(F, 0.0);
        const double T = F * 0.01 * 0.05 * 2;
        EXPECT_NEAR(trailer.SuspMod[w].Trq_WhlBearing, w == 2 ? -T : T, 1e-9) << w;
    }
    EXPECT_EQ(trailer.SuspMod[0].Trq_WhlBearing, 0.0) << "the front axle has none";
    EXPECT_TRUE(Reports.empty()) << testing::PrintToString(Reports);

    Trailer_Delete();
    setFile(0, "Susp.FrcSystem.Kind = Hookean\nSusp.FrcSystem.SpringIncluded = 1\n");
    EXPECT_EQ(Trailer_New(), -1);
    ASSERT_FALSE(Reports.empty());
    EXPECT_EQ(Reports[0], "1: No entry 'Susp.FrcSystem.DamperIncluded', file '(memory block)'");
    Reports.clear();
}

// The towing unit's hitch held a gap d ahead of the trailer's: in Sim the chain pass hands the
// vehicle the reaction of the hitch spring, which the filter brings to -c d, and with the power
// flow on the first trailer's hitch power is its force times the towing hitch's speed. The
// second trailer hangs on the first one's rear coupling and hands its reaction back there.
TEST_F(TrailerChain, TheChainPassHandsEachHitchReactionToTheUnitInFront)
{
    setFile(0, "");
    setFile(1, "");
    ASSERT_EQ(Trailer_New(), 0) << testing::PrintToString(Reports);
    const int state0 = SimCore.State;
    SimCore.State = SCState_Simulate;
    PowerCalcOn = 1;
    tTrailer &t0 = *Trailer_List[0], &t1 = *Trailer_List[1];
    t0.SimPhase = t1.SimPhase = TrailerSP_Sim;
    trailer.MV_Kin_Calc(&trailer);
    const double d = 0.002, v = 1.5;
    int rc = 0;
    for (int n = 0; n < 100; n++) {
        for (int j = 0; j < 3; j++) Vehicle.Hitch.t[j] = trailer.Hitch.t_0[j] + (j == 0 ? d : 0);
        Vehicle.Hitch.v[0] = v;
        vec3::identity(Vehicle.Fr1.Tr2Fr0);
        rc |= Trailer_Calc(0.001);
    }
    EXPECT_EQ(rc, 0);
    const double c = trailer.HitchPar.c[0], k = trailer.HitchPar.k[0];
    // The damper sees the towing hitch's speed against the trailer at rest.
    const double F = c * d + k * v;
    EXPECT_NEAR(Vehicle.Hitch.Frc[0], -F, 1e-6 * F);
    EXPECT_NEAR(t0.Hitch.Frc2Tr[0], F, 1e-6 * F);
    EXPECT_NEAR(PowerDelta.Hitch.Total, t0.Hitch.Frc2Tr[0] * v, 1e-6 * F * v);
    for (int j = 0; j < 3; j++) {
        EXPECT_EQ(t0.Hitch2.Frc2Tr[j], t1.Coupling.Frc[j]) << j;
        EXPECT_EQ(t1.Coupling.t[j], t0.Hitch2.t[j]) << j;
    }
    EXPECT_NE(t1.Coupling.Frc[0], 0.0);
    EXPECT_GT(TrailerMVStandIn_nDyn, 0);

    // A trailer that is missing stops the pass; with none the pass does nothing.
    Vehicle_nTrailer = 3;
    EXPECT_EQ(Trailer_Calc(0.001), -1);
    Vehicle_nTrailer = 0;
    Vehicle.Hitch.Frc[0] = 7;
    EXPECT_EQ(Trailer_Calc(0.001), 0);
    EXPECT_EQ(Vehicle.Hitch.Frc[0], 7);
    Vehicle_nTrailer = 2;
    PowerCalcOn = 0;
    PowerDelta = tPowerDelta{};
    SimCore.State = state0;
    EXPECT_TRUE(Reports.empty()) << testing::PrintToString(Reports);
}

// In the core's end states a trailer brings its body to rest or clears its motion, positions
// kept; in Idle it only copies its outputs. Its step allocates nothing.
TEST_F(TrailerChain, TheEndStatesStopTheTrailerAndTheStepAllocatesNothing)
{
    setFile(0, "");
    ASSERT_EQ(Trailer_New(), 0) << testing::PrintToString(Reports);
    const int state0 = SimCore.State;
    Trailer.SimPhase = TrailerSP_Sim;
    SimCore.State = SCState_Simulate;
    trailer.MV_Kin_Calc(&trailer);
    for (int j = 0; j < 3; j++) Vehicle.Hitch.t[j] = trailer.Hitch.t_0[j];
    vec3::identity(Vehicle.Fr1.Tr2Fr0);
    trailer.Fr1.v_0[0] = 2;
    // The ten steps run in every build; where allocations can be counted, none is made.
    const bool counting = testAllocCountingWorks();
    TestAllocs = 0;
    TestCountAllocs = counting;
    for (int n = 0; n < 10; n++) Trailer_Calc(0.001);
    TestCountAllocs = false;
    if (counting) {
        EXPECT_EQ(TestAllocs, 0);
    }
    EXPECT_NEAR(trailer.Fr1.t_0[0], 10 * 0.001 * 2, 1e-12) << "moved on at 2 m/s";
    EXPECT_NEAR(Trailer.Fr1.v[0], 2, 1e-12);

    const double x = trailer.Fr1.t_0[0];
    SimCore.State = SCState_EndIdleSet;
    Trailer.Virtual.Frc_0[1] = 100;
    trailer.SuspMod[1].TireCont[0].FrcC[2] = 5000;
    ASSERT_EQ(Trailer_Calc(0.001), 0);
    EXPECT_EQ(Trailer.SimPhase, TrailerSP_EndIdleSet);
    EXPECT_EQ(Trailer.Fr1.v[0], 0.0);
    EXPECT_EQ(trailer.Fr1.t_0[0], x);
    EXPECT_EQ(Vehicle.Hitch.Frc[0], 0.0);
    EXPECT_EQ(Trailer.Virtual.Frc_0[1], 0.0) << "no user loads at the end";
    EXPECT_EQ(trailer.SuspMod[1].TireCont[0].FrcC[2], 0.0) << "nor tire forces";
    EXPECT_EQ(trailer.Fr1.g_1[2], -BDY_GRAVITY);

    SimCore.State = SCState_Idle;
    const int nDyn = TrailerMVStandIn_nDyn;
    ASSERT_EQ(Trailer_Calc(0.001), 0);
    EXPECT_EQ(Trailer.SimPhase, TrailerSP_Idle);
    EXPECT_EQ(TrailerMVStandIn_nDyn, nDyn) << "no step in Idle";
    SimCore.State = state0;
    EXPECT_TRUE(Reports.empty()) << testing::PrintToString(Reports);
}

} // namespace
