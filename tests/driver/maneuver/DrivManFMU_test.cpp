// The FMU proxies of the maneuver layer's classes (user driver, vehicle control, vehicle
// operator, selector mapping): each class's vocabulary by name as its interface tables give it;
// the test FMU EchoClass made from each registration, which sees every value the program hands
// it and whose outputs land in their own fields only; and the test FMU FollowClass in the
// owners' cycles, whose inputs are what each class reads and whose outputs, moving with them,
// are what the class writes, cycle by cycle. Also the failures of a proxy's New.
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/cosim/fmi/FMU_TestUtil.h"
#include "tests/driver/maneuver/DrivManRig_TestUtil.h"
#include "tests/vehicle/testfmu/FollowClass_TestUtil.h"
#include "tests/vehicle/testfmu/ProxyEcho_TestUtil.h"
#include "tests/vehicle/testfmu/Vocabulary_TestUtil.h"

#include "driver/maneuver/DrivMan.h"
#include "driver/maneuver/DrivMan_Internal.h"
#include "driver/maneuver/Lights.h"
#include "driver/maneuver/SelectorCtrlMapping.h"
#include "driver/maneuver/VehicleControl.h"
#include "driver/maneuver/VhclOperator.h"

#include <cstring>
#include <map>
#include <functional>
#include <new>

