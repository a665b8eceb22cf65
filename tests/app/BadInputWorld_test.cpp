// The program vantorix run in copies of the example project whose road objects, OpenCRG file,
// traffic, traffic lights, recording or autonomous drivers were damaged, one table per reader:
// each damage the start refuses ends it with exit 1 and names its file, key (or line) and
// value; each value a reader takes in another form warns with its file, key and value and what
// it takes, and the run goes on. Every row ends in time, and a run that goes on stores no
// quantity that is not a number; the example as it is runs without a warning of these readers.
#include "tests/app/BadInput_TestUtil.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

// These paths serve both as the file of an edit in the tables and as the argument of path() and
// file(), so the place that is damaged and the place a message has to name come from one constant.
// They are written relative to one common folder, which is why they carry no Data/ prefix although
// the messages of the road do.
const char *const RingObjects = "Road/RingObjects";
const char *const Crg = "Road/CRG/RingObjects_Patch.crg";
const char *const TrafficRing = "TestRun/TrafficRing";
const char *const TrafficLights = "TestRun/TrafficLights";
const char *const TrafficAuto = "TestRun/TrafficAuto";
const char *const Generic = "Traffic/Driver/Generic";
// The leading ../ steps out of the folder the other paths start from, as the recording lies in
// SimInput and not among the data files.
const char *const Recording = "../SimInput/RingReplay.dat";
// The opening words of the road reader's messages. It is a std::string and not a const char * like
// the others because the tables write Road + "...": the adjacent literals join first, then one
// operator+ puts them behind this text. Two plain literals or pointers could not be added that
// way.
const std::string Road = "Road file 'Data/Road/RingObjects': ";

// The fixture of all tests below. A test builds a table of cases and hands it to runWorld, which
// runs them one at a time and then reads what the run left behind through notFinite() and
// warnings(). Both look at the files and the log as they are at the moment of the call, so they
// must follow the run they judge and come before the next one.
class BadInputWorldTest : public BadInputTest {
  protected:
    // The values of every ASCII result file below SimOutput that are not finite numbers, as
    // "<file>: <text>" (the first few).
    std::vector<std::string> notFinite() const
    {
        // Gathers the offending words over all files. An empty result is the passing one, and
        // runWorld compares with an empty vector so that a failure prints the words found.
        std::vector<std::string> bad;
        std::error_code ec;
        // The overload with an error code makes a SimOutput that cannot be opened an empty loop
        // instead of an exception, so the result is then an empty list.
        for (auto &e : fs::recursive_directory_iterator(Project / "SimOutput", ec)) {
            if (e.path().extension() != ".dat") continue;
            std::istringstream in(slurpFile(e.path()));
            std::string line;
            // The limit of five keeps a failure readable when a whole column is NaN. It is tested
            // per line and not per word, so the line that reaches it is still read to its end and
            // the list can grow a little beyond five.
            while (std::getline(in, line) && bad.size() < 5) {
                // Skips blank lines and lines starting with '#', so their words are not judged as
                // values.
                if (line.empty() || line[0] == '#') continue;
                std::istringstream words(line);
                // Splits at white space, so the number of columns and their widths do not matter.
                for (std::string w; words >> w;)
                    if (!std::isfinite(std::strtod(w.c_str(), nullptr)))
                        bad.push_back(e.path().filename().string() + ": " + w);
            }
        }
        return bad;
    }

    // The WARNING lines of the log but the driver model's note on its template (the driver's own
    // business).
    std::vector<std::string> warnings() const
    {
        // Collects whole lines and not just a count, so that a failing comparison shows which
        // warning was not expected.
        std::vector<std::string> w;
        std::istringstream in(log());
        for (std::string line; std::getline(in, line);)
            if (line.rfind("WARNING", 0) == 0 &&
                line.find("QORDriver: key for active template") == std::string::npos)
                w.push_back(line);
        return w;
    }

