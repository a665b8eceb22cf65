// Ground-truth sensor runs on a hand-made scene: a front sensor on the vehicle body behind a
// truck, a car half hidden beside the truck and a car off the path. The start (quantities,
// message 55), the list nearest first with the carrier last, the car's visible share against
// the angles of the boxes' corners, the relevant target in the path, the outside motion of the
// sensor, the threaded list equal to the inline one and no allocation per cycle.
#include "sensors/GroundTruthSensor.h"
#include "sensors/GroundTruthSensor_Internal.h"

#include "core/dict/DataDict.h"
#include "core/num/ObjectId.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/rt/VKThread.h"
#include "infofile/Info.h"
#include "sensors/BdyFrame.h"
#include "sensors/SensorAssembly.h"
#include "sensors/SensorCycle.h"
#include "sensors/SensorMsg.h"
#include "sensors/Surrounding.h"
#include "vehicle/Vehicle.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/TrafficObjects_TestUtil.h"
#include "tests/sensors/SensorScene_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The frame id expected of GroundTruthSensor_GetMountFrame for the sensor that push() mounts.
constexpr int Fr1A = ObjId_VehicleBase + MountFrame_Fr1A;
constexpr int nTrf = 4;
// At namespace scope because the publish hook is a plain function pointer and has no fixture to
// write to. SetUp empties it, so a test counts its own messages.
std::vector<std::vector<unsigned char>> Published;

// Keeps a copy of the bytes, which the tests read after the sending call has returned. Other
// message ids are let through uncounted, so the size of Published is the number of configuration
// messages.
int capture(int id, const void *data, int len)
{
    const auto *p = static_cast<const unsigned char *>(data);
    if (id == 55) Published.emplace_back(p, p + len);
    return 0;
}

// Reads a quantity through its dictionary entry, as a user of the dictionary would. An undeclared
// name gives NAN, which compares unequal to every number, so the expectation fails instead of
// crashing on a null entry.
double quant(const std::string &name)
{
    const tDDictEntry *e = DDictGetEntry(name.c_str());
    return e ? e->GetFunc(e->Var) : NAN;
}

// SetUp builds the scene and the parameters but starts no sensor. A test calls start() to push and
// create one, then cycle() to compute, and reads the result through record(),
// GroundTruthSensor_GetByIndex or quant(). The simulation state, the user-id map and the publish
// hook are global, so TearDown puts them back for the next test.
class GTRunTest : public ::testing::Test {
  protected:
    tBdyFrame Frame1A{};
    TrafficObjects Trf{nTrf};
    tTrafficObj Ego{};
    std::vector<tTrafficObj *> List;
    tInfo *Inf = nullptr;
    int Truck = -1, HalfCar = -1, SideCar = -1;
    tGTUserIDPair SavedIds[GTSensor_nUserIDs];

