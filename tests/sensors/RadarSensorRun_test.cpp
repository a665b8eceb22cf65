// Radar sensor runs on a hand-made scene: a front radar on the vehicle body among cars ahead,
// its cross-section and flat antenna gain maps read from the project's sensor folder. The start
// (quantities, message 31, refusals), the list of the three nearest of five cars in stable
// slots, measured positions within their bounds and their mean within σ/√n, the mean received
// power and cross section of the example's front radar equal to the radar equation and the map
// from 10 to 150 m, the radial speed of a car driving away within its bound, detection on the
// averaged echo, existence running out in seven cycles
// once a car leaves the view, a missing class map, the seed's repetition and no allocation per
// cycle; two cars closer than the resolution listed as one, the SNR against noise and ground
// clutter, clutter objects and the pedestrian map they need.
#include "sensors/RadarSensor.h"
#include "sensors/RadarSensor_Internal.h"

#include "core/dict/DataDict.h"
#include "core/num/ObjectId.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "sensors/BdyFrame.h"
#include "sensors/SensorAssembly.h"
#include "sensors/SensorMsg.h"
#include "sensors/Surrounding.h"
#include "vehicle/Vehicle.h"
#include "vehicle/records/DriverRecords.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/TrafficObjects_TestUtil.h"
#include "tests/sensors/RadarSensor_TestUtil.h"
#include "tests/sensors/SensorScene_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int Fr1A = ObjId_VehicleBase + MountFrame_Fr1A;
constexpr int nTrf = 8;
using tBytes = std::vector<unsigned char>;
std::vector<tBytes> Published;

int capture(int id, const void *data, int len)
{
    const auto *p = static_cast<const unsigned char *>(data);
    if (id == SensorMsgId_Radar) Published.emplace_back(p, p + len);
    return 0;
}

double quant(const std::string &name)
{
    const tDDictEntry *e = DDictGetEntry(name.c_str());
    return e ? e->GetFunc(e->Var) : NAN;
}

int le32(const tBytes &b, size_t at)
{
    return (int)(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (unsigned)b[at + 3] << 24);
}

// Where the radar places a car of 4 x 2 x 1.5 m standing still with its rear at x, its axis at y
// (sensor frame, bottom at the sensor's height, heading 0), seen from behind, once its estimated
// length o.Length is more than 10 % off the 4 m: the rear corner nearest the sensor moved across
// towards the other one by |cos 2l|/2 of the width the estimate lacks (l the sensor's direction
// seen from the car), the estimated rectangle laid out from it along the course; the reference
// point its centre at the bottom. lo and hi: the rebuilt footprint's smallest and largest y.
struct tSeenFoot {
    double Ref[3]; // reference point, sensor frame [m]
    double Lo, Hi; // extent of the footprint across [m]
};
tSeenFoot seenFromBehind(double x, double y, const tRadarObj &o)
{
    tSeenFoot f{{x + 2, y, 0.75}, y - 1, y + 1};
    if (std::fabs(o.Length - 4) <= 0.4) return f;
    const double l = std::atan2(0.0 - y, 0.0 - (x + 2));
    const bool left = l > 0; // the rear left corner nearest, else the rear right one
    const double v = o.Width < 2 ? std::fabs(std::cos(2 * l)) / 2 * (1 - o.Width / 2) : 0.0;
    const double py = left ? y + 1 - v * 2 : y - 1 + v * 2;
    const double ps = o.RelCourseAngle, ux = std::cos(ps), uy = std::sin(ps);
    // the rectangle's rear right corner
    const double ox = left ? x + o.Width * uy : x, oy = left ? py - o.Width * ux : py;
    f.Ref[0] = ox + o.Length / 2 * ux - o.Width / 2 * uy;
    f.Ref[1] = oy + o.Length / 2 * uy + o.Width / 2 * ux;
    f.Ref[2] = 0;
    f.Lo = HUGE_VAL;
    f.Hi = -HUGE_VAL;
    for (int i = 0; i < 4; i++) {
        const double cy = oy + (i >= 2) * o.Length * uy + (i == 1 || i == 2) * o.Width * ux;
        f.Lo = std::min(f.Lo, cy);
        f.Hi = std::max(f.Hi, cy);
    }
    return f;
}

class RadarRunTest : public ::testing::Test {
  protected:
    tBdyFrame Frame1A{};
    TrafficObjects Trf{nTrf};
    tTrafficObj Ego{};
    std::vector<tTrafficObj *> List;
    tInfo *Inf = nullptr;
    std::string Proj;
    char *Proj0 = nullptr, *Data0 = nullptr;
    tEnv Env0{};
    uint32_t Seed0 = 0;
    double SensorZ = 0; // the sensor's height on its mount frame, whose origin is on the ground

