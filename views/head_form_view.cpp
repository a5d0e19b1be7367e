// Filling and clearing the header page.
#include "views/head_form_view.h"

#include "res/resources.h"
#include "views/page_texts.h"

namespace veskor::views {
namespace {

constexpr int kSignatureField = 1018;
constexpr int kFirstField = 1005;  // version; integral is 1012
constexpr int kWrappingField = 1013;

}  // namespace

HeadFormView::HeadFormView() : FormPage(res::DialogResource(res::IDD_HEAD)) {}

void HeadFormView::FillHeaderPage() {
  if (header == nullptr) return;
  // The signature field shows the fixed text, not the file's bytes.
  edit(kSignatureField).SetText("\x1B" "Lua");
  const auto texts = HeaderFieldTexts(*header);
  for (int k = 0; k < 8; ++k) edit(kFirstField + k).SetText(texts[static_cast<std::size_t>(k)]);
  edit(kWrappingField).SetText(wrapping);
}

void HeadFormView::ClearHeaderPage() {
  edit(kSignatureField).SetText({});
  for (int k = 0; k < 8; ++k) edit(kFirstField + k).SetText({});
  edit(kWrappingField).SetText({});
  wrapping.clear();
  header = nullptr;
  pendingEdits = false;
}

}  // namespace veskor::views