    void SetUp() override
    {
        LogCatch::start();
        Published.clear();
        // Saved ahead of the first ASSERT: after a fatal failure in SetUp googletest still runs
        // TearDown, which copies SavedIds back and needs real pairs in it.
        std::memcpy(SavedIds, groundTruthSensor_mapObjectUserIDs, sizeof SavedIds);
        // The hook has to be in place before start(), because the configuration message is sent
        // while the sensor is created and not in a cycle.
        Vehicle_Anim.SimCore_Anim_PublishMsg = capture;
        ASSERT_EQ(sensorScene_clockAndFrame(Frame1A), 0);
        sensorScene_ego(Ego);
        Ego.Length = 4.5, Ego.Width = 1.8, Ego.Height = 1.5;
        Envelope_GetCuboid(&Ego.Envelope, "Ego", 4.5, 1.8, 1.5, 0);
        // The boxes reach forward from these points and lie centred across them: the truck fills x
        // 20 .. 30 and y -1.25 .. 1.25, the car x 40 .. 44.5 and y 1.5 .. 3.5, the side car x 10
        // .. 14.5 and y -7 .. -5.
        const double pos[3][3] = {{20, 0, 0}, {40, 2.5, 0}, {10, -6, 0}};
        Truck = Trf.Add("Truck", pos[0], 0, 0, 10, 2.5, 3.5);
        HalfCar = Trf.Add("Car", pos[1], 0, 0, 4.5, 2, 1.5);
        SideCar = Trf.Add("Side", pos[2], 0, 0, 4.5, 2, 1.5);
        for (int i = 0; i < Traffic_Data.nObj; i++) Trf.Pub(i).DetectMask = 1;
        rebuildList();
        Inf = InfoNew();
        ASSERT_EQ(SensorAssembly_Init(), 0);
        ASSERT_EQ(GroundTruthSensor_Init(), 0);
        param("FoV", "90 20");
        param("Range", "0 150");
        const char *sel[] = {"TrafficObject_All", nullptr};
        InfoSetTxt(Inf, "Sensor.Param.0.ObjectClassSelection", sel);
        param("RelevantTargetMode", "NearestInPath");
        param("LaneWidth", "3.5");
        // Room for exactly the three objects of the scene. The carrier has an entry of its own on
        // top, so ObjList holds four and its index 3 may be read.
        param("nTrafficObjects", "3");
        param("OcclusionEnabled", "1");
    }
    void TearDown() override
    {
        sensorScene_teardown(
            [] {
                GroundTruthSensor_CleanUp();
                sensorParallelization_cleanup();
            },
            Inf);
        // Releases the cuboid that SetUp built for the ego; the envelope is not part of the
        // scene's own teardown.
        Envelope_Free(&Ego.Envelope);
        std::memcpy(groundTruthSensor_mapObjectUserIDs, SavedIds, sizeof SavedIds);
        Vehicle_Anim.SimCore_Anim_PublishMsg = nullptr;
        SimCore.State = 0;
        SimCore.CycleNo = 0;
        SimCore.Time = 0;
        // An error still in the log fails the test, whatever it was about. The message is streamed
        // on failure only, so front() is not reached with an empty list.
        const auto errs = LogCatch::take(LogKind_Err, false);
        LogOutputHook = nullptr;
        EXPECT_TRUE(errs.empty()) << errs.front();
    }
    void param(const char *key, const char *value)
    {
        InfoSetStr(Inf, (std::string("Sensor.Param.0.") + key).c_str(), value);
    }
    void rebuildList()
    {
        sensorScene_vehicleList(Ego, Trf, List, nTrf);
    }
    // Registers the sensor without creating it, so a test can call GroundTruthSensor_New under
    // conditions of its own. It returns void because ASSERT_EQ leaves the function with a plain
    // return.
    void push(bool threaded = false, bool extMotion = false)
    {
        SensorSceneMount m{SensorType_GroundTruth, "Vhcl.GT", Inf};
        m.Threaded = threaded;
        m.ExtMotion = extMotion;
        ASSERT_EQ(sensorScene_pushSensor(m), 0);
    }
    // Opens the surroundings, creates the sensors, then allocates the surroundings. A refusal by
    // GroundTruthSensor_New is handed back before the allocation and before the state changes to
    // simulating, so callers wrap start() in ASSERT_EQ.
    int start(bool threaded = false, bool extMotion = false)
    {
        push(threaded, extMotion);
        EXPECT_EQ(Surrounding_New(), 0);
        const int rc = GroundTruthSensor_New();
        if (rc != 0) return rc;
        EXPECT_EQ(Surrounding_Allocate(), 0);
        SimCore.State = SCState_Simulate;
        return 0;
    }
    int cycle(int n = 1)
    {
        return sensorScene_cycle(GroundTruthSensor_Calc, n);
    }
    // Looks through the filled records only and gives nullptr for an object that is not listed,
    // which is how a test sees that one has left. It needs a started sensor, as index 0 is used
    // unchecked.
    const tGTTrafficObject *record(int objId) const
    {
        const tGroundTruthSensor *s = GroundTruthSensor_GetByIndex(0);
        for (int k = 0; k < s->nTrafficObjects; k++)
            if (s->TrafficObjects[k].H.ObjID == objId) return &s->TrafficObjects[k];
        return nullptr;
    }
    int idOf(int i) { return Trf.Pub(i).ObjId; }
};

