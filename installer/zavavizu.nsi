; The setup program of Zavavizu: a machine-wide install into Program Files
; with a Start-menu shortcut, an uninstall entry, an optional sign-in task that
; starts the program with the right to set the clock, and a clean uninstall.
;
; The build passes ZV_VERSION (1.2.3), ZV_VERSION4 (1.2.3.0), ZV_EXE, ZV_ICON,
; ZV_LICENSE, ZV_HOME_PAGE_URL and ZV_OUT with -D.
;
; Silent use:  setup.exe /S [/AUTOSTART=0|1] [/D=C:\folder]
;              uninstall.exe /S [/PURGE]

Unicode true
ManifestSupportedOS all
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include StrFunc.nsh
!include WinMessages.nsh

${StrRep}

!define PRODUCT "Zavavizu"
!define PUBLISHER "Razeduru"
!define EXE_NAME "zavavizu.exe"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zavavizu"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUN_VALUE "DurazOrovaro"
!define SETTINGS_KEY "Software\Razeduru Zavavizu"
!define TASK_NAME "Zavavizu"
; The main window's class (platform/win32/form_window.cpp): how a running copy is found.
!define WINDOW_CLASS "Zavavizu.Form1"

Name "${PRODUCT}"
OutFile "${ZV_OUT}"
InstallDir "$PROGRAMFILES\${PRODUCT}"
InstallDirRegKey HKLM "${UNINST_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${ZV_VERSION}"

; The same version record as the program's own.
VIProductVersion "${ZV_VERSION4}"
VIFileVersion "${ZV_VERSION4}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${ZV_VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${ZV_VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=1033 "OriginalFilename" "zavavizu-${ZV_VERSION}-setup.exe"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (c) 2026 ${PUBLISHER}, MIT License"

!define MUI_ICON "${ZV_ICON}"
!define MUI_UNICON "${ZV_ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_SMALLDESC

!insertmacro MUI_PAGE_LICENSE "${ZV_LICENSE}"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; Started through its task, the program runs as the user who signed in, with
; the task's rights; the installer's own elevated account is not offered.
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT} now"
!define MUI_FINISHPAGE_RUN_FUNCTION StartThroughTask
!define MUI_PAGE_CUSTOMFUNCTION_SHOW FinishShow
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; The user whose desktop this is, which an installer elevated with another
; account's credentials is not: DOMAIN\name, the SID as text, and whether it
; is the account this process runs as (then HKCU is that user's own key).
Var SessionUser
Var SessionSid
Var SessionIsSelf
Var TaskRegistered

; ---------------------------------------------------------------- shared parts

; Asks every running copy to close, as its own Exit would, and waits for it
; to end. On the stack: nothing; aborts when a copy will not close.
!macro CLOSE_RUNNING_COPY un
Function ${un}CloseRunningCopy
  Push $0
  Push $1
  Push $2
  Push $3
  StrCpy $3 0
  ${Do}
    FindWindow $0 "${WINDOW_CLASS}" ""
    ${If} $0 = 0
      ${Break}
    ${EndIf}
    ${If} $3 >= 5
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
        "${PRODUCT} is still running and did not close.$\r$\nExit it from its tray menu, then choose Retry." \
        /SD IDCANCEL IDRETRY retry
      Abort "${PRODUCT} is still running."
      retry:
      StrCpy $3 0
    ${EndIf}
    DetailPrint "Closing the running ${PRODUCT}..."
    StrCpy $1 0
    System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r1) i'
    ; SYNCHRONIZE: enough to wait for the end.
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r1) p .r2'
    System::Call 'user32::PostMessageW(p r0, i ${WM_CLOSE}, p 0, p 0) i'
    ${If} $2 P<> 0
      System::Call 'kernel32::WaitForSingleObject(p r2, i 10000) i'
      System::Call 'kernel32::CloseHandle(p r2) i'
    ${Else}
      Sleep 2000
    ${EndIf}
    IntOp $3 $3 + 1
  ${Loop}
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend

