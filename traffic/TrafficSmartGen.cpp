// Smart traffic generator, frame: the state record of a test run, its keys with their bounds and
// defaults, its quantities, the start (Init_Pre, Init) and the end. Simulation thread; all
// lists are allocated here once per test run so that the cycle allocates nothing.
#include "traffic/TrafficSmartGen.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/rt/SysTime.h"
#include "core/rt/VKThread.h"
#include "driver/env/Environment.h"
#include "vehicle/records/DriverRecords.h"
#include "road/Road.h"
#include "road/core/RoadObject.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLink.h"
#include "traffic/TrafficRead_Internal.h"
#include "traffic/TrafficSmartGen_Internal.h"
#include "traffic/Traffic_Internal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Taken from traffic.SmartGen in Traffic_SmartGen_Init_Pre, which allocates a record if there is
// none, and set back to null together with it in Traffic_SmartGen_Delete. It stays null when no
// mode is switched on, so the accessors below test it first.
tSmartGenGlob *SmartGenGlob = nullptr; // mirror of the traffic module's pointer
int SimulationState = 0;               // 1 while starting, 2 afterwards
double DummyQuant = 0;                 // where the quantities point once the record is gone

constexpr const char *SwarmPre = "Traffic.SmartGen.TrfSwarm.";
constexpr const char *SwarmMsg = "Smart Traffic Generator (Traffic Swarm)";

// Key under the swarm prefix, in one module buffer.
const char *swarmKey(const char *key)
{
    return cat_TRFINIT(SwarmPre, key);
}

// Declares the generator's quantities on gen's fields, or with toDummy on one private double.
void declQuants(tSmartGenGlob *gen, int toDummy)
{
    auto at = [&](double *field) { return toDummy ? &DummyQuant : field; };
    if (SimCore_AddQuantsSelected("Traffic-SmartGen")) {
        if (gen->swarmOn || gen->sourcesOn) {
            DDefDouble4(nullptr, "Traffic.SmartGen.dt.tUpdOLR", "s", at(&gen->tUpdOLR), DDictPlace_None);
            DDefDouble4(nullptr, "Traffic.SmartGen.dt.tRouteChange", "s", at(&gen->tRouteChange), DDictPlace_None);
            DDefDouble4(nullptr, "Traffic.SmartGen.dt.tGenObj", "s", at(&gen->tGenObj), DDictPlace_None);
            DDefDouble4(nullptr, "Traffic.SmartGen.dt.tFillEmptySrc", "s", at(&gen->tFillEmptySrc), DDictPlace_None);
        }
        DDefDouble4(nullptr, "Traffic.SmartGen.dt.tSmartGenCalc", "s", at(&gen->tSmartGenCalc), DDictPlace_None);
    }
    if (gen->swarmOn)
        DDefDouble4(nullptr, "Traffic.SmartGen.TrfSwarm.Density", "%", at(&gen->densitySim), DDictPlace_DM);
}

// The density ratio the tasks receive from a density in percent.
double densityRatio(double percent)
{
    return percent < -1e-9 ? -1.0 : std::clamp(percent / 100.0, 0.0, 1.0);
}

