; The Windows installer of Korvane: the dialog, wfm2csv, the README, the
; licence and the sample capture, per user or for all users, with a Start
; menu shortcut, "Open with Korvane" for .wfm and .bin, wfm2csv on PATH and
; an uninstaller that takes back exactly what was put in place.
;
; Made by tools/package.sh, which passes:
;   VERSION  the project version (e.g. 1.0.0.1)
;   VI_VERSION  the same in four numbers, for the version resource
;   TARGET   win32 or win64
;   STAGE    the folder holding Korvane.exe, wfm2csv.exe, README.txt,
;            LICENSE.txt and samples\demo.wfm as they go into the zip
;   ICON     the programs' icon
;   OUTFILE  the installer to write
;
; Silent use: setup.exe /S [/AllUsers|/CurrentUser] [/D=folder]
;             uninstall.exe /S [/AllUsers|/CurrentUser]

!ifndef VERSION | VI_VERSION | TARGET | STAGE | ICON | OUTFILE
  !error "korvane.nsi: VERSION, VI_VERSION, TARGET, STAGE, ICON and OUTFILE must be defined"
!endif

!if "${TARGET}" == "win64"
  Target amd64-unicode
!else
  Unicode true
  Target x86-unicode
!endif

SetCompressor /SOLID lzma
; The staged files carry the release time; the installed ones get it too.
SetDateSave on
ManifestDPIAware true

!define PRODUCT "Korvane"
!define PUBLISHER "the Korvane developers"
!define PROGID "Korvane.Waveform"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvane"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VI_VERSION}"
VIFileVersion "${VI_VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} setup (${TARGET})"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright ${PUBLISHER}, MIT licence"

; Per user by default (no administrator needed); for all users on the mode
; page or with /AllUsers. A reinstall goes where the last one went.
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_INSTALLMODE_DEFAULT_CURRENTUSER
!define MULTIUSER_INSTALLMODE_INSTDIR "${PRODUCT}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallLocation"
!if "${TARGET}" == "win64"
  !define MULTIUSER_USE_PROGRAMFILES64
!endif
!include MultiUser.nsh
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_SMALLDESC

!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\Korvane.exe"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

!include "path_entry.nsh"
!include "file_types.nsh"

; The mode switch the uninstaller is started with, from the install mode.
Var ModeSwitch
; The folder given with /D=, which the install mode's default must not replace.
Var InstDirGiven
; The outermost folder the install made for $INSTDIR.
Var CreatedFolder

!macro SET_REG_VIEW
  !if "${TARGET}" == "win64"
    SetRegView 64
  !endif
!macroend

Function .onInit
  !insertmacro SET_REG_VIEW
  ; MultiUser sets the folder of the mode; /D= (already in $INSTDIR) wins.
  StrCpy $InstDirGiven $INSTDIR
  !insertmacro MULTIUSER_INIT
  ${If} $InstDirGiven != ""
    StrCpy $INSTDIR $InstDirGiven
  ${EndIf}
FunctionEnd

Function un.onInit
  !insertmacro SET_REG_VIEW
  !insertmacro MULTIUSER_UNINIT
FunctionEnd

; The outermost folder of $INSTDIR that does not exist yet ("" when none):
; SetOutPath makes all of them.
Function FindCreatedFolder
  StrCpy $CreatedFolder ""
  StrCpy $0 $INSTDIR
  ${DoWhile} $0 != ""
    ${If} ${FileExists} "$0\*.*"
      ${Break}
    ${EndIf}
    StrCpy $CreatedFolder $0
    ${GetParent} $0 $0
  ${Loop}
FunctionEnd

Section "Korvane (required)" SecProgram
  SectionIn RO
  ${If} $MultiUser.InstallMode == "AllUsers"
    StrCpy $ModeSwitch "/AllUsers"
  ${Else}
    StrCpy $ModeSwitch "/CurrentUser"
  ${EndIf}
  ; An earlier install of this mode in another folder goes first, so that
  ; one uninstall entry, one PATH entry and one set of files remain.
  ReadRegStr $0 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} $0 != $INSTDIR
  ${AndIf} ${FileExists} "$0\uninstall.exe"
    DetailPrint "Removing the earlier install in $0"
    ExecWait '"$0\uninstall.exe" $ModeSwitch /S _?=$0'
    Delete "$0\uninstall.exe"
    RMDir "$0"
  ${EndIf}

  Call FindCreatedFolder
  SetOutPath "$INSTDIR"
  File "${STAGE}\Korvane.exe"
  File "${STAGE}\wfm2csv.exe"
  File "${STAGE}\README.txt"
  File "${STAGE}\LICENSE.txt"
  SetOutPath "$INSTDIR\samples"
  File "${STAGE}\samples\demo.wfm"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; Apps (Settings) and Programs and Features list it from here.
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Korvane.exe,0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" $ModeSwitch'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" $ModeSwitch /S'
  ; The outermost folder this install made (of D:\New\Korvane, D:\New when
  ; only D:\ was there), which the uninstaller removes again when empty.
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "CreatedFolder" "$CreatedFolder"
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Section "Start menu shortcut" SecShortcut
  ; $SMPROGRAMS is the user's or the common one, by the install mode.
  CreateShortcut "$SMPROGRAMS\Korvane.lnk" "$INSTDIR\Korvane.exe" "" "$INSTDIR\Korvane.exe" 0 \
    SW_SHOWNORMAL "" "Convert oscilloscope waveform files to CSV"
SectionEnd

Section "Open .wfm and .bin files with Korvane" SecFileTypes
  Call FileTypesRegister
SectionEnd

Section "Add wfm2csv to PATH" SecPath
  Call PathEntryAdd
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "The dialog (Korvane.exe), the command-line converter (wfm2csv.exe), the README, the licence and a sample capture."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecShortcut} "A Korvane entry in the Start menu."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecFileTypes} "Korvane in the Open with menu of .wfm and .bin files; the default program of .bin files stays as it is."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecPath} "The install folder at the end of PATH, so that wfm2csv runs from any cmd or PowerShell window opened afterwards."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Section "Uninstall"
  Call un.PathEntryRemove
  Call un.FileTypesUnregister
  Delete "$SMPROGRAMS\Korvane.lnk"

  ; The installed files only: what a user put in the folder stays, and so
  ; does the folder then.
  Delete "$INSTDIR\Korvane.exe"
  Delete "$INSTDIR\wfm2csv.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\samples\demo.wfm"
  RMDir "$INSTDIR\samples"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; The folders above it that the install made, each only when empty, and
  ; none above the recorded one.
  ReadRegStr $1 SHCTX "${UNINSTALL_KEY}" "CreatedFolder"
  ${If} $1 != ""
    StrLen $2 $1
    StrCpy $0 $INSTDIR
    ${Do}
      ${GetParent} $0 $0
      StrCpy $3 $0 $2
      ${If} $0 == ""
      ${OrIf} $3 != $1
        ${Break}
      ${EndIf}
      RMDir "$0"
    ${LoopUntil} $0 == $1
  ${EndIf}

  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
