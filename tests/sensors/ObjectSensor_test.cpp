// Object sensors: the settings and their refusals, the records, quantities and configuration
// message of a test-run start; the cycle of an instance on inputs the tests build (the carrier
// from the mount frame, the marks on DetectLevel, the records the look-ups read); the public
// cycle with what it gathers and writes back (the state, the clock, the cycle control's trigger,
// the mounting's motion); and the step of one instance, against geometry worked out by hand:
// distances to the faces of boxes ahead, relative velocities seen from a turning sensor, the
// borders of range and field of view, target selection with its ties and lanes, held measures
// between triggers, and the image values of ImageArea.
#include "sensors/ObjectSensor.h"
#include "sensors/ObjectSensor_Internal.h"

#include "core/dict/DataDict.h"
#include "core/num/ObjectId.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "sensors/BdyFrame.h"
#include "sensors/SensorAssembly.h"
#include "vehicle/Vehicle.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/TrafficObjects_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

constexpr double Deg = 0.017453292; // the sensor parameters' degree
using tBytes = std::vector<unsigned char>;
std::vector<tBytes> Published;

int capture(int id, const void *data, int len)
{
    const auto *p = static_cast<const unsigned char *>(data);
    if (id == 17) Published.emplace_back(p, p + len);
    return 0;
}

// Value of a quantity through the dictionary; NaN when it is not declared.
double quant(const std::string &name)
{
    const tDDictEntry *e = DDictGetEntry(name.c_str());
    return e ? e->GetFunc(e->Var) : NAN;
}
bool declared(const std::string &name)
{
    return DDictGetEntry(name.c_str()) != nullptr;
}

// Options of one mounted object sensor.
struct tMount {
    const char *Name = "Vhcl.Front";
    int Param = 0;             // j of Sensor.Param.<j>
    int CycleTime = 1;         // [ms]
    int CycleOffset = 0;       // [ms]
    double Pos[3] = {0, 0, 0}; // on the frame [m]
    double Rot[3] = {0, 0, 0}; // [deg]
    const char *Frame = "Vehicle_Fr1A";
    int ExtMotion = 0;
    int Visualization = 0;
    double VisColor[3] = {0, 0, 0};
};

// What the public start and cycle gather from the simulation: the step size (the cycle
// control), the clock and the state; a test of them sets them here, from cycle 0 at time 0 in
// the state Simulate, and gets the simulation's own back at its end.
struct SimClock {
    double DeltaT = SimCore.DeltaT, Time = SimCore.Time;
    uint32_t CycleNo = SimCore.CycleNo;
    int State = SimCore.State;
    explicit SimClock(double dt)
    {
        SimCore.DeltaT = dt;
        SimCore.CycleNo = 0;
        SimCore.Time = 0;
        SimCore.State = SCState_Simulate;
    }
    ~SimClock()
    {
        SimCore.DeltaT = DeltaT;
        SimCore.Time = Time;
        SimCore.CycleNo = CycleNo;
        SimCore.State = State;
    }
    SimClock(const SimClock &) = delete;
    SimClock &operator=(const SimClock &) = delete;
};

// The ego's outer skin from right to left [m], which the start takes the default lane width from;
// the vehicle's own back at the end.
struct EgoSkin {
    double Right = Vehicle.Cfg.OuterSkin[1], Left = Vehicle.Cfg.OuterSkin[4];
    EgoSkin(double right, double left)
    {
        Vehicle.Cfg.OuterSkin[1] = right;
        Vehicle.Cfg.OuterSkin[4] = left;
    }
    ~EgoSkin()
    {
        Vehicle.Cfg.OuterSkin[1] = Right;
        Vehicle.Cfg.OuterSkin[4] = Left;
    }
    EgoSkin(const EgoSkin &) = delete;
    EgoSkin &operator=(const EgoSkin &) = delete;
};

class ObjectSensorTest : public ::testing::Test {
  protected:
    tBdyFrame Fr1A{};
    tInfo *Inf = nullptr;
    int nPushed = 0;
    TrafficObjects Trf{12};
    tTrafficObj Ego{};
    std::vector<tTrafficObj *> List;                     // the vehicle list: ego, then traffic
    std::vector<std::vector<tEnvelopeArea>> GlobalFaces; // faces in Fr0 per traffic object

    void SetUp() override
    {
        LogCatch::start();
        Published.clear();
        Vehicle_Anim.SimCore_Anim_PublishMsg = capture;
        DDictInit();
        BdyFrame_Init();
        ASSERT_EQ(BdyFrame_Register("Vehicle_Fr1A", &Fr1A), &Fr1A);
        for (int i = 0; i < 3; i++) Fr1A.Tr2Fr0[i][i] = 1;
        Inf = InfoNew();
        ASSERT_EQ(SensorAssembly_Init(), 0);
        ASSERT_EQ(ObjectSensor_Init(), 0);

        Ego.ObjId = Vhcl_No2ObjId(0);
        Ego.TrfId = -1;
        Ego.State = 1;
        std::snprintf(Ego.Name, sizeof Ego.Name, "Ego");
        GlobalFaces.resize(12);
        rebuildList();
    }
    void TearDown() override
    {
        ObjectSensor_Cleanup();
        SensorAssembly_Cleanup();
        BdyFrame_CleanUp();
        InfoDelete(Inf);
        DDictUninit();
        Vehicle_Anim.SimCore_Anim_PublishMsg = nullptr;
        const auto errs = LogCatch::take(LogKind_Err, false);
        const auto warns = LogCatch::take(LogKind_Warn, false);
        LogOutputHook = nullptr;
        EXPECT_TRUE(errs.empty()) << errs.front();
        EXPECT_TRUE(warns.empty()) << warns.front();
    }

    // The vehicle list as the traffic module keeps it: the ego, then one slot per traffic index
    // (empty beyond the objects).
    void rebuildList()
    {
        List.assign(1 + 12, nullptr);
        List[0] = &Ego;
        for (int i = 0; i < Traffic_Data.nObj; i++) List[1 + i] = &Trf.Pub(i);
        Traffic_Data.VehicleList = List.data();
        Traffic_Data.nEgo = 1;
        Traffic_Data.nVehicleMax = (int)List.size();
        Traffic_Data.nVehicleCapacity = (int)List.size();
    }
    // A detectable cuboid with its rear middle at pos, heading yaw, driving at speed.
    int addObject(const char *name, const double pos[3], double yaw = 0, double speed = 0,
                  double length = 4, double width = 2, double height = 1.5)
    {
        const int i = Trf.Add(name, pos, yaw, speed, length, width, height);
        tTrafficObj &o = Trf.Pub(i);
        o.DetectMask = 1;
        GlobalFaces[i].assign(o.Envelope.nAreas, tEnvelopeArea{});
        o.EnvelopeGlobal = GlobalFaces[i].data();
        Envelope_Calc(&o.Envelope, o.EnvelopeGlobal, o.RotMat, o.t_0);
        rebuildList();
        return i;
    }
    void place(int i, const double pos[3], double yaw = 0, double speed = 0)
    {
        Trf.SetPose(i, pos, yaw, speed);
        tTrafficObj &o = Trf.Pub(i);
        Envelope_Calc(&o.Envelope, o.EnvelopeGlobal, o.RotMat, o.t_0);
    }

