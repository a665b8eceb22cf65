// The program vantorix run in copies of the example project whose trucks, tractor, trailers,
// their loads and their brakes were damaged, one table per reader: each damage the start
// refuses ends it with exit 1 naming its file, key and value; each value a reader takes in
// another form warns with its file, key and value and what it takes, and the run goes on. Every
// row ends within a minute, a run that goes on stores only finite numbers, and the examples as
// they are run without a warning.
#include "tests/app/BadInput_TestUtil.h"

#include <string>
#include <vector>

namespace {

// These paths are relative to the example project's Data folder, as the join in cutBefore shows,
// and they serve both as the file to edit and as the file a message has to name. The
// flexible-frame truck is a separate data set: the rows that edit F6 first switch the run to it
// with OnFlex, because a run left on Truck6x4 would read T6 and the damage would go unnoticed.
const char *const T6 = "Vehicle/Truck6x4", *const F6 = "Vehicle/Truck6x4Flex";
const char *const T10 = "Vehicle/Truck10x4", *const Tractor = "Vehicle/Tractor2Axle";
const char *const Semi = "Trailer/SemiTrailer2Axle", *const Drawbar = "Trailer/DrawbarTrailer2Axle";
// Both air-brake files are read in the one run TractorSemiBrake, and the expected texts tell them
// apart by prefix: "Tr.Brake.Air.Sys" for the semitrailer's file, "Brake.Air.Sys" for the
// tractor's. A row moved from one file to the other needs its prefix changed as well.
const char *const SemiBrake = "Misc/SemiTrailer2Axle_AirBrake";
const char *const TractorBrake = "Misc/Tractor2Axle_AirBrake";
// A row names its example twice in different forms: the bare name, such as TractorSemiBrake, picks
// the run, and the path with TestRun/ picks the file to edit. Trailer loads and start positions
// are keys of the test run, so the rows on loads edit these files and not the trailer's own.
const char *const TruckRun = "TestRun/Truck6x4", *const SemiRun = "TestRun/TractorSemiBrake";
const char *const DrawbarRun = "TestRun/TruckDrawbarRing";
// This pair serves the row that starts beside the ring's lanes. Its damage is in the test run, but
// the message also names the trailer's file, because the placement depends on both: where the
// towing unit starts, and at which point the trailer is aligned with the road.
const char *const Semi1 = "Trailer/SemiTrailer1Axle", *const ArcRun = "TestRun/TractorSemi1AxleArc";

// Truck6x4 run on its flexible-frame copy.
const tEdit OnFlex = {TruckRun, "Vehicle = Truck6x4", "Vehicle = Truck6x4Flex"};

// Adds to the shared fixture a way to shorten a data file, which a plain exchange of one text for
// another cannot express without quoting all that is to go. The helper is static because it uses
// nothing of the fixture's state, so a table can call it while its rows are being built.
class BadInputVehiclesTest : public BadInputTest {
  protected:
    // The example file's text before the first line that holds key.
    static std::string cutBefore(const char *file, const std::string &key)
    {
        // The text comes from the example in the source tree and not from a run's copy, so the
        // result does not depend on which rows ran before or on what they changed.
        const std::string text = slurpFile(fs::path(VTX_SOURCE_DIR) / "examples" / "Project" / "Data" / file);
        // The newline in front ties the match to the start of a line, so a mention of the key
        // inside a comment or as the tail of a longer key does not count. It also means that a key
        // on the file's very first line is not found. The local name hides the helper at() that
        // the tables use, which therefore cannot be called in this function.
        const size_t at = text.find("\n" + key);
        // Adding 1 keeps the newline ahead of the key, so the shortened text ends with a complete
        // line: "a = 1\nb = 2\n" cut before "b" gives "a = 1\n". If the key is not found, the
        // whole text comes back; the row using it then sees an undamaged truck that starts
        // normally, and fails because it expects exit 1. A renamed key therefore shows up as a
        // failing row.
        return at == std::string::npos ? text : text.substr(0, at + 1);
    }
};

} // namespace

