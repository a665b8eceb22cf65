// The driver model's adapter on the maneuver rig: its set-up on a straight route of a road built
// through the road API (passive until a step hands driving to it), the checks of the vehicle
// data, the gas transfer characteristic by hand, the parameter tables longer than their limits,
// the knowledge selection, the results file written through a temporary file, the copies in and
// out of one cycle, and the library's messages.
#include "driver/env/ExtInp.h"
#include "driver/maneuver/Driver.h"
#include "driver/maneuver/DriverRefPointIF.h"
#include "driver/qordrv/qordriver_Internal.h"
#include "driver/maneuver/DrivMan_Internal.h"
#include "vehicle/records/DriverRecords.h"
#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/SysTime.h"
#include "infofile/Info.h"
#include "road/core/RoadObject.h"
#include "road/objects/RoadMarker.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/driver/maneuver/DrivMan_TestUtil.h"

#include <algorithm>
#include <cmath>
#include <vector>
#include <tuple>
#include <iterator>
#include <map>
#include <cstring>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class DriverAdapterTest : public DriverRigFixture {
  protected:
    tTestRoad road;

    // A straight route of 1 km along x; its object id.
    int straightRoute()
    {
        const int link = road.straight(0, 0, 0, 0, 1000, {3.5}, {3.5});
        const int route = road.route(link, 1);
        EXPECT_EQ(road.finish(), 0);
        Env.Road = road.road;
        DrivMan.Route.ObjId = route;
        DrivMan.Start.Pos[0] = 10, DrivMan.Start.Pos[1] = -1.75;
        DrivMan.Start.sRoute = 10;
        return route;
    }
    int newDriver()
    {
        if (p_Driver_New_PreMan(TR) != 0) return -100;
        return Driver_New();
    }
    // A knowledge section "Ref" that the test run names, with its reference point's type.
    void refKnowledge(const char *type)
    {
        keys({{"Vehicle.KnowledgeTemplate.Name", "Ref"}, {"Driver.Knowl.N", "1"}, {"Driver.Knowl.0.Name", "Ref"}});
        if (type) keys({{"Driver.Knowl.0.Vhcl.ReferencePointType", type}});
    }
    static tQORDrvParam defaults()
    {
        tQORDrvParam p;
        QORDrv_SetParamDefaults(&p);
        return p;
    }
    static std::string slurp(const fs::path &p)
    {
        std::ifstream f(p);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
};

// On a route the driver is built, reads its parameters back, and stays passive (both flags set)
// until a step starts it; the consider flags follow their keys; deleting it writes no results
// file when it learned nothing.
TEST_F(DriverAdapterTest, NewOnRouteIsPassiveAndReadsItsSettings)
{
    straightRoute();
    struct tCase {
        const char *key;
        int flags;
    } cases[] = {{nullptr, 7}, {"Driver.Consider.SpeedLimit", 6}, {"Driver.Consider.TrfLight", 5},
                 {"Driver.Consider.StopMarker", 3}};
    for (const tCase &c : cases) {
        resetTestRun();
        keys({{"Vehicle.DriverTemplate.FName", "TestRun"}});
        if (c.key) keys({{c.key, "0"}});
        Lines.clear();
        ASSERT_EQ(newDriver(), 0) << problems();
        EXPECT_EQ(nProblems(), 0) << problems();
        ASSERT_NE(driver.Drv, nullptr);
        EXPECT_EQ(driver.ConsiderFlags, c.flags) << (c.key ? c.key : "defaults");
        EXPECT_EQ(driver.InitOK, 1);
        EXPECT_EQ(driver.Drv->accepted, 1);
        EXPECT_EQ(Driver_GetPassiveLonFlag(), 1);
        EXPECT_EQ(Driver_GetPassiveLatFlag(), 1);
        EXPECT_EQ(driver.SteerMode, 1);
        EXPECT_EQ(driver.LatActive, 1);
        const std::string knowl = driver.KnowlFName;
        EXPECT_EQ(knowl, (dir / "SimOutput/Driver/TestRun.basic").string()) << "template name + .basic";
        // the starting steps clear each flag, the inactive request sets both again
        Driver_Long_CalcStart(1);
        EXPECT_EQ(Driver_GetPassiveLonFlag(), 0);
        EXPECT_EQ(Driver_GetPassiveLatFlag(), 1);
        EXPECT_EQ(Driver_Lat_CalcStart(), 0);
        EXPECT_EQ(Driver_GetPassiveLatFlag(), 0);
        Driver_DMan_SetInactive();
        EXPECT_EQ(Driver_GetPassiveLonFlag() + Driver_GetPassiveLatFlag(), 2);
        Driver_Delete();
        EXPECT_EQ(driver.Drv, nullptr);
        EXPECT_FALSE(fs::exists(knowl)) << "nothing learned, no results file";
    }
}

// Without the template key the test run is the source, with a warning; "TestRun" says so quietly.
TEST_F(DriverAdapterTest, ParameterSourceChoice)
{
    EXPECT_EQ(p_Driver_New_PreMan(nullptr), -1);
    EXPECT_EQ(p_Driver_New_PreMan(TR), 0);
    EXPECT_EQ(driver.Inf, TR);
    EXPECT_EQ(count("W1: QORDriver: key for active template not found, 'Test Run' is chosen."), 1);
    Lines.clear();
    keys({{"Vehicle.DriverTemplate.FName", "TestRun"}});
    EXPECT_EQ(p_Driver_New_PreMan(TR), 0);
    EXPECT_EQ(driver.Inf, TR);
    EXPECT_EQ(nProblems(), 0) << problems();
    keys({{"Vehicle.DriverTemplate.FName", "NoSuchTemplate"}});
    EXPECT_EQ(p_Driver_New_PreMan(TR), -1);
    EXPECT_EQ(count("E1: QORDriver: failed to initialize Info File for template 'NoSuchTemplate', "
                    "key 'Vehicle.DriverTemplate.FName', file ''"),
              1)
        << problems();
    driver.Inf = nullptr;

    // a template of the project: its keys are the driver's; a wrong version is refused
    const fs::path tdir = dir / "Data/Driver/Template";
    fs::create_directories(tdir);
    std::ofstream(tdir / "Calm") << "FileIdent = Vantorix-DriverTemplate 14\nDriver.Consider.SpeedLimit = 0\n";
    std::ofstream(tdir / "Old") << "FileIdent = Vantorix-DriverTemplate 13\n";
    SimCore.DataDir = const_cast<char *>("Data");
    straightRoute();
    keys({{"Vehicle.DriverTemplate.FName", "Calm"}});
    Lines.clear();
    ASSERT_EQ(p_Driver_New_PreMan(TR), 0) << problems();
    EXPECT_NE(driver.Inf, TR);
    ASSERT_EQ(Driver_New(), 0) << problems();
    EXPECT_EQ(driver.ConsiderFlags, 6);
    EXPECT_EQ(std::string(driver.KnowlFName), (dir / "SimOutput/Driver/Calm.basic").string());
    Driver_Delete();
    keys({{"Vehicle.DriverTemplate.FName", "Old"}});
    EXPECT_EQ(p_Driver_New_PreMan(TR), -1);
    EXPECT_TRUE(has("E")) << "the version is named";
    SimCore.DataDir = nullptr;
}

// Bad vehicle data fails the set-up with its own message, and then the general one is not added.
TEST_F(DriverAdapterTest, BadVehicleDataIsNamed)
{
    straightRoute();
    keys({{"Vehicle.DriverTemplate.FName", "TestRun"}});
    struct tCase {
        double rWheel, iDiff, rotvIdle;
        int ptKind;
        const char *msg; // nullptr: accepted
    } cases[] = {
        {-0.3, 4, 83.8, 0, "E1: Driver Interface: Incorrect wheel radius, got -0.3000 m"},
        {0.3, 0, 83.8, 0, "E1: Driver Interface: Incorrect drivelane differential ratio, got 0.000000"},
        {0.3, 4, 0, 0,
         "E1: Driver Interface: Incorrect idle engine speed, got      0.0rpm, key "
         "'PowerTrain.Engine.nIdle', file ''"},
        {0.3, 4, 0, 8, nullptr}, // a battery-electric car has no idle speed
    };
    for (const tCase &c : cases) {
        Vehicle.Cfg.WhlRadius = c.rWheel;
        Vehicle.Cfg.iDiff = Vehicle.iDiff_mean = c.iDiff;
        Vehicle.Cfg.rotv_Idle = c.rotvIdle;
        Vehicle.Cfg.PTKind = c.ptKind;
        Lines.clear();
        const int rc = newDriver();
        if (c.msg) {
            EXPECT_EQ(rc, -1) << c.msg;
            EXPECT_EQ(count(c.msg), 1) << problems();
            EXPECT_EQ(count("E1: QORDriver: Initialization failed"), 0) << problems();
        } else {
            EXPECT_EQ(rc, 0) << problems();
        }
        Driver_Delete();
    }
}

// The gas transfer characteristic by hand: (0, 0), (0.5, 0.8), (1, 1.5) with the pedal limited
// to 1 is linear on its two pieces, so the resampled map gives 0.4 at 0.25 and 0.9 at 0.75, and
// the inverse takes each pedal position back; a single row fails the set-up.
TEST_F(DriverAdapterTest, GasTransferByHand)
{
    straightRoute();
    keys({{"Vehicle.DriverTemplate.FName", "TestRun"}});
    tInfo *vhcl = InfoNew();
    SimCore.VhclInf = vhcl;
    const char *three[] = {"0 0", "0.5 0.8", "1 1.5", nullptr};
    InfoSetTxt(vhcl, "Driver.GasTransfer", three);
    ASSERT_EQ(newDriver(), 0) << problems();
    ASSERT_NE(driver.GasMap, nullptr);
    ASSERT_NE(driver.GasMapInv, nullptr);
    for (auto [x, y] : {std::pair{0.0, 0.0}, {0.25, 0.4}, {0.5, 0.8}, {0.75, 0.9}, {1.0, 1.0}}) {
        EXPECT_NEAR(LMEval(driver.GasMap, x), y, 1e-5) << x;
        EXPECT_NEAR(LMEval(driver.GasMapInv, y), x, 1e-4) << y;
    }
    // the layer's pedal goes in as the library's gas value, the library's demand comes out as
    // a pedal position
    DrivMan.Gas = 0.9;
    drivMan.DrvLongFull = 1;
    SimCore.Time += 0.001;
    Driver_Calc(nullptr, 0.001);
    EXPECT_NEAR(driver.Drv->GasIn, 0.75, 1e-4);
    EXPECT_NEAR(driver.Gas, LMEval(driver.GasMap, driver.Drv->Gas), 1e-12);
    drivMan.DrvLongFull = 0;
    Driver_Delete();
    const char *one[] = {"0 0", nullptr};
    InfoSetTxt(vhcl, "Driver.GasTransfer", one);
    Lines.clear();
    EXPECT_EQ(newDriver(), -1);
    EXPECT_EQ(count("E1: Too few points (1 < 2) for 'Driver.GasTransfer'"), 1) << problems();
    EXPECT_EQ(count("E1: QORDriver: Initialization failed"), 0);
    SimCore.VhclInf = nullptr;
    InfoDelete(vhcl);
}

// Tables longer than their limits are cut to the limit, and the cut is said with the key; the
// speed-dependent accelerations end at the first falling speed.
TEST_F(DriverAdapterTest, LongTablesAreCutWithAWarning)
{
    // the further columns from 1 up, or from the first one up (engine speeds that rise)
    const auto rows = [](int n, int cols, double step, bool rising = false) {
        std::vector<std::string> lines;
        for (int i = 0; i < n; i++) {
            std::string l = std::to_string(i * step);
            for (int c = 1; c < cols; c++)
                l += " " + std::to_string((rising ? i * step : 0) + 1.0 + 0.01 * i);
            lines.push_back(l);
        }
        return lines;
    };
    const auto setTable = [&](const char *key, const std::vector<std::string> &lines) {
        std::vector<const char *> txt;
        for (const auto &l : lines) txt.push_back(l.c_str());
        txt.push_back(nullptr);
        InfoSetTxt(TR, key, txt.data());
    };
    struct tCase {
        const char *key;
        int cols, limit;
    } cases[] = {{"Driver.Acc.GGExp", 3, 20},
                 {"Driver.DecShift.nEngine.Shift", 2, 32},
                 {"Driver.DecShift.nEngine.Limits", 2, 32},
                 {"Driver.Acc.VelDepend", 4, 50}};
    driver.Inf = TR;
    for (const tCase &c : cases) {
        resetTestRun();
        driver.Inf = TR;
        keys({{"Driver.Acc.UseVelDepend", "1"}, {"Driver.Acc.VelDepend.UserDefined", "1"}});
        setTable(c.key, rows(c.limit + 3, c.cols, 10, c.limit == 32));
        Lines.clear();
        tQORDrvParam p = defaults();
        EXPECT_EQ(Driver_Prm_Read(TR, &p), 0) << problems();
        EXPECT_EQ(nProblems(), 1) << problems();
        EXPECT_TRUE(has(std::string("W1: Driver parameter '") + c.key + "'")) << problems();
        EXPECT_NE(problems().find("only the first " + std::to_string(c.limit) + " are used"),
                  std::string::npos)
            << problems();
        if (c.limit == 20) {
            EXPECT_EQ(p.Acc.GGExp.n, 20);
            EXPECT_NEAR(p.Acc.GGExp.v[19], 190 / 3.6, 1e-9);
        }
        if (c.limit == 50) {
            EXPECT_EQ(p.Acc.VelDepend.n, 50);
        }
    }
    resetTestRun();
    driver.Inf = TR;
    keys({{"Driver.Acc.UseVelDepend", "1"}, {"Driver.Acc.VelDepend.UserDefined", "1"}});
    setTable("Driver.Acc.VelDepend", {"0 3 -8 7", "50 2.5 -8 7", "100 2 -8 7", "80 1 -8 7"});
    Lines.clear();
    tQORDrvParam p = defaults();
    EXPECT_EQ(Driver_Prm_Read(TR, &p), 0) << problems();
    EXPECT_EQ(p.Acc.VelDepend.n, 3);
    EXPECT_NEAR(p.Acc.VelDepend.v[2], 100 / 3.6, 1e-12);
    EXPECT_EQ(nProblems(), 0) << problems();
    driver.Inf = nullptr;
}

