// Road bumps (types 200 to 207): surface objects hung under the reference line of a link or
// junction that raise the driving surface or change its friction in a bounded area: beams,
// cones, friction stripes, height meshes, lateral profiles at the road edge, raised profiles
// (curbs with gutters), waves and OpenCRG patches. Owns the bump records and their kind blocks,
// the combination lists of a line, the reversal with a link and the road-edge queries. Bumps
// are built while a road is built; the evaluation reads their records per cycle.
#pragma once

#include "road/core/RoadList.h"
#include "road/geometry/RoadPolyline.h"

struct tRoadInst;
struct tRoadObjEntry;
struct tRoadRefLinePriv;
struct tRoadMaterialPriv;
struct tRoadMeshData;

// Bump kinds (their road-file texts: RoadBumpType2Str, road/core/RoadNameTable.h).
enum tRoadBumpType {
    RBT_Beam = 0, RBT_Cone = 1, RBT_Friction = 2, RBT_Mesh = 3, RBT_LatProfile = 4,
    RBT_LatProfileRSL = 5, RBT_LatProfileRSR = 6, RBT_Wave = 7, RBT_RaisedProfile = 8,
    RBT_RaisedProfileRSL = 9, RBT_RaisedProfileRSR = 10, RBT_OpenCRG = 11, RBT_Unknown = 12
};
// Type codes.
enum {
    ROAD_OT_BUMP_BEAM = 200, ROAD_OT_BUMP_CONE = 201, ROAD_OT_BUMP_FRICTION = 202,
    ROAD_OT_BUMP_MESH = 203, ROAD_OT_BUMP_LATPROFILE = 204, ROAD_OT_BUMP_WAVE = 206
};
// Bits of tRoadBumpObj::flags.
enum { ROAD_BUMP_BY_T = 0x2, ROAD_BUMP_ROADSIDE = 0x4, ROAD_BUMP_HRV = 0x8 };
enum { ROAD_RL_ITEMS_BUMPS = 0 };
// Codes of the bump operations beside the road's own.
enum { ROAD_ERR_BUMP_PARAMS = -17, ROAD_ERR_BUMP_PARENT = -19 }; // the reference line's item list of bumps
// Slots of a raised profile's support-point profiles.
enum { ROAD_RAISEDP_WIDTH = 0, ROAD_RAISEDP_INNERZ = 1, ROAD_RAISEDP_OUTERZ = 2 };

// ---- public records (copies; angles in degrees) ----

