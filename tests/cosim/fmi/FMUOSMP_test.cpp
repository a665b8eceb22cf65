// Sensor-model FMUs: the version routines, the registry of message functions, the recognition and
// connection of an FMU when it is fetched, and the echo FMUs in the cycle: the message that the
// input function creates reaches the FMU each step, and the output function receives exactly
// what the FMU hands back; the configuration is created once at the initialisation; what an FMU
// announces is checked before anything is read.
#include "tests/cosim/fmi/FMU_TestUtil.h"

#include "cosim/fmi/FMU_OSMP.h"
#include "tests/common/LockCount_TestUtil.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Class under which fetch() looks an FMU up. echoInfo() writes "Modelclass = Generic" into each
// pluginfo, so the two have to be changed together.
const int Gen = ModelClass_Generic;
// Goes into the model description through mdOSMP() and into the pluginfo as FMU.GUID through
// echoInfo(). Sharing one constant keeps both sides equal.
const char *const EchoGuid = "{5d1f0c3a-7e42-4b8e-9a61-0e5c2f7d8a10}";

// Builds one complete vendor annotation. Name and namespace are parameters because recognition
// depends on both: ConnectionRecordOfTheFetch changes one at a time and expects an FMU without a
// connection record.
std::string tool(const std::string &version, const std::string &name = "net.pmsf.osmp",
                 const std::string &ns = "http://xsd.pmsf.net/OSISensorModelPackaging")
{
    return "<Tool name=\"" + name + "\" xmlns:osmp=\"" + ns + "\"><osmp:osmp version=\"" + version +
           "\" osi-version=\"3.5.0\"/></Tool>\n";
}

// A co-simulation model description with vendor annotations (Tool elements) and variables.
std::string mdOSMP(const std::string &tools, const std::string &vars, const std::string &fmiVersion = "2.0",
                   const std::string &id = "OSMPEcho")
{
    // tools and vars are pasted in as they are, so callers pass whole XML elements. The same id
    // has to reach fetch() when it differs from the default, as A030FMUGetsNoConfig does with
    // "OSMPEcho03".
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<fmiModelDescription fmiVersion=\"" + fmiVersion +
           "\" modelName=\"E\" guid=\"" + EchoGuid + "\">\n<CoSimulation modelIdentifier=\"" + id +
           "\"/>\n<VendorAnnotations>\n" + tools + "</VendorAnnotations>\n<ModelVariables>\n" + vars +
           "</ModelVariables>\n<ModelStructure/>\n</fmiModelDescription>\n";
}

// The triple prefix.base.lo, .base.hi, .size from value reference vr on.
std::string triple(const std::string &prefix, int vr, const std::string &causality, const std::string &variability)
{
    // FMI 2.0 requires a start value for inputs and parameters, while calculated variables must
    // not carry one. Outputs and calculatedParameters therefore get a bare Integer element.
    const bool start = causality == "parameter" || causality == "input";
    const std::string type = start ? "<Integer start=\"0\"/>" : "<Integer/>";
    // A triple occupies three consecutive value references: vr = 4 gives base.lo 4, base.hi 5 and
    // size 6. Another triple in the same description has to start at least three further on.
    return sv(prefix + ".base.lo", vr, causality, variability, type) +
           sv(prefix + ".base.hi", vr + 1, causality, variability, type) +
           sv(prefix + ".size", vr + 2, causality, variability, type);
}

// With config = false both config triples and the two locals configSize and configSum are left
// out, and local() then answers -1 for those names. The triples fill the references 1 to 12
// without a gap, so additions need numbers beyond them that are still free, as the tests do with
// 40.
std::string echoVars(bool config = true)
{
    std::string v = triple("OSMPSensorViewIn", 1, "input", "discrete") +
                    triple("OSMPSensorDataOut", 4, "output", "discrete");
    if (config)
        v += triple("OSMPSensorViewInConfig", 7, "parameter", "fixed") +
             triple("OSMPSensorViewInConfigRequest", 10, "calculatedParameter", "fixed") +
             sv("configSize", 21, "local", "discrete", "<Integer/>") +
             sv("configSum", 22, "local", "discrete", "<Integer/>");
    // steps and badOut exist in both variants. badOut defaults to 0, which leaves the announcement
    // correct; FaultyAnnouncementsFailTheCycle sets it through the key Test.badOut.
    return v + sv("steps", 20, "local", "discrete", "<Integer/>") +
           sv("badOut", 30, "parameter", "fixed", "<Integer start=\"0\"/>");
}

// more is appended unchanged behind the head, so it must consist of whole lines, each closed by a
// newline if anything is to follow it.
std::string echoInfo(const std::string &kind, const std::string &more)
{
    return "#INFOFILE1.1 - Do not remove this line!\nFileIdent = Vantorix-PlugInfo 2\nFMU.Name = " + kind +
           "\nFMU.GUID = " + EchoGuid + "\nModelclass = Generic\n" + more;
}

