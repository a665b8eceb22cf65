// Quantities of the road's 3D assets on a stand-in asset-info reader: the geometry objects with
// asset-info files are found on links' reference lines, an Instance quantity gives one quantity
// per object and a Global one a single quantity, a transform one quantity per declared axis in m
// or rad, written by direct variable access; invalid declarations are left out, a failing
// reader fails the start, and after the delete the quantities point at a placeholder.
#include "driver/env/EnvAssetInfo.h"

#include "core/dict/DataDict.h"
#include "core/expr/DVA.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/Environment.h"
#include "infofile/Info.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/road/RoadSensorObjectFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

// The stand-in reader: the declarations of each file name, the descriptions it handed out.
std::map<std::string, std::vector<tEnvAssetQuantDecl>> Files;
// Filled by standInPools in the order the reader receives the paths, since the tests compare the
// vectors element by element.
std::vector<std::string> Pools, Mounts;
int Open = 0; // descriptions handed out and not yet deleted

// Hands out a pointer to the vector stored in Files. Map nodes do not move when other keys are
// added, so the pointer holds as long as this entry is neither erased nor cleared. An unknown name
// reports through err, returns -4 and leaves both *info and Open as they were.
int standInNew(const char *fname, tEnvAssetLogFunc, tEnvAssetLogFunc err, void **info)
{
    auto it = Files.find(fname);
    if (it == Files.end()) {
        err(("AssetInfo '" + std::string(fname) + "' not found!").c_str());
        return -4;
    }
    *info = &it->second;
    Open++;
    return 0;
}
// Copies declaration i into *q; an index past the end gives -1. For the four declarations of
// Odd.assetinfo, 0 to 3 succeed and 4 gives -1, and an empty list gives -1 at once.
int standInQuant(void *info, int i, tEnvAssetQuantDecl *q)
{
    const auto &v = *static_cast<std::vector<tEnvAssetQuantDecl> *>(info);
    if (i >= (int)v.size()) return -1;
    *q = v[i];
    return 0;
}
// Nothing is freed because Files owns the description; the counter going down is what TearDown
// checks.
void standInDelete(void *)
{
    Open--;
}
// Both arrays must be non-null and end with a null pointer. An array holding just the terminator
// leaves the matching vector empty, which is how a test sees that the search paths were reset.
void standInPools(char *const *pools, char *const *mounts)
{
    Pools.clear(); // like the reader: the paths are replaced
    Mounts.clear();
    for (char *const *p = pools; *p != nullptr; ++p) Pools.emplace_back(*p);
    for (char *const *m = mounts; *m != nullptr; ++m) Mounts.emplace_back(*m);
}

class EnvAssetTest : public RoadSensorObjTest {
  protected:
    tRoadInst *savedRoad = nullptr;
    tEnvAssetInfo savedHooks{};
    void SetUp() override
    {
        RoadSensorObjTest::SetUp();
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::start();
        DDictInit();
        savedRoad = Env.Road;
        Env.Road = road;
        savedHooks = Env_AssetInfo;
        Env_AssetInfo = {standInPools, standInNew, standInQuant, standInDelete};
        Files.clear();
        Pools.clear();
        Mounts.clear();
        Open = 0;
    }
    void TearDown() override
    {
        p_Env_AssetInfo_Delete();
        EXPECT_EQ(Open, 0) << "a description was not deleted";
        DVA_ReleaseQuant("*");
        DDictUninit();
        Env_AssetInfo = savedHooks;
        Env.Road = savedRoad;
        LogEmpty();
        LogCleanup();
        RoadSensorObjTest::TearDown();
    }
    // Places one geometry object at position s of the given reference line and returns its object
    // id. The const_cast serves the record's non-const field; callers pass string literals, so
    // nothing may write through it. EXPECT is used because gtest's ASSERT macros cannot return
    // from a function with a return value.
    int geometry(int line, double s, const char *file)
    {
        tRoadSensorObj rec{};
        rec.Geometry = tRoadSOGeometry{s, s, 2, 0, 0, {1, 1, 1}, 0, 0, 0, 0, 0, {}, {}, 0, 0,
                                       ROAD_LATREF_REFLINE, 0, const_cast<char *>(file), nullptr};
        const int id = RoadAddSensorObject(road, line, ROAD_OT_GEOMETRY, &rec);
        EXPECT_GE(id, 0) << lastMsg();
        return id;
    }
    // Dictionary name of a quantity that belongs to one object: id 7 and "Door" give
    // "Object.7.Door". A Global quantity has no id in its name, as in "Object.Beacon", and a
    // transform's axis is appended, as in "Object.7.Arm.tx".
    static std::string instance(int id, const char *name)
    {
        return "Object." + std::to_string(id) + "." + name;
    }
};

