#include "tk/owner.h"

#include <tcl.h>
#include <tk.h>

#include <utility>
#include <vector>

namespace kestrelink::tk {

struct Owner::State {
    Interp* ip;
    Tk_Window window = nullptr;
    std::vector<std::string> commands = {}, vars = {};

    // Deleting a command may drop the last holder of this very owner (a dialog that lives through
    // its own commands), so the work goes on copies and touches nothing of this object after.
    void forget() {
        Interp* const in = ip;
        const std::vector<std::string> cs = std::exchange(commands, {});
        const std::vector<std::string> vs = std::exchange(vars, {});
        for (const std::string& c : cs)
            in->delete_command(c);
        for (const std::string& v : vs)
            in->unset_var(v);
    }

    static void on_event(ClientData data, XEvent* event) {
        auto* s = static_cast<State*>(data);
        if (event->type != DestroyNotify) return;
        // Tk drops the window's handlers itself once the window is gone.
        s->window = nullptr;
        s->forget();
    }
};

Owner::Owner(Interp& ip, const std::string& path) : Owner(ip) {
    Tk_Window main = Tk_MainWindow(ip.raw());
    Tk_Window w = main ? Tk_NameToWindow(ip.raw(), path.c_str(), main) : nullptr;
    if (!w) throw TkError("нет окна " + path, "NONE");
    state_->window = w;
    Tk_CreateEventHandler(w, StructureNotifyMask, State::on_event, state_.get());
}

Owner::Owner(Interp& ip) : state_(std::make_unique<State>(State{&ip})) {
    ip.check_thread();
}

Owner::~Owner() {
    if (state_->window) Tk_DeleteEventHandler(state_->window, StructureNotifyMask, State::on_event, state_.get());
    state_->forget();
}

std::string Owner::add(Callback fn) {
    state_->commands.push_back(state_->ip->add_command(std::move(fn)));
    return state_->commands.back();
}

bool Owner::widget_exists() const {
    return state_->window != nullptr;
}

Var Owner::var(std::string_view initial) {
    Var v(*state_->ip, state_->ip->new_var_name());
    v.set(initial);
    state_->vars.push_back(v.name());
    return v;
}

}  // namespace kestrelink::tk
