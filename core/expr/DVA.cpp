// Direct variable access: the static job table, requests from clients ("DVAWR", "DVAwr") and
// from the system's own code, pokes of expression assignments and co-simulation links, the
// application of jobs at their places in the cycle with ramps and durations, the private place
// inside the owning model, and read requests ("DVArd"). Simulation thread only, no locks.
#include "core/expr/DVA.h"

#include "core/dict/DataDict.h"
#include "core/expr/UDF.h"
#include "core/rt/Log.h"
#include "zid/Zids.h"

#include <cmath>
#include <cstring>

// Requests arrive as messages or through DVA_WriteRequest, are turned into a job by writeRequest
// and entered by addJob, while pokes enter theirs directly. DVA_HandleWriteAccess applies the jobs
// of one place, and DVA_HandlePrivateWriteFull does it for a single quantity when its model stores
// a value; both end in applyJob, which computes the value and writes it through the entry's store
// handler. Table and dictionary entries point at each other, so a quantity has at most one job.
// Times and ramps rest on the values set by DVA_SetTime and DVA_SetDeltaT, which must be current
// before jobs are applied.
int _DVADebug = 0;

// Slots 0 to nDVAJobs - 1 are in use without gaps, and the DVAJob pointer of a job's entry leads
// back to its slot. Code that moves or drops a job must keep both true.
static tDVAJob DVAJobs[DVA_MaxJobs];
static int nDVAJobs = 0;
static double CurrentTime = 0.0;       // global time [s]
int64_t DVA_CycleNo = 0;               // cycle number (DVA.h)
static int64_t &CycleNo64 = DVA_CycleNo; // the name the jobs use
static double MyDeltaT = 0.001;        // time step [s]
static double TooShortDeltaT = 0.0009; // 0.9 time steps [s]
// The job whose expression is being evaluated: pokes from that expression must not replace it.
static tDVAJob *ApplyingJob = nullptr;

// ---- time base ----

void DVA_SetDeltaT(double dt)
{
    // The step must be greater than zero, since ramps are divided by it. The limit of 0.9 steps
    // absorbs rounding when the remaining time of a job is compared with one step.
    MyDeltaT = dt;
    TooShortDeltaT = 0.9 * dt;
    if (_DVADebug) Log("DVA: DVA_SetDeltaT(%g)\n", dt);
}

void DVA_SetTime(double time, int64_t cycle)
{
    CurrentTime = time;
    CycleNo64 = cycle;
}

int DVA_DeclQuants(void)
{
    return 0;
}

int DVA_GetJobCount(void)
{
    return nDVAJobs;
}

const tDVAJob *DVA_GetJob(int iJob)
{
    // The pointer holds until a job is released, because releaseJob may move another job into the
    // slot.
    return iJob >= 0 && iJob < nDVAJobs ? &DVAJobs[iJob] : nullptr;
}

// ---- jobs ----

static const char *nameOf(const tDVAJob *job)
{
    return job->Entry != nullptr && job->Entry->Name != nullptr ? job->Entry->Name : "?";
}

// Blend weights of a job at time now: a for its own transform, b for the one it started from.
static void weights(const tDVAJob *job, double now, double *a, double *b)
{
    *a = 1.0;
    *b = 0.0;
    if (now >= job->tRampEnd || job->nRampSteps <= 0) return; // a ramp of no step is none
    // Rounds to the nearest whole step, so that small errors in the summed time do not skip or
    // repeat one.
    double k = std::floor((now - job->tStart) / MyDeltaT + 0.5);
    // The first application already moves one step: with 10 steps the old share b is 0.9 at k = 0
    // and 0 at k = 9, so the full effect is reached on the tenth application.
    double w = (job->nRampSteps - k - 1.0) / job->nRampSteps;
    *b = w < 0.0 ? 0.0 : w > 1.0 ? 1.0 : w;
    *a = 1.0 - *b;
}

// A new job for a quantity whose job of mode 1..7 it supersedes starts where the old one stands.
static void carryBlend(tDVAJob *job, const tDVAJob *old)
{
    double a, b;
    weights(old, CurrentTime, &a, &b);
    // Folds the old job's mix into one transform of its start value. Halfway through a ramp from
    // factor 1 to 3, a and b are 0.5 and the new job starts at factor 2, so the output does not
    // jump.
    job->PrevFactor = b * old->PrevFactor + a * old->Factor;
    job->PrevOffset = b * old->PrevOffset + a * old->Offset;
    job->PrevValue = old->PrevValue;
    // Tells applyJob to leave PrevValue alone on the first application instead of taking the
    // quantity's present value.
    job->KeepPrev = 1;
}