// Mass 0 is judged by what the body is for. A rigid cab or platform may weigh nothing, so the run
// goes on with 1e-09 kg and a warning, while a part of the vehicle body itself, such as BodyA, is
// refused at 0. Negative masses and NaN are refused for both sorts. A cab without its joint is
// left out, and the warning points to the mass key because that mass is what the vehicle loses.
TEST_F(BadInputVehiclesTest, TruckBodiesAreRefusedOrWarnedByKey)
{
    // These are the exact texts the rows look for in the data file, value included. When the
    // example truck gets another cab or platform mass, these strings have to follow, and so does
    // the '1200' quoted in the row of the cab without its joint.
    const std::string cab = "Cab.Bdy.mass = 1200", plf = "Plf.Bdy.mass = 6000";
    // A row holds its name, the example to run, the edits, the expected exit code and the texts
    // expected in the output. Code 0 with a text is a warning, code 0 with an empty list a run
    // without one. The unedited trucks at the end, the flexible one among them, are the control:
    // they show that a refusal further up comes from the row's damage and not from the data set.
    const std::vector<tCase> cases = {
        {"cab of mass 0", "Truck6x4", {{T6, cab, "Cab.Bdy.mass = 0"}}, 0,
         {"Cab: mass '0': the rigid cab carries no mass (1e-09 kg)" + at("Cab.Bdy.mass", T6)}},
        {"cab of negative mass", "Truck6x4", {{T6, cab, "Cab.Bdy.mass = -1200"}}, 1,
         {"Vehicle: mass -1200 kg of body 'Cab.Bdy' must be positive" + at("Cab.Bdy.mass", T6)}},
        {"cab mass NaN", "Truck6x4", {{T6, cab, "Cab.Bdy.mass = nan"}}, 1,
         {"Vehicle: body 'Cab.Bdy' has a value that is not a finite number" + at("Cab.Bdy.mass", T6)}},
        // before, the whole vehicle's inertia was blamed on Body.I
        {"cab inertia NaN", "Truck6x4",
         {{T6, "Cab.Bdy.I = 768 972 908", "Cab.Bdy.I = 768 nan 908"}}, 1,
         {"Vehicle: body 'Cab.Bdy' has a value that is not a finite number" + at("Cab.Bdy.I", T6)}},
        {"platform of mass 0", "Truck6x4", {{T6, plf, "Plf.Bdy.mass = 0"}}, 0,
         {"Plf: mass '0': the rigid platform carries no mass (1e-09 kg)" + at("Plf.Bdy.mass", T6)}},
        {"platform mass NaN", "Truck6x4", {{T6, plf, "Plf.Bdy.mass = nan"}}, 1,
         {"Vehicle: body 'Plf.Bdy' has a value that is not a finite number" + at("Plf.Bdy.mass", T6)}},
        {"cab without its joint", "Truck6x4", {{T6, "Cab.Joint.pos = 7.30 0.0 1.30", ""}}, 0,
         {"Cab: no key 'Cab.Joint.pos': the cab's mass '1200' is left out" + at("Cab.Bdy.mass", T6)}},
        {"body of negative mass", "Truck6x4", {{T6, "Body.mass = 9900", "Body.mass = -9900"}}, 1,
         {"Vehicle: mass -9900 kg of body 'Body' must be positive" + at("Body.mass", T6)}},
        {"front part of the flexible body without mass", "Truck6x4",
         {OnFlex, {F6, "BodyA.mass = 4900", "BodyA.mass = 0"}}, 1,
         {"Vehicle: mass 0 kg of body 'BodyA' must be positive" + at("BodyA.mass", F6)}},
        {"rear part's mass NaN", "Truck6x4", {OnFlex, {F6, "BodyB.mass = 5000", "BodyB.mass = nan"}}, 1,
         {"Vehicle: body 'BodyB' has a value that is not a finite number" + at("BodyB.mass", F6)}},
        {"negative joint stiffness", "Truck6x4",
         {OnFlex, {F6, "Flex.JointFr1Fr1B.k.x = 1000", "Flex.JointFr1Fr1B.k.x = -1000"}}, 1,
         {"Value '-1000' is below 0" + at("Flex.JointFr1Fr1B.k.x", F6)}},
        {"joint stiffness NaN", "Truck6x4",
         {OnFlex, {F6, "Flex.JointFr1Fr1B.k.y = 50000", "Flex.JointFr1Fr1B.k.y = nan"}}, 1,
         {"Value 'nan' is no number" + at("Flex.JointFr1Fr1B.k.y", F6)}},
        {"negative joint damping", "Truck6x4",
         {OnFlex, {F6, "Flex.JointFr1Fr1B.d.x = 20", "Flex.JointFr1Fr1B.d.x = -20"}}, 1,
         {"Value '-20' is below 0" + at("Flex.JointFr1Fr1B.d.x", F6)}},
        {"joint position NaN", "Truck6x4",
         {OnFlex, {F6, "Flex.JointFr1Fr1B.pos = 4.00 0.0 1.05", "Flex.JointFr1Fr1B.pos = 4.00 nan 1.05"}},
         1,
         {"Value '4.00 nan 1.05' holds a number that is not finite" + at("Flex.JointFr1Fr1B.pos", F6)}},
        {"unknown body kind", "Truck6x4",
         {OnFlex, {F6, "VehicleModel.Kind = FlexBody", "VehicleModel.Kind = Flexbody"}}, 1,
         {"Vehicle: Unknown vehicle model kind 'Flexbody' (\"RigidBody\" or \"FlexBody\")" +
          at("VehicleModel.Kind", F6)}},
        {"second steered axle's ratio NaN", "Truck10x4",
         {{T10, "Steering.RatioAxleF2 = 0.71", "Steering.RatioAxleF2 = nan"}}, 1,
         {"Value 'nan' is no number" + at("Steering.RatioAxleF2", T10)}},
        // the second axle would steer against the first
        {"negative ratio", "Truck10x4",
         {{T10, "Steering.RatioAxleF2 = 0.71", "Steering.RatioAxleF2 = -0.71"}}, 1,
         {"Value '-0.71' is below 0" + at("Steering.RatioAxleF2", T10)}},
        {"ratio with a letter", "Truck10x4",
         {{T10, "Steering.RatioAxleF2 = 0.71", "Steering.RatioAxleF2 = 0.7x1"}}, 1,
         {"Value '0.7x1' is no number" + at("Steering.RatioAxleF2", T10)}},
        // the brake's and the driveline's rows refuse it; the model names the cause
        {"a model of fewer axles than the data set", "Truck10x4",
         {{T10, "VehicleModel = Vhcl_5Axle", "VehicleModel = Vhcl_3Axle"}}, 1,
         {"Vehicle: model 'Vhcl_3Axle' has 3 axles, but the data set gives 'WheelCarrier.fl2.pos' "
          "of a further axle: the wheels beyond the model's axles are left out" +
          at("VehicleModel", T10)}},
        {"unknown axle count", "Truck6x4", {{T6, "VehicleModel = Vhcl_3Axle", "VehicleModel = Vhcl_9Axle"}},
         1,
         {"Get VehicleCfg parameters for start position: Unknown vehicle axle number 'Vhcl_9Axle'" +
          at("VehicleModel", T6)}},
        // a file that ends at a line end is whole to the reader: the first key it misses names
        // the file
        {"file cut before its springs", "Truck6x4", {{T6, "", cutBefore(T6, "Susp.SpringSystem.Kind"), true}}, 1,
         {"SuspF.Spring: Missing parameter 'SuspF.Spring.Kind', file '" + path(T6) + "'"}},
        {"Truck6x4 as it is", "Truck6x4", {}, 0, {}},
        {"Truck6x4Flex as it is", "Truck6x4", {OnFlex}, 0, {}},
        {"Truck10x4 as it is", "Truck10x4", {}, 0, {}},
    };
    runRows(cases, "0.5");
}