    void SetUp() override
    {
        LogCatch::start();
        Published.clear();
        Vehicle_Anim.SimCore_Anim_PublishMsg = capture;
        Env0 = Env;
        Env.Temperature = 290;
        Env.RainRate = 0;
        Env.VisRangeInFog = 1e5;
        Proj0 = SimCore.ProjectDir;
        Data0 = SimCore.DataDir;
        Seed0 = SimCore.RandomSeed;
        Proj = ::testing::TempDir() + "radar_run_" + std::to_string(::getpid());
        std::filesystem::create_directories(Proj + "/Data/Sensor");
        SimCore.ProjectDir = Proj.data();
        SimCore.DataDir = const_cast<char *>("Data");
        SimCore.RandomSeed = 12345;
        writeMaps();
        ASSERT_EQ(sensorScene_clockAndFrame(Frame1A), 0);
        sensorScene_ego(Ego);
        rebuildList();
        Inf = InfoNew();
        ASSERT_EQ(SensorAssembly_Init(), 0);
        ASSERT_EQ(RadarSensor_Init(), 0);
        usualParams();
    }
    void TearDown() override
    {
        sensorScene_teardown(RadarSensor_CleanUp, Inf);
        Vehicle_Anim.SimCore_Anim_PublishMsg = nullptr;
        Env = Env0;
        SimCore.ProjectDir = Proj0;
        SimCore.DataDir = Data0;
        SimCore.RandomSeed = Seed0;
        SimCore.RandomSeedUsed = 0;
        SimCore.State = 0;
        SimCore.CycleNo = 0;
        SimCore.Time = 0;
        std::filesystem::remove_all(Proj);
        const auto errs = LogCatch::take(LogKind_Err, false);
        LogOutputHook = nullptr;
        EXPECT_TRUE(errs.empty()) << errs.front();
    }

    // A flat antenna gain of 20 dB over ±40 x ±10 deg; cars of 10 dBm² from every side.
    void writeMaps()
    {
        tInfo *g = radarTestGainMap("20 20\n20 20\n20 20");
        ASSERT_EQ(InfoWrite(g, (Proj + "/Data/Sensor/Radar_AntennaGain").c_str()), 0);
        InfoDelete(g);
        tInfo *r = radarTestRCSMap("-180\n180", "10\n10", "deg", "10log10");
        ASSERT_EQ(InfoWrite(r, (Proj + "/Data/Sensor/RCS_Car").c_str()), 0);
        InfoDelete(r);
    }
    void param(const char *key, const char *value)
    {
        InfoSetStr(Inf, (std::string("Sensor.Param.0.") + key).c_str(), value);
    }
    void usualParams()
    {
        sensorScene_radarParams(Inf, {{"MaxNumObj", "3"}});
    }
    // The example's front radar and maps (below, at exEquation) at transmit power pt [dBm], 0.5 m
    // above the ground.
    void exampleRadar(const char *pt)
    {
        for (const char *f : {"RCS_Car", "Radar_Front_Gain"})
            std::filesystem::copy_file(
                std::string(VTX_SOURCE_DIR "/examples/Project/Data/Sensor/") + f,
                Proj + "/Data/Sensor/" + f, std::filesystem::copy_options::overwrite_existing);
        sensorScene_radarParams(Inf, {{"MaxNumObj", "3"},
                                      {"Frequency", "76.5"},
                                      {"Range_max", "200"},
                                      {"FoV", "20 10"},
                                      {"ResolutionAzimuth", "4"},
                                      {"Separability", "1"},
                                      {"TransmitPower", pt},
                                      {"NoiseBandWidth", "1e4"},
                                      {"NoiseFigure", "12"},
                                      {"Gain.FName", "Radar_Front_Gain"}});
        SensorZ = 0.5;
    }
    void rebuildList()
    {
        sensorScene_vehicleList(Ego, Trf, List, nTrf);
    }
    // A standing car of the class, 4 x 2 x 1.5 m on the ground, its rear end at x, its axis at
    // y: the traffic's reference point, the middle of its rear face, 0.75 m up.
    int addCar(double x, double y, int rcsClass = RadarRCS_Car)
    {
        const double pos[3] = {x, y, 0.75};
        const int i =
            Trf.Add(("T" + std::to_string(Traffic_Data.nObj)).c_str(), pos, 0, 0, 4, 2, 1.5);
        Trf.Pub(i).DetectMask = 1;
        Trf.Pub(i).RCSClass = rcsClass;
        rebuildList();
        return i;
    }
    void push()
    {
        ASSERT_EQ(sensorScene_pushSensor({SensorType_Radar, "Vhcl.Front", Inf, SensorZ}), 0);
    }
    // The test-run start as the conductor runs it, up to the last start cycle.
    int start()
    {
        push();
        EXPECT_EQ(Surrounding_New(), 0);
        const int rc = RadarSensor_New();
        if (rc != 0) return rc;
        EXPECT_EQ(Surrounding_Allocate(), 0);
        SimCore.State = SCState_StartLastCycle;
        const int rcLast = RadarSensor_Calc(SimCore.DeltaT);
        SimCore.State = SCState_Simulate;
        return rcLast;
    }
    int cycle(int n = 1)
    {
        return sensorScene_cycle(RadarSensor_Calc, n);
    }
    const tRadarObj *listed(int objId) const
    {
        const tRadarSensor *s = RadarSensor_GetByIndex(0);
        for (int k = 0; k < s->MaxNumObj; k++)
            if (s->ObjList[k].ObjId == objId) return &s->ObjList[k];
        return nullptr;
    }
    int slotOf(int objId) const
    {
        const tRadarObj *o = listed(objId);
        return o ? (int)(o - RadarSensor_GetByIndex(0)->ObjList) : -1;
    }
};

TEST_F(RadarRunTest, NoRadarNoQuantitiesNoMessage)
{
    ASSERT_EQ(Surrounding_New(), 0);
    EXPECT_EQ(RadarSensor_New(), 0);
    EXPECT_EQ(RadarCount, 0);
    EXPECT_EQ(DDictGetEntry("Sensor.Radar.nSensors"), nullptr);
    EXPECT_TRUE(Published.empty());
    EXPECT_EQ(RadarSensor_Calc(SimCore.DeltaT), 0);
}

