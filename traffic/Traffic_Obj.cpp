// The record of a traffic object: the parameter access of the objects (a key of the object in
// the test run over the same key of its template or of the behaviour file), the first parameter
// pass, the object's quantities with the placeholders that deleted objects' quantities read,
// the deletion of an object and the animation messages of the objects and pools. Test-run start
// thread; nothing here runs in the cycle.
#include "traffic/Traffic_Internal.h"

#include "core/dict/DataDict.h"
#include "core/num/ObjectId.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "driver/env/RouteUtils_DynPath.h"
#include "driver/manctrl/ManCtrl.h"
#include "driver/manctrl/ManText.h"
#include "driver/maneuver/Lights.h"
#include "driver/startpos/StartPosition_Traffic.h"
#include "vehicle/records/DriverRecords.h"
#include "road/eval/RoadEval.h"
#include "traffic/AutoDrv.h"
#include "traffic/Traffic.h"
#include "traffic/TrafficMan.h"
#include "traffic/TrafficMotion.h"
#include "traffic/TrafficRead_Internal.h"
#include "traffic/TrafficRoadPos.h"
#include "traffic/TrafficTrailer.h"
#include "traffic/Traffic_AutoWalk.h"
#include "vehicle/Vehicle.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// What the quantities of a deleted object point to; the dictionary's entries outlive the
// objects. The public placeholder's lane ids are -1.
tTrafficObj phPub;
// Stands in for the private record whenever trafficObj_DeclQuants runs as placeholder or gets no
// private record. All deleted objects share these few records, so nothing specific to one object
// can be read through them.
tTrafficObjPriv phPriv;
tTrafficMotion phMotion;
tTrafficMirrorExt phExt;

// Result buffer of cat_TRFINIT, one for all callers.
char catBuf[2048];

// prefix + key in buf (at most 127 characters).
const char *prefixed(char (&buf)[128], const char *prefix, const char *key)
{
    // A null prefix counts as an empty one here, whereas runHas takes a null prefix as "no entry
    // in the test run". Longer text is cut by snprintf and stays terminated.
    std::snprintf(buf, sizeof buf, "%s%s", prefix != nullptr ? prefix : "", key);
    return buf;
}

// Does the test run hold prefix + key?
bool runHas(tInfo *run, const char *prefix, const char *key, char (&buf)[128])
{
    // On true, buf holds the full key, which the callers then read with. With a null run or prefix
    // buf is left unwritten, so it may be used only after a true result.
    return run != nullptr && prefix != nullptr && iEntryExists(run, prefixed(buf, prefix, key));
}

} // namespace

// Brings the shared placeholders back to a known state, so values left in them by an earlier run
// do not show up in quantities bound to them.
void traffic_ResetPlaceholders(void)
{
    phPub = {};
    phPriv = {};
    phMotion = {};
    phExt = {};
    // The assignment above leaves the lane ids at 0, so the -1 has to be set after it.
    phPub.LaneId = -1;
    phPub.Lane.Act.LaneId = phPub.Lane.OnLeft.LaneId = phPub.Lane.OnRight.LaneId = -1;
}

// ---- parameter access ----

double trafficNumber(tInfo *inf, const char *key, double def)
{
    // v starts as def, so the default also comes back if the call leaves v unwritten.
    double v = def;
    iGetNumOpt(inf, key, def, &v);
    return v;
}

// Finds the file a key takes effect from, the test run before the template, for messages that name
// the right place. With prefix "Traffic.3.Template." and key "Color", the test run is asked for
// "Traffic.3.Template.Color" and the template for "Color". Returns null when neither has the key.
tInfo *trafficKeyFile(tInfo *run, tInfo *tmpl, const char *prefix, const char *key,
                      std::string *full)
{
    char k[128];
    if (runHas(run, prefix, key, k)) {
        if (full != nullptr) *full = k;
        return run;
    }
    // Set before the template is asked, so full is also valid when the result is null; it is then
    // the key without prefix.
    if (full != nullptr) *full = key;
    return tmpl != nullptr && iEntryExists(tmpl, key) ? tmpl : nullptr;
}

namespace {

// Text beyond 1023 characters is cut. The caller keeps the duty of va_start and va_end.
std::string formatV(const char *fmt, va_list ap)
{
    char buf[1024];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    return buf;
}

} // namespace

// Formats the text, looks up where the key comes from and reports the error against that file and
// key. If neither file has the key, the test run is named. The result of iValueError is passed on,
// so a caller can return it directly.
int trafficKeyError(tInfo *run, tInfo *tmpl, const char *prefix, const char *key, const char *fmt,
                    ...)
{
    va_list ap;
    va_start(ap, fmt);
    const std::string text = formatV(fmt, ap);
    va_end(ap);
    std::string full;
    tInfo *inf = trafficKeyFile(run, tmpl, prefix, key, &full);
    // The finished text goes through "%s", so a percent sign that came in with a value is not read
    // as a format again.
    return iValueError(inf != nullptr ? inf : run, full.c_str(), "%s", text.c_str());
}

// Same lookup as trafficKeyError, but it only writes a warning with key and file name and gives
// the caller no error code.
void trafficKeyWarn(tInfo *run, tInfo *tmpl, const char *prefix, const char *key, const char *fmt,
                    ...)
{
    va_list ap;
    va_start(ap, fmt);
    const std::string text = formatV(fmt, ap);
    va_end(ap);
    std::string full;
    tInfo *inf = trafficKeyFile(run, tmpl, prefix, key, &full);
    LogWarnF(EC_Init, "%s, key '%s', file '%s'", text.c_str(), full.c_str(),
             iGetFilename(inf != nullptr ? inf : run));
}

// Reads in layers: the template's value, or def without one, becomes the default for the test
// run's entry. With def 0 and 5 in the template the result is 5; a 7 in the test run makes it 7.
int trafficGetIntOpt(tInfo *run, tInfo *tmpl, const char *prefix, const char *key, int def)
{
    char k[128];
    const int v = tmpl != nullptr ? iGetIntOpt(tmpl, key, def) : def;
    return runHas(run, prefix, key, k) ? iGetIntOpt(run, k, v) : v;
}

// Layered like trafficGetIntOpt: the test run's entry wins over the template, and that over def.
long trafficGetLongOpt(tInfo *run, tInfo *tmpl, const char *prefix, const char *key, long def)
{
    char k[128];
    const long v = tmpl != nullptr ? iGetLongOpt(tmpl, key, def) : def;
    return runHas(run, prefix, key, k) ? iGetLongOpt(run, k, v) : v;
}

