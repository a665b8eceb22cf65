// Measures used in maneuver conditions (distances, time to collision, shortest paths): their
// functions in the expression language.
#pragma once

#include "core/expr/UDF.h"

struct tMeasEntity;

int Measures_AddRTExpr(void); // declares the measure functions once; 0

// ---- the functions of the expression language ----

// Each is called by the expression language with its call site, the command (UDFCmd_*) and the
// argument values; command 3 gives the measure or its failure value (-1.0 for distances, times,
// reach and collision functions, -99999.0 for speeds, accelerations and angles).
double fct_DistToObj(tUDFFuncXDesc *desc, int cmd, tUDFArg *args);
double fct_DistToPos(tUDFFuncXDesc *desc, int cmd, tUDFArg *args);
double fct_TimeHeadwayToObj(tUDFFuncXDesc *desc, int cmd, tUDFArg *args);
double fct_TimeHeadwayToPos(tUDFFuncXDesc *desc, int cmd, tUDFArg *args);
double fct_TimeToCollisionToObj(tUDFFuncXDesc *desc, int cmd, tUDFArg *args);
double fct_TimeToCollisionToPos(tUDFFuncXDesc *desc, int cmd, tUDFArg *args);
double fct_ReachPos(tUDFFuncXDesc *desc, int cmd, tUDFArg *args);
double fct_TimeStandStill(tUDFFuncXDesc *desc, int cmd, tUDFArg *args);
double fct_TimeEndOfRoad(tUDFFuncXDesc *desc, int cmd, tUDFArg *args);
double fct_CheckCollision(tUDFFuncXDesc *desc, int cmd, tUDFArg *args);
double fct_CheckCollisionByType(tUDFFuncXDesc *desc, int cmd, tUDFArg *args);
double fct_RelativeSpeed(tUDFFuncXDesc *desc, int cmd, tUDFArg *args);
double fct_Speed(tUDFFuncXDesc *desc, int cmd, tUDFArg *args);
double fct_Acceleration(tUDFFuncXDesc *desc, int cmd, tUDFArg *args);
double fct_Angle(tUDFFuncXDesc *desc, int cmd, tUDFArg *args);
double fct_RelativeAngle(tUDFFuncXDesc *desc, int cmd, tUDFArg *args);

// ---- frames of the angle measures ----

// The road's frame at the point of the entity's own reference point record (columns: along
// the road, across it, the surface normal, in Fr0; row-major), on a junction that of the
// junction link the entity drives on. 0, -1 when the road gives none.
int entity_CalcCoordSysOriOnRoad(tMeasEntity *e, double Q[9]);
// Heading, pitch and roll of the rotation R (entity frame to Fr0) seen in the frame Q.
void entity_CalcAngleInCoordSys(const double R[9], const double Q[9], double angles[3]);
