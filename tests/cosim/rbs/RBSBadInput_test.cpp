// Damaged rest-bus input, each row a copy of the example project's files (Data/Config/
// RBSParameters, ExampleBus.dbc.cfg, RBSParametersSecOC, ExampleBusSecOC.dbc.cfg) with one
// change: read, started and run for some cycles without a bus. Each row is refused (the
// instance fails its start-up), warned about (the line left out, the rest read) or taken as
// designed, with a message naming the file, the key (frame, signal, PDU) and the value; nothing
// hangs or crashes, and no quantity of the instance becomes NaN.
#include "core/dict/DataDict.h"

#include "tests/cosim/rbs/RBS_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Feeds the rest bus a table of configurations, each the example's text with one substring
// replaced, and compares what it returns, logs and sends with what the row expects. The test body
// hands a row to run(), which writes both files, takes an instance through reading, start-up and
// 30 cycles, and returns the first failing result. Meanwhile a log hook and a send callback, which
// have only file-level variables to write to, collect information lines and count frames. The
// checks come before the teardown, because the search for NaN reads dictionary entries of the live
// instance. The teardown then rebuilds the dictionary and the rest-bus state, so that rows do not
// influence one another.
enum tOutcome { Refused, Warned, AsDesigned };

// Filled by position. The last two members have defaults, so a row may end after Says, but one
// that gives EngineSent has to write Info before it, if only as nullptr.
struct tRow {
    const char *What;
    bool SecOC;           // the SecOC example, else the plain one
    // Also decides which path @ becomes in Says and Info: the bus description's copy or that of
    // the parameters.
    bool InBus;           // the change is in the bus description, else in the RBS parameters
    // From has to be found in the text, and be long enough that its first occurrence is the line
    // meant. "@P" in To becomes the path of the parameter file being written, which is not known
    // when the table is built.
    const char *From, *To; // the first From becomes To
    tOutcome Outcome;
    // The parts are looked for one by one, so text between two of them stays unchecked: the row
    // with the factor nan skips the wording between "offset 0:" and "key".
    std::vector<std::string> Says; // each a part of one report; @ stands for the file's path
    const char *Info = nullptr; // a part of a line of information the run logs (@ as above)
    // With the example's 10000 us the frame goes out in cycles 0, 10 and 20, which makes 3; sent
    // in every cycle it makes 30.
    int EngineSent = -1;        // the frames Engine goes out with in the 30 cycles (-1: not counted)
};

// Information lines of the log, kept beside the fixture's reports.
std::vector<std::string> Infos;
// The count reached, as against the expected one in tRow. It is set to 0 after the start-up
// stages, before the cycles, so a row whose start fails leaves 0 here.
int EngineSent = 0;

// Takes the place of the instance's send function, so a frame counts at the moment the rest bus
// hands it over, whether or not a bus exists.
int countEngine(tRBS_Frame *f)
{
    // The whole name is compared, so EngExt, which begins with the same letters, is not counted.
    if (f->Name != nullptr && strcmp(f->Name, "Engine") == 0) ++EngineSent;
    return 0;
}

// Owns the variables behind the quantities that the example's map lines name. Their addresses are
// registered again for every row, but their values are not reset between rows.
class RBSBadInput : public RBSFixture {
  protected:
    // Finite start values, so a NaN found later does not come from here. The map line "P1.Speed
    // Car.v 3.6 0 0 300" turns 20 m/s into 72, inside its limits 0 and 300.
    double CarV = 20, Gas = 0.3, Rotv = 300, User = 0;

    void SetUp() override
    {
        // The base set-up goes first, so the hook assigned below is the one that stays in place.
        RBSFixture::SetUp();
        defineQuantities();
        // Captures nothing, as a plain function pointer requires, and so writes to the file-level
        // Infos. Lines of every kind still go on to countingHook, whose result is returned.
        LogOutputHook = [](int c, const char *text, int kind) {
            // A null text is kept as an empty line, since a std::string must not be built from a
            // null pointer.
            if (kind == LogKind_Info) Infos.push_back(text != nullptr ? text : "");
            return countingHook(c, text, kind);
        };
    }

