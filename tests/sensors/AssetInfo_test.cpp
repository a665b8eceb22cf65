// Asset-info files: parent chains with their failures, the values read from the merged keys,
// the search paths built from the data pools, the bounding box written back into a child that
// keeps inheriting, and allocation failures reported through the error hook.
#include "sensors/AssetInfo.h"

#include "infofile/Info.h"
#include "sensors/AssetInfo_Internal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The hooks are plain functions that receive only the text, so the messages have to be collected
// in globals. They outlive a single test and must be cleared before a run whose messages are
// checked.
std::vector<std::string> Errors, Warnings;
// Copies the text into a string, so the message need not stay valid after the hook returns.
void onError(const char *t)
{
    Errors.emplace_back(t);
}
void onWarn(const char *t)
{
    Warnings.emplace_back(t);
}

// Matches a part of a message, so a test can name the telling piece without repeating the whole
// text. An empty log never matches.
bool logged(const std::vector<std::string> &log, const std::string &part)
{
    for (const std::string &s : log)
        if (s.find(part) != std::string::npos) return true;
    return false;
}

const char *const Head = "FileIdent = Lumivista-AssetInfo 1.0\nFileCreator = Lumivista 2.1\n";

// A directory of its own per test; search paths and the allocator restored after each.
class AssetInfoTest : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the template must be a writable array and
        // not a string literal.
        char tmpl[] = "/tmp/assetinfo_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        Errors.clear();
        Warnings.clear();
        // Relative names are looked up in this directory, so open finds what write has put there.
        setSearchPaths(StringListNew(dir.string().c_str()));
    }
    void TearDown() override
    {
        clearSearchPaths();
        // The allocator is a global pointer. Restoring it here also covers a test that an ASSERT
        // leaves early, which would otherwise hand the failing allocator to the tests after it.
        aInfo_Calloc = calloc;
        fs::remove_all(dir);
    }
    // Replaces an existing file as a whole and creates missing directories. Pass head = false when
    // the body brings its own ident and creator lines, since a second pair would be duplicate
    // keys.
    void write(const fs::path &rel, const std::string &body, bool head = true)
    {
        const fs::path p = dir / rel;
        fs::create_directories(p.parent_path());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a test opens it.
        std::ofstream(p) << (head ? Head : "") << body;
    }
    // Returns the raw text, comments included, so a test can check what a save left in the file. A
    // file that cannot be opened gives an empty string.
    std::string read(const fs::path &rel)
    {
        std::ifstream f(dir / rel);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // Reads from a file, with no buffer and with both hooks attached. On success the caller owns
    // *out and has to pass it to AssetInfoDelete.
    int open(const char *fname, tAssetInfo **out, int flags = AssetInfo_ReadAll)
    {
        const tAssetInfoSource src{fname, nullptr, flags, onError, onWarn};
        return AssetInfoNew(&src, out);
    }
};

// ---- parent chains ----

struct tChainCase {
    // Shown in the trace of a failing row.
    const char *what;
    std::vector<std::pair<const char *, const char *>> files; // name, body after the head
    int rc;
    const char *message; // a part of an error text, or NULL
};

