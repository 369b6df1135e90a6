// The shared-folders object: its construction, its two views over config.json files, the script
// texts and the firewall rule.
#include "folders/folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "common/config.h"
#include "fakes/fake_machine.h"
#include "fakes/fake_processes.h"
#include "folders/folders_probe.h"
#include "folders/golden.h"
#include "support/error_text.h"
#include "support/folder_records.h"
#include "support/links.h"
#include "support/log_capture.h"
#include "support/ps_literal.h"
#include "support/scoped_env.h"
#include "support/stand_in_tools.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "util/clock.h"
#include "util/errors.h"
#include "util/json.h"

namespace kestrelink::test {
namespace {

using namespace std::chrono_literals;

TEST(FoldersTest, ConstructorAddsMissingMapsWithoutSaving) {
    TempDir dir;
    Config cfg((dir / "config.json").string());
    // Only the absent map may be added; the client map is there already and has to keep its
    // record.
    cfg.data.erase("folders");
    cfg.data["folder_clients"] = Json{{"abc", {{"host", "PC"}}}};
    Folders f(cfg);
    EXPECT_EQ(cfg.data["folders"], Json::object());
    EXPECT_EQ(cfg.data["folder_clients"], (Json{{"abc", {{"host", "PC"}}}}));
    EXPECT_FALSE(std::filesystem::exists(dir / "config.json"));
    EXPECT_EQ(f.status(), Json::array());
    EXPECT_EQ(f.public_list(), Json::array());
    // The firewall state has three values: empty for not known yet, false for the rule off, true
    // for the rule on. While it is empty, the first `_firewall()` runs a script whatever the need
    // is.
    EXPECT_FALSE(FoldersProbe(f).fw_ok().has_value());
}

// A config.json written as a user's file would be, and the store and folders object over it.
class FolderWorld : public ::testing::Test {
protected:
    std::string path() const { return (tmp / "config.json").string(); }

    void load(const Json& file) {
        // The old Folders object goes before the Config it works on is replaced. The new pair then
        // starts as after a restart: the records come from the file, while check results and the
        // firewall state begin empty.
        write_file(tmp / "config.json", json_dump(file, {.indent = 2}));
        f.reset();
        cfg = std::make_unique<Config>(path());
        f = std::make_unique<Folders>(*cfg);
    }