    // Needed after every DDictInit, not only in SetUp. A failing ASSERT leaves just this function,
    // and the caller carries on.
    void defineQuantities()
    {
        ASSERT_NE(DDefDouble(nullptr, "Car.v", "m/s", &CarV, DDictPlace_None), nullptr);
        ASSERT_NE(DDefDouble(nullptr, "DM.Gas", "", &Gas, DDictPlace_None), nullptr);
        ASSERT_NE(DDefDouble(nullptr, "PT.Engine.rotv", "rad/s", &Rotv, DDictPlace_None), nullptr);
        ASSERT_NE(DDefDouble(nullptr, "UserOut_00", "", &User, DDictPlace_None), nullptr);
    }

    // Reads the row's copies; the result of the reading, RBS_Init and RBS_Start (the first that
    // fails), after some cycles.
    int run(const tRow &r, std::string *busPath)
    {
        const std::string cfgDir = VTX_SOURCE_DIR "/examples/Project/Data/Config/";
        const char *busName = r.SecOC ? "ExampleBusSecOC.dbc.cfg" : "ExampleBus.dbc.cfg";
        std::string bus = slurp(cfgDir + busName), par = slurp(cfgDir + (r.SecOC ? "RBSParametersSecOC" : "RBSParameters"));
        // A reference, so the replacement below edits one of the two texts in place while the
        // other stays as the example has it.
        std::string &target = r.InBus ? bus : par;
        const size_t at = target.find(r.From);
        EXPECT_NE(at, std::string::npos) << r.What << ": " << r.From;
        // Without this return, replace() at npos would throw. A Refused row is not passed by the
        // 99, because the EXPECT above has already failed it.
        if (at == std::string::npos) return 99;
        std::string to = r.To;
        // Lets a row name the file it stands in: "RBS.0.SubParameters = @P" becomes a parameter
        // file that includes itself.
        if (const size_t p = to.find("@P"); p != std::string::npos) to.replace(p, 2, (Dir / "RBSParameters").string());
        target.replace(at, strlen(r.From), to);
        *busPath = file(busName, bus);
        const std::string cfgLine = std::string("RBS.0.ConfigFile = ") + busName;
        // Points the parameters at the bus description just written instead of the example's. It
        // runs after the row's change, so a row must leave the ConfigFile line intact, or find()
        // gives npos and replace() throws.
        par.replace(par.find(cfgLine), cfgLine.size(), "RBS.0.ConfigFile = " + *busPath);
        // The header and FileIdent are the example's own.
        InfoDelete(Ecu);
        // A fresh set of keys, so nothing read for the previous row remains.
        Ecu = InfoNew();
        // Both examples are written under the name RBSParameters, which is the path that @P and
        // the test's @ are built from.
        InfoSetStr(Ecu, "RBSParameters", file("RBSParameters", par).c_str());
        // The stages depend on each other in this order, and the first failure skips the rest. A
        // Refused row may fail in any of them; the test does not tell which.
        int rc = RBS_Param_Get(Ecu, nullptr);
        if (rc == 0) rc = RBS_Init();
        if (rc == 0) rc = RBS_DeclQuants();
        if (rc == 0) rc = RBS_MapQuants();
        if (rc == 0) rc = RBS_Start();
        // The frames go out to the interface entry's slot, with no interface there.
        EngineSent = 0;
        // Instance 0 is only touched once the start has succeeded.
        if (rc == 0) RBS_GetHandle(0)->Frame_Tx = countEngine;
        // A failed start runs no cycle at all.
        for (unsigned c = 0; rc == 0 && c < 30; ++c) {
            // Set before the three calls, because frames fall due by this counter. Then received
            // data is taken in, quantities are mapped into signals, and the frames are sent.
            SimCore.CycleCount = c;
            RBS_In(c);
            RBS_OutMap(c);
            RBS_Out(c);
        }
        return rc;
    }
};

// A quantity of the instance (CAN.*) that holds NaN, or "".
std::string nanQuantity()
{
    // Stops at the first NaN and returns its name, so that a failed comparison with "" shows which
    // quantity it was.
    for (int i = 0; i < DDictGetCount(); ++i) {
        const tDDictEntry *e = DDictGetEntryByIndex(i);
        // Entries that cannot be read are passed over, and so are those outside the instance:
        // CAN.0.Eng.P1.Speed is looked at, Car.v is not.
        if (e == nullptr || e->Name == nullptr || strncmp(e->Name, "CAN.", 4) != 0 || e->Var == nullptr ||
            e->GetFunc == nullptr)
            continue;
        if (std::isnan(e->GetFunc(e->Var))) return e->Name;
    }
    // Also the result when a refused row declared no quantities.
    return "";
}

