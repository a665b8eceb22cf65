// Road library: segments, the pieces a reference line is drawn from (straight lines, circular
// arcs, clothoids, point lists, digitised files, connections), each owning one 2D
// support-point curve whose points its kind places: the records, adding, setting, cutting,
// converting and deleting them, the common part of their curve update and the public API.
// One thread per instance; nothing here runs per cycle.
#pragma once

#include "road/core/RoadNameTable.h" // RoadSegType2Str: a kind's name

struct tRoadInst;
struct tRoadRefLinePriv;
struct tRoadSupportPoint2DCurvePriv;
struct tRoadSpline2D;

// Segment kinds.
enum {
    RST_Straight = 0,   // straight line of a given length
    RST_TurnLeft = 1,   // circular arc turning counter-clockwise
    RST_TurnRight = 2,  // circular arc turning clockwise
    RST_ClothLeft = 3,  // clothoid turning left
    RST_ClothRight = 4, // clothoid turning right
    RST_Polynom = 5,    // known name, refused everywhere
    RST_PointList = 6,  // curve through given points
    RST_File = 7,       // points of a digitised route file (link lines only)
    RST_Connect = 8,    // joins the chain to the line's end node
    RST_nKinds = 9
};

// Segment flag bits.
enum {
    ROAD_SEG_CONVERTED = 0x2,        // cleared when a segment is turned into a point list
    ROAD_SEG_INACTIVE = 0x80000000u  // not yet computed, or of zero length
};

// The descriptor of a File segment's external file (owned by the segment).
struct tRoadSegmentFileDesc {
    void *extFile;    // record of the loaded digitised file, NULL for OpenCRG files
    int extFileIdx;   // its index in the road's table of external files
    void *crg;        // the OpenCRG object made for an OpenCRG file, else NULL
    int crgObjId;     // its object id, -1 none
    char *fileName;   // own copy of the file name
    int useElevation; // non-zero: the link's elevation profile takes the file's heights
    int useSlope;     // likewise for slopes
    int useCamber;    // likewise for cambers
    int reverse;      // non-zero: the file is read from its last point to its first
    int fileType;     // type code of the digitised file (1, 3: geographic coordinates)
    int dataFlags;    // 4: the file carries heights, 8: slopes, 16: cambers
};

// The public record of a segment (fields the kind does not use are 0).
struct tRoadSegment {
    int kind;         // RST_*
    double p[8];      // kind parameters p0 .. p7
    char *fileName;   // File: the external file (the getter hands out a copy the caller frees)
    int crgObjId;     // File: OpenCRG object of the file, -1 none
    int useElevation; // File: switches of the link profiles
    int useSlope;
    int useCamber;
    int reverse;      // File: read from the last point to the first
    int fileType;     // File: type code of the digitised file (reported only)
    int dataFlags;    // File: what the file carries (reported only)
};

// The internal record of a segment.
struct tRoadSegmentPriv {
    int id;                             // object id (type 51)
    int slot;                           // index in its line's slot array
    unsigned flags;                     // ROAD_SEG_*
    int kind;                           // RST_*
    double params[8];                   // kind parameters p0 .. p7 (unused ones 0)
    tRoadSegmentFileDesc *fileParams;   // File segments: the file descriptor, else NULL
    double startPos[2];                 // x, y where the segment starts (curve update) [m]
    double sStart;                      // s of the segment start on its line [m]
    double length;                      // arc length (0 until computed) [m]
    double startDir[2];                 // unit direction at the segment start
    double endDir[2];                   // direction at the segment end (last curve point)
    tRoadSupportPoint2DCurvePriv *curve; // its 2D support-point curve (type 11)
    tRoadSegmentPriv *prev, *next;      // neighbours in the line's chain
    tRoadRefLinePriv *line;             // the line that holds the segment
    int idx;                            // its place in the line's segment index, -1 none
};

inline bool roadSegmentIsActive(const tRoadSegmentPriv *seg)
{
    return seg && !(seg->flags & ROAD_SEG_INACTIVE);
}

// ---- segments (internal) ----

// Adds a segment to a reference line before the segment beforeId (-1: at the end), its curve
// under curveId and itself under segId (-1: any); the new id, or -1 (logged).
int roadAddSegment(tRoadInst *road, int lineId, tRoadSegment *rec, int beforeId, int curveId,
                   int segId);
