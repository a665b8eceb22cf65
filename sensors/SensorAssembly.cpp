// Sensor assembly: reads the numbered sensor instances (`Sensor.<i>.*`) of the vehicle's and
// the trailers' parameter files into one table at every test-run start and answers the sensor
// modules' look-ups. Also hands the core the GPU-sensor hooks of the raw-signal sensor kinds.
// Simulation thread (test-run start); only the look-ups and getters may run per cycle.
#include "sensors/SensorAssembly.h"
#include "sensors/SensorAssembly_Internal.h"

#include "core/num/ObjectId.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/rt/SimCore_GPUSensor.h"
#include "sensors/CameraRSI.h"
#include "sensors/FSpaceSensor.h"
#include "sensors/gpuCodingIF.h"
#include "sensors/LidarRSI.h"
#include "sensors/RadarRSI.h"
#include "sensors/SensorParam.h"
#include "sensors/USonicRSI.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Keeps one growable array of sensor entries in the shared `assembly` and answers questions from
// it. SensorAssembly_Init allocates the array and registers the GPU hooks, SensorAssembly_New
// empties and refills it file by file, and SensorAssembly_Cleanup releases both. For one instance,
// parseAssemblyFile builds an entry on the stack, readActive fills and checks it if it is active,
// and sensorAssembly_pushBack copies it into the array, which from then on owns its heap arrays.
// Look-ups walk the array by type and hand out pointers into it, so callers must fetch them again
// after a rebuild. A reader that fails returns -1, and the first failure ends the load.
tSensorAssembly assembly;

namespace {

const char *const Module = "Sensor Assembly";
// Also the size sensorAssembly_pushBack starts from when the table has no storage, for example
// after freeStorage.
constexpr int InitialCapacity = 8;

// Indexed by type code, so the order must follow tSensorType: SensorType_FromStr returns the
// position of the matching text as the code. A code added to the enum without a text here would
// leave a null pointer at the end, which the strcmp there would read.
const char *const TypeNames[SensorType_Count] = {
    "SAngle", "Inertial", "Object",    "FSpace",    "FSpacePlus", "TSign",
    "Line",   "Road",     "Collision", "ObjByLane", "GNav",       "Radar",
    "Camera", "RadarRSI", "USonicRSI", "LidarRSI",  "CameraRSI",  "GroundTruth"};

// Guards the accesses to TypeNames and assembly.TypeCount that are indexed by a caller's type.
bool validType(int type)
{
    return type >= 0 && type < SensorType_Count;
}

// The core reaches the sensor kinds only through these hooks (it sits below them).
void installGPUSensorHooks(bool on)
{
    // With `on` false every slot is set back to null, so the core keeps no pointer into the sensor
    // modules after clean-up. The five kinds registered here are the same five that hasCluster
    // names.
    SimCore_GPUSensor_SetResBufExtr(GPUSensor_FSpacePlus,
                                    on ? FSpaceSensor_Plus_ResBuf_Extr : nullptr);
    SimCore_GPUSensor_SetResBufExtr(GPUSensor_USonicRSI, on ? USonicRSI_ResBuf_Extr : nullptr);
    SimCore_GPUSensor_SetResBufExtr(GPUSensor_RadarRSI, on ? RadarRSI_ResBuf_Extr : nullptr);
    SimCore_GPUSensor_SetResBufExtr(GPUSensor_LidarRSI, on ? LidarRSI_ResBuf_Extr : nullptr);
    SimCore_GPUSensor_SetResBufExtr(GPUSensor_CameraRSI, on ? CameraRSI_ResBuf_Extr : nullptr);
    SimCore_GPUSensor_SetCodingIFReader(on ? gpuCodingIF_ReadParamCluster : nullptr);
}

// Frees what one entry owns and leaves it in the state of an entry without arrays. Since the
// pointers become null and free(NULL) does nothing, a second call on the same entry is harmless.
void freeEntryArrays(tSensorAssemblyEntry *e)
{
    free(e->CrossEchoes.Flags);
    e->CrossEchoes.Flags = nullptr;
    e->CrossEchoes.n = e->CrossEchoes.nOnes = 0;
    free(e->CPUAffinity);
    e->CPUAffinity = nullptr;
    e->nCPUAffinity = 0;
}

// Returns the table to having no storage at all. TypeCount is not touched here;
// SensorAssembly_Delete resets it. The entry loop has work only when this is called with a filled
// table, as when growing fails in sensorAssembly_pushBack.
void freeStorage()
{
    for (int i = 0; i < assembly.Count; i++) freeEntryArrays(&assembly.Entries[i]);
    free(assembly.Entries);
    assembly.Entries = nullptr;
    assembly.Count = 0;
    assembly.Capacity = 0;
}

// ---- which settings a type has ----

template <int N>
bool isOneOf(int type, const int (&types)[N])
{
    // The list length N is deduced from the braced list at the call, so a type is added to a group
    // by extending that list alone.
    for (int t : types)
        if (t == type) return true;
    return false;
}

// The types for which `.ExtMotion` is a required key. For the others the key is not read and the
// flag stays 0.
bool hasExtMotion(int t)
{
    return isOneOf(t, {SensorType_Object, SensorType_FSpace, SensorType_FSpacePlus,
                       SensorType_TSign, SensorType_Line, SensorType_RadarRSI, SensorType_USonicRSI,
                       SensorType_LidarRSI, SensorType_GroundTruth});
}
// The types for which `.Visualization` is required. ObjByLane is in this list but reads no colour,
// see readTypeSettings.
bool hasVisualization(int t)
{
    return isOneOf(t,
                   {SensorType_Object, SensorType_FSpace, SensorType_FSpacePlus, SensorType_Road,
                    SensorType_ObjByLane, SensorType_Radar, SensorType_Camera, SensorType_RadarRSI,
                    SensorType_USonicRSI, SensorType_LidarRSI, SensorType_GroundTruth});
}
// Point sizes are read for these types, and only when their visualization is on.
bool isRsiPointCloud(int t)
{
    return isOneOf(t, {SensorType_RadarRSI, SensorType_USonicRSI, SensorType_LidarRSI});
}
// Types with a cycle time and offset of their own. Those outside the list that pass through
// readTypeSettings get -1 for both.
bool hasCycleControl(int t)
{
    return isOneOf(t, {SensorType_Object, SensorType_FSpace, SensorType_TSign, SensorType_Line,
                       SensorType_ObjByLane, SensorType_GNav, SensorType_Radar, SensorType_Camera,
                       SensorType_GroundTruth});
}
// Types that may be computed in a worker thread; for these alone `.Parallelization` and `.Latency`
// are read.
bool hasThreading(int t)
{
    return isOneOf(t, {SensorType_Radar, SensorType_Camera, SensorType_GroundTruth});
}
// Types that must name a GPU cluster by `.Ref.Cluster`; the others get the reference (-1, -1).
bool hasCluster(int t)
{
    return isOneOf(t, {SensorType_FSpacePlus, SensorType_RadarRSI, SensorType_USonicRSI,
                       SensorType_LidarRSI, SensorType_CameraRSI});
}

// ---- reading one instance ----

// Reading state of one `Sensor.<i>`: the file, the key prefix and the message prefix.
struct tReader {
    tInfo *inf;
    // Stored next to the cluster index in RefCluster, because an index alone does not say which
    // parameter file it belongs to.
    int fileId;
    std::string key; // "Sensor.<i>"
    char msg[32];    // "Sensor Assembly <i>"