// @ stands for the changed file's path (the bus description or the RBS parameters).
const tRow Rows[] = {
    {"a PDU that is its own authentic PDU (recursed until the stack ended)", true, true,
     "PDU.EngSec.AuthenticPDU = Eng", "PDU.EngSec.AuthenticPDU = EngSec", Refused,
     {"RBS: PDU 'EngSec' is part of itself ('EngSec' -> 'EngSec'), file '@': refused"}},
    {"a cycle of PDUs", true, true, "PDU.Eng = 2\n", "PDU.Eng = 2\nPDU.Eng.AuthenticPDU = EngSec\n", Refused,
     {"RBS: PDU 'EngSec' is part of itself ('EngSec' -> 'Eng' -> 'EngSec'), file '@': refused"}},
    {"overlapping signals", false, true, "Temp 8 48 LSB", "Temp 8 40 LSB", Warned,
     {"RBS: Signal line not read (its bits overlap those of signal 'Torque'), key 'PDU.P1.Signals', file '@':\n\t\t"
      "Temp 8 40 LSB"}},
    {"a signal of 0 bits", false, true, "Gear 4 56 LSB", "Gear 0 56 LSB", Warned,
     {"RBS: Signal line not read (a signal of 0 bits), key 'PDU.P1.Signals', file '@':\n\t\tGear 0 56 LSB"}},
    {"signal type UINT9", false, true, "Alive 4 8 LSB \"\" UINT8", "Alive 4 8 LSB \"\" UINT9", Warned,
     {"RBS: Signal line not read (unknown type 'UINT9' (INT8 to UINT64, FLOAT32, FLOAT64, ASCIISTRING, "
      "UNICODE2STRING, BYTEFIELD, BITFIELD)), key 'PDU.P1.Signals', file '@'"}},
    {"an unknown byte order", false, true, "Alive 4 8 LSB", "Alive 4 8 LXB", Warned,
     {"RBS: Signal line not read (unknown byte order 'LXB' (LSB, MSB or OPAQUE)), key 'PDU.P1.Signals', file '@'"}},
    {"a classic frame of 9 bytes", false, true, "Engine 0x123 0 8 0 0 Eng", "Engine 0x123 0 9 0 0 Eng", Warned,
     {"RBS: Frame line not read (frame 'Engine' of 9 bytes on classic CAN (EDL 0): 8 at most), key 'TxFrame.0', "
      "file '@':\n\t\tEngine 0x123 0 9 0 0 Eng"}},
    // (17 bytes went out padded to 20 without a word; the frames beside it go out as before)
    {"a CAN FD frame of 17 bytes, no length of CAN FD", false, true, "EngExt 0x124 0 16 1 0 Eng",
     "EngExt 0x124 0 17 1 0 Eng", Warned,
     {"RBS: Frame 'EngExt' of 17 bytes: no length of a CAN FD frame (0 to 8, 12, 16, 20, 24, 32, 48 or 64); it goes "
      "out as 20 bytes, the last 3 of them fill bytes, key 'TxFrame.1', file '@':\n\t\tEngExt 0x124 0 17 1 0 Eng"},
     nullptr, 3},
    {"a CAN FD frame of 100 bytes", false, true, "EngExt 0x124 0 16 1 0 Eng", "EngExt 0x124 0 100 1 0 Eng", Warned,
     {"RBS: Frame line not read (frame 'EngExt' of 100 bytes on CAN FD: 64 at most), key 'TxFrame.1', file '@'"}},
    {"a standard identifier beyond 11 bits", false, true, "Engine 0x123 0 8", "Engine 0x923 0 8", Warned,
     {"RBS: Frame line not read (identifier 0x923 beyond the 11 bits of a standard frame), key 'TxFrame.0', file '@'"}},
    {"an extended identifier beyond 29 bits", false, true, "Engine 0x123 0 8", "Engine 0x3FFFFFFF 1 8", Warned,
     {"RBS: Frame line not read (identifier 0x3FFFFFFF beyond the 29 bits of an extended frame), key 'TxFrame.0', "
      "file '@'"}},
    {"duplicate frame identifiers", false, true, "EngExt 0x124 0 16", "EngExt 0x123 0 16", Warned,
     {"RBS: Frame line not read (identifier 0x123 is that of frame 'Engine' already), key 'TxFrame.1', file '@'"}},
    {"an unknown send mode", false, true, "TxFrame.0.TxMode = Cyclic", "TxFrame.0.TxMode = Cyclc", Warned,
     {"RBS: Unknown TxMode 'Cyclc' of Frame 'Engine' (Cyclic, TimeTriggered, Continuous, OnEvent, ...), key "
      "'TxFrame.0.TxMode', file '@': it is sent on its triggers only"}},
    {"an unknown E2E variant", false, false, "E2E_P1 CRC 1C", "E2E_P1 CRC 1Z", Warned,
     {"RBS 0: Map line of signal Crc not read (CRC variant '1Z' is none of 1A, 1B, 1C), key 'RBS.0.TxMap.Eng', "
      "file '@':\n\t\tP1.Crc E2E_P1 CRC 1Z 0x123 8 0 x"}},
    {"an unknown E2E profile (taken for a quantity)", false, false, "P1.Crc E2E_P1 CRC 1C", "P1.Crc E2E_P42 CRC 1C",
     Warned,
     {"RBS 0: Map line of signal Crc not read (unknown end-to-end profile 'E2E_P42' (known: E2E_P1 E2E_P11 E2E_P2 "
      "E2E_P22 E2E_P4 E2E_P7 E2E_P8 E2E_P44 E2E_P5 E2E_P6)), key 'RBS.0.TxMap.Eng', file '@':\n\t\tP1.Crc E2E_P42"}},
    // Due in every cycle, as a cycle time of 0 is meant; the log says so in a line of information.
    // (In PDU mode, as the example, the frame Engine goes out when it and its PDU P1 are due.)
    {"a cycle time of 0", false, true, "TxFrame.0.TxMode = Cyclic 10000\nTxFrame.0.PDUs:\n\tP1 0 LSB\nPDU.P1 = 8\n"
     "PDU.P1.TxMode = Cyclic 10000", "TxFrame.0.TxMode = Cyclic 0\nTxFrame.0.PDUs:\n\tP1 0 LSB\nPDU.P1 = 8\n"
     "PDU.P1.TxMode = Cyclic 0", AsDesigned, {},
     "RBS: PDU 'P1' has the cycle time 0 (key 'PDU.P1.TxMode', file '@'): it is sent in every cycle", 30},
    // A frame of cycle time 0 in PDU mode is open in every cycle, and goes out with its PDU's 10 ms.
    {"a frame's cycle time of 0 in PDU mode", false, true, "TxFrame.0.TxMode = Cyclic 10000",
     "TxFrame.0.TxMode = Cyclic 0", AsDesigned, {},
     "RBS: Frame 'Engine' has the cycle time 0 (key 'TxFrame.0.TxMode', file '@'): in PDU mode it goes out when one "
     "of its PDUs is due by that PDU's own timing (PDU 'P1': every 10000 us), not in every cycle",
     3},
    // A PDU of cycle time 0 goes whenever its frame is due: every 10 ms.
    {"a PDU's cycle time of 0 in a frame of 10 ms", false, true, "PDU.P1.TxMode = Cyclic 10000",
     "PDU.P1.TxMode = Cyclic 0", AsDesigned, {},
     "RBS: PDU 'P1' has the cycle time 0 (key 'PDU.P1.TxMode', file '@'): it goes out whenever its frame 'Engine' "
     "is due (every 10 ms), not in every cycle",
     3},
    {"the example's cycle time, beside it", false, true, "PDU.P1.TxMode = Cyclic 10000", "PDU.P1.TxMode = Cyclic 10000",
     AsDesigned, {}, nullptr, 3},
    {"a coding factor of 0", false, true, "[0,65534] 0 0.01", "[0,65534] 0 0", Warned,
     {"RBS: Coding line of signal 'Speed' not read (factor 0, offset 0: the factor must be finite and not 0, the "
      "offset finite), key 'PDU.P1.Signal.2.Coding.', file '@'"}},
    {"a coding factor of NaN", false, true, "[0,65534] 0 0.01", "[0,65534] 0 nan", Warned,
     {"RBS: Coding line of signal 'Speed' not read (factor nan, offset 0:", "key 'PDU.P1.Signal.2.Coding.', file '@'"}},
    {"a mapping factor of NaN (reached CAN.0.Eng.P1.Speed as NaN)", false, false, "P1.Speed Car.v 3.6 0 0 300",
     "P1.Speed Car.v nan 0 0 300", Warned,
     {"RBS 0: Map line of signal Speed not read (factor 'nan' is no finite number), key 'RBS.0.TxMap.Eng', file "
      "'@':\n\t\tP1.Speed Car.v nan 0 0 300"}},
    {"reversed limits", false, false, "P1.Speed Car.v 3.6 0 0 300", "P1.Speed Car.v 3.6 0 300 0", Warned,
     {"RBS 0: Map line of signal Speed not read (minimum 300 above maximum 0), key 'RBS.0.TxMap.Eng', file '@'"}},
    {"a parameter file including itself", false, false, "RBS.0.ExportVarInfo = 1", "RBS.0.SubParameters = @P",
     Refused, {"RBS 0: Key 'RBS.0.SubParameters' = '@' names its own file '@': refused"}},
    {"duplicate signal names", false, true, "Temp 8 48 LSB", "Speed 8 48 LSB", Warned,
     {"RBS: Signal line not read (a second signal 'Speed'), key 'PDU.P1.Signals', file '@'"}},
    {"a PDU of negative size", false, true, "PDU.P1 = 8", "PDU.P1 = -8", Warned,
     {"RBS: PDU 'P1' not read (key 'PDU.P1' = '-8' is no size of 0 to 65535 bytes), key 'TxFrame.0.PDUs', file '@'"}},
    {"a PDU of huge size", false, true, "PDU.P1 = 8", "PDU.P1 = 99999999", Warned,
     {"RBS: PDU 'P1' not read (key 'PDU.P1' = '99999999' is no size of 0 to 65535 bytes), key 'TxFrame.0.PDUs', "
      "file '@'"}},
    {"a PDU not declared", false, true, "\tP1 0 LSB", "\tPX 0 LSB", Warned,
     {"RBS: PDU 'PX' not read (no key 'PDU.PX' declares it), key 'TxFrame.0.PDUs', file '@':\n\t\tPX 0 LSB"}},
    {"an unknown MAC algorithm", true, true, "PDU.EngSec.MAC = 24 47 AES128", "PDU.EngSec.MAC = 24 47 AES999", Refused,
     {"RBS 0: No authentication algorithm 'AES999' found for SecOC-PDU 'EngSec' (key 'PDU.EngSec.MAC', file '@'"}},
    {"a secret key of 8 bytes", true, false, "2b 7e 15 16 28 ae d2 a6 ab f7 15 88 09 cf 4f 3c", "2b 7e 15 16 28 ae d2 a6",
     Refused,
     {"RBS 0: SecOC Secret Key #0 of key 'RBS.0.SecOC.SecretKeys', file '@' is 8 bytes long: a key without KeyID "
      "is 16 bytes (AES-128)"}},
    {"a secret key of 18 bytes", true, false, "09 cf 4f 3c\n", "09 cf 4f 3c 01 02\n", Refused,
     {"RBS 0: SecOC Secret Key #0 of key 'RBS.0.SecOC.SecretKeys', file '@' is 18 bytes long"}},
    {"a MAC beyond its PDU", true, true, "PDU.EngSec.MAC = 24 47", "PDU.EngSec.MAC = 24 70", Warned,
     {"RBS 0: SecOC-PDU 'EngSec': the MAC (24 bits from bit 70) does not fit its PDU of 8 bytes, key "
      "'PDU.EngSec.MAC', file '@'"}},
    {"a freshness value beyond its PDU", true, true, "PDU.EngSec.FV = 24 24 23 1", "PDU.EngSec.FV = 24 24 90 1",
     Warned,
     {"RBS 0: SecOC-PDU 'EngSec': the freshness value sent (24 bits from bit 90) does not fit its PDU of 8 bytes, "
      "key 'PDU.EngSec.FV', file '@'"}},
    {"a message link beyond its PDU", true, true, "PDU.BrkSec.MsgLink = 8 16 39 LSB", "PDU.BrkSec.MsgLink = 8 16 71 LSB",
     Warned,
     {"RBS 0: SecOC-PDU 'BrkSec': the message link sent (8 bits from bit 71) does not fit its PDU of 8 bytes, key "
      "'PDU.BrkSec.MsgLink', file '@'"}},
    {"an authentic freshness value beyond the authentic PDU", true, true, "PDU.EngSec.FV = 24 24 23 1\n",
     "PDU.EngSec.FV = 24 24 23 1\nPDU.EngSec.AuthFV = 8 200 MSB\n", Warned,
     {"RBS 0: SecOC-PDU 'EngSec': the authentic freshness value (8 bits from bit 200) does not fit the authentic PDU",
      "key 'PDU.EngSec.AuthFV', file '@'"}},
    {"a secure area beyond the authentic PDU", true, true, "PDU.EngSec.FV = 24 24 23 1\n",
     "PDU.EngSec.FV = 24 24 23 1\nPDU.EngSec.SecureArea = 0 40\n", Warned,
     {"RBS 0: SecOC-PDU 'EngSec': the secure area (40 bytes from byte 0) does not fit the authentic PDU",
      "key 'PDU.EngSec.SecureArea', file '@'"}},
    {"an unknown SecOC log word", true, false, "Log.Verification = Warn", "Log.Verification = Shout", Warned,
     {"SecOC: Unknown word 'Shout' of key 'RBS.0.SecOC.Log.Verification', file '@' (Warn, Log or Off): failed "
      "verifications are not logged"}},
};

