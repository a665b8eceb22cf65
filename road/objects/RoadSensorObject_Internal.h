// Internal records of the sensor objects shared by their modules (common head, mounts and their
// parts, signs with their type table, lights) and the functions one module calls in another.
// One thread per instance; not per cycle.
#pragma once

#include "road/core/RoadList.h"
#include "road/core/RoadObject.h"
#include "road/objects/RoadSensorObject.h"

struct tRoadInst;
struct tRoadObjEntry;
struct tRoadMountPriv;

// What every kind's internal record begins with.
struct tRoadSOHead {
    double xyz[3];      // position of the object (first: the spatial lists read x and y) [m]
    tRoadItem item;     // entry of the carrier's item list: id, resolved s0 and s1 [m]
    double sGiven[2];   // s0, s1 as given [m]
    double tGiven;      // t as given [m]
    int lonRef[2];      // references of s0 and s1 (one-point kinds: the same twice)
    int latRef;
    int objId;
    int carrierId;      // reference line, or mount of a sign or light
    int type;
    int dependsOnId;    // -1: the reference line itself (signs and lights: always)
    double st[2];       // resolved s and t on the reference line [m]
};

// One part of a mount.
enum { ROAD_MOUNTPART_SIGN = 0, ROAD_MOUNTPART_LIGHT = 1 };
struct tRoadMountPart {
    int kind;           // ROAD_MOUNTPART_*
    double height;      // on the mount (gantries: above the gantry height) [m]
    double lat;         // lateral position (gantries: from the lane position) [m]
    double fwd;         // forward offset [m]
    double yaw, pitch, roll; // relative to the mount [rad]
    double width, hgt;  // size of the part [m]
    double wRoll, wPitch, wYaw; // resulting world angles [rad]
    double local[3];    // offset in the mount frame: forward, lateral, up [m]
    tRoadSOHead *obj;   // the sign's or light's record
};

struct tRoadMountPriv {
    tRoadSOHead h;
    int kind;
    double height, width; // [m]
    double box[3];        // extents along x, y, z (depth, width, height; by the update) [m]
    double roll, pitch, yaw; // [rad]
    double heading;       // carrier direction plus yaw (by the update) [rad]
    double R[3][3];       // rotation of the mount frame (by the update)
    int side;             // gantries: -1 when turned round, else 1
    int placed;           // 1 when its s and t on the line were resolved last time
    int nParts, partCap;
    tRoadMountPart *parts;
};

// An entry of the road's sign type table.
struct tRoadTrfSignType {
    char *name;
    unsigned hash;
    int id;
    tRoadTrfSignType *next; // of the bucket's chain
};
enum { ROAD_TRFSIGN_nBuckets = 257 };

struct tRoadSuppSignPriv {
    tRoadTrfSignType *type;
    float size[2];
    char *params;
    char *variant;
    signed char flag;
    int dspRes;         // the display-list hook's answer
    float dsp[2];       // its width and height
};

struct tRoadTrfSignPriv {
    tRoadSOHead h;
    tRoadMountPriv *mount;
    int part;           // index in the mount's part list, -1 none
    tRoadTrfSignType *type;
    float size[2];
    char *params;
    char *variant;
    signed char flag;
    int dspRes;
    float dsp[2];
    tRoadSuppSignPriv *supp[2]; // NULL: absent
    int orient;         // +1 / -1
    double value;
    double dir[3];      // direction of the board (by the mount's update)
    char *text;
};

// Traffic barriers and road markings: one record for both line kinds.
struct tRoadSpline2D;
struct tRoadTrjList;
struct tRoadMaterialPriv;
struct tRoadSOLinePriv {
    tRoadSOHead h;
    double param[4];     // marking: width, height, parameters 3, 4; barrier: width, height, post distance
    double sensorValue;  // 0: not seen by the line sensors
    int kind;            // marking: line type 1 .. 12; barrier: barrier kind
    int postKind;        // barriers only
    int mode;            // LK_*
    int further[4];      // kept unchanged (a marking uses the first two)
    int colour;
    int nPoints;
    double *points;      // as given: nPoints × (s, t)
    double *stPoints;    // on the reference line: nPoints × (s, t)
    tRoadSpline2D *spline; // mode LK_Spline: through stPoints in s/t
    double *xyPoints;    // other modes: nPoints × (x, y)
    double start[3], end[3]; // start and end point (x, y, z) [m]
    double startDir[2], endDir[2]; // the line's direction there
    double tEnds[2];     // resolved t at start and end [m]
    tRoadTrjList *trj;   // track list, NULL until asked for
    tRoadMaterialPriv *mat[2]; // marking one, barrier two
};

