// The maneuver list of a traffic object read from the test run: maneuvers registered with the
// object's maneuver control, longitudinal and lateral steps with their limits, conditions,
// commands and kind data, the rules of combined steps, the update rate and the route-position
// gains. Test-run start thread (or the generator's creation); allocates only while reading.
#include "traffic/TrafficMan.h"
#include "traffic/TrafficIFF.h"
#include "traffic/TrafficRead_Internal.h"
#include "traffic/Traffic_AutoWalk.h"

#include "core/expr/UDF.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/manctrl/ManCtrl.h"
#include "driver/manctrl/ManText.h"
#include "driver/maneuver/ManFollowTraj.h"
#include "driver/maneuver/ManUtils.h"
#include "vehicle/records/DriverRecords.h"
#include "driver/startpos/StartPosition_Traffic.h"
#include "road/network/RoadRoute.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// Marks the start velocity of a Teleport step as not given. It is compared before the speed factor
// is applied: scaled by 1/3.6 it would turn into -27777.5 and no longer be recognised.
constexpr double NotSet = -99999.0;
constexpr double TwoPi = 6.283185307179586;

// Control cycles per second, rounded because 1 / DeltaT need not come out whole in floating point:
// a DeltaT of 0.001 gives 1000. Without a step size the fallback 1000 fits the 0.001 of timeStep,
// so that rates and step times derived from the two agree.
int cycleFrequency(void)
{
    return SimCore.DeltaT > 0 ? static_cast<int>(std::lround(1.0 / SimCore.DeltaT)) : 1000;
}

// Length of one cycle in seconds. The step readers raise a time limit of (nearly) zero to this
// value, so that a step meant to act at once still covers one cycle.
double timeStep(void)
{
    return SimCore.DeltaT > 0 ? SimCore.DeltaT : 0.001;
}

// Compiles a condition text (nothing for an empty text); 0 or -1.
int compileCond(tUDF **out, const char *text, const tTrfText &name)
{
    *out = nullptr;
    // A null result means "no condition" to the rest of the reading; TrafficObj_InitialMan, for
    // one, looks for maneuvers whose StartCond is null. So an empty text must not be compiled into
    // an expression.
    if (text == nullptr || *text == '\0') return 0;
    return UDF_Compile(out, text, name.c_str()) < 0 ? -1 : 0;
}

// Compiles a non-empty "Cmds" text; 0 or -1.
int compileCmds(tInfo *inf, const tTrfText &key, tUDF **out, const tTrfText &name)
{
    *out = nullptr;
    const char **lines = iGetTxtOpt(inf, key.c_str()); // the array is ours, its lines the handle's
    bool empty = true;
    // The array ends with a null pointer. A key whose lines are all empty counts as no commands,
    // and *out stays null.
    for (const char **l = lines; l != nullptr && *l != nullptr; l++)
        if (**l != '\0') empty = false;
    // The compiler still reads the lines, so its result is stored before the array is released.
    // The free below then serves success, failure and the empty case alike.
    const int rc = empty ? 0 : UDF_CompileCmds(out, lines, name.c_str()) < 0 ? -1 : 0;
    std::free(lines);
    return rc;
}

// The words of a step text ("VelTransition 60 rate 2"), parted by blanks. A number field is read
// as the parameter readers read a value (iTextNumber, iTextWhole): "60x" is no number, and is
// not taken as its leading digits.
struct tStepWords {
    // Word 0 is the motion or limit word, its fields count from 1. The words are copies, so they
    // stay valid whatever becomes of the text they were split from.
    std::vector<std::string> w;
    explicit tStepWords(const char *text) : w(ManText_Words(text)) {}
    size_t size() const { return w.size(); }
    // An index behind the last word gives "", so callers can compare an optional word or pass it
    // on without testing the length first. The pointer is good as long as this object lives.
    const char *at(size_t i) const { return i < w.size() ? w[i].c_str() : ""; }
    // False for a missing word as well, and *v is not touched then: the limit reader relies on
    // this to keep its -1 for a limit without a number.
    bool number(size_t i, double *v) const { return i < w.size() && iTextNumber(w[i].c_str(), v) == 1; }
    bool whole(size_t i, int *v) const
    {
        long x = 0;
        // The range is checked on the long, so the cast to int below cannot lose anything; a
        // number beyond an int fails like a text that is none.
        if (i >= w.size() || iTextWhole(w[i].c_str(), INT_MIN, INT_MAX, &x) != 1) return false;
        *v = static_cast<int>(x);
        return true;
    }
    // Whether the text is word followed by lo .. hi fields of which the first nNum are numbers.
    bool form(const char *word, size_t lo, size_t hi, size_t nNum) const
    {
        double v;
        // The size counts the word itself, hence the + 1: form("LaneOffset", 2, 3, 1) takes three
        // or four words.
        if (w.empty() || w[0] != word || w.size() < lo + 1 || w.size() > hi + 1) return false;
        // Stopping at the end of the words leaves optional fields optional. form("y", 1, 2, 2)
        // takes "y 1.5" and "y 1.5 0.2" but refuses "y 1.5 fast". The values are dropped here; the
        // caller reads those it needs again.
        for (size_t i = 1; i <= nNum && i < w.size(); i++)
            if (!number(i, &v)) return false;
        return true;
    }
};

// The first word of text ("" when none).
std::string firstWord(const char *text)
{
    // The word list is a temporary, but the returned string is built from it before it goes, so no
    // pointer into it gets out.
    return tStepWords(text).at(0);
}

// "Sup" of a step: 33 off, 34 sinus; -1 for an unknown text.
int readSup(const char *text, int *kind, double sin[TrfSin_n])
{
    double amp = 0, period = 0;
    *kind = TrfSup_Off;
    const tStepWords s(text);
    // An empty text and "off" both leave the motion off, with the values in sin as they were.
    if (s.size() == 0 || (s.size() == 1 && firstWord(text) == "off")) return 0;
    // A refused text returns -1 with *kind already set to off, so no half-read sinus remains in
    // the step.
    if (!s.form("sinus", 2, 2, 2) || !s.number(1, &amp) || !s.number(2, &period)) return -1;
    *kind = TrfSup_Sinus;
    sin[TrfSin_Amp] = amp;
    sin[TrfSin_Period] = period;
    // "sinus 0.2 4" stores amplitude 0.2, period 4 and omega 2 pi / 4 = 1.571. A period of 0 gives
    // omega 0 instead of a division by zero.
    sin[TrfSin_Omega] = period != 0 ? TwoPi / period : 0.0;
    return 0;
}

// Messages of the position reading, logged while the reader is verbose.
int PosVerbose = 0;
// The three message functions are handed to StartPos_GetPosition_Params as callbacks that get the
// text alone. The reader's verbose flag therefore reaches them through PosVerbose, which the
// Teleport branch sets just before that call and clears right after it.
int posErr(const char *text)
{
    if (PosVerbose) LogErrStr(EC_Init, text);
    return 0;
}
int posWarn(const char *text)
{
    if (PosVerbose) LogWarnStr(EC_Init, text);
    return 0;
}
int posInfo(const char *text)
{
    if (PosVerbose) Log("%s", text);
    return 0;
}

bool isPedestrian(int motionKind)
{
    return motionKind == TrfMotion_Pedestrian;
}
// Whether the object's file input names a column for a role ("Traffic.<n>.IFF.<role>.Name").
bool iffHasChannel(tInfo *inf, int index, const char *role)
{
    // A key that is there but empty counts as no column, so the step that needs the role is
    // refused while reading.
    const char *v = iGetStrOpt(inf, traffic_Fmt("Traffic.%d.IFF.%s.Name", index, role).c_str(), "");
    return v != nullptr && *v != '\0';
}

// The replay settings of an IFF step: offset, time base, PT2 flag and the PT2 time constants
// under "<pre><word>.PT2_t1" / "PT2_t2".
template <class T>
void iffStep(T &f, tInfo *inf, const std::string &pre, const char *word, double offset, int base,
             int pt2)
{
    // A template because the longitudinal and the lateral replay records are separate types with
    // the same member names. The PT2 keys carry the motion word, as in
    // "Traffic.3.Man.0.LongStep.1.vIFF.PT2_t1".
    f.tOffset = offset;
    f.TimeBase = base;
    f.PT2 = pt2;
    // Both time constants are read whatever the PT2 flag says, so the record holds defined values
    // in either case.
    f.T1 = iGetDblOpt(inf, (pre + word + ".PT2_t1").c_str(), 7.5e-4);
    f.T2 = iGetDblOpt(inf, (pre + word + ".PT2_t2").c_str(), 0.09375);
}

// The motion kinds for which this reader knows a rear axle point. The answer decides whether
// "RearAxle" is accepted, which default road evaluation a trajectory step gets and whether the
// rear offset is passed to the trajectory.
bool isSingleTrack(int motionKind)
{
    return motionKind == TrfMotion_4Wheel || motionKind == TrfMotion_2Wheel;
}

// Road-evaluation point of replayed road coordinates ("Traffic.<n>.IFF.InputPntST"): the centre
// of mass, or the rear axle of a single-track model. 0, or -1 (logged).
int iffRoadEval(tInfo *inf, int index, int motionKind, const char *name, int verbose, int *out)
{
    const char *v = iGetStrOpt(inf, traffic_Fmt("Traffic.%d.IFF.InputPntST", index).c_str(), "CoM");
    *out = TrfRoadEval_PathCoM;
    // Any text other than "RearAxle" reads as the centre of mass, which *out already holds at this
    // point.
    if (v == nullptr || std::strcmp(v, "RearAxle") != 0) return 0;
    if (!isSingleTrack(motionKind))
        return traffic_Fail(verbose, "%s: input of rear axle position only supported for singletrack model",
                            name);
    *out = TrfRoadEval_PathRearAxle;
    return 0;
}

// Releases what a step may own whatever its kind: the step arrays are made value-initialised, so
// members that the step's motion did not fill are null. The final reset clears the pointers, so
// the step no longer refers to freed objects.
void freeStep(tTrafficManStep &s)
{
    UDF_Free(s.EndCond);
    UDF_Free(s.Cmds);
    ManUtils_RelativeContTargetSpeed_Delete(s.Long.RelCont);
    ManUtils_Tracking_Delete(s.Long.Tracking);
    ManUtils_Tracking_Delete(s.Lat.Tracking);
    Man_FollowTraj_Delete(s.Lat.FollowTraj);
    delete s.Long.Target;
    delete s.Lat.Teleport;
    delete s.Lat.FolTrajTeleport;
    p_Traffic_AutoWalk_Delete(s.AutoWalk, nullptr);
    s = {};
}

// The motion kind of the object as its template and test run give it.
int readMotionKind(tInfo *inf, tInfo *tmpl, int index)
{
    // The keys of the test run under "Traffic.<n>.Template." come before the template's own.
    // Without either the kind is "Course".
    const tTrfText pre = traffic_Fmt("Traffic.%d.Template.", index);
    const char *t = traffic_TmplStr(inf, tmpl, pre.c_str(), "Motion.Kind", "Course");
    int kind = TrfMotion_Course;
    trafficObj_GetMotionKindByStr(&kind, t);
    return kind;
}

// A step text the reader refuses (-1), with the message of fmt and ap and, when what is given,
// the text and what is wrong with it after it, "<message>: '<text>' <what>" (what "": the text
// alone): named by its key and file when the keys are the user's (counted as iValueError
// counts); an object the traffic generator made has its keys in a set of the program's that no
// file of the user's holds, so its refusal names the text it was given, as its start's does.
int refuseStep(tInfo *inf, const tTrfText &key, bool generated, const char *text, const char *what,
               const char *fmt, va_list ap) __attribute__((format(printf, 6, 0)));
int refuseStep(tInfo *inf, const tTrfText &key, bool generated, const char *text, const char *what,
               const char *fmt, va_list ap)
{
    char msg[512];
    // vsnprintf returns the length the whole text would have had, or a negative value on an error;
    // the latter is taken as an empty message.
    const int n = std::max(std::vsnprintf(msg, sizeof msg, fmt, ap), 0);
    // With the message already cut off (n of 512 or more) nothing is appended. The test also keeps
    // the unsigned difference below from wrapping round.
    if (what != nullptr && static_cast<size_t>(n) < sizeof msg)
        std::snprintf(msg + n, sizeof msg - static_cast<size_t>(n), ": '%s'%s%s", text,
                      *what != '\0' ? " " : "", what);
    // The finished message goes through "%s": it can contain text of the user with percent signs,
    // which must not be read as a format again.
    if (!generated) return iValueError(inf, key.c_str(), "%s", msg);
    LogErrF(EC_Init, "%s, generated step (%s)", msg, text);
    return -1;
}