namespace {

constexpr int D = DDict_Double, I = DDict_Int, U = DDict_UInt;
constexpr int In = FMU_IFVar_In, Out = FMU_IFVar_Out, InOut = In | Out;

// ---- the classes' vocabularies, as their interface tables list them ----

// User driver: the input and the output record exchanged each cycle.
tVocabulary userDriverVocabulary()
{
    using R = tUserDriverIF;
    tVocabulary v;
    v.in("Active", I, "", offsetof(R, In.Active))
        .in("SST", I, "", offsetof(R, In.SST))
        .in("Key", U, "", offsetof(R, In.Key))
        .in("GearNo", I, "", offsetof(R, In.GearNo))
        .in("SelectorCtrl", I, "", offsetof(R, In.SelectorCtrl))
        .in("Brake", D, "", offsetof(R, In.Brake))
        .in("BrakeLever", D, "", offsetof(R, In.BrakeLever))
        .in("BrakePark", D, "", offsetof(R, In.BrakePark))
        .in("Clutch", D, "", offsetof(R, In.Clutch))
        .in("Gas", D, "", offsetof(R, In.Gas))
        .in("Rider_RollAng", D, "rad", offsetof(R, In.Rider_RollAng))
        .in("Rider_RollAngVel", D, "rad/s", offsetof(R, In.Rider_RollAngVel));
    v.out("SST_out", I, "", offsetof(R, Out.SST_out))
        .out("Key_out", U, "", offsetof(R, Out.Key_out))
        .out("SelectorCtrl_out", I, "", offsetof(R, Out.SelectorCtrl_out))
        .out("GearNo_out", I, "", offsetof(R, Out.GearNo_out))
        .out("Brake_out", D, "", offsetof(R, Out.Brake_out))
        .out("BrakeLever_out", D, "", offsetof(R, Out.BrakeLever_out))
        .out("BrakePark_out", D, "", offsetof(R, Out.BrakePark_out))
        .out("Clutch_out", D, "", offsetof(R, Out.Clutch_out))
        .out("Gas_out", D, "", offsetof(R, Out.Gas_out))
        .out("Rider_RollAng_out", D, "rad", offsetof(R, Out.Rider_RollAng_out))
        .out("Rider_RollAngVel_out", D, "rad/s", offsetof(R, Out.Rider_RollAngVel_out));
    return v;
}

// Vehicle control: every field of the actuator record in and out, the digital selector lines
// in only.
tVocabulary vehicleControlVocabulary()
{
    using R = tVehicleControl;
    tVocabulary v;
    v.inOut("SST", I, "", offsetof(R, SST)).inOut("Key", U, "", offsetof(R, Key));
    v.each(InOut, "UserSignal_", 5, "", I, "", offsetof(R, UserSignal), 4);
    v.inOut("GearNo", I, "", offsetof(R, GearNo)).inOut("SelectorCtrl", I, "", offsetof(R, SelectorCtrl));
    v.each(In, "DigitalSelectorCtrl.", 3, "", I, "", offsetof(R, DigitalSelectorCtrl), 4);
    v.inOut("Brake", D, "", offsetof(R, Brake))
        .inOut("BrakePark", D, "", offsetof(R, BrakePark))
        .inOut("BrakeLever", D, "", offsetof(R, BrakeLever))
        .inOut("Clutch", D, "", offsetof(R, Clutch))
        .inOut("Gas", D, "", offsetof(R, Gas))
        .inOut("Steering.Ang", D, "rad", offsetof(R, Steering.Ang))
        .inOut("Steering.AngVel", D, "rad/s", offsetof(R, Steering.AngVel))
        .inOut("Steering.AngAcc", D, "rad/s^2", offsetof(R, Steering.AngAcc))
        .inOut("Steering.Trq", D, "Nm", offsetof(R, Steering.Trq))
        .inOut("Rider.RollAng", D, "rad", offsetof(R, Rider.RollAng))
        .inOut("Rider.RollAngVel", D, "rad/s", offsetof(R, Rider.RollAngVel));
    const struct {
        const char *name;
        size_t offset;
    } lights[] = {{"LowBeam", offsetof(R, Lights.LowBeam)},     {"HighBeam", offsetof(R, Lights.HighBeam)},
                  {"Daytime", offsetof(R, Lights.Daytime)},     {"ParkL", offsetof(R, Lights.ParkL)},
                  {"ParkR", offsetof(R, Lights.ParkR)},         {"IndL", offsetof(R, Lights.IndL)},
                  {"IndR", offsetof(R, Lights.IndR)},           {"FogFrontL", offsetof(R, Lights.FogFrontL)},
                  {"FogFrontR", offsetof(R, Lights.FogFrontR)}, {"FogRear", offsetof(R, Lights.FogRear)},
                  {"Brake", offsetof(R, Lights.Brake)},         {"Reverse", offsetof(R, Lights.Reverse)}};
    for (const auto &l : lights) v.inOut(std::string("Lights.") + l.name, I, "", (int)l.offset);
    return v;
}

// Vehicle operator: its configuration, the states and the speed in, the finished flag out, the
// controls in and out.
tVocabulary operatorVocabulary()
{
    using R = tVhclOperator_IF;
    using C = tVhclOperator_CfgIF;
    tVocabulary v;
    v.par("CfgIF.GearboxKind", I, "", offsetof(C, GearboxKind))
        .par("CfgIF.StartEngineWithSST", I, "", offsetof(C, StartEngineWithSST));
    v.in("OperationState_trg", I, "", offsetof(R, OperationState_trg))
        .in("OperationState", I, "", offsetof(R, OperationState))
        .in("OperationError", I, "", offsetof(R, OperationError))
        .in("Velocity", D, "m/s", offsetof(R, Velocity));
    v.out("OperatorFinished", DDict_Char, "", offsetof(R, OperatorFinished));
    v.inOut("Key", I, "", offsetof(R, Key))
        .inOut("SST", I, "", offsetof(R, SST))
        .inOut("Gas", D, "", offsetof(R, Gas))
        .inOut("Brake", D, "", offsetof(R, Brake))
        .inOut("BrakeLever", D, "", offsetof(R, BrakeLever))
        .inOut("BrakePark", D, "", offsetof(R, BrakePark))
        .inOut("Clutch", D, "", offsetof(R, Clutch))
        .inOut("SelectorCtrl", I, "", offsetof(R, SelectorCtrl))
        .inOut("GearNo", I, "", offsetof(R, GearNo))
        .inOut("Steering.Ang", D, "rad", offsetof(R, Steering.Ang))
        .inOut("Steering.AngVel", D, "rad/s", offsetof(R, Steering.AngVel))
        .inOut("Steering.AngAcc", D, "rad/s^2", offsetof(R, Steering.AngAcc))
        .inOut("Steering.Trq", D, "Nm", offsetof(R, Steering.Trq));
    v.each(InOut, "UserSignal.s", 5, "", I, "", offsetof(R, UserSignal), 4);
    return v;
}

// Selector mapping: the action and the positions in, the selector value and the lines out.
tVocabulary mappingVocabulary()
{
    using R = tSelectorCtrlMapping_IF;
    tVocabulary v;
    v.in("VC.SelectorCtrl", I, "", offsetof(R, VC_SelectorCtrl))
        .in("SelectotrCtrlAction", I, "", offsetof(R, SelectotrCtrlAction));
    v.each(In, "DM.DigitalSelectorCtrl_in.", 3, "", I, "", offsetof(R, DM_DigitalSelectorCtrl_in), 4);
    v.each(Out, "DM.DigitalSelectorCtrl_out.", 3, "", I, "", offsetof(R, DM_DigitalSelectorCtrl_out), 4);
    v.out("DM.SelectorCtrl", I, "", offsetof(R, DM_SelectorCtrl));
    return v;
}

// The operations of a class's proxy with the function types its owner calls them with, on a
// record of the class's interface type (vehicle control: on VehicleControl itself).
struct tOps {
    int c;
    size_t ifSize;
    std::function<void *(const tModelClassDesc *, tInfo *, const char *)> make;
    std::function<int(const tModelClassDesc *, void *, char *)> calc;
};
tVhclOperator_CfgIF OperatorCfg{3, 1}; // AutoNoManual, started by the starter switch

const tOps &opsOf(int c)
{
    static const tOps ops[] = {
        {ModelClass_UserDriver, sizeof(tUserDriverIF),
         [](const tModelClassDesc *d, tInfo *inf, const char *key) {
             return Model_OpAs<void *(tInfo *, const char *)>(d->New)(inf, key);
         },
         [](const tModelClassDesc *d, void *h, char *rec) {
             return Model_OpAs<int(void *, tUserDriverIF *, double)>(d->Calc)(
                 h, reinterpret_cast<tUserDriverIF *>(rec), 0.001);
         }},
        {ModelClass_VehicleControl, sizeof(tVehicleControl),
         [](const tModelClassDesc *d, tInfo *inf, const char *key) {
             return Model_OpAs<void *(tInfo *, const char *)>(d->New)(inf, key);
         },
         [](const tModelClassDesc *d, void *h, char *rec) {
             std::memcpy(&VehicleControl, rec, sizeof VehicleControl);
             const int r = Model_OpAs<int(void *, double)>(d->Calc)(h, 0.001);
             std::memcpy(rec, &VehicleControl, sizeof VehicleControl);
             return r;
         }},
        {ModelClass_VhclOperator, sizeof(tVhclOperator_IF),
         [](const tModelClassDesc *d, tInfo *inf, const char *key) {
             return Model_OpAs<void *(tInfo *, tVhclOperator_CfgIF *, const char *)>(d->New)(inf, &OperatorCfg,
                                                                                             key);
         },
         [](const tModelClassDesc *d, void *h, char *rec) {
             return Model_OpAs<int(void *, tVhclOperator_IF *, double)>(d->Calc)(
                 h, reinterpret_cast<tVhclOperator_IF *>(rec), 0.001);
         }},
        {ModelClass_SelectorCtrlMapping, sizeof(tSelectorCtrlMapping_IF),
         [](const tModelClassDesc *d, tInfo *inf, const char *key) {
             return Model_OpAs<void *(tInfo *, const char *)>(d->New)(inf, key);
         },
         [](const tModelClassDesc *d, void *h, char *rec) {
             return Model_OpAs<int(void *, tSelectorCtrlMapping_IF *)>(d->Calc)(
                 h, reinterpret_cast<tSelectorCtrlMapping_IF *>(rec));
         }},
    };
    for (const tOps &o : ops)
        if (o.c == c) return o;
    return ops[0];
}

// The maneuver layer of the rig (its start-up registers the proxies) on the FMU layer of the
// tests, the registry falling back to the proxies.
class DrivManFMUTest : public FMUFixture, public DrivManRig {
  protected:
    tModelFMU SavedFMU{};
    void SetUp() override
    {
        FMUFixture::SetUp();
        SavedFMU = Model_FMU;
        Model_FMU.FMU_LookupProxy = FMU_LookupProxy;
        open();
    }
    void TearDown() override
    {
        close();
        Model_FMU = SavedFMU;
        FMUFixture::TearDown();
    }
    // The echo imported as kind of the class, fetched and named by the key "Echo.Kind".
    const tModelClassDesc *echo(int c, const std::string &kind)
    {
        import(kind, echoModelDescription(c), echoPluginfo(c, kind), ECHOCLASS_PATH, "EchoClass");
        InfoSetStr(Inf, "Echo.Kind", kind.c_str());
        return FMU_LookupProxy(c, kind.c_str());
    }
    // The follower imported as kind of the class with these pairs.
    void follow(int c, const std::string &kind, const std::vector<tFollowPair> &pairs)
    {
        import(kind, followModelDescription(c, pairs), followPluginfo(c, kind, pairs), FOLLOWCLASS_PATH,
               "FollowClass");
    }
};

TEST_F(DrivManFMUTest, EachClassDeclaresTheVocabularyOfItsInterfaceByName)
{
    EXPECT_TRUE(declaresExactly(ModelClass_UserDriver, userDriverVocabulary()));
    EXPECT_TRUE(declaresExactly(ModelClass_VehicleControl, vehicleControlVocabulary()));
    EXPECT_TRUE(declaresExactly(ModelClass_VhclOperator, operatorVocabulary()));
    EXPECT_TRUE(declaresExactly(ModelClass_SelectorCtrlMapping, mappingVocabulary()));
    // Registered once until the clean-up: a second start-up adds nothing and warns of nothing.
    DrivMan_Init();
    VehicleControl_Init();
    EXPECT_TRUE(declaresExactly(ModelClass_VehicleControl, vehicleControlVocabulary()));
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

TEST_F(DrivManFMUTest, AnEchoSeesEveryValueHandedToItAndItsOutputsLandInTheirFieldsOnly)
{
    for (int c : {ModelClass_UserDriver, ModelClass_VehicleControl, ModelClass_VhclOperator,
                  ModelClass_SelectorCtrlMapping}) {
        SCOPED_TRACE(Model_Class2Str(c));
        const tOps &o = opsOf(c);
        const tModelClassDesc *d = echo(c, std::string("Echo") + Model_Class2Str(c));
        ASSERT_NE(d, nullptr) << (Reports.empty() ? "" : Reports[0]);
        void *h = o.make(d, Inf, "Echo.Kind");
        ASSERT_NE(h, nullptr) << (Reports.empty() ? "" : Reports[0]);
        expectEchoStep(c, h, o.ifSize, [&](char *rec) { return o.calc(d, h, rec); });
        Model_OpAs<void(void *)>(d->Delete)(h);
        EXPECT_TRUE(Reports.empty()) << Reports[0];
    }
    // The operator's configuration as its owner had it at New.
    const tModelClassDesc *d = echo(ModelClass_VhclOperator, "EchoOp");
    void *h = opsOf(ModelClass_VhclOperator).make(d, Inf, "Echo.Kind");
    ASSERT_NE(h, nullptr);
    OperatorCfg.GearboxKind = 1; // changed afterwards: the FMU keeps what it started with
    EXPECT_TRUE(bindsParams(h, operatorVocabulary(), sizeof(tVhclOperator_CfgIF)));
    EXPECT_EQ(echoBound(h, "CfgIF.GearboxKind")->get(echoBound(h, "CfgIF.GearboxKind")->addr), 3);
    EXPECT_EQ(echoBound(h, "CfgIF.StartEngineWithSST")->get(echoBound(h, "CfgIF.StartEngineWithSST")->addr), 1);
    OperatorCfg.GearboxKind = 3;
    Model_OpAs<void(void *)>(d->Delete)(h);
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

// An FMU in slot 1 of the chain: it receives the maneuver's demands and the light logic's lamps
// as vehicle control copies them each cycle, and what it gives is the record the vehicle reads
// and its "VC." quantities; the derived brake and reverse lights follow the chain unless set by
// hand.
TEST_F(DrivManFMUTest, AChainFMUGetsTheDemandsOfEachCycleAndGivesTheVehicleControlQuantities)
{
    const int c = ModelClass_VehicleControl;
    const std::vector<tFollowPair> pairs = followSameNames(c);
    follow(c, "FollowVC", pairs);
    tInfo *vhcl = InfoNew();
    SimCore.VhclInf = vhcl;
    keys({{"VehicleControl.1.Kind", "FollowVC"},
          {"VehicleControl.Lights.Brake.SetManual", "1"},
          {"VehicleControl.Lights.Reverse.SetManual", "1"}},
         vhcl);
    VehicleControl_DeclQuants();
    ASSERT_EQ(VehicleControl_New(TR), 0) << Reports[0];
    tDrivMan &dm = DrivMan;
    const tVehicleControl &vc = VehicleControl;
    int lampsLit = 0;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE("cycle " + std::to_string(i));
        dm.SST = i & 1;
        dm.Key = (unsigned)(i % 5);
        for (int u = 0; u < 5; ++u) dm.UserSignal[u] = (i + u) % 2;
        dm.GearNo = i - 1;
        dm.SelectorCtrl = i % 3 - 1;
        for (int l = 0; l < 3; ++l) dm.DigitalSelectorCtrl[l] = 10 * i + l;
        dm.Brake = 0.1 * i, dm.BrakePark = 0.2, dm.BrakeLever = 0.01 * i, dm.Clutch = 1 - 0.1 * i;
        dm.Gas = 0.05 * i;
        dm.Steer.Ang = 0.3 - 0.1 * i, dm.Steer.AngVel = 0.5 * i, dm.Steer.AngAcc = -i, dm.Steer.Trq = 2.5 * i;
        dm.Rider.RollAng = 0.02 * i, dm.Rider.RollVel = 0.03 * i;
        dm.Lights.MainLight = i % 4, dm.Lights.Indicator = i % 3 - 1, dm.Lights.FogRear = i & 1;
        // What the record holds before the chain: the maneuver's demands, the light logic's
        // lamps, and the brake and reverse lights as the chain left them a cycle ago.
        const tLights &lamp = *VehicleControl_Lights();
        const double lightsBefore[2] = {(double)vc.Lights.Brake, (double)vc.Lights.Reverse};
        ASSERT_EQ(VehicleControl_Calc(Dt), 0) << Reports[0];
        std::map<std::string, double> demand = {
            {"SST", dm.SST}, {"Key", dm.Key}, {"GearNo", dm.GearNo}, {"SelectorCtrl", dm.SelectorCtrl},
            {"Brake", dm.Brake}, {"BrakePark", dm.BrakePark}, {"BrakeLever", dm.BrakeLever},
            {"Clutch", dm.Clutch}, {"Gas", dm.Gas}, {"Steering.Ang", dm.Steer.Ang},
            {"Steering.AngVel", dm.Steer.AngVel}, {"Steering.AngAcc", dm.Steer.AngAcc},
            {"Steering.Trq", dm.Steer.Trq}, {"Rider.RollAng", dm.Rider.RollAng},
            {"Rider.RollAngVel", dm.Rider.RollVel}, {"Lights.LowBeam", lamp.LowBeam},
            {"Lights.HighBeam", lamp.HighBeam}, {"Lights.Daytime", lamp.Daytime}, {"Lights.ParkL", lamp.ParkL},
            {"Lights.ParkR", lamp.ParkR}, {"Lights.IndL", lamp.IndL}, {"Lights.IndR", lamp.IndR},
            {"Lights.FogFrontL", lamp.FogFrontL}, {"Lights.FogFrontR", lamp.FogFrontR},
            {"Lights.FogRear", lamp.FogRear}, {"Lights.Brake", lightsBefore[0]},
            {"Lights.Reverse", lightsBefore[1]}};
        for (int u = 0; u < 5; ++u) demand["UserSignal_" + std::to_string(u)] = dm.UserSignal[u];
        for (int l = 0; l < 3; ++l) demand["DigitalSelectorCtrl." + std::to_string(l)] = dm.DigitalSelectorCtrl[l];
        ASSERT_EQ(demand.size(), pairs.size());
        for (size_t p = 0; p < pairs.size(); ++p) {
            const tFollowPair &f = pairs[p];
            const double got = followLocal("FollowVC", p);
            ASSERT_EQ(demand.count(f.in), 1u) << f.in;
            EXPECT_EQ(got, demand[f.in]) << f.in << ": what the chain's record held went in";
            if (f.out.empty()) continue;
            const tFMUIFVar *v = FMU_LookupIFVar(&FMU_GetProxy(c)->vars, f.out.c_str(), Out);
            EXPECT_EQ(v->get(reinterpret_cast<const char *>(&vc) + v->offset), followOf(followInteger(c, f), got))
                << f.out;
        }
        lampsLit += lamp.LowBeam + lamp.IndL + lamp.IndR + lamp.FogRear;
        // The quantities are the record's, as the chain left it.
        const struct {
            const char *q;
            double want;
        } quants[] = {{"VC.Gas", followOf(false, dm.Gas)},
                      {"VC.Brake", followOf(false, dm.Brake)},
                      {"VC.Steer.Ang", followOf(false, dm.Steer.Ang)},
                      {"VC.Steer.Trq", followOf(false, dm.Steer.Trq)},
                      {"VC.Key", followOf(true, dm.Key)},
                      {"VC.SelectorCtrl", followOf(true, dm.SelectorCtrl)},
                      {"VC.UserSignal_3", followOf(true, dm.UserSignal[3])},
                      {"VC.Lights.LowBeam", followOf(true, lamp.LowBeam)},
                      {"VC.Lights.Brake", followOf(true, lightsBefore[0])}};
        for (const auto &q : quants) {
            const tDDictEntry *e = DDictGetEntry(q.q);
            ASSERT_NE(e, nullptr) << q.q;
            // Stored with 4 bytes where the record's doubles are.
            EXPECT_EQ(e->GetFunc(e->Var), q.want) << q.q;
        }
    }
    EXPECT_GT(lampsLit, 0) << "the light logic's lamps moved with the switches";
    // Derived, the brake light is the chain's brake pedal above 0.01: the FMU's 0.5 and more.
    VehicleControl_Delete();
    InfoDelKey(vhcl, "VehicleControl.Lights.Brake.SetManual");
    ASSERT_EQ(VehicleControl_New(TR), 0);
    dm.Brake = 0;
    ASSERT_EQ(VehicleControl_Calc(Dt), 0);
    EXPECT_EQ(vc.Brake, 0.5);
    EXPECT_EQ(vc.Lights.Brake, 1);
    VehicleControl_Delete();
    SimCore.VhclInf = nullptr;
    InfoDelete(vhcl);
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

// An operator FMU: the target and the vehicle's state, error and speed go in with the controls
// as the maneuver left them, and the controls it gives are the maneuver layer's; its finished
// flag is the operator's. The configuration it sees is the vehicle's at the test-run start.
TEST_F(DrivManFMUTest, AnOperatorFMUWorksTheControlsOfEachCycleFromTheVehiclesState)
{
    const int c = ModelClass_VhclOperator;
    const std::vector<tFollowPair> pairs = followSameNames(c);
    follow(c, "FollowOp", pairs);
    keys({{"DrivMan.VhclOperator.Kind", "FollowOp"}});
    Vehicle.Cfg.GearBoxKind = 2;
    Vehicle.Cfg.StartEngineWithSST = 1;
    ASSERT_EQ(VhclOperator_New(TR), 0) << Reports[0];
    Vehicle.Cfg.GearBoxKind = 1; // changed afterwards: the FMU keeps what it started with
    tDrivMan &dm = DrivMan;
    dm.OperatorActive = 1;
    dm.OperationState_trg = 4;
    SimCore.State = SCState_Simulate;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE("cycle " + std::to_string(i));
        Vehicle.OperationState = i % 4; // never the target: the operator works every cycle
        Vehicle.OperationError = 2 * i;
        Vehicle.v = 1.5 * i;
        dm.Key = (unsigned)(i % 5), dm.SST = i & 1;
        dm.Gas = 0.1 * i, dm.Brake = 0.2, dm.BrakeLever = 0.01 * i, dm.BrakePark = 1 - 0.2 * i, dm.Clutch = 0.3;
        dm.SelectorCtrl = i - 2, dm.GearNo = 3 - i;
        dm.Steer.Ang = -0.1 * i, dm.Steer.AngVel = 0.2 * i, dm.Steer.AngAcc = 4, dm.Steer.Trq = -1.5 * i;
        for (int u = 0; u < 5; ++u) dm.UserSignal[u] = (u + i) % 2;
        const tDrivMan before = dm;
        dm.SteerBy = 2;
        VhclOperator_Calc(Dt);
        std::map<std::string, double> in = {
            {"CfgIF.GearboxKind", 2}, {"CfgIF.StartEngineWithSST", 1}, {"OperationState_trg", 4},
            {"OperationState", Vehicle.OperationState}, {"OperationError", Vehicle.OperationError},
            {"Velocity", Vehicle.v}, {"Key", before.Key}, {"SST", before.SST}, {"Gas", before.Gas},
            {"Brake", before.Brake}, {"BrakeLever", before.BrakeLever}, {"BrakePark", before.BrakePark},
            {"Clutch", before.Clutch}, {"SelectorCtrl", before.SelectorCtrl}, {"GearNo", before.GearNo},
            {"Steering.Ang", before.Steer.Ang}, {"Steering.AngVel", before.Steer.AngVel},
            {"Steering.AngAcc", before.Steer.AngAcc}, {"Steering.Trq", before.Steer.Trq}};
        for (int u = 0; u < 5; ++u) in["UserSignal.s" + std::to_string(u)] = before.UserSignal[u];
        const std::map<std::string, double> now = {
            {"Key", dm.Key}, {"SST", dm.SST}, {"Gas", dm.Gas}, {"Brake", dm.Brake}, {"BrakeLever", dm.BrakeLever},
            {"BrakePark", dm.BrakePark}, {"Clutch", dm.Clutch}, {"SelectorCtrl", dm.SelectorCtrl},
            {"GearNo", dm.GearNo}, {"Steering.Ang", dm.Steer.Ang}, {"Steering.AngVel", dm.Steer.AngVel},
            {"Steering.AngAcc", dm.Steer.AngAcc}, {"Steering.Trq", dm.Steer.Trq},
            {"UserSignal.s0", dm.UserSignal[0]}, {"UserSignal.s1", dm.UserSignal[1]},
            {"UserSignal.s2", dm.UserSignal[2]}, {"UserSignal.s3", dm.UserSignal[3]},
            {"UserSignal.s4", dm.UserSignal[4]}, {"OperatorFinished", VhclOperator_Finished()}};
        for (size_t p = 0; p < pairs.size(); ++p) {
            const tFollowPair &f = pairs[p];
            const double got = followLocal("FollowOp", p);
            if (!f.in.empty()) {
                ASSERT_EQ(in.count(f.in), 1u) << f.in;
                EXPECT_EQ(got, in[f.in]) << f.in << ": what the operator reads went in";
            }
            if (f.out.empty()) continue;
            ASSERT_EQ(now.count(f.out), 1u) << f.out;
            EXPECT_EQ(now.at(f.out), followOf(followInteger(c, f), f.in.empty() ? 0 : got)) << f.out;
        }
        EXPECT_EQ(dm.SteerBy, 1u) << "an operator steers by the angle";
    }
    VhclOperator_Delete();
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

// A mapping FMU: the action of the wanted position (the letter table's code), the position
// vehicle control holds and the digital lines go in; the selector value and the lines it gives
// are the maneuver layer's.
TEST_F(DrivManFMUTest, AMappingFMUTurnsTheWantedPositionIntoTheSelectorValueAndTheLines)
{
    const int c = ModelClass_SelectorCtrlMapping;
    std::vector<tFollowPair> pairs = {{"SelectotrCtrlAction", "DM.SelectorCtrl"}, {"VC.SelectorCtrl", ""}};
    for (int l = 0; l < 3; ++l)
        pairs.push_back({"DM.DigitalSelectorCtrl_in." + std::to_string(l), "DM.DigitalSelectorCtrl_out." + std::to_string(l)});
    follow(c, "FollowMap", pairs);
    keys({{"DrivMan.SelectorCtrlMapping.Kind", "FollowMap"}});
    ASSERT_EQ(p_SelectorCtrlMapping_New(TR), 0) << Reports[0];
    const struct {
        int pos, code; // the wanted position and its action code: N 1, P 2, D 3, R 4, S 5, M 6, else 0
    } cases[] = {{-9, 2}, {-1, 4}, {0, 1}, {1, 3}, {2, 6}, {3, 5}, {5, 0}};
    int i = 0;
    for (const auto &k : cases) {
        SCOPED_TRACE(k.pos);
        DrivMan.SelectorCtrl = k.pos;
        VehicleControl.SelectorCtrl = 10 + i;
        for (int l = 0; l < 3; ++l) DrivMan.DigitalSelectorCtrl[l] = 3 * i + l;
        p_SelectorCtrlMapping_Calc(&DrivMan, Dt);
        EXPECT_EQ(followLocal("FollowMap", 0), k.code);
        EXPECT_EQ(followLocal("FollowMap", 1), 10 + i) << "the position vehicle control holds";
        EXPECT_EQ(DrivMan.SelectorCtrl, 2 * k.code + 1);
        for (int l = 0; l < 3; ++l) {
            EXPECT_EQ(followLocal("FollowMap", 2 + l), 3 * i + l) << l;
            EXPECT_EQ(DrivMan.DigitalSelectorCtrl[l], 2 * (3 * i + l) + 1) << l;
        }
        ++i;
    }
    p_SelectorCtrlMapping_Delete();
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

// A user driver FMU: in every cycle it gets the maneuver's demands, and with "Active" 0 (a step
// of another kind) its outputs are not taken; in a "UserDriver" step they are the maneuver
// layer's.
TEST_F(DrivManFMUTest, AUserDriverFMUDrivesInItsStepAndOnlyWatchesBeforeIt)
{
    const int c = ModelClass_UserDriver;
    const std::vector<tFollowPair> pairs = {
        {"Active", ""},           {"SST", "SST_out"},       {"Key", "Key_out"},
        {"GearNo", "GearNo_out"}, {"SelectorCtrl", "SelectorCtrl_out"}, {"Brake", "Brake_out"},
        {"BrakeLever", "BrakeLever_out"}, {"BrakePark", "BrakePark_out"}, {"Clutch", "Clutch_out"},
        {"Gas", "Gas_out"},       {"Rider_RollAng", "Rider_RollAng_out"},
        {"Rider_RollAngVel", "Rider_RollAngVel_out"}};
    follow(c, "FollowUD", pairs);
    keys({{"DrivMan.nMan", "1"},
          {"DrivMan.Man.0.CombinedSteps", "0"},
          {"DrivMan.Man.0.nLongSteps", "2"},
          {"DrivMan.Man.0.nLatSteps", "1"},
          {"DrivMan.Man.0.LongStep.0.Dyn", "Manual"},
          {"DrivMan.Man.0.LongStep.0.Gas", "0.5 0 0.01 abs"},
          {"DrivMan.Man.0.LongStep.0.TimeLimit", "0.005"},
          {"DrivMan.Man.0.LongStep.1.Dyn", "UserDriver"},
          {"DrivMan.Man.0.LatStep.0.Dyn", "Step 0 0 0 abs"},
          {"Vehicle.UserDriver.Long.Kind", "FollowUD"}});
    ASSERT_EQ(start(), 0) << (Reports.empty() ? "" : Reports[0]);
    begin();
    tDrivMan &dm = DrivMan;
    int watched = 0, drove = 0;
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE("cycle " + std::to_string(i));
        // What the user driver is to work on in this cycle (small enough that what it gives
        // stays within the pedals' range, to which the layer limits them).
        dm.Gas = 0.02 * i, dm.Brake = 0.01 * i, dm.Clutch = 0.2, dm.BrakePark = 0.125, dm.BrakeLever = 0.1;
        dm.GearNo = i % 3, dm.SelectorCtrl = 1, dm.Key = 3, dm.SST = 0;
        dm.Rider.RollAng = 0.01 * i, dm.Rider.RollVel = -0.01 * i;
        const tDrivMan before = dm;
        const double t = SimCore.Time;
        ASSERT_EQ(cycle(), 0) << (Reports.empty() ? "" : Reports[0]);
        const double in[] = {0,           (double)before.SST,   (double)before.Key, (double)before.GearNo,
                             (double)before.SelectorCtrl, before.Brake, before.BrakeLever, before.BrakePark,
                             before.Clutch, before.Gas,     before.Rider.RollAng, before.Rider.RollVel};
        const double now[] = {0,        (double)dm.SST, (double)dm.Key, (double)dm.GearNo, (double)dm.SelectorCtrl,
                              dm.Brake, dm.BrakeLever,  dm.BrakePark,   dm.Clutch,         dm.Gas,
                              dm.Rider.RollAng, dm.Rider.RollVel};
        const bool userStep = dm.Long.StepIdx == 1;
        EXPECT_EQ(followLocal("FollowUD", 0), userStep ? 1 : 0) << "active in its step only";
        for (size_t p = 1; p < pairs.size(); ++p) {
            EXPECT_EQ(followLocal("FollowUD", p), in[p]) << pairs[p].in << ": the demand went in";
            if (userStep) {
                EXPECT_EQ(now[p], followOf(followInteger(c, pairs[p]), in[p])) << pairs[p].out;
            }
        }
        if (!userStep) {
            EXPECT_DOUBLE_EQ(dm.Gas, std::fmin(0.5, 50 * t)) << "the Manual step's ramp, not the FMU's";
        }
        (userStep ? drove : watched)++;
    }
    EXPECT_GT(watched, 2);
    EXPECT_GT(drove, 2);
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

// A proxy's New without its fetched FMU names the class's prefix and the kind; an operator
// whose configuration copy cannot be allocated fails after its message (its FMU would run on
// parameters no one bound).
TEST_F(DrivManFMUTest, AProxysNewWithoutItsFMUOrItsConfigurationCopyFails)
{
    const struct {
        int c;
        const char *prefix;
    } cases[] = {{ModelClass_UserDriver, "UserDriver"},
                 {ModelClass_VehicleControl, "VehicleControl"},
                 {ModelClass_VhclOperator, "DrivMan.VhclOperator"},
                 {ModelClass_SelectorCtrlMapping, "DrivMan.SelectorCtrlMapping"}};
    InfoSetStr(Inf, "Echo.Kind", "NotFetched");
    for (const auto &k : cases) {
        Reports.clear();
        EXPECT_EQ(opsOf(k.c).make(&FMU_GetProxy(k.c)->desc, Inf, "Echo.Kind"), nullptr);
        EXPECT_EQ(Reports, (std::vector<std::string>{std::string("1: Internal error, FMU lookup failed: ") + k.prefix +
                                                     "::NotFetched"}));
    }
    if (!testAllocCountingWorks()) GTEST_SKIP() << "another operator new is in use";
    const tModelClassDesc *d = echo(ModelClass_VhclOperator, "EchoOpOOM");
    long n = 0; // the allocations of a New after a first one (which leaves its quantities declared)
    for (int run = 0; run < 2; ++run) {
        TestAllocs = 0;
        TestCountAllocs = true;
        void *h = opsOf(ModelClass_VhclOperator).make(d, Inf, "Echo.Kind");
        TestCountAllocs = false;
        ASSERT_NE(h, nullptr);
        Model_OpAs<void(void *)>(d->Delete)(h);
        n = TestAllocs.exchange(0);
    }
    Reports.clear();
    TestFailAllocAt = n - 1; // the context is the last thing New allocates
    TestCountAllocs = true;
    void *h = nullptr;
    try {
        h = opsOf(ModelClass_VhclOperator).make(d, Inf, "Echo.Kind");
    } catch (const std::bad_alloc &) {
        h = reinterpret_cast<void *>(1);
        ADD_FAILURE() << "an allocation after the context's";
    }
    TestCountAllocs = false;
    TestFailAllocAt = -1;
    TestAllocs = 0;
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(Reports, (std::vector<std::string>{"1: DrivMan: Out of memory."}));
}

} // namespace
