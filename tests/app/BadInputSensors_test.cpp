// The program vantorix run in copies of the example project whose radar, GNSS receiver and its
// navigation file, camera, asset-info files, free-space and ground-truth sensors were damaged,
// one table per reader: each damage the start refuses ends it with exit 1 naming its file, key
// (or line) and value; each value a reader leaves out or corrects warns with its file, key and
// value, and the run goes on. Every row ends within a minute, a run that goes on stores only
// finite numbers, and the examples as they are run without a warning.
#include "tests/app/BadInput_TestUtil.h"

#include <string>
#include <vector>

namespace {

const char *const Radar = "Sensor/FrontRadar", *const GNSS = "Vehicle/MidSizeCarSensorsGNSS";
const char *const Nav = "Sensor/EphemRinex/rinex_2014/brdc0010.14n";
const char *const Camera = "Sensor/FrontCamera", *const GT = "Sensor/GroundTruthFront";
const char *const Sensors = "Vehicle/MidSizeCarSensors";

using BadInputSensorsTest = BadInputTest;

} // namespace

TEST_F(BadInputSensorsTest, RadarSettingsAreRefusedByKey)
{
    const std::vector<tCase> cases = {
        // before, the signal's power in watts left the numbers
        {"transmit power beyond physics", "RadarRing", {{Radar, "TransmitPower = 12", "TransmitPower = 400"}},
         1, {"RadarSensor: TransmitPower beyond 100 dBm ('400')" + at("TransmitPower", Radar)}},
        {"transmit power NaN", "RadarRing", {{Radar, "TransmitPower = 12", "TransmitPower = nan"}}, 1,
         {"Value 'nan' is no number" + at("TransmitPower", Radar)}},
        {"negative distance noise", "RadarRing", {{Radar, "AccuracyDistance = 0.3", "AccuracyDistance = -0.3"}},
         1, {"RadarSensor: AccuracyDistance must not be negative ('-0.3')" + at("AccuracyDistance", Radar)}},
        {"negative speed noise", "RadarRing", {{Radar, "AccuracySpeed = 0.36", "AccuracySpeed = -0.36"}}, 1,
         {"RadarSensor: AccuracySpeed must not be negative ('-0.36')" + at("AccuracySpeed", Radar)}},
        {"cells of no size", "RadarRing", {{Radar, "ResolutionDistance = 1", "ResolutionDistance = 0"}}, 1,
         {"RadarSensor: ResolutionDistance must have a positive non-zero value ('0')" +
          at("ResolutionDistance", Radar)}},
        {"losses that are a gain", "RadarRing", {{Radar, "SystemLosses = 3", "SystemLosses = -3"}}, 1,
         {"RadarSensor: SystemLosses must not be negative (a loss in dB) ('-3')" + at("SystemLosses", Radar)}},
        {"noise figure below 0 dB", "RadarRing", {{Radar, "NoiseFigure = 12", "NoiseFigure = -12"}}, 1,
         {"RadarSensor: NoiseFigure must not be negative (no receiver adds less noise than none) ('-12')" +
          at("NoiseFigure", Radar)}},
        {"detection probability above 1", "RadarRing", {{Radar, "ProbDetectMin = 0.5", "ProbDetectMin = 2"}},
         1, {"RadarSensor: ProbDetectMin is a probability in [0, 1] ('2')" + at("ProbDetectMin", Radar)}},
        // before, the message named neither the file nor the key
        {"gain map that does not exist", "RadarRing",
         {{Radar, "Gain.FName = Radar_Front_Gain", "Gain.FName = Nope"}}, 1,
         {"RadarSensor: no antenna gain map file of that name in the data's folder Sensor ('Nope')" +
              at("Gain.FName", Radar),
          "RadarSensor: couldn't read antenna gain map file!"}},
        // a count reads as every count does: "040" is 32 (octal), so slot 32 is none (the list
        // had 40 slots, read as a real number)
        {"object count with a leading 0", "RadarRing",
         {{Radar, "MaxNumObj = 32", "MaxNumObj = 040"},
          {"TestRun/RadarRing", "\tSensor.Radar.Vhcl.Radar.Obj0.ObjId\n",
           "\tSensor.Radar.Vhcl.Radar.Obj31.Dist\n\tSensor.Radar.Vhcl.Radar.Obj32.Dist\n"
           "\tSensor.Radar.Vhcl.Radar.Obj0.ObjId\n"}},
         0,
         {"DStore: DStore.Quantities.normal of test run 'RadarRing': no quantity "
          "'Sensor.Radar.Vhcl.Radar.Obj32.Dist', not stored"}},
        {"object count with a tail", "RadarRing", {{Radar, "MaxNumObj = 32", "MaxNumObj = 32x"}}, 1,
         {"RadarSensor: MaxNumObj must be in [0, 2000]! ('32x')" + at("MaxNumObj", Radar)}},
        {"RadarRing as it is", "RadarRing", {}, 0, {}},
    };
    runRows(cases, "0.5");
}

