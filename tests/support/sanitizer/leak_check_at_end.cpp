// In the sanitizer build the leak check runs when the tests are over, not among the exit handlers:
// while the process ends, a database client library's own threads may still be ending, and the
// checker stops with an error of its own when a thread ends under it.
#include <gtest/gtest.h>
#include <sanitizer/lsan_interface.h>

namespace {

class TLeakCheckAtEnd : public ::testing::Environment {
public:
    void TearDown() override { __lsan_do_leak_check(); }
};

[[maybe_unused]] const ::testing::Environment* const kLeakCheck =
    ::testing::AddGlobalTestEnvironment(new TLeakCheckAtEnd);

} // namespace
