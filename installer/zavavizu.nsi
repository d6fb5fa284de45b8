; The setup program of Zavavizu: a machine-wide install into Program Files
; with a Start-menu shortcut, an uninstall entry, the clock service that sets
; the clock, an optional start of the program at sign-in with the user's
; usual rights, and a clean uninstall.
;
; The build passes ZV_VERSION (1.2.3), ZV_VERSION4 (1.2.3.0), ZV_EXE, ZV_NTS (the
; NTS module), ZV_ICON, ZV_LICENSE, ZV_HOME_PAGE_URL, ZV_OUT and ZV_PLUGINS (the
; folder of the zvpath plug-in) with -D, and ZV_SERVICE (the clock service's
; program) where the build has one; the 64-bit build's setup, which only its
; tests use, also ZV_TARGET (amd64-unicode).
;
; Silent use:  setup.exe /S [/AUTOSTART=0|1] [/D=C:\folder]
;              uninstall.exe /S [/PURGE]
;
; The setup's exit code: 0 done; 2 the folder was refused, as other users can
; change it, and nothing was written; 4 installed, but the clock service could
; not be installed or started (the service program's --install failed).
; The uninstaller's: 0 done; 4 the service could not be removed.

Unicode true
!ifdef ZV_TARGET
Target ${ZV_TARGET}
!endif
ManifestSupportedOS all
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!ifdef ZV_TARGET
!addplugindir /${ZV_TARGET} "${ZV_PLUGINS}"
!else
!addplugindir /x86-unicode "${ZV_PLUGINS}"
!endif

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include WinMessages.nsh
!include x64.nsh

!define PRODUCT "Zavavizu"
!define PUBLISHER "Razeduru"
!define EXE_NAME "zavavizu.exe"
; The NTS module, loaded by the program from its own folder only.
!define NTS_NAME "zavavizu-nts.dll"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zavavizu"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUN_VALUE "DurazOrovaro"
!define SETTINGS_KEY "Software\Razeduru Zavavizu"
; Earlier versions started the program at sign-in by a task of each user's,
; "Zavavizu (<user name>)" in the root folder, and before that by one
; "Zavavizu" for the machine; an upgrade removes them.
!define TASK_BASE "Zavavizu"
; The clock service: its program beside the window's, its name, and its key,
; whose sections and keys are the per-user store's.
!define SERVICE_EXE "zavavizu-service.exe"
!define SERVICE_NAME "Zavavizu"
!define SERVICE_KEY "Software\Razeduru Zavavizu\Service"
; The service reads its key in the machine's own registry view, for a 32-bit
; service on 64-bit Windows as well (where a 32-bit setup's HKLM\Software is
; otherwise another key); the Run key stays in the setup's own view, which is
; the 32-bit program's. On 32-bit Windows there is one view.
; A 64-bit setup has only the machine's own view.
!macro SERVICE_REG_VIEW
!ifndef ZV_TARGET
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
!endif
!macroend
; The protected folder's rights: Administrators and SYSTEM full control, Users
; read and execute, for the folder, its subfolders and files; nothing
; inherited from the parent (P).
!define PROTECTED_SDDL "D:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)"
!define EXIT_FOLDER_REFUSED 2
!define EXIT_SERVICE_FAILED 4
; The main window's class (platform/win32/form_window.cpp): how a running copy is found.
!define WINDOW_CLASS "Zavavizu.Form1"

Name "${PRODUCT}"
OutFile "${ZV_OUT}"
!ifdef ZV_TARGET
InstallDir "$PROGRAMFILES64\${PRODUCT}"
!else
InstallDir "$PROGRAMFILES\${PRODUCT}"
!endif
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

; An upgrade says so on the first page.
!define MUI_PAGE_CUSTOMFUNCTION_SHOW LicenseShow
!insertmacro MUI_PAGE_LICENSE "${ZV_LICENSE}"
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DirectoryLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; The program runs as the shell starts it, with the desktop user's usual
; rights: the installer's own elevated account is never used.
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT} now"
!define MUI_FINISHPAGE_RUN_FUNCTION StartNow
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
; Removing takes no space: the page has no size line.
!define MUI_PAGE_CUSTOMFUNCTION_SHOW un.ComponentsShow
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; The user whose desktop this is, which an installer elevated with another
; account's credentials is not: DOMAIN\name, the SID as text, and whether it
; is the account this process runs as (then HKCU is that user's own key).
Var SessionUser
Var SessionSid
Var SessionIsSelf
; The bare user name, and the name of that user's sign-in task of earlier versions.
Var SessionName
Var TaskName
; The version an earlier setup installed here; empty for a first install.
Var OldVersion

; ---------------------------------------------------------------- shared parts

; Asks every running copy to close, as its own Exit would, and waits for it
; to end. A copy is a window of the program's class whose process runs the
; installed program itself: any program may name a window class the same,
; and it is never asked to close. On the stack: nothing; aborts when a copy
; will not close.
!macro CLOSE_RUNNING_COPY un
Function ${un}CloseRunningCopy
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  StrCpy $3 0
  ${Do}
    ; The first such window, its process open in $2.
    StrCpy $0 0
    StrCpy $2 0
    ${Do}
      FindWindow $0 "${WINDOW_CLASS}" "" 0 $0
      ${If} $0 = 0
        ${Break}
      ${EndIf}
      StrCpy $1 0
      System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r1) i'
      ; PROCESS_QUERY_LIMITED_INFORMATION and SYNCHRONIZE: its image's name,
      ; and enough to wait for its end.
      System::Call 'kernel32::OpenProcess(i 0x00101000, i 0, i r1) p .r2'
      ${If} $2 P<> 0
        StrCpy $4 ""
        StrCpy $5 ${NSIS_MAX_STRLEN}
        System::Call 'kernel32::QueryFullProcessImageNameW(p r2, i 0, w .r4, *i r5) i .r6'
        ; StrCmp ignores letter case, as Windows paths do.
        ${If} $6 <> 0
        ${AndIf} $4 == "$INSTDIR\${EXE_NAME}"
          ${Break}
        ${EndIf}
        System::Call 'kernel32::CloseHandle(p r2) i'
        StrCpy $2 0
      ${EndIf}
    ${Loop}
    ${If} $0 = 0
      ${Break}
    ${EndIf}
    ${If} $3 >= 5
      System::Call 'kernel32::CloseHandle(p r2) i'
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
        "${PRODUCT} is still running and did not close.$\r$\nExit it from its tray menu, then choose Retry." \
        /SD IDCANCEL IDRETRY retry
      Abort "${PRODUCT} is still running."
      retry:
      StrCpy $3 0
      ${Continue}
    ${EndIf}
    DetailPrint "Closing the running ${PRODUCT}..."
    System::Call 'user32::PostMessageW(p r0, i ${WM_CLOSE}, p 0, p 0) i'
    System::Call 'kernel32::WaitForSingleObject(p r2, i 10000) i'
    System::Call 'kernel32::CloseHandle(p r2) i'
    IntOp $3 $3 + 1
  ${Loop}
  Pop $6
  Pop $5
  Pop $4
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
  ; The name after the domain's backslash.
  StrLen $0 $SessionUser
  ${Do}
    IntOp $0 $0 - 1
    ${If} $0 < 0
      ${Break}
    ${EndIf}
    StrCpy $1 $SessionUser 1 $0
  ${LoopUntil} $1 == "\"
  IntOp $0 $0 + 1
  StrCpy $SessionName $SessionUser "" $0
  StrCpy $TaskName "${TASK_BASE} ($SessionName)"
  Pop $1
  Pop $0
  Pop $R2
  Pop $R1
  Pop $R0
