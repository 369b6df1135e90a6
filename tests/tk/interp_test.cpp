// The interpreter without a display: text in and out, commands, variables, errors, threads and
// timers. What needs widgets is in window_test.cpp.
#include "tk/interp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/log_capture.h"
#include "support/manual_timers.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "tk/hostile_texts.h"
#include "tk/owner.h"
#include "util/text.h"

namespace kestrelink::tk {
namespace {

namespace fs = std::filesystem;

// Sends each text through the ways into the interpreter used here: a plain argument, a list
// element, a variable, a callback's argument and a quoted script. In each it must stay data. The
// file `marker` appears only if Tcl evaluates the first text as a command.
TEST(Interp, TextComesBackByteForByteAndIsNeverRunAsCode) {
    test::TempDir dir;
    const fs::path marker = dir / "F";
    Interp tcl(Interp::Toolkit::tcl_only);
    Owner own(tcl);
    Args seen;
    const std::string record = own.command([&](const Args& a) { seen = a; });
    const Var var = own.var();
    std::vector<std::string> texts = hostile_texts(marker);
    // The shared list has no empty text, and an empty word is easily lost when words are joined
    // without quoting.
    texts.push_back("");
    for (const std::string& t : texts) {
        SCOPED_TRACE(t);
        EXPECT_EQ(tcl.call({"string", "range", t, 0, "end"}).text(), t);
        // `lower` must agree with Tcl's own case folding here, on the Cyrillic texts too.
        EXPECT_EQ(tcl.call({"string", "tolower", t}).text(), lower(t));
        // "{" or "a b" style words must stay one element of the list: index 1 gives back the whole
        // of `t`, neither a piece of it nor a list error.
        EXPECT_EQ(tcl.call({"lindex", Arg::list({"a", t}), 1}).text(), t);
        EXPECT_EQ(tcl.call({"list", t, t}).items(), (std::vector<std::string>{t, t}));
        var.set(t);
        EXPECT_EQ(var.get(), t);
        tcl.call({record, t});
        EXPECT_EQ(seen, Args{t});
        // A script made for a binding calls our command with the text as one word.
        seen.clear();
        // `eval` parses its argument as Tcl source, so "$x" or "[exec ...]" would be substituted
        // at this point if `script` left a word unquoted.
        tcl.call({"eval", tcl.script({record, t, "x"})});
        EXPECT_EQ(seen, (Args{t, "x"}));
    }
    // Looked at after the loop, when the first text has been through all the paths.
    EXPECT_FALSE(fs::exists(marker));
}

TEST(Interp, TextThatTclCutInTwoComesOutAsValidUtf8) {
    Interp tcl(Interp::Toolkit::tcl_only);
    // Tcl counts U+1F5A5 as two characters, so its own cuts can split it.
    EXPECT_EQ(tcl.call({"string", "length", "🖥"}).integer(), 2);
    // Index 0 takes the first of the two characters, a lone half of a surrogate pair, which has no
    // valid UTF-8 form of its own.
    const std::string half = tcl.call({"string", "index", "🖥x", 0}).text();
    EXPECT_TRUE(is_valid_utf8(half));
    // The expected string takes its length from the result, so the number of replacement
    // characters is left open, but no other character may be among them.
    EXPECT_EQ(to_u32(half), std::u32string(to_u32(half).size(), U'\uFFFD'));
}

TEST(Interp, AFailedCommandIsATkErrorWithTclsErrorCode) {
    Interp tcl(Interp::Toolkit::tcl_only);
    struct Case {
        std::vector<Arg> command;
        std::string text, code;
    };
    // The codes are lists in Tcl's string form. `error` with a message alone leaves "NONE"; its
    // third argument sets the code, here the two-element list that reads back as "KL ТЕСТ".
    const Case cases[] = {
        {{"no_such_command"}, "invalid command name \"no_such_command\"", "TCL LOOKUP COMMAND no_such_command"},
        {{"error", "сломалось"}, "сломалось", "NONE"},
        {{"error", "x", "", Arg::list({"KL", "ТЕСТ"})}, "x", "KL ТЕСТ"},
        {{"set", "::kl::never_set"},
         "can't read \"::kl::never_set\": no such variable",
         "TCL LOOKUP VARNAME ::kl::never_set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            tcl.call(c.command);
            ADD_FAILURE() << "no error";
        } catch (const TkError& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
            EXPECT_EQ(e.error_code, c.code);
            EXPECT_STREQ(e.kind(), "TclError");
        }
    }
    // The interpreter goes on as before.
    EXPECT_EQ(tcl.call({"string", "length", "abc"}).integer(), 3);
}

TEST(Interp, ACallbackThatThrowsIsReportedAndTheNextOneRuns) {
    Interp tcl(Interp::Toolkit::tcl_only);
    Owner own(tcl);
    int ran = 0;
    // Not derived from std::exception, so it has no what() to report, and the log gets the general
    // text checked below.
    struct NotAnException {};
    const std::string std_failure = own.command([] { throw std::runtime_error("сбой обработчика"); });
    const std::string other_failure = own.command([] { throw NotAnException{}; });
    const std::string fine = own.command([&] { ++ran; });
    const std::string stop = own.command([] { return Flow::stop; });
    test::LogCapture log;
    // A failure leaves the command as a success: Tcl never sees the exception.
    EXPECT_NO_THROW(tcl.call({std_failure}));
    EXPECT_NO_THROW(tcl.call({other_failure}));
    tcl.call({fine});
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(log.has(Level::Error, "Окно: сбой обработчика"));
    EXPECT_TRUE(log.has(Level::Error, "Окно: неизвестная ошибка"));
    // A callback that asks to stop ends a loop the way Tcl's break does.
    EXPECT_EQ(tcl.call({"catch", stop}).integer(), 3);  // TCL_BREAK
}

TEST(Interp, NamesGoWithTheirOwner) {
    Interp tcl(Interp::Toolkit::tcl_only);
    // Both lists are taken before the owner exists and compared afterwards, so names the
    // interpreter itself keeps under ::kl do not disturb the count.
    const auto commands = [&] { return tcl.call({"info", "commands", "::kl::*"}).items(); };
    const auto vars = [&] { return tcl.call({"info", "vars", "::kl::*"}).items(); };
    const auto commands_before = commands();
    const auto vars_before = vars();
    {
        Owner own(tcl);
        own.command([] {});
        own.var("x");
        EXPECT_EQ(commands().size(), commands_before.size() + 1);
        EXPECT_EQ(vars().size(), vars_before.size() + 1);
    }
    EXPECT_EQ(commands(), commands_before);
    EXPECT_EQ(vars(), vars_before);
}

TEST(Interp, OnlyTheThreadThatMadeItMayUseIt) {
    Interp tcl(Interp::Toolkit::tcl_only);
    std::string error;
    // The exception is caught inside the thread, since one that leaves a thread's function ends
    // the process. `error` is read after the join, so the two threads never touch it together.
    std::thread other([&] {
        try {
            tcl.call({"set", "x", "1"});
        } catch (const std::logic_error& e) {
            error = e.what();
        }
    });
    other.join();
    EXPECT_EQ(error, "Tk: вызов не из потока окна");
    // The refused call must also have had no effect: `x` was not set.
    EXPECT_EQ(tcl.call({"info", "exists", "x"}).integer(), 0);
}

TEST(Interp, TimersRunWhenDueAndAFailingOneStopsNoOther) {
    Interp tcl(Interp::Toolkit::tcl_only);
    test::LogCapture log;
    std::vector<std::string> ran;
    // Taken before the timer is set, so when less than 40 ms have passed since `set_at`, the later
    // timer cannot have been due.
    const auto set_at = std::chrono::steady_clock::now();
    // Set first but due last, so the order checked at the end comes from the due times and not
    // from the order of the calls.
    tcl.after(40, [&] { ran.push_back("later"); });
    tcl.after(0, [&] { throw std::runtime_error("таймер упал"); });
    tcl.after(0, [&] { ran.push_back("now"); });
    tcl.update();
    // On a busy machine the update may come after the 40 ms; the later timer is then due as well.
    const bool later_due = std::chrono::steady_clock::now() - set_at >= std::chrono::milliseconds(40);
    ASSERT_FALSE(ran.empty());
    EXPECT_EQ(ran.front(), "now");
    if (!later_due) EXPECT_EQ(ran.size(), 1u) << "a timer ran before it was due";
    EXPECT_TRUE(log.has(Level::Error, "Окно: таймер упал"));
    EXPECT_TRUE(test::wait_until([&] {
        tcl.update();
        return ran.size() >= 2;
    }));
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "later"}));
}

