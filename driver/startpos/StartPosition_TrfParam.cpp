// The description of a traffic object (class, kind, motion kind, dimensions, overhangs,
// hitches) read from its template file with the test run's overrides, the set-up of the start
// records of all objects, and the preview that lists what each object looks like.
#include "driver/startpos/StartPosition_Traffic.h"

#include "core/rt/InfoUtils.h"
#include "infofile/Info.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The one buffer behind trafficSPKey. A key is valid until the next call, so two keys cannot be
// used in one expression, and one that must last has to be copied, as objKeyAt and
// trafficSPGetTableOpt do.
char KeyBuf[2048];

// The index in this list is stored as ObjClass and the loop runs up to TrfCls_Trailer, so order
// and length must match the TrfCls_ values.
const char *const ClassNames[] = {"Toy", "Animal", "People", "Bicycle", "Motorcycle", "Car", "Van",
                                  "Caravan", "Bus", "Coach", "Truck", "Truck_Semi", "Trailer"};
// The index plus 1 is stored as MotionKind, so the order must follow the TrfMK_ values.
const char *const MotionNames[] = {"4Wheel", "2Wheel", "Pedestrian", "Ball", "SemiTrailer"};

// An object key: the test run's "Traffic.<n>.Template." override wins over the template.
const char *objStr(tInfo *inf, tInfo *tmpl, const char *prefix, const char *key, const char *def)
{
    char tp[64];
    snprintf(tp, sizeof tp, "%sTemplate.", prefix);
    const char *v = iGetStrOpt(inf, trafficSPKey(tp, key), nullptr);
    if (!v && tmpl) v = iGetStrOpt(tmpl, key, nullptr);
    return v ? v : def;
}

// Where an object key comes from, for a message: ", key '<key>', file '<file>'" of the test
// run's "Traffic.<n>.Template." override or else of the template.
std::string objKeyAt(tInfo *inf, tInfo *tmpl, const char *prefix, const char *key)
{
    char tp[64];
    snprintf(tp, sizeof tp, "%sTemplate.", prefix);
    const std::string full = trafficSPKey(tp, key);
    const bool run = inf && iGetStrOpt(inf, full.c_str(), nullptr);
    return ", key '" + (run ? full : std::string(key)) + "', file '" +
           iGetFilename(run ? inf : tmpl) + "'";
}

// A number of a value (def when absent, empty or no number as a whole: the traffic's own reader
// of such a key refuses it by key and file).
double number(const char *v, double def)
{
    double x = def;
    return v && iTextNumber(v, &x) == 1 ? x : def;
}

// A count or switch as the key readers take a whole number ("010" is 8, "0x2" 2); def when v is
// none (a fraction, a word), which the traffic model's own read of the key refuses by key and file.
int whole(const char *v, int def)
{
    long x = def;
    return v && iTextWhole(v, INT_MIN, INT_MAX, &x) == 1 ? static_cast<int>(x) : def;
}

// A key of the test run alone, with no fallback to the template, for what belongs to the run and
// not to the kind of object, such as its name and start velocity.
const char *startStr(tInfo *inf, const char *prefix, const char *key, const char *def)
{
    return iGetStrOpt(inf, trafficSPKey(prefix, key), def);
}

} // namespace

// prefix must not be a key returned earlier: it would be read while the buffer it lies in is
// overwritten. The test only reports this case and goes on. Longer keys are cut at the buffer's
// size.
const char *trafficSPKey(const char *prefix, const char *key)
{
    if (prefix >= KeyBuf && prefix < KeyBuf + sizeof KeyBuf)
        printf("Internal error - buffer overlap: cat('%s', '%s')\n", prefix, key);
    snprintf(KeyBuf, sizeof KeyBuf, "%s%s", prefix, key);
    return KeyBuf;
}

void trafficSPPrefix(int n, char prefix[32], char label[32])
{
    if (prefix) snprintf(prefix, 32, "Traffic.%d.", n);
    if (label) snprintf(label, 32, "Traffic object %d", n);
}