    // Builds a full key: with key "Sensor.3", k(".rot") gives "Sensor.3.rot". The result is a
    // temporary, so its c_str() may be used only within the same expression; code that needs the
    // key for longer keeps the string in a local.
    std::string k(const char *suffix) const { return key + suffix; }
};

// A required key read through fn: false when the reader reported it missing or malformed.
template <class F>
bool required(F &&fn)
{
    // Success is judged by whether the reader's error count moved during fn, not by the value fn
    // read. That way a value equal to a fallback, such as 0, still counts as read.
    const int nErr = GetInfoErrorCount();
    fn();
    return GetInfoErrorCount() == nErr;
}

// A one-column table of any length: a new array (free) and its length; NULL with n = 0 when the
// key is missing (reported when required) or malformed.
double *readColumn(tInfo *inf, const std::string &key, bool req, int *n)
{
    *n = 0;
    double *t =
        req ? iGetTable2(inf, key.c_str(), 1, n) : iGetTableOpt2(inf, key.c_str(), nullptr, 1, n);
    if (!t) *n = 0;
    return t;
}

// A file's number as an int, truncated toward zero; clamped to the int range (NaN: 0), where a
// plain conversion would be undefined.
int toInt(double v)
{
    // NaN is the one value that differs from itself. It has to be caught first, since it would
    // fail both range tests below and reach the cast.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int, so its negation is no int
    // literal. In-range values lose their fraction: 2.9 becomes 2 and -2.9 becomes -2.
    if (v <= -2147483648.0) return -2147483647 - 1;
    return (int)v;
}

// Logs an initialisation error; -1.
__attribute__((format(printf, 1, 2))) int fail(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    LogVariadic(LogKind_Err, EC_Init, fmt, ap);
    va_end(ap);
    // The constant result lets callers log and leave in one statement, `return fail(...)`.
    return -1;
}

// A refused setting of Sensor.<i>: its message followed by the value as written (unless the key
// has none), the key and the file ("<text> ('<value>'), key '<key>', file '<file>'", counted);
// -1.
int failKey(const tReader &r, const char *suffix, const char *text)
{
    // The text goes through "%s" because it can contain a sensor name from the file; a percent
    // sign in it must not be taken as a format.
    return Sensor_KeyError(r.inf, r.k(suffix).c_str(), "%s", text);
}

// The message of a refused setting: "<prefix>: <what>".
std::string msgOf(const char *prefix, const char *what)
{
    return std::string(prefix) + ": " + what;
}

// Fills the flag list of an ultrasonic entry. The key is required and an empty list is refused
// too. Each flag stands for one ultrasonic entry in file order, inactive ones included;
// SensorAssembly_GetCrossEchoes does the matching, because later entries are not known yet at this
// point.
int readCrossEchoes(const tReader &r, tSensorAssemblyEntry *e)
{
    int n = 0;
    double *t = readColumn(r.inf, r.k(".CrossEchoes"), true, &n);
    int *flags = t && n > 0 ? static_cast<int *>(calloc((size_t)n, sizeof(int))) : nullptr;
    // Reached for a missing key, an empty column and a failed allocation alike. `t` may still hold
    // the column in the last case, hence the free.
    if (!flags) {
        free(t);
        return failKey(r, ".CrossEchoes", msgOf(Module, "Invalid parametrization of cross echoes.").c_str());
    }
    // From here the entry owns the array, so a later failure needs no free here: parseAssemblyFile
    // releases the arrays of a rejected entry.
    e->CrossEchoes.Flags = flags;
    e->CrossEchoes.n = n;
    for (int k = 0; k < n; k++) {
        // Truncation applies, so 1.9 counts as 1 while 0.5 counts as 0.
        flags[k] = toInt(t[k]);
        if (flags[k] == 1) e->CrossEchoes.nOnes++;
    }
    free(t);
    e->CrossEchoes.AcrossFiles =
        iGetBoolOpt(r.inf, r.k(".CrossEchoesAcrossFiles").c_str(), 0) ? 1 : 0;
    return 0;
}

// Chooses which signals the body sensor has to deliver for a type. The result is a bit mask, so
// failure is reported separately through rv; that happens only for an Inertial sensor whose
// CalcClass cannot be read. An unknown CalcClass text is just a warning and falls back to
// "Global+Local".
uint32_t signalSelection(const tReader &r, int type, int *rv)
{
    *rv = 0;
    switch (type) {
    case SensorType_Inertial: {
        const char *cc = nullptr;
        if (!required([&] { cc = iGetStr(r.inf, r.k(".CalcClass").c_str()); }) || !cc) {
            *rv = fail("%s: Missing parameter CalcClass.", r.msg);
            return 0;
        }
        if (std::strcmp(cc, "Global") == 0) return BdySensor_Sig_Fr0;
        if (std::strcmp(cc, "Global+LocalNoG") == 0)
            return BdySensor_Sig_Fr0 | BdySensor_Sig_Own | BdySensor_Sig_NoGravity;
        // "Global+Local", and any other text, which is named
        if (std::strcmp(cc, "Global+Local") != 0) {
            // Kept in a local because the key is used twice in the warning call below.
            const std::string key = r.k(".CalcClass");
            iValueWarn(r.inf, key.c_str(),
                       "%s: unknown CalcClass '%s' (\"Global\", \"Global+Local\" or "
                       "\"Global+LocalNoG\"): \"Global+Local\" is used",
                       r.msg, iValueText(r.inf, key.c_str()));
        }
        return BdySensor_Sig_Fr0 | BdySensor_Sig_Own;
    }
    case SensorType_Radar:
        return BdySensor_Sig_Fr0 | BdySensor_Sig_Own;
    case SensorType_SAngle:
        return BdySensor_Sig_Own;
    default:
        return BdySensor_Sig_Fr0;
    }
}

// Reads the mounting rotation in the form the type uses: none, a single z angle, or a table of
// three. Values that are not read stay 0, because the entry starts zeroed.
int readRotation(const tReader &r, tSensorAssemblyEntry *e)
{
    switch (e->Type) {
    case SensorType_SAngle:
    case SensorType_Collision:
    case SensorType_ObjByLane:
    case SensorType_GNav:
        return 0;
    case SensorType_Road:
        // The z angle goes into the third slot, so rot keeps the same x, y, z layout for all
        // types; SensorAssembly_GetOrientation moves it to the front for its caller. A negative
        // result is a refusal, and other results are accepted.
        return iGetNumIn(r.inf, r.k(".rot_z").c_str(), 0.0, -HUGE_VAL, HUGE_VAL, &e->rot[2]) < 0
                   ? -1
                   : 0;
    default: {
        int rows = 0;
        const std::string key = r.k(".rot");
        if (iGetTable(r.inf, key.c_str(), e->rot, 3, 1, &rows) != 0) return -1;
        return iValuesFinite(r.inf, key.c_str(), e->rot, rows);
    }
    }
}

// Reads the two latency factors, which must satisfy 0 <= first <= second < infinity. A threaded
// sensor must give both. Otherwise a single value stands for both, and a missing key or another
// length gives 0 and 0. Parallelization must already be set in the entry when this runs.
int readLatency(const tReader &r, tSensorAssemblyEntry *e)
{
    int n = 0;
    double *t = readColumn(r.inf, r.k(".Latency"), false, &n);
    double lat[2] = {0.0, 0.0};
    if (n == 2) {
        lat[0] = t[0];
        lat[1] = t[1];
    } else if (e->Parallelization) {
        free(t);
        return failKey(r, ".Latency", msgOf(r.msg, "could not read latency values").c_str());
    } else if (n == 1) {
        lat[0] = lat[1] = t[0];
    }
    free(t);
    // Phrased as a negated condition so that NaN is refused, since comparisons with NaN are false.
    // For example 0.5 and 0.8 pass, while 0.8 and 0.5 fail.
    if (!(lat[0] >= 0.0 && lat[0] <= lat[1] && std::isfinite(lat[1])))
        return failKey(r, ".Latency", msgOf(r.msg, "thread latency factors are not valid").c_str());
    e->Latency[0] = lat[0];
    e->Latency[1] = lat[1];
    return 0;
}

// Reads the optional list of CPU numbers. Without the key, the entry keeps a null list of length
// 0, which counts as success.
int readCPUAffinity(const tReader &r, tSensorAssemblyEntry *e)
{
    int n = 0;
    double *t = readColumn(r.inf, r.k(".CPUAffinity"), false, &n);
    // a CPU number that is no number would pin the worker to CPU 0 without a word
    if (n > 0 && iTableFinite(r.inf, r.k(".CPUAffinity").c_str(), t, n, 1) != 0) {
        free(t);
        return -1;
    }
    if (n > 0) {
        e->CPUAffinity = static_cast<int *>(malloc((size_t)n * sizeof(int)));
        if (!e->CPUAffinity) {
            free(t);
            return fail("%s: Init - memory allocation failed.", Module);
        }
        // Rounds to the nearest whole number before converting, unlike the truncation used for the
        // flags and window positions: 2.5 gives CPU 3 and 1.9999 gives CPU 2.
        for (int k = 0; k < n; k++)
            e->CPUAffinity[k] = toInt(std::round(t[k])); // halves away from 0
        e->nCPUAffinity = n;
    }
    free(t);
    return 0;
}

// Reads the render mode and, unless it is "Disabled", the window position, which is then required.
// With "Disabled" the position is not looked at and stays 0, 0.
int readRenderMode(const tReader &r, tSensorAssemblyEntry *e)
{
    const char *mode = iGetStrOpt(r.inf, r.k(".Rse.RenderMode").c_str(), "Disabled");
    if (std::strcmp(mode, "Disabled") == 0) {
        e->RseRenderMode = SensorRse_Disabled;
        return 0;
    }
    if (std::strcmp(mode, "RawData") == 0)
        e->RseRenderMode = SensorRse_RawData;
    else if (std::strcmp(mode, "Color") == 0)
        e->RseRenderMode = SensorRse_Color;
    else
        return iValueError(r.inf, r.k(".Rse.RenderMode").c_str(),
                           "%s: Rse.RenderMode has invalid value \"%s\". Possible values are "
                           "\"Disabled\", \"RawData\" and \"Color\"",
                           r.msg, mode);
    double pos[2];
    int rows = 0;
    // The row count is tested as well, since a shorter table would leave part of `pos` without a
    // value.
    if (iGetTable(r.inf, r.k(".Rse.PositionInWindow").c_str(), pos, 2, 1, &rows) != 0 || rows != 2)
        return failKey(r, ".Rse.PositionInWindow",
                       msgOf(r.msg, "Could not read Rse.PositionInWindow.").c_str());
    e->RsePosInWin[0] = toInt(pos[0]);
    e->RsePosInWin[1] = toInt(pos[1]);
    return 0;
}

// The settings that depend on the type, in a fixed order; 0 or -1 after the message.
int readTypeSettings(const tReader &r, tSensorAssemblyEntry *e)
{
    const int t = e->Type;
    const char *msg = r.msg;
    // Reads a required flag and stores it as 0 or 1. The caller has to test the result, because a
    // failed read can leave the same 0 as a flag that is off.
    auto reqBool = [&](const char *suffix, unsigned char *out) {
        int v = 0;
        const bool ok = required([&] { v = iGetBool(r.inf, r.k(suffix).c_str()); });
        *out = v ? 1 : 0;
        return ok;
    };
    // A required whole number: a missing key is the reader's no-entry error, a value that is no
    // whole number ("nan", "40.5") is refused by its key.
    auto reqInt = [&](const char *suffix, int *out) {
        const std::string key = r.k(suffix);
        if (!iEntryHasValue(r.inf, key.c_str()))
            return required([&] { *out = iGetInt(r.inf, key.c_str()); });
        return iGetIntIn(r.inf, key.c_str(), 0, INT_MIN, INT_MAX, out) >= 0;
    };
    // Logs the refusal of one key with this instance's prefix and yields the -1 that
    // readTypeSettings returns.
    auto failAt = [&](const char *suffix, const char *what) {
        return failKey(r, suffix, msgOf(msg, what).c_str());
    };

    if (hasExtMotion(t) && !reqBool(".ExtMotion", &e->ExtMotion)) return -1;
    if (t == SensorType_FSpacePlus && !reqBool(".Quantities", &e->Quantities)) return -1;
    if (hasVisualization(t) && !reqBool(".Visualization", &e->Visualization)) return -1;
    // Visualization is still 0 for types without that setting, so this test also skips them. A
    // shown sensor must give exactly three colour parts, each within 0 to 1; NaN fails the range
    // test.
    if (e->Visualization && t != SensorType_ObjByLane) {
        int rows = 0;
        double c[3];
        if (iGetTable(r.inf, r.k(".VisColor").c_str(), c, 3, 1, &rows) != 0 || rows != 3)
            return failAt(".VisColor", "specify rgb color values between 0.0 and 1.0");
        for (int k = 0; k < 3; k++) {
            if (!(c[k] >= 0.0 && c[k] <= 1.0))
                return failAt(".VisColor", "specify rgb color values between 0.0 and 1.0");
            e->VisColor[k] = c[k];
        }
    }
    if (isRsiPointCloud(t) && e->Visualization) {
        // The cast rounds the value to single precision before it is stored in a double field. The
        // tests below therefore work on the rounded value: a tiny positive number that becomes 0
        // as a float is refused.
        e->VisPointSizeMin = (float)iGetDblOpt(r.inf, r.k(".VisPointSizeMin").c_str(), 5.0);
        e->VisPointSizeMax = (float)iGetDblOpt(r.inf, r.k(".VisPointSizeMax").c_str(), 15.0);
        // Picks the key to blame, so that the message points at the offending line of the file. If
        // both sizes are bad, the minimum is named.
        const char *bad = !(e->VisPointSizeMin > 0.0 && std::isfinite(e->VisPointSizeMin))
                              ? ".VisPointSizeMin"
                          : !(e->VisPointSizeMax > 0.0 && std::isfinite(e->VisPointSizeMax))
                              ? ".VisPointSizeMax"
                              : nullptr;
        if (bad != nullptr)
            return failAt(bad, "Expert Parameter VisPointSizeMax / VisPointSizeMin not valid "
                               "(<= 0)value");
    }
    if (hasCycleControl(t)) {
        if (!reqInt(".CycleTime", &e->CycleTime)) return -1;
        // The cycle time is settled before the offset is read, because the offset's upper limit
        // depends on it. With a cycle of 40 ms, offsets 0 to 39 are accepted and 40 is refused.
        if (e->CycleTime < 1) return failAt(".CycleTime", "Cycle time must have a positive non-zero value");
        if (!reqInt(".CycleOffset", &e->CycleOffset)) return -1;
        if (e->CycleOffset < 0)
            return failAt(".CycleOffset", "Cycle offset must have a non-negative value");
        // An offset is a phase within the cycle: one of a cycle or more only puts off the first
        // calculation, which is no offset a sensor has.
        if (e->CycleOffset >= e->CycleTime) {
            char what[96];
            std::snprintf(what, sizeof what, "Cycle offset must be below the cycle time (%d ms)",
                          e->CycleTime);
            return failAt(".CycleOffset", what);
        }
    } else {
        // -1 marks a type without its own cycle, which differs from any accepted time or offset.
        e->CycleTime = e->CycleOffset = -1;
    }
    if (hasThreading(t)) {
        // On unless the file turns it off. It must be set before readLatency, which insists on two
        // factors for a threaded sensor.
        e->Parallelization = iGetBoolOpt(r.inf, r.k(".Parallelization").c_str(), 1) ? 1 : 0;
        if (readLatency(r, e) != 0) return -1;
    }
    if (readCPUAffinity(r, e) != 0) return -1;
    if (t == SensorType_LidarRSI) {
        // The default is the single-precision 0.01 widened to double, so it differs slightly from
        // the double 0.01 and does not compare equal to it. A sleep time of 0 is accepted.
        e->SleepTime = iGetDblOpt(r.inf, r.k(".SleepTime").c_str(), (double)0.01f);
        if (!(e->SleepTime >= 0.0 && std::isfinite(e->SleepTime)))
            return failAt(".SleepTime", "SleepTime must have a positive value");
    }
    if (t == SensorType_RadarRSI) {
        e->FileOutput = iGetIntOpt(r.inf, r.k(".FileOutput").c_str(), 0);
        if (e->FileOutput != 0 && e->FileOutput != 1)
            return failAt(".FileOutput", "FileOutput must be either 0 or 1");
        if (readRenderMode(r, e) != 0) return -1;
    }
    if (hasCluster(t)) {
        int c = 0;
        if (!reqInt(".Ref.Cluster", &c)) return -1;
        if (c < 0) return failAt(".Ref.Cluster", "Ref.Cluster must have a positive value");
        e->RefCluster = {c, r.fileId};
    } else {
        e->RefCluster = {-1, -1};
    }
    if (t == SensorType_CameraRSI) {
        double p[2] = {0.0, 0.0};
        int rows = 0;
        // Only a negative result is an error; without the key, the position stays at 0, 0 from the
        // initialiser.
        if (iGetTableOpt(r.inf, r.k(".PosInWindow").c_str(), p, 2, 1, &rows) < 0) return -1;
        if (!(p[0] >= 0.0 && p[1] >= 0.0 && std::isfinite(p[0]) && std::isfinite(p[1])))
            return failAt(".PosInWindow", "PosInWindow must be positive");
        e->PosInWin[0] = toInt(p[0]);
        e->PosInWin[1] = toInt(p[1]);
    }
    // The entry being read is not in the table yet, so a count above 0 means that a collision
    // entry came earlier, in this file or in one read before it.
    if (t == SensorType_Collision && assembly.TypeCount[SensorType_Collision] > 0)
        return fail("%s: Only a single instance of the collision sensor is allowed.", Module);
    return 0;
}

// Whether a sensor of the type may sit on the frame of that id.
bool mountFrameAllowed(int type, int frameId)
{
    // The frame id carries both the kind of object that owns the frame and the frame's index on
    // it; the rules depend on the pair together with the sensor type.
    const int owner = Gen_ObjId2Type(frameId);
    const int idx = Gen_ObjId2iMountFrame(frameId);
    const bool truck = SimCore.VhclClass == VhclClass_Truck;
    const bool body = idx == MountFrame_Fr1A || idx == MountFrame_Fr1B;
    const bool seesObjects = type == SensorType_Object || type == SensorType_GroundTruth;

    switch (owner) {
    case ObjIdType_Vehicle:
        // Cab and platform frames are accepted on a truck only, for any sensor type. An Inertial
        // sensor must also pass the vehicle's own check of the frame, so this test has to come
        // before the general Inertial rule below.
        if (idx == MountFrame_FrCab || idx == MountFrame_FrPlf)
            return truck && (type != SensorType_Inertial || Vhcl_IsValidiMountFrame(idx));
        if (type == SensorType_Inertial) return Vhcl_IsValidiMountFrame(idx) != 0;
        return body || idx == MountFrame_Other2;
    case ObjIdType_Trailer:
        if (type == SensorType_Inertial) return Tr_IsValidiMountFrame(idx) != 0;
        // Line and GNav sensors are refused on a trailer whatever the frame; the remaining types
        // may use its two body frames.
        if (type == SensorType_Line || type == SensorType_GNav) return false;
        return body;
    case ObjIdType_Traffic:
    case ObjIdType_Static:
        // Traffic and static objects can carry only Object and GroundTruth sensors, and only on
        // their frame 0.
        return seesObjects && idx == 0;
    default:
        return false;
    }
}

// The kind whose instances a type's are among: FSpace and FSpacePlus entries are instances of
// one module, under one quantity prefix ("Sensor.FSpace.<name>.") and one look-up by name.
int nameSpaceOf(int type)
{
    return type == SensorType_FSpacePlus ? SensorType_FSpace : type;
}

// The active entry among whose instances e's would be that already has e's name, or NULL.
const tSensorAssemblyEntry *duplicateName(const tSensorAssemblyEntry *e)
{
    // Compares with entries already in the table. The candidate has not been appended yet, so it
    // cannot match itself. Inactive entries are passed over: their body sensor was never read, so
    // they have no name to clash with.
    for (int i = 0; i < assembly.Count; i++) {
        const tSensorAssemblyEntry &o = assembly.Entries[i];
        if (o.Active && nameSpaceOf(o.Type) == nameSpaceOf(e->Type) &&
            std::strcmp(o.BdySensor.name, e->BdySensor.name) == 0)
            return &o;
    }
    return nullptr;
}

// The settings of an active instance into e (type set); 0 or -1 after the message.
int readActive(const tReader &r, tSensorAssemblyEntry *e)
{
    // The order of steps matters: the body sensor is read first because its name and frame are
    // needed by the mount and duplicate checks at the end. On failure the entry may already own
    // arrays, which the caller has to free.
    const int t = e->Type;
    if (t == SensorType_USonicRSI && readCrossEchoes(r, e) != 0) return -1;
    // A collision sensor has no body sensor here, so it skips both the reading and the mount-frame
    // check further down.
    if (t != SensorType_Collision) {
        if (iGetNamedBdySensor(r.inf, r.key.c_str(), &e->BdySensor) != 0)
            return fail("%s: Error initializing Body Sensor", r.msg);
        int rv = 0;
        const uint32_t sel = signalSelection(r, t, &rv);
        if (rv != 0) return -1;
        BdySensor_SelectSignals(&e->BdySensor, sel);
    }
    if (readRotation(r, e) != 0) return -1;
    if (t == SensorType_SAngle || t == SensorType_Inertial) {
        // These two types skip readTypeSettings, so the cluster reference is set here; left
        // zeroed, it would read as cluster 0 of file 0. Their cycle time and offset stay 0.
        e->RefCluster = {-1, -1};
    } else if (readTypeSettings(r, e) != 0) {
        return -1;
    }
    // The frame pointer is tested before its id is read, so a body sensor without a frame is
    // refused by the same message as one on a forbidden frame.
    if (t != SensorType_Collision &&
        !(e->BdySensor.frame && mountFrameAllowed(t, e->BdySensor.frame->id)))
    {
        char what[128];
        std::snprintf(what, sizeof what, "%s: Error initializing Body Sensor for %s: invalid mount frame",
                      Module, e->BdySensor.name);
        return failKey(r, ".Mounting", what);
    }
    if (const tSensorAssemblyEntry *o = duplicateName(e)) {
        char what[160];
        std::snprintf(what, sizeof what, "%s: Duplicated sensor names given. It names Sensor.%d too",
                      Module, o->iInFile);
        // The message names the other entry by its number in its own file, which is what a user
        // finds there, not by its table position. That entry may be in a different parameter file.
        return failKey(r, ".name", what);
    }
    return 0;
}

// The instances of one parameter file appended in order of i; 0, or -1 at the first failure.
int parseAssemblyFile(int fileId)
{
    tInfo *inf = InfoParam_GetInf(fileId);
    if (!inf) return 0;
    int n = 0;
    // a count: below 0 is refused by key (it used to add nothing without a word)
    if (iGetCount(inf, "Sensor.N", 0, &n) < 0) return -1;
    for (int i = 0; i < n; i++) {
        tReader r{inf, fileId, "Sensor." + std::to_string(i), {}};
        // The longest text is the 15-character module name, a space and a 10-digit number, 26
        // characters in all, so it fits the 32 bytes.
        std::snprintf(r.msg, sizeof r.msg, "%s %d", Module, i);

        // A count beyond the instances the file defines is refused at the first one missing
        // (rather than walking up to a count of any size).
        if (!iEntryExists(inf, r.k(".Ref.Param").c_str()) &&
            !iEntryExists(inf, r.k(".Active").c_str()))
            return iValueError(inf, "Sensor.N",
                               "%s: Sensor.N = %s counts Sensor.%d, which the file does not "
                               "define (no key '%s')",
                               Module, iValueText(inf, "Sensor.N"), i, r.k(".Ref.Param").c_str());

        // Starts fully zeroed. The readers rely on this: settings that a type does not have keep 0
        // or null, and freeEntryArrays may be called at any stage.
        tSensorAssemblyEntry e{};
        e.InfoFile = inf;
        e.iInFile = i;
        if (iGetIntIn(inf, r.k(".Ref.Param").c_str(), -1, INT_MIN, INT_MAX, &e.RefParam) < 0)
            return -1;
        // An instance without a parameter set is left out of the table, so table position and file
        // number can drift apart. If Sensor.0 is left out, Sensor.1 gets Index 0 and iInFile 1.
        if (e.RefParam < 0) continue;

        int active = 0;
        required([&] { active = iGetBool(inf, r.k(".Active").c_str()); });
        e.Active = active ? 1 : 0;
        const std::string typeKey = "Sensor.Param." + std::to_string(e.RefParam) + ".Type";
        const char *text = nullptr;
        // The type is needed for inactive instances as well, because they are stored too and their
        // type is counted.
        if (!required([&] { text = iGetStr(inf, typeKey.c_str()); }) || !text)
            return fail("%s: Can't read %s.", r.msg, typeKey.c_str());
        const int type = SensorType_FromStr(text);
        if (type < 0)
            return iValueError(inf, typeKey.c_str(), "Sensor Parameters: Invalid Type ('%s')",
                               iValueText(inf, typeKey.c_str()));
        e.Type = static_cast<tSensorType>(type);

        // An inactive instance is appended with only its identity filled in: file, number,
        // parameter set and type. Its other settings stay zero, so even RefCluster is (0, 0)
        // rather than (-1, -1). It is kept because an inactive ultrasonic entry still takes up a
        // place in the cross-echo lists.
        if (e.Active && readActive(r, &e) != 0) {
            freeEntryArrays(&e);
            return -1;
        }
        // On success the table has taken over the arrays, so `e` must not free them when it goes
        // out of scope. On failure they still belong to `e` and are released here.
        if (sensorAssembly_pushBack(&e) != 0) {
            freeEntryArrays(&e);
            return -1;
        }
    }
    return 0;
}

} // namespace

