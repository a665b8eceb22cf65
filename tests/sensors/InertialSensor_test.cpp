// Inertial and slip-angle sensors and the module shape they share with every sensor module: the
// instance array's growth, the look-ups by name and index, the motion of the mounting point
// against rigid-body kinematics, the slip-angle threshold, and quantities that stay valid
// across test runs.
#include "core/dict/DataDict.h"
#include "core/num/ObjectId.h"
#include "core/rt/InfoParam.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "sensors/BdyFrame.h"
#include "sensors/InertialSensor.h"
#include "sensors/SAngleSensor.h"
#include "sensors/SensorAssembly.h"
#include "sensors/SensorModule.h"

#include "tests/common/AllocCount_TestUtil.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr double G = 9.806;

struct tReport {
    int Class;
    int Kind;
    std::string Text;
};
std::vector<tReport> Reports; // warnings and errors

int hook(int errClass, const char *text, int kind)
{
    if (kind != LogKind_Info) Reports.push_back({errClass, kind, text ? text : ""});
    return 1;
}

// Value of a quantity through the dictionary; NaN when it is not declared.
double quant(const std::string &name)
{
    const tDDictEntry *e = DDictGetEntry(name.c_str());
    return e ? e->GetFunc(e->Var) : NAN;
}

class SensorModuleTest : public ::testing::Test {
  protected:
    tBdyFrame Fr1A{};
    tBdyFrame TrFr1A{};   // registered by the tests that need a trailer
    tInfo *Inf = nullptr; // the file the entries claim to come from
    int nPushed = 0;

    void SetUp() override
    {
        Reports.clear();
        LogOutputHook = hook;
        SimCore.CycleNo = 0;
        SimCore.DeltaT = 0.001;
        SimCore.State = SCState_Simulate;
        DDictInit();
        BdyFrame_Init();
        ASSERT_EQ(BdyFrame_Register("Vehicle_Fr1A", &Fr1A), &Fr1A);
        for (int i = 0; i < 3; i++) Fr1A.Tr2Fr0[i][i] = 1;
        Inf = InfoNew();
        ASSERT_EQ(SensorAssembly_Init(), 0);
        ASSERT_EQ(InertialSensor_Init(), 0);
        ASSERT_EQ(SAngleSensor_Init(), 0);
    }
    void TearDown() override
    {
        SAngleSensor_Cleanup();
        InertialSensor_Cleanup();
        SensorAssembly_Cleanup();
        BdyFrame_CleanUp();
        InfoDelete(Inf);
        DDictUninit();
        SimCore.CycleNo = 0;
        SimCore.State = 0;
        LogOutputHook = nullptr;
        EXPECT_TRUE(Reports.empty()) << Reports.front().Text;
    }

    // Appends an active entry mounted on Fr1A at pos, as the assembly fills it: the body
    // sensor with the type's signal selection, index i = the number pushed so far.
    void push(tSensorType type, const char *name, uint32_t sigSel, const double pos[3] = nullptr,
              const double rot[3] = nullptr)
    {
        static const double zero[3] = {0, 0, 0};
        tSensorAssemblyEntry e{};
        e.Active = 1;
        e.Type = type;
        e.RefParam = 0;
        e.RefCluster = {-1, -1};
        ASSERT_EQ(BdySensor_Init(&e.BdySensor, pos ? pos : zero, rot, name, "Vehicle_Fr1A"), 0);
        BdySensor_SelectSignals(&e.BdySensor, sigSel);
        e.InfoFile = Inf;
        e.iInFile = nPushed++;
        ASSERT_EQ(sensorAssembly_pushBack(&e), 0);
    }
    void pushInactive(tSensorType type)
    {
        tSensorAssemblyEntry e{};
        e.Type = type;
        e.InfoFile = Inf;
        e.iInFile = nPushed++;
        ASSERT_EQ(sensorAssembly_pushBack(&e), 0);
    }
    // The next test run's assembly starts empty.
    void nextRun()
    {
        SensorAssembly_Delete();
        nPushed = 0;
    }
    // One cycle: the registry derives the frame, then both modules compute.
    void cycle()
    {
        SimCore.CycleNo++;
        ASSERT_EQ(BdyFrame_Calc(), 0);
        ASSERT_EQ(InertialSensor_Calc(SimCore.DeltaT), 0);
        ASSERT_EQ(SAngleSensor_Calc(SimCore.DeltaT), 0);
    }
    // The frame moves with velocity v (Fr0 = frame axes here).
    void move(double vx, double vy, double vz)
    {
        const double v[3] = {vx, vy, vz};
        for (int i = 0; i < 3; i++) Fr1A.v_0[i] = Fr1A.v_F[i] = v[i];
    }
};

// ---- the module shape ----

