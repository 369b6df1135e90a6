// The LPD port over loopback: scripted exchanges with every acknowledgement byte checked, the
// jobs that reach the printers, and the log lines.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/spooler_entry.h"
#include "platform/sockets.h"
#include "service/kestrelink_world.h"
#include "service/lpd_server.h"
#include "support/spool_writer.h"
#include "support/test_printers.h"
#include "support/wait_until.h"
#include "support/where_tests_run.h"
#include "util/clock.h"
#include "util/errors.h"
#include "util/json.h"
#include "util/text.h"

namespace kestrelink::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The length is given because a string built from "\0" alone would end at the zero and be empty.
const std::string ACK("\0", 1);
const std::string NAK("\1", 1);
const std::string PEER = "127.0.0.1";

// The pattern repeats every 251 bytes, a prime, so it does not line up with buffers whose size is
// a power of two. A block that is lost, doubled or moved then changes the content.
std::string bytes_of(size_t n, char seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(seed + i % 251);
    return s;
}

// One job as the printer got it (the document's name on Linux alone: a Wine port gets the bytes).
struct Doc {
    std::string document;
    std::string bytes;
    bool operator==(const Doc&) const = default;
};

// Prints the length instead of the content, so a failed comparison of document lists stays
// readable.
std::ostream& operator<<(std::ostream& os, const Doc& d) {
    return os << "{" << d.document << ", " << d.bytes.size() << " bytes}";
}

// The jobs printed after the first `skip`.
std::vector<Doc> spooled(const TestPrinters& printers, size_t skip = 0) {
    // The printers keep their jobs for the whole test, so a table-driven test passes the count it
    // took before a case and gets that case's jobs alone.
    std::vector<Doc> docs;
    const std::vector<PrintedJob> jobs = printers.printed();
    for (size_t i = skip; i < jobs.size(); ++i)
        docs.push_back({jobs[i].document, read_file(jobs[i].file)});
    return docs;
}

// The jobs as spooled() reads them on this system.
std::vector<Doc> as_printed(std::vector<Doc> docs) {
    if (ON_WINDOWS)
        for (Doc& d : docs)
            d.document.clear();
    return docs;
}

// A service with three shared printers, one disabled and one that Windows no longer lists, its
// LPD accept loop on a free loopback port, and waits of 120 s that last 3 s.
class LpdServer : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock is set before the service starts any thread, so that no wait begins at full
        // length. The printers and the configuration follow, then the service object, and the
        // accept loop comes last, when everything it serves is in place.
        set_clock(&test_clock);
        Json listed = Json::array();
        // "Gone" is listed here and enabled below, but it is left out of the set passed to
        // set_printers. It therefore stands for a printer that is configured but not present.
        for (const char* name : {"Off", "Label", "Office 1", "Gone"})
            listed.push_back(spool_printer(name));
        printers.list(listed);
        world.cfg->data["printers"] = Json::object();
        auto& p = world.cfg->data["printers"];
        // The entries differ on purpose: "Off" is disabled, "Label" has a title, "Office 1" has no
        // title key and "Gone" has an empty title. An empty queue name must therefore end up at
        // "Office 1".
        p["Off"] = {{"enabled", false}, {"queue", "off"}};
        p["Label"] = {{"enabled", true}, {"queue", "labels"}, {"title", "Этикетки"}};
        p["Office 1"] = {{"enabled", true}, {"queue", "lp"}};
        p["Gone"] = {{"enabled", true}, {"queue", "gone"}, {"title", ""}};
        Kestrelink& k = world.start();
        std::vector<SpoolerEntry> present;
        for (const char* name : {"Off", "Label", "Office 1"}) {
            SpoolerEntry p;
            p.name = name;
            present.push_back(p);
        }
        KestrelinkProbe(k).set_printers(present);
        // Port 0 lets the system pick a free port, which connect() then asks the listener for. The
        // pointer is shared because TearDown closes the listener that the accept loop is using.
        srv = std::make_shared<platform::Listener>(0, 16);
        KestrelinkProbe(k).start_lpd(srv);
    }

    void TearDown() override {
        // Closing the listener is what lets the accept loop end, so it comes before the reset that
        // waits for it. The clock is put back last, once the service's threads have stopped using
        // it.
        srv->close();
        world.k.reset();  // waits for the accept loop
        set_clock(nullptr);
    }

    platform::Socket connect() {
        auto sock = platform::connect_tcp("127.0.0.1", srv->port(), 5s);
        // Without a limit, a reply that never comes would block the test for good.
        sock.set_recv_timeout(10s);
        return sock;
    }

    // The accept loop alone is left once every connection has ended.
    void wait_connections_done() {
        EXPECT_TRUE(wait_until([&] { return KestrelinkProbe(*world.k).threads().running() <= 1; }));
        // The wait above is also satisfied by zero threads, so this second check is the one that
        // shows the accept loop is still alive.
        EXPECT_EQ(KestrelinkProbe(*world.k).threads().running(), 1u);
    }

    // A scripted peer's next step comes well within 3 s also on a busy machine, and a silent
    // peer is still let go soon.
    TestClock test_clock{0.025};
    // Members are destroyed in reverse order, so the printers and the clock outlive the service
    // object held by the world.
    TestPrinters printers;
    KestrelinkWorld world;
    std::shared_ptr<platform::Listener> srv;
};