// A step text the reader refuses with the message alone. -1.
int refuseStepText(tInfo *inf, const tTrfText &key, bool generated, const char *text,
                   const char *fmt, ...) __attribute__((format(printf, 5, 6)));
// Passes no "what", because the formats used with it already quote the text. Unlike stepFail it
// does not look at the verbose flag: numbers that are not finite and a negative "auto" speed are
// reported in a quiet reading too.
int refuseStepText(tInfo *inf, const tTrfText &key, bool generated, const char *text,
                   const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const int rc = refuseStep(inf, key, generated, text, nullptr, fmt, ap);
    va_end(ap);
    return rc;
}

// A refusal of a step text, logged while the reader is verbose: the text given and what is
// wrong with it after the message, "<message>: '<text>' <what>". -1.
int stepFail(int verbose, tInfo *inf, const tTrfText &key, bool generated, const char *text,
             const char *what, const char *fmt, ...) __attribute__((format(printf, 7, 8)));
int stepFail(int verbose, tInfo *inf, const tTrfText &key, bool generated, const char *text,
             const char *what, const char *fmt, ...)
{
    // A quiet reading still fails, but is neither logged nor counted as a value error.
    if (!verbose) return -1;
    va_list ap;
    va_start(ap, fmt);
    // A null "what" becomes "", which keeps the quoted text in the message; refuseStep drops the
    // text only for a null pointer.
    const int rc = refuseStep(inf, key, generated, text, what != nullptr ? what : "", fmt, ap);
    va_end(ap);
    return rc;
}

// The ids of a step's "Routing.ObjId" as the start's routing reads them (startPos_ReadIds): at
// most cap kept, the count read; -1 after the refusal of a word that is no whole number ("455.7"
// is no path 455). Words behind the ids are warned of by key and file.
int readObjIds(int verbose, tInfo *inf, const tTrfText &key, bool generated, int *ids, int cap,
               const char *name, const char *dir, int k, int m)
{
    std::string bad, behind;
    // A negative result tells the cause apart: -1 for a word that is no whole number, any other
    // for one beyond an int. The word itself comes back in bad and is quoted in the refusal.
    const int n = startPos_ReadIds(inf, key.c_str(), ids, cap, &bad, &behind);
    if (n < 0) {
        const std::string what = "holds '" + bad + "', which is " +
                                 (n == -1 ? "no whole number" : "beyond an int");
        return stepFail(verbose, inf, key, generated, iValueText(inf, key.c_str()), what.c_str(),
                        "%s: Invalid object id in %s step %d in maneuver %d", name, dir, k, m);
    }
    // the generator writes its ids alone
    if (verbose && !generated && !behind.empty()) iExtraWordsWarn(inf, key.c_str(), behind.c_str());
    return n;
}

// A step's Limit or Dyn text that holds a number that is not finite ("nan", "inf"): it would pass
// every comparison of the step unseen. Refused by the key with the text; true when it holds none.
bool finiteText(tInfo *inf, const tTrfText &key, bool generated, const char *name, int m,
                const char *dir, int k, const char *text)
{
    // Splits and reads the text in the same way as the step readers, so whatever they would take
    // as a number is examined here. Words that are no numbers, such as the motion word, pass.
    const tStepWords s(text);
    for (size_t i = 0; i < s.size(); i++) {
        double x = 0;
        // A NaN makes each comparison such as v < 0 false, so "t nan" would otherwise be stored as
        // a limit that no elapsed time can reach.
        if (s.number(i, &x) && !std::isfinite(x)) {
            refuseStepText(
                inf, key, generated, text,
                "%s, maneuver %d, %s step %d: '%s' holds a number that is not finite ('%s')", name,
                m, dir, k, text, s.at(i));
            return false;
        }
    }
    return true;
}

// A transition's rate is taken by its size: the sign follows the way to the target. One that
// cannot reach the target as written (below 0, or 0) is warned about by key with what is used.
void rateWarn(tInfo *inf, const tTrfText &key, int verbose, const char *name, const char *dir,
              int k, int m, double rate, const char *unit)
{
    // Warns and changes nothing: the rate stays in the step with the sign it was read with. For -2
    // the message says that the size 2 is used.
    if (!verbose || rate > 0) return;
    if (rate == 0)
        iValueWarn(inf, key.c_str(),
                   "%s: %s step %d in maneuver %d: rate 0 %s does not lead to the target",
                   name, dir, k, m, unit);
    else
        iValueWarn(inf, key.c_str(),
                   "%s: %s step %d in maneuver %d: rate %g %s below 0: its size %g %s is used, "
                   "towards the target",
                   name, dir, k, m, rate, unit, -rate, unit);
}

// What a Dyn text of a step lacks that no kind takes: the form of its first word when that names
// a kind, so that the message says what the step wants.
struct tStepForm {
    const char *word, *form;
};
// These forms serve the refusal messages alone; the reading itself is the chain of branches in
// TrafficObj_GetManStepLong, so a new motion word belongs in both. AutoWalk has no entry because
// its branch asks for the first word alone, so such a text does not reach the message.
const tStepForm LongForms[] = {
    {"s_abs_IFF", "s_abs_IFF <time offset> <time base 0|1> <PT2 0|1>"},
    {"FollowTraj", "FollowTraj"},
    {"vIFF", "vIFF <time offset> <time base 0|1> <PT2 0|1>"},
    {"VelTransition", "VelTransition <target> <transition> [<rate>]"},
    {"Tracking", "Tracking <value> <entity> <whole number>"},
    {"a", "a <acceleration>"},
    {"s", "s <distance> [<end velocity>]"},
    {"s_abs", "s_abs <road coordinate> [<end velocity>]"},
    {"auto", "auto <desired speed>"},
    {"s_abs_User", "s_abs_User"},
    {"vUser", "vUser"},
    {"aUser", "aUser"},
    {"FreeMotion", "FreeMotion"},
    {"Teleport", "Teleport"},
};
// The counterpart for lateral steps; the texts are matched by the branches of getManStepLat. A
// form changed there has to be changed here too, or the refusal shows the user an outdated
// pattern.
const tStepForm LatForms[] = {
    {"y", "y <target> [<end lateral velocity>]"},
    {"y_abs", "y_abs <target> [<end lateral velocity>]"},
    {"LaneOffset", "LaneOffset <offset> <transition> [<rate>]"},
    {"y_abs_IFF", "y_abs_IFF <time offset> <time base 0|1> <PT2 0|1>"},
    {"LaneChange", "LaneChange <lane> <restriction 0|1> offset|new <offset> <transition> [<rate>]"},
    {"RoutingChange", "RoutingChange"},
    {"auto", "auto"},
    {"FollowPath", "FollowPath <amplitude>"},
    {"y_abs_User", "y_abs_User"},
    {"FollowTraj", "FollowTraj"},
    {"Tracking", "Tracking <value> <whole number>"},
};
// Gives the wanted form when the word itself is known, so a "Tracking" with too few fields is
// answered with its full pattern. A word in no entry gets the text none instead.
template <size_t N>
std::string formOf(const tStepForm (&forms)[N], const std::string &word, const char *none)
{
    for (const tStepForm &f : forms)
        if (word == f.word) return std::string("is not '") + f.form + "'";
    return none;
}
std::string latForms(const std::string &word)
{
    return formOf(LatForms, word, "names no lateral motion");
}

