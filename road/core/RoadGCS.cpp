// Road library: the geographic coordinate system of a road: records, the flat-earth, Gauss-
// Krueger and PROJ conversions (PROJ opened when a record of its method is made), and the
// road's settings. Records are made on the thread that
// builds the road; flat-earth and Gauss-Krueger conversions only read them and allocate nothing.
#include "road/core/RoadGCS.h"

#include "core/num/Vec3.h"
#include "road/core/RoadError.h"
#include "road/core/RoadKind.h"
#include "road/core/RoadNameTable.h"
#include "road/core/RoadProjLib.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double TwoPi = 2.0 * Pi;

// WGS84 with the semi-minor axis rounded to 0.1 mm; the derived values with these digits.
constexpr double EllA = 6378137.0;
constexpr double EllE2 = 0.006694380004260827;
constexpr double EllA1mE2 = 6335439.327202764; // a (1 - e^2)
constexpr double EllC = 6399593.625803977;     // a^2 / b
constexpr double EllEp2 = 0.006739496756586903;
constexpr double EllN = 0.0016792203899373642; // (a - b) / (a + b)
constexpr double EllR = 6367449.145800845;     // rectifying radius
constexpr double ArcA[6] = {6367449.145800451,    -16038.5086971983,    16.83261322893543,
                            -0.02198443543132107, 3.11414140215684e-05, -4.704495405157789e-08};

// Degrees into -180..180.
double normDeg(double d)
{
    d = std::fmod(d, 360.0);
    if (std::fabs(d) > 180.0) d += d > 0 ? -360.0 : 360.0;
    return d;
}

void quiet(void *, int, const char *) {} // PROJ's own messages: the road reports failures itself

void setReference(tRoadGCS *g, const double xyz[3], const double lle[3])
{
    g->RefLLE[0] = lle[0] * num::Deg2Rad;
    g->RefLLE[1] = roadGCSNormLon(lle[1] * num::Deg2Rad);
    g->RefLLE[2] = lle[2];
    for (int i = 0; i < 3; i++) g->RefXYZ[i] = xyz[i];
}

void deriveFlatEarth(tRoadGCS *g)
{
    const double s = std::sin(g->RefLLE[0]);
    const double w = 1.0 - EllE2 * s * s;
    g->CosLat0 = std::cos(g->RefLLE[0]);
    g->N0 = EllA / std::sqrt(w);
    g->M0 = EllA1mE2 / (w * std::sqrt(w));
}

void deriveGaussKrueger(tRoadGCS *g)
{
    g->C = EllC;
    g->Ep2 = EllEp2;
    g->N = EllN;
    g->R = EllR;
    for (int i = 0; i < 6; i++) g->A[i] = ArcA[i];
    double lon = g->RefLLE[1];
    if (lon < 0) lon += TwoPi;
    const double d = lon * num::Rad2Deg;
    g->L = int(std::floor(d)) / 3 + (std::fmod(d, 3.0) >= 1.5 ? 1 : 0);
    lle2xyzGK(g, g->RefLLE, nullptr, 1);
}

void flatFwd(const tRoadGCS *g, const double lle[3], double lon, double xyz[3])
{
    const double dLon = roadGCSNormLon(lon - g->RefLLE[1]);
    const double dh = lle[2] - g->RefLLE[2];
    xyz[0] = (g->N0 + dh) * g->CosLat0 * dLon + g->RefXYZ[0];
    xyz[1] = (g->M0 + dh) * (lle[0] - g->RefLLE[0]) + g->RefXYZ[1];
    xyz[2] = dh + g->RefXYZ[2];
}

void flatInv(const tRoadGCS *g, const double xyz[3], double lle[3])
{
    const double dz = xyz[2] - g->RefXYZ[2];
    const double lon = (xyz[0] - g->RefXYZ[0]) / ((g->N0 + dz) * g->CosLat0) + g->RefLLE[1];
    const double lat = (xyz[1] - g->RefXYZ[1]) / (g->M0 + dz) + g->RefLLE[0];
    lle[0] = lat;
    lle[1] = lon;
    lle[2] = dz + g->RefLLE[2];
}

