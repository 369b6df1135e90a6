#pragma once
// The size of an archive's table of contents (its central directory), measured before anything
// reads it whole. libzip keeps every entry's name, extra fields and comment in memory, each up
// to 64 KB, so an archive from elsewhere could make a reader hold gigabytes before it fails;
// here only the archive's end and the fixed-size part of each record are read.
//
//   measure_zip_directory(stream, "пакет", ZipLimits{});  // throws ZipTooLargeError past a bound
//
// Every end record in the archive's last 64 KB counts, since libzip tries each of them. What
// cannot be read or makes no sense is left alone: the ZIP reader reports it afterwards, and it
// stops at the same record. The stream's position is left anywhere.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "util/errors.h"

namespace kestrelink {

struct ZipLimits {
    size_t entries = 20'000;
    uint64_t names = uint64_t{4} << 20;      // bytes of all entry names together
    uint64_t directory = uint64_t{8} << 20;  // bytes of the whole table: records, names, extras, comments
};

// An archive past a ZipLimits bound; `reason` says which, in Russian ("больше 20000 файлов"),
// for a caller that words the refusal its own way.
struct ZipTooLargeError : RuntimeError {
    ZipTooLargeError(const std::string& archive, std::string why)
        : RuntimeError("архив " + archive + " слишком велик: " + why), reason(std::move(why)) {}
    std::string reason;
};

// `name` stands for the archive in messages.
void measure_zip_directory(std::FILE* stream, const std::string& name, const ZipLimits& limits);

}  // namespace kestrelink