// The operating-range keys of the swarm; 0, -1 after the message.
int readOLRKeys(tInfo *inf, tSmartGenGlob *gen)
{
    const char *mode = iGetStr(inf, swarmKey("OLR.Mode"));
    if (mode != nullptr && std::strcmp(mode, "DistanceVelocity") != 0 && std::strcmp(mode, "Time") != 0)
        iValueWarn(inf, swarmKey("OLR.Mode"), "%s: operating range mode '%s' is neither \"Time\" nor "
                   "\"DistanceVelocity\": \"Time\" is used", SwarmMsg, mode);
    if (mode != nullptr && std::strcmp(mode, "DistanceVelocity") == 0) {
        gen->olrMode = smartGen_Int(inf, swarmKey("OLR.DistanceRelative")) ? SGOLR_DistRel : SGOLR_DistAbs;
        double d[2] = {0, 0};
        int rows = 0;
        // Both distances must be given; unlike the covering range, a single value is not used for
        // both.
        if (iGetTable(inf, swarmKey("OLR.Distance"), d, 2, 1, &rows) < 0 || rows != 2) {
            LogErrF(EC_Init, "%s: Invalid parameters for velocity dependent preview distance", SwarmMsg);
            return -1;
        }
        if (iTableFinite(inf, swarmKey("OLR.Distance"), d, 2, 1) < 0) return -1;
        const double fac = smartGen_Num(inf, swarmKey("OLR.DistanceFac"));
        // With a covering range of 500 and 300 and distances of 200 and 100, the relative mode
        // gives 700 and 400 and takes over the covering range's offset. The absolute mode keeps
        // 200 and 100 and reads an offset key of its own.
        if (gen->olrMode == SGOLR_DistRel) {
            // Relative to the covering range: its radius and offset come first.
            gen->preview[0] = d[0] + gen->covRange[0];
            gen->preview[1] = d[1] + gen->covRange[1];
            gen->preview[2] = gen->covOffset;
        } else {
            gen->preview[0] = d[0];
            gen->preview[1] = d[1];
            gen->preview[2] = smartGen_Num(inf, swarmKey("OLR.DistanceOffset"));
        }
        gen->preview[3] = fac;
        return 0;
    }
    // Reached for "Time", for an unknown mode after its warning, and when the mode string is null.
    gen->olrMode = SGOLR_Time;
    // A preview is a time ahead: none below 0. The factors and the distance have their least
    // values, taken with a warning.
    gen->preview[0] = smartGen_Num(inf, swarmKey("OLR.TimePreview"), 0);
    gen->preview[2] = smartGen_Clamped(inf, swarmKey("OLR.TimePreviewFac"),
                                       smartGen_Num(inf, swarmKey("OLR.TimePreviewFac")), 1.1, HUGE_VAL, "");
    gen->preview[1] = smartGen_Clamped(inf, swarmKey("OLR.DistPreview"),
                                       smartGen_Num(inf, swarmKey("OLR.DistPreview")), 25.0, HUGE_VAL, " m");
    // The time factor is the default here, so it must already be read and clamped. A time factor
    // of 1.0 is raised to 1.1, and without a key of its own the distance factor then becomes 1.1
    // too.
    gen->preview[3] = smartGen_Clamped(inf, swarmKey("OLR.DistPreviewFac"),
                                       smartGen_NumOpt(inf, swarmKey("OLR.DistPreviewFac"), gen->preview[2]),
                                       1.1, HUGE_VAL, "");
    return 0;
}

// The swarm keys in their order; 0, -1 after the message.
int readSwarmKeys(tInfo *inf, tSmartGenGlob *gen)
{
    // Read ahead of the other keys because it is the default for DisableUserSrcObj and
    // DisableSourceSinkInOLR further down.
    gen->coordBehavior = iGetBool(inf, "Traffic.SmartGen.CoordBehavior");
    // A density below 0 leaves it to the road's; above 100 % the lanes are full.
    const double density = smartGen_Num(inf, swarmKey("Density"));
    // Any negative density, say -5, becomes the marker -1 without a warning, whereas 150 is cut to
    // 100 with one.
    gen->density = density < -1e-9 ? -1.0 : smartGen_Clamped(inf, swarmKey("Density"), density, 0.0, 100.0, " %");
    // Clamped as a percentage first, so that the warning shows the unit of the key, and then
    // stored as a ratio: 80 becomes 0.8.
    gen->carRatio = smartGen_Clamped(inf, swarmKey("CarRatio"), smartGen_Num(inf, swarmKey("CarRatio")), 0.0,
                                     100.0, " %") / 100.0;
    if (readOLRKeys(inf, gen) < 0) return -1;
    gen->generateAtStart = smartGen_Int(inf, swarmKey("GenerateAtStart"));
    gen->offRoute = smartGen_Int(inf, swarmKey("OLR.OffRoute"));
    // A limit of n links is stored as 2n - 1 steps: 1 stays 1 and 3 becomes 5. Zero or a negative
    // number gives 0.
    const long links = smartGen_Int(inf, swarmKey("OLR.OffRouteMaxLinks"));
    // 2n - 1 beyond the int is more steps than any road's chain has
    gen->offRouteMaxLinks =
        links >= 1 ? static_cast<int>(std::min(2 * links - 1, long{INT_MAX})) : 0;
    gen->offRouteMaxPreview = smartGen_Int(inf, swarmKey("OLR.OffRouteMaxPreview"));
    gen->fillLinkSourceSpace = smartGen_NumOpt(inf, swarmKey("FillLinkSourceSpace"), 15.0, 0);
    gen->fillLinkMinLength = smartGen_NumOpt(inf, swarmKey("FillLinkMinLength"), 15.0, 0);
    gen->considerManObjs = smartGen_Int(inf, swarmKey("ConsiderManObjs"));
    const int disableUserSrc = smartGen_IntOpt(inf, swarmKey("DisableUserSrcObj"), gen->coordBehavior);
    const int disableInOLR = smartGen_IntOpt(inf, swarmKey("DisableSourceSinkInOLR"), gen->coordBehavior);
    gen->considerKind[0] = 0;
    gen->considerKind[1] = 1;
    gen->considerKind[2] = disableUserSrc;
    gen->disableSrcInOLR = gen->disableSinkInOLR = disableInOLR;
    // The density is kept in three places: density holds the key's value in percent, densityPrep
    // the ratio derived from it, and densitySim the percentage that is published as a quantity and
    // can be changed during the simulation.
    gen->densityPrep = densityRatio(gen->density);
    gen->densitySim = gen->density;
    gen->covEnable[1] = 1;
    return 0;
}

