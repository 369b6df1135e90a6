/*
 * Carries values, calls and callbacks between C++ and one Tcl interpreter. An outgoing call turns
 * each Arg into a Tcl object with make(), evaluates the objects as one command and hands the
 * result back as a Value, or throws what error() reads from the interpreter. Incoming events
 * arrive through command_proc and timer_proc, which run the stored callables inside guarded().
 * Commands, variables, widget paths and timers all take their numbers from serial_. Public calls
 * that touch Tcl check the thread first, because the interpreter belongs to the thread that made
 * it.
 */
#include "tk/interp.h"

#include <tcl.h>
#include <tk.h>

#include <climits>
#include <mutex>
#include <stdexcept>

#include "tk/report.h"
#include "tk/script_folders.h"
#include "util/text.h"

namespace kestrelink::tk {

namespace {

// Our commands and variables live in one namespace of their own, so they never meet Tk's.
constexpr const char* OUR_NAMESPACE = "::kl";

// Allocated by add_command and owned by the Tcl command from then on; command_delete frees it when
// Tcl drops the command.
struct CommandData {
    Interp* owner;
    std::shared_ptr<Callback> fn;
};

// Skips objv[0], the command's own name. If the callback throws, flow is still go_on, so a failed
// callback returns TCL_OK and the binding chain continues. After the callback has run, `d` may
// already be freed and must not be read.
int command_proc(ClientData data, Tcl_Interp* ip, int objc, Tcl_Obj* const objv[]) {
    auto* d = static_cast<CommandData*>(data);
    // A command may delete itself while it runs (a dialog's button destroys the dialog and the
    // commands it owned); this copy keeps the callable alive until it returns.
    const std::shared_ptr<Callback> fn = d->fn;
    Interp* owner = d->owner;
    Flow flow = Flow::go_on;
    guarded([&] {
        Args args;
        args.reserve(static_cast<size_t>(objc > 0 ? objc - 1 : 0));
        for (int i = 1; i < objc; ++i)
            args.push_back(owner->text_of(objv[i]));
        flow = (*fn)(args);
    });
    Tcl_ResetResult(ip);
    return flow == Flow::stop ? TCL_BREAK : TCL_OK;
}

void command_delete(ClientData data) {
    delete static_cast<CommandData*>(data);
}

// Tk's background errors (a failed binding script, a failed -command of a widget) would show
// Tk's error dialog; they are reported like a callback's failure instead.
int bgerror_proc(ClientData data, Tcl_Interp* ip, int objc, Tcl_Obj* const objv[]) {
    auto* owner = static_cast<Interp*>(data);
    guarded([&] { report_failure(objc > 1 ? owner->text_of(objv[1]) : "фоновая ошибка Tk"); });
    Tcl_ResetResult(ip);
    return TCL_OK;
}

// Tcl takes lengths as int, so the size is compared before the cast, which could otherwise turn a
// huge text into a negative length.
int text_length(std::string_view s) {
    if (s.size() > static_cast<size_t>(INT_MAX / 2)) throw TkError("текст слишком длинный для Tk", "NONE");
    return static_cast<int>(s.size());
}

}  // namespace

// A timer waiting to fire. The map timers_ owns it while Tcl holds only the raw pointer, so the
// handler must be deleted before an entry is dropped unfired.
struct Interp::Pending {
    Interp* owner;
    uint64_t id;
    std::function<void()> fn;
    Tcl_TimerToken token = nullptr;
};

Obj::Obj(Tcl_Obj* o) : o_(o) {
    if (o_) Tcl_IncrRefCount(o_);
}
Obj::Obj(const Obj& o) : Obj(o.o_) {}
// The copy takes its reference before the old one is released, which keeps self-assignment from
// freeing the value.
Obj& Obj::operator=(const Obj& o) {
    Obj copy(o);
    std::swap(o_, copy.o_);
    return *this;
}
// The old reference moves into `o` and is released when `o` is destroyed or assigned again.
Obj& Obj::operator=(Obj&& o) noexcept {
    std::swap(o_, o.o_);
    return *this;
}
Obj::~Obj() {
    if (o_) Tcl_DecrRefCount(o_);
}

std::string Value::text() const {
    ip_->check_thread();
    return ip_->text_of(obj_.get());
}

// A failed conversion leaves its message in the interpreter's result, and that message becomes the
// error's text.
long long Value::integer() const {
    ip_->check_thread();
    Tcl_WideInt n = 0;
    if (Tcl_GetWideIntFromObj(ip_->raw(), obj_.get(), &n) != TCL_OK)
        throw TkError(ip_->text_of(Tcl_GetObjResult(ip_->raw())), "NONE");
    return n;
}

double Value::real() const {
    ip_->check_thread();
    double x = 0;
    if (Tcl_GetDoubleFromObj(ip_->raw(), obj_.get(), &x) != TCL_OK)
        throw TkError(ip_->text_of(Tcl_GetObjResult(ip_->raw())), "NONE");
    return x;
}

// The element array belongs to the list object, so the texts are copied out while obj_ still holds
// it.
std::vector<std::string> Value::items() const {
    ip_->check_thread();
    int n = 0;
    Tcl_Obj** elems = nullptr;
    if (Tcl_ListObjGetElements(ip_->raw(), obj_.get(), &n, &elems) != TCL_OK)
        throw TkError(ip_->text_of(Tcl_GetObjResult(ip_->raw())), "NONE");
    std::vector<std::string> out;
    out.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        out.push_back(ip_->text_of(elems[i]));
    return out;
}

// Built as a list so that a family name with spaces stays one element: family, size and perhaps
// "bold".
Arg::Arg(const Font& font) {
    const FontSpec spec = font_spec(font);
    std::vector<Arg> items{spec.family, spec.size};
    if (spec.bold) items.emplace_back("bold");
    v_ = List{std::move(items)};
}

Arg::Arg(const Widget& widget) : v_(widget.path()) {}

Arg Arg::list(std::vector<Arg> items) {
    Arg a;
    a.v_ = List{std::move(items)};
    return a;
}

// The process-wide setup runs once, however many interpreters are made, and script folders are set
// before Tcl looks for its library.
Interp::Interp(Toolkit toolkit) : thread_(std::this_thread::get_id()) {
    static std::once_flag found;
    std::call_once(found, [] {
        use_script_folders();
        Tcl_FindExecutable(nullptr);
    });
    ip_ = Tcl_CreateInterp();
    try {
        // If this fails, utf8_ is still null and error() converts the message with Tcl's system
        // encoding.
        if (Tcl_Init(ip_) != TCL_OK) throw error(TCL_ERROR);
        utf8_ = Tcl_GetEncoding(ip_, "utf-8");
        if (!utf8_) throw error(TCL_ERROR);
        // Must precede the first command: Tcl does not create a command whose namespace is
        // missing.
        if (!Tcl_CreateNamespace(ip_, OUR_NAMESPACE, nullptr, nullptr)) throw error(TCL_ERROR);
        if (toolkit == Toolkit::tk && Tk_Init(ip_) != TCL_OK) throw error(TCL_ERROR);
        const std::string bgerror = std::string(OUR_NAMESPACE) + "::bgerror";
        Tcl_CreateObjCommand(ip_, bgerror.c_str(), bgerror_proc, this, nullptr);
        call({"interp", "bgerror", "", bgerror});
    } catch (...) {
        // A constructor that throws gets no destructor call, so the encoding and the interpreter
        // are released here.
        if (utf8_) Tcl_FreeEncoding(utf8_);
        Tcl_DeleteInterp(ip_);
        throw;
    }
}

// Timers go first, since Tcl holds raw pointers into timers_. The windows are destroyed while
// commands and encoding still exist, because destroy bindings may call back into C++. The
// evaluation bypasses call(), which could throw out of a destructor.
Interp::~Interp() {
    for (auto& [id, p] : timers_)
        Tcl_DeleteTimerHandler(p->token);
    timers_.clear();
    if (Tk_MainWindow(ip_)) {
        const Obj destroy(Tcl_NewStringObj("destroy", -1)), root(Tcl_NewStringObj(".", -1));
        Tcl_Obj* objv[] = {destroy.get(), root.get()};
        Tcl_EvalObjv(ip_, 2, objv, TCL_EVAL_GLOBAL);
    }
    Tcl_DeleteInterp(ip_);
    Tcl_FreeEncoding(utf8_);
}

void Interp::check_thread() const {
    if (std::this_thread::get_id() != thread_) throw std::logic_error("Tk: вызов не из потока окна");
}

// The message is the interpreter's current result, so nothing may reset it between the failure and
// this call. The code comes from -errorcode in the return options, or stays "NONE" without one.
TkError Interp::error(int code) {
    const std::string text = text_of(Tcl_GetObjResult(ip_));
    std::string error_code = "NONE";
    const Obj options(Tcl_GetReturnOptions(ip_, code));
    const Obj key(Tcl_NewStringObj("-errorcode", -1));
    Tcl_Obj* found = nullptr;
    if (Tcl_DictObjGet(nullptr, options.get(), key.get(), &found) == TCL_OK && found) error_code = text_of(found);
    return TkError(text, error_code);
}

// Each variant type maps to its Tcl counterpart, and lists recurse. An Obj is passed on as the
// same Tcl value, so a result used as an argument is not converted to text and back.
Obj Interp::make(const Arg& arg) {
    return std::visit(
        [&](const auto& v) -> Obj {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                Tcl_DString ds;
                // The explicit length keeps text after a NUL, which Tcl stores internally in a
                // two-byte form.
                Tcl_ExternalToUtfDString(utf8_, v.data(), text_length(v), &ds);
                Obj o(Tcl_NewStringObj(Tcl_DStringValue(&ds), Tcl_DStringLength(&ds)));
                Tcl_DStringFree(&ds);
                return o;
            } else if constexpr (std::is_same_v<T, long long>) {
                return Obj(Tcl_NewWideIntObj(v));
            } else if constexpr (std::is_same_v<T, double>) {
                return Obj(Tcl_NewDoubleObj(v));
            } else if constexpr (std::is_same_v<T, Arg::List>) {
                const Obj list(Tcl_NewListObj(0, nullptr));
                for (const Arg& item : v.items) {
                    const Obj o = make(item);
                    Tcl_ListObjAppendElement(nullptr, list.get(), o.get());
                }
                return list;
            } else {
                return v;
            }
        },
        arg.v_);
}

