// Collision sensor: whether the vehicle's outer skin (a cuboid or an extruded contour on Fr1),
// and optionally each of its wheels, touches a traffic object, with the touched object's id and
// a count of contacts per body and wheel. At most one instance, no mounting and no cycle of its
// own: it runs every cycle. Simulation thread; everything is sized at the test-run start.
#pragma once

#include "driver/env/TrafficObj.h"

enum { CollisionSensor_nWheelMax = 12 };

// Envelope modes of "Fr1.EnvMode".
enum tCollisionEnvMode { CollisionEnv_Cuboid = Envelope_Cuboid, CollisionEnv_Contour = Envelope_Contour };

struct tCollisionWheel {
    int Count;         // contacts counted since the test-run start (quantity)
    int ObjId;         // object touched in this cycle, -1 none (quantity)
    double Radius;     // cylinder radius: the nominal tire radius [m]
    double HalfLength; // half the cylinder's axial length [m]
};

struct tCollisionSensor {
    int Active;       // 1 once CollisionSensor_New set the sensor up
    int WithWheels;   // the wheels are tested too
    int AboveBelowOn; // the top and bottom faces are tested too (cuboid only)
    int Count;        // body contacts counted since the test-run start (quantity)
    int ObjId;        // object the body touches in this cycle, -1 none (quantity)
    double Width, Height, Length; // envelope size [m]
    double xOff;                  // x of the envelope origin, Fr1 [m]
    double zOff;                  // z of the envelope's lower side, Fr1 [m]
    double zMid;                  // z of the envelope origin: zOff + Height / 2 [m]
    tEnvelope Envelope;           // faces in envelope coordinates (owned)
    tEnvelopeArea *EnvelopeFr0;   // the same faces in Fr0 (owned)
    int nWheels;                  // wheels with quantities
    tCollisionWheel Wheel[CollisionSensor_nWheelMax];
};

extern tCollisionSensor CollisionSensor;

struct tInfo;

int CollisionSensor_Init(void); // frees and zeroes the record; 0
// At every test-run start: 0 set up or not used, -1 on a settings error (logged, EC_Init).
int CollisionSensor_New(void);
int CollisionSensor_Calc(double dt); // the contact test of this cycle; 0
int CollisionSensor_Delete(void);    // quantities to the dummy, record freed and zeroed; 0
int CollisionSensor_Cleanup(void);   // at shut-down, as the deletion; 0

tCollisionSensor *CollisionSensor_Get(void);
tInfo *CollisionSensor_GetAssemblyInfoFile(void);  // the entry's file while active, else NULL
int CollisionSensor_GetAssemblyInfoFileIndex(void); // its index in that file, else -1
// Builds and publishes the configuration message 30 (1620 bytes); 0, -1 when refused.
int CollisionSensor_CreateAnimMsg(void);
