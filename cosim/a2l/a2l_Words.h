// The words of an A2L file as both A2L readers take them: lines cut at blanks, tabs and line
// ends, comments removed, include files read where they are named; strings in double quotes
// assembled over as many words as they take; blocks passed over; the numbers of the format; and
// the growing and shrinking of the records' arrays. One reader per file, one thread at a time.
#pragma once

#include "core/rt/EnvUtils.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "sys/QORUtils.h"
#include "sys/QOR_U8.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace a2lwords {

constexpr size_t kMaxString = 255; // characters of a string or a block name
constexpr size_t kMaxFiles = 10;   // the A2L file and up to 9 nested include files

// The ASAP2 file path opened for reading, else null with the reason logged: only a regular file
// (a device or a pipe would be read for ever, and opening a pipe would wait for a writer).
inline FILE *openFile(const char *path)
{
    FILE *f = QORFile_OpenRegular(path);
    if (f == nullptr)
        LogErrF(EC_General, "open ASAP2 file %s: %s\n", path,
                errno == EINVAL ? "not a regular file" : strerror(errno));
    return f;
}

// The words of the file: lines of at most 4095 characters cut at blanks, tabs and line ends,
// line comments (a word beginning with //) and block comments (/* to */, across words and
// lines) removed; include files read where they are named, once the rest of the naming line
// has been read.
class tWords {
  public:
    explicit tWords(std::string baseDir) : Base(std::move(baseDir)) {}
    ~tWords()
    {
        for (tFile &f : Files) fclose(f.F);
    }
    tWords(const tWords &) = delete;
    tWords &operator=(const tWords &) = delete;

    void push(FILE *f, std::string name = std::string()) { Files.push_back({f, name, 0, canonical(name)}); }

    bool next(std::string &w)
    {
        while (Line.empty()) {
            if (Files.empty()) return false;
            tFile &f = Files.back();
            if (fgets(Buf, sizeof Buf, f.F) == nullptr) {
                fclose(f.F);
                Files.pop_back();
                continue;
            }
            f.Line++;
            WhereName = f.Name;
            WhereLine = f.Line;
            split(Buf);
        }
        w = std::move(Line.front());
        Line.pop_front();
        return true;
    }
    // A word read too far goes back to be read again.
    void unget(std::string w) { Line.push_front(std::move(w)); }

    // The file and line of the words being read, for warnings.
    const char *whereName() const { return WhereName.c_str(); }
    int whereLine() const { return WhereLine; }

