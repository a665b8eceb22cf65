// The test-run start's mapping of applications to roles and the key values aimed at one
// application, a role or all.

#include "cosim/simnet/SimNet_Internal.h"
#include "infofile/Info.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Exercises three steps of a distributed test-run start on plain records, without setting up a
// shared-memory area: reading the rows that give applications their roles, deciding whom a key
// value is meant for, and passing named values and key values from master to slave. One helper
// builds a record for an application number and count, another turns collected messages into
// strings that can be compared in one go. The values live in storage shared by the whole process,
// so the last test clears it before and after use and plays the master first, then the slave.
std::unique_ptr<tSimNetRec> record(int appId, int n)
{
    auto r = std::make_unique<tSimNetRec>();
    // Number 0 makes the master; the tests below use number 1 for the slave's side.
    r->AppType = appId == 0 ? SimNet_AppType_Master : SimNet_AppType_Slave;
    r->AppID = static_cast<unsigned>(appId);
    r->nEgoVhcls = n;
    r->SimParams.nApps = n;
    snprintf(r->AppStr, sizeof r->AppStr, "SimNet%02d", appId);
    // The first n applications alone get a name, so a row for SimNet05 finds no match in a record
    // of two.
    for (int k = 0; k < n; k++)
        snprintf(r->App[k].Name, sizeof r->App[k].Name, "SimNet%02d", k % 100);
    return r;
}

// Copies the first m.n texts in their stored order, so that one comparison checks number, order
// and wording of the messages together.
std::vector<std::string> texts(const tSimNetMsgs &m)
{
    std::vector<std::string> v;
    for (int i = 0; i < m.n; i++)
        v.emplace_back(m.m[i].text);
    return v;
}

