#pragma once
// The bytes of one print job: held in memory, or in a file when the job was too big to keep
// there. Either way the spooler is fed piece by piece without a copy of the whole job.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kestrelink {

class JobData {
public:
    // The job's bytes, moved in.
    explicit JobData(std::string bytes = {});
    // The bytes of a file. Opened at once (throws OsError), so the file may be removed later.
    static JobData from_file(const std::string& path);

    uint64_t size() const { return size_; }

    // At most `n` bytes from `offset` on. A memory job answers a view of its own bytes; a file
    // job reads into `scratch` and answers a view of it. Throws OsError when the file fails.
    std::string_view piece(uint64_t offset, size_t n, std::string& scratch) const;

private:
    struct File;
    std::shared_ptr<const std::string> bytes_;
    std::shared_ptr<const File> file_;
    uint64_t size_ = 0;
};

}  // namespace kestrelink