TEST_F(RadarRunTest, StartDeclaresItsQuantitiesAndSendsItsMessage)
{
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(RadarCount, 1);
    EXPECT_EQ(SimCore.RandomSeedUsed, 1u);
    EXPECT_EQ(quant("Sensor.Radar.nSensors"), 1);
    EXPECT_EQ(quant("Sensor.Radar.Vhcl.Front.TransmitPower"), 30);
    EXPECT_EQ(quant("Sensor.Radar.Vhcl.Front.Obj2.ObjId"), -1);
    EXPECT_EQ(DDictGetEntry("Sensor.Radar.Vhcl.Front.Obj3.ObjId"), nullptr);
    EXPECT_EQ(RadarSensor_FindIndexForName("Vhcl.Front"), 0);
    EXPECT_EQ(RadarSensor_GetMountFrame(0), Fr1A);
    // the look-ups of user code: its assembly entry's file and index there, its own record
    EXPECT_EQ(RadarSensor_GetAssemblyInfoFile(0), Inf);
    EXPECT_EQ(RadarSensor_GetAssemblyInfoFileIndex(0), 0);
    EXPECT_EQ(reinterpret_cast<const tBdySensor *>(RadarSensor_GetProtectedData(0))->name,
              std::string("Vhcl.Front")) << "its mounting first";
    EXPECT_EQ(RadarSensor_GetAssemblyInfoFile(1), nullptr);
    EXPECT_EQ(RadarSensor_GetAssemblyInfoFileIndex(-1), -1);
    EXPECT_EQ(RadarSensor_GetProtectedData(1), nullptr);
    ASSERT_EQ(Published.size(), 1u);
    const tBytes &m = Published[0];
    ASSERT_GE(m.size(), 8u + 64u);
    EXPECT_EQ(m[0], 0x00);
    EXPECT_EQ(m[1], 0x1F);
    EXPECT_EQ(le32(m, 4), 1);
    EXPECT_EQ(le32(m, 8 + 48), 1); // the ego vehicle's body: (1, 0, 200)
    EXPECT_EQ(le32(m, 8 + 56), 200);
    EXPECT_EQ(le32(m, 8 + 60), 3); // MaxNumObj
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&m[8 + 64])), "Vhcl.Front");
}

TEST_F(RadarRunTest, RefusedSettingsFailTheStart)
{
    struct Case {
        const char *key, *value, *message;
    };
    const Case cases[] = {
        {"MaxNumObj", "2001", "MaxNumObj must be in [0, 2000]!"},
        {"ProbFalseAlarmIdx", "11", "ProbFalseAlarmIdx not in valid range [0, 10]"},
        {"FoV", "100 10", "AntennaGainMap not defined for the entire field of view"},
        {"Gain.FName", "NoSuchMap", "couldn't read antenna gain map file!"},
    };
    for (const Case &c : cases) {
        usualParams();
        param(c.key, c.value);
        SensorAssembly_Cleanup();
        ASSERT_EQ(SensorAssembly_Init(), 0);
        Surrounding_Cleanup();
        EXPECT_EQ(start(), -1) << c.key;
        EXPECT_EQ(RadarCount, 0);
        const auto errs = LogCatch::take(LogKind_Err, false);
        bool found = false;
        for (const auto &e : errs) found = found || e.find(c.message) != std::string::npos;
        EXPECT_TRUE(found) << c.key << ": " << (errs.empty() ? "no error" : errs.back());
    }
}

// Without a road the set fills at the first update: the truck is found there.
TEST_F(RadarRunTest, AClassWithoutItsMapStopsTheCycle)
{
    addCar(30, 0, RadarRCS_Truck);
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(cycle(), -1);
    const auto errs = LogCatch::take(LogKind_Err, false);
    ASSERT_EQ(errs.size(), 2u);
    EXPECT_NE(errs[0].find("RCS-Map \"Truck\" missing!"), std::string::npos) << errs[0];
    EXPECT_NE(errs[1].find("RadarSensor: calculation failure!"), std::string::npos) << errs[1];
}

TEST_F(RadarRunTest, TheThreeNearestOfFiveInStableSlots)
{
    const double xs[] = {60, 20, 40, 30, 50};
    int ids[5];
    for (int k = 0; k < 5; k++) ids[k] = TrafficObjects::ObjId(addCar(xs[k], 0));
    ASSERT_EQ(start(), 0);
    ASSERT_EQ(cycle(5), 0);
    const tRadarSensor *s = RadarSensor_GetByIndex(0);
    EXPECT_EQ(s->GlobalInf->nObj, 3);
    EXPECT_EQ(slotOf(ids[1]), 0); // 20 m
    EXPECT_EQ(slotOf(ids[3]), 1); // 30 m
    EXPECT_EQ(slotOf(ids[2]), 2); // 40 m
    EXPECT_EQ(listed(ids[0]), nullptr);
    EXPECT_EQ(listed(ids[4]), nullptr);
    EXPECT_EQ(quant("Sensor.Radar.Vhcl.Front.nObj"), 3);
    EXPECT_EQ(quant("Sensor.Radar.Vhcl.Front.Obj1.ObjId"), ids[3]);
    // the nearest two swap places: each keeps its slot
    const double p1[3] = {36, 0, 0.75}, p3[3] = {16, 0, 0.75};
    Trf.SetPose(1, p1, 0, 0);
    Trf.SetPose(3, p3, 0, 0);
    ASSERT_EQ(cycle(5), 0);
    EXPECT_EQ(slotOf(ids[1]), 0);
    EXPECT_EQ(slotOf(ids[3]), 1);
    EXPECT_EQ(slotOf(ids[2]), 2);
    EXPECT_LT(listed(ids[3])->Dist, listed(ids[1])->Dist);
    EXPECT_GT(s->GlobalInf->RolCount, 0u);
}

