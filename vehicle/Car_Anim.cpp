// Car geometry for the 3D visualisation: at the end of a full build the car writes its outer
// skin, masses, wheel slots and tires into the vehicle configuration (which the vehicle's
// messages 11 and 15 carry), sends the cab and platform in message 23 and, during a vehicle
// reconfiguration, the movie skin in message 25. Test-run start thread; the messages are built
// in stack buffers, big-endian as the wire wants them.
#include "vehicle/Car.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/store/DStore.h"
#include "infofile/Info.h"
#include "vehicle/Car_Tire.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Car_Susp.h"
#include "vehicle/susp/Susp_KnC_DoubleWishbone.h"
#include "vehicle/susp/Susp_KnC_DoubleWishboneExtend.h"
#include "vehicle/susp/Susp_KnC_McPherson.h"
#include "vehicle/susp/Susp_KnC_McPhersonExtend.h"
#include "vehicle/susp/Susp_KnC_FourLink.h"
#include "vehicle/susp/Susp_KnC_FourLinkExtend.h"
#include "vehicle/susp/Susp_KnC_FourLinkModExtend.h"
#include "vehicle/tire/Tire.h"
#include "vehicle/Vehicle.h"
#include "vehicle/VhclUtils.h"
#include "zid/ZidWire.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

enum { Cab = 0, Plf = 1 };

// Design position of slot's wheel carrier (the centre of a twin pair), Fr1.
const double *slotPos(int slot)
{
    return car.SuspMod[slot].CoM_Design_1;
}

// The vehicle's outer skin from the wheel slots (rear lower point, front upper point).
void skinFromWheels(double skin[6])
{
    const int nAxle = Vehicle_nAxle + 2;
    const double w = 0.25 * car.Axle.WheelBase;
    auto x = [](int s) { return slotPos(s)[0]; };
    auto y = [](int s) { return slotPos(s)[1]; };
    auto z = [](int s) { return slotPos(s)[2]; };

    double xr = x(2), yl = std::max(y(0), y(2)), zr = z(2), yr = std::min(y(1), y(3));
    if (nAxle >= 3) {
        xr = std::min(xr, x(4));
        yl = std::max(yl, y(4));
        zr = std::min(zr, z(4));
        yr = std::min(yr, y(5));
    }
    if (nAxle >= 4) {
        yl = std::max(yl, y(6));
        yr = std::min(yr, y(7));
    }
    skin[0] = xr - std::max(1.0, w);
    if (car.HitchPnt.pos[0] > skin[0]) skin[0] = car.HitchPnt.pos[0] - 0.05;
    skin[1] = yl + 0.12;
    skin[2] = zr - 0.05;
    skin[3] = x(1) + std::max(1.2, w);
    skin[4] = yr - 0.12;
    skin[5] = z(1) + 1.2;
}

// Overhangs of the skin beyond the first front and the last rear axle (0 and a warning when
// the skin ends inside the axles).
void overhangs(tInfo *inf, const double skin[6])
{
    // the skin the data set gives is named; one made of the wheels is not the user's
    const bool given = inf != nullptr && iEntryHasValue(inf, "Vehicle.OuterSkin") == 1;
    const auto warn = [&](const char *text) {
        if (given)
            iValueWarn(inf, "Vehicle.OuterSkin", "%s", text);
        else
            LogWarnF(EC_Init, "%s", text);
    };
    tVhclCfg &c = Vehicle.Cfg;
    c.OverhangFront = skin[3] - 0.5 * (slotPos(0)[0] + slotPos(1)[0]);
    if (c.OverhangFront < 0) {
        warn("Vehicle Outer Skin: The x-position of the front upper point is smaller than the "
             "front axle");
        c.OverhangFront = 0;
    }
    static const int lastRear[5] = {2, 4, 4, 8, 10}; // left slot of the last rear axle
    const int l = lastRear[std::clamp(Vehicle_nAxle, 0, 4)];
    c.OverhangRear = 0.5 * (slotPos(l)[0] + slotPos(l + 1)[0]) - skin[0];
    if (c.OverhangRear < 0) {
        warn("Vehicle Outer Skin: The x-position of the rear lower point is bigger than the rear "
             "axle");
        c.OverhangRear = 0;
    }
}

void putFloats(unsigned char *p, const double *v, int n)
{
    for (int i = 0; i < n; i++) zidPutFloat(p + 4 * i, v[i]);
}

int publish(int id, const void *data, int len)
{
    return Vehicle_Anim.SimCore_Anim_PublishMsg != nullptr
               ? Vehicle_Anim.SimCore_Anim_PublishMsg(id, data, len)
               : -1;
}

