// Height maps from elevation tiles: the tile header, the reference height (from the samples
// that hold one), the area snapped to the tiles' grid, the copy of the samples tile by tile
// (neighbours share their edge rows and columns), and the bicubic height look-up. The reading
// runs on one thread; GCSGetHMZ allocates nothing.
#include "road/network/RoadHeightMapTiles.h"

#include "core/num/Vec3.h"
#include "road/core/Road.h"
#include "road/core/RoadError.h"
#include "road/core/RoadGCS.h"
#include "road/geometry/RoadInterpolation.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double Outside = 2147483648.0;      // GCSGetHMZ's answer off the map (2^31)
constexpr long long MaxSamples = 1LL << 27; // a grid of 512 MB of floats at most
constexpr unsigned ErrClass = 1;

uint32_t be32(const unsigned char *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
double beDouble(const unsigned char *p)
{
    const uint64_t u = uint64_t(be32(p)) << 32 | be32(p + 4);
    double d;
    memcpy(&d, &u, sizeof d);
    return d;
}

// An error of the reading: into the map's road, else to the road log hook.
void report(const tRoadGCSHeightMap *map, const char *fmt, const char *text)
{
    if (map->road)
        roadLog(map->road, ROAD_ERR_FAILED, ROAD_MSG_ERROR, fmt, text);
    else {
        const std::string f = std::string("Road: ") + fmt;
        RoadLogErr(ErrClass, f.c_str(), text);
    }
}

std::string tileName(const tRoadGCSHeightMap *map, int lon, int lat)
{
    char name[64];
    snprintf(name, sizeof name, "/srtm_lon%d_lat%d.bin", lon, lat);
    return std::string(map->directory ? map->directory : ".") + name;
}

// The whole-degree south-west corner of the tile holding the angle [rad].
int tileCorner(double a)
{
    return 5 * int(std::floor(a * num::Rad2Deg / 5));
}

// A tile: its file, sample count, origin and spacing [rad].
struct tTile {
    FILE *fp = nullptr;
    int n = 0;
    double lon = 0, lat = 0, step = 0;
    ~tTile()
    {
        if (fp) fclose(fp);
    }
    // Opens the tile and reads its header; false when it is missing or refused.
    bool open(const std::string &path, bool &missing)
    {
        fp = fopen(path.c_str(), "rb");
        missing = !fp;
        int rows;
        return fp && readHMHeader(fp, &n, &rows, &lon, &lat, &step) == 0;
    }
    // count samples from (row r, column c) on into out; false for a failed read.
    bool read(int r, int c, int count, int16_t *out) const
    {
        const off_t at = 64 + 2 * (off_t(r) * n + c);
        std::vector<unsigned char> b(2 * size_t(count));
        if (fseeko(fp, at, SEEK_SET) != 0 || fread(b.data(), 2, size_t(count), fp) != size_t(count)) return false;
        for (int i = 0; i < count; i++) out[i] = int16_t(uint16_t(b[2 * i] << 8 | b[2 * i + 1]));
        return true;
    }
};

// Bilinear height in the cell whose corners are h (south-west, south-east, north-west,
// north-east) at the fractions fx, fy, from the corners that hold a height; false for none.
bool referenceHeight(const int16_t h[4], double fx, double fy, int16_t noData, double *z)
{
    const double w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
    double sw = 0, sz = 0, sum = 0;
    int nValid = 0;
    for (int i = 0; i < 4; i++) {
        if (h[i] == noData) continue;
        sw += w[i], sz += w[i] * h[i], sum += h[i], nValid++;
    }
    if (nValid == 0) return false;
    // On a corner without height the others weigh nothing: their mean then.
    *z = sw > 1e-12 ? sz / sw : sum / nValid;
    return true;
}

// x/(spacing) as an int index when it is a sane number.
bool index(double v, long long *out)
{
    if (!std::isfinite(v) || std::fabs(v) > 1e9) return false;
    *out = (long long)v;
    return true;
}

int copyTiles(tRoadGCSHeightMap *m, const double lleMin[3], const double lleMax[3])
{
    const int lon0 = tileCorner(lleMin[1]);
    int lonT = lon0, latT = tileCorner(lleMin[0]);
    int colOff = 0, rowOff = 0;
    std::vector<int16_t> row;
    for (;;) {
        tTile t;
        bool missing;
        const std::string path = tileName(m, lonT, latT);
        if (!t.open(path, missing)) {
            if (missing) report(m, "HM - Missing data file (%s)", path.c_str());
            return -1;
        }
        if (std::fabs(t.step - m->step) * num::Rad2Deg > 1e-9) return -1;
        long long c0, c1, r0, r1;
        if (!index((lleMin[1] - t.lon) / t.step + 0.5, &c0) || !index((lleMax[1] - t.lon) / t.step + 0.5, &c1) ||
            !index((lleMin[0] - t.lat) / t.step + 0.5, &r0) || !index((lleMax[0] - t.lat) / t.step + 0.5, &r1))
            return -1;
        c0 = std::max(0LL, c0), c1 = std::min((long long)t.n, c1 + 1);
        r0 = std::max(0LL, r0), r1 = std::min((long long)t.n, r1 + 1);
        if (c0 >= c1 || r0 >= r1) return -1; // the tile adds nothing: the area is not covered
        const int nc = int(c1 - c0);
        row.resize(size_t(nc));
        for (long long r = r0; r < r1; r++) {
            const long long gr = rowOff + r - r0;
            if (gr >= m->nRows || colOff + nc > m->nCols) return -1;
            if (!t.read(int(r), int(c0), nc, row.data())) return -1;
            float *g = m->grid + gr * m->nCols + colOff;
            for (int i = 0; i < nc; i++) g[i] = row[size_t(i)] == m->noData ? 0.0f : float(row[size_t(i)]);
        }
        const int lastCol = colOff + nc - 1, lastRow = int(rowOff + r1 - 1 - r0);
        if (lastCol < m->nCols - 1) {
            lonT += 5, colOff = lastCol; // the shared edge column is read again from the east
        } else if (lastRow < m->nRows - 1) {
            latT += 5, lonT = lon0, rowOff = lastRow, colOff = 0;
        } else {
            return 0;
        }
    }
}

// The reference height from the samples of the cell round the reference point, the area grown
// to whole grid cells (its snapped geographic corners into lleMin, lleMax [rad]), the grid's
// sizes and an empty grid; 0 or -1.
int prepareGrid(tRoadGCSHeightMap *m, double lleMin[3], double lleMax[3])
{
    tRoadGCS *g = m->gcs;
    tTile t;
    bool missing;
    const std::string path = tileName(m, tileCorner(g->RefLLE[1]), tileCorner(g->RefLLE[0]));
    if (!t.open(path, missing)) {
        if (missing) report(m, "HM - Missing data file (%s)", path.c_str());
        return -1;
    }
    const double fc = (g->RefLLE[1] - t.lon) / t.step, fr = (g->RefLLE[0] - t.lat) / t.step;
    long long c, r;
    if (!index(fc, &c) || !index(fr, &r)) return -1;
    c = std::clamp(c, 0LL, (long long)t.n - 2), r = std::clamp(r, 0LL, (long long)t.n - 2);
    int16_t h[4];
    if (!t.read(int(r), int(c), 2, h) || !t.read(int(r + 1), int(c), 2, h + 2)) return -1;
    double z;
    if (!referenceHeight(h, fc - double(c), fr - double(r), m->noData, &z)) {
        report(m, "HM - No height round the reference point in (%s): 0 m used", path.c_str());
        z = 0;
    }
    // The road's z is the terrain height; the flat-earth radii depend on the latitude alone.
    g->RefLLE[2] = g->RefXYZ[2] = z;
    m->step = t.step;

    roadxyz2lle(g, g->AreaXYZMin, lleMin);
    roadxyz2lle(g, g->AreaXYZMax, lleMax);
    long long colMin, colMax, rowMin, rowMax;
    if (!index(std::floor((lleMin[1] - t.lon) / t.step), &colMin) ||
        !index(std::floor((lleMax[1] - t.lon) / t.step), &colMax) ||
        !index(std::floor((lleMin[0] - t.lat) / t.step), &rowMin) ||
        !index(std::floor((lleMax[0] - t.lat) / t.step), &rowMax))
        return -1;
    colMax++, rowMax++;
    lleMin[1] = double(colMin) * t.step + t.lon, lleMax[1] = double(colMax) * t.step + t.lon;
    lleMin[0] = double(rowMin) * t.step + t.lat, lleMax[0] = double(rowMax) * t.step + t.lat;
    roadlle2xyz(g, lleMin, g->AreaXYZMin);
    roadlle2xyz(g, lleMax, g->AreaXYZMax);
    for (int i = 0; i < 3; i++) g->AreaLLEMin[i] = lleMin[i], g->AreaLLEMax[i] = lleMax[i];

    if (colMin >= colMax || rowMin >= rowMax) return -1;
    const long long nCols = colMax - colMin + 1, nRows = rowMax - rowMin + 1;
    if (nCols * nRows > MaxSamples) {
        report(m, "HM - Area too large for one height map round (%s)", path.c_str());
        return -1;
    }
    m->nCols = int(nCols), m->nRows = int(nRows);
    m->dx = (g->AreaXYZMax[0] - g->AreaXYZMin[0]) / double(colMax - colMin);
    m->dy = (g->AreaXYZMax[1] - g->AreaXYZMin[1]) / double(rowMax - rowMin);
    if (!(m->dx > 0) || !(m->dy > 0) || !std::isfinite(m->dx) || !std::isfinite(m->dy)) return -1;
    free(m->grid);
    m->grid = static_cast<float *>(calloc(size_t(nCols * nRows), sizeof(float)));
    return m->grid ? 0 : -1;
}

} // namespace