// The radar equation at 77 GHz with the 20 dB gain both ways, 3 dB losses and the two-way
// attenuation of gases and fog, for transmit power pt [dBm], cross section rcs [dBm²] and
// distance d [m]; and what the echo stands against at distance b: the noise, 10 log10(k T B) =
// -144 dBW in 1 MHz at 290 K, and the ground clutter of a sensor at the ground (grazing angle 0,
// reflectivity -52.5 dB) in one resolution cell of 1 m and 1 deg, 1 W P_t G² λ² σ0 ΔR Δθ /
// (4π b)³ at 30 dBm, sampled every 0.5 m.
double equation(double pt, double rcs, double d)
{
    const double f = 77, lambda = 299792458.0 / 77e9;
    const double A = 0.00136 * f * f - 0.2325 * f + 10.255 + 800.8 * std::pow(1e5, -1.43);
    return pt - 30 + 10 * std::log10(lambda * lambda / std::pow(4 * M_PI, 3)) + 2 * 20 + rcs - 3 -
           40 * std::log10(d) - A * d * 0.002;
}
double noisePower()
{
    return 10 * std::log10(1.38064852e-23 * 290 * 1e6);
}
double interference(double d)
{
    const double lambda = 299792458.0 / 77e9;
    auto clutter = [&](double b) {
        return 10 * std::log10(lambda * lambda * 1 * (M_PI / 180) * std::pow(10.0, -5.25) * 1e4 /
                               std::pow(4 * M_PI * b, 3));
    };
    const double b0 = std::floor(d * 2) / 2;
    const double C = clutter(b0) + (d - b0) / 0.5 * (clutter(b0 + 0.5) - clutter(b0));
    return 10 * std::log10(std::pow(10.0, noisePower() / 10) + std::pow(10.0, C / 10));
}

// A standing car 50 m ahead: every measured distance, x and y within their bounds about the
// box centre 52 m ahead and 0.75 m up (the bounds are three standard deviations), the mean
// distance within σ/√n of it, the radial speed within its bound of 0, and the mean received
// power that of the radar equation (the fluctuation's mean power is the map's cross section).
TEST_F(RadarRunTest, MeasuredPositionAndMeanSignalStrength)
{
    const int id = TrafficObjects::ObjId(addCar(50, 0));
    ASSERT_EQ(start(), 0);
    const double d = std::hypot(52.0, 0.75);
    const int n = 20000;
    double sumErr = 0, sumP = 0, worstD = 0, worstX = 0, worstY = 0, worstV = 0;
    int seen = 0;
    for (int k = 0; k < n; k++) {
        ASSERT_EQ(cycle(), 0);
        const tRadarObj *o = listed(id);
        if (o == nullptr) continue;
        seen++;
        sumErr += o->Dist - d;
        worstD = std::max(worstD, std::fabs(o->Dist - d));
        worstX = std::max(worstX, std::fabs(o->DistX - 52));
        worstY = std::max(worstY, std::fabs(o->DistY));
        worstV = std::max(worstV, std::fabs(o->Vrel));
        sumP += std::pow(10.0, o->SignalStrength / 10);
    }
    ASSERT_GT(seen, n - 10);
    const double sigma = 0.3 / 3;
    EXPECT_NEAR(sumErr / seen, 0, 3 * sigma / std::sqrt(seen));
    EXPECT_LE(worstD, 0.3);
    EXPECT_LE(worstX, 0.3);
    EXPECT_LE(worstY, 52 * 0.3 * M_PI / 180);
    EXPECT_LE(worstV, 0.1);
    EXPECT_NEAR(10 * std::log10(sumP / seen), equation(30, 10, d), 0.1);
    const tRadarObj *o = listed(id);
    ASSERT_NE(o, nullptr);
    const double I = interference(d);
    EXPECT_NEAR(o->SNR, o->SignalStrength - I, 1e-4);
    EXPECT_LT(o->SNR, o->SignalStrength - noisePower()); // the clutter lies 19 dB below the noise
    EXPECT_EQ(o->ProbExist, 7);
    EXPECT_EQ(o->DynProp, 1); // standing since first seen: stationary
}