// Each parameter and knowledge value is checked as it is read: one that is no number, a speed,
// time, gap or distance below 0, a minimum gap above its maximum, a gear count below 1 is
// refused with its key and file (the read counts an error and fails); a value the library
// corrects itself (|x|, max(0, x), a clamp, a count beyond its tables) is named with what it
// takes instead. A knowledge time may carry the mark of one not known (-9999).
TEST_F(DriverAdapterTest, ParametersAndKnowledgeAreCheckedByTheirKeys)
{
    const std::string f = "', file ''";
    const std::vector<std::pair<std::string, std::string>> knowledge = {
        {"Vehicle.KnowledgeTemplate.Name", "K"},
        {"Driver.Knowl.N", "1"},
        {"Driver.Knowl.0.Name", "K"}};
    const struct {
        std::vector<std::pair<std::string, std::string>> keys;
        bool refused;
        std::string line; // "": nothing to say
    } cases[] = {
        {{{"Driver.Acc.ayMax", "nan"}}, true, "E1: Value 'nan' is no number, key 'Driver.Acc.ayMax" + f},
        {{{"Driver.Acc.ayMax", "-3"}},
         false,
         "W1: Value '-3' is below 0: its absolute value 3 is used, key 'Driver.Acc.ayMax" + f},
        {{{"Driver.Acc.axMin", "3"}}, false, "W1: Value '3' is above 0: -3 is used, key 'Driver.Acc.axMin" + f},
        {{{"Driver.Lat.tReact", "-1"}}, false, "W1: Value '-1' is below 0: 0 is used, key 'Driver.Lat.tReact" + f},
        {{{"Driver.Long.tReact", "nan"}}, true, "E1: Value 'nan' is no number, key 'Driver.Long.tReact" + f},
        {{{"Driver.Vel.CruisingSpeed", "-50"}},
         true,
         "E1: Value '-50' is below 0, key 'Driver.Vel.CruisingSpeed" + f},
        {{{"Driver.Vel.CruisingSpeed", "inf"}},
         true,
         "E1: Value 'inf' is no number, key 'Driver.Vel.CruisingSpeed" + f},
        {{{"Driver.Long.Road3DRedCoef", "1.5"}},
         false,
         "W1: Value '1.5' is above 1: 1 is used, key 'Driver.Long.Road3DRedCoef" + f},
        {{{"Driver.Traffic.TimeGapMin", "5"}},
         true,
         "E1: Driver.Traffic.TimeGapMin 5 s is above Driver.Traffic.TimeGapMax 3.6 s, key "
         "'Driver.Traffic.TimeGapMin" + f},
        {{{"Driver.Traffic.TimeGapMin", "-1"}},
         true,
         "E1: Value '-1' is below 0, key 'Driver.Traffic.TimeGapMin" + f},
        {{{"Driver.Traffic.DistMin", "300"}},
         true,
         "E1: Driver.Traffic.DistMin 300 m is above Driver.Traffic.DistMax 250 m, key "
         "'Driver.Traffic.DistMin" + f},
        {{{"Driver.Long.Active", "yes"}}, true, "E1: Value 'yes' is no whole number, key 'Driver.Long.Active" + f},
        {{{"Driver.DecShift.nEngine.Limits", "\n\t4500 1500\n"}},
         false,
         "W1: row 1 gives a minimal engine speed of 4500 rpm above the maximal 1500 rpm (the "
         "driver keeps the rows as they are), key 'Driver.DecShift.nEngine.Limits" + f},
        {{{"Driver.DecShift.nEngine.Limits", "\n\t1000 nan\n"}},
         true,
         "E1: Value 'nan' of row 1, column 2 is no number, key 'Driver.DecShift.nEngine.Limits" + f},
        {{{"Driver.Adapt.nFGears", "0"}},
         true,
         "E1: 0 forward gears: there must be at least 1, key 'Driver.Adapt.nFGears" + f},
        {{{"Driver.Adapt.nFGears", "99"}},
         false,
         "W1: 99 forward gears are beyond the 32 the driver's tables hold: 32 are used, key "
         "'Driver.Adapt.nFGears" + f},
        // knowledge
        {{{"Driver.Knowl.0.Lat.tPreview", "nan"}},
         true,
         "E1: Value 'nan' is no number, key 'Driver.Knowl.0.Lat.tPreview" + f},
        {{{"Driver.Knowl.0.Lat.tPreview", "-1"}},
         true,
         "E1: Value '-1' is below 0 (and above -9990, the mark of a value not known), key "
         "'Driver.Knowl.0.Lat.tPreview" + f},
        {{{"Driver.Knowl.0.Lat.tPreview", "-9999"}}, false, ""},
        {{{"Driver.Knowl.0.Lat.tYawPro", "-0.1"}}, false, ""},
        {{{"Driver.Knowl.0.Vhcl.Mass", "-1500"}},
         false,
         "W1: Value '-1500' is below 0: its absolute value 1500 is used, key "
         "'Driver.Knowl.0.Vhcl.Mass" + f},
        {{{"Driver.Knowl.0.Long.vMax", "-10"}},
         true,
         "E1: Value '-10' is below 0, key 'Driver.Knowl.0.Long.vMax" + f},
        {{{"Driver.Knowl.0.Learn.ayMax", "7 -7.5 8"}},
         true,
         "E1: Value '-7.5' of gear 2 is below 0, key 'Driver.Knowl.0.Learn.ayMax" + f},
        {{{"Driver.Knowl.0.Long.SlipMax", "\n\t10 20 nan\n"}},
         true,
         "E1: Value 'nan' of row 1, column 3 is no number, key 'Driver.Knowl.0.Long.SlipMax" + f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys[0].first + " = " + c.keys[0].second);
        resetTestRun();
        driver.Inf = TR;
        for (const auto &kv : knowledge) keys({{kv.first.c_str(), kv.second.c_str()}});
        for (const auto &kv : c.keys) {
            if (kv.second.rfind("\n\t", 0) != 0) {
                keys({{kv.first.c_str(), kv.second.c_str()}});
                continue;
            }
            const std::string row = kv.second.substr(2, kv.second.size() - 3); // a table's row
            const char *txt[] = {row.c_str(), nullptr};
            InfoSetTxt(TR, kv.first.c_str(), txt);
        }
        Lines.clear();
        const int n0 = GetInfoErrorCount();
        tQORDrvParam p = defaults();
        Driver_Prm_Read(TR, &p);
        EXPECT_EQ(GetInfoErrorCount() != n0, c.refused) << problems();
        if (c.line.empty()) {
            EXPECT_EQ(nProblems(), 0) << problems();
        } else {
            EXPECT_EQ(count(c.line), 1) << problems();
            EXPECT_EQ(nProblems(), 1) << problems();
        }
    }
    driver.Inf = nullptr;
}

// The knowledge the test run names: found and read in SI units, missing and refused, a count of
// sections below 0 refused, missing but allowed while the vehicle limits are being learned,
// absent and not read.
TEST_F(DriverAdapterTest, KnowledgeSelection)
{
    const auto read = [&](tQORDrvParam &p) {
        driver.Inf = TR;
        Lines.clear();
        return Driver_Prm_Read(TR, &p);
    };
    keys({{"Driver.Knowl.N", "2"},
          {"Driver.Knowl.0.Name", "Wet"},
          {"Driver.Knowl.1.Name", "Dry"},
          {"Driver.Knowl.1.Long.vMax", "180"},
          {"Driver.Knowl.1.Lat.tPreview", "0.7"},
          {"Driver.Knowl.1.Learn.ayMax", "7 7.5 8"}});
    tQORDrvParam p = defaults();
    const int remember = p.Learn.Remember;
    EXPECT_EQ(read(p), 0);
    EXPECT_EQ(p.Learn.Remember, remember) << "no name: no knowledge, Remember kept";

    keys({{"Vehicle.KnowledgeTemplate.Name", "Dry"}});
    p = defaults();
    EXPECT_EQ(read(p), 0) << problems();
    EXPECT_NEAR(p.Knowl.Long.vMax, 50, 1e-12);
    EXPECT_DOUBLE_EQ(p.Knowl.Lat.tPreview, 0.7);
    EXPECT_EQ(p.Adapt.nFGears, 3);
    EXPECT_DOUBLE_EQ(p.Knowl.Learn.ayMax[3], 8);
    EXPECT_EQ(p.Learn.Remember, 1);

    keys({{"Vehicle.KnowledgeTemplate.Name", "Icy"}});
    p = defaults();
    EXPECT_EQ(read(p), -1);
    EXPECT_EQ(count("E1: Driver Knowledge 'Icy' not found., key 'Vehicle.KnowledgeTemplate.Name', "
                    "file ''"),
              1)
        << problems();

    // a count below 0 left the search at section 0 and read "Wet" for "Dry"
    keys({{"Vehicle.KnowledgeTemplate.Name", "Dry"}, {"Driver.Knowl.N", "-1"}});
    p = defaults();
    EXPECT_EQ(read(p), -1);
    EXPECT_EQ(count("E1: Value '-1' is below 0, key 'Driver.Knowl.N', file ''"), 1) << problems();

    keys({{"Vehicle.KnowledgeTemplate.Name", "Icy"}, {"Driver.Knowl.N", "2"}});
    keys({{"Driver.Adapt.VehicleLimits", "1"}});
    p = defaults();
    EXPECT_EQ(read(p), 0) << problems();
    EXPECT_EQ(nProblems(), 0) << problems();
    driver.Inf = nullptr;
}

// A learning or race driver without knowledge of the vehicle, without longitudinal dynamics, on
// a motorcycle or with a manual box of fewer than 3 gears: the library refused the start with
// "... (id=400)", which named no key; the read refuses it with that text, the key that asks for
// it and the key or file that keeps it from being there.
TEST_F(DriverAdapterTest, KnowledgeThatALearningOrRaceDriverNeedsIsNamedByKey)
{
    using tKeys = std::vector<std::pair<const char *, const char *>>;
    const std::string noName = "the key 'Vehicle.KnowledgeTemplate.Name' naming the knowledge is ";
    const std::string notFirst = "; nor is 'Driver.Adapt.VehicleLimits' 1 to learn the vehicle limits first)";
    const tKeys known = {{"Vehicle.KnowledgeTemplate.Name", "Dry"}, {"Driver.Knowl.N", "1"},
                         {"Driver.Knowl.0.Name", "Dry"}, {"Driver.Knowl.0.VehicleLimits.Date", "2026-01-01 00:00:00"},
                         {"Driver.Learn.Remember", "0"}};
    struct tRow {
        tKeys keys;
        std::string error;                          // the one error of the read
        std::function<void(tQORDrvParam &)> preset = nullptr; // what the start set before the read
    };
    const std::vector<tRow> rows = {
        {{{"Driver.Adapt.ControllerDyn", "1"}, {"Driver.Long.Active", "0"}},
         "Basic learning needs longitudinal dynamics! ('Driver.Long.Active' is 0 in file ''), key "
         "'Driver.Adapt.ControllerDyn', file ''"},
        {{{"Driver.Adapt.VehicleLimits", "1"}},
         "Basic learning needs at least 3 gears! (the vehicle's manual gear box has 2 forward gears, file "
         "''), key 'Driver.Adapt.VehicleLimits', file ''",
         [](tQORDrvParam &q) { q.GearBoxKind = 1, q.nFGears = 2; }},
        {{{"Driver.Adapt.VehicleLimits", "1"}},
         "Learning for motorcycle driver not yet implemented! (the vehicle is a motorcycle), key "
         "'Driver.Adapt.VehicleLimits', file ''",
         [](tQORDrvParam &q) { q.Knowl.Vhcl.Class = 2; }},
        {{{"Driver.Adapt.ControllerDyn", "1"}},
         "Basic learning controller dynamics needs knowledge! (" + noName + "missing in file ''" + notFirst +
             ", key 'Driver.Adapt.ControllerDyn', file ''"},
        {{{"Driver.Adapt.ControllerDyn", "1"}, {"Vehicle.KnowledgeTemplate.Name", ""}},
         "Basic learning controller dynamics needs knowledge! (" + noName + "empty in file ''" + notFirst +
             ", key 'Driver.Adapt.ControllerDyn', file ''"},
        {{{"Driver.Adapt.ControllerDyn", "1"}},
         "Basic learning controller dynamics needs knowledge! ('Driver.Learn.Remember' is 0 in file ''" +
             notFirst + ", key 'Driver.Adapt.ControllerDyn', file ''"},
        {{{"Driver.Adapt.MaxSpeed", "1"}},
         "Race driver needs knowledge! (" + noName + "missing in file ''), key 'Driver.Adapt.MaxSpeed', file ''"},
        {{{"Driver.Mode", "race"}},
         "Race driver needs knowledge! (" + noName + "missing in file ''), key 'Driver.Mode', file ''"},
        {{{"Driver.Long.DrivMaxSpeed", "2"}},
         "Race driver needs knowledge! (" + noName + "missing in file ''), key 'Driver.Long.DrivMaxSpeed', file ''"},
    };
    for (size_t i = 0; i < rows.size(); i++) {
        SCOPED_TRACE(rows[i].error);
        resetTestRun();
        if (rows[i].error.find("'Driver.Learn.Remember' is 0") != std::string::npos)
            for (const auto &kv : known) InfoSetStr(TR, kv.first, kv.second);
        for (const auto &kv : rows[i].keys) InfoSetStr(TR, kv.first, kv.second);
        driver.Inf = TR;
        Lines.clear();
        tQORDrvParam p = defaults();
        p.Learn.Remember = 0; // as the start sets it before the read
        if (rows[i].preset) rows[i].preset(p);
        EXPECT_EQ(Driver_Prm_Read(TR, &p), -1);
        EXPECT_EQ(count("E1: " + rows[i].error), 1) << problems();
        EXPECT_EQ(nProblems(), 1) << problems();
    }
    // the vehicle limits learned first, or knowledge named: no refusal
    for (const tKeys &ks : {tKeys{{"Driver.Adapt.ControllerDyn", "1"}, {"Driver.Adapt.VehicleLimits", "1"}},
                            tKeys{{"Driver.Adapt.MaxSpeed", "1"}, {"Driver.Learn.Remember", "1"}}}) {
        resetTestRun();
        for (const auto &kv : known) InfoSetStr(TR, kv.first, kv.second);
        for (const auto &kv : ks) InfoSetStr(TR, kv.first, kv.second);
        Lines.clear();
        tQORDrvParam p = defaults();
        p.Learn.Remember = 0;
        EXPECT_EQ(Driver_Prm_Read(TR, &p), 0) << problems();
    }
    driver.Inf = nullptr;
}

// The per-gear tables go into the results as far as they were learned, whatever the vehicle's
// forward gears: a battery-electric car with its one reduction learns in five speed bands; a
// later run reads the five back. Without a learned table the lists are empty.
TEST_F(DriverAdapterTest, ResultsHoldThePerGearTablesLearned)
{
    tQORDrvParam p = defaults();
    p.nFGears = 1;
    p.Adapt.nFGears = 5;
    for (int b = 1; b <= 5; b++) {
        p.Knowl.Learn.vnEng05[b] = 10.0 * b / 3.6; // 10 .. 50 km/h
        p.Knowl.Learn.axAccMax[b] = 4.0 - 0.5 * b;
        p.Knowl.Learn.ayMax[b] = 8.0 + 0.25 * b;
    }
    resetTestRun();
    Driver_Prm_Write_Knowl(TR, "Driver.Knowl.0.", &p);
    EXPECT_EQ(std::string(iGetStrOpt(TR, "Driver.Knowl.0.Learn.ayMax", "")),
              "8.25\t8.50\t8.75\t9.00\t9.25");
    EXPECT_EQ(std::string(iGetStrOpt(TR, "Driver.Knowl.0.Learn.vnEng05", "")),
              "10.000\t20.000\t30.000\t40.000\t50.000");

    keys({{"Driver.Knowl.N", "1"},
          {"Driver.Knowl.0.Name", "Bands"},
          {"Vehicle.KnowledgeTemplate.Name", "Bands"}});
    driver.Inf = TR;
    Lines.clear();
    tQORDrvParam later = defaults();
    later.nFGears = 1;
    later.PTKind = 8; // battery-electric
    EXPECT_EQ(Driver_Prm_Read(TR, &later), 0) << problems();
    EXPECT_EQ(later.Adapt.nFGears, 5);
    for (int b = 1; b <= 5; b++) {
        EXPECT_NEAR(later.Knowl.Learn.vnEng05[b], p.Knowl.Learn.vnEng05[b], 1e-9) << "band " << b;
        EXPECT_NEAR(later.Knowl.Learn.axAccMax[b], p.Knowl.Learn.axAccMax[b], 1e-9) << "band " << b;
        EXPECT_NEAR(later.Knowl.Learn.ayMax[b], p.Knowl.Learn.ayMax[b], 1e-9) << "band " << b;
    }
    driver.Inf = nullptr;

    resetTestRun();
    p.Adapt.nFGears = 0;
    Driver_Prm_Write_Knowl(TR, "Driver.Knowl.0.", &p);
    EXPECT_EQ(std::string(iGetStrOpt(TR, "Driver.Knowl.0.Learn.ayMax", "?")), "");
}

// ---- the knowledge file ----

// The text of a parameter file read by nothing but its lines: "key = value", or "key:" with
// the tab-indented lines of its text after it (joined by newlines, without their tab).
std::map<std::string, std::string> fileKeys(const std::string &text)
{
    std::map<std::string, std::string> keys;
    std::istringstream in(text);
    std::string key;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '\t' && !key.empty()) {
            keys[key] += (keys[key].empty() ? "" : "\n") + line.substr(1);
            continue;
        }
        key.clear();
        if (line.empty() || line[0] == '#') continue;
        const size_t eq = line.find(" = ");
        if (eq != std::string::npos) {
            keys[line.substr(0, eq)] = line.substr(eq + 3);
        } else if (line.back() == ':') {
            key = line.substr(0, line.size() - 1);
            keys[key];
        } else if (line.size() > 2 && line.compare(line.size() - 2, 2, " =") == 0) {
            keys[line.substr(0, line.size() - 2)] = "";
        }
    }
    return keys;
}

std::vector<std::vector<double>> rowsOf(const std::string &text)
{
    std::vector<std::vector<double>> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream l(line);
        rows.emplace_back();
        for (double x; l >> x;) rows.back().push_back(x);
    }
    return rows;
}