// A record with a KeyPrefix reads its keys there instead of under "Traffic.<n>.", while messages
// keep naming it by its number.
void trafficSPRecPrefix(const tStartPosTrfObj *rec, char prefix[32], char label[32])
{
    trafficSPPrefix(rec->Index, prefix, label);
    if (prefix && rec->KeyPrefix) snprintf(prefix, 32, "%s", rec->KeyPrefix);
}

// Reads a table and returns its number of rows. dst is touched only on success, so callers put
// their defaults in first and need not look at the result. Six numbers with columns 3 return 2;
// four give the message and 0. A short table overwrites just its leading numbers and the rest of
// dst keeps its defaults.
int trafficSPGetTableOpt(tInfo *inf, tInfo *tmpl, const char *prefix, const char *key, double *dst,
                         int capacity, int columns, int *count, tStartPosLogFunc errF)
{
    if (count) *count = 0;
    char tp[64];
    snprintf(tp, sizeof tp, "%sTemplate.", prefix ? prefix : "");
    tInfo *src = inf;
    const char *k = trafficSPKey(tp, key);
    char full[2048];
    snprintf(full, sizeof full, "%s", k);
    // The override replaces the template's table as a whole; the two are not merged number by
    // number.
    if (!inf || !iEntryExists(inf, full)) {
        src = tmpl;
        snprintf(full, sizeof full, "%s", key);
    }
    if (!src) return 0;
    double v[16];
    int n = 0;
    const int rv = startPos_GetTableOpt(src, full, v, 16, &n, errF);
    if (rv == 1 || n == 0) return 0;
    if (columns < 1) columns = 1;
    if (rv == 0 && n % columns != 0) {
        TrfStartPosLogF(errF, "Wrong number of elements or syntax error in '%s', file '%s'\n", full,
                        iGetFilename(src));
        return 0;
    }
    if (rv != 0 || n > capacity) return 0; // more numbers than room: ignored
    for (int i = 0; i < n; i++) dst[i] = v[i];
    if (count) *count = n / columns;
    return n / columns;
}