// ---- type texts ----

const char *SensorType_Str(int type)
{
    return validType(type) ? TypeNames[type] : nullptr;
}

// The match is exact and case-sensitive: "Radar" gives 11, "radar" gives -1.
int SensorType_FromStr(const char *text)
{
    if (!text) return -1;
    for (int t = 0; t < SensorType_Count; t++)
        if (std::strcmp(text, TypeNames[t]) == 0) return t;
    return -1;
}

// ---- life cycle ----

int SensorAssembly_Init(void)
{
    // Must come before the hooks are installed, because clean-up ends by removing them. It also
    // makes a repeated call start from an empty table without leaking the old one.
    SensorAssembly_Cleanup();
    installGPUSensorHooks(true);
    assembly.Entries =
        static_cast<tSensorAssemblyEntry *>(calloc(InitialCapacity, sizeof(tSensorAssemblyEntry)));
    if (!assembly.Entries) return fail("%s: Init - memory allocation failed.", Module);
    assembly.Capacity = InitialCapacity;
    return 0;
}

// Rebuilds the table. Files are visited in the order of their numbers until an id of -1 ends the
// list, and that order becomes the order of the entries and of every look-up. After a failure, the
// entries read so far remain until the next SensorAssembly_Delete.
int SensorAssembly_New(void)
{
    SensorAssembly_Delete();
    if (BdySensor_CreateSensorDummyFrames() != 0) return -1;
    for (int n = 0;; n++) {
        const int id = InfoParam_No2FileId(n);
        if (id == -1) break;
        if (InfoParam_DefinesSensorInstances(id) && parseAssemblyFile(id) != 0) return -1;
    }
    return 0;
}

