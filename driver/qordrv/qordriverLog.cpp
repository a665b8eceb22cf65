// Driver-model library: messages, the library's own log file, the version banner and the
// parameter log. One log per process, shared by all driver objects; the cycle thread and the
// worker report through it without a lock (the host's handler must take calls from both).
#include "driver/qordrv/qordriver_Internal.h"

#include "core/num/Vec3.h"
#include "sys/QOR_U8.h"

#include <cstdarg>
#include <cstring>

// Formats the library's messages, passes them to one handler and prints the version banner and the
// parameter listing through that same path. QORDrv_ThrowEx expands the text and calls the handler
// held in the shared record QORDrvLog; the built-in handler, ThrowEx_Dummy, picks the stream and
// layout from the message code. The init functions close an earlier log before setting up the
// next, and QORDrv_LogDelete returns to the built-in handler. Messages also work before any init,
// when the built-in handler writes to stdout. The record's fields change one after another, so
// switch logs only while no other thread reports.
const char QORDrv_LibVersion[] = "14.0";
const char QORDrv_BuiltVersion[] = "1";
const char QORDrv_CompileBy[] = "vantorix";
const char QORDrv_CompileSystem[] = "linux64";
// The preprocessor fills in the moment this source file is compiled, so rebuilding other files
// alone leaves the stamp as it was.
const char QORDrv_CompileTime[] = __DATE__ " " __TIME__;
// what the host's configuration export shows
const char QORDrv_CompileFlags[] = "-std=c++20";
const char QORDrv_LibInfo[] = "QORDriver closed-loop driver model";

namespace {

// MsgLen counts the terminating zero, so a message keeps at most 1023 characters. FileNameMax
// doesn't count it, which is why the name buffer adds one.
enum { MsgLen = 1024, FileNameMax = 2051 };

// State shared by all functions here. Init, File and Handler belong together: the built-in handler
// uses File only while Init is set, and a host handler may run with no File at all.
struct tQORDrvLog {
    int Init;                    // a destination is set up (handler or file)
    char FName[FileNameMax + 1]; // the library's own log file, "" when none
    // Null after QORDrv_LogInitExtern and before the first init, so test it before use. The stream
    // is owned here only when it is neither stdout nor stderr.
    FILE *File;                  // the open log, stderr, or none
    // May be null after QORDrv_LogInit2 with a null handler; QORDrv_ThrowEx then drops the message
    // and returns 0.
    tQORDrvMsgFunc Handler;      // receives every message
    int FullLogging;             // banner and parameter log
};

// Constant values only, so the record is ready before any constructor of a static object runs, and
// a message sent that early still finds the built-in handler.
tQORDrvLog QORDrvLog = {0, "", nullptr, ThrowEx_Dummy, 1};

// Closes the log file unless it is a standard stream.
void closeFile()
{
    // Standard streams belong to the process and other code may still print to them, so they must
    // stay open.
    if (QORDrvLog.File && QORDrvLog.File != stdout && QORDrvLog.File != stderr)
        fclose(QORDrvLog.File);
    // Replacing the pointer straight after the close keeps later messages from writing to, or
    // flushing, a closed stream.
    QORDrvLog.File = stderr;
    QORDrvLog.FName[0] = '\0';
}

// Opens the library's log file for LogInit and LogInit2.
int logInit(const char *name, tQORDrvMsgFunc handler)
{
    // Tested before anything is torn down: a refused name leaves the earlier log open and its
    // handler in place, and the refusal is reported there. A name of 2051 bytes passes, one of
    // 2052 is refused. The length is in bytes, so a UTF-8 name with multi-byte characters reaches
    // the limit with fewer characters.
    if (name && strlen(name) > FileNameMax) {
        // The name would not fit: refused rather than cut, so no file of a wrong name appears.
        QORDrv_ThrowEx(400, "Name of the QORDriver logfile too long (%d characters, at most %d).",
                       (int)strlen(name), (int)FileNameMax);
        QORDRV_FN("QORDrv_LogInit");
        return 400;
    }
    // The old file is closed before the new one is opened, so the same name can be used again;
    // mode "w" then empties it. Init stays 0 until the new destination stands.
    if (QORDrvLog.Init) {
        closeFile();
        QORDrvLog.Init = 0;
    }
    // Set before the open, so a failure to open is already reported to the new handler. That
    // handler stays installed even when this function returns 1.
    QORDrvLog.Handler = handler;
    // Each init switches full logging back on, so a QORDrv_LogNothing meant for the new log has to
    // come after it.
    QORDrvLog.FullLogging = 1;
    if (name && name[0]) {
        // Held in a local first, so that a failed open never puts a null stream into the shared
        // record.
        FILE *f = QOR_U8_fopen(name, "w");
        if (!f) {
            // Code 0: the built-in writer says it on the console.
            QORDrv_ThrowEx(0, "Can't open the QORDriver logfile '%s'", name);
            // Init is still 0 here, so the built-in handler sends whatever follows to stdout until
            // another init succeeds.
            return 1;
        }
        // Cannot overrun: the length test above allows 2051 characters and the buffer holds 2052
        // with the terminator.
        strcpy(QORDrvLog.FName, name);
        QORDrvLog.File = f;
    } else {
        // A null or empty name is a valid request for logging to stderr. It counts as initialised,
        // but the reported file name stays empty.
        QORDrvLog.FName[0] = '\0';
        QORDrvLog.File = stderr;
    }
    QORDrvLog.Init = 1;
    return 0;
}

} // namespace

