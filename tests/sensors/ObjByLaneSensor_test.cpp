// Objects-by-lane sensors on the example road Ring along its route "Ring": instances read from
// inline parameter sets of a vehicle file, their checks and messages, the cycle at the sensor's
// point on the route (the ego frame placed on the route's driving path), the rear-path history
// of every instance, the output reset of an inactive instance and message 53 byte by byte.
#include "sensors/ObjByLaneSensor.h"

#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/RouteUtils.h"
#include "driver/env/RouteUtils_DynPath.h"
#include "driver/env/TrafficObj.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "road/Road.h"
#include "road/eval/RoadEval.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadRoute.h"
#include "sensors/BdyFrame.h"
#include "sensors/SensorAssembly.h"
#include "sensors/SensorModule.h"
#include "vehicle/Vehicle.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/TrafficObjects_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A parameter set j: scopes L, C, R of 3, 1, 3 lanes, 2 objects, range -50 .. 150 m.
std::string paramSet(int j)
{
    const std::string p = "Sensor.Param." + std::to_string(j) + ".";
    std::string s;
    auto key = [&](const std::string &k, const std::string &v) { s += p + k + " = " + v + "\n"; };
    key("Type", "ObjByLane");
    key("LaneScope.0.VisColor", "1 0 0 0 1 0 0 0 1");
    key("LaneScope.1.VisColor", "0 0 1");
    key("LaneScope.2.VisColor", "0.5 0.25 0");
    for (int k = 0; k < 3; k++) {
        const std::string sc = "LaneScope." + std::to_string(k) + ".";
        key(sc + "nObj", "2");
        key(sc + "Range", "-50 150");
        key(sc + "nLanesMax", "3");
        key(sc + "nLanes", k == 1 ? "1" : "3");
    }
    return s;
}

std::vector<unsigned char> Published; // the last message 53
int capture(int id, const void *data, int len)
{
    if (id == ObjByLaneSensor_AnimMsgId) {
        const auto *b = static_cast<const unsigned char *>(data);
        Published.assign(b, b + len);
    }
    return 0;
}

