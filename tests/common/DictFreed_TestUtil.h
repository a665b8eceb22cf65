// The check that a model's quantities leave the record it frees at the end of a test run: the
// entries stay in the dictionary for the next run, none points where it pointed into the freed
// record, and each reads 0. Shared by the tests of every model that frees its record at the end.
#pragma once

#include "core/dict/DataDict.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The variables the dictionary entries of names point at, taken while the record lives (each
// entry must be there).
inline std::vector<const void *> entryVars(const std::vector<std::string> &names)
{
    std::vector<const void *> vars;
    for (const std::string &n : names) {
        const tDDictEntry *e = DDictGetEntry(n.c_str());
        EXPECT_NE(e, nullptr) << n;
        vars.push_back(e != nullptr ? e->Var : nullptr);
    }
    return vars;
}

// After the record was freed: every entry of names is still there, none points where it pointed
// before (vars, from entryVars), and each reads 0.
inline void expectEntriesLeftTheFreed(const std::vector<std::string> &names, const std::vector<const void *> &vars)
{
    for (size_t i = 0; i < names.size(); i++) {
        SCOPED_TRACE(names[i]);
        const tDDictEntry *e = DDictGetEntry(names[i].c_str());
        ASSERT_NE(e, nullptr);
        if (e->Var == vars[i]) {
            ADD_FAILURE() << "the entry points into the freed record";
            continue;
        }
        EXPECT_EQ(e->GetFunc(e->Var), 0.0);
    }
}
