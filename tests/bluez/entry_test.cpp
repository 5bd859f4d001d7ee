// The central manager the Linux build picks, made as the layer allows.
#include <gtest/gtest.h>

#include "zo/bluetooth/central_manager.hpp"

namespace zo::bt {
namespace {

// The rule of every backend: no queue, no central manager.
TEST(BluezEntry, AManagerWithoutAQueueStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(CentralManager::create({}, nullptr, {}), "CBCentralManager needs a queue");
}

}  // namespace
}  // namespace zo::bt