// The swarm at test-run start: creation configuration, the first operating range in full around
// the ego's start and, with GenerateAtStart, its objects. 0, -1 after the message.
int swarmStart(tInfo *inf, tSmartGenGlob *gen)
{
    gen->swarmCreation = static_cast<tCreationCfg *>(std::calloc(1, sizeof(tCreationCfg)));
    gen->olr = static_cast<tTrafficSwarmOLR *>(std::calloc(1, sizeof(tTrafficSwarmOLR)));
    gen->olrNew = static_cast<tTrafficSwarmOLR *>(std::calloc(1, sizeof(tTrafficSwarmOLR)));
    if (gen->swarmCreation == nullptr || gen->olr == nullptr || gen->olrNew == nullptr) {
        LogErrF(EC_Init, "%s: Failed to allocate memory", SwarmMsg);
        return -1;
    }
    Traffic_OLR_SetBranches(gen->olr, gen);
    Traffic_OLR_SetBranches(gen->olrNew, gen);
    if (initInfoFileCreation(inf, gen->road, gen->swarmCreation, gen->carRatio, SwarmPre, SwarmMsg,
                             1, gen->routing) < 0)
        return -1;
    // The lights' states and the test run's objects as the first fill sees them.
    if (smartGen_InputsNew(gen) < 0) return -1;
    // The driving maneuvers' own route has priority, and the environment's start route is used
    // when they name none. If both ids are negative there is no place to build the range around,
    // and the start fails.
    gen->egoRouteObjId = DrivMan.Route.ObjId >= 0 ? DrivMan.Route.ObjId : Env.StartRouteObjId;
    gen->egoStartS = DrivMan.Start.sRoute;
    if (gen->egoRouteObjId < 0) {
        LogErrF(EC_Init, "%s: No start position of ego vehicle available", SwarmMsg);
        return -1;
    }
    const double v = DrivMan.Start.Velocity;
    double aheadMin, aheadMax, behindMin, behindMax;
    // The four distances follow from the ego's start speed. The first range is built from aheadMax
    // and behindMin; the other two are not needed here.
    getOLRPreviewDistance(gen, v, &aheadMin, &aheadMax, &behindMin, &behindMax);
    if (Traffic_OLR_Build(gen->road, gen->egoRouteObjId, gen->egoStartS, aheadMax, behindMin, gen->sideAlong, EC_Init,
                          gen->olr) < 0)
        return -1;
    smartGen_RangeDensities(gen, gen->olr);
    if (gen->generateAtStart && smartGen_FillRange(gen, 0, gen->egoStartS, v) < 0) return -1;
    if (smartGen_ObserveRouteChange() < 0) return -1;
    gen->prepRoute = gen->egoRouteObjId;
    // The track needs the range built above, since its current element is set to the range's ego
    // element right afterwards.
    if (smartGen_EgoTrackNew(gen, Env.Road, gen->egoRouteObjId, gen->egoStartS) < 0) return -1;
    gen->track.iEl = gen->olr->iEgo;
    gen->coveredAhead = gen->olr->coveredAhead;
    gen->coveredBehind = gen->olr->coveredBehind;
    p_UpdateTrafficList();
    return 0;
}

} // namespace

