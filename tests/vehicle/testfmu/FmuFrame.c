/* The entry points of the test FMUs over FmuModel (FmuFrame.h): an instance allocated with the
 * importer's memory functions, every variable 0 and then the FMU's start values, Fmu_Step at
 * the end of the initialisation and in every step; Boolean and String variables there are none. */
#include "FmuFrame.h"

#include "cosim/fmi/FMI2_Export.h"

#include <string.h>

#define EXPORT __attribute__((visibility("default")))

EXPORT const char *fmi2GetVersion(void)
{
    return "2.0";
}

EXPORT fmi2Component fmi2Instantiate(fmi2String name, fmi2Type type, fmi2String guid, fmi2String resources,
                                     const fmi2CallbackFunctions *f, fmi2Boolean visible, fmi2Boolean loggingOn)
{
    (void)resources, (void)visible, (void)loggingOn;
    /* The NULL test comes first because strcmp needs a string. A refusal here returns before
       anything is allocated, so there is nothing to release. */
    if (type != fmi2CoSimulation || guid == NULL || strcmp(guid, Fmu_Guid) != 0) {
        f->logger(f->componentEnvironment, name, fmi2Error, "logStatusError",
                  "not the model description of this binary (GUID %s)", guid ? guid : "");
        return NULL;
    }
    FmuModel *m = (FmuModel *)f->allocateMemory(1, sizeof(FmuModel));
    if (m == NULL) return NULL;
    /* Kept in the instance because fmi2FreeInstance receives only the component, not the
       callbacks. */
    m->freeMemory = f->freeMemory;
    /* One element more than needed, so that an FMU without variables of a type (BrakeLinear has
       Fmu_nInt = 0) does not request 0 elements, whose NULL result would look like a lack of
       memory. */
    m->r = (double *)f->allocateMemory(Fmu_nReal + 1, sizeof(double));
    m->i = (int *)f->allocateMemory(Fmu_nInt + 1, sizeof(int));
    if (m->r == NULL || m->i == NULL) {
        f->freeMemory(m->r);
        f->freeMemory(m->i);
        f->freeMemory(m);
        return NULL;
    }
    Fmu_Start(m);
    return m;
}

EXPORT void fmi2FreeInstance(fmi2Component c)
{
    FmuModel *m = (FmuModel *)c;
    /* The arrays go before m, which holds their pointers. */
    m->freeMemory(m->r);
    m->freeMemory(m->i);
    m->freeMemory(m);
}

FMI2_NOTHING_TO_SET_UP_OR_END()
FMI2_NOTHING_TO_ENTER_INITIALIZATION()
EXPORT fmi2Status fmi2ExitInitializationMode(fmi2Component c)
{
    FmuModel *m = (FmuModel *)c;
    /* Runs while steps is still 0, by which EchoClass knows to fill its constant outputs; the
       count goes up only afterwards. */
    const int rc = Fmu_Step(m);
    m->steps++;
    m->dirty = 0;
    return rc == 0 ? fmi2OK : fmi2Error;
}
EXPORT fmi2Status fmi2DoStep(fmi2Component c, fmi2Real t, fmi2Real h, fmi2Boolean noSet)
{
    (void)t, (void)noSet;
    /* A step size of 0 is accepted; h is otherwise unused, since Fmu_Step takes no time. */
    if (h < 0) return fmi2Error;
    FmuModel *m = (FmuModel *)c;
    const int rc = Fmu_Step(m);
    m->steps++;
    m->dirty = 0;
    return rc == 0 ? fmi2OK : fmi2Error;
}

/* The outputs of the inputs set since the last step, once initialised. */
static fmi2Status feedThrough(FmuModel *m)
{
    /* Before initialisation ends a get returns the start values and dirty stays set. Afterwards,
       several sets cost one computation at the next get: with FollowClass, input 0 set to 3 reads
       back as 6.5 at output 8192. */
    if (!m->dirty || m->steps == 0) return fmi2OK;
    m->dirty = 0;
    return Fmu_Step(m) == 0 ? fmi2OK : fmi2Error;
}

EXPORT fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t n, fmi2Real v[])
{
    FmuModel *m = (FmuModel *)c;
    if (feedThrough(m) != fmi2OK) return fmi2Error;
    for (size_t k = 0; k < n; ++k) {
        if (vr[k] >= Fmu_nReal) return fmi2Error;
        v[k] = m->r[vr[k]];
    }
    return fmi2OK;
}
EXPORT fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[], size_t n, const fmi2Real v[])
{
    FmuModel *m = (FmuModel *)c;
    for (size_t k = 0; k < n; ++k) {
        /* On an error the values before index k remain set. */
        if (vr[k] >= Fmu_nReal || !Fmu_Settable(0, vr[k])) return fmi2Error;
        m->r[vr[k]] = v[k];
        m->dirty = 1;
        /* Setting reference 7 first raises nSetR from 0 to 8, so EchoClass copies inputs 0 to 7; a
           lower reference later leaves it at 8. */
        if (vr[k] >= m->nSetR) m->nSetR = vr[k] + 1;
    }
    return fmi2OK;
}

EXPORT fmi2Status fmi2GetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t n, fmi2Integer v[])
{
    FmuModel *m = (FmuModel *)c;
    /* The flag is shared by both types, so a Real input set before also renews the Integer
       outputs. */
    if (feedThrough(m) != fmi2OK) return fmi2Error;
    for (size_t k = 0; k < n; ++k) {
        if (vr[k] >= Fmu_nInt) return fmi2Error;
        v[k] = m->i[vr[k]];
    }
    return fmi2OK;
}
EXPORT fmi2Status fmi2SetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t n, const fmi2Integer v[])
{
    FmuModel *m = (FmuModel *)c;
    for (size_t k = 0; k < n; ++k) {
        /* In EngineLoad200 only reference 4 passes: 0 to 3 lie within the array but are not
           settable. */
        if (vr[k] >= Fmu_nInt || !Fmu_Settable(1, vr[k])) return fmi2Error;
        m->i[vr[k]] = v[k];
        m->dirty = 1;
        if (vr[k] >= m->nSetI) m->nSetI = vr[k] + 1;
    }
    return fmi2OK;
}
FMI2_NO_VARIABLES_OF(Boolean)
FMI2_NO_VARIABLES_OF(String)

/* Saved states, derivatives, reset and the asynchronous step: not supported. */
FMI2_UNSUPPORTED_FUNCTIONS()
