#include "client/job_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fakes/fake_elevation.h"
#include "platform/processes.h"
#include "support/error_text.h"
#include "support/links.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"
#include "support/stand_in_tools.h"
#include "support/temp_dir.h"
#include "util/errors.h"
#include "util/file_open.h"

namespace kestrelink {
namespace {

namespace fs = std::filesystem;
using test::FakeElevation;

const std::pair<std::string, std::vector<std::string>> SELF = {"C:\\Kestrelink\\kestrelink.exe", {}};

Json install_spec() {
    return Json{{"ip", "10.0.0.5"},       {"panel", 8100},        {"port", 9101},
                {"name", "Склад"},        {"host", "KASSA-1"},    {"title", "Склад (KASSA-1)"},
                {"driver_mode", "other"}, {"driver", "Zebra ZPL"}};
}

const Json INSTALLED = {{"ok", true}, {"title", "Склад (KASSA-1)"}, {"driver", "Zebra ZPL"}};

// A temporary folder, a client folder and PowerShell of the test's own; the elevated run is
// this process's own run_job_file, called with the arguments the parameter text carries.
class JobFilesTest : public ::testing::Test {
protected:
    JobFilesTest() {
        env.set("ProgramData", (tmp / "pd").string());
        test::set_temp_folder(env, utf8_of(temp));
        fs::create_directories(temp);
        tools.answer("powershell", {});
        elevation.answer = FakeElevation::runs([](const std::vector<std::string>& a) {
            return static_cast<uint32_t>(run_job_file(a.at(0), a.at(1), a.at(2)));
        });
    }

    std::set<std::string> left_in_temp() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(temp))
            names.insert(e.path().filename().string());
        return names;
    }

    // The scripts PowerShell ran, in order.
    std::vector<std::string> scripts() const {
        std::vector<std::string> out;
        for (const auto& c : tools.calls())
            out.push_back(c.script);
        return out;
    }

    test::TempDir tmp;
    fs::path temp = tmp / "temp";
    test::ScopedEnv env;
    test::StandInTools tools{env, tmp / "bin"};
    FakeElevation elevation;
    test::LogCapture log;
};