int32_t intAt(const std::vector<unsigned char> &m, size_t at)
{
    uint32_t u = 0;
    for (int i = 3; i >= 0; i--) u = (u << 8) | m[at + i];
    return static_cast<int32_t>(u);
}
float floatAt(const std::vector<unsigned char> &m, size_t at)
{
    const uint32_t u = static_cast<uint32_t>(intAt(m, at));
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

class ObjByLaneSensorTest : public ::testing::Test {
  protected:
    static inline tRoadInst *Road = nullptr;
    static inline int Route = -1;

    tBdyFrame Fr1A{};
    tInfo *Inf = nullptr;     // the vehicle file with the parameter sets
    tInfo *TestRun = nullptr; // the test run (routing extension keys)
    tRoadEvalHdl Place = nullptr;
    std::unique_ptr<TrafficObjects> Trf;
    int nPushed = 0;

    tSimCore SimCore0{};
    tEnv Env0{};
    double V0 = 0, R0[3][3]{};
    tVehicleAnim Anim0{};

    static void SetUpTestSuite()
    {
        Road = RoadNew();
        ASSERT_EQ(RoadReadInfoFile(Road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring"), 0);
        Route = RoadRouteGetObjIdByName(Road, "Ring");
        ASSERT_GE(Route, 0);
    }
    static void TearDownTestSuite()
    {
        RoadDelete(Road);
        Road = nullptr;
    }

    void SetUp() override
    {
        LogCatch::start();
        SimCore0 = SimCore;
        Env0 = Env;
        V0 = Vehicle.v;
        std::memcpy(R0, Vehicle.Fr1.Tr2Fr0, sizeof R0);
        Anim0 = Vehicle_Anim;
        Vehicle_Anim.SimCore_Anim_PublishMsg = capture;
        Published.clear();

        SimCore.DeltaT = 0.001;
        SimCore.StepsPerSec = 1000;
        SimCore.State = SCState_Simulate;
        SimCore.CycleNo = 0;
        TestRun = InfoNew();
        SimCore.TestRunInf = TestRun;
        Env.Road = Road;
        Env.StartRouteObjId = Route;
        ASSERT_EQ(RU_PrepareRouteList(), 0); // the routes as the environment lists them
        Vehicle.v = 10;
        Trf = std::make_unique<TrafficObjects>(4);
        Traffic_Data.nObjMax = Traffic_Data.nInternalMax = 4;

        DDictInit();
        BdyFrame_Init();
        ASSERT_EQ(BdyFrame_Register("Vehicle_Fr1A", &Fr1A), &Fr1A);
        Inf = InfoNew();
        ASSERT_EQ(SensorAssembly_Init(), 0);
        ASSERT_EQ(ObjByLane_Init(), 0);
        Place = RoadNewRoadEval(Road, 0, ROAD_EVAL_TANGENT, "test");
        ASSERT_EQ(RoadEvalSetRouteByObjId(Place, Route, 1), 0);
        params(paramSet(0));
    }
    void TearDown() override
    {
        ObjByLane_Cleanup();
        p_DM_RouteChangeObserver_Delete();
        RoadDeleteRoadEval(Place);
        RU_DeleteRouteList();
        SensorAssembly_Cleanup();
        BdyFrame_CleanUp();
        InfoDelete(Inf);
        InfoDelete(TestRun);
        DDictUninit();
        for (tBound *b : Bounds) Bound_Delete(b);
        Trf.reset();
        SimCore = SimCore0;
        Env = Env0;
        Vehicle.v = V0;
        std::memcpy(Vehicle.Fr1.Tr2Fr0, R0, sizeof R0);
        Vehicle_Anim = Anim0;
        EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{});
        LogOutputHook = nullptr;
    }

    void params(const std::string &text)
    {
        ASSERT_EQ(InfoReadMem(nullptr, Inf, text.c_str(), static_cast<int>(text.size())), 0);
    }
    void set(const char *key, const char *value) { ASSERT_EQ(InfoSetStr(Inf, key, value), 0); }

    // An active entry of parameter set j mounted on Fr1A at x (m ahead of the frame origin).
    void push(const char *name, int j = 0, int vis = 1, double x = 0, int cycleTime = 1,
              uint32_t sigSel = BdySensor_Sig_Fr0)
    {
        const double pos[3] = {x, 0, 0};
        tSensorAssemblyEntry e{};
        e.Active = 1;
        e.Type = SensorType_ObjByLane;
        e.RefParam = j;
        e.RefCluster = {-1, -1};
        ASSERT_EQ(BdySensor_Init(&e.BdySensor, pos, nullptr, name, "Vehicle_Fr1A"), 0);
        BdySensor_SelectSignals(&e.BdySensor, sigSel);
        e.Visualization = static_cast<unsigned char>(vis);
        e.CycleTime = cycleTime;
        e.CycleOffset = 0;
        e.InfoFile = Inf;
        e.iInFile = nPushed++;
        ASSERT_EQ(sensorAssembly_pushBack(&e), 0);
    }

    // The ego frame on the route's driving path at route s, heading along the route.
    void placeAt(double s)
    {
        const tRoadRouteEvalIn in{s, 0, 0, 0, 0};
        tRoadRouteEvalRes res{};
        ASSERT_EQ(RoadRouteEval(Place, "", 0, &in, &res), 0);
        const double yaw = std::atan2(res.suv[1], res.suv[0]);
        const double c = std::cos(yaw), sn = std::sin(yaw);
        const double R[3][3] = {{c, -sn, 0}, {sn, c, 0}, {0, 0, 1}};
        std::memcpy(Fr1A.Tr2Fr0, R, sizeof R);
        std::memcpy(Vehicle.Fr1.Tr2Fr0, R, sizeof R);
        for (int k = 0; k < 3; k++) Fr1A.t_0[k] = res.xyz[k];
        SimCore.CycleNo++;
        ASSERT_EQ(BdyFrame_Calc(), 0);
    }

    // A car of 4.5 x 1.8 m with its rear end's middle on the driving path at route s, heading
    // along the route at speed, seen by sensors (detection mask bit 0); its traffic index.
    std::vector<tBound *> Bounds;
    int carAt(double s, double speed)
    {
        const tRoadRouteEvalIn in{s, 0, 0, 0, 0};
        tRoadRouteEvalExtRes res{};
        EXPECT_EQ(RoadRouteEvalExt(Place, "", 0, &in, &res), 0);
        const double yaw = std::atan2(res.suv[1], res.suv[0]), len = 4.5, w = 1.8;
        const int i = Trf->Add("car", res.xyz, yaw, speed, len, w);
        tTrafficObj &o = Trf->Pub(i);
        o.DetectMask = 1;
        o.onJunction = res.onJunction;
        o.LinkObjId = res.LinkObjId;
        o.JuncObjId = res.JuncObjId;
        o.nextJuncObjId = res.nextJuncObjId;
        o.s2nextJunc = res.s2End;
        o.s2lastJunc = res.s2Start;
        tBound *b = Bound_New(o.ObjId, Road, 0, len, w, 1.5, std::sqrt(len * len + w * w / 4 + 0.5625),
                              len / 2, len / 2, "car", 0);
        Bounds.push_back(b);
        Trf->Priv(i).Bound = b;
        const double c = std::cos(yaw), sn = std::sin(yaw);
        const double rot[9] = {c, -sn, 0, sn, c, 0, 0, 0, 1}, v0[3] = {speed * c, speed * sn, 0};
        const double dir[2] = {c, sn}, omega[3] = {0, 0, 0};
        Bound_Calc(b, res.xyz, v0, rot, dir, omega, speed);
        return i;
    }

    // The first path of the route's window at route s, as a fresh route-path list sees it.
    int pathAt(double s)
    {
        tRU_Route2DynPath *h = RU_Route2DynPath_Create(Route, 10);
        tRU_DynPathOut out{};
        const int rv = RU_Route2DynPath_EvalForw(h, 10, 1, s, &out);
        RU_Route2DynPath_Delete(h);
        return rv == 0 && out.Count > 0 ? out.PathObjId[0] : -1;
    }
    // The paths behind route s over d metres, newest first, -1 filled.
    std::vector<int> pathsBehind(double s, double d)
    {
        tRU_Route2DynPath *h = RU_Route2DynPath_Create(Route, 10);
        tRU_DynPathOut out{};
        EXPECT_EQ(RU_Route2DynPath_EvalBackw(h, 10, d, s, &out), 0);
        RU_Route2DynPath_Delete(h);
        std::vector<int> v(10, -1);
        for (int k = 0; k < out.Count; k++) v[k] = out.PathObjId[k];
        return v;
    }
    static std::vector<int> rear(int i)
    {
        return std::vector<int>(objByLane[i].RearPaths, objByLane[i].RearPaths + 10);
    }

    static double quant(const std::string &name)
    {
        const tDDictEntry *e = DDictGetEntry(name.c_str());
        return e ? e->GetFunc(e->Var) : NAN;
    }
    static std::vector<std::string> errors() { return LogCatch::take(LogKind_Err, false); }
};

// ---- set-up ----

TEST_F(ObjByLaneSensorTest, ScopeCWithThreeLanesMaxIsLimitedToOne)
{
    push("Vhcl.OBL");
    ASSERT_EQ(ObjByLane_New(), 0);
    ASSERT_EQ(ObjByLaneCount, 1);
    const tObjByLaneSensor &s = objByLane[0];
    EXPECT_EQ(s.nLanesMax[0], 3);
    EXPECT_EQ(s.nLanesMax[1], 1);
    EXPECT_EQ(s.nLanesMax[2], 3);
    EXPECT_STREQ(s.MsgName, "ObjectByLane Sensor 0");
    // The result names follow the capacity: one lane in C, three in L and R.
    EXPECT_NE(DDictGetEntry("Sensor.ObjByLane.Vhcl.OBL.LanesC.0.ObjF.1.sMin"), nullptr);
    EXPECT_EQ(DDictGetEntry("Sensor.ObjByLane.Vhcl.OBL.LanesC.1.ObjID"), nullptr);
    EXPECT_NE(DDictGetEntry("Sensor.ObjByLane.Vhcl.OBL.LanesR.2.ObjR.1.VelLong"), nullptr);
    EXPECT_EQ(DDictGetEntry("Sensor.ObjByLane.Vhcl.OBL.LanesR.2.ObjR.2.VelLong"), nullptr);
    // The control quantities, writable in the input phase.
    const tDDictEntry *a = DDictGetEntry("Sensor.ObjByLane.Vhcl.OBL.Active");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->DVAPlace, DDictPlace_IO_In);
    EXPECT_EQ(quant("Sensor.ObjByLane.Vhcl.OBL.Active"), 1);
    EXPECT_EQ(quant("Sensor.ObjByLane.Vhcl.OBL.LanesC.nLanesMax"), 1);
    EXPECT_EQ(quant("Sensor.ObjByLane.Vhcl.OBL.LanesL.nLanesMax"), 3);
    EXPECT_EQ(quant("Sensor.ObjByLane.Vhcl.OBL.LanesR.RangeMin"), -50);
    EXPECT_EQ(quant("Sensor.ObjByLane.Vhcl.OBL.LanesR.RangeMax"), 150);
    // The colours as given, those not given 0; the defaults of the other settings.
    EXPECT_EQ(s.VisColor[0][1][1], 1);
    EXPECT_EQ(s.VisColor[1][0][2], 1);
    EXPECT_EQ(s.VisColor[2][0][1], 0.25);
    EXPECT_EQ(s.VisColor[2][1][0], 0);
    EXPECT_EQ(s.UpdDist, 0.3);
    EXPECT_EQ(s.LaneWidthMin, 2);
    EXPECT_EQ(s.LaneWidthFactor, 1.5);
    const int on[11] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1}, over[11] = {1, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1};
    EXPECT_EQ(std::memcmp(s.LTDrvOn, on, sizeof on), 0);
    EXPECT_EQ(std::memcmp(s.LTDrvOver, over, sizeof over), 0);
    EXPECT_EQ(s.sRoute, -1);
    EXPECT_EQ(rear(0), std::vector<int>(10, -1));
}

