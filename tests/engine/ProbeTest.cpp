#include "Fixtures.h"
#include "engine/EngineError.h"
#include "engine/Probe.h"

#include <gtest/gtest.h>

namespace {
TEST(Probe, Placeholder) { EXPECT_TRUE(engine::probeMedia(fixtures::videoWithSound()).hasVideo); }
}