// Derives a record's shape and motion from its keys. The order matters: class and motion settle
// first, then length, then the centre of mass, and the hitches and axles are measured from that.
// Returns -1 for values that cannot be used; much else falls back to a default. *freeMotion is
// only ever set to 1 here, so the caller has to clear it first.
int trafficObj_GetInfofileParam(tInfo *inf, tInfo *tmpl, tStartPosTrfObj *rec, int n, int *freeMotion,
                                tStartPosLogFunc errF, tStartPosLogFunc warnF)
{
    char prefix[32], label[32];
    trafficSPPrefix(n, prefix, label);
    if (rec->KeyPrefix) snprintf(prefix, sizeof prefix, "%s", rec->KeyPrefix);
    rec->MovableTrailer = rec->MovesAtStart = rec->Movable = rec->Frozen = 0;
    rec->StartRot[0] = rec->StartRot[1] = rec->StartRot[2] = 0;

    rec->AnimateHitch = whole(objStr(inf, tmpl, prefix, "Motion.AnimateHitch", nullptr), 0);

    const char *cls = objStr(inf, tmpl, prefix, "ObjectClass", "Unknown");
    rec->ObjClass = TrfCls_Unknown;
    if (std::strcmp(cls, "Unknown") != 0) {
        // "Unknown" written out is accepted silently; any other word that matches no name gets the
        // warning and the same class.
        for (int i = 0; i <= TrfCls_Trailer; i++)
            if (std::strcmp(cls, ClassNames[i]) == 0) rec->ObjClass = i;
        if (rec->ObjClass == TrfCls_Unknown)
            TrfStartPosLogF(warnF, "%s: Invalid Object-Class '%s': class Unknown%s\n", label, cls,
                            objKeyAt(inf, tmpl, prefix, "ObjectClass").c_str());
    }

    int fm = whole(startStr(inf, prefix, "FreeMotion", nullptr), 0) != 0;
    if (fm && freeMotion) *freeMotion = 1;
    double v0 = number(startStr(inf, prefix, "Man.Start.Velocity", nullptr), 0);
    // A start velocity that is no number would move the object nowhere and poison its sensors.
    if (!std::isfinite(v0)) {
        TrfStartPosLogF(errF, "%s: Value '%s' is no number, key '%s', file '%s'\n", label,
                        startStr(inf, prefix, "Man.Start.Velocity", ""),
                        trafficSPKey(prefix, "Man.Start.Velocity"), iGetFilename(inf));
        return -1;
    }
    const char *unit = iGetStrOpt(inf, "Traffic.SpeedUnit", "");
    // Speeds are kept in m/s: 36 with the unit "kmh" becomes 10. Any other unit word leaves the
    // number as it is.
    if (std::strcmp(unit, "kmh") == 0) v0 /= 3.6;
    const int nMan = whole(startStr(inf, prefix, "nMan", nullptr), 0);
    const char *atEnd = startStr(inf, prefix, "Man.TreatAtEnd", "");
    const bool freezing = std::strcmp(atEnd, "FreezePos") == 0 || std::strcmp(atEnd, "FreezeVel") == 0;
    const bool moving = std::fabs(v0) > 1e-6;

    // The default kind depends on the run: an object with free motion, a start velocity or
    // manoeuvres counts as movable, any other as static. That is why velocity and nMan are read
    // before it.
    const char *kind = objStr(inf, tmpl, prefix, "ObjectKind", fm || moving || nMan != 0 ? "Movable" : "StatWithName");
    if (std::strcmp(kind, "Movable") == 0) {
        rec->ObjKind = TrfOK_Movable;
        rec->Movable = 1;
        rec->MovableTrailer = rec->ObjClass == TrfCls_Trailer;
        if (!fm) {
            rec->MovesAtStart = moving || nMan > 0;
            // Frozen means movable in kind but standing for the whole run: no start velocity, no
            // manoeuvre, and a freeze asked for at the end. With free motion neither this nor
            // MovesAtStart is set, since the motion is not known from the keys.
            rec->Frozen = !moving && freezing && nMan == 0;
        }
    } else {
        rec->ObjKind = std::strcmp(kind, "StatWithName") == 0 ? TrfOK_StatWithName : TrfOK_Other;
    }

    const char *mk = objStr(inf, tmpl, prefix, "Motion.Kind", "Course");
    rec->MotionKind = TrfMK_Course;
    for (int i = 0; i < 5; i++)
        if (std::strcmp(mk, MotionNames[i]) == 0) rec->MotionKind = i + 1;

    rec->Length = 4.1, rec->Width = 1.7, rec->Height = 1.2, rec->ZOffset = 0.2;
    // A geometry key's refusal, "<what> '<value>'" with its key and file. -1.
    const auto refuse = [&](const char *key, const char *what, const char *text) {
        TrfStartPosLogF(errF, "%s: %s '%s'%s\n", label, what, text,
                        objKeyAt(inf, tmpl, prefix, key).c_str());
        return -1;
    };
    if (const char *d = objStr(inf, tmpl, prefix, "Basics.Dimension", nullptr); d && *d) {
        double lwh[3];
        if (startPos_TextNumbers(d, lwh, 3, 3) < 0)
            return refuse("Basics.Dimension", "Wrong Dimension parameter", d);
        rec->Length = lwh[0], rec->Width = lwh[1], rec->Height = lwh[2];
        // Written as a negated comparison so that NaN is refused as well, because NaN > 0 is
        // false. The sum catches an infinite value in any of the three.
        if (!(rec->Length > 0 && rec->Width > 0 && rec->Height > 0) ||
            !std::isfinite(rec->Length + rec->Width + rec->Height))
            return refuse("Basics.Dimension", "Dimension values must be positive:", d);
    }
    if (const char *o = objStr(inf, tmpl, prefix, "Basics.Offset", nullptr); o && *o) {
        double zl[2];
        if (startPos_TextNumbers(o, zl, 1, 2) < 0)
            return refuse("Basics.Offset", "Wrong Offsets (z,lOff)", o);
        rec->ZOffset = zl[0];
    }
    // Height of the box centre above the ground: with the defaults 0.5 * 1.2 + 0.2 = 0.8. A Ball
    // gets another value further down.
    rec->FrameHeight = 0.5 * rec->Height + rec->ZOffset;
    // Without a key the centre of mass lies at half the length, 2.05 for 4.1. The distances below
    // are measured from it.
    rec->Fr12CoM = number(objStr(inf, tmpl, prefix, "Basics.Fr12CoM", nullptr), 0.5 * rec->Length);

    double hr[2] = {0, 0}, given[16];
    // x and height of the rear hitch; more numbers do not say which are meant.
    const int nHr = trafficSPGetTableOpt(inf, tmpl, prefix, "Motion.HitchRearPos", given, 16, 1, nullptr, errF);
    if (nHr > 2)
        TrfStartPosLogF(warnF, "%s: 'Motion.HitchRearPos' takes two numbers (x, z), %d given: ignored, the hitch stays at the frame origin\n",
                        label, nHr);
    else
        for (int i = 0; i < nHr; i++) hr[i] = given[i];
    rec->CoM2RearHitch = rec->Fr12CoM - hr[0];
    rec->RearHitchZ = hr[1];

    // A sixth of the length, capped: 4.1 gives 0.683 at both ends, 12 gives 1.5 in front and 2 at
    // the rear. One number in the file replaces the front value alone.
    double oh[2] = {std::min(1.5, rec->Length / 6), std::min(2.5, rec->Length / 6)};
    const int nOh = trafficSPGetTableOpt(inf, tmpl, prefix, "Motion.Overhang", oh, 2, 1, nullptr, errF);
    rec->OverhangFront = oh[0], rec->OverhangRear = oh[1];
    // Taken before the overhangs of a parked car are changed below, so it keeps the overhang as
    // read.
    rec->CoM2RearAxleSemi = rec->Fr12CoM - rec->OverhangRear;
    // A parked car given one overhang stands on the short overhangs of a typical car.
    if (nOh == 1 && rec->ObjClass >= TrfCls_Car && (!rec->Movable || rec->Frozen))
        rec->OverhangFront = rec->OverhangRear = 0.8;
    // Must follow the change above: for a parked car of length 4.1 given one overhang this is 2.05
    // - 0.8 = 1.25.
    rec->CoM2RearAxle = rec->Fr12CoM - rec->OverhangRear;

    // By default the hitch sits at the front end, at the height of ZOffset; one number in the file
    // moves x and leaves the height.
    double hf[2] = {rec->Length, rec->ZOffset};
    trafficSPGetTableOpt(inf, tmpl, prefix, "Motion.HitchFrontPos", hf, 2, 1, nullptr, errF);
    rec->FrontHitchZ = hf[1];
    rec->CoM2FrontHitch = hf[0] - rec->Fr12CoM;

    if (rec->MotionKind == TrfMK_Ball) {
        // read here alone: a value that is no number is refused, not taken as 0
        const char *z = startStr(inf, prefix, "StartPos.z_off", nullptr);
        double zOff = 0;
        if (z && iTextNumber(z, &zOff) < 0) {
            TrfStartPosLogF(errF, "%s: Value '%s' is no number, key '%s', file '%s'\n", label, z,
                            trafficSPKey(prefix, "StartPos.z_off"), iGetFilename(inf));
            return -1;
        }
        // A ball rests on its radius, half the length, so Height and ZOffset do not enter: length
        // 0.3 with z_off 0 gives 0.15.
        rec->FrameHeight = 0.5 * rec->Length + zOff;
    }

    // Compares two truths, so either one without the other is refused: a Trailer with another
    // motion kind as well as a SemiTrailer of another class.
    if ((rec->ObjClass == TrfCls_Trailer) != (rec->MotionKind == TrfMK_SemiTrailer)) {
        TrfStartPosLogF(errF, "Traffic object %d: Trailer must possess object class 'Trailer' and motion kind 'SemiTrailer'\n", n);
        return -1;
    }
    return 0;
}

