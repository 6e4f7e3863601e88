; The setup program of the Windows release: RyxHelper-Setup-<version>.exe (makensis; the build's
; ryx_windows_setup target passes the defines below).
;
; Per user and without administrator rights: the deployable folder goes to the user's programs
; folder, a Start-menu shortcut and an uninstaller entry under HKCU; %APPDATA%\RyxHelper (the
; configuration and caches) is never touched, not even by the uninstaller.
;
; Switches, exactly these (anything else ends the setup with exit status 2):
;   /VERYSILENT        no window at all
;   /SUPPRESSMSGBOXES  no message box (a silent run shows none either)
;   /NORESTART         accepted; this setup never restarts the machine
;   /relaunch=1        start the installed program afterwards (the updater's hand-over)
;
; Never a half-replaced folder: the new files are unpacked complete beside the old ones
; (<folder>\~setup-new), then each top-level entry is switched by two renames (old one aside into
; <folder>\~setup-old, new one in); when a rename fails, every entry switched so far goes back and
; the old installation stays as it was. Entries of the installed version that the new one no longer
; has (RyxHelper.entries names them) are put aside the same way, so an upgrade leaves nothing of the
; old version behind. The setup may itself run from inside the folder (the updater downloads it
; there), so the folder itself is never renamed.
;
; Defines: VERSION (major.minor.patch), PAYLOAD (the deployable folder), ENTRIES (the generated
; list of the folder's top-level entries: a macro RYX_PAYLOAD_ENTRIES that inserts the macro it is
; given once per entry), OUTFILE; optional ICON, COMPRESSOR (makensis's SetCompressor arguments;
; default the smallest, solid LZMA), and SIGN_CERT with SIGN_KEY (PEM files: the setup
; program and its uninstaller are signed with osslsigncode).

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
!ifndef COMPRESSOR
  !define COMPRESSOR "/SOLID lzma"
!endif
SetCompressor ${COMPRESSOR}
CRCCheck on

!include LogicLib.nsh
!include FileFunc.nsh
!include TextFunc.nsh
!include ${ENTRIES}

!define APP "Ryx Helper"
!define EXE "RyxHelper.exe"
!define UNINSTALLER "Uninstall.exe"
; The installed version's top-level entries, one a line: an upgrade retires those the new version
; no longer has.
!define ENTRY_LIST "RyxHelper.entries"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\RyxHelper"
; The program's single-instance mutex and its quit channel (the instance lock's event).
!define MUTEX "RyxHelper_SingleInstance_v1"
!define QUIT_EVENT "RyxHelper_SingleInstance_v1_Quit"
!define STAGE "~setup-new"
!define BACKUP "~setup-old"
; How long a running copy gets to end after it was asked, then after it was ended (100 ms steps).
!define QUIT_WAIT_STEPS 100
!define KILL_WAIT_STEPS 50
; Files the updater leaves in the folder (the downloads and its restart script).
!define UPDATE_LEFTOVERS "RyxHelper_setup_new.exe|RyxHelper_new.exe|_update.bat"

Name "${APP}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\RyxHelper"
ShowInstDetails nevershow
ShowUninstDetails nevershow
BrandingText " "
!ifdef ICON
  Icon "${ICON}"
  UninstallIcon "${ICON}"
!endif
VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${APP}"
VIAddVersionKey /LANG=0 "FileDescription" "${APP} setup"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${APP}"

!ifdef SIGN_CERT
  ; makensis runs these through the shell with %1 the finished file; osslsigncode cannot sign in place.
  !define SIGN_COMMAND 'osslsigncode sign -certs "${SIGN_CERT}" -key "${SIGN_KEY}" -h sha256 -n "${APP}" -in "%1" -out "%1.signed" >/dev/null && mv -f "%1.signed" "%1"'
  !finalize '${SIGN_COMMAND}'
  !uninstfinalize '${SIGN_COMMAND}'
!endif

Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var NoBoxes
Var Relaunch

; ---- switches -------------------------------------------------------------------------------

; One switch word in $R1; sets the error flag when it is none of ours. ${UN}: "" or "un.".
!macro RYX_SWITCH_FUNCTIONS UN
Function ${UN}RyxTakeSwitch
  ${If} $R1 == "/VERYSILENT"
    SetSilent silent
  ${ElseIf} $R1 == "/SUPPRESSMSGBOXES"
    StrCpy $NoBoxes 1
  ${ElseIf} $R1 == "/NORESTART"
  ${ElseIf} $R1 == "/relaunch=1"
    StrCpy $Relaunch 1
  ${Else}
    SetErrors
  ${EndIf}
FunctionEnd

