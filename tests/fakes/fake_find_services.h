#pragma once
// The scan and the printers of other computers as a test scripts them; every call is counted
// and every argument kept. Calls may come from several threads.
//
//   auto finder = std::make_shared<test::FakeFindServices>();  // AppWorld{.finder = finder}
//   finder->result = scan_record(Json::array({server("KASSA", "10.0.0.5", {printer("Чеки", 9101)})}));
//   finder->progress = {"Опрашиваю 256 адресов…"};
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/find_services.h"
#include "util/errors.h"

namespace kestrelink::test {

class FakeFindServices : public gui::FindServices {
public:
    // Set before the calls. A scan sends each progress text, then fails with `scan_error` or
    // answers `result`; the elevated run answers `elevation` (a success by default).
    std::vector<std::string> progress;
    ScanResult result;
    std::optional<std::string> scan_error;
    InstalledPrinters installed_map;
    std::vector<std::string> drivers;
    std::optional<std::string> test_page_error;
    std::function<AdminJobResult(const std::string& action, const AdminJob& spec)> elevation =
        [](const std::string&, const AdminJob&) { return AdminJobResult{.ok = true}; };

    ScanResult scan(const std::string& extra, const ScanProgress& report) override {
        note([&] { scans_.push_back(extra); });
        for (const std::string& text : progress)
            report(text);
        if (scan_error) throw RuntimeError(*scan_error);
        return result;
    }
    InstalledPrinters installed() override {
        note([&] { ++installed_calls_; });
        return installed_map;
    }
    std::vector<std::string> local_drivers() override {
        note([&] { ++driver_calls_; });
        return drivers;
    }
    void print_test(const std::string& title) override {
        note([&] { test_pages_.push_back(title); });
        if (test_page_error) throw RuntimeError(*test_page_error);
    }
    AdminJobResult elevated(const std::string& action, const AdminJob& spec) override {
        note([&] { elevated_.emplace_back(action, spec); });
        return elevation(action, spec);
    }

    std::vector<std::string> scans() const { return read(scans_); }
    int installed_calls() const { return read(installed_calls_); }
    int driver_calls() const { return read(driver_calls_); }
    std::vector<std::string> test_pages() const { return read(test_pages_); }
    std::vector<std::pair<std::string, AdminJob>> elevated_runs() const { return read(elevated_); }

private:
    template <typename F>
    void note(F&& fn) {
        std::lock_guard hold(mu_);
        fn();
    }
    template <typename T>
    T read(const T& value) const {
        std::lock_guard hold(mu_);
        return value;
    }

    mutable std::mutex mu_;
    std::vector<std::string> scans_;
    int installed_calls_ = 0;
    int driver_calls_ = 0;
    std::vector<std::string> test_pages_;
    std::vector<std::pair<std::string, AdminJob>> elevated_;
};

}  // namespace kestrelink::test