// Reads 1 after any successful init, also for stderr or a host handler; it does not tell that a
// file exists. For that, look for a non-empty qorDrvLog_FileName.
int qorDrvLog_IsInit(void) { return QORDrvLog.Init; }
int qorDrvLog_FullLogging(void) { return QORDrvLog.FullLogging; }
// Points into the shared record rather than to a copy, so the text changes with the next init or
// delete. Copy it if it has to outlive them.
const char *qorDrvLog_FileName(void) { return QORDrvLog.FName; }

// Formats into a local buffer, hands the result to the handler and returns the handler's value, so
// a host can answer through it. Longer text is cut at 1023 characters. Init is not tested, since
// reporting must work without a log too.
int QORDrv_ThrowEx(int code, const char *format, ...)
{
    char text[MsgLen];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    int rv = 0;
    // The finished text goes in as an argument of "%s" and not as the format: the handler formats
    // again, and a percent sign in a file name or unit would otherwise be read as a conversion.
    if (QORDrvLog.Handler) rv = QORDrvLog.Handler(code, "%s", text);
    // Flushing after each message keeps the log complete up to the last one if the process dies.
    // The test matters because fflush on a null pointer flushes all open output streams of the
    // process.
    if (QORDrvLog.File) fflush(QORDrvLog.File);
    return rv;
}

// Built-in handler. The code decides both destination and layout: 0 goes to stdout, other codes go
// to the log once one is set up. It always returns 0.
int ThrowEx_Dummy(int code, const char *format, ...)
{
    FILE *out = stdout;
    // All three conditions are needed: code 0 is meant for the console, Init may be 0 while File
    // still holds stderr from a closed log, and File is null after QORDrv_LogInitExtern.
    if (code != 0 && QORDrvLog.Init && QORDrvLog.File) out = QORDrvLog.File;
    char text[MsgLen];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    // Line ends at the tail of the text are stripped because the branches below add their own.
    // "done\r\n" becomes "done", so callers may send text with or without a newline and get one
    // line either way.
    size_t n = strlen(text);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) text[--n] = '\0';
    // Codes 1 and 2 write no newline, so that a line can be built from several messages. Code 10
    // gives a tab, the text and a newline; 250 gives a line starting with WARNING, 400 one with
    // FATALERROR. Negative codes fall into the plain tab branch, and codes from 500 up print
    // nothing. The order of the tests matters, since each relies on the smaller codes being taken
    // already.
    if (code == 0) fprintf(out, "%s\n", text);
    else if (code == 1) fprintf(out, "\t%s", text);
    else if (code == 2) fprintf(out, "%s", text);
    else if (code < 100) fprintf(out, "\t%s\n", text);
    else if (code < 200) fprintf(out, "MESSAGE\t%s\n", text);
    else if (code < 300) fprintf(out, "WARNING\t%s\n", text);
    else if (code < 400) fprintf(out, "ERROR\t%s\n", text);
    else if (code < 500) fprintf(out, "FATALERROR\t%s\n", text);
    return 0;
}

// Sends messages to the host's handler without a file of the library's own. Always succeeds and
// returns 0.
int QORDrv_LogInitExtern(tQORDrvMsgFunc handler)
{
    if (QORDrvLog.Init) {
        closeFile();
        QORDrvLog.Init = 0;
    }
    QORDrvLog.Handler = ThrowEx_Dummy;
    QORDrvLog.FullLogging = 1;
    QORDrvLog.FName[0] = '\0';
    // Overrides the stderr that closeFile leaves behind. With no stream the built-in handler falls
    // back to stdout, and QORDrv_ThrowEx has nothing to flush.
    QORDrvLog.File = nullptr;
    QORDrvLog.Init = 1;
    // A null handler keeps the built-in one set above. QORDrv_LogInit2 differs: it stores the
    // null, which silences all messages.
    if (handler) QORDrvLog.Handler = handler;
    return 0;
}

int QORDrv_LogInit(const char *name) { return logInit(name, ThrowEx_Dummy); }

int QORDrv_LogInit2(const char *name, tQORDrvMsgFunc handler) { return logInit(name, handler); }

// May be called repeatedly, as it does nothing without an active log. Afterwards messages still
// work: the built-in handler is back and, with Init at 0, writes to stdout.
void QORDrv_LogDelete(void)
{
    if (!QORDrvLog.Init) return;
    closeFile();
    QORDrvLog.Handler = ThrowEx_Dummy;
    QORDrvLog.FullLogging = 1;
    QORDrvLog.Init = 0;
}

void QORDrv_LogEverything(void) { QORDrvLog.FullLogging = 1; }
// Only clears the flag that qorDrvLog_FullLogging reports. QORDrv_ThrowEx, QORDrv_LogLogo and
// QORDrv_LogParam don't test it, so the caller of the banner or the listing has to ask first.
void QORDrv_LogNothing(void) { QORDrvLog.FullLogging = 0; }

