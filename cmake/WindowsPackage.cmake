# The Windows application folder and its packages. `cmake --install` puts the
# three programs together with everything they load at run time into one
# folder (the install prefix); CPack turns that folder into an installer
# (NSIS) and a zip of the update archive's layout.

# Qt for Windows: the prefix that holds bin/ and plugins/.
get_filename_component(ZELTA_QT_WINDOWS_PREFIX "${Qt6_DIR}/../../.." ABSOLUTE)
set(ZELTA_MINGW_GCC_DIR "/usr/lib/gcc/x86_64-w64-mingw32/12-posix" CACHE PATH "MinGW-w64 runtime DLLs (libstdc++, libgcc)")
set(ZELTA_MINGW_LIB_DIR "/usr/x86_64-w64-mingw32/lib" CACHE PATH "MinGW-w64 winpthread and zlib DLLs")

set(qt_bin "${ZELTA_QT_WINDOWS_PREFIX}/bin")
set(qt_plugins "${ZELTA_QT_WINDOWS_PREFIX}/plugins")
install(FILES
    "${qt_bin}/Qt6Core.dll" "${qt_bin}/Qt6Gui.dll" "${qt_bin}/Qt6Widgets.dll" "${qt_bin}/Qt6Network.dll"
    "${qt_bin}/Qt6Sql.dll" "${qt_bin}/Qt6Xml.dll" "${qt_bin}/libzip.dll"
    "${ZELTA_MINGW_LIB_DIR}/zlib1.dll" "${ZELTA_MINGW_LIB_DIR}/libwinpthread-1.dll"
    "${ZELTA_MINGW_GCC_DIR}/libstdc++-6.dll" "${ZELTA_MINGW_GCC_DIR}/libgcc_s_seh-1.dll"
    DESTINATION .)
# The window system, the look of the controls, the local store and the
# restaurant database, and TLS to the payment service (Schannel).
install(FILES "${qt_plugins}/platforms/qwindows.dll" DESTINATION platforms)
install(FILES "${qt_plugins}/styles/qwindowsvistastyle.dll" DESTINATION styles)
install(FILES "${qt_plugins}/sqldrivers/qsqlite.dll" "${qt_plugins}/sqldrivers/qsqlodbc.dll" DESTINATION sqldrivers)
install(FILES "${qt_plugins}/tls/qschannelbackend.dll" "${qt_plugins}/tls/qcertonlybackend.dll" DESTINATION tls)
install(DIRECTORY "${ZELTA_QT_WINDOWS_PREFIX}/licenses/" DESTINATION licenses OPTIONAL)
# Debug symbols are no use at a till: every program and library is stripped
# where it is installed (the DLLs come with theirs).
install(CODE "
    file(GLOB_RECURSE binaries \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/*.dll\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/*.exe\")
    foreach(binary IN LISTS binaries)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${binary}\" RESULT_VARIABLE stripped)
        if(NOT stripped EQUAL 0)
            message(FATAL_ERROR \"could not strip \${binary}\")
        endif()
    endforeach()
")

set(CPACK_PACKAGE_NAME "Zelta-POS-Paycell")
set(CPACK_PACKAGE_VENDOR "Zelta")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Zelta POS Paycell: satışları Paycell POS cihazına aktarır")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_FILE_NAME "Zelta-POS-Paycell-${PROJECT_VERSION}-win64")
set(CPACK_GENERATOR "NSIS;ZIP")

# The zip: the application folder's files at the archive's top level, as an
# update archive holds them.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)

# The installer (cmake/NSIS.template.in, found by CPack on the module path):
# C:\Zelta\Paycell unless the integrator chooses another folder, the
# restaurant program's files and ODBC driver for the exporter, a Start-menu
# entry for the console, and an uninstaller that removes what it installed
# and what updates left beside it; Mfd.dll, Paycell.mdb (with its -wal, -shm
# and set-aside copies) and the log files, which the programs make and the
# till keeps, stay (and so does the folder that holds them).
list(APPEND CMAKE_MODULE_PATH "${CMAKE_CURRENT_LIST_DIR}")
set(CPACK_NSIS_INSTALL_ROOT "C:\\\\Zelta")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Paycell")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Zelta POS Paycell")
set(CPACK_NSIS_PACKAGE_NAME "Zelta POS Paycell")
set(CPACK_NSIS_DISPLAY_NAME "Zelta POS Paycell")
set(CPACK_NSIS_INSTALLED_ICON_NAME "Zelta_POS_Paycell.exe")
set(CPACK_ZELTA_INSTALLER_ICON "${PROJECT_SOURCE_DIR}/cmake/windows/konsol.ico")
set(CPACK_ZELTA_VERSION4 "${PROJECT_VERSION}.0")
# The usual places of the restaurant program's files and the driver the
# exporter uses when Mfd.dll names none, as common/settings/settings.cpp has
# them for Windows: the installer's page offers them.
set(CPACK_ZELTA_RESTAURANT_SETTINGS "C:\\\\ZorozUVA-Restaurant\\\\Zeltauser\\\\ZeltaSettings.txt")
set(CPACK_ZELTA_TICKET_FILE "C:\\\\zorozuva\\\\yazarkasa.txt")
set(CPACK_ZELTA_ODBC_DRIVER "SQL Server")
# What updates leave: the consoles an update set aside under dated names
# (Zelta_POS_Paycell-05-03-2025.exe), the archive and its signature, the
# version file (an update rewrites it, so it may not be the installed one),
# the updater an update replaced while it ran, the staging and aside folders
# of an update and its journal, and the lock file a killed updater leaves.
# CPack copies the text into a quoted CMake string as it is: the backslashes
# are doubled here, and the names quoted the other way NSIS allows ('...').
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS [=[
  Delete '$INSTDIR\\Zelta_POS_Paycell-*.exe'
  Delete '$INSTDIR\\guncel.zip'
  Delete '$INSTDIR\\guncel.zip.sig'
  Delete '$INSTDIR\\surum.txt'
  Delete '$INSTDIR\\guncelle-zelta.exe.eski'
  Delete '$INSTDIR\\guncelleme-gunlugu.txt'
  Delete '$INSTDIR\\guncelle-zelta.lock'
  RMDir /r '$INSTDIR\\guncelleme-yeni'
  RMDir /r '$INSTDIR\\guncelleme-eski']=])
include(CPack)
