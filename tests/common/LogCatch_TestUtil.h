// The log caught through its output hook from any thread, for test fixtures: every line with its
// class, kind and the thread that logged it, taken by kind (and forgotten) by the test that
// expects it. Shared by the fixtures of the core's and the application's tests.
#pragma once

#include "core/rt/Log.h"

#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LogCatch {
  public:
    struct tRec {
        int Class;
        int Kind;
        std::string Text;
        std::thread::id Thread;
    };
    static inline std::mutex Mutex;
    static inline std::vector<tRec> Logged;

    static int hook(int errClass, const char *text, int kind)
    {
        std::lock_guard<std::mutex> lock(Mutex);
        Logged.push_back({errClass, kind, text ? text : "", std::this_thread::get_id()});
        return 1;
    }

    // Forgets what was caught so far.
    static void forget()
    {
        std::lock_guard<std::mutex> lock(Mutex);
        Logged.clear();
    }

    // Forgets what was caught and catches from here on; the caught lines go no further.
    static void start()
    {
        forget();
        LogOutputHook = hook;
    }

    // As start, but the log goes on with every line as without the hook: it counts the errors
    // and warnings, so that code judging its success by Log_nError sees its own.
    static void startCounted()
    {
        start();
        LogOutputHook = [](int errClass, const char *text, int kind) {
            hook(errClass, text, kind);
            return 0;
        };
    }

    // Texts of one kind since the last call ("<class>: <text>" withClass), forgotten afterwards.
    // Lines that begin with skip (when given) are dropped of any kind.
    static std::vector<std::string> take(int kind, bool withClass, const char *skip = nullptr)
    {
        std::lock_guard<std::mutex> lock(Mutex);
        std::vector<std::string> v;
        std::vector<tRec> rest;
        for (const tRec &r : Logged)
            if (skip != nullptr && r.Text.rfind(skip, 0) == 0)
                continue;
            else if (r.Kind != kind)
                rest.push_back(r);
            else if (withClass)
                v.push_back(std::to_string(r.Class) + ": " + r.Text);
            else
                v.push_back(r.Text);
        Logged = rest;
        return v;
    }

    // Every text caught so far, of any kind, in the order logged.
    static std::vector<std::string> texts()
    {
        std::lock_guard<std::mutex> lock(Mutex);
        std::vector<std::string> v;
        for (const tRec &r : Logged) v.push_back(r.Text);
        return v;
    }

    // True when some text of any kind caught so far contains part.
    static bool logged(const std::string &part)
    {
        std::lock_guard<std::mutex> lock(Mutex);
        for (const tRec &r : Logged)
            if (r.Text.find(part) != std::string::npos) return true;
        return false;
    }

    // The thread that logged the first line beginning with tag.
    static std::thread::id loggedBy(const std::string &tag)
    {
        std::lock_guard<std::mutex> lock(Mutex);
        for (const tRec &r : Logged)
            if (r.Text.rfind(tag, 0) == 0) return r.Thread;
        return {};
    }
};
