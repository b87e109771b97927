; The install folder on PATH: appended once to the user's (per-user install)
; or the machine's (all users) Path, and on uninstall exactly that entry
; taken out again.
;
; NSIS strings hold at most NSIS_MAX_STRLEN - 1 characters. A longer Path
; would be read cut short (or not at all), and writing it back would lose the
; rest of it, so such a Path is left untouched and the user is told. The
; uninstall key remembers what was appended (PathEntry) and whether the
; Path value was created (PathCreated); a Path entry the user had before is
; never recorded and so never removed.

!define /math PATH_MAX_LENGTH ${NSIS_MAX_STRLEN} - 1

Var PathKey

!macro PATH_ENTRY_HELPERS UN
  ; The Environment key of the install mode, in SHCTX.
  Function ${UN}PathKeyOfMode
    ${If} $MultiUser.InstallMode == "AllUsers"
      StrCpy $PathKey "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
    ${Else}
      StrCpy $PathKey "Environment"
    ${EndIf}
  FunctionEnd

  ; $R1 = 1 when the Environment key has a value named Path (any case, any
  ; type), else 0: tells a missing Path from one ReadRegStr cannot read.
  Function ${UN}PathValueExists
    StrCpy $R1 0
    StrCpy $R8 0
    ${Do}
      ClearErrors
      EnumRegValue $R7 SHCTX $PathKey $R8
      ${If} ${Errors}
      ${OrIf} $R7 == ""
        ${ExitDo}
      ${EndIf}
      ${If} $R7 == "Path"
        StrCpy $R1 1
        ${ExitDo}
      ${EndIf}
      IntOp $R8 $R8 + 1
    ${Loop}
  FunctionEnd

  ; $R3 = the position of the entry $R5 in the Path text $R0 (entries
  ; separated by ';', compared without case), else -1.
  Function ${UN}PathFindEntry
    StrCpy $R3 -1
    StrLen $R6 $R5
    StrLen $R7 $R0
    StrCpy $R8 0
    ${DoWhile} $R8 <= $R7
      StrCpy $R9 $R0 $R6 $R8
      ${If} $R9 == $R5
        ; Whole entries only: bounded by the ends or by ';'.
        IntOp $R9 $R8 - 1
        ${If} $R8 == 0
          StrCpy $R9 ";"
        ${Else}
          StrCpy $R9 $R0 1 $R9
        ${EndIf}
        ${If} $R9 == ";"
          IntOp $R9 $R8 + $R6
          StrCpy $R9 $R0 1 $R9
          ${If} $R9 == ";"
          ${OrIf} $R9 == ""
            StrCpy $R3 $R8
            ${ExitDo}
          ${EndIf}
        ${EndIf}
      ${EndIf}
      IntOp $R8 $R8 + 1
    ${Loop}
  FunctionEnd

  Function ${UN}PathAnnounce
    ; Explorer and new consoles read the environment again.
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  FunctionEnd
!macroend
!insertmacro PATH_ENTRY_HELPERS ""
!insertmacro PATH_ENTRY_HELPERS "un."