TEST_F(AssetInfoTest, ParentChainsEndWithTheirCode)
{
    // The hierarchy in force travels up the chain. In the third row F says Car and A says nothing,
    // yet B's Truck is still compared with Car. In the fourth row F has none and takes Car from A,
    // so B fails in the same way.
    const std::vector<tChainCase> cases = {
        {"parent naming itself",
         {{"F.assetinfo", "General.ParentFName = F.assetinfo\n"}},
         AssetInfo_ErrCycle,
         "Traversal cycle detected! Parent 'F.assetinfo' will be skipped."},
        {"cycle over two files",
         {{"F.assetinfo", "General.ParentFName = A.assetinfo\n"},
          {"A.assetinfo", "General.ParentFName = F.assetinfo\n"}},
         AssetInfo_ErrCycle,
         "Traversal cycle detected!"},
        {"grandparent of another hierarchy than the file",
         {{"F.assetinfo", "General.ParentFName = A.assetinfo\nGeneral.NodeHierarchy = Car\n"},
          {"A.assetinfo", "General.ParentFName = B.assetinfo\n"},
          {"B.assetinfo", "General.NodeHierarchy = Truck\n"}},
         AssetInfo_ErrHierarchy,
         "Parent type 'Truck' does not match 'Car'! Parent 'B.assetinfo' will be skipped."},
        {"hierarchy adopted from the parent, grandparent differs",
         {{"F.assetinfo", "General.ParentFName = A.assetinfo\n"},
          {"A.assetinfo", "General.ParentFName = B.assetinfo\nGeneral.NodeHierarchy = Car\n"},
          {"B.assetinfo", "General.NodeHierarchy = Truck\n"}},
         AssetInfo_ErrHierarchy,
         "Parent type 'Truck' does not match 'Car'!"},
        {"same hierarchy all along",
         {{"F.assetinfo", "General.ParentFName = A.assetinfo\nGeneral.NodeHierarchy = Car\n"},
          {"A.assetinfo", "General.ParentFName = B.assetinfo\n"},
          {"B.assetinfo", "General.NodeHierarchy = Car\n"}},
         AssetInfo_Ok,
         nullptr},
        {"missing parent",
         {{"F.assetinfo", "General.ParentFName = A.assetinfo\n"},
          {"A.assetinfo", "General.ParentFName = Gone.assetinfo\n"}},
         AssetInfo_ErrParent,
         "Parent 'Gone.assetinfo' not found!"},
        {"parent with a wrong creator",
         {{"F.assetinfo", "General.ParentFName = A.assetinfo\n"}},
         AssetInfo_ErrIdent,
         "Invalid configuration file for Creator. Expected 'Lumivista' but got 'Other'."},
    };
    for (const tChainCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Every row uses the same file names, so files left by an earlier row could otherwise
        // stand in for a parent that this row does not define.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Keeps a message of an earlier row from satisfying the check of this one.
        Errors.clear();
        for (const auto &[name, body] : c.files) write(name, body);
        // write would put the valid head in front, so the parent with the wrong creator is written
        // here with its own lines. Only one row of the table expects this code.
        if (c.rc == AssetInfo_ErrIdent)
            write("A.assetinfo", "FileIdent = Lumivista-AssetInfo 1.0\nFileCreator = Other\n", false);
        tAssetInfo *info = nullptr;
        EXPECT_EQ(open("F.assetinfo", &info), c.rc);
        if (c.rc != AssetInfo_Ok) {
            // A failed read must not hand out a partly built structure.
            EXPECT_EQ(info, nullptr);
        }
        if (c.message != nullptr) {
            EXPECT_TRUE(logged(Errors, c.message)) << c.message;
        }
        // Failed rows arrive here with a null pointer, which AssetInfoDelete accepts.
        AssetInfoDelete(info);
    }
}

// The file's own keys win over every parent, a nearer parent over a farther one.
TEST_F(AssetInfoTest, NearerFilesWinInTheMergedKeys)
{
    // Keys are merged one by one and not asset by asset: Body gets its file name from F and its
    // frame from A, while B's frame for it loses. Wheel exists only in B and is still inherited.
    write("F.assetinfo", "General.ParentFName = A.assetinfo\nAsset.Body.FName = own.obj\n");
    write("A.assetinfo", "General.ParentFName = B.assetinfo\nGeneral.ObjectClass = Vehicle\n"
                         "Asset.Body.FName = a.obj\nAsset.Body.Frame = Root\n");
    write("B.assetinfo", "General.ObjectClass = Thing\nAsset.Body.Frame = Base\nAsset.Wheel.FName = w.obj\n"
                         "General.NodeHierarchy = Car\n");
    tAssetInfo *info = nullptr;
    ASSERT_EQ(open("F.assetinfo", &info), AssetInfo_Ok);
    EXPECT_STREQ(info->ObjectClass, "Vehicle");
    // Neither F nor A names a hierarchy, so B's value comes through two levels.
    EXPECT_STREQ(info->NodeHierarchy, "Car");
    ASSERT_EQ(info->nAssets, 2);
    EXPECT_STREQ(info->Assets[0].Name, "Body");
    EXPECT_STREQ(info->Assets[0].FName, "own.obj");
    EXPECT_STREQ(info->Assets[0].Frame, "Root");
    EXPECT_STREQ(info->Assets[1].Name, "Wheel");
    EXPECT_STREQ(info->Assets[1].FName, "w.obj");
    AssetInfoDelete(info);
}