// The reverse of the string branch in make(): Tcl's internal form goes through the utf-8 encoding,
// then invalid sequences are replaced.
std::string Interp::text_of(Tcl_Obj* o) const {
    int n = 0;
    const char* p = Tcl_GetStringFromObj(o, &n);
    Tcl_DString ds;
    Tcl_UtfToExternalDString(utf8_, p, n, &ds);
    std::string out = decode_utf8_lossy(std::string_view(Tcl_DStringValue(&ds), Tcl_DStringLength(&ds)));
    Tcl_DStringFree(&ds);
    return out;
}

Value Interp::call(std::initializer_list<Arg> args) {
    return call(std::vector<Arg>(args));
}

// `objs` holds the references and `objv` only borrows them, so `objs` must outlive the evaluation.
// Tcl_EvalObjv takes the words as they are, without substitution. Codes other than TCL_ERROR count
// as success.
Value Interp::call(const std::vector<Arg>& args) {
    check_thread();
    if (args.empty()) throw std::logic_error("Tk: пустая команда");
    std::vector<Obj> objs;
    objs.reserve(args.size());
    for (const Arg& a : args)
        objs.push_back(make(a));
    std::vector<Tcl_Obj*> objv;
    objv.reserve(objs.size());
    for (const Obj& o : objs)
        objv.push_back(o.get());
    const int code = Tcl_EvalObjv(ip_, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL);
    if (code == TCL_ERROR) throw error(code);
    // The Value takes its own reference before the reset clears the interpreter's result.
    Value result(this, Obj(Tcl_GetObjResult(ip_)));
    Tcl_ResetResult(ip_);
    return result;
}