// Lateral step k of maneuver m of object index, its keys under "Traffic.<keys>." of a set the
// program made (keys < 0: the user's, under index). 0 or -1.
int getManStepLat(tInfo *inf, tInfo *tmpl, tTrafficObjPriv *priv, tTrafficMan &man,
                  tTrafficManStep *step, const char *name, int index, double speedFactor,
                  int verbose, int motionKind, int m, int k, int objId, int keys)
{
    tTrafficMotion *mo = priv->Motion;
    // Two numbers go through this reader: ki builds the key names, index is the object's own
    // number for command names and the trajectory. They differ for generated objects, which can
    // share one set of keys.
    const int ki = keys >= 0 ? keys : index;
    const tTrfText pre = traffic_Fmt("Traffic.%d.Man.%d.LatStep.%d.", ki, m, k);
    auto key = [&](const char *s) { return pre + s; };
    auto &L = step->Lat;
    // The longitudinal step of the same number, or null when the maneuver is not combined or has
    // no such step. Longitudinal steps are read first, so it is already filled here, and some
    // branches below write their limit back into it.
    tTrafficManStep *ls = man.CombinedSteps && k < man.nLongSteps ? &man.LongSteps[k] : nullptr;

    step->LatAttrib = iGetIntOpt(inf, key("Attrib").c_str(), 0);
    const char *limit = iGetStrOpt(inf, key("Limit").c_str(), "");
    const char *dyn = iGetStrOpt(inf, key("Dyn").c_str(), "");
    if (!finiteText(inf, key("Limit"), keys >= 0, name, m, "lateral", k, limit) ||
        !finiteText(inf, key("Dyn"), keys >= 0, name, m, "lateral", k, dyn))
        return -1;
    // The limit comes before the motion text because the branches below depend on it: the shape of
    // a "y" step and the one-cycle rule both look at LimitKind.
    if (TrafficObj_GetManStepLimit(inf, step, limit, pre.c_str(), verbose, m, k, name, "lateral") <
        0)
        return -1;
    const tStepWords W(dyn);
    const std::string w = W.at(0);
    const bool timeLimit = step->LimitKind == TrfLimit_t || step->LimitKind == TrfLimit_tAbs;
    const bool generated = keys >= 0;
    // A Dyn text refused: the message, the text and what is wrong with it, by key and file.
    auto dynFail = [&](const char *what, const char *fmt) {
        return stepFail(verbose, inf, key("Dyn"), generated, dyn, what, fmt, name, k, m);
    };

    double d1 = 0, d2 = 0;
    int i1 = 0, i2 = 0;
    auto laneChangeMode = [](const char *mode) {
        return strcasecmp(mode, "offset") == 0 || strcasecmp(mode, "new") == 0;
    };
    // A transition word: "rate" with the rate text, or a shape name. 0 or -1 (logged).
    auto transition = [&](const char *tr, size_t rateAt) {
        // rateAt is the index of the word behind the transition: 3 for "LaneOffset 0.5 rate 0.3",
        // 6 for a LaneChange. With "rate" the Shape is left alone, and RateFlag tells that Rate
        // applies.
        if (std::strcmp(tr, "rate") == 0) {
            L.RateFlag = 1;
            if (!W.number(rateAt, &L.Rate))
                return dynFail("has no number for the rate",
                               "%s: lateral step %d in maneuver %d has invalid rate");
            rateWarn(inf, key("Dyn"), verbose, name, "lateral", k, m, L.Rate, "m/s");
            return 0;
        }
        if (ManUtils_GetDynShape(tr, &L.Shape) < 0)
            return dynFail("names no transition",
                           "%s: Unknown transition in lateral step %d in maneuver %d");
        return 0;
    };
    // The reference entity of a lane offset or lane change. 0 or -1.
    auto reference = [&]() {
        // The key being there is what counts: with it RefFlag is set and the named entity has to
        // be found, so an empty name is looked up as well instead of being taken as no reference.
        if (!iEntryExists(inf, key("Reference").c_str())) return 0;
        L.RefFlag = 1;
        const char *ref = iGetStrOpt(inf, key("Reference").c_str(), "");
        if (ManUtils_GetReferenceEntityIdByName(ref, name, &L.RefId, verbose) < 0) return -1;
        mo->NeedsRoadHandle = 1;
        return 0;
    };
    auto prepareTeleport = [&]() {
        // The step shape is a jump in lateral position, which needs a teleport record. The shape
        // has to be settled before this is called.
        if (L.Shape == TrfShape_Step) init_TeleportForLatStep(mo, &man, m, step, k, name, verbose);
    };

    // An empty Dyn is a valid step without lateral motion; its limit and end condition still
    // apply.
    if (W.size() == 0) {
        step->LatKind = TrfLat_None;
    } else if (W.form("y", 1, 2, 2) || W.form("y_abs", 1, 2, 2)) {
        step->LatKind = w == "y" ? TrfLat_y : TrfLat_yAbs;
        W.number(1, &L.Target);
        // The end velocity is optional: "y 1.5" ends with 0, "y 1.5 0.2" with 0.2.
        L.EndLatVel = W.number(2, &d2) ? d2 : 0.0;
        // With a time limit (t or t_abs) the course is a quintic, with a limit by distance or
        // position a sinusoidal one.
        L.Shape = timeLimit ? TrfShape_Quintic : TrfShape_Sinusoidal;
        // Has to follow the lines above: it tests the shape and the limit kind, and may set the
        // end velocity just stored back to 0.
        trafficObj_GetLatAccMax(step, tmpl, inf, pre.c_str(), name, ki, m, k);
    } else if (W.form("LaneOffset", 2, 3, 1)) {
        step->LatKind = TrfLat_LaneOffset;
        W.number(1, &L.Target);
        if (transition(W.at(2), 3) < 0 || reference() < 0) return -1;
        L.EndLatVel = 0;
        trafficObj_GetLatAccMax(step, tmpl, inf, pre.c_str(), name, ki, m, k);
        prepareTeleport();
    } else if (W.form("y_abs_IFF", 3, 3, 1) && W.whole(2, &i1) && W.whole(3, &i2)) {
        W.number(1, &d1);
        // The fields are the time offset, the time base and the PT2 flag. The target itself comes
        // from the file's "tRoad" column, so a step without that column is refused.
        step->LatKind = TrfLat_yAbsIFF;
        iffStep(step->LatIFF, inf, pre, "y_abs_IFF", d1, i1, i2);
        if (!iffHasChannel(inf, ki, "tRoad"))
            return dynFail("", "%s: no lateral position channel specified for lateral step %d in "
                                "maneuver %d");
    } else if (W.form("LaneChange", 5, 6, 0) && W.whole(2, &i1) && laneChangeMode(W.at(3))) {
        // In "LaneChange L1 0 offset 0.2 rate 0.5" word 1 is the lane, 2 the restriction, 3 the
        // mode, 4 the offset, 5 the transition and 6 its rate. The form check asks for no numbers
        // at the front since a lane such as "L1" is none.
        const char *s1 = W.at(1), *s3 = W.at(4);
        step->LatKind = TrfLat_LaneChange;
        if (transition(W.at(5), 6) < 0) return -1;
        L.NewPath = strcasecmp(W.at(3), "new") == 0;
        // Must run before the lane text is read: RefFlag decides whether that text is a plain
        // number relative to the reference entity or may carry an L or R.
        if (reference() < 0) return -1;
        // A lane text that is no number where one is due names no lane: it fails rather than
        // reading as lane 0.
        auto laneNumber = [&](const char *text, int *out) {
            long v = 0;
            if (iTextWhole(text, INT_MIN, INT_MAX, &v) != 1)
                return dynFail("names no lane", "%s: Unknown lane in lateral step %d in maneuver %d");
            *out = static_cast<int>(v);
            return 0;
        };
        // With a reference entity the text is a signed lane number relative to it, and a form such
        // as "L1" is refused because it is no whole number.
        if (L.RefFlag) {
            L.Relative = 1;
            if (laneNumber(s1, &L.RelLaneNo) < 0) return -1;
        } else if (s1[0] == 'L' || s1[0] == 'R') {
            // "R2" becomes Relative 1, Side 1 and nLanes 2; "L1" becomes Relative 1, Side 0 and
            // nLanes 1.
            L.Relative = 1;
            L.Side = s1[0] == 'R';
            if (laneNumber(s1 + 1, &L.nLanes) < 0) return -1;
        } else {
            // A bare number such as "-3" names the lane itself: Relative 0, LaneId -3.
            L.Relative = 0;
            if (laneNumber(s1, &L.LaneId) < 0) return -1;
        }
        // an offset that is no number is 0; one with a tail ("0.5m") is not taken as its digits
        L.LaneOffset = 0;
        if (iWordNumber(s3, &L.LaneOffset) < 0)
            return dynFail("has an offset that is no number",
                           "%s: Unknown motion in lateral step %d in maneuver %d");
        L.LaneTypeRestrict = i1;
        prepareTeleport();
    } else if (w == "RoutingChange") {
        step->LatKind = TrfLat_RoutingChange;
        // A change of routing in zero time still needs one cycle to be carried out. The
        // longitudinal half of a combined step gets the same limit, so that both halves last
        // equally long.
        if (step->LimitKind == TrfLimit_t && step->LimitValue <= 1e-6) {
            step->LimitValue = timeStep();
            if (ls != nullptr) ls->LimitKind = TrfLimit_t, ls->LimitValue = timeStep();
        }
        if (iEntryExists(inf, key("Offset").c_str())) {
            const char *off = iGetStrOpt(inf, key("Offset").c_str(), "");
            const tStepWords O(off);
            // "Offset" is exactly a shape name and a number; the number becomes the target, the
            // name the shape.
            if (O.size() != 2 || !O.number(1, &L.Target))
                return stepFail(verbose, inf, key("Offset"), generated, off,
                                "is no shape name followed by a number",
                                "%s: Invalid offset parameters in lateral step %d in maneuver %d",
                                name, k, m);
            if (ManUtils_GetDynShape(O.at(0), &L.Shape) < 0)
                return stepFail(verbose, inf, key("Offset"), generated, off, "names no transition",
                                "%s: Unknown transition in lateral step %d in maneuver %d", name,
                                k, m);
            prepareTeleport();
        } else {
            // Without an "Offset" key the object keeps the lateral offset it has.
            L.KeepOffset = 1;
            L.Shape = TrfShape_Linear;
        }
        const std::string type = iGetStrOpt(inf, key("Routing.Type").c_str(), "");
        if (type == "Route") {
            L.RoutingKind = TrfRouting_Route;
            // Room for two ids, so that a single id can be told from several: a count of exactly 1
            // is accepted, while none or two leave RouteObjId at -1 and the step is refused below.
            int route[2] = {-1, -1};
            const int nRoute = readObjIds(verbose, inf, key("Routing.ObjId"), generated, route, 2,
                                          name, "lateral", k, m);
            if (nRoute < 0) return -1;
            L.RouteObjId = nRoute == 1 ? route[0] : -1;
            // Without a loaded road no route can be resolved; the id stays -1 and the step fails
            // like one with an unknown route.
            L.RouteId = Env.Road != nullptr ? RoadRouteObjIdGetRouteId(Env.Road, L.RouteObjId) : -1;
            if (L.RouteId < 0)
                return stepFail(verbose, inf, key("Routing.ObjId"), generated,
                                iValueText(inf, key("Routing.ObjId").c_str()), "names no route",
                                "%s: Invalid route object id in lateral step %d in maneuver %d",
                                name, k, m);
        } else if (type == "Off" || type == "Path" || type == "Lane") {
            L.RoutingKind = TrfRouting_DynPath;
            // PathMode is 0 for "Off", 1 for "Path" and 2 for "Lane". The three share the list of
            // path ids read next, which must hold at least one id here.
            L.PathMode = type == "Off" ? 0 : type == "Path" ? 1 : 2;
            int ids[TrfDynPath_nMax];
            const int nIds = readObjIds(verbose, inf, key("Routing.ObjId"), generated, ids,
                                        TrfDynPath_nMax, name, "lateral", k, m);
            if (nIds < 0) return -1;
            if (nIds == 0)
                return stepFail(verbose, inf, key("Routing.ObjId"), generated,
                                iValueText(inf, key("Routing.ObjId").c_str()), "holds none",
                                "%s: No path object id specified in lateral step %d in maneuver %d",
                                name, k, m);
            // The count can exceed what was kept, so it is cut to the size of PathObjId before the
            // copy.
            L.nPath = nIds < TrfDynPath_nMax ? nIds : TrfDynPath_nMax;
            for (int j = 0; j < L.nPath; j++) L.PathObjId[j] = ids[j];
        } else {
            return stepFail(verbose, inf, key("Routing.Type"), generated, type.c_str(),
                            "is none of 'Route', 'Off', 'Path', 'Lane'",
                            "%s: Unknown routing type in lateral step %d in maneuver %d", name, k,
                            m);
        }
    } else if (W.form("auto", 0, 0, 0)) {
        step->LatKind = TrfLat_Auto;
    } else if (W.form("FollowPath", 1, 1, 1)) {
        W.number(1, &L.FollowPathAmp);
        step->LatKind = TrfLat_FollowPath;
        SimCore.RandomSeedUsed = 1;
    } else if (W.form("y_abs_User", 0, 0, 0)) {
        step->LatKind = TrfLat_yAbsUser;
    } else if (W.form("FollowTraj", 0, 0, 0)) {
        step->LatKind = TrfLat_FollowTraj;
        // Provisional: set back to 0 further down when the longitudinal half follows the same
        // trajectory. The default road evaluation chosen after that depends on the final value.
        L.GlobalTraj = 1;
        mo->NeedsFr1Handle = 1;
    } else if (W.form("Tracking", 2, 2, 1) && W.whole(2, &i1)) {
        step->LatKind = TrfLat_Tracking;
        // The words of Dyn are checked for their form here; the tracking object is built from the
        // step's key prefix. It belongs to the step and is released by freeStep.
        L.Tracking = ManUtils_LatTracking_New(inf, pre.c_str(), name, objId, speedFactor);
        if (L.Tracking == nullptr) return -1;
        mo->NeedsFr1Handle = 1;
    } else {
        return dynFail(latForms(w).c_str(), "%s: Unknown motion in lateral step %d in maneuver %d");
    }

    if (const char *sup = iGetStrOpt(inf, key("Sup").c_str(), "");
        readSup(sup, &step->LatSupKind, step->LatSin) < 0)
        return stepFail(verbose, inf, key("Sup"), generated, sup,
                        "is neither 'off' nor 'sinus <amplitude> <period>'",
                        "%s: Unknown superimposed motion in lateral step %d in maneuver %d", name, k,
                        m);
    step->Visib = iGetIntOpt(inf, key("Visib").c_str(), 1);

    // A combined step: the lateral half follows its longitudinal half.
    if (ls != nullptr) {
        // The longitudinal half decides for these kinds. A teleport or a free motion replaces
        // whatever lateral motion the Dyn text named, and a teleport passes on its limit too,
        // which its reader has set to one cycle.
        if (ls->LongKind == TrfLong_Teleport) {
            step->LatKind = TrfLat_Teleport;
            step->LimitKind = ls->LimitKind;
            step->LimitValue = ls->LimitValue;
        } else if (ls->LongKind == TrfLong_VelTransition && ls->Long.Shape == TrfShape_Step &&
                   step->LimitKind == TrfLimit_t && step->LimitValue <= 1e-6) {
            // A velocity that jumps in zero time beside a lateral step of zero time: both halves
            // are set to one cycle, with the limit kind made a time limit on both sides.
            step->LimitValue = ls->LimitValue = timeStep();
            ls->LimitKind = TrfLimit_t;
        } else if (ls->LongKind == TrfLong_FreeMotion) {
            step->LatKind = TrfLat_FreeMotion;
        } else if (ls->LongKind == TrfLong_FollowTraj && step->LatKind == TrfLat_FollowTraj) {
            // Both halves follow the trajectory, so it is not the lateral motion alone that is
            // bound to it, and the global variant is switched off.
            L.GlobalTraj = 0;
        }
    }

    // The default point of road evaluation follows from the final LatKind, so this has to stay
    // behind the rules for combined steps. The key "RoadEvalST" overrides it.
    int def = TrfRoadEval_RoadOnly;
    if (step->LatKind == TrfLat_yAbsUser)
        def = TrfRoadEval_PathCoM;
    else if (step->LatKind == TrfLat_yAbsIFF && !isPedestrian(motionKind)) {
        // Pedestrians are kept out of this branch and get the centre of mass from the last one.
        // That branch tests a range of kinds, so it depends on the order of the enumerators from
        // TrfLat_y to TrfLat_yAbsIFF.
        if (iffRoadEval(inf, ki, motionKind, name, verbose, &def) < 0) return -1;
    }
    else if (step->LatKind == TrfLat_FollowTraj)
        def = L.GlobalTraj                ? TrfRoadEval_FolTrajGlobal
              : isSingleTrack(motionKind) ? TrfRoadEval_FolTrajSingleTrack
                                          : TrfRoadEval_FolTraj;
    else if (isPedestrian(motionKind) && step->LatKind >= TrfLat_y &&
             step->LatKind <= TrfLat_yAbsIFF)
        def = TrfRoadEval_PathCoM;
    step->RoadEvalST = iGetIntOpt(inf, key("RoadEvalST").c_str(), def);

    // Tested only now because LatKind may have become FreeMotion or Teleport through the
    // longitudinal half, whatever the step's own Dyn text says.
    if (step->LatSupKind == TrfSup_Sinus &&
        (step->LatKind == TrfLat_FollowTraj || step->LatKind == TrfLat_FreeMotion ||
         step->LatKind == TrfLat_Teleport))
        return stepFail(verbose, inf, key("Sup"), generated,
                        iGetStrOpt(inf, key("Sup").c_str(), ""), "",
                        "%s: maneuver combination not supported (Free Motion, Teleport or "
                        "FollowTrajectory with lateral superimposed motion 'sinus')",
                        name);

    if (step->LatKind == TrfLat_FollowTraj) {
        // Offsets from frame 1: reference point, centre of mass, rear axle.
        const double com[3] = {priv->Fr12CoM, 0, 0};
        // The rear axle lies behind the centre of mass: with Fr12CoM 2.4 and AxleDistRear 1.5 it
        // is 0.9 ahead of the origin of frame 1.
        const double rear[3] = {priv->Fr12CoM - priv->AxleDistRear, 0, 0};
        // The point that is led along the trajectory follows RoadEvalST as finally read, including
        // a value given by its key and not just the default.
        const bool refCoM = step->RoadEvalST == TrfRoadEval_FolTraj ||
                            step->RoadEvalST == TrfRoadEval_FolTrajGlobal;
        const double *ref = refCoM ? com : rear;
        // A lateral trajectory can stand alone or beside a simple longitudinal motion: none, or a
        // kind from TrfLong_a to TrfLong_vIFF without a sinus. Beside a longitudinal FollowTraj it
        // governs both directions, and other partners are refused. The range test depends on the
        // order of the enumerators.
        bool latOnly = true;
        if (ls != nullptr) {
            const int lk = ls->LongKind;
            if (lk == TrfLong_FollowTraj)
                latOnly = false;
            else if (!(lk == TrfLong_None || (lk >= TrfLong_a && lk <= TrfLong_vIFF)) ||
                     ls->LongSupKind == TrfSup_Sinus)
                return stepFail(verbose, inf, key("Dyn"), generated, dyn,
                                "beside a longitudinal step it does not combine with",
                                "%s: maneuver step combination in maneuever %d step %d not "
                                "supported",
                                name, m, k);
        }
        // The rear axle offset is passed for single-track models alone; for the other motion kinds
        // it is null.
        if (trafficObj_GetFollowTrajectoryParams(
                mo, step, pre.c_str(), name, index, inf, speedFactor, verbose, m, k, latOnly, ref,
                com, isSingleTrack(motionKind) ? rear : nullptr, motionKind, keys) < 0)
            return -1;
    }

    // In a combined maneuver the commands are those of the longitudinal step, whose reader
    // compiles them in any case; the lateral "Cmds" are not read then.
    if (!man.CombinedSteps &&
        compileCmds(inf, key("Cmds"), &step->Cmds,
                    traffic_Fmt("Traffic object %d ManNo %d LatStepNo %d ManCmds", index, m, k)) <
            0)
        return -1;
    return 0;
}

} // namespace

