// Path texts in this system's own form: what the panel, the window and the tools are given.
#include "platform/path_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrelink::platform {
namespace {

TEST(PathText, WrittenWithTheSystemsSeparators) {
    struct Case {
        std::string folder, name, joined;
    };
    const Case cases[] = {
#ifdef _WIN32
        {"C:\\ProgramData", "Kestrelink", "C:\\ProgramData\\Kestrelink"},
        // A folder the environment wrote with "/", or with a separator at its end.
        {"C:\\ProgramData/Kestrelink", "config.json", "C:\\ProgramData\\Kestrelink\\config.json"},
        {"D:/Данные/", "драйверы", "D:\\Данные\\драйверы"},
        {"\\\\srv\\share", "Kestrelink", "\\\\srv\\share\\Kestrelink"},
        {"C:\\", "Kestrelink", "C:\\Kestrelink"},
#else
        {"/var/lib", "Kestrelink", "/var/lib/Kestrelink"},
        {"/srv/kl", "драйверы", "/srv/kl/драйверы"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder + " + " + c.name);
        EXPECT_EQ(join_path(c.folder, c.name), c.joined);
    }
#ifdef _WIN32
    EXPECT_EQ(path_text("Z:/tmp/kl/data"), "Z:\\tmp\\kl\\data");
    EXPECT_EQ(default_program_data(), "C:\\ProgramData");
#else
    // Linux paths stay as the environment wrote them.
    EXPECT_EQ(path_text("/tmp/kl/data/"), "/tmp/kl/data/");
    EXPECT_EQ(default_program_data(), "/var/lib");
#endif
}

}  // namespace
}  // namespace kestrelink::platform
