// Road editing across a cut: splitting a link or a global reference line at s into two, joining
// two links, two global lines, a link with a junction arm or two junctions through a new link,
// and what lies along a stretch (profiles, lanes, paths, roadside objects, markers, bumps)
// carried from the one object to the other. Everything is copied through the objects'
// named-value form, so that copies are made and registered like user-added objects. Runs on one
// road instance while it is edited; never per cycle.
#pragma once

struct tRoadInst;
struct tRoadLinkRec;
struct tRoadRefLinePriv;

// Modes of the copy functions: the source's part beyond a cut goes to a new target (split),
// or the whole source is appended behind the target's end (merge).
enum { ROAD_CPY_SPLIT = 1, ROAD_CPY_MERGE = 2 };

// ---- splitting ----

// Splits a link at s (strictly inside it): the link keeps the part before s, a new link takes
// the rest; with moveEnd the arm at the old end node moves to the new link's end. The new
// link's id, or -1 (the reason logged with code -12).
int roadSplitLink(tRoadInst *road, int linkId, double s, int moveEnd);
// The same with the end connection moving: 0; -7 invalid id; -6 while the road is being read or
// finished; -12 when the split failed.
int RoadSplitLink(tRoadInst *road, int linkId, double s);
// Splits a reference line at s: a link's line splits its link, a global line gets a new global
// line beyond s; junction and path lines cannot be split. 0; -7; -6 (as above); -12 (link
// lines); -1.
int RoadSplitRefLine(tRoadInst *road, int lineId, double s);

// The copy of a stretch from src onto dst. Split: x the source's length, a 0, b the cut;
// merge: x the target's length before its connect segment, a the source's length, b where the
// source begins on the target. startPoint: the start of the stretch copied. 0 or -1.
int cpyLink(tRoadInst *road, tRoadLinkRec *src, tRoadLinkRec *dst, double x, double a,
            const double startPoint[3], double b, int mode, int moveEnd);
int cpyGlobalRefline(tRoadInst *road, tRoadRefLinePriv *src, tRoadRefLinePriv *dst, double x,
                     double a, double b, int mode);

// The routes after a stretch was copied (copy ids set): a piece on a path that has a copy runs
// on the copy, but a piece on a lane path that lies before the cut s (reference s of the
// path's line) stays, and one that crosses it runs on both, the original before the cut and the
// copy beyond it. Merging, every piece with a copy moves (cut at minus infinity).
void roadDrvPathsFollowCopies(tRoadInst *road, double cut);

// ---- what lies along the stretch ----

// The lateral offset of a link or lane section (both of one type) copied and cut at b; 0, or
// the failure of creating the target's offset.
int cpyAndCutLateralOffset(tRoadInst *road, int srcId, int dstId, double x, double a, double b,
                           int mode);
// A z profile (0 elevation, 1 slope, 2 camber) of a link copied and cut at b; 0.
int cpyAndCutZProfile(tRoadInst *road, int index, tRoadLinkRec *src, tRoadLinkRec *dst, double x,
                      double a, double b, int mode);
// A raised profile's 1D support-point profile cut at b (measured on the bump), a the bump's
// length beyond the cut.
void cpyAndCutSupportPoint1DProfile(tRoadInst *road, int srcId, int dstId, double a, double b);
// The roadside objects, markers and bumps of the source line onto the target line.
void cpySensorObjects(tRoadInst *road, tRoadRefLinePriv *src, tRoadRefLinePriv *dst, double b,
                      int mode);
void cpyMarkers(tRoadInst *road, tRoadRefLinePriv *src, tRoadRefLinePriv *dst, double b, int mode);
void cpyBumps(tRoadInst *road, tRoadRefLinePriv *src, tRoadRefLinePriv *dst, double b, int mode);
// The elevation profile (node profile) of a global line copied and cut at b. 0 or -1.
int roadSplitCutNodeProfile(tRoadInst *road, int srcId, int dstId, double x, double a, double b,
                            int mode);
// The material slots 0 .. nSlots-1 of an object onto its copy (empty slots left alone).
void roadSplitCopyMaterials(tRoadInst *road, int fromId, int toId, int nSlots);
// Deletes the line's roadside objects, markers and bumps at or beyond b.
void cutSOMBs(tRoadInst *road, tRoadRefLinePriv *line, double b);
// The target's items measured from its end, after the source (and a connect segment of length
// diff) was appended behind it.
void adaptSOMBs(tRoadInst *road, tRoadRefLinePriv *src, tRoadRefLinePriv *dst, double diff);

// ---- joining ----

// Joins two objects at their ends: a link node with a junction arm, two links (merged into
// the first; the same link twice: closed into a loop through a new Direct junction), two
// junctions (a new link between two arms), two global reference lines (merged). Nodes are 0
// start, 1 end; arms are slot indices. 0 (the link's id for a loop); -7; -100; -1.
int RoadConnect(tRoadInst *road, int idA, int nodeA, int idB, int nodeB);
// Appends a path or a whole route behind a route's end (through the link network when bridge
// is set and the two do not meet). 0; -1; -4.
int RoadConnectRoute(tRoadInst *road, int routeId, int otherId, int bridge);
// Fastens a link node (-1: the main link of a Virtual junction) to the junction's arm index.
int connectLinkWithJunc(tRoadInst *road, int linkId, int node, int juncId, int armIndex);
// Appends a point-list segment to the line, ending at xy with the direction dir; its id or -1.
int addConnectSegment(tRoadInst *road, int lineId, const double xy[2], const double dir[2]);
// Whether a connect segment is needed from p0 with the unit direction dir to p1: 0 no, 1 yes,
// -1 not possible; the distance and the cosine of the angle to the gap (both may be NULL).
int roadNeedConSeg(const double p0[2], const double p1[2], const double dir[2], double *dist,
                   double *cosine);
