// Geographic coordinates of a road: flat earth by hand from its radii, the Gauss-Krueger strips
// and the UTM zones, Gauss-Krueger and UTM positions against the independent tools cs2cs,
// TransverseMercatorProj and GeoConvert run live, forward and back, the road's settings with
// their warnings, and the projection keys of road files and test runs through read and write.
#include "road/core/RoadGCS.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/road/RoadFileText.h"
#include "tests/road/RoadNetFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// GCSlle2xyz and Roadlle2xyz take degrees, roadlle2xyz and Roadlle2xyzRad take radians; this
// factor turns test input into the second form and scales tolerances given in degrees.
constexpr double D2R = M_PI / 180.0;
// The road's ellipsoid: WGS84 with the semi-minor axis to 0.1 mm.
constexpr double A = 6378137.0, B = 6356752.3142;
// The same semi-axes as A and B, as text for cs2cs. They must agree digit for digit with the
// constants, and the command uses them on both sides of +to, so that only the projection is
// compared and no change of ellipsoid.
const char Ell[] = "+a=6378137 +b=6356752.3142";

struct tPt {
    double Lat, Lon, H; // degrees, m
};

// The tool's output for the input lines (one per point), as rows of numbers; the zone word of
// GeoConvert is dropped. The tools are installed with the build's dependencies.
std::vector<std::vector<double>> runTool(const std::string &cmd, const std::string &input)
{
    // mkstemp writes the final name over the six X in place, so this has to be a writable array;
    // from then on path names the real file.
    char path[] = "/tmp/vtx_gcs_XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    if (fd < 0) return {};
    EXPECT_EQ(write(fd, input.data(), input.size()), ssize_t(input.size()));
    close(fd);
    std::vector<std::vector<double>> rows;
    // popen with "r" connects only the tool's output, so the input goes through a file that the
    // shell redirects. The command passes through that shell unquoted.
    FILE *p = popen((cmd + " < " + path).c_str(), "r");
    EXPECT_NE(p, nullptr) << cmd;
    char line[512];
    // A null p skips the loop. A line of more than 511 characters would arrive as two rows and
    // shift every later point by one.
    while (p && fgets(line, sizeof line, p)) {
        std::istringstream in(line);
        std::vector<double> row;
        std::string tok;
        while (in >> tok) {
            char *end = nullptr;
            const double v = strtod(tok.c_str(), &end);
            // Only a token that strtod consumes to its end counts as a number. "32n" stops at the
            // n and is dropped, which leaves GeoConvert's easting in column 0 and its northing in
            // column 1. An error mark such as "*" is dropped too, and the short row then fails in
            // expectSameRelative.
            if (*end == '\0') row.push_back(v);
        }
        // Rows without any number are kept, so that row i still belongs to input line i.
        rows.push_back(row);
    }
    // pclose waits for the command and returns its status, so a tool that is not installed shows
    // up here with its command line. The input file may go only after that, as the shell opens it
    // by name.
    const int rc = p ? pclose(p) : -1;
    EXPECT_EQ(rc, 0) << cmd;
    unlink(path);
    return rows;
}

// Points round a reference point: up to 0.5 degrees of latitude and 1 of longitude away.
std::vector<tPt> around(tPt ref)
{
    // Four latitudes times five longitudes give 20 points. The first is the south-west corner, not
    // ref itself: for 49 8.4 100 the list starts with 48.5 7.4 95. The height changes with the
    // latitude offset, so the heights are not all alike.
    std::vector<tPt> v;
    for (double dLat : {-0.5, 0.0, 0.31, 0.5})
        for (double dLon : {-1.0, -0.25, 0.0, 0.6, 1.0})
            v.push_back({ref.Lat + dLat, ref.Lon + dLon, ref.H + 10 * dLat});
    return v;
}

std::string lonLatLines(const std::vector<tPt> &pts)
{
    std::string s;
    char b[96];
    for (const tPt &p : pts) snprintf(b, sizeof b, "%.12f %.12f\n", p.Lon, p.Lat), s += b;
    return s;
}
// Latitude first, the order GeoConvert and TransverseMercatorProj read. Swapping the two helpers
// would still give plausible numbers, only for other places.
std::string latLonLines(const std::vector<tPt> &pts)
{
    std::string s;
    char b[96];
    for (const tPt &p : pts) snprintf(b, sizeof b, "%.12f %.12f\n", p.Lat, p.Lon), s += b;
    return s;
}

// x, y of each point relative to the reference point (the first of the list) by a record.
std::vector<std::array<double, 2>> relative(const tRoadGCS *g, const std::vector<tPt> &pts)
{
    // Taking differences cancels every constant shift: the reference point in the road's frame,
    // the strip's false easting and the tool's own origin. The tools can therefore run with +x_0=0
    // while the record places its positions elsewhere.
    std::vector<std::array<double, 2>> v;
    double x0[3];
    const double ll0[3] = {pts[0].Lat, pts[0].Lon, pts[0].H};
    EXPECT_EQ(GCSlle2xyz(g, ll0, x0), 0);
    for (const tPt &p : pts) {
        const double ll[3] = {p.Lat, p.Lon, p.H};
        double x[3];
        EXPECT_EQ(GCSlle2xyz(g, ll, x), 0);
        v.push_back({x[0] - x0[0], x[1] - x0[1]});
    }
    return v;
}

// Each row's columns c, c + 1 relative to the first row's, against the record's positions.
void expectSameRelative(const std::vector<std::array<double, 2>> &ours,
                        const std::vector<std::vector<double>> &tool, int c, double tol,
                        const char *what)
{
    // Equal counts also ensure that tool[0] exists whenever the loop runs. An ASSERT in a helper
    // like this leaves only the helper; the calling test goes on.
    ASSERT_EQ(tool.size(), ours.size()) << what;
    for (size_t i = 0; i < ours.size(); i++) {
        ASSERT_GE(tool[i].size(), size_t(c + 2)) << what;
        EXPECT_NEAR(ours[i][0], tool[i][c] - tool[0][c], tol) << what << " point " << i;
        EXPECT_NEAR(ours[i][1], tool[i][c + 1] - tool[0][c + 1], tol) << what << " point " << i;
    }
}

void expectBackAndForth(const tRoadGCS *g, const std::vector<tPt> &pts, const char *what)
{
    // Each position goes through the record and back. 1e-9 degrees of latitude are about 0.1 mm.
    // The longitude is compared as it stands, so the points must lie between -180 and 180 degrees.
    for (const tPt &p : pts) {
        const double ll[3] = {p.Lat, p.Lon, p.H};
        double x[3], back[3];
        ASSERT_EQ(GCSlle2xyz(g, ll, x), 0);
        ASSERT_EQ(GCSxyz2lle(g, x, back), 0);
        EXPECT_NEAR(back[0], p.Lat, 1e-9) << what;
        EXPECT_NEAR(back[1], p.Lon, 1e-9) << what;
        EXPECT_NEAR(back[2], p.H, 1e-6) << what;
    }
}