// Uses EXPECT throughout, so a failing row is reported and the remaining ones still run.
TEST_F(RBSBadInput, EveryRowIsRefusedWarnedOrTakenAsDesignedNamingFileKeyAndValue)
{
    // Indexed by tOutcome, Refused being 0 and AsDesigned 2, so a new outcome needs another
    // element.
    int tally[3] = {0, 0, 0};
    for (const tRow &r : Rows) {
        SCOPED_TRACE(r.What);
        Reports.clear();
        std::string busPath;
        const int rc = run(r, &busPath);
        // The path as the messages should give it, depending on which of the two files the row
        // changed.
        const std::string changed = r.InBus ? busPath : (Dir / "RBSParameters").string();
        std::string all;
        for (const std::string &x : Reports) all += x + "\n";
        switch (r.Outcome) {
        case Refused: EXPECT_NE(rc, 0) << "the start-up fails\n" << all; break;
        // Reading on is part of the expectation: the start succeeds in spite of the report.
        case Warned:
            EXPECT_EQ(rc, 0) << all;
            EXPECT_FALSE(Reports.empty());
            break;
        // Information lines are allowed here, since they go to Infos and do not count as reports.
        case AsDesigned:
            EXPECT_EQ(rc, 0);
            EXPECT_TRUE(Reports.empty()) << all;
            break;
        }
        for (std::string part : r.Says) {
            for (size_t at; (at = part.find('@')) != std::string::npos;) part.replace(at, 1, changed);
            bool found = false;
            // A part has to lie within a single report. Reports may span lines, so a part can
            // include the "\n\t\t" and the configuration line quoted after it.
            for (const std::string &x : Reports) found = found || x.find(part) != std::string::npos;
            EXPECT_TRUE(found) << part << "\nin:\n" << all;
        }
        if (r.Info != nullptr) {
            std::string part = r.Info;
            for (size_t at; (at = part.find('@')) != std::string::npos;) part.replace(at, 1, changed);
            // Exactly once: a line logged again in each cycle would fail here, as would a missing
            // one.
            EXPECT_EQ(std::count_if(Infos.begin(), Infos.end(),
                                    [&](const std::string &x) { return x.find(part) != std::string::npos; }),
                      1)
                << part;
        }
        // An expected 0 would be checked too; only negative values skip the comparison.
        if (r.EngineSent >= 0) {
            EXPECT_EQ(EngineSent, r.EngineSent);
        }
        Infos.clear();
        // Has to precede the teardown, while the variables behind the entries still exist. Refused
        // rows are checked as well.
        EXPECT_EQ(nanQuantity(), "") << "a quantity of the instance is NaN";
        // Runs after a refused start too, so both calls must cope with an instance that never got
        // going.
        RBS_Stop();
        RBS_Cleanup();
        // The next row's instance has to be number 0 again, as its "RBS.0." keys, its messages and
        // RBS_GetHandle(0) assume.
        nRBS = 0;
        // Drops the entries that belonged to the instance just cleaned up. The fixture's own four
        // go with them and are defined anew.
        DDictUninit();
        DDictInit();
        defineQuantities();
        // Prepares the rest bus for the next row's RBS_Param_Get.
        RBS_Init_First();
        // Counts the expected outcome, so the closing line describes the table and not how many
        // rows passed.
        ++tally[r.Outcome];
    }
    printf("rest-bus input: %d refused, %d warned about, %d taken as designed\n", tally[Refused], tally[Warned],
           tally[AsDesigned]);
}

} // namespace
