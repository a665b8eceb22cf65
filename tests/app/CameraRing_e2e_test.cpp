// Camera end to end: the example runs CameraRing (the camera car behind traffic on RingObjects,
// its mono camera on a worker) and CameraCrossing (a car partly behind a truck) run as a user
// runs them. The car ahead reported with the bounding rectangle of its box as the camera sees
// it, against the object sensor's true pose; the speed sign with its value and the traffic light
// with its state; in fog of no visibility only a threshold of 0 still detects; the car behind
// the truck (about half hidden) with the share of its confidence alone that the truck leaves
// visible.
#include "sensors/OffScreen.h"

#include "tests/app/Erg_TestUtil.h"
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

const ExampleRun &cameraRing()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-cameraring", "CameraRing");
    return r;
}

// A prepare step made of several.
std::function<bool(const std::filesystem::path &)>
both(std::function<bool(const std::filesystem::path &)> a,
     std::function<bool(const std::filesystem::path &)> b)
{
    return [a, b](const std::filesystem::path &p) { return a(p) && b(p); };
}

// The first 3 s in fog of no visibility.
auto fogPrepare()
{
    return both(replaceInProjectFile("Data/TestRun/CameraRing", "TStop = 24", "TStop = 3"),
                replaceInProjectFile("Data/TestRun/CameraRing", "RandomSeed = 20261231",
                                     "RandomSeed = 20261231\nEnv.VisRangeInFog = 0"));
}
const ExampleRun &cameraRingFog()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-cameraring2", "CameraRing", fogPrepare());
    return r;
}
// The same with a threshold of 0 at every distance.
const ExampleRun &cameraRingFogThreshold0()
{
    static const ExampleRun r = runExampleEveryCycle(
        "vtx-cameraring3", "CameraRing",
        both(fogPrepare(), replaceInProjectFile("Data/Sensor/FrontCamera", "\t0 0.2\n\t100 0.5",
                                                "\t0 0\n\t100 0")));
    return r;
}

// CameraRing storing the windscreen camera's quantities in place of the bumper camera's, its
// distance without noise, so that its geometry shows alone.
const ExampleRun &cameraRingWindscreen()
{
    static const ExampleRun r = runExampleEveryCycle(
        "vtx-cameraring4", "CameraRing", [](const std::filesystem::path &project) {
            const std::filesystem::path f = project / "Data/TestRun/CameraRing";
            std::string s = slurpFile(f);
            const std::string from = "\tSensor.Camera.Vhcl.Cam.", to = "\tSensor.Camera.Vhcl.WindscreenCam.";
            int n = 0;
            for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()), n++)
                s.replace(at, from.size(), to);
            std::ofstream out(f);
            out << s;
            return n > 0 && bool(out) &&
                   replaceInProjectFile("Data/Sensor/FrontCamera", "\t0 0.05\n\t120 0.5",
                                        "\t0 0\n\t120 0")(project);
        });
    return r;
}

// CameraCrossing: the car half behind the truck, and the same with the truck moved aside.
const ExampleRun &cameraCrossing()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-cameracross", "CameraCrossing");
    return r;
}
const ExampleRun &cameraCrossingAlone()
{
    static const ExampleRun r = runExampleEveryCycle(
        "vtx-cameracross2", "CameraCrossing",
        replaceInProjectFile("Data/TestRun/CameraCrossing", "Traffic.0.StartPos = 1012 -2.5",
                             "Traffic.0.StartPos = 1012 -9"));
    return r;
}

constexpr double LeadL = 4.5, LeadW = 1.8, LeadH = 1.45; // the lead car's box [m]
// The cameras from the object sensor in the front bumper [m], in the body's axes (all three
// mounted unturned): Cam beside it, WindscreenCam 1.85 m behind and 0.8 m above it.
constexpr double CamFromObj[3] = {0, 0, 0};
constexpr double WindscreenFromObj[3] = {2.9 - 4.75, 0, 1.3 - 0.5};
constexpr double HalfFoV[2] = {30 * M_PI / 180, 20 * M_PI / 180};
constexpr int Image[2] = {640, 360}; // 1280 x 720 at factor 0.5
constexpr int nSlots = 6;
const std::string C = "Sensor.Camera.Vhcl.Cam.";
const std::string O = "Sensor.Object.Vhcl.Front.relvTgt.RefPnt.";