// What a learning run of a car with a manual gear box knows, each value a figure of its own.
tQORDrvParam learnedManualCar()
{
    tQORDrvParam p;
    QORDrv_SetParamDefaults(&p);
    const double rpm = M_PI / 30, deg = 0.017453292;
    p.GearBoxKind = 1;
    p.nFGears = p.Adapt.nFGears = 3;
    auto &K = p.Knowl;
    for (int g = 1; g <= 3; g++) {
        K.nEngine.MaxSpeed.Min[g] = (1000 + 300 * g) * rpm;
        K.nEngine.MaxSpeed.Max[g] = (4000 + 700 * g) * rpm;
        K.Learn.vnEng05[g] = (30.0 + 40 * g) / 3.6;
        K.Learn.axAccMax[g] = 5 - g;
        K.Learn.ayMax[g] = 7.4 - 0.1 * g;
        p.Info.ayMax.StWhlA[g] = (50 + g) * deg;
        p.Info.Engine.TrqMax.nEngine[g] = (3000 + 10 * g) * rpm;
        p.Info.Engine.TrqMax.Trq[g] = 200 + g;
        p.Info.Engine.PwrMax.nEngine[g] = (5500 + 10 * g) * rpm;
        p.Info.Engine.PwrMax.Pwr[g] = 90000 + 1000 * g;
    }
    K.Long.SlipMax.n = 3;
    for (int i = 0; i < 3; i++) {
        K.Long.SlipMax.v[i] = (40.0 + 30 * i) / 3.6;
        K.Long.SlipMax.Slip[i] = 0.12 + 0.01 * i;
        K.Long.SlipMax.SideSlip[i] = (3.5 + i) * deg;
    }
    auto &V = p.Acc.VelDepend;
    V.n = 4;
    for (int i = 0; i < 4; i++) {
        V.v[i] = (20.0 + 10 * i) / 3.6;
        V.ax[i] = 4.26 - 0.5 * i;
        V.axMin[i] = -8.77 - 0.2 * i;
        V.ay[i] = 7.33 - 0.01 * i;
    }
    K.Learn.nEngineIdle = 800 * rpm;
    K.Long.nEngineMax = 6973 * rpm;
    K.Lat.LimitSideSlip = 14.808 * deg;
    K.Vhcl.hCOG = 0.563;
    K.Long.vIdle = 6.876 / 3.6;
    K.Long.vMax = 209.722 / 3.6;
    K.Vhcl.DrivelineKind = 1;
    K.Long.axDragG1 = 0.411;
    K.Learn.G2GearNo = 2, K.Learn.G3GearNo = 3;
    K.Learn.vG2nEng025 = 35.301 / 3.6, K.Learn.vG2nEng075 = 81.8 / 3.6;
    K.Learn.axAccG2 = 2.293, K.Learn.axBravG2nEng05 = -6.841;
    K.Long.tPreviewAcc = 1.58, K.Long.tPreviewBra = 0.7;
    K.Long.tPreEngDyn = 0.036, K.Long.tPreBraDyn = 0.081;
    K.Long.tPreEngDead = 0.01, K.Long.tPreBraDead = 0.02;
    K.Long.ThrottlePfP = 0.048, K.Long.BrakePfP = 0.003;
    K.Lat.tPreview = 0.969, K.Lat.tYawPro = 0.017, K.Lat.tPreDyn = 0.092;
    K.Lat.StWhlTorqueAmplify = 1.1, K.Lat.StWhlTorqueAmplifyC = 1.2, K.Lat.StWhlTorqueAmplifyV = 1.3;
    p.Info.PTSlipMax[0] = 0.011, p.Info.PTSlipMax[1] = 0.012;
    p.Info.PTSlipMax[2] = 0.123, p.Info.PTSlipMax[3] = 0.134;
    p.Info.tYawPro.YawAcc = 61 * deg, p.Info.tYawPro.StWhlA = 12.5 * deg;
    return p;
}

// The knowledge written is every key of the list of the vehicle limits, the controller timings
// and what the learning saw, its tables with their headers. Read by its lines alone, each value
// is the one learned within the digits written; read back as the knowledge of a later run, so
// are the per-gear engine speeds, the slip table and the accelerations by speed.
TEST_F(DriverAdapterTest, KnowledgeFileHoldsEveryKeyAndReadsBack)
{
    const tQORDrvParam p = learnedManualCar();
    resetTestRun();
    Driver_Prm_Write_Knowl(TR, "Driver.Knowl.0.", &p);
    int len = 0;
    char *mem = InfoWriteMem(TR, &len);
    ASSERT_NE(mem, nullptr);
    const std::string text(mem, len);
    free(mem);
    std::istringstream first(text);
    std::string line;
    while (std::getline(first, line) && line.rfind("#", 0) == 0) {} // the format line
    EXPECT_EQ(line, "FileIdent = Vantorix-Driver 13\r");

    std::map<std::string, std::string> file = fileKeys(text), k;
    for (const auto &[key, value] : file)
        if (key.rfind("Driver.Knowl.0.", 0) == 0) k[key.substr(15)] = value;
    std::vector<std::string> written;
    for (const auto &kv : k) written.push_back(kv.first);
    std::vector<std::string> list = {
        // the vehicle limits
        "nEngine.MaxSpeed", "Learn.nEngineIdle", "Long.nEngineMax", "Long.SlipMax",
        "Lat.LimitSideSlip", "Vhcl.Acc", "Vhcl.hCOG", "Long.vIdle", "Long.vMax",
        "Vhcl.DrivelineKind", "Long.axDragG1", "Learn.G2GearNo", "Learn.G3GearNo",
        "Learn.vG2nEng025", "Learn.vG2nEng075", "Learn.axAccG2", "Learn.axBravG2nEng05",
        "Learn.vnEng05", "Learn.axAccMax", "Learn.ayMax",
        // the controller timings
        "Long.tPreviewAcc", "Long.tPreviewBra", "Long.tPreEngDyn", "Long.tPreBraDyn",
        "Long.tPreEngDead", "Long.tPreBraDead", "Long.ThrottlePfP", "Long.BrakePfP",
        "Lat.tPreview", "Lat.tYawPro", "Lat.tPreDyn", "Lat.StWhlTorqueAmplify",
        "Lat.StWhlTorqueAmplifyC", "Lat.StWhlTorqueAmplifyV",
        // what the learning saw
        "Info.PTSlipMax", "Info.tYawPro.YawAcc", "Info.tYawPro.StWhlA", "Info.Engine.TrqMax",
        "Info.Engine.PwrMax", "Info.ayMax.StWhlA"};
    std::sort(list.begin(), list.end());
    EXPECT_EQ(written, list);

    // the tables: header, then a row per gear or point
    EXPECT_EQ(k["nEngine.MaxSpeed"], "# 'nEngineMin [rpm]'\t'nEngineMax [rpm]'\n1300\t4700\n1600\t5400\n1900\t6100");
    EXPECT_EQ(k["Long.SlipMax"].substr(0, k["Long.SlipMax"].find('\n')),
              "# 'Speed [kmh]'\t'LongSlip [%]'\t'SideSlipAng [deg]'");
    EXPECT_EQ(k["Vhcl.Acc"].substr(0, k["Vhcl.Acc"].find('\n')),
              "# 'v [km/h]'\t'a_accel [m/s^2]'\t'a_decel [m/s^2]'\t'a_lat [m/s^2]'");
    EXPECT_NE(k["Vhcl.Acc"].find("\n20.00\t    4.26\t   -8.77\t    7.33\n"), std::string::npos) << k["Vhcl.Acc"];
    const auto acc = rowsOf(k["Vhcl.Acc"]), slip = rowsOf(k["Long.SlipMax"]);
    ASSERT_EQ(acc.size(), 4u);
    for (int i = 0; i < 4; i++) {
        ASSERT_EQ(acc[i].size(), 4u);
        EXPECT_NEAR(acc[i][0], 20 + 10 * i, 0.005);
        EXPECT_NEAR(acc[i][1], p.Acc.VelDepend.ax[i], 0.005);
        EXPECT_NEAR(acc[i][2], p.Acc.VelDepend.axMin[i], 0.005);
        EXPECT_NEAR(acc[i][3], p.Acc.VelDepend.ay[i], 0.005);
    }
    ASSERT_EQ(slip.size(), 3u);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(slip[i], (std::vector<double>{40.0 + 30 * i, 12.0 + i, 3.5 + i}));
    EXPECT_EQ(rowsOf(k["Info.Engine.TrqMax"]),
              (std::vector<std::vector<double>>{{3010, 201}, {3020, 202}, {3030, 203}}));
    EXPECT_EQ(rowsOf(k["Info.Engine.PwrMax"]),
              (std::vector<std::vector<double>>{{5510, 91}, {5520, 92}, {5530, 93}}));
    EXPECT_EQ(k["Info.PTSlipMax"], "1.100\t1.200\t12.300\t13.400");
    EXPECT_EQ(k["Info.ayMax.StWhlA"], "51.00\t52.00\t53.00");
    EXPECT_EQ(k["Info.tYawPro.YawAcc"], "61.000");
    EXPECT_EQ(k["Learn.nEngineIdle"], "800");
    EXPECT_EQ(k["Long.vMax"], "209.722");

    // read back as a later run's knowledge
    keys({{"Driver.Knowl.N", "1"}, {"Driver.Knowl.0.Name", "Learned"}, {"Vehicle.KnowledgeTemplate.Name", "Learned"}});
    driver.Inf = TR;
    Lines.clear();
    tQORDrvParam later = defaults();
    later.GearBoxKind = 1;
    later.nFGears = 3;
    EXPECT_EQ(Driver_Prm_Read(TR, &later), 0) << problems();
    EXPECT_EQ(nProblems(), 0) << problems();
    const auto &L = later.Knowl;
    for (int g = 1; g <= 3; g++) {
        EXPECT_NEAR(L.nEngine.MaxSpeed.Min[g], p.Knowl.nEngine.MaxSpeed.Min[g], 1e-9) << "gear " << g;
        EXPECT_NEAR(L.nEngine.MaxSpeed.Max[g], p.Knowl.nEngine.MaxSpeed.Max[g], 1e-9) << "gear " << g;
    }
    ASSERT_EQ(L.Long.SlipMax.n, 3);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(L.Long.SlipMax.v[i], p.Knowl.Long.SlipMax.v[i], 1e-9);
        EXPECT_NEAR(L.Long.SlipMax.Slip[i], p.Knowl.Long.SlipMax.Slip[i], 1e-9);
        EXPECT_NEAR(L.Long.SlipMax.SideSlip[i], p.Knowl.Long.SlipMax.SideSlip[i], 1e-9);
    }
    ASSERT_EQ(later.Acc.VelDepend.n, 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(later.Acc.VelDepend.v[i], p.Acc.VelDepend.v[i], 1e-9);
        EXPECT_NEAR(later.Acc.VelDepend.ay[i], p.Acc.VelDepend.ay[i], 0.005);
    }
    EXPECT_NEAR(L.Lat.LimitSideSlip, p.Knowl.Lat.LimitSideSlip, 1e-9);
    EXPECT_NEAR(L.Long.vMax, p.Knowl.Long.vMax, 1e-9);
    driver.Inf = nullptr;

    // Written again from what was read, the knowledge is the same text key by key (what the
    // learning saw on the way is not read back, so it is left out of the comparison).
    tInfo *again = InfoNew();
    Driver_Prm_Write_Knowl(again, "Driver.Knowl.0.", &later);
    mem = InfoWriteMem(again, &len);
    const std::map<std::string, std::string> second = fileKeys(std::string(mem, len));
    free(mem);
    InfoDelete(again);
    for (const auto &[key, value] : k) {
        if (key.rfind("Info.", 0) == 0) continue;
        const auto it = second.find("Driver.Knowl.0." + key);
        ASSERT_NE(it, second.end()) << key;
        EXPECT_EQ(it->second, value) << key;
    }

    // Without a gear box the driver shifts, the per-gear engine speeds and the engine's maxima
    // are empty texts; a race adaption writes its learn rate in place of what the learning saw.
    tQORDrvParam bev = learnedManualCar();
    bev.GearBoxKind = 0;
    bev.Adapt.MaxSpeed = 1;
    bev.Adapt.RaceLearnRate = 0.75;
    resetTestRun();
    Driver_Prm_Write_Knowl(TR, "Driver.Knowl.0.", &bev);
    mem = InfoWriteMem(TR, &len);
    file = fileKeys(std::string(mem, len));
    free(mem);
    EXPECT_EQ(file.count("Driver.Knowl.0.nEngine.MaxSpeed"), 1u);
    EXPECT_EQ(file["Driver.Knowl.0.nEngine.MaxSpeed"], "");
    EXPECT_EQ(file["Driver.Knowl.0.Learn.RaceLearnRate"], "0.750");
    EXPECT_EQ(file.count("Driver.Knowl.0.Info.Engine.TrqMax"), 0u);
    keys({{"Driver.Knowl.N", "1"}, {"Driver.Knowl.0.Name", "Learned"}, {"Vehicle.KnowledgeTemplate.Name", "Learned"}});
    driver.Inf = TR;
    Lines.clear();
    later = defaults();
    EXPECT_EQ(Driver_Prm_Read(TR, &later), 0) << problems();
    EXPECT_EQ(nProblems(), 0) << problems();
    driver.Inf = nullptr;
}