// Sets up the records in passes: names and templates of all objects, then their parameters, then
// the links between trailers and their leads, which need all records complete. TrafficReady is set
// only when everything went through or there are no objects. The records belong to h, even after a
// failure in a later pass. With lent the caller's open templates are used and none is opened here.
int traffic_Initialize(tStartPosEval *h, const char *projectDir, const char *dataDir, tInfo *const *lent,
                       tStartPosTemplate **keep, const char *const *searchDirs)
{
    // Cleared before the first way out, so a caller may hand *keep on for freeing whatever the
    // result.
    if (keep) *keep = nullptr;
    if (!h || !h->Inf) return -1;
    // A repeated call replaces the earlier records; pointers into them are invalid from here on.
    free(h->TrfObj);
    h->TrfObj = nullptr;
    h->nTrfObj = 0;
    // the count as the traffic model reads it: "010" is 8 objects (it was 10 here), "2.7" none
    const char *count = iGetStrOpt(h->Inf, "Traffic.N", nullptr);
    long nObj = 0;
    if (count && iTextWhole(count, INT_MIN, INT_MAX, &nObj) < 0) {
        TrfStartPosLogF(h->LogErrF, "Value '%s' is no whole number, key 'Traffic.N', file '%s'\n",
                        iValueText(h->Inf, "Traffic.N"), iGetFilename(h->Inf));
        return -1;
    }
    const int N = static_cast<int>(nObj);
    if (N <= 0) {
        h->TrafficReady = 1;
        return 0;
    }
    // A count beyond the objects the test run defines would take the records of objects that
    // are not there (2^31 - 1 of them): refused at the first one missing.
    for (int n = 0; n < N; n++) {
        char name[64], tmplKey[64];
        snprintf(name, sizeof name, "Traffic.%d.Name", n);
        snprintf(tmplKey, sizeof tmplKey, "Traffic.%d.Template.FName", n);
        // Either key is enough to show that the object exists.
        if (iEntryExists(h->Inf, name) || iEntryExists(h->Inf, tmplKey)) continue;
        TrfStartPosLogF(
            h->LogErrF,
            "Value '%s' counts more traffic objects than the test run defines: object %d "
            "has neither '%s' nor '%s', key 'Traffic.N', file '%s'\n",
            iGetStrOpt(h->Inf, "Traffic.N", ""), n, name, tmplKey, iGetFilename(h->Inf));
        return -1;
    }
    auto *recs = static_cast<tStartPosTrfObj *>(calloc(N, sizeof(tStartPosTrfObj)));
    auto *tmpl = static_cast<tStartPosTemplate *>(calloc(N, sizeof(tStartPosTemplate)));
    if (!recs || !tmpl) {
        TrfStartPosLogF(h->LogErrF, "Traffic template parameters failed to allocate memory\n");
        free(recs);
        free(tmpl);
        return -1;
    }
    h->TrfObj = recs;
    h->nTrfObj = N;
    int rv = 0;
    std::vector<int> freeMotion(N, 0);
    for (int n = 0; n < N && rv == 0; n++) {
        tStartPosTrfObj &r = recs[n];
        char prefix[32], key[64], label[64];
        trafficSPPrefix(n, prefix, nullptr);
        r.Index = n;
        snprintf(r.Name, sizeof r.Name, "%s", startStr(h->Inf, prefix, "Name", ""));
        if (lent) {
            tmpl[n].Inf = lent[n];
            continue;
        }
        snprintf(key, sizeof key, "Traffic.%d.Template.FName", n);
        snprintf(label, sizeof label, "Traffic object %d template", n);
        if (trafficObj_initializeTemplateInfofileHandle(h->Inf, tmpl, n, h->LogErrF, h->LogWarnF, projectDir, dataDir,
                                                        searchDirs, key, "Traffic", "Template", label) != 0) {
            // With ContinueOnError a bad template costs just this object: the next pass skips it,
            // and a start that refers to it fails in trafficObj_GetReferenceEntity_Params.
            // Otherwise the loop ends and no object is read further.
            if (h->ContinueOnError) r.Failed = 1;
            else rv = -1;
        }
    }
    for (int n = 0; n < N && rv == 0; n++) {
        tStartPosTrfObj &r = recs[n];
        r.Lead = nullptr;
        r.HasTrailer = 0;
        r.EvalHdl = nullptr;
        r.RefByRelRoute = 0;
        if (r.Failed) continue;
        if (trafficObj_GetInfofileParam(h->Inf, tmpl[n].Inf, &r, n, &freeMotion[n], h->LogErrF, h->LogWarnF) != 0) {
            if (h->ContinueOnError) r.Failed = 1;
            else rv = -1;
        }
    }
    if (rv == 0) rv = traffic_LinkTrailers(h, freeMotion.data());
    if (rv == 0) h->TrafficReady = 1;
    // The templates pass to the caller if it asked for them, also when rv reports a failure;
    // otherwise they end here, the records having their numbers already.
    if (keep) *keep = tmpl;
    else trafficObj_FreeTemplates(tmpl, N);
    return rv;
}

