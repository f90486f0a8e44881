/*
 * Checks that SerialWorker runs its tasks one after another on a thread of its own; the promise is
 * posted last, so once its future is ready the fifty pushes before it are done.
 */
#include "arbora/folders/serial_worker.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

namespace arbora {
namespace {

TEST(SerialWorkerTest, RunsTasksInOrderOffTheCallingThread) {
  std::vector<int> order;
  std::promise<std::thread::id> ran;
  {
    SerialWorker worker;
    for (int i = 0; i < 50; ++i) worker.Post([&order, i] { order.push_back(i); });
    worker.Post([&ran] { ran.set_value(std::this_thread::get_id()); });
    EXPECT_NE(ran.get_future().get(), std::this_thread::get_id());
  }
  ASSERT_EQ(order.size(), 50U);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

}  // namespace
}  // namespace arbora