// Unlike the integer versions, the test run's entry must also have a value. A key that is there
// but empty falls through to the template, and to def without a template.
double trafficGetDblOpt(tInfo *run, tInfo *tmpl, const char *prefix, const char *key, double def)
{
    char k[128];
    if (runHas(run, prefix, key, k) && iEntryHasValue(run, k)) return trafficNumber(run, k, def);
    return tmpl != nullptr ? trafficNumber(tmpl, key, def) : def;
}

// Layered like trafficGetIntOpt. The pointer is handed on as it comes from the Info call or from
// def; no copy is made here, so the caller must not free it.
const char *trafficGetStrOpt(tInfo *run, tInfo *tmpl, const char *prefix, const char *key,
                             const char *def)
{
    char k[128];
    const char *v = tmpl != nullptr ? iGetStrOpt(tmpl, key, def) : def;
    return runHas(run, prefix, key, k) ? iGetStrOpt(run, k, v) : v;
}

// The template is read first in every case, even if the test run overrides the key, and its value
// is the default for the override.
long trafficGetLong(tInfo *run, tInfo *tmpl, const char *prefix, const char *key)
{
    char k[128];
    const long v = iGetLong(tmpl, key);
    return runHas(run, prefix, key, k) ? iGetLongOpt(run, k, v) : v;
}

double trafficGetDbl(tInfo *run, tInfo *tmpl, const char *prefix, const char *key)
{
    char k[128];
    // The template's key is reported when it is missing, also when the test run has it.
    const double v = tmpl != nullptr && iEntryHasValue(tmpl, key) ? trafficNumber(tmpl, key, 0)
                                                                  : iGetDbl(tmpl, key);
    // An override without a value is passed over, as in trafficGetDblOpt; the template's value v
    // then stands.
    return runHas(run, prefix, key, k) && iEntryHasValue(run, k) ? trafficNumber(run, k, v) : v;
}

// A table comes whole from one file: once the test run has the key, the template's rows are not
// looked at, so the two are never mixed.
int trafficGetTableOpt(tInfo *run, tInfo *tmpl, const char *prefix, const char *key, double *buf,
                       int capacity, int columns, int *rows)
{
    char k[128];
    if (runHas(run, prefix, key, k)) return iGetTableOpt(run, k, buf, capacity, columns, rows);
    // Without a template and without an entry in the test run, the result is 1 with zero rows, and
    // buf keeps what the caller put in it.
    if (tmpl == nullptr) {
        if (rows != nullptr) *rows = 0;
        return 1;
    }
    return iGetTableOpt(tmpl, key, buf, capacity, columns, rows);
}

// Same choice of file as trafficGetTableOpt, but it goes through iGetTable in both cases and has
// no branch for an absent template.
int trafficGetTable(tInfo *run, tInfo *tmpl, const char *prefix, const char *key, double *buf,
                    int capacity, int columns, int *rows)
{
    char k[128];
    if (runHas(run, prefix, key, k)) return iGetTable(run, k, buf, capacity, columns, rows);
    return iGetTable(tmpl, key, buf, capacity, columns, rows);
}

// Joins two texts, a null one counting as empty. The result stays valid until the next call, so a
// caller needing two results at once has to copy the first. Text beyond 2047 characters is cut.
const char *cat_TRFINIT(const char *a, const char *b)
{
    std::snprintf(catBuf, sizeof catBuf, "%s%s", a != nullptr ? a : "", b != nullptr ? b : "");
    return catBuf;
}

// Opens the Info file whose name stands under key in the test run. On success the caller owns the
// handle in *inf and releases it with InfoDelete. On each failure *inf is null, msg is logged and
// the result is -1.
int traffic_createInfofileHandle(tInfo *run, tInfo **inf, const char *key, const char *sub,
                                 const char *msg, const char *kind)
{
    *inf = nullptr;
    const char *name = run != nullptr ? iGetStrOpt(run, key, nullptr) : nullptr;
    if (name == nullptr || name[0] == '\0') {
        LogErrF(EC_Init, "%s", msg);
        return -1;
    }
    // An unset or empty data directory becomes "Data". With sub "X" and name "abc" the relative
    // path is then "Data/Traffic/X/abc".
    const std::string data = SimCore.DataDir != nullptr && SimCore.DataDir[0] ? SimCore.DataDir : "Data";
    const std::string rel = data + "/Traffic/" + sub + "/" + name;
    std::string path = rel;
    if (SimCore.ProjectDir != nullptr && SimCore.ProjectDir[0]) {
        const std::string inProject = std::string(SimCore.ProjectDir) + "/" + rel;
        // Opening the file is only the test whether the project directory has it; it is closed at
        // once and read below by its path. If it cannot be opened, the relative path stays in
        // force.
        if (FILE *f = std::fopen(inProject.c_str(), "r")) {
            std::fclose(f);
            path = inProject;
        }
    }
    tInfo *h = InfoNew();
    int version = 0;
    // The order of the conditions matters: the file is read only with a handle, and its ident is
    // checked only after a successful read.
    if (h == nullptr || iRead2(nullptr, h, path.c_str(), nullptr) != 0 ||
        SimCore_ParseFileIdent(h, kind, 14, 14, &version) < 0) {
        // The handle may exist although reading or the ident check failed, so it is released here
        // before the error return.
        if (h != nullptr) InfoDelete(h);
        LogErrF(EC_Init, "%s", msg);
        return -1;
    }
    *inf = h;
    return 0;
}

// ---- classes and kinds ----

int trafficObj_GetObjClass(tInfo *run, tInfo *tmpl, int *objClass, const char *prefix,
                           const char *objText, int log)
{
    // An object without the key gets the name "Unknown", so that name has to be known to
    // trafficObj_GetObjClassByStr if no warning is to appear.
    const char *name = trafficGetStrOpt(run, tmpl, prefix, "ObjectClass", "Unknown");
    const int rc = trafficObj_GetObjClassByStr(objClass, name);
    if (rc != 0 && log)
        trafficKeyWarn(run, tmpl, prefix, "ObjectClass",
                       "%s: Invalid Object-Class '%s': class Unknown", objText, name);
    // The error code is returned with log 0 as well; a caller that goes on with the class may
    // ignore it, as trafficObj_GetParamPre does.
    return rc;
}