// A knowledge file damaged: a speed that is no number, a key the learning always fills left
// empty, and the file cut within a key, its name, its value or a table's row. Each is refused
// (the read counts an error) with the file and the key; a cut within a key's name leaves no key
// to name, and the file's line is named instead. The file undamaged reads without a word.
TEST_F(DriverAdapterTest, DamagedKnowledgeFileIsRefusedByFileAndKey)
{
    const tQORDrvParam p = learnedManualCar();
    resetTestRun();
    Driver_Prm_Write_Knowl(TR, "Driver.Knowl.0.", &p);
    keys({{"Vehicle.KnowledgeTemplate.Name", "Learned"}, {"Driver.Knowl.N", "1"}, {"Driver.Knowl.0.Name", "Learned"}});
    InfoMoveKeyBehind(TR, "FileIdent", "Vehicle.KnowledgeTemplate.Name");
    InfoMoveKeyBehind(TR, "Vehicle.KnowledgeTemplate.Name", "Driver.Knowl.N");
    InfoMoveKeyBehind(TR, "Driver.Knowl.N", "Driver.Knowl.0.Name");
    int len = 0;
    char *mem = InfoWriteMem(TR, &len);
    const std::string whole(mem, len);
    free(mem);
    const fs::path file = fs::temp_directory_path() / ("vtx-knowl-" + std::to_string(getpid()));
    const std::string f = "', file '" + file.string() + "'";
    // the text up to and with `at` (which must be there), nothing after it
    const auto cutAfter = [&](const std::string &at) {
        const size_t i = whole.find(at);
        EXPECT_NE(i, std::string::npos) << at;
        return i == std::string::npos ? whole : whole.substr(0, i + at.size());
    };
    const auto replaced = [&](const std::string &from, const std::string &to) {
        std::string t = whole;
        const size_t i = t.find(from);
        EXPECT_NE(i, std::string::npos) << from;
        if (i != std::string::npos) t.replace(i, from.size(), to);
        return t;
    };
    const std::string K = "Driver.Knowl.0.";
    const struct {
        const char *what;
        std::string text;
        std::string says; // the one problem's beginning; "": nothing
    } cases[] = {
        {"whole", whole, ""},
        {"a speed with a letter", replaced("Long.vMax = 209.722", "Long.vMax = 8x0"),
         "E1: Value '8x0' is no number, key '" + K + "Long.vMax" + f},
        {"an empty top speed", replaced("Long.vMax = 209.722", "Long.vMax ="),
         "E1: Empty value (the learning writes one here: the knowledge is cut or damaged), key '" + K +
             "Long.vMax" + f},
        {"cut after a key's '='", cutAfter("Long.vMax ="),
         "E1: Empty value (the learning writes one here: the knowledge is cut or damaged), key '" + K +
             "Long.vMax" + f},
        {"cut after a table's name", cutAfter("Vhcl.Acc:"),
         "E1: Empty value (the learning writes one here: the knowledge is cut or damaged), key '" + K +
             "Vhcl.Acc" + f},
        {"cut within a table's row", cutAfter("\t20.00\t    4.26"),
         "E1: Wrong number of elements or syntax error in '" + K + "Vhcl.Acc" + f},
        {"cut within a key's name", cutAfter("Driver.Knowl.0.Long.vM"),
         "E1: Knowledge: Syntax error, file '" + file.string() + "': line "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
        resetTestRun();
        Lines.clear();
        const int n0 = GetInfoErrorCount(), e0 = Log_nError.load();
        iRead2(nullptr, TR, file.string().c_str(), "Knowledge");
        driver.Inf = TR;
        tQORDrvParam later = defaults();
        later.GearBoxKind = 1;
        later.nFGears = 3;
        Driver_Prm_Read(TR, &later);
        driver.Inf = nullptr;
        const bool refused = GetInfoErrorCount() != n0 || Log_nError.load() != e0;
        EXPECT_EQ(refused, !c.says.empty()) << problems();
        if (c.says.empty()) {
            EXPECT_EQ(nProblems(), 0) << problems();
        } else {
            EXPECT_TRUE(has(c.says)) << c.says << "\n" << problems();
            EXPECT_EQ(nProblems(), 1) << problems();
        }
    }
    fs::remove(file);
}

// The results' first block made the knowledge "Learned" of the test run, as a user copies it:
// every key of "DriverResult.0." under "Driver.Knowl.0.".
void resultsAsKnowledge(tInfo *results, tInfo *tr)
{
    int len = 0;
    char *mem = InfoWriteMem(results, &len);
    std::string text(mem, len);
    free(mem);
    for (size_t at; (at = text.find("DriverResult.0.")) != std::string::npos;)
        text.replace(at, 15, "Driver.Knowl.0.");
    text += "Driver.Knowl.N = 1\nDriver.Knowl.0.Name = Learned\nVehicle.KnowledgeTemplate.Name = Learned\n";
    ASSERT_GE(InfoReadMem(nullptr, tr, text.data(), (int)text.size()), 0);
}

// Vehicle limits learned to the end of the run date the knowledge. A later run that learns the
// controller dynamics alone takes that knowledge, and the date goes on into the knowledge it
// writes; a learning the library reports unfinished writes none, and a run on its knowledge
// that would learn the controller dynamics alone is refused.
TEST_F(DriverAdapterTest, VehicleLimitsLearnedToTheEndDateTheKnowledge)
{
    tQORDrvDr lib{};
    lib.LearnPhase = 999;
    tQORDrvParam p = learnedManualCar();
    p.Adapt.VehicleLimits = p.Adapt.ControllerDyn = 1;
    driver.KnowlInf = InfoNew();
    const std::time_t t0 = std::time(nullptr);
    EXPECT_EQ(Driver_Prm_Write_Knowl_Wrap(&lib, &p), 0);
    const std::string date = iGetStrOpt(driver.KnowlInf, "DriverResult.0.VehicleLimits.Date", "");
    std::tm tm{};
    const char *end = strptime(date.c_str(), "%Y-%m-%d %H:%M:%S", &tm);
    ASSERT_TRUE(end && !*end) << "'" << date << "'";
    tm.tm_isdst = -1;
    EXPECT_GE(std::mktime(&tm), t0);
    EXPECT_LE(std::mktime(&tm), std::time(nullptr));

    // the controller dynamics alone, on that knowledge
    resetTestRun();
    resultsAsKnowledge(driver.KnowlInf, TR);
    keys({{"Driver.Adapt.ControllerDyn", "1"}});
    Driver_Reset();
    driver.Inf = TR;
    Lines.clear();
    tQORDrvParam later = defaults();
    later.GearBoxKind = 1;
    EXPECT_EQ(Driver_Prm_Read(TR, &later), 0) << problems();
    EXPECT_EQ(nProblems(), 0) << problems();
    InfoDelete(driver.KnowlInf);
    driver.KnowlInf = InfoNew();
    EXPECT_EQ(Driver_Prm_Write_Knowl_Wrap(&lib, &later), 0);
    EXPECT_EQ(std::string(iGetStrOpt(driver.KnowlInf, "DriverResult.0.VehicleLimits.Date", "")), date);

    // a learning that did not get through
    Driver_Reset();
    InfoDelete(driver.KnowlInf);
    driver.KnowlInf = InfoNew();
    Driver_ErrorHandler(202, "Learn procedure not finished, knowledge not complete.");
    EXPECT_EQ(Driver_Prm_Write_Knowl_Wrap(&lib, &p), 0);
    EXPECT_FALSE(iEntryExists(driver.KnowlInf, "DriverResult.0.VehicleLimits.Date"));
    resetTestRun();
    resultsAsKnowledge(driver.KnowlInf, TR);
    keys({{"Driver.Adapt.ControllerDyn", "1"}});
    driver.Inf = TR;
    Lines.clear();
    later = defaults();
    Driver_Prm_Read(TR, &later);
    EXPECT_EQ(count("E1: QORDriver: Adaption of 'Controller dynamics' needs previous Adaption of "
                    "'Vehicle limits' (Knowledge 'Learned'), key 'Driver.Knowl.0.VehicleLimits.Date', "
                    "file '(memory block)'"),
              1)
        << problems();
    driver.Inf = nullptr;
}

// What the driver learned goes into the results file when it is deleted: written under a
// temporary name in the same folder, then moved; the file begins with its ident. A write that
// fails keeps the old file.
TEST_F(DriverAdapterTest, ResultsFileThroughATemporaryFile)
{
    const fs::path fn = dir / "SimOutput/Driver/Knowledge.basic";
    const auto learn = [&](int times) {
        driver.KnowlFName = strdup(fn.c_str());
        driver.KnowlInf = InfoNew();
        tQORDrvParam p = defaults();
        p.nFGears = 2;
        p.Knowl.Lat.tPreview = 0.85;
        for (int i = 0; i < times; i++) EXPECT_EQ(Driver_Prm_Write_Knowl_Wrap(nullptr, &p), 0);
    };
    keys({{"Vehicle", "Examples/DemoCar"}});
    learn(2);
    EXPECT_EQ(driver.nKnowlWrite, 2);
    Driver_Delete();
    ASSERT_TRUE(fs::exists(fn)) << problems();
    EXPECT_FALSE(fs::exists(fn.string() + ".tmp"));
    const std::string text = slurp(fn);
    std::istringstream lines(text);
    std::string first;
    while (std::getline(lines, first) && first.rfind("#", 0) == 0) {} // the format line
    if (!first.empty() && first.back() == '\r') first.pop_back();
    EXPECT_EQ(first, "FileIdent = Vantorix-Driver 13") << text;
    EXPECT_EQ(text.find("FileIdent"), text.rfind("FileIdent"));
    EXPECT_NE(text.find("DriverResult.Vehicle = Examples/DemoCar"), std::string::npos) << text;
    EXPECT_NE(text.find("DriverResult.nResult = 2"), std::string::npos) << text;
    EXPECT_NE(text.find("DriverResult.1.Lat.tPreview = 0.850"), std::string::npos) << text;
    EXPECT_NE(text.find("DriverResult.0.Learn.PhaseTxt = Inactive"), std::string::npos) << text;

    // the temporary name taken by a folder: the write fails, the old file stays as it was
    fs::create_directory(fn.string() + ".tmp");
    Lines.clear();
    learn(1);
    Driver_Delete();
    EXPECT_EQ(count("E1: Can't write driver results '" + fn.string() + ".tmp'"), 1) << problems();
    EXPECT_EQ(slurp(fn), text);
}

// One cycle's copies: the maneuver layer's actuators and the vehicle state go in, the step's
// request becomes the reaction-control block and reaches the library in the same (first) cycle;
// the six-axle truck's rear inputs are the means over its driven rear axles.
TEST_F(DriverAdapterTest, CycleCopiesInAndRequests)
{
    straightRoute();
    keys({{"Vehicle.DriverTemplate.FName", "TestRun"}});
    ASSERT_EQ(newDriver(), 0) << problems();
    tQORDrvDr *d = driver.Drv;
    DrivMan.Gas = 0.3, DrivMan.Brake = 0.1, DrivMan.Clutch = 0.2, DrivMan.GearNo = 2;
    Vehicle.PoI.t[0] = 42, Vehicle.PoI.t[1] = -1.5;
    Vehicle.PoI.v[0] = 12;
    Vehicle.Yaw = 0.01;
    Vehicle_nAxle = 4; // six axles
    const int rear[][2] = {{4, 5}, {6, 7}, {8, 9}, {10, 11}}; // RL/RR, RL2/RR2, RL3/RR3, RL4/RR4
    for (int a = 0; a < 4; a++)
        for (int side = 0; side < 2; side++) {
            tVehicleWheel &w = Vehicle.WheelRec[rear[a][side]];
            w.SideSlip = 0.01 * (a + 1) * (side ? -1 : 1);
            w.Fz = 10000, w.FzTwin = 2000;
            w.Trq_Drive = a == 1 ? 0 : 100; // RL2/RR2 not driven
        }
    SimCore.Time = driver.tStart + 0.001;
    tDMLongStep s{};
    s.Kind = DMLong_Stop;
    s.Stop.a = 3;
    s.Stop.s = 50;
    s.Dist = 12;
    EXPECT_EQ(Driver_Calc(&s, 0.001), 0) << problems();
    EXPECT_EQ(driver.ReCon.DriveMode, 2u);
    EXPECT_DOUBLE_EQ(driver.ReCon.StopDist, 38);
    EXPECT_DOUBLE_EQ(DrivMan.StopDist, 38);
    EXPECT_EQ(d->DriveMode, 2) << "the first cycle hands this cycle's request";
    EXPECT_DOUBLE_EQ(d->StopDist, 38);
    EXPECT_DOUBLE_EQ(d->Decel, 3);
    EXPECT_DOUBLE_EQ(d->x, 42);
    EXPECT_DOUBLE_EQ(d->vx, 12);
    EXPECT_DOUBLE_EQ(d->yaw, 0.01);
    EXPECT_DOUBLE_EQ(d->t, 0.001);
    EXPECT_DOUBLE_EQ(d->GasIn, 0.3);
    EXPECT_DOUBLE_EQ(d->ClutchIn, 0.2);
    EXPECT_DOUBLE_EQ(d->GearNoIn, 2);
    // driven rear axles RL, RL3, RL4: mean of 0.01, 0.03, 0.04; loads of all four summed
    EXPECT_NEAR(d->Alpha[2], (0.01 + 0.03 + 0.04) / 3, 1e-15);
    EXPECT_NEAR(d->Alpha[3], -(0.01 + 0.03 + 0.04) / 3, 1e-15);
    EXPECT_DOUBLE_EQ(d->FzC[2], 4 * 12000);

    // later cycles hand the previous cycle's request: a Driver step at 70 km/h
    s = tDMLongStep{};
    s.Kind = DMLong_Driver;
    s.Driver.v = 70, s.Driver.vGiven = 1;
    SimCore.Time += 0.001;
    EXPECT_EQ(Driver_Calc(&s, 0.001), 0) << problems();
    EXPECT_EQ(driver.ReCon.DriveMode, 1u);
    EXPECT_DOUBLE_EQ(driver.ReCon.Speed, 70);
    EXPECT_EQ(d->DriveMode, 2);
    SimCore.Time += 0.001;
    EXPECT_EQ(Driver_Calc(&s, 0.001), 0) << problems();
    EXPECT_EQ(d->DriveMode, 1);
    EXPECT_DOUBLE_EQ(d->Speed, 70 / 3.6);
    Vehicle_nAxle = 0;

    // an error of the library (here a time step far beyond its limit) fails the cycle
    SimCore.Time += 1;
    Lines.clear();
    EXPECT_EQ(Driver_Calc(&s, 0.001), -1);
    EXPECT_TRUE(has("E0: QORDriver: ")) << problems();
}

// The core's start cycles do not move the time: the first cycle is the accepted step at the
// driver's start, the ones at the same time repeat it (not accepted) and leave the driver
// running; the first cycle with a later time is accepted again. Handed over as accepted, the
// second cycle at the same time stopped the driver for good (its accepted time must grow).
TEST_F(DriverAdapterTest, StartCyclesAtOneTimeRepeatTheStep)
{
    straightRoute();
    keys({{"Vehicle.DriverTemplate.FName", "TestRun"}});
    ASSERT_EQ(newDriver(), 0) << problems();
    tQORDrvDr *d = driver.Drv;
    tDMLongStep s{};
    s.Kind = DMLong_Driver;
    s.Driver.v = 30, s.Driver.vGiven = 1;
    Vehicle.PoI.t[0] = 10, Vehicle.PoI.t[1] = -1.75;
    Lines.clear();
    struct tCycle {
        double dt;    // time moved since the cycle before [s]
        int accepted; // as handed to the library
    } cycles[] = {{0, 1}, {0, 0}, {0, 0}, {0.001, 1}, {0, 0}, {0.001, 1}, {0.001, 1}};
    SimCore.Time = driver.tStart;
    for (const tCycle &c : cycles) {
        SimCore.Time += c.dt;
        EXPECT_EQ(Driver_Calc(&s, 0.001), 0) << SimCore.Time << "\n" << problems();
        EXPECT_EQ(d->accepted, c.accepted) << SimCore.Time;
    }
    EXPECT_EQ(qorDrv(d)->Stop, 0) << "the driver goes on";
    EXPECT_EQ(nProblems(), 0) << problems();
    EXPECT_NEAR(qorDrv(d)->tLastEval, 0.003, 1e-12);
}

// The cycle allocates nothing, neither from the heap nor from the library's accounted memory.
TEST_F(DriverAdapterTest, CycleAllocatesNothing)
{
    straightRoute();
    keys({{"Vehicle.DriverTemplate.FName", "TestRun"}});
    ASSERT_EQ(newDriver(), 0) << problems();
    tDMLongStep s{};
    s.Kind = DMLong_Driver;
    s.Driver.v = 60, s.Driver.vGiven = 1;
    Vehicle.PoI.t[0] = 10, Vehicle.PoI.t[1] = -1.75, Vehicle.PoI.v[0] = 60 / 3.6;
    const int mem = QORDrv_GetMemoryInUse();
    TestAllocs = 0;
    TestCountAllocs = true;
    int failed = 0;
    for (int k = 0; k < 200; k++) {
        SimCore.Time += 0.001;
        Vehicle.PoI.t[0] += 60 / 3.6 * 0.001;
        failed += Driver_Calc(&s, 0.001) != 0;
    }
    TestCountAllocs = false;
    EXPECT_EQ(failed, 0) << problems();
    if (testAllocCountingWorks()) {
        EXPECT_EQ(TestAllocs.load(), 0);
    }
    EXPECT_EQ(QORDrv_GetMemoryInUse(), mem);
}

// The step kinds' requests: drive mode and speed.
TEST_F(DriverAdapterTest, RequestsByStepKind)
{
    straightRoute();
    keys({{"Vehicle.DriverTemplate.FName", "TestRun"}, {"Driver.Vel.CruisingSpeed", "90"}});
    ASSERT_EQ(newDriver(), 0) << problems();
    struct tCase {
        int kind;
        double v;      // step speed value
        int vGiven;
        unsigned mode;
        double speed;  // km/h
    } cases[] = {{DMLong_Driver, 50, 1, 1, 50},   {DMLong_Driver, 0, 0, 1, 90},
                 {DMLong_Backward, 8, 0, 3, 8},  {DMLong_VelExtInput, 0, 0, 0, 0},
                 {DMLong_Default, 20, 0, 1, 72}, {DMLong_Tracking, 0, 0, 0, 0}};
    for (const tCase &c : cases) {
        tDMLongStep s{};
        s.Kind = c.kind;
        s.Driver.v = c.v, s.Driver.vGiven = (unsigned char)c.vGiven;
        s.Backward.v = c.v, s.Backward.a = 1.5;
        s.DefCtrl.vTrgt = c.v;
        Driver_Calc(&s, 0.001);
        EXPECT_EQ(driver.ReCon.DriveMode, c.mode) << c.kind;
        EXPECT_NEAR(driver.ReCon.Speed, c.speed, 1e-12) << c.kind;
        EXPECT_DOUBLE_EQ(driver.ReCon.ADAS_LD_Coef, -99);
    }
}

// The library's messages by id, with and without the driver's debug switch.
TEST_F(DriverAdapterTest, LibraryMessagesById)
{
    struct tCase {
        int debug, id;
        const char *line; // nullptr: nothing logged
    } cases[] = {{0, 250, "W0: QORDriver: lane lost (id=250)"},
                 {1, 250, "W0: lane lost (id=250)"},
                 {0, 310, "E0: QORDriver: lane lost (id=310)"},
                 {1, 310, "E0: QORDriver: lane lost (id=310)"},
                 {0, 150, nullptr},
                 {1, 150, "I: \tQORDriver: lane lost (id=150)"},
                 {0, 201, nullptr},
                 {1, 0, nullptr}};
    for (const tCase &c : cases) {
        driver.Debug = c.debug;
        Lines.clear();
        Driver_ErrorHandler(c.id, "%s\r\n\n", "lane lost");
        if (c.line) {
            EXPECT_EQ(count(c.line), 1) << c.id << " " << c.debug << "\n" << Lines.size();
        } else {
            EXPECT_TRUE(Lines.empty()) << c.id << " " << c.debug;
        }
    }
    driver.Debug = 0;
}

// Lite tasks of the speed steps: none without a driver; a rate transition ramps the target
// acceleration from the present one to the rate; a speed-holding step hands a velocity function
// that follows the maneuver layer's target; the next driver-model step takes the profile back.
TEST_F(DriverAdapterTest, LiteTasksOfTheSpeedSteps)
{
    tDMLongStep s{};
    s.Kind = DMLong_Default;
    EXPECT_EQ(Driver_LiteLong_CalcStart(&s, 0.001), -1) << "no driver";
    tDMLatStep lat{};
    lat.Kind = DMLat_LaneOffset;
    EXPECT_EQ(Driver_LiteLat_CalcStart(&lat, 0.001), -1);

    straightRoute();
    keys({{"Vehicle.DriverTemplate.FName", "TestRun"}});
    ASSERT_EQ(newDriver(), 0) << problems();
    tQORDrv *q = qorDrv(driver.Drv);
    // the route is imported; its course and speed planning at the start comes with the driver's
    // control, so the road is marked as planned here for the return to the profile
    ASSERT_GE(q->Road->State, 1);
    const int savedState = q->Road->State;
    q->Road->State = 3;

    // VelTransition "60 rate 2" from 100 km/h: a ramp down to -2 m/s^2, at least 0.5 s long.
    // The layer signs the rate from the step's start speed; the ramp takes it so, also where the
    // vehicle's speed is not there yet (the first cycle of a run)
    Vehicle.v = 0;
    drivMan.axTrgt = 0;
    s = tDMLongStep{};
    s.Kind = DMLong_VelTransition;
    s.VelTrans.RateMode = 1, s.VelTrans.v = 60 / 3.6, s.VelTrans.Rate = -2;
    s.TimeLimit = DM_NoLimit;
    EXPECT_EQ(Driver_LiteLong_CalcStart(&s, 0.001), 0) << problems();
    EXPECT_EQ(driver.Drv->passive_long, 0);
    EXPECT_EQ(driver.Drv->Drvlite_long, 1);
    EXPECT_EQ(q->Lite.LongMode, 1);
    const double t0 = q->Lite.RampLong[0];
    EXPECT_DOUBLE_EQ(q->Lite.RampLong[2], t0 + 0.5);
    EXPECT_NEAR(QORDrv_CalcAccLite(q->Lite.RampLong, t0 + 0.25), -1, 1e-12);
    EXPECT_DOUBLE_EQ(QORDrv_CalcAccLite(q->Lite.RampLong, t0 + 1), -2);

    // a speed-holding step: the function gives the layer's target as it moves
    s = tDMLongStep{};
    s.Kind = DMLong_Default;
    s.StartDist = 250;
    EXPECT_EQ(Driver_LiteLong_CalcStart(&s, 0.001), 0) << problems();
    EXPECT_EQ(q->Lite.LongMode, 3);
    ASSERT_NE(q->Lite.VelFcn, nullptr);
    tQORDrvVelFcnRec r{};
    for (double v : {20.0, 22.5}) {
        drivMan.vTrgt = v;
        EXPECT_EQ(q->Lite.VelFcn(q->Lite.VelObj, &r), 0);
        EXPECT_DOUBLE_EQ(r.v, v);
    }
    drivMan.vTrgt = 0;

    // the driver-model step takes the speed profile back, its assignment anew at once
    q->Long.tPreviewDDC = 99;
    Driver_Long_CalcStart(1);
    EXPECT_EQ(driver.Drv->Drvlite_long, 0);
    EXPECT_EQ(q->Lite.LongMode, 0);
    EXPECT_DOUBLE_EQ(q->Long.tPreviewDDC, q->Long.tPreviewAcc);

    // lateral: back to the course at the layer's lateral offset target
    drivMan.LatOffTrgt = 0.5;
    EXPECT_EQ(Driver_LiteLat_CalcStart(&lat, 0.001), 0) << problems();
    EXPECT_EQ(driver.Drv->Drvlite_lat, 1);
    EXPECT_DOUBLE_EQ(driver.Drv->yOffset, 0.5);
    EXPECT_EQ(Driver_Lat_CalcStart(), 0);
    EXPECT_EQ(driver.Drv->Drvlite_lat, 0);
    drivMan.LatOffTrgt = 0;

    // a step kind without a lite task is refused
    s = tDMLongStep{};
    s.Kind = DMLong_Manual;
    Lines.clear();
    EXPECT_EQ(Driver_LiteLong_CalcStart(&s, 0.001), -1);
    EXPECT_EQ(count("E0: QORDriver: undefined ControlMode (=-1, allowed: 1,2,3). (id=400)"), 1) << problems();
    q->Road->State = savedState;
}

// The lateral offset the driver steers to, through the maneuver layer, on a straight of one
// lane of 3.5 m on the left and lanes of 3.5 and 3.25 m on the right, the route on the inner
// right lane (its path 1.75 m right of the reference line) and the vehicle standing on it. A
// LaneChange moves the offset along its shape over the step's time to the centre of the lane
// it names plus its offset, both measured from the route's path, by hand: one lane right
// -(3.5 + 3.25 / 2) + 1.75, one lane left 1.75 + 1.75 (+ 0.3); a lane beyond the road's
// edge is refused with a warning and the offset keeps to the vehicle's own lane. A following
// Driver step takes the offset from there to its own linearly over its time. Before, the
// LaneChange's offset never left 0.
TEST_F(DriverAdapterTest, LaneChangeMovesTheOffsetToTheLaneCentre)
{
    const int link = road.straight(0, 0, 0, 0, 1000, {3.5}, {3.5, 3.25});
    const int route = road.route(link, 1);
    ASSERT_EQ(road.finish(), 0);
    Env.Road = road.road;
    DrivMan.Route.ObjId = route;
    DrivMan.Start.Pos[0] = 10, DrivMan.Start.Pos[1] = -1.75;
    DrivMan.Start.sRoute = 10;
    const double pi = std::acos(-1.0);
    const auto sine = [pi](double a, double T, double t) {
        return a * (1 - std::cos(pi * std::min(t, T) / T)) / 2;
    };
    const auto linear = [](double a, double T, double t) { return a * std::min(t, T) / T; };
    struct tCase {
        const char *dyn, *then; // the LaneChange and the step after it (nullptr none)
        double T;               // their time limits [s]
        double target;          // of the LaneChange [m]
        bool sinusoidal, refused;
        double thenTarget;      // of the step after it
    } cases[] = {
        {"LaneChange -1 0 0 sinusoidal", "Driver -1", 4, -(3.5 + 1.625) + 1.75, true, false, -1},
        {"LaneChange 1 0 0.3 linear", nullptr, 2, 1.75 + 0.3 + 1.75, false, false, 0},
        // the lane a whole number as every reader takes one (it was refused as no number)
        {"LaneChange 1.0 0 0.3 linear", nullptr, 2, 1.75 + 0.3 + 1.75, false, false, 0},
        {"LaneChange -2 0 0 linear", nullptr, 2, 0, false, true, 0},
    };
    for (const tCase &c : cases) {
        SCOPED_TRACE(c.dyn);
        resetTestRun();
        oneManeuver("Manual", c.dyn);
        const std::string T = std::to_string(c.T);
        keys({{"Vehicle.DriverTemplate.FName", "TestRun"},
              {"DrivMan.Man.Start.OperatorActive", "0"},
              {"DrivMan.Man.0.LatStep.0.TimeLimit", T.c_str()}});
        if (c.then)
            keys({{"DrivMan.Man.0.nLatSteps", "2"},
                  {"DrivMan.Man.0.LatStep.1.Dyn", c.then},
                  {"DrivMan.Man.0.LatStep.1.TimeLimit", T.c_str()}});
        Env.StartRouteObjId = route;
        Env.StartRouteLength = 1000;
        Env.StartPos_s = 10;
        Env.StartPos_t = 0;
        Vehicle.PoI.t[0] = 10, Vehicle.PoI.t[1] = -1.75, Vehicle.PoI.t[2] = 0;
        Vehicle.Distance = 0;
        Vehicle.Cfg.SkinLeft = 0.9, Vehicle.Cfg.SkinRight = -0.9;
        Lines.clear();
        ASSERT_EQ(start(), 0) << problems();
        begin();
        const tDMLatStep &lc = drivMan.Man[0].Lat[0];
        double worst = 0;
        bool second = false;
        // the steps once through (a list that ends starts again, from the start position)
        double start2 = NAN;
        for (int k = 0; k < int((c.then ? 2 : 1) * c.T / 0.001) - 5; k++) {
            ASSERT_EQ(cycle(), 0) << k << "\n" << problems();
            if (drivMan.Lat.Step == 0 && drivMan.Lat.Man == 0 && !second) {
                const double want = c.sinusoidal ? sine(c.target, c.T, lc.Time)
                                                 : linear(c.target, c.T, lc.Time);
                worst = std::max(worst, std::fabs(DrivMan.LaneOffset - want));
            } else if (c.then && drivMan.Lat.Step == 1) {
                // from where the LaneChange ended, 1.5 cycles short of its time
                if (!second) start2 = drivMan.LatOffStart;
                second = true;
                const tDMLatStep &next = drivMan.Man[0].Lat[1];
                const double want = start2 + linear(c.thenTarget - start2, c.T, next.Time);
                worst = std::max(worst, std::fabs(DrivMan.LaneOffset - want));
            }
        }
        EXPECT_LT(worst, 1e-9) << "along the shape";
        EXPECT_DOUBLE_EQ(drivMan.LatOffTrgt, c.then ? c.thenTarget : c.target);
        if (c.then) {
            EXPECT_TRUE(second);
            EXPECT_NEAR(start2, c.target, 1e-6);
            EXPECT_NEAR(DrivMan.LaneOffset, c.thenTarget, 0.01);
        } else {
            EXPECT_NEAR(DrivMan.LaneOffset, c.target, 0.02); // 6 cycles short of its end
        }
        EXPECT_EQ(count("W2: LaneChange in maneuver 0, lat. step 0 ignored (rv=3)"), c.refused ? 1 : 0)
            << problems();
        DrivMan_Delete();
    }
}

// Through the maneuver layer: a Driver step on the ego route builds the driver, whose consider
// flags make the stop and speed marker handles; its demands stay passive through the start
// phase while the operator works; without a route the driver is said to be disabled.
TEST_F(DriverAdapterTest, DriverStepsOnAndOffTheRoute)
{
    const int route = straightRoute();
    for (const char *stopKey : {"1", "0"}) {
        resetTestRun();
        oneManeuver("Driver 60", "Driver");
        keys({{"Vehicle.DriverTemplate.FName", "TestRun"}, {"Driver.Consider.StopMarker", stopKey}});
        Env.StartRouteObjId = route;
        Env.StartRouteLength = 1000;
        Env.StartPos_s = 10;
        Lines.clear();
        ASSERT_EQ(start(), 0) << problems();
        ASSERT_NE(driver.Drv, nullptr) << problems();
        EXPECT_EQ(DrivMan.DriverActive, 1);
        EXPECT_EQ(drivMan.ConsiderFlags, stopKey[0] == '1' ? 7 : 3);
        // the cycle hands the library's pedals and steering on under these
        EXPECT_EQ(drivMan.DrvLongFull, 1);
        EXPECT_EQ(drivMan.DrvLat, 1);
        begin(); // the operator's start phase
        EXPECT_EQ(Driver_GetPassiveLonFlag(), 1);
        EXPECT_EQ(Driver_GetPassiveLatFlag(), 1);
        DrivMan_Delete();
        EXPECT_EQ(driver.Drv, nullptr);
        EXPECT_EQ(drivMan.ConsiderFlags, 0);
    }
    resetTestRun();
    oneManeuver("Driver 60", "Driver");
    Env.StartRouteObjId = -1;
    Env.Road = nullptr;
    Lines.clear();
    ASSERT_EQ(start(), 0) << problems();
    EXPECT_EQ(count("I: Maneuver using QORDriver disabled (works only on route)"), 1) << Lines.size();
    EXPECT_EQ(driver.Drv, nullptr);
    EXPECT_EQ(DrivMan.DriverActive, 0);
    EXPECT_EQ(drivMan.DrvLongFull + drivMan.DrvLat, 0);
    DrivMan_Delete();
}

// The traffic keys of the driver's configuration stay in force once a Driver step runs: the
// maneuver layer's traffic hints start at them, so the cycle, which hands a differing hint on,
// leaves the library's consider and overtake inputs as configured; a hint written later (here
// through its quantity) still switches them.
TEST_F(DriverAdapterTest, TrafficKeysSurviveTheFirstCycles)
{
    const int route = straightRoute();
    const struct {
        const char *consider, *overtake;
        int c, o;
    } cases[] = {{"1", "0", 1, 0}, {"1", "1", 1, 1}, {"0", "1", 0, 1}, {nullptr, nullptr, 0, 0}};
    for (const auto &k : cases) {
        resetTestRun();
        oneManeuver("Driver 60", "Driver");
        keys({{"Vehicle.DriverTemplate.FName", "TestRun"}});
        if (k.consider) keys({{"Driver.Consider.Traffic", k.consider}, {"Driver.Traffic.Overtake", k.overtake}});
        Env.StartRouteObjId = route;
        Env.StartRouteLength = 1000;
        Env.StartPos_s = 10;
        ASSERT_EQ(start(), 0) << problems();
        ASSERT_NE(driver.Drv, nullptr) << problems();
        EXPECT_EQ(drivMan.TrfConsider, k.c);
        EXPECT_EQ(drivMan.TrfOvertake, k.o);
        begin();
        for (int i = 0; i < 20; i++) ASSERT_EQ(cycle(), 0) << problems();
        EXPECT_EQ(driver.Vision.Trf_Consider, k.c) << (k.consider ? k.consider : "-");
        EXPECT_EQ(driver.Vision.Trf_Overtake, k.o) << (k.overtake ? k.overtake : "-");
        EXPECT_EQ(driver.Drv->Trf_Consider, k.c);
        EXPECT_EQ(driver.Drv->Trf_Overtake, k.o);
        drivMan.TrfOvertake = 1 - k.o; // as "DM.Trf_Overtake_trg" written by the user
        ASSERT_EQ(cycle(), 0) << problems();
        EXPECT_EQ(driver.Drv->Trf_Overtake, 1 - k.o);
        DrivMan_Delete();
    }
}

// Each maneuver step that hands driving to the driver model reaches the library through the
// adapter: after the start phase and a few cycles the library object holds the step's request
// (drive mode, speed in m/s, deceleration and stop distance), the side the step serves is no
// longer passive, the light tasks of the speed and lane steps are running, and the driver's
// pedals and steering are what the maneuver layer hands on.
TEST_F(DriverAdapterTest, StepsHandTheirDemandsToTheLibrary)
{
    const int route = straightRoute();
    struct tCase {
        const char *longDyn, *latDyn;
        int mode;       // the library's drive mode
        double speed;   // the library's target speed [m/s]
        int liteLong, liteLat;
    } cases[] = {
        {"Driver 60", "Driver", 1, 60 / 3.6, 0, 0},
        {"Driver", "Driver", 1, 90 / 3.6, 0, 0}, // the cruising speed of the parameters
        {"Stop 3 50", "Driver", 2, 0, 0, 0},
        {"Backward 1.5 8", "Driver", 3, 8 / 3.6, 0, 0},
        {"VelTransition 30 rate 2", "Driver", 1, 30 / 3.6, 1, 0},
        {"Driver 50", "LaneChange 1 0 0 linear", 1, 50 / 3.6, 0, 1},
    };
    for (const tCase &c : cases) {
        SCOPED_TRACE(std::string(c.longDyn) + " / " + c.latDyn);
        resetTestRun();
        oneManeuver(c.longDyn, c.latDyn);
        keys({{"Vehicle.DriverTemplate.FName", "TestRun"},
              {"Driver.Vel.CruisingSpeed", "90"},
              {"DrivMan.Man.Start.OperatorActive", "0"}});
        Env.StartRouteObjId = route;
        Env.StartRouteLength = 1000;
        Env.StartPos_s = 10;
        Vehicle.PoI.t[0] = 10, Vehicle.PoI.t[1] = -1.75;
        Vehicle.Distance = 0;
        Lines.clear();
        ASSERT_EQ(start(), 0) << problems();
        ASSERT_NE(driver.Drv, nullptr) << problems();
        tQORDrvDr *d = driver.Drv;
        tQORDrv *q = qorDrv(d);
        q->Road->State = 3; // planned: the light tasks may hand back to the profile
        begin();
        for (int k = 0; k < 5; k++) ASSERT_EQ(cycle(), 0) << k << "\n" << problems();
        EXPECT_EQ(d->DriveMode, c.mode);
        EXPECT_NEAR(d->Speed, c.speed, 1e-9);
        EXPECT_EQ(d->passive_long, 0);
        EXPECT_EQ(d->passive_lat, 0);
        EXPECT_EQ(d->Drvlite_long, c.liteLong);
        EXPECT_EQ(d->Drvlite_lat, c.liteLat);
        if (c.mode == 2) {
            EXPECT_DOUBLE_EQ(d->Decel, 3);
            EXPECT_NEAR(d->StopDist, 50, 1e-9) << "nothing driven yet";
        }
        if (c.mode == 3) {
            EXPECT_DOUBLE_EQ(d->Accel, 1.5);
        }
        if (c.liteLong) {
            EXPECT_EQ(q->Lite.LongMode, 1) << "a ramp at the rate";
        }
        if (c.liteLat) {
            // every cycle the driver steers to the layer's current offset (on its way to the
            // target along the step's transition)
            EXPECT_DOUBLE_EQ(d->yOffset, DrivMan.LaneOffset);
        }
        // what the driver demands is what the layer hands on
        EXPECT_DOUBLE_EQ(DrivMan.Gas, std::clamp(driver.Gas, 0.0, 1.0));
        EXPECT_DOUBLE_EQ(DrivMan.Brake, std::clamp(driver.Brake, 0.0, 1.0));
        EXPECT_DOUBLE_EQ(DrivMan.Steer.Ang, driver.Steer.Ang);
        EXPECT_EQ(nProblems(), 0) << problems();
        DrivMan_Delete();
        EXPECT_EQ(driver.Drv, nullptr);
    }
}

// While the vehicle operator works the layer holds the driver passive on both sides and lets
// go once it has finished; a flag the driver had raised itself (a Manual step keeps the
// longitudinal side passive) is not cleared by the release, and the longitudinal side stays
// passive while the vehicle is not in its driving state.
TEST_F(DriverAdapterTest, PassiveWhileTheOperatorWorks)
{
    const int route = straightRoute();
    resetTestRun();
    oneManeuver("Driver 60", "Driver");
    keys({{"Vehicle.DriverTemplate.FName", "TestRun"}});
    Env.StartRouteObjId = route;
    Env.StartRouteLength = 1000;
    Env.StartPos_s = 10;
    ASSERT_EQ(start(), 0) << problems();
    begin();
    DrivMan.OperatorActive = 1;
    Vehicle.OperationState = 1; // the operator has to start the car
    cycle();
    EXPECT_EQ(Driver_GetPassiveLonFlag(), 1);
    EXPECT_EQ(Driver_GetPassiveLatFlag(), 1);
    DrivMan.OperatorActive = 0; // done with it
    cycle();
    EXPECT_EQ(Driver_GetPassiveLonFlag(), 1) << "not in the driving state yet";
    EXPECT_EQ(Driver_GetPassiveLatFlag(), 0);
    Vehicle.OperationState = 4;
    cycle();
    EXPECT_EQ(Driver_GetPassiveLonFlag(), 0);
    // the driver's own flag survives the layer's hold and release
    Driver_SetPassiveLonFlag();
    Vehicle.OperationState = 1;
    cycle();
    Vehicle.OperationState = 4;
    cycle();
    EXPECT_EQ(Driver_GetPassiveLonFlag(), 1);
    DrivMan_Delete();
}

// The start phase runs its cycles while the simulation time stands; the library refuses a
// second evaluation at one time as an error and stops driving for the run, so the adapter
// evaluates it only once the time has moved on.
TEST_F(DriverAdapterTest, NoEvaluationWhileTheTimeStands)
{
    straightRoute();
    keys({{"Vehicle.DriverTemplate.FName", "TestRun"}});
    ASSERT_EQ(newDriver(), 0) << problems();
    tDMLongStep s{};
    s.Kind = DMLong_Driver;
    s.Driver.v = 40, s.Driver.vGiven = 1;
    Vehicle.PoI.t[0] = 10, Vehicle.PoI.t[1] = -1.75;
    Lines.clear();
    for (int k = 0; k < 3; k++) EXPECT_EQ(Driver_Calc(&s, 0.001), 0) << k;
    EXPECT_EQ(driver.Drv->DriveMode, 1) << "the requests go in all the same";
    for (int k = 0; k < 3; k++) {
        SimCore.Time += 0.001;
        EXPECT_EQ(Driver_Calc(&s, 0.001), 0) << k;
    }
    EXPECT_EQ(driver.Drv->ErrInd, 0);
    EXPECT_EQ(nProblems(), 0) << problems();
}

// The adapter's quantities exist from program start; those inside the library object point at
// dummies without a driver, at the object while one exists, and back at the dummies once it is
// deleted; the rider's lean only for motorcycles; the configuration export names the library.
TEST_F(DriverAdapterTest, QuantitiesFollowTheLibraryObject)
{
    SimCore.VhclClass = VhclClass_Car;
    Driver_DeclQuants();
    for (const char *n : {"Driver.Gas", "Driver.Steer.Ang", "Driver.ReCon.DriveMode",
                          "Driver.ReCon.Speed", "Driver.ReCon.Trf_FOL.dDist",
                          "Driver.ReCon.Trf_ONC.Targ_Dtct", "Driver.Lat.dy", "Driver.WaitFlag"})
        EXPECT_NE(DDictGetEntry(n), nullptr) << n;
    EXPECT_EQ(DDictGetEntry("Driver.Rider.RollAng"), nullptr) << "a car has no rider";
    EXPECT_EQ(DDictGetEntry("Driver.Gas")->Var, &driver.Gas);
    EXPECT_STREQ(DDictGetEntry("Driver.ReCon.Speed")->Unit, "km/h");
    void *dummyInt = DDictGetEntry("Driver.WaitFlag")->Var;
    void *dummyDbl = DDictGetEntry("Driver.Lat.dy")->Var;

    straightRoute();
    keys({{"Vehicle.DriverTemplate.FName", "TestRun"}, {"Driver.Debug", "1"}});
    ASSERT_EQ(newDriver(), 0) << problems();
    tQORDrvDr *d = driver.Drv;
    EXPECT_EQ(DDictGetEntry("Driver.WaitFlag")->Var, &d->WaitFlag);
    EXPECT_EQ(DDictGetEntry("Driver.Long.passive")->Var, &d->passive_long);
    EXPECT_EQ(DDictGetEntry("Driver.Lat.dy")->Var, QORDrv_GetValsAdr(d, 1));
    EXPECT_EQ(DDictGetEntry("Driver.Trgt.y")->Var, QORDrv_GetValsAdr(d, 226)) << "debug values";
    Driver_Delete();
    EXPECT_EQ(DDictGetEntry("Driver.WaitFlag")->Var, dummyInt);
    EXPECT_EQ(DDictGetEntry("Driver.Lat.dy")->Var, dummyDbl);
    EXPECT_EQ(DDictGetEntry("Driver.Trgt.y")->Var, dummyDbl) << "nothing points into the freed object";

    SimCore.VhclClass = VhclClass_MCycle;
    Driver_DeclQuants();
    EXPECT_NE(DDictGetEntry("Driver.Rider.RollAng"), nullptr);
    SimCore.VhclClass = VhclClass_Car;

    tInfo *cfg = InfoNew();
    tInfo *savedCfg = SimCore.ConfigInf;
    SimCore.ConfigInf = cfg;
    Driver_ExportConfig();
    SimCore.ConfigInf = savedCfg;
    EXPECT_STREQ(iGetStrOpt(cfg, "Driver.Version", ""), QORDrv_LibVersion);
    EXPECT_EQ(iGetIntOpt(cfg, "Driver.ParamId", 0), 12000000);
    EXPECT_EQ(iGetIntOpt(cfg, "Driver.ErrorId", 0), 8000000);
    EXPECT_EQ(iGetIntOpt(cfg, "Driver.LearnPhaseId", 0), 8100000);
    for (const char *k : {"Driver.Info", "Driver.CompileTime", "Driver.CompileBy",
                          "Driver.CompileSystem", "Driver.CompileFlags", "Driver.BuiltVersion"})
        EXPECT_TRUE(iEntryHasValue(cfg, k)) << k;
    InfoDelete(cfg);
}

// The course/speed file of a model check: written only when the check asks for it, under a
// temporary name first and then in place (no temporary file left), one row per course point in
// the asked range; on the straight road the road coordinate of a point is its x, the lateral
// acceleration is the planned speed squared times the curvature and the travel
// time grows by the distance over the planned speed; the road columns are those of the route's
// lane. A range behind the route end fails.
TEST_F(DriverAdapterTest, CourseFileOfAModelCheck)
{
    straightRoute();
    keys({{"Vehicle.DriverTemplate.FName", "TestRun"}});
    ASSERT_EQ(newDriver(), 0) << problems();
    tQORDrvParam prm{};
    QORDrv_ParamGet(driver.Drv, &prm, 1, 1);
    const fs::path mcDir = dir / "ModelCheck";
    const fs::path erg = mcDir / "Driver_sdcv.erg";
    const auto saved = std::make_tuple(AppStartInfo.ModelCheck, SimCore.ModelCheckInf,
                                       SimCore.ModelCheckDir);
    tInfo *mc = InfoNew();
    std::string mcDirStr = mcDir.string();
    SimCore.ModelCheckInf = mc;
    SimCore.ModelCheckDir = mcDirStr.data();

    AppStartInfo.ModelCheck = 0;
    InfoSetStr(mc, "Driver.DoIt", "1");
    EXPECT_EQ(Driver_SDCV_Write(driver.Drv, &prm), 0);
    EXPECT_FALSE(fs::exists(erg)) << "no model check asked for";
    AppStartInfo.ModelCheck = 1;
    InfoSetStr(mc, "Driver.DoIt", "0");
    EXPECT_EQ(Driver_SDCV_Write(driver.Drv, &prm), 0);
    EXPECT_FALSE(fs::exists(erg)) << "the check does not ask for the driver";

    InfoSetStr(mc, "Driver.DoIt", "1");
    const char *range[] = {"100", "300", nullptr};
    InfoSetTxt(mc, "Driver.sCourse", range);
    Lines.clear();
    ASSERT_EQ(Driver_SDCV_Write(driver.Drv, &prm), 0) << problems();
    ASSERT_TRUE(fs::exists(erg));
    EXPECT_FALSE(fs::exists(erg.string() + ".tmp"));
    EXPECT_FALSE(fs::exists(erg.string() + ".tmp.info"));
    const std::string info = slurp(erg.string() + ".info");
    EXPECT_NE(info.find("Driver.sCourse =\t100 300"), std::string::npos) << info;
    EXPECT_NE(info.find("Quantity.SDC.ay.Unit =\tm/s^2"), std::string::npos);
    EXPECT_NE(info.find("Driver.Version =\t" + std::string(QORDrv_LibVersion)), std::string::npos);

    // two ints (No, Road.onRoad), then the 34 doubles as floats in their order
    std::ifstream f(erg, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t rec = 2 * 4 + 34 * 4;
    ASSERT_GE(bytes.size(), 16u);
    ASSERT_EQ((bytes.size() - 16) % rec, 0u);
    const size_t n = (bytes.size() - 16) / rec;
    ASSERT_GT(n, 5u) << "course points in 100 .. 300 m";
    enum { s_, x_, y_, z_, dz_, ddz_, W_, Curv_, lW_, rW_, Wd_, lx_, ly_, cx_, cy_, rx_, ry_, v_,
           ax_, ay_, T_, Rs_, RW_, RlW_, RrW_, Rlx_, Rly_, Rcx_, Rcy_, Rrx_, Rry_, Grad_, Slope_,
           Side_ };
    const auto val = [&](size_t row, int col) {
        float v;
        std::memcpy(&v, bytes.data() + 16 + row * rec + 8 + 4 * col, 4);
        return (double)v;
    };
    const auto onRoad = [&](size_t row) {
        int v;
        std::memcpy(&v, bytes.data() + 16 + row * rec + 4, 4);
        return v;
    };
    EXPECT_GT(val(n - 1, v_), 0) << "a planned speed";
    for (size_t r = 0; r < n; r++) {
        SCOPED_TRACE(r);
        EXPECT_GE(val(r, s_), 100 - 1e-3);
        EXPECT_LE(val(r, s_), 300 + 1e-3);
        EXPECT_EQ(onRoad(r), 1);
        EXPECT_NEAR(val(r, Rs_), val(r, x_), 1e-2) << "straight along x from 0";
        // the route runs in the middle of the right lane (3.5 m wide, y from -3.5 to 0)
        EXPECT_NEAR(val(r, Rcy_), -1.75, 1e-4);
        EXPECT_NEAR(val(r, Rly_), 0, 1e-4);
        EXPECT_NEAR(val(r, Rry_), -3.5, 1e-4);
        EXPECT_NEAR(val(r, RW_), 3.5, 1e-4);
        EXPECT_NEAR(val(r, RlW_), 1.75, 1e-4);
        EXPECT_NEAR(val(r, RrW_), -1.75, 1e-4);
        EXPECT_NEAR(val(r, Side_), val(r, y_) + 1.75, 1e-3);
        EXPECT_NEAR(val(r, ay_), val(r, v_) * val(r, v_) * val(r, Curv_), 1e-4);
        EXPECT_NEAR(val(r, Wd_), val(r, rW_), 1e-6);
        if (r > 0 && val(r, v_) != 0) {
            EXPECT_NEAR(val(r, T_) - val(r - 1, T_), (val(r, s_) - val(r - 1, s_)) / val(r, v_),
                        1e-3);
        }
    }

    // the range behind the end of the route: refused, the file of before kept whole
    const auto size = fs::file_size(erg);
    const char *behind[] = {"1200", nullptr};
    InfoSetTxt(mc, "Driver.sCourse", behind);
    Lines.clear();
    EXPECT_EQ(Driver_SDCV_Write(driver.Drv, &prm), -1);
    EXPECT_TRUE(has("E1: Driver: Wrong course range, 1200.00 .. ")) << problems();
    EXPECT_EQ(fs::file_size(erg), size);

    std::tie(AppStartInfo.ModelCheck, SimCore.ModelCheckInf, SimCore.ModelCheckDir) = saved;
    InfoDelete(mc);
}

// The route environment hands the pylon markers of the route with their position, route
// coordinate and value (the free width of the gate the driver steers through).
TEST_F(DriverAdapterTest, PylonsReachTheDriverWithTheirValue)
{
    const int link = road.straight(0, 0, 0, 0, 1000, {3.5}, {3.5});
    const int route = road.route(link, 1);
    for (auto [s, w] : {std::pair{200.0, 2.5}, std::pair{400.0, 3.25}}) {
        tRoadMarker r{};
        r.DrvPylon = tRoadMarkerDrvPylon{s, -1.75, RLR_Node0, 0, 1, w, nullptr}; // along the route
        ASSERT_GE(RoadAddMarker(road.road, link, ROAD_OT_MARKER_DRVPYLON, &r), 0);
    }
    ASSERT_EQ(road.finish(), 0);
    Env.Road = road.road;
    DrivMan.Route.ObjId = route;
    DrivMan.Start.Pos[0] = 10, DrivMan.Start.Pos[1] = -1.75, DrivMan.Start.sRoute = 10;
    keys({{"Vehicle.DriverTemplate.FName", "TestRun"}, {"Driver.Consider.SpeedLimit", "0"}});
    ASSERT_EQ(newDriver(), 0) << problems();
    tQORDrvRoadEnv env{};
    ASSERT_EQ(Driver_RouteEnv(100, &env), 0) << problems();
    ASSERT_EQ(env.nPylon, 2);
    EXPECT_NEAR(env.Pylon[0].s, 200, 1e-9);
    EXPECT_NEAR(env.Pylon[0].x, 200, 1e-6);
    EXPECT_NEAR(env.Pylon[0].y, -1.75, 1e-6);
    EXPECT_DOUBLE_EQ(env.Pylon[0].width, 2.5);
    EXPECT_NEAR(env.Pylon[1].s, 400, 1e-9);
    EXPECT_DOUBLE_EQ(env.Pylon[1].width, 3.25);
    free(env.Pylon);
    free(env.SpeedLim);
}

// The model print of the command line shows the library's start state; the core's log selection
// "Driver" switches the driver's debug output on unless the parameters say otherwise.
TEST_F(DriverAdapterTest, StartStatePrintAndDebugDefault)
{
    straightRoute();
    DrivMan.Start.Velocity = 10, DrivMan.Start.Orient[2] = M_PI / 2;
    const auto savedPrint = AppStartInfo.PrintModel;
    const auto savedFlag = simCore.LogFlags[SCLog_Driver];
    AppStartInfo.PrintModel = 1;
    keys({{"Vehicle.DriverTemplate.FName", "TestRun"}});
    ASSERT_EQ(newDriver(), 0) << problems();
    AppStartInfo.PrintModel = savedPrint;
    EXPECT_EQ(count("I: *** Driver before driver initialization"), 1);
    EXPECT_EQ(count("I: pos        :      10.0000       -1.7500 m"), 1) << problems();
    // 10 m/s heading north: the velocity along y, the yaw 90 deg
    EXPECT_EQ(count("I: vel        :       0.0000       10.0000        0.0000 m/s"), 1);
    EXPECT_EQ(count("I: Yaw        :      90.0000        0.0000        0.0000 deg"), 1);
    EXPECT_EQ(driver.Debug, 0);
    Driver_Delete();

    struct tCase {
        int flag;
        const char *key;
        int debug;
    } cases[] = {{1, nullptr, 1}, {1, "0", 0}, {0, "1", 1}};
    for (const tCase &c : cases) {
        simCore.LogFlags[SCLog_Driver] = (unsigned char)c.flag;
        resetTestRun();
        keys({{"Vehicle.DriverTemplate.FName", "TestRun"}});
        if (c.key) keys({{"Driver.Debug", c.key}});
        ASSERT_EQ(newDriver(), 0) << problems();
        EXPECT_EQ(driver.Debug, c.debug) << c.flag << " " << (c.key ? c.key : "-");
        Driver_Delete();
    }
    simCore.LogFlags[SCLog_Driver] = savedFlag;
}

// Aligning the wheels at stand-still the driver gets the front wheels' steering angle: the mean
// of FL and FR, with a second front axle (eight wheels and more) the mean of all four; without
// the alignment the input is left alone.
TEST_F(DriverAdapterTest, StandStillSteeringHandsTheWheelAngle)
{
    straightRoute();
    keys({{"Vehicle.DriverTemplate.FName", "TestRun"}});
    ASSERT_EQ(newDriver(), 0) << problems();
    const double ang[4] = {0.10, 0.08, 0.06, 0.04}; // FL FR FL2 FR2
    for (int i = 0; i < 4; i++) Vehicle.WheelRec[i].r[2] = ang[i];
    struct tCase {
        int mode, nWheels;
        double expected;
    } cases[] = {{3, 4, 0.09}, {3, 8, 0.07}, {0, 4, -1}};
    for (const tCase &c : cases) {
        Vehicle.Cfg.nWheels = c.nWheels;
        driver.StandStillSteering = c.mode;
        driver.Drv->SteerAngWhl = -1;
        SimCore.Time += 0.001;
        Driver_Calc(nullptr, 0.001);
        EXPECT_NEAR(driver.Drv->SteerAngWhl, c.expected, 1e-12) << c.mode << " " << c.nWheels;
    }
    driver.StandStillSteering = 0;
    for (int i = 0; i < 4; i++) Vehicle.WheelRec[i].r[2] = 0;
}

// The host turns the wheel at 0.55 rad/s and hands steering to the driver, who wants the wheel
// to stand (a car standing still: no lateral error). The wheel goes on from the host's angle and
// rate and comes to rest at the driver's acceleration limit A: in 0.55 / A s, 0.55^2 / (2 A)
// beyond the angle it was handed over at, less half a step of the rate (the rate is taken once
// per step); then it stands. It stopped within one step before, at 550 rad/s^2. A repeated
// step gives the same wheel and leaves the way on unchanged.
TEST_F(DriverAdapterTest, HandOverFromTheHostKeepsTheWheelsRate)
{
    straightRoute();
    keys({{"Vehicle.DriverTemplate.FName", "TestRun"}});
    ASSERT_EQ(newDriver(), 0) << problems();
    tQORDrvDr *d = driver.Drv;
    tQORDrv *q = qorDrv(d);
    const double dt = 0.001, rate = 0.55, A = q->Prm.Lat.StWhlAngleAccMax;
    ASSERT_GT(A, 10);
    ASSERT_LT(A, 200);
    Vehicle.PoI.t[0] = 10, Vehicle.PoI.t[1] = -1.75;
    drivMan.DrvLat = 1;
    double ang = 0, vel = rate;
    auto step = [&](double a, double v, double acc) {
        Vehicle.Steer.Ang = a, Vehicle.Steer.Vel = v, Vehicle.Steer.Acc = acc;
        SimCore.Time += dt;
        return Driver_Calc(nullptr, dt);
    };
    for (int k = 0; k < 500; k++) { // the host steers
        ang = rate * dt * k;
        ASSERT_EQ(step(ang, rate, 0), 0) << k;
        EXPECT_EQ(d->passive_lat, 1);
    }
    EXPECT_DOUBLE_EQ(d->StWhlAngle, ang) << "passive: the library hands the host's wheel back";
    const double a0 = ang;
    ASSERT_EQ(Driver_Lat_CalcStart(), 0);
    double accWorst = 0, tStop = -1;
    double prevA = ang, prevV = vel;
    for (int k = 1; k <= 300; k++) {
        ASSERT_EQ(step(prevA, prevV, 0), 0) << k;
        if (k == 1) {
            EXPECT_NEAR(d->StWhlAngleVel, rate - A * dt, 1e-9) << "the host's rate, less one step at the limit";
            EXPECT_NEAR(d->StWhlAngle, a0 + (rate - A * dt) * dt, 1e-12);
            EXPECT_DOUBLE_EQ(driver.Steer.Ang, d->StWhlAngle) << "what the layer hands on";
            // the same step again: the same wheel, and the next step as if it had not been
            const double again[3] = {d->StWhlAngle, d->StWhlAngleVel, d->StWhlAngleAcc};
            d->accepted = 0;
            QORDrv_Eval(d);
            EXPECT_DOUBLE_EQ(d->StWhlAngle, again[0]);
            EXPECT_DOUBLE_EQ(d->StWhlAngleVel, again[1]);
            EXPECT_DOUBLE_EQ(d->StWhlAngleAcc, again[2]);
        }
        accWorst = std::max(accWorst, fabs((d->StWhlAngleVel - prevV) / dt));
        if (tStop < 0 && fabs(d->StWhlAngleVel) < 1e-9) tStop = k * dt;
        prevA = d->StWhlAngle, prevV = d->StWhlAngleVel;
    }
    EXPECT_LE(accWorst, A * (1 + 1e-9)) << "the driver's acceleration limit from the hand-over on";
    EXPECT_NEAR(tStop, rate / A, dt + 1e-9);
    EXPECT_NEAR(prevA, a0 + rate * rate / (2 * A) - rate * dt / 2, rate * dt);
    EXPECT_NEAR(prevV, 0, 1e-9) << "and stands";
    EXPECT_EQ(nProblems(), 0) << problems();
}

// A speed profile replayed from the external-input file against the distance reaches the
// driver at its route coordinates (start 10 m + distance on the flat road); the road's speed
// signs are dropped unless the file's settings keep them.
TEST_F(DriverAdapterTest, ExternalSpeedProfileReplacesTheRoadSigns)
{
    const int link = road.straight(0, 0, 0, 0, 1000, {3.5}, {3.5});
    tRoadMarker sign{};
    sign.DrvSpeed = tRoadMarkerDrvSpeed{300, 300, 0, RLR_Node0, RLR_Node0, 0, 1, 50,
                                        const_cast<char *>("kmh"), nullptr};
    ASSERT_GE(RoadAddMarker(road.road, link, ROAD_OT_MARKER_DRVSPEED, &sign), 0);
    const int route = road.route(link, 1);
    ASSERT_EQ(road.finish(), 0);
    Env.Road = road.road;
    Env.StartRouteObjId = route;
    Env.StartRouteLength = 1000;
    Env.StartPos_s = 10;
    DrivMan.Route.ObjId = route;
    DrivMan.Start.Pos[0] = 10, DrivMan.Start.Pos[1] = -1.75, DrivMan.Start.sRoute = 10;
    const fs::path meas = dir / "meas.dat";
    std::ofstream(meas) << "#Distance Velocity\n0 10\n100 15\n200 12\n";
    const int savedEnabled = ExtInp_File_Enabled; // loading the file sets it, deleting keeps it
    for (const char *consider : {"0", "1"}) {
        SCOPED_TRACE(consider);
        resetTestRun();
        keys({{"Vehicle.DriverTemplate.FName", "TestRun"},
              {"DrivMan.OW.Active", "1"},
              {"DrivMan.OW.Quantities", "Velocity"},
              {"DrivMan.OW.RefCh", "Distance"},
              {"DrivMan.OW.ConsiderRoadSigns", consider},
              {"DrivMan.OW.FName", meas.c_str()}});
        ASSERT_EQ(ExtInp_File_New(), 0) << problems();
        ASSERT_EQ(newDriver(), 0) << problems();
        tQORDrvRoadEnv env{};
        ASSERT_EQ(Driver_RouteEnv(2000, &env), 0) << problems();
        ASSERT_GE(env.nSpeedExt, 3);
        int n = 0;
        double *v = ExtInp_File_GetChVector(ExtInpCh_Velocity, &n);
        ASSERT_EQ(env.nSpeedExt, n);
        for (int i = 0; i < n; i++) EXPECT_DOUBLE_EQ(env.SpeedExt[i].v, v[i]) << i;
        free(v);
        EXPECT_NEAR(env.SpeedExt[0].s, 10, 1e-6);
        EXPECT_NEAR(env.SpeedExt[n - 1].s, 210, 1e-6);
        if (consider[0] == '0') {
            EXPECT_EQ(env.nSpeedLim, 0) << "the road's signs dropped";
        } else {
            ASSERT_GE(env.nSpeedLim, 1);
            bool fifty = false;
            for (int i = 0; i < env.nSpeedLim; i++)
                fifty |= std::fabs(env.SpeedLim[i].v - 50 / 3.6) < 1e-9;
            EXPECT_TRUE(fifty) << "the sign of 50 km/h kept";
        }
        free(env.SpeedExt);
        free(env.SpeedLim);
        free(env.Pylon);
        Driver_Delete();
        ExtInp_File_Delete();
        ExtInp_File_Enabled = savedEnabled;
    }
}

// The presets from the vehicle: its width and the distances from the driver's point to the
// ends (axle distance plus overhang, the skin's half widths) unless the knowledge gives them; a
// maneuver that replays a velocity profile from the measurement has the driver change between
// the pedals without delay.
TEST_F(DriverAdapterTest, PresetsFromTheVehicleAndTheMeasuredProfile)
{
    tVhclCfg &c = Vehicle.Cfg;
    c.lFront = 1.1, c.lRear = -1.6, c.OverhangFront = 0.9, c.OverhangRear = 0.8;
    c.SkinLeft = 0.92, c.SkinRight = -0.9;
    c.WhlRadius = 0.3, c.rotv_Idle = 83.8;
    driver.Inf = TR;
    tQORDrvParam p = defaults();
    p.Long.dtAccBrake = 0.4;
    ASSERT_EQ(Driver_Prm_Read_Wrap(&p), 0) << problems();
    EXPECT_DOUBLE_EQ(p.Knowl.Vhcl.Width, 1.82);
    EXPECT_DOUBLE_EQ(p.Knowl.Vhcl.Drv2CarEndFront, 2.0);
    EXPECT_DOUBLE_EQ(p.Knowl.Vhcl.Drv2CarEndRear, 2.4);
    EXPECT_DOUBLE_EQ(p.Knowl.Vhcl.Drv2CarEndLeft, 0.92);
    EXPECT_DOUBLE_EQ(p.Knowl.Vhcl.Drv2CarEndRight, 0.9);
    EXPECT_DOUBLE_EQ(p.Long.dtAccBrake, 0.4) << "no measured profile";

    tDMLongStep steps[2]{};
    steps[0].Kind = DMLong_Driver;
    steps[1].Kind = DMLong_VelExtInput;
    tDMManeuver man{};
    man.nLong = 2;
    man.Long = steps;
    std::vector<tDMManeuver> savedMan;
    savedMan.swap(drivMan.Man);
    const int savedN = drivMan.nManFile;
    drivMan.Man.push_back(man);
    drivMan.nManFile = 1;
    driver.Debug = 1;
    p = defaults();
    p.Long.dtAccBrake = 0.4;
    Lines.clear();
    const int rc = Driver_Prm_Read_Wrap(&p);
    Log("\n"); // the message ends in ".", the rest of a line the log holds until it is ended
    drivMan.Man.clear();
    drivMan.Man.swap(savedMan);
    drivMan.nManFile = savedN;
    driver.Debug = 0;
    EXPECT_EQ(rc, 0) << problems();
    EXPECT_DOUBLE_EQ(p.Long.dtAccBrake, 0);
    EXPECT_TRUE(has("I: QORDriver: Velocity profile via external input active.")) << Lines.size();
    EXPECT_NE(Lines.back().find("from 0.40s to 0.0s"), std::string::npos) << Lines.back();
    driver.Inf = nullptr;
}

} // namespace

// The library's brake is a force up to the knowledge's full pedal force, the layer's a pedal
// position 0..1: the adapter scales both ways. Handed on as it stood, a brake of 1 % of the
// force became the full pedal, and the pedal read back a hundredth of it, so that the driver
// braked in pulses of full brake. Braking for a stop on the stand-in car, the pedal moves no
// faster than the driver's pedal rate and the car stands at the stop.
TEST_F(DriverAdapterTest, BrakeGoesBetweenPedalPositionAndTheLibrarysForce)
{
    const int route = straightRoute();
    struct {
        const char *fMaxKey; // the knowledge's full pedal force, none: the default
        double fMax;         // [N]
    } cases[] = {{nullptr, 500}, {"250", 250}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fMax);
        resetTestRun();
        oneManeuver("Stop 4 40", "Driver");
        keys({{"Vehicle.DriverTemplate.FName", "TestRun"},
              {"DrivMan.Man.Start.OperatorActive", "0"},
              {"DrivMan.Man.Start.Velocity", "54"}});
        if (c.fMaxKey)
            keys({{"Driver.Knowl.N", "1"},
                  {"Driver.Knowl.0.Name", "Pedal"},
                  {"Driver.Knowl.0.Long.BrakePedalFMax", c.fMaxKey},
                  {"Vehicle.KnowledgeTemplate.Name", "Pedal"}});
        Env.StartRouteObjId = route;
        Env.StartRouteLength = 1000;
        Env.StartPos_s = 10;
        Vehicle.PoI.t[0] = 10, Vehicle.PoI.t[1] = -1.75;
        Vehicle.v = Vehicle.PoI.vx_1 = Vehicle.PoI.v[0] = 15;
        Vehicle.Distance = 0;
        Lines.clear();
        ASSERT_EQ(start(), 0) << problems();
        ASSERT_NE(driver.Drv, nullptr) << problems();
        tQORDrvDr *d = driver.Drv;
        ASSERT_DOUBLE_EQ(qorDrv(d)->Prm.Knowl.Long.BrakePedalFMax, c.fMax);
        begin();
        double peak = 0, rate = 0;
        for (int k = 0; k < 8000 && Vehicle.v > 0; k++) {
            const double before = DrivMan.Brake;
            ASSERT_EQ(cycle(), 0) << k << "\n" << problems();
            ASSERT_NEAR(driver.Brake * c.fMax, d->Brake, 1e-9) << k;
            EXPECT_GE(driver.Brake, 0);
            EXPECT_LE(driver.Brake, 1);
            peak = std::max(peak, DrivMan.Brake);
            rate = std::max(rate, fabs(DrivMan.Brake - before) / Dt);
            move();
            // the driver sees the car where it is, at its speed and acceleration
            Vehicle.PoI.t[0] += Vehicle.v * Dt;
            Vehicle.PoI.v[0] = Vehicle.v;
            Vehicle.PoI.a[0] = Vehicle.PoI.ax_1;
        }
        EXPECT_NEAR(Vehicle.Distance, 40, 2) << "where the car stands [m]";
        EXPECT_EQ(Vehicle.v, 0) << "at rest";
        EXPECT_GT(peak, 0.1) << "braked";
        EXPECT_LT(peak, 0.95) << "not at full brake";
        EXPECT_LE(rate, 10.5) << "the driver's pedal rate [1/s]";
        DrivMan_Delete();
    }
}

