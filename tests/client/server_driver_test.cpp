#include "client/server_driver.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <future>
#include <iostream>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/folder_handle.h"
#include "platform/http_client.h"
#include "platform/processes.h"
#include "support/error_text.h"
#include "support/free_port.h"
#include "support/http_test_server.h"
#include "support/links.h"
#include "support/log_capture.h"
#include "support/moved_aside.h"
#include "support/scoped_env.h"
#include "support/stand_in_tools.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "util/errors.h"
#include "util/file_open.h"
#include "util/text.h"
#include "util/zip.h"

namespace kestrelink {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::HttpTestServer;
using test::read_file;
using test::StandInTools;
using test::write_file;
using Entries = std::vector<std::pair<std::string, std::string>>;
using Headers = std::vector<std::pair<std::string, std::string>>;

const std::string PREFIX = "[Console]::OutputEncoding=[Text.Encoding]::UTF8; $ErrorActionPreference='Stop'; ";
const std::string BAD_PATH = "в пакете драйвера недопустимый путь";
const std::string NO_INF = "в пакете драйвера нет .inf";
const std::string TOO_BIG = "пакет драйвера слишком большой";

// "Добавление пакета драйвера:  x.inf", "Пакет драйвера добавлен.", "Опубликованное имя:
// oem12.inf" as a Russian Windows prints them: CP1251, CR LF, a blank line at the end.
const std::string PNPUTIL_OUT =
    "\xC4\xEE\xE1\xE0\xE2\xEB\xE5\xED\xE8\xE5 \xEF\xE0\xEA\xE5\xF2\xE0 \xE4\xF0\xE0\xE9\xE2\xE5\xF0\xE0:  x.inf\r\n"
    "\xCF\xE0\xEA\xE5\xF2 \xE4\xF0\xE0\xE9\xE2\xE5\xF0\xE0 \xE4\xEE\xE1\xE0\xE2\xEB\xE5\xED.\r\n"
    "\xCE\xEF\xF3\xE1\xEB\xE8\xEA\xEE\xE2\xE0\xED\xED\xEE\xE5 \xE8\xEC\xFF: oem12.inf\r\n\r\n";
const std::string PNPUTIL_LOGGED =
    "Добавление пакета драйвера:  x.inf | Пакет драйвера добавлен. | Опубликованное имя: oem12.inf";

// Names with Cyrillic letters reach paths through their UTF-8 text on every system, and paths
// are shown with "/" between their parts.
fs::path u8(const std::string& text) {
    return path_from_utf8(text);
}
std::string text_of(const fs::path& p) {
    const std::u8string text = p.generic_u8string();
    return std::string(text.begin(), text.end());
}

// Every file and folder below `root`, as paths relative to it, with the bytes of each file.
std::set<std::pair<std::string, std::string>> tree(const fs::path& root) {
    std::set<std::pair<std::string, std::string>> out;
    if (!fs::exists(root)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = text_of(fs::relative(e.path(), root));
        out.emplace(rel, e.is_symlink()        ? "-> " + text_of(fs::read_symlink(e.path()))
                         : e.is_regular_file() ? read_file(e.path())
                                               : "/");
    }
    return out;
}

// What the package folder held when pnputil was given one of its .inf files: the folder is
// gone once the installation has ended.
struct Seen {
    fs::path folder;
    std::string inf;
    std::set<std::pair<std::string, std::string>> files;
    std::vector<std::string> listed;  // the folder's own names, in the order the file system lists them
    fs::perms perms;
};

// A computer's panel that shares driver packages (a loopback server), the stand-in Windows
// tools, and ProgramData in a folder of the test's own.
class ServerDriverTest : public ::testing::Test {
protected:
    ServerDriverTest() {
        env.set("ProgramData", utf8_of(tmp / "pd"));
        tools.answer("powershell", {});
        pnputil({.out = PNPUTIL_OUT});
    }

    fs::path client() const { return tmp.path() / "pd" / "Kestrelink" / u8("клиент"); }
    fs::path drivers() const { return client() / u8("драйверы"); }

    // pnputil answers `a`, each call held until install() has looked at the package folder.
    void pnputil(StandInTools::Answer a) {
        a.hold = true;
        tools.answer("pnputil", a);
    }

