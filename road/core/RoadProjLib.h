// Road library: the projection library PROJ, opened when the first road asks for a projection of
// the method "PROJ" rather than linked to every program that reads roads: a road without one,
// and every other method, starts without it and its own dependencies. Any thread may ask; the
// library is opened once and stays open until the process ends.
#pragma once

#include <proj.h>

// The functions of PROJ the road's conversions call.
struct tRoadProjLib {
    PJ_CONTEXT *(*context_create)(void);
    PJ_CONTEXT *(*context_destroy)(PJ_CONTEXT *ctx);
    void (*log_func)(PJ_CONTEXT *ctx, void *app, PJ_LOG_FUNCTION logf);
    int (*context_set_enable_network)(PJ_CONTEXT *ctx, int enabled);
    PJ *(*create)(PJ_CONTEXT *ctx, const char *definition);
    PJ *(*destroy)(PJ *p);
    PJ_COORD (*trans)(PJ *p, PJ_DIRECTION direction, PJ_COORD coord);
    int (*angular_input)(PJ *p, enum PJ_DIRECTION dir);
    int (*angular_output)(PJ *p, enum PJ_DIRECTION dir);
};

// The library, opened at the first call; NULL when it cannot be opened or lacks a function
// (roadProjLibError says why).
const tRoadProjLib *roadProjLib(void);
// Why roadProjLib gave NULL: the library's name and the loader's message; "" before any failure.
const char *roadProjLibError(void);