TEST_F(SensorModuleTest, WithoutEntriesNoInstanceAndLookUpsAnswerTheirFallbacks)
{
    push(SensorType_Object, "Vhcl.OB00", BdySensor_Sig_Fr0); // another module's entry
    pushInactive(SensorType_Inertial);
    pushInactive(SensorType_SAngle);
    ASSERT_EQ(InertialSensor_New(), 0);
    ASSERT_EQ(SAngleSensor_New(), 0);

    EXPECT_EQ(InertialSensorCount, 0);
    EXPECT_EQ(InertialSensorCountMax, SensorModule_InitCountMax);
    EXPECT_EQ(InertialSensor_GetByIndex(0), nullptr);
    EXPECT_EQ(InertialSensor_GetMountFrame(0), -1);
    EXPECT_EQ(InertialSensor_GetAssemblyInfoFile(0), nullptr);
    EXPECT_EQ(InertialSensor_GetAssemblyInfoFileIndex(0), -1);
    EXPECT_EQ(InertialSensor_FindIndexForName("OB00"), -1);
    EXPECT_EQ(SAngleSensorCount, 0);
    EXPECT_EQ(SAngleSensor_GetByIndex(0), nullptr);
    EXPECT_EQ(SAngleSensor_GetMountFrame(0), -1);
    EXPECT_EQ(SAngleSensor_GetAssemblyInfoFile(0), nullptr);
    EXPECT_EQ(SAngleSensor_GetAssemblyInfoFileIndex(0), -1);
}

TEST_F(SensorModuleTest, SixInstancesDoubleTheCapacityALaterRunOfThreeKeepsIt)
{
    const char *names[] = {"Vhcl.I0", "Vhcl.I1", "Vhcl.I2", "Vhcl.I3", "Vhcl.I4", "Vhcl.I5"};
    for (const char *n : names) push(SensorType_Inertial, n, 3);
    for (const char *n : names) push(SensorType_SAngle, n, BdySensor_Sig_Own);
    ASSERT_EQ(InertialSensor_New(), 0);
    ASSERT_EQ(SAngleSensor_New(), 0);
    EXPECT_EQ(InertialSensorCount, 6);
    EXPECT_EQ(InertialSensorCountMax, 10);
    EXPECT_EQ(SAngleSensorCount, 6);
    EXPECT_EQ(SAngleSensorCountMax, 10);
    for (int i = 0; i < 6; i++) {
        EXPECT_STREQ(InertialSensor_GetByIndex(i)->name, names[i]);
        EXPECT_STREQ(SAngleSensor_GetByIndex(i)->bs.name, names[i]);
    }

    nextRun();
    for (int i = 0; i < 3; i++) push(SensorType_Inertial, names[5 - i], 3);
    ASSERT_EQ(InertialSensor_New(), 0);
    EXPECT_EQ(InertialSensorCount, 3);
    EXPECT_EQ(InertialSensorCountMax, 10);
    for (int i = 0; i < 3; i++) EXPECT_STREQ(InertialSensor[i].name, names[5 - i]);
    for (int i = 3; i < InertialSensorCountMax; i++) // the last run's records are cleared
        EXPECT_EQ(InertialSensor[i].name[0], '\0') << i;
    EXPECT_EQ(InertialSensor_GetByIndex(3), nullptr);
}

// Capacity growth: doubled until the instances fit, never past the int range; a failed growth
// leaves the array and its capacity as they were.
TEST(SensorModuleGrow, DoublesUntilTheInstancesFitAndFailsSoundly)
{
    struct Case {
        int countMax, n, grown;
    } cases[] = {{5, 0, 5}, {5, 5, 5}, {5, 6, 10}, {5, 11, 20}, {8, 9, 16}, {8, 64, 64}, {0, 3, 4}};
    for (const Case &c : cases) {
        tBdySensor *arr = SensorModule_Alloc<tBdySensor>(c.countMax);
        int countMax = c.countMax;
        ASSERT_EQ(SensorModule_Grow("Test", arr, countMax, c.n), 0);
        EXPECT_EQ(countMax, c.grown) << c.countMax << " " << c.n;
        for (int i = 0; i < countMax; i++) EXPECT_EQ(arr[i].SigSel, 0u);
        std::free(arr);
    }

    Reports.clear();
    LogOutputHook = hook;
    tBdySensor *arr = SensorModule_Alloc<tBdySensor>(5);
    tBdySensor *before = arr;
    int countMax = 5;
    EXPECT_EQ(SensorModule_Grow("InertialSensor", arr, countMax, INT_MAX), -1);
    EXPECT_EQ(arr, before);
    EXPECT_EQ(countMax, 5);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_EQ(Reports[0].Class, EC_Init);
    EXPECT_EQ(Reports[0].Text, "InertialSensor: failed to allocate memory");

    // The two-array form: public slots copied from a dummy, internal ones zeroed, or neither.
    tSAngleSensor init{};
    init.Ang = -1;
    tSAngleSensor *pub = SensorModule_Alloc<tSAngleSensor>(5, &init);
    double *priv = SensorModule_Alloc<double>(5);
    countMax = 5;
    ASSERT_EQ(SensorModule_Grow2("Test", pub, priv, countMax, 7, &init), 0);
    EXPECT_EQ(countMax, 10);
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(pub[i].Ang, -1);
        EXPECT_EQ(priv[i], 0);
    }
    double *privBefore = priv;
    EXPECT_EQ(SensorModule_Grow2("Test", pub, priv, countMax, INT_MAX, &init), -1);
    EXPECT_EQ(priv, privBefore);
    EXPECT_EQ(countMax, 10);
    LogOutputHook = nullptr;
    std::free(pub);
    std::free(priv);
    std::free(arr);
}

