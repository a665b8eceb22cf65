// Sensor assembly: sensor instances read from a vehicle parameter file (and a trailer's), their
// common settings and checks with the messages they give, the mount-frame rules, the look-ups
// and getters, the table's growth and the cross-echo flags of ultrasonic instances.
#include "sensors/SensorAssembly.h"
#include "sensors/SensorAssembly_Internal.h"

#include "core/rt/InfoParam.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "sensors/BdyFrame.h"

#include "tests/common/TrafficObjects_TestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#ifndef VTX_SOURCE_DIR
// Fallback for builds that do not pass the path. The example file opened by ExampleSensorCar is
// then looked up relative to the working directory, so the test must run from the source root.
#define VTX_SOURCE_DIR "."
#endif

namespace {

// Kept at namespace scope because the log hook is a plain function and cannot reach fixture
// members. SetUp empties it. A test that rebuilds again within its body must clear it too, or the
// later size and order checks would count the messages of the earlier rebuild.
std::vector<std::string> Reports; // "<class>: <text>" of every warning and error

// Takes the place of the log output while a test runs. Info messages are dropped, so an empty
// Reports means no warning or error came, not that nothing was logged.
int hook(int errClass, const char *text, int kind)
{
    if (kind != LogKind_Info) Reports.push_back(std::to_string(errClass) + ": " + text);
    return 1;
}

using tKeys = std::vector<std::pair<std::string, std::string>>;

// Fixture that gives each test a fresh set of frames, three traffic objects, an initialised sensor
// table and an empty vehicle data set. A test fills Vhcl through read, set or oneInstance, then
// calls start to bind the set and build the table, and then compares the global assembly and
// Reports. The table, the frame registry and SimCore are global, so TearDown has to undo what
// SetUp and the tests put there.
class SensorAssemblyTest : public ::testing::Test {
  protected:
    // The registry hands back the very address it was given, so these objects must outlive every
    // look-up. TearDown clears the registry before the fixture and its frames go away.
    tBdyFrame Fr1A{}, Fr1B{}, Fr2FL{}, FrCab{}, TrFr1A{};
    // Owned by the fixture. Tests that loop over cases delete it and put a new set in its place,
    // and TearDown deletes whichever one is current.
    tInfo *Vhcl = nullptr;
    // Stays null in tests without a trailer. Once set it belongs to the fixture, and
    // SimCore.TrailerInf only borrows the pointer.
    tInfo *Trailer = nullptr;
    TrafficObjects Traffic;
    // Member initialisers run when the fixture is constructed, before SetUp calls InfoParam_Init.
    // These ids must therefore be obtainable without that call.
    const int VhclId = InfoParam_Str2FileId("Vehicle");
    const int TrailerId = InfoParam_Str2FileId("Trailer");

    // The hook goes in first so that messages of the set-up itself are caught as well. The frame
    // registry has to be initialised before frames are registered, and the frames must be there
    // before a rebuild resolves the mounting of a sensor.
    void SetUp() override
    {
        Reports.clear();
        LogOutputHook = hook;
        SimCore.VhclClass = VhclClass_Car;
        InfoParam_Init();
        BdyFrame_Init();
        // Registered names carry the data set's name in front. A sensor that gives "Fr2FL" as its
        // mounting in the vehicle file ends up on "Vehicle_Fr2FL".
        ASSERT_EQ(BdyFrame_Register("Vehicle_Fr1A", &Fr1A), &Fr1A);
        ASSERT_EQ(BdyFrame_Register("Vehicle_Fr1B", &Fr1B), &Fr1B);
        ASSERT_EQ(BdyFrame_Register("Vehicle_Fr2FL", &Fr2FL), &Fr2FL);
        ASSERT_EQ(BdyFrame_Register("Vehicle_FrCab", &FrCab), &FrCab);
        // The only trailer frame registered. Trailer sensors in these tests give no mounting and
        // are expected on this one.
        ASSERT_EQ(BdyFrame_Register("Trailer_Fr1A", &TrFr1A), &TrFr1A);
        const double p[3] = {0, 0, 0};
        // Adds T0, T1 and T2, which makes Traffic2 the highest number a mounting in these tests
        // can use.
        for (int i = 0; i < 3; i++) Traffic.Add(("T" + std::to_string(i)).c_str(), p, 0, 0);
        ASSERT_EQ(SensorAssembly_Init(), 0);
        // Created but not yet bound. Binding is left to start, so a test can still fill or replace
        // the set first.
        Vhcl = InfoNew();
    }
    // The table is cleaned up first because its entries hold pointers into the data sets and to
    // the frames. The data sets are deleted only after the table and the parameter binding have
    // let go of them.
    void TearDown() override
    {
        SensorAssembly_Cleanup();
        InfoParam_Cleanup();
        BdyFrame_CleanUp();
        InfoDelete(Vhcl);
        if (Trailer) InfoDelete(Trailer);
        SimCore.TrailerCount = 0;
        // This pointer refers to the set deleted just above. Left in place, the next test's
        // rebuild would follow it into freed memory.
        SimCore.TrailerInf[0] = nullptr;
        SimCore.VhclClass = 0;
        LogOutputHook = nullptr;
    }

    // Adds the text to what the set already holds, so several calls can build one file piece by
    // piece. Messages about a set filled this way name the file "(memory block)", while a set
    // filled only key by key has an empty file name. A failed ASSERT here leaves the helper but
    // not the test that called it.
    static void read(tInfo *inf, const char *text)
    {
        ASSERT_EQ(InfoReadMem(nullptr, inf, text, (int)std::strlen(text)), 0);
    }
    // Replaces the keys named and leaves the others alone. A key from an earlier call therefore
    // persists until it is deleted or the whole set is replaced, which is why loops with missing
    // keys begin each case with a new set.
    static void set(tInfo *inf, const tKeys &keys)
    {
        for (const auto &[k, v] : keys) InfoSetStr(inf, k.c_str(), v.c_str());
    }
    // A trailer data set behind the vehicle, its sensors named "Tr." and mounted on its frames.
    void addTrailer(const char *text)
    {
        // Must run before start, since the rebuild finds trailer files through SimCore. Only the
        // trailer is bound here; the vehicle's set is bound by start.
        Trailer = InfoNew();
        read(Trailer, text);
        SimCore.TrailerInf[0] = Trailer;
        SimCore.TrailerCount = 1;
        ASSERT_EQ(InfoParam_Bind(TrailerId, Trailer), 0);
    }
    // Binds on each call because loops replace Vhcl, and the old binding would still point to the
    // deleted set. Where a test only changes keys in the same set, it calls SensorAssembly_New
    // directly. The bind uses EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    int start()
    {
        EXPECT_EQ(InfoParam_Bind(VhclId, Vhcl), 0);
        return SensorAssembly_New();
    }
    // The vehicle file with one active instance "S" of the type on Fr1A, with the keys every
    // type of it needs and then keys set or replaced.
    void oneInstance(const char *type, const tKeys &keys = {})
    {
        set(Vhcl, {{"Sensor.N", "1"},
                   {"Sensor.Param.0.Type", type},
                   {"Sensor.0.Ref.Param", "0"},
                   {"Sensor.0.Active", "1"},
                   {"Sensor.0.name", "S"},
                   {"Sensor.0.pos", "1 0 0.5"},
                   {"Sensor.0.rot", "0 0 0"},
                   {"Sensor.0.CalcClass", "Global"},
                   {"Sensor.0.ExtMotion", "0"},
                   {"Sensor.0.Quantities", "0"},
                   {"Sensor.0.Visualization", "0"},
                   {"Sensor.0.CycleTime", "40"},
                   {"Sensor.0.CycleOffset", "0"},
                   {"Sensor.0.Latency", "1 1"},
                   {"Sensor.0.CrossEchoes", "1"},
                   {"Sensor.0.Ref.Cluster", "0"}});
        set(Vhcl, keys);
    }
    // Every message expected in these tests has class 1, including those after which the rebuild
    // still succeeds. The class alone does not tell a warning from a refusal; the return value
    // does.
    static std::string err(const std::string &text) { return "1: " + text; }
    // A refusal by its key: the text with the value as written, the key and the (memory) file.
    static std::string keyed(const std::string &text, const std::string &value,
                             const std::string &key, const std::string &file = "")
    {
        // An empty value drops the bracketed part altogether. Text "T" with value "5" and key "K"
        // gives "T ('5'), key 'K', file ''", and without a value it gives "T, key 'K', file ''".
        return text + (value.empty() ? "" : " ('" + value + "')") + ", key '" + key +
               "', file '" + file + "'";
    }
};

// The example: instances of several types in the vehicle file.
const char *const VehicleFile = R"(
Sensor.N = 8
Sensor.Param.0.Type = Inertial
Sensor.Param.1.Type = Object
Sensor.Param.2.Type = Radar
Sensor.Param.3.Type = Road
Sensor.Param.4.Type = SAngle
Sensor.Param.5.Type = Camera
Sensor.Param.6.Type = Collision

Sensor.0.Ref.Param = 0
Sensor.0.Active = 1
Sensor.0.name = IMU
Sensor.0.pos = 1.5 0 0.4
Sensor.0.rot = 10 0 0
Sensor.0.CalcClass = Global+LocalNoG

Sensor.1.Ref.Param = 1
Sensor.1.Active = 1
Sensor.1.name = Front
Sensor.1.pos = 3.8 0 0.5
Sensor.1.rot = 0 2 0
Sensor.1.ExtMotion = 1
Sensor.1.Visualization = 1
Sensor.1.VisColor = 0.2 0.5 1.0
Sensor.1.CycleTime = 40
Sensor.1.CycleOffset = 5

Sensor.2.Ref.Param = 2
Sensor.2.Active = 1
Sensor.2.name = Front
Sensor.2.pos = 3.9 0 0.4
Sensor.2.rot = 0 0 0
Sensor.2.Visualization = 0
Sensor.2.CycleTime = 50
Sensor.2.CycleOffset = 10
Sensor.2.Parallelization = 1
Sensor.2.Latency = 1.0 1.5
Sensor.2.CPUAffinity = 1.5 -1.5 2.4

Sensor.3.Ref.Param = 3
Sensor.3.Active = 1
Sensor.3.name = Road
Sensor.3.pos = 2 0 0
Sensor.3.rot_z = 90
Sensor.3.Visualization = 0

Sensor.4.Ref.Param = 4
Sensor.4.Active = 0

Sensor.5.Ref.Param = -1
Sensor.5.Active = 1

Sensor.6.Ref.Param = 5
Sensor.6.Active = 1
Sensor.6.name = Front
Sensor.6.pos = 2 0 1.2
Sensor.6.rot = 0 0 0
Sensor.6.Visualization = 0
Sensor.6.CycleTime = 100
Sensor.6.CycleOffset = 0
Sensor.6.Parallelization = 0
Sensor.6.Latency = 1.0

Sensor.7.Ref.Param = 6
Sensor.7.Active = 1
)";