// The tests skip, saying why, where the off-screen library is not installed; CI installs it.
template <const ExampleRun &(*run)(), size_t minCycles>
class CameraRunFixture : public ExampleRunFixture<run, minCycles> {
  protected:
    void SetUp() override
    {
        if (camerSensor_ExternalLibLoad(cameraSensor_ExternalLibGetDefaultPath()) != 0)
            GTEST_SKIP() << "off-screen library not installed (Debian's libosmesa6): "
                         << cameraSensor_ExternalLibGetLoadError();
        ExampleRunFixture<run, minCycles>::SetUp();
    }
    std::string cam = C; // the camera whose slots slot() and slotOf() read
    std::string slot(int k) const { return cam + "Obj." + std::to_string(k) + "."; }
    // The slot holding object id at row i, -1 none.
    int slotOf(size_t i, double id) const
    {
        for (int k = 0; k < nSlots; k++)
            if (this->col(slot(k) + "ObjID")[i] == id) return k;
        return -1;
    }
};

template <const ExampleRun &(*run)()>
class CameraRingRunTest : public CameraRunFixture<run, 20000u> {
  protected:
    using Base = CameraRunFixture<run, 20000u>;
    using Base::col;
    using Base::slot;
    using Base::slotOf;
    using Base::time;
    const double *camFromObj = CamFromObj;
    // The lead car's eight box corners in the camera's frame at row i: from the object sensor's
    // reference point (rear end, mid width, mid height) and relative orientation.
    void corners(size_t i, double c[8][3]) const
    {
        const double rx = col(O + "r_zyx.x")[i], ry = col(O + "r_zyx.y")[i],
                     rz = col(O + "r_zyx.z")[i];
        const double cx = std::cos(rx), sx = std::sin(rx), cy = std::cos(ry), sy = std::sin(ry),
                     cz = std::cos(rz), sz = std::sin(rz);
        const double M[3][3] = {{cz * cy, cz * sy * sx - sz * cx, cz * sy * cx + sz * sx},
                                {sz * cy, sz * sy * sx + cz * cx, sz * sy * cx - cz * sx},
                                {-sy, cy * sx, cy * cx}};
        const double ds[3] = {col(O + "ds.x")[i], col(O + "ds.y")[i], col(O + "ds.z")[i]};
        for (int n = 0; n < 8; n++) {
            const double b[3] = {(n & 1) * LeadL, (n & 2 ? 0.5 : -0.5) * LeadW, (n & 4 ? 0.5 : -0.5) * LeadH};
            for (int r = 0; r < 3; r++)
                c[n][r] = ds[r] + M[r][0] * b[0] + M[r][1] * b[1] + M[r][2] * b[2] - camFromObj[r];
        }
    }
    // The car ahead in every cycle both sensors compute: reported with the rectangle its box,
    // placed by the object sensor's pose and turned into the camera's frame by the lever arm
    // between the two mounts, casts on the image.
    void checkTheCarAhead()
    {
        EXPECT_EQ(this->exampleRun->log.find("ERROR"), std::string::npos) << this->exampleRun->log;
        EXPECT_EQ(this->exampleRun->log.find("WARNING"), std::string::npos) << this->exampleRun->log;
        const auto &t = time();
        const double lead = col("Traffic.Lead.ObjId")[t.size() / 2];
        int n = 0;
        double eD = 0, eRect = 0;
        for (size_t i = 0; i < t.size(); i++) {
            // both sensors compute at the multiples of 40 ms
            if (std::lround(t[i] * 1000) % 40 != 0 || t[i] < 0.5) continue;
            const int k = slotOf(i, lead);
            ASSERT_GE(k, 0) << "the car ahead is reported at " << t[i];
            const std::string s = slot(k);
            EXPECT_EQ(col(s + "Type")[i], 0) << "a car";
            EXPECT_GT(col(s + "Confidence")[i], 0.8) << t[i];
            double c[8][3];
            corners(i, c);
            // the distance: the nearest x of the four points the extreme pixels show, near the
            // corners farthest left, right, down and up in the image (which corner, of those within a
            // pixel of the extreme, the raster decides), with the accuracy's noise (0.05 m near,
            // 0.5 m at 120 m, three sigma), a random walk of about a third of it as its deviation
            auto ang = [&c](int m, int axis) { return c[m][axis] / c[m][0]; };
            const double pxA[3] = {0, 2 * std::tan(HalfFoV[0]) / Image[0],
                                   2 * std::tan(HalfFoV[1]) / Image[1]}; // one pixel's angle
            // hiEdge: the farthest point of the box's edges within that pixel of each extreme,
            // where an edge crosses the pixel's inner border: a pixel of the extreme row or
            // column may show a face seen at a grazing angle far from the corner
            double lo = HUGE_VAL, hi = HUGE_VAL, hiEdge = HUGE_VAL;
            for (int axis : {1, 2})
                for (int sign : {-1, 1}) {
                    double ext = -HUGE_VAL;
                    for (int m = 0; m < 8; m++) ext = std::max(ext, sign * ang(m, axis));
                    const double border = ext - pxA[axis];
                    double far = -HUGE_VAL, farEdge = -HUGE_VAL;
                    for (int m = 0; m < 8; m++)
                        if (sign * ang(m, axis) >= border) {
                            lo = std::min(lo, c[m][0]);
                            far = std::max(far, c[m][0]);
                            for (int bit : {1, 2, 4}) {
                                const int e = m ^ bit;
                                if (sign * ang(e, axis) >= border) continue;
                                // c[m] + u (c[e] - c[m]) at angle sign * border
                                const double q = sign * border;
                                const double u = (q * c[m][0] - c[m][axis]) /
                                                 ((c[e][axis] - c[m][axis]) - q * (c[e][0] - c[m][0]));
                                farEdge = std::max(farEdge, c[m][0] + u * (c[e][0] - c[m][0]));
                            }
                        }
                    hi = std::min(hi, far);
                    hiEdge = std::min(hiEdge, std::max(far, farEdge));
                }
            const double d = col(s + "MBR.BL_X")[i];
            const double sigma = 0.05 + 0.45 * lo / 120;
            EXPECT_GE(d, lo - sigma) << t[i];
            // a pixel inside a side face seen at a grazing angle lies its footprint divided by the
            // sine of that angle farther along the face
            const double az = std::atan2(c[0][1], c[0][0]);
            const double graze = std::max(0.1, std::fabs(std::sin(col(O + "r_zyx.z")[i] - az)));
            const double fpNear = 2 * lo * std::tan(HalfFoV[0]) / Image[0];
            EXPECT_LE(d, std::max(hi + fpNear / graze, hiEdge) + sigma) << t[i];
            EXPECT_EQ(col(s + "MBR.TR_X")[i], d);
            eD += d - (lo + hi) / 2;
            // the box's corners along their rays onto the plane x = d: the rectangle the box fills
            // in the image, within one pixel's footprint there (a corner's pixel may cover the
            // corner without its centre: a quarter of a pixel more)
            double yMax = -HUGE_VAL, yMin = HUGE_VAL, zMax = -HUGE_VAL, zMin = HUGE_VAL;
            for (auto &p : c) {
                yMax = std::max(yMax, p[1] * d / p[0]);
                yMin = std::min(yMin, p[1] * d / p[0]);
                zMax = std::max(zMax, p[2] * d / p[0]);
                zMin = std::min(zMin, p[2] * d / p[0]);
            }
            const double fpY = 2 * d * std::tan(HalfFoV[0]) / Image[0];
            const double fpZ = 2 * d * std::tan(HalfFoV[1]) / Image[1];
            EXPECT_NEAR(col(s + "MBR.BL_Y")[i], yMax, 1.25 * fpY) << t[i];
            EXPECT_NEAR(col(s + "MBR.TR_Y")[i], yMin, 1.25 * fpY) << t[i];
            EXPECT_NEAR(col(s + "MBR.BL_Z")[i], zMin, 1.25 * fpZ) << t[i];
            EXPECT_NEAR(col(s + "MBR.TR_Z")[i], zMax, 1.25 * fpZ) << t[i];
            eRect += (std::fabs(col(s + "MBR.BL_Y")[i] - yMax) + std::fabs(col(s + "MBR.TR_Y")[i] - yMin)) / fpY +
                     (std::fabs(col(s + "MBR.BL_Z")[i] - zMin) + std::fabs(col(s + "MBR.TR_Z")[i] - zMax)) / fpZ;
            n++;
        }
        ASSERT_GT(n, 500);
        // on average the four sides lie about half a pixel off, a few hundredths either way (a
        // corner's extreme pixel holds its centre anywhere up to a pixel inside the corner)
        EXPECT_LT(eRect / (4 * n), 0.55);
        // the noise has no bias: its mean within three standard errors of a walk of some 50 steps'
        // memory (time constant 1 s at 20 ms), sigma/3 each, near 0.1 m over these distances
        EXPECT_NEAR(eD / n, 0, 3 * (0.15 / 3) * std::sqrt(50.0 / n) * 2);
    }
};