TEST(Interp, PendingTimersGoWithTheInterpreter) {
    // The use count shows whether the interpreter still holds the callback: 2 is this pointer and
    // the copy inside the pending timer.
    auto counter = std::make_shared<int>(0);
    {
        Interp tcl(Interp::Toolkit::tcl_only);
        tcl.after(0, [counter] { ++*counter; });
        EXPECT_EQ(counter.use_count(), 2);
    }
    // Back to 1: the callback was destroyed with the interpreter. The counter still at 0 shows
    // that it was dropped, not run on the way out.
    EXPECT_EQ(counter.use_count(), 1);
    EXPECT_EQ(*counter, 0);
}

TEST(ManualTimers, RunInTheOrderOfTheirTimeAsTheClockMoves) {
    test::ManualTimers timers;
    std::vector<std::string> ran;
    timers.after(6000, [&] { ran.push_back("toast cleared"); });
    // Runs with the clock at 3000, so the timer it sets falls due at 6000. If `advance` moved the
    // clock to its end before running callbacks, that timer would be due at 9000 and still be
    // pending below.
    timers.after(3000, [&] {
        ran.push_back("poll");
        timers.after(3000, [&] { ran.push_back("poll again"); });
    });
    timers.after(100, [&] { throw std::runtime_error("x"); });
    timers.after(100, [&] { ran.push_back("pump"); });
    // At 2999 the two timers of 100 are due and the one of 3000 is not yet. The first of the two
    // throws, and "pump" must run all the same.
    timers.advance(2999);
    EXPECT_EQ(ran, std::vector<std::string>{"pump"});
    // Brings the clock to 6000. "toast cleared" and "poll again" are both due then, and the one
    // set earlier runs first.
    timers.advance(3001);
    EXPECT_EQ(ran, (std::vector<std::string>{"pump", "poll", "toast cleared", "poll again"}));
    EXPECT_EQ(timers.pending(), 0u);
    EXPECT_EQ(timers.now(), 6000);
}

}  // namespace
}  // namespace kestrelink::tk