// Sets the count to 0 but keeps the block for the next run. Pointers handed out earlier then refer
// to slots that the next load overwrites.
void SensorAssembly_Delete(void)
{
    for (int &c : assembly.TypeCount) c = 0;
    for (int i = 0; i < assembly.Count; i++) freeEntryArrays(&assembly.Entries[i]);
    assembly.Count = 0;
}

void SensorAssembly_Cleanup(void)
{
    // Needed before freeStorage, as it resets the per-type counts that freeStorage leaves alone.
    SensorAssembly_Delete();
    freeStorage();
    installGPUSensorHooks(false);
}

// Appends by plain struct copy, so array pointers are handed over rather than duplicated. The
// entry passed in must not lie in the table itself, because growing can move the table before the
// copy is made.
int sensorAssembly_pushBack(const tSensorAssemblyEntry *entry)
{
    if (!entry) return -1;
    if (!validType(entry->Type)) return fail("%s: Init - invalid sensor type.", Module);
    if (assembly.Count >= assembly.Capacity) {
        // Capacity doubles, 8 to 16 to 32, so the ninth entry triggers the first growth.
        const int cap = assembly.Capacity > 0 ? 2 * assembly.Capacity : InitialCapacity;
        void *p = realloc(assembly.Entries, (size_t)cap * sizeof(tSensorAssemblyEntry));
        if (!p) {
            // A failed realloc leaves the old block allocated. The whole table is given up here,
            // including the arrays of the entries stored so far, but not those of the entry passed
            // in.
            freeStorage();
            return fail("%s: Init - memory allocation failed.", Module);
        }
        assembly.Entries = static_cast<tSensorAssemblyEntry *>(p);
        std::memset(assembly.Entries + assembly.Capacity, 0,
                    (size_t)(cap - assembly.Capacity) * sizeof(tSensorAssemblyEntry));
        assembly.Capacity = cap;
    }
    tSensorAssemblyEntry &e = assembly.Entries[assembly.Count];
    e = *entry;
    // Equals the array position, which SensorAssembly_GetNextActiveEntry depends on to continue
    // after an entry.
    e.Index = assembly.Count;
    // Counts inactive entries too. Zero therefore proves that a type is absent, but a larger count
    // does not promise an active one.
    assembly.TypeCount[entry->Type]++;
    assembly.Count++;
    return 0;
}