static void releaseJob(tDVAJob *job)
{
    tDDictEntry *e = job->Entry;
    if (_DVADebug)
        Log("DVA: DVA_ReleaseJob(%s) C=%u (nAct=%u nJob=%u tJob=%g ms)\n", nameOf(job),
            (unsigned)CycleNo64, job->nAct,
            (unsigned)((uint32_t)CycleNo64 - (uint32_t)job->StartCycle),
            (CurrentTime - job->tStart) * 1000.0);
    // The quantity itself is not restored; it keeps the last written value until something else
    // stores one.
    if (e != nullptr && e->DVAJob == job) e->DVAJob = nullptr;
    if (job->Expr != nullptr) UDF_Free(job->Expr);
    job->Expr = nullptr;
    // The last job fills the gap and its entry is pointed to the new slot. The given pointer then
    // names a different job, so callers must not go on using it as the old one.
    tDVAJob *last = &DVAJobs[nDVAJobs - 1];
    if (job != last) {
        *job = *last;
        if (job->Entry != nullptr) job->Entry->DVAJob = job;
    }
    --nDVAJobs;
}

// Enters a filled job; a request of the system's own code does not replace a client's job.
static void addJob(tDVAJob *job)
{
    tDDictEntry *e = job->Entry;
    // The job's expression passes to this function on each path: it is kept in the table or freed
    // when the request is dropped.
    job->CreateCycle = (uint32_t)CycleNo64;
    job->StartCycle = -1;
    job->New = 1;
    job->PrevFactor = 1.0;
    job->PrevOffset = 0.0;
    job->PrevValue = 0.0;
    job->KeepPrev = 0;

    tDVAJob *slot = e->DVAJob;
    if (slot != nullptr) {
        // Replacing the job being evaluated would free the expression that is still running, so
        // that request is dropped as well.
        if ((job->Internal && !slot->Internal) || slot == ApplyingJob) {
            if (job->Expr != nullptr) UDF_Free(job->Expr);
            return;
        }
        // A fixed-value job requested with a ramp of about -42 ms passes its value on as the start
        // of the new ramp. Otherwise a value ramp that follows a fixed value starts from what the
        // quantity holds at its first application.
        if (job->Mode == DVAMode_ValueRamp && slot->Mode == DVAMode_Value && slot->Ramp > -0.0425 &&
            slot->Ramp < -0.0415) {
            job->PrevValue = slot->Offset;
            job->KeepPrev = 1;
        } else if (slot->Mode >= DVAMode_Offset && slot->Mode <= DVAMode_FacOffRamp) {
            carryBlend(job, slot);
        }
        if (_DVADebug)
            Log("DVA: DVA_AddJob(%s): C=%u Supersede existing job\n", e->Name, (unsigned)CycleNo64);
        // The slot is reused in place, so the job keeps its position in the table; the old
        // expression has to go before it is overwritten.
        if (slot->Expr != nullptr) UDF_Free(slot->Expr);
    } else {
        if (nDVAJobs >= DVA_MaxJobs) {
            Log("DVA: Maximum number (%d) of DVA requests exceeded, '%s' ignored\n", DVA_MaxJobs,
                e->Name);
            if (job->Expr != nullptr) UDF_Free(job->Expr);
            return;
        }
        slot = &DVAJobs[nDVAJobs++];
        if (_DVADebug)
            Log("DVA: DVA_AddJob(%s): C=%u New job, n=%d\n", e->Name, (unsigned)CycleNo64,
                nDVAJobs);
    }
    *slot = *job;
    e->DVAJob = slot;
}