// A Tcl list's text is quoted so that it parses back into the same words: a command ::kl::c5 with
// "%x" gives "::kl::c5 %x".
std::string Interp::script(std::initializer_list<Arg> args) {
    check_thread();
    return text_of(make(Arg::list(std::vector<Arg>(args))).get());
}

// The shared counter keeps names unique across kinds: a command, a variable and a widget made in
// turn from a fresh counter are ::kl::c1, ::kl::v2 and .w3.
std::string Interp::add_command(Callback fn) {
    check_thread();
    const std::string name = std::string(OUR_NAMESPACE) + "::c" + std::to_string(++serial_);
    auto* data = new CommandData{this, std::make_shared<Callback>(std::move(fn))};
    Tcl_CreateObjCommand(ip_, name.c_str(), command_proc, data, command_delete);
    return name;
}

// Tcl runs command_delete here, freeing the CommandData; a callback deleting its own command
// survives through the copy in command_proc.
void Interp::delete_command(const std::string& name) {
    check_thread();
    Tcl_DeleteCommand(ip_, name.c_str());
}

void Interp::refuse_send() {
    check_thread();
    // Deleting the command is what unregisters the interpreter; a command renamed would keep it.
    Tcl_DeleteCommand(ip_, "send");
}

void Interp::set_var(const std::string& name, std::string_view text) {
    check_thread();
    const Obj value = make(Arg(text));
    if (!Tcl_SetVar2Ex(ip_, name.c_str(), nullptr, value.get(), TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG))
        throw error(TCL_ERROR);
}

