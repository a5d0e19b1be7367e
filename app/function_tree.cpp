// The function tree: one node per prototype labelled by how its parent stores the closure, and
// what selecting a node does to the pages and the title.
#include "analysis/function_names.h"
#include "views/paths.h"
#include "app/settings.h"
#include "app/veskor_dlg.h"
#include "encoding/code_page_table.h"
#include "encoding/detect.h"
#include "platform/codepage/codepage.h"
#include "platform/ui/seam/dialog_service.h"
#include "res/resources.h"

namespace veskor::app {
namespace {

std::string LabelText(const chunk::ByteString& label) {
  std::string text;
  if (!platform::AppendBytesAsUtf8(text, label, platform::CP_THREAD_ACP)) text.clear();  // none when it does not convert
  return text;
}

}  // namespace

std::vector<chunk::ByteString> CVeskorDlg::FunctionLabels() const {
  const auto naming = IsMenuItemChecked(res::ID_VIEW_LINE_HEURISTIC) ? analysis::Naming::LineHeuristic
                                                                      : analysis::Naming::DataFlow;
  std::vector<chunk::ByteString> labels;
  for (auto& entry : analysis::ListFunctions(*rootProto, platform::GetThreadAnsiCodePage(), naming, opcodeMap)) {
    labels.push_back(std::move(entry.label));
  }
  return labels;
}

void CVeskorDlg::BuildFunctionTree() {
  const ui::TreeControl::Item root = functionTree->InsertItem(res::StringResource(res::IDS_ROOT_LABEL), nullptr);
  treeItems.push_back({root, rootProto});
  // The labels come in pre-order, the order in which the nodes are made.
  const std::vector<chunk::ByteString> labels = FunctionLabels();
  std::size_t next = 1;
  for (std::uint32_t i = 0; i < rootProto->childCount; ++i) {
    AddFunctionNode(labels, next, &rootProto->children[i], root);
  }
  headView.header = currentHeader;
  funheadView.itemList = &treeItems;
  dataView.itemList = &treeItems;
  codeView.itemList = &treeItems;
  codeView.opcodeMap = &opcodeMap;
  sourceView.itemList = &treeItems;
  sourceView.opcodeMap = &opcodeMap;
  sourceView.chunk = chunk_.get();
  headView.FillHeaderPage();
  functionTree->SelectItem(root);
  functionTree->Expand(root, true);  // the main function's children are where a user starts
}

void CVeskorDlg::AddFunctionNode(const std::vector<chunk::ByteString>& labels, std::size_t& next,
                                 chunk::FunctionProto* proto, ui::TreeControl::Item parent) {
  const ui::TreeControl::Item node = functionTree->InsertItem(LabelText(labels[next++]), parent);
  treeItems.push_back({node, proto});
  for (std::uint32_t i = 0; i < proto->childCount; ++i) {
    AddFunctionNode(labels, next, &proto->children[i], node);
  }
}

void CVeskorDlg::RelabelFunctionTree() {
  if (rootProto == nullptr) return;
  const std::vector<chunk::ByteString> labels = FunctionLabels();
  for (std::size_t i = 1; i < treeItems.size() && i < labels.size(); ++i) {
    functionTree->SetItemText(treeItems[i].treeItem, LabelText(labels[i]));
  }
  UpdateTitle();
}

void CVeskorDlg::UpdateTitle() {
  const ui::TreeControl::Item selected = rootProto != nullptr ? functionTree->GetSelectedItem() : nullptr;
  std::string title = res::StringResource(res::IDS_WINDOW_TITLE);
  if (selected != nullptr) {
    const std::string name = views::FileNameOf(filePath);
    title += res::StringResource(res::IDS_TITLE_SEPARATOR) + functionTree->GetItemText(selected) +
             res::StringResource(res::IDS_TITLE_FILE_SEPARATOR) + name;
    if (HasUnsavedChanges()) title += res::StringResource(res::IDS_TITLE_UNSAVED);
  }
  SetWindowText(title);
}

std::uint32_t CVeskorDlg::DisplayCodePage() const {
  for (std::size_t i = 0; i < encoding::kCodePageTable.size(); ++i) {
    if (IsMenuItemChecked(res::ID_VIEW_CODEPAGE_FIRST + static_cast<int>(i))) return encoding::kCodePageTable[i].codePage;
  }
  if (convertedCodePage_) return *convertedCodePage_;
  if (const auto set = platform::AnsiCodePageFromEnvironment()) return *set;
  return rootProto != nullptr ? encoding::DetectCodePage(*rootProto) : platform::CP_UTF8;
}

void CVeskorDlg::OnViewCodePage(int position) {
  CheckMenuRadioItem(res::ID_VIEW_CODEPAGE_AUTO, res::ID_VIEW_CODEPAGE_LAST, res::ID_VIEW_CODEPAGE_AUTO + position);
  Settings().SetCodePage(position == 0 ? 0 : encoding::kCodePageTable[static_cast<std::size_t>(position - 1)].codePage);
  convertedCodePage_.reset();  // the user's choice goes before what a conversion left
  if (rootProto == nullptr) return;
  // Texts typed in the old code page go in (or are dropped) before the pages read the new one.
  SettlePendingDataEdits();
  ShowInDisplayCodePage();
}

void CVeskorDlg::SettlePendingDataEdits() {
  if (!dataView.pendingEdits) return;
  const int answer = ui::MessageBox(this, res::StringResource(res::IDS_UPDATE_PROMPT),
                                    res::StringResource(res::IDS_UPDATE_PROMPT_CAPTION), ui::MB_YESNO);
  if (answer == ui::IDYES) {
    modified = 1;
    dataView.ApplyDataEdits();
  }
  dataView.pendingEdits = false;
}

void CVeskorDlg::OnStringsConverted(std::uint32_t targetCodePage) {
  const bool chosen = !IsMenuItemChecked(res::ID_VIEW_CODEPAGE_AUTO);
  for (std::size_t i = 0; chosen && i < encoding::kCodePageTable.size(); ++i) {
    if (encoding::kCodePageTable[i].codePage != targetCodePage) continue;
    CheckMenuRadioItem(res::ID_VIEW_CODEPAGE_AUTO, res::ID_VIEW_CODEPAGE_LAST, res::ID_VIEW_CODEPAGE_FIRST + static_cast<int>(i));
    Settings().SetCodePage(targetCodePage);
  }
  if (!chosen) convertedCodePage_ = targetCodePage;
  // The conversion dropped the data page's pending edits; nothing is left to offer.
  dataView.pendingEdits = false;
  ShowInDisplayCodePage();
}

void CVeskorDlg::ShowInDisplayCodePage() {
  platform::SetThreadAnsiCodePage(DisplayCodePage());
  RelabelFunctionTree();
  funheadView.FillFunctionHeadPage();
  dataView.FillDataList();
  codeView.FillCodePage();
  SourceChanged();
}

void CVeskorDlg::OnViewLineHeuristic() {
  Settings().SetLineHeuristic(IsMenuItemChecked(res::ID_VIEW_LINE_HEURISTIC));
  RelabelFunctionTree();
}

void CVeskorDlg::ReleaseChunk() {
  // Unbind first: deleting the nodes reports a selection change, which must find nothing to
  // apply and nothing to fill.
  headView.pendingEdits = funheadView.pendingEdits = codeView.pendingEdits = dataView.pendingEdits = false;
  headView.header = nullptr;
  funheadView.itemList = nullptr;
  dataView.itemList = nullptr;
  codeView.itemList = nullptr;
  sourceView.itemList = nullptr;
  sourceView.chunk = nullptr;
  sourceView.ClearSourcePage();
  sourceStale_ = true;
  functionTree->DeleteAllItems();
  treeItems.clear();
  currentHeader = nullptr;
  rootProto = nullptr;
  chunk_.reset();
  wrapping_ = {};
  filePath.clear();
  modified = 0;
  convertedCodePage_.reset();
  history.clear();
  if (find_) find_->Clear();
}

void CVeskorDlg::OnFunctionSelected(const ui::Notification& notification) {
  if (headView.pendingEdits || funheadView.pendingEdits || codeView.pendingEdits || dataView.pendingEdits) {
    const int answer = ui::MessageBox(this, res::StringResource(res::IDS_UPDATE_PROMPT),
                                      res::StringResource(res::IDS_UPDATE_PROMPT_CAPTION), ui::MB_YESNO);
    if (answer == ui::IDYES) {
      modified = 1;
      if (dataView.pendingEdits) dataView.ApplyDataEdits();  // into the function shown until now
    }
    headView.pendingEdits = funheadView.pendingEdits = codeView.pendingEdits = dataView.pendingEdits = false;
  }
  for (std::size_t i = 0; i < treeItems.size(); ++i) {
    if (treeItems[i].treeItem == notification.item) {
      funheadView.currentIndex = dataView.currentIndex = codeView.currentIndex = sourceView.currentIndex =
          static_cast<std::uint32_t>(i);
      break;
    }
  }
  funheadView.FillFunctionHeadPage();
  dataView.FillDataList();
  codeView.FillCodePage();
  SourceChanged();
  // While the nodes are being deleted no node is selected; the title stays as it was.
  if (functionTree->GetSelectedItem() != nullptr) UpdateTitle();
}

}  // namespace veskor::app
