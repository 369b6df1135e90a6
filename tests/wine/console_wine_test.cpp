// The Windows program as an administrator meets it in a console and as the system starts it
// without one: a program of the window subsystem (the PE header of the program in dist/), whose
// console commands print into the console they were started from, in Cyrillic, write UTF-8 into
// a file they are redirected to (what the Linux build writes, with Windows line ends), and run
// without any console or standard handle at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/constants.h"
#include "support/spool_writer.h"
#include "wine/wine_world.h"

namespace kestrelink {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::OFFICE;
using test::PDF;
using test::WineWorld;

constexpr uint16_t IMAGE_SUBSYSTEM_WINDOWS_GUI = 2;

// The subsystem field of a PE image's optional header; 0 when `bytes` hold no PE image.
uint16_t pe_subsystem(const std::string& bytes) {
    auto le = [&](size_t at, size_t n) {
        uint32_t v = 0;
        for (size_t i = 0; i < n; ++i)
            v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
        return v;
    };
    if (bytes.size() < 0x40 || bytes.compare(0, 2, "MZ") != 0) return 0;
    const size_t pe = le(0x3C, 4);
    // "PE\0\0", the file header (20 bytes), then the optional header: Subsystem at offset 68.
    const size_t field = pe + 4 + 20 + 68;
    if (field + 2 > bytes.size() || bytes.compare(pe, 4, std::string("PE\0\0", 4)) != 0) return 0;
    return static_cast<uint16_t>(le(field, 2));
}

// The lines of `text` split at `eol`; a last piece without its line end is one more line.
std::vector<std::string> sorted_lines(const std::string& text, const std::string& eol) {
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t end; (end = text.find(eol, at)) != std::string::npos; at = end + eol.size())
        out.push_back(text.substr(at, end - at));
    if (at < text.size()) out.push_back(text.substr(at));
    std::sort(out.begin(), out.end());
    return out;
}

// The program of the deployment folder is one of the window subsystem: Windows gives it no
// console of its own, wherever it is started from.
TEST(WineProgram, TheDeployedProgramIsOfTheWindowSubsystem) {
    if (!test::wine_setup()) GTEST_SKIP() << test::NO_WINE;
    const fs::path exe =
        fs::path(KL_SOURCE_DIR) / "dist" / (std::string("Kestrelink-") + VERSION + "-win64") / "kestrelink.exe";
    ASSERT_TRUE(fs::exists(exe)) << exe << ": scripts/windows assembles it";
    EXPECT_EQ(pe_subsystem(test::read_file(exe)), IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

class WineConsole : public ::testing::Test {
protected:
    void SetUp() override {
        setup = test::wine_setup();
        if (!setup) GTEST_SKIP() << test::NO_WINE;
        world.emplace(*setup);
    }

    // The words of a command line run by cmd in a console: `script` gives Wine a pseudo-terminal,
    // which Wine makes the console of cmd, and the program started by cmd joins that console.
    // What the terminal received is the outcome's output.
    test::RunOutcome in_console(const std::vector<std::string>& words) const {
        std::string line = test::sh_word(setup->wine64.string()) + " cmd /c";
        for (const std::string& w : words)
            line += " " + test::sh_word(w);
        return test::run_kestrelink("/usr/bin/script", {"-qec", line, "/dev/null"}, world->env(), 120s);
    }
    std::string exe() const { return test::windows_path(world->exe); }

    // The lines the Linux build prints for the same printers and the same configuration.
    std::vector<std::string> linux_list() const {
        const test::TempDir linux_side;
        test::write_spool_printers(linux_side / "spool", Json::array({test::spool_printer(OFFICE, "USB001"),
                                                                      test::spool_printer(PDF, "PORTPROMPT:")}));
        test::write_file(linux_side / "data" / "config.json", json_dump(world->config, {2, true}));
        const auto r = test::run_kestrelink(KL_BINARY, {"--list"},
                                            {{"KESTRELINK_DIR", (linux_side / "data").string()},
                                             {"KESTRELINK_SPOOL", (linux_side / "spool").string()}});
        EXPECT_EQ(r.code, 0) << r.err;
        return sorted_lines(r.out, "\n");
    }

    std::optional<test::WineSetup> setup;
    std::optional<WineWorld> world;
};

// "--list" in a console shows the Cyrillic text on the terminal (a Russian Windows' console has
// code page 866: UTF-8 bytes written into it showed each byte as a character of its own).
TEST_F(WineConsole, ListPrintsCyrillicIntoTheConsoleItWasStartedFrom) {
    const auto r = in_console({exe(), "--list"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    for (const std::string& text : {std::string("Офис"), std::string("готов"),
                                    std::string("порт ") + std::to_string(world->raw), std::string("виртуальный")})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << " not in " << r.out;
}

// Redirected to a file, in a console or without one, "--list" writes what the Linux build
// writes, as UTF-8 without a byte-order mark, each line ended by CR LF.
TEST_F(WineConsole, ListRedirectedToAFileWritesTheLinuxBytesWithWindowsLineEnds) {
    const std::vector<std::string> expected = linux_list();
    ASSERT_EQ(expected.size(), 2u);

    const fs::path file = world->root / "list.txt";
    const auto r = in_console({exe(), "--list", ">", test::windows_path(file)});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::string bytes = test::read_file(file);
    EXPECT_EQ(sorted_lines(bytes, "\r\n"), expected) << bytes;
    EXPECT_TRUE(bytes.ends_with("\r\n")) << bytes;
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 2) << bytes;
    EXPECT_EQ(r.out.find("Офис"), std::string::npos) << "the console got the list too: " << r.out;

    const auto piped = world->run({"--list"});
    ASSERT_EQ(piped.code, 0) << piped.err;
    EXPECT_EQ(piped.out, bytes);
}

// Started as the scheduled task or Explorer starts it (no console, no standard handles), a
// console command writes into the null device and ends as it would anywhere else; so does one
// that starts child processes with captured output (PowerShell and schtasks, stand-ins here).
TEST_F(WineConsole, WithoutAConsoleTheStreamsGoNowhereAndNothingFails) {
    const std::string launcher = (setup->build / "start_program.exe").string();
    const auto listed =
        test::run_kestrelink(setup->wine64.string(), {launcher, "detached", exe(), "--list"}, world->env(), 120s);
    EXPECT_EQ(listed.code, 0) << listed.err;
    EXPECT_EQ(listed.out, "");
    EXPECT_EQ(listed.err, "");

    test::SystemToolStandIns tools(*setup);
    auto env = world->env();
    for (const auto& [k, v] : tools.env())
        env[k] = v;
    const std::string on_c = world->run_from_drive_c("Kestrelink");
    const auto installed =
        test::run_kestrelink(setup->wine64.string(), {launcher, "detached", on_c, "--install-service"}, env, 120s);
    EXPECT_EQ(installed.code, 0) << installed.err << world->log();
    EXPECT_EQ(installed.out, "");
    EXPECT_EQ(tools.calls("powershell").size(), 1u);
    EXPECT_EQ(tools.calls("schtasks").size(), 1u);
}

}  // namespace
}  // namespace kestrelink
