// The main window: the one loaded chunk, the function tree, the five pages and the file
// commands that move the window between its two states, No file and File loaded.
#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "analysis/search.h"

#include "chunk/model.h"
#include "container/open.h"
#include "platform/ui/dialog.h"
#include "platform/ui/dialog_service.h"
#include "views/codeedit_formview.h"
#include "views/constant_form_view.h"
#include "views/find_dlg.h"
#include "views/funhead_form_view.h"
#include "views/head_form_view.h"
#include "views/opcode_map_dlg.h"
#include "views/source_form_view.h"

namespace veskor::app {

class CVeskorDlg final : public ui::Dialog {
 public:
  explicit CVeskorDlg(QStringList commandLine = {});
  ~CVeskorDlg() override;

  // File commands.
  bool OpenChunkFile(const QString& path);
  void OnFileOpen();
  bool OnFileSave();
  void OnFileSaveAs();
  void OnFileClose();
  // 导出翻译: the texts of the open chunk as a PO file. 导入翻译: a PO file's translations into the
  // open chunk, which is then modified; the counts (or the problems) are told in a message box.
  void OnFileExportTranslations();
  void OnFileImportTranslations();
  void OnCancel() override;
  void OnOK() override {}  // Enter never closes the main window

  // Function tree and navigation.
  void BuildFunctionTree();
  // Gives every node the label of the naming in use, keeping the selection.
  void RelabelFunctionTree();
  void OnViewLineHeuristic();
  // 查看 > 操作码映射...: the opcode-map dialog, whose map the window shows at once and keeps on
  // 确定 (remembered for the chunk's folder); 查看 > 推测操作码映射 opens it inferring.
  void OnViewOpcodeMap();
  void OnViewInferOpcodeMap();
  void RunOpcodeMapDialog(bool inferAtOnce);
  // On opening: the map remembered for the chunk's folder, when the chunk fits it.
  void UseRememberedOpcodeMap();
  void RememberOpcodeMap() const;
  // Reads the rows and labels again under `map`.
  void ShowUnderOpcodeMap(const instructions::OpcodeMap& map);
  // Before the pages are filled again: asks whether texts typed on the data page go in.
  void SettlePendingDataEdits();
  // 查看 > 显示编码: `position` 0 for 自动检测, else 1 + the row of the code-page table.
  void OnViewCodePage(int position);
  // The code page the chunk's strings are shown in: the one chosen, else the one its strings
  // were converted to, else VESKOR_ANSI_CODEPAGE's, else the one found from its own strings.
  std::uint32_t DisplayCodePage() const;
  // After the encoding dialog converted strings: the display code page follows the target (the
  // choice in 查看 moves with it; without one, the chunk is shown in the target until it is
  // closed), and every text made from the chunk's bytes is made again.
  void OnStringsConverted(std::uint32_t targetCodePage);
  // Adds proto's node with labels[next] under `parent`, then its children's, moving `next` on.
  void AddFunctionNode(const std::vector<chunk::ByteString>& labels, std::size_t& next,
                       chunk::FunctionProto* proto, ui::TreeControl::Item parent);
  void ReleaseChunk();
  void OnFunctionSelected(const ui::Notification& notification);

  void OnTabSelected();
  void ShowAboutBox();
  // "Veskor for 5.1 : LABEL — FILE NAME", with a '*' while there are unsaved changes; just
  // "Veskor for 5.1" while no function is selected.
  void UpdateTitle();

  // Opening by other ways than the dialog: a remembered file, a file dropped on the window.
  void OpenOtherFile(const QString& path);
  void OnDropFiles(const QStringList& paths) override;
  void OnRecentFile(int position);
  // Shows the remembered files under 文件 > 最近打开的文件.
  void FillRecentFiles();
  static constexpr int kMaxRecentFiles = 8;

  // Find, go to and back.
  void OnEditFind();
  void OnEditFindNext();
  views::CFindDlg* findDialog() const { return find_.get(); }
  void GoToHit(const analysis::SearchHit& hit);
  // The source page's lines that hold the query's text.
  std::vector<analysis::SearchHit> FindInSource(const analysis::SearchQuery& query) const;
  void OnGoTo();
  void OnBack();
  // The source page's selected lines as the code page's rows of their instructions (in the
  // function they belong to).
  void SelectCodeOfSourceRows();

  // A place the window can return to: a function, a page and a row on it.
  struct Place {
    std::uint32_t function = 0;
    int tab = 0;
    int row = -1;
  };
  Place CurrentPlace() const;
  void ShowPlace(const Place& place);
  std::vector<Place> history;

  bool HasUnsavedChanges() const;

  QIcon windowIcon;
  ui::TreeControl* functionTree = nullptr;
  QString filePath;  // empty while no file is open
  chunk::FunctionProto* rootProto = nullptr;
  // The numbering the chunk's opcodes are in: Lua's own unless a map was chosen.
  instructions::OpcodeMap opcodeMap;
  // That map with how sure it is of each entry and where it came from.
  views::OpcodeMapInForce opcodeMapInForce;
  views::FunctionTreeItems treeItems;
  int modified = 0;
  ui::TabControl* pageTabs = nullptr;
  views::FunheadFormView funheadView;
  views::HeadFormView headView;
  views::CodeeditFormview codeView;
  views::ConstantFormView dataView;
  views::SourceFormView sourceView;
  ui::ButtonControl* saveButton = nullptr;
  ui::SplitterControl* treeSplitter = nullptr;  // between the tree and the pages

 protected:
  void OnInitDialog() override;
  void OnSize(QSize client) override;

 private:
  // The save-changes prompt; false when the command must stop (Cancel, or a save that failed).
  bool ConfirmDiscardChanges();
  void EnterNoFileState();
  // The pages fill the tab control's client, less the strip and the margins.
  void PlacePages();
  // The labels of treeItems' functions, in its order (the root's left empty).
  std::vector<chunk::ByteString> FunctionLabels() const;
  void SetFileCommandsEnabled(bool enabled);
  void ClearDataChangedFlags();
  // Makes every text of the pages and the tree again in the display code page in force.
  void ShowInDisplayCodePage();
  // Open and Save As start in the open chunk's folder with its name, else in the last folder.
  ui::FileDialogRequest FileDialogFor(bool save) const;
  void RememberFolderOf(const QString& path);
  std::array<views::FormPage*, 5> Pages();
  // The source page is written when it is shown: what it shows has changed (another function,
  // an edit, another code page or opcode map). Shown, it is written again at once; hidden, it is
  // emptied (a fill stops) until it is shown.
  void SourceChanged();
  void FillSourceIfStale();
  bool sourceStale_ = true;
  int shownTab_ = 0;
  // While going to a place, the code page shows the place's row, not the source page's lines.
  bool showingPlace_ = false;

  QStringList commandLine_;
  // Saves the chunk to `path`, wrapped again as it was opened; `alone` leaves a chunk at an
  // offset out of the file around it. A refusal or failure is shown; false then.
  bool SaveChunkAs(const QString& path, bool alone);

  std::unique_ptr<chunk::Chunk> chunk_;  // what currentHeader and rootProto point into
  std::optional<std::uint32_t> convertedCodePage_;  // the open chunk's strings were converted to it
  // What the chunk was unwrapped from, an XXTEA key among it: for this file only, never stored.
  container::Wrapping wrapping_;
  std::unique_ptr<views::CFindDlg> find_;
};

}  // namespace veskor::app