    // _install_server_driver, with what the package folder held at every pnputil call in `seen`.
    std::string install(const Json& s, const PackageLimits& limits = {}) {
        seen.clear();
        auto done = std::async(std::launch::async, [&] { return _install_server_driver(s, limits); });
        // Should a look fail, every later call is let go as well: the installation must end
        // before its future does.
        struct LetGo {
            StandInTools& tools;
            std::future<std::string>& done;
            ~LetGo() {
                while (done.valid() && done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
                    tools.release();
            }
        } let_go{tools, done};
        while (done.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
            if (!tools.wait_held(1, std::chrono::milliseconds(20))) continue;
            const fs::path inf = u8(tools.calls().back().args.at(1));
            Seen now{inf.parent_path(),
                     utf8_of(inf.filename()),
                     tree(inf.parent_path()),
                     {},
                     fs::status(inf.parent_path()).permissions()};
            for (const auto& e : fs::directory_iterator(inf.parent_path()))
                now.listed.push_back(utf8_of(e.path().filename()));
            seen.push_back(now);
            tools.release();
        }
        return done.get();
    }

    // What the folders below ProgramData hold once an installation is over: the package
    // folders it made are gone, whatever happened.
    std::set<std::pair<std::string, std::string>> left() const { return tree(tmp / "pd"); }

    // The bytes of a ZIP that the test makes; a name ending in "/" is a folder entry.
    std::string zip_of(const Entries& entries) {
        std::vector<ZipInput> inputs;
        for (size_t i = 0; i < entries.size(); ++i) {
            const auto& [name, bytes] = entries[i];
            if (name.ends_with('/')) {
                inputs.push_back({name, ""});
                continue;
            }
            const fs::path source = tmp / "zip-src" / std::to_string(i);
            write_file(source, bytes);
            inputs.push_back({name, utf8_of(source)});
        }
        const fs::path zip = tmp / "package.zip";
        write_zip(utf8_of(zip), inputs);
        return read_file(zip);
    }

    // The package of `target` (the request's path and query as the server sees it).
    void serve(const std::string& target, const std::string& zip, const Headers& headers = {{"X-Inf", "x.inf"}}) {
        HttpTestServer::Reply r{200, zip};
        r.headers = headers;
        server.set(target, r);
    }

    Json spec(const std::string& driver) const {
        return Json{{"ip", "127.0.0.1"}, {"panel", server.port()}, {"driver", driver}};
    }

    // The .inf names pnputil was given, in order, each in a package folder made for the
    // download: below the drivers folder, named by `prefix`, a hyphen and a random part.
    std::vector<std::string> pnputil_infs(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& c : tools.calls()) {
            if (c.tool != "pnputil") continue;
            EXPECT_EQ(c.args.size(), 3u);
            EXPECT_EQ(c.args[0], "/add-driver");
            EXPECT_EQ(c.args[2], "/install");
            const fs::path inf = u8(c.args[1]);
            EXPECT_EQ(inf.parent_path().parent_path(), drivers()) << c.args[1];
            const std::string folder = utf8_of(inf.parent_path().filename());
            EXPECT_TRUE(folder.starts_with(prefix + "-")) << folder;
            EXPECT_EQ(folder.size(), prefix.size() + 13) << folder;
            out.push_back(utf8_of(inf.filename()));
        }
        return out;
    }

    std::vector<std::string> scripts() const {
        std::vector<std::string> out;
        for (const auto& c : tools.calls())
            if (c.tool == "powershell") out.push_back(c.script);
        return out;
    }

    // The error text of an installation that must fail with `E`.
    template <typename E>
    std::string failure(const Json& s, const PackageLimits& limits = {}) {
        return test::error_text<E>([&] { install(s, limits); });
    }

    test::TempDir tmp;
    test::ScopedEnv env;
    StandInTools tools{env, tmp / "bin"};
    HttpTestServer server;
    test::LogCapture log;
    std::vector<Seen> seen;
};

// The name travels percent-encoded as UTF-8; the download's folder is named by its safe name,
// cut to 60 characters, and a random part, only this process may write in it, and it is gone
// once the installation is over.
TEST_F(ServerDriverTest, DriverNameGivesTheAddressAndTheFolder) {
    const std::string hundred = "Принтер " + std::string(92, 'x');
    struct Case {
        std::string driver, target, folder;
    } cases[] = {
        {"HP Universal Printing PCL 6", "/api/driver?name=HP%20Universal%20Printing%20PCL%206",
         "HP_Universal_Printing_PCL_6"},
        {"Кассовый  принтер (v2)",
         "/api/driver?name=%D0%9A%D0%B0%D1%81%D1%81%D0%BE%D0%B2%D1%8B%D0%B9%20%20"
         "%D0%BF%D1%80%D0%B8%D0%BD%D1%82%D0%B5%D1%80%20%28v2%29",
         "Кассовый_принтер_v2_"},
        {"a/b~c.d-e_f+g&h", "/api/driver?name=a/b~c.d-e_f%2Bg%26h", "a_b_c.d-e_f_g_h"},
        {hundred, "/api/driver?name=%D0%9F%D1%80%D0%B8%D0%BD%D1%82%D0%B5%D1%80%20" + std::string(92, 'x'),
         "Принтер_" + std::string(52, 'x')},
        {"..", "/api/driver?name=..", ".."},  // "..-" and the random part name a folder of its own
        {"", "/api/driver?name=", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driver);
        tools.forget_calls();
        serve(c.target, zip_of({{"x.inf", "[Version] " + c.driver}}));
        EXPECT_EQ(install(spec(c.driver)), c.driver);
        EXPECT_EQ(server.requests().back().target, c.target);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].files, (std::set<std::pair<std::string, std::string>>{{"x.inf", "[Version] " + c.driver}}));
#if !defined(_WIN32)
        // On Windows the folder is the administrators' alone (FolderHandle's tests look at that).
        EXPECT_EQ(seen[0].perms, fs::perms::owner_all);
#endif
        EXPECT_EQ(pnputil_infs(c.folder), std::vector<std::string>{"x.inf"});
        EXPECT_TRUE(fs::is_empty(drivers()));
        EXPECT_EQ(scripts(), std::vector<std::string>{PREFIX + "Add-PrinterDriver -Name '" + c.driver + "'"});
        EXPECT_TRUE(log.has(Level::Info, "Скачиваю драйвер «" + c.driver + "» с 127.0.0.1"));
        EXPECT_TRUE(log.has(Level::Info, "pnputil x.inf → 0: " + PNPUTIL_LOGGED));
    }
}

