#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/entry.hpp"
#include "zo/host/engine.hpp"

namespace zo::testing {

// A test that plays a game script: the library is loaded into the host engine, objects are
// made by class name and every signal is observed through the host.
class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(engine.load(&zo_ble_library_init)); }

    void TearDown() override {
        engine.flush();
        std::vector<std::string> errors = engine.take_errors();
        for (const std::string &error : errors) {
            ADD_FAILURE() << "engine error: " << error;
        }
    }

    host::Engine engine;
};

}  // namespace zo::testing
