// Start-position handle and the geometry of the ego vehicle and its trailers: creation, the
// setters that invalidate exactly the results depending on what they change, the ego entry
// point, the numbers read from the vehicle and trailer files, the frame computations and the
// placement of the trailers behind the vehicle.
#include "driver/startpos/StartPosition.h"
#include "driver/startpos/StartPosition_Traffic.h"

#include "core/rt/InfoUtils.h"
#include "driver/manctrl/ManText.h"
#include "infofile/Info.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

// Prefix of the geometry messages, passed as the first "%s" argument and never as the format
// itself.
constexpr const char *GeomMsg = "Get VehicleCfg parameters for start position: ";

// Drops only the done flags. The old result structures keep their contents, but
// StartPos_EgoVehicle_Calc computes again before it hands them out. The traffic list and the
// object order have flags of their own and survive this call.
void clearResults(tStartPosEval *h)
{
    h->EgoDone = 0;
    h->AllDone = 0;
}

} // namespace

// ---- handle ----

tStartPosEval *StartPos_NewStartPosEval(void)
{
    // Zeroed memory is the valid starting state: no flag set, no road or data set, and log
    // functions of NULL, which TrfStartPosLogF swallows. On failed allocation the caller gets
    // NULL, which the setters and the delete function accept.
    auto *h = static_cast<tStartPosEval *>(calloc(1, sizeof(tStartPosEval)));
    return h;
}

// Frees the two arrays the handle owns. The road and the data set handles given through the
// setters are not deleted here and remain the caller's.
void StartPos_DeleteStartPosEval(tStartPosEval *h)
{
    if (!h) return;
    free(h->Order);
    free(h->TrfObj);
    free(h);
}

// The log and random-index functions can be exchanged at any time without dropping results already
// computed.
void StartPos_Set_LogF(tStartPosEval *h, tStartPosLogFunc fn)
{
    if (h) h->LogF = fn;
}
void StartPos_Set_LogErrF(tStartPosEval *h, tStartPosLogFunc fn)
{
    if (h) h->LogErrF = fn;
}
void StartPos_Set_LogWarnF(tStartPosEval *h, tStartPosLogFunc fn)
{
    if (h) h->LogWarnF = fn;
}
void StartPos_Set_RU_GetIndexFromCDF(tStartPosEval *h, tStartPosCDFFunc fn)
{
    if (h) h->GetIndexFromCDF = fn;
}

// A new road invalidates positions, but not the traffic list or the object order, so these need
// not be built again.
void StartPos_Set_Road(tStartPosEval *h, tRoadInst *road)
{
    if (!h) return;
    h->Road = road;
    clearResults(h);
}

// The traffic list and the reference order belong to the test run, so they go together with the
// results. The pointers are set to NULL after freeing because a second call or the deletion of the
// handle would otherwise free them again.
void StartPos_Set_Inf(tStartPosEval *h, tInfo *inf)
{
    if (!h) return;
    h->Inf = inf;
    h->OrderDone = h->TrafficReady = 0;
    clearResults(h);
    free(h->TrfObj);
    h->TrfObj = nullptr;
    h->nTrfObj = 0;
    free(h->Order);
    h->Order = nullptr;
}

// With NULL here, ego_GetVehicleTrailerParams opens the data set named by the test run's 'Vehicle'
// key itself.
void StartPos_Set_InfVeh(tStartPosEval *h, tInfo *inf)
{
    if (!h) return;
    h->InfVeh = inf;
    clearResults(h);
}

// i counts from 0: slot 0 belongs to the key 'Trailer', slot 1 to 'Trailer2'. An index outside the
// slots is ignored without a message.
void StartPos_Set_InfTrX(tStartPosEval *h, tInfo *inf, int i)
{
    if (!h || i < 0 || i >= StartPos_nTrailerMax) return;
    h->TrailerSlot[i].Inf = inf;
    clearResults(h);
}

void StartPos_Set_InfTr(tStartPosEval *h, tInfo *inf)
{
    StartPos_Set_InfTrX(h, inf, 0);
}

