#include "platform/processes.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/run_timeout.h"
#include "platform/win32/environment_block.h"
#include "platform/win32/final_name.h"
#include "platform/win32/pipe_names.h"
#include "platform/win32/program_path.h"
#include "util/clock.h"
#include "util/errors.h"
#include "util/lasting.h"
#include "util/random.h"
#include "util/win32/owner_only_rights.h"
#include "util/win32/wide.h"
#include "util/win32/win_handle.h"
#include "util/win32/windows_error.h"

namespace kestrelink::platform {

namespace {

// How many names a pipe to a child may draw before the start fails: a name is taken only when
// someone made a pipe of it first, and a random one they could not foresee.
constexpr int PIPE_NAME_DRAWS = 16;

std::mutex forced_mutex;
std::deque<std::wstring> forced_names;

std::wstring next_pipe_name() {
    {
        std::lock_guard lock(forced_mutex);
        if (!forced_names.empty()) {
            std::wstring name = std::move(forced_names.front());
            forced_names.pop_front();
            return name;
        }
    }
    return L"\\\\.\\pipe\\kestrelink-" + utf16_of(random_choice(NAME_CHARS, 26));
}

// Inheritable handles the child gets as its standard streams; every other handle of this process
// stays out of it (PROC_THREAD_ATTRIBUTE_HANDLE_LIST), so a listening socket or an open file never
// lives on in a child, nor a pipe end of another child started at the same time.
class ChildStreams {
public:
    HANDLE in = nullptr, out = nullptr, err = nullptr;

    HANDLE null_device() {
        if (!null_) {
            SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
            null_ = WinHandle(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                          OPEN_EXISTING, 0, nullptr));
            if (!null_) throw last_windows_error("NUL");
        }
        return null_.get();
    }

    // An inheritable copy of this process's standard handle `which`, or the null device when this
    // process has none (a program without a console).
    HANDLE own_stream(DWORD which) {
        const HANDLE ours = GetStdHandle(which);
        if (ours == nullptr || ours == INVALID_HANDLE_VALUE) return null_device();
        HANDLE copy = nullptr;
        if (!DuplicateHandle(GetCurrentProcess(), ours, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
            return null_device();
        copies_.push_back(WinHandle(copy));
        return copy;
    }

    // The child's end of a new pipe; `read_end` receives this process's end, opened for
    // overlapped reads so that one thread waits for both streams, the child and the clock.
    // (An anonymous pipe reads only synchronously.)
    //
    // Any user may make a pipe of any name, and one whose name this process would take next keeps
    // every child from starting, or hands it another's pipe to write into. So the name is drawn at
    // random, and the pipe is made as the first and only instance of its name, open to this
    // process's user alone: a name someone holds already is refused, and another is drawn. Its
    // client end is opened at once by this process, and it must be the one client of the pipe
    // made here; a pipe this process did not make is never read or written.
    HANDLE pipe_to_us(WinHandle& read_end) {
        const LocalMemory<void> rights = owner_only_descriptor();
        if (!rights) throw last_windows_error("CreateNamedPipeW");
        SECURITY_ATTRIBUTES own{sizeof own, rights.get(), FALSE};
        DWORD refused = 0;
        for (int draw = 0; draw < PIPE_NAME_DRAWS; ++draw) {
            const std::wstring name = next_pipe_name();
            WinHandle ours(CreateNamedPipeW(
                name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536, 65536, 0,
                &own));
            if (!ours) {
                refused = GetLastError();
                if (refused == ERROR_ACCESS_DENIED || refused == ERROR_PIPE_BUSY) continue;
                throw windows_error(refused, "CreateNamedPipeW");
            }
            SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
            // Identification alone: whatever stood at the name could never act as this process.
            WinHandle write_end(CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherited, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                                            nullptr));
            if (!write_end) {
                // Someone came between the making and the opening: the pipe is theirs to keep.
                refused = GetLastError();
                if (refused == ERROR_PIPE_BUSY || refused == ERROR_ACCESS_DENIED) continue;
                throw windows_error(refused, "CreateFileW pipe");
            }
            ULONG server = 0;
            if (!GetNamedPipeServerProcessId(write_end.get(), &server)) throw last_windows_error("CreateFileW pipe");
            if (server != GetCurrentProcessId()) {
                refused = ERROR_PIPE_BUSY;
                continue;
            }
            read_end = std::move(ours);
            copies_.push_back(std::move(write_end));
            return copies_.back().get();
        }
        throw windows_error(refused, "CreateNamedPipeW");
    }

    // The child has its copies: ours go, so that the pipes end when the child's do.
    void close_ours() {
        copies_.clear();
        null_.reset();
    }

    std::vector<HANDLE> unique() const {
        std::vector<HANDLE> list;
        for (HANDLE h : {in, out, err})
            if (h && std::find(list.begin(), list.end(), h) == list.end()) list.push_back(h);
        return list;
    }

private:
    WinHandle null_;
    std::vector<WinHandle> copies_;
};

class AttributeList {
public:
    explicit AttributeList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!InitializeProcThreadAttributeList(list_, 1, 0, &size))
            throw last_windows_error("InitializeProcThreadAttributeList");
        if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                       handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
            const DWORD e = GetLastError();
            DeleteProcThreadAttributeList(list_);
            throw windows_error(e, "UpdateProcThreadAttribute");
        }
    }
    ~AttributeList() { DeleteProcThreadAttributeList(list_); }
    AttributeList(const AttributeList&) = delete;
    AttributeList& operator=(const AttributeList&) = delete;

    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

