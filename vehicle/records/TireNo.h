// Tire and wheel numbering that every wheel-related part of the program shares: vehicle tire
// numbers 0..11, trailer wheels 0..5, global tire numbers (1000 per trailer), the flat index over
// all tires, the names in seven styles, the geometric order, the preceding and main wheel, the
// rear-axle remapping of the visualisation and the table of tire model handles.
// Pure lookups over constant tables except the handle table; nothing here allocates.
#pragma once

enum {
    TireNo_nVhcl = 12,         // vehicle tire numbers 0..11
    TireNo_nTrailerWheel = 6,  // trailer wheel numbers 0..5
    TireNo_nTrailer = 20,      // trailers with handle slots
    TireNo_nFlat = 12 + 6 * 20 // flat tire indices 0..131
};

// Name styles of the name generators.
enum tTireNoStyle {
    TireNoStyle_Wheel = 0,     // "fl"
    TireNoStyle_WheelUC = 1,   // "FL"
    TireNoStyle_WheelLong = 2, // "front left"
    TireNoStyle_Axle = 3,      // "f"
    TireNoStyle_AxleUC = 4,    // "F"
    TireNoStyle_SuspLong = 5,  // "Susp Front"
    TireNoStyle_SuspShort = 6, // "SuspF"
};

// ---- names (never NULL; "" for a number or style out of range) ----

const char *Vehicle_WheelPos_Vehicle(int tireNo, int style);
const char *Vehicle_WheelPos_Trailer(int wheelNo, int style);
const char *Vehicle_WheelPos_MC(int wheelNo, int style);
// By vehicle class: 2 motorcycle, above 3 (as unsigned) trailer, else vehicle.
const char *Vehicle_TireNo_StrGen(int vhclClass, int wheelNo, int style);
// As Vehicle_TireNo_StrGen with the wheel part of a global tire number.
const char *Vehicle_TireNoAbs_StrGen(int vhclClass, int tireNoAbs, int style);
// By a global tire number; below 1000 by the simulation core's vehicle class.
const char *Tire_TireNo_StrGen(int tireNoAbs, int style);
// Upper-case wheel names: class 2 "F"/"R", above 3 trailer, else vehicle.
const char *Vehicle_TireNo_StrC(int vhclClass, int wheelNo);
const char *Vehicle_TireNo_Str(int wheelNo); // with the simulation core's vehicle class
const char *Trailer_TireNo_Str(int wheelNo);
const char *Tire_TireNo_Str(int tireNoAbs);

// ---- number conversions (-1: none) ----

int Tire_TireNo(int tireNoAbs);         // wheel part (number modulo 1000)
int TireNo_VhclClass_Id(int tireNoAbs); // 0 vehicle, 4 trailer
int Tire_No2VhclNo(int tireNoAbs);      // 0 vehicle, trailer index for a trailer tire
int Tire_No2WheelPos(int tireNoAbs);    // 0..11 vehicle, 0..5 trailer
int Tire_TireId(int vhclClass, int vhclNo, int wheelNo);
int Tire_TireNoGlobal(int tireNoAbs); // flat tire index
int Tire_MainTireNo(int tireNo);      // FL/FR or RL/RR of the same side; others unchanged
int Tire_TireNoSorted(int vhclClass, int nWheels, int pos);
int Tire_PrecTireNo(int vhclClass, int nAxles, int tireNo);
// Tire number shown in place of tireNo (0..11) for the rear-axle display code; tireNo itself
// for any code without a remapping.
int Hack_RearAxles4Movie(int tireNo, int code);

// ---- tire model handles, by global tire number and twin flag ----

void Tire_SetHandle(int tireNoAbs, int twin, void *handle); // ignored without a flat index
void *Tire_GetHandle(int tireNoAbs, int twin);              // NULL without a flat index
void Tire_ClearHandles(void);                               // every slot back to NULL
void Tire_ClearHandle(const void *handle);                  // the slots holding handle to NULL
