// Every file the program writes, on a disk without room: each call reports the full disk in the
// system's own words, naming the file ("[Errno 28] No space left on device: '…'" on Linux,
// "[WinError 112] <Windows' Russian text>: '…'" on Windows, never the C library's English), and
// the file that was there keeps its bytes, with no temporary or half file left beside it. The
// files that were there are two pages long, so that not one byte more fits into them either.
// The same again where every write answers success and the bytes are lost below it, as a lower
// layer may do on a full disk: a file counts only once it is measured.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/job_files.h"
#include "client/package_unpack.h"
#include "common/config.h"
#include "common/gui_settings.h"
#include "fakes/fake_ownership.h"
#include "platform/folder_handle.h"
#include "print/job_buffer.h"
#include "print/job_pool.h"
#include "service/job_journal.h"
#include "support/full_disk.h"
#include "support/http_test_server.h"
#include "support/log_capture.h"
#include "support/lying_file_calls.h"
#include "support/system_said.h"
#include "support/temp_dir.h"
#include "util/errors.h"
#include "util/file.h"
#include "util/file_open.h"
#include "util/http_client.h"
#include "util/zip.h"

namespace kestrelink {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr bool WINDOWS = true;
#else
constexpr bool WINDOWS = false;
#endif

using test::full_disk_said;
using test::names_in;

// A JSON object of exactly two pages, ending with a line end (as the journal's lines do).
std::string two_pages() {
    const std::string head = "{\"pad\": \"", tail = "\"}\r\n";
    return head + std::string(8192 - head.size() - tail.size(), 'o') + tail;
}

// More than the last page of any file holds free.
std::string new_bytes() {
    std::string out;
    for (int i = 0; out.size() < 65536; ++i)
        out += "строка " + std::to_string(i) + "\n";
    return out;
}

// What a call that must fail said: its OsError's text, "" when it did not fail.
std::string said_by(const std::function<void()>& call) {
    try {
        call();
    } catch (const OsError& e) {
        return e.what();
    }
    return "";
}

struct Case {
    const char* what;
    const char* file;  // the file that was there ("" for none), and the one the error names
    // The failure's text; `dir` holds the file, `at` is its path text.
    std::function<std::string(const fs::path& dir, const std::string& at)> call;
    // Whether a file was there before; a new one is made under a name that is free (`drawn`: a
    // name that starts with `file`, the rest drawn at random).
    bool there = true;
    bool drawn = false;
    // What else lies in `dir` before the call (a job file beside its result); it stays.
    std::function<void(const fs::path& dir)> beside = {};
    // What is left, where it lies elsewhere than in `dir` (a folder moved aside), checked and
    // cleared instead of `dir`'s names.
    std::function<void(const fs::path& dir)> left = {};
    // Whether the write itself fails, before anything measures the file (a print job's file is
    // measured when it is handed over): then a write that only says it succeeded shows nothing.
    bool only_at_the_write = false;
};

// The folder a case moved aside, beside `dir`; none when there is not exactly one.
std::optional<fs::path> moved_aside(const fs::path& dir) {
    std::optional<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir.parent_path())) {
        if (!utf8_of(e.path().filename()).starts_with(utf8_of(dir.filename()) + platform::ASIDE_MARK)) continue;
        if (found) return std::nullopt;
        found = e.path();
    }
    return found;
}