// 0, or the id check's code.
int roadDeleteSegment(tRoadInst *road, int segId);
// The common curve update of one segment in chain order (first point, kind, curve); 0 or -1.
int roadSegmentUpdateCurve(tRoadInst *road, tRoadRefLinePriv *line, tRoadSegmentPriv *seg);
// End position and direction that the segment reaches from pos/dir (in/out); 0, or -1 for a
// kind without the rule (pos and dir unchanged).
int roadSegmentStart2End(tRoadInst *road, const tRoadSegmentPriv *seg, double pos[2],
                         double dir[2]);
// Shortens the segment by d at its front or its end; 0, the kind's result, or -1.
int roadSegmentCutAtFront(tRoadInst *road, tRoadSegmentPriv *seg, double d);
int roadSegmentCutAtEnd(tRoadInst *road, tRoadSegmentPriv *seg, double d);
// Copies a segment (with a point list's points) onto another line; the new id or -1.
int roadSegmentCpy(tRoadInst *road, const tRoadSegmentPriv *seg, int dstLineId);
// 1 for a Connect segment that closes the line onto its end node.
int roadSegmentIsTerminatator(const tRoadSegmentPriv *seg);
// Turns the segment into an absolute point list with the points it has; 0.
int roadSegmentConvertSegment2PointList(tRoadInst *road, tRoadSegmentPriv *seg);
// Brings the segment's curve to n points (default points added at the end, points deleted
// from the end); 0, or the failing add's result.
int segmentAdjustSupportPoint2DCurve(tRoadInst *road, tRoadSegmentPriv *seg, int n);
// Adds a non-terminating Connect segment at the end of a line; 0 or -1.
int roadRefLineAddConnectSeg(tRoadInst *road, int lineId);
// Whether the road (group -1) or an object group holds File segments: test 0 any, 1 placed
// through the geographic coordinate system, 2 with absolute coordinates.
int roadSegmentRoadContainsFile(tRoadInst *road, int test);
int objGroupContainsFile(tRoadInst *road, int groupId, int test);
// Releases a File segment's descriptor (and recomputes the line's File flag).
void deleteFileParams(tRoadInst *road, tRoadRefLinePriv *line, tRoadSegmentPriv *seg);
// The message prefix of the operations on a segment kind.
void roadSegmentAddPrefix(char *buf, int size, int kind, int lineId);

// ---- public API ----

// objId: a reference line, a link or a custom path (its line). The new id or -1.
int RoadAddSegment(tRoadInst *road, int objId, tRoadSegment *rec, int beforeId);
// 0; -14 for Polynom or an unknown kind; the id check's code.
int RoadGetSegment(tRoadInst *road, int id, tRoadSegment *rec);
int RoadSetSegment(tRoadInst *road, int id, tRoadSegment *rec);
void RoadDeleteSegment(tRoadInst *road, int id);
// Releases what a record from RoadGetSegment owns (its file name).
void RoadFreeSegmentContent(tRoadSegment *rec);
// Number of segments of a link or reference line, their ids in chain order in a new array the
// caller frees; -1, -7.
int RoadGetSegmentObjIds(tRoadInst *road, int id, int **ids);
double RoadGetSegmentLength(tRoadInst *road, int id);
double RoadGetSegmentSOnRef(tRoadInst *road, int id);
int RoadGetPreviousSegment(tRoadInst *road, int id);
int RoadGetSuccessiveSegment(tRoadInst *road, int id);
int RoadSegmentGetSupportPoint2DCurve(tRoadInst *road, int id);
// A new 2D spline (the caller deletes it) with one node per curve point; the number of
// points, -7, or -1.
int RoadSegment2Spline2D(tRoadInst *road, int id, tRoadSpline2D **spline);
int RoadConvertFileSegment(tRoadInst *road, int id);
int RoadConvertAllSegFile2SegPointList(tRoadInst *road);
int RoadSegmentObjGroupContainsFile(tRoadInst *road, int groupId, int test);
// The OpenCRG surfaces of a link that lie exactly like a File segment's own; their number
// (ids appended to *ids, which the caller frees), or -1.
int RoadSegmentFileGetCRGSurfaceObjIds(tRoadInst *road, int id, int **ids);
