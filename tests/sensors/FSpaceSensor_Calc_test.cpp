// Free-space detection step: boxes placed in front of a sensor at the origin looking along x,
// the segment distances and radial speeds against the box faces' geometry by hand, faces seen
// nearly edge-on, faces hidden behind nearer ones, an object gone before the output and the
// limit of the face list.
#include "core/rt/Log.h"
#include "driver/env/TrafficObj.h"
#include "sensors/FSpaceSensor_Internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double D2R = M_PI / 180;

// A standing box (traffic object record with its envelope in Fr0) with its rear face's middle
// at rear, facing the sensor along -x.
struct Box {
    tTrafficObj o{};
    std::vector<tEnvelopeArea> g;
    Box(int objId, const double rear[3], double length, double width, double height,
        double vx = 0)
    {
        o.ObjId = objId;
        o.State = TrfState_Static;
        o.DetectMask = 1;
        EXPECT_EQ(Envelope_GetCuboid(&o.Envelope, "box", length, width, height, 0), 0);
        g.resize(o.Envelope.nAreas);
        const double rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        Envelope_Calc(&o.Envelope, g.data(), rot, rear);
        o.EnvelopeGlobal = g.data();
        for (int k = 0; k < 3; k++) o.t_0[k] = rear[k];
        o.v_0[0] = vx;
    }
    ~Box() { Envelope_Free(&o.Envelope); }
    Box(const Box &) = delete;
    Box &operator=(const Box &) = delete;
};

std::vector<tTrafficObj *> Known; // what ObjById finds
const tTrafficObj *byId(int id)
{
    for (tTrafficObj *o : Known)
        if (o->ObjId == id) return o;
    return nullptr;
}
const tTrafficObj *gone(int)
{
    return nullptr;
}

std::vector<std::string> Infos;
int hook(int, const char *text, int)
{
    Infos.push_back(text ? text : "");
    return 1;
}

class FSpaceDetectTest : public ::testing::Test {
  protected:
    tFSpaceSegmSens segm{};
    std::vector<tFSpaceObsArea> areas = std::vector<tFSpaceObsArea>(FSpaceSensor_nObsAreasMax);
    std::vector<tFSpaceSegm> out;
    double stamp = -1;
    tFSpaceDetectWork w{};
    int nHor = 0;

    // A sensor at the origin, axes along Fr0: horizontal and vertical aperture [deg], columns
    // and rows.
    void build(double fovH, double fovV, int cols, int rows)
    {
        const double angles[3] = {0, 0, 0};
        nHor = cols;
        ASSERT_EQ(FSpaceSensor_AllocAndPrepSegmSens(&segm, fovH * D2R, fovH * D2R, fovV * D2R,
                                                    angles, &nHor, rows, 0, "test"),
                  0);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) segm.TrFrame[i][j] = segm.TrExt[i][j] = segm.TrFr0[i][j] = i == j;
        out.assign(segm.nSegm, tFSpaceSegm{});
        w = {&segm, areas.data(), 0};
    }
    void TearDown() override
    {
        FSpaceSensor_DeleteSegmSens(&segm);
        Known.clear();
        LogOutputHook = nullptr;
    }
    void detect(std::vector<tTrafficObj *> list, const double vel[3], double range = 150,
                int nMax = FSpaceSensor_nObsAreasMax, const tTrafficObj *(*lookup)(int) = byId)
    {
        Known = list;
        const tFSpaceDetectPar par{range, nMax, "FSpaceSensor", 0};
        tFSpaceDetectIn in{list.data(), int(list.size()), lookup, {}, {0, 0, 0}, 1.25};
        for (int k = 0; k < 3; k++) in.Vel_0[k] = vel[k];
        fSpaceSensor_Detect(&par, &w, &in, out.data(), &stamp);
    }
};