Function PathEntryAdd
  Call PathKeyOfMode
  StrCpy $R2 0
  ClearErrors
  ReadRegStr $R0 SHCTX $PathKey "Path"
  ${If} ${Errors}
    Call PathValueExists
    ${If} $R1 == 1
      StrCpy $R4 "it is longer than ${PATH_MAX_LENGTH} characters or not a text value"
      Goto unsafe
    ${EndIf}
    StrCpy $R0 ""
    StrCpy $R2 1
  ${EndIf}
  StrLen $R1 $R0
  ${If} $R1 >= ${PATH_MAX_LENGTH}
    ; As long as the buffer: possibly cut short.
    StrCpy $R4 "it is longer than this setup can safely rewrite"
    Goto unsafe
  ${EndIf}

  StrCpy $R5 "$INSTDIR"
  Call PathFindEntry
  ${If} $R3 < 0
    StrCpy $R5 "$INSTDIR\"
    Call PathFindEntry
  ${EndIf}
  ${If} $R3 >= 0
    DetailPrint "PATH already holds $INSTDIR"
    Return
  ${EndIf}

  ${If} $R0 == ""
    StrCpy $R4 "$INSTDIR"
  ${Else}
    StrCpy $R4 ";$INSTDIR"
  ${EndIf}
  StrLen $R5 $R4
  IntOp $R1 $R1 + $R5
  ${If} $R1 > ${PATH_MAX_LENGTH}
    StrCpy $R4 "with the folder added it would be longer than ${PATH_MAX_LENGTH} characters"
    Goto unsafe
  ${EndIf}
  WriteRegExpandStr SHCTX $PathKey "Path" "$R0$R4"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "PathEntry" "$R4"
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "PathCreated" $R2
  DetailPrint "Added $INSTDIR to PATH"
  Call PathAnnounce
  Return

unsafe:
  DetailPrint "PATH left unchanged: $R4; add $INSTDIR to it by hand"
  MessageBox MB_OK|MB_ICONINFORMATION "Your PATH was left unchanged: $R4.$\r$\n$\r$\nTo run wfm2csv from any console, add this folder to PATH by hand:$\r$\n$INSTDIR" /SD IDOK
FunctionEnd

Function un.PathEntryRemove
  ClearErrors
  ReadRegStr $R4 SHCTX "${UNINSTALL_KEY}" "PathEntry"
  ${If} $R4 == ""
    Return
  ${EndIf}
  ReadRegDWORD $R2 SHCTX "${UNINSTALL_KEY}" "PathCreated"
  Call un.PathKeyOfMode
  ClearErrors
  ReadRegStr $R0 SHCTX $PathKey "Path"
  ${If} ${Errors}
    Call un.PathValueExists
    ${If} $R1 == 0
      Return
    ${EndIf}
    Goto unsafe
  ${EndIf}
  StrLen $R1 $R0
  ${If} $R1 >= ${PATH_MAX_LENGTH}
    Goto unsafe
  ${EndIf}

  ; Where it was appended: at the end.
  StrLen $R5 $R4
  IntOp $R6 0 - $R5
  StrCpy $R6 $R0 "" $R6
  ${If} $R6 == $R4
    IntOp $R6 $R1 - $R5
    StrCpy $R0 $R0 $R6
  ${Else}
    ; Moved since: the entry wherever it stands now, with one separator.
    StrCpy $R5 "$INSTDIR"
    Call un.PathFindEntry
    ${If} $R3 < 0
      DetailPrint "PATH no longer holds $INSTDIR"
      Return
    ${EndIf}
    StrLen $R6 $R5
    IntOp $R7 $R3 + $R6
    ${If} $R3 > 0
      IntOp $R3 $R3 - 1
    ${Else}
      IntOp $R7 $R7 + 1
    ${EndIf}
    StrCpy $R8 $R0 $R3
    StrCpy $R9 $R0 "" $R7
    StrCpy $R0 "$R8$R9"
  ${EndIf}
  ${If} $R0 == ""
  ${AndIf} $R2 == 1
    DeleteRegValue SHCTX $PathKey "Path"
  ${Else}
    WriteRegExpandStr SHCTX $PathKey "Path" "$R0"
  ${EndIf}
  DetailPrint "Removed $INSTDIR from PATH"
  Call un.PathAnnounce
  Return

unsafe:
  DetailPrint "PATH left unchanged: it is too long for this uninstaller; remove $INSTDIR from it by hand"
  MessageBox MB_OK|MB_ICONINFORMATION "Your PATH was left unchanged: it is too long for this uninstaller to rewrite safely.$\r$\n$\r$\nRemove this folder from it by hand:$\r$\n$INSTDIR" /SD IDOK
FunctionEnd
