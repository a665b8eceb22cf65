// The shape every sensor module shares: its process-wide instance array that grows by doubling,
// the look-ups by name and index, and the copy of the body sensors of its active assembly entries
// at the test-run start. One implementation for all modules. Simulation thread only; nothing here
// runs per cycle.
#pragma once

#include "sensors/BdyFrame.h"
#include "core/dict/DataDict.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>

struct tInfo;
struct tSensorAssemblyEntry;

// Capacities of a module's instance array after its _Init.
enum {
    SensorModule_InitCountMax = 5,   // the ideal sensors and the radar sensor
    SensorModule_InitCountMaxRSI = 8 // camera, ground-truth, object-by-lane, raw-signal sensors
};

// The body sensor of an instance record. An instance record is a tBdySensor or begins with one;
// a module whose record keeps it elsewhere passes an accessor of its own in place of this one.
struct SensorModule_FirstBdy {
    template <class T>
    const tBdySensor *operator()(const T &rec) const
    {
        static_assert(std::is_standard_layout_v<T>, "an instance record must be standard layout");
        return reinterpret_cast<const tBdySensor *>(&rec);
    }
};

// ---- used by the templates below ----

// The capacity after doubling countMax (at least 1) until it is at least n; -1 when that
// exceeds the int range.
int sensorModule_GrownCapacity(int countMax, int n);
// "%s: failed to allocate memory" (label), class EC_Init; returns -1.
int sensorModule_NoMemory(const char *label);
// The ambiguity warning of a match after the first ".", class EC_General.
void sensorModule_WarnAmbiguous(const char *label, const char *name);
// Assembly entry of the instance named name of the type: its parameter file (NULL) and the index
// of Sensor.<i> in that file (-1).
tInfo *sensorModule_AssemblyInfoFile(const char *name, int type);
int sensorModule_AssemblyInfoFileIndex(const char *name, int type);
// Copies the body sensors of the first n active assembly entries of the type into the n slots
// first, first + stride bytes, ...: 0; -1 after "%s: Invalid Sensor ID" (label and instance k
// made with "%s %d"), class EC_Init.
int sensorModule_CopyBdySensors(const char *label, int type, int n, tBdySensor *first,
                                size_t stride);
// The start of reading instance i (message name disp) from its assembly entry e: the key prefix
// "Sensor.Param.<j>." of its parameter set into prefix (size n), its body sensor into *bdy and
// its orientation (deg) into rotDeg: 0; -1 after "%s %d: Invalid Sensor ID" (label, i),
// "%s: Invalid Sensor ID" or "%s: Error reading Orientation" (disp), class EC_Init.
int sensorModule_ReadEntryStart(const tSensorAssemblyEntry *e, const char *label, int i,
                                const char *disp, char *prefix, size_t n, tBdySensor *bdy,
                                double rotDeg[3]);

// ---- instance arrays ----

// An array of cap records, each zeroed or, with init, a copy of *init; NULL when memory runs
// out. Freed with std::free.
template <class T>
T *SensorModule_Alloc(int cap, const T *init = nullptr)
{
    static_assert(std::is_trivially_copyable_v<T>, "instance records are plain records");
    if (cap <= 0) return nullptr;
    T *arr = static_cast<T *>(std::calloc(static_cast<size_t>(cap), sizeof(T)));
    if (arr && init)
        for (int i = 0; i < cap; i++) std::memcpy(static_cast<void *>(&arr[i]), init, sizeof(T));
    return arr;
}

// Makes room for n instances: below n, the capacity is doubled until it is at least n and the
// array replaced by a zeroed one (or copies of *init) of that capacity. The new array is taken
// before the old one is freed, so a failure leaves the array and its capacity as they were:
// -1 after "%s: failed to allocate memory" (label). 0 otherwise.
template <class T>
int SensorModule_Grow(const char *label, T *&arr, int &countMax, int n, const T *init = nullptr)
{
    if (n <= countMax) return 0;
    const int cap = sensorModule_GrownCapacity(countMax, n);
    T *grown = cap < 0 ? nullptr : SensorModule_Alloc<T>(cap, init);
    if (!grown) return sensorModule_NoMemory(label);
    std::free(arr);
    arr = grown;
    countMax = cap;
    return 0;
}

