// Our dialog templates as the dialog manager's own: an in-memory DLGTEMPLATEEX with the same
// numbers, texts, positions and sizes in dialog units, and styles.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/dialog_template.h"

namespace veskor::ui::win32 {

enum class TemplateUse { TopLevel, Page };

// Unnumbered controls that the backend must reach later (an icon) get numbers from here on.
inline constexpr int kFirstDecorationId = 0xE000;

// The DWORD-aligned bytes that CreateDialogIndirectParamW takes.
std::vector<std::uint32_t> BuildDialogTemplate(const DialogTemplate& resource, TemplateUse use);

// The face name the template's font is set in: Windows' own names for the Chinese faces.
const wchar_t* WindowsFontFace(const char* templateFont);

}  // namespace veskor::ui::win32
