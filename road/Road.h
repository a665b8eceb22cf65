// Road library: the road instance of a test run, the conversions between its frame (frame 0
// of the simulation) and geographic coordinates, and the library's settings (data directories,
// version). So far it holds only what the conversions and the core need; the road's objects,
// its files and its global coordinate settings arrive with the road library itself.
#pragma once

// Result of a geographic conversion on a road without global coordinate settings.
enum { ROAD_ERR_NO_GCS = -60 };

// A straight route on the flat road: s runs along the line through (x0, y0) with the given
// heading (s = 0 there), t to the left of it; lanes of one width lie on both sides of the line.
struct tRoadFlatRoute {
    int ObjId;         // object id of the route
    double x0, y0;     // its point with s = 0, Fr0 [m]
    double heading;    // direction of increasing s [rad]
    int nLeft, nRight; // lanes left and right of the line (at most 30 each)
    double LaneWidth;  // [m]
    double PathOffset; // t of the route's driving path [m]
};

// One road instance.
struct tRoadInst {
    // 1 when the road carries global coordinate settings (projection, origin). Nothing sets it
    // yet: the settings and their projection come with the road library's files.
    int GCSDefined;
    // Straight routes on the flat road, owned by whoever set them up, until road files bring
    // routes of any shape; NULL with nRoutes 0: none.
    const tRoadFlatRoute *Routes;
    int nRoutes;
};

// Position in the road's frame => (latitude, longitude [rad], elevation [m]) by the road's
// global coordinate settings. 0, or ROAD_ERR_NO_GCS when the road has none (or road is NULL).
int Roadxyz2lleRad(tRoadInst *road, const double xyz[3], double lle[3]);
// (latitude, longitude [rad], elevation [m]) => position in the road's frame; results as above.
int Roadlle2xyzRad(tRoadInst *road, const double lle[3], double xyz[3]);

// ---- library settings ----

extern const char RoadLibVersion[]; // version text of the road library ("14.0")

// Hands the data-pool directories in which road files are looked up to the library: a
// NULL-terminated list, copied (NULL: none). Replaces the previous list.
void RoadSetDataDirectories(const char *const *dirs);
// The directories last set: a NULL-terminated list owned by the library, valid until the next
// RoadSetDataDirectories or RoadCleanup.
const char *const *RoadGetDataDirectories(void);
// Frees what the library holds (the directory list).
void RoadCleanup(void);
