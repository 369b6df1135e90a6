#include "update/updater.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "fakes/fake_elevation.h"
#include "fakes/fake_processes.h"
#include "support/http_test_server.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/test_signer.h"
#include "support/wait_until.h"
#include "util/clock.h"
#include "util/errors.h"
#include "util/file_open.h"
#include "util/random.h"
#include "util/sha.h"
#include "util/text.h"

namespace kestrelink {
namespace {

namespace fs = std::filesystem;
using test::HttpTestServer;

// FILE_NEW repeats this version because a manifest whose file name and version disagree is
// refused, so the two constants change together.
const std::string VERSION_NEW = "1.4.0";
const std::string FILE_NEW = "Kestrelink-1.4.0-setup.exe";

// GoogleTest builds a new fixture for each test, so the folder, server, key and recorded starts
// begin empty. Updaters are locals of the test bodies and are gone before these members are
// destroyed.
class UpdaterTest : public ::testing::Test {
protected:
    // The clock is set before a test can make an updater, so that its waits and delays run on test
    // time. The installer is random, so its hash differs from run to run and expectations have to
    // be computed from installer_.
    void SetUp() override {
        set_clock(&clock_);
        installer_ = "MZ" + random_bytes(3000);
    }
    // clock_ is a member of the fixture, so the global pointer to it is withdrawn before it dies.
    void TearDown() override { set_clock(nullptr); }

    // Size and hash are taken from installer_ at the moment of the call. A test that replaces
    // installer_ has to publish a new manifest afterwards, or the updater will refuse the new
    // bytes.
    Json manifest(const std::string& version = VERSION_NEW, const std::string& file = FILE_NEW) const {
        return Json{
            {"product", "kestrelink"},          {"version", version},    {"file", file}, {"size", installer_.size()},
            {"sha256", sha256_hex(installer_)}, {"notes", "исправления"}};
    }

    // manifest.json exactly as `bytes`, signed by `signer` (the feed's key unless another).
    void publish_bytes(const std::string& bytes, const test::TestSigner* signer = nullptr) {
        // The signature covers exactly these bytes, not the parsed JSON. Serving and signing the
        // same string keeps the pair consistent; tests that want a mismatch overwrite one of the
        // two paths afterwards.
        server_.set("/feed/manifest.json", {200, bytes});
        server_.set("/feed/manifest.sig", {200, (signer ? *signer : key_).sign_hex(bytes) + "\n"});
    }
    // The manifest is turned into text once, and that one text is both served and signed.
    void publish(const Json& m) { publish_bytes(json_dump(m, {2})); }
    // The bytes are independent of the manifest, and the path is fixed to FILE_NEW. A release
    // under another file name needs its own server_.set().
    void serve_installer(const std::string& bytes) { server_.set("/feed/" + FILE_NEW, {200, bytes}); }

    // The updater gets the public half of key_, so a manifest signed by another key must fail.
    // Each call gives a fresh state over the same data folder, which is how tests play a restart
    // of the program.
    std::unique_ptr<Updater> make(const std::string& current = "1.3.4", const std::string& suffix = "") {
        return std::make_unique<Updater>(current, data_.str(), server_.url("/feed") + suffix, key_.public_hex());
    }

    // Names directly in the updates folder, without descending. It is empty as well when the
    // folder was never made.
    std::vector<std::string> folder() const { return listing(data_ / "обновления"); }

    // The log argument of the installer's start `c`: the log in its download folder `folder`,
    // named through the folder handed to the installer (Linux: its descriptor, whatever stands at
    // the folder's name by then; Windows: the name the held folder keeps).
    static std::string log_argument(const test::FakeProcesses::Call& c, const fs::path& folder) {
#ifdef _WIN32
        (void)c;
        return "/LOG=" + utf8_of(folder / u8"установка.log");
#else
        (void)folder;
        // With descriptor 7 this gives /LOG=/dev/fd/7/установка.log. A start without a folder
        // gives -1 in that place, so the comparison fails with a readable text instead of
        // throwing.
        return "/LOG=/dev/fd/" + std::to_string(c.detach.folder.value_or(-1)) + "/установка.log";
#endif
    }

    // The names in `dir`, sorted; none when it is not there.
    static std::vector<std::string> listing(const fs::path& dir) {
        std::vector<std::string> names;
        // directory_iterator throws on a missing folder, and tests also ask before anything was
        // downloaded.
        if (!fs::exists(dir)) return names;
        for (const auto& e : fs::directory_iterator(dir))
            names.push_back(utf8_of(e.path().filename()));
        // Directory order is unspecified. Sorting goes by UTF-8 bytes, so Latin names come before
        // Cyrillic ones, and the expected lists have to be written in that order.
        std::sort(names.begin(), names.end());
        return names;
    }

    // The folder in the updates folder that an installer the updater handed out lies in: one of
    // its own, made for that download and holding nothing else.
    fs::path download_folder(const std::string& installer) const {
        // The checks are EXPECT because GoogleTest's ASSERT macros cannot be used in a function
        // that returns a value. Calling this is therefore an assertion in itself, and some tests
        // call it before they plant a file beside the installer.
        const fs::path folder = path_from_utf8(installer).parent_path();
        EXPECT_EQ(folder.parent_path(), data_ / "обновления");
        EXPECT_EQ(listing(folder), std::vector<std::string>{utf8_of(path_from_utf8(installer).filename())});
        return folder;
    }