// ---- look-ups ----

int SensorAssembly_GetActiveInstanceCount(int type)
{
    if (!validType(type)) return 0;
    int n = 0;
    for (int i = 0; i < assembly.Count; i++)
        if (assembly.Entries[i].Type == type && assembly.Entries[i].Active) n++;
    return n;
}

namespace {

// The single search behind the look-ups that return an entry: a linear walk from a position to the
// next active entry of exactly this type.
tSensorAssemblyEntry *nextActive(int type, int from)
{
    for (int i = from < 0 ? 0 : from; i < assembly.Count; i++)
        if (assembly.Entries[i].Type == type && assembly.Entries[i].Active)
            return &assembly.Entries[i];
    return nullptr;
}

} // namespace

tSensorAssemblyEntry *SensorAssembly_GetFirstActiveEntry(int type)
{
    // The count gives a quick answer for a type that does not occur. The search is still needed
    // otherwise, as all entries of the type may be inactive.
    if (!validType(type) || assembly.TypeCount[type] == 0) return nullptr;
    return nextActive(type, 0);
}

tSensorAssemblyEntry *SensorAssembly_GetNextActiveEntry(const tSensorAssemblyEntry *entry)
{
    if (!entry || !validType(entry->Type)) return nullptr;
    // The walk resumes from the entry's stored position, so it must be an entry of the current
    // table.
    return nextActive(entry->Type, entry->Index + 1);
}