// The code is passed on with each line and so selects the destination: 0 prints the banner on
// stdout, 10 writes it indented to the log. Codes 1 and 2 don't suit it, because their output has
// no newline and the lines would run together.
void QORDrv_LogLogo(int code)
{
    static const char line[] =
        "_____________________________________________________________________________";
    QORDrv_ThrowEx(code, "%s", line);
    QORDrv_ThrowEx(code, " ");
    QORDrv_ThrowEx(code, " QORDriver  Version %s", QORDrv_LibVersion);
    QORDrv_ThrowEx(code, " Driver model of the Vantorix vehicle-dynamics simulation");
    QORDrv_ThrowEx(code, " Course and speed planning, lateral and longitudinal control");
    QORDrv_ThrowEx(code, "%s", line);
    QORDrv_ThrowEx(code, " ");
    QORDrv_ThrowEx(code, " Questions and reports: the Vantorix project");
    // With the constants above this reads "Version 14.0 #1 compiled vantorix@linux64", followed by
    // date and time of the build.
    QORDrv_ThrowEx(code, " Version %s #%s compiled %s@%s %s", QORDrv_LibVersion,
                   QORDrv_BuiltVersion, QORDrv_CompileBy, QORDrv_CompileSystem,
                   QORDrv_CompileTime);
    QORDrv_ThrowEx(code, " ");
    QORDrv_ThrowEx(code, " ");
}

// ---- parameter log ----

namespace {

const char *yesNo(int v) { return v ? "yes" : "no"; }

const char *ptKindName(int k)
{
    // The position in the table is the kind's number, so the order must follow the values used for
    // PTKind. A new kind needs an entry here and a higher bound in the return below.
    static const char *names[] = {"Generic", "HEV Parallel P1", "HEV Parallel P2",
                                  "HEV Parallel P3", "HEV Axle Split", "HEV Power Split",
                                  "HEV Serial", "HEV Any", "BEV"};
    // The range is tested before the table is read, so -1 or 9 from a bad parameter set prints
    // "unknown" instead of reading outside it.
    return k >= 0 && k <= 8 ? names[k] : "unknown";
}

const char *gearBoxName(int k)
{
    // Indexed by GearBoxKind in the same way as the powertrain names; keep the order and the bound
    // of 3 in step with its values.
    static const char *names[] = {"No Gear Box", "Manual", "Automatic with Manual",
                                  "Automatic without Manual"};
    return k >= 0 && k <= 3 ? names[k] : "unknown";
}

const char *classNameOf(int k)
{
    static const char *names[] = {"Car", "Truck", "MCycle"};
    return k >= 0 && k <= 2 ? names[k] : "unknown";
}

const char *drivelineName(int k)
{
    static const char *names[] = {"FWD", "RWD", "AWD"};
    return k >= 0 && k <= 2 ? names[k] : "unknown";
}

// A line built from pieces: head (code 1), one item per value (code 2), tail (code 10). The values
// are v[from .. to] times factor.
void listLine(const char *head, const char *item, const char *tail, const double *v, int from,
              int to, double factor)
{
    // Three kinds of message make one line, which a host handler has to join itself by their
    // codes. With the built-in handler the unit follows a tab, as code 10 puts one in front.
    QORDrv_ThrowEx(1, "%s", head);
    // item is used as a format and must hold exactly one conversion for a double. Both ends are
    // included; if to is below from, as for an empty table with to = -1, only head and tail
    // appear.
    for (int i = from; i <= to; i++) QORDrv_ThrowEx(2, item, v[i] * factor);
    // Passed through "%s" because a tail can hold a percent sign, as the "% " of the slip list
    // does.
    QORDrv_ThrowEx(10, "%s", tail);
}

void line(const char *text) { QORDrv_ThrowEx(10, "%s", text); }

} // namespace