    // Each case as runCases runs it (its exit code, its texts, the end the log gives), each run
    // within 60 s (the machine's factor) and, for one that goes on, with its results stored: no
    // value in them that is not a finite number. A case without texts is the example as it is:
    // no warning.
    void runWorld(const std::vector<tCase> &cases)
    {
        // The checks inside are EXPECT_ ones, which do not leave the function, so one failing row
        // does not keep the later rows from running.
        for (const tCase &c : cases) {
            // Adds the row's description to each failure reported in this pass, as all rows share
            // the same source lines.
            SCOPED_TRACE(c.what);
            // The steady clock is not moved by changes of the system time, so the difference is
            // the real duration.
            const auto t0 = std::chrono::steady_clock::now();
            // Each case goes in as a list of its own, so the time taken, the log and the stored
            // results belong to this row alone. The options store the results as text, which
            // notFinite() needs because it splits lines into words, and end the run at 0.2 s,
            // which keeps the tables quick. An event a row wants to see must therefore happen
            // before 0.2 s of simulated time.
            runCases({c}, {"-dstore", "-kv", "DStore.Format", "ascii", "-tstop", "0.2"});
            const double took =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            // The limit is compared after runCases has returned. The factor stretches it on slower
            // machines, for instance to 120 s with a factor of 2.
            EXPECT_LT(took, 60.0 * ChildCpuFactor);
            // A row that expects a refused start has no results to judge, and its texts were the
            // business of runCases. Only rows with exit code 0 go on to the checks below.
            if (c.exitCode != 0) continue;
            EXPECT_EQ(notFinite(), std::vector<std::string>{});
            // An empty list of texts is a demand and not an omission: such a row must run without
            // a warning. That covers the undamaged example and also edits that have to be accepted
            // silently, such as a comment behind a marker type. A row that names texts is not
            // checked for further warnings here.
            if (c.says.empty()) {
                EXPECT_EQ(warnings(), std::vector<std::string>{}) << log();
            }
        }
    }
    // The form in which messages quote a file, built from the same path() the edits use, so an
    // expected text follows the project copy wherever it lies.
    std::string file(const char *rel) const { return "file '" + path(rel) + "'"; }

    // An OpenCRG text file with every field of its data section a missing value.
    static std::string allMissing(const std::string &crg)
    {
        // The data section starts on the line after the first "$$$$", so data is the index just
        // behind that line's newline. The text has to contain this separator: without it both
        // searches give npos, the + 1 wraps to 0 and the header would be overwritten too.
        const size_t data = crg.find('\n', crg.find("$$$$")) + 1;
        std::string out = crg.substr(0, data);
        // Replaces each line by asterisks of the same length, so "1.0 2.0" becomes seven of them.
        // The number of lines and their widths stay as they were, and with them the number of
        // records: the file is then refused for its missing values and not for a wrong size. A
        // last line without a newline runs to the end of the text and gains one.
        for (size_t at = data; at < crg.size();) {
            const size_t end = crg.find('\n', at);
            const size_t len = (end == std::string::npos ? crg.size() : end) - at;
            out += std::string(len, '*') + "\n";
            at = end == std::string::npos ? crg.size() : end + 1;
        }
        return out;
    }
};