// Writes the kind to *kind and returns the same value. def is the name used when neither file has
// the key. The comparison is case-sensitive: "movable" gives a static object and a warning.
int trafficObj_GetObjectKind(tInfo *run, tInfo *tmpl, int *kind, const char *def, const char *prefix)
{
    const char *name = trafficGetStrOpt(run, tmpl, prefix, "ObjectKind", def);
    *kind = std::strcmp(name, "Movable") == 0        ? TrfObjKind_Movable
            : std::strcmp(name, "StatWithName") == 0 ? TrfObjKind_StatWithName
                                                     : TrfObjKind_Static;
    // Any other name is a static object: a name of none of the kinds is said.
    if (*kind == TrfObjKind_Static && std::strcmp(name, "Static") != 0)
        trafficKeyWarn(run, tmpl, prefix, "ObjectKind",
                       "ObjectKind '%s' is none of Movable, StatWithName, Static: a static object",
                       name);
    return *kind;
}

// dst needs room for three values. If the key is found nowhere and there is no template, dst is
// not written, so a colour set earlier by the caller stays.
int trafficObj_GetColor(tInfo *run, tInfo *tmpl, double *dst, const char *prefix)
{
    int rows = 0;
    return trafficGetTableOpt(run, tmpl, prefix, "Color", dst, 3, -3, &rows);
}

// Creates the lights and sets their switches for the start. pub->State must be set before the
// call, since it decides on the ignition. Returns -1 when no lights could be created.
int trafficObj_InitLighting(tInfo *run, tTrafficObj *pub, tTrafficObjPriv *priv, const char *name,
                            const char *prefix)
{
    char k[128];
    // The flag does not decide whether lights are created; trafficObj_DeclQuants later uses it to
    // choose whether the control elements get quantities.
    priv->Lighting = run != nullptr ? iGetIntOpt(run, prefixed(k, prefix, "Lighting"), 0) : 0;
    priv->Lights = Lights_Create(name);
    if (priv->Lights == nullptr) return -1;
    // Objects in any other state, such as static ones or those in free motion, get neither
    // ignition nor main light here.
    if (pub->State == TrfState_Moving || pub->State == TrfState_Leaving) {
        // Each of the conditions below is enough for the main light. An Env.Time of 5 switches it
        // on, while exactly 6 or 18 does not by itself. Env therefore has to be filled before the
        // objects are set up.
        Lights_Set_CtrlElem_Ignition(priv->Lights, 1);
        // Lights on at night, in rain and in fog.
        if (Env.Time < 6 || Env.Time > 18 || Env.RainRate > 1 || Env.VisRangeInFog < 600)
            Lights_Set_CtrlElem_MainLight(priv->Lights, 2);
    }
    Lights_Create_Custom(priv->Lights, run, prefix);
    return 0;
}

// Returns the index of the trailer that object i names, -1 if it names none, and -2 if the name
// does not belong to a trailer. Callers must tell the two negative values apart: only -2 is an
// error.
int Traffic_GetTrailerId(tInfo *run, int i, int log)
{
    char k[128];
    std::snprintf(k, sizeof k, "Traffic.%d.TrailerName", i);
    const char *name = run != nullptr ? iGetStrOpt(run, k, "") : "";
    if (name[0] == '\0') return -1;
    const int t = Traffic_Object_Lookup(name);
    // The private record is touched only for an index from 0 to nObjManeuver - 1; an object found
    // beyond that range is refused like an unknown name. The class tested below is set by
    // trafficObj_GetParamPre, so that pass has to come first.
    const tTrafficObjPriv *priv = t >= 0 && t < Traffic_Data.nObjManeuver ? &Traffic_Data.Priv[t] : nullptr;
    if (priv == nullptr || priv->ObjectClass != TrfClass_Trailer) {
        if (log)
            LogErrF(EC_Init,
                    "Traffic object %d: Invalid trailer object '%s' (no traffic object of class "
                    "Trailer), key '%s', file '%s'",
                    i, name, k, iGetFilename(run));
        return -2;
    }
    return t;
}

// ---- first parameter pass ----

namespace {

// Does the step's "Limit" read as a word followed by the value 0 ("t 0", "s 0")?
bool limitIsZero(tInfo *run, const char *key)
{
    // A step without "Limit" reads as an empty text and so does not count as zero.
    const std::vector<std::string> f = ManText_Words(iGetStrOpt(run, key, ""));
    // Starts at 1 so that a second word that is no number cannot pass for zero. "t 0" gives true,
    // "t 5" gives false.
    double v = 1;
    return f.size() == 2 && iTextNumber(f[1].c_str(), &v) == 1 && v == 0;
}

// Compares only the beginning, so words after start do not matter: "auto 50" matches "auto". An
// absent key reads as an empty text and does not match.
bool dynStartsWith(tInfo *run, const char *key, const char *start)
{
    const char *dyn = iGetStrOpt(run, key, "");
    return std::strncmp(dyn, start, std::strlen(start)) == 0;
}

} // namespace

