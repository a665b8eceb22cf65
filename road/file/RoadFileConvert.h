// Conversion of older road files: the chain of version steps that the road file reader runs
// after reading a file of version 7.0 to 13.0 with the version's own key layouts, so that the
// road means what the current version means; and the two measures of route s (version 11 and
// 12). Runs once per read on the reader's thread; nothing here runs per cycle.
#pragma once

struct tRoadInst;

// The steps of the chain, as bits of what a version runs (in this order).
enum {
    ROAD_CONV_70 = 0x1,       // junction reference lines joined to aligned reference points
    ROAD_CONV_80 = 0x2,       // range markers become point markers with end markers
    ROAD_CONV_90 = 0x4,       // link height profiles with explicit end values
    ROAD_CONV_DJGRAD = 0x8,   // Direct-junction gradient signs (files of library 10.0, 10.0.1)
    ROAD_CONV_110 = 0x10,     // junction-line offsets, island heights, junction entries
    ROAD_CONV_130 = 0x20,     // stop directions on junction paths, junction heights moved
    ROAD_CONV_CONPATHS = 0x40 // connector paths become junction links
};

// The version steps (ROAD_CONV_70 .. ROAD_CONV_130 without ROAD_CONV_DJGRAD) that a file of
// the version runs; a minor version other than 0 skips the step of its own major version.
unsigned roadFileConvertSteps(int major, int minor);
// Runs the chain for the road's file version and marks (the gradient correction, connector
// paths read); what ran as ROAD_CONV_* bits. Clears the marks it served.
unsigned roadFileConvert(tRoadInst *road);

// ---- the steps (each leaves the road updated and consistent) ----

void road70Compat(tRoadInst *road);
void road80Compat(tRoadInst *road);
void road90Compat(tRoadInst *road);
void roadCompatCorrectDirectJunctionGradient(tRoadInst *road);
void road110Compat(tRoadInst *road);
void road130Compat(tRoadInst *road);
// Connector paths of junctions into junction links with lanes and lane paths that keep the
// connector paths' ids; the result of the last road update.
int roadCompatConvertConPathsToJuncLinks(tRoadInst *road);
// Cuts every link at its junction entries (the part inside a junction before version 11),
// moving what stood there onto a new reference line of the junction. Reports through the road's
// messages.
void roadCompatRemoveJunctionEntries(tRoadInst *road);

// The height that an old file gave a whole junction, kept for the 13.0 step (ignored for an id
// that is no junction).
void roadCompatSetDeprecatedJunctionZ(tRoadInst *road, int juncId, double z);
// Forgets the heights kept for the road (a read that ends before its conversion).
void roadCompatDropDeprecatedJunctionZ(tRoadInst *road);

// ---- route s between the measures of versions 11 and 12 ----

// s on the route (object id) from one measure to the other; -1 for a bad id (logged), a negative
// s (logged), a route without elements or an s beyond the route.
double RoadRouteCompatConvertS11To12(tRoadInst *road, int routeId, double s);
double RoadRouteCompatConvertS12To11(tRoadInst *road, int routeId, double s);
