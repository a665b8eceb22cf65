// Traffic swarm generator: the selected links and routes of a generation: the choice of routes
// (with the ego vehicle's), their link entries, traffic lights and stops, the road sampled every
// metre and condensed into look-up tables, and each category's speed profile with and without
// stops; the position queries along routes. The caller's thread; a generation allocates in
// proportion to the length of its routes.
#include "road/traffic/TrafficSD_Internal.h"

#include "road/core/Road.h"
#include "road/core/RoadError.h"
#include "road/core/RoadMemory.h"
#include "road/core/RoadObject.h"
#include "road/eval/RoadEval.h"
#include "road/eval/RoadMarkerEval.h"
#include "road/network/RoadDrvPath.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"
#include "road/objects/RoadControl.h"
#include "road/objects/RoadMarker.h"
#include "road/objects/RoadPathMarker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// The evaluation flags go to RoadNewRoadEval, one set for each use: route sampling, position on a
// path, and link data at a position. They are set once when the handle is made, so a handle made
// for one use does not ask for the results of another.
enum {
    EvalFlagsRoute = 936,  // slope, curvature, bumps, widths, lanes
    EvalFlagsPos = 1024,   // distances to the link ends
    EvalFlagsLink = 1536,  // lanes and distances
    StopMarkerMask = 1 << ROAD_MARKER_DRVSTOP,
    StopKindPlain = 0,     // stop kind of a plain stop marker
    StopKindTrfLight = 2,  // stop kind of a traffic light's stop
    // Lane path stops are queried by a bit mask of stop kinds, so each kind is shifted into its
    // own bit: 1 << 0 gives 1 for plain stops and 1 << 2 gives 4 for traffic light stops.
    PlainStopMask = 1 << StopKindPlain,
    TrfLightStopMask = 1 << StopKindTrfLight,
};


bool isType(tRoadInst *road, int id, int type)
{
    // A negative id never reaches the object table, and an id without an entry counts as "not this
    // type", so callers can test any id they were given.
    const tRoadObjEntry *e = id >= 0 ? roadGetObjEntry(road, id) : nullptr;
    return e && e->Type == type;
}

void logErr(tRoadInst *road, const char *text)
{
    // The text is passed as an argument of "%s", so a percent sign in it is printed as it stands
    // and not read as a format.
    roadLog(road, TrafficSD_ErrCode, TrafficSD_MsgErr, "%s", text);
}

// Lane reference of a lane list's active lane in the direction of travel; 0 for none.
int latRefOf(const tRoadLaneListExt &l)
{
    // The index is shifted by 2 so that lane 0 keeps a sign and stays apart from the 0 that means
    // no active lane: index 0 on the right gives -2, index 1 on the left gives 3. The values -1
    // and 1 never come out.
    if (l.iAct < 0) return 0;
    return l.ActIsRight ? -(l.iAct + 2) : l.iAct + 2;
}

// The samples of a route, one per metre.
struct Samples {
    // These are parallel arrays in which index i is the place i metres along the route, all zero
    // at first. In flag, a negative value marks a sample outside the usable range; in link, -1
    // marks both such samples and those on a junction. The constructor can throw std::bad_alloc,
    // so it has to run inside the try block of tsd_PrepareSRoute.
    std::vector<float> s, dist, vLim, curv, mu, grade, width, minDist, latRef, lsId, v;
    std::vector<double> sinT, cosT, vCurve;
    std::vector<int> flag, link;
    explicit Samples(int n)
        : s(n), dist(n), vLim(n), curv(n), mu(n), grade(n), width(n), minDist(n), latRef(n), lsId(n), v(n),
          sinT(n), cosT(n), vCurve(n), flag(n), link(n)
    {
    }
};

// The route's link entry that holds sRoute s.
int entryAt(const tTrafficSDSRoute *r, double s)
{
    // Entries must be ordered by sFirst, because the search takes the entry before the first one
    // that begins beyond s. With sFirst of 0, 200 and 350, s = 250 stops at the third entry and
    // gives index 1, while s = 400 is settled by the test against the last entry. A route without
    // links gives -1.
    if (r->nLink == 0) return -1;
    if (s >= r->Link[r->nLink - 1].sFirst - 1e-9) return r->nLink - 1;
    for (int i = 0; i < r->nLink; i++)
        if (r->Link[i].sFirst > s + 1e-9) return i > 0 ? i - 1 : 0;
    return 0;
}

const tTrafficSDSLink *sLinkOf(const tTrafficSDHdl *h, int linkObjId)
{
    // Gives null for a link that was not selected, and also for the -1 that junction samples
    // carry; speedProfile then applies no limit by road type.
    for (int i = 0; i < h->nSLink; i++)
        if (h->SLink[i].ObjId == linkObjId) return &h->SLink[i];
    return nullptr;
}

// Table from the chosen samples of [first, last]; NULL on failure.
tTrafficSDLUT *profile(tRoadInst *road, Samples &S, int first, int last, const std::vector<float> &v, double tol,
                       const char *name, double dispFac)
{
    int nP = 0;
    // The point selection is written into S.flag and read back by the next call, so the two calls
    // belong together with the same range and values. The flags are shared by all tables of the
    // route, and later loops still rely on negative flags marking the unusable samples.
    DeterminePnt2Use(S.flag.data(), first, last, &nP, v.data(), tol);
    return tsd_LUT_NewFromPnts(road, S.flag.data(), first, last, nP, S.s.data(), v.data(), "sRoute", name, dispFac);
}