; Splits the parameters into words at spaces. The uninstaller's copy in the temporary folder
; gets "_?=<folder>" last, a folder that may hold spaces: the words stop there.
Function ${UN}RyxParseSwitches
  ${GetParameters} $R0
  StrCpy $R1 ""
  StrCpy $R2 0
  StrCpy $R9 ""
  ${Do}
    StrCpy $R3 $R0 1 $R2
    ${If} $R1 == "_?="
      ${Break}
    ${EndIf}
    ${If} $R3 == ""
    ${OrIf} $R3 == " "
    ${OrIf} $R3 == "$\t"
      ${If} $R1 != ""
        ClearErrors
        Call ${UN}RyxTakeSwitch
        ${If} ${Errors}
          StrCpy $R9 $R1
          ${Break}
        ${EndIf}
        StrCpy $R1 ""
      ${EndIf}
      ${If} $R3 == ""
        ${Break}
      ${EndIf}
    ${ElseIf} $R3 != '"'
      ; A caller may quote each argument; the quotes are not part of the switch.
      StrCpy $R1 "$R1$R3"
    ${EndIf}
    IntOp $R2 $R2 + 1
  ${Loop}
  ${If} $R9 != ""
    ${If} $NoBoxes != 1
      MessageBox MB_OK|MB_ICONSTOP "Unknown option: $R9$\n$\nOptions: /VERYSILENT /SUPPRESSMSGBOXES /NORESTART /relaunch=1" /SD IDOK
    ${EndIf}
    SetErrorLevel 2
    Quit
  ${EndIf}
FunctionEnd
!macroend
!insertmacro RYX_SWITCH_FUNCTIONS ""
!insertmacro RYX_SWITCH_FUNCTIONS "un."

; A failure that ends the setup: a box unless silent or suppressed, then exit status 2.
!macro RYX_FAIL TEXT
  ${If} $NoBoxes != 1
    MessageBox MB_OK|MB_ICONSTOP "${TEXT}" /SD IDOK
  ${EndIf}
  SetErrorLevel 2
  Abort "${TEXT}"
!macroend

; ---- a running copy -------------------------------------------------------------------------

; $0: "1" when the program's mutex exists (a copy runs in this session), else "0".
!macro RYX_RUNNING_FUNCTIONS UN
Function ${UN}RyxIsRunning
  ; SYNCHRONIZE: enough to open it; the handle goes at once so that it keeps nothing alive.
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${MUTEX}") p .r1'
  ${If} $1 P<> 0
    System::Call 'kernel32::CloseHandle(p r1)'
    StrCpy $0 1
  ${Else}
    StrCpy $0 0
  ${EndIf}
FunctionEnd

; $2: the most 100 ms steps to wait; $0 "0" once no copy runs.
Function ${UN}RyxWaitGone
  ${Do}
    Call ${UN}RyxIsRunning
    ${If} $0 == 0
    ${OrIf} $2 <= 0
      ${Break}
    ${EndIf}
    Sleep 100
    IntOp $2 $2 - 1
  ${Loop}
FunctionEnd

; Asks a running copy to quit (its own quit: it saves and closes its windows), waits, and ends it
; when it has not gone. Fails the setup when a copy still runs after that.
Function ${UN}RyxCloseRunning
  Call ${UN}RyxIsRunning
  ${If} $0 == 0
    Return
  ${EndIf}
  System::Call 'kernel32::OpenEventW(i 0x0002, i 0, w "${QUIT_EVENT}") p .r1'
  ${If} $1 P<> 0
    System::Call 'kernel32::SetEvent(p r1)'
    System::Call 'kernel32::CloseHandle(p r1)'
  ${EndIf}
  StrCpy $2 ${QUIT_WAIT_STEPS}
  Call ${UN}RyxWaitGone
  ${If} $0 == 0
    Return
  ${EndIf}
  ; Only this user's processes can be ended without rights, and the mutex is this session's: the
  ; copy that holds it is among them.
  nsExec::Exec '"$SYSDIR\taskkill.exe" /F /IM ${EXE}'
  Pop $1
  StrCpy $2 ${KILL_WAIT_STEPS}
  Call ${UN}RyxWaitGone
  ${If} $0 != 0
    !insertmacro RYX_FAIL "${APP} is still running and could not be closed. Close it and run the setup again."
  ${EndIf}
FunctionEnd
!macroend
!insertmacro RYX_RUNNING_FUNCTIONS ""
!insertmacro RYX_RUNNING_FUNCTIONS "un."

; ---- the switch of the folder's entries -------------------------------------------------------

!macro RYX_CHECK_STAGED NAME
  ${IfNot} ${FileExists} "$INSTDIR\${STAGE}\${NAME}"
    Goto ryx_incomplete
  ${EndIf}
!macroend