// Records each request and answers it with one package, so an address on any port can be
// checked without a connection.
class RecordingClient : public HttpClient {
public:
    explicit RecordingClient(std::string zip) : zip_(std::move(zip)) { platform::set_http_client(this); }
    ~RecordingClient() override { platform::set_http_client(nullptr); }
    HttpReply get(const HttpRequest&) override { throw RuntimeError("не тот вызов"); }
    HttpReply get_to_file(const HttpRequest&, const std::string&) override { throw RuntimeError("не тот вызов"); }
    HttpReply post(const HttpRequest&, std::string_view) override { throw RuntimeError("не тот вызов"); }
    HttpReply get_to(const HttpRequest& r, const BodySink& sink) override {
        requests.push_back(r);
        sink(zip_);
        HttpReply reply;
        reply.status = 200;
        reply.headers = {{"X-Inf", "x.inf"}};
        return reply;
    }
    std::vector<HttpRequest> requests;

private:
    std::string zip_;
};

TEST_F(ServerDriverTest, PanelPortAndRequestLimits) {
    RecordingClient client(zip_of({{"x.inf", "[Version]"}}));
    struct Case {
        std::optional<Json> panel;
        std::string url;  // "": ValidationError
    } cases[] = {
        {std::nullopt, "http://10.0.0.5:8100/api/driver?name=HP"},
        {nullptr, "http://10.0.0.5:8100/api/driver?name=HP"},
        {0, "http://10.0.0.5:8100/api/driver?name=HP"},
        {"", "http://10.0.0.5:8100/api/driver?name=HP"},
        {"8200", "http://10.0.0.5:8200/api/driver?name=HP"},
        {" 8300 ", "http://10.0.0.5:8300/api/driver?name=HP"},
        {8400, "http://10.0.0.5:8400/api/driver?name=HP"},
        {"82x", ""},
        {Json::array({1}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.panel ? c.panel->dump() : "missing");
        Json s{{"ip", "10.0.0.5"}, {"driver", "HP"}};
        if (c.panel) s["panel"] = *c.panel;
        client.requests.clear();
        if (c.url.empty()) {
            EXPECT_THROW(install(s), ValidationError);
            EXPECT_TRUE(client.requests.empty());
            continue;
        }
        EXPECT_EQ(install(s), "HP");
        ASSERT_EQ(client.requests.size(), 1u);
        const HttpRequest& r = client.requests[0];
        EXPECT_EQ(r.url, c.url);
        EXPECT_TRUE(r.headers.empty());
        EXPECT_EQ(r.timeout, 600s);
        EXPECT_EQ(r.deadline, 2h);
        EXPECT_EQ(r.max_size, size_t{2} << 30);
        EXPECT_FALSE(r.follow_redirects);
    }
}

TEST_F(ServerDriverTest, RequiredKeysAreLookedUpInOrder) {
    struct Case {
        Json spec;
        std::string error;
    } cases[] = {
        {Json::object(), "'ip'"},
        {{{"driver", "HP"}}, "'ip'"},
        {{{"ip", "127.0.0.1"}}, "'driver'"},
        {{{"ip", "127.0.0.1"}, {"panel", 8100}}, "'driver'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec.dump());
        EXPECT_EQ(failure<LookupError>(c.spec), c.error);
    }
    EXPECT_TRUE(server.requests().empty());
}

// Every entry is judged before anything is written: one bad name refuses the whole archive,
// and nothing appears anywhere, nor stays.
TEST_F(ServerDriverTest, EntryLeavingThePackageFolderRefusesTheArchive) {
    const std::vector<std::string> bad = {"../x",   "..\\x", "C:\\x", "D:x",       "\\\\srv\\s\\x",
                                          "/x",     "./",    ".",     "a/../../x", "a/../../../../../../x",
                                          "../HP2", "c:x"};
    for (const std::string& name : bad) {
        SCOPED_TRACE(name);
        tools.forget_calls();
        server.set("/api/driver?name=HP", {200, zip_of({{"good.inf", "[Version]"}, {"sub/", ""}, {name, "evil"}})});
        fs::create_directories(drivers() / "HP");
        const auto before = left();
        EXPECT_EQ(failure<RuntimeError>(spec("HP")), BAD_PATH);
        EXPECT_EQ(left(), before);
        EXPECT_TRUE(tools.calls().empty());
    }
}

// The package is unpacked on Windows: a name that Windows reads as a device, as a stream of
// another file or as a shorter name refuses the whole archive wherever it stands in the path,
// as does a control character; names that only look like those are unpacked.
TEST_F(ServerDriverTest, EntryNamesThatMeanSomethingElseOnWindowsRefuseTheArchive) {
    struct Case {
        std::string name;
        bool refused;
    } cases[] = {
        {"CON", true},
        {"nul.inf", true},
        {"Aux.dll", true},
        {"prn", true},
        {"amd64/com1.dll", true},
        {"LPT9/x.dll", true},
        {"lpt1 .cat", true},
        {"x.inf:Zone.Identifier", true},
        {"amd64\\x.dll:s", true},
        {"x.inf.", true},
        {"x.inf ", true},
        {"amd64./x.dll", true},
        {"sub /x.dll", true},
        {"a\tb.dll", true},  // the ZIP reader refuses the other control characters itself
        {"a\nb.dll", true},
        {"a\rb.dll", true},
        {"a\x7F.dll", true},
        {"a*.dll", true},
        {"CON/../x.dll", true},  // as the archive spells it, not only where it leads
        {"console.dll", false},
        {"com10.dll", false},
        {"nul_x.inf", false},
        {"a.b.c.dll", false},
        {"amd64/.x.dll", false},
    };
    fs::create_directories(drivers());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tools.forget_calls();
        const std::string zip = zip_of({{"x.inf", "[Version]"}, {c.name, "data"}});
        if (c.refused) {
            server.set("/api/driver?name=HP", {200, zip});
            const auto before = left();
            EXPECT_EQ(failure<RuntimeError>(spec("HP")), BAD_PATH);
            EXPECT_EQ(left(), before);
            EXPECT_TRUE(tools.calls().empty());
            continue;
        }
        serve("/api/driver?name=HP", zip);
        EXPECT_EQ(install(spec("HP")), "HP");
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_TRUE(seen[0].files.count({fs::path(c.name).string(), "data"})) << c.name;
    }
}

// The .inf the server names is judged by the same rule before anything is unpacked.
TEST_F(ServerDriverTest, InfNameThatMeansSomethingElseOnWindowsIsRefused) {
    fs::create_directories(drivers());
    for (const char* header : {"nul.inf", "x.inf:s", "x.inf.", "x.inf%20", "x%01.inf", "COM1.inf"}) {
        SCOPED_TRACE(header);
        tools.forget_calls();
        serve("/api/driver?name=HP", zip_of({{"x.inf", "[Version]"}}), {{"X-Inf", header}});
        const auto before = left();
        EXPECT_EQ(failure<RuntimeError>(spec("HP")), BAD_PATH);
        EXPECT_EQ(left(), before);
        EXPECT_TRUE(tools.calls().empty());
    }
}

// Names from the archive: both separators, folder entries, "." and ".." that stay inside. The
// folder holds the package and nothing else: what others left in a folder of the package's
// name, or of any name, is neither used nor touched.
TEST_F(ServerDriverTest, EntriesAreExtractedIntoAFolderOfTheirOwn) {
    write_file(drivers() / "HP" / "x.inf", "old version");
    write_file(drivers() / "HP" / "leftover.txt", "planted");
    write_file(drivers() / "HP-000000000000" / "evil.inf", "planted");
    const auto before = left();
    serve("/api/driver?name=HP", zip_of({{"x.inf", "[Version] new"},
                                         {"amd64/", ""},
                                         {"amd64\\x64.dll", "dll"},
                                         {"i386/./sub//x86.dll", "x86"},
                                         {"a/../b.cat", "cat"},
                                         {"empty/dir/", ""}}));
    EXPECT_EQ(install(spec("HP")), "HP");
    ASSERT_EQ(seen.size(), 1u);
    const std::set<std::pair<std::string, std::string>> want = {
        {"x.inf", "[Version] new"},  {"amd64", "/"},   {"amd64/x64.dll", "dll"}, {"i386", "/"},      {"i386/sub", "/"},
        {"i386/sub/x86.dll", "x86"}, {"b.cat", "cat"}, {"empty", "/"},           {"empty/dir", "/"},
    };
    EXPECT_EQ(seen[0].files, want);
    EXPECT_EQ(left(), before);
}

TEST_F(ServerDriverTest, InfChoice) {
    struct Case {
        std::string what;
        Entries entries;
        std::optional<std::string> header;
        std::vector<std::string> infs;  // in any order; empty: fails with `error`
        std::string error = "";
    } cases[] = {
        {"named", {{"x.inf", ""}, {"y.inf", ""}}, "x.inf", {"x.inf"}},
        {"no header: every top-level .inf",
         {{"a.inf", ""}, {"B.INF", ""}, {"readme.txt", ""}, {"sub/c.inf", ""}},
         std::nullopt,
         {"a.inf", "B.INF"}},
        {"empty header", {{"a.inf", ""}, {"b.inf", ""}}, "", {"a.inf", "b.inf"}},
        {"unknown name", {{"a.inf", ""}}, "nope.inf", {"a.inf"}},
        {"capitals", {{"DRIVER.INF", ""}}, std::nullopt, {"DRIVER.INF"}},
        {"Cyrillic, encoded",
         {{"драйвер.inf", ""}, {"other.inf", ""}},
         "%D0%B4%D1%80%D0%B0%D0%B9%D0%B2%D0%B5%D1%80.inf",
         {"драйвер.inf"}},
        {"plus stays a plus", {{"a+b.inf", ""}, {"a b.inf", ""}}, "a+b.inf", {"a+b.inf"}},
        {"blank as %20", {{"a+b.inf", ""}, {"a b.inf", ""}}, "a%20b.inf", {"a b.inf"}},
        {"only in a sub-folder", {{"sub/x.inf", ""}, {"x.cat", ""}}, std::nullopt, {}, NO_INF},
        {"header names the sub-folder's", {{"sub/x.inf", ""}}, "sub/x.inf", {}, BAD_PATH},
        {"header climbs out", {{"x.inf", ""}}, "..\\x.inf", {}, BAD_PATH},
        {"header climbs out, encoded", {{"x.inf", ""}}, "..%5Cx.inf", {}, BAD_PATH},
        {"header names a drive", {{"x.inf", ""}}, "C:x.inf", {}, BAD_PATH},
        {"header is ..", {{"x.inf", ""}}, "..", {}, BAD_PATH},
        {"header with a NUL", {{"x.inf", ""}}, "x.inf%00.txt", {}, BAD_PATH},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tools.forget_calls();
        const std::string driver = "D" + std::to_string(++n);
        Headers headers;
        if (c.header) headers.emplace_back("X-Inf", *c.header);
        serve("/api/driver?name=" + driver, zip_of(c.entries), headers);
        if (c.infs.empty()) {
            EXPECT_EQ(failure<RuntimeError>(spec(driver)), c.error);
            EXPECT_TRUE(fs::is_empty(drivers()));
            EXPECT_TRUE(tools.calls().empty());
            continue;
        }
        EXPECT_EQ(install(spec(driver)), driver);
        std::vector<std::string> got = pnputil_infs(driver);
        // Several are taken in the order the file system lists the folder.
        ASSERT_FALSE(seen.empty());
        std::vector<std::string> listed;
        for (const std::string& name : seen[0].listed)
            if (std::find(got.begin(), got.end(), name) != got.end()) listed.push_back(name);
        EXPECT_EQ(got, listed);
        std::sort(got.begin(), got.end());
        std::vector<std::string> want = c.infs;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
        EXPECT_EQ(scripts().size(), 1u);
    }
}

// Without a name from the server every top-level .inf of the folder goes to pnputil, so the
// folder must hold the download alone: .inf files that another user placed where the package
// folder used to be, or anywhere below the drivers folder, never reach pnputil.
TEST_F(ServerDriverTest, PlantedInfFilesNeverReachPnputil) {
    write_file(drivers() / "HP" / "planted.inf", "[Version] planted");
    write_file(drivers() / "planted.inf", "[Version] planted");
    write_file(drivers() / "HP-" / "planted.inf", "[Version] planted");
    const auto before = left();
    serve("/api/driver?name=HP", zip_of({{"new.inf", "[Version] new"}, {"second.inf", "[Version] 2"}}), {});
    EXPECT_EQ(install(spec("HP")), "HP");
    std::vector<std::string> got = pnputil_infs("HP");
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"new.inf", "second.inf"}));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].folder, seen[1].folder);
    EXPECT_EQ(seen[0].files, (std::set<std::pair<std::string, std::string>>{{"new.inf", "[Version] new"},
                                                                            {"second.inf", "[Version] 2"}}));
    EXPECT_EQ(left(), before);

    // Two downloads of one driver never share a folder.
    const fs::path first = seen[0].folder;
    install(spec("HP"));
    EXPECT_NE(seen[0].folder, first);
}

