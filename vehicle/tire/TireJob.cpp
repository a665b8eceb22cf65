// Parallel tire jobs (see TireJob.h): the processor list of the jobs, the making and freeing of a
// job with its worker, and the start of and the wait for a post step. Main thread; the start
// and the wait allocate nothing.
#include "vehicle/tire/TireJob.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/tire/Tire.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

tTireOwner Tire_Owner;

namespace {

char *copyText(const std::string &s)
{
    char *p = static_cast<char *>(malloc(s.size() + 1));
    if (p != nullptr) memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

void freeJob(tTireJob *job)
{
    free(job->Name);
    free(job->CalcDt_Name);
    free(job->Args);
    free(job);
}

} // namespace

int GetAffinityInfo(tInfo *inf, int *parallelization, int *cpu)
{
    if (parallelization == nullptr || *parallelization == 0) return 0;
    if (*parallelization != 1) {
        // inf: the test run or the vehicle data set, whichever gave the key.
        LogWarnF(EC_General,
                 "Invalid key value %d for Tire.Parallelization value is set to '0'., file '%s'",
                 *parallelization, iGetFilename(inf));
        *parallelization = 0;
        return 0;
    }
    if (cpu == nullptr) return 0;
    for (int i = 0; i < TireJob_nCPU; i++) cpu[i] = -1;
    const char *key = "Tire.CPUAffinity";
    const char *text = iValueTextOpt(inf, key);
    if (text == nullptr || text[0] == '\0' || strcmp(text, "-1") == 0) return 0;
    const std::string list = text; // the buffer of iValueTextOpt serves the next message too
    // One number per slot, each followed by exactly one separating character; text that is no
    // number reads as 0 and takes up no character of its own, as strtol gives it. A number is a
    // whole one as the parameter reader takes one (a leading "0x" hexadecimal, a leading "0"
    // octal, "4.0" whole), and it ends where its grammar ends it: letters, digits or a point
    // glued to it are its tail ("1x", "2.5"), which makes it none, not a separator.
    int bound[TireJob_nCPU];
    const char *p = list.c_str();
    for (int i = 0; i < TireJob_nCPU; i++) {
        const char *q = p + strspn(p, " \t");
        char *wholeEnd = nullptr, *realEnd = nullptr;
        strtol(q, &wholeEnd, 0);
        strtod(q, &realEnd);
        const char *end = std::max<const char *>(wholeEnd, realEnd);
        long v = 0;
        if (end > q) {
            while (isalnum(static_cast<unsigned char>(*end)) || *end == '.') end++;
            const std::string word(q, end);
            if (iWordWhole(word.c_str(), LONG_MIN, LONG_MAX, &v) != 1) {
                iValueError(inf, key, "Value '%s': '%s' is no whole number", list.c_str(),
                            word.c_str());
                return 0;
            }
            p = end;
        }
        bound[i] = v < -1 ? -1 : v > INT_MAX ? INT_MAX : static_cast<int>(v);
        if (*p == '\0') {
            for (int k = 0; k <= i; k++) cpu[k] = bound[k];
            return 0;
        }
        p++;
    }
    for (int k = 0; k < TireJob_nCPU; k++) cpu[k] = bound[k];
    while (*p == ' ' || *p == '\t') p++;
    if (*p != '\0') iExtraWordsWarn(inf, key, p);
    return 0;
}

tTireJob *TireJob_Create(tTire *tire, tInfo *, const char *name, int trailer, int twin)
{
    if (tire == nullptr || name == nullptr) return nullptr;
    const tVKAsyncFunc func = trailer ? Tire_Owner.Trailer_Tire_JobFunc : Tire_Owner.Tire_JobFunc;
    if (func == nullptr) return nullptr;

    auto *job = static_cast<tTireJob *>(calloc(1, sizeof(tTireJob)));
    if (job == nullptr) return nullptr;
    job->Args = static_cast<tTireJobArgs *>(calloc(1, sizeof(tTireJobArgs)));
    job->Name = copyText(twin ? std::string(name) + ".TW" : std::string(name));
    job->CalcDt_Name = copyText(std::string("VKJob.") + name + (twin ? ".Twin." : ".") + "Calc_dt");
    if (job->Args == nullptr || job->Name == nullptr || job->CalcDt_Name == nullptr) {
        freeJob(job);
        return nullptr;
    }
    job->Args->Tire = tire;
    job->Func = func;
    job->Async = VKAsync_New(tire->CPU, job->Name);
    if (job->Async == nullptr) {
        freeJob(job);
        return nullptr;
    }
    // Kept for the user to judge the gain; 4 bytes are enough for a duration.
    DDefDouble4(nullptr, job->CalcDt_Name, "s", &job->Calc_dt, DDictPlace_None);
    return job;
}

int TireJob_Destroy(tTireJob *job)
{
    if (job == nullptr) return 0;
    DDictUndef(job->CalcDt_Name); // the entry must not point into the freed job
    // At the program's stop a call still running at its deadline is left to its worker, which
    // frees the job once the call returns (the name is copied before that can happen).
    char name[128];
    snprintf(name, sizeof name, "%s", job->Name != nullptr ? job->Name : "");
    if (VKAsync_DeleteOrLeave(
            job->Async, [](void *p) { freeJob(static_cast<tTireJob *>(p)); }, job) == 1) {
        LogErrF(EC_General, "Job '%s' still running at the program's stop: left running", name);
        return 1;
    }
    freeJob(job);
    return 0;
}

int TireJob_Trailer_Tire_Calc(tTireJob *job, double dt, tSuspMod *wheel, tTire *tire,
                              tRoadInst *road, int n)
{
    if (job == nullptr) return -1;
    // Never two runs on one argument block: a run not yet waited for is collected first.
    if (job->Busy) TireJob_Wait(job, nullptr);
    tTireJobArgs *a = job->Args;
    a->dt = dt;
    a->Wheel = wheel;
    a->Tire = tire;
    a->Road = road;
    a->n = n;
    job->Busy = 1;
    VKAsync_Call(job->Async, job->Func, a);
    return 0;
}

int TireJob_CalcPost(tTireJob *job, double dt, tSuspMod *wheel, tTire *tire, tRoadInst *road)
{
    return TireJob_Trailer_Tire_Calc(job, dt, wheel, tire, road, 0);
}

int TireJob_Wait(tTireJob *job, int *status)
{
    if (job == nullptr || !job->Busy) return 0;
    VKAsync_Wait(job->Async, -1);
    job->Busy = 0;
    if (status != nullptr) *status = VKAsync_Result(job->Async, &job->Calc_dt);
    return 1;
}