// The series carry one term more than the forward projection needs (n^4 in the footpoint,
// y'^6 in the latitude, y'^7 in the longitude), so that forward and back meet to 1e-9 degrees
// across the whole strip; with one term less they part by a millimetre at its edges.
void gkInv(const tRoadGCS *g, const double xyz[3], double lle[3])
{
    const double n = g->N, n2 = n * n, n3 = n2 * n, n4 = n2 * n2;
    const double y = g->ERef - g->RefXYZ[0] + xyz[0] - 500000.0 - 1000000.0 * g->L;
    const double mu = (g->NRef + xyz[1] - g->RefXYZ[1]) / g->R;
    const double pf = mu + (1.5 * n - 27.0 / 32.0 * n3) * std::sin(2 * mu) +
                      (21.0 / 16.0 * n2 - 55.0 / 32.0 * n4) * std::sin(4 * mu) +
                      151.0 / 96.0 * n3 * std::sin(6 * mu) + 1097.0 / 512.0 * n4 * std::sin(8 * mu);
    const double t = std::tan(pf), t2 = t * t, t4 = t2 * t2, cf = std::cos(pf);
    const double eta2 = g->Ep2 * cf * cf;
    const double Nf = g->C / std::sqrt(1.0 + eta2);
    const double Mf = Nf / (1.0 + eta2);
    const double y2 = y * y, y4 = y2 * y2, Nf2 = Nf * Nf, Nf3 = Nf2 * Nf, Nf5 = Nf3 * Nf2;
    lle[0] = pf - t / (2.0 * Mf * Nf) * y2 +
             t / (24.0 * Mf * Nf3) * y4 * (5 + 3 * t2 + eta2 - 9 * t2 * eta2 - 4 * eta2 * eta2) -
             t / (720.0 * Mf * Nf5) * y4 * y2 * (61 + 90 * t2 + 45 * t4);
    const double lon =
        3.0 * g->L * num::Deg2Rad + y / (Nf * cf) -
        (1 + 2 * t2 + eta2) * y2 * y / (6.0 * Nf3 * cf) +
        (5 + 28 * t2 + 24 * t4 + 6 * eta2 + 8 * t2 * eta2) * y4 * y / (120.0 * Nf5 * cf) -
        (61 + 662 * t2 + 1320 * t4 + 720 * t4 * t2) * y4 * y2 * y / (5040.0 * Nf5 * Nf2 * cf);
    lle[1] = roadGCSNormLon(lon);
    lle[2] = g->RefLLE[2] + xyz[2] - g->RefXYZ[2];
}

// A coordinate of PROJ's (its proj_coord, which needs no call into the library).
PJ_COORD projCoord(double x, double y, double z, double t)
{
    PJ_COORD c;
    c.v[0] = x, c.v[1] = y, c.v[2] = z, c.v[3] = t;
    return c;
}

// A record of the method PROJ exists only once the library is open.
int projFwd(const tRoadGCS *g, const double lle[3], double lon, double xyz[3])
{
    const tRoadProjLib &proj = *roadProjLib();
    PJ_COORD c = projCoord(lon, lle[0], lle[2], 0);
    if (!proj.angular_input(g->P, PJ_FWD)) c.v[0] *= num::Rad2Deg, c.v[1] *= num::Rad2Deg;
    c = proj.trans(g->P, PJ_FWD, c);
    if (!std::isfinite(c.v[0]) || !std::isfinite(c.v[1]) || c.v[0] == HUGE_VAL) return -1;
    for (int i = 0; i < 3; i++) xyz[i] = c.v[i] - (g->UseOffset ? g->Offset[i] : 0.0);
    return 0;
}

