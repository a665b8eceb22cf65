// Height maps from elevation tiles: a rectangle of the road's frame covered by the samples of
// 5 x 5 degree tiles of big-endian 16-bit heights, kept on the tiles' latitude/longitude grid
// round a flat-earth reference point placed on the terrain, and read back by bicubic
// interpolation. Built by one thread; GCSGetHMZ only reads the map and allocates nothing.
#pragma once

#include <cstdint>
#include <cstdio>

struct tRoadGCS;
struct tRoadInst;

// The tile of a position: "%s/srtm_lon%d_lat%d.bin" (directory, south-west corner in whole
// degrees, multiples of 5, negative west and south).
enum { ROAD_HM_NODATA = -9999 }; // tile value of a sample without height

struct tRoadGCSHeightMap {
    char *directory; // of the tile files, owned; NULL none
    double dx, dy;   // road distance per grid column and per grid row [m]
    double step;     // sample spacing [rad]
    double zOffset;  // subtracted from every height GCSGetHMZ returns [m]
    int nCols, nRows; // grid size
    float *grid;     // nCols x nRows heights [m], index column + row * nCols, row 0 south; owned
    int16_t noData;  // ROAD_HM_NODATA
    tRoadGCS *gcs;   // flat-earth record, owned; its covered-area fields give the map's area
    tRoadInst *road; // messages of the reading go to its list; NULL: through RoadLogErr
};

// A map round the reference point lle (latitude, longitude [deg], elevation [m]) at the road
// position xyz, reading its tiles from directory (NULL: "<d>/HM" of the first road data
// directory d where that is readable, else none). NULL when memory runs out.
tRoadGCSHeightMap *GCSNewHM(const char *directory, const double lle[3], const double xyz[3]);
// Loads the grid over the area that the owner wrote into the map's coordinate record (road
// minimum and maximum), grown to whole grid cells; moves the reference point onto the terrain.
// 0, or -1 (a missing reference tile with a message).
int GCSReadHM(tRoadGCSHeightMap **map);
// Height at road position x, y minus zOffset; 2^31 outside the map. Allocates nothing.
double GCSGetHMZ(const tRoadGCSHeightMap *map, double x, double y);
// Frees the map with all it owns and sets the handle to NULL; NULL accepted.
void GCSDeleteHM(tRoadGCSHeightMap **map);

// Reads a tile header at the file's start: 0 with the sample count per row and rows, the
// origin (whole degrees) and the spacing 5/(n - 1) in radians; -1 for a failed read, counts that
// differ or are below 2, or a stored spacing more than 1e-9 off.
int readHMHeader(FILE *file, int *n, int *rows, double *lon, double *lat, double *step);