// The flag selects which keys vehicleGeometry reads for axles and outer skin, so earlier results
// no longer hold once it changes.
void StartPos_Set_IsMM(tStartPosEval *h, int isMM)
{
    if (!h) return;
    h->IsMM = isMM;
    clearResults(h);
}

// Computes the ego and trailer poses once and then serves copies from the handle until a setter
// clears EgoDone. Returns 0, or -1 with result untouched.
int StartPos_EgoVehicle_Calc(tStartPosEval *h, tStartPosResult *result, int *randomFlag,
                             const char *projectDir, const char *dataDir, int egoMode)
{
    if (!h || !h->Inf || !h->Road || !result) return -1;
    // A stored result marked RouteDeferred is not reused when egoMode is 1; clearing the flag
    // forces a new computation.
    if (h->EgoDone && egoMode == 1 && h->RouteDeferred) h->EgoDone = 0;
    if (!h->EgoDone) {
        int dummy = 0;
        // The functions below are given a real target even when the caller does not want the flag.
        int *rf = randomFlag ? randomFlag : &dummy;
        int nValues = 0, objId = -1, kind = PosKind_Route;
        const char *ref = nullptr;
        if (trafficObj_GetStartPosition_KindObjId(h->Inf, h->Road, &nValues, &objId, &kind, nullptr, "Vehicle.",
                                                  "Vehicle StartPos", &ref, 1) < 0)
            return -1;
        // The curve kinds are refused before any placement starts, so neither branch below has to
        // deal with them.
        if (kind == PosKind_RouteCurve || kind == PosKind_PathCurve) {
            TrfStartPosLogF(h->LogErrF, "Vehicle StartPos: Start positions on custom paths and routes with custom "
                                        "paths are only available for traffic pedestrians.\n");
            return -1;
        }
        if (ref) {
            // Relative to another object: every object is placed in reference order, the
            // object the ego vehicle refers to before it.
            if (!h->TrafficReady && traffic_Initialize(h, projectDir, dataDir, nullptr, nullptr, nullptr) != 0)
                return -1;
            // The sorting runs once per test run; OrderDone holds until StartPos_Set_Inf clears
            // it.
            if (!h->OrderDone) {
                if (startPos_GetSortedObjList(h, nullptr) != 0) return -1;
                h->OrderDone = 1;
            }
            // The calculation over all objects can return 0 although the ego vehicle itself
            // failed, hence the separate check of EgoFailed.
            if (startPos_CalcAllStartPositions(h, rf, egoMode, 1, projectDir, dataDir, nullptr) != 0 ||
                h->EgoFailed)
                return -1;
        } else {
            if (ego_VehicleStartPos(h, rf, egoMode, projectDir, dataDir) < 0) return -1;
            h->EgoDone = 1;
        }
    }
    // Copied by value, so later calculations on the handle do not alter what the caller holds.
    // Every trailer slot is copied, including those without a trailer.
    result->Vhcl = h->VhclRes;
    for (int i = 0; i < StartPos_nTrailerMax; i++) result->Trailer[i] = h->TrailerRes[i];
    return 0;
}

// ---- geometry ----

int startPos_GetTableOpt(tInfo *inf, const char *key, double *dst, int maxN, int *n,
                         tStartPosLogFunc errF)
{
    *n = 0;
    // The numbers of a value or of every line of a text, in order, each line's as iTextNumbers
    // reads them (its comments as the table reader takes them).
    const char **lines = iGetTxtOpt(inf, key); // the array is ours, its lines the handle's
    // The numbers are gathered here first, and dst is written only after all checks have passed.
    // On any nonzero return dst keeps the caller's defaults and *n is 0.
    double tmp[16];
    int k = 0;
    bool syntax = false;
    for (const char **l = lines; l && *l && !syntax; l++) {
        // Should k pass 16, the limited offset and room keep the writes inside tmp while the count
        // goes on, so the check below can still see that there were too many.
        const int got = iTextNumbers(*l, tmp + std::min(k, 16), 16 - std::min(k, 16));
        syntax = got < 0;
        k += std::max(got, 0);
    }
    free(lines);
    if (syntax) {
        TrfStartPosLogF(errF, "Wrong number of elements or syntax error in '%s', file '%s'\n", key,
                            iGetFilename(inf));
        // A syntax error returns the same 1 as an absent key, so callers with a default go on with
        // it; the message is the only difference.
        return 1;
    }
    // Absent, empty or a comment: nothing to read, nothing to report.
    if (k == 0) return 1;
    // Too many numbers are the one case that returns -1, without a message; nothing is cut down to
    // fit.
    if (k > maxN || k > 16) return -1;
    for (int i = 0; i < k; i++) dst[i] = tmp[i];
    *n = k;
    return 0;
}