    // Real folders under `tmp`, unlike the struct of the same name in folder_world.h, which fakes
    // paths, rights and scripts. `f` is declared after `cfg`, so it is destroyed first.
    TempDir tmp;
    std::unique_ptr<Config> cfg;
    std::unique_ptr<Folders> f;
};

TEST_F(FolderWorld, ConstructionAddsMissingMapsKeepsExistingOnesAndSavesNothing) {
    // The record already carries its place. Without one, the constructor could take the place and
    // save it, and the check that nothing is saved would not hold.
    const Json folder = folder_record("D:\\Фото", "read", "", Json::object(), "D:\\Фото", "07.03.2025 14:05");
    const Json client = folder_client_record("klc_0123456789", "PC-2", "10.0.0.2", "");
    struct Case {
        const char* what;
        Json file;
        std::vector<std::string> erased;  // keys the store's data lacks before the object is made
        Json folders, clients;
    } cases[] = {
        {"file without the maps", {{"panel_port", 8100}}, {}, Json::object(), Json::object()},
        {"data without the maps",
         {{"panel_port", 8100}},
         {"folders", "folder_clients"},
         Json::object(),
         Json::object()},
        {"data without folders",
         {{"folder_clients", {{"0123456789abcdef", client}}}},
         {"folders"},
         Json::object(),
         {{"0123456789abcdef", client}}},
        {"both present",
         {{"folders", {{"Фото", folder}}}, {"folder_clients", {{"0123456789abcdef", client}}}},
         {},
         {{"Фото", folder}},
         {{"0123456789abcdef", client}}},
        {"maps of another kind", {{"folders", Json::array()}, {"folder_clients", "x"}}, {}, Json::array(), "x"},
    };
    // A key left out of the file may still be in the loaded data, so the cases that need it gone
    // erase it from the store after loading. In the last case an array and a string stand where
    // maps belong: the constructor adds what is absent but does not replace a value of another
    // kind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(tmp / "config.json", json_dump(c.file, {.indent = 2}));
        const std::string before = read_file(tmp / "config.json");
        Config store(path());
        for (const std::string& key : c.erased)
            store.data.erase(key);
        Folders made(store);
        EXPECT_EQ(store.data["folders"], c.folders);
        EXPECT_EQ(store.data["folder_clients"], c.clients);
        // The bytes are compared, not the parsed values, so even a save that only changed the
        // layout would show. A save writes through config.json.tmp, so that file must not be left
        // behind either.
        EXPECT_EQ(read_file(tmp / "config.json"), before);
        EXPECT_FALSE(std::filesystem::exists(path() + ".tmp"));
        EXPECT_FALSE(FoldersProbe(made).fw_ok().has_value());
        EXPECT_EQ(FoldersProbe(made).fails().keys(), 0u);
        // The next save writes them.
        store.save();
        const Json saved = json_parse(read_file(tmp / "config.json"));
        EXPECT_EQ(saved["folders"], c.folders);
        EXPECT_EQ(saved["folder_clients"], c.clients);
    }
}

// A record written before folders kept their place takes the place its path leads to at the first
// load when no link lies on the way, and keeps it from then on: a link planted after that cannot
// move it, not even across a restart. One reached through a link takes none, since the link may
// have been planted after the folder was opened; a record that has its place keeps it, wherever
// the path leads now.
TEST_F(FolderWorld, ARecordWithoutItsPlaceTakesItOnceWhereNoLinkLiesOnTheWay) {
    namespace fs = std::filesystem;
    // Each folder stands for one case: `own` is reached directly, `link` leads to it, `other` is
    // where the link is turned later, and `gone` is never created.
    const fs::path own = tmp / "Своя", link = tmp / "Ссылка", other = tmp / "Другая", gone = tmp / "Нет";
    fs::create_directories(own);
    fs::create_directories(other);
    // Some systems do not let this user create links; the test is then skipped, since its main
    // case cannot be set up.
    if (!plant_link(own, link)) GTEST_SKIP() << NO_LINKS;
    auto record = [](const fs::path& path) {
        return folder_record(path.string(), "change", "", Json::object(), std::nullopt, "07.03.2025 14:05");
    };
    // The path leads to `own` while the stored place names `other`. If the constructor worked the
    // place out again, the value would change to `own` and the comparison would fail.
    Json placed = record(own);
    placed["final_path"] = other.string();
    load({{"folders", {{"Ссылка", record(link)}, {"Нет", record(gone)}, {"Своя", placed}, {"Прямая", record(own)}}}});

    Json expected = {{"Ссылка", record(link)}, {"Нет", record(gone)}, {"Своя", placed}, {"Прямая", record(own)}};
    // `canonical` fails on a path that does not exist, while `weakly_canonical` resolves the part
    // that does and appends the rest, so a folder that is gone can still be given a place.
    expected["Нет"]["final_path"] = fs::weakly_canonical(gone).string();  // as far as it exists
    expected["Прямая"]["final_path"] = fs::canonical(own).string();
    // Here the constructor does save, since two of the records gained a place. The dumps are
    // compared as text so that the order of the folders counts too.
    EXPECT_EQ(json_parse(read_file(tmp / "config.json"))["folders"].dump(), expected.dump());  // in this key order
    EXPECT_EQ(cfg->data["folders"], expected);

    // Re-pointed, then a restart: the places stay, the link still gives none, nothing is saved.
    fs::remove(link);
    ASSERT_TRUE(plant_link(other, link));
    // Taken after the link was turned: the file still holds what the first load saved, and loading
    // it again plays the restart.
    const std::string before = read_file(tmp / "config.json");
    load(json_parse(before));
    EXPECT_EQ(cfg->data["folders"], expected);
    // `load` writes the file itself, so the file being there would not tell whether the
    // constructor saved. With the file removed and another object made over the same store, any
    // save would bring it back.
    fs::remove(tmp / "config.json");
    f = std::make_unique<Folders>(*cfg);
    EXPECT_FALSE(fs::exists(tmp / "config.json"));
}

TEST_F(FolderWorld, ViewsShowEveryFolderAndOfferTheWorkingOnes) {
    // `here` exists and `gone` does not; together they show that "exists" is looked up on the
    // disk, apart from the result of the last check.
    const std::string here = tmp.str();
    const std::string gone = (tmp / "пропала").string();
    const Json grant_t = {{"t", "07.03.2025 14:05"}};
    const Json full_record = folder_client_record("klc_fedcba9876", "БУХГАЛТЕРИЯ", "10.0.0.7", "08.03.2025 09:00");
    auto folder = [](const std::string& path, Json grants = Json::object()) {
        return folder_record(path, "read", "1234-5678", grants);
    };
    auto shown = [](const std::string& path, Json state, bool exists, Json clients = Json::array()) {
        return Json{{"name", "Фото"},
                    {"path", path},
                    {"rights", "read"},
                    {"code", "1234-5678"},
                    {"state", state},
                    {"exists", exists},
                    {"clients", std::move(clients)}};
    };
    const Json offered = Json::array({{{"name", "Фото"}, {"rights", "read"}, {"need_code", true}}});
    // A folder is offered when its last check succeeded (state "") or when it has not been checked
    // yet (null); any error text withholds it. The disk does not decide this: a folder deleted
    // after a good check has "exists" false and is still offered. Clients are listed from the
    // folder's grants, in their order: a grant without a client record shows "?" as host and
    // blanks, and a client record without a grant is not listed. A record without rights counts as
    // "change", and one without a code needs none.
    struct Case {
        const char* what;
        Json folders, clients;
        std::optional<std::string> state;  // of the folder "Фото"
        Json status, offered;
    } cases[] = {
        {"no folders", Json::object(), Json::object(), std::nullopt, Json::array(), Json::array()},
        {"a map of another kind", Json::array({1}), Json::object(), std::nullopt, Json::array(), Json::array()},
        {"not checked yet",
         {{"Фото", folder(here)}},
         Json::object(),
         std::nullopt,
         Json::array({shown(here, nullptr, true)}),
         offered},
        {"last check failed",
         {{"Фото", folder(here)}},
         Json::object(),
         "Отказано в доступе",
         Json::array({shown(here, "Отказано в доступе", true)}),
         Json::array()},
        {"path missing at the check",
         {{"Фото", folder(gone)}},
         Json::object(),
         "папки " + gone + " нет",
         Json::array({shown(gone, "папки " + gone + " нет", false)}),
         Json::array()},
        {"deleted after success",
         {{"Фото", folder(gone)}},
         Json::object(),
         "",
         Json::array({shown(gone, "", false)}),
         offered},
        {"grant without record, in grant order",
         {{"Фото", folder(here, {{"fedcba9876543210", grant_t}, {"0123456789abcdef", grant_t}})}},
         {{"fedcba9876543210", full_record}, {"ffffffffffffffff", full_record}},
         "",
         Json::array({shown(here, "", true,
                            Json::array({{{"id", "fedcba9876543210"},
                                          {"host", "БУХГАЛТЕРИЯ"},
                                          {"ip", "10.0.0.7"},
                                          {"since", "07.03.2025 14:05"},
                                          {"seen", "08.03.2025 09:00"},
                                          {"account", "klc_fedcba9876"}},
                                         {{"id", "0123456789abcdef"},
                                          {"host", "?"},
                                          {"ip", ""},
                                          {"since", "07.03.2025 14:05"},
                                          {"seen", ""},
                                          {"account", ""}}}))}),
         offered},
        {"record without rights, code and grants",
         {{"Фото", {{"path", here}}}},
         Json::object(),
         std::nullopt,
         Json::array({{{"name", "Фото"},
                       {"path", here},
                       {"rights", "change"},
                       {"code", ""},
                       {"state", nullptr},
                       {"exists", true},
                       {"clients", Json::array()}}}),
         Json::array({{{"name", "Фото"}, {"rights", "change"}, {"need_code", false}}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        load({{"folders", c.folders}, {"folder_clients", c.clients}});
        // Set after `load`, which makes a new Folders object and with it an empty set of states.
        // Cases without a state stay unchecked and expect null.
        if (c.state) FoldersProbe(*f).state().set("Фото", *c.state);
        EXPECT_EQ(f->status(), c.status);
        EXPECT_EQ(f->public_list(), c.offered);
    }
}

TEST_F(FolderWorld, ViewsOrderByLowerCasedNameWhateverTheMapOrder) {
    std::vector<std::string> names = {"Архив", "ZIP", "база"};
    // `next_permutation` reaches all six orders of the three names only when it starts from the
    // sorted one.
    std::sort(names.begin(), names.end());
    do {
        Json folders = Json::object();
        for (const std::string& n : names)
            folders[n] = {{"path", tmp.str()}};
        load({{"folders", folders}});
        std::vector<std::string> listed, offered;
        for (const Json& e : f->status())
            listed.push_back(e["name"]);
        for (const Json& e : f->public_list())
            offered.push_back(e["name"]);
        const std::vector<std::string> expected = {"ZIP", "Архив", "база"};
        EXPECT_EQ(listed, expected) << names[0] << names[1] << names[2];
        EXPECT_EQ(offered, expected);
    } while (std::next_permutation(names.begin(), names.end()));

    // Names equal after lower-casing keep the map's order.
    for (const auto& order : {std::vector<std::string>{"zip", "ZIP"}, std::vector<std::string>{"ZIP", "zip"}}) {
        // Both names become "zip", so only a stable sort keeps them as the map has them. A
        // comparison of the names as written would put "ZIP" first in both rounds.
        load({{"folders", {{order[0], {{"path", tmp.str()}}}, {order[1], {{"path", tmp.str()}}}}}});
        const Json list = f->public_list();
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0]["name"], order[0]);
        EXPECT_EQ(list[1]["name"], order[1]);
    }
}

// The views take the configuration's lock alone: a folder operation that waits for PowerShell
// while holding the Folders lock does not hold them up.
TEST_F(FolderWorld, ViewsAnswerWhileARunHoldsTheFoldersLock) {
    load({{"folders", {{"Фото", {{"path", tmp.str()}}}}}});
    FakeProcesses processes;
    // Lets the test decide when the PowerShell run ends: the run waits on this signal, so the
    // operation stays in the middle of its work, with the lock held, until the views have been
    // tried.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    processes.answer = [released](const FakeProcesses::Call&) {
        released.wait();
        return platform::RunResult{};
    };
    std::thread operation([&] {
        // The lock is recursive, so `_firewall` can take it again on this thread.
        std::lock_guard hold(FoldersProbe(*f).lock());
        f->_firewall();
    });
    // Once the call is recorded, the operation has reached PowerShell and holds the lock; asking
    // for the views earlier could prove nothing.
    const bool running = wait_until([&] { return processes.calls().size() == 1; });
    // The views run on a thread of their own, so if they wait for the lock, the test sees a missed
    // limit of 10 s instead of hanging itself.
    auto views = std::async(std::launch::async, [&] { return std::pair(f->status(), f->public_list()); });
    const bool answered = views.wait_for(10s) == std::future_status::ready;
    // Tried from another thread because a recursive mutex would let its owner in again. A refusal
    // here, after the views were waited for, shows that the operation still held the lock all that
    // time.
    const bool held = !std::async(std::launch::async, [&] { return FoldersProbe(*f).lock().try_lock(); }).get();
    // The run is released and the thread joined before anything is asserted: an ASSERT that
    // returned earlier would destroy a thread not yet joined, which ends the whole program.
    release.set_value();
    operation.join();
    EXPECT_TRUE(running);
    EXPECT_TRUE(held);
    ASSERT_TRUE(answered);
    const auto [status, offered] = views.get();
    EXPECT_EQ(status.size(), 1u);
    EXPECT_EQ(offered.size(), 1u);
    // One folder is shared, so the released run was the one that turns the rule on, and its
    // success is remembered.
    EXPECT_EQ(FoldersProbe(*f).fw_ok(), true);
}

TEST(FolderNames, FullAccountNameIsTheComputerBackslashAccount) {
    ScopedEnv env;
    env.set("COMPUTERNAME", "БУХГАЛТЕРИЯ-1");
    EXPECT_EQ(Folders::_full("klc_0123456789"), "БУХГАЛТЕРИЯ-1\\klc_0123456789");
}

// PowerShell takes the typographic ’ for a single quote as well as the plain one, so both have to
// be doubled inside a quoted literal. The name and the path each hold both kinds, and blanks too.
const std::string NAME = "Year's end ’24";
const std::string PATH = "D:\\Общие\\O'Brien’s files";
const std::string ACCOUNT = "PC-1\\klc_0123456789";

TEST(FolderScripts, MatchTheGoldenFiles) {
    // These functions only build text, so no script is run here. The texts must match the golden
    // files exactly; a wanted change of a script needs its golden file changed with it.
    struct Case {
        const char* what;
        std::string text;
        const char* file;
    } cases[] = {
        {"share", Folders::_ps_share(NAME, PATH), "share_script.txt"},
        {"grant read", Folders::_ps_grant(NAME, ACCOUNT, "read"), "grant_read_script.txt"},
        {"grant change", Folders::_ps_grant(NAME, ACCOUNT, "change"), "grant_change_script.txt"},
        // Only "change" itself gives more than reading.
        {"grant Change", Folders::_ps_grant(NAME, ACCOUNT, "Change"), "grant_read_script.txt"},
        {"grant full", Folders::_ps_grant(NAME, ACCOUNT, "full"), "grant_read_script.txt"},
        {"grant empty", Folders::_ps_grant(NAME, ACCOUNT, ""), "grant_read_script.txt"},
        {"revoke", Folders::_ps_revoke(NAME, ACCOUNT), "revoke_script.txt"},
        {"firewall on", Folders::_ps_firewall(true), "firewall_on_script.txt"},
        {"firewall off", Folders::_ps_firewall(false), "firewall_off_script.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, golden(c.file)) << c.what;
}

// PowerShell reads every inserted literal back as the value itself.
TEST(FolderScripts, ValuesReadBackWhole) {
    const std::string share = Folders::_ps_share(NAME, PATH);
    // Points just behind "$n=", where the literal opens. `read_ps_literal` returns the value with
    // its quotes undone, and as `end` the position after the closing quote.
    const size_t n = share.find("$n=") + 3;
    auto name = read_ps_literal(share, n);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->value, NAME);
    // Proves that the literal ends where the script goes on. With the quote in "Year's" not
    // doubled, the literal would end after "Year" and these five characters would differ. The
    // path's literal starts right behind them, at `end + 5`.
    EXPECT_EQ(share.substr(name->end, 5), "; $p=");
    auto path = read_ps_literal(share, name->end + 5);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->value, PATH);
    EXPECT_EQ(share[path->end], '\n');

    const std::string grant = Folders::_ps_grant(NAME, ACCOUNT, "change");
    auto account = read_ps_literal(grant, grant.find("$a=") + 3);
    ASSERT_TRUE(account);
    EXPECT_EQ(account->value, ACCOUNT);
    // The account is the last thing on its line, so a line break has to follow its closing quote.
    EXPECT_EQ(grant[account->end], '\n');
}

// The firewall rule through the real runner and the recording stand-in "powershell".
class FirewallRule : public ::testing::Test {
protected:
    FirewallRule() {
        write_file(tmp / "config.json", "{}");
        cfg = std::make_unique<Config>((tmp / "config.json").string());
        f = std::make_unique<Folders>(*cfg);
    }
    // `test_clock` is a member, so it must not stay in use once the fixture is gone.
    ~FirewallRule() override { set_clock(nullptr); }

