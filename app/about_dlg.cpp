/*
 * Builds the About box entirely from its dialog resource, with no handlers of its own.
 */
#include "app/about_dlg.h"

#include "res/resources.h"

namespace veskor::app {

CAboutDlg::CAboutDlg() : ui::Dialog(res::DialogResource(res::IDD_ABOUTBOX)) {}

}  // namespace veskor::app