    // Sensor.Param.<j>.<key> = value in the vehicle file.
    void param(const char *key, const char *value, int j = 0)
    {
        InfoSetStr(Inf, ("Sensor.Param." + std::to_string(j) + "." + key).c_str(), value);
    }
    // The usual set: 100 m, 30 x 10 deg, Nearest, measured at the nearest point.
    void usualParams(int j = 0)
    {
        param("Range", "100", j);
        param("FoV", "30 10", j);
        param("TargetSelection", "Nearest", j);
    }
    // An active object-sensor entry as the assembly fills it.
    void push(const tMount &m = {})
    {
        tSensorAssemblyEntry e{};
        e.Active = 1;
        e.Type = SensorType_Object;
        e.RefParam = m.Param;
        e.RefCluster = {-1, -1};
        ASSERT_EQ(BdySensor_Init(&e.BdySensor, m.Pos, nullptr, m.Name, m.Frame), 0);
        BdySensor_SelectSignals(&e.BdySensor, BdySensor_Sig_Fr0);
        for (int k = 0; k < 3; k++) e.rot[k] = m.Rot[k], e.VisColor[k] = m.VisColor[k];
        e.ExtMotion = (unsigned char)m.ExtMotion;
        e.Visualization = (unsigned char)m.Visualization;
        e.CycleTime = m.CycleTime;
        e.CycleOffset = m.CycleOffset;
        e.InfoFile = Inf;
        e.iInFile = nPushed++;
        ASSERT_EQ(sensorAssembly_pushBack(&e), 0);
    }
    // The cycle of instance i on inputs built here, as the public cycle would gather them for a
    // triggered step with the mounting at pos, at rest in an unturned frame: the vehicle list's
    // DetectLevel reset, the step, the marks.
    tObjectSensorMarks measure(int i = 0, const double pos[3] = nullptr)
    {
        tObjectSensorIn in{};
        in.List = List.data();
        in.nList = (int)List.size();
        in.Triggered = 1;
        for (int k = 0; k < 3; k++) in.FrameRot[k][k] = 1, in.Pos_0[k] = pos ? pos[k] : 0;
        for (tTrafficObj *o : List)
            if (o != nullptr) o->DetectLevel = 0;
        return objectSensor_CalcInstance(i, List.data(), &in);
    }
    // One simulation step of the clock of a SimClock: frames, then the sensors.
    void cycle(int n = 1)
    {
        for (int k = 0; k < n; k++) {
            SimCore.CycleNo++;
            BdyFrame_Calc();
            ObjectSensor_Calc(SimCore.DeltaT);
            SimCore.Time += SimCore.DeltaT;
        }
    }
    tObjectSensorObj &rec(int trfIdx, int i = 0) { return *ObjectSensor_GetObject(i, trfIdx); }
    static std::vector<std::string> errors() { return LogCatch::take(LogKind_Err, false); }
    static std::vector<std::string> warnings() { return LogCatch::take(LogKind_Warn, false); }
};

// ---- settings ----

// Each bad setting refuses the start with its message, which names the value, the key and the
// file; the count stays 0.
TEST_F(ObjectSensorTest, BadSettingsRefuseTheStart)
{
    const std::string at = ", key 'Sensor.Param.0.";
    const struct {
        const char *Key, *Value; // replaces one of the usual settings ("" removes it)
        double RotX;             // [deg]
        int CycleTime;           // [ms]
        std::string Msg;
    } cases[] = {
        {"FoV", "181 30", 0, 40,
         "ObjectSensor 0: maximum field of view is [180 180] deg. ('181 30')" + at +
             "FoV', file ''"},
        {"FoV", "30 181", 0, 40,
         "ObjectSensor 0: maximum field of view is [180 180] deg. ('30 181')" + at +
             "FoV', file ''"},
        {"FoV", "0 30", 0, 40,
         "ObjectSensor 0: field of view must have a positive non-zero value. ('0 30')" + at +
             "FoV', file ''"},
        {"FoV", "30 0", 0, 40,
         "ObjectSensor 0: field of view must have a positive non-zero value. ('30 0')" + at +
             "FoV', file ''"},
        {"FoV", "nan 10", 0, 40,
         "ObjectSensor 0: field of view must have a positive non-zero value. ('nan 10')" + at +
             "FoV', file ''"},
        {"Range", "0", 0, 40,
         "ObjectSensor 0: sensor range must have a positive non-zero value ('0')" + at +
             "Range', file ''"},
        {"Range", "-5", 0, 40,
         "ObjectSensor 0: sensor range must have a positive non-zero value ('-5')" + at +
             "Range', file ''"},
        {"Range", "inf", 0, 40,
         "ObjectSensor 0: sensor range must have a positive non-zero value ('inf')" + at +
             "Range', file ''"},
        {"ObservRadius", "nan", 0, 40, "Value 'nan' is no number" + at + "ObservRadius', file ''"},
        {"TargetSelection", "", 0, 40,
         "ObjectSensor 0: Please specify type." + at + "TargetSelection', file ''"},
        {"FoVH_Sgm", "0", 0, 40,
         "ObjectSensor 0: FoVH_Sgm must have a positive non-zero value ('0')" + at +
             "FoVH_Sgm', file ''"},
        {"LaneWidth", "-1", 0, 40,
         "ObjectSensor 0: LaneWidth must be positive ('-1')" + at + "LaneWidth', file ''"},
        {"LaneWidth", "nan", 0, 40, "Value 'nan' is no number" + at + "LaneWidth', file ''"},
        {nullptr, nullptr, 91, 40,
         "ObjectSensor 0: Rotation around x-axis must not be greater than 90 degree, key "
         "'Sensor.0.rot', file ''"},
        {nullptr, nullptr, -90.5, 40,
         "ObjectSensor 0: Rotation around x-axis must not be greater than 90 degree, key "
         "'Sensor.0.rot', file ''"},
        {nullptr, nullptr, 0, 0, "ObjectSensor 0: Cycle parameters are invalid"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Msg);
        InfoDelete(Inf);
        Inf = InfoNew();
        SensorAssembly_Delete();
        nPushed = 0;
        usualParams();
        if (c.Key) param(c.Key, c.Value);
        tMount m;
        m.Rot[0] = c.RotX;
        m.CycleTime = c.CycleTime;
        push(m);
        EXPECT_EQ(ObjectSensor_New(), -1);
        EXPECT_EQ(ObjectSensorCount, 0);
        EXPECT_EQ(nTrafficObjsUserDefined, 0);
        EXPECT_EQ(errors(), std::vector<std::string>{c.Msg});
        EXPECT_TRUE(Published.empty());
    }
}

// A field of view that cannot be read ends the start after the reader's own message.
TEST_F(ObjectSensorTest, UnreadableFieldOfViewEndsTheStart)
{
    for (const char *fov : {"", "30"}) {
        SCOPED_TRACE(fov);
        InfoDelete(Inf);
        Inf = InfoNew();
        SensorAssembly_Delete();
        nPushed = 0;
        usualParams();
        param("FoV", fov);
        push();
        EXPECT_EQ(ObjectSensor_New(), -1);
        EXPECT_EQ(ObjectSensorCount, 0);
        const auto errs = errors();
        ASSERT_EQ(errs.size(), 1u);
        EXPECT_NE(errs[0].find("'Sensor.Param.0.FoV'"), std::string::npos) << errs[0];
    }
}

// With Log set, the settings go to the program log, one line each.
TEST_F(ObjectSensorTest, LogWritesTheSettings)
{
    usualParams();
    param("Log", "1");
    param("FoV", "90 10");
    tMount m;
    m.Pos[0] = 3.5;
    m.Rot[2] = 5;
    m.CycleTime = 40;
    push(m);
    ASSERT_EQ(ObjectSensor_New(), 0);
    std::vector<std::string> lines = LogCatch::take(LogKind_Info, false);
    for (std::string &l : lines) { // the log's indent and each line's end go
        l.erase(0, l.find_first_not_of('\t'));
        if (!l.empty() && l.back() == '\n') l.pop_back();
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "ObjectSensor 'Vhcl.Front'", "  range:          100 m",
                         "  vert. aperture: 10 deg", "  hor. aperture:  90 deg",
                         "  rotation zyx:   0 0 5 deg", "  sensor pos:     3.5 0 0",
                         "  tracking type:  2", "  calcul. class:  2", "  update rate:    25",
                         "  vertical segm.: 1", "  horizon. segm.: 3"}));
}

TEST_F(ObjectSensorTest, FieldOfViewUpTo180By180AndRotationUpTo90AreAccepted)
{
    usualParams();
    param("FoV", "180 180");
    tMount m;
    m.Rot[0] = -90;
    push(m);
    ASSERT_EQ(ObjectSensor_New(), 0);
    EXPECT_NEAR(ObjectSensor[0].FoV[0], 180 * Deg, 1e-15);
    EXPECT_NEAR(ObjectSensor[0].FoV[1], 180 * Deg, 1e-15);
    EXPECT_NEAR(ObjectSensor[0].rot[0], -90 * Deg, 1e-15);
    // six columns of at most 30 deg across the (slightly narrowed) 180 deg, one row
    EXPECT_EQ(objectSensor[0].Segm.nHor, 6);
    EXPECT_EQ(objectSensor[0].Segm.nVer, 1);
}

