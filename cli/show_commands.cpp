// veskor-cli info, tree, list and data: the window's pages as text or JSON, for one file or
// several (each line then names its file, as grep -H does).
#include <charconv>
#include <cstdio>
#include <functional>

#include "chunk/number.h"
#include "cli/cli.h"
#include "instructions/annotator.h"
#include "platform/codepage/codepage.h"

namespace veskor::cli {
namespace {

// digits is the least width, not a limit: Hex(10, 2) gives "0x0A" and Hex(291, 2) gives "0x123".
// The buffer holds the prefix, eight digits of a 32-bit value and the final zero with room to
// spare.
std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

// Stored bytes without their terminating zero.
std::string_view Stored(std::string_view bytes) {
  // One zero at most is dropped, and just from the end, so a text ending in two zeros keeps one of
  // them and zeros inside the text stay. TextOf, in contrast, cuts at the first zero.
  if (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
  return bytes;
}

// Text up to the first zero byte, as the pages show names.
std::string_view TextOf(std::string_view bytes) { return bytes.substr(0, bytes.find('\0')); }

class Functions;
using Show = std::function<bool(const Input&, const Functions&, Output&)>;

// Loads every FILE and shows it. With several files each text line starts with the file's name
// and a colon, and JSON becomes an array of the files' documents.
// The functions of one chunk, walked in pre-order with their labels (bytes of the chunk's code
// page, empty for the main function): a chunk of many functions never holds all labels at once.
class Functions {
 public:
  // Keeps references to the root and the opcode map, so the loaded chunk and the options must
  // outlive the object; ForEachInput builds one per file, inside the pass that holds the input.
  Functions(const chunk::FunctionProto& root, analysis::Naming naming, const instructions::OpcodeMap& map)
      : root_(root), naming_(naming), map_(map) {}
  // Counted when asked: most commands never need it.
  std::size_t size() const {
    // Each call walks the whole tree again, without labels, so callers should ask sparingly. The
    // comma expression counts the function and then returns true to go on.
    std::size_t count = 0;
    analysis::ForEachFunction(root_, platform::GetThreadAnsiCodePage(), analysis::Naming::None, map_,
                              [&](const chunk::FunctionProto&, unsigned, std::string_view) { return ++count, true; });
    return count;
  }

  // visit(index, proto, depth, label) for every function, or for function N alone with -f N.
  template <typename Visit>
  void ForEach(const Options& options, Visit visit) const {
    std::size_t index = 0;
    analysis::ForEachFunction(root_, platform::GetThreadAnsiCodePage(), naming_, map_,
                              [&](const chunk::FunctionProto& proto, unsigned depth, std::string_view label) {
                                // The number is taken before the -f test, so functions that are
                                // passed over still count and the numbering stays that of the full
                                // walk.
                                const std::size_t at = index++;
                                if (!options.function || *options.function == at) visit(at, proto, depth, label);
                                // The result tells the walk whether to go on. With -f 2, functions
                                // 0 and 1 return true without being shown, and 2 is shown and
                                // returns false, so nothing after it is wanted.
                                return !options.function || at < *options.function;
                              });
  }

 private:
  const chunk::FunctionProto& root_;
  analysis::Naming naming_;
  const instructions::OpcodeMap& map_;
};

// A function's label as UTF-8: the main function's is a fixed text.
std::string LabelText(std::size_t index, std::string_view label) { return index == 0 ? std::string(kRootLabel) : ToUtf8(label); }

// Runs show over the loaded files in operand order, sharing one Output. A file that cannot be
// loaded or lacks the function asked for is skipped, and its status is kept: a later success does
// not reset it, a later failure replaces it. naming overrides the option's naming, so a command
// can go without labels it does not show.
int ForEachInput(const Options& options, const Show& show, std::optional<analysis::Naming> naming = std::nullopt) {
  Output out;
  out.SetDocumentLines(options.jsonLines);
  int status = 0;
  const bool several = options.operands.size() > 1;
  // One file gives a bare document even with --json; brackets and commas appear just for several
  // files without the JSON lines option.
  const bool array = options.json && !options.jsonLines && several;
  bool first = true;
  if (array) out.text() += "[\n";
  for (const std::string& name : options.operands) {
    int failed = 0;
    const auto input = LoadInput(name, options, failed);
    if (!input) {
      status = failed;
      continue;
    }
    const Functions functions(input->chunk.root, naming.value_or(options.Naming()), options.opcodeMap);
    // The test of options.function comes first so that the counting walk behind size() is spent
    // just when a number was given.
    if (options.function && *options.function >= functions.size()) {
      status = ReportError(name + ": there is no function " + std::to_string(*options.function) + " (the chunk has " +
                           std::to_string(functions.size()) + ")");
      continue;
    }
    if (several && !options.json) out.SetPrefix(TerminalText(name) + ":");
    // first follows what was shown, not the operand's place: if the first of three files fails to
    // load, the second gets no comma and the third does.
    if (array && !first) out.text() += ",\n";
    first = false;
    if (!show(*input, functions, out)) status = kExitError;
    if (!array) out.Flush(true);  // all of it under this file's name; a JSON line whole
  }
  if (array) out.text() += "]\n";
  // A failure in the output outranks the status gathered from the files.
  if (!out.Finish()) return ReportError(out.problem());
  return status;
}

// Writes the key as it stands, with no escaping, so it must be a plain literal without quotes or
// backslashes.
void JsonKey(std::string& out, const char* key) {
  out += '"';
  out += key;
  out += "\": ";
}

void AppendJsonLabel(std::string& out, std::size_t index, std::string_view label) {
  if (index == 0) {
    AppendJsonString(out, kRootLabel);
  } else {
    AppendJsonBytes(out, label);
  }
}

// Leaves the object open after codePage: the caller adds ", " and its own keys and must write the
// closing brace. The code page written is the thread's at this moment.
void JsonFileStart(std::string& out, const Input& input) {
  out += "{";
  JsonKey(out, "file");
  AppendJsonFileName(out, input.name);
  out += ", ";
  JsonKey(out, "codePage");
  out += std::to_string(platform::GetThreadAnsiCodePage());
}

// The function head page's fields: name, then value.
std::vector<std::pair<const char*, std::uint32_t>> HeadFields(const chunk::FunctionProto& proto) {
  // The order is tied to kHeadKeys, which ShowInfo reads by the same index: row 6 is codeCount in
  // both. A row added, removed or moved here needs the same change there, or the JSON keys name
  // the wrong values.
  return {
      {"函数定义行：", proto.lineDefined}, {"函数最后定义行：", proto.lastLineDefined},
      {"Nup：", proto.upvalueCount},       {"参数个数：", proto.parameterCount},
      {"is_vararg：", proto.is_vararg},    {"最大堆尺寸：", proto.maxStackSize},
      {"代码长度：", proto.codeCount},     {"上下文长：", proto.constantCount},
      {"函数个数：", proto.childCount},    {"指令行长度：", proto.lineInfoCount},
      {"局部量长：", proto.localCount},    {"upvalue：", proto.upvalueNameCount},
  };
}

// The same fields by the names JSON gives them.
constexpr const char* kHeadKeys[] = {"lineDefined", "lastLineDefined", "upvalueCount", "parameterCount",
                                     "isVararg", "maxStackSize", "codeCount", "constantCount",
                                     "childCount", "lineInfoCount", "localCount", "upvalueNameCount"};

// Without -f it shows the file's header fields and the main function; with -f N the header and
// trailing bytes are left out and function N takes the main function's place.
bool ShowInfo(const Options& options, const Input& input, const Functions& functions,
              Output& sink) {
  std::string& out = sink.text();
  const auto& h = input.chunk.header;
  const std::size_t index = options.function.value_or(0);
  const chunk::FunctionProto* found = &input.chunk.root;
  std::string label;  // a copy: the walk keeps its labels only while it is on their way
  if (options.function) {
    // ForEachInput has already refused a number out of range, so this visits one function, and
    // found and label belong together. Without that check found would stay on the root while index
    // said otherwise.
    functions.ForEach(options, [&](std::size_t, const chunk::FunctionProto& proto, unsigned, std::string_view text) {
      found = &proto;
      label = text;
    });
  }
  const chunk::FunctionProto& proto = *found;
  const std::string_view source = TextOf(proto.Text(proto.sourceName));
  const auto fields = HeadFields(proto);
  if (options.json) {
    JsonFileStart(out, input);
    if (!options.function) {
      out += ", ";
      JsonKey(out, "header");
      out += "{";
      const std::pair<const char*, std::uint8_t> bytes[] = {
          {"version", h.version},          {"format", h.format},         {"endianness", h.endianness},
          {"sizeOfInt", h.sizeOfInt},      {"sizeOfSizeT", h.sizeOfSizeT}, {"sizeOfInstruction", h.sizeOfInstruction},
          {"sizeOfNumber", h.sizeOfNumber}, {"integral", h.integral}};
      for (const auto& [key, value] : bytes) {
        if (key != bytes[0].first) out += ", ";
        JsonKey(out, key);
        out += std::to_string(value);
      }
      out += "}, ";
      JsonKey(out, "trailingBytes");
      out += std::to_string(h.trailingBytes.size());
    }
    out += ", ";
    JsonKey(out, "function");
    out += "{";
    JsonKey(out, "index");
    out += std::to_string(index) + ", ";
    JsonKey(out, "label");
    AppendJsonLabel(out, index, label);
    out += ", ";
    JsonKey(out, "sourceName");
    AppendJsonBytes(out, source);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      out += ", ";
      JsonKey(out, kHeadKeys[i]);
      out += std::to_string(fields[i].second);
    }
    out += "}}\n";
    return true;
  }
  if (!options.function) {
    const std::pair<const char*, std::uint8_t> headerRows[] = {
        {"文件版本：", h.version},           {"文件格式：", h.format},
        {"Endian：", h.endianness},          {"Size of int：", h.sizeOfInt},
        {"Size of size_t：", h.sizeOfSizeT}, {"Size of Instruction：", h.sizeOfInstruction},
        {"Size of number：", h.sizeOfNumber}, {"Integral：", h.integral},
    };
    // The doubled backslash prints the characters of \x1B as text, so no escape byte reaches the
    // terminal.
    out += "头部标识：\t\\x1BLua\n";
    for (const auto& [name, value] : headerRows) out += std::string(name) + '\t' + Hex(value, 2) + '\n';
  } else {
    out += "function\t" + std::to_string(index) + '\t' + LabelText(index, label) + '\n';
  }
  out += "源文件名：\t" + ToUtf8(source) + '\n';
  for (const auto& [name, value] : fields) out += std::string(name) + '\t' + std::to_string(value) + '\n';
  if (!options.function) out += "尾部字节：\t" + std::to_string(h.trailingBytes.size()) + '\n';
  return true;
}

bool ShowTree(const Options& options, const Input& input, const Functions& functions,
              Output& sink) {
  // out refers to the sink's own buffer and stays in use across each Flush below, so the buffer
  // must remain the same string object.
  std::string& out = sink.text();
  if (options.json) {
    JsonFileStart(out, input);
    out += ", ";
    JsonKey(out, "functions");
    out += "[";
    functions.ForEach(options, [&](std::size_t i, const chunk::FunctionProto&, unsigned depth, std::string_view label) {
      out += i == 0 ? "\n  {" : ",\n  {";
      JsonKey(out, "index");
      out += std::to_string(i) + ", ";
      JsonKey(out, "depth");
      out += std::to_string(depth) + ", ";
      JsonKey(out, "label");
      AppendJsonLabel(out, i, label);
      out += "}";
      sink.Flush();
    });
    out += "\n]}\n";
    return true;
  }
  functions.ForEach(options, [&](std::size_t i, const chunk::FunctionProto&, unsigned depth, std::string_view label) {
    out += std::to_string(i);
    out += '\t';
    // The indent stands after the tab, two spaces a level: depth 3 gives six spaces before the
    // label, and the number column stays unindented.
    out.append(2 * depth, ' ');
    out += LabelText(i, label);
    out += '\n';
    sink.Flush();
  });
  return true;
}

// "[%04d]" and a tab.
void AppendPosition(std::string& out, std::uint32_t row) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, row).ptr;
  out += '[';
  // Pads to four digits: row 7 gives 4 - 1 = 3 zeros, "[0007]", and row 12345 gives -1, raised to
  // 0. Without the max, the negative count would turn into a huge size in the cast.
  out.append(static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, 4 - (end - digits))), '0');
  out.append(digits, end);
  out += "]\t";
}