// The objects of a road file: what no object can be refused (the start fails), what the road
// takes in another form warned about and read, each by the road file, its key and value.
TEST_F(BadInputWorldTest, RoadObjectsByKeyAndValue)
{
    // The complete line of the light, and below its part before the numbers, to which the rows add
    // their own. The first number is the initial phase and the five after it are the phase times:
    // "0 20 3 20 2 1" starts in phase 0, which lasts 20 s, while "9 20 3 20 2 1" asks for phase 9
    // of 0 .. 4.
    const std::string light = "Control.TrfLight.0 = 607 RingLight \"\" 0 20 3 20 2 1";
    const std::string light0 = "Control.TrfLight.0 = 607 RingLight \"\" ";
    // The last number is the width the message reports. The row turns only 3.5 into -3.5, so
    // nothing else can be the cause of the warning.
    const std::string beam = "Param = 40 0 -1.75 100 0 0 0 0.05 1 0.5 1 3.5";
    // The whole line up to its last field is needed, as the row appends " lit" to it. With a
    // shorter piece the word would land between two fields and be read as one of them.
    const std::string sign = "RL.61.Mount.0.0 = 0 2.5 0 0 0 0 0 100 1 50 274 Default 50 0.6 0.6 0 - - \"\" 0 0 0 - - "
                             "\"\" 0 0 0";
    // Two rows change one number each: the 4 becomes 0 for a wave length of 0 m, and the 80
    // becomes 60, the same as the first number, for a bump that cannot be placed.
    const std::string wave = "Param = 60 0 80 0 -1.75 100 0 0 0.04 3.5 4 0 0 0 0";
    // A row holds its description, the test run, the edits (file, text to replace, new text), the
    // exit code and the texts the log must contain. The texts pin values of the example road: a
    // marker asked for at 1e6 m has to be placed at 317.484641121835 m, the end of its line, so a
    // change of that line's geometry has to be followed here. Four rows expect exit 1: the id
    // '602x', the negative phase, the initial phase 9 and the flag word 1.5. The others run on
    // with the value ignored, replaced or read in another form.
    const std::vector<tCase> cases = {
        {"a marker type a letter off a built-in one",
         "RoadRingObjects",
         {{RingObjects, "RL.61.Marker.0.Type = DrvSpeed", "RL.61.Marker.0.Type = DrvSped"}},
         0,
         {Road + "Reading 'RL.61.Marker.0.Type' - marker type 'DrvSped' is none of the built-in "
                 "ones (names compare exactly, 'DrvSpeed' is one): read as a marker of the "
                 "user-defined type 'DrvSped'"}},
        {"a marker type of no such name",
         "RoadRingObjects",
         {{RingObjects, "RL.61.Marker.0.Type = DrvSpeed", "RL.61.Marker.0.Type = Teleport"}},
         0,
         {Road + "Reading 'RL.61.Marker.0.Type' - marker type 'Teleport' is none of the built-in "
                 "ones (DrvSpeed, DrvStop, DrvPylon, EnvWind, DrivManTrigger, DrivManCmd, "
                 "DrivManJump, or Pylon, Wind, Trigger) nor declared by a key 'RMT.<n>': read as a "
                 "marker of the user-defined type 'Teleport'"}},
        {"a marker 10^6 m along a line of 317 m",
         "RoadRingObjects",
         {{RingObjects, "Param = 5 0 1 50 kmh", "Param = 1e6 0 1 50 kmh"}},
         0,
         {Road + "Marker Driver Speed 602 ('DrvSpeed') at s = 1000000 m lies outside its reference "
                 "(0 .. 317.484641121835 m): placed at s = 317.484641121835 m, key 'RL.61.Marker.0'"}},
        {"a marker id with a tail",
         "RoadRingObjects",
         {{RingObjects, "RL.61.Marker.0.ID = 602 61", "RL.61.Marker.0.ID = 602x 61"}},
         1,
         {Road + "Key 'RL.61.Marker.0.ID' - '602x 61': '602x' is no object id (a whole number): "
                 "the object is left out"}},
        {"a link's speed type of no such name",
         "RoadRingObjects",
         {{RingObjects, "Link.1.RST = Countryroad", "Link.1.RST = Highway"}},
         0,
         {Road + "Reading 'Link.1.RST' - speed type 'Highway' is none of Urban, Countryroad, "
                 "Motorway, Roundabout, Ramp, Dirttrack, User: Undefined"}},
        {"a speed limit below 0",
         "RoadRingObjects",
         {{RingObjects, "Param = 5 0 1 50 kmh", "Param = 5 0 1 -50 kmh"}},
         0,
         {Road + "Reading 'RL.61.Marker.0.Param' - speed limit -50 kmh is below 0: it ends the "
                 "limit in force, as -1 does"}},
        {"a speed limit in a unit of no such name",
         "RoadRingObjects",
         {{RingObjects, "Param = 5 0 1 50 kmh", "Param = 5 0 1 50 kph"}},
         0,
         {Road + "Reading 'RL.61.Marker.0.Param' - speed unit 'kph' is none of kmh, mph, ms: the "
                 "speed is read in m/s"}},
        {"a light whose phases are all 0 s",
         "RoadRingObjects",
         {{RingObjects, light, light0 + "0 0 0 0 0 0"}},
         0,
         {Road + "Reading 'Control.TrfLight.0' - phase times 0 0 0 0 0 s: fewer than two above 0, "
                 "the light works only in manual mode",
          "Traffic Light 'RingLight' works only in manual mode"}},
        {"a light with a negative phase",
         "RoadRingObjects",
         {{RingObjects, light, light0 + "0 -20 -3 -20 -2 -1"}},
         1,
         {Road + "Reading traffic light controller 'Control.TrfLight.0' failed - phase 0 lasts "
                 "-20 s, below 0"}},
        {"a light starting in a phase beyond its range",
         "RoadRingObjects",
         {{RingObjects, light, light0 + "9 20 3 20 2 1"}},
         1,
         {Road + "Reading traffic light controller 'Control.TrfLight.0' failed - initial phase "
                 "'9' is none of the phases 0 .. 4"}},
        {"a sign of a negative size",
         "RoadRingObjects",
         {{RingObjects, "RL.61.Mount.0.0.Size = 0.9 0.7", "RL.61.Mount.0.0.Size = -0.9 0.7"}},
         0,
         {Road + "Reading 'RL.61.Mount.0.0.Size' - sign size -0.9 x 0.7 m is below 0: ignored"}},
        {"a marking of a negative width",
         "RoadRingObjects",
         {{RingObjects, "RL.1.RoadMarking.0 = 0 0 0 1 3.5 100 0.15",
           "RL.1.RoadMarking.0 = 0 0 0 1 3.5 100 -0.15"}},
         0,
         {Road + "Reading 'RL.1.RoadMarking.0' - line width -0.15 m is below 0: ignored"}},
        {"a beam bump of a negative width",
         "RoadRingObjects",
         {{RingObjects, beam, "Param = 40 0 -1.75 100 0 0 0 0.05 1 0.5 1 -3.5"}},
         0,
         {Road + "Reading 'RL.181.Bump.0.Param' - width -3.5 m is below 0: its magnitude 3.5 m is "
                 "taken"}},
        {"a wave bump of period 0",
         "RoadRingObjects",
         {{RingObjects, wave, "Param = 60 0 80 0 -1.75 100 0 0 0.04 3.5 0 0 0 0 0"}},
         0,
         {Road + "Reading 'RL.181.Bump.1.Param' - wave length 0 m: a wave without crests: bump "
                 "ignored"}},
        {"a wave bump the road cannot place",
         "RoadRingObjects",
         {{RingObjects, wave, "Param = 60 0 60 0 -1.75 100 0 0 0.04 3.5 4 0 0 0 0"}},
         0,
         {Road + "Wave bump 610 ignored - invalid definition, key 'RL.181.Bump.1'"}},
        {"a barrier of a type of no such number",
         "RoadRingObjects",
         {{RingObjects, "",
           "RL.1.TrafficBarrier.0 = 0 0 100 0 -8 100 0.3 0.8 12 0 4 1 0 0 0 0 0\r\n"}},
         0,
         {Road + "Reading 'RL.1.TrafficBarrier.0' - barrier type '12' is none of 0 .. 7: ignored"}},
        // a link's flag word read by its leading digits gave no flags without a word; words
        // behind a mount's or sign's last field were dropped; a marker type's comment made it a
        // type of no such name
        {"a link's flag word with a fraction",
         "RoadRingObjects",
         {{RingObjects, "Link.1.RST = Countryroad", "Link.1.RST = Countryroad\r\nLink.1.Flags = 1.5"}},
         1,
         {Road + "Reading link 'Link.1' failed - '1.5' is no whole number (key 'Link.1.Flags')"}},
        {"words behind a mount's last field",
         "RoadRingObjects",
         {{RingObjects, "RL.61.Mount.0 = 5 0 -9 100 1 1 0 0 0 0.2 0", "RL.61.Mount.0 = 5 0 -9 100 1 1 0 0 0 0.2 0 tall"}},
         0,
         {Road + "Words 'tall' behind the last field are ignored, key 'RL.61.Mount.0'"}},
        {"words behind a sign's last field",
         "RoadRingObjects",
         {{RingObjects, sign, sign + " lit"}},
         0,
         {Road + "Words 'lit' behind the last field are ignored, key 'RL.61.Mount.0.0'"}},
        {"a marker type with a comment",
         "RoadRingObjects",
         {{RingObjects, "RL.61.Marker.0.Type = DrvSpeed", "RL.61.Marker.0.Type = DrvSpeed # slow down"}},
         0,
         {}},
        {"a latitude beyond 90 deg",
         "RoadRingObjects",
         {{RingObjects, "GCSProjection.RefPoint.LLE = 49 8.4 110",
           "GCSProjection.RefPoint.LLE = 95 8.4 110"}},
         0,
         {Road + "Reading 'GCSProjection.RefPoint.LLE' - latitude 95 deg beyond +-90 deg, the road "
                 "has no geographic coordinates: ignored"}},
        {"as it is", "RoadRingObjects", {}, 0, {}},
    };
    runWorld(cases);
}