std::string Interp::get_var(const std::string& name) {
    check_thread();
    Tcl_Obj* v = Tcl_GetVar2Ex(ip_, name.c_str(), nullptr, TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG);
    if (!v) throw error(TCL_ERROR);
    return text_of(v);
}

void Interp::unset_var(const std::string& name) {
    check_thread();
    Tcl_UnsetVar2(ip_, name.c_str(), nullptr, TCL_GLOBAL_ONLY);
}

std::string Interp::new_var_name() {
    check_thread();
    return std::string(OUR_NAMESPACE) + "::v" + std::to_string(++serial_);
}

// The root's "." must not be doubled: number 7 under "." gives ".w7", and number 8 under that
// gives ".w7.w8".
std::string Interp::new_path(const std::string& parent) {
    check_thread();
    return (parent == "." ? "" : parent) + ".w" + std::to_string(++serial_);
}

void Interp::after(int ms, std::function<void()> fn) {
    check_thread();
    const uint64_t id = ++serial_;
    auto p = std::make_unique<Pending>(Pending{this, id, std::move(fn)});
    // The pointer stays valid when `p` moves into the map, as only the unique_ptr moves. The timer
    // cannot fire before the emplace, because handlers run only from the event loop on this
    // thread.
    p->token = Tcl_CreateTimerHandler(ms < 0 ? 0 : ms, timer_proc, p.get());
    timers_.emplace(id, std::move(p));
}

// The entry leaves the map before its function runs, so the function may add timers freely, and
// `mine` keeps the callable alive until it returns.
void Interp::timer_proc(void* data) {
    auto* p = static_cast<Pending*>(data);
    Interp* owner = p->owner;
    const auto found = owner->timers_.find(p->id);
    if (found == owner->timers_.end()) return;
    const std::unique_ptr<Pending> mine = std::move(found->second);
    owner->timers_.erase(found);
    guarded(mine->fn);
}

// With TCL_DONT_WAIT the call returns 0 once nothing is ready, so the loop ends instead of waiting
// for later timers.
void Interp::update() {
    check_thread();
    while (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT)) {
    }
}

void Interp::main_loop() {
    check_thread();
    Tk_MainLoop();
}

// A Tk widget is a command named by its path, so ".w3" with "delete" and "all" runs ".w3 delete
// all".
Value Widget::call(std::initializer_list<Arg> args) const {
    std::vector<Arg> all{path_};
    all.insert(all.end(), args.begin(), args.end());
    return ip_->call(all);
}

void set_clipboard(Interp& ip, std::string_view text) {
    ip.call({"clipboard", "clear"});
    // "--": a text that begins with "-" is no option.
    ip.call({"clipboard", "append", "--", text});
}

}  // namespace kestrelink::tk