TEST_F(GTRunTest, NoSensorNoQuantitiesNoMessage)
{
    ASSERT_EQ(Surrounding_New(), 0);
    EXPECT_EQ(GroundTruthSensor_New(), 0);
    EXPECT_EQ(GroundTruthSensorCount, 0);
    EXPECT_EQ(DDictGetEntry("Sensor.GroundTruth.Vhcl.GT.nGTObjects"), nullptr);
    EXPECT_TRUE(Published.empty());
    // The cycle call must also succeed with no instance, so a run without this sensor needs no
    // special case.
    EXPECT_EQ(GroundTruthSensor_Calc(SimCore.DeltaT), 0);
}

TEST_F(GTRunTest, NoInstancesAtTheInternalFirstInitialisationOrForAModelCheck)
{
    push();
    ASSERT_EQ(Surrounding_New(), 0);
    // The sensor is already pushed here, so a count of 0 comes from the flag and not from an empty
    // assembly.
    SimCore.FirstInit = 1;
    EXPECT_EQ(GroundTruthSensor_New(), 0);
    SimCore.FirstInit = 0;
    EXPECT_EQ(GroundTruthSensorCount, 0);
    AppStartInfo.ModelCheck = 1;
    EXPECT_EQ(GroundTruthSensor_New(), 0);
    AppStartInfo.ModelCheck = 0;
    EXPECT_EQ(GroundTruthSensorCount, 0);
    EXPECT_TRUE(Published.empty());
    EXPECT_EQ(GroundTruthSensor_New(), 0); // and a real start has its instance
    EXPECT_EQ(GroundTruthSensorCount, 1);
    // a test run named on the command line is the first initialisation and a real start
    const int realStart = SimCore.RealStart;
    // Deletes the instance made just above; otherwise the count of 1 below could be left over from
    // it.
    GroundTruthSensor_Delete();
    SimCore.FirstInit = 1;
    // RealStart outweighs FirstInit: the same FirstInit = 1 that gave no instance above now gives
    // one.
    SimCore.RealStart = 1;
    EXPECT_EQ(GroundTruthSensor_New(), 0);
    SimCore.FirstInit = 0;
    SimCore.RealStart = realStart;
    EXPECT_EQ(GroundTruthSensorCount, 1);
}

TEST_F(GTRunTest, StartDeclaresQuantitiesAndSendsMessage55)
{
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(GroundTruthSensorCount, 1);
    EXPECT_EQ(quant("Sensor.GroundTruth.Vhcl.GT.Active"), 1);
    EXPECT_EQ(quant("Sensor.GroundTruth.Vhcl.GT.nGTObjects"), 0);
    // Slot 2 is the last one with a record behind it. Before the first cycle it reads -1 for no
    // object, unlike the dummy slots.
    EXPECT_EQ(quant("Sensor.GroundTruth.Vhcl.GT.TrafficObject.2.ObjID"), -1);
    // ten quantity slots, three records: the slots beyond read a zero dummy
    EXPECT_EQ(quant("Sensor.GroundTruth.Vhcl.GT.TrafficObject.9.ObjID"), 0);
    EXPECT_EQ(DDictGetEntry("Sensor.GroundTruth.Vhcl.GT.TrafficObject.10.ObjID"), nullptr);
    EXPECT_EQ(DDictGetEntry("Sensor.GroundTruth.Vhcl.GT.tx_ext"), nullptr); // no outside motion
    EXPECT_EQ(GroundTruthSensor_FindIndexForName("Vhcl.GT"), 0);
    EXPECT_EQ(GroundTruthSensor_FindIndexForName("GT"), 0); // with the ambiguity warning
    // One warning since SetUp: neither the start nor the lookup by the full name may add another.
    EXPECT_EQ(LogCatch::take(LogKind_Warn, false).size(), 1u);
    EXPECT_EQ(GroundTruthSensor_GetMountFrame(0), Fr1A);
    EXPECT_EQ(GroundTruthSensor_GetByIndex(1), nullptr);
    ASSERT_EQ(Published.size(), 1u);
    // A header of 12 bytes and one record of 92 bytes for the single sensor.
    EXPECT_EQ(Published[0].size(), 12u + 92u);
}