// "0x%08X" and a tab.
void AppendCode(std::string& out, std::uint32_t word) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  char text[11] = {'0', 'x'};
  // Takes four bits at a time from the top: i = 0 shifts by 28 and i = 7 by 0, so word 0x1E ends
  // in '1', 'E'. text has no final zero, which is why it is appended by length.
  for (int i = 0; i < 8; ++i) text[2 + i] = kHex[(word >> (28 - 4 * i)) & 0xF];
  text[10] = '\t';
  out.append(text, sizeof text);
}

}  // namespace

int RunInfo(const Options& options) {
  // The labels cost time on a chunk of many functions: only a function asked for shows one.
  return ForEachInput(
      options, [&](const Input& input, const auto& functions, Output& out) { return ShowInfo(options, input, functions, out); },
      options.function ? options.Naming() : analysis::Naming::None);
}

int RunTree(const Options& options) {
  return ForEachInput(options, [&](const Input& input, const auto& functions, Output& out) {
    return ShowTree(options, input, functions, out);
  });
}

int RunList(const Options& options) {
  // The instruction rows are many: they go out in pieces as they are made.
  return ForEachInput(options, [&](const Input& input, const Functions& functions, Output& sink) {
    std::string& out = sink.text();
    if (options.json) {
      JsonFileStart(out, input);
      out += ", ";
      JsonKey(out, "functions");
      out += "[";
    }
    bool firstFunction = true;
    functions.ForEach(options, [&](std::size_t i, const chunk::FunctionProto& proto, unsigned, std::string_view label) {
      // One annotator and one comment string serve all rows of a function, asked in rising pc
      // order; the next function gets a new annotator, since this one is bound to proto.
      instructions::Annotator annotator(proto, input.chunk.header, options.opcodeMap);
      std::string comment;
      // The stated count and the words held can differ; the smaller one wins, so a codeCount of 10
      // with 8 words gives 8 rows and no read past the vector.
      const std::uint32_t count = std::min<std::size_t>(proto.codeCount, proto.code.size());
      if (options.json) {
        // A flag rather than i == 0, because with -f 3 the one function visited has index 3 and
        // still must come without a comma.
        out += firstFunction ? "\n{" : ",\n{";
        firstFunction = false;
        JsonKey(out, "index");
        out += std::to_string(i) + ", ";
        JsonKey(out, "label");
        AppendJsonLabel(out, i, label);
        out += ", ";
        JsonKey(out, "instructions");
        out += "[";
        for (std::uint32_t pc = 0; pc < count; ++pc) {
          const instructions::DecodedInstruction decoded = instructions::DecodeInstruction(proto.code[pc], options.opcodeMap);
          out += pc == 0 ? "\n  {\"pc\": " : ",\n  {\"pc\": ";
          out += std::to_string(pc) + ", \"code\": " + std::to_string(decoded.raw) + ", \"text\": ";
          AppendJsonString(out, instructions::FormatInstruction(decoded));
          out += ", \"comment\": ";
          if (annotator.Annotate(decoded, pc, comment)) {
            AppendJsonBytes(out, comment);
          } else {
            out += "null";
          }
          out += "}";
          sink.Flush();
        }
        out += "]}";
        return;
      }
      out += "function\t" + std::to_string(i) + '\t' + LabelText(i, label) + '\n';
      for (std::uint32_t pc = 0; pc < count; ++pc) {
        const instructions::DecodedInstruction decoded = instructions::DecodeInstruction(proto.code[pc], options.opcodeMap);
        // The text rows count from 1, while the JSON pc counts from 0: pc 0 shows as [0001].
        AppendPosition(out, pc + 1);
        AppendCode(out, decoded.raw);
        out += instructions::FormatInstruction(decoded);
        out += '\t';
        if (annotator.Annotate(decoded, pc, comment)) AppendUtf8(out, comment);
        out += '\n';
        sink.Flush();
      }
    });
    if (options.json) out += "\n]}\n";
    return true;
  });
}