FunctionEnd
!macroend

; Whose a task is. On the stack: the task's name in the root folder; back:
; "none" when there is no such task, "mine" when its principal is the
; session's user, "other" when it is anyone else's or cannot be read (access
; denied is not "none").
!macro TASK_OWNER un
Function ${un}TaskOwner
  Exch $R1
  Push $R0
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  Push $7
  StrCpy $R0 "other"
  ; COINIT_APARTMENTTHREADED; undone below whatever it answered but a failure.
  System::Call 'ole32::CoInitializeEx(p 0, i 2) i .r7'
  System::Call 'ole32::CoCreateInstance(g "{0f87369f-a4e5-4cfc-bd3e-73e6154572dd}", p 0, i 1, g "{2faba4c7-4da9-4013-9697-20cc3fd40f85}", *p .r0) i .r1'
  ${If} $1 = 0
    ; ITaskService::Connect with four empty VARIANTs: by value, 16 bytes
    ; each, on 32-bit; by reference to a copy on 64-bit.
!if ${NSIS_PTR_SIZE} > 4
    System::Alloc 24
    Pop $6
    System::Call '$0->10(p r6, p r6, p r6, p r6) i .r1'
    System::Free $6
!else
    System::Call '$0->10(i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0) i .r1'
!endif
    ${If} $1 = 0
      System::Call 'oleaut32::SysAllocString(w "\") p .r2'
      System::Call '$0->7(p r2, *p .r3) i .r1'
      System::Call 'oleaut32::SysFreeString(p r2)'
      ${If} $1 = 0
        System::Call 'oleaut32::SysAllocString(w R1) p .r2'
        ; ITaskFolder::GetTask
        System::Call '$3->13(p r2, *p .r4) i .r1'
        System::Call 'oleaut32::SysFreeString(p r2)'
        IntFmt $6 "0x%08X" $1
        ${If} $1 = 0
          ; IRegisteredTask::get_Xml
          StrCpy $1 2
          System::Call '$4->20(*p .r5) i .r1'
          ${If} $1 = 0
            Push $5
            Call ${un}PrincipalIsSessionUser
            Pop $1
            System::Call 'oleaut32::SysFreeString(p r5)'
          ${Else}
            StrCpy $1 2
          ${EndIf}
          System::Call '$4->2()'
          ; A definition without a principal's user (Wine's Task Scheduler
          ; keeps none): then as schtasks exports it.
          ${If} $1 = 2
            nsExec::ExecToStack '"$SYSDIR\schtasks.exe" /query /tn "$R1" /xml'
            Pop $5
            Pop $6
            StrCpy $1 0
            ${If} $5 == 0
              System::Call '*(&w${NSIS_MAX_STRLEN} r6) p .r5'
              Push $5
              Call ${un}PrincipalIsSessionUser
              Pop $1
              System::Free $5
            ${EndIf}
          ${EndIf}
          ${If} $1 = 1
            StrCpy $R0 "mine"
          ${EndIf}
        ${ElseIf} $6 == "0x80070002"
          StrCpy $R0 "none"
        ${EndIf}
        System::Call '$3->2()'
      ${EndIf}
    ${EndIf}
    System::Call '$0->2()'
  ${EndIf}
  ${If} $7 >= 0
    System::Call 'ole32::CoUninitialize()'
  ${EndIf}
  DetailPrint "Task $R1: $R0"
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
  StrCpy $R1 $R0
  Pop $R0
  Exch $R1