// A trailer can fail at several stages, and the prefix of a text tells which: hitch points and the
// orientation point are read while the start position is worked out, masses and stiffnesses while
// the models are set up, and the road is searched after that. A damage that an earlier stage
// catches does not reach the later one, so moving a check between stages changes the expected
// text.
TEST_F(BadInputVehiclesTest, TrailersAndHitchesAreRefusedByKey)
{
    // The trailing blank belongs to the text, since each row continues with what was found in
    // brackets: "(no value)" when the key is gone, otherwise the value as written, such as
    // "('12.00 0.0')". The same words serve Hitch.pos and Hitch2.pos, so the key appended behind
    // them is what tells the two apart.
    const std::string hitchMsg = "Get VehicleCfg parameters for start position: wrong hitch position parameters ";
    // The centre of mass follows from the trailer body's 4420 kg, the trim load's 250 kg and this
    // load's 14000 kg, 18670 kg in all. Moving the load from -60 to 40 m shifts the centre by 100
    // * 14000 / 18670 = 74.99 m, from -43.24 to 31.75 m, as the two rows expect. At the example's
    // 6.80 m it is near 6.85 m, between the rearmost axle at 3.69 m and the hitch at 12 m.
    // Changing one of these masses changes both quoted centres.
    const std::string load = "TrailerLoad.0.pos = 6.80 0.0 2.05";
    // The value is a share of the way between the couplings, not a length. On the two-axle
    // semitrailer with its kingpin at x = 12 and its rear coupling at x = 0, 0.5 is x = 6, 5 would
    // be x = -48, far behind the trailer, and -0.5 would be x = 18, ahead of the kingpin. The
    // first string is initialised before the second, which is built from it.
    const std::string poiKey = "StartCond.POI_Orientation = ", poi = poiKey + "0.5";
    // One text covers a value out of range, a word and NaN alike. NaN needs its own row because
    // its comparisons with < and > are false, so a check that merely asks for "below 0 or above 1"
    // would let it pass.
    const std::string poiMsg = "Get VehicleCfg parameters for start position: the share of the way from 'Hitch.pos' "
                               "to 'Hitch2.pos' at which the start aligns the trailer with the road must be a "
                               "number within 0 .. 1 ";
    // The rows that put two front wheels at one point edit the carrier and its wheel together. For
    // the semitrailer both y values of the right side change sign, so the track becomes 0.925 -
    // 0.925 = 0. Moving just the wheel is a different damage, a wheel on the wrong side of its
    // carrier, and has its own row on the drawbar trailer. Keep the pairs of edits together, or a
    // row tests another check than its name says.
    const std::vector<tCase> cases = {
        {"tractor without hitch", "TractorSemiBrake", {{Tractor, "Hitch.pos = 1.50 0.0 1.15", ""}}, 1,
         {hitchMsg + "(no value)" + at("Hitch.pos", Tractor)}},
        {"kingpin of two numbers", "TractorSemiBrake",
         {{Semi, "Hitch.pos = 12.00 0.0 1.15", "Hitch.pos = 12.00 0.0"}}, 1,
         {hitchMsg + "('12.00 0.0')" + at("Hitch.pos", Semi)}},
        // before, the trailer was said to be off the road
        {"kingpin NaN", "TractorSemiBrake", {{Semi, "Hitch.pos = 12.00 0.0 1.15", "Hitch.pos = 12.00 nan 1.15"}},
         1, {hitchMsg + "('12.00 nan 1.15')" + at("Hitch.pos", Semi)}},
        {"semitrailer without rear coupling ahead of a drawbar trailer", "TractorSemiDrawbarArc",
         {{Semi, "Hitch2.pos = 0.0 0.0 1.15", ""}}, 1, {hitchMsg + "(no value)" + at("Hitch2.pos", Semi)}},
        // before, the tires spun beyond their limit
        {"load of negative mass", "TractorSemiBrake",
         {{SemiRun, "TrailerLoad.0.mass = 14000", "TrailerLoad.0.mass = -14000"}}, 1,
         {"Vehicle: mass -14000 kg of body 'TrailerLoad.0' must be positive" +
          at("TrailerLoad.0.mass", SemiRun)}},
        // before, the equilibrium failed without naming a key
        {"load inertia NaN", "TractorSemiBrake",
         {{SemiRun, "TrailerLoad.0.I = 9707 206267 210000", "TrailerLoad.0.I = 9707 nan 210000"}}, 1,
         {"Vehicle: body 'TrailerLoad.0' has a value that is not a finite number" +
          at("TrailerLoad.0.I", SemiRun)}},
        // the pair ran on until the trailer's pitch passed its limit
        {"load far behind the axles", "TractorSemiBrake", {{SemiRun, load, "TrailerLoad.0.pos = -60 0.0 2.05"}},
         1,
         {"Trailer: the centre of mass of the trailer and its loads (x = -43.2402 m) lies behind its "
          "rearmost axle (x = 3.69 m): the trailer would lift its hitch and tip back ('-60 0.0 2.05')" +
          at("TrailerLoad.0.pos", SemiRun)}},
        {"load ahead of the kingpin", "TractorSemiBrake", {{SemiRun, load, "TrailerLoad.0.pos = 40 0.0 2.05"}},
         1,
         {"Trailer: the centre of mass of the trailer and its loads (x = 31.7464 m) lies ahead of its "
          "hitch (x = 12 m): the trailer would lift its axles and tip forward ('40 0.0 2.05')" +
          at("TrailerLoad.0.pos", SemiRun)}},
        {"drawbar trailer's load behind its axles", "TruckDrawbarRing",
         {{DrawbarRun, "TrailerLoad.0.pos = 3.65 0.0 2.05", "TrailerLoad.0.pos = -60 0.0 2.05"}}, 1,
         {"Trailer: the centre of mass of the trailer and its loads (x = -40.521 m) lies behind its "
          "rearmost axle (x = 1.8 m): the trailer would lift its front axle and tip back ('-60 0.0 2.05')" +
          at("TrailerLoad.0.pos", DrawbarRun)}},
        // before, the trailer was placed by road far behind it or ahead of its kingpin
        {"orientation point far behind the rear coupling", "TractorSemiBrake", {{Semi, poi, poiKey + "5"}}, 1,
         {poiMsg + "('5')" + at("StartCond.POI_Orientation", Semi)}},
        {"orientation point ahead of the kingpin", "TractorSemiBrake", {{Semi, poi, poiKey + "-0.5"}}, 1,
         {poiMsg + "('-0.5')" + at("StartCond.POI_Orientation", Semi)}},
        // before, the placement took it as 0 without a word
        {"orientation point of a word", "TractorSemiBrake", {{Semi, poi, poiKey + "half"}}, 1,
         {poiMsg + "('half')" + at("StartCond.POI_Orientation", Semi)}},
        {"orientation point NaN", "TruckDrawbarRing", {{Drawbar, poi, poiKey + "nan"}}, 1,
         {poiMsg + "('nan')" + at("StartCond.POI_Orientation", Drawbar)}},
        // before, the start ended on the tires that found no road, naming no key
        {"start that puts the semitrailer off the test area", "TractorSemiBrake",
         {{SemiRun, "Vehicle.StartPos = 1000 0", "Vehicle.StartPos = 5 0"}}, 1,
         {"Tire xyz (-1000.47 1.11 0.00) not found on Road",
          "Trailer 1 cannot start where its start keys put it: behind its towing unit at the test run's "
          "'Vehicle.StartPos' ('5 0', file '@'), aligned with the road at its 'StartCond.POI_Orientation' (0.5, "
          "file '" + path(Semi) + "')"}},
        {"start beside the ring's lanes", "TractorSemi1AxleArc",
         {{ArcRun, "Vehicle.StartPos = 135 0", "Vehicle.StartPos = 135 -20"}}, 1,
         {"Vehicle StartPos: Trailer 1 cannot be placed on the road behind its hitch (xyz=146.493 -21.75 "
          "2.00986): the test run's 'Vehicle.StartPos' ('135 -20', file '@'), the trailer's "
          "'StartCond.POI_Orientation' (0.5, file '" + path(Semi1) + "')"}},
        {"trailer body of negative mass", "TractorSemiBrake", {{Semi, "Body.mass = 4420", "Body.mass = -4420"}},
         1, {"Vehicle: mass -4420 kg of body 'Body' must be positive" + at("Body.mass", Semi)}},
        {"trim load of negative mass", "TractorSemiBrake",
         {{Semi, "TrimLoad.0.mass = 250", "TrimLoad.0.mass = -250"}}, 1,
         {"Vehicle: mass -250 kg of body 'TrimLoad.0' must be positive" + at("TrimLoad.0.mass", Semi)}},
        {"front carriers at one point", "TractorSemiBrake",
         {{Semi, "WheelCarrier.fr.pos = 5.00 -0.925 0.4779", "WheelCarrier.fr.pos = 5.00 0.925 0.4779"},
          {Semi, "Wheel.fr.pos = 5.00 -1.105 0.4779", "Wheel.fr.pos = 5.00 1.105 0.4779"}},
         1,
         {"Trailer: the carriers FL and FR of axle 1 stand at one point (track 0 m; FR at "
          "'5.00 0.925 0.4779')" +
          at("WheelCarrier.fr.pos", Semi)}},
        // its pair would have stood 2 m apart
        {"twin wheel across its carrier", "TruckDrawbarRing",
         {{Drawbar, "Wheel.fr.pos = 6.30 -1.105 0.4781", "Wheel.fr.pos = 6.30 1.105 0.4781"}}, 1,
         {"Trailer: the outer twin wheel of FR ('6.30 1.105 0.4781') lies inboard of its carrier (y "
          "-0.925 m)" +
          at("Wheel.fr.pos", Drawbar)}},
        {"tractor's front wheels at one point", "TractorSemiBrake",
         {{Tractor, "WheelCarrier.fr.pos = 4.70 -1.025 0.4683", "WheelCarrier.fr.pos = 4.70 1.025 0.4683"},
          {Tractor, "Wheel.fr.pos = 4.70 -1.025 0.4683", "Wheel.fr.pos = 4.70 1.025 0.4683"}},
         1,
         {"Track width must be non-zero (front 0, rear 2.21): both wheels at one point "
          "('4.70 1.025 0.4683')" +
          at("Wheel.fr.pos", Tractor)}},
        {"negative fifth-wheel stiffness", "TractorSemiBrake",
         {{Semi, "Hitch.FifthWheel.c_x = 2e6", "Hitch.FifthWheel.c_x = -2e6"}}, 1,
         {"Spring value of trailer hitch must be greater than zero ('-2e6')" +
          at("Hitch.FifthWheel.c_x", Semi)}},
        {"hitch stiffness NaN", "TractorSemiBrake", {{Semi, "Hitch.c = 1.868e7", "Hitch.c = nan"}}, 1,
         {"Value 'nan' is no number" + at("Hitch.c", Semi)}},
        {"negative vertical hitch stiffness of the drawbar", "TruckDrawbarRing",
         {{Drawbar, "Hitch.c_z = 2e6", "Hitch.c_z = -2e6"}}, 1,
         {"Spring value of trailer hitch must be greater than zero ('-2e6')" + at("Hitch.c_z", Drawbar)}},
        {"unknown hitch kind", "TractorSemiBrake", {{Semi, "Hitch.Kind = FifthWheel", "Hitch.Kind = Fifthwheel"}},
         1,
         {"Trailer: Unknown hitch kind 'Fifthwheel' (\"Ball\", \"BallFric\", \"BallDamp\", \"Trapez\" or "
          "\"FifthWheel\")" +
          at("Hitch.Kind", Semi)}},
        {"unknown trailer model", "TractorSemiBrake",
         {{Semi, "VehicleModel = Semi_2Axle", "VehicleModel = Semi_9Axle"}}, 1,
         {"Unknown trailer model 'Semi_9Axle' (\"Semi_1Axle\" to \"Semi_3Axle\", \"Drawbar_2Axle\" or "
          "\"Drawbar_3Axle\")" +
          at("VehicleModel", Semi)}},
        {"articulation limit NaN", "TractorSemiBrake",
         {{Semi, "ArticulationAngle_max = 70", "ArticulationAngle_max = nan"}}, 1,
         {"Value 'nan' is no number" + at("ArticulationAngle_max", Semi)}},
        {"TractorSemiBrake as it is", "TractorSemiBrake", {}, 0, {}},
        {"TruckDrawbarRing as it is", "TruckDrawbarRing", {}, 0, {}},
        {"TractorSemiDrawbarArc as it is", "TractorSemiDrawbarArc", {}, 0, {}},
        {"TractorSemi1AxleArc as it is", "TractorSemi1AxleArc", {}, 0, {}},
    };
    runRows(cases, "0.5");
}

