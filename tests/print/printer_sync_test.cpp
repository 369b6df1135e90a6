/*
 * Runs sync_printers on a Config in a fresh temporary folder and compares the printers map in
 * memory, the log lines and config.json on disk. A spooler printer whose name is not in the map
 * gets an entry with a port, a queue and an enabled state, and the call returns true once that is
 * saved; with nothing to add it returns false and writes nothing. The later tests cover a map of
 * the wrong kind, a save that fails and several threads on one Config, where direct access to
 * cfg.data goes under cfg.lock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include "common/config.h"
#include "common/constants.h"
#include "print/printer_sync.h"
#include "support/blocked_file.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "util/errors.h"

namespace kestrelink {
namespace {

namespace fs = std::filesystem;
using test::LogCapture;
using test::read_file;
using test::TempDir;

// The two flags are set by hand, so a printer called PDF is virtual here only because the test
// says so. The other fields keep the defaults of SpoolerEntry.
SpoolerEntry printer(std::string name, bool is_virtual = false, bool network = false) {
    SpoolerEntry p;
    p.name = std::move(name);
    p.virtual_ = is_virtual;
    p.network = network;
    return p;
}

// The complete entry a new printer gets. Whole maps are compared, so a key added to new entries
// has to be added here and in no_port, and to the count of four in the thread test.
Json entry(bool enabled, int port, const std::string& queue) {
    return {{"enabled", enabled}, {"port", port}, {"queue", queue}, {"split_idle_ms", 0}};
}

// The port is present as null, not left out, so an entry without a port has the same four keys as
// the others.
Json no_port(const std::string& queue) {
    return {{"enabled", false}, {"port", nullptr}, {"queue", queue}, {"split_idle_ms", 0}};
}

// The name also stands in for the queue, so this fits only names that are their own queue name,
// such as a or later. The first port is text because the message repeats the setting even when it
// is too big for a number type.
std::string no_port_warning(const std::string& name, const std::string& first) {
    return "WARNING Новый принтер «" + name + "»: нет свободного порта от " + first + " до 65535, очередь LPD «" +
           name + "», выключен — порт можно задать в его настройках";
}

TEST(SyncPrinters, AllocatesPortsQueuesAndStates) {
    // Exactly as long as a queue name may get, so a suffix fits only if the base is shortened.
    const std::string a40(40, 'a');
    // Four printers are more than the ports left in the cases at the top of the range, so those
    // cases show both the last port given and what follows it.
    const std::vector<SpoolerEntry> abcd = {printer("a"), printer("b"), printer("c"), printer("d")};
    // Like no_port_warning, this uses the name as the queue.
    const auto shared_line = [](const std::string& name, int port) {
        return "Новый принтер «" + name + "»: порт " + std::to_string(port) + ", очередь LPD «" + name + "», включён";
    };
    struct Case {
        const char* name;
        Json settings;  // replaces these keys of the defaults before the call
        std::vector<SpoolerEntry> list;
        Json added;  // the new entries, in order
        std::vector<std::string> log;
    };
    // The port search goes up from first_raw_port and takes the first number that is not the LPD,
    // panel or discovery port and not in another entry: from 514 with LPD on 515, A gets 514 and B
    // gets 516. A taken queue name gets _2, _3 and so on, with the base cut to make room: 38
    // letters and _3 are 40 characters. A printer that starts disabled still reserves its port and
    // queue. One that is both virtual and network is logged as a network printer.
    const Case cases[] = {
        {"three plain printers on the defaults",
         Json::object(),
         {printer("HP LaserJet M1132 MFP"), printer("Принтер Кухня"), printer("Canon")},
         {{"HP LaserJet M1132 MFP", entry(true, 9100, "hp_laserjet_m1132_mfp")},
          {"Принтер Кухня", entry(true, 9101, "printer_kuhnya")},
          {"Canon", entry(true, 9102, "canon")}},
         {"Новый принтер «HP LaserJet M1132 MFP»: порт 9100, очередь LPD «hp_laserjet_m1132_mfp», включён",
          "Новый принтер «Принтер Кухня»: порт 9101, очередь LPD «printer_kuhnya», включён",
          "Новый принтер «Canon»: порт 9102, очередь LPD «canon», включён"}},
        {"a gap is filled first",
         {{"printers", {{"A", entry(true, 9100, "a")}, {"C", entry(true, 9102, "c")}}}},
         {printer("B"), printer("D")},
         {{"B", entry(true, 9101, "b")}, {"D", entry(true, 9103, "d")}},
         {"Новый принтер «B»: порт 9101, очередь LPD «b», включён",
          "Новый принтер «D»: порт 9103, очередь LPD «d», включён"}},
        {"a stored port given as text still counts",
         {{"printers", {{"A", {{"port", "9100"}, {"queue", "a"}}}}}},
         {printer("B")},
         {{"B", entry(true, 9101, "b")}},
         {"Новый принтер «B»: порт 9101, очередь LPD «b», включён"}},
        {"around the LPD port",
         {{"first_raw_port", 514}, {"lpd_port", 515}},
         {printer("A"), printer("B")},
         {{"A", entry(true, 514, "a")}, {"B", entry(true, 516, "b")}},
         {"Новый принтер «A»: порт 514, очередь LPD «a», включён",
          "Новый принтер «B»: порт 516, очередь LPD «b», включён"}},
        {"around the panel port",
         {{"first_raw_port", 8100}},
         {printer("A")},
         {{"A", entry(true, 8101, "a")}},
         {"Новый принтер «A»: порт 8101, очередь LPD «a», включён"}},
        {"the discovery port is never given",
         {{"first_raw_port", DISCOVERY_PORT - 2}},
         {printer("A"), printer("B"), printer("C")},
         {{"A", entry(true, 9197, "a")}, {"B", entry(true, 9198, "b")}, {"C", entry(true, 9200, "c")}},
         {"Новый принтер «A»: порт 9197, очередь LPD «a», включён",
          "Новый принтер «B»: порт 9198, очередь LPD «b», включён",
          "Новый принтер «C»: порт 9200, очередь LPD «c», включён"}},
        {"same queue base in one call",
         Json::object(),
         {printer("Принтер Кухня"), printer("ПРИНТЕР-КУХНЯ")},
         {{"Принтер Кухня", entry(true, 9100, "printer_kuhnya")},
          {"ПРИНТЕР-КУХНЯ", entry(true, 9101, "printer_kuhnya_2")}},
         {"Новый принтер «Принтер Кухня»: порт 9100, очередь LPD «printer_kuhnya», включён",
          "Новый принтер «ПРИНТЕР-КУХНЯ»: порт 9101, очередь LPD «printer_kuhnya_2», включён"}},
        {"base and base_2 configured",
         {{"printers", {{"X", entry(true, 9100, "hp")}, {"Y", entry(true, 9101, "hp_2")}}}},
         {printer("HP")},
         {{"HP", entry(true, 9102, "hp_3")}},
         {"Новый принтер «HP»: порт 9102, очередь LPD «hp_3», включён"}},
        {"a suffixed long name stays within 40 characters",
         {{"printers", {{"X", entry(true, 9100, a40)}, {"Y", entry(true, 9101, std::string(38, 'a') + "_2")}}}},
         {printer(std::string(50, 'A')), printer(std::string(45, 'a'))},
         {{std::string(50, 'A'), entry(true, 9102, std::string(38, 'a') + "_3")},
          {std::string(45, 'a'), entry(true, 9103, std::string(38, 'a') + "_4")}},
         {"Новый принтер «" + std::string(50, 'A') + "»: порт 9102, очередь LPD «" + std::string(38, 'a') +
              "_3», включён",
          "Новый принтер «" + std::string(45, 'a') + "»: порт 9103, очередь LPD «" + std::string(38, 'a') +
              "_4», включён"}},
        {"names compare with case",
         {{"printers", {{"canon", entry(true, 9100, "canon")}}}},
         {printer("canon"), printer("Canon")},
         {{"Canon", entry(true, 9101, "canon_2")}},
         {"Новый принтер «Canon»: порт 9101, очередь LPD «canon_2», включён"}},
        {"virtual and network printers start unshared",
         Json::object(),
         {printer("PDF", true), printer("Office", false, true), printer("Both", true, true)},
         {{"PDF", entry(false, 9100, "pdf")},
          {"Office", entry(false, 9101, "office")},
          {"Both", entry(false, 9102, "both")}},
         {"Новый принтер «PDF»: порт 9100, очередь LPD «pdf», выключен (виртуальный)",
          "Новый принтер «Office»: порт 9101, очередь LPD «office», выключен (уже сетевой)",
          "Новый принтер «Both»: порт 9102, очередь LPD «both», выключен (уже сетевой)"}},
        {"auto_share_new off",
         {{"auto_share_new", false}},
         {printer("Canon"), printer("PDF", true), printer("Office", false, true)},
         {{"Canon", entry(false, 9100, "canon")},
          {"PDF", entry(false, 9101, "pdf")},
          {"Office", entry(false, 9102, "office")}},
         {"Новый принтер «Canon»: порт 9100, очередь LPD «canon», выключен",
          "Новый принтер «PDF»: порт 9101, очередь LPD «pdf», выключен (виртуальный)",
          "Новый принтер «Office»: порт 9102, очередь LPD «office», выключен (уже сетевой)"}},
        // Near the top of the range a printer may find no port left: it is known from then on,
        // unshared and without a port, with one warning.
        {"the last two ports, then none",
         {{"first_raw_port", 65534}},
         abcd,
         {{"a", entry(true, 65534, "a")}, {"b", entry(true, 65535, "b")}, {"c", no_port("c")}, {"d", no_port("d")}},
         {shared_line("a", 65534), shared_line("b", 65535), no_port_warning("c", "65534"),
          no_port_warning("d", "65534")}},
        {"the LPD port in the way at the top",
         {{"first_raw_port", 65534}, {"lpd_port", 65534}},
         abcd,
         {{"a", entry(true, 65535, "a")}, {"b", no_port("b")}, {"c", no_port("c")}, {"d", no_port("d")}},
         {shared_line("a", 65535), no_port_warning("b", "65534"), no_port_warning("c", "65534"),
          no_port_warning("d", "65534")}},
        {"the panel port and a configured printer in the way at the top",
         {{"first_raw_port", 65533}, {"panel_port", 65533}, {"printers", {{"x", entry(true, 65535, "x")}}}},
         abcd,
         {{"a", entry(true, 65534, "a")}, {"b", no_port("b")}, {"c", no_port("c")}, {"d", no_port("d")}},
         {shared_line("a", 65534), no_port_warning("b", "65533"), no_port_warning("c", "65533"),
          no_port_warning("d", "65533")}},
        {"the top port is the LPD port",
         {{"first_raw_port", 65535}, {"lpd_port", 65535}},
         abcd,
         {{"a", no_port("a")}, {"b", no_port("b")}, {"c", no_port("c")}, {"d", no_port("d")}},
         {no_port_warning("a", "65535"), no_port_warning("b", "65535"), no_port_warning("c", "65535"),
          no_port_warning("d", "65535")}},
        {"first_raw_port past the top, as a text",
         {{"first_raw_port", "99999999999999999999"}},
         abcd,
         {{"a", no_port("a")}, {"b", no_port("b")}, {"c", no_port("c")}, {"d", no_port("d")}},
         {no_port_warning("a", "99999999999999999999"), no_port_warning("b", "99999999999999999999"),
          no_port_warning("c", "99999999999999999999"), no_port_warning("d", "99999999999999999999")}},
        // A hand-edited value of the wrong kind counts as the key's default.
        {"settings of the wrong kind",
         {{"first_raw_port", "девять"}, {"panel_port", Json::array({9101})}},
         {printer("A"), printer("B")},
         {{"A", entry(true, 9100, "a")}, {"B", entry(true, 9101, "b")}},
         {"WARNING Настройка «first_raw_port» в config.json не того типа — беру значение по умолчанию 9100",
          "WARNING Настройка «panel_port» в config.json не того типа — беру значение по умолчанию 8100",
          "Новый принтер «A»: порт 9100, очередь LPD «a», включён",
          "Новый принтер «B»: порт 9101, очередь LPD «b», включён"}},
        {"first_raw_port below 1 starts at 1",
         {{"first_raw_port", -5}},
         abcd,
         {{"a", entry(true, 1, "a")},
          {"b", entry(true, 2, "b")},
          {"c", entry(true, 3, "c")},
          {"d", entry(true, 4, "d")}},
         {shared_line("a", 1), shared_line("b", 2), shared_line("c", 3), shared_line("d", 4)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Config cfg((dir / "config.json").string());
        // Only the top-level keys named in the case are replaced, each as a whole; the rest keep
        // their defaults, such as first port 9100 and panel port 8100.
        for (const auto& [k, v] : c.settings.items())
            cfg.data[k] = v;
        // A copy taken before the sync, so entries already configured must come through unchanged,
        // with the new ones after them in list order.
        Json expect = cfg.data["printers"];
        for (const auto& [k, v] : c.added.items())
            expect[k] = v;

        // Capturing starts after the Config is set up, so the lines compared below come from the
        // sync alone.
        LogCapture log;
        EXPECT_TRUE(sync_printers(cfg, c.list));
        EXPECT_EQ(cfg.data["printers"], expect);
        EXPECT_EQ(cfg.data["printers"].dump(), expect.dump());  // key order too
        std::vector<std::string> lines;
        // Only warnings get a prefix; a message of another level is compared by its text alone.
        for (const auto& r : log.records())
            lines.push_back((r.level == Level::Warning ? "WARNING " : "") + r.message);
        EXPECT_EQ(lines, c.log);
        // The sync saves by itself: the test has not called save, yet the file already holds the
        // same data as memory.
        EXPECT_EQ(json_parse(read_file(dir / "config.json")), cfg.data);

        // The next sync knows them all: nothing new, no second line; a printer that comes later
        // never gets a port outside the range either.
        EXPECT_FALSE(sync_printers(cfg, c.list));
        // The count covers warnings about settings of the wrong kind as well, so these are not
        // repeated on each sync either.
        EXPECT_EQ(log.records().size(), c.log.size());
        // In the cases that ran out of ports this printer gets null, in the others the next free
        // number.
        EXPECT_TRUE(sync_printers(cfg, {printer("later")}));
        const Json& later = cfg.data["printers"]["later"]["port"];
        // The null test has to come first, since a null holds no number to get. Reading as long
        // long lets a port beyond the range show up as such.
        EXPECT_TRUE(later.is_null() || (later.get<long long>() >= 1 && later.get<long long>() <= 65535)) << later;
    }
}

TEST(SyncPrinters, NothingNewWritesNothing) {
    struct Case {
        const char* name;
        std::vector<SpoolerEntry> list;
    };
    const Case cases[] = {
        {"empty list", {}},
        {"all configured", {printer("A"), printer("B", true), printer("A")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Config cfg((dir / "config.json").string());
        // Both entries are incomplete on purpose: A has no queue and B no port. A known name is
        // enough to leave an entry alone, so the sync must not fill in the gaps. The second case
        // also lists A twice.
        cfg.data["printers"] = {{"A", {{"enabled", false}, {"port", 1}}}, {"B", {{"queue", "q"}}}};
        const Json before = cfg.data;
        LogCapture log;
        EXPECT_FALSE(sync_printers(cfg, c.list));
        EXPECT_EQ(cfg.data, before);
        EXPECT_TRUE(log.records().empty());
        // No file was there at the start, so its absence shows that nothing was saved, which
        // comparing contents could not tell from a rewrite with the same data.
        EXPECT_FALSE(fs::exists(dir / "config.json"));
    }
}

// A printers value that is no map stays as the user wrote it: new printers get no entries until
// it is mended, with one warning however often they are seen.
TEST(SyncPrinters, APrintersValueThatIsNoMapIsLeftAlone) {
    // An array, a text, a number and null. Null is refused like the rest and not taken for an
    // empty map.
    for (const Json& stored : {Json::array({"A"}), Json("A"), Json(5), Json()}) {
        SCOPED_TRACE(json_dump(stored));
        TempDir dir;
        Config cfg((dir / "config.json").string());
        cfg.data["printers"] = stored;
        const Json before = cfg.data;
        LogCapture log;
        EXPECT_FALSE(sync_printers(cfg, {printer("A"), printer("B")}));
        // The second call uses the same Config and list, and must add no second warning.
        EXPECT_FALSE(sync_printers(cfg, {printer("A"), printer("B")}));
        EXPECT_EQ(cfg.data, before);
        EXPECT_EQ(log.count("«printers»"), 1u);
        // Together with the count above, this shows that the warning naming the key is the only
        // line: no printer is announced as new.
        EXPECT_EQ(log.records().size(), 1u);
        EXPECT_FALSE(fs::exists(dir / "config.json"));
    }
}

// New printers count once saved: a save that fails adds none and tells of none, and a later
// sync takes them in as if they had just appeared.
TEST(SyncPrinters, AFailedSaveAddsNothingAndTheNextSyncTriesAgain) {
    TempDir dir;
    const fs::path file = dir / "config.json";
    Config cfg(file.string());
    // Puts a file on disk first, so the failed save can be shown to leave the earlier contents
    // whole.
    cfg.save();
    const std::string before = read_file(file);
    const Json memory = cfg.data;
    LogCapture log;
    {
        // Saving goes through config.json.tmp, so blocking that name makes the save fail while
        // config.json stays readable. The block ends with this scope, before the syncs below that
        // must succeed.
        const test::BlockedFile refused(dir / "config.json.tmp");
        EXPECT_THROW(sync_printers(cfg, {printer("A")}), OsError);
    }
    // The entry for A must be gone from memory too; otherwise the next save for some other reason
    // would write a printer that was never announced.
    EXPECT_EQ(cfg.data, memory);
    EXPECT_EQ(read_file(file), before);
    EXPECT_FALSE(log.has("Новый принтер"));
    // The lock was released on the way out: another thread can take it.
    std::thread([&] { std::lock_guard guard(cfg.lock); }).join();

    // B comes first now and gets 9100, so the port picked for A in the failed sync was not kept
    // back.
    EXPECT_TRUE(sync_printers(cfg, {printer("B")}));
    EXPECT_EQ(json_parse(read_file(file))["printers"], (Json{{"B", entry(true, 9100, "b")}}));
    // A is still unknown and is taken in as new, after B in the map and on the next port, 9101.
    EXPECT_TRUE(sync_printers(cfg, {printer("A"), printer("B")}));
    EXPECT_EQ(json_parse(read_file(file))["printers"],
              (Json{{"B", entry(true, 9100, "b")}, {"A", entry(true, 9101, "a")}}));
    EXPECT_EQ(cfg.data["printers"], json_parse(read_file(file))["printers"]);
    // Counted over the whole test: the failed attempt logged nothing, the successful one logged A
    // once.
    EXPECT_EQ(log.count("Новый принтер «A»"), 1u);
}

// Printers appear, the panel saves and the status walks the map, all at once.
TEST(SyncPrinters, ThreadsShareOneStore) {
    TempDir dir;
    Config cfg((dir / "config.json").string());
    constexpr int SYNCERS = 4, PER_SYNCER = 30;
    // Ends the four endless loops below; atomic because they read it without the lock.
    std::atomic<bool> done{false};
    std::atomic<int> bad_walks{0};
    std::vector<std::thread> threads;

    // The syncers go into the vector first, and the joins below rely on these positions. Each
    // takes t by value, since the loop changes it while the thread runs; what is captured by
    // reference outlives the threads because all are joined before the test ends.
    for (int t = 0; t < SYNCERS; ++t)
        threads.emplace_back([&, t] {
            // Printers arrive three at a time under names that hold the thread number, so no two
            // threads offer the same one and the expected total is exact.
            for (int i = 0; i < PER_SYNCER; i += 3) {
                std::vector<SpoolerEntry> list;
                for (int j = i; j < i + 3; ++j)
                    list.push_back(printer("T" + std::to_string(t) + " P" + std::to_string(j)));
                // Called without holding cfg.lock, as the sync takes it itself.
                sync_printers(cfg, list);
            }
        });
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            while (!done) {
                // Held over both the change and the save, so no sync can alter the data between
                // them.
                std::lock_guard guard(cfg.lock);
                cfg.data["scan_extra"] = "10.0.0.1";
                cfg.save();
            }
        });
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            while (!done) {
                // The lock has to cover the whole walk: an entry added meanwhile could move the
                // map's storage under the iterator.
                std::lock_guard guard(cfg.lock);
                // An entry seen with fewer than four keys or without a whole number as port would
                // mean that a half-made one became visible. The result goes into an atomic counter
                // and is checked after the joins.
                for (const auto& [name, e] : cfg.data["printers"].items())
                    if (e.size() != 4 || !e["port"].is_number_integer()) ++bad_walks;
            }
        });
    // Only the syncers end by themselves, so they are joined first. The others loop until done is
    // set, and joining one of them before that would hang the test.
    for (int t = 0; t < SYNCERS; ++t)
        threads[t].join();
    done = true;
    for (size_t t = SYNCERS; t < threads.size(); ++t)
        threads[t].join();

    EXPECT_EQ(bad_walks, 0);
    const Json& printers = cfg.data["printers"];
    // Stops the test on a wrong total, since the checks below read the highest port and would be
    // undefined on an empty set.
    ASSERT_EQ(printers.size(), size_t{SYNCERS * PER_SYNCER});
    // Sets drop duplicates, so a set as large as the map means that no two printers share a port
    // or a queue.
    std::set<int> ports;
    std::set<std::string> queues;
    for (const auto& [name, e] : printers.items()) {
        ports.insert(e["port"].get<int>());
        queues.insert(e["queue"].get<std::string>());
    }
    EXPECT_EQ(ports.size(), printers.size());
    EXPECT_EQ(queues.size(), printers.size());
    EXPECT_FALSE(ports.count(DISCOVERY_PORT));
    // 120 printers from 9100 would end at 9219; leaving out 9199 moves the end to 9220. With 120
    // different ports this also shows that no other number was skipped.
    EXPECT_EQ(*ports.rbegin(), 9100 + SYNCERS * PER_SYNCER);  // one past, for the skipped 9199

    cfg.save();
    EXPECT_EQ(json_parse(read_file(dir / "config.json")), cfg.data);
    // After all these saves the temporary file must not be left behind next to the real one.
    EXPECT_FALSE(fs::exists(dir / "config.json.tmp"));
}

}  // namespace
}  // namespace kestrelink