// Doubtful settings: warned and replaced, or defaulted.
TEST_F(ObjectSensorTest, SettingsDefaultsAndReplacements)
{
    usualParams(0);
    param("Range", "80", 0);
    param("ObservRadius", "50", 0);
    usualParams(1);
    param("TargetSelection", "Furthest", 1);
    usualParams(2);
    param("CalcClass", "Bounce", 2);
    param("LaneWidth", "3.5", 2);
    const EgoSkin skin(-0.9, 0.9);
    tMount m;
    m.CycleTime = 40;
    push(m);
    m.Name = "Vhcl.B", m.Param = 1, m.CycleTime = 30;
    push(m);
    m.Name = "Vhcl.C", m.Param = 2, m.CycleTime = 10;
    push(m);
    ASSERT_EQ(ObjectSensor_New(), 0);
    EXPECT_EQ(warnings(),
              (std::vector<std::string>{
                  "ObjectSensor: observation radius is smaller than the maximum sensor range; "
                  "observation radius = 80.000000m is used instead, value '50', key "
                  "'Sensor.Param.0.ObservRadius', file ''",
                  "ObjectSensor 1: Unknown target detection mode. Detection mode is disabled "
                  "(\"None\"; the modes are \"Nearest\", \"NearestInPath\" and \"None\"), value "
                  "'Furthest', key 'Sensor.Param.1.TargetSelection', file ''"}));
    EXPECT_EQ(errors(), std::vector<std::string>{
                            "For the ObjectSensor 2 is not a calculation class defined ('Bounce'), "
                            "key 'Sensor.Param.2.CalcClass', file ''"});
    ASSERT_EQ(ObjectSensorCount, 3);
    EXPECT_EQ(objectSensor[0].ObservRadius, 80);
    EXPECT_EQ(objectSensor[0].CalcClass, ObjectSensor_NearestPoint); // missing: NearestPoint
    EXPECT_NEAR(objectSensor[0].LaneWidth, 1.8 + 0.8, 1e-12);        // ego width + 0.8
    EXPECT_EQ(objectSensor[0].TObjQuants, 0);
    EXPECT_EQ(ObjectSensor[0].UpdateRate, 25);
    EXPECT_NEAR(objectSensor[0].CotHalfFoV, 1 / std::tan(15 * Deg), 1e-12);
    EXPECT_EQ(ObjectSensor[1].TargetSelection, ObjectSensor_TgtNone);
    EXPECT_EQ(ObjectSensor[1].UpdateRate, 33);
    EXPECT_EQ(objectSensor[1].ObservRadius, 100); // missing: the range
    EXPECT_EQ(objectSensor[2].CalcClass, ObjectSensor_ReferencePoint);
    EXPECT_EQ(objectSensor[2].LaneWidth, 3.5);
    EXPECT_EQ(ObjectSensor[2].UpdateRate, 100);
}

TEST_F(ObjectSensorTest, SixSensorsGrowTheArraysToTen)
{
    usualParams();
    const char *names[] = {"Vhcl.S0", "Vhcl.S1", "Vhcl.S2", "Vhcl.S3", "Vhcl.S4", "Vhcl.S5"};
    for (const char *n : names) {
        tMount m;
        m.Name = n;
        push(m);
    }
    ASSERT_EQ(ObjectSensorCountMax, 5);
    ASSERT_EQ(ObjectSensor_New(), 0);
    EXPECT_EQ(ObjectSensorCountMax, 10);
    ASSERT_EQ(ObjectSensorCount, 6);
    for (int i = 0; i < 6; i++) {
        EXPECT_STREQ(ObjectSensor_GetByIndex(i)->Mounting.name, names[i]);
        EXPECT_EQ(ObjectSensor[i].Range, 100);
        EXPECT_EQ(ObjectSensor[i].relvTgt.ObjId, -1);
    }
    EXPECT_EQ(ObjectSensor_GetByIndex(6), nullptr);
    EXPECT_EQ(quant("Sensor.Object.nSensors"), 6);
    EXPECT_EQ(ObjectSensor_FindIndexForName("Vhcl.S4"), 4);
    EXPECT_EQ(ObjectSensor_FindIndexForName("Vhcl.S9"), -1);
    EXPECT_EQ(ObjectSensor_GetMountFrame(5), Fr1A.id);
    EXPECT_EQ(ObjectSensor_GetMountFrame(6), -1);
    EXPECT_EQ(ObjectSensor_GetAssemblyInfoFile(2), Inf);
    EXPECT_EQ(ObjectSensor_GetAssemblyInfoFileIndex(2), 2);
    EXPECT_EQ(ObjectSensor_GetAssemblyInfoFileIndex(-1), -1);
}

TEST_F(ObjectSensorTest, NoActiveEntryGivesNoInstanceNoQuantityNoMessage)
{
    ASSERT_EQ(ObjectSensor_New(), 0);
    EXPECT_EQ(ObjectSensorCount, 0);
    EXPECT_FALSE(declared("Sensor.Object.nSensors"));
    EXPECT_TRUE(Published.empty());
    EXPECT_EQ(ObjectSensor_GetByIndex(0), nullptr);
    EXPECT_EQ(ObjectSensor_Disable(0), -1);
    EXPECT_EQ(ObjectSensor_Calc(0.001), 0);
}

// ---- quantities and message ----

TEST_F(ObjectSensorTest, QuantitiesFollowTheCalculationClass)
{
    const char *classes[] = {"ReferencePoint", "RelativeAngles", "NearestPoint", "ImageArea"};
    const char *names[] = {"Vhcl.R", "Vhcl.A", "Vhcl.N", "Vhcl.I"};
    for (int j = 0; j < 4; j++) {
        usualParams(j);
        param("CalcClass", classes[j], j);
        tMount m;
        m.Name = names[j];
        m.Param = j;
        m.ExtMotion = j == 3;
        push(m);
    }
    ASSERT_EQ(ObjectSensor_New(), 0);
    for (int j = 0; j < 4; j++) {
        SCOPED_TRACE(classes[j]);
        const std::string p = std::string("Sensor.Object.") + names[j] + ".";
        const bool nearPnt = j >= 2, image = j == 3;
        EXPECT_EQ(declared(p + "relvTgt.NearPnt.ds_p"), nearPnt);
        EXPECT_EQ(declared(p + "relvTgt.NearPnt.dv.z"), nearPnt);
        EXPECT_FALSE(declared(p + "relvTgt.NearPnt.r_zyx.x"));
        EXPECT_EQ(declared(p + "relvTgt.ImgArea_LeftP"), image);
        EXPECT_EQ(declared(p + "relvTgt.IncAngle_beta"), image);
        for (const char *q : {"RefPnt.ds_p", "RefPnt.dv_p", "RefPnt.alpha", "RefPnt.theta",
                              "RefPnt.ds.x", "RefPnt.dv.y", "RefPnt.r_zyx.z", "ObjId", "dtct"})
            EXPECT_TRUE(declared(p + "relvTgt." + q)) << q;
        EXPECT_TRUE(declared(p + "DrvLaneCurv"));
        EXPECT_TRUE(declared(p + "TimeStamp"));
        EXPECT_EQ(declared(p + "rx_ext"), image);
        EXPECT_EQ(declared(p + "tz_ext"), image);
        EXPECT_FALSE(declared(p + "Obj.Ego.dtct")); // TObjQuants not set
    }
    const tDDictEntry *e = DDictGetEntry("Sensor.Object.Vhcl.N.relvTgt.dtct");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->nStates, 2);
    EXPECT_EQ(e->DVAPlace, DDictPlace_IO_Out);
    EXPECT_EQ(DDictGetEntry("Sensor.Object.Vhcl.N.TimeStamp")->DVAPlace, DDictPlace_None);
    EXPECT_EQ(quant("Sensor.Object.Vhcl.N.relvTgt.ObjId"), -1);
}

