# Installs the library, its public headers, a CMake package (find_package(LentaraSDK) gives
# LentaraSDK::LentaraSDK) and a pkg-config file (LentaraSDK.pc).
include(CMakePackageConfigHelpers)

set(LENTARA_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/LentaraSDK)

install(TARGETS LentaraSDK EXPORT LentaraSDKTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/camera/include/LentaraSDK
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
# The legacy header beside it. Its root links to the bootdata records of the one above, which
# are installed from there.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/legacy/include/LentaraSDK
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h"
  PATTERN "LxBootdataRecords.h" EXCLUDE)
install(EXPORT LentaraSDKTargets NAMESPACE LentaraSDK:: DESTINATION ${LENTARA_CMAKE_INSTALL_DIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/LentaraSDKConfig.cmake.in
  ${PROJECT_BINARY_DIR}/LentaraSDKConfig.cmake
  INSTALL_DESTINATION ${LENTARA_CMAKE_INSTALL_DIR})
# The SONAME carries the major version: a consumer built for one major version needs that one.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/LentaraSDKConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/LentaraSDKConfig.cmake
  ${PROJECT_BINARY_DIR}/LentaraSDKConfigVersion.cmake
  DESTINATION ${LENTARA_CMAKE_INSTALL_DIR})

# The install prefix written out as it is, the way Debian's own files are: pkg-config then knows
# the system folders (/usr/include, the libdir under /usr) for what they are and leaves them out
# of its output. The file is written when it is installed, straight into its place, so that
# `cmake --install --prefix DIR` writes DIR (a DESTDIR staging folder is not part of the prefix
# and is not written), and installs of one build into several prefixes at once do not share it.
set(LENTARA_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(LENTARA_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
set(LENTARA_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/LentaraSDK.pc.in ${PROJECT_BINARY_DIR}/LentaraSDK.pc @ONLY)
install(CODE "
  set(LENTARA_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(LENTARA_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(LENTARA_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  set(lentara_pc \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/LentaraSDK.pc\")
  message(STATUS \"Installing: \${lentara_pc}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/cmake/LentaraSDK.pc.in\" \"\${lentara_pc}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${lentara_pc}\")
")
