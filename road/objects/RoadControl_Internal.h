// What the files of the controllers' module share: the stop parameters of a marker, the names
// by number, the queuing of a controller's change. One thread per instance; not per cycle.
#pragma once

struct tRoadInst;
struct tRoadMarkerPriv;
struct tRoadMarkerStopParams;

// The stop marker behind an id (type 401 with its parameters), NULL for other ids.
tRoadMarkerPriv *roadCtrlStopOf(tRoadInst *road, int id);
tRoadMarkerStopParams *roadCtrlStopParams(tRoadMarkerPriv *m);
// The smallest n from 0 such that no name that taken(name) accepts is prefix%03d; n.
int roadCtrlFreeNumber(const char *prefix, bool (*taken)(tRoadInst *road, const char *name), tRoadInst *road);
// A change of a controller: its task queued, its root in the dirty list.
void roadCtrlChanged(tRoadInst *road, int ctrlId, int task);
// A controller id check under a text formatted with the id; the check's code.
int roadCtrlCheckF(tRoadInst *road, const char *fmt, int id, int type);

struct tRoadPathSampleList;
// The first crossing of two paths' sampled lines from path s `from` on the first: 0 with the
// path s on each and the point, -1 when they do not cross (or a path has no line).
int roadCtrlPathCrossing(tRoadInst *road, int pathA, int pathB, double from, double *sA, double *sB,
                         double xy[2]);
int roadCtrlSampleCrossing(const tRoadPathSampleList *a, const tRoadPathSampleList *b, double from, double *sA,
                           double *sB, double xy[2]);