// Returns how many ids the text holds, which may exceed cap; only the first cap are stored. With
// cap 2, "3 7 5" stores 3 and 7 and returns 3, so a caller must compare the result with cap before
// using ids. Returns -1 for a word that is no whole number and -2 for one outside int, with the
// word in *bad; ids read before it are already stored.
int startPos_ReadIds(tInfo *inf, const char *key, int *ids, int cap, std::string *bad,
                     std::string *behind)
{
    behind->clear();
    // the words of every line in order, each line without its comment
    std::vector<std::string> w;
    const char **lines = iGetTxtOpt(inf, key); // the array is ours, its lines the handle's
    for (const char **l = lines; l != nullptr && *l != nullptr; l++)
        for (std::string &word : ManText_Words(*l)) w.push_back(std::move(word));
    free(lines);
    int n = 0;
    for (size_t i = 0; i < w.size(); i++) {
        long id = 0;
        const int r = iWordWhole(w[i].c_str(), INT_MIN, INT_MAX, &id);
        if (r < 0) {
            *bad = w[i];
            return r == -2 ? -2 : -1;
        }
        // The first word that is not taken as a number but is no error either ends the list. It
        // and all words after it go to *behind, so later numbers are not read as ids.
        if (r == 0) {
            *behind = iWordsFrom(w, i);
            break;
        }
        if (n < cap) ids[n] = static_cast<int>(id);
        n++;
    }
    return n;
}

// Adds the messages to startPos_ReadIds: both kinds of bad word become an error and -1, while
// words behind the ids give only a warning. The count returned may still be larger than cap.
int startPos_RoutingIds(tInfo *inf, const char *key, const char *label, int *ids, int cap,
                        tStartPosLogFunc errF, tStartPosLogFunc warnF)
{
    std::string bad, behind;
    const int n = startPos_ReadIds(inf, key, ids, cap, &bad, &behind);
    if (n == -1 || n == -2) {
        char range[64] = "";
        std::snprintf(range, sizeof range, "out of range (%d .. %d)", INT_MIN, INT_MAX);
        TrfStartPosLogF(errF, "%s: '%s' holds '%s', which is %s, key '%s', file '%s'\n", label,
                        iValueText(inf, key), bad.c_str(), n == -1 ? "no whole number" : range, key,
                        iGetFilename(inf));
        return -1;
    }
    if (!behind.empty())
        TrfStartPosLogF(warnF,
                        "%s: Words '%s' behind the last field are ignored, key '%s', file '%s'\n",
                        label, behind.c_str(), key, iGetFilename(inf));
    return n;
}