TEST_F(EnvAssetTest, QuantitiesPerObjectScopeAndAxis)
{
    Files["Objects/Door.assetinfo"] = {{"Door", EnvAssetScope_Instance, EnvAssetKind_LightSignalMask, 0},
                                       {"Beacon", EnvAssetScope_Global, EnvAssetKind_LightSignalMask, 0},
                                       {"Arm", EnvAssetScope_Instance, EnvAssetKind_Transform,
                                        EnvAssetAxis_tx | EnvAssetAxis_rz}};
    // Two objects on different links share one file, so the declarations must be applied to each
    // object separately.
    const int a = geometry(straightLine, 20, "Objects/Door.assetinfo");
    const int b = geometry(arcLine, 10, "Objects/Door.assetinfo");
    geometry(straightLine, 40, "Bench.obj"); // no asset-info file: nothing to declare
    finish();
    ASSERT_EQ(p_Env_AssetInfo_New(), 0);
    p_Env_AssetInfo_DeclQuants();

    ASSERT_EQ(envAssets.nObjects, 2);
    EXPECT_EQ(envAssets.ObjIds[0], a);
    EXPECT_EQ(envAssets.ObjIds[1], b);
    // Door and Arm twice, the Global Beacon once.
    EXPECT_EQ(envAssets.nQuants, 5);
    for (int id : {a, b}) {
        const tDDictEntry *door = DDictGetEntry(instance(id, "Door").c_str());
        ASSERT_NE(door, nullptr) << id;
        EXPECT_EQ(door->Type, DDict_UInt);
        EXPECT_STREQ(door->Unit, "");
        EXPECT_EQ(door->DVAPlace, DDictPlace_IO_In);
        // The axes are separate dictionary entries of one record: Arm counts once per object in
        // nQuants although it declares two axes.
        const tDDictEntry *tx = DDictGetEntry((instance(id, "Arm") + ".tx").c_str());
        const tDDictEntry *rz = DDictGetEntry((instance(id, "Arm") + ".rz").c_str());
        ASSERT_NE(tx, nullptr);
        ASSERT_NE(rz, nullptr);
        EXPECT_STREQ(tx->Unit, "m");
        EXPECT_STREQ(rz->Unit, "rad");
        for (const char *axis : {".ty", ".tz", ".rx", ".ry"})
            EXPECT_EQ(DDictGetEntry((instance(id, "Arm") + axis).c_str()), nullptr) << axis;
    }
    EXPECT_NE(DDictGetEntry("Object.Beacon"), nullptr);
    EXPECT_EQ(DDictGetEntry(instance(a, "Beacon").c_str()), nullptr);

    // Direct variable access writes the asset's state; each object keeps its own.
    DVA_SetDeltaT(0.001);
    DVA_SetTime(1.0, 1);
    // The two writes go to different objects and different quantities, so a value landing in the
    // wrong record shows up in the loop below.
    ASSERT_EQ(DVA_WriteRequest((instance(b, "Arm") + ".rz").c_str(), DVAMode_Value, 0, 0, 0, 0.5, nullptr), 0);
    ASSERT_EQ(DVA_WriteRequest(instance(a, "Door").c_str(), DVAMode_Value, 0, 0, 0, 5, nullptr), 0);
    // Handles the writes for the place the entries were declared with, which is why DVAPlace is
    // checked above.
    DVA_HandleWriteAccess(DDictPlace_IO_In);
    DVA_SetTime(0, 0);
    for (int i = 0; i < envAssets.nQuants; i++) {
        const tEnvAssetQuant &q = envAssets.Quants[i];
        const std::string name = q.Name;
        SCOPED_TRACE(name + " of " + std::to_string(q.ObjId));
        // Of the five records, just b's Arm has rz 0.5 and just a's Door has Mask 5; the other
        // records must still hold zero in both fields.
        EXPECT_EQ(q.rz, q.ObjId == b && name == "Arm" ? 0.5 : 0.0);
        EXPECT_EQ(q.Mask, q.ObjId == a && name == "Door" ? 5u : 0u);
        if (name == "Arm") {
            EXPECT_EQ(q.Axes, EnvAssetAxis_tx | EnvAssetAxis_rz);
        }
    }
    EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{});

    // After the delete the dictionary holds no pointer into the freed records.
    p_Env_AssetInfo_Delete();
    // Counts and capacities are not negative, so a zero sum means that all four are zero.
    EXPECT_EQ(envAssets.nQuants + envAssets.nObjects + envAssets.QuantsCap + envAssets.ObjectsCap, 0);
    // The entry outlives the delete, so reading through its Var must still reach valid memory.
    // Door of a held 5 before, so 0.0 shows that the old record is no longer read.
    const tDDictEntry *door = DDictGetEntry(instance(a, "Door").c_str());
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->GetFunc(door->Var), 0.0) << "the placeholder is cleared";
}