TEST_F(AssetInfoTest, BadSourcesAndFilesAreRefused)
{
    tAssetInfo *info = nullptr;
    // Neither a file name nor a buffer is given.
    const tAssetInfoSource none{nullptr, nullptr, AssetInfo_ReadAll, onError, onWarn};
    EXPECT_EQ(AssetInfoNew(&none, &info), AssetInfo_ErrSource);
    EXPECT_TRUE(logged(Errors, "No assetInfo source defined."));
    // The source is valid here, so the refusal comes from the missing output pointer alone.
    const tAssetInfoSource buf{nullptr, Head, AssetInfo_ReadAll, onError, onWarn};
    EXPECT_EQ(AssetInfoNew(&buf, nullptr), AssetInfo_ErrSource);
    EXPECT_TRUE(logged(Errors, "AssetInfo is null."));
    EXPECT_EQ(open("Missing.assetinfo", &info), AssetInfo_ErrNotFound);
    EXPECT_TRUE(logged(Errors, "AssetInfo 'Missing.assetinfo' not found!"));
    // The ident is compared together with its version, so 0.9 is refused.
    write("Wrong.assetinfo", "FileIdent = Lumivista-AssetInfo 0.9\nFileCreator = Lumivista\n", false);
    EXPECT_EQ(open("Wrong.assetinfo", &info), AssetInfo_ErrIdent);
    EXPECT_TRUE(logged(Errors, "Invalid configuration file for Ident. Expected 'Lumivista-AssetInfo 1.0' "
                               "but got 'Lumivista-AssetInfo 0.9'."));
    // None of the failed calls above may have stored anything.
    EXPECT_EQ(info, nullptr);
    // Syntax errors: the file's name as given, then each error with its line.
    write("Dup.assetinfo", "General.ObjectClass = A\nGeneral.ObjectClass = B\n");
    Errors.clear();
    // A file with syntax errors ends with the same code as a failed allocation, so only the
    // messages tell the two apart.
    EXPECT_EQ(open("Dup.assetinfo", &info), AssetInfo_ErrAlloc);
    ASSERT_EQ(Errors.size(), 2u);
    EXPECT_EQ(Errors[0], "InfoFile Error's in 'Dup.assetinfo':");
    EXPECT_EQ(Errors[1], "line 4: Duplicate key.\t'General.ObjectClass = B'");
    // The head already holds a FileCreator, so this line is a duplicate key in a buffer.
    const std::string dup = std::string(Head) + "FileCreator = Lumivista\n";
    const tAssetInfoSource dupBuf{nullptr, dup.c_str(), AssetInfo_ReadAll, onError, onWarn};
    Errors.clear();
    EXPECT_EQ(AssetInfoNew(&dupBuf, &info), AssetInfo_ErrAlloc);
    ASSERT_FALSE(Errors.empty());
    EXPECT_EQ(Errors[0], "InfoFile Error's in 'Memory InfoFile':");
    EXPECT_EQ(info, nullptr);
    // Callbacks may be missing: the message is dropped, the code stays.
    const tAssetInfoSource quiet{"Missing.assetinfo", nullptr, AssetInfo_ReadAll, nullptr, nullptr};
    EXPECT_EQ(AssetInfoNew(&quiet, &info), AssetInfo_ErrNotFound);
    AssetInfoDelete(nullptr);
}

// ---- values ----

const char *const Full = R"(General.Bbox = -1 4 -2 2 0 1.5
General.ObjectClass = Lamp
DriverPivot.Pos = 0.5 0.4 1.1
Frame.Top.Pos = 0 0 3
Frame.Top.Rot = 0 0 90
Asset.Pole.FName = pole.obj
Asset.Pole.Rot = 0 0 45
Asset.Pole.Surface.Glass.MaterialFName = glass.mat
Asset.Pole.Surface.Glass.ObjectClass = Light
Asset.Head.FName = head.obj
Asset.Head.Scale = 2 2 0.5
Asset.Head.Pos = 1 2 3
ProjectedLight.Beam.FName = beam.ies
ProjectedLight.Beam.Frame = Top
LightSignal.Red.EmissiveSurfaces:
	Glass
	Lens
LightSignal.Red.ProjectedLights:
	Beam
Debug.SaveNode = true
Quantity.Lights.Scope = Global
Quantity.Lights.Kind = LightSignalMask
Quantity.Lights.BitIndex.0 = Red
Quantity.Lights.BitIndex.3 = Green
Quantity.Arm.Kind = Transform
Quantity.Arm.Axes = tx rz foo
Quantity.Arm.Nodes:
	ArmNode
Quantity.Odd.Scope = Somewhere
Quantity.Odd.Kind = Spin
Quantity.Dark.Scope = Instance
Quantity.Dark.Kind = LightSignalMask
)";

