// The path seam over real folders and links of the system it runs on, and the Windows computer
// of its fake.
#include "platform/paths.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>

#include "fakes/fake_paths.h"
#include "platform/windows_path.h"
#include "support/temp_dir.h"
#include "util/file_open.h"

namespace kestrelink::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The current folder of the process for the life of the object.
struct InFolder {
    // The old folder is saved in the initialiser, before the body changes it. Declare the object
    // after the TempDir it enters: destruction runs in reverse, so the process has left the folder
    // by the time it is removed.
    explicit InFolder(const fs::path& p) : before(fs::current_path()) { fs::current_path(p); }
    ~InFolder() { fs::current_path(before); }
    fs::path before;
};

#ifdef _WIN32
// A link to a folder as the system makes it; false where the system makes none (Wine 8 answers
// success and leaves nothing behind).
bool made_folder_link(const fs::path& link, const fs::path& target) {
    // The attributes asked for are those of the link itself, not of its target, so the second
    // condition tells whether an entry really exists.
    return CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) &&
           GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(WindowsPaths, AbsoluteAgainstTheCurrentFolderAndNormalised) {
    TempDir tmp;
    fs::create_directories(tmp / "a" / "b");
    const std::string here = windows_normpath(tmp.str());
    // The first two characters, such as "C:", are what a path with a leading separator but no
    // drive is expected to take from the current folder.
    const std::string drive = here.substr(0, 2);
    InFolder in(tmp / "a");
    struct Case {
        std::string typed, absolute;
    } cases[] = {
        {"b", here + "\\a\\b"},
        {"./b/", here + "\\a\\b"},
        {"..\\a//b\\.", here + "\\a\\b"},
        {"..", here},
        {"", here + "\\a"},
        {"Фото\\..\\Отчёты", here + "\\a\\Отчёты"},
        {"\\", drive + "\\"},
        {"/../..", drive + "\\"},
        {"\\x//y\\", drive + "\\x\\y"},
        {"c:/Windows/../x/", "c:\\x"},
        {"//srv/share/a/../b", "\\\\srv\\share\\b"},
        {"\\\\srv\\share\\", "\\\\srv\\share\\"},
    };
    // From here\a, "..\a//b\." climbs to here, enters a and b and drops the dot. The names need
    // not exist, as Фото and Отчёты do not. A trailing separator goes, except where it belongs to
    // a root, be it a drive or a share.
    for (const Case& c : cases)
        EXPECT_EQ(paths().absolute(c.typed), c.absolute) << c.typed;
}

TEST(WindowsPaths, FoldersAndTheNetwork) {
    TempDir tmp;
    fs::create_directories(tmp / "Фото" / "2024");
    // A real file is needed so that is_dir is seen to refuse an existing entry that is no folder,
    // apart from the missing name tested below.
    open_file(utf8_of(tmp / "file"), OpenMode::write);
    const std::string base = utf8_of(tmp.path());
    Paths& p = paths();
    const std::string real = p.final_path(base + "\\Фото");
    // The temporary folder's path may be spelled in another case than on the disk, so both sides
    // are folded before they are compared.
    EXPECT_EQ(p.comparable(real), p.comparable(windows_normpath(base) + "\\Фото"));

    EXPECT_TRUE(p.is_dir(base + "\\Фото"));
    EXPECT_TRUE(p.is_dir(base + "/ФОТО/2024/"));
    EXPECT_FALSE(p.is_dir(base + "\\file"));
    EXPECT_FALSE(p.is_dir(base + "\\нет"));
    EXPECT_FALSE(p.is_dir(""));

    // The name as it is on the disk, whatever case it was typed in.
    EXPECT_EQ(p.final_path(base + "\\ФОТО\\2024\\"), real + "\\2024");
    // Resolved as far as it exists; the rest stays as written.
    EXPECT_EQ(p.final_path(base + "\\фото\\Новая\\.\\X"), real + "\\Новая\\X");
    EXPECT_EQ(p.final_path("Q:\\нет\\x"), "Q:\\нет\\x");

    for (const char* network : {"\\\\srv\\share", "//srv/share/x", "\\\\?\\UNC\\srv\\share\\x"})
        EXPECT_TRUE(p.is_network(network)) << network;
    for (const char* local : {"C:\\srv", "\\\\?\\C:\\x", "\\\\.\\pipe\\x", "\\srv\\share"})
        EXPECT_FALSE(p.is_network(local)) << local;
    EXPECT_FALSE(p.is_network(base));
    EXPECT_EQ(p.comparable("D:/Отчёты/2024"), "d:\\отчёты\\2024");
}