// Reads the data set's reference point into ref and the body's position, taken relative to that
// point, into com. With the reference at x = 0.5 and the body at x = 2.5, com[0] is 2.0. Both
// outputs are written only on success.
int ego_GetRefPointInputSystem_CoM(tInfo *inf, tStartPosLogFunc errF, double ref[3], double com[3])
{
    int n = 0;
    double r[3] = {0, 0, 0};
    if (startPos_GetTableOpt(inf, "RefPointInputSystem", r, 3, &n, errF) != 0 || n < 3) {
        TrfStartPosLogF(errF, "%swrong reference frame parameters", GeomMsg);
        // The reference frame is the first thing read of the vehicle data set, so an empty or
        // foreign file ends up here: say which file and key.
        TrfStartPosLogF(errF, "%sno table 'RefPointInputSystem' of three values in file '%s'", GeomMsg,
                        iGetFilename(inf));
        return -1;
    }
    double c[3], a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
    int nc = 0, na = 0, nb = 0;
    // Without a complete 'Body.pos' the body may be given in two parts. One part with three values
    // is enough; only when both are incomplete does the reading fail.
    if (startPos_GetTableOpt(inf, "Body.pos", c, 3, &nc, errF) != 0 || nc != 3) {
        startPos_GetTableOpt(inf, "BodyA.pos", a, 3, &na, errF);
        startPos_GetTableOpt(inf, "BodyB.pos", b, 3, &nb, errF);
        if (na != 3 && nb != 3) {
            const char *v = iValueText(inf, "Body.pos");
            TrfStartPosLogF(errF, "%sreading body position failed%s%s%s, key 'Body.pos', file '%s'",
                            GeomMsg, v[0] ? " ('" : "", v, v[0] ? "')" : "", iGetFilename(inf));
            return -1;
        }
        // The mass-weighted mean of both parts: 300 kg at x = 1 and 100 kg at x = 3 give (300 +
        // 300) / 400 = 1.5. The branches before it take a single part when the other has no
        // position, part B when A has no mass, and part A when neither has mass, which also keeps
        // the divisor from being zero.
        const double ma = iGetDblOpt(inf, "BodyA.mass", 0), mb = iGetDblOpt(inf, "BodyB.mass", 0);
        for (int i = 0; i < 3; i++) {
            if (na == 3 && ma + mb == 0) c[i] = a[i];
            else if (nb != 3) c[i] = a[i];
            else if (na != 3 || ma == 0) c[i] = b[i];
            else c[i] = (ma * a[i] + mb * b[i]) / (ma + mb);
        }
    }
    for (int i = 0; i < 3; i++) ref[i] = r[i], com[i] = c[i] - r[i];
    return 0;
}