// Builds the table once from the whole text above and follows each type through its getters. The
// pointers taken on the way lead into the table, so they are used only until the rebuild at the
// end.
TEST_F(SensorAssemblyTest, InstancesOfSeveralTypesInFileOrder)
{
    read(Vhcl, VehicleFile);
    ASSERT_EQ(start(), 0);
    // The streamed text is evaluated only when the check fails, so Reports[0] is never touched
    // while the list is empty.
    EXPECT_TRUE(Reports.empty()) << Reports[0];
    // Sensor.N is 8, but Sensor.5 refers to parameter set -1 and gets no entry even though its
    // Active is 1.
    ASSERT_EQ(assembly.Count, 7) << "Ref.Param below 0 skips its i";
    const int types[] = {SensorType_Inertial, SensorType_Object, SensorType_Radar,
                         SensorType_Road,     SensorType_SAngle, SensorType_Camera,
                         SensorType_Collision};
    // The jump from 4 to 6 is the skipped Sensor.5. From there on the place in the table and the
    // number in the file differ: entry 5 holds Sensor.6 and entry 6 holds Sensor.7.
    const int inFile[] = {0, 1, 2, 3, 4, 6, 7};
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(assembly.Entries[i].Index, i);
        EXPECT_EQ(assembly.Entries[i].Type, types[i]);
        // Whoever goes back to the file for more keys of an entry needs this number and not Index.
        // With Index, entry 5 would read the keys of Sensor.5.
        EXPECT_EQ(SensorAssembly_GetInfoFileAssemblyIndex(&assembly.Entries[i]), inFile[i]);
        EXPECT_EQ(SensorAssembly_GetInfoFile(&assembly.Entries[i]), Vhcl);
    }
    // Two counts exist side by side. The getter counts active entries only, while TypeCount grows
    // with every push, so the inactive slip-angle sensor gives 0 here and 1 there.
    EXPECT_EQ(SensorAssembly_GetActiveInstanceCount(SensorType_SAngle), 0);
    EXPECT_EQ(assembly.TypeCount[SensorType_SAngle], 1) << "inactive entries count as pushed";
    EXPECT_EQ(SensorAssembly_GetFirstActiveEntry(SensorType_SAngle), nullptr);
    EXPECT_EQ(SensorAssembly_GetRefParam(&assembly.Entries[4]), 4);

    // Inertial: its calculation class selects the signals; no cycle control, no cluster.
    tSensorAssemblyEntry *imu = SensorAssembly_GetFirstActiveEntry(SensorType_Inertial);
    ASSERT_NE(imu, nullptr);
    const char *name = nullptr;
    ASSERT_EQ(SensorAssembly_GetName(imu, &name), 0);
    // The file says only "IMU". The rebuild puts the vehicle's prefix in front, and the look-ups
    // expect the full name.
    EXPECT_STREQ(name, "Vhcl.IMU");
    // Global+LocalNoG sets three bits: 0x1 for the global axes, 0x2 for the local ones and 0x100
    // for the NoG variant, together 0x103.
    EXPECT_EQ(imu->BdySensor.SigSel, 0x103u);
    EXPECT_EQ(imu->BdySensor.frame, &Fr1A);
    // An inertial entry gives 0 here, whereas the Road and Collision entries below give -1. A
    // caller that tests for missing cycle control has to expect both.
    EXPECT_EQ(SensorAssembly_GetCycleTime(imu), 0);
    EXPECT_EQ(SensorAssembly_GetCycleOffset(imu), 0);
    EXPECT_EQ(SensorAssembly_GetRefRSICluster(imu).iCluster, -1);
    double rot[3];
    ASSERT_EQ(SensorAssembly_GetOrientation(imu, rot), 0);
    EXPECT_EQ(rot[0], 10.0) << "as written, in degrees";

    // Object: settings of its type.
    tSensorAssemblyEntry *obj = SensorAssembly_GetFirstActiveEntry(SensorType_Object);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(SensorAssembly_GetExtMotion(obj), 1);
    EXPECT_EQ(SensorAssembly_GetVisualization(obj), 1);
    double c[3];
    ASSERT_EQ(SensorAssembly_GetVisColor(obj, c), 0);
    EXPECT_EQ(c[0], 0.2);
    EXPECT_EQ(c[1], 0.5);
    EXPECT_EQ(c[2], 1.0);
    EXPECT_EQ(SensorAssembly_GetCycleTime(obj), 40);
    EXPECT_EQ(SensorAssembly_GetCycleOffset(obj), 5);
    EXPECT_EQ(obj->BdySensor.SigSel, (uint32_t)BdySensor_Sig_Fr0);
    // Sensor.1 has no Parallelization key, and for an Object entry that means no threading.
    // LatencyFactors shows that a GroundTruth sensor without the key is treated as parallel.
    EXPECT_EQ(SensorAssembly_GetThreadingActive(obj), 0);
    ASSERT_EQ(SensorAssembly_GetOrientation(obj, rot), 0);
    EXPECT_EQ(rot[1], 2.0);

    // Radar: threading, latency and the CPU list rounded half away from zero.
    tSensorAssemblyEntry *radar = SensorAssembly_GetByNameAndType("Vhcl.Front", SensorType_Radar);
    ASSERT_EQ(radar, SensorAssembly_GetFirstActiveEntry(SensorType_Radar));
    // Needed besides the comparison above, because two look-ups that both found nothing would
    // agree on null.
    ASSERT_NE(radar, nullptr);
    EXPECT_EQ(radar->BdySensor.SigSel, 3u);
    EXPECT_EQ(SensorAssembly_GetThreadingActive(radar), 1);
    double lat[2];
    ASSERT_EQ(SensorAssembly_GetLatency(radar, lat), 0);
    EXPECT_EQ(lat[0], 1.0);
    EXPECT_EQ(lat[1], 1.5);
    int *cpus = nullptr, nCpus = 0;
    // The getter lends the entry's own array rather than a copy, so the caller must not free it.
    // The file's 1.5, -1.5 and 2.4 become 2, -2 and 2; equal numbers are kept, and the count stays
    // 3.
    ASSERT_EQ(SensorAssembly_GetCoreAffinity(radar, &cpus, &nCpus), 0);
    ASSERT_EQ(nCpus, 3);
    EXPECT_EQ(cpus, radar->CPUAffinity) << "still the entry's";
    EXPECT_EQ(cpus[0], 2);
    EXPECT_EQ(cpus[1], -2);
    EXPECT_EQ(cpus[2], 2);
    EXPECT_EQ(SensorAssembly_GetRefRSICluster(radar).iCluster, -1);
    EXPECT_EQ(SensorAssembly_GetRefRSICluster(radar).FileId, -1);

    // Road: only the z rotation, read from rot_z; no cycle control.
    tSensorAssemblyEntry *road = SensorAssembly_GetFirstActiveEntry(SensorType_Road);
    ASSERT_NE(road, nullptr);
    // The value -7 marks slots the getter leaves alone, which 0 could not do since it is a
    // plausible angle.
    double rz[3] = {-7, -7, -7};
    ASSERT_EQ(SensorAssembly_GetOrientation(road, rz), 0);
    // The rotation about z lands in the first slot, not in the third where the other types have
    // it.
    EXPECT_EQ(rz[0], 90.0);
    EXPECT_EQ(rz[1], -7.0) << "a Road entry writes one value only";
    EXPECT_EQ(SensorAssembly_GetCycleTime(road), -1);
    EXPECT_EQ(SensorAssembly_GetCycleOffset(road), -1);

    // Camera of the Radar's name: names clash only within a type.
    tSensorAssemblyEntry *cam = SensorAssembly_GetByNameAndType("Vhcl.Front", SensorType_Camera);
    // The file names three sensors "Front", an Object, a Radar and a Camera, so the name alone is
    // not enough to find one.
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(SensorAssembly_GetInfoFileAssemblyIndex(cam), 6);
    ASSERT_EQ(SensorAssembly_GetLatency(cam, lat), 0);
    EXPECT_EQ(lat[0], 1.0) << "one value without parallelization serves both factors";
    EXPECT_EQ(lat[1], 1.0);
    // Having no CPU list is not an error. Both variables still hold the radar's values at this
    // point, so the checks also prove that the getter resets them to null and 0.
    EXPECT_EQ(SensorAssembly_GetCoreAffinity(cam, &cpus, &nCpus), 0);
    EXPECT_EQ(nCpus, 0);
    EXPECT_EQ(cpus, nullptr);
    EXPECT_EQ(SensorAssembly_GetByNameAndType("Vhcl.Front", SensorType_Road), nullptr);
    // The look-up compares the whole name with its prefix; the name as written in the file finds
    // nothing.
    EXPECT_EQ(SensorAssembly_GetByNameAndType("Front", SensorType_Radar), nullptr);
    EXPECT_EQ(SensorAssembly_GetByNameAndType(nullptr, SensorType_Radar), nullptr);

    // Collision: no body sensor, no mount-frame check.
    tSensorAssemblyEntry *col = SensorAssembly_GetFirstActiveEntry(SensorType_Collision);
    ASSERT_NE(col, nullptr);
    // Sensor.7 has only Ref.Param and Active in the file. The rebuild succeeded without a message,
    // so no name, position or rotation is asked of this type.
    EXPECT_EQ(col->BdySensor.frame, nullptr);
    EXPECT_EQ(SensorAssembly_GetCycleTime(col), -1);

    // A body sensor copy is the whole record.
    tBdySensor bs;
    ASSERT_EQ(SensorAssembly_GetBdySensor(obj, &bs), 0);
    // Compares padding bytes as well, so a copy made member by member could fail here even with
    // equal values.
    EXPECT_EQ(std::memcmp(&bs, &obj->BdySensor, sizeof bs), 0);

    // A rebuild starts from an empty table.
    ASSERT_EQ(SensorAssembly_New(), 0);
    // Appending to the old entries would give 14, or stop at the first repeated name of one type.
    // From here on the entry pointers taken above must not be relied on.
    EXPECT_EQ(assembly.Count, 7);
    EXPECT_EQ(assembly.TypeCount[SensorType_Radar], 1);
}