// Searches one exact type: an FSpacePlus entry is not found under FSpace, although the two share
// their names. At most one entry can match, because duplicate names are refused at load.
tSensorAssemblyEntry *SensorAssembly_GetByNameAndType(const char *name, int type)
{
    if (!name || !validType(type)) return nullptr;
    for (tSensorAssemblyEntry *e = nextActive(type, 0); e; e = nextActive(type, e->Index + 1))
        if (std::strcmp(e->BdySensor.name, name) == 0) return e;
    return nullptr;
}

// ---- getters ----

tInfo *SensorAssembly_GetInfoFile(const tSensorAssemblyEntry *entry)
{
    return entry ? entry->InfoFile : nullptr;
}

int SensorAssembly_GetInfoFileAssemblyIndex(const tSensorAssemblyEntry *entry)
{
    return entry ? entry->iInFile : -1;
}

int SensorAssembly_GetRefParam(const tSensorAssemblyEntry *entry)
{
    return entry ? entry->RefParam : -1;
}

// (-1, -1) comes back both for a null entry and for an active entry whose type has no cluster.
tSensorClusterRef SensorAssembly_GetRefRSICluster(const tSensorAssemblyEntry *entry)
{
    return entry ? entry->RefCluster : tSensorClusterRef{-1, -1};
}

