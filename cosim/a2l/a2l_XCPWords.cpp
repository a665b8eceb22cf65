// The vocabularies of the XCP part of an A2L description (IF_DATA XCP): the keywords of the
// XCP standard's A2L annex and their codes, in both directions, and the IPv4 address text.
// Pure functions; any thread.
#include "cosim/a2l/a2l.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// One row pairs a word with its code. Row order matters where a code occurs twice, because the
// search by code stops at the first match: that row's word is the one written, and the later ones
// are only read.
struct tWord {
    const char *Word;
    int Code;
};

// Compares exactly, with case, row by row. A null pointer and a word not in the table both give
// other, so a caller cannot tell them from a word that really has that code.
template <size_t N>
int toCode(const tWord (&table)[N], const char *s, int other)
{
    if (s == nullptr) return other;
    for (const tWord &w : table)
        if (strcmp(w.Word, s) == 0) return w.Code;
    return other;
}

// The result is a string literal from the table or the caller's unknown, so nobody frees it and it
// stays valid for the whole run.
template <size_t N>
const char *toWord(const tWord (&table)[N], int code, const char *unknown)
{
    for (const tWord &w : table)
        if (w.Code == code) return w.Word;
    return unknown;
}

// The command names of the standard, from CONNECT (0xFF) down to PROGRAM_VERIFY (0xC8).
const char *const CmdNames[] = {
    "CONNECT",          "DISCONNECT",        "GET_STATUS",
    "SYNCH",            "GET_COMM_MODE_INFO", "GET_ID",
    "SET_REQUEST",      "GET_SEED",          "UNLOCK",
    "SET_MTA",          "UPLOAD",            "SHORT_UPLOAD",
    "BUILD_CHECKSUM",   "TRANSPORT_LAYER_COMMAND", "USER_COMMAND",
    "DOWNLOAD",         "DOWNLOAD_NEXT",     "DOWNLOAD_MAX",
    "SHORT_DOWNLOAD",   "MODIFY_BITS",       "SET_CAL_PAGE",
    "GET_CAL_PAGE",     "GET_PAG_PROCESSOR_INFO", "GET_SEGMENT_INFO",
    "GET_PAGE_INFO",    "SET_SEGMENT_MODE",  "GET_SEGMENT_MODE",
    "COPY_CAL_PAGE",    "CLEAR_DAQ_LIST",    "SET_DAQ_PTR",
    "WRITE_DAQ",        "SET_DAQ_LIST_MODE", "GET_DAQ_LIST_MODE",
    "START_STOP_DAQ_LIST", "START_STOP_SYNCH", "GET_DAQ_CLOCK",
    "READ_DAQ",         "GET_DAQ_PROCESSOR_INFO", "GET_DAQ_RESOLUTION_INFO",
    "GET_DAQ_LIST_INFO", "GET_DAQ_EVENT_INFO", "FREE_DAQ",
    "ALLOC_DAQ",        "ALLOC_ODT",         "ALLOC_ODT_ENTRY",
    "PROGRAM_START",    "PROGRAM_CLEAR",     "PROGRAM",
    "PROGRAM_RESET",    "GET_PGM_PROCESSOR_INFO", "GET_SECTOR_INFO",
    "PROGRAM_PREPARE",  "PROGRAM_FORMAT",    "PROGRAM_NEXT",
    "PROGRAM_MAX",      "PROGRAM_VERIFY",
};
// A name's place is its code: index i stands for 0xFF - i, which makes 56 names for 0xC8 to 0xFF.
// A name added or dropped would shift the codes of those after it and stops the build here; two
// names swapped would not be noticed.
static_assert(sizeof CmdNames / sizeof CmdNames[0] == 0xFF - 0xC8 + 1);

// The codes are sizes in bytes, not a running number, so 3 has no word.
const tWord GranStim[] = {{"GRANULARITY_ODT_ENTRY_SIZE_STIM_BYTE", 1},
                          {"GRANULARITY_ODT_ENTRY_SIZE_STIM_WORD", 2},
                          {"GRANULARITY_ODT_ENTRY_SIZE_STIM_DWORD", 4},
                          {"GRANULARITY_ODT_ENTRY_SIZE_STIM_DLONG", 8}};