// The OpenCRG file of a surface patch of the road: a file that disagrees with itself is refused
// with what disagrees, and the road file's key that names it.
TEST_F(BadInputWorldTest, OpenCRGFileThatDisagreesWithItself)
{
    // The empty list of edits comes first so that the file read next is the example's own, without
    // damage. Two rows build their damaged file from this text, so it has to be read before the
    // table is set up.
    edited({});
    const std::string crg = slurpFile(path(Crg));
    // Replacing this line by itself and one for an eighth section declares 8 channels while the
    // data stay as they were. The line must match to the character, its padding and newline
    // included.
    const std::string seventh =
        "D:long section 7,m                                     ! v =  1.50 m (left)\n";
    // The road's own message, which follows from the reader's failure and names the key through
    // which the file was asked for. Each refused row expects it beside the reader's text, so that
    // both the cause and the place to correct are reported.
    const std::string patch = Road +
                              "Adding OpenCRG bump 'CRG/RingObjects_Patch.crg' - failed (key "
                              "'RL.181.Bump.2.File')";
    // The numbers can be followed by hand: an end of 22 from 0 by 1 asks for 23 records, an end of
    // 40 for 41, and 23 x 7 values make the 161 that are missing. The text for the cut file stops
    // before the number of records left, which depends on where the cut at size * 8 / 10 falls.
    // The last row makes no edit: the example's grid itself has 3 missing values. The undamaged
    // road must run without warnings in the test above, so this note cannot stand on a line
    // starting with WARNING.
    const std::vector<tCase> cases = {
        {"cut at 80 %",
         "RoadRingObjects",
         {{Crg, "", crg.substr(0, crg.size() * 8 / 10), true}},
         1,
         {Road + "Reading OpenCRG 'CRG/RingObjects_Patch.crg' failed",
          "REFERENCE_LINE_END_U = 22 asks for 23 records (from 0 by 1), the data section holds",
          patch}},
        {"an end beyond the records",
         "RoadRingObjects",
         {{Crg, "REFERENCE_LINE_END_U     = 22.0", "REFERENCE_LINE_END_U     = 40.0"}},
         1,
         {"REFERENCE_LINE_END_U = 40 asks for 41 records (from 0 by 1), the data section holds 23",
          patch}},
        {"a channel count beyond the columns",
         "RoadRingObjects",
         {{Crg, seventh, seventh + "D:long section 8,m\n"}},
         1,
         {"Reading data - line 42, values beyond the record of 8 channels that $KD_Definition "
          "declares",
          patch}},
        {"a format word of no such letters",
         "RoadRingObjects",
         {{Crg, "#:LRFI", "#:LRFX"}},
         1,
         {"unknown format 'LRFX': the letters are L or K, R or D, F or B, and I", patch}},
        {"every value of the grid missing",
         "RoadRingObjects",
         {{Crg, "", allMissing(crg), true}},
         1,
         {Road + "Reading OpenCRG 'CRG/RingObjects_Patch.crg' failed",
          "no value in the grid: all 161 of its 23 x 7 values are missing, " + file(Crg), patch}},
        {"some values missing",
         "RoadRingObjects",
         {},
         0,
         {"Handling of missing grid data - replaced 3 NAN in OpenCRG grid data, " + file(Crg)}},
    };
    runWorld(cases);
}