struct tRoadBumpBeam {
    double s, t;
    int lonRef, latRef;
    double angle;   // long axis against the line [deg]
    double height;  // plateau [m]
    double width;   // across the long axis, centred on the anchor [m]
    double rampUp, plateau, rampDown; // along the long axis from the anchor [m]
    double friction; // in effect when > 0
    char *options;
    int xyShape;    // 0: laid out in s/t and bent with the road; else a rigid x/y figure
};
struct tRoadBumpCone {
    double s, t;
    int lonRef, latRef;
    double angle, height;
    double rxA, rxB; // along the main axis: the larger is the base, the smaller the top radius [m]
    double ryA, ryB; // across it
    double friction;
    char *options;
    int xyShape;
};
struct tRoadBumpFriction {
    double s0, s1, t;
    int lonRef0, lonRef1, latRef;
    double angle;    // of the stripe against the line [deg]
    double friction;
    double width;    // to the left of the stripe's direction [m]
    char *options;
    int xyShape;
};
struct tRoadBumpMesh {
    double s, t;
    int lonRef, latRef;
    double angle;
    int nu, nv;
    double *du;      // nu + 1 steps along u [m]
    double *dv;      // nv + 1 steps along v [m]
    double **z;      // nu rows of nv heights [m]
    double zScale;   // |zScale| <= 1e-9 counts as 1
    double uScale, vScale; // <= 1e-9 counts as 1
    int interpolation; // 1 bilinear, 2 and 3 constant per cell, else bicubic
    double friction;
    char *options;
    int xyShape;
};
struct tRoadBumpLatProfile {
    double s0, s1, t;
    int lonRef0, lonRef1, latRef; // latRef +1 / -1: the left / right road side
    int side;          // 0 left, 1 right (output only)
    int interpolation; // 0 cubic spline, 1 linear, 2 steps
    int n;             // intervals
    double *z;         // height at the end of each interval [m]
    double *dt;        // width of each interval (>= 0) [m]
    double startLength, endLength; // fade in at s0, out at s1 [m]
    int startType, endType;        // 0 smooth, 1 linear, 2 none
    double latExtra;   // stored as given
    char *options;
};
struct tRoadBumpRaisedProfile {
    double s0, s1, t;
    int lonRef0, lonRef1, latRef;
    int side;          // side of the raised area when not bound to a road side
    int innerArea;     // closed outlines: the enclosed area has its own surface
    double zOffset;    // of the inner area [m]
    int gutterKind, curbKind;
    double gutterWidth, curbWidth; // >= 0 [m]
    char *options;
    int nPoints, mode; // mode 0 along the line, 1 open outline, 2 closed outline
    double *points;    // nPoints pairs (ds, dt) [m]
};
struct tRoadBumpWave {
    double s0, s1, t;
    int lonRef0, lonRef1, latRef;
    double angle;      // direction of travel of the wave [deg]
    double amplitude;  // crest height [m]
    double width;      // full lateral extent [m]
    double wavelength; // [m]
    double friction;
    double fadeStart, fadeEnd;  // along the road [m]
    double fadeRight, fadeLeft; // at the right and left edges [m]
    char *options;
};
struct tRoadBumpOpenCRG {
    char *fileName;
    double s, t;
    int lonRef, latRef;
    int interpMode;    // 0 .. 3
    int dataMode;      // 0 replaces the road height, 3 adds to it
    int crgOption;     // stored as given
    double angle;      // of the patch against the line [deg]
    double areaWidth, areaLength; // rectangle limiting the patch [m]
    double auxValue;   // stored as given
    double zScale, zOffset;
    double originU, originV; // patch origin from the anchor along and across its heading [m]
};
union tRoadBump {
    tRoadBumpBeam Beam;                   // 200
    tRoadBumpCone Cone;                   // 201
    tRoadBumpFriction Friction;           // 202
    tRoadBumpMesh Mesh;                   // 203
    tRoadBumpLatProfile LatProfile;       // 204
    tRoadBumpRaisedProfile RaisedProfile; // 205
    tRoadBumpWave Wave;                   // 206
    tRoadBumpOpenCRG OpenCRG;             // 207
};

// ---- kind blocks (what the update derives; lengths in m, angles in rad) ----