// The indented lines name identifiers that registerAll() registers, and name.Index picks the
// triple, counted from 1. Renaming one here without renaming it there makes the fetch fail with
// "No OSMP input or output with identifier".
const std::string Connect = "OSMP.Inputs:\n\tview\nview.Index = 1\nOSMP.Outputs:\n\tdata\ndata.Index = 1\n"
                            "OSMP.Configs:\n\tcfg\ncfg.Index = 1\n";
// Same as Connect without the config table, for descriptions that have no config triple or are
// meant to be refused for leaving it unconnected.
const std::string Connect03 = "OSMP.Inputs:\n\tview\nview.Index = 1\nOSMP.Outputs:\n\tdata\ndata.Index = 1\n";

// ---- the test extension: what user code registers ----

struct tExt {
    int step = 0;                          // messages created so far
    int size = 1024;                       // bytes of the next message
    std::vector<unsigned char> created;    // the last message created
    // One entry per call of dataReceive(), holding the complete answer including the header that
    // echoOf() describes.
    std::vector<std::vector<unsigned char>> received;
    int released = 0, cfgCreated = 0, cfgReleased = 0;
    bool heap = true;                      // messages on the heap, else in a static buffer
    uint64_t highestAddress = 0;           // of the messages created
} Ext;
// Used while Ext.heap is false. Ext.size must then stay within this 1 MiB, since viewCreate() does
// not check it.
unsigned char StaticMsg[1 << 20];

// Stands for the user's create function. Each byte depends on the step and its position: step 1
// yields 31, 38, 45 and so on, step 2 yields 62, 69, 76. A message left over from the step before
// thus differs in every byte and cannot pass for the new one.
void viewCreate(void **data, int *size)
{
    ++Ext.step;
    unsigned char *p = Ext.heap ? static_cast<unsigned char *>(malloc((size_t)Ext.size)) : StaticMsg;
    for (int i = 0; i < Ext.size; ++i) p[i] = (unsigned char)(Ext.step * 31 + i * 7);
    // A copy, because the layer hands the original back to viewRelease(). It is skipped in static
    // mode, where the vector's own allocation would spoil the count in CycleAllocatesNothing.
    if (Ext.heap) Ext.created.assign(p, p + Ext.size);
    // Kept so that a test can prove that base.hi mattered: an address above 0xffffffff cannot be
    // carried by base.lo alone.
    Ext.highestAddress = std::max(Ext.highestAddress, (uint64_t)(uintptr_t)p);
    *data = p;
    *size = Ext.size;
}
void viewRelease(void *data)
{
    ++Ext.released;
    // The static buffer did not come from malloc, so it must not go to free. Comparing the pointer
    // instead of asking Ext.heap keeps this right even if the flag changes between create and
    // release.
    if (data != StaticMsg) free(data);
}
// Needed as a second function address. It is offered together with a create function that is
// already registered with another release, and both of those registrations are expected to be
// refused.
void otherRelease(void *data)
{
    free(data);
}
// Copies the bytes during the call, so the comparison does not depend on how long the FMU keeps
// its buffer valid.
void dataReceive(const void *data, int size)
{
    if (!Ext.heap) return; // the cycle that counts allocations keeps nothing
    const auto *p = static_cast<const unsigned char *>(data);
    Ext.received.emplace_back(p, p + size);
}
// Five bytes with the sum 150, which the echo reports back as configSize and configSum. They are
// constant and cfgRelease() frees nothing, so the same address can be handed out any number of
// times.
const unsigned char CfgBytes[5] = {10, 20, 30, 40, 50};
void cfgCreate(void **data, int *size)
{
    ++Ext.cfgCreated;
    *data = const_cast<unsigned char *>(CfgBytes);
    *size = 5;
}
void cfgRelease(void *)
{
    ++Ext.cfgReleased;
}