; Fills $R0 with DOMAIN\name and $R1 with the SID text of the user that owns
; the process whose handle is in $R2; both empty when it cannot be told.
!macro TOKEN_USER un
Function ${un}TokenUser
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  StrCpy $R0 ""
  StrCpy $R1 ""
  StrCpy $0 0
  ; TOKEN_QUERY
  System::Call 'advapi32::OpenProcessToken(p R2, i 8, *p .r0) i .r1'
  ${If} $1 <> 0
    System::Alloc 1024
    Pop $2
    ; TokenUser: the first field of the record is the SID's pointer.
    System::Call 'advapi32::GetTokenInformation(p r0, i 1, p r2, i 1024, *i .r3) i .r1'
    ${If} $1 <> 0
      System::Call '*$2(p .r3)'
      System::Call 'advapi32::LookupAccountSidW(p 0, p r3, w .r1, *i ${NSIS_MAX_STRLEN}, w .r4, *i ${NSIS_MAX_STRLEN}, *i .r5) i .r5'
      ${If} $5 <> 0
        StrCpy $R0 "$4\$1"
      ${EndIf}
      System::Call 'advapi32::ConvertSidToStringSidW(p r3, *p .r4) i .r1'
      ${If} $1 <> 0
        System::Call '*$4(&w${NSIS_MAX_STRLEN} .R1)'
        System::Call 'kernel32::LocalFree(p r4) p'
      ${EndIf}
    ${EndIf}
    System::Free $2
    System::Call 'kernel32::CloseHandle(p r0) i'
  ${EndIf}
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend

; Sets SessionUser, SessionSid and SessionIsSelf. The desktop's user is the
; owner of the shell's process; without a shell, it is this process's own.
!macro FIND_SESSION_USER un
Function ${un}FindSessionUser
  Push $R0
  Push $R1
  Push $R2
  Push $0
  Push $1
  System::Call 'kernel32::GetCurrentProcess() p .R2'
  Call ${un}TokenUser
  StrCpy $SessionUser $R0
  StrCpy $SessionSid $R1
  StrCpy $SessionIsSelf 1
  StrCpy $1 0
  System::Call 'user32::GetShellWindow() p .r0'
  ${If} $0 P<> 0
    System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r1) i'
  ${EndIf}
  ${If} $1 <> 0
    ; PROCESS_QUERY_LIMITED_INFORMATION
    System::Call 'kernel32::OpenProcess(i 0x1000, i 0, i r1) p .R2'
    ${If} $R2 P<> 0
      Call ${un}TokenUser
      System::Call 'kernel32::CloseHandle(p R2) i'
      ${If} $R0 != ""
      ${AndIf} $R1 != ""
      ${AndIf} $R1 != $SessionSid
        StrCpy $SessionUser $R0
        StrCpy $SessionSid $R1
        StrCpy $SessionIsSelf 0
      ${EndIf}
    ${EndIf}
  ${EndIf}
  ${If} $SessionUser == ""
    ReadEnvStr $0 USERDOMAIN
    ReadEnvStr $1 USERNAME
    StrCpy $SessionUser "$0\$1"
  ${EndIf}
  Pop $1
  Pop $0
  Pop $R2
  Pop $R1
  Pop $R0
FunctionEnd
!macroend

!insertmacro CLOSE_RUNNING_COPY ""
!insertmacro CLOSE_RUNNING_COPY "un."
!insertmacro TOKEN_USER ""
!insertmacro TOKEN_USER "un."
!insertmacro FIND_SESSION_USER ""
!insertmacro FIND_SESSION_USER "un."

; ---------------------------------------------------------------- install

; Text for an XML element: & < > " escaped. In and out on the stack.
Function XmlEscape
  Exch $0
  ${StrRep} $0 $0 "&" "&amp;"
  ${StrRep} $0 $0 "<" "&lt;"
  ${StrRep} $0 $0 ">" "&gt;"
  ${StrRep} $0 $0 '"' "&quot;"
  Exch $0
FunctionEnd

