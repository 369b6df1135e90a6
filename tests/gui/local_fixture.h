#pragma once
// The printers tab over the real panel: the window of app_fixture.h whose client talks to a
// service object on a loopback port (panel_world.h) and notes every POST it sends, and the
// entries a test hands the tab by hand.
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "common/constants.h"
#include "gui/app_fixture.h"
#include "gui/local_tab.h"
#include "panel/panel_world.h"
#include "support/free_port.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "util/file.h"
#include "util/file_open.h"

namespace kestrelink::test {

// The window's client, noting each POST before it goes out.
class RecordingApi : public gui::Api {
public:
    using gui::Api::Api;

    struct Post {
        std::string path;
        Json body;
        std::chrono::seconds timeout;
        bool operator==(const Post&) const = default;
    };

    Json post(const std::string& path, const Json& obj, std::chrono::seconds timeout) const override {
        {
            std::lock_guard hold(mu_);
            posts_.push_back({path, obj, timeout});
        }
        return gui::Api::post(path, obj, timeout);
    }

    std::vector<Post> posts() const {
        std::lock_guard hold(mu_);
        return posts_;
    }

private:
    mutable std::mutex mu_;
    mutable std::vector<Post> posts_;
};

// Ethernet at 192.168.1.10 and the VPN adapter wg0 at 10.8.0.2, in the service's order.
inline Json two_adapters() {
    return json_parse(R"([
        {"name": "Ethernet", "vpn": false, "addresses": [{"ip": "192.168.1.10", "prefix": 24}]},
        {"name": "wg0", "vpn": true, "addresses": [{"ip": "10.8.0.2", "prefix": 24}]}])");
}

// A PrinterEntry as the service sends it: an office printer on USB001, ready, shared on 9101
// and listening unless the test changes it.
inline Json local_printer(const std::string& name, const std::string& kind = "office", bool network = false) {
    return Json{{"name", name},
                {"title", name},
                {"kind", kind},
                {"network", network},
                {"driver", "Generic / Text Only"},
                {"port", "USB001"},
                {"status_text", "готов"},
                {"jobs", 0},
                {"listening", true},
                {"cfg", {{"enabled", true}, {"port", 9101}, {"queue", "q1"}, {"split_idle_ms", 0}}}};
}

inline Json status_of(const Json& printers) {
    return Json{{"version", "1.0.0"}, {"printers", printers}};
}

// The window's client notes its POSTs and sends them to a loopback port where nothing listens.
class LocalTabTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        write_file(dir / "config.json", json_dump(Json{{"panel_port", free_port()}}));
        recording = std::make_shared<RecordingApi>(utf8_of(dir / "config.json"));
        api = recording;
    }

    gui::LocalTab& tab() { return probe().local_tab(); }
    gui::LocalCard& card(const std::string& name) {
        for (auto& [n, c] : tab().cards)
            if (n == name) return *c;
        throw std::logic_error("no card " + name);
    }
    std::string text(const std::string& widget, const char* option = "-text") {
        return tk().call({widget, "cget", option}).text();
    }
    // The buttons on the right of a card by their text.
    std::string button(const gui::LocalCard& c, const std::string& caption) {
        for (const std::string& w : tk().call({"winfo", "children", c.path() + ".side"}).items())
            if (tk().call({"winfo", "class", w}).text() == "TButton" && text(w) == caption) return w;
        throw std::logic_error("no button " + caption);
    }
    // The top-level windows over the main window.
    std::vector<std::string> toplevels() {
        std::vector<std::string> out;
        for (const std::string& w : tk().call({"winfo", "children", "."}).items())
            if (tk().call({"winfo", "class", w}).text() == "Toplevel") out.push_back(w);
        return out;
    }
    // The one settings dialog open now, its entries found by the grid it is laid out in.
    struct DialogFields {
        std::string d, title, port, queue, split;
    };
    DialogFields dialog() {
        const std::vector<std::string> windows = toplevels();
        if (windows.size() != 1) throw std::logic_error(std::to_string(windows.size()) + " dialogs open");
        const std::string& d = windows[0];
        const auto entry = [&](int row) { return tk().call({"grid", "slaves", d, "-row", row, "-column", 1}).text(); };
        return {d, entry(0), entry(2), entry(4), entry(6)};
    }
    std::string value(const std::string& entry) { return tk().call({entry, "get"}).text(); }
    void type(const std::string& entry, const std::string& text) {
        tk().call({entry, "delete", 0, "end"});
        tk().call({entry, "insert", 0, text});
    }
    // Gives `widget` the keyboard focus, then presses `key` ("Return") there.
    void press(const std::string& widget, const std::string& key) {
        tk().call({"focus", "-force", widget});
        if (!wait_until([&] {
                tk().update();
                return tk().call({"focus"}).text() == widget;
            }))
            throw std::runtime_error("no focus for " + widget);
        tk().call({"event", "generate", widget, "<KeyPress-" + key + ">"});
    }

    std::shared_ptr<RecordingApi> recording;
};

// The window's client speaks to the real panel, whose Windows lists one printer, POS-80 titled
// «Касса 1», not shared.
class LocalPanelTest : public LocalTabTest {
protected:
    void SetUp() override {
        LocalTabTest::SetUp();
        world.windows(Json::array({{{"name", "POS-80"}, {"port", "USB001"}, {"driver", "XP-80"}}}));
        world.settings("POS-80", {{"enabled", false},
                                  {"port", free_port()},
                                  {"queue", "POS80"},
                                  {"split_idle_ms", 0},
                                  {"title", "Касса 1"}});
        world.start();
        {
            std::lock_guard hold(world.w.cfg->lock);
            world.w.cfg->data["panel_port"] = world.port();
            world.w.cfg->save();
        }
        recording = std::make_shared<RecordingApi>(CONFIG_PATH());
        api = recording;
    }

    // The printer's entry in the service's config.json on disk.
    Json saved(const std::string& name = "POS-80") {
        return json_parse(read_file(CONFIG_PATH())).at("printers").at(name);
    }

    PanelWorld world;
};

}  // namespace kestrelink::test