// The example sensor car: its front object sensor, its inertial and slip-angle sensors, each
// on the body frame at the position its file gives (input system at the origin).
TEST_F(SensorAssemblyTest, ExampleSensorCar)
{
    ASSERT_EQ(
        InfoRead(nullptr, Vhcl, VTX_SOURCE_DIR "/examples/Project/Data/Vehicle/MidSizeCarSensors"),
        0);
    ASSERT_EQ(start(), 0);
    EXPECT_TRUE(Reports.empty()) << Reports[0];
    // The checks below index entries 0 to 4 directly, so the table must hold at least those. This
    // also ties the test to the order of the first five sensors in the example file.
    ASSERT_GE(assembly.Count, 5); // sensors of other kinds may follow
    const tSensorAssemblyEntry *front =
        SensorAssembly_GetByNameAndType("Vhcl.Front", SensorType_Object);
    ASSERT_EQ(front, &assembly.Entries[0]);
    EXPECT_EQ(front->BdySensor.frame, &Fr1A);
    EXPECT_EQ(front->BdySensor.MountPos[0], 4.75);
    EXPECT_EQ(front->BdySensor.MountPos[2], 0.5);
    EXPECT_EQ(SensorAssembly_GetCycleTime(front), 40);
    EXPECT_EQ(SensorAssembly_GetVisualization(front), 1);
    EXPECT_EQ(front->VisColor[1], 0.8);
    const tSensorAssemblyEntry *imu = SensorAssembly_GetFirstActiveEntry(SensorType_Inertial);
    ASSERT_EQ(imu, &assembly.Entries[1]);
    EXPECT_STREQ(imu->BdySensor.name, "Vhcl.IMU");
    EXPECT_EQ(imu->BdySensor.SigSel, 3u);
    const tSensorAssemblyEntry *sa = SensorAssembly_GetFirstActiveEntry(SensorType_SAngle);
    ASSERT_EQ(sa, &assembly.Entries[2]);
    EXPECT_STREQ(sa->BdySensor.name, "Vhcl.SlipAngle");
    EXPECT_EQ(sa->BdySensor.SigSel, 2u);
    EXPECT_EQ(sa->BdySensor.MountPos[0], 3.80);
    const tSensorAssemblyEntry *road = SensorAssembly_GetFirstActiveEntry(SensorType_Road);
    ASSERT_EQ(road, &assembly.Entries[3]);
    EXPECT_STREQ(road->BdySensor.name, "Vhcl.Road");
    EXPECT_EQ(SensorAssembly_GetRefParam(road), 3);
    const tSensorAssemblyEntry *lines = SensorAssembly_GetFirstActiveEntry(SensorType_Line);
    ASSERT_EQ(lines, &assembly.Entries[4]);
    EXPECT_STREQ(lines->BdySensor.name, "Vhcl.Lines");
    EXPECT_EQ(SensorAssembly_GetCycleTime(lines), 40);
    const tSensorAssemblyEntry *lanes = SensorAssembly_GetFirstActiveEntry(SensorType_ObjByLane);
    // Looked up by type alone and not tied to a place in the table, so further sensors may be put
    // before it in the example file.
    ASSERT_NE(lanes, nullptr);
    EXPECT_STREQ(lanes->BdySensor.name, "Vhcl.Lanes");
    EXPECT_EQ(SensorAssembly_GetRefParam(lanes), 6);
    EXPECT_EQ(SensorAssembly_GetCycleTime(lanes), 40);
}

TEST_F(SensorAssemblyTest, NoInstancesWithoutOrWithZeroSensorN)
{
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(assembly.Count, 0);
    set(Vhcl, {{"Sensor.N", "0"}, {"Sensor.0.Ref.Param", "0"}, {"Sensor.0.Active", "1"}});
    ASSERT_EQ(SensorAssembly_New(), 0);
    EXPECT_EQ(assembly.Count, 0);
    EXPECT_TRUE(Reports.empty());
    // The static frame and the traffic objects' frames are there to mount on.
    EXPECT_NE(BdyFrame_Lookup("Static0_Fr0", 0, 0), nullptr);
    EXPECT_NE(BdyFrame_Lookup("Traffic2_Fr1", 0, 0), nullptr);
}

// An unknown type fails the rebuild even on an inactive instance; a missing one too.
TEST_F(SensorAssemblyTest, TypeTextIsCheckedOnInactiveInstances)
{
    set(Vhcl, {{"Sensor.N", "1"},
               {"Sensor.Param.0.Type", "Sonar"},
               {"Sensor.0.Ref.Param", "0"},
               {"Sensor.0.Active", "0"}});
    // The type is resolved before Active matters, so an instance that is switched off still fails
    // the file.
    EXPECT_EQ(start(), -1);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_EQ(Reports[0], err(keyed("Sensor Parameters: Invalid Type", "Sonar", "Sensor.Param.0.Type")));
    EXPECT_EQ(assembly.Count, 0);

    Reports.clear();
    set(Vhcl, {{"Sensor.0.Ref.Param", "3"}});
    // Now the instance refers to a parameter set the file does not have. Two messages come in a
    // fixed order: the reader reports the missing key, then the assembly names the instance that
    // wanted it.
    EXPECT_EQ(SensorAssembly_New(), -1);
    ASSERT_EQ(Reports.size(), 2u);
    EXPECT_EQ(Reports[0], err("No entry 'Sensor.Param.3.Type', file ''"));
    EXPECT_EQ(Reports[1], err("Sensor Assembly 0: Can't read Sensor.Param.3.Type."));
}

// An inactive instance holds only what identifies it; a missing Active is reported and counts
// as inactive.
TEST_F(SensorAssemblyTest, InactiveInstanceKeepsOnlyItsIdentity)
{
    // All the other keys of a complete radar are present. Empty fields below therefore show that
    // they were not read, not that the file lacked them.
    oneInstance("Radar", {{"Sensor.0.Active", "0"}});
    ASSERT_EQ(start(), 0);
    ASSERT_EQ(assembly.Count, 1);
    const tSensorAssemblyEntry &e = assembly.Entries[0];
    EXPECT_EQ(e.Active, 0);
    EXPECT_EQ(e.Type, SensorType_Radar);
    EXPECT_EQ(e.RefParam, 0);
    EXPECT_EQ(e.InfoFile, Vhcl);
    EXPECT_EQ(e.BdySensor.name[0], '\0');
    EXPECT_EQ(e.BdySensor.frame, nullptr);
    // The file has 40 here; 0 is what an entry holds when the key was not read.
    EXPECT_EQ(e.CycleTime, 0);
    EXPECT_EQ(SensorAssembly_GetActiveInstanceCount(SensorType_Radar), 0);

    InfoDelKey(Vhcl, "Sensor.0.Active");
    // The rebuild succeeds although a message is given. Reports was not cleared in between, so the
    // single message also proves that the first rebuild was silent.
    ASSERT_EQ(SensorAssembly_New(), 0);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_EQ(Reports[0], err("No entry 'Sensor.0.Active', file ''"));
    EXPECT_EQ(assembly.Entries[0].Active, 0);
}

