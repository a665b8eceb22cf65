// Sampling of a model beside the main cycle: the ratio between model step and main step,
// settled once (and adapted to a whole multiple or fraction with a warning), then applied in
// every main cycle by Sampling_Step without allocating or logging.
#include "core/cycle/Sampling.h"

#include "core/rt/Log.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

struct tSampling {
    char *name;       // owned copy, prefixes the messages
    double mainStep;  // step of the main cycle [s]; 0 or less: variable
    double modelStep; // settled model step [s]
    unsigned over;    // oversampling: runs per main cycle (1: none)
    unsigned under;   // undersampling: main cycles per run (1: none)
    unsigned offset;  // undersampling: the run falls on cycles with cycle % under == offset
    uint64_t cycle;   // main cycles stepped since Sampling_Init
};

// Steps whose ratio differs from a whole number by more than this are adapted [s].
static const double StepTolerance = 1.0 / (1 << 23);
static const double MaxFactor = 1e9;

tSampling *Sampling_New(double mainStep, const char *name)
{
    auto *s = static_cast<tSampling *>(calloc(1, sizeof(tSampling)));
    if (s == nullptr) return nullptr;
    s->name = strdup(name != nullptr ? name : "");
    if (s->name == nullptr) {
        free(s);
        return nullptr;
    }
    s->mainStep = mainStep;
    s->modelStep = mainStep;
    s->over = s->under = 1;
    return s;
}

int Sampling_Init(tSampling *s, double modelStep, int cycleOffset)
{
    if (s == nullptr) return -1;
    if (modelStep <= 0) {
        s->modelStep = s->mainStep;
        s->over = s->under = 1;
        s->offset = 0;
        s->cycle = 0;
        return 0;
    }
    if (s->mainStep <= 0) {
        LogErrF(EC_Init, "%s: Fixed sample time specified, but variable sample time required",
                s->name);
        return -1;
    }
    double ratio = modelStep > s->mainStep ? modelStep / s->mainStep : s->mainStep / modelStep;
    if (!(ratio <= MaxFactor)) {
        LogErrF(EC_Init, "%s: Factor between global step size and model step size exceeds 1e9",
                s->name);
        return -1;
    }

    unsigned over = 1, under = 1, offset = 0;
    double settled = s->mainStep;
    if (modelStep > s->mainStep) {
        under = (unsigned)llround(ratio);
        settled = under * s->mainStep;
        int off = cycleOffset % (int)under;
        if (off < 0) off += (int)under;
        if (cycleOffset < 0 || cycleOffset >= (int)under)
            LogWarnF(EC_Init,
                     "%s: cycle offset has to be in range 0 - %d (for model step size %.4f). A "
                     "value of %d will be used.",
                     s->name, (int)under - 1, modelStep, off);
        offset = (unsigned)off;
    } else if (modelStep < s->mainStep) {
        over = (unsigned)llround(ratio);
        settled = s->mainStep / over;
    }

    int rc = 0;
    if (fabs(settled - modelStep) > StepTolerance) {
        LogWarnF(EC_Init,
                 "%s: The sample times of model and application have to be integer multiples!\n"
                 "The model step size has been adapted to %g",
                 s->name, settled);
        rc = 1;
    }
    s->modelStep = settled;
    s->over = over;
    s->under = under;
    s->offset = offset;
    s->cycle = 0;
    return rc;
}

int Sampling_Step(tSampling *s, double step, tSamplingFunc routine, void *arg)
{
    if (s->under > 1) {
        uint64_t cycle = s->cycle++;
        if (cycle % s->under != s->offset) return 0;
        return routine(arg, s->modelStep);
    }
    if (s->over > 1) {
        double h = step / s->over;
        int rc = 0;
        for (unsigned i = 0; i < s->over && rc == 0; ++i) rc = routine(arg, h);
        return rc;
    }
    return routine(arg, step);
}

double Sampling_GetDeltaT(const tSampling *s)
{
    return s != nullptr ? s->modelStep : 0.0;
}

void Sampling_Delete(tSampling *s)
{
    if (s == nullptr) return;
    free(s->name);
    free(s);
}