// ---- limits and longitudinal steps ----

int TrafficObj_GetManStepLimit(tInfo *inf, tTrafficManStep *step, const char *limitText,
                               const char *prefix, int verbose, int man, int k, const char *name,
                               const char *direction)
{
    // A word and at most one number; the number as the parameter readers take one ("5s" is
    // none). Each refusal names the text, its key and file.
    const tTrfText key(prefix, "Limit");
    const tStepWords L(limitText);
    const std::string w = L.at(0);
    // Stands for "no number given" and falls in with the written -1: "t" and "t -1" both end up as
    // TrfLimit_None, while "t 5" limits the step to 5.
    double v = -1;
    // Each format passed here takes name, direction, step, maneuver, text and reason in this
    // order. Without verbose the refusal is neither logged nor counted, but the reading still
    // fails.
    auto refused = [&](const char *what, const char *fmt) {
        if (verbose)
            iValueError(inf, key.c_str(), fmt, name, direction, k, man,
                        limitText != nullptr ? limitText : "", what);
        return -1;
    };
    // Refused are an empty text, more than two words and a second word that is no number. The
    // number is read into v as part of this test.
    if (L.size() == 0 || L.size() > 2 || (L.size() == 2 && !L.number(1, &v)))
        return refused(L.size() == 0 ? "is empty" : "is not a word followed by a number",
                       "%s: Invalid limitation of %s step %d in maneuver %d: '%s' %s");
    if (w == "t" || w == "s") {
        step->LimitKind = w[0] == 't' ? TrfLimit_t : TrfLimit_s;
        step->LimitValue = v < 0 ? TrfLimit_None : v;
        // -1 (or no number) is how an unlimited step is written; another value below 0 reads as
        // no limit as well, which is hardly what was meant
        if (v < 0 && v != -1 && verbose)
            iValueWarn(inf, key.c_str(),
                       "%s: limitation of %s step %d in maneuver %d: '%s' is below 0: the step "
                       "has no limit",
                       name, direction, k, man, limitText);
    } else if (w == "t_abs" || w == "s_abs") {
        // The absolute limits need a real value: written this way round the test refuses a missing
        // number (v is still -1) and zero as well as a negative one.
        if (!(v > 0))
            return refused("has no value above 0",
                           "%s: Invalid limitation of %s step %d in maneuver %d: '%s' %s");
        step->LimitKind = w[0] == 't' ? TrfLimit_tAbs : TrfLimit_sAbs;
        step->LimitValue = v;
    } else {
        return refused("is none of t, s, t_abs, s_abs",
                       "%s: Unsupported limitation of %s step %d in maneuver %d: '%s' %s");
    }
    // The end condition is read with the limit, so the longitudinal and the lateral reader share
    // it; the prefix selects the step. Without the key EndCond is null.
    const char *ec = iGetStrOpt(inf, tTrfText(prefix, "EndCond").c_str(), "");
    if (compileCond(&step->EndCond, ec,
                    traffic_Fmt("%s end condition of %s step %d in maneuver %d", name, direction, k,
                                man)) < 0)
        return -1;
    return 0;
}