// The example's front radar (examples/Project/Data/Sensor/FrontRadar: 76.5 GHz, cells of 1 m and
// 4 deg, noise in 10 kHz with a noise figure of 12 dB, 3 dB losses) 0.5 m above the ground, with
// its antenna map Radar_Front_Gain and its car map RCS_Car. The antenna's gain [dB] at azimuth a
// and elevation e [deg]: sinc² of a 9.9 mm aperture across, a Gaussian beam of 10 deg upward,
// 0.6 of the beam's solid-angle gain, floored 35 dB below its peak, as the map tabulates it every
// 0.5 deg and 1 deg (between them the radar interpolates linearly in both).
constexpr double ExHeight = 0.5, ExFreqGHz = 76.5;
double exLambda()
{
    return 299792458.0 / (ExFreqGHz * 1e9);
}
double exGain(double a, double e)
{
    const double lambda = exLambda(), deg = M_PI / 180;
    const double D = 0.886 * lambda / (20 * deg), g0 = 10 * std::log10(0.6 * 41253 / (20 * 10));
    auto g = [&](double ga, double ge) {
        const double x = M_PI * D * std::sin(ga * deg) / lambda;
        const double sinc2 = x == 0 ? 1 : std::pow(std::sin(x) / x, 2);
        return std::max(g0 + 10 * std::log10(sinc2) - 12 * std::pow(ge / 10, 2), g0 - 35);
    };
    const double a0 = std::floor(a / 0.5) * 0.5, e0 = std::floor(e);
    const double fa = (a - a0) / 0.5, fe = e - e0;
    return (1 - fa) * (1 - fe) * g(a0, e0) + fa * (1 - fe) * g(a0 + 0.5, e0) +
           (1 - fa) * fe * g(a0, e0 + 1) + fa * fe * g(a0 + 0.5, e0 + 1);
}
// The radar equation for transmit power pt [dBm], cross section rcs [dBm²], an echo straight
// ahead from distance d [m] at elevation e [deg]: the gain both ways, the attenuation of gases and
// of the fog of 100 km visibility both ways.
double exEquation(double pt, double rcs, double d, double e)
{
    const double lambda = exLambda(), f = ExFreqGHz;
    const double A = 0.00136 * f * f - 0.2325 * f + 10.255 + 800.8 * std::pow(1e5, -1.43);
    return pt - 30 + 10 * std::log10(lambda * lambda / std::pow(4 * M_PI, 3)) + 2 * exGain(0, e) +
           rcs - 3 - 40 * std::log10(d) - A * d * 0.002;
}
// What an echo from distance b stands against above the noise, I - N [dB]: the noise k T B F at
// 290 K, and the ground clutter of one cell of 1 m and 4 deg at the grazing angle psi = asin(h/b),
// reflectivity -35 exp(-psi 3.5066 / theta0) - 17.5 dB (theta0 = asin(lambda / 4 mm)) and the
// gain at -psi both ways, P_t G² λ² σ0 ΔR Δθ / (4π b)³ (the radar samples it every 0.5 m, which
// moves it by some 0.001 dB at 10 m).
double exClutterExcess(double pt, double b)
{
    const double lambda = exLambda(), deg = M_PI / 180;
    const double N = 10 * std::log10(1.38064852e-23 * 290 * 1e4) + 12;
    const double theta0 = std::asin(lambda / 0.004), psi = std::asin(ExHeight / b);
    const double sigma0 =
        std::pow(10.0, (-35 * std::exp(-psi * 3.506557897319982 / theta0) - 17.5) / 10);
    const double g = std::pow(10.0, exGain(0, -psi / deg) / 10);
    const double C =
        10 * std::log10(lambda * lambda * 1 * 4 * deg * std::pow(10.0, (pt - 30) / 10) * sigma0 *
                        g * g / std::pow(4 * M_PI * b, 3));
    return 10 * std::log10(1 + std::pow(10.0, (C - N) / 10));
}

// A car straight ahead of the example's radar, standing with its centre 10 to 150 m away, 0.25 m
// above the sensor. At each place, over n runs: the mean received power is the radar equation's
// with the map's cross section straight behind (8 m², 9.03 dBm²; over the footprint's few
// degrees the extended cross section stays within 0.05 dB of it) and the gain at the centre's
// elevation; the published cross section's mean power is the map's less what the clutter adds to
// the noise; every distance, x, y and radial speed lies within its bound, the height is the
// centre's, and the mean distance error within three standard deviations of its mean (σ = 0.1 m,
// a third of the bound). The fluctuation's power is exponential, its standard deviation its mean,
// drawn anew each run: the mean of n runs lies within 3/√n of the true mean, 0.2 dB at n = 4000,
// inside the 0.3 dB asked with the 0.05 dB of the extended cross section. The mean of the
// published strengths in dB lies below the equation by the mean logarithm of a mean of ten such
// powers, 10 log10(e) (ψ(10) - ln 10) = -0.22 dB (ψ the digamma function), with about the same
// standard error (strengths averaged in decibels would lie 2.51 dB below, the mean logarithm of
// one such power). 20 dBm, 8 dB above the example's 12, list the car in every run at 150 m (its
// 50 % point lies near 240 m).
TEST_F(RadarRunTest, TheExampleRadarFollowsTheRadarEquationOverTheRange)
{
    exampleRadar("20");
    const int i = addCar(8, 0);
    const int id = TrafficObjects::ObjId(i);
    ASSERT_EQ(start(), 0);
    const double dz = 0.75 - ExHeight, rcs = 10 * std::log10(8.0), deg = M_PI / 180;
    const int n = 4000;
    double logMean = -0.5772156649015329 - std::log(10.0); // ψ(10) - ln 10
    for (int k = 1; k < 10; k++) logMean += 1.0 / k;
    logMean *= 10 / std::log(10.0);
    for (double xc : {10.0, 20.0, 40.0, 80.0, 150.0}) {
        const double pos[3] = {xc - 2, 0, 0.75};
        Trf.SetPose(i, pos, 0, 0);
        ASSERT_EQ(cycle(20), 0); // the averages (19 runs at most) forget the last place
        const double d = std::hypot(xc, dz);
        double sumS = 0, sumSdB = 0, sumR = 0, sumD = 0, worstD = 0, worstX = 0, worstY = 0,
               worstV = 0, worstZ = 0;
        for (int k = 0; k < n; k++) {
            ASSERT_EQ(cycle(), 0);
            const tRadarObj *o = listed(id);
            ASSERT_NE(o, nullptr) << xc << " m, run " << k;
            sumS += std::pow(10.0, o->SignalStrength / 10);
            sumSdB += o->SignalStrength;
            sumR += std::pow(10.0, o->RCS / 10);
            sumD += o->Dist - d;
            worstD = std::max(worstD, std::fabs(o->Dist - d));
            worstX = std::max(worstX, std::fabs(o->DistX - xc));
            worstY = std::max(worstY, std::fabs(o->DistY));
            worstV = std::max(worstV, std::fabs(o->Vrel));
            worstZ = std::max(worstZ, std::fabs(o->DistZ - dz));
        }
        const double eq = exEquation(20, rcs, d, std::atan2(dz, xc) / deg);
        EXPECT_NEAR(10 * std::log10(sumS / n), eq, 0.3) << "centre " << d << " m ahead";
        EXPECT_NEAR(sumSdB / n, eq + logMean, 0.3) << d;
        EXPECT_NEAR(10 * std::log10(sumR / n), rcs - exClutterExcess(20, d), 0.3) << d;
        EXPECT_NEAR(sumD / n, 0, 3 * 0.1 / std::sqrt(n)) << d;
        EXPECT_LE(worstD, 0.3) << d;
        EXPECT_LE(worstX, 0.3) << d;           // straight ahead: the distance's accuracy along x
        EXPECT_LE(worstY, d * 0.3 * deg) << d; // and the azimuth's across
        EXPECT_LE(worstV, 0.1) << d;
        EXPECT_LE(worstZ, dz * 0.3 / d) << d; // the centre's elevation at a measured distance
    }
}

