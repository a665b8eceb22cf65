// The dynamic path of an object that follows no route: a chain of road paths ahead of it that
// drops the paths it has left and grows at its end, choosing among successors at random by their
// traffic weights with the object's own random state. Side branches within a link (paths that
// are no lane paths) are taken by the rules of a routing mode. Per object and cycle; allocates
// nothing, logs nothing.
#pragma once

#include <cstdint>

// The cut settings of routes (the same rules as for the window of a route): after how many
// junction passages, how far behind the first junction and, with ConsiderAngle, at sharp corners.
struct tRoutingExtendParam {
    int nJunctionMax;          // > 0
    double distAfterFirstJunc; // [m], > 0
    int ConsiderAngle;         // 1: cut at sharp corners
    double distBeforeJunc;     // longest distance from the object to a corner junction [m]
    double distAfterJunc;      // longest distance behind a corner junction [m]
};

enum { RU_DynPathUpdMax = 10 }; // longest chain after an extension

// Filled by the caller from the object's state before the call and taken back after it.
struct tRU_DynPathUpdate {
    double Margin;       // a branch leaving the first path less than this ahead is not taken [m]
    double Preview;      // distance the chain covers ahead, at least 200 m [m]
    int SkipVirtualJunc; // 1: no branch onto a virtual junction's path
    int Mode;            // 0 no extension; 2 follow lanes; otherwise (1) take side branches too
    const tRoutingExtendParam *Routing; // cut rules, NULL none
    int CurPathObjId;    // road path under the object, -1 unknown
    double s;            // the object's coordinate on the first chain path [m]
    uint32_t RandState;  // in/out: the object's random state
    int nHist;           // in/out: entries in the history
    int HistMax;         // size of the history arrays, 0 none
    int *HistPath;       // passed paths, the most recent first
    double *HistLen;
    double *HistExit;
    int nPaths;          // in/out: paths in the chain
    int nPathsMax;       // size of the chain arrays
    int *Paths;          // road-path object ids
    double *Len;         // per path: the length of the part the chain uses [m]
    double *Exit;        // per path: the coordinate at which the chain leaves it [m]
    int Stay;            // in/out: 1 after staying on the chain instead of a side branch
};

// 0, or -1 for a NULL request, an empty chain or a missing chain array. An extension that finds
// nothing to append just stops.
int RU_UpdateDynPath(tRU_DynPathUpdate *req);