struct tRoadTrfLightPriv {
    tRoadSOHead h;
    int ctrlId;
    int orient;
    int dspRes;
    float dsp[2];
    tRoadMountPriv *mount;
    int part;
    int kind;
    double dir[3];
};

// The head of a sensor object's record, NULL for another entry.
inline tRoadSOHead *roadSOHeadOf(const tRoadObjEntry *e)
{
    return e && roadObjTypeIsSensorObj(e->Type) ? static_cast<tRoadSOHead *>(e->Record) : nullptr;
}
// The record behind an entry of the type, NULL for another type.
tRoadMountPriv *roadMountOf(tRoadInst *road, int id);
tRoadTrfSignPriv *roadTrfSignOf(tRoadInst *road, int id);
tRoadTrfLightPriv *roadTrfLightOf(tRoadInst *road, int id);

// Common steps of the kinds.
// Fills the head from the public position fields and the carrier.
void roadSOHeadInit(tRoadSOHead *h, int type, int carrierId, int dependsOnId);
// Enters the record into the carrier's item list of its kind; 0 or -4.
int roadSOItemListAdd(tRoadInst *road, tRoadObjEntry *carrier, tRoadSOHead *h);
// Registers a new record of the head's type whose copy-in succeeded (copied): the object under
// the carrier with the wanted id, then its place in the carrier's list. Its id; on any failure
// the object goes again, release(record) frees the record and the answer is -1.
int roadSORegister(tRoadInst *road, tRoadObjEntry *carrier, tRoadSOHead *h, void *record, bool copied,
                   int wantedId, void (*release)(void *record));
void roadSOItemListRemove(tRoadInst *road, tRoadSOHead *h);
// Radians / degrees.
double roadSORad(double deg);
double roadSODeg(double rad);
// Rotation Rz(yaw)·Ry(pitch)·Rx(roll).
void roadSORotation(double yaw, double pitch, double roll, double R[3][3]);

// Mounts.
// The new mount's id, or (with *existing set) that of the valid mount it would duplicate; -1.
int roadDefMount(tRoadInst *road, tRoadObjEntry *carrier, int dependsOnId, const tRoadSOMount *rec,
                 int wantedId, bool *existing);
int roadCpMount2RoadMount(tRoadInst *road, const tRoadMountPriv *m, tRoadSOMount *rec);
int roadCpRoadMount2Mount(tRoadInst *road, tRoadMountPriv *m, const tRoadSOMount *rec);
int roadMountAddPart(tRoadInst *road, tRoadMountPriv *m, const tRoadMountPart *part);
void roadMountRemovePart(tRoadMountPriv *m, int index);
void roadResortMountParts(tRoadMountPriv *m);
// Recomputes the mount and its parts; 0, or -1 with the mount left invalid (warned when warn
// is set: the update's run, not the placement of a new part before it).
int roadUpdateMount(tRoadInst *road, tRoadMountPriv *m, int warn);
void roadDeleteMountRec(tRoadInst *road, tRoadMountPriv *m);
// Display positions: of the mount (with poleHead the point of its symbol beside the pole) and of
// a part's symbol, with their heading [rad].
void roadGetMountRotPosition(tRoadInst *road, const tRoadMountPriv *m, double xy[2], double *heading, int poleHead);
int roadGetMountPartRotPosition(tRoadInst *road, const tRoadMountPriv *m, int index, int orient, double xy[2],
                                double *heading);
// Position record of a part on its mount.
int roadMountPartPos(tRoadInst *road, const tRoadSOHead *part, const tRoadMountPriv *m, int index,
                     int orient, tRoadSensorObjPos *pos);

