// Road height maps: a regular grid of heights over a rotated rectangle, made from scattered
// samples of the road (links' borders, junction lines, the lateral lines at junction arms),
// smoothed by box filters and looked up with bicubic interpolation. The Area junction's
// automatic mesh is made with them. One thread per instance; the look-up allocates nothing.
#pragma once

struct tRoadInst;
struct tRoadJunctionRec;

struct tRoadHeightMap {
    double x0, y0, z0;     // world position of grid point (0, 0); z0 is added by the look-up [m]
    double heading;        // direction of the grid's u axis [deg]
    double sinHeading, cosHeading;
    double du, dv;         // point spacing along u and v [m]
    int keepWeighted;      // 1: the weighted smoothing keeps points of non-zero weight
    int nu, nv;            // grid points along u and v
    double **z;            // nu rows of nv heights relative to z0 [m]
    double **w;            // nu rows of nv weights (0 .. 1)
};

struct tRoadHeightMapSample {
    double x, y, z; // [m]
    double weight;  // 0 .. 1
};

// A map with zero heights and weights whose origin is the given point; NULL when memory runs out.
tRoadHeightMap *roadCreateHeightmap(int nu, int nv, double du, double dv, double headingDeg,
                                    const double origin[3]);
void roadDeleteHeightmap(tRoadHeightMap **map);
// Copies nu·nv heights, row i the nv heights of u index i.
void roadSetHeightmap(tRoadHeightMap *map, const double *values);
// cell[0] = ⌊u/du⌋, cell[1] = ⌊v/dv⌋ limited to 0 .. n-2; returns cell[1].
int roadHeightmapGetCellId(const tRoadHeightMap *map, double u, double v, int cell[2]);
// Local coordinates of (x, y), each limited to the grid.
void roadHeightmapGetLocalPosition(const tRoadHeightMap *map, double x, double y, double *u,
                                   double *v);
// Height relative to z0 at local (u, v); with slopes also dz/du, dz/dv.
double roadHeightmapCalcZLoc(const tRoadHeightMap *map, double u, double v, double slopes[2]);
// z0 + the height at the limited local position of (x, y); slopes along the local axes.
double roadHeightmapCalcZ(const tRoadHeightMap *map, double x, double y, double slopes[2]);
// New smoothed maps; the given one is deleted (kept when NULL is returned).
tRoadHeightMap *roadHeightmapSmoothWithBoxFilter(tRoadHeightMap *map, const double *const *blend,
                                                 int radius);
tRoadHeightMap *roadHeightmapSmoothWithWeightedBoxFilter(tRoadHeightMap *map);
// A map covering the samples (and the box: u min, v min, u max, v max in the rotated frame,
// NULL none); NULL without samples or memory.
tRoadHeightMap *roadCreateHeightMapFromSamples(double du, double dv, double headingDeg,
                                               int keepWeighted, int nSamples,
                                               const tRoadHeightMapSample *samples,
                                               const double box[4]);
// Samples of the links and junction lines in the box (min x, min y, max x, max y): their
// number with a new array the caller frees (0 and none on failure).
int roadSampleRoadInArea(tRoadInst *road, const double box[4], tRoadHeightMapSample **samples);
// Samples of an Area junction's surroundings, spaced by half its automatic mesh cell size.
int roadSampleJunction(tRoadInst *road, const tRoadJunctionRec *junc, tRoadHeightMapSample **samples);