namespace {

// A position key of exactly 3 numbers relative to ref; 0 or -1.
int readPos(tInfo *inf, const char *key, const double ref[3], double out[3], tStartPosLogFunc errF)
{
    // out is written only after the count and all three values have passed, so a failed read
    // leaves it unchanged.
    double v[3];
    int n = 0;
    if (startPos_GetTableOpt(inf, key, v, 3, &n, errF) != 0 || n != 3) return -1;
    // a point that is no number would place the vehicle or its trailers nowhere
    for (double x : v)
        if (!std::isfinite(x)) return -1;
    for (int i = 0; i < 3; i++) out[i] = v[i] - ref[i];
    return 0;
}

// The refusal of a value of the vehicle or trailer file: "<what> ('<value>'), key '<key>', file
// '<file>'" ("(no value)" for a key that is missing or empty).
void refuseValue(tStartPosLogFunc errF, tInfo *inf, const char *key, const char *what)
{
    const char *v = iValueText(inf, key);
    const std::string value = v[0] != '\0' ? std::string("'") + v + "'" : "no value";
    TrfStartPosLogF(errF, "%s%s (%s), key '%s', file '%s'", GeomMsg, what, value.c_str(), key,
                    iGetFilename(inf));
}

// The data set file named by the test run under key, found like a traffic template under the
// data directory (kind: "Vehicle" or "Trailer"); a handle the caller deletes, NULL when it
// cannot be read (reported).
tInfo *openDataSet(tInfo *testRun, const char *key, const char *kind, const char *label,
                   const char *projectDir, const char *dataDir, tStartPosLogFunc errF)
{
    // The template loader fills an entry of an array by index, so an array of one serves for a
    // single file. Only the handle is passed on; the path stored with it is freed here.
    tStartPosTemplate e[1] = {};
    if (trafficObj_initializeTemplateInfofileHandle(testRun, e, 0, errF, errF, projectDir, dataDir, nullptr, key,
                                                    kind, nullptr, label) != 0)
        return nullptr;
    free(e[0].Path);
    return e[0].Inf;
}

// Deletes a data set opened here on every way out of the function. Handles that came in through
// the setters are never put into it, as they belong to the caller.
struct InfoOwner {
    tInfo *inf = nullptr;
    ~InfoOwner() { InfoDelete(inf); }
};

// The order carries meaning: left and right of one axle stand side by side, and the first 2 *
// nAxle names are exactly the wheels of a vehicle with nAxle axles. vehicleGeometry addresses
// wheels by these indices, so reordering the names would change its wheel base and overhangs.
const char *const WheelNames[12] = {"fl", "fr", "rl", "rr", "rl2", "rr2",
                                    "fl2", "fr2", "rl3", "rr3", "rl4", "rr4"};

// Fills wheel base, rear axle offset and overhangs. The centre of mass in VhclGeom must already be
// set, because the rear axle offset is measured from it.
int vehicleGeometry(tStartPosEval *h, tInfo *veh, const double ref[3])
{
    tStartPosVhclGeom &g = h->VhclGeom;
    tStartPosLogFunc errF = h->LogErrF;
    double boxXmin, boxXmax;
    double xf, xr; // front and rearmost axle x
    if (!h->IsMM) {
        static const char *const Models[] = {"Vhcl_2Axle", "Vhcl_3Axle", "Vhcl_4Axle", "Vhcl_5Axle",
                                             "Vhcl_6Axle"};
        // The number of axles follows from the model's place in the list: index 0 is two axles,
        // index 4 is six. A missing key counts as two axles; an unlisted name is refused.
        const char *model = iGetStrOpt(veh, "VehicleModel", "Vhcl_2Axle");
        int nAxle = 0;
        for (int i = 0; i < 5; i++)
            if (std::strcmp(model, Models[i]) == 0) nAxle = i + 2;
        if (!nAxle) {
            TrfStartPosLogF(errF, "%sUnknown vehicle axle number '%s', key 'VehicleModel', file '%s'",
                            GeomMsg, model, iGetFilename(veh));
            return -1;
        }
        double w[12][3];
        double xmin = 100000.0, ymin = 100000.0, xmax = 0.0, ymax = 0.0;
        char key[64];
        for (int k = 0; k < 2 * nAxle; k++) {
            snprintf(key, sizeof key, "Wheel.%s.pos", WheelNames[k]);
            if (readPos(veh, key, ref, w[k], errF) != 0) {
                const std::string what = std::string("reading wheel ") + WheelNames[k] + " position failed";
                refuseValue(errF, veh, key, what.c_str());
                return -1;
            }
            xmin = std::fmin(xmin, w[k][0]), xmax = std::fmax(xmax, w[k][0]);
            ymin = std::fmin(ymin, w[k][1]), ymax = std::fmax(ymax, w[k][1]);
        }
        // The wheel base is the distance in space between the front left and the first rear left
        // wheel, so differences in y and z count too.
        const double d[3] = {w[0][0] - w[2][0], w[0][1] - w[2][1], w[0][2] - w[2][2]};
        g.WheelBase = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // Default box around the wheels, used when the file gives no outer skin. Elements 0 and 3
        // are the x limits, the only ones used below. With axles at x = 0.8 and 3.6 it reaches
        // from -0.2 to 4.8, which makes overhangs of 1.0 + 1.2 = 2.2.
        double box[6] = {xmin - 1.0, ymax + 0.12, w[2][2] - 0.05, xmax + 1.2, ymin - 0.12, w[1][2] + 1.2};
        int n = 0;
        double skin[6];
        // Only more than six numbers fail here. An absent table returns 1 with n = 0, so the loop
        // below changes nothing and the default box stays.
        const int rv = startPos_GetTableOpt(veh, "Vehicle.OuterSkin", skin, 6, &n, errF);
        if (rv < 0) {
            TrfStartPosLogF(errF, "%sreading outerskin failed", GeomMsg);
            return -1;
        }
        for (int i = 0; i < n; i++) box[i] = skin[i];
        boxXmin = box[0], boxXmax = box[3];
        // The rearmost axle: rl/rr, rl2/rr2 (3 and 4 axles), rl3/rr3, rl4/rr4.
        const int rear = nAxle == 2 ? 2 : nAxle <= 4 ? 4 : nAxle == 5 ? 8 : 10;
        xf = 0.5 * (w[0][0] + w[1][0]);
        xr = 0.5 * (w[rear][0] + w[rear + 1][0]);
        // Measured to the first rear axle (rl/rr), not to the rearmost one that xr stands for; on
        // a vehicle with three or more axles the two differ.
        g.RearAxleOffset = 0.5 * (w[2][0] + w[3][0]) - g.CoM[0];
    } else {
        double v[3];
        int n = 0;
        // These x values stay in the file's coordinates. Wheel base and overhangs are differences
        // and do not depend on the origin; the reference point is subtracted only for the rear
        // axle offset. A missing key counts as 0.
        xf = startPos_GetTableOpt(veh, "SuspF.SK.Wheel.pos", v, 3, &n, errF) == 0 ? v[0] : 0.0;
        xr = startPos_GetTableOpt(veh, "SuspR.SK.Wheel.pos", v, 3, &n, errF) == 0 ? v[0] : 0.0;
        g.WheelBase = xf - xr;
        // With both axles at the same place, for instance when both keys are missing, a wheel base
        // of 1 stands in. The estimated box then reaches 0.25 beyond the axles on each side,
        // giving overhangs of 0.5.
        if (std::fabs(g.WheelBase) < 1e-9) g.WheelBase = 1.0;
        double skin[6];
        if (startPos_GetTableOpt(veh, "Vehicle.OuterSkin", skin, 6, &n, errF) == 0 && n == 6)
            boxXmin = skin[0], boxXmax = skin[3];
        else
            boxXmin = xr - 0.25 * g.WheelBase, boxXmax = xf + 0.25 * g.WheelBase;
        g.RearAxleOffset = xr - ref[0] - g.CoM[0];
    }
    // Each end is limited to zero, so a box that ends short of an axle does not reduce the
    // overhang of the other end.
    g.Overhangs = std::fmax(0.0, boxXmax - xf) + std::fmax(0.0, xr - boxXmin);
    return 0;
}

// The trailer's orientation point as a share of the way from its hitch (0) to its rear
// coupling (1), 0.5 without the key: 0, or -1 (reported with its file, key and value) for
// anything but a number within 0 .. 1, which would align the trailer with road it does not
// stand on.
int readPoiOrientation(tInfo *tr, tStartPosLogFunc errF, double *poi)
{
    const char *key = "StartCond.POI_Orientation";
    *poi = 0.5;
    double v = 0.5;
    const int r = iTextNumber(iValueText(tr, key), &v);
    if (r == 0) return 0;
    // Written as a negated range so that a value that is not a number, for which every comparison
    // is false, is refused as well.
    if (r < 0 || !(v >= 0 && v <= 1)) {
        refuseValue(errF, tr, key,
                    "the share of the way from 'Hitch.pos' to 'Hitch2.pos' at which the start "
                    "aligns the trailer with the road must be a number within 0 .. 1");
        return -1;
    }
    *poi = v;
    return 0;
}

// Reads slot i and, for the first trailer, also the vehicle's hitch that it couples to. A test run
// without this trailer is no error: the slot is left reset and the return is 0.
int trailerGeometry(tStartPosEval *h, int i, tInfo *veh, const double vref[3],
                    const char *projectDir, const char *dataDir)
{
    tStartPosTrailerGeom &g = h->TrailerGeom[i];
    tStartPosLogFunc errF = h->LogErrF;
    char key[64];
    if (i == 0) snprintf(key, sizeof key, "Trailer");
    else snprintf(key, sizeof key, "Trailer%d", i + 1);
    // Resets the slot first, so that a trailer from an earlier call does not survive when the key
    // is now gone.
    g = tStartPosTrailerGeom{};
    g.PoiOrientation = 0.5;
    // The test run's key alone decides whether the trailer exists; a handle set through
    // StartPos_Set_InfTrX without that key is not used.
    if (!iEntryHasValue(h->Inf, key)) {
        if (i == 0) h->VhclGeom.HitchPos[0] = h->VhclGeom.HitchPos[1] = h->VhclGeom.HitchPos[2] = 0;
        return 0;
    }
    InfoOwner own;
    tInfo *tr = h->TrailerSlot[i].Inf;
    if (!tr) {
        char label[80];
        snprintf(label, sizeof label, "StartPosition: %s", key);
        tr = own.inf = openDataSet(h->Inf, key, "Trailer", label, projectDir, dataDir, errF);
        if (!tr) return -1;
    }
    g.Present = 1;
    // Only the first trailer couples to the vehicle. The hitch is taken relative to the vehicle's
    // reference point, hence vref and not the trailer's own ref read below.
    if (i == 0 && veh && readPos(veh, "Hitch.pos", vref, h->VhclGeom.HitchPos, errF) != 0) {
        refuseValue(errF, veh, "Hitch.pos", "wrong hitch position parameters");
        return -1;
    }
    double ref[3];
    if (ego_GetRefPointInputSystem_CoM(tr, errF, ref, g.CoM) != 0) return -1;
    // The pairs hold pointers to the arrays in g, so readPos writes straight into the slot
    // although the pair itself is const. Both couplings are required, also for the last trailer.
    for (const auto &[key, pos] : {std::pair{"Hitch.pos", g.HitchFront}, std::pair{"Hitch2.pos", g.HitchRear}})
        if (readPos(tr, key, ref, pos, errF) != 0) {
            refuseValue(errF, tr, key, "wrong hitch position parameters");
            return -1;
        }
    // A trailer with one axle, the default, has its wheels under the front names; with more axles
    // the rl/rr wheels are used.
    const int nAxle = iGetIntOpt(tr, "nAxle", 1);
    const char *ka = nAxle <= 1 ? "Wheel.fl.pos" : "Wheel.rl.pos";
    const char *kb = nAxle <= 1 ? "Wheel.fr.pos" : "Wheel.rr.pos";
    double v[3];
    int n = 0;
    const double a = startPos_GetTableOpt(tr, ka, v, 3, &n, errF) == 0 ? v[0] : 0.0;
    const double b = startPos_GetTableOpt(tr, kb, v, 3, &n, errF) == 0 ? v[0] : 0.0;
    // The wheel values are raw file coordinates, so the reference point is subtracted here. Wheels
    // at x = 3.0, reference at 0.5 and centre of mass at 2.2 give 0.3.
    g.RearAxleOffset = 0.5 * (a + b) - ref[0] - g.CoM[0];
    char vk[96];
    // The virtual hitch is described in the test run, not in the trailer's file. The first
    // trailer's prefix has no number; for i = 1 the first key becomes
    // 'Trailer2.Hitch.Virtual.Available'.
    const std::string pre = i == 0 ? "Trailer.Hitch.Virtual." : "Trailer" + std::to_string(i + 1) + ".Hitch.Virtual.";
    snprintf(vk, sizeof vk, "%sAvailable", pre.c_str());
    if (iGetIntOpt(h->Inf, vk, 0) != 0) {
        snprintf(vk, sizeof vk, "%sActive", pre.c_str());
        g.VirtHitchActive = iGetIntOpt(h->Inf, vk, 0);
        snprintf(vk, sizeof vk, "%st_0", pre.c_str());
        // The results are not checked: a missing table leaves the values as the reset above set
        // them.
        startPos_GetTableOpt(h->Inf, vk, g.VirtHitchPos, 3, &n, errF);
        snprintf(vk, sizeof vk, "%sr_zyx", pre.c_str());
        startPos_GetTableOpt(h->Inf, vk, g.VirtHitchRot, 3, &n, errF);
    }
    // The name is copied, cut to the field's size if need be, because a data set opened here is
    // deleted when the function returns.
    snprintf(g.File, sizeof g.File, "%s", iGetFilename(tr));
    return readPoiOrientation(tr, errF, &g.PoiOrientation);
}

} // namespace