TEST_F(AssetInfoTest, EveryListIsReadWithItsDefaults)
{
    write("Lamp.assetinfo", Full);
    tAssetInfo *info = nullptr;
    ASSERT_EQ(open("Lamp.assetinfo", &info), AssetInfo_Ok);
    // The file's box is x1 x2 y1 y2 z1 z2; the description's corner 1, then corner 2.
    const double box[6] = {-1, -2, 0, 4, 2, 1.5};
    // The second number in the file, 4, is the x of corner 2 and therefore lands at index 3.
    for (int i = 0; i < 6; i++) EXPECT_EQ(info->Bbox[i], box[i]) << i;
    EXPECT_EQ(info->DriverPivotPos[2], 1.1);
    EXPECT_EQ(info->SaveNode, 1);
    ASSERT_EQ(info->nFrames, 1);
    EXPECT_EQ(info->Frames[0].Rot[2], 90);

    ASSERT_EQ(info->nAssets, 2);
    const tAssetInfoAsset *head = &info->Assets[0], *pole = &info->Assets[1];
    // The order of the assets is not assumed here: the pointers are swapped if needed, and the
    // assertion below confirms the match.
    if (std::string(head->Name) != "Head") std::swap(head, pole);
    ASSERT_STREQ(head->Name, "Head");
    for (int i = 0; i < 3; i++) {
        // Pole sets neither scale nor position. A scale of 0 would collapse the asset, so the
        // missing scale reads as 1 and the missing position as 0.
        EXPECT_EQ(pole->Scale[i], 1.0) << "missing scale reads 1 1 1";
        EXPECT_EQ(pole->Pos[i], 0.0) << "missing position reads 0 0 0";
        EXPECT_EQ(head->Pos[i], i + 1.0);
    }
    EXPECT_EQ(head->Scale[2], 0.5);
    EXPECT_EQ(head->nSurfaces, 0);
    ASSERT_EQ(pole->nSurfaces, 1);
    EXPECT_STREQ(pole->Surfaces[0].MaterialFName, "glass.mat");
    ASSERT_EQ(info->nProjLights, 1);
    EXPECT_STREQ(info->ProjLights[0].Frame, "Top");
    EXPECT_EQ(info->ProjLights[0].Scale[1], 1.0);
    ASSERT_EQ(info->nLightSignals, 1);
    // The list ends with a null pointer, which is how its length is found. The cast is needed
    // because InfoTxtLength takes a non-const list. Asserting the length keeps the index below in
    // range.
    ASSERT_EQ(InfoTxtLength(const_cast<char **>(info->LightSignals[0].EmissiveSurfaces)), 2);
    EXPECT_STREQ(info->LightSignals[0].EmissiveSurfaces[1], "Lens");
    EXPECT_STREQ(info->LightSignals[0].ProjectedLights[0], "Beam");

    // Two of the four are faulty or incomplete and still count: a bad scope or kind costs a
    // warning, not the entry.
    ASSERT_EQ(info->nQuantities, 4);
    for (int i = 0; i < info->nQuantities; i++) {
        // Entries are told apart by name, so the order of the quantities does not matter to the
        // checks.
        const tAssetInfoQuantity &q = info->Quantities[i];
        const std::string name = q.Name;
        SCOPED_TRACE(name);
        if (name == "Lights") {
            EXPECT_EQ(q.Scope, AInfoScope_Global);
            EXPECT_EQ(q.Kind, AInfoKind_LightSignalMask);
            // The first bit is stored in the quantity itself and further bits hang on Next. Bits 0
            // and 3 give two nodes, and the unused indices between them get none.
            EXPECT_EQ(q.Lights.BitIndex, 0);
            EXPECT_STREQ(q.Lights.Name, "Red");
            ASSERT_NE(q.Lights.Next, nullptr);
            EXPECT_EQ(q.Lights.Next->BitIndex, 3);
            EXPECT_STREQ(q.Lights.Next->Name, "Green");
            EXPECT_EQ(q.Lights.Next->Next, nullptr);
        } else if (name == "Arm") {
            EXPECT_EQ(q.Scope, AInfoScope_Instance) << "an empty scope counts as Instance";
            EXPECT_EQ(q.Kind, AInfoKind_Transform);
            EXPECT_EQ(q.Axes, AInfoAxis_tx + AInfoAxis_rz); // 33: foo ignored
            ASSERT_NE(q.Nodes, nullptr);
            EXPECT_STREQ(q.Nodes[0], "ArmNode");
        } else if (name == "Odd") {
            // An unknown word is kept apart from a missing one: Somewhere reads as Invalid, while
            // Arm's absent scope reads as Instance.
            EXPECT_EQ(q.Scope, AInfoScope_Invalid);
            EXPECT_EQ(q.Kind, AInfoKind_Invalid);
        } else {
            EXPECT_EQ(name, "Dark");
            // A mask without any bit leaves the embedded first node empty, so code that walks the
            // bits has to test Name before using it.
            EXPECT_EQ(q.Lights.Name, nullptr);
        }
    }
    // The warnings quote the full key, and for a bad value also the text as it stands in the file.
    EXPECT_TRUE(logged(Warnings, "Invalid quantity scope definition 'Quantity.Odd.Scope = Somewhere'"));
    EXPECT_TRUE(logged(Warnings, "Invalid quantity kind definition 'Quantity.Odd.Kind = Spin'"));
    EXPECT_TRUE(logged(Warnings, "Light mask quantity defines no light signals 'Quantity.Dark.BitIndex'"));
    AssetInfoDelete(info);
}

// The flags choose what is read: the general part only leaves the lists empty.
TEST_F(AssetInfoTest, FlagsChooseTheParts)
{
    write("Lamp.assetinfo", Full);
    tAssetInfo *info = nullptr;
    ASSERT_EQ(open("Lamp.assetinfo", &info, AssetInfo_ReadGeneral), AssetInfo_Ok);
    EXPECT_STREQ(info->ObjectClass, "Lamp");
    // One sum is enough, because the counts are not negative and so it is 0 only when every list
    // is empty.
    EXPECT_EQ(info->nAssets + info->nFrames + info->nQuantities, 0);
    AssetInfoDelete(info);
    ASSERT_EQ(open("Lamp.assetinfo", &info, AssetInfo_ReadQuantities), AssetInfo_Ok);
    // A general part that was not read leaves an empty string and not a null pointer, and a box of
    // zeros.
    EXPECT_STREQ(info->ObjectClass, "");
    EXPECT_EQ(info->Bbox[3], 0.0);
    EXPECT_EQ(info->nAssets, 0);
    EXPECT_EQ(info->nQuantities, 4);
    AssetInfoDelete(info);
}

