// What the raw-signal sensor tests share: the capture of the messages a module sends (through the
// core's publish hook and on channel 1, a refusal of chosen chunks by the link), the reading of
// their little-endian fields, stand-in GPU-sensor clients by cluster, and the fixture set-up of a
// module test (project folder, hooks, sensor framework) with its restoration.
#pragma once

#include "core/dict/DataDict.h"
#include "core/rt/InfoParam.h"
#include "core/rt/SimCore.h"
#include "core/rt/SimCore_GPUSensor.h"
#include "infofile/Info.h"
#include "sensors/BdyFrame.h"
#include "sensors/RSISensor.h"
#include "sensors/SensorAssembly.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "vehicle/Vehicle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace rsitest {

using Bytes = std::vector<unsigned char>;
using Keys = std::map<std::string, std::string>;

// An expected refusal of a settings table: "<text>@<key>" becomes "<text> ('<value>'), key
// '<prefix><key>', file '<file>'", the value the row's changes give the key; others as they are.
inline std::string keyedError(const std::string &e, const Keys &changes, const std::string &prefix,
                              const std::string &file = "")
{
    const size_t at = e.rfind('@');
    if (at == std::string::npos) return e;
    const std::string key = e.substr(at + 1);
    const auto v = changes.find(key);
    return e.substr(0, at) + " ('" + (v == changes.end() ? "" : v->second) + "'), key '" + prefix + key +
           "', file '" + file + "'";
}

inline std::vector<Bytes> Published; // messages through the core's publish hook
inline std::vector<Bytes> Sent;      // messages on channel 1
inline int RefusedChunkKind = -1;    // chunk messages of this kind (offset 8) the link refuses

inline int capturePublish(int, const void *data, int len)
{
    const auto *p = static_cast<const unsigned char *>(data);
    Published.emplace_back(p, p + len);
    return 0;
}
// Keeps every message sent on channel 1 but the chunks (id 48 in byte 0) of RefusedChunkKind,
// which the link refuses.
inline int captureSend(const void *data, int len)
{
    const auto *p = static_cast<const unsigned char *>(data);
    if (RefusedChunkKind >= 0 && len >= 12 && RSI_GetInt(p + 8) == RefusedChunkKind) return -1;
    Sent.emplace_back(p, p + len);
    return 0;
}

inline int i32(const Bytes &m, int off)
{
    return RSI_GetInt(m.data() + off);
}
inline float f32(const Bytes &m, int off)
{
    return float(RSI_GetFloat(m.data() + off));
}
inline double f64(const Bytes &m, int off)
{
    uint64_t u = uint32_t(i32(m, off)) | uint64_t(uint32_t(i32(m, off + 4))) << 32;
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}

// Stand-in clients: cluster c of any file is served by GPU[c] (c < nClients); the client type
// asked for must be ClientType.
inline tGPUSensor GPU[4];
inline int nClients = 2;
inline int ClientType = 0;
inline tGPUSensor *assign(int64_t key, int type)
{
    const int c = int(key & 0xffffffff);
    EXPECT_EQ(type, ClientType);
    return c >= 0 && c < nClients ? &GPU[c] : nullptr;
}

// The material library of one material every kind of raw-signal sensor reads (after the file's
// first line).
inline const char MatLibText[] = "FileIdent = MaterialLib 14\nMaterials.N = 1\n"
                                 "Material.1.Radar.Permittivity = 5.5\n"
                                 "Material.1.Radar.Scattering = 10\n"
                                 "Material.1.USonic.Reflection = 0.75\n"
                                 "Material.1.USonic.Scattering = 30\n"
                                 "Material.1.Lidar.OutgoingRay = specular\n"
                                 "Material.1.Lidar.TransmittanceLimit = 0.25\n"
                                 "Material.1.Lidar.BsdfParams = 0.2 0.5 45 0.25 0.5 0.625 0.125 0\n";

// An active assembly entry of type, parameter set j of inf and cluster of the vehicle file, named
// name at pos on Vehicle_Fr1A; more(entry) changes it before it goes in.
template <class F>
void pushAssemblyEntry(int type, const std::string &name, int j, int cluster, const double pos[3], tInfo *inf,
                       F &&more)
{
    tSensorAssemblyEntry e{};
    e.Active = 1;
    e.Type = static_cast<tSensorType>(type);
    e.RefParam = j;
    e.RefCluster = tSensorClusterRef{cluster, InfoParam_Str2FileId("Vehicle")};
    const double zero[3] = {0, 0, 0};
    ASSERT_EQ(BdySensor_Init(&e.BdySensor, pos, zero, name.c_str(), "Vehicle_Fr1A"), 0);
    e.InfoFile = inf;
    more(e);
    ASSERT_EQ(sensorAssembly_pushBack(&e), 0);
}
// Cross-echo flags into an ultrasonic entry (allocated as the assembly keeps them).
inline void setCrossEchoes(tSensorAssemblyEntry &e, const std::vector<int> &flags)
{
    e.CrossEchoes.n = int(flags.size());
    e.CrossEchoes.Flags = static_cast<int *>(calloc(flags.size(), sizeof(int)));
    for (size_t k = 0; k < flags.size(); k++) e.CrossEchoes.Flags[k] = flags[k];
}

