// The figures of a submission's progress: one percentage over all stages
// that never goes back, reports at most every quarter second unless the
// stage moves, and an estimate of the time left once some time has passed.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

#include "app/core/progress.h"

namespace {

using Clock = core::SubmissionProgress::Clock;
using std::chrono::milliseconds;

class SubmissionProgressTest : public ::testing::Test {
 protected:
  void Pass(milliseconds span) { now += span; }

  // Declared before `progress`, which reads the clock as it is made.
  Clock::time_point now = Clock::time_point() + std::chrono::hours(1);
  std::vector<events::Progress> reports;
  core::SubmissionProgress progress{[this](const events::Progress& p) { reports.push_back(p); },
                                    [this] { return now; }};
};

TEST_F(SubmissionProgressTest, StagesShareTheWholeAndEndAtOneHundred) {
  struct Step {
    std::function<void(core::SubmissionProgress&)> call;
    double percent;
    const char* stage;
    int index;
    int count;
  };
  const Step steps[] = {
      {[](auto& p) { p.Sound(0); }, 0, "sound", 1, 1},
      {[](auto& p) { p.Sound(1); }, 5, "sound", 1, 1},
      {[](auto& p) { p.Picture(1, 3, 0); }, 5, "picture", 1, 3},
      {[](auto& p) { p.Picture(2, 3, 0.5); }, 42.5, "picture", 2, 3},
      {[](auto& p) { p.Upload(1, 4, 0); }, 80, "upload", 1, 4},
      {[](auto& p) { p.Upload(4, 4, 1); }, 99, "upload", 4, 4},
      {[](auto& p) { p.Submit(); }, 99, "submit", 1, 1},
      {[](auto& p) { p.Finish(); }, 100, "submit", 1, 1},
  };
  for (const Step& step : steps) {
    Pass(milliseconds(300));
    step.call(progress);
    ASSERT_FALSE(reports.empty());
    EXPECT_DOUBLE_EQ(reports.back().percent, step.percent) << step.stage;
    EXPECT_EQ(reports.back().stage, step.stage);
    EXPECT_EQ(reports.back().index, step.index) << step.stage;
    EXPECT_EQ(reports.back().count, step.count) << step.stage;
  }
  EXPECT_EQ(reports.size(), std::size(steps));
}

TEST_F(SubmissionProgressTest, ReportsAtMostFourTimesASecondWithinAStage) {
  progress.Picture(1, 1, 0);
  for (int i = 1; i <= 100; ++i) {
    Pass(milliseconds(10));
    progress.Picture(1, 1, i / 100.0);
  }
  // One second of reports every 10 ms: the first, then one per 250 ms.
  EXPECT_EQ(reports.size(), 5u);
  // A new piece is told at once.
  progress.Picture(2, 2, 0.5);
  EXPECT_EQ(reports.back().index, 2);
  EXPECT_EQ(reports.size(), 6u);
}

TEST_F(SubmissionProgressTest, NeverGoesBackWhenParallelUploadsReportOutOfTurn) {
  progress.Upload(2, 4, 0.5);
  Pass(milliseconds(300));
  progress.Upload(1, 4, 0.4);  // an older figure from another transfer
  Pass(milliseconds(300));
  progress.Upload(1, 4, 0.6);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports.back().index, 2);
  EXPECT_GT(reports.back().percent, reports.front().percent);
}

TEST_F(SubmissionProgressTest, EstimatesWhatIsLeftAtThePaceSoFar) {
  progress.Picture(1, 1, 0);
  Pass(milliseconds(1000));
  progress.Picture(1, 1, 0.1);
  EXPECT_FALSE(reports.back().left) << "too early to tell";
  Pass(milliseconds(9000));
  progress.Picture(1, 1, 0.45);  // 38.75 % after 10 s
  ASSERT_TRUE(reports.back().left);
  EXPECT_EQ(*reports.back().left, 16);  // 10 s * 61.25 / 38.75, rounded up
  progress.Finish();
  EXPECT_FALSE(reports.back().left);
}

}  // namespace
