// Field of view of a ground-truth sensor as a rotated ring sector: the shell between two ranges,
// cut sideways by two vertical planes at azimuths +-h/2 and vertically by a double cone round the
// sensor's z axis. Set up once per instance; the tests and crossings are pure geometry that run
// in the cycle and allocate nothing.
#pragma once

#include "driver/env/TrafficObj.h"

// One face of a bounding box as the box tests take it: a face of the traffic's envelopes (a
// cuboid's six, or an envelope's contour faces).
using tBBoxArea = tEnvelopeArea;

// One boundary plane of the sector.
struct tFovPlane {
    double NormalS[3];   // unit normal, sensor frame
    double NormalFr0[3]; // unit normal, Fr0
};

struct tFovRotRingSector {
    double FoVh;             // horizontal opening angle [rad]
    double FoVv;             // vertical opening angle [rad]
    double RangeMin;         // inner range [m]
    double RangeMax;         // outer range [m]
    double ConeCos;          // cos of the cone half-angle (pi - FoVv)/2
    double ConeSin;          // sin of it
    double ConeTan;          // tan of it
    double ConeTan2;         // tan^2 of it
    double MountRot[3][3];   // sensor axes on the mount frame, row-major
    double SensorPos[3];     // sensor origin, Fr0 [m]
    double SensorVel[3];     // sensor velocity, Fr0 [m/s]
    double SensorAcc[3];     // sensor acceleration, Fr0 [m/s^2]
    double SensorRot[3][3];  // sensor axes in Fr0 (its columns), row-major
    double FrameRot[3][3];   // mount-frame axes in Fr0, row-major
    double FramePos[3];      // mount-frame origin, Fr0 [m]
    double SensorOmega[3];   // sensor angular velocity, Fr0 [rad/s]
    int nPlanes;             // vertical boundary planes (2)
    tFovPlane Planes[2];     // plane 0 at azimuth +h/2, plane 1 at -h/2
    double EdgesS[4][3];     // unit directions of the four corner edges, sensor frame
    double EdgesFr0[4][3];   // the same in Fr0
    double PathCurvature;    // curvature of the carrier's path [1/m]
};

// Box kinds of BBox_GetNearestPoint.
enum { FoVBox_Cuboid = 0, FoVBox_Envelope = 1 };

// ---- set-up and pose ----

// (opening angles h, v [rad], mount angles x, y, z [rad], ranges min, max [m]) => the angles,
// ranges, cone values, MountRot, planes and edges of rs. The pose fields are left alone.
void FoV_SetRotatedRingSector(tFovRotRingSector *rs, const double fov[2], const double rot[3],
                              const double range[2]);
// Plane normals in Fr0 from SensorRot.
void FoV_GetVerticalPlanesInFr0(tFovRotRingSector *rs);
// out[i] = rot in[i] for the four edges; in and out may be the same array.
void FoV_GetEdgesInFr0(const double in[4][3], const double rot[3][3], double out[4][3]);

// ---- point tests (p relative to the sensor origin, Fr0 axes; margin m [m]) ----

bool FoV_CheckIfOutsideRange(const double range[2], const double p[3], double m);
bool FoV_CheckIfInsideRange(const double range[2], const double p[3], double m);
// 1 when p lies outside the sector widened by m (ranges not tested), else 0.
int Fov_CheckIfOutsideRotatedRingSector(const tFovRotRingSector *rs, const double p[3], double m);
// true when p lies inside the sector narrowed by m (ranges not tested).
bool Fov_CheckIfInsideRotatedRingSector(const tFovRotRingSector *rs, const double p[3], double m);

// Crossings of the segment P0 + s d (0 <= s <= L, d a unit vector, Fr0) with the sector's
// boundary (planes, cone, spheres); *s holds the last one accepted.
int FovRotRingSector_CalcIntersections(const tFovRotRingSector *rs, const double P0[3], double L,
                                       const double d[3], double *s);

// ---- boxes (faces in Fr0 with corners) ----

// true when the nearest point N lies beyond the outer range or every corner within the inner.
bool FoV_CheckIfBoundingBoxOutsideRange(const double S[3], const double range[2],
                                        const tBBoxArea *faces, int nFaces, const double N[3]);
// 1 when any part of the box lies in the sector, else 0; refOffset is not read.
int FoV_CheckIfBBoxOfInFoV(const tFovRotRingSector *rs, const double refOffset[3],
                           const tBBoxArea *faces, int nFaces, const double N[3]);
// Point p in Fr0 => out in the sensor frame.
void Fov_GetPointRelativeToFoV(const tFovRotRingSector *rs, const double p[3], double out[3]);
// Point of the box nearest to S into N: a cuboid (six faces, else the error "Not enough areas
// for cuboid bounding box", N unchanged, -1) or the faces of an envelope (-1). 0 for a cuboid.
int BBox_GetNearestPoint(const double S[3], int kind, const tBBoxArea *faces, int nFaces,
                         double N[3]);