// Reads what must be known before the second pass: identity, class, state and kind, then creates
// the driver's record, the motion record and the lights as needed. It expects a cleared priv,
// because Motion is set without looking at an old pointer. On -1 the parts already created stay in
// priv, where trafficObj_Delete frees them.
int trafficObj_GetParamPre(tInfo *run, tInfo *tmpl, tTrafficObj *pub, tTrafficObjPriv *priv,
                           int i, int log, int keys)
{
    char P[64], T[64], txt[64], k[128];
    // With keys >= 0 the object is built from another object's keys. For i = 7 and keys = 2 the
    // parameters come from "Traffic.2.", while id, random state and messages use 7.
    const int ki = keys >= 0 ? keys : i;
    std::snprintf(P, sizeof P, "Traffic.%d.", ki);
    std::snprintf(T, sizeof T, "Traffic.%d.Template.", ki);
    std::snprintf(txt, sizeof txt, "Traffic object %d", i);

    // Preset for free motion, which does not ask for ObjectKind below and still needs a motion
    // record.
    pub->ObjectKind = TrfObjKind_Movable;
    pub->TrfId = i;
    pub->ObjId = ObjId_TrafficBase + i;
    // Based on i and not on ki, so objects sharing the same keys still differ: with seed 10,
    // objects 3 and 4 start at 13 and 14. The same seed gives the same start values again.
    priv->RandomState = static_cast<int>(SimCore.RandomSeed) + i;

    const char *name = run != nullptr ? iGetStrOpt(run, prefixed(k, P, "Name"), "") : "";
    std::snprintf(pub->Name, sizeof pub->Name, "%s", name);
    // The test is >= because the terminating zero takes one place of the array.
    if (log && std::strlen(name) >= sizeof pub->Name)
        LogWarnF(EC_Init, "Traffic %d: name '%s' too long; was renamed to '%s'", i, name, pub->Name);

    trafficObj_GetColor(run, tmpl, pub->Color, T);
    // The class has to be known this early: counting the maneuver steps, the trailer case and the
    // choice of objects with lights depend on it. An invalid class does not end the pass.
    trafficObj_GetObjClass(run, tmpl, &priv->ObjectClass, T, txt, log);

    int nMan = 0;
    const bool freeMotion = run != nullptr && iGetLongOpt(run, prefixed(k, P, "FreeMotion"), 0) != 0;
    if (freeMotion) {
        pub->State = TrfState_FreeMotion;
    } else {
        // In the test run's speed unit: the second pass converts it with the object's unit.
        pub->StartVelocity =
            run != nullptr ? iGetDblOpt(run, prefixed(k, P, "Man.Start.Velocity"), 0) : 0;
        // The counts as the test run gives them; one refused is logged by its key.
        int *nLongs = nullptr, *nLats = nullptr;
        // Keys are addressed by ki, so a copied object counts the maneuvers of the object it is
        // built from.
        const int counted = run != nullptr ? TrafficObj_GetManStepNumber(run, ki, &nMan, &nLongs,
                                                                         &nLats, priv->ObjectClass)
                                           : 0;
        // The count arrays are owned from here on, so each return below releases them, including
        // the one for a failed count.
        const std::unique_ptr<int[]> ownLong(nLongs), ownLat(nLats);
        if (counted < 0) {
            // For -2 the message has already been written during counting; a second one would name
            // the wrong cause.
            if (log && counted != -2)
                LogErrF(EC_Init, "%s: failed to allocate memory for maneuvers", txt);
            return -1;
        }
        // allZero stays true when there are no steps at all, which is why the choice of the
        // default kind also asks for nMan > 0.
        bool autoLong = false, autoLat = false, allZero = true;
        for (int m = 0; m < nMan; m++) {
            const int nLong = nLongs[m], nLat = nLats[m];
            for (int s = 0; s < nLong; s++) {
                std::snprintf(k, sizeof k, "Traffic.%d.Man.%d.LongStep.%d.Dyn", ki, m, s);
                // Once a step with "auto" is found, the remaining Dyn entries in this direction
                // are no longer read.
                autoLong = autoLong || dynStartsWith(run, k, "auto");
                std::snprintf(k, sizeof k, "Traffic.%d.Man.%d.LongStep.%d.Limit", ki, m, s);
                allZero = allZero && limitIsZero(run, k);
            }
            for (int s = 0; s < nLat; s++) {
                std::snprintf(k, sizeof k, "Traffic.%d.Man.%d.LatStep.%d.Dyn", ki, m, s);
                autoLat = autoLat || dynStartsWith(run, k, "auto");
                std::snprintf(k, sizeof k, "Traffic.%d.Man.%d.LatStep.%d.Limit", ki, m, s);
                allZero = allZero && limitIsZero(run, k);
            }
        }
        // The driver's record is made here and filled by the second parameter pass.
        priv->AutoDrvLat = autoLong && autoLat;
        // Only an "auto" in a longitudinal step creates the driver; lateral steps alone give
        // neither the record nor AutoDrvLat. A record that is already there is kept.
        if (autoLong && priv->AutoDrv == nullptr) {
            priv->AutoDrv = static_cast<tAutoDrv *>(std::calloc(1, sizeof(tAutoDrv)));
            if (priv->AutoDrv == nullptr) {
                if (log) LogErrF(EC_Init, "%s: failed to allocate memory for autonomous driver", txt);
                return -1;
            }
        }
        // The default kind follows from whether the object can move. Start velocity 10 gives
        // Movable. Velocity 0 with one maneuver whose limits all read "t 0" gives StatWithName,
        // while a single "t 5" among them gives Movable. The key ObjectKind overrides this.
        const char *def = pub->StartVelocity != 0 || (nMan > 0 && !allZero) ? "Movable" : "StatWithName";
        const int kind = trafficObj_GetObjectKind(run, tmpl, &pub->ObjectKind, def, T);
        pub->State = kind == TrfObjKind_Movable ? TrfState_Moving : TrfState_Static;
    }

    // Objects that are not movable keep a null Motion; code using it has to test for that, as
    // trafficObj_DeclQuants does.
    if (pub->ObjectKind == TrfObjKind_Movable) {
        auto *mot = static_cast<tTrafficMotion *>(std::calloc(1, sizeof(tTrafficMotion)));
        if (mot == nullptr) {
            if (log) LogErrF(EC_Init, "%s: failed to allocate memory for motion model", txt);
            return -1;
        }
        priv->Motion = mot;
        // Maneuvers and steps count from 0, so -12 cannot be mistaken for the index of one that is
        // running.
        mot->LongManIdx = mot->LatManIdx = -12;
        mot->LongStepIdx = mot->LatStepIdx = -12;
        mot->LongStepIdxQu = mot->LatStepIdxQu = -12;
        mot->ManCtrlQuants = SimCore_AddQuantsSelected("ManCtrl");
        // A text other than "FreezePos" and "FreezeVel" means Hide, without a warning.
        const char *end = run != nullptr ? iGetStrOpt(run, prefixed(k, P, "Man.TreatAtEnd"), "Hide") : "Hide";
        mot->TreatAtEnd = std::strcmp(end, "FreezePos") == 0   ? TrfTreatAtEnd_FreezePos
                          : std::strcmp(end, "FreezeVel") == 0 ? TrfTreatAtEnd_FreezeVel
                                                               : TrfTreatAtEnd_Hide;
        // A ball gets no maneuvers and is hidden at the end whatever the test run says. MotionKind
        // is taken as found in pub; this pass does not set it. Trailers also get no maneuvers but
        // keep the TreatAtEnd that was read.
        if (pub->MotionKind == TrfMotion_Ball) {
            mot->TreatAtEnd = TrfTreatAtEnd_Hide;
        } else if (priv->ObjectClass != TrfClass_Trailer &&
                   TrafficObj_NewMan(mot, nMan, txt, log) < 0) {
            return -1;
        }
        // An object that has no speed and no maneuvers and is not to be hidden is marked as
        // stopped from the start. This stands after TrafficObj_NewMan because it reads mot->nMan.
        // With TreatAtEnd Hide the mark stays off.
        if (!freeMotion && std::abs(pub->StartVelocity) <= 1e-6 && mot->nMan == 0 &&
            mot->TreatAtEnd != TrfTreatAtEnd_Hide)
            mot->Stopped = 1;
    }

    // These classes, and all objects that do not move, end the pass without lights, so
    // priv->Lights stays null for them.
    const int c = priv->ObjectClass;
    if (c == TrfClass_Unknown || c == TrfClass_Toy || c == TrfClass_Animal || c == TrfClass_People ||
        c == TrfClass_Bicycle || pub->ObjectKind != TrfObjKind_Movable)
        return 0;
    // Lighting is read with the prefix "Traffic.<n>." and not with the template prefix used for
    // colour, class and kind. State is set by now, as trafficObj_InitLighting requires.
    return trafficObj_InitLighting(run, pub, priv, txt, P);
}