// Reads the limit first, then picks the motion by the first word and the number of fields in Dyn,
// then the superimposed motion, visibility, road evaluation and commands. *updRate is written for
// replayed and user-driven motions and left alone otherwise. On -1 whatever was already allocated
// stays in the step; TrafficObj_FreeMan releases it.
int TrafficObj_GetManStepLong(tTrafficManStep *step, tTrafficObjPriv *priv, const char *name,
                              int index, tInfo *inf, double speedFactor, int verbose,
                              int motionKind, int *updRate, int man, int k, int combined, int objId,
                              int keys)
{
    tTrafficMotion *mo = priv->Motion;
    const int ki = keys >= 0 ? keys : index;
    const tTrfText pre = traffic_Fmt("Traffic.%d.Man.%d.LongStep.%d.", ki, man, k);
    auto key = [&](const char *s) { return pre + s; };
    auto &L = step->Long;

    step->LongAttrib = iGetIntOpt(inf, key("Attrib").c_str(), 0);
    const char *limit = iGetStrOpt(inf, key("Limit").c_str(), "");
    const char *dyn = iGetStrOpt(inf, key("Dyn").c_str(), "");
    if (!finiteText(inf, key("Limit"), keys >= 0, name, man, "longitudinal", k, limit) ||
        !finiteText(inf, key("Dyn"), keys >= 0, name, man, "longitudinal", k, dyn))
        return -1;
    if (TrafficObj_GetManStepLimit(inf, step, limit, pre.c_str(), verbose, man, k, name,
                                   "longitudinal") < 0)
        return -1;
    const tStepWords W(dyn);
    const std::string w = W.at(0);
    const int lk = step->LimitKind;
    const bool generated = keys >= 0;
    // A Dyn text refused: the message, the text and what is wrong with it, by key and file.
    auto dynFail = [&](const char *what, const char *fmt) {
        return stepFail(verbose, inf, key("Dyn"), generated, dyn, what, fmt, name, k, man);
    };
    // The replay forms: a time offset, the time base and the PT2 flag.
    auto iffForm = [&](const char *word, double *d, int *i1, int *i2) {
        // The number and the two whole numbers are stored while they are checked, so a branch that
        // matches has its three values ready for iffStep.
        return W.form(word, 3, 3, 1) && W.number(1, d) && W.whole(2, i1) && W.whole(3, i2);
    };

    double d1 = 0, d2 = 0;
    int i1 = 0, i2 = 0;
    if (W.size() == 0) {
        step->LongKind = TrfLong_None;
    } else if (iffForm("s_abs_IFF", &d1, &i1, &i2)) {
        step->LongKind = TrfLong_sAbsIFF;
        iffStep(step->LongIFF, inf, pre, "s_abs_IFF", d1, i1, i2);
        // A recorded yaw angle is optional: the flag tells whether the file names a column for it.
        // The road coordinate is required.
        step->LongIFF.YawFlag = iffHasChannel(inf, ki, "YawAng");
        if (!iffHasChannel(inf, ki, "sRoad"))
            return dynFail("", "%s: no road coordinate channel specified for longitudinal step %d "
                                "in maneuver %d");
    } else if (W.form("FollowTraj", 0, 0, 0)) {
        // No trajectory is created here. The lateral step of the same number owns it, so the
        // motion needs a combined maneuver, and readManeuvers checks afterwards that the lateral
        // partner follows a trajectory as well.
        if (!combined)
            return dynFail("", "%s: longitudinal step %d in maneuver %d (Follow trajectory)only supported "
                "in maneuvers with combined steps");
        step->LongKind = TrfLong_FollowTraj;
        mo->NeedsFr1Handle = 1;
    } else if (iffForm("vIFF", &d1, &i1, &i2)) {
        step->LongKind = TrfLong_vIFF;
        iffStep(step->LongIFF, inf, pre, "vIFF", d1, i1, i2);
        if (!iffHasChannel(inf, ki, "Vel"))
            return dynFail("", "%s: no velocity channel specified for longitudinal step %d in "
                                "maneuver %d");
    } else if (W.form("VelTransition", 2, 3, 0)) {
        const char *t1 = W.at(1), *t2 = W.at(2);
        step->LongKind = TrfLong_VelTransition;
        // "constAcc" is a transition of its own for the limits by distance and position alone;
        // under a time limit the word is looked up as a shape name like any other.
        if ((lk == TrfLimit_s || lk == TrfLimit_sAbs) && std::strcmp(t2, "constAcc") == 0) {
            L.ConstAcc = 1;
        } else if (std::strcmp(t2, "rate") == 0) {
            L.RateFlag = 1;
            if (!W.number(3, &L.Rate))
                return dynFail("has no number for the rate",
                               "%s: longitudinal step %d in maneuver %d has invalid rate");
        } else if (ManUtils_GetDynShape(t2, &L.Shape) < 0) {
            return dynFail("names no transition",
                           "%s: unknown transition in longitudinal step %d in maneuver %d");
        }
        // A target that is no number at all is none (with a rate: accelerate up to the limit);
        // one with a tail ("60kmh") is not taken as its digits.
        double target = 0;
        const int targetRead = iWordNumber(t1, &target);
        const bool haveTarget = targetRead > 0;
        // "VelTransition 60kmh rate 2" is refused for the tail behind the digits. "VelTransition x
        // rate 2" passes and sets NoTarget, whereas "VelTransition x" with a shape is refused,
        // since a shape has to lead to some velocity.
        if (targetRead < 0 || (!haveTarget && !L.RateFlag))
            return dynFail("has no number for the target",
                           "%s: longitudinal step %d in maneuver %d has invalid target velocity "
                           "value or factor/deviation from reference object speed");
        if (!haveTarget) L.NoTarget = 1;
        // Checked with a target alone: without one there is no target that the size of the rate
        // could be turned towards.
        if (L.RateFlag && haveTarget)
            rateWarn(inf, key("Dyn"), verbose, name, "longitudinal", k, man, L.Rate, "m/s^2");
        // A velocity jump under a zero time limit is stretched to one cycle; getManStepLat later
        // brings a lateral partner of zero length into line.
        if (L.Shape == TrfShape_Step && lk == TrfLimit_t && step->LimitValue <= 1e-6)
            step->LimitValue = timeStep();
        if (iEntryExists(inf, key("Reference").c_str())) {
            L.RefFlag = 1;
            const char *refText = iGetStrOpt(inf, key("Reference").c_str(), "");
            const tStepWords R(refText);
            const char *ent = R.at(0), *type = R.at(1);
            int cont = 0;
            // The text consists of exactly three words, for example "Ego delta 0". The last is a
            // whole number, and any value but 0 means continuous.
            if (R.size() != 3 || !R.whole(2, &cont))
                return stepFail(verbose, inf, key("Reference"), generated, refText,
                                "is not '<entity> delta|factor <continuous 0|1>'",
                                "%s: longitudinal step %d in maneuver %d has invalid number of "
                                "reference parameters",
                                name, k, man);
            if (std::strcmp(type, "delta") == 0) {
                L.RefValueMode = 0;
                // A difference is a speed and is converted like one, a factor is a plain ratio and
                // is not: with the speed factor 1/3.6 a delta of 10 is stored as 2.78, a factor of
                // 1.1 stays 1.1.
                L.RefValue = target * speedFactor;
            } else if (std::strcmp(type, "factor") == 0) {
                L.RefValueMode = 1;
                L.RefValue = target;
            } else {
                return stepFail(verbose, inf, key("Reference"), generated, refText,
                                "is neither 'delta' nor 'factor'",
                                "%s: longitudinal step %d in maneuver %d has unknown value type "
                                "for relative speed target",
                                name, k, man);
            }
            L.RefContinuous = cont != 0;
            // A target that keeps following the reference has no fixed end point, so a shape
            // cannot be laid out for it: it needs a rate and a number for the delta or factor.
            if (L.RefContinuous) {
                if (!L.RateFlag)
                    return stepFail(verbose, inf, key("Reference"), generated, refText, "",
                                    "%s: longitudinal step %d in maneuver %d continuous relative "
                                    "speed target only available in combination with transition "
                                    "rate",
                                    name, k, man);
                if (!haveTarget)
                    return dynFail("", "%s: longitudinal step %d in maneuver %d has invalid target "
                        "factor/deviation from reference object speed");
                // The helper gets the entity by its name and the size of the rate; RefId is set in
                // the other branch alone, for a reference that is not continuous.
                L.RelCont = ManUtils_RelativeContTargetSpeed_New(
                    ent, L.RefValueMode, L.RefValue, std::fabs(L.Rate), name, nullptr, verbose);
                if (L.RelCont == nullptr) return -1;
            } else if (ManUtils_GetReferenceEntityIdByName(ent, name, &L.RefId, verbose) < 0) {
                return -1;
            }
        } else {
            // Stored in the unit of the simulation: 60 with the speed factor 1/3.6 becomes 16.67.
            L.TargetVel = target * speedFactor;
        }
    } else if (W.form("Tracking", 3, 3, 1) && W.whole(3, &i1)) {
        step->LongKind = TrfLong_Tracking;
        L.Tracking = ManUtils_LongTracking_New(inf, pre.c_str(), name, objId, speedFactor);
        if (L.Tracking == nullptr) return -1;
        mo->NeedsFr1Handle = 1;
    } else if (w == "AutoWalk") {
        if (!isPedestrian(motionKind))
            return dynFail("", "%s: longitudinal step %d in maneuver %d: motion 'AutoWalk' only "
                                "for pedestrians");
        auto *walk = static_cast<tTrafficAutoWalk *>(mo->AutoWalk);
        // One walking record serves all AutoWalk steps of the object: the first such step
        // allocates it, later ones find it in the motion record. Each step then gets its own step
        // object on top of it.
        if (walk == nullptr && (walk = p_Traffic_AutoWalk_Allocate(name, verbose)) == nullptr) return -1;
        mo->AutoWalk = walk;
        step->LongKind = TrfLong_AutoWalk;
        // The random process of the step is not complete here: it needs the object's step time,
        // which depends on the update rate and so on all the steps. TrafficObj_GetMan finishes it
        // with p_Traffic_AutoWalk_New_dt at its end.
        step->AutoWalk = p_Traffic_AutoWalk_New(inf, pre.c_str(), name, verbose, walk,
                                                priv->Routing.RouteObjId, priv->RandomState,
                                                speedFactor);
        if (step->AutoWalk == nullptr) return -1;
    } else if (W.size() >= 2 && W.size() <= 3 && W.number(1, &d1) &&
               (W.size() == 2 || W.number(2, &d2))) {
        // Any word still unmatched lands here when one or two numbers follow it; the known ones
        // are a, s, s_abs and auto.
        const std::string word = w;
        const bool twoValues = W.size() == 3;
        if (word == "a") {
            step->LongKind = TrfLong_a;
            L.Acc = d1;
        } else if (word == "s" || word == "s_abs") {
            const bool sAbs = word == "s_abs";
            step->LongKind = sAbs ? TrfLong_sAbs : TrfLong_s;
            // A distance or road coordinate is reached over time, so these motions need a time
            // limit. A limit by distance or position would describe the distance by itself, and
            // both are refused with their own message.
            if (lk == TrfLimit_s)
                return dynFail(
                    "",
                    sAbs ? "%s: longitudinal step %d in maneuver %d combination not "
                           "supported (absolute road coordinate 's_abs' as function of "
                           "distance 's')"
                         : "%s: longitudinal step %d in maneuver %d combination not "
                           "supported (distance 's' as function of distance 's')");
            if (lk == TrfLimit_sAbs)
                return dynFail(
                    "",
                    sAbs ? "%s: longitudinal step %d in maneuver %d combination not "
                           "supported (absolute road coordinate 's_abs' as function of "
                           "absolute road coordinate 's_abs')"
                         : "%s: longitudinal step %d in maneuver %d combination not "
                           "supported (distance 's' as function of absolute road "
                           "coordinate 's_abs')");
            L.Dist = d1;
            // "s 100 50" with the speed factor 1/3.6 stores the distance 100 and the end velocity
            // 13.89; without the second number the object comes to rest at the end.
            L.EndVel = twoValues ? d2 * speedFactor : 0.0;
        } else if (word == "auto") {
            // The driver keeps its speed at the one desired; it never drives backwards.
            if (d1 < 0) {
                refuseStepText(
                    inf, key("Dyn"), keys >= 0, dyn,
                    "%s, maneuver %d, longitudinal step %d: desired speed %g of 'auto' is below 0",
                    name, man, k, d1);
                return -1;
            }
            step->LongKind = TrfLong_Auto;
            L.AutoSpeed = d1 * speedFactor;
        } else {
            return dynFail(formOf(LongForms, w, "names no longitudinal motion").c_str(),
                           "%s: Unknown motion in longitudinal step %d in maneuver %d (1)");
        }
    } else if (W.form("s_abs_User", 0, 0, 0)) {
        step->LongKind = TrfLong_sAbsUser;
    } else if (W.form("vUser", 0, 0, 0)) {
        step->LongKind = TrfLong_vUser;
    } else if (W.form("aUser", 0, 0, 0)) {
        step->LongKind = TrfLong_aUser;
    } else if (W.form("FreeMotion", 0, 0, 0)) {
        if (!combined)
            return dynFail("", "%s: longitudinal step %d in maneuver %d (Free Motion) only supported in "
                "maneuvers with combined steps");
        step->LongKind = TrfLong_FreeMotion;
        // These three keys are read with the getters for mandatory entries, Restart and tOffset
        // only when the file input is used. A step without file input can therefore leave the last
        // two out.
        L.UseIFF = iGetInt(inf, key("UseIFF").c_str());
        if (L.UseIFF) {
            L.Restart = iGetInt(inf, key("Restart").c_str());
            L.tOffset = iGetDbl(inf, key("tOffset").c_str());
        }
        L.IgnoreRoadPos = iGetIntOpt(inf, key("IgnoreRoadPositioning").c_str(), 0);
        // With road positioning ignored there is no road coordinate to compare a position limit
        // with.
        if (L.IgnoreRoadPos && lk == TrfLimit_sAbs)
            return stepFail(verbose, inf, key("IgnoreRoadPositioning"), generated,
                            iValueText(inf, key("IgnoreRoadPositioning").c_str()), "",
                            "%s: longitudinal step %d in maneuver %d (Free Motion) with activated "
                            "IgnoreRoadPositioning not supported in combination with limit Position",
                            name, k, man);
        mo->NeedsRoadHandle = 1;
    } else if (W.form("Teleport", 0, 0, 0)) {
        if (!combined)
            return dynFail("", "%s: longitudinal step %d in maneuver %d (Teleport) only supported in "
                "maneuvers with combined steps");
        step->LongKind = TrfLong_Teleport;
        const double v = iGetDblOpt(inf, key("Start.Velocity").c_str(), NotSet);
        // The marker is passed on unscaled, so that later code can still compare it with the unset
        // value.
        L.StartVel = v == NotSet ? NotSet : v * speedFactor;
        L.Target = new (std::nothrow) tTrafficTeleportPos{};
        if (L.Target == nullptr)
            return traffic_Fail(verbose, "%s: failed to allocate memory for longitudinal step %d in maneuver %d",
                                name, k, man);
        // The description points into its own record. A copy of the whole record would still point
        // to the orientation of the first, so it is handled through this one heap object, which
        // freeStep deletes.
        L.Target->Desc.Orient = &L.Target->Orient;
        const char *refName = nullptr;
        PosVerbose = verbose;
        const int pr = StartPos_GetPosition_Params(inf, Env.Road, nullptr, posErr, posWarn, posInfo,
                                                   &L.Target->Desc, name, pre.c_str(), &refName,
                                                   nullptr, 0, isPedestrian(motionKind));
        // Cleared before the result is tested, so that no return below leaves the callbacks
        // talking in a later, quiet reading.
        PosVerbose = 0;
        if (pr < 0)
            return traffic_Fail(verbose, "%s: Invalid position in longitudinal step %d in maneuver %d (2)",
                                name, k, man);
        if (refName != nullptr && *refName != '\0') {
            // The position may refer to the ego vehicle, to a trailer if the run has one, or to a
            // traffic object found by its name at this moment. Any other name would leave the jump
            // without a reference, so the step fails.
            const bool ok = std::strcmp(refName, "Ego") == 0 ||
                            (std::strcmp(refName, "Trailer") == 0 && SimCore.TrailerCount > 0) ||
                            Traffic_Object_Lookup(refName) >= 0;
            if (!ok) {
                if (verbose)
                    LogErrF(
                        EC_Sim,
                        "%s: Invalid reference entity in longitudinal step %d in maneuver %d (2)",
                        name, k, man);
                return -1;
            }
            // The name is copied because refName belongs to the caller of the position reading
            // only for now; one that is too long is cut to the size of the field.
            std::snprintf(L.Target->RefName, sizeof L.Target->RefName, "%s", refName);
        }
        const char *type = iGetStrOpt(inf, key("Routing.Type").c_str(), nullptr);
        // The routing after a teleport has to be stated: the default is null rather than "", which
        // tells a missing key from one with an unknown word.
        if (type == nullptr)
            return stepFail(verbose, inf, key("Routing.Type"), generated, "", "is missing",
                            "%s: No follow mode found in longitudinal step %d in maneuver %d (2)",
                            name, k, man);
        const std::string t = type;
        if (t == "Route") {
            L.RoutingKind = TrfRouting_Route;
        } else if (t == "Off" || t == "Path" || t == "Lane") {
            L.RoutingKind = TrfRouting_DynPath;
            L.PathMode = t == "Off" ? 0 : t == "Path" ? 1 : 2;
        } else {
            return stepFail(verbose, inf, key("Routing.Type"), generated, type,
                            "is none of 'Route', 'Off', 'Path', 'Lane'",
                            "%s: Unknown follow mode in longitudinal step %d in maneuver %d (2)",
                            name, k, man);
        }
        int ids[20];
        int nIds = readObjIds(verbose, inf, key("Routing.ObjId"), generated, ids, 20, name,
                              "longitudinal", k, man);
        if (nIds < 0) return -1;
        // Too many ids are no reason to refuse the step: the first TrfDynPath_nMax are kept, with
        // a warning while verbose.
        if (nIds > TrfDynPath_nMax) {
            if (verbose)
                LogWarnF(EC_Init,
                         "%s: Maximum number of dynamic paths in longitudinal step %d in maneuver "
                         "%d exceeded. Value is limited to %d paths.",
                         name, k, man, TrfDynPath_nMax);
            nIds = TrfDynPath_nMax;
        }
        // -1 means no route. "Route" without an id leaves it so and the step is accepted, in
        // contrast to a RoutingChange step, which must name a valid route.
        L.RouteObjId = -1;
        L.RouteId = -1;
        if (L.RoutingKind == TrfRouting_Route && nIds > 0) {
            L.RouteObjId = ids[0];
            L.RouteId = Env.Road != nullptr ? RoadRouteObjIdGetRouteId(Env.Road, L.RouteObjId) : -1;
        } else if (L.RoutingKind == TrfRouting_DynPath) {
            L.nPath = nIds;
            for (int j = 0; j < nIds; j++) L.PathObjId[j] = ids[j];
        }
        // A teleport lasts one cycle whatever its "Limit" says. The text still had to be valid, as
        // it was read at the top, and the lateral half takes this limit over.
        step->LimitKind = TrfLimit_t;
        step->LimitValue = timeStep();
    } else {
        // as the text reads: a word and a number fail as (1), anything else as (2)
        double x = 0;
        return dynFail(formOf(LongForms, w, "names no longitudinal motion").c_str(),
                       W.number(1, &x) ? "%s: Unknown motion in longitudinal step %d in maneuver %d (1)"
                                       : "%s: Unknown motion in longitudinal step %d in maneuver %d (2)");
    }

    // Values from the user or from a file can change in any cycle, so the object must run in each
    // one: the rate goes to the cycle frequency and adaptive under-sampling is switched off.
    // TrafficObj_GetMan then arrives at an interval of 1.
    const int kind = step->LongKind;
    if (kind == TrfLong_aUser || kind == TrfLong_vUser || kind == TrfLong_sAbsUser ||
        kind == TrfLong_vIFF || kind == TrfLong_sAbsIFF)
        *updRate = cycleFrequency(), mo->AdaptiveUpd = 0;

    if (const char *sup = iGetStrOpt(inf, key("Sup").c_str(), "");
        readSup(sup, &step->LongSupKind, step->LongSin) < 0)
        return stepFail(verbose, inf, key("Sup"), generated, sup,
                        "is neither 'off' nor 'sinus <amplitude> <period>'",
                        "%s: Unknown superimposed motion in longitudinal step %d in maneuver %d",
                        name, k, man);
    // A range test over the motion kinds: a kind inserted between TrfLong_sAbs and
    // TrfLong_FollowTraj is refused with a sinus too.
    if (step->LongSupKind == TrfSup_Sinus && kind >= TrfLong_sAbs && kind <= TrfLong_FollowTraj)
        return stepFail(verbose, inf, key("Sup"), generated,
                        iGetStrOpt(inf, key("Sup").c_str(), ""), "",
                        "%s: maneuver combination not supported (absolute road coordinate "
                        "'s_abs' with longitudinal superimposed motion 'sinus')",
                        name);
    if (step->LongSupKind == TrfSup_Sinus &&
        (kind == TrfLong_FreeMotion || kind == TrfLong_Teleport))
        return stepFail(verbose, inf, key("Sup"), generated,
                        iGetStrOpt(inf, key("Sup").c_str(), ""), "",
                        "%s: maneuver combination not supported (Free Motion or Teleport with "
                        "longitudinal superimposed motion 'sinus')",
                        name);

    step->Visib = iGetIntOpt(inf, key("Visib").c_str(), 1);
    // The default for the road evaluation point, overridden by the key "RoadEvalST". The
    // pedestrian branch covers the kinds from TrfLong_s to TrfLong_sAbsIFF by range, so it depends
    // on the order of the enumerators.
    int def = TrfRoadEval_RoadOnly;
    if (kind == TrfLong_sAbsUser)
        def = TrfRoadEval_PathCoM;
    else if (kind == TrfLong_sAbsIFF && !isPedestrian(motionKind)) {
        if (iffRoadEval(inf, ki, motionKind, name, verbose, &def) < 0) return -1;
    }
    else if (kind == TrfLong_FollowTraj)
        def = isSingleTrack(motionKind) ? TrfRoadEval_FolTrajSingleTrack : TrfRoadEval_FolTraj;
    else if (isPedestrian(motionKind) && kind >= TrfLong_s && kind <= TrfLong_sAbsIFF)
        def = TrfRoadEval_PathCoM;
    step->RoadEvalST = iGetIntOpt(inf, key("RoadEvalST").c_str(), def);

    return compileCmds(
        inf, key("Cmds"), &step->Cmds,
        traffic_Fmt("Traffic object %d ManNo %d LongStepNo %d ManCmds", index, man, k));
}