struct tRoadBumpBeamK {
    double angle, c, sn, height, halfWidth;
    double upEnd, plateauEnd, length; // cumulative along the long axis
    double upSlope, downSlope;
    double friction;
    int xyShape;
};
struct tRoadBumpConeK {
    double angle, c, sn, height;
    double a0, a1, b0, b1; // base and top radius along, base and top radius across
    double friction;
    int xyShape;
};
struct tRoadBumpFrictionK {
    double angle, c, sn, friction, length, width;
    int xyShape;
};
struct tRoadBumpMeshK {
    double angle, c, sn, friction, zScale;
    double uScale, vScale; // reciprocals of the record's factors
    int interpolation, xyShape;
    tRoadMeshData *mesh;   // NULL: no grid
};
struct tRoadBumpLatPK {
    int side, interpolation, n; // n points (intervals + 1)
    double *t, *z;              // point positions and heights
    double *coef;               // n - 1 cubic pieces (a, b, c, d) about each point
    double startLength, endLength;
    int startType, endType;
    double startPoly[4], endPoly[4]; // fade factors over the fade lengths
    double latExtra;
};
struct tRoadBumpRaisedPK {
    int side, innerArea;
    double zOffset;
    int gutterKind, curbKind;
    double gutterWidth, curbWidth;
    double gutterEndZ;      // height at the gutter's outer end (the curb's foot)
    int nPoints, mode;
    double *points;         // nPoints pairs as given
    int profId[3];          // support-point profiles Width, InnerHeight, OuterHeight; -1 none
    double length;          // over which the profiles run
    double totalWidth;      // gutter + curb + the largest Width
    double maxHeight;
    tRoadMaterialPriv *material[4];
    // Free profiles (traffic islands and other outlines of their own), from the update:
    tRoadPolygonalRefLine outline; // the profile's edge; the raised side lies left of it for side 0
    double clearance;       // the smallest distance along two nodes' bisectors to where they meet
    tRoadPolyline inner;    // the raised area's far edge, one point per outline node (x, y, z)
    double innerSigned;     // signed area of the inner polygon
    double centroid[2];     // its centroid, NaN when empty
    tRoadBBoxItem boxItem;  // entry of the road's island box list (points at box)
    double box[6];          // x, y, z minimum and maximum of the outline and its raised side
};
struct tRoadBumpWaveK {
    double angle, c, sn;
    double amplitude;       // half the wave height
    double height, halfWidth, wavelength, friction, length;
    double fadeStart, fadeEnd, fadeRight, fadeLeft;
    double kx, ky;          // wave numbers along s and t
    double kStart, kEnd, kRight, kLeft; // pi / fade length, 0 without fade
};
struct tRoadBumpCRGK {
    char *fileName;
    void *file;             // the OpenCRG surfaces' file handle, NULL none
    int interpMode, dataMode, crgOption;
    double angle, areaWidth, areaLength, auxValue, zScale, zOffset, originU, originV;
    double origin[2];       // patch origin x/y (update): where the file's first record lies
    double originST[2];     // the origin on the carrying line (update)
    double relAngle;        // patch heading against the line at the origin [rad]
    double heading;         // patch heading in x/y [rad]
    double area[8];         // the rectangle's corners in x/y, centred on the anchor
    int carrierId;          // link that carries it, -1 none
    void *eval;             // the OpenCRG surfaces' evaluation record, NULL none
    // Set apart from the public record (roadSetBumpOpenCRGSurface); 0 at the add and kept by
    // a set and a reversal:
    int addOnCRG;           // where a surface of the link answers: the patch adds to it (else the surface gives way)
    double friction;        // of the patch's surface where it answers, in effect above 1e-9
};

// ---- internal record ----

// Owned by the bump's object-table entry. Its head is the item of the line's bump list:
// item.ObjId is the bump's id, item.s and item.sEnd the s range it covers (update).
struct tRoadBumpObj {
    tRoadItem item;
    double pos[3];          // anchor x, y, z (update)
    double s0, s1, t;       // placement as given (point kinds: s in both)
    int lonRef0, lonRef1, latRef;
    int refLineObjId, dependsOnObjId;
    double sRef, tRef;      // anchor on the line (update)
    double tStart, tEnd;    // t range covered (update)
    double dir[2];          // unit direction of the line at the anchor (update)
    int kind;               // tRoadBumpType
    int type;               // type code 200 .. 207
    unsigned flags;         // ROAD_BUMP_*
    char *hrvName;          // named value of the high-resolution visualisation, owned
    char *options;          // owned
    tRoadMaterialPriv *material; // slot 0 (raised profiles: their own four)
    union {
        tRoadBumpBeamK beam;
        tRoadBumpConeK cone;
        tRoadBumpFrictionK fric;
        tRoadBumpMeshK mesh;
        tRoadBumpLatPK latp;
        tRoadBumpRaisedPK raisedp;
        tRoadBumpWaveK wave;
        tRoadBumpCRGK crg;
    } k;
};

// One interval of a line's combination list: the bumps that act between s0 and s1.
enum { ROAD_BUMPCOMB_BEGINS = 1, ROAD_BUMPCOMB_ENDS = 2 };
struct tRoadBumpCombEntry {
    int flags;              // ROAD_BUMPCOMB_*
    tRoadBumpObj *bump;
};
struct tRoadBumpComb {
    double s0, s1;
    int n, cap;
    int kindMask;           // bit k: a bump of kind k is in the interval
    tRoadBumpCombEntry *entries;
};