// Many objects grow both arrays past their first room.
TEST_F(EnvAssetTest, ManyObjectsEachDeclareTheirOwn)
{
    Files["Lamp.assetinfo"] = {{"Light", EnvAssetScope_Instance, EnvAssetKind_LightSignalMask, 0}};
    std::vector<int> ids;
    // Positions run from 5 to 5 + 7 * 11 = 82, so no two objects share one.
    for (int i = 0; i < 12; i++) ids.push_back(geometry(straightLine, 5 + 7 * i, "Lamp.assetinfo"));
    finish();
    ASSERT_EQ(p_Env_AssetInfo_New(), 0);
    p_Env_AssetInfo_DeclQuants();
    ASSERT_EQ(envAssets.nObjects, 12);
    ASSERT_EQ(envAssets.nQuants, 12);
    for (int id : ids) EXPECT_NE(DDictGetEntry(instance(id, "Light").c_str()), nullptr) << id;
}

TEST_F(EnvAssetTest, InvalidDeclarationsAreLeftOut)
{
    Files["Odd.assetinfo"] = {{"NoScope", EnvAssetScope_Invalid, EnvAssetKind_LightSignalMask, 0},
                              {"NoScopeArm", EnvAssetScope_Invalid, EnvAssetKind_Transform, EnvAssetAxis_tx},
                              {"NoKind", EnvAssetScope_Global, EnvAssetKind_Invalid, 0},
                              {"Good", EnvAssetScope_Global, EnvAssetKind_Transform, EnvAssetAxis_ty}};
    geometry(straightLine, 20, "Odd.assetinfo");
    finish();
    ASSERT_EQ(p_Env_AssetInfo_New(), 0);
    p_Env_AssetInfo_DeclQuants();
    ASSERT_EQ(envAssets.nQuants, 1);
    EXPECT_STREQ(envAssets.Quants[0].Name, "Good");
    EXPECT_NE(DDictGetEntry("Object.Good.ty"), nullptr);
    // No quantity with an empty or bare axis name.
    EXPECT_EQ(DDictGetEntry("Object."), nullptr);
    EXPECT_EQ(DDictGetEntry(".tx"), nullptr);
    // Two warnings for three rejected declarations: a missing scope is reported for either kind,
    // while NoKind is dropped without a warning.
    const auto warnings = LogCatch::take(LogKind_Warn, false);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("quantity 'NoScope' of the road geometry object"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("'NoScopeArm'"), std::string::npos) << warnings[1];
}

TEST_F(EnvAssetTest, RoadWithoutAssetsDeclaresNothing)
{
    geometry(straightLine, 20, "Bench.obj");
    finish();
    const int before = DDictGetCount();
    ASSERT_EQ(p_Env_AssetInfo_New(), 0);
    p_Env_AssetInfo_DeclQuants();
    EXPECT_EQ(envAssets.nObjects, 0);
    EXPECT_EQ(DDictGetCount(), before);
    EXPECT_TRUE(Pools.empty()) << "the reader is not asked without asset objects";
    // No road at all is also a successful start. The delete in TearDown then runs with the null
    // road as well, since Env.Road is restored after it.
    Env.Road = nullptr;
    EXPECT_EQ(p_Env_AssetInfo_New(), 0);
}

