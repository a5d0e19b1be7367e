// The main window's start-up, pages and tabs.
#include "app/veskor_dlg.h"

#include "app/about_dlg.h"
#include "app/settings.h"
#include "encoding/code_page_table.h"
#include "platform/ui/ui_setup.h"
#include "res/resources.h"

namespace veskor::app {
namespace {

constexpr int kFunctionTree = 1000;
constexpr int kPageTabs = 1001;
constexpr int kTreeSplitter = 1002;
constexpr int kSaveButton = 1003;
// Positions in Pages(), and so also of the tabs; a page added or moved there changes these too.
constexpr int kTabCode = 2;
constexpr int kTabSource = 4;

}  // namespace

CVeskorDlg::CVeskorDlg(QStringList commandLine)
    : ui::Dialog(res::DialogResource(res::IDD_MAIN)),
      windowIcon(ui::IconResource(res::IDI_MAIN_ICON)),
      commandLine_(std::move(commandLine)) {
  currentHeader = nullptr;
}

CVeskorDlg::~CVeskorDlg() {
  // The pages go before the window; nothing they or the tree report may reach a released chunk.
  for (views::FormPage* page : Pages()) {
    // The callbacks set in OnInitDialog capture this window. Cleared here, they cannot call
    // UpdateTitle or SourceChanged while the members are being destroyed.
    page->pendingEdits = false;
    page->dataChanged.onChange = nullptr;
    page->dataChanged.onSet = nullptr;
  }
  currentHeader = nullptr;
}

// The order is that of the tabs, not of the member declarations: OnTabSelected uses a tab's index
// directly as an index into this array.
std::array<views::FormPage*, 5> CVeskorDlg::Pages() {
  return {&headView, &funheadView, &codeView, &dataView, &sourceView};
}

// The control pointers are fetched first because the steps below use them: SetFileCommandsEnabled
// needs saveButton, PlacePages needs pageTabs. Opening the file comes last, when pages, handlers
// and the menu's choices are in place.
void CVeskorDlg::OnInitDialog() {
  functionTree = &tree(kFunctionTree);
  pageTabs = &tabs(kPageTabs);
  saveButton = &button(kSaveButton);
  treeSplitter = &splitter(kTreeSplitter);

  SetWindowText(res::StringResource(res::IDS_WINDOW_TITLE));
  window()->setWindowIcon(windowIcon);
  SetFileCommandsEnabled(false);

  const int tabTexts[] = {res::IDS_TAB_HEADER, res::IDS_TAB_FUNCTION_HEAD, res::IDS_TAB_CODE,
                          res::IDS_TAB_DATA, res::IDS_TAB_SOURCE};
  for (int i = 0; i < 5; ++i) pageTabs->InsertItem(i, res::StringResource(tabTexts[i]));

  // The pages are children of the tab control, inside its client area less the tab strip.
  for (views::FormPage* page : Pages()) page->Create(pageTabs->widget());
  // Tab goes from the tab strip into the pages and on to the button, in the pages' order.
  const auto pages = Pages();
  // Each page is put right behind the tab strip, so going from last to first leaves the header
  // page nearest to it.
  for (auto page = pages.rbegin(); page != pages.rend(); ++page) (*page)->FollowInTabOrder(*pageTabs);
  PlacePages();
  headView.ShowWindow(true);
  funheadView.ShowWindow(false);
  codeView.ShowWindow(false);
  dataView.ShowWindow(false);
  sourceView.ShowWindow(false);

  On(res::ID_FILE_OPEN, ui::BN_CLICKED, [this] { OnFileOpen(); });
  On(res::ID_FILE_SAVE, ui::BN_CLICKED, [this] { OnFileSave(); });
  On(res::ID_FILE_SAVE_AS, ui::BN_CLICKED, [this] { OnFileSaveAs(); });
  On(res::ID_FILE_CLOSE, ui::BN_CLICKED, [this] { OnFileClose(); });
  On(res::ID_FILE_EXPORT_TRANSLATIONS, ui::BN_CLICKED, [this] { OnFileExportTranslations(); });
  On(res::ID_FILE_IMPORT_TRANSLATIONS, ui::BN_CLICKED, [this] { OnFileImportTranslations(); });
  On(res::ID_FILE_EXIT, ui::BN_CLICKED, [this] { OnCancel(); });
  On(res::ID_APP_ABOUT, ui::BN_CLICKED, [this] { ShowAboutBox(); });
  On(res::ID_VIEW_LINE_HEURISTIC, ui::BN_CLICKED, [this] { OnViewLineHeuristic(); });
  On(res::ID_VIEW_OPCODE_MAP, ui::BN_CLICKED, [this] { OnViewOpcodeMap(); });
  On(res::ID_VIEW_INFER_OPCODE_MAP, ui::BN_CLICKED, [this] { OnViewInferOpcodeMap(); });
  On(res::ID_EDIT_FIND, ui::BN_CLICKED, [this] { OnEditFind(); });
  On(res::ID_EDIT_FIND_NEXT, ui::BN_CLICKED, [this] { OnEditFindNext(); });
  On(res::ID_EDIT_GOTO, ui::BN_CLICKED, [this] { OnGoTo(); });
  On(res::ID_EDIT_BACK, ui::BN_CLICKED, [this] { OnBack(); });
  // The recent-file commands have consecutive ids, and each handler keeps its own copy of its
  // position.
  for (int position = 0; position < kMaxRecentFiles; ++position) {
    On(res::ID_FILE_RECENT_FIRST + position, ui::BN_CLICKED, [this, position] { OnRecentFile(position); });
  }
  // The code list's context menu chooses the window's own commands (转到, 查找).
  codeView.onCommand = [this](int command) { ChooseMenuItem(command); };
  sourceView.onCommand = [this](int command) { ChooseMenuItem(command); };
  dataView.onStringsConverted = [this](std::uint32_t codePage) { OnStringsConverted(codePage); };
  for (views::FormPage* page : Pages()) {
    page->dataChanged.onChange = [this] { UpdateTitle(); };
    page->dataChanged.onSet = [this] { SourceChanged(); };
  }
  FillRecentFiles();
  DragAcceptFiles(true);
  const Settings settings;
  CheckMenuItem(res::ID_VIEW_LINE_HEURISTIC, settings.LineHeuristic());
  // Position 0 is automatic detection; 1 to 12 are the rows of the code-page table.
  for (int position = 0; position <= 12; ++position) {
    On(res::ID_VIEW_CODEPAGE_AUTO + position, ui::BN_CLICKED, [this, position] { OnViewCodePage(position); });
  }
  // Stays 0, automatic detection, when the stored code page is not in the table; a match in row 3
  // gives 4, since the automatic entry comes first.
  int chosen = 0;
  for (std::size_t i = 0; i < encoding::kCodePageTable.size(); ++i) {
    if (encoding::kCodePageTable[i].codePage == settings.CodePage()) chosen = static_cast<int>(i) + 1;
  }
  CheckMenuRadioItem(res::ID_VIEW_CODEPAGE_AUTO, res::ID_VIEW_CODEPAGE_LAST, res::ID_VIEW_CODEPAGE_AUTO + chosen);
  On(kSaveButton, ui::BN_CLICKED, [this] { OnFileSave(); });
  On(kFunctionTree, ui::TVN_SELCHANGED,
     [this](const ui::Notification& notification) { OnFunctionSelected(notification); });
  On(kPageTabs, ui::TCN_SELCHANGE, [this] { OnTabSelected(); });

  // The size, place and state of the last run, and where the tree ended; as designed the first time.
  if (const QByteArray geometry = Settings().WindowGeometry(); !geometry.isEmpty()) window()->restoreGeometry(geometry);
  // Set after the window has its size back, because the window's width limits how far the bar can
  // go.
  treeSplitter->SetOffset(Settings().SplitterOffset());

  // Element 0 is the program's name, so the file is element 1.
  if (commandLine_.size() >= 2 && !commandLine_[1].isEmpty()) OpenChunkFile(commandLine_[1]);
}

void CVeskorDlg::PlacePages() {
  // The 25 pixels at the top leave room for the tab strip: a client of 600 x 400 gives pages of
  // 584 x 367 at (8, 25).
  const QRect client = pageTabs->GetClientRect().adjusted(8, 25, -8, -8);
  for (views::FormPage* page : Pages()) {
    // A resize may arrive when pageTabs is set but the pages are not all created.
    if (page->IsCreated()) page->MoveWindow(client);
  }
}

void CVeskorDlg::OnSize(QSize client) {
  ui::Dialog::OnSize(client);
  // Sizes can be reported before OnInitDialog has fetched the tab control.
  if (pageTabs != nullptr) PlacePages();
}

void CVeskorDlg::OnTabSelected() {
  const int index = pageTabs->GetCurSel();
  const auto pages = Pages();
  if (index < 0 || index >= static_cast<int>(pages.size())) return;
  for (std::size_t i = 0; i < pages.size(); ++i) pages[i]->ShowWindow(static_cast<int>(i) == index);
  // The tab being left is kept before shownTab_ is overwritten: only a move from source to code
  // carries the selected lines over, and not while ShowPlace is choosing the row itself.
  const int left = shownTab_;
  shownTab_ = index;
  if (index == kTabSource) FillSourceIfStale();
  if (index == kTabCode && left == kTabSource && !showingPlace_) SelectCodeOfSourceRows();
}

// The flag is set first, as FillSourceIfStale does nothing without it. Several changes while the
// page is hidden cost one fill, when its tab is next chosen.
void CVeskorDlg::SourceChanged() {
  sourceStale_ = true;
  if (pageTabs != nullptr && pageTabs->GetCurSel() == kTabSource) {
    FillSourceIfStale();
  } else {
    sourceView.ClearSourcePage();
  }
}

void CVeskorDlg::FillSourceIfStale() {
  if (!sourceStale_) return;
  // Cleared before filling, so that a change reported during the fill marks the page stale again
  // instead of being lost.
  sourceStale_ = false;
  sourceView.FillSourcePage();
}

void CVeskorDlg::ShowAboutBox() {
  CAboutDlg about;
  about.DoModal();
}

void CVeskorDlg::SetFileCommandsEnabled(bool enabled) {
  for (int command : {res::ID_FILE_SAVE, res::ID_FILE_SAVE_AS, res::ID_FILE_CLOSE, res::ID_FILE_EXPORT_TRANSLATIONS,
                      res::ID_FILE_IMPORT_TRANSLATIONS}) {
    EnableMenuItem(command, enabled);
  }
  saveButton->Enable(enabled);
}

// `modified` covers changes already made in the chunk, such as an import's; the flags cover the
// four pages asked here. The source page is not asked.
bool CVeskorDlg::HasUnsavedChanges() const {
  return modified != 0 || headView.dataChanged || funheadView.dataChanged ||
         codeView.dataChanged || dataView.dataChanged;
}

// Leaves `modified` alone, so HasUnsavedChanges can still be true afterwards.
void CVeskorDlg::ClearDataChangedFlags() {
  for (views::FormPage* page : Pages()) page->dataChanged = false;
}

}  // namespace veskor::app