// ---- lateral helpers ----

void trafficObj_GetLatAccMax(tTrafficManStep *step, tInfo *tmpl, tInfo *inf, const char *prefix,
                             const char *name, int keys, int man, int k)
{
    auto &L = step->Lat;
    // The acceleration limit applies to the three smooth shapes. For the others, and for a step
    // without a usable "LatAccMax", the function returns with LatAccMaxFlag still unset.
    if (L.Shape != TrfShape_Cubic && L.Shape != TrfShape_Sinusoidal && L.Shape != TrfShape_Quintic)
        return;
    const std::string pre = prefix;
    double acc = 0;
    if (!iEntryHasValue(inf, (pre + "LatAccMax").c_str()) ||
        iGetNumOpt(inf, (pre + "LatAccMax").c_str(), 0, &acc) < 0)
        return;
    const int mk = readMotionKind(inf, tmpl, keys);
    // An acceleration limit is accepted for steps limited by time. With distance or position it is
    // dropped with a note, and the step itself goes on.
    if (step->LimitKind != TrfLimit_t && step->LimitKind != TrfLimit_tAbs) {
        Log("%s: lateral step %d in maneuver %d LatAccMax cannot be specified in combination with "
            "limit position or distance. The acceleration is ignored.\n",
            name, k, man);
        return;
    }
    if (mk == TrfMotion_Pedestrian || mk == TrfMotion_Ball) {
        Log("%s: lateral step %d in maneuver %d LatAccMax cannot be specified in combination with "
            "the motion kind pedestrian or ball. The acceleration is ignored.\n",
            name, k, man);
        return;
    }
    if (acc < 0)
        Log("%s: lateral step %d in maneuver %d LatAccMax was negative, absolute value was "
            "taken.\n",
            name, k, man);
    // The values are repaired, not refused: LatAccMax -3 with LatAccMinLimit -0.2 is stored as 3
    // and 0.2.
    L.LatAccMax = std::fabs(acc);
    double minLim = iGetDblOpt(inf, (pre + "LatAccMinLimit").c_str(), 0.1);
    // Tested before the sign: a value this close to zero goes back to the default 0.1, since
    // turning its sign would still leave no usable lower limit.
    if (std::fabs(minLim) < 1e-9) {
        minLim = 0.1;
        Log("%s: lateral step %d in maneuver %d LatAccMinLimit was zero LatAccMinLimit is set to "
            "%f "
            "m/s^2.\n",
            name, k, man, minLim);
    } else if (minLim < 0) {
        Log("%s: lateral step %d in maneuver %d LatAccMinLimit was negative, absolute value was "
            "taken.\n",
            name, k, man);
        minLim = -minLim;
    }
    L.LatAccMinLimit = minLim;
    // The limited course ends without lateral velocity, so one given in the Dyn text is set to 0
    // with a note. That is why the callers store EndLatVel before they call this.
    if (L.EndLatVel != 0) {
        Log("%s: lateral step %d in maneuver %d target lateral velocity at the end of the step was "
            "not zero. Target velocity was set to zero.\n",
            name, k, man);
        L.EndLatVel = 0;
    }
    // Set last, so that each earlier return leaves the limit switched off.
    L.LatAccMaxFlag = 1;
}

// Gives a lateral step that jumps its teleport record and makes sure that it lasts at least one
// cycle. Running out of memory is logged but returned as 0. The record belongs to the step and is
// deleted by freeStep.
int init_TeleportForLatStep(tTrafficMotion *motion, tTrafficMan *maneuver, int man,
                            tTrafficManStep *step, int k, const char *name, int verbose)
{
    motion->NeedsRoadHandle = 1;
    step->Lat.Teleport = new (std::nothrow) tTrafficTeleport{};
    if (step->Lat.Teleport == nullptr) {
        traffic_Fail(verbose, "%s: failed to allocate memory for lateral step %d in maneuver %d",
                     name, k, man);
        return 0; // the step goes on without its jump
    }
    if (step->LimitKind == TrfLimit_t && step->LimitValue <= 1e-6) {
        step->LimitValue = timeStep();
        // In a combined maneuver the longitudinal step of the same number gets the same limit, so
        // that the two halves do not drift apart.
        if (maneuver->CombinedSteps && k < maneuver->nLongSteps) {
            maneuver->LongSteps[k].LimitKind = TrfLimit_t;
            maneuver->LongSteps[k].LimitValue = timeStep();
        }
    }
    return 0;
}

int trafficObj_GetFollowTrajectoryParams(tTrafficMotion *motion, tTrafficManStep *step,
                                         const char *latPrefix, const char *name, int index,
                                         tInfo *inf, double speedFactor, int verbose, int man,
                                         int k, int latOnly, const double *refOffset,
                                         const double *comOffset, const double *rearAxleOffset,
                                         int motionKind, int keys)
{
    (void)motionKind;
    // A trajectory is not followed up to a road position: the limit s_abs is refused, while the
    // limits by time and distance pass.
    if (step->LimitKind == TrfLimit_sAbs)
        return traffic_Fail(
            verbose,
            "%s: lateral step %d in maneuver %d (follow trajectory) not supported in "
            "combination with limit Position",
            name, k, man);
    // Held in a local variable because the configuration stores a plain pointer to its text, which
    // has to stay valid through the creation below.
    const tTrfText longPre =
        traffic_Fmt("Traffic.%d.Man.%d.LongStep.%d.", keys >= 0 ? keys : index, man, k);
    tManFollowTrajCfg cfg{};
    // The name is cut to 49 characters.
    std::snprintf(cfg.Name, sizeof cfg.Name, "%.49s", name);
    cfg.ManNo = man;
    cfg.StepNo = k;
    cfg.Inf = inf;
    cfg.IsLatOnly = latOnly;
    cfg.IsEgo = 0;
    // The unit of the speeds is derived from the factor: 1/3.6 (about 0.2778) means km/h, a factor
    // of 1 does not. The tolerance allows for a factor computed in a slightly different way.
    cfg.VelInKmh = std::fabs(speedFactor - 1 / 3.6) < 1e-9;
    cfg.LongPrefix = longPre.c_str();
    cfg.LatPrefix = latPrefix;
    cfg.CtrlPos = refOffset;
    cfg.CoMPos = comOffset;
    cfg.RearAxlePos = rearAxleOffset;
    step->Lat.FollowTraj = Man_FollowTraj_New(&cfg);
    if (step->Lat.FollowTraj == nullptr)
        return traffic_Fail(verbose, "%s: failed to initialize lateral step %d in maneuver %d",
                            name, k, man);
    // The start relative to the trajectory can be worked out in advance only when it is certain
    // that this step comes first: step 0 of the sole maneuver, with no start condition on either
    // the object or the maneuver.
    if (k == 0 && motion->nMan == 1 && motion->StartCond == nullptr && motion->Man != nullptr &&
        motion->Man[0].StartCond == nullptr) {
        // Uses the object's own number and not that of its keys, as the request is about this
        // object's position.
        const tManFolTrjRefReq req = {1, index, refOffset};
        Man_FollowTraj_PreCalcRel(step->Lat.FollowTraj, &req);
    }
    motion->NeedsRoadHandle = 1;
    // Made for each trajectory step, so the jump onto the trajectory needs no allocation while the
    // simulation runs. It is released with the step.
    step->Lat.FolTrajTeleport = new (std::nothrow) tTrafficTeleport{};
    if (step->Lat.FolTrajTeleport == nullptr)
        return traffic_Fail(verbose,
                            "%s: failed to allocate memory for lateral step %d in maneuver %d",
                            name, k, man);
    return 0;
}

// ---- maneuvers ----

namespace {

// The step counts of maneuvers 0 .. n - 1 of the object whose keys are under "Traffic.<index>.":
// 0, -1 refused by its key.
int stepCounts(tInfo *inf, int index, int n, int *nLong, int *nLat)
{
    for (int m = 0; m < n; m++) {
        const tTrfText p = traffic_Fmt("Traffic.%d.Man.%d.", index, m);
        // Hands over the count key together with the prefix of the numbered steps, so the library
        // can hold the one against the other. Both arrays must have room for n entries; on a
        // refusal those behind the failing maneuver are not written.
        if (iGetCountAll(inf, (p + "nLongSteps").c_str(), (p + "LongStep.").c_str(),
                         "longitudinal steps", &nLong[m]) < 0 ||
            iGetCountAll(inf, (p + "nLatSteps").c_str(), (p + "LatStep.").c_str(), "lateral steps",
                         &nLat[m]) < 0)
            return -1;
    }
    return 0;
}

} // namespace