    // Each wait for the feed's data lasts 1.5 s and a whole fetch at most 6 s: far above what
    // the test server takes also on a busy machine, and a hostile feed is still cut off soon.
    TestClock clock_{0.05};
    test::TempDir data_;
    HttpTestServer server_;
    test::TestSigner key_;
    // Records each start in calls() instead of running it. A function in answer decides the
    // outcome, and a start that it makes fail is recorded too.
    test::FakeProcesses processes_;
    // What manifest() describes. Assigning to it does not change what the server already serves.
    std::string installer_;
};

// Both > and == are checked per row, so a pair that merely fails to be newer is not taken for
// equal.
TEST(Vtuple, OrdersVersions) {
    struct Case {
        const char* a;
        const char* b;
        bool a_newer;
        bool same;
    };
    // Parts compare as numbers, so 1.10.0 beats 1.9.9. A longer version beats its own prefix, so
    // 1.3.0 is newer than 1.3. A part that is empty or not all digits counts as 0: 1.3.4-beta
    // equals 1.3.0, 1..2 equals 1.0.2, and the empty text equals 0.
    const std::vector<Case> cases = {
        {"1.10.0", "1.9.9", true, false}, {"1.3.0", "1.3", true, false},
        {"1.3.05", "1.3.5", false, true}, {"1.3.4-beta", "1.3.0", false, true},
        {"2", "1.99.99", true, false},    {"1..2", "1.0.2", false, true},
        {"", "0", false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vtuple(c.a) > vtuple(c.b), c.a_newer) << c.a << " " << c.b;
        EXPECT_EQ(vtuple(c.a) == vtuple(c.b), c.same) << c.a << " " << c.b;
    }
}

TEST_F(UpdaterTest, StartsUncheckedAndTouchesNothing) {
    const auto u = make();
    // Comparing the whole text also fixes the order of the keys and the difference between null
    // and an empty string.
    EXPECT_EQ(json_dump(u->state()), R"({"current": "1.3.4", "latest": null, "notes": "", "checked": null, )"
                                     R"("error": null, "status": "не проверялось", "installing": false})");
    EXPECT_TRUE(server_.requests().empty());
    // Constructing an updater must not create the folder; that is left to the first download.
    EXPECT_FALSE(fs::exists(data_ / "обновления"));
}

TEST_F(UpdaterTest, NewerReleaseIsOfferedWithHeadersAndTrailingSlashesIgnored) {
    publish(manifest());
    // The base address becomes /feed///, yet the request targets below must hold a single slash.
    const auto u = make("1.3.4", "///");
    const Json s = u->check();
    EXPECT_EQ(s["status"], "доступна версия 1.4.0");
    EXPECT_EQ(s["available"], true);
    EXPECT_EQ(s["latest"], "1.4.0");
    EXPECT_EQ(s["notes"], "исправления");
    EXPECT_TRUE(s["error"].is_null());
    EXPECT_TRUE(s["checked"].is_string());
    // The state carries the whole parsed manifest, including size and sha256, which the later
    // download needs.
    EXPECT_EQ(s["manifest"], manifest());
    std::vector<std::string> keys;
    for (const auto& [k, v] : s.items())
        keys.push_back(k);
    // The seven keys of an unchecked state come first, in the same order, and check() puts
    // manifest and available after them.
    EXPECT_EQ(keys, (std::vector<std::string>{"current", "latest", "notes", "checked", "error", "status", "installing",
                                              "manifest", "available"}));
    // One check costs exactly two requests, the manifest first and its signature second. The
    // no-cache header asks caches on the way to revalidate, which keeps an old manifest from being
    // paired with a new signature.
    const auto reqs = server_.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].target, "/feed/manifest.json");
    EXPECT_EQ(reqs[1].target, "/feed/manifest.sig");
    for (const auto& r : reqs) {
        EXPECT_EQ(r.header("User-Agent"), "Kestrelink-updater");
        EXPECT_EQ(r.header("Cache-Control"), "no-cache");
    }
}

TEST_F(UpdaterTest, SameOrOlderReleaseIsNotOffered) {
    // 1.4.00 equals 1.4.0 part by part. 1.10.0 is the newer one although it sorts before 1.4.0 as
    // text, so a plain string comparison would offer a downgrade.
    for (const std::string current : {"1.4.0", "1.4.00", "1.10.0"}) {
        publish(manifest());
        const Json s = make(current)->check();
        EXPECT_EQ(s["status"], "установлена последняя версия") << current;
        EXPECT_EQ(s["available"], false) << current;
    }
}