// Sensor.0 and Sensor.2 are radars and Sensor.1 is a camera, all named "Front". The camera passes
// after the first radar; the second radar is refused.
TEST_F(SensorAssemblyTest, DuplicatedNamesOfOneTypeFail)
{
    read(Vhcl, R"(
Sensor.N = 3
Sensor.Param.0.Type = Radar
Sensor.Param.1.Type = Camera
Sensor.0.Ref.Param = 0
Sensor.0.Active = 1
Sensor.0.name = Front
Sensor.0.pos = 3.9 0 0.4
Sensor.0.rot = 0 0 0
Sensor.0.Visualization = 0
Sensor.0.CycleTime = 50
Sensor.0.CycleOffset = 0
Sensor.0.Latency = 1 1
Sensor.1.Ref.Param = 1
Sensor.1.Active = 1
Sensor.1.name = Front
Sensor.1.pos = 3 0 1
Sensor.1.rot = 0 0 0
Sensor.1.Visualization = 0
Sensor.1.CycleTime = 50
Sensor.1.CycleOffset = 0
Sensor.1.Latency = 1 1
Sensor.2.Ref.Param = 0
Sensor.2.Active = 1
Sensor.2.name = Front
Sensor.2.pos = 3.9 0.5 0.4
Sensor.2.rot = 0 0 0
Sensor.2.Visualization = 0
Sensor.2.CycleTime = 50
Sensor.2.CycleOffset = 0
Sensor.2.Latency = 1 1
)");
    EXPECT_EQ(start(), -1);
    ASSERT_EQ(Reports.size(), 1u);
    // The key belongs to the later instance, where the rebuild stopped, and the text gives the
    // number of the earlier one, so both ends of the clash can be found.
    EXPECT_EQ(Reports[0], err(keyed("Sensor Assembly: Duplicated sensor names given. It names "
                                    "Sensor.0 too",
                                    "Front", "Sensor.2.name", "(memory block)")));
    EXPECT_EQ(assembly.Count, 2) << "Radar and Camera of one name stand; the entries so far stay";

    // An inactive entry of the name does not clash.
    Reports.clear();
    set(Vhcl, {{"Sensor.0.Active", "0"}});
    EXPECT_EQ(SensorAssembly_New(), 0);
    EXPECT_TRUE(Reports.empty());
    // The inactive radar still takes up an entry, so the count is 3. It stores no name, so the
    // second radar has nothing to clash with.
    EXPECT_EQ(assembly.Count, 3);
}

// Which names clash: those of the instances of one module, whose quantities share one prefix
// and whose look-up by name is one. FSpace and FSpacePlus entries are instances of the free-space
// sensor alike ("Sensor.FSpace.<name>."): two of one name ran without a word, the second's
// quantities declared over the first's. Kinds of modules of their own may share a name.
TEST_F(SensorAssemblyTest, NamesClashWithinTheInstancesOfOneModule)
{
    // Pairs of the same module are tried in both orders, so the check cannot depend on which of
    // the two types comes first.
    const struct {
        const char *First, *Second;
        bool Refused;
    } rows[] = {
        {"FSpace", "FSpacePlus", true},
        {"FSpacePlus", "FSpace", true},
        {"FSpacePlus", "FSpacePlus", true},
        {"FSpace", "Object", false},
        {"Radar", "RadarRSI", false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.First) + " then " + r.Second);
        // every row sets the same keys: each replaces the row's before
        tKeys keys = {{"Sensor.N", "2"}, {"Sensor.Param.0.Type", r.First}, {"Sensor.Param.1.Type", r.Second}};
        for (int i = 0; i < 2; i++) {
            const std::string p = "Sensor." + std::to_string(i) + ".";
            // The union of the keys that the listed types need. A type ignores those it has no use
            // for, which lets all rows share one list.
            const tKeys common = {{"Ref.Param", std::to_string(i)}, {"Active", "1"}, {"name", "Front"},
                                  {"pos", "3.9 0 0.4"}, {"rot", "0 0 0"}, {"ExtMotion", "0"},
                                  {"Quantities", "1"}, {"Visualization", "0"}, {"CycleTime", "50"},
                                  {"CycleOffset", "0"}, {"Latency", "1 1"}, {"Ref.Cluster", "0"}};
            for (const auto &[k, v] : common) keys.emplace_back(p + k, v);
        }
        set(Vhcl, keys);
        Reports.clear();
        if (!r.Refused) {
            EXPECT_EQ(start(), 0);
            EXPECT_TRUE(Reports.empty()) << Reports.front();
            EXPECT_EQ(assembly.Count, 2);
            continue;
        }
        EXPECT_EQ(start(), -1);
        ASSERT_EQ(Reports.size(), 1u);
        EXPECT_EQ(Reports[0], err(keyed("Sensor Assembly: Duplicated sensor names given. It names "
                                        "Sensor.0 too",
                                        "Front", "Sensor.1.name")));
        // The refused instance is not added; the first one stays.
        EXPECT_EQ(assembly.Count, 1);
    }
}

// The first collision instance is inactive and still blocks the second. The limit concerns entries
// of the type, not active ones, so switching one off does not make room for another.
TEST_F(SensorAssemblyTest, OnlyOneCollisionInstanceActiveOrNot)
{
    set(Vhcl, {{"Sensor.N", "2"},
               {"Sensor.Param.0.Type", "Collision"},
               {"Sensor.0.Ref.Param", "0"},
               {"Sensor.0.Active", "0"},
               {"Sensor.1.Ref.Param", "0"},
               {"Sensor.1.Active", "1"}});
    EXPECT_EQ(start(), -1);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_EQ(Reports[0],
              err("Sensor Assembly: Only a single instance of the collision sensor is allowed."));
}

// The inertial sensor's calculation class selects its signals; any other text selects both
// sets of axes with a warning that names it.
TEST_F(SensorAssemblyTest, CalcClassSelectsSignals)
{
    // Global alone is 0x1, adding Local gives 0x3, and LocalNoG adds 0x100 to that. "Local" on its
    // own is not an accepted text and falls back to 0x3, the same as "Global+Local".
    const std::pair<const char *, uint32_t> cases[] = {
        {"Global", 0x1}, {"Global+Local", 0x3}, {"Global+LocalNoG", 0x103}, {"Local", 0x3}};
    for (const auto &[text, sel] : cases) {
        oneInstance("Inertial", {{"Sensor.0.CalcClass", text}});
        ASSERT_EQ(start(), 0) << text;
        tSensorAssemblyEntry *e = SensorAssembly_GetFirstActiveEntry(SensorType_Inertial);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->BdySensor.SigSel, sel) << text;
    }
    // Reports was not cleared between the turns, so comparing the whole list shows that the three
    // valid texts gave no message and the fourth gave exactly one.
    EXPECT_EQ(Reports, std::vector<std::string>{
                           "1: Sensor Assembly 0: unknown CalcClass 'Local' (\"Global\", "
                           "\"Global+Local\" or \"Global+LocalNoG\"): \"Global+Local\" is used, "
                           "key 'Sensor.0.CalcClass', file ''"});
    Reports.clear();
    // Slip angle in its own axes, Radar in both, the others in Fr0.
    const std::pair<const char *, uint32_t> byType[] = {
        {"SAngle", 0x2}, {"Radar", 0x3}, {"Object", 0x1}, {"Road", 0x1}};
    // oneInstance writes CalcClass "Global" for these types too. SAngle still selects 0x2 and
    // Radar 0x3, so the key has no effect outside the inertial sensor.
    for (const auto &[type, sel] : byType) {
        oneInstance(type);
        ASSERT_EQ(start(), 0) << type;
        ASSERT_EQ(assembly.Count, 1);
        EXPECT_EQ(assembly.Entries[0].BdySensor.SigSel, sel) << type;
    }
}

// One row of LatencyFactors. The message is stored without its key part, which the loop appends
// from the value in the row.
struct tLatencyCase {
    const char *parallel; // nullptr: key missing (on)
    const char *latency;  // nullptr: key missing
    double lat0, lat1;    // factors when accepted
    const char *message;  // nullptr: accepted
};

