; "Open with Korvane" for .wfm and .bin files, in SHCTX\Software\Classes
; (the user's classes, or the machine's for all users).
;
; Korvane.Waveform is the ProgID; both extensions list it under
; OpenWithProgids, and Applications\Korvane.exe names the types the dialog
; takes. .bin belongs to many programs: its default is never written. .wfm
; gets Korvane as its default only when no program has claimed it (HKCR\.wfm
; has no default); the uninstall key remembers that (WfmDefault) so that the
; uninstaller clears only a default it wrote.

!define CLASSES "Software\Classes"
!define SHCNE_ASSOCCHANGED 0x08000000

Function FileTypesRegister
  WriteRegStr SHCTX "${CLASSES}\${PROGID}" "" "Waveform capture"
  WriteRegStr SHCTX "${CLASSES}\${PROGID}" "FriendlyTypeName" "Waveform capture"
  WriteRegStr SHCTX "${CLASSES}\${PROGID}\DefaultIcon" "" "$INSTDIR\Korvane.exe,0"
  WriteRegStr SHCTX "${CLASSES}\${PROGID}\shell\open" "FriendlyAppName" "Korvane"
  WriteRegStr SHCTX "${CLASSES}\${PROGID}\shell\open\command" "" '"$INSTDIR\Korvane.exe" "%1"'

  WriteRegStr SHCTX "${CLASSES}\Applications\Korvane.exe" "FriendlyAppName" "Korvane"
  WriteRegStr SHCTX "${CLASSES}\Applications\Korvane.exe\SupportedTypes" ".wfm" ""
  WriteRegStr SHCTX "${CLASSES}\Applications\Korvane.exe\SupportedTypes" ".bin" ""
  WriteRegStr SHCTX "${CLASSES}\Applications\Korvane.exe\shell\open\command" "" \
    '"$INSTDIR\Korvane.exe" "%1"'

  WriteRegStr SHCTX "${CLASSES}\.wfm\OpenWithProgids" "${PROGID}" ""
  WriteRegStr SHCTX "${CLASSES}\.bin\OpenWithProgids" "${PROGID}" ""

  ReadRegStr $0 HKCR ".wfm" ""
  ${If} $0 == ""
    WriteRegStr SHCTX "${CLASSES}\.wfm" "" "${PROGID}"
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "WfmDefault" 1
  ${EndIf}
  System::Call 'shell32::SHChangeNotify(i ${SHCNE_ASSOCCHANGED}, i 0, p 0, p 0)'
FunctionEnd

Function un.FileTypesUnregister
  ReadRegDWORD $0 SHCTX "${UNINSTALL_KEY}" "WfmDefault"
  ReadRegStr $1 SHCTX "${CLASSES}\.wfm" ""
  ${If} $0 == 1
  ${AndIf} $1 == "${PROGID}"
    DeleteRegValue SHCTX "${CLASSES}\.wfm" ""
  ${EndIf}
  ; Our values only; the keys go when nothing else is left in them.
  DeleteRegValue SHCTX "${CLASSES}\.wfm\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty SHCTX "${CLASSES}\.wfm\OpenWithProgids"
  DeleteRegKey /ifempty SHCTX "${CLASSES}\.wfm"
  DeleteRegValue SHCTX "${CLASSES}\.bin\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty SHCTX "${CLASSES}\.bin\OpenWithProgids"
  DeleteRegKey /ifempty SHCTX "${CLASSES}\.bin"

  DeleteRegKey SHCTX "${CLASSES}\${PROGID}"
  DeleteRegKey SHCTX "${CLASSES}\Applications\Korvane.exe"
  System::Call 'shell32::SHChangeNotify(i ${SHCNE_ASSOCCHANGED}, i 0, p 0, p 0)'
FunctionEnd
