// Numbers the window code shares with its dialog model: message-box types and results,
// notification codes, the dialog's own command numbers.
#pragma once

namespace veskor::ui {

// Message box buttons and icons.
inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_YESNOCANCEL = 0x3;
inline constexpr unsigned MB_YESNO = 0x4;
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONWARNING = 0x30;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;
inline constexpr unsigned kMessageBoxButtonsMask = 0xF;
inline constexpr unsigned kMessageBoxIconMask = 0xF0;

// Dialog and message box results.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Notification codes, as the handlers are registered by them.
inline constexpr int BN_CLICKED = 0;  // also a menu command
inline constexpr int CBN_SELCHANGE = 1;
inline constexpr int EN_CHANGE = 0x300;
inline constexpr int NM_DBLCLK = -3;
inline constexpr int NM_RETURN = -4;  // Enter in a list, where the dialog handles it
inline constexpr int LVN_ITEMCHANGED = -101;
inline constexpr int TVN_SELCHANGED = -451;
inline constexpr int TCN_SELCHANGE = -551;

// Check states.
inline constexpr int BST_UNCHECKED = 0;
inline constexpr int BST_CHECKED = 1;

}  // namespace veskor::ui