// Signs.
int roadDefTrfSign(tRoadInst *road, tRoadObjEntry *mount, const tRoadSOTrfSign *rec, int wantedId);
int roadCpRoadTrfSign2TrfSign(tRoadInst *road, tRoadTrfSignPriv *s, const tRoadSOTrfSign *rec);
int roadCpTrfSign2RoadTrfSign(tRoadInst *road, const tRoadTrfSignPriv *s, tRoadSOTrfSign *rec);
void roadDeleteTrfSignRec(tRoadInst *road, tRoadTrfSignPriv *s);
void roadFreeTrfSignContent(tRoadSOTrfSign *rec);
void roadDeleteTrfSignTypeTable(tRoadInst *road);
// The part size of a sign from its display-list answers (main board, then the supplementary
// signs stacked below it), when the main board's hook answered 0 or more.
void roadTrfSignPartSize(const tRoadTrfSignPriv *s, double *width, double *height);

// Barriers and markings.
tRoadSOLinePriv *roadSOLineOf(tRoadInst *road, int id); // NULL for another type
int roadDefSOLine(tRoadInst *road, tRoadObjEntry *carrier, int dependsOnId, int type, const void *rec,
                  int wantedId);
// Public record in / out; the copy in refuses with -19 before it changes anything.
int roadCpRoadTrfBarrier2TrfBarrier(tRoadInst *road, tRoadSOLinePriv *b, const tRoadSOTrfBarrier *rec);
int roadCpTrfBarrier2RoadTrfBarrier(tRoadInst *road, const tRoadSOLinePriv *b, tRoadSOTrfBarrier *rec);
int roadCpRoadRoadMarking2RoadMarking(tRoadInst *road, tRoadSOLinePriv *m, const tRoadSORoadMarking *rec);
int roadCpRoadMarking2RoadRoadMarking(tRoadInst *road, const tRoadSOLinePriv *m, tRoadSORoadMarking *rec);
// Recomputes the run (and its track list when kept); 0, or -1 with the object left invalid.
int roadUpdateSOLine(tRoadInst *road, tRoadSOLinePriv *l);
void roadDeleteSOLineRec(tRoadInst *road, tRoadSOLinePriv *l);
void roadFreeSOLineContent(int type, void *rec);
// (Re)builds the track list of a barrier or marking by its track kind; 0, -1, -4.
int roadCreateSensorObjTrajectory(tRoadInst *road, int id, double step, int withZ);
void roadReverseSOLine(tRoadInst *road, tRoadSOLinePriv *l);
// Line types whose parameters 3 and 4 are the width.
inline bool roadSOLineParamsFollowWidth(int lineType)
{
    return lineType == 3 || lineType == 6 || lineType == 9 || lineType == 10;
}
struct tRoadKind;
void roadSOLineKindFill(tRoadKind *k, int type); // the entries of kinds 603 and 604 that are theirs

// Lights.
int roadDefTrfLight(tRoadInst *road, tRoadObjEntry *mount, const tRoadSOTrfLight *rec, int wantedId);
int roadCpRoadTrfLight2TrfLight(tRoadInst *road, tRoadTrfLightPriv *l, const tRoadSOTrfLight *rec);
int roadCpTrfLight2RoadTrfLight(tRoadInst *road, const tRoadTrfLightPriv *l, tRoadSOTrfLight *rec);
void roadDeleteTrfLightRec(tRoadInst *road, tRoadTrfLightPriv *l);


// Guide posts and tree strips: the rows repeated along a run of their line.
struct tRoadGuidePostPriv {
    tRoadSOHead h;
    double spacing;     // [m]
    char *text;
};
struct tRoadTreeStripPriv {
    tRoadSOHead h;
    double spacing, width; // [m]
    double hScale, vScale, hVar, vVar;
    char *name;
    int roadsideLaneId; // the roadside lane under the strip's start (by the update), -1 none
};
// Paintings, surfaces and sign plates: flat or single objects with a material.
struct tRoadMaterialPriv;
struct tRoadPaintingPriv {
    tRoadSOHead h;
    double heading;     // offset [rad]
    double length, width; // [m]
    char *text;
    int texture;        // the painting-texture hook's answer
    tRoadMaterialPriv *material;
};
struct tRoadSurfacePriv {
    tRoadSOHead h;
    double angle;       // [rad]
    double width1, width2, length, width; // length |s1 - s0| and the larger width (by the update) [m]
    double sinA, cosA;  // of the angle used (by the update)
    double tRange[2];   // covered t (the head's item holds the covered s) [m]
    char *text;
    int follow, kind;
    tRoadMaterialPriv *material;
};
struct tRoadSignPlatePriv {
    tRoadSOHead h;
    double headingOff;  // [rad]
    double heading;     // line direction plus the offset (by the update) [rad]
    double plate[4];
    char *text;
    tRoadMaterialPriv *material;
};
// Definition (the new id or -1), copies, update and deletion of each.
int roadDefRoadPainting(tRoadInst *road, tRoadObjEntry *carrier, const tRoadSORoadPainting *rec, int wantedId);
int roadDefRoadSurface(tRoadInst *road, tRoadObjEntry *carrier, int dependsOnId, const tRoadSORoadSurface *rec,
                       int wantedId);