!macro RYX_SWITCH_ENTRY NAME
  ${If} ${FileExists} "$INSTDIR\${NAME}"
    ClearErrors
    Rename "$INSTDIR\${NAME}" "$INSTDIR\${BACKUP}\${NAME}"
    IfErrors ryx_roll_back
  ${EndIf}
  ClearErrors
  Rename "$INSTDIR\${STAGE}\${NAME}" "$INSTDIR\${NAME}"
  IfErrors ryx_roll_back
!macroend

; Undoes RYX_SWITCH_ENTRY, whichever of its steps happened: an entry whose old copy is aside gets
; it back; an entry that is in place but neither aside nor staged came in new and goes again.
!macro RYX_RESTORE_ENTRY NAME
  ${If} ${FileExists} "$INSTDIR\${BACKUP}\${NAME}"
    ${If} ${FileExists} "$INSTDIR\${NAME}"
      Rename "$INSTDIR\${NAME}" "$INSTDIR\${STAGE}\${NAME}"
    ${EndIf}
    Rename "$INSTDIR\${BACKUP}\${NAME}" "$INSTDIR\${NAME}"
  ${ElseIf} ${FileExists} "$INSTDIR\${NAME}"
    ${IfNot} ${FileExists} "$INSTDIR\${STAGE}\${NAME}"
      Rename "$INSTDIR\${NAME}" "$INSTDIR\${STAGE}\${NAME}"
    ${EndIf}
  ${EndIf}
!macroend

!macro RYX_REMOVE_ENTRY NAME
  ${If} ${FileExists} "$INSTDIR\${NAME}\*.*"
    RMDir /r "$INSTDIR\${NAME}"
  ${Else}
    Delete "$INSTDIR\${NAME}"
  ${EndIf}
!macroend

!macro RYX_WRITE_ENTRY NAME
  FileWrite $R6 "${NAME}$\r$\n"
!macroend

!macro RYX_MATCH_R7 NAME
  ${If} $R7 == "${NAME}"
    StrCpy $R8 1
  ${EndIf}
!macroend

; $R8 "1" when the line $R7 names an entry of this version (or none at all: an empty line, or a
; name that is not a plain file name, which the list never holds).
Function RyxOursOrNotAName
  StrCpy $R8 0
  !insertmacro RYX_PAYLOAD_ENTRIES RYX_MATCH_R7
  !insertmacro RYX_MATCH_R7 "${UNINSTALLER}"
  !insertmacro RYX_MATCH_R7 "${ENTRY_LIST}"
  ${If} $R7 == ""
  ${OrIf} $R7 == "."
  ${OrIf} $R7 == ".."
    StrCpy $R8 1
  ${EndIf}
  StrCpy $R2 0
  ${Do}
    StrCpy $R3 $R7 1 $R2
    ${If} $R3 == ""
      ${Break}
    ${EndIf}
    ${If} $R3 == "\"
    ${OrIf} $R3 == "/"
    ${OrIf} $R3 == ":"
      StrCpy $R8 1
    ${EndIf}
    IntOp $R2 $R2 + 1
  ${Loop}
FunctionEnd

; Each line of the old list (copied to $PLUGINSDIR) through the function named by $R5: $R7 is the
; line without its line end.
!macro RYX_OLD_ENTRIES FUNCTION
  ClearErrors
  FileOpen $R6 "$PLUGINSDIR\old.entries" r
  ${IfNot} ${Errors}
    ${Do}
      ClearErrors
      FileRead $R6 $R7
      ${If} ${Errors}
        ${Break}
      ${EndIf}
      ${TrimNewLines} $R7 $R7
      Call RyxOursOrNotAName
      ${If} $R8 == 0
        Call ${FUNCTION}
      ${EndIf}
    ${Loop}
    FileClose $R6
  ${EndIf}
!macroend

; Sets $R9 "1" when a retired entry could not be put aside.
Function RyxRetireOne
  ${If} ${FileExists} "$INSTDIR\$R7"
    ClearErrors
    Rename "$INSTDIR\$R7" "$INSTDIR\${BACKUP}\$R7"
    ${If} ${Errors}
      StrCpy $R9 1
    ${EndIf}
  ${EndIf}
FunctionEnd

Function RyxRestoreOne
  ${If} ${FileExists} "$INSTDIR\${BACKUP}\$R7"
  ${AndIfNot} ${FileExists} "$INSTDIR\$R7"
    Rename "$INSTDIR\${BACKUP}\$R7" "$INSTDIR\$R7"
  ${EndIf}
FunctionEnd

; ---- install ----------------------------------------------------------------------------------

Function .onInit
  StrCpy $NoBoxes 0
  StrCpy $Relaunch 0
  Call RyxParseSwitches
  ; An upgrade goes where the installed copy is.
  ReadRegStr $0 HKCU "${UNINST_KEY}" "InstallLocation"
  ${If} $0 != ""
    StrCpy $INSTDIR $0
  ${EndIf}
