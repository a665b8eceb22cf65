// Radar sensor model building blocks: the instance's random values, the radar equation, occlusion
// loss, detection probability, existence counter, moving average and the object list's stable
// slots. Per cycle; nothing here allocates, locks or logs.
#include "sensors/RadarSensor_Internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr double FourPiCubed = 1984.4017075391882; // (4 pi)^3
constexpr int ExistMax = 7;

} // namespace

// ---- random values ----

double radarSensor_Uniform(unsigned *state)
{
    return rand_r(state) / 2147483647.0;
}

double radarSensor_Normal(unsigned *state, double m, double a)
{
    double u1 = 0, s = 0;
    do {
        u1 = 2 * radarSensor_Uniform(state) - 1;
        const double u2 = 2 * radarSensor_Uniform(state) - 1;
        s = u1 * u1 + u2 * u2;
    } while (!(s > 0 && s < 1));
    const double z = u1 * std::sqrt(-2 * std::log(s) / s);
    double dev = z * a / 3;
    if (dev > a || dev < -a) dev = 0;
    return m + dev;
}

double radarSensor_Fluctuation(unsigned *state)
{
    double u = 0;
    do u = radarSensor_Uniform(state);
    while (u >= 1);
    return 10 * std::log10(-std::log(1 - u));
}

// ---- signal model and detection ----

double radarSensor_RadarEquation(double pt, double lambda, double g, double rcs, double ls,
                                 double dist, double loss)
{
    return pt - 30 + 10 * std::log10(lambda * lambda / FourPiCubed) + 2 * g + rcs - ls -
           40 * std::log10(dist) + loss;
}

double radarSensor_OcclusionLoss(double h, double v)
{
    double q = 1 - h * v;
    if (std::fabs(q) < static_cast<double>(1e-9f)) q = static_cast<double>(1e-9f);
    return 20 * std::log10(q);
}

double radarSensor_ProbDetect(double e, double snr)
{
    const double lin = std::pow(10.0, snr / 10);
    return 0.5 * std::erfc(e - std::sqrt(lin / 2));
}

int radarSensor_ExistStep(int pe, double probDetect, double probDetectMin, int measStat)
{
    if (probDetect > probDetectMin) {
        if (pe <= -1) return 0;
        return pe < ExistMax ? pe + 1 : ExistMax;
    }
    if (measStat == RadarMeas_New || pe <= 0) return 0;
    return pe <= 8 ? pe - 1 : ExistMax;
}

double radarSensor_Attenuation(double f, double rain, double fog)
{
    const double gases = 0.00136 * f * f - 0.2325 * f + 10.255;
    const double wet =
        rain < 1e-9 ? 0.0 : (0.013 * f + 0.1319) * std::pow(rain, 0.8787 - 0.002 * f);
    const double mist = 800.8 * std::pow(fog, -1.43);
    return gases + wet + mist;
}

double radarSensor_MovAvg(tRadarMovAvg *f, int objId, double x)
{
    const int window = std::min<int>(f->Window, RadarFilter_History);
    if (f->ObjId == objId) {
        if (f->Count < window) f->Count++;
    } else {
        f->ObjId = objId;
        f->Count = window < 1 ? 0 : 1;
    }
    for (int k = RadarFilter_History - 1; k > 0; k--) f->Hist[k] = f->Hist[k - 1];
    f->Hist[0] = x;
    if (f->Count < 1) return x;
    double sum = 0;
    for (int k = 0; k < f->Count; k++) sum += f->Hist[k];
    return sum / f->Count;
}

// ---- object list ----

int radarSensor_GetFreeId(int *idMap, int n)
{
    for (int k = 0; k < n; k++)
        if (idMap[k] < 0) {
            idMap[k] = 1;
            return k;
        }
    return -1;
}

void radarSensor_Release(tRadarEntry *e, int *idMap)
{
    if (e->Slot >= 0) idMap[e->Slot] = -1;
    e->Slot = -1;
    e->Active = 0;
    e->Obj.DynProp = 0;
}

int radarSensor_ListSlots(tRadarEntry **list, int n, int *idMap, int maxNumObj)
{
    for (int k = 0; k < n; k++) {
        tRadarEntry *e = list[k];
        if (e->Obj.ProbExist < 1) {
            if (e->Active) radarSensor_Release(e, idMap);
        } else {
            e->Active = 1;
        }
    }
    // By distance; equal distances keep the list's order, so that a run repeats bit for bit.
    // Insertion in place: the list is short and a stable sort of the library would take memory.
    for (int k = 1; k < n; k++) {
        tRadarEntry *e = list[k];
        int j = k;
        for (; j > 0 && list[j - 1]->Obj.Dist > e->Obj.Dist; j--) list[j] = list[j - 1];
        list[j] = e;
    }
    // The farthest beyond the list's length lose their slots first, so that the nearer new
    // objects find free ones.
    int count = 0;
    for (int k = 0; k < n; k++) {
        if (!list[k]->Active) continue;
        if (++count > maxNumObj) radarSensor_Release(list[k], idMap);
    }
    count = 0;
    for (int k = 0; k < n && count < maxNumObj; k++) {
        tRadarEntry *e = list[k];
        if (!e->Active) continue;
        count++;
        if (e->Obj.MeasStat == RadarMeas_New && e->Slot < 0) {
            e->Slot = radarSensor_GetFreeId(idMap, maxNumObj);
            if (e->Slot < 0) e->Active = 0;
        }
    }
    return count;
}

void radarSensor_Publish(tRadarEntry *const *list, int n, tRadarObj *objList, int maxNumObj)
{
    for (int k = 0; k < maxNumObj; k++) {
        objList[k] = tRadarObj{};
        objList[k].ObjId = -1;
    }
    for (int k = 0; k < n; k++) {
        const tRadarEntry *e = list[k];
        if (e->Active && e->Slot >= 0 && e->Slot < maxNumObj) objList[e->Slot] = e->Obj;
    }
}