// First pass over the maneuvers. Returns their number, with the step counts in two arrays that the
// caller has to delete[]; 0 with null arrays for none; -1 when memory runs out and -2 when a count
// is refused by its key.
int TrafficObj_GetManStepNumber(tInfo *inf, int index, int *nMan, int **nLong, int **nLat,
                                int objectClass)
{
    *nMan = 0;
    *nLong = *nLat = nullptr;
    // Trailers have no maneuvers of their own, whatever keys the test run holds for them.
    if (objectClass == TrfClass_Trailer) return 0;
    int n = 0;
    if (iGetCountAll(inf, traffic_Fmt("Traffic.%d.nMan", index).c_str(),
                     traffic_Fmt("Traffic.%d.Man.", index).c_str(), "maneuvers", &n) < 0)
        return -2;
    if (n <= 0) return 0;
    *nLong = new (std::nothrow) int[n];
    *nLat = new (std::nothrow) int[n];
    int rc = n;
    if (*nLong == nullptr || *nLat == nullptr)
        rc = -1;
    else if (stepCounts(inf, index, n, *nLong, *nLat) < 0)
        rc = -2;
    // One exit for both failures: whichever arrays were made are freed and the pointers cleared,
    // so the caller has nothing to release after a negative result.
    if (rc < 0) {
        delete[] * nLong;
        delete[] * nLat;
        *nLong = *nLat = nullptr;
        return rc;
    }
    *nMan = n;
    return n;
}

int TrafficObj_NewMan(tTrafficMotion *motion, int nMan, const char *name, int log)
{
    if (motion == nullptr || name == nullptr) return -1;
    // A negative count is taken as none; the object then has neither a maneuver control nor an
    // array, which readManeuvers treats as success.
    motion->nMan = std::max(nMan, 0);
    if (motion->nMan == 0) return 0;
    motion->ManCtrl = ManCtrl_New(tTrfText(name, " Maneuver").c_str());
    if (motion->ManCtrl == nullptr)
        return traffic_Fail(log, "%s: failed to allocate memory for maneuver control", name);
    // The parentheses zero the elements. TrafficObj_FreeMan depends on it: it may run over
    // maneuvers whose reading was not reached, and has to find null pointers and zero counts
    // there.
    motion->Man = new (std::nothrow) tTrafficMan[motion->nMan]();
    // Undoes the control as well, so that the count, array and control do not contradict each
    // other afterwards.
    if (motion->Man == nullptr) {
        ManCtrl_Delete(motion->ManCtrl);
        motion->ManCtrl = nullptr;
        motion->nMan = 0;
        return traffic_Fail(log, "%s: failed to allocate memory for maneuvers", name);
    }
    return 0;
}

int trafficObj_AllocManStep(tTrafficMan *maneuver, int man, const char *name, int verbose)
{
    if (maneuver->nLongSteps > 0) {
        // Value-initialised like the maneuvers: the step readers set just the members their motion
        // needs, and freeStep goes over all pointers.
        maneuver->LongSteps = new (std::nothrow) tTrafficManStep[maneuver->nLongSteps]();
        if (maneuver->LongSteps == nullptr)
            return traffic_Fail(
                verbose, "%s: failed to allocate memory for longitudinal steps in maneuver %d",
                name, man);
    }
    if (maneuver->nLatSteps > 0) {
        // If this one fails, the longitudinal array stays with the maneuver and is freed by
        // TrafficObj_FreeMan.
        maneuver->LatSteps = new (std::nothrow) tTrafficManStep[maneuver->nLatSteps]();
        if (maneuver->LatSteps == nullptr)
            return traffic_Fail(verbose,
                                "%s: failed to allocate memory for lateral steps in maneuver %d",
                                name, man);
    }
    return 0;
}

// Frees all maneuvers, their steps and conditions, the start condition and the maneuver control,
// in any state of a broken-off reading. Afterwards the count is 0 and the pointers are null, so
// the record can be filled anew.
void TrafficObj_FreeMan(tTrafficMotion *motion)
{
    if (motion == nullptr) return;
    for (int m = 0; motion->Man != nullptr && m < motion->nMan; m++) {
        tTrafficMan &man = motion->Man[m];
        // The counts are set before the arrays are made, so a failure in between leaves a count
        // without an array; hence the test for null beside the bound.
        for (int k = 0; man.LongSteps != nullptr && k < man.nLongSteps; k++)
            freeStep(man.LongSteps[k]);
        for (int k = 0; man.LatSteps != nullptr && k < man.nLatSteps; k++)
            freeStep(man.LatSteps[k]);
        delete[] man.LongSteps;
        delete[] man.LatSteps;
        UDF_Free(man.StartCond);
        UDF_Free(man.EndCond);
    }
    delete[] motion->Man;
    motion->Man = nullptr;
    motion->nMan = 0;
    UDF_Free(motion->StartCond);
    motion->StartCond = nullptr;
    ManCtrl_Delete(motion->ManCtrl);
    motion->ManCtrl = nullptr;
}

// Which direction a maneuver occupies: 0 and 2 steps give lateral, 2 and 0 longitudinal. Steps in
// both directions, and also none at all, give both.
int trafficObj_ManDomain(int nLong, int nLat)
{
    if (nLong == 0 && nLat > 0) return ManDomain_Lat;
    if (nLong > 0 && nLat == 0) return ManDomain_Long;
    return ManDomain_Both;
}

// The maneuver that is bound to run first, or -1 when the conditions leave it open. A sole
// maneuver is taken even with a start condition. Of several, exactly one must be without one:
// conditions on maneuvers 0 and 2 of three give 1, while two free maneuvers give -1.
int TrafficObj_InitialMan(const tTrafficMotion *motion)
{
    if (motion == nullptr || motion->nMan <= 0) return -1;
    if (motion->nMan == 1) return 0;
    int found = -1, n = 0;
    for (int m = 0; m < motion->nMan; m++)
        if (motion->Man[m].StartCond == nullptr) found = m, n++;
    return n == 1 ? found : -1;
}

namespace {

// A required word of a maneuver: its code, or -1 (logged).
int manWord(tInfo *inf, const tTrfText &key, const char *const *words, const int *codes,
            int nWords, int verbose, const char *missing, const char *unknown, const char *name,
            int m)
{
    const char *v = iGetStrOpt(inf, key.c_str(), nullptr);
    const bool none = v == nullptr || *v == '\0';
    // The code at the same position as the matching word is returned, so the two tables must be
    // kept in the same order. Codes have to be 0 or above, as a negative result means failure.
    for (int j = 0; !none && j < nWords; j++)
        if (std::strcmp(v, words[j]) == 0) return codes[j];
    if (!verbose) return -1;
    char msg[256];
    // Both formats have to take the name and the maneuver number in this order.
    std::snprintf(msg, sizeof msg, none ? missing : unknown, name, m);
    // the words it may be, with the one given
    std::string list;
    // Builds the list for the message, such as "'terminate', 'end'". It stops at nWords, so a
    // caller that allows fewer words of a shared table also has just those listed.
    for (int j = 0; j < nWords; j++) list += std::string(j > 0 ? ", '" : "'") + words[j] + "'";
    if (none) return iValueError(inf, key.c_str(), "%s (one of %s)", msg, list.c_str());
    return iValueError(inf, key.c_str(), "%s: '%s' is none of %s", msg, v, list.c_str());
}

// Object index's maneuvers from its keys under "Traffic.<keys>." of a set the program made
// (keys < 0: the user's, under index).
int readManeuvers(tInfo *inf, tInfo *tmpl, tTrafficObjPriv *priv, const char *name, int index,
                  int keys, double speedFactor, int verbose, int motionKind, int objId, int *updRate)
{
    const int ki = keys >= 0 ? keys : index;
    tTrafficMotion *mo = priv->Motion;
    // The count is the first pass's, which also made the array and the control.
    const int nMan = mo->nMan;
    if (nMan <= 0) return 0;
    if (mo->Man == nullptr || mo->ManCtrl == nullptr)
        return traffic_Fail(verbose, "%s: failed to allocate memory for maneuvers", name);
    std::vector<int> nLong, nLat;
    try {
        nLong.resize(static_cast<size_t>(nMan));
        nLat.resize(static_cast<size_t>(nMan));
    } catch (const std::bad_alloc &) {
        return traffic_Fail(verbose, "%s: failed to allocate memory for maneuvers", name);
    }
    // The step counts are read again from the keys, since the arrays of the first pass are not
    // handed down to this function.
    if (stepCounts(inf, ki, nMan, nLong.data(), nLat.data()) < 0) return -1;

    // The third word, "self", counts for the interrupt transition alone: the two calls that pass 2
    // for the number of words refuse it.
    static const char *const TransWords[] = {"terminate", "end", "self"};
    static const int TransCodes[] = {1, 0, 2};
    for (int m = 0; m < nMan; m++) {
        tTrafficMan &man = mo->Man[m];
        const tTrfText pre = traffic_Fmt("Traffic.%d.Man.%d.", ki, m);
        auto key = [&](const char *s) { return pre + s; };
        if (compileCond(&man.StartCond, iGetStrOpt(inf, key("StartCond").c_str(), ""),
                        traffic_Fmt("%s maneuver %d start cond", name, m)) < 0 ||
            compileCond(&man.EndCond, iGetStrOpt(inf, key("EndCond").c_str(), ""),
                        traffic_Fmt("%s maneuver %d end cond", name, m)) < 0)
            return -1;
        // Stored before the steps are read, because the lateral reader uses nLongSteps to find its
        // longitudinal partner.
        man.nLongSteps = nLong[static_cast<size_t>(m)];
        man.nLatSteps = nLat[static_cast<size_t>(m)];
        tManSMParam p{};
        p.Domain = trafficObj_ManDomain(man.nLongSteps, man.nLatSteps);
        static const char *const DomWords[] = {"all", "own"};
        // Not static, unlike the words: the code for "own" is this maneuver's domain, which
        // follows from its step counts and changes from one maneuver to the next.
        const int DomCodes[] = {0, p.Domain};
        // The words are read one after the other and the first failure ends the chain, so one
        // message is logged per reading, for the first word that is missing or unknown.
        if ((p.ConsiderDomain =
                 manWord(inf, key("ConsiderDomain"), DomWords, DomCodes, 2, verbose,
                         "%s: consider domain for maneuver %d not specified",
                         "%s: Unknown key for maneuver %d consider domain", name, m)) < 0 ||
            (p.TransInterrupt =
                 manWord(inf, key("Transition.Interrupt"), TransWords, TransCodes, 3, verbose,
                         "%s: transition interrupt for maneuver %d not specified",
                         "%s: Unknown key for maneuver %d transition interrupt", name, m)) < 0 ||
            (p.TransEndCond = manWord(
                 inf, key("Transition.EndCond"), TransWords, TransCodes, 2, verbose,
                 "%s: transition end condition for maneuver %d not specified",
                 "%s: Unknown key for maneuver %d transition end condition", name, m)) < 0 ||
            (p.TransSimultanStart = manWord(
                 inf, key("Transition.SimultanStart"), TransWords, TransCodes, 2, verbose,
                 "%s: transition simultaneous start for maneuver %d not specified",
                 "%s: Unknown key for maneuver %d transition simultaneous start", name, m)) < 0)
            return -1;
        man.CombinedSteps = iGetInt(inf, key("CombinedSteps").c_str()) != 0;
        // A count of runs: one below 0 is refused (a missing one is the no-entry error).
        const tTrfText maxExec = key("MaxExec");
        // Without an entry the plain getter is used on purpose of its missing-entry report; an
        // entry that is there goes through the count reader, which refuses a negative number.
        if (!iEntryHasValue(inf, maxExec.c_str()))
            p.MaxExec = iGetInt(inf, maxExec.c_str());
        else if (iGetCount(inf, maxExec.c_str(), 0, &p.MaxExec) < 0)
            return -1;
        // The parameters have to be complete at this point. The state and the execution count
        // taken below belong to the index that the control returns.
        const int idx = ManCtrl_AddManeuver(mo->ManCtrl, &p);
        if (idx < 0) return traffic_Fail(verbose, "%s: failed to register maneuver %d", name, m);
        man.State = ManCtrl_Maneuver_getState(mo->ManCtrl, idx);
        man.ExecCount = ManCtrl_Maneuver_getExecutionCount(mo->ManCtrl, idx);
        if (trafficObj_AllocManStep(&man, m, name, verbose) < 0) return -1;

        // The longitudinal steps come first: the lateral reader looks at the finished longitudinal
        // step of the same number and adjusts its limit.
        for (int k = 0; k < man.nLongSteps; k++)
            if (TrafficObj_GetManStepLong(&man.LongSteps[k], priv, name, index, inf, speedFactor,
                                          verbose, motionKind, updRate, m, k, man.CombinedSteps,
                                          objId, keys) < 0)
                return -1;
        for (int k = 0; k < man.nLatSteps; k++) {
            tTrafficManStep *s = &man.LatSteps[k];
            if (getManStepLat(inf, tmpl, priv, man, s, name, index, speedFactor, verbose,
                              motionKind, m, k, objId, keys) < 0)
                return -1;
            // The same rule as for the longitudinal replay and user motions. FollowTraj is listed
            // here alone because its longitudinal form stands beside a lateral FollowTraj, which
            // then sets the rate.
            if (s->LatKind == TrfLat_yAbsUser || s->LatKind == TrfLat_yAbsIFF ||
                s->LatKind == TrfLat_FollowTraj)
                *updRate = cycleFrequency(), mo->AdaptiveUpd = 0;
        }
        // Checked when both lists are complete: a longitudinal FollowTraj has no trajectory of its
        // own and needs the one of its lateral partner.
        for (int k = 0; man.CombinedSteps && k < man.nLongSteps && k < man.nLatSteps; k++)
            if (man.LongSteps[k].LongKind == TrfLong_FollowTraj &&
                man.LatSteps[k].LatKind != TrfLat_FollowTraj)
            {
                const tTrfText lat = traffic_Fmt("Traffic.%d.Man.%d.LatStep.%d.Dyn", ki, m, k);
                const char *latDyn = iGetStrOpt(inf, lat.c_str(), "");
                return stepFail(verbose, inf, lat, keys >= 0, latDyn, "",
                                "%s: longitudinal step %d in maneuver %d (Follow trajectory)only "
                                "supported in combination with lateral maneuver step Follow "
                                "trajectory",
                                name, k, m);
            }
    }
    return 0;
}

} // namespace