Function WriteTaskXml
  Push $0
  Push $1
  Push $2
  Push $SessionUser
  Call XmlEscape
  Pop $1
  Push "$INSTDIR\${EXE_NAME}"
  Call XmlEscape
  Pop $2
  ClearErrors
  FileOpen $0 "$PLUGINSDIR\zavavizu-task.xml" w
  ; Without the file schtasks fails, and that failure is reported.
  ${If} ${Errors}
    Pop $2
    Pop $1
    Pop $0
    Return
  ${EndIf}
  ; UTF-16 LE with its byte-order mark, as the declaration says.
  FileWriteUTF16LE /BOM $0 '<?xml version="1.0" encoding="UTF-16"?>$\r$\n'
  FileWriteUTF16LE $0 '<Task version="1.2" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task">$\r$\n'
  FileWriteUTF16LE $0 '  <RegistrationInfo>$\r$\n'
  FileWriteUTF16LE $0 '    <Author>${PUBLISHER}</Author>$\r$\n'
  FileWriteUTF16LE $0 '    <Description>Starts ${PRODUCT} at sign-in with the right to set the clock.</Description>$\r$\n'
  FileWriteUTF16LE $0 '  </RegistrationInfo>$\r$\n'
  FileWriteUTF16LE $0 '  <Triggers>$\r$\n'
  FileWriteUTF16LE $0 '    <LogonTrigger>$\r$\n'
  FileWriteUTF16LE $0 '      <Enabled>true</Enabled>$\r$\n'
  FileWriteUTF16LE $0 '      <UserId>$1</UserId>$\r$\n'
  FileWriteUTF16LE $0 '    </LogonTrigger>$\r$\n'
  FileWriteUTF16LE $0 '  </Triggers>$\r$\n'
  FileWriteUTF16LE $0 '  <Principals>$\r$\n'
  FileWriteUTF16LE $0 '    <Principal id="Author">$\r$\n'
  FileWriteUTF16LE $0 '      <UserId>$1</UserId>$\r$\n'
  FileWriteUTF16LE $0 '      <LogonType>InteractiveToken</LogonType>$\r$\n'
  FileWriteUTF16LE $0 '      <RunLevel>HighestAvailable</RunLevel>$\r$\n'
  FileWriteUTF16LE $0 '    </Principal>$\r$\n'
  FileWriteUTF16LE $0 '  </Principals>$\r$\n'
  FileWriteUTF16LE $0 '  <Settings>$\r$\n'
  FileWriteUTF16LE $0 '    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>$\r$\n'
  FileWriteUTF16LE $0 '    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>$\r$\n'
  FileWriteUTF16LE $0 '    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>$\r$\n'
  FileWriteUTF16LE $0 '    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>$\r$\n'
  FileWriteUTF16LE $0 '    <Enabled>true</Enabled>$\r$\n'
  FileWriteUTF16LE $0 '  </Settings>$\r$\n'
  FileWriteUTF16LE $0 '  <Actions Context="Author">$\r$\n'
  FileWriteUTF16LE $0 '    <Exec>$\r$\n'
  FileWriteUTF16LE $0 '      <Command>"$2"</Command>$\r$\n'
  FileWriteUTF16LE $0 '    </Exec>$\r$\n'
  FileWriteUTF16LE $0 '  </Actions>$\r$\n'
  FileWriteUTF16LE $0 '</Task>$\r$\n'
  FileClose $0
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

Section "${PRODUCT}" SecProgram
  SectionIn RO
  Call CloseRunningCopy
  SetOutPath "$INSTDIR"
  File "/oname=${EXE_NAME}" "${ZV_EXE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE_NAME}" "" "$INSTDIR\${EXE_NAME}" 0

  WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${ZV_VERSION}"
  WriteRegStr HKLM "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINST_KEY}" "URLInfoAbout" "${ZV_HOME_PAGE_URL}"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\${EXE_NAME},0"
  WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINST_KEY}" "EstimatedSize" $0
SectionEnd

; Started by the task, the program runs elevated for an administrator, with
; no prompt, and can set the clock. A Run entry would start an unelevated copy
; too, which could win the single-instance race, so the entry goes.
Section "Start ${PRODUCT} when I sign in" SecSignIn
  Call FindSessionUser
  Call WriteTaskXml
  DetailPrint "Registering the sign-in task for $SessionUser..."
  nsExec::ExecToLog '"$SYSDIR\schtasks.exe" /create /tn ${TASK_NAME} /xml "$PLUGINSDIR\zavavizu-task.xml" /f'
  Pop $0
  ${If} $0 == 0
    StrCpy $TaskRegistered 1
    ${If} $SessionIsSelf = 1
      DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
    ${Else}
      DeleteRegValue HKU "$SessionSid\${RUN_KEY}" "${RUN_VALUE}"
    ${EndIf}
  ${Else}
    MessageBox MB_OK|MB_ICONEXCLAMATION \
      "The sign-in task could not be registered (schtasks: $0).$\r$\n${PRODUCT} is installed; start it from the Start menu." \
      /SD IDOK
  ${EndIf}
