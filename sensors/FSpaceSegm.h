// Segmented field of view: a sensor's aperture divided into columns and rows of segments, with
// the quick rejection of spheres and object faces outside it and the search that gives every
// segment a face covers the face's point nearest to the sensor inside that segment. One model is
// owned by every free-space, object and traffic-sign sensor instance.
#pragma once

struct tEnvelopeArea;

// Edge crossings one segment can collect from one face: each of the face's four edges crosses
// each of the segment's two vertical and two horizontal boundaries at most once.
enum { FSpaceSegm_MaxCrossings = 16 };

// A boundary plane through the sensor position: its unit normal.
struct tFSpaceSegmPlane {
    double n_s[3]; // sensor axes
    double n_0[3]; // Fr0
};

// A corner of the grid: the direction of a segment corner and its hit on the current face.
struct tFSpaceSegmCrn {
    double Dir_s[3]; // unit direction, sensor axes
    double Dir_0[3]; // unit direction, Fr0
    double t;        // hit distance along Dir_0 [m]
    int Hit;         // 1 when the direction meets the current face at t
    int Visited;     // 1 once the hit was computed for the current face
};

// Working record of one segment.
struct tFSpaceSegmWork {
    int ObjId;                               // object of the best face, -1 none
    int nPnts;                               // edge crossings collected for the current face
    double Pnts[FSpaceSegm_MaxCrossings][3]; // the crossings, Fr0 [m]
    tFSpaceSegmCrn *Crn[4];                  // lower left, lower right, upper right, upper left
    double dsq;                              // best squared distance to the sensor [m^2]
    double Pnt[3];                           // best point, Fr0 [m]
    double alpha, theta;                     // centre azimuth and elevation [rad]
    double Dir[3];                           // centre direction, sensor axes
};

// The segment model. Rows run from the upper edge (row 0) down, columns from the left edge
// (column 0) to the right; segment index = row * nHor + column.
struct tFSpaceSegmSens {
    int nHor, nVer, nSegm;        // columns, rows, segments
    int nCrnHor, nCrnVer, nCrn;   // corner grid: nHor + 1 columns, nVer + 1 rows
    int nVertPlanes, nHorPlanes;  // nHor + 1 and nHor * (nVer + 1)
    tFSpaceSegmPlane *VertPlanes; // column boundaries j = 0 .. nHor
    tFSpaceSegmPlane *HorPlanes;  // row boundary r of column j at r * nHor + j
    tFSpaceSegmCrn *Crn;          // corner (r, j) at r * nCrnHor + j
    tFSpaceSegmWork *Segm;        // nSegm segments
    double SensPos_0[3];          // sensor position, Fr0 [m]
    double TrMount[3][3];         // mounting rotation, Rz Ry Rx of the orientation
    double TrExt[3][3];           // external rotation (identity without external motion)
    double TrSens[3][3];          // TrMount * TrExt
    double TrFrame[3][3];         // the mount frame's Tr2Fr0
    double TrFr0[3][3];           // TrFrame * TrSens: sensor axes (columns) in Fr0
};

// One object face collected for the search. The caller sets ObjId and Area (a face in Fr0 of
// a traffic object's envelope: origin P, axis D1 with length Extent, axis D2 with half width
// HalfExtent, normal, corners K); FSpaceSensor_CheckIfEdgesOutsideSensor fills the rest.
struct tFSpaceObsArea {
    int ObjId;
    const tEnvelopeArea *Area;
    int Hidden;       // set by an occlusion test
    int Clamped;      // 1 when N lies on the face's border
    double N[3];      // point of the face nearest to the sensor, Fr0 [m]
    double Q[4][3];   // corners, Fr0 [m]
    double Q_p[4][3]; // corner minus sensor position, Fr0 [m]
    double Q_s[4][3]; // the same in sensor axes [m]
    double d;         // (origin - sensor position) . normal: negative when facing the sensor
};

// Builds or rebuilds a segment model: horizontal aperture H, largest segment width w and
// vertical aperture V [rad], the mounting angles about x, y, z [rad], *nHor columns (raised
// when H / *nHor exceeds w; the corrected count is written back, with a warning when warn is
// set) and nVer rows; label names the sensor in messages. Arrays are grown, never shrunk, and
// zeroed. 0, -1 when memory runs out ("%s: Memory allocation failed." with "FSpaceSensor").
int FSpaceSensor_AllocAndPrepSegmSens(tFSpaceSegmSens *segm, double H, double maxSegmWidth,
                                      double V, const double angles[3], int *nHor, int nVer,
                                      int warn, const char *label);
// Frees the model's arrays and zeroes it; 0. A zeroed model may be freed again.
int FSpaceSensor_DeleteSegmSens(tFSpaceSegmSens *segm);

// Puts the model into Fr0 for the current cycle: every corner direction and plane normal from
// sensor axes to Fr0 by TrFr0. The caller sets SensPos_0, TrExt, TrSens, TrFrame and TrFr0 first.
void FSpaceSensor_CalcSegmInFr0(tFSpaceSegmSens *segm);

// 1 when the sphere with centre S (relative to the sensor position, Fr0) and radius r lies
// wholly outside the field of view, else 0.
int FSpaceSensor_CheckIfOutsideSensor(const tFSpaceSegmSens *segm, const double S[3], double r);

// Fills area's N, Clamped and corner data; 1 when the face lies beyond range or wholly outside
// the field of view and can be ignored, else 0.
int FSpaceSensor_CheckIfEdgesOutsideSensor(const tFSpaceSegmSens *segm, tFSpaceObsArea *area,
                                           double range);

// Updates every segment the face covers with the face's point nearest to the sensor inside the
// segment when it is nearer than the segment's best (dsq, Pnt, ObjId); area must have passed
// FSpaceSensor_CheckIfEdgesOutsideSensor. Returns the number of segments improved (0 none).
int FSpaceSensor_FindNearestPoint(tFSpaceSegmSens *segm, const tFSpaceObsArea *area);

// 1 when the point X (Fr0, in the face's plane) lies outside the face's rectangle, else 0.
int CheckPntOutsideSegm(const tEnvelopeArea *area, const double X[3]);
// The row of column j containing the direction X (relative to the sensor position, Fr0), -1 none.
int FindPntBtwHorAreas(const tFSpaceSegmSens *segm, const double X[3], int j);
// out = the point of the line segment from B to A nearest to P.
void GetPosOnLineByAB(double out[3], const double P[3], const double A[3], const double B[3]);