// A name is found exactly first; else by the part after the first "." with a warning.
TEST_F(SensorModuleTest, NamesFoundExactlyOrAfterTheFirstDotWithAWarning)
{
    for (tSensorType type : {SensorType_Inertial, SensorType_SAngle}) {
        const uint32_t sig = type == SensorType_Inertial ? 3 : BdySensor_Sig_Own;
        push(type, "Vhcl.A.B", sig);
        push(type, "Tr.B", sig);
        push(type, "Vhcl.IN00", sig);
    }
    ASSERT_EQ(InertialSensor_New(), 0);
    ASSERT_EQ(SAngleSensor_New(), 0);

    struct Case {
        const char *name;
        int index;
        bool warned;
    } cases[] = {{"B", 1, true},     {"IN00", 2, true},    {"Vhcl.IN00", 2, false},
                 {"Tr.B", 1, false}, {"A.B", 0, true},     {"Vhcl.A.B", 0, false},
                 {"A", -1, false},   {"Vhcl.", -1, false}, {"", -1, false}};
    struct Module {
        const char *label;
        int (*find)(const char *);
    } modules[] = {{"InertialSensor", InertialSensor_FindIndexForName},
                   {"SAngleSensor", SAngleSensor_FindIndexForName}};
    for (const Module &m : modules) {
        for (const Case &c : cases) {
            Reports.clear();
            EXPECT_EQ(m.find(c.name), c.index) << m.label << " " << c.name;
            if (!c.warned) {
                EXPECT_TRUE(Reports.empty()) << c.name;
                continue;
            }
            ASSERT_EQ(Reports.size(), 1u) << c.name;
            EXPECT_EQ(Reports[0].Class, EC_General);
            EXPECT_EQ(Reports[0].Kind, LogKind_Warn);
            const std::string n = c.name;
            EXPECT_EQ(Reports[0].Text, std::string(m.label) + ": index for name " + n +
                                           " might be ambiguous. Consider using Vhcl." + n +
                                           ", Tr." + n + ", ... instead.");
        }
        EXPECT_EQ(m.find(nullptr), -1);
    }
    Reports.clear();
}

// From an instance back to its mount frame and its assembly entry's file and index.
TEST_F(SensorModuleTest, LookUpsByIndexReachTheMountFrameAndTheAssemblyEntry)
{
    pushInactive(SensorType_Inertial);                     // Sensor.0
    push(SensorType_SAngle, "Vhcl.SA", BdySensor_Sig_Own); // Sensor.1
    push(SensorType_Inertial, "Vhcl.IN0", 3);              // Sensor.2
    push(SensorType_Inertial, "Vhcl.IN1", 1);              // Sensor.3
    ASSERT_EQ(InertialSensor_New(), 0);
    ASSERT_EQ(SAngleSensor_New(), 0);

    EXPECT_EQ(Fr1A.id, ObjId_VehicleBase + 200);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(InertialSensor_GetMountFrame(i), ObjId_VehicleBase + 200);
        EXPECT_EQ(InertialSensor_GetAssemblyInfoFile(i), Inf);
        EXPECT_EQ(InertialSensor_GetAssemblyInfoFileIndex(i), 2 + i);
        EXPECT_EQ(InertialSensor_GetByIndex(i), &InertialSensor[i]);
    }
    EXPECT_EQ(SAngleSensor_GetMountFrame(0), ObjId_VehicleBase + 200);
    EXPECT_EQ(SAngleSensor_GetAssemblyInfoFile(0), Inf);
    EXPECT_EQ(SAngleSensor_GetAssemblyInfoFileIndex(0), 1);
    EXPECT_EQ(SAngleSensor_GetByIndex(0), &SAngleSensor[0]);
    for (int i : {-1, 2}) {
        EXPECT_EQ(InertialSensor_GetMountFrame(i), -1);
        EXPECT_EQ(InertialSensor_GetAssemblyInfoFile(i), nullptr);
        EXPECT_EQ(InertialSensor_GetAssemblyInfoFileIndex(i), -1);
        EXPECT_EQ(InertialSensor_GetByIndex(i), nullptr);
    }
    for (int i : {-1, 1}) {
        EXPECT_EQ(SAngleSensor_GetMountFrame(i), -1);
        EXPECT_EQ(SAngleSensor_GetAssemblyInfoFile(i), nullptr);
        EXPECT_EQ(SAngleSensor_GetAssemblyInfoFileIndex(i), -1);
        EXPECT_EQ(SAngleSensor_GetByIndex(i), nullptr);
    }
}