// The same for a public array with its parallel internal one (internal records zeroed): both
// replaced, or neither.
template <class T, class P>
int SensorModule_Grow2(const char *label, T *&arr, P *&priv, int &countMax, int n,
                       const T *init = nullptr)
{
    if (n <= countMax) return 0;
    const int cap = sensorModule_GrownCapacity(countMax, n);
    T *grown = cap < 0 ? nullptr : SensorModule_Alloc<T>(cap, init);
    P *grownPriv = grown ? SensorModule_Alloc<P>(cap) : nullptr;
    if (!grownPriv) {
        std::free(grown);
        return sensorModule_NoMemory(label);
    }
    std::free(arr);
    std::free(priv);
    arr = grown;
    priv = grownPriv;
    countMax = cap;
    return 0;
}

// ---- look-ups ----

// Index of the instance named name: the first whose name equals it; else the first whose name
// after its first "." equals it, with the ambiguity warning; else -1.
template <class T, class BdyOf = SensorModule_FirstBdy>
int SensorModule_FindIndexForName(const char *label, const T *arr, int count, const char *name,
                                  BdyOf bdyOf = {})
{
    if (!arr || !name) return -1;
    for (int i = 0; i < count; i++)
        if (std::strcmp(bdyOf(arr[i])->name, name) == 0) return i;
    for (int i = 0; i < count; i++) {
        const char *dot = std::strchr(bdyOf(arr[i])->name, '.');
        if (dot && std::strcmp(dot + 1, name) == 0) {
            sensorModule_WarnAmbiguous(label, name);
            return i;
        }
    }
    return -1;
}

// Instance i, or NULL for an index out of range.
template <class T>
T *SensorModule_GetByIndex(T *arr, int count, int i)
{
    return arr && i >= 0 && i < count ? &arr[i] : nullptr;
}

// Id of instance i's mount frame, -1 for an index out of range (or no frame).
template <class T, class BdyOf = SensorModule_FirstBdy>
int SensorModule_GetMountFrame(const T *arr, int count, int i, BdyOf bdyOf = {})
{
    if (!arr || i < 0 || i >= count) return -1;
    const tBdyFrame *f = bdyOf(arr[i])->frame;
    return f ? f->id : -1;
}

// Parameter file of instance i's assembly entry (module type type), NULL for an index out of
// range or when the assembly holds no such entry.
template <class T, class BdyOf = SensorModule_FirstBdy>
tInfo *SensorModule_GetAssemblyInfoFile(int type, const T *arr, int count, int i, BdyOf bdyOf = {})
{
    if (!arr || i < 0 || i >= count) return nullptr;
    return sensorModule_AssemblyInfoFile(bdyOf(arr[i])->name, type);
}

// Index of Sensor.<i> of instance i's assembly entry in its file, -1 as above.
template <class T, class BdyOf = SensorModule_FirstBdy>
int SensorModule_GetAssemblyInfoFileIndex(int type, const T *arr, int count, int i,
                                          BdyOf bdyOf = {})
{
    if (!arr || i < 0 || i >= count) return -1;
    return sensorModule_AssemblyInfoFileIndex(bdyOf(arr[i])->name, type);
}

// ---- test-run start ----

// Copies the body sensors of the n first active assembly entries of the type into records
// 0 .. n-1 (which must exist: grow first). 0, or -1 after "%s: Invalid Sensor ID".
template <class T, class BdyOf = SensorModule_FirstBdy>
int SensorModule_CopyBdySensors(const char *label, int type, T *arr, int n, BdyOf bdyOf = {})
{
    if (n <= 0) return 0;
    if (!arr) return -1;
    tBdySensor *first = const_cast<tBdySensor *>(bdyOf(arr[0]));
    return sensorModule_CopyBdySensors(label, type, n, first, sizeof(T));
}

// The outside motion of an instance's mounting (position [m] and angles [rad] an outside model
// writes) as output quantities under the prefix the caller has set in df.
template <class Q>
void SensorModule_DeclExtMotion(tDDefault *df, Q *q)
{
    DDefDouble4(df, "tx_ext", "m", &q->tx_ext, DDictPlace_IO_Out);
    DDefDouble4(df, "ty_ext", "m", &q->ty_ext, DDictPlace_IO_Out);
    DDefDouble4(df, "tz_ext", "m", &q->tz_ext, DDictPlace_IO_Out);
    DDefDouble4(df, "rx_ext", "rad", &q->rx_ext, DDictPlace_IO_Out);
    DDefDouble4(df, "ry_ext", "rad", &q->ry_ext, DDictPlace_IO_Out);
    DDefDouble4(df, "rz_ext", "rad", &q->rz_ext, DDictPlace_IO_Out);
}