// Per-object quantities for the ego and the traffic objects of the test run; after the run
// every name reads the dummy, also one whose record took another object meanwhile.
TEST_F(ObjectSensorTest, PerObjectQuantitiesAndTheirDummyAfterTheRun)
{
    const double a[3] = {20, 0, 0}, b[3] = {40, 0, 0};
    addObject("Lead", a);
    addObject("Other", b);
    usualParams();
    param("TObjQuants", "1");
    push();
    ASSERT_EQ(ObjectSensor_New(), 0);
    EXPECT_EQ(nTrafficObjsUserDefined, 3); // ego + two objects of the test run
    measure();
    EXPECT_EQ(quant("Sensor.Object.Vhcl.Front.Obj.Lead.dtct"), 1);
    EXPECT_EQ(quant("Sensor.Object.Vhcl.Front.Obj.Lead.obsv"), 1);
    EXPECT_NEAR(quant("Sensor.Object.Vhcl.Front.Obj.Lead.NearPnt.ds_p"), 20, 1e-5);
    EXPECT_EQ(quant("Sensor.Object.Vhcl.Front.Obj.Other.dtct"), 1);
    EXPECT_EQ(quant("Sensor.Object.Vhcl.Front.Obj.Ego.obsv"), 0); // the ego is not detectable

    // The second slot now holds another object: its record follows it.
    Trf.Pub(1).ObjId = TrafficObjects::ObjId(5);
    std::snprintf(Trf.Pub(1).Name, sizeof Trf.Pub(1).Name, "Newcomer");
    measure();
    EXPECT_STREQ(rec(1).Name, "Newcomer");
    EXPECT_EQ(rec(1).ObjId, TrafficObjects::ObjId(5));

    ASSERT_EQ(ObjectSensor_Delete(), 0);
    for (const char *q : {"Sensor.Object.Vhcl.Front.Obj.Lead.dtct",
                          "Sensor.Object.Vhcl.Front.Obj.Other.NearPnt.ds_p",
                          "Sensor.Object.Vhcl.Front.relvTgt.RefPnt.ds_p"}) {
        const tDDictEntry *e = DDictGetEntry(q);
        ASSERT_NE(e, nullptr) << q;
        const auto *dummy = reinterpret_cast<const char *>(&ObjectSensorDummy);
        const auto *var = static_cast<const char *>(e->Var);
        EXPECT_TRUE(var >= dummy && var < dummy + sizeof ObjectSensorDummy) << q;
        EXPECT_EQ(quant(q), 0) << q;
    }
    EXPECT_EQ(quant("Sensor.Object.Vhcl.Front.relvTgt.ObjId"), -1);
    EXPECT_EQ(ObjectSensorCount, 0);
    EXPECT_EQ(ObjectSensor[0].ObsvObjIds, nullptr);
    EXPECT_EQ(objectSensor[0].Objects, nullptr);
}

// A second start-up frees the instances, but their quantities stay on valid storage.
TEST_F(ObjectSensorTest, SecondStartUpHandsTheQuantitiesToTheDummy)
{
    const double a[3] = {30, 0, 0};
    addObject("Lead", a);
    usualParams();
    param("TObjQuants", "1");
    push();
    ASSERT_EQ(ObjectSensor_New(), 0);
    measure();
    ASSERT_EQ(quant("Sensor.Object.Vhcl.Front.Obj.Lead.dtct"), 1);
    ASSERT_EQ(ObjectSensor_Init(), 0);
    EXPECT_EQ(ObjectSensorCount, 0);
    EXPECT_EQ(ObjectSensorCountMax, 5);
    EXPECT_EQ(DDictGetEntry("Sensor.Object.Vhcl.Front.Obj.Lead.dtct")->Var,
              &ObjectSensorDummy.relvTgt.dtct);
    EXPECT_EQ(DDictGetEntry("Sensor.Object.Vhcl.Front.relvTgt.ObjId")->Var,
              &ObjectSensorDummy.relvTgt.ObjId);
    EXPECT_EQ(quant("Sensor.Object.Vhcl.Front.relvTgt.ObjId"), -1);
}

// One sensor named with five characters on the ego's body: 8 + 80 + 6 bytes, each field where
// it belongs and in its byte order.
TEST_F(ObjectSensorTest, ConfigurationMessageBytesByHand)
{
    usualParams();
    param("Range", "150");
    param("FoV", "30 10");
    tMount m;
    m.Name = "Front";
    m.Pos[0] = 3.5, m.Pos[1] = -0.75, m.Pos[2] = 0.5;
    m.Visualization = 1;
    m.VisColor[0] = 0.5, m.VisColor[1] = 0.25, m.VisColor[2] = 1;
    m.ExtMotion = 1;
    push(m);
    ASSERT_EQ(ObjectSensor_New(), 0);
    ASSERT_EQ(Published.size(), 1u);
    const tBytes &b = Published[0];
    ASSERT_EQ(b.size(), 94u);
    auto be32 = [&b](int o) {
        return (uint32_t)b[o] << 24 | (uint32_t)b[o + 1] << 16 | (uint32_t)b[o + 2] << 8 | b[o + 3];
    };
    auto le32 = [&b](int o) {
        return (uint32_t)b[o + 3] << 24 | (uint32_t)b[o + 2] << 16 | (uint32_t)b[o + 1] << 8 | b[o];
    };
    auto flt = [](uint32_t u) {
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    };
    EXPECT_EQ(tBytes(b.begin(), b.begin() + 8), (tBytes{0x00, 0x11, 0, 0, 1, 0, 0, 0}));
    const int E = 8; // the entry
    EXPECT_EQ(flt(be32(E + 0)), 150.0f);
    EXPECT_EQ(flt(be32(E + 4)), (float)(30 * Deg));
    EXPECT_EQ(flt(be32(E + 8)), (float)(10 * Deg));
    EXPECT_EQ(flt(be32(E + 12)), 3.5f);
    EXPECT_EQ(flt(be32(E + 16)), -0.75f);
    EXPECT_EQ(flt(be32(E + 20)), 0.5f);
    for (int k = 0; k < 3; k++) EXPECT_EQ(flt(be32(E + 24 + 4 * k)), 0.0f);
    EXPECT_EQ(flt(le32(E + 36)), 0.5f);
    EXPECT_EQ(flt(le32(E + 40)), 0.25f);
    EXPECT_EQ(flt(le32(E + 44)), 1.0f);
    EXPECT_EQ(le32(E + 48), 1u);   // visualisation
    EXPECT_EQ(le32(E + 52), 1u);   // ego vehicle
    EXPECT_EQ(le32(E + 56), 0u);   // number 0
    EXPECT_EQ(le32(E + 60), 200u); // Fr1A
    EXPECT_EQ(le32(E + 64), 1u);   // external motion
    EXPECT_EQ(tBytes(b.begin() + E + 68, b.begin() + E + 80), tBytes(12, 0));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&b[88]), 6), std::string("Front\0", 6));
}

// ---- the cycle of an instance on inputs built here ----

// A sensor on a traffic object sees its carrier nearest of all but never picks it nor marks it:
// the carrier is the owner of the mount frame.
TEST_F(ObjectSensorTest, SensorOnATrafficObjectNeverSelectsItsCarrier)
{
    const double carrier[3] = {0, 0, 0}, ahead[3] = {30, 0, 0};
    addObject("Carrier", carrier, 0, 10);
    addObject("Ahead", ahead, 0, 10);
    ASSERT_NE(BdyFrame_GenRegister(ObjIdType_Traffic, 0, MountFrame_Traffic_Fr1, nullptr), nullptr);
    usualParams();
    param("CalcClass", "ReferencePoint");
    param("FoV", "180 30");
    tMount m;
    m.Name = "Trf.Cam";
    m.Frame = "Traffic0_Fr1";
    push(m);
    ASSERT_EQ(ObjectSensor_New(), 0);
    const double behind[3] = {-2, 0, 0}; // behind its carrier's reference point, 2 m ahead of it
    const tObjectSensorMarks marks = measure(0, behind);
    EXPECT_EQ(rec(0).dtct, 1);
    EXPECT_NEAR(rec(0).RefPnt.ds_p, 2, 1e-12);
    EXPECT_EQ(ObjectSensor[0].RelvTgtObjId, TrafficObjects::ObjId(1));
    EXPECT_NEAR(ObjectSensor[0].relvTgt.RefPnt.ds_p, 32, 1e-12);
    EXPECT_EQ(marks.Target, 2); // list index: the ego, then the traffic
    EXPECT_EQ(Trf.Pub(0).DetectLevel, 0);
    EXPECT_EQ(Trf.Pub(1).DetectLevel, 2);
}

TEST_F(ObjectSensorTest, ObjectLookUps)
{
    const double a[3] = {30, 0, 0}, b[3] = {50, 0, 0};
    addObject("Lead", a);
    addObject("Next", b);
    usualParams();
    push();
    ASSERT_EQ(ObjectSensor_New(), 0);
    measure();
    tObjectSensorPriv &p = objectSensor[0];
    EXPECT_EQ(ObjectSensor_GetObject(0, 1), &p.Objects[2]);
    EXPECT_EQ(ObjectSensor_GetObject(0, 2), nullptr); // only two traffic objects
    EXPECT_EQ(ObjectSensor_GetObject(1, 0), nullptr);
    EXPECT_EQ(ObjectSensor_GetObject(0, -1), nullptr);
    EXPECT_EQ(ObjectSensor_GetObjectByObjId(0, TrafficObjects::ObjId(1)), &p.Objects[2]);
    EXPECT_EQ(ObjectSensor_GetObjectByObjId(0, Vhcl_No2ObjId(0)), &p.Objects[0]);
    EXPECT_EQ(ObjectSensor_GetObjectByObjId(0, Tr_No2ObjId(0)), nullptr);
    EXPECT_EQ(ObjectSensor_GetObjectByObjId(0, TrafficObjects::ObjId(7)), nullptr);
    EXPECT_EQ(ObjectSensor_GetObjectByObjId(-1, TrafficObjects::ObjId(0)), nullptr);
    EXPECT_EQ(ObjectSensor_GetObjectForName("Vhcl.Front", "Next"), &p.Objects[2]);
    EXPECT_EQ(ObjectSensor_GetObjectForName("Vhcl.Front", "Nobody"), nullptr);
    EXPECT_EQ(ObjectSensor_GetObjectForName("Vhcl.Rear", "Next"), nullptr);
    EXPECT_STREQ(p.Objects[0].Name, "Ego");
    EXPECT_STREQ(p.Objects[2].Name, "Next");
    EXPECT_EQ(p.Objects[2].Box[2], 4); // length
    EXPECT_EQ(p.Objects[3].ObjId, -1); // an empty slot
}