TEST_F(BadInputSensorsTest, GNSSSettingsAndNavigationFileAreRefusedByKey)
{
    const std::string mask = "Sensor.Param.8.ElevationMask = 10";
    const std::string nav = slurpFile(fs::path(VTX_SOURCE_DIR) / "examples" / "Project" / "Data" / Nav);
    const size_t header = nav.find('\n', nav.find("END OF HEADER")) + 1;
    const std::string navFile = path(Nav);
    const std::vector<tCase> cases = {
        {"elevation mask NaN", "GNavRingObjects", {{GNSS, mask, "Sensor.Param.8.ElevationMask = nan"}}, 1,
         {"Value 'nan' is no number" + at("Sensor.Param.8.ElevationMask", GNSS)}},
        {"elevation mask beyond the zenith", "GNavRingObjects",
         {{GNSS, mask, "Sensor.Param.8.ElevationMask = 100"}}, 1,
         {"Value '100' is above 90" + at("Sensor.Param.8.ElevationMask", GNSS)}},
        {"elevation mask below the nadir", "GNavRingObjects",
         {{GNSS, mask, "Sensor.Param.8.ElevationMask = -100"}}, 1,
         {"Value '-100' is below -90" + at("Sensor.Param.8.ElevationMask", GNSS)}},
        {"negative noise standard deviation", "GNavRingObjects",
         {{GNSS, mask, mask + "\nSensor.Param.8.ReceiverNoise.Active = 1\nSensor.Param.8.ReceiverNoise.stdPsr = -1"}},
         1, {"Value '-1' is below 0" + at("Sensor.Param.8.ReceiverNoise.stdPsr", GNSS)}},
        {"negative clock error", "GNavRingObjects",
         {{GNSS, mask,
           mask + "\nSensor.Param.8.ReceiverClockError.Active = 1\nSensor.Param.8.ReceiverClockError.std = -15"}},
         1, {"Value '-15' is below 0" + at("Sensor.Param.8.ReceiverClockError.std", GNSS)}},
        {"correlation time 0", "GNavRingObjects",
         {{GNSS, mask,
           mask + "\nSensor.Param.8.ReceiverClockError.Active = 1\nSensor.Param.8.ReceiverClockError.corrTime = 0"}},
         1,
         {"GNavSensor: Sensor.Param.8.ReceiverClockError.corrTime must have a positive non-zero value ('0')" +
          at("Sensor.Param.8.ReceiverClockError.corrTime", GNSS)}},
        {"a switch that is no number", "GNavRingObjects",
         {{GNSS, mask, mask + "\nSensor.Param.8.ReceiverNoise.Active = yes"}}, 1,
         {"Value 'yes' is no whole number" + at("Sensor.Param.8.ReceiverNoise.Active", GNSS)}},
        // before, the receiver ran the test run seeing no satellite
        {"navigation file cut after its header", "GNavRingObjects", {{Nav, "", nav.substr(0, header), true}}, 1,
         {"GNavSensor: the navigation file \"" + navFile +
          "\" holds no satellite's record before the start (GPS week 1773, 302416 s): cut after its header?"}},
        {"navigation file cut within its header", "GNavRingObjects", {{Nav, "", nav.substr(0, 200), true}}, 1,
         {"GNavSensor: the navigation file \"" + navFile +
          "\" ends in line 3, within its header (the leap seconds are in line 7)."}},
        {"navigation file cut within a record", "GNavRingObjects",
         {{Nav, "", nav.substr(0, nav.find('\n', header + 300) + 1), true}}, 1,
         {"GNavSensor: Malformed number in line 16 of file \"" + navFile + "\"."}},
        {"GNavRingObjects as it is", "GNavRingObjects", {}, 0, {}},
    };
    runRows(cases, "0.5");
}

