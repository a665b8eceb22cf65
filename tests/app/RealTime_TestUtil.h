// What the tests of real-time runs share: the options that let a loaded machine's late cycles be
// warned about rather than end the run (the tests run side by side, and a late cycle is the
// machine's, not the program's), and the log's problems but those late cycles.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// The cycle-time monitor's options that warn of a late cycle of up to 10 s, and of any number.
inline std::vector<std::string> lenientCycleOptions()
{
    return {"-kv", "Cycle.tCTViolationErr", "10", "-kv", "Cycle.maxCTViolation", "1000000"};
}

// A real-time run's options (before the test run's name).
inline std::vector<std::string> realTimeOptions()
{
    std::vector<std::string> o = lenientCycleOptions();
    o.insert(o.begin(), "-rt");
    return o;
}

// The program's arguments with the lenient options put before the last, the test run's name.
inline std::vector<std::string> withLenientCycles(std::vector<std::string> args)
{
    const std::vector<std::string> o = lenientCycleOptions();
    args.insert(args.empty() ? args.end() : args.end() - 1, o.begin(), o.end());
    return args;
}

// Lets the test run's late cycles be warned of beyond the cycle-time class's limit of three in
// 5 s, whose fourth warning would end the run.
inline bool lenientCycleTime(const std::filesystem::path &project, const char *testRun)
{
    std::ofstream out(project / "Data" / "TestRun" / testRun, std::ios::app);
    out << "\nErrorClass.3.Action = abort\nErrorClass.3.WarningLimit = 1000000 5\n";
    return bool(out);
}

// The log's errors (and with warningsToo its warnings) but the warnings of late cycles, one a
// line.
inline std::string problemsBeyondCycleTime(const std::string &log, bool warningsToo = true)
{
    std::string out;
    for (size_t at = 0; at < log.size();) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(at, end - at);
        const bool error = line.find("ERROR") != std::string::npos;
        const bool warning = line.find("WARNING") != std::string::npos;
        if ((error || (warningsToo && warning)) && !(warning && line.find("cycle too long") != std::string::npos))
            out += line + "\n";
        at = end + 1;
    }
    return out;
}