// The covering range is read before the swarm keys because the relative distance mode adds it to
// its own distances. Returns -1 for values that cannot be used, and otherwise 0, even if a single
// key has reported an error.
int smartGen_ReadKeys(tInfo *inf, tSmartGenGlob *gen, int realTime, int threadEnabled)
{
    gen->covEnable[0] = gen->covEnable[2] = 0;
    double range[2] = {0, 0};
    int rows = 0;
    if (iGetTable(inf, "Traffic.SmartGen.CovRange.Range", range, 2, 1, &rows) == 0) {
        // One value counts for both entries: 400 alone gives 400 and 400.
        if (rows == 1) range[1] = range[0];
        if (iTableFinite(inf, "Traffic.SmartGen.CovRange.Range", range, rows < 2 ? rows : 2, 1) < 0) return -1;
    }
    gen->covRange[0] = range[0];
    gen->covRange[1] = range[1];
    gen->covOffset = smartGen_Num(inf, "Traffic.SmartGen.CovRange.Offset");

    // In real time the worker is used and the simulation never waits for it, whatever the keys
    // say. Otherwise both are choices, and BlockSim is read only with MultiThread on, since
    // without a worker there is nothing to wait for.
    if (realTime) {
        gen->multiThread = 1;
        gen->blockSim = 0;
    } else {
        gen->multiThread = iGetBool(inf, "Traffic.SmartGen.MultiThread");
        gen->blockSim = gen->multiThread ? iGetBool(inf, "Traffic.SmartGen.BlockSim") : 0;
    }
    // Comes last so that a disabled thread overrides the keys and the real-time setting alike.
    if (!threadEnabled) gen->multiThread = gen->blockSim = 0;

    // Delays in ms: range update, filling and route change share the first value.
    double sync[2] = {200, 50};
    rows = 0;
    double read[2] = {0, 0};
    if (iGetTable(inf, "Traffic.SmartGen.tSync", read, 2, 1, &rows) == 0) {
        // Without any values the defaults of 200 and 50 ms remain, but a single value is refused,
        // because it would be unclear which delay it means.
        if (rows == 1 || rows < 0) {
            iValueError(inf, "Traffic.SmartGen.tSync", "Smart Traffic Generator: Invalid values for "
                        "'tSync' ('%s': two delays in ms)", iValueText(inf, "Traffic.SmartGen.tSync"));
            return -1;
        }
        if (rows == 2 && (iTableFinite(inf, "Traffic.SmartGen.tSync", read, 2, 1) < 0 || read[0] < 0 || read[1] < 0)) {
            // The sum is finite only if both values are, so an entry that is no finite number is
            // not additionally called negative.
            if (std::isfinite(read[0] + read[1]))
                iValueError(inf, "Traffic.SmartGen.tSync", "Smart Traffic Generator: the delays "
                            "'%s' must not be negative", iValueText(inf, "Traffic.SmartGen.tSync"));
            return -1;
        }
        if (rows == 2) sync[0] = read[0], sync[1] = read[1];
    }
    // The keys are in milliseconds and the record is in seconds: 200 becomes 0.2 and 50 becomes
    // 0.05.
    gen->tSync[0] = gen->tSync[2] = gen->tSync[3] = sync[0] / 1000.0;
    gen->tSync[1] = sync[1] / 1000.0;

    if (gen->swarmOn && readSwarmKeys(inf, gen) < 0) return -1;
    if (gen->sourcesOn) gen->covEnable[2] = smartGen_Int(inf, "Traffic.SmartGen.Source.CovRange");
    gen->dtMovieLatency = smartGen_Num(inf, "Traffic.SmartGen.dtMovieLatency", 0);
    return 0; // a value refused on the way is counted: the start fails with its message
}

// For a required key. A missing one goes to the plain getter, which reports it, and a present one
// is checked against lo and hi.
double smartGen_Num(tInfo *inf, const char *key, double lo, double hi)
{
    if (!iEntryHasValue(inf, key)) return iGetDbl(inf, key); // the no-entry error
    double v = 0;
    iGetNumIn(inf, key, 0, lo, hi, &v);
    return v;
}

// For an optional key. The default is both passed to the getter and preset in v, so it is the
// result even if the getter leaves v untouched.
double smartGen_NumOpt(tInfo *inf, const char *key, double def, double lo, double hi)
{
    double v = def;
    iGetNumIn(inf, key, def, lo, hi, &v);
    return v;
}

// Uses two ways of checking. With a lower bound the getter tests both limits itself. Without one
// it reads over the whole int range and the upper limit is tested here, so that the message names
// just that limit: with hi 100, the value 250 gives the error and returns def.
int smartGen_IntOpt(tInfo *inf, const char *key, int def, int lo, int hi)
{
    int v = def;
    // a bound above alone reads as the limit it is
    if (lo == INT_MIN && iGetIntIn(inf, key, def, INT_MIN, INT_MAX, &v) > 0 && v > hi) {
        iValueError(inf, key, "Value '%s' is beyond the limit of %d", iValueText(inf, key), hi);
        return def;
    }
    if (lo != INT_MIN) iGetIntIn(inf, key, def, lo, hi, &v);
    return v;
}