// What the bumps need of the OpenCRG surfaces. A bump of type 207 keeps its grid through these;
// the bumps' registration fills the file entries with the OpenCRG file reader's, the OpenCRG
// surfaces' registration the placement (the height is the evaluation's, from k.crg.eval). Every
// entry says what a missing one answers.
struct tRoadBumpOpenCRGServices {
    // Reads (or shares) an OpenCRG file: 0 with *file, or -1. Missing: -1.
    int (*FileOpen)(tRoadInst *road, const char *fileName, void **file);
    void (*FileRelease)(tRoadInst *road, void *file); // missing: nothing
    // Places the patch after the bump's update placed its origin (k.crg.origin, heading): fills
    // the evaluation record; 0 or -1. Missing: -1 (the bump stays invalid).
    int (*Update)(tRoadInst *road, tRoadBumpObj *bump);
    // Writes the s range the update gave the patch (item.s, item.sEnd) into its evaluation
    // record. Missing: nothing.
    void (*SetRange)(tRoadBumpObj *bump);
    void (*EvalRelease)(tRoadBumpObj *bump); // frees k.crg.eval; missing: free()
};
extern tRoadBumpOpenCRGServices RoadBump_OpenCRG;

// ---- kinds ----

// Registers the kinds 200 .. 207, the raised profiles as carriers of support-point profiles and
// the hooks of the lines and links for reversing them and their combinations.
void roadBumpRegisterKinds(void);
tRoadBumpObj *roadBumpOf(const tRoadObjEntry *e); // NULL for other entries

// ---- free raised profiles (traffic islands) ----

// Builds the outline of a free raised profile from its line (mode 0, between st0 and st1) or
// its points, with its clearance, s/t ranges and length; 0, or -1 with its message.
int roadRaisedProfileUpdateOutline(tRoadInst *road, tRoadBumpObj *b, tRoadObjEntry *e, const double st0[2],
                                   const double st1[2]);
// After the support-point profiles are up to date: the total width the outline allows, the
// inner polygon and its area, and the box; 0, or -1 with its message.
int roadRaisedProfileUpdateInner(tRoadInst *road, tRoadBumpObj *b);
void roadRaisedProfileFreeOutline(tRoadBumpObj *b);
// A point (s, t) of a junction's line placed on one of the junction's links: x/y on the line and
// the road height of the first arm's link whose carriageway holds it strictly inside its outer
// borders; 0, or -1 for another line or a point on no link.
int roadRaisedProfileCheckLinks(tRoadInst *road, const tRoadRefLinePriv *line, const double st[2], double xyz[3]);
// Height of the inner area at x/y and its gradient (optional); -1 without an inner area.
int roadRaisedProfileInnerAreaXY2Z(tRoadInst *road, const tRoadBumpObj *b, const double xy[2], double *z,
                                   double gradient[2]);
// The road's box list of valid free raised profiles (builder finish), its clearing (a profile
// deleted or changed), and the bump behind an item of it.
int roadBuildIslandBoxes(tRoadInst *road);
void roadClearIslandBoxes(tRoadInst *road);
tRoadBumpObj *roadBumpOfIslandItem(const tRoadBBoxItem *item);

// ---- add, get, set, delete, update ----

int RoadAddBump(tRoadInst *road, int parentId, int type, const tRoadBump *rec);
// The new bump's object id, or -1 (logged, nothing left behind).
int roadAddBump(tRoadInst *road, int parentId, int type, const tRoadBump *rec, int wantedId);
// 0; -7 invalid id; -1 unknown type; -17 a lateral profile without points.
int RoadGetBump(tRoadInst *road, int id, tRoadBump *rec);
int RoadSetBump(tRoadInst *road, int id, const tRoadBump *rec);
int RoadDeleteBump(tRoadInst *road, int id);
int roadDeleteBump(tRoadInst *road, tRoadObjEntry *e); // 0, -1 when nothing was deleted
void roadDeleteBumpList(tRoadInst *road, tRoadItemList *list);
int RoadSetBumpHRV(tRoadInst *road, int id, int on); // OpenCRG bumps; 0 or -7
int RoadGetBumpHRV(tRoadInst *road, int id);         // 1, 0, or -7
// An OpenCRG bump's add-on flag and friction (no public record field carries them): 0, -7 for
// another id, -17 for a friction that is negative or not finite (logged, nothing changed).
int roadSetBumpOpenCRGSurface(tRoadInst *road, int id, int addOnCRG, double friction);
int roadGetBumpOpenCRGSurface(tRoadInst *road, int id, int *addOnCRG, double *friction);
int RoadBumpGetSupportPoint1DProfile(tRoadInst *road, int id, int slot); // object id or -1
double RoadGetBumpLength(tRoadInst *road, int id);   // raised profiles; -1
int roadUpdateBump(tRoadInst *road, tRoadBumpObj *b); // 0, -1 for a failed raised profile