TEST_F(BadInputSensorsTest, CameraAssetsFreeSpaceAndGroundTruthByKey)
{
    const std::string gtRange = "Range = 0.5 100";
    const std::vector<tCase> cases = {
        {"camera's parameter file that does not exist", "CameraRing",
         {{"Vehicle/MidSizeCarSensorsCamera", "Sensor.Param.10.FName = FrontCamera",
           "Sensor.Param.10.FName = Nope"}},
         1,
         {"Camera Sensor 0: Error reading param file \"Nope\"" +
          at("Sensor.Param.10.FName", "Vehicle/MidSizeCarSensorsCamera")}},
        {"negative camera noise", "CameraRing", {{Camera, "\t0 0.05\n", "\t0 -0.05\n"}}, 1,
         {"Camera Sensor 0: AccuracyDistance data must be positive" + at("AccuracyDistance", Camera)}},
        // the road's geometry object names it: the run said which object and road
        {"asset-info file that does not exist", "RoadRingAssets",
         {{"Road/RingAssets", "0 0 0 0 0 1 1 1 0 Objects/BarrierBeacon.assetinfo",
           "0 0 0 0 0 1 1 1 0 Objects/Nope.assetinfo"}},
         1,
         {"AssetInfo 'Objects/Nope.assetinfo' not found!",
          "Environment AssetInfo: failed to initialize the asset infofile handle of geometry object"
          " 532 ('Objects/Nope.assetinfo', key 'RL.1.GeoObject.0', road file "
          "'Data/Road/RingAssets')"}},
        // before, the segments took the machine's memory and the program was killed
        {"free-space segments beyond any sensor's", "FreeSpaceCollision",
         {{Sensors, "Sensor.Param.8.nHorSegm = 4", "Sensor.Param.8.nHorSegm = 100000000"}}, 1,
         {"FSpaceSensor: No. of segments beyond the limit of 1000 a direction ('100000000')" +
          at("Sensor.Param.8.nHorSegm", Sensors)}},
        {"free-space segments with a letter", "FreeSpaceCollision",
         {{Sensors, "Sensor.Param.8.nHorSegm = 4", "Sensor.Param.8.nHorSegm = 4x"}}, 1,
         {"Value '4x' is no whole number" + at("Sensor.Param.8.nHorSegm", Sensors)}},
        {"ground-truth range upside down", "GroundTruthRing", {{GT, gtRange, "Range = 100 0.5"}}, 1,
         {"Ground Truth Sensor 0: max. range must be greater than min. range ('100 0.5')" + at("Range", GT)}},
        // before, "allocating memory failed" without a key
        {"ground-truth lines beyond any scene's", "GroundTruthRing",
         {{GT, "nLines = 50", "nLines = 1000000000"}}, 1,
         {"Ground Truth Sensor 0: nLines beyond the limit of 10000 ('1000000000')" + at("nLines", GT)}},
        {"ground-truth count with a letter", "GroundTruthRing", {{GT, "nLines = 50", "nLines = 5x0"}}, 1,
         {"Value '5x0' is no whole number" + at("nLines", GT)}},
        {"ground-truth points beyond their bound", "GroundTruthRing",
         {{GT, "PointListMaxPoints = 200", "PointListMaxPoints = 1000000000"}}, 1,
         {"Ground Truth Sensor 0: PointListMaxPoints beyond the limit of 100000 points a line "
          "('1000000000')" +
          at("PointListMaxPoints", GT)}},
        {"output frame misspelt", "GroundTruthRing", {{GT, "OutputFrame = FrS", "OutputFrame = Frs"}}, 0,
         {"Ground Truth Sensor 0: 'Frs' none of Fr0, Fr1, FrS: left out (the frame is Fr0)" +
          at("OutputFrame", GT)}},
        {"class misspelt", "GroundTruthRing", {{GT, "\tLineSelect_Solid\n", "\tLineSelect_Sold\n"}}, 0,
         {"Ground Truth Sensor 0: 'LineSelect_Sold' names no class (nor a traffic sign type) the sensor "
          "knows: left out" +
          at("ObjectClassSelection", GT)}},
        {"CameraRing as it is", "CameraRing", {}, 0, {}},
        {"RoadRingAssets as it is", "RoadRingAssets", {}, 0, {}},
        {"FreeSpaceCollision as it is", "FreeSpaceCollision", {}, 0, {}},
        {"GroundTruthRing as it is", "GroundTruthRing", {}, 0, {}},
    };
    // The camera clears its object slots to all bits set before it fills them: the doubles of
    // a slot it leaves unused (and the sign values of an object that is no sign) hold no number
    // by design.
    runRows(cases, "0.5", {"Sensor.Camera.Vhcl.Cam.Obj."});
}

// A sensor count below 0 used to start the run without a sensor, told only by the result
// store's warnings of quantities it could not find; a count is refused by key.
TEST_F(BadInputSensorsTest, SensorCountBelowZeroIsRefusedByKey)
{
    const std::vector<tCase> cases = {
        {"sensor count below 0", "FreeSpaceCollision", {{Sensors, "Sensor.N = 10", "Sensor.N = -1"}}, 1,
         {"Value '-1' is below 0" + at("Sensor.N", Sensors)}},
    };
    runRows(cases, "0.5");
}