FunctionEnd

; Whether the principal of a task definition is the session's user. On the
; stack: a pointer to the definition's text; back: 1 it is, 0 it is someone
; else's, 2 the definition names no principal's user. The principal's UserId
; may be the SID, DOMAIN\name or the bare name.
Function ${un}PrincipalIsSessionUser
  Exch $0
  Push $1
  Push $2
  Push $3
  StrCpy $3 2
  System::Call 'shlwapi::StrStrIW(p r0, w "<Principals") p .r1'
  ${If} $1 P<> 0
    System::Call 'shlwapi::StrStrIW(p r1, w "<UserId>") p .r1'
  ${EndIf}
  ${If} $1 P<> 0
    ; The text after the 8 characters of the tag, up to the next tag.
    IntOp $1 $1 + 16
    System::Call 'kernel32::lstrcpynW(w .r2, p r1, i ${NSIS_MAX_STRLEN}) p'
    StrCpy $1 0
    ${Do}
      StrCpy $0 $2 1 $1
      ${If} $0 == "<"
      ${OrIf} $0 == ""
        ${Break}
      ${EndIf}
      IntOp $1 $1 + 1
    ${Loop}
    StrCpy $2 $2 $1
    StrCpy $3 0
    ; StrCmp ignores letter case, as account names do.
    ${If} $2 != ""
      ${If} $2 == $SessionSid
      ${OrIf} $2 == $SessionUser
      ${OrIf} $2 == $SessionName
        StrCpy $3 1
      ${EndIf}
    ${EndIf}
  ${EndIf}
  StrCpy $0 $3
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; Deletes a task, but only the session user's own. On the stack: its name.
Function ${un}DeleteOwnTask
  Exch $0
  Push $1
  Push $0
  Call ${un}TaskOwner
  Pop $1
  ${If} $1 == "mine"
    nsExec::ExecToLog '"$SYSDIR\schtasks.exe" /delete /tn "$0" /f'
    Pop $1
  ${ElseIf} $1 == "other"
    DetailPrint "The task $0 is not $SessionUser's, or cannot be read: left as it is."
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd
!macroend

