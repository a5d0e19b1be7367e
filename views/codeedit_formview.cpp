// The code page's template; its rows come with the instruction list.
#include "views/codeedit_formview.h"

#include "res/resources.h"

namespace veskor::views {

CodeeditFormview::CodeeditFormview() : FunctionPage(res::DialogResource(res::IDD_CODE)) {}

void CodeeditFormview::FillCodePage() {}

}  // namespace veskor::views