// Owns one record and deletes it at the end of the scope, also when an ASSERT leaves the test
// early. Copies are deleted because two owners would delete the same record twice. G may be null
// when the record could not be built.
struct tGCS {
    tRoadGCS *G;
    explicit tGCS(tRoadGCS *g) : G(g) {}
    ~tGCS() { GCSDelete(G); }
    tGCS(const tGCS &) = delete;
    tGCS &operator=(const tGCS &) = delete;
};

// Takes over a string from malloc and frees it, so a call's result can be compared in one
// expression. Null becomes the text "(null)", which matches no expected string.
std::string str(char *s)
{
    std::string r = s ? s : "(null)";
    free(s);
    return r;
}

// ---- flat earth ----

TEST(RoadGCS, FlatEarthFollowsThePrimeVerticalAndMeridianRadii)
{
    // The radii at 49 degrees from the semi-axes alone.
    const double e2 = 1 - B * B / (A * A), s = std::sin(49 * D2R);
    // N0 is the radius of curvature in the prime vertical and scales longitude, M0 the one in the
    // meridian and scales latitude. At 49 degrees they are about 6390 km and 6372 km, so mixing
    // them up would be far outside the tolerance.
    const double N0 = A / std::sqrt(1 - e2 * s * s);
    const double M0 = A * (1 - e2) / std::pow(1 - e2 * s * s, 1.5);
    const double ref[3] = {49, 8.4, 100}, x0[3] = {0, 0, 0};
    tGCS g(GCSNew(x0, ref, ROAD_GCS_FLATEARTH));
    ASSERT_NE(g.G, nullptr);
    EXPECT_NEAR(g.G->N0, N0, 1e-6);
    EXPECT_NEAR(g.G->M0, M0, 1e-6);

    // Expected are x = (N0 + dH) cos(lat0) dLon, y = (M0 + dH) dLat and z = dH, with angles in
    // radians. dH counts from the reference height: 160 against 100 gives N0 + 60, not N0 + 160.
    // The cosine stays that of the reference latitude, as the row at 48.999 degrees shows.
    struct {
        double Lat, Lon, H, X, Y, Z;
    } cases[] = {
        {49, 8.4, 100, 0, 0, 0},
        {49, 8.401, 100, N0 * std::cos(49 * D2R) * 0.001 * D2R, 0, 0},
        {49.002, 8.4, 100, 0, M0 * 0.002 * D2R, 0},
        {48.999, 8.398, 160, (N0 + 60) * std::cos(49 * D2R) * -0.002 * D2R,
         (M0 + 60) * -0.001 * D2R, 60},
        {49, 368.401, 100, N0 * std::cos(49 * D2R) * 0.001 * D2R, 0, 0}, // a turn more
    };
    // A turn more costs the digits of 360 degrees in radians: 1e-8 m.
    for (const auto &c : cases) {
        const double ll[3] = {c.Lat, c.Lon, c.H};
        double x[3];
        ASSERT_EQ(GCSlle2xyz(g.G, ll, x), 0);
        EXPECT_NEAR(x[0], c.X, c.Lon > 360 ? 1e-8 : 1e-9) << c.Lat << " " << c.Lon;
        EXPECT_NEAR(x[1], c.Y, 1e-9) << c.Lat << " " << c.Lon;
        EXPECT_NEAR(x[2], c.Z, 1e-12) << c.Lat << " " << c.Lon;
    }
    EXPECT_NEAR(N0 * std::cos(49 * D2R) * 0.001 * D2R, 73.1, 0.1); // about 73 m

    // Its reference point in the road's frame shifts every position by the same amount.
    const double x1[3] = {1000, -20, 5};
    tGCS h(GCSNew(x1, ref, ROAD_GCS_FLATEARTH));
    const double ll[3] = {49.002, 8.401, 100};
    double a[3], b[3];
    GCSlle2xyz(g.G, ll, a);
    GCSlle2xyz(h.G, ll, b);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(b[i] - a[i], x1[i], 1e-9);
    // The second list lies about 83 degrees south of the record's reference point, which is still
    // at 49 8.4. The way back has to undo the linear formulas exactly, at any distance from the
    // reference.
    expectBackAndForth(g.G, around({49, 8.4, 100}), "flat earth");
    expectBackAndForth(h.G, around({-33.9, 18.4, 3}), "flat earth, shifted");
}

TEST(RoadGCS, FlatEarthWrapsTheLongitudeAcrossTheDateLine)
{
    const double e2 = 1 - B * B / (A * A), s = std::sin(10 * D2R);
    const double N0 = A / std::sqrt(1 - e2 * s * s);
    const double ref[3] = {10, 179.9, 0}, x0[3] = {0, 0, 0};
    tGCS g(GCSNew(x0, ref, ROAD_GCS_FLATEARTH));
    const double ll[3] = {10, -179.9, 0};
    double x[3];
    // The plain difference of the longitudes is -179.9 - 179.9 = -359.8 degrees; brought into the
    // half turn either side of the reference it becomes 0.2 degrees, a small step to the east.
    ASSERT_EQ(GCSlle2xyz(g.G, ll, x), 0);
    EXPECT_NEAR(x[0], N0 * std::cos(10 * D2R) * 0.2 * D2R, 1e-8); // about 22 km east, not 39,000
    // The radian form hands the normalised longitude back; the road's keeps the caller's.
    double rad[3] = {10 * D2R, (360 - 179.9) * D2R, 0}, y[3];
    ASSERT_EQ(roadlle2xyz(g.G, rad, y), 0);
    EXPECT_NEAR(rad[1], -179.9 * D2R, 1e-15);
    EXPECT_NEAR(y[0], x[0], 1e-6);
}

// ---- Gauss-Krueger ----

TEST(RoadGCS, GaussKruegerStripsFollowTheReferenceLongitude)
{
    // A strip is 3 degrees wide and L is the longitude, taken from 0 to 360, divided by 3 and
    // rounded. 10.4 gives 3.47 and strip 3, 10.6 gives 3.53 and strip 4. -2 counts as 358, which
    // is strip 119, while -1.2 counts as 358.8 and rounds to 120, not to 0.
    struct {
        double Lon;
        int L;
    } cases[] = {{9.4, 3}, {10.6, 4}, {10.4, 3}, {0.2, 0}, {-2, 119}, {-1.2, 120}, {181, 60}};
    for (const auto &c : cases) {
        const double ref[3] = {50, c.Lon, 7}, x0[3] = {12, 34, 5};
        tGCS g(GCSNew(x0, ref, ROAD_GCS_GAUSSKRUEGER));
        ASSERT_NE(g.G, nullptr);
        // The strip number leads the easting: strip 3 has 3500000 m on its central meridian at 9
        // degrees. A reference point is at most 1.5 degrees from that meridian, so ERef has to
        // stay within roughly 114 km of it at latitude 50; the bound uses 1.6 degrees for some
        // margin.
        EXPECT_EQ(g.G->L, c.L) << c.Lon;
        // Easting relative to the strip's false easting, as far as its central meridian lies.
        EXPECT_LT(std::fabs(g.G->ERef - (c.L * 1e6 + 5e5)), 1.6 * 111320 * std::cos(50 * D2R));
        double x[3];
        ASSERT_EQ(GCSlle2xyz(g.G, ref, x), 0);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(x[i], x0[i], 1e-9) << c.Lon; // exactly the ref
    }
}