// One key changed from the good set: accepted, or New fails with -5 and its message, which names
// the key and the file (and the value as written where it is the value that is refused).
TEST_F(ObjByLaneSensorTest, ParameterChecksAndTheirMessages)
{
    struct tCase {
        const char *key, *value;
        std::string error; // "": accepted
    };
    const std::string who = "ObjectByLane Sensor 0: ";
    const char *range = "Range min must be less or equal to 0.0, Range max greater or equal to 0.0 "
                        "and not both equal to 0.0";
    // the message of a refused value of key: "<who><text> ('<value>'), key ..., file ..."
    const auto refused = [&](const std::string &text, const char *key, const char *value) {
        return who + text + (value[0] ? std::string(" ('") + value + "')" : "") +
               ", key 'Sensor.Param.0." + key + "', file '(memory block)'";
    };
    const auto named = [&](const std::string &text, const char *key) {
        return text + ", key 'Sensor.Param.0." + key + "', file '(memory block)'";
    };
    const tCase cases[] = {
        {"LaneScope.1.VisColor", "0 0 1 1 0 0",
         named(who + "VisColor invalid parametrization", "LaneScope.1.VisColor")},
        {"LaneScope.2.VisColor", "1 0 0 0 1 0 0 0 1", ""},
        {"LaneScope.0.VisColor", "1 0 0 0 1 0 0 0 1 1 1 1",
         named(who + "VisColor invalid parametrization", "LaneScope.0.VisColor")},
        {"LaneScope.0.VisColor", "", named(who + "VisColor reading error", "LaneScope.0.VisColor")},
        {"LaneScope.1.Range", "0 0", refused(range, "LaneScope.1.Range", "0 0")},
        {"LaneScope.1.Range", "-0.5 0", ""},
        {"LaneScope.1.Range", "0 10", ""},
        {"LaneScope.2.Range", "0.5 10", refused(range, "LaneScope.2.Range", "0.5 10")},
        {"LaneScope.2.Range", "-10 -0.5", refused(range, "LaneScope.2.Range", "-10 -0.5")},
        {"LaneScope.2.Range", "nan 10", refused(range, "LaneScope.2.Range", "nan 10")},
        {"LaneScope.0.Range", "-10 0 10",
         named(who + "LaneScope.Range must have 2 values", "LaneScope.0.Range")},
        {"LaneScope.0.nLanesMax", "4",
         refused("nLanesMax must be between 0 and 3", "LaneScope.0.nLanesMax", "4")},
        {"LaneScope.2.nLanesMax", "-1",
         refused("nLanesMax must be between 0 and 3", "LaneScope.2.nLanesMax", "-1")},
        {"LaneScope.2.nLanesMax", "1e8",
         refused("nLanesMax must be between 0 and 3", "LaneScope.2.nLanesMax", "1e8")},
        {"LaneScope.0.nLanesMax", "2",
         refused("nLanes must have a positive value less or equal to 3", "LaneScope.0.nLanes", "3")},
        {"LaneScope.1.nLanes", "2",
         refused("nLanes must have a positive value less or equal to 3", "LaneScope.1.nLanes", "2")},
        {"LaneScope.2.nLanes", "-1",
         refused("nLanes must have a positive value less or equal to 3", "LaneScope.2.nLanes", "-1")},
        {"LaneScope.0.nLanes", "0", ""},
        {"LaneScope.1.nObj", "-1", refused("nObj must be positive", "LaneScope.1.nObj", "-1")},
        // a count of objects with no bound would declare its quantities for minutes
        {"LaneScope.1.nObj", "100000000",
         refused("nObj is beyond the limit of 100 objects per lane and direction", "LaneScope.1.nObj",
                 "100000000")},
        {"LaneScope.1.nObj", "100", ""},
        {"LaneScope.1.nObj", "2.5",
         "Value '2.5' is no whole number, key 'Sensor.Param.0.LaneScope.1.nObj', file '(memory "
         "block)'"},
        {"UpdDist", "-1", "Value '-1' is below 0, key 'Sensor.Param.0.UpdDist', file '(memory block)'"},
        {"LaneTypeDrvOn", "1 0 nan",
         "Value 'nan' of row 3 is no lane type, key 'Sensor.Param.0.LaneTypeDrvOn', file '(memory "
         "block)'"},
        {"LaneWidthMin", "-0.1", refused("LaneWidthMin must be positive", "LaneWidthMin", "-0.1")},
        {"LaneWidthMin", "nan", refused("LaneWidthMin must be positive", "LaneWidthMin", "nan")},
        {"LaneWidthFactor", "0",
         refused("LaneWidthFactor must have a positive non-zero value", "LaneWidthFactor", "0")},
    };
    for (const tCase &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        InfoDelete(Inf);
        Inf = InfoNew();
        params(paramSet(0));
        set((std::string("Sensor.Param.0.") + c.key).c_str(), c.value);
        SensorAssembly_Delete();
        nPushed = 0;
        push("Vhcl.OBL");
        const int rv = ObjByLane_New();
        if (c.error.empty()) {
            EXPECT_EQ(rv, 0);
            EXPECT_EQ(errors(), std::vector<std::string>{});
        } else {
            EXPECT_EQ(rv, -5);
            EXPECT_EQ(errors(), std::vector<std::string>{c.error});
        }
    }
    ObjByLane_Delete();
}