// One category's speed profile along the valid samples (pass 0 with stops, 1 without) into S.v.
void speedProfile(const tTrafficSDHdl *h, const tTrafficSDSRoute *r, const tTrafficSDCategory &cat, int heavy,
                  int pass, Samples &S, int first, int last)
{
    // k is the drag factor at which the full power is just used up at top speed, since drag times
    // speed is k * v^3. With Pmax = 100000 W and vMax = 50 m/s, k is 0.8; drag at 50 m/s is then
    // 2000 N, which takes 100000 W.
    const double g = TrafficSD_g, m = cat.mass, k = cat.Pmax / (cat.vMax * cat.vMax * cat.vMax);
    const double Fmax = std::min(cat.AxMax, g) * m;
    const tTrafficSDCatDrv &d = cat.DrvMean;
    const double vMw = RoadGetSpeedByTypeMS(h->road, ROAD_SPEED_MOTORWAY);
    // Without a motorway speed for this road the value 1000 m/s stands in as no limit, and
    // cat.vMax_min then decides.
    const double vMotorway = vMw > 0 ? vMw : 1000;
    std::vector<float> &v = S.v;
    std::fill(v.begin(), v.end(), 0.0f);
    // Works on a copy because the backward pass below lowers the curve speeds, while S.vCurve is
    // needed unchanged for the next pass of the same category.
    std::vector<double> vc(S.vCurve);
    // The power balance depends on friction and grade only: samples alike share its search.
    double bFtrac = -1, bFgrade = 0, bLast = 0;
    for (int i = first; i <= last; i++) {
        if (S.flag[i] < 0) continue;
        // The wanted speed starts from the category's cap and is only ever lowered from here on:
        // by the signed limit, the road type, the power balance and the stops. A limit of -1 means
        // none is signed and is passed over.
        double x = std::min(cat.vMax_min, vMotorway * d.SpdLimCompl);
        if (S.vLim[i] > 0) x = std::min(x, double(S.vLim[i]) * d.SpdLimCompl);
        if (heavy) {
            if (const tTrafficSDSLink *sl = sLinkOf(h, S.link[i])) {
                if (sl->SpeedType == ROAD_SPEED_COUNTRY) x = std::min(x, cat.vCountryroad);
                if (sl->SpeedType == ROAD_SPEED_MOTORWAY) x = std::min(x, cat.vMotorway);
            }
        }
        const double Ftrac = Fmax * S.cosT[i] * S.mu[i], Fgrade = g * m * S.sinT[i];
        // bFtrac starts at -1, which no sample reaches because friction is held at 0.05 or more
        // and the cosine of the slope is positive, so the first usable sample always runs the
        // search.
        if (Ftrac != bFtrac || Fgrade != bFgrade) {
            bLast = tsd_PowerSpeed(cat.Pmax, k, Ftrac, Fgrade);
            bFtrac = Ftrac;
            bFgrade = Fgrade;
        }
        x = std::min(x, bLast);
        // The list must be sorted by s: its last element tells at once whether any stop can still
        // lie ahead, and the loop below takes the first one beyond the sample. Elements at or
        // behind the sample do not count.
        if (pass == 0 && r->nElm > 0 && S.s[i] <= r->Elm[r->nElm - 1].s) {
            for (int e = 0; e < r->nElm; e++) {
                const tTrafficSDTLElm &el = r->Elm[e];
                if (el.s <= S.s[i]) continue;
                const bool stops = (el.Phase == TrafficSD_PhaseStop && el.t >= 0) ||
                                   (el.Phase == TrafficSD_PhaseStopNext && el.t + el.tPhase[TrafficSD_PhaseStop] >= 0);
                if (!stops) continue;
                // The speed from which comfortable braking comes to rest 2 m before the stop. With
                // DecComf = 2 m/s² and 27 m to go, sqrt(2 * 2 * 25) gives 10 m/s; within the last
                // 2 m the speed is 0. Only the nearest stop that is in force matters, hence the
                // break.
                const double dd = el.s - S.s[i];
                if (std::fabs(dd - 2) <= 1e-9 || dd < 1.999999999) x = 0;
                else x = std::min(x, std::sqrt(d.DecComf * (dd - 2) <= 5e-10 ? 1e-9 : 2 * d.DecComf * (dd - 2)));
                break;
            }
        }
        v[i] = float(x);
    }
    // Rounding or a strong retardation can bring the squared speed to zero or below; the floor of
    // 1e-9 keeps the root real and leaves a speed of about 0.00003 m/s.
    auto root = [](double q) { return std::sqrt(q > 1e-9 ? q : 1e-9); };
    // Backward pass: each sample may be only as fast as braking allows to reach the next usable
    // sample at its speed. It has to run from the end, since each step builds on the already
    // lowered speed of j. The range ends on a usable sample, so j starts out valid.
    int j = last;
    for (int i = last - 1; i >= first; i--) {
        if (S.flag[i] < 0) continue;
        // The strongest retardation that friction, grade and drag give together, as a negative
        // acceleration. Both limits below take the larger of two negative values, which is the
        // milder braking, so neither the driver's comfort nor the grip is exceeded.
        const double a = -(S.cosT[i] * g * m * S.mu[i] + S.sinT[i] * g * m + double(v[j]) * v[j] * k) / m;
        // ds is negative and so is the acceleration, so the product raises the squared speed going
        // backwards. From v[j] = 10 m/s, one metre further on and braking at 2 m/s², the sample
        // may have sqrt(100 + 4), about 10.2 m/s. Over skipped samples ds spans the whole gap.
        const double ds = S.s[i] - S.s[j];
        v[i] = float(std::min(double(v[i]), root(double(v[j]) * v[j] + 2 * ds * std::max(a, -d.DecComf))));
        // Curve speeds are carried back separately with their own braking limit, then cap the
        // profile. AxMin_CPV is used with its own sign, unlike DecComf, which is negated here.
        vc[i] = std::min(vc[i], root(vc[j] * vc[j] + 2 * ds * std::max(a, d.AxMin_CPV)));
        v[i] = float(std::min(double(v[i]), vc[i]));
        j = i;
    }
    // Forward pass: from each sample the next can be reached only with the acceleration that the
    // engine and the driver give. It runs after the braking pass and can only lower speeds,
    // because the result is capped by c.
    j = first;
    for (int i = first + 1; i <= last; i++) {
        if (S.flag[i] < 0) continue;
        const double p = v[j], c = v[i];
        // The drive force is the smaller of grip and power over speed, less grade and drag. The
        // speed is held at 0.1 m/s or more in the division so that starting from rest does not
        // divide by zero.
        const double Fnet = std::min(Fmax * S.cosT[i] * S.mu[i], cat.Pmax / std::max(p, 0.1)) - (g * m * S.sinT[i] + p * p * k);
        // The driver's acceleration fades as p nears the target c. With p = 10, c = 20 and an
        // exponent of 4, it is 1 - 0.0625, so 0.9375 of AccMax; at p >= c the ratio is 1 and
        // nothing is left. The 0.01 guards the division when both speeds are zero.
        const double aDrv = d.AccMax * (1 - std::pow(p / std::max(0.01, std::max(p, c)), d.ExpTrgSpeed));
        const double a = std::min(d.ExploitAccCapa * Fnet / m, aDrv);
        v[i] = float(std::min(c, root(p * p + 2 * (S.s[i] - S.s[j]) * a)));
        j = i;
    }
}

// Mean of the profile over each run of samples on one link, into the route's first entry of it.
void linkMeans(tTrafficSDSRoute *r, const Samples &S, int first, int last, int heavy, int pass)
{
    int i = first;
    while (i <= last) {
        const int id = S.link[i];
        int n = 0;
        double sum = 0;
        int k = i;
        // A run ends where the link id changes, so each run holds at least one sample and the
        // division by n is never by zero. Samples with id -1 are skipped as a run of their own,
        // which keeps junctions and the zero speeds outside the usable range out of the means.
        for (; k <= last && S.link[k] == id; k++) {
            sum += S.v[k];
            n++;
        }
        if (id != -1) {
            for (int e = 0; e < r->nLink; e++) {
                if (r->Link[e].LinkObjId != id) continue;
                double *dst = pass == 0 ? (heavy ? &r->Link[e].vHv : &r->Link[e].vCar)
                                        : (heavy ? &r->Link[e].vHvFree : &r->Link[e].vCarFree);
                *dst = sum / n;
                break;
            }
        }
        i = k;
    }
}