// With parallelization on, exactly two factors are required. With it off, one value serves both,
// while none or three values silently give 0 and 0. Two values are checked in either mode: neither
// may be negative and the first may not exceed the second, so "0.3 0.3" passes and "0.5 0.2" does
// not.
TEST_F(SensorAssemblyTest, LatencyFactors)
{
    const tLatencyCase cases[] = {
        {"0", "0.2", 0.2, 0.2, nullptr},
        {"1", "0.2", 0, 0, "Sensor Assembly 0: could not read latency values"},
        {"0", "0.5 0.2", 0, 0, "Sensor Assembly 0: thread latency factors are not valid"},
        {"1", "-0.1 0.2", 0, 0, "Sensor Assembly 0: thread latency factors are not valid"},
        {"1", "0.1 0.3", 0.1, 0.3, nullptr},
        {"0", "0.3 0.3", 0.3, 0.3, nullptr},
        {"0", nullptr, 0, 0, nullptr},
        {"0", "0.1 0.2 0.3", 0, 0, nullptr},
        {nullptr, nullptr, 0, 0, "Sensor Assembly 0: could not read latency values"},
        {"1", "0.1 0.2 0.3", 0, 0, "Sensor Assembly 0: could not read latency values"},
    };
    for (const tLatencyCase &c : cases) {
        const std::string what =
            std::string(c.parallel ? c.parallel : "-") + " / " + (c.latency ? c.latency : "-");
        SCOPED_TRACE(what);
        // A fresh set is needed because some rows leave out a key, and the value of the row before
        // would otherwise still be there.
        InfoDelete(Vhcl);
        Vhcl = InfoNew();
        oneInstance("GroundTruth");
        // oneInstance has written "1 1", which has to go before a row can stand for a missing key.
        // Parallelization is not among its keys and needs no such step.
        InfoDelKey(Vhcl, "Sensor.0.Latency");
        if (c.parallel) InfoSetStr(Vhcl, "Sensor.0.Parallelization", c.parallel);
        if (c.latency) InfoSetStr(Vhcl, "Sensor.0.Latency", c.latency);
        Reports.clear();
        const int rv = start();
        if (c.message) {
            EXPECT_EQ(rv, -1);
            ASSERT_EQ(Reports.size(), 1u);
            EXPECT_EQ(Reports[0], err(keyed(c.message, c.latency ? c.latency : "",
                                            "Sensor.0.Latency")));
            continue;
        }
        ASSERT_EQ(rv, 0);
        EXPECT_TRUE(Reports.empty());
        double lat[2];
        ASSERT_EQ(SensorAssembly_GetLatency(&assembly.Entries[0], lat), 0);
        // Exact comparison is meant: the factors are kept in double precision, unlike the point
        // sizes and the sleep time in RawSignalDefaults.
        EXPECT_EQ(lat[0], c.lat0);
        EXPECT_EQ(lat[1], c.lat1);
    }
}

// The raw-signal render mode: missing is Disabled and reads no window position; the two others
// read it, truncated to ints.
TEST_F(SensorAssemblyTest, RenderModeOfRadarRawSignalSensor)
{
    // The position is deliberately unreadable. If the disabled mode looked at it, the rebuild
    // would fail or report something.
    oneInstance("RadarRSI", {{"Sensor.0.Rse.PositionInWindow", "not a position"}});
    ASSERT_EQ(start(), 0);
    EXPECT_TRUE(Reports.empty());
    const tSensorAssemblyEntry *e = &assembly.Entries[0];
    EXPECT_EQ(SensorAssembly_GetRseRenderMode(e), SensorRse_Disabled);
    EXPECT_EQ(SensorAssembly_GetRsePositionInWindowX(e), 0);
    EXPECT_EQ(SensorAssembly_GetFileOutput(e), 0);
    tSensorClusterRef ref = SensorAssembly_GetRefRSICluster(e);
    // Cluster 0 is a real cluster; "none" is -1. Cluster numbers count within one file, so the
    // reference is complete only with the file's id.
    EXPECT_EQ(ref.iCluster, 0);
    EXPECT_EQ(ref.FileId, VhclId);
    // The file holds a cycle time of 40, but this type takes no notice of it and the getter
    // answers -1.
    EXPECT_EQ(SensorAssembly_GetCycleTime(e), -1);

    set(Vhcl, {{"Sensor.0.Rse.RenderMode", "Color"},
               {"Sensor.0.Rse.PositionInWindow", "10.7 20.2"},
               {"Sensor.0.FileOutput", "1"},
               {"Sensor.0.Ref.Cluster", "3"}});
    ASSERT_EQ(SensorAssembly_New(), 0);
    // Fetched again because the rebuild has emptied and refilled the table.
    e = &assembly.Entries[0];
    EXPECT_EQ(SensorAssembly_GetRseRenderMode(e), SensorRse_Color);
    EXPECT_EQ(SensorAssembly_GetRsePositionInWindowX(e), 10);
    EXPECT_EQ(SensorAssembly_GetRsePositionInWindowY(e), 20);
    EXPECT_EQ(SensorAssembly_GetFileOutput(e), 1);
    EXPECT_EQ(SensorAssembly_GetRefRSICluster(e).iCluster, 3);
    set(Vhcl, {{"Sensor.0.Rse.RenderMode", "RawData"}});
    // The window position set for Color is still in the file, so RawData finds the one it needs.
    // ChecksOfActiveInstances covers the case without it.
    ASSERT_EQ(SensorAssembly_New(), 0);
    EXPECT_EQ(SensorAssembly_GetRseRenderMode(&assembly.Entries[0]), SensorRse_RawData);
    EXPECT_TRUE(Reports.empty());
}

// Settings of the point-cloud and camera raw-signal sensors with their defaults.
TEST_F(SensorAssemblyTest, RawSignalDefaults)
{
    oneInstance("LidarRSI", {{"Sensor.0.Visualization", "1"}, {"Sensor.0.VisColor", "1 1 0"}});
    ASSERT_EQ(start(), 0);
    const tSensorAssemblyEntry *e = &assembly.Entries[0];
    // The default is held in single precision. Widened to double it is about 0.0099999998, so a
    // comparison with the double 0.01 would fail.
    EXPECT_EQ(SensorAssembly_GetSleepTime(e), (double)0.01f);
    EXPECT_EQ(SensorAssembly_GetVisPointSizeMin(e), 5.0);
    EXPECT_EQ(SensorAssembly_GetVisPointSizeMax(e), 15.0);
    set(Vhcl, {{"Sensor.0.VisPointSizeMin", "0.1"}, {"Sensor.0.SleepTime", "0"}});
    ASSERT_EQ(SensorAssembly_New(), 0);
    e = &assembly.Entries[0];
    // 0.1f widened is about 0.1000000015, which differs from the double 0.1.
    EXPECT_EQ(SensorAssembly_GetVisPointSizeMin(e), (double)0.1f) << "single precision";
    // Zero is accepted here, although the message for a negative value speaks of a positive one.
    EXPECT_EQ(SensorAssembly_GetSleepTime(e), 0.0);

    // oneInstance on the same set replaces the type and turns visualization off again. The window
    // position is cut to whole pixels, 640.9 to 640, and not rounded as the CPU numbers are.
    oneInstance("CameraRSI", {{"Sensor.0.PosInWindow", "640.9 0"}});
    ASSERT_EQ(start(), 0);
    int pos[2];
    ASSERT_EQ(SensorAssembly_GetPosInWin(&assembly.Entries[0], pos), 0);
    EXPECT_EQ(pos[0], 640);
    EXPECT_EQ(pos[1], 0);
    EXPECT_TRUE(Reports.empty());
}

// One row of ChecksOfActiveInstances. The reports are listed in the order they must appear and
// without the class number. At least one key is required, because the trace text uses the first.
struct tFailCase {
    const char *type;
    tKeys keys; // set over the instance's keys; value "-" deletes the key
    std::vector<std::string> reports;
};