// A car driving away at 20 m/s from 10 to 150 m straight ahead of the example's radar: in every
// run its radial speed, the rate of its centre's distance 20 x / d (the centre 0.25 m above the
// sensor), lies within the 0.1 m/s bound of the speed's accuracy, its distance within 0.3 m.
TEST_F(RadarRunTest, ACarDrivingAwayHasItsRadialSpeedWithinItsBound)
{
    exampleRadar("20");
    const double v = 20, dz = 0.75 - ExHeight;
    double xc = 10;
    const int i = addCar(xc - 2, 0);
    const int id = TrafficObjects::ObjId(i);
    const double pos0[3] = {xc - 2, 0, 0.75};
    Trf.SetPose(i, pos0, 0, v);
    ASSERT_EQ(start(), 0);
    double worstV = 0, worstD = 0;
    int seen = 0, runs = 0;
    for (; xc < 150; xc += v * SimCore.DeltaT, runs++) {
        const double pos[3] = {xc - 2, 0, 0.75};
        Trf.SetPose(i, pos, 0, v);
        ASSERT_EQ(cycle(), 0);
        const tRadarObj *o = listed(id);
        if (o == nullptr) continue;
        seen++;
        const double d = std::hypot(xc, dz);
        worstV = std::max(worstV, std::fabs(o->Vrel - v * xc / d));
        worstD = std::max(worstD, std::fabs(o->Dist - d));
    }
    EXPECT_GT(seen, runs - 10);
    EXPECT_LE(worstV, 0.1);
    EXPECT_LE(worstD, 0.3);
}

// Detection on the averaged echo: a car whose mean signal lies 6 dB below the SNR of the 50 %
// point (2 E², E the inverse error function of the false-alarm index) is not reported, one 6 dB
// above it always; single draws of the fluctuation pass a threshold 6 dB above their mean in 2 %
// of the cycles, and would list the first car now and then.
TEST_F(RadarRunTest, DetectionFollowsTheMeanSignal)
{
    const double E = 3.361178; // index 6
    const double snr50 = 10 * std::log10(2 * E * E);
    const double d = std::hypot(42.0, 0.75);
    struct Case {
        double offset; // mean SNR less the 50 % point [dB]
        int minListed, maxListed;
    };
    const int n = 5000;
    const Case cases[] = {{-6, 0, 0}, {6, n - 10, n}};
    const int id = TrafficObjects::ObjId(addCar(40, 0));
    for (const Case &c : cases) {
        // the transmit power that puts the mean SNR there (the clutter scales with it too)
        const double pt = snr50 + c.offset + interference(d) - equation(0, 10, d);
        param("TransmitPower", std::to_string(pt).c_str());
        SensorAssembly_Cleanup();
        ASSERT_EQ(SensorAssembly_Init(), 0);
        Surrounding_Cleanup();
        ASSERT_EQ(start(), 0);
        int listedN = 0;
        for (int k = 0; k < n; k++) {
            ASSERT_EQ(cycle(), 0);
            listedN += listed(id) != nullptr;
        }
        EXPECT_GE(listedN, c.minListed) << c.offset;
        EXPECT_LE(listedN, c.maxListed) << c.offset;
    }
}

