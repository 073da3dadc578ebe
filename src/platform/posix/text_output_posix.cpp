/*
 * Writes text to a stdio stream whole and flushes it at once.
 */
#include "platform/text_output.h"

namespace platform {

void WriteText(FILE* f, std::string_view text) {
  if (f == nullptr || text.empty()) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fflush(f);
}

}  // namespace platform
