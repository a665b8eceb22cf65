// Road library: road network from the routes of a KML file: every route becomes a link whose
// reference line runs through the route's points, with an elevation profile from their heights,
// one lane section and a default cross-section of three lanes on each side with road markings.
// The settings of the thinning and smoothing are one record for the process. One thread per road.
#pragma once

struct tRoadInst;
struct tRoadLane;

// The settings of RoadReadKML.
struct tRoadReadKMLSettings {
    double MinDist;         // minimum distance of consecutive points kept (at least 0.005) [m]
    double Tolerance;       // deviation tolerance of the polyline reduction, > 1e-9 to run [m]
    double SmoothRefLine;   // smoothing factor of the reference line's curve (0: interpolating)
    double SmoothElevation; // smoothing factor of the elevation profile (0: interpolating)
};

// The process's settings, zero at start.
extern tRoadReadKMLSettings ReadKMLSettings;
// The lanes of the default cross-section on the left (side 0) and the right (side 1).
extern tRoadLane LaneDefaultWidthL;
extern tRoadLane LaneDefaultWidthR;

// One link per route of the file: 0 when the file was read (routes that could not become links
// warned about), -1 when it could not, ROAD_ERR_ROAD for no road.
int RoadReadKML(tRoadInst *road, const char *name);
void RoadGetReadKML(tRoadReadKMLSettings *settings);
void RoadSetReadKML(const tRoadReadKMLSettings *settings);
void RoadGetReadKMLDefault(tRoadReadKMLSettings *settings);
void RoadResetReadKML(void);