class CameraRingTest : public CameraRingRunTest<cameraRing> {};

TEST_F(CameraRingTest, TheCarAheadIsReportedWithTheRectangleItsBoxCastsOnTheImage)
{
    checkTheCarAhead();
}

// The windscreen camera sees the car ahead from 1.85 m behind and 0.8 m above the object sensor;
// both are rigid with the body and compute at the same instants (every 40 ms, no latency), so
// the rectangle it reports is the car's box moved by exactly that lever arm, in the curves as
// on the straights, and its distance, without noise, the depth of a point the extreme pixels
// show. That depth is no fixed point of the car: in a curve, seen at some 17 deg across from
// 0.8 m above the bumper, the lowest pixel row may show the car's side face at a grazing angle,
// tenths of a metre behind its nearest corner; with the distance noise's random walk on top this
// is what compares with the object sensor's reference point as a drift of a few tenths of a
// metre in the curve. No frame lags or bends: the rectangle's sides stay within a pixel.
class CameraRingWindscreenTest : public CameraRingRunTest<cameraRingWindscreen> {
  protected:
    CameraRingWindscreenTest()
    {
        cam = "Sensor.Camera.Vhcl.WindscreenCam.";
        camFromObj = WindscreenFromObj;
    }
};

TEST_F(CameraRingWindscreenTest, TheCarAheadIsTheObjectSensorsMovedByTheLeverArmBetweenTheMounts)
{
    checkTheCarAhead();
}

