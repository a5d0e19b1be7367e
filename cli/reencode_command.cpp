// veskor-cli reencode: the window's encoding conversion, for one function or all, then a save.
#include <thread>
#include <vector>

#include "chunk/chunk_file.h"
#include "chunk/function_label.h"
#include "cli/cli.h"
#include "encoding/chinese_script.h"
#include "encoding/reencode.h"

namespace veskor::cli {
namespace {

// Hands the worker one prototype after another; nobody watches the progress here.
class SequentialOwner final : public encoding::ReencodeOwner {
 public:
  explicit SequentialOwner(chunk::FunctionProto* proto) : proto_(proto) {}
  chunk::FunctionProto* ReencodeTarget() override { return proto_; }
  void SendProgress(int) override {}

 private:
  chunk::FunctionProto* proto_;
};

const char* KindName(encoding::ReencodePlace::Kind kind) {
  switch (kind) {
    case encoding::ReencodePlace::Kind::Constant:
      return "constant";
    case encoding::ReencodePlace::Kind::Upvalue:
      return "upvalue";
    case encoding::ReencodePlace::Kind::Local:
      return "local";
  }
  // The switch has no default label, so a compiler can point out a Kind added later; a value
  // outside the three cases ends up here as an empty name.
  return "";
}

}  // namespace

int RunReencode(const Options& options) {
  int status = 0;
  auto input = LoadInput(options.operands[0], options, status);
  if (!input) return status;
  chunk::Chunk& chunk = input->chunk;
  const std::uint32_t sourceCodePage = *options.sourceCodePage;
  const std::uint32_t targetCodePage = *options.targetCodePage;
  const std::optional<std::uint32_t> only = options.function;
  const auto script = options.traditional ? encoding::ScriptConversion::SimplifiedToTraditional : encoding::ScriptConversion::None;
  // Converting one sample character shows whether the system has the conversion at all. The test
  // comes before any string is touched, so a failure leaves no output.
  if (options.traditional && !encoding::SimplifiedToTraditional(u"\u7b80")) {
    return ReportError("--hant: this system has no conversion of simplified to traditional Chinese");
  }
  const auto functions = analysis::ListFunctions(chunk.root, sourceCodePage, analysis::Naming::None, options.opcodeMap);
  // Numbers run from 0 to size - 1: with 3 functions, 2 passes and 3 is refused. Without the test,
  // a number too large would match no task and the chunk would be saved unchanged.
  if (only && *only >= functions.size()) {
    return ReportError("there is no function " + std::to_string(*only) + " (the chunk has " +
                       std::to_string(functions.size()) + ")");
  }
  struct Task {
    SequentialOwner owner;
    std::uint32_t function;
    encoding::ReencodeJob job;
  };
  std::vector<Task> tasks;
  tasks.reserve(functions.size());
  for (std::uint32_t i = 0; i < functions.size(); ++i) {
    if (only && *only != i) continue;
    // The list hands out const pointers, but the chunk behind them is the non-const one loaded
    // above, so the worker may write through the cast pointer.
    tasks.push_back({SequentialOwner(const_cast<chunk::FunctionProto*>(functions[i].proto)), i, {}});
  }
  // One worker thread converts the functions one by one while this thread waits for it.
  // The converters are opened once for all the functions.
  std::thread worker([&] {
    encoding::PairConverter converter(sourceCodePage, targetCodePage);
    for (Task& task : tasks) {
      // The job stores the address of its task's owner, so it is filled in here, when the vector
      // has stopped growing and no element can move.
      task.job = {&task.owner, sourceCodePage, targetCodePage, {}, &converter, script};
      encoding::ReencodePrototype(&task.job);
    }
  });
  // The reports are read without a lock, which is right only after the join.
  worker.join();

  encoding::ReencodeReport total;
  std::string places;
  for (const Task& task : tasks) {
    total.Add(task.job.report);
    for (const encoding::ReencodePlace& place : task.job.report.places) {
      // The limit is tested before an entry is added, so the text can run past 200 characters by
      // one entry. The break leaves just the inner loop: the totals still take in the remaining
      // tasks.
      if (places.size() > 200) break;
      places += (places.empty() ? ": " : ", ") + std::string("function ") + std::to_string(task.function) + " " +
                KindName(place.kind) + " " + std::to_string(place.index);
    }
  }
  WriteErrorLines({"veskor-cli: reencode: " + std::to_string(total.stringsChanged) + " strings changed, " +
                   std::to_string(total.stringsLeft) + " left as they were, " + std::to_string(total.charactersNotConverted) +
                   " characters not converted" + (total.charactersNotConverted > 0 ? places : std::string())});
  // The strings have already been converted in memory by now; returning before SaveOutput is what
  // keeps the result from being written.
  if (options.strict && total.charactersNotConverted > 0) {
    return ReportError("reencode: nothing written (--strict and characters that do not convert)");
  }
  return SaveOutput(chunk, options.operands[1]);
}

}  // namespace veskor::cli