// One step of a scripted peer.
struct Step {
    // Send writes the bytes, Expect reads exactly as many as it names, Shut ends the sending
    // direction while replies can still come in, and Closed waits for the service to end the
    // connection.
    enum Kind { Send, Expect, Shut, Closed } kind;
    std::string bytes;
};
Step send(std::string b) {
    return {Step::Send, std::move(b)};
}
Step expect(std::string b) {
    return {Step::Expect, std::move(b)};
}
const Step shut{Step::Shut, {}};
const Step closed{Step::Closed, {}};  // the service closes without sending anything more

// The sub-command of a file with its bytes and terminating 0x00, and the two acknowledgements.
std::vector<Step> file(char code, const std::string& content, const std::string& name = "dfA001host") {
    // The announced count leaves out the terminating zero. For the data file "hello" the peer
    // sends code 3 with "5 dfA001host" and a line feed, waits for an acknowledgement, sends
    // "hello" and a zero byte, and waits for the second one.
    return {send(std::string(1, code) + std::to_string(content.size()) + " " + name + "\n"), expect(ACK),
            send(content + std::string("\0", 1)), expect(ACK)};
}
std::vector<Step> control(const std::string& text) {
    return file('\2', text, "cfA001host");
}
std::vector<Step> data(const std::string& content) {
    return file('\3', content);
}
// Takes the left side by value, appends to it and returns it, so that a case can be written as a
// sum of partial conversations.
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
std::vector<Step> job_on(const std::string& queue) {
    // Byte 2 means two things by position: on the connection's first line it opens a job for a
    // queue, and on a later line it announces a control file.
    return {send("\2" + queue + "\n"), expect(ACK)};
}

// Plays the steps in order over one connection. A failed ASSERT leaves only this function, so the
// calling test still goes on to its own checks.
void run_script(platform::Socket& sock, const std::vector<Step>& steps) {
    for (const Step& s : steps) {
        switch (s.kind) {
            case Step::Send:
                sock.send_all(s.bytes);
                break;
            case Step::Shut:
                sock.shutdown_send();
                break;
            case Step::Expect: {
                // One recv may return fewer bytes than asked for, so the reply is collected until
                // its expected length is reached or the stream ends. Bytes beyond that length stay
                // unread and make the next Expect or Closed step fail.
                std::string got(s.bytes.size(), '\0');
                size_t have = 0;
                while (have < got.size()) {
                    const size_t n = sock.recv(got.data() + have, got.size() - have);
                    if (n == 0) break;
                    have += n;
                }
                // Trims the buffer to what arrived, so an early end shows up as a short reply and
                // not as zero bytes, which would look like acknowledgements.
                got.resize(have);
                ASSERT_EQ(got, s.bytes);
                break;
            }
            case Step::Closed: {
                char c;
                size_t n = 0;
                try {
                    n = sock.recv(&c, 1);
                } catch (const OsError&) {
                    n = 0;  // a reset is a close too
                }
                ASSERT_EQ(n, 0u) << "unexpected byte " << int(c);
                break;
            }
        }
    }
}

