// Tire kind "TameTire" (class 22): a wheel's horizontal forces, moments and thermal state
// computed by the outside TameTire library, loaded at run time from TameTire.LibPath (joined to
// the project directory) or lib/libtametire.so of the installation; the contact point and the
// vertical force stay with the tire code. New and Delete: test-run start and end thread; Calc:
// the tire's cycle (its job thread when tire jobs are on), no allocation.
#pragma once

#include "vehicle/tire/Tire.h"

struct tInfo;

void *Tire_TameTire_New(tInfo *inf, const char *dir, int tireNo, int side, int twin);
int Tire_TameTire_Calc(void *instance, tTireIF *tif, double dt);
void Tire_TameTire_Delete(void *instance);
void Tire_TameTire_DeclQuants(void *instance);
// Reads the head keys and the inflation pressure from a property file into inf and *pressure.
void Tire_TameTire_readTir(tInfo *inf, const char *path, int tireNo, double *pressure);
int Tire_TameTire_Count(void); // tires of the kind that exist
