// Road library: the road instance of a test run and the conversions between its frame (frame 0
// of the simulation) and geographic coordinates. So far it holds only what the conversions
// need; the road's objects, its files and its global coordinate settings arrive with the road
// library itself.
#pragma once

// Result of a geographic conversion on a road without global coordinate settings.
enum { ROAD_ERR_NO_GCS = -60 };

// One road instance.
struct tRoadInst {
    // 1 when the road carries global coordinate settings (projection, origin). Nothing sets it
    // yet: the settings and their projection come with the road library's files.
    int GCSDefined;
};

// Position in the road's frame => (latitude, longitude [rad], elevation [m]) by the road's
// global coordinate settings. 0, or ROAD_ERR_NO_GCS when the road has none (or road is NULL).
int Roadxyz2lleRad(tRoadInst *road, const double xyz[3], double lle[3]);
// (latitude, longitude [rad], elevation [m]) => position in the road's frame; results as above.
int Roadlle2xyzRad(tRoadInst *road, const double lle[3], double xyz[3]);
