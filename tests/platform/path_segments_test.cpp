#include "platform/path_segments.h"

#include <gtest/gtest.h>

namespace kestrelink::platform {
namespace {

// A folder is compared and shown without the separators a path may end with, while a root that
// lost its own would name another folder ("C:" is the current folder of drive C).
TEST(PathText, TrailingSeparatorsGoAndARootKeepsItsOwn) {
    struct Case {
        const char* path;
        const char* trimmed;
    };
    const Case cases[] = {
        {"D:\\Фото", "D:\\Фото"},
        {"D:\\Фото\\", "D:\\Фото"},
        {"D:\\Фото\\/\\", "D:\\Фото"},
        {"C:\\", "C:\\"},
        {"C:\\\\", "C:\\"},
        {"C:", "C:"},
        {"/", "/"},
        {"\\\\", "\\\\"},
        {"/home/user/", "/home/user"},
        {"\\\\pc\\share\\", "\\\\pc\\share"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(without_trailing_separators(c.path), c.trimmed) << c.path;
}

// The folder above a path is the one the program opens to make the last name its own, and the one
// whose owner is asked next on the way to a program: a root is reached with its separator, the
// separators a path ends with belong to no name, and both systems' separators cut.
TEST(PathText, TheFolderAboveAPathAndItsLastName) {
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
    };
    const Case cases[] = {
        {"C:\\ProgramData\\Kestrelink", "C:\\ProgramData", "Kestrelink"},
        {"C:\\ProgramData\\Kestrelink\\", "C:\\ProgramData", "Kestrelink"},
        {"C:\\ProgramData\\\\Kestrelink", "C:\\ProgramData", "Kestrelink"},
        {"C:\\Kestrelink", "C:\\", "Kestrelink"},
        {"C:/ProgramData/Данные", "C:/ProgramData", "Данные"},
        {"\\\\srv\\share\\kl", "\\\\srv\\share\\", "kl"},
        {"\\\\srv\\share\\kl\\kestrelink.exe", "\\\\srv\\share\\kl", "kestrelink.exe"},
        {"/var/lib/Kestrelink", "/var/lib", "Kestrelink"},
        {"/var/lib/Kestrelink//", "/var/lib", "Kestrelink"},
        {"/Kestrelink", "/", "Kestrelink"},
        {"Kestrelink", "", "Kestrelink"},
        {"data/Kestrelink", "data", "Kestrelink"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const FolderAndName got = folder_and_name(c.path);
        EXPECT_EQ(got.folder, c.folder);
        EXPECT_EQ(got.name, c.name);
    }
}

}  // namespace
}  // namespace kestrelink::platform
