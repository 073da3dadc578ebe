// Human byte sizes: "1023 B", "1.5 KB", "1,024.0 KB", up to TB (base 1024).
#pragma once

#include <cstdint>
#include <string>

namespace term {

std::string FmtBytes(int64_t n);

}  // namespace term
