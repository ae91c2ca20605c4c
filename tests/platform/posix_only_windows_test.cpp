// The test files of POSIX matters (children started by fork, pseudo-
// terminals, signals, /dev, resource limits) are not built for Windows: each
// is reported here as skipped, by name, so that a run shows what it left out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// KESTRANE_POSIX_ONLY: the files' names, separated by "|".
std::vector<std::string> posixOnlyFiles() {
    std::vector<std::string> names;
    std::string all = KESTRANE_POSIX_ONLY;
    std::size_t start = 0;
    while (start <= all.size()) {
        std::size_t end = all.find('|', start);
        if (end == std::string::npos) end = all.size();
        if (end > start) names.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

class PosixOnly : public testing::TestWithParam<std::string> {};

TEST_P(PosixOnly, SkippedOnWindows) {
    GTEST_SKIP() << GetParam() << " tests POSIX matters";
}

// "tests/driver/frame_e2e_test.cpp" -> "driver_frame_e2e_test"
std::string testName(const testing::TestParamInfo<std::string>& info) {
    std::string name = info.param.rfind("tests/", 0) == 0 ? info.param.substr(6) : info.param;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".cpp") == 0) name.resize(name.size() - 4);
    for (char& c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!plain) c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Files, PosixOnly, testing::ValuesIn(posixOnlyFiles()), testName);

}  // namespace
