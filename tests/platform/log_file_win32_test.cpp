// Windows' byte-range locks hold writes off, and any user may open the log to read and lock a
// range of it. A record of the log never waits on that: it is kept, and written once the file is
// free, in order; past the bound the later records are dropped and one record says how many.
// Wine holds off another's lock, but not a write into a range another process locked: there the
// refusal Windows gives (ERROR_LOCK_VIOLATION) comes from the file calls a test installs.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/log_file.h"
#include "platform/processes.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "util/file.h"
#include "util/system_file.h"

namespace kestrelink::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// hold_file.exe (tests/support/win32/hold_file.cpp) holding the whole range of `file`, opened to
// read alone, until let go.
class RangeHolder {
public:
    RangeHolder(const fs::path& file, fs::path stop) : stop_(std::move(stop)) {
        std::wstring self(MAX_PATH, L'\0');
        self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
        const fs::path holder = fs::path(self).parent_path() / "hold_file.exe";
        // Started by hand: its standard output tells when the range is held.
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        HANDLE out_read = nullptr, out_write = nullptr;
        EXPECT_TRUE(CreatePipe(&out_read, &out_write, &sa, 0));
        SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = out_write;
        std::wstring line =
            L"\"" + holder.wstring() + L"\" \"" + file.wstring() + L"\" \"" + stop_.wstring() + L"\" locked";
        PROCESS_INFORMATION pi{};
        EXPECT_TRUE(CreateProcessW(holder.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                   nullptr, &si, &pi));
        CloseHandle(out_write);
        process_ = pi.hProcess;
        CloseHandle(pi.hThread);
        char said[8] = {};
        DWORD got = 0;
        held = ReadFile(out_read, said, 4, &got, nullptr) && std::string(said, got) == "held";
        CloseHandle(out_read);
    }
    ~RangeHolder() { let_go(); }
    RangeHolder(const RangeHolder&) = delete;
    RangeHolder& operator=(const RangeHolder&) = delete;

    void let_go() {
        if (!process_) return;
        test::write_file(stop_, "");
        WaitForSingleObject(process_, 30000);
        CloseHandle(process_);
        process_ = nullptr;
        fs::remove(stop_);
    }

    bool held = false;

private:
    fs::path stop_;
    HANDLE process_ = nullptr;
};

std::string text_of(const fs::path& file) {
    try {
        return test::read_file(file);
    } catch (...) {
        return "<unreadable>";
    }
}

// Every write refused as a range another process locked refuses it, while `locked`.
class LockedRange : public FileCalls {
public:
    LockedRange() { set_file_calls(this); }
    ~LockedRange() override { set_file_calls(nullptr); }
    LockedRange(const LockedRange&) = delete;
    LockedRange& operator=(const LockedRange&) = delete;

    SystemError write(SystemHandle h, const char* data, size_t size, size_t& done) noexcept override {
        done = 0;
        if (locked) return ERROR_LOCK_VIOLATION;
        return FileCalls::write(h, data, size, done);
    }

    std::atomic<bool> locked{false};
};

struct Case {
    const char* what;
    int records;
    int written;  // of them, in the file once it is free
};

const Case CASES[] = {
    {"a few records", 3, 3},
    {"as many as are kept", 10000, 10000},
    {"more than are kept", 10007, 10000},
};

TEST(LogRangeLocked, RecordsARangeLockKeptOutAreWrittenInOrderOnceTheFileIsFree) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const fs::path log = dir / "kestrelink.log";
        LockedRange range;
        auto sink = open_log_file(log.string());
        sink->emit("первая запись");

        range.locked = true;
        const auto started = std::chrono::steady_clock::now();
        for (int i = 0; i < c.records; ++i)
            sink->emit("запись " + std::to_string(i));
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "a record waited on the lock";
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(text_of(log), "первая запись\r\n");
        range.locked = false;

        std::string expected = "первая запись\r\n";
        for (int i = 0; i < c.written; ++i)
            expected += "запись " + std::to_string(i) + "\r\n";
        if (c.written < c.records) {
            // Written by the thread that tries again, before any later record.
            ASSERT_TRUE(test::wait_until([&] { return text_of(log).size() > expected.size(); }, 20s));
            const std::string all = text_of(log);
            EXPECT_EQ(all.substr(0, expected.size()), expected);
            const std::string notice = all.substr(expected.size());
            EXPECT_NE(notice.find(" WARNING Журнал: не записано записей: " + std::to_string(c.records - c.written) +
                                  " — файл журнала держала занятым другая программа\r\n"),
                      std::string::npos)
                << notice;
            EXPECT_EQ(std::count(notice.begin(), notice.end(), '\n'), 1) << notice;
        } else {
            EXPECT_TRUE(test::wait_until([&] { return text_of(log) == expected; }, 20s)) << text_of(log).substr(0, 500);
        }
        sink->emit("после");
        EXPECT_TRUE(text_of(log).ends_with("после\r\n"));
    }
}

// Another process that opened the log to read and locked its whole range makes no record wait:
// the writers take turns on a file it cannot open. Every record is in the file, in order, once the
// range is free.
TEST(LogRangeLocked, AProcessHoldingTheWholeRangeHoldsNoRecordBack) {
    test::TempDir dir;
    const fs::path log = dir / "kestrelink.log";
    auto sink = open_log_file(log.string());
    sink->emit("первая запись");
    RangeHolder holder(log, dir / "stop");
    ASSERT_TRUE(holder.held);
    std::string expected = "первая запись\r\n";
    auto writing = std::async(std::launch::async, [&] {
        for (int i = 0; i < 20; ++i)
            sink->emit("запись " + std::to_string(i));
    });
    const bool done = writing.wait_for(20s) == std::future_status::ready;
    holder.let_go();
    EXPECT_TRUE(done) << "a record waited on the range";
    writing.wait();
    for (int i = 0; i < 20; ++i)
        expected += "запись " + std::to_string(i) + "\r\n";
    EXPECT_TRUE(test::wait_until([&] { return text_of(log) == expected; }, 20s)) << text_of(log);
}

}  // namespace
}  // namespace kestrelink::platform
