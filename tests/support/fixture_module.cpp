// A module executable for the tests. When VANTREL_FIXTURE_RECORD names a file, it writes
// its arguments and environment there as JSON lines; it prints VANTREL_FIXTURE_STDOUT and
// VANTREL_FIXTURE_STDERR to its streams, copies standard input to standard output when
// VANTREL_FIXTURE_ECHO is "1", and exits with VANTREL_FIXTURE_EXIT (default 0).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern char** environ;

namespace {

std::string json_string(const char* s) {
  std::string out = "\"";
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
    if (*p == '"' || *p == '\\') {
      out += '\\';
      out += static_cast<char>(*p);
    } else if (*p < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", *p);
      out += buf;
    } else {
      out += static_cast<char>(*p);
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* record = std::getenv("VANTREL_FIXTURE_RECORD"); record && *record) {
    if (FILE* f = std::fopen(record, "w")) {
      std::fputs("{\"args\":[", f);
      for (int i = 1; i < argc; ++i) {
        if (i > 1) std::fputc(',', f);
        std::fputs(json_string(argv[i]).c_str(), f);
      }
      std::fputs("],\"env\":[", f);
      for (char** e = environ; *e; ++e) {
        if (e != environ) std::fputc(',', f);
        std::fputs(json_string(*e).c_str(), f);
      }
      std::fputs("]}", f);
      std::fclose(f);
    }
  }
  if (const char* text = std::getenv("VANTREL_FIXTURE_STDOUT")) std::fputs(text, stdout);
  if (const char* text = std::getenv("VANTREL_FIXTURE_STDERR")) std::fputs(text, stderr);
  if (const char* echo = std::getenv("VANTREL_FIXTURE_ECHO"); echo && std::strcmp(echo, "1") == 0) {
    int c;
    while ((c = std::getchar()) != EOF) std::putchar(c);
  }
  const char* status = std::getenv("VANTREL_FIXTURE_EXIT");
  return status ? std::atoi(status) : 0;
}
