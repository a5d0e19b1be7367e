// The data page's template; its rows and editors come with the data list.
#include "views/constant_form_view.h"

#include "res/resources.h"

namespace veskor::views {

ConstantFormView::ConstantFormView() : FunctionPage(res::DialogResource(res::IDD_DATA)) {}

void ConstantFormView::FillDataList() {}

void ConstantFormView::ApplyDataEdits() {}

}  // namespace veskor::views