int smartGen_Int(tInfo *inf, const char *key, int lo, int hi)
{
    if (!iEntryHasValue(inf, key)) return iGetInt(inf, key); // the no-entry error
    return smartGen_IntOpt(inf, key, 0, lo, hi);
}

// A refused count and one beyond hi both return 0, just like a real 0. A caller that must tell
// them apart compares GetInfoErrorCount before and after, as smartGen_CatalogCount does.
int smartGen_Count(tInfo *inf, const char *key, int hi)
{
    if (!iEntryHasValue(inf, key)) return iGetInt(inf, key); // the no-entry error
    int n = 0;
    if (iGetCount(inf, key, 0, &n) < 0) return 0;
    if (n <= hi) return n;
    iValueError(inf, key, "Value '%s' is beyond the limit of %d", iValueText(inf, key), hi);
    return 0;
}

// The prefix must bring its own trailing dot: "A.B." leads to the count key "A.B.nLanes" and the
// lane keys starting with "A.B.Lane.".
int smartGen_LaneCount(tInfo *inf, const char *pre, int *n)
{
    const std::string key = std::string(pre) + "nLanes", lanes = std::string(pre) + "Lane.";
    return iGetCountAll(inf, key.c_str(), lanes.c_str(), "lanes", n);
}

// Callers pass HUGE_VAL as hi when there is only a least value. The caller has already read v; the
// key is needed for the warning and to look at its text.
double smartGen_Clamped(tInfo *inf, const char *key, double v, double lo, double hi,
                        const char *unit)
{
    const double c = std::clamp(v, lo, hi);
    // a value that is no number was refused where it was read
    double x = 0;
    const bool number = iTextNumber(iValueText(inf, key), &x) == 1 && std::isfinite(x);
    // A default that had to be moved into the range is not reported, because the user never wrote
    // that number.
    if (c != v && number)
        iValueWarn(inf, key, "Smart Traffic Generator: Value '%s' outside %g .. %g%s: %g%s is used",
                   iValueText(inf, key), lo, hi, unit, c, unit);
    return c;
}

// Returns 1 for exactly "Rate". A missing or empty mode and "Density" give 0 silently; other text,
// including "rate" in lower case, gives 0 with a warning.
int smartGen_RateMode(tInfo *inf, const char *key)
{
    const char *mode = iGetStrOpt(inf, key, "");
    if (mode == nullptr) mode = "";
    if (std::strcmp(mode, "Rate") == 0) return 1;
    if (mode[0] != '\0' && std::strcmp(mode, "Density") != 0)
        iValueWarn(inf, key, "Smart Traffic Generator: mode '%s' is neither \"Rate\" nor "
                   "\"Density\": not the rate mode", mode);
    return 0;
}

// Returns the number of entries, 0 for an empty catalogue, or an error after a message. Entries
// count from 0, so with N = 3 the key ending in ".2.FName" must have a value; the entries before
// the last are not looked at here.
int smartGen_CatalogCount(tInfo *inf, const char *pre, const char *list)
{
    const std::string nKey = std::string(pre) + list + ".N";
    const int e0 = GetInfoErrorCount();
    const int n = smartGen_Count(inf, nKey.c_str(), SmartGen_nCatalogMax);
    // The count function returns 0 for a refused value as well, and only the error counter
    // separates that from an empty catalogue.
    if (GetInfoErrorCount() != e0) return -1;
    if (n < 1) return 0; // an empty catalogue: the reader says what that means
    const std::string last = std::string(pre) + list + "." + std::to_string(n - 1) + ".FName";
    if (iEntryHasValue(inf, last.c_str())) return n;
    return iValueError(inf, nKey.c_str(), "Smart Traffic Generator: %d entries counted, but no "
                       "key '%s'", n, last.c_str());
}