// The mapping returns 1 when the application takes part, 0 when a slave has no row and stays out,
// and -1 when the start is refused.
TEST(SimNetRun, TheMappingGivesRolesAndChecksTheApplications)
{
    // Here n is the configured number of applications and nApps what the mapping leaves of it.
    // With n = 3 and rows for SimNet00 and SimNet02 the master ends with nApps 2. The slave cases
    // keep their number, 3 staying 3, and leave nRoles at 0.
    const struct {
        const char *what;
        int appId, n;
        std::vector<const char *> rows;
        int rv, nApps, nRoles, trailerObjs;
        std::vector<std::string> msgs;
    } cases[] = {
        {"two cars", 0, 2, {"SimNet00\tLeader\tx", "SimNet01\tFollower\tx"}, 1, 2, 2, 0, {"SimNet00: Role = 'Leader'\n"}},
        {"fewer rows than applications", 0, 3, {"SimNet00\tLeader", "SimNet02\tTruck\tx\tT00Tr1\tT00Tr2"}, 1, 2, 2, 2,
         {"SimNet00: Role = 'Leader'\n"}},
        {"more rows than applications", 0, 2, {"SimNet00\tA", "SimNet01\tB", "SimNet05\tC"}, -1, 2, 3, 0,
         {"SimNet00: Number of running applications is not sufficient for a Sim Net simulation with current mapping!",
          "SimNet00: 'SimNet.Map' has 3 rows, but 'SimNetParameters' configures 2 applications (key 'nEgoVhcls'): "
          "'SimNet05' not among them!",
          "Please start a higher number of applications or update\n",
          "the mapping in the Sim Net Base Test Run with the Sim Net GUI.\n"}},
        // An empty parameter file: one application.
        {"the parameter file's default", 0, 1, {"SimNet00\tA", "SimNet01\tB"}, -1, 1, 2, 0,
         {"SimNet00: Number of running applications is not sufficient for a Sim Net simulation with current mapping!",
          "SimNet00: 'SimNet.Map' has 2 rows, but 'SimNetParameters' configures 1 application (key 'nEgoVhcls'): "
          "'SimNet01' not among them!",
          "Please start a higher number of applications or update\n",
          "the mapping in the Sim Net Base Test Run with the Sim Net GUI.\n"}},
        {"one application in two rows", 0, 2, {"SimNet00\tA", "SimNet00\tB"}, -1, 2, 2, 0,
         {"SimNet00: Number of running applications is not sufficient for a Sim Net simulation with current mapping!",
          "SimNet00: 'SimNet.Map' has 2 rows for 1 different applications of 'SimNetParameters': each row must name "
          "an application of its own!",
          "Please start a higher number of applications or update\n",
          "the mapping in the Sim Net Base Test Run with the Sim Net GUI.\n"}},
        {"a master without a role", 0, 2, {"SimNet01\tB"}, -1, 1, 1, 0,
         {"SimNet00: Master application not assigned to any traffic object! Simulation cannot be started.",
          "Please check the mapping in the Sim Net GUI.\n"}},
        {"a slave without a role", 1, 3, {"SimNet00\tA", "SimNet02\tC"}, 0, 3, 0, 0,
         {"SimNet01: Application not assigned to any traffic object!",
          "Application will not take part in Sim Net simulation.\n"}},
        {"a slave with a role", 1, 2, {"SimNet00\tA", "SimNet01\tB"}, 1, 2, 0, 0, {"SimNet01: Role = 'B'\n"}},
        {"a role that does not fit", 0, 2, {"SimNet00\tA-role-name-of-forty-characters-or-so"}, -1, 2, 0, 0,
         {"SimNet00: Role of 'SimNet00' in 'SimNet.Map' is too long (at most 31 characters)!"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The call changes nApps, nRoles and the trailer count in place, so every case needs a
        // record of its own.
        auto r = record(c.appId, c.n);
        tSimNetMsgs m;
        SimNetMsgs_Clear(&m);
        EXPECT_EQ(SimNetRun_ParseMap(r.get(), c.rows.data(), static_cast<int>(c.rows.size()), &m), c.rv);
        EXPECT_EQ(texts(m), c.msgs);
        EXPECT_EQ(r->SimParams.nApps, c.nApps);
        EXPECT_EQ(r->SimParams.nRoles, c.nRoles);
        // Trailers are the fields after the third: the row for SimNet02 with T00Tr1 and T00Tr2
        // gives 2, while rows that end at or before the x give 0.
        EXPECT_EQ(r->TrailerObjs, c.trailerObjs);
    }
    // The role entries: the master counts every application with a row, itself included.
    auto r = record(0, 3);
    tSimNetMsgs m;
    SimNetMsgs_Clear(&m);
    // The second row names SimNet02, so its role has to land at index 2, the application's number,
    // and not at the row's index 1.
    const char *rows[] = {"SimNet00\tLeader", "SimNet02\tTruck\tx\tT00Tr1"};
    ASSERT_EQ(SimNetRun_ParseMap(r.get(), rows, 2, &m), 1);
    EXPECT_EQ(r->Roles[0], 1);
    EXPECT_EQ(r->Roles[1], 0);
    EXPECT_EQ(r->Roles[2], 1);
    EXPECT_STREQ(r->App[2].Role, "Truck");
    // An application without a row keeps an empty role text.
    EXPECT_STREQ(r->App[1].Role, "");
}

// Behind the prefix stands the target up to the next dot, and the rest is the key, further dots
// included: Follower.Vehicle.Mass gives the target Follower and the key Vehicle.Mass. The result
// is 1 when the key is for this application, 0 when it is not, and -1 when the name is invalid.
TEST(SimNetRun, KeyValuesReachTheApplicationsTheyNameOnly)
{
    // Three applications are configured but two get roles, so SimNet02 can be reached by its
    // application name alone.
    auto m = record(0, 3), s = record(1, 3);
    for (auto *r : {m.get(), s.get()}) {
        snprintf(r->App[0].Role, sizeof r->App[0].Role, "Leader");
        snprintf(r->App[1].Role, sizeof r->App[1].Role, "Follower");
    }
    // Master and slave differ on an unknown target: for Nobody the master returns -1 with two
    // messages, the slave a silent 0. A missing dot or an empty key is -1 on both sides.
    const struct {
        const char *name;
        int forMaster, forSlave;
        const char *key; // the key taken where it applies
        size_t masterMsgs;
    } cases[] = {
        {"SimNet.KeyValue.Global.Driver.vMax", 1, 1, "Driver.vMax", 0},
        {"SimNet.KeyValue.Follower.Vehicle.Mass", 0, 1, "Vehicle.Mass", 0},
        {"SimNet.KeyValue.SimNet00.DStore.Mode", 1, 0, "DStore.Mode", 0},
        {"SimNet.KeyValue.SimNet02.x", 0, 0, nullptr, 0}, // another application, no role: still valid
        {"SimNet.KeyValue.Nobody.x", -1, 0, nullptr, 2},
        {"SimNet.KeyValue.NoDot", -1, -1, nullptr, 3},
        {"SimNet.KeyValue.Global.", -1, -1, nullptr, 3},
        {"Other.Name", 0, 0, nullptr, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        char key[64] = "";
        tSimNetMsgs msgs;
        SimNetMsgs_Clear(&msgs);
        EXPECT_EQ(SimNetRun_KeyValueTarget(m.get(), c.name, key, sizeof key, &msgs), c.forMaster);
        if (c.forMaster == 1) {
            EXPECT_STREQ(key, c.key);
        }
        EXPECT_EQ(static_cast<size_t>(msgs.n), c.masterMsgs);
        // The Global case yields the same key on both sides; without this reset the slave's check
        // could pass on what the master's call left behind.
        key[0] = '\0';
        tSimNetMsgs none;
        SimNetMsgs_Clear(&none);
        EXPECT_EQ(SimNetRun_KeyValueTarget(s.get(), c.name, key, sizeof key, &none), c.forSlave);
        if (c.forSlave == 1) {
            EXPECT_STREQ(key, c.key);
        }
        EXPECT_EQ(none.n, 0); // only the master warns
    }
    tSimNetMsgs msgs;
    SimNetMsgs_Clear(&msgs);
    char key[64];
    SimNetRun_KeyValueTarget(m.get(), "SimNet.KeyValue.NoDot", key, sizeof key, &msgs);
    // This message quotes the name without its prefix, whereas the one for an unknown target below
    // quotes it in full.
    EXPECT_EQ(texts(msgs), (std::vector<std::string>{"SimNet00: KeyValue with Name 'NoDot' is not valid for Sim Net!",
                                                    "Please use the following pattern:\n",
                                                    "SimNet.KeyValue.<AppName or RoleName>.<Key>\n"}));
    SimNetMsgs_Clear(&msgs);
    SimNetRun_KeyValueTarget(m.get(), "SimNet.KeyValue.Nobody.x", key, sizeof key, &msgs);
    EXPECT_EQ(texts(msgs),
              (std::vector<std::string>{"SimNet00: KeyValue with Name 'SimNet.KeyValue.Nobody.x' is not valid for Sim Net!",
                                        "'Nobody' is no assigned Application or Role in the current Sim Net scenario.\n"}));
}


// The named values and key values travel from the master to a slave in the start data; a slave
// keeps nothing of its own, and of the key values it takes those aimed at it.
TEST(SimNetRun, NamedValuesAndKeyValuesTravelWithTheStartData)
{
    auto m = record(0, 2), s = record(1, 2);
    for (auto *r : {m.get(), s.get()}) {
        snprintf(r->App[0].Role, sizeof r->App[0].Role, "Leader");
        snprintf(r->App[1].Role, sizeof r->App[1].Role, "Follower");
    }
    // Values set by another test of the same process would otherwise travel along in the lists.
    InfoUnsetAllValues();
    InfoUnsetAllKeyValues();
    InfoSetValue("Speed", "80");
    InfoSetValue("Road", "a b");
    InfoSetKeyValueStr("SimNet.KeyValue.Global.Driver.vMax", "30");
    InfoSetKeyValueStr("SimNet.KeyValue.Follower.Vehicle.Mass", "1500");
    InfoSetKeyValueStr("DrivMan.Cmds", "stop");
    InfoSetKeyValueStr("Plain.Key", "7");
    tSimNetMsgs msgs;
    SimNetMsgs_Clear(&msgs);
    // For the master's record these calls pack the process-wide values into its SimParams; the
    // same calls on the slave's record further down unpack them.
    ASSERT_EQ(SimNetRun_TransferNVals(m.get(), &msgs), 0);
    ASSERT_EQ(SimNetRun_TransferKVals(m.get(), &msgs), 0);
    EXPECT_EQ(msgs.n, 0);
    // The master takes its own: the global key, the entry it came from gone.
    ASSERT_NE(InfoGetKeyValueStr("Driver.vMax"), nullptr);
    EXPECT_STREQ(InfoGetKeyValueStr("Driver.vMax"), "30");
    EXPECT_EQ(InfoGetKeyValueStr("SimNet.KeyValue.Global.Driver.vMax"), nullptr);
    // The mass is aimed at Follower, and the master's role is Leader.
    EXPECT_EQ(InfoGetKeyValueStr("Vehicle.Mass"), nullptr);
    // The list holds zero bytes between its entries, so the string is built with an explicit
    // length; otherwise it would end after the first key.
    const std::string kv(m->SimParams.KVals, static_cast<size_t>(m->SimParams.nKVals));
    EXPECT_EQ(kv.find("DrivMan.Cmds"), std::string::npos);
    // Key and value each end in a zero byte: 9 + 1 + 1 + 1 = 12. The literal is split because \07
    // in one piece would be read as a single octal character.
    EXPECT_NE(kv.find(std::string("Plain.Key\0" "7\0", 12)), std::string::npos);

    // The slave's side, in a process of its own: what it had is replaced.
    InfoUnsetAllValues();
    InfoUnsetAllKeyValues();
    InfoSetValue("Stale", "x");
    InfoSetKeyValueStr("Mine", "1");
    // A plain assignment takes the place of the transport between the two processes.
    s->SimParams = m->SimParams;
    ASSERT_EQ(SimNetRun_TransferNVals(s.get(), &msgs), 0);
    ASSERT_EQ(SimNetRun_TransferKVals(s.get(), &msgs), 0);
    EXPECT_STREQ(InfoGetValue("Speed"), "80");
    EXPECT_STREQ(InfoGetValue("Road"), "a b");
    EXPECT_EQ(InfoGetValue("Stale"), nullptr);
    EXPECT_STREQ(InfoGetKeyValueStr("Driver.vMax"), "30");
    EXPECT_STREQ(InfoGetKeyValueStr("Vehicle.Mass"), "1500");
    EXPECT_EQ(InfoGetKeyValueStr("Mine"), nullptr);
    // This key was in the master's list, but it carries no target, so the slave does not set it.
    EXPECT_EQ(InfoGetKeyValueStr("Plain.Key"), nullptr);

    // Values that do not fit into the list are refused naming the one that did not.
    InfoUnsetAllValues();
    InfoSetValue("Long", std::string(1100, 'v').c_str());
    SimNetMsgs_Clear(&msgs);
    EXPECT_EQ(SimNetRun_TransferNVals(m.get(), &msgs), -1);
    ASSERT_EQ(msgs.n, 1);
    EXPECT_NE(std::string(msgs.m[0].text).find("'Long'"), std::string::npos) << msgs.m[0].text;
    // Leaves the shared storage empty for whichever test runs next in this process.
    InfoUnsetAllValues();
    InfoUnsetAllKeyValues();
}

} // namespace