// An assembly that walks fewer entries than asked for: the copy names the instance it missed.
TEST_F(SensorModuleTest, MissingAssemblyEntryIsAnInvalidSensorId)
{
    push(SensorType_Inertial, "Vhcl.IN0", 3);
    tBdySensor recs[2]{};
    EXPECT_EQ(SensorModule_CopyBdySensors("InertialSensor", SensorType_Inertial, recs, 2), -1);
    EXPECT_STREQ(recs[0].name, "Vhcl.IN0");
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_EQ(Reports[0].Class, EC_Init);
    EXPECT_EQ(Reports[0].Kind, LogKind_Err);
    EXPECT_EQ(Reports[0].Text, "InertialSensor 1: Invalid Sensor ID");
    Reports.clear();
}

// From the parameter files to the instances: the vehicle's entries first, then the trailer's,
// each module taking its active ones in that order; a search by the part after the first dot
// takes the first such name (the vehicle's "A.B" is not "B").
TEST_F(SensorModuleTest, InstancesFromTheVehicleAndTrailerFiles)
{
    ASSERT_EQ(BdyFrame_Register("Trailer_Fr1A", &TrFr1A), &TrFr1A);
    for (int i = 0; i < 3; i++) TrFr1A.Tr2Fr0[i][i] = 1;
    const char vhcl[] = R"(
Sensor.N = 3
Sensor.Param.0.Type = Inertial
Sensor.Param.1.Type = SAngle
Sensor.0.Ref.Param = 0
Sensor.0.Active = 1
Sensor.0.name = A.B
Sensor.0.pos = 1 0 0.5
Sensor.0.rot = 0 0 0
Sensor.0.CalcClass = Global+Local
Sensor.1.Ref.Param = 1
Sensor.1.Active = 0
Sensor.1.name = SA0
Sensor.1.pos = 0 0 0
Sensor.2.Ref.Param = 1
Sensor.2.Active = 1
Sensor.2.name = SA1
Sensor.2.pos = 2 0 0
)";
    const char trailer[] = R"(
Sensor.N = 1
Sensor.Param.0.Type = Inertial
Sensor.0.Ref.Param = 0
Sensor.0.Active = 1
Sensor.0.name = B
Sensor.0.pos = 0 0 0
Sensor.0.rot = 0 0 0
Sensor.0.CalcClass = Global
)";
    tInfo *trInf = InfoNew();
    ASSERT_EQ(InfoReadMem(nullptr, Inf, vhcl, (int)std::strlen(vhcl)), 0);
    ASSERT_EQ(InfoReadMem(nullptr, trInf, trailer, (int)std::strlen(trailer)), 0);
    SimCore.VhclClass = VhclClass_Car;
    SimCore.TrailerInf[0] = trInf;
    SimCore.TrailerCount = 1;
    InfoParam_Init();
    EXPECT_EQ(InfoParam_Bind(InfoParam_Str2FileId("Vehicle"), Inf), 0);
    EXPECT_EQ(InfoParam_Bind(InfoParam_Str2FileId("Trailer"), trInf), 0);

    EXPECT_EQ(SensorAssembly_New(), 0);
    EXPECT_EQ(InertialSensor_New(), 0);
    EXPECT_EQ(SAngleSensor_New(), 0);
    ASSERT_EQ(InertialSensorCount, 2);
    ASSERT_EQ(SAngleSensorCount, 1);
    EXPECT_STREQ(InertialSensor[0].name, "Vhcl.A.B");
    EXPECT_STREQ(InertialSensor[1].name, "Tr.B");
    EXPECT_STREQ(SAngleSensor[0].bs.name, "Vhcl.SA1");
    EXPECT_EQ(InertialSensor[0].SigSel, 3u);
    EXPECT_EQ(InertialSensor[1].SigSel, 1u);
    EXPECT_EQ(SAngleSensor[0].bs.SigSel, (uint32_t)BdySensor_Sig_Own);
    EXPECT_EQ(InertialSensor_GetMountFrame(1), TrFr1A.id);
    EXPECT_EQ(InertialSensor_GetAssemblyInfoFile(0), Inf);
    EXPECT_EQ(InertialSensor_GetAssemblyInfoFile(1), trInf);
    EXPECT_EQ(InertialSensor_GetAssemblyInfoFileIndex(1), 0);
    EXPECT_EQ(SAngleSensor_GetAssemblyInfoFileIndex(0), 2);
    EXPECT_EQ(DDictGetEntry("Sensor.Inertial.Tr.B.Acc_B.z"), nullptr);

    EXPECT_EQ(InertialSensor_FindIndexForName("B"), 1);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_EQ(Reports[0].Text, "InertialSensor: index for name B might be ambiguous. Consider "
                               "using Vhcl.B, Tr.B, ... instead.");
    Reports.clear();

    // The slip angle of a point ahead of the rear axle of a car turning on the spot: at 2 m
    // ahead, turning at w with 10 m/s forward, the point moves sideways at 2 w.
    move(10, 0, 0);
    Fr1A.omega_0[2] = Fr1A.omega_F[2] = 0.5;
    cycle();
    EXPECT_DOUBLE_EQ(SAngleSensor[0].Ang, std::atan2(2 * 0.5, 10));

    SensorAssembly_Delete();
    InfoParam_Cleanup();
    SimCore.TrailerInf[0] = nullptr;
    SimCore.TrailerCount = 0;
    SimCore.VhclClass = 0;
    InfoDelete(trInf);
}