// Returns -1 when the source or sink has to be dropped, and 0 when it can be used, possibly with
// *s moved onto the link. On a link of 120 m, 130 becomes 120 and -2 becomes 0, each with a
// warning; deviations up to 1e-9 are left as they are.
int smartGen_CheckRoadPos(tRoadInst *road, int sink, int n, int linkObjId, int inRefDir, double *s,
                          tInfo *inf, const char *keyPre)
{
    char pre[96];
    if (sink)
        std::snprintf(pre, sizeof pre, "Smart Traffic Generator (User Sinks) Sink %d: ", n);
    else
        std::snprintf(pre, sizeof pre, "Smart Traffic Generator (User Sources) Source %d: ", n);
    // The warning with the key whose value it is about, where the caller names its keys.
    auto warn = [&](const char *name, const char *text) {
        if (inf != nullptr && keyPre != nullptr) {
            const std::string key = std::string(keyPre) + name;
            iValueWarn(inf, key.c_str(), "%s%s ('%s')", pre, text, iValueText(inf, key.c_str()));
        } else {
            LogWarnF(EC_Init, "%s%s", pre, text);
        }
    };
    if (road == nullptr || RoadGetObjectType(road, linkObjId) != ROAD_OT_LINK) {
        warn("LinkObjId", "Invalid link. Object will be ignored.");
        return -1;
    }
    if (inRefDir != -1 && inRefDir != 1) {
        char text[96];
        std::snprintf(text, sizeof text, "InRefDir is %d but must be -1 or 1. Object will be ignored.", inRefDir);
        warn("InRefDir", text);
        return -1;
    }
    // The length is asked for only now, when the id is known to belong to a link.
    const double len = RoadGetLinkLength(road, linkObjId);
    if (*s < -1e-9) {
        warn("sLink", "s-link position below 0. Position is changed to 0.");
        *s = 0;
    } else if (*s > len + 1e-9) {
        warn("sLink", "s-link position greater than link length. Position is changed to max. link length.");
        *s = len;
    }
    return 0;
}

tSmartGenGlob *Traffic_SmartGen_Get(void)
{
    return SmartGenGlob;
}

// First of the two start steps: it decides from the mode table whether a record is needed, sizes
// the object lists and declares the quantities. With all modes off it returns 0 without
// allocating, and Traffic_SmartGen_Init then has nothing to do.
int Traffic_SmartGen_Init_Pre(tInfo *inf)
{
    SimulationState = 1;
    SmartGenGlob = static_cast<tSmartGenGlob *>(traffic.SmartGen);
    double mode[3] = {0, 0, 0};
    int rows = 0;
    if (inf == nullptr || iGetTableOpt(inf, "Traffic.SmartGen.Mode", mode, 3, 1, &rows) < 0) rows = 0;
    // The table holds swarm, sources and sinks in this order, and rows that are not given count as
    // off. The values 1 0 1 switch on swarm and sinks; 1 alone switches on just the swarm.
    const int swarm = rows > 0 && mode[0] > 1e-9;
    const int sources = rows > 1 && mode[1] > 1e-9;
    const int sinks = rows > 2 && mode[2] > 1e-9;
    if (!swarm && !sources && !sinks) return 0;

    int nCov = 0, nMax = 0;
    if (swarm || sources) {
        // Both lists are allocated here, each object with its records: a count beyond them is
        // refused before its memory is asked for.
        const int e0 = GetInfoErrorCount();
        nCov = smartGen_Int(inf, "Traffic.SmartGen.CovRange.nObjsMax", INT_MIN, SmartGen_nCovObjsMax);
        // A value that is present but refused has had its message already, so the start ends here.
        // A missing key goes on to the test below.
        if (GetInfoErrorCount() != e0 && iEntryHasValue(inf, "Traffic.SmartGen.CovRange.nObjsMax")) return -1;
        if (nCov < 1) {
            LogErrF(EC_Init, "Smart Traffic Generator: Maximum number of objects in covering range must be greater than zero");
            return -1;
        }
        nMax = smartGen_Int(inf, "Traffic.SmartGen.nObjsMax", INT_MIN, SmartGen_nObjsMax);
        if (GetInfoErrorCount() != e0 && iEntryHasValue(inf, "Traffic.SmartGen.nObjsMax")) return -1;
        if (nMax < 1) {
            LogErrF(EC_Init, "Smart Traffic Generator: Maximum number of internal traffic objects must be greater than zero");
            return -1;
        }
    }
    tSmartGenGlob *gen = SmartGenGlob;
    if (gen == nullptr) gen = static_cast<tSmartGenGlob *>(std::calloc(1, sizeof(tSmartGenGlob)));
    if (gen == nullptr) {
        LogErrF(EC_Init, "Smart Traffic Generator: Failed to allocate memory");
        return -1;
    }
    traffic.SmartGen = SmartGenGlob = gen;
    gen->active = 1;
    gen->swarmOn = swarm;
    gen->sourcesOn = sources;
    gen->sinksOn = sinks;
    gen->nObjsMaxCov = nCov;
    gen->nObjsMax = nMax;
    // Until the swarm keys are read, and for good without a swarm, the density reads as the marker
    // -1.
    gen->densitySim = -1;
    // Must follow the mode flags set above, because they select the quantities.
    declQuants(gen, 0);
    // Sinks alone create no objects, so they need neither the object lists nor a name prefix,
    // which then stays empty.
    if (!swarm && !sources) return 0;
    std::snprintf(gen->namePre, sizeof gen->namePre, "Gen");
    return p_Traffic_Data_SmartTraffic_Init(gen->namePre, nCov, nMax) < 0 ? -1 : 0;
}

