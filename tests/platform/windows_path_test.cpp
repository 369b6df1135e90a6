/*
 * Tables of paths and expected results drive the Windows path functions, from splitting off a
 * drive, through joining and normalising, to the checks on folders, full paths and single file
 * names. Paths go in and come out as plain UTF-8 text, and no file or folder is created, so the
 * expected values do not depend on the system that runs the tests. The tests share nothing but two
 * constant folder texts and can run in any order.
 */
#include "platform/windows_path.h"

#include <gtest/gtest.h>

namespace kestrelink::platform {
namespace {

// Both folders end in HP, so the tail ../HP/x leaves and re-enters either of them. They differ in
// the drive: this one has none, which makes any drive in a tail a foreign one. The Cyrillic parts
// carry multi-byte text through the same checks.
const std::string POSIX_FOLDER = "/tmp/pd/Kestrelink/клиент/драйверы/HP";
const std::string WINDOWS_FOLDER = "C:\\ProgramData\\Kestrelink\\клиент\\драйверы\\HP";

// The two halves put together give the input back unchanged, slashes included. A drive says
// nothing about a root: d:x splits into d: and a relative x, while C:\x\y leaves \x\y.
TEST(WindowsPath, SplitsTheDrive) {
    struct Case {
        std::string path, drive, rest;
    } cases[] = {
        {"C:\\x\\y", "C:", "\\x\\y"},
        {"d:x", "d:", "x"},
        {"\\\\srv\\share\\x", "\\\\srv\\share", "\\x"},
        {"//srv/share/x", "//srv/share", "/x"},
        {"\\\\?\\UNC\\srv\\share\\x", "\\\\?\\UNC\\srv\\share", "\\x"},
        {"\\\\srv", "\\\\srv", ""},  // a share that is not complete is all drive
        {"/var/lib", "", "/var/lib"},
        {"x", "", "x"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        // The expectations let the loop go on after a failure, so the trace is what tells which
        // row failed.
        SCOPED_TRACE(c.path);
        EXPECT_EQ(windows_splitdrive(c.path), std::make_pair(c.drive, c.rest));
    }
}

// A tail on the same drive continues the head's path but brings its own spelling of the letter:
// C:\pkg and c:x give c:\pkg\x. A bare C: takes no separator, since C:\x would mean the root
// instead of the drive's current folder. Slashes already inside either part are kept.
TEST(WindowsPath, JoinsAsWindowsResolves) {
    struct Case {
        std::string head, tail, joined;
    } cases[] = {
        {"C:\\pkg", "x", "C:\\pkg\\x"},
        {"C:\\pkg\\", "x", "C:\\pkg\\x"},
        {"C:\\pkg", "\\x", "C:\\x"},  // root of the same drive
        {"C:\\pkg", "D:x", "D:x"},    // another drive replaces all
        {"C:\\pkg", "c:x", "c:\\pkg\\x"},
        {"C:\\pkg", "\\\\srv\\s\\x", "\\\\srv\\s\\x"},
        {"\\\\srv\\s", "x", "\\\\srv\\s\\x"},
        {"C:", "x", "C:x"},
        {"/var/lib/K", "a/b", "/var/lib/K\\a/b"},
        {"/var/lib/K", "C:\\x", "C:\\x"},
        {"", "x", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head + " + " + c.tail);
        EXPECT_EQ(windows_join(c.head, c.tail), c.joined);
    }
}

// A .. cancels the part before it, is dropped at a root and is kept where there is no root to stop
// it. In C:\a\..\..\b the first .. removes a and the second meets the root, leaving C:\b; C:..\a
// stays as it is. A path with nothing left becomes a dot, never an empty text.
TEST(WindowsPath, Normalises) {
    struct Case {
        std::string path, normal;
    } cases[] = {
        {"a/./b//c\\", "a\\b\\c"},
        {"..\\a", "..\\a"},
        {"\\..\\a", "\\a"},
        {"C:..\\a", "C:..\\a"},
        {"C:\\a\\..\\..\\b", "C:\\b"},
        {"C:/a/b/../../..", "C:\\"},
        {"//srv/s/a/../..", "\\\\srv\\s\\"},
        {"\\\\?\\C:\\a\\..", "\\\\?\\C:\\"},
        {"a/..", "."},
        {"", "."},
        {"/tmp/x/../y", "\\tmp\\y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(windows_normpath(c.path), c.normal);
    }
}

// Letter case beyond ASCII too, and nothing but case and separators: a trailing separator or a
// "." stays, since those are for windows_normpath.
TEST(WindowsPath, ComparableFoldsCaseAndSeparators) {
    // The doubled slash comes out as two backslashes, so two spellings of one path match only if
    // both are normalised as well.
    EXPECT_EQ(windows_comparable("D:/Отчёты//ЁЛКА\\Ab/./"), "d:\\отчёты\\\\ёлка\\ab\\.\\");
}

// The check a driver package's entries pass, on this system's folder text and on a Windows one.
TEST(WindowsPath, InsideOnlyStrictlyBelowTheFolder) {
    // What counts is where the tail ends up, not whether it holds a .. on the way: a/../b stays
    // inside, a/../../x lands beside the folder. The letter case of a drive matters here: C:x is
    // inside the Windows folder, c:x is not.
    struct Case {
        std::string tail;
        bool posix, windows;
    } cases[] = {
        {"x.inf", true, true},       {"a/b/c.dll", true, true},
        {"sub\\d.sys", true, true},  {"a/", true, true},
        {"a//b", true, true},        {"a/../b", true, true},
        {"../HP/x", true, true},  // out and back in
        {"../x", false, false},      {"..\\x", false, false},
        {"a/../../x", false, false}, {"C:\\x", false, false},
        {"D:x", false, false},       {"C:x", false, true},  // the folder's own drive, relative: inside only there
        {"c:x", false, false},       {"\\\\srv\\s\\x", false, false},
        {"/x", false, false},        {"./", false, false},  // the folder itself
        {".", false, false},         {"", false, false},
        {"..", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        EXPECT_EQ(windows_inside(POSIX_FOLDER, c.tail), c.posix);
        EXPECT_EQ(windows_inside(WINDOWS_FOLDER, c.tail), c.windows);
    }
}

// Both parts are required: C:x.exe has a drive without a root, \x.exe a root without a drive. A
// bare share fails too, because nothing follows its drive part.
TEST(WindowsPath, FullPathNeedsADriveAndARoot) {
    struct Case {
        std::string path;
        bool full;
    } cases[] = {
        {"C:\\Program Files\\Kestrelink\\kestrelink.exe", true},
        {"c:/x.exe", true},
        {"\\\\srv\\share\\x.exe", true},
        {"\\\\?\\C:\\x.exe", true},
        {"C:x.exe", false},  // the current folder of drive C
        {"\\x.exe", false},  // the root of the current drive
        {"x.exe", false},
        {"..\\x.exe", false},
        {"\\\\srv\\share", false},
        {"C:", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(windows_full_path(c.path), c.full);
    }
}

// Names that Windows reads as something other than a file of that name.
TEST(WindowsPath, OrdinaryNames) {
    // A device name is recognised in any letter case, by the part before the first dot and without
    // its trailing blanks, so nul.tar.gz and NUL .inf are refused. COM and LPT need exactly one
    // digit after them, superscript ones included: COM1 is refused, COM10 and LPT pass. The row
    // with a zero byte gives its length, as the text would otherwise end at a.
    struct Case {
        std::string name;
        bool ordinary;
    } cases[] = {
        {"x.inf", true},
        {"Принтер «Кухня».inf", true},
        {".hidden", true},
        {"a b", true},
        {" lead", true},
        {"CONSOLE.inf", true},
        {"con_x", true},
        {"nul-", true},
        {"COM10", true},
        {"LPT", true},
        {"COMA", true},
        {"CON", false},
        {"con", false},
        {"Con.inf", false},
        {"nul.tar.gz", false},
        {"NUL .inf", false},
        {"aux", false},
        {"prn.txt", false},
        {"conin$", false},
        {"CONOUT$.log", false},
        {"COM1", false},
        {"com9.dll", false},
        {"COM0", false},
        {"lpt1", false},
        {"LPT9.sys", false},
        {"COM\xC2\xB9", false},  // COM¹
        {"lpt\xC2\xB3.inf", false},
        {"x.inf:Zone.Identifier", false},
        {"x:", false},
        {"C:x", false},
        {"x.inf.", false},
        {"x.inf ", false},
        {"x. ", false},
        {".", false},
        {"..", false},
        {"...", false},
        {" ", false},
        {"", false},
        {"a\tb", false},
        {"a\nb", false},
        {std::string("a\0b", 3), false},
        {"\x1F", false},
        {"x\x7Fy", false},
        {"a*b", false},
        {"a?b", false},
        {"a\"b", false},
        {"a<b", false},
        {"a>b", false},
        {"a|b", false},
        {"a/b", false},
        {"a\\b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(windows_ordinary_name(c.name), c.ordinary);
    }
}

}  // namespace
}  // namespace kestrelink::platform