// The fixture part every raw-signal module test has: a project folder of its own with
// Data/Sensor, the core's publish hook and the module hooks on the captures, the parameter
// bindings, the quantity dictionary, the frame Vehicle_Fr1A, the sensor assembly and a parameter
// handle Inf for the instances' sets. The derived fixture sets up its clients and module after
// setUpModule and cleans its module up before tearDownModule, which puts everything back and
// expects no error left in the log.
class RSIModuleTest : public ::testing::Test {
  protected:
    std::filesystem::path Project;
    std::string ProjectStr;
    char *Project0 = nullptr, *Data0 = nullptr;
    tVehicleAnim Anim0{};
    tRSISimCore RSI0{};
    tBdyFrame Fr1A{};
    tInfo *Inf = nullptr;
    int nEntries = 0;

    // name: the project folder's stem; type: the GPU-client type the module asks for.
    void setUpModule(const char *name, int type)
    {
        LogCatch::startCounted();
        InfoParam_Init();
        Project = std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid()));
        std::filesystem::create_directories(Project / "Data" / "Sensor");
        ProjectStr = Project.string();
        Project0 = SimCore.ProjectDir;
        Data0 = SimCore.DataDir;
        SimCore.ProjectDir = ProjectStr.data();
        SimCore.DataDir = nullptr;
        SimCore.FirstInit = 0;
        SimCore.DeltaT = 0.001;
        SimCore.StepsPerSec = 1000;
        Anim0 = Vehicle_Anim;
        Vehicle_Anim.SimCore_Anim_PublishMsg = capturePublish;
        RSI0 = RSI_SimCore;
        RSI_SimCore = {};
        RSI_SimCore.GPUSensor_Assign = assign;
        RSI_SimCore.SendAppMsg = captureSend;
        Published.clear();
        Sent.clear();
        RefusedChunkKind = -1;
        ClientType = type;
        for (tGPUSensor &g : GPU) g = tGPUSensor{};
        DDictInit();
        BdyFrame_Init();
        ASSERT_EQ(BdyFrame_Register("Vehicle_Fr1A", &Fr1A), &Fr1A);
        Inf = InfoNew();
        ASSERT_EQ(SensorAssembly_Init(), 0);
    }
    void tearDownModule()
    {
        nGPUSensorsUsed = 0;
        SensorAssembly_Cleanup();
        BdyFrame_CleanUp();
        InfoDelete(Inf);
        Inf = nullptr;
        DDictUninit();
        InfoParam_Cleanup();
        RSI_SimCore = RSI0;
        Vehicle_Anim = Anim0;
        SimCore.ProjectDir = Project0;
        SimCore.DataDir = Data0;
        SimCore.RandomSeedUsed = 0;
        RefusedChunkKind = -1;
        std::filesystem::remove_all(Project);
        EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{});
        LogOutputHook = nullptr;
    }

    // A parameter file of the project's Data/Sensor.
    void writeFile(const std::string &name, const std::string &body)
    {
        std::ofstream(Project / "Data" / "Sensor" / name) << "#INFOFILE1.1 - Do not remove this line!\n" << body;
    }
    // The material library of one material every kind of raw-signal sensor reads.
    void writeMatLib() { writeFile("MaterialLib", MatLibText); }
    // A text key of Inf with one line per '|'-separated part of text.
    void setLines(const std::string &key, const std::string &text)
    {
        std::vector<std::string> lines;
        size_t a = 0;
        while (a <= text.size()) {
            size_t b = text.find('|', a);
            if (b == std::string::npos) b = text.size();
            lines.push_back(text.substr(a, b - a));
            a = b + 1;
        }
        std::vector<const char *> ptrs;
        for (auto &l : lines) ptrs.push_back(l.c_str());
        ptrs.push_back(nullptr);
        InfoSetTxt(Inf, key.c_str(), ptrs.data());
    }
    // An active assembly entry of type, parameter set j and cluster, named name at pos on
    // Vehicle_Fr1A with Inf as its file; more(entry) changes it before it goes in.
    template <class F>
    void pushEntry(int type, const std::string &name, int j, int cluster, const double pos[3], F &&more)
    {
        pushAssemblyEntry(type, name, j, cluster, pos, Inf, more);
        nEntries++;
    }
    void pushEntry(int type, const std::string &name, int j, int cluster, const double pos[3])
    {
        pushEntry(type, name, j, cluster, pos, [](tSensorAssemblyEntry &) {});
    }
    static std::vector<std::string> errors() { return LogCatch::take(LogKind_Err, false); }
};

} // namespace rsitest