// How each end of the elevated run reaches the window; no file is left behind in any case.
TEST_F(JobFilesTest, EveryEndOfTheElevatedRunAndNoFileLeft) {
    auto writes = [](const std::string& result, uint32_t code) {
        return FakeElevation::runs([=](const std::vector<std::string>& a) {
            test::write_file(a.at(2), result);
            return code;
        });
    };
    struct Case {
        const char* what;
        FakeElevation::Answer answer;  // none: the real run_job_file
        Json want;
    } cases[] = {
        {"installed", nullptr, INSTALLED},
        {"declined", FakeElevation::declines(),
         Json{{"ok", false}, {"error", "нужны права администратора — установка отменена"}}},
        {"died before answering", FakeElevation::exits(0xFFFFFFFF),
         Json{{"ok", false}, {"error", "установка завершилась с кодом 4294967295"}}},
        {"still running at the time-out", FakeElevation::times_out(),
         Json{{"ok", false}, {"error", "установка завершилась с кодом 259"}}},
        {"its code lost", FakeElevation::loses_the_code(),
         Json{{"ok", false}, {"error", "установка завершилась с кодом 1"}}},
        {"answered, whatever its code", writes("{\"ok\": true, \"note\": \"код 7\"}", 7),
         Json{{"ok", true}, {"note", "код 7"}}},
        {"a result that is no object", writes("[1, 2]", 0), Json{1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.answer) elevation.answer = c.answer;
        EXPECT_EQ(elevated_job(SELF, "--add-printer", install_spec()), c.want);
        EXPECT_TRUE(left_in_temp().empty());
        // The window makes nothing under ProgramData: the elevated run makes its own folders.
        EXPECT_FALSE(fs::exists(tmp / "pd" / "Kestrelink"));
    }
}

// The elevated command line: the program, its leading arguments, the action and the two paths,
// each quoted; the result beside the job file, both in the temporary folder.
TEST_F(JobFilesTest, TheElevatedCommandLineNamesTheJobAndItsResult) {
    elevation.answer = FakeElevation::declines();
    elevated_job({"/usr/bin/python3", {"main.py"}}, "--remove-printer", Json{{"title", "X"}});
    ASSERT_EQ(elevation.calls().size(), 1u);
    EXPECT_EQ(elevation.calls()[0].exe, "/usr/bin/python3");
    const auto args = platform::windows_argv(elevation.calls()[0].parameters);
    ASSERT_EQ(args.size(), 4u);
    EXPECT_EQ(args[0], "main.py");
    EXPECT_EQ(args[1], "--remove-printer");
    EXPECT_EQ(path_from_utf8(args[2]).parent_path(), temp);
    const std::string name = utf8_of(path_from_utf8(args[2]).filename());
    EXPECT_TRUE(name.starts_with("kl-job-") && name.ends_with(".json")) << name;
    EXPECT_EQ(args[3], result_path(args[2]));
    EXPECT_EQ(elevation.calls()[0].parameters,
              "\"main.py\" \"--remove-printer\" \"" + args[2] + "\" \"" + args[3] + "\"");
}

TEST(ResultPath, TheJobsNameWithOutJsonInsteadOfJson) {
    struct Case {
        std::string job, result;
    } cases[] = {
        {"/tmp/kl-job-3f9a0c.json", "/tmp/kl-job-3f9a0c.out.json"},
        {"C:\\Users\\Пётр\\AppData\\Local\\Temp\\kl-job-x1.json",
         "C:\\Users\\Пётр\\AppData\\Local\\Temp\\kl-job-x1.out.json"},
        {"kl-job-.json", "kl-job-.out.json"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(result_path(c.job), c.result);
}

// A printer description with Cyrillic names is written as raw UTF-8 and reaches the installation
// unchanged.
TEST_F(JobFilesTest, ACyrillicSpecIsRawUtf8InTheJobFileAndArrivesUnchanged) {
    Json spec = install_spec();
    spec["title"] = "Бухгалтерия «Ёж»";
    std::string job_bytes;
    elevation.answer = FakeElevation::runs([&](const std::vector<std::string>& a) {
        job_bytes = test::read_file(a.at(1));
        return static_cast<uint32_t>(run_job_file(a.at(0), a.at(1), a.at(2)));
    });
    EXPECT_EQ(elevated_job(SELF, "--add-printer", spec),
              (Json{{"ok", true}, {"title", "Бухгалтерия «Ёж»"}, {"driver", "Zebra ZPL"}}));
    EXPECT_EQ(job_bytes, json_dump(spec));
    EXPECT_NE(job_bytes.find("\"title\": \"Бухгалтерия «Ёж»\""), std::string::npos) << job_bytes;
    EXPECT_NE(scripts().back().find("Add-Printer -Name 'Бухгалтерия «Ёж»'"), std::string::npos);
}

// A refusal inside the elevated run comes back as its message, logged as "<action>: <message>".
TEST_F(JobFilesTest, ARefusalAnswersItsMessageAndIsLogged) {
    tools.answer_when("powershell", "Add-Printer -Name",
                      {.err = "Принтер с именем «X» уже есть\r\nстрока:1 знак:1\r\n", .code = 1});
    const Json answer = elevated_job(SELF, "--add-printer", install_spec());
    EXPECT_EQ(answer, (Json{{"ok", false}, {"error", "Принтер с именем «X» уже есть"}}));
    EXPECT_TRUE(log.has(Level::Error, "--add-printer: Принтер с именем «X» уже есть"));
    EXPECT_TRUE(left_in_temp().empty());
}

// Every action but "--add-printer" removes.
TEST_F(JobFilesTest, AnyOtherActionRemoves) {
    for (const std::string action : {"--remove-printer", "--add", ""}) {
        SCOPED_TRACE(action);
        tools.forget_calls();
        EXPECT_EQ(elevated_job(SELF, action, Json{{"title", "Склад (KASSA-1)"}}), (Json{{"ok", true}}));
        ASSERT_EQ(scripts().size(), 1u);
        EXPECT_NE(scripts()[0].find("Remove-Printer -Name 'Склад (KASSA-1)'"), std::string::npos);
    }
}

TEST_F(JobFilesTest, AResultThatIsNoJsonFailsAfterBothFilesAreGone) {
    for (const std::string bytes : {"", "{\"ok\": tru", "\xEF\xBB\xBF{\"ok\": true}", "{\"ok\": \"\xff\"}"}) {
        elevation.answer = FakeElevation::runs([&](const std::vector<std::string>& a) {
            test::write_file(a.at(2), bytes);
            return 0u;
        });
        EXPECT_THROW(elevated_job(SELF, "--add-printer", install_spec()), ValidationError) << bytes;
        EXPECT_TRUE(left_in_temp().empty());
    }
}

// The window makes nothing under ProgramData, so a ProgramData that could hold no folder
// stops nothing before the elevated run, which makes its folders itself.
TEST_F(JobFilesTest, TheWindowLeavesProgramDataAlone) {
    test::write_file(tmp / "file", "x");
    env.set("ProgramData", (tmp / "file").string());
    elevation.answer = FakeElevation::declines();
    EXPECT_EQ(elevated_job(SELF, "--add-printer", install_spec()),
              (Json{{"ok", false}, {"error", "нужны права администратора — установка отменена"}}));
    EXPECT_EQ(elevation.calls().size(), 1u);
    EXPECT_TRUE(left_in_temp().empty());
    EXPECT_EQ(test::read_file(tmp / "file"), "x");
}

// The elevated side on its own: every failure of the job is its answer and code 1; only a
// result that cannot be written passes.
TEST_F(JobFilesTest, TheElevatedSideAnswersEveryFailureOfTheJob) {
    const fs::path job = temp / "kl-job-1.json", out = temp / "kl-job-1.out.json";
    struct Case {
        const char* what;
        std::string job;  // bytes of the job file; "<none>": no file
        std::string error;
    } cases[] = {
        {"no job file", "<none>", ""},  // the system's own number and text, then the path
        {"no JSON", "{", "JSON не читается: строка 1, столбец 2 — текст оборвался"},
        {"empty", "", "JSON не читается: строка 1, столбец 1 — текст оборвался"},
        {"cut short", "{\"ip\": \"10.0", "JSON не читается: строка 1, столбец 13 — текст оборвался"},
        {"garbage", "ip=10.0.0.5", "JSON не читается: строка 1, столбец 1 — неожиданный символ «i»"},
        {"not UTF-8", "{\"title\": \"\xff\"}", "JSON не читается: строка 1, столбец 12 — байты не в UTF-8"},
        {"a byte-order mark", "\xEF\xBB\xBF{\"title\": \"X\"}",
         "JSON не читается: в начале метка порядка байтов (BOM)"},
        {"a key missing", "{\"name\": \"X\"}", "'ip'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(job);
        if (c.job != "<none>") test::write_file(job, c.job);
        EXPECT_EQ(run_job_file("--add-printer", job.string(), out.string()), 1);
        const Json answer = json_parse(test::read_file(out));
        EXPECT_EQ(answer["ok"], false);
        if (c.job == "<none>") {
#ifdef _WIN32
            const std::string head = "[WinError 2] ";  // Windows' text is in the system's language
#else
            const std::string head = "[Errno 2] No such file or directory";
#endif
            const std::string error = answer["error"];
            EXPECT_TRUE(error.starts_with(head) && error.ends_with(": '" + job.string() + "'")) << error;
        } else {
            EXPECT_EQ(answer["error"], c.error);
        }
        EXPECT_TRUE(log.has(Level::Error, "--add-printer: " + answer["error"].get<std::string>()));
    }
    EXPECT_TRUE(tools.calls().empty());

    test::write_file(job, json_dump(Json{{"title", "X"}}));
    fs::remove(out);
    fs::create_directory(out);
    EXPECT_THROW(run_job_file("--remove-printer", job.string(), out.string()), OsError);
    EXPECT_TRUE(fs::is_empty(out));
}

// A command line is approved as the administrator sees it: a result path that is not the one the
// job file gives is refused before the job runs, and nothing is written anywhere.
TEST_F(JobFilesTest, TheResultGoesOnlyBesideTheJobUnderItsName) {
    const fs::path job = temp / "kl-job-1.json";
    const std::string beside = (temp / "kl-job-1.out.json").string();
    test::write_file(tmp / "victim.txt", "чужой файл");
    fs::create_directories(temp / "sub");
    struct Case {
        const char* what;
        std::string inp, out;
    } cases[] = {
        {"any file", job.string(), (tmp / "victim.txt").string()},
        {"the right name in another folder", job.string(), (tmp / "kl-job-1.out.json").string()},
        {"another job's name beside it", job.string(), (temp / "kl-job-2.out.json").string()},
        {"the same place written another way", job.string(), (temp / "sub" / ".." / "kl-job-1.out.json").string()},
        {"a job file of another name", (temp / "job.json").string(), (temp / "job.out.json").string()},
        {"a job name without its unique part", (temp / "kl-job-.json").string(), (temp / "kl-job-.out.json").string()},
        {"a job name of another kind", (temp / "kl-job-1.txt").string(), (temp / "kl-job-.out.json").string()},
        {"no result at all", job.string(), ""},
    };
    size_t refused = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& in : {c.inp, job.string()})
            test::write_file(in, json_dump(install_spec()));
        EXPECT_EQ(run_job_file("--add-printer", c.inp, c.out), 1);
        EXPECT_EQ(test::read_file(tmp / "victim.txt"), "чужой файл");
        EXPECT_FALSE(fs::exists(tmp / "kl-job-1.out.json"));
        for (const auto& e : fs::recursive_directory_iterator(temp))
            EXPECT_EQ(e.path().string().find(".out.json"), std::string::npos) << e.path();
        EXPECT_EQ(log.count(std::string("--add-printer: ") + RESULT_ELSEWHERE), ++refused);
        fs::remove(c.inp);
    }
    EXPECT_TRUE(tools.calls().empty());

    test::write_file(job, json_dump(Json{{"title", "X"}}));
    EXPECT_EQ(run_job_file("--remove-printer", job.string(), beside), 0);
    EXPECT_EQ(test::read_file(beside), "{\"ok\": true}");
}

// A link planted in the job's place is never read through: the elevated side answers the refusal.
TEST_F(JobFilesTest, ALinkInTheJobsPlaceIsAFailureOfTheJob) {
    const fs::path job = temp / "kl-job-1.json", out = temp / "kl-job-1.out.json";
    test::write_file(tmp / "elsewhere.json", json_dump(install_spec()));
    if (!test::plant_link(tmp / "elsewhere.json", job)) GTEST_SKIP() << test::NO_LINKS;
    EXPECT_EQ(run_job_file("--add-printer", job.string(), out.string()), 1);
    const std::string refusal = os_error(ELOOP, job.string()).what();
    EXPECT_EQ(json_parse(test::read_file(out)), (Json{{"ok", false}, {"error", refusal}}));
    EXPECT_TRUE(log.has(Level::Error, "--add-printer: " + refusal));
    EXPECT_TRUE(tools.calls().empty());
}

// A link planted at the result's name is replaced, never written through.
TEST_F(JobFilesTest, ALinkPlantedAtTheResultIsReplacedAndItsTargetKept) {
    const fs::path job = temp / "kl-job-2.json", out = temp / "kl-job-2.out.json";
    test::write_file(job, json_dump(Json{{"title", "X"}}));
    test::write_file(tmp / "victim.txt", "чужой файл");
    if (!test::plant_link(tmp / "victim.txt", out)) GTEST_SKIP() << test::NO_LINKS;
    EXPECT_EQ(run_job_file("--remove-printer", job.string(), out.string()), 0);
    EXPECT_EQ(test::read_file(tmp / "victim.txt"), "чужой файл");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out)));
    EXPECT_EQ(test::read_file(out), "{\"ok\": true}");
}

}  // namespace
}  // namespace kestrelink