int addLinkEntries(tTrafficSDHdl *h, tTrafficSDSRoute *r, const tTrafficSDGenIn *in)
{
    // Marks the entries of those links for which this route was selected in the input, and takes
    // over the route's start and end bounds given there. It must run before the road is sampled: a
    // sample on an entry that is not Used, or outside those bounds, is left out.
    for (int e = 0; e < r->nLink; e++) {
        tTrafficSDRouteLink &lk = r->Link[e];
        for (int li = 0; li < in->nLink && !lk.Used; li++) {
            const tTrafficSDLinkIn &L = in->Link[li];
            if (L.LinkObjId != lk.LinkObjId) continue;
            for (int k = 0; k < L.nRoute; k++)
                if (L.Route[k].ObjId == r->ObjId) {
                    lk.Used = 1;
                    r->sStart = L.Route[k].sStart;
                    r->sEnd = L.Route[k].sEnd;
                    break;
                }
        }
    }
    (void)h;
    return 0;
}

} // namespace

// ---- selected links ----

int tsd_PrepareSLink(tRoadInst *road, tTrafficSDSLink *sl, const tTrafficSDLinkIn *in)
{
    tRoadLinkInfo info{};
    if (RoadGetLinkInfo(road, in->LinkObjId, &info) != 0) {
        roadLog(road, TrafficSD_ErrCode, TrafficSD_MsgErr, "TrafficSD: Selected link (linkObjId=%d) not found", in->LinkObjId);
        return -1;
    }
    // The speed type comes from the link's own record, which a link without its line lacks.
    tRoadLink rec{};
    if (RoadGetLink(road, in->LinkObjId, &rec) != 0) {
        roadLog(road, TrafficSD_ErrCode, TrafficSD_MsgErr, "TrafficSD: Selected link (linkObjId=%d) not found (2)", in->LinkObjId);
        return -2;
    }
    sl->ObjId = in->LinkObjId;
    sl->SpeedType = rec.speedType;
    sl->len = info.Length;
    sl->sStart = in->sStart;
    sl->sEnd = in->sEnd;
    roadLog(road, 0, TrafficSD_MsgDebug, "TrafficSD: Linkinfo (linkObjId=%d): len=%g juncObjId0=%d juncObjId1=%d",
            in->LinkObjId, info.Length, info.JuncId[0], info.JuncId[1]);
    // The bounds are compared only when both are positive, so a bound of zero or below counts as
    // not given. The record has already been filled by then, also when -3 is returned.
    if (in->sStart > 0 && in->sEnd > 0 && in->sStart > in->sEnd) {
        roadLog(road, TrafficSD_ErrCode, TrafficSD_MsgErr,
                "TrafficSD: Generation area on link (linkObjId=%d) bounded by start and end: End value must be greater than the start value.",
                in->LinkObjId);
        return -3;
    }
    return 0;
}

// ---- elements ----

int tsd_Route_GetElm2TLList(tRoadInst *road, const tTrafficSDGenIn *in, tTrafficSDSRoute *r, int objId, int phase,
                            double s, const double phaseTimes[5])
{
    double t;
    bool fromEntry = false;
    // An input entry for a traffic light's controller replaces the caller's phase and time. Only
    // the first entry for that controller is looked at; if its phase is out of range or the
    // controller cannot be read, the caller's phase is used after all.
    if (in && in->nCtrl > 0 && isType(road, objId, ROAD_OT_CTRL_TRFLIGHT)) {
        for (int i = 0; i < in->nCtrl; i++) {
            const tTrafficSDCtrlIn &c = in->Ctrl[i];
            if (c.CtrlObjId != objId) continue;
            tRoadCtrl rec{};
            if (c.iPhase >= 0 && c.iPhase <= 4 && RoadGetCtrlObject(road, objId, &rec) == 0) {
                phase = c.iPhase;
                // The rest of the phase after the offset: a phase of 20 s entered with an offset
                // of 5 s has 15 s left. An offset longer than the phase makes t negative, which
                // the test further down takes into account.
                t = rec.phase[phase] - c.tOffset;
                fromEntry = true;
            }
            // rec starts out zeroed, so freeing its strings is also right when the controller was
            // never read, since free does nothing with a null pointer.
            free(rec.name);
            free(rec.startCondition);
            break;
        }
    }
    if (!fromEntry) {
        // A phase outside 0 to 4 would index beyond the five phase times. It adds no element and
        // is not an error.
        if (phase < 0 || phase > 4) return 0;
        t = std::min(phaseTimes[phase], 1.5);
    }
    // An element is kept only if it makes vehicles stop now or in its next phase. A stop phase
    // with t = -5 has run out and is dropped. A phase before the stop with t = -5 and a stop time
    // of 30 s still has 25 s of stopping ahead and is kept.
    const bool add = (phase == TrafficSD_PhaseStop && t >= 0) ||
                     (phase == TrafficSD_PhaseStopNext && t + phaseTimes[TrafficSD_PhaseStop] >= 0);
    if (!add) return 0;
    if (r->nElm == r->capElm) {
        const int cap = r->capElm ? 2 * r->capElm : 5;
        // Capacity grows 5, 10, 20 and so on. The new pointer is stored only after the check, so
        // on failure the route still has its old list and its count.
        auto *e = static_cast<tTrafficSDTLElm *>(roadMemRealloc(r->Elm, cap, sizeof(tTrafficSDTLElm)));
        if (!e) return -1;
        r->Elm = e;
        r->capElm = uint16_t(cap);
    }
    tTrafficSDTLElm &e = r->Elm[r->nElm++];
    e.ObjId = objId;
    e.Phase = phase;
    e.s = s;
    e.t = t;
    std::copy(phaseTimes, phaseTimes + 5, e.tPhase);
    return 0;
}

// ---- one selected route ----

namespace {

// The stops of a lane path, lights first, then plain markers: read in windows of at most three
// from the path's start, each window beginning just past the last stop of the one before.
// A light takes its controller's phase and phase times; a marker stops with time 0.
int lanePathElements(tRoadInst *road, const tTrafficSDGenIn *in, tTrafficSDSRoute *r, int pathId)
{
    // Object id lists are ended by -1, so a single path is passed as a list of two.
    const int ids[2] = {pathId, -1};
    for (const int mask : {TrfLightStopMask, PlainStopMask}) {
        for (double s0 = 0; s0 <= r->len;) {
            tRoadDrvStopInfo out[3];
            // Distances in the answer count from s0, not from the path's start, so s0 is added
            // back to get the place on the path. A count of zero or below ends the search for this
            // kind and moves on to the next.
            const tRoadPathStopQuery q{ids, mask, s0, r->len - s0};
            const int n = RoadPathGetDrvStops(road, &q, out);
            if (n <= 0) break;
            for (int i = 0; i < n; i++) {
                const double s = s0 + out[i].dist;
                if (mask == TrfLightStopMask) {
                    tRoadCtrl ctrl{};
                    if (RoadGetCtrlObject(road, out[i].ctrlObjId, &ctrl) != 0) {
                        RoadCtrlFreeContent(&ctrl);
                        logErr(road, "TrafficSD: Failed to get traffic light controller infofor path information");
                        return -11;
                    }
                    // The controller's content is released only after this call, which copies the
                    // phase times into the element. Every way out of this branch frees it first.
                    const int rc = tsd_Route_GetElm2TLList(road, in, r, out[i].ctrlObjId, ctrl.initialPhase, s, ctrl.phase);
                    RoadCtrlFreeContent(&ctrl);
                    if (rc < 0) return -11;
                } else {
                    tRoadMarkerInfo mk{};
                    if (RoadGetMarkerByMarkerObjId(road, out[i].markerObjId, &mk) != 0 || !mk.params) continue;
                    // A marker without a stop time makes nobody wait and is left out. One with a
                    // stop time is entered with all phase times zero, so its t is 0 and it just
                    // passes the test for a stop in force.
                    if (static_cast<const tRoadMarkerStopParams *>(mk.params)->value <= 1e-9) continue;
                    const double none[5] = {0, 0, 0, 0, 0};
                    if (tsd_Route_GetElm2TLList(road, in, r, out[i].markerObjId, TrafficSD_PhaseStop, s, none) < 0) return -12;
                }
            }
            // With stops at 40, 90, 130 and 200 m the first window gives three, and the next
            // starts at 130.01 m and finds the fourth. Without the 0.01 the last stop could be
            // found again and the loop would not move on.
            s0 += out[n - 1].dist + 0.01;
        }
    }
    return 0;
}

// What a profile sample takes of a road evaluation, from a route's or a lane path's result
// alike (the lanes stay the result's).
struct Sample {
    double xyz[3];
    double curv;  // [1/m]
    double mu;
    double slope; // along the way
    double w0, w1; // to the left and right border [m]
    int onJunc;
    int linkId;
    // Borrowed from the evaluation result, so a Sample must not outlive the result it was made
    // from.
    const tRoadLaneListExt *lanes;
};
template <class Res> Sample sampleOf(const Res &r, int onJunc)
{
    return {{r.xyz[0], r.xyz[1], r.xyz[2]}, r.CurveXY, r.muFric, r.LongSlope, r.Width[0], r.Width[1], onJunc,
            r.LinkObjId, &r.Lanes};
}

} // namespace