// ---- quantities ----

void trafficObj_DeclQuants(tTrafficObj *pub, tTrafficObjPriv *priv, int bind, int placeholder,
                           tTrafficMirrorExt *ext)
{
    // An object of kind Static has no quantities at all, and so none to redirect when it is
    // deleted.
    if (pub->ObjectKind == TrfObjKind_Static) return;
    // Two switches work independently: bind decides for the pose quantities, placeholder for the
    // rest. With both set, a deleted object goes on showing its last pose from pub, while its
    // other quantities read the placeholder.
    tTrafficObj *const pose = bind ? pub : &phPub;
    tTrafficObj *const o = placeholder ? &phPub : pub;
    tTrafficObjPriv *const p = placeholder || priv == nullptr ? &phPriv : priv;
    // An object without a motion record still gets the full set of names; they read the
    // placeholder's values.
    tTrafficMotion *const m = placeholder || priv == nullptr || priv->Motion == nullptr ? &phMotion : priv->Motion;
    const bool movable = pub->ObjectKind == TrfObjKind_Movable;

    char prefix[32];
    // The name forms the dictionary keys. The placeholder call must see the same name as the first
    // call, otherwise the old entries are not the ones redefined.
    std::snprintf(prefix, sizeof prefix, "Traffic.%s.", pub->Name);
    tDDefault *df = DDefaultCreate("%s", prefix);
    constexpr int In = DDictPlace_IO_In, Out = DDictPlace_IO_Out, No = DDictPlace_None;

    DDefInt(df, "ObjId", "", &pose->ObjId, No);
    DDefInt(df, "AnimCatId", "", &pose->AnimCatId, No);
    DDefStates(DDefInt(df, "DetectLevel", "", &o->DetectLevel, Out), 3, 0);
    DDefDouble4(df, "sRoad", "m", &pose->sRoad, In);
    // Objects with a name that do not move get state and pose quantities only if the old set is
    // asked for; otherwise they have the four entries above.
    if (movable || traffic.StatObjOldQuants) {
        DDefStates(DDefInt(df, "State", "", &pose->State, In), 5, 0);
        DDefDouble4_3x1(df, "t", "m", pose->t_0, In);
        DDefDouble4_3x1(df, "r", "rad", pose->r_zyx, In);
        DDefDouble4(df, "tRoad", "m", &pose->tRoad, In);
    }
    if (movable) {
        DDefDouble4(df, "t2Ref", "m", &o->t2Ref, No);
        DDefDouble4(df, "Distance", "m", &o->Distance, No);
        DDefDouble4(df, "LongVel", "m/s", &o->LongVel, In);
        DDefDouble4(df, "LongAcc", "m/s^2", &o->LongAcc, In);
        DDefDouble4(df, "LatVel", "m/s", &o->LatVel, No);
        DDefDouble4_3x1(df, "a_1", "m/s^2", o->a_1, No);
        DDefDouble4_3x1(df, "a_0", "m/s^2", o->a_0, No);
        DDefDouble4_3x1(df, "v_1", "m/s", o->v_1, No);
        DDefDouble4_3x1(df, "v_0", "m/s", o->v_0, No);
        DDefDouble4(df, "rxv", "rad/s", &o->rxv, No);
        DDefDouble4(df, "ryv", "rad/s", &o->ryv, No);
        DDefDouble4(df, "rzv", "rad/s", &o->rzv, No);
        // With ext, the motion quantities come from that record instead of the object's own
        // motion. As a placeholder call this reads phExt, so ext then only tells which set of
        // names was declared and has to be given again.
        tTrafficMirrorExt *const x = ext == nullptr ? nullptr : placeholder ? &phExt : ext;
        DDefDouble4(df, "SteerAng", "rad", x ? &x->SteerAng : &m->SteerAng, No);
        DDefDouble4(df, "Roll_X", "rad", x ? &x->Roll_X : &m->Roll_X, No);
        DDefDouble4(df, "Pitch_X", "rad", x ? &x->Pitch_X : &m->Pitch_X, No);
        DDefInt(df, "Long.ManIdx", "", x ? &x->LongManIdx : &m->LongManIdx, No);
        DDefInt(df, "Long.Attrib", "", x ? &x->LongAttrib : &m->LongAttrib, No);
        DDefInt(df, "Lat.ManIdx", "", x ? &x->LatManIdx : &m->LatManIdx, No);
        DDefInt(df, "Lat.Attrib", "", x ? &x->LatAttrib : &m->LatAttrib, No);
        // Without ext these bind to the Qu fields, which are separate from LongStepIdx and
        // LatStepIdx in the motion record.
        DDefInt(df, "Long.StepIdx", "", x ? &x->LongStepIdx : &m->LongStepIdxQu, In);
        DDefInt(df, "Lat.StepIdx", "", x ? &x->LatStepIdx : &m->LatStepIdxQu, In);
        // The driver declares its own quantities. Objects with ext skip this and get the two
        // AutoDrv entries below from ext.
        if (x == nullptr && priv != nullptr && priv->AutoDrv != nullptr)
            AutoDrv_DeclQuants(priv->AutoDrv, prefix, placeholder);
        if (x != nullptr) {
            DDefUInt(df, "Lights.bm", "", &x->LightsBm, No);
            DDefDouble4(df, "AutoDrv.AxTgt", "m/s^2", &x->AxTgt, No);
            DDefDouble4(df, "AutoDrv.DesrSpd", "m/s", &x->DesrSpd, In);
        }
        // The optional groups depend on the selection. It has to be the same in the declaring and
        // in the placeholder call, or entries of a group would keep pointing into the deleted
        // object.
        if (SimCore_AddQuantsSelected("Traffic-Motion")) DDefDouble4_3x1(df, "omega_0", "rad/s", o->omega_0, No);
        if (SimCore_AddQuantsSelected("Traffic-DynPath")) {
            DDefInt(df, "DynPath.N", "", &p->Routing.nDynPath, No);
            // All places of the path are declared, not just the nDynPath in use, because the
            // length can change while the dictionary entries stay fixed.
            for (int k = 0; k < TrfDynPath_nMax; k++) {
                char n[32];
                std::snprintf(n, sizeof n, "DynPath.ObjId_%d", k);
                DDefInt(df, n, "", &p->Routing.DynPathObjId[k], No);
            }
        }
        DDefDouble4(df, "s2nextJunc", "m", &o->s2nextJunc, No);
        DDefDouble4(df, "s2lastJunc", "m", &o->s2lastJunc, No);
        DDefInt(df, "LinkObjId", "", &o->LinkObjId, No);
        DDefInt(df, "JuncObjId", "", &o->JuncObjId, No);
        DDefInt(df, "nextJuncObjId", "", &o->nextJuncObjId, No);
        DDefStates(DDefInt(df, "onJunction", "", &o->onJunction, No), 2, 0);
        DDefInt(df, "Lane.Act.LaneId", "", &o->Lane.Act.LaneId, No);
        DDefInt(df, "Lane.Act.isRight", "", &o->Lane.Act.isRight, No);
        if (SimCore_AddQuantsSelected("Traffic-Lane")) {
            const struct {
                const char *name;
                tTrafficLane *lane;
            } lanes[] = {{"Lane.Act.", &o->Lane.Act}, {"Lane.OnLeft.", &o->Lane.OnLeft},
                         {"Lane.OnRight.", &o->Lane.OnRight}};
            for (const auto &l : lanes) {
                std::string n = l.name;
                // LaneId and isRight of the actual lane are declared above for each movable
                // object; only the neighbouring lanes still need them.
                if (l.lane != &o->Lane.Act) {
                    DDefInt(df, (n + "LaneId").c_str(), "", &l.lane->LaneId, No);
                    DDefInt(df, (n + "isRight").c_str(), "", &l.lane->isRight, No);
                }
                DDefInt(df, (n + "Type").c_str(), "", &l.lane->Type, No);
                DDefDouble4(df, (n + "Width").c_str(), "m", &l.lane->Width, No);
                DDefDouble4(df, (n + "tMidLane").c_str(), "m", &l.lane->tMidLane, No);
            }
        }
        if (traffic.GCSActive) {
            DDefDouble(df, "GCS.Long", "rad", &o->GCS[0], No);
            DDefDouble(df, "GCS.Lat", "rad", &o->GCS[1], No);
            DDefDouble4(df, "GCS.Elev", "m", &o->GCS[2], No);
        }
        // The counter lies in the private record, hence p and not o.
        if (traffic.CalcGlobalSearchCalls) DDefInt(df, "nGSCalls", "", &p->nGSCalls, No);
    }
    // Releases only the helper with the common prefix; the entries defined through it remain.
    DDefaultDelete(df);

    // Lights, driver and walk quantities are redirected through the pointers in priv. The
    // placeholder call therefore has to come before trafficObj_Delete, which clears them.
    if (priv != nullptr && priv->Lights != nullptr) {
        Lights_DeclQuants_Bitmask(priv->Lights, prefix, placeholder, No);
        // The bitmask above is declared for any object with lights, the single elements only if
        // Lighting is set.
        if (priv->Lighting) {
            Lights_DeclQuants_CtrlElem(priv->Lights, prefix, placeholder, In);
            Lights_DeclQuants_CtrlElem_Custom(priv->Lights, prefix, placeholder, In);
            Lights_DeclQuants_LightElem_BrakeReverse(priv->Lights, prefix, placeholder, No);
        }
    }
    if (movable && priv != nullptr && priv->Motion != nullptr)
        p_Traffic_AutoWalk_DeclQuants(static_cast<tTrafficAutoWalk *>(priv->Motion->AutoWalk), prefix,
                                      placeholder);
}

