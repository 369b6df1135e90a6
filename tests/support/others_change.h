#pragma once
// A file of the test's own that others may change as well, to see that the program takes none
// such for its own.
//
//   test::write_file(at, "{}");
//   if (const auto why = test::let_others_change(at, false)) GTEST_SKIP() << *why;
#include <filesystem>
#include <optional>
#include <string>

namespace kestrelink::test {

// Lets others write the file at `file`: on Linux every user (mode 0666), or its group alone when
// `group` (0664); on Windows Everyone, by an entry of its DACL that allows every right (Wine keeps
// that as the file's Unix mode and reads it back so). Why it could not: nullopt when they may now.
std::optional<std::string> let_others_change(const std::filesystem::path& file, bool group);

}  // namespace kestrelink::test