int SensorAssembly_GetName(const tSensorAssemblyEntry *entry, const char **name)
{
    if (!entry || !name) return -1;
    *name = entry->BdySensor.name;
    return 0;
}

int SensorAssembly_GetBdySensor(const tSensorAssemblyEntry *entry, tBdySensor *out)
{
    if (!entry || !out) return -1;
    *out = entry->BdySensor;
    return 0;
}

// The caller's array needs three places, except for a Road entry, where only the first is written
// and the others keep their old content.
int SensorAssembly_GetOrientation(const tSensorAssemblyEntry *entry, double *out)
{
    if (!entry || !out) return -1;
    if (entry->Type == SensorType_Road) {
        out[0] = entry->rot[2];
    } else {
        for (int k = 0; k < 3; k++) out[k] = entry->rot[k];
    }
    return 0;
}

int SensorAssembly_GetExtMotion(const tSensorAssemblyEntry *entry)
{
    return entry ? entry->ExtMotion : 0;
}

int SensorAssembly_GetQuantities(const tSensorAssemblyEntry *entry)
{
    return entry ? entry->Quantities : 0;
}

int SensorAssembly_GetVisualization(const tSensorAssemblyEntry *entry)
{
    return entry ? entry->Visualization : 0;
}

int SensorAssembly_GetThreadingActive(const tSensorAssemblyEntry *entry)
{
    return entry ? entry->Parallelization : 0;
}