// Nothing allocated in an instance's cycle, with the segment search and the selection at work.
TEST_F(ObjectSensorTest, InstanceCycleAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not the counting one";
    for (int k = 0; k < 6; k++) {
        const double p[3] = {20.0 + 10 * k, k % 2 ? 1.0 : -1.0, 0};
        addObject("Obj", p, 0.1 * k, 10);
    }
    usualParams();
    param("CalcClass", "ImageArea");
    param("TargetSelection", "NearestInPath");
    push();
    ASSERT_EQ(ObjectSensor_New(), 0);
    measure();
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int k = 0; k < 50; k++) measure();
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0);
    EXPECT_EQ(ObjectSensor[0].dtct, 1);
}

// ---- the public cycle: what it gathers and what it writes back ----

// The one test that sets the simulation's state and clock. A 10 ms sensor at 1 ms steps, 0.3 m
// up on a frame driving at 25 m/s, measures at steps 0, 10, 20, ... (the cycle control's
// trigger), with the mounting's motion the body frame gives and the time of its trigger; in
// between the target is selected again every step from the measures held, so DetectLevel
// (reset at every call) reads 2 for the target, 1 for another object detected and 0 for one
// outside the field of view throughout, while the distance stays that of the last trigger; the
// relevant target reaches the quantities; nothing is allocated. Outside the state Simulate
// nothing is measured, DetectLevel goes back to 0 and the outputs hold.
TEST_F(ObjectSensorTest, PublicCycleGathersTheTriggerClockAndMountingAndMarksDetectLevel)
{
    const SimClock clock(0.001); // 1 ms steps, before the start sets the cycle control up
    const double lead[3] = {30, 0.5, 0}, far[3] = {60, -1, 0}, aside[3] = {10, 20, 0};
    const int i = addObject("Lead", lead, 0, 20);
    addObject("Far", far, 0, 25);
    addObject("Aside", aside);
    usualParams();
    tMount m;
    m.Pos[2] = 0.3;
    m.CycleTime = 10;
    push(m);
    ASSERT_EQ(ObjectSensor_New(), 0);
    for (int k = 0; k < 3; k++) Fr1A.v_0[k] = k == 0 ? 25 : 0;
    const bool counting = testAllocCountingWorks();
    TestAllocs = 0;
    for (int step = 0; step < 25; step++) {
        SCOPED_TRACE(step);
        const double p[3] = {30 - 0.1 * step, 0.5, 0}; // the lead comes 0.1 m closer each step
        place(i, p, 0, 20);
        TestCountAllocs = counting && step > 0;
        cycle();
        TestCountAllocs = false;
        const int lastTrig = step / 10 * 10;
        EXPECT_EQ(Trf.Pub(0).DetectLevel, 2);
        EXPECT_EQ(Trf.Pub(1).DetectLevel, 1);
        EXPECT_EQ(Trf.Pub(2).DetectLevel, 0);
        EXPECT_NEAR(ObjectSensor[0].relvTgt.NearPnt.ds_p, 30 - 0.1 * lastTrig, 1e-9);
        EXPECT_NEAR(ObjectSensor[0].TimeStamp, 0.001 * lastTrig, 1e-12);
        EXPECT_EQ(ObjectSensor[0].dtct, 1);
        if (step == 0) {
            // the mounting's motion as the body frame gives it: 0.3 m up, at the frame's speed
            EXPECT_NEAR(ObjectSensor[0].relvTgt.NearPnt.dv_p, 20 - 25, 1e-9);
            EXPECT_EQ(ObjectSensor[0].SensPos_0[2], 0.3);
            EXPECT_EQ(quant("Sensor.Object.Vhcl.Front.relvTgt.ObjId"), TrafficObjects::ObjId(0));
            EXPECT_NEAR(quant("Sensor.Object.Vhcl.Front.relvTgt.NearPnt.ds_p"), 30, 1e-5);
            EXPECT_EQ(quant("Sensor.Object.Vhcl.Front.relvTgt.dtct"), 1);
        }
    }
    if (counting) {
        EXPECT_EQ(TestAllocs.load(), 0);
    }
    SimCore.State = SCState_StartLastCycle;
    cycle();
    for (int k = 0; k < 3; k++) EXPECT_EQ(Trf.Pub(k).DetectLevel, 0) << k;
    EXPECT_EQ(ObjectSensor[0].dtct, 1); // the outputs hold
    EXPECT_NEAR(ObjectSensor[0].relvTgt.NearPnt.ds_p, 30 - 0.1 * 20, 1e-9);
}

// ---- the step of one instance: geometry by hand, on inputs built here ----

// One instance's step with its settings, state, inputs and outputs held by the test: no
// global is set. The usual sensor sees 100 m and 30 x 10 deg, selects the nearest, measures at
// the nearest point and sits at the origin of an unturned frame at rest.
class ObjectSensorStep : public ::testing::Test {
  protected:
    struct tBox {
        tTrafficObj Obj{};
        std::vector<tEnvelopeArea> Faces; // the envelope's faces in Fr0
    };
    std::deque<tBox> Boxes;
    std::vector<const tTrafficObj *> List; // the vehicle list
    tObjectSensorPar Par{};
    tFSpaceSegmSens Segm{};
    std::vector<tObjectSensorObj> Records;
    std::vector<tObjectSensorDtctArea> Areas;
    std::vector<int> Observed;
    tObjectSensorState St{};
    tObjectSensorIn In{};
    tObjectSensor Out{};

    void SetUp() override
    {
        LogCatch::start();
        Par.CalcClass = ObjectSensor_NearestPoint;
        Par.TargetSelection = ObjectSensor_TgtNearest;
        Par.Range = 100;
        Par.ObservRadius2 = 100 * 100;
        Par.LaneWidth = 2.6;
        Par.CarrierObjId = -1;
        view(30, 10);
        for (int k = 0; k < 3; k++) In.FrameRot[k][k] = 1;
    }
    void TearDown() override
    {
        FSpaceSensor_DeleteSegmSens(&Segm);
        for (tBox &b : Boxes) Envelope_Free(&b.Obj.Envelope);
        const auto errs = LogCatch::take(LogKind_Err, false);
        LogOutputHook = nullptr;
        EXPECT_TRUE(errs.empty()) << errs.front();
    }