SectionEnd

; Without the option an older install's task goes, so that it is really off.
Section "-NoSignIn"
  ${IfNot} ${SectionIsSelected} ${SecSignIn}
    nsExec::ExecToLog '"$SYSDIR\schtasks.exe" /delete /tn ${TASK_NAME} /f'
    Pop $0
  ${EndIf}
SectionEnd

Function .onInit
  SetShellVarContext all
  InitPluginsDir
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/AUTOSTART=" $1
  ${IfNot} ${Errors}
    ${If} $1 == "0"
      !insertmacro UnselectSection ${SecSignIn}
    ${ElseIf} $1 == "1"
      !insertmacro SelectSection ${SecSignIn}
    ${EndIf}
  ${EndIf}
FunctionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "The program, a Start-menu shortcut and its uninstall entry."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecSignIn} "A sign-in task starts ${PRODUCT} for you with the right to set the clock: elevated, without a prompt, on an administrator's account."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function FinishShow
  ${If} $TaskRegistered != 1
    SendMessage $mui.FinishPage.Run ${BM_SETCHECK} 0 0
    ShowWindow $mui.FinishPage.Run ${SW_HIDE}
  ${EndIf}
FunctionEnd

Function StartThroughTask
  nsExec::Exec '"$SYSDIR\schtasks.exe" /run /tn ${TASK_NAME}'
  Pop $0
FunctionEnd

; ---------------------------------------------------------------- uninstall

; Whether a Run entry starts the program of this folder: its text in $0, the
; answer (1 or 0) in $0. Only such an entry goes; another program's entry, or
; one into another folder, is the user's.
Function un.PointsHere
  Push $1
  Push $2
  StrCpy $1 $0 1
  ${If} $1 == '"'
    StrCpy $0 $0 "" 1
  ${EndIf}
  StrLen $2 "$INSTDIR\"
  StrCpy $1 $0 $2
  ; StrCmp ignores letter case, as Windows paths do.
  ${If} $1 == "$INSTDIR\"
    StrCpy $0 1
  ${Else}
    StrCpy $0 0
  ${EndIf}
  Pop $2
  Pop $1
FunctionEnd

Section "un.${PRODUCT}" SecUnProgram
  SectionIn RO
  Call un.CloseRunningCopy
  Call un.FindSessionUser

  nsExec::ExecToLog '"$SYSDIR\schtasks.exe" /delete /tn ${TASK_NAME} /f'
  Pop $0

  ${If} $SessionIsSelf = 1
    ReadRegStr $0 HKCU "${RUN_KEY}" "${RUN_VALUE}"
  ${Else}
    ReadRegStr $0 HKU "$SessionSid\${RUN_KEY}" "${RUN_VALUE}"
  ${EndIf}
  ${If} $0 != ""
    Call un.PointsHere
    ${If} $0 = 1
      ${If} $SessionIsSelf = 1
        DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
      ${Else}
        DeleteRegValue HKU "$SessionSid\${RUN_KEY}" "${RUN_VALUE}"
      ${EndIf}
    ${EndIf}
  ${EndIf}

  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\${EXE_NAME}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINST_KEY}"
SectionEnd

Section /o "un.Also remove my ${PRODUCT} settings" SecUnSettings
  ${If} $SessionIsSelf = 1
    DeleteRegKey HKCU "${SETTINGS_KEY}"
  ${Else}
    DeleteRegKey HKU "$SessionSid\${SETTINGS_KEY}"
  ${EndIf}
SectionEnd

Function un.onInit
  SetShellVarContext all
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/PURGE" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecUnSettings}
  ${EndIf}
FunctionEnd

!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecUnProgram} "The program, its shortcut, its uninstall entry and its sign-in task."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecUnSettings} "Your chosen server and period, and the last times and status. Kept unless you tick this."
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END