// Writes the whole parameter set as a readable listing and changes nothing in it. p must point to
// a filled set. Sections that are switched off shrink to a short note or are left out, so a
// missing line can mean an inactive feature. Factors from num convert for display only.
void QORDrv_LogParam(const tQORDrvParam *p)
{
    line("");
    line("*** QORDriver - Parameters ********************************************");
    line("");
    line("* Control information");
    QORDrv_ThrowEx(10, "  Multithreading:                     %s", yesNo(p->MultiThread));
    if (p->MultiThread)
        QORDrv_ThrowEx(10, "  Block simulation:                   %s", yesNo(p->BlockSim));
    // Only the value 2 means alternating; any other, 0 included, is listed as every cycle.
    QORDrv_ThrowEx(10, "  Calculation of long./lat. dynamics: %s",
                   p->MultiStep == 2 ? "alternating" : "every cycle");
    QORDrv_ThrowEx(10, "  Operating mode:                     %d", p->OperatingMode);
    QORDrv_ThrowEx(10, "  Accepted time steps known:          %s", yesNo(p->AccTStep));
    QORDrv_ThrowEx(10, "  Storing SDC and SDV:                %s", yesNo(p->OutSdcv));
    QORDrv_ThrowEx(10, "  Storing acceleration splines:       %s", yesNo(p->OutAeroSp));
    QORDrv_ThrowEx(10, "  Allow drive against course:         %d", p->Lat.TolDriveContraCourse);
    QORDrv_ThrowEx(10, "  Beginning of driver activities:     %g s", p->tStartActivity);
    QORDrv_ThrowEx(10, "  Start time for special logging:     %g s", p->TrfLog_Tstart);
    QORDrv_ThrowEx(10, "  Stop time for special logging:      %g s", p->TrfLog_Tstop);
    line("");
    line("");
    line("*** Behavior Parameter");
    line("");
    line("* Velocity planning (SDV)");
    QORDrv_ThrowEx(10, "  Cruising speed:                     %g km/h", p->Vel.CruisingSpeed * num::Ms2Kmh);
    QORDrv_ThrowEx(10, "  Minimum cruising speed:             %g km/h", p->Vel.MinimumSpeed * num::Ms2Kmh);
    QORDrv_ThrowEx(10, "  Min. duration of accel.-decel.:     %g s", p->Vel.dtMinAccelDecel);
    QORDrv_ThrowEx(10, "  Speed profile out of the road:      %d", p->Vel.SpeedFromRoad);
    QORDrv_ThrowEx(10, "  Lat. inclination out of the road:   %d", p->Vel.LatInclFromRoad);
    QORDrv_ThrowEx(10, "  SDV random speed amplitude:         %g km/h", p->Vel.Random.Amp);
    QORDrv_ThrowEx(10, "  SDV random speed frequency:         %g Hz", p->Vel.Random.Freq);
    line("");
    line("* Longitudinal dynamics");
    const auto &L = p->Long;
    // Powertrain, gearbox and shifting lines sit inside this branch too, so they vanish from the
    // listing when longitudinal dynamics is off.
    if (L.Active) {
        QORDrv_ThrowEx(10, "  Max. velocity pushing throttle:     %g ", L.ThrottleVelPush);
        QORDrv_ThrowEx(10, "  Max. velocity releasing throttle:   %g ", L.ThrottleVelRelease);
        QORDrv_ThrowEx(10, "  Max. velocity pushing brake:        %g ", L.BrakeVelPush);
        QORDrv_ThrowEx(10, "  Max. velocity releasing brake:      %g ", L.BrakeVelRelease);
        QORDrv_ThrowEx(10, "  Max. throttle/brake acceleration:   %g ", L.ActuatorAccMax);
        QORDrv_ThrowEx(10, "  Amplifiying throttle:               %g ", L.ThrottleAmp);
        QORDrv_ThrowEx(10, "  Amplifiying brake:                  %g ", L.BrakeAmp);
        QORDrv_ThrowEx(10, "  Amplifiying clutch:                 %g ", L.ClutchAmp);
        QORDrv_ThrowEx(10, "  Delay of throttle while shifting:   %g ", L.dtSwitchGear);
        QORDrv_ThrowEx(10, "  Traction control active:            %s", yesNo(L.TractionControl));
        QORDrv_ThrowEx(10, "  Driving with max. speed:            %s", yesNo(L.DrivMaxSpeed));
        QORDrv_ThrowEx(10, "  Duration of changing gas-brake:     %g s", L.dtAccBrake);
        QORDrv_ThrowEx(10, "  Kind of duration usage:             %i", L.dtAccBrakeKind);
        QORDrv_ThrowEx(10, "  Tolerated speed deviation:          %g km/h", L.DevMax * num::Ms2Kmh);
        QORDrv_ThrowEx(10, "  Reaction time:                      %g s", L.tReact);
        QORDrv_ThrowEx(10, "  Smooth coefficient:                 %g", L.SmoothCoef);
        QORDrv_ThrowEx(10, "  Smooth throttle limit:              %g", L.SmoothThrottleLimit);
        QORDrv_ThrowEx(10, "  Accuracy coefficient:               %g", L.AccuracyCoef);
        QORDrv_ThrowEx(10, "  Road 3D reduction coefficient:      %g", L.Road3DRedCoef);
        QORDrv_ThrowEx(10, "  Rally driver active:                %s", yesNo(L.Rally.Active));
        if (L.Rally.Active) {
            QORDrv_ThrowEx(10, "  Brake slip coefficient (rally):     %g", L.Rally.BrakeSlipCoef);
            QORDrv_ThrowEx(10, "  Side slip coefficient (rally):      %g", L.Rally.SideSlipCoef);
        }
        QORDrv_ThrowEx(10, "  Drive cycle coefficient:            %g", L.DriveCycle.Coef);
        QORDrv_ThrowEx(10, "  Drive cycle tolerance:              %g km/h", L.DriveCycle.Tol * num::Ms2Kmh);
        QORDrv_ThrowEx(10, "  Drag torque braking active:         %s",
                       yesNo(L.DragTorqueBraking != 0));
        QORDrv_ThrowEx(10, "  Time until starting:                %g s", L.tStart);
        line("");
        QORDrv_ThrowEx(10, "  Powertrain kind:                    %s", ptKindName(p->PTKind));
        QORDrv_ThrowEx(10, "  Gearbox kind:                       %s", gearBoxName(p->GearBoxKind));
        line("");
        line("* Declutching, shifting");
        const auto &D = p->DecShift;
        // Shifting values are listed only for gearboxes other than GearBoxNone and GearBoxAuto;
        // these two get the one-line note instead.
        if (p->GearBoxKind != GearBoxNone && p->GearBoxKind != GearBoxAuto) {
            QORDrv_ThrowEx(10, "  Use brake park:                     %s", yesNo(D.UseBrakePark));
            QORDrv_ThrowEx(10, "  Number of forward gears:            %d", p->nFGears);
            QORDrv_ThrowEx(10, "  Duration of shifting:               %g", D.tSwitchGear);
            QORDrv_ThrowEx(10, "  Asymmetry coefficient shifting:     %g", D.AsymClutch);
            QORDrv_ThrowEx(10, "  Asymmetry coefficient downshifting: %g", D.AsymClutchDown);
            QORDrv_ThrowEx(10, "  Asymmetry coefficient gear change:  %g", D.AsymShift);
            QORDrv_ThrowEx(10, "  Min. stop time for neutral gear:    %g s", D.tSSNeutralGear);
            QORDrv_ThrowEx(10, "  Idle engine speed:                  %g rpm", D.nEngineIdle * num::Rads2RpmShort);
            int n = p->nFGears;
            // Gear lists are indexed by gear number, so they start at 1 and element 0 is never
            // shown.
            listLine("  Minimal engine speed:            ", "   %g ", "rpm",
                     D.nEngine.Limits.Min, 1, n, num::Rads2RpmShort);
            listLine("  Maximal engine speed:            ", "   %g ", "rpm",
                     D.nEngine.Limits.Max, 1, n, num::Rads2RpmShort);
            listLine("  Upshift at constant car velocity:", "   %g ", "rpm",
                     D.nEngine.Shift.Up, 1, n, num::Rads2RpmShort);
            listLine("  Downshifting for acceleration:   ", "   %g ", "rpm",
                     D.nEngine.Shift.Down, 1, n, num::Rads2RpmShort);
        } else {
            line("  Declutching and shifting not active.");
        }
    } else {
        line("  Longitudinal dynamics not active.");
    }
    line("");
    line("* Course planning (SDC)");
    const auto &C = p->Course;
    QORDrv_ThrowEx(10, "  Corner cutting coefficient:         %g", C.CornerCutCoef);
    QORDrv_ThrowEx(10, "  Apex shifting coefficient:          %g", C.ApexShiftCoef);
    QORDrv_ThrowEx(10, "  Corner roundness coefficient:       %g", C.CornerRoundCoef);
    QORDrv_ThrowEx(10, "  Course shape coefficient:           %g", C.ShapeCoef);
    QORDrv_ThrowEx(10, "  Pylon shift forward coefficient:    %g", C.PylonShiftFdCoef);
    QORDrv_ThrowEx(10, "  Pylon shift back coefficient:       %g", C.PylonShiftBkCoef);
    QORDrv_ThrowEx(10, "  Identify end of course:             %d", C.IdentifyEndofCourse);
    QORDrv_ThrowEx(10, "  Lap driving:                        %d", C.LapDriving);
    line("");
    line("* Lateral dynamics");
    const auto &T = p->Lat;
    if (T.Active) {
        QORDrv_ThrowEx(10, "  Max. steering wheel angle:          %g deg", T.StWhlAngleMax * num::Rad2DegShort);
        QORDrv_ThrowEx(10, "  Max. steering wheel velocity:       %g deg/s", T.StWhlAngleVelMax * num::Rad2DegShort);
        QORDrv_ThrowEx(10, "  Max. steering wheel acceleration:   %g deg/s^2",
                       T.StWhlAngleAccMax * num::Rad2DegShort);
        QORDrv_ThrowEx(10, "  Steering wheel amplification:       %g", T.SteeringAmp);
        QORDrv_ThrowEx(10, "  Tolerated deviation:                %g m", T.DevMax);
        QORDrv_ThrowEx(10, "  Reaction time:                      %g s", T.tReact);
        QORDrv_ThrowEx(10, "  Reaction deviation:                 %g m", T.DevProReact);
        QORDrv_ThrowEx(10, "  Dwell at steering amplitude:        %g s", T.tDwell);
        QORDrv_ThrowEx(10, "  Steering ampl. for hand over hand:  %g deg", T.StAHandOverHand * num::Rad2DegShort);
        QORDrv_ThrowEx(10, "  Duration for hand over hand:        %g s", T.tHandOverHand);
        QORDrv_ThrowEx(10, "  Accuracy coefficient:               %g", T.AccuracyCoef);
        QORDrv_ThrowEx(10, "  Sensitivitiy on steering request:   %g", T.StTrqRequestSensitivity);
        QORDrv_ThrowEx(10, "  Compensation coef. steer. request:  %g", T.StTrqRequestCompCoef);
        QORDrv_ThrowEx(10, "  Calculation of steering torque:     %s", yesNo(T.SteerByTorque));
        if (T.SteerByTorque) {
            QORDrv_ThrowEx(10, "  Max. steering torque:               %g Nm", T.StWhlTorqueMax);
            QORDrv_ThrowEx(10, "  Max. steering torque velocity:      %g Nm/s", T.StWhlTorqueVelMax);
        }
        if (p->Knowl.Vhcl.Class == VhclMCycle) {
            QORDrv_ThrowEx(10, "  Rider roll type on motorcycle:       %d", T.RiderRollType);
            QORDrv_ThrowEx(10, "  Reinf. fac. rider roll angle:        %g", T.RiderRollAmplify);
        }
    } else {
        line("  Lateral dynamics not active.");
    }
    line("");
    line("* Acceleration");
    const auto &A = p->Acc;
    // The plus flag prints the sign of positive values too: 3 appears as +3 and -4 as -4, which
    // makes a limit entered with the wrong sign easy to spot.
    QORDrv_ThrowEx(10, "  Maximum longitudinal acceleration:  %+g m/s^2", A.axMax);
    QORDrv_ThrowEx(10, "  Maximum longitudinal deceleration:  %+g m/s^2", A.axMin);
    QORDrv_ThrowEx(10, "  Maximum lateral acceleration:       %+g m/s^2", A.ayMax);
    line("");
    // Any of the three settings brings up the map section, but the yes/no line covers only the
    // first two. With Adapt.MaxSpeed alone the section therefore appears with "no".
    int velDep = A.UseVelDepend || L.DrivMaxSpeed || p->Adapt.MaxSpeed;
    if (velDep) {
        QORDrv_ThrowEx(10, "  Using speed dependent max. accel.:  %s",
                       yesNo(A.UseVelDepend || L.DrivMaxSpeed));
        line("");
        QORDrv_ThrowEx(10, "  Map factors:  acc | dec | lat  %9g | %9g | %9g", A.Factor.Accel,
                       A.Factor.Decel, A.Factor.Lateral);
        if (A.VelDepend.n > 0) {
            line("");
            line("  Maximum accelerations: ");
            line("    speed [km/h]");
            line("       |     acceleration [m/^2]");
            line("       |        |    deceleration [m/^2]");
            line("       |        |        |    lateral acceleration [m/^2]");
            line("  -----+--------+--------+--------+----------------------");
            // At most 50 rows are printed, whatever the count in the set says. The same index in
            // all four arrays makes one row.
            for (int i = 0; i < A.VelDepend.n && i < 50; i++)
                QORDrv_ThrowEx(10, "  %8.2f %8.2f %8.2f %8.2f", A.VelDepend.v[i] * num::Ms2Kmh,
                               A.VelDepend.ax[i], A.VelDepend.axMin[i], A.VelDepend.ay[i]);
        }
        line("");
    }
    line("  Exponent of g-g-diagramm: ");
    // Limits the lists to 20 points. The three that follow share their index: the second exponent
    // belongs to the second speed. With n = 0 the upper index is -1 and the lists stay empty.
    int nG = A.GGExp.n < 20 ? A.GGExp.n : 20;
    listLine("  g-g-diagram: speed dependency  ", "   %g ", "km/h", A.GGExp.v, 0, nG - 1, num::Ms2Kmh);
    listLine("  g-g-diagram: exponent for accel.   ", "   %g ", " ", A.GGExp.Acc, 0, nG - 1, 1);
    listLine("  g-g-diagram: exponent for braking  ", "   %g ", "", A.GGExp.Brake, 0, nG - 1, 1);
    const auto &F = p->Traffic;
    // Traffic values are left out altogether when driving at maximum speed is selected.
    if (L.DrivMaxSpeed == 0) {
        line("* Traffic");
        // Converted to milliseconds for display: a stored 0.05 is listed as 50 ms.
        QORDrv_ThrowEx(10, "  Update time:                           %g ms", F.tUpdate * 1000);
        QORDrv_ThrowEx(10, "  Min. time diff. to target vehicle:     %g s", F.TimeGapMin);
        QORDrv_ThrowEx(10, "  Max. time diff. to target vehicle:     %g s", F.TimeGapMax);
        QORDrv_ThrowEx(10, "  Min. distance (at stand still)         %g m", F.DistMin);
        QORDrv_ThrowEx(10, "  Max. distance (at high speed):         %g m", F.DistMax);
        QORDrv_ThrowEx(10, "  Coeff. for smoothened drive style:     %g ", F.EcoCoef);
        QORDrv_ThrowEx(10, "  Rate of overtaking:                    %g ", F.Overtake.Rate);
        QORDrv_ThrowEx(10, "  Speed difference for overtaking:       %g km/h",
                       F.Overtake.dSpeedMin * num::Ms2Kmh);
        QORDrv_ThrowEx(10, "  Overtaking over multiple lanes:        %s ", yesNo(F.Overtake.Multilane));
        QORDrv_ThrowEx(10, "  Threshold for asymmetric driving:      %g km/h",
                       F.Ongoing.FollowVelThresh * num::Ms2Kmh);
        QORDrv_ThrowEx(10, "  Speed diff. for overtaking (asym.):    %g km/h",
                       F.Ongoing.OvertakeVelDiff * num::Ms2Kmh);
        if (F.Overtake.tLPOffset > 0)
            QORDrv_ThrowEx(10, "  Filter constant for offset on SDC:     %g s", F.Overtake.tLPOffset);
        line("");
    }
    line("");
    line("*** Knowledge Parameter");
    line("");
    QORDrv_ThrowEx(10, "  Remember:                           %s", yesNo(p->Learn.Remember));
    line("");
    line("* Basic knowledge about the vehicle");
    const auto &V = p->Knowl.Vhcl;
    QORDrv_ThrowEx(10, "  Vehicle class:                      %s", classNameOf(V.Class));
    QORDrv_ThrowEx(10, "  Distance CoG - front axle:          %g m", V.LenFront);
    QORDrv_ThrowEx(10, "  Distance CoG - rear axle:           %g m", V.LenRear);
    QORDrv_ThrowEx(10, "  Width of the vehicle:               %g m", V.Width);
    QORDrv_ThrowEx(10, "  Total vehicle mass:                 %g kg", V.Mass);
    QORDrv_ThrowEx(10, "  Differential ratio:                 %g", p->iDiff);
    QORDrv_ThrowEx(10, "  Average wheel rolling radius:       %g m", p->rWheel);
    line("  Ratio of forward gears:             gear no / ratio");
    if (p->nFGears >= 1) {
        // The gear number is also the index into iFGear, and the listing stops at gear 32 even if
        // nFGears is larger.
        for (int g = 1; g <= p->nFGears && g <= 32; g++)
            QORDrv_ThrowEx(10, "                                      %d          %g", g,
                           p->iFGear[g]);
    } else {
        line("                                      no values");
    }
    line("");
    QORDrv_ThrowEx(10, "  Max. longitudinal jerk:             %g m/s^3", V.xJerkMax);
    QORDrv_ThrowEx(10, "  Max. lateral jerk:                  %g m/s^3", V.yJerkMax);
    QORDrv_ThrowEx(10, "  Max. yaw jerk:                      %g deg/s^3", V.yawJerkMax * num::Rad2DegShort);
    QORDrv_ThrowEx(10, "  T for low pass accel. filter:       %g s", V.t_TPacc);
    line("");
    const auto &KL = p->Knowl.Long;
    QORDrv_ThrowEx(10, "  Compensation of idle engine dyn.:   %g s", KL.tPreStart);
    QORDrv_ThrowEx(10, "  Engine speed offset for starting:   %g rpm", KL.StartRpmOffset * num::Rads2RpmShort);
    QORDrv_ThrowEx(10, "  Max. accelerator position:          %g ", KL.AccPosMax);
    QORDrv_ThrowEx(10, "  Max. force on the brake pedal:      %g N", KL.BrakePedalFMax);
    QORDrv_ThrowEx(10, "  Max. force on the brake lever:      %g N", KL.BrakeLeverFMax);
    line("");
    line("* Vehicle Limits");
    line("");
    QORDrv_ThrowEx(10, "  Driveline kind:                     %s", drivelineName(V.DrivelineKind));
    QORDrv_ThrowEx(10, "  Height of CoG:                      %g m", V.hCOG);
    // Taken from Knowl.Learn, while the idle speed among the shifting lines comes from DecShift.
    // The two are separate fields and may show different values.
    QORDrv_ThrowEx(10, "  Idle engine speed:                  %g rpm", p->Knowl.Learn.nEngineIdle * num::Rads2RpmShort);
    QORDrv_ThrowEx(10, "  Maximum engine speed:               %g rpm", KL.nEngineMax * num::Rads2RpmShort);
    QORDrv_ThrowEx(10, "  Idle speed:                         %g km/h", KL.vIdle * num::Ms2Kmh);
    QORDrv_ThrowEx(10, "  Maximum speed:                      %g km/h", KL.vMax * num::Ms2Kmh);
    QORDrv_ThrowEx(10, "  Drag deceleration:                  %g m/^2", KL.axDragG1);
    // Same limit of 32 gears as for the ratios above. With no gears the lists print head and unit
    // only.
    int nF = p->nFGears < 32 ? p->nFGears : 32;
    listLine("  Maximum engine speeds:", "   %7.2f ", "rpm", p->Knowl.nEngine.MaxSpeed.Max, 1, nF, num::Rads2RpmShort);
    listLine("  Minimum engine speeds:", "   %7.2f ", "rpm", p->Knowl.nEngine.MaxSpeed.Min, 1, nF, num::Rads2RpmShort);
    line("");
    QORDrv_ThrowEx(10, "  Max. side slip angle:               %g deg", p->Knowl.Lat.LimitSideSlip * num::Rad2DegShort);
    line("");
    line("  Maximum combined slip of all tyres:");
    // At most 34 points; speed, longitudinal slip and lateral slip are read together by position.
    int nS = KL.SlipMax.n < 34 ? KL.SlipMax.n : 34;
    listLine("  Maximum slip: Speed dependency  ", "   %7.2f ", "km/h", KL.SlipMax.v, 0, nS - 1, num::Ms2Kmh);
    // Stored as a fraction and shown in percent: 0.12 is listed as 12.00.
    listLine("  Maximum longitudinal slip:     ", "   %7.2f ", "% ", KL.SlipMax.Slip, 0, nS - 1, 100);
    listLine("  Maximum lateral slip:          ", "   %7.2f ", "deg", KL.SlipMax.SideSlip, 0, nS - 1,
             num::Rad2DegShort);
    line("");
    line("* Controller dynamics");
    line("");
    line("  Longitudinal dynamics");
    line("");
    QORDrv_ThrowEx(10, "  Preview time long. acceleration:    %g s", KL.tPreviewAcc);
    QORDrv_ThrowEx(10, "  Preview time long. deceleration:    %g s", KL.tPreviewBra);
    QORDrv_ThrowEx(10, "  Compensation of engine dynamics:    %g s", KL.tPreEngDyn);
    QORDrv_ThrowEx(10, "  Compensation of brake dynamics:     %g s", KL.tPreBraDyn);
    QORDrv_ThrowEx(10, "  Dead time of engine dynamics.:      %g s", KL.tPreEngDead);
    QORDrv_ThrowEx(10, "  Dead time of brake dynamics.:       %g s", KL.tPreBraDead);
    QORDrv_ThrowEx(10, "  Throttle pedal free play:           %g  ", KL.ThrottlePfP);
    QORDrv_ThrowEx(10, "  Brake pedal free play:              %g  ", KL.BrakePfP);
    line("");
    line("");
    line("  Lateral dynamics");
    line("");
    const auto &KT = p->Knowl.Lat;
    QORDrv_ThrowEx(10, "  Preview time lateral dynamics:      %g s", KT.tPreview);
    QORDrv_ThrowEx(10, "  Compensation of steering dynamics:  %g s", KT.tPreDyn);
    QORDrv_ThrowEx(10, "  Vehicle yaw response time:          %g s", KT.tYawPro);
    QORDrv_ThrowEx(10, "  Reinforcement fac. steering torque: %g  %g  %g", KT.StWhlTorqueAmplify,
                   KT.StWhlTorqueAmplifyC, KT.StWhlTorqueAmplifyV);
    line("");
    const auto &Ad = p->Adapt;
    // The learning section appears if either kind of learning is on. The lines inside then show
    // which one it is.
    if (Ad.ControllerDyn || Ad.VehicleLimits) {
        line("");
        line("*** Learning Parameter");
        line("");
        line("* Learning");
        QORDrv_ThrowEx(10, "  Learn controller dynamics:          %s", yesNo(Ad.ControllerDyn));
        QORDrv_ThrowEx(10, "  Learn vehicle limits:               %s", yesNo(Ad.VehicleLimits));
        // NoLaDy is a negative switch, hence the reversed words: 0 prints "yes".
        QORDrv_ThrowEx(10, "  Learn lateral dynamics:             %s", Ad.NoLaDy ? "no" : "yes");
        QORDrv_ThrowEx(10, "  Kind of storing in knowledge file:  %d", Ad.KnowlFlag);
        QORDrv_ThrowEx(10, "  Add. man. for driving close to X:   %d", Ad.MinimizeYFlag);
        // Only a negative value means right; 0 is listed as left.
        QORDrv_ThrowEx(10, "  Worse side of asymmetric cars:      %s", Ad.WeakSide < 0 ? "right" : "left");
        QORDrv_ThrowEx(10, "  Max. vehicle speed during adaption: %g km/h", Ad.LimitSpeed * num::Ms2Kmh);
        QORDrv_ThrowEx(10, "  Reduction of lateral jerk:          %g ", Ad.JerkYRed);
        line("");
        // The details follow only when controller dynamics is learned without the vehicle limits.
        if (Ad.ControllerDyn && !Ad.VehicleLimits) {
            const auto &KN = p->Knowl.Learn;
            line("* Parameter for learning controller dynamics");
            QORDrv_ThrowEx(10, "  data of 2nd and 3rd gear:           %d    %d", KN.G2GearNo, KN.G3GearNo);
            QORDrv_ThrowEx(10, "  vG2nEng025:                         %g km/h", KN.vG2nEng025 * num::Ms2Kmh);
            QORDrv_ThrowEx(10, "  vG2nEng075:                         %g km/h", KN.vG2nEng075 * num::Ms2Kmh);
            QORDrv_ThrowEx(10, "  axBravG2nEng05:                     %g m/^2", KN.axBravG2nEng05);
            QORDrv_ThrowEx(10, "  axAccG2:                            %g m/^2", KN.axAccG2);
            // For gearboxes with listed shifting values the count comes from the set itself, for
            // the others from Adapt. The cap of 32 on the next line applies to both.
            int n = (p->GearBoxKind != GearBoxNone && p->GearBoxKind != GearBoxAuto) ? p->nFGears : Ad.nFGears;
            if (n > 32) n = 32;
            listLine("  vnEng05:", "   %7.2f ", "km/h", KN.vnEng05, 1, n, num::Ms2Kmh);
            line("");
            listLine("  axAccMax:           ", "   %7.2f ", "m/s^2", KN.axAccMax, 1, n, 1);
            line("");
            listLine("  ayMax:              ", "   %7.2f ", "m/s^2", KN.ayMax, 1, nF, 1);
            line("");
        }
    }
    // Stands outside the learning section, so it can appear without that heading when both
    // switches tested there are off.
    if (Ad.MaxSpeed) {
        line("  Learn maximal speed:                yes");
        QORDrv_ThrowEx(10, "  Rate of learning max. speed:        %g ", Ad.RaceLearnRate);
    }
    line("");
}