int projInv(const tRoadGCS *g, const double xyz[3], double lle[3])
{
    double p[3];
    for (int i = 0; i < 3; i++) p[i] = xyz[i] + (g->UseOffset ? g->Offset[i] : 0.0);
    const tRoadProjLib &proj = *roadProjLib();
    PJ_COORD c = proj.trans(g->P, PJ_INV, projCoord(p[0], p[1], p[2], 0));
    if (!std::isfinite(c.v[0]) || !std::isfinite(c.v[1]) || c.v[0] == HUGE_VAL) return -1;
    if (!proj.angular_output(g->P, PJ_INV)) c.v[0] *= num::Deg2Rad, c.v[1] *= num::Deg2Rad;
    lle[0] = c.v[1];
    lle[1] = c.v[0];
    lle[2] = c.v[2];
    return 0;
}

void deleteService(void *gcs)
{
    GCSDelete(static_cast<tRoadGCS *>(gcs));
}

} // namespace

double roadGCSNormLon(double lon)
{
    lon = std::fmod(lon, TwoPi);
    if (std::fabs(lon) > Pi) lon += lon > 0 ? -TwoPi : TwoPi;
    return lon;
}

// ---- records ----

tRoadGCS *GCSNewProjection(const tRoadGCSProjection *proj)
{
    if (!proj) return nullptr;
    const int m = proj->Method;
    if (m != ROAD_GCS_FLATEARTH && m != ROAD_GCS_GAUSSKRUEGER && m != ROAD_GCS_PROJ) return nullptr;
    if (m == ROAD_GCS_PROJ && !proj->ProjString) return nullptr;
    const tRoadProjLib *lib = m == ROAD_GCS_PROJ ? roadProjLib() : nullptr;
    if (m == ROAD_GCS_PROJ && !lib) return nullptr;
    tRoadGCS *g = static_cast<tRoadGCS *>(calloc(1, sizeof(tRoadGCS)));
    if (!g) return nullptr;
    g->Method = m;
    if (m == ROAD_GCS_PROJ) {
        g->ProjString = roadStrDup(proj->ProjString, nullptr);
        g->Ctx = lib->context_create();
        if (g->Ctx) {
            lib->log_func(g->Ctx, nullptr, quiet);
            // A road file is outside input: its definition may use the grids installed here,
            // but does not make the library fetch any over the network.
            lib->context_set_enable_network(g->Ctx, 0);
        }
        g->P = g->ProjString && g->Ctx ? lib->create(g->Ctx, g->ProjString) : nullptr;
        if (!g->P) {
            GCSDelete(g);
            return nullptr;
        }
        g->UseOffset = proj->UseOffset ? 1 : 0;
        if (g->UseOffset) {
            for (int i = 0; i < 3; i++) g->Offset[i] = proj->Offset[i];
            g->OffsetAngle = proj->Offset[3] * num::Deg2Rad;
        }
        return g;
    }
    for (int i = 0; i < 3; i++)
        if (!std::isfinite(proj->RefPointXYZ[i]) || !std::isfinite(proj->RefPointLLE[i])) {
            free(g); // no strip, no radii round a point that is not one
            return nullptr;
        }
    setReference(g, proj->RefPointXYZ, proj->RefPointLLE);
    if (m == ROAD_GCS_FLATEARTH)
        deriveFlatEarth(g);
    else
        deriveGaussKrueger(g);
    return g;
}

tRoadGCS *GCSNew(const double xyz[3], const double lle[3], int method)
{
    if (method != ROAD_GCS_FLATEARTH && method != ROAD_GCS_GAUSSKRUEGER) return nullptr;
    tRoadGCSProjection p{};
    p.Method = method;
    for (int i = 0; i < 3; i++) p.RefPointXYZ[i] = xyz[i], p.RefPointLLE[i] = lle[i];
    return GCSNewProjection(&p);
}

void GCSDelete(tRoadGCS *gcs)
{
    if (!gcs) return;
    // A record holds a transformation or a context only when the library was opened for it.
    if (gcs->P) roadProjLib()->destroy(gcs->P);
    if (gcs->Ctx) roadProjLib()->context_destroy(gcs->Ctx);
    free(gcs->ProjString);
    free(gcs);
}