const tWord TStampSizes[] = {{"NO_TIME_STAMP", 0}, {"SIZE_BYTE", 1}, {"SIZE_WORD", 2}, {"SIZE_DWORD", 4}};
const tWord BitStim[] = {{"BITSTIM_NOT_SUPPORTED", 0}, {"BITSTIM_SUPPORTED", 1}};
// Code n stands for 10^n ns: UNIT_1US is 3 (1000 ns) and UNIT_1S is 9.
const tWord TStampRes[] = {{"UNIT_1NS", 0},  {"UNIT_10NS", 1},  {"UNIT_100NS", 2}, {"UNIT_1US", 3},
                           {"UNIT_10US", 4}, {"UNIT_100US", 5}, {"UNIT_1MS", 6},   {"UNIT_10MS", 7},
                           {"UNIT_100MS", 8}, {"UNIT_1S", 9}};
// The codes combine as bits: DAQ (1) | STIM (2) gives DAQ_STIM (3).
const tWord DAQdirs[] = {{"DAQ", 1}, {"STIM", 2}, {"DAQ_STIM", 3}};
const tWord CANSample[] = {{"SINGLE", 1}, {"DUAL", 2}, {"TRIPLE", 3}};
// Two spellings share each code. TDC_ON is read as 1, but 1 is written as ON, the earlier row.
const tWord CANTDC[] = {{"OFF", 0}, {"ON", 1}, {"TDC_OFF", 0}, {"TDC_ON", 1}};
const tWord SxIModes[] = {{"ASYNCH_FULL_DUPLEX_MODE", 0},      {"SYNCH_FULL_DUPLEX_MODE_BYTE", 1},
                          {"SYNCH_FULL_DUPLEX_MODE_WORD", 2},  {"SYNCH_FULL_DUPLEX_MODE_DWORD", 3},
                          {"SYNCH_MASTER_SLAVE_MODE_BYTE", 4}, {"SYNCH_MASTER_SLAVE_MODE_WORD", 5},
                          {"SYNCH_MASTER_SLAVE_MODE_DWORD", 6}};
const tWord SxIParity[] = {{"PARITY_NONE", 0}, {"PARITY_ODD", 1}, {"PARITY_EVEN", 2}};
const tWord SxIStop[] = {{"ONE_STOP_BIT", 1}, {"TWO_STOP_BITS", 2}};
const tWord SxIChk[] = {{"NO_CHECKSUM", 0}, {"CHECKSUM_BYTE", 1}, {"CHECKSUM_WORD", 2}};
const tWord HdrLens[] = {{"HEADER_LEN_BYTE", 0},      {"HEADER_LEN_CTR_BYTE", 1}, {"HEADER_LEN_FILL_BYTE", 2},
                         {"HEADER_LEN_WORD", 3},      {"HEADER_LEN_CTR_WORD", 4}, {"HEADER_LEN_FILL_WORD", 5}};
const tWord FlxHdr[] = {{"HEADER_NAX", 0},          {"HEADER_NAX_FILL", 1},      {"HEADER_NAX_CTR", 2},
                        {"HEADER_NAX_FILL3", 3},    {"HEADER_NAX_CTR_FILL2", 4}, {"HEADER_NAX_LEN", 5},
                        {"HEADER_NAX_CTR_LEN", 6},  {"HEADER_NAX_FILL2_LEN", 7}, {"HEADER_NAX_CTR_FILL_LEN", 8}};
// The alignment in bits is 8 << code, so 32 bits is code 2. Both spellings are read, but the
// PACKET_ALIGNMENT_ rows come first and are the ones written: ALIGNMENT_32_BIT comes back as
// PACKET_ALIGNMENT_32.
const tWord PcktAlign[] = {{"PACKET_ALIGNMENT_8", 0},  {"PACKET_ALIGNMENT_16", 1}, {"PACKET_ALIGNMENT_32", 2},
                           {"PACKET_ALIGNMENT_64", 3}, {"ALIGNMENT_8_BIT", 0},     {"ALIGNMENT_16_BIT", 1},
                           {"ALIGNMENT_32_BIT", 2},    {"ALIGNMENT_64_BIT", 3}};