// Fills one route record step by step: link entries, stops, one sample per metre, then the tables
// and mean speeds. Returns 0 or a negative code that tells the failed step. On failure the record
// keeps what it has been given so far, such as link entries, stops and finished tables; the
// evaluation handles are released here in every case.
int tsd_PrepareSRoute(tTrafficSDHdl *h, tTrafficSDSRoute *r, int objId, const tTrafficSDGenIn *in)
{
    tRoadInst *road = h->road;
    r->ObjId = objId;
    const bool isRoute = isType(road, objId, ROAD_OT_ROUTE);
    const bool isPath = !isRoute && tsd_IsLanePathOnLink(road, objId);
    if (!isRoute && !isPath) {
        // A lane path that does not lie on a link is turned down without an error message, unlike
        // an object of a wrong type.
        if (isType(road, objId, ROAD_OT_LANEPATH)) return -1;
        roadLog(road, TrafficSD_ErrCode, TrafficSD_MsgErr, "TrafficSD: Invalid ObjId=%d for route generation", objId);
        return -2;
    }
    if (isRoute) {
        r->len = RoadRouteObjGetLength(road, objId);
        roadLog(road, 0, TrafficSD_MsgDebug, "");
        roadLog(road, 0, TrafficSD_MsgDebug, "TrafficSD: Preparing selected ObjId=%d RouteIsUsed=%d (length=%g)", objId, 1, r->len);
        tRoadRouteLink *list = nullptr;
        const int n = RoadRouteObjGetLinkList(road, objId, &list);
        if (n <= 0) {
            // The list is released on this way out too, whatever the count was. An empty list and
            // a failed read have codes of their own, -3 and -5.
            free(list);
            logErr(road, n == 0 ? "TrafficSD: Failed to get number of links for selected route"
                                : "TrafficSD: Failed to read link list of selected route");
            return n == 0 ? -3 : -5;
        }
        r->Link = static_cast<tTrafficSDRouteLink *>(roadMemCalloc(n, sizeof(tTrafficSDRouteLink)));
        if (!r->Link) {
            free(list);
            logErr(road, "TrafficSD: Failed to allocate internal list for link information of selected route");
            return -4;
        }
        r->nLink = uint16_t(n);
        for (int i = 0; i < n; i++) {
            tTrafficSDRouteLink &lk = r->Link[i];
            lk.LinkObjId = list[i].linkInfo.LinkId;
            lk.Dir = list[i].direction == 1 ? 1 : 0;
            lk.sFirst = list[i].sStart;
            lk.sLast = list[i].sEnd;
            // A negative start means that the link begins before the route does. The offset is
            // kept and the entry is cut to the route: a start of -30 gives OffEntry = -30 and
            // sFirst = 0. A negative end is handled likewise, with sLast set to the route's
            // length.
            if (lk.sFirst < 0) {
                lk.OffEntry = lk.sFirst;
                lk.sFirst = 0;
            }
            if (lk.sLast < 0) {
                lk.OffExit = lk.sLast;
                lk.sLast = r->len;
            }
        }
        free(list);
    } else {
        r->len = roadPathGetLength(road, objId, 0);
        roadLog(road, 0, TrafficSD_MsgDebug, "");
        roadLog(road, 0, TrafficSD_MsgDebug, "TrafficSD: Preparing selected ObjId=%d RouteIsUsed=%d (length=%g)", objId, 0, r->len);
        r->Link = static_cast<tTrafficSDRouteLink *>(roadMemCalloc(1, sizeof(tTrafficSDRouteLink)));
        if (!r->Link) {
            logErr(road, "TrafficSD: Failed to allocate internal list for link information of selected path");
            return -6;
        }
        // A lane path is treated as a route with one entry over its whole length, so the code
        // after this point needs no separate case for the link look-up.
        r->nLink = 1;
        r->Link[0].LinkObjId = RoadGetRoadPathByObjId(road, objId)->rootObjId;
        r->Link[0].Dir = RoadPathGetInLinkDir(road, objId) >= 0 ? 1 : 0;
        r->Link[0].sFirst = 0;
        r->Link[0].sLast = r->len;
    }
    addLinkEntries(h, r, in);

    char evalName[32];
    snprintf(evalName, sizeof evalName, "routeObjId %d", objId);
    tRoadEvalHdl eval = RoadNewRoadEval(road, 1, EvalFlagsRoute, evalName);
    if (!eval) {
        logErr(road, "TrafficSD: Failed to allocate road handle for route information");
        return -8;
    }
    // Stays null for a lane path, whose speed limits are queried from the path itself at each
    // sample.
    tRoadSpeedEval *speed = nullptr;
    int rc = 0;
    if (isRoute) {
        // The ways out in this block delete the evaluation handle themselves. From the reading of
        // the traffic lights on, errors only set rc, so that control reaches the common release at
        // the end.
        if (RoadEvalSetRouteByObjId(eval, objId, 1) != 0) {
            logErr(road, "TrafficSD: Failed to allocate road handle for route information (2)");
            RoadDeleteRoadEval(eval);
            return -9;
        }
        speed = RoadRouteObjGetSpeedEval(road, objId, 0, "TrafficSD");
        if (!speed) {
            logErr(road, "TrafficSD: Failed to allocate road speed limit handle for route information");
            RoadDeleteRoadEval(eval);
            return -10;
        }
        tRoadTrfLightList lights{};
        if (RoadGetAllTrfLights(road, objId, &lights) < 0) {
            roadLog(road, TrafficSD_ErrCode, TrafficSD_MsgErr, "TrafficSD: Failed to read traffic lights along route (ObjId=%d)", objId);
            rc = -11;
        }
        for (int i = 0; rc == 0 && i < lights.n; i++) {
            const tRoadTrfLightInfo &l = lights.lights[i];
            if (tsd_Route_GetElm2TLList(road, in, r, l.ctrlObjId, l.initialPhase, l.sRoute, l.phase) < 0) rc = -11;
        }
        RoadFreeTrfLightList(&lights);
        tRoadMarkerInfo *mk = nullptr;
        const int nMk = rc == 0 ? RoadGetAllMarkerByObjId(road, objId, StopMarkerMask, &mk) : 0;
        if (nMk < 0) {
            roadLog(road, TrafficSD_ErrCode, TrafficSD_MsgErr, "TrafficSD: Failed to read stop marker along route (ObjId=%d)", objId);
            rc = -12;
        }
        // The list is taken up to the first stop that belongs to a controller; its light (and
        // what follows it) speaks for the traffic there.
        for (int i = 0; rc == 0 && i < nMk; i++) {
            // A marker without parameters or with no stop time adds nothing; both are passed over
            // without ending the search.
            const auto *stop = static_cast<const tRoadMarkerStopParams *>(mk[i].params);
            if (!stop) continue;
            if (stop->stopKind != StopKindPlain) break;
            if (stop->value <= 1e-9) continue;
            // A plain marker has no controller, so a table of phase times is made up for it, with
            // the marker's stop time in slot 3 and zero elsewhere. The element takes a copy of it.
            const double times[5] = {0, 0, 0, stop->value, 0};
            if (tsd_Route_GetElm2TLList(road, in, r, mk[i].objId, TrafficSD_PhaseStop, mk[i].s, times) < 0) rc = -12;
        }
        free(mk);
    } else {
        rc = lanePathElements(road, in, r, objId);
    }
    // Lights and markers are read kind by kind; the stops ahead of a place are looked up as the
    // first of the list beyond it, so the list runs along the route (equal places keep their
    // order). Unsorted, a marker before a light listed first was driven through.
    std::stable_sort(r->Elm, r->Elm + r->nElm, [](const tTrafficSDTLElm &a, const tTrafficSDTLElm &b) { return a.s < b.s; });
    roadLog(road, 0, TrafficSD_MsgDebug, "TrafficSD: Links on route:");
    for (int i = 0; i < r->nLink; i++) {
        const tTrafficSDRouteLink &lk = r->Link[i];
        roadLog(road, 0, TrafficSD_MsgDebug, lk.Used ? "    LinkObjId=%d InDir=%d s0=%g ... s1=%g (sRoute_Start=%g sRoute_End=%g) (selected)"
                                                    : "    LinkObjId=%d InDir=%d s0=%g ... s1=%g (sRoute_Start=%g sRoute_End=%g)",
                lk.LinkObjId, lk.Dir, lk.sFirst, lk.sLast, r->sStart, r->sEnd);
    }
    // One sample for each whole metre below the length: a route of 120.7 m gets 120 samples, at 0
    // to 119 m. A route shorter than 1 m has none and fails with -19.
    const int n = rc == 0 ? int(r->len) : 0;
    if (rc == 0 && n < 1) {
        logErr(road, "TrafficSD: Failed to identify valid input range boundaries for look-up table");
        rc = -19;
    }
    // The sample arrays are the large allocations here and report failure by an exception. It is
    // turned into a code at this level, so that the handles below are still released.
    try {
        if (rc == 0) {
            Samples S(n);
            double lastXYZ[3] = {0, 0, 0};
            bool haveLast = false;
            for (int l = 0; l < n && rc == 0; l++) {
                const double s = l;
                S.s[l] = float(s);
                const int ie = entryAt(r, s);
                // A start or end bound of 1e-9 or less counts as not given. Otherwise a sample
                // must lie within the bounds and on an entry marked as Used.
                const bool invalid = (r->sStart > 1e-9 && s < r->sStart - 1e-9) || (r->sEnd > 1e-9 && s > r->sEnd + 1e-9) ||
                                     ie < 0 || !r->Link[ie].Used;
                // The distance is carried over first and only raised further down, for samples on
                // a link. It therefore stays level, and never falls, across junctions and unusable
                // stretches.
                S.dist[l] = l > 0 ? S.dist[l - 1] : 0;
                if (invalid) {
                    S.flag[l] = -1;
                    S.link[l] = -1;
                    S.vLim[l] = -1;
                    S.mu[l] = 1;
                    S.cosT[l] = 1;
                    continue;
                }
                Sample e{};
                // Both results are declared outside the branches because e.lanes points into one
                // of them and is still read after the branches have ended.
                tRoadRouteEvalExtRes rr;
                tRoadPathGeoEvalRes pr;
                if (isRoute) {
                    const tRoadRouteEvalIn q{s, 0, 0, 0, 0};
                    if (RoadRouteEvalExt(eval, nullptr, 0, &q, &rr) != 0) {
                        rc = -14;
                        break;
                    }
                    e = sampleOf(rr, rr.onJunction);
                    tRoadRouteSpeed sp[3];
                    const int ns = RoadRouteGetSpeed(speed, s, sp);
                    if (ns < 0) {
                        logErr(road, "TrafficSD: Error with speed marker evaluation for route information");
                        rc = -16;
                        break;
                    }
                    // Only the first of the returned limits counts. No limit, or one that is not
                    // positive, becomes -1, which the speed profile takes as unlimited.
                    S.vLim[l] = ns > 0 && sp[0].speed > 0 ? float(sp[0].speed) : -1.0f;
                } else {
                    const tRoadPathGeoEvalIn q{s, 0, 0, 0, 0, objId, -1};
                    if (RoadPathGeoEval(eval, nullptr, 0, &q, &pr) != 0) {
                        rc = -15;
                        break;
                    }
                    e = sampleOf(pr, pr.onJuncLink);
                    const int ids[2] = {objId, -1};
                    const tRoadPathQuery pq{ids, s, r->len - s};
                    tRoadSpeedPoint sp[3];
                    const int ns = RoadPathGetSpeed(road, &pq, sp);
                    if (ns < 0) {
                        logErr(road, "TrafficSD: Error with speed marker evaluation (on path) for route information");
                        rc = -17;
                        break;
                    }
                    S.vLim[l] = ns > 0 && sp[0].value > 0 ? float(sp[0].value) : -1.0f;
                }
                S.flag[l] = 0;
                S.curv[l] = float(e.curv);
                // Friction is held at 0.05 or more, so that curve speed, grip and braking stay
                // above zero even where the road gives none.
                S.mu[l] = float(std::max(e.mu, 0.05));
                // The road gives the slope as rise over run, while the forces need sine and
                // cosine, so it is turned into an angle first: a slope of 0.1 is about 0.0997 rad.
                const double th = std::atan(e.slope);
                S.grade[l] = float(th);
                S.sinT[l] = std::sin(th);
                S.cosT[l] = std::cos(th);
                // A junction sample stays usable for the speed profile but belongs to no link. Its
                // width, border distance and lane values stay zero, and it adds no distance.
                if (e.onJunc) {
                    S.link[l] = -1;
                } else {
                    // Off a junction each sample needs an active lane; without one the lane
                    // reference would read as none, so the route is given up.
                    if (e.lanes->iAct < 0) {
                        rc = -18;
                        break;
                    }
                    S.width[l] = float(e.w0 + e.w1);
                    S.minDist[l] = float(std::min(e.w0, e.w1));
                    S.latRef[l] = float(latRefOf(*e.lanes));
                    S.lsId[l] = float(e.lanes->LSObjId);
                    S.link[l] = e.linkId;
                    // Adds the straight line from the previous sample, but only if that one was on
                    // a link too. With samples 0 to 9 on a straight level link, 10 to 14 on a
                    // junction and a link again from 15, the distance is 9 m at sample 9, still 9
                    // m at 15 and 10 m at 16.
                    if (l > 0 && haveLast && S.link[l - 1] != -1)
                        S.dist[l] += float(std::hypot(e.xyz[0] - lastXYZ[0], e.xyz[1] - lastXYZ[1], e.xyz[2] - lastXYZ[2]));
                    std::copy(e.xyz, e.xyz + 3, lastXYZ);
                    haveLast = true;
                }
            }
            // The range runs from the first to the last usable sample. Both ends are therefore
            // usable, which the passes of the speed profile need, but samples in between may still
            // be unusable.
            int first = -1, last = -1;
            for (int l = 0; rc == 0 && l < n; l++)
                if (S.flag[l] >= 0) {
                    if (first < 0) first = l;
                    last = l;
                }
            if (rc == 0 && first < 0) {
                logErr(road, "TrafficSD: Failed to identify valid input range boundaries for look-up table");
                rc = -19;
            }
            // Unlike the tables below, this one takes all n samples without condensing them, so it
            // also covers the places outside the usable range.
            if (rc == 0 && !(r->LUT[TrafficSD_LUTDist] = tsd_LUT_New(S.s.data(), S.dist.data(), n))) {
                logErr(road, "TrafficSD: Failed to initialize the distance look-up table");
                rc = -20;
            }
            // One row for each condensed table: its slot in the route, the samples, the tolerance
            // for leaving out points, the name and display factor, and the return code and message
            // if it fails. A null message means that the code is returned without a log entry.
            struct Table {
                int which;
                std::vector<float> *v;
                double tol;
                const char *name;
                double disp;
                int code;
                const char *fail;
            };
            // The values stay in the units of the samples; the display factor is passed along
            // beside them. 57.2958 turns radians into degrees and 3.6 turns m/s into km/h.
            const Table tables[] = {
                {TrafficSD_LUTCurv, &S.curv, 1e-5, "curvature", 1, -21, nullptr},
                {TrafficSD_LUTMu, &S.mu, 0.01, "muRoad", 1, -22, "TrafficSD: Failed to initialize the friction look-up table"},
                {TrafficSD_LUTGrade, &S.grade, 1e-4, "grade", 57.2958, -23, "TrafficSD: Failed to initialize the grade look-up table"},
                {TrafficSD_LUTWidth, &S.width, 0.01, "width", 1, -24, "TrafficSD: Failed to initialize the lane width look-up table"},
                {TrafficSD_LUTMinDist2B, &S.minDist, 0.01, "mindist2B", 1, -25, "TrafficSD: Failed to initialize the min. lane width look-up table"},
                {TrafficSD_LUTLatRef, &S.latRef, 0.2, "LatRef", 1, -26, "TrafficSD: Failed to initialize the lateral reference look-up table"},
                {TrafficSD_LUTLsObjId, &S.lsId, 0.2, "lsObjId", 1, -27, "TrafficSD: Failed to initialize the laneSectionId look-up table"},
                {TrafficSD_LUTSpeedLim, &S.vLim, 0.2, "Velocity", 3.6, -28, "TrafficSD: Failed to initialize the velocity look-up table"},
            };
            for (const Table &t : tables) {
                if (rc != 0) break;
                const std::vector<float> &v = *t.v;
                tTrafficSDLUT *lut = profile(road, S, first, last, v, t.tol, t.name, t.disp);
                // Only the two end points are left, so testing the first and last value is enough
                // to see that the whole profile is neutral.
                if (lut && lut->nP == 2) {
                    // A profile that stays at its neutral value needs no table.
                    const float a = v[first], b = v[last];
                    const char *none = nullptr;
                    if (t.which == TrafficSD_LUTCurv && std::fabs(a) < 1e-6 && std::fabs(b) < 1e-6) none = "TrafficSD: No curvature look-up needed";
                    if (t.which == TrafficSD_LUTMu && a == 1 && b == 1) none = "TrafficSD: No road friction look-up needed";
                    if (t.which == TrafficSD_LUTGrade && std::fabs(a) < 1e-4 && std::fabs(b) < 1e-4) none = "TrafficSD: No road grade look-up needed";
                    if (t.which == TrafficSD_LUTSpeedLim && a < 0 && b < 0) none = "TrafficSD: No velocity look-up needed";
                    if (none) {
                        roadLog(road, 0, TrafficSD_MsgDebug, "%s", none);
                        // The slot in the route stays null in this case, so a reader has to take a
                        // missing curvature, friction, grade or speed limit table as the neutral
                        // value and not as a failure.
                        tsd_LUT_Delete(lut);
                        continue;
                    }
                }
                // This test comes after the neutral case, which has already moved on to the next
                // table, so a null here is a real failure.
                if (!lut) {
                    if (t.fail) logErr(road, t.fail);
                    rc = t.code;
                    break;
                }
                r->LUT[t.which] = lut;
            }
            for (int heavy = 0; rc == 0 && heavy < 2; heavy++) {
                const tTrafficSDCategory &cat = heavy ? h->Heavy : h->Car;
                for (int l = 0; l < n; l++) {
                    if (S.flag[l] < 0) continue;
                    const double kap = std::fabs(S.curv[l]);
                    // Highest speed at which the sideways acceleration v² * curvature stays within
                    // grip and the driver's limit. With curvature 0.01 per metre, friction 1 and
                    // AyMax = 3 m/s², it is sqrt(300), about 17.3 m/s. Below a curvature of 1e-6
                    // the road counts as straight and 1000 m/s means no limit.
                    S.vCurve[l] = kap > 1e-6 ? std::sqrt(std::max(std::min(S.mu[l] * TrafficSD_g, cat.DrvMean.AyMax) / kap, 1e-9))
                                             : 1000;
                }
                // Without stops the two passes would give the same profile, so only the first
                // runs. The tables and means for free traffic then stay unset, null and zero, and
                // the ones with stops hold for both.
                for (int pass = 0; rc == 0 && pass < (r->nElm > 0 ? 2 : 1); pass++) {
                    speedProfile(h, r, cat, heavy, pass, S, first, last);
                    int nP = 0;
                    DeterminePnt2Use(S.flag.data(), first, last, &nP, S.v.data(), 0.01);
                    tTrafficSDLUT *lut = tsd_LUT_NewFromPnts(road, S.flag.data(), first, last, nP, S.s.data(), S.v.data(),
                                                             nullptr, nullptr, 3.6);
                    if (!lut) {
                        logErr(road, pass == 0 ? "TrafficSD: Failed to initialize the average speed look-up table"
                                               : "TrafficSD: Failed to initialize the average speed look-up table (ignoring traffic lights)");
                        rc = pass == 0 ? -30 : -29;
                        break;
                    }
                    const int which = pass == 0 ? (heavy ? TrafficSD_LUTvHv : TrafficSD_LUTvCar)
                                                : (heavy ? TrafficSD_LUTvHvFree : TrafficSD_LUTvCarFree);
                    r->LUT[which] = lut;
                    // Reads the speeds still in S.v, so it has to come before the next pass
                    // overwrites them.
                    linkMeans(r, S, first, last, heavy, pass);
                }
            }
        }
    } catch (const std::bad_alloc &) {
        logErr(road, "TrafficSD: Failed to allocate internal arrays for route information");
        rc = -13;
    }
    RoadRouteDeleteSpeedEval(speed);
    RoadDeleteRoadEval(eval);
    return rc;
}