char *GCSCreateProjString(const char *name, double lat, double lon)
{
    if (!name) return nullptr;
    lat = normDeg(lat);
    lon = normDeg(lon);
    char buf[160];
    if (strncmp(name, "UTM", 3) == 0) {
        const int zone = int(lon / 6.0) + (lon >= -1e-9 ? 31 : 30);
        snprintf(buf, sizeof buf, "+proj=utm +zone=%d +datum=WGS84%s", zone,
                 lat >= -1e-9 ? "" : " +south");
    } else if (strncmp(name, "TMerc", 5) == 0) {
        snprintf(buf, sizeof buf,
                 "+proj=tmerc +lat_0=%.15g +lon_0=%.15g +k_0=1 +x_0=0 +y_0=0 +ellps=WGS84 "
                 "+units=m +no_defs",
                 lat, lon);
    } else {
        return roadStrDup(name, nullptr);
    }
    return roadStrDup(buf, nullptr);
}

// ---- conversions ----

void lle2xyzGK(tRoadGCS *gcs, const double lle[3], double xyz[3], int storeRef)
{
    const tRoadGCS *g = gcs;
    double lam = std::fmod(lle[1], TwoPi);
    if (lam < 0) lam += TwoPi;
    // Wrapped, so that a strip next to 0 degrees reaches the points on the other side of it.
    const double l = roadGCSNormLon(lam - 3.0 * g->L * num::Deg2Rad);
    const double phi = lle[0];
    const double s = std::sin(phi), c = std::cos(phi), t = std::tan(phi), t2 = t * t;
    const double eta2 = g->Ep2 * c * c, eta4 = eta2 * eta2;
    const double N = g->C / std::sqrt(1.0 + eta2);
    const double G = g->A[0] * phi + g->A[1] * std::sin(2 * phi) + g->A[2] * std::sin(4 * phi) +
                     g->A[3] * std::sin(6 * phi) + g->A[4] * std::sin(8 * phi) +
                     g->A[5] * std::sin(10 * phi);
    const double l2 = l * l, c2 = c * c, c3 = c2 * c;
    const double northing =
        G + N * l2 * (t / 2.0 * c2 + 1.0 / 24.0 * s * c3 * l2 * (5 - t2 + 9 * eta2 + 4 * eta4));
    const double lc = l * c, lc3 = lc * lc * lc, lc5 = lc3 * lc * lc;
    const double easting =
        g->L * 1000000.0 + 500000.0 +
        N * (lc + lc3 / 6.0 * (1 - t2 + eta2) +
             lc5 / 120.0 *
                 (5 - 18 * t2 + t2 * t2 + 14 * eta2 - 58 * t2 * eta2 + 13 * eta4 - 64 * t2 * eta4));
    if (storeRef) {
        gcs->NRef = northing;
        gcs->ERef = easting;
        return;
    }
    xyz[0] = g->RefXYZ[0] - g->ERef + easting;
    xyz[1] = g->RefXYZ[1] - g->NRef + northing;
    xyz[2] = lle[2] - g->RefLLE[2] + g->RefXYZ[2];
}

int roadlle2xyz(const tRoadGCS *gcs, double lle[3], double xyz[3])
{
    if (!gcs) return -1;
    switch (gcs->Method) {
    case ROAD_GCS_FLATEARTH:
        lle[1] = roadGCSNormLon(lle[1]);
        flatFwd(gcs, lle, lle[1], xyz);
        return 0;
    case ROAD_GCS_GAUSSKRUEGER:
        lle2xyzGK(const_cast<tRoadGCS *>(gcs), lle, xyz, 0); // storeRef 0: reads only
        return 0;
    case ROAD_GCS_PROJ:
        if (!gcs->P) return -1;
        lle[1] = roadGCSNormLon(lle[1]);
        return projFwd(gcs, lle, lle[1], xyz);
    default:
        return -1;
    }
}

