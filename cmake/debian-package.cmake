# The Debian package (`make package`): both programs, the desktop entry, the icons, the AppStream
# metadata, the manual pages and the package's own documents, as CPack's DEB generator lays them
# out under /usr.
include(GNUInstallDirs)

set(WRENMOOR_PACKAGING ${CMAKE_SOURCE_DIR}/packaging)
set(WRENMOOR_PACKAGED_DOCS ${CMAKE_BINARY_DIR}/packaging)

install(TARGETS wrenmoor wrenmoor-serve RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${WRENMOOR_PACKAGING}/local.wrenmoor.companyos.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${WRENMOOR_PACKAGING}/local.wrenmoor.companyos.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${WRENMOOR_PACKAGING}/local.wrenmoor.companyos.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 24 32 48 64 128 256 512)
  install(FILES ${WRENMOOR_PACKAGING}/icons/${size}x${size}/local.wrenmoor.companyos.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# Manual pages and the changelog go in compressed, reproducibly (no name or time in the header).
set(compressed)
foreach(source debian/wrenmoor.1 debian/wrenmoor-serve.1 debian/changelog)
  get_filename_component(name ${source} NAME)
  set(output ${WRENMOOR_PACKAGED_DOCS}/${name}.gz)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${WRENMOOR_PACKAGED_DOCS}
    COMMAND gzip -9n -c ${WRENMOOR_PACKAGING}/${source} > ${output}
    DEPENDS ${WRENMOOR_PACKAGING}/${source}
    VERBATIM)
  list(APPEND compressed ${output})
endforeach()
add_custom_target(packaged-docs ALL DEPENDS ${compressed})
install(FILES ${WRENMOOR_PACKAGED_DOCS}/wrenmoor.1.gz ${WRENMOOR_PACKAGED_DOCS}/wrenmoor-serve.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${WRENMOOR_PACKAGED_DOCS}/changelog.gz ${WRENMOOR_PACKAGING}/debian/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wrenmoor)
set(CPACK_PACKAGE_VENDOR Wrenmoor)
set(CPACK_PACKAGE_CONTACT "Wrenmoor <owner@wrenmoor.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "run a one-person business with AI employees")
set(CPACK_PACKAGE_DESCRIPTION
  "A desktop app in which a one-person business owner founds a company, writes\n\
a business design, hires AI employees, arranges them into workflows with owner\n\
approvals, hands them work orders and approves the drafts that come back. The\n\
user interface is Japanese.\n\
.\n\
The package holds the window (wrenmoor) and the browser-mode server\n\
(wrenmoor-serve).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beside the libraries: a Secret Service for the API key, and a Japanese font for the looks whose
# text is not in the fonts the page ships.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "gnome-keyring | libkf5wallet-bin, fonts-noto-cjk | fonts-ipafont-gothic")
# Only the programs the package holds are built for it, never the tests.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
