// Collision sensor, what its file and its tests share: the two contact tests on envelope faces
// in Fr0 and the step of one cycle on plain inputs. Pure geometry and counting; nothing here
// allocates.
#pragma once

#include "sensors/CollisionSensor.h"

// 1 when object face Q cuts vehicle face R, else 0. rel[i] = corner i of Q minus R's origin,
// d[i] = rel[i] . n(R); called only when some edge of Q changes sides of R's plane.
int CheckIfCrossingBody(const tEnvelopeArea *R, const tEnvelopeArea *Q, const double rel[4][3],
                        const double d[4]);

// A wheel as a cylinder in Fr0.
struct tCollisionCylinder {
    double G[3]; // centre
    double a[3]; // unit axis
    double r;    // radius [m]
    double h;    // half length [m]
};

// 1 when the cylinder touches one of the m faces of an object, else 0.
int collisionSensor_WheelTouches(const tCollisionCylinder *c, const tEnvelopeArea *faces, int m);

// What one cycle reads besides the record.
struct tCollisionIn {
    double Pos[3];      // origin of Fr1, Fr0 [m]
    double Rot[3][3];   // Fr1 to Fr0, row-major
    int nWheels;        // cylinders in Wheel
    tCollisionCylinder Wheel[CollisionSensor_nWheelMax];
    int (*NObj)(void);                   // objects in the public list now
    const tTrafficObj *(*ByTrfId)(int);  // object by traffic index, NULL none
    int (*ObjId2TrfId)(int);             // traffic index of an object id, negative none
};

// The body and wheel tests of one cycle: ObjId and Count of the body and of each wheel.
void collisionSensor_Step(tCollisionSensor *s, const tCollisionIn *in);

// The cylinder of a wheel: its centre t and rotation angles r against Fr1 (the vehicle's wheel
// record holds the centre in Fr1 coordinates), Fr1's origin pos and rotation rot to Fr0.
void collisionSensor_Cylinder(tCollisionCylinder *c, const double pos[3], const double t[3],
                              const double r[3], const double rot[3][3], double radius,
                              double halfLength);
