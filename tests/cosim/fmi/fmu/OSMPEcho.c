/* A sensor-model FMU for the tests (FMI 2.0, on the project's own declarations): each step it
 * copies the serialised sensor view it is handed (OSMPSensorViewIn, value references 1 lo, 2 hi,
 * 3 size) behind an 8-byte header ("ECHO" and the step number, 32 bits little-endian) into a
 * buffer of its own and announces that as its sensor data (OSMPSensorDataOut, 4, 5, 6). The
 * 1.0.0 form also takes a sensor view configuration during its initialisation
 * (OSMPSensorViewInConfig, 7, 8, 9), whose size and byte sum it shows as the locals configSize
 * (21) and configSum (22), and offers a configuration request (OSMPSensorViewInConfigRequest,
 * 10, 11, 12, the bytes "REQ"). Local 20 counts the steps. The fixed parameter badOut (30) makes
 * it announce faulty sensor data: 1 a size at address NULL, 2 a negative size, 3 a size of 1 GiB
 * at its buffer. OSMPECHO_V03 builds the 0.3.0 form without configuration (header "EC03"). */
#include "cosim/fmi/FMI2.h"
#include "cosim/fmi/FMI2_Export.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))
#define OSMPECHO_GUID "{5d1f0c3a-7e42-4b8e-9a61-0e5c2f7d8a10}"

#ifdef OSMPECHO_V03
#define TAG "EC03"
#else
#define TAG "ECHO"
#endif

typedef struct {
    fmi2CallbackFreeMemory freeMemory;
    fmi2Integer in[3], out[3], config[3], request[3];
    fmi2Integer steps, configSize, configSum, badOut;
    unsigned char *buf; /* the sensor data announced; grows, never shrinks */
    size_t cap;
    unsigned char req[4];
} Inst;

static void *addressOf(const fmi2Integer cell[3])
{
    return (void *)(uintptr_t)((uint64_t)(uint32_t)cell[1] << 32 | (uint32_t)cell[0]);
}
static void announce(fmi2Integer cell[3], const void *p, fmi2Integer size)
{
    const uint64_t a = (uint64_t)(uintptr_t)p;
    cell[0] = (fmi2Integer)(uint32_t)(a & 0xffffffffu);
    cell[1] = (fmi2Integer)(uint32_t)(a >> 32);
    cell[2] = size;
}

EXPORT const char *fmi2GetVersion(void)
{
    return "2.0";
}

EXPORT fmi2Component fmi2Instantiate(fmi2String name, fmi2Type type, fmi2String guid, fmi2String resources,
                                     const fmi2CallbackFunctions *f, fmi2Boolean visible, fmi2Boolean loggingOn)
{
    (void)resources, (void)visible, (void)loggingOn;
    if (type != fmi2CoSimulation || strcmp(guid, OSMPECHO_GUID) != 0) {
        f->logger(f->componentEnvironment, name, fmi2Error, "logStatusError", "wrong GUID %s", guid);
        return NULL;
    }
    Inst *c = (Inst *)f->allocateMemory(1, sizeof(Inst));
    if (c == NULL) return NULL;
    c->freeMemory = f->freeMemory;
    memcpy(c->req, "REQ", 4);
    return c;
}

FMI2_NOTHING_TO_SET_UP_OR_END()
EXPORT fmi2Status fmi2EnterInitializationMode(fmi2Component comp)
{
#ifndef OSMPECHO_V03
    Inst *c = (Inst *)comp;
    announce(c->request, c->req, 3);
#else
    (void)comp;
#endif
    return fmi2OK;
}

EXPORT fmi2Status fmi2ExitInitializationMode(fmi2Component comp)
{
#ifndef OSMPECHO_V03
    /* The configuration is valid during the initialisation only: what it says is taken now. */
    Inst *c = (Inst *)comp;
    const unsigned char *p = (const unsigned char *)addressOf(c->config);
    c->configSize = c->config[2];
    c->configSum = 0;
    for (fmi2Integer i = 0; p != NULL && i < c->config[2]; ++i) c->configSum += p[i];
#else
    (void)comp;
#endif
    return fmi2OK;
}

EXPORT void fmi2FreeInstance(fmi2Component comp)
{
    Inst *c = (Inst *)comp;
    free(c->buf);
    c->freeMemory(c);
}

EXPORT fmi2Status fmi2DoStep(fmi2Component comp, fmi2Real t, fmi2Real h, fmi2Boolean noSet)
{
    Inst *c = (Inst *)comp;
    (void)t, (void)h, (void)noSet;
    c->steps++;
    const fmi2Integer n = c->in[2];
    const unsigned char *src = (const unsigned char *)addressOf(c->in);
    if (n < 0 || (n > 0 && src == NULL)) return fmi2Error;
    if ((size_t)n + 8 > c->cap) {
        unsigned char *grown = (unsigned char *)realloc(c->buf, (size_t)n + 8);
        if (grown == NULL) return fmi2Error;
        c->buf = grown;
        c->cap = (size_t)n + 8;
    }
    memcpy(c->buf, TAG, 4);
    for (int i = 0; i < 4; ++i) c->buf[4 + i] = (unsigned char)((uint32_t)c->steps >> (8 * i));
    if (n > 0) memcpy(c->buf + 8, src, (size_t)n);
    announce(c->out, c->buf, n + 8);
    if (c->badOut == 1) announce(c->out, NULL, n + 8);
    if (c->badOut == 2) c->out[2] = -5;
    if (c->badOut == 3) c->out[2] = 1 << 30;
    return fmi2OK;
}

static fmi2Integer *intOf(Inst *c, fmi2ValueReference vr)
{
    if (vr >= 1 && vr <= 3) return &c->in[vr - 1];
    if (vr >= 4 && vr <= 6) return &c->out[vr - 4];
#ifndef OSMPECHO_V03
    if (vr >= 7 && vr <= 9) return &c->config[vr - 7];
    if (vr >= 10 && vr <= 12) return &c->request[vr - 10];
    if (vr == 21) return &c->configSize;
    if (vr == 22) return &c->configSum;
#endif
    if (vr == 20) return &c->steps;
    if (vr == 30) return &c->badOut;
    return NULL;
}

EXPORT fmi2Status fmi2GetInteger(fmi2Component comp, const fmi2ValueReference vr[], size_t n, fmi2Integer v[])
{
    for (size_t k = 0; k < n; ++k) {
        fmi2Integer *p = intOf((Inst *)comp, vr[k]);
        if (p == NULL) return fmi2Error;
        v[k] = *p;
    }
    return fmi2OK;
}
EXPORT fmi2Status fmi2SetInteger(fmi2Component comp, const fmi2ValueReference vr[], size_t n, const fmi2Integer v[])
{
    for (size_t k = 0; k < n; ++k) {
        fmi2Integer *p = intOf((Inst *)comp, vr[k]);
        if (p == NULL) return fmi2Error;
        *p = v[k];
    }
    return fmi2OK;
}
/* No Real, Boolean or String variables. */
FMI2_NO_VARIABLES_OF(Real)
FMI2_NO_VARIABLES_OF(Boolean)
FMI2_NO_VARIABLES_OF(String)

/* Saved states, derivatives, reset and the asynchronous step: not supported. */
FMI2_UNSUPPORTED_FUNCTIONS()
