// The rest-bus simulation end to end, as a new user tries it: "vantorix -io can RestBus" in a copy
// of the example project (scripts/run.sh -io can RestBus). The ECU parameters name
// Data/Config/RBSParameters, whose instance 0 reads the bus description
// Data/Config/ExampleBus.dbc.cfg: every signal is a quantity stored with its initial physical
// value or what its map line gives, the instance runs (CAN.0.State 2), and
// Data/Config/ExampleBus.dbc.varinfo lists every quantity. Without -io can the same project
// runs with the rest bus idle and says so.
#include "tests/app/ExampleRun_TestUtil.h"
#include "tests/common/FreePorts_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(RestBusRun, TheInstanceIsReadItsSignalsMappedOrStoredWithTheirInitialValuesAndListed)
{
    const fs::path dir = copyExampleProject("vtx-restbus");
    ASSERT_FALSE(dir.empty());
    const fs::path project = dir / "Project";
    int status = -1;
    ASSERT_TRUE(runVantorixIn(dir, project, {"-dstore", "-io", "can", "RestBus"},
                              120000 * ChildCpuFactor, &status, "H",
                              {{"VK_vBUS_PORT", std::to_string(freePortBlock(4))}}));
    const std::string log = exampleRunLog(dir, project);
    ASSERT_EQ(status, 0) << log;
    EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    EXPECT_NE(log.find("RBS 0: ExampleBus.dbc.cfg (CAN)"), std::string::npos) << log;
    const auto ergs = resultFiles(project / "SimOutput" / "H");
    ASSERT_EQ(ergs.size(), 1u);
    auto erg = readErg(ergs[0]);
    // The sent signals take what their map lines give, every cycle: the speed Car.v x 3.6
    // within the line's limits 0 .. 300 (the frame carries it to 0.01 km/h), the gear the constant 3, the profile-1 counter 0
    // to 14; the signals without map line keep their initial physical values (raw x factor +
    // offset by hand), and nothing is received.
    const std::vector<double> &carV = erg["Car.v"], &speed = erg["CAN.0.Eng.P1.Speed"];
    ASSERT_GE(carV.size(), 900u) << "1 s every cycle";
    ASSERT_EQ(speed.size(), carV.size());
    // The frame's PDU is mapped once in 10 ms (records every cycle): each record holds the
    // speed of one of the last ten cycles, and it changes at most once in ten records.
    auto kmh = [](double v) { return std::min(std::max(v * 3.6, 0.0), 300.0); };
    size_t lastChange = 0;
    for (size_t k = 1; k < carV.size(); ++k) {
        bool found = false;
        for (size_t j = k >= 10 ? k - 10 : 0; j <= k && !found; ++j)
            found = std::fabs(speed[k] - kmh(carV[j])) <= 1e-9 * (1 + speed[k]);
        ASSERT_TRUE(found) << "record " << k << ": " << speed[k];
        if (speed[k] != speed[k - 1]) {
            if (lastChange != 0) {
                ASSERT_GE(k - lastChange, 10u) << "record " << k;
            }
            lastChange = k;
        }
    }
    EXPECT_GT(*std::max_element(carV.begin(), carV.end()), 0) << "the car rolls";
    EXPECT_GT(*std::max_element(speed.begin(), speed.end()), 0) << "and the speed follows it";
    const std::vector<double> &alive = erg["CAN.0.Eng.P1.Alive"];
    std::set<double> counts(alive.begin(), alive.end());
    EXPECT_EQ(counts.size(), 15u) << "the counter runs through 0 .. 14";
    EXPECT_EQ(*counts.begin(), 0);
    EXPECT_EQ(*counts.rbegin(), 14);
    struct {
        const char *Name;
        double Value;
    } const want[] = {
        {"CAN.0.State", 2},             // running
        {"CAN.0.Eng.P1.Torque", 0},     // DM.Gas 0 x 200
        {"CAN.0.Eng.P1.Temp", 25},      // no map line: raw 130 x 0.5 - 40
        {"CAN.0.Eng.P1.Gear", 3},       // Const 3
        {"CAN.0.Eng.P3.Mode", 0},
        {"CAN.0.Eng.P3.OilTemp", -40},  // raw 0 - 40
        {"CAN.0.Brk.B1.Decel", 0},      // received: nothing came
        {"CAN.0.Brk.B1.Pressure", 0},
        {"UserOut_00", 0},
    };
    for (const auto &w : want) {
        const std::vector<double> &col = erg[w.Name];
        ASSERT_GE(col.size(), 900u) << w.Name << ": 1 s every cycle";
        for (double v : col) ASSERT_EQ(v, w.Value) << w.Name;
    }

    // The variable-information file beside the bus description.
    std::istringstream vi(slurpFile(project / "Data" / "Config" / "ExampleBus.dbc.varinfo"));
    std::vector<std::string> lines;
    for (std::string l; std::getline(vi, l);) lines.push_back(l);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Vantorix RBS variable info:");
    EXPECT_EQ(lines[1], std::string(27, '='));
    // Every quantity of the instance, with its unit and type; the sent ones before the received.
    std::vector<std::string> listed;
    for (const std::string &l : lines) {
        std::istringstream in(l);
        std::string signal, quant;
        if (in >> signal >> quant && quant.rfind("CAN.0.", 0) == 0) listed.push_back(quant);
    }
    const std::vector<std::string> every = {
        "CAN.0.Eng.P1.Crc", "CAN.0.Eng.P1.Alive", "CAN.0.Eng.P1.Speed", "CAN.0.Eng.P1.Torque",
        "CAN.0.Eng.P1.Temp", "CAN.0.Eng.P1.Gear", "CAN.0.Eng.P1_Trigger", "CAN.0.Eng.P1_Kickout",
        "CAN.0.Eng.P1.CycleTime", "CAN.0.Eng.P2.Rpm", "CAN.0.Eng.P2.CycleTime", "CAN.0.Eng.P3.Mode",
        "CAN.0.Eng.P3.OilTemp", "CAN.0.Eng.P3.OilPress", "CAN.0.Eng.P3.CycleTime",
        "CAN.0.Eng.Engine_CycleTime", "CAN.0.Eng.Engine_CycleOffset", "CAN.0.Eng.EngExt_CycleTime",
        "CAN.0.Eng.EngExt_CycleOffset", "CAN.0.Brk.B1.Crc", "CAN.0.Brk.B1.Alive",
        "CAN.0.Brk.B1.Decel", "CAN.0.Brk.B1.Pressure"};
    EXPECT_EQ(listed, every);
    const std::string text = slurpFile(project / "Data" / "Config" / "ExampleBus.dbc.varinfo");
    EXPECT_NE(text.find("Speed    \tCAN.0.Eng.P1.Speed    \tkm/h\tdouble\t16\t16\tLSB\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("OilTemp  \tCAN.0.Eng.P3.OilTemp  \tdegC\tshort\t8\t8\tLSB\t\tMode=0\n"), std::string::npos)
        << text;
    EXPECT_LT(text.find("Tx signals:"), text.find("Rx signals:"));
    if (!HasFailure()) fs::remove_all(dir);
}

TEST(RestBusRun, WithoutTheCANInterfacesTheRestBusIsIdleAndSaysSo)
{
    const fs::path dir = copyExampleProject("vtx-restbus-noio");
    ASSERT_FALSE(dir.empty());
    const fs::path project = dir / "Project";
    int status = -1;
    ASSERT_TRUE(runVantorixIn(dir, project, {"-dstore", "-tstop", "0.05", "RestBus"},
                              120000 * ChildCpuFactor, &status));
    const std::string log = exampleRunLog(dir, project);
    ASSERT_EQ(status, 0) << log;
    EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;
    EXPECT_NE(log.find("RBS 0: No CAN interfaces (I/O configuration \"can\" not selected)"),
              std::string::npos)
        << log;
    const auto ergs = resultFiles(project / "SimOutput" / "H");
    ASSERT_EQ(ergs.size(), 1u);
    auto erg = readErg(ergs[0]);
    ASSERT_FALSE(erg["CAN.0.State"].empty());
    EXPECT_EQ(erg["CAN.0.State"].back(), 2);
    if (!HasFailure()) fs::remove_all(dir);
}

} // namespace
