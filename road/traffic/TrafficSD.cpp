// Traffic swarm generator: the handle and its life, the object and driver catalogues of the two
// vehicle categories, the heavy vehicles' speed limits by country, the density model and the
// random draws. The caller's thread; start-up allocates in proportion to the catalogues.
#include "road/traffic/TrafficSD_Internal.h"

#include "road/core/Road.h"
#include "road/core/RoadError.h"
#include "road/core/RoadMemory.h"
#include "road/core/RoadObject.h"
#include "road/geometry/RoadGeometry.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadPath.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

// Splits the caller's object and driver lists into a passenger-car and a heavy category, each with
// its own copy of the entries, normalised weights, a cumulative distribution and weighted means.
// TrafficSD_Init runs the steps in a fixed order: objects, drivers, random state, modes. The
// object step clears the whole handle, so whatever is set before it is lost. The density helpers
// read the category means and therefore need both catalogues prepared. The random draws keep no
// state of their own: they work on the state or the number handed to them.
const double TrafficSD_vVelFac[TrafficSD_nVelFac] = {8.333333333333334, 13.88888888888889,
                                                     19.444444444444446, 27.77777777777778,
                                                     36.111111111111114};

namespace {

// Default entries of a category without entries from the caller (vMax km/h, Pmax kW).
const tTrafficSDCatObj CatObj_DummyCar = {-1, TrafficSD_Car, 0.5, 4.7, 1.8, 5.8, 57, 1760, 150};
const tTrafficSDCatObj CatObj_DummyNCar = {-1, TrafficSD_Truck, 0.5, 11, 2.4, 3.3, 31, 21400, 300};

// Default drivers: pW, AxMin_CPV, AyMax, merge caution, HDM0..6, J0..2, L0..5.
struct DefaultDrv {
    double pW, AxMin_CPV, AyMax, Merge;
    double HDM[TrafficSD_nHDM];
    double J[TrafficSD_nJunc];
    double L[TrafficSD_nLat];
};
// The weights need not add up to 1, because normalisedCDF scales them. Here they total 1.2, so
// 0.8, 0.2, 0.2 become about 0.667, 0.167, 0.167 and the distribution 0.667, 0.833, 1.
const DefaultDrv DrvDefaultCar[3] = {
    {0.8, -3.0, 4.0, 0.5, {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, {0.4, 0.5, 0.5, 0.5, 0.5, 0.5}},
    {0.2, -1.5, 2.0, 0.75, {0.4, 0.8, 0.5, 0.2, 0.7, 0.5, 0.7}, {0.8, 0.8, 0.7}, {0.6, 0.8, 0.3, 0.8, 0.7, 0.7}},
    {0.2, -5.0, 5.0, 0.25, {0.6, 0.2, 0.5, 0.8, 0.3, 0.5, 0.3}, {0.2, 0.1, 0.1}, {0.2, 0.3, 0.7, 0.3, 0.3, 0.3}},
};
const DefaultDrv DrvDefaultHeavy[3] = {
    {0.8, -2.0, 3.0, 0.4, {0.5, 0.6, 0.5, 0.35, 0.6, 0.5, 0.6}, {0.6, 0.7, 0.6}, {0.6, 0.6, 0.3, 0.6, 0.6, 0.6}},
    {0.2, -1.2, 1.5, 0.6, {0.4, 0.8, 0.5, 0.2, 0.7, 0.5, 0.8}, {0.9, 0.9, 0.8}, {0.8, 0.8, 0.2, 0.8, 0.8, 0.8}},
    {0.1, -4.0, 4.0, 0.2, {0.6, 0.4, 0.5, 0.5, 0.5, 0.5, 0.4}, {0.3, 0.5, 0.4}, {0.4, 0.4, 0.6, 0.4, 0.4, 0.4}},
};

// Releases the lists but not the category itself, which lies inside the handle. The pointers are
// cleared so that a second call frees nothing twice; the entry counts keep their old values.
void freeCategory(tTrafficSDCategory *c)
{
    free(c->Obj);
    free(c->ObjCDF);
    free(c->Drv);
    free(c->DrvCDF);
    c->Obj = nullptr;
    c->ObjCDF = nullptr;
    c->Drv = nullptr;
    c->DrvCDF = nullptr;
}

// Cumulative distribution of the weights, weights and distribution divided by their total.
double *normalisedCDF(double *pW, size_t stride, int n)
{
    double *cdf = static_cast<double *>(roadMemCalloc(n, sizeof(double)));
    if (!cdf) return nullptr;
    double sum = 0;
    for (int i = 0; i < n; i++) {
        // The weight is one field inside a larger record, so the step from one weight to the next
        // is counted in bytes, the record's size.
        sum += *reinterpret_cast<double *>(reinterpret_cast<char *>(pW) + i * stride);
        cdf[i] = sum;
    }
    // A total of zero would divide by zero; weights and distribution then stay as summed, and
    // tsd_DrawCDF falls back on its own end cases. Otherwise weights 1 and 3 give sums 1 and 4,
    // hence a distribution of 0.25 and 1.
    if (sum > 0) {
        for (int i = 0; i < n; i++) {
            cdf[i] /= sum;
            *reinterpret_cast<double *>(reinterpret_cast<char *>(pW) + i * stride) /= sum;
        }
    }
    return cdf;
}

// Speed limit [km/h] of a heavy class by country: on Countryroad links (motorway 0) or Motorway
// links (motorway 1); vMw [km/h] where the country has no rule.
double heavyLimitKmh(int country, int cls, double mass, int motorway, double vMw)
{
    // Passenger cars have no class rule here and get the motorway speed, whatever the country or
    // kind of link.
    if (!TrafficSD_IsHeavyClass(cls)) return vMw;
    switch (country) {
    case TrafficSD_DEU:
        // The mass bounds belong to the lighter side: a van of exactly 3500 kg may do 130 on a
        // motorway, one of 3501 kg 100.
        if (cls == TrafficSD_Van || cls == TrafficSD_Caravan)
            return motorway ? (mass <= 3500 ? 130 : 100) : (mass <= 3500 ? 100 : 80);
        if (cls == TrafficSD_Bus) return motorway ? 80 : 60;
        if (cls == TrafficSD_Coach) return motorway ? 100 : 80;
        return motorway ? 80 : (mass <= 7500 ? 80 : 60);
    case TrafficSD_FRA:
        if (cls == TrafficSD_Van || cls == TrafficSD_Caravan)
            return motorway ? (mass <= 3500 ? 130 : 90) : (mass <= 3500 ? 90 : 80);
        if (cls == TrafficSD_Bus) return 70;
        if (cls == TrafficSD_Coach) return motorway ? 100 : 90;
        return motorway ? 90 : (mass <= 12000 ? 80 : 60);
    case TrafficSD_GBR:
        if ((cls == TrafficSD_Truck || cls == TrafficSD_TruckSemi) && mass > 7500)
            return motorway ? 96 : 64;
        return motorway ? 112 : 80;
    case TrafficSD_USA:
        // The kind of link plays no part in this rule: a light vehicle gets the motorway speed on
        // Countryroad links too.
        return mass > 4530 ? 88.5 : vMw;
    default:
        return vMw;
    }
}

double motorwayDefault(const tRoadInst *road)
{
    const double v = RoadGetSpeedByTypeMS(road, ROAD_SPEED_MOTORWAY);
    // A road that gives no positive motorway speed falls back on the built-in constant, so that no
    // limit derived from it becomes zero or negative.
    return v > 0 ? v : TrafficSD_vFreeway;
}

// Expects a prepared category: speeds and powers are already in m/s and W and are turned back into
// km/h and kW for the log.
void logObjCategory(tRoadInst *road, const tTrafficSDCategory *c)
{
    roadLog(road, 0, TrafficSD_MsgDebug, "TrafficSD: Object catalog class with %d objects:", c->nObj);
    for (int i = 0; i < c->nObj; i++) {
        const tTrafficSDCatObj &o = c->Obj[i];
        roadLog(road, 0, TrafficSD_MsgDebug,
                "    CatId=%3d pW=%4.2f l=%4.2f w=%4.2f, AxMax=%4.2f vMax=%4.2f mass=%6.2f Pmax=%4.2f",
                o.CatId, o.pW, o.l, o.w, o.AxMax, o.vMax * 3.6, o.mass, o.Pmax * 0.001);
    }
    roadLog(road, 0, TrafficSD_MsgDebug,
            "    MEAN OF CLASS      l=%4.2f w=%4.2f AxMax=%4.2f vMax=%4.2f (vMax_min=%4.2f) mass=%6.2f Pmax=%4.2f",
            c->l, c->w, c->AxMax, c->vMax * 3.6, c->vMax_min * 3.6, c->mass, c->Pmax * 0.001);
}

// Units, distribution and class means of a category's objects; -1 on allocation failure.
int prepObjCategory(tRoadInst *road, tTrafficSDCategory *c)
{
    // Start value above any real speed, so the first entry replaces it. The minimum ignores the
    // weights: an entry of weight 0 still counts.
    c->vMax_min = 1e99;
    for (int i = 0; i < c->nObj; i++) {
        // Converts in place, so this may run just once per catalogue: 90 km/h becomes 25 m/s, and
        // a second pass would make it 6.9.
        c->Obj[i].vMax /= 3.6;
        c->Obj[i].Pmax *= 1000;
        c->vMax_min = std::min(c->vMax_min, c->Obj[i].vMax);
    }
    // Has to come before the means below: they are plain sums of weight times value and are true
    // means because the weights now add up to 1. Obj[0] must exist, which tsd_PrepCatalog ensures
    // with at least one entry per category.
    c->ObjCDF = normalisedCDF(&c->Obj[0].pW, sizeof(tTrafficSDCatObj), c->nObj);
    if (!c->ObjCDF) {
        roadLog(road, TrafficSD_ErrCode, TrafficSD_MsgErr, "TrafficSD: Failed to prepare internal object catalog");
        return -1;
    }
    c->l = c->w = c->AxMax = c->vMax = c->mass = c->Pmax = 0;
    for (int i = 0; i < c->nObj; i++) {
        const tTrafficSDCatObj &o = c->Obj[i];
        c->l += o.pW * o.l;
        c->w += o.pW * o.w;
        c->AxMax += o.pW * o.AxMax;
        c->vMax += o.pW * o.vMax;
        c->mass += o.pW * o.mass;
        c->Pmax += o.pW * o.Pmax;
    }
    logObjCategory(road, c);
    return 0;
}

// Class-mix speed limits of the heavy category on Countryroad and Motorway links.
void heavyLimits(const tRoadInst *road, int country, tTrafficSDCategory *c)
{
    const double vMw = motorwayDefault(road) * 3.6;
    c->vCountryroad = c->vMotorway = 0;
    // Each class adds its limit times its share of the weights, so the result is the mix's mean
    // limit. This needs the weights normalised by prepObjCategory.
    for (int cls = 0; cls < TrafficSD_nClass; cls++) {
        double k = 0, mass = 0;
        int n = 0;
        for (int i = 0; i < c->nObj; i++) {
            if (c->Obj[i].Class != cls) continue;
            k += c->Obj[i].pW;
            mass += c->Obj[i].mass;
            n++;
        }
        // Skips classes without entries, whose mean mass would be a division by zero.
        if (n == 0) continue;
        // The class is judged by the unweighted mean mass of its entries, not entry by entry. Two
        // German trucks of 5000 and 20000 kg average 12500 kg, so both count with 60 km/h on
        // Countryroad links, although the lighter one alone would get 80.
        mass /= n;
        c->vCountryroad += k * heavyLimitKmh(country, cls, mass, 0, vMw) / 3.6;
        c->vMotorway += k * heavyLimitKmh(country, cls, mass, 1, vMw) / 3.6;
    }
}

// Starts from an empty record; the derived values remain zero until tsd_DrvDerive fills them in
// from HDM.
void copyDefaultDrv(tTrafficSDCatDrv *d, const DefaultDrv &s, int id)
{
    *d = {};
    d->CatId = id;
    d->pW = s.pW;
    d->AxMin_CPV = s.AxMin_CPV;
    d->AyMax = s.AyMax;
    d->MergeCautious = s.Merge;
    std::copy(s.HDM, s.HDM + TrafficSD_nHDM, d->HDM);
    std::copy(s.J, s.J + TrafficSD_nJunc, d->J);
    std::copy(s.L, s.L + TrafficSD_nLat, d->L);
}

void copyDrvIn(tTrafficSDCatDrv *d, const tTrafficSDDrvIn &s)
{
    *d = {};
    // The number tsd_PrepCatalogDrv has just written into the caller's list, so a driver serving
    // both categories carries the same CatId in each.
    d->CatId = s.CatId;
    d->pW = s.pW;
    d->AxMin_CPV = s.AxMin_CPV;
    d->AyMax = s.AyMax;
    d->MergeCautious = s.MergeCautious;
    std::copy(s.HDM, s.HDM + TrafficSD_nHDM, d->HDM);
    std::copy(s.J, s.J + TrafficSD_nJunc, d->J);
    std::copy(s.L, s.L + TrafficSD_nLat, d->L);
}

int defaultDrivers(tTrafficSDCategory *c, const DefaultDrv *defs, int *nextId)
{
    c->Drv = static_cast<tTrafficSDCatDrv *>(roadMemCalloc(3, sizeof(tTrafficSDCatDrv)));
    if (!c->Drv) return -1;
    c->nDrv = 3;
    // The counter is shared by both categories. Without any given driver the cars get 0 to 2 and
    // the heavy vehicles 3 to 5; with four given drivers, all for cars, the heavy defaults get 4
    // to 6.
    for (int i = 0; i < 3; i++) copyDefaultDrv(&c->Drv[i], defs[i], (*nextId)++);
    return 0;
}

// Derived values, distribution and means of a category's drivers; -1 on allocation failure.
int prepDrvCategory(tRoadInst *road, tTrafficSDCategory *c)
{
    // The derived values must exist before the means are summed below.
    for (int i = 0; i < c->nDrv; i++) tsd_DrvDerive(&c->Drv[i]);
    c->DrvCDF = normalisedCDF(&c->Drv[0].pW, sizeof(tTrafficSDCatDrv), c->nDrv);
    if (!c->DrvCDF) return -1;
    tTrafficSDCatDrv &m = c->DrvMean;
    // The mean record holds just the values summed below; its characteristics HDM, J and L, its
    // merge caution and its weight stay zero and must not be read as means.
    m = {};
    for (int i = 0; i < c->nDrv; i++) {
        const tTrafficSDCatDrv &d = c->Drv[i];
        m.AxMin_CPV += d.pW * d.AxMin_CPV;
        m.AyMax += d.pW * d.AyMax;
        m.AccMax += d.pW * d.AccMax;
        m.ExploitAccCapa += d.pW * d.ExploitAccCapa;
        m.TimeGap += d.pW * d.TimeGap;
        m.DecComf += d.pW * d.DecComf;
        m.DistStand += d.pW * d.DistStand;
        m.ExpTrgSpeed += d.pW * d.ExpTrgSpeed;
        m.SpdLimCompl += d.pW * d.SpdLimCompl;
    }
    roadLog(road, 0, TrafficSD_MsgDebug, "TrafficSD: Driver catalog class with %d objects:", c->nDrv);
    for (int i = 0; i < c->nDrv; i++) {
        const tTrafficSDCatDrv &d = c->Drv[i];
        roadLog(road, 0, TrafficSD_MsgDebug,
                "    CatId=%d pW=%4.2f AxMin_CPV=%4.2f AyMax=%4.2f AccMax=%4.2f ExploitAccCapa=%4.2f TimeGap=%4.2f DecComf=%4.2f DistStand=%4.2f ExpTrgSpeed=%4.2f SpdLimCompl=%4.2f",
                d.CatId, d.pW, d.AxMin_CPV, d.AyMax, d.AccMax, d.ExploitAccCapa, d.TimeGap, d.DecComf,
                d.DistStand, d.ExpTrgSpeed, d.SpdLimCompl);
    }
    roadLog(road, 0, TrafficSD_MsgDebug,
            "    MEAN OF CLASS      AxMin_CPV=%4.2f AyMax=%4.2f AccMax=%4.2f ExploitAccCapa=%4.2f TimeGap=%4.2f DecComf=%4.2f DistStand=%4.2f ExpTrgSpeed=%4.2f SpdLimCompl=%4.2f",
            m.AxMin_CPV, m.AyMax, m.AccMax, m.ExploitAccCapa, m.TimeGap, -m.DecComf, m.DistStand,
            m.ExpTrgSpeed, m.SpdLimCompl);
    return 0;
}

// Seed of the random state: the given one, or the clock's seconds for a negative one.
void seed(tTrafficSDHdl *h, int s)
{
    // The mask keeps the clock's value within 31 bits and so not negative. The number logged below
    // can therefore be given as the seed to start from the same state again.
    const int used = s < 0 ? int(time(nullptr) & 0x7fffffff) : s;
    h->RandState = uint32_t(used);
    roadLog(h->road, 0, TrafficSD_MsgDebug, "TrafficSD: RandomSeed set to %d", used);
}

// Road value, given value and default of one lane path by the density mode.
double fromRoad(const tTrafficSDHdl *h, int pathObjId, double valueMode2, double valueMode01,
                int *isRoad, double def, double (*get)(tRoadInst *, int))
{
    *isRoad = 1;
    // A default returned from here on counts as a road value too: isRoad is cleared only where
    // valueMode2 is handed out.
    if (pathObjId < 0) return def;
    if (!tsd_IsLanePathOnLink(h->road, pathObjId)) return def;
    const double r = get(h->road, pathObjId);
    switch (h->RoadDensMode) {
    case TrafficSD_DensInput:
        return valueMode01 >= 0 ? valueMode01 : def;
    case TrafficSD_DensRoadFirst:
        // Negative means not given, so zero is a valid value: a road density of 0 wins over a
        // request of 0.3.
        return r >= 0 ? r : valueMode01 >= 0 ? valueMode01 : def;
    case TrafficSD_DensRoadProp:
        // The request's valueMode01 is ignored in this mode. With no road density, a valueMode2 of
        // 0.3 is returned with isRoad 0, while a negative one leads to the default 0.1 with isRoad
        // 1.
        if (r >= 0) return r;
        if (valueMode2 < 0) return def;
        *isRoad = 0;
        return valueMode2;
    default:
        return def;
    }
}

} // namespace

int tsd_IsLanePathOnLink(tRoadInst *road, int id)
{
    // Each step runs only if the one before it succeeded, so a negative or unknown id, an object
    // of another type or a missing root all end in 0. A lane path whose root is not a link, such
    // as a junction, gives 0 as well.
    const tRoadObjEntry *e = id >= 0 ? roadGetObjEntry(road, id) : nullptr;
    const tRoadPath *p = e && e->Type == ROAD_OT_LANEPATH ? RoadGetRoadPathByObjId(road, id) : nullptr;
    const tRoadObjEntry *root = p ? roadGetObjEntry(road, p->rootObjId) : nullptr;
    return root && root->Type == ROAD_OT_LINK;
}

int tsd_JunctionKind(tRoadInst *road, int id)
{
    tRoadJunction j{};
    if (RoadGetJunction(road, id, &j) != 0) return -1;
    // Copied out first, because the record's content is released on the next line.
    const int kind = j.type;
    RoadFreeObjectContent(road, ROAD_OT_JUNCTION, &j);
    return kind;
}

// ---- random draws ----

double tsd_Uniform(uint32_t *state)
{
    return roadRand(state) * TrafficSD_RandScale;
}

int tsd_DrawCDF(const double *cdf, int n, double u)
{
    // Both ends are settled before the search, so rounding in u or in the distribution cannot miss
    // them. n must be at least 1.
    if (std::fabs(u) <= 1e-9) return 0;
    if (std::fabs(u - 1) <= 1e-9) return n - 1;
    // Takes the first entry whose cumulative value reaches u: with 0.667, 0.833, 1 a u of 0.7
    // picks entry 1. An entry of weight 0 repeats its predecessor's value and is passed over.
    for (int k = 0; k < n; k++)
        if (u <= cdf[k]) return k;
    // Reached when no value is as large as u, for instance with a distribution of zeros.
    return 0;
}

int tsd_StochRound(double x, double u)
{
    // The fraction is the chance of rounding up, so the mean over uniform u keeps x: 2.3 becomes 3
    // for u up to 0.3 and 2 above. Taking the floor makes this hold for negative x too: -1.2 gives
    // -1 for u up to 0.8, else -2.
    const double i = std::floor(x);
    return int(i) + (u <= x - i ? 1 : 0);
}

double tsd_NormFac(uint32_t *state)
{
    // Mean 1, standard deviation 0.1: a draw of 0.975 gives about 1.196. PROBIT holds its tails
    // near plus or minus 9, which keeps the factor between about 0.1 and 1.9 and thus positive.
    return 1 + 0.1 * PROBIT(tsd_Uniform(state));
}

double PROBIT(double p)
{
    // Odeh and Evans, Applied Statistics algorithm AS 70.
    static const double P[5] = {-0.322232431088, -1.0, -0.342242088547, -0.0204231210245,
                                -0.453642210148e-4};
    static const double Q[5] = {0.0993484626060, 0.588581570495, 0.531103462366, 0.103537752850,
                                0.38560700634e-2};
    // The approximation covers one half of the distribution; the other half follows by symmetry,
    // with q the smaller tail and the sign set on return.
    const bool upper = p >= 0.5 || std::fabs(p - 0.5) <= 1e-9;
    // tails beyond q = 1e-19 are held at the approximation's value there
    const double q = std::max(upper ? 1 - p : p, 1e-19);
    // The lower bound on q keeps the logarithm finite for p of 0 or 1, where t is about 9.35. For
    // p = 0.975, q is 0.025, t about 2.716 and the result about 1.96.
    const double t = std::sqrt(-2 * std::log(q));
    const double z = t + ((((t * P[4] + P[3]) * t + P[2]) * t + P[1]) * t + P[0]) /
                             ((((t * Q[4] + Q[3]) * t + Q[2]) * t + Q[1]) * t + Q[0]);
    return upper ? z : -z;
}

// ---- catalogues ----

void tsd_DrvDerive(tTrafficSDCatDrv *d)
{
    // Linear maps of characteristics expected in 0 to 1. With all of them at 0.5 the driver gets
    // AccMax 2, ExploitAccCapa 0.65, TimeGap 1.225, DecComf 1.5, DistStand 2, ExpTrgSpeed 4 and
    // SpdLimCompl 1.1.
    d->AccMax = 3 * d->HDM[3] + 0.5;
    d->ExploitAccCapa = 0.7 * d->HDM[3] + 0.3;
    d->TimeGap = (3.3 * d->HDM[1] + 0.8) / 2;
    // Falls as the mean of HDM[1] and HDM[6] rises, from 2.5 down to 0.5, and so is a positive
    // amount, unlike the negative AxMin_CPV.
    d->DecComf = 2 * (1 - (d->HDM[1] + d->HDM[6]) / 2) + 0.5;
    d->DistStand = 3 * d->HDM[1] + 0.5;
    d->ExpTrgSpeed = 4 * (1 - d->HDM[6]) + 2;
    // Runs from 1.4 at HDM[4] = 0 down to 0.8 at 1.
    d->SpdLimCompl = (1.4 - 0.8) * (1 - d->HDM[4]) + 0.8;
}

int TrafficSD_IsHeavyClass(int objClass)
{
    return objClass > TrafficSD_Car ? 1 : 0;
}

double ClassMass2Vel(const tRoadInst *road, int country, int cls, double mass)
{
    // Uses the motorway rule throughout; the detour through km/h is there because the country
    // table is written in km/h.
    return heavyLimitKmh(country, cls, mass, 1, motorwayDefault(road) * 3.6) / 3.6;
}

// Needs a handle that holds no lists yet, because clearing it drops the pointers without freeing
// them. On failure the handle stays partly filled, with null in what was not allocated, and the
// caller has to release it. Of the caller's list only the CatIds change: units and weights are
// converted in the copies.
int tsd_PrepCatalog(tRoadInst *road, tTrafficSDHdl *h, int n, tTrafficSDCatObj *list)
{
    *h = {};
    h->road = road;
    h->Country = TrafficSD_NoCountry;
    // The position in this table becomes the country number that heavyLimitKmh switches on, so its
    // order must match the TrafficSD country constants.
    static const char *const Countries[] = {"DEU", "FRA", "GBR", "JPN", "USA"};
    if (road && road->Country)
        for (int i = 0; i < 5; i++)
            if (strcmp(road->Country, Countries[i]) == 0) h->Country = i;
    if (n <= 0 || !list) {
        roadLog(road, TrafficSD_ErrCode, TrafficSD_MsgErr, "TrafficSD: Empty object catalog");
        return -1;
    }
    int nCar = 0, nHeavy = 0;
    for (int i = 0; i < n; i++) {
        list[i].CatId = i;
        (TrafficSD_IsHeavyClass(list[i].Class) ? nHeavy : nCar)++;
    }
    roadLog(road, 0, TrafficSD_MsgDebug, "TrafficSD: Object catalog with %d objects (Car=%d NCar=%d)", n,
            nCar, nHeavy);
    tTrafficSDCategory *cats[2] = {&h->Car, &h->Heavy};
    const int counts[2] = {nCar, nHeavy};
    for (int c = 0; c < 2; c++) {
        tTrafficSDCategory *cat = cats[c];
        // Keeps the number of entries the caller really gave; 0 tells that the single entry is the
        // default one.
        cat->nObjUser = uint16_t(counts[c]);
        cat->nObj = uint16_t(std::max(1, counts[c]));
        cat->Obj = static_cast<tTrafficSDCatObj *>(roadMemCalloc(cat->nObj, sizeof(tTrafficSDCatObj)));
        if (!cat->Obj) {
            roadLog(road, TrafficSD_ErrCode, TrafficSD_MsgErr,
                    "TrafficSD: Failed to allocate internal list for object catalog");
            return -1;
        }
        if (counts[c] == 0) {
            // The default keeps its CatId of -1, which no entry of the caller can have. As the
            // sole entry its weight of 0.5 is normalised to 1.
            cat->Obj[0] = c == 0 ? CatObj_DummyCar : CatObj_DummyNCar;
            continue;
        }
        // Copies by the same class test that did the counting, so k ends at the allocated size;
        // entries keep the caller's order.
        int k = 0;
        for (int i = 0; i < n; i++)
            if (TrafficSD_IsHeavyClass(list[i].Class) == (c == 1)) cat->Obj[k++] = list[i];
    }
    for (int c = 0; c < 2; c++)
        if (prepObjCategory(road, cats[c]) < 0) return -1;
    // Must follow prepObjCategory, whose normalised weights serve as the class shares.
    heavyLimits(road, h->Country, &h->Heavy);
    static const float vx[7] = {0, 3, 10, 20, 30, 50, 100};
    static const float pv[7] = {0.5f, 0.5f, 0.35f, 0.2f, 0.15f, 0.1f, 0.05f};
    h->VelVarLUT = tsd_LUT_New(vx, pv, 7);
    return h->VelVarLUT ? 0 : -1;
}

// Runs after tsd_PrepCatalog, which would otherwise wipe these lists and which sets the road used
// here for logging.
int tsd_PrepCatalogDrv(tTrafficSDHdl *h, int n, tTrafficSDDrvIn *list)
{
    // A missing list counts as an empty one, so both categories get the default drivers.
    if (!list) n = 0;
    int nCar = 0, nHeavy = 0;
    for (int i = 0; i < n; i++) {
        list[i].CatId = i;
        // A driver may serve both categories and is then counted and copied twice, or neither and
        // is left out; the two counts need not add up to n.
        nCar += list[i].ForCar != 0;
        nHeavy += list[i].ForHeavy != 0;
    }
    // Default drivers are numbered after all given entries, so that no two share a CatId.
    int nextId = n;
    tTrafficSDCategory *cats[2] = {&h->Car, &h->Heavy};
    const int counts[2] = {nCar, nHeavy};
    const DefaultDrv *defs[2] = {DrvDefaultCar, DrvDefaultHeavy};
    for (int c = 0; c < 2; c++) {
        tTrafficSDCategory *cat = cats[c];
        cat->nDrvUser = uint16_t(counts[c]);
        if (counts[c] == 0) {
            if (defaultDrivers(cat, defs[c], &nextId) < 0) return -1;
            // With no driver given at all, the defaults count as the user's own. If drivers were
            // given but none for this category, nDrvUser stays 0 although nDrv is 3.
            if (n == 0) cat->nDrvUser = 3;
            continue;
        }
        cat->Drv = static_cast<tTrafficSDCatDrv *>(roadMemCalloc(counts[c], sizeof(tTrafficSDCatDrv)));
        if (!cat->Drv) return -1;
        cat->nDrv = uint16_t(counts[c]);
        int k = 0;
        for (int i = 0; i < n; i++)
            if (c == 0 ? list[i].ForCar : list[i].ForHeavy) copyDrvIn(&cat->Drv[k++], list[i]);
    }
    for (int c = 0; c < 2; c++)
        if (prepDrvCategory(h->road, cats[c]) < 0) return -1;
    return 0;
}

// ---- densities ----

double ratioCar2lCmin(const tTrafficSDHdl *h, double r, double rho)
{
    r = std::clamp(r, 0.0, 1.0);
    rho = std::clamp(rho, 0.0, 1.0);
    const double lCar = h->Car.l, dCar = h->Car.DrvMean.DistStand;
    const double lHv = h->Heavy.l, dHv = h->Heavy.DrvMean.DistStand;
    // Mean road length taken by one vehicle at standstill spacing, its length plus its gap, mixed
    // by the car ratio. Car 4.7 + 2 m and heavy 11 + 2 m at r = 0.8 give 7.96 m.
    if (rho < 0.5) return r * (lCar + dCar) + (1 - r) * (lHv + dHv);
    // Above half occupancy the gaps shrink linearly, from the full gap at 0.5 to a fifth at 1, but
    // to no less than 0.5 m. The 2 m gaps above would become 0.4 m and are held at 0.5 m, which
    // gives 6.46 m at rho = 1.
    const double k = 1 + 1.6 * (0.5 - rho);
    return r * (lCar + std::max(0.5, k * dCar)) + (1 - r) * (lHv + std::max(0.5, k * dHv));
}

double Check_rho_FromRoad(const tTrafficSDHdl *h, int pathObjId, double valueMode2,
                          double valueMode01, int *isRoad)
{
    return fromRoad(h, pathObjId, valueMode2, valueMode01, isRoad, 0.1, RoadPathGetTrfDensity);
}

double Check_ratioCar_FromRoad(const tTrafficSDHdl *h, int pathObjId, double valueMode2,
                               double valueMode01, int *isRoad)
{
    return fromRoad(h, pathObjId, valueMode2, valueMode01, isRoad, 0.8, RoadPathGetTrfCarRatio);
}

double Calc_rhoFac_SR2Route(const tTrafficSDHdl *h, const tTrafficSDSRoute *route, int linkObjId,
                            double len, double sStart, double r)
{
    // A stretch of no length has no mean speed of its own: its density stays the link's.
    if (!route || len <= 0) return 1;
    // The first entry with this link is used, even if the route passes it more than once.
    const tTrafficSDRouteLink *link = nullptr;
    for (int i = 0; i < route->nLink && !link; i++)
        if (route->Link[i].LinkObjId == linkObjId) link = &route->Link[i];
    if (!link) return 1;
    const tTrafficSDLUT *tc = route->LUT[TrafficSD_LUTvCar], *th = route->LUT[TrafficSD_LUTvHv];
    if (!tc || !th) return 1;
    double wCar = 0, wHv = 0;
    int n = 0;
    // Samples both speed tables at 1 m steps from the start: a stretch of 2.5 m is read at 0, 1
    // and 2 m, so n is the number of samples and not the length.
    for (double s = sStart; s < sStart + len; s += 1, n++) {
        wCar += tsd_LUT_Eval(tc, s);
        wHv += tsd_LUT_Eval(th, s);
    }
    if (n == 0) return 1;
    wCar /= n;
    wHv /= n;
    const double T = r * h->Car.DrvMean.TimeGap + (1 - r) * h->Heavy.DrvMean.TimeGap;
    const double L1 = ratioCar2lCmin(h, r, 1);
    // Compares the road needed per vehicle, time gap times speed plus minimum length, at the
    // link's mean speed with that on the stretch. At 20 m/s on the link, 10 on the stretch, T =
    // 1.2 s and L1 = 6.5 m the factor is 30.5 / 18.5, about 1.65: slower stretches are filled more
    // densely.
    return ((link->vCar * r + link->vHv * (1 - r)) * T + L1) / ((wCar * r + wHv * (1 - r)) * T + L1);
}

// ---- messages ----

void tsd_AppendIds(char *buf, size_t size, const int *ids, int n)
{
    // buf must already hold a terminated string, since the numbers go behind its present end; size
    // is the whole buffer, terminator included.
    size_t len = strlen(buf);
    for (int i = 0; i < n; i++) {
        char one[16];
        const int m = snprintf(one, sizeof one, " %d", ids[i]);
        // Equality stops as well, to leave room for the terminator. With size 8 and "ab" in the
        // buffer, " 123" fits with length 6, while a following " 45" would reach 9 and is dropped
        // along with all later ids.
        if (m < 0 || len + size_t(m) >= size) return; // what fits, whole numbers only
        memcpy(buf + len, one, size_t(m) + 1);
        len += size_t(m);
    }
}

// ---- handle ----

tTrafficSDHdl *TrafficSD_Init(tRoadInst *road, tTrafficSDInit *init)
{
    roadLog(road, 0, TrafficSD_MsgInfo, "TrafficSD: Initialization of object catalog");
    if (!init || init->nObj <= 0 || !init->Obj) {
        roadLog(road, TrafficSD_ErrCode, TrafficSD_MsgErr, "TrafficSD: No valid list for object catalog");
        return nullptr;
    }
    auto *h = static_cast<tTrafficSDHdl *>(roadMemCalloc(1, sizeof(tTrafficSDHdl)));
    if (!h) return nullptr;
    // The drivers are prepared only if the objects succeeded; either failure releases the partly
    // built handle as a whole.
    if (tsd_PrepCatalog(road, h, init->nObj, init->Obj) < 0 ||
        tsd_PrepCatalogDrv(h, init->nDrv, init->Drv) < 0) {
        tsd_Delete(h);
        return nullptr;
    }
    // Comes after the catalogues, because tsd_PrepCatalog resets the handle and with it the random
    // state and both modes.
    seed(h, init->Seed);
    h->ParamVariation = init->ParamVariation;
    h->RoadDensMode = init->RoadDensMode;
    return h;
}

void TrafficSD_Delete(tTrafficSDHdl *h)
{
    if (h) tsd_Delete(h);
}

void TrafficSD_Set_RoadDensMode(tTrafficSDHdl *h, int mode)
{
    // The mode is stored unchecked; for an unknown one fromRoad returns its defaults.
    if (h) h->RoadDensMode = mode;
}

// Releases what the two preparation steps allocated but leaves the handle itself in place; the
// pointers end up null.
void tsd_FreeCatalogs(tTrafficSDHdl *h)
{
    freeCategory(&h->Car);
    freeCategory(&h->Heavy);
    tsd_LUT_Delete(h->VelVarLUT);
    h->VelVarLUT = nullptr;
}