namespace {

// An update rate below 0 asks for adaptive under-sampling: said for the first object that asks
// for it in a test run (a run of many such objects would flood the log with the same note).
bool AdaptiveRateSaid = false;

} // namespace

void TrafficObj_ResetReadNotes(void)
{
    // The flag outlives objects and runs, so without this reset the note on adaptive
    // under-sampling would not appear again for a later run.
    AdaptiveRateSaid = false;
}

// Reads update rate, cycle offset, start condition and maneuvers, then derives the start values,
// controller gains and object step. The motion record must already carry the maneuver array and
// control from TrafficObj_NewMan. A failure from the start condition onwards frees the maneuvers,
// so the object is left with none.
int TrafficObj_GetMan(tInfo *inf, tInfo *tmpl, tTrafficObj *pub, tTrafficObjPriv *priv,
                      const char *name, int index, double speedFactor, int verbose, int keys)
{
    const int ki = keys >= 0 ? keys : index;
    tTrafficMotion *mo = priv != nullptr ? priv->Motion : nullptr;
    if (inf == nullptr || pub == nullptr || mo == nullptr || name == nullptr) return -1;
    mo->LongManIdx = mo->LongManIdxPrev = mo->LatManIdx = mo->LatManIdxPrev = TrfMan_NotStarted;
    mo->LongStepIdx = mo->LongStepIdxPrev = mo->LongStepIdxQu = TrfMan_NotStarted;
    mo->LatStepIdx = mo->LatStepIdxPrev = mo->LatStepIdxQu = TrfMan_NotStarted;
    mo->LongAttrib = mo->LatAttrib = 0;
    mo->FirstManPlace = -1; // the start is adapted to the first maneuver that runs

    // Update rate and cycle offset.
    const int cf = cycleFrequency();
    const bool freeState = pub->State == TrfState_FreeMotion;
    const tTrfText rateKey = traffic_Fmt("Traffic.%d.UpdRate", ki);
    // The default is 200 Hz; an object in the state of free motion runs in each cycle unless a
    // rate is given.
    int rate = freeState ? cf : 200;
    const char *rateText = iValueText(inf, rateKey.c_str());
    // 0 means that there is no entry, and the default stays. A text that is no whole number ends
    // the reading instead of falling back to the default.
    if (long r = 0; const int got = iTextWhole(rateText, INT_MIN, INT_MAX, &r)) {
        if (got < 0) {
            iValueError(inf, rateKey.c_str(), "%s: Value '%s' is no whole number of Hz", name,
                        rateText);
            return -1;
        }
        rate = int(r);
        if (rate < 0 && !freeState && !AdaptiveRateSaid)
            LogWarnF(
                EC_Init,
                "%s: update rate %d Hz below 0: adaptive under-sampling from 200 Hz, key '%s', "
                "file '%s' (said for the first such object)",
                name, rate, rateKey.c_str(), iGetFilename(inf));
        // Set whether or not the warning was just written; objects in free motion do not count, as
        // a negative rate does not switch them to adaptive under-sampling.
        AdaptiveRateSaid = AdaptiveRateSaid || (rate < 0 && !freeState);
    }
    mo->AdaptiveUpd = 0;
    // Adaptive under-sampling starts from 200 Hz. A replayed or user-driven step read further down
    // can still switch it off.
    if (rate < 0 && !freeState) rate = 200, mo->AdaptiveUpd = 1;
    // The cycle frequency is applied last and wins over the lower bound: with 1000 cycles per
    // second 20 becomes 50 and 5000 becomes 1000, while a simulation of 40 cycles per second gives
    // 40.
    rate = std::min(std::max(rate, 50), cf);
    // A number of cycles to wait: one below 0 is refused.
    mo->nCycleOffset = 0;
    // By default neighbouring objects wait a different number of cycles, which spreads their work:
    // 5 cycles lie in a 200 Hz step at 1000 cycles per second and 20 in a 50 Hz step. The object's
    // own number is used, so generated objects that share their keys are spread too. Free motion
    // at full rate has nothing to spread.
    if ((!freeState || rate < cf) &&
        iGetCount(inf, traffic_Fmt("Traffic.%d.nCycleOffset", ki).c_str(),
                  freeState ? index % 20 : index % 5, &mo->nCycleOffset) < 0)
        return -1;

    int rc = compileCond(
        &mo->StartCond,
        iGetStrOpt(inf, traffic_Fmt("Traffic.%d.Man.Start.StartCond", ki).c_str(), ""),
        traffic_Fmt("%s start condition", name));
    // The rate is passed by address because the step readers may raise it to the cycle frequency,
    // which is why the interval is worked out after this call.
    if (rc == 0)
        rc = readManeuvers(inf, tmpl, priv, name, index, keys, speedFactor, verbose, pub->MotionKind,
                           pub->ObjId, &rate);
    if (rc < 0) {
        TrafficObj_FreeMan(mo);
        return -1;
    }

    // Route-position controller gains: template keys the test run's "Traffic.%d.Template."
    // overrides.
    const tTrfText tpre = traffic_Fmt("Traffic.%d.Template.", ki);

    // A first maneuver that replays the recording starts where, and as fast as, the file does.
    if (const int first = TrafficObj_InitialMan(mo); first >= 0) {
        // Possible only after the steps are read, as it looks at the kind of step 0. The recorded
        // value replaces the start velocity for vIFF and the start coordinate for the other
        // longitudinal kinds; the lateral step gives the lateral start position.
        const tTrafficMan &fm = mo->Man[first];
        double v = 0.0;
        if (fm.nLongSteps > 0 && traffic_IFF_StepStartValue(mo, &fm.LongSteps[0], 0, &v))
            (fm.LongSteps[0].LongKind == TrfLong_vIFF ? pub->StartVelocity : pub->StartS) = v;
        if (fm.nLatSteps > 0 && traffic_IFF_StepStartValue(mo, &fm.LatSteps[0], 1, &v)) pub->StartT = v;
    }
    const auto gain = [&](const char *key, double def) {
        return traffic_TmplDbl(inf, tmpl, tpre.c_str(), key, def);
    };
    mo->sRouteCtrl.P = gain("sRouteCtrl.P", 1);
    mo->sRouteCtrl.I = gain("sRouteCtrl.I", 1);
    mo->sRouteCtrl.D = gain("sRouteCtrl.D", 0);
    mo->sRouteCtrl.PT2_s1 = gain("sRouteCtrl.PT2_s1", 1.55);
    mo->sRouteCtrl.PT2_s2 = gain("sRouteCtrl.PT2_s2", 1.75);

    // Under-sampling: the object runs every n-th cycle.
    mo->UpdRate = rate;
    // Whole-number division: 1000 cycles at 200 Hz give every 5th cycle, and 300 Hz gives every
    // 3rd, so the object really runs at about 333 Hz while UpdRate keeps 300. The lower bound of 1
    // keeps the divisions below defined.
    const int n = std::max(1, cf / rate);
    mo->UpdInterval = n;
    mo->UpdCounter = n;
    mo->InvUpdInterval = 1.0 / n;
    // The time between two full steps: 5 cycles of 0.001 s make 0.005 s.
    mo->StepTime = n * timeStep();
    // The walking steps' random processes run at the object step.
    for (int m = 0; m < mo->nMan; m++)
        for (int k = 0; k < mo->Man[m].nLongSteps; k++)
            if (tTrafficAutoWalkStep *w = mo->Man[m].LongSteps[k].AutoWalk;
                w != nullptr && p_Traffic_AutoWalk_New_dt(w, mo->StepTime) < 0) {
                // A walking step without its random process cannot run, so the whole set of
                // maneuvers is given up here, as after a failed reading.
                TrafficObj_FreeMan(mo);
                return traffic_Fail(verbose, "%s: autonomous walking: no random process for the object step", name);
            }
    return 0;
}

// ---- printing ----

void Traffic_PrintManStep(const tTrafficManStep *s)
{
    if (s == nullptr) return;
    // One line with five columns: limit, longitudinal motion, lateral motion and the two
    // superimposed motions. A column without a value still writes its tab, so the columns of
    // successive steps stay aligned.
    std::string line;
    switch (s->LimitKind) {
    case TrfLimit_t:
        line += traffic_Fmt("t=%g\t", s->LimitValue);
        break;
    case TrfLimit_tAbs:
        line += traffic_Fmt("t_abs=%g\t", s->LimitValue);
        break;
    case TrfLimit_s:
        line += traffic_Fmt("s=%g\t", s->LimitValue);
        break;
    case TrfLimit_sAbs:
        line += traffic_Fmt("s_abs=%g\t", s->LimitValue);
        break;
    default:
        line += "\t";
    }
    switch (s->LongKind) {
    case TrfLong_a:
        line += traffic_Fmt("a=%g\t", s->Long.Acc);
        break;
    case TrfLong_aUser:
        line += "aUser\t";
        break;
    case TrfLong_VelTransition:
        // Printed as stored, after the speed factor: a step given as 60 km/h shows v=16.6667.
        line += traffic_Fmt("v=%g\t", s->Long.TargetVel);
        break;
    case TrfLong_s:
        line += traffic_Fmt("s=%g\t", s->Long.Dist);
        break;
    case TrfLong_sAbs:
        line += traffic_Fmt("s_abs=%g\t", s->Long.Dist);
        break;
    default:
        line += "\t";
    }
    if (s->LatKind == TrfLat_y)
        line += traffic_Fmt("y=%g\t", s->Lat.Target);
    else if (s->LatKind == TrfLat_yAbs)
        line += traffic_Fmt("y_abs=%g\t", s->Lat.Target);
    else
        line += "\t";
    auto sinus = [&](int kind, const double *sin) {
        // Both arms must have one type, hence c_str() on the formatted text; the temporary lives
        // until the append has copied it. The second number is omega and not the period, so "sinus
        // 0.2 4" prints as sin=0.2 1.5708.
        line += kind == TrfSup_Sinus
                    ? traffic_Fmt("sin=%g %g\t", sin[TrfSin_Amp], sin[TrfSin_Omega]).c_str()
                    : "\t";
    };
    sinus(s->LongSupKind, s->LongSin);
    sinus(s->LatSupKind, s->LatSin);
    Log("%s\n", line.c_str());
}
