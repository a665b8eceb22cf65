// Tire kind "FTire" (class 22, version 1): a wheel computed by FTire, reached through a loader
// layer of our own in place of the vendor's loader kit: the FTire library is loaded at run time
// from lib/libcosin_ftire.so of the FTire installation folder (FTire.InstallationDir, else the
// environment's COSIN_INSTALL_FOLDER) and its "cti" entry points resolved. The kind finds its
// own contact and wheel-carrier loads. New and Delete: test-run start and end thread; Calc: the
// tire's cycle (its job thread when tire jobs are on), no allocation.
#pragma once

#include "vehicle/tire/Tire.h"

struct tInfo;

void *Tire_FTire_New(tInfo *inf, const char *dir, int tireNo, int side, int twin);
int Tire_FTire_Calc(void *instance, tTireIF *tif, double dt);
void Tire_FTire_Delete(void *instance);
void Tire_FTire_DeclQuants(void *instance);
int Tire_FTire_ParamsChanged(void *instance); // always 1
int Tire_FTire_Count(void);                   // tires of the kind that exist