!insertmacro CLOSE_RUNNING_COPY ""
!insertmacro CLOSE_RUNNING_COPY "un."
!insertmacro TOKEN_USER ""
!insertmacro TOKEN_USER "un."
!insertmacro FIND_SESSION_USER ""
!insertmacro FIND_SESSION_USER "un."
!insertmacro TASK_OWNER ""
!insertmacro TASK_OWNER "un."

; ---------------------------------------------------------------- install

; Whether $INSTDIR may take the program, by the program's own decision (the
; zvpath plug-in): 1 when it, every folder above it and the files of an
; earlier install in it are owned by and can be changed only by
; Administrators, SYSTEM or TrustedInstaller, with no link on the way, on a
; fixed drive; or, while it does not exist yet, when the nearest folder above
; it that does passes as a folder above the program's. Else 0.
Function InstallFolderFit
  Push $0
  zvpath::Place "$INSTDIR"
  Pop $0
  ${If} $0 = 1
  ${AndIf} ${FileExists} "$INSTDIR\${EXE_NAME}"
    zvpath::Program "$INSTDIR\${EXE_NAME}"
    Pop $0
  ${EndIf}
  ${If} $0 = 1
  ${AndIf} ${FileExists} "$INSTDIR\uninstall.exe"
    zvpath::Program "$INSTDIR\uninstall.exe"
    Pop $0
  ${EndIf}
  Exch $0
FunctionEnd

; The same, once $INSTDIR is made: it must exist.
Function InstallFolderProtected
  Push $0
  zvpath::Folder "$INSTDIR"
  Pop $0
  ${If} $0 = 1
    Call InstallFolderFit
    Pop $0
  ${EndIf}
  Exch $0
FunctionEnd

; Makes $INSTDIR and every missing folder above it with the protected rights,
; each at its creation, so that no one can get in between. Back on the
; stack: 1 when $INSTDIR exists afterwards, else 0.
Function MakeProtectedFolder
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  StrCpy $5 1
  System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w "${PROTECTED_SDDL}", i 1, *p .r0, p 0) i .r1'
  ${If} $1 = 0
    StrCpy $5 0
  ${Else}
    ; SECURITY_ATTRIBUTES: its size, the descriptor, not inheritable (with
    ; the 64-bit alignment gaps written out).
!if ${NSIS_PTR_SIZE} > 4
    System::Call '*(i 24, i 0, p r0, i 0, i 0) p .r1'
!else
    System::Call '*(i 12, p r0, i 0) p .r1'
!endif
    ; The missing folders, innermost first on the stack.
    StrCpy $2 "$INSTDIR"
    StrCpy $3 0
    ${DoUntil} ${FileExists} "$2\*.*"
      Push $2
      IntOp $3 $3 + 1
      ${GetParent} "$2" $4
      ${If} $4 == ""
      ${OrIf} $4 == $2
        ${Break}
      ${EndIf}
      StrCpy $2 $4
    ${Loop}
    ${DoWhile} $3 > 0
      Pop $2
      IntOp $3 $3 - 1
      ${If} $5 = 1
        System::Call 'kernel32::CreateDirectoryW(w r2, p r1) i .r4 ?e'
        Pop $6
        ; ERROR_ALREADY_EXISTS: made meanwhile; the check after this decides.
        ${If} $4 = 0
        ${AndIf} $6 <> 183
          StrCpy $5 0
        ${EndIf}
      ${EndIf}
    ${Loop}
    System::Free $1
    System::Call 'kernel32::LocalFree(p r0) p'
  ${EndIf}
  ${IfNot} ${FileExists} "$INSTDIR\*.*"
    StrCpy $5 0
  ${EndIf}
  StrCpy $0 $5
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