// A 3D asset named by a road geometry object whose asset-info file is not there: the start
// fails naming the object's key and the road file.
TEST_F(BadInputWorldTest, RoadAssetByKeyAndFile)
{
    // Only the file name in the object's line changes, so the object stays valid apart from its
    // asset. Two texts are expected: the first says which asset was not found, the second leads
    // back to the object's key and the road file. The row without edits shows that the same test
    // run starts when the name is right.
    const std::vector<tCase> cases = {
        {"an asset-info file that is not there",
         "RoadRingAssets",
         {{"Road/RingAssets", "1 1 1 0 Objects/BarrierBeacon.assetinfo", "1 1 1 0 Objects/NoSuch.assetinfo"}},
         1,
         {"AssetInfo 'Objects/NoSuch.assetinfo' not found!",
          "Environment AssetInfo: failed to initialize the asset infofile handle of geometry "
          "object 532 ('Objects/NoSuch.assetinfo', key 'RL.1.GeoObject.0', road file "
          "'Data/Road/RingAssets')"}},
        {"as it is", "RoadRingAssets", {}, 0, {}},
    };
    runWorld(cases);
}

// The traffic objects of a test run and their templates.
TEST_F(BadInputWorldTest, TrafficObjectsByKeyAndValue)
{
    // The end of most messages below. Keys of the test run name this file, while the row that
    // damages the template's width expects the template's file instead, since the value stands
    // there.
    const std::string run = file(TrafficRing);
    // An anchor for adding keys: the rows replace this line by itself, a newline and a further
    // key, so object 0 keeps its template and gets one more setting from the test run.
    const std::string car = "Traffic.0.Template.FName = Car";
    // Traffic.N is 4 with objects 0 .. 3, so a count of 2^31 - 1, which still fits a 32-bit int,
    // is refused at object 4, the first one not defined. In the routing rows 0x19, 0707 and 0xCD
    // are 25, 455 and 205, hence no warning, and the words to be reported end before the '#'. The
    // list of 21 ids is the three ids seven times: cut to ten it still holds 25 in fourth place,
    // behind 205, which gives the second text.
    const std::vector<tCase> cases = {
        {"an object kind of no such name",
         "TrafficRing",
         {{TrafficRing, car, car + "\nTraffic.0.Template.ObjectKind = Movabel"}},
         0,
         {"ObjectKind 'Movabel' is none of Movable, StatWithName, Static: a static object, key "
          "'Traffic.0.Template.ObjectKind', " +
          run}},
        {"a motion kind of no such name",
         "TrafficRing",
         {{TrafficRing, car, car + "\nTraffic.0.Template.Motion.Kind = 4Wheels"}},
         0,
         {"Traffic object 0: Motion.Kind '4Wheels' is none of Course, 4Wheel, 2Wheel, Pedestrian, "
          "Ball, SemiTrailer: Course, key 'Traffic.0.Template.Motion.Kind', " +
          run}},
        {"a class of no such name",
         "TrafficRing",
         {{TrafficRing, car, car + "\nTraffic.0.Template.ObjectClass = Kar"}},
         0,
         {"Traffic object 0: Invalid Object-Class 'Kar': class Unknown, key "
          "'Traffic.0.Template.ObjectClass', " +
          run}},
        {"an update rate below 0",
         "TrafficRing",
         {{TrafficRing, "Traffic.0.UpdRate = 1000", "Traffic.0.UpdRate = -10"}},
         0,
         {"Traffic object 0: update rate -10 Hz below 0: adaptive under-sampling from 200 Hz, key "
          "'Traffic.0.UpdRate', " +
          run + " (said for the first such object)"}},
        {"a negative mass",
         "TrafficRing",
         {{TrafficRing, car, car + "\nTraffic.0.Template.Motion.mass = -1400"}},
         1,
         {"Traffic object 0: Value '-1400' is not above 0 kg, key "
          "'Traffic.0.Template.Motion.mass', " +
          run}},
        {"a template's negative width",
         "TrafficRing",
         {{"Traffic/Template/Car", "Basics.Dimension = 4.5 1.8 1.45",
           "Basics.Dimension = 4.5 -1.8 1.45"}},
         1,
         {"Traffic object 0: Dimension values must be positive: '4.5 -1.8 1.45', key "
          "'Basics.Dimension', " +
          file("Traffic/Template/Car")}},
        {"a count below 0",
         "TrafficRing",
         {{TrafficRing, "Traffic.N = 4", "Traffic.N = -1"}},
         1,
         {"Value '-1' is below 0, key 'Traffic.N', " + run}},
        {"a count of 2^31 - 1",
         "TrafficRing",
         {{TrafficRing, "Traffic.N = 4", "Traffic.N = 2147483647"}},
         1,
         {"Value '2147483647' counts more traffic objects than the test run defines: object 4 has "
          "neither 'Traffic.4.Name' nor 'Traffic.4.Template.FName', key 'Traffic.N', " +
          run}},
        {"two objects of one name",
         "TrafficRing",
         {{TrafficRing, "Traffic.1.Name = Van", "Traffic.1.Name = Lead"}},
         1,
         {"Traffic object 1: name 'Lead' is that of traffic object 0, key 'Traffic.1.Name', " +
          run}},
        {"a start speed NaN",
         "TrafficRing",
         {{TrafficRing, "Traffic.0.Man.Start.Velocity = 40", "Traffic.0.Man.Start.Velocity = nan"}},
         1,
         {"Traffic object 0: Value 'nan' is no number, key 'Traffic.0.Man.Start.Velocity', " +
          run}},
        {"a lane offset NaN",
         "TrafficRing",
         {{TrafficRing, "LaneOffset -3.375 sinusoidal", "LaneOffset nan sinusoidal"}},
         1,
         {"Traffic object 0, maneuver 0, lateral step 1: 'LaneOffset nan sinusoidal' holds a "
          "number "
          "that is not finite ('nan'), key 'Traffic.0.Man.0.LatStep.1.Dyn', " +
          run}},
        {"a step limit NaN",
         "TrafficRing",
         {{TrafficRing, "Traffic.0.Man.0.LongStep.0.Limit = t 100",
           "Traffic.0.Man.0.LongStep.0.Limit = t nan"}},
         1,
         {"Traffic object 0, maneuver 0, longitudinal step 0: 't nan' holds a number that is not "
          "finite ('nan'), key 'Traffic.0.Man.0.LongStep.0.Limit', " +
          run}},
        {"a start beyond the route's end",
         "TrafficRing",
         {{TrafficRing, "Traffic.0.StartPos = 60 0", "Traffic.0.StartPos = 6000 0"}},
         1,
         {"Traffic object 0: Start road position is outside of route/path length, key "
          "'Traffic.0.StartPos' (6000 0), " +
          run}},
        {"a trailer that is none",
         "TrafficRing",
         {{TrafficRing, car, car + "\nTraffic.0.TrailerName = Van"}},
         1,
         {"Traffic object 0: Invalid trailer object 'Van' (no traffic object of class Trailer), "
          "key "
          "'Traffic.0.TrailerName', " +
          run}},
        // routing ids as the key readers read whole numbers: a fraction ran on path 455 without
        // a word, the same paths in hexadecimal and octal are taken as they are in decimal,
        // words behind the ids are warned of (the ego's refused its route)
        {"a path id with a fraction",
         "TrafficRing",
         {{TrafficRing, "Traffic.2.Routing.ObjId = 25 455 205", "Traffic.2.Routing.ObjId = 25 455.7 205"}},
         1,
         {"Traffic object 2: '25 455.7 205' holds '455.7', which is no whole number" +
          at("Traffic.2.Routing.ObjId", TrafficRing)}},
        {"path ids in hexadecimal and octal",
         "TrafficRing",
         {{TrafficRing, "Traffic.2.Routing.ObjId = 25 455 205", "Traffic.2.Routing.ObjId = 0x19 0707 0xCD"}},
         0,
         {}},
        {"words behind the path ids",
         "TrafficRing",
         {{TrafficRing, "Traffic.2.Routing.ObjId = 25 455 205",
           "Traffic.2.Routing.ObjId = 25 455 205 along the ring # the bridge"}},
         0,
         {"Traffic object 2: Words 'along the ring' behind the last field are ignored" +
          at("Traffic.2.Routing.ObjId", TrafficRing)}},
        // (a list of more than 20 ids gave no paths without a word; its first ten go on to the
        // fourth, which does not follow the third)
        {"twenty-one path ids",
         "TrafficRing",
         {{TrafficRing, "Traffic.2.Routing.ObjId = 25 455 205",
           "Traffic.2.Routing.ObjId = 25 455 205 25 455 205 25 455 205 25 455 205 25 455 205 25 455 205 25 455 205"}},
         1,
         {"Traffic object 2: Maximum number of dynamic paths exceeded. Value is limited to 10 paths." +
              at("Traffic.2.Routing.ObjId", TrafficRing),
          "Traffic object 2: Invalid subsequent dynamic path object Id 25"}},
        {"words behind the ego's route id",
         "TrafficRing",
         {{TrafficRing, "Vehicle.Routing.ObjId = 523", "Vehicle.Routing.ObjId = 523 the ring"}},
         0,
         {"Vehicle StartPos: Words 'the ring' behind the last field are ignored" +
          at("Vehicle.Routing.ObjId", TrafficRing)}},
        {"as it is", "TrafficRing", {}, 0, {}},
    };
    // The rows with nan all expect exit 1, so the value is stopped at the start and cannot reach
    // the results. The search for values that are not finite judges the rows that go on, such as
    // the update rate of -10 Hz or the unknown motion kind.
    runWorld(cases);
}