// ---- route selection ----

int tsd_GetLinkObjId4Ego(tRoadInst *road, const tTrafficSDGenIn *in, int *linkObjId)
{
    // Finds the link by evaluating the ego's route at the ego's place on it. On failure the
    // caller's link id is left as it was.
    tRoadEvalHdl e = RoadNewRoadEval(road, 1, EvalFlagsPos, "ego");
    int rc = -1;
    if (e && RoadEvalSetRouteByObjId(e, in->EgoRouteObjId, 1) == 0) {
        const tRoadRouteEvalIn q{in->EgosRoute, 0, 0, 0, 0};
        tRoadRouteEvalExtRes res;
        if (RoadRouteEvalExt(e, nullptr, 0, &q, &res) == 0) {
            *linkObjId = res.LinkObjId;
            rc = 0;
        }
    }
    RoadDeleteRoadEval(e);
    return rc;
}

// Collects each route named in the input once, however many links name it, and adds the ego's
// route on the ego's link if needed. It then makes room for all of them and prepares them one by
// one. The input can be changed: the ego's link may get a longer route list.
int tsd_SelectAndPrepareRoutes(tTrafficSDHdl *h, tTrafficSDGenIn *in, int withEgo)
{
    tRoadInst *road = h->road;
    int nLanePaths = 0;
    for (int i = 0; i < in->nLink; i++) {
        const tTrafficSDLinkIn &L = in->Link[i];
        roadLog(road, 0, TrafficSD_MsgDebug, "");
        roadLog(road, 0, TrafficSD_MsgDebug, "TrafficSD: Input after internal routes generation LinkObjId=%d nRoute/nPath=%d: ",
                L.LinkObjId, L.nRoute);
        for (int k = 0; k < L.nRoute; k++) {
            roadLog(road, 0, TrafficSD_MsgDebug, "    ObjId=%d ratio_Car=%4.4f Density=%4.4f", L.Route[k].ObjId, L.Route[k].ratioCar,
                    L.Route[k].rho);
            // Counts lane paths by the result of the same test that picks them for preparation
            // below. The two must agree, because the count sizes the array that is filled there.
            nLanePaths += tsd_IsLanePathOnLink(road, L.Route[k].ObjId);
        }
    }
    int *ids = nullptr;
    const int nRoutes = std::max(0, RoadRouteGetRouteObjIds(road, &ids));
    if (nRoutes > 0) {
        roadLog(road, 0, TrafficSD_MsgDebug, "");
        roadLog(road, 0, TrafficSD_MsgDebug, "TrafficSD: Total route list:");
        for (int r = 0; r < nRoutes; r++) {
            const char *name = RoadRouteGetNameByObjId(road, ids[r]);
            roadLog(road, 0, TrafficSD_MsgDebug, "    ix=%d Id=%d name='%s' ObjId=%d", r, RoadRouteObjIdGetRouteId(road, ids[r]),
                    name ? name : "", ids[r]);
        }
    }
    std::vector<char> flag;
    try {
        flag.assign(size_t(nRoutes) + 1, 0);
    } catch (const std::bad_alloc &) {
        free(ids);
        logErr(road, "TrafficSD: Failed to allocate internal array for route detection");
        return -1;
    }
    // The link must be known before the loop below, which adds the ego's route only to that link.
    // A failure ends the selection, since the ego's overlap with traffic could not be set up.
    int egoLink = -1;
    if (withEgo && tsd_GetLinkObjId4Ego(road, in, &egoLink) < 0) {
        free(ids);
        logErr(road, "TrafficSD: Failed to identify link & route info for ego");
        return -1;
    }
    for (int i = 0; i < in->nLink; i++) {
        tTrafficSDLinkIn &L = in->Link[i];
        for (int k = 0; k < L.nRoute; k++)
            for (int r = 0; r < nRoutes; r++)
                if (ids[r] == L.Route[k].ObjId) flag[r] = 1;
        if (!withEgo || L.LinkObjId != egoLink) continue;
        for (int r = 0; r < nRoutes; r++) {
            // The ego's route is added only if no link handled so far, this one included, has
            // named it; the flag is then set so that it is prepared like the others.
            if (ids[r] != in->EgoRouteObjId || flag[r]) continue;
            // The longer list replaces the one in the input only after the check, so on failure
            // the input keeps its old list and count.
            auto *grown = static_cast<tTrafficSDRouteIn *>(roadMemRealloc(L.Route, L.nRoute + 1, sizeof(tTrafficSDRouteIn)));
            if (!grown) {
                free(ids);
                logErr(road, "TrafficSD: Failed to reallocate input list for ego route");
                return -1;
            }
            L.Route = grown;
            // The entry is filled by position, so it depends on the order of the members of
            // tTrafficSDRouteIn.
            L.Route[L.nRoute++] = {TrafficSD_Kind_Route, in->EgoRouteObjId, 1e-5, 1.0, -1, -1};
            roadLog(road, 0, TrafficSD_MsgDebug, "");
            roadLog(road, 0, TrafficSD_MsgDebug, "TrafficSD: Add new route in list (linkObjId=%d routeId=%d) for ego+traffic overlapping",
                    L.LinkObjId, in->EgoRouteObjId);
            flag[r] = 1;
        }
    }
    int nFlag = 0;
    for (int r = 0; r < nRoutes; r++) nFlag += flag[r];
    // The loops below write without checking the size, so this sum must cover each of them: the
    // routes already held, one for each flag, and one for each listing of a lane path. The ego
    // entry added above is a route and is counted by its flag.
    const int nNew = h->nSRoute + nFlag + nLanePaths;
    // At least one element is requested, because an allocation of size zero may give null and
    // would look like a failure.
    auto *arr = static_cast<tTrafficSDSRoute *>(roadMemCalloc(std::max(nNew, 1), sizeof(tTrafficSDSRoute)));
    if (!arr) {
        free(ids);
        logErr(road, "TrafficSD: Failed to allocate internal list for selected routes");
        return -1;
    }
    // The records are copied as they are, and only the old array is freed: the lists and tables
    // they point to now belong to the copies.
    if (h->SRoute) std::copy(h->SRoute, h->SRoute + h->nSRoute, arr);
    free(h->SRoute);
    h->SRoute = arr;
    int rc = 0;
    // The count is raised before the route is prepared, so a route that fails half way is still in
    // the list, together with what it has allocated.
    for (int r = 0; rc == 0 && r < nRoutes; r++)
        if (flag[r]) rc = tsd_PrepareSRoute(h, &h->SRoute[h->nSRoute++], ids[r], in);
    // Lane paths have no flags, so one that is listed twice is prepared twice, just as it was
    // counted. The first failure ends both loops.
    for (int i = 0; rc == 0 && i < in->nLink; i++)
        for (int k = 0; rc == 0 && k < in->Link[i].nRoute; k++)
            if (tsd_IsLanePathOnLink(road, in->Link[i].Route[k].ObjId))
                rc = tsd_PrepareSRoute(h, &h->SRoute[h->nSRoute++], in->Link[i].Route[k].ObjId, in);
    free(ids);
    return rc < 0 ? -1 : 0;
}