// Every check of an active instance fails the file with its message (after the reader's own
// where a required key is missing).
TEST_F(SensorAssemblyTest, ChecksOfActiveInstances)
{
    // The start shared by messages about a single instance; the number is the one in the file.
    const std::string lobe = "Sensor Assembly 0: ";
    const auto at = [&](const char *what, const char *value, const char *key) {
        return keyed(lobe + what, value, key);
    };
    // Each row spoils one setting of an instance that is otherwise complete, so only that check
    // can fail. The base cycle time is 40, which makes an offset of 40 the smallest one refused;
    // 39 would pass. The nan and inf rows expect the reader's message: a comparison such as "value
    // <= 0" is false for nan and would let it through. Rows with a missing key expect the reader's
    // message first and then, for some keys, the assembly's own.
    const tFailCase cases[] = {
        {"Object",
         {{"Sensor.0.CycleTime", "0"}},
         {at("Cycle time must have a positive non-zero value", "0", "Sensor.0.CycleTime")}},
        {"Object",
         {{"Sensor.0.CycleTime", "nan"}},
         {"Value 'nan' is no whole number, key 'Sensor.0.CycleTime', file ''"}},
        {"Line",
         {{"Sensor.0.CycleOffset", "-1"}},
         {at("Cycle offset must have a non-negative value", "-1", "Sensor.0.CycleOffset")}},
        {"Line",
         {{"Sensor.0.CycleOffset", "40"}},
         {at("Cycle offset must be below the cycle time (40 ms)", "40", "Sensor.0.CycleOffset")}},
        {"Object",
         {{"Sensor.0.Visualization", "1"}, {"Sensor.0.VisColor", "0.5 1.2 0"}},
         {at("specify rgb color values between 0.0 and 1.0", "0.5 1.2 0", "Sensor.0.VisColor")}},
        {"Object",
         {{"Sensor.0.Visualization", "1"}, {"Sensor.0.VisColor", "-0.1 0 0"}},
         {at("specify rgb color values between 0.0 and 1.0", "-0.1 0 0", "Sensor.0.VisColor")}},
        {"LidarRSI",
         {{"Sensor.0.Visualization", "1"},
          {"Sensor.0.VisColor", "0 0 1"},
          {"Sensor.0.VisPointSizeMax", "0"}},
         {at("Expert Parameter VisPointSizeMax / VisPointSizeMin not valid (<= 0)value", "0",
             "Sensor.0.VisPointSizeMax")}},
        {"LidarRSI",
         {{"Sensor.0.SleepTime", "-0.01"}},
         {at("SleepTime must have a positive value", "-0.01", "Sensor.0.SleepTime")}},
        {"RadarRSI",
         {{"Sensor.0.FileOutput", "2"}},
         {at("FileOutput must be either 0 or 1", "2", "Sensor.0.FileOutput")}},
        {"RadarRSI",
         {{"Sensor.0.Rse.RenderMode", "Grey"}},
         {lobe + "Rse.RenderMode has invalid value \"Grey\". Possible values are \"Disabled\", "
                 "\"RawData\" and \"Color\", key 'Sensor.0.Rse.RenderMode', file ''"}},
        {"RadarRSI",
         {{"Sensor.0.Rse.RenderMode", "RawData"}},
         {"Missing entry 'Sensor.0.Rse.PositionInWindow', file ''",
          at("Could not read Rse.PositionInWindow.", "", "Sensor.0.Rse.PositionInWindow")}},
        {"FSpacePlus",
         {{"Sensor.0.Ref.Cluster", "-1"}},
         {at("Ref.Cluster must have a positive value", "-1", "Sensor.0.Ref.Cluster")}},
        {"CameraRSI",
         {{"Sensor.0.PosInWindow", "0 -1"}},
         {at("PosInWindow must be positive", "0 -1", "Sensor.0.PosInWindow")}},
        {"USonicRSI",
         {{"Sensor.0.CrossEchoes", "-"}},
         {"Missing entry 'Sensor.0.CrossEchoes', file ''",
          keyed("Sensor Assembly: Invalid parametrization of cross echoes.", "",
                "Sensor.0.CrossEchoes")}},
        {"Inertial",
         {{"Sensor.0.CalcClass", "-"}},
         {"No entry 'Sensor.0.CalcClass', file ''", lobe + "Missing parameter CalcClass."}},
        {"Object",
         {{"Sensor.0.name", "-"}},
         {"No entry 'Sensor.0.name', file ''", "Can't get parameters for body sensor 'Sensor.0'",
          lobe + "Error initializing Body Sensor"}},
        {"Object",
         {{"Sensor.0.pos", "1 nan 0.5"}},
         {"Value '1 nan 0.5' holds a number that is not finite, key 'Sensor.0.pos', file ''",
          "Can't get parameters for body sensor 'Sensor.0'", lobe + "Error initializing Body Sensor"}},
        {"Object",
         {{"Sensor.0.rot", "0 inf 0"}},
         {"Value '0 inf 0' holds a number that is not finite, key 'Sensor.0.rot', file ''",
          "Can't get parameters for body sensor 'Sensor.0'", lobe + "Error initializing Body Sensor"}},
        {"Road",
         {{"Sensor.0.rot_z", "nan"}},
         {"Value 'nan' is no number, key 'Sensor.0.rot_z', file ''"}},
        {"Radar",
         {{"Sensor.0.CPUAffinity", "1 nan"}},
         {"Value 'nan' of row 2, column 1 is no number, key 'Sensor.0.CPUAffinity', file ''"}},
        {"Object", {{"Sensor.0.rot", "-"}}, {"Missing entry 'Sensor.0.rot', file ''"}},
        {"Object", {{"Sensor.0.ExtMotion", "-"}}, {"No entry 'Sensor.0.ExtMotion', file ''"}},
        {"Radar", {{"Sensor.0.CycleTime", "-"}}, {"No entry 'Sensor.0.CycleTime', file ''"}},
        {"Object",
         {{"Sensor.0.Mounting", "Fr2FL"}},
         {keyed("Sensor Assembly: Error initializing Body Sensor for Vhcl.S: invalid mount frame",
                "Fr2FL", "Sensor.0.Mounting")}},
    };
    for (const tFailCase &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.keys[0].first);
        // Rows delete keys and add others that oneInstance does not write, so neither may reach
        // the next row.
        InfoDelete(Vhcl);
        Vhcl = InfoNew();
        oneInstance(c.type);
        for (const auto &[k, v] : c.keys) {
            // The dash stands for deletion, so it cannot be used as a value to be tested.
            if (v == "-")
                InfoDelKey(Vhcl, k.c_str());
            else
                InfoSetStr(Vhcl, k.c_str(), v.c_str());
        }
        Reports.clear();
        EXPECT_EQ(start(), -1);
        std::vector<std::string> want;
        for (const std::string &r : c.reports) want.push_back(err(r));
        // Compares the complete list, so an additional message or a changed order fails as well.
        EXPECT_EQ(Reports, want);
        // The failing instance is the only one in the file and must not have been added.
        EXPECT_EQ(assembly.Count, 0);
    }
}

// A count beyond the instances the file defines ends the rebuild at the first one missing, at
// once whatever the count; the instances before it stay until the next rebuild.
TEST_F(SensorAssemblyTest, CountBeyondTheInstancesDefined)
{
    // The second count is far beyond anything that could be looped over or allocated ahead in
    // reasonable time. An instance counts as defined when its Ref.Param key exists, so both cases
    // stop at Sensor.1.
    for (const char *n : {"2", "100000000"}) {
        SCOPED_TRACE(n);
        InfoDelete(Vhcl);
        Vhcl = InfoNew();
        oneInstance("Object", {{"Sensor.N", n}});
        Reports.clear();
        EXPECT_EQ(start(), -1);
        EXPECT_EQ(Reports, std::vector<std::string>{err(
                               "Sensor Assembly: Sensor.N = " + std::string(n) +
                               " counts Sensor.1, which the file does not define (no key "
                               "'Sensor.1.Ref.Param'), key 'Sensor.N', file ''")});
        // Sensor.0 was complete and had already been added when the missing one was noticed.
        EXPECT_EQ(assembly.Count, 1);
    }
    // An instance skipped by its parameter set below 0 is defined.
    oneInstance("Object", {{"Sensor.N", "2"}, {"Sensor.1.Ref.Param", "-1"}});
    Reports.clear();
    // The key Sensor.1.Ref.Param exists, and that is all the check asks for; its value of -1 then
    // skips the instance without a message.
    EXPECT_EQ(start(), 0);
    EXPECT_TRUE(Reports.empty());
}

// A count below 0 used to add nothing without a word (only the result store's missing
// quantities told): refused by key and file.
TEST_F(SensorAssemblyTest, CountBelowZeroIsRefused)
{
    // The instance itself is valid, so the refusal can come only from the count.
    oneInstance("Object", {{"Sensor.N", "-1"}});
    Reports.clear();
    EXPECT_EQ(start(), -1);
    EXPECT_EQ(assembly.Count, 0);
    EXPECT_EQ(Reports, std::vector<std::string>{err("Value '-1' is below 0, key 'Sensor.N', file ''")});
}

// One row of MountFrameRules. A mounting without an underscore is a frame of the sensor's own
// file; one with an underscore is already a full registered name.
struct tMountCase {
    const char *type;
    const char *mounting;
    int vhclClass;
    bool allowed;
};

// The frames each kind of sensor may sit on.
TEST_F(SensorAssemblyTest, MountFrameRules)
{
    // Object and GroundTruth are accepted on the frames of traffic objects and of the static
    // world, while Radar, Line, Inertial and SAngle are refused there. On Fr2FL the inertial
    // sensor is accepted and SAngle and Object are not. The cab frame depends on the vehicle
    // class: the same radar is refused on a car and accepted on a truck.
    const tMountCase cases[] = {
        {"Object", "Traffic2_Fr1", VhclClass_Car, true},
        {"GroundTruth", "Static0_Fr0", VhclClass_Car, true},
        {"Radar", "Traffic2_Fr1", VhclClass_Car, false},
        {"Line", "Static0_Fr0", VhclClass_Car, false},
        {"Inertial", "Traffic0_Fr1", VhclClass_Car, false},
        {"SAngle", "Traffic0_Fr1", VhclClass_Car, false},
        {"Inertial", "Fr2FL", VhclClass_Car, true},
        {"SAngle", "Fr2FL", VhclClass_Car, false},
        {"Object", "Fr2FL", VhclClass_Car, false},
        {"Object", "Fr1B", VhclClass_Car, true},
        {"Line", "Fr1A", VhclClass_Car, true},
        {"Radar", "FrCab", VhclClass_Car, false},
        {"Radar", "FrCab", VhclClass_Truck, true},
        {"Inertial", "FrCab", VhclClass_Truck, true},
        {"SAngle", "FrCab", VhclClass_Car, false},
    };
    for (const tMountCase &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " on " + c.mounting);
        InfoDelete(Vhcl);
        Vhcl = InfoNew();
        // Cab.Kind is set in every row, whichever frame is used. The two radar rows on FrCab
        // therefore differ only in the vehicle class.
        oneInstance(c.type, {{"Sensor.0.Mounting", c.mounting}, {"Cab.Kind", "Elastic"}});
        // Has to be set before start, because the rebuild judges the cab frame by it.
        SimCore.VhclClass = c.vhclClass;
        Reports.clear();
        const int rv = start();
        if (c.allowed) {
            EXPECT_EQ(rv, 0);
            EXPECT_TRUE(Reports.empty());
            ASSERT_EQ(assembly.Count, 1);
            // "Traffic2_Fr1" is compared as it stands, while "Fr1B" is expected as "Vehicle_Fr1B".
            // The frame must be the one asked for, not merely some frame that is allowed.
            EXPECT_STREQ(assembly.Entries[0].BdySensor.frame->name,
                         std::strchr(c.mounting, '_')
                             ? c.mounting
                             : ("Vehicle_" + std::string(c.mounting)).c_str());
        } else {
            EXPECT_EQ(rv, -1);
            ASSERT_EQ(Reports.size(), 1u);
            EXPECT_EQ(Reports[0], err(keyed("Sensor Assembly: Error initializing Body Sensor for "
                                            "Vhcl.S: invalid mount frame",
                                            c.mounting, "Sensor.0.Mounting")));
        }
    }
}