// The traffic lights of a road's controllers and the recording an object replays.
TEST_F(BadInputWorldTest, TrafficLightsAndRecordingByKeyOrLine)
{
    // The example writes the state around 18 s, long after these runs end at 0.2 s. The row
    // therefore replaces the expression by one that acts between 0.0995 and 0.1005 s, a window of
    // 1 ms around 0.1 s, and writes 7 where the phases are 0 .. 4. Outside the window the
    // expression gives the state back unchanged.
    const std::string cmd = "TrfLight.RingLights.State = Time > 17.9995 && Time < 18.0005 ? 3 : "
                            "TrfLight.RingLights.State";
    const std::vector<tCase> cases = {
        {"a start condition that does not compile",
         "TrafficLights",
         {{"Road/RingLights", "\"Time >= 2\"", "\"Time >= (\""}},
         1,
         {"Traffic Light 0 start condition", "Traffic light controller 'RingLights': start "
                                             "condition 'Time >= (' does not compile, key "
                                             "'Control.TrfLight.0', road file 'RingLights'"}},
        {"a state written beyond its phases",
         "TrafficLights",
         {{TrafficLights, cmd,
           "TrfLight.RingLights.State = Time > 0.0995 && Time < 0.1005 ? 7 : "
           "TrfLight.RingLights.State"}},
         0,
         {"Traffic Light 'RingLights': State 7 written to 'TrfLight.RingLights.State' is none of "
          "the "
          "phases 0 .. 4: phase 0 kept"}},
        {"a recording whose time repeats",
         "TrafficLights",
         {{Recording, "0.1 10.083751 81.004188 -1.75", "0.0 10.083751 81.004188 -1.75"}},
         0,
         {"Traffic IFF: time 0 s repeats in lines 3 and 4, column 'Time' (key "
          "'Traffic.IFF.Time.Name'), file '",
          "RingReplay.dat': the channels jump to the later row's values there"}},
        {"a recording whose position is NaN",
         "TrafficLights",
         {{Recording, "0.2 10.167356 82.016745 -1.75", "0.2 10.167356 nan -1.75"}},
         1,
         {"Traffic IFF: value 'nan' in line 5, column 'sRoad' of file '",
          "RingReplay.dat' is no finite number"}},
        {"as it is", "TrafficLights", {}, 0, {}},
    };
    runWorld(cases);
}