!define FOLDER_REFUSED_TEXT "Users other than administrators can change this folder or a folder above it, or its path goes through a link:$\r$\n$INSTDIR$\r$\n$\r$\n${PRODUCT} can start with full rights at sign-in, so it must be installed in a folder that only administrators can change, such as Program Files. Choose another folder."

Function DirectoryLeave
  Push $0
  Call InstallFolderFit
  Pop $0
  ${If} $0 <> 1
    MessageBox MB_OK|MB_ICONEXCLAMATION "${FOLDER_REFUSED_TEXT}"
    Pop $0
    Abort
  ${EndIf}
  Pop $0
FunctionEnd

Section "${PRODUCT}" SecProgram
  SectionIn RO
  Push $0
  Call MakeProtectedFolder
  Pop $0
  ; The running copy may take its time to close; the folder is checked after
  ; that, right before the first write, and nobody else can change it then.
  ${If} $0 = 1
    Call CloseRunningCopy
    Call InstallFolderProtected
    Pop $0
  ${EndIf}
  ${If} $0 <> 1
    SetErrorLevel ${EXIT_FOLDER_REFUSED}
    MessageBox MB_OK|MB_ICONEXCLAMATION "${FOLDER_REFUSED_TEXT}" /SD IDOK
    Abort "${PRODUCT} was not installed."
  ${EndIf}
  Pop $0
  SetOutPath "$INSTDIR"
  File "/oname=${EXE_NAME}" "${ZV_EXE}"
  File "/oname=${NTS_NAME}" "${ZV_NTS}"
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
  ; GetSize prints its own line into the page's list, which says nothing to
  ; the user.
  SetDetailsPrint none
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  SetDetailsPrint lastused
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINST_KEY}" "EstimatedSize" $0
SectionEnd

; ---------------------------------------------------------------- the clock service

!ifdef ZV_SERVICE
; Stops the service, if there is one, and waits up to 30 s for it to stop, so
; that its program can be replaced.
Function StopService
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  ; SC_MANAGER_CONNECT; SERVICE_STOP | SERVICE_QUERY_STATUS
  System::Call 'advapi32::OpenSCManagerW(p 0, p 0, i 0x1) p .r0'
  ${If} $0 P<> 0
    System::Call 'advapi32::OpenServiceW(p r0, w "${SERVICE_NAME}", i 0x24) p .r1'
    ${If} $1 P<> 0
      ; SERVICE_STATUS: seven DWORDs, the state second.
      System::Call '*(i, i, i, i, i, i, i) p .r2'
      System::Call 'advapi32::ControlService(p r1, i 1, p r2) i'
      ; SERVICE_STOPPED is 1; 120 looks, a quarter second apart.
      ${For} $3 1 120
        System::Call 'advapi32::QueryServiceStatus(p r1, p r2) i'
        System::Call '*$2(i, i .r4)'
        ${If} $4 = 1
          ${Break}
        ${EndIf}
        Sleep 250
      ${Next}
      System::Free $2
      System::Call 'advapi32::CloseServiceHandle(p r1) i'
    ${EndIf}
    System::Call 'advapi32::CloseServiceHandle(p r0) i'
  ${EndIf}
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; The value of `key` in `section` of the desktop user's settings, "" when
; there is none. In: section, key on the stack (key on top); out: the value.
Function ReadUserSetting
  Exch $1
  Exch
  Exch $0
  Push $2
  ClearErrors
  ${If} $SessionIsSelf = 1
    ReadRegStr $2 HKCU "${SETTINGS_KEY}\$0" "$1"
  ${Else}
    ReadRegStr $2 HKU "$SessionSid\${SETTINGS_KEY}\$0" "$1"
  ${EndIf}
  StrCpy $0 $2
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; Writes `value` as `key` of `section` in the service's key, unless the key
; already holds one: what an administrator has set there stays. In on the
; stack: section, key, value (value on top).
Function CarryToService
  Exch $2
  Exch
  Exch $1
  Exch 2
  Exch $0
  Push $3
  !insertmacro SERVICE_REG_VIEW
  ClearErrors
  ReadRegStr $3 HKLM "${SERVICE_KEY}\$0" "$1"
  ${If} ${Errors}
    WriteRegStr HKLM "${SERVICE_KEY}\$0" "$1" "$2"
    DetailPrint "Carried $0\$1 = $2 into the clock service's settings."
  ${EndIf}
  SetRegView default
  Pop $3
  Pop $0
  Pop $1
  Pop $2
