// Filling the function head page and switching its number form.
#include "views/funhead_form_view.h"

#include "res/resources.h"
#include "views/page_texts.h"

namespace veskor::views {
namespace {

constexpr int kSourceName = 1004;  // then 1005-1016, the numbers
constexpr int kHexCheck = 1017;

}  // namespace

FunheadFormView::FunheadFormView() : FunctionPage(res::DialogResource(res::IDD_FUNHEAD)) {}

void FunheadFormView::OnInitDialog() {
  On(kHexCheck, ui::BN_CLICKED, [this] { OnHexCheckClicked(); });
}

void FunheadFormView::FillFunctionHeadPage() {
  if (itemList == nullptr) return;
  const chunk::FunctionProto* proto = CurrentProto();
  if (proto == nullptr) return;
  const auto texts = FunctionHeadTexts(*proto, hexMode);
  for (int k = 0; k < 13; ++k) edit(kSourceName + k).SetText(texts[static_cast<std::size_t>(k)]);
}

void FunheadFormView::ClearFunctionHeadPage() {
  for (int k = 0; k < 13; ++k) edit(kSourceName + k).SetText({});
  itemList = nullptr;
  currentIndex = 0;
  pendingEdits = false;
}

void FunheadFormView::OnHexCheckClicked() {
  hexMode = !hexMode;
  button(kHexCheck).SetCheck(hexMode ? ui::BST_CHECKED : ui::BST_UNCHECKED);
  FillFunctionHeadPage();
}

}  // namespace veskor::views