TEST_F(ObjByLaneSensorTest, EntryAndEvaluatorSettingsThatFail)
{
    push("Vhcl.OBL", -1);
    EXPECT_EQ(ObjByLane_New(), -5);
    EXPECT_EQ(errors(), std::vector<std::string>{"ObjectByLane Sensor 0: Invalid Sensor ID"});

    SensorAssembly_Delete();
    nPushed = 0;
    push("Vhcl.OBL", 0, 1, 0, 0); // no cycle time
    EXPECT_EQ(ObjByLane_New(), -5);
    EXPECT_EQ(errors(), std::vector<std::string>{"ObjectByLane Sensor 0: Cycle parameters are invalid"});

    // A core without a cycle rate: the evaluator refuses the update rate.
    SensorAssembly_Delete();
    nPushed = 0;
    push("Vhcl.OBL");
    SimCore.StepsPerSec = 0;
    EXPECT_EQ(ObjByLane_New(), -1);
    EXPECT_EQ(errors(), (std::vector<std::string>{"ObjectByLane: Invalid UpdRate",
                                                  "ObjectByLane Sensor 0: Config. failed"}));
    SimCore.StepsPerSec = 1000;

    // A test run without a route.
    Env.StartRouteObjId = -1;
    EXPECT_EQ(ObjByLane_New(), -12);
    EXPECT_EQ(errors(),
              std::vector<std::string>{"ObjectByLane Sensor: Setting route for road-eval-handle failed"});
    Env.StartRouteObjId = Route;
    EXPECT_EQ(ObjByLane_New(), 0);
}

TEST_F(ObjByLaneSensorTest, NoInstanceForAModelCheckOrWithoutEntries)
{
    EXPECT_EQ(ObjByLane_New(), 0);
    EXPECT_EQ(ObjByLaneCount, 0);
    EXPECT_TRUE(Published.empty());
    push("Vhcl.OBL");
    const tAppStartInfo saved = AppStartInfo;
    AppStartInfo.ModelCheck = 1;
    EXPECT_EQ(ObjByLane_New(), 0);
    EXPECT_EQ(ObjByLaneCount, 0);
    AppStartInfo = saved;
    EXPECT_EQ(ObjByLane_FindIndexForName("Vhcl.OBL"), -1);
    EXPECT_EQ(ObjByLane_GetByIndex(0), nullptr);
}

