; The Windows installer, for all users of the machine: both programs into Program Files, a Start
; menu entry, an uninstaller, and, when chosen (in the components page, or /ASSOCIATE on the
; command line), .luac files opened by the window. "luac.out" ends in .out, which other programs
; own: Veskor is only offered in its "Open with" list. scripts/package-windows runs it:
;   makensis -DVERSION=1.3.0 -DBIN=DIR -DOUT=Veskor-1.3.0-setup.exe installer/veskor.nsi
; DIR holds veskor-cli.exe, veskor.ico and, once the window is built for Windows, veskor.exe;
; without it the installer holds the command-line program alone.
; A 64-bit installer for 64-bit programs (and Wine's wine64 runs it).
Target amd64-unicode
SetCompressor /SOLID lzma
!include "MUI2.nsh"
!include "FileFunc.nsh"

!ifndef VERSION
  !error "VERSION is not set"
!endif
!ifndef BIN
  !error "BIN (the folder holding veskor.exe and veskor-cli.exe) is not set"
!endif
!if /FileExists "${BIN}\veskor.exe"
  !define WINDOW
!endif
!ifndef OUT
  !define OUT "Veskor-${VERSION}-setup.exe"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Veskor"
!define PROG_ID "Veskor.Chunk"

Name "Veskor ${VERSION}"
OutFile "${OUT}"
InstallDir "$PROGRAMFILES64\Veskor"
InstallDirRegKey HKLM "Software\Veskor" "InstallDir"
RequestExecutionLevel admin
BrandingText "Veskor ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=2052 "ProductName" "Veskor"
VIAddVersionKey /LANG=2052 "FileDescription" "Veskor ${VERSION} 安装程序"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "LegalCopyright" "Veskor"

!define MUI_ICON "${BIN}\veskor.ico"
!define MUI_UNICON "${BIN}\veskor.ico"
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!ifdef WINDOW
  !define MUI_FINISHPAGE_RUN "$INSTDIR\veskor.exe"
!endif
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

!ifdef WINDOW
  !define PROGRAMS "Veskor（窗口和命令行程序）"
!else
  !define PROGRAMS "Veskor（命令行程序）"
!endif
Section "${PROGRAMS}" SectionPrograms
  SectionIn RO
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "${BIN}\veskor-cli.exe"
  WriteUninstaller "$INSTDIR\uninstall.exe"
!ifdef WINDOW
  File "${BIN}\veskor.exe"
  CreateShortcut "$SMPROGRAMS\Veskor.lnk" "$INSTDIR\veskor.exe"
!endif
  WriteRegStr HKLM "Software\Veskor" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Veskor"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Veskor"
!ifdef WINDOW
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\veskor.exe"
!else
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\veskor-cli.exe"
!endif
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

!ifdef WINDOW
Section /o "用 Veskor 打开 .luac 文件" SectionAssociate
  WriteRegStr HKLM "Software\Classes\${PROG_ID}" "" "Lua二进制文件"
  WriteRegStr HKLM "Software\Classes\${PROG_ID}\DefaultIcon" "" '"$INSTDIR\veskor.exe",0'
  WriteRegStr HKLM "Software\Classes\${PROG_ID}\shell\open\command" "" '"$INSTDIR\veskor.exe" "%1"'
  WriteRegStr HKLM "Software\Classes\.luac" "" "${PROG_ID}"
  WriteRegStr HKLM "Software\Classes\.luac\OpenWithProgids" "${PROG_ID}" ""
  WriteRegStr HKLM "Software\Classes\.out\OpenWithProgids" "${PROG_ID}" ""
  WriteRegStr HKLM "Software\Veskor" "Associated" "1"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Function .onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/ASSOCIATE" $1
  ${IfNot} ${Errors}
    SectionGetFlags ${SectionAssociate} $2
    IntOp $2 $2 | ${SF_SELECTED}
    SectionSetFlags ${SectionAssociate} $2
  ${EndIf}
FunctionEnd
!endif

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\Veskor.lnk"
  Delete "$INSTDIR\veskor.exe"
  Delete "$INSTDIR\veskor-cli.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; The association goes only where it is still ours.
  ReadRegStr $0 HKLM "Software\Classes\.luac" ""
  ${If} $0 == "${PROG_ID}"
    DeleteRegValue HKLM "Software\Classes\.luac" ""
  ${EndIf}
  DeleteRegValue HKLM "Software\Classes\.luac\OpenWithProgids" "${PROG_ID}"
  DeleteRegValue HKLM "Software\Classes\.out\OpenWithProgids" "${PROG_ID}"
  DeleteRegKey /ifempty HKLM "Software\Classes\.luac\OpenWithProgids"
  DeleteRegKey /ifempty HKLM "Software\Classes\.luac"
  DeleteRegKey /ifempty HKLM "Software\Classes\.out\OpenWithProgids"
  DeleteRegKey /ifempty HKLM "Software\Classes\.out"
  DeleteRegKey HKLM "Software\Classes\${PROG_ID}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\Veskor"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd
