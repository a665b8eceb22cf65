// Tire kind "TASS_MF" (class 22, version 1): a wheel computed by the outside MF-Tyre/MF-Swift
// tire library, loaded at run time from TASS_MF.LibPath (joined to the project directory) or
// lib/libmfswift_tire_interface.so of the installation. The first tire loads the library and
// makes its simulation object, the last Delete ends it and unloads the library. The kind finds
// its own contact (the library asks the road through a callback) and wheel-carrier loads.
// New and Delete: test-run start and end thread; Calc: the tire's cycle (its job thread when
// tire jobs are on), no allocation.
#pragma once

#include "vehicle/tire/Tire.h"

struct tInfo;

void *Tire_TASS_MF_New(tInfo *inf, const char *dir, int tireNo, int side, int twin);
int Tire_TASS_MF_Calc(void *instance, tTireIF *tif, double dt);
void Tire_TASS_MF_Delete(void *instance);
void Tire_TASS_MF_DeclQuants(void *instance);
int Tire_TASS_MF_ParamsChanged(void *instance); // always 1
// State operations of a vehicle tire: the library's internal state of the active object.
int Tire_TASS_MF_SaveState(void *instance, tTire *tire);
int Tire_TASS_MF_LoadState(void *instance, tTire *tire);
// Tires of the kind that exist (the library is loaded while there is one).
int Tire_TASS_MF_Count(void);