// Every write of the program, as the table of the tests below runs it.
std::vector<Case> every_write(const std::string& old, const std::string& fresh,
                              std::optional<test::HttpTestServer>& server) {
    return {
        {"a file replaced in one piece", "file.json",
         [&](const fs::path&, const std::string& at) { return said_by([&] { write_file_atomic(at, fresh); }); }},
        {"a file for its owner alone", "secret.json",
         [&](const fs::path&, const std::string& at) {
             return said_by([&] { write_file_atomic(at, fresh, {.owner_only = true}); });
         }},
        {"an append", "crash.log",
         [&](const fs::path&, const std::string& at) { return said_by([&] { append_file(at, fresh); }); }},
        {"a new file", "kl-job-",
         [&](const fs::path&, const std::string& at) { return said_by([&] { write_new_file(at, ".json", fresh); }); },
         false, true},
        {"an archive's entry", "entry.txt",
         [&](const fs::path& dir, const std::string& at) {
             const ZipReader zip(utf8_of(dir.parent_path() / "archive.zip"));
             return said_by([&] { zip.extract(0, at); });
         }},
        {"a print job in its file",
         "job-",
         [&](const fs::path& dir, const std::string&) {
             JobPool pool(4096, 4096);
             JobBuffer job(utf8_of(dir), pool);
             return said_by([&] { job.append(fresh.data(), fresh.size()); });
         },
         false,
         true,
         {},
         {},
         true},
        {"a download", "download.bin",
         [&](const fs::path&, const std::string& at) {
             HttpRequest request;
             request.url = server->url("/download");
             return said_by([&] { native_http_client().get_to_file(request, at); });
         },
         false},
        {"the journal of jobs", "jobs.jsonl",
         [&](const fs::path&, const std::string& at) {
             const test::LogCapture log;
             JobJournal journal(at);
             journal.add({.t = "01.02.2024 10:00:00",
                          .printer = "Офис",
                          .proto = "RAW",
                          .peer = "127.0.0.1",
                          .size = 1,
                          .ok = true,
                          .info = fresh.substr(0, 5000)});
             for (const auto& r : log.records())
                 if (r.message.starts_with("Не записал журнал заданий: ")) return r.message;
             return std::string();
         }},
        {"the window's settings", "окно.json",
         [&](const fs::path&, const std::string& at) {
             GuiSettings gui(at);
             gui.with([&](Json& d) { d["scan_extra"] = fresh; });
             return said_by([&] { save_gui_settings(gui); });
         }},
        {"the service's settings", "config.json",
         [&](const fs::path&, const std::string& at) {
             Config cfg(at);
             cfg.data["pad"] = fresh;
             return said_by([&] { cfg.save(); });
         }},
        // The folder's own files come along into the folder made anew, each whole or not at all.
        {"a file carried from a folder moved aside",
         "config.json",
         [&](const fs::path& dir, const std::string&) {
             test::FakeOwnership own;
             own.foreign.insert(utf8_of(dir));
             std::vector<platform::MovedAside> moved;
             const std::string said =
                 said_by([&] { platform::FolderHandle::own(utf8_of(dir), platform::NotOwn::move_aside, &moved); });
             if (!said.empty() || moved.size() != 1 || moved[0].skipped.size() != 1) return "moved: " + said;
             return moved[0].skipped[0].reason;
         },
         true,
         false,
         {},
         [&](const fs::path& dir) {
             EXPECT_EQ(names_in(dir), std::set<std::string>{}) << "a half copy is left";
             const std::optional<fs::path> aside = moved_aside(dir);
             ASSERT_TRUE(aside);
             EXPECT_EQ(names_in(*aside), std::set<std::string>{"config.json"});
             EXPECT_TRUE(test::read_file(*aside / "config.json") == old) << "the file carried is changed";
             fs::remove_all(*aside);
         }},
        {"a driver's file unpacked", "entry.txt",
         [&](const fs::path& dir, const std::string&) {
             const ZipReader zip(utf8_of(dir.parent_path() / "archive.zip"));
             const platform::FolderHandle folder = platform::FolderHandle::open_trusted(utf8_of(dir));
             return said_by([&] { unpack_package(zip, folder, ""); });
         },
         false},
        {"an elevated job's result", "kl-job-1.out.json",
         [&](const fs::path& dir, const std::string& at) {
             const test::LogCapture log;  // the job's own failure: its file is no JSON
             return said_by([&] { run_job_file("--add-printer", utf8_of(dir / "kl-job-1.json"), at); });
         },
         false, false, [&](const fs::path& dir) { test::write_file(dir / "kl-job-1.json", "не JSON"); }},
        {"crash.log of a role with the highest rights", "crash.log",
         [&](const fs::path& dir, const std::string&) {
             test::FakeOwnership own;  // the file is the program's own
             return said_by(
                 [&] { platform::FolderHandle::open_trusted(utf8_of(dir)).append_own_file("crash.log", fresh); });
         }},
    };
}

