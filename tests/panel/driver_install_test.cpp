// A printer driver from one computer's panel into another computer's driver store: the panel
// serves its package over loopback, the client unpacks it and hands its .inf to pnputil.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "client/server_driver.h"
#include "common/printer_settings.h"
#include "panel/panel_world.h"
#include "support/free_port.h"
#include "support/temp_dir.h"
#include "util/file_open.h"

namespace kestrelink {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string DRIVER = "Кассовый принтер «Мир» v2";

// Every file below `root` with its bytes, and every folder. Names are UTF-8 texts, read into
// paths by path_from_utf8 (a narrow text would be read in the ANSI code page on Windows).
std::map<std::string, std::string> files_below(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        out[utf8_of(fs::relative(e.path(), root))] = e.is_directory() ? "/" : test::read_file(e.path());
    return out;
}

class DriverInstallTest : public ::testing::Test, public test::PanelWorld {};

TEST_F(DriverInstallTest, PackageFromThePanelIsUnpackedByteForByteAndItsInfAdded) {
    // The sharing computer's driver store: a Cyrillic tree around the driver's .inf.
    test::TempDir store_dir;
    const fs::path store = store_dir / "Хранилище/кассовый.inf_amd64_1a2b";
    std::mt19937 rng(11);
    std::string dll(300'000, '\0');
    for (char& c : dll)
        c = static_cast<char>(rng());
    test::write_file(store / path_from_utf8("кассовый.inf"), "[Version]\r\nSignature=\"$Windows NT$\"\r\n");
    test::write_file(store / path_from_utf8("второй.inf"), "[Version]\r\n");
    test::write_file(store / path_from_utf8("amd64/Драйвер.dll"), dll);
    test::write_file(store / path_from_utf8("amd64/пусто.dat"), "");
    test::write_file(store / path_from_utf8("Справка/Русский язык/readme.txt"), "Прочти меня");

    test::TempDir program_data;
    w.env.set("ProgramData", program_data.str());
    // The package folder as pnputil found it: it is gone once the installation is over.
    std::map<std::string, std::string> unpacked;
    procs.answer = [&](const test::FakeProcesses::Call& call) {
        platform::RunResult r;
        const std::string& last = call.argv.back();
        // The sharing side looks the driver up; the installing side adds it.
        if (call.argv[0] == "powershell" && last.find("Get-PrinterDriver -Name") != std::string::npos)
            r.out = utf8_of(store / path_from_utf8("кассовый.inf")) + "\r\n";
        if (call.argv[0] == "pnputil") {
            unpacked = files_below(path_from_utf8(call.argv.at(2)).parent_path());
            r.out = "Driver package added.";
        }
        return r;
    };
    windows(Json::array({{{"name", "Касса"}, {"port", "USB001"}, {"driver", DRIVER}}}));
    settings("Касса", to_json(PrinterSettings{.enabled = true, .port = test::free_port(), .queue = "kassa"}));
    {
        std::lock_guard hold(w.cfg->lock);
        w.cfg->data["share_drivers"] = true;
    }
    start();

    EXPECT_EQ(_install_server_driver(Json{{"ip", "127.0.0.1"}, {"panel", port()}, {"driver", DRIVER}}), DRIVER);

    const fs::path drivers = program_data / "Kestrelink/клиент/драйверы";
    EXPECT_EQ(unpacked, files_below(store));
    EXPECT_TRUE(fs::is_empty(drivers));
    std::vector<std::vector<std::string>> installing;
    for (const auto& call : procs.calls()) {
        if (call.argv[0] != "pnputil" && call.argv.back().find("Add-PrinterDriver") == std::string::npos) continue;
        installing.push_back(call.argv);
        if (call.argv[0] == "pnputil") {
            EXPECT_EQ(call.options.timeout, std::chrono::nanoseconds(600s));
            EXPECT_TRUE(call.options.inherit_stdin);
            EXPECT_TRUE(call.options.capture);
        }
    }
    ASSERT_EQ(installing.size(), 2u);
    // The .inf the panel named, not every .inf of the package, in a folder of this download.
    ASSERT_EQ(installing[0].size(), 4u);
    const fs::path inf = path_from_utf8(installing[0][2]);
    EXPECT_EQ(inf.parent_path().parent_path(), drivers);
    EXPECT_TRUE(utf8_of(inf.parent_path().filename()).starts_with("Кассовый_принтер_Мир_v2-"));
    EXPECT_EQ(utf8_of(inf.filename()), "кассовый.inf");
    EXPECT_EQ(installing[0][1], "/add-driver");
    EXPECT_EQ(installing[0][3], "/install");
    EXPECT_TRUE(installing[1].back().ends_with("Add-PrinterDriver -Name 'Кассовый принтер «Мир» v2'"));
    EXPECT_TRUE(w.logs.has(Level::Info, "Пакет драйвера «" + DRIVER + "» отдан на 127.0.0.1"));
    EXPECT_TRUE(w.logs.has(Level::Info, "pnputil кассовый.inf → 0: Driver package added."));
}

}  // namespace
}  // namespace kestrelink