TEST_F(AssetInfoTest, AxisNames)
{
    // A value that is not exactly one axis, such as 0, 3, 64 or -1, gives an empty string and not
    // null, so the result can be printed directly.
    const std::vector<std::pair<int, const char *>> table = {
        {AInfoAxis_tx, "tx"}, {AInfoAxis_ty, "ty"}, {AInfoAxis_tz, "tz"}, {AInfoAxis_rx, "rx"},
        {AInfoAxis_ry, "ry"}, {AInfoAxis_rz, "rz"}, {3, ""},           {0, ""},
        {64, ""},             {-1, ""}};
    for (const auto &[axis, text] : table) EXPECT_STREQ(AInfoTranformAxisToString(axis), text) << axis;
}

// A quantity's axes without the value's comment (whose "ry" used to drive ry as well), and a
// light bit's index in the number grammar of every key reader ("0x1F" used to be refused as
// no index, "010" read as 10).
TEST_F(AssetInfoTest, AxesWithoutTheCommentAndBitIndicesInTheKeyReadersGrammar)
{
    const struct {
        const char *Quantity; // the keys of quantity Q
        int Axes;             // Transform: its axes
        int Bit;              // LightSignalMask: its one bit, -1 none
    } rows[] = {
        {"Q.Kind = Transform\nQ.Axes = tx rz # ry later\n", AInfoAxis_tx | AInfoAxis_rz, -1},
        {"Q.Kind = Transform\nQ.Axes = # ty\n", 0, -1},
        {"Q.Kind = LightSignalMask\nQ.BitIndex.0x1F = Lamp\n", 0, 31},
        {"Q.Kind = LightSignalMask\nQ.BitIndex.010 = Lamp\n", 0, 8},
    };
    for (const auto &r : rows) {
        std::string keys = r.Quantity;
        // Expands the short key prefix. The step of 11 is the length of the inserted text, which
        // itself ends in the searched prefix: a smaller step could find it again and never finish.
        for (size_t at = 0; (at = keys.find("Q.", at)) != std::string::npos; at += 11)
            keys.replace(at, 2, "Quantity.Q.");
        const std::string text = std::string(Head) + keys;
        const tAssetInfoSource src{nullptr, text.c_str(), AssetInfo_ReadAll, onError, onWarn};
        tAssetInfo *info = nullptr;
        Warnings.clear();
        ASSERT_EQ(AssetInfoNew(&src, &info), AssetInfo_Ok) << r.Quantity;
        ASSERT_EQ(info->nQuantities, 1) << r.Quantity;
        const tAssetInfoQuantity &q = info->Quantities[0];
        // Bit is -1 in the Transform rows, which have axes to compare. The other rows are compared
        // by their bit.
        if (r.Bit < 0) {
            EXPECT_EQ(q.Axes, r.Axes) << r.Quantity;
        } else {
            EXPECT_EQ(q.Lights.BitIndex, r.Bit) << r.Quantity;
            EXPECT_STREQ(q.Lights.Name, "Lamp") << r.Quantity;
        }
        // GoogleTest evaluates the streamed part only on failure, so front() is not called on an
        // empty list.
        EXPECT_TRUE(Warnings.empty()) << r.Quantity << ": " << Warnings.front();
        AssetInfoDelete(info);
    }
}

// A buffer source reads like a file; its syntax errors are reported under "Memory InfoFile".
TEST_F(AssetInfoTest, BufferSource)
{
    const std::string text = std::string(Head) + "General.ObjectClass = Tree\nQuantity.Leaf.Kind = Transform\n"
                                                 "Quantity.Leaf.Axes = ry\n";
    // The file name is null and the text is given, which selects the buffer.
    const tAssetInfoSource src{nullptr, text.c_str(), AssetInfo_ReadAll, onError, onWarn};
    tAssetInfo *info = nullptr;
    ASSERT_EQ(AssetInfoNew(&src, &info), AssetInfo_Ok);
    EXPECT_STREQ(info->ObjectClass, "Tree");
    ASSERT_EQ(info->nQuantities, 1);
    EXPECT_EQ(info->Quantities[0].Axes, AInfoAxis_ry);
    const double box[6] = {0, 0, 0, 1, 1, 1};
    // There is no file to write back to, so the save fails with -1. It is reported as a warning
    // and not through the error hook.
    EXPECT_EQ(saveBoundingBox(info, box), -1);
    EXPECT_TRUE(logged(Warnings, "No filepath source for the assetinfo!"));
    AssetInfoDelete(info);
}