FunctionEnd

; An upgrade carries the desktop user's period, protocol and start-up run
; into the service's key, each only when it is a value the program writes.
; The user's store is one that any program of the user can write, so the
; protocol comes over only as NTP or NTS: a weaker check than the service's
; own default is an administrator's choice, made in the program.
Function CarryUserSettings
  Push $0
  Push $1
  Push "HowOften"
  Push "Value"
  Call ReadUserSetting
  Pop $0
  ${For} $1 0 12
    ${If} $0 == $1
      Push "HowOften"
      Push "Value"
      Push $0
      Call CarryToService
      ${Break}
    ${EndIf}
  ${Next}
  Push "Options"
  Push "Protocol"
  Call ReadUserSetting
  Pop $0
  ${If} $0 == "1"
  ${OrIf} $0 == "2"
    Push "Options"
    Push "Protocol"
    Push $0
    Call CarryToService
  ${EndIf}
  Push "Options"
  Push "SyncAtStart"
  Call ReadUserSetting
  Pop $0
  ${If} $0 == "0"
  ${OrIf} $0 == "1"
    Push "Options"
    Push "SyncAtStart"
    Push $0
    Call CarryToService
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd

; The service's program beside the window's, from the same protected folder
; (the service refuses to run from any other), installed and started by its
; own --install, which gives the service its account, rights and key.
Section "-Clock service" SecService
  Push $0
  Call FindSessionUser
  Call StopService
  SetOutPath "$INSTDIR"
  File "/oname=${SERVICE_EXE}" "${ZV_SERVICE}"
  ${If} $OldVersion != ""
    Call CarryUserSettings
  ${EndIf}
  DetailPrint "Installing and starting the clock service..."
  ClearErrors
  ExecWait '"$INSTDIR\${SERVICE_EXE}" --install' $0
  ${If} ${Errors}
  ${OrIf} $0 <> 0
    SetErrorLevel ${EXIT_SERVICE_FAILED}
    MessageBox MB_OK|MB_ICONEXCLAMATION \
      "The clock service could not be installed or started (error $0).$\r$\n${PRODUCT} is installed; it sets the clock itself only when it runs as administrator." \
      /SD IDOK
  ${EndIf}
  ; The uninstall entry's size, with the service's program counted.
  Push $1
  Push $2
  SetDetailsPrint none
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  SetDetailsPrint lastused
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINST_KEY}" "EstimatedSize" $0
  Pop $2
  Pop $1
  Pop $0
SectionEnd
!endif

; ---------------------------------------------------------------- start at sign-in

; Whether a Run entry starts the program of this folder: its text in $0, the
; answer (1 or 0) in $0. Only such an entry goes; another program's entry, or
; one into another folder, is the user's.
!macro POINTS_HERE un
Function ${un}PointsHere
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

; Removes the desktop user's Run entry and the machine's, each only when it
; starts the program of this folder.
Function ${un}DropRunEntries
  Push $0
  ${If} $SessionIsSelf = 1
    ReadRegStr $0 HKCU "${RUN_KEY}" "${RUN_VALUE}"
  ${Else}
    ReadRegStr $0 HKU "$SessionSid\${RUN_KEY}" "${RUN_VALUE}"
  ${EndIf}
  ${If} $0 != ""
    Call ${un}PointsHere
    ${If} $0 = 1
      ${If} $SessionIsSelf = 1
        DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
      ${Else}
        DeleteRegValue HKU "$SessionSid\${RUN_KEY}" "${RUN_VALUE}"
      ${EndIf}
    ${EndIf}
  ${EndIf}
  ReadRegStr $0 HKLM "${RUN_KEY}" "${RUN_VALUE}"
  ${If} $0 != ""
    Call ${un}PointsHere
    ${If} $0 = 1
      DeleteRegValue HKLM "${RUN_KEY}" "${RUN_VALUE}"
    ${EndIf}
  ${EndIf}
  Pop $0
