// Road visualisation settings: how the 3D visualisation program draws the road (sampling,
// roadside, textures, terrain and background geometry, render layers), one record for the road
// and optionally one per link, read and written through the full public record or the older
// movie record. The simulation only keeps, copies and writes them. One thread per instance.
#pragma once

struct tRoadInst;

// The internal record, owned by the road instance or by a link.
struct tRoadVisRec {
    double Sampling[3];      // sampling parameters 1 .. 3
    double Sampling3Sq;      // sampling parameter 3 squared (derived)
    double RoadsideWidth[2]; // [m]
    double RoadsideSlope[2]; // [-]
    char *TerrainFName;      // owned strings, NULL none
    char *RoadTexture;
    char *GroundTexture;
    char *BgGeoFName;
    char *BgGeoOptions;
    char **CustomNodes;      // owned NULL-terminated list
    int RenderMask;
    void *SCE;               // named-value form, built and freed by the file exchange
};

// The public visualisation record (its strings belong to the caller once returned).
struct tRoadVisSettings {
    double Sampling[3];
    double RoadsideWidth[2];
    double RoadsideSlope[2];
    char *TerrainFName;
    char *RoadTexture;
    char *GroundTexture;
    char *BgGeoFName;
    char *BgGeoOptions;
    char **CustomNodes;
    int RenderMask;
};

// The older public movie record.
struct tRoadMovieSettings {
    double Sampling[3];
    double RoadsideWidth[2];
    double RoadsideSlope[2];
    char *BgGeoFName;
    char *BgGeoOptions;
    char *TerrainFName;
};

enum { ROAD_VIS_RENDERMASK_ALL = 0xffff };

// A record with the road's defaults (sampling 0.2, 1, 0.01; roadside 1.5 m wide, slope 1;
// render mask 0xffff); NULL when memory runs out.
tRoadVisRec *roadNewVisualization(void);
void roadDeleteVisualization(tRoadVisRec **record);

int RoadGetVisualization(tRoadInst *road, int objId, tRoadVisSettings *vis);
int RoadSetVisualization(tRoadInst *road, int objId, const tRoadVisSettings *vis);
void RoadFreeVisualization(tRoadVisSettings *vis);
int RoadGetMovie(tRoadInst *road, tRoadMovieSettings *movie);
int RoadSetMovie(tRoadInst *road, const tRoadMovieSettings *movie);
int RoadGetLinkMovie(tRoadInst *road, int linkId, tRoadMovieSettings *movie);
int RoadSetLinkMovie(tRoadInst *road, int linkId, const tRoadMovieSettings *movie);
int RoadSetMovieTexture(tRoadInst *road, int which, const char *name);
int RoadGetMovieTexture(tRoadInst *road, int which, char **name);
int roadSetMovieTerrainFName(tRoadInst *road, const char *name);
void roadCpVisualization2RoadMovie(const tRoadVisRec *record, tRoadMovieSettings *movie);
void roadCpRoadMovie2Visualization(const tRoadMovieSettings *movie, tRoadVisRec *record);
