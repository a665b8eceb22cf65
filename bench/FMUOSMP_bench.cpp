// One cycle of a sensor-model FMU: the tests' echo FMU OSMPEcho handed a serialised message of
// 1 KiB or 1 MiB each step (the input function hands over a message made beforehand), echoing it
// behind its header, and the output function copying what it receives into a buffer of its own,
// as a deserialising receiver reads it. Two copies of the message a step are the floor: the
// FMU's and the receiver's. allocs_per_cycle counts operator new, malloc, calloc and realloc.
#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "cosim/fmi/FMU.h"
#include "cosim/fmi/FMUSlave.h"
#include "cosim/fmi/FMU_OSMP.h"
#include "infofile/Info.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/BenchCAllocs.h"

namespace {

namespace fs = std::filesystem;

std::vector<unsigned char> Message;  // what the input function hands over
std::vector<unsigned char> Received; // where the output function copies to
long ReceivedBytes = 0;

void create(void **data, int *size)
{
    Message[0]++; // a new message each step, as far as the FMU can tell
    *data = Message.data();
    *size = (int)Message.size();
}
void release(void *) {}
void receive(const void *data, int size)
{
    std::memcpy(Received.data(), data, (size_t)size);
    ReceivedBytes += size;
}

std::string triple(const std::string &prefix, int vr, const char *causality)
{
    std::string s;
    const char *suffix[] = {".base.lo", ".base.hi", ".size"};
    for (int i = 0; i < 3; ++i)
        s += "<ScalarVariable name=\"" + prefix + suffix[i] + "\" valueReference=\"" + std::to_string(vr + i) +
             "\" causality=\"" + causality + "\" variability=\"discrete\"><Integer" +
             (std::strcmp(causality, "input") == 0 ? " start=\"0\"" : "") + "/></ScalarVariable>\n";
    return s;
}

void write(const fs::path &p, const std::string &text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// range(0): the message's bytes.
void BM_OSMPStep(benchmark::State &state)
{
    std::string tmpl = "/tmp/vtx-osmpbench-" + std::to_string(getpid()) + "-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) {
        state.SkipWithError("no project directory");
        return;
    }
    const fs::path dir = tmpl;
    const std::string dirText = dir.string();
    SimCore.ProjectDir = const_cast<char *>(dirText.c_str());
    SimCore.StartNo = 1;
    LogOutputHook = [](int, const char *, int) { return 1; };
    DDictInit();
    FMU_Init();

    const fs::path pl = dir / "Plugins";
    const char *guid = "{5d1f0c3a-7e42-4b8e-9a61-0e5c2f7d8a10}";
    write(pl / "OSMPEcho.fmu", "PK");
    write(pl / "OSMPEcho" / "modelDescription.xml",
          std::string("<?xml version=\"1.0\"?>\n<fmiModelDescription fmiVersion=\"2.0\" modelName=\"E\" guid=\"") + guid +
              "\">\n<CoSimulation modelIdentifier=\"OSMPEcho\"/>\n<VendorAnnotations><Tool name=\"net.pmsf.osmp\" "
              "xmlns:osmp=\"http://xsd.pmsf.net/OSISensorModelPackaging\"><osmp:osmp version=\"0.3.0\"/></Tool>"
              "</VendorAnnotations>\n<ModelVariables>\n" +
              triple("OSMPSensorViewIn", 1, "input") + triple("OSMPSensorDataOut", 4, "output") +
              "</ModelVariables>\n<ModelStructure/>\n</fmiModelDescription>\n");
    fs::create_directories(pl / "OSMPEcho" / "binaries" / "linux64");
    fs::copy_file(OSMPECHO_PATH, pl / "OSMPEcho" / "binaries" / "linux64" / "OSMPEcho.so");
    write(pl / "OSMPEcho.pluginfo", std::string("#INFOFILE1.1 - Do not remove this line!\nFileIdent = Vantorix-PlugInfo 2\n"
                                                "FMU.Name = OSMPEcho\nModelclass = Generic\nFMU.GUID = ") +
                                        guid + "\nOSMP.Inputs:\n\tview\nview.Index = 1\nOSMP.Outputs:\n\tdata\ndata.Index = 1\n");

    const size_t n = (size_t)state.range(0);
    Message.assign(n, 0x5a);
    Received.assign(n + 8, 0);
    ReceivedBytes = 0;
    FMU_Register_OSMP_Input(create, release, "view");
    FMU_Register_OSMP_Output(receive, "data");
    tInfo *inf = InfoNew();
    tFMU *fmu = FMU_Fetch(ModelClass_Generic, "OSMPEcho");
    tFMUSlave *s = fmu != nullptr ? FMUSlave_New(fmu, nullptr, "Bench", inf, 0.001) : nullptr;
    if (s == nullptr) {
        state.SkipWithError("the echo FMU could not be used");
    } else {
        char rec[64] = {};
        FMUSlave_Calc(s, 0.001, rec); // the echo's buffer grows in its first step
        long cycles = 0;
        countAllAllocs(true);
        for (auto _ : state) {
            if (FMUSlave_Calc(s, 0.001, rec) != 0) {
                state.SkipWithError("a cycle failed");
                break;
            }
            ++cycles;
        }
        countAllAllocs(false);
        reportAllocsPerCycle(state, cycles);
        state.SetBytesProcessed((int64_t)cycles * (int64_t)n);
        if (ReceivedBytes != (long)(cycles + 1) * (long)(n + 8)) state.SkipWithError("the echo was not received whole");
        FMUSlave_Delete(s);
    }
    InfoDelete(inf);
    FMU_Cleanup();
    DDictUninit();
    LogOutputHook = nullptr;
    SimCore.ProjectDir = nullptr;
    fs::remove_all(dir);
}
BENCHMARK(BM_OSMPStep)->Arg(1024)->Arg(1 << 20);

} // namespace

BENCHMARK_MAIN();