// ---- position queries ----

int GetPosOnPathFromRoute(tRoadInst *road, int routeObjId, double sRoute, int *pathObjId, int *juncPathObjId, double *sPath)
{
    tRoadEvalHdl e = RoadNewRoadEval(road, 1, EvalFlagsPos, "route");
    int rc = -1;
    if (e && RoadEvalSetRouteByObjId(e, routeObjId, 1) == 0) {
        const tRoadRouteEvalIn q{sRoute, 0, 0, 0, 0};
        tRoadRouteEvalExtRes rr;
        if (RoadRouteEvalExt(e, nullptr, 0, &q, &rr) == 0 && rr.Path) {
            // The route gives the point and the path it lies on; this second evaluation, called
            // with mode 1, looks the point up by its coordinates to get the place along that path.
            // The outputs are written only if both succeed.
            const tRoadPathGeoEvalIn pq{0, 0, rr.xyz[0], rr.xyz[1], rr.xyz[2], rr.Path->objId, -1};
            tRoadPathGeoEvalRes pr;
            if (RoadPathGeoEval(e, nullptr, 1, &pq, &pr) == 0) {
                *pathObjId = rr.Path->objId;
                *sPath = pr.s;
                *juncPathObjId = -1;
                // Near the link's end before a junction the route's last path there is the way on.
                if (pr.s2End < 150 && pr.nextJuncObjId >= 0) {
                    const tRoadPath *lastPath = GetLastPathOnRoute(road, routeObjId);
                    // The kind is asked only if the route's last path belongs to the junction
                    // ahead. Otherwise it is -1, which also covers a missing path, so lastPath is
                    // not null wherever the kind is 0 or more. A virtual junction gives no
                    // junction path.
                    const int kind = lastPath && lastPath->rootObjId == pr.nextJuncObjId ? tsd_JunctionKind(road, pr.nextJuncObjId) : -1;
                    if (kind >= 0 && kind != RJT_Virtual)
                        *juncPathObjId = lastPath->objId;
                }
                rc = 0;
            }
        }
    }
    RoadDeleteRoadEval(e);
    return rc;
}