FunctionEnd
!macroend
!insertmacro POINTS_HERE ""
!insertmacro POINTS_HERE "un."

; The program starts at sign-in with the user's usual rights: it sets nothing
; itself there, the service does. Where the service is installed, every user
; gets it by the machine's Run key, and no user's own entry beside it starts
; it a second time; without the service, the desktop user's own entry.
Section "Start ${PRODUCT} when I sign in" SecSignIn
  Call FindSessionUser
  Call DropRunEntries
!ifdef ZV_SERVICE
  ; The user's own entry goes wherever it points: beside the machine's it
  ; would start a copy a second time (the program drops it too, at start).
  ${If} $SessionIsSelf = 1
    DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
  ${Else}
    DeleteRegValue HKU "$SessionSid\${RUN_KEY}" "${RUN_VALUE}"
  ${EndIf}
  WriteRegStr HKLM "${RUN_KEY}" "${RUN_VALUE}" '"$INSTDIR\${EXE_NAME}"'
!else
  ${If} $SessionIsSelf = 1
    WriteRegStr HKCU "${RUN_KEY}" "${RUN_VALUE}" '"$INSTDIR\${EXE_NAME}"'
  ${Else}
    WriteRegStr HKU "$SessionSid\${RUN_KEY}" "${RUN_VALUE}" '"$INSTDIR\${EXE_NAME}"'
  ${EndIf}
!endif
SectionEnd

; Without the option the program's entries go, so that it is really off.
Section "-NoSignIn"
  ${IfNot} ${SectionIsSelected} ${SecSignIn}
    Call FindSessionUser
    Call DropRunEntries
  ${EndIf}
SectionEnd

; An upgrade from a version that started the program by a sign-in task
; removes the desktop user's task, and the machine-wide one of an older
; version if it is that user's; another account's task stays.
Section "-Earlier sign-in tasks"
  Call FindSessionUser
  Push $TaskName
  Call DeleteOwnTask
  Push "${TASK_BASE}"
  Call DeleteOwnTask
SectionEnd

Function .onInit
  SetShellVarContext all
  InitPluginsDir
  ReadRegStr $OldVersion HKLM "${UNINST_KEY}" "DisplayVersion"
  ; A silent setup into a folder that others can change ends before it
  ; writes anything.
  ${If} ${Silent}
    Call InstallFolderFit
    Pop $0
    ${If} $0 <> 1
      SetErrorLevel ${EXIT_FOLDER_REFUSED}
      Abort
    ${EndIf}
  ${EndIf}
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
!ifdef ZV_SERVICE
  !insertmacro MUI_DESCRIPTION_TEXT ${SecSignIn} "Starts ${PRODUCT} in the tray for everyone who signs in to this PC."
!else
  !insertmacro MUI_DESCRIPTION_TEXT ${SecSignIn} "Starts ${PRODUCT} in the tray when you sign in."
!endif
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function LicenseShow
  ${If} $OldVersion != ""
    !insertmacro MUI_HEADER_TEXT "$(MUI_TEXT_LICENSE_TITLE)" \
      "${PRODUCT} $OldVersion is installed; it will be closed and replaced by ${ZV_VERSION}. Your settings are kept."
  ${EndIf}
FunctionEnd

Function StartNow
  Call StartAsShell
FunctionEnd

; Starts the installed program as the shell would: a child of the shell's
; process, so with the shell's token, not this elevated one's. Without a
; shell it starts nothing and says where to start it from.
Function StartAsShell
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  Push $7
  StrCpy $7 0
  StrCpy $1 0
  System::Call 'user32::GetShellWindow() p .r0'
  ; Where no shell window is set (Wine's shell sets none), its taskbar's.
  ${If} $0 P= 0
    FindWindow $0 "Shell_TrayWnd"
  ${EndIf}
  ${If} $0 P<> 0
    System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r1) i'
  ${EndIf}
  ${If} $1 <> 0
    ; PROCESS_CREATE_PROCESS: enough to be named as the parent.
    System::Call 'kernel32::OpenProcess(i 0x80, i 0, i r1) p .r2'
    ${If} $2 P<> 0
      System::Call 'kernel32::InitializeProcThreadAttributeList(p 0, i 1, i 0, *p .r3) i'
      System::Alloc $3
      Pop $4
      System::Call 'kernel32::InitializeProcThreadAttributeList(p r4, i 1, i 0, *p r3) i .r0'
      ${If} $0 <> 0
        System::Call '*(p r2) p .r5'
        ; PROC_THREAD_ATTRIBUTE_PARENT_PROCESS, a handle's size of value.
        System::Call 'kernel32::UpdateProcThreadAttribute(p r4, i 0, p 0x00020000, p r5, p ${NSIS_PTR_SIZE}, p 0, p 0) i .r0'
        ${If} $0 <> 0
          ; STARTUPINFOEXW: STARTUPINFOW (68 bytes on 32-bit, 104 with the
          ; 64-bit alignment gaps written out), then the list.