    // The field of view [deg] and the mounting rotation about x, y, z [deg], with the segment
    // model the start builds of them (30 deg segments).
    void view(double h, double v, const double rotDeg[3] = nullptr)
    {
        Par.FoV[0] = h * Deg;
        Par.FoV[1] = v * Deg;
        Par.CotHalfFoV = 1 / std::tan(Par.FoV[0] / 2);
        double rot[3] = {0, 0, 0};
        for (int k = 0; rotDeg != nullptr && k < 3; k++) rot[k] = rotDeg[k] * Deg;
        FSpaceSensor_DeleteSegmSens(&Segm);
        ASSERT_EQ(objectSensor_SegmNew(&Segm, Par.FoV, 30 * Deg, rot, "Test"), 0);
    }
    // A detectable cuboid with its rear middle at pos, heading yaw, driving at speed; its index
    // in the vehicle list.
    int add(const char *name, const double pos[3], double yaw = 0, double speed = 0,
            double length = 4, double width = 2, double height = 1.5)
    {
        tBox &b = Boxes.emplace_back();
        tTrafficObj &o = b.Obj;
        o.ObjId = ObjId_TrafficBase + (int)List.size();
        o.State = 1;
        o.DetectMask = 1;
        std::snprintf(o.Name, sizeof o.Name, "%s", name);
        o.Length = length, o.Width = width, o.Height = height;
        EXPECT_EQ(Envelope_GetCuboid(&o.Envelope, name, length, width, height, 0), 0);
        b.Faces.assign(o.Envelope.nAreas, tEnvelopeArea{});
        o.EnvelopeGlobal = b.Faces.data();
        List.push_back(&o);
        place((int)List.size() - 1, pos, yaw, speed);
        return (int)List.size() - 1;
    }
    void place(int i, const double pos[3], double yaw = 0, double speed = 0)
    {
        tTrafficObj &o = Boxes[i].Obj;
        const double c = std::cos(yaw), s = std::sin(yaw);
        const double rot[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
        std::memcpy(o.RotMat, rot, sizeof rot);
        for (int k = 0; k < 3; k++) o.t_0[k] = pos[k];
        o.v_0[0] = speed * c, o.v_0[1] = speed * s, o.v_0[2] = 0;
        Envelope_Calc(&o.Envelope, o.EnvelopeGlobal, o.RotMat, o.t_0);
    }
    // The state and outputs as the test-run start leaves them: one record per list slot, a
    // work entry for each face of a cuboid, no target.
    void start()
    {
        const int n = (int)List.size();
        tObjectSensorObj none{};
        none.ObjId = -1;
        Records.assign(n, none);
        Observed.assign(n, 0);
        Areas.assign(6, tObjectSensorDtctArea{});
        St = tObjectSensorState{&Segm, Records.data(), n, 0, 0.0, Areas.data(), 6};
        Out = tObjectSensor{};
        Out.relvTgt.ObjId = Out.RelvTgtObjId = -1;
        Out.ObsvObjIds = Observed.data();
    }
    // One step, measuring when triggered.
    tObjectSensorMarks step(int triggered = 1)
    {
        In.List = List.data();
        In.nList = (int)List.size();
        In.Triggered = triggered;
        return objectSensor_Step(&Par, &St, &In, &Out);
    }
    tObjectSensorObj &rec(int i) { return Records[i]; }
};

// A box ahead: the nearest point lies on its rear face, the relative speed is the speed
// difference; the nearest box is the target, the other one seen detected, the one outside the
// field of view observed only.
TEST_F(ObjectSensorStep, BoxAheadRearFaceDistanceSpeedDifference)
{
    const double lead[3] = {30, 0.5, 0}, far[3] = {60, -1, 0}, aside[3] = {10, 20, 0};
    add("Lead", lead, 0, 20);
    add("Far", far, 0, 25);
    add("Aside", aside);
    start();
    In.Pos_0[2] = 0.3;
    In.Vel_0[0] = 25;
    In.Time = 1.5;
    const tObjectSensorMarks marks = step();

    ASSERT_EQ(Out.dtct, 1);
    EXPECT_EQ(Out.RelvTgtObjId, ObjId_TrafficBase);
    EXPECT_STREQ(Out.relvTgt.Name, "Lead");
    EXPECT_EQ(Out.TimeStamp, 1.5);
    // nearest point: on the rear face x = 30 in front of the sensor at (0, 0, 0.3)
    EXPECT_NEAR(Out.relvTgt.NearPnt.ds_p, 30, 1e-9);
    EXPECT_NEAR(Out.relvTgt.NearPnt.ds[0], 30, 1e-9);
    EXPECT_NEAR(Out.relvTgt.NearPnt.ds[1], 0, 1e-9);
    EXPECT_NEAR(Out.relvTgt.NearPnt.ds[2], 0, 1e-9);
    EXPECT_NEAR(Out.relvTgt.NearPnt.dv_p, 20 - 25, 1e-9);
    EXPECT_NEAR(Out.relvTgt.NearPnt.dv[0], -5, 1e-9);
    // reference point: the rear middle (30, 0.5, 0)
    EXPECT_NEAR(Out.relvTgt.RefPnt.ds_p, std::sqrt(900 + 0.25 + 0.09), 1e-12);
    EXPECT_NEAR(Out.relvTgt.RefPnt.alpha, std::atan2(0.5, 30), 1e-12);
    EXPECT_NEAR(Out.relvTgt.RefPnt.theta, std::atan2(-0.3, std::hypot(30, 0.5)), 1e-12);
    EXPECT_NEAR(Out.relvTgt.RefPnt.dv_p, -5 * 30 / std::sqrt(900 + 0.25 + 0.09), 1e-12);
    EXPECT_NEAR(rec(1).NearPnt.ds_p, 60, 1e-9);
    EXPECT_NEAR(rec(1).NearPnt.dv_p, 0, 1e-9);
    EXPECT_EQ(rec(1).dtct, 1);
    EXPECT_EQ(rec(2).obsv, 1);
    EXPECT_EQ(rec(2).dtct, 0);
    EXPECT_EQ(Out.nObsv, 3);
    EXPECT_EQ(Out.ObsvObjIds[0], ObjId_TrafficBase);
    EXPECT_EQ(Out.ObsvObjIds[2], ObjId_TrafficBase + 2);
    EXPECT_EQ(Out.SensPos_0[2], 0.3);
    EXPECT_EQ(marks.Selected, 1);
    EXPECT_EQ(marks.Target, 0);
}

// The same box beyond range + its bounding radius takes the clamped projection, not the
// segment search: the distance is still that of its rear face, and it is not detected.
TEST_F(ObjectSensorStep, BeyondRangeTheClampedProjectionGivesTheRearFace)
{
    const double lead[3] = {130, 1.5, 0};
    add("Lead", lead);
    Par.ObservRadius2 = 200 * 200;
    start();
    const tObjectSensorMarks marks = step();
    const tObjectSensorObj &r = rec(0);
    EXPECT_EQ(r.obsv, 1);
    EXPECT_EQ(r.dtct, 0);
    // the rear face spans y 0.5 .. 2.5: its nearest point to the sensor is (130, 0.5, 0)
    EXPECT_NEAR(r.NearPnt.ds_p, std::hypot(130, 0.5), 1e-9);
    EXPECT_NEAR(r.NearPnt.ds[1], 0.5, 1e-9);
    EXPECT_EQ(Out.dtct, 0);
    EXPECT_EQ(Out.RelvTgtObjId, -1);
    EXPECT_EQ(marks.Selected, 1);
    EXPECT_EQ(marks.Target, -1);
}

// A long box beside the road whose near side is seen only in part: the nearest point the
// sensor sees lies where the left border of the field of view crosses that side,
// 3 / sin(half FoV) away, not at the side's foot point 10.4 m away.
TEST_F(ObjectSensorStep, PartlySeenSideFaceGivesThePointOnTheFieldOfViewBorder)
{
    const double pos[3] = {10, 4, 0}; // rear middle: the box spans x 10 .. 30, y 3 .. 5
    add("Wall", pos, 0, 0, 20, 2, 1.5);
    view(20, 10);
    start();
    step();
    const double half = 0.999999 * 20 * Deg / 2; // the segment model's border
    const tObjectSensorObj &r = rec(0);
    EXPECT_NEAR(r.NearPnt.ds_p, 3 / std::sin(half), 1e-6);
    EXPECT_NEAR(r.NearPnt.ds[1], 3, 1e-6);
    EXPECT_NEAR(r.NearPnt.alpha, half, 1e-9);
    EXPECT_EQ(r.dtct, 1);
}

// A sensor on a frame that turns: the reference point's relative velocity in its axes is
// v_obj - v_sensor - Omega x d, the relative orientation the object's yaw less the frame's.
TEST_F(ObjectSensorStep, TurningSensorSeesMinusOmegaCrossD)
{
    const double pos[3] = {20, 5, 1};
    add("Car", pos, 0.3, 10);
    view(90, 60);
    Par.CalcClass = ObjectSensor_RelativeAngles;
    start();
    const double w = 0.4, yaw = 0.1;
    const double c = std::cos(yaw), s = std::sin(yaw);
    const double R[3][3] = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
    std::memcpy(In.FrameRot, R, sizeof R);
    In.Vel_0[0] = 8, In.Vel_0[1] = 1;
    In.Omega_0[2] = w;
    step();
    const tObjectSensorObj &r = rec(0);
    const double d[3] = {20, 5, 1};
    const double vo[3] = {10 * std::cos(0.3), 10 * std::sin(0.3), 0};
    const double dv0[3] = {vo[0] - 8 + w * d[1], vo[1] - 1 - w * d[0], 0}; // -Omega x d
    // into the sensor axes (the frame's): R^T
    EXPECT_NEAR(r.RefPnt.dv[0], c * dv0[0] + s * dv0[1], 1e-12);
    EXPECT_NEAR(r.RefPnt.dv[1], -s * dv0[0] + c * dv0[1], 1e-12);
    EXPECT_NEAR(r.RefPnt.dv[2], 0, 1e-12);
    EXPECT_NEAR(r.RefPnt.ds[0], c * 20 + s * 5, 1e-12);
    EXPECT_NEAR(r.RefPnt.ds[1], -s * 20 + c * 5, 1e-12);
    EXPECT_NEAR(r.RefPnt.ds[2], 1, 1e-12);
    const double dd = std::sqrt(20 * 20 + 5 * 5 + 1);
    EXPECT_NEAR(r.RefPnt.dv_p, (d[0] * dv0[0] + d[1] * dv0[1]) / dd, 1e-12);
    EXPECT_NEAR(r.RefPnt.r_zyx[2], 0.3 - yaw, 1e-12);
    EXPECT_NEAR(r.RefPnt.r_zyx[0], 0, 1e-12);
    EXPECT_NEAR(r.RefPnt.r_zyx[1], 0, 1e-12);
    EXPECT_NEAR(Out.SensRot_0[1][0], s, 1e-15);
    EXPECT_EQ(r.NearPnt.ds_p, 0); // RelativeAngles measures no nearest point
}

// ReferencePoint: exactly at Range and exactly at half the field of view still counts, also
// where the arc tangent comes out an ulp above the half angle; a millimetre or a microradian
// further it does not; exactly at the observation radius an object is observed.
TEST_F(ObjectSensorStep, BordersOfRangeFieldOfViewAndObservationRadius)
{
    const double halfH = 30 * Deg / 2, halfV = 10 * Deg / 2;
    const struct {
        double Pos[3];
        int Obsv, Dtct;
    } cases[] = {
        {{100, 0, 0}, 1, 1},
        {{100.001, 0, 0}, 1, 0},
        {{50 * std::cos(halfH), 50 * std::sin(halfH), 0}, 1, 1},
        {{50 * std::cos(halfH), -50 * std::sin(halfH), 0}, 1, 1},
        {{50 * std::cos(halfH + 1e-6), 50 * std::sin(halfH + 1e-6), 0}, 1, 0},
        {{50 * std::cos(halfV), 0, -50 * std::sin(halfV)}, 1, 1},
        {{10 * std::cos(halfV), 0, 10 * std::sin(halfV)}, 1, 1}, // atan2 one ulp above
        {{50 * std::cos(halfV + 1e-6), 0, 50 * std::sin(halfV + 1e-6)}, 1, 0},
        {{120, 0, 0}, 1, 0},     // exactly at the observation radius
        {{120.001, 0, 0}, 0, 0}, // beyond it
    };
    for (const auto &c : cases) add("Obj", c.Pos);
    Par.CalcClass = ObjectSensor_ReferencePoint;
    Par.ObservRadius2 = 120 * 120;
    start();
    step();
    for (int i = 0; i < (int)(sizeof cases / sizeof cases[0]); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rec(i).obsv, cases[i].Obsv);
        EXPECT_EQ(rec(i).dtct, cases[i].Dtct);
        if (!cases[i].Obsv) {
            EXPECT_EQ(rec(i).RefPnt.ds_p, 0); // cleared
        }
    }
    EXPECT_EQ(Out.nObsv, 9);
    EXPECT_EQ(Out.RelvTgtObjId, ObjId_TrafficBase + 6); // the nearest, at 10 m
}

