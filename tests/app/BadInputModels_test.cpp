// The program vantorix run in copies of the example project whose sensor car and its
// assistance variants, the driver's keys and knowledge, a follow-trajectory step and the
// vehicle's older kind and data keys were damaged, one table per reader. Each damage ends the
// start with exit 1 naming its file, key and value, or, where the reader corrects the value
// itself, runs on with a warning that names them and what is used instead. Every run ends
// within a minute, and a run that goes on stores only finite numbers; the undamaged examples
// run without a warning.
#include "tests/app/BadInput_TestUtil.h"

#include <string>
#include <vector>

namespace {

// Each test fills a table of damages and hands it to one runner, so a new case is a new row and
// needs no new code. A row holds a title, the test run to start, the text edits made to the copied
// data first, the expected exit code and the messages the program has to print. Exit 1 with a
// message stands for a refused value, exit 0 with a message for a corrected one, and a row with
// neither edits nor messages is the undamaged reference. The tables share nothing but the file
// names declared here and the helpers of the base fixture.
const char *const Sensors = "Vehicle/MidSizeCarSensors", *const Front = "Sensor/FrontObject";
// The constants ACC, AEB and LKAS name the vehicle files that get damaged, while the quoted "ACC",
// "AEB" and "LKAS" in the rows name test runs. Swapping one for the other still compiles, as both
// are plain strings.
const char *const ACC = "Vehicle/MidSizeCarSensorsACC", *const AEB = "Vehicle/MidSizeCarSensorsAEB";
const char *const LKAS = "Vehicle/MidSizeCarSensorsLKAS", *const Car = "Vehicle/MidSizeCar";
// The two uses of a test run differ in form: an edit or at() takes the path with its folder, such
// as TestRun/DriverTraffic, while a row's second field takes the bare name, DriverTraffic.
const char *const DT = "TestRun/DriverTraffic", *const ISO = "TestRun/ISO3888_LaneChange";
// The test run AccelerateAT drives MidSizeCarAT, so a row that damages the CVT file must also
// point that test run at MidSizeCarCVT, or the damaged file would not be the vehicle's.
const char *const CVT = "Vehicle/MidSizeCarCVT", *const BEV = "Vehicle/MidSizeCarBEV";

class BadInputModelsTest : public BadInputTest {
  protected:
    // Each case stored in ASCII and stopped after 0.5 s (runRows).
    void runAll(const std::vector<tCase> &cases) { runRows(cases, "0.5"); }
};

// Covers the sensor list of the vehicle file, the sensors' parameter blocks in that file and the
// front object sensor's own file. The file passed to at() has to be the one that holds the damaged
// key: FoV of the object sensor is reported in Sensor/FrontObject, FoV of the line sensor as
// Sensor.Param.4.FoV in the vehicle file. The same kind of damage can end differently by sensor: a
// range of -150 is refused by the object sensor, while the line sensor turns -50 into 50 and
// warns.
TEST_F(BadInputModelsTest, SensorSettingsAreRefusedOrWarnedByKey)
{
    const std::string car = path(Sensors);
    // The number in a message is not always the number in the key: "RoadSensor 1" belongs to
    // Sensor.Param.7 and "LineSensor 0" to Sensor.Param.4, whereas "Sensor Assembly 6" does match
    // Sensor.6. The key named can also differ from the key damaged. Renaming sensor 3 to
    // SpeedMarker is reported at Sensor.7.name, since the clash shows at the later of the two
    // sensors, and the text then points back to Sensor.3. With sensors 0 to 9 defined, a count of
    // 100000000 is reported for Sensor.10, the first one absent.
    const std::vector<tCase> cases = {
        {"mounting NaN", "TrafficByLane",
         {{Sensors, "Sensor.0.pos = 4.75 0.0 0.5", "Sensor.0.pos = 4.75 nan 0.5"}}, 1,
         {"Value '4.75 nan 0.5' holds a number that is not finite" + at("Sensor.0.pos", Sensors)}},
        {"rotation infinite", "TrafficByLane",
         {{Sensors, "Sensor.4.rot = 0 0 0", "Sensor.4.rot = 0 inf 0"}}, 1,
         {"Value '0 inf 0' holds a number that is not finite" + at("Sensor.4.rot", Sensors)}},
        // a count of any size ends at the first sensor the file does not define
        {"count beyond the sensors defined", "TrafficByLane",
         {{Sensors, "Sensor.N = 10", "Sensor.N = 100000000"}}, 1,
         {"Sensor Assembly: Sensor.N = 100000000 counts Sensor.10, which the file does not "
          "define (no key 'Sensor.10.Ref.Param')" +
          at("Sensor.N", Sensors)}},
        {"two sensors with one name", "TrafficByLane",
         {{Sensors, "Sensor.3.name = Road", "Sensor.3.name = SpeedMarker"}}, 1,
         {"Sensor Assembly: Duplicated sensor names given. It names Sensor.3 too ('SpeedMarker')" +
          at("Sensor.7.name", Sensors)}},
        {"cycle offset beyond the cycle", "TrafficByLane",
         {{Sensors, "Sensor.0.CycleOffset = 0", "Sensor.0.CycleOffset = 50"}}, 1,
         {"Sensor Assembly 0: Cycle offset must be below the cycle time (40 ms) ('50')" +
          at("Sensor.0.CycleOffset", Sensors)}},
        {"cycle time 0", "TrafficByLane",
         {{Sensors, "Sensor.6.CycleTime = 40", "Sensor.6.CycleTime = 0"}}, 1,
         {"Sensor Assembly 6: Cycle time must have a positive non-zero value ('0')" +
          at("Sensor.6.CycleTime", Sensors)}},
        {"unknown search marker", "TrafficByLane",
         {{Sensors, "SearchMarker = VelSign", "SearchMarker = Bogus"}}, 0,
         {"RoadSensor 1: the road has no marker type 'Bogus': no marker is searched, the marker "
          "attributes stay -1" +
          at("Sensor.Param.7.SearchMarker", Sensors)}},
        {"unknown detection mode", "TrafficByLane",
         {{Front, "TargetSelection = NearestInPath", "TargetSelection = Bogus"}}, 0,
         {"ObjectSensor 0: Unknown target detection mode. Detection mode is disabled (\"None\"; "
          "the modes are \"Nearest\", \"NearestInPath\" and \"None\"), value 'Bogus'" +
          at("TargetSelection", Front)}},
        {"field of view 0", "TrafficByLane", {{Front, "FoV = 30 10", "FoV = 0 10"}}, 1,
         {"ObjectSensor 0: field of view must have a positive non-zero value. ('0 10')" +
          at("FoV", Front)}},
        {"field of view above 360 deg", "TrafficByLane",
         {{Sensors, "Param.4.FoV = 60 40", "Param.4.FoV = 400 40"}}, 1,
         {"LineSensor 0: maximum field of view is [180 180] deg. ('400 40')" +
          at("Sensor.Param.4.FoV", Sensors)}},
        {"negative range", "TrafficByLane", {{Front, "Range = 150", "Range = -150"}}, 1,
         {"ObjectSensor 0: sensor range must have a positive non-zero value ('-150')" +
          at("Range", Front)}},
        {"negative range the line sensor takes by its size", "TrafficByLane",
         {{Sensors, "Param.4.Range = 50", "Param.4.Range = -50"}}, 0,
         {"LineSensor 0: range must be positive: 50 m is used, value '-50'" +
          at("Sensor.Param.4.Range", Sensors)}},
        // an objects-by-lane scope of 10^8 objects would declare its quantities for minutes
        {"objects by lane beyond their limit", "TrafficByLane",
         {{Sensors, "LaneScope.0.nObj = 2", "LaneScope.0.nObj = 100000000"}}, 1,
         {"ObjectByLane Sensor 0: nObj is beyond the limit of 100 objects per lane and direction "
          "('100000000')" +
          at("Sensor.Param.6.LaneScope.0.nObj", Sensors)}},
        // the envelope's mode is written as it stands: "cuboid" is not "Cuboid"
        {"collision envelope mode in lower case", "TrafficByLane",
         {{Sensors, "Fr1.EnvMode = Cuboid", "Fr1.EnvMode = cuboid"}}, 1,
         {"CollisionSensor: invalid envelope mode ('cuboid')" +
          at("Sensor.Param.9.Fr1.EnvMode", Sensors)}},
        {"free-space sensor without segments", "TrafficByLane",
         {{Sensors, "Param.8.nHorSegm = 4", "Param.8.nHorSegm = 0"}}, 1,
         {"FSpaceSensor: No. of segments must have a positive non-zero value ('0')" +
          at("Sensor.Param.8.nHorSegm", Sensors)}},
        {"as it is", "TrafficByLane", {}, 0, {}},
    };
    // The last row, with no edits and no messages, is the reference for the others: a warning that
    // the untouched data gave as well would say nothing about the damage.
    runAll(cases);
}

// Damages the driver's own keys and the knowledge in the test run file. The answer to a negative
// value depends on the key: ayMax = -3 runs on with 3, tReact = -1 runs on with 0, and a cruising
// speed of -50 ends the start. A change to one reader's rule must therefore be matched in its own
// row, not across the table.
TEST_F(BadInputModelsTest, DriverAndKnowledgeKeysAreRefusedOrWarnedByKey)
{
    // The least a test run needs for its knowledge keys to be read: a template name, a count of 1
    // and an entry 0 whose name K equals the template's. The text ends in a line break so that a
    // row can append its damaged Driver.Knowl.0 key as a line of its own. The row for knowledge
    // that is not there leaves this block out and asks for the name Nope.
    const std::string knowl = "Vehicle.KnowledgeTemplate.Name = K\nDriver.Knowl.N = 1\n"
                              "Driver.Knowl.0.Name = K\n";
    // An edit with an empty search text brings in a key as a new line, and one with a search text
    // replaces what the example already holds, which must then be written exactly as in the file.
    // Some rows need several keys at once and join them with line breaks: the traffic log window
    // is given with operating mode 5678, start 10 s and stop 2 s, and is refused because 10 is
    // after 2.
    const std::vector<tCase> cases = {
        {"lateral limit NaN", "DriverTraffic", {{DT, "", "Driver.Acc.ayMax = nan"}}, 1,
         {"Value 'nan' is no number" + at("Driver.Acc.ayMax", DT)}},
        {"negative lateral limit", "DriverTraffic", {{DT, "", "Driver.Acc.ayMax = -3"}}, 0,
         {"Value '-3' is below 0: its absolute value 3 is used" + at("Driver.Acc.ayMax", DT)}},
        {"negative cruising speed", "DriverTraffic",
         {{DT, "Driver.Vel.CruisingSpeed = 50", "Driver.Vel.CruisingSpeed = -50"}}, 1,
         {"Value '-50' is below 0" + at("Driver.Vel.CruisingSpeed", DT)}},
        {"reaction time NaN", "DriverTraffic", {{DT, "", "Driver.Lat.tReact = nan"}}, 1,
         {"Value 'nan' is no number" + at("Driver.Lat.tReact", DT)}},
        {"negative reaction time", "DriverTraffic", {{DT, "", "Driver.Long.tReact = -1"}}, 0,
         {"Value '-1' is below 0: 0 is used" + at("Driver.Long.tReact", DT)}},
        {"minimum time gap above the maximum", "DriverTraffic",
         {{DT, "Driver.Traffic.TimeGapMin = 1.8", "Driver.Traffic.TimeGapMin = 5"}}, 1,
         {"Driver.Traffic.TimeGapMin 5 s is above Driver.Traffic.TimeGapMax 3.6 s" +
          at("Driver.Traffic.TimeGapMin", DT)}},
        {"knowledge NaN", "DriverTraffic", {{DT, "", knowl + "Driver.Knowl.0.Lat.tPreview = nan"}},
         1, {"Value 'nan' is no number" + at("Driver.Knowl.0.Lat.tPreview", DT)}},
        {"negative knowledge", "DriverTraffic",
         {{DT, "", knowl + "Driver.Knowl.0.Long.vMax = -180"}}, 1,
         {"Value '-180' is below 0" + at("Driver.Knowl.0.Long.vMax", DT)}},
        {"knowledge speed with a letter", "DriverTraffic",
         {{DT, "", knowl + "Driver.Knowl.0.Long.vMax = 8x0"}}, 1,
         {"Value '8x0' is no number" + at("Driver.Knowl.0.Long.vMax", DT)}},
        {"knowledge top speed empty", "DriverTraffic", {{DT, "", knowl + "Driver.Knowl.0.Long.vMax ="}}, 1,
         {"Empty value (the learning writes one here: the knowledge is cut or damaged)" +
          at("Driver.Knowl.0.Long.vMax", DT)}},
        {"knowledge not there", "DriverTraffic",
         {{DT, "", "Vehicle.KnowledgeTemplate.Name = Nope"}}, 1,
         {"Driver Knowledge 'Nope' not found." + at("Vehicle.KnowledgeTemplate.Name", DT)}},
        {"gear count below 1", "DriverTraffic", {{DT, "", "Driver.Adapt.nFGears = 0"}}, 1,
         {"0 forward gears: there must be at least 1" + at("Driver.Adapt.nFGears", DT)}},
        // a word for a number, a mode outside its set: refused listing the set
        {"debug switch a word", "DriverTraffic", {{DT, "", "Driver.Debug = loud"}}, 1,
         {"Value 'loud' is no whole number" + at("Driver.Debug", DT)}},
        {"consider switch a word", "DriverTraffic",
         {{DT, "Driver.Consider.StopMarker = 0", "Driver.Consider.StopMarker = off"}}, 1,
         {"Value 'off' is no whole number" + at("Driver.Consider.StopMarker", DT)}},
        {"operating mode a word", "DriverTraffic", {{DT, "", "Driver.OperatingMode = sumcheck"}}, 1,
         {"Value 'sumcheck' is none of 0 (none), 1 (none), 1001 (detail lines)"}},
        {"operating mode outside its set", "DriverTraffic", {{DT, "", "Driver.OperatingMode = 7"}}, 1,
         {"Value '7' is none of 0 (none), 1 (none), 1001 (detail lines), 1002 (learning's road "
          "tasks), 1003 (record sizes), 1004 (g-g usage), 1005 (downshift held while braking), "
          "2301 (accelerator by target acceleration), 2302 (brake by target acceleration), 2303 "
          "(both pedals by target acceleration), 5678 (traffic log once a second), 56789 (traffic "
          "log at every update), 6666 (sum check)" +
          at("Driver.OperatingMode", DT)}},
        {"calculation mode outside its set", "DriverTraffic", {{DT, "", "Driver.MultiStep = 3"}}, 1,
         {"Value '3' is none of 1 (both halves every cycle), 2 (the halves alternating)" +
          at("Driver.MultiStep", DT)}},
        {"accepted steps outside their set", "DriverTraffic", {{DT, "", "Driver.AccTStep = 2"}}, 1,
         {"Value '2' is none of 1 (those the host flags), -1 (every evaluation), 0 (those more "
          "than 10 ms apart)" +
          at("Driver.AccTStep", DT)}},
        // a window given in reverse gave no traffic log and no word
        {"traffic log window in reverse", "DriverTraffic",
         {{DT, "", "Driver.OperatingMode = 5678\nDriver.TrfLog_Tstart = 10\nDriver.TrfLog_Tstop = 2"}},
         1,
         {"Driver.TrfLog_Tstart 10 s is after Driver.TrfLog_Tstop 2 s: the traffic log's window "
          "holds no time" +
          at("Driver.TrfLog_Tstart", DT)}},
        {"gear count beyond the gear box", "DriverTraffic",
         {{DT, "", knowl + "Driver.Knowl.0.Learn.ayMax = 5 5 5 5 5 5 5 5"}}, 0,
         {"8 forward gears are beyond the gear box's 6: the tables of the gears beyond go unused" +
          at("Driver.Knowl.0.Learn.ayMax", DT)}},
        {"as it is", "DriverTraffic", {}, 0, {}},
    };
    // The gear count is tested from both ends. Zero forward gears are refused, while eight values
    // in Learn.ayMax count as 8 gears against the gear box's 6 and only warn, as the two surplus
    // tables go unused. For the operating mode, the row with a word expects just the start of the
    // list of modes, and the row with 7 expects the whole list, so a new mode has to be added to
    // the latter.
    runAll(cases);
}

// Damages the table and the time scale of the follow-trajectory step. A bad number inside a table
// is located by row and column, both counted from 1: the nan at the end of the second line is row
// 2, column 6. A scalar key such as TimeScale is reported by its value alone.
TEST_F(BadInputModelsTest, TrajectoriesAreRefusedOrWarnedByKey)
{
    // The head of the step's table, from its key line through its first row. The one-row case
    // replaces it with itself plus a new key line, Unread.Rows, so every later row falls under
    // that key and the step keeps a single one. The spacing and the number of decimals must match
    // the example file, or the text is not found there.
    const std::string first = "DrivMan.Man.0.LatStep.0.Data:\n\t30.000 -1.750000 0 0.000000 -1 40\n";
    // A single row is a usable table and must run on with exit 0, driving only the ramp-up to its
    // point, whereas a value that is no number ends the start.
    const std::vector<tCase> cases = {
        // the rows after the first go to a key no step reads
        {"a table of one row", "ISO3888_LaneChange",
         {{ISO, first, first + "Unread.Rows:\n"}}, 0,
         {"Ego vehicle: LatStep 0 in Man. 0 the table has a single row: the step drives only the "
          "ramp-up to its point" +
          at("DrivMan.Man.0.LatStep.0.Data", ISO)}},
        {"speed NaN", "ISO3888_LaneChange",
         {{ISO, "\t31.000 -1.750000 0 0.000000 -1 40", "\t31.000 -1.750000 0 0.000000 -1 nan"}}, 1,
         {"Value 'nan' of row 2, column 6 is no number" + at("DrivMan.Man.0.LatStep.0.Data", ISO)}},
        {"time scale NaN", "ISO3888_LaneChange",
         {{ISO, "", "DrivMan.Man.0.LongStep.0.TimeScale = nan"}}, 1,
         {"Value 'nan' is no number" + at("DrivMan.Man.0.LongStep.0.TimeScale", ISO)}},
        {"as it is", "ISO3888_LaneChange", {}, 0, {}},
    };
    runAll(cases);
}

// Covers the controllers' settings in three vehicle files, each with its own test run. Limits that
// come in pairs are checked against each other as well as one by one: AxMin 2 and AxMax 1 are both
// valid numbers, yet the pair is refused and reported at the minimum's key.
TEST_F(BadInputModelsTest, AssistanceSettingsAreRefusedOrWarnedByKey)
{
    // The lane width row sets only the minimum, to 8 m, and relies on a maximum of 7 m already
    // being in force; if that maximum changes, the expected text changes with it. The
    // line-detection mode is the one damaged setting here that does not end the start: Camera is
    // replaced by LineSensor with a warning.
    const std::vector<tCase> cases = {
        {"negative time gap", "ACC",
         {{ACC, "AccelCtrl.ACC.DesrTGap = 1.8", "AccelCtrl.ACC.DesrTGap = -1.8"}}, 1,
         {"Value '-1.8' is below 0" + at("AccelCtrl.ACC.DesrTGap", ACC)}},
        {"minimum above the maximum", "ACC",
         {{ACC, "", "AccelCtrl.ACC.AxMin = 2\nAccelCtrl.ACC.AxMax = 1"}}, 1,
         {"AccelCtrl.ACC: AxMin 2 m/s^2 is above AxMax 1 m/s^2" + at("AccelCtrl.ACC.AxMin", ACC)}},
        {"time constant NaN", "AEB", {{AEB, "AEB.tau_B = 0.2", "AEB.tau_B = nan"}}, 1,
         {"Value 'nan' is no number" + at("AEB.tau_B", AEB)}},
        {"negative distance", "AEB", {{AEB, "AEB.dist_min = 5", "AEB.dist_min = -5"}}, 1,
         {"Value '-5' is below 0" + at("AEB.dist_min", AEB)}},
        {"filter time constant NaN", "LKAS", {{LKAS, "", "LKAS.t_filter_AssistTrq = nan"}}, 1,
         {"Value 'nan' is no number" + at("LKAS.t_filter_AssistTrq", LKAS)}},
        {"lane width minimum above the maximum", "LKAS", {{LKAS, "", "LKAS.LaneWidth_min = 8"}}, 1,
         {"VehicleControl GenLatCtrl: LKAS.LaneWidth_min 8 m is above LKAS.LaneWidth_max 7 m: no "
          "lane would ever count" +
          at("LKAS.LaneWidth_min", LKAS)}},
        {"unknown line-detection mode", "LKAS",
         {{LKAS, "LatCtrl.LineDetectMode = LineSensor", "LatCtrl.LineDetectMode = Camera"}}, 0,
         {"VehicleControl GenLatCtrl: unknown line-detect mode 'Camera' (\"LineSensor\" or "
          "\"RoadSensor\"): \"LineSensor\" is used" +
          at("LatCtrl.LineDetectMode", LKAS)}},
        {"ACC as it is", "ACC", {}, 0, {}},
        {"AEB as it is", "AEB", {}, 0, {}},
        {"LKAS as it is", "LKAS", {}, 0, {}},
    };
    // There is one undamaged row for each of the three test runs, because a clean start of one
    // says nothing about the vehicle file of another.
    runAll(cases);
}

// The older refusals of the vehicle data set name their key and file too.
TEST_F(BadInputModelsTest, KindsAndVehicleDataAreNamedByKey)
{
    // Mode names are compared as whole words in their exact case: linear is refused where Linear
    // is valid, Constant where Const is, and Speed where SpeedEnv is. Messages may count where
    // keys use names, so "Wheel 0" goes with Wheel.fl. Its inertia row sets the middle of the
    // three numbers to 0, and that one is Iyy, the inertia about the spin axis.
    const std::vector<tCase> cases = {
        {"unknown kind", "SteerAndBrake",
         {{Car, "Steering.Kind = GenAngle", "Steering.Kind = Bogus"}}, 1,
         {"Steering: Unknown kind 'Bogus', version 0" + at("Steering.Kind", Car)}},
        {"no kinematics", "SteerAndBrake", {{Car, "SuspF.Kin.N = 1", "SuspF.Kin.N = 0"}}, 1,
         {"Suspension KnC SuspF: No kinematics selected" + at("SuspF.Kin.N", Car)}},
        {"body position of two numbers", "SteerAndBrake",
         {{Car, "Body.pos = 2.72 0.0 0.58", "Body.pos = 2.72 0.0"}}, 1,
         {"reading body position failed ('2.72 0.0')" + at("Body.pos", Car)}},
        {"wheel without spin inertia", "SteerAndBrake",
         {{Car, "Wheel.fl.I = 0.48 0.85 0.48", "Wheel.fl.I = 0.48 0 0.48"}}, 1,
         {"Wheel 0 inertia Iyy isn't allowed to be zero or negative ('0.48 0 0.48')" +
          at("Wheel.fl.I", Car)}},
        // modes outside their sets, each of which ran as its default without a word
        {"brake control mode outside its set", "SteerAndBrake",
         {{Car, "Brake.Control.Mode = NoRegeneration", "Brake.Control.Mode = Regeneration"}}, 1,
         {"Value 'Regeneration' is none of 'NoRegeneration', 'Parallel', 'Serial'" +
          at("Brake.Control.Mode", Car)}},
        {"crosswind kind outside its set", "SteerAndBrake",
         {{Car, "", "Aero.Crosswind.Kind = linear\n"}}, 1,
         {"Value 'linear' is none of 'Step', 'Linear'" + at("Aero.Crosswind.Kind", Car)}},
        {"CVT control mode outside its set", "AccelerateAT",
         {{"TestRun/AccelerateAT", "Vehicle = MidSizeCarAT", "Vehicle = MidSizeCarCVT"},
          {CVT, "PowerTrain.TCU.ControlMode = SpeedEnv", "PowerTrain.TCU.ControlMode = Speed"}},
         1,
         {"Value 'Speed' is none of 'SpeedEnv', 'SingleTrack'" + at("PowerTrain.TCU.ControlMode", CVT)}},
        {"battery power limit kind outside its set", "AccelerateBEV",
         {{BEV, "", "PowerTrain.PowerSupply.BattLV.PwrMax.Kind = Constant\n"}}, 1,
         {"Value 'Constant' is none of 'Const', 'DVA', 'ByCurrent'" +
          at("PowerTrain.PowerSupply.BattLV.PwrMax.Kind", BEV)}},
    };
    // The CVT row makes two edits in two files: the first switches the test run's vehicle from
    // MidSizeCarAT to MidSizeCarCVT, the second damages that vehicle's control mode. Both are
    // needed for the message to appear.
    runAll(cases);
}

// The older readers of the vehicle, its brake and its power train: a value without physical
// meaning is refused or, where the reader takes it in another form, warned about with what is
// taken; every answer names its file, key and value. Before, the warned rows ran without a word
// and the refusals named neither file nor (most) key.
TEST_F(BadInputModelsTest, OlderVehicleReadersNameFileKeyAndValue)
{
    // Declared here because no other test damages this file; AccelerateAT already drives this
    // vehicle, so its row needs no switch of vehicle.
    const char *const AT = "Vehicle/MidSizeCarAT";
    // The whole four-row table is the search text, since a bare 1200 would not tell which table is
    // meant. The damaged copy turns rows 3 and 4 to -1200, and the message names row 3, the first
    // negative one.
    const std::string park = "Brake.System.Park.Torque_max:\n\t0\n\t0\n\t1200\n\t1200";
    // The row for gear 6 that the added one follows. With a row for gear 99 behind it, the reader
    // looks for gear 7 next, finds 99 in row 13 and reports the values of gear 7 as missing.
    const std::string shift = "\t6 1 3800 7000\n";
    // Rows with exit 0 spell out the value taken instead, so they check the correction and not
    // just the warning: a radius of 0 becomes the tire's 0.312685 m, not the 0.31 m the file held,
    // a torque limit of -110 becomes 110, and a charge of 150 is cut to 100 %. A build-up time of
    // 0 is kept as it is, and the warning tells that the response time of 0.005 s then drops out
    // too.
    const std::vector<tCase> cases = {
        {"wheel without its radius", "SteerAndBrake",
         {{Car, "Wheel.fl.NomRadius = 0.31", "Wheel.fl.NomRadius = 0"}}, 0,
         {"Value '0' is no positive number: the car takes the nominal radius 0.312685 m of its tire" +
          at("Wheel.fl.NomRadius", Car)}},
        {"brake build-up time 0", "SteerAndBrake",
         {{Car, "Brake.System.tBuildUp = 0.08", "Brake.System.tBuildUp = 0"}}, 0,
         {"HydBrakeSystem 'PresDistrib': build-up time 0: the wheel pressure follows the "
          "master-cylinder pressure at once, without build-up and without the response time 0.005 s" +
          at("Brake.System.tBuildUp", Car)}},
        // it would drive the wheel it holds
        {"negative park-brake torques", "SteerAndBrake",
         {{Car, park, "Brake.System.Park.Torque_max:\n\t0\n\t0\n\t-1200\n\t-1200"}}, 1,
         {"HydBrakeSystem 'PresDistrib': park-brake torque -1200 Nm of row 3 must not be negative" +
          at("Brake.System.Park.Torque_max", Car)}},
        {"negative motor torque limit", "AccelerateBEV",
         {{BEV, "PowerTrain.Motor.Mot.Trq_max = 110", "PowerTrain.Motor.Mot.Trq_max = -110"}}, 0,
         {"Value '-110' is below 0: its absolute value 110 is used" + at("PowerTrain.Motor.Mot.Trq_max", BEV)}},
        {"start charge above full", "AccelerateBEV",
         {{BEV, "PowerTrain.PowerSupply.BattHV.SOC = 60", "PowerTrain.PowerSupply.BattHV.SOC = 150"}}, 0,
         {"Value '150' is above 100: the battery starts at 100 %" + at("PowerTrain.PowerSupply.BattHV.SOC", BEV)}},
        {"shift row of a gear the box has not", "AccelerateAT",
         {{AT, shift, shift + "\t99 0 1000 7000\n"}}, 1,
         {"PowerTrain.TCU Automatic: GearBox-Control: missing values for 7. gear (row 13 is for gear 99)" +
          at("PowerTrain.TCU.ShiftCtrl.0.nShift", AT)}},
        {"no vehicle", "SteerAndBrake", {{"TestRun/SteerAndBrake", "Vehicle = MidSizeCar", "Vehicle ="}}, 1,
         {"No vehicle selected" + at("Vehicle", "TestRun/SteerAndBrake")}},
        {"steering ratio 0", "SteerAndBrake", {{Car, "Steering.Rack2StWhl = 114.2", "Steering.Rack2StWhl = 0"}},
         1, {"Steering rack/wheel ratio is zero." + at("Steering.Rack2StWhl", Car)}},
        {"engine inertia 0", "SteerAndBrake", {{Car, "PowerTrain.Engine.I = 0.15", "PowerTrain.Engine.I = 0"}},
         1, {"Engine inertia isn't allowed to be zero or negative" + at("PowerTrain.Engine.I", Car)}},
        {"no drag power", "SteerAndBrake",
         {{Car, "PowerTrain.Engine.DragPower:", "PowerTrain.Engine.DragPowerOld:"}}, 1,
         {"PowerTrain.Engine Mapping: No DragPower characteristic PowerTrain.Engine.DragPower, file '" +
          path(Car) + "'"}},
        {"battery capacity 0", "AccelerateBEV",
         {{BEV, "PowerTrain.PowerSupply.BattHV.Capacity = 60", "PowerTrain.PowerSupply.BattHV.Capacity = 0"}},
         1, {"Battery 'HV':No Battery capacity defined." + at("PowerTrain.PowerSupply.BattHV.Capacity", BEV)}},
        {"pack voltage 0", "AccelerateBEV",
         {{BEV, "PowerTrain.PowerSupply.BattHV.PackSize.PackVoltage = 400",
           "PowerTrain.PowerSupply.BattHV.PackSize.PackVoltage = 0"}},
         1,
         {"Invalid battery pack voltage 0 V in 'HV'. Only values greater zero allowed." +
          at("PowerTrain.PowerSupply.BattHV.PackSize.PackVoltage", BEV)}},
        {"master-cylinder area 0", "AccelerateBEV", {{BEV, "MasterCyl.Area = 4", "MasterCyl.Area = 0"}}, 1,
         {"Brake.System: Master cylinder piston area <= 0" + at("MasterCyl.Area", BEV)}},
        {"AccelerateAT as it is", "AccelerateAT", {}, 0, {}},
    };
    // The drag power row renames the table's key, so the reader finds none at all. Its message has
    // its own wording for the file, which is why that row builds the ending from path() instead of
    // at().
    runAll(cases);
}

} // namespace
