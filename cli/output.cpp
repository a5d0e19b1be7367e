// Output of veskor-cli: whole lines per write (so that programs writing into one pipe, as
// xargs -P runs them, never split each other's lines), checked writes, per-file line prefixes,
// and the texts that keep control bytes off the terminal.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <cstdio>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "chunk/chunk_file.h"
#include "cli/cli.h"
#include "platform/codepage/codepage.h"
#include "platform/codepage/terminal_text.h"

namespace veskor::cli {
namespace {

constexpr std::size_t kFlushBytes = 1 << 16;  // small enough to stay in the cache
// A value quoted in a message is cut after this many bytes.
constexpr std::size_t kQuotedBytes = 200;
constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

#ifdef _WIN32

bool WriteWhole(int stream, std::string_view bytes) {
  std::FILE* file = stream == kStandardOutput ? stdout : stderr;
  return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
}

#else

// Whether writes to the descriptor need the lock: a pipe (or socket) that other programs may
// write into at once takes a write of more than PIPE_BUF bytes in parts, between which theirs
// can land. A terminal or a file takes each write whole.
bool IsShared(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
}

// A record lock on the whole pipe: it belongs to the process, so the instances that xargs starts
// exclude one another although they share one open pipe (a flock would be shared by them all).
void LockForWriting(int fd, bool locked) {
  struct flock lock {};
  lock.l_type = locked ? F_WRLCK : F_UNLCK;
  lock.l_whence = SEEK_SET;
  while (::fcntl(fd, locked ? F_SETLKW : F_SETLK, &lock) != 0 && errno == EINTR) {
  }
}

bool WriteWhole(int fd, std::string_view bytes) {
  static const bool shared[3] = {false, IsShared(kStandardOutput), IsShared(kStandardError)};
  const bool lock = shared[fd];
  if (lock) LockForWriting(fd, true);
  int error = 0;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      error = written < 0 ? errno : EIO;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  if (lock) LockForWriting(fd, false);
  errno = error;
  return error == 0;
}

#endif

// JSON that was written with line breaks and indents between its values, as one line: no
// string holds a raw line break, so each one and the indent after it go.
void JoinLines(std::string& json) {
  std::size_t to = 0;
  for (std::size_t from = 0; from < json.size();) {
    if (json[from] == '\n') {
      ++from;
      while (from < json.size() && json[from] == ' ') ++from;
      continue;
    }
    json[to++] = json[from++];
  }
  json.resize(to);
}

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

void WriteErrorLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    platform::AppendEscapedControls(text, line);
    text += '\n';
  }
  WriteWhole(kStandardError, text);
}

int ReportError(const std::string& problem) {
  WriteErrorLines({"veskor-cli: " + problem});
  return kExitError;
}

int UsageError(const std::string& problem) {
  WriteErrorLines({"veskor-cli: " + problem, "try 'veskor-cli --help'"});
  return kExitUsage;
}

std::string ShortForMessage(std::string_view value) {
  if (value.size() <= kQuotedBytes) return std::string(value);
  std::size_t cut = kQuotedBytes;
  while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
  return std::string(value.substr(0, cut)) + "... (" + std::to_string(value.size()) + " bytes)";
}

std::string Quoted(std::string_view value) {
  if (value.size() <= kQuotedBytes) return "\"" + std::string(value) + "\"";
  const std::string cut = ShortForMessage(value);
  const std::size_t end = cut.rfind("... (");
  return "\"" + cut.substr(0, end) + "\"" + cut.substr(end);
}

std::string TerminalText(std::string_view text) {
  std::string out;
  platform::AppendEscapedControls(out, text);
  return out;
}

bool WriteToStandardOutput(std::string_view bytes) { return WriteWhole(kStandardOutput, bytes); }

Output::Output() : sink_(WriteToStandardOutput), toStandardOutput_(true) {
#if defined(__linux__)
  // Into a pipe, a listing of megabytes goes 64 KiB at a time, each waiting for the reader to
  // take the last; a larger pipe (as large as the system lets anyone ask) lets both run on.
  struct stat status {};
  if (::fstat(kStandardOutput, &status) == 0 && S_ISFIFO(status.st_mode)) ::fcntl(kStandardOutput, F_SETPIPE_SZ, 1 << 20);
#endif
}

Output::Output(ByteSink sink) : sink_(std::move(sink)), toStandardOutput_(false) {}