int roadDefSignPlate(tRoadInst *road, tRoadObjEntry *carrier, int dependsOnId, const tRoadSOSignPlate *rec,
                     int wantedId);
// Frees a flat kind's record (its text and material) after its entry and list place went.
void roadDeleteFlatRec(tRoadInst *road, tRoadSOHead *h);
int roadCpRoadRoadPainting2RoadPainting(tRoadInst *road, tRoadPaintingPriv *p, const tRoadSORoadPainting *rec);
int roadCpRoadPainting2RoadRoadPainting(tRoadInst *road, const tRoadPaintingPriv *p, tRoadSORoadPainting *rec);
int roadUpdateRoadPainting(tRoadInst *road, tRoadPaintingPriv *p);
int roadCpRoadRoadSurface2RoadSurface(tRoadInst *road, tRoadSurfacePriv *p, const tRoadSORoadSurface *rec);
int roadCpRoadSurface2RoadRoadSurface(tRoadInst *road, const tRoadSurfacePriv *p, tRoadSORoadSurface *rec);
int roadUpdateRoadSurface(tRoadInst *road, tRoadSurfacePriv *p);
int roadCpRoadSignPlate2SignPlate(tRoadInst *road, tRoadSignPlatePriv *p, const tRoadSOSignPlate *rec);
int roadCpSignPlate2RoadSignPlate(tRoadInst *road, const tRoadSignPlatePriv *p, tRoadSOSignPlate *rec);
int roadUpdateSignPlate(tRoadInst *road, tRoadSignPlatePriv *p);
// A copy of a text that is not empty (NULL for an empty one); false when memory ran out.
bool roadSOCopyText(const char *text, char **out);

// Bridges and tunnels (the type in the head tells which).
struct tRoadSpanPriv {
    tRoadSOHead h;
    double margin[2];   // [m]
    double reserved;
    double skew[2];     // [rad]
    int reservedI[3];
    double width;       // (by the update) [m]
    double sCross[4];   // start line at the left, right border; end line likewise (by the update) [m]
    tRoadMaterialPriv *material;
};
int roadDefSpan(tRoadInst *road, tRoadObjEntry *carrier, int dependsOnId, int type, const void *rec, int wantedId);
int roadCpPublic2Span(tRoadInst *road, tRoadSpanPriv *p, const void *rec);
int roadCpSpan2Public(tRoadInst *road, const tRoadSpanPriv *p, void *rec);
int roadUpdateSpan(tRoadInst *road, tRoadSpanPriv *p);
void roadDeleteSpanRec(tRoadInst *road, tRoadSpanPriv *p);

struct tRoadGeometryPriv {
    tRoadSOHead h;
    double spacing;     // [m]
    double reserved1, reserved2;
    double scale[3];
    double dz;          // [m]
    double roll, pitch, heading; // offsets [rad]
    int followSurface;
    double rawMin[3], rawMax[3]; // the asset's own box [m]
    int textureId;
    double bbMin[3], bbMax[3];   // scaled [m]
    char *fname;
    char *text;
};
tRoadGeometryPriv *roadGeometryOf(tRoadInst *road, int id);
int roadDefGeometry(tRoadInst *road, tRoadObjEntry *carrier, int dependsOnId, const tRoadSOGeometry *rec,
                    int wantedId);