TEST_F(EnvAssetTest, FailingReaderFailsTheStart)
{
    geometry(straightLine, 20, "Missing.assetinfo");
    finish();
    EXPECT_EQ(p_Env_AssetInfo_New(), -1);
    const auto errors = LogCatch::take(LogKind_Err, false);
    // The order matters: first the reader's own message, passed on through the err callback, then
    // the two from the environment code.
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_NE(errors[0].find("AssetInfo 'Missing.assetinfo' not found!"), std::string::npos);
    EXPECT_NE(errors[1].find("Environment AssetInfo: failed to initialize the asset infofile handle"),
              std::string::npos);
    EXPECT_NE(errors[2].find("Environment AssetInfo: failed to get the asset infofile handle"), std::string::npos);
    // This object never got a description, so the delete in TearDown must not call standInDelete
    // for it, or Open would end at -1.
    EXPECT_EQ(envAssets.nObjects, 1) << "what was found stays until the delete";
}

// The reader searches the data pools made absolute and the test run's further mounts.
TEST_F(EnvAssetTest, SearchPathsFromPoolsAndMounts)
{
    // The strings are copied because the pools are replaced next; the getter may also return null.
    std::vector<std::string> savedPools;
    for (char *const *p = InfoGetDataPools(); p != nullptr && *p != nullptr; ++p) savedPools.emplace_back(*p);
    InfoSetDataPoolsV("relpool", "/abs/pool", nullptr);
    tInfo *testRun = InfoNew();
    const char *mounts[] = {"Extra", "More", nullptr};
    InfoSetTxt(testRun, "Lumivista.Mounts", mounts);
    tInfo *savedTestRun = SimCore.TestRunInf;
    SimCore.TestRunInf = testRun;

    // An empty declaration list is enough: the file is found, and an asset object must exist for
    // the reader to be given the paths.
    Files["Lamp.assetinfo"] = {};
    geometry(straightLine, 20, "Lamp.assetinfo");
    finish();
    // EXPECT rather than ASSERT, so that a failure still reaches the lines that restore the global
    // state.
    EXPECT_EQ(p_Env_AssetInfo_New(), 0);

    // Restored before the delete, so that SimCore does not keep a pointer to the freed test run.
    SimCore.TestRunInf = savedTestRun;
    InfoDelete(testRun);
    // The pointers refer to the strings in savedPools, which must stay unchanged until the pools
    // have been set.
    std::vector<char *> restore;
    for (std::string &s : savedPools) restore.push_back(s.data());
    restore.push_back(nullptr);
    InfoSetDataPools(restore.data());

    const std::string cwd = std::filesystem::current_path().string();
    // Started in /tmp/run, "relpool" becomes "/tmp/run/relpool", while the absolute path stays as
    // it is; the order is kept.
    EXPECT_EQ(Pools, (std::vector<std::string>{cwd + "/relpool", "/abs/pool"}));
    EXPECT_EQ(Mounts, (std::vector<std::string>{"Extra", "More"}));
    // The delete leaves the reader with no search paths for the next start.
    Pools = {"stale"};
    Mounts = {"stale"};
    // The stale entries can vanish only if the delete calls standInPools with empty lists.
    p_Env_AssetInfo_Delete();
    EXPECT_TRUE(Pools.empty());
    EXPECT_TRUE(Mounts.empty());
}

// A run without a front end has no data pools: the project directory stands in for them.
TEST_F(EnvAssetTest, WithoutDataPoolsTheProjectDirectoryIsThePool)
{
    std::vector<std::string> savedPools;
    for (char *const *p = InfoGetDataPools(); p != nullptr && *p != nullptr; ++p) savedPools.emplace_back(*p);
    InfoSetDataPools(nullptr);
    char *savedProject = SimCore.ProjectDir;
    // The trailing "/./" checks that the path is normalized: "/work/project/./" must arrive as
    // "/work/project". The array is local, so ProjectDir has to be restored before the test
    // returns.
    char project[] = "/work/project/./";
    SimCore.ProjectDir = project;

    Files["Lamp.assetinfo"] = {};
    geometry(straightLine, 20, "Lamp.assetinfo");
    finish();
    EXPECT_EQ(p_Env_AssetInfo_New(), 0);

    SimCore.ProjectDir = savedProject;
    std::vector<char *> restore;
    for (std::string &s : savedPools) restore.push_back(s.data());
    restore.push_back(nullptr);
    InfoSetDataPools(restore.data());
    EXPECT_EQ(Pools, std::vector<std::string>{"/work/project"});
    EXPECT_TRUE(Mounts.empty());
}

} // namespace