// A trailer file follows the vehicle file; its sensors carry its prefix, so a name used in
// both does not clash; the trailer takes no line sensor.
TEST_F(SensorAssemblyTest, TrailerFileFollowsVehicleFile)
{
    // The vehicle's radar is named "S", and so is the trailer's first sensor of the same type.
    // Only the prefixes keep the two apart.
    oneInstance("Radar");
    addTrailer(R"(
Sensor.N = 2
Sensor.Param.0.Type = Radar
Sensor.Param.1.Type = USonicRSI
Sensor.0.Ref.Param = 0
Sensor.0.Active = 1
Sensor.0.name = S
Sensor.0.pos = -1 0 0.5
Sensor.0.rot = 0 0 180
Sensor.0.Visualization = 0
Sensor.0.CycleTime = 50
Sensor.0.CycleOffset = 0
Sensor.0.Latency = 1 1
Sensor.1.Ref.Param = 1
Sensor.1.Active = 1
Sensor.1.name = U
Sensor.1.pos = -1 0.5 0.5
Sensor.1.rot = 0 0 180
Sensor.1.ExtMotion = 0
Sensor.1.Visualization = 0
Sensor.1.CrossEchoes = 1
Sensor.1.Ref.Cluster = 2
)");
    ASSERT_EQ(start(), 0);
    EXPECT_TRUE(Reports.empty()) << Reports[0];
    ASSERT_EQ(SensorAssembly_GetActiveInstanceCount(SensorType_Radar), 2);
    tSensorAssemblyEntry *a = SensorAssembly_GetFirstActiveEntry(SensorType_Radar);
    ASSERT_NE(a, nullptr);
    // The walk over active entries does not stop at the end of a file; it goes from the vehicle's
    // radar to the trailer's.
    tSensorAssemblyEntry *b = SensorAssembly_GetNextActiveEntry(a);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SensorAssembly_GetNextActiveEntry(b), nullptr);
    EXPECT_STREQ(a->BdySensor.name, "Vhcl.S");
    EXPECT_EQ(a->InfoFile, Vhcl);
    EXPECT_STREQ(b->BdySensor.name, "Tr.S");
    EXPECT_EQ(b->InfoFile, Trailer);
    EXPECT_EQ(b->BdySensor.frame, &TrFr1A);
    // Numbering starts again at 0 in each file, while Index runs on over all of them. A number
    // from the file is therefore unique only together with its InfoFile.
    EXPECT_EQ(SensorAssembly_GetInfoFileAssemblyIndex(b), 0);
    tSensorAssemblyEntry *u = SensorAssembly_GetFirstActiveEntry(SensorType_USonicRSI);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(SensorAssembly_GetRefRSICluster(u).iCluster, 2);
    // Cluster 2 is meant within the trailer's file. With the vehicle's id the reference would lead
    // to a different cluster.
    EXPECT_EQ(SensorAssembly_GetRefRSICluster(u).FileId, TrailerId);
    EXPECT_EQ(u->Index, 2);

    InfoSetStr(Trailer, "Sensor.Param.0.Type", "Line");
    // The trailer text gives this sensor no ExtMotion. It is added so that the mount frame is the
    // only thing left to refuse.
    InfoSetStr(Trailer, "Sensor.0.ExtMotion", "0");
    EXPECT_EQ(SensorAssembly_New(), -1);
    ASSERT_EQ(Reports.size(), 1u);
    // The trailer has no Mounting key, so the message shows no value but still names the key. The
    // frame refused is the default one; a line sensor on the vehicle's Fr1A is accepted in
    // MountFrameRules.
    EXPECT_EQ(Reports[0],
              err(keyed("Sensor Assembly: Error initializing Body Sensor for Tr.S: invalid mount "
                        "frame",
                        "", "Sensor.0.Mounting", "(memory block)")));
    EXPECT_EQ(assembly.Count, 1) << "the vehicle's entry read before stays until the next rebuild";
}

// The cross-echo flags of an ultrasonic instance name the ultrasonic entries of its file (or of
// all files) and land at the ordinal of each active instance.
TEST_F(SensorAssemblyTest, CrossEchoes)
{
    // Template for one ultrasonic instance. Only the number, the active flag and the list of echo
    // flags vary; the arguments of the snprintf below must follow the order of the placeholders
    // exactly.
    const char *const ultrasonic = R"(
Sensor.%d.Ref.Param = 0
Sensor.%d.Active = %d
Sensor.%d.name = U%d
Sensor.%d.pos = 0 0 0
Sensor.%d.rot = 0 0 0
Sensor.%d.ExtMotion = 0
Sensor.%d.Visualization = 0
Sensor.%d.Ref.Cluster = 0
Sensor.%d.CrossEchoes = %s
)";
    // A null for the last argument leaves the key out, which confines the flags to the instance's
    // own file.
    auto add = [&](tInfo *inf, int i, int active, const char *flags, const char *across) {
        char buf[1024];
        std::snprintf(buf, sizeof buf, ultrasonic, i, i, active, i, i, i, i, i, i, i, i, flags);
        read(inf, buf);
        if (across)
            InfoSetStr(inf, ("Sensor." + std::to_string(i) + ".CrossEchoesAcrossFiles").c_str(),
                       across);
    };
    InfoSetStr(Vhcl, "Sensor.N", "3");
    InfoSetStr(Vhcl, "Sensor.Param.0.Type", "USonicRSI");
    add(Vhcl, 0, 1, "0 1 1", nullptr);
    // This inactive instance still takes the second place in the flag lists of its file, but it
    // has no place in the results.
    add(Vhcl, 1, 0, "1 1 1", nullptr);
    add(Vhcl, 2, 1, "1 0 2.7", nullptr);
    Trailer = InfoNew();
    InfoSetStr(Trailer, "Sensor.N", "2");
    InfoSetStr(Trailer, "Sensor.Param.0.Type", "USonicRSI");
    add(Trailer, 0, 1, "1", nullptr);
    // Four flags for five entries: across files they stand for U0, U1, U2 and T0, and none is left
    // for T1.
    add(Trailer, 1, 1, "1 1 1 1", "1");
    SimCore.TrailerInf[0] = Trailer;
    SimCore.TrailerCount = 1;
    ASSERT_EQ(InfoParam_Bind(TrailerId, Trailer), 0);
    ASSERT_EQ(start(), 0);
    EXPECT_TRUE(Reports.empty()) << Reports[0];
    // Five entries but four active ones, which is why the result arrays below have four places.
    ASSERT_EQ(assembly.Count, 5);
    ASSERT_EQ(SensorAssembly_GetActiveInstanceCount(SensorType_USonicRSI), 4);
    const tSensorAssemblyEntry *u0 = &assembly.Entries[0], *u2 = &assembly.Entries[2];
    const tSensorAssemblyEntry *t0 = &assembly.Entries[3], *t1 = &assembly.Entries[4];
    // nOnes counts the flags equal to 1. "0 1 1" gives 2, while "1 0 2.7" gives 1 because the
    // third flag is stored as 2. That flag still marks an echo, as any non-zero value does.
    EXPECT_EQ(u0->CrossEchoes.nOnes, 2);
    EXPECT_EQ(u2->CrossEchoes.nOnes, 1) << "2.7 is truncated to 2";
    EXPECT_EQ(u2->CrossEchoes.Flags[2], 2);
    EXPECT_EQ(t1->CrossEchoes.AcrossFiles, 1);

    // The caller provides one int for each active ultrasonic instance of all files. The array must
    // be zeroed beforehand, since the getter sets places and clears none.
    auto echoes = [](const tSensorAssemblyEntry *e) {
        std::vector<int> v(4, 0);
        EXPECT_EQ(SensorAssembly_GetCrossEchoes(e, v.data()), 0);
        return v;
    };
    // U0: flags of U0, U1 (inactive), U2 -> only U2, the second active instance.
    EXPECT_EQ(echoes(u0), (std::vector<int>{0, 1, 0, 0}));
    // U2: flags 1 for U0, the non-zero 2 for itself.
    EXPECT_EQ(echoes(u2), (std::vector<int>{1, 1, 0, 0}));
    // T0 of the trailer file: its one flag is its own, the third active instance.
    EXPECT_EQ(echoes(t0), (std::vector<int>{0, 0, 1, 0}));
    // T1 across files: U0, U1 (inactive), U2, T0 flagged; its list ends before T1 itself.
    EXPECT_EQ(echoes(t1), (std::vector<int>{1, 1, 1, 0}));
    // Values already set stay set.
    std::vector<int> v = {0, 0, 0, 7};
    ASSERT_EQ(SensorAssembly_GetCrossEchoes(u0, v.data()), 0);
    EXPECT_EQ(v, (std::vector<int>{0, 1, 0, 7}));

    int dummy[4] = {};
    EXPECT_EQ(SensorAssembly_GetCrossEchoes(nullptr, dummy), -1);
    tSensorAssemblyEntry radar{};
    radar.Type = SensorType_Radar;
    EXPECT_EQ(SensorAssembly_GetCrossEchoes(&radar, dummy), -1);
    tSensorAssemblyEntry noList{};
    // The type is right this time, but the zeroed entry has no flag list, and that is refused too.
    noList.Type = SensorType_USonicRSI;
    EXPECT_EQ(SensorAssembly_GetCrossEchoes(&noList, dummy), -1);
}