// ---- deletion ----

void trafficObj_Delete(tTrafficObj *pub, tTrafficObjPriv *priv, int keep)
{
    // Without a private record only the public part below is released.
    if (priv != nullptr) {
        if (tTrafficMotion *m = priv->Motion) {
            // Everything hanging on the motion record has to go before the record itself is freed
            // at the end of this block.
            TrafficObj_FreeMan(m); // maneuvers, steps, start condition and maneuver control
            // First what the ball holds, then the ball itself.
            Traffic_Ball_Delete(m->Ball);
            delete m->Ball;
            trafficObj_FreeFr1Routing(m);
            trafficObj_DeleteTrailerModel(m);
            RoadDeleteRoadEval(m->MarkerRE);
            ManCtrl_Delete(m->ManCtrl);
            p_Traffic_AutoWalk_Delete(nullptr, static_cast<tTrafficAutoWalk *>(m->AutoWalk));
            // Pairs with the calloc in trafficObj_GetParamPre.
            std::free(m);
        }
        RoadDeleteRoadEval(priv->RoutingRE.RoadEval);
        RoadDeleteRoadPathCurveEval(priv->RoutingRE.PathCurveEval);
        Bound_Delete(priv->Bound);
        Lights_Delete(priv->Lights);
        RU_Route2DynPath_Delete(priv->Route2DynPath);
        AutoDrv_Delete(priv->AutoDrv);
        *priv = {};
    }
    Envelope_Free(&pub->Envelope);
    // The array form belongs to an allocation with new[]; a null pointer is fine here.
    delete[] pub->EnvelopeGlobal; // allocated by the second parameter pass
    pub->EnvelopeGlobal = nullptr;
    if (!keep) {
        *pub = {};
        return;
    }
    // Builds a fresh record with identity and last pose and copies it over the old one. It must
    // hold every field that trafficObj_DeclQuants binds through pose: ObjId, AnimCatId, sRoad,
    // tRoad, State, t_0 and r_zyx. A new pose quantity needs a line here too. The record keeps its
    // address, so those bindings stay valid.
    tTrafficObj k = {};
    k.TrfId = pub->TrfId;
    k.ObjId = pub->ObjId;
    k.AnimCatId = pub->AnimCatId;
    k.ObjectKind = pub->ObjectKind;
    k.OriginMark = pub->OriginMark;
    std::memcpy(k.Name, pub->Name, sizeof k.Name);
    k.State = pub->State;
    k.sRoad = pub->sRoad;
    k.tRoad = pub->tRoad;
    std::memcpy(k.t_0, pub->t_0, sizeof k.t_0);
    std::memcpy(k.r_zyx, pub->r_zyx, sizeof k.r_zyx);
    *pub = k;
}