int RunData(const Options& options) {
  return ForEachInput(options, [&](const Input& input, const Functions& functions, Output& sink) {
    std::string& out = sink.text();
    const chunk::ChunkHeader& header = input.chunk.header;
    const auto numberText = [&](const chunk::NumberBytes& bytes, bool json) {
      const auto value = chunk::NumberValue(bytes, header);
      std::string text;
      if (!value) {
        // The constant has no numeric value under this header, so its bytes are shown as pairs
        // such as "00 00 80 3F", at most sizeOfNumber of them and no more than the array has.
        // substr(2) drops the 0x that Hex writes. In JSON the pairs are quoted, which tells them
        // from a number.
        for (std::size_t b = 0; b < header.sizeOfNumber && b < bytes.size(); ++b) text += (b ? " " : "") + Hex(bytes[b], 2).substr(2);
        if (json) {
          std::string quoted;
          AppendJsonString(quoted, text);
          return quoted;
        }
        return text;
      }
      if (json) {
        AppendJsonNumber(text, *value);
        return text;
      }
      char digits[40];
      return std::string(digits, chunk::FormatNumber(*value, digits, sizeof digits));
    };
    const auto typeName = [](std::uint8_t tag) -> const char* {
      switch (tag) {
        case chunk::kTagNil:
          return "LUA_TNIL";
        case chunk::kTagBoolean:
          return "LUA_TBOOLEAN";
        case chunk::kTagNumber:
          return "LUA_TNUMBER";
        case chunk::kTagString:
          return "LUA_TSTRING";
        default:
          // An unknown tag has no name, and in JSON its value is null just as for nil, so the tag
          // number and the empty type tell the two apart.
          return "";
      }
    };
    if (options.json) {
      JsonFileStart(out, input);
      out += ", ";
      JsonKey(out, "functions");
      out += "[";
    }
    bool firstFunction = true;
    functions.ForEach(options, [&](std::size_t i, const chunk::FunctionProto& proto, unsigned, std::string_view label) {
      if (options.json) {
        out += firstFunction ? "\n{" : ",\n{";
        firstFunction = false;
        JsonKey(out, "index");
        out += std::to_string(i) + ", ";
        JsonKey(out, "constants");
        out += "[";
        for (std::uint32_t k = 0; k < proto.constantTags.size(); ++k) {
          const std::uint8_t tag = proto.constantTags[k];
          out += k == 0 ? "\n  {" : ",\n  {";
          out += "\"index\": " + std::to_string(k) + ", \"tag\": " + std::to_string(tag) + ", \"type\": ";
          AppendJsonString(out, typeName(tag));
          out += ", \"value\": ";
          switch (tag) {
            case chunk::kTagNil:
              out += "null";
              break;
            case chunk::kTagBoolean:
              // Just the value 1 counts as true; any other result of ConstantBool shows as false,
              // here and in the text form.
              out += proto.ConstantBool(k) == 1 ? "true" : "false";
              break;
            case chunk::kTagNumber:
              out += numberText(proto.ConstantNumber(k), true);
              break;
            case chunk::kTagString:
              AppendJsonBytes(out, Stored(proto.ConstantText(k)));
              break;
            default:
              out += "null";
          }
          out += "}";
        }
        out += "], ";
        JsonKey(out, "locals");
        out += "[";
        for (std::uint32_t l = 0; l < proto.locals.size(); ++l) {
          out += l == 0 ? "\n  {" : ",\n  {";
          out += "\"index\": " + std::to_string(l) + ", \"name\": ";
          AppendJsonBytes(out, Stored(proto.LocalName(l)));
          out += ", \"startPc\": " + std::to_string(proto.locals[l].startPc) + ", \"endPc\": " +
                 std::to_string(proto.locals[l].endPc) + "}";
        }
        out += "], ";
        JsonKey(out, "upvalues");
        out += "[";
        for (std::uint32_t u = 0; u < proto.upvalueNames.size(); ++u) {
          out += u == 0 ? "\n  {" : ",\n  {";
          out += "\"index\": " + std::to_string(u) + ", \"name\": ";
          AppendJsonBytes(out, Stored(proto.UpvalueName(u)));
          out += "}";
        }
        out += "]}";
        // The buffer is offered to the sink once per function here, not per row as in RunList, so
        // it can grow to one function's whole document.
        sink.Flush();
        return;
      }
      out += "function\t" + std::to_string(i) + '\t' + LabelText(i, label) + '\n';
      // The headings print the counts from the prototype while the rows follow the vectors, so the
      // two can differ when fewer entries are held than stated.
      out += "Contants(" + std::to_string(proto.constantCount) + ")\n";
      for (std::uint32_t k = 0; k < proto.constantTags.size(); ++k) {
        const std::uint8_t tag = proto.constantTags[k];
        out += "Contant\t" + std::to_string(k) + '\t' + typeName(tag) + '\t';
        switch (tag) {
          case chunk::kTagNil:
            out += "nil";
            break;
          case chunk::kTagBoolean:
            out += proto.ConstantBool(k) == 1 ? "True" : "False";
            break;
          case chunk::kTagNumber:
            out += numberText(proto.ConstantNumber(k), false);
            break;
          case chunk::kTagString:
            AppendQuotedBytes(out, Stored(proto.ConstantText(k)));
            break;
          default:
            break;
        }
        out += '\n';
      }
      out += "Locals(" + std::to_string(proto.localCount) + ")\n";
      for (std::uint32_t l = 0; l < proto.locals.size(); ++l) {
        out += "Local\t" + std::to_string(l) + "\tLUA_TSTRING\t";
        AppendQuotedBytes(out, Stored(proto.LocalName(l)));
        out += '\t' + std::to_string(proto.locals[l].startPc) + '\t' + std::to_string(proto.locals[l].endPc) + '\n';
      }
      out += "Upvalues(" + std::to_string(proto.upvalueNameCount) + ")\n";
      for (std::uint32_t u = 0; u < proto.upvalueNames.size(); ++u) {
        out += "Upvalue\t" + std::to_string(u) + "\tLUA_TSTRING\t";
        AppendQuotedBytes(out, Stored(proto.UpvalueName(u)));
        out += '\n';
      }
      sink.Flush();
    });
    if (options.json) out += "\n]}\n";
    return true;
  });
}

}  // namespace veskor::cli
