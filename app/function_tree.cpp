// The function tree: one node per prototype labelled by its parent's closure binding, and what
// selecting a node does to the pages and the title.
#include "app/veskor_dlg.h"
#include "chunk/function_label.h"
#include "platform/codepage/codepage.h"
#include "platform/ui/dialog_service.h"
#include "res/resources.h"

namespace veskor::app {
namespace {

QString LabelText(const chunk::ByteString& label) {
  const auto text = platform::BytesToText(label, platform::CP_THREAD_ACP);
  return text ? QString::fromStdU16String(*text) : QString();  // no text when it does not convert
}

}  // namespace

void CVeskorDlg::BuildFunctionTree() {
  const ui::TreeControl::Item root = functionTree->InsertItem(res::StringResource(res::IDS_ROOT_LABEL), nullptr);
  treeItems.push_back({root, rootProto});
  const std::uint32_t codePage = platform::GetThreadAnsiCodePage();
  for (std::uint32_t i = 0; i < rootProto->childCount; ++i) {
    AddFunctionNode(chunk::ComposeFunctionLabel(*rootProto, i, codePage), &rootProto->children[i], root);
  }
  headView.header = currentHeader;
  funheadView.itemList = &treeItems;
  dataView.itemList = &treeItems;
  codeView.itemList = &treeItems;
  headView.FillHeaderPage();
  functionTree->SelectItem(root);
}

void CVeskorDlg::AddFunctionNode(const chunk::ByteString& label, chunk::FunctionProto* proto,
                                 ui::TreeControl::Item parent) {
  const ui::TreeControl::Item node = functionTree->InsertItem(LabelText(label), parent);
  treeItems.push_back({node, proto});
  const std::uint32_t codePage = platform::GetThreadAnsiCodePage();
  for (std::uint32_t i = 0; i < proto->childCount; ++i) {
    AddFunctionNode(chunk::ComposeFunctionLabel(*proto, i, codePage), &proto->children[i], node);
  }
}

void CVeskorDlg::ReleaseChunk() {
  // Unbind first: deleting the nodes reports a selection change, which must find nothing to
  // apply and nothing to fill.
  headView.pendingEdits = funheadView.pendingEdits = codeView.pendingEdits = dataView.pendingEdits = false;
  headView.header = nullptr;
  funheadView.itemList = nullptr;
  dataView.itemList = nullptr;
  codeView.itemList = nullptr;
  functionTree->DeleteAllItems();
  treeItems.clear();
  currentHeader = nullptr;
  rootProto = nullptr;
  chunk_.reset();
  filePath.clear();
  modified = 0;
}

void CVeskorDlg::OnFunctionSelected(const ui::Notification& notification) {
  if (headView.pendingEdits || funheadView.pendingEdits || codeView.pendingEdits || dataView.pendingEdits) {
    const int answer = ui::MessageBox(window(), res::StringResource(res::IDS_UPDATE_PROMPT),
                                      res::StringResource(res::IDS_UPDATE_PROMPT_CAPTION), ui::MB_YESNO);
    if (answer == ui::IDYES) {
      modified = 1;
      if (dataView.pendingEdits) dataView.ApplyDataEdits();  // into the function shown until now
    }
    headView.pendingEdits = funheadView.pendingEdits = codeView.pendingEdits = dataView.pendingEdits = false;
  }
  for (std::size_t i = 0; i < treeItems.size(); ++i) {
    if (treeItems[i].treeItem == notification.item) {
      funheadView.currentIndex = dataView.currentIndex = codeView.currentIndex = static_cast<std::uint32_t>(i);
      break;
    }
  }
  funheadView.FillFunctionHeadPage();
  dataView.FillDataList();
  codeView.FillCodePage();
  // While the nodes are being deleted no node is selected; the title stays as it was.
  const ui::TreeControl::Item selected = functionTree->GetSelectedItem();
  if (selected == nullptr) return;
  SetWindowText(res::StringResource(res::IDS_WINDOW_TITLE) + res::StringResource(res::IDS_TITLE_SEPARATOR) +
                functionTree->GetItemText(selected));
}

}  // namespace veskor::app