TEST(WindowsPaths, LinksLeadToTheirFolders) {
    TempDir tmp;
    fs::create_directories(tmp / "Фото" / "2024");
    fs::create_directories(tmp / "Ушедшая");
    if (!made_folder_link(tmp / "link", tmp / "Фото") || !made_folder_link(tmp / "dangling", tmp / "Ушедшая"))
        GTEST_SKIP() << "this system makes no links";
    // The target existed while the link was made and goes only now, which leaves the link
    // dangling.
    fs::remove(tmp / "Ушедшая");
    const std::string base = utf8_of(tmp.path());
    Paths& p = paths();
    const std::string real = p.final_path(base + "\\Фото");
    EXPECT_TRUE(p.is_dir(base + "\\link"));
    EXPECT_FALSE(p.is_dir(base + "\\dangling")) << "a link is judged by where it leads";
    EXPECT_EQ(p.final_path(base + "\\link"), real);
    EXPECT_EQ(p.final_path(base + "/link/2024/"), real + "\\2024");
    // The link is replaced by its target first, then the part that does not exist is appended as
    // typed.
    EXPECT_EQ(p.final_path(base + "\\link\\Новая\\X"), real + "\\Новая\\X");
}

// Windows gives a long name a short one beside it ("DOKUME~1"); both are the same folder.
TEST(WindowsPaths, ShortNamesLeadToTheLongOnes) {
    TempDir tmp;
    fs::create_directories(tmp / "Длинное имя папки");
    const fs::path long_path = tmp / "Длинное имя папки";
    wchar_t buf[MAX_PATH] = {};
    const DWORD n = GetShortPathNameW(long_path.c_str(), buf, MAX_PATH);
    ASSERT_GT(n, 0u);
    const std::string short_name = utf8_of(fs::path(std::wstring(buf, n)));
    // On a volume that keeps no short names the call succeeds and hands back the long path, so
    // there is nothing to test.
    if (short_name == utf8_of(long_path)) GTEST_SKIP() << "no short names on this volume";
    EXPECT_TRUE(paths().is_dir(short_name));
    // Both sides are resolved because the path of the temporary folder may itself hold short names
    // or links.
    EXPECT_EQ(paths().final_path(short_name), paths().final_path(utf8_of(long_path)));
}
#else
TEST(LinuxPaths, AbsoluteAgainstTheCurrentFolderAndNormalised) {
    TempDir tmp;
    fs::create_directories(tmp / "a" / "b");
    // The system reports the current folder with links resolved, so the expected paths must start
    // from the canonical form too.
    const std::string here = fs::canonical(tmp.path()).string();
    InFolder in(here + "/a");
    struct Case {
        std::string typed, absolute;
    } cases[] = {
        {"b", here + "/a/b"},
        {"./b/", here + "/a/b"},
        {"../a//b/.", here + "/a/b"},
        {"..", here},
        {"/", "/"},
        {"/../..", "/"},
        {"///srv//x/", "/srv/x"},
        {"//srv/share/", "//srv/share"},  // two slashes are the system's own: kept
        {"\\\\srv\\share", here + "/a/\\\\srv\\share"},
    };
    // Exactly two leading slashes stay, three shrink to one. A backslash is an ordinary character
    // in a Linux name, so "\\srv\share" counts as relative and lands under the current folder.
    for (const Case& c : cases)
        EXPECT_EQ(paths().absolute(c.typed), c.absolute) << c.typed;
}