// Each case lets a good manifest be accepted first and then spoils the feed. The second check must
// report an error and offer nothing, while what was learned from the good manifest stays in the
// state.
TEST_F(UpdaterTest, RefusedManifestsKeepThePreviousOne) {
    const test::TestSigner stranger;
    const std::string good = json_dump(manifest(), {2});
    struct Case {
        const char* name;
        // Runs only after the first, good check. It captures by reference, so it uses the locals
        // of this test and must not outlive them.
        std::function<void()> publish;
        std::string error;  // empty: any text other than the fixed ones
    };
    const std::string bad_sig = "подпись манифеста не сходится — обновление отклонено";
    const std::string not_ours = "манифест не от Kestrelink";
    // Differs from an accepted manifest in one letter's case only, which shows that the product is
    // compared exactly.
    Json capital = manifest();
    capital["product"] = "Kestrelink";
    // The first four cases break the signature. The rest are signed with the right key, so they
    // get past that step and are refused for their content. In the pair 1.3.5 and 1.3.05 the
    // versions are equal as numbers but not as text, and the file name has to match as text.
    const std::vector<Case> cases = {
        {"changed byte",
         [&] {
             publish_bytes(good);
             std::string changed = good;
             // The closing brace becomes a line break and a new brace follows it, so the JSON
             // still means the same. Only a signature checked over the raw bytes notices the
             // change.
             changed.back() = '\n';
             server_.set("/feed/manifest.json", {200, changed + "}"});
         },
         bad_sig},
        {"changed white space",
         [&] {
             publish_bytes(good);
             // The signature for the text without the space stays on the server, so even a
             // trailing blank has to be refused.
             server_.set("/feed/manifest.json", {200, good + " "});
         },
         bad_sig},
        {"other key", [&] { publish_bytes(good, &stranger); }, bad_sig},
        {"signature not hexadecimal",
         [&] {
             publish_bytes(good);
             server_.set("/feed/manifest.sig", {200, "zz"});
         },
         bad_sig},
        {"byte-order mark", [&] { publish_bytes("\xEF\xBB\xBF" + good); }, ""},
        {"not an object", [&] { publish_bytes("[1, 2]"); }, ""},
        {"product with a capital", [&] { publish(capital); }, not_ours},
        {"folder in front", [&] { publish(manifest(VERSION_NEW, "x/" + FILE_NEW)); }, not_ours},
        {"fixed words in another case", [&] { publish(manifest(VERSION_NEW, "kestrelink-1.4.0-Setup.exe")); },
         not_ours},
        {"version differs from the name", [&] { publish(manifest("1.3.5", "Kestrelink-1.3.05-setup.exe")); }, not_ours},
        {"no version",
         [&] {
             Json m = manifest();
             m.erase("version");
             publish(m);
         },
         not_ours},
        {"no file",
         [&] {
             Json m = manifest();
             m.erase("file");
             publish(m);
         },
         not_ours},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto u = make();
        // Repairs the feed that the previous case spoiled. Without it the first check of this turn
        // would fail.
        publish(manifest());
        ASSERT_EQ(u->check()["available"], true);
        const std::string checked_before = u->state()["checked"];
        c.publish();
        const Json s = u->check();
        EXPECT_EQ(s["status"], "не удалось проверить");
        EXPECT_EQ(s["available"], false);
        // These values come from the first check. A failed check must not erase them, but
        // available has to be false so that nothing is offered on the strength of an old answer.
        EXPECT_EQ(s["latest"], "1.4.0");
        EXPECT_EQ(s["notes"], "исправления");
        EXPECT_EQ(s["manifest"], manifest());
        ASSERT_TRUE(s["error"].is_string());
        if (!c.error.empty()) {
            EXPECT_EQ(s["error"], c.error);
        } else {
            // These cases are correctly signed and fail while the text is read as a JSON object.
            // The wording is left open; it only must not claim a bad signature or a foreign
            // product.
            EXPECT_NE(s["error"], bad_sig);
            EXPECT_NE(s["error"], not_ours);
            EXPECT_FALSE(s["error"].get<std::string>().empty());
        }
    }
}

TEST_F(UpdaterTest, SignatureWithFinalLineBreakOrWithoutVerifiesAlike) {
    const std::string bytes = json_dump(manifest());
    server_.set("/feed/manifest.json", {200, bytes});
    for (const std::string tail : {"", "\n", "\r\n", "  \n"}) {
        server_.set("/feed/manifest.sig", {200, key_.sign_hex(bytes) + tail});
        // The tail is white space and would be invisible in a failure message, so its length is
        // printed.
        EXPECT_EQ(make()->check()["available"], true) << tail.size();
    }
}

TEST_F(UpdaterTest, MissingFeedIsAnEmptyShelfOnlyForA404) {
    const std::string shelf = "на полке пока нет выпусков Kestrelink";
    // Nothing has been put on the server yet, so the manifest itself is answered with 404.
    Json s = make()->check();
    EXPECT_EQ(s["error"], shelf);
    EXPECT_EQ(s["status"], "не удалось проверить");
    EXPECT_EQ(s["available"], false);

    publish(manifest());
    // A manifest without its signature counts as no release at all, not as a signature that fails.
    server_.remove("/feed/manifest.sig");
    EXPECT_EQ(make()->check()["error"], shelf);
    // A web server's own 404 page is longer than any signature.
    server_.set("/feed/manifest.sig", {404, "<html>" + std::string(8000, ' ') + "</html>"});
    EXPECT_EQ(make()->check()["error"], shelf);

    // Digits 404 elsewhere in a failure's text are no reason to speak of an empty shelf.
    server_.set("/404/manifest.json", {500, "oops"});
    // The feed lives under /404, so the address contains these digits while the answer is a 500.
    // Searching the error text for 404 would give the wrong message here.
    const auto u = std::make_unique<Updater>("1.3.4", data_.str(), server_.url("/404"), key_.public_hex());
    s = u->check();
    EXPECT_NE(s["error"], shelf);
    EXPECT_NE(s["error"].get<std::string>().find("500"), std::string::npos);
}