// A car 40 m ahead wholly behind a truck at 20 m: 5 % of its echo passes the truck in each of
// the two directions, so 1 - 0.95² of it is left, -20.2 dB; the truck ahead loses nothing.
TEST_F(RadarRunTest, ACarBehindATruck)
{
    tInfo *r = radarTestRCSMap("-3.15\n3.15", "100\n100"); // 20 dBm², linear
    ASSERT_EQ(InfoWrite(r, (Proj + "/Data/Sensor/RCS_Truck").c_str()), 0);
    InfoDelete(r);
    const int car = TrafficObjects::ObjId(addCar(40, 0));
    const double pos[3] = {20, 0, 1.75}; // on the ground
    const int ti = Trf.Add("Truck", pos, 0, 0, 10, 2.6, 3.5);
    Trf.Pub(ti).DetectMask = 1;
    Trf.Pub(ti).RCSClass = RadarRCS_Truck;
    rebuildList();
    const int truck = TrafficObjects::ObjId(ti);
    param("MaxNumObj", "5");
    ASSERT_EQ(start(), 0);
    const int n = 20000;
    double sumCar = 0, sumTruck = 0;
    int nCar = 0, nTruck = 0;
    for (int k = 0; k < n; k++) {
        ASSERT_EQ(cycle(), 0);
        if (const tRadarObj *o = listed(car)) sumCar += std::pow(10.0, o->SignalStrength / 10), nCar++;
        if (const tRadarObj *o = listed(truck))
            sumTruck += std::pow(10.0, o->SignalStrength / 10), nTruck++;
    }
    ASSERT_GT(nCar, n - 10);
    ASSERT_GT(nTruck, n - 10);
    const double hidden = 20 * std::log10(1 - 0.95 * 0.95);
    EXPECT_NEAR(10 * std::log10(sumCar / nCar), equation(30, 10, std::hypot(42.0, 0.75)) + hidden,
                0.15);
    EXPECT_NEAR(10 * std::log10(sumTruck / nTruck), equation(30, 20, std::hypot(25.0, 1.75)), 0.1);
}

// Two cars side by side 30 m ahead whose azimuths leave a gap: with a resolution of 1 deg the
// radar lists a pair 0.5 deg apart as one object, a pair 2 deg apart as two.
TEST_F(RadarRunTest, CarsCloserThanTheResolutionAreOneObject)
{
    param("Separability", "1");
    param("AccuracySpeed", "0.1");
    const double edge = std::atan(1 / 30.0); // the first car's left rear corner
    struct Case {
        double gapDeg;
        int nObj;
    };
    const Case cases[] = {{0.5, 1}, {2, 2}};
    addCar(30, 0);
    const int second = addCar(30, 0);
    for (const Case &c : cases) {
        // the second car's right front corner the gap beyond
        const double pos[3] = {30, 1 + 34 * std::tan(edge + c.gapDeg * M_PI / 180), 0.75};
        Trf.SetPose(second, pos, 0, 0);
        SensorAssembly_Cleanup();
        ASSERT_EQ(SensorAssembly_Init(), 0);
        Surrounding_Cleanup();
        ASSERT_EQ(start(), 0);
        ASSERT_EQ(cycle(10), 0);
        const tRadarSensor *s = RadarSensor_GetByIndex(0);
        EXPECT_EQ(s->GlobalInf->nObj, c.nObj) << c.gapDeg;
        int listedN = 0;
        for (int k = 0; k < s->MaxNumObj; k++) listedN += s->ObjList[k].ObjId >= 0;
        EXPECT_EQ(listedN, c.nObj) << c.gapDeg;
    }
}

// Clutter objects read the pedestrian map: false targets with a clutter mean above 0 and no
// such map stop the start; with the map, clutter objects (id -2) join the list.
TEST_F(RadarRunTest, ClutterObjectsNeedThePedestrianMap)
{
    param("FalsePosActive", "1");
    param("ClutterObjMean", "2");
    EXPECT_EQ(start(), -1);
    EXPECT_EQ(RadarCount, 0);
    const auto errs = LogCatch::take(LogKind_Err, false);
    ASSERT_FALSE(errs.empty());
    EXPECT_NE(errs[0].find("RCS-Map \"Pedestrian\" missing!"), std::string::npos) << errs[0];

    tInfo *r = radarTestRCSMap("-180\n180", "0\n0", "deg", "10log10");
    ASSERT_EQ(InfoWrite(r, (Proj + "/Data/Sensor/RCS_Pedestrian").c_str()), 0);
    InfoDelete(r);
    const int car = TrafficObjects::ObjId(addCar(30, 0));
    SensorAssembly_Cleanup();
    ASSERT_EQ(SensorAssembly_Init(), 0);
    Surrounding_Cleanup();
    param("MaxNumObj", "10");
    ASSERT_EQ(start(), 0);
    int clutter = 0, carSeen = 0;
    for (int k = 0; k < 200; k++) {
        ASSERT_EQ(cycle(), 0);
        const tRadarSensor *s = RadarSensor_GetByIndex(0);
        for (int j = 0; j < s->MaxNumObj; j++) {
            const tRadarObj &o = s->ObjList[j];
            if (o.ObjId == -2) {
                clutter++;
                EXPECT_LE(o.Dist, 150 / std::cos(20 * M_PI / 180) + 0.3);
                EXPECT_NEAR(o.RCS, -10, 1e-9);
            }
        }
        carSeen += listed(car) != nullptr;
    }
    EXPECT_GT(clutter, 100); // two a run on average, most of them within the list
    EXPECT_GT(carSeen, 190);
}

