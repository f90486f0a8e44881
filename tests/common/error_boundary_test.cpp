/*
 * Checks that GuardEdge stops exceptions, writes them to stderr under the edge's name and answers
 * a fallback, and that ThreadAffinity ends the process when a second thread uses it.
 */
#include "arbora/common/error_boundary.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "arbora/common/thread_affinity.h"

namespace arbora {
namespace {

struct FaultCase {
  const char* name;
  std::function<int()> call;
  int result;
  std::string logged;
};

class GuardEdgeTest : public testing::TestWithParam<FaultCase> {};

// What reaches the edge is written with the edge's name, and the edge's fallback is answered.
TEST_P(GuardEdgeTest, ReportsWhatThrewAndAnswersTheFallback) {
  testing::internal::CaptureStderr();
  const int result = GuardEdge("scheme request", -1, GetParam().call);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), GetParam().logged);
  EXPECT_EQ(result, GetParam().result);
}

// A lambda that does nothing but throw would be deduced to return void, which std::function<int()>
// cannot hold, so those cases spell out the int. The thrown 42 has no what(), hence the fixed
// text.
INSTANTIATE_TEST_SUITE_P(
    Cases, GuardEdgeTest,
    testing::Values(
        FaultCase{"NothingThrown", [] { return 7; }, 7, ""},
        FaultCase{"StandardException",
                  []() -> int { throw std::runtime_error("the bundle went away"); }, -1,
                  "arbora: scheme request failed: the bundle went away\n"},
        FaultCase{"AllocationFailure", []() -> int { throw std::bad_alloc(); }, -1,
                  "arbora: scheme request failed: std::bad_alloc\n"},
        FaultCase{"NotAStandardException", []() -> int { throw 42; }, -1,
                  "arbora: scheme request failed: an exception that is not a std::exception\n"}),
    [](const testing::TestParamInfo<FaultCase>& param) { return param.param.name; });

TEST(GuardEdgeTest, AVoidEdgeRunsTheCallAndStopsItsException) {
  int runs = 0;
  testing::internal::CaptureStderr();
  GuardEdge("plug-in Destroy", [&runs] {
    ++runs;
    throw std::logic_error("double free");
  });
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "arbora: plug-in Destroy failed: double free\n");
  // The call is not tried again after it throws.
  EXPECT_EQ(runs, 1);
}

#ifdef ARBORA_THREAD_CHECKS
// EXPECT_DEATH runs its statement in a child process, so the test run survives. The join matters:
// destroying a std::thread that is still joinable calls std::terminate, and the child could then
// die without the expected text.
TEST(ThreadAffinityDeathTest, AnotherThreadIsCaught) {
  const ThreadAffinity affinity;
  affinity.Check();
  EXPECT_DEATH(std::thread([&affinity] { affinity.Check(); }).join(), "wrong thread");
}
#endif

}  // namespace
}  // namespace arbora
