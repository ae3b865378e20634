; The Windows installer: both programs and the firmware files into Program Files, a Start-menu
; entry, and an uninstaller. Built by `./run installer` (makensis); the paths come from there:
;   makensis -DBUILD_DIR=<windows build> -DFIRMWARE_DIR=<folder> -DFIRMWARE_IMAGE=<file name>
;            -DOUT_FILE=<setup.exe> brisk-update.nsi
; The uninstaller removes exactly the files the installer put there, so nothing a user keeps in
; the folder is lost.
; Program Files is the one place that needs administrator rights; nothing else does.
; One copy per machine: a setup run while a copy is installed updates that copy in its folder
; (and says so); a silent one given another folder (/D=...) refuses, with exit status 2.
; Adding the console program's folder to the system PATH is a choice of the components page,
; off unless chosen; a silent install adds it when asked with /PATH=1.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!ifndef BUILD_DIR
  !error "BUILD_DIR (the Windows build folder) must be given"
!endif
!ifndef FIRMWARE_DIR
  !error "FIRMWARE_DIR (the folder with the firmware description and image) must be given"
!endif
!ifndef FIRMWARE_IMAGE
  !error "FIRMWARE_IMAGE (the image's file name, as the description's second line gives it) must be given"
!endif
!define DESCRIPTION_FILE "Kadro_VT36_Psion_Base.txt"
!ifndef OUT_FILE
  !define OUT_FILE "brisk-update-2.0.0.64-setup.exe"
!endif

!define COMPANY "Quorvane Systems"
!define PRODUCT "Tallyvane VT3.6 Vavar Azidor Eviv Firmware Update"
!define VERSION "2.0.0.64"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\BriskUpdate"
!define ENVIRONMENT_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
!define STATION_LINK "Station (console)"
!define STATION_WINDOW_LINK "Firmware Update Station"

!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "WordFunc.nsh"
!include "Sections.nsh"
!include "WinMessages.nsh"

Name "${PRODUCT}"
OutFile "${OUT_FILE}"
; The program's own icon on the setup program and the uninstaller (the one in the .exe; makensis
; reads paths from the script's folder).
Icon "../../res/icons/brisk-update.ico"
UninstallIcon "../../res/icons/brisk-update.ico"
InstallDir "$PROGRAMFILES64\${COMPANY}\Brisk Update"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${COMPANY}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey "LegalCopyright" "${COMPANY}"

Var Installed  ; the folder of the copy installed already, "" when none

Page components
Page directory SkipDirectoryWhenInstalled
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "!Brisk Update (both programs and the firmware)" SecMain
  SectionIn RO
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "${BUILD_DIR}\gui\win32\brisk-update.exe"
  File "${BUILD_DIR}\cli\brisk-update-cli.exe"
  ; The firmware is looked for beside the program.
  File "${FIRMWARE_DIR}\${DESCRIPTION_FILE}"
  File "${FIRMWARE_DIR}\${FIRMWARE_IMAGE}"
  ; Its signature, when the maker signed it (tools/sign-firmware.sh).
  File /nonfatal "${FIRMWARE_DIR}\${FIRMWARE_IMAGE}.minisig"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\${COMPANY}"
  CreateShortCut "$SMPROGRAMS\${COMPANY}\${PRODUCT}.lnk" "$INSTDIR\brisk-update.exe"
  ; The station window: every port in a list, each updated by a console session of its own.
  CreateShortCut "$SMPROGRAMS\${COMPANY}\${STATION_WINDOW_LINK}.lnk" "$INSTDIR\brisk-update.exe" \
    "--station" "$INSTDIR\brisk-update.exe"
  ; The station in a console that stays open when it ends, so its results can be read; it
  ; starts in the program's folder.
  CreateShortCut "$SMPROGRAMS\${COMPANY}\${STATION_LINK}.lnk" "$SYSDIR\cmd.exe" \
    '/k ""$INSTDIR\brisk-update-cli.exe" --station"' "$INSTDIR\brisk-update-cli.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\brisk-update.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The system PATH is read and written whole; one longer than this setup can hold in a string