// ---- search paths ----

TEST_F(AssetInfoTest, SearchPathsFromTheDataPools)
{
    const fs::path project = dir / "project", p1 = dir / "pool1", p2 = dir / "pool2", core = dir / "core";
    // This pool has a data directory of its own, yet the expected list below holds no path from
    // it.
    fs::create_directories(project / "Templates/Car");
    fs::create_directories(project / "Lumivista/data");
    fs::create_directories(p1 / "Lumivista/data");
    fs::create_directories(p1 / "Lumivista/Extra");
    fs::create_directories(p2 / "Lumivista/Extra");
    fs::create_directories(p2 / "Lumivista/More");
    fs::create_directories(p2 / "Lumivista/data");
    fs::create_directories(core / "data");
    // The file makes this pool a core pool; its content does not matter, so it stays empty.
    std::ofstream(core / "data/core.ung") << "";
    // A second core pool is an ordinary one.
    const fs::path core2 = dir / "core2";
    fs::create_directories(core2 / "data");
    fs::create_directories(core2 / "Lumivista/data");
    std::ofstream(core2 / "data/core.ung") << "";
    // The pool array below keeps pointers into these strings, so they need names. The c_str() of a
    // temporary would dangle at once.
    const std::string sProject = project.string(), s1 = p1.string(), s2 = p2.string(), sCore = core.string(),
                      sCore2 = core2.string();
    char *pools[] = {const_cast<char *>(sProject.c_str()), const_cast<char *>(sCore.c_str()),
                     const_cast<char *>(s1.c_str()),       const_cast<char *>(s2.c_str()),
                     const_cast<char *>(sCore2.c_str()),   nullptr};
    // Both arrays end with a null pointer. Nowhere exists in no pool and must simply give no path.
    char *mounts[] = {const_cast<char *>("Extra"), const_cast<char *>("More"), const_cast<char *>("Nowhere"),
                      nullptr};
    // The core pool is second in the array, but its path is expected last, so that other pools can
    // override its files.
    AssetInfoSetDatapools(pools, mounts);
    char **got = AssetInfoGetDatapools();
    ASSERT_NE(got, nullptr);
    // A mount is taken from the first pool that has it: Extra exists in pool1 and pool2 but
    // appears only for pool1, while More is found first in pool2. Within a pool the mounts come
    // before its data directory.
    const std::vector<std::string> want = {s1 + "/Lumivista/Extra", s1 + "/Lumivista/data",
                                           s2 + "/Lumivista/More", s2 + "/Lumivista/data",
                                           sCore2 + "/Lumivista/data", sCore + "/data"};
    // The size is asserted first because the loop indexes got by the expected entries.
    ASSERT_EQ(strCount(got), (int)want.size());
    for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(got[i], want[i]) << i;
    // The caller receives its own list and has to free it.
    freeStrings(got);

    // A file in two search paths is read from the earlier one.
    std::ofstream(p1 / "Lumivista/data/Tree.assetinfo") << Head << "General.ObjectClass = First\n";
    // The two copies differ only in their class, which shows below which file was read.
    std::ofstream(p2 / "Lumivista/data/Tree.assetinfo") << Head << "General.ObjectClass = Second\n";
    tAssetInfo *info = nullptr;
    ASSERT_EQ(open("Tree.assetinfo", &info), AssetInfo_Ok);
    EXPECT_STREQ(info->ObjectClass, "First");
    AssetInfoDelete(info);

    // Null pools clear the search paths. The file is still on disk, so the failure below comes
    // from the missing paths.
    AssetInfoSetDatapools(nullptr, nullptr);
    EXPECT_EQ(AssetInfoGetDatapools(), nullptr);
    EXPECT_EQ(open("Tree.assetinfo", &info), AssetInfo_ErrNotFound);
    // An absolute name needs no search path.
    const std::string abs = (p2 / "Lumivista/data/Tree.assetinfo").string();
    ASSERT_EQ(open(abs.c_str(), &info), AssetInfo_Ok);
    EXPECT_STREQ(info->ObjectClass, "Second");
    AssetInfoDelete(info);
}