// Applies a job once; 1 when it was released (its slot now holds another job).
static int applyJob(tDVAJob *job)
{
    const double now = CurrentTime, dt = MyDeltaT;
    tDDictEntry *e = job->Entry;
    if (job->New) {
        // Time counts from the first application, not from the request, so waiting for the place
        // shortens neither ramp nor duration.
        job->tStart = now;
        // Zero duration means a single application. The ramp end is set to now, so a requested
        // ramp has no effect and the full value is written at once.
        if (job->Duration == 0.0) {
            job->tRampEnd = now;
            job->tEnd = now + 0.95 * dt;
        } else {
            job->tRampEnd = now + job->Ramp;
            // For a negative duration the end time is not used: the check below looks at positive
            // durations, so the job stays until it is released or replaced.
            job->tEnd = job->Duration < 0.0 ? now : now + job->Duration;
        }
        job->nAct = 0;
        // The 0.1 catches quotients such as 2.9999, which count as 3 steps, while 2.5 still gives
        // 2.
        job->nRampSteps = (int)(job->Ramp / dt + 0.1);
        job->StartCycle = (int)CycleNo64;
    }
    // Ends the job without a write. With a step of 1 ms, a duration of 5 ms gives five
    // applications, at 0 to 4 ms; at 5 ms no time is left and the job goes.
    if (job->Duration > 0.0 && job->tEnd - now < TooShortDeltaT) {
        releaseJob(job);
        return 1;
    }
    ++job->nAct;

    double v;
    if (job->Mode == DVAMode_Value) {
        v = job->Offset;
    } else if (job->Mode == DVAMode_Expr) {
        // Marks the job so that pokes from the expression store their value but cannot replace it.
        // Jobs they add for other quantities do not move this one, as the table is static.
        ApplyingJob = job;
        int rc = UDF_Eval(job->Expr, &v);
        ApplyingJob = nullptr;
        if (rc != 0) {
            releaseJob(job);
            return 1;
        }
    } else {
        // Offsets and factors work on what the variable holds now, so the model must store a fresh
        // value each cycle; otherwise an offset of 2 would turn 10 into 12, then 14.
        double c = e->GetFunc(e->Var);
        if (job->New) {
            if (job->KeepPrev)
                job->KeepPrev = 0;
            else
                job->PrevValue = c;
        }
        double a, b;
        weights(job, now, &a, &b);
        // A value ramp has factor 0, so it blends from the start value to the offset: from 2 to 10
        // in 4 steps it writes 4, 6, 8 and 10.
        v = (c * job->Factor + job->Offset) * a +
            (job->PrevValue * job->PrevFactor + job->PrevOffset) * b;
    }
    // Remembered so that DVA_HandlePrivateWriteFull can repeat the result when the model stores
    // again in the same cycle.
    e->DVALastCycle = CycleNo64;
    e->DVALastValue = v;
    e->SetFunc(v, e->Var);
    job->New = 0;
    if (job->Duration == 0.0) {
        releaseJob(job);
        return 1;
    }
    return 0;
}

void DVA_HandleWriteAccess(int place)
{
    // Private quantities are handled where their model stores them, through
    // DVA_HandlePrivateWriteFull.
    if (place == DDictPlace_Private || place == DDictPlace_None) return;
    for (int i = 0; i < nDVAJobs;) {
        tDVAJob *job = &DVAJobs[i];
        // After a release the slot holds the former last job, so the index stays to examine that
        // one too. The count is read anew each round, so jobs added by an expression are also
        // reached in this pass.
        if (job->Entry->DVAPlace == place && applyJob(job)) continue;
        ++i;
    }
}

double DVA_HandlePrivateWriteFull(tDDictEntry *entry, double value)
{
    // A second store in the cycle repeats the first result and ignores the new value; otherwise a
    // factor would be applied twice.
    if (entry->DVALastCycle == CycleNo64) {
        entry->SetFunc(entry->DVALastValue, entry->Var);
        return entry->DVALastValue;
    }
    // The model's value has to be in the variable first, because factor and offset jobs read it
    // back from there.
    entry->SetFunc(value, entry->Var);
    if (entry->DVAJob != nullptr) {
        applyJob(entry->DVAJob);
        // A job that ended without writing leaves the model its own value.
        if (entry->DVALastCycle == CycleNo64) return entry->DVALastValue;
    }
    return value;
}

// ---- requests ----

