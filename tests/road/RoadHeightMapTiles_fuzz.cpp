// libFuzzer target of the elevation-tile reader: any bytes, as the tile of the reference point
// and of its neighbours to the east, north and north-east, must give a height map or be refused
// without crash, leak, undefined behaviour, hang or unbounded memory; a map that reads has a
// grid of its counted size and answers finite heights or the off-map value.
#include "road/Road.h"
#include "road/core/Road.h"
#include "road/core/RoadGCS.h"
#include "road/network/RoadHeightMapTiles.h"

#include "tests/road/Fuzz_TestUtil.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace {

const std::string &folder() { return fuzzFolder("hm"); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    for (const char *name : {"srtm_lon5_lat45.bin", "srtm_lon10_lat45.bin", "srtm_lon5_lat50.bin",
                             "srtm_lon10_lat50.bin"})
        fuzzWriteFile(folder() + "/" + name, data, size);
    // 49.8 N 9.8 E: an area of 40 km round it reaches into all four tiles.
    const double lle[3] = {49.8, 9.8, 0}, xyz[3] = {0, 0, 0};
    tRoadInst *road = RoadNew();
    tRoadGCSHeightMap *map = GCSNewHM(folder().c_str(), lle, xyz);
    check(map && map->gcs);
    map->road = road;
    for (int i = 0; i < 2; i++) map->gcs->AreaXYZMin[i] = -20000, map->gcs->AreaXYZMax[i] = 20000;
    if (GCSReadHM(&map) == 0) {
        check(map->grid && map->nCols >= 2 && map->nRows >= 2);
        for (int i = 0; i < map->nCols * map->nRows; i++) check(std::isfinite(map->grid[i]));
        const tRoadGCS *g = map->gcs;
        for (int i = 0; i <= 8; i++) {
            const double x = g->AreaXYZMin[0] + i * (g->AreaXYZMax[0] - g->AreaXYZMin[0]) / 8;
            const double y = g->AreaXYZMin[1] + i * (g->AreaXYZMax[1] - g->AreaXYZMin[1]) / 8;
            const double z = GCSGetHMZ(map, x, y);
            check(std::isfinite(z));
        }
    }
    GCSDeleteHM(&map);
    check(map == nullptr);
    RoadDelete(road);
    return 0;
}