// A module whose record keeps its body sensor behind other fields passes its own accessor:
// names, mount frames and the copy from the assembly reach the right bytes of each record.
TEST_F(SensorModuleTest, RecordsWithTheBodySensorElsewhereUseAnAccessor)
{
    struct tRec {
        int Kind;
        double Range;
        tBdySensor Mount;
        int Tail;
    };
    auto mount = [](const tRec &r) { return &r.Mount; };
    push(SensorType_Object, "Vhcl.OB0", BdySensor_Sig_Fr0);
    push(SensorType_Object, "Vhcl.OB1", BdySensor_Sig_Fr0);
    tRec init{};
    init.Kind = 7;
    init.Tail = -1;
    tRec *arr = SensorModule_Alloc<tRec>(1, &init);
    int countMax = 1;
    ASSERT_EQ(SensorModule_Grow("ObjectSensor", arr, countMax, 2, &init), 0);
    ASSERT_EQ(SensorModule_CopyBdySensors("ObjectSensor", SensorType_Object, arr, 2, mount), 0);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(arr[i].Kind, 7);
        EXPECT_EQ(arr[i].Tail, -1);
        EXPECT_EQ(arr[i].Mount.frame, &Fr1A);
    }
    EXPECT_STREQ(arr[1].Mount.name, "Vhcl.OB1");
    EXPECT_EQ(SensorModule_FindIndexForName("ObjectSensor", arr, 2, "Vhcl.OB1", mount), 1);
    EXPECT_EQ(SensorModule_GetMountFrame(arr, 2, 1, mount), Fr1A.id);
    EXPECT_EQ(SensorModule_GetAssemblyInfoFileIndex(SensorType_Object, arr, 2, 1, mount), 1);
    EXPECT_EQ(SensorModule_GetAssemblyInfoFile(SensorType_Inertial, arr, 2, 1, mount), nullptr);
    std::free(arr);
}

// ---- slip angle ----

// The angle of the velocity from the x axis, taken only above 1 m/s forward.
TEST_F(SensorModuleTest, SlipAngleOnlyAboveOneMetrePerSecondForward)
{
    push(SensorType_SAngle, "Vhcl.SA", BdySensor_Sig_Own);
    ASSERT_EQ(SAngleSensor_New(), 0);
    EXPECT_EQ(quant("Sensor.SAngle.Vhcl.SA.Ang"), 0.0);

    struct Case {
        double vx, vy, ang;
    } cases[] = {{0.9, 0.5, 0.0},
                 {1.0, 0.5, 0.0},
                 {10, 1, std::atan2(1, 10)},
                 {10, -1, std::atan2(-1, 10)},
                 {1.0001, 1.0001, M_PI / 4},
                 {-10, 1, 0.0}};
    for (const Case &c : cases) {
        move(c.vx, c.vy, 0);
        cycle();
        EXPECT_EQ(SAngleSensor[0].bs.Vel_B[0], c.vx);
        EXPECT_DOUBLE_EQ(SAngleSensor[0].Ang, c.ang) << c.vx << " " << c.vy;
        EXPECT_DOUBLE_EQ(quant("Sensor.SAngle.Vhcl.SA.Ang"), c.ang);
    }
}

// Measured from the sensor's own x axis: a sensor turned by psi about z on a frame moving
// straight ahead sees the velocity at -psi; outside state Simulate the angle holds.
TEST_F(SensorModuleTest, SlipAngleFromTheSensorAxesAndHeldOutsideSimulate)
{
    const double psi = 0.1;
    const double rot[3] = {0, 0, psi};
    push(SensorType_SAngle, "Vhcl.SA", BdySensor_Sig_Own, nullptr, rot);
    ASSERT_EQ(SAngleSensor_New(), 0);
    move(10, 0, 0);
    cycle();
    EXPECT_NEAR(SAngleSensor[0].Ang, -psi, 1e-12);
    // Signals in own axes only: the Fr0 fields stay zero.
    EXPECT_EQ(SAngleSensor[0].bs.Vel_0[0], 0.0);

    for (int state : {SCState_StartLastCycle, SCState_End, SCState_Idle}) {
        SimCore.State = state;
        move(10, 5, 0);
        cycle();
        EXPECT_NEAR(SAngleSensor[0].Ang, -psi, 1e-12) << state;
    }
}

// ---- inertial ----