// Second start step. The order matters: keys, road copy, driving side, lists and routing
// parameters come before the swarm and the sources that use them, and the worker starts after
// these. A failure returns at once and leaves the partly filled record to Traffic_SmartGen_Delete.
int Traffic_SmartGen_Init(tInfo *inf)
{
    tSmartGenGlob *gen = SmartGenGlob;
    if (gen == nullptr || !gen->active) return 0;
    if (gen->swarmOn || gen->sourcesOn) {
        const int enabled = VKTh_AttribGet(VKTh_TrfSmartGen, VKTh_Attr_MultiThread);
        if (smartGen_ReadKeys(inf, gen, VK_RT_active, enabled) < 0) return -1;
        tRoadInst *simRoad = Env.Road;
        // The generator works on a copy of the road also without the worker: the swarm
        // generator lays temporary routes into the road it is given, which must not be the
        // one the simulation evaluates the ego vehicle on.
        if (simRoad == nullptr || RoadCpyRoad(simRoad, &gen->road) != 0) {
            gen->road = nullptr;
            LogErrF(EC_Init, "Smart Traffic Generator: No road handle");
            return -1;
        }
        // Set only once the copy exists; it tells Traffic_SmartGen_Delete that this road belongs
        // to the generator and must be deleted.
        gen->ownRoad = 1;
        const int pathMode = RoadGetPathMode(simRoad);
        // The two sides are always opposite: path mode -1 gives 1 and 0, any other mode 0 and 1.
        gen->sideAlong = pathMode == -1 ? 1 : 0;
        gen->sideAgainst = 1 - gen->sideAlong;
        if (traffic_createInfofileHandle(inf, &gen->behavior, "Traffic.GenDriverBehavior.FName", "Behavior",
                                         "Smart Traffic Generator: Parameters initialization of general auto driver behavior failed",
                                         "TrafficGenDriverBehavior") < 0)
            return -1;
        const int n = gen->nObjsMax;
        gen->binList = static_cast<tTrfObjPair *>(std::calloc(static_cast<size_t>(n), sizeof(tTrfObjPair)));
        gen->deleteList = static_cast<tTrfObjPair *>(std::calloc(SmartGen_nDeleteMax, sizeof(tTrfObjPair)));
        // Records for every object the three lists can hold at once.
        gen->pool = smartGen_PoolNew(2 * n + SmartGen_nDeleteMax);
        if (gen->binList == nullptr || gen->deleteList == nullptr || gen->pool == nullptr) {
            LogErrF(EC_Init, "Smart Traffic Generator: Failed to allocate memory");
            return -1;
        }
        // The routing extension of the generated objects, read once with the test run's keys:
        // a refused value is said here, by key and file, and no object made later reads it.
        RoutingExtendParam_ReadIn(nullptr, nullptr, inf, "Traffic.", &gen->routing, 1);
        if (gen->swarmOn && swarmStart(inf, gen) < 0) return -1;
        if (gen->sourcesOn && smartGen_ReadSources(inf, gen) < 0) return -1;
        smartGen_UpdCovRange(gen, 1);
        // The functions have to be in the record before smartGen_WorkerStart below gets it.
        gen->taskFunc = traffic_SmartGen_CalcTask;
        gen->applyFunc = smartGen_ApplyTask;
        gen->prepFunc = smartGen_PrepTask;
        if (smartGen_WorkerStart(gen) < 0) return -1;
    }
    if (gen->sinksOn) {
        // With swarm or sources the sinks are read on the generator's copy. Alone they use the
        // simulation's road directly, which ownRoad = 0 keeps from being deleted at the end, and
        // the sides must be set here because the block above was skipped.
        tRoadInst *road = gen->road != nullptr ? gen->road : Env.Road;
        if (gen->road == nullptr) {
            const int pathMode = road != nullptr ? RoadGetPathMode(road) : 0;
            gen->sideAlong = pathMode == -1 ? 1 : 0;
            gen->sideAgainst = 1 - gen->sideAlong;
        }
        if (smartGen_ReadSinks(inf, gen, road) < 0) return -1;
    }
    SimulationState = 2;
    return 0;
}