// The codes start at 2; 0 and 1 have no row and are written as the fallback of
// a2l_USBxmitTypeToStr.
const tWord USBXmit[] = {{"BULK_TRANSFER", 2}, {"INTERRUPT_TRANSFER", 3}};
const tWord USBPacking[] = {{"MESSAGE_PACKING_SINGLE", 0}, {"MESSAGE_PACKING_MULTIPLE", 1},
                            {"MESSAGE_PACKING_STREAMING", 2}};
// Both spellings of code 2 are read; the one with S stands first and is written.
const tWord FlxAssign[] = {{"NOT_ALLOWED", 0},
                           {"FIXED", 1},
                           {"VARIABLE_INITIALISED", 2},
                           {"VARIABLE_INITIALIZED", 2},
                           {"VARIABLE", 3}};
const tWord FlxChannel[] = {{"A", 1}, {"B", 2}, {"AB", 3}};

} // namespace

// Returns 0 for null or an unknown name, which cannot be mistaken for a command because the lowest
// code is 0xC8.
int a2l_StrToXCP_Cmd(const char *s)
{
    if (s == nullptr) return 0;
    // The index gives the code: GET_STATUS at index 2 becomes 0xFF - 2 = 0xFD.
    for (int i = 0; i < (int)(sizeof CmdNames / sizeof CmdNames[0]); i++)
        if (strcmp(CmdNames[i], s) == 0) return 0xFF - i;
    // the names the standard's IF_DATA description (its A2ML) gives these two in OPTIONAL_CMD
    if (strcmp(s, "TRANSPORT_LAYER_CMD") == 0) return 0xF2;
    // The short names are only read: 0xF1 is written back as USER_COMMAND, the name in CmdNames.
    if (strcmp(s, "USER_CMD") == 0) return 0xF1;
    return 0;
}

const char *a2l_XCP_CmdToStr(int code)
{
    // The range is tested before the table is indexed: 0xFF reaches index 0 and 0xC8 index 55, the
    // last. NO_COMMAND is not in the table, so reading it back gives 0.
    return code >= 0xC8 && code <= 0xFF ? CmdNames[0xFF - code] : "NO_COMMAND";
}