private:
    std::vector<HANDLE> handles_;  // the list points into it
    std::vector<unsigned char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

struct Child {
    WinHandle process, thread;
};

// The open file `h` held without letting anyone write or remove it (held refuses a file someone
// has open to write), and the name it has now: while it is held, that name starts this very file.
struct HeldProgram {
    WinHandle file;
    std::wstring name;
};
HeldProgram hold_program(SystemHandle h, const std::string& subject) {
    WinHandle held(ReOpenFile(h, GENERIC_READ, FILE_SHARE_READ, 0));
    if (!held) throw last_windows_error(subject);
    const std::string name = final_name_of(held.get());
    if (name.empty()) throw last_windows_error(subject);
    return {std::move(held), utf16_of(name)};
}

// `program`: the path to start, else argv[0] as find_program finds it.
Child create(const std::vector<std::string>& argv, ChildStreams& streams, DWORD flags, wchar_t* environment,
             const std::wstring* given = nullptr) {
    const std::wstring program = given ? *given : find_program(argv.empty() ? std::string() : argv[0]);
    std::wstring cmdline = utf16_of(windows_cmdline(argv));
    AttributeList attributes(streams.unique());
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = streams.in;
    si.StartupInfo.hStdOutput = streams.out;
    si.StartupInfo.hStdError = streams.err;
    si.lpAttributeList = attributes.get();
    PROCESS_INFORMATION pi{};
    flags |= EXTENDED_STARTUPINFO_PRESENT;
    const auto attempt = [&] {
        BOOL ok = CreateProcessW(program.c_str(), cmdline.data(), nullptr, nullptr, TRUE, flags, environment, nullptr,
                                 &si.StartupInfo, &pi);
        // Outside a job that lets its children break away the child simply stays in it.
        if (!ok && (flags & CREATE_BREAKAWAY_FROM_JOB) && GetLastError() == ERROR_ACCESS_DENIED)
            ok = CreateProcessW(program.c_str(), cmdline.data(), nullptr, nullptr, TRUE,
                                flags & ~CREATE_BREAKAWAY_FROM_JOB, environment, nullptr, &si.StartupInfo, &pi);
        return ok;
    };
    BOOL ok = attempt();
    // A refusal that says nothing of the program itself (no missing file, no right, no bad name)
    // can pass: Windows short of resources for a moment, or Wine on a busy machine losing a new
    // process while it starts. Such a start is tried once more.
    if (!ok && errno_of(GetLastError()) == EIO) {
        Sleep(100);
        ok = attempt();
    }
    if (!ok) throw last_windows_error(argv[0]);
    return {WinHandle(pi.hProcess), WinHandle(pi.hThread)};
}

// A job that ends everything in it when its handle closes: whatever the child started
// (PowerShell's own children) goes with the run, whether it ends, times out or this process
// dies; on a time-out the job is ended at once.
WinHandle killing_job() {
    WinHandle job(CreateJobObjectW(nullptr, nullptr));
    if (!job) throw last_windows_error("CreateJobObjectW");
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
        throw last_windows_error("SetInformationJobObject");
    return job;
}

// This process's end of one captured stream, read overlapped into `sink`. The read in flight is
// cancelled and completed before the buffer goes, on every path.
class Drain {
public:
    Drain(WinHandle pipe, std::string& sink) : pipe_(std::move(pipe)), sink_(sink) {
        event_ = WinHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!event_) throw last_windows_error("CreateEventW");
        ov_.hEvent = event_.get();
    }
    ~Drain() {
        if (!pending_) return;
        CancelIoEx(pipe_.get(), &ov_);
        DWORD n = 0;
        GetOverlappedResult(pipe_.get(), &ov_, &n, TRUE);
    }
    Drain(const Drain&) = delete;
    Drain& operator=(const Drain&) = delete;

    bool open() const { return open_; }
    HANDLE event() const { return event_.get(); }

    // Reads what is there until a read has to wait (its event then tells when it is done) or the
    // pipe ends.
    void start() {
        while (open_ && !pending_) {
            ResetEvent(event_.get());
            DWORD got = 0;
            if (ReadFile(pipe_.get(), buf_, sizeof buf_, &got, &ov_)) {
                sink_.append(buf_, got);
            } else if (GetLastError() == ERROR_IO_PENDING) {
                pending_ = true;
            } else {
                finish_or_throw(GetLastError());
            }
        }
    }

    // The read in flight is done (its event is set).
    void complete() {
        pending_ = false;
        DWORD got = 0;
        if (GetOverlappedResult(pipe_.get(), &ov_, &got, FALSE))
            sink_.append(buf_, got);
        else
            finish_or_throw(GetLastError());
        start();
    }