// The order matters: the reference point and centre of mass come first, since the axle geometry is
// measured from them, and the vehicle comes before the trailers, since the first of them needs its
// reference point. Returns 0, or -1 at the first failure, with the geometry then only partly
// filled.
int ego_GetVehicleTrailerParams(tStartPosEval *h, const char *projectDir, const char *dataDir)
{
    if (!h || !h->Inf) return -1;
    h->VhclGeom = tStartPosVhclGeom{};
    InfoOwner own;
    tInfo *veh = h->InfVeh;
    if (!veh && iEntryHasValue(h->Inf, "Vehicle")) {
        veh = own.inf = openDataSet(h->Inf, "Vehicle", "Vehicle", "StartPosition: Vehicle",
                                    projectDir, dataDir, h->LogErrF);
        if (!veh) return -1;
    }
    // A test run without vehicle data set starts a point: no wheel base, no overhangs.
    double ref[3] = {0, 0, 0};
    if (veh && ego_GetRefPointInputSystem_CoM(veh, h->LogErrF, ref, h->VhclGeom.CoM) != 0) return -1;
    if (veh && vehicleGeometry(h, veh, ref) != 0) return -1;
    // Runs over every slot, not just the trailers present, so that unused slots are reset. The
    // vehicle's data set stays open until the loop has ended.
    for (int i = 0; i < StartPos_nTrailerMax; i++)
        if (trailerGeometry(h, i, veh, ref, projectDir, dataDir) != 0) return -1;
    return 0;
}