// Three kinds of brake are covered with two trailers. The drawbar trailer has an overrun brake,
// which some rows damage directly and others replace by a hydraulic one; the semitrailer has an
// air brake whose keys stand in files of their own. A negative sign is not treated alike: overrun
// threshold and build-up time continue with their absolute value and a warning, while ratio,
// response time and torque factor are refused.
TEST_F(BadInputVehiclesTest, TrailerBrakesAreRefusedOrWarnedByKey)
{
    // Put in place of the overrun brake's kind line, this turns the drawbar trailer's brake into a
    // hydraulic one. It ends with a newline so that a row can append a damaged key and then the
    // torque table. The row "TrPresDistrib as it should be" runs this text with an undamaged table
    // and expects no warning, which shows that the exchange alone does no harm.
    const std::string hyd = "Brake.Kind = Hyd\nBrake.System.Kind = TrPresDistrib\n";
    // A table is written as a key with a colon, then one tab-indented line per row. Messages count
    // these rows from 1, so the rows that write their own table with nan or -10 in the second line
    // expect "row 2".
    const std::string trq = "Brake.System.pMC2Trq:\n\t10\n\t10\n\t10\n\t10\n";
    const std::string overrun = "Brake.Kind = Overrun";
    // Zero and NaN in the same key expect different texts, "must be greater than 0" and "must be a
    // finite number", so the check for a finite number has to stay separate from the one for the
    // sign.
    const std::string disc = "Comp.FL.DiscRadius = 0.175";
    // The numbers are, in order, Csonic, b, opening time, closing time and an optional dpOpen,
    // which is left out here. Without the fourth number the closing time falls back to 0.05 s, ten
    // times the 0.005 s given here, hence the warning. With "0.0x5" as the third, the whole value
    // is refused; taken up to the letter, it would pass for a shorter but valid list.
    const std::string valve = "Comp.TV.CtrlValve = 5e-8 0.4 0.005 0.005";
    // The air-brake rows spell out key and file in the middle of the text, because that reader
    // words its messages its own way and the suffix of at() does not fit them. The row on
    // sub-steps adds its key with a newline in front, so that the key stands on a line of its own
    // whatever the file ends with.
    const std::vector<tCase> cases = {
        // before, the push of the trailer drove it
        {"negative overrun ratio", "TruckDrawbarRing", {{Drawbar, "Brake.Ratio = 8", "Brake.Ratio = -8"}}, 1,
         {"Value '-8' is below 0" + at("Brake.Ratio", Drawbar)}},
        {"overrun threshold NaN", "TruckDrawbarRing", {{Drawbar, "Brake.Fmin = 1000", "Brake.Fmin = nan"}}, 1,
         {"Value 'nan' is no number" + at("Brake.Fmin", Drawbar)}},
        {"negative overrun threshold", "TruckDrawbarRing",
         {{Drawbar, "Brake.Fmin = 1000", "Brake.Fmin = -1000"}}, 0,
         {"Overrun: push threshold '-1000' below 0: its absolute value 1000 N is used" +
          at("Brake.Fmin", Drawbar)}},
        {"negative build-up time", "TruckDrawbarRing",
         {{Drawbar, overrun, hyd + "Brake.System.tBuildUp = -0.2\n" + trq}}, 0,
         {"HydBrakeSystem 'TrPresDistrib': build-up time '-0.2' below 0: its absolute value 0.2 s is used" +
          at("Brake.System.tBuildUp", Drawbar)}},
        {"negative response time", "TruckDrawbarRing",
         {{Drawbar, overrun, hyd + "Brake.System.tResp = -0.2\n" + trq}}, 1,
         {"Value '-0.2' is below 0" + at("Brake.System.tResp", Drawbar)}},
        {"a torque factor NaN", "TruckDrawbarRing",
         {{Drawbar, overrun, hyd + "Brake.System.pMC2Trq:\n\t10\n\tnan\n\t10\n\t10\n"}}, 1,
         {"Value 'nan' of row 2, column 1 is no number" + at("Brake.System.pMC2Trq", Drawbar)}},
        {"a negative torque factor", "TruckDrawbarRing",
         {{Drawbar, overrun, hyd + "Brake.System.pMC2Trq:\n\t10\n\t-10\n\t10\n\t10\n"}}, 1,
         {"HydBrakeSystem 'TrPresDistrib': torque factor -10 Nm/bar of row 2 is below 0" +
          at("Brake.System.pMC2Trq", Drawbar)}},
        {"TrPresDistrib as it should be", "TruckDrawbarRing", {{Drawbar, overrun, hyd + trq}}, 0, {}},
        // before, the wheel braked nothing
        {"disc radius 0", "TractorSemiBrake", {{SemiBrake, disc, "Comp.FL.DiscRadius = 0"}}, 1,
         {"Tr.Brake.Air.Sys - Key 'Comp.FL.DiscRadius' in file " + path(SemiBrake) +
          " must be greater than 0 (got 0)!"}},
        {"disc radius NaN", "TractorSemiBrake", {{SemiBrake, disc, "Comp.FL.DiscRadius = nan"}}, 1,
         {"Tr.Brake.Air.Sys - Key 'Comp.FL.DiscRadius' in file " + path(SemiBrake) +
          " must be a finite number (got nan)!"}},
        {"negative friction of a disc", "TractorSemiBrake",
         {{SemiBrake, "Comp.FL.FrictionCoefficient = 0.80", "Comp.FL.FrictionCoefficient = -0.80"}}, 1,
         {"Tr.Brake.Air.Sys - Key 'Comp.FL.FrictionCoefficient' in file " + path(SemiBrake) +
          " must not be negative (got -0.8)!"}},
        {"negative band of the relay valve", "TractorSemiBrake",
         {{SemiBrake, "Comp.RV.dpTarget = 5000", "Comp.RV.dpTarget = -5000"}}, 1,
         {"Tr.Brake.Air.Sys - Key 'Comp.RV.dpTarget' in file " + path(SemiBrake) +
          " must not be negative (got -5000)!"}},
        {"trailer control valve of three numbers", "TractorSemiBrake",
         {{TractorBrake, valve, "Comp.TV.CtrlValve = 5e-8 0.4 0.005"}}, 0,
         {"Brake.Air.Sys - Key 'Comp.TV.CtrlValve' in file " + path(TractorBrake) +
          " gives 3 of the valve's numbers ('5e-8 0.4 0.005'): the default closing time 0.05 s is used"}},
        {"a valve number with a letter", "TractorSemiBrake",
         {{TractorBrake, valve, "Comp.TV.CtrlValve = 5e-8 0.4 0.0x5 0.005"}}, 1,
         {"Brake.Air.Sys - Reading key 'Comp.TV.CtrlValve' in file '" + path(TractorBrake) +
          "': '5e-8 0.4 0.0x5 0.005' is not up to five numbers (Csonic, b, opening and closing time, "
          "dpOpen)!"}},
        {"a pipe's caliber with a letter", "TractorSemiBrake",
         {{SemiBrake, "Pipe.Supply = Cpl-21 SupplyBlock-1 10 12", "Pipe.Supply = Cpl-21 SupplyBlock-1 10 1x2"}},
         1,
         {"Tr.Brake.Air.Sys - Syntax error in line: 'Pipe.Supply = Cpl-21 SupplyBlock-1 10 1x2' in file " +
          path(SemiBrake)}},
        // before, the start did not end
        {"sub-steps beyond their bound", "TractorSemiBrake", {{SemiBrake, "", "\nOversampling = 100000\n"}}, 1,
         {"Tr.Brake.Air.Sys - Key 'Oversampling' in file " + path(SemiBrake) +
          ": oversampling rate 100000 beyond the limit of 1000 sub-steps per cycle!"}},
    };
    runRows(cases, "0.5");
}

