// Road files: the geographic projection of the general keys ("GCSProjection.*", the older "GCS")
// and of a test run ("Road.GCS.*"), read into the road's GCS and written back. Runs on the
// reader's or writer's thread, before the cycle.
#include "infofile/Info.h"
#include "road/core/Road.h"
#include "road/core/RoadError.h"
#include "road/core/RoadGCS.h"
#include "road/core/RoadNameTable.h"
#include "road/file/RoadFile.h"
#include "road/file/RoadFile_Internal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The leading numbers of a value, at most max: how many were read; -1 when one of them is not
// finite (a position of NaN would spread into every conversion) or is text where a number
// belongs.
int numbers(const char *s, double *out, int max)
{
    const int n = roadReadNumbers(s, out, max);
    for (int i = 0; i < n; i++)
        if (!std::isfinite(out[i])) return -1;
    return n;
}

// A latitude (degrees) no place on the earth has: warned about by the key with the value, the
// road left without geographic coordinates. True when it is one.
bool latitudeFits(tRoadInst *road, const char *key, double lat)
{
    if (lat >= -90 && lat <= 90) return true;
    char why[160];
    snprintf(why, sizeof why,
             "latitude %g deg beyond +-90 deg, the road has no geographic coordinates", lat);
    roadFileIgnored(road, key, why);
    return false;
}

// A triple under key into v; false (with the warning naming the key) when it is missing or
// holds fewer than three finite numbers.
bool triple(tRoadInst *road, tInfo *inf, const char *key, double v[3])
{
    const char *s = nullptr;
    if (InfoGetStr(&s, inf, key) != 0) {
        roadFileIgnored(road, key, "parameters missing");
        return false;
    }
    if (numbers(s, v, 3) != 3) {
        roadFileIgnored(road, key, "invalid parameters");
        return false;
    }
    return true;
}

// The projection keys below K ("%sGCSProjection"); 1 when they set the road's GCS.
int readProjection(tRoadInst *road, tInfo *inf, const char *K)
{
    tRoadKey key;
    std::string method;
    if (!roadReadInfoFileWord(&method, inf, key.f("%s.Method", K))) {
        if (InfoKeyKind(inf, K) != 0 || InfoKeyKind(inf, key.f("%s.RefPoint.LLE", K)) != 0 ||
            InfoKeyKind(inf, key.f("%s.PROJ.String", K)) != 0)
            roadFileIgnored(road, key.f("%s.Method", K), "parameters missing");
        return 0;
    }
    tRoadGCSProjection p{};
    p.Method = RoadGCSStr2Mode(method.c_str());
    switch (p.Method) {
    case ROAD_GCS_FLATEARTH:
    case ROAD_GCS_GAUSSKRUEGER:
        if (!triple(road, inf, key.f("%s.RefPoint.LLE", K), p.RefPointLLE) ||
            !latitudeFits(road, key.Buf, p.RefPointLLE[0]) ||
            !triple(road, inf, key.f("%s.RefPoint.XYZ", K), p.RefPointXYZ))
            return 0;
        return RoadSetGCSProjection(road, &p) == 0;
    case ROAD_GCS_PROJ: {
        const char *off = nullptr;
        if (InfoGetStr(&off, inf, key.f("%s.PROJ.Offset", K)) == 0) {
            if (numbers(off, p.Offset, 4) < 0) {
                roadFileIgnored(road, key.Buf, "invalid parameters");
                return 0;
            }
            p.UseOffset = 1;
        }
        if (roadReadInfoFileStr(&p.ProjString, inf, key.f("%s.PROJ.String", K)) != 0) {
            roadFileIgnored(road, key.Buf, "parameters missing");
            return 0;
        }
        int rc;
        {
            const tRoadValueKey valueKey(road, key.Buf);
            rc = RoadSetGCSProjection(road, &p);
        }
        free(p.ProjString);
        return rc == 0;
    }
    default:
        roadFileIgnored(road, key.f("%s.Method", K), "unknown projection method");
        return 0;
    }
}