TEST_F(AssetInfoTest, StringAndPathHelpers)
{
    EXPECT_TRUE(startsWith("Lumivista 2", "Lumivista"));
    EXPECT_FALSE(startsWith("Lumi", "Lumivista"));
    EXPECT_FALSE(startsWith(nullptr, "x"));
    EXPECT_FALSE(startsWith("x", nullptr));
    char buf[6];
    strCpyCat(buf, sizeof buf, "abc", "defg");
    // Six bytes hold five characters and the terminator, so the second string is cut after two.
    EXPECT_STREQ(buf, "abcde");
    // Both kinds of slash and drive letters count as absolute, whatever the platform. A colon
    // without a letter in front of it is relative.
    for (const char *p : {"/abs", "\\abs", "C:\\x", "d:/y"}) EXPECT_FALSE(isPathRelative(p)) << p;
    for (const char *p : {"rel/x", "x", ":x"}) EXPECT_TRUE(isPathRelative(p)) << p;
    tStringList *l = StringListNew("a");
    // A null text creates no list.
    EXPECT_EQ(StringListNew(nullptr), nullptr);
    ASSERT_EQ(listAppend(&l, "b"), 0);
    EXPECT_TRUE(listContains(l, "b"));
    // Whole entries are compared, so neither a partial text nor the entries joined together match.
    EXPECT_FALSE(listContains(l, "ab"));
    // The flat array ends with a null pointer and is freed separately from the list it was made
    // from.
    char **flat = listFlatten(l);
    ASSERT_EQ(strCount(flat), 2);
    EXPECT_STREQ(flat[1], "b");
    freeStrings(flat);
    StringListDelete(l);
}

// ---- bounding box written back ----

TEST_F(AssetInfoTest, SavedBoxKeepsTheChildInheriting)
{
    // The class and the Base asset are defined only in the parent, so finding them in the child's
    // text later would mean they had been copied.
    write("Parent.assetinfo", "General.ObjectClass = Old\nAsset.Base.FName = base.obj\n");
    write("Child.assetinfo", "General.ParentFName = Parent.assetinfo\n# own comment\nAsset.Top.FName = top.obj\n");
    tAssetInfo *info = nullptr;
    ASSERT_EQ(open("Child.assetinfo", &info), AssetInfo_Ok);
    // These numbers have exact binary forms, so they can survive the way through text and be
    // compared for equality.
    const double box[6] = {-1.5, -0.75, 0, 2.5, 0.75, 3};
    ASSERT_EQ(saveBoundingBox(info, box), 0);
    // The save updates the structure in memory as well as the file.
    for (int i = 0; i < 6; i++) EXPECT_EQ(info->Bbox[i], box[i]);
    AssetInfoDelete(info);

    const std::string child = read("Child.assetinfo");
    EXPECT_NE(child.find("# own comment"), std::string::npos);
    // A copied key would win over the parent from then on, so the child would no longer follow
    // later changes.
    EXPECT_EQ(child.find("Old"), std::string::npos) << "a parent's key was copied into the child:\n" << child;
    EXPECT_EQ(child.find("base.obj"), std::string::npos) << child;

    // A later change of the parent still reaches the child; the box reads back as saved.
    write("Parent.assetinfo", "General.ObjectClass = New\nAsset.Base.FName = base2.obj\n");
    ASSERT_EQ(open("Child.assetinfo", &info), AssetInfo_Ok);
    EXPECT_STREQ(info->ObjectClass, "New");
    // The file keeps the box by axis, -1.5 2.5 -0.75 0.75 0 3, so this also checks that writing
    // and reading reorder the numbers consistently.
    for (int i = 0; i < 6; i++) EXPECT_EQ(info->Bbox[i], box[i]) << i;
    AssetInfoDelete(info);
}

TEST_F(AssetInfoTest, UnwritableFileIsReported)
{
    write("Ro/Box.assetinfo", "General.ObjectClass = Box\n");
    tAssetInfo *info = nullptr;
    // The read has to succeed first, because the save needs a structure that knows its file.
    ASSERT_EQ(open("Ro/Box.assetinfo", &info), AssetInfo_Ok);
    fs::remove_all(dir / "Ro"); // its directory gone: the file can no longer be written
    const double box[6] = {0, 0, 0, 1, 1, 1};
    EXPECT_EQ(saveBoundingBox(info, box), -1);
    // The wording is left open and only the fact of a report is checked.
    EXPECT_FALSE(Errors.empty());
    AssetInfoDelete(info);
}

// ---- allocation failures ----

int FailAt = -1; // the allocation that fails (counted from 0), -1 none
// Set back to 0 before each read, so that FailAt counts from the start of that read.
int Calls = 0;
// Has calloc's signature so that it can take its place in aInfo_Calloc. The count goes up after
// the comparison, so FailAt = 0 refuses the first call. Later calls succeed again, which means one
// failure per read, and -1 never matches.
void *failingCalloc(size_t n, size_t size)
{
    return Calls++ == FailAt ? nullptr : calloc(n, size);
}

