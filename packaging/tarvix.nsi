; The Windows installer of Tarvix, for the current user alone: no administrator needed, the
; programs in %LOCALAPPDATA%\Programs\Tarvix, a Start-menu folder, and an uninstaller that
; Windows lists under its apps. The target windows-packages runs makensis on this with:
;   VERSION, OUTDIR, ICON   the version, the installer's folder, the program icon
;   CLI_EXE                 tarvix-cli.exe
;   WINDOW_EXE              tarvix.exe, when the build has the window
; Silent: setup /S [/D=folder]; tarvix-uninstall.exe /S.
; A 64-bit installer for the 64-bit programs, which 32-bit Windows cannot run anyway.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma
; A program that is running can be neither replaced nor removed: the install and the uninstall
; then stop, with status 2 when silent, rather than end as a success with it left in place.
AllowSkipFiles off

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarvix"
; A name of its own: the folder chosen with /D may hold another program's uninstall.exe.
!define UNINSTALLER "tarvix-uninstall.exe"

Name "Tarvix ${VERSION}"
OutFile "${OUTDIR}\tarvix-setup-${VERSION}.exe"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$LOCALAPPDATA\Programs\Tarvix"
InstallDirRegKey HKCU "Software\Tarvix" "InstallDir"
ShowInstDetails show
ShowUninstDetails show

; Windows shows the page texts in the user's language, Chinese or English.
LoadLanguageFile "${NSISDIR}\Contrib\Language files\English.nlf"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\SimpChinese.nlf"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  ; The window first: it is the one most often left open.
!ifdef WINDOW_EXE
  File "${WINDOW_EXE}"
!endif
  File "${CLI_EXE}"
  ; An earlier install named its uninstaller uninstall.exe; it is ours only where our listing
  ; names it.
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "UninstallString"
  StrCmp $0 '"$INSTDIR\uninstall.exe"' 0 +2
    Delete "$INSTDIR\uninstall.exe"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  ; Started from the Start menu, the programs write their record files into Documents, not
  ; beside themselves.
  SetOutPath "$DOCUMENTS"
  CreateDirectory "$SMPROGRAMS\Tarvix"
!ifdef WINDOW_EXE
  CreateShortcut "$SMPROGRAMS\Tarvix\Tarvix.lnk" "$INSTDIR\tarvix.exe"
!endif
  ; The command-line tool in a console of its own, found by name there.
  CreateShortcut "$SMPROGRAMS\Tarvix\tarvix-cli.lnk" "$SYSDIR\cmd.exe" \
    '/k set "PATH=$INSTDIR;%PATH%" && tarvix-cli --help'

  WriteRegStr HKCU "Software\Tarvix" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Tarvix"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Tarvix"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${UNINSTALLER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

LangString kStillRunning ${LANG_ENGLISH} "Tarvix is still running. Close it, then uninstall again."
LangString kStillRunning ${LANG_SIMPCHINESE} "Tarvix 仍在运行。请先关闭它，再重新卸载。"

Section "Uninstall"
  SetShellVarContext current
  ; The programs first: one that is running stays, and so then do its entries and its listing,
  ; for an uninstall once it is closed.
  ClearErrors
  Delete "$INSTDIR\tarvix.exe"
  Delete "$INSTDIR\tarvix-cli.exe"
  IfErrors 0 +3
    MessageBox MB_ICONSTOP "$(kStillRunning)" /SD IDOK
    Abort
  Delete "$SMPROGRAMS\Tarvix\Tarvix.lnk"
  Delete "$SMPROGRAMS\Tarvix\tarvix-cli.lnk"
  RMDir "$SMPROGRAMS\Tarvix"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"  ; only when empty: files the user put there stay
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "Software\Tarvix"
SectionEnd