TEST(RoadGCS, GaussKruegerAgreesWithTransverseMercatorToolsWithinAMillimetre)
{
    // TransverseMercatorProj describes the ellipsoid by semi-major axis and flattening, where
    // cs2cs takes both semi-axes.
    const double f = (A - B) / A;
    // -0.6 and 0.3 take the strip on the 0 degree meridian (as 120 and as 0) with points on
    // both sides of it.
    for (tPt ref :
         {tPt{49, 8.4, 100}, tPt{52.52, 13.4, 34}, tPt{-33.9, 18.4, 0}, tPt{48.1, -0.6, 50},
          tPt{51.5, 0.3, 9}, tPt{1.3, 103.8, 15}, tPt{64.1, -21.9, 10}}) {
        const double lle[3] = {ref.Lat, ref.Lon, ref.H}, x0[3] = {100, -50, 2};
        tGCS g(GCSNew(x0, lle, ROAD_GCS_GAUSSKRUEGER));
        ASSERT_NE(g.G, nullptr);
        // The central meridian in degrees. Strip 120, which the reference at -0.6 falls into,
        // gives 360, the same meridian as 0.
        const double cm = 3.0 * g.G->L;
        std::vector<tPt> pts = around(ref);
        // The strip belongs to the record's reference point and not to the single position. With
        // 8.4 the meridian is 9, and the points at 7.4 are 1.6 degrees away, past the strip's
        // edge; they must still be projected in strip 3, as the tools do with one fixed meridian.
        const std::vector<std::array<double, 2>> ours = relative(g.G, pts);
        char cmd[400];
        // The doubled percent sign leaves %.6f for cs2cs, which then prints micrometres; its
        // default output would be too coarse for a tolerance of 1 mm. The scale on the meridian is
        // 1, unlike that of UTM.
        snprintf(cmd, sizeof cmd,
                 "cs2cs -f %%.6f +proj=longlat %s +no_defs +to +proj=tmerc +lon_0=%.12g +k=1 "
                 "+x_0=0 +y_0=0 %s +no_defs",
                 Ell, cm, Ell);
        expectSameRelative(ours, runTool(cmd, lonLatLines(pts)), 0, 1e-3, "cs2cs");
        // %.17g carries A and f to the tool without loss. The output has further columns after x
        // and y; expectSameRelative reads only columns 0 and 1.
        snprintf(cmd, sizeof cmd, "TransverseMercatorProj -l %.12g -k 1 -e %.17g %.17g -p 9", cm, A,
                 f);
        expectSameRelative(ours, runTool(cmd, latLonLines(pts)), 0, 1e-3, "TransverseMercatorProj");
        expectBackAndForth(g.G, pts, "Gauss-Krueger");
    }
}

// ---- PROJ ----