// One block of message 23 (72 bytes from p) for a mounted component with its skin (absolute,
// Fr1): flag, joint, skin and centre of mass relative to the joint, mass.
void putMountBlock(unsigned char *p, const tCarEMB &m, const double skin[6])
{
    p[0] = 1;
    putFloats(p + 4, m.JointPos, 3);
    double rel[6];
    for (int k = 0; k < 6; k++) rel[k] = skin[k] - m.JointPos[k % 3];
    putFloats(p + 16, rel, 6);
    double com[3];
    for (int k = 0; k < 3; k++) com[k] = m.Bdy.pos[k] - m.JointPos[k];
    putFloats(p + 40, com, 3);
    zidPutFloat(p + 52, m.Bdy.mass);
}

// The vehicle's class as its data set names it in its FileIdent, which tells the visualisation
// the kind of vehicle it shows: the car model reads the data sets of cars ("Vantorix-Car 14")
// and of trucks ("Vantorix-Truck 14").
const char *vehicleClassOf(tInfo *inf)
{
    const char *ident = inf != nullptr ? iGetStrOpt(inf, "FileIdent", "") : "";
    const bool isCar = ident != nullptr && strncmp(ident, "Vantorix-Car", 12) == 0;
    return SimCore_VhclClass_Str(isCar ? VhclClass_Car : VhclClass_Truck);
}

// The data set's wheel sizes ("Wheel.<w>.NomRadius", "RimRadius", "NomWidth", "FLoadMax") are
// those of the vehicle configuration of an external model: the car takes each from its tire. One
// that no wheel has (0, below 0, no number) is said with what the car takes, lest it be taken
// for the one in force.
void warnWheelSizesNoneHas(tInfo *inf, int slot)
{
    const char *name = Vehicle_WheelPos_Vehicle(slot, TireNoStyle_Wheel);
    if (inf == nullptr || name == nullptr) return;
    const tVhclCfgWheel &w = Vehicle.Cfg.Wheel[slot];
    const struct {
        const char *key, *what, *unit;
        double taken;
    } sizes[] = {{"NomRadius", "nominal radius", "m", w.NomRadius},
                 {"RimRadius", "rim radius", "m", w.RimRadius},
                 {"NomWidth", "nominal width", "m", w.NomWidth},
                 {"FLoadMax", "load limit", "N", w.FLoadMax}};
    for (const auto &z : sizes) {
        const std::string key = std::string("Wheel.") + name + "." + z.key;
        double v = 0;
        const int r = iTextNumber(iGetStrOpt(inf, key.c_str(), nullptr), &v);
        if (r == 0 || (r > 0 && std::isfinite(v) && v > 0)) continue;
        iValueWarn(inf, key.c_str(),
                   "Value '%s' is no positive number: the car takes the %s %g %s of its tire",
                   iValueText(inf, key.c_str()), z.what, z.taken, z.unit);
    }
}

} // namespace

void Car_Tire2Cfg(int slot)
{
    if (slot < 0 || slot >= CarModel_nSuspMod) return;
    const tSuspMod &s = car.SuspMod[slot];
    const double d = s.WhlDesign_1[1] - s.CoM_Design_1[1];
    const double side = slot % 2 == 0 ? d : -d;
    static const int group[CarModel_nSuspMod] = {-1, -1, 0, 0, 1, 1, -1, -1, 2, 2, 3, 3};
    const bool twin = group[slot] >= 0 && car.TwinTiresOn[group[slot]] != 0;
    const auto *h = static_cast<const tTireHead *>(Car_TireTab[slot][0].Model);
    tVhclCfgWheel &w = Vehicle.Cfg.Wheel[slot];
    w.NomRadius = h != nullptr ? h->NomRadius : 0.3;
    w.RimRadius = h != nullptr ? h->RimRadius : 0.22;
    w.Offset1 = side;
    w.NomWidth = h != nullptr ? h->NomWidth : 0.09;
    w.Offset2 = -side;
    w.TwinWidth = twin ? w.NomWidth : 0.0;
    w.FLoadMax = h != nullptr ? h->FLoadMax : 4000;
}

