#pragma once
// The window's Tcl interpreter with Tk, driven from C++ on the window thread only.
//
//   tk::Interp tk;                                      // Tcl, Tk and the main window "."
//   tk::Owner own(tk, ".");                             // see tk/owner.h
//   const std::string pressed = own.command([&] { ... });
//   tk.call({"ttk::button", ".b", "-text", title, "-command", pressed});
//   tk.call({"bind", ".b", "<Enter>", tk.script({pressed, "%x"})});
//   const std::string shown = tk.call({".b", "cget", "-text"}).text();
//
// What holds on every path:
// - Text reaches Tcl only as argument objects, one per argument, and is never parsed as a
//   script: "[exec …]", "$x", braces, quotes, backslashes and NUL arrive as characters. A
//   binding script holds only our command names and the binding's % fields (script()).
// - Text crosses in both directions through the interpreter's "utf-8" encoding, so characters
//   beyond U+FFFF and NUL come back byte for byte; what comes out is valid UTF-8 (a character
//   that Tcl cut in two becomes U+FFFD). Tcl counts a character beyond U+FFFF as two: cut and
//   pad text in C++, not with Tcl's string commands.
// - A Tcl command that fails throws TkError. A call from any thread but the one that made
//   the interpreter throws std::logic_error before Tcl is touched.
// - No exception crosses Tcl's C frames: a callback's failure (also one of a type that is no
//   std::exception) is reported on standard error and logged as "Окно: …", and the next
//   event runs. Background errors of Tk take the same road instead of Tk's error dialog.
#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "tk/fonts.h"
#include "tk/timers.h"
#include "tk/tk_error.h"

struct Tcl_Interp;
struct Tcl_Obj;
struct Tcl_Encoding_;

namespace kestrelink::tk {

class Interp;
class Widget;

// One reference to a Tcl value.
class Obj {
public:
    Obj() = default;
    explicit Obj(Tcl_Obj* o);  // takes a reference of its own
    Obj(const Obj& o);
    Obj& operator=(const Obj& o);
    Obj(Obj&& o) noexcept : o_(std::exchange(o.o_, nullptr)) {}
    Obj& operator=(Obj&& o) noexcept;
    ~Obj();
    Tcl_Obj* get() const { return o_; }

private:
    Tcl_Obj* o_ = nullptr;
};

// A command's result.
class Value {
public:
    std::string text() const;
    long long integer() const;               // TkError when it is no whole number
    double real() const;                     // TkError when it is no number
    std::vector<std::string> items() const;  // TkError when it is no list

private:
    friend class Interp;
    friend class Arg;
    Value(Interp* ip, Obj o) : ip_(ip), obj_(std::move(o)) {}
    Interp* ip_;
    Obj obj_;
};

// One argument of a command: a text, a number, a font, a widget's path, a result passed on
// unchanged, or a list of these (what Tk reads as a list: -values, -padding, a font).
class Arg {
public:
    Arg(const char* text) : v_(std::string(text)) {}
    Arg(std::string_view text) : v_(std::string(text)) {}
    Arg(const std::string& text) : v_(text) {}
    Arg(std::string&& text) : v_(std::move(text)) {}
    template <std::integral I>
    Arg(I n) : v_(static_cast<long long>(n)) {}
    Arg(double x) : v_(x) {}
    Arg(const Font& font);
    Arg(const Widget& widget);
    Arg(const Value& value) : v_(value.obj_) {}
    static Arg list(std::vector<Arg> items);

private:
    friend class Interp;
    struct List {
        std::vector<Arg> items;
    };
    Arg() = default;
    std::variant<std::string, long long, double, List, Obj> v_;
};

// A C++ command: it gets the arguments it was called with; `stop` ends the event's binding
// chain (Tcl's break), as a binding that handled the event alone does.
enum class Flow { go_on, stop };
using Args = std::vector<std::string>;
using Callback = std::function<Flow(const Args&)>;

// A callable with or without the arguments, returning nothing or a Flow, as a Callback.
template <typename F>
Callback make_callback(F fn) {
    if constexpr (std::is_invocable_v<F&, const Args&>) {
        if constexpr (std::is_same_v<std::invoke_result_t<F&, const Args&>, Flow>) {
            return fn;
        } else {
            return [fn = std::move(fn)](const Args& a) mutable {
                fn(a);
                return Flow::go_on;
            };
        }
    } else {
        return [fn = std::move(fn)](const Args&) mutable {
            if constexpr (std::is_same_v<std::invoke_result_t<F&>, Flow>) {
                return fn();
            } else {
                fn();
                return Flow::go_on;
            }
        };
    }
}

class Interp : public Timers {
public:
    enum class Toolkit { tcl_only, tk };
    // Throws TkError when Tcl or Tk cannot start (Tk: no display).
    explicit Interp(Toolkit toolkit = Toolkit::tk);
    // Destroys the windows, the commands and the timers still pending.
    ~Interp() override;
    Interp(const Interp&) = delete;
    Interp& operator=(const Interp&) = delete;