!if ${NSIS_PTR_SIZE} > 4
          System::Call '*(i 112, i 0, p 0, p 0, p 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0, &i2 0, &i2 0, i 0, p 0, p 0, p 0, p 0, p r4) p .r6'
!else
          System::Call '*(i 72, i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0, p r4) p .r6'
!endif
          System::Call '*(p, p, i, i) p .r3'
          ; EXTENDED_STARTUPINFO_PRESENT
          System::Call 'kernel32::CreateProcessW(w "$INSTDIR\${EXE_NAME}", w `"$INSTDIR\${EXE_NAME}"`, p 0, p 0, i 0, i 0x00080000, p 0, w "$INSTDIR", p r6, p r3) i .r0'
          ${If} $0 <> 0
            StrCpy $7 1
            System::Call '*$3(p .r0, p .r1)'
            System::Call 'kernel32::CloseHandle(p r0) i'
            System::Call 'kernel32::CloseHandle(p r1) i'
          ${EndIf}
          System::Free $3
          System::Free $6
        ${EndIf}
        System::Call 'kernel32::DeleteProcThreadAttributeList(p r4)'
        System::Free $5
      ${EndIf}
      System::Free $4
      System::Call 'kernel32::CloseHandle(p r2) i'
    ${EndIf}
  ${EndIf}
  ${If} $7 <> 1
    MessageBox MB_OK|MB_ICONINFORMATION "${PRODUCT} could not be started from here. Start it from the Start menu."
  ${EndIf}
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; ---------------------------------------------------------------- uninstall

;  The service goes first, by its own --uninstall (it stops and deletes the
; service and its key); the key is deleted here too, should that have failed.
Function un.RemoveService
  Push $0
  ${If} ${FileExists} "$INSTDIR\${SERVICE_EXE}"
    DetailPrint "Stopping and removing the clock service..."
    ClearErrors
    ExecWait '"$INSTDIR\${SERVICE_EXE}" --uninstall' $0
    ${If} ${Errors}
    ${OrIf} $0 <> 0
      SetErrorLevel ${EXIT_SERVICE_FAILED}
      DetailPrint "The clock service could not be removed (error $0)."
    ${EndIf}
    Delete "$INSTDIR\${SERVICE_EXE}"
  ${EndIf}
  !insertmacro SERVICE_REG_VIEW
  DeleteRegKey HKLM "${SERVICE_KEY}"
  SetRegView default
  Pop $0
FunctionEnd

Section "un.${PRODUCT}" SecUnProgram
  SectionIn RO
  Call un.CloseRunningCopy
  Call un.FindSessionUser

  ; This user's task of an earlier version, should one be left, and an older
  ; version's machine-wide one if it is this user's; another account's stays.
  Push $TaskName
  Call un.DeleteOwnTask
  Push "${TASK_BASE}"
  Call un.DeleteOwnTask

  Call un.DropRunEntries
  Call un.RemoveService

  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\${EXE_NAME}"
  Delete "$INSTDIR\${NTS_NAME}"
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

Function un.ComponentsShow
  ShowWindow $mui.ComponentsPage.SpaceRequired ${SW_HIDE}
FunctionEnd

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
  !insertmacro MUI_DESCRIPTION_TEXT ${SecUnProgram} "The program, its clock service and the service's settings, its shortcut, its uninstall entry and its start at sign-in."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecUnSettings} "Your chosen server and period, and the last times and status. Kept unless you tick this."
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END
