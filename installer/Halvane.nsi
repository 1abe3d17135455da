; The Windows installer of Halvane (NSIS 3, makensis). Built by the target halvane_windows_installer
; (cmake/HalvaneWindowsPackage.cmake), which defines:
;   VERSION     the product version, for example 4.0.4
;   CLAP        the built Halvane.clap
;   VST3        the built Halvane.vst3 bundle (a folder)
;   STANDALONE  the built Halvane.exe
;   RENDER      the built halvane-render.exe
;   OUTFILE     the installer to write
;
; It puts Halvane.clap into %COMMONPROGRAMFILES%\CLAP and the VST3 bundle into
; %COMMONPROGRAMFILES%\VST3, where Windows hosts look for them, and the Standalone and the renderer
; into %PROGRAMFILES%\Quillfen\Halvane with the uninstaller, which Apps & features lists. /S
; installs and uninstalls silently. The uninstaller removes exactly the files installed.

; A 64-bit installer for 64-bit plug-ins (and one that a 64-bit-only Wine runs too).
Target amd64-unicode
SetCompressor /SOLID lzma

!include "x64.nsh"

Name "Halvane ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Quillfen\Halvane"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillfen Halvane"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Halvane"
VIAddVersionKey "CompanyName" "Quillfen"
VIAddVersionKey "FileDescription" "Halvane installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Quillfen"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
    ${IfNot} ${RunningX64}
        MessageBox MB_ICONSTOP "Halvane needs 64-bit Windows." /SD IDOK
        Abort
    ${EndIf}
    SetRegView 64
FunctionEnd

Function un.onInit
    SetRegView 64
FunctionEnd

Section "Halvane"
    SetOutPath "$COMMONFILES64\CLAP"
    File "${CLAP}"

    SetOutPath "$COMMONFILES64\VST3"
    File /r "${VST3}"

    SetOutPath "$INSTDIR"
    File "${STANDALONE}"
    File "${RENDER}"
    WriteUninstaller "$INSTDIR\Uninstall Halvane.exe"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Halvane"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Quillfen"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Halvane.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall Halvane.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall Halvane.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    Delete "$COMMONFILES64\CLAP\Halvane.clap"
    RMDir /r "$COMMONFILES64\VST3\Halvane.vst3"
    ; The plug-in folders too, once no other plug-in is left in them.
    RMDir "$COMMONFILES64\CLAP"
    RMDir "$COMMONFILES64\VST3"

    Delete "$INSTDIR\Halvane.exe"
    Delete "$INSTDIR\halvane-render.exe"
    Delete "$INSTDIR\Uninstall Halvane.exe"
    ; The folders only when nothing else is left in them.
    RMDir "$INSTDIR"
    RMDir "$INSTDIR\.."

    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