// At rest on a level frame the own-axes acceleration is the specific force: gravity's
// reaction (0, 0, g) with gravity, zero without; "Global" has no own-axes signals at all.
TEST_F(SensorModuleTest, InertialAtRestReadsGravityAsTheCalcClassSays)
{
    push(SensorType_Inertial, "Vhcl.L", 3);     // "Global+Local"
    push(SensorType_Inertial, "Vhcl.N", 0x103); // "Global+LocalNoG"
    push(SensorType_Inertial, "Vhcl.G", 1);     // "Global"
    ASSERT_EQ(InertialSensor_New(), 0);
    cycle();
    cycle();

    const std::string p = "Sensor.Inertial.Vhcl.";
    const double accB[3][3] = {{0, 0, G}, {0, 0, 0}, {0, 0, 0}};
    const char *names[] = {"L", "N", "G"};
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++) EXPECT_NEAR(InertialSensor[i].Acc_B[k], accB[i][k], 1e-12);
    for (const char *ax : {".x", ".y", ".z"}) {
        EXPECT_NEAR(quant(p + "L.Acc_B" + ax), std::string(ax) == ".z" ? G : 0.0, 1e-12);
        EXPECT_EQ(quant(p + "N.Acc_B" + ax), 0.0);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(quant(p + names[i] + ".Acc_0" + ax), 0.0);
            EXPECT_EQ(quant(p + names[i] + ".Pos_0" + ax), 0.0);
        }
        for (const char *q : {".Vel_B", ".Acc_B", ".Omega_B", ".Alpha_B"})
            EXPECT_EQ(DDictGetEntry((p + "G" + q + ax).c_str()), nullptr) << q << ax;
    }
}

// The quantity table: names, units, and storage (Pos_0 in full, the rest with 4 bytes).
TEST_F(SensorModuleTest, InertialQuantitiesCarryTheirUnitsAndStorage)
{
    push(SensorType_Inertial, "Vhcl.IN0", 3);
    ASSERT_EQ(InertialSensor_New(), 0);
    struct Row {
        const char *name, *unit;
        const double *var;
    } rows[] = {{"Pos_0", "m", InertialSensor[0].Pos_0},
                {"Vel_0", "m/s", InertialSensor[0].Vel_0},
                {"Acc_0", "m/s^2", InertialSensor[0].Acc_0},
                {"Omega_0", "rad/s", InertialSensor[0].Omega_0},
                {"Alpha_0", "rad/s^2", InertialSensor[0].Alpha_0},
                {"Vel_B", "m/s", InertialSensor[0].Vel_B},
                {"Acc_B", "m/s^2", InertialSensor[0].Acc_B},
                {"Omega_B", "rad/s", InertialSensor[0].Omega_B},
                {"Alpha_B", "rad/s^2", InertialSensor[0].Alpha_B}};
    const char *axes[] = {".x", ".y", ".z"};
    for (const Row &r : rows)
        for (int k = 0; k < 3; k++) {
            const std::string n = std::string("Sensor.Inertial.Vhcl.IN0.") + r.name + axes[k];
            const tDDictEntry *e = DDictGetEntry(n.c_str());
            ASSERT_NE(e, nullptr) << n;
            EXPECT_STREQ(e->Unit, r.unit) << n;
            EXPECT_EQ(e->Type, DDict_Double) << n;
            EXPECT_EQ(e->Var, &r.var[k]) << n;
            EXPECT_EQ(e->DVAPlace, DDictPlace_None) << n;
            const bool full = std::string(r.name) == "Pos_0";
            EXPECT_EQ((e->Flags & DDictFlag_Double4) != 0, !full) << n;
        }
}