// "%sGCSProjection.*", else the older "%sGCS": method name, x y z, latitude longitude elevation.
int readGCS(tRoadFileRd *rd)
{
    tRoadKey key, old;
    if (readProjection(rd->Road, rd->Inf, key.f("%sGCSProjection", rd->Prefix))) return 0;
    const char *s = nullptr;
    if (InfoGetStr(&s, rd->Inf, old.f("%sGCS", rd->Prefix)) != 0) return 0;
    char *value = strdup(s), *cur = value, *name = nullptr;
    double v[6];
    if (!value || roadReadStrVal(&name, &cur) != 0 || !name || numbers(cur, v, 6) != 6) {
        roadFileIgnored(rd->Road, old.Buf, "invalid parameters");
    } else if (const int m = RoadGCSStr2Mode(name);
               m != ROAD_GCS_FLATEARTH && m != ROAD_GCS_GAUSSKRUEGER) {
        roadFileIgnored(rd->Road, old.Buf, "unknown projection method"); // the older form has no PROJ
    } else if (latitudeFits(rd->Road, old.Buf, v[3])) {
        RoadSetGCS(rd->Road, m, v, v + 3);
    }
    free(name);
    free(value);
    return 0;
}

// A test run's reference point: its place on the road, its geographic position and the method.
int readTestRunGCS(tRoadFileRd *rd)
{
    tRoadInst *road = rd->Road;
    tInfo *inf = rd->Inf;
    const char *xyzKey = "Road.GCS.RefPos_0", *lleKey = "Road.GCS.RefPos_GCS";
    const char *methodKey = "Road.GCS.Projection";
    const bool anyKey = InfoKeyKind(inf, xyzKey) != 0 || InfoKeyKind(inf, lleKey) != 0 ||
                        InfoKeyKind(inf, methodKey) != 0;
    if (!anyKey) return 0;
    double xyz[3], lle[3];
    if (!triple(road, inf, xyzKey, xyz) || !triple(road, inf, lleKey, lle) ||
        !latitudeFits(road, lleKey, lle[0]))
        return 0;
    std::string name;
    if (!roadReadInfoFileWord(&name, inf, methodKey)) {
        roadFileIgnored(road, methodKey, "parameters missing");
        return 0;
    }
    // The test run names its method exactly; another name leaves the road without GCS.
    const int method = name == "FlatEarth"      ? ROAD_GCS_FLATEARTH
                       : name == "GaussKrueger" ? ROAD_GCS_GAUSSKRUEGER
                                                : ROAD_GCS_UNKNOWN;
    if (method == ROAD_GCS_UNKNOWN) {
        roadFileIgnored(road, methodKey, "unknown projection method");
        return 0;
    }
    RoadSetGCS(road, method, xyz, lle);
    return 0;
}

int writeGCS(tRoadFileWr *wr, int)
{
    tRoadGCSProjection p{};
    if (RoadGetGCSProjection(wr->Road, &p) != 0) return 0;
    tInfo *inf = wr->Inf;
    tRoadKey K;
    K.f("%sGCSProjection", wr->Prefix);
    roadWriteInfoFileStr(inf, K.Buf, "Method", "%s", RoadGCSMode2Str(p.Method));
    if (p.Method == ROAD_GCS_FLATEARTH || p.Method == ROAD_GCS_GAUSSKRUEGER) {
        const double *l = p.RefPointLLE, *x = p.RefPointXYZ;
        roadWriteInfoFileStr(inf, K.Buf, "RefPoint.LLE", "%g %g %g", l[0], l[1], l[2]);
        roadWriteInfoFileStr(inf, K.Buf, "RefPoint.XYZ", "%g %g %g", x[0], x[1], x[2]);
    } else if (p.Method == ROAD_GCS_PROJ && p.ProjString) {
        roadWriteInfoFileStr(inf, K.Buf, "PROJ.String", "%s", p.ProjString);
        const double *o = p.Offset;
        if (p.UseOffset)
            roadWriteInfoFileStr(inf, K.Buf, "PROJ.Offset", "%g %g %g %g", o[0], o[1], o[2], o[3]);
    }
    free(p.ProjString);
    return 0;
}

} // namespace

void roadFileGCSRegister(void)
{
    const tRoadFileSection general = {nullptr, readGCS, writeGCS};
    const tRoadFileSection testRun = {nullptr, readTestRunGCS, nullptr};
    roadFileSectionRegister(ROAD_FSEC_GCS, &general);
    roadFileSectionRegister(ROAD_FSEC_TESTRUN_GCS, &testRun);
}