TEST_F(CameraRingTest, TheSpeedSignWithItsValueAndTheLightWithItsState)
{
    const auto &t = time();
    int signs = 0, lights = 0, stateChecked = 0;
    for (size_t i = 1; i < t.size(); i++) {
        for (int k = 0; k < nSlots; k++) {
            const std::string s = slot(k);
            const double type = col(s + "Type")[i];
            if (col(s + "ObjID")[i] < 0 || col(s + "Facing")[i] != 1) continue;
            if (type == 4) {
                signs++;
                EXPECT_EQ(col(s + "SignMain.Val0")[i], 50) << "the limit of 50 km/h at " << t[i];
            } else if (type == 5) {
                lights++;
                // the light's phase of this cycle or, where it just changed, of the last one
                const double st = col("TrfLight.RingLight.State")[i];
                const double before = col("TrfLight.RingLight.State")[i - 1];
                const double seen = col(s + "LightState")[i];
                EXPECT_TRUE(seen == st || seen == before) << seen << " at " << t[i];
                if (st != 0) stateChecked++;
            }
        }
    }
    EXPECT_GT(signs, 100) << "the speed sign ahead is seen";
    EXPECT_GT(lights, 100) << "the traffic light ahead is seen";
    EXPECT_GT(stateChecked, 50) << "the light seen in a phase other than 0";
}