int SensorAssembly_GetVisColor(const tSensorAssemblyEntry *entry, double out[3])
{
    if (!entry || !out) return -1;
    for (int k = 0; k < 3; k++) out[k] = entry->VisColor[k];
    return 0;
}

int SensorAssembly_GetPosInWin(const tSensorAssemblyEntry *entry, int out[2])
{
    if (!entry || !out) return -1;
    out[0] = entry->PosInWin[0];
    out[1] = entry->PosInWin[1];
    return 0;
}

int SensorAssembly_GetLatency(const tSensorAssemblyEntry *entry, double out[2])
{
    if (!entry || !out) return -1;
    out[0] = entry->Latency[0];
    out[1] = entry->Latency[1];
    return 0;
}

// Succeeds with a null array and count 0 when the entry has no CPU list, so callers should test
// the count. The array is lent and must not be freed by the caller.
int SensorAssembly_GetCoreAffinity(const tSensorAssemblyEntry *entry, int **array, int *count)
{
    if (!entry || !array || !count) return -1;
    *array = entry->CPUAffinity;
    *count = entry->nCPUAffinity;
    return 0;
}

// -1 stands for a null entry as well as for a type without cycle control, while 0 is what SAngle
// and Inertial entries hold.
int SensorAssembly_GetCycleTime(const tSensorAssemblyEntry *entry)
{
    return entry ? entry->CycleTime : -1;
}

int SensorAssembly_GetCycleOffset(const tSensorAssemblyEntry *entry)
{
    return entry ? entry->CycleOffset : -1;
}

// An entry whose point sizes were not read, for instance because its visualization is off, gives
// 0; -1 is for a null entry only.
double SensorAssembly_GetVisPointSizeMin(const tSensorAssemblyEntry *entry)
{
    return entry ? entry->VisPointSizeMin : -1.0;
}

double SensorAssembly_GetVisPointSizeMax(const tSensorAssemblyEntry *entry)
{
    return entry ? entry->VisPointSizeMax : -1.0;
}

double SensorAssembly_GetSleepTime(const tSensorAssemblyEntry *entry)
{
    return entry ? entry->SleepTime : -1.0;
}

// Read for RadarRSI entries alone; the others report 0.
int SensorAssembly_GetFileOutput(const tSensorAssemblyEntry *entry)
{
    return entry ? entry->FileOutput : -1;
}

int SensorAssembly_GetRseRenderMode(const tSensorAssemblyEntry *entry)
{
    return entry ? entry->RseRenderMode : -1;
}

int SensorAssembly_GetRsePositionInWindowX(const tSensorAssemblyEntry *entry)
{
    return entry ? entry->RsePosInWin[0] : -1;
}

int SensorAssembly_GetRsePositionInWindowY(const tSensorAssemblyEntry *entry)
{
    return entry ? entry->RsePosInWin[1] : -1;
}

// Two counters run side by side over the ultrasonic entries. k steps through the flags and counts
// entries in scope, active or not; m is the slot in `values` and counts active entries of all
// files. With entries active, inactive, active in one file and flags 0, 1, 1, the second flag is
// ignored and the third sets values[1].
int SensorAssembly_GetCrossEchoes(const tSensorAssemblyEntry *entry, int *values)
{
    if (!entry || !values || entry->Type != SensorType_USonicRSI || !entry->CrossEchoes.Flags ||
        entry->CrossEchoes.n <= 0)
        return -1;
    const auto &ce = entry->CrossEchoes;
    int k = 0, m = 0;
    // Stops when the flags run out, so entries beyond a short list stay unset; surplus flags are
    // ignored.
    for (int i = 0; i < assembly.Count && k < ce.n; i++) {
        const tSensorAssemblyEntry &o = assembly.Entries[i];
        if (o.Type != SensorType_USonicRSI) continue;
        if (ce.AcrossFiles || o.InfoFile == entry->InfoFile) {
            if (o.Active && ce.Flags[k] != 0) values[m] = 1;
            k++;
        }
        // Advanced outside the scope test, so slots stay aligned across files. For a trailer entry
        // limited to its own file, two active vehicle instances move m to 2 while k is still 0,
        // and the trailer's first flag then governs values[2].
        if (o.Active) m++;
    }
    return 0;
}