    Value call(std::initializer_list<Arg> args);
    Value call(const std::vector<Arg>& args);

    // The text of a script that runs `args` as one command, for bindings and -command options:
    // each argument stays one word, whatever it holds. A binding's % fields are written as
    // they are ("%x") and Tk fills them in as words of their own.
    std::string script(std::initializer_list<Arg> args);

    // A new command running `fn`; its name. It lives until delete_command or the interpreter
    // goes (see tk/owner.h for commands that go with a widget).
    template <typename F>
    std::string command(F fn) {
        return add_command(make_callback(std::move(fn)));
    }
    std::string add_command(Callback fn);
    void delete_command(const std::string& name);

    // Ends Tk's `send` for this interpreter, which would otherwise run any script another program
    // of the session sends it. With the command goes the interpreter's registration (on Windows its
    // entry in the Running Object Table and Tk's hold on the object behind it, on X11 its name on
    // the display): no program finds it any more. Call it before the first event is handled: a
    // call already on its way is delivered by the event loop.
    void refuse_send();

    // Global variables by their full name. Writing one runs no command: the text is the value.
    void set_var(const std::string& name, std::string_view text);
    std::string get_var(const std::string& name);  // TkError when it does not exist
    void unset_var(const std::string& name);       // nothing when it does not exist
    // A full name that no variable of ours has had before.
    std::string new_var_name();

    // A path for a new child of `parent` that no widget has had before.
    std::string new_path(const std::string& parent);

    void after(int ms, std::function<void()> fn) override;
    // Handles every pending event, timers and idle work included (tests).
    void update();
    // Handles events until the last window is destroyed.
    void main_loop();

    // For the rest of the Tk layer.
    Tcl_Interp* raw() const { return ip_; }
    Obj make(const Arg& arg);
    std::string text_of(Tcl_Obj* o) const;
    void check_thread() const;

private:
    struct Pending;
    static void timer_proc(void* data);
    TkError error(int code);

    Tcl_Interp* ip_ = nullptr;
    Tcl_Encoding_* utf8_ = nullptr;
    std::thread::id thread_;
    uint64_t serial_ = 0;
    std::map<uint64_t, std::unique_ptr<Pending>> timers_;
};

// A widget by its path.
class Widget {
public:
    Widget(Interp& ip, std::string path) : ip_(&ip), path_(std::move(path)) {}
    Interp& interp() const { return *ip_; }
    const std::string& path() const { return path_; }
    // The widget's own command with `args` ("c.call({"delete", "all"})").
    Value call(std::initializer_list<Arg> args) const;

private:
    Interp* ip_;
    std::string path_;
};

// A global variable by its full name, for -textvariable and -variable options.
class Var {
public:
    Var(Interp& ip, std::string name) : ip_(&ip), name_(std::move(name)) {}
    const std::string& name() const { return name_; }
    void set(std::string_view text) const { ip_->set_var(name_, text); }
    std::string get() const { return ip_->get_var(name_); }

private:
    Interp* ip_;
    std::string name_;
};

// Puts `text` on the clipboard in place of what was there.
void set_clipboard(Interp& ip, std::string_view text);

}  // namespace kestrelink::tk