private:
    void finish_or_throw(DWORD e) {
        if (e != ERROR_BROKEN_PIPE && e != ERROR_HANDLE_EOF) throw windows_error(e, "ReadFile");
        open_ = false;
    }

    WinHandle pipe_;
    std::string& sink_;
    WinHandle event_;
    OVERLAPPED ov_{};
    char buf_[65536];
    bool pending_ = false;
    bool open_ = true;
};

DWORD wait_ms(const std::optional<std::chrono::steady_clock::time_point>& deadline) {
    if (!deadline) return INFINITE;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    return static_cast<DWORD>(std::clamp<long long>(left.count(), 0, INFINITE - 1));
}

class WindowsProcesses : public Processes {
public:
    RunResult run(const std::vector<std::string>& argv, const RunOptions& options) override {
        std::wstring environment = environment_block(options.env);
        ChildStreams streams;
        RunResult result;
        std::vector<std::unique_ptr<Drain>> drains;
        streams.in = options.inherit_stdin ? streams.own_stream(STD_INPUT_HANDLE) : streams.null_device();
        if (options.capture) {
            WinHandle out_read, err_read;
            streams.out = streams.pipe_to_us(out_read);
            streams.err = streams.pipe_to_us(err_read);
            drains.push_back(std::make_unique<Drain>(std::move(out_read), result.out));
            drains.push_back(std::make_unique<Drain>(std::move(err_read), result.err));
        } else {
            streams.out = streams.own_stream(STD_OUTPUT_HANDLE);
            streams.err = streams.own_stream(STD_ERROR_HANDLE);
        }
        const WinHandle job = killing_job();
        Child child =
            create(argv, streams, CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED, environment.data());
        // In the job before its first instruction, so nothing it starts escapes. Where Windows
        // refuses (an older Windows inside a job of its own) the child alone is ended on a time-out.
        const bool in_job = AssignProcessToJobObject(job.get(), child.process.get());
        streams.close_ours();
        if (ResumeThread(child.thread.get()) == static_cast<DWORD>(-1)) {
            const DWORD e = GetLastError();
            TerminateProcess(child.process.get(), 1);
            throw windows_error(e, argv[0]);
        }

        std::optional<std::chrono::steady_clock::time_point> deadline;
        if (options.timeout) deadline = std::chrono::steady_clock::now() + clock().scaled(*options.timeout);

        bool exited = false;
        for (;;) {
            std::vector<HANDLE> waits;
            std::vector<Drain*> waiting;
            if (!exited) waits.push_back(child.process.get());
            for (auto& d : drains) {
                d->start();
                if (d->open()) {
                    waits.push_back(d->event());
                    waiting.push_back(d.get());
                }
            }
            if (waits.empty()) break;
            const DWORD r =
                WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE, wait_ms(deadline));
            if (r == WAIT_TIMEOUT) {
                if (in_job) TerminateJobObject(job.get(), 1);
                TerminateProcess(child.process.get(), 1);
                WaitForSingleObject(child.process.get(), INFINITE);
                throw run_timeout(argv[0], *options.timeout);
            }
            if (r >= WAIT_OBJECT_0 + waits.size()) throw last_windows_error("WaitForMultipleObjects");
            const size_t i = r - WAIT_OBJECT_0;
            if (!exited && i == 0) {
                exited = true;
            } else {
                waiting[i - (exited ? 0 : 1)]->complete();
            }
        }
        DWORD code = 0;
        if (!GetExitCodeProcess(child.process.get(), &code)) throw last_windows_error(argv[0]);
        result.exit_code = code;
        return result;
    }

    void start_detached(const std::vector<std::string>& argv, const DetachOptions& options) override {
        ChildStreams streams;
        if (options.inherit_streams) {
            streams.in = streams.own_stream(STD_INPUT_HANDLE);
            streams.out = streams.own_stream(STD_OUTPUT_HANDLE);
            streams.err = streams.own_stream(STD_ERROR_HANDLE);
        } else {
            streams.in = streams.out = streams.err = streams.null_device();
        }
        // No job of ours, and out of the one this process may run in: the child outlives us (the
        // installer that replaces this very program).
        const DWORD flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_BREAKAWAY_FROM_JOB;
        if (options.program) {
            const HeldProgram held = hold_program(*options.program, argv.empty() ? std::string() : argv[0]);
            create(argv, streams, flags, nullptr, &held.name);
        } else {
            create(argv, streams, flags, nullptr);
        }
    }
};

}  // namespace

void draw_pipe_names_first(const std::vector<std::string>& names) {
    std::lock_guard lock(forced_mutex);
    forced_names.clear();
    for (const std::string& name : names)
        forced_names.push_back(utf16_of(name));
}

Processes& native_processes() {
    static Lasting<WindowsProcesses> p;
    return p.get();
}

}  // namespace kestrelink::platform