int roadCpRoadGeometry2Geometry(tRoadInst *road, tRoadGeometryPriv *g, const tRoadSOGeometry *rec);
int roadCpGeometry2RoadGeometry(tRoadInst *road, const tRoadGeometryPriv *g, tRoadSOGeometry *rec);
int roadUpdateGeoObject(tRoadInst *road, tRoadGeometryPriv *g);
void roadDeleteGeometryRec(tRoadInst *road, tRoadGeometryPriv *g);
int roadGetGeometryList(tRoadInst *road, int id, int useTerrain, tRoadSensorObjListEntry **entries);
// Display positions (x, y, z each) and headings [deg] of the instances, with includeEnd one
// more at s1, in new arrays; their number, or -1 with none.
int roadGetGeometryRotPositions(tRoadInst *road, const tRoadGeometryPriv *g, int includeEnd, double **points,
                                double **headings);
tRoadGuidePostPriv *roadGuidePostOf(tRoadInst *road, int id);
tRoadTreeStripPriv *roadTreeStripOf(tRoadInst *road, int id);

// Resolves the two-ended run of an object on its line (the object's valid bit cleared and its
// dependants flagged first): start and end s/t and x/y/z of the start; 0, or -1 when the run
// cannot be placed.
int roadSOResolveRun(tRoadInst *road, tRoadSOHead *h, double start[2], double end[2]);
// The lateral position at s of an object's lateral reference plus its t on a carrier with a
// lane topology (*onLinkLine set), else its t; 0, or -1 when the reference is missing there.
int roadSOLateralAt(tRoadInst *road, const tRoadSOHead *h, double s, double *t, bool *onLinkLine);
// Adds an oriented box turned by heading about z; 0 or -4.
int roadSOAddBox(tRoadXYItemList *list, int id, int kind, const double centre[3], const double ext[3],
                 double heading);
// The same with the box's axes the columns of R.
int roadSOAddBoxR(tRoadXYItemList *list, int id, int kind, const double centre[3], const double ext[3],
                  const double R[3][3]);

int roadDefGuidePost(tRoadInst *road, tRoadObjEntry *carrier, int dependsOnId, const tRoadSOGuidePost *rec,
                     int wantedId);
int roadCpRoadGuidePost2GuidePost(tRoadInst *road, tRoadGuidePostPriv *g, const tRoadSOGuidePost *rec);
int roadCpGuidePost2RoadGuidePost(tRoadInst *road, const tRoadGuidePostPriv *g, tRoadSOGuidePost *rec);
int roadUpdateGuidePost(tRoadInst *road, tRoadGuidePostPriv *g);
void roadDeleteGuidePostRec(tRoadInst *road, tRoadGuidePostPriv *g);
int roadGetGuidePostList(tRoadInst *road, int id, int useTerrain, tRoadSensorObjListEntry **entries);

int roadDefTreeStrip(tRoadInst *road, tRoadObjEntry *carrier, int dependsOnId, const tRoadSOTreeStrip *rec,
                     int wantedId);
int roadCpRoadTreeStrip2TreeStrip(tRoadInst *road, tRoadTreeStripPriv *ts, const tRoadSOTreeStrip *rec);
int roadCpTreeStrip2RoadTreeStrip(tRoadInst *road, const tRoadTreeStripPriv *ts, tRoadSOTreeStrip *rec);
int roadUpdateTreeStrip(tRoadInst *road, tRoadTreeStripPriv *ts);
void roadDeleteTreeStripRec(tRoadInst *road, tRoadTreeStripPriv *ts);
// window < 0: every tree; else trees farther than window beyond the carriageway are left out.
int roadGetTreeList(tRoadInst *road, int id, int useTerrain, double window, tRoadSensorObjListEntry **entries);
// Frees an instance list with its texts.
void roadFreeSensorObjList(tRoadSensorObjListEntry *entries, int n);
// The next entry of an instance list of n entries and *cap slots, zeroed (the array doubles
// from 10); NULL when it cannot grow, the list then freed and *list NULL.
tRoadSensorObjListEntry *roadSOListNext(tRoadSensorObjListEntry **list, int n, int *cap);
// Shrinks a finished list to its n entries (kept as it is when that fails).
void roadSOListTrim(tRoadSensorObjListEntry **list, int n, int cap);
