// The object sensors and the traffic objects as the longitudinal assistance controllers see them:
// plain records of the values they read and the hook table through which they reach the sensors'
// library above them. The program fills the table at start-up; each missing entry answers as
// written beside it. The entries the cycle calls copy values only and allocate nothing.
#pragma once

// The relevant target of an object sensor, as of the sensor's last triggered cycle.
struct tLongCtrlRelvTgt {
    int ObjId;        // object id of the relevant target, -1 none
    int dtct;         // 1 when the target selection found a relevant target
    double ds_p;      // distance to the target's nearest point [m]
    double dv_p;      // radial velocity of that point, negative when closing [m/s]
    double TimeStamp; // simulation time of the sensor's last triggered cycle [s]
};

// The motion of a traffic object along its path.
struct tLongCtrlTrfObj {
    double LongVel; // longitudinal speed [m/s]
    double LongAcc; // longitudinal acceleration [m/s^2]
};

// The functions of the sensors' library the controllers call (the program fills the table).
struct tLongCtrlSensors {
    int (*FindObjectSensor)(const char *name);          // NULL: -1, no sensor of that name
    int (*MountPos)(int iSensor, double pos[3]);        // NULL: -1, pos untouched; else 0 and the
                                                        // mounting position, vehicle frame [m]
    int (*RelvTgt)(int iSensor, tLongCtrlRelvTgt *tgt); // NULL: -1 and no target (ObjId -1)
    int (*TrfObj)(int objId, tLongCtrlTrfObj *obj);     // NULL: -1, no such traffic object
};
inline tLongCtrlSensors LongCtrl_Sensors{};

// The calls through the table, each with the answer of a missing entry.
inline int LongCtrlSensors_FindObjectSensor(const char *name)
{
    return LongCtrl_Sensors.FindObjectSensor != nullptr ? LongCtrl_Sensors.FindObjectSensor(name)
                                                        : -1;
}
inline int LongCtrlSensors_MountPos(int iSensor, double pos[3])
{
    return LongCtrl_Sensors.MountPos != nullptr ? LongCtrl_Sensors.MountPos(iSensor, pos) : -1;
}
inline int LongCtrlSensors_RelvTgt(int iSensor, tLongCtrlRelvTgt *tgt)
{
    if (LongCtrl_Sensors.RelvTgt != nullptr) return LongCtrl_Sensors.RelvTgt(iSensor, tgt);
    *tgt = tLongCtrlRelvTgt{-1, 0, 0.0, 0.0, 0.0};
    return -1;
}
inline int LongCtrlSensors_TrfObj(int objId, tLongCtrlTrfObj *obj)
{
    return LongCtrl_Sensors.TrfObj != nullptr ? LongCtrl_Sensors.TrfObj(objId, obj) : -1;
}