// The size a radar of 1 m and 1 deg makes of a car 4 x 2 m seen from behind at 30 m: its length
// from the range cells of its reflections (3 to 6 m), its width the spread of the reflections
// (up to 1.05) times its 2 m; the obstacle probability of the vehicle 2 m wide: 1 for the car
// ahead, for one whose right side lies 0.5 m beyond the corridor of ±1.3 m one less the distance
// of the right side of the footprint rebuilt from that size (0.5 where it is not rebuilt), 0 for
// one 7 m beside.
TEST_F(RadarRunTest, ListedCarsHaveTheirSizeAndObstacleProbability)
{
    Ego.Width = 2;
    param("MaxNumObj", "5");
    const int ahead = TrafficObjects::ObjId(addCar(30, 0));
    const int half = TrafficObjects::ObjId(addCar(40, 2.8));
    const int beside = TrafficObjects::ObjId(addCar(50, 8));
    ASSERT_EQ(start(), 0);
    double sumL = 0, sumW = 0;
    int seen = 0, halfMoved = 0;
    for (int k = 0; k < 200; k++) {
        ASSERT_EQ(cycle(), 0);
        const tRadarObj *o = listed(ahead);
        if (o == nullptr) continue;
        seen++;
        sumL += o->Length;
        sumW += o->Width;
        EXPECT_EQ(o->LengthClass, radarSensor_LengthClass(o->Length));
        EXPECT_EQ(o->WidthClass, radarSensor_WidthClass(o->Width));
        EXPECT_DOUBLE_EQ(o->ProbObst, 1);
        if (const tRadarObj *h = listed(half)) {
            // its right side where the rebuilt footprint has it
            const tSeenFoot f = seenFromBehind(40, 2.8, *h);
            EXPECT_NEAR(h->ProbObst,
                        f.Lo > 1.3 ? std::max(0.0, 1 - std::min(std::fabs(1.3 - f.Lo),
                                                                std::fabs(-1.3 - f.Hi)))
                                   : 1.0,
                        1e-9);
            halfMoved += f.Lo != 1.8;
        }
        if (const tRadarObj *b = listed(beside)) {
            EXPECT_DOUBLE_EQ(b->ProbObst, 0);
        }
    }
    ASSERT_GT(seen, 190);
    EXPECT_GT(sumL / seen, 2.5);
    EXPECT_LT(sumL / seen, 6.5);
    EXPECT_GT(sumW / seen, 0.5 * 2);
    EXPECT_LT(sumW / seen, 1.05 * 2 + 0.3);
    EXPECT_NE(listed(half), nullptr);
    EXPECT_NE(listed(beside), nullptr);
    EXPECT_GT(halfMoved, 100) << "the rebuilt footprint moves the half car's right side";
}

TEST_F(RadarRunTest, ExistenceRunsOutInSevenCyclesOutOfView)
{
    const int i = addCar(40, 0);
    const int id = TrafficObjects::ObjId(i);
    ASSERT_EQ(start(), 0);
    ASSERT_EQ(cycle(20), 0);
    ASSERT_NE(listed(id), nullptr);
    ASSERT_EQ(listed(id)->ProbExist, 7);
    const int slot = slotOf(id);
    const double aside[3] = {40, 40, 0.75}; // 45 deg off the axis, beyond the 20 deg half opening
    Trf.SetPose(i, aside, 0, 0);
    for (int k = 1; k <= 6; k++) {
        ASSERT_EQ(cycle(), 0);
        ASSERT_NE(listed(id), nullptr) << "cycle " << k;
        EXPECT_EQ(listed(id)->ProbExist, 7 - k);
        EXPECT_EQ(listed(id)->ProbDetect, 0);
        EXPECT_EQ(slotOf(id), slot);
    }
    ASSERT_EQ(cycle(), 0);
    EXPECT_EQ(listed(id), nullptr);
    EXPECT_EQ(RadarSensor_GetByIndex(0)->GlobalInf->nObj, 0);
}

TEST_F(RadarRunTest, TheSeedRepeatsTheList)
{
    const int id = TrafficObjects::ObjId(addCar(45, 1));
    auto run = [&](uint32_t seed) {
        SimCore.RandomSeed = seed;
        SimCore.Time = 0;
        RadarSensor_Delete();
        SensorAssembly_Cleanup();
        EXPECT_EQ(SensorAssembly_Init(), 0);
        Surrounding_Cleanup();
        EXPECT_EQ(start(), 0);
        std::vector<double> out;
        for (int k = 0; k < 50; k++) {
            EXPECT_EQ(cycle(), 0);
            const tRadarObj *o = listed(id);
            out.push_back(o ? o->Dist : -1);
            out.push_back(o ? o->SignalStrength : -1);
        }
        return out;
    };
    const auto a = run(7), b = run(7), c = run(8);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

TEST_F(RadarRunTest, ACycleAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not the counting one";
    for (int k = 0; k < 5; k++) addCar(20 + 10 * k, 0);
    // with every stage of the model run: clipping, groups, clutter and false targets
    addCar(30, 2.5);
    addCar(150, 0);
    tInfo *r = radarTestRCSMap("-180\n180", "0\n0", "deg", "10log10");
    ASSERT_EQ(InfoWrite(r, (Proj + "/Data/Sensor/RCS_Pedestrian").c_str()), 0);
    InfoDelete(r);
    param("FalsePosActive", "1");
    param("ClutterObjMean", "3");
    param("MaxNumObj", "10");
    ASSERT_EQ(start(), 0);
    ASSERT_EQ(cycle(10), 0);
    TestAllocs = 0;
    TestCountAllocs = true;
    const int rc = cycle(100);
    TestCountAllocs = false;
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(TestAllocs.load(), 0);
}

} // namespace
