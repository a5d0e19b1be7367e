// Filling the source page, at once or from a worker, and reading its rows back as instructions.
#include "views/source_form_view.h"

#include "platform/codepage/codepage.h"
#include "res/resources.h"

namespace veskor::views {
namespace {

constexpr int kSourceList = 1019;
constexpr int kProgressBar = 1032;
constexpr int kFillTimer = 1;
constexpr int kPollMilliseconds = 25;

}  // namespace

SourceFormView::SourceFormView() : FunctionPage(res::DialogResource(res::IDD_SOURCE)) {}

SourceFormView::~SourceFormView() {
  KillTimer(kFillTimer);
  StopFill();
  // The rows read the text, which goes before the list does: the list may still be asked for
  // them while the window closes.
  if (IsCreated()) list(kSourceList).DeleteAllItems();
  // The workers still running end at their next piece; their threads are joined as they go.
}

void SourceFormView::OnInitDialog() {
  ui::ListControl& rows = list(kSourceList);
  rows.SetFullRowSelect(true);
  rows.SetFixedPitchFont();
  using Align = ui::ListControl::Align;
  rows.InsertColumn(0, QString::fromUtf8("行"), Align::Right, 56);
  rows.InsertColumn(1, res::StringResource(res::IDS_TAB_SOURCE), Align::Left, 540);
  AddListCommands(*this, kSourceList, &onCommand);
  progress(kProgressBar).SetRange(0, 100);
}

void SourceFormView::FillSourcePage() {
  StopFill();
  text_.Clear();
  wantedRow_.reset();
  wantedInstruction_.reset();
  shownRows_ = 0;
  ui::ListControl& rows = list(kSourceList);
  rows.DeleteAllItems();
  const chunk::FunctionProto* proto = CurrentProto();
  if (proto == nullptr || chunk == nullptr) {
    lines_.reset();
    return;
  }
  lines_ = std::make_unique<decompile::LineMap>(chunk->root);
  rows.SetVirtualRows(0, [this](int row, int column) {
    if (column == 0) return QString::number(row + 1);
    const std::string_view line = text_.Line(static_cast<std::size_t>(row));
    return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
  });
  decompile::DecompileOptions options;
  options.strings = decompile::StringForm::Utf8;
  options.codePage = platform::GetThreadAnsiCodePage();
  // The main function is the whole chunk, written as a chunk is (not as one function alone).
  if (currentIndex > 0) options.function = currentIndex;
  options.opcodeMap = *opcodeMap;
  if (InstructionsWithin(*proto) <= kFilledAtOnce) {
    options.lineMap = lines_.get();
    std::string made;
    decompile::DecompileChunk(*chunk, options, [&made](std::string_view text) {
      made += text;
      return true;
    });
    AddText(made);
    return;
  }
  // The worker reads a copy: the window may edit or close the chunk while it runs.
  fill_ = std::make_unique<SourceFill>(std::make_shared<const chunk::Chunk>(*chunk), options, proto->codeCount);
  worker_ = std::make_unique<ui::WorkerThread>();
  worker_->Start([fill = fill_.get()] { return fill->Run(); });
  progress(kProgressBar).SetPos(0);
  item(kProgressBar).Show(true);
  SetTimer(kFillTimer, kPollMilliseconds);
}

void SourceFormView::ClearSourcePage() {
  StopFill();
  text_.Clear();
  lines_.reset();
  wantedRow_.reset();
  wantedInstruction_.reset();
  shownRows_ = 0;
  list(kSourceList).DeleteAllItems();
}

void SourceFormView::StopFill() {
  if (fill_ == nullptr) return;
  fill_->Cancel();
  stopping_.emplace_back(std::move(fill_), std::move(worker_));
  if (IsCreated()) item(kProgressBar).Show(false);
}

void SourceFormView::OnTimer(int id) {
  if (id != kFillTimer) return;
  std::erase_if(stopping_, [](auto& stopping) {
    if (stopping.second->GetExitCode() == ui::STILL_ACTIVE) return false;
    stopping.second->Join();
    return true;
  });
  if (fill_ != nullptr) TakeFromFill();
  if (fill_ == nullptr && stopping_.empty()) KillTimer(kFillTimer);
}

void SourceFormView::TakeFromFill() {
  // Whatever a finished worker made is all there before it reports its end.
  const bool done = worker_->GetExitCode() != ui::STILL_ACTIVE;
  SourceFill::Piece piece = fill_->Take();
  for (const decompile::LineMark& mark : piece.marks) lines_->Add(mark);
  AddText(piece.text);
  progress(kProgressBar).SetPos(fill_->Progress());
  if (!done) return;
  worker_->Join();
  worker_.reset();
  fill_.reset();
  item(kProgressBar).Show(false);
  if (wantedInstruction_) {
    const auto [function, pc] = *wantedInstruction_;
    wantedInstruction_.reset();
    ShowInstruction(function, pc);
  }
}

void SourceFormView::AddText(std::string_view text) {
  if (text.empty()) return;
  text_.Append(text);
  ui::ListControl& rows = list(kSourceList);
  // The last row shown may have been a line still being written.
  if (shownRows_ > 0) rows.UpdateRow(shownRows_ - 1);
  const int count = static_cast<int>(std::min<std::size_t>(text_.LineCount(), INT32_MAX));
  rows.AddVirtualRows(count - shownRows_);
  shownRows_ = count;
  if (wantedRow_ && *wantedRow_ < shownRows_) {
    const int row = *wantedRow_;
    wantedRow_.reset();
    ShowRow(row);
  }
}

std::vector<decompile::InstructionSpan> SourceFormView::SelectedInstructions() const {
  std::vector<decompile::InstructionSpan> spans;
  if (lines_ == nullptr) return spans;
  for (const int row : list(kSourceList).GetSelectedRows()) {
    for (const decompile::InstructionSpan& span : lines_->InstructionsOn(static_cast<std::uint32_t>(row) + 1)) {
      spans.push_back(span);
    }
  }
  return spans;
}

std::optional<int> SourceFormView::RowOf(std::uint32_t function, std::uint32_t pc) const {
  if (lines_ == nullptr) return std::nullopt;
  const auto line = lines_->LineOf(function, pc);
  if (!line || *line == 0) return std::nullopt;
  return static_cast<int>(*line - 1);
}

void SourceFormView::ShowRow(int row) {
  if (row < 0) return;
  ui::ListControl& rows = list(kSourceList);
  if (row >= shownRows_) {
    if (fill_ != nullptr) wantedRow_ = row;
    return;
  }
  rows.SelectRow(row);
  rows.ScrollToRow(row);
}

void SourceFormView::ShowInstruction(std::uint32_t function, std::uint32_t pc) {
  // A fill's marks so far may end before the instruction's own: its line is known at the end.
  if (fill_ != nullptr) {
    wantedInstruction_ = {function, pc};
    return;
  }
  if (const auto row = RowOf(function, pc)) ShowRow(*row);
}

int SourceFormView::GetSelectedRow() const { return list(kSourceList).GetSelectedRow(); }

}  // namespace veskor::views