class CameraCrossingTest : public CameraRunFixture<cameraCrossing, 650u> {
  protected:
    const std::string W = "Sensor.Camera.Vhcl.WindscreenCam.";
    // The slot of the windscreen camera holding id at row i of result r, -1 none.
    static int slotIn(const ErgResult &r, const std::string &w, size_t i, double id)
    {
        for (int k = 0; k < nSlots; k++)
            if (r[w + "Obj." + std::to_string(k) + ".ObjID"][i] == id) return k;
        return -1;
    }
    // The angular rectangle (right, left, low, high tangent) of the object in slot k.
    static void rect(const ErgResult &r, const std::string &w, size_t i, int k, double q[4])
    {
        const std::string s = w + "Obj." + std::to_string(k) + ".";
        const double d = r[s + "MBR.BL_X"][i];
        q[0] = r[s + "MBR.TR_Y"][i] / d, q[1] = r[s + "MBR.BL_Y"][i] / d;
        q[2] = r[s + "MBR.BL_Z"][i] / d, q[3] = r[s + "MBR.TR_Z"][i] / d;
    }
};

TEST_F(CameraCrossingTest, ACarHalfBehindATruckHasAboutHalfItsConfidenceAlone)
{
    const ExampleRun &alone = cameraCrossingAlone();
    ASSERT_TRUE(WIFEXITED(alone.status) && WEXITSTATUS(alone.status) == 0) << alone.log;
    const ErgResult &a = alone.result;
    const auto &t = time();
    ASSERT_EQ(a["Time"].size(), t.size());
    const double car = col("Traffic.Car.ObjId")[0], truck = col("Traffic.Truck.ObjId")[0];
    int n = 0;
    double sumRatio = 0;
    for (size_t i = 0; i < t.size(); i++) {
        if (std::lround(t[i] * 1000) % 20 != 0 || t[i] < 0.5) continue;
        const int kc = slotIn(*res, W, i, car), kt = slotIn(*res, W, i, truck),
                  ka = slotIn(a, W, i, car);
        ASSERT_GE(kc, 0) << "the car is seen past the truck at " << t[i];
        ASSERT_GE(kt, 0) << t[i];
        ASSERT_GE(ka, 0) << t[i];
        EXPECT_EQ(col(W + "Obj." + std::to_string(kt) + ".Type")[i], 1) << "a truck";
        // the share of the car's rectangle that the truck's leaves uncovered
        double c[4], tr[4];
        rect(a, W, i, ka, c);
        rect(*res, W, i, kt, tr);
        const double ov = std::max(0.0, std::min(c[1], tr[1]) - std::max(c[0], tr[0])) *
                          std::max(0.0, std::min(c[3], tr[3]) - std::max(c[2], tr[2]));
        const double share = 1 - ov / ((c[1] - c[0]) * (c[3] - c[2]));
        const double ratio = col(W + "Obj." + std::to_string(kc) + ".Confidence")[i] /
                             a[W + "Obj." + std::to_string(ka) + ".Confidence"][i];
        EXPECT_NEAR(ratio, share, 0.05) << t[i];
        sumRatio += ratio;
        n++;
    }
    ASSERT_GT(n, 300);
    // the truck, taller than the car, covers its whole height and about half its width: the
    // car half hidden has about half its confidence alone
    EXPECT_NEAR(sumRatio / n, 0.5, 0.1);
}

class CameraRingFogTest : public CameraRunFixture<cameraRingFog, 2500u> {};

TEST_F(CameraRingFogTest, NothingIsDetectedInFogOfNoVisibility)
{
    const auto &n = col(C + "nObj");
    EXPECT_EQ(*std::max_element(n.begin(), n.end()), 0);
}

class CameraRingFog0Test : public CameraRunFixture<cameraRingFogThreshold0, 2500u> {};

TEST_F(CameraRingFog0Test, OnlyAThresholdOfZeroStillDetects)
{
    const auto &t = time();
    const double lead = col("Traffic.Lead.ObjId")[t.size() / 2];
    int seen = 0;
    for (size_t i = 0; i < t.size(); i++) {
        if (t[i] < 0.5) continue;
        const int k = slotOf(i, lead);
        ASSERT_GE(k, 0) << t[i];
        EXPECT_EQ(col(slot(k) + "Confidence")[i], 0) << t[i];
        EXPECT_GT(col(slot(k) + "nVisPixels")[i], 0) << t[i];
        seen++;
    }
    EXPECT_GT(seen, 2000);
}

} // namespace
