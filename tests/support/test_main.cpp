#include <gtest/gtest.h>

#include "support/harness.h"

namespace {

// Every test starts from the program's start-up state, whatever the one before it did.
class ResetListener : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { resetForTest(); }
    void OnTestEnd(const testing::TestInfo&) override { resetForTest(); }
};

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new ResetListener);
    return RUN_ALL_TESTS();
}
