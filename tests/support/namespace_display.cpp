#include "support/namespace_display.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>

namespace kestrelink::test {

namespace {

// Connections carried at once; X programs of a test hold a few each.
constexpr size_t MAX_LINKS = 256;

// ":N" or ":N.S" -> "/tmp/.X11-unix/XN"; empty for any other form (a remote display).
std::string abstract_name(const std::string& display) {
    if (display.size() < 2 || display[0] != ':') return {};
    const std::string number = display.substr(1, display.find('.') - 1);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return {};
    return "/tmp/.X11-unix/X" + number;
}

struct AbstractAddress {
    sockaddr_un addr{};
    socklen_t size = 0;
};

// The abstract socket address of `name`, as X's clients and servers write it: a zero byte, then
// the name without an ending zero.
AbstractAddress abstract_address(const std::string& name) {
    AbstractAddress a;
    a.addr.sun_family = AF_UNIX;
    std::memcpy(a.addr.sun_path + 1, name.data(), name.size());
    a.size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return a;
}

std::string os_text(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// A listening socket under `name` in the network namespace `netns`: made by a thread that enters
// that namespace for the while, since a socket belongs to the namespace it was made in.
platform::Fd listen_inside(const std::string& netns, const std::string& name, std::string& error) {
    platform::Fd listener;
    std::thread([&] {
        try {
            const platform::Fd ns(::open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC));
            if (!ns.valid() || ::setns(ns.get(), CLONE_NEWNET) != 0) {
                error = os_text("cannot enter the network namespace " + netns);
                return;
            }
            platform::Fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
            const AbstractAddress a = abstract_address(name);
            if (!s.valid() || ::bind(s.get(), reinterpret_cast<const sockaddr*>(&a.addr), a.size) != 0 ||
                ::listen(s.get(), SOMAXCONN) != 0) {
                error = os_text("cannot listen under @" + name + " in " + netns);
                return;
            }
            listener = std::move(s);
        } catch (const std::exception& e) {
            error = e.what();
        }
    }).join();
    return listener;
}

// A connection to the display's server under `name`, in this thread's network namespace.
platform::Fd connect_outside(const std::string& name) {
    platform::Fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const AbstractAddress a = abstract_address(name);
    if (s.valid() && ::connect(s.get(), reinterpret_cast<const sockaddr*>(&a.addr), a.size) == 0) return s;
    return {};
}

bool send_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Bytes carried both ways until either end closes or `stop` becomes readable.
void carry(int a, int b, int stop) {
    pollfd p[] = {{a, POLLIN, 0}, {b, POLLIN, 0}, {stop, POLLIN, 0}};
    char buf[65536];
    for (;;) {
        if (::poll(p, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (p[2].revents != 0) return;
        for (int i = 0; i < 2; ++i) {
            if (p[i].revents == 0) continue;
            const ssize_t n = ::recv(p[i].fd, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || !send_all(p[1 - i].fd, buf, static_cast<size_t>(n))) return;
        }
    }
}

}  // namespace

struct NamespaceDisplay::Link {
    platform::Fd inner, outer;
    std::atomic<bool> done{false};
    std::thread thread;

    // Wakes a thread blocked in a send to either end.
    void cut() {
        ::shutdown(inner.get(), SHUT_RDWR);
        ::shutdown(outer.get(), SHUT_RDWR);
    }
};

NamespaceDisplay::NamespaceDisplay(const Namespace& ns) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return;
    name_ = abstract_name(display);
    if (name_.empty()) {
        failure_ = std::string("DISPLAY=") + display + " is no display of this machine";
        return;
    }
    listener_ = listen_inside(ns.name(), name_, failure_);
    if (!listener_.valid()) return;
    stop_ = platform::make_pipe();
    accepting_ = std::thread([this] {
        try {
            serve();
        } catch (const std::exception& e) {
            std::cerr << "namespace display: " << e.what() << "\n";
        }
    });
}

NamespaceDisplay::~NamespaceDisplay() {
    if (!accepting_.joinable()) return;
    const char byte = 0;
    while (::write(stop_.write.get(), &byte, 1) < 0 && errno == EINTR) {
    }
    accepting_.join();
    for (const auto& link : links_)
        link->cut();
    for (const auto& link : links_)
        link->thread.join();
}

void NamespaceDisplay::serve() {
    pollfd p[] = {{listener_.get(), POLLIN, 0}, {stop_.read.get(), POLLIN, 0}};
    for (;;) {
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(os_text("poll"));
        }
        if (p[1].revents != 0) return;
        platform::Fd inner(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!inner.valid()) continue;
        // Links that ended leave room for new ones.
        std::erase_if(links_, [](const std::unique_ptr<Link>& link) {
            if (!link->done) return false;
            link->thread.join();
            return true;
        });
        platform::Fd outer = connect_outside(name_);
        if (!outer.valid() || links_.size() >= MAX_LINKS) continue;  // the client sees its connection end
        auto link = std::make_unique<Link>();
        link->inner = std::move(inner);
        link->outer = std::move(outer);
        Link* l = link.get();
        const int stop = stop_.read.get();
        l->thread = std::thread([l, stop] {
            try {
                carry(l->inner.get(), l->outer.get(), stop);
            } catch (const std::exception& e) {
                std::cerr << "namespace display: " << e.what() << "\n";
            }
            l->cut();
            l->done = true;
        });
        links_.push_back(std::move(link));
    }
}

}  // namespace kestrelink::test