// NearestPoint: a box whose rear face lies exactly at Range, and one whose rear right corner
// lies exactly on the left border of the field of view: what the sensor sees of it is its
// right side, nearest where the border (of the segment model, 1e-6 narrower) crosses it.
TEST_F(ObjectSensorStep, NearestPointExactlyAtRangeAndHalfFieldOfViewIsDetected)
{
    const double half = 30 * Deg / 2;
    const double atRange[3] = {100, 0, 0}, atBorder[3] = {40, 40 * std::tan(half) + 1, 0};
    add("AtRange", atRange);
    add("AtBorder", atBorder);
    start();
    step();
    EXPECT_NEAR(rec(0).NearPnt.ds_p, 100, 1e-9);
    EXPECT_EQ(rec(0).dtct, 1);
    const double border = 0.999999 * half;
    EXPECT_NEAR(rec(1).NearPnt.alpha, border, 1e-9);
    EXPECT_NEAR(rec(1).NearPnt.ds_p, 40 * std::tan(half) / std::sin(border), 1e-6);
    EXPECT_EQ(rec(1).dtct, 1);
}

// Two objects at the same distance: the one earlier in the vehicle list wins, for Nearest and
// NearestInPath alike; only NearestInPath tells the lane.
TEST_F(ObjectSensorStep, TieGoesToTheEarlierInTheList)
{
    const double a[3] = {40, 0.3, 0}, b[3] = {40, -0.3, 0};
    add("First", a);
    add("Second", b);
    for (int inPath = 0; inPath < 2; inPath++) {
        SCOPED_TRACE(inPath);
        Par.TargetSelection = inPath ? ObjectSensor_TgtNearestInPath : ObjectSensor_TgtNearest;
        Par.CalcClass = inPath ? ObjectSensor_ReferencePoint : ObjectSensor_NearestPoint;
        start();
        step();
        const double d0 = inPath ? rec(0).RefPnt.ds_p : rec(0).NearPnt.ds_p;
        const double d1 = inPath ? rec(1).RefPnt.ds_p : rec(1).NearPnt.ds_p;
        ASSERT_NEAR(d0, d1, 1e-12);
        EXPECT_EQ(Out.RelvTgtObjId, ObjId_TrafficBase);
        EXPECT_EQ(rec(0).InLane, inPath);
        EXPECT_EQ(rec(1).InLane, inPath);
    }
}

// Switched off, or without a target selection, an instance reads no target in every step and
// marks nothing; the id of its last target stays. Switched on again it finds the target anew.
TEST_F(ObjectSensorStep, DisabledOrWithoutSelectionReadsNoTargetAndMarksNothing)
{
    const double a[3] = {30, 0, 0};
    add("Lead", a);
    for (int disabled = 0; disabled < 2; disabled++) {
        SCOPED_TRACE(disabled);
        Par.TargetSelection = ObjectSensor_TgtNearest;
        start();
        ASSERT_EQ(step().Target, 0);
        In.Disabled = disabled;
        if (!disabled) Par.TargetSelection = ObjectSensor_TgtNone;
        for (int k = 0; k < 3; k++) {
            const tObjectSensorMarks marks = step(k == 0);
            EXPECT_EQ(marks.Selected, 0);
            EXPECT_EQ(Out.dtct, 0);
            EXPECT_EQ(Out.relvTgt.ObjId, -1);
            EXPECT_EQ(Out.RelvTgtObjId, ObjId_TrafficBase);
        }
        In.Disabled = 0;
        Par.TargetSelection = ObjectSensor_TgtNearest;
        EXPECT_EQ(step(0).Target, 0);
        EXPECT_EQ(Out.relvTgt.ObjId, ObjId_TrafficBase);
    }
}

// Between triggers the target is selected anew from the measures held: the distance and the
// time stamp stay those of the trigger while the object comes closer.
TEST_F(ObjectSensorStep, UntriggeredStepsSelectOnTheMeasuresHeld)
{
    const double a[3] = {30, 0, 0};
    const int i = add("Lead", a);
    start();
    for (int k = 0; k < 12; k++) {
        const double p[3] = {30 - 0.1 * k, 0, 0};
        place(i, p);
        In.Time = 0.001 * k;
        const bool trig = k % 10 == 0;
        SCOPED_TRACE(k);
        EXPECT_EQ(step(trig).Target, 0);
        const int last = k / 10 * 10;
        EXPECT_NEAR(Out.relvTgt.NearPnt.ds_p, 30 - 0.1 * last, 1e-9);
        EXPECT_EQ(Out.TimeStamp, 0.001 * last);
    }
}

// At standstill the lane is straight (curvature +-1e-10) and LaneWidth wide: in it up to just
// inside half the width to either side.
TEST_F(ObjectSensorStep, StandstillLaneIsStraightAndLaneWidthWide)
{
    const double in[3] = {50, 1.49, 0}, out[3] = {20, 1.51, 0}, inR[3] = {60, -1.49, 0},
                 outR[3] = {25, -1.51, 0};
    add("In", in);
    add("Out", out);
    add("InR", inR);
    add("OutR", outR);
    Par.TargetSelection = ObjectSensor_TgtNearestInPath;
    Par.CalcClass = ObjectSensor_ReferencePoint;
    Par.LaneWidth = 3;
    start();
    In.Acc_0[1] = -2; // a lateral acceleration without speed turns nothing
    In.Vel_0[0] = 0.9;
    for (int k = 0; k < 3; k++) step();
    EXPECT_EQ(Out.DrvLaneCurv, -1e-10);
    EXPECT_EQ(rec(0).InLane, 1);
    EXPECT_EQ(rec(1).InLane, 0);
    EXPECT_EQ(rec(2).InLane, 1);
    EXPECT_EQ(rec(3).InLane, 0);
    EXPECT_EQ(rec(1).dtct, 1); // detected, not in the lane
    EXPECT_EQ(Out.RelvTgtObjId, ObjId_TrafficBase);
}

