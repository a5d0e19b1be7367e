// The program's resources: dialog templates, the menu, the string table and the icon.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/ui/dialog_template.h"

namespace veskor::res {

enum DialogId {
  IDD_ABOUTBOX = 100,
  IDD_FUNHEAD = 101,
  IDD_MAIN = 102,
  IDD_HEAD = 103,
  IDD_DATA = 105,
  IDD_CODE = 107,
  IDD_CODE_TRANSFORMER = 108,
  IDD_SOURCE = 109,
  IDD_CODE_EDIT = 138,
  IDD_FIND = 140,
  IDD_XXTEA_KEY = 141,
  IDD_OPCODE_MAP = 142,
};

inline constexpr int IDR_MAIN_MENU = 129;
inline constexpr int IDI_MAIN_ICON = 136;

enum Command {
  ID_FILE_OPEN = 32771,
  ID_FILE_SAVE = 32772,
  ID_FILE_SAVE_AS = 32773,
  ID_FILE_EXIT = 32774,
  ID_FILE_CLOSE = 32775,
  ID_APP_ABOUT = 32776,
  ID_VIEW_LINE_HEURISTIC = 32800,
  ID_VIEW_OPCODE_MAP = 32801,
  ID_VIEW_INFER_OPCODE_MAP = 32802,
  // 最近打开的文件: one item per remembered file, and the one shown while there are none.
  ID_FILE_RECENT_FIRST = 32830,
  ID_FILE_RECENT_LAST = ID_FILE_RECENT_FIRST + 7,
  ID_FILE_RECENT_NONE = ID_FILE_RECENT_LAST + 1,
  ID_EDIT_FIND = 32850,
  ID_EDIT_FIND_NEXT = 32851,
  ID_EDIT_GOTO = 32852,
  ID_EDIT_BACK = 32853,
  ID_EDIT_COPY = 32854,  // the code list's context menu: the selected rows
  // 导出翻译 and 导入翻译: the open chunk's texts to a PO file, and a PO file's translations into it.
  ID_FILE_EXPORT_TRANSLATIONS = 32860,
  ID_FILE_IMPORT_TRANSLATIONS = 32861,
  // 显示编码: 自动检测, then one per row of the code-page table in its order.
  ID_VIEW_CODEPAGE_AUTO = 32810,
  ID_VIEW_CODEPAGE_FIRST = 32811,
  ID_VIEW_CODEPAGE_LAST = ID_VIEW_CODEPAGE_FIRST + 11,
};

// The string table.
enum StringId {
  IDS_ABOUTBOX = 101,
  IDS_WINDOW_TITLE = 1000,
  IDS_SAVE_PROMPT,
  IDS_SAVE_PROMPT_CAPTION,
  IDS_NOT_A_CHUNK,      // %s: the path
  IDS_CANNOT_OPEN,      // %s: the path
  IDS_CANNOT_SAVE,      // %s: the path
  IDS_ERROR_CAPTION,
  IDS_UPDATE_PROMPT,
  IDS_UPDATE_PROMPT_CAPTION,
  IDS_UNKNOWN_TAG,      // %d: the tag
  IDS_UNKNOWN_TAG_CAPTION,
  IDS_FILE_FILTER,
  IDS_ROOT_LABEL,
  IDS_TITLE_SEPARATOR,
  IDS_TAB_HEADER,
  IDS_TAB_FUNCTION_HEAD,
  IDS_TAB_CODE,
  IDS_TAB_DATA,
  IDS_UNCONVERTED,      // %d: the number of characters
  IDS_WARNING_CAPTION,
  IDS_FIND_COUNT,       // %d: the number of results
  IDS_FIND_TRUNCATED,   // %d: the number of results shown
  IDS_PAGE_LABEL,
  IDS_CUT_SHORT,        // %s: the path
  IDS_DAMAGED,          // %s: the path
  IDS_REASON_SEPARATOR, // between a message and the reason after it
  IDS_TITLE_FILE_SEPARATOR,
  IDS_TITLE_UNSAVED,
  IDS_CONTEXT_GO_TO,
  IDS_CONTEXT_COPY,
  IDS_CONTEXT_FIND,
  IDS_PO_FILTER,
  IDS_TRANSLATION_CAPTION,
  IDS_IMPORT_RESULT,    // %1 places changed, %2 texts without translation, %3 entries matched nothing
  IDS_IMPORT_REFUSED,   // %s: the translations' path; the problems follow
  // The instruction editor's refusals: %1 the operand's field, %2 its value, %3 the limit.
  IDS_CODE_EDIT_CAPTION,
  IDS_OPERAND_OPCODE,     // %1: the opcode number
  IDS_OPERAND_REGISTER,
  IDS_OPERAND_CONSTANT,
  IDS_OPERAND_UPVALUE,
  IDS_OPERAND_CHILD,
  IDS_OPERAND_JUMP,       // %2: the row the jump lands on, %3: the number of rows
  IDS_RENUMBERED,
  IDS_OPCODE_MAP_FILTER,
  IDS_OPCODE_MAP_REFUSED,
  IDS_OPCODE_MAP_MISFIT,
  IDS_OPCODE_MAP_INFERRED,
  IDS_NUMBER_REFUSED,   // %s: which value does not fit, and why
  IDS_LOAD_NOTICE,      // %s: what the file has that Lua 5.1's loader would refuse
  IDS_NOTICE_CAPTION,
  IDS_SAVE_ALONE,       // after the reason a chunk at an offset cannot be saved in its place
  // The opcode-map dialog: how sure the map is of an entry, a number without an opcode, and
  // where the map in force came from.
  IDS_CERTAINTY_STOCK,
  IDS_CERTAINTY_STATED,
  IDS_CERTAINTY_CERTAIN,
  IDS_CERTAINTY_LIKELY,
  IDS_CERTAINTY_UNUSED,
  IDS_OPCODE_UNKNOWN,
  IDS_OPCODE_MAP_STOCK,
  IDS_OPCODE_MAP_STOCK_MISFIT,   // Lua's own numbering, under which the code does not fit
  IDS_OPCODE_MAP_FROM_FILE,      // %1: the map file's name
  IDS_OPCODE_MAP_REMEMBERED,
  IDS_OPCODE_MAP_INFERRED_FROM,  // %1 certain, %2 likely, %3 unused, %4 the number of chunks
  IDS_OPCODE_MAP_SWAPPED,
  IDS_OPCODE_MAP_INFERRING,
  IDS_OPCODE_MAP_INFERENCE_STOPPED,
  IDS_OPCODE_MAP_SELECT_TWO,
  IDS_OPCODE_MAP_NUMBER_COLUMN,
  IDS_OPCODE_MAP_NAME_COLUMN,
  IDS_OPCODE_MAP_CERTAINTY_COLUMN,
  IDS_OPCODE_MAP_USES_COLUMN,  // how many of the open chunk's instructions carry the number
  IDS_TAB_SOURCE,
};

const ui::DialogTemplate& DialogResource(int id);
QString StringResource(int id);

// How the window names a code page of the table: its number and, in Chinese, the language and
// the encoding ("936 简体中文 (GBK)"); empty for a code page outside the table.
QString CodePageName(std::uint32_t codePage);
// The rows of the code-page table in the order the lists and menus show them: by number.
const std::vector<std::size_t>& CodePageRowsByNumber();

// Registers the menus and icons with the dialog model; once, before the first dialog.
void RegisterResources();

}  // namespace veskor::res
