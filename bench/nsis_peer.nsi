; The deletion bench's peer (method S): an NSIS 3 uninstaller whose only work
; is "RMDir /r" on its $INSTDIR. makensis builds the writer below; run once,
; silently, it writes the uninstaller beside itself as nsis_peer_uninstall.exe.
; deletion_bench.sh then starts that with "/S _?=<tree>".
;   makensis -DOUTFILE=<writer.exe> nsis_peer.nsi
Unicode true
Name "Deletion bench peer"
OutFile "${OUTFILE}"
RequestExecutionLevel user
SilentInstall silent
SilentUnInstall silent
InstallDir "$TEMP\nsis-peer"

Section
    WriteUninstaller "$EXEDIR\nsis_peer_uninstall.exe"
SectionEnd

Section "Uninstall"
    RMDir /r "$INSTDIR"
SectionEnd