TEST_F(GTRunTest, ObjectsNearestFirstCarrierLastAndTheHalfHiddenCar)
{
    ASSERT_EQ(start(), 0);
    ASSERT_EQ(cycle(), 0);
    const tGroundTruthSensor *s = GroundTruthSensor_GetByIndex(0);
    ASSERT_EQ(s->nTrafficObjects, 3);
    ASSERT_EQ(s->nGTObjects, 4);
    // nearest first by the reference points: side car (11.7 m), truck (20 m), car (40.1 m)
    EXPECT_EQ(s->ObjList[0].ObjID, idOf(SideCar));
    EXPECT_EQ(s->ObjList[1].ObjID, idOf(Truck));
    EXPECT_EQ(s->ObjList[2].ObjID, idOf(HalfCar));
    EXPECT_EQ(s->ObjList[3].ObjID, Ego.ObjId); // the carrier, listed last
    ASSERT_NE(s->MountedObj, nullptr);
    // The carrier is referred to by a pointer into the list itself, so its position must follow
    // the list when the number of objects changes.
    EXPECT_EQ(s->MountedObj, &s->ObjList[3]);
    EXPECT_EQ(quant("Sensor.GroundTruth.Vhcl.GT.TrafficObject.MountedObj.ObjID"), Ego.ObjId);

    const tGTTrafficObject *truck = record(idOf(Truck)), *car = record(idOf(HalfCar)),
                           *side = record(idOf(SideCar));
    ASSERT_TRUE(truck && car && side);
    EXPECT_NEAR(truck->H.RefPnt.dist, 20, 1e-9);
    EXPECT_NEAR(truck->H.NearPnt.dist, 20, 1e-9); // its rear face's middle
    EXPECT_EQ(truck->IsInFoV, 1);
    EXPECT_EQ(truck->PercentageVisible, 100);
    EXPECT_EQ(side->PercentageVisible, 100);
    // the car spans azimuths atan(1.5/44.5) .. atan(3.5/40); the truck, taller, covers it up to
    // atan(1.25/20)
    const double a0 = std::atan(1.5 / 44.5), a1 = std::atan(3.5 / 40), t = std::atan(1.25 / 20);
    EXPECT_NEAR(car->PercentageVisible, 100 * (a1 - t) / (a1 - a0), 1e-9);
    // In numbers (0.08728 - 0.06242) / (0.08728 - 0.03370) = 46.4 %. This coarse check holds the
    // result near one half without relying on the angles worked out above.
    EXPECT_NEAR(car->PercentageVisible, 50, 5);
    EXPECT_EQ(car->IsVisible, 1);
    EXPECT_NEAR(quant("Sensor.GroundTruth.Vhcl.GT.TrafficObject.2.PercentageVisible"),
                car->PercentageVisible, 1e-4);

    // the side car 6 m off the path is nearest, the truck ahead the relevant target
    EXPECT_EQ(side->IsInTrajectory, 0);
    EXPECT_EQ(truck->IsInTrajectory, 1);
    ASSERT_NE(s->RelevantTarget, nullptr);
    EXPECT_EQ(s->RelevantTarget->ObjID, idOf(Truck));
    EXPECT_EQ(quant("Sensor.GroundTruth.Vhcl.GT.TrafficObject.RelevantTarget.ObjID"),
              idOf(Truck));
    EXPECT_NEAR(quant("Sensor.GroundTruth.Vhcl.GT.TrafficObject.RelevantTarget.RefPnt.dist"), 20,
                1e-4);
}

TEST_F(GTRunTest, UserIdsAndAnObjectLeavingTheView)
{
    // A pair with object id 0 is free, so SetUserID has room whatever the map held before. The id
    // is set ahead of the start, since the map belongs to no single sensor.
    groundTruthSensor_mapObjectUserIDs[0] = {0, 0};
    ASSERT_EQ(GroundTruthSensor_SetUserID(idOf(Truck), 4711), 0);
    ASSERT_EQ(start(), 0);
    ASSERT_EQ(cycle(), 0);
    EXPECT_EQ(record(idOf(Truck))->H.UserID, 4711);
    EXPECT_EQ(record(idOf(SideCar))->H.UserID, 0);
    // the side car moves behind the sensor: two objects and the carrier remain
    const double behind[3] = {-30, -6, 0};
    Trf.SetPose(SideCar, behind, 0, 0);
    ASSERT_EQ(cycle(), 0);
    const tGroundTruthSensor *s = GroundTruthSensor_GetByIndex(0);
    EXPECT_EQ(s->nTrafficObjects, 2);
    EXPECT_EQ(s->nGTObjects, 3);
    // The carrier has moved up to index 2, and the entry it left must read as empty rather than
    // keep the old id.
    EXPECT_EQ(s->ObjList[3].ObjID, -1);
    EXPECT_EQ(s->TrafficObjects[2].H.ObjID, -1);
    EXPECT_EQ(record(idOf(SideCar)), nullptr);
}