// Traffic to be considered but no objects-by-lane evaluator behind the hook: the start warns
// once that considering traffic is not possible, and the driver drives on as without traffic:
// pedals and steering equal in every cycle to a run with traffic not considered, no perception
// error reported, the step's 60 km/h demanded.
TEST_F(DriverAdapterTest, WithoutAPerceptionTheDriverDrivesAsWithoutTraffic)
{
    const int route = straightRoute();
    const tEnvObjByLane saved = Env_ObjByLane;
    Env_ObjByLane = {};
    struct tSeen {
        std::vector<double> gas, brake, steer;
    } runs[2];
    for (int consider : {0, 1}) {
        SCOPED_TRACE(consider);
        tSeen &r = runs[consider];
        resetTestRun();
        oneManeuver("Driver 60", "Driver");
        keys({{"Vehicle.DriverTemplate.FName", "TestRun"},
              {"DrivMan.Man.Start.OperatorActive", "0"},
              {"DrivMan.Man.Start.Velocity", "36"},
              {"Driver.Consider.Traffic", consider ? "1" : "0"}});
        Env.StartRouteObjId = route;
        Env.StartRouteLength = 1000;
        Env.StartPos_s = 10;
        Vehicle.PoI.t[0] = 10, Vehicle.PoI.t[1] = -1.75;
        Vehicle.v = Vehicle.PoI.vx_1 = Vehicle.PoI.v[0] = 10;
        Vehicle.Distance = 0;
        Lines.clear();
        ASSERT_EQ(start(), 0) << problems();
        ASSERT_NE(driver.Drv, nullptr) << problems();
        EXPECT_EQ(count("W1: Driver ObjectByLane: considering traffic not possible"), 1) << problems();
        begin();
        for (int i = 0; i < 20000; i++) {
            ASSERT_EQ(cycle(), 0) << i << "\n" << problems();
            move();
            Vehicle.PoI.t[0] += Vehicle.v * Dt;
            Vehicle.PoI.v[0] = Vehicle.v;
            Vehicle.PoI.a[0] = Vehicle.PoI.ax_1;
            r.gas.push_back(DrivMan.Gas);
            r.brake.push_back(DrivMan.Brake);
            r.steer.push_back(driver.Steer.Ang);
        }
        EXPECT_EQ(driver.Drv->Trf_Consider, consider);
        EXPECT_EQ(qorDrv(driver.Drv)->Trf.Traffic_active, 0);
        EXPECT_EQ(count("Internal Object By Lane Sensor returns error"), 0) << problems();
        EXPECT_EQ(Log_nError.load(), 0) << problems();
        EXPECT_DOUBLE_EQ(driver.Drv->Speed, 60 / 3.6) << "the step's speed [m/s]";
        EXPECT_EQ(DrivMan.DriverActive, 1);
        DrivMan_Delete();
    }
    Env_ObjByLane = saved;
    ASSERT_EQ(runs[1].gas.size(), runs[0].gas.size());
    double dg = 0, db = 0, ds = 0, gmax = 0;
    for (size_t i = 0; i < runs[0].gas.size(); i++) {
        dg = std::max(dg, fabs(runs[1].gas[i] - runs[0].gas[i]));
        db = std::max(db, fabs(runs[1].brake[i] - runs[0].brake[i]));
        ds = std::max(ds, fabs(runs[1].steer[i] - runs[0].steer[i]));
        gmax = std::max(gmax, runs[0].gas[i]);
    }
    // the same course and speed: alike to rounding in every cycle, and the driver gives gas
    EXPECT_LT(dg, 1e-9);
    EXPECT_LT(db, 1e-9);
    EXPECT_LT(ds, 1e-9);
    EXPECT_GT(gmax, 0.5) << "the driver drives";
}