    // Opens the include file name (a relative one next to the main A2L file). Only a regular
    // file is read (a device or a pipe would be read for ever), no file that is being read
    // already (the chain of includes would never end), and no deeper than kMaxFiles.
    void include(const std::string &name)
    {
        std::string path = name;
        if (!PathIsAbsolute(name.c_str())) path = PathJoin(2, Base.c_str(), name.c_str());
        const std::string from = Files.empty() ? std::string("?") : Files.back().Name;
        const int line = Files.empty() ? 0 : Files.back().Line;
        if (Files.size() >= kMaxFiles) {
            LogErrF(EC_General, "INCLUDE failed for ASAP2 file %s (%s, line %d): more than %zu nested include files\n",
                    path.c_str(), from.c_str(), line, kMaxFiles - 1);
            return;
        }
        struct stat st {};
        if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            LogErrF(EC_General, "INCLUDE failed for ASAP2 file %s (%s, line %d): not a regular file\n", path.c_str(),
                    from.c_str(), line);
            return;
        }
        const std::string real = canonical(path);
        for (const tFile &f : Files)
            if (!real.empty() && f.Real == real) {
                std::string chain;
                bool on = false;
                for (const tFile &g : Files) {
                    on |= &g == &f;
                    if (on) chain += g.Name + " -> ";
                }
                LogErrF(EC_General, "INCLUDE failed for ASAP2 file %s (%s, line %d): a cycle of include files: %s%s\n",
                        path.c_str(), from.c_str(), line, chain.c_str(), path.c_str());
                return;
            }
        FILE *f = QOR_U8_fopen(path.c_str(), "r");
        if (f == nullptr) {
            LogErrF(EC_General, "INCLUDE failed for ASAP2 file %s: %s\n", path.c_str(), strerror(errno));
            return;
        }
        // the words after the name on this line come first: they stay in Line
        Files.push_back({f, path, 0, real});
    }

    // A text: a word, or a string in double quotes over as many words as it takes, the words
    // joined with sep; "" stands for ", a backslash escapes the next character (\t a tab, \n a
    // line feed, \r nothing); at most 255 characters. The words of a longer string up to its
    // closing quote are passed over, so that the words after it are read in their places.
    std::string text(const std::string &first, char sep)
    {
        if (first.empty() || first[0] != '"') return first.substr(0, kMaxString);
        std::string out, w = first;
        size_t i = 1;
        for (;;) {
            for (; i < w.size(); i++) {
                char c = w[i];
                if (c == '"') {
                    if (i + 1 < w.size() && w[i + 1] == '"') {
                        i++;
                    } else {
                        while (!out.empty() && out.back() == sep) out.pop_back();
                        return out;
                    }
                } else if (c == '\\') {
                    if (++i >= w.size()) break;
                    c = w[i] == 't' ? '\t' : w[i] == 'n' ? '\n' : w[i];
                    if (w[i] == 'r') continue;
                }
                if (out.size() >= kMaxString) {
                    passString(w, i);
                    return out;
                }
                out += c;
            }
            if (!next(w)) return out;
            if (!out.empty()) {
                if (out.size() >= kMaxString) {
                    passString(w, 0);
                    return out;
                }
                out += sep;
            }
            i = 0;
        }
    }

    // Passes over a block whose name has been read, up to /end and that name; inner blocks of
    // other names go with it.
    void skip(const std::string &name)
    {
        const std::string own = name.substr(0, kMaxString);
        std::string w, n;
        while (next(w))
            if (w == "/end" && next(n) && n.substr(0, kMaxString) == own) return;
    }

  private:
    struct tFile {
        FILE *F;
        std::string Name;
        int Line;
        std::string Real; // the path with links resolved, "" when it cannot be resolved
    };

    static std::string canonical(const std::string &path)
    {
        char *r = realpath(path.c_str(), nullptr);
        std::string s = r != nullptr ? r : "";
        free(r);
        return s;
    }

    // The rest of a string cut at its length limit, from word w at i up to its closing quote.
    void passString(std::string w, size_t i)
    {
        LogWarnF(EC_General, "ASAP2 file %s, line %d: string longer than %zu characters cut", whereName(),
                 whereLine(), kMaxString);
        for (;;) {
            for (; i < w.size(); i++) {
                if (w[i] == '\\') {
                    i++;
                } else if (w[i] == '"') {
                    if (i + 1 < w.size() && w[i + 1] == '"')
                        i++;
                    else
                        return;
                }
            }
            if (!next(w)) return;
            i = 0;
        }
    }

    void split(const char *line)
    {
        const char *p = line;
        for (;;) {
            while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
            if (*p == '\0') return;
            const char *s = p;
            while (*p != '\0' && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') p++;
            if (!word(std::string(s, (size_t)(p - s)))) return;
        }
    }

    // One word of a line with its comments taken out; false when the rest of the line is a
    // comment.
    bool word(std::string w)
    {
        for (;;) {
            if (InComment) {
                const size_t end = w.find("*/");
                if (end == std::string::npos) return true;
                InComment = false;
                w.erase(0, end + 2); // what follows the comment is a word of its own
                continue;
            }
            if (w.compare(0, 2, "//") == 0) return false;
            const size_t open = w.find("/*");
            if (open == std::string::npos) break;
            const size_t close = w.find("*/", open + 2);
            if (close == std::string::npos) { // the comment goes on: the word's text before it is dropped
                InComment = true;
                return true;
            }
            w = w.substr(0, open) + w.substr(close + 2); // ab/*x*/cd reads as abcd
        }
        if (!w.empty()) Line.push_back(std::move(w));
        return true;
    }

    std::string Base;
    std::vector<tFile> Files;
    std::deque<std::string> Line;
    bool InComment = false;
    std::string WhereName;
    int WhereLine = 0;
    char Buf[4096];
};

// A word as a whole number, as the parameter readers take one (decimal, 0x hexadecimal, a
// leading 0 octal, or without a fraction such as "40.0"); 0 when it is none: "12abc" is no 12.
inline long long toSigned(const std::string &w)
{
    long v = 0;
    return iTextWhole(w.c_str(), LONG_MIN, LONG_MAX, &v) == 1 ? v : 0;
}
inline unsigned long long toUnsigned(const std::string &w)
{
    return (unsigned long long)toSigned(w);
}

// Grows a list of the record in steps of step entries, new entries zeroed; the new entry, or
// NULL when the list cannot grow. cap is the reader's own count of the entries allocated.
template <class T, class N> T *grow(T *&list, N &n, N &cap, int step)
{
    if (n >= cap) {
        const N c = (N)(n + step);
        auto *p = (T *)realloc((void *)list, (size_t)c * sizeof(T));
        if (p == nullptr) return nullptr;
        memset((void *)(p + n), 0, (size_t)(c - n) * sizeof(T));
        list = p;
        cap = c;
    }
    return &list[n++];
}
// At the end of the enclosing block a list is cut to its count (freed when empty).
template <class T, class N> void shrink(T *&list, N n)
{
    if (n == 0) {
        free((void *)list);
        list = nullptr;
    } else if (auto *p = (T *)realloc((void *)list, (size_t)n * sizeof(T))) {
        list = p;
    }
}

} // namespace a2lwords