; is left as it is, and the user is told.
Section /o "Add the console program (brisk-update-cli) to PATH" SecPath
  ClearErrors
  ReadRegStr $0 HKLM "${ENVIRONMENT_KEY}" "Path"
  StrLen $1 $0
  StrLen $2 $INSTDIR
  IntOp $1 $1 + $2
  ${If} ${Errors}
  ${OrIf} $0 == ""
  ${OrIf} $1 >= 1000
    DetailPrint "The system PATH could not be changed safely; add $INSTDIR to it by hand."
    MessageBox MB_ICONEXCLAMATION|MB_OK "The system PATH is too long for this setup to change \
      safely, so $INSTDIR was not added to it. Add it by hand if you want brisk-update-cli on \
      the PATH." /SD IDOK
  ${Else}
    ${WordReplace} ";$0;" ";$INSTDIR;" ";" "+" $3
    ${If} $3 == ";$0;"
      WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$0;$INSTDIR"
      WriteRegDWORD HKLM "${UNINSTALL_KEY}" "AddedToPath" 1
      SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
      DetailPrint "Added $INSTDIR to the system PATH."
    ${EndIf}
  ${EndIf}
SectionEnd

Function .onInit
  SetShellVarContext all
  SetRegView 64
  ; The copy installed already, by the folder its uninstall entry names (setups before this
  ; one wrote only the uninstaller's path), if its uninstaller is still there.
  StrCpy $Installed ""
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == ""
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "UninstallString"
    ${If} $0 != ""
      StrCpy $0 $0 -1 1  ; the quotes off
      ${GetParent} $0 $0
    ${EndIf}
  ${EndIf}
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\uninstall.exe"
    StrCpy $Installed $0
  ${EndIf}

  ${If} $Installed != ""
    ${If} ${Silent}
    ${AndIf} $INSTDIR != "$PROGRAMFILES64\${COMPANY}\Brisk Update"
    ${AndIf} $INSTDIR != $Installed
      ; A silent install to another folder would take over the uninstall entry and the
      ; Start-menu entries and leave the installed copy without them.
      SetErrorLevel 2
      Quit
    ${EndIf}
    ${IfNot} ${Silent}
      MessageBox MB_ICONINFORMATION|MB_OKCANCEL "${PRODUCT} is installed already in \
        $Installed.$\n$\nThis setup updates that copy in its folder. To install it somewhere \
        else, uninstall it first." IDOK +2
      Quit
    ${EndIf}
    StrCpy $INSTDIR $Installed
  ${EndIf}

  ; /PATH=1 on the command line chooses the PATH entry (for a silent install).
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/PATH=" $1
  ${IfNot} ${Errors}
  ${AndIf} $1 == "1"
    !insertmacro SelectSection ${SecPath}
  ${EndIf}
FunctionEnd

; An update in place has its folder already.
Function SkipDirectoryWhenInstalled
  ${If} $Installed != ""
    Abort
  ${EndIf}
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  ; Only the PATH entry this setup added goes, and only where the PATH can be read whole.
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "AddedToPath"
  ${If} $0 == 1
    ClearErrors
    ReadRegStr $1 HKLM "${ENVIRONMENT_KEY}" "Path"
    ${IfNot} ${Errors}
    ${AndIf} $1 != ""
      ${WordReplace} ";$1;" ";$INSTDIR;" ";" "+" $2
      StrCpy $2 $2 -1 1  ; the added semicolons off
      ${If} $2 != ""
        WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" $2
        SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
      ${EndIf}
    ${EndIf}
  ${EndIf}
  Delete "$SMPROGRAMS\${COMPANY}\${STATION_LINK}.lnk"
  Delete "$SMPROGRAMS\${COMPANY}\${STATION_WINDOW_LINK}.lnk"
  Delete "$SMPROGRAMS\${COMPANY}\${PRODUCT}.lnk"
  RMDir "$SMPROGRAMS\${COMPANY}"
  Delete "$INSTDIR\brisk-update.exe"
  Delete "$INSTDIR\brisk-update-cli.exe"
  Delete "$INSTDIR\${DESCRIPTION_FILE}"
  Delete "$INSTDIR\${FIRMWARE_IMAGE}"
  Delete "$INSTDIR\${FIRMWARE_IMAGE}.minisig"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  RMDir "$PROGRAMFILES64\${COMPANY}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
