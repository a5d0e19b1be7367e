// veskor-cli reencode: the window's encoding conversion, for one function or all, then a save.
#include <thread>
#include <vector>

#include "chunk/chunk_file.h"
#include "chunk/function_label.h"
#include "cli/commands.h"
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

}  // namespace

int RunReencode(chunk::Chunk& chunk, std::uint32_t sourceCodePage, std::uint32_t targetCodePage,
                std::optional<std::uint32_t> only, const std::string& target) {
  const auto functions = chunk::ListFunctions(chunk.root, sourceCodePage);
  if (only && *only >= functions.size()) {
    return ReportError("there is no function " + std::to_string(*only) + " (the chunk has " +
                       std::to_string(functions.size()) + ")");
  }
  std::vector<SequentialOwner> owners;
  owners.reserve(functions.size());
  for (std::uint32_t i = 0; i < functions.size(); ++i) {
    if (!only || *only == i) owners.emplace_back(const_cast<chunk::FunctionProto*>(functions[i].proto));
  }
  // One worker thread converts the functions one by one while this thread waits for it.
  std::thread worker([&] {
    for (SequentialOwner& owner : owners) {
      encoding::ReencodeJob job{&owner, sourceCodePage, targetCodePage};
      encoding::ReencodePrototype(&job);
    }
  });
  worker.join();
  const auto saved = chunk::SaveChunkFile(target, chunk.header, chunk.root);
  return saved.ok ? 0 : ReportError(saved.reason);
}

}  // namespace veskor::cli