    void share_a_folder() {
        // Puts a record into the store's data and nothing more: no share is made and nothing is
        // saved. That is enough for `_firewall`, which takes the need for the rule from the
        // records.
        std::lock_guard hold(cfg->lock);
        cfg->data["folders"]["Фото"] = {{"path", tmp.str()}};
    }

    // Whether call `i` ran exactly the golden script inside the runner's wrapper.
    bool ran(size_t i, const std::string& file) const {
        // The golden text must stand directly between the wrapper's "try {" and "exit 0", so a
        // script with anything before or after it does not count. A call that was never made gives
        // false instead of reading past the end of the list.
        const auto calls = tools.calls();
        return i < calls.size() && calls[i].script.find("try {\n" + golden(file) + "\nexit 0\n}") != std::string::npos;
    }

    size_t errors_logged() const {
        // Counts the error records that start with the firewall's own prefix; each match adds one,
        // and errors of other work are left out.
        size_t n = 0;
        for (const auto& r : log.records())
            n += r.level == Level::Error && r.message.starts_with("Брандмауэр для папок: ");
        return n;
    }

    // `tools` uses `env` and a folder under `tmp`, and `f` works on `cfg`, so each is declared
    // after what it needs and destroyed before it.
    TempDir tmp;
    ScopedEnv env;
    StandInTools tools{env, tmp / "bin"};
    LogCapture log;
    TestClock test_clock;
    std::unique_ptr<Config> cfg;
    std::unique_ptr<Folders> f;
};

TEST_F(FirewallRule, RunsOnlyWhenTheNeedChanges) {
    tools.answer("powershell", {});
    // The state starts empty, so the first call runs the "off" script even though no folder is
    // shared, and the state becomes false. The second call finds need and state both false and
    // runs nothing. A shared folder makes the need true, which brings one "on" run, and the call
    // after that is silent again.
    f->_firewall();
    ASSERT_EQ(tools.calls().size(), 1u);
    EXPECT_TRUE(ran(0, "firewall_off_script.txt"));
    EXPECT_EQ(FoldersProbe(*f).fw_ok(), false);

    f->_firewall();
    EXPECT_EQ(tools.calls().size(), 1u);

    share_a_folder();
    f->_firewall();
    ASSERT_EQ(tools.calls().size(), 2u);
    EXPECT_TRUE(ran(1, "firewall_on_script.txt"));
    EXPECT_EQ(FoldersProbe(*f).fw_ok(), true);

    f->_firewall();
    EXPECT_EQ(tools.calls().size(), 2u);
    EXPECT_EQ(errors_logged(), 0u);
}

TEST_F(FirewallRule, FailureIsLoggedKeptAndTriedAtEveryCall) {
    struct Case {
        const char* what;
        std::function<void()> fail;
        std::string logged;  // the start of the logged error's text
    } cases[] = {
        {"script error", [&] { tools.answer("powershell", {.err = "Доступ запрещён.\r\n", .code = 1}); },
         "Брандмауэр для папок: Доступ запрещён."},
        {"time-out",
         [&] {
             // Shortens the runner's limit of 180 s to half a second; the held child then outlasts
             // it. The logged text still names the full 180 s.
             test_clock.factor = 1.0 / 360;
             set_clock(&test_clock);
             tools.answer("powershell", {.hold = true});
         },
         "Брандмауэр для папок: «powershell» не завершился за 180 с"},
        {"no powershell", [&] { tools.remove("powershell"); },
         std::string("Брандмауэр для папок: ") + StandInTools::MISSING_PROGRAM},
    };
    // From here on the rule is needed, so a state of false means there is work to do at each call.
    share_a_folder();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a real clock, a working powershell (put back if the case before
        // removed it) and a rule known to be off, and only then brings in its own failure.
        set_clock(nullptr);
        tools.answer("powershell", {});
        FoldersProbe(*f).fw_ok() = false;
        c.fail();
        const size_t before = errors_logged();
        // The second try shows that a failure is not taken as done: the state stays false, so the
        // next call runs the script and logs again. Were the state set to true in spite of the
        // error, the second call would do nothing and the count would stop at one.
        for (size_t tries = 1; tries <= 2; ++tries) {
            EXPECT_NO_THROW(f->_firewall());
            EXPECT_EQ(FoldersProbe(*f).fw_ok(), false);
            EXPECT_EQ(errors_logged(), before + tries);
        }
        EXPECT_TRUE(log.has(Level::Error, c.logged));
        // The shortened limit has to go before the run that should succeed, or a slow start of the
        // child could time out.
        set_clock(nullptr);
        tools.answer("powershell", {});
        f->_firewall();
        EXPECT_EQ(FoldersProbe(*f).fw_ok(), true);
        // The successful call turns the state to true and logs no further error, so only the two
        // failed tries are counted.
        EXPECT_EQ(errors_logged(), before + 2);
    }
}

}  // namespace
}  // namespace kestrelink::test
