// Suspension: what the files of the module share.
#pragma once

#include "core/rt/Model.h"

// Registers desc as kind of the class; the same New and Calc registered again are no conflict
// (the vehicle registers at every start of the program's models). The registry's result.
int susp_RegisterQOR(int modelClass, const char *kind, const tModelClassDesc *desc);

struct tInfo;
struct tSusp_FrcElMap;

// Reads key as one number into *out: 1 read, 0 the key is absent or empty (*out unchanged),
// -1 after logging "Syntax error" with the key when its value is not a number.
int susp_GetNumber(tInfo *inf, const char *key, double *out);
// Reads the force-free length of a spring (key given, "<...>.l0") into *l0: 0, or -1 after
// logging with the key and the file (counted) when it is missing, no number or negative: no
// spring is shorter than nothing, and a negative length would pull where the spring must push.
int susp_GetFreeLength(tInfo *inf, const char *key, double *l0);
struct tSusp_SubstModel;
// Reads the spring of the wheel suspId ("<pre>.Spring", and with "<pre>.Spring.l0" the same
// characteristic as substitute) for the "Hookean" spring kinds; sets the wheel's
// SpringStartCond. 0 or -1 after logging.
int susp_HookeanRead(tInfo *inf, int suspId, tSusp_FrcElMap *ch, tSusp_SubstModel *subst);
// Suspension id of wheel position i of a vehicle (the inverse of Susp_FrcElId).
int susp_SuspId(int vclass, int vhclNo, int i);
// The springs of the first nWheels wheels of a vehicle-wide "Hookean" system, one map per wheel
// (Susp_nWheelMax of them) read by susp_HookeanRead into subst[i], their free lengths as the
// start conditions' parameters startCond[i]; NULL after logging (startCond cleared). Freed
// with susp_HookeanSystemDelete.
tSusp_FrcElMap *susp_HookeanSystemNew(tInfo *inf, int vclass, int vhclNo, int nWheels,
                                      tSusp_SubstModel *subst, double **startCond);
void susp_HookeanSystemDelete(void *instance);