int roadxyz2lle(const tRoadGCS *gcs, const double xyz[3], double lle[3])
{
    if (!gcs) return -1;
    switch (gcs->Method) {
    case ROAD_GCS_FLATEARTH:
        flatInv(gcs, xyz, lle);
        return 0;
    case ROAD_GCS_GAUSSKRUEGER:
        gkInv(gcs, xyz, lle);
        return 0;
    case ROAD_GCS_PROJ:
        return gcs->P ? projInv(gcs, xyz, lle) : -1;
    default:
        return -1;
    }
}

int GCSlle2xyz(const tRoadGCS *gcs, const double lle[3], double xyz[3])
{
    double r[3] = {lle[0] * num::Deg2Rad, lle[1] * num::Deg2Rad, lle[2]};
    return roadlle2xyz(gcs, r, xyz);
}

int GCSxyz2lle(const tRoadGCS *gcs, const double xyz[3], double lle[3])
{
    double r[3];
    const int rc = roadxyz2lle(gcs, xyz, r);
    if (rc != 0) return rc;
    lle[0] = r[0] * num::Rad2Deg;
    lle[1] = r[1] * num::Rad2Deg;
    lle[2] = r[2];
    return 0;
}

// ---- the road's GCS ----

int RoadSetGCSProjection(tRoadInst *road, const tRoadGCSProjection *proj)
{
    if (!road) return ROAD_ERR_NO_GCS;
    if (road->GCS && (road->Mode & ROAD_MODE_EDIT)) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                "Setting GCS ignored - changing GCS settings not allowed");
        return -1;
    }
    RoadDeleteGCS(road);
    tRoadGCS *g = GCSNewProjection(proj);
    if (!g) {
        // A reader names the key of the settings the road could not take, and their text.
        const char *key = road->ValueKey;
        const char *text = proj && proj->ProjString ? proj->ProjString : "";
        if (proj && proj->Method == ROAD_GCS_PROJ && !roadProjLib())
            roadLog(road, ROAD_ERR_NO_GCS, ROAD_MSG_WARNING, "The projection library PROJ is not available: %s",
                    roadProjLibError());
        if (key)
            roadLog(road, ROAD_ERR_NO_GCS, ROAD_MSG_WARNING,
                    "Setting GCS with mode %s failed, key '%s', value '%s': the road has no "
                    "geographic coordinates",
                    RoadGCSMode2Str(proj ? proj->Method : ROAD_GCS_UNKNOWN), key, text);
        else
            roadLog(road, ROAD_ERR_NO_GCS, ROAD_MSG_WARNING, "Setting GCS with mode %s failed",
                    RoadGCSMode2Str(proj ? proj->Method : ROAD_GCS_UNKNOWN));
        return ROAD_ERR_NO_GCS;
    }
    // The road core releases a road's GCS through its services on deletion.
    if (!Road_Services.GCSDelete) Road_Services.GCSDelete = deleteService;
    road->GCS = g;
    road->GCSDefined = 1;
    return 0;
}

int RoadSetGCS(tRoadInst *road, int method, const double xyz[3], const double lle[3])
{
    if (method != ROAD_GCS_FLATEARTH && method != ROAD_GCS_GAUSSKRUEGER) return ROAD_ERR_NO_GCS;
    tRoadGCSProjection p{};
    p.Method = method;
    for (int i = 0; i < 3; i++) p.RefPointXYZ[i] = xyz[i], p.RefPointLLE[i] = lle[i];
    return RoadSetGCSProjection(road, &p);
}

