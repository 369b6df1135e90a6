#pragma once
// A file a test gives to someone else, to see that the program never writes into one.
//
//   test::write_file(at, "theirs");
//   if (const auto why = test::give_to_other_owner(at)) GTEST_SKIP() << *why;
#include <filesystem>
#include <optional>
#include <string>

namespace kestrelink::test {

// Makes another owner the owner of the file at `file`: on Linux the user nobody (which needs
// root), on Windows Everyone, a SID in every token, which Wine lets a process set (Windows asks
// for the right to restore files, which an administrator's process holds but has not enabled).
// Why it could not: nullopt when the file is someone else's now.
std::optional<std::string> give_to_other_owner(const std::filesystem::path& file);

}  // namespace kestrelink::test
