// The path seam on Linux, over real folders and links, and the Windows computer of its fake.
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fakes/fake_paths.h"
#include "support/temp_dir.h"

namespace kestrelink::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The current folder of the process for the life of the object.
struct InFolder {
    explicit InFolder(const fs::path& p) : before(fs::current_path()) { fs::current_path(p); }
    ~InFolder() { fs::current_path(before); }
    fs::path before;
};

TEST(LinuxPaths, AbsoluteAgainstTheCurrentFolderAndNormalised) {
    TempDir tmp;
    fs::create_directories(tmp / "a" / "b");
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
    EXPECT_TRUE(p.is_network("\\\\srv\\share"));
    EXPECT_FALSE(p.is_network("/srv/share"));
    EXPECT_EQ(p.comparable("/Tmp/Фото/"), "/Tmp/Фото/");
}

TEST(FakePaths, AWindowsComputer) {
    test::FakePaths fake;
    fake.folder("D:\\Отчёты\\2024");
    fake.aliases["D:\\OTCHET~1"] = "D:\\Отчёты";
    fake.aliases["C:\\Docs"] = "D:\\OTCHET~1";  // a junction to a short name
    Paths& p = paths();
    EXPECT_EQ(&p, &fake);
    EXPECT_EQ(p.absolute("..\\Temp/./x\\"), "C:\\Windows\\Temp\\x");
    EXPECT_EQ(p.absolute("\\x"), "C:\\x");
    EXPECT_EQ(p.absolute("D:/Отчёты"), "D:\\Отчёты");
    for (const char* dir : {"D:\\", "d:\\отчёты", "D:/Отчёты/2024/", "D:\\OTCHET~1\\2024", "C:\\Docs"})
        EXPECT_TRUE(p.is_dir(dir)) << dir;
    for (const char* no : {"D:\\Отчёты\\2025", "C:\\", "E:\\"})
        EXPECT_FALSE(p.is_dir(no)) << no;
    EXPECT_EQ(p.final_path("c:\\docs\\2024"), "D:\\Отчёты\\2024");
    EXPECT_EQ(p.final_path("D:\\otchet~1\\нет"), "D:\\Отчёты\\нет");
    EXPECT_TRUE(p.is_network("//srv/share"));
    EXPECT_FALSE(p.is_network("C:\\srv"));
    EXPECT_EQ(p.comparable("D:/Отчёты/2024"), "d:\\отчёты\\2024");
}

}  // namespace
}  // namespace kestrelink::platform
