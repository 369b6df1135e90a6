// Opening a folder to the network and changing an open one, over config.json files, a Windows
// computer's folders and a PowerShell that answers by the text of each script.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "folders/folder_place.h"
#include "folders/folder_world.h"
#include "folders/folders_probe.h"
#include "support/error_text.h"
#include "support/folder_records.h"
#include "util/unicode_regex.h"

namespace kestrelink::test {
namespace {

using namespace std::chrono_literals;

// A grant held under X belongs to a client that one_folder() also puts in folder_clients.
// NO_RECORD is granted in the same folder but has no client entry, so a rights script has no
// account to name for it.
const std::string X = "0123456789abcdef", NO_RECORD = "1111111111111111";
const Json T = {{"t", "07.03.2025 14:05"}};
// A piece of the share-name check's script, by which when() and fail_when() pick out that run. The
// script that makes the share is picked out by "New-SmbShare" instead, so the two steps can be
// made to answer or fail separately.
const std::string CHECK_SHARE = "if ($s) { $s.Path }";

// The type is tested first because get<std::string>() throws on a number or null. The pattern is
// anchored at both ends, so "1234-5678" passes, while "" (a folder open without a code) and
// "1234-56789" do not.
bool is_code(const Json& code) {
    return code.is_string() && Regex("^[0-9]{4}-[0-9]{4}$").search(code.get<std::string>());
}

class OpenFolder : public ::testing::Test, public FolderWorld {
protected:
    // The paths a test may open have to exist in the fake computer before add() is called.
    // "E:\Нет" and "\\server\gone" are left out on purpose, so that they are reported as absent.
    OpenFolder() {
        for (const char* p : {"C:\\Users\\Анна\\Мои документы", "D:\\Фото", "D:\\Отчёты", "D:\\Общие", "D:\\Другое",
                              "\\\\server\\share\\x"})
            paths.folder(p);
        // A short name for an existing folder: both spellings lead to D:\Отчёты, which a plain
        // comparison of the two texts would miss.
        paths.aliases["D:\\OTCHET~1"] = "D:\\Отчёты";
        paths.aliases["C:\\Docs"] = "C:\\Users\\Анна\\Мои документы";  // a junction
        // One folder is already open, so the tests of taken names and taken paths have something
        // to collide with.
        load({{"folders", {{"Фото", folder("D:\\Фото")}}}});
        // Clears what the setup itself left in the file, so that a null saved() later means
        // nothing has been stored since this point.
        forget_file();
    }
};

// Every refusal comes before anything is stored or run.
TEST_F(OpenFolder, RefusesWithTheUsersText) {
    // Blank or quoted-blank paths count as no path, and a name made only of characters that a
    // share name cannot hold counts as no name. Names and paths are compared without regard to
    // case: "фото" collides with "Фото", and "d:\фото" under the free name "Снимки" passes the
    // name test and is stopped by the path test.
    struct Case {
        std::string path, name, rights;
        std::string error;
    } cases[] = {
        {"", "", "change", "укажите папку"},
        {"  \"\"  ", "Пусто", "change", "укажите папку"},
        {"E:\\Нет", "", "change", "папки «E:\\Нет» нет"},
        {"\\\\server\\gone", "", "change", "папки «\\\\server\\gone» нет"},
        {"\\\\server\\share\\x", "", "change",
         "сетевую папку раздать нельзя — выберите папку на дисках этого компьютера"},
        {"D:\\Общие", "?*:", "change", "укажите имя папки в сети"},
        {"D:\\Общие", "", "full", "права — read или change"},
        {"D:\\Общие", "", "", "права — read или change"},
        {"D:\\Общие", "фото", "read", "имя «фото» уже занято папкой D:\\Фото"},
        {"d:\\фото", "Снимки", "read", "эта папка уже в сети под именем «Фото»"},
        {"D:/Фото/", "", "read", "имя «Фото» уже занято папкой D:\\Фото"},  // the name is tested first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " | " + c.name);
        EXPECT_EQ(error_text<ValidationError>([&] { f->add(c.path, c.name, c.rights, true, &admin); }), c.error);
    }
    // Checked once after all the cases: a single script run or save by one of them would show
    // here. The one live folder is the one the constructor loaded.
    EXPECT_EQ(runs(), 0u);
    EXPECT_TRUE(saved().is_null());
    EXPECT_EQ(live("folders").size(), 1u);
}

// The checks of the request wait for nothing: another operation may hold the lock meanwhile.
TEST_F(OpenFolder, TheRequestIsCheckedBeforeTheLockIsTaken) {
    std::promise<void> done;
    // Stands in for another operation: it takes the folders' own lock through the probe and keeps
    // it until the promise is fulfilled.
    std::thread holder([&] {
        std::lock_guard hold(FoldersProbe(*f).lock());
        done.get_future().wait();
    });
    // add() runs on its own thread so that the test can give up waiting. If add() needed the lock
    // it would block here, and calling it directly would hang the test instead of failing it.
    auto refused = std::async(std::launch::async, [&] {
        return error_text<ValidationError>([&] { f->add("D:\\Общие", "", "full", true, &admin); });
    });
    // The outcome is only remembered here and asserted after the clean-up. An ASSERT that returned
    // now would destroy a joinable thread, which ends the process, and the lock would never be
    // released.
    const bool answered = refused.wait_for(10s) == std::future_status::ready;
    done.set_value();
    holder.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(refused.get(), "права — read или change");
}

TEST_F(OpenFolder, OpensStoresAndReportsTheName) {
    // Quotes and outer blanks are stripped from the path, and a relative path is stored as an
    // absolute one. An empty name is made from the last part of the path, or from the drive letter
    // for a root: "C:\" gives "C". A given name loses what a share name cannot hold, so "Отчёты:
    // 2024 " becomes "Отчёты 2024". For the junction C:\Docs the record keeps the path as asked
    // and puts its target in final_path.
    struct Case {
        std::string path, name, rights;
        bool use_code;
        std::string share, stored_path, logged;
        std::string place;  // where the path leads; "" when that is the path itself
    } cases[] = {
        {"  \"C:\\Users\\Анна\\Мои документы\"  ", "", "change", true, "Мои документы",
         "C:\\Users\\Анна\\Мои документы",
         "Папка C:\\Users\\Анна\\Мои документы открыта в сеть как «Мои документы» (чтение и запись, по коду)", ""},
        {"C:\\", "", "read", false, "C", "C:\\", "Папка C:\\ открыта в сеть как «C» (только чтение, без кода)", ""},
        {"..\\..\\Users\\Анна\\Мои документы", "Отчёты: 2024 ", "read", true, "Отчёты 2024",
         "C:\\Users\\Анна\\Мои документы",
         "Папка C:\\Users\\Анна\\Мои документы открыта в сеть как «Отчёты 2024» (только чтение, по коду)", ""},
        {"C:\\Docs\\", "", "read", false, "Docs", "C:\\Docs",
         "Папка C:\\Docs открыта в сеть как «Docs» (только чтение, без кода)", "C:\\Users\\Анна\\Мои документы"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Each case starts with no open folder. The second and fourth rows would otherwise add to
        // the first, and the third would be refused because its folder is already open.
        load({{"folders", Json::object()}});
        forget_file();
        // Script runs pile up over the cases, so the scripts of this one are found by their offset
        // from here.
        const size_t before = runs();
        EXPECT_EQ(f->add(c.path, c.name, c.rights, c.use_code, &admin), c.share);
        const Json stored = saved()["folders"][c.share];
        EXPECT_EQ(stored["path"], c.stored_path);
        EXPECT_EQ(stored["rights"], c.rights);
        // A folder opened without a code still has the field, holding an empty string; later
        // changes tell the two kinds apart by that.
        EXPECT_TRUE(c.use_code ? is_code(stored["code"]) : stored["code"] == "") << stored;
        EXPECT_TRUE(Regex("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d$").search(stored["created"].get<std::string>()));
        EXPECT_EQ(stored["grants"], Json::object());
        std::vector<std::string> keys;
        for (const auto& [k, v] : stored.items())
            keys.push_back(k);
        // Comparing vectors checks the order of the fields as well as their presence. The order is
        // the one they are written in, not the alphabetical one.
        EXPECT_EQ(keys, (std::vector<std::string>{"path", "rights", "code", "created", "grants", "final_path"}));
        EXPECT_EQ(stored["final_path"], c.place.empty() ? c.stored_path : c.place);
        // An empty text is the state of a folder that is in order. It differs from no value at
        // all, which means the folder has not been checked yet.
        EXPECT_EQ(FoldersProbe(*f).state().get(c.share), "");
        EXPECT_TRUE(log.has(Level::Info, c.logged));
        EXPECT_EQ(f->public_list().size(), 1u);
        // The name check, the share, the rule.
        const auto run = scripts();
        // Fatal, because the lines below index into the list and would read past its end if a
        // script were missing.
        ASSERT_EQ(run.size(), before + 3);
        EXPECT_NE(run[before].find("$s = Get-SmbShare -Name '" + c.share + "'"), std::string::npos);
        EXPECT_EQ(run[before + 1], Folders::_ps_share(c.share, c.stored_path));
        EXPECT_NE(run[before + 2].find("New-NetFirewallRule"), std::string::npos);
    }
}

// A share of that name made in Windows by hand: adopted when it shows this very folder however
// its path was written, refused when it shows another one.
TEST_F(OpenFolder, AnExistingShareIsAdoptedOnlyForTheSameFolder) {
    const std::string adopted =
        "Папка D:\\Отчёты уже была открыта в сеть средствами Windows как «Отчёты» — Kestrelink работает с этим "
        "общим ресурсом, его прежние права не меняет";
    // Windows may report the path with a line break, slashes, another case or a short name, and
    // all of these have to count as D:\Отчёты. The last row guards against comparing by prefix:
    // D:\Отчёты\2024 begins with the right path but is another folder.
    struct Case {
        std::string shown;  // the share's path as Windows reports it; "" for no share
        std::string error;  // "" when opened
        bool adopted;
    } cases[] = {
        {"", "", false},
        {"D:\\Отчёты", "", true},
        {"D:\\OTCHET~1\r\n", "", true},
        {"D:/Отчёты/", "", true},
        {"d:\\отчёты\\", "", true},
        {"D:\\Другое",
         "имя «Отчёты» в Windows уже занято общим доступом к другой папке (D:\\Другое) — укажите другое имя в сети",
         false},
        {"D:\\Отчёты\\2024",
         "имя «Отчёты» в Windows уже занято общим доступом к другой папке (D:\\Отчёты\\2024) — укажите другое имя в "
         "сети",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        load({{"folders", Json::object()}});
        forget_file();
        // The answer set for the previous case would otherwise still be there to match the same
        // check script.
        forget_rules();
        when(CHECK_SHARE, {.out = c.shown});
        const size_t before = runs();
        // The adoption line has the same text in several cases and the log is not cleared between
        // them, so only the growth of its count tells whether this case wrote it.
        const size_t adoptions = log.count(adopted);
        // "<no such error>" is what error_text returns when the call throws no such error, so an
        // empty expected error is turned into that text.
        EXPECT_EQ(error_text<ValidationError>([&] { f->add("D:\\Отчёты", "", "change", true, &admin); }),
                  c.error.empty() ? "<no such error>" : c.error);
        EXPECT_EQ(log.count(adopted), adoptions + (c.adopted ? 1 : 0));
        if (c.error.empty()) {
            EXPECT_TRUE(saved()["folders"].contains("Отчёты"));
            continue;
        }
        EXPECT_EQ(runs(), before + 1);  // only the check ran
        EXPECT_TRUE(saved().is_null());
        EXPECT_EQ(live("folders"), Json::object());
    }
    // The same folder through a junction is still the same folder.
    load({{"folders", Json::object()}});
    forget_rules();
    when(CHECK_SHARE, {.out = "C:\\Docs"});
    EXPECT_EQ(f->add("C:\\Users\\Анна\\Мои документы", "Отчёты", "change", true, &admin), "Отчёты");
}

TEST_F(OpenFolder, AFailedRunStoresNothing) {
    // The two runs that come before the record is stored. A failure of the third, the firewall
    // rule, is treated differently and has its own test.
    struct Case {
        const char* what;
        std::string text;  // of the script that fails
    } cases[] = {{"the name check", CHECK_SHARE}, {"the share", "New-SmbShare"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load({{"folders", Json::object()}});
        forget_file();
        forget_rules();
        fail_when(c.text, "Служба сервера не запущена.");
        EXPECT_EQ(error_text<RuntimeError>([&] { f->add("D:\\Общие", "", "change", true, &admin); }),
                  "Служба сервера не запущена.");
        EXPECT_TRUE(saved().is_null());
        EXPECT_EQ(live("folders"), Json::object());
        // No value rather than an empty text: a folder that failed to open must not leave a state
        // behind under its name.
        EXPECT_FALSE(FoldersProbe(*f).state().get("Общие").has_value());
        EXPECT_FALSE(FoldersProbe(*f).fw_ok().has_value());  // the rule was not touched
    }
}

// The rule comes last, when the share exists and the record is stored. An error thrown at that
// point would tell the user the folder is not open although it is, so the failure goes to the log
// and add() still returns the name.
TEST_F(OpenFolder, AFailingRuleDoesNotFailTheOpening) {
    fail_when("New-NetFirewallRule", "Брандмауэр выключен");
    EXPECT_EQ(f->add("D:\\Общие", "", "change", true, &admin), "Общие");
    EXPECT_TRUE(log.has(Level::Error, "Брандмауэр для папок: Брандмауэр выключен"));
    EXPECT_TRUE(saved()["folders"].contains("Общие"));
}

class ChangeFolder : public ::testing::Test, public FolderWorld {
protected:
    ChangeFolder() { paths.folder("D:\\Фото"); }

    // By default two clients are admitted, only one of them with a record. The folder starts with
    // "read", so a case that asks for "change" is a real change and one that asks for "read" is
    // not.
    void one_folder(const std::string& code, Json grants = {{X, T}, {NO_RECORD, T}}) {
        load({{"folders", {{"Фото", folder("D:\\Фото", std::move(grants), "read", code)}}},
              {"folder_clients", {{X, client("klc_0123456789", "БУХГАЛТЕРИЯ")}}}});
        forget_file();
    }
};

TEST_F(ChangeFolder, CodesAndRights) {
    const std::string old = "1234-5678";
    const std::string new_code_line = "Папка «Фото»: новый код доступа";
    // A request changes only what it names. When use_code is false and new_code is true together,
    // the new code wins and the folder ends up with a code. Only an explicit new_code writes a
    // line; a code given or removed through use_code is silent. Rights that are empty or equal to
    // the present ones cost no script, and a "name" in the request is passed over.
    struct Case {
        const char* what;
        std::string code;  // before
        Json ch;
        std::string after;  // "old", "" or "new"
        std::string rights;
        bool runs;  // a rights script ran
        std::vector<std::string> lines;
    } cases[] = {
        {"only new_code", old, {{"new_code", true}}, "new", "read", false, {new_code_line}},
        {"new_code false", old, {{"new_code", false}}, "old", "read", false, {}},
        {"use_code true keeps a code", old, {{"use_code", true}}, "old", "read", false, {}},
        {"use_code true gives one", "", {{"use_code", true}}, "new", "read", false, {}},
        {"use_code false", old, {{"use_code", false}}, "", "read", false, {}},
        {"use_code null counts as false", old, {{"use_code", nullptr}}, "", "read", false, {}},
        {"use_code false and new_code",
         old,
         {{"use_code", false}, {"new_code", true}},
         "new",
         "read",
         false,
         {new_code_line}},
        {"the same rights", old, {{"rights", "read"}}, "old", "read", false, {}},
        {"empty rights", old, {{"rights", ""}}, "old", "read", false, {}},
        {"nothing", old, Json::object(), "old", "read", false, {}},
        {"new rights",
         old,
         {{"rights", "change"}, {"name", "ignored"}},
         "old",
         "change",
         true,
         {"Папка «Фото»: чтение и запись"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        one_folder(c.code);
        // Both the runs and the log grow over the cases; these two marks cut out what this update
        // added.
        const size_t before = runs(), from = log.records().size();
        f->update("Фото", c.ch, &admin);
        const Json stored = saved()["folders"]["Фото"];  // saved whatever changed
        if (c.after == "new") {
            // The format alone would also accept the old code left in place, so the two are
            // compared as well.
            EXPECT_TRUE(is_code(stored["code"]) && stored["code"] != old) << stored["code"];
        } else {
            EXPECT_EQ(stored["code"], c.after == "old" ? old : "");
        }
        EXPECT_EQ(stored["rights"], c.rights);
        std::vector<std::string> lines;
        const auto records = log.records();
        for (size_t i = from; i < records.size(); ++i)
            lines.push_back(records[i].message);
        EXPECT_EQ(lines, c.lines);
        // Fatal, because scripts().back() below would otherwise be the script of an earlier case.
        ASSERT_EQ(runs(), before + (c.runs ? 1 : 0));
        if (c.runs) {
            // One script for the clients with a record, none for the grant without one.
            EXPECT_EQ(scripts().back(), Folders::_ps_grant("Фото", "PC-1\\klc_0123456789", "change"));
            EXPECT_EQ(rights.grants(),
                      (std::vector<FakeFolderRights::Grant>{{"D:\\Фото", "PC-1\\klc_0123456789", true}}));
        } else {
            EXPECT_TRUE(rights.grants().empty());
        }
        // Grants are collected until forgotten, and the next case that expects none would see
        // these.
        rights.forget_grants();
    }
    // New rights on a folder nobody was admitted to: stored without a run.
    one_folder(old, Json::object());
    const size_t before = runs();
    f->update("Фото", {{"rights", "change"}}, &admin);
    EXPECT_EQ(runs(), before);
    EXPECT_EQ(saved()["folders"]["Фото"]["rights"], "change");
    EXPECT_TRUE(log.has(Level::Info, "Папка «Фото»: чтение и запись"));
}

// Whatever changed before a failure is saved before the error goes up: a new code handed out
// must survive a restart.
TEST_F(ChangeFolder, AFailureKeepsAndSavesWhatChangedBefore) {
    const std::string old = "1234-5678";
    // The code is changed before the rights are looked at, so in each case the first half of the
    // request has taken effect when the second half fails. The rights can fail on a bad value, on
    // a value that is not even a string, or in the script.
    struct Case {
        const char* what;
        Json ch;
        std::function<void(ChangeFolder&)> arrange;
        std::string error;
    } cases[] = {
        {"rights refused", {{"new_code", true}, {"rights", "full"}}, [](ChangeFolder&) {}, "права — read или change"},
        {"rights of another kind",
         {{"use_code", false}, {"rights", 1}},
         [](ChangeFolder&) {},
         "права — read или change"},
        {"rights script failed",
         {{"new_code", true}, {"rights", "change"}},
         [](ChangeFolder& w) { w.fail_when("Grant-SmbShareAccess", "Нет такой учётной записи."); },
         "Нет такой учётной записи."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        one_folder(old);
        forget_rules();
        c.arrange(*this);
        // The base class is caught because the cases fail in different ways, a refused value and a
        // failed script, and only the text matters here.
        const std::string error = [&] {
            try {
                f->update("Фото", c.ch, &admin);
            } catch (const Error& e) {
                return std::string(e.what());
            }
            return std::string("<no error>");
        }();
        EXPECT_EQ(error, c.error);
        const Json stored = saved()["folders"]["Фото"];
        // Either a fresh code or, after use_code false, an empty one; both differ from the old.
        // The next line ties the file to memory, so that a restart would not bring the old code
        // back.
        EXPECT_NE(stored["code"], old);
        EXPECT_EQ(stored["code"], live("folders")["Фото"]["code"]);
        // The rights are recorded only after their script has succeeded, so the failed "change"
        // leaves "read" in the file.
        EXPECT_EQ(stored["rights"], "read");
    }
}

// The lookup here is exact, unlike the name test of add(), which ignores case: "фото" does not
// find "Фото".
TEST_F(ChangeFolder, OnlyAConfiguredNameIsChanged) {
    one_folder("1234-5678");
    for (const char* name : {"фото", "Нет", ""}) {
        EXPECT_EQ(error_text<ValidationError>([&] {
                      f->update(name, {{"new_code", true}}, &admin);
                  }),
                  "нет такой папки")
            << name;
    }
    EXPECT_TRUE(saved().is_null());
    EXPECT_EQ(runs(), 0u);
}

// A folder re-pointed after it was opened (a junction planted in its place) keeps the place it was
// opened at: new rights would move every client's grant to where the junction leads, so they are
// refused, naming both places, before anything changes, whoever asks. Its code the caller may
// change who may use the place it was opened at; nothing else of it changes, and it stays moved
// until it is removed and opened again. A record that keeps no place and is reached through a
// link counts as moved too.
TEST_F(ChangeFolder, AFolderThatLeadsElsewhereKeepsItsPlaceAndGetsNoNewRights) {
    const std::string place = "C:\\Windows\\System32";
    paths.folder(place);
    const std::string refusal =
        "папка «D:\\Фото» ведёт теперь в «C:\\Windows\\System32», а открыта была «D:\\Фото» — "
        "уберите её из сети и откройте заново";
    // The first list holds the folders a user may read, the second those the user may write. The
    // owner has rights only where the folder was opened, writer_there only where the path leads
    // now, so the cases show which of the two places is asked about.
    const FakeLocalUser owner({}, {"D:\\Фото"}), writer_there({}, {place});
    // The caller is tested before the move: writer_there is told of missing rights, not of the new
    // place. The move is tested before any change: the owner who asks for read and a new code
    // together gets neither, whereas rights refused for their value leave the new code in force.
    struct Case {
        const char* what;
        std::optional<FakeLocalUser> caller;
        Json ch;
        std::string error;        // "" when allowed
        bool keeps_place = true;  // the record has FINAL_PATH D:\Фото
    } cases[] = {
        {"an administrator asks for read", FakeLocalUser::administrator(), {{"rights", "read"}}, refusal},
        {"the owner asks for read and a new code", owner, {{"rights", "read"}, {"new_code", true}}, refusal},
        {"a writer where it leads now asks for read", writer_there, {{"rights", "read"}}, "нет прав на эту папку"},
        {"a writer where it leads now asks a new code", writer_there, {{"new_code", true}}, "нет прав на эту папку"},
        {"the owner asks a new code", owner, {{"new_code", true}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The junction of the previous case has to go before the folder is loaded, and is put back
        // only afterwards, so that the record is loaded while its path still leads straight to
        // D:\Фото.
        paths.aliases.clear();
        one_folder("1234-5678");
        {
            std::lock_guard hold(cfg->lock);
            // The loaded record says "read"; with "change" in its place, the requests for "read"
            // below ask for something different from what is stored.
            cfg->data["folders"]["Фото"]["rights"] = "change";
        }
        paths.aliases["D:\\Фото"] = place;
        // The pass notices that the path leads elsewhere and sets the moved state.
        f->reconcile();
        ASSERT_EQ(FoldersProbe(*f).state().get("Фото"), moved_state("D:\\Фото"));
        // Forgotten after the pass and not before it, so that saved() shows only what update()
        // wrote. The two snapshots below are taken here for the same reason: the pass may run
        // scripts of its own.
        forget_file();
        const Json before = live("folders");
        const size_t ran = runs();
        const std::string error = [&] {
            try {
                f->update("Фото", c.ch, &*c.caller);
            } catch (const Error& e) {
                return std::string(e.what());
            }
            return std::string();
        }();
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(runs(), ran);
        EXPECT_TRUE(rights.grants().empty());  // no grant moved anywhere
        EXPECT_EQ(live("folders")["Фото"]["final_path"], "D:\\Фото");
        EXPECT_EQ(live("folders")["Фото"]["rights"], "change");
        EXPECT_EQ(FoldersProbe(*f).state().get("Фото"), moved_state("D:\\Фото"));
        if (!c.error.empty()) {
            EXPECT_TRUE(saved().is_null());
            EXPECT_EQ(live("folders"), before);
        } else {
            EXPECT_NE(saved()["folders"]["Фото"]["code"], "1234-5678");
            EXPECT_EQ(saved()["folders"]["Фото"]["final_path"], "D:\\Фото");
        }
    }
    // The pass after all of it still gives nothing there.
    f->reconcile();
    // The junction of the last case is still in place and the grants were never cleared in the
    // loop, so this covers every pass and every update above.
    EXPECT_TRUE(rights.grants().empty());

    // Without a recorded place, through a junction.
    paths.aliases = {{"D:\\Ссылка", "D:\\Фото"}};
    // Built with folder_record() rather than folder(), which leaves the record without final_path.
    // With no place recorded, the refusal names the record's own path as the one it was opened at.
    load({{"folders", {{"Ссылка", folder_record("D:\\Ссылка", "read", "", {{X, T}})}}},
          {"folder_clients", {{X, client("klc_0123456789", "БУХГАЛТЕРИЯ")}}}});
    forget_file();
    EXPECT_EQ(error_text<ValidationError>([&] {
                  f->update("Ссылка", {{"rights", "change"}}, &admin);
              }),
              "папка «D:\\Ссылка» ведёт теперь в «D:\\Фото», а открыта была «D:\\Ссылка» — уберите её из сети и "
              "откройте заново");
    EXPECT_TRUE(saved().is_null());
    EXPECT_FALSE(live("folders")["Ссылка"].contains("final_path"));
    EXPECT_TRUE(rights.grants().empty());
    EXPECT_EQ(FoldersProbe(*f).state().get("Ссылка"), moved_state("D:\\Ссылка"));
}

// The service may open any folder itself; it does so only for a caller who could reach the folder
// in that way without it. A refusal comes before anything is run or stored.
TEST_F(ChangeFolder, OnlyACallerWithRightsOnTheFolder) {
    paths.folder("D:\\Общие");
    // The reader has the two folders in the read list only, the writer in the write list only.
    const FakeLocalUser reader({"D:\\Общие", "D:\\Фото"}), writer({}, {"D:\\Общие", "D:\\Фото"}),
        elsewhere({}, {"D:\\Другое"});
    using Act = std::function<void(Folders&, const platform::LocalUser*)>;
    // The path is written with quotes, blanks and slashes while the users' lists hold D:\Общие, so
    // the rights have to be tested on the cleaned path.
    const Act open_read = [](Folders& f, auto* u) { f.add("  \"D:/Общие/\" ", "", "read", true, u); };
    const Act open_change = [](Folders& f, auto* u) { f.add("D:\\Общие", "", "change", true, u); };
    auto change = [](Json ch) { return Act([ch](Folders& f, auto* u) { f.update("Фото", ch, u); }); };
    // The right needed follows the rights asked for: a reader may turn a "change" folder to
    // "read". Where none are asked, or the value is not a known one, the folder's present rights
    // decide, so the reader who sends "full" is refused as a caller, not for the value.
    struct Case {
        const char* what;
        std::optional<FakeLocalUser> caller;
        Act act;
        bool allowed;
    } cases[] = {
        {"nobody known opens", std::nullopt, open_read, false},
        {"nobody known changes", std::nullopt, change({{"new_code", true}}), false},
        {"a reader opens to read", reader, open_read, true},
        {"a reader opens to change", reader, open_change, false},
        {"a writer opens to change", writer, open_change, true},
        {"rights on another folder only", elsewhere, open_read, false},
        {"a reader asks a new code of a folder open to change", reader, change({{"new_code", true}}), false},
        {"a reader turns it to read", reader, change({{"rights", "read"}}), true},
        {"refused rights count as the folder's", reader, change({{"rights", "full"}}), false},
        {"a writer asks a new code", writer, change({{"new_code", true}}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reloading also drops D:\Общие if an earlier case opened it; opening it again would
        // otherwise be refused as already open.
        one_folder("1234-5678");
        {
            std::lock_guard hold(cfg->lock);
            cfg->data["folders"]["Фото"]["rights"] = "change";
        }
        const Json before = live("folders");
        const size_t ran = runs();
        // A null caller stands for somebody the service could not identify, who is refused even
        // where reading would be enough.
        const platform::LocalUser* caller = c.caller ? &*c.caller : nullptr;
        const std::string refusal = error_text<PermissionError>([&] {
            try {
                c.act(*f, caller);
            } catch (const ValidationError&) {
                // refused for its value, after the caller passed
            }
        });
        // For an allowed caller only the absence of a permission error matters; what the opening
        // or change then does is covered by the tests above.
        if (c.allowed) {
            EXPECT_EQ(refusal, "<no such error>");
            continue;
        }
        EXPECT_EQ(refusal, "нет прав на эту папку");
        EXPECT_EQ(runs(), ran);
        EXPECT_TRUE(saved().is_null());
        EXPECT_EQ(live("folders"), before);
    }
}

}  // namespace
}  // namespace kestrelink::test