// ---- frames ----

void startPos_Frame2FreiZYX(const double ex[3], const double ey[3], double *roll, double *pitch,
                            double *yaw)
{
    // The third axis completes a right-handed frame. ex and ey must be perpendicular and ex of
    // unit length: its length cancels out of yaw and pitch, but not out of roll.
    const double ez[3] = {ex[1] * ey[2] - ex[2] * ey[1], ex[2] * ey[0] - ex[0] * ey[2],
                          ex[0] * ey[1] - ex[1] * ey[0]};
    // The inverse of Position_RotMatZYX: yaw is the heading of ex, pitch its slope against its
    // horizontal length, and roll comes from ey and ez after both turns are undone. For ex = (0,
    // 1, 0) and ey = (-1, 0, 0), yaw is 90 degrees while pitch and roll are 0. The horizontal
    // length is not negative, so pitch stays within -90 to 90 degrees.
    const double psi = std::atan2(ex[1], ex[0]), sp = std::sin(psi), cp = std::cos(psi);
    const double th = std::atan2(-ex[2], ex[0] * cp + ex[1] * sp), st = std::sin(th), ct = std::cos(th);
    const double phi = std::atan2(st * (ey[0] * cp + ey[1] * sp) + ct * ey[2],
                                  st * (ez[0] * cp + ez[1] * sp) + ct * ez[2]);
    // Each output may be NULL when the caller does not need that angle.
    if (roll) *roll = phi;
    if (pitch) *pitch = th;
    if (yaw) *yaw = psi;
}

