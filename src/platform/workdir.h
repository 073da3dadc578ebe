// Scratch directories: a uniquely named directory made for one operation, removal of a whole
// tree when the operation ends, and a listing to find what earlier operations left.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace platform {

// Creates a new directory in `parent` named `prefix` + a random string, owner-only, never
// reusing an existing one. Gives its path.
util::Result<std::string> MakeTempDir(const std::string& parent, std::string_view prefix);

// Removes `path` and everything below it; a missing path is not an error. Symbolic links are
// removed, never followed.
util::Status RemoveAll(const std::string& path);

struct DirEntry {
  std::string name;
  bool is_dir = false;  // a directory itself, not a link to one
  std::chrono::system_clock::time_point modified;
};

// The entries of `dir` whose names begin with `prefix` (all but "." and ".." when it is empty),
// in no particular order. Links are not followed.
util::Result<std::vector<DirEntry>> ReadDir(const std::string& dir, std::string_view prefix = {});

}  // namespace platform
