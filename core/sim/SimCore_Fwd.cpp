// GUI command forwarding: test automation and other tools send commands for the GUI to the
// program, which knows which ZID client is the GUI (the one that asked for the system
// information) and relays them, and relays the GUI's results back to the last commander.
#include "core/sim/SimCore_Zid.h"
#include "core/sim/SimCore_Zid_Internal.h"

#include "zid/Zids.h"

#include <algorithm>
#include <cstring>

using namespace simcore_zid;

static int GuiClient = -1; // ZID client id of the GUI
static int CmdClient = -1; // client that sent the last command

enum {
    GuiCmd_Channel = 2,
    GuiCmd_TextOff = 12,                                       // command text after tag and request
    GuiCmd_MaxText = ZidsAppMsgMax - GuiCmd_TextOff,           // 16372 characters
    GuiCmd_NoGuiLen = 16 + sizeof "Vantorix GUI not connected" // 43 bytes
};

void _GuiCmd_SetGuiClient(int client)
{
    GuiClient = client;
}

int _GuiCmd_GetGuiClient(void)
{
    return GuiClient;
}

int _GuiCmd_GetCmdClient(void)
{
    return CmdClient;
}

// The recorded GUI client when it is still up; a GUI that went away is forgotten.
static int guiUp(void)
{
    if (GuiClient > 0 && ZidsClientUp(GuiClient)) return GuiClient;
    GuiClient = -1;
    return -1;
}

void _GuiCmd_ForwardCommand(const char *msg, int len, int sender)
{
    CmdClient = sender;
    int gui = guiUp();
    if (gui > 0) {
        ZidsSendAppMsgTo(GuiCmd_Channel, msg, len, gui);
        return;
    }
    // No GUI: the commander learns so at once, with its request field echoed.
    unsigned char reply[GuiCmd_NoGuiLen];
    memset(reply, 0, sizeof reply);
    putTag(reply, "guires");
    if (len > 8) memcpy(reply + 8, msg + 8, size_t(std::min(len - 8, 4)));
    put32(reply + 12, 1);
    memcpy(reply + 16, "Vantorix GUI not connected", sizeof "Vantorix GUI not connected");
    ZidsSendAppMsgTo(GuiCmd_Channel, reply, int(sizeof reply), sender);
}

void _GuiCmd_ForwardResult(const char *msg, int len, int /*sender*/)
{
    if (CmdClient > 0 && ZidsClientUp(CmdClient)) {
        ZidsSendAppMsgTo(GuiCmd_Channel, msg, len, CmdClient);
        return;
    }
    CmdClient = -1;
}

int GuiCmd_Eval(const char *text)
{
    int gui = guiUp();
    if (gui <= 0) return -1;
    static unsigned char msg[ZidsAppMsgMax];
    putTag(msg, "guicmd");
    put32(msg + 8, 0);
    int n = text ? int(strnlen(text, GuiCmd_MaxText)) : 0;
    if (n > 0) memcpy(msg + GuiCmd_TextOff, text, size_t(n));
    ZidsSendAppMsgTo(GuiCmd_Channel, msg, GuiCmd_TextOff + n, gui);
    return 0;
}

void simCore_GuiCmd_Reset(void)
{
    GuiClient = CmdClient = -1;
}
