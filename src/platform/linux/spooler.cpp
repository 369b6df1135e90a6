// The spooler of this platform: a folder named by KESTRELINK_SPOOL that stands in for the
// Windows print spooler. printers.json and ports.json describe the printers and ports (read
// afresh at every call); each printed document lands in documents/ as <id>.prn with its bytes
// unchanged, and <id>.json beside it once the document is complete.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "platform/environment.h"
#include "platform/linux/fd.h"
#include "platform/spooler.h"
#include "util/errors.h"
#include "util/file.h"
#include "util/json.h"
#include "util/lasting.h"
#include "util/linux/whole_mode.h"
#include "util/text.h"

namespace kestrelink::platform {

namespace {

namespace fs = std::filesystem;

thread_local int last_error_number = 0;

bool fail(int code) {
    last_error_number = code;
    return false;
}

std::string spool_dir() {
    return env_text("KESTRELINK_SPOOL");
}

// A missing file is an empty list; a file that cannot be read or parsed throws OsError.
Json read_list(const std::string& dir, const char* name) {
    if (dir.empty()) return Json::array();
    std::string path = dir + "/" + name;
    std::string text;
    try {
        text = read_file(path);
    } catch (const OsError& e) {
        if (e.code == ENOENT || e.code == ENOTDIR) return Json::array();
        throw;
    }
    try {
        Json list = json_parse(text, true);
        if (!list.is_array()) throw os_error(EINVAL, path);
        return list;
    } catch (const ValidationError&) {
        throw os_error(EINVAL, path);
    }
}

// A text of an item; absent (not an empty text) when missing, as the spooler reports it.
std::optional<std::string> optional_text(const Json& item, const char* key) {
    if (!item.is_object()) return std::nullopt;
    auto it = item.find(key);
    if (it == item.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

uint32_t number_field(const Json& item, const char* key) {
    if (!item.is_object()) return 0;
    auto it = item.find(key);
    if (it == item.end() || !it->is_number()) return 0;
    return static_cast<uint32_t>(it->get<long long>());
}

// The error number a "fail" mark of the printer gives `call`; 0 when none.
int fail_mark(const Json& item, const char* call) {
    if (!item.is_object() || !item.contains("fail")) return 0;
    return static_cast<int>(number_field(item["fail"], call));
}

// About what the Windows spooler asks for: the fixed record plus its wide strings.
size_t record_size(size_t fixed, std::initializer_list<const std::optional<std::string>*> texts) {
    size_t size = fixed;
    for (const auto* t : texts)
        if (*t) size += utf16le(**t).size() + 2;
    return size;
}

// Job ids count up per spool folder, also across processes: the counter file is read and
// rewritten under the lock of a file beside it that only the spooler's account may open. Other
// users may read the folder, and a lock of a file they can open they could hold for ever, every
// job of the service waiting for it.
uint32_t next_job_id(const std::string& dir) {
    const std::string lock_path = dir + "/.job_id.lock";
    const Fd lock(open_owner_only(AT_FDCWD, lock_path.c_str(), lock_path));
    if (flock(lock.get(), LOCK_EX) != 0) throw os_error(errno, lock_path);
    std::string path = dir + "/.job_id";
    const Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!fd.valid()) throw os_error(errno, path);
    char buf[32] = {};
    ssize_t n = ::pread(fd.get(), buf, sizeof buf - 1, 0);
    if (n < 0) throw os_error(errno, path);
    uint32_t id = static_cast<uint32_t>(std::strtoul(buf, nullptr, 10)) + 1;
    std::string text = std::to_string(id);
    if (::pwrite(fd.get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()) ||
        ::ftruncate(fd.get(), static_cast<off_t>(text.size())) != 0)
        throw os_error(errno, path);
    return id;
}

struct OpenPrinter {
    std::string dir;
    std::string printer;
    Json item;
    bool started = false;
    uint32_t id = 0;
    Fd fd;  // the document being written
    std::string document, datatype;
    uint64_t size = 0;
};

class SpoolFolder : public Spooler {
public:
    bool enum_printers(uint32_t, size_t buffer_size, std::vector<PrinterInfo>* out, size_t* needed) override {
        std::vector<PrinterInfo> list;
        int error = 0;
        try {
            for (const Json& item : read_list(spool_dir(), "printers.json")) {
                PrinterInfo p;
                p.printer_name = optional_text(item, "name");
                p.port_name = optional_text(item, "port");
                p.driver_name = optional_text(item, "driver");
                p.status = number_field(item, "status");
                p.attributes = number_field(item, "attributes");
                p.jobs = number_field(item, "jobs");
                list.push_back(std::move(p));
            }
        } catch (const OsError& e) {
            error = e.code;
        }
        size_t size = error ? 1 : 0;
        for (const auto& p : list)
            size += record_size(136, {&p.printer_name, &p.port_name, &p.driver_name});
        return fill(std::move(list), size, error, buffer_size, out, needed);
    }

    bool enum_ports(size_t buffer_size, std::vector<PortInfo>* out, size_t* needed) override {
        std::vector<PortInfo> list;
        int error = 0;
        try {
            for (const Json& item : read_list(spool_dir(), "ports.json"))
                list.push_back({optional_text(item, "name"), optional_text(item, "monitor")});
        } catch (const OsError& e) {
            error = e.code;
        }
        size_t size = error ? 1 : 0;
        for (const auto& p : list)
            size += record_size(40, {&p.port_name, &p.monitor_name});
        return fill(std::move(list), size, error, buffer_size, out, needed);
    }

    bool open_printer(const std::string& name, PrinterHandle* handle) override {
        std::string dir = spool_dir();
        Json list;
        try {
            list = read_list(dir, "printers.json");
        } catch (const OsError& e) {
            return fail(e.code);
        }
        for (const Json& item : list) {
            if (optional_text(item, "name") != name) continue;
            if (int e = fail_mark(item, "open")) return fail(e);
            auto p = std::make_shared<OpenPrinter>();
            p->dir = dir;
            p->printer = name;
            p->item = item;
            std::lock_guard lock(mu_);
            *handle = next_handle_++;
            open_[*handle] = std::move(p);
            return true;
        }
        return fail(ENOENT);
    }

    uint32_t start_doc(PrinterHandle handle, const std::string& doc_name, const std::string& datatype) override {
        auto p = find(handle);
        if (!p) return fail(EBADF);
        if (int e = fail_mark(p->item, "start_doc")) return fail(e);
        if (p->started) return fail(EINVAL);
        try {
            fs::create_directories(p->dir + "/documents");
            uint32_t id = next_job_id(p->dir);
            std::string path = p->dir + "/documents/" + std::to_string(id) + ".prn";
            Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
            if (!fd.valid()) return fail(errno);
            p->fd = std::move(fd);
            p->id = id;
        } catch (const OsError& e) {
            return fail(e.code);
        } catch (const fs::filesystem_error& e) {
            return fail(e.code().value());
        }
        p->started = true;
        p->document = doc_name;
        p->datatype = datatype;
        return p->id;
    }

    bool start_page(PrinterHandle handle) override {
        auto p = find(handle);
        if (!p) return fail(EBADF);
        if (int e = fail_mark(p->item, "start_page")) return fail(e);
        return p->started ? true : fail(EINVAL);
    }

    bool write(PrinterHandle handle, const char* data, uint32_t size, uint32_t* written) override {
        *written = 0;
        auto p = find(handle);
        if (!p) return fail(EBADF);
        if (int e = fail_mark(p->item, "write")) return fail(e);
        if (!p->started) return fail(EINVAL);
        while (*written < size) {
            ssize_t n = ::write(p->fd.get(), data + *written, size - *written);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail(errno);
            *written += static_cast<uint32_t>(n);
        }
        p->size += size;
        return true;
    }

    bool end_page(PrinterHandle handle) override { return find(handle) ? true : fail(EBADF); }

    bool end_doc(PrinterHandle handle) override {
        auto p = find(handle);
        if (!p) return fail(EBADF);
        if (!p->started) return fail(EINVAL);
        p->started = false;
        p->fd.reset();
        Json meta = {{"id", p->id},
                     {"printer", p->printer},
                     {"document", p->document},
                     {"datatype", p->datatype},
                     {"size", p->size}};
        std::string base = p->dir + "/documents/" + std::to_string(p->id);
        try {
            // A reader never sees half a description.
            write_file_atomic(base + ".json", json_dump(meta));
        } catch (const OsError& e) {
            return fail(e.code);
        }
        return true;
    }

    bool close(PrinterHandle handle) override {
        std::lock_guard lock(mu_);
        return open_.erase(handle) ? true : fail(EBADF);
    }

    int last_error() const override { return last_error_number; }

private:
    template <class T>
    static bool fill(std::vector<T> list, size_t size, int error, size_t buffer_size, std::vector<T>* out,
                     size_t* needed) {
        *needed = size;
        if (size == 0) {
            if (out) out->clear();
            return true;
        }
        if (error) return fail(error);
        if (!out || buffer_size < size) return fail(ENOBUFS);
        *out = std::move(list);
        return true;
    }

    std::shared_ptr<OpenPrinter> find(PrinterHandle handle) {
        std::lock_guard lock(mu_);
        auto it = open_.find(handle);
        return it == open_.end() ? nullptr : it->second;
    }

    std::mutex mu_;
    std::map<PrinterHandle, std::shared_ptr<OpenPrinter>> open_;
    PrinterHandle next_handle_ = 1;
};

}  // namespace

Spooler& native_spooler() {
    static Lasting<SpoolFolder> s;
    return s.get();
}

}  // namespace kestrelink::platform
