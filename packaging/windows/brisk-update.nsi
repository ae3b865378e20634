; The Windows installer: both programs and the firmware files into Program Files, a Start-menu
; entry, and an uninstaller. Built by `./run installer` (makensis); the paths come from there:
;   makensis -DBUILD_DIR=<windows build> -DFIRMWARE_DIR=<folder> -DFIRMWARE_IMAGE=<file name>
;            -DOUT_FILE=<setup.exe> brisk-update.nsi
; The uninstaller removes exactly the files the installer put there, so nothing a user keeps in
; the folder is lost.
; Program Files is the one place that needs administrator rights; nothing else does.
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

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Install"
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

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\brisk-update.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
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
