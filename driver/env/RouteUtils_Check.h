// Route checks: small questions that planners (traffic, the autonomous lane change, the traffic
// generator, the extension of dynamic paths) ask of the route list and of road paths: whether a
// route passes a junction or a link, where a lane stops being drivable, whether a lane ahead ends
// without an exit, whether two paths on one link close a circuit. They keep no state, allocate
// nothing and log nothing; any thread while the road is only read.
#pragma once

struct tRoadInst;
struct tRoadPath;

// 1 when the route's junction (link) list holds the object, 0 when not; -1 without a route list,
// for an id that is no route of the list, or a second id that is no junction (link) of Env.Road.
int RU_CheckIfRouteOnJunc(int routeObjId, int juncObjId);
int RU_CheckIfRouteOnLink(int routeObjId, int linkObjId);

// Drive sections: a path's boundaries split it into sections that alternate between drivable
// and not, the first drivable when its start flag is set; no boundaries: drivable throughout.
// 1 when the last section of Env.Road's path cannot be driven, *sStart (may be NULL) its
// beginning; else 0 with *sStart = -1 (also for an unknown path).
int RU_CheckIfPathEndNonDriveSec(int pathId, double *sStart);
// 1 when the record is present and s lies at least 1e-6 inside both ends of its reference length.
int RU_CheckIfPathPosInside(const tRoadPath *path, double s);
// The number of successors at the end of the path (0 for NULL).
int RU_GetNumSubseqPathAtEnd(const tRoadPath *path);
// 1 when the lane that goes on from the end of the path ends in a section that cannot be driven,
// beginning within range metres of that end, with no way off it before; 0 otherwise (also for an
// unknown path, range <= 0, or a lane that splits or leaves lane paths first).
int RU_CheckIfPathEndSucForRange(int pathId, double range);
// 1 when driving from path a on to path b closes a circuit on one link: a ends at the link's end
// and b starts at its start (or a and b are one path); 0 otherwise, also for connector paths,
// paths of different parents, junction paths and absent records.
int RU_CheckIfCircuit(tRoadInst *road, const tRoadPath *a, const tRoadPath *b);
