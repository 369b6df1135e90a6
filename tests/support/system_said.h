#pragma once
// What the system says of a failure, as the program's errors show it before the subject: on
// Windows Windows' number and its own text, without the closing full stop ("[WinError 112] <in
// the system's language>"); on Linux the errno number and the C library's text ("[Errno 28] No
// space left on device").
//
//   EXPECT_EQ(e.what(), test::said_text({ERROR_LOCK_VIOLATION, EACCES}) + ": '" + path + "'");
#include <string>

#include "util/system_file.h"

namespace kestrelink::test {

struct Said {
    int windows_code;  // the number Windows gives
    int code;          // the errno value callers test, and the number Linux gives
};

std::string said_text(const Said& s);

// The number this system gives: Windows' on Windows, the errno value on Linux.
SystemError system_number(const Said& s);

// A read the system refuses once the file is open: on Windows a range another program locked
// (Wine lets such a read through, so the system's answer is given with test::LyingFileCalls), on
// Linux a failing disk.
extern const Said READ_REFUSED;

// A full disk: ERROR_DISK_FULL on Windows, ENOSPC.
std::string full_disk_said();

// Whether `text` holds a Cyrillic letter (their UTF-8 sequences begin with 0xD0 or 0xD1).
bool cyrillic(const std::string& text);

}  // namespace kestrelink::test