namespace {

// rot holds roll, pitch, yaw in this order.
void rotMat(const double rot[3], double m[9])
{
    Position_RotMatZYX(rot[0], rot[1], rot[2], m);
}

// Turns p by m and shifts it by pos. out must not be the same array as p, because p is still read
// after the first element of out has been written.
void toGlobal(const double pos[3], const double m[9], const double p[3], double out[3])
{
    for (int i = 0; i < 3; i++) out[i] = pos[i] + m[3 * i] * p[0] + m[3 * i + 1] * p[1] + m[3 * i + 2] * p[2];
}

} // namespace

// Pos and Rot must be set; the matrix and the global hitch follow from them, so this has to run
// again after either changes. HitchPos was read relative to the data set's reference point, so Pos
// is the place of that point.
void vehicle_kin_calc(tStartPosVhclRes *res, const tStartPosVhclGeom *geom)
{
    rotMat(res->Rot, res->RotMat);
    toGlobal(res->Pos, res->RotMat, geom->HitchPos, res->HitchPos);
}

// As for the vehicle, with both couplings. The matrix must be computed first, since both couplings
// are turned by it.
void trailer_kin_calc(tStartPosTrailerRes *res, const tStartPosTrailerGeom *geom)
{
    rotMat(res->Rot, res->RotMat);
    toGlobal(res->Pos, res->RotMat, geom->HitchFront, res->HitchFrontPos);
    toGlobal(res->Pos, res->RotMat, geom->HitchRear, res->HitchRearPos);
    // Runs on the line between the global couplings, so it needs both of them computed above. With
    // the front at x = 10 and the rear at x = 4, a share of 0.25 gives 8.5 and the default of 0.5
    // gives 7.
    for (int i = 0; i < 3; i++)
        res->PoiPos[i] = res->HitchFrontPos[i] + geom->PoiOrientation * (res->HitchRearPos[i] - res->HitchFrontPos[i]);
}
