// Road library: the geographic coordinate system of a road: the coordinate record a road owns,
// its three projection methods (flat earth round a reference point, Gauss-Krueger on 3 degree
// strips, any PROJ definition) and the conversions both ways. A record is made while the road is
// built and only read afterwards; flat-earth and Gauss-Krueger conversions allocate nothing.
#pragma once

#include "road/core/Road.h"

struct pj_ctx;
struct PJconsts;

enum { ROAD_GCS_FLATEARTH = 0, ROAD_GCS_GAUSSKRUEGER = 1, ROAD_GCS_PROJ = 2, ROAD_GCS_UNKNOWN = 3 };

// The coordinate record a road owns (one or none). Angles in radians.
struct tRoadGCS {
    int Method;           // ROAD_GCS_*
    double RefLLE[3];     // reference point: latitude, longitude (in -pi..pi) [rad], elevation [m]
    double RefXYZ[3];     // the same in the road's frame [m]
    double AreaLLEMin[3]; // covered area of a height map: geographic minimum
    double AreaLLEMax[3]; //   and maximum
    double AreaXYZMin[3]; //   road minimum
    double AreaXYZMax[3]; //   and maximum
    // flat earth
    double CosLat0; // cos of the reference latitude
    double N0;      // prime-vertical radius at the reference latitude [m]
    double M0;      // meridian radius at the reference latitude [m]
    // Gauss-Krueger
    double C;          // polar radius of curvature a^2/b [m]
    double Ep2;        // second eccentricity squared
    double N;          // third flattening
    double R;          // rectifying radius [m]
    double NRef, ERef; // northing and easting of the reference point [m]
    double A[6];       // meridian-arc coefficients of phi, sin 2phi ... sin 10phi
    int L;             // strip number: central meridian 3 L degrees
    // PROJ
    char *ProjString;   // owned copy of the definition
    pj_ctx *Ctx;        // context of this record alone
    PJconsts *P;        // the transformation
    int UseOffset;      // 1: Offset is subtracted from projected positions
    double Offset[3];   // x, y, z [m]
    double OffsetAngle; // stored and handed back, applied by no conversion [rad]
};

// ---- records ----

// A new record from the settings (angles in degrees); NULL for an unknown method, a PROJ method
// without string or one that PROJ refuses.
tRoadGCS *GCSNewProjection(const tRoadGCSProjection *proj);
// A new flat-earth or Gauss-Krueger record from a reference point (lle in degrees); NULL for
// any other method.
tRoadGCS *GCSNew(const double xyz[3], const double lle[3], int method);
void GCSDelete(tRoadGCS *gcs); // NULL accepted
// A new PROJ definition (caller frees) for the name: "UTM..." the UTM zone of the point,
// "TMerc..." a transverse Mercator projection round it, any other name a copy of itself; NULL
// for no name. lat, lon in degrees.
char *GCSCreateProjString(const char *name, double lat, double lon);

// ---- conversions on a record: 0, -1 for an unknown method, a PROJ record without
// transformation, or a position PROJ cannot convert ----

int GCSlle2xyz(const tRoadGCS *gcs, const double lle[3], double xyz[3]); // lle in degrees
int GCSxyz2lle(const tRoadGCS *gcs, const double xyz[3], double lle[3]); // lle out in degrees
// The same in radians; roadlle2xyz writes the normalised longitude back into lle (methods 0, 2).
int roadlle2xyz(const tRoadGCS *gcs, double lle[3], double xyz[3]);
int roadxyz2lle(const tRoadGCS *gcs, const double xyz[3], double lle[3]);
// Gauss-Krueger forward (radians); with storeRef the result becomes the record's reference
// northing and easting instead of going to xyz.
void lle2xyzGK(tRoadGCS *gcs, const double lle[3], double xyz[3], int storeRef);
// A longitude [rad] into -pi..pi.
double roadGCSNormLon(double lon);

// ---- the road's GCS ----

// Replaces the road's GCS by one built from proj: 0; -1 (warning) while the road's settings are
// locked (editor use) and it has one; ROAD_ERR_NO_GCS (warning) when it cannot be built, the
// road then without GCS.
int RoadSetGCSProjection(tRoadInst *road, const tRoadGCSProjection *proj);
// The same for methods 0 and 1 from a reference point (lle in degrees); ROAD_ERR_NO_GCS for
// another method, the road unchanged.
int RoadSetGCS(tRoadInst *road, int method, const double xyz[3], const double lle[3]);
// Method and reference point (lle in degrees); 0, ROAD_ERR_NO_GCS for none or a PROJ GCS.
int RoadGetGCS(tRoadInst *road, int *method, double xyz[3], double lle[3]);
// dst gets a GCS equal to src's; nothing when src has none.
void RoadCopyGCSProjection(tRoadInst *src, tRoadInst *dst);
void RoadDeleteGCS(tRoadInst *road);
// Remembers the default method: 0; -1 (warning) when the road has a GCS of another method.
int RoadSetGCSDefaultMode(tRoadInst *road, int mode);
int RoadGetGCSDefaultMode(tRoadInst *road); // -1 for no road
// Conversions by the road's GCS, lle in degrees; 0, ROAD_ERR_NO_GCS for none (output
// untouched), -1 as above.
int Roadlle2xyz(tRoadInst *road, const double lle[3], double xyz[3]);
int Roadxyz2lle(tRoadInst *road, const double xyz[3], double lle[3]);
// 1 when two settings records describe the same GCS (offset aside), with diff = p's offset
// minus q's; else 0 and diff zero.
int roadGCSProjectionIsEqual(const tRoadGCSProjection *p, const tRoadGCSProjection *q,
                             double diff[3]);