// Four ways a server can try to hold the updater or fill its memory. Each must end as an ordinary
// failed check.
TEST_F(UpdaterTest, HostileFeedIsCutOff) {
    struct Case {
        const char* name;
        std::string path;
        HttpTestServer::Reply reply;
    };
    HttpTestServer::Reply trickle;
    // Data keeps arriving well inside the 1.5 s wait, so that limit never triggers. Only the limit
    // on the whole fetch can end this one.
    trickle.trickle = std::chrono::milliseconds(50);
    trickle.endless = true;
    HttpTestServer::Reply endless;
    endless.endless = true;
    // The last two bodies are one byte over their limits: 1048577 bytes against 1048576, and 1025
    // against 1024.
    const std::vector<Case> cases = {
        {"manifest trickles", "/feed/manifest.json", trickle},
        {"manifest without end", "/feed/manifest.json", endless},
        {"manifest over 1 MiB", "/feed/manifest.json", {200, std::string((1 << 20) + 1, ' ')}},
        {"signature over 1 KiB", "/feed/manifest.sig", {200, std::string(1025, '0')}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        publish(manifest());
        // Replaces one answer of a valid pair, so the failure can only come from the path under
        // test.
        server_.set(c.path, c.reply);
        const auto start = std::chrono::steady_clock::now();
        const Json s = make()->check();
        // A check makes two fetches of at most 6 s each, so 12 s is the worst case and 20 s leaves
        // room for a busy machine.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        EXPECT_EQ(s["status"], "не удалось проверить");
        EXPECT_EQ(s["available"], false);
    }
}

TEST_F(UpdaterTest, DownloadNeedsACheckedManifest) {
    const auto u = make();
    try {
        // Must throw, because no manifest has been accepted yet. FAIL() on the next line is
        // reached only when it does not.
        u->download();
        FAIL();
    } catch (const RuntimeError& e) {
        EXPECT_STREQ(e.what(), "сначала проверьте обновления");
    }
}

TEST_F(UpdaterTest, InstallerThatDoesNotMatchWritesNothing) {
    HttpTestServer::Reply endless;
    endless.endless = true;
    struct Case {
        const char* name;
        HttpTestServer::Reply reply;
        Json manifest;
    };
    // The third body has the right length, so only the hash gives it away. The endless one has to
    // be stopped by the announced size. In the last case the bytes are right, but the hash is
    // compared as lower-case text, so an upper-case one does not match.
    const std::vector<Case> cases = {
        {"one byte short", {200, installer_.substr(1)}, manifest()},
        {"one byte long", {200, installer_ + "x"}, manifest()},
        {"other content", {200, std::string(installer_.size(), 'x')}, manifest()},
        {"without end", endless, manifest()},
        {"sha256 in upper case",
         {200, installer_},
         [&] {
             Json m = manifest();
             m["sha256"] = upper(sha256_hex(installer_));
             return m;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An older file stands in the folder before each try. It must survive, because the
        // clean-up may run only once a new installer has been verified.
        test::write_file(data_ / "обновления" / u8"старый.exe", "old");
        publish(c.manifest);
        server_.set("/feed/" + FILE_NEW, c.reply);
        const auto u = make();
        ASSERT_EQ(u->check()["available"], true);
        try {
            u->download();
            ADD_FAILURE() << "no error";
        } catch (const RuntimeError& e) {
            EXPECT_STREQ(e.what(), "скачанный файл не сходится с манифестом");
        }
        EXPECT_EQ(folder(), std::vector<std::string>{"старый.exe"});
        // download() reports failure by throwing and leaves the status as it was during the
        // transfer. Turning an error into a status is done by install().
        EXPECT_EQ(u->state()["status"], "скачиваю 1.4.0…");
    }
}

TEST_F(UpdaterTest, ManifestWithoutSizeOrHashFailsTheDownloadByKind) {
    serve_installer(installer_);
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        std::string lookup;  // the missing key's text; empty: a validation error
    };
    // A missing key is a LookupError whose text is the quoted key. A key with an unusable value is
    // a ValidationError.
    const std::vector<Case> cases = {
        {"no size", [](Json& m) { m.erase("size"); }, "'size'"},
        {"no sha256", [](Json& m) { m.erase("sha256"); }, "'sha256'"},
        {"size not a whole number", [](Json& m) { m["size"] = "3002 байта"; }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json m = manifest();
        c.change(m);
        publish(m);
        const auto u = make();
        // check() accepts such a manifest, since it looks at product, version and file name. The
        // problem shows only when the download needs the values.
        ASSERT_EQ(u->check()["available"], true);
        if (c.lookup.empty()) {
            EXPECT_THROW(u->download(), ValidationError);
        } else {
            try {
                u->download();
                ADD_FAILURE() << "no error";
            } catch (const LookupError& e) {
                EXPECT_EQ(e.what(), c.lookup);
            }
        }
        EXPECT_TRUE(folder().empty());
    }
    // A size written as a text of digits is accepted.
    Json m = manifest();
    // The same number as before, but as a JSON string. It is accepted because it consists of
    // digits alone, unlike the text with a word after the number above.
    m["size"] = std::to_string(installer_.size());
    publish(m);
    const auto u = make();
    u->check();
    EXPECT_EQ(test::read_file(u->download()), installer_);
}

TEST_F(UpdaterTest, VerifiedInstallerIsReusedAndTheFolderCleaned) {
    publish(manifest());
    serve_installer(installer_);
    const auto u = make();
    u->check();
    const fs::path dir = data_ / "обновления";
    // Four things from before the download. The folder with a foreign name has to stay; the log,
    // the unfinished download and the older installer go.
    fs::create_directories(dir / u8"подпапка");
    test::write_file(dir / u8"установка.log", "log");
    test::write_file(dir / (FILE_NEW + ".part"), "half");
    test::write_file(dir / "Kestrelink-1.3.0-setup.exe", "old");

    const std::string path = u->download();
    const std::string own = utf8_of(download_folder(path).filename());
    EXPECT_EQ(test::read_file(path), installer_);
    // The updater's own folder sorts before подпапка, so it is expected first.
    EXPECT_EQ(folder(), (std::vector<std::string>{own, "подпапка"}));
    EXPECT_EQ(server_.count("/feed/" + FILE_NEW), 1u);

    // Only what the updater writes itself goes: a file of another name is no installer of its.
    const Json before = u->state();
    test::write_file(dir / u8"лишний.txt", "x");
    // The same path and an unchanged request count show that the file on disk was hashed and used
    // again.
    EXPECT_EQ(u->download(), path);
    EXPECT_EQ(server_.count("/feed/" + FILE_NEW), 1u);
    EXPECT_EQ(u->state()["status"], before["status"]);
    EXPECT_EQ(folder(), (std::vector<std::string>{own, "лишний.txt", "подпапка"}));

    // An installer with other content is fetched again into a new folder; the old one goes.
    test::write_file(path, "tampered");
    const std::string again = u->download();
    EXPECT_EQ(server_.count("/feed/" + FILE_NEW), 2u);
    EXPECT_EQ(test::read_file(again), installer_);
    EXPECT_EQ(folder(),
              (std::vector<std::string>{utf8_of(download_folder(again).filename()), "лишний.txt", "подпапка"}));
}

TEST_F(UpdaterTest, ADownloadedInstallerIsVerifiedAgainOnRequest) {
    publish(manifest());
    serve_installer(installer_);
    const auto u = make();
    // Lies outside the updates folder on purpose: verified() compares content with the accepted
    // manifest and does not ask where the file is.
    const std::string lying = utf8_of(data_ / FILE_NEW);
    test::write_file(lying, installer_);
    EXPECT_FALSE(u->verified(lying));  // no accepted manifest yet
    u->check();
    EXPECT_TRUE(u->verified(lying));
    const std::string path = u->download();
    EXPECT_TRUE(u->verified(path));
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The first replacement keeps the length and changes the second byte, so only the hash can
    // tell. The other two already differ in size.
    const Case replaced[] = {
        {"one byte changed", "MX" + installer_.substr(2)},
        {"one byte shorter", installer_.substr(0, installer_.size() - 1)},
        {"empty", ""},
    };
    for (const Case& c : replaced) {
        SCOPED_TRACE(c.what);
        test::write_file(path, c.bytes);
        EXPECT_FALSE(u->verified(path));
    }
    // A file that has disappeared is answered with false, not with an exception.
    fs::remove(path_from_utf8(path));
    EXPECT_FALSE(u->verified(path));
}

TEST_F(UpdaterTest, InstallStartsTheInstallerAndCallsOnExitLater) {
    publish(manifest());
    serve_installer(installer_);
    const auto u = make();
    u->check();
    test::LogCapture log;
    std::atomic<bool> exited{false};
    const auto start = std::chrono::steady_clock::now();
    // Written before exited in the callback, so once the test sees exited as true the measured
    // time is there to read.
    std::atomic<std::chrono::steady_clock::duration> after{};
    u->install([&] {
        after = std::chrono::steady_clock::now() - start;
        exited = true;
    });
    // An ASSERT, since the lines below index the first call and must not run without one.
    ASSERT_EQ(processes_.calls().size(), 1u);
    EXPECT_TRUE(processes_.calls()[0].detached);
    const fs::path dir = download_folder(processes_.calls()[0].argv.at(0));
    // The installer's log is written with its rights, so it goes where nobody else can put a link.
    EXPECT_EQ(processes_.calls()[0].argv,
              (std::vector<std::string>{utf8_of(dir / FILE_NEW), "/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART",
                                        "/autoupdate=1", log_argument(processes_.calls()[0], dir)}));
    // What starts is the file verified, open, and the folder is handed over with it.
    EXPECT_TRUE(processes_.calls()[0].detach.program.has_value());
    EXPECT_TRUE(processes_.calls()[0].detach.folder.has_value());
    const Json s = u->state();
    EXPECT_EQ(s["status"], "устанавливаю 1.4.0…");
    EXPECT_EQ(s["installing"], true);
    EXPECT_TRUE(log.has(Level::Info, "Обновление: запускаю установщик " + utf8_of(dir / FILE_NEW)));
    // The callback holds references to locals of this test, so waiting for it also keeps them
    // alive until it has run.
    ASSERT_TRUE(test::wait_until([&] { return exited.load(); }));
    // The delay of 3 s is measured in the test clock's scaled time, so the real wait is shorter.
    EXPECT_GE(after.load(), clock_.scaled(std::chrono::seconds(3)));

    // Once started, later installs do nothing.
    u->install();
    EXPECT_EQ(processes_.calls().size(), 1u);
}

TEST_F(UpdaterTest, TwoConcurrentInstallsStartOneProcess) {
    publish(manifest());
    // A slow installer keeps the first install busy while the others arrive.
    installer_ = "MZ" + random_bytes(150);
    // Size and hash changed with installer_, so the manifest published above no longer describes
    // it.
    publish(manifest());
    HttpTestServer::Reply slow{200, installer_};
    slow.trickle = std::chrono::milliseconds(2);
    server_.set("/feed/" + FILE_NEW, slow);
    const auto u = make();
    u->check();
    std::vector<std::thread> threads;
    // Four threads share one updater. The first to arrive does the work, and the others must
    // neither download nor start anything, whether they come during the transfer or after the
    // start.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] { u->install(); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(processes_.calls().size(), 1u);
    EXPECT_EQ(server_.count("/feed/" + FILE_NEW), 1u);
    EXPECT_EQ(u->state()["installing"], true);
}

TEST_F(UpdaterTest, FailedStartShowsInTheStateAndAllowsAnotherTry) {
    publish(manifest());
    serve_installer(installer_);
    const auto u = make();
    u->check();
    test::LogCapture log;
    // Takes the place of a start that the system refuses. The message without the number is what
    // the state and the log must show.
    processes_.answer = [](const test::FakeProcesses::Call&) -> platform::RunResult {
        throw OsError(740, "запуск отклонён");
    };
    bool called = false;
    // install() does not throw here; the failure goes into the state. The callback must not run,
    // or the program would exit without an installer to replace it.
    u->install([&] { called = true; });
    Json s = u->state();
    EXPECT_EQ(s["status"], "обновление не удалось");
    EXPECT_EQ(s["installing"], false);
    EXPECT_EQ(s["error"], "запуск отклонён");
    EXPECT_TRUE(log.has(Level::Error, "Обновление не удалось: запуск отклонён"));

    processes_.answer = nullptr;
    // installing went back to false after the failure, which is what lets this second call
    // through.
    u->install();
    EXPECT_EQ(processes_.calls().size(), 2u);
    EXPECT_EQ(u->state()["status"], "устанавливаю 1.4.0…");
    EXPECT_FALSE(called);
}

// Once downloaded, an installer is not fetched again: the install after a download starts it from
// the download's folder, and so does the next try after a failed start. A folder with anything
// beside the installer is not used again, whoever put it there.
TEST_F(UpdaterTest, AnInstallAfterADownloadFetchesNothing) {
    publish(manifest());
    serve_installer(installer_);
    const auto u = make();
    u->check();
    const std::string path = u->download();
    processes_.answer = [](const test::FakeProcesses::Call&) -> platform::RunResult {
        throw OsError(740, "запуск отклонён");
    };
    u->install();
    EXPECT_EQ(u->state()["status"], "обновление не удалось");
    processes_.answer = nullptr;
    u->install();
    EXPECT_EQ(u->state()["status"], "устанавливаю 1.4.0…");
    ASSERT_EQ(processes_.calls().size(), 2u);
    // Both the failed and the successful start name the file that download() returned.
    for (const auto& call : processes_.calls())
        EXPECT_EQ(call.argv.at(0), path);
    EXPECT_EQ(server_.count("/feed/" + FILE_NEW), 1u);
    // Also checks that the installer still lies alone after two tries, before the next line puts
    // something beside it.
    const fs::path earlier = download_folder(path);

    // The installer's bytes remain correct, so only the extra file can make the updater give this
    // folder up. Windows programs may load a DLL from their own folder, which is why it matters.
    test::write_file(earlier / "version.dll", "MZ");
    const auto next = make();
    next->check();
    next->install();
    ASSERT_EQ(processes_.calls().size(), 3u);
    EXPECT_EQ(server_.count("/feed/" + FILE_NEW), 2u);
    const fs::path now = download_folder(processes_.calls().back().argv.at(0));
    EXPECT_NE(now, earlier);
    // The earlier folder goes together with the planted file in it.
    EXPECT_EQ(folder(), std::vector<std::string>{utf8_of(now.filename())});
}

// A download removes what the updater made in the updates folder before (its earlier download
// folders, the installers and logs that earlier versions kept there) and nothing else: neither
// other names nor, made by someone else, a folder under a name the updater gives its own or an
// installer's name.
TEST_F(UpdaterTest, TheCleanUpTakesOnlyWhatTheUpdaterMade) {
    publish(manifest());
    serve_installer(installer_);
    const auto first = make();
    first->check();
    // Made by a real download, so the clean-up meets a genuine folder of the updater's own.
    const fs::path earlier = download_folder(first->download());

    const fs::path dir = data_ / "обновления";
    test::write_file(dir / u8"подпапка" / "version.dll", "MZ");
    test::write_file(dir / u8"лишний.txt", "x");
    test::write_file(dir / "Kestrelink-1.3.0-setup.exe", "an earlier version's download");
    test::write_file(dir / u8"установка.log", "an earlier version's log");
    // What must survive. The older installer and the log written just above are missing here
    // because they have to go.
    std::vector<std::string> left = {"лишний.txt", "подпапка"};
#ifndef _WIN32
    // Only root may give files to another user, so the two foreign-owned folders are added to the
    // expectation only then.
    if (::geteuid() == 0) {
        for (const std::string name : {"загрузка-aaaaaaaaaaaa", "Kestrelink-1.2.0-setup.exe"}) {
            fs::create_directory(dir / name);
            ASSERT_EQ(::chown((dir / name).c_str(), 65534, 65534), 0);
            left.push_back(name);
        }
    }
#endif

    // Other content and another version, so the first download cannot be reused. It has to be
    // assigned before manifest() computes size and hash.
    installer_ = "MZ" + random_bytes(2000);
    const std::string later_file = "Kestrelink-1.5.0-setup.exe";
    publish(manifest("1.5.0", later_file));
    server_.set("/feed/" + later_file, {200, installer_});
    const auto later = make();
    later->check();
    later->install();
    ASSERT_EQ(processes_.calls().size(), 1u);
    const fs::path now = download_folder(processes_.calls()[0].argv.at(0));
    EXPECT_FALSE(fs::exists(earlier));
    // The name of the new folder is known only after the install, so it is added here and the list
    // is sorted again to match the order of listing().
    left.push_back(utf8_of(now.filename()));
    std::sort(left.begin(), left.end());
    EXPECT_EQ(folder(), left);
}

TEST_F(UpdaterTest, InstallWithoutManifestFails) {
    const auto u = make();
    // Unlike download(), which throws in this situation, install() puts the same message into the
    // state and returns.
    u->install();
    EXPECT_EQ(u->state()["status"], "обновление не удалось");
    EXPECT_EQ(u->state()["error"], "сначала проверьте обновления");
    EXPECT_EQ(u->state()["installing"], false);
    EXPECT_TRUE(processes_.calls().empty());
}

#ifndef _WIN32
// Whoever made обновления before the first update, as a link to a folder of theirs with an
// installer in it: the link is moved aside (itself), nothing there is removed or written, and the installer
// runs from the service's own folder. An installer of someone else's in that folder, right bytes
// and all, is fetched anew.
TEST_F(UpdaterTest, TheUpdatesFolderIsTheServicesOwn) {
    publish(manifest());
    serve_installer(installer_);
    const fs::path dir = data_ / "обновления", theirs = data_ / "чужая";
    test::write_file(theirs / FILE_NEW, installer_);
    test::write_file(theirs / "Kestrelink-1.3.0-setup.exe", "old");
    test::write_file(theirs / u8"установка.log", "их журнал");
    // The updates folder itself is the link, so a plain path check would follow it and find a
    // complete, correct installer there.
    fs::create_directory_symlink(theirs, dir);
    const auto u = make();
    u->check();
    test::LogCapture log;

    u->install();

    // symlink_status does not follow links, so this shows that a real folder now stands at the
    // name.
    EXPECT_EQ(fs::symlink_status(dir).type(), fs::file_type::directory);
    EXPECT_EQ(fs::status(dir).permissions(), static_cast<fs::perms>(0755));
    // One fetch proves that the matching installer behind the link was not used.
    EXPECT_EQ(server_.count("/feed/" + FILE_NEW), 1u);
    ASSERT_EQ(processes_.calls().size(), 1u);
    const std::string started = processes_.calls()[0].argv.front();
    // Called for its checks: the started installer must lie alone in a folder of its own inside
    // the updates folder.
    download_folder(started);
    EXPECT_EQ(test::read_file(started), installer_);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(theirs))
        left.push_back(utf8_of(e.path().filename()));
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Kestrelink-1.3.0-setup.exe", FILE_NEW, "установка.log"}));
    EXPECT_EQ(test::read_file(theirs / u8"установка.log"), "их журнал");
    EXPECT_TRUE(log.has(Level::Warning,
                        "убраны в сторону и сделаны заново: " + utf8_of(dir) + " → " + utf8_of(dir) + ".чужая-"));

    // The rest changes an owner, which only root may do. Without root the test ends here with what
    // it has already shown.
    if (::geteuid() != 0) return;
    const auto again = make();
    again->check();
    // Bytes, name and folder stay as they were; only the owner of the file changes. That alone
    // must stop the reuse, since an owner can rewrite a file after it was verified.
    ASSERT_EQ(::chown(started.c_str(), 65534, 65534), 0);
    const std::string fetched = again->download();
    EXPECT_NE(fetched, started);
    EXPECT_FALSE(fs::exists(path_from_utf8(started).parent_path()));
    EXPECT_EQ(server_.count("/feed/" + FILE_NEW), 2u);
    struct stat st {};
    ASSERT_EQ(::stat(fetched.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid());
}

// A user who made обновления before the service's first update, with a DLL that an installer
// loads from its own folder and something at the names the updater used to need there. The
// installer starts from a folder made for its download that holds nothing else; what the user
// put there neither lies beside it nor stops it. With the administrators' rights the folder is
// theirs alone; without them (the window of a user on Windows) it has the program's own rights.
TEST_F(UpdaterTest, AUsersFilesInTheUpdatesFolderNeitherLieBesideTheInstallerNorStopIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the updates folder is made by another user (uid 65534)";
    publish(manifest());
    serve_installer(installer_);
    const fs::path dir = data_ / "обновления", target = data_ / "цель";
    // lchown changes a link itself and not its target. An ASSERT inside a lambda leaves only the
    // lambda, so a failure is recorded but the test goes on.
    const auto theirs = [](const fs::path& p) { ASSERT_EQ(::lchown(p.c_str(), 65534, 65534), 0); };
    const std::string part = FILE_NEW + ".part";
    struct Case {
        const char* what;
        std::function<void()> plant;  // besides version.dll
    };
    const std::vector<Case> cases = {
        {"a folder at the installer's name",
         [&] {
             fs::create_directory(dir / FILE_NEW);
             theirs(dir / FILE_NEW);
         }},
        {"the installer's bytes under its name",
         [&] {
             test::write_file(dir / FILE_NEW, installer_);
             theirs(dir / FILE_NEW);
         }},
        {"a folder at the unfinished download's name",
         [&] {
             fs::create_directory(dir / part);
             theirs(dir / part);
         }},
        {"a link at the unfinished download's name",
         [&] {
             fs::create_symlink(target, dir / part);
             theirs(dir / part);
         }},
        {"the installer in a folder named as the updater names its own",
         [&] {
             const fs::path f = dir / "загрузка-aaaaaaaaaaaa";
             test::write_file(f / FILE_NEW, installer_);
             test::write_file(f / "version.dll", "MZ");
             for (const fs::path& p : {f, f / FILE_NEW, f / "version.dll"})
                 theirs(p);
         }},
    };
    // Every planted case runs with and without administrators' rights, ten turns in all. Only the
    // expected mode of the download folder differs.
    for (const bool admin : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (admin ? ", administrator" : ", no administrator"));
            test::FakeElevation elevation;
            elevation.admin = admin;
            // Starts each turn from an empty place, so that nothing downloaded or planted in an
            // earlier turn can be found again.
            fs::remove_all(dir);
            test::write_file(target, "не трогать");
            fs::create_directory(dir);
            // Open to everyone, so the owner and any other user could add names at any time. The
            // updater cannot rely on the state in which it finds this folder.
            fs::permissions(dir, fs::perms::all);
            theirs(dir);
            test::write_file(dir / "version.dll", "MZ чужая библиотека");
            theirs(dir / "version.dll");
            // Comes after the folder is made, because the cases create their entries directly
            // inside it.
            c.plant();
            const auto u = make();
            u->check();
            // The recorder lives as long as the test and keeps the starts of earlier turns, so the
            // count is compared with this one.
            const size_t before = processes_.calls().size();

            u->install();

            EXPECT_EQ(u->state()["status"], "устанавливаю 1.4.0…");
            ASSERT_EQ(processes_.calls().size(), before + 1);
            const std::vector<std::string> argv = processes_.calls().back().argv;
            const fs::path folder = download_folder(argv.at(0));
            EXPECT_EQ(argv.back(), log_argument(processes_.calls().back(), folder));
            struct stat st {};
            // lstat, so that a link at this name would show up as a link and not as the folder
            // behind it.
            ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, 0u);
            // Compares type and permissions in one go: a folder with 0700 for the administrator,
            // where nobody else may even look inside, and 0755 otherwise.
            EXPECT_EQ(st.st_mode, S_IFDIR | (admin ? 0700u : 0755u));
            ASSERT_EQ(::lstat(argv.at(0).c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_uid, 0u);
            // A second hard link would let somebody reach the same file under another name,
            // outside the protected folder.
            EXPECT_EQ(st.st_nlink, 1u);
            // The mask picks the write bits of group and others: 0644 & 022 is 0, while 0664 & 022
            // would be 020.
            EXPECT_EQ(st.st_mode & 022, 0u);
            EXPECT_EQ(test::read_file(argv.at(0)), installer_);
            // Writing the unfinished download through the planted link would have changed this
            // file.
            EXPECT_EQ(test::read_file(target), "не трогать");
        }
    }
}
#endif
}  // namespace
}  // namespace kestrelink