namespace {

// The body sensors of the reference point, standing in for the sensors' library (which lies
// above the driver): a point fixed in the vehicle frame of a car that stands with its frame
// origin at Origin, unrotated, moving along x at Speed.
struct StandInPoint {
    double mount[3] = {0, 0, 0};
    std::string name, frame;
    unsigned signals = 0;
    int calcs = 0;
};
struct RefPointStandIn {
    static constexpr double Origin[3] = {100, -2, 0};
    static constexpr double Speed = 15;
    static inline int Live = 0; // points made and not yet freed
    tDriverBdySensors saved = Driver_BdySensors;
    RefPointStandIn()
    {
        Driver_BdySensors = {
            [] {
                Live++;
                return reinterpret_cast<tBdySensor *>(new StandInPoint);
            },
            [](tBdySensor *s) {
                Live--;
                delete reinterpret_cast<StandInPoint *>(s);
            },
            [](tBdySensor *s, const double pos[3], const double rot[3], const char *name, const char *frame) {
                StandInPoint &p = *reinterpret_cast<StandInPoint *>(s);
                (void)rot;
                for (int i = 0; i < 3; i++) p.mount[i] = pos[i];
                p.name = name, p.frame = frame;
                return 0;
            },
            [](tBdySensor *s, uint32_t flags) {
                reinterpret_cast<StandInPoint *>(s)->signals = flags;
                return 0;
            },
            [](tBdySensor *s) { reinterpret_cast<StandInPoint *>(s)->calcs++; },
            [](const tBdySensor *s, double pos[3], double vel[3], double acc[3]) {
                const StandInPoint &p = *reinterpret_cast<const StandInPoint *>(s);
                for (int i = 0; i < 3; i++) pos[i] = Origin[i] + p.mount[i], vel[i] = acc[i] = 0;
                vel[0] = Speed;
            }};
    }
    ~RefPointStandIn() { Driver_BdySensors = saved; }
    static const StandInPoint *point() { return reinterpret_cast<const StandInPoint *>(driver.RefPoint); }
};

} // namespace