// Gives null if the object is not a route, if it has no drive path, or if that path's list is
// empty or cannot be read.
const tRoadPath *GetLastPathOnRoute(tRoadInst *road, int routeObjId)
{
    if (!isType(road, routeObjId, ROAD_OT_ROUTE)) return nullptr;
    const int dp = RoadRouteGetDrvPathObjId(road, routeObjId);
    if (dp < 0) return nullptr;
    int *ids = nullptr;
    double *sIn = nullptr, *sOut = nullptr;
    const int n = RoadDrvPathGetPathList(road, dp, &ids, &sIn, &sOut);
    // The path is looked up before the id list is freed. The result comes from the road's own data
    // and not from the lists, so it stays usable after they are gone, and the caller does not free
    // it.
    const tRoadPath *p = n > 0 ? RoadGetRoadPathByObjId(road, ids[n - 1]) : nullptr;
    free(ids);
    free(sIn);
    free(sOut);
    return p;
}

// Works in two steps: the route or path is evaluated at s to get a point, the link and the lane,
// then the point is projected onto the link to get the place along it. The second step is needed
// because s counts along the route or path and not along the link. The outputs are written only if
// everything succeeds.
int GetLinkInfoOnRoutePathPos(tRoadInst *road, int isPath, int objId, double s, int *linkObjId, double *linkLength,
                              double *sLink, int *latRef)
{
    tRoadEvalHdl e = RoadNewRoadEval(road, 1, EvalFlagsLink, "pos");
    int rc = -1;
    double xyz[3];
    int link = -1, lr = 0, against = 0;
    if (e && !isPath && RoadEvalSetRouteByObjId(e, objId, 1) == 0) {
        const tRoadRouteEvalIn q{s, 0, 0, 0, 0};
        tRoadRouteEvalExtRes rr;
        if (RoadRouteEvalExt(e, nullptr, 0, &q, &rr) == 0) {
            std::copy(rr.xyz, rr.xyz + 3, xyz);
            link = rr.LinkObjId;
            lr = latRefOf(rr.Lanes);
            // Notes whether the path runs against the link's reference direction. The lane
            // reference is counted in the direction of travel, so its sign is turned at the end:
            // -2 for the first lane on the right becomes 2.
            against = rr.Path && rr.Path->dirOnRef < 0;
            rc = 0;
        }
    } else if (e && isPath) {
        const tRoadPathGeoEvalIn q{s, 0, 0, 0, 0, objId, -1};
        tRoadPathGeoEvalRes pr;
        if (RoadPathGeoEval(e, nullptr, 0, &q, &pr) == 0) {
            std::copy(pr.xyz, pr.xyz + 3, xyz);
            link = pr.LinkObjId;
            lr = latRefOf(pr.Lanes);
            against = pr.Path && pr.Path->dirOnRef < 0;
            rc = 0;
        }
    }
    if (rc == 0) {
        tRoadLinkInfo info{};
        if (RoadGetLinkInfo(road, link, &info) != 0) {
            roadLog(road, TrafficSD_ErrCode, TrafficSD_MsgErr, "TrafficSD: Selected link (linkObjId=%d) not found", link);
            rc = -1;
        } else {
            // The point goes in as coordinates with the stations left at zero, and the same
            // evaluation handle is used again, so it must not be deleted before this call.
            const tRoadObjGeoEvalIn q{link, 0, 0, 0, xyz[0], xyz[1], xyz[2]};
            tRoadObjGeoEvalRes lr2;
            if (RoadLinkGeoEval(e, nullptr, &q, &lr2) != 0) {
                roadLog(road, TrafficSD_ErrCode, TrafficSD_MsgErr, "TrafficSD: Failed to eval link geo for xyz=%g %g %g on linkObjId=%d",
                        xyz[0], xyz[1], xyz[2], link);
                rc = -1;
            } else {
                *linkObjId = link;
                *linkLength = info.Length;
                *sLink = lr2.s;
                *latRef = against ? -lr : lr;
            }
        }
    }
    RoadDeleteRoadEval(e);
    return rc;
}