int readHMHeader(FILE *file, int *n, int *rows, double *lon, double *lat, double *step)
{
    unsigned char h[32];
    if (!file || fseek(file, 0, SEEK_SET) != 0 || fread(h, 1, sizeof h, file) != sizeof h) return -1;
    const int nn = int(be32(h)), nr = int(be32(h + 4));
    const double west = beDouble(h + 8), south = beDouble(h + 16), stored = beDouble(h + 24);
    if (nn != nr || nn < 2) return -1;
    const double s = 5.0 / (nn - 1);
    if (!(std::fabs(stored - s) <= 1e-9)) return -1;
    if (!(std::fabs(west) <= 360) || !(std::fabs(south) <= 90)) return -1;
    *n = nn, *rows = nr;
    *step = s * num::Deg2Rad;
    *lon = std::floor(west + s) * num::Deg2Rad;
    *lat = std::floor(south + s) * num::Deg2Rad;
    return 0;
}

tRoadGCSHeightMap *GCSNewHM(const char *directory, const double lle[3], const double xyz[3])
{
    auto *m = static_cast<tRoadGCSHeightMap *>(calloc(1, sizeof(tRoadGCSHeightMap)));
    if (!m) return nullptr;
    m->noData = ROAD_HM_NODATA;
    if (directory) {
        m->directory = roadStrDup(directory, nullptr);
    } else {
        for (const char *const *d = RoadGetDataDirectories(); *d; d++) {
            const std::string hm = std::string(*d) + "/HM";
            if (access(hm.c_str(), R_OK) != 0) continue;
            m->directory = roadStrDup(hm.c_str(), nullptr);
            break;
        }
    }
    m->gcs = GCSNew(xyz, lle, ROAD_GCS_FLATEARTH);
    return m;
}