TEST_F(ObjByLaneSensorTest, LookUpsAndSettersWhileRunning)
{
    push("Vhcl.A");
    push("Vhcl.B", 0, 0);
    ASSERT_EQ(ObjByLane_New(), 0);
    EXPECT_EQ(ObjByLane_FindIndexForName("Vhcl.B"), 1);
    EXPECT_EQ(ObjByLane_FindIndexForName("B"), 1);
    EXPECT_EQ(LogCatch::take(LogKind_Warn, false),
              std::vector<std::string>{"ObjectByLane Sensor: index for name B might be ambiguous. "
                                       "Consider using Vhcl.B, Tr.B, ... instead."});
    EXPECT_EQ(ObjByLane_FindIndexForName("C"), -1);
    EXPECT_EQ(ObjByLane_GetByIndex(1), &ObjByLane[1]);
    EXPECT_EQ(ObjByLane_GetByIndex(2), nullptr);
    EXPECT_EQ(ObjByLane_GetMountFrame(0), Fr1A.id);
    EXPECT_EQ(ObjByLane_GetAssemblyInfoFile(1), Inf);
    EXPECT_EQ(ObjByLane_GetAssemblyInfoFileIndex(1), 1);
    EXPECT_EQ(ObjByLane_GetMountFrame(2), -1);

    EXPECT_EQ(ObjByLane_SetActive(1, 0), 0);
    EXPECT_EQ(objByLane[1].Active, 0);
    EXPECT_EQ(ObjByLane_SetActive(1, 2), -5);
    EXPECT_EQ(ObjByLane_SetActive(2, 1), -5);
    EXPECT_EQ(ObjByLane_SetRange(0, -10, 20, -30, 40, 0, 60), 0);
    EXPECT_EQ(objByLane[0].Range[1][0], -30);
    EXPECT_EQ(objByLane[0].Range[2][1], 60);
    EXPECT_EQ(ObjByLane_SetRange(0, -1, 1, 0.5, 1, -1, 1), -5);
    EXPECT_EQ(objByLane[0].Range[1][0], -30); // unchanged
    EXPECT_EQ(ObjByLane_SetNLanes(0, 2, 1, 0), 0);
    EXPECT_EQ(objByLane[0].nLanes[0], 2);
    EXPECT_EQ(ObjByLane_SetNLanes(0, 1, 1, 4), -5);
    EXPECT_EQ(objByLane[0].nLanes[0], 2);
}

// ---- message 53 ----

TEST_F(ObjByLaneSensorTest, MessageByHand)
{
    push("Vhcl.A");       // visualised
    push("Vhcl.B", 0, 0); // not visualised: an all-zero record
    ASSERT_EQ(ObjByLane_New(), 0);
    const std::vector<unsigned char> &m = Published;
    ASSERT_EQ(m.size(), 16u + 2 * 148 + 7 + 7);
    EXPECT_EQ(m[0], 0);
    EXPECT_EQ(m[1], 53);
    EXPECT_EQ(m[2], 0);
    EXPECT_EQ(m[3], 0);
    EXPECT_EQ(intAt(m, 4), 2);
    EXPECT_EQ(intAt(m, 8), 1); // GlobalVisKey
    EXPECT_EQ(intAt(m, 12), 0);
    const size_t a = 16;
    EXPECT_EQ(intAt(m, a + 0), 3);
    EXPECT_EQ(intAt(m, a + 4), 1);
    EXPECT_EQ(intAt(m, a + 8), 3);
    for (int k = 0; k < 3; k++) EXPECT_EQ(intAt(m, a + 12 + 4 * k), 2);
    // L: red, green, blue; C: blue; R: (0.5, 0.25, 0) then zeros.
    const float want[27] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0,
                            0.5f, 0.25f, 0, 0, 0, 0, 0, 0, 0};
    for (int k = 0; k < 27; k++) EXPECT_EQ(floatAt(m, a + 24 + 4 * k), want[k]) << k;
    // The vehicle's body frame Fr1A: object kind 1 (vehicle), number 0, frame index 200.
    EXPECT_EQ(intAt(m, a + 132), 1);
    EXPECT_EQ(intAt(m, a + 136), 0);
    EXPECT_EQ(intAt(m, a + 140), 200);
    EXPECT_EQ(intAt(m, a + 144), 0);
    for (size_t k = 16 + 148; k < 16 + 2 * 148; k++) EXPECT_EQ(m[k], 0) << k;
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&m[16 + 2 * 148]), 14),
              std::string("Vhcl.A\0Vhcl.B\0", 14));
}

TEST_F(ObjByLaneSensorTest, NameOf31CharactersIsSentAnd32Fail)
{
    const std::string n31(31, 'n');
    push(n31.c_str());
    ASSERT_EQ(ObjByLane_New(), 0);
    ASSERT_EQ(Published.size(), 16u + 148 + 32);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&Published[16 + 148])), n31);
    // The body sensor refuses a longer name, so the builder's own guard is reached by a name
    // that fills all 32 bytes.
    Published.clear();
    objByLane[0].Bdy.name[31] = 'n';
    EXPECT_EQ(obl_SendAnimMsg(), -5);
    EXPECT_TRUE(Published.empty());
    EXPECT_EQ(errors(), std::vector<std::string>{"ObjectByLane Sensor: sensor name string too long "
                                                 "\t\t(32 > 31) characters"});
    objByLane[0].Bdy.name[31] = '\0';
}