TEST_F(LpdServer, Exchanges) {
    const std::string d2048 = bytes_of(2048, 'a');
    const std::string d100 = bytes_of(100, 'x');
    // Seven bytes, the last two of them control codes that would mean something at the start of a
    // sub-command line; inside a file they must pass as content.
    const std::string d7 = "seven\x01\x02";
    // The document name expected when neither a J nor an N line gives a usable one.
    const std::string dflt = "LPD от " + PEER;
    // A sub-command line of 4097 bytes: its first 4096 bytes are an abort, the line feed left
    // over is the next line, whose code 0x0A is unknown.
    const std::string long_line = "\1" + std::string(4094, 'x') + "\x09\n";
    // A control file of exactly the longest length taken, and the refusal past it.
    std::string longest_control = "Jbig\n";
    // Each turn adds a line of at most 100 bytes with its line feed, and a shorter one at the end:
    // with 30 bytes left it adds 29 times 'H' and the line feed. The text thus ends exactly at the
    // limit, and the title stays in its first line.
    while (longest_control.size() < CONTROL_FILE_LIMIT)
        longest_control +=
            std::string(std::min<size_t>(100, CONTROL_FILE_LIMIT - longest_control.size()) - 1, 'H') + "\n";
    // The same message is expected whether the excess shows in the announced count or only while
    // reading to the close.
    const std::string control_refused = "LPD от 127.0.0.1: управляющий файл длиннее " +
                                        std::to_string(CONTROL_FILE_LIMIT) + " байт — задание отклонено";
    // A full exchange in which every file is still acknowledged. The case built on it announces
    // one more and is refused before sending that file's content.
    std::vector<Step> most_data_files = job_on("lp");
    for (size_t i = 0; i < MAX_DATA_FILES; ++i)
        most_data_files = most_data_files + data(d7);

    struct Case {
        std::string name;
        std::vector<Step> steps;
        // The documents this connection must print. An empty list after acknowledged data files
        // means that those files had to be dropped.
        std::vector<Doc> docs;
        std::string log;  // a record holding this text; "" = no record at all
    };
    // An N line wins over a J line and its trailing blanks go, so both data files are named
    // "second". A count of 0 or -5 means reading to the close, so a final zero byte becomes part
    // of the document, while "+7" between tabs is plain 7. After a bad count or an unknown
    // sub-command, the files already received are still printed. After a broken connection, a
    // silent peer, an abort or an exceeded limit, nothing received before is printed.
    const std::vector<Case> cases = {
        {"closes at once", {shut, closed}, {}, ""},
        {"queue state of a known queue", {send("\3lp\n"), expect("Office 1: готов, заданий нет\n"), closed}, {}, ""},
        {"long queue state with user names",
         {send("\4lp root\n"), expect("Office 1: готов, заданий нет\n"), closed},
         {},
         ""},
        {"queue state of an unknown queue", {send("\4xyz\n"), expect("xyz: нет такой очереди\n"), closed}, {}, ""},
        {"queue name in another case, blanks around",
         {send("\3\tLP\t\n"), expect("Office 1: готов, заданий нет\n"), closed},
         {},
         ""},
        {"windows name in another case", {send("\3LABEL\n"), expect("Label: готов, заданий нет\n"), closed}, {}, ""},
        {"title in another case", {send("\3ЭТИКЕТКИ\n"), expect("Label: готов, заданий нет\n"), closed}, {}, ""},
        {"empty queue: first enabled present printer without a title",
         {send("\3\n"), expect("Office 1: готов, заданий нет\n"), closed},
         {},
         ""},
        {"disabled printer", {send("\2off\n"), expect(NAK), closed}, {}, "LPD от 127.0.0.1: неизвестная очередь «off»"},
        {"printer missing from the enumeration",
         {send("\2gone\n"), expect(NAK), closed},
         {},
         "LPD от 127.0.0.1: неизвестная очередь «gone»"},
        {"print waiting jobs: no reply", {send("\1lp\n"), closed}, {}, ""},
        {"remove jobs: no reply", {send("\5lp root 12\n"), closed}, {}, ""},
        {"typical job",
         job_on("lp") + control("Hhost\nProot\nJreport.pdf\nldfA001host\n") + data(d2048) + std::vector{shut, closed},
         {{"report.pdf", d2048}},
         ""},
        {"data before control",
         job_on("lp") + data(d100) + control("Jlater.txt\n") + std::vector{shut, closed},
         {{"later.txt", d100}},
         ""},
        {"two data files, J then N",
         job_on("labels") + control("Jfirst\nNsecond \n") + data(d100) + data(d7) + std::vector{shut, closed},
         {{"second", d100}, {"second", d7}},
         ""},
        {"blank J and N lines: default name",
         job_on("lp") + control("J  \nN\nHhost\n") + data(d7) + std::vector{shut, closed},
         {{dflt, d7}},
         ""},
        {"no control file: default name", job_on("lp") + data(d7) + std::vector{shut, closed}, {{dflt, d7}}, ""},
        {"abort forgets the data files, keeps the title",
         job_on("lp") + control("Jkept\n") + data(d2048) + std::vector{send("\1\n"), expect(ACK)} + data(d7) +
             std::vector{shut, closed},
         {{"kept", d7}},
         ""},
        {"count 0: the file runs to the close",
         job_on("lp") + std::vector{send("\x03"
                                         "0 dfA\n"),
                                    expect(ACK), send(d7 + std::string("\0", 1)), shut, expect(ACK), closed},
         {{dflt, d7 + std::string("\0", 1)}},
         ""},
        // The next line after a file of negative count finds the end of the stream.
        {"negative count: the file runs to the close, then the job is printed",
         job_on("lp") + control("Jneg\n") +
             std::vector{send("\x03"
                              "-5 dfA\n"),
                         expect(ACK), send(d7), shut, expect(ACK), closed},
         {{"neg", d7}},
         ""},
        {"count with sign and blanks",
         job_on("lp") + std::vector{send("\x03\t+7\t dfA\n"), expect(ACK), send(d7 + std::string("\0", 1)), expect(ACK),
                                    shut, closed},
         {{dflt, d7}},
         ""},
        {"count 12x",
         job_on("lp") + data(d100) +
             std::vector{send("\x03"
                              "12x dfB\n"),
                         expect(NAK), closed},
         {{dflt, d100}},
         ""},
        {"sub-command 0x09",
         job_on("lp") + data(d100) +
             std::vector{send("\x09"
                              "3 dfB\n"),
                         expect(NAK), closed},
         {{dflt, d100}},
         ""},
        {"cut after 512 of 2048 bytes",
         job_on("lp") + data(d100) +
             std::vector{send("\x03"
                              "2048 dfB\n"),
                         expect(ACK), send(d2048.substr(0, 512)), shut, closed},
         {},
         "LPD от 127.0.0.1: соединение оборвалось: получено 512 из 2048 байт"},
        {"silent peer",
         job_on("lp") + data(d100) + std::vector{closed},
         {},
         "LPD от 127.0.0.1: время ожидания истекло"},
        {"line of 4097 bytes",
         job_on("lp") + data(d100) + std::vector{send(long_line), expect(ACK), expect(NAK), closed},
         {},
         ""},
        {"control file of the longest length taken",
         job_on("lp") + control(longest_control) + data(d7) + std::vector{shut, closed},
         {{"big", d7}},
         ""},
        {"control file announced one byte longer: refused",
         job_on("lp") + data(d100) +
             std::vector{send("\x02" + std::to_string(CONTROL_FILE_LIMIT + 1) + " cfA\n"), expect(NAK), closed},
         {},
         control_refused},
        {"control file to the close that runs past the limit: refused",
         job_on("lp") + data(d100) +
             std::vector{send("\x02"
                              "0 cfA\n"),
                         expect(ACK), send(std::string(CONTROL_FILE_LIMIT + 1, 'H')), expect(NAK), closed},
         {},
         control_refused},
        {"one data file more than an exchange takes: refused",
         most_data_files + std::vector{send("\x03"
                                            "7 dfB\n"),
                                       expect(NAK), closed},
         {},
         "LPD от 127.0.0.1: больше " + std::to_string(MAX_DATA_FILES) +
             " файлов данных в одном задании — задание отклонено"},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both this count and the log capture below are taken anew for each case, since the
        // service and its printers run through the whole table.
        const size_t before = printers.printed().size();
        LogCapture logs;
        {
            // The inner block closes the socket before the wait that follows; a connection thread
            // still reading from an open socket would hold up the count.
            auto sock = connect();
            run_script(sock, c.steps);
        }
        // The documents and log records are complete only once the connection's thread has ended,
        // so nothing is compared before this point.
        wait_connections_done();
        EXPECT_EQ(spooled(printers, before), as_printed(c.docs));
        std::vector<LogCapture::Record> records;  // the job lines of the journal aside
        for (auto& r : logs.records())
            if (r.level != Level::Info) records.push_back(r);
        if (c.log.empty()) {
            for (const auto& r : records)
                ADD_FAILURE() << "log: " << r.message;
        } else {
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].message, c.log);
            // Of the expected messages, only the one about an unknown queue is a warning; all the
            // others are errors.
            EXPECT_EQ(records[0].level, c.log.find("неизвестная") != std::string::npos ? Level::Warning : Level::Error);
        }
    }
}