// The setup every case shares: the archive beside the cases' folder, and the server of downloads.
void prepare(const fs::path& disk, const std::string& fresh, std::optional<test::HttpTestServer>& server) {
    server.emplace();
    server->set("/download", {.body = fresh});
    test::write_file(disk / "entry.txt", fresh);
    write_zip(utf8_of(disk / "archive.zip"), {{"entry.txt", utf8_of(disk / "entry.txt")}});
    fs::remove(disk / "entry.txt");
}

// What makes the writes of a case fail, and what undoes it.
struct Spoiler {
    std::function<void()> spoil, mend;
};

// Runs `c` in a new folder of `disk`, its writes spoiled, and checks what it said and left.
void run_case(const Case& c, const fs::path& disk, const std::string& old, const Spoiler& writes) {
    SCOPED_TRACE(c.what);
    const fs::path dir = disk / "case";
    fs::create_directories(dir);
    const fs::path file = dir / path_from_utf8(c.file);
    if (c.there) test::write_file(file, old);
    if (c.beside) c.beside(dir);
    const std::set<std::string> before = names_in(dir);

    writes.spoil();
    const std::string said = c.call(dir, utf8_of(file));
    writes.mend();
    EXPECT_NE(said.find(full_disk_said() + ": '" + utf8_of(file) + (c.drawn ? "" : "'")), std::string::npos) << said;
    if (WINDOWS) {
        EXPECT_EQ(said.find("[Errno"), std::string::npos) << said;
    }
    if (c.left) {
        c.left(dir);
    } else {
        EXPECT_EQ(names_in(dir), before) << "a temporary or a half file is left";
        if (c.there) {
            EXPECT_TRUE(test::read_file(file) == old) << "the file that was there is changed";
        }
    }
    fs::remove_all(dir);
}

TEST(FullDisk, EveryWriteSaysSoAndKeepsTheFileThatWasThere) {
    const std::string old = two_pages(), fresh = new_bytes();
    if (WINDOWS) {
        ASSERT_TRUE(test::cyrillic(full_disk_said())) << full_disk_said();
    }
    // Made inside the body: on Linux that runs in a child process, which gets no threads of its
    // parent (and a lock one of them held at the fork would stay held there).
    std::optional<test::HttpTestServer> server;
    const std::vector<Case> cases = every_write(old, fresh, server);

    const std::optional<int> r = test::on_small_disk([&](const fs::path& disk) {
        prepare(disk, fresh, server);
        fs::path filler;
        const Spoiler full{[&] { filler = test::fill_up(disk); }, [&] { fs::remove(filler); }};
        for (const Case& c : cases)
            run_case(c, disk, old, full);
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    if (!r) GTEST_SKIP() << test::NO_SMALL_DISK;
    EXPECT_EQ(r, 0) << "the failures are printed above";
}

// A write that answers success while the bytes never reach the file: the finish that measures it
// says full disk, so no temporary takes a file's place and no new file is left half.
TEST(FullDisk, AWriteThatSaysItTookBytesTheFileLacksIsAFullDisk) {
    const std::string old = two_pages(), fresh = new_bytes();
    std::optional<test::HttpTestServer> server;
    const std::vector<Case> cases = every_write(old, fresh, server);
    const test::TempDir disk;
    prepare(disk.path(), fresh, server);
    test::LyingFileCalls calls;
    const Spoiler lost{[&] { calls.lose_writes = true; }, [&] { calls.lose_writes = false; }};
    for (const Case& c : cases)
        if (!c.only_at_the_write) run_case(c, disk.path(), old, lost);
}

}  // namespace
}  // namespace kestrelink
