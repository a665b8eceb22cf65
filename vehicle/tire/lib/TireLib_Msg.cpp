// Messages of the tire library: the installed message function, the error indicator, the
// standard message function on standard output and the banner. Any thread may send; nothing
// here keeps state between calls but the installed function.
#include "vehicle/tire/lib/TireLib.h"

#include <cstdarg>
#include <cstdio>

// Null silences the library: tireSendMsg returns at once and check_spline skips its table. The
// pointer is read without a lock, so it should be installed before other threads send.
tTireErrorHandler TireErrorHandler = nullptr;
tTireInMani TireTIRAInMani = nullptr;
tTireTiraFunc TIRAEval = nullptr;
int RADOVOD_ErrInd = 0;
const char RADOVOD_LibVersion[] = "9.1.1";
const char RADOVOD_BuiltVersion[] = "1";
const char RADOVOD_CompileBy[] = "vantorix";
const char RADOVOD_CompileSystem[] = "linux64";
const char RADOVOD_CompileTime[] = __DATE__ " " __TIME__;

// Prints codes up to TireMsg_Line as a line, TireMsg_Text without a line end so that a table row
// can be built from several calls, and other codes under a heading between blank lines.
int DefaultErrorHandler(int code, const char *format, ...)
{
    // Starts empty, so a null format prints no text instead of undefined memory.
    char text[4096] = "";
    if (format != nullptr) {
        va_list ap;
        va_start(ap, format);
        vsnprintf(text, sizeof text, format, ap);
        va_end(ap);
    }
    const char *head = code == TireMsg_Message   ? "MESSAGE of RADOvod:\n"
                       : code == TireMsg_Warning ? "WARNING of RADOvod:\n"
                       : code == TireMsg_Fatal   ? "FATAL_ERROR of RADOvod:\n"
                       : code == TireMsg_Error   ? "ERROR of RADOvod:\n"
                                                 : "";
    if (code <= TireMsg_Line)
        printf("%s\n", text);
    else if (code == TireMsg_Text)
        printf("%s", text);
    else
        printf("\n%s%s\n\n", head, text);
    // Flushing shows partial rows at once and keeps messages if the program ends abruptly.
    fflush(stdout);
    return 0;
}

int DefaultTiraInMani(double, double, double, double, double *, double *, double *)
{
    return 0;
}

// Formats the message here, cut to 4095 characters, and hands it on as finished text.
void tireSendMsg(int code, const char *format, ...)
{
    // One local copy serves both the test and the call, so they use the same pointer.
    tTireErrorHandler h = TireErrorHandler;
    if (h == nullptr) return;
    char text[4096];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    // The text goes through "%s" so that a percent sign in it, from a file name for example, is
    // not taken as a format.
    h(code, "%s", text);
}

void radovod_print_titel(void)
{
    if (TireErrorHandler == nullptr) return;
    static const char Line[] =
        "_____________________________________________________________________________";
    tireSendMsg(TireMsg_Line, "%s", "");
    tireSendMsg(TireMsg_Line, "%s", Line);
    tireSendMsg(TireMsg_Line, "%s", "");
    tireSendMsg(TireMsg_Line, "RADOvod version %s", RADOVOD_LibVersion);
    tireSendMsg(TireMsg_Line, "%s", "Measurement-based tire model of Vantorix:");
    tireSendMsg(TireMsg_Line, "%s", "grid and thin-plate characteristics, road contact, relaxation");
    tireSendMsg(TireMsg_Line, "%s", "");
    tireSendMsg(TireMsg_Line, "build %s by %s on %s, %s", RADOVOD_BuiltVersion, RADOVOD_CompileBy,
                RADOVOD_CompileSystem, RADOVOD_CompileTime);
    tireSendMsg(TireMsg_Line, "%s", Line);
    tireSendMsg(TireMsg_Line, "%s", "");
}