TEST_F(GTRunTest, OutsideMotionMovesTheSensor)
{
    // the body turned 90 deg about z: 1 m along its x axis is 1 m along the global y axis
    Frame1A.Tr2Fr0[0][0] = Frame1A.Tr2Fr0[1][1] = 0;
    // The columns are the body's axes in global coordinates: x becomes (0, 1, 0) and y becomes
    // (-1, 0, 0).
    Frame1A.Tr2Fr0[0][1] = -1;
    Frame1A.Tr2Fr0[1][0] = 1;
    ASSERT_EQ(start(false, true), 0);
    tGroundTruthSensor *s = GroundTruthSensor_GetByIndex(0);
    s->tx_ext = 1;
    ASSERT_EQ(cycle(), 0);
    EXPECT_NEAR(s->SensorPos[0], 0, 1e-12);
    EXPECT_NEAR(s->SensorPos[1], 1, 1e-12);
    // Row 1, column 0 is the global y part of the sensor's x axis.
    EXPECT_NEAR(s->SensorRot[1][0], 1, 1e-12); // the sensor looks along global y
    EXPECT_EQ(quant("Sensor.GroundTruth.Vhcl.GT.tx_ext"), 1);
}

TEST_F(GTRunTest, ThreadedListEqualsInline)
{
    // Copies the values out, because the first sensor is deleted before the second run fills its
    // list. The time stamp is included so that a threaded result lagging by a cycle would show.
    auto snapshot = [&] {
        std::vector<double> v;
        const tGroundTruthSensor *s = GroundTruthSensor_GetByIndex(0);
        for (int i = 0; i < s->nGTObjects; i++) v.push_back(s->ObjList[i].ObjID);
        for (int k = 0; k < s->nTrafficObjects; k++) {
            v.push_back(s->TrafficObjects[k].PercentageVisible);
            v.push_back(s->TrafficObjects[k].H.RefPnt.dist);
            v.push_back(s->TrafficObjects[k].IsInTrajectory);
        }
        v.push_back(s->TimeStamp);
        return v;
    };
    ASSERT_EQ(start(false), 0);
    ASSERT_EQ(cycle(3), 0);
    const std::vector<double> inl = snapshot();
    // The first run is taken down completely and the clock set back to 0, so that both runs go
    // through the same three cycles and their time stamps can agree.
    GroundTruthSensor_Delete();
    Surrounding_Cleanup();
    SensorAssembly_Cleanup();
    ASSERT_EQ(SensorAssembly_Init(), 0);
    SimCore.Time = 0;
    VKTh_Init();
    ASSERT_EQ(start(true), 0);
    ASSERT_EQ(cycle(3), 0);
    // Exact equality of doubles is intended: the thread has to do the same arithmetic, not merely
    // come close.
    EXPECT_EQ(snapshot(), inl);
    // Guards against two empty lists being equal. The full scene gives 4 ids, 3 times 3 values and
    // the time stamp, 14 in all.
    EXPECT_GT(inl.size(), 8u);
}

TEST_F(GTRunTest, ACycleAllocatesNothing)
{
    // With another operator new in place the counter would stay at 0 and the test would pass
    // without proving anything.
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not the counting one";
    ASSERT_EQ(start(), 0);
    // Two cycles run uncounted first, so memory taken once on first use does not count against the
    // steady state.
    ASSERT_EQ(cycle(2), 0);
    TestAllocs = 0;
    TestCountAllocs = true;
    const int rc = cycle(20);
    // Counting ends before the expectations, since googletest may allocate for its own messages.
    TestCountAllocs = false;
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(TestAllocs.load(), 0);
}

} // namespace
