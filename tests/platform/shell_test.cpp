// The desktop's opener: on Linux xdg-open from PATH, started without waiting, none there an
// error; on Windows the shell's "open" of a file or folder that is there.
#include "platform/shell.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <cerrno>
#include <string>

#include "support/scoped_env.h"
#include "support/stand_in_tools.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "util/errors.h"
#include "util/file_open.h"

namespace kestrelink::platform {
namespace {

#ifdef _WIN32

// A file type, for as long as the object lives, whose "open" runs `program` with the file's
// name as its one argument. It goes into HKEY_CLASSES_ROOT itself, which Wine reads alone (it
// does not merge a user's own classes into it), or, where that is refused to a program without
// rights, into the user's own classes, which Windows merges.
class RegisteredType {
public:
    RegisteredType(const std::wstring& extension, const std::wstring& program)
        : extension_(extension), kind_(L"Kestrelink.Test" + extension) {
        HKEY h = nullptr;
        if (RegCreateKeyExW(HKEY_CLASSES_ROOT, extension_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h,
                            nullptr) == ERROR_SUCCESS) {
            RegCloseKey(h);
        } else {
            root_ = HKEY_CURRENT_USER;
            extension_ = L"Software\\Classes\\" + extension_;
            kind_ = L"Software\\Classes\\" + kind_;
        }
        set(extension_, L"Kestrelink.Test" + extension);
        set(kind_ + L"\\shell\\open\\command", L"\"" + program + L"\" \"%1\"");
    }
    ~RegisteredType() {
        RegDeleteTreeW(root_, extension_.c_str());
        RegDeleteTreeW(root_, kind_.c_str());
        RegDeleteKeyW(root_, extension_.c_str());
        RegDeleteKeyW(root_, kind_.c_str());
    }
    RegisteredType(const RegisteredType&) = delete;
    RegisteredType& operator=(const RegisteredType&) = delete;

private:
    void set(const std::wstring& key, const std::wstring& value) {
        HKEY h = nullptr;
        ASSERT_EQ(RegCreateKeyExW(root_, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExW(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
        RegCloseKey(h);
    }

    HKEY root_ = HKEY_CLASSES_ROOT;
    std::wstring extension_, kind_;
};

// A file of a type this user registered is opened with its program, its name intact.
TEST(Shell, OpensAFileWithTheProgramOfItsType) {
    test::TempDir tmp;
    test::ScopedEnv env;
    test::StandInTools tools(env, tmp / "bin");
    tools.answer("kl-viewer", {});
    const std::wstring extension = L".kl" + std::to_wstring(GetCurrentProcessId());
    const RegisteredType type(extension, tools.tool_file("kl-viewer").wstring());
    const std::string file = utf8_of(tmp / "Отчёт за май") + utf8_of(extension);
    test::write_file(file, "report");
    native_shell().open(file);
    ASSERT_TRUE(test::wait_until([&] { return tools.calls().size() == 1; }));
    EXPECT_EQ(tools.calls()[0].args, std::vector<std::string>{file});
}

// Only a file or folder that is there, by its full name: anything else the shell would open
// too (a web address, a name in the current folder, a name of the shell's own) fails as a
// missing file, and nothing is started.
TEST(Shell, AnythingButAFileOrFolderThatIsThereIsMissing) {
    test::TempDir tmp;
    test::write_file(tmp / "x.txt", "x");
    for (const std::string& path :
         {utf8_of(tmp / "нет такого.txt"), std::string("x.txt"), std::string("http://127.0.0.1:9/"),
          std::string("shell:startup"), std::string("C:notepad.exe"), std::string("")}) {
        SCOPED_TRACE(path);
        try {
            native_shell().open(path);
            ADD_FAILURE() << "no error";
        } catch (const OsError& e) {
            EXPECT_EQ(e.code, ENOENT);
        }
    }
}

// A file that no program is registered for is an error for the caller to tell, with no message
// box of the shell's own that would wait for someone to close it.
TEST(Shell, AFileOfNoKnownTypeIsAnOsError) {
    test::TempDir tmp;
    const std::string file = utf8_of(tmp / ("x.kl-none-" + std::to_string(GetCurrentProcessId())));
    test::write_file(file, "x");
    EXPECT_THROW(native_shell().open(file), OsError);
}

#else

TEST(Shell, OpensThePathWithXdgOpenFromPath) {
    test::TempDir tmp;
    test::ScopedEnv env;
    // The opener notes its arguments once it has been started apart from us.
    test::write_stand_in(tmp / "bin", "xdg-open",
                         "#!/bin/sh\nprintf '%s|' \"$@\" > '" + (tmp / "args").string() + ".part'\n" + "mv '" +
                             (tmp / "args").string() + ".part' '" + (tmp / "args").string() + "'\n");
    test::put_first_on_path(env, tmp / "bin");
    const std::string path = (tmp / "папка с пробелом").string();
    native_shell().open(path);
    ASSERT_TRUE(test::wait_until([&] { return std::filesystem::exists(tmp / "args"); }));
    EXPECT_EQ(test::read_file(tmp / "args"), path + "|");
}

TEST(Shell, NoOpenerOnPathIsAnOsError) {
    test::TempDir tmp;
    test::ScopedEnv env;
    env.set("PATH", (tmp / "empty").string());
    try {
        native_shell().open(tmp.str());
        FAIL() << "no error";
    } catch (const OsError& e) {
        EXPECT_EQ(e.code, ENOENT);
    }
}

#endif

}  // namespace
}  // namespace kestrelink::platform