FunctionEnd

Section "Install"
  SetShellVarContext current
  CreateDirectory "$INSTDIR"
  Call RyxCloseRunning

  ; Leftovers of a setup that was interrupted: its stage is incomplete, and anything still aside
  ; was switched back or superseded.
  RMDir /r "$INSTDIR\${STAGE}"
  RMDir /r "$INSTDIR\${BACKUP}"
  ClearErrors
  CreateDirectory "$INSTDIR\${BACKUP}"
  SetOutPath "$INSTDIR\${STAGE}"
  IfErrors ryx_incomplete
  File /r "${PAYLOAD}\*.*"
  WriteUninstaller "$INSTDIR\${STAGE}\${UNINSTALLER}"
  IfErrors ryx_incomplete
  FileOpen $R6 "$INSTDIR\${STAGE}\${ENTRY_LIST}" w
  IfErrors ryx_incomplete
  !insertmacro RYX_PAYLOAD_ENTRIES RYX_WRITE_ENTRY
  FileClose $R6
  !insertmacro RYX_PAYLOAD_ENTRIES RYX_CHECK_STAGED
  !insertmacro RYX_CHECK_STAGED "${UNINSTALLER}"
  !insertmacro RYX_CHECK_STAGED "${ENTRY_LIST}"

  ; The old list is read again to undo, after the new one took its place.
  InitPluginsDir
  Delete "$PLUGINSDIR\old.entries"
  ${If} ${FileExists} "$INSTDIR\${ENTRY_LIST}"
    CopyFiles /SILENT "$INSTDIR\${ENTRY_LIST}" "$PLUGINSDIR\old.entries"
  ${EndIf}
  StrCpy $R9 0
  !insertmacro RYX_OLD_ENTRIES RyxRetireOne
  StrCmp $R9 1 ryx_roll_back
  !insertmacro RYX_PAYLOAD_ENTRIES RYX_SWITCH_ENTRY
  !insertmacro RYX_SWITCH_ENTRY "${UNINSTALLER}"
  !insertmacro RYX_SWITCH_ENTRY "${ENTRY_LIST}"

  ; Out of the stage, so that it can go.
  SetOutPath "$INSTDIR"
  RMDir /r "$INSTDIR\${STAGE}"
  RMDir /r "$INSTDIR\${BACKUP}"

  CreateShortcut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayName" "${APP}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINST_KEY}" "Publisher" "${APP}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINST_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /VERYSILENT /SUPPRESSMSGBOXES'
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINST_KEY}" "EstimatedSize" $0

  ${If} $Relaunch == 1
    Exec '"$INSTDIR\${EXE}"'
  ${EndIf}
  Return

ryx_roll_back:
  !insertmacro RYX_PAYLOAD_ENTRIES RYX_RESTORE_ENTRY
  !insertmacro RYX_RESTORE_ENTRY "${UNINSTALLER}"
  !insertmacro RYX_RESTORE_ENTRY "${ENTRY_LIST}"
  !insertmacro RYX_OLD_ENTRIES RyxRestoreOne
  SetOutPath "$INSTDIR"
  RMDir /r "$INSTDIR\${STAGE}"
  RMDir /r "$INSTDIR\${BACKUP}"
  !insertmacro RYX_FAIL "The installed files could not be replaced; the installed version was kept."

ryx_incomplete:
  SetOutPath "$INSTDIR"
  RMDir /r "$INSTDIR\${STAGE}"
  RMDir /r "$INSTDIR\${BACKUP}"
  !insertmacro RYX_FAIL "The new files could not be unpacked; the installed version was kept."
SectionEnd

; ---- uninstall --------------------------------------------------------------------------------

Function un.onInit
  StrCpy $NoBoxes 0
  StrCpy $Relaunch 0
  Call un.RyxParseSwitches
FunctionEnd

Section "Uninstall"
  SetShellVarContext current
  Call un.RyxCloseRunning
  !insertmacro RYX_PAYLOAD_ENTRIES RYX_REMOVE_ENTRY
  Delete "$INSTDIR\${UNINSTALLER}"
  Delete "$INSTDIR\${ENTRY_LIST}"
  Delete "$INSTDIR\RyxHelper_setup_new.exe"
  Delete "$INSTDIR\RyxHelper_new.exe"
  Delete "$INSTDIR\_update.bat"
  RMDir /r "$INSTDIR\${STAGE}"
  RMDir /r "$INSTDIR\${BACKUP}"
  ; Only when empty: whatever else is there is not ours to delete.
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${APP}.lnk"
  DeleteRegKey HKCU "${UNINST_KEY}"
SectionEnd