int a2l_StrToGranODTEntrySizeStim(const char *s)
{
    return toCode(GranStim, s, 1);
}
const char *a2l_GranODTEntrySizeStimToStr(int code)
{
    return toWord(GranStim, code, "unknown");
}
int a2l_StrToTStampSize(const char *s)
{
    return toCode(TStampSizes, s, 0);
}
const char *a2l_TStampSizeToStr(int code)
{
    return toWord(TStampSizes, code, "unknown");
}
int a2l_StrToBitStimSupp(const char *s)
{
    return toCode(BitStim, s, 0);
}
// A code without a row is written as not supported, matching the fallback used when reading.
const char *a2l_BitStimSuppToStr(int code)
{
    return toWord(BitStim, code, "BITSTIM_NOT_SUPPORTED");
}
int a2l_StrToTStampRes(const char *s)
{
    // An unknown or missing word counts as UNIT_1MS, code 6.
    return toCode(TStampRes, s, 6);
}
const char *a2l_TStampResToStr(int code)
{
    return toWord(TStampRes, code, "unknown");
}
int a2l_StrToDAQdir(const char *s)
{
    return toCode(DAQdirs, s, 1);
}
const char *a2l_DAQdirToStr(int code)
{
    return toWord(DAQdirs, code, "unknown");
}
int a2l_StrToCAN_Sample(const char *s)
{
    return toCode(CANSample, s, 1);
}
const char *a2l_CAN_SampleToStr(int code)
{
    return toWord(CANSample, code, "unknown");
}
int a2l_StrToCAN_TDC(const char *s)
{
    return toCode(CANTDC, s, 0);
}
const char *a2l_CAN_TDCToStr(int code)
{
    return toWord(CANTDC, code, "unknown");
}
int a2l_StrToSxI_TransferMode(const char *s)
{
    return toCode(SxIModes, s, 0);
}
const char *a2l_SxI_TransferModeToStr(int code)
{
    return toWord(SxIModes, code, "unknown");
}
int a2l_StrToSxI_Parity(const char *s)
{
    return toCode(SxIParity, s, 0);
}
const char *a2l_SxI_ParityToStr(int code)
{
    return toWord(SxIParity, code, "unknown");
}
int a2l_StrToSxI_StopBit(const char *s)
{
    return toCode(SxIStop, s, 1);
}
const char *a2l_SxI_StopBitToStr(int code)
{
    return toWord(SxIStop, code, "unknown");
}
int a2l_StrToSxI_ChkSum(const char *s)
{
    return toCode(SxIChk, s, 0);
}
const char *a2l_SxI_ChkSumToStr(int code)
{
    return toWord(SxIChk, code, "unknown");
}
int a2l_StrToHdrLen(const char *s)
{
    return toCode(HdrLens, s, 0);
}
const char *a2l_HdrLenToStr(int code)
{
    return toWord(HdrLens, code, "unknown");
}
int a2l_StrToFlx_HdrNAX(const char *s)
{
    return toCode(FlxHdr, s, 0);
}
const char *a2l_Flx_HdrNAXToStr(int code)
{
    return toWord(FlxHdr, code, "HEADER_NAX");
}
int a2l_StrToPcktAlign(const char *s)
{
    return toCode(PcktAlign, s, 0);
}
const char *a2l_PcktAlignToStr(int code)
{
    return toWord(PcktAlign, code, "PACKET_ALIGNMENT_8");
}
int a2l_StrToUSBxmitType(const char *s)
{
    return toCode(USBXmit, s, 2);
}
const char *a2l_USBxmitTypeToStr(int code)
{
    return toWord(USBXmit, code, "BULK_TRANSFER");
}
int a2l_StrToUSB_MsgPacking(const char *s)
{
    return toCode(USBPacking, s, 0);
}
const char *a2l_USB_MsgPackingToStr(int code)
{
    return toWord(USBPacking, code, "MESSAGE_PACKING_SINGLE");
}
int a2l_StrToFlx_PcktAssignType(const char *s)
{
    return toCode(FlxAssign, s, 0);
}
const char *a2l_Flx_PcktAssignTypeToStr(int code)
{
    return toWord(FlxAssign, code, "NOT_ALLOWED");
}
// The fallback 0 is not the code of a channel, so an unrecognised word can be told from A, B and
// AB here; a2l_Flx_ChannelToStr, however, writes 0 as A.
int a2l_StrToFlx_Channel(const char *s)
{
    return toCode(FlxChannel, s, 0);
}
const char *a2l_Flx_ChannelToStr(int code)
{
    return toWord(FlxChannel, code, "A");
}
// Only the exact word VARIABLE gives 1. FIXED, null and longer words such as VARIABLE_INITIALISED
// give 0.
int a2l_VariableStrToBool(const char *s)
{
    return s != nullptr && strcmp(s, "VARIABLE") == 0 ? 1 : 0;
}
const char *a2l_BoolToVariableStr(int flag)
{
    return flag ? "VARIABLE" : "FIXED";
}

uint32_t a2l_StrToIP(const char *s)
{
    if (s == nullptr) return 0;
    auto isHex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    while (*s != '\0' && !isHex(*s)) s++;
    uint32_t value = 0;
    for (;;) {
        char *end = nullptr;
        // Base 0 also accepts parts written with 0x. Where nothing can be converted, strtoul
        // returns 0 and leaves end at s.
        const unsigned long part = strtoul(s, &end, 0);
        // Each further part moves the earlier ones up a byte: 192, then 192 * 256 + 168 = 49320,
        // and so on. A single number without dots is therefore taken whole as the address.
        value = value * 256u + (uint32_t)part;
        // Anything but a dot ends the address, so a closing quote or trailing text is ignored.
        if (*end != '.') break;
        s = end + 1;
    }
    return value;
}

uint32_t a2l_IPToStr(uint32_t value, char *buffer)
{
    snprintf(buffer, 16, "%u.%u.%u.%u", value >> 24, (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    return value;
}