// The autonomous drivers of the auto steps and their driver files.
TEST_F(BadInputWorldTest, AutonomousTrafficByKeyAndValue)
{
    // Two endings, as the settings come from two places: the Long.* keys stand in the driver file,
    // the Traffic.* keys in the test run. A message has to name the file that really holds the
    // key.
    const std::string run = file(TrafficAuto), gen = file(Generic);
    // The HDM model wants seven numbers of 0 .. 1, and the row leaves three. The text has to
    // repeat the file's digits exactly, 0.6666666666666667 included, to be found.
    const std::string param =
        "Traffic.2.AutoDriver.Long.HDM.Param = 0.5 0.5 0.5 0.5 0.6666666666666667 0.5 0.5";
    // The limits differ in their border, and the texts say so: TimeGap and DistPreview must not be
    // below 0, so their rows use negative values, while DecMax and AccMax must be above 0, so
    // DecMax is tried with 0 itself. A nan is told in two ways: a key with a single value 'is no
    // number', and a step's line 'holds a number that is not finite', quoted whole. All damaged
    // rows expect exit 1, so only the last one gets as far as stored results.
    const std::vector<tCase> cases = {
        {"a following model of no such kind",
         "TrafficAuto",
         {{Generic, "Long.Kind = Generic", "Long.Kind = Gneric"}},
         1,
         {"Long: Unknown kind 'Gneric', version 0, key 'Long.Kind', " + gen}},
        {"a negative time gap",
         "TrafficAuto",
         {{Generic, "Long.Gen.TimeGap = 1.5", "Long.Gen.TimeGap = -1.5"}},
         1,
         {"Traffic follow 'Generic' object 1: parameter 'TimeGap' must not be below 0: -1.5, key "
          "'Long.Gen.TimeGap', " +
          gen}},
        {"a time gap NaN",
         "TrafficAuto",
         {{Generic, "Long.Gen.TimeGap = 1.5", "Long.Gen.TimeGap = nan"}},
         1,
         {"Value 'nan' is no number, key 'Long.Gen.TimeGap', " + gen}},
        {"a deceleration limit of 0",
         "TrafficAuto",
         {{Generic, "Long.Gen.DecMax = 8", "Long.Gen.DecMax = 0"}},
         1,
         {"Traffic follow 'Generic' object 1: parameter 'DecMax' must be positive and non zero: 0, "
          "key 'Long.Gen.DecMax', " +
          gen}},
        {"a negative acceleration limit",
         "TrafficAuto",
         {{Generic, "Long.Gen.AccMax = 2.5", "Long.Gen.AccMax = -2.5"}},
         1,
         {"Traffic follow 'Generic' object 1: parameter 'AccMax' must be positive and non zero: "
          "-2.5, "
          "key 'Long.Gen.AccMax', " +
          gen}},
        {"a negative preview distance",
         "TrafficAuto",
         {{Generic, "Long.Gen.DistPreview = 150", "Long.Gen.DistPreview = -150"}},
         1,
         {"Traffic follow 'Generic' object 1: parameter 'DistPreview' must not be below 0: -150, "
          "key "
          "'Long.Gen.DistPreview', " +
          gen}},
        {"an HDM parameter list of three",
         "TrafficAuto",
         {{TrafficAuto, param, "Traffic.2.AutoDriver.Long.HDM.Param = 0.5 0.5 0.5"}},
         1,
         {"Traffic follow 'HDM' object 2: Wrong number of values for object parameters (7 finite "
          "numbers of 0 .. 1): '0.5 0.5 0.5', key 'Traffic.2.AutoDriver.Long.HDM.Param', " +
          run}},
        {"an auto speed below 0",
         "TrafficAuto",
         {{TrafficAuto, "Traffic.1.Man.0.LongStep.0.Dyn = auto 57.6",
           "Traffic.1.Man.0.LongStep.0.Dyn = auto -5"}},
         1,
         {"Traffic object 1, maneuver 0, longitudinal step 0: desired speed -5 of 'auto' is below "
          "0, "
          "key 'Traffic.1.Man.0.LongStep.0.Dyn', " +
          run}},
        {"an auto speed NaN",
         "TrafficAuto",
         {{TrafficAuto, "Traffic.1.Man.0.LongStep.0.Dyn = auto 57.6",
           "Traffic.1.Man.0.LongStep.0.Dyn = auto nan"}},
         1,
         {"Traffic object 1, maneuver 0, longitudinal step 0: 'auto nan' holds a number that is "
          "not "
          "finite ('nan'), key 'Traffic.1.Man.0.LongStep.0.Dyn', " +
          run}},
        {"as it is", "TrafficAuto", {}, 0, {}},
    };
    runWorld(cases);
}

} // namespace