// The driver's reference point by its type in the knowledge: none for "PoI", the middle of the
// front or rear axle at wheel-centre height (from the car's rear end: rear overhang, plus the
// wheel base for the front), the centre of mass, or a point of the user's, as a body sensor
// "QORDriver" on the car's frame Fr1A; the distances from the driver to the car's ends move by
// the point's offset from the point of interest (ahead and to the left shorten front and left).
// A type or a point not known is named with its key and keeps the point of interest.
TEST_F(DriverAdapterTest, ReferencePointMovesTheDistancesToTheCarsEnds)
{
    RefPointStandIn standIn;
    tVhclCfg &c = Vehicle.Cfg;
    c.lFront = 1.5, c.lRear = -1.25, c.OverhangFront = 0.9, c.OverhangRear = 0.8;
    c.WheelBase = 2.75, c.WhlRadius = 0.31;
    c.SkinLeft = 0.9, c.SkinRight = -0.9;
    c.Body.pos[0] = 2.05, c.Body.pos[1] = 0.02, c.Body.pos[2] = 0.55;
    c.PoI[0] = 2.05, c.PoI[1] = 0, c.PoI[2] = 0.5;
    // without a point: front 1.5 + 0.9, rear 1.25 + 0.8, the half widths
    const double front = 2.4, rear = 2.05, left = 0.9, right = 0.9;
    struct tCase {
        const char *type, *point; // point: "Vhcl.ReferencePoint", nullptr none
        bool made;
        double x, y, z;           // the point made
        const char *error;        // nullptr: none
    } cases[] = {
        {nullptr, nullptr, false, 0, 0, 0, nullptr},
        {"PoI", nullptr, false, 0, 0, 0, nullptr},
        {"FrontAxle", nullptr, true, 3.55, 0, 0.31, nullptr},
        {"RearAxle", nullptr, true, 0.8, 0, 0.31, nullptr},
        {"CoG", nullptr, true, 2.05, 0.02, 0.55, nullptr},
        {"UserDefined", "1.5 -0.4 1.2", true, 1.5, -0.4, 1.2, nullptr},
        // a comment after the point is none of its numbers (it used to be refused)
        {"UserDefined", "1.5 -0.4 1.2 # at the seat", true, 1.5, -0.4, 1.2, nullptr},
        {"UserDefined", "1.5 -0.4 1.2 9", false, 0, 0, 0,
         "E1: QORDriver: coordinates for reference point not found., key "
         "'Driver.Knowl.0.Vhcl.ReferencePoint', file ''"},
        {"UserDefined", "1.5 -0.4", false, 0, 0, 0,
         "E1: QORDriver: coordinates for reference point not found., key "
         "'Driver.Knowl.0.Vhcl.ReferencePoint', file ''"},
        {"Bumper", nullptr, false, 0, 0, 0,
         "E1: QORDriver: unknown type 'Bumper' for reference point, key "
         "'Driver.Knowl.0.Vhcl.ReferencePointType', file ''"},
    };
    for (const tCase &k : cases) {
        SCOPED_TRACE(std::string(k.type ? k.type : "(none)") + " " + (k.point ? k.point : ""));
        resetTestRun();
        refKnowledge(k.type);
        if (k.point) keys({{"Driver.Knowl.0.Vhcl.ReferencePoint", k.point}});
        driver.Inf = TR;
        tQORDrvParam p = defaults();
        Lines.clear();
        const int rc = Driver_Prm_Read_Wrap(&p);
        if (k.error) {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(count(k.error), 1) << problems();
        } else {
            EXPECT_EQ(rc, 0) << problems();
            EXPECT_EQ(nProblems(), 0) << problems();
        }
        const double dx = k.made ? k.x - c.PoI[0] : 0, dy = k.made ? k.y - c.PoI[1] : 0;
        EXPECT_NEAR(p.Knowl.Vhcl.Drv2CarEndFront, front - dx, 1e-12);
        EXPECT_NEAR(p.Knowl.Vhcl.Drv2CarEndRear, rear + dx, 1e-12);
        EXPECT_NEAR(p.Knowl.Vhcl.Drv2CarEndLeft, left - dy, 1e-12);
        EXPECT_NEAR(p.Knowl.Vhcl.Drv2CarEndRight, right + dy, 1e-12);
        ASSERT_EQ(driver.RefPoint != nullptr, k.made);
        if (k.made) {
            const StandInPoint &sp = *RefPointStandIn::point();
            EXPECT_NEAR(sp.mount[0], k.x, 1e-12);
            EXPECT_NEAR(sp.mount[1], k.y, 1e-12);
            EXPECT_NEAR(sp.mount[2], k.z, 1e-12);
            EXPECT_EQ(sp.name, "QORDriver");
            EXPECT_EQ(sp.frame, "Vehicle_Fr1A");
            EXPECT_EQ(sp.signals, 259u);
        }
        Driver_Delete();
        EXPECT_EQ(RefPointStandIn::Live, 0) << "the point goes with the driver";
    }
    // the knowledge's own distances stand over the moved ones
    resetTestRun();
    refKnowledge("FrontAxle");
    keys({{"Driver.Knowl.0.Vhcl.Drv2CarEndFront", "0.7"}});
    driver.Inf = TR;
    tQORDrvParam p = defaults();
    ASSERT_EQ(Driver_Prm_Read_Wrap(&p), 0) << problems();
    EXPECT_DOUBLE_EQ(p.Knowl.Vhcl.Drv2CarEndFront, 0.7);
    EXPECT_NEAR(p.Knowl.Vhcl.Drv2CarEndRear, rear + 1.5, 1e-12);
    Driver_Delete();
    driver.Inf = nullptr;
}

