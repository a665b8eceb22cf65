// The scene the sensor tests and benches set up around one sensor: the clock and the carrier's
// mount frame, the ego and the traffic in the vehicle list, the sensor's assembly entry, the
// usual radar settings, the cycle as the conductor runs it and the tear-down in reverse order.
#pragma once

#include "core/dict/DataDict.h"
#include "core/num/ObjectId.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "sensors/BdyFrame.h"
#include "sensors/SensorAssembly.h"
#include "sensors/Surrounding.h"
#include "vehicle/Vehicle.h"

#include "tests/common/TrafficObjects_TestUtil.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// A 1 ms clock at its first cycle, a fresh dictionary and frame list with the carrier's mount
// frame registered and level (identity rotation). 0 or -1 when the frame is refused.
inline int sensorScene_clockAndFrame(tBdyFrame &frame)
{
    SimCore.DeltaT = 0.001;
    SimCore.Time = 0;
    SimCore.CycleNo = 1;
    DDictInit();
    BdyFrame_Init();
    if (BdyFrame_GenRegisterId(ObjId_VehicleBase + MountFrame_Fr1A, &frame) != &frame) return -1;
    for (int i = 0; i < 3; i++) frame.Tr2Fr0[i][i] = 1;
    return 0;
}

// The carrier as the first, moving entry of the vehicle list, not a traffic object.
inline void sensorScene_ego(tTrafficObj &ego)
{
    ego.ObjId = Vhcl_No2ObjId(0);
    ego.TrfId = -1;
    ego.State = TrfState_Moving;
}

// The vehicle list: the ego, then one slot per traffic index up to capacity (empty slots NULL).
inline void sensorScene_vehicleList(tTrafficObj &ego, TrafficObjects &trf,
                                    std::vector<tTrafficObj *> &list, int capacity)
{
    list.assign(1 + capacity, nullptr);
    list[0] = &ego;
    for (int i = 0; i < Traffic_Data.nObj; i++) list[1 + i] = &trf.Pub(i);
    Traffic_Data.VehicleList = list.data();
    Traffic_Data.nEgo = 1;
    Traffic_Data.nVehicleMax = Traffic_Data.nVehicleCapacity = (int)list.size();
}

// How one sensor sits in the assembly: its type, quantity prefix, settings record, height on
// the mount frame, cycle time (ms), worker, outside motion and latency (s).
struct SensorSceneMount {
    tSensorType Type;
    const char *Name;
    tInfo *Inf;
    double Z = 0;
    int CycleTime = 1;
    bool Threaded = false;
    bool ExtMotion = false;
    double Latency = 0;
};

// One active sensor on the mount frame at (0, 0, Z), reading settings entry 0; 0 or the rc of
// the call that refused it.
inline int sensorScene_pushSensor(const SensorSceneMount &m)
{
    tSensorAssemblyEntry e{};
    e.Active = 1;
    e.Type = m.Type;
    e.RefParam = 0;
    e.RefCluster = {-1, -1};
    e.Parallelization = m.Threaded ? 1 : 0;
    e.ExtMotion = m.ExtMotion ? 1 : 0;
    e.Latency[0] = e.Latency[1] = m.Latency;
    const double pos[3] = {0, 0, m.Z};
    const int rc = BdySensor_Init(&e.BdySensor, pos, nullptr, m.Name, "Vehicle_Fr1A");
    if (rc != 0) return rc;
    BdySensor_SelectSignals(&e.BdySensor, BdySensor_Sig_Fr0);
    e.CycleTime = m.CycleTime;
    e.InfoFile = m.Inf;
    e.iInFile = 0;
    return sensorAssembly_pushBack(&e);
}

// The usual front radar (77 GHz, 150 m, 40 x 10 deg, 30 dBm) as settings entry 0, with the
// values named in changes in place of the usual ones.
inline void sensorScene_radarParams(
    tInfo *inf, std::initializer_list<std::pair<const char *, const char *>> changes = {})
{
    const char *usual[][2] = {
        {"MaxNumObj", "32"},
        {"Frequency", "77"},
        {"Range_max", "150"},
        {"Range_min", "0.5"},
        {"FoV", "40 10"},
        {"AccuracyAzimuth", "0.3"},
        {"AccuracyDistance", "0.3"},
        {"AccuracySpeed", "0.36"},
        {"ResolutionAzimuth", "1"},
        {"ResolutionDistance", "1"},
        {"ResolutionSpeed", "0.72"},
        {"Separability", "0.5"},
        {"TransmitPower", "30"},
        {"SystemLosses", "3"},
        {"NoiseBandWidth", "1e6"},
        {"NoiseFigure", "0"},
        {"ProbFalseAlarmIdx", "6"},
        {"ProbDetectMin", "0.5"},
        {"Gain.FName", "Radar_AntennaGain"},
    };
    for (const auto &kv : usual) {
        const char *value = kv[1];
        for (const auto &c : changes)
            if (std::string(c.first) == kv[0]) value = c.second;
        InfoSetStr(inf, (std::string("Sensor.Param.0.") + kv[0]).c_str(), value);
    }
}

// n cycles as the conductor runs them: cycle count, frames, the sensor's calculation, clock;
// stops at the first non-zero rc and returns it.
inline int sensorScene_cycle(int (*calc)(double), int n = 1)
{
    int rc = 0;
    for (int k = 0; k < n && rc == 0; k++) {
        SimCore.CycleNo++;
        BdyFrame_Calc();
        rc = calc(SimCore.DeltaT);
        SimCore.Time += SimCore.DeltaT;
    }
    return rc;
}

// The scene torn down in reverse: the sensor's instances, the surrounding sets, the assembly,
// the frames, the settings record, the dictionary; the vehicle list emptied.
template <class CleanUp> void sensorScene_teardown(CleanUp sensorCleanUp, tInfo *inf)
{
    sensorCleanUp();
    Surrounding_Cleanup();
    SensorAssembly_Cleanup();
    BdyFrame_CleanUp();
    InfoDelete(inf);
    DDictUninit();
    Traffic_Data.VehicleList = nullptr;
    Traffic_Data.nEgo = Traffic_Data.nVehicleMax = Traffic_Data.nVehicleCapacity = 0;
}