int Car_BuildMountMsg(unsigned char *buf, tInfo *inf)
{
    memset(buf, 0, Car_MountMsgLen);
    zidPut16(buf, (uint16_t)Car_MountMsgId);
    const double *vs = Vehicle.Cfg.OuterSkin;
    const tCarEMB &cab = car.EMB[Cab], &plf = car.EMB[Plf];
    double cabSkin[6] = {0, 0, 0, 0, 0, 0};
    if (cab.Mounted) {
        if (!Vhcl_GetSixNumbers(inf, "Cab.OuterSkin", cabSkin)) {
            const double *p0 = slotPos(0);
            cabSkin[0] = std::min(p0[0] - 1.5 * p0[2], cab.Bdy.pos[0] - 0.5);
            cabSkin[1] = vs[1];
            cabSkin[2] = 2.5 * p0[2];
            memcpy(cabSkin + 3, vs + 3, 3 * sizeof(double));
        }
        putMountBlock(buf + 4, cab, cabSkin);
    }
    if (plf.Mounted) {
        double skin[6];
        if (!Vhcl_GetSixNumbers(inf, "Plf.OuterSkin", skin)) {
            skin[0] = vs[0];
            skin[1] = vs[1];
            skin[2] = 2.5 * slotPos(2)[2];
            skin[3] =
                cab.Mounted ? cabSkin[0] - slotPos(1)[2] : slotPos(1)[0] - 2.5 * slotPos(1)[2];
            skin[4] = vs[4];
            skin[5] = vs[5];
        }
        putMountBlock(buf + 76, plf, skin);
    }
    return Car_MountMsgLen;
}

int Car_CreateAnimMsg(tInfo *inf)
{
    const char *movie = inf != nullptr ? iGetStrOpt(inf, "Zozur.Skin.FName", "") : "";
    const std::string skinFile = movie != nullptr ? movie : "";

    // 1. A reconfigured vehicle tells the visualisation its new movie skin.
    if (SimCore.VhclReconfig) {
        unsigned char msg[4 + 4096] = {};
        const size_t n = std::min(skinFile.size(), sizeof msg - 5);
        zidPut16(msg, (uint16_t)Car_SkinMsgId);
        memcpy(msg + 4, skinFile.data(), n);
        publish(Car_SkinMsgId, msg, int(n + 5));
    }

    // 2. The result file says what the movie shows.
    if (SimCore.DStore != nullptr) {
        if (tInfo *ri = DStoreGetInfo(SimCore.DStore)) {
            InfoSetStr(ri, "Anim.VehicleClass", vehicleClassOf(inf));
            InfoSetStr(ri, "Anim.Vehicle.MovieSkin", skinFile.c_str());
        }
    }

    // 3.-5. The vehicle's skin, masses, wheel slots and tires into the configuration.
    tVhclCfg &c = Vehicle.Cfg;
    double skin[6];
    if (!Vhcl_GetSixNumbers(inf, "Vehicle.OuterSkin", skin)) skinFromWheels(skin);
    memcpy(c.OuterSkin, skin, sizeof skin);
    overhangs(inf, skin);
    c.SkinLeft = skin[1] - car.PoI.pos[1];
    c.SkinRight = skin[4] - car.PoI.pos[1];
    memcpy(c.PoI, car.PoI.pos, sizeof c.PoI);
    memcpy(c.Msg.BodyPos, car.ConBdy1.pos, sizeof c.Msg.BodyPos);
    c.Msg.BodyMass = car.ConBdy1.mass;
    c.Msg.BodyIyy = car.ConBdy1.I[1][1];
    // With a trailer the car has set the hitch for the coupling already.
    if (SimCore.TestRunInf == nullptr || iGetStrOpt(SimCore.TestRunInf, "Trailer", "")[0] == '\0')
        memcpy(c.HitchPos, car.HitchPnt.pos, sizeof c.HitchPos);
    const int n = std::clamp(c.nWheels, 0, int(CarModel_nSuspMod));
    for (int i = 0; i < n; i++) {
        memcpy(c.Wheel[i].pos, slotPos(i), sizeof c.Wheel[i].pos);
        Car_Tire2Cfg(i);
        warnWheelSizesNoneHas(inf, i);
    }
    c.FlexBody = VehicleModelId == 1 ? 1 : 0;
    for (int k = 0; k < 3; k++) c.FlexJointPos[k] = c.FlexBody ? car.Flex.JointFr1Fr1B.pos[k] : 0;
    Vehicle_CreateVhclMsgFromCfg(SimCore.VhclClass);

    // 6. Cab and platform.
    unsigned char mount[Car_MountMsgLen];
    Car_BuildMountMsg(mount, inf);
    publish(Car_MountMsgId, mount, Car_MountMsgLen);

    // 7. The suspension's kinematics; the multibody axles publish through the same call.
    McPherson_AnimPublish = publish;
    DoubleWishbone_AnimPublish = publish;
    McPhersonExtend_AnimPublish = publish;
    DoubleWishboneExtend_AnimPublish = publish;
    FourLinkExtend_AnimPublish = publish;
    FourLink_AnimPublish = publish;
    FourLinkModExtend_AnimPublish = publish;
    Car_Susp_CreateAnimMsg();
    return 0;
}