// With a reference point the driver sees that point: its position, speed and acceleration go
// to the library every cycle in place of the point of interest's; the point's motion is
// computed once per cycle.
TEST_F(DriverAdapterTest, ReferencePointIsWhereTheDriverIs)
{
    RefPointStandIn standIn;
    Vehicle.Cfg.OverhangRear = 0.8, Vehicle.Cfg.WheelBase = 2.75, Vehicle.Cfg.WhlRadius = 0.31;
    straightRoute();
    keys({{"Vehicle.DriverTemplate.FName", "TestRun"}});
    refKnowledge("FrontAxle");
    ASSERT_EQ(newDriver(), 0) << problems();
    ASSERT_NE(driver.RefPoint, nullptr);
    tQORDrvDr *d = driver.Drv;
    Vehicle.PoI.t[0] = 10, Vehicle.PoI.t[1] = -1.75, Vehicle.PoI.v[0] = 3;
    tDMLongStep s{};
    s.Kind = DMLong_Driver;
    s.Driver.v = 30, s.Driver.vGiven = 1;
    SimCore.Time = driver.tStart + 0.001;
    ASSERT_EQ(Driver_Calc(&s, 0.001), 0) << problems();
    EXPECT_DOUBLE_EQ(d->x, RefPointStandIn::Origin[0] + 3.55);
    EXPECT_DOUBLE_EQ(d->y, RefPointStandIn::Origin[1]);
    EXPECT_DOUBLE_EQ(d->vx, RefPointStandIn::Speed);
    EXPECT_EQ(RefPointStandIn::point()->calcs, 1);
    SimCore.Time += 0.001;
    ASSERT_EQ(Driver_Calc(&s, 0.001), 0) << problems();
    EXPECT_EQ(RefPointStandIn::point()->calcs, 2);

    // moved at run time, the point answers at its new place at once
    const double there[3] = {1.0, 0.5, 0.4};
    ASSERT_EQ(Driver_RefPoint_Change(there), 0);
    EXPECT_EQ(RefPointStandIn::point()->calcs, 3);
    SimCore.Time += 0.001;
    ASSERT_EQ(Driver_Calc(&s, 0.001), 0) << problems();
    EXPECT_DOUBLE_EQ(d->x, RefPointStandIn::Origin[0] + 1.0);
    EXPECT_DOUBLE_EQ(d->y, RefPointStandIn::Origin[1] + 0.5);
    Driver_Delete();
    EXPECT_EQ(RefPointStandIn::Live, 0);
}

// The library steers a trailer combination by the angle between the car and its first
// trailer: the car's yaw less the trailer's, within -pi .. pi (across the wrap of the yaw
// too), and 0 without a trailer whatever the record holds.
TEST_F(DriverAdapterTest, ArticulationAngleOfTheFirstTrailer)
{
    straightRoute();
    keys({{"Vehicle.DriverTemplate.FName", "TestRun"}});
    ASSERT_EQ(newDriver(), 0) << problems();
    const int savedN = Vehicle_nTrailer;
    const double savedYaw = VehicleTr[0].Fr1.r_zyx[2];
    struct tCase {
        int nTrailer;
        double yaw, trailerYaw, angle;
    } cases[] = {{1, 0.3, 0.1, 0.2}, {1, -0.05, 0.15, -0.2}, {2, 3.1, -3.1, 0.2 - 2 * M_PI + 6.0},
                 {1, -3.1, 3.1, -0.2 + 2 * M_PI - 6.0}, {0, 0.3, 0.1, 0}};
    tDMLongStep s{};
    s.Kind = DMLong_Driver;
    s.Driver.v = 30, s.Driver.vGiven = 1;
    SimCore.Time = driver.tStart;
    for (const tCase &k : cases) {
        SCOPED_TRACE(k.yaw);
        Vehicle_nTrailer = k.nTrailer;
        Vehicle.Yaw = k.yaw;
        VehicleTr[0].Fr1.r_zyx[2] = k.trailerYaw;
        SimCore.Time += 0.001;
        ASSERT_EQ(Driver_Calc(&s, 0.001), 0) << problems();
        EXPECT_NEAR(driver.Drv->TrailerAngle, k.angle, 1e-12);
    }
    Vehicle_nTrailer = savedN;
    VehicleTr[0].Fr1.r_zyx[2] = savedYaw;
    Vehicle.Yaw = 0;
}

// In real-time mode the driver plans and learns on its worker thread without holding the
// cycle (in accelerated mode inline); the test run's keys have the last word.
TEST_F(DriverAdapterTest, WorkerThreadInRealTime)
{
    const int savedRT = VK_RT_active;
    struct tCase {
        int rt;
        const char *multiThread; // nullptr: not given
        int mt, block;
    } cases[] = {{0, nullptr, 0, 1}, {1, nullptr, 1, 0}, {1, "0", 0, 0}, {0, "1", 1, 1}};
    for (const tCase &k : cases) {
        SCOPED_TRACE(k.rt);
        resetTestRun();
        if (k.multiThread) keys({{"Driver.MultiThread", k.multiThread}});
        VK_RT_active = k.rt;
        driver.Inf = TR;
        tQORDrvParam p = defaults();
        const int rc = Driver_Prm_Read_Wrap(&p);
        VK_RT_active = savedRT;
        EXPECT_EQ(rc, 0) << problems();
        EXPECT_EQ(p.MultiThread, k.mt);
        EXPECT_EQ(p.BlockSim, k.block);
    }
    driver.Inf = nullptr;
}

// The end phases no longer evaluate the driver: the layer hands on idle demands in its place
// (pedals and park brake released, clutch open), not the last ones the driver gave.
TEST_F(DriverAdapterTest, EndPhasesHandOnIdleDemands)
{
    const int route = straightRoute();
    oneManeuver("Driver 60", "Driver");
    keys({{"Vehicle.DriverTemplate.FName", "TestRun"}, {"DrivMan.Man.Start.OperatorActive", "0"}});
    keys({{"DrivMan.Idle.OperatorActive", "0"}}, SP);
    Env.StartRouteObjId = route;
    Env.StartRouteLength = 1000;
    Env.StartPos_s = 10;
    ASSERT_EQ(start(), 0) << problems();
    ASSERT_NE(driver.Drv, nullptr) << problems();
    begin();
    for (int k = 0; k < 5; k++) ASSERT_EQ(cycle(), 0) << problems();
    for (const tSimCoreState st : {SCState_EndIdleSet, SCState_EndClean, SCState_EndWait, SCState_EndLastCycle}) {
        SCOPED_TRACE(st);
        driver.Gas = 0.4, driver.Brake = 0.3, driver.BrakePark = 1, driver.Clutch = 0;
        SimCore.State = st;
        DrivMan_Calc(Dt);
        EXPECT_DOUBLE_EQ(DrivMan.Gas, 0);
        EXPECT_DOUBLE_EQ(DrivMan.Brake, 0);
        EXPECT_DOUBLE_EQ(DrivMan.BrakePark, 0);
        EXPECT_DOUBLE_EQ(DrivMan.Clutch, 1);
    }
    DrivMan_Delete();
}

// At program start the maneuver layer starts the adapter afresh: its record holds its reset
// values (no driver, one cycle per state hand-over, lateral control on), whatever was there.
TEST_F(DriverAdapterTest, ProgramStartResetsTheAdapter)
{
    driver.MultiStepPeriod = 7, driver.LatActive = 0, driver.nCycle = 12, driver.LCLinkId = 4;
    DrivMan_Init();
    EXPECT_EQ(driver.Drv, nullptr);
    EXPECT_EQ(driver.MultiStepPeriod, 1);
    EXPECT_EQ(driver.LatActive, 1);
    EXPECT_EQ(driver.nCycle, 0);
    EXPECT_EQ(driver.LCLinkId, -1);
}