// A frame turning at rate w about z (heading psi): a point at offset r moves on a circle,
// v_0 = w x r_0 and a_0 = -w^2 (r_0x, r_0y, 0) towards the axis; in its own axes (the frame's
// here) the acceleration less gravity.
TEST_F(SensorModuleTest, InertialOnATurningFrameReadsTheCentripetalAcceleration)
{
    const double w = 0.8, psi = 0.6;
    const double c = std::cos(psi), s = std::sin(psi);
    const double R[3][3] = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++) Fr1A.Tr2Fr0[i][k] = R[i][k];
    Fr1A.t_0[0] = 100;
    Fr1A.t_0[1] = -20;
    Fr1A.omega_0[2] = Fr1A.omega_F[2] = w;
    const double r[3] = {2.0, 1.0, 0.5};
    push(SensorType_Inertial, "Vhcl.IN0", 3, r);
    ASSERT_EQ(InertialSensor_New(), 0);
    cycle();

    const double r0[3] = {c * r[0] - s * r[1], s * r[0] + c * r[1], r[2]};
    const tBdySensor &in = InertialSensor[0];
    const double pos[3] = {100 + r0[0], -20 + r0[1], r0[2]};
    const double vel[3] = {-w * r0[1], w * r0[0], 0};
    const double acc[3] = {-w * w * r0[0], -w * w * r0[1], 0};
    // In frame axes: v = w x r, a = -w^2 (r_x, r_y, 0); the specific force adds g upwards.
    const double velB[3] = {-w * r[1], w * r[0], 0};
    const double accB[3] = {-w * w * r[0], -w * w * r[1], G};
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(in.Pos_0[k], pos[k], 1e-12) << k;
        EXPECT_NEAR(in.Vel_0[k], vel[k], 1e-12) << k;
        EXPECT_NEAR(in.Acc_0[k], acc[k], 1e-12) << k;
        EXPECT_NEAR(in.Vel_B[k], velB[k], 1e-12) << k;
        EXPECT_NEAR(in.Acc_B[k], accB[k], 1e-12) << k;
        EXPECT_EQ(in.Omega_0[k], k == 2 ? w : 0.0);
        EXPECT_EQ(in.Omega_B[k], k == 2 ? w : 0.0);
    }
    // The magnitude of the centripetal acceleration is w^2 times the distance from the axis.
    EXPECT_NEAR(std::hypot(in.Acc_0[0], in.Acc_0[1]), w * w * std::hypot(r[0], r[1]), 1e-12);
    EXPECT_NEAR(quant("Sensor.Inertial.Vhcl.IN0.Acc_0.x"), acc[0], 1e-5);
    EXPECT_DOUBLE_EQ(quant("Sensor.Inertial.Vhcl.IN0.Pos_0.x"), pos[0]);
}

// In its own axes: a sensor turned 90 deg about z on a frame moving ahead at 10 m/s sees the
// motion along its -y axis; one turned 90 deg about x at rest has its y axis up and feels the
// specific force there.
TEST_F(SensorModuleTest, InertialReadsInItsOwnAxes)
{
    const double rz[3] = {0, 0, M_PI / 2}, rx[3] = {M_PI / 2, 0, 0};
    push(SensorType_Inertial, "Vhcl.Z", 3, nullptr, rz);
    push(SensorType_Inertial, "Vhcl.X", 3, nullptr, rx);
    ASSERT_EQ(InertialSensor_New(), 0);
    move(10, 0, 0);
    cycle();
    const double velZ[3] = {0, -10, 0}, accZ[3] = {0, 0, G}, accX[3] = {0, G, 0};
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(InertialSensor[0].Vel_B[k], velZ[k], 1e-12) << k;
        EXPECT_NEAR(InertialSensor[0].Acc_B[k], accZ[k], 1e-12) << k;
        EXPECT_NEAR(InertialSensor[1].Acc_B[k], accX[k], 1e-12) << k;
        EXPECT_EQ(InertialSensor[0].Vel_0[k], k == 0 ? 10.0 : 0.0); // Fr0 signals unturned
    }
}

// The inertial sensor follows the body sensors' states (from the last start cycle to the end),
// the slip-angle sensor only Simulate.
TEST_F(SensorModuleTest, InertialComputesFromTheLastStartCycleSlipAngleOnlyInSimulate)
{
    push(SensorType_Inertial, "Vhcl.IN0", 3);
    push(SensorType_SAngle, "Vhcl.SA", BdySensor_Sig_Own);
    ASSERT_EQ(InertialSensor_New(), 0);
    ASSERT_EQ(SAngleSensor_New(), 0);
    SimCore.State = SCState_StartLastCycle;
    move(10, 1, 0);
    cycle();
    EXPECT_EQ(InertialSensor[0].Vel_0[0], 10.0);
    EXPECT_EQ(SAngleSensor[0].Ang, 0.0);
    EXPECT_EQ(SAngleSensor[0].bs.Vel_B[0], 0.0);
    SimCore.State = SCState_Idle;
    move(20, 1, 0);
    cycle();
    EXPECT_EQ(InertialSensor[0].Vel_0[0], 10.0);
}

// ---- quantities between runs ----