// ---- animation messages ----

namespace {

// High byte first, whatever the machine's own order: 300 becomes 1, 44. Bits above the lower 16
// are dropped, so -1 goes out as 255, 255.
void put16(unsigned char *p, unsigned v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

// Narrows to single precision and writes the high byte first; 1.0 becomes 3F 80 00 00. The bits
// are taken by memcpy because reading a float through an integer pointer is undefined.
void putFlt(unsigned char *p, double d)
{
    const float f = static_cast<float>(d);
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    p[0] = static_cast<unsigned char>(u >> 24);
    p[1] = static_cast<unsigned char>(u >> 16);
    p[2] = static_cast<unsigned char>(u >> 8);
    p[3] = static_cast<unsigned char>(u);
}

// Message numbers, and sizes in bytes. The limit of 255 per message comes from the count, which
// has a single byte in the header. A geometry record is 4 bytes and 11 floats, thus 48; a script
// entry starts with a two-byte index and a one-byte count, thus 3.
enum {
    AnimMsg_ObjList = 24,
    ObjListRecSize = 40,
    ObjListPerMsg = 255,
    ObjListHdr = 16,
    AnimMsg_Contour = 26,
    ContourHdr = 16,
    ContourPntMax = 200,
    AnimMsg_GeoObj = 58,
    GeoRecSize = 48,
    GeoPerMsg = 255,
    GeoMsgMax = 16380,
    AnimMsg_ScriptObj = 59,
    ScriptMsgMax = 16384,
    ScriptHdr = 4,
    ScriptEntryHdr = 3
};

// Returns the function that sends a message. Traffic_CreateAnimMsg tests it for null once, so the
// message builders call it without a test.
int (*publishFunc())(int, const void *, int)
{
    return Vehicle_Anim.SimCore_Anim_PublishMsg;
}

// The object list, 255 objects a message, at least one message.
void objListMsgs(std::vector<unsigned char> &msg)
{
    const int n = Traffic_Data.nObjManeuver;
    msg.assign(ObjListHdr + ObjListRecSize * ObjListPerMsg, 0);
    // The condition first == 0 lets the loop run once even with no objects. With 300 objects it
    // sends 255 and then 45.
    for (int first = 0; first == 0 || first < n; first += ObjListPerMsg) {
        const int cnt = n - first < ObjListPerMsg ? n - first : ObjListPerMsg;
        // The buffer is used again for each message; without this the gaps in header and records
        // would carry bytes of the previous one.
        std::fill(msg.begin(), msg.end(), 0);
        put16(&msg[0], AnimMsg_ObjList);
        msg[2] = static_cast<unsigned char>(cnt);
        msg[3] = ObjListRecSize;
        // The prefix starts at byte 4 and the object limit stands at byte 14, so the prefix has 10
        // bytes. Both fields stay zero when the generator is off.
        if (Traffic_Data.SmartGenActive) {
            std::memcpy(&msg[4], Traffic_Data.SmartGenPrefix, sizeof Traffic_Data.SmartGenPrefix);
            put16(&msg[14], static_cast<unsigned>(p_Traffic_Data_NObj_SmartTraffic_Max()));
        }
        for (int k = 0; k < cnt; k++) {
            const tTrafficObj &o = Traffic_Data.Pub[first + k];
            // Layout of a record: name from byte 0, AnimCatId at 10, lights flag at 12, position
            // from 16 and rotation from 28, each as three floats. That ends at 40, the record
            // size.
            unsigned char *r = &msg[ObjListHdr + ObjListRecSize * k];
            std::memcpy(r, o.Name, sizeof o.Name);
            put16(r + 10, static_cast<unsigned>(o.AnimCatId));
            r[12] = Traffic_Data.Priv[first + k].Lights != nullptr ? 1 : 0;
            for (int j = 0; j < 3; j++) {
                putFlt(r + 16 + 4 * j, o.t_0[j]);
                putFlt(r + 28 + 4 * j, o.r_zyx[j]);
            }
        }
        // Only the filled part is sent: 45 objects make 16 + 40 * 45 = 1816 bytes.
        publishFunc()(AnimMsg_ObjList, msg.data(), ObjListHdr + ObjListRecSize * cnt);
        if (n == 0) break;
    }
}

// One message per object whose envelope is a contour: its points in the object frame (the
// start point of each face is a point of the polygon).
void contourMsgs(std::vector<unsigned char> &msg)
{
    for (int i = 0; i < Traffic_Data.nObjManeuver; i++) {
        const tTrafficObj &o = Traffic_Data.Pub[i];
        const tEnvelope &e = o.Envelope;
        if (e.Kind != Envelope_Contour || e.Areas == nullptr || e.nAreas <= 0) continue;
        // Points after the 200th are left out.
        const int p = e.nAreas < ContourPntMax ? e.nAreas : ContourPntMax;
        // Sized for this object alone, because msg.size() is the length sent below; 4 points give
        // 16 + 8 * 4 = 48 bytes.
        msg.assign(ContourHdr + 8 * p, 0);
        put16(&msg[0], AnimMsg_Contour);
        put16(&msg[2], static_cast<unsigned>(p));
        std::memcpy(&msg[4], o.Name, sizeof o.Name);
        for (int k = 0; k < p; k++) {
            putFlt(&msg[ContourHdr + 8 * k], e.Areas[k].P[0]);
            putFlt(&msg[ContourHdr + 8 * k + 4], e.Areas[k].P[1]);
        }
        publishFunc()(AnimMsg_Contour, msg.data(), static_cast<int>(msg.size()));
    }
}

// The geometry pool, 255 records a message; the file names after the last records, and those
// that do not fit in messages of names only.
void geoObjMsgs(std::vector<unsigned char> &msg)
{
    int n = 0;
    const tTrafficGeoObj *g = Traffic_GetGeoObjs(&n);
    if (n == 0) return;
    msg.assign(GeoMsgMax, 0);
    // Starts a message: clears the whole buffer and writes the four header bytes. It also serves
    // for messages of names only, with a count of 0.
    auto header = [&](int cnt) {
        std::fill(msg.begin(), msg.end(), 0);
        put16(&msg[0], AnimMsg_GeoObj);
        msg[2] = static_cast<unsigned char>(cnt);
        msg[3] = GeoRecSize;
    };
    for (int first = 0; first < n; first += GeoPerMsg) {
        const int cnt = n - first < GeoPerMsg ? n - first : GeoPerMsg;
        header(cnt);
        for (int k = 0; k < cnt; k++) {
            const tTrafficGeoObj &e = g[first + k];
            unsigned char *r = &msg[4 + GeoRecSize * k];
            put16(r, static_cast<unsigned>(e.Index));
            r[2] = static_cast<unsigned char>(e.ObjectKind);
            r[3] = static_cast<unsigned char>(e.MotionKind);
            // The order of these values is the layout the receiver reads; they fill bytes 4 to 47
            // of the record.
            const double v[11] = {e.Length,   e.Width,    e.Height,  e.Color[0],
                                  e.Color[1], e.Color[2], e.zOff,    e.Fr12CoM,
                                  e.Fr12Obj,  e.Hitch[0], e.Hitch[1]};
            for (int j = 0; j < 11; j++) putFlt(r + 4 + 4 * j, v[j]);
        }
        // Full messages go out without names. With 300 entries the first has 4 + 48 * 255 = 12244
        // bytes; the second holds 45 records, and the names start at byte 2164.
        if (first + cnt < n) {
            publishFunc()(AnimMsg_GeoObj, msg.data(), 4 + GeoRecSize * cnt);
            continue;
        }
        // The names of all entries follow the last records.
        size_t len = 4 + GeoRecSize * static_cast<size_t>(cnt);
        // Runs over the whole pool from entry 0, not only over the records of this last message.
        for (int k = 0; k < n; k++) {
            // The terminating zero is sent too, as it separates the names.
            const size_t add = std::strlen(g[k].FName) + 1;
            // Keeps each message below 16380 bytes, which is also the size of the buffer, so the
            // copy below stays inside it.
            if (len + add >= GeoMsgMax) {
                publishFunc()(AnimMsg_GeoObj, msg.data(), static_cast<int>(len));
                header(0);
                len = 4;
                if (len + add >= GeoMsgMax) continue; // a name this long fits no message
            }
            std::memcpy(&msg[len], g[k].FName, add);
            len += add;
        }
        publishFunc()(AnimMsg_GeoObj, msg.data(), static_cast<int>(len));
    }
}

// The script pool, as many entries a message as fit in 16384 bytes (and 255).
void scriptObjMsgs(std::vector<unsigned char> &msg)
{
    int n = 0;
    const tTrafficScriptObj *so = Traffic_GetScriptObjs(&n);
    if (n == 0) return;
    msg.assign(ScriptMsgMax, 0);
    size_t len = ScriptHdr;
    int cnt = 0;
    // Sends the collected entries and starts over; with none collected it does nothing. The buffer
    // need not be cleared, since entries are written without gaps and only len bytes are sent.
    auto flush = [&]() {
        if (cnt == 0) return;
        put16(&msg[0], AnimMsg_ScriptObj);
        msg[2] = static_cast<unsigned char>(cnt);
        msg[3] = 0;
        publishFunc()(AnimMsg_ScriptObj, msg.data(), static_cast<int>(len));
        len = ScriptHdr;
        cnt = 0;
    };
    for (int i = 0; i < n; i++) {
        const tTrafficScriptObj &e = so[i];
        // TotalSize must be the sum over the items of name with its zero, one byte for nArgs, and
        // ArgSize. The room is checked with it, while the loop below writes by the items
        // themselves. An item "abc" with 8 bytes of arguments counts 4 + 1 + 8 = 13.
        const size_t size = ScriptEntryHdr + e.TotalSize;
        if (ScriptHdr + size > ScriptMsgMax) continue; // an entry this large fits no message
        // A message may be filled to exactly 16384 bytes.
        if (len + size > ScriptMsgMax || cnt == 255) flush();
        // Taken only after the possible flush, which moves len back to the header.
        unsigned char *p = &msg[len];
        put16(p, static_cast<unsigned>(e.TrfIndex));
        p[2] = e.nScripts;
        p += ScriptEntryHdr;
        for (int k = 0; k < e.nScripts; k++) {
            const tTrafficScriptItem &it = e.Items[k];
            // An item without a name is written as one zero byte, an empty text to the receiver.
            const size_t nl = it.FName != nullptr ? std::strlen(it.FName) + 1 : 1;
            if (it.FName != nullptr)
                std::memcpy(p, it.FName, nl);
            else
                *p = 0;
            p += nl;
            *p++ = it.nArgs;
            if (it.ArgSize > 0) std::memcpy(p, it.Args, it.ArgSize);
            p += it.ArgSize;
        }
        len += size;
        cnt++;
    }
    // Sends the last message, which the loop leaves unfinished.
    flush();
}

} // namespace

int Traffic_CreateAnimMsg(void)
{
    if (publishFunc() == nullptr) return 0;
    // With the generator active the object list is sent even without objects, since its header
    // carries the prefix and the object limit.
    if (Traffic_Data.nObjManeuver == 0 && !Traffic_Data.SmartGenActive) return 0;
    try {
        // One buffer serves all four builders; each sets its size with assign before writing, so
        // none may rely on what the one before left.
        std::vector<unsigned char> msg;
        objListMsgs(msg);
        scriptObjMsgs(msg);
        contourMsgs(msg);
        geoObjMsgs(msg);
    } catch (...) {
        // Start code: without memory for a message the visualisation goes without it.
    }
    // The result is 0 on every path. If memory runs out midway, messages already published stay
    // sent and the rest are dropped.
    return 0;
}
