// Road copy, import and export: a second road instance that duplicates a road object by object
// under the same ids (checked to be an exact copy), a whole road merged into another one as a
// new object group, and a new road made of the members of one object group. The objects move
// through the kinds' own get and add functions, so every derived record of the result is the
// road library's own. One thread holds both roads for the whole call; nothing runs per cycle.
#pragma once

struct tRoadInst;

// A new road that duplicates src (every object under its id, the road-wide settings, the
// projection and the named values) in *dst: 0; -110 without src or dst; -1 for every other
// failure (dst then NULL; the reason logged on src).
int RoadCpyRoad(tRoadInst *src, tRoadInst **dst);

// Merges src into road: ids kept where free, colliding names of marker types, traffic-light
// controllers, routes and named values renamed with "_cpy", the imported top-level objects
// gathered in a new object group (*groupId, -1 when it could not be made) and moved by the
// difference of two projections that differ only in their offsets. 1 when they did, 0 for
// every other success; -110 without road or src; -1 for mismatching driving sides or an
// incorrect import (what was imported stays).
int RoadImportRoad(tRoadInst *road, tRoadInst *src, int *groupId);

// A new road in *dst made of the members of the object group groupId of road and of what they
// need; routes running partly outside are split into parts. 0; -110 without road or dst; the id
// check's code for a group id that is no object group; -1 for every other failure.
int RoadExportRoad(tRoadInst *road, int groupId, tRoadInst **dst);