// Runs the same set-up as a test run on an evaluation of its own and copies out what a preview
// shows. The caller gets either the full list, to be released with Traffic_FreeObjParams_Preview,
// or an empty one and an error. No objects at all is a success with Obj null.
int Traffic_GetObjParams_Preview(tInfo *inf, tTrfPreviewReq *req)
{
    if (!inf || !req) return -1;
    req->nObj = 0;
    req->Obj = nullptr;
    tStartPosEval *h = StartPos_NewStartPosEval();
    if (!h) return -1;
    StartPos_Set_Inf(h, inf);
    StartPos_Set_LogErrF(h, req->LogErrF);
    StartPos_Set_LogWarnF(h, req->LogWarnF);
    tStartPosTemplate *tmpl = nullptr;
    int rv = traffic_Initialize(h, req->ProjectDir, req->DataDir, nullptr, &tmpl, req->SearchDirs);
    const int N = h->nTrfObj;
    if (rv == 0 && N > 0) {
        req->Obj = static_cast<tTrfObjPreview *>(calloc(N, sizeof(tTrfObjPreview)));
        if (!req->Obj) rv = -1;
    }
    for (int n = 0; rv == 0 && n < N; n++) {
        const tStartPosTrfObj &r = static_cast<tStartPosTrfObj *>(h->TrfObj)[n];
        tTrfObjPreview &p = req->Obj[n];
        char prefix[32];
        trafficSPPrefix(n, prefix, nullptr);
        p.Index = n;
        snprintf(p.Name, sizeof p.Name, "%s", r.Name);
        // A copy of its own, because the templates are closed before this function returns while
        // the preview lives on.
        p.Geometry = strdup(objStr(inf, tmpl[n].Inf, prefix, "Zozur.Geometry", ""));
        p.MotionKind = r.MotionKind;
        p.Length = r.Length, p.Width = r.Width, p.Height = r.Height;
        // The list comes zeroed from calloc, so an object without a valid Color keeps 0, 0, 0.
        trafficSPGetTableOpt(inf, tmpl[n].Inf, prefix, "Color", p.Color, 3, 3, nullptr, req->LogErrF);
        p.ZOffset = r.ZOffset, p.Fr12CoM = r.Fr12CoM;
        // The default adds back what was subtracted before: Fr12CoM + CoM2FrontHitch is the x of
        // the front hitch, 2.05 + 2.05 = 4.1 for a default length.
        p.Fr12Obj = r.MovableTrailer ? number(objStr(inf, tmpl[n].Inf, prefix, "Motion.Fr12Obj", nullptr),
                                              r.Fr12CoM + r.CoM2FrontHitch)
                                     : 0;
        // Likewise this returns the hitch x as given in Motion.HitchRearPos. Without an animated
        // hitch, or on a frozen object, both values stay 0.
        if (r.AnimateHitch && !r.Frozen) p.RearHitchX = r.Fr12CoM - r.CoM2RearHitch, p.RearHitchZ = r.RearHitchZ;
        // Raised after the entry is filled, so the free function sees just finished entries if the
        // loop stops early.
        req->nObj = n + 1;
    }
    trafficObj_FreeTemplates(tmpl, N);
    StartPos_DeleteStartPosEval(h);
    if (rv != 0) Traffic_FreeObjParams_Preview(req);
    return rv;
}

// Releases the list but not the request itself, and clears it, so a second call does nothing.
void Traffic_FreeObjParams_Preview(tTrfPreviewReq *req)
{
    if (!req) return;
    for (int i = 0; req->Obj && i < req->nObj; i++) free(req->Obj[i].Geometry);
    free(req->Obj);
    req->Obj = nullptr;
    req->nObj = 0;
}