// After the end of a run with two instances, a run with none and shut-down, the names of the
// first run still exist and read the dummy's zeros: no dictionary entry points into freed or
// reused records.
TEST_F(SensorModuleTest, QuantitiesOfEarlierInstancesReadTheDummyAfterwards)
{
    push(SensorType_Inertial, "Vhcl.IN0", 3);
    push(SensorType_Inertial, "Vhcl.IN1", 1);
    push(SensorType_SAngle, "Vhcl.SA0", BdySensor_Sig_Own);
    push(SensorType_SAngle, "Vhcl.SA1", BdySensor_Sig_Own);
    ASSERT_EQ(InertialSensor_New(), 0);
    ASSERT_EQ(SAngleSensor_New(), 0);
    Fr1A.t_0[0] = 5;
    move(10, 1, 0);
    cycle();
    const std::string p = "Sensor.Inertial.Vhcl.";
    EXPECT_EQ(quant(p + "IN0.Pos_0.x"), 5.0);
    EXPECT_NEAR(quant(p + "IN0.Acc_B.z"), G, 1e-5);
    EXPECT_EQ(quant(p + "IN1.Vel_0.x"), 10.0);
    EXPECT_DOUBLE_EQ(quant("Sensor.SAngle.Vhcl.SA1.Ang"), std::atan2(1, 10));

    const std::vector<std::string> names = {
        p + "IN0.Pos_0.x",           p + "IN0.Vel_0.x",
        p + "IN0.Acc_B.z",           p + "IN0.Alpha_B.y",
        p + "IN1.Pos_0.x",           p + "IN1.Vel_0.x",
        p + "IN1.Omega_0.z",         "Sensor.SAngle.Vhcl.SA0.Ang",
        "Sensor.SAngle.Vhcl.SA1.Ang"};
    auto expectDummy = [&](const char *when) {
        for (const std::string &n : names) {
            const tDDictEntry *e = DDictGetEntry(n.c_str());
            ASSERT_NE(e, nullptr) << when << " " << n;
            EXPECT_EQ(e->GetFunc(e->Var), 0.0) << when << " " << n;
            const char *v = static_cast<const char *>(e->Var);
            const bool onInertialDummy =
                v >= reinterpret_cast<const char *>(&InertialSensorDummy) &&
                v < reinterpret_cast<const char *>(&InertialSensorDummy + 1);
            const bool onSAngleDummy = e->Var == &SAngleSensorDummy.Ang;
            EXPECT_TRUE(onInertialDummy || onSAngleDummy) << when << " " << n;
        }
        EXPECT_EQ(DDictGetEntry((p + "IN1.Vel_B.x").c_str()), nullptr);
    };

    ASSERT_EQ(InertialSensor_Delete(), 0); // the end of the run
    ASSERT_EQ(SAngleSensor_Delete(), 0);
    EXPECT_EQ(InertialSensorCount, 0);
    EXPECT_EQ(InertialSensor_GetByIndex(0), nullptr);
    expectDummy("after the end of the run");

    nextRun();
    ASSERT_EQ(InertialSensor_New(), 0);
    ASSERT_EQ(SAngleSensor_New(), 0);
    EXPECT_EQ(InertialSensorCount, 0);
    cycle();
    expectDummy("after an empty run");

    // A third run with one of the names binds it to its record again.
    push(SensorType_Inertial, "Vhcl.IN1", 1);
    ASSERT_EQ(InertialSensor_New(), 0);
    const tDDictEntry *e = DDictGetEntry((p + "IN1.Vel_0.x").c_str());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Var, &InertialSensor[0].Vel_0[0]);

    InertialSensor_Cleanup();
    SAngleSensor_Cleanup();
    expectDummy("after shut-down");
    EXPECT_EQ(InertialSensor, nullptr);
    EXPECT_EQ(SAngleSensor, nullptr);
    EXPECT_EQ(InertialSensorCountMax, 0);
}

// A second start-up of the modules frees the arrays only after the names went to the dummies.
TEST_F(SensorModuleTest, SecondInitLeavesNoQuantityOnAFreedRecord)
{
    push(SensorType_Inertial, "Vhcl.IN0", 3);
    push(SensorType_SAngle, "Vhcl.SA0", BdySensor_Sig_Own);
    ASSERT_EQ(InertialSensor_New(), 0);
    ASSERT_EQ(SAngleSensor_New(), 0);
    ASSERT_EQ(InertialSensor_Init(), 0);
    ASSERT_EQ(SAngleSensor_Init(), 0);
    EXPECT_EQ(InertialSensorCount, 0);
    EXPECT_EQ(InertialSensorCountMax, SensorModule_InitCountMax);
    EXPECT_EQ(SAngleSensorCountMax, SensorModule_InitCountMax);
    EXPECT_EQ(DDictGetEntry("Sensor.Inertial.Vhcl.IN0.Acc_B.z")->Var,
              &InertialSensorDummy.Acc_B[2]);
    EXPECT_EQ(DDictGetEntry("Sensor.SAngle.Vhcl.SA0.Ang")->Var, &SAngleSensorDummy.Ang);
}

// The cycle of both modules takes no memory.
TEST_F(SensorModuleTest, CycleAllocatesNothing)
{
    for (int i = 0; i < 4; i++) {
        const std::string n = "Vhcl.S" + std::to_string(i);
        push(SensorType_Inertial, n.c_str(), 0x103);
        push(SensorType_SAngle, n.c_str(), BdySensor_Sig_Own);
    }
    ASSERT_EQ(InertialSensor_New(), 0);
    ASSERT_EQ(SAngleSensor_New(), 0);
    move(10, 1, 0);
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not the counting one";
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int i = 0; i < 100; i++) {
        SimCore.CycleNo++;
        BdyFrame_Calc();
        InertialSensor_Calc(SimCore.DeltaT);
        SAngleSensor_Calc(SimCore.DeltaT);
    }
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0);
    EXPECT_DOUBLE_EQ(SAngleSensor[3].Ang, std::atan2(1, 10));
}

} // namespace