// Fixture for the tests that need the registry or a running FMU. It owns the slaves made through
// slave() and resets the global Ext, which the registered functions share because they take no
// context argument.
class OSMPTest : public FMUFixture {
  protected:
    void SetUp() override
    {
        FMUFixture::SetUp();
        // Follows the base set-up just as it follows FMU_Init() in the tests that start over with
        // a new registry.
        registerTestProxy();
        Ext = tExt{};
    }
    void TearDown() override
    {
        // Slaves go first, while what the base fixture provides still exists. A test that deletes
        // its slave itself has to clear the list, or the slave would be deleted twice here.
        for (tFMUSlave *s : Slaves) FMUSlave_Delete(s);
        FMUFixture::TearDown();
    }
    // A failed ASSERT leaves just this function, not the test that called it; the failure is
    // recorded and the test runs on with an incomplete registry.
    static void registerAll()
    {
        ASSERT_EQ(FMU_Register_OSMP_Input(viewCreate, viewRelease, "view"), 0);
        ASSERT_EQ(FMU_Register_OSMP_Output(dataReceive, "data"), 0);
        ASSERT_EQ(FMU_Register_OSMP_Config(cfgCreate, cfgRelease, "cfg"), 0);
    }
    // Lays out a plug-in of the given kind and fetches it at once. The library and its model
    // identifier belong together, so a test that changes one passes both. The result is NULL when
    // the fetch is refused.
    tFMU *fetch(const std::string &kind, const std::string &md, const std::string &info,
                const char *lib = OSMPECHO_PATH, const std::string &id = "OSMPEcho")
    {
        import(kind, md, echoInfo(kind, info), lib, id);
        return FMU_Fetch(Gen, kind.c_str());
    }
    // Accepts NULL so that fetch() can be nested in the call; a refused fetch and a failed
    // instantiation both surface as one NULL for the caller to check.
    tFMUSlave *slave(tFMU *fmu)
    {
        tFMUSlave *s = fmu != nullptr ? FMUSlave_New(fmu, nullptr, "Test", Inf, 0.001) : nullptr;
        if (s != nullptr) Slaves.push_back(s);
        return s;
    }
    // Looks the variable up by name among the locals that the slave holds and returns the stored
    // integer. An unknown name gives -1, which stays distinct from a variable that exists with the
    // value 0. The cast fits FMI 2 slaves, the kind that mdOSMP() describes.
    static int local(tFMUSlave *s, const char *name)
    {
        auto *f = reinterpret_cast<tFMU2Slave *>(s);
        for (int i = 0; i < f->nClassVars[FMUVarClass_Local]; ++i)
            if (f->classVars[FMUVarClass_Local][i].var->name == name) return f->classVars[FMUVarClass_Local][i].value.i;
        return -1;
    }
    // The echo's answer to the message created in step n.
    static std::vector<unsigned char> echoOf(const char *tag, int n, const std::vector<unsigned char> &msg)
    {
        // The header is 8 bytes: four of the tag, then the step number with its lowest byte first.
        // For n = 1 and a message of 1024 bytes the answer begins with the tag and 1, 0, 0, 0 and
        // is 1032 bytes long, the size that appears in the messages of
        // FaultyAnnouncementsFailTheCycle.
        std::vector<unsigned char> v(tag, tag + 4);
        for (int i = 0; i < 4; ++i) v.push_back((unsigned char)((unsigned)n >> (8 * i)));
        v.insert(v.end(), msg.begin(), msg.end());
        return v;
    }
    std::vector<tFMUSlave *> Slaves;
};

// ---- by hand ----

TEST(OSMPVersion, ReadsAndComparesByteByByte)
{
    // Parts that the text lacks are expected to become 0, while text that cannot be read returns
    // -1 and leaves the target alone.
    const struct {
        const char *text;
        int rc;
        unsigned char v[4];
    } reads[] = {
        {"1.0", 0, {1, 0, 0, 0}},        {"1.0.0", 0, {1, 0, 0, 0}}, {"0.3.0", 0, {0, 3, 0, 0}},
        {"2.5.7.9", 0, {2, 5, 7, 9}},    {"300.1", 0, {44, 1, 0, 0}}, // the low byte of 300
        {"3", 0, {3, 0, 0, 0}},          {"x.1", -1, {7, 7, 7, 7}},  {"", -1, {7, 7, 7, 7}},
        {nullptr, -1, {7, 7, 7, 7}},
    };
    for (const auto &r : reads) {
        // The 7s are a marker: they show both that missing parts are really written as 0 and that
        // a failed call wrote nothing.
        unsigned char v[4] = {7, 7, 7, 7};
        EXPECT_EQ(FMU_StrToOSMPVersion(r.text, v), r.rc) << (r.text ? r.text : "NULL");
        EXPECT_EQ(std::memcmp(v, r.v, 4), 0) << (r.text ? r.text : "NULL");
    }
    // The first differing byte decides, and the result is exactly -1, 0 or 1. {1, 0, 0, 0} is
    // above {0, 3, 0, 0} although its second byte is smaller.
    const struct {
        unsigned char a[4], b[4];
        int cmp;
    } cmps[] = {
        {{1, 0, 0, 0}, {0, 3, 0, 0}, 1},  {{0, 3, 0, 0}, {1, 0, 0, 0}, -1},
        {{1, 0, 0, 0}, {1, 0, 0, 0}, 0},  {{1, 0, 0, 1}, {1, 0, 0, 0}, 1},
        {{0, 255, 0, 0}, {1, 0, 0, 0}, -1}, // unsigned: 255 is no negative minor
        {{0, 200, 0, 0}, {0, 100, 0, 0}, 1},
    };
    for (const auto &c : cmps) EXPECT_EQ(FMU_CompareVersions(c.a, c.b), c.cmp);
}

