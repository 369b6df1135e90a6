#pragma once
// Links a test plants to see that the program never goes through one.
//
//   if (!test::plant_link(tmp / "elsewhere", tmp / "Ссылка")) GTEST_SKIP() << test::NO_LINKS;
#include <filesystem>

namespace kestrelink::test {

// A link at `at` leading to `target`, which need not exist; whether the system made one. On
// Linux a symbolic link, always made (a failure throws). On Windows a folder gets a junction,
// which needs no privilege, and anything else a symbolic link, which needs the administrator or
// the developer mode; Wine makes neither (it answers success and leaves no link), so there the
// answer is false.
bool plant_link(const std::filesystem::path& target, const std::filesystem::path& at);

// Why a test that needs a planted link did not run.
inline constexpr const char* NO_LINKS = "this system makes no links (Wine makes neither junctions nor symbolic links)";

}  // namespace kestrelink::test
