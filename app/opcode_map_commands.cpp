// 查看 > 操作码映射... and 推测操作码映射: reading a chunk whose opcodes are renumbered under a map
// file (remembered for the chunk's folder) or under the map inferred from it.
#include <QFile>
#include <QFileInfo>

#include "analysis/opmap_infer.h"
#include "app/settings.h"
#include "app/veskor_dlg.h"
#include "instructions/opcode_map.h"
#include "platform/ui/dialog_service.h"
#include "res/resources.h"
#include "textform/code_check.h"

namespace veskor::app {
namespace {

// The errors a refused map shows, by line.
constexpr std::size_t kErrorsShown = 5;

}  // namespace

bool CVeskorDlg::UseOpcodeMapFile(const QString& mapFile, bool quiet) {
  if (rootProto == nullptr) return false;
  const auto refuse = [&](const QString& text) {
    if (!quiet) ui::MessageBox(window(), text, res::StringResource(res::IDS_ERROR_CAPTION), ui::MB_OK | ui::MB_ICONERROR);
    return false;
  };
  QFile file(mapFile);
  if (!file.open(QIODevice::ReadOnly)) {
    return refuse(res::StringResource(res::IDS_OPCODE_MAP_REFUSED).arg(QFileInfo(mapFile).fileName(), file.errorString()));
  }
  const QByteArray bytes = file.read(1 << 22);
  const instructions::OpcodeMapReading reading = instructions::ReadOpcodeMap(std::string_view(bytes.constData(), bytes.size()));
  if (!reading.ok()) {
    QStringList lines;
    for (std::size_t i = 0; i < reading.errors.size() && i < kErrorsShown; ++i) {
      lines << QString::number(reading.errors[i].line) + QStringLiteral(": ") + QString::fromStdString(reading.errors[i].message);
    }
    return refuse(res::StringResource(res::IDS_OPCODE_MAP_REFUSED).arg(QFileInfo(mapFile).fileName(), lines.join(u'\n')));
  }
  if (const auto misfit = textform::FindCodeMisfit(*rootProto, reading.noted.map)) {
    return refuse(res::StringResource(res::IDS_OPCODE_MAP_MISFIT)
                      .arg(QFileInfo(mapFile).fileName(), QString::fromStdString(textform::DescribeMisfit(*misfit))));
  }
  opcodeMap = reading.noted.map;
  instructions::RebindClosureNames(*rootProto, opcodeMap);
  return true;
}

void CVeskorDlg::OnViewOpcodeMap() {
  if (rootProto == nullptr) return;
  ui::FileDialogRequest request;
  request.filter = res::StringResource(res::IDS_OPCODE_MAP_FILTER);
  request.fileMustExist = true;
  request.initialFolder = QFileInfo(filePath).absolutePath();
  const auto path = ui::Dialogs().ChooseFile(window(), request);
  if (!path || !UseOpcodeMapFile(*path, false)) return;
  Settings().SetOpcodeMapFor(QFileInfo(filePath).absolutePath(), QFileInfo(*path).absoluteFilePath());
  ShowInDisplayCodePage();
}

void CVeskorDlg::OnViewInferOpcodeMap() {
  if (rootProto == nullptr) return;
  const chunk::Chunk* chunks[] = {chunk_.get()};
  const instructions::NotedOpcodeMap noted = analysis::InferOpcodeMap(chunks);
  if (const auto misfit = textform::FindCodeMisfit(*rootProto, noted.map)) {
    ui::MessageBox(window(),
                   res::StringResource(res::IDS_OPCODE_MAP_MISFIT).arg(QString(), QString::fromStdString(textform::DescribeMisfit(*misfit))),
                   res::StringResource(res::IDS_ERROR_CAPTION), ui::MB_OK | ui::MB_ICONERROR);
    return;
  }
  opcodeMap = noted.map;
  instructions::RebindClosureNames(*rootProto, opcodeMap);
  ShowInDisplayCodePage();
  int counts[4] = {};
  for (std::uint32_t field = 0; field <= instructions::kMaxOp; ++field) {
    if (noted.map.OpcodeOf(field) < instructions::kOpcodeCount) ++counts[static_cast<int>(noted.certainty[field])];
  }
  using instructions::EntryCertainty;
  ui::MessageBox(window(),
                 res::StringResource(res::IDS_OPCODE_MAP_INFERRED)
                     .arg(counts[static_cast<int>(EntryCertainty::Certain)])
                     .arg(counts[static_cast<int>(EntryCertainty::Likely)])
                     .arg(counts[static_cast<int>(EntryCertainty::Unused)]),
                 res::StringResource(res::IDS_UPDATE_PROMPT_CAPTION), ui::MB_OK | ui::MB_ICONINFORMATION);
}

}  // namespace veskor::app