// Each allocation in turn fails: the read still ends (0 or -1), every failure inside a list is
// reported through the error hook, and nothing reaches the standard error stream.
TEST_F(AssetInfoTest, AllocationFailuresGoToTheErrorHook)
{
    write("Lamp.assetinfo", Full);
    aInfo_Calloc = failingCalloc;
    FailAt = -1;
    Calls = 0;
    tAssetInfo *info = nullptr;
    ASSERT_EQ(open("Lamp.assetinfo", &info), AssetInfo_Ok);
    AssetInfoDelete(info);
    // The undisturbed run serves as the measure: its number of allocations tells the loop below
    // how many failures to try.
    const int total = Calls;
    // If the reader bypassed the hook, the count would stay near 0 and the loop would prove
    // nothing.
    ASSERT_GT(total, 10);
    bool sawListFailure = false;
    for (FailAt = 0; FailAt < total; FailAt++) {
        SCOPED_TRACE(FailAt);
        Calls = 0;
        Errors.clear();
        info = nullptr;
        // Only one capture can be active at a time, so it must be closed by GetCapturedStderr
        // within the same pass, before any assertion can leave the test.
        testing::internal::CaptureStderr();
        const int rc = open("Lamp.assetinfo", &info);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        if (rc == AssetInfo_Ok) {
            // The allocation was refused and yet the read succeeded, so a message must tell the
            // caller that something is missing.
            ASSERT_FALSE(Errors.empty()) << "a failed allocation went unreported";
            // rfind with position 0 looks only at the start of the text, so the message has to
            // begin with this phrase.
            EXPECT_EQ(Errors.front().rfind("Error allocating memory in ", 0), 0u) << Errors.front();
            if (logged(Errors, "readFrames")) {
                // A list that could not be allocated must have count 0, so that nobody walks an
                // array that is not there.
                EXPECT_EQ(info->nFrames, 0);
                EXPECT_EQ(info->nAssets, 2) << "the other lists are read all the same";
                sawListFailure = true;
            }
            if (logged(Errors, "readQuantities")) {
                EXPECT_EQ(info->nQuantities, 0);
            }
        } else {
            // A refused allocation may also surface as a file that was not found, so both codes
            // are accepted.
            EXPECT_TRUE(rc == AssetInfo_ErrAlloc || rc == AssetInfo_ErrNotFound) << rc;
            EXPECT_EQ(info, nullptr);
        }
        AssetInfoDelete(info);
    }
    // Without this the checks on the frame list might never have run and the test would still
    // pass.
    EXPECT_TRUE(sawListFailure);
    aInfo_Calloc = calloc;
}

} // namespace

namespace {

// The example project's beacon: found through the project as a data pool, its class, hierarchy
// and frame from its parent, its own box, lamp bits and arm axes.
TEST(AssetInfoExample, TheBeaconReadsWithItsParent)
{
    // The macro has to expand to a string literal, because it is joined with the path at compile
    // time.
    char *pools[] = {const_cast<char *>(VTX_SOURCE_DIR "/examples/Project"), nullptr};
    // The mounts are optional, and null means none.
    AssetInfoSetDatapools(pools, nullptr);
    const tAssetInfoSource src{"Objects/BarrierBeacon.assetinfo", nullptr, AssetInfo_ReadAll, onError, onWarn};
    Errors.clear();
    Warnings.clear();
    tAssetInfo *info = nullptr;
    ASSERT_EQ(AssetInfoNew(&src, &info), AssetInfo_Ok) << (Errors.empty() ? "" : Errors.front());
    // There is no fixture to clean up here, so the global search paths are dropped by hand, ahead
    // of the assertions below that could leave the test early.
    clearSearchPaths();
    EXPECT_TRUE(Errors.empty());
    EXPECT_TRUE(Warnings.empty());
    EXPECT_STREQ(info->ObjectClass, "Pole");
    EXPECT_STREQ(info->NodeHierarchy, "Roadside");
    ASSERT_EQ(info->nFrames, 1);
    EXPECT_EQ(info->Frames[0].Pos[2], 4.0);
    // Indices 3 and 5 are the x and z of corner 2.
    EXPECT_EQ(info->Bbox[3], 4.5);
    EXPECT_EQ(info->Bbox[5], 4.2);
    ASSERT_EQ(info->nQuantities, 2);
    for (int i = 0; i < info->nQuantities; i++) {
        const tAssetInfoQuantity &q = info->Quantities[i];
        EXPECT_EQ(q.Scope, AInfoScope_Instance) << q.Name;
        // The two quantities are told apart by kind, so their order does not matter.
        if (q.Kind == AInfoKind_Transform) {
            EXPECT_STREQ(q.Name, "Arm");
            EXPECT_EQ(q.Axes, AInfoAxis_tx | AInfoAxis_rz);
        } else {
            EXPECT_STREQ(q.Name, "Lamps");
            EXPECT_EQ(q.Kind, AInfoKind_LightSignalMask);
            // The first lamp is stored in the quantity itself, so the second one, with bit 1, is
            // reached through Next.
            ASSERT_NE(q.Lights.Next, nullptr);
            EXPECT_STREQ(q.Lights.Next->Name, "Right");
            EXPECT_EQ(q.Lights.Next->BitIndex, 1);
        }
    }
    AssetInfoDelete(info);
}

} // namespace