TEST_F(FSpaceDetectTest, WallAheadGivesEachSegmentItsNearestPointAndTheClosingSpeed)
{
    // Three columns of 20 deg: a wall 10 m ahead, 20 m wide and 1.5 m high. The middle column
    // sees the wall's foot point (10, 0, 0); the outer ones their inner edge at 10 deg, where
    // the wall lies 10 / cos 10deg away. Driving at v towards it the wall closes at v along
    // the middle column, v cos 10deg along the outer ones.
    build(60, 10, 3, 1);
    ASSERT_EQ(segm.nSegm, 3);
    const double rear[3] = {10, 0, 0}, v = 30 / 3.6, vel[3] = {v, 0, 0};
    Box wall(7, rear, 4, 20, 1.5);
    detect({&wall.o}, vel);
    EXPECT_EQ(stamp, 1.25);
    const double slant = 10 / std::cos(10 * D2R);
    struct Case {
        int k;
        double ds, y, alpha, dv;
    } cases[] = {{0, slant, 10 * std::tan(10 * D2R), 10 * D2R, -v * std::cos(10 * D2R)},
                 {1, 10, 0, 0, -v},
                 {2, slant, -10 * std::tan(10 * D2R), -10 * D2R, -v * std::cos(10 * D2R)}};
    for (const Case &c : cases) {
        const tFSpaceSegm &g = out[c.k];
        EXPECT_EQ(g.ObjId, 7) << c.k;
        EXPECT_NEAR(g.ds, c.ds, 1e-3) << c.k;
        EXPECT_NEAR(g.Pnt_0[0], 10, 1e-3) << c.k;
        EXPECT_NEAR(g.Pnt_0[1], c.y, 1e-3) << c.k;
        EXPECT_NEAR(g.ds_v[1], c.y, 1e-3) << c.k;
        EXPECT_NEAR(g.alpha, c.alpha, 1e-4) << c.k;
        EXPECT_NEAR(g.theta, 0, 1e-4) << c.k;
        EXPECT_NEAR(g.dv, c.dv, 1e-3) << c.k;
        EXPECT_NEAR(g.dv_v[0], -v, 1e-9) << c.k;
    }
}

TEST_F(FSpaceDetectTest, SegmentsOutsideTheBoxOrWithTheBoxBeyondRangeSeeNothing)
{
    // A box left of the axis (y 2 .. 4) in the left column only: its nearest point is the
    // rear face's inner corner (10, 2, 0), sqrt(104) m away; beyond a range of 10 m nothing.
    build(60, 10, 2, 1);
    const double rear[3] = {10, 3, 0}, still[3] = {0, 0, 0};
    Box box(9, rear, 4, 2, 1.5, -2.0);
    detect({&box.o}, still);
    EXPECT_EQ(out[0].ObjId, 9);
    EXPECT_NEAR(out[0].ds, std::sqrt(104.0), 1e-3);
    // the box comes at 2 m/s: the radial part along the line of sight
    EXPECT_NEAR(out[0].dv, -2.0 * 10 / std::sqrt(104.0), 1e-6);
    EXPECT_EQ(out[1].ObjId, -1);
    EXPECT_EQ(out[1].ds, 0);
    detect({&box.o}, still, 10.0);
    EXPECT_EQ(out[0].ObjId, -1);
    EXPECT_EQ(w.nObsAreas, 0);
}

TEST_F(FSpaceDetectTest, FaceNearlyEdgeOnIsNotCollected)
{
    // The box's right side lies in the plane y = e with its normal along -y: the sensor at the
    // origin is e in front of it (plane distance -e). Only the rear face counts unless the side
    // faces the sensor by more than a millimetre.
    build(60, 10, 2, 1);
    const double still[3] = {0, 0, 0};
    struct Case {
        double e;
        int n;
    } cases[] = {{0.0, 1}, {0.0005, 1}, {-0.0005, 1}, {0.002, 2}, {0.5, 2}};
    for (const Case &c : cases) {
        const double rear[3] = {10, 1 + c.e, 0};
        Box box(3, rear, 4, 2, 1.5);
        detect({&box.o}, still);
        EXPECT_EQ(w.nObsAreas, c.n) << c.e;
    }
}