static int writeRequest(const char *name, int mode, double durationMs, double rampMs, double factor,
                        double offset, const char *expr, int internal)
{
    if (_DVADebug)
        Log("DVA: WriteRequest_helper('%s' Mode=%d Dur=%g Ramp=%g Fac=%g Off=%g Expr='%s', "
            "Int=%d)\n",
            name, mode, durationMs, rampMs, factor, offset, expr != nullptr ? expr : "", internal);
    // Zero duration passes as a single application and negative ones as unlimited, but a positive
    // one below 0.9 steps releases the quantity: 0.5 ms at a step of 1 ms. The result is 0 even if
    // there was nothing to release.
    if (mode == DVAMode_Release || (durationMs > 0.0 && durationMs / 1000.0 < TooShortDeltaT)) {
        DVA_ReleaseQuant(name);
        return 0;
    }
    tDDictEntry *e = DDictGetEntry(name);
    if (e == nullptr) {
        Log("DVA write: Unknown quantity '%s'\n", name);
        return -1;
    }
    if (e->DVAPlace <= 0) {
        Log("DVA write: Read-only quantity '%s'\n", name);
        return -1;
    }
    tDVAJob job{};
    job.Mode = mode;
    job.Internal = (char)internal;
    job.Duration = durationMs / 1000.0;
    job.Ramp = rampMs / 1000.0;
    job.Entry = e;
    switch (mode) {
    case DVAMode_Value:
    case DVAMode_ValueRamp:
        // Factor 0 removes the quantity's own value from the blend in applyJob, leaving the offset
        // as the target.
        job.Factor = 0.0;
        job.Offset = offset;
        break;
    case DVAMode_Offset:
    case DVAMode_OffsetRamp:
        job.Factor = 1.0;
        job.Offset = offset;
        break;
    case DVAMode_Factor:
    case DVAMode_FactorRamp:
        job.Factor = factor;
        job.Offset = 0.0;
        break;
    case DVAMode_FacOff:
    case DVAMode_FacOffRamp:
        job.Factor = factor;
        job.Offset = offset;
        break;
    case DVAMode_Expr:
        // Compiled before the table is touched, so a faulty expression leaves an existing job
        // running.
        if (UDF_Compile(&job.Expr, expr, "DVA") < 0) return -1;
        break;
    default:
        break; // the quantity is driven to 0
    }
    addJob(&job);
    return 0;
}

int DVA_WriteRequest(const char *name, int mode, double duration_ms, double ramp_ms, double factor,
                     double offset, const char *expr)
{
    if (name == nullptr) return -1;
    // Entered as internal, so it cannot displace a client's job; the result is 0 in that case too,
    // as addJob reports nothing back.
    return writeRequest(name, mode, duration_ms, ramp_ms, factor, offset, expr, 1);
}

int DVA_ReleaseQuant(const char *name)
{
    if (name == nullptr) return -1;
    if (strcmp(name, "*") == 0) {
        if (_DVADebug) Log("DVA: DVA_ReleaseQuant(%s)\n", name);
        // Clears the table in one pass rather than through releaseJob, which would move jobs while
        // the loop runs.
        for (int i = 0; i < nDVAJobs; ++i) {
            tDVAJob *job = &DVAJobs[i];
            if (job->Entry != nullptr && job->Entry->DVAJob == job) job->Entry->DVAJob = nullptr;
            if (job->Expr != nullptr) UDF_Free(job->Expr);
            job->Expr = nullptr;
        }
        nDVAJobs = 0;
        return 0;
    }
    tDDictEntry *e = DDictGetEntry(name);
    // A job cannot be released by name from within its own expression, which is still being
    // evaluated.
    if (e == nullptr || e->DVAJob == nullptr || e->DVAJob == ApplyingJob) return -1;
    releaseJob(e->DVAJob);
    return 0;
}

// ---- pokes ----