// Driving on a circle: the filtered lateral acceleration settles at v^2 / R, and the lane
// bends with it: a box on the arc ahead is in the lane, one straight ahead at the same
// distance is not; the measures at the nearest point use the box corners.
TEST_F(ObjectSensorStep, NearestInPathFollowsTheCurvatureOfTheDrivenCircle)
{
    const double v = 20, Rc = 200; // lateral acceleration 2 m/s^2 to the left
    const double x = 60, yArc = Rc - std::sqrt(Rc * Rc - x * x); // 9.17 m to the left
    const double onArc[3] = {x, yArc, 0}, straight[3] = {x + 1, 0, 0};
    add("OnArc", onArc);
    add("Straight", straight);
    view(60, 10);
    Par.TargetSelection = ObjectSensor_TgtNearestInPath;
    Par.LaneWidth = 3;
    start();
    In.Vel_0[0] = v;
    In.Acc_0[1] = v * v / Rc;
    for (int k = 0; k < 3000; k++) step();
    EXPECT_NEAR(St.LatAccFlt, v * v / Rc, 1e-9);
    EXPECT_NEAR(Out.DrvLaneCurv, (v * v / Rc + 1e-6) / (v * v), 1e-9);
    EXPECT_EQ(rec(0).InLane, 1);
    EXPECT_EQ(rec(1).InLane, 0);
    EXPECT_EQ(Out.RelvTgtObjId, ObjId_TrafficBase);
}

// ImageArea straight ahead: the rear face seen square on (both incidence angles 90 deg), its
// image from -cot(FoV/2) y / x of its edges.
TEST_F(ObjectSensorStep, ImageAreaOfARearFaceAhead)
{
    const double pos[3] = {30, 0.5, 0}; // rear face y -0.5 .. 1.5
    add("Lead", pos);
    Par.CalcClass = ObjectSensor_ImageArea;
    start();
    step();
    const tObjectSensorObj &r = rec(0);
    const double cot = 1 / std::tan(15 * Deg);
    EXPECT_NEAR(r.ImgArea_NearP, 0, 1e-9);
    EXPECT_NEAR(r.ImgArea_LeftP, -cot * 1.5 / 30, 1e-9);
    EXPECT_NEAR(r.ImgArea_RightP, cot * 0.5 / 30, 1e-9);
    EXPECT_NEAR(r.IncAngle_alpha, M_PI / 2, 1e-9);
    EXPECT_NEAR(r.IncAngle_beta, M_PI / 2, 1e-9);
    EXPECT_EQ(Out.relvTgt.ImgArea_LeftP, r.ImgArea_LeftP);
}

// Looking down on a box: the nearest point lies on its top face, which has no image values.
TEST_F(ObjectSensorStep, ImageAreaOnTheTopFaceGivesNoImage)
{
    const double pos[3] = {0, 0, 0}; // top at z 0.75
    add("Below", pos);
    Par.CalcClass = ObjectSensor_ImageArea;
    const double down[3] = {0, 90, 0}; // x axis down
    view(60, 60, down);
    start();
    In.Pos_0[0] = 2, In.Pos_0[2] = 3;
    step();
    const tObjectSensorObj &r = rec(0);
    EXPECT_NEAR(r.NearPnt.ds_p, 3 - 0.75, 1e-9);
    EXPECT_NEAR(r.NearPnt.ds[0], 2.25, 1e-9); // straight along the sensor's x axis
    EXPECT_EQ(r.dtct, 1);
    EXPECT_EQ(r.ImgArea_NearP, -2);
    EXPECT_EQ(r.ImgArea_LeftP, -2);
    EXPECT_EQ(r.ImgArea_RightP, -2);
    EXPECT_EQ(r.IncAngle_alpha, 0);
    EXPECT_EQ(r.IncAngle_beta, 0);
}

// External motion: the sensor shifted and turned through its inputs.
TEST_F(ObjectSensorStep, ExternalMotionMovesAndTurnsTheSensor)
{
    const double pos[3] = {0, 30, 0};
    add("Left", pos);
    Par.CalcClass = ObjectSensor_ReferencePoint;
    Par.ExtMotion = 1;
    start();
    step();
    EXPECT_EQ(rec(0).dtct, 0); // 90 deg to the left
    In.RotExt[2] = M_PI / 2;
    In.TransExt[0] = 1;
    step();
    EXPECT_EQ(rec(0).dtct, 1);
    EXPECT_NEAR(Out.SensPos_0[0], 1, 1e-15);
    EXPECT_NEAR(rec(0).RefPnt.ds[0], 30, 1e-12);
    EXPECT_NEAR(rec(0).RefPnt.ds[1], 1, 1e-12);
}

// An empty vehicle list leaves a Nearest sensor's outputs as they were; NearestInPath clears.
TEST_F(ObjectSensorStep, EmptyListHoldsOrClearsByTargetSelection)
{
    const double a[3] = {30, 0, 0};
    add("Lead", a);
    for (int inPath = 0; inPath < 2; inPath++) {
        SCOPED_TRACE(inPath);
        Par.TargetSelection = inPath ? ObjectSensor_TgtNearestInPath : ObjectSensor_TgtNearest;
        start();
        step();
        ASSERT_EQ(Out.dtct, 1);
        In.nList = 0;
        const tObjectSensorMarks marks = objectSensor_Step(&Par, &St, &In, &Out);
        EXPECT_EQ(marks.Selected, inPath);
        EXPECT_EQ(Out.dtct, 1 - inPath);
        EXPECT_EQ(Out.RelvTgtObjId, inPath ? -1 : ObjId_TrafficBase);
    }
}

// An object that enters with more faces than any envelope had at the test-run start: the
// per-face work array, sized then, is never overrun; the faces beyond it are left out.
TEST_F(ObjectSensorStep, MoreFacesThanAtTheStartStayWithinTheWorkArray)
{
    const double pos[3] = {30, 0, 0};
    const int i = add("Lead", pos);
    start();
    // Three more faces, copies of the rear face moved 10 m nearer.
    tTrafficObj &o = Boxes[i].Obj;
    std::vector<tEnvelopeArea> faces(Boxes[i].Faces);
    for (int k = 0; k < 3; k++) {
        tEnvelopeArea f = faces[0];
        f.P[0] -= 10;
        faces.push_back(f);
    }
    o.EnvelopeGlobal = faces.data();
    const int nAreas = o.Envelope.nAreas;
    o.Envelope.nAreas = (int)faces.size();
    step();
    EXPECT_NEAR(rec(i).NearPnt.ds_p, 30, 1e-9);
    o.Envelope.nAreas = nAreas;
    o.EnvelopeGlobal = Boxes[i].Faces.data();
}

// A vehicle list that grew after the start: the entries beyond the records sized then are not
// measured, and no record or observed id is written past its array.
TEST_F(ObjectSensorStep, ListGrownAfterTheStartStaysWithinTheRecords)
{
    const double a[3] = {30, 0, 0};
    add("Lead", a);
    start();
    List.resize(List.size() + 4, List[0]); // the same object again in four more slots
    step();
    EXPECT_EQ(Out.nObsv, 1);
    EXPECT_EQ(St.nObjects, 1);
    EXPECT_EQ(Out.RelvTgtObjId, ObjId_TrafficBase);
}

// A sensor sitting exactly at an object's reference point: distance 0 and no radial speed
// (not a division by zero).
TEST_F(ObjectSensorStep, SensorAtTheReferencePointGivesNoRadialSpeed)
{
    const double a[3] = {0, 0, 0};
    add("Here", a, 0, 10);
    Par.CalcClass = ObjectSensor_ReferencePoint;
    start();
    step();
    EXPECT_EQ(rec(0).RefPnt.ds_p, 0);
    EXPECT_EQ(rec(0).RefPnt.dv_p, 0);
    EXPECT_EQ(rec(0).RefPnt.dv[0], 10);
    EXPECT_EQ(rec(0).dtct, 1);
}

} // namespace