// ---- combinations, reversal, road edges ----

// The combination list of a line over its valid bumps whose kind bit is in kindMask (free
// raised profiles never): the array and *n, or NULL with *n 0.
tRoadBumpComb *roadCreateBumpComb(tRoadInst *road, int refLineId, int kindMask, int *n);
void roadDeleteBumpComb(tRoadBumpComb *comb, int n);
// A junction's lines with bumps, each with its combination list: one block (freed with free()),
// *n lines, NULL with *n 0 when none has valid bumps or memory ran out.
struct tRoadJuncBumpLine {
    int n;                         // intervals
    int refLineId;
    const tRoadRefLinePriv *line;
    tRoadBumpComb *comb;           // inside the block
};
tRoadJuncBumpLine *roadCreateJuncBumpLines(tRoadInst *road, int juncId, int *n);
// The interval of a list that holds s (the last one's end belongs to no interval, one interval
// holds every s); its index or -1.
int roadBumpCombFind(const tRoadBumpComb *comb, int n, double s);
void roadReverseBumpDef(tRoadInst *road, tRoadRefLinePriv *line); // and queues them
int roadEvalLatPBoundary(const tRoadRefLinePriv *line, double s, int side, double *width,
                         double *height);
int roadEvalRaisedPBoundary(tRoadInst *road, const tRoadRefLinePriv *line, double s, int side,
                            double *width, double *height);
// The s where the road-side profiles of a side (0 left, 1 right; else free raised profiles along
// the line and free lateral profiles) begin and end, ascending and merged within 1e-9, in a new
// array (*positions, the caller frees it): their number; 1 when fewer than two were found, 0
// when no profile was selected.
int roadGetSPositionsOfRaisedPLatP(tRoadInst *road, tRoadObjEntry *refLine, int side, double **positions);

// ---- raised-profile cross-sections ----

int roadRaisedProfileGetGutterTRanges(int kind, double w, double out[4]); // break points
int roadRaisedProfileGetCurbTRanges(int kind, double w, double out[4]);
double roadRaisedProfileGutterCalcZ(double u, double w, int kind, double *slope);
double roadRaisedProfileCurbCalcZ(double u, double w, int kind, double zFoot, double zTop,
                                  double *slope);
// Width (clamped at 0) at s along the profile and its slope (may be NULL): the interval index,
// or -1 outside or without profile. Heights: InnerHeight (outer 0) or OuterHeight.
int roadRaisedProfileGetWidth(tRoadInst *road, const tRoadBumpObj *b, double s, double *w,
                              double *dw);
int roadRaisedProfileGetHeight(tRoadInst *road, const tRoadBumpObj *b, double s, int outer,
                               double *h, double *dh);
// Cross-section height at s along the profile and u from its inner edge, with its slopes
// along s and across (may be NULL); 0 or -1.
int roadRaisedProfileCalcZ(tRoadInst *road, const tRoadBumpObj *b, const double su[2], double *z,
                           int clampToWidth, double *dzds, double *dzdu);
// The cross-section at s along the profile and L from its inner edge as the evaluation takes it:
// a Coons patch over the cell where none of the three profiles changes its piece, between the
// zone's (gutter, curb, top) break points, with its slopes along s and across L (may be NULL).
// 0; -1 for s outside the profiles; the break-point count minus one when no interval of the
// zone's shape holds L. Per cycle.
int roadRaisedProfilePatchZ(tRoadInst *road, const tRoadBumpObj *b, double s, double L, double *z,
                            double *dzds, double *dzdL);
// A lateral profile's height at lateral distance d (along its direction of growth) and ds from
// its start, with the slopes along s and across; per cycle.
double roadLatProfileCalcZ(const tRoadBumpObj *b, double ds, double d, double *dzds, double *dzdd);