TEST_F(ObjByLaneSensorTest, NineInstancesGrowTheArraysAnd92OverflowTheMessage)
{
    for (int i = 0; i < 9; i++) push(("Vhcl.S" + std::to_string(i)).c_str());
    ASSERT_EQ(ObjByLane_New(), 0);
    EXPECT_EQ(ObjByLaneCount, 9);
    EXPECT_EQ(ObjByLaneCountMax, 16);
    EXPECT_EQ(intAt(Published, 4), 9);

    for (int i = 9; i < 92; i++) push(("Vhcl.S" + std::to_string(i)).c_str());
    Published.clear();
    EXPECT_EQ(ObjByLane_New(), -2);
    EXPECT_EQ(ObjByLaneCountMax, 128);
    EXPECT_TRUE(Published.empty());
    EXPECT_EQ(errors(), (std::vector<std::string>{
                            "ObjectByLane Sensor: maximal message size is greater than allowed "
                            "\t\t(16576 > 16384)",
                            "ObjectByLane Sensor: Sending animation msg. failed"}));
}

// ---- the cycle ----

TEST_F(ObjByLaneSensorTest, AllScopesWithoutLanesFailTheEvaluationInTheCycle)
{
    for (const char *k : {"LaneScope.0.nLanes", "LaneScope.1.nLanes", "LaneScope.2.nLanes"})
        set((std::string("Sensor.Param.0.") + k).c_str(), "0");
    push("Vhcl.OBL");
    ASSERT_EQ(ObjByLane_New(), 0);
    placeAt(30);
    EXPECT_EQ(ObjByLane_Calc(SimCore.DeltaT), -1);
    EXPECT_EQ(errors(), std::vector<std::string>{"ObjectByLane Sensor 0: ObjByLane Eval failed"});
    // Outside Simulate nothing is computed.
    SimCore.State = SCState_StartLastCycle;
    EXPECT_EQ(ObjByLane_Calc(SimCore.DeltaT), 0);
}

TEST_F(ObjByLaneSensorTest, TheOwnLaneIsFoundOnTheRoute)
{
    push("Vhcl.OBL");
    ASSERT_EQ(ObjByLane_New(), 0);
    placeAt(30);
    SimCore.Time = 1.5;
    ASSERT_EQ(ObjByLane_Calc(SimCore.DeltaT), 0);
    const tObjByLaneOut &o = ObjByLane[0];
    EXPECT_EQ(o.nLanes[ObjByLane_ScopeC], 1);
    EXPECT_GE(o.Lanes[ObjByLane_ScopeC][0].ObjID, 0);
    EXPECT_EQ(o.LaneDiff, 0);
    EXPECT_NEAR(o.tPOI, 0, 1e-6); // on the driving path
    EXPECT_EQ(o.TimeStamp, 1.5);
    EXPECT_NEAR(objByLane[0].sRoute, 30, 1e-6);
    EXPECT_EQ(objByLane[0].preview, 150);
    EXPECT_EQ(quant("Sensor.ObjByLane.Vhcl.OBL.LanesC.nLanes"), 1);
    // The history from the route at the first calculation: the paths 50 m behind.
    EXPECT_EQ(rear(0), pathsBehind(30, 50));

    // Turned round, the vehicle points against the route.
    for (int r = 0; r < 2; r++)
        for (int c = 0; c < 3; c++) Vehicle.Fr1.Tr2Fr0[r][c] = -Vehicle.Fr1.Tr2Fr0[r][c];
    EXPECT_EQ(ObjByLane_Calc(SimCore.DeltaT), -1);
    EXPECT_EQ(errors(),
              std::vector<std::string>{"ObjectByLane Sensor 0: Vehicle direction against path direction"});
}

// The sensor finds the route from its point in the inertial frame also when its entry asked for
// the sensor's own axes only.
TEST_F(ObjByLaneSensorTest, ThePointInTheInertialFrameIsComputedWhateverTheEntryAsked)
{
    push("Vhcl.OBL", 0, 1, 1.5, 1, BdySensor_Sig_Own);
    ASSERT_EQ(ObjByLane_New(), 0);
    placeAt(300);
    ASSERT_EQ(ObjByLane_Calc(SimCore.DeltaT), 0);
    EXPECT_NEAR(objByLane[0].sRoute, 301.5, 0.05);
}

TEST_F(ObjByLaneSensorTest, ASensorOffTheRouteIsNotOnTheRoad)
{
    push("Vhcl.OBL");
    ASSERT_EQ(ObjByLane_New(), 0);
    placeAt(30);
    Fr1A.t_0[0] += 5000; // far away from every road
    SimCore.CycleNo++;
    ASSERT_EQ(BdyFrame_Calc(), 0);
    EXPECT_EQ(ObjByLane_Calc(SimCore.DeltaT), -1);
    EXPECT_EQ(errors(), std::vector<std::string>{"ObjectByLane Sensor 0: Sensor not on road"});
}