// Every getter accepts a null entry, but the answers differ. The switches such as ExtMotion and
// Visualization give 0, as if turned off, while most of the others give -1 or null.
TEST_F(SensorAssemblyTest, GettersOfNoEntryGiveFallbacks)
{
    const tSensorAssemblyEntry *e = nullptr;
    const char *name = "x";
    tBdySensor bs;
    double d[3];
    int i2[2], *arr = nullptr, n = 0;
    EXPECT_EQ(SensorAssembly_GetInfoFile(e), nullptr);
    EXPECT_EQ(SensorAssembly_GetInfoFileAssemblyIndex(e), -1);
    EXPECT_EQ(SensorAssembly_GetRefParam(e), -1);
    EXPECT_EQ(SensorAssembly_GetRefRSICluster(e).iCluster, -1);
    EXPECT_EQ(SensorAssembly_GetRefRSICluster(e).FileId, -1);
    EXPECT_EQ(SensorAssembly_GetName(e, &name), -1);
    // The output argument keeps its old value on failure, so a caller has to check the return code
    // before using it.
    EXPECT_STREQ(name, "x");
    EXPECT_EQ(SensorAssembly_GetBdySensor(e, &bs), -1);
    EXPECT_EQ(SensorAssembly_GetOrientation(e, d), -1);
    EXPECT_EQ(SensorAssembly_GetExtMotion(e), 0);
    EXPECT_EQ(SensorAssembly_GetQuantities(e), 0);
    EXPECT_EQ(SensorAssembly_GetVisualization(e), 0);
    EXPECT_EQ(SensorAssembly_GetThreadingActive(e), 0);
    EXPECT_EQ(SensorAssembly_GetVisColor(e, d), -1);
    EXPECT_EQ(SensorAssembly_GetPosInWin(e, i2), -1);
    EXPECT_EQ(SensorAssembly_GetLatency(e, d), -1);
    EXPECT_EQ(SensorAssembly_GetCoreAffinity(e, &arr, &n), -1);
    EXPECT_EQ(SensorAssembly_GetCycleTime(e), -1);
    EXPECT_EQ(SensorAssembly_GetCycleOffset(e), -1);
    EXPECT_EQ(SensorAssembly_GetVisPointSizeMin(e), -1.0);
    EXPECT_EQ(SensorAssembly_GetVisPointSizeMax(e), -1.0);
    EXPECT_EQ(SensorAssembly_GetSleepTime(e), -1.0);
    EXPECT_EQ(SensorAssembly_GetFileOutput(e), -1);
    EXPECT_EQ(SensorAssembly_GetRseRenderMode(e), -1);
    EXPECT_EQ(SensorAssembly_GetRsePositionInWindowX(e), -1);
    EXPECT_EQ(SensorAssembly_GetRsePositionInWindowY(e), -1);
    EXPECT_EQ(SensorAssembly_GetNextActiveEntry(e), nullptr);
}

TEST_F(SensorAssemblyTest, TypeTextsAndTypesOutsideTheTable)
{
    EXPECT_STREQ(SensorType_Str(SensorType_SAngle), "SAngle");
    EXPECT_STREQ(SensorType_Str(SensorType_ObjByLane), "ObjByLane");
    EXPECT_STREQ(SensorType_Str(SensorType_GroundTruth), "GroundTruth");
    // 18 and -1 lie just outside the two ends of what is accepted, so both bounds are tried.
    EXPECT_EQ(SensorType_Str(18), nullptr);
    EXPECT_EQ(SensorType_Str(-1), nullptr);
    // The round trip works only if each type has a text and no two types share one.
    for (int t = 0; t < SensorType_Count; t++) EXPECT_EQ(SensorType_FromStr(SensorType_Str(t)), t);
    // The comparison is case-sensitive: "Radar" is known and "radar" is not.
    EXPECT_EQ(SensorType_FromStr("radar"), -1);
    EXPECT_EQ(SensorType_FromStr(nullptr), -1);
    EXPECT_EQ(SensorAssembly_GetActiveInstanceCount(18), 0);
    EXPECT_EQ(SensorAssembly_GetActiveInstanceCount(-1), 0);
    EXPECT_EQ(SensorAssembly_GetFirstActiveEntry(18), nullptr);
    EXPECT_EQ(SensorAssembly_GetByNameAndType("Vhcl.S", -1), nullptr);
}

// Pushed entries: the table doubles when full and keeps them in order; a type outside the table
// is refused without counting.
TEST_F(SensorAssemblyTest, PushBackGrowsTheTable)
{
    EXPECT_EQ(assembly.Capacity, 8);
    // Nine entries are one more than the first capacity of 8, so the table grows exactly once.
    for (int i = 0; i < 9; i++) {
        tSensorAssemblyEntry e{};
        // Even numbers give five Object entries and odd ones four Radar entries. Number 4 is the
        // inactive one, which leaves four active Objects.
        e.Type = i % 2 ? SensorType_Radar : SensorType_Object;
        e.Active = i != 4;
        // A deliberately wrong number. The push has to replace it with the entry's place in the
        // table.
        e.Index = 99;
        std::snprintf(e.BdySensor.name, sizeof e.BdySensor.name, "Vhcl.P%d", i);
        e.nCPUAffinity = 1;
        // Each entry needs a block of its own; one block shared by several entries would be owned,
        // and in the end freed, more than once.
        e.CPUAffinity = static_cast<int *>(malloc(sizeof(int))); // the table takes it over
        e.CPUAffinity[0] = i;
        ASSERT_EQ(sensorAssembly_pushBack(&e), 0);
    }
    EXPECT_EQ(assembly.Capacity, 16);
    EXPECT_EQ(assembly.Count, 9);
    for (int i = 0; i < 9; i++) {
        EXPECT_EQ(assembly.Entries[i].Index, i);
        // Entry 8 was added after the growth and the others before it, so the lists must have
        // moved along with their entries.
        EXPECT_EQ(assembly.Entries[i].CPUAffinity[0], i);
    }
    EXPECT_EQ(assembly.TypeCount[SensorType_Object], 5);
    EXPECT_EQ(SensorAssembly_GetActiveInstanceCount(SensorType_Object), 4);
    // First/next walk the active entries of one type in order, the count counts the same ones.
    std::vector<std::string> names;
    for (tSensorAssemblyEntry *e = SensorAssembly_GetFirstActiveEntry(SensorType_Object); e;
         e = SensorAssembly_GetNextActiveEntry(e))
        names.push_back(e->BdySensor.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Vhcl.P0", "Vhcl.P2", "Vhcl.P6", "Vhcl.P8"}));
    // This entry does have its name, unlike an inactive one read from a file. The look-up must
    // therefore test Active itself and not rely on an empty name.
    EXPECT_EQ(SensorAssembly_GetByNameAndType("Vhcl.P4", SensorType_Object), nullptr) << "inactive";
    EXPECT_EQ(SensorAssembly_GetByNameAndType("Vhcl.P7", SensorType_Radar), &assembly.Entries[7]);

    tSensorAssemblyEntry bad{};
    bad.Type = static_cast<tSensorType>(18);
    // The type serves as an index into TypeCount, so it has to be checked before anything is
    // counted or stored.
    EXPECT_EQ(sensorAssembly_pushBack(&bad), -1);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_EQ(Reports[0], err("Sensor Assembly: Init - invalid sensor type."));
    EXPECT_EQ(assembly.Count, 9);

    // Deleting empties the table and keeps its storage; clean-up frees it.
    SensorAssembly_Delete();
    EXPECT_EQ(assembly.Count, 0);
    // A rebuild can thus reuse the storage without allocating it again, as long as it does not
    // need more than 16 entries.
    EXPECT_EQ(assembly.Capacity, 16);
    EXPECT_EQ(assembly.TypeCount[SensorType_Object], 0);
    EXPECT_EQ(SensorAssembly_GetFirstActiveEntry(SensorType_Object), nullptr);
    SensorAssembly_Cleanup();
    // TearDown calls the clean-up once more after this test, so it has to cope with a table that
    // is already released.
    EXPECT_EQ(assembly.Capacity, 0);
    EXPECT_EQ(assembly.Entries, nullptr);
}

} // namespace