TEST(LinuxPaths, FoldersLinksAndTheNetwork) {
    TempDir tmp;
    fs::create_directories(tmp / "Фото" / "2024");
    fs::create_directory_symlink(tmp / "Фото", tmp / "link");
    test::write_file(tmp / "file", "x");
    const std::string real = fs::canonical(tmp / "Фото").string();
    Paths& p = paths();
    EXPECT_TRUE(p.is_dir((tmp / "Фото").string()));
    EXPECT_TRUE(p.is_dir((tmp / "link").string()));
    EXPECT_FALSE(p.is_dir((tmp / "file").string()));
    EXPECT_FALSE(p.is_dir((tmp / "нет").string()));
    EXPECT_FALSE(p.is_dir(""));

    EXPECT_EQ(p.final_path((tmp / "link").string()), real);
    EXPECT_EQ(p.final_path((tmp / "link" / "2024").string()), real + "/2024");
    // Resolved as far as it exists; the rest stays as written.
    EXPECT_EQ(p.final_path((tmp / "link" / "Новая" / "x").string()), real + "/Новая/x");

    EXPECT_TRUE(p.is_network("//srv/share"));
    // Here the backslash form does count as a network path, unlike in absolute(), which takes it
    // for a plain name.
    EXPECT_TRUE(p.is_network("\\\\srv\\share"));
    EXPECT_FALSE(p.is_network("/srv/share"));
    // Case matters on Linux, so the text comes back unchanged, even with its last slash.
    EXPECT_EQ(p.comparable("/Tmp/Фото/"), "/Tmp/Фото/");
}
#endif

TEST(FakePaths, AWindowsComputer) {
    test::FakePaths fake;
    fake.folder("D:\\Отчёты\\2024");
    fake.aliases["D:\\OTCHET~1"] = "D:\\Отчёты";
    fake.aliases["C:\\Docs"] = "D:\\OTCHET~1";  // a junction to a short name
    Paths& p = paths();
    // Constructing the fake is enough to put it behind paths(), so it has to exist before the
    // reference is taken.
    EXPECT_EQ(&p, &fake);
    // The result implies a current folder one level below C:\Windows: ".." leads to C:\Windows,
    // then Temp and x follow.
    EXPECT_EQ(p.absolute("..\\Temp/./x\\"), "C:\\Windows\\Temp\\x");
    EXPECT_EQ(p.absolute("\\x"), "C:\\x");
    EXPECT_EQ(p.absolute("D:/Отчёты"), "D:\\Отчёты");
    for (const char* dir : {"D:\\", "d:\\отчёты", "D:/Отчёты/2024/", "D:\\OTCHET~1\\2024", "C:\\Docs"})
        EXPECT_TRUE(p.is_dir(dir)) << dir;
    for (const char* no : {"D:\\Отчёты\\2025", "C:\\", "E:\\"})
        EXPECT_FALSE(p.is_dir(no)) << no;
    // Aliases are followed in turn and without regard to case: c:\docs\2024 becomes
    // D:\OTCHET~1\2024, then D:\Отчёты\2024.
    EXPECT_EQ(p.final_path("c:\\docs\\2024"), "D:\\Отчёты\\2024");
    EXPECT_EQ(p.final_path("D:\\otchet~1\\нет"), "D:\\Отчёты\\нет");
    EXPECT_TRUE(p.is_network("//srv/share"));
    EXPECT_FALSE(p.is_network("C:\\srv"));
    EXPECT_EQ(p.comparable("D:/Отчёты/2024"), "d:\\отчёты\\2024");
}

}  // namespace
}  // namespace kestrelink::platform
