// The example project copied into a fresh temporary directory, for the tests that run the
// program itself: the program may write into the copy as it likes; the test removes the
// directory afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// A new directory /tmp/<prefix>-XXXXXX with the example project copied into it as "Project";
// the directory, empty when it could not be made.
inline std::filesystem::path copyExampleProject(const std::string &prefix)
{
    std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) return {};
    const std::filesystem::path dir = tmpl;
    std::filesystem::copy(std::filesystem::path(VTX_SOURCE_DIR) / "examples" / "Project",
                          dir / "Project", std::filesystem::copy_options::recursive);
    return dir;
}