TEST_F(OSMPTest, RegistrationsRefusedLeaveTheRegistryAsItWas)
{
    // The cases build on each other and must run in this order: "a" is refused as output and
    // config because the first case entered it as input. Identifiers are thus unique across
    // inputs, outputs and configs together.
    const struct {
        int (*call)();
        int rc;
        const char *message; // nullptr: none
    } cases[] = {
        {[] { return FMU_Register_OSMP_Input(viewCreate, viewRelease, "a"); }, 0, nullptr},
        {[] { return FMU_Register_OSMP_Output(dataReceive, "a"); }, -1,
         "An OSMP input with identifier 'a' has already been registered."},
        {[] { return FMU_Register_OSMP_Config(cfgCreate, cfgRelease, "a"); }, -1,
         "An OSMP input with identifier 'a' has already been registered."},
        // the same create with the same release under another identifier is fine
        {[] { return FMU_Register_OSMP_Input(viewCreate, viewRelease, "b"); }, 0, nullptr},
        {[] { return FMU_Register_OSMP_Input(viewCreate, otherRelease, "c"); }, -1,
         "CreateProtobuf of 'c' has already been registered with a different ReleaseProtobuf function."},
        {[] { return FMU_Register_OSMP_Output(dataReceive, "o"); }, 0, nullptr},
        {[] { return FMU_Register_OSMP_Input(cfgCreate, cfgRelease, "o"); }, -1,
         "An OSMP output with identifier 'o' has already been registered."},
        {[] { return FMU_Register_OSMP_Config(cfgCreate, cfgRelease, "k"); }, 0, nullptr},
        {[] { return FMU_Register_OSMP_Config(cfgCreate, otherRelease, "k2"); }, -1,
         "CreateProtobuf of Config 'k2' has already been registered with a different ReleaseProtobuf function."},
        {[] { return FMU_Register_OSMP_Output(dataReceive, "k"); }, -1,
         "An OSMP config with identifier 'k' has already been registered."},
        {[] { return FMU_Register_OSMP_Input(nullptr, viewRelease, "n"); }, -1,
         "Argument 'CreateProtobuf' of function FMU_Register_OSMP_Input must not be NULL."},
        {[] { return FMU_Register_OSMP_Input(viewCreate, nullptr, "n"); }, -1,
         "Argument 'ReleaseProtobuf' of function FMU_Register_OSMP_Input must not be NULL."},
        {[] { return FMU_Register_OSMP_Config(nullptr, cfgRelease, "n"); }, -1,
         "Argument 'CreateProtobuf' of function FMU_Register_OSMP_Config must not be NULL."},
        {[] { return FMU_Register_OSMP_Output(nullptr, "n"); }, -1, "FMU_Register_OSMP_Output must not be NULL"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Cleared for each case so that the count below belongs to this call alone: none after a
        // success, exactly one after a refusal.
        Reports.clear();
        EXPECT_EQ(cases[i].call(), cases[i].rc) << "case " << i;
        if (cases[i].message == nullptr) {
            EXPECT_TRUE(Reports.empty()) << "case " << i;
        } else {
            ASSERT_EQ(Reports.size(), 1u) << "case " << i;
            EXPECT_NE(Reports[0].find(cases[i].message), std::string::npos) << Reports[0];
        }
    }
    // What was refused was not entered: "c" and "n" connect to nothing, the others to their lists.
    tFMUOSMPConn *conn = nullptr;
    Reports.clear();
    EXPECT_EQ(FMU_Connect_OSMP(&conn, "c", 1), -1);
    EXPECT_EQ(FMU_Connect_OSMP(&conn, "n", 1), -1);
    ASSERT_EQ(Reports.size(), 2u);
    EXPECT_EQ(Reports[0], "1: No OSMP input or output with identifier 'c' registered.");
    EXPECT_EQ(FMU_Connect_OSMP(&conn, "b", 1), 0);
    EXPECT_EQ(FMU_Connect_OSMP(&conn, "o", 1), 0);
    // Index 3 with nothing at 1 and 2 makes the list three long. Index n is stored at n - 1, so
    // "k" lands in configs[2] and the two places before it stay NULL; code that walks a list has
    // to expect such gaps.
    EXPECT_EQ(FMU_Connect_OSMP(&conn, "k", 3), 0);
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(conn->nInputs, 1);
    EXPECT_STREQ(conn->inputs[0]->name, "b");
    EXPECT_EQ(conn->nOutputs, 1);
    EXPECT_STREQ(conn->outputs[0]->name, "o");
    ASSERT_EQ(conn->nConfigs, 3);
    EXPECT_EQ(conn->configs[0], nullptr);
    EXPECT_EQ(conn->configs[1], nullptr);
    EXPECT_STREQ(conn->configs[2]->name, "k");
    // This record was made by calling FMU_Connect_OSMP directly and belongs to no tFMU, so the
    // test frees it itself.
    FMU_OSMPConn_Free(conn);
    Reports.clear();
    EXPECT_EQ(FMU_Connect_OSMP(nullptr, "b", 1), -1);
    EXPECT_EQ(Reports, std::vector<std::string>{"1: Argument osmp of function FMU_Connect_OSMP must not be NULL."});
}

// ---- the fetch ----

TEST_F(OSMPTest, FetchRecognisesConnectsAndChecksByHand)
{
    registerAll();
    // The model has one input triple, but index 2 makes an input list of two whose first place is
    // empty. Neither the length nor the first entry fits, and the fetch must fail.
    const std::string view2 = "OSMP.Inputs:\n\tview\nview.Index = 2\nOSMP.Outputs:\n\tdata\ndata.Index = 1\n";
    const struct {
        const char *what;
        std::string md, info;
        const char *error; // nullptr: the fetch succeeds
    } cases[] = {
        {"1.0.0, everything connected", mdOSMP(tool("1.0.0"), echoVars()), Connect, nullptr},
        {"0.3.0 without configs", mdOSMP(tool("0.3.0"), echoVars(false)), Connect03, nullptr},
        // an index in the program's one grammar: "1.0" was refused as no whole number
        {"0.3.0, indices written 1.0 and 0x1", mdOSMP(tool("0.3.0"), echoVars(false)),
         "OSMP.Inputs:\n\tview\nview.Index = 1.0\nOSMP.Outputs:\n\tdata\ndata.Index = 0x1\n", nullptr},
        // a line names its connection without its comment, as the table reader takes one: the
        // name was looked up with the comment ("view # the sensor.Index")
        {"0.3.0, a comment behind a connection and a comment line", mdOSMP(tool("0.3.0"), echoVars(false)),
         "OSMP.Inputs:\n\tview # the sensor\n\t# none\nview.Index = 1\nOSMP.Outputs:\n\tdata\ndata.Index = 1\n",
         nullptr},
        {"index 2 and none at 1: one input triple is not properly connected",
         mdOSMP(tool("0.3.0"), echoVars(false)), view2,
         "FMU 'K' inputs are not properly connected.\nDon't forget to specify OSMP.Inputs in K.pluginfo."},
        {"an output listed under OSMP.Inputs connects as output", mdOSMP(tool("0.3.0"), echoVars(false)),
         "OSMP.Inputs:\n\tview\n\tdata\nview.Index = 1\ndata.Index = 1\n", nullptr},
        // a request without config: 0.3.0 does not look, 1.0.0 does
        {"0.3.0 skips the config checks",
         mdOSMP(tool("0.3.0"), echoVars(false) + triple("OSMPSensorViewInConfigRequest", 10, "calculatedParameter", "fixed")),
         Connect03, nullptr},
        {"1.0.0 applies them",
         mdOSMP(tool("1.0.0"), echoVars(false) + triple("OSMPSensorViewInConfigRequest", 10, "calculatedParameter", "fixed")),
         Connect03, "FMU 'K': missing variable OSMPSensorViewInConfig"},
        {"config and request of different variabilities",
         mdOSMP(tool("1.0.0"), echoVars(false) + triple("OSMPSensorViewInConfig", 7, "parameter", "tunable") +
                                   triple("OSMPSensorViewInConfigRequest", 10, "calculatedParameter", "fixed")),
         Connect, "FMU 'K': OSMPSensorViewInConfig and OSMPSensorViewInConfigRequest have different variabilities"},
        {"configs not connected", mdOSMP(tool("1.0.0"), echoVars()), Connect03,
         "FMU 'K' configs are not connected.\nDon't forget to specify OSMP.Configs in K.pluginfo."},
        {"no connections at all", mdOSMP(tool("1.0.0"), echoVars()), "",
         "FMU 'K' is not connected.\nDon't forget to specify OSMP connections in K.pluginfo."},
        {"version 1.1.0", mdOSMP(tool("1.1.0"), echoVars()), Connect,
         "FMU 'K': FMU has to be conformant to osmp version 0.3.0 or 1.0.0"},
        {"a triple without base.hi",
         mdOSMP(tool("0.3.0"), echoVars(false) + sv("OSMPSensorViewIn[2].base.lo", 40, "input", "discrete", "<Integer start=\"0\"/>") +
                                   sv("OSMPSensorViewIn[2].size", 42, "input", "discrete", "<Integer start=\"0\"/>")),
         Connect03, "FMU 'K': missing variable OSMPSensorViewIn[2].base.hi"},
        {"index 0", mdOSMP(tool("0.3.0"), echoVars(false)), "OSMP.Inputs:\n\tview\nview.Index = 0\n",
         "K.pluginfo: Key 'view.Index' has invalid value '0'"},
        {"index not a number", mdOSMP(tool("0.3.0"), echoVars(false)), "OSMP.Inputs:\n\tview\nview.Index = 1x\n",
         "K.pluginfo: Key 'view.Index' has invalid value '1x'"},
        {"index beyond any triple", mdOSMP(tool("0.3.0"), echoVars(false)), "OSMP.Inputs:\n\tview\nview.Index = 2000000000\n",
         "K.pluginfo: Key 'view.Index' has invalid value '2000000000'"},
        {"identifier not registered", mdOSMP(tool("0.3.0"), echoVars(false)), "OSMP.Inputs:\n\tlidar\nlidar.Index = 1\n",
         "No OSMP input or output with identifier 'lidar' registered."},
        {"osmp element missing",
         mdOSMP("<Tool name=\"net.pmsf.osmp\" xmlns:osmp=\"http://xsd.pmsf.net/OSISensorModelPackaging\"/>\n", echoVars()),
         Connect, "FMU 'K': Missing element 'fmiModelDescription/VendorAnnotations/Tool/osmp:osmp'"},
        // every Tool annotation is looked at, not the first one only
        {"the annotation in a second Tool", mdOSMP("<Tool name=\"org.other\"/>\n" + tool("1.0.0"), echoVars()), "",
         "FMU 'K' is not connected."},
        // every FMI 2.x version, not 2.0 only
        {"fmiVersion 2.0.1", mdOSMP(tool("1.0.0"), echoVars(), "2.0.1"), "", "FMU 'K' is not connected."},
    };
    for (const auto &c : cases) {
        Reports.clear();
        const std::string kind = "K";
        // Every case uses the kind "K", so the plug-in of the case before has to go, or its files
        // could mix with the new ones.
        fs::remove_all(Plugins);
        tFMU *fmu = fetch(kind, c.md, c.info);
        if (c.error == nullptr) {
            EXPECT_NE(fmu, nullptr) << c.what << ": " << (Reports.empty() ? "" : Reports[0]);
            // Reports[0] is evaluated only when the expectation fails, that is when there is at
            // least one report, so indexing the otherwise empty list does no harm.
            EXPECT_TRUE(Reports.empty()) << c.what << ": " << Reports[0];
            if (fmu != nullptr) {
                // A successful fetch alone would not prove recognition: an FMU that is not taken
                // for a sensor model also loads, with osmp left NULL.
                EXPECT_NE(fmu->osmp, nullptr) << c.what;
            }
        } else {
            EXPECT_EQ(fmu, nullptr) << c.what;
            // At least two reports are expected: the specific cause comes first, the general
            // refusal last.
            ASSERT_GE(Reports.size(), 2u) << c.what;
            EXPECT_NE(Reports[0].find(c.error), std::string::npos) << c.what << ": " << Reports[0];
            EXPECT_EQ(Reports.back(), "1: FMU 'K': Unable to use FMU\n") << c.what;
        }
        FMU_Cleanup(); // a fresh cache; the registry is made again
        FMU_Init();
        registerTestProxy();
        registerAll();
    }
}

TEST_F(OSMPTest, ConnectionRecordOfTheFetch)
{
    registerAll();
    // Shares the create and release pair with "view", which is allowed because the pair is the
    // same. The two identifiers can then be told apart in the record by name.
    ASSERT_EQ(FMU_Register_OSMP_Input(viewCreate, viewRelease, "view2"), 0);
    // Two input triples (index 1 and, by its name, 2) and the output listed among the inputs.
    const std::string vars = echoVars(false) + triple("OSMPSensorViewIn[2]", 40, "input", "discrete");
    // The pluginfo lists "data" under inputs and "view" under outputs, with an empty table line
    // between two names. What counts is the kind under which an identifier was registered, and the
    // index gives the place: view at 1 goes to inputs[0], view2 at 2 to inputs[1].
    tFMU *fmu = fetch("K", mdOSMP(tool("0.3.0"), vars),
                      "OSMP.Inputs:\n\tview2\n\t\n\tdata\nview2.Index = 2\ndata.Index = 1\n"
                      "OSMP.Outputs:\n\tview\nview.Index = 1\nFMU.OSMP.MaxSize = 4096\n");
    ASSERT_NE(fmu, nullptr) << Reports[0];
    const tFMUOSMPConn *c = fmu->osmp;
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->nInputs, 2);
    EXPECT_STREQ(c->inputs[0]->name, "view") << "listed under Outputs, registered as input";
    EXPECT_STREQ(c->inputs[1]->name, "view2");
    ASSERT_EQ(c->nOutputs, 1);
    EXPECT_STREQ(c->outputs[0]->name, "data");
    EXPECT_EQ(c->nConfigs, 0);
    const unsigned char v030[4] = {0, 3, 0, 0};
    EXPECT_EQ(std::memcmp(c->version, v030, 4), 0);
    EXPECT_EQ(c->maxSize, 4096);

    // A Tool of another name or namespace: no sensor-model FMU, connections or not.
    for (const std::string &t : {tool("1.0.0", "org.other"), tool("1.0.0", "net.pmsf.osmp", "urn:other")}) {
        // Drops the cache and the registry, so the proxy and the functions are registered anew.
        // The pointers fmu and c from the part above are not to be used from here on.
        FMU_Cleanup();
        FMU_Init();
        registerTestProxy();
        registerAll();
        Reports.clear();
        fs::remove_all(Plugins);
        // The pluginfo still carries the full connections, which must neither turn this into a
        // sensor-model FMU nor cause a report.
        tFMU *plain = fetch("P", mdOSMP(t, echoVars()), Connect);
        ASSERT_NE(plain, nullptr) << Reports[0];
        EXPECT_EQ(plain->osmp, nullptr);
        EXPECT_TRUE(Reports.empty()) << Reports[0];
    }
}