// pnputil's ANSI output on one line, its last 300 characters; its exit code only logged.
TEST_F(ServerDriverTest, PnputilOutputIsLoggedAndItsExitCodeNotJudged) {
    const std::string long_line(400, 'z');
    struct Case {
        std::string out;
        uint32_t code;
        std::string logged;
    } cases[] = {
        {PNPUTIL_OUT, 0, PNPUTIL_LOGGED},
        {PNPUTIL_OUT, 5, PNPUTIL_LOGGED},
        {"\r\n  one line \n", 3, "one line"},
        {"", 1, ""},
        {"a\r\n" + long_line + "\r\n", 0, std::string(300, 'z')},
        {long_line + "\r\nb", 0, std::string(296, 'z') + " | b"},
        {"\xFF\x98", 0, "я\xEF\xBF\xBD"},  // CP1251 has no 0x98
    };
    serve("/api/driver?name=HP", zip_of({{"x.inf", "[Version]"}}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        pnputil({.out = c.out, .err = "ignored", .code = c.code});
        EXPECT_EQ(install(spec("HP")), "HP");
        EXPECT_TRUE(log.has(Level::Info, "pnputil x.inf → " + std::to_string(c.code) + ": " + c.logged));
    }
}

// pnputil failed but the driver was in the store already: Add-PrinterDriver succeeds. When it
// fails, its line is the error.
TEST_F(ServerDriverTest, AddPrinterDriverDecides) {
    serve("/api/driver?name=HP", zip_of({{"x.inf", "[Version]"}}));
    pnputil({.code = 1});
    EXPECT_EQ(install(spec("HP")), "HP");
    tools.answer_when("powershell", "Add-PrinterDriver -Name 'HP'",
                      {.err = "Add-PrinterDriver : Указанный драйвер не существует.\r\n"
                              "строка:1 знак:1\r\n+ Add-PrinterDriver -Name 'HP'\r\n",
                       .code = 1});
    EXPECT_EQ(failure<RuntimeError>(spec("HP")), "Add-PrinterDriver : Указанный драйвер не существует.");
    EXPECT_TRUE(fs::is_empty(drivers()));
}

// A refusal names its status and reason, and its body is not read; other failures pass as
// the HTTP client and the ZIP reader give them. None leaves a folder behind.
TEST_F(ServerDriverTest, ServerFailuresPass) {
    struct Case {
        int status;
        std::string reason, shown;
    } cases[] = {
        {404, "", "404 Not Found"},
        {403, "Forbidden", "403 Forbidden"},
        {403, "Access Denied", "403 Access Denied"},
        {302, "Found", "302 Found"},  // not followed
        {500, "", "500 Internal Server Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        HttpTestServer::Reply r{c.status, R"({"error": "такой драйвер здесь не раздаётся"})"};
        r.reason = c.reason;
        r.headers = {{"Location", server.url("/elsewhere")}, {"X-Inf", "x.inf"}};
        server.set("/api/driver?name=HP", r);
        try {
            install(spec("HP"));
            ADD_FAILURE() << "no error";
        } catch (const HttpStatusError& e) {
            EXPECT_EQ(e.status, c.status);
            EXPECT_EQ(std::string(e.what()), server.url("/api/driver?name=HP") + ": сервер ответил HTTP " + c.shown);
        }
        EXPECT_TRUE(fs::is_empty(drivers()));
    }
    EXPECT_EQ(server.count("/elsewhere"), 0u);

    server.set("/api/driver?name=HP", {200, "это не архив"});
    EXPECT_NE(failure<RuntimeError>(spec("HP")).find("не удалось прочитать архив"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(drivers()));

    Json unreachable = spec("HP");
    unreachable["panel"] = test::free_port();
    EXPECT_THROW(install(unreachable), RuntimeError);
    EXPECT_TRUE(fs::is_empty(drivers()));
    EXPECT_TRUE(tools.calls().empty());
}

// A package is bounded before anything is unpacked: the body, its table of contents (entries,
// names, the whole table) and the declared sizes; an entry that brings more than it declared
// stops the unpacking. Nothing stays behind.
TEST_F(ServerDriverTest, OversizedPackagesAreRefused) {
    const std::string zip = zip_of({{"x.inf", std::string(600, 'i')}, {"a.dll", std::string(600, 'd')}});
    struct Case {
        std::string what;
        PackageLimits limits;
        std::string error;  // "": installed
    } cases[] = {
        {"fits", {zip.size(), 1200, {.entries = 2, .names = 10}}, ""},
        {"body", {zip.size() - 1, 1200, {}}, TOO_BIG},
        {"entries", {zip.size(), 1200, {.entries = 1}}, TOO_BIG + ": больше 1 файлов"},
        {"names", {zip.size(), 1200, {.names = 9}}, TOO_BIG + ": имена файлов длиннее 9 байт в сумме"},
        {"table", {zip.size(), 1200, {.directory = 50}}, TOO_BIG + ": оглавление больше 50 байт"},
        {"declared sizes", {zip.size(), 1199, {}}, TOO_BIG},
    };
    serve("/api/driver?name=HP", zip);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.error.empty()) {
            EXPECT_EQ(install(spec("HP"), c.limits), "HP");
        } else {
            EXPECT_EQ(failure<RuntimeError>(spec("HP"), c.limits), c.error);
        }
        EXPECT_TRUE(fs::is_empty(drivers()));
    }
}

// The table of contents of 300 names of 16,000 bytes (4.8 MB, past the 4 MB of names a package
// may have) is refused by the program's own bounds, before the names are read.
TEST_F(ServerDriverTest, ArchiveOfHugeNamesIsRefusedEarly) {
    Entries entries;
    for (int i = 0; i < 300; ++i)
        entries.emplace_back(std::to_string(i) + std::string(16'000, 'n'), "");
    serve("/api/driver?name=HP", zip_of(entries));
    EXPECT_EQ(failure<RuntimeError>(spec("HP")), TOO_BIG + ": имена файлов длиннее 4 МБ в сумме");
    EXPECT_TRUE(fs::is_empty(drivers()));
    EXPECT_TRUE(tools.calls().empty());
}

// A package that fails halfway through unpacking takes what it wrote with it, and the error
// shows an over-long name cut to its beginning and end.
TEST_F(ServerDriverTest, FailedUnpackLeavesNothing) {
    // Both headers of big.dll declare 10 bytes; 600 come out of the data.
    std::string lying = zip_of({{"x.inf", "[Version]"}, {"sub/big.dll", std::string(600, 'i')}});
    for (size_t at = lying.find("PK\x03\x04"); at != std::string::npos; at = lying.find("PK\x03\x04", at + 4))
        if (lying.compare(at + 30, 11, "sub/big.dll") == 0) lying.replace(at + 22, 4, std::string("\x0A\0\0\0", 4));
    for (size_t at = lying.find("PK\x01\x02"); at != std::string::npos; at = lying.find("PK\x01\x02", at + 4))
        if (lying.compare(at + 46, 11, "sub/big.dll") == 0) lying.replace(at + 24, 4, std::string("\x0A\0\0\0", 4));
    const std::string long_name = "sub/" + std::string(150, 'a') + "ячейка" + std::string(150, 'z') + ".dll";
    struct Case {
        std::string what, zip;
        std::string error;
    } cases[] = {
        {"an entry brings more than it declared", lying, TOO_BIG},
        {"a name too long for the file system", zip_of({{"x.inf", "[Version]"}, {"a.cat", "cat"}, {long_name, "dll"}}),
#ifdef _WIN32
         // Windows' own number and message (in Windows' language) before the path.
         "[WinError 206] "},
#else
         "[Errno " + std::to_string(ENAMETOOLONG) + "] File name too long: '" + text_of(drivers())},
#endif
        {"a folder too deep",
         zip_of({{"x.inf", "[Version]"},
                 {[] {
                      std::string deep;
                      for (int i = 0; i < 33; ++i)
                          deep += "d/";
                      return deep + "x.dll";
                  }(),
                  "dll"}}),
         "в пакете драйвера папки вложены глубже 32 уровней"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        serve("/api/driver?name=HP", c.zip);
        std::string error;
        try {
            install(spec("HP"));
        } catch (const Error& e) {
            error = e.what();
        }
#if defined(_WIN32)
        // The path as the program reached it, with "/" between its parts as in text_of.
        std::replace(error.begin(), error.end(), '\\', '/');
#endif
        EXPECT_TRUE(error.starts_with(c.error)) << error;
        EXPECT_LE(cp_length(error), 200u) << error;
        EXPECT_TRUE(is_valid_utf8(error)) << error;
        EXPECT_TRUE(fs::is_empty(drivers()));
        EXPECT_TRUE(tools.calls().empty());
    }
}

// Links someone planted below the data folder before it was the program's own: a link at клиент
// or драйверы is moved aside as itself and a folder of the program's own made in its place, one
// named like the package is passed over, and what they point to stays as it was.
TEST_F(ServerDriverTest, PlantedLinksAreMovedAsideOrPassedOverAndTheirTargetsStay) {
    const fs::path elsewhere = tmp / "elsewhere";
    write_file(elsewhere / "victim.inf", "system");
    const std::string zip = zip_of({{"x.inf", "[Version] evil"}, {"sub/d.sys", "evil"}});
    struct Case {
        std::string what;
        fs::path link;
        bool moved;
    } cases[] = {
        {"client folder", client(), true},
        {"drivers folder", drivers(), true},
        {"package's name", drivers() / "HP", false},
    };
    serve("/api/driver?name=HP", zip);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tools.forget_calls();
        fs::remove_all(tmp / "pd");
        fs::create_directories(c.link.parent_path());
        if (!test::plant_link(elsewhere, c.link)) {
            std::cout << "[  SKIPPED ] " << c.what << ": " << test::NO_LINKS << "\n";
            continue;
        }
        EXPECT_EQ(install(spec("HP")), "HP");
        EXPECT_EQ(pnputil_infs("HP"), std::vector<std::string>{"x.inf"});
        const std::string head =
            "Папки, которые мог менять не только администратор, убраны в сторону и сделаны "
            "заново: " +
            utf8_of(c.link) + " → " + utf8_of(c.link) + ".чужая-";
        EXPECT_EQ(log.has(Level::Warning, head), c.moved);
        fs::path aside = c.link;
        if (c.moved) {
            EXPECT_EQ(fs::symlink_status(c.link).type(), fs::file_type::directory);
            for (const auto& e : fs::directory_iterator(c.link.parent_path()))
                if (utf8_of(e.path().filename()).starts_with(utf8_of(c.link.filename()) + ".чужая-")) aside = e.path();
            EXPECT_NE(aside, c.link) << "the link lies aside";
        }
        EXPECT_TRUE(fs::equivalent(aside, elsewhere)) << "the link still leads where it did";
        EXPECT_EQ(tree(elsewhere), (std::set<std::pair<std::string, std::string>>{{"victim.inf", "system"}}));
        // The link goes as itself before the next case clears the folders: nothing is removed
        // through it.
        EXPECT_TRUE(fs::remove(aside));
    }
}

#ifndef _WIN32
// Runs `command` with sh as the user nobody; its exit code.
int as_nobody(const std::string& command) {
    return static_cast<int>(
        platform::processes()
            .run({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sh", "-c", command}, {})
            .exit_code);
}

// The warnings logged so far that begin with `head`.
std::vector<std::string> warnings_from(const test::LogCapture& log, const std::string& head) {
    std::vector<std::string> out;
    for (const auto& r : log.records())
        if (r.level == Level::Warning && r.message.starts_with(head)) out.push_back(r.message);
    return out;
}

// ProgramData lets every user add to it (mode 1777, as C:\ProgramData's "create folders" entry
// does). On a computer without the service, a data folder that a user made (a window of an earlier
// version did, with клиент and the user's config.json inside), or a link a user put there, is
// moved aside as it is and a new one of the program's own is made before anything is downloaded:
// nothing of the user's comes along, and the next installation finds the folder in order. One
// that is the program's own cannot be re-pointed while the package downloads, and pnputil gets the
// package from it.
TEST_F(ServerDriverTest, TheDataFolderIsMadeTheProgramsOwnBeforeAnythingIsInstalled) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    const fs::path pd = tmp / "pd", data = pd / "Kestrelink", evil = tmp / "evil";
    fs::permissions(tmp.path(), static_cast<fs::perms>(0755));
    write_file(evil / u8("клиент") / u8("драйверы") / "HP-planted" / "x.inf", "[Version] evil");
    ASSERT_EQ(::chown(evil.c_str(), 65534, 65534), 0);
    const auto evil_tree = tree(evil);
    HttpTestServer::Reply slow{200, zip_of({{"x.inf", "[Version] ok"}})};
    slow.headers = {{"X-Inf", "x.inf"}};
    slow.trickle = 2ms;
    server.set("/api/driver?name=HP", slow);
    const std::string users_config = "{\"panel_port\": 1}";
    const std::string head =
        "Папки, которые мог менять не только администратор, убраны в сторону и сделаны заново: " + data.string() +
        " → " + data.string() + ".чужая-";
    const struct {
        const char* what;
        std::string plant;  // run as nobody
        bool folder;
    } theirs[] = {
        {"made by a user",
         "mkdir " + data.string() + " && mkdir " + (data / u8("клиент")).string() + " && printf '" + users_config +
             "' > " + (data / "config.json").string(),
         true},
        {"a link of a user", "ln -s " + evil.string() + " " + data.string(), false},
    };
    for (const auto& c : theirs) {
        SCOPED_TRACE(c.what);
        fs::remove_all(pd);
        fs::create_directories(pd);
        fs::permissions(pd, static_cast<fs::perms>(01777));
        ASSERT_EQ(as_nobody(c.plant), 0);
        const size_t warned = warnings_from(log, head).size();
        tools.forget_calls();

        EXPECT_EQ(install(spec("HP")), "HP");

        const std::vector<std::string> warnings = warnings_from(log, head);
        ASSERT_EQ(warnings.size(), warned + 1);
        const std::string random = warnings.back().substr(head.size(), 8);
        EXPECT_EQ(warnings.back(), head + random + " (перенесено: ничего)");
        const fs::path aside = data.string() + ".чужая-" + random;
        struct stat now {};
        ASSERT_EQ(::lstat(data.c_str(), &now), 0);
        EXPECT_TRUE(S_ISDIR(now.st_mode));
        EXPECT_EQ(now.st_uid, 0u);
        EXPECT_EQ(now.st_mode & 07777, 0755u);
        EXPECT_FALSE(fs::exists(data / "config.json")) << "the user's config.json never comes along";
        if (c.folder) {
            EXPECT_EQ(read_file(aside / "config.json"), users_config);
            EXPECT_TRUE(fs::is_directory(aside / u8("клиент")));
        } else {
            EXPECT_TRUE(fs::is_symlink(aside));
            EXPECT_TRUE(fs::equivalent(aside, evil));
        }
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].folder.parent_path(), drivers());
        EXPECT_EQ(seen[0].files, (std::set<std::pair<std::string, std::string>>{{"x.inf", "[Version] ok"}}));
        EXPECT_EQ(tree(evil), evil_tree);

        // The folder is the program's own now: the next installation moves nothing.
        EXPECT_EQ(install(spec("HP")), "HP");
        EXPECT_EQ(warnings_from(log, head).size(), warned + 1);
        EXPECT_EQ(pnputil_infs("HP"), (std::vector<std::string>{"x.inf", "x.inf"}));
        EXPECT_TRUE(fs::exists(fs::symlink_status(aside)));
    }

    fs::remove_all(pd);
    fs::create_directories(pd);
    fs::permissions(pd, static_cast<fs::perms>(01777));
    tools.forget_calls();
    auto done = std::async(std::launch::async, [&] { return install(spec("HP")); });
    ASSERT_TRUE(test::wait_until([&] { return server.count("/api/driver?name=HP") > 0; }));
    EXPECT_NE(as_nobody("mv " + data.string() + " " + (pd / "old").string()), 0);
    EXPECT_NE(as_nobody("ln -s " + evil.string() + " " + (data / u8("клиент2")).string()), 0);
    EXPECT_EQ(done.get(), "HP");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].folder.parent_path(), drivers());
    EXPECT_EQ(seen[0].files, (std::set<std::pair<std::string, std::string>>{{"x.inf", "[Version] ok"}}));
    EXPECT_EQ(tree(evil), evil_tree);
}

