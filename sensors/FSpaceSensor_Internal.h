// Free-space sensors, what the module's files and its tests share: the detection step of one
// FSpace instance on plain inputs and the completion of one GPU result segment. Simulation
// thread; neither allocates.
#pragma once

#include "sensors/FSpaceSensor.h"
#include "sensors/FSpaceSegm.h"

struct tTrafficObj;

// Fixed for the run.
struct tFSpaceDetectPar {
    double Range;     // [m]
    int nObsAreasMax; // room in the face list
    const char *Name; // label of the information line ("FSpaceSensor")
    int Index;        // instance index for that line
};

// What one cycle of one instance reads. The pose (SensPos_0, TrFr0) is already in the segment
// model.
struct tFSpaceDetectIn {
    tTrafficObj *const *List;                 // vehicle list, entries may be NULL
    int nList;                                // its entries
    const tTrafficObj *(*ObjById)(int objId); // the object of an id as it is now, NULL gone
    double Vel_0[3], Omega_0[3];              // the sensor's motion, Fr0
    double Time;                              // simulation time [s]
};

// The working state: the segment model and the face list, refilled per call.
struct tFSpaceDetectWork {
    tFSpaceSegmSens *Segm;
    tFSpaceObsArea *OAList; // nObsAreasMax entries
    int nObsAreas;          // faces collected in the last call
};

// One detection cycle: collect the faces that look at the sensor, hide the ones seen through
// a nearer face, search every segment's nearest point and write the segment outputs out
// (Segm->nSegm entries) and *timeStamp.
void fSpaceSensor_Detect(const tFSpaceDetectPar *par, tFSpaceDetectWork *w,
                         const tFSpaceDetectIn *in, tFSpaceSegm *out, double *timeStamp);

// The rest of a GPU result segment k from its distance g->ds along the segment's centre
// direction: the point, the ds and dv vectors, dv, alpha and theta, with the object o seen
// there (NULL: standing still) and the sensor's motion.
void fSpaceSensor_PlusComplete(const tFSpaceSegmSens *segm, int k, const tTrafficObj *o,
                               const double Vel_0[3], const double Omega_0[3], tFSpaceSegm *g);