int GCSReadHM(tRoadGCSHeightMap **map)
{
    tRoadGCSHeightMap *m = map ? *map : nullptr;
    if (!m || !m->gcs) return -1;
    double lleMin[3], lleMax[3];
    if (prepareGrid(m, lleMin, lleMax) != 0) return -1;
    return copyTiles(m, lleMin, lleMax);
}

double GCSGetHMZ(const tRoadGCSHeightMap *m, double x, double y)
{
    if (!m || !m->grid || !m->gcs) return Outside;
    const tRoadGCS *g = m->gcs;
    const double x0 = g->AreaXYZMin[0], y0 = g->AreaXYZMin[1];
    if (!(x >= x0 && x <= g->AreaXYZMax[0] && y >= y0 && y <= g->AreaXYZMax[1])) return Outside;
    const int row = int((y - y0) / m->dy), col = int((x - x0) / m->dx);
    if (row < 0 || row >= m->nRows || col < 0 || col >= m->nCols) return Outside;
    double G[16];
    for (int i = 0; i < 4; i++) {
        const int c = std::clamp(col - 1 + i, 0, m->nCols - 1);
        for (int j = 0; j < 4; j++) {
            const int r = std::clamp(row - 1 + j, 0, m->nRows - 1);
            G[4 * i + j] = m->grid[size_t(r) * size_t(m->nCols) + size_t(c)];
        }
    }
    const double u = (x - x0 - col * m->dx) / m->dx, v = (y - y0 - row * m->dy) / m->dy;
    return roadBiCubicInterpolation(u, v, G) - m->zOffset;
}

void GCSDeleteHM(tRoadGCSHeightMap **map)
{
    if (!map || !*map) return;
    tRoadGCSHeightMap *m = *map;
    free(m->grid);
    free(m->directory);
    GCSDelete(m->gcs);
    free(m);
    *map = nullptr;
}