// ---- in the cycle ----

TEST_F(OSMPTest, EchoGetsEachMessageAndTheOutputReceivesItBehindTheHeader)
{
    registerAll();
    tFMUSlave *s = slave(fetch("E", mdOSMP(tool("1.0.0"), echoVars()), Connect));
    ASSERT_NE(s, nullptr) << Reports[0];
    // The config: created once, when the FMU entered its initialisation, handed to it there (it
    // saw its 5 bytes) and released when the initialisation was over.
    EXPECT_EQ(Ext.cfgCreated, 1);
    EXPECT_EQ(Ext.cfgReleased, 1);
    EXPECT_EQ(Ext.step, 0);

    // Shrinking, empty and growing messages in turn. With the 8-byte header the answers are 1032,
    // 11, 8 and 5008 bytes, so a size kept from an earlier step would show.
    const int sizes[] = {1024, 3, 0, 5000};
    for (int n = 1; n <= 4; ++n) {
        // Set before the step, because viewCreate() reads it while FMUSlave_Calc() runs.
        Ext.size = sizes[n - 1];
        ASSERT_EQ(FMUSlave_Calc(s, 0.001, &Rec), 0) << (Reports.empty() ? "" : Reports[0]);
        EXPECT_EQ(Ext.step, n);
        // A message has to stay valid until the next step begins: after step 1 nothing has been
        // released, after step 4 three messages have.
        EXPECT_EQ(Ext.released, n - 1) << "the message of the step before, released before the new one";
        ASSERT_EQ(Ext.received.size(), (size_t)n);
        EXPECT_EQ(Ext.received.back(), echoOf("ECHO", n, Ext.created)) << "step " << n;
        EXPECT_EQ(local(s, "steps"), n);
        // what the FMU took from the config at its initialisation, read back with the locals
        EXPECT_EQ(local(s, "configSize"), 5);
        EXPECT_EQ(local(s, "configSum"), 10 + 20 + 30 + 40 + 50);
    }
    EXPECT_EQ(Ext.cfgCreated, 1) << "the config is not created again in the cycle";
    EXPECT_GT(Ext.highestAddress, 0xffffffffu) << "the high halves carried part of the addresses";
    // Deleted by hand so that the release of the fourth message can be counted afterwards;
    // clearing the list keeps TearDown() from deleting it again.
    FMUSlave_Delete(s);
    Slaves.clear();
    EXPECT_EQ(Ext.released, 4) << "the last message released with the instance";
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

TEST_F(OSMPTest, A030FMUGetsNoConfig)
{
    registerAll();
    // The identifier appears in the model description and in the fetch, next to its own library.
    // This echo answers with the tag "EC03", which shows that the intended library was loaded.
    tFMUSlave *s = slave(fetch("E3", mdOSMP(tool("0.3.0"), echoVars(false), "2.0", "OSMPEcho03"), Connect03, OSMPECHO03_PATH, "OSMPEcho03"));
    ASSERT_NE(s, nullptr) << Reports[0];
    Ext.size = 100;
    ASSERT_EQ(FMUSlave_Calc(s, 0.001, &Rec), 0);
    ASSERT_EQ(Ext.received.size(), 1u);
    EXPECT_EQ(Ext.received[0], echoOf("EC03", 1, Ext.created));
    EXPECT_EQ(Ext.cfgCreated, 0);

    // A 0.3.0 annotation on an FMU with a connected config: the config is not created.
    tFMUSlave *c = slave(fetch("C3", mdOSMP(tool("0.3.0"), echoVars()), Connect));
    ASSERT_NE(c, nullptr) << Reports[0];
    ASSERT_EQ(FMUSlave_Calc(c, 0.001, &Rec), 0);
    EXPECT_EQ(Ext.cfgCreated, 0);
    // 0 and not -1: the variable is there, but the FMU was given no config.
    EXPECT_EQ(local(c, "configSize"), 0);
    // One answer from each of the two slaves, as both add to the same list.
    EXPECT_EQ(Ext.received.size(), 2u);
}

// What the FMU announces is outside input: a faulty announcement fails the cycle with the FMU and
// the variable named, and nothing is read or handed on.
TEST_F(OSMPTest, FaultyAnnouncementsFailTheCycle)
{
    // The first three cases make the echo announce something wrong. The last two leave it correct
    // and move the limit around the real size: 1024 + 8 = 1032 bytes fail at 1031 and pass at
    // 1032. Without the key the limit is 67108864 bytes, which is 64 MiB.
    const struct {
        int badOut;
        const char *maxSize; // FMU.OSMP.MaxSize, or nullptr
        const char *message;
    } cases[] = {
        {1, nullptr, "FMU 'E', OSMPSensorDataOut.base.lo: size at address NULL (1032 bytes"},
        {2, nullptr, "FMU 'E', OSMPSensorDataOut.size: negative size (-5 bytes"},
        {3, nullptr, "FMU 'E', OSMPSensorDataOut.size: size above FMU.OSMP.MaxSize (1073741824 bytes, at most 67108864)"},
        {0, "1031", "FMU 'E', OSMPSensorDataOut.size: size above FMU.OSMP.MaxSize (1032 bytes, at most 1031)"},
        {0, "1032", nullptr}, // the limit itself is allowed
    };
    for (const auto &c : cases) {
        FMU_Cleanup();
        FMU_Init();
        registerTestProxy();
        registerAll();
        Ext = tExt{};
        Reports.clear();
        fs::remove_all(Plugins);
        // The prefix is the instance name that slave() passes. The key must be set before the
        // slave is made, since badOut is a fixed parameter, and it is written in every pass so
        // that no value remains from the case before.
        InfoSetStr(Inf, "Test.badOut", std::to_string(c.badOut).c_str());
        const std::string more = c.maxSize != nullptr ? std::string("FMU.OSMP.MaxSize = ") + c.maxSize + "\n" : "";
        tFMUSlave *s = slave(fetch("E", mdOSMP(tool("1.0.0"), echoVars()), Connect + more));
        ASSERT_NE(s, nullptr) << Reports[0];
        const int rc = FMUSlave_Calc(s, 0.001, &Rec);
        if (c.message == nullptr) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(Ext.received.size(), 1u);
            EXPECT_TRUE(Reports.empty()) << Reports[0];
        } else {
            EXPECT_EQ(rc, -1) << c.message;
            // dataReceive() must not have been called at all, not even with a shortened or empty
            // message.
            EXPECT_TRUE(Ext.received.empty()) << c.message;
            ASSERT_EQ(Reports.size(), 1u) << c.message;
            EXPECT_NE(Reports[0].find(c.message), std::string::npos) << Reports[0];
        }
        // The slave was made from the fetched tFMU, so it has to go before FMU_Cleanup() at the
        // start of the next pass.
        FMUSlave_Delete(s);
        Slaves.clear();
    }
}

TEST_F(OSMPTest, CycleAllocatesNothing)
{
    if (!lockCountingWorks()) GTEST_SKIP() << "allocations are not counted in this build";
    registerAll();
    // Set before the first message is created. It also makes dataReceive() return at once, so
    // neither test function allocates within the counted steps.
    Ext.heap = false; // the extension's messages in a static buffer: only the layer is counted
    tFMUSlave *s = slave(fetch("E", mdOSMP(tool("1.0.0"), echoVars()), Connect));
    ASSERT_NE(s, nullptr) << Reports[0];
    ASSERT_EQ(FMUSlave_Calc(s, 0.001, &Rec), 0); // the echo's buffer grows once
    lockCountBegin(nullptr);
    // No check inside the loop, as nothing but the steps should run while counting. That they
    // really ran is shown afterwards by the counters: 1 step before the count and 50 within it
    // make 51.
    for (int i = 0; i < 50; ++i) FMUSlave_Calc(s, 0.001, &Rec);
    const tLockCount n = lockCountEnd();
    EXPECT_EQ(n.Allocs, 0) << lockCountSites(n);
    EXPECT_EQ(Ext.step, 51);
    EXPECT_EQ(local(s, "steps"), 51);
}

} // namespace
