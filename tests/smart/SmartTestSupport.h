#pragma once
// Helpers the smart-save tests share: a save into the test folder that must
// succeed, and the lines a command prints.

#include "EngineTestSupport.h"
#include "Fixtures.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace smarttest {

// Saves `t` as `name` in the test folder and waits; a failure fails the test.
inline std::string saved(const engine::Timeline& t, const std::string& name) {
    const std::string out = fixtures::tempDir() + "/" + name;
    const enginetest::SaveOutcome o = enginetest::saveAndWait(t, out);
    EXPECT_TRUE(o.started) << o.error;
    EXPECT_EQ(o.error, "");
    return out;
}

// The non-empty lines `command` prints, less comment lines.
inline std::vector<std::string> lines(const std::string& command) {
    std::string out;
    fixtures::run(command, &out);
    std::vector<std::string> result;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') result.push_back(line);
    return result;
}

}  // namespace smarttest