TEST_F(ObjByLaneSensorTest, WritingZeroToActiveResetsTheOutputEveryCycle)
{
    push("Vhcl.OBL");
    ASSERT_EQ(ObjByLane_New(), 0);
    placeAt(30);
    SimCore.Time = 1;
    ASSERT_EQ(ObjByLane_Calc(SimCore.DeltaT), 0);
    ASSERT_EQ(ObjByLane[0].nLanes[ObjByLane_ScopeC], 1);
    ASSERT_GE(ObjByLane[0].Lanes[ObjByLane_ScopeC][0].ObjID, 0);

    tDDictEntry *a = DDictGetEntry("Sensor.ObjByLane.Vhcl.OBL.Active");
    ASSERT_NE(a, nullptr);
    *static_cast<int *>(a->Var) = 0;
    SimCore.Time = 2;
    for (int k = 0; k < 3; k++) {
        ASSERT_EQ(ObjByLane_Calc(SimCore.DeltaT), 0);
        const tObjByLaneOut &o = ObjByLane[0];
        for (int sc = 0; sc < 3; sc++) {
            EXPECT_EQ(o.nLanes[sc], 0);
            for (int l = 0; l < objByLane[0].nLanesMax[sc]; l++) {
                EXPECT_EQ(o.Lanes[sc][l].ObjID, -1);
                EXPECT_EQ(o.Lanes[sc][l].Type, -1);
                EXPECT_EQ(o.Lanes[sc][l].Width, 0);
            }
        }
        EXPECT_EQ(o.TimeStamp, 1); // not evaluated
    }
    *static_cast<int *>(a->Var) = 1;
    ASSERT_EQ(ObjByLane_Calc(SimCore.DeltaT), 0);
    EXPECT_EQ(ObjByLane[0].nLanes[ObjByLane_ScopeC], 1);
    EXPECT_EQ(ObjByLane[0].TimeStamp, 2);
}

TEST_F(ObjByLaneSensorTest, TheCycleAllocatesNothing)
{
    push("Vhcl.A");
    push("Vhcl.B", 0, 1, 3.5);
    ASSERT_EQ(ObjByLane_New(), 0);
    placeAt(20);
    ASSERT_EQ(ObjByLane_Calc(SimCore.DeltaT), 0); // the first calculation builds the history
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not the counting one";
    TestAllocs = 0;
    TestCountAllocs = true;
    for (double s = 21; s < 200; s += 1) {
        placeAt(s);
        if (ObjByLane_Calc(SimCore.DeltaT) != 0) break;
    }
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs, 0);
    EXPECT_GT(objByLane[0].sRoute, 190);
}

// Each instance keeps its own rear paths and is told of a route change itself: both a sensor
// at the front and one 3.5 m behind it remember the paths they passed, and after a change both
// take their history afresh from the route behind them.
TEST_F(ObjByLaneSensorTest, EveryInstanceKeepsItsOwnHistoryAndSeesTheRouteChange)
{
    params(paramSet(1));
    for (int k = 0; k < 3; k++)
        set(("Sensor.Param.1.LaneScope." + std::to_string(k) + ".Range").c_str(), "-10 150");
    push("Vhcl.Front", 0, 1, 3.5);
    push("Vhcl.Rear", 1, 1, 0);
    ASSERT_EQ(ObjByLane_New(), 0);

    // Where the route's first two paths end.
    const tRU_RouteInfo *ri = RU_RouteInfoByObjID(Route);
    ASSERT_NE(ri, nullptr);
    ASSERT_GE(ri->nPaths, 3);
    const double ends[2] = {ri->Paths[0].Start + ri->Paths[0].Length,
                            ri->Paths[1].Start + ri->Paths[1].Length};

    // Driven from the start over two path ends: each instance's history is the paths it
    // entered, newest first, after what lay behind it at the first calculation. (The grid keeps
    // the sensors off the path ends, which the route's round lengths put on whole metres.)
    std::vector<double> drive;
    for (double s = 1.13; s < ends[1] + 5; s += 0.5) drive.push_back(s);
    std::vector<int> want0 = pathsBehind(drive[0] + 3.5, 50), want1 = pathsBehind(drive[0], 10);
    auto entered = [&](std::vector<int> &want, double at) {
        if (const int p = pathAt(at); p != want[0]) {
            want.insert(want.begin(), p);
            want.pop_back();
        }
    };
    for (double s : drive) {
        placeAt(s);
        ASSERT_EQ(ObjByLane_Calc(SimCore.DeltaT), 0) << s;
        entered(want0, s + 3.5);
        entered(want1, s);
        EXPECT_EQ(rear(0), want0) << s;
        EXPECT_EQ(rear(1), want1) << s;
    }
    ASSERT_GE(want1[2], 0); // the rear one passed two path ends

    // The route changes (here to itself): both rebuild from the 10 m behind them.
    const double pos[2] = {drive.back(), 0};
    ASSERT_EQ(p_DM_RouteChangeObserver_Notify(Route, pos), 0);
    EXPECT_EQ(objByLane[0].RouteChanged, 1);
    EXPECT_EQ(objByLane[1].RouteChanged, 1);
    placeAt(drive.back());
    ASSERT_EQ(ObjByLane_Calc(SimCore.DeltaT), 0);
    EXPECT_EQ(rear(0), pathsBehind(drive.back() + 3.5, 50));
    EXPECT_EQ(rear(1), pathsBehind(drive.back(), 10));
    EXPECT_NE(rear(1), want1);
}

