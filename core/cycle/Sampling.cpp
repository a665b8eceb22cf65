// Sampling of a model beside the main cycle: the ratio between model step and main step,
// settled once (and adapted to a whole multiple or fraction with a warning), then applied in
// every main cycle by Sampling_Step without allocating or logging.
#include "core/cycle/Sampling.h"

#include "core/rt/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

struct tSampling {
    char *name;         // owned copy, prefixes the messages
    double appDeltaT;   // step of the main cycle [s]; 0 or less: variable
    double deltaT;      // settled model step [s]; 0 or less: no sampling, steps pass through
    int overSampFac;    // model steps per cycle (1 when not oversampling)
    int underSampFac;   // cycles per model step; 0 when not undersampling
    int underSampCount; // cycles counted towards the next model step
    int underSampOffset; // cycle of the first model step, 0 .. underSampFac - 1
};

namespace {

// Steps whose ratio differs from a whole number by more than this are adapted [s].
const double StepTolerance = 1.0 / (1 << 23);
const double MaxFactor = 1e9;

} // namespace

tSampling *Sampling_New(double mainStep, const char *name)
{
    auto *s = static_cast<tSampling *>(calloc(1, sizeof(tSampling)));
    if (s == nullptr) return nullptr;
    s->name = strdup(name != nullptr ? name : "");
    if (s->name == nullptr) {
        free(s);
        return nullptr;
    }
    s->appDeltaT = mainStep;
    s->deltaT = mainStep;
    s->overSampFac = 1;
    return s;
}

int Sampling_Init(tSampling *s, double modelStep, int cycleOffset)
{
    if (s == nullptr) return -1;
    const double a = s->appDeltaT;
    double m = modelStep;
    if (a <= 0 && m > 0) {
        LogErrF(EC_Init, "%s: Fixed sample time specified, but variable sample time required",
                s->name);
        return -1;
    }
    if (m <= 0) m = a;
    if (a <= 0) { // variable main step: the model follows it
        s->deltaT = a;
        s->overSampFac = 1;
        s->underSampFac = s->underSampCount = s->underSampOffset = 0;
        return 0;
    }
    // The factor rounded to a whole number may not exceed 1e9 (NaN is refused as well).
    const double ratio = std::max(a, m) / std::min(a, m) + 0.5;
    if (!(ratio < MaxFactor + 1.0)) {
        LogErrF(EC_Init, "%s: Factor between global step size and model step size exceeds 1e9",
                s->name);
        return -1;
    }

    bool exact = true;
    if (m > a) {
        const int n = (int)std::lround(m / a);
        int offset = cycleOffset;
        if (offset < 0 || offset >= n) {
            offset %= n;
            if (offset < 0) offset += n;
            LogWarnF(EC_Init,
                     "%s: cycle offset has to be in range 0 - %d (for model step size %.4f). A "
                     "value of %d will be used.",
                     s->name, n - 1, m, offset);
        }
        s->underSampFac = n;
        s->overSampFac = 1;
        s->underSampOffset = offset;
        s->underSampCount = n - offset - 1;
        s->deltaT = n * a;
        exact = std::fabs(m - n * a) < StepTolerance;
    } else if (m < a) {
        const int n = (int)std::lround(a / m);
        s->underSampFac = s->underSampCount = s->underSampOffset = 0;
        s->overSampFac = n;
        s->deltaT = a / n;
        exact = std::fabs(a - n * m) < StepTolerance;
    } else {
        s->deltaT = a;
        s->overSampFac = 1;
        s->underSampFac = s->underSampCount = s->underSampOffset = 0;
    }
    if (exact) return 0;
    LogWarnF(EC_Init,
             "%s: The sample times of model and application have to be integer multiples!\n"
             "The model step size has been adapted to %g",
             s->name, s->deltaT);
    return 1;
}

int Sampling_Step(tSampling *s, double step, tSamplingFunc routine, void *arg)
{
    if (s->deltaT <= 0) return routine(arg, step);
    if (s->underSampFac != 0) {
        if (s->underSampCount + 1 != s->underSampFac) {
            s->underSampCount++;
            return 0;
        }
        s->underSampCount = 0;
        return routine(arg, s->deltaT);
    }
    const int n = s->overSampFac;
    int rc = 0;
    for (int i = 0; i < n; ++i)
        if ((rc = routine(arg, step / n)) != 0) break;
    return rc;
}

int Sampling_GetNumSteps(const tSampling *s)
{
    if (s->deltaT <= 0) return 1;
    if (s->underSampFac != 0) return s->underSampCount + 1 == s->underSampFac ? 1 : 0;
    return s->overSampFac;
}

double Sampling_GetDeltaT(const tSampling *s)
{
    return s != nullptr ? s->deltaT : 0.0;
}
int Sampling_GetOverSampFac(const tSampling *s)
{
    return s->overSampFac;
}
int Sampling_GetUnderSampFac(const tSampling *s)
{
    return s->underSampFac;
}
int Sampling_GetUnderSampCount(const tSampling *s)
{
    return s->underSampCount;
}
int Sampling_GetUnderSampOffset(const tSampling *s)
{
    return s->underSampOffset;
}

void Sampling_Delete(tSampling *s)
{
    if (s == nullptr) return;
    free(s->name);
    free(s);
}