TEST_F(LpdServer, QueueLookupTrimsAndIgnoresCase) {
    Kestrelink& k = *world.k;
    struct Case {
        std::string queue;
        std::optional<std::string> printer;
    };
    // A name may match the queue, the printer's own name or its title, Cyrillic included. "off" is
    // disabled and "gone" is not present, so both are refused although they are configured, and
    // "lp2" shows that a matching beginning is not enough.
    const std::vector<Case> cases = {
        {" LP ", "Office 1"}, {"OFFICE 1", "Office 1"}, {"\tэтикетки ", "Label"}, {"LABELS", "Label"},
        {"", "Office 1"},     {"off", std::nullopt},    {"gone", std::nullopt},   {"lp2", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(k._lpd_printer(c.queue), c.printer) << "«" << c.queue << "»";
}

// A peer announces far more than it sends: nothing is reserved for the announced count.
TEST_F(LpdServer, AnnouncedCountIsNotReserved) {
    auto sock = connect();
    // The literal is split after the code byte because a hex escape takes in all the hex digits
    // that follow, so the count's first digits would become part of it. The acknowledgement
    // answers the announcement alone, before any content has come. After ten of the announced
    // bytes the stream ends, and the partial job must not be printed.
    run_script(sock, job_on("lp") + std::vector{send("\x03"
                                                     "1000000000000 dfA\n"),
                                                expect(ACK), send("0123456789"), shut, closed});
    wait_connections_done();
    EXPECT_TRUE(spooled(printers).empty());
}

// 300 MiB arrive whole; beyond 64 MiB the job waits in a file of the data folder, so the
// service's memory does not grow with the job.
TEST_F(LpdServer, BigDataFileIsSpilledAndArrivesWhole) {
    constexpr uint64_t SIZE = uint64_t{300} << 20;
    // With this factor a wait of 120 s lasts 12 s instead of the fixture's 3 s. It is set before
    // the connection is made.
    test_clock.factor = 0.1;  // a sanitized build may pause longer than 1.2 s under load
    auto sock = connect();
    run_script(sock, job_on("lp") + std::vector{send("\x03" + std::to_string(SIZE) + " dfA\n"), expect(ACK)});
    // One chunk is 1 MiB, so 300 equal chunks make up SIZE exactly and the printed file can be
    // checked against the same chunk.
    const std::string chunk = bytes_of(1 << 20, 'b');
    uint64_t biggest_temp = 0;
    for (uint64_t sent = 0; sent < SIZE; sent += chunk.size()) {
        sock.send_all(chunk);
        // Looks into the data folder at 0, 32, 64 and so on up to 288 MiB sent, ten times in all.
        // The largest file seen must pass 64 MiB, which the folder's small configuration file
        // cannot do.
        if (sent % (uint64_t{32} << 20) == 0) {
            for (const auto& e : fs::directory_iterator(world.dir.path()))
                if (e.is_regular_file()) biggest_temp = std::max<uint64_t>(biggest_temp, e.file_size());
        }
    }
    // The zero that ends the file goes out on its own after the last chunk. Only then does the
    // acknowledgement for the whole file come.
    run_script(sock, {send(std::string("\0", 1)), expect(ACK), shut, closed});
    wait_connections_done();
    EXPECT_GT(biggest_temp, uint64_t{64} << 20) << "the job never moved to a file";

    const std::vector<PrintedJob> jobs = printers.printed();
    ASSERT_EQ(jobs.size(), 1u);
    const fs::path prn = jobs[0].file;
    ASSERT_EQ(fs::file_size(prn), SIZE);
    // Compares the file one chunk at a time, so the test does not hold 300 MiB in memory, and a
    // mismatch is reported with its offset.
    std::ifstream in(prn, std::ios::binary);
    std::string piece(chunk.size(), '\0');
    for (uint64_t at = 0; at < SIZE; at += chunk.size()) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        ASSERT_EQ(piece, chunk) << "at " << at;
    }
    // The temporary file is gone once the job is printed.
    for (const auto& e : fs::directory_iterator(world.dir.path()))
        EXPECT_LT(e.is_regular_file() ? e.file_size() : 0, uint64_t{1} << 20) << e.path();
}

// The exchange itself needs no socket: bytes in, answers out, finished jobs to the submit
// function; a read that fails ends it with nothing submitted.
TEST(LpdExchange, RunsOverReadAndSendFunctions) {
    TempDir dir;
    ScopedEnv env;
    env.set("KESTRELINK_DIR", dir.str());
    Config cfg((dir / "config.json").string());
    cfg.data["printers"] = {{"Office 1", {{"enabled", true}, {"queue", "lp"}}}};
    struct Job {
        std::string printer, bytes, document;
        bool operator==(const Job&) const = default;
    };
    std::vector<Job> jobs;
    const OwnFolder data = OwnFolder::open(dir.str());
    // The kestrelink:: prefix is needed because the fixture in this namespace is also called
    // LpdServer. The server gets the configuration, the data folder, a function that returns the
    // present printers and one that takes finished jobs, so no service object is involved.
    kestrelink::LpdServer lpd(
        cfg, data, [] { return std::set<std::string>{"Office 1"}; },
        [&jobs](const std::string& printer, const JobData& data, const std::string&, const std::string&,
                const std::optional<std::string>& docname) {
            // The bytes are copied into a string of the test's own, so that the job can be
            // compared after the exchange has ended.
            jobs.push_back({printer, std::string(data.piece(0, data.size())), docname.value_or("")});
        });

    // The queue, a control file naming the document, a data file, each file ended by 0x00; then
    // the peer closes.
    const std::string end(1, '\0');
    // Code 3 is joined as a separate character because "\35" would be read as a single octal
    // escape. The count 9 covers "Jdoc.pdf" and its line feed. The whole exchange is 34 bytes
    // long.
    const std::string exchange = std::string("\2lp\n") + '\2' + "9 cfA\nJdoc.pdf\n" + end + '\3' + "5 dfA\nhello" + end;
    struct Case {
        std::string name;
        size_t fail_after;  // the read after this many bytes throws
        std::string answers;
        std::vector<Job> jobs;
        std::string log;
    };
    // The whole run gets five acknowledgements: one for the queue, then two for each file. In the
    // cut run reading fails after 31 of 34 bytes. The content "hello" starts at offset 28, so only
    // "hel" has arrived, and the fifth acknowledgement and the job are both missing.
    const Case cases[] = {
        {"whole", exchange.size() + 1, std::string(5, '\0'), {{"Office 1", "hello", "doc.pdf"}}, ""},
        {"cut in the data file",
         exchange.size() - 3,
         std::string(4, '\0'),
         {},
         "LPD от 10.0.0.7: время ожидания истекло"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        jobs.clear();
        LogCapture logs;
        size_t pos = 0;
        std::string answers;
        lpd.exchange(
            [&](char* buf, size_t n) -> size_t {
                // Throws once the allowed bytes have been delivered. In the whole run the limit
                // lies one byte past the end, so it is never reached and the stream ends normally.
                if (pos >= c.fail_after) throw TimeoutError("время ожидания истекло");
                // At most three bytes per read make lines and files span several reads, so the
                // server has to put them together itself. At the end of the text the smallest
                // value is 0, which tells the server that the peer has closed.
                const size_t piece = std::min({n, size_t{3}, exchange.size() - pos, c.fail_after - pos});
                exchange.copy(buf, piece, pos);
                pos += piece;
                return piece;
            },
            [&answers](std::string_view bytes) { answers.append(bytes); }, "10.0.0.7");
        EXPECT_EQ(answers, c.answers);
        EXPECT_EQ(jobs, c.jobs);
        EXPECT_EQ(logs.count("LPD от"), c.log.empty() ? 0u : 1u);
        if (!c.log.empty()) {
            EXPECT_TRUE(logs.has(Level::Error, c.log));
        }
    }
}

// A peer outside the allow-list needs an address that is not loopback: the outer test runs the
// inner one in a network namespace of its own, where 10.0.0.7 sits on the loopback device.
constexpr const char* INNER_ENV = "KL_LPD_NETNS_INNER";

TEST_F(LpdServer, RefusedPeerInNamespace) {
    if (!std::getenv(INNER_ENV)) GTEST_SKIP() << "runs inside the namespace that LpdRefusedPeer builds";
    ASSERT_EQ(std::system("ip link set lo up && ip addr add 10.0.0.7/32 dev lo"), 0);
    // Set after the service has started, so the allow-list has to be consulted when a connection
    // arrives.
    world.cfg->data["allow_from"] = "192.168.0.0/16";
    LogCapture logs;

    platform::Socket sock = platform::connect_tcp("10.0.0.7", srv->port(), 10s);
    sock.set_recv_timeout(10s);
    // The script expects no byte before the close: a refused address does not even get the
    // negative acknowledgement that an unknown queue gets.
    run_script(sock, {send("\2lp\n"), closed});

    EXPECT_EQ(logs.count("LPD: 10.0.0.7 не в списке разрешённых — отказ"), 1u);
    EXPECT_EQ(logs.records().size(), 1u);
    // Still one thread: the accept loop refuses the peer itself and starts no connection thread
    // for it.
    EXPECT_EQ(KestrelinkProbe(*world.k).threads().running(), 1u) << "a connection thread was started";
    EXPECT_TRUE(spooled(printers).empty());
}

TEST(LpdRefusedPeer, ClosedUnanswered) {
    KL_SKIP_ON_WINDOWS("user and network namespaces are Linux's");
    // The variable marks the inner run; this check keeps the test from starting itself again
    // there.
    if (std::getenv(INNER_ENV)) GTEST_SKIP() << "the outer run only";
    // Tries a harmless command first, so that a system without these namespaces skips the test and
    // does not fail it.
    if (std::system("unshare -rn true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no user and network namespaces here";
    // The link is resolved here because in the command it would name the process that reads it and
    // not this test program.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string cmd = std::string("env ") + INNER_ENV + "=1 unshare -rn '" + self +
                            "' --gtest_filter=LpdServer.RefusedPeerInNamespace 2>&1";
    // The deleter closes the pipe if an assertion returns early.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    std::string out;
    char buf[4096];
    // Reads up to the end of the output before closing, so the child can write all of it and the
    // text is there for the messages below.
    for (size_t n; (n = fread(buf, 1, sizeof buf, pipe.get())) > 0;)
        out.append(buf, n);
    // release() takes the pipe away from the deleter, so pclose runs once and its result, the
    // child's exit status, can be checked.
    EXPECT_EQ(pclose(pipe.release()), 0) << out;
    // A zero exit status is not enough: GoogleTest also returns it when the test was skipped or
    // the filter matched nothing. The output must therefore show one passed test and no skipped
    // one.
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    EXPECT_EQ(out.find("SKIPPED"), std::string::npos) << out;
}

}  // namespace
}  // namespace kestrelink::test