// A car whose rear is 25 m ahead of the sensor's point and one whose front is 15.5 m behind it,
// both in the own lane along the route: the sensor reports them ahead and behind at the
// distances of their faces towards it along the lane, with their speeds, under its quantities.
TEST_F(ObjByLaneSensorTest, CarsAheadAndBehindInTheOwnLane)
{
    push("Vhcl.OBL", 0, 1, 1.5); // 1.5 m ahead of the frame origin
    ASSERT_EQ(ObjByLane_New(), 0);
    const int ahead = carAt(30 + 1.5 + 25, 12), behind = carAt(30 + 1.5 - 15.5 - 4.5, 9);
    placeAt(30);
    ASSERT_EQ(ObjByLane_Calc(SimCore.DeltaT), 0);
    const tObjByLaneLaneOut &c = ObjByLane[0].Lanes[ObjByLane_ScopeC][0];
    ASSERT_EQ(c.nObjF, 1);
    ASSERT_EQ(c.nObjR, 1);
    EXPECT_EQ(c.ObjF[0].ObjID, TrafficObjects::ObjId(ahead));
    EXPECT_NEAR(c.ObjF[0].sMin, 25, 0.05);
    EXPECT_EQ(c.ObjF[0].Oncoming, 0);
    EXPECT_NEAR(c.ObjF[0].VelLong, 12, 1e-3); // along the lane, which bends a little there
    EXPECT_EQ(c.ObjR[0].ObjID, TrafficObjects::ObjId(behind));
    EXPECT_NEAR(c.ObjR[0].sMax, -15.5, 0.05);
    const std::string q = "Sensor.ObjByLane.Vhcl.OBL.LanesC.0.";
    EXPECT_EQ(quant(q + "ObjF.0.ObjID"), TrafficObjects::ObjId(ahead));
    EXPECT_NEAR(quant(q + "ObjF.0.sMin"), 25, 0.05);
    EXPECT_EQ(quant(q + "ObjR.0.ObjID"), TrafficObjects::ObjId(behind));
    EXPECT_EQ(quant(q + "nObjF"), 1);
}

// Two sensors 3.5 m apart on either side of a path end while the vehicle stands: each keeps
// its own path under it (one list for both would hand the first one's window to the second).
TEST_F(ObjByLaneSensorTest, StandingSensorsOnEitherSideOfAPathEndKeepTheirOwnPaths)
{
    const tRU_RouteInfo *ri = RU_RouteInfoByObjID(Route);
    ASSERT_NE(ri, nullptr);
    const double end = ri->Paths[0].Start + ri->Paths[0].Length;
    push("Vhcl.Front", 0, 1, 3.5);
    push("Vhcl.Rear");
    ASSERT_EQ(ObjByLane_New(), 0);
    Vehicle.v = 0;
    placeAt(end - 1.5);
    for (int k = 0; k < 3; k++) ASSERT_EQ(ObjByLane_Calc(SimCore.DeltaT), 0);
    EXPECT_EQ(rear(0)[0], ri->Paths[1].PathObjId);
    EXPECT_EQ(rear(0)[1], ri->Paths[0].PathObjId);
    EXPECT_EQ(rear(1)[0], ri->Paths[0].PathObjId);
    EXPECT_NE(rear(1)[1], ri->Paths[1].PathObjId);
}

// Between test runs and after the clean-up the quantities point at records of the module, never
// at the freed result arrays.
TEST_F(ObjByLaneSensorTest, QuantitiesOutliveTheirInstances)
{
    push("Vhcl.OBL");
    ASSERT_EQ(ObjByLane_New(), 0);
    const char *names[] = {"Sensor.ObjByLane.Vhcl.OBL.Active", "Sensor.ObjByLane.Vhcl.OBL.LanesL.RangeMin",
                           "Sensor.ObjByLane.Vhcl.OBL.LanesC.0.ObjF.1.sMin",
                           "Sensor.ObjByLane.Vhcl.OBL.TimeStamp"};
    const void *live[4];
    for (int k = 0; k < 4; k++) {
        ASSERT_NE(DDictGetEntry(names[k]), nullptr) << names[k];
        live[k] = DDictGetEntry(names[k])->Var;
    }
    EXPECT_EQ(live[0], &objByLane[0].Active);
    EXPECT_EQ(live[2], &ObjByLane[0].Lanes[1][0].ObjF[1].sMin);
    ObjByLane_Cleanup();
    for (int k = 0; k < 4; k++) {
        const tDDictEntry *e = DDictGetEntry(names[k]);
        ASSERT_NE(e, nullptr);
        EXPECT_NE(e->Var, live[k]) << names[k];
        EXPECT_EQ(e->GetFunc(e->Var), 0) << names[k];
    }
    EXPECT_EQ(ObjByLaneCount, 0);
    EXPECT_EQ(ObjByLaneCountMax, 0);
    ASSERT_EQ(ObjByLane_Init(), 0);
    EXPECT_EQ(ObjByLaneCountMax, 8);
}

TEST_F(ObjByLaneSensorTest, ARouteChangeToNoRouteFails)
{
    push("Vhcl.OBL");
    ASSERT_EQ(ObjByLane_New(), 0);
    const double pos[2] = {10, 0};
    EXPECT_EQ(SensorRouteChangeObserverFcn(nullptr, 987654, pos), -1);
    EXPECT_EQ(errors(),
              std::vector<std::string>{"ObjectByLane Sensor: Failed to change route (ObjId 987654)"});
    // Without instances an observer left in the list does nothing.
    ObjByLane_Delete();
    EXPECT_EQ(SensorRouteChangeObserverFcn(nullptr, 987654, pos), 0);
}

} // namespace