// The model check ("-mc") on SteerAndBrake with the example's model-check file, and its test rig
// with the rig's file and configurator.
TEST_F(BadInputVehiclesTest, ModelChecksAreRefusedOrWarnedByKey)
{
    // The two check files are reached differently. Rows that edit MC need nothing else, as the
    // example already uses that file, whereas the rig's file takes effect only once SimParameters
    // names it, and the configurator only once the rig's file names that.
    const char *const MC = "Misc/ModelCheck", *const Rig = "Misc/ModelCheck_SPMM";
    const char *const Cfg = "Misc/SPMM_Configurator", *const SP = "Config/SimParameters";
    // A key is added by exchanging a line for itself plus the new line, so DeltaT keeps its value.
    // The name is given without a folder: the row with the file "Nope" shows that it is looked up
    // in Data/Misc.
    const tEdit rig = {SP, "SimParam.DeltaT = 0.001",
                       "SimParam.DeltaT = 0.001\nModelCheck.FName = ModelCheck_SPMM"};
    // This edit must go along with the one above, since it changes a file that is read only when
    // the rig is switched on. The row on the rig's rate does without it: it damages the very line
    // this edit searches for, and it needs no configurator.
    const tEdit withCfg = {Rig, "SPMM.UpdateRate = 5",
                           "SPMM.UpdateRate = 5\nSPMM.Configurator.FName = SPMM_Configurator"};
    // Start and end of the wheel's travel in metres. The example's 0.08 m lies well within the
    // wheel's radius of 0.303233 m, which is the bound: "-2 2" is cut to -0.303233 .. 0.303233
    // with a warning. Another tire on the example car would change the numbers in that text.
    const std::string q0 = "SuspKnC.Parallel.SuspFL.q0 = -0.08 0.08";
    // The example's own check file gives this warning on a car with a rigid engine mounting, so
    // the rows that go on with that file list it beside their own text. The row with the missing
    // file does not, because its checks run on defaults.
    const std::string rigid = "ModelCheck Drive Unit Mount: Option has no effect for rigid mounting";
    // Step counts are bounded on both sides in different ways: 0 is raised to 1 point with a
    // warning, while 1000000000 is refused against a limit of 10000, as it would otherwise hold up
    // the start. For the rig's variations the message names the last one counted: N = 100000000
    // means indices 0 to 99999999, and that last index is the one reported as undefined.
    const std::vector<tCase> cases = {
        {"model-check file that does not exist", "SteerAndBrake",
         {{SP, "SimParam.DeltaT = 0.001", "SimParam.DeltaT = 0.001\nModelCheck.FName = Nope"}}, 0,
         {"ModelCheck: no file 'Data/Misc/Nope': the checks run with their defaults" +
          at("ModelCheck.FName", SP)}},
        {"step count that is no number", "SteerAndBrake",
         {{MC, "SuspForceEl.Steps = 101", "SuspForceEl.Steps = 1o1"}}, 1,
         {"Value '1o1' is no whole number" + at("SuspForceEl.Steps", MC)}},
        // before, the sweep of 10^9 points held the start
        {"step count beyond its bound", "SteerAndBrake",
         {{MC, "SuspKnC.Parallel.Steps = 101", "SuspKnC.Parallel.Steps = 1000000000"}}, 1,
         {"Value '1000000000' is beyond the limit of 10000 points" + at("SuspKnC.Parallel.Steps", MC)}},
        {"step count 0", "SteerAndBrake", {{MC, "SuspKnC.Parallel.Steps = 101", "SuspKnC.Parallel.Steps = 0"}},
         0, {"ModelCheck: Value '0' is below 1: 1 point is used" + at("SuspKnC.Parallel.Steps", MC), rigid}},
        {"tire step count that is no number", "SteerAndBrake",
         {{MC, "Tire.DoIt = 1", "Tire.DoIt = 1\nTire.SlipAngle.Steps = lots"}}, 1,
         {"Value 'lots' is no whole number" + at("Tire.SlipAngle.Steps", MC)}},
        // before, the wheel's sweep was left out without a word
        {"start and end list of one number", "SteerAndBrake", {{MC, q0, "SuspKnC.Parallel.SuspFL.q0 = -0.08"}},
         1,
         {"ModelCheck: value '-0.08' is no ramp of two numbers, start and end" +
          at("SuspKnC.Parallel.SuspFL.q0", MC)}},
        {"start and end list with NaN", "SteerAndBrake", {{MC, q0, "SuspKnC.Parallel.SuspFL.q0 = -0.08 nan"}},
         1,
         {"ModelCheck: value '-0.08 nan' is no ramp of two numbers, start and end" +
          at("SuspKnC.Parallel.SuspFL.q0", MC)}},
        // before, the kinematics were extrapolated over metres
        {"sweep beyond the wheel's travel", "SteerAndBrake", {{MC, q0, "SuspKnC.Parallel.SuspFL.q0 = -2 2"}},
         0,
         {"ModelCheck: wheel travel '-2 2' beyond the wheel's radius 0.303233 m: limited to -0.303233 .. "
          "0.303233 m" +
              at("SuspKnC.Parallel.SuspFL.q0", MC),
          rigid}},
        {"range of three numbers", "SteerAndBrake", {{MC, "Aero.DoIt = 1", "Aero.DoIt = 1\nAero.tau = -90 0 90"}},
         0,
         {"Value '-90 0 90' holds 3 numbers, at most 2: the defaults -180 180 are used" + at("Aero.tau", MC),
          rigid}},
        {"range with a word", "SteerAndBrake", {{MC, "Aero.DoIt = 1", "Aero.DoIt = 1\nAero.tau = -90 x"}}, 1,
         {"Value '-90 x' is no list of numbers" + at("Aero.tau", MC)}},
        // the rig's file asks what the rig cannot do before it runs
        {"rig switches of three numbers", "SteerAndBrake",
         {rig, withCfg,
          {Cfg, "SPMM.Vertical.0.Config.ARB_PAS_SRL_B = 1 0 0 1", "SPMM.Vertical.0.Config.ARB_PAS_SRL_B = 1 0 0"}},
         1,
         {"SPMM.Vertical.0: Error reading key Config.ARB_PAS_SRL_B ('1 0 0': four switches, anti-roll "
          "bars, parasitic effects, steering-rack lock, brake)" +
          at("SPMM.Vertical.0.Config.ARB_PAS_SRL_B", Cfg)}},
        {"rig variations beyond those given", "SteerAndBrake",
         {rig, withCfg, {Cfg, "SPMM.Vertical.N = 2", "SPMM.Vertical.N = 100000000"}}, 1,
         {"SPMM: SPMM.Vertical.N = 100000000 counts SPMM.Vertical.99999999, which the configurator does "
          "not define (no key 'SPMM.Vertical.99999999.*'), file '" + path(Cfg) + "'"}},
        {"rig rate that is no number", "SteerAndBrake",
         {rig, {Rig, "SPMM.UpdateRate = 5", "SPMM.UpdateRate = many"}}, 1,
         {"Value 'many' is no whole number" + at("SPMM.UpdateRate", Rig)}},
        // the example's file asks the drive-unit mount of a car whose engine is rigid: said so
        {"the model check as it is", "SteerAndBrake", {}, 0, {rigid}},
    };
    // The empty third argument is there just to reach the fourth, as C++ cannot skip an argument
    // in the middle. The switch in the fourth applies to the whole table, so a row that is meant
    // to run without the model checks does not belong here.
    runRows(cases, "0.5", {}, {"-mc"});
}