void Output::Send(std::string_view bytes) {
  if (failed_ || bytes.empty()) return;
  if (!sink_(bytes)) {
    failed_ = true;
    error_ = errno;
  }
}

void Output::Flush(bool all) {
  if (documentLines_) {
    if (!all || pending_.empty()) return;
    JoinLines(pending_);
    pending_ += '\n';
    Send(pending_);
    pending_.clear();
    return;
  }
  if (!all && pending_.size() < kFlushBytes) return;
  // Only whole lines go, each write ending where a line does; the rest waits for its end.
  std::size_t end = pending_.size();
  if (!all) {
    const std::size_t lastBreak = pending_.rfind('\n');
    if (lastBreak == std::string::npos) return;
    end = lastBreak + 1;
  }
  const std::string_view piece(pending_.data(), end);
  if (prefix_.empty()) {
    Send(piece);
    if (!piece.empty()) atLineStart_ = piece.back() == '\n';
  } else {
    prefixed_.clear();
    prefixed_.reserve(piece.size() + piece.size() / 16);
    for (std::size_t i = 0; i < piece.size();) {
      if (atLineStart_) prefixed_ += prefix_;
      const std::size_t lineEnd = piece.find('\n', i);
      const std::size_t next = lineEnd == std::string_view::npos ? piece.size() : lineEnd + 1;
      prefixed_.append(piece.data() + i, next - i);
      atLineStart_ = lineEnd != std::string_view::npos;
      i = next;
    }
    Send(prefixed_);
  }
  pending_.erase(0, end);
}

void Output::Write(std::string_view piece) {
  if (pending_.empty() && prefix_.empty() && !documentLines_ && !piece.empty() && piece.back() == '\n') {
    Send(piece);
    atLineStart_ = true;
    return;
  }
  pending_ += piece;
  Flush();
}

bool Output::Finish() {
  Flush(true);
  if (failed_ && problem_.empty()) {
    problem_ = std::string("cannot write ") + (toStandardOutput_ ? "to standard output" : "the output") +
               (error_ != 0 ? ": " + std::generic_category().message(error_) : std::string());
  }
  return !failed_;
}

int WriteOutput(const std::optional<std::string>& target, const std::function<bool(Output&)>& produce) {
  if (!target || *target == "-") {
    Output out;
    const bool produced = produce(out);
    if (!out.Finish()) return ReportError(out.problem());
    return produced ? 0 : kExitError;
  }
  bool produced = true;
  const chunk::SaveResult saved = chunk::SaveFile(PathOf(*target), [&](const chunk::ByteSink& sink) {
    Output out(sink);
    produced = produce(out);
    return out.Finish();
  });
  if (!saved.ok) return ReportError(saved.reason);
  return produced ? 0 : kExitError;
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

void EscapeControls(std::string& out, std::size_t from) { platform::EscapeControls(out, from); }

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

void AppendReversibleText(std::string& out, std::string_view bytes, std::uint32_t codePage) {
  const std::size_t start = out.size();
  const bool decoded = platform::AppendBytesAsUtf8Escaped(out, bytes, codePage);
  if (out.find('\\', start) == std::string::npos) return;  // the usual case: nothing to double
  if (decoded) {
    const std::string text = out.substr(start);
    out.resize(start);
    for (const char c : text) out += c == '\\' ? std::string_view("\\\\") : std::string_view(&c, 1);
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.resize(start);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (byte < 0x80) {
      out += c;
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
}

void AppendJsonBytes(std::string& out, std::string_view bytes) {
  std::string text;
  AppendReversibleText(text, bytes, platform::GetThreadAnsiCodePage());
  AppendJsonString(out, text);
}

void AppendJsonFileName(std::string& out, std::string_view name) {
  std::string text;
  AppendReversibleText(text, name, platform::CP_UTF8);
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
  std::string text;
  AppendReversibleText(text, bytes, platform::GetThreadAnsiCodePage());
  out += '"';
  std::size_t from = out.size();
  for (const char c : text) {
    if (c == '"') out += '\\';
    out += c;
  }
  EscapeControls(out, from);
  out += '"';
}

std::string LabelOf(const std::vector<chunk::FunctionListEntry>& functions, std::size_t index) {
  return index == 0 ? std::string(kRootLabel) : ToUtf8(functions[index].label);
}

}  // namespace veskor::cli