TEST_F(FSpaceDetectTest, FaceSeenWhollyThroughANearerOneIsHidden)
{
    build(60, 10, 3, 1);
    const double still[3] = {0, 0, 0}, nearRear[3] = {10, 0, 0};
    Box nearBox(1, nearRear, 2, 4, 2);
    struct Case {
        double width;
        bool hidden;
    } cases[] = {{2, true}, {10, false}};
    for (const Case &c : cases) {
        // A far box at 20 m: 2 m wide its corners are seen through the near rear face
        // (y +-0.5 at 10 m); 10 m wide they pass beside it (y +-2.5 against +-2).
        const double farRear[3] = {20, 0, 0};
        Box farBox(2, farRear, 2, c.width, 1);
        detect({&nearBox.o, &farBox.o}, still);
        int farHidden = -1;
        for (int i = 0; i < w.nObsAreas; i++)
            if (areas[i].ObjId == 2) farHidden = areas[i].Hidden;
        ASSERT_NE(farHidden, -1) << c.width;
        EXPECT_EQ(farHidden == 1, c.hidden) << c.width;
        // the near box is nearer in every segment either way
        for (int k = 0; k < 3; k++) EXPECT_EQ(out[k].ObjId, 1) << c.width << " segment " << k;
    }
}

TEST_F(FSpaceDetectTest, ObjectGoneBeforeTheOutputLeavesTheSegmentEmpty)
{
    build(60, 10, 1, 1);
    const double rear[3] = {10, 0, 0}, still[3] = {0, 0, 0};
    Box box(4, rear, 4, 2, 1.5);
    detect({&box.o}, still, 150, FSpaceSensor_nObsAreasMax, gone);
    EXPECT_EQ(out[0].ObjId, -1);
    EXPECT_EQ(out[0].ds, 0);
}

TEST_F(FSpaceDetectTest, FullFaceListIsReportedAndTheRestIgnored)
{
    build(60, 10, 1, 1);
    const double nearRear[3] = {10, 0, 0}, farRear[3] = {30, 0, 0}, still[3] = {0, 0, 0};
    Box nearBox(1, nearRear, 4, 2, 1.5), farBox(2, farRear, 4, 2, 1.5);
    LogOutputHook = hook;
    Infos.clear();
    detect({&nearBox.o, &farBox.o}, still, 150, 1);
    LogOutputHook = nullptr;
    EXPECT_EQ(w.nObsAreas, 1);
    EXPECT_EQ(out[0].ObjId, 1);
    ASSERT_EQ(Infos.size(), 1u);
    EXPECT_NE(Infos[0].find(
                  "FSpaceSensor 0: memory limit for traffic areas reached. Some areas could be ignored.\n"),
              std::string::npos)
        << Infos[0];
}

TEST_F(FSpaceDetectTest, ObjectsLeavingOrNotDetectableAreNotSeen)
{
    build(60, 10, 1, 1);
    const double rear[3] = {10, 0, 0}, still[3] = {0, 0, 0};
    struct Case {
        int state, mask;
        bool seen;
    } cases[] = {{TrfState_Moving, 1, true},   {TrfState_Static, 1, true},
                 {TrfState_Inactive, 1, false}, {TrfState_Leaving, 1, false},
                 {TrfState_Moving, 0, false},  {TrfState_Moving, 2, false}};
    for (const Case &c : cases) {
        Box box(5, rear, 4, 2, 1.5);
        box.o.State = c.state;
        box.o.DetectMask = static_cast<unsigned char>(c.mask);
        detect({&box.o}, still);
        EXPECT_EQ(out[0].ObjId == 5, c.seen) << c.state << " " << c.mask;
    }
}

} // namespace
