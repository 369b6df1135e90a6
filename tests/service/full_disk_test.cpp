// Every file the program writes, on a disk without room: each call reports the full disk in the
// system's own words, naming the file ("[Errno 28] No space left on device: '…'" on Linux,
// "[WinError 112] <Windows' Russian text>: '…'" on Windows, never the C library's English), and
// the file that was there keeps its bytes, with no temporary left beside it. The files that were
// there are two pages long, so that not one byte more fits into them either.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "common/config.h"
#include "common/gui_settings.h"
#include "print/job_buffer.h"
#include "print/job_pool.h"
#include "service/job_journal.h"
#include "support/full_disk.h"
#include "support/http_test_server.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "util/errors.h"
#include "util/file.h"
#include "util/file_open.h"
#include "util/http_client.h"
#include "util/zip.h"

#ifdef _WIN32
#include <windows.h>

#include "util/win32/windows_error.h"
#endif

namespace kestrelink {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr bool WINDOWS = true;

// Windows' own words, in Russian on a Russian system (and under Wine in the Russian locale).
std::string full_disk_said() {
    std::string text = windows_message(ERROR_DISK_FULL);
    while (text.ends_with('.'))
        text.pop_back();
    return "[WinError 112] " + text;
}
#else
constexpr bool WINDOWS = false;

std::string full_disk_said() {
    return "[Errno 28] No space left on device";
}
#endif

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

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        out.insert(utf8_of(e.path().filename()));
    return out;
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
};

TEST(FullDisk, EveryWriteSaysSoAndKeepsTheFileThatWasThere) {
    const std::string old = two_pages(), fresh = new_bytes();
    // Cyrillic letters begin with the byte 0xD0 or 0xD1 in UTF-8.
    if (WINDOWS) {
        ASSERT_NE(full_disk_said().find_first_of("\xD0\xD1"), std::string::npos) << full_disk_said();
    }
    // Made inside the body: on Linux that runs in a child process, which gets no threads of its
    // parent (and a lock one of them held at the fork would stay held there).
    std::optional<test::HttpTestServer> server;
    const Case cases[] = {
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
        {"a print job in its file", "job-",
         [&](const fs::path& dir, const std::string&) {
             JobPool pool(4096, 4096);
             JobBuffer job(utf8_of(dir), pool);
             return said_by([&] { job.append(fresh.data(), fresh.size()); });
         },
         false, true},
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
    };

    const std::optional<int> r = test::on_small_disk([&](const fs::path& disk) {
        server.emplace();
        server->set("/download", {.body = fresh});
        test::write_file(disk / "entry.txt", fresh);
        write_zip(utf8_of(disk / "archive.zip"), {{"entry.txt", utf8_of(disk / "entry.txt")}});
        fs::remove(disk / "entry.txt");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const fs::path dir = disk / "case";
            fs::create_directories(dir);
            const fs::path file = dir / path_from_utf8(c.file);
            if (c.there) test::write_file(file, old);
            const fs::path filler = test::fill_up(disk);

            const std::string said = c.call(dir, utf8_of(file));
            EXPECT_NE(said.find(full_disk_said() + ": '" + utf8_of(file) + (c.drawn ? "" : "'")), std::string::npos)
                << said;
            if (WINDOWS) {
                EXPECT_EQ(said.find("[Errno"), std::string::npos) << said;
            }
            if (!c.there) {
                EXPECT_EQ(names_in(dir), std::set<std::string>{}) << "a short file is left";
            } else {
                EXPECT_EQ(names_in(dir), std::set<std::string>{c.file});
                EXPECT_TRUE(test::read_file(file) == old) << "the file that was there is changed";
            }
            fs::remove(filler);
            fs::remove_all(dir);
        }
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    if (!r) GTEST_SKIP() << test::NO_SMALL_DISK;
    EXPECT_EQ(r, 0) << "the failures are printed above";
}

}  // namespace
}  // namespace kestrelink