// The processors of the tires' jobs, one number a tire slot: a number with a tail is refused,
// as every number of the readers is; before, "1x" ran with its "x" taken for the separator
// behind 1, nothing said.
TEST_F(BadInputVehiclesTest, TireJobProcessorsAreRefusedByKey)
{
    const char *const Run = "TestRun/SteerAndBrake";
    // The text stops right behind the equals sign, so that a row adds its value and the closing
    // newline. Parallel jobs are switched on in the same edit, so both rows give the processors in
    // the setting they are meant for.
    const std::string jobs = "Tire.Parallelization = 1\nTire.CPUAffinity = ";
    // The message quotes the whole value first and then the entry at fault; they look the same
    // here because the value has a single entry. The second row guards the other side: commas must
    // still separate the numbers once a letter no longer does. It names processor 0 for all four
    // slots, which any machine has, so the row does not depend on the number of cores.
    const std::vector<tCase> cases = {
        {"processor with a tail", "SteerAndBrake", {{Run, "", jobs + "1x\n"}}, 1,
         {"Value '1x': '1x' is no whole number" + at("Tire.CPUAffinity", Run)}},
        {"processors as a list", "SteerAndBrake", {{Run, "", jobs + "0,0,0,0\n"}}, 0, {}},
    };
    runRows(cases, "0.5");
}