// Takes the record apart in dependency order: quantities redirected, worker stopped, waiting
// objects freed, then the lists, the road and finally the pool the objects' records come from. It
// also copes with a start that failed halfway, since members never filled are still null or zero
// from calloc.
void Traffic_SmartGen_Delete(void)
{
    tSmartGenGlob *gen = SmartGenGlob;
    // Covers the case without a record too, as free accepts a null pointer.
    if (gen == nullptr || !gen->active) {
        SmartGenGlob = nullptr;
        traffic.SmartGen = nullptr;
        std::free(gen);
        return;
    }
    // Comes first because the quantities point into gen, which is freed below.
    declQuants(gen, 1);
    smartGen_WorkerStop(gen);
    if (gen->nSyncViolations > 0)
        LogWarnF(EC_Sim, "Smart Traffic Generator: Total of %d synchronization time violation(s)\n", gen->nSyncViolations);
    // What still waits for freeing goes now, after the worker stopped.
    for (int i = 0; i < gen->nDelete; i++) smartGen_FreeObj(gen, gen->deleteList[i].Pub, gen->deleteList[i].Priv);
    for (int i = 0; i < gen->nBin; i++) smartGen_FreeObj(gen, gen->binList[i].Pub, gen->binList[i].Priv);
    smartGen_SrcSinkDelete(gen);
    smartGen_EgoTrackDelete(gen);
    smartGen_InputsDelete(gen);
    std::free(gen->binList);
    std::free(gen->deleteList);
    std::free(gen->descs);
    std::free(gen->sources);
    std::free(gen->srcDescs);
    std::free(gen->sinks);
    std::free(gen->sinkTrack);
    // Two steps are needed: creationCfg_Delete releases what the configuration holds, and free
    // releases the block that was allocated for the configuration itself.
    if (gen->sourceCreation != nullptr) creationCfg_Delete(gen->sourceCreation);
    std::free(gen->sourceCreation);
    if (gen->swarmCreation != nullptr) creationCfg_Delete(gen->swarmCreation);
    std::free(gen->swarmCreation);
    for (tTrafficSwarmOLR *o : {gen->olr, gen->olrNew}) {
        if (o != nullptr) Delete_TrafficSwarm_OLR(o);
        std::free(o);
    }
    if (gen->behavior != nullptr) InfoDelete(gen->behavior);
    if (gen->ownRoad && gen->road != nullptr) RoadDelete(gen->road);
    // The objects still listed go back to the pool before it goes.
    if (gen->swarmOn || gen->sourcesOn) p_Traffic_Data_SmartTraffic_Delete();
    // Must follow the freeing of the waiting and the listed objects, which give their records back
    // to the pool.
    smartGen_PoolDelete(gen->pool);
    std::free(gen);
    SmartGenGlob = nullptr;
    traffic.SmartGen = nullptr;
}

// Sinks alone do not count as active here, although the record exists and its active flag is set.
int TrfSmartGen_Active(const tSmartGenGlob *gen)
{
    return gen != nullptr && gen->active && (gen->swarmOn || gen->sourcesOn) ? 1 : 0;
}

// The caller must provide at least 16 bytes; a longer prefix would be cut. Without a record the
// result is an empty string.
void TrfSmartGen_GetNamePre(char *dst)
{
    std::snprintf(dst, 16, "%s", SmartGenGlob != nullptr ? SmartGenGlob->namePre : "");
}

// Takes percent, as the Density key does, and changes densitySim alone; the values read at the
// start stay. The argument is returned even when there is no record to store it in.
double Traffic_SmartGen_TrfSwarm_SetDensity(double density)
{
    if (SmartGenGlob != nullptr) SmartGenGlob->densitySim = density;
    return density;
}

// The result -1 can mean that there is no record, no swarm, or that the density is left to the
// road.
double Traffic_SmartGen_TrfSwarm_GetDensity(void)
{
    return SmartGenGlob != nullptr ? SmartGenGlob->densitySim : -1.0;
}