TEST(RoadGCS, UTMStringsNameTheZoneAndTheHemisphere)
{
    // The zone is the whole part of (longitude + 180) / 6, plus 1: 8.4 gives 31.4 and zone 32, and
    // 372 counts as 12 and gives zone 33. Without the rule for tiny values, -1e-10 would fall into
    // zone 30 and the southern hemisphere. For TMerc, -190.25 is brought to 169.75.
    struct {
        const char *Name;
        double Lat, Lon;
        const char *Want;
    } cases[] = {
        {"UTM", 49, 8.4, "+proj=utm +zone=32 +datum=WGS84"},
        {"UTM", -33.9, 18.4, "+proj=utm +zone=34 +datum=WGS84 +south"},
        {"UTM", 51.5, -0.5, "+proj=utm +zone=30 +datum=WGS84"},
        {"UTM32", 49, 8.4, "+proj=utm +zone=32 +datum=WGS84"}, // its digits change nothing
        {"UTM", 0, 0, "+proj=utm +zone=31 +datum=WGS84"},
        {"UTM", -1e-10, -1e-10, "+proj=utm +zone=31 +datum=WGS84"}, // counts as 0
        {"UTM", -0.01, -179.5, "+proj=utm +zone=1 +datum=WGS84 +south"},
        {"UTM", 10, 372, "+proj=utm +zone=33 +datum=WGS84"}, // a turn more
        {"TMerc", 49.5, -190.25,
         "+proj=tmerc +lat_0=49.5 +lon_0=169.75 +k_0=1 +x_0=0 +y_0=0 +ellps=WGS84 +units=m "
         "+no_defs"},
        {"+proj=merc +ellps=WGS84", 49, 8.4, "+proj=merc +ellps=WGS84"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(str(GCSCreateProjString(c.Name, c.Lat, c.Lon)), c.Want) << c.Name << c.Lon;
    // No name gives no string, so there is nothing to free here.
    EXPECT_EQ(GCSCreateProjString(nullptr, 0, 0), nullptr);
}

TEST(RoadGCS, UTMAgreesWithCs2csAndGeoConvertWithinAMillimetre)
{
    for (tPt ref : {tPt{49, 8.4, 100}, tPt{-33.9, 18.4, 0}, tPt{51.5, -0.5, 20},
                    tPt{35.7, 139.7, 40}, tPt{-22.9, -43.2, 5}}) {
        // The string belongs to the caller. It is needed until the end of the loop body, as the
        // commands and the failure texts use it too, and is freed there.
        char *s = GCSCreateProjString("UTM", ref.Lat, ref.Lon);
        tRoadGCSProjection p{};
        p.Method = ROAD_GCS_PROJ;
        p.ProjString = s;
        tGCS g(GCSNewProjection(&p));
        ASSERT_NE(g.G, nullptr) << s;
        int zone = 0;
        // GeoConvert would choose a zone for each point by itself, so the record's zone is read
        // from the string and forced with -z. The lists do cross zone borders: round 18.4 in zone
        // 34 the points at 17.4 lie in zone 33, and round -0.5 some lie east of 0.
        ASSERT_EQ(sscanf(strstr(s, "+zone="), "+zone=%d", &zone), 1);
        const bool south = strstr(s, "+south") != nullptr;
        std::vector<tPt> pts = around(ref);
        const std::vector<std::array<double, 2>> ours = relative(g.G, pts);
        char cmd[300];
        snprintf(cmd, sizeof cmd, "cs2cs -f %%.6f +proj=longlat +datum=WGS84 +no_defs +to %s", s);
        expectSameRelative(ours, runTool(cmd, lonLatLines(pts)), 0, 1e-3, "cs2cs");
        snprintf(cmd, sizeof cmd, "GeoConvert -u -p 6 -z %d%c", zone, south ? 's' : 'n');
        expectSameRelative(ours, runTool(cmd, latLonLines(pts)), 0, 1e-3, "GeoConvert");
        expectBackAndForth(g.G, pts, s);
        free(s);
    }
}

TEST(RoadGCS, AProjOffsetIsTakenOffProjectedPositions)
{
    tRoadGCSProjection p{};
    p.Method = ROAD_GCS_PROJ;
    p.ProjString = const_cast<char *>("+proj=utm +zone=32 +datum=WGS84");
    // Both records come from the same p. This one has to be built before UseOffset is switched on,
    // as it gives the positions without offset.
    tGCS plain(GCSNewProjection(&p));
    p.UseOffset = 1;
    p.Offset[0] = 456000, p.Offset[1] = 5427000, p.Offset[2] = 100, p.Offset[3] = 30;
    tGCS off(GCSNewProjection(&p));
    ASSERT_NE(plain.G, nullptr);
    ASSERT_NE(off.G, nullptr);
    // The fourth offset value is an angle, given in degrees and stored in radians.
    EXPECT_NEAR(off.G->OffsetAngle, 30 * D2R, 1e-15);
    const double ll[3] = {49, 8.4, 120};
    double a[3], b[3], back[3];
    ASSERT_EQ(GCSlle2xyz(plain.G, ll, a), 0);
    ASSERT_EQ(GCSlle2xyz(off.G, ll, b), 0);
    // Only the first three values act on a position. With an angle of 30 degrees the differences
    // are still exactly the offsets, so the conversion does not rotate.
    for (int i = 0; i < 3; i++) EXPECT_NEAR(a[i] - b[i], p.Offset[i], 1e-9);
    EXPECT_NEAR(b[0], 114.595862, 1e-6); // GeoConvert -u -p 6 gives 456114.595862 5427629.203925
    EXPECT_NEAR(b[1], 629.203925, 1e-6);
    // The height takes part as well: 120 less the offset of 100 leaves 20.
    EXPECT_NEAR(b[2], 20, 1e-9);
    ASSERT_EQ(GCSxyz2lle(off.G, b, back), 0);
    EXPECT_NEAR(back[0], 49, 1e-9);
    EXPECT_NEAR(back[1], 8.4, 1e-9);
    EXPECT_NEAR(back[2], 120, 1e-6);
}

TEST(RoadGCS, RecordsThatCannotBeBuiltAreNone)
{
    tRoadGCSProjection p{};
    p.Method = ROAD_GCS_PROJ;
    // p is zeroed, so the string is null here. The cases below change one field of the same p at a
    // time, and what was set before stays in force.
    EXPECT_EQ(GCSNewProjection(&p), nullptr); // no string
    p.ProjString = const_cast<char *>("+proj=nonsense +zone=99");
    EXPECT_EQ(GCSNewProjection(&p), nullptr);
    p.ProjString = const_cast<char *>("");
    EXPECT_EQ(GCSNewProjection(&p), nullptr);
    p.Method = ROAD_GCS_UNKNOWN;
    EXPECT_EQ(GCSNewProjection(&p), nullptr);
    p.Method = -7;
    EXPECT_EQ(GCSNewProjection(&p), nullptr);
    const double x[3] = {}, l[3] = {49, 8, 0};
    // A reference point cannot describe a PROJ projection, so GCSNew refuses this method; such
    // records come from GCSNewProjection.
    EXPECT_EQ(GCSNew(x, l, ROAD_GCS_PROJ), nullptr);
    // Values that are not finite are refused when the record is built, in the geographic as well
    // as in the road's coordinates, rather than spreading into every later position.
    const double nanLon[3] = {49, NAN, 0}, infX[3] = {0, INFINITY, 0};
    EXPECT_EQ(GCSNew(x, nanLon, ROAD_GCS_GAUSSKRUEGER), nullptr);
    EXPECT_EQ(GCSNew(infX, l, ROAD_GCS_FLATEARTH), nullptr);
    GCSDelete(nullptr);

    // A record of an unknown method converts nothing; positions PROJ cannot take fail.
    tRoadGCS bad{};
    // This record lies on the stack and is filled by hand, so it must not be handed to GCSDelete
    // or wrapped in tGCS.
    bad.Method = 9;
    double out[3] = {1, 2, 3};
    EXPECT_EQ(GCSlle2xyz(&bad, l, out), -1);
    EXPECT_EQ(GCSxyz2lle(&bad, x, out), -1);
    bad.Method = ROAD_GCS_PROJ; // without transformation
    EXPECT_EQ(GCSlle2xyz(&bad, l, out), -1);
    p.Method = ROAD_GCS_PROJ;
    p.ProjString = const_cast<char *>("+proj=utm +zone=32 +datum=WGS84");
    tGCS g(GCSNewProjection(&p));
    const double far[3] = {1e30, 1e30, 0};
    EXPECT_EQ(GCSxyz2lle(g.G, far, out), -1);
    // and the next position converts again (GeoConvert -u -p 6 of 49 8.4)
    const double near[3] = {456114.595862, 5427629.203925, 0};
    ASSERT_EQ(GCSxyz2lle(g.G, near, out), 0);
    EXPECT_NEAR(out[0], 49, 1e-9);
    EXPECT_NEAR(out[1], 8.4, 1e-9);
    // Beyond the pole the formulas stand as they are, with no crash.
    const double pole[3] = {95, 8, 0};
    tGCS fe(GCSNew(x, l, ROAD_GCS_FLATEARTH)), gk(GCSNew(x, l, ROAD_GCS_GAUSSKRUEGER));
    EXPECT_EQ(GCSlle2xyz(fe.G, pole, out), 0);
    EXPECT_EQ(GCSlle2xyz(gk.G, pole, out), 0);
}

TEST(RoadGCS, ConversionsOfEveryMethodAllocateNothing)
{
    tRoadGCSProjection p{};
    p.Method = ROAD_GCS_PROJ;
    p.ProjString = const_cast<char *>("+proj=utm +zone=32 +datum=WGS84");
    const double x0[3] = {}, ref[3] = {49, 8.4, 100};
    tGCS fe(GCSNew(x0, ref, ROAD_GCS_FLATEARTH)), gk(GCSNew(x0, ref, ROAD_GCS_GAUSSKRUEGER));
    tGCS pj(GCSNewProjection(&p));
    for (const tRoadGCS *g : {fe.G, gk.G, pj.G}) {
        // These are radians, as roadlle2xyz takes them: 0.855 and 0.147 are about 48.99 and 8.42
        // degrees, close to the reference point and inside zone 32.
        double lle[3] = {0.855, 0.147, 120}, xyz[3], back[3];
        ASSERT_EQ(roadlle2xyz(g, lle, xyz), 0); // the first call may set up what PROJ keeps
        TestAllocs = 0;
        // Counting is on only around the loop. The warm-up call before it and the checks after it
        // may allocate and must not be counted, so the order of these lines matters.
        TestCountAllocs = true;
        for (int i = 0; i < 100; i++) {
            // Each step moves the point about 6 m north, so no call repeats the position of the
            // one before.
            lle[0] += 1e-6;
            roadlle2xyz(g, lle, xyz);
            roadxyz2lle(g, xyz, back);
        }
        TestCountAllocs = false;
        // Checks that the last round trip gave a real result; a conversion that did nothing would
        // also allocate nothing.
        EXPECT_NEAR(back[0], lle[0], 1e-12);
        // Where allocations cannot be counted the counter says nothing, so only the positions are
        // checked then.
        if (testAllocCountingWorks()) {
            EXPECT_EQ(TestAllocs.load(), 0) << g->Method;
        }
    }
}

// ---- the road's GCS ----

struct tRoad {
    // The struct owns the road and deletes it at the end of the scope, hence no copies.
    tRoadInst *R = RoadNew();
    ~tRoad() { RoadDelete(R); }
    tRoad() = default;
    tRoad(const tRoad &) = delete;
    tRoad &operator=(const tRoad &) = delete;
    // The newest message, or null while there is none. It points into the road's own list, so the
    // tests fetch it again after each call instead of keeping it.
    const tRoadMsg *last() const { return R->nMsg ? &R->Msg[R->nMsg - 1] : nullptr; }
};

TEST(RoadGCS, ARoadConvertsThroughItsGCSInDegreesAndRadians)
{
    tRoad r;
    // The sevens are marks: a call that fails for want of a GCS must leave its output array alone.
    double xyz[3] = {7, 7, 7}, lle[3] = {7, 7, 7};
    const double in[3] = {49, 8.4, 100};
    EXPECT_EQ(Roadlle2xyz(r.R, in, xyz), ROAD_ERR_NO_GCS);
    EXPECT_EQ(Roadxyz2lleRad(r.R, xyz, lle), ROAD_ERR_NO_GCS);
    EXPECT_EQ(Roadlle2xyzRad(nullptr, in, xyz), ROAD_ERR_NO_GCS);
    EXPECT_EQ(xyz[0], 7); // untouched
    EXPECT_EQ(lle[0], 7);
    EXPECT_EQ(RoadGetGCSDefaultMode(r.R), ROAD_GCS_UNKNOWN);

    const double x0[3] = {10, 20, 0};
    ASSERT_EQ(RoadSetGCS(r.R, ROAD_GCS_GAUSSKRUEGER, x0, in), 0);
    EXPECT_EQ(r.R->GCSDefined, 1);
    const double pt[3] = {49.01, 8.42, 110};
    ASSERT_EQ(Roadlle2xyz(r.R, pt, xyz), 0);
    const double rad[3] = {pt[0] * D2R, pt[1] * D2R, pt[2]};
    double xr[3], back[3];
    ASSERT_EQ(Roadlle2xyzRad(r.R, rad, xr), 0);
    // The radians have been rounded once by the multiplication with D2R, so the two results agree
    // closely but need not be equal.
    for (int i = 0; i < 3; i++) EXPECT_NEAR(xr[i], xyz[i], 1e-6);
    ASSERT_EQ(Roadxyz2lleRad(r.R, xyz, back), 0);
    EXPECT_NEAR(back[0], rad[0], 1e-9 * D2R);
    EXPECT_NEAR(back[1], rad[1], 1e-9 * D2R);
    ASSERT_EQ(Roadxyz2lle(r.R, xyz, back), 0);
    EXPECT_NEAR(back[1], 8.42, 1e-9);
    // The same as its record gives, which the tools check.
    tGCS same(GCSNew(x0, in, ROAD_GCS_GAUSSKRUEGER));
    double want[3];
    ASSERT_EQ(GCSlle2xyz(same.G, pt, want), 0);
    // Compared for equality on purpose: the road adds nothing of its own to the conversion, so the
    // same settings give the same bits.
    for (int i = 0; i < 3; i++) EXPECT_EQ(xyz[i], want[i]);
    // The point's height 110 less the reference height 100, plus 0 from the reference point in the
    // road's frame.
    EXPECT_NEAR(xyz[2], 10, 1e-9);

    int method = -1;
    double gx[3], gl[3];
    ASSERT_EQ(RoadGetGCS(r.R, &method, gx, gl), 0);
    EXPECT_EQ(method, ROAD_GCS_GAUSSKRUEGER);
    EXPECT_NEAR(gl[1], 8.4, 1e-12);
    EXPECT_EQ(gx[1], 20);
    // Deleting clears both the pointer and the flag, and queries then fail as they do for a new
    // road.
    RoadDeleteGCS(r.R);
    EXPECT_EQ(r.R->GCS, nullptr);
    EXPECT_EQ(r.R->GCSDefined, 0);
    EXPECT_EQ(RoadGetGCS(r.R, &method, gx, gl), ROAD_ERR_NO_GCS);
}

TEST(RoadGCS, SettingsThatFailOrAreLockedKeepWhatTheTextSays)
{
    tRoad r;
    const double x0[3] = {}, ll[3] = {49, 8.4, 0};
    // Method 2 cannot come from a reference point: the road keeps its GCS.
    ASSERT_EQ(RoadSetGCS(r.R, ROAD_GCS_FLATEARTH, x0, ll), 0);
    // The address is kept to show that a refused setting leaves the very same record in place, not
    // an equal one built anew.
    void *kept = r.R->GCS;
    EXPECT_EQ(RoadSetGCS(r.R, ROAD_GCS_PROJ, x0, ll), ROAD_ERR_NO_GCS);
    EXPECT_EQ(r.R->GCS, kept);

    // The default mode may only name the GCS's own method.
    EXPECT_EQ(RoadSetGCSDefaultMode(r.R, ROAD_GCS_FLATEARTH), 0);
    // Taken before the refused call, so the next check proves that the call adds exactly one
    // message; the accepted call above it is not part of the count.
    const int nMsg = r.R->nMsg;
    EXPECT_EQ(RoadSetGCSDefaultMode(r.R, ROAD_GCS_GAUSSKRUEGER), -1);
    ASSERT_EQ(r.R->nMsg, nMsg + 1);
    EXPECT_STREQ(r.last()->Text, "Setting GCS mode ignored - changing GCS mode not allowed");
    EXPECT_EQ(r.last()->Code, ROAD_ERR_WARNING);
    EXPECT_EQ(r.last()->Type, ROAD_MSG_WARNING);

    // In editor use a GCS once set stays.
    r.R->Mode |= ROAD_MODE_EDIT;
    // The lock answers -1 with a warning, while a method that cannot be built from a reference
    // point answers ROAD_ERR_NO_GCS. The record is untouched in both cases.
    EXPECT_EQ(RoadSetGCS(r.R, ROAD_GCS_GAUSSKRUEGER, x0, ll), -1);
    EXPECT_EQ(r.R->GCS, kept);
    EXPECT_STREQ(r.last()->Text, "Setting GCS ignored - changing GCS settings not allowed");
    EXPECT_EQ(r.last()->Code, ROAD_ERR_WARNING);
    // The edit bit is taken off again, so that the lock cannot be the reason why the next setting
    // fails.
    r.R->Mode &= ~unsigned(ROAD_MODE_EDIT);

    // A string PROJ refuses leaves the road without GCS.
    tRoadGCSProjection p{};
    p.Method = ROAD_GCS_PROJ;
    p.ProjString = const_cast<char *>("+proj=nonsense");
    // Unlike the refused method further up, this failure also drops the flat-earth GCS set before.
    // The address in kept must not be used from here on.
    EXPECT_EQ(RoadSetGCSProjection(r.R, &p), ROAD_ERR_NO_GCS);
    EXPECT_EQ(r.R->GCS, nullptr);
    EXPECT_EQ(r.R->GCSDefined, 0);
    EXPECT_STREQ(r.last()->Text, "Setting GCS with mode PROJ failed");
    EXPECT_EQ(r.last()->Code, ROAD_ERR_NO_GCS);
    EXPECT_EQ(r.last()->Type, ROAD_MSG_WARNING);
    double xyz[3];
    EXPECT_EQ(Roadlle2xyz(r.R, ll, xyz), ROAD_ERR_NO_GCS);

    // Without GCS the default mode is stored.
    EXPECT_EQ(RoadSetGCSDefaultMode(r.R, ROAD_GCS_PROJ), 0);
    EXPECT_EQ(RoadGetGCSDefaultMode(r.R), ROAD_GCS_PROJ);
    EXPECT_EQ(RoadGetGCSDefaultMode(nullptr), -1);
}

TEST(RoadGCS, SettingsComeBackCopyAndCompare)
{
    // a is the road to copy from, b receives the copy, and c has no GCS until the last part of the
    // test.
    tRoad a, b, c;
    tRoadGCSProjection p{};
    p.Method = ROAD_GCS_PROJ;
    char text[] = "+proj=utm +zone=33 +datum=WGS84";
    p.ProjString = text;
    ASSERT_EQ(RoadSetGCSProjection(a.R, &p), 0);
    text[0] = 'x'; // the road holds its own copy

    tRoadGCSProjection got{};
    got.Offset[0] = got.Offset[3] = 9; // without offset: set to 0
    // The string in got is a copy that belongs to the caller, and it is freed further down.
    ASSERT_EQ(RoadGetGCSProjection(a.R, &got), 0);
    EXPECT_EQ(got.Method, ROAD_GCS_PROJ);
    EXPECT_STREQ(got.ProjString, "+proj=utm +zone=33 +datum=WGS84");
    EXPECT_EQ(got.UseOffset, 0);
    for (double o : got.Offset) EXPECT_EQ(o, 0);

    RoadCopyGCSProjection(a.R, b.R);
    RoadCopyGCSProjection(c.R, b.R); // c has none: b keeps its copy
    tRoadGCSProjection bGot{};
    ASSERT_EQ(RoadGetGCSProjection(b.R, &bGot), 0);
    double diff[3] = {5, 5, 5};
    // 1 means equal. The marks of 5 in diff show below whether the function fills it.
    EXPECT_EQ(roadGCSProjectionIsEqual(&got, &bGot, diff), 1);

    bGot.Offset[0] = 3, bGot.Offset[1] = -2, bGot.UseOffset = 1;
    EXPECT_EQ(roadGCSProjectionIsEqual(&got, &bGot, diff), 1); // offsets are not compared
    // diff is the first offset less the second: 0 - 3 = -3 and 0 - (-2) = 2. When the projections
    // differ it is set to 0 instead, so it has a meaning only together with a result of 1.
    EXPECT_EQ(diff[0], -3);
    EXPECT_EQ(diff[1], 2);
    bGot.Offset[3] = 1; // the angle is
    EXPECT_EQ(roadGCSProjectionIsEqual(&got, &bGot, diff), 0);
    EXPECT_EQ(diff[0], 0);
    bGot.Offset[3] = 0;
    // The reference point is compared for a PROJ record as well, and 2e-9 is already a difference.
    // The value is put back afterwards, so that the next result depends on the string alone.
    bGot.RefPointLLE[1] = 2e-9;
    EXPECT_EQ(roadGCSProjectionIsEqual(&got, &bGot, diff), 0);
    bGot.RefPointLLE[1] = 0;
    // A string on one side only makes the two unequal. The copy has to be freed before its pointer
    // is cleared.
    free(bGot.ProjString);
    bGot.ProjString = nullptr;
    EXPECT_EQ(roadGCSProjectionIsEqual(&got, &bGot, diff), 0);
    free(got.ProjString);

    // A flat-earth GCS comes back in degrees with the caller's string fields as they were.
    const double x0[3] = {1, 2, 3}, ll[3] = {-12.5, 200, 4};
    ASSERT_EQ(RoadSetGCS(c.R, ROAD_GCS_FLATEARTH, x0, ll), 0);
    tRoadGCSProjection fe{};
    ASSERT_EQ(RoadGetGCSProjection(c.R, &fe), 0);
    EXPECT_EQ(fe.ProjString, nullptr);
    EXPECT_NEAR(fe.RefPointLLE[0], -12.5, 1e-12);
    EXPECT_NEAR(fe.RefPointLLE[1], -160, 1e-12); // normalised
    EXPECT_EQ(fe.RefPointXYZ[2], 3);
}

// ---- road files ----

// A road file and a test run holding a straight link, to which a test adds its keys.
class RoadGCSFile : public RoadNetTest {
  protected:
    // Base is the text of a road file and TestRun the same road inside a test run. Both are made
    // once per test and only ever extended by appending key lines, so one case cannot affect the
    // next.
    std::string Base, TestRun;
    void SetUp() override
    {
        RoadNetTest::SetUp();
        section(straightLink(100), 0, {3.5}, {3.5});
        ASSERT_GE(RoadBuilderFinish(road), 0) << lastMsg();
        Base = writeText(road);
        tInfo *inf = InfoNew();
        // The prefix puts the road's keys under "Road.", which is why the cases for test runs
        // spell them Road.GCSProjection.Method and so on.
        ASSERT_EQ(RoadWriteInf(road, inf, "Road"), 0);
        InfoSetStr(inf, "FileIdent", "Vantorix-TestRun 14");
        int n = 0;
        char *text = InfoWriteMem(inf, &n);
        TestRun.assign(text ? text : "", size_t(n));
        free(text);
        InfoDelete(inf);
    }
};

// The value of a key in a written text, without a trailing carriage return. "(missing)" tells an
// absent key from an empty value.
std::string key(const std::string &text, const std::string &k)
{
    // The line break in front anchors the search to the start of a line, so "GCSProjection.Method"
    // does not match inside "Road.GCSProjection.Method". A key in the very first line is not
    // found.
    const size_t at = text.find("\n" + k + " = ");
    if (at == std::string::npos) return "(missing)";
    // Skips the line break, the key and the three characters of " = ", hence 4 more than the key's
    // length.
    const size_t from = at + k.size() + 4;
    std::string v = text.substr(from, text.find('\n', from) - from);
    if (!v.empty() && v.back() == '\r') v.pop_back();
    return v;
}

TEST_F(RoadGCSFile, EveryMethodReadsWritesAndReadsBackToTheSameGCSAndBytes)
{
    struct {
        const char *Keys;
        const char *Method;
    } cases[] = {
        {"GCSProjection.Method = FlatEarth\n"
         "GCSProjection.RefPoint.LLE = 49.0123456789012 8.4 100.25\n"
         "GCSProjection.RefPoint.XYZ = 10 -20.5 0.125\n",
         "FlatEarth"},
        {"GCSProjection.Method = gausskrueger\n" // the name without regard to case
         "GCSProjection.RefPoint.LLE = -33.9 -0.3 12\n"
         "GCSProjection.RefPoint.XYZ = 0 0 0\n",
         "GaussKrueger"},
        {"GCSProjection.Method = PROJ\n"
         "GCSProjection.PROJ.String = +proj=utm +zone=32 +datum=WGS84\n"
         "GCSProjection.PROJ.Offset = 456000 5427000 100 12.5\n",
         "PROJ"},
        {"GCSProjection.Method = PROJ\n"
         "GCSProjection.PROJ.String = +proj=tmerc +lat_0=49 +lon_0=8.4 +ellps=WGS84\n",
         "PROJ"},
        {"GCS = GaussKrueger 1 2 3 52.5 13.4 34\n", "GaussKrueger"}, // the older key
    };
    const double probe[3] = {49.003, 8.41, 105};
    for (const auto &c : cases) {
        int rc = 0;
        tRoadInst *r = readText(Base + c.Keys, &rc);
        ASSERT_EQ(rc, 0) << c.Keys << allMessages(r);
        // Nothing may be reported for valid keys, not even a warning; rc alone would not show one.
        EXPECT_EQ(allMessages(r), "") << c.Keys;
        ASSERT_NE(r->GCS, nullptr) << c.Keys;
        tRoadRoundTrip rt;
        // A failed ASSERT inside Run leaves only Run, so this wrapper is needed to stop the test
        // before it uses a half-filled rt.
        ASSERT_NO_FATAL_FAILURE(rt.Run(r));
        EXPECT_EQ(rt.A, rt.B) << c.Keys;
        // The name is written in its fixed spelling, so "gausskrueger" comes back as
        // "GaussKrueger", and a road read from the older key gets the newer one.
        EXPECT_EQ(key(rt.A, "GCSProjection.Method"), c.Method);
        EXPECT_EQ(rt.A.find("\nGCS ="), std::string::npos); // the older key is not written

        tRoadGCSProjection p1{}, p3{};
        ASSERT_EQ(RoadGetGCSProjection(r, &p1), 0);
        ASSERT_EQ(RoadGetGCSProjection(rt.R3, &p3), 0);
        double diff[3];
        EXPECT_EQ(roadGCSProjectionIsEqual(&p1, &p3, diff), 1) << c.Keys;
        EXPECT_EQ(p1.UseOffset, p3.UseOffset);
        for (double d : diff) EXPECT_EQ(d, 0);
        double x1[3], x3[3], l1[3], l3[3];
        ASSERT_EQ(Roadlle2xyz(r, probe, x1), 0);
        ASSERT_EQ(Roadlle2xyz(rt.R3, probe, x3), 0);
        ASSERT_EQ(Roadxyz2lle(r, x1, l1), 0);
        // Both roads convert the same x1 back, not each its own result, so the tight 1e-12
        // compares the two records without the rounding of the way forward.
        ASSERT_EQ(Roadxyz2lle(rt.R3, x1, l3), 0);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(x1[i], x3[i], 1e-9) << c.Keys;
            EXPECT_NEAR(l1[i], l3[i], 1e-12) << c.Keys;
        }
        // Both copies belong to the caller. For the methods without a string they are still null,
        // which free accepts.
        free(p1.ProjString);
        free(p3.ProjString);
        RoadDelete(r);
    }
}

TEST_F(RoadGCSFile, TheWrittenKeysHoldTheSettingsInDegrees)
{
    // The latitude has 15 significant digits and must appear in the text as given, with no digits
    // added or lost by the conversion between degrees and radians.
    const double x0[3] = {10, -20.5, 0.125}, ll[3] = {49.0123456789012, 8.4, 100.25};
    ASSERT_EQ(RoadSetGCS(road, ROAD_GCS_FLATEARTH, x0, ll), 0);
    std::string t = writeText(road);
    EXPECT_EQ(key(t, "GCSProjection.RefPoint.LLE"), "49.0123456789012 8.4 100.25");
    EXPECT_EQ(key(t, "GCSProjection.RefPoint.XYZ"), "10 -20.5 0.125");
    EXPECT_EQ(key(t, "GCSProjection.PROJ.String"), "(missing)");

    tRoadGCSProjection p{};
    p.Method = ROAD_GCS_PROJ;
    p.ProjString = const_cast<char *>("+proj=utm +zone=32 +datum=WGS84");
    ASSERT_EQ(RoadSetGCSProjection(road, &p), 0);
    t = writeText(road);
    EXPECT_EQ(key(t, "GCSProjection.Method"), "PROJ");
    EXPECT_EQ(key(t, "GCSProjection.PROJ.String"), "+proj=utm +zone=32 +datum=WGS84");
    EXPECT_EQ(key(t, "GCSProjection.PROJ.Offset"), "(missing)");
    // The flat-earth GCS from above has been replaced, and its reference point must not remain in
    // the file beside the PROJ keys.
    EXPECT_EQ(key(t, "GCSProjection.RefPoint.LLE"), "(missing)");
    p.UseOffset = 1;
    // The two values left out are 0 from the initialisation and are written all the same: the key
    // holds x, y, z and the angle as "1.5 0 0 90".
    p.Offset[0] = 1.5, p.Offset[3] = 90;
    ASSERT_EQ(RoadSetGCSProjection(road, &p), 0);
    EXPECT_EQ(key(writeText(road), "GCSProjection.PROJ.Offset"), "1.5 0 0 90");

    RoadDeleteGCS(road);
    // A plain search for the three letters covers the projection keys and the older key at once.
    EXPECT_EQ(writeText(road).find("GCS"), std::string::npos);
}

TEST_F(RoadGCSFile, KeysThatCannotMakeAGCSAreWarnedAboutByName)
{
    // Each entry adds one bad setting to a good road and names the only message it may cause. A
    // reference latitude beyond 90 degrees is refused on reading, although a record converts a
    // position at 95 degrees without failing. The older key knows only the methods built from a
    // reference point, so PROJ counts as unknown there.
    struct {
        const char *Keys;
        const char *Warning;
    } cases[] = {
        {"GCSProjection.Method = FlatEarth\nGCSProjection.RefPoint.LLE = 49 8.4\n"
         "GCSProjection.RefPoint.XYZ = 0 0 0\n",
         "Reading 'GCSProjection.RefPoint.LLE' - invalid parameters: ignored"},
        {"GCSProjection.Method = FlatEarth\nGCSProjection.RefPoint.LLE = 49 8.4 0\n",
         "Reading 'GCSProjection.RefPoint.XYZ' - parameters missing: ignored"},
        {"GCSProjection.Method = GaussKrueger\nGCSProjection.RefPoint.LLE = 49 nan 0\n"
         "GCSProjection.RefPoint.XYZ = 0 0 0\n",
         "Reading 'GCSProjection.RefPoint.LLE' - invalid parameters: ignored"},
        {"GCSProjection.Method = GaussKrueger\nGCSProjection.RefPoint.LLE = 49 8 0\n"
         "GCSProjection.RefPoint.XYZ = 0 inf 0\n",
         "Reading 'GCSProjection.RefPoint.XYZ' - invalid parameters: ignored"},
        {"GCSProjection.Method = Mercator\nGCSProjection.RefPoint.LLE = 49 8 0\n"
         "GCSProjection.RefPoint.XYZ = 0 0 0\n",
         "Reading 'GCSProjection.Method' - unknown projection method: ignored"},
        {"GCSProjection.RefPoint.LLE = 49 8 0\n",
         "Reading 'GCSProjection.Method' - parameters missing: ignored"},
        {"GCSProjection.Method = PROJ\n",
         "Reading 'GCSProjection.PROJ.String' - parameters missing: ignored"},
        {"GCSProjection.Method = PROJ\nGCSProjection.PROJ.String = +proj=utm +zone=32\n"
         "GCSProjection.PROJ.Offset = 1 nan\n",
         "Reading 'GCSProjection.PROJ.Offset' - invalid parameters: ignored"},
        {"GCSProjection.Method = PROJ\nGCSProjection.PROJ.String = +proj=nonsense\n",
         "Setting GCS with mode PROJ failed, key 'GCSProjection.PROJ.String', value "
         "'+proj=nonsense': the road has no geographic coordinates"},
        {"GCSProjection.Method = FlatEarth\nGCSProjection.RefPoint.LLE = 95 8.4 0\n"
         "GCSProjection.RefPoint.XYZ = 0 0 0\n",
         "Reading 'GCSProjection.RefPoint.LLE' - latitude 95 deg beyond +-90 deg, the road has no "
         "geographic coordinates: ignored"},
        {"GCS = FlatEarth 1 2 3 -90.5 8 0\n",
         "Reading 'GCS' - latitude -90.5 deg beyond +-90 deg, the road has no geographic "
         "coordinates: ignored"},
        {"GCS = FlatEarth 1 2 3 49 8\n", "Reading 'GCS' - invalid parameters: ignored"},
        {"GCS = Mercator 1 2 3 49 8 0\n", "Reading 'GCS' - unknown projection method: ignored"},
        {"GCS = PROJ 1 2 3 49 8 0\n", "Reading 'GCS' - unknown projection method: ignored"},
    };
    for (const auto &c : cases) {
        int rc = 0;
        tRoadInst *r = readText(Base + c.Keys, &rc);
        // Bad projection keys cost the road its geographic coordinates but do not make reading
        // fail.
        EXPECT_EQ(rc, 0) << c.Keys;
        EXPECT_EQ(r->GCS, nullptr) << c.Keys;
        const std::string want = *c.Warning ? std::string(c.Warning) + "\n" : "";
        // The whole message text is compared, so a second message for the same keys would fail
        // too.
        EXPECT_EQ(allMessages(r), want) << c.Keys;
        RoadDelete(r);
    }

    // Projection keys that fail fall back on the older key.
    int rc = 0;
    // The PROJ method lacks its string here, so the older key decides. Its values are the
    // reference point in the road's frame first, then latitude, longitude and height.
    tRoadInst *r =
        readText(Base + "GCSProjection.Method = PROJ\nGCS = FlatEarth 0 0 0 49 8.4 0\n", &rc);
    ASSERT_NE(r->GCS, nullptr);
    EXPECT_EQ(static_cast<tRoadGCS *>(r->GCS)->Method, ROAD_GCS_FLATEARTH);
    RoadDelete(r);
}

TEST_F(RoadGCSFile, ATestRunsReferencePointSetsTheGCS)
{
    // A Method of -1 means that no GCS may result, and an empty Warning that nothing may be
    // reported. All three reference keys are needed: each one missing is reported by name.
    struct {
        const char *Keys;
        int Method;
        const char *Warning;
    } cases[] = {
        {"Road.GCS.RefPos_0 = 5 6 7\nRoad.GCS.RefPos_GCS = 49 8.4 100\n"
         "Road.GCS.Projection = GaussKrueger\n",
         ROAD_GCS_GAUSSKRUEGER, ""},
        {"Road.GCS.RefPos_0 = 5 6 7\nRoad.GCS.RefPos_GCS = 49 8.4 100\n"
         "Road.GCS.Projection = FlatEarth\n",
         ROAD_GCS_FLATEARTH, ""},
        {"Road.GCS.RefPos_0 = 5 6 7\nRoad.GCS.RefPos_GCS = 49 8.4 100\n"
         "Road.GCS.Projection = flatearth\n", // exactly as named
         -1, "Reading 'Road.GCS.Projection' - unknown projection method: ignored"},
        {"Road.GCS.RefPos_0 = 5 6 7\nRoad.GCS.Projection = FlatEarth\n", -1,
         "Reading 'Road.GCS.RefPos_GCS' - parameters missing: ignored"},
        {"Road.GCS.RefPos_0 = 5 6\nRoad.GCS.RefPos_GCS = 49 8.4 100\n"
         "Road.GCS.Projection = FlatEarth\n",
         -1, "Reading 'Road.GCS.RefPos_0' - invalid parameters: ignored"},
        {"Road.GCS.RefPos_0 = 5 6 7\nRoad.GCS.RefPos_GCS = 49 8.4 100\n", -1,
         "Reading 'Road.GCS.Projection' - parameters missing: ignored"},
        {"Road.GCS.RefPos_0 = 5 6 7\nRoad.GCS.RefPos_GCS = 149 8.4 100\n"
         "Road.GCS.Projection = FlatEarth\n",
         -1,
         "Reading 'Road.GCS.RefPos_GCS' - latitude 149 deg beyond +-90 deg, the road has no "
         "geographic coordinates: ignored"},
        // The road keys of the test run replace its reference point.
        {"Road.GCS.RefPos_0 = 5 6 7\nRoad.GCS.RefPos_GCS = 49 8.4 100\n"
         "Road.GCS.Projection = FlatEarth\n"
         "Road.GCSProjection.Method = PROJ\n"
         "Road.GCSProjection.PROJ.String = +proj=utm +zone=32 +datum=WGS84\n",
         ROAD_GCS_PROJ, ""},
    };
    for (const auto &c : cases) {
        int rc = 0;
        tRoadInst *r = readText(TestRun + c.Keys, &rc);
        EXPECT_EQ(rc, 0) << c.Keys << allMessages(r);
        // Each message ends with a line break in the collected text, so the expected text gets one
        // as well, unless none is expected.
        const std::string want = *c.Warning ? std::string(c.Warning) + "\n" : "";
        EXPECT_EQ(allMessages(r), want) << c.Keys;
        const tRoadGCS *g = static_cast<const tRoadGCS *>(r->GCS);
        if (c.Method < 0) {
            EXPECT_EQ(g, nullptr) << c.Keys;
        } else {
            ASSERT_NE(g, nullptr) << c.Keys;
            EXPECT_EQ(g->Method, c.Method);
        }
        // The geographic reference point must land on RefPos_0, which is 5 6 7 in these cases. The
        // PROJ case is left out because its positions follow from the string and not from a
        // reference point.
        if (c.Method == ROAD_GCS_FLATEARTH || c.Method == ROAD_GCS_GAUSSKRUEGER) {
            const double ref[3] = {49, 8.4, 100};
            double x[3];
            ASSERT_EQ(Roadlle2xyz(r, ref, x), 0);
            EXPECT_NEAR(x[0], 5, 1e-9);
            EXPECT_NEAR(x[1], 6, 1e-9);
            EXPECT_NEAR(x[2], 7, 1e-9);
        }
        RoadDelete(r);
    }
}

} // namespace
