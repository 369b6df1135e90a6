#pragma once
// The Windows test page of an installed printer, and programs run with administrator rights:
// the window runs as the signed-in user, so installing printers or the service means starting
// the program itself a second time, elevated.
//
//   print_test("Склад (KASSA-1)");  // returns at once; whether the page printed is never told
//   const int64_t code = run_elevated(exe, {"--add-printer", job, result});
//   if (code == -1) ...  // the prompt was declined, or the start failed
//
// print_test throws OsError when rundll32 cannot start. run_elevated blocks its thread (the
// window's workers only) and answers the exit code as an unsigned 32-bit value, or -1 when the
// elevated start failed; only an administrator's direct start throws (OsError).
#include <cstdint>
#include <string>
#include <vector>

namespace kestrelink {

// The longest wait for a program started through the prompt: 15 minutes.
inline constexpr long long ELEVATED_TIMEOUT_MS = 900000;

void print_test(const std::string& title);

bool is_admin();

// The command-line text of an elevated start: each argument in double quotes, its quotes
// escaped with a backslash, and the backslashes before a quote or at its end doubled, so that
// every argument arrives as it was; the quoted arguments joined by single blanks.
std::string elevation_parameters(const std::vector<std::string>& args);

// An administrator runs `exe` directly and waits as long as it takes (`timeout_ms` unused);
// anyone else goes through the prompt, waiting at most `timeout_ms`: a program still running
// then answers 259 and goes on unobserved, and an exit code that cannot be read answers 1,
// never a success.
int64_t run_elevated(const std::string& exe, const std::vector<std::string>& args,
                     long long timeout_ms = ELEVATED_TIMEOUT_MS);

}  // namespace kestrelink