// клиент or драйверы that a user made (the window of an earlier version made клиент as the user)
// and keeps open: the installation runs in a folder of the program's own that the user never
// had, the user's lies aside under the name the warning gives, and of its files only the
// program's own come along; nothing the user put there reaches pnputil.
TEST_F(ServerDriverTest, ClientAndDriverFoldersAUserMadeAreMovedAsideAndNeverUsed) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's folder needs root to make";
    serve("/api/driver?name=HP", zip_of({{"x.inf", "[Version] ok"}}));
    const struct {
        const char* what;
        fs::path folder;
    } cases[] = {{"клиент", client()}, {"драйверы", drivers()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(tmp / "pd");
        tools.forget_calls();
        fs::create_directories(drivers());
        write_file(c.folder / "settings.json", "{}");
        write_file(drivers() / "HP-planted" / "x.inf", "[Version] theirs");
        for (const fs::path& p : {c.folder, drivers(), drivers() / "HP-planted", drivers() / "HP-planted" / "x.inf"})
            ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
        const int theirs = ::open(c.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(theirs, 0);

        EXPECT_EQ(install(spec("HP")), "HP");

        const std::string head =
            "Папки, которые мог менять не только администратор, убраны в сторону и сделаны "
            "заново: ";
        std::string warning;
        for (const auto& r : log.records())
            if (r.level == Level::Warning && r.message.starts_with(head)) warning = r.message;
        const fs::path aside = test::aside_named(warning, c.folder);
        ASSERT_FALSE(aside.empty()) << warning;
        EXPECT_EQ(warning, head + c.folder.string() + " → " + aside.string() + " (перенесено: settings.json)");
        EXPECT_NE(test::inode_at(c.folder), test::inode_of(theirs));
        EXPECT_EQ(test::inode_at(aside), test::inode_of(theirs));
        ::close(theirs);
        struct stat now {};
        for (const fs::path& p : {client(), drivers()}) {
            ASSERT_EQ(::stat(p.c_str(), &now), 0);
            EXPECT_EQ(now.st_uid, 0u) << p;
            EXPECT_EQ(now.st_mode & 07777, 0755u) << p;
        }
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].folder.parent_path(), drivers());
        EXPECT_EQ(seen[0].files, (std::set<std::pair<std::string, std::string>>{{"x.inf", "[Version] ok"}}));
        EXPECT_EQ(read_file(c.folder / "settings.json"), "{}");
        EXPECT_FALSE(fs::exists(drivers() / "HP-planted"));
        EXPECT_TRUE(fs::exists(aside / (c.folder == client() ? fs::path(u8("драйверы")) : fs::path()) / "HP-planted"));
    }
}
#endif
}  // namespace
}  // namespace kestrelink
