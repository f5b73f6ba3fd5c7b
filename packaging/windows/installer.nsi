; The Windows installer: a per-user install of the MinGW build under the local application-data
; folder, no administrator needed. Built by scripts/package-windows.sh:
;   makensis -DVERSION=0.1.3 -DPROGRAMS=<build dir> -DOUTFILE=<setup.exe> installer.nsi
; The uninstaller keeps the owner's data (the database in the roaming folder, the app window's
; page storage in the local one) unless its one option is ticked.
; 64-bit like the programs it installs (Wine on the build machine runs 64-bit programs only).
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!define IDENTIFIER "local.wrenmoor.companyos"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"

Name "Wrenmoor"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Wrenmoor"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "Wrenmoor"
VIAddVersionKey /LANG=0 "FileDescription" "Wrenmoor Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Wrenmoor"

!include "MUI2.nsh"
!include "LogicLib.nsh"
!define MUI_ICON "wrenmoor.ico"
!define MUI_UNICON "wrenmoor.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\wrenmoor.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Wrenmoor を開く"

!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Japanese"

; A running Wrenmoor holds its program files (and the database): installing over it or removing
; it waits until the owner has closed it. The app holds this mutex while it runs.
!macro REFUSE_WHILE_RUNNING
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "Local\${IDENTIFIER}") p .r0'
  ${If} $0 P<> 0
    System::Call 'kernel32::CloseHandle(p r0)'
    MessageBox MB_OK|MB_ICONEXCLAMATION "Wrenmoor が開いています。Wrenmoor のウィンドウをすべて閉じてから、もう一度実行してください。" /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
!macroend

Function .onInit
  SetShellVarContext current
  !insertmacro REFUSE_WHILE_RUNNING
FunctionEnd

Function un.onInit
  SetShellVarContext current
  !insertmacro REFUSE_WHILE_RUNNING
FunctionEnd

Section "Wrenmoor"
  SetOutPath "$INSTDIR"
  File "${PROGRAMS}\wrenmoor.exe"
  File "${PROGRAMS}\wrenmoor-serve.exe"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Wrenmoor.lnk" "$INSTDIR\wrenmoor.exe" "" "$INSTDIR\wrenmoor.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Wrenmoor"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Wrenmoor"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\wrenmoor.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "un.Wrenmoor" un_program
  SectionIn RO
  Delete "$SMPROGRAMS\Wrenmoor.lnk"
  Delete "$INSTDIR\wrenmoor.exe"
  Delete "$INSTDIR\wrenmoor-serve.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

; Off unless the owner ticks it: the company's database and the app window's page storage.
Section /o "un.会社のデータ（データベースと画面の記録）も削除する" un_data
  RMDir /r "$APPDATA\${IDENTIFIER}"
  RMDir /r "$LOCALAPPDATA\${IDENTIFIER}"
SectionEnd

LangString DESC_un_program ${LANG_JAPANESE} "Wrenmoor のプログラムとスタートメニューのショートカットを削除します。"
LangString DESC_un_data ${LANG_JAPANESE} "会社のデータベースと画面の記録を削除します。削除したデータは元に戻せません。API キーは Windows の資格情報マネージャーに残ります。"
!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${un_program} $(DESC_un_program)
  !insertmacro MUI_DESCRIPTION_TEXT ${un_data} $(DESC_un_data)
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END