static void poke(tDDictEntry *entry, double value, bool storeWithoutPlace)
{
    if (entry == nullptr) return;
    if (entry->DVAPlace <= 0) {
        // Without a place no job can repeat the value; DVA_PokeSL still stores it once, DVA_Poke
        // does nothing.
        if (storeWithoutPlace) entry->SetFunc(value, entry->Var);
        return;
    }
    tDVAJob *slot = entry->DVAJob;
    if (slot != nullptr && (!slot->Internal || slot == ApplyingJob)) {
        entry->SetFunc(value, entry->Var); // a client's job writes at its place
        return;
    }
    tDVAJob job{};
    // The duration stays 0, so the job writes the value once more when its place comes and then
    // ends. That overrides what the model stored in between.
    job.Mode = DVAMode_Value;
    job.Internal = 1;
    job.New = 1;
    job.Offset = value;
    job.Entry = entry;
    job.CreateCycle = (uint32_t)CycleNo64;
    job.StartCycle = -1;
    job.PrevFactor = 1.0;
    if (slot != nullptr) {
        if (slot->Mode >= DVAMode_Offset && slot->Mode <= DVAMode_FacOffRamp)
            carryBlend(&job, slot);
        if (slot->Expr != nullptr) UDF_Free(slot->Expr);
        if (_DVADebug)
            Log("DVA: DVA_AddJob(%s): C=%u Supersede existing job\n", entry->Name,
                (unsigned)CycleNo64);
    } else if (nDVAJobs >= DVA_MaxJobs) {
        Log("DVA: Maximum number (%d) of DVA requests exceeded, '%s' ignored\n", DVA_MaxJobs,
            entry->Name);
        // With a full table the value is still stored now, but not repeated at the place.
        entry->SetFunc(value, entry->Var);
        return;
    } else {
        slot = &DVAJobs[nDVAJobs++];
        if (_DVADebug)
            Log("DVA: DVA_AddJob(%s): C=%u New job, n=%d\n", entry->Name, (unsigned)CycleNo64,
                nDVAJobs);
    }
    *slot = job;
    entry->DVAJob = slot;
    entry->SetFunc(value, entry->Var);
}

void DVA_Poke(tDDictEntry *entry, double value)
{
    poke(entry, value, false);
}

void DVA_PokeSL(tDDictEntry *entry, double value)
{
    poke(entry, value, true);
}

// ---- messages ----

static double getBE64(const unsigned char *p)
{
    uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u = (u << 8) | p[i];
    double d;
    // Copying the bits avoids an unaligned access, since values follow names of arbitrary length
    // in the messages.
    memcpy(&d, &u, 8);
    return d;
}

static uint32_t getBE32(const unsigned char *p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

static float getBEFloat(const unsigned char *p)
{
    uint32_t u = getBE32(p);
    float f;
    memcpy(&f, &u, 4);
    return f;
}

static void putBE32(unsigned char *p, uint32_t u)
{
    p[0] = (unsigned char)(u >> 24);
    p[1] = (unsigned char)(u >> 16);
    p[2] = (unsigned char)(u >> 8);
    p[3] = (unsigned char)u;
}

// Length of the NUL-terminated text at p within n bytes; -1 when it has no terminator there.
static int boundedLen(const unsigned char *p, int n)
{
    const void *z = n > 0 ? memchr(p, 0, (size_t)n) : nullptr;
    return z != nullptr ? (int)((const unsigned char *)z - p) : -1;
}

static int tooShort(const unsigned char *name, int nameLen, int left)
{
    // The precision limits the output because the name may lack a terminator. Requests earlier in
    // the message have already been carried out.
    LogErrF(EC_General, "DVA: Message too short (qu '%.*s'.., len=%d)", nameLen, (const char *)name,
            left);
    return -1;
}

int DVA_HandleWriteRequest(const char *msg, int len)
{
    if (msg == nullptr || len <= 11) return -1;
    // After 12 header bytes come records of a mode byte, a NUL-terminated name and big-endian
    // doubles, the duration first. Mode 0 with the name "v" takes 1 + 2 + 16 = 19 bytes. An
    // unknown quantity does not stop the records after it.
    const unsigned char *p = (const unsigned char *)msg + 12;
    int rem = len - 12;
    while (rem >= 3) {
        const int mode = p[0];
        const unsigned char *name = p + 1;
        int nl = boundedLen(name, rem - 1);
        if (nl < 0) return tooShort(name, rem - 1, 0);
        const unsigned char *d = name + nl + 1;
        const int left = rem - 1 - nl - 1;
        int need;
        switch (mode) {
        case 0:
        case 1:
        case 2:
            need = 16;
            break;
        case 3:
        case 4:
        case 5:
        case 6:
            need = 24;
            break;
        case 7:
            need = 32;
            break;
        case 8:
            // Eight bytes of duration and at least the terminator of the expression text, whose
            // real length is measured further down.
            need = 9;
            break;
        case 127:
            need = 0;
            break;
        default:
            // The length of an unknown mode's record cannot be told, so the next record could not
            // be found.
            return tooShort(name, nl, left);
        }
        if (left < need) return tooShort(name, nl, left);
        const char *qn = (const char *)name;
        const double dur = mode != 127 ? getBE64(d) : 0.0;
        int used = need;
        switch (mode) {
        case 0:
            writeRequest(qn, 0, dur, 0, 0, getBE64(d + 8), nullptr, 0);
            break;
        case 1:
            writeRequest(qn, 1, dur, 0, 1, getBE64(d + 8), nullptr, 0);
            break;
        case 2:
            writeRequest(qn, 2, dur, 0, getBE64(d + 8), 0, nullptr, 0);
            break;
        case 3:
            writeRequest(qn, 3, dur, 0, getBE64(d + 8), getBE64(d + 16), nullptr, 0);
            break;
        case 4:
            writeRequest(qn, 4, dur, getBE64(d + 16), 0, getBE64(d + 8), nullptr, 0);
            break;
        case 5:
            writeRequest(qn, 5, dur, getBE64(d + 16), 1, getBE64(d + 8), nullptr, 0);
            break;
        case 6:
            writeRequest(qn, 6, dur, getBE64(d + 16), getBE64(d + 8), 0, nullptr, 0);
            break;
        case 7:
            writeRequest(qn, 7, dur, getBE64(d + 24), getBE64(d + 8), getBE64(d + 16), nullptr, 0);
            break;
        case 8: {
            int tl = boundedLen(d + 8, left - 8);
            if (tl < 0) return tooShort(name, nl, left);
            writeRequest(qn, 8, dur, 0, 0, 0, (const char *)d + 8, 0);
            used = 8 + tl + 1;
            break;
        }
        default:
            writeRequest(qn, DVAMode_Release, 0, 0, 0, 0, nullptr, 0);
            break;
        }
        p = d + used;
        rem = left - used;
    }
    return 0;
}

int DVA_HandleWriteRequest_VK6(const char *msg, int len)
{
    if (msg == nullptr || len <= 11) return -1;
    const unsigned char *p = (const unsigned char *)msg + 12;
    int rem = len - 12;
    for (;;) {
        if (rem < 1) break;
        const int type = p[0];
        // The shortest record is 7 fixed bytes, a one-character name with terminator and one
        // value: 13 bytes for 'f' and 'l', 17 for 'd'. A shorter rest or another type ends the
        // loop without an error.
        if (!((type == 'f' || type == 'l') && rem > 12) && !(type == 'd' && rem > 16)) break;
        const int mode = p[2];
        const int32_t durCode = (int32_t)getBE32(p + 3);
        const unsigned char *name = p + 7;
        int nl = boundedLen(name, rem - 7);
        if (nl < 0) return tooShort(name, rem - 7, 0);
        const unsigned char *d = name + nl + 1;
        const int left = rem - 7 - nl - 1;
        const int W = type == 'd' ? 8 : 4;
        int need;
        // Ramps are 4-byte integers whatever the value type, so mode 7 needs 2 * 8 + 4 = 20 bytes
        // for 'd' and 12 for the others.
        switch (mode) {
        case 3:
            need = 2 * W;
            break;
        case 4:
        case 5:
        case 6:
            need = W + 4;
            break;
        case 7:
            need = 2 * W + 4;
            break;
        default:
            need = W;
            break;
        }
        if (left < need) return tooShort(name, nl, left);
        auto value = [&](const unsigned char *q) -> double {
            if (type == 'd') return getBE64(q);
            if (type == 'f') return getBEFloat(q);
            // Going through float rounds large integers: 16777217 arrives as 16777216.
            return (double)(float)(int32_t)getBE32(q);
        };
        auto ramp = [&](const unsigned char *q) -> double { return (int32_t)getBE32(q); };
        const char *qn = (const char *)name;
        // The code 1 stands for a single application, 0 releases the quantity, and other codes are
        // milliseconds, unlimited when negative.
        const double dur = durCode == 1 ? 0.0 : (double)durCode;
        if (durCode == 0) {
            writeRequest(qn, DVAMode_Release, 0, 0, 0, 0, nullptr, 0);
        } else {
            switch (mode) {
            case 0:
                writeRequest(qn, 0, dur, 0, 0, value(d), nullptr, 0);
                break;
            case 1:
                writeRequest(qn, 1, dur, 0, 1, value(d), nullptr, 0);
                break;
            case 2:
                writeRequest(qn, 2, dur, 0, value(d), 0, nullptr, 0);
                break;
            case 3:
                writeRequest(qn, 3, dur, 0, value(d), value(d + W), nullptr, 0);
                break;
            case 4:
                writeRequest(qn, 4, dur, ramp(d + W), 0, value(d), nullptr, 0);
                break;
            case 5:
                writeRequest(qn, 5, dur, ramp(d + W), 1, value(d), nullptr, 0);
                break;
            case 6:
                writeRequest(qn, 6, dur, ramp(d + W), value(d), 0, nullptr, 0);
                break;
            case 7:
                writeRequest(qn, 7, dur, ramp(d + 2 * W), value(d), value(d + W), nullptr, 0);
                break;
            default:
                writeRequest(qn, mode, dur, 0, 0, 0, nullptr, 0);
                break;
            }
        }
        // Advances by the size the mode calls for even after a release, whose record still carries
        // its values.
        p = d + need;
        rem = left - need;
    }
    return 0;
}

// Truncation toward zero to 32 bits; NaN and values outside the range give the smallest value.
static int32_t toInt32(double x)
{
    // The lower bound lies one below the smallest value because -2147483648.5 still truncates into
    // range. The negated test also catches NaN, for which both comparisons are false.
    if (!(x > -2147483649.0 && x < 2147483648.0)) return INT32_MIN;
    return (int32_t)x;
}

int DVA_ReadReply(const char *msg, int len, unsigned char *reply, int size)
{
    if (msg == nullptr || len < 16 || reply == nullptr || size < 12) return -1;
    const unsigned char *m = (const unsigned char *)msg;
    memcpy(reply, "DVArdr\0\0", 8);
    // Bytes 12 to 15 of the request are returned unchanged, and the values follow in request order
    // without names. Asking for one 'd', one 'f' and one 'l' gives 12 + 8 + 4 + 4 = 28 bytes.
    memcpy(reply + 8, m + 12, 4);
    int out = 12;
    const unsigned char *p = m + 16;
    int rem = len - 16;
    while (rem > 2) {
        const int type = p[0];
        if (type != 'd' && type != 'f' && type != 'l') break;
        int nl = boundedLen(p + 1, rem - 1);
        if (nl < 0) break;
        const int n = type == 'd' ? 8 : 4;
        if (out + n > size) break; // the reply holds no more values
        const char *name = (const char *)p + 1;
        // An unknown quantity is answered with 0 so that the values after it keep their positions.
        double v = 0.0;
        tDDictGetFunc get = nullptr;
        void *var = DDictGetVar(name, nullptr, &get, nullptr);
        if (var == nullptr || get == nullptr)
            Log("DVA read: Unknown quantity '%s'\n", name);
        else
            v = get(var);
        if (type == 'd') {
            uint64_t u;
            memcpy(&u, &v, 8);
            putBE32(reply + out, (uint32_t)(u >> 32));
            putBE32(reply + out + 4, (uint32_t)u);
        } else if (type == 'f') {
            float f = (float)v;
            uint32_t u;
            memcpy(&u, &f, 4);
            putBE32(reply + out, u);
        } else {
            putBE32(reply + out, (uint32_t)toInt32(v));
        }
        out += n;
        p += 1 + nl + 1;
        rem -= 1 + nl + 1;
    }
    return out;
}

int DVA_HandleReadRequestFrom(const char *msg, int len, int client)
{
    // Room for 62 doubles after the 12 header bytes; DVA_ReadReply leaves out what does not fit,
    // and the reply is sent with the values so far.
    unsigned char reply[512];
    int n = DVA_ReadReply(msg, len, reply, (int)sizeof reply);
    if (n < 0) return -1;
    // The channel for the reply is taken from bytes 8 to 11 of the request, which DVA_ReadReply
    // has shown to exist by its length check.
    ZidsSendAppMsgTo((int32_t)getBE32((const unsigned char *)msg + 8), reply, n, client);
    return 0;
}

int DVA_HandleReadRequest(const char *msg, int len)
{
    return DVA_HandleReadRequestFrom(msg, len, 0);
}