int RoadGetGCSProjection(tRoadInst *road, tRoadGCSProjection *proj)
{
    const tRoadGCS *g = road ? static_cast<const tRoadGCS *>(road->GCS) : nullptr;
    if (!g || !proj) return ROAD_ERR_NO_GCS;
    proj->Method = g->Method;
    for (int i = 0; i < 3; i++) proj->RefPointXYZ[i] = g->RefXYZ[i];
    proj->RefPointLLE[0] = g->RefLLE[0] * num::Rad2Deg;
    proj->RefPointLLE[1] = g->RefLLE[1] * num::Rad2Deg;
    proj->RefPointLLE[2] = g->RefLLE[2];
    if (g->Method == ROAD_GCS_PROJ && g->ProjString) {
        proj->ProjString = roadStrDup(g->ProjString, nullptr);
        proj->UseOffset = g->UseOffset;
        for (int i = 0; i < 3; i++) proj->Offset[i] = g->UseOffset ? g->Offset[i] : 0.0;
        proj->Offset[3] = g->UseOffset ? g->OffsetAngle * num::Rad2Deg : 0.0;
    }
    return 0;
}

int RoadGetGCS(tRoadInst *road, int *method, double xyz[3], double lle[3])
{
    const tRoadGCS *g = road ? static_cast<const tRoadGCS *>(road->GCS) : nullptr;
    if (!g || (g->Method != ROAD_GCS_FLATEARTH && g->Method != ROAD_GCS_GAUSSKRUEGER))
        return ROAD_ERR_NO_GCS;
    if (method) *method = g->Method;
    for (int i = 0; i < 3; i++) xyz[i] = g->RefXYZ[i];
    lle[0] = g->RefLLE[0] * num::Rad2Deg;
    lle[1] = g->RefLLE[1] * num::Rad2Deg;
    lle[2] = g->RefLLE[2];
    return 0;
}

void RoadCopyGCSProjection(tRoadInst *src, tRoadInst *dst)
{
    tRoadGCSProjection p{};
    if (RoadGetGCSProjection(src, &p) != 0) return;
    RoadSetGCSProjection(dst, &p);
    free(p.ProjString);
}

void RoadDeleteGCS(tRoadInst *road)
{
    if (!road) return;
    GCSDelete(static_cast<tRoadGCS *>(road->GCS));
    road->GCS = nullptr;
    road->GCSDefined = 0;
}

int RoadSetGCSDefaultMode(tRoadInst *road, int mode)
{
    if (!road) return -1;
    if (const tRoadGCS *g = static_cast<const tRoadGCS *>(road->GCS)) {
        if (g->Method == mode) return 0;
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                "Setting GCS mode ignored - changing GCS mode not allowed");
        return -1;
    }
    road->GCSDefaultMode = mode;
    return 0;
}

int RoadGetGCSDefaultMode(tRoadInst *road)
{
    return road ? road->GCSDefaultMode : -1;
}

int Roadlle2xyz(tRoadInst *road, const double lle[3], double xyz[3])
{
    const tRoadGCS *g = road ? static_cast<const tRoadGCS *>(road->GCS) : nullptr;
    return g ? GCSlle2xyz(g, lle, xyz) : ROAD_ERR_NO_GCS;
}

int Roadxyz2lle(tRoadInst *road, const double xyz[3], double lle[3])
{
    const tRoadGCS *g = road ? static_cast<const tRoadGCS *>(road->GCS) : nullptr;
    return g ? GCSxyz2lle(g, xyz, lle) : ROAD_ERR_NO_GCS;
}

int roadGCSProjectionIsEqual(const tRoadGCSProjection *p, const tRoadGCSProjection *q,
                             double diff[3])
{
    auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-9; };
    bool eq = p->Method == q->Method && near(p->Offset[3], q->Offset[3]);
    for (int i = 0; eq && i < 3; i++)
        eq = near(p->RefPointXYZ[i], q->RefPointXYZ[i]) &&
             near(p->RefPointLLE[i], q->RefPointLLE[i]);
    if (eq)
        eq = (!p->ProjString && !q->ProjString) ||
             (p->ProjString && q->ProjString && strcmp(p->ProjString, q->ProjString) == 0);
    for (int i = 0; i < 3; i++) diff[i] = eq ? p->Offset[i] - q->Offset[i] : 0.0;
    return eq ? 1 : 0;
}
