// Output of veskor-cli: buffered writes that are checked, per-file line prefixes, and the texts
// that keep control bytes off the terminal.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iostream>
#include <system_error>

#if defined(__linux__)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "cli/cli.h"
#include "platform/codepage/codepage.h"

namespace veskor::cli {
namespace {

constexpr std::size_t kFlushBytes = 1 << 16;  // small enough to stay in the cache

}  // namespace

std::filesystem::path PathOf(const std::string& name) { return std::filesystem::path(std::u8string(name.begin(), name.end())); }

std::FILE* OpenFile(const std::string& name, const char* mode) {
#ifdef _WIN32
  const std::wstring wideMode(mode, mode + std::strlen(mode));
  return ::_wfopen(PathOf(name).c_str(), wideMode.c_str());
#else
  return std::fopen(name.c_str(), mode);
#endif
}

int ReportError(const std::string& problem) {
  std::cerr << "veskor-cli: " << problem << "\n";
  return kExitError;
}

int UsageError(const std::string& problem) {
  std::cerr << "veskor-cli: " << problem << "\ntry 'veskor-cli --help'\n";
  return kExitUsage;
}

Output::Output(const std::optional<std::string>& path) {
  if (!path || *path == "-") {
    file_ = stdout;
#if defined(__linux__)
    // Into a pipe, a listing of megabytes goes 64 KiB at a time, each waiting for the reader to
    // take the last; a larger pipe (as large as the system lets anyone ask) lets both run on.
    struct stat status {};
    if (::fstat(STDOUT_FILENO, &status) == 0 && S_ISFIFO(status.st_mode)) ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
#endif
    return;
  }
  file_ = OpenFile(*path, "wb");
  owned_ = file_ != nullptr;
  if (file_ == nullptr) problem_ = *path + ": " + std::generic_category().message(errno);
}

Output::~Output() {
  if (owned_) std::fclose(file_);
}

void Output::Flush(bool all) {
  if (!all && pending_.size() < kFlushBytes) return;
  if (file_ == nullptr) {
    pending_.clear();
    return;
  }
  if (prefix_.empty()) {
    std::fwrite(pending_.data(), 1, pending_.size(), file_);
    if (!pending_.empty()) atLineStart_ = pending_.back() == '\n';
  } else {
    std::string prefixed;
    prefixed.reserve(pending_.size() + pending_.size() / 16);
    for (const char c : pending_) {
      if (atLineStart_) prefixed += prefix_;
      prefixed += c;
      atLineStart_ = c == '\n';
    }
    std::fwrite(prefixed.data(), 1, prefixed.size(), file_);
  }
  pending_.clear();
}

void Output::Write(std::string_view piece) {
  if (!prefix_.empty()) {
    pending_ += piece;
    Flush();
    return;
  }
  Flush(true);
  if (file_ != nullptr && !piece.empty()) {
    std::fwrite(piece.data(), 1, piece.size(), file_);
    atLineStart_ = piece.back() == '\n';
  }
}

bool Output::Finish() {
  Flush(true);
  if (file_ == nullptr) return false;
  const bool failed = std::fflush(file_) != 0 || std::ferror(file_) != 0;
  if (failed && problem_.empty()) {
    const int error = errno;
    problem_ = std::string("cannot write ") + (owned_ ? "the output" : "to standard output") +
               (error != 0 ? ": " + std::generic_category().message(error) : std::string());
  }
  return !failed;
}

std::string ToUtf8(std::string_view bytes) {
  std::string out;
  AppendUtf8(out, bytes);
  return out;
}

void AppendUtf8(std::string& out, std::string_view bytes) {
  const std::size_t start = out.size();
  platform::AppendBytesAsUtf8Escaped(out, bytes, platform::GetThreadAnsiCodePage());
  EscapeControls(out, start);
}

void EscapeControls(std::string& out, std::size_t from) {
  // 1 for a C0 control or DEL, 2 for a C1 control (U+0080 to U+009F: C2 80 to C2 9F), else 0.
  const auto controlLength = [](std::string_view text, std::size_t i) -> std::size_t {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return 1;
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return 2;
    return 0;
  };
  std::size_t i = from;
  while (i < out.size() && controlLength(out, i) == 0) ++i;
  if (i == out.size()) return;  // the usual case: nothing to escape
  const std::string rest = out.substr(i);
  out.resize(i);
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (std::size_t j = 0; j < rest.size();) {
    const std::size_t length = controlLength(rest, j);
    if (length == 0) {
      out += rest[j++];
      continue;
    }
    if (rest[j] == '\n') {
      out += "\\n";
    } else if (rest[j] == '\t') {
      out += "\\t";
    } else {
      for (std::size_t k = j; k < j + length; ++k) {
        const auto byte = static_cast<unsigned char>(rest[k]);
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
      }
    }
    j += length;
  }
}

void AppendJsonString(std::string& out, std::string_view utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        // C0, DEL and C1 controls as \u escapes: JSON allows them raw, terminals do not.
        if (byte < 0x20 || byte == 0x7F) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else if (byte == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
          const auto c1 = static_cast<unsigned char>(utf8[++i]);
          out += "\\u00";
          out += kHex[c1 >> 4];
          out += kHex[c1 & 0xF];
        } else {
          out += static_cast<char>(byte);
        }
    }
  }
  out += '"';
}

void AppendJsonBytes(std::string& out, std::string_view bytes) {
  std::string text;
  platform::AppendBytesAsUtf8Escaped(text, bytes, platform::GetThreadAnsiCodePage());
  AppendJsonString(out, text);
}

void AppendJsonNumber(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "\"nan\"";
  } else if (std::isinf(value)) {
    out += value < 0 ? "\"-inf\"" : "\"inf\"";
  } else {
    char text[40];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 17).ptr;
    out.append(text, end);
  }
}

void AppendQuotedBytes(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto escapeByte = [&](unsigned char byte) {
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  };
  // Text that decodes is written as text, with its quotes, backslashes and controls escaped;
  // other bytes from 0x80 up as \xNN.
  const auto text = platform::BytesToText(bytes, platform::GetThreadAnsiCodePage());
  const std::string utf8 = text ? platform::TextToUtf8(*text) : std::string(bytes);
  out += '"';
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F || (!text && byte >= 0x80)) {
      escapeByte(byte);
    } else if (byte == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
      escapeByte(byte);
      escapeByte(static_cast<unsigned char>(utf8[++i]));
    } else {
      out += static_cast<char>(byte);
    }
  }
  out += '"';
}

std::string LabelOf(const std::vector<chunk::FunctionListEntry>& functions, std::size_t index) {
  return index == 0 ? std::string(kRootLabel) : ToUtf8(functions[index].label);
}

}  // namespace veskor::cli
